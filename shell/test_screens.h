// Two screens that exercise the skin machinery, reached with `velquor
// --dialog NAME` only (tests and screenshots); the program itself never
// opens them:
//
//     "skinTestDlg"   skin "skintest": buttons, labels and pictures; its
//                     buttons close it
//     "entryTestDlg"  skin "entrytest": a text-entry screen with the
//                     on-screen keyboard; its button closes it
//
// Here: Test screens (test_screens.*): "skinTestDlg" and "entryTestDlg",
// reached with --dialog only.
#pragma once

#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"

// The skin machinery's test screen; "backButton" and "okButton" close it.
class CSkinTestDialog : public CDialog
{
public:
    CSkinTestDialog();
    CControl* GetControlByName(const CStr& name) override;

private:
    void OnCloseButton();

    CButton m_backButton;
    CButton m_okButton;
};

// A text-entry screen: the edit box "typed" takes the focus when the screen
// is shown; "closeButton" closes it.
class CEntryTestDialog : public CInputDialog
{
public:
    CEntryTestDialog();
    CControl* GetControlByName(const CStr& name) override;
    void OnShow() override;

    CEdit& GetTyped() { return m_typed; }

private:
    void OnCloseButton();

    CEdit m_typed;
    CButton m_closeButton;
};
