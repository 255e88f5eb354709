// The planner's helpers: partial result, the best route's chain of states,
// the cost of a link list; and the region lookup the planner asks per plan.
#include "routing/route_planner.h"

#include "mapdata/region_table.h"
#include "routing/route_region.h"
#include "tests/support/routing_test_doubles.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

namespace
{
// Two cells of one region. Cell 0: nodes a-b-c, links 0 (a-b) and 1 (b-c)
// with costs per mode and direction. Cell 1: a link 0 and a graph node with
// two arcs.
struct Network
{
    Network() : aut(net.AddRegion(u"aut", u"aut"))
    {
        TestCell& c0 = aut.Cell(0);
        const u16 a = c0.AddNode(0, 0), b = c0.AddNode(3200, 0), c = c0.AddNode(6400, 0);
        c0.AddLink(a, b, {100, 101, 102, 103});
        c0.AddLink(b, c, {200, 201, 202, 203});
        c0.AddGraphNode(0, 0);

        TestCell& c1 = aut.Cell(1);
        const u16 d = c1.AddNode(0, 3200), e = c1.AddNode(3200, 3200);
        c1.AddLink(d, e, {1000, 1001, 1002, 1003});
        const u16 g = c1.AddGraphNode(0, 3200);
        c1.AddArc(g, aut.NodeId(1, 1), {5, 6, 7, 8});
        c1.AddArc(g, aut.NodeId(1, 1), {9, 10, 11, 12});
        EXPECT_TRUE(net.Load()) << net.Error();
    }

    TestNetwork net;
    TestRegion& aut;
};

PlannerState State(u32 from, u32 node, PlannerStateKey parent)
{
    PlannerState s;
    s.fromNode = from;
    s.node = node;
    s.parent = parent;
    s.cost = 0;
    return s;
}
} // namespace

TEST(PartialResult, EqualCostReplacesHigherCostKeeps)
{
    Network n;
    RoutingContext context;
    RoutePlanner planner(context, &n.net.Set(), 0);
    const u32 cell = n.aut.CellId(0);
    const PlannerRoute& r = planner.GetResultRoute();

    planner.RecordPartialResult({}, 5, cell); // an empty path is ignored
    EXPECT_FALSE(planner.HasPartialResult());

    planner.RecordPartialResult({0, 1}, 100, cell);
    ASSERT_TRUE(planner.HasPartialResult());
    EXPECT_EQ(r.partialLink, n.aut.LinkId(0, 1));
    EXPECT_EQ(r.partialDirection, 0u);
    EXPECT_EQ(r.partialCost, 100u);

    planner.RecordPartialResult({0x8000}, 100, cell); // equal cost: the later path, against link 0
    EXPECT_EQ(r.partialLink, n.aut.LinkId(0, 0));
    EXPECT_EQ(r.partialDirection, 1u);

    planner.RecordPartialResult({1}, 101, cell); // dearer: kept
    EXPECT_EQ(r.partialLink, n.aut.LinkId(0, 0));
    EXPECT_EQ(r.partialCost, 100u);

    planner.RecordPartialResult({1}, 99, cell);
    EXPECT_EQ(r.partialLink, n.aut.LinkId(0, 1));
    EXPECT_EQ(r.partialCost, 99u);

    planner.RecordPartialResult({0}, 1, /*cellId=*/7); // no file holds the cell
    EXPECT_EQ(r.partialCost, 99u);
}

TEST(PlannerPath, TracesTheChainAndRestoresItsParents)
{
    RoutingContext context;
    FakeGraphCellSource source;
    RoutePlanner planner(context, nullptr, 0, &source);
    auto& states = planner.GetStates();
    // first (1,2) <- (2,3) <- (3,4); (3,5) hangs off a parent that is not held.
    for (const PlannerState& s :
         {State(1, 2, kNoParent), State(2, 3, {1, 2}), State(3, 4, {2, 3}), State(3, 5, {9, 9})})
        states[s.Key()] = s;

    PlannerBestRoute best;
    best.path.push_back({{7, 7}, {7, 7}}); // emptied first
    planner.TracePath(best, &states[{3, 4}]);
    ASSERT_EQ(best.path.size(), 3u);
    EXPECT_EQ(best.path[0].key, (PlannerStateKey{3, 4}));
    EXPECT_EQ(best.path[0].parent, (PlannerStateKey{2, 3}));
    EXPECT_EQ(best.path[2].key, (PlannerStateKey{1, 2}));
    EXPECT_EQ(best.path[2].parent, kNoParent);

    // A later relaxation gives (3,4) another parent; the chain found wins.
    states[{3, 4}].parent = {3, 5};
    planner.RestorePathParents(best);
    EXPECT_TRUE(best.path.empty());
    EXPECT_EQ(states[PlannerStateKey(3, 4)].parent, (PlannerStateKey{2, 3}));

    PlannerBestRoute dangling;
    planner.TracePath(dangling, &states[{3, 5}]);
    ASSERT_EQ(dangling.path.size(), 1u);
    EXPECT_EQ(dangling.path[0].parent, (PlannerStateKey{9, 9}));

    // Parents that loop end the chain once every state was taken.
    states[{1, 2}].parent = {3, 4};
    planner.TracePath(dangling, &states[{3, 4}]);
    EXPECT_LE(dangling.path.size(), states.size() + 1);
}

TEST(SumRouteCost, AddsRoadLinksAndArcsAtTheRoutingMode)
{
    Network n;
    const TestRegion& aut = n.aut;
    struct Case
    {
        const char* name;
        u32 mode;
        std::vector<PlannerRouteLink> links;
        u32 sum;
    };
    const Case cases[] = {
        {"empty", 0, {}, 0},
        {"two links of one cell", 2, {{aut.LinkId(0, 0), 0, 1}, {aut.LinkId(0, 1), 0, 1}}, 102 + 202},
        {"against the link", 1, {{aut.LinkId(0, 1), 1, 0}}, 201},
        {"mode 6 reads column 2", 6, {{aut.LinkId(0, 0), 0, 0}}, 102},
        {"across cells",
         3,
         {{aut.LinkId(0, 0), 0, 0}, {aut.LinkId(1, 0), 0, 0}, {aut.LinkId(0, 1), 0, 0}},
         103 + 1003 + 203},
        {"arcs", 1, {{aut.ElementId(1, 0), 0, 0}, {aut.LinkId(0, 0), 0, 0}, {aut.ElementId(1, 1), 0, 0}}, 6 + 101 + 10},
        {"stops at an unknown link", 0, {{aut.LinkId(0, 0), 0, 0}, {7, 0, 0}, {aut.LinkId(0, 1), 0, 0}}, 100},
        {"stops at a link beyond its cell", 0, {{aut.LinkId(0, 1), 0, 0}, {aut.LinkId(0, 5), 0, 0}}, 200},
        {"stops at an arc beyond its cell", 0, {{aut.ElementId(1, 0), 0, 0}, {aut.ElementId(1, 2), 0, 0}}, 5},
        {"stops at a cell without data", 0, {{aut.LinkId(0, 0), 0, 0}, {aut.LinkId(2, 0), 0, 0}}, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RoutingContext context;
        RoutePlanner planner(context, &n.net.Set(), c.mode);
        EXPECT_EQ(planner.SumRouteCost(c.links), c.sum);
    }
}

TEST(SumRouteCost, StopsWhereTheGraphCellCannotBeHad)
{
    Network n;
    RoutingContext context;
    FakeGraphCellSource source(&n.net.Set());
    RoutePlanner planner(context, &n.net.Set(), 0, &source);
    const std::vector<PlannerRouteLink> links = {{n.aut.LinkId(0, 0), 0, 0}, {n.aut.ElementId(1, 0), 0, 0}};
    EXPECT_EQ(planner.SumRouteCost(links), 105u);
    planner.FlushGraphCells();
    source.failing.insert(n.aut.CellId(1));
    EXPECT_EQ(planner.SumRouteCost(links), 100u);
}

TEST(RouteRegion, CodeAndIdRangeOfTheRegionHoldingANode)
{
    CCountryList countries;
    countries.AddKnownCountries();
    u32 first = 0, end = 0;
    ASSERT_TRUE(RegionIdRange(0, u"deu", u"d52", first, end));

    const RouteRegion d52 = FindRouteRegion(countries, first + 12345);
    EXPECT_EQ(d52.code.Compare(u"deu"), 0);
    EXPECT_EQ(d52.firstId, first);
    EXPECT_EQ(d52.endId, end);
    EXPECT_TRUE(d52.Contains(end - 1));
    EXPECT_FALSE(d52.Contains(end));

    const RouteRegion none = FindRouteRegion(countries, 5);
    EXPECT_TRUE(none.code.IsEmpty());
    EXPECT_FALSE(none.Contains(5));
    EXPECT_EQ(RouteParameterGroups(none.code), 1u);
}

TEST(RouteRegion, KeptRegionsAnswerAsTheSearchThroughChangesOfTheList)
{
    const auto country = [](const char16_t* code, std::vector<std::pair<u32, u32>> ranges) {
        CountryEntry entry;
        entry.code = code;
        for (const auto& [first, end] : ranges)
            entry.regions.push_back(CountryRegion{CStr(code), first, end});
        return entry;
    };
    // "bbb" overlaps the "aaa" before it: its ids below 200 are aaa's.
    CCountryList countries;
    countries.AddCountry(country(u"aaa", {{100, 200}}));
    countries.AddCountry(country(u"bbb", {{150, 300}}));
    countries.AddCountry(country(u"ccc", {{400, 450}, {450, 500}}));
    struct Step
    {
        std::function<void()> change;
        u32 id;
    };
    const std::vector<Step> steps = {
        {nullptr, 250}, {nullptr, 160}, {nullptr, 170}, {nullptr, 450}, {nullptr, 180}, {nullptr, 420},
        {nullptr, 449}, {[&] { countries.RemoveCountry(u"aaa"); }, 180}, {nullptr, 50}, {nullptr, 199},
        {[&] { countries.AddCountry(country(u"aaa", {{100, 200}})); }, 199}, {nullptr, 120},
        {[&] { countries.AddCountry(country(u"ccc", {{400, 460}})); }, 455}, {nullptr, 470},
    };
    RouteRegionCache cache;
    for (size_t i = 0; i < steps.size(); i++)
    {
        if (steps[i].change)
            steps[i].change();
        const RouteRegion expected = FindRouteRegion(countries, steps[i].id);
        const RouteRegion& found = cache.Find(countries, steps[i].id);
        EXPECT_EQ(found.code.Compare(expected.code), 0) << "step " << i;
        EXPECT_EQ(found.firstId, expected.firstId) << "step " << i;
        EXPECT_EQ(found.endId, expected.endId) << "step " << i;
    }
    // A copy holds the same regions under the same stamp; changed, it has its own.
    CCountryList copy = countries;
    EXPECT_EQ(copy.GetStamp(), countries.GetStamp());
    copy.RemoveCountry(u"ccc");
    EXPECT_NE(copy.GetStamp(), countries.GetStamp());
    EXPECT_TRUE(cache.Find(copy, 470).code.IsEmpty());
    EXPECT_EQ(cache.Find(countries, 455).code.Compare(u"ccc"), 0);
}

// The index map gives each link and direction its first position, in short
// routes (sorted by insertion) and long ones alike: random routes of a few
// links with many repeats against a map of first positions.
TEST(RouteIndexMap, FirstPositionOfEachLinkAndDirection)
{
    std::mt19937 random(17);
    for (u32 length = 0; length <= 80; length++)
    {
        for (u32 round = 0; round < 20; round++)
        {
            SCOPED_TRACE(testing::Message() << "length " << length << " round " << round);
            PlannerRoute route;
            std::map<std::pair<u32, u16>, u32> first;
            const u32 ids = 1 + random() % 12;
            for (u32 i = 0; i < length; i++)
            {
                PlannerRouteLink link;
                link.linkId = 0xFFFFFFF0u + random() % ids; // near the top: no wrap in the order
                link.direction = static_cast<u16>(random() % 3 == 0 ? 0x8001 : random() % 2);
                route.links.push_back(link);
                first.emplace(std::make_pair(link.linkId, link.direction), i);
            }
            RebuildIndexMap(route);
            ASSERT_EQ(route.IndexMap().size(), first.size());
            for (const auto& [key, position] : first)
            {
                ASSERT_EQ(route.IndexMap().count(key), 1u);
                EXPECT_EQ(route.IndexMap().at(key), position);
            }
            EXPECT_EQ(route.IndexMap().count({0xFFFFFFF0u + ids, 0}), 0u);
        }
    }
}

// The map is made at its first look: a copy taken before that makes the
// same map, each of its own links, and a later RebuildIndexMap after a
// change of links gives the map of the changed links.
TEST(RouteIndexMap, MadeAtTheFirstLookFromTheLinksOfTheLastRebuild)
{
    PlannerRoute route;
    for (u32 id : {5u, 7u, 5u, 9u})
        route.links.push_back(PlannerRouteLink{id, 0, 1});
    RebuildIndexMap(route);
    const PlannerRoute copy = route;
    EXPECT_EQ(route.IndexMap().at({5, 0}), 0u);
    EXPECT_EQ(copy.IndexMap(), route.IndexMap());

    route.links.erase(route.links.begin());
    RebuildIndexMap(route);
    EXPECT_EQ(route.IndexMap().size(), 3u);
    EXPECT_EQ(route.IndexMap().at({5, 0}), 1u);
    EXPECT_EQ(route.IndexMap().at({7, 0}), 0u);
    EXPECT_EQ(copy.IndexMap().at({5, 0}), 0u);

    route.links.clear();
    route.ClearIndex();
    EXPECT_TRUE(route.IndexMap().empty());
}

// The destination table from a search's node states: a node below the
// reached count with a cost gets its entry, every other node is dead.
TEST(DestinationTable, FillsEntriesAndDeadNodes)
{
    std::vector<SearchNodeState> states(6);
    const u32 costs[6] = {5, kUnreachedCost, 0, 7, 9, 11};
    for (u16 g = 0; g < 6; g++)
    {
        states[g].cost = costs[g];
        states[g].enteringLink = static_cast<u16>(100 + g);
    }
    struct Case
    {
        u32 reached, count;
    };
    const Case cases[] = {{6, 6}, {4, 6}, {6, 4}, {0, 3}, {6, 0}};
    DestinationTable table;
    NodeIndexFlags dead;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "reached " << c.reached << " of " << c.count);
        table.Fill(states.data(), c.reached, c.count, dead);
        size_t live = 0;
        for (u16 g = 0; g < 8; g++)
        {
            const bool reachable = g < c.reached && g < c.count && costs[g] < kUnreachedCost;
            live += reachable;
            const DestinationEntry* entry = table.Find(g);
            ASSERT_EQ(entry != nullptr, reachable) << "node " << g;
            if (entry)
            {
                EXPECT_EQ(entry->cost, costs[g]);
                EXPECT_EQ(entry->firstLink, 100 + g);
            }
            EXPECT_EQ(dead.count(g), g < c.count && !reachable ? 1u : 0u) << "node " << g;
        }
        EXPECT_EQ(table.size(), live);
        EXPECT_EQ(dead.size(), c.count - live);
    }
}
