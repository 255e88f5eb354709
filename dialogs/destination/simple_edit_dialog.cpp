/*
 * Asks for a line of text on behalf of whichever caller last set it up. SetTitle and SetLabelText
 * keep the translated texts, and OnSkinLoaded copies them to the labels again, so they may be set
 * before or after the skin is read. OK and back report first and queue the close afterwards.
 */
#include "dialogs/destination/simple_edit_dialog.h"

#include "dialogs/destination/lookup_dialog.h"
#include "gui/app_hooks.h"
#include "gui/keyboard_dialog.h"
#include "gui/localize.h"
#include "gui/screen_flags.h"

CSimpleEditDialog::CSimpleEditDialog()
{
    SetKeyboardMode(0);
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CSimpleEditDialog::OnOkButton)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CSimpleEditDialog::OnBackButton)));
}

CSimpleEditDialog::~CSimpleEditDialog() = default;

CControl* CSimpleEditDialog::GetControlByName(const CStr& name)
{
    if (name == u"title")
        return &m_title;
    if (name == u"labelTitle")
        return &m_labelTitle;
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"editCustom")
        return &m_editCustom;
    return nullptr;
}

// Leaves a label alone when it already shows the text, so setting a text and then loading the skin
// costs no second SetText.
void CSimpleEditDialog::CopyInto(CLabel& label, const CStr& text)
{
    if (label.GetText() != text)
        label.SetText(text);
}

void CSimpleEditDialog::SetTitle(const CStr& textId)
{
    // The member is translated in place, so GetTitleText returns the translated text and not the
    // id.
    m_titleText = textId;
    TranslateText(m_titleText);
    CopyInto(m_title, m_titleText);
}

void CSimpleEditDialog::SetLabelText(const CStr& textId)
{
    m_labelText = textId;
    TranslateText(m_labelText);
    CopyInto(m_labelTitle, m_labelText);
}

void CSimpleEditDialog::OnSkinLoaded()
{
    CopyInto(m_title, m_titleText);
    CopyInto(m_labelTitle, m_labelText);
}

void CSimpleEditDialog::OnShow()
{
    // Done at each showing, because the keyboard may still be on the page that an earlier dialog
    // left.
    if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard(); keyboard && keyboard->GetShiftLevel() != 0)
    {
        keyboard->SetShiftLevel(0);
        keyboard->UpdateKeys();
    }
    // Caret to the end, then the selection back to the start: typing
    // replaces the whole text.
    m_editCustom.SetCursorPos(static_cast<i32>(m_editCustom.GetText().GetLength()), false);
    m_editCustom.SetCursorPos(0, true);
    CControl::SetFocus(&m_editCustom, CControl::kFocusNone);
}

bool CSimpleEditDialog::OnEnterKey()
{
    // The box holds the focus itself: it is on the focus path and none of
    // its children is.
    if (g_bSmartphone && !(m_editCustom.IsOnFocusPath() && !m_editCustom.GetFocusedChild()))
        return false;
    OnOkButton();
    return true;
}

void CSimpleEditDialog::OnOkButton()
{
    // The listener runs before the signal, and both run before the close is queued, so each can
    // read the edit box while the dialog is still open.
    if (m_listener)
        m_listener->OnEditConfirmed();
    CSignal::EmitNoArgs(m_okPressed);
    QueueCommand(u"CloseDialog");
}

void CSimpleEditDialog::OnBackButton()
{
    CSignal::EmitNoArgs(m_cancelPressed);
    QueueCommand(u"CloseDialog");
}
