/*
 * Closes the box when its OK button is clicked and resolves the skin's control names to the two
 * members.
 */
#include "dialogs/menus/message_box_dialog.h"

#include "shell/dialog_helpers.h"

CMessageBoxDialog::CMessageBoxDialog()
{
    KeepConnection(CSignal::Connect(m_ok.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
}

CControl* CMessageBoxDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_ok;
    if (name == u"msgBoxText")
        return &m_text;
    return nullptr;
}
