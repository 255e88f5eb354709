// What the GUI asks of the application frame. The frame lives in the shell,
// above the GUI, so it reaches the GUI through this interface: the shell
// installs its frame with SetAppFrameHooks when the frame is built and
// removes it when the frame goes. Without a frame (before start-up, after
// shut-down, in most tests) every helper below does nothing and reports
// "nothing there".
#pragma once

#include "core/str.h"
#include "core/types.h"

class CDialog;

class IAppFrameHooks
{
public:
    virtual ~IAppFrameHooks() = default;

    // Appends a command text to the frame's posted-command queue (under the
    // frame's lock); the next frame runs it. An empty text is ignored.
    virtual void PostCommand(const CStr& text) = 0;
    // Runs a command text at once.
    virtual void ExecuteCommand(const CStr& text) = 0;
    // Whether the posted-command queue holds anything, read under the
    // frame's lock (other threads post into it).
    virtual bool HasPostedCommands() = 0;

    // The one on-screen keyboard dialog; null while the frame has none.
    virtual CDialog* GetKeyboardDialog() = 0;
    // Whether the language tables of the text service exist.
    virtual bool HasTextService() = 0;
    // The keyboard mode the on-screen keyboard shows now (0 or 1).
    virtual i32 GetKeyboardMode() = 0;
    // Loads the layout of a type and mode into the keyboard unless both
    // already match.
    virtual void SetKeyboardLayoutType(i32 layoutType, i32 keyboardMode) = 0;
    // Set once the application starts to close: dialogs are no longer shown.
    virtual bool IsShuttingDown() = 0;
    // Adds one to the frame's repaint-skip counter: while it is above 0, each
    // main-loop frame takes one off instead of repainting its dirty area.
    // Closing a dialog asks for this, so the screen is not repainted between
    // the close and the next dialog's first paint.
    virtual void AddRepaintSkip() {}
};

// The installed frame, or null. Main thread.
void SetAppFrameHooks(IAppFrameHooks* hooks);
IAppFrameHooks* GetAppFrameHooks();

// Queues a command for the next frame; nothing without a frame.
void QueueCommand(const CStr& text);
// Runs a non-empty command at once; nothing without a frame.
void RunCommand(const CStr& text);
// Whether commands wait in the frame's queue; false without a frame.
bool HasQueuedCommands();
