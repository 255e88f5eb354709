// One-to-all searches over the road graph of one loaded network cell, and
// the collection of an end-zone area. The goal-directed search between two
// places of a cell is routing/point_search.h.
//
// All are label-setting searches with costs from the cell's value blocks
// (CNetworkCell::GetLinkCost) for a routing mode 0..7, and share the rules
// of routing/search_graph.h: a link is tried when it may be entered in the
// mode and its cost is not kUnreachedCost; the link just arrived on is never
// taken back; forbidden sequences (restriction records of kinds 1 and 3) are
// never completed, and a state that one of three or more links stopped costs
// kRestrictionSurcharge more afterwards; the first two links of such a
// sequence are relaxed with the priority key so the chain stays visible;
// short connectors cost kShortConnectorSurcharge more after a gentle turn,
// and leaving them onto an ordinary road the U-turn surcharge >> 8; a state
// takes a new cost only when it is strictly lower.
//
// Results: 0 done; -1 no cell, a cell without nodes or links (or, for the
// link-state search, more than 32767 links); -2 start out of range; -3 the
// start link cannot be entered.
//
// They run on the caller's thread and keep nothing between calls but the
// storage of a workspace the caller hands them (with the restriction indexes
// of the last 16 cells searched, by graph stamp).
//
// ShortestPathSearch: node states, one to all, end zones never, excluded
// border dead ends, first step. LinkStateSearch: link-direction states,
// forward or backward, node costs with the link arrived on; plain steps in the
// loop, end-zone steps passed over in it, a state from its first step a rare
// rule may touch and the start state out of line; on a table ordered by cost
// its own loop, states without steps taken where reached, nodes kept by least
// cost, then highest state index. CollectEndZoneArea. CellLevelPathSearch:
// the application installs one in its network files for the level tables of
// changed cells (the network set's IShortestPathSearch).
// GraphSearchWorkspace: scratch a caller keeps (the planner, the compiler, the
// level search): the link-state search's last SearchGraph while it reads its
// cell as it is, which the plan's seeding and destination table read too; its
// link states, reset as a link-state search starts by one block copy of an
// unreached run it keeps; and a keyed run of unreached node states the
// searches copy their node states from, over a caller's vector of the same
// size in one block.
#pragma once

#include "core/types.h"
#include "mapdata/network_db_set.h"
#include "routing/route_search_params.h"
#include "routing/search_graph.h"
#include "routing/search_state.h"

#include <set>
#include <utility>
#include <vector>

class CNetworkCell;

using NodeIndexSet = std::set<u16>;
using LinkIndexSet = std::set<u16>;

// What a one-to-all search did (for measurements).
struct SearchStats
{
    u64 pushes = 0;   // entries put on the open list
    u64 expanded = 0; // states taken from it and expanded
};

// A link travelled in one direction, as LinkStateSearch keeps it: the cost
// of arriving at its far end, the state it was reached from, kState... bits.
struct LinkSearchState
{
    u32 cost = kUnreachedCost;
    u16 predecessor = kNoIndex;
    u8 flags = 0;
};

// Scratch storage of the one-to-all searches, kept by a caller that runs
// many of them so that each search needs no allocation once it is warm.
struct GraphSearchWorkspace
{
    // The readers of a cell, kept while they read the cell as it is.
    const SearchGraph& GraphOf(const CNetworkCell& cell) { return graph.Of(cell); }

    KeptSearchGraph graph;                   // the last cell's readers (GraphOf)
    std::vector<LinkSearchState> linkStates; // two per link, reset as a search starts
    RestrictionIndexes restrictions;         // of the last cells searched
    LinkStateArcTables steps;
    SearchRunQueue heap;                     // the open list of the node searches
    u64 openRoom[LocalRunQueue::kRoom] = {}; // the link-state search's open list: its run
    SearchHeap openHeap;                     // and its heap
    std::vector<u8> blocked;
    std::vector<u32> ends;
    std::vector<SearchNodeState> freshNodes; // unreached node states keyed 0, 1, 2, …
    std::vector<LinkSearchState> freshLinks; // unreached link states
};

// Result codes of the graph searches.
constexpr i32 kSearchDone = 0;
constexpr i32 kSearchNoCell = -1;
constexpr i32 kSearchBadStart = -2;
constexpr i32 kSearchStartBlocked = -3; // also: a state could not be made (goal-directed search)
constexpr i32 kSearchNotFound = -4;

// From one node to every node of the cell; states gets one state per node
// (cost kUnreachedCost where not reached; predecessor node and entering link
// otherwise). End-zone links are never used. When excluded is given it lists
// nodes never entered; given empty, it is first filled with the border nodes
// (not below the cell's inner-node count) that end exactly one link of the
// cell. When firstStep is given no link leads back into the start node, and
// unless its second value is kNoIndex the first step may only reach that node.
i32 ShortestPathSearch(NodeIndexSet* excluded, const CNetworkCell* cell, u32 mode, u32 startNode,
                       std::vector<SearchNodeState>& states, const std::pair<u16, u16>* firstStep,
                       const RouteSearchParams& params, SearchStats* stats = nullptr,
                       GraphSearchWorkspace* workspace = nullptr);

// From one link to every node: nodeStates gets per node the best cost of
// arriving there (the whole start link paid) and the link arrived on. The
// start link is entered at its start node (startAtEnd false) or its end node;
// it is also left at the other end where it may be travelled that way. A
// backward search follows links against their direction, from a destination
// back towards the origin (it starts the link from its other end when it may
// not be entered as asked). End-zone links are used only by a search that
// starts on one, and only until it leaves them. With travelEndOnly a forward
// search leaves the start link only at the end it is travelled towards (a
// vehicle moving on it: turning round is not free). With a costBound the
// search ends once no state at or below it is left: the nodes reached at
// most that cost get what a whole search gives them, the others may stay
// unreached or hold a dearer cost.
i32 LinkStateSearch(const CNetworkCell* cell, u32 mode, u32 startLink, bool startAtEnd,
                    std::vector<SearchNodeState>& nodeStates, bool backward, const RouteSearchParams& params,
                    SearchStats* stats = nullptr, GraphSearchWorkspace* workspace = nullptr,
                    bool travelEndOnly = false, u32 costBound = kUnreachedCost);

// The end-zone links joined to startLink through end-zone links (breadth
// first), startLink included; empty when startLink is no end-zone link.
i32 CollectEndZoneArea(const CNetworkCell* cell, u32 startLink, LinkIndexSet& area);

// The search the network file set runs to rebuild a cell's level tables
// (CLinkAttrSet::ApplyToLevels): ShortestPathSearch from a node, handing back
// each node's cost and slot byte. It uses its own parameter block.
class CellLevelPathSearch : public IShortestPathSearch
{
public:
    explicit CellLevelPathSearch(const RouteSearchParams& params = RouteSearchParams()) : m_params(params) {}

    int Search(CNetworkCell& baseCell, const CCellNodeTable& nodeTable, u32 level, u32 startNode,
               std::vector<PathSearchResult>& results) override;

private:
    RouteSearchParams m_params;
    std::vector<SearchNodeState> m_states;
    GraphSearchWorkspace m_workspace;
};
