// The goal-directed search between two places of one road network cell, a
// node or a link each: an A* search over node states or link-direction
// states, with the rules of the one-to-all searches (routing/graph_search.h)
// and a remaining-cost estimate from the straight-line distance.
//
// Query kinds (`source`, `target`):
//   0  node -> node   forward, node states
//   1  node -> link   backward from the link to the node, link states: the
//                     link is entered against its stored direction when bit
//                     1 of sourceDirection is set (else along it, and the
//                     other way when it may not be entered so); end-zone
//                     policies 1 and 2 are swapped
//   2  link -> node   forward from the link, travelled against its stored
//                     direction when bit 0 of sourceDirection is set
//   3  link -> link   forward, as 2
//   4  node -> link   forward, node states
//   5  node -> node   forward, link states: every link leaving the source
//                     node is a start
// End-zone policies: 0 end-zone links never; 1 only continuing from a state
// that reached them over end-zone links; 2 only links of endZoneSet; 3 either.
//
// The path is a list of link references in travel order (bit 15: travelled
// against the link's stored direction) with its cost recomputed link by link.
// Results: 0 found; -1 no cell, a cell without nodes or links, or one with
// more than 32767 nodes (or links, for link states); -2 source or target out
// of range, 0xFFFF, or an unknown kind; -4 not found: a forward search still
// hands back the path to the state nearest the target and sets `reached` to
// that distance in metres.
//
// The states live in a PointSearchWorkspace that the caller keeps and hands
// to every search: after the first searches of a cell size no search
// allocates. One workspace serves one thread.
//
// PointToPointSearch: A*, query kinds 0-5, end-zone policies 0-3, a cost bound,
// stopAtFirstReach, the path to the nearest state on -4. SearchHeuristic:
// metres x 1, 1, 18, 18 / 40, 40, 20, 20 by mode % 4. PointSearchWorkspace:
// states of its own, each naming its predecessor by index, found by state
// number (a node, or a link each way) in a table grown on demand; reused, no
// allocation per search once warm; the SearchGraph of the cell searched last,
// kept while it reads the cell as it is (the plan's unpacking reads it too);
// the restriction indexes of the last 16 cells searched (RestrictionIndexes);
// its open list a PointOpenList: up to 32 entries as a run sorted smallest
// first behind zero sentinels, popped from the back, a push laying the last
// four places anew without a jump per entry, beyond that a SearchHeap
// until next empty, the same order as SearchHeap; the node vectors of the cell
// searched; for cells of at most 128 nodes, the last 16 searched, the whole
// metres between their nodes (16 bits a pair, pairs farther apart worked out
// on each read), each pair worked out when a search first needs it (geometry
// only, read inline for a new state's estimate); in larger cells
// each node's estimate once per aim: consecutive searches towards one point of
// one cell share them; arc tables for the cells whose searches have read as
// many arcs from the records as a table holds, so a cell loaded for a search
// or two builds none; with them, for link-state searches, the cell's
// LinkStateArcTable (a small one's lines asked for as a search starts, unless
// the search before read it): a state off the start links takes its own
// steps; arcs no end-zone, connector or restriction rule touches take a short
// path; a path's cost is read off the cell's value blocks. Costs: modes 0/1 time in 1/1000
// min, 2/3 length in dm (tools/mapc/link_attributes.h); the estimates stay
// below them. A tight estimate (tightEstimate) in a cell too large for the
// distance table reads, from the cell's second such search in a mode on,
// landmark distances: for 8 far-apart nodes the least costs to and from
// every node over the cell's node graph, laid out per cost stamp and mode
// (kept for 4 cells), which bound the cost to the target link far closer
// than any straight-line figure (see LandmarkEstimate).
#pragma once

#include "core/geo.h"
#include "core/types.h"
#include "routing/graph_search.h"
#include "routing/route_distance.h"
#include "routing/route_search_params.h"
#include "routing/search_graph.h"
#include "routing/search_state.h"

#include <algorithm>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class CNetworkCell;

enum PointQueryKind : u32
{
    kQueryNodeToNode = 0,
    kQueryNodeToLinkBackward = 1,
    kQueryLinkToNode = 2,
    kQueryLinkToLink = 3,
    kQueryNodeToLink = 4,
    kQueryNodeToNodeByLinks = 5,
};

enum EndZonePolicy : u32
{
    kEndZoneNever = 0,
    kEndZoneContinue = 1,
    kEndZoneListed = 2,
    kEndZoneEither = 3,
};

// The estimate of the cost of a straight line between two points in a
// routing mode (mode % 4): metres x 1, 1, 18, 18 / 40, 40, 20, 20, below the
// cost of any road in the map's units (time in 1/1000 minute, length in
// decimetres). distance receives the metres, whole.
u32 SearchHeuristic(u32 mode, const CGeoPoint& from, const CGeoPoint& to, u32& distance);

// Landmark distances over a node graph, for estimates that bound the least
// cost between two nodes far closer than a straight line: for kLandmarks
// nodes far apart (the landmarks) the least cost from each landmark to every
// node and from every node to each landmark. For every landmark L the least
// cost D(v, x) is at least D(L, x) - D(L, v) and at least D(v, L) - D(x, L)
// (the triangle inequality); each such bound falls by at most an arc's cost
// along the arc, as D does, so an estimate made of them is consistent.
struct LandmarkTable
{
    static constexpr u32 kLandmarks = 8;
    // No path; the tables' sums stop below it (their differences fit 32 bits).
    static constexpr u32 kNoDistance = 0x7FFFFFFFu;

    u32 nodes = 0;
    // Per node, kLandmarks entries each: the cost from each landmark to the
    // node, and from the node to each landmark.
    std::vector<u32> from;
    std::vector<u32> to;

    const u32* FromRow(u32 node) const { return from.data() + static_cast<size_t>(node) * kLandmarks; }
    const u32* ToRow(u32 node) const { return to.data() + static_cast<size_t>(node) * kLandmarks; }
    // The landmarks' lower bound on the least cost from `node` to a node x
    // whose rows are xFrom and xTo (FromRow(x), ToRow(x)); 0 where they
    // bound nothing. A node at the cap (no path) bounds nothing, and an x no
    // path reaches from a node L reaches bounds where D has no path.
    u32 Bound(u32 node, const u32* xFrom, const u32* xTo) const
    {
        return BoundOfRows(FromRow(node), ToRow(node), xFrom, xTo);
    }
    // The same bound from a node whose rows are f and t.
    static u32 BoundOfRows(const u32* f, const u32* t, const u32* xFrom, const u32* xTo)
    {
#if defined(__SSE2__)
        __m128i m = BoundLanes(f, t, xFrom, xTo);
        m = LargerLanes(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = LargerLanes(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        const i32 bound = _mm_cvtsi128_si32(m);
        return bound > 0 ? static_cast<u32>(bound) : 0;
#else
        i32 bound = 0;
        for (u32 k = 0; k < kLandmarks; k++)
        {
            bound = std::max(bound, static_cast<i32>(xFrom[k]) - static_cast<i32>(f[k]));
            bound = std::max(bound, static_cast<i32>(t[k]) - static_cast<i32>(xTo[k]));
        }
        return static_cast<u32>(bound);
#endif
    }
#if defined(__SSE2__)
    // The larger of each pair of signed 32-bit lanes.
    static __m128i LargerLanes(__m128i a, __m128i b)
    {
        const __m128i above = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(above, a), _mm_andnot_si128(above, b));
    }
    // Four lanes whose largest is BoundOfRows before the floor at 0: four
    // landmarks at a time (every entry is at most kNoDistance, below 2^31,
    // so the differences fit).
    static __m128i BoundLanes(const u32* f, const u32* t, const u32* xFrom, const u32* xTo)
    {
        static_assert(kLandmarks == 8);
        const auto row = [](const u32* p, int half) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + half);
        };
        const __m128i ahead =
            LargerLanes(_mm_sub_epi32(row(xFrom, 0), row(f, 0)), _mm_sub_epi32(row(xFrom, 1), row(f, 1)));
        const __m128i behind =
            LargerLanes(_mm_sub_epi32(row(t, 0), row(xTo, 0)), _mm_sub_epi32(row(t, 1), row(xTo, 1)));
        return LargerLanes(ahead, behind);
    }
#endif
};

// Lays out the table over the arc table's graph of `nodes` nodes (arc costs
// costOut along an arc, costIn against it; kUnreachedCost none): landmarks
// far apart, each the node farthest (there and back) from those before it,
// the first the farthest from node 0. heap and score are its working storage.
void BuildLandmarkTable(LandmarkTable& table, const ArcTable& arcs, u32 nodes, std::vector<u64>& heap,
                        std::vector<u32>& score);

// The open list of the goal-directed search, in the order of SearchHeap. A
// search holds few entries at a time, most of them pushed close to the top
// (cost plus estimate stays near the least): while it holds at most
// kRunLimit they are a run sorted smallest first behind sentinels (0, which
// no entry is: a key is the complement of a cost of at most kUnreachedCost),
// so a pop takes the back and a push slides the larger entries at the back
// one place, four places at a time. A push past the limit moves the run into
// a SearchHeap, which serves until it is next empty.
class PointOpenList
{
public:
    static constexpr u32 kRunLimit = 32;

    // Inline at every call: called apart, the search loop saved and
    // reloaded its registers around each push.
    [[gnu::always_inline]] void Push(u32 key, u32 ref)
    {
        m_pushes++;
        const u64 value = static_cast<u64>(key) << 32 | ref;
        if (m_end > kRunLimit + kFirst - 1) [[unlikely]]
        {
            PushToHeap(value);
            return;
        }
        // The run grows by one at the back; its last four places are laid
        // anew without a jump: place j takes min(max(a[j-1], value), a[j])
        // (a[end] above all), which slides the entries above value up and
        // lays value in the gap. Only a push that passes four entries goes
        // on to the four before; most pass fewer, so the one test predicts
        // well, where a test per entry missed about every other push. The
        // sentinels keep the places read below the run's first at 0.
        u64* at = m_run + m_end++;
        u64 above = ~u64{0};
        for (;;)
        {
            const u64 a1 = at[-1], a2 = at[-2], a3 = at[-3], a4 = at[-4];
            at[0] = std::min(std::max(a1, value), above);
            at[-1] = std::min(std::max(a2, value), a1);
            at[-2] = std::min(std::max(a3, value), a2);
            at[-3] = std::min(std::max(a4, value), a3);
            if (a4 <= value)
                break;
            above = a4;
            at -= 4;
        }
    }
    // The top entry, removed. The list must not be empty.
    SearchHeap::Entry Pop()
    {
        if (m_end == kInHeap) [[unlikely]]
            return PopHeap();
        const u64 top = m_run[--m_end];
        return {static_cast<u32>(top >> 32), static_cast<u32>(top)};
    }
    bool Empty() const { return m_end == kFirst; }
    // Empties the list; keeps the heap's storage for the next search.
    void Clear()
    {
        m_end = kFirst;
        m_heap.Clear();
    }

    // Pushes since the list was made or the count was reset.
    u64 GetPushCount() const { return m_pushes; }
    void ResetPushCount() { m_pushes = 0; }

private:
    // The run's first place, behind the sentinels; m_end while the heap serves.
    static constexpr u32 kFirst = 4;
    static constexpr u32 kInHeap = kRunLimit + kFirst + 1;

    // Out of line: the rare cases, kept apart so Push stays small.
    [[gnu::noinline]] void PushToHeap(u64 value);
    [[gnu::noinline]] SearchHeap::Entry PopHeap();

    u64 m_run[kFirst + kRunLimit] = {0}; // the sentinels, then the run up to m_end
    u32 m_end = kFirst;
    SearchHeap m_heap;
    u64 m_pushes = 0;
};

// Storage the goal-directed search reuses from call to call, and what the
// last search did.
class PointSearchWorkspace
{
public:
    PointSearchWorkspace();

    // The readers of the cell searched last, kept while they read it as it is.
    const SearchGraph& GraphOf(const CNetworkCell& cell) { return m_graph.Of(cell); }

    u64 GetLastPushCount() const { return m_lastPushes; }
    u32 GetLastStateCount() const { return m_lastStates; }
    // Whether the last search read the cell's arc table (else its records).
    bool LastReadArcTable() const { return m_lastReadTable; }
    // Whether the last search's estimate was the landmarks' (tightEstimate).
    bool LastUsedLandmarks() const { return m_lastLandmarks; }

    // For the next forward search from a link (kinds 2 and 3) alone: the
    // links the path came by before its source link, oldest first, so the
    // search starts as far into a forbidding sequence as that path is (a
    // route joined at a node goes on from there). Emptied by every search.
    std::vector<u16> startRun;
    // For the next search alone: the estimate is also the distance times the
    // least cost per metre of any link of the cell (each link's cost over
    // its ends' whole metres apart plus one), where that is more, and 0 on
    // the target link's states; it stays below every path's cost, step by
    // step, so the search finds a path of the same cost after fewer states.
    // Cleared by every search.
    bool tightEstimate = false;

private:
    template <bool kLinkStates, bool kProgress> friend class PointSearchRun;

    static constexpr u32 kNoState = 0xFFFFFFFFu;
    KeptSearchGraph m_graph; // GraphOf's
    // A node, or a link travelled one way, as a search reaches it.
    // 16 bytes: a node state's number is its node (its position), so the
    // field that holds a link state's number holds its entering link.
    struct PointState
    {
        u32 cost = kUnreachedCost;
        u32 estimate = 0; // remaining-cost estimate
        // Link states: where m_stateOf finds it, the link along its stored
        // direction, at the link count more against it (then progress).
        // Node states: the link reached over (kNoIndex at a start).
        u16 number = kNoIndex;
        u16 predecessor = kNoIndex;    // the state reached from (its index), none at a start
        u16 position = 0;              // the node, and kStateClosed once expanded
        u8 flags = 0;                  // kState... bits
    };
    static_assert(sizeof(PointState) == 16);
    std::vector<PointState> m_states; // a search's states, in the order made (room for all)
    std::vector<u32> m_stateOf;            // per state number (a node; a link each way): index into m_states
    // A search holds few open states at a time: a short sorted run, in the
    // search heap's order, spilling into a heap only when it grows long.
    PointOpenList m_heap;
    // The restriction indexes of the last cells searched; the one of the
    // search's cell (set as it starts).
    RestrictionIndexes m_restrictionIndexes;
    RestrictionIndex* m_restrictions = nullptr;
    std::vector<u16> m_startLinks;
    std::vector<u8> m_isStartLink; // per link: 1 for the links in m_startLinks
    NodeVectorTable m_vectors;
    // Per node, its estimate towards the aim numbered m_search (a search
    // aiming elsewhere takes the next number, so none clears the table), in
    // cells too large for the distance table below.
    struct NodeAim
    {
        u32 search = 0;
        u32 estimate = 0;
        u32 distance = 0;
    };
    std::vector<NodeAim> m_aims;
    u32 m_search = 0;
    // The whole metres between the nodes of the last kDistanceCells cells
    // searched (of at most kPairNodes nodes), worked out the first time a
    // search needs one, both ways at once: the cell's geometry, whatever a
    // search asks.
    static constexpr u32 kPairNodes = 128;
    static constexpr u32 kDistanceCells = 16;
    static constexpr u32 kUnknownMetres = 0xFFFFFFFFu;
    // The table keeps 16 bits a pair, so a search's aim row takes half the
    // cache lines: kTableUnknown until worked out, kTableFar for a pair too
    // far apart for 16 bits (worked out again each time it is read).
    static constexpr u16 kTableUnknown = 0xFFFF;
    static constexpr u16 kTableFar = 0xFFFE;
    struct NodeDistances
    {
        u64 graphStamp = 0; // stamps start at 1
        u64 lastUse = 0;
        u32 nodes = 0;
        std::vector<u16> metres; // nodes x nodes
    };
    // The distances of the graph's cell: kept, else the table used least
    // lately laid out anew; null for a larger cell.
    NodeDistances* DistancesFor(const SearchGraph& graph);
    NodeDistances m_distances[kDistanceCells];
    u64 m_distanceClock = 0;
    struct AimKey
    {
        u64 graphStamp = 0; // stamps start at 1
        u32 factor = 0;     // the mode's entry in the estimate's tables
        u32 perMetre = 0;   // a tight estimate's cost per metre (16.16), 0 without
        CVector3 aim;
    };
    // The least cost per metre of a cell's links in a mode (16.16), for
    // tight estimates, kept for the cell's costs last asked.
    struct CostPerMetre
    {
        u64 costStamp = 0;
        u64 graphStamp = 0;
        u32 mode = 0;
        u32 perMetre = 0;
    };
    CostPerMetre m_perMetre;
    AimKey m_aimKey;
    // Landmark distances for tight estimates in cells too large for the
    // distance table: for a few nodes of the cell (the landmarks), the least
    // cost from each landmark to every node and from every node to each
    // landmark over the cell's node graph, in one mode, at the cell's costs
    // (its cost stamp: every write of a value or flag renews it, so no table
    // outlives a change of cost either way). Laid out at a cell's second
    // tight search in that mode, so a cell searched once costs none.
    static constexpr u32 kLandmarks = LandmarkTable::kLandmarks;
    static constexpr u32 kLandmarkCells = 4;
    static constexpr u32 kNoDistance = LandmarkTable::kNoDistance;
    struct Landmarks : LandmarkTable
    {
        u64 costStamp = 0; // stamps start at 1
        u32 mode = 0;
        u64 lastUse = 0;
        bool built = false;
    };
    // The landmarks of the graph's cell in the mode, if laid out (else
    // counts the search, laying them out at the second).
    const Landmarks* LandmarksFor(const SearchGraph& graph, u32 mode);
    void BuildLandmarks(Landmarks& table, const SearchGraph& graph, u32 mode);
    Landmarks m_landmarks[kLandmarkCells];
    u64 m_landmarkClock = 0;
    std::vector<u64> m_dijkstraHeap; // BuildLandmarks' open list
    std::vector<u32> m_landmarkScore;
    // Arc tables of the cells searched most: a cell's searches read its
    // records until they have read as many arcs as its table would hold
    // (counted for the last kReadCells cells so read), then its table is
    // built. A cell loaded for one search or two costs no table.
    ArcTables m_arcs;
    // Beside them, for link-state searches, each link state's own steps.
    LinkStateArcTables m_steps;
    struct RecordReads
    {
        u64 costStamp = 0;
        u64 lastUse = 0;
        u32 mode = 0;
        u32 arcs = 0;
    };
    static constexpr u32 kReadCells = ArcTables::kSlots;
    RecordReads m_reads[kReadCells];
    u64 m_readClock = 0;
    std::vector<ArcTable::Arc> m_nodeArcs; // one node's arcs read from the records
    u64 m_lastPushes = 0;
    u32 m_lastStates = 0;
    bool m_lastReadTable = false;
    bool m_lastLandmarks = false;
    // The step table (its states in a direction) the last search asked
    // for: the next one in the same finds it at hand.
    const void* m_prefetched = nullptr;
};

// No bound on the cost of the path looked for.
constexpr u32 kNoCostBound = 0xFFFFFFFFu;

// costBound: a path that costs the bound or more (as the search counts it,
// surcharges included) is not looked for. The search runs as without it
// until the state it takes from the queue costs, with its estimate, the
// bound or more (a priority entry aside): then it ends, not found, be that
// state the target or not. Where the estimate does not fall by more than a
// link's cost along a link (as in the map's units), a search of kind 0 or 2
// finds a target cheaper than the bound as without one, by the same path
// and expansions (the other kinds' starts or targets carry the estimate of
// another node).
i32 PointToPointSearch(PointSearchWorkspace& workspace, const RouteSearchParams& params, u32 kind, u32 sourceDirection,
                       const CNetworkCell* cell, u32 mode, u32 source, u32 target, std::vector<u16>& path, u32& cost,
                       i32& reached, bool allowUturnPenalty, u32 endZonePolicy, const CGeoPoint* targetPoint,
                       u32* expanded, const LinkIndexSet* endZoneSet, bool stopAtFirstReach,
                       u32 costBound = kNoCostBound);
