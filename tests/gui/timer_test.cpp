/*
 * Checks the life of a timer against a fake clock, so no test waits for real time. Each step
 * advances the clock and then fires the due main timers, whose ticks reach a plain function that
 * raises a shared counter. Ids and the number of registered timers show whether a stopped or
 * released timer is really gone.
 */
#include "gui/timer.h"
#include "platform/clock.h"
#include "platform/main_timers.h"

#include <gtest/gtest.h>

namespace
{
int g_ticks = 0;
CTimer* g_releaseOnTick = nullptr;

void CountTick()
{
    ++g_ticks;
}

// Gives up a reference from inside the tick. The pointer is cleared afterwards, so a further tick
// would count but not release again.
void ReleaseOnTick()
{
    ++g_ticks;
    if (g_releaseOnTick)
        g_releaseOnTick->Release();
    g_releaseOnTick = nullptr;
}

struct TimerTest : testing::Test
{
    plat::ScopedFakeClock clock;
    void SetUp() override { g_ticks = 0; }
    int Run(uint32_t ms)
    {
        clock.Advance(ms);
        return plat::MainTimers().FireDue();
    }
};
} // namespace

TEST_F(TimerTest, TicksEveryIntervalUntilStopped)
{
    CTimer* timer = new CTimer;
    CConnectionPtr connection(CSignal::Connect(timer->m_onTick, MakeFunctionDelegate(&CountTick)));
    EXPECT_FALSE(timer->IsRunning());
    timer->Stop(); // stopping a stopped timer does nothing
    timer->Start(100);
    ASSERT_TRUE(timer->IsRunning());
    EXPECT_EQ(CTimer::FindById(timer->GetId()), timer);
    Run(99);
    EXPECT_EQ(g_ticks, 0);
    Run(1);
    EXPECT_EQ(g_ticks, 1);
    Run(100);
    EXPECT_EQ(g_ticks, 2);

    const u32 oldId = timer->GetId();
    timer->Start(50); // a restart takes a new id
    EXPECT_NE(timer->GetId(), oldId);
    EXPECT_EQ(CTimer::FindById(oldId), nullptr);
    EXPECT_FALSE(plat::MainTimers().Has(oldId));
    Run(50);
    EXPECT_EQ(g_ticks, 3);

    const u32 id = timer->GetId();
    timer->Stop();
    EXPECT_EQ(timer->GetId(), 0u);
    EXPECT_FALSE(plat::MainTimers().Has(id));
    Run(500);
    EXPECT_EQ(g_ticks, 3);
    timer->Release();
}

TEST_F(TimerTest, LastReleaseStopsTheTimerEvenFromItsOwnTick)
{
    // Compared with later instead of 0, so timers registered elsewhere do not matter.
    const size_t before = plat::MainTimers().Count();
    CTimer* timer = new CTimer;
    timer->AddRef();
    timer->Start(10);
    timer->Release();
    EXPECT_TRUE(timer->IsRunning()); // one reference left
    CConnectionPtr connection(CSignal::Connect(timer->m_onTick, MakeFunctionDelegate(&ReleaseOnTick)));
    g_releaseOnTick = timer;
    Run(10);
    // The tick dropped the last reference, so the timer must not be touched from here on.
    EXPECT_EQ(g_ticks, 1);
    EXPECT_EQ(plat::MainTimers().Count(), before);
    Run(100);
    EXPECT_EQ(g_ticks, 1);
}

TEST_F(TimerTest, UnknownIdsAreIgnored)
{
    // 0 is also the id a stopped timer reports.
    CTimer::OnTimerTick(0);
    CTimer::OnTimerTick(0xFFFFFFF0u);
    EXPECT_EQ(g_ticks, 0);
}
