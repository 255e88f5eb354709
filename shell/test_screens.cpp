/*
 * Two dialogs whose buttons lead to one handler each, which posts a request to close the screen.
 * The constructors subscribe that handler to the clicks, and GetControlByName lets other code
 * reach the member controls by fixed names.
 */
#include "shell/test_screens.h"

#include "shell/dialog_helpers.h"

CSkinTestDialog::CSkinTestDialog()
{
    for (CButton* button : {&m_backButton, &m_okButton})
        KeepConnection(CSignal::Connect(button->m_onClicked, MakeDelegate(this, &CSkinTestDialog::OnCloseButton)));
}

CControl* CSkinTestDialog::GetControlByName(const CStr& name)
{
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"okButton")
        return &m_okButton;
    // Null tells the caller that the name is neither button; the pointers above refer to members
    // and stay valid only while the dialog lives.
    return nullptr;
}

void CSkinTestDialog::OnCloseButton()
{
    PostCloseDialog();
}

CEntryTestDialog::CEntryTestDialog()
{
    KeepConnection(CSignal::Connect(m_closeButton.m_onClicked, MakeDelegate(this, &CEntryTestDialog::OnCloseButton)));
}

CControl* CEntryTestDialog::GetControlByName(const CStr& name)
{
    if (name == u"typed")
        return &m_typed;
    if (name == u"closeButton")
        return &m_closeButton;
    return nullptr;
}

void CEntryTestDialog::OnShow()
{
    CControl::SetFocus(&m_typed, CControl::kFocusNone);
}

void CEntryTestDialog::OnCloseButton()
{
    PostCloseDialog();
}
