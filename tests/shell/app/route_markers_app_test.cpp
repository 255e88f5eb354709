// The route markers, the dialog result and the traffic delay's log lines in
// the running application: the start marker's connector to where the route
// starts (from 10 m on), the markers gone in the tourism type and back in
// the navigation type, a dialog result left alone while no destination is
// wanted, and the delay logged in minutes or metres by the route type.
#include "core/geo.h"
#include "core/log.h"
#include "core/text_convert.h"
#include "gui/dialog_result.h"
#include "navcon/nav_controller.h"
#include "navscreen/nav_dialog.h"
#include "routeplan/route_plan.h"
#include "routing/routing_state.h"
#include "shell/want_destination.h"
#include "tests/shell/app/app_test_env.h"

#include <string>
#include <vector>

namespace
{
using RouteMarkersApp = AppTestBase;

// 1/3,600,000 degree of latitude is about 0.0309 m.
constexpr i32 kUnitsPer9m = 291;
// At 0.0309 m a unit, 291 units come to about 9.0 m and 330 to about 10.2 m. Both only bound the
// search for offsets below; the exact distances are measured there.
constexpr i32 kUnitsPer10m = 330;

RoutePoint PointAt(i32 lat, i32 lon)
{
    RoutePoint p;
    p.icon = CStr(u"icon_coord");
    p.text = CStr(u"point");
    p.position = CGeoPoint(lat, lon);
    p.hasPosition = 1;
    return p;
}

// Matches a substring, so whatever else the log puts on the line does not matter. It looks through
// as many as Log::kMaxLines recent lines, so a caller that wants only fresh ones clears the log
// first.
bool HasLogLine(const std::string& text)
{
    std::vector<CStr> lines;
    Log::Instance().GetLastLines(lines, Log::kMaxLines);
    for (const CStr& line : lines)
        if (WideToUtf8String(line).find(text) != std::string::npos)
            return true;
    return false;
}
} // namespace

TEST_F(RouteMarkersApp, StartConnectorFromTenMetresAndMarkersFollowTheApplicationType)
{
    const i32 lat = 52 * 3600000 + 1584000; // 52.44 N
    const i32 lon = 13 * 3600000 + 1854000; // 13.515 E
    // The route's start as the application reads it back from the routing
    // (a point of the sphere): offsets north giving about 9 m and 10.5 m.
    auto metresAt = [&](i32 offset) {
        // Converting to a vector and back rounds the point the way the comment above describes, so
        // the distance measured can differ slightly from offset times 0.0309 m.
        const CGeoPoint back = VectorToGeoPoint(CGeoPoint(lat + offset, lon).ToVector());
        return CVector3::Distance(CGeoPoint(lat, lon).ToVector(), back.ToVector()).ToDouble();
    };
    // Tries offsets from 191 to 429 units, about 5.9 m to 13.3 m, and returns the first whose
    // measured distance lies in [from, to), or -1 when none does.
    auto offsetFor = [&](double from, double to) {
        for (i32 offset = kUnitsPer9m - 100; offset < kUnitsPer10m + 100; offset++)
            if (metresAt(offset) >= from && metresAt(offset) < to)
                return offset;
        return -1;
    };
    struct Case
    {
        i32 offset; // the route's start north of the plan's start
        u8 connector;
    };
    // The two ranges lie on either side of the 10 m limit: roughly 285 units for the case without
    // a connector and 324 for the one with it.
    const Case cases[] = {{offsetFor(8.8, 9.5), 0}, {offsetFor(10.0, 10.6), 1}};
    ASSERT_GE(cases[0].offset, 0);
    ASSERT_GE(cases[1].offset, 0);
    std::vector<u8> connectors;
    size_t markers = 0;
    // Starts at a value the test does not expect, so a script that stops early cannot pass as "no
    // markers".
    size_t inTourism = 99;
    size_t backInNavigation = 0;
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        CMapRenderer& renderer = nav->GetMapView().GetRenderer();
        RoutePlan plan;
        plan.startFromGps = 0;
        // 36000 units are 0.01 degree, a little over 1 km, which keeps the three points well
        // apart.
        plan.points = {PointAt(lat, lon), PointAt(lat + 36000, lon), PointAt(lat + 72000, lon)};
        g_routePlan.Get() = plan;
        for (const Case& c : cases)
        {
            // Only the route's start moves between the cases; the plan's start stays at lat, lon.
            // The update that follows has to come after this, as it sets the marker's line from
            // the two positions.
            app->GetRouteEditor().startLocation.position = CGeoPoint(lat + c.offset, lon).ToVector();
            app->UpdateRouteTitles(CStr());
            MapMarker start;
            ASSERT_FALSE(app->GetRouteMapPoints().empty());
            // The first map point is the start's marker, which the image name below confirms. Its
            // id is fetched anew after each update instead of being kept from the previous case.
            ASSERT_TRUE(renderer.FindMapPoint(app->GetRouteMapPoints()[0], start));
            EXPECT_EQ(start.imageName, CStr(u"start.png"));
            connectors.push_back(start.drawLine);
        }
        markers = app->GetRouteMapPoints().size();
        // The counts are read straight after each Set, with no update call between, so the change
        // of the variable itself must remove the markers and bring them back.
        g_navAppType.Set(1);
        inTourism = app->GetRouteMapPoints().size();
        g_navAppType.Set(0);
        backInNavigation = app->GetRouteMapPoints().size();
        app->PostQuit(0);
    };
    app->RunApp();
    // These globals outlive the application and would leak into later tests. A failed ASSERT in
    // the script leaves only the lambda, so this still runs.
    g_navAppType.Set(0);
    g_routePlan.Get() = RoutePlan();
    EXPECT_EQ(connectors, (std::vector<u8>{cases[0].connector, cases[1].connector}));
    EXPECT_EQ(markers, 3u);
    EXPECT_EQ(inTourism, 0u);
    EXPECT_EQ(backInNavigation, 3u);
}

TEST_F(RouteMarkersApp, DialogResultStaysWhileNoDestinationIsWanted)
{
    bool kept = false;
    CGeoPoint taken;
    app->script = [&](int f) {
        if (f != 0)
            return;
        // Has to come before the result is set: with no destination wanted, the result must stay
        // for TakeDialogResult instead of being used up by the application.
        SetDestinationWanted(false);
        SetDialogResult(CGeoPoint(100, 200), CStr(u"icon"), CStr(u"name"));
        CStr icon;
        CStr name;
        kept = TakeDialogResult(taken, icon, name);
        app->PostQuit(0);
    };
    app->RunApp();
    EXPECT_TRUE(kept);
    EXPECT_EQ(taken, CGeoPoint(100, 200));
    // The result was not turned into a point of the plan either.
    EXPECT_TRUE(g_routePlan.Get().points.empty());
}

TEST_F(RouteMarkersApp, TrafficDelayIsLoggedInMinutesOrMetresByTheRouteType)
{
    struct Case
    {
        u32 routeType;
        i32 delay;
        std::string line;
    };
    // Type 5 gives minutes and type 6 metres. The two spaces before "increase" are part of the
    // expected text.
    const Case cases[] = {
        {5, 7, "TrafficRoute: 7 minutes  increase"},
        {6, 450, "TrafficRoute: 450 meters  increase"},
    };
    const bool wasEnabled = Log::Instance().IsEnabled();
    Log::Instance().SetEnabled(true);
    std::vector<bool> found;
    std::vector<i32> delays;
    app->script = [&](int f) {
        if (f != 0)
            return;
        navcon::CNavController* controller = app->GetNavController();
        ASSERT_NE(controller, nullptr);
        navcon::CRoutingState& state = controller->GetRoutingState();
        for (const Case& c : cases)
        {
            {
                // The inner block releases the state lock before the signal is emitted, so the
                // handlers do not run while the test holds it.
                plat::CountedCsLock lock(state.GetStateLock());
                state.m_legPlans.routingMode = c.routeType;
            }
            // Without this, a line left from start-up or the previous case could satisfy the
            // search.
            Log::Instance().Clear();
            CSignal::EmitOneArg(c.delay, controller->TrafficDelay);
            found.push_back(HasLogLine(c.line));
            // The stored delay is the plain number emitted, 7 or 450; the route type changes only
            // the wording of the log line.
            delays.push_back(app->GetTrafficDelay());
        }
        app->PostQuit(0);
    };
    app->RunApp();
    // The log is shared by the whole process, so its earlier state is put back before the checks.
    Log::Instance().SetEnabled(wasEnabled);
    EXPECT_EQ(found, (std::vector<bool>{true, true}));
    EXPECT_EQ(delays, (std::vector<i32>{7, 450}));
}
