// The road network of a data set, planned before anything is written: the
// drivable roads cut into links at junctions and way ends, the junction
// nodes cut into cells of bounded size (KdSplit), the cells shared out among
// the data set's regions, and every node and link numbered in its region's
// id range.
//
// A link lies in the cell of its start node. When its end node lies in
// another cell, the cell holds a border copy of that node (after its own
// nodes); the link files join each copy to the node it stands for, and the
// node to itself, so the road network service reports the real node and
// gathers a node's links from every cell (see BorderNodePairs).
// A cell's own nodes come first, those no link of another cell reaches
// (inner nodes) before those other cells hold copies of; with the copies
// these are its border nodes. Copies of nodes of another region come before
// copies of nodes of the same region: the own nodes and those copies are the
// cell's graph nodes for route planning between cells (tools/mapc/
// planner_graph.h). The cell's forbidden link sequences come from
// tools/mapc/turn_restrictions.h.
#pragma once

#include "tools/mapc/kd_split.h"
#include "tools/osm/osm_model.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RegionTarget
{
    std::u16string code; // country code of the region table
    std::u16string stem; // region stem
    uint32_t firstId = 0;
    uint32_t endId = 0;
};

struct NetworkLimits
{
    uint32_t maxCellNodes = 1024; // junction nodes of a cell, border copies aside
    uint32_t maxCellLinks = 4096;
};

struct PlannedLink
{
    uint32_t road = 0;  // index into OsmModel::roads
    uint32_t first = 0; // positions in the road's node list
    uint32_t last = 0;
    uint32_t start = 0; // model node indices
    uint32_t end = 0;
    double metres = 0;
    uint32_t cell = 0;
    uint16_t local = 0;
    uint32_t id = 0;      // global id
    uint32_t shapeId = 0; // the level-0 road element drawing it, set by the shapes
};

struct PlannedCell
{
    uint32_t region = 0;
    uint32_t relative = 0;       // cell number within the region's file
    // Model node indices: the cell's own nodes, inner ones first (no link
    // of another cell ends there), then its border copies.
    std::vector<uint32_t> nodes;
    uint32_t ownNodes = 0;
    uint32_t innerNodes = 0;     // nodes below are inner nodes, the others border nodes
    uint32_t graphNodes = 0;     // own nodes and the copies of other regions' nodes after them
    std::vector<uint32_t> links; // indices into NetworkPlan::links, in local order
    // Links of other cells of the same region that end at an own node: each
    // is an arc of this cell when it may be travelled backwards.
    std::vector<uint32_t> incoming;
    uint32_t arcs = 0;           // the route planner's arc elements (planner_graph.h)
    std::vector<std::vector<uint16_t>> forbidden; // link sequences (local indices) never to complete
    // Such sequences whose links lie in this and other cells (indices into
    // NetworkPlan::links), written by the links' global ids.
    std::vector<std::vector<uint32_t>> forbiddenAcross;
};

struct PlannedRegion
{
    RegionTarget target;
    uint32_t firstCell = 0;
    uint32_t cellCount = 0;
    uint16_t stride = 1;
};

struct NetworkPlan
{
    std::vector<PlannedLink> links;
    std::vector<PlannedCell> cells;
    std::vector<PlannedRegion> regions;
    std::vector<std::vector<uint32_t>> roadLinks; // per road: its links in way order (drivable roads)
    std::vector<uint16_t> roadSpeedValues;        // per road: its links' speed value (speed_build.h); may be empty
    std::vector<uint32_t> nodeCell;               // per model node: its cell, or kNoCell
    std::vector<uint16_t> nodeLocal;
    KdSplit split;                                // locates any position in a cell

    static constexpr uint32_t kNoCell = 0xFFFFFFFFu;
    uint32_t NodeId(uint32_t cell, uint16_t local) const;
    // The region whose cells hold the position.
    uint32_t RegionAt(const MapPoint& p) const { return cells[split.Locate(p)].region; }
};

bool PlanNetwork(const OsmModel& model, const std::vector<RegionTarget>& regions, const NetworkLimits& limits,
                 NetworkPlan& plan, std::string& error);

struct PlannerGraphInput;
struct PlannerGraphStats;

// The region's "nw" file, with the shape ids the shapes have set and each
// cell's graph for the route planner (tools/mapc/planner_graph.h).
bool WriteNetworkRegion(const PlannerGraphInput& input, uint32_t region, uint32_t dataVersion, uint32_t packPreset,
                        const std::string& path, PlannerGraphStats& stats, std::string& error);

// The pairs of the region's link file: (border copy, node) for the copies in
// its cells and (node, node) for its nodes that have copies.
std::vector<std::pair<uint32_t, uint32_t>> BorderNodePairs(const NetworkPlan& plan, uint32_t region);
