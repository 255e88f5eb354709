// The program's start: reads "settings.ini", keeps to one running instance,
// creates the application object, tells the GUI the screen's DPI and the
// platform type, and runs the frame. Returns the main loop's exit code, or 0
// when another instance was brought to the front instead.
//
// Here: WinMain (win_main.*): settings, single instance, the application
// object, its Run.
#pragma once

#include "shell/app_frame.h"

#include <functional>

struct StartParameters
{
    // The command line as the system passes it: exactly "-minimize" starts
    // with the window hidden.
    CStr commandLine;
    i32 showCommand = 5;
    FrameRunOptions run;
    // Makes the application object (with new); WinMain deletes it at the end.
    std::function<CAppFrame*()> createApp;
};

i32 WinMain(const StartParameters& start);
