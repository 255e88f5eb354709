// The route planner of one leg: finds the cheapest route between two nodes
// of the road network, searching each end's cell with the graph searches and
// the graph between cells with a goal-directed best-first search. Its result
// is a list of global link ids with a direction each.
//
// A plan runs in numbered steps, the numbers route_plan.cpp's comments use:
// 1 start (plan mode, progress), 2-3 both ends and their cells, 4 regions
// and "hl.cfg", 5 the start cell's search, 6 the destination's end zone,
// 7 the route inside one cell, 8 the start cell's graph, 9 seeds, 10 the
// destination table, 11 the search between cells, 12 a state's expansion,
// 13 a state's connection to the destination, 14 no route found, 15 the
// best route unpacked into road links, 16 clean-up.
//
// The graph between cells (tools/mapc/planner_graph.h writes it): a cell's
// graph nodes are its first nodes; a node's table lists the graph nodes of
// its cell it reaches, with a cost per routing mode; arc elements
// (CNetworkElement) lead from a graph node to a node of another cell; a
// junction that lies in two network files is one alias group of the link
// files. A plan
//  - searches the start cell from the start link (or node) and seeds every
//    graph node it reached (and, for a border copy it reached, the node the
//    copy stands for), and tries the direct route when both ends lie in one
//    cell;
//  - keeps, per destination link, the cost from each graph node of the
//    destination cell to that link (the destination table) and the nodes
//    that cannot reach it (dead nodes);
//  - expands states (a node with the node it was entered from) cheapest
//    first by cost plus the estimate of EstimateCost (on a small map, from
//    its second fresh plan on, at least the bound of landmark distances over
//    the map's whole node graph: MapLandmarks), never back along the
//    road link a state came by; a state in the destination cell is also
//    connected to the destination, by the search from that link (or from
//    its node; each such search runs once per plan for its link and node,
//    or its node, and later states there read its answer). A moving
//    vehicle's state that came across a cell border, beyond the start cell
//    and within half the U-turn surcharge, also goes round the cheapest loop
//    of its node's cell back to the node (WaysRound: a goal-directed search
//    per link of the node that is no bridge of the cell's roads and may
//    still beat the U-turn and the cheapest so far, bounded by them; the
//    state (node, node), entered kArrivedRound; a node's way round kept
//    from plan to plan while its cell's costs hold), so it may then drive
//    back the road it came by. Once a
//    route is known the search goes on until no open state can lead to a
//    cheaper one (a re-plan, and a plan in a cell nothing leads out of, for
//    an expansion budget);
//  - unpacks the chain of states into road links: table links by a search in
//    their cell, arcs as the road link they record, the start and the end by
//    searches in the two end cells.
// Re-plans (plan modes 2 and 3) take over the rest of the previous route
// where the search meets it. Status codes: see Plan.
//
// A planner runs on the routing worker thread, one plan at a time, with the
// worker's RoutingContext.
//
// Types: PlannerState (key: the node and the node it was entered from; how it
// was entered: first state, table link, arc, alias; kept in a PairKeyMap,
// pair_key_map.h). PlannerScratch, made at a context's first plan and shared
// by all its planners: the state map and open list, a plan inside one cell's
// list of first states, the in-cell search workspaces and the start and
// destination searches' node states, the estimate's position cache and the
// start graph cells' node positions on the sphere (GraphNodeVectors, per graph
// stamp, the last 16 kept: KeptNodeVectors) and road cells' border copies
// (BorderCopies, KeptBorderCopies), the graph and base cells the context's
// planners loaded (SharedCells), the buffers the paths and the route are
// laid in; a planner handed out per calculation sets up no tables. FindNodeCell: the ids of the plan's
// two end cells are read off the cell's first id (CellIdSpan), as far as the
// network set confirms the span, without its lock; others from the set; the
// spans of the last end cells are kept in the scratch while the set's content
// stamp is unchanged, and the plan's end nodes placed by them first.
// DestinationTable and NodeIndexFlags (the destination table and dead nodes by
// node index, filled in one pass); PlannerRoute (RouteIndexMap: the first
// position of each link and direction, a sorted vector built at once at the
// first look after RebuildIndexMap; IndexMap), PlannerBestRoute,
// RouteRequestInfo, PlannerCounters; GetGraphCell, FlushGraphCells,
// RecordPartialResult, TracePath, RestorePathParents, SumRouteCost.
//
// Plan (route_plan.cpp, a PlanRun): ends and cells, the start-cell search and
// seeds, the route inside one cell, the destination table and dead nodes per
// destination link, the budgeted best-first search between cells with
// EstimateCost and RelaxArc, the level rule, alias groups with the crossing
// bit, the take-over of the previous route in plan modes 2/3, the final
// connection, unpacking. With both ends in one cell every first state is
// connected as it comes out, never expanded (so they come from one list sorted
// in the open list's order, outside the state map; SetOneCellList(false) sends
// them through the open list): one dearer than a complete route inside the
// cell, which the search would pass over, is not made (what its estimate
// leaves, the budgets widened for a far destination and the mode's last
// factor, is left as before). In a cell nothing leads out of (a map of one
// cell) a new route of a moving vehicle is the complete route inside the
// cell from the start link, at once (SetClosedCellShortCut). The graph it
// reads is the compiler's
// (tools/mapc/planner_graph.h): graph nodes = a cell's first nodes (own nodes,
// then copies of other regions' nodes); table links between portals with a
// cost per mode; arcs = links to other cells of the region, laid into routes
// as the road link they record; junctions across network files are alias
// groups of the link files (a copy's group is its node's). A cell's graph node
// i is its road node i. Plan mode 2 estimates 0; E0 (the start's estimate,
// variant 1) gates the take-over, so it happens where the estimate exceeds
// the cost so far (large factors).
//
// Rebuild (route_rebuilder.cpp): end nodes (GetLinkEndNodes; two ends in one
// cell share one road cell load; both ends' look-ups under one taking of the
// set's lock), an arc start against itself as its opposite (GetOppositeLinkId:
// the recorded element id, else the arc leading back), then plans: with the
// info record; an arc destination from its to-node; without the record beside
// the route held; reset and from scratch (not after -2). An arc start plans
// from its from-node. NormaliseArcIds (a route without arcs, told under one
// lock taking, is left alone; a recorded element: that arc reversed; a
// recorded road link: in the arc's direction along it), DropDoubledEntry,
// CutStartLinkCycles (unless StartPenaltySwitch or quick plan; each cut
// logged). Copies own their cell cache and destination table; the search
// tables and the shared cells are their context's scratch.
//
// Speed: the level rule. Within RouteSearchParams::levelRadius metres of
// either end (a square, NearArea in route_region.h) every graph node is
// expanded; beyond it only the nodes the compiler flags for the routing
// mode's network level (roads of class kPlannerLevelClass or better: the
// secondary network for time, the tertiary one for length), so a long plan
// climbs onto the main roads within a few cells of its start and leaves them
// near its destination. In a cell whose nodes all lie beyond both areas an
// expansion reads only the list entries to nodes of the level (LevelListMemo,
// kept per cell under its graph stamp) and its node's arcs alone
// (ArcsByNodeMemo, likewise); the node memos' storage is lent to each plan
// (PlanMemoStore, with the containers a plan fills most); the unpacking reads
// a table link's in-cell path kept from an earlier plan under the base cell's
// stamps (UnpackPathMemo); a repeat expansion of a node only
// the entries and arcs no earlier expansion of it at no greater cost could
// relax, narrowed by each repeat to what it could not relax. The ids of the
// cells a plan meets are placed by spans the network set confirmed once per
// cell while its content stamp holds (m_metIds, kept from plan to plan, with
// a hint per block of ids), not under the set's lock at every look-up. The
// regions of the country list no longer bound the rule: a network file can
// be a whole town. The estimate is metres and time
// costs 1/1000 min (1 per metre at 60 km/h, 2 at 30), so between the ends
// the search still widens; a re-plan in plan mode 3 takes over the old route
// only where it runs faster than 60 km/h (cost + estimate below the start's
// estimate); plan mode 2 (no estimate) meets the old route within a few cells
// and takes it over.
//
// Threads: the planner runs on the routing worker, one calculation at a time,
// on the worker's RoutingContext (retry flag, progress signal, parameter
// block); no locks of its own. Cell loads take the network set's lock; an
// alias list is copied under it.
#pragma once

#include "core/geo.h"
#include "core/types.h"
#include "mapdata/query_area.h"
#include "routing/graph_cell_cache.h"
#include "routing/graph_search.h"
#include "routing/pair_key_map.h"
#include "routing/point_search.h"
#include "routing/route_distance.h"
#include "routing/route_region.h"
#include "routing/route_search_params.h"
#include "routing/search_state.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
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

// The position of each (link id, direction) in a route's links: the first
// one where a pair comes more than once. Sorted by key in one vector, built
// at once from the links (Rebuild); find gives null for end.
class RouteIndexMap
{
public:
    using Key = std::pair<u32, u16>;
    struct Entry
    {
        Key first;
        u32 second;
        bool operator==(const Entry&) const = default;
    };

    void Rebuild(const std::vector<PlannerRouteLink>& links);
    const Entry* find(const Key& key) const
    {
        const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                         [](const Entry& e, const Key& k) { return e.first < k; });
        return it != m_entries.end() && it->first == key ? &*it : nullptr;
    }
    const Entry* end() const { return nullptr; }
    size_t count(const Key& key) const { return find(key) ? 1 : 0; }
    // The key's position; the key must be held.
    u32 at(const Key& key) const { return find(key)->second; }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    bool operator==(const RouteIndexMap&) const = default;

private:
    static constexpr size_t kInsertionSortedLinks = 32;
    std::vector<Entry> m_entries;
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

    // Position of each (link id, direction) in links. Every change of links
    // is followed by RebuildIndexMap, which leaves the map to be made at the
    // first look: only a re-plan that takes over the route looks it up, so
    // most routes never need it.
    const RouteIndexMap& IndexMap() const
    {
        if (m_indexPending)
        {
            m_index.Rebuild(links);
            m_indexPending = false;
        }
        return m_index;
    }
    // The map to be made from links at the next look (RebuildIndexMap).
    void MarkIndexStale()
    {
        m_index.clear();
        m_indexPending = true;
    }
    // An empty map, for a route emptied of its links.
    void ClearIndex()
    {
        m_index.clear();
        m_indexPending = false;
    }

private:
    mutable RouteIndexMap m_index;
    mutable bool m_indexPending = false;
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

// How a state was entered, which says what its arrival index means.
enum PlannerArrival : u8
{
    kArrivedFirst = 0, // a first state: the road link by which the start-cell search entered the node
    kArrivedTable = 1, // a link of the from-node's table: the position of the last road link at the node
    kArrivedArc = 2,   // an arc element of the from-node's graph cell: the element's index
    kArrivedAlias = 3, // the same junction in another network file: 0xFFFF
    // A way round from the node back to it inside its cell (key: the node
    // twice): the first road link (kAgainstBit: travelled against its stored
    // direction); the slot is the last one's.
    kArrivedRound = 4,
    // A path inside the from-node's cell that leaves it by a given link (a
    // turn forbidden across cells bars the table's): that first road link,
    // as kArrivedRound's; the slot is the last one's at the node.
    kArrivedFromLink = 5,
};

struct PlannerState
{
    u32 cost = kUnreachedState;
    u32 estimate = 0; // bits 0..30 the remaining-cost estimate; kBorderCrossingBit
    u32 fromNode = 0; // key, first word
    u32 node = 0;     // key, second word
    PlannerStateKey parent = kNoParent;
    u16 arrivalIndex = 0xFFFF;
    u8 arrival = kArrivedFirst;
    // Position of the road link the state arrived by in its node's link list
    // (15: unknown): a table link that starts with it would turn back.
    u8 arrivalSlot = 15;
    u32 ordinal = 0; // open-list reference

    PlannerStateKey Key() const { return {fromNode, node}; }
    u32 Estimate() const { return estimate & ~kBorderCrossingBit; }
    bool Crossed() const { return (estimate & kBorderCrossingBit) != 0; }
};

// One state of the best route's chain: its key and its parent's.
struct PlannerPathEntry
{
    PlannerStateKey key;
    PlannerStateKey parent;
};

// Every state of a plan by key; a state stays where it is while others are
// added.
using PlannerStateMap = PairKeyMap<PlannerState>;

// The positions on the sphere of a cell's graph nodes (the estimates of a
// plan's first states), worked out once per link graph: its cell's graph
// stamp, which a copy of the cell shares.
class GraphNodeVectors
{
public:
    // The table's vectors by node index.
    const CVector3* For(const CCellNodeTable& table, u64 graphStamp);
    // The least and greatest of each component over the vectors For gave
    // last (zero for a table without nodes).
    const CVector3& Low() const { return m_low; }
    const CVector3& High() const { return m_high; }

private:
    u64 m_builtFor = 0; // stamps start at 1
    std::vector<CVector3> m_vectors;
    CVector3 m_low, m_high;
};

// The last few values kept each under a graph stamp (stamps start at 1):
// Of(stamp) gives the entry of that stamp, else the one used least lately,
// which `fresh` then says must be built anew. Mostly the entry of the last
// look is asked for again.
template <class T, u32 N>
class StampedSlots
{
public:
    static constexpr u32 kSlotCount = N;
    T& Of(u64 stamp, bool& fresh)
    {
        m_tick++;
        fresh = false;
        if (Entry& last = m_entries[m_last]; last.stamp == stamp)
        {
            last.used = m_tick;
            return last.value;
        }
        Entry* pick = &m_entries[0];
        for (Entry& e : m_entries)
        {
            if (e.stamp == stamp)
            {
                pick = &e;
                break;
            }
            if (e.used < pick->used)
                pick = &e;
        }
        fresh = pick->stamp != stamp;
        pick->stamp = stamp;
        pick->used = m_tick;
        m_last = static_cast<u32>(pick - m_entries.data());
        return pick->value;
    }

private:
    struct Entry
    {
        T value;
        u64 stamp = 0;
        u64 used = 0;
    };
    std::array<Entry, N> m_entries;
    u32 m_last = 0;
    u64 m_tick = 0;
};

// The node vectors of the last start graph cells, each kept under its graph
// stamp (plans between the cells of a district come back to them); a new
// entry is built by GraphNodeVectors::For.
class KeptNodeVectors
{
public:
    static constexpr u32 kSlotCount = 16;
    GraphNodeVectors& Of(u64 graphStamp)
    {
        bool fresh = false;
        return m_slots.Of(graphStamp, fresh);
    }

private:
    StampedSlots<GraphNodeVectors, kSlotCount> m_slots;
};

// What the network set tells of the nodes of a start cell past its graph
// nodes: whether one is a border copy (stands for a node of another cell),
// and then the node it is joined to and where that lies. It comes from the
// cell and the set alone, so it is kept under the road cell's graph stamp
// with the set's content stamp and the cell's id (the last 16 start cells),
// each node asked the first time a plan's start search reaches it.
struct BorderCopies
{
    struct Node
    {
        u32 joined = 0; // the global id of the node the copy stands for
        u32 cellId = 0; // that node's cell and index there
        u16 index = 0;
        u8 told = 0; // 0 not asked yet, 1 no border copy, 2 a border copy
    };
    u64 setStamp = 0; // 0: kept for one plan only
    u32 cellId = 0;
    u32 graphNodes = 0;
    std::vector<Node> nodes; // by node index less graphNodes
};

class KeptBorderCopies
{
public:
    static constexpr u32 kSlotCount = 16;
    // The entry of the stamp (fresh: one to build anew).
    BorderCopies& Of(u64 graphStamp, bool& fresh) { return m_slots.Of(graphStamp, fresh); }

private:
    StampedSlots<BorderCopies, kSlotCount> m_slots;
};

// The restriction indexes (the cell's own forbidding sequences) of the last
// cells the joins and the laid route's cost looked at, each kept under its
// cell's graph stamp and built anew in an entry of another stamp.
class KeptRestrictions
{
public:
    static constexpr u32 kSlotCount = 16;
    RestrictionIndex& Of(const CNetworkCell& cell)
    {
        bool fresh = false;
        RestrictionIndex& index = m_slots.Of(cell.GetGraphStamp(), fresh);
        if (fresh)
            index.Build(cell);
        return index;
    }

private:
    StampedSlots<RestrictionIndex, kSlotCount> m_slots;
};

// A cell's ids run on from its node 0's, one per node or link: as far as
// the network set confirms it, so that the ids are placed without asking the
// set (and taking its lock). count 0: not known.
struct CellIdSpan
{
    u32 cellId = kNoCell;
    u32 first = 0;
    u32 count = 0;

    bool Holds(u32 id) const { return id - first < count; }
};

// The tables every planner on one context uses (RoutingContext::scratch):
// the state map and open list of the search between cells, the workspaces of
// the searches inside a cell and the estimate's cache of node positions on
// the sphere. Only one plan runs at a time on a context and every plan
// leaves the states empty, so the planners of a context share them; their
// storage stays for the next plan.
// What plans keep of the ways round a loop of roads (PlanRun::WaysRound),
// each item under the cost stamp of the graph cell it was worked out in (a
// cell loaded again or written to has a new one).
struct WaysRoundMemo
{
    // A graph cell's road graph: per link, whether it is a bridge (every
    // path from one end to the other drives it); whether the search adds
    // nothing to the links' costs on a way round (no connector links, no
    // turn restrictions).
    struct Cell
    {
        u64 costStamp = 0; // stamps start at 1
        bool plain = false;
        std::vector<u8> bridge;
    };
    // A graph node's cheapest way round in a routing mode under a U-turn
    // surcharge: its cost, the link reference it leaves by (kNoIndex: none)
    // and the slot of the link it comes back by.
    struct Node
    {
        u64 costStamp = 0;
        u32 mode = 0;
        u32 uTurn = 0;
        u32 cost = 0;
        u16 first = kNoIndex;
        u8 slot = 0;
    };
    // At most so many kept, then emptied.
    static constexpr size_t kMostCells = 256;
    static constexpr size_t kMostNodes = 1u << 14;
    std::unordered_map<u32, Cell> cells; // by cell id
    PairKeyMap<Node> nodes;              // by (cell id, node)
};

// What plans keep of a graph cell's node lists for the level rule: per node,
// the positions of the list entries whose target lies on a network level,
// and the box of the cell's nodes. Far from both ends of a plan (the box
// outside both near areas) only those entries lead anywhere, so an
// expansion there reads them alone. Kept under the cell's graph stamp (a
// cell loaded again has a new one; the lists' targets and the node flags
// are never written).
struct LevelListMemo
{
    struct Cell
    {
        u64 graphStamp = 0; // stamps start at 1
        u32 level = 0;
        i32 minX = 0, minY = 0, maxX = -1, maxY = -1; // no node: an empty box
        std::vector<u32> first;   // node r's positions: positions[first[r]] to positions[first[r + 1]]
        std::vector<u16> positions;
    };
    // At most so many cells kept, then emptied.
    static constexpr size_t kMostCells = 512;
    std::unordered_map<u32, Cell> cells; // by cell id
    u64 generation = 0;                  // counts the emptyings
};

// What plans keep of a graph cell's arc elements: their positions by start
// node, each node's in element order (order[first[n]] to order[first[n + 1]]),
// so an expansion reads its node's arcs alone. Kept under the cell's graph
// stamp and element count (an override writes values and flags, never a
// start node).
struct ArcsByNodeMemo
{
    struct Cell
    {
        u64 graphStamp = 0; // stamps start at 1
        size_t elements = 0;
        std::vector<u32> first;
        std::vector<u32> order;
    };
    // At most so many cells kept, then emptied.
    static constexpr size_t kMostCells = 512;
    std::unordered_map<u32, Cell> cells; // by cell id
    std::vector<u32> next;               // the index's fill positions while it is made
};

// What plans keep of the searches inside a base cell that lay a table link's
// path when a route is unpacked (node to link or node to node, end zones
// never, no start run): each search's result is a function of the cell's
// graph and costs (its stamps), the mode, the U-turn surcharge and whether
// a U-turn is charged, so the next route through the same table link reads
// it here. At most kMostEntries kept, then emptied.
struct UnpackPathMemo
{
    struct Entry
    {
        u64 graphStamp = 0; // stamps start at 1
        u64 costStamp = 0;
        u32 kind = 0;
        u32 mode = 0;
        u32 uTurn = 0;
        u32 source = 0;
        u32 target = 0;
        bool uTurnCharged = false;
        i32 result = 0;
        u32 cost = 0;
        u32 expanded = 0; // the search's expansions, counted again at each reading
        std::vector<u16> path;
    };
    static constexpr size_t kMostEntries = 4096;
    std::unordered_map<u64, Entry> entries; // by a hash of the key; the entry holds it whole
};

// The storage of a plan's memos of the graph nodes it met (route_plan.cpp),
// lent to each plan and emptied by it; freed where it grew large.
struct PlanMemoStore;
using PlanMemoStorePtr = std::unique_ptr<PlanMemoStore, void (*)(PlanMemoStore*)>;

// What plans keep of the landmark distances over the whole node graph of a
// small map, for the estimate of the search between cells: the road nodes
// of every cell (a cell's graph node i is its road node i), their steps
// being each cell's road links (at the per-link costs the searches inside a
// cell charge), its table links (at the compiler's costs) and its arcs to
// other cells (at the arc's cost), each a step the search can take for no
// less. Laid out only for a map of one or more network files of at most
// kMostCells cells and kMostNodes nodes in all, without alias groups or
// forbidding sequences (a state keeps only the node it came from: there the
// way on would depend on which equal-cost route came first), read
// from a cell source with a content stamp (a source without one loads
// cells anew each plan), and with raw graph cells only while the set holds
// no link override (else the ends' road cells could cost less); per routing
// mode and kind of load, kept for kSlotCount of them.
// A table serves while every cell's cost stamp is the one it was laid out
// at (a cell loaded again or written to has a new one), and is laid out at
// the second plan that finds the cells so: a map planned on once costs none.
// Only cells the planner's cache or the shared cells hold are read: no plan
// loads a cell for the table (until the plans met every cell, none).
struct MapLandmarks
{
    // A district of a few thousand nodes lays out in a few milliseconds and
    // its table takes 64 bytes a node.
    static constexpr u32 kMostCells = 64;
    static constexpr u32 kMostNodes = 16384;
    static constexpr u32 kSlotCount = 4;
    // The map's cell ids, sorted, listed once per source and content stamp;
    // none when the map has more than kMostCells.
    const void* listedOwner = nullptr;
    u64 listedStamp = 0; // stamps start at 1
    std::vector<u32> cells;
    bool overrides = false; // the network set holds link overrides
    struct Slot
    {
        const void* owner = nullptr;
        u64 contentStamp = 0;
        u32 mode = 0;
        bool raw = false; // graph cells loaded without the overrides
        u64 lastUse = 0;
        bool built = false;
        // The cells at these cost stamps (per entry of `cells`) cannot be laid out.
        bool refused = false;
        // Per entry of `cells`: its cost stamp at the last plan that looked
        // (empty: a plan asked, none looked yet).
        std::vector<u64> costStamps;
        // Per entry of `cells` and one more: the number of its node 0 in the table.
        std::vector<u32> firstNode;
        LandmarkTable table;
        // The table as the estimates read it (Row): per node its costs from
        // the landmarks and to them side by side, one cache line a node, from
        // rowsAt on (the table's own rows are given up once these are made).
        std::vector<u32> rows;
        size_t rowsAt = 0;
        const u32* Row(u32 node) const { return rows.data() + rowsAt + static_cast<size_t>(node) * kRowWords; }
        static constexpr u32 kRowWords = 2 * LandmarkTable::kLandmarks;
    };
    Slot slots[kSlotCount];
    u64 clock = 0;
    // Working storage of a look and a lay-out.
    std::vector<u64> stamps;
    std::vector<ArcTable::Edge> edges;
    ArcTable arcs;
    std::vector<u64> heap;
    std::vector<u32> score;
};

// The least over `targets` (1 to 3) of the landmarks' bound from a node to
// each target (LandmarkTable::Bound, the target's rows from[t] and to[t]),
// the node's costs from the landmarks and to them side by side in `row`
// (MapLandmarks::Slot::Row).
u32 LeastLandmarkBound(const u32* row, const u32 (*from)[LandmarkTable::kLandmarks],
                       const u32 (*to)[LandmarkTable::kLandmarks], u32 targets);

struct PlannerScratch
{
    SearchHeap open;                      // (~(estimate + cost), ordinal)
    std::vector<PlannerState*> byOrdinal; // the states by open-list reference
    PlannerStateMap states;
    PointSearchWorkspace points;
    GraphSearchWorkspace graph;
    KeptRestrictions joinRestrictions; // for the turns at joins and the laid route's cost
    GeoVectorCache vectors;
    KeptNodeVectors startVectors; // of the last start graph cells
    KeptBorderCopies borderCopies; // of the last start road cells
    // Whether the graph cell of this stamp, under the network set of this
    // content stamp, leads nowhere out (PlanRun::ClosedCell).
    u64 closedCellStamp = 0;
    u64 closedCellSetStamp = 0;
    bool closedCell = false;
    // The node states of a plan's start-cell search and destination search.
    std::vector<SearchNodeState> startStates, destinationStates;
    std::vector<SearchNodeState> turnedStates; // the start link's search the other way
    // The paths of a plan's in-cell searches and the route laid from them,
    // destination first: storage the next plan reuses.
    std::vector<u16> path, connectionPath, otherPath;
    std::vector<PlannerRouteLink> reversed;
    // Storage of a plan's route inside one cell and of its best route's
    // chain of states, lent to each plan.
    std::vector<PlannerRouteLink> candidate;
    std::vector<PlannerPathEntry> bestPath;
    // A plan inside one cell: its first states by ordinal, and their open-list
    // entries (as SearchHeap keeps them) in the order they leave it.
    std::vector<PlannerState> firstStates;
    std::vector<u64> firstOrder;
    // The best route's chain of states while it is unpacked, last first.
    std::vector<PlannerState*> chain;
    // The cells of the last plan's ends, for the next plan.
    KeptCells endCells;
    // The graph and base cells the context's planners loaded, for one
    // another (a planner made for a new calculation or leg starts with none
    // of its own).
    SharedCells sharedCells;
    // The id spans of the last plans' end cells, as the network set of that
    // content stamp confirmed them (0: none kept).
    CellIdSpan keptIds[2];
    u64 keptIdsStamp = 0;
    // The regions of the last plans' ends.
    RouteRegionCache regions;
    WaysRoundMemo waysRound;
    LevelListMemo levelLists;
    ArcsByNodeMemo arcsByNode;
    UnpackPathMemo unpackPaths;
    PlanMemoStorePtr planMemos{nullptr, nullptr};
    MapLandmarks mapLandmarks;
};

// The ends of a plan as the rebuilder hands them over. Link ids in the upper
// half of their file's range name arc elements.
struct RouteRequestInfo
{
    u32 startNode = kNoLink;       // where the route leaves the start link
    u32 destinationNode = kNoLink; // where the route enters the destination link
    u32 startLink = kNoLink;
    u32 destinationLink = kNoLink; // -1 once a re-plan took over the rest of the previous route
    u32 startCell = 0;             // filled by the rebuilder, not read here
    u32 destinationCell = 0;
    u8 startUpperHalf = 0;
    u8 destinationUpperHalf = 0;
    u8 startDirection = 0; // the start link is entered at its end node
    u8 destinationSide = 0;
    u8 quickPlan = 0;      // the route inside one cell stops at the first path reaching the destination link
};

// Status codes of RoutePlanner::Plan.
enum PlanStatus : i32
{
    kPlanDone = 0,
    kPlanNoStart = 1,             // no file or cell holds the start node, or its index is out of range
    kPlanNoDestination = 2,       // the same for the destination node
    kPlanNoStartGraph = 3,        // the start cell's graph cell cannot be loaded
    kPlanNoStartRoad = 5,         // the start's road cell cannot be loaded
    kPlanNoDestinationRoad = 6,   // the destination's road cell cannot be loaded
    kPlanStartSearchFailed = 7,   // the search inside the start cell fails
    kPlanNoNodeId = 8,            // a node of the start cell cannot be given a global id
    kPlanCellMissing = 9,         // a graph cell met in the search, or a cell to unpack in, cannot be loaded
    kPlanUnpackFailed = 10,       // a search inside a cell fails while the route is unpacked
    kPlanAliasUnknown = 11,       // an alias node lies in no known cell
    kPlanAliasCellMissing = 12,   // the graph cell of an alias node cannot be loaded
    kPlanNoRoute = -2,            // no route; a partial result may have been recorded
    kPlanLowMemory = 1000,        // memory ran low; the plan stopped at once
};

// What the plans of a planner did, for measurements.
struct PlannerCounters
{
    u64 statesExpanded = 0; // states of the search between cells taken from the open list and expanded
    u64 cellLoads = 0;      // cells loaded: graph cells (cache misses), road and base cells
    u64 peakStates = 0;     // the largest state map of a plan
    u64 destinationSearches = 0; // destination tables built (one search back from the destination link each)
};

// The destination table: per graph node of the destination cell, its cost
// to the destination link and the first link of that path.
struct DestinationEntry
{
    u32 cost = kUnreachedCost;
    u16 firstLink = kNoIndex;
};

// The destination table by node index: a plan fills it once per destination
// link and looks a node up at every state that reaches the destination cell.
class DestinationTable
{
public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    void clear()
    {
        m_entries.clear();
        m_count = 0;
    }
    // The node's entry, or null.
    const DestinationEntry* Find(u16 node) const
    {
        return node < m_entries.size() && m_entries[node].cost != kUnreachedCost ? &m_entries[node] : nullptr;
    }
    // The table anew for the nodes below count from a search's node states:
    // a node below reached with a cost gets its entry, every other one is
    // dead.
    void Fill(const SearchNodeState* states, u32 reached, u32 count, class NodeIndexFlags& dead);
    // Sets the node's entry; entry.cost is below kUnreachedCost.
    void Set(u16 node, const DestinationEntry& entry)
    {
        if (node >= m_entries.size())
            m_entries.resize(node + 1u);
        m_count += m_entries[node].cost == kUnreachedCost;
        m_entries[node] = entry;
    }

private:
    std::vector<DestinationEntry> m_entries; // cost kUnreachedCost: no entry
    size_t m_count = 0;
};

// A set of node indices of one cell, by index.
class NodeIndexFlags
{
public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    size_t count(u16 node) const { return node < m_flags.size() ? m_flags[node] : 0; }
    void clear()
    {
        m_flags.clear();
        m_count = 0;
    }
    // True when the node was not in the set.
    bool insert(u16 node)
    {
        if (node >= m_flags.size())
            m_flags.resize(node + 1u, 0);
        if (m_flags[node])
            return false;
        m_flags[node] = 1;
        m_count++;
        return true;
    }

private:
    friend class DestinationTable;
    std::vector<u8> m_flags;
    size_t m_count = 0;
};

// A state's open-list key: the complement of its cost plus estimate (at
// most 0xFFFFFFFF), so the cheapest comes out first.
inline u32 PlannerStateHeapKey(const PlannerState& state)
{
    const u64 sum = static_cast<u64>(state.cost) + state.Estimate();
    return ~static_cast<u32>(sum < 0xFFFFFFFFull ? sum : 0xFFFFFFFFull);
}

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
    // Sets the context's routing mode. Cells come from source, or from the
    // network file set when source is null.
    RoutePlanner(RoutingContext& context, CNetworkDbSet* set, u32 routingMode, IGraphCellSource* source = nullptr);
    virtual ~RoutePlanner();
    // A copy takes the network set, the pinned cell, the heuristic variant,
    // the plan mode and the result route; its search starts empty (no
    // cached cells, no destination table; the states, the context's, are
    // empty between plans) and its start and destination points unset. A copy reading cells from its original's
    // file set reads them from its own.
    RoutePlanner(const RoutePlanner& other);
    RoutePlanner& operator=(const RoutePlanner&) = delete;
    // The planner as a new one of its context, set and cell source would be,
    // made for routingMode (which the context takes): no result route, plan
    // or destination table, counters at 0, settings as made. Its vectors
    // keep their storage for the plans to come, and of its cached cells
    // those stay that the context's shared cells hold as the same
    // (GraphCellCache::KeepShared).
    void Renew(u32 routingMode);

    // Plans from one global node to another; info (optional) names the links
    // at both ends. Returns a PlanStatus; on success the result route holds
    // the route.
    i32 Plan(u32 startNode, u32 destinationNode, const RouteRequestInfo* info);

    // Plan mode: 0 unset (becomes 1 without a result route, else 2), 1 fresh
    // plan, 2 re-plan beside the result route, 3 re-plan after the route was
    // advanced.
    u32 GetPlanMode() const { return m_planMode; }
    void SetPlanMode(u32 mode) { m_planMode = mode; }

    // The remaining-cost estimate from a point to the destination point
    // (x, y in map units) for a routing mode and heuristic variant. Widens
    // the context's budgets the first time a point lies farther than a
    // quarter of the far distance; with variant 0 it picks the mode's factor
    // by distance band.
    u32 EstimateCost(u32 mode, u32 variant, const i32 point[2], const i32 destination[2]);

    // Takes an arc from a state into account: the state (arc's from-node,
    // arc's to-node) gets the cost when that is lower. fromIndex is the
    // state's node in its cell. 1 when the arc could be used, 0 when not.
    // An arc back to the node the state was entered from is refused unless
    // otherRoad says it leaves by another road than the state came by.
    u32 RelaxArc(const CNetworkElement& arc, u32 cost, PlannerState& from, u16 fromIndex, u16 arrivalIndex,
                 u8 arrival = kArrivedArc, u8 arrivalSlot = 15, bool otherRoad = false);

    // The per-destination-link caches.
    u32 GetRememberedLink() const { return m_rememberedLink; }
    const DestinationTable& GetDestinationTable() const { return m_destinationTable; }
    const NodeIndexFlags& GetDeadNodes() const { return m_deadNodes; }

    const PlannerCounters& GetCounters() const
    {
        NotePeakStates();
        return m_counters;
    }

    // With both ends in one cell every first state lies in the destination
    // cell: it is connected as it comes out and none is expanded, so the
    // plan takes them from one list sorted in the open list's order, outside
    // the state map. Off, they go through the state map and the open list
    // like the states of a search between cells (the same route; for tests).
    void SetOneCellList(bool on) { m_oneCellList = on; }
    // Both ends in one cell that no route can leave, a new route (no quick
    // plan) of a moving vehicle whose start link may be driven the asked way:
    // the route inside the cell from the start link to the destination link,
    // when complete, is the cheapest the search between cells could find, so
    // the plan takes it and skips that search, its seeds, the destination
    // table and the unpacking. On by default; off, such a plan runs every
    // step (the same status and cost; among routes of equal cost it may lay
    // the other; for tests).
    void SetClosedCellShortCut(bool on) { m_closedCellShortCut = on; }
    // A fresh plan (plan mode 1) between cells on a small map takes, from
    // the second plan that finds its cells at the same costs, the larger of
    // the straight-line estimate and the landmarks' bound on the cost to the
    // destination (MapLandmarks): the same status and cost, fewer states.
    // On by default; off, the straight-line estimate alone (for tests).
    void SetMapLandmarks(bool on) { m_mapLandmarks = on; }
    // Whether the last plan's search between cells had the landmarks' bound.
    bool LastUsedMapLandmarks() const { return m_lastMapLandmarks; }

    // ---- graph-cell cache ----
    // The cached graph cell at the context's routing mode, else one another
    // planner of the context loaded or a new load; null when it cannot be
    // had. A miss that leaves too little memory sets the low-memory flag.
    CNetworkCell* GetGraphCell(u32 cellId)
    {
        if (CNetworkCell* cell = m_cells.GetRecent(cellId)) [[likely]]
            return cell;
        return TakeGraphCell(cellId);
    }
    // The same where the cache or the shared cells hold the cell; null
    // (nothing loaded) otherwise.
    CNetworkCell* HeldGraphCell(u32 cellId);
    // The base cell (link graph only) of a cell id, shared with the
    // context's other planners while the source is unchanged; null when it
    // cannot be loaded. Counted in cellLoads when loaded.
    std::shared_ptr<CNetworkCell> GetBaseCell(u32 cellId);
    void FlushGraphCells() { m_cells.Flush(); }
    // A plan's start and end: the cached cells stay while they would load the
    // same, else they go (GraphCellCache::KeepFor).
    void KeepGraphCells();
    // Drops the cached cells and the cache's hit and miss counts.
    void ResetGraphCells() { m_cells.Reset(); }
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

    // ---- rebuilder and upkeep (route_rebuilder.cpp) ----
    // Plans the route from a start link to a destination link, each with the
    // direction it is travelled in: startAgainst, the start link against its
    // stored direction; destinationAgainst, the destination link entered at
    // its end node. planMode becomes the plan mode (0 a new route, 3 going on
    // with the current one); quickPlan stops the route inside one cell at the
    // first path reaching the destination and skips the cycle cut. Up to
    // four plans with weaker demands run until one succeeds; the route is
    // then normalised (arcs as the links they record, a doubled entry and a
    // loop back to the start link cut out). Returns a RebuildStatus or the
    // last plan's PlanStatus; a failed rebuild leaves the partial result in
    // the result route for the caller to aim at instead.
    i32 Rebuild(u32 startLink, u8 startAgainst, u32 destinationLink, u8 destinationAgainst, u32 planMode,
                u8 quickPlan);
    // The global ids of a link's or arc's start and end node: a
    // LinkEndsStatus.
    i32 GetLinkEndNodes(u32 link, u32* startNode, u32* endNode);
    // The same, keeping the road cell it takes in held for the next link of
    // that cell (a rebuild's two ends mostly share one). Road cells come
    // from the context's shared cells (GetBaseCell): a rebuild's ends are
    // mostly cells its plans or an earlier rebuild took already.
    i32 GetLinkEndNodes(u32 link, u32* startNode, u32* endNode, std::pair<u32, std::shared_ptr<CNetworkCell>>& held);
    // Where a link or arc starts as travelled forward: the position (map
    // units) of a road link's start node, of an arc's from-node. A
    // LinkEndsStatus; the road cell is the one Rebuild keeps for its ends.
    i32 GetLinkStartPoint(u32 link, MapPoint& point);
    // The id of the arc running the other way between the same two nodes as
    // arcId, or kNoLink.
    u32 GetOppositeLinkId(u32 arcId);
    // The vehicle has reached the link: the result route keeps what lies
    // beyond it (its last entry when nothing does) and the next plan goes on
    // from it (plan mode 3). 1, or 0 when the link is not on the route.
    u32 AdvanceToLink(u32 link);
    // The attributes of a cell changed: forget the destination table and the
    // dead nodes when the remembered destination link lies in that cell.
    void DropCachedLink(u32 cellId);
    // Empties the result route (not its partial result), the search and the
    // cell cache.
    void ResetSearch();
    // The same for a new route of a calculation, but the cached cells stay
    // while they would load the same (as between two plans).
    void ResetRoute();
    // Empties the search and the cell cache; the result route stays.
    void ClearSearch();
    // Empties the state map (and the open list, whose entries refer to it).
    void ClearStates();
    // Arc entries of the result route become the ids their arcs record: an
    // opposite arc (travelled the other way) or the road link the arc
    // stands for (in the direction the arc runs along it).
    void NormaliseArcIds();

    const PlannerRoute& GetResultRoute() const { return m_result; }
    PlannerRoute& GetResultRoute() { return m_result; }
    // The states of the current plan by key.
    PlannerStateMap& GetStates() { return m_states; }
    RoutingContext& GetContext() { return m_context; }
    CNetworkDbSet* GetSet() const { return m_set; }

private:
    friend class PlanRun;

    // What a plan has at hand of its two end cells.
    struct PlanCells
    {
        u32 startCell = kNoCell;
        u32 destinationCell = kNoCell;
        const CNetworkCell* startGraph = nullptr;
        const CNetworkCell* destinationRoad = nullptr;
        // The ids of the start and destination cells.
        CellIdSpan knownIds[2];
    };

    // The cell and index of a node or link id: those of the plan's end
    // cells read off their first id, others from the network set. False
    // when no file has it.
    bool FindNodeCell(u32 id, u32& cellId, u16& index) const { return PlaceId<false>(id, cellId, index, nullptr); }
    // The same; spanned tells whether a span the network set confirmed
    // placed the id (the ids of a cell's nodes and links: no arc element's).
    bool FindNodeCell(u32 id, u32& cellId, u16& index, bool& spanned) const
    {
        return PlaceId<true>(id, cellId, index, &spanned);
    }
    // Both: the spans first, then the network set (kTell: say which placed it).
    template <bool kTell> bool PlaceId(u32 id, u32& cellId, u16& index, bool* spanned) const
    {
        if constexpr (kTell)
            *spanned = true;
        for (const CellIdSpan& known : m_plan.knownIds)
            if (known.Holds(id))
            {
                cellId = known.cellId;
                index = static_cast<u16>(id - known.first);
                return true;
            }
        if (const CellIdSpan* met = MetSpanOf(id))
        {
            cellId = met->cellId;
            index = static_cast<u16>(id - met->first);
            return true;
        }
        if constexpr (kTell)
            *spanned = false;
        return m_set->FindLinkCell(id, cellId, index) == 0;
    }
    // The ids of other cells plans met, as far as the network set confirmed
    // them (PlanRun::LearnMetIds), sorted by first id; kept for the next
    // plan under the set's content stamp they were confirmed at
    // (m_metIdsStamp; 0: emptied at the plan's end), which a plan checks at
    // its start. The span holding an id, or null.
    std::vector<CellIdSpan> m_metIds;
    u64 m_metIdsStamp = 0;
    // Per block of kMetBlockIds ids (the block number modulo kMetBlocks), the
    // position of the span found last for an id of it: a hint, tested before
    // use (spans are inserted and emptied under it).
    static constexpr u32 kMetBlockBits = 9;
    static constexpr u32 kMetBlocks = 1024;
    mutable std::array<u32, kMetBlocks> m_metHints{};
    const CellIdSpan* MetSpanOf(u32 id) const
    {
        u32& hint = m_metHints[(id >> kMetBlockBits) & (kMetBlocks - 1)];
        // (Against the end pointer: no count of spans worked out.)
        const CellIdSpan* const at = m_metIds.data() + hint;
        if (at < m_metIds.data() + m_metIds.size() && at->Holds(id))
            return at;
        const auto after = std::upper_bound(m_metIds.begin(), m_metIds.end(), id,
                                            [](u32 v, const CellIdSpan& span) { return v < span.first; });
        if (after == m_metIds.begin() || !(after - 1)->Holds(id))
            return nullptr;
        hint = static_cast<u32>(after - 1 - m_metIds.begin());
        return &*(after - 1);
    }

    // GetGraphCell beyond the cells asked for lately.
    [[gnu::noinline]] CNetworkCell* TakeGraphCell(u32 cellId);
    // Sets the destination point of the estimates that follow.
    void AimEstimates(const i32 destination[2]);
    // EstimateCost of a point on the sphere towards the aimed destination.
    u32 EstimateFrom(u32 mode, u32 variant, const CVector3& point);
    // The estimate's multiplier (the variant's and the mode's) and the
    // variant's divisor, to work out many estimates with.
    struct EstimateScale
    {
        double multiplier;
        u32 divisor;
    };
    EstimateScale ScaleOf(u32 mode, u32 variant) const;
    u32 EstimateWith(u32 mode, u32 variant, const EstimateScale& scale, const CVector3& point);
    // The same at a point's distance d from the aimed destination (metres).
    u32 EstimateAtDistance(u32 mode, u32 variant, const EstimateScale& scale, double d);
    // What working out an estimate at distance d leaves behind: the budgets
    // widened for a far destination, the mode's factor of variant 0.
    [[gnu::always_inline]] u32 EstimateFactorAt(u32 mode, u32 variant, double d);
    // The same at a point's distance from the aimed destination, for the
    // few states whose estimate itself is not wanted (kept out of line).
    [[gnu::noinline]] void EstimateFactorTowards(u32 mode, u32 variant, const CVector3& point);
    // The estimate of a new state at a node (0 in plan mode 2, or when its
    // graph cell cannot be had).
    u32 NodeEstimate(u32 nodeId);
    // The same at node `index` of the cell (where the node's id lies).
    u32 NodeEstimateAt(u32 cellId, u16 index);
    // The cell NodeEstimateAt reads a node's position from: the plan's end
    // cells as it has them, others from the cache; null when it cannot be had.
    const CNetworkCell* EstimateCellOf(u32 cellId)
    {
        if (cellId == m_plan.startCell)
            return m_plan.startGraph;
        if (cellId == m_plan.destinationCell)
            return m_plan.destinationRoad;
        return GetGraphCell(cellId);
    }
    // TightenAt(nodeId, NodeEstimate(nodeId)), the node's cell looked up once.
    u32 TightNodeEstimate(u32 nodeId);
    // RelaxArc with the new state's estimate from estimateOf(its node id)
    // (RelaxArc's: TightNodeEstimate; defined in route_plan.cpp).
    template <class EstimateOf>
    u32 RelaxArcWith(const CNetworkElement& arc, u32 cost, PlannerState& from, u16 fromIndex, u16 arrivalIndex,
                     u8 arrival, u8 arrivalSlot, bool otherRoad, EstimateOf&& estimateOf);
    // Tighten at a node by its id (the estimate as it is where its cell is
    // not known).
    u32 TightenAt(u32 nodeId, u32 estimate) { return m_alt.slot ? TightenAtNode(nodeId, estimate) : estimate; }
    [[gnu::noinline]] u32 TightenAtNode(u32 nodeId, u32 estimate);
    // A plan's aim in the map's landmark table (PlanRun::PrepareLandmarks):
    // the table, and the rows of the nodes a route to the destination ends
    // at (the destination node and the destination link's ends); slot null:
    // none this plan.
    struct LandmarkAim
    {
        const MapLandmarks::Slot* slot = nullptr;
        const std::vector<u32>* cells = nullptr;
        u32 targets = 0;
        u32 from[3][LandmarkTable::kLandmarks] = {};
        u32 to[3][LandmarkTable::kLandmarks] = {};
        // The cell looked up last and its nodes' numbers [first, end).
        u32 lastCell = kNoCell;
        u32 lastFirst = 0;
        u32 lastEnd = 0;
    };
    // The landmarks' bound on the cost from node `index` of the cell to the
    // destination: at most the least cost of any route the search could lay
    // from there (0 for a node beyond the table).
    u32 LandmarkBound(u32 cellId, u16 index);
    // A state's estimate at the node: the straight-line estimate, or the
    // landmarks' bound where that is more (below the crossing bit).
    u32 Tighten(u32 estimate, u32 cellId, u16 index)
    {
        if (!m_alt.slot)
            return estimate;
        return std::min(std::max(estimate, LandmarkBound(cellId, index)), ~kBorderCrossingBit);
    }
    // The same for graph node `index` of a cell's table, read from the table
    // (the node's graph directory position, as NodeEstimate reads it). The
    // node's distance from the destination is worked out when `distance` is
    // below 0 and left there for the node's next estimate of the plan.
    u32 TableNodeEstimate(const CCellNodeTable& table, u16 index, double& distance);
    // Creates the state of a key (cost unreached, no parent) when missing.
    PlannerState& TouchState(const PlannerStateKey& key, bool& created)
    {
        const auto [it, added] = m_states.try_emplace(key);
        created = added;
        PlannerState& state = it->second;
        if (added)
        {
            state.fromNode = key.first;
            state.node = key.second;
            state.ordinal = static_cast<u32>(m_byOrdinal.size());
            m_byOrdinal.push_back(&state);
        }
        return state;
    }
    // The state map only grows until it is emptied: its size counts towards
    // the peak when the counters are read and before it is emptied.
    void NotePeakStates() const
    {
        if (m_states.size() > m_counters.peakStates)
            m_counters.peakStates = m_states.size();
    }
    void PushState(const PlannerState& state) { m_open.Push(PlannerStateHeapKey(state), state.ordinal); }
    // State `to` reached from `from` at `cost` in all: taken and put on the
    // open list when that is cheaper than what it has (sums stop at the
    // unreached cost, no cheaper than none).
    void Improve(PlannerState& to, const PlannerState& from, u32 cost, u8 arrival, u16 arrivalIndex, u8 arrivalSlot)
    {
        if (cost >= kUnreachedCost || to.cost <= cost)
            return;
        to.cost = cost;
        to.parent = from.Key();
        to.arrivalIndex = arrivalIndex;
        to.arrival = arrival;
        to.arrivalSlot = arrivalSlot;
        PushState(to);
    }
    // Empties the state map and the open list.
    void ClearSearchStates();
    // An arc entry of the result route as the id its arc records; false
    // (entry unchanged) when it records none or it cannot be resolved.
    bool RecordedEntry(PlannerRouteLink& entry);
    void SendProgress();

    RoutingContext& m_context;
    PlannerScratch& m_scratch;
    // The search between cells, in the context's scratch tables.
    SearchHeap& m_open;
    std::vector<PlannerState*>& m_byOrdinal;
    PlannerStateMap& m_states;
    bool m_lowMemory = false;
    u32 m_pinnedCell = kNoCell;
    u32 m_heuristicVariant = 0;
    PlannerRoute m_result;
    i32 m_startPoint[2] = {0x7fffffff, 0x7fffffff};
    i32 m_destinationPoint[2] = {0x7fffffff, 0x7fffffff};
    u32 m_planMode = 1;
    CNetworkDbSet* m_set;
    GraphCellCache m_cells;
    u32 m_rememberedLink = kNoLink;
    DestinationTable m_destinationTable;
    NodeIndexFlags m_deadNodes;
    NetworkGraphCellSource m_setSource;
    IGraphCellSource* m_cellSource;
    PlannerScratch& Scratch() { return m_scratch; }
    mutable PlannerCounters m_counters; // peakStates: see NotePeakStates
    PlanCells m_plan;
    CVector3 m_destinationVector;
    i32 m_destinationVectorOf[2] = {0, 0};
    bool m_destinationVectorSet = false;
    RoutingProgress m_progress;
    u32 m_progressTick = 0;
    bool m_oneCellList = true;
    bool m_closedCellShortCut = true;
    bool m_mapLandmarks = true;
    bool m_lastMapLandmarks = false;
    LandmarkAim m_alt;
};

// Rebuilds a route's index map from its links (the first position of each
// link and direction), made at its first look (PlannerRoute::IndexMap).
void RebuildIndexMap(PlannerRoute& route);

// Results of RoutePlanner::Rebuild besides the plan's own status codes.
enum RebuildStatus : i32
{
    kRebuildDone = 0,
    kRebuildNoLink = 1, // the start or destination link is kNoLink
    kRebuildNoEnds = 2, // the end nodes of a link cannot be had, or a link lies in no cell
};

// Results of RoutePlanner::GetLinkEndNodes.
enum LinkEndsStatus : i32
{
    kLinkEndsFound = 0,
    kLinkEndsNoCell = 1,   // no network file or cell holds the link
    kLinkEndsNoLoad = 2,   // its cell cannot be loaded
    kLinkEndsNoNodeId = 3, // a node cannot be given a global id
};

// The route's first pair of neighbouring entries with the same link and
// direction loses its first entry. False when there is none.
bool DropDoubledEntry(PlannerRoute& route);

// Cuts out every stretch that leaves the start link and comes back to it:
// the route then starts on the start link's last occurrence. Each cut is
// logged. False when nothing was cut.
bool CutStartLinkCycles(PlannerRoute& route, u32 startLink);
constexpr const char* kStartCycleLogLine = "REBUILDER: START->DEST SUBPATH FORMING CYCLE FOUND!";

// The progress of a plan: while searching, 750 - d x 750 / d0 for a state d
// from the destination point (the start point d0 from it; negative past the
// start); while unpacking, 750 + k x 250 / n after k of n arcs.
i64 SearchProgressPerMille(u32 d, u32 d0);
u32 UnpackProgressPerMille(u32 k, u32 n);
