#include "dialogs/settings/step_scroll_bar.h"

#include "gui/screen_flags.h"

#include <algorithm>

void CStepScrollBar::StepBy(i32 delta)
{
    // In 64 bits, so that no step overflows; SetValue announces and
    // repaints only a change.
    const i64 target = static_cast<i64>(m_value) + delta;
    SetValue(static_cast<i32>(std::clamp<i64>(target, 0, std::max(m_maximum, 0))));
}

bool CStepScrollBar::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && (key == kKeyLeft || key == kKeyRight))
    {
        StepBy(key == kKeyLeft ? -KeyStep() : KeyStep());
        return true;
    }
    return CControl::OnKeyDown(key, modifiers);
}
