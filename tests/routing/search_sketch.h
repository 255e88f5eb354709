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

#include <cmath>
#include <memory>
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
};

struct PointAnswer
{
    i32 result = 0;
    std::vector<u16> path;
    u32 cost = 0;
    i32 reached = 0;
    u32 expanded = 0;
};

inline PointAnswer RunPoint(PointSearchWorkspace& ws, const CNetworkCell& cell, const PointQuery& q)
{
    static const RouteSearchParams params;
    PointAnswer a;
    a.result = PointToPointSearch(ws, params, q.kind, q.direction, &cell, q.mode, q.source, q.target, a.path, a.cost,
                                  a.reached, q.uTurnPenalty, q.policy, /*targetPoint=*/nullptr, &a.expanded, q.endZones,
                                  q.stopAtFirstReach);
    return a;
}

// With a workspace of its own.
inline PointAnswer RunPoint(const CNetworkCell& cell, const PointQuery& q)
{
    PointSearchWorkspace ws;
    return RunPoint(ws, cell, q);
}
