// The pointer's busy look. Screens that block the main thread for a search
// hold it for the time they block: each BeginWaitCursor raises a counter, each
// EndWaitCursor lowers it, and while it is above 0 the window (when there is
// one) shows the system's wait cursor, else its arrow. Headless, only the
// counter moves. Main thread only.
//
// Here: Begin/EndWaitCursor: the system wait cursor while searches block the
// main thread (SDL's wait and arrow cursors with a window; a counter
// headless); gui/wait_cursor.h holds it for a scope; Set/IsPointerVisible
// shows or hides the pointer.
#pragma once

#include "core/types.h"

namespace plat
{
void BeginWaitCursor();
void EndWaitCursor();
// How many holders there are now.
i32 WaitCursorDepth();
// How many times the wait cursor was shown since the start (tests).
u32 WaitCursorShowCount();

// Whether the window shows the pointer at all (a touch screen hides it). Set
// directly: there is no display counter to balance. Headless, only the value
// is kept.
void SetPointerVisible(bool visible);
bool IsPointerVisible();
} // namespace plat
