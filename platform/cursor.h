// The pointer's busy look. Screens that block the main thread for a search
// hold it for the time they block: each BeginWaitCursor raises a counter, each
// EndWaitCursor lowers it, and while it is above 0 the window (when there is
// one) shows the system's wait cursor, else its arrow. Headless, only the
// counter moves. Main thread only.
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
} // namespace plat
