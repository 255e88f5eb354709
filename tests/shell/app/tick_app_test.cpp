// The application's tick on a fake clock: nothing while closing, the
// simulated time and the position step, the GPS reader check, the per-second
// step (communication failure, tracking lost, the minute schedule, the traffic
// re-route, the lock screen, the position work), and "SaveSettings".
#include "core/text_convert.h"
#include "dialogs/settings/voice_dialog.h"
#include "gui/dialog_manager.h"
#include "navscreen/nav_dialog.h"
#include "platform/memory.h"
#include "routeplan/route_plan.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

#include <algorithm>
#include <filesystem>

namespace
{
using TickApp = AppTest;

// Takes the place of a command's handler and keeps the argument of each run, so a test reads the
// number of runs from the size of the list.
struct Recorder : public CTrackable
{
    void On(const CStr& argument) { runs.push_back(argument); }
    std::vector<CStr> runs;
};

// The mask tells which fields of the fix count. Speed is marked as present but keeps the value a
// new CGpsFix has. The position table below uses type 0 for "no fix".
CGpsFix FixAt(float lat, float lon, int fixType = 2)
{
    CGpsFix fix;
    fix.mask = FIX_POSITION | FIX_TYPE | FIX_SPEED;
    fix.fixType = fixType;
    fix.latitude = lat;
    fix.longitude = lon;
    return fix;
}

// Counts whole-string matches over everything announced so far, so callers compare running totals
// and not the announcements of a single step.
int Count(const std::deque<CStr>& list, const char16_t* id)
{
    return static_cast<int>(std::count(list.begin(), list.end(), CStr(id)));
}

// The navigation screen on top (the menus closed).
void NavigationOnTop(CMyApp& app)
{
    ExecuteCommand(u"CloseMenu");
    ASSERT_NE(app.GetNavDialog(), nullptr);
    ASSERT_EQ(GetTopDialog(), app.GetNavDialog());
}

TEST_F(TickApp, WhileClosingTheTickDoesNothingNotEvenItsSleep)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        const u32 before = plat::TickMs();
        const i32 seconds = app->m_secondAccumulator;
        const i32 position = app->m_positionStepAccumulator;
        // With the simulation on, a tick that went past the closing check would add simulated
        // time; with it off, the zeros expected below would prove nothing.
        app->m_simulating = app->m_simulatedStart = 1;
        g_frameState.closing = true;
        // The qualified name calls CMyApp's own tick even where the test application overrides it.
        // Five whole seconds would be enough to set off both the per-second step and the position
        // step.
        for (int i = 0; i < 5; i++)
            app->CMyApp::OnTick(1000);
        g_frameState.closing = false;
        app->m_simulating = app->m_simulatedStart = 0;
        EXPECT_EQ(plat::TickMs(), before);
        EXPECT_EQ(app->m_secondAccumulator, seconds);
        EXPECT_EQ(app->m_positionStepAccumulator, position);
        EXPECT_EQ(app->m_simulatedMs, 0);
        EXPECT_EQ(app->m_simulatedHandOvers, 0u);
        // An ordinary frame sleeps its 5 ms.
        app->CMyApp::OnTick(0);
        // The tick's sleep moves the fake clock, so the time advances by exactly 5 here, and the
        // unchanged time above shows that no sleep took place while closing.
        EXPECT_EQ(plat::TickMs(), before + 5);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// "appDlg.simSpeed" 4: the simulated milliseconds go to the routing thread
// as 32.32 seconds at each position step.
TEST_F(TickApp, SimulatedTimeIsHandedOverAtEachPositionStep)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        NavigationOnTop(*app);
        app->m_simulating = app->m_simulatedStart = 1;
        app->m_simulatedMs = 0;
        app->m_positionStepAccumulator = 0;
        struct Case
        {
            u32 elapsed;
            u32 handOvers; // expected count after the frame
            i64 seconds;   // the last value handed over
        };
        // At speed 4, 150 ms become 600 simulated ms, and 0.6 * 2^32 = 2576980377.6 is cut to
        // 2576980377. Each hand-over carries only the time since the last one: after 1500 ms the
        // final row gives 600 again, from 100 + 50 real ms, and not 2100.
        const Case cases[] = {
            {0, 0, 0},                     // nothing elapsed, nothing added
            {150, 1, 2576980377},          // 600 simulated ms
            {375, 2, 6442450944},          // 1500 simulated ms = 1.5 * 2^32
            {100, 2, 6442450944},          // below the step: kept
            {50, 3, 2576980377},           // the step reached: 600 ms
        };
        for (const Case& c : cases)
        {
            app->CMyApp::OnTick(c.elapsed);
            EXPECT_EQ(app->m_simulatedHandOvers, c.handOvers) << c.elapsed;
            EXPECT_EQ(app->m_lastSimulatedSeconds, c.seconds) << c.elapsed;
        }
        // Under another dialog the step waits 2000 ms.
        ExecuteCommand(u"MainMenu");
        ASSERT_NE(GetTopDialog(), app->GetNavDialog());
        // The last row ran the step, so the wait starts from 0: 1999 ms fall one short and the
        // next 1 completes 2000. That is 8000 simulated ms handed over in one piece.
        app->CMyApp::OnTick(1999);
        EXPECT_EQ(app->m_simulatedHandOvers, 3u);
        app->CMyApp::OnTick(1);
        EXPECT_EQ(app->m_simulatedHandOvers, 4u);
        EXPECT_EQ(app->m_lastSimulatedSeconds, static_cast<i64>(8000 * 0.001 * 4294967296.0));
        app->m_simulating = app->m_simulatedStart = 0;
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(TickApp, ANewFixRunsThePositionStepAtOnce)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        NavigationOnTop(*app);
        // Uses up a fix that the start may have left, since the first tick below must find no new
        // one.
        app->ProcessGpsFix();
        // The 10 is a marker far below the step's interval. As the ticks here add 0 ms, only a
        // step run because of the fix can bring it back to 0.
        app->m_positionStepAccumulator = 10;
        app->CMyApp::OnTick(0);
        EXPECT_EQ(app->m_positionStepAccumulator, 10) << "no fix: the step waits";
        GpsFixEvent event;
        event.fix = FixAt(52.43f, 13.52f);
        app->QueueGpsFix(event);
        app->CMyApp::OnTick(0);
        EXPECT_EQ(app->m_positionStepAccumulator, 0) << "a new fix: the step ran";
        EXPECT_TRUE(app->IsGpsFixReceived());
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// The reader check runs every fifth second; a reported loss makes the next
// second check at once without advancing the count.
TEST_F(TickApp, ReaderCheckEveryFifthSecondAndAtOnceAfterALoss)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        // A whole second empties what the frames before left.
        app->TakeReaderCheckDue();
        app->CMyApp::OnTick(1000);
        // Set only after the whole second above, because that second may itself have moved the
        // counter.
        app->m_readerCheckCounter = 0;
        // The counter wraps from 4 to 0 in the fifth second, which is the one with the regular
        // check, and then starts over at 1.
        const i32 expected[] = {1, 2, 3, 4, 0, 1};
        for (i32 counter : expected)
        {
            // The first tick leaves the second one millisecond short and the other completes it,
            // so each round runs the per-second step exactly once.
            app->CMyApp::OnTick(999);
            app->CMyApp::OnTick(1);
            EXPECT_EQ(app->m_readerCheckCounter, counter);
        }
        app->OnGpsConnectionLost();
        EXPECT_TRUE(app->IsGpsReaderCheckDue());
        app->CMyApp::OnTick(1000);
        // The request is used up by the next second. The counter still holds the 1 from the end of
        // the loop; had this check been counted, it would be 2.
        EXPECT_FALSE(app->IsGpsReaderCheckDue());
        EXPECT_EQ(app->m_readerCheckCounter, 1) << "the loss's check does not count";
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(TickApp, CommunicationFailureIsToldOncePerLoss)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        NavigationOnTop(*app);
        // Hands the fix over directly instead of queueing it, and the per-second step is then
        // called by hand, so no tick or clock is involved. The fix has to come first, since a loss
        // is announced only after one was received.
        app->TakeGpsFix(FixAt(52.43f, 13.52f));
        app->UpdateNavigationState();
        ASSERT_NE(app->GetNavDialog(), nullptr);
        EXPECT_EQ(app->GetNavDialog()->m_panelsShown, 1) << "a fix shows the panels";
        app->OnGpsConnectionLost();
        app->UpdateNavigationState();
        EXPECT_EQ(Count(app->m_announcements, u"gps_comm_failure"), 1);
        // The step that announces the loss also clears both the received fix and the loss itself.
        // That is why the next step has nothing to repeat.
        EXPECT_FALSE(app->IsGpsFixReceived());
        EXPECT_FALSE(app->IsGpsConnectionLost());
        EXPECT_EQ(app->GetSignalLevel(), 0);
        EXPECT_EQ(app->GetNavDialog()->m_panelsShown, 0);
        EXPECT_EQ(app->GetNavDialog()->GetStatusTextId(), CStr(u"status_comm_fail"));
        app->UpdateNavigationState();
        EXPECT_EQ(Count(app->m_announcements, u"gps_comm_failure"), 1);
        // A loss before any fix says nothing.
        app->OnGpsConnectionLost();
        // The first loss cleared the received fix and none has come since, so this loss meets the
        // "before any fix" case and the total stays at 1.
        app->UpdateNavigationState();
        EXPECT_EQ(Count(app->m_announcements, u"gps_comm_failure"), 1);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(TickApp, TrackingLostAtMostEveryTenSecondsAndNotAtFirst)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        g_voiceTrackingLost.Set(true);
        // Milliseconds after the previous step, and whether it is said.
        const std::pair<u32, bool> steps[] = {{0, false}, {9000, false}, {1000, true}, {5000, false},
                                              {4999, false}, {1, true}};
        int said = 0;
        for (const auto& [advance, expected] : steps)
        {
            clock.Advance(advance);
            // Must be set again in each round, because the step clears it whether or not it makes
            // the announcement.
            app->SetRouteComputing(true);
            app->UpdateNavigationState();
            if (expected)
                said++;
            EXPECT_EQ(Count(app->m_announcements, u"tracking_lost"), said) << advance;
            EXPECT_FALSE(app->IsRouteComputing());
        }
        // The setting is a global variable that outlives this script, so it is switched off again.
        g_voiceTrackingLost.Set(false);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// Minutes run 1 to 60: "LowMemory" at even minutes while memory is short,
// the requested save at 3, 6, ..., the memory probe at 4, 8, ...
TEST_F(TickApp, MinuteSchedule)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        Recorder lowMemory;
        RegisterCommand(u"LowMemory", MakeDelegate(&lowMemory, &Recorder::On));
        plat::SetFakeAvailableMemory(1024 * 1024);
        // Starting both counters at 0 fixes the schedule: the first change of minute leads to 1.
        // The loop runs one step longer than 61 minutes and so sees 61 changes, 1 to 60 and then 1
        // again.
        app->m_secondOfMinute = 0;
        app->m_minute = 0;
        std::vector<i32> minutes;
        std::vector<i32> lowMemoryAt;
        std::vector<i32> savedAt;
        std::vector<i32> probedAt;
        app->OnSaveSettings(CStr());
        for (int second = 0; second < 61 * 60 + 1; second++)
        {
            // The state is noted before the step and compared after it, so whatever changed can be
            // put down to the minute just reached.
            const size_t low = lowMemory.runs.size();
            const u32 probes = app->m_memoryProbes;
            const bool requested = app->m_saveRequested != 0;
            const i32 minute = app->m_minute;
            app->UpdateNavigationState();
            if (app->m_minute == minute)
                continue;
            minutes.push_back(app->m_minute);
            if (lowMemory.runs.size() > low)
                lowMemoryAt.push_back(app->m_minute);
            if (app->m_memoryProbes > probes)
                probedAt.push_back(app->m_minute);
            if (requested && !app->m_saveRequested)
            {
                savedAt.push_back(app->m_minute);
                // The request made before the loop is served at minute 3 and renewed here, which
                // gives the save at 6. It is not renewed then, so 9, 12 and the later third
                // minutes must save nothing.
                if (app->m_minute < 6)
                    app->OnSaveSettings(CStr()); // asked again: saved at 6
            }
        }
        plat::SetFakeAvailableMemory(0);
        ASSERT_EQ(minutes.size(), 61u);
        EXPECT_EQ(minutes[0], 1);
        EXPECT_EQ(minutes[59], 60);
        EXPECT_EQ(minutes[60], 1) << "after minute 60 comes minute 1";
        // Of the minutes 1 to 60, 30 are even and 15 divide by 4. The 61st change is minute 1
        // again and adds to neither list.
        ASSERT_EQ(lowMemoryAt.size(), 30u);
        for (i32 m : lowMemoryAt)
            EXPECT_EQ(m % 2, 0) << m;
        EXPECT_EQ(savedAt, (std::vector<i32>{3, 6}));
        ASSERT_EQ(probedAt.size(), 15u);
        for (size_t i = 0; i < probedAt.size(); i++)
            EXPECT_EQ(probedAt[i], static_cast<i32>(4 * (i + 1)));
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// Threshold 5: a delay of 5 or more re-routes; 4, 0 and a negative delay
// do not.
TEST_F(TickApp, TrafficRerouteByTheSignedDelay)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        // The table below is laid out around a threshold of 5, so with another value its rows
        // would mean nothing and the script stops here.
        ASSERT_EQ(app->m_adjustValues.rerouteThreshold, 5);
        // A plan with a single fixed point that does not start from GPS, so the outcome does not
        // hang on a received position.
        g_routePlan.Get().startFromGps = 0;
        g_routePlan.Get().points.assign(1, RoutePoint());
        g_routePlan.Get().points[0].position =
            CGeoPoint(static_cast<i32>(52.43 * 3600000), static_cast<i32>(13.52 * 3600000));
        // The negative rows show that the sign counts: -2147483647 taken by its size or as
        // unsigned would be far above 5 and would re-route.
        const std::pair<i32, bool> cases[] = {{4, false}, {5, true}, {-1, false}, {0, false}, {60, true},
                                              {-2147483647, false}};
        for (const auto& [delay, rerouted] : cases)
        {
            // Away from the evaluation at the full minute.
            app->m_secondOfMinute = 10;
            app->m_trafficRerouteForced = 0;
            // A marker that no row uses as its delay. It is overwritten only when the delay is
            // acted on, so the comparison below tells the two outcomes apart.
            app->m_lastTrafficDelay = 12345;
            const u32 requests = app->m_trafficRouteRequests;
            app->SetTrafficDelay(delay);
            app->UpdateNavigationState();
            EXPECT_EQ(app->m_lastTrafficDelay == delay, rerouted) << delay;
            EXPECT_EQ(app->m_trafficRouteRequests - requests, rerouted ? 1u : 0u) << delay;
            if (rerouted)
            {
                // The delay is used up by the re-route, so the same report cannot cause another
                // one in the next second.
                EXPECT_EQ(app->GetTrafficDelay(), 0);
            }
        }
        // The route plan is global and is put back to an empty one, or the point would stay for
        // later code.
        g_routePlan.Get() = RoutePlan();
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// The lock screen on top closes at the next second whose count divides by 8.
TEST_F(TickApp, LockScreenClosesWithinEightSeconds)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CDialog* lock = &app->GetLockScreenDialog();
        // The count moves on before it is tested: 7 closes after one step at 8, 30 after two at
        // 32, and 0 and 8 need the full eight steps to reach 8 and 16.
        for (i32 start : {0, 1, 7, 8, 30})
        {
            app->m_secondOfMinute = start;
            ShowDialog(lock);
            ASSERT_EQ(GetTopDialog(), lock);
            int steps = 0;
            // The limit of 20 keeps a screen that never closes from hanging the test; the check
            // for at most 8 steps then fails instead.
            while (GetTopDialog() == lock && steps < 20)
            {
                app->UpdateNavigationState();
                steps++;
            }
            EXPECT_LE(steps, 8) << start;
            EXPECT_EQ(app->m_secondOfMinute % 8, 0) << start;
            EXPECT_NE(GetTopDialog(), lock);
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// The per-second position work needs a position: the equator and the prime
// meridian are places; only both coordinates 0.0, or no fix type, are not.
TEST_F(TickApp, PositionWorkOnTheEquatorAndThePrimeMeridian)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        NavigationOnTop(*app);
        CNavDialog* nav = app->GetNavDialog();
        struct Case
        {
            float lat;
            float lon;
            int fixType;
            bool works;
        };
        // One coordinate of 0.0 is still a position; both together are not. Type 1 is enough for
        // the work to run, while type 0 stops it even with good coordinates.
        const Case cases[] = {{0.0f, 13.5f, 2, true}, {51.5f, 0.0f, 2, true}, {0.0f, 0.0f, 2, false},
                              {52.4f, 13.5f, 0, false}, {52.4f, 13.5f, 1, true}};
        for (const Case& c : cases)
        {
            // Showing the panels is the visible trace of the position work. They are reset in each
            // row, or a row that works would hide that the next one does not.
            nav->m_panelsShown = 0;
            app->TakeGpsFix(FixAt(c.lat, c.lon, c.fixType));
            app->UpdateNavigationState();
            EXPECT_EQ(nav->m_panelsShown != 0, c.works) << c.lat << " " << c.lon << " " << c.fixType;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(TickApp, PendingChangesPostedOnceAtTheFirstSecond)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        Recorder changes;
        RegisterCommand(u"ExecuteChanges", MakeDelegate(&changes, &Recorder::On));
        app->m_pendingChanges = 1;
        app->UpdateNavigationState();
        app->UpdateNavigationState();
        // The command is posted and not run on the spot, so a frame has to pass before the runs
        // are counted. Two steps came before it, and a request that was not cleared by the first
        // would show as two runs.
        app->PumpNestedFrame();
        EXPECT_EQ(changes.runs.size(), 1u);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// The demo drive starts again more than 1500 ms after it ended.
TEST_F(TickApp, DemoRestartAfterFifteenHundredMilliseconds)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        int tries = 0;
        app->m_trySimulate = [&] {
            tries++;
            return true;
        };
        app->m_demoActive = 1;
        // The wait must be exceeded, not just reached: 1500 ms after this tick nothing happens,
        // and at 1501 the drive is tried.
        app->m_demoRestartTick = plat::TickMs();
        clock.Advance(1500);
        app->UpdateNavigationState();
        EXPECT_EQ(tries, 0);
        clock.Advance(1);
        app->UpdateNavigationState();
        EXPECT_EQ(tries, 1);
        // A successful start takes the restart tick back to "none", which keeps the third step
        // from trying again.
        EXPECT_EQ(app->m_demoRestartTick, CMyApp::kNoDemoRestart);
        EXPECT_EQ(app->m_demoActive, 1);
        app->UpdateNavigationState();
        EXPECT_EQ(tries, 1);
        // The hook refers to the local counter, so it must be removed before this script call
        // returns.
        app->m_trySimulate = nullptr;
        app->m_demoActive = 0;
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// The routing thread found nothing to recompute: the simulation stops, the
// demonstration state survives the stop.
TEST_F(TickApp, RecomputeFailureStopsTheSimulationAndKeepsTheDemo)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        Recorder stops;
        RegisterCommand(u"StopSimulation", MakeDelegate(&stops, &Recorder::On));
        app->m_demoActive = 1;
        app->m_demoRestartTick = CMyApp::kNoDemoRestart;
        // Read before the tick, because the tick's sleep moves the fake clock by 5 ms. The restart
        // time must equal this value, so it is recorded before the sleep.
        const u32 now = plat::TickMs();
        ASSERT_NE(app->GetRoutingThread(), nullptr);
        // Raised by hand from the script. The checks on the stop come only after the next tick,
        // which picks the signal up and clears the recompute flags, so the tick after that does
        // not stop again.
        CSignal::EmitNoArgs(app->GetRoutingThread()->NothingToRecompute);
        app->CMyApp::OnTick(0);
        EXPECT_EQ(stops.runs.size(), 1u);
        EXPECT_EQ(app->m_demoActive, 1);
        EXPECT_EQ(app->m_demoRestartTick, now);
        EXPECT_FALSE(app->AreRecomputeFlagsSet());
        app->CMyApp::OnTick(0);
        EXPECT_EQ(stops.runs.size(), 1u);
        // Were the demo left active with a restart tick set, a later frame could start the drive
        // again.
        app->m_demoActive = 0;
        app->m_demoRestartTick = CMyApp::kNoDemoRestart;
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// "SaveSettings": "FORCE" and "MAINMENU" as substrings in any order; lower
// case is neither; the empty argument saves at the next third minute, once.
TEST_F(TickApp, SaveSettingsTable)
{
    SetMaxFrames(400);
    int boxes = 0;
    bool done = false;
    // The frame number is ignored on purpose. A box opened by a command keeps frames running
    // inside ExecuteCommand, so this script is entered again while the outer call still waits; the
    // inner call counts the box and closes it, which lets the command return.
    app->script = [&](int) {
        if (app->GetConfirmDialog().IsOpen())
        {
            boxes++;
            EXPECT_EQ(app->GetConfirmDialog().GetType(), 0);
            CloseTopDialog();
            return;
        }
        if (done)
            return;
        // Set before the first command and not at the end, or a nested frame without an open box
        // would start the whole table again.
        done = true;
        ASSERT_EQ(app->GetConfigPath(), CStr(u"app/cvars.bin"));
        const std::string path = RootPath("app/cvars.bin");
        struct Case
        {
            const char16_t* argument;
            bool saves;
            int boxes;
        };
        // The two words act separately: "FORCE" writes the file at once and "MAINMENU" shows the
        // box, so "MAINMENU" alone gives a box but no file.
        const Case cases[] = {{u"FORCE MAINMENU", true, 1}, {u"MAINMENU FORCE", true, 1}, {u"FORCE", true, 0},
                              {u"MAINMENU", false, 1},      {u"force mainmenu", false, 0}, {u"xFORCEx", true, 0}};
        for (const Case& c : cases)
        {
            // The file is removed before each row, so its presence afterwards can only come from
            // that row's command.
            std::filesystem::remove(path);
            const int before = boxes;
            ExecuteCommand((CStr(u"SaveSettings ") + c.argument).GetString());
            EXPECT_EQ(std::filesystem::exists(path), c.saves) << WideToUtf8String(CStr(c.argument));
            EXPECT_EQ(boxes - before, c.boxes) << WideToUtf8String(CStr(c.argument));
        }
        // Empty: saved at the next third minute, once.
        std::filesystem::remove(path);
        ExecuteCommand(u"SaveSettings");
        EXPECT_FALSE(std::filesystem::exists(path));
        // Counting from zero makes the minute of the save predictable. The loop's seven minutes
        // would also reach minute 6, so a save one turn late shows up as 6 and not as a missing
        // file.
        app->m_secondOfMinute = 0;
        app->m_minute = 0;
        int savedAt = 0;
        for (int second = 0; second < 7 * 60 && savedAt == 0; second++)
        {
            app->UpdateNavigationState();
            if (std::filesystem::exists(path))
                savedAt = app->m_minute;
        }
        EXPECT_EQ(savedAt, 3);
        std::filesystem::remove(path);
        // Four more minutes lead from 3 past 6, the next minute at which a request still pending
        // would be saved.
        for (int second = 0; second < 4 * 60; second++)
            app->UpdateNavigationState();
        EXPECT_FALSE(std::filesystem::exists(path)) << "saved once";
        // "FORCE" clears a pending request.
        ExecuteCommand(u"SaveSettings");
        ExecuteCommand(u"SaveSettings FORCE");
        EXPECT_EQ(app->m_saveRequested, 0);
        app->PostQuit(0);
    };
    EXPECT_EQ(app->RunApp(), 0);
}
} // namespace

namespace
{
// Screen classes 4 and 256 show the main menu's position labels even while
// the next-page button is shown; the others show them exactly when it is not.
TEST_F(TickApp, PositionLabelsOfTheMainMenuByScreenClass)
{
    struct Case
    {
        i32 width;
        i32 height;
        bool forced;
    };
    const Case cases[] = {{480, 272, true}, {1024, 600, true}, {800, 480, false}};
    for (const Case& c : cases)
    {
        // Each size gets a new application, and the size is set after it is made but before
        // RunApp, so that it is in place for the start.
        NewApp();
        SetDeviceScreenSize(c.width, c.height);
        app->script = [&](int f) {
            if (f != 0)
                return;
            ExecuteCommand(u"MainMenu");
            CMainMenuDialog& menu = app->GetMainMenu();
            ASSERT_EQ(GetTopDialog(), &menu);
            ASSERT_NE(menu.GetCurrentNode(), nullptr);
            for (bool pager : {true, false})
            {
                menu.GetRightButton().SetVisible(pager);
                // The labels start opposite to the ordinary rule: shown with the pager, hidden
                // without it. On 800x480 the tick must therefore change them in both rounds, and
                // on the other two sizes it must show them in the round without the pager.
                for (int line = 0; line < 2; line++)
                    menu.GetGpsInfo(line).SetVisible(pager);
                app->CMyApp::OnTick(0);
                for (int line = 0; line < 2; line++)
                    EXPECT_EQ(menu.GetGpsInfo(line).IsVisible(), c.forced || !pager)
                        << c.width << "x" << c.height << " pager " << pager << " line " << line;
            }
        };
        EXPECT_EQ(app->RunApp(), 0);
    }
}
} // namespace
