// Small road cells for the graph search tests, drawn in metres east and
// north of a point in Berlin and loaded in memory (tests/support's TestCell).
//
//   SearchSketch s;
//   u16 a = s.Node(0, 0), b = s.Node(100, 0);
//   u16 road = s.Link(a, b, 100);
//   auto cell = s.Load();
//
// PointQuery and RunPoint run the goal-directed search with the test's
// choices and hand back all it gives.
#pragma once

#include "mapdata/network_cell.h"
#include "routing/point_search.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

class SearchSketch
{
public:
    static constexpr u16 kTwoWay = 0xC0;
    static constexpr u16 kOneWay = 0x80; // enterable at its start node only
    static constexpr u16 kConnector = 0x1000;
    static constexpr u16 kEndZone = 0x0C;

    u16 Node(double east, double north)
    {
        constexpr double kUnitsPerMetre = 3600000.0 / 111195.0;
        constexpr double kLat = 52.5, kLon = 13.4;
        const double y = kLat * 3600000.0 + north * kUnitsPerMetre;
        const double x = kLon * 3600000.0 + east * kUnitsPerMetre / std::cos(kLat * M_PI / 180.0);
        return cell.AddNode(static_cast<i32>(std::lround(x)), static_cast<i32>(std::lround(y)));
    }
    // A link costing the same in every mode.
    u16 Link(u16 from, u16 to, u32 cost, u16 flags = kTwoWay)
    {
        return cell.AddLink(from, to, {cost, cost, cost, cost}, flags);
    }
    std::unique_ptr<CNetworkCell> Load() const { return LoadTestCell(cell, /*raw=*/false); }

    TestCell cell;
};

// The random draws of a test grid, repeatable from their seed.
struct GridDraws
{
    u32 state;
    u32 operator()(u32 n)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

// size x size nodes 120 units apart, each drawn up to 40 units off its
// place, row by row.
inline std::vector<u16> GridNodes(SearchSketch& s, u32 size, GridDraws& next)
{
    std::vector<u16> node(size * size);
    for (u32 r = 0; r < size; r++)
        for (u32 c = 0; c < size; c++)
            node[r * size + c] = s.Node(120.0 * c + next(40), 120.0 * r + next(40));
    return node;
}

// A grid of size x size nodes, a little off square, whose streets are drawn
// at random from seed: one-ways, two-ways, short connectors and end-zone
// links, with forbidden turns (kinds 1 and 3) across it.
inline std::unique_ptr<CNetworkCell> RuleGrid(u32 size, u32 seed)
{
    GridDraws next{seed};
    SearchSketch s;
    const std::vector<u16> node = GridNodes(s, size, next);
    auto link = [&](u16 from, u16 to) {
        const u32 kind = next(10);
        if (kind == 0)
            return s.Link(from, to, 10 + next(25), SearchSketch::kTwoWay | SearchSketch::kConnector);
        if (kind == 9)
            return s.Link(from, to, 60 + next(200), SearchSketch::kTwoWay | SearchSketch::kEndZone);
        return s.Link(from, to, 60 + next(200), kind < 3 ? SearchSketch::kOneWay : SearchSketch::kTwoWay);
    };
    std::vector<u16> east(size * size, kNoIndex), north(size * size, kNoIndex);
    for (u32 r = 0; r < size; r++)
        for (u32 c = 0; c < size; c++)
        {
            if (c + 1 < size)
                east[r * size + c] = link(node[r * size + c], node[r * size + c + 1]);
            if (r + 1 < size)
                north[r * size + c] = link(node[r * size + c], node[(r + 1) * size + c]);
        }
    for (u32 k = 0; k < size; k++)
    {
        const u32 r = next(size - 1), c = next(size - 2);
        s.cell.AddSequence(1, {east[r * size + c], east[r * size + c + 1]});
        s.cell.AddSequence(3, {east[r * size + c], north[r * size + c + 1], east[(r + 1) * size + c + 1]});
    }
    return s.Load();
}

struct PointQuery
{
    u32 kind = kQueryNodeToNode;
    u32 source = 0;
    u32 target = 0;
    u32 direction = 0;
    bool stopAtFirstReach = false;
    u32 mode = 0;
    bool uTurnPenalty = false;
    u32 policy = kEndZoneNever;
    const LinkIndexSet* endZones = nullptr;
    u32 costBound = kNoCostBound;
};

// A query of a random kind between random ends in the cell (nodes or links,
// as the kind takes them) in a random direction; the other fields as made.
inline PointQuery RandomQuery(std::mt19937& random, const CNetworkCell& cell)
{
    const u32 nodes = cell.GetNodeCount(), links = cell.GetLinkCount();
    PointQuery q;
    q.kind = random() % 6;
    const bool linkSource = q.kind == kQueryLinkToNode || q.kind == kQueryLinkToLink;
    const bool linkTarget =
        q.kind == kQueryNodeToLinkBackward || q.kind == kQueryLinkToLink || q.kind == kQueryNodeToLink;
    q.source = random() % (linkSource ? links : nodes);
    q.target = random() % (linkTarget ? links : nodes);
    q.direction = random() % 4;
    return q;
}

struct PointAnswer
{
    i32 result = 0;
    std::vector<u16> path;
    u32 cost = 0;
    i32 reached = 0;
    u32 expanded = 0;
};

// Two searches of one query agree on every field of their answers.
inline void AssertSameAnswer(const PointAnswer& a, const PointAnswer& b)
{
    ASSERT_EQ(a.result, b.result);
    ASSERT_EQ(a.path, b.path);
    ASSERT_EQ(a.cost, b.cost);
    ASSERT_EQ(a.reached, b.reached);
    ASSERT_EQ(a.expanded, b.expanded);
}

inline PointAnswer RunPoint(PointSearchWorkspace& ws, const CNetworkCell& cell, const PointQuery& q)
{
    static const RouteSearchParams params;
    PointAnswer a;
    a.result = PointToPointSearch(ws, params, q.kind, q.direction, &cell, q.mode, q.source, q.target, a.path, a.cost,
                                  a.reached, q.uTurnPenalty, q.policy, /*targetPoint=*/nullptr, &a.expanded, q.endZones,
                                  q.stopAtFirstReach, q.costBound);
    return a;
}

// With a workspace of its own.
inline PointAnswer RunPoint(const CNetworkCell& cell, const PointQuery& q)
{
    PointSearchWorkspace ws;
    return RunPoint(ws, cell, q);
}
