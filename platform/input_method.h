// The system's input method (an on-screen or handwriting text entry that the
// device may offer). Text boxes open it while they hold the focus and hand it
// an input mode; what a mode means is up to the input method.
//
// Linux has no counterpart the program talks to, so the calls do nothing
// unless a handler is installed (tests install one to see the calls).
// Main thread only.
//
// Here: Open/CloseInputMethod for text boxes: does nothing unless a handler is
// installed.
#pragma once

#include <cstdint>

namespace plat
{
class InputMethodHandler
{
public:
    virtual ~InputMethodHandler() = default;
    // The input method of the foreground window is opened (true) or closed.
    virtual void SetOpen(bool open) = 0;
    // The box's input mode, handed over after opening.
    virtual void SetInputMode(int32_t mode) = 0;
};

// Installs the handler (null removes it); the caller keeps it alive.
void SetInputMethodHandler(InputMethodHandler* handler);

// Opens the input method and hands it the input mode.
void OpenInputMethod(int32_t inputMode);
void CloseInputMethod();
}
