// The sliders of the settings dialogs. With hardware-key navigation on
// (g_bSmartphone), the left and right arrow keys move the slider by its key
// step, clamped to 0..maximum, and count as handled; every other key, and
// every key without hardware-key navigation, goes to the control's default
// handling (the arrows then move the focus).
//   CStepScrollBar: 3276, a twentieth of the full 0..65535 range (the gamma
//     and the voice settings);
//   CColorScrollBar: 16 (the colour dialog's 0..255 components);
//   CBacklightScrollBar: the bar's own line step (the backlight's 0..7).
// Main thread only.
//
// Here: CStepScrollBar (step_scroll_bar.*): the settings slider; with
// g_bSmartphone the arrow keys 37/39 step it by 3276, otherwise and for other
// keys CControl::OnKeyDown.
//
// Here: The sliders (step_scroll_bar.h): CStepScrollBar key step 3276,
// CColorScrollBar 16, CBacklightScrollBar its line step; StepBy for the step
// buttons.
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

    // Moves the value by delta, clamped to 0..maximum; a change re-places
    // the thumb, announces itself and repaints.
    void StepBy(i32 delta);

protected:
    virtual i32 KeyStep() const { return kKeyStep; }
};

class CColorScrollBar : public CStepScrollBar
{
public:
    static constexpr i32 kColorKeyStep = 16;

protected:
    i32 KeyStep() const override { return kColorKeyStep; }
};

class CBacklightScrollBar : public CStepScrollBar
{
protected:
    i32 KeyStep() const override { return m_lineStep; }
};
