// RoutePlanner::Plan on cells built in code (tests/support/test_network.h)
// and on compiled grid towns: the route inside one cell, budgets, the
// destination table, the U-turn at the arrival link, the estimate, status
// codes through failing cell loads, progress, alias crossings, re-plans that
// take over the previous route, and the level rule.
#include "routing/route_planner.h"

#include "core/text_convert.h"
#include "platform/clock.h"
#include "routing/route_distance.h"
#include "tests/routing/line_network.h"
#include "tests/routing/planner_maps.h"
#include "tests/support/routing_test_doubles.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>

namespace
{
constexpr std::array<u32, 4> kCost100 = {100, 100, 1000, 1000};
constexpr std::array<u32, 4> kCost50 = {50, 50, 500, 500};
constexpr u16 kOneWay = 0x80;             // enter at the start node only
constexpr u16 kGraphNode = 0x7800;        // on all four network levels
// The destination cell lies this far east: about 31 km on the equator.
constexpr i32 kFar = 1000000;

std::vector<std::pair<u32, u16>> Links(const PlannerRoute& route)
{
    std::vector<std::pair<u32, u16>> links;
    for (const PlannerRouteLink& l : route.links)
        links.emplace_back(l.linkId, l.direction);
    return links;
}

// A block of streets west and east of a graph node G at (0, 0): A and B a
// block west and east of G, D and E a block north of B and A, X a block
// west of A.
struct Block
{
    u16 a, b, d, e, x;
};

Block AddBlockNodes(TestCell& c, i32 size)
{
    Block k;
    k.a = c.AddNode(-size, 0);
    k.b = c.AddNode(size, 0);
    k.d = c.AddNode(size, size);
    k.e = c.AddNode(-size, size);
    k.x = c.AddNode(-2 * size, 0);
    return k;
}

// The block's streets G - B - D - E - A and the destination link A - X,
// added after the start link A - G; the request from G towards A.
RouteRequestInfo AddBlockStreets(TestRegion& aut, TestCell& c, const Block& k, u16 g, u16 startLink)
{
    c.AddLink(g, k.b, kCost100);
    c.AddLink(k.b, k.d, kCost100);
    c.AddLink(k.d, k.e, kCost100);
    c.AddLink(k.e, k.a, kCost100);
    const u16 destinationLink = c.AddLink(k.a, k.x, kCost100);
    RouteRequestInfo info;
    info.startLink = aut.LinkId(0, startLink);
    info.startNode = aut.NodeId(0, g);
    info.destinationLink = aut.LinkId(0, destinationLink);
    info.destinationNode = aut.NodeId(0, k.a);
    return info;
}
} // namespace

TEST(RoutePlan, AcrossThreeCells)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    ASSERT_EQ(n.Plan(planner, n.Info(/*M1*/ 1, /*E*/ 1)), kPlanDone);
    const PlannerRoute& route = planner.GetResultRoute();
    // The arc into the destination cell is laid as the link it records,
    // travelled against it; the arc without a record keeps its own id.
    const std::vector<std::pair<u32, u16>> expected = {
        {n.aut.LinkId(0, 0), 0}, {n.aut.LinkId(0, 1), 0}, {n.aut.ElementId(0, 0), 0}, {n.aut.LinkId(2, 0), 0},
        {n.aut.LinkId(1, 2), 1}, {n.aut.LinkId(1, 0), 0}, {n.aut.LinkId(1, 1), 0}};
    EXPECT_EQ(Links(route), expected);
    EXPECT_EQ(route.totalCost, 200u + 50 + 100 + 50 + 200);
    for (const PlannerRouteLink& l : route.links)
        EXPECT_EQ(l.joinFlag, 1);
    EXPECT_EQ(route.IndexMap().size(), route.links.size());
    EXPECT_EQ(route.IndexMap().at({n.aut.LinkId(2, 0), 0}), 3u);
}

// A route that arrives by its destination link ends there, whichever way it
// drove it: it never turns back onto the link (M2, entered at D, is reached
// over the arc that records it, towards D), whatever the U-turn costs.
TEST(RoutePlan, ARouteArrivingByItsDestinationLinkEndsThere)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    struct Case
    {
        u32 destinationLink, entry, surcharge;
        u16 lastDirection;
    };
    const Case cases[] = {
        {/*M1*/ 1, /*E*/ 1, 20000, 0},
        {/*M2*/ 2, /*D*/ 0, 20000, 1},
        {/*M2*/ 2, /*D*/ 0, 777, 1},
        {/*M2*/ 2, /*D*/ 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "link " << c.destinationLink << " surcharge " << c.surcharge);
        RoutingContext context = QuietContext();
        context.params.uTurnSurcharge = c.surcharge;
        RoutePlanner planner(context, &n.net.Set(), 0);
        ASSERT_EQ(n.Plan(planner, n.Info(c.destinationLink, c.entry)), kPlanDone);
        const PlannerRoute& route = planner.GetResultRoute();
        u32 travelled = 0, onDestination = 0;
        for (const PlannerRouteLink& l : route.links)
        {
            travelled += n.aut.LinkId(1, 2) == l.linkId || n.aut.ElementId(0, 0) == l.linkId ? 50 : 100;
            onDestination += l.linkId == n.aut.LinkId(1, c.destinationLink);
        }
        ASSERT_FALSE(route.links.empty());
        EXPECT_EQ(route.links.back().linkId, n.aut.LinkId(1, c.destinationLink));
        EXPECT_EQ(route.links.back().direction, c.lastDirection);
        EXPECT_EQ(onDestination, 1u);
        EXPECT_EQ(route.totalCost, travelled);
    }
}

TEST(RoutePlan, SameCellRouteAloneWhenTheGraphFindsNothingBetter)
{
    // One cell P0 - K0 - P1 - K1 - P2 whose graph holds P0 only: from K0
    // the graph reaches the destination only by turning back on K0.
    TestNetwork net;
    TestRegion& aut = net.AddRegion(u"aut", u"aut");
    TestCell& c = aut.Cell(0);
    for (i32 x : {0, 3200, 6400})
        c.AddNode(x, 0);
    c.AddGraphNode(0, 0);
    c.AddLink(0, 1, kCost100);
    c.AddLink(1, 2, kCost100);
    ASSERT_TRUE(net.Load()) << net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &net.Set(), 0);
    RouteRequestInfo info;
    info.startLink = aut.LinkId(0, 0);
    info.startNode = aut.NodeId(0, 1);
    info.destinationLink = aut.LinkId(0, 1);
    info.destinationNode = aut.NodeId(0, 1);
    ASSERT_EQ(planner.Plan(info.startNode, info.destinationNode, &info), kPlanDone);
    const std::vector<std::pair<u32, u16>> expected = {{aut.LinkId(0, 0), 0}, {aut.LinkId(0, 1), 0}};
    EXPECT_EQ(Links(planner.GetResultRoute()), expected);
    EXPECT_EQ(planner.GetResultRoute().totalCost, 200u);
}

// Both ends in one cell: the first state of the far graph node costs more
// than the route inside the cell, so the search never takes it; its estimate
// still widens the budgets and sets the mode's factor, as the last one worked
// out.
TEST(RoutePlan, FirstStateDearerThanTheRouteInsideTheCellStillLeavesItsEstimatesTraces)
{
    TestNetwork net;
    TestRegion& aut = net.AddRegion(u"aut", u"aut");
    TestCell& c = aut.Cell(0);
    const u16 west = c.AddNode(0, 0), far = c.AddNode(2 * kFar, 0);
    const u16 a = c.AddNode(3200, 0), b = c.AddNode(6400, 0);
    c.AddGraphNode(0, 0);
    c.AddGraphNode(2 * kFar, 0);
    const u16 startLink = c.AddLink(west, a, kCost100);
    const u16 destinationLink = c.AddLink(a, b, kCost100);
    c.AddLink(b, far, {100000, 100000, 100000, 100000});
    ASSERT_TRUE(net.Load()) << net.Error();
    RoutingContext context = QuietContext();
    context.params.nearFactor = 2;
    context.params.middleFactor = 4;
    context.params.farFactor = 8;
    RoutePlanner planner(context, &net.Set(), 0);
    RouteRequestInfo info;
    info.startLink = aut.LinkId(0, startLink);
    info.startNode = aut.NodeId(0, a);
    info.destinationLink = aut.LinkId(0, destinationLink);
    info.destinationNode = aut.NodeId(0, a);
    ASSERT_EQ(planner.Plan(info.startNode, info.destinationNode, &info), kPlanDone);
    const std::vector<std::pair<u32, u16>> expected = {{aut.LinkId(0, startLink), 0}, {aut.LinkId(0, destinationLink), 0}};
    EXPECT_EQ(Links(planner.GetResultRoute()), expected);
    EXPECT_EQ(planner.GetResultRoute().totalCost, 200u);
    EXPECT_EQ(context.params.firstModeBudget, 300); // about 62 km away
    EXPECT_EQ(context.params.laterModeBudget, 60);
    EXPECT_EQ(context.EstimateFactor(0), 4u); // the middle band's
}

TEST(RoutePlan, FarDestinationWidensTheBudgetsForThatPlanOnly)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    ASSERT_EQ(n.Plan(planner, n.Info(1, 1)), kPlanDone); // 31 km away
    EXPECT_EQ(context.params.firstModeBudget, 300);
    EXPECT_EQ(context.params.laterModeBudget, 60);

    // Within the start cell: the next plan starts from 100 and 20 again.
    RouteRequestInfo near;
    near.startLink = n.aut.LinkId(0, 0);
    near.startNode = n.aut.NodeId(0, 1);
    near.destinationLink = n.aut.LinkId(0, 1);
    near.destinationNode = n.aut.NodeId(0, 1);
    ASSERT_EQ(planner.Plan(near.startNode, near.destinationNode, &near), kPlanDone);
    EXPECT_EQ(context.params.firstModeBudget, 100);
    EXPECT_EQ(context.params.laterModeBudget, 20);
}

TEST(RoutePlan, DestinationTableServesPlansToOneLink)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    struct Step
    {
        u32 destinationLink, entry;
        u64 searches;
    };
    const Step steps[] = {{1, 1, 1}, {1, 1, 1}, {0, 0, 2}, {0, 0, 2}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << "to M" << s.destinationLink);
        planner.SetPlanMode(1);
        ASSERT_EQ(n.Plan(planner, n.Info(s.destinationLink, s.entry)), kPlanDone);
        EXPECT_EQ(planner.GetCounters().destinationSearches, s.searches);
        EXPECT_EQ(planner.GetRememberedLink(), n.aut.LinkId(1, s.destinationLink));
        EXPECT_FALSE(planner.GetDestinationTable().empty());
    }
    // A plan without links forgets the table.
    planner.SetPlanMode(1);
    ASSERT_EQ(planner.Plan(n.aut.NodeId(0, 1), n.aut.NodeId(1, 2), nullptr), kPlanDone);
    EXPECT_EQ(planner.GetRememberedLink(), kNoLink);
    EXPECT_TRUE(planner.GetDestinationTable().empty());
}

// The planners of one context share their search tables, never their
// results or destination tables: plans interleaved on one context give what
// each planner gives on a context of its own.
TEST(RoutePlan, PlannersOfOneContextShareTablesNotResults)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext own = QuietContext();
    RoutePlanner alone(own, &n.net.Set(), 0);
    ASSERT_EQ(n.Plan(alone, n.Info(0, 0)), kPlanDone);
    const auto expected = Links(alone.GetResultRoute());

    RoutingContext shared = QuietContext();
    RoutePlanner a(shared, &n.net.Set(), 0), b(shared, &n.net.Set(), 0);
    for (int round = 0; round < 2; round++)
    {
        a.SetPlanMode(1);
        ASSERT_EQ(n.Plan(a, n.Info(0, 0)), kPlanDone);
        EXPECT_EQ(Links(a.GetResultRoute()), expected);
        b.SetPlanMode(1);
        ASSERT_EQ(n.Plan(b, n.Info(1, 1)), kPlanDone);
        EXPECT_NE(Links(b.GetResultRoute()), expected);
        EXPECT_EQ(Links(a.GetResultRoute()), expected);
        EXPECT_EQ(a.GetRememberedLink(), n.aut.LinkId(1, 0));
        EXPECT_TRUE(a.GetStates().empty());
    }
    EXPECT_EQ(a.GetCounters().destinationSearches, 1u);
}

// The end cells of a plan and the graph cells its search met stay for the
// next one while the network set is unchanged: a plan to the same cells loads
// none of them again (nor the base cells it unpacks in), and a plan after
// an override was set or removed sees it, as a planner of a new context does.
TEST(RoutePlan, EndCellsKeptUntilTheNetworkSetChanges)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    const auto plan = [&](u64& loads) {
        planner.SetPlanMode(1);
        const u64 before = planner.GetCounters().cellLoads;
        const i32 r = n.Plan(planner, n.Info(0, 0));
        loads = planner.GetCounters().cellLoads - before;
        return std::make_pair(r, Links(planner.GetResultRoute()));
    };
    const auto fresh = [&] {
        RoutingContext own = QuietContext();
        RoutePlanner other(own, &n.net.Set(), 0);
        const i32 r = n.Plan(other, n.Info(0, 0));
        return std::make_pair(r, Links(other.GetResultRoute()));
    };
    u64 firstLoads = 0, loads = 0;
    const auto open = plan(firstLoads);
    ASSERT_EQ(open.first, kPlanDone);
    EXPECT_EQ(plan(loads), open);
    // The start graph cell, the destination road cell, the graph cells of
    // cells 2 and 1 and the base cell the table link of cell 2 is unpacked
    // in: none loaded again.
    EXPECT_EQ(firstLoads, 5u);
    EXPECT_EQ(loads, 0u);

    // L1 closed: the route from B has no way on.
    CLinkAttrRecord closed;
    closed.id = n.aut.LinkId(0, 1);
    closed.groupA = closed.groupB = Line::kCost100;
    n.net.Set().SetLinkAttributes(closed);
    const auto blocked = plan(loads);
    EXPECT_NE(blocked, open);
    EXPECT_EQ(blocked, fresh());

    n.net.Set().RemoveLinkAttributes(closed.id);
    EXPECT_EQ(plan(loads), open);
    EXPECT_EQ(loads, firstLoads);
}

// A planner made for a new calculation takes the cells its context's earlier
// planners loaded, and only while they would load the same: after an
// override was set or removed, and for raw loads beside loads with the
// overrides, it plans as a planner of a new context does.
TEST(RoutePlan, PlannersOfOneContextShareCellsWhileTheyLoadTheSame)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    struct Outcome
    {
        i32 status;
        std::vector<std::pair<u32, u16>> links;
        u32 cost;
        u64 loads;
        bool operator==(const Outcome&) const = default;
    };
    const auto plan = [&](RoutingContext& c) {
        RoutePlanner planner(c, &n.net.Set(), 0);
        const i32 r = n.Plan(planner, n.Info(0, 0));
        return Outcome{r, Links(planner.GetResultRoute()), planner.GetResultRoute().totalCost,
                       planner.GetCounters().cellLoads};
    };
    const auto fresh = [&](bool raw) {
        RoutingContext own = QuietContext();
        own.rawCellLoads = raw;
        return plan(own);
    };
    const auto sameRoute = [](Outcome a, const Outcome& b) {
        a.loads = b.loads;
        return a == b;
    };
    const Outcome open = plan(context);
    ASSERT_EQ(open.status, kPlanDone);
    ASSERT_GT(open.loads, 0u);
    // A second planner loads nothing: the end cells are kept, the graph and
    // base cells shared.
    const Outcome again = plan(context);
    EXPECT_TRUE(sameRoute(again, open));
    EXPECT_EQ(again.loads, 0u);

    CLinkAttrRecord closed;
    closed.id = n.aut.LinkId(0, 1);
    closed.groupA = closed.groupB = Line::kCost100;
    n.net.Set().SetLinkAttributes(closed);
    const Outcome blocked = plan(context);
    EXPECT_FALSE(sameRoute(blocked, open));
    EXPECT_TRUE(sameRoute(blocked, fresh(false)));
    EXPECT_GT(blocked.loads, 0u);
    // Raw loads beside the overridden cells just shared.
    context.rawCellLoads = true;
    EXPECT_TRUE(sameRoute(plan(context), fresh(true)));
    context.rawCellLoads = false;
    EXPECT_TRUE(sameRoute(plan(context), blocked));

    n.net.Set().RemoveLinkAttributes(closed.id);
    EXPECT_TRUE(sameRoute(plan(context), open));
}

// The ends of a plan are placed by the id spans of earlier plans' end cells
// only while the network set they came from is unchanged: on a set whose
// cells hold other ids, a context that planned on the first one routes as a
// new one does (to Y in cell 2, whose ids the first set gives cell 1).
TEST(RoutePlan, KeptIdSpansServeOnlyTheirNetworkSet)
{
    Line wide(LineOptions{.stride = 128});
    Line n;
    ASSERT_TRUE(wide.loaded && n.loaded);
    RoutingContext context = QuietContext();
    RoutePlanner first(context, &wide.net.Set(), 0);
    ASSERT_EQ(wide.Plan(first, wide.Info(0, 0)), kPlanDone);

    RouteRequestInfo info = n.Info(0, 0);
    info.destinationLink = n.aut.LinkId(2, 0);
    info.destinationNode = n.aut.NodeId(2, 1);
    RoutePlanner second(context, &n.net.Set(), 0);
    RoutingContext own = QuietContext();
    RoutePlanner fresh(own, &n.net.Set(), 0);
    ASSERT_EQ(n.Plan(fresh, info), kPlanDone);
    ASSERT_EQ(n.Plan(second, info), kPlanDone);
    EXPECT_EQ(Links(second.GetResultRoute()), Links(fresh.GetResultRoute()));
    EXPECT_EQ(Links(fresh.GetResultRoute()).back(), std::make_pair(n.aut.LinkId(2, 0), u16{0}));
}

TEST(RoutePlan, EstimateByDistanceBandAndFactor)
{
    TestNetwork net;
    net.AddRegion(u"aut", u"aut");
    ASSERT_TRUE(net.Load()) << net.Error();
    // Points east of (0, 0) on the equator, by metres.
    const auto east = [](double metres) { return static_cast<i32>(metres / 6378137.0 * 57.29577951308232 * 3600000); };
    const i32 origin[2] = {0, 0};
    struct Case
    {
        double metres;
        u32 variant, near, middle, far;
        double expected;
        u16 firstBudget;
    };
    const Case cases[] = {
        {5000, 0, 2, 4, 8, 5000 / 2.0, 100},        // near band
        {50000, 0, 2, 4, 8, 50000 / 4.0, 300},      // middle band, beyond 25,000 m: budgets widened
        {150000, 0, 2, 4, 8, 150000 / 8.0, 300},    // far band
        {5000, 0, 0, 0, 0, 0, 100},                 // factor 0: no estimate
        {5000, 1, 2, 4, 8, 5000 / 1.0, 100},        // variant 1 keeps the factor last chosen (1)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.metres << " m, variant " << c.variant);
        RoutingContext context = QuietContext();
        context.params.nearFactor = c.near;
        context.params.middleFactor = c.middle;
        context.params.farFactor = c.far;
        context.estimateFactors = {1, 1, 1, 1};
        RoutePlanner planner(context, &net.Set(), 0);
        const i32 point[2] = {east(c.metres), 0};
        const u32 estimate = planner.EstimateCost(0, c.variant, point, origin);
        EXPECT_NEAR(estimate, c.expected, c.expected * 0.002 + 1);
        EXPECT_EQ(context.params.firstModeBudget, c.firstBudget);
        // Once per plan: a second far point leaves the budgets as they are.
        planner.EstimateCost(0, c.variant, point, origin);
        EXPECT_EQ(context.params.laterModeBudget, c.firstBudget == 300 ? 60 : 20);
    }
}

TEST(RoutePlan, StatusCodesThroughFailingLoads)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    const u32 cell0 = n.aut.CellId(0), cell1 = n.aut.CellId(1), cell2 = n.aut.CellId(2);
    struct Case
    {
        const char* what;
        u32 start, destination;
        std::set<u32> graph, road, base, emptyBase;
        u64 reserve;
        i32 expected;
    };
    const u32 a = n.aut.NodeId(0, 1), f = n.aut.NodeId(1, 2);
    const u64 enough = kRoutingMemoryReserve;
    const Case cases[] = {
        {"success", a, f, {}, {}, {}, {}, enough, kPlanDone},
        {"unknown start", 5, f, {}, {}, {}, {}, enough, kPlanNoStart},
        {"start index beyond the cell", n.aut.NodeId(0, 40), f, {}, {}, {}, {}, enough, kPlanNoStart},
        {"unknown destination", a, 5, {}, {}, {}, {}, enough, kPlanNoDestination},
        {"destination index beyond the cell", a, n.aut.NodeId(1, 40), {}, {}, {}, {}, enough, kPlanNoDestination},
        {"start graph cell", a, f, {cell0}, {}, {}, {}, enough, kPlanNoStartGraph},
        {"start road cell", a, f, {}, {cell0}, {}, {}, enough, kPlanNoStartRoad},
        {"destination road cell", a, f, {}, {cell1}, {}, {}, enough, kPlanNoDestinationRoad},
        {"start cell without links", n.aut.NodeId(3, 0), f, {}, {}, {}, {}, enough, kPlanStartSearchFailed},
        {"graph cell on the way", a, f, {cell2}, {}, {}, {}, enough, kPlanCellMissing},
        {"cell to unpack in", a, f, {}, {}, {cell2}, {}, enough, kPlanCellMissing},
        {"search while unpacking", a, f, {}, {}, {}, {cell2}, enough, kPlanUnpackFailed},
        {"no route", a, n.aut.NodeId(3, 0), {}, {}, {}, {}, enough, kPlanNoRoute},
        {"low memory", a, f, {}, {}, {}, {}, ~0ull, kPlanLowMemory},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RoutingContext context = QuietContext();
        context.memoryReserve = c.reserve;
        FakeGraphCellSource source(&n.net.Set());
        source.failing = c.graph;
        source.failingRoad = c.road;
        source.failingBase = c.base;
        source.emptyBase = c.emptyBase;
        RoutePlanner planner(context, &n.net.Set(), 0, &source);
        EXPECT_EQ(planner.Plan(c.start, c.destination, nullptr), c.expected);
        // Whatever the outcome, nothing of the search stays.
        EXPECT_TRUE(planner.GetStates().empty());
        EXPECT_EQ(planner.GetGraphCellCache().GetCellCount(), 0u);
    }
}

// Y's junction lies in another network file: its alias group is visited.
TEST(RoutePlan, AliasCodesThroughFailingLoads)
{
    struct Case
    {
        int aliases;
        bool failAliasCell;
        i32 expected;
    };
    for (const Case& c : {Case{1, false, kPlanAliasUnknown}, Case{2, true, kPlanAliasCellMissing},
                          Case{2, false, kPlanDone}})
    {
        SCOPED_TRACE(testing::Message() << "aliases " << c.aliases << (c.failAliasCell ? ", cell failing" : ""));
        Line n(LineOptions{c.aliases});
        ASSERT_TRUE(n.loaded) << n.net.Error();
        const u32* group = n.net.Set().FindNodeAliases(n.aut.NodeId(2, 1));
        ASSERT_TRUE(group);
        ASSERT_EQ(group[0], 1u);
        RoutingContext context = QuietContext();
        FakeGraphCellSource source(&n.net.Set());
        if (c.failAliasCell)
            source.failing = {n.aut.CellId(3)};
        RoutePlanner planner(context, &n.net.Set(), 0, &source);
        EXPECT_EQ(planner.Plan(n.aut.NodeId(0, 1), n.aut.NodeId(1, 2), nullptr), c.expected);
    }
}

// A flag left set by an earlier plan once made the next plan without a route
// return -2 at once, without its retry over the destination cell.
TEST(RoutePlan, RetryFlagLeftByAnEarlierPlanDoesNotSkipTheRetry)
{
    // Cell 0: S - P; cell 1: D <- E <- F, one way each, no way between the
    // cells. Trying E towards F ends short at D: a partial result.
    TestNetwork net;
    TestRegion& aut = net.AddRegion(u"aut", u"aut");
    TestCell& c0 = aut.Cell(0);
    c0.AddNode(0, 0);
    c0.AddNode(3200, 0);
    c0.AddGraphNode(0, 0);
    c0.AddGraphNode(3200, 0);
    c0.AddLink(0, 1, kCost100);
    TestCell& c1 = aut.Cell(1);
    for (i32 x : {9600, 12800, 16000})
    {
        c1.AddNode(x, 0);
        c1.AddGraphNode(x, 0);
    }
    c1.AddLink(1, 0, kCost100, kOneWay);
    c1.AddLink(2, 1, kCost100, kOneWay);
    ASSERT_TRUE(net.Load()) << net.Error();
    for (bool stale : {false, true})
    {
        SCOPED_TRACE(stale ? "flag left set" : "flag clear");
        RoutingContext context = QuietContext();
        context.retryFlag = stale;
        RoutePlanner planner(context, &net.Set(), 0);
        EXPECT_EQ(planner.Plan(aut.NodeId(0, 0), aut.NodeId(1, 2), nullptr), kPlanNoRoute);
        EXPECT_TRUE(planner.HasPartialResult());
        EXPECT_EQ(planner.GetResultRoute().partialLink, aut.LinkId(1, 0));
        EXPECT_FALSE(context.retryFlag);
    }
}

// A sum at the top of the cost range once wrapped round to a cheap cost.
TEST(RoutePlan, RelaxArcSumStopsAtTheUnreachedCost)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    const u32 c = n.aut.NodeId(0, 2), x = n.aut.NodeId(2, 0), y = n.aut.NodeId(2, 1);
    struct Case
    {
        u32 fromCost, cost;
        u32 expected; // the target's cost afterwards
    };
    const Case cases[] = {
        {1000, 50, 1050},
        {3999999000u, 999, 3999999999u},
        {3999999000u, 1000, kUnreachedState},        // reaches the unreached cost
        {3999999999u, 300000000u, kUnreachedState}, // would wrap past 2^32
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.fromCost << " + " << k.cost);
        planner.GetStates().clear();
        PlannerState& from = planner.GetStates()[{c, x}];
        from.fromNode = c;
        from.node = x;
        from.cost = k.fromCost;
        CNetworkElement arc;
        arc.SetFlags(0x80);
        arc.SetEnds(0, x, y);
        EXPECT_EQ(planner.RelaxArc(arc, k.cost, from, 0, 0), 1u);
        const auto it = planner.GetStates().find({x, y});
        ASSERT_NE(it, planner.GetStates().end());
        EXPECT_EQ(it->second.cost, k.expected);
    }
    // Arcs that may not be used: another start, straight back, impassable.
    PlannerState& from = planner.GetStates()[{c, x}];
    CNetworkElement back;
    back.SetFlags(0x80);
    back.SetEnds(0, x, c);
    EXPECT_EQ(planner.RelaxArc(back, 10, from, 0, 0), 0u);
    CNetworkElement other;
    other.SetFlags(0x80);
    other.SetEnds(1, x, y);
    EXPECT_EQ(planner.RelaxArc(other, 10, from, 0, 0), 0u);
    CNetworkElement closed;
    closed.SetFlags(0x40);
    closed.SetEnds(0, x, y);
    EXPECT_EQ(planner.RelaxArc(closed, 10, from, 0, 0), 0u);
    EXPECT_EQ(planner.RelaxArc(other, kUnreachedCost, from, 1, 0), 0u);
    // Back to the node it came from by another road (a way round): taken.
    EXPECT_EQ(planner.RelaxArc(back, 10, from, 0, 0, kArrivedArc, 15, /*otherRoad=*/true), 1u);
}

TEST(RoutePlan, ProgressOnAFakeClock)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    plat::ScopedFakeClock clock;
    RoutingContext context = QuietContext();
    PlanProgressLog recorder;
    recorder.clock = &clock;
    CConnectionPtr connection =
        CSignal::Connect(context.RoutingProgressSignal, MakeDelegate(&recorder, &PlanProgressLog::OnProgress));
    RoutePlanner planner(context, &n.net.Set(), 0);
    const u32 start = n.aut.NodeId(0, 1), destination = n.aut.NodeId(1, 2);
    ASSERT_EQ(planner.Plan(start, destination, nullptr), kPlanDone);

    const auto& r = recorder.records;
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r.front().perMille, 0u);
    EXPECT_EQ(r.back().perMille, 1000u);
    EXPECT_EQ(r.back().percent, 100u);
    // Searching: 750 - d x 750 / d0 for some graph node at d from the
    // destination, rising only; unpacking: 750 + k x 250 / n.
    const i32 startPoint[2] = {3200, 0}, destinationPoint[2] = {kFar + 6400, 0};
    const u32 d0 = PlanarDistance(startPoint, destinationPoint);
    std::set<i64> searching;
    for (i32 x : {0, 3200, 6400, 9600, 12800, kFar, kFar + 3200, kFar + 6400})
    {
        const i32 p[2] = {x, 0};
        searching.insert(SearchProgressPerMille(PlanarDistance(p, destinationPoint), d0));
    }
    const u32 arcs = 3; // C -> X, X -> Y, Y -> D: a chain of four states
    std::set<u32> unpacking;
    for (u32 k = 0; k <= arcs; k++)
        unpacking.insert(UnpackProgressPerMille(k, arcs));
    u32 last = 0;
    bool sawSearch = false, sawUnpack = false;
    for (size_t i = 1; i + 1 < r.size(); i++)
    {
        SCOPED_TRACE(testing::Message() << "record " << i << ": " << r[i].perMille);
        EXPECT_EQ(r[i].percent, r[i].perMille / 10);
        EXPECT_GE(r[i].perMille, last);
        last = r[i].perMille;
        const bool search = searching.count(r[i].perMille) != 0 || r[i].perMille == r[i - 1].perMille;
        const bool unpack = unpacking.count(r[i].perMille) != 0;
        EXPECT_TRUE(search || unpack);
        sawSearch |= r[i].perMille > 0 && r[i].perMille < 750;
        sawUnpack |= r[i].perMille > 750;
    }
    EXPECT_TRUE(sawSearch);
    EXPECT_TRUE(sawUnpack);
    EXPECT_GT(r.back().expanded, 3u);
}

TEST(ProgressPerMille, SearchThenUnpacking)
{
    struct Case
    {
        u32 d, d0;
        i64 expected;
    };
    for (const Case& c : {Case{0, 1000, 750}, Case{500, 1000, 375}, Case{1000, 1000, 0}, Case{2000, 1000, -750},
                          Case{7, 0, 750 - 5250}})
        EXPECT_EQ(SearchProgressPerMille(c.d, c.d0), c.expected) << c.d << " of " << c.d0;
    EXPECT_EQ(UnpackProgressPerMille(0, 4), 750u);
    EXPECT_EQ(UnpackProgressPerMille(2, 4), 875u);
    EXPECT_EQ(UnpackProgressPerMille(4, 4), 1000u);
}

// A path between graph nodes of another network file goes through the
// node's alias group: the crossing costs BorderCrossingSurcharge in the
// modes that have one.
TEST(RoutePlan, CrossingBetweenRegionFilesCostsTheSurcharge)
{
    PlannerMap town = PlannerMap::GridTown(/*columns=*/12, /*rows=*/8, /*cellNodes=*/24, {u"d51", u"d52"});
    ASSERT_TRUE(town.Loaded()) << town.Error();
    const std::vector<u32> west = town.Nodes(u"d51"), east = town.Nodes(u"d52");
    ASSERT_FALSE(west.empty());
    ASSERT_FALSE(east.empty());
    u32 surcharged = 0;
    for (u32 mode : {0u, 2u})
    {
        RoutingContext context = QuietContext();
        for (size_t i = 0; i < 10; i++)
        {
            const u32 s = west[(i * 7) % west.size()], t = east[(i * 13) % east.size()];
            SCOPED_TRACE(testing::Message() << "mode " << mode << ": " << s << " -> " << t);
            RoutePlanner planner(context, &town.Set(), mode);
            ASSERT_EQ(planner.Plan(s, t, nullptr), kPlanDone);
            const PlannerRoute& route = planner.GetResultRoute();
            EXPECT_TRUE(town.IsChain(route, s, t));
            const u32 travelled = town.RouteCost(route, mode);
            ASSERT_GE(route.totalCost, travelled);
            EXPECT_EQ((route.totalCost - travelled) % 5000, 0u);
            if (mode == 2)
            {
                EXPECT_EQ(route.totalCost, travelled);
            }
            surcharged += route.totalCost > travelled;
        }
    }
    EXPECT_GT(surcharged, 0u); // not those whose crossing node lies in the destination cell
}

// Plan mode 3 meets the previous route and follows it from there. (With the
// default parameters the estimate never exceeds a road's cost, so the start
// estimate E0 is raised through the variant's multiplier.)
TEST(RoutePlan, ReplanTakesOverTheRestOfThePreviousRoute)
{
    PlannerMap town = PlannerMap::GridTown(/*columns=*/20, /*rows=*/6, /*cellNodes=*/16);
    ASSERT_TRUE(town.Loaded()) << town.Error();
    const std::vector<u32> nodes = town.Nodes();
    RoutingContext context = QuietContext();
    context.params.variantMultipliers[1] = 4;
    RoutePlanner planner(context, &town.Set(), 0);
    const u32 s = nodes.front(), t = nodes.back();
    ASSERT_EQ(planner.Plan(s, t, nullptr), kPlanDone);
    const PlannerRoute first = planner.GetResultRoute();
    ASSERT_GT(first.links.size(), 10u);

    // From where the third link ends.
    u32 a = 0, from = 0;
    ASSERT_TRUE(town.Ends(first.links[2], a, from));
    planner.SetPlanMode(3);
    ASSERT_EQ(planner.Plan(from, t, nullptr), kPlanDone);
    const PlannerRoute& route = planner.GetResultRoute();
    EXPECT_TRUE(town.IsChain(route, from, t));
    // The tail is the old route's, with its join flags; the new head has 0.
    size_t joined = 0;
    while (joined < route.links.size() && route.links[joined].joinFlag == 0)
        joined++;
    ASSERT_LT(joined, route.links.size());
    const size_t tail = route.links.size() - joined;
    ASSERT_LE(tail, first.links.size());
    for (size_t i = 0; i < tail; i++)
    {
        EXPECT_EQ(route.links[joined + i].linkId, first.links[first.links.size() - tail + i].linkId);
        EXPECT_EQ(route.links[joined + i].joinFlag, 1);
    }
    EXPECT_GT(tail, route.links.size() / 2);
}

// Far from both ends only nodes of the mode's network level are expanded:
// the middle node lies about 200 m from either end (6400 map units).
TEST(RoutePlan, LevelRuleSkipsNodesOffTheLevelFarFromBothEnds)
{
    struct Case
    {
        u16 flags;   // the middle node's: on the level or not
        u32 radius;  // metres near the ends where every node is expanded
        i32 result;
    };
    const Case cases[] = {
        {kGraphNode, 50, kPlanDone},
        {0x0000, 50, kPlanNoRoute},
        {0x0000, 300, kPlanDone},
        {0x0000, 0xFFFFFFFFu, kPlanDone},
    };
    // Three network files: S - P (d51), M (d52), Q - T (d53); arcs P -> M -> Q.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "middle node flags " << c.flags << ", radius " << c.radius);
        TestNetwork net;
        TestRegion& r1 = net.AddRegion(u"deu", u"d51", 64, 1);
        TestRegion& r2 = net.AddRegion(u"deu", u"d52", 64, 1);
        TestRegion& r3 = net.AddRegion(u"deu", u"d53", 64, 1);
        TestCell& c1 = r1.Cell(0);
        c1.AddNode(0, 0);
        c1.AddNode(3200, 0);
        c1.AddGraphNode(0, 0);
        c1.AddGraphNode(3200, 0);
        c1.AddLink(0, 1, kCost100);
        c1.AddArc(1, r2.NodeId(0, 0), kCost50, 0x80);
        TestCell& c2 = r2.Cell(0);
        c2.AddNode(6400, 0);
        c2.AddGraphNode(6400, 0, c.flags);
        c2.AddArc(0, r3.NodeId(0, 0), kCost50, 0x80);
        TestCell& c3 = r3.Cell(0);
        c3.AddNode(9600, 0);
        c3.AddNode(12800, 0);
        c3.AddGraphNode(9600, 0);
        c3.AddGraphNode(12800, 0);
        c3.AddLink(0, 1, kCost100);
        ASSERT_TRUE(net.Load()) << net.Error();
        RoutingContext context = QuietContext();
        context.params.levelRadius = c.radius;
        RoutePlanner planner(context, &net.Set(), 0);
        EXPECT_EQ(planner.Plan(r1.NodeId(0, 0), r3.NodeId(0, 1), nullptr), c.result);
    }
}

// Both ends in one cell: the first states taken from the one-cell list in
// the open list's order plan as the open list does: the same statuses,
// routes, costs, partial results, counters and progress records (on a clock
// that moves past the 500 ms between records at each one, so the progress
// names the state taken at each step), for fresh plans, re-plans with and
// without the estimate and quick plans, in every mode.
TEST(RoutePlan, OneCellListPlansAsTheOpenList)
{
    PlannerMap town = PlannerMap::GridTown(/*columns=*/14, /*rows=*/12, /*cellNodes=*/90);
    ASSERT_TRUE(town.Loaded()) << town.Error();
    const std::vector<u32> links = town.Links();
    ASSERT_GT(links.size(), 100u);

    struct Side
    {
        explicit Side(CNetworkDbSet& set, u32 mode, bool list, plat::ScopedFakeClock& clock)
            : context(QuietContext()), planner(context, &set, mode)
        {
            recorder.clock = &clock;
            connection =
                CSignal::Connect(context.RoutingProgressSignal, MakeDelegate(&recorder, &PlanProgressLog::OnProgress));
            planner.SetOneCellList(list);
        }
        RoutingContext context;
        RoutePlanner planner;
        PlanProgressLog recorder;
        CConnectionPtr connection;
    };
    const auto expectSame = [](Side& listed, Side& open) {
        const PlannerRoute& a = listed.planner.GetResultRoute();
        const PlannerRoute& b = open.planner.GetResultRoute();
        EXPECT_EQ(Links(a), Links(b));
        ASSERT_EQ(a.links.size(), b.links.size());
        for (size_t i = 0; i < a.links.size(); i++)
            EXPECT_EQ(a.links[i].joinFlag, b.links[i].joinFlag);
        EXPECT_EQ(a.totalCost, b.totalCost);
        EXPECT_EQ(a.partialLink, b.partialLink);
        EXPECT_EQ(a.partialDirection, b.partialDirection);
        EXPECT_EQ(a.partialCost, b.partialCost);
        EXPECT_EQ(listed.planner.GetCounters().statesExpanded, open.planner.GetCounters().statesExpanded);
        EXPECT_EQ(listed.planner.GetCounters().peakStates, open.planner.GetCounters().peakStates);
        EXPECT_EQ(listed.context.EstimateFactor(listed.planner.GetContext().RouteSearchMode),
                  open.context.EstimateFactor(open.planner.GetContext().RouteSearchMode));
        ExpectSameProgress(listed.recorder.records, open.recorder.records);
    };

    plat::ScopedFakeClock clock;
    u32 oneCell = 0;
    for (u32 mode = 0; mode < 4; mode++)
    {
        Side listed(town.Set(), mode, /*list=*/true, clock), open(town.Set(), mode, /*list=*/false, clock);
        for (u32 i = 0; i < 60; i++)
        {
            const u32 start = links[(i * 7919u + 3) % links.size()];
            const u32 destination = links[(i * 104729u + 17) % links.size()];
            const u32 next = links[(i * 15485863u + 5) % links.size()];
            u32 startCell = 0, destinationCell = 0;
            u16 index = 0;
            ASSERT_EQ(town.Set().FindLinkCell(start, startCell, index), 0);
            ASSERT_EQ(town.Set().FindLinkCell(destination, destinationCell, index), 0);
            oneCell += startCell == destinationCell;
            const u8 against = static_cast<u8>(i & 1), entered = static_cast<u8>((i >> 1) & 1);
            const u8 quick = static_cast<u8>(i % 5 == 0);
            SCOPED_TRACE(testing::Message() << "mode " << mode << ": " << start << " -> " << destination);
            // A new route, then on from it to the next link with the earlier
            // route beside (plan mode 3), then the same without an estimate
            // (plan mode 2, a plan of its own).
            for (u32 planMode : {0u, 3u})
            {
                const u32 to = planMode == 0 ? destination : next;
                listed.recorder.records.clear();
                open.recorder.records.clear();
                const i32 a = listed.planner.Rebuild(start, against, to, entered, planMode, quick);
                const i32 b = open.planner.Rebuild(start, against, to, entered, planMode, quick);
                EXPECT_EQ(a, b);
                expectSame(listed, open);
            }
            for (Side* side : {&listed, &open})
            {
                side->recorder.records.clear();
                side->planner.SetPlanMode(2);
            }
            RouteRequestInfo info;
            info.startLink = start;
            info.destinationLink = destination;
            u32 from = 0, to = 0;
            ASSERT_EQ(listed.planner.GetLinkEndNodes(start, &from, &info.startNode), kLinkEndsFound);
            ASSERT_EQ(listed.planner.GetLinkEndNodes(destination, &info.destinationNode, &to), kLinkEndsFound);
            EXPECT_EQ(listed.planner.Plan(info.startNode, info.destinationNode, &info),
                      open.planner.Plan(info.startNode, info.destinationNode, &info));
            expectSame(listed, open);
        }
    }
    EXPECT_GT(oneCell, 40u);
}

// Both ends in one cell, the destination behind the start: the route
// through G, the only graph node, would turn back on the link it arrived by
// (a U-turn mid-route), so that join is refused; the route inside the cell
// goes round the block B - D - E - A, or turns round on its start link. The
// one-cell list lays what the open list lays.
TEST(RoutePlan, OneCellListRefusesTheUturnAtTheArrivalLink)
{
    TestNetwork net;
    TestRegion& aut = net.AddRegion(u"aut", u"aut");
    TestCell& c = aut.Cell(0);
    const u16 g = c.AddNode(0, 0);
    const Block k = AddBlockNodes(c, 3200);
    c.AddGraphNode(0, 0);
    const RouteRequestInfo info = AddBlockStreets(aut, c, k, g, c.AddLink(k.a, g, kCost100));
    ASSERT_TRUE(net.Load()) << net.Error();
    struct Case
    {
        u32 surcharge, total;
        size_t links;
    };
    // Round the block (600) whatever a turn through G would cost; with a
    // small surcharge the route inside the cell turns back at G on its start
    // link (200 and the surcharge: the total is what the laid route costs to
    // drive).
    const Case cases[] = {{20000, 600, 6}, {300, 600, 6}, {299, 499, 2}, {1, 201, 2}};
    for (const Case& k : cases)
    {
        std::vector<std::pair<u32, u16>> routes[2];
        for (bool list : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "surcharge " << k.surcharge << (list ? " listed" : " open"));
            RoutingContext context = QuietContext();
            context.params.uTurnSurcharge = k.surcharge;
            RoutePlanner planner(context, &net.Set(), 0);
            planner.SetOneCellList(list);
            // The cell is closed: without this the route inside it would be
            // taken at once, list or not.
            planner.SetClosedCellShortCut(false);
            ASSERT_EQ(planner.Plan(info.startNode, info.destinationNode, &info), kPlanDone);
            EXPECT_EQ(planner.GetResultRoute().totalCost, k.total);
            EXPECT_EQ(planner.GetResultRoute().links.size(), k.links);
            routes[list] = Links(planner.GetResultRoute());
        }
        EXPECT_EQ(routes[0], routes[1]);
    }
}

// Both ends in one cell, a one-way spur from G into T, a graph node from
// which the destination cannot be reached: T's first state is dead and
// dropped, G's is connected, whichever comes out first; the one-cell list
// plans as the open list, to the count of states taken in the progress.
TEST(RoutePlan, OneCellListDropsDeadFirstStates)
{
    // Streets of about 10 km: T's estimate, near the destination node A or
    // far from it, outweighs the spur's cost of 1.
    constexpr i32 kBlock = 320000;
    for (const std::array<i32, 2> t :
         {std::array<i32, 2>{-kBlock, -200}, {-kBlock / 2, -200}, {kBlock, -kBlock}, {0, -200}})
    {
        SCOPED_TRACE(testing::Message() << "T at " << t[0] << ", " << t[1]);
        TestNetwork net;
        TestRegion& aut = net.AddRegion(u"aut", u"aut");
        TestCell& c = aut.Cell(0);
        const u16 g = c.AddNode(0, 0), dead = c.AddNode(t[0], t[1]);
        const Block k = AddBlockNodes(c, kBlock);
        c.AddGraphNode(0, 0);
        c.AddGraphNode(t[0], t[1]);
        const u16 startLink = c.AddLink(k.a, g, kCost100);
        c.AddLink(g, dead, {1, 1, 10, 10}, kOneWay);
        const RouteRequestInfo info = AddBlockStreets(aut, c, k, g, startLink);
        ASSERT_TRUE(net.Load()) << net.Error();
        for (u32 surcharge : {20000u, 300u, 1u})
        {
            std::vector<std::pair<u32, u16>> routes[2];
            u32 totals[2] = {0, 0}, expanded[2] = {0, 0};
            for (bool list : {true, false})
            {
                SCOPED_TRACE(testing::Message() << "surcharge " << surcharge << (list ? " listed" : " open"));
                RoutingContext context = QuietContext();
                context.params.uTurnSurcharge = surcharge;
                struct LastProgress : CTrackable
                {
                    void OnProgress(const RoutingProgress& p) { last = p; }
                    RoutingProgress last;
                } recorder;
                CConnectionPtr connection =
                    CSignal::Connect(context.RoutingProgressSignal, MakeDelegate(&recorder, &LastProgress::OnProgress));
                RoutePlanner planner(context, &net.Set(), 0);
                planner.SetOneCellList(list);
                planner.SetClosedCellShortCut(false); // as above: the cell is closed
                ASSERT_EQ(planner.Plan(info.startNode, info.destinationNode, &info), kPlanDone);
                EXPECT_EQ(planner.GetDeadNodes().count(dead), 1u);
                routes[list] = Links(planner.GetResultRoute());
                totals[list] = planner.GetResultRoute().totalCost;
                expanded[list] = recorder.last.expanded;
            }
            EXPECT_EQ(routes[0], routes[1]);
            EXPECT_EQ(totals[0], totals[1]);
            EXPECT_EQ(expanded[0], expanded[1]);
        }
    }
}

namespace
{
// A grid town of 40-node cells with one-ways, and the Berlin district in 100-node
// cells where its sources are at hand.
struct NamedMap
{
    const char* name;
    PlannerMap map;
};
std::vector<NamedMap> GridTownAndBerlin16()
{
    std::vector<NamedMap> maps;
    maps.push_back({"grid town", PlannerMap::GridTown(/*columns=*/14, /*rows=*/10, /*cellNodes=*/40)});
    PlannerMap berlin = PlannerMap::BerlinDistrict(100);
    if (berlin.Missing().empty())
        maps.push_back({"Berlin", std::move(berlin)});
    return maps;
}
} // namespace

// The bound from a node towards one to three targets is the least of the
// table's bound towards each, read off the node's costs from and to the
// landmarks side by side: whichever target and landmark gives it, either
// side, entries at the no-path cap, no bound at all.
TEST(RoutePlan, LandmarkBoundOfSeveralTargetsIsTheLeast)
{
    constexpr u32 K = LandmarkTable::kLandmarks;
    constexpr u32 kCap = LandmarkTable::kNoDistance;
    // Node 0 is the node; nodes 1 to 3 the targets.
    LandmarkTable table;
    table.nodes = 4;
    u32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (u32 round = 0; round < 300; round++)
    {
        table.from.assign(4 * K, 0);
        table.to.assign(4 * K, 0);
        for (u32 i = 0; i < 4 * K; i++)
        {
            // Mostly near one another, some far, some at the cap.
            const u32 pick = next() % 16;
            table.from[i] = pick == 0 ? kCap : pick == 1 ? next() % kCap : 1000 + next() % 200;
            table.to[i] = pick == 2 ? kCap : pick == 3 ? next() % kCap : 1000 + next() % 200;
        }
        u32 row[2 * K];
        std::copy_n(table.FromRow(0), K, row);
        std::copy_n(table.ToRow(0), K, row + K);
        u32 from[3][K], to[3][K];
        for (u32 t = 0; t < 3; t++)
        {
            std::copy_n(table.FromRow(t + 1), K, from[t]);
            std::copy_n(table.ToRow(t + 1), K, to[t]);
        }
        u32 least = ~0u;
        for (u32 targets = 1; targets <= 3; targets++)
        {
            least = std::min(least, table.Bound(0, table.FromRow(targets), table.ToRow(targets)));
            ASSERT_EQ(LeastLandmarkBound(row, from, to, targets), least) << "round " << round << ", " << targets;
        }
    }
}

// On a map of several cells a new route's search between cells takes the
// landmarks' bound as its estimate from the second plan on such cells: every
// plan ends as the straight-line estimate's plan does (status, cost, partial
// result), on a grid town with one-ways and on the Berlin district in 16
// cells, in every mode (a route found leaves the same partial result where
// it names a link); again after link overrides made a third of the links
// inside cells cheaper (a table of the old costs would bound too high) and,
// with the overrides held, for raw cell loads (which then take no
// landmarks).
TEST(RoutePlan, MapLandmarksKeepTheLeastCost)
{
    std::vector<NamedMap> cases = GridTownAndBerlin16();
    for (NamedMap& c : cases)
    {
        ASSERT_TRUE(c.map.Loaded()) << c.name << ": " << c.map.Error();
        const std::vector<u32> links = c.map.Links();
        ASSERT_GT(links.size(), 100u);
        u32 used = 0, planned = 0;
        // Per mode a planner with the landmarks and one without, each on its
        // own context, kept through the cost changes.
        struct Planners
        {
            RoutingContext onContext = QuietContext(), offContext = QuietContext();
            std::unique_ptr<RoutePlanner> on, off;
        };
        std::vector<std::unique_ptr<Planners>> planners;
        for (u32 mode = 0; mode < 8; mode++)
        {
            auto& p = planners.emplace_back(std::make_unique<Planners>());
            p->on = std::make_unique<RoutePlanner>(p->onContext, &c.map.Set(), mode);
            p->off = std::make_unique<RoutePlanner>(p->offContext, &c.map.Set(), mode);
            p->off->SetMapLandmarks(false);
        }
        const auto compare = [&](const char* when, bool raw, u32 expectUsed) {
            for (u32 mode = 0; mode < 8; mode++)
            {
                planners[mode]->onContext.rawCellLoads = planners[mode]->offContext.rawCellLoads = raw;
                RoutePlanner &on = *planners[mode]->on, &off = *planners[mode]->off;
                u32 usedHere = 0;
                for (u32 i = 0; i < 16; i++)
                {
                    const u32 start = links[(i * 7919u + mode * 31u + 3) % links.size()];
                    const u32 destination = links[(i * 104729u + mode * 17u + 17) % links.size()];
                    const u8 against = static_cast<u8>(i & 1), entered = static_cast<u8>((i >> 1) & 1);
                    SCOPED_TRACE(testing::Message() << c.name << " " << when << " mode " << mode << ": " << start
                                                    << " -> " << destination);
                    on.ResetSearch();
                    off.ResetSearch();
                    const i32 a = on.Rebuild(start, against, destination, entered, 0, 0);
                    usedHere += on.LastUsedMapLandmarks();
                    ASSERT_FALSE(off.LastUsedMapLandmarks());
                    ASSERT_EQ(a, off.Rebuild(start, against, destination, entered, 0, 0));
                    const PlannerRoute &x = on.GetResultRoute(), &y = off.GetResultRoute();
                    ASSERT_EQ(x.totalCost, y.totalCost);
                    // (A route found leaves no partial result: its cost is then
                    // what connections that failed on the way left.)
                    ASSERT_EQ(x.partialLink, y.partialLink);
                    if (x.partialLink != kNoLink)
                    {
                        ASSERT_EQ(x.partialCost, y.partialCost);
                    }
                    planned += a == kPlanDone;
                }
                used += usedHere;
                if (expectUsed == 0)
                    EXPECT_EQ(usedHere, 0u) << c.name << " " << when << " mode " << mode;
                else
                    EXPECT_GE(usedHere, expectUsed) << c.name << " " << when << " mode " << mode;
            }
        };
        ASSERT_NO_FATAL_FAILURE(compare("as compiled", /*raw=*/false, 2));
        // A third of the links made cheaper, both ways (values at least 5);
        // the cells' tables worked out again at the new costs, as the
        // program's network set does (stale tables would lay routes of one
        // search cost at different costs).
        CellLevelPathSearch levels;
        c.map.Set().SetPathSearch(&levels);
        std::vector<u32> changed;
        for (size_t l = 0; l < links.size(); l += 3)
        {
            u32 cellId = 0;
            u16 index = 0;
            ASSERT_EQ(c.map.Set().FindLinkCell(links[l], cellId, index), 0);
            const std::unique_ptr<CNetworkCell> cell = c.map.Set().LoadCell(0, cellId);
            ASSERT_TRUE(cell && index < cell->GetLinkCount());
            // Links between inner nodes alone: an arc to another cell keeps
            // the value of the road link it records.
            const SearchGraph graph(*cell);
            if (std::max(graph.Start(index), graph.End(index)) >= cell->GetInnerNodeCount())
                continue;
            CLinkAttrRecord record;
            record.id = links[l];
            const u8* link = cell->GetLinkRecord(index);
            record.flags = LinkFlags(link);
            // (A way the link may not be travelled stays so.)
            const auto cheaper = [](u32 cost) { return cost == kMissingValue ? cost : std::max(5u, cost / 3); };
            for (u32 m = 0; m < 4; m++)
            {
                record.groupA[m] = cheaper(cell->GetLinkCost(link, m, false));
                record.groupB[m] = cheaper(cell->GetLinkCost(link, m, true));
            }
            c.map.Set().SetLinkAttributes(record);
            changed.push_back(links[l]);
        }
        ASSERT_NO_FATAL_FAILURE(compare("cheaper", /*raw=*/false, 2));
        ASSERT_NO_FATAL_FAILURE(compare("cheaper, raw", /*raw=*/true, 0));
        for (u32 id : changed)
            c.map.Set().RemoveLinkAttributes(id);
        c.map.Set().SetPathSearch(nullptr);
        EXPECT_GT(used, 100u) << c.name;
        EXPECT_GT(planned, 150u) << c.name;
    }
}

// Both ends in a cell no route can leave (a town of one cell): a new route is
// the route inside the cell from the start link, with no search between
// cells and no destination table, at the status and cost the whole plan
// gives (among routes of one cost either may be laid), for moving starts in
// every mode; a standing start, which may leave either way, plans whole. In a town of several
// cells a plan with both ends in one cell still searches between cells (a
// route may leave the cell and come back; the route-quality sweeps over
// 4 and 16 cells hold it to the optimum).
TEST(RoutePlan, ClosedCellTakesTheRouteInsideTheCell)
{
    PlannerMap town = PlannerMap::GridTown(/*columns=*/14, /*rows=*/12, /*cellNodes=*/0);
    ASSERT_TRUE(town.Loaded()) << town.Error();
    const std::vector<u32> links = town.Links();
    ASSERT_GT(links.size(), 100u);
    u32 planned = 0;
    for (u32 mode = 0; mode < 4; mode++)
    {
        RoutingContext shortContext = QuietContext(), wholeContext = QuietContext();
        RoutePlanner shortCut(shortContext, &town.Set(), mode), whole(wholeContext, &town.Set(), mode);
        whole.SetClosedCellShortCut(false);
        for (u32 i = 0; i < 40; i++)
        {
            const u32 start = links[(i * 7919u + 3) % links.size()];
            const u32 destination = links[(i * 104729u + 17) % links.size()];
            const u8 against = static_cast<u8>(i & 1), entered = static_cast<u8>((i >> 1) & 1);
            const u8 moving = static_cast<u8>((i >> 2) & 1);
            shortContext.StartPenaltySwitch = wholeContext.StartPenaltySwitch = moving;
            SCOPED_TRACE(testing::Message() << "mode " << mode << ": " << start << " -> " << destination);
            // A new route (plan mode 1).
            shortCut.ResetSearch();
            whole.ResetSearch();
            const u64 searches = shortCut.GetCounters().destinationSearches;
            {
                const i32 a = shortCut.Rebuild(start, against, destination, entered, 0, 0);
                if (moving) // a standing start plans whole (it may leave either way)
                {
                    EXPECT_EQ(shortCut.GetCounters().destinationSearches, searches);
                }
                const i32 b = whole.Rebuild(start, against, destination, entered, 0, 0);
                EXPECT_EQ(a, b);
                EXPECT_EQ(shortCut.GetResultRoute().totalCost, whole.GetResultRoute().totalCost);
                EXPECT_EQ(shortCut.GetResultRoute().partialLink, whole.GetResultRoute().partialLink);
                if (a == kPlanDone)
                {
                    const PlannerRoute& route = shortCut.GetResultRoute();
                    u32 from = 0, next = 0, last = 0, end = 0;
                    ASSERT_TRUE(town.Ends(route.links.front(), from, next));
                    ASSERT_TRUE(town.Ends(route.links.back(), last, end));
                    EXPECT_TRUE(town.IsChain(route, from, end));
                    planned++;
                }
            }
        }
        EXPECT_GT(whole.GetCounters().destinationSearches, shortCut.GetCounters().destinationSearches);
    }
    EXPECT_GT(planned, 100u);

    PlannerMap cells = PlannerMap::GridTown(/*columns=*/14, /*rows=*/12, /*cellNodes=*/90);
    ASSERT_TRUE(cells.Loaded()) << cells.Error();
    const std::vector<u32> cellLinks = cells.Links();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &cells.Set(), 0);
    u32 sameCell = 0, searched = 0;
    for (u32 i = 0; i < 40; i++)
    {
        const u32 start = cellLinks[(i * 7919u + 3) % cellLinks.size()];
        const u32 destination = cellLinks[(i * 104729u + 17) % cellLinks.size()];
        u32 startCell = 0, destinationCell = 0;
        u16 index = 0;
        ASSERT_EQ(cells.Set().FindLinkCell(start, startCell, index), 0);
        ASSERT_EQ(cells.Set().FindLinkCell(destination, destinationCell, index), 0);
        if (startCell != destinationCell || start == destination)
            continue;
        const u64 searches = planner.GetCounters().destinationSearches;
        planner.DropCachedLink(destinationCell);
        if (planner.Rebuild(start, 0, destination, 0, 0, 0) != kPlanDone)
            continue;
        searched += planner.GetCounters().destinationSearches > searches;
        sameCell++;
    }
    EXPECT_GT(sameCell, 3u);
    EXPECT_GT(searched, sameCell / 2);
}

// A planner keeps its plans' storage (the joins it told, the lists and paths
// of a plan) from plan to plan: a warm planner, whose every plan follows
// others to other destinations, plans as a new planner on a new context does
// (status, cost, links), on a grid town and on the Berlin district in 16
// cells, in a time and a length mode, starting either way.
TEST(RoutePlan, AWarmPlannerPlansAsANewOne)
{
    std::vector<NamedMap> cases = GridTownAndBerlin16();
    for (NamedMap& c : cases)
    {
        ASSERT_TRUE(c.map.Loaded()) << c.name << ": " << c.map.Error();
        const std::vector<u32> links = c.map.Links();
        ASSERT_GT(links.size(), 100u);
        for (u32 mode : {0u, 2u})
        {
            RoutingContext warmContext = QuietContext();
            RoutePlanner warm(warmContext, &c.map.Set(), mode);
            warm.SetMapLandmarks(false);
            u32 done = 0;
            for (u32 i = 0; i < 24; i++)
            {
                const u32 start = links[(i * 7919u + mode * 31u + 3) % links.size()];
                const u32 destination = links[(i * 104729u + mode * 17u + 17) % links.size()];
                const u8 against = static_cast<u8>(i & 1), entered = static_cast<u8>((i >> 1) & 1);
                SCOPED_TRACE(testing::Message()
                             << c.name << " mode " << mode << ": " << start << " -> " << destination);
                RoutingContext newContext = QuietContext();
                RoutePlanner fresh(newContext, &c.map.Set(), mode);
                // (The landmarks, which a context takes from its second plan
                // on, may lay another route of the same cost.)
                fresh.SetMapLandmarks(false);
                warm.ResetSearch();
                const i32 r = warm.Rebuild(start, against, destination, entered, 0, 0);
                ASSERT_EQ(r, fresh.Rebuild(start, against, destination, entered, 0, 0));
                EXPECT_EQ(warm.GetResultRoute().totalCost, fresh.GetResultRoute().totalCost);
                EXPECT_EQ(Links(warm.GetResultRoute()), Links(fresh.GetResultRoute()));
                done += r == kPlanDone;
            }
            EXPECT_GT(done, 12u) << c.name << " mode " << mode;
        }
    }
}
