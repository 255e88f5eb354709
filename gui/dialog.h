// CDialog: the base of every screen of the program, and CInputDialog, the
// base of screens with text entry.
//
// A dialog is a window with a skin name ("mainmenu"; the file is found by the
// resource locator with the layout suffix), the lifecycle hooks the dialog
// manager calls, and the signal connections it made, which it cuts when it
// dies. Dialogs are members of the application object and live for the whole
// run; their skins load lazily, when they are first shown, and again after a
// skin or layout change. After its first load a dialog stays a child of the
// desktop; closing it only hides it.
//
// CDialog: skin name, LoadSkin with lazy loading, lifecycle slots,
// connections cut on death; CInputDialog puts the keyboard layout on top.
// QueueCommand / RunCommand / HasQueuedCommands; the dialog collections
// (AllDialogs, OpenDialogStack, GetTopDialog, UnregisterDialog, in
// dialog_stack.h) and "xmlDlg.keybLayoutType". The frame's hooks come through
// app_hooks.h (IAppFrameHooks), which the shell installs.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "gui/window.h"

#include <vector>

namespace fsys
{
class CFileSystem;
}

class CIntCVar;

class CDialog : public CWindow, public virtual CTrackable
{
public:
    CDialog();
    ~CDialog() override;

    // Stores a new skin name and marks the skin for loading; a dialog that
    // is shown and has had its resources applied loads it at once.
    virtual void SetSkinName(const CStr& name);
    // After the skin file was read.
    virtual void OnSkinLoaded() {}
    // For every dialog when all skins are reloaded.
    virtual void OnSkinInvalidated() {}
    // Whether the on-screen keyboard goes with the dialog.
    virtual bool WantsKeyboard() { return false; }
    // When the dialog comes to the top of the open stack.
    virtual void OnBroughtToTop() {}
    // Whether a reload of all skins reloads this dialog while it is open.
    virtual bool ReloadSkinWhenOpen() { return true; }
    // Every frame, with the milliseconds since the previous one.
    virtual void OnTick(u32 elapsedMs) { (void)elapsedMs; }
    virtual void OnIdle() {}
    // After the texts of a newly chosen language were loaded.
    virtual void OnLanguageChanged() {}
    // The last step of showing the dialog.
    virtual void OnShow() {}
    virtual void OnClose() {}
    virtual void SetActive(bool active) { (void)active; }
    // A carriage return or line feed typed while the dialog is on top;
    // true consumes it.
    virtual bool OnEnterKey() { return false; }

    // Reads the skin file into the dialog. Unless asTemplate, the dialog is
    // cleared first, attached to the desktop afterwards and shown when it is
    // the top of the open stack (or the keyboard of a top dialog that wants
    // it). As a template it is laid out against host and stays detached.
    // False for an empty name.
    bool LoadSkin(const CStr& name, bool asTemplate, CControl* host);
    // Disconnects every connection the dialog made.
    void ReleaseConnections();
    // Keeps a connection so that it is cut when the dialog dies.
    void KeepConnection(CConnection* connection);
    size_t ConnectionCount() const { return m_connections.size(); }

    const CStr& GetSkinName() const { return m_skinName; }
    bool IsSkinLoadPending() const { return m_skinLoadPending != 0; }
    void SetSkinLoadPending(bool pending) { m_skinLoadPending = pending ? 1 : 0; }
    const CStr& GetTextPrefix() const { return m_textPrefix; }
    void SetTextPrefix(const CStr& prefix) { m_textPrefix = prefix; }
    bool IsOnStack() const { return m_onStack != 0; }
    void SetOnStack(bool on) { m_onStack = on ? 1 : 0; }
    // The answer a dialog run by a modal loop leaves (0 until it sets one).
    i32 GetModalResult() const { return m_modalResult; }
    void SetModalResult(i32 result) { m_modalResult = result; }
    fsys::CFileSystem* GetFileSystem() const { return m_fileSystem; }

protected:
    CStr m_skinName;
    u8 m_skinLoadPending = 1;
    CStr m_textPrefix;
    u8 m_onStack = 0;
    i32 m_modalResult = 0;
    std::vector<CConnectionPtr> m_connections;
    fsys::CFileSystem* m_fileSystem = nullptr;
};

class CInputDialog : public CDialog
{
public:
    CControl* GetControlByName(const CStr& name) override
    {
        (void)name;
        return nullptr;
    }
    bool WantsKeyboard() override { return true; }
    // Asks the application for the keyboard layout of this dialog's mode.
    void OnBroughtToTop() override;

    i32 GetKeyboardMode() const { return m_keyboardMode; }
    void SetKeyboardMode(i32 mode) { m_keyboardMode = mode; }

protected:
    i32 m_keyboardMode = 0;
};

// "xmlDlg.keybLayoutType": the on-screen keyboard's layout family chosen by
// input dialogs (0 alphabetical, 1 QWERTY); -1 switches the choice off.
CIntCVar& KeyboardLayoutTypeVar();
