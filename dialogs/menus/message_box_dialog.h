// CMessageBoxDialog (skin "msgbox"): a text and an OK button that closes it.
// The application shows it when memory stays low, after it has stopped
// navigation; the text is the one its skin gives "msgBoxText".
#pragma once

#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"

class CMessageBoxDialog : public CDialog
{
public:
    CMessageBoxDialog();
    CControl* GetControlByName(const CStr& name) override;

private:
    CButton m_ok;
    CLabel m_text;
};
