// Main-thread timers: an id, an interval and a callback, fired by the main
// loop when due. Time comes from TickMs, so a test's fake clock drives them.
// Setting an existing id restarts it with the new interval and callback.
//
// Here: TimerSet: main-thread timers fired by the loop, driven by TickMs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace plat
{
class TimerSet
{
public:
    using Callback = std::function<void(uint32_t id)>;

    void Set(uint32_t id, uint32_t intervalMs, Callback callback);
    void Kill(uint32_t id);
    bool Has(uint32_t id) const { return m_timers.count(id) != 0; }
    // Runs the callback of every due timer, earliest due first (ties by id),
    // each at most once per call; a fired timer is due again one interval
    // later. Callbacks may set and kill timers. Returns how many fired.
    int FireDue();
    // Milliseconds until the next timer is due (0 when one is due now), or
    // the given maximum when there is none sooner.
    uint32_t NextDueIn(uint32_t maxMs) const;
    size_t Count() const { return m_timers.size(); }

private:
    struct Timer
    {
        uint32_t interval = 0;
        uint32_t due = 0;
        uint64_t generation = 0;
        Callback callback;
    };
    std::map<uint32_t, Timer> m_timers;
    uint64_t m_generation = 0;
};
}
