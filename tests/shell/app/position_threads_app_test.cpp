// The application's position and routing hand-over under threads: readers
// send fixes (both paths), losses and GLONASS fixes, the routing thread is
// asked for results and a stand-in sends the controller's busy changes,
// while the main thread's frames process, clear and wait. Run under ThreadSanitizer (make tsan).
#include "routing/routing_state.h"
#include "tests/shell/app/app_test_env.h"

#include <atomic>
#include <thread>

namespace
{
using PositionThreads = AppTest;

// The satellite count runs from 0 to 11 and starts over, so the signal level keeps changing while
// the threads run, and the latitude moves a little with each fix.
CGpsFix Fix(int i)
{
    CGpsFix fix;
    fix.mask = FIX_POSITION | FIX_TYPE | FIX_SPEED | FIX_SATS_IN_VIEW;
    fix.fixType = 2;
    fix.latitude = 52.43f + static_cast<float>(i) * 1e-5f;
    fix.longitude = 13.52f;
    fix.speed = 5;
    for (int s = 0; s < i % 12; s++)
        fix.satsInView[s + 1] = GpsSatInfo{};
    return fix;
}

TEST_F(PositionThreads, ReadersAndRoutingThreadMeetTheMainThread)
{
    // The threads are stopped at frame 300; the frames after that let the main thread work off
    // what they left behind.
    SetMaxFrames(400);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    int frames = 0;
    app->script = [&](int f) {
        frames++;
        if (f == 0)
        {
            ASSERT_NE(app->GetNavController(), nullptr);
            for (int r = 0; r < 2; r++)
            {
                // The reader's number is captured by value because the loop variable is gone when
                // the thread runs. The other captures are references to locals that live until the
                // threads are joined.
                threads.emplace_back([&, r] {
                    for (int i = 0; !stop.load(); i++)
                    {
                        GpsFixEvent event;
                        event.fix = Fix(i);
                        // One reader goes through the listener and the other hands its fix over
                        // directly, so both paths meet the main thread at once.
                        if (r == 0)
                            app->GetGps().OnGpsFix(event);
                        else
                            app->HandleGpsFixNow(event);
                        app->GetGps().OnGlonassFix(event);
                        if (i % 7 == 0)
                        {
                            bool lost = true;
                            app->GetGps().OnConnectionLost(lost);
                        }
                        std::this_thread::yield();
                    }
                });
            }
            threads.emplace_back([&] {
                navcon::CNavController& c = *app->GetNavController();
                for (int i = 0; !stop.load(); i++)
                {
                    // Results come from the routing thread itself, their only
                    // sender: it is asked for a pass.
                    app->GetRoutingThread()->PostSignalLossRequest();
                    // Even passes report busy and odd passes report the end, so each start is
                    // matched by the next pass.
                    CSignal::EmitTwoArgs(i % 2 == 0, false, c.SearchFinished);
                    CSignal::EmitOneArg(static_cast<i32>(i % 1000), c.SearchProgress);
                    CSignal::EmitOneArg(static_cast<i32>(i), c.TrafficDelay);
                    if (i % 2 == 1)
                        c.GetRoutingState().GetRoutingFinished()->Set();
                    std::this_thread::yield();
                }
                // The loop may stop after an even pass, with the busy state still on. This last
                // report and event end it, which the checks after the run rely on.
                CSignal::EmitTwoArgs(false, false, c.SearchFinished);
                c.GetRoutingState().GetRoutingFinished()->Set();
            });
            return;
        }
        clock.Advance(50);
        // Clearing every fifth frame makes the main thread write the position while the readers
        // write it too.
        if (f % 5 == 0)
            app->ClearGpsPosition();
        if (f == 300)
        {
            stop = true;
            for (std::thread& t : threads)
                t.join();
            threads.clear();
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    // If the run ended before frame 300 the threads are still going, and destroying a joinable
    // std::thread ends the program. After a normal run the list is already empty.
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(frames, 300);
    EXPECT_FALSE(app->IsWaitingForRouting());
    EXPECT_EQ(g_busyCount.load(), 0);
    // The events are found by name, so they are reset here to keep a leftover signal from reaching
    // a later test.
    plat::OpenNamedEvent(navcon::kCanStartRoutingEvent, false, false)->Reset();
    plat::OpenNamedEvent(navcon::kRoutingFinishedEvent, false, false)->Reset();
}
}
