// The order of the route points: great-circle distances, the cheapest of all
// orders (first of equal costs, 64-bit sums, the given order above the cap),
// and the routing state's queue and leg plans rebuilt in that order.
#include "routing/waypoint_order.h"

#include "core/geo.h"
#include "routing/routing_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace navcon;

namespace
{
constexpr i32 kUnits = CGeoPoint::kUnitsPerDegree;

CVector3 At(double lat, double lon)
{
    return CGeoPoint(static_cast<i32>(lat * kUnits), static_cast<i32>(lon * kUnits)).ToVector();
}

WaypointEntry Waypoint(double lat, double lon, u32 link)
{
    WaypointEntry entry;
    entry.point = At(lat, lon);
    entry.linkId = link;
    return entry;
}

struct OrderRecorder : CTrackable
{
    void OnOrder(const std::vector<u32>& order) { orders.push_back(order); }
    std::vector<std::vector<u32>> orders;
};
} // namespace

TEST(ArcDistance, GreatCircleMetres)
{
    const double quarter = 6378137.0 * M_PI / 2;
    struct Case
    {
        const char* what;
        CVector3 a, b;
        double metres;
    };
    const Case cases[] = {
        {"same point", At(48, 16), At(48, 16), 0},
        {"a quarter of the equator", At(0, 0), At(0, 90), quarter},
        {"pole to equator", At(90, 0), At(0, 33), quarter},
        {"antipodes", At(0, 0), At(0, 180), 2 * quarter},
        {"length does not matter", At(0, 0), CVector3(CFixed(0.0), CFixed(3.0), CFixed(0.0)), quarter},
        {"a zero vector", At(0, 0), CVector3(), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(ArcDistance(c.a, c.b), c.metres, 1.0);
        EXPECT_NEAR(ArcDistance(c.b, c.a), c.metres, 1.0);
    }
}

TEST(WaypointOrder, CheapestOfAllOrders)
{
    // Route points east of the start at 48 N 16 E, by longitude.
    struct Case
    {
        const char* what;
        std::vector<double> east;
        std::vector<u32> order;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one point", {16.3}, {0}},
        {"far, near, middle", {16.3, 16.1, 16.2}, {1, 2, 0}},
        {"already in order", {16.1, 16.2, 16.3}, {0, 1, 2}},
        {"equal costs: the first in lexicographic order", {16.2, 16.1, 16.1}, {1, 2, 0}},
        {"behind the start first", {16.2, 15.9}, {1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<CVector3> points = {At(48, 16)};
        for (double lon : c.east)
            points.push_back(At(48, lon));
        EXPECT_EQ(CheapestWaypointOrder(points), c.order);
    }
}

// With a starting best cost of 100,000,000 and int sums, a tour longer than
// 100,000 km had no winner and the route points were lost; with sums beyond
// 2^31 the winner was wrong.
TEST(WaypointOrder, LongToursKeepEveryPointAndTheCheapest)
{
    const u32 n = 6;
    const size_t m = n + 1;
    std::vector<i64> antipodal(m * m, 20037508);
    EXPECT_EQ(CheapestOrder(antipodal, n), (std::vector<u32>{0, 1, 2, 3, 4, 5}));

    // Hops of 2,000,000,000 m but for the tour 3, 2, 1, 0.
    std::vector<i64> huge(5 * 5, 2000000000);
    for (auto [from, to] : {std::pair{0, 4}, {4, 3}, {3, 2}, {2, 1}})
        huge[from * 5 + to] = 1999999999;
    EXPECT_EQ(CheapestOrder(huge, 4), (std::vector<u32>{3, 2, 1, 0}));
}

TEST(WaypointOrder, GivenOrderAboveTheCap)
{
    // Far to near: reversing would be cheaper, but there are too many.
    std::vector<CVector3> points = {At(48, 16)};
    for (u32 k = kMaxOrderedWaypoints + 1; k > 0; k--)
        points.push_back(At(48, 16 + 0.01 * k));
    std::vector<u32> given(kMaxOrderedWaypoints + 1);
    std::iota(given.begin(), given.end(), 0u);
    EXPECT_EQ(CheapestWaypointOrder(points), given);

    points.erase(points.begin() + 1);
    std::vector<u32> reversed(given.rbegin() + 1, given.rend());
    EXPECT_EQ(CheapestWaypointOrder(points), reversed);
}

TEST(WaypointOrder, RebuildsTheQueueAndThePlans)
{
    CRoutingState state(nullptr, nullptr, nullptr);
    OrderRecorder recorder;
    CConnectionPtr connection =
        CSignal::Connect(state.WaypointOrderSignal, MakeDelegate(&recorder, &OrderRecorder::OnOrder));

    // Far (a straight leg), near (aiming at its second point), middle.
    state.m_waypoints.push_back(Waypoint(48, 16.3, 301));
    state.m_waypoints.back().directLeg = 1;
    state.m_waypoints.push_back(Waypoint(48, 16.1, 101));
    state.m_waypoints.back().secondPoint = At(48.001, 16.1);
    state.m_waypoints.back().useSecondPoint = 1;
    state.m_waypoints.push_back(Waypoint(48, 16.2, 201));
    ASSERT_EQ(state.m_legPlans.AddPlan(999, CGeoPoint(), 0, CGeoPoint()), 1);
    state.m_legPlans.replanAll = 0;
    state.m_legPlans.cursor = 1;

    LinkMatch start;
    start.location.position = At(48, 16);
    EXPECT_EQ(state.OptimizeWaypointOrder(start), 1);

    ASSERT_EQ(recorder.orders.size(), 1u);
    EXPECT_EQ(recorder.orders[0], (std::vector<u32>{1, 2, 0}));
    const u32 links[] = {101, 201, 301};
    ASSERT_EQ(state.m_waypoints.size(), 3u);
    ASSERT_EQ(state.m_legPlans.plans.size(), 3u);
    for (u32 k = 0; k < 3; k++)
    {
        SCOPED_TRACE(k);
        const LegPlan& plan = state.m_legPlans.plans[k];
        EXPECT_EQ(state.m_waypoints[k].linkId, links[k]);
        EXPECT_EQ(plan.targetLink, links[k]);
        EXPECT_EQ(plan.targetPoint, state.m_waypoints[k].point.ToGeoPoint());
        EXPECT_EQ(plan.directLeg, k == 2 ? 1 : 0);
        EXPECT_EQ(plan.aimPoint, (k == 0 ? At(48.001, 16.1) : state.m_waypoints[k].point).ToGeoPoint());
    }
    EXPECT_EQ(state.m_legPlans.replanAll, 1);
    EXPECT_EQ(state.m_legPlans.cursor, 0u);
    EXPECT_EQ(state.GetStateLock().GetCount(), 0);

    // One point: the queue as it was, the order (0).
    state.m_waypoints.resize(1);
    EXPECT_EQ(state.OptimizeWaypointOrder(start), 1);
    EXPECT_EQ(recorder.orders.back(), (std::vector<u32>{0}));
    ASSERT_EQ(state.m_waypoints.size(), 1u);
    EXPECT_EQ(state.m_waypoints[0].linkId, 101u);
    EXPECT_EQ(state.m_legPlans.plans.size(), 1u);
}
