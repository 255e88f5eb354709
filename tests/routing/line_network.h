// A network of three cells of one region in a row, for the planner's and the
// rebuilder's tests:
//   cell 0: A - L0 - B - L1 - C; arc C -> X
//   cell 2: X - N0 - Y; table link X -> Y; arc Y -> D (recording M2); with
//           back arcs also arc X -> C
//   cell 1: D - M0 - E - M1 - F, and M2 from D to Y', a copy of Y
// Cell 3 has a node and no links. Every node of cells 0-2 is a graph node.
// The destination cell lies about 31 km east of the others.
#pragma once

#include "routing/route_planner.h"
#include "tests/support/test_network.h"

#include <array>

// A routing context that reads no "hl.cfg".
inline RoutingContext QuietContext(u8 startPenalty = 1)
{
    RoutingContext context;
    context.parameterFile = u"/nonexistent/hl.cfg";
    context.StartPenaltySwitch = startPenalty;
    return context;
}

struct LineOptions
{
    // Y's junction has another node, unknown to every file (1), or the node
    // of cell 3 (2).
    int aliases = 0;
    // The arc X -> C.
    bool backArc = false;
    // C -> X and X -> C record each other as their opposites.
    bool recordOpposites = false;
    // M1 is one way from F: F is reached over M1 only, so M1 is cut off.
    bool cutOff = false;
    // Ids a cell apart (the ids of a cell's nodes and links).
    u16 stride = 64;
};

struct Line
{
    static constexpr std::array<u32, 4> kCost100 = {100, 100, 1000, 1000};
    static constexpr std::array<u32, 4> kCost50 = {50, 50, 500, 500};
    static constexpr u16 kGraphNode = 0x7800;        // on all four network levels
    static constexpr u16 kGraphNodeAliased = 0xF800; // ... with an extra word
    static constexpr i32 kFar = 1000000;

    explicit Line(LineOptions options = {}) : aut(net.AddRegion(u"aut", u"aut", options.stride, /*cellCount=*/4))
    {
        const u32 none = 0xFFFFFFFFu;
        TestCell& c0 = aut.Cell(0);
        for (i32 x : {0, 3200, 6400})
        {
            c0.AddNode(x, 0);
            c0.AddGraphNode(x, 0);
        }
        c0.AddLink(0, 1, kCost100);
        c0.AddLink(1, 2, kCost100);
        c0.AddArc(2, aut.NodeId(2, 0), kCost50, 0x80, options.recordOpposites ? aut.ElementId(2, 1) : none);

        TestCell& c2 = aut.Cell(2);
        c2.AddNode(9600, 0);
        c2.AddNode(12800, 0);
        c2.AddGraphNode(9600, 0);
        c2.AddGraphNode(12800, 0, options.aliases ? kGraphNodeAliased : kGraphNode);
        c2.AddLink(0, 1, kCost100);
        c2.AddGraphLink(0, 1, {100, 100, 1000, 1000}, 0x00);
        c2.AddArc(1, aut.NodeId(1, 0), kCost50, 0x80, aut.LinkId(1, 2));
        if (options.backArc)
            c2.AddArc(0, aut.NodeId(0, 2), kCost50, 0x80, options.recordOpposites ? aut.ElementId(0, 0) : none);

        TestCell& c1 = aut.Cell(1);
        for (i32 x : {kFar, kFar + 3200, kFar + 6400})
        {
            c1.AddNode(x, 0);
            c1.AddGraphNode(x, 0);
        }
        c1.AddNode(12800, 0); // Y'
        c1.AddLink(0, 1, kCost100);
        if (options.cutOff)
            c1.AddLink(2, 1, kCost100, /*flags=*/0x80);
        else
            c1.AddLink(1, 2, kCost100);
        c1.AddLink(0, 3, kCost50);

        TestCell& c3 = aut.Cell(3);
        c3.AddNode(0, 32000);
        c3.AddGraphNode(0, 32000);
        if (options.aliases)
            aut.JoinNodes(options.aliases == 1 ? 12345 : aut.NodeId(3, 0), aut.NodeId(2, 1));
        loaded = net.Load();
    }

    // Start on L0 entered at A; end on a link of cell 1 entered at `entry`.
    RouteRequestInfo Info(u32 destinationLink, u32 entry) const
    {
        RouteRequestInfo info;
        info.startLink = aut.LinkId(0, 0);
        info.startNode = aut.NodeId(0, 1);
        info.destinationLink = aut.LinkId(1, destinationLink);
        info.destinationNode = aut.NodeId(1, entry);
        return info;
    }
    i32 Plan(RoutePlanner& planner, const RouteRequestInfo& info)
    {
        return planner.Plan(info.startNode, info.destinationNode, &info);
    }

    TestNetwork net;
    TestRegion& aut;
    bool loaded = false;
};
