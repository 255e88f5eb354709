// The route planner of one leg: finds the cheapest route between two nodes
// of the road network, searching each end's cell with the graph searches and
// the graph between cells (the arcs of the graph cells) with a best-first
// search. Its result is a list of global link ids with a direction each.
//
// This file holds the planner's state and the helpers the search stands on:
// the graph-cell cache, the partial result (the cheapest path that ended
// short of the destination), the snapshot of the best route's chain of
// states, and the cost of a list of links.
//
// A planner runs on the routing worker thread, one plan at a time, with the
// worker's RoutingContext.
#pragma once

#include "core/types.h"
#include "routing/graph_cell_cache.h"
#include "routing/route_search_params.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class CNetworkDbSet;

// One link of a planned route.
struct PlannerRouteLink
{
    u32 linkId = 0;
    u16 direction = 0; // 1: travelled against the link's stored direction
    u16 joinFlag = 0;  // 1 on links laid by a plan that took over no earlier route
};

// A planner's result.
struct PlannerRoute
{
    // The last link of the cheapest partial path, its direction bit and
    // cost; partialLink is kNoLink when there is none.
    u32 partialLink = 0xFFFFFFFFu;
    u16 partialDirection = 0;
    u32 partialCost = 0;
    std::vector<PlannerRouteLink> links; // start to destination
    u32 totalCost = 0;
    // Position of each (link id, direction) in links.
    std::map<std::pair<u32, u16>, u32> indexMap;
};

constexpr u32 kNoLink = 0xFFFFFFFFu;
// Unreached cost of a planner state.
constexpr u32 kUnreachedState = 0xFFFFFFFFu;
// Bit of a state's estimate word: reached across a network-file border.
constexpr u32 kBorderCrossingBit = 0x80000000u;

// A state of the search between cells is a node together with the node it
// was entered from; its key is that pair.
using PlannerStateKey = std::pair<u32, u32>;
constexpr PlannerStateKey kNoParent = {0xFFFFFFFFu, 0xFFFFFFFFu};

struct PlannerState
{
    u32 cost = kUnreachedState;
    u32 estimate = 0; // bits 0..30 the remaining-cost estimate; kBorderCrossingBit
    u32 fromNode = 0; // key, first word
    u32 node = 0;     // key, second word
    PlannerStateKey parent = kNoParent;
    u16 arrivalIndex = 0xFFFF; // arc element (or first road link) it was entered by

    PlannerStateKey Key() const { return {fromNode, node}; }
};

// One state of the best route's chain: its key and its parent's.
struct PlannerPathEntry
{
    PlannerStateKey key;
    PlannerStateKey parent;
};

// The best route found so far: the state it ends in, that state's cost, the
// cost of its final connection to the destination, and the chain of states
// as it was when it was found (later relaxations may change their parents).
struct PlannerBestRoute
{
    PlannerStateKey key = kNoParent;
    u32 cost = kUnreachedState;
    u32 connectionCost = 0;
    std::vector<PlannerPathEntry> path;
};

class RoutePlanner
{
public:
    // Sets the context's routing mode. Graph cells come from source, or from
    // the network file set when source is null.
    RoutePlanner(RoutingContext& context, CNetworkDbSet* set, u32 routingMode, IGraphCellSource* source = nullptr);
    virtual ~RoutePlanner();
    RoutePlanner(const RoutePlanner&) = delete;
    RoutePlanner& operator=(const RoutePlanner&) = delete;

    // ---- graph-cell cache ----
    // The cached or newly loaded graph cell at the context's routing mode,
    // or null. A load that leaves too little memory sets the low-memory flag.
    CNetworkCell* GetGraphCell(u32 cellId);
    void FlushGraphCells() { m_cells.Flush(); }
    const GraphCellCache& GetGraphCellCache() const { return m_cells; }
    // The cell whose arcs are being expanded; kNoCell when none.
    void SetPinnedCell(u32 cellId) { m_pinnedCell = cellId; }
    bool IsLowMemory() const { return m_lowMemory; }

    // ---- partial result ----
    // Keeps the last link of path (cell-local references: low 15 bits the
    // link of cellId, bit 15 the direction) as the partial result unless one
    // of lower cost is held. An empty path, or a link that cannot be given a
    // global id, changes nothing.
    void RecordPartialResult(const std::vector<u16>& path, u32 cost, u32 cellId);
    bool HasPartialResult() const { return m_result.partialLink != kNoLink; }

    // ---- best route's chain ----
    // Copies the chain of states from found back to a first state (parent
    // -1, -1) or to a state whose parent is not held.
    void TracePath(PlannerBestRoute& best, const PlannerState* found) const;
    // Writes the copied parents back into the states and empties the copy.
    void RestorePathParents(PlannerBestRoute& best);

    // The summed cost of links at the routing mode: arcs from their graph
    // cell, road links from their cell loaded without the detail part. Ends
    // at the first link that cannot be resolved, with the sum so far.
    u32 SumRouteCost(const std::vector<PlannerRouteLink>& links);

    const PlannerRoute& GetResultRoute() const { return m_result; }
    PlannerRoute& GetResultRoute() { return m_result; }
    // The states of the current plan by key.
    std::map<PlannerStateKey, PlannerState>& GetStates() { return m_states; }
    RoutingContext& GetContext() { return m_context; }

private:
    RoutingContext& m_context;
    bool m_lowMemory = false;
    u32 m_pinnedCell = kNoCell;
    u32 m_heuristicVariant = 0;
    PlannerRoute m_result;
    i32 m_startPoint[2] = {0x7fffffff, 0x7fffffff};
    i32 m_destinationPoint[2] = {0x7fffffff, 0x7fffffff};
    u32 m_planMode = 1;
    CNetworkDbSet* m_set;
    std::map<PlannerStateKey, PlannerState> m_states;
    GraphCellCache m_cells;
    NetworkGraphCellSource m_setSource;
    IGraphCellSource* m_cellSource;
};
