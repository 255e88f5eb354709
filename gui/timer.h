// A reference-counted timer without a window that emits its tick signal on
// every interval. Timers run on the main loop's timer set (plat::MainTimers),
// so ticks arrive on the main thread while the loop fires due timers.
#pragma once

#include "core/signal.h"
#include "core/types.h"

#include <map>

class CTimer
{
public:
    CTimer() = default;
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    virtual void AddRef() { ++m_references; }
    // The last release stops the timer and deletes it.
    virtual void Release();
    // Restarts the timer with a new interval (and a new id).
    virtual void Start(u32 milliseconds);
    // Does nothing on a stopped timer.
    virtual void Stop();

    // Emitted on every tick, without values.
    CSignalPtr<void()> m_onTick;

    u32 GetId() const { return m_id; }
    bool IsRunning() const { return m_id != 0; }
    i32 GetReferences() const { return m_references; }

    // The timer behind an id, or null when none is registered under it.
    static CTimer* FindById(u32 id);
    // What the timer set calls for a tick: emits the registered timer's
    // signal; an id that is not registered is ignored.
    static void OnTimerTick(u32 id);

protected:
    virtual ~CTimer();

private:
    i32 m_references = 1;
    u32 m_id = 0;
};
