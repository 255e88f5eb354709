/*
 * Turns typing and button presses into signals and leaves the reaction to whoever is connected.
 * The constructor wires the controls; an edit then travels from the edit box through OnTextChanged
 * to m_textChanged, while the OK button and the Enter key both end in m_okPressed. OnShow asks two
 * queries which mode applies, and the stored mode later decides what the back button does. The
 * title lives in m_title, so it outlasts a change of skin.
 */
#include "dialogs/destination/lookup_dialog.h"

#include "gui/app_hooks.h"
#include "gui/dialog_stack.h"
#include "gui/keyboard_dialog.h"
#include "gui/screen_flags.h"

CLookupDialog::CLookupDialog()
{
    m_keyboardMode = 1;
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CLookupDialog::OnOkButton)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CLookupDialog::OnBackButton)));
    KeepConnection(
        CSignal::Connect(m_backHomeButton.m_onClicked, MakeDelegate(this, &CLookupDialog::OnBackHomeButton)));
    // Held in a member of its own rather than through KeepConnection, because ClearInput has to
    // block it for a moment.
    m_editConnection = CSignal::Connect(m_editLookup.m_onTextChanged, MakeDelegate(this, &CLookupDialog::OnTextChanged));
}

CLookupDialog::~CLookupDialog()
{
    m_editConnection.Disconnect();
    m_okConnection.Disconnect();
    m_textChangedConnection.Disconnect();
}

CKeyboardDialog* CLookupDialog::Keyboard()
{
    IAppFrameHooks* app = GetAppFrameHooks();
    return app ? dynamic_cast<CKeyboardDialog*>(app->GetKeyboardDialog()) : nullptr;
}

CControl* CLookupDialog::GetControlByName(const CStr& name)
{
    if (name == u"title")
        return &m_titleLabel;
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"backHomeButton")
        return &m_backHomeButton;
    if (name == u"editLookup")
        return &m_editLookup;
    if (name == u"lblCount")
        return &m_lblCount;
    if (name == u"icon_1")
        return &m_icon1;
    if (name == u"icon_2")
        return &m_icon2;
    return nullptr;
}

void CLookupDialog::ApplyTitle()
{
    const CStr& shown = m_titleLabel.GetText();
    if (shown.GetLength() != m_title.GetLength() || shown != m_title)
    {
        m_titleLabel.SetText(m_title);
        m_titleLabel.Invalidate(/*onlyIfShown=*/true);
    }
}

void CLookupDialog::SetTitle(const CStr& text)
{
    m_title = text;
    ApplyTitle();
}

void CLookupDialog::FocusEdit()
{
    CControl::SetFocus(&m_editLookup, CControl::kFocusNone);
}

void CLookupDialog::OnTextChanged()
{
    const CStr text = m_editLookup.GetText();
    CSignal::EmitOneArg(text, m_textChanged);
}

void CLookupDialog::ClearInput(bool silent)
{
    if (silent)
    {
        m_editConnection.Block(true);
        m_editLookup.SetText(CStr());
        m_editConnection.Block(false);
        return;
    }
    // A box that is already empty has no change to report, so OnTextChanged is called by hand;
    // otherwise SetText reaches it through m_editConnection.
    if (m_editLookup.GetText().IsEmpty())
        OnTextChanged();
    else
        m_editLookup.SetText(CStr());
    m_editLookup.SetCursorPos(static_cast<i32>(m_editLookup.GetText().GetLength()), false);
    m_editLookup.SetCursorPos(0, true);
    FocusEdit();
}

void CLookupDialog::SetNestedMode(bool on)
{
    m_nested = on ? 1 : 0;
    // Both states show the same controls.
    if (m_icon1.IsVisible())
        m_icon1.SetVisible(false);
    if (!m_icon2.IsVisible())
        m_icon2.SetVisible(true);
    if (!m_backButton.IsVisible())
        m_backButton.SetVisible(true);
}

void CLookupDialog::OnShow()
{
    if (CKeyboardDialog* keyboard = Keyboard(); keyboard && keyboard->GetShiftLevel() != 0)
    {
        keyboard->SetShiftLevel(0);
        keyboard->UpdateKeys();
    }
    m_editLookup.m_inputMode = 0;
    // List kind 4 is enough for nested mode and m_queryBrowseAll is then not asked; for other
    // kinds a nonzero answer from it turns the mode on.
    if (CSignal::EmitGetStr(m_queryListKind) == 4)
        SetNestedMode(true);
    else
        SetNestedMode(CSignal::EmitGetStr(m_queryBrowseAll) != 0);
}

void CLookupDialog::OnActivate(bool on)
{
    if (on && !g_bSmartphone)
        FocusEdit();
}

bool CLookupDialog::OnEnterKey()
{
    // In the smartphone layout Enter counts as OK only while the edit box itself has the focus,
    // not a child of it; false reports the key as unused.
    if (g_bSmartphone && !(m_editLookup.IsOnFocusPath() && !m_editLookup.GetFocusedChild()))
        return false;
    CSignal::EmitNoArgs(m_okPressed);
    return true;
}

void CLookupDialog::OnClose()
{
    CSignal::EmitNoArgs(m_closing);
    m_editLookup.SetImage(u"_edt_text", u"_g_text");
    m_editLookup.SetImage(u"_edt_text_s", u"_g_text_s");
}

void CLookupDialog::OnSkinLoaded()
{
    // Emptying the label first makes ApplyTitle see a difference, so a non-empty title is set and
    // redrawn on the new skin.
    m_titleLabel.SetText(CStr());
    ApplyTitle();
    if (m_editLookup.HasFocusableDescendant())
        CControl::SetFocus(&m_editLookup, CControl::kFocusForward);
    else
        FocusEdit();
}

void CLookupDialog::OnOkButton()
{
    CSignal::EmitNoArgs(m_okPressed);
}

void CLookupDialog::OnBackHomeButton()
{
    QueueCommand(u"BackToMenu");
}

void CLookupDialog::OnBackButton()
{
    if (GetTopDialog() == this && m_nested)
    {
        CSignal::EmitNoArgs(m_okPressed);
        return;
    }
    if (CKeyboardDialog* keyboard = Keyboard())
        keyboard->SetAllowedChars(nullptr);
    // Run at once, not queued as in OnBackHomeButton, so that the close command comes before
    // m_closed is emitted.
    RunCommand(u"CloseDialog");
    CSignal::EmitNoArgs(m_closed);
}
