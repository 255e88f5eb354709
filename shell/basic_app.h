// A plain application object for the frame, until the full one takes over.
// Its start-up mounts the text and skin packs, chooses the language, loads
// the screen skin over a plain desktop background, registers two screens
// with the dialog manager and opens the on-screen keyboard's layout choice:
//
//     "skinTestDlg"   skin "skintest": the skin machinery's test screen; its
//                     buttons close it
//     "entryTestDlg"  skin "entrytest": a text-entry screen with the
//                     on-screen keyboard; its button closes it
//
// Neither is open at start; the frame's start dialogs (--dialog) show them.
// Each frame's tick and idle step reach every dialog (BroadcastDialogTick,
// BroadcastDialogIdle). Commands: "Quit" (at once, with or without "FORCE": there is no
// confirmation box yet), "Minimize", "CloseDialog", "CloseSubDialog",
// "SetLang", "RTLAction", and the names bound to no action. Without the packs
// it says so and runs with the bare desktop.
#pragma once

#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/picture.h"
#include "shell/app_frame.h"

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

class CBasicApp : public CAppFrame
{
public:
    CBasicApp();

    void InitInstance() override;
    void OnScreenSizeChanged(i32 width, i32 height) override;
    // Every dialog's tick and idle step (the keyboard's key repetition, …).
    void OnTick(u32 elapsedMs) override;
    void OnIdle() override;

    CSkinTestDialog& GetSkinTestDialog() { return m_skinTest; }
    CEntryTestDialog& GetEntryTestDialog() { return m_entryTest; }

private:
    void RegisterCommands();
    void ChooseLanguage();
    void PlaceBackdrop();
    void ReloadScreens();
    void PaintBackground();

    void OnQuit(const CStr& argument);
    void OnMinimize(const CStr& argument);
    void OnCloseDialog(const CStr& argument);
    void OnCloseSubDialog(const CStr& argument);
    void OnSetLang(const CStr& argument);
    void OnRtlAction(const CStr& argument);
    void OnNothing(const CStr& argument);

    // The desktop's background: the bottom control, painted with the screen
    // skin's "_pct_back".
    CPicture m_backdrop;
    CSkinTestDialog m_skinTest;
    CEntryTestDialog m_entryTest;
};
