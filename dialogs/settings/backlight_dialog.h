// CBacklightDialog (skin "backlight"): the backlight level 1..8 on a slider
// of 0..7 (platform/backlight.h). Every move goes to the device at once; a
// level that cannot be set shows the notice "Setting backlight failed" and
// keeps the level before it (the slider stays where the user put it). The
// level is not saved: it is 0 until one was set in this run. OK and Back
// only close.
// Main thread only.
//
// Here: CBacklightDialog (backlight_dialog.*, "backlight"): levels 1..8
// through platform/backlight.h, unsaved; a failure shows "Setting backlight
// failed" through m_showNotice.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "dialogs/settings/step_scroll_bar.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"

#include <functional>

class CBacklightDialog : public CDialog
{
public:
    static constexpr i32 kSliderMaximum = 7;

    CBacklightDialog();
    ~CBacklightDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    void OnLevelChanged();
    void OnStepDown();
    void OnStepUp();
    void OnSliderReleased(const CPoint& point);

    i32 GetLevel() const { return m_level; }
    CBacklightScrollBar& GetSlider() { return m_slider; }

    // Shows a notice (the text id's translation) to the user; the
    // application gives its confirmation box.
    std::function<void(const CStr& message)> m_showNotice;

private:
    i32 m_level = 0;

    CButton m_okButton;
    CButton m_backButton;
    CButton m_stepDown;
    CButton m_stepUp;
    CLabel m_backlightLabel;
    CLabel m_backlightTitle;
    CBacklightScrollBar m_slider;
};
