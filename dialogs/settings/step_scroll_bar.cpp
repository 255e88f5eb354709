#include "dialogs/settings/step_scroll_bar.h"

#include "gui/screen_flags.h"

bool CStepScrollBar::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone)
    {
        if (key == kKeyLeft)
        {
            // SetValue clamps, and announces and repaints only a change.
            SetValue(m_value > kKeyStep ? m_value - kKeyStep : 0);
            return true;
        }
        if (key == kKeyRight)
        {
            SetValue(m_value > m_maximum - kKeyStep ? m_maximum : m_value + kKeyStep);
            return true;
        }
    }
    return CControl::OnKeyDown(key, modifiers);
}
