// The goal-directed point-to-point search and its estimate.
#include "routing/point_search.h"

#include "tests/routing/planner_maps.h"
#include "tests/routing/search_sketch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace
{
constexpr u16 kBack = 0x8000;

// A square block of two-way links (costs 10 but l3), arrows giving their
// stored direction:
//
//   n3 <--l2-- n2
//   |          ^
//   l3 (15)    l1
//   v          |
//   n0 --l0--> n1
struct Block
{
    Block()
    {
        n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(100, 100), n3 = s.Node(0, 100);
        l0 = s.Link(n0, n1, 10);
        l1 = s.Link(n1, n2, 10);
        l2 = s.Link(n2, n3, 10);
        l3 = s.Link(n3, n0, 15);
        cell = s.Load();
    }
    SearchSketch s;
    u16 n0, n1, n2, n3, l0, l1, l2, l3;
    std::unique_ptr<CNetworkCell> cell;
};

// The cells that hold the map's nodes.
std::set<u32> CellsOfNodes(PlannerMap& map)
{
    std::set<u32> cellIds;
    for (u32 node : map.Nodes())
    {
        u32 cellId = 0;
        u16 index = 0;
        if (map.Set().FindLinkCell(node, cellId, index) == 0)
            cellIds.insert(cellId);
    }
    return cellIds;
}
} // namespace

TEST(SearchHeuristic, ModeTablesAndModesAboveThreeTakeModeModFour)
{
    // Two points 1000.5 m apart along a meridian.
    const double units = 1000.5 / 6378137.0 * 180.0 / M_PI * CGeoPoint::kUnitsPerDegree;
    const CGeoPoint from(52 * CGeoPoint::kUnitsPerDegree, 13 * CGeoPoint::kUnitsPerDegree);
    const CGeoPoint to(from.lat + static_cast<i32>(std::lround(units)), from.lon);
    struct Case
    {
        u32 mode;
        u32 estimate;
    };
    // Mended: modes above 3 read the entry of mode % 4, not past the tables.
    const Case cases[] = {{0, 25}, {1, 25}, {2, 900}, {3, 900}, {4, 25}, {6, 900}, {7, 900}};
    for (const Case& c : cases)
    {
        u32 distance = 0;
        EXPECT_EQ(SearchHeuristic(c.mode, from, to, distance), c.estimate) << "mode " << c.mode;
        EXPECT_EQ(distance, 1000u);
    }
    u32 distance = 7;
    EXPECT_EQ(SearchHeuristic(2, from, from, distance), 0u);
    EXPECT_EQ(distance, 0u);
}

// The estimate's whole metres are those of GeoDistance, from a few metres
// to the far side of the earth.
TEST(SearchHeuristic, DistanceIsTheWholeMetresOfGeoDistance)
{
    std::mt19937 random(9);
    const i32 degree = CGeoPoint::kUnitsPerDegree;
    std::uniform_int_distribution<i32> lat(-85 * degree, 85 * degree), lon(-180 * degree, 180 * degree);
    std::vector<std::pair<CGeoPoint, CGeoPoint>> pairs = {
        {CGeoPoint(0, 0), CGeoPoint(0, 0)},
        {CGeoPoint(0, 0), CGeoPoint(0, 180 * degree)},
        {CGeoPoint(85 * degree, 0), CGeoPoint(-85 * degree, 0)},
    };
    for (int i = 0; i < 4000; i++)
    {
        const CGeoPoint a(lat(random), lon(random));
        // Every third pair a few metres to kilometres apart, like a cell's nodes.
        const i32 spread = i % 3 == 0 ? 1 << (random() % 16) : 0;
        const CGeoPoint b = spread ? CGeoPoint(a.lat + static_cast<i32>(random() % spread),
                                               a.lon - static_cast<i32>(random() % spread))
                                   : CGeoPoint(lat(random), lon(random));
        pairs.push_back({a, b});
    }
    for (const auto& [a, b] : pairs)
    {
        const CFixed metres = GeoDistance(a, b);
        u32 distance = 0;
        SearchHeuristic(2, a, b, distance);
        ASSERT_EQ(distance, metres.raw > 0 ? static_cast<u32>(metres.raw >> 32) : 0u)
            << a.lat << "," << a.lon << " " << b.lat << "," << b.lon;
    }
}

// The search's open list gives the entries back largest first, as
// SearchHeap does, whatever the mix of pushes and pops: short runs, runs
// filled to the limit, runs that spill into the heap and the heap emptied
// back to a run, priority keys and cleared lists. Keys are those of costs,
// as the search pushes them.
TEST(PointOpenList, PopsAsTheSearchHeap)
{
    struct Case
    {
        const char* name;
        u32 rounds;
        u32 pushesPerRound; // then as many pops, less popsShort
        u32 popsShort;
        u32 costRange; // 0: each cost below all before (each entry the new top)
    };
    const Case cases[] = {
        {"short runs", 200, 3, 0, 50},          {"filled to the limit", 40, 32, 0, 1000},
        {"one past the limit", 20, 33, 0, 100}, {"heap drained and refilled", 30, 60, 0, 7},
        {"growing far past", 4, 3000, 500, 1u << 20}, {"falling costs", 40, 3, 1, 0},
        {"slowly growing", 30, 4, 1, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::mt19937 random(5);
        u32 falling = kUnreachedCost;
        SearchHeap heap;
        PointOpenList list;
        for (u32 round = 0; round < c.rounds; round++)
        {
            for (u32 k = 0; k < c.pushesPerRound; k++)
            {
                const u32 key = random() % 10 == 0 ? kPriorityKey
                                : c.costRange    ? CostKey(static_cast<u32>(random() % c.costRange))
                                                 : CostKey(--falling);
                const u32 ref = static_cast<u32>(random() % 8);
                heap.Push(key, ref);
                list.Push(key, ref);
            }
            for (u32 k = c.popsShort; k < c.pushesPerRound; k++)
            {
                ASSERT_FALSE(list.Empty());
                const SearchHeap::Entry a = heap.Pop(), b = list.Pop();
                ASSERT_EQ(b.key, a.key) << "round " << round;
                ASSERT_EQ(b.ref, a.ref) << "round " << round;
            }
            ASSERT_EQ(list.Empty(), heap.Empty()) << "round " << round;
        }
        while (!heap.Empty())
        {
            ASSERT_FALSE(list.Empty());
            const SearchHeap::Entry a = heap.Pop(), b = list.Pop();
            ASSERT_EQ(b.key, a.key);
            ASSERT_EQ(b.ref, a.ref);
        }
        EXPECT_TRUE(list.Empty());
        list.Push(CostKey(9), 1);
        list.Clear();
        EXPECT_TRUE(list.Empty());
        list.Push(CostKey(9), 1);
        EXPECT_EQ(list.Pop().ref, 1u);
        EXPECT_EQ(list.GetPushCount(), c.rounds * c.pushesPerRound + 2);
    }
}

TEST(PointToPointSearch, PathsOfEveryKind)
{
    Block b;
    struct Case
    {
        const char* name;
        PointQuery q;
        std::vector<u16> path;
        u32 cost;
    };
    const Case cases[] = {
        {"node to node", {kQueryNodeToNode, b.n0, b.n2}, {b.l0, b.l1}, 20},
        {"node to node over links", {kQueryNodeToNodeByLinks, b.n0, b.n2}, {b.l0, b.l1}, 20},
        {"node to node, going against l3", {kQueryNodeToNode, b.n0, b.n3}, {u16(b.l3 | kBack)}, 15},
        {"backward to a link along it", {kQueryNodeToLinkBackward, b.n0, b.l2, 0}, {b.l0, b.l1, b.l2}, 30},
        {"backward to a link against it",
         {kQueryNodeToLinkBackward, b.n0, b.l2, 2},
         {u16(b.l3 | kBack), u16(b.l2 | kBack)},
         25},
        {"from a link along it", {kQueryLinkToNode, b.l0, b.n2, 0}, {b.l0, b.l1}, 20},
        {"from a link against it", {kQueryLinkToNode, b.l0, b.n3, 1}, {u16(b.l0 | kBack), u16(b.l3 | kBack)}, 25},
        // Turning on the start link (free here) is a second start.
        {"turning on the start link", {kQueryLinkToNode, b.l0, b.n2, 1}, {b.l0, b.l1}, 20},
        {"link to link", {kQueryLinkToLink, b.l0, b.l2}, {b.l0, b.l1, b.l2}, 30},
        {"node to link", {kQueryNodeToLink, b.n1, b.l1}, {b.l1}, 10},
    };
    PointSearchWorkspace ws;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PointAnswer a = RunPoint(ws, *b.cell, c.q);
        EXPECT_EQ(a.result, kSearchDone);
        EXPECT_EQ(a.path, c.path);
        EXPECT_EQ(a.cost, c.cost);
        EXPECT_GE(a.reached, 0);
        // A fresh workspace gives the same answer: nothing is left over.
        EXPECT_EQ(RunPoint(*b.cell, c.q).path, c.path);
    }
}

// Source equal to target: kinds 0 and 5 are there already; kind 3 is the
// link itself in the asked direction (at its cost that way); the other kinds
// name a node and a link and search as usual.
TEST(PointToPointSearch, SourceEqualToTargetByKind)
{
    Block b;
    // A different cost against l1 (its second block, where overrides go).
    const u32 against[4] = {17, 17, 17, 17};
    ASSERT_TRUE(b.cell->SetLinkValues(b.l1, against, /*own=*/false));

    PointAnswer a = RunPoint(*b.cell, {kQueryNodeToNode, b.n2, b.n2});
    EXPECT_EQ(a.result, kSearchDone);
    EXPECT_TRUE(a.path.empty());
    EXPECT_EQ(a.expanded, 0u);
    a = RunPoint(*b.cell, {kQueryNodeToNodeByLinks, b.n2, b.n2});
    EXPECT_EQ(a.result, kSearchDone);
    EXPECT_TRUE(a.path.empty());

    a = RunPoint(*b.cell, {kQueryLinkToLink, b.l1, b.l1, /*direction=*/0});
    EXPECT_EQ(a.path, (std::vector<u16>{b.l1}));
    EXPECT_EQ(a.cost, 10u);
    a = RunPoint(*b.cell, {kQueryLinkToLink, b.l1, b.l1, /*direction=*/1});
    EXPECT_EQ(a.path, (std::vector<u16>{u16(b.l1 | kBack)}));
    EXPECT_EQ(a.cost, 17u);
    EXPECT_EQ(a.expanded, 0u);

    // Number 1 is node n1 and link l1 at once: nothing special.
    EXPECT_EQ(RunPoint(*b.cell, {kQueryNodeToLinkBackward, 1, 1}).path, (std::vector<u16>{b.l1}));
    EXPECT_EQ(RunPoint(*b.cell, {kQueryLinkToNode, 1, 1}).path, (std::vector<u16>{u16(b.l1 | kBack)}));
    EXPECT_EQ(RunPoint(*b.cell, {kQueryNodeToLink, 1, 1}).path, (std::vector<u16>{b.l1}));
}

// With stopAtFirstReach a link target must be reached from another link. A
// one-way link that is source and target cannot be reached again in its own
// direction: the search ends short of it, at its start node.
TEST(PointToPointSearch, StopAtFirstReachOnItsOwnOneWayLink)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(50, 80);
    const u16 l0 = s.Link(n0, n1, 10, SearchSketch::kOneWay);
    const u16 l1 = s.Link(n1, n2, 10), l2 = s.Link(n2, n0, 10);
    const auto cell = s.Load();
    PointAnswer a = RunPoint(*cell, {kQueryLinkToLink, l0, l0, 0, /*stopAtFirstReach=*/true});
    EXPECT_EQ(a.result, kSearchNotFound);
    EXPECT_EQ(a.path, (std::vector<u16>{l0, l1, l2}));
    EXPECT_EQ(a.reached, 0);
    // A two-way link is its own answer.
    SearchSketch twoWay = s;
    twoWay.cell.graph.links[l0].flags = SearchSketch::kTwoWay;
    a = RunPoint(*twoWay.Load(), {kQueryLinkToLink, l0, l0, 0, /*stopAtFirstReach=*/true});
    EXPECT_EQ(a.result, kSearchDone);
    EXPECT_EQ(a.path, (std::vector<u16>{l0}));
    // To another link, the first relaxation onto it ends the search.
    a = RunPoint(*cell, {kQueryLinkToLink, l0, l2, 0, /*stopAtFirstReach=*/true});
    EXPECT_EQ(a.result, kSearchDone);
    EXPECT_EQ(a.path, (std::vector<u16>{l0, l1, l2}));
    EXPECT_EQ(a.expanded, 2u) << "l0 and l1 expanded; l2 never taken from the queue";
}

// An unreachable target: a forward search hands back the path to the state
// nearest to it, with that distance in metres; a backward search nothing.
TEST(PointToPointSearch, UnreachableTargetGivesTheNearestPath)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0);
    const u16 far = s.Node(700, 0), far2 = s.Node(800, 0);
    const u16 l0 = s.Link(n0, n1, 10), l1 = s.Link(n1, n2, 10);
    const u16 island = s.Link(far, far2, 10);
    const auto cell = s.Load();

    PointAnswer a = RunPoint(*cell, {kQueryNodeToNode, n0, far});
    EXPECT_EQ(a.result, kSearchNotFound);
    EXPECT_EQ(a.path, (std::vector<u16>{l0, l1}));
    EXPECT_EQ(a.cost, 20u);
    EXPECT_NEAR(a.reached, 500, 1);

    a = RunPoint(*cell, {kQueryLinkToLink, l0, island});
    EXPECT_EQ(a.result, kSearchNotFound);
    EXPECT_EQ(a.path, (std::vector<u16>{l0, l1}));
    EXPECT_NEAR(a.reached, 500, 1);

    a = RunPoint(*cell, {kQueryNodeToLinkBackward, n0, island});
    EXPECT_EQ(a.result, kSearchNotFound);
    EXPECT_TRUE(a.path.empty());
    EXPECT_EQ(a.reached, -1);
}

// The nearest distance comes from the small cell's kept table of node
// distances, which holds 16 bits a pair: pairs farther apart than that holds
// are worked out on each read, so the first search and the next one in the
// same workspace (reading the kept pairs) give the true distance.
TEST(PointToPointSearch, NearestDistanceOfFarNodesInASmallCell)
{
    for (const double east : {700.0, 66000.0, 140000.0})
    {
        SCOPED_TRACE(east);
        SearchSketch s;
        const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0);
        const u16 far = s.Node(east, 0), far2 = s.Node(east + 100, 0);
        const u16 l0 = s.Link(n0, n1, 10), l1 = s.Link(n1, n2, 10);
        s.Link(far, far2, 10);
        const auto cell = s.Load();
        PointSearchWorkspace ws;
        i32 first = -1;
        for (int pass = 0; pass < 2; pass++)
        {
            const PointAnswer a = RunPoint(ws, *cell, {kQueryNodeToNode, n0, far});
            EXPECT_EQ(a.result, kSearchNotFound);
            EXPECT_EQ(a.path, (std::vector<u16>{l0, l1}));
            // Within 0.2 % of the sketch's flat metres (the sphere's differ a little).
            EXPECT_NEAR(a.reached, east - 200, 2 + east / 500) << "pass " << pass;
            if (pass == 0)
                first = a.reached;
            else
                EXPECT_EQ(a.reached, first);
        }
    }
}

// Mended: the node queries (kinds 0 and 4) start with one state at the
// source node at cost 0, not from the link that shares the node's number
// (link 1 cannot be entered at n1; there is no link 2).
//
//   n0 --l1 (enter at n0 only)-- n1 --l0-- n2
TEST(PointToPointSearch, NodeQueriesStartAtTheSourceNodeMended)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0);
    const u16 l0 = s.Link(n1, n2, 10);
    const u16 l1 = s.Link(n1, n0, 10, /*enter at its end only=*/0x40);
    const auto cell = s.Load();
    struct Case
    {
        PointQuery q;
        std::vector<u16> path;
        u32 cost;
    };
    const Case cases[] = {
        {{kQueryNodeToNode, n1, n2}, {l0}, 10},
        {{kQueryNodeToNode, n2, n1}, {u16(l0 | kBack)}, 10},
        {{kQueryNodeToNode, n0, n2}, {u16(l1 | kBack), l0}, 20},
        {{kQueryNodeToLink, n1, l0}, {l0}, 10},
        {{kQueryNodeToLink, n2, l0}, {u16(l0 | kBack)}, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.q.kind << " from " << c.q.source);
        const PointAnswer a = RunPoint(*cell, c.q);
        EXPECT_EQ(a.result, kSearchDone);
        EXPECT_EQ(a.path, c.path);
        EXPECT_EQ(a.cost, c.cost);
    }
    EXPECT_EQ(RunPoint(*cell, {kQueryNodeToNode, n1, n0}).result, kSearchNotFound);
}

// The workspace is reused: a big search, then a small one on another cell,
// answers as a fresh workspace would, and counts what it did.
TEST(PointToPointSearch, WorkspaceCarriesNothingBetweenSearches)
{
    SearchSketch big;
    std::vector<u16> row;
    for (int i = 0; i < 50; i++)
        row.push_back(big.Node(100.0 * i, 0));
    for (int i = 1; i < 50; i++)
        big.Link(row[i - 1], row[i], 10);
    const auto bigCell = big.Load();
    Block b;

    PointSearchWorkspace ws;
    const PointAnswer far = RunPoint(ws, *bigCell, {kQueryNodeToNode, 0, 49});
    EXPECT_EQ(far.cost, 490u);
    EXPECT_EQ(far.expanded, 49u);
    EXPECT_EQ(ws.GetLastStateCount(), 50u);
    EXPECT_GE(ws.GetLastPushCount(), 50u);
    const PointAnswer near = RunPoint(ws, *b.cell, {kQueryLinkToLink, b.l0, b.l2});
    EXPECT_EQ(near.path, RunPoint(*b.cell, {kQueryLinkToLink, b.l0, b.l2}).path);
    EXPECT_EQ(near.cost, 30u);
}

// A kept workspace reads a cell's arcs from a table once the cell's searches
// have read enough from its records (a link-state search each link state's
// own steps); every kind of query answers the same either way: the same path,
// cost (each link's cost the way the path travels it), nearest distance and
// states expanded. Random queries on a grid town
// with one-way streets, on grids with short connectors, end-zone links and
// forbidden turns, and on the real maps.
TEST(PointToPointSearch, ArcTableAnswersAsTheCellRecords)
{
    std::mt19937 random(47);
    u32 tableSearches = 0;
    auto compare = [&](const CNetworkCell& cell, u32 mode, const char* name) {
        const u32 links = cell.GetLinkCount();
        LinkIndexSet zone;
        for (int i = 0; i < 8; i++)
            zone.insert(static_cast<u16>(random() % links));
        PointSearchWorkspace kept;
        for (int i = 0; i < 60; i++)
        {
            PointQuery q = RandomQuery(random, cell);
            q.stopAtFirstReach = random() % 2;
            q.mode = mode;
            q.uTurnPenalty = random() % 2;
            q.policy = random() % 4;
            q.endZones = random() % 2 ? &zone : nullptr;
            SCOPED_TRACE(testing::Message() << name << " mode " << mode << " kind " << q.kind << ": " << q.source
                                            << " -> " << q.target);
            const PointAnswer table = RunPoint(kept, cell, q);
            const PointAnswer records = RunPoint(cell, q);
            ASSERT_NO_FATAL_FAILURE(AssertSameAnswer(table, records));
            // The path's cost: each link's cost the way it is travelled.
            u32 sum = 0;
            for (u16 ref : table.path)
                sum = AddCost(sum, cell.GetLinkCost(cell.GetLinkRecord(ref & 0x7FFF), mode, (ref & kBack) != 0));
            ASSERT_EQ(table.cost, sum);
            tableSearches += kept.LastReadArcTable();
        }
    };

    std::vector<PlannerMap> maps;
    maps.push_back(PlannerMap::GridTown(/*columns=*/14, /*rows=*/10, /*cellNodes=*/200));
    PlannerMap real = PlannerMap::DefaultMaps();
    if (real.Loaded())
        maps.push_back(std::move(real));
    for (PlannerMap& map : maps)
    {
        ASSERT_TRUE(map.Loaded()) << map.Error();
        const std::set<u32> cellIds = CellsOfNodes(map);
        for (u32 mode : {0u, 2u})
            for (u32 cellId : cellIds)
            {
                const std::unique_ptr<CNetworkCell> cell = map.Set().LoadCell(mode, cellId);
                ASSERT_TRUE(cell);
                const std::string name = "cell " + std::to_string(cellId);
                compare(*cell, mode, name.c_str());
            }
    }
    for (u32 seed = 1; seed <= 6; seed++)
    {
        const std::unique_ptr<CNetworkCell> grid = RuleGrid(6 + seed % 3, seed);
        // Some links cost more against their direction (their second block).
        for (u32 l = 0; l < grid->GetLinkCount(); l += 3)
        {
            const u32 against = grid->GetLinkCost(grid->GetLinkRecord(l), 0, false) + 7 * (l % 5);
            const u32 values[4] = {against, against, against, against};
            ASSERT_TRUE(grid->SetLinkValues(l, values, /*own=*/false));
        }
        const std::string name = "rule grid " + std::to_string(seed);
        compare(*grid, seed % 2 ? 0 : 2, name.c_str());
    }
    EXPECT_GT(tableSearches, 100u);
}

// A bound on the path's cost: a target cheaper than it is found as without
// one (same path, cost and states expanded); at its cost or below, or with
// no path, nothing is found, after no more expansions. Node-to-node queries
// (node states), whose search counts a path at the sum of its links, on
// compiled maps (whose estimates stay below the links' costs).
TEST(PointToPointSearch, CostBoundFindsTheCheaperPathAlone)
{
    std::vector<PlannerMap> maps;
    maps.push_back(PlannerMap::GridTown(/*columns=*/14, /*rows=*/10, /*cellNodes=*/200));
    PlannerMap real = PlannerMap::DefaultMaps();
    if (real.Loaded())
        maps.push_back(std::move(real));
    std::mt19937 random(71);
    u32 found = 0, missing = 0;
    for (PlannerMap& map : maps)
    {
        ASSERT_TRUE(map.Loaded()) << map.Error();
        for (u32 mode : {0u, 2u})
            for (u32 cellId : CellsOfNodes(map))
            {
                const std::unique_ptr<CNetworkCell> cell = map.Set().LoadCell(mode, cellId);
                ASSERT_TRUE(cell);
                PointSearchWorkspace ws;
                for (int i = 0; i < 40; i++)
                {
                    PointQuery q;
                    q.kind = kQueryNodeToNode;
                    q.source = random() % cell->GetNodeCount();
                    q.target = random() % cell->GetNodeCount();
                    q.mode = mode;
                    if (q.source == q.target)
                        continue;
                    SCOPED_TRACE(testing::Message()
                                 << "cell " << cellId << " mode " << mode << ": " << q.source << " -> " << q.target);
                    const PointAnswer free = RunPoint(ws, *cell, q);
                    struct Bound
                    {
                        u32 bound;
                        bool finds;
                    };
                    const Bound bounds[] = {{free.cost + 1, free.result == kSearchDone},
                                            {free.cost, false},
                                            {free.cost / 2, false}};
                    for (const Bound& b : bounds)
                    {
                        SCOPED_TRACE(testing::Message() << "bound " << b.bound);
                        q.costBound = b.bound;
                        const PointAnswer bounded = RunPoint(ws, *cell, q);
                        q.costBound = kNoCostBound;
                        if (b.finds)
                        {
                            ASSERT_NO_FATAL_FAILURE(AssertSameAnswer(bounded, free));
                            found++;
                            continue;
                        }
                        ASSERT_EQ(bounded.result, kSearchNotFound);
                        ASSERT_LE(bounded.expanded, free.expanded);
                        missing++;
                    }
                }
            }
    }
    EXPECT_GT(found, 100u);
    EXPECT_GT(missing, 200u);
}

// One workspace kept across several cells, the query's cell drawn at random
// each time (so the workspace's per-cell tables change hands, for cells
// below and above the size it keeps node distances for), answers as a fresh
// workspace: the same path, cost, nearest distance and states expanded.
TEST(PointToPointSearch, KeptWorkspaceAnswersAsAFreshOneAcrossCells)
{
    struct Town
    {
        u32 columns, rows, cellNodes;
    };
    const Town towns[] = {{16, 12, 40}, {24, 16, 150}};
    std::mt19937 random(12);
    for (const Town& town : towns)
    {
        SCOPED_TRACE(testing::Message() << "cells of " << town.cellNodes << " nodes");
        PlannerMap map = PlannerMap::GridTown(town.columns, town.rows, town.cellNodes);
        ASSERT_TRUE(map.Loaded()) << map.Error();
        const std::set<u32> cellIds = CellsOfNodes(map);
        std::vector<std::unique_ptr<CNetworkCell>> cells;
        for (u32 cellId : cellIds)
            cells.push_back(map.Set().LoadCell(0, cellId));
        ASSERT_GE(cells.size(), 3u);
        PointSearchWorkspace kept;
        for (int i = 0; i < 150; i++)
        {
            const CNetworkCell& cell = *cells[random() % cells.size()];
            PointQuery q = RandomQuery(random, cell);
            q.mode = random() % 4;
            SCOPED_TRACE(testing::Message() << "query " << i << " kind " << q.kind);
            const PointAnswer warm = RunPoint(kept, cell, q);
            const PointAnswer fresh = RunPoint(cell, q);
            ASSERT_NO_FATAL_FAILURE(AssertSameAnswer(warm, fresh));
        }
    }
}

// One workspace going back and forth between more cells with forbidden
// turns than it keeps restriction indexes for (each cell's own sequences,
// kinds 1 and 3) answers every query as a fresh workspace.
TEST(PointToPointSearch, KeptWorkspaceAnswersAsAFreshOneAmongManyRuledCells)
{
    std::vector<std::unique_ptr<CNetworkCell>> cells;
    for (u32 seed = 1; seed <= 20; seed++)
        cells.push_back(RuleGrid(5 + seed % 3, seed));
    std::mt19937 random(7);
    PointSearchWorkspace kept;
    for (int i = 0; i < 240; i++)
    {
        // In turn, then at random: the slots are taken over in both orders.
        const size_t c = i < 60 ? i % cells.size() : random() % cells.size();
        const CNetworkCell& cell = *cells[c];
        PointQuery q = RandomQuery(random, cell);
        q.uTurnPenalty = random() % 2 != 0;
        SCOPED_TRACE(testing::Message() << "query " << i << " cell " << c << " kind " << q.kind);
        ASSERT_NO_FATAL_FAILURE(AssertSameAnswer(RunPoint(kept, cell, q), RunPoint(cell, q)));
    }
}

// A kept workspace keeps the readers of the cell it searched last; a cell
// that takes over another's link graph, or whose values a write makes its
// own, is read anew: each search answers as a fresh workspace does, with
// the cell's costs as they are.
TEST(PointToPointSearch, KeptWorkspaceReadsACellChangedInPlace)
{
    const auto setCost = [](CNetworkCell& cell, u16 link, u32 cost) {
        const u32 values[4] = {cost, cost, cost, cost};
        ASSERT_TRUE(cell.SetLinkValues(link, values, /*own=*/true));
        ASSERT_TRUE(cell.SetLinkValues(link, values, /*own=*/false));
    };
    Block a, dear;
    for (u16 l : {dear.l0, dear.l1})
        setCost(*dear.cell, l, 100);
    PointSearchWorkspace kept;
    const PointQuery around{kQueryNodeToNode, a.n0, a.n2};
    const auto search = [&](u32 cost) {
        const PointAnswer warm = RunPoint(kept, *a.cell, around);
        ASSERT_NO_FATAL_FAILURE(AssertSameAnswer(warm, RunPoint(*a.cell, around)));
        EXPECT_EQ(warm.cost, cost);
    };
    search(20); // over l0 and l1
    // The dear graph taken over (its blob shared): round by l3 and l2.
    a.cell->CopyLinkGraph(*dear.cell);
    search(25);
    // A write makes the shared blob the cell's own: l3 dear too.
    setCost(*a.cell, a.l3, 100);
    search(110);
}

// A tight search in a cell too large for the distance table takes its
// estimate from landmark distances once the cell has been searched so
// before: it finds a path of the same cost to the search as the plain
// estimate's search, or fails where that fails, on a compiled grid town with
// one-ways and on Berlin in one cell, in every mode, with end-zone links, on
// the U-turn rule's both sides; again after costs fell in place (the
// landmarks then answer for the old costs no more).
TEST(PointToPointSearch, LandmarkEstimateKeepsTheLeastCost)
{
    // What a found link-to-link path cost the search: the start link is
    // free; a path that turns round on it starts again there (the link the
    // other way) after the U-turn's surcharge. The path's cost counts each
    // link it lays.
    const auto searchCost = [](const CNetworkCell& cell, const PointQuery& q, const PointAnswer& a) {
        const u16 first = a.path.front();
        if (first == (q.source | (q.direction ? kBack : 0)))
            return a.cost - cell.GetLinkCost(cell.GetLinkRecord(first & 0x7FFF), q.mode, (first & kBack) != 0);
        return a.cost + (q.uTurnPenalty ? RouteSearchParams().uTurnSurcharge : 0);
    };
    std::mt19937 random(5);
    u32 withLandmarks = 0, found = 0;
    const auto compare = [&](CNetworkCell& cell, u32 mode, const char* name) {
        const u32 links = cell.GetLinkCount();
        ASSERT_GT(cell.GetNodeCount(), 128u);
        LinkIndexSet zone;
        for (int i = 0; i < 6; i++)
            zone.insert(static_cast<u16>(random() % links));
        PointSearchWorkspace kept;
        const auto queries = [&](const char* when) {
            for (int i = 0; i < 25; i++)
            {
                PointQuery q;
                q.kind = kQueryLinkToLink;
                q.source = random() % links;
                q.target = random() % links;
                q.direction = random() % 2;
                q.mode = mode;
                q.uTurnPenalty = random() % 2;
                q.policy = kEndZoneEither;
                q.endZones = &zone;
                SCOPED_TRACE(testing::Message() << name << " mode " << mode << " " << when << ": " << q.source
                                                << " -> " << q.target);
                const PointAnswer plain = RunPoint(cell, q);
                kept.tightEstimate = true;
                const PointAnswer tight = RunPoint(kept, cell, q);
                ASSERT_FALSE(kept.tightEstimate);
                withLandmarks += kept.LastUsedLandmarks();
                ASSERT_EQ(tight.result, plain.result);
                if (plain.result == kSearchDone && !plain.path.empty())
                {
                    ASSERT_FALSE(tight.path.empty());
                    ASSERT_EQ(searchCost(cell, q, tight), searchCost(cell, q, plain));
                    found++;
                }
            }
        };
        ASSERT_NO_FATAL_FAILURE(queries("as loaded"));
        // A third of the links made cheaper, both ways.
        for (u32 l = 0; l < links; l += 3)
        {
            u32 values[4];
            for (u32 m = 0; m < 4; m++)
                values[m] = std::max(5u, cell.GetLinkCost(cell.GetLinkRecord(l), m, false) / 3);
            ASSERT_TRUE(cell.SetLinkValues(l, values, /*own=*/true));
            ASSERT_TRUE(cell.SetLinkValues(l, values, /*own=*/false));
        }
        ASSERT_NO_FATAL_FAILURE(queries("cheaper"));
    };
    std::vector<PlannerMap> maps;
    maps.push_back(PlannerMap::GridTown(/*columns=*/14, /*rows=*/10, /*cellNodes=*/200));
    PlannerMap berlin = PlannerMap::KitMap(/*berlin=*/true, /*cellNodes=*/1024);
    if (berlin.Loaded())
        maps.push_back(std::move(berlin));
    for (PlannerMap& map : maps)
    {
        ASSERT_TRUE(map.Loaded()) << map.Error();
        for (u32 cellId : CellsOfNodes(map))
            for (u32 mode = 0; mode < 4; mode++)
            {
                const std::unique_ptr<CNetworkCell> cell = map.Set().LoadCell(mode, cellId);
                ASSERT_TRUE(cell);
                const std::string name = "cell " + std::to_string(cellId);
                ASSERT_NO_FATAL_FAILURE(compare(*cell, mode, name.c_str()));
            }
    }
    EXPECT_GT(withLandmarks, 250u);
    EXPECT_GT(found, 200u);
}

// The landmarks' bound is the largest of D(L, x) - D(L, v) and D(v, L) -
// D(x, L) over the landmarks, or 0: whichever landmark and side gives it,
// with entries at the no-path cap on either side.
TEST(LandmarkTable, BoundIsTheLargestDifferenceOfAnyLandmark)
{
    constexpr u32 K = LandmarkTable::kLandmarks;
    constexpr u32 kCap = LandmarkTable::kNoDistance;
    LandmarkTable table;
    table.nodes = 1;
    table.from.assign(K, 100);
    table.to.assign(K, 100);
    struct Case
    {
        const char* name;
        u32 landmark;
        bool ahead; // the difference on the from side (else the to side)
        u32 node;   // the node's entry of that landmark and side
        u32 x;      // x's entry
        u32 bound;
    };
    const Case cases[] = {
        {"nothing bounds", 0, true, 100, 100, 0},
        {"first landmark ahead", 0, true, 100, 350, 250},
        {"last landmark ahead", K - 1, true, 40, 1000, 960},
        {"a middle landmark behind", 3, false, 900, 100, 800},
        {"fifth landmark behind", 4, false, 5000, 1, 4999},
        {"x beyond reach of the landmark", 6, true, 0, kCap, kCap},
        {"node at the cap bounds nothing", 2, true, kCap, 100, 0},
        {"x at the cap behind bounds nothing", 5, false, 100, kCap, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<u32> xFrom(K, 100), xTo(K, 100);
        std::fill(table.from.begin(), table.from.end(), 100u);
        std::fill(table.to.begin(), table.to.end(), 100u);
        (c.ahead ? table.from : table.to)[c.landmark] = c.node;
        (c.ahead ? xFrom : xTo)[c.landmark] = c.x;
        EXPECT_EQ(table.Bound(0, xFrom.data(), xTo.data()), c.bound);
    }
}
