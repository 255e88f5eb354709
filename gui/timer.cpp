/*
 * Keeps running timers in a map by id, because a tick brings only an id; Start adds the entry, and
 * Stop, which the last release and the destructor also call, removes it.
 */
#include "gui/timer.h"

#include "platform/main_timers.h"

namespace
{
// Running timers by id, for the tick callback.
std::map<u32, CTimer*>& Registry()
{
    static std::map<u32, CTimer*> registry;
    return registry;
}
} // namespace

CTimer::~CTimer()
{
    Stop();
}

void CTimer::Release()
{
    if (--m_references > 0)
        return;
    Stop();
    m_onTick.Reset(nullptr);
    delete this;
}

void CTimer::Start(u32 milliseconds)
{
    // Removes the old id first; overwriting m_id would leave its map entry behind.
    Stop();
    m_id = plat::SetFreeTimer(milliseconds, &CTimer::OnTimerTick);
    Registry()[m_id] = this;
}

void CTimer::Stop()
{
    if (m_id == 0)
        return;
    Registry().erase(m_id);
    plat::MainTimers().Kill(m_id);
    m_id = 0;
}

CTimer* CTimer::FindById(u32 id)
{
    auto it = Registry().find(id);
    return it == Registry().end() ? nullptr : it->second;
}

void CTimer::OnTimerTick(u32 id)
{
    CTimer* timer = FindById(id);
    if (timer)
        CSignal::EmitNoArgs(timer->m_onTick);
}
