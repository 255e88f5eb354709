// CStepScrollBar: the slider of the settings dialogs. With hardware-key
// navigation on (g_bSmartphone), the left and right arrow keys step it by
// 3276 (a twentieth of the full 0..65535 range) and count as handled; every
// other key, and every key without hardware-key navigation, goes to the
// control's default handling (the arrows then move the focus).
// Main thread only.
#pragma once

#include "core/types.h"
#include "gui/scroll_bar.h"

class CStepScrollBar : public CScrollBar
{
public:
    static constexpr i32 kKeyStep = 3276;
    static constexpr i32 kKeyLeft = 37;
    static constexpr i32 kKeyRight = 39;

    bool OnKeyDown(i32 key, i32 modifiers) override;
};
