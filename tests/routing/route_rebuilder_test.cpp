// RoutePlanner::Rebuild and the planner's upkeep on networks built in code
// (tests/support/test_network.h) and on compiled grid towns: the plans it
// runs and their fallbacks, the normalised route (arcs as the ids they
// record, a doubled entry, loops back to the start link), end nodes and
// opposite arcs, advancing the route, the per-link caches and copies.
#include "routing/route_planner.h"

#include "core/log.h"
#include "tests/routing/line_network.h"
#include "tests/routing/planner_maps.h"
#include "tests/support/routing_test_doubles.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr std::array<u32, 4> kCost100 = {100, 100, 1000, 1000};
constexpr u16 kOneWay = 0x80; // entered at the start node only

using Links = std::vector<std::pair<u32, u16>>;

Links LinksOf(const PlannerRoute& route)
{
    Links links;
    for (const PlannerRouteLink& l : route.links)
        links.emplace_back(l.linkId, l.direction);
    return links;
}

PlannerRoute RouteOf(const Links& links)
{
    PlannerRoute route;
    for (const auto& [id, direction] : links)
        route.links.push_back(PlannerRouteLink{id, direction, 1});
    RebuildIndexMap(route);
    return route;
}

// Lines of the in-memory log that say a loop was cut.
size_t CycleLines()
{
    return LogOn::Count("REBUILDER: START->DEST SUBPATH FORMING CYCLE FOUND!");
}

// One cell: S from a0 to a1, two one-way links A (a1 -> a2) and B (a2 ->
// a1) round a loop, C from a0 to a3. Turning back on S at a1 is forbidden,
// so a route from S to C drives round the loop and back over S.
struct Loop
{
    Loop() : aut(net.AddRegion(u"aut", u"aut"))
    {
        TestCell& c = aut.Cell(0);
        for (i32 x : {0, 3200, 6400, -3200})
        {
            c.AddNode(x, 0);
            c.AddGraphNode(x, 0);
        }
        S = c.AddLink(0, 1, kCost100);
        A = c.AddLink(1, 2, kCost100, kOneWay);
        B = c.AddLink(2, 1, kCost100, kOneWay);
        C = c.AddLink(0, 3, kCost100);
        c.AddSequence(/*kind=*/1, {S, S});
        loaded = net.Load();
    }
    u32 Id(u16 link) const { return aut.LinkId(0, link); }

    TestNetwork net;
    TestRegion& aut;
    u16 S = 0, A = 0, B = 0, C = 0;
    bool loaded = false;
};

// Graph cells from the network set; the road cell of a plan's start fails
// once when asked to.
class FailOnceSource : public FakeGraphCellSource
{
public:
    using FakeGraphCellSource::FakeGraphCellSource;
    std::unique_ptr<CNetworkCell> LoadRoadCell(u32 routingMode, u32 cellId) override
    {
        if (failNextRoad)
        {
            failNextRoad = false;
            roadLoads.push_back(cellId);
            return nullptr;
        }
        return FakeGraphCellSource::LoadRoadCell(routingMode, cellId);
    }
    bool failNextRoad = false;
};
} // namespace

TEST(Rebuild, RoutesFromTheStartLinkToTheDestinationLinkOnAGridTown)
{
    PlannerMap town = PlannerMap::GridTown(/*columns=*/10, /*rows=*/6, /*cellNodes=*/16, {u"d52"}, /*oneWays=*/false);
    ASSERT_TRUE(town.Loaded()) << town.Error();
    const std::vector<u32> links = town.Links();
    ASSERT_GT(links.size(), 40u);
    struct Case
    {
        size_t start;
        u8 startAgainst;
        size_t destination;
        u8 destinationAgainst;
    };
    const Case cases[] = {
        {0, 0, 30, 0}, {0, 1, 30, 1}, {5, 1, 25, 0}, {links.size() - 1, 0, 3, 1}, {12, 0, 13, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.start << "/" << int(c.startAgainst) << " destination "
                                        << c.destination << "/" << int(c.destinationAgainst));
        RoutingContext context = QuietContext();
        RoutePlanner planner(context, &town.Set(), 0);
        const PlannerRouteLink start{links[c.start], c.startAgainst, 0};
        const PlannerRouteLink destination{links[c.destination], c.destinationAgainst, 0};
        ASSERT_EQ(planner.Rebuild(start.linkId, c.startAgainst, destination.linkId, c.destinationAgainst,
                                  /*planMode=*/0, /*quickPlan=*/0),
                  kRebuildDone);
        // The route starts on the start link as travelled and ends on the
        // destination link, entered from whichever side is cheaper.
        const PlannerRoute& route = planner.GetResultRoute();
        ASSERT_FALSE(route.links.empty());
        u32 from = 0, a = 0, b = 0, to = 0;
        ASSERT_TRUE(town.Ends(start, from, a));
        ASSERT_TRUE(town.Ends(route.links.back(), b, to));
        EXPECT_TRUE(town.IsChain(route, from, to));
        EXPECT_EQ(route.links.front().linkId, start.linkId);
        EXPECT_EQ(route.links.front().direction, c.startAgainst);
        EXPECT_EQ(route.links.back().linkId, destination.linkId);
        EXPECT_EQ(route.IndexMap().size(), route.links.size());
        EXPECT_EQ(planner.GetPlanMode(), 1u);
    }
}

TEST(Rebuild, NoLinkOrNoEndsLeaveTheRouteUntouched)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    ASSERT_EQ(planner.Rebuild(n.aut.LinkId(0, 0), 0, n.aut.LinkId(1, 1), 0, 0, 0), kRebuildDone);
    const Links before = LinksOf(planner.GetResultRoute());
    ASSERT_FALSE(before.empty());
    struct Case
    {
        u32 start, destination, mode;
        i32 result;
    };
    const Case cases[] = {
        {kNoLink, n.aut.LinkId(1, 1), 3, kRebuildNoLink},
        {n.aut.LinkId(0, 0), kNoLink, 2, kRebuildNoLink},
        {n.aut.LinkId(0, 0), n.aut.LinkId(3, 0), 3, kRebuildNoEnds}, // cell 3 has no links
        {12345, n.aut.LinkId(1, 1), 0, kRebuildNoEnds},             // no file holds the id
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.destination);
        EXPECT_EQ(planner.Rebuild(c.start, 0, c.destination, 0, c.mode, 0), c.result);
        EXPECT_EQ(LinksOf(planner.GetResultRoute()), before);
        EXPECT_EQ(planner.GetPlanMode(), c.mode);
    }
}

TEST(Rebuild, LoopBackToTheStartLinkIsCutUnlessTheStartPenaltyIsOn)
{
    Loop n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    const Links loop = {{n.Id(n.S), 0}, {n.Id(n.A), 0}, {n.Id(n.B), 0}, {n.Id(n.S), 1}, {n.Id(n.C), 0}};
    for (u8 penalty : {1, 0})
    {
        SCOPED_TRACE(testing::Message() << "start penalty " << int(penalty));
        LogOn log;
        RoutingContext context = QuietContext(penalty);
        RoutePlanner planner(context, &n.net.Set(), 0);
        ASSERT_EQ(planner.Rebuild(n.Id(n.S), 0, n.Id(n.C), 0, 0, 0), kRebuildDone);
        if (penalty)
        {
            EXPECT_EQ(LinksOf(planner.GetResultRoute()), loop);
            EXPECT_EQ(CycleLines(), 0u);
        }
        else
        {
            const Links cut = {{n.Id(n.S), 1}, {n.Id(n.C), 0}};
            EXPECT_EQ(LinksOf(planner.GetResultRoute()), cut);
            EXPECT_EQ(planner.GetResultRoute().IndexMap().size(), 2u);
            EXPECT_EQ(CycleLines(), 1u);
        }
        // A quick plan never cuts.
        ASSERT_EQ(planner.Rebuild(n.Id(n.S), 0, n.Id(n.C), 0, 0, /*quickPlan=*/1), kRebuildDone);
        EXPECT_EQ(LinksOf(planner.GetResultRoute()), loop);
    }
}

TEST(Rebuild, CutsEveryLoopBackToTheStartLink)
{
    const u32 S = 10, A = 11, B = 12, C = 13;
    struct Case
    {
        Links route, expected;
        size_t logged;
    };
    const Case cases[] = {
        {{{S, 0}, {A, 0}, {B, 0}, {S, 0}, {C, 0}}, {{S, 0}, {C, 0}}, 1},
        {{{S, 0}, {A, 0}, {S, 1}, {B, 0}, {S, 0}, {C, 1}}, {{S, 0}, {C, 1}}, 2},
        {{{A, 0}, {S, 0}, {B, 0}, {S, 1}, {C, 0}}, {{A, 0}, {S, 1}, {C, 0}}, 1},
        {{{S, 0}, {A, 0}, {B, 0}, {A, 1}, {C, 0}}, {{S, 0}, {A, 0}, {B, 0}, {A, 1}, {C, 0}}, 0}, // not the start link
        {{{A, 0}, {B, 0}}, {{A, 0}, {B, 0}}, 0},
        {{}, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "route of " << c.route.size());
        LogOn log;
        PlannerRoute route = RouteOf(c.route);
        EXPECT_EQ(CutStartLinkCycles(route, S), c.logged != 0);
        EXPECT_EQ(LinksOf(route), c.expected);
        EXPECT_EQ(CycleLines(), c.logged);
        EXPECT_EQ(route.IndexMap(), RouteOf(c.expected).IndexMap());
    }
}

TEST(Rebuild, DropsTheFirstOfTheFirstDoubledEntry)
{
    struct Case
    {
        Links route, expected;
    };
    const Case cases[] = {
        {{{1, 0}, {2, 0}, {2, 0}, {3, 0}, {3, 0}}, {{1, 0}, {2, 0}, {3, 0}, {3, 0}}},
        {{{1, 0}, {1, 1}, {2, 0}}, {{1, 0}, {1, 1}, {2, 0}}}, // directions differ
        {{{1, 0}, {2, 0}, {1, 0}}, {{1, 0}, {2, 0}, {1, 0}}}, // not neighbours
    };
    for (const Case& c : cases)
    {
        PlannerRoute route = RouteOf(c.route);
        EXPECT_EQ(DropDoubledEntry(route), c.route != c.expected);
        EXPECT_EQ(LinksOf(route), c.expected);
        EXPECT_EQ(route.IndexMap(), RouteOf(c.expected).IndexMap());
    }
}

TEST(Rebuild, ArcsBecomeTheIdsTheyRecord)
{
    for (bool opposites : {false, true})
    {
        SCOPED_TRACE(opposites ? "arcs record their opposites" : "arcs record nothing");
        Line n(LineOptions{.backArc = true, .recordOpposites = opposites});
        ASSERT_TRUE(n.loaded) << n.net.Error();
        RoutingContext context = QuietContext();
        RoutePlanner planner(context, &n.net.Set(), 0);
        ASSERT_EQ(planner.Rebuild(n.aut.LinkId(0, 0), 0, n.aut.LinkId(1, 1), 0, 0, 0), kRebuildDone);
        // The arc C -> X stays an arc without a record, and is laid as its
        // opposite X -> C travelled against it with one.
        const Links expected = {{n.aut.LinkId(0, 0), 0},
                                {n.aut.LinkId(0, 1), 0},
                                opposites ? std::make_pair(n.aut.ElementId(2, 1), u16{1})
                                          : std::make_pair(n.aut.ElementId(0, 0), u16{0}),
                                {n.aut.LinkId(2, 0), 0},
                                {n.aut.LinkId(1, 2), 1},
                                {n.aut.LinkId(1, 0), 0},
                                {n.aut.LinkId(1, 1), 0}};
        EXPECT_EQ(LinksOf(planner.GetResultRoute()), expected);
        EXPECT_EQ(planner.GetResultRoute().IndexMap().count(expected[2]), 1u);
        EXPECT_EQ(planner.GetGraphCellCache().GetCellCount(), 0u);
    }

    // Arcs that record a road link take it in the direction they run along it.
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    struct Case
    {
        std::pair<u32, u16> entry, expected;
    };
    const Case cases[] = {
        {{n.aut.ElementId(2, 0), 0}, {n.aut.LinkId(1, 2), 1}}, // Y -> D records M2 (D -> Y')
        {{n.aut.ElementId(2, 0), 1}, {n.aut.LinkId(1, 2), 0}},
        {{n.aut.ElementId(0, 0), 0}, {n.aut.ElementId(0, 0), 0}}, // records nothing
        {{n.aut.ElementId(3, 0), 0}, {n.aut.ElementId(3, 0), 0}}, // no such arc
        {{n.aut.LinkId(0, 1), 1}, {n.aut.LinkId(0, 1), 1}},       // a road link already
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.entry.first << "/" << c.entry.second);
        planner.GetResultRoute() = RouteOf({c.entry});
        planner.NormaliseArcIds();
        EXPECT_EQ(LinksOf(planner.GetResultRoute()), Links{c.expected});
    }
}

TEST(Rebuild, FailedPlansFallBackOrLeaveThePartialResult)
{
    // Cut off: M1 cannot be entered from E, and F is reached only over M1.
    {
        Line n(LineOptions{.cutOff = true});
        ASSERT_TRUE(n.loaded) << n.net.Error();
        RoutingContext context = QuietContext();
        FakeGraphCellSource source(&n.net.Set());
        RoutePlanner planner(context, &n.net.Set(), 0, &source);
        EXPECT_EQ(planner.Rebuild(n.aut.LinkId(0, 0), 0, n.aut.LinkId(1, 1), 0, 0, 0), kPlanNoRoute);
        EXPECT_NE(planner.GetResultRoute().partialLink, kNoLink);
        EXPECT_TRUE(planner.GetResultRoute().links.empty());
    }

    // A failing first plan (its start's road cell does not load): in plan
    // mode 3 the search is reset and one last plan runs without the info
    // record, from the start link's end node to the destination link's
    // entry node; in plan mode 0 beside a route the plan without the info
    // record runs at once and takes over the rest of the route held.
    struct Case
    {
        u32 mode;
        bool takenOver;
    };
    for (const Case& c : {Case{3, false}, Case{0, true}})
    {
        SCOPED_TRACE(testing::Message() << "plan mode " << c.mode);
        Line n;
        ASSERT_TRUE(n.loaded) << n.net.Error();
        RoutingContext context = QuietContext();
        FailOnceSource source(&n.net.Set());
        RoutePlanner planner(context, &n.net.Set(), 0, &source);
        ASSERT_EQ(planner.Rebuild(n.aut.LinkId(0, 0), 0, n.aut.LinkId(1, 1), 0, 0, 0), kRebuildDone);
        source.failNextRoad = true;
        ASSERT_EQ(planner.Rebuild(n.aut.LinkId(0, 1), 0, n.aut.LinkId(1, 1), 0, c.mode, 0), kRebuildDone);
        Links expected = {
            {n.aut.ElementId(0, 0), 0}, {n.aut.LinkId(2, 0), 0}, {n.aut.LinkId(1, 2), 1}, {n.aut.LinkId(1, 0), 0}};
        if (c.takenOver)
            expected.emplace_back(n.aut.LinkId(1, 1), 0);
        EXPECT_EQ(LinksOf(planner.GetResultRoute()), expected);
    }
}

TEST(Rebuild, EndNodesAndOppositeArcs)
{
    Line n(LineOptions{.backArc = true});
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    FakeGraphCellSource source(&n.net.Set());
    RoutePlanner planner(context, &n.net.Set(), 0, &source);
    struct Case
    {
        u32 link;
        i32 result;
        u32 start, end;
    };
    const Case cases[] = {
        {n.aut.LinkId(0, 1), kLinkEndsFound, n.aut.NodeId(0, 1), n.aut.NodeId(0, 2)},
        {n.aut.ElementId(0, 0), kLinkEndsFound, n.aut.NodeId(0, 2), n.aut.NodeId(2, 0)},
        {n.aut.LinkId(0, 5), kLinkEndsNoCell, 0, 0},
        {n.aut.ElementId(0, 7), kLinkEndsNoCell, 0, 0},
        {12345, kLinkEndsNoCell, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.link);
        u32 start = 0, end = 0;
        EXPECT_EQ(planner.GetLinkEndNodes(c.link, &start, &end), c.result);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    source.failingBase.insert(n.aut.CellId(0));
    source.failing.insert(n.aut.CellId(2));
    u32 start = 0, end = 0;
    EXPECT_EQ(planner.GetLinkEndNodes(n.aut.LinkId(0, 1), &start, &end), kLinkEndsNoLoad);
    EXPECT_EQ(planner.GetLinkEndNodes(n.aut.ElementId(2, 0), &start, &end), kLinkEndsNoLoad);
    source.failingBase.clear();
    source.failing.clear();

    // C -> X and X -> C find each other in the other's cell; Y -> D has no
    // arc back; with recorded opposites the record is taken.
    EXPECT_EQ(planner.GetOppositeLinkId(n.aut.ElementId(0, 0)), n.aut.ElementId(2, 1));
    EXPECT_EQ(planner.GetOppositeLinkId(n.aut.ElementId(2, 1)), n.aut.ElementId(0, 0));
    EXPECT_EQ(planner.GetOppositeLinkId(n.aut.ElementId(2, 0)), kNoLink);
    EXPECT_EQ(planner.GetOppositeLinkId(n.aut.ElementId(3, 0)), kNoLink);
    Line recorded(LineOptions{.backArc = true, .recordOpposites = true});
    ASSERT_TRUE(recorded.loaded) << recorded.net.Error();
    RoutePlanner other(context, &recorded.net.Set(), 0);
    EXPECT_EQ(other.GetOppositeLinkId(recorded.aut.ElementId(0, 0)), recorded.aut.ElementId(2, 1));
}

TEST(Rebuild, StartOnAnArcAgainstItselfStartsOnItsOpposite)
{
    Line n(LineOptions{.backArc = true});
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    // X -> C travelled against itself is C -> X: from there to M1.
    ASSERT_EQ(planner.Rebuild(n.aut.ElementId(2, 1), /*startAgainst=*/1, n.aut.LinkId(1, 1), 0, 0, 0), kRebuildDone);
    const PlannerRoute& route = planner.GetResultRoute();
    ASSERT_FALSE(route.links.empty());
    EXPECT_EQ(route.links.back().linkId, n.aut.LinkId(1, 1));
    EXPECT_EQ(LinksOf(route).front(), std::make_pair(n.aut.ElementId(0, 0), u16{0}));
}

TEST(AdvanceToLink, KeepsTheRouteBeyondTheLink)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    const Links two = {{n.aut.LinkId(0, 0), 0}, {n.aut.LinkId(0, 1), 0}};
    struct Case
    {
        u32 link;
        u32 result;
        Links expected;
        u32 mode;
    };
    const Case cases[] = {
        {n.aut.LinkId(0, 0), 1, {{n.aut.LinkId(0, 1), 0}}, 3},
        {n.aut.LinkId(0, 1), 1, {{n.aut.LinkId(0, 1), 0}}, 3}, // the last link stays
        {n.aut.LinkId(2, 0), 0, two, 1},                       // off the route
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.link);
        planner.GetResultRoute() = RouteOf(two);
        planner.SetPlanMode(1);
        planner.GetGraphCell(n.aut.CellId(0));
        EXPECT_EQ(planner.AdvanceToLink(c.link), c.result);
        EXPECT_EQ(LinksOf(planner.GetResultRoute()), c.expected);
        EXPECT_EQ(planner.GetResultRoute().IndexMap().size(), c.expected.size());
        EXPECT_EQ(planner.GetPlanMode(), c.mode);
        EXPECT_EQ(planner.GetGraphCellCache().GetCellCount(), c.result ? 0u : 1u);
    }
}

TEST(DropCachedLink, ForgetsTheDestinationTableOfALinkInTheCell)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    const u32 destination = n.aut.LinkId(1, 1);
    for (u32 cell : {kNoCell, n.aut.CellId(0), n.aut.CellId(2), n.aut.CellId(1)})
    {
        SCOPED_TRACE(cell);
        ASSERT_EQ(planner.Rebuild(n.aut.LinkId(0, 0), 0, destination, 0, 0, 0), kRebuildDone);
        ASSERT_EQ(planner.GetRememberedLink(), destination);
        ASSERT_FALSE(planner.GetDestinationTable().empty());
        planner.DropCachedLink(cell);
        const bool dropped = cell == n.aut.CellId(1);
        EXPECT_EQ(planner.GetRememberedLink(), dropped ? kNoLink : destination);
        EXPECT_EQ(planner.GetDestinationTable().empty(), dropped);
    }
}

TEST(PlannerUpkeep, ResetsClearTheirShare)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &n.net.Set(), 0);
    struct Case
    {
        void (RoutePlanner::*reset)();
        bool keepsRoute;
        bool keepsCells;
    };
    const Case cases[] = {
        {&RoutePlanner::ResetSearch, false, false},
        {&RoutePlanner::ClearSearch, true, false},
        {&RoutePlanner::ClearStates, true, true},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(planner.Rebuild(n.aut.LinkId(0, 0), 0, n.aut.LinkId(1, 1), 0, 0, 0), kRebuildDone);
        const PlannerRoute before = planner.GetResultRoute();
        planner.GetGraphCell(n.aut.CellId(2));
        (planner.*c.reset)();
        EXPECT_EQ(planner.GetResultRoute().links.size(), c.keepsRoute ? before.links.size() : 0u);
        EXPECT_EQ(planner.GetResultRoute().totalCost, c.keepsRoute ? before.totalCost : 0u);
        EXPECT_TRUE(planner.GetStates().empty());
        EXPECT_EQ(planner.GetGraphCellCache().GetCellCount(), c.keepsCells ? 1u : 0u);
    }
}

// Built under ASan: a copy must own everything it reads.
TEST(PlannerCopy, OutlivesItsOriginal)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    FakeGraphCellSource fake(&n.net.Set());
    for (IGraphCellSource* source : {static_cast<IGraphCellSource*>(nullptr), static_cast<IGraphCellSource*>(&fake)})
    {
        SCOPED_TRACE(source ? "fake cell source" : "the file set");
        auto original = std::make_unique<RoutePlanner>(context, &n.net.Set(), 0, source);
        ASSERT_EQ(original->Rebuild(n.aut.LinkId(0, 0), 0, n.aut.LinkId(1, 1), 0, 0, 0), kRebuildDone);
        original->GetGraphCell(n.aut.CellId(2));
        original->AdvanceToLink(n.aut.LinkId(0, 0));
        RoutePlanner copy(*original);
        const PlannerRoute route = original->GetResultRoute();
        original.reset();

        EXPECT_EQ(LinksOf(copy.GetResultRoute()), LinksOf(route));
        EXPECT_EQ(copy.GetResultRoute().IndexMap(), route.IndexMap());
        EXPECT_EQ(copy.GetPlanMode(), 3u);
        EXPECT_EQ(copy.GetRememberedLink(), kNoLink);
        EXPECT_EQ(copy.GetGraphCellCache().GetCellCount(), 0u);
        const size_t fakeLoads = fake.loads.size();
        ASSERT_EQ(copy.Rebuild(n.aut.LinkId(0, 0), 0, n.aut.LinkId(1, 1), 0, 0, 0), kRebuildDone);
        EXPECT_EQ(copy.GetResultRoute().links.back().linkId, n.aut.LinkId(1, 1));
        EXPECT_EQ(fake.loads.size() > fakeLoads, source != nullptr);
    }
}

// One cell: the start link S (a -> j) and a left turn L (j -> d) onto the
// destination D (d -> g); the turn S -> L is forbidden, so the route goes
// round by E (j -> e), F (e -> f) and G (f -> d). The plan joins its searches
// at graph nodes: the join at j, entered by S, must not leave by L.
TEST(Rebuild, AJoinDoesNotTakeAForbiddenTurn)
{
    TestNetwork net;
    TestRegion& aut = net.AddRegion(u"aut", u"aut");
    TestCell& c = aut.Cell(0);
    const std::pair<i32, i32> at[] = {{0, 0}, {3200, 0}, {3200, 3200}, {3200, 6400}, {6400, 0}, {6400, 3200}};
    for (const auto& [x, y] : at)
    {
        c.AddNode(x, y);
        c.AddGraphNode(x, y);
    }
    const u16 s = c.AddLink(0, 1, kCost100);
    const u16 l = c.AddLink(1, 2, kCost100);
    const u16 d = c.AddLink(2, 3, kCost100);
    const u16 e = c.AddLink(1, 4, kCost100);
    const u16 f = c.AddLink(4, 5, kCost100);
    const u16 g = c.AddLink(5, 2, kCost100);
    c.AddSequence(/*kind=*/1, {s, l});
    ASSERT_TRUE(net.Load()) << net.Error();
    RoutingContext context = QuietContext();
    RoutePlanner planner(context, &net.Set(), 0);
    ASSERT_EQ(planner.Rebuild(aut.LinkId(0, s), 0, aut.LinkId(0, d), 0, 0, 0), kRebuildDone);
    std::vector<u32> got;
    for (const PlannerRouteLink& link : planner.GetResultRoute().links)
        got.push_back(link.linkId);
    EXPECT_EQ(got, (std::vector<u32>{aut.LinkId(0, s), aut.LinkId(0, e), aut.LinkId(0, f), aut.LinkId(0, g),
                                     aut.LinkId(0, d)}));
}
