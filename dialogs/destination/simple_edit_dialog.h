// CSimpleEditDialog (skin "simple_edit", keyboard mode 0): asks for one line
// of text. A title, a prompt, the edit box, OK and back. Its users (the GPS
// settings for a host name, the route save dialog for a route's name, the
// favourites for a category's name) fill the edit box, set the title and the
// prompt by text id, install a listener or connect to the two signals, show
// the dialog and read the edit box after OK. The dialog neither checks nor
// changes the text; the box keeps it after the dialog closes.
//
// The listener, the texts and the connections stay as the last user left
// them: a user that installs a listener or connections replaces or releases
// them itself. Main thread only.
//
// Here: CSimpleEditDialog (simple_edit_dialog.*; "simpleEditDlg", skin
// "simple_edit", keyboard mode 0): title and prompt by text id, the edit box
// its user fills and reads, OK (listener, okPressed) and back (cancelPressed),
// each posting "CloseDialog"; "TestSimpleEdit" shows it for shots.
#pragma once

#include "core/signal.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/label.h"

class ISimpleEditListener
{
public:
    virtual ~ISimpleEditListener() = default;
    // OK was pressed; the edit box holds the text.
    virtual void OnEditConfirmed() = 0;
};

class CSimpleEditDialog : public CInputDialog
{
public:
    CSimpleEditDialog();
    ~CSimpleEditDialog() override;

    // "title", "labelTitle", "okButton", "backButton", "editCustom".
    CControl* GetControlByName(const CStr& name) override;
    // Texts set before the skin was read reach the labels now.
    void OnSkinLoaded() override;
    // The keyboard's first character page, the whole text selected, the
    // focus in the edit box.
    void OnShow() override;
    // OK. On the smartphone layout only while the edit box itself holds the
    // focus; otherwise the key goes on as usual.
    bool OnEnterKey() override;

    // The title and the prompt by text id, translated now.
    void SetTitle(const CStr& textId);
    void SetLabelText(const CStr& textId);
    const CStr& GetTitleText() const { return m_titleText; }
    const CStr& GetLabelText() const { return m_labelText; }

    // Null: none.
    void SetListener(ISimpleEditListener* listener) { m_listener = listener; }
    ISimpleEditListener* GetListener() const { return m_listener; }

    // The listener, okPressed, then "CloseDialog" posted.
    void OnOkButton();
    // cancelPressed, then "CloseDialog" posted; the listener hears nothing.
    void OnBackButton();

    CEdit& GetEdit() { return m_editCustom; }
    CLabel& GetTitleLabel() { return m_title; }
    CLabel& GetPromptLabel() { return m_labelTitle; }

    CSignalPtr<void()> m_okPressed;
    CSignalPtr<void()> m_cancelPressed;

private:
    static void CopyInto(CLabel& label, const CStr& text);

    CStr m_titleText;
    CStr m_labelText;
    ISimpleEditListener* m_listener = nullptr;
    CLabel m_title;
    CLabel m_labelTitle;
    CButton m_okButton;
    CButton m_backButton;
    CEdit m_editCustom;
};
