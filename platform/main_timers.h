// The process-wide set of main-thread timers that the main loop fires
// (FireDue each frame) and the timers without a window take their ids from.
// Main thread only.
//
// Here: the process-wide TimerSet the main loop fires every frame; free timer
// ids.
#pragma once

#include "platform/timers.h"

#include <cstdint>

namespace plat
{
TimerSet& MainTimers();

// Sets a timer without a window on MainTimers under a fresh id (never 0, never
// one in use there) and returns the id.
uint32_t SetFreeTimer(uint32_t intervalMs, TimerSet::Callback callback);
}
