// CLookupDialog (skin "lookup", "lookupDlg"): the typing screen of every name
// search of the destination dialogs. It shows a title, the typed text, the
// number of names that match it, OK, back, back to the main menu and two
// icons, with the on-screen keyboard below (keyboard mode 1).
//
// The dialog runs no search. Its user at the moment (the address dialog, the
// point-of-interest search) connects to textChanged and okPressed, keeping
// the connections in textChangedConnection and okConnection so that the next
// user can replace them; on every text change the user searches, writes
// resultCount, firstResult, the count label and the keyboard's allowed keys,
// and opens the final selection list. queryListKind, queryBrowseAll and
// closing are wired once, at start-up, to the final selection dialog.
//
// Nested mode: the typing belongs to a list of the final selection dialog (a
// whole-list browse or the point-of-interest list); back then acts as OK.
// Main thread only.
//
// Here: CLookupDialog (lookup_dialog.*; "lookupDlg", skin "lookup", keyboard
// mode 1): title, typed text, count, OK/back/menu; textChanged and okPressed
// for its current user (holders textChangedConnection, okConnection), closed,
// closing, the queries queryListKind and queryBrowseAll; ClearInput (silent or
// one textChanged), SetNestedMode, OnBackButton.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/picture.h"

class CKeyboardDialog;

class CLookupDialog : public CInputDialog
{
public:
    CLookupDialog();
    ~CLookupDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;
    void OnClose() override;
    void SetActive(bool active) override { OnActivate(active); }
    bool OnEnterKey() override;

    // Stores the title; the "title" label takes it when it differs.
    void SetTitle(const CStr& text);
    // Empties the edit box. silent: nothing is emitted, caret and focus stay.
    // Otherwise textChanged is emitted exactly once with the empty text, the
    // caret goes to 0 and the edit box takes the focus.
    void ClearInput(bool silent);
    // Stores the mode. Whatever it is, "icon_1" is hidden and "icon_2" and
    // the back button are shown.
    void SetNestedMode(bool on);
    // On: the edit box takes the focus unless the smartphone layout is on.
    void OnActivate(bool on);
    // In nested mode and on top: okPressed. Otherwise every key is enabled
    // again, "CloseDialog" runs at once and closed is emitted.
    void OnBackButton();

    const CStr& GetTitle() const { return m_title; }
    bool IsNested() const { return m_nested != 0; }
    CEdit& GetEdit() { return m_editLookup; }
    CLabel& GetCountLabel() { return m_lblCount; }
    CButton& GetOkButton() { return m_okButton; }
    CButton& GetBackButton() { return m_backButton; }
    CLabel& GetTitleLabel() { return m_titleLabel; }
    CPicture& GetIcon1() { return m_icon1; }
    CPicture& GetIcon2() { return m_icon2; }

    // The on-screen keyboard of the application frame; null without one.
    static CKeyboardDialog* Keyboard();

    CStr m_title;
    u8 m_nested = 0;
    CConnectionPtr m_editConnection;
    i32 m_resultCount = 0;
    i32 m_firstResult = 0;
    CSignalPtr<i32()> m_queryListKind;
    CSignalPtr<i32()> m_queryBrowseAll;
    CSignalPtr<void()> m_okPressed;
    CConnectionPtr m_okConnection;
    CSignalPtr<void()> m_closed;
    CSignalPtr<void(const CStr&)> m_textChanged;
    CConnectionPtr m_textChangedConnection;
    CSignalPtr<void()> m_closing;

private:
    void OnTextChanged();
    void OnOkButton();
    void OnBackHomeButton();
    void ApplyTitle();
    void FocusEdit();

    CLabel m_titleLabel;
    CButton m_okButton;
    CButton m_backButton;
    CButton m_backHomeButton;
    CEdit m_editLookup;
    CLabel m_lblCount;
    CPicture m_icon1;
    CPicture m_icon2;
};
