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
// The layers above the shell add their screens and commands as parts
// (IAppPart, handed over by app/main.cpp), whose start-up runs at the end of
// the stand-in's. Every frame ticks all dialogs and gives them their idle
// step (BroadcastDialogTick, BroadcastDialogIdle).
// Commands: "Quit" (at once, with or without "FORCE": there is no
// confirmation box yet), "Minimize", "CloseDialog", "CloseSubDialog",
// "SetLang", "RTLAction", and the names bound to no action. Without the packs
// it says so and runs with the bare desktop.
#pragma once

#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/picture.h"
#include "shell/app_frame.h"

#include <memory>
#include <vector>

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

// A part of the program above the shell that the stand-in carries: its
// screens and commands. The shell includes none of them: app/main.cpp hands
// them to the stand-in before the run (AddPart). Each part's start-up runs at
// the end of the stand-in's, in the order they were added, and the parts are
// destroyed before the stand-in, while the frame still stands.
class IAppPart
{
public:
    virtual ~IAppPart() = default;
    // After the packs, the language and the stand-in's own screens.
    virtual void InitInstance() = 0;
    // After the screen changed size, before the screens are read again.
    virtual void OnScreenLayoutChanged() {}
};

class CBasicApp : public CAppFrame
{
public:
    CBasicApp();
    ~CBasicApp() override;

    void AddPart(std::unique_ptr<IAppPart> part);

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
    std::vector<std::unique_ptr<IAppPart>> m_parts;
};
