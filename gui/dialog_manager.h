// The dialog manager: every screen is opened and closed here.
//
// It keeps a registry of dialogs by short name ("mainDlg", "navDlg") and the
// stack of open dialogs (gui/dialog_stack.h): the top is the only dialog
// shown, together with the on-screen keyboard when the top dialog wants it.
// Dialogs that are covered stay hidden children of the desktop. The
// broadcasts reach every constructed dialog in the order the dialogs were
// constructed, so a run behaves the same every time.
//
// What the manager needs of the application frame (shutting-down flag,
// keyboard dialog, repaint skip) comes through gui/app_hooks.h; the desktop
// comes from the skin host (gui/sdf_reader.h). Without a frame nothing is
// shutting down and there is no keyboard. The top dialog's text prefix
// becomes the prefix of "@" texts (SetDialogTextPrefix). Main thread only.
//
// Calls: RegisterDialog / FindDialog, ShowDialog, ShowDialogIfNotTop,
// CloseTopDialog (one repaint skip per close), GetTopDialog / IsDialogOpen /
// IsDialogStackEmpty, BroadcastDialogTick / BroadcastDialogIdle /
// BroadcastLanguageChanged, ReloadAllDialogs, SetKeyboardVisible. A destroyed
// dialog is refused by ShowDialog and dropped from the registry.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/dialog_stack.h"

class CDialog;

// Registry. A null dialog is ignored; a name registered again points to the
// new dialog. Entries of a destroyed dialog are forgotten.
void RegisterDialog(CDialog* dialog, const CStr& name);
// The dialog registered under the name, or null.
CDialog* FindDialog(const CStr& name);
// Drops every name of a dialog that is being destroyed (UnregisterDialog).
void ForgetRegisteredDialog(const CDialog* dialog);

// Pushes a constructed dialog on the open stack and shows it (loading a
// pending skin first); the old top is hidden and deactivated. A dialog may be
// pushed more than once. False for null, for a dialog that is not
// constructed, and for everything while the application shuts down.
bool ShowDialog(CDialog* dialog);
// ShowDialog unless the dialog already is the top.
void ShowDialogIfNotTop(CDialog* dialog);
// Closes the top dialog and brings back the one below it. Returns the new
// top; the closed dialog when the stack became empty; null when it was
// empty already. While the application shuts down the stack still pops but
// nothing is shown again.
CDialog* CloseTopDialog();

// OnTick and OnIdle for every constructed dialog, oldest first.
void BroadcastDialogTick(u32 elapsedMs);
void BroadcastDialogIdle();
// OnLanguageChanged for every constructed dialog, oldest first.
void BroadcastLanguageChanged();
// After a screen layout or skin change: the desktop drops its skin and reads
// the screen skin again, every dialog is marked for reloading, and the open
// dialogs that ask for it reload now (the others when they are next shown).
void ReloadAllDialogs();

// Shows or hides the application's on-screen keyboard; nothing without one.
void SetKeyboardVisible(bool visible);
