// The route editor's look at the roads: points snapped for navigation start
// (FindRouteLocation) and positions described by their street, on road
// networks written for the test and read through the real road network
// service and navigation controller.
#include "dialogs/route/route_editor_dialog.h"
#include "navcon/nav_controller.h"
#include "tests/support/map_services.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "routing/routing_state.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double kLatitude = 10.0;
// Positions count 3,600,000 units to a degree, and a degree of latitude is about 111,319 m, which
// gives roughly 32.34 units per metre.
constexpr double kUnitsPerMetre = 3600000.0 / 111319.49; // north-south
constexpr i32 kX = 16 * 3600000;
// The latitude of the test point. It has to match kLatitude, which East uses for its scale.
constexpr i32 kY = 10 * 3600000;
constexpr u16 kOpen = 0xC0;       // entered at both ends
constexpr u16 kRestricted = 0x00; // entered at neither: flagged 0x40

// Rounds towards zero to a multiple of 32 units, about a metre. North(10) is 323.4 units, which
// becomes 320, or some 9.9 m.
i32 North(double metres)
{
    return static_cast<i32>(metres * kUnitsPerMetre / 32) * 32;
}

// Degrees of longitude shrink with the cosine of the latitude, so a metre east takes more units
// than a metre north. East(100) is about 3283.8 units, which becomes 3264.
i32 East(double metres)
{
    return static_cast<i32>(metres * kUnitsPerMetre / std::cos(kLatitude * M_PI / 180.0) / 32) * 32;
}

// A road 200 m long running east-west, north metres from the point.
struct Road
{
    double north;
    u16 flags;
    const char16_t* name;
};

// Builds a served network with one link per listed road, in list order, so Id(n) is the link of
// road n. The controller and the editor then work on that same network.
struct Roads : ServedTestNetwork
{
    explicit Roads(std::initializer_list<Road> list)
    {
        TestCell& cell = aut.Cell(0);
        for (const Road& r : list)
        {
            const u16 a = cell.AddNode(kX - East(100), kY + North(r.north));
            const u16 b = cell.AddNode(kX + East(100), kY + North(r.north));
            const u16 link = cell.AddLink(a, b, {1200, 1200, 2000, 2000}, r.flags);
            cell.NameLink(link, r.name);
        }
        // A constructor cannot use the ASSERT macros, so the result is kept and each test checks
        // it before using the network.
        loaded = Load();
        controller = std::make_unique<navcon::CNavController>(&shapes, &net.Set(), &roads);
        editor.navController = controller.get();
        editor.network = &roads;
    }
    bool loaded = false;
    std::unique_ptr<navcon::CNavController> controller;
    // Declared after the controller and so destroyed before it, which means the editor's pointer
    // never outlives what it points to.
    CRouteEditorDialog editor;
};

double MetresBetween(const CVector3& a, const CVector3& b)
{
    return CVector3::Distance(a, b).ToDouble();
}
} // namespace

TEST(RouteEditorRoads, FindRouteLocationTakesTheFirstAcceptableLink)
{
    struct Case
    {
        const char* what;
        std::initializer_list<Road> roads;
        i32 expectedRoad; // index of the road taken, -1 none
    };
    // A flagged road is passed over even when it is the nearest. If the first 20 m hold nothing
    // acceptable, the search goes on further out, as with the road at 30 m, and it gives up beyond
    // 2560 m.
    const Case cases[] = {
        {"acceptable at 15 m", {{15, kOpen, u"A"}}, 0},
        {"flagged nearest, acceptable in the same radius", {{5, kRestricted, u"F"}, {15, kOpen, u"A"}}, 1},
        {"only flagged within 20 m, acceptable at 30 m", {{5, kRestricted, u"F"}, {30, kOpen, u"A"}}, 1},
        {"only flagged", {{5, kRestricted, u"F"}}, -1},
        {"nothing within 2560 m", {{3000, kOpen, u"A"}}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Roads roads(c.roads);
        ASSERT_TRUE(roads.loaded) << roads.net.Error();
        navcon::LinkCandidate found;
        // A value that is neither a valid result here nor the empty one, so the check below shows
        // that a failed search resets the candidate.
        found.linkId = 7;
        const bool ok = roads.editor.FindRouteLocation(CGeoPoint(kY, kX), &found);
        EXPECT_EQ(ok, c.expectedRoad >= 0);
        if (c.expectedRoad < 0)
        {
            EXPECT_EQ(found.linkId, 0xFFFFFFFFu);
            EXPECT_EQ(found.location.position, CVector3());
            continue;
        }
        EXPECT_EQ(found.linkId, roads.Id(static_cast<u32>(c.expectedRoad)));
        EXPECT_EQ(found.location.quality, 255);
        const double north = std::data(c.roads)[c.expectedRoad].north;
        // The roads run east-west past the point, so the nearest spot lies due north and its
        // distance is the road's offset. The tolerance covers the rounding to 32 units.
        EXPECT_NEAR(MetresBetween(found.location.position, CGeoPoint(kY, kX).ToVector()), north, 1.5);
    }
}

TEST(RouteEditorRoads, DescribePositionNamesTheStreet)
{
    // The bar splits a street name from a road number. The number is shown first, and if either
    // part is missing the other stands alone without a comma.
    Roads roads({{10, kOpen, u"Alpha|B 96"}, {400, kOpen, u"Beta"}, {800, kOpen, u"|Gamma"}});
    ASSERT_TRUE(roads.loaded) << roads.net.Error();
    struct Case
    {
        double north;
        const char* text;
    };
    // At 5000 m no road is near, so the text falls back to longitude and then latitude: 5000 /
    // 111,319 is 0.045 degrees, hence 10.045.
    for (const Case& c : {Case{0, "B 96, Alpha"}, Case{395, "Beta"}, Case{805, "Gamma"},
                          Case{5000, "16.000;10.045 (?)"}})
    {
        const CStr text = roads.editor.DescribePosition(kY + North(c.north), kX, 64.0);
        EXPECT_EQ(WideToUtf8String(text), c.text) << c.north;
    }
    // The position text of a new point goes through the same description.
    CStr text;
    // This static call is given no editor, yet it finds the street, so it works through the editor
    // that currently exists.
    CRouteEditorDialog::FormatPositionText(kY + North(395), kX, &text);
    EXPECT_EQ(WideToUtf8String(text), "Beta");
    // Without a controller: the coordinates.
    roads.editor.navController = nullptr;
    EXPECT_EQ(WideToUtf8String(roads.editor.DescribePosition(kY, kX, 64.0)), "16.000;10.000 (?)");
}

TEST(RouteEditorRoads, StartRoutingBreaksAWaitingSearchAndHandsTheWaypointsOver)
{
    Roads roads({{10, kOpen, u"A"}, {400, kOpen, u"B"}});
    ASSERT_TRUE(roads.loaded) << roads.net.Error();
    RoutePlan plan;
    // With a GPS start the first point is not handed over, which is why three points give two
    // waypoints below.
    plan.startFromGps = 1;
    for (double north : {0.0, 300.0, 405.0})
    {
        RoutePoint p;
        p.position = CGeoPoint(kY + North(north), kX);
        p.hasPosition = 1;
        plan.points.push_back(p);
    }
    // The last point is not reached by road: it keeps its own position.
    plan.points[2].dontRoute = 1;
    g_routePlan.Get() = plan;
    std::shared_ptr<plat::Event> waiting = plat::OpenNamedEvent(navcon::kWaitingToStartRoutingEvent, true, false);
    std::shared_ptr<plat::Event> brk = plat::OpenNamedEvent(navcon::kBreakStartRoutingEvent, false, false);
    // The break event must start unset, so that finding it set later proves that StartRouting
    // raised it.
    brk->Reset();
    // Stands in for a route search that is waiting to start. It stays set during the call, so
    // StartRouting has to wait out its time limit.
    waiting->Set();
    {
        plat::ScopedFakeClock clock;
        const u32 before = plat::TickMs();
        roads.editor.StartRouting(3);
        // The unsigned difference stays right even if the tick counter wraps between the two
        // readings.
        EXPECT_GE(plat::TickMs() - before, 100u);
    }
    waiting->Reset();
    // A wait of 0 only polls, so a missing signal fails the check instead of hanging the test.
    EXPECT_TRUE(brk->Wait(0));
    EXPECT_EQ(roads.controller->routeOptions, 3);
    EXPECT_EQ(roads.controller->startFromGps, 1);
    EXPECT_EQ(roads.roads.GetRouteMode(), 3u);
    navcon::CRoutingState& state = roads.controller->GetRoutingState();
    ASSERT_EQ(state.m_waypoints.size(), 2u);
    // Point 1 snapped onto road B, 100 m away (found by the widening
    // search); point 2 keeps the position handed over (snapped onto B, 5 m
    // south of it) and is reached in a straight line.
    EXPECT_EQ(state.m_waypoints[0].linkId, roads.Id(1));
    EXPECT_EQ(state.m_waypoints[1].directLeg, 1);
    EXPECT_EQ(state.m_waypoints[1].linkId, navcon::kNoRouteLink);
    // The point lies at 405 m and road B at 400 m, hence the 5 m between them.
    EXPECT_NEAR(MetresBetween(state.m_waypoints[1].point, plan.points[2].position.ToVector()), 5.0, 1.5);
    g_routePlan.Get() = RoutePlan();
}

TEST(RouteEditorRoads, ClearRouteWaitsForTheRouteLock)
{
    Roads roads({{10, kOpen, u"A"}});
    ASSERT_TRUE(roads.loaded) << roads.net.Error();
    navcon::CRoutingState& state = roads.controller->GetRoutingState();
    // Both fields start at 1 so that their clearing can be seen.
    state.m_routeFlag = 1;
    state.m_progressFromSegmentEnd = 1;
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
        plat::CountedCsLock lock(state.GetRouteLock());
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Set while the lock is still held. ClearRoute can therefore see it as true only if it
        // waited for the lock.
        released = true;
    });
    // ClearRoute must not run before the other thread owns the lock, or it would have nothing to
    // wait for.
    while (!held)
        std::this_thread::yield();
    roads.editor.ClearRoute();
    EXPECT_TRUE(released.load());
    holder.join();
    EXPECT_EQ(state.m_routeFlag, 0);
    EXPECT_EQ(state.m_progressFromSegmentEnd, 0);
    // A count of 0 shows that ClearRoute gave the lock back as often as it took it.
    EXPECT_EQ(state.GetRouteLock().GetCount(), 0);
}
