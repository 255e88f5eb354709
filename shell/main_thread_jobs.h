// Work another thread hands to the main thread and waits for: the job is
// queued, the frame is woken with kMsgMainThreadJobs (PostAppMessage), and
// the frame's message handling runs every queued job (RunMainThreadJobs).
// A job that has not started when its waiter gives up is dropped and never
// runs, so the waiter's answer ("not done") stays true.
//
// Here: Main-thread jobs (main_thread_jobs.*): RunOnMainThread queues work and
// wakes the frame with kMsgMainThreadJobs; the frame runs the queued jobs; a
// job not started within its waiter's time is dropped (never runs);
// CloseMainThreadJobs ends every wait at once.
#pragma once

#include "core/types.h"

#include <functional>

// Runs job on the main thread and waits up to timeoutMs for it. True when it
// ran; false when it could not be posted (no frame, or jobs closed) or had
// not started in time: then it never runs. A job that has started is waited
// for to its end. Never call it on the main thread.
bool RunOnMainThread(const std::function<void()>& job, u32 timeoutMs);

// The main thread: runs the queued jobs in order.
void RunMainThreadJobs();

// Closing drops every waiting job (their waiters get false at once) and
// refuses new ones until opened again; the command interface closes them
// when it shuts down, so no transport thread waits for a frame that will
// not come. Open at the start of the process.
void CloseMainThreadJobs();
void OpenMainThreadJobs();
