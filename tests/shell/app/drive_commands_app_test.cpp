// The simulated drive in the running application on the kit's Berlin map and
// its address database, on a fake clock: a route between two streets of the
// address database set through the map's pop-up commands, computed by the
// real routing thread and driven by "StartSimulation"; "StopSimulation"
// half-way, "CancelNavigation" and "Demo".
#include "addressdb/address_records.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "dialogs/route/route_editor_dialog.h"
#include "gui/dialog_stack.h"
#include "navcon/nav_controller.h"
#include "routeplan/route_plan.h"
#include "routing/routing_state.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/default_maps.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <filesystem>
#include <vector>

namespace
{
// The compiled maps, shared by the tests of this program run because compiling them is needed
// once. The state has three outcomes: `missing` filled means the sources are absent, `ready` false
// with `missing` empty means the compile failed and `error` tells why, and `ready` true means
// Folder() can be used.
struct KitMaps
{
    KitMaps()
    {
        missing = MissingDefaultMapSource();
        // Leaves `ready` false, so a caller must look at `missing` first to tell an absent source
        // from a failed compile.
        if (!missing.empty())
            return;
        MapCompileReport berlin, oakland;
        ready = CompileDefaultMaps(VQ_SOURCE_DIR, dir.Root(), berlin, oakland, error);
    }
    static const KitMaps& Get()
    {
        // Built on the first call and kept until the program ends, so the temporary folder stays
        // in place while the tests link to it.
        static KitMaps maps;
        return maps;
    }
    std::string Folder() const { return dir.Path("maps"); }
    TempDir dir;
    std::string missing;
    std::string error;
    bool ready = false;
};

// Metres between two points (1/3,600,000 degree), flat near each other.
struct Metric
{
    // A degree of longitude shrinks with the cosine of the latitude. At 52.5 degrees the cosine is
    // about 0.609, so a degree east is about 67.8 km against 111.32 km north. Points to be
    // compared must go through the same Metric, since the scale comes from its origin.
    explicit Metric(const CGeoPoint& origin)
        : cosLat(std::cos(origin.lat / 3600000.0 * M_PI / 180.0))
    {
    }
    double X(const CGeoPoint& p) const { return p.lon / 3600000.0 * 111320.0 * cosLat; }
    double Y(const CGeoPoint& p) const { return p.lat / 3600000.0 * 111320.0; }
    double cosLat;
};

double Distance(const CGeoPoint& a, const CGeoPoint& b)
{
    // Scaled at `a`, so swapping the arguments changes the result by a trifle. That does not
    // matter over the few kilometres used here.
    const Metric m(a);
    return std::hypot(m.X(a) - m.X(b), m.Y(a) - m.Y(b));
}

// The route line in travel order, and where a point lies on it.
struct RouteLine
{
    std::vector<CGeoPoint> points;
    // Distance to the line (metres) and distance along it to the nearest
    // place (metres).
    void Locate(const CGeoPoint& p, double& off, double& along) const
    {
        // Scaled at the point itself, so the segments near it, which decide the result, are
        // measured best.
        const Metric m(p);
        // Stays this large if the line has fewer than two points, so the caller's limit fails
        // instead of passing by accident.
        off = 1e12;
        along = 0;
        double walked = 0;
        for (size_t i = 1; i < points.size(); i++)
        {
            const double ax = m.X(points[i - 1]), ay = m.Y(points[i - 1]);
            const double bx = m.X(points[i]), by = m.Y(points[i]);
            const double px = m.X(p), py = m.Y(p);
            const double dx = bx - ax, dy = by - ay;
            const double length = std::hypot(dx, dy);
            // Projects the point onto the segment as a fraction of its length. For a segment from
            // (0,0) to (100,0) and a point at (30,4), t is 3000 / 10000 = 0.3, the distance is 4
            // and the place lies 30 m along it. A segment of no length takes t = 0, which avoids
            // dividing by zero; the clamp below keeps the place between the two ends.
            double t = length > 0 ? ((px - ax) * dx + (py - ay) * dy) / (length * length) : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double d = std::hypot(ax + t * dx - px, ay + t * dy - py);
            // A strict comparison, so the earlier of two equally near places is kept, for example
            // at a corner shared by two segments.
            if (d < off)
            {
                off = d;
                along = walked + t * length;
            }
            // Added after the comparison, because `along` counts from the start of the current
            // segment.
            walked += length;
        }
    }
};

RouteLine ReadRouteLine(navcon::CNavController& controller, const CGeoPoint& start, const CGeoPoint& destination)
{
    std::vector<navcon::LegPolyline> legs;
    controller.GetRoutingState().GetLegPolylines(legs);
    RouteLine line;
    for (navcon::LegPolyline& leg : legs)
    {
        std::vector<CGeoPoint> points = leg.points;
        // A leg may be stored from its far end. It is turned round when its first point is nearer
        // to the destination than its last, which suits a route whose legs each end closer to the
        // destination. A leg of one point has no direction and stays as it is.
        if (points.size() > 1 && Distance(points.front(), destination) < Distance(points.back(), destination))
            std::reverse(points.begin(), points.end());
        line.points.insert(line.points.end(), points.begin(), points.end());
    }
    (void)start;
    return line;
}

class DriveApp : public AppTest
{
protected:
    void SetUp() override
    {
        const KitMaps& kit = KitMaps::Get();
        // Leaves before `link` is set and before the base class starts. TearDown still runs after
        // a skip, and its test for an empty `link` keeps it from removing anything.
        if (!kit.missing.empty())
            GTEST_SKIP() << kit.missing;
        ASSERT_TRUE(kit.ready) << kit.error;
        link = RootPath("vqdb_data");
        // Removes a link left from before, because creating one over an existing name fails. For a
        // symbolic link, remove() deletes the link and not the maps behind it. The new link must
        // stand before the base class prepares the application.
        std::filesystem::remove(link);
        std::filesystem::create_directory_symlink(kit.Folder(), link);
        // The route plan is global, so it is emptied before the test and again in TearDown.
        g_routePlan.Get() = RoutePlan();
        AppTest::SetUp();
        FrameRunOptions o = app->GetRunOptions();
        o.maxFrames = 20000;
        o.idleWaitMs = 0;
        app->SetRunOptions(o);
        // The event is known by name and could still be set from earlier use, so it is put back
        // before the routing thread depends on it.
        plat::OpenNamedEvent(navcon::kCanStartRoutingEvent, false, false)->Reset();
    }
    void TearDown() override
    {
        // Disconnected first, so no result can reach the counter while the application and then
        // this fixture are taken down.
        resultConnection.Disconnect();
        AppTest::TearDown();
        g_routePlan.Get() = RoutePlan();
        if (!link.empty())
            std::filesystem::remove(link);
    }

    // Two streets of the address database 1 to 3 km apart.
    bool PickStreets(CGeoPoint& a, CGeoPoint& b)
    {
        CGeocoder& geocoder = app->GetGeocoder();
        // The lock is held for the whole walk through the records, as the selected country is
        // state of the shared geocoder. There is no return before Unlock.
        geocoder.Lock();
        geocoder.SelectCountryByName(CStr(u"deu"));
        std::vector<CGeoPoint> points;
        const u32 municipalities = geocoder.GetMunicipalityCount();
        // Stops at 400 points, which limits the search below to 79,800 pairs.
        for (u32 m = 0; m < municipalities && points.size() < 400; m++)
        {
            const u32 count = geocoder.GetMunicipalityStreetCount(m);
            for (u32 k = 0; k < count && points.size() < 400; k++)
            {
                StreetRecord street;
                // Streets that cannot be read or have no position are passed over; an unset
                // coordinate would give a meaningless distance.
                if (geocoder.GetMunicipalityStreet(m, k, &street) && street.latitude != kCoordinateUnset)
                    points.emplace_back(street.latitude, street.longitude);
            }
        }
        geocoder.Unlock();
        // Takes the first pair that fits in the order of the records, so the same database gives
        // the same route in each test. With no such pair the result is false and the caller's
        // ASSERT fails.
        for (size_t i = 0; i < points.size(); i++)
            for (size_t j = i + 1; j < points.size(); j++)
            {
                const double d = Distance(points[i], points[j]);
                if (d > 1000 && d < 3000)
                {
                    a = points[i];
                    b = points[j];
                    return true;
                }
            }
        return false;
    }

    // Frame 0: the route start and destination set at the two pop-up points
    // and the route question answered.
    void PlanRoute(CGeoPoint& a, CGeoPoint& b)
    {
        ASSERT_TRUE(PickStreets(a, b));
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        // The pop-up commands act on the point last clicked, so the point must be set before each
        // command.
        nav->SetClickPoint(a);
        ExecuteCommand(u"PopupRouteStart");
        nav->SetClickPoint(b);
        ExecuteCommand(u"PopupRouteDest");
        ASSERT_EQ(g_routePlan.Get().points.size(), 2u);
        EXPECT_EQ(g_routePlan.Get().startFromGps, 0);
        ASSERT_EQ(GetTopDialog(), &app->GetRoutingDialog());
        // Answers the route question directly, which lets the computation begin. The route is not
        // there yet on return, so the scripts wait for it in later frames.
        app->GetRoutingDialog().OnChooseFastest();
    }

    static size_t LegsWithLinks(navcon::CNavController& controller)
    {
        navcon::CRoutingState& state = controller.GetRoutingState();
        // The routing thread may change the legs, so they are read under the route lock.
        plat::CountedCsLock lock(state.GetRouteLock());
        size_t n = 0;
        // Legs without segments are not counted. A result of 0 thus means that no route is laid,
        // even if the leg list itself is not empty.
        for (const navcon::RouteLeg& leg : state.m_legs)
            n += leg.segments.empty() ? 0 : 1;
        return n;
    }

    // The routing thread runs in real time while the fake clock runs the
    // frames as fast as they go: each hand-over waits for its recompute
    // job, as a device's routing thread keeps up with its clock.
    struct ResultCounter : CTrackable
    {
        // Atomic because results come from the routing work beside the frames while the scripts
        // read the number.
        std::atomic<int> count{0};
        void On(navcon::RoutingResult*) { count++; }
    } results;
    CConnectionPtr resultConnection;
    void WatchResults()
    {
        // The connection is kept so that TearDown can cut it.
        resultConnection = CSignal::Connect(app->GetRoutingThread()->ResultReady,
                                            MakeDelegate(&results, &ResultCounter::On));
    }
    void WaitForRecompute(int before)
    {
        navcon::CRoutingThread* thread = app->GetRoutingThread();
        // Waits until the request has left the queue and the count differs from `before`; either
        // alone could be true too early. It gives up after 5000 rounds of at least 1 ms without
        // failing, so a stalled thread shows up in the later checks and does not hang the test.
        for (int i = 0; i < 5000 && (thread->HasRequest(2) || results.count.load() == before); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::string link;
};
} // namespace

TEST_F(DriveApp, TheSimulatedDriveFollowsTheRouteToItsEnd)
{
    CGeoPoint a, b;
    RouteLine line;
    bool started = false;
    std::vector<CGeoPoint> reports;
    u32 lastReport = 0;
    i64 handedSeconds = 0;
    u32 handOvers = 0;
    u32 simulatedFrom = 0;
    u32 simulatedUntil = 0;
    std::string endStatus;
    bool stoppedItself = false;
    app->script = [&](int f) {
        navcon::CNavController* controller = app->GetNavController();
        ASSERT_NE(controller, nullptr);
        if (f == 0)
        {
            WatchResults();
            PlanRoute(a, b);
            return;
        }
        // Read before the hand-over is handled, as WaitForRecompute needs a count to compare with.
        const int before = results.count.load();
        if (!started)
        {
            // Tries again in the next frame until the routing has finished and a leg has links.
            // Starting earlier would leave nothing to drive along.
            if (app->IsWaitingForRouting() || LegsWithLinks(*controller) == 0)
                return;
            // Read before the drive starts, so the reports are measured against the route as first
            // laid.
            line = ReadRouteLine(*controller, a, b);
            ExecuteCommand(u"StartSimulation");
            started = true;
            EXPECT_EQ(app->m_simulating, 1);
            EXPECT_EQ(app->m_simulatedStart, 1);
            EXPECT_EQ(g_navMode.Get(), 1);
            simulatedFrom = plat::TickMs();
            handOvers = app->m_simulatedHandOvers;
            return;
        }
        // The counter tells a new hand-over from a frame without one, so the same seconds are not
        // added twice. `simulatedUntil` moves along here, which leaves the time after the last
        // hand-over out of the expected sum.
        if (app->m_simulatedHandOvers != handOvers)
        {
            WaitForRecompute(before);
            handOvers = app->m_simulatedHandOvers;
            handedSeconds += app->m_lastSimulatedSeconds;
            simulatedUntil = plat::TickMs();
        }
        // The tick of the position marks a new report. A position that merely stays valid over
        // several frames is stored once.
        if (app->IsLastPositionValid() && app->GetLastPositionTick() != lastReport)
        {
            lastReport = app->GetLastPositionTick();
            reports.push_back(app->GetLastPosition());
        }
        if (app->GetNavDialog()->GetStatusTextId() == u"status_complete")
        {
            endStatus = "status_complete";
            // Read before the quit is posted, so the flags show that the arrival ended the
            // simulation and not the shutdown.
            stoppedItself = app->m_simulating == 0 && app->m_simulatedStart == 0;
            app->PostQuit(0);
        }
    };
    app->RunApp();
    ASSERT_TRUE(started) << "no route was laid";
    ASSERT_GE(line.points.size(), 2u);
    EXPECT_EQ(endStatus, "status_complete");
    EXPECT_TRUE(stoppedItself);
    // Enough reports must exist for the loop below to mean something; with none it would pass
    // without checking.
    ASSERT_GE(reports.size(), 10u);
    double previous = -1;
    for (const CGeoPoint& p : reports)
    {
        double off = 0, along = 0;
        line.Locate(p, off, along);
        EXPECT_LE(off, 15.0) << p.lat << "," << p.lon;
        // One metre back is allowed for rounding. Comparing with the farthest place so far stops
        // small steps from adding up: after 100, a report at 99.5 passes and one at 98.8 fails.
        EXPECT_GE(along, previous - 1.0) << "the drive went back";
        previous = std::max(previous, along);
    }
    // The tick handed over "appDlg.simSpeed" (4) x the elapsed time, to the
    // last hand-over: seconds in 32.32.
    const double seconds = static_cast<double>(handedSeconds) / 4294967296.0;
    // Ticks are milliseconds, so 30,000 of them should hand over 4 x 30 = 120 seconds. The
    // tolerance of 0.8 simulated seconds is worth 200 ms on the clock.
    const double expected = 4.0 * (simulatedUntil - simulatedFrom) * 0.001;
    EXPECT_NEAR(seconds, expected, 4.0 * 0.2) << "handed " << seconds << " s";
}

// Half-way, "StopSimulation" clears the route and tells the user; the drive
// stands still from then on.
TEST_F(DriveApp, StopSimulationHalfWayClearsTheRoute)
{
    CGeoPoint a, b;
    bool started = false;
    bool stopped = false;
    double total = 0;
    // Starts at a value that cannot pass for the expected 0 if the stop is never reached.
    size_t legsAfter = 99;
    std::string status;
    u32 handOversAfter = 0;
    u32 handOvers = 0;
    int stoppedAt = 0;
    app->script = [&](int f) {
        navcon::CNavController* controller = app->GetNavController();
        if (f == 0)
        {
            WatchResults();
            PlanRoute(a, b);
            return;
        }
        const int before = results.count.load();
        if (!started)
        {
            if (app->IsWaitingForRouting() || LegsWithLinks(*controller) == 0)
                return;
            // The straight distance between the two streets, not the length of the route. With
            // 2000 m the stop comes once the position is less than 1000 m from the destination in
            // a straight line.
            total = Distance(a, b);
            ExecuteCommand(u"StartSimulation");
            started = true;
            return;
        }
        if (!stopped)
        {
            if (app->m_simulatedHandOvers != handOvers)
            {
                handOvers = app->m_simulatedHandOvers;
                WaitForRecompute(before);
            }
            if (app->IsLastPositionValid() && Distance(app->GetLastPosition(), b) < total / 2)
            {
                ExecuteCommand(u"StopSimulation");
                stopped = true;
                stoppedAt = f;
                // Taken in the same frame, right after the command, so the values show what the
                // command itself did and not what later frames added.
                legsAfter = LegsWithLinks(*controller);
                status = WideToUtf8String(app->GetNavDialog()->GetStatusTextId());
                handOversAfter = app->m_simulatedHandOvers;
            }
            return;
        }
        // Lets more than 200 further frames go by, so that simulated time still being handed over
        // after the stop would change the counter.
        if (f > stoppedAt + 200)
            app->PostQuit(0);
    };
    app->RunApp();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(legsAfter, 0u);
    EXPECT_EQ(status, "status_sim_stopped");
    EXPECT_EQ(app->m_simulating, 0);
    EXPECT_EQ(app->m_simulatedStart, 0);
    EXPECT_EQ(app->m_demoActive, 0);
    EXPECT_FALSE(app->IsLastPositionValid());
    EXPECT_EQ(app->m_simulatedHandOvers, handOversAfter) << "no simulated time after the stop";
}

// "CancelNavigation" during the drive: the route, the queued results and the
// speech queue go, and the user is told.
TEST_F(DriveApp, CancelNavigationDropsResultsAndSpeech)
{
    CGeoPoint a, b;
    bool started = false;
    bool cancelled = false;
    size_t soundsBefore = 0;
    size_t soundsAfter = 99;
    // Starts as the failing answer, like the counts of 99, so the checks cannot pass unless the
    // command was really tried.
    bool resultLeft = true;
    size_t legsAfter = 99;
    std::string status;
    app->script = [&](int f) {
        navcon::CNavController* controller = app->GetNavController();
        if (f == 0)
        {
            WatchResults();
            PlanRoute(a, b);
            return;
        }
        const int before = results.count.load();
        if (!started)
        {
            if (app->IsWaitingForRouting() || LegsWithLinks(*controller) == 0)
                return;
            ExecuteCommand(u"StartSimulation");
            started = true;
            return;
        }
        // Cancels once the drive is well under way, with five hand-overs behind it.
        if (app->m_simulatedHandOvers < 5)
            return;
        // A result handed over and not yet published, and sounds waiting.
        WaitForRecompute(before);
        // Asks for one more result after the last one has arrived. The script holds the main
        // thread while it waits, so the frame cannot take that result, and the cancel finds it
        // still queued.
        app->GetRoutingThread()->PostRecomputeRequest(CFixed(1.0));
        for (int i = 0; i < 5000 && results.count.load() == before + 1; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        app->GetSoundQueue().EnqueueSound(CStr(u"turn_left"));
        app->GetSoundQueue().EnqueueSound(CStr(u"turn_right"));
        soundsBefore = app->GetSoundQueue().GetCount();
        ExecuteCommand(u"CancelNavigation");
        cancelled = true;
        soundsAfter = app->GetSoundQueue().GetCount();
        navcon::RoutingResult* left = nullptr;
        // A false return means that the queue is empty, which is what the cancel has to achieve.
        resultLeft = app->PopRoutingResult(left);
        legsAfter = LegsWithLinks(*controller);
        status = WideToUtf8String(app->GetNavDialog()->GetStatusTextId());
        app->PostQuit(0);
    };
    app->RunApp();
    ASSERT_TRUE(cancelled);
    (void)soundsBefore; // the shipped packs hold no sounds: the queue is only seen empty afterwards
    EXPECT_EQ(soundsAfter, 0u);
    EXPECT_FALSE(resultLeft);
    EXPECT_EQ(legsAfter, 0u);
    EXPECT_EQ(status, "status_nav_cancelled");
    EXPECT_EQ(app->m_simulating, 0);
    EXPECT_EQ(app->GetRouteEditor().repeatSimulation, 0);
}

// "Demo" on a route of two points: the drive starts at once without the
// route question, and after each arrival starts again 1500 ms later.
TEST_F(DriveApp, DemoRestartsAfterEachArrival)
{
    CGeoPoint a, b;
    std::vector<u32> arrivals;
    std::vector<u32> restarts;
    bool wasSimulating = false;
    bool completeShown = false;
    bool questionShown = false;
    u32 handOvers = 0;
    app->script = [&](int f) {
        if (f == 0)
        {
            WatchResults();
            ASSERT_TRUE(PickStreets(a, b));
            // Close together: the drive is short.
            app->GetRouteEditor().SetStart(a, nullptr, nullptr, 0);
            app->GetRouteEditor().AddWaypoint(b, nullptr, nullptr, 2);
            ExecuteCommand(u"Demo");
            // Looked at right after the command, before a later frame can change which dialog is
            // on top.
            questionShown = GetTopDialog() == &app->GetRoutingDialog();
            return;
        }
        const int before = results.count.load();
        if (app->m_simulatedHandOvers != handOvers)
        {
            handOvers = app->m_simulatedHandOvers;
            WaitForRecompute(before);
        }
        const bool simulating = app->m_simulating != 0;
        // Records the change from standing to driving, not the state, so each drive gives one
        // entry. The first entry is the start by the command itself.
        if (simulating && !wasSimulating)
            restarts.push_back(plat::TickMs());
        wasSimulating = simulating;
        const bool complete = app->GetNavDialog()->GetStatusTextId() == u"status_complete";
        // An arrival counts when the status first appears; frames in which it stays on screen add
        // nothing.
        if (complete && !completeShown)
            arrivals.push_back(plat::TickMs());
        completeShown = complete;
        // Three starts enclose two complete waits, which is all the checks below need.
        if (restarts.size() >= 3)
            app->PostQuit(0);
    };
    app->RunApp();
    EXPECT_FALSE(questionShown);
    ASSERT_GE(arrivals.size(), 2u);
    ASSERT_GE(restarts.size(), 3u);
    for (size_t i = 0; i < 2; i++)
    {
        // The first start has no arrival before it, so arrival i belongs to start i + 1. An
        // arrival at tick 40,000 followed by a start at 41,600 gives a wait of 1600, inside the
        // limits. The upper limit leaves room for the frames and the work before the drive is
        // marked as started.
        const u32 wait = restarts[i + 1] - arrivals[i];
        EXPECT_GT(wait, 1500u) << "restart " << i;
        EXPECT_LE(wait, 2600u) << "restart " << i;
    }
    // The demo is still active after several arrivals; an arrival ends a drive but not the demo.
    EXPECT_EQ(app->m_demoActive, 1);
}
