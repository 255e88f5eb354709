// A receiver on a pseudo-terminal drives the application along a route of
// the kit's West Oakland map: NMEA at 4800 baud through the GPS manager's
// serial reader, the listener, the tick's fix queue, the smoother, the
// routing thread and the controller, to the vehicle on the navigation
// screen. Real time: the reader and the routing thread are real threads.
#include "core/text_convert.h"
#include "gps/gps_settings.h"
#include "gui/dialog_manager.h"
#include "dialogs/settings/map_settings_dialog.h"
#include "gui/dialog_stack.h"
#include "navcon/nav_controller.h"
#include "platform/sync.h"
#include "render/map_renderer.h"
#include "routeplan/route_plan.h"
#include "routing/routing_state.h"
#include "navscreen/nav_dialog.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/guidance_drive.h"
#include "tests/support/pseudo_terminal.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace guidance_drive;

namespace
{
class GpsDriveApp : public AppTestBase
{
protected:
    void SetUp() override
    {
        const DriveKit& kit = DriveKit::Get(VQ_SOURCE_DIR, VQ_BINARY_DIR);
        if (!kit.missing.empty())
            GTEST_SKIP() << kit.missing;
        ASSERT_TRUE(kit.ready) << kit.error;
        maps = kit.maps;
        ASSERT_FALSE(ShippedAppRoot().empty());
        // The kit's maps beside the program, for this test only.
        link = RootPath("vqdb_data");
        std::filesystem::remove(link);
        std::filesystem::create_directory_symlink(maps, link);
        AppTestBase::SetUp();
        FrameRunOptions o = app->GetRunOptions();
        o.maxFrames = 200000;
        o.idleWaitMs = 5;
        app->SetRunOptions(o);
    }
    void TearDown() override
    {
        AppTestBase::TearDown();
        if (!link.empty())
            std::filesystem::remove(link);
    }

    // The planned route of the drive fixture, with its track.
    std::vector<guidance_drive::TrackPoint> PlanTrack(size_t seconds)
    {
        DriveOptions options;
        options.fakeClock = false;
        GuidanceDrive drive(DriveKit::Get(VQ_SOURCE_DIR, VQ_BINARY_DIR), options);
        if (!drive.PlanRoute(kWestOaklandStart.Geo(), kWestOaklandDestination.Geo()))
            return {};
        std::vector<guidance_drive::TrackPoint> track = MakeTrack(drive.plannedPath, TrackOptions{});
        if (track.size() > seconds)
            track.resize(seconds);
        return track;
    }

    // The route laid on the application's controller as the route editor
    // starts navigation: the destination, then a forced job at the start.
    void StartRoute()
    {
        // The permission a search of another routing state left unused in
        // this process.
        plat::OpenNamedEvent(navcon::kCanStartRoutingEvent, false, false)->Reset();
        navcon::RoutePointRecord point;
        point.position = kWestOaklandDestination.Geo().ToVector();
        navcon::SetRouteWaypoints(*app->GetNavController(), {point}, false);
        navcon::RouteLocation at;
        at.position = kWestOaklandStart.Geo().ToVector();
        at.quality = 3;
        // Handed to the routing as the route editor does, which keeps it.
        app->GetRouteEditor().startLocation = at;
        app->GetRoutingThread()->PostRouteRequest(at, at, CFixed(20.0), true);
    }

    void ListenOn(const PseudoTerminal& pty)
    {
        GpsSettings s;
        s.sourceKind = kGpsSourceSerial;
        s.sppDrivers.push_back(Utf8ToWide(pty.SlavePath().c_str(), pty.SlavePath().size()));
        s.sppDevices.push_back(CStr(u"pty"));
        s.sppProtocols.push_back(0);
        s.sppBaudRates.push_back(4800);
        s.curSppDevice = 0;
        s.delinfoHost = kDefaultDelinfoHost;
        app->GetGps().ApplySettings(s);
    }

    std::string maps;
    std::string link;
};

double Metres(const CGeoPoint& a, const CGeoPoint& b)
{
    return CVector3::Distance(a.ToVector(), b.ToVector()).ToDouble();
}

CGeoPoint Units(double lat, double lon)
{
    return CGeoPoint(static_cast<i32>(std::lround(lat * 3600000.0)), static_cast<i32>(std::lround(lon * 3600000.0)));
}

struct Counter : public CTrackable
{
    void OnParsed(const GpsFixEvent&) { parsed++; }
    std::atomic<u32> parsed{0}; // on the reader thread
};

// Each fix reaches the smoother once; the vehicle is shown within 30 m of
// each fix, and the map follows it in navigation mode and, with
// "mapsetdlg.center" 1, in map mode. The route is computed through the
// busy hooks and the tick's wait first.
TEST_F(GpsDriveApp, ReceiverOnAPseudoTerminalDrivesTheVehicleAlongTheRoute)
{
    const std::vector<guidance_drive::TrackPoint> track = PlanTrack(24);
    ASSERT_GE(track.size(), 20u);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());

    Counter counter;
    std::vector<CConnectionPtr> connections;
    std::atomic<size_t> sentCount{0};
    std::atomic<bool> sendFailed{false};
    std::thread receiver;
    bool routed = false;
    bool waited = false;
    u32 lastTick = 0;
    double worst = 0;
    int positions = 0;
    int followed = 0;
    int followChecks = 0;
    std::chrono::steady_clock::time_point end;
    // Every phase has a deadline, so that a drive that cannot keep up (a
    // sanitizer build on a loaded machine) fails with a message instead of
    // running for the whole frame budget.
    const auto routeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    app->script = [&](int f) {
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        if (f == 0)
        {
            ASSERT_NE(app->GetNavController(), nullptr);
            ExecuteCommand(u"CloseDialog");
            g_navMode.Set(1);
            StartRoute();
            return;
        }
        waited = waited || app->IsWaitingForRouting();
        if (!routed)
        {
            std::vector<navcon::LegPolyline> legs;
            app->GetNavController()->GetRoutingState().GetLegPolylines(legs);
            if (legs.empty() || legs.front().points.size() < 2 || g_busyCount.load() != 0
                || app->IsWaitingForRouting())
            {
                if (std::chrono::steady_clock::now() > routeDeadline)
                {
                    ADD_FAILURE() << "no route within 180 s: " << legs.size() << " legs, busy count "
                                  << g_busyCount.load() << ", waiting " << app->IsWaitingForRouting();
                    app->PostQuit(0);
                }
                return;
            }
            routed = true;
            connections.push_back(
                CSignal::Connect(app->GetGps().Parser().sigGpsFix, MakeDelegate(&counter, &Counter::OnParsed)));
            ListenOn(pty);
            receiver = std::thread([&] {
                const auto start = std::chrono::steady_clock::now();
                for (size_t i = 0; i < track.size(); i++)
                {
                    std::this_thread::sleep_until(start + std::chrono::seconds(i));
                    if (!pty.Send(NmeaEpoch(track[i], kDriveUtc + static_cast<long long>(i)) + NmeaSatellites(8),
                                  5000))
                        sendFailed = true;
                    sentCount = i + 1;
                }
            });
            return;
        }
        // Halfway: map mode with the map centred on the vehicle.
        if (sentCount.load() == track.size() / 2 && g_navMode.Get() != 0)
        {
            g_navMode.Set(0);
            g_mapCenter.Set(1);
        }
        if (app->IsLastPositionValid() && app->GetLastPositionTick() != lastTick && sentCount.load() > 1)
        {
            lastTick = app->GetLastPositionTick();
            positions++;
            CGpsFix fix;
            app->GetCurrentFix(fix);
            if (fix.Has(FIX_POSITION))
                worst = std::max(worst, Metres(app->GetLastPosition(), Units(fix.latitude, fix.longitude)));
            followChecks++;
            CVector3 shown = app->GetLastPosition().ToVector();
            shown.Shift12();
            // The centre is the vehicle, give or take the unit rounding.
            if (CVector3::Distance(nav->GetMapView().GetCenter(), shown).ToDouble() * 4096 < 2.0)
                followed++;
        }
        if (sentCount.load() == track.size() && end == std::chrono::steady_clock::time_point())
            end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        // Ends once the reader has parsed what was sent and every parsed fix
        // is accounted for (a loaded machine may have the reader behind and
        // a fix still boxed), or ten seconds after that at the latest.
        const u32 parsed = counter.parsed.load();
        const bool settled = parsed + 1 >= track.size() &&
                             app->GetFixesSmoothed() + app->GetGps().GetFixesDropped() + app->GetFixesReplaced() ==
                                 parsed;
        if (end != std::chrono::steady_clock::time_point() && std::chrono::steady_clock::now() > end &&
            (settled || std::chrono::steady_clock::now() > end + std::chrono::seconds(10)))
            app->PostQuit(0);
    };
    EXPECT_EQ(app->RunApp(), 0);
    if (receiver.joinable())
        receiver.join();
    EXPECT_TRUE(routed);
    EXPECT_TRUE(waited);
    EXPECT_FALSE(sendFailed.load());
    // The parser releases a fix when the next one begins: all but the last.
    EXPECT_GE(counter.parsed.load(), track.size() - 1);
    // Each fix reaches the smoother once, unless it came during a route
    // computation (a re-route) or a newer one came before a slow frame's
    // tick took it (a few at most).
    EXPECT_EQ(app->GetFixesSmoothed() + app->GetGps().GetFixesDropped() + app->GetFixesReplaced(),
              counter.parsed.load());
    EXPECT_LE(app->GetFixesReplaced(), 3u);
    EXPECT_GT(positions, static_cast<int>(track.size()));
    EXPECT_LT(worst, 30.0);
    EXPECT_EQ(followed, followChecks);
    EXPECT_EQ(app->GetSignalLevel(), 3); // eight satellites in view
    g_navMode.Set(0);
    g_mapCenter.Set(0);
}

struct Runs : public CTrackable
{
    void OnViewRoute(const CStr&) { viewRoute++; }
    void OnExecuteChanges(const CStr&) { executeChanges++; }
    void OnLater(const CStr&) { later++; }
    int viewRoute = 0;
    int executeChanges = 0;
    int later = 0;
};

// A route computation is a state of the tick: frames go on, input reaches
// no control, fixes are off, a posted command waits for its end; then the
// route is posted for view and its waypoints are marked. A routing thread
// that goes away ends the wait too.
TEST_F(GpsDriveApp, RouteComputationIsAStateOfTheTick)
{
    for (const bool threadGoes : {false, true})
    {
        SCOPED_TRACE(threadGoes ? "the routing thread goes" : "the search ends");
        if (threadGoes)
            NewApp();
        FrameRunOptions o = app->GetRunOptions();
        o.maxFrames = 200000;
        o.idleWaitMs = 5;
        app->SetRunOptions(o);
        Runs runs;
        int waitFrames = 0;
        int laterDuringWait = -1;
        bool fixesOffDuringWait = false;
        bool ended = false;
        int framesAfter = 0;
        std::vector<CStr> markers;
        MapMarker startMarker;
        bool fixesBackOn = false;
        app->script = [&](int f) {
            if (f == 0)
            {
                RegisterCommand(u"ViewRoute", MakeDelegate(&runs, &Runs::OnViewRoute));
                RegisterCommand(u"ExecuteChanges", MakeDelegate(&runs, &Runs::OnExecuteChanges));
                RegisterCommand(u"TestRouteLater", MakeDelegate(&runs, &Runs::OnLater));
                ExecuteCommand(u"CloseDialog");
                g_navMode.Set(0);
                g_mapCenter.Set(0);
                RoutePlan& plan = g_routePlan.Get();
                plan.startFromGps = 0;
                plan.points.assign(2, RoutePoint());
                plan.points[0].position = kWestOaklandStart.Geo();
                plan.points[1].position = kWestOaklandDestination.Geo();
                g_frameState.lastPressX = 0;
                // An end left behind by a search nobody waited for: the
                // wait must still last until this search ends.
                plat::OpenNamedEvent(navcon::kRoutingFinishedEvent, false, false)->Set();
                StartRoute();
                return;
            }
            if (app->IsWaitingForRouting())
            {
                // Fixes are off while the wait lasts; on a loaded machine the
                // first waiting frame may come before the tick switched them.
                fixesOffDuringWait = fixesOffDuringWait || !app->GetGps().FixesEnabled();
                if (waitFrames++ == 0)
                {
                    app->PostCommand(u"TestRouteLater");
                    plat::Message tap;
                    tap.id = plat::kMsgPointerDown;
                    tap.x = 123;
                    tap.y = 45;
                    app->GetMessageQueue().Post(tap);
                    laterDuringWait = runs.later;
                    if (threadGoes)
                    {
                        app->StopRoutingThread();
                        // As if the thread had ended without a word.
                        plat::OpenNamedEvent(navcon::kRoutingFinishedEvent, false, false)->Reset();
                    }
                }
                return;
            }
            if (waitFrames > 0 && !ended)
            {
                ended = true;
                // The waypoints are marked: start and destination.
                CMapRenderer& renderer = app->GetNavDialog()->GetMapView().GetRenderer();
                for (i32 id : app->GetRouteMapPoints())
                {
                    MapMarker marker;
                    if (!renderer.FindMapPoint(id, marker))
                        continue;
                    if (markers.empty())
                        startMarker = marker;
                    markers.push_back(marker.imageName);
                }
                fixesBackOn = app->GetGps().FixesEnabled();
            }
            if (ended && ++framesAfter == 3)
                app->PostQuit(0);
        };
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_TRUE(ended);
        EXPECT_GE(waitFrames, 1);
        EXPECT_TRUE(fixesOffDuringWait);
        EXPECT_EQ(laterDuringWait, 0);
        EXPECT_EQ(runs.later, 1);
        EXPECT_EQ(runs.viewRoute, 1);
        EXPECT_GE(runs.executeChanges, 1);
        EXPECT_EQ(g_busyCount.load(), 0);
        if (!threadGoes)
        {
            EXPECT_EQ(markers, (std::vector<CStr>{CStr(u"start.png"), CStr(u"cil.png")}));
            // The start's connector leads to where the editor's route starts.
            const CVector3& snapped = app->GetRouteEditor().startLocation.position;
            ASSERT_FALSE(snapped.IsZero());
            EXPECT_EQ(startMarker.lineEnd, VectorToGeoPoint(snapped));
            EXPECT_TRUE(fixesBackOn);
            EXPECT_NE(g_frameState.lastPressX, 123); // the tap reached nothing
        }
    }
}
}
