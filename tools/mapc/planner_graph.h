// The route planner's graph of a cell, written as the cell's detail part
// (mapdata/network_format.h): what the search between cells reads.
//
//  - Graph nodes: the cell's own nodes, then its copies of nodes of other
//    regions (NetworkPlan keeps them in that order), with their positions.
//  - Portals are the graph nodes where a route can leave or enter the cell:
//    ends of links to or from other cells, and the copies above. A portal
//    lists the portals it reaches inside the cell; the cost of each target in
//    each route mode 0..3 (level table k) is the cell's node search
//    (routing/graph_search.h) at that mode, and the target's level byte holds
//    the first link's position at the portal (high nibble) and the last
//    link's position at the target (low nibble; 15 beyond 14). A target whose
//    cheapest path runs through another portal of the mode's network level in
//    every mode is left out: the planner reaches it through that portal.
//  - Arcs: every link to another cell of the same region is an arc element
//    of its start's cell and, travelled backwards, of its end's cell, with
//    the link's costs and mode bits; its recorded id is the link. Links into
//    another region end at a copy, which the link files join to the node it
//    stands for: the planner crosses there through the node's alias group.
//  - Node flags: network level k (bit 11 + k) for nodes on a road of class
//    kPlannerLevelClass[k] or better; far from both ends of a route only those
//    nodes are expanded (RouteSearchParams::levelRadius). Graph nodes whose junction lies in two regions carry
//    an extra word: the junction's node id in its own region.
//
// A cell with more than 4095 graph nodes gets no graph: plans cannot start
// or pass there.
#pragma once

#include "tools/mapc/network_plan.h"
#include "tools/mapwrite/network_writer.h"
#include "tools/osm/osm_model.h"

#include <array>
#include <cstdint>
#include <vector>

// Road classes (mapdata/shape_format.h) of each mode's network level.
inline constexpr std::array<uint16_t, 4> kPlannerLevelClass = {3, 3, 4, 4}; // secondary, tertiary
inline constexpr uint32_t kMaxGraphNodes = 0x0FFF;

// What the graphs of all cells share: the best road class at each model node.
struct PlannerGraphInput
{
    PlannerGraphInput(const OsmModel& model, const NetworkPlan& plan);

    const OsmModel& model;
    const NetworkPlan& plan;
    std::vector<uint16_t> nodeClass;   // per model node, the lowest class number of its roads
    std::vector<bool> crossRegion;     // per model node: some cell of another region holds a copy
};

struct PlannerGraphStats
{
    uint32_t portals = 0;
    uint32_t tableLinks = 0;
    uint32_t arcs = 0;
    uint32_t cellsWithoutGraph = 0;
};

// The detail part of plan cell `cell`, whose road graph is `roads` (as
// written). False only when the tables cannot be laid out.
bool BuildPlannerGraph(const PlannerGraphInput& input, uint32_t cell, const NetworkCellGraph& roads,
                       NetworkCellDetail& detail, PlannerGraphStats& stats);
