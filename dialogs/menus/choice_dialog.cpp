/*
 * Maps skin names to the members of a button chooser and lets its user address the numbered
 * buttons by index. Only the back button is connected here.
 */
#include "dialogs/menus/choice_dialog.h"

#include "shell/dialog_helpers.h"

CChoiceDialog::CChoiceDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
}

CControl* CChoiceDialog::GetControlByName(const CStr& name)
{
    if (name == u"btButton")
        return &m_btButton;
    if (name == u"serialButton")
        return &m_serialButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"noneButton")
        return &m_noneButton;
    // "button0" .. "button15", the number written without leading zeros.
    for (i32 i = 0; i < kButtonCount; i++)
    {
        CStr candidate;
        // Names are compared as formatted text, so "button7" is found but "button07" is not.
        candidate.Format(u"button%d", i);
        if (name == candidate)
            return &m_buttons[i];
    }
    return nullptr;
}

CButton* CChoiceDialog::GetButton(i32 index)
{
    return index >= 0 && index < kButtonCount ? &m_buttons[index] : nullptr;
}

void CChoiceDialog::HideButtonsFrom(i32 first)
{
    // With first 5, buttons 5 to 15 are hidden; 16 returns here.
    if (first < 0 || first >= kButtonCount)
        return;
    for (i32 i = first; i < kButtonCount; i++)
        m_buttons[i].SetVisible(false); // repaints the area it covered when it was shown
}
