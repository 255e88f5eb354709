// A thread with a cooperative stop: the owner asks it to stop (a flag and an
// event the thread can wait on) and waits for it. A thread is never killed:
// Linux has no safe way to, and a killed thread could leave locks held. A
// thread that does not end in time is reported by Join returning false.
//
// Here: Thread with a cooperative stop (never killed).
#pragma once

#include "platform/sync.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace plat
{
class Thread
{
public:
    Thread() = default;
    ~Thread();  // asks the thread to stop and waits for it
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread; false when one is already running.
    bool Start(std::function<void()> body, const std::string& name = {});
    // Sets the stop flag and the stop event.
    void RequestStop();
    bool StopRequested() const { return m_stop.load(); }
    // The event set by RequestStop, for bodies that wait with a time-out.
    Event& StopEvent() { return m_stopEvent; }
    // Sleeps up to ms, returning early (true) when a stop is requested.
    bool SleepOrStop(uint32_t ms) { return m_stopEvent.Wait(ms); }
    // Waits up to timeoutMs for the body to return. True when it ended (or never
    // started). On a time-out the thread keeps running and is left attached.
    bool Join(uint32_t timeoutMs = kInfinite);
    bool Running() const;
    // Priorities are hints on Linux; kept for callers that set them.
    void SetPriority(int) {}

private:
    struct State
    {
        Event done{true, false};
    };
    std::thread m_thread;
    std::shared_ptr<State> m_state;
    std::atomic<bool> m_stop{false};
    Event m_stopEvent{true, false};
};
}
