// Small services every dialog may use, whichever folder it lives in: closing
// itself and copying its changes to the screen while its user keeps the main
// thread busy.
//
// Here: PostCloseDialog, RepaintScreenNow (dialog_helpers.*): for the dialogs
// of every folder.
#pragma once

// Asks the application to close the top dialog at the next frame (the command
// "CloseDialog"); nothing while there is no application frame. Dialogs bind
// it to their back, close and OK buttons; it ignores which button called it.
void PostCloseDialog();
// Runs "CloseDialog" at once; nothing while there is no application frame.
void ExecuteCloseDialog();

// Copies what changed on the back buffer to the screen at once. Screens whose
// users keep the main thread busy (the wait dialog, the splash screen) paint
// through it; nothing while there is no application frame.
void RepaintScreenNow();

class CControl;
// Marks the whole desktop under the dialog (the dialog itself while it has
// no parent) for drawing and copies it to the screen at once: full-screen
// dialogs draw themselves whole when their skin is loaded.
void RepaintWholeScreenNow(CControl& dialog);
