#include "platform/main_timers.h"

namespace plat
{
namespace
{
// Ids of timers without a window start high, away from the small ids that
// window timers use on the same set.
constexpr uint32_t kFirstFreeId = 0x10000;
uint32_t g_nextFreeId = kFirstFreeId;
}

TimerSet& MainTimers()
{
    static TimerSet timers;
    return timers;
}

uint32_t SetFreeTimer(uint32_t intervalMs, TimerSet::Callback callback)
{
    TimerSet& timers = MainTimers();
    uint32_t id = g_nextFreeId;
    while (id < kFirstFreeId || timers.Has(id))
        id = id < kFirstFreeId ? kFirstFreeId : id + 1;
    g_nextFreeId = id + 1;
    timers.Set(id, intervalMs, std::move(callback));
    return id;
}
}
