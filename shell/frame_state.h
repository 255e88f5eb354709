// The process-wide state of the application frame: there is one frame per
// process, and other parts of the program read several of these fields
// directly (screen size, busy count, dirty rectangle, press position).
// Main thread only, except where a field says otherwise.
#pragma once

#include "core/types.h"
#include "gui/rect.h"

#include <atomic>

class CAppFrame;

// Bounds included on all four sides (the screenshot hot zone's test).
inline bool ContainsInclusive(const CRect& r, i32 x, i32 y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

struct FrameState
{
    bool hasWindow = false;        // the main window exists
    i32 screenWidth = 480;
    i32 screenHeight = 272;
    bool smartphone = false;
    i32 showCommand = 5;           // 0 hidden ("-minimize"), 5 shown
    bool showPending = true;
    bool starting = true;
    bool active = true;
    bool minimized = false;
    bool quit = false;
    i32 exitCode = 0;
    bool inPump = false;
    bool resetFrameClock = false;
    u32 lastTick = 0;
    u32 fullScreenAccumulator = 0;
    bool closing = false;
    bool screenLocked = false;
    CRect dirtyRect;
    i32 skipInvalidateCount = 0;
    i32 lastPressX = 0;
    i32 lastPressY = 0;
    bool screenshotButton = false;
    bool screenshotButtonImage = false;
    CRect screenshotHotZone{60, 2, 105, 30};
    bool taskBarWasVisible = false;
};

extern FrameState g_frameState;
// 0 while no route computation runs, 1 or 2 while one runs. Written by the
// application and the routing thread, read by the window procedure.
extern std::atomic<i32> g_busyCount;
// The one application frame; set by its constructor, cleared by its destructor.
// Main thread only: other threads post through PostAppCommand and
// PostAppMessage (shell/app_frame.h), which refuse once the frame is going.
extern CAppFrame* g_pApp;
