// CChoiceDialog (skin "voice_set1"): the shared chooser of sixteen numbered
// buttons ("button0" .. "button15") and a back button that closes it. The
// dialog that uses it connects the buttons' click signals, sets their icons
// and texts, and hides the buttons it does not need. "btButton",
// "serialButton" and "noneButton" are bound by name for skins that place
// them; they have no action of their own.
#pragma once

#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"

class CChoiceDialog : public CDialog
{
public:
    static constexpr i32 kButtonCount = 16;

    CChoiceDialog();
    CControl* GetControlByName(const CStr& name) override;

    // Button 0..15; an index outside gives null.
    CButton* GetButton(i32 index);
    CButton& GetBackButton() { return m_backButton; }
    // Hides buttons first .. 15, repainting those that were shown; a first
    // outside 0..15 changes nothing.
    void HideButtonsFrom(i32 first);

private:
    CButton m_btButton;
    CButton m_serialButton;
    CButton m_backButton;
    CButton m_noneButton;
    CButton m_buttons[kButtonCount];
};
