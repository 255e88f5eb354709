/*
 * Keeps timers by id and fires the due ones from the caller's loop, which can sleep for NextDueIn
 * and then call FireDue. Each Set stamps the timer with a new generation, by which FireDue notices
 * changes made by callbacks during its round.
 */
#include "platform/timers.h"

#include "platform/clock.h"

#include <algorithm>
#include <vector>

namespace plat
{
namespace
{
// Signed distance from now to due, robust across the 32-bit tick wrap.
int32_t Until(uint32_t due, uint32_t now)
{
    // The unsigned difference wraps correctly: due 5 at now 0xFFFFFFFB gives 10. This holds for
    // distances below 2^31 ms.
    return static_cast<int32_t>(due - now);
}
}

void TimerSet::Set(uint32_t id, uint32_t intervalMs, Callback callback)
{
    Timer& t = m_timers[id];
    t.interval = intervalMs;
    t.due = TickMs() + intervalMs;
    t.generation = ++m_generation;
    t.callback = std::move(callback);
}

void TimerSet::Kill(uint32_t id)
{
    m_timers.erase(id);
}

int TimerSet::FireDue()
{
    uint32_t now = TickMs();
    struct Due
    {
        int32_t until;
        uint32_t id;
        uint64_t generation;
    };
    // Collected before anything runs, because callbacks may add or erase entries of m_timers.
    std::vector<Due> due;
    for (const auto& [id, t] : m_timers)
        if (Until(t.due, now) <= 0)
            due.push_back({Until(t.due, now), id, t.generation});
    std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
        return a.until != b.until ? a.until < b.until : a.id < b.id;
    });
    int fired = 0;
    for (const Due& d : due)
    {
        auto it = m_timers.find(d.id);
        // Skip a timer killed or re-set by an earlier callback in this round.
        if (it == m_timers.end() || it->second.generation != d.generation)
            continue;
        // Counted from now, so missed intervals are not made up: interval 100, due at 1000 but
        // fired at 1350, is next due at 1450.
        it->second.due = now + it->second.interval;
        // A copy, since the callback may kill or re-set its own id and so destroy the stored
        // function while it runs.
        Callback cb = it->second.callback;
        fired++;
        if (cb)
            cb(d.id);
    }
    return fired;
}

uint32_t TimerSet::NextDueIn(uint32_t maxMs) const
{
    uint32_t now = TickMs();
    uint32_t best = maxMs;
    for (const auto& [id, t] : m_timers)
    {
        int32_t u = Until(t.due, now);
        uint32_t wait = u <= 0 ? 0 : static_cast<uint32_t>(u);
        best = std::min(best, wait);
    }
    return best;
}
}
