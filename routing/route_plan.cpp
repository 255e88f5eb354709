// RoutePlanner::Plan and what it stands on: the estimate, the relaxation of
// an arc, and one plan's run (PlanRun) from its ends to the unpacked route.
#include "routing/route_planner.h"

#include "core/geo.h"
#include "mapdata/network_db.h"
#include "mapdata/network_db_set.h"
#include "platform/clock.h"
#include "routing/graph_search.h"
#include "routing/route_distance.h"
#include "routing/route_region.h"
#include "routing/search_graph.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// An end-zone arc costs this much more.
constexpr u32 kEndZoneArcSurcharge = 5000;
// Progress is worked out again at most this often.
constexpr u32 kProgressIntervalMs = 500;
// A cell-local link reference: the link in the low 15 bits, this bit for
// travel against its stored direction.
constexpr u16 kAgainstBit = 0x8000;
constexpr u16 kLinkMask = 0x7FFF;
constexpr u8 kNoSlot = 15;

// The first entry of a node's list from k on that leads to node `target`
// or leaves by slot `slot` (the high nibble of its slot byte; kNoSlot: by
// none), or the list's length; the caller tests the entry again (a target
// beyond a list's reach may give one leading to node 0xFFFF). Eight entries
// at a time where the processor compares that many at once.
u32 NextListEntry(const CNetworkCell::NodeListView& list, u32 k, u32 target, u8 slot)
{
    const u32 length = list.length;
    const bool bySlot = slot != kNoSlot && list.bytes;
#if defined(__SSE2__)
    {
        const __m128i targets = _mm_set1_epi16(static_cast<short>(std::min<u32>(target, 0xFFFF)));
        const __m128i slots = _mm_set1_epi8(static_cast<char>(slot));
        const __m128i nibble = _mm_set1_epi8(0x0F);
        for (; k + 8 <= length; k += 8)
        {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list.targets + 2 * k));
            int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(t, targets));
            if (bySlot)
            {
                const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(list.bytes + k));
                const __m128i equal = _mm_cmpeq_epi8(_mm_and_si128(_mm_srli_epi16(b, 4), nibble), slots);
                mask |= _mm_movemask_epi8(_mm_unpacklo_epi8(equal, equal));
            }
            if (mask)
                return k + (static_cast<u32>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1);
        }
    }
#endif
    for (; k < length; k++)
        if (list.Target(k) == target || (bySlot && (list.bytes[k] >> 4) == slot))
            break;
    return k;
}

// Whether a graph node of the table names an alias group (its extra word:
// an expansion there takes the group's other nodes, Aliases).
[[gnu::noinline]] bool AnyAliasNode(const CCellNodeTable& table)
{
    for (u32 i = 0; i < table.GetNodeCount(); i++)
        if (CNetworkCell::GetNodeExtraWord(table, i) != 0xFFFFFFFFu)
            return true;
    return false;
}

CGeoPoint PointOf(const i32 p[2])
{
    return CGeoPoint(p[1], p[0]);
}

u32 Sum(u32 a, u32 b)
{
    return AddCost(a, b);
}

// A node's position (x, y in map units): from the graph directory for a
// graph node, else from the node record; false beyond both.
bool NodePosition(const CNetworkCell& cell, u16 index, i32 point[2])
{
    const CCellNodeTable* table = cell.GetNodeTable();
    if (table && index < table->GetNodeCount())
    {
        point[0] = table->GetNodeX(index);
        point[1] = table->GetNodeY(index);
        return true;
    }
    if (const u8* record = cell.GetNodeRecord(index))
    {
        point[0] = NodeX(record);
        point[1] = NodeY(record);
        return true;
    }
    return false;
}
} // namespace

void RoutePlanner::AimEstimates(const i32 destination[2])
{
    // The destination stays the same through a plan: its position on the
    // sphere is worked out once.
    if (!m_destinationVectorSet || destination[0] != m_destinationVectorOf[0] ||
        destination[1] != m_destinationVectorOf[1])
    {
        m_destinationVectorSet = true;
        m_destinationVector = GeoPointToVector(PointOf(destination));
        m_destinationVectorOf[0] = destination[0];
        m_destinationVectorOf[1] = destination[1];
    }
}

inline u32 RoutePlanner::EstimateFactorAt(u32 mode, u32 variant, double d)
{
    RouteSearchParams& p = m_context.params;
    // A far destination widens the budgets, once per plan (each plan starts
    // from the first-mode budget of 100).
    if (d > static_cast<double>(p.farDistance / 4) && p.firstModeBudget == kFirstModeBudget)
    {
        p.firstModeBudget = 3 * kFirstModeBudget;
        p.laterModeBudget = static_cast<u16>(p.laterModeBudget * 3);
    }
    u32& factor = m_context.EstimateFactor(mode);
    if (variant == 0)
        factor = d < p.nearDistance ? p.nearFactor : d < p.farDistance ? p.middleFactor : p.farFactor;
    return factor;
}

inline RoutePlanner::EstimateScale RoutePlanner::ScaleOf(u32 mode, u32 variant) const
{
    const RouteSearchParams& p = m_context.params;
    const u32 v = std::min<u32>(variant, static_cast<u32>(p.variantDivisors.size() - 1));
    return {static_cast<double>(p.variantMultipliers[v]) * m_context.ModeMultiplier(mode), p.variantDivisors[v]};
}

inline u32 RoutePlanner::EstimateWith(u32 mode, u32 variant, const EstimateScale& scale, const CVector3& point)
{
    return EstimateAtDistance(mode, variant, scale, GeoArcDistance(point, m_destinationVector));
}

inline u32 RoutePlanner::EstimateAtDistance(u32 mode, u32 variant, const EstimateScale& scale, double d)
{
    const u32 q = scale.divisor * EstimateFactorAt(mode, variant, d);
    if (q == 0)
        return 0;
    const double estimate = scale.multiplier * d / q;
    return estimate < 4294967295.0 ? static_cast<u32>(estimate) : 0xFFFFFFFFu;
}

void RoutePlanner::EstimateFactorTowards(u32 mode, u32 variant, const CVector3& point)
{
    EstimateFactorAt(mode, variant, GeoArcDistance(point, m_destinationVector));
}

inline u32 RoutePlanner::EstimateFrom(u32 mode, u32 variant, const CVector3& point)
{
    return EstimateWith(mode, variant, ScaleOf(mode, variant), point);
}

u32 RoutePlanner::EstimateCost(u32 mode, u32 variant, const i32 point[2], const i32 destination[2])
{
    AimEstimates(destination);
    return EstimateFrom(mode, variant, Scratch().vectors.Get(PointOf(point)));
}

u32 RoutePlanner::NodeEstimate(u32 nodeId)
{
    if (m_planMode == 2 || !m_set)
        return 0;
    u32 cellId = 0;
    u16 index = 0;
    if (!FindNodeCell(nodeId, cellId, index))
        return 0;
    return NodeEstimateAt(cellId, index);
}

u32 RoutePlanner::TightNodeEstimate(u32 nodeId)
{
    if (m_planMode == 2 || !m_set)
        return TightenAt(nodeId, 0);
    // One look-up of the node's cell serves both.
    u32 cellId = 0;
    u16 index = 0;
    if (!FindNodeCell(nodeId, cellId, index))
        return 0;
    return Tighten(NodeEstimateAt(cellId, index), cellId, index);
}

u32 RoutePlanner::NodeEstimateAt(u32 cellId, u16 index)
{
    const CNetworkCell* cell = EstimateCellOf(cellId);
    if (!cell)
        return 0;
    i32 point[2];
    if (!NodePosition(*cell, index, point))
        return 0;
    return std::min(EstimateCost(m_context.RouteSearchMode, m_heuristicVariant, point, m_destinationPoint),
                    ~kBorderCrossingBit);
}

u32 RoutePlanner::TightenAtNode(u32 nodeId, u32 estimate)
{
    u32 cellId = 0;
    u16 index = 0;
    if (!FindNodeCell(nodeId, cellId, index))
        return estimate;
    return Tighten(estimate, cellId, index);
}

namespace
{
// LeastLandmarkBound, inline where the planner reads it.
[[gnu::always_inline]] inline u32 LeastBound(const u32* row, const u32 (*from)[LandmarkTable::kLandmarks],
                                             const u32 (*to)[LandmarkTable::kLandmarks], u32 targets)
{
    // The node's line is read once for all targets.
    constexpr u32 K = LandmarkTable::kLandmarks;
#if defined(__SSE2__)
    const auto larger = [](__m128i a, __m128i b) { return LandmarkTable::LargerLanes(a, b); };
    const auto smaller = [](__m128i x, __m128i y) {
        const __m128i above = _mm_cmpgt_epi32(x, y);
        return _mm_or_si128(_mm_and_si128(above, y), _mm_andnot_si128(above, x));
    };
    // Per target, four lanes whose largest is its bound (before the floor at 0).
    const auto lanes = [&](u32 t) { return LandmarkTable::BoundLanes(row, row + K, from[t], to[t]); };
    // A missing target repeats the first, which changes no least.
    const __m128i m0 = lanes(0);
    const __m128i m1 = targets > 1 ? lanes(1) : m0;
    __m128i least;
    if (targets <= 2) [[likely]]
    {
        // Lanes 0 and 1 of r: the largest of target 0's and of target 1's.
        __m128i r = larger(_mm_unpacklo_epi32(m0, m1), _mm_unpackhi_epi32(m0, m1));
        r = larger(r, _mm_shuffle_epi32(r, _MM_SHUFFLE(1, 0, 3, 2)));
        least = smaller(r, _mm_shuffle_epi32(r, _MM_SHUFFLE(2, 3, 0, 1)));
    }
    else
    {
        // Lane t of r: target t's largest (lane 3 target 0's again).
        const __m128i m2 = lanes(2);
        const __m128i a = larger(_mm_unpacklo_epi32(m0, m1), _mm_unpackhi_epi32(m0, m1));
        const __m128i b = larger(_mm_unpacklo_epi32(m2, m0), _mm_unpackhi_epi32(m2, m0));
        const __m128i r = larger(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
        least = smaller(r, _mm_shuffle_epi32(r, _MM_SHUFFLE(1, 0, 3, 2)));
        least = smaller(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
    }
    const i32 bound = _mm_cvtsi128_si32(least);
    return bound > 0 ? static_cast<u32>(bound) : 0;
#else
    u32 best = ~0u;
    for (u32 t = 0; t < targets; t++)
        best = std::min(best, LandmarkTable::BoundOfRows(row, row + K, from[t], to[t]));
    return best;
#endif
}
} // namespace

u32 RoutePlanner::LandmarkBound(u32 cellId, u16 index)
{
    LandmarkAim& aim = m_alt;
    if (cellId != aim.lastCell)
    {
        const std::vector<u32>& cells = *aim.cells;
        const auto it = std::lower_bound(cells.begin(), cells.end(), cellId);
        aim.lastCell = cellId;
        aim.lastFirst = aim.lastEnd = 0;
        if (it != cells.end() && *it == cellId)
        {
            const size_t c = static_cast<size_t>(it - cells.begin());
            aim.lastFirst = aim.slot->firstNode[c];
            aim.lastEnd = aim.slot->firstNode[c + 1];
        }
    }
    if (index >= aim.lastEnd - aim.lastFirst || aim.targets == 0)
        return 0;
    return LeastBound(aim.slot->Row(aim.lastFirst + index), aim.from, aim.to, aim.targets);
}

u32 LeastLandmarkBound(const u32* row, const u32 (*from)[LandmarkTable::kLandmarks],
                       const u32 (*to)[LandmarkTable::kLandmarks], u32 targets)
{
    return LeastBound(row, from, to, targets);
}

u32 RoutePlanner::TableNodeEstimate(const CCellNodeTable& table, u16 index, double& distance)
{
    if (m_planMode == 2 || !m_set)
        return 0;
    if (distance < 0)
    {
        const i32 point[2] = {table.GetNodeX(index), table.GetNodeY(index)};
        AimEstimates(m_destinationPoint);
        distance = GeoArcDistance(Scratch().vectors.Get(PointOf(point)), m_destinationVector);
    }
    // What EstimateCost gives, and leaves behind, at that distance.
    const u32 mode = m_context.RouteSearchMode;
    return std::min(EstimateAtDistance(mode, m_heuristicVariant, ScaleOf(mode, m_heuristicVariant), distance),
                    ~kBorderCrossingBit);
}

u32 RoutePlanner::RelaxArc(const CNetworkElement& arc, u32 cost, PlannerState& from, u16 fromIndex, u16 arrivalIndex,
                           u8 arrival, u8 arrivalSlot, bool otherRoad)
{
    return RelaxArcWith(arc, cost, from, fromIndex, arrivalIndex, arrival, arrivalSlot, otherRoad,
                        [this](u32 nodeId) { return TightNodeEstimate(nodeId); });
}

template <class EstimateOf>
u32 RoutePlanner::RelaxArcWith(const CNetworkElement& arc, u32 cost, PlannerState& from, u16 fromIndex,
                               u16 arrivalIndex, u8 arrival, u8 arrivalSlot, bool otherRoad, EstimateOf&& estimateOf)
{
    const u32 mode = m_context.RouteSearchMode;
    if (arc.GetStartNodeGlobalId() != from.node || arc.GetStartNode() != fromIndex ||
        !CanTraverseLinkEntry(arc, mode, fromIndex) || cost >= kUnreachedCost)
        return 0;
    // Straight back to the node the state was entered from (unless the
    // caller knows it leaves by another road than the state came by).
    if (!otherRoad && arc.GetEndNodeGlobalId() == from.fromNode)
        return 0;
    if ((arc.GetFlags() & kLinkMarked) == kLinkMarked)
        cost = Sum(cost, kEndZoneArcSurcharge);

    bool created = false;
    PlannerState& to = TouchState({from.node, arc.GetEndNodeGlobalId()}, created);
    if (created)
        to.estimate = estimateOf(to.node);
    else if (to.Crossed())
        cost = Sum(cost, m_context.BorderSurcharge(mode));
    Improve(to, from, Sum(from.cost, cost), arrival, arrivalIndex, arrivalSlot);
    return 1;
}

// ---- one plan ----------------------------------------------------------------------

class PlanRun
{
public:
    PlanRun(RoutePlanner& planner, u32 startNode, u32 destinationNode, const RouteRequestInfo* info)
        : m_memoSlots(LentMemos(planner)), m_memos(m_memoSlots.memos), m_memosOf(m_memoSlots.slotOf),
          m_farOf(m_memoSlots.cells), P(planner), C(planner.m_context), m_set(planner.m_set),
          m_mode(planner.m_context.RouteSearchMode), m_startNode(startNode), m_destinationNode(destinationNode),
          m_hasInfo(info != nullptr), m_startStates(planner.Scratch().startStates)
    {
        if (info)
            m_info = *info;
        // Storage kept in the scratch from plan to plan.
        PlannerScratch& scratch = planner.Scratch();
        // The id spans the last plans met serve while the network set is
        // unchanged (cells from the set itself only, as the end cells').
        const u64 stamp = P.m_cellSource == &P.m_setSource && m_set ? m_set->GetContentStamp() : 0;
        if (stamp == 0 || stamp != P.m_metIdsStamp)
        {
            P.m_metIds.clear();
            P.m_metIdsStamp = stamp;
        }
        m_candidate.swap(scratch.candidate);
        m_candidate.clear();
        m_best.path.swap(scratch.bestPath);
        m_best.path.clear();
        BorrowBuffers();
    }

    // Step 16: whatever the outcome, the search structures are emptied. The
    // end cells and the cached graph cells stay for the next plan (used again
    // while their source is unchanged) unless memory ran low.
    ~PlanRun()
    {
        P.m_plan = RoutePlanner::PlanCells();
        P.m_alt = RoutePlanner::LandmarkAim();
        // The spans stay for the next plan under the content stamp this plan
        // began with (a set changed meanwhile has another stamp by now).
        if (P.m_metIdsStamp == 0 || P.m_lowMemory || P.m_metIds.size() > kMostKeptSpans) [[unlikely]]
        {
            P.m_metIds.clear();
            P.m_metIdsStamp = 0;
        }
        if (P.m_lowMemory)
        {
            P.Scratch().endCells.Clear();
            P.Scratch().sharedCells.Clear();
        }
        else
            P.Scratch().endCells.EndPlan();
        P.ClearSearchStates();
        if (P.m_lowMemory)
            P.FlushGraphCells();
        else
            P.KeepGraphCells();
        P.m_pinnedCell = kNoCell;
        ReturnBuffers();
        ReturnMemos();
        m_candidate.swap(P.Scratch().candidate);
        m_best.path.swap(P.Scratch().bestPath);
    }

    i32 Run();

private:
    struct Connection
    {
        // The path goes to storage the plans keep.
        explicit Connection(std::vector<u16>& kept) : path(kept) { path.clear(); }
        bool ok = false;
        bool fallback = false;
        u32 cost = 0;
        u16 firstLink = kNoIndex;
        bool refused = false; // the path leaves by a turn forbidden after the state's arrival link
        std::vector<u16>& path; // cell-local references, when the search ran
        u32 pathCost = 0;
    };

    i32 Start();
    i32 LoadEnds();
    // bound: the start cell's nodes dearer than it need no cost (kUnreachedCost: all do).
    i32 SearchStartCell(bool nodeSearch, u32 bound = kUnreachedCost);
    // The bound of the start cell's search: the cost of the route inside the
    // cell when the plan stays in one closed cell (its first states dearer
    // than that route are never made) and a state left out leaves nothing
    // behind (the estimate's factors alike, no budget widening near);
    // kUnreachedCost otherwise.
    u32 StartBound();
    // StartBound's figure without the one-cell list: the complete route
    // inside one closed cell's cost where a state left out leaves nothing
    // behind, kUnreachedCost otherwise.
    u32 ClosedCellBound();
    // Both ends in one cell nothing leads out of (no arc element, no alias,
    // no node joined to another by the link files).
    bool ClosedCell() const;
    // A plan inside one closed cell whose route inside the cell is
    // complete: that route is the result (SetClosedCellShortCut).
    bool ShortCutServes();
    // The route inside the cell as the plan's result (status 0).
    i32 TakeCandidate();
    // The distance of a point on the sphere from the destination may widen
    // the budgets (an upper bound of it, from its components).
    bool MayWiden(const CVector3& v) const;
    void SameCellRoute();
    i32 Seed();
    // The landmarks' aim for this plan's search between cells, where the
    // map has a landmark table at the costs the plan reads (laid out here at
    // the second plan that finds them so); else none (MapLandmarks).
    void PrepareLandmarks();
    // Lays out the slot's table over the map's cells as this plan reads
    // them; false when they cannot be laid out.
    bool BuildLandmarks(MapLandmarks::Slot& slot);
    // First states at the nodes that the start cell's reached border copies
    // stand for; whether any was made.
    bool SeedBorderCopies(u32 graphNodes);
    // The start cell's border copies as far as asked (kept per road cell,
    // see BorderCopies), and node i's entry there, asked when not yet.
    BorderCopies& BorderCopiesOf(u32 graphNodes);
    const BorderCopies::Node& BorderCopyAt(BorderCopies& copies, u32 i);
    i32 DestinationTable();
    i32 TryDestinationNodes();
    i32 Search();
    i32 SearchOneCell();
    // Nothing from the state can beat the best route known.
    bool Passed(const PlannerState& s) const { return m_known < s.cost; }
    // The cost of the best route known, once the best route or the route
    // inside one cell changes.
    void RenewKnown()
    {
        u32 known = m_haveBest ? m_best.cost + m_best.connectionCost : kUnreachedState;
        if (!m_candidate.empty() && !m_candidatePartial)
            known = std::min(known, m_candidateCost);
        m_known = known;
    }
    // Empties the open list.
    void ClearOpen()
    {
        P.m_open.Clear();
        m_nextFirst = static_cast<u32>(P.Scratch().firstOrder.size());
    }
    i32 Expand(PlannerState& s, u32 cellId, u16 index, bool& ended);
    i32 Aliases(PlannerState& s);
    // RoutePlanner::RelaxArc for a link of the node's table (an arc that
    // starts at the state's node and may be entered there), from state s to
    // the node targetId (graph node `target` of the table).
    struct NodeMemo;
    // The estimate of a new state an arc makes at node nodeId, as
    // RoutePlanner::TightNodeEstimate gives it: a fresh plan keeps it in the
    // node's memo in its cell, where the node's states made by table links
    // take it (and leave theirs for the arcs).
    [[gnu::noinline]] u32 ArcEndEstimate(u32 nodeId);
    // Whether the nodes' memos keep their estimates: a fresh plan's (variant
    // 0, set in Start), whose estimate is a function of the node alone.
    bool m_keepEstimates = false;
    // (The cell is the one expanded: RoutePlanner::m_pinnedCell.)
    void RelaxTableLink(PlannerState& s, u32 targetId, u32 cost, u16 position, u8 arrivalSlot, bool otherRoad,
                        const CCellNodeTable& table, u16 target, NodeMemo& memo);
    // What a plan knows of a graph node of a cell it met: its distance from
    // the destination (below 0 until worked out; a node is the target of
    // many states, one per node it is entered from), and the cheapest
    // expansion of its table links so far (cost, crossing bit, the slot it
    // arrived by and the node it came from).
    // (Laid out in 48 bytes, the fields every relaxation into the node
    // reads first: the 13 bytes of them never straddle two cache lines.)
    struct NodeMemo
    {
        double distance = -1.0;
        // A fresh plan's estimate at the node (kUnreachedState: not yet worked out).
        u32 estimate = kUnreachedState;
        // Whether the level rule lets the node be expanded (Expandable; 0:
        // not yet asked, 1: yes, 2: no): the rule's areas and the table
        // stay through a plan.
        u8 level = 0;
        u8 expandedSlot = kNoSlot;
        bool expanded = false;
        bool expandedCrossed = false;
        u32 expandedCost = kUnreachedState;
        u32 expandedFrom = kNoLink;
        // The list entries a repeat expansion reads (m_repeatPicks from
        // picksAt, picksCount of them), once worked out for the expansion
        // above.
        bool picksKnown = false;
        // The node's arcs (bit i: its i-th in ArcsByNode's order, when it has
        // at most kMaskedArcs) the expansion above left for its own reasons
        // (the road it came by, a turn forbidden after it, the node it came
        // from), and those no repeat at arcsCost or below relaxed.
        bool arcsMasked = false;
        u8 firstArcs = 0;
        u8 restArcs = 0;
        u32 arcsCost = kUnreachedState;
        u32 picksAt = 0;
        u16 picksCount = 0;
        // Of those, the entries no repeat at restCost or below relaxed
        // (m_repeatPicks from restAt, restCount of them): every other entry
        // leads to a state that holds a cost no dearer than one of the
        // node's states at restCost or below offered it, so a repeat at
        // restCost or dearer (same crossing) reads these alone.
        u16 restCount = 0;
        u32 restAt = 0;
        u32 restCost = kUnreachedState;
    };
    static_assert(sizeof(NodeMemo) == 48);
    static constexpr u32 kMaskedArcs = 8;
    std::vector<u16> m_repeatPicks;
    // The memos of the cells met, in storage the plans keep (MemoSlots, in
    // the scratch's PlanMemoStore): slots below m_memosUsed are this plan's.
    friend struct PlanMemoStore;
    struct MemoSlots;
    static MemoSlots& LentMemos(RoutePlanner& planner);
    void ReturnMemos();
    MemoSlots& m_memoSlots;
    std::vector<std::vector<NodeMemo>>& m_memos;
    // Cell id (the key's first id; the second is 0) -> position in m_memos.
    PairKeyMap<u32>& m_memosOf;
    u32 m_memosUsed = 0;
    u32 m_lastMemosCell = kNoCell;
    NodeMemo* m_lastMemos = nullptr;
    u32 m_lastMemosSlot = 0;
    // Per cell beside its memos: FarLevelLists' answer for the graph stamp
    // and the kept lists' generation it was given for; its node 0's id.
    struct PlanCell
    {
        u64 graphStamp = 0;
        u64 generation = 0;
        const LevelListMemo::Cell* lists = nullptr;
        bool idKnown = false;
        u32 firstId = kNoLink;
    };
    std::vector<PlanCell>& m_farOf;
    struct MemoSlots
    {
        std::vector<std::vector<NodeMemo>> memos;
        std::vector<PlanCell> cells;
        PairKeyMap<u32> slotOf; // cell id -> slot, for one plan (its storage kept)
        // Memos as a new one is, copied into a slot in one block.
        std::vector<NodeMemo> fresh;
    };
    // The id of node 0 of the cell whose memos were the last asked for
    // (NodeId), and its ids learnt (LearnMetIds) at the first ask.
    u32 FirstIdOf(u32 cellId, const CNetworkCell& cell)
    {
        PlanCell& plan = m_farOf[m_lastMemosSlot];
        if (!plan.idKnown)
        {
            plan.idKnown = true;
            plan.firstId = NodeId(cellId, 0);
            LearnMetIds(cellId, cell, plan.firstId);
        }
        return plan.firstId;
    }
    // Keeps the span of a graph cell's ids (from its node 0's id `first`)
    // for FindNodeCell where the network set confirms its last id.
    void LearnMetIds(u32 cellId, const CNetworkCell& cell, u32 first);
    // How many met spans are kept past a plan at most.
    static constexpr size_t kMostKeptSpans = size_t{1} << 16;
    NodeMemo* MemosOf(u32 cellId, u32 nodeCount)
    {
        if (cellId == m_lastMemosCell && m_lastMemos) [[likely]]
            return m_lastMemos;
        // Expansions alternate between a few cells: the hint of a cell met
        // lately serves inline, the rest out of line.
        const MemoHint& hint = m_memoHints[cellId & (kMemoHints - 1)];
        if (hint.cellId == cellId)
        {
            std::vector<NodeMemo>& memos = m_memos[hint.slot];
            if (memos.size() >= nodeCount) [[likely]]
            {
                m_lastMemosSlot = hint.slot;
                m_lastMemosCell = cellId;
                m_lastMemos = memos.data();
                return m_lastMemos;
            }
        }
        return OtherMemosOf(cellId, nodeCount);
    }
    // MemosOf for a cell other than the last asked: its slot by a hint of
    // the cells met lately (by the id's low bits), else by the plan's map.
    static constexpr u32 kMemoHints = 256;
    struct MemoHint
    {
        u32 cellId = kNoCell;
        u32 slot = 0;
    };
    MemoHint m_memoHints[kMemoHints];
    // The memos of a cell this plan met lately (its hint), else null; the
    // cell asked last stays (FirstIdOf, FarLevelLists).
    NodeMemo* HintedMemos(u32 cellId, u32 nodeCount)
    {
        const MemoHint& hint = m_memoHints[cellId & (kMemoHints - 1)];
        if (hint.cellId != cellId || m_memos[hint.slot].size() < nodeCount)
            return nullptr;
        return m_memos[hint.slot].data();
    }
    [[gnu::noinline]] NodeMemo* OtherMemosOf(u32 cellId, u32 nodeCount)
    {
        MemoHint& hint = m_memoHints[cellId & (kMemoHints - 1)];
        if (hint.cellId != cellId)
        {
            const auto [it, added] = m_memosOf.try_emplace({cellId, 0});
            if (added)
            {
                it->second = m_memosUsed;
                // A slot an earlier plan used starts as a new one would.
                if (m_memosUsed == m_memos.size())
                {
                    m_memos.emplace_back();
                    m_farOf.emplace_back();
                }
                else
                    m_farOf[m_memosUsed] = PlanCell();
                std::vector<NodeMemo>& fresh = m_memoSlots.fresh;
                if (fresh.size() < nodeCount)
                    fresh.resize(nodeCount);
                m_memos[m_memosUsed].assign(fresh.begin(), fresh.begin() + nodeCount);
                m_memosUsed++;
            }
            hint.cellId = cellId;
            hint.slot = it->second;
        }
        m_lastMemosSlot = hint.slot;
        std::vector<NodeMemo>& memos = m_memos[hint.slot];
        if (memos.size() < nodeCount)
            memos.resize(nodeCount);
        m_lastMemosCell = cellId;
        m_lastMemos = memos.data();
        return m_lastMemos;
    }
    bool TakeOver(PlannerState& s, const CNetworkElement& arc);
    void Connect(PlannerState& s, u16 index);
    // A connection of the state to the destination at the cost: the best
    // route when none cheaper is known.
    void Connected(PlannerState& s, u32 cost, bool fallback)
    {
        if (!fallback)
            m_properConnection = true;
        // Most connections are dearer than the best route known: tested here,
        // where a search comes to each.
        if (m_haveBest && Sum(s.cost, cost) >= Sum(m_best.cost, m_best.connectionCost))
            return;
        Improve(s, cost, fallback);
    }
    // The state's connection as the best route.
    [[gnu::noinline]] void Improve(PlannerState& s, u32 cost, bool fallback);
    void ConnectNode(const PlannerState& s, u16 index, bool forUnpacking, Connection& c);
    // The connection of a state that arrived at graph node `index` by road
    // link `arrival` of the destination cell; false when there is none to
    // tell (the caller then connects from the node alone).
    bool ConnectFromArrival(const PlannerState& s, u16 arrival, u16 index, Connection& c);
    // Its search (ConnectFromArrival keeps what it told for the plan), from
    // the arrival link with the links before it when given (RunBefore). With
    // a bound (a connection cost), a path whose connection would cost that
    // or more is not looked for: the search then tells a refusal; any path
    // it finds is the one it would find without the bound.
    bool SearchFromArrival(u16 arrival, u16 index, Connection& c, const std::vector<u16>* before,
                           u32 bound = kNoCostBound);
    // The connection cost from which a join of state s from its arrival
    // link changes nothing (kNoCostBound: none known). Set while Connect
    // joins (m_joinLimit: the total of the best route known, once a proper
    // connection was made); never while unpacking.
    u32 JoinBound(const PlannerState& s, u16 index);
    u32 m_joinLimit = kNoCostBound;
    // For a state that arrived by a link of a forbidding sequence of three
    // or more links of the destination cell: the links of that cell its
    // route came by before that link (a first state in the start cell: its
    // path from the start link as laid), into m_runBefore; false when there
    // is nothing to carry.
    bool RunBefore(const PlannerState& s, u16 arrival, u16 index);
    std::vector<u16> m_runBefore, m_runPath;
    std::vector<u32> m_runCarried;
    std::vector<u16> m_startOnto;
    struct KeptConnection
    {
        bool told = false;
        bool ok = false;
        bool fallback = false;
        bool refused = false;
        u32 cost = 0;
        u32 pathCost = 0;
        u16 firstLink = kNoIndex;
        std::vector<u16> path;
        // The bound of a search that found nothing under it (a later state
        // with a higher bound searches again); kNoCostBound when what it
        // told holds whatever the bound.
        u32 bound = kNoCostBound;
    };
    // The connections told this plan (ConnectFromArrival): m_connectedKeys
    // by key (arrival link << 16 | node, the top bit for a carried run),
    // each with its entry's position in m_connected; entries below
    // m_connectedUsed are this plan's (the rest keep their storage).
    std::vector<std::pair<u32, u32>> m_connectedKeys;
    std::vector<KeptConnection> m_connected;
    u32 m_connectedUsed = 0;
    u64 m_connectedFor = ~0ull; // the destination they lead to
    // The storage of the containers a plan fills most (these joins, the
    // repeat picks, the banned and guard links, the start copies): lent by
    // the context's PlanMemoStore for the plan (swapped in empty, swapped
    // back at its end), so a warm plan allocates none of it.
    void BorrowBuffers();
    void ReturnBuffers();
    // The search from node `index` of the destination cell to the
    // destination node (query kind 0 or 5), into c.path and c.pathCost; its
    // status. Its answer depends on the node alone while the plan lasts:
    // it runs once per node and kind, and each later state there reads it.
    i32 SearchFromNode(u32 kind, u16 index, Connection& c);
    struct KeptNodeSearch
    {
        i32 result = 0;
        u32 cost = 0;
        u32 expanded = 0;
        std::vector<u16> path;
    };
    std::unordered_map<u32, KeptNodeSearch> m_nodeSearches; // by kind << 16 | node
    u64 m_nodeSearchesFor = ~0ull;                          // the destination they lead to
    // A join enters the node by the arrival link and leaves by the first
    // link of the path on: whether a forbidding sequence of the two forbids
    // that turn (the in-cell searches refuse it as a step).
    bool JoinForbidden(const CNetworkCell& cell, u16 arrival, u16 first);
    i32 Unpack();
    // What a laid route costs to drive: its links' costs, plus the U-turn
    // surcharge for each link driven back and for a start against the
    // vehicle's direction; kUnreachedState when it takes a turn the map
    // forbids; a crossing onto another network file costs its surcharge.
    // `sum` receives the links' costs alone.
    u32 LaidCost(const std::vector<PlannerRouteLink>& links, u32& sum);
    // (Its searches lay their paths in `buffer`, the scratch's path when null.)
    // In a start cell holding forbidding sequences, the path ends on link
    // `arrival` where given and one does at no greater cost (among paths of
    // one cost, the one by which the start cell's search reached the node:
    // the planner checks the turns on from there).
    i32 StartPath(u16 node, std::vector<PlannerRouteLink>& links, std::vector<u16>* buffer = nullptr,
                  u16 arrival = kNoIndex);
    // A moving vehicle that must turn round may do so by a loop of roads
    // beyond the start cell: at a node the state reached across a cell
    // border, the cheapest way round inside the node's cell, back to the
    // node by another link, becomes the state (node, node), which may then
    // leave by the road it came by.
    // knownRoad: the state's arrival road (ArrivalRoadId) where the
    // expansion worked it out already, else kRoadUnknown.
    static constexpr u64 kRoadUnknown = ~u64{0};
    void WaysRound(const PlannerState& s, u32 cellId, u16 index, const CNetworkCell& cell, u64 knownRoad = kRoadUnknown)
    {
        // Only a moving vehicle's plan turns round (else the start search
        // takes either way), only beyond the start cell (its search sees the
        // loops inside it), only where the state came across a border, and
        // only while driving there and back costs less than turning round
        // where it stands. (Tested here: most expansions turn no way round.)
        if (!m_hasInfo || m_startLink == kNoIndex || m_info.startUpperHalf || C.StartPenaltySwitch == 0 ||
            cellId == m_startCell || (s.arrival != kArrivedArc && s.arrival != kArrivedFirst) ||
            s.cost >= C.params.uTurnSurcharge / 2)
            return;
        TurnRound(s, cellId, index, cell, knownRoad);
    }
    // WaysRound past those tests.
    [[gnu::noinline]] void TurnRound(const PlannerState& s, u32 cellId, u16 index, const CNetworkCell& cell,
                                     u64 knownRoad);
    // The path of a way round that leaves node `index` by `first` (a link
    // reference, kAgainstBit for travel against its direction) and the link
    // by which it comes back; false when there is none, or (with a bound)
    // none the search counts cheaper than the bound.
    bool RoundPath(const CNetworkCell& cell, u16 index, u16 first, std::vector<u16>& path, u32& cost, u16& last,
                   u32 bound = kNoCostBound);
    // The cheapest way round of node `index` (none: first kNoIndex) that
    // starts by none of the links `banned` (global ids).
    void WayRoundOf(u32 cellId, u16 index, const CNetworkCell& cell, const SearchGraph& graph,
                    const WaysRoundMemo::Cell& roads, const std::vector<u32>& banned, WaysRoundMemo::Node& way);
    // What the ways round in a graph cell need to know of its road graph: no
    // way round starts with a bridge (the way back would drive it again);
    // in a plain cell the search adds nothing to a way round's links but a
    // U-turn, and a path with one is no way round.
    const WaysRoundMemo::Cell& RoundCellOf(u32 cellId, const SearchGraph& graph);
    // Turns forbidden across cells (sequence records of two links that lie
    // in different cells, by global id, which the searches inside a cell do
    // not see): the pairs a loaded cell holds, null when none. Kept for the
    // plan by the cell's graph stamp.
    const std::vector<std::pair<u32, u32>>* AcrossPairs(u32 cellId, const CNetworkCell& cell);
    // What a loaded cell holds of the map's forbidding sequences that a join
    // must see: the pairs above, and (by global id) those a route may drive
    // across a join, part before and part after the node: the sequences of
    // three or more links across cells and the cell's own. Null when none.
    struct AcrossCell;
    const AcrossCell* ForbiddenOf(u32 cellId, const CNetworkCell& cell);
    // The links (global ids) the map forbids after the road link the state
    // came by, at its node; empty for most. A state that does not tell its
    // road link (but a plan's start at the node) may take none of them.
    // Into m_guards: the rests of forbidding sequences the state's route is
    // some way into whose links from the node on all lie in the cell (a path
    // inside it that starts with one must not drive it whole).
    void BannedAfter(const PlannerState& s, u32 cellId, const CNetworkCell& cell, u16 index, std::vector<u32>& banned)
    {
        banned.clear();
        m_guardAt.clear();
        if (cell.GetSequenceCount() != 0) [[unlikely]]
            BannedAfterSequences(s, cellId, cell, index, banned);
    }
    void BannedAfterSequences(const PlannerState& s, u32 cellId, const CNetworkCell& cell, u16 index,
                              std::vector<u32>& banned);
    // The road links (global ids) the route to state s (at node `index` of
    // the cell) came by, the last first, at most `count`, into `run`; false
    // when an earlier one is not known (a route's start ends it, known).
    bool RunOf(const PlannerState& s, u32 cellId, const CNetworkCell& cell, u16 index, u32 count,
               std::vector<u32>& run);
    // A plan's first state at its start node, which the vehicle reaches by
    // the start link in its direction of travel.
    bool StartLinkArrives(const PlannerState& s, u32 cellId, u16 index);
    // The path from link reference `first` to node `index` of the cell (as
    // FirstLinkPath) that drives none of m_guards whole.
    bool DetourPath(u32 cellId, const CNetworkCell& cell, u16 index, u16 first, std::vector<u16>& path, u32& cost,
                    u16& last);
    // Whether a path inside the cell (ids from firstId) drives one of m_guards whole from its start.
    bool DrivesGuard(u32 firstId, const std::vector<u16>& path) const;
    // A destination connection that drives one of the state's guards whole is refused.
    void RefuseGuarded(const PlannerState& s, u16 index, Connection& c);
    // From a state whose next link is restricted so: every portal of its
    // cell by the cheapest path that leaves by an allowed link (a search per
    // link), entered kArrivedFromLink.
    void Detours(PlannerState& s, u32 cellId, u16 index, const CNetworkCell& cell, const CCellNodeTable& table,
                 const std::vector<u32>& banned, u32 surcharge);
    // The path from link reference `first` (its start at the node it leaves)
    // to node `index` of the cell; false when there is none.
    bool FirstLinkPath(const CNetworkCell& cell, u16 index, u16 first, std::vector<u16>& path, u32& cost, u16& last,
                       u32 bound = kNoCostBound);
    // A destination connection whose first link is forbidden after the
    // state's road link: the cheapest one that leaves by an allowed link
    // instead, or none (refused).
    void AvoidBannedFirst(const PlannerState& s, u16 index, Connection& c);
    // A table link laid from node `from` (state `parent`) to node `index`
    // whose path leaves back along the link the parent came by: the search
    // again may find such a path of the table link's cost (one that turns
    // round and drives on from the node before, where a turn forbidden
    // across cells barred that node's own way on), or one of the same cost
    // that leaves by a link forbidden after the parent's route or drives a
    // sequence's rest whole. Laid again from the cheapest other link the
    // parent may take, onto `arrival` where known. Only in cells holding
    // forbidding sequences.
    void LeaveOnward(const PlannerState& parent, u32 cellId, u16 from, u16 index, u16 arrival,
                     const CNetworkCell& base, std::vector<u16>& path);
    struct AcrossCell
    {
        u64 stamp = 0;
        std::vector<std::pair<u32, u32>> pairs;
        // Sequence q's links: sequenceLinks[sequenceAt[q] .. sequenceAt[q + 1]).
        std::vector<u32> sequenceLinks;
        std::vector<u32> sequenceAt;
        u32 longest = 0;
        u32 SequenceCount() const { return sequenceAt.empty() ? 0 : static_cast<u32>(sequenceAt.size() - 1); }
    };
    std::unordered_map<u64, AcrossCell> m_across; // by graph stamp
    std::vector<u32> m_banned;
    // m_guards: guard g's links (global ids) m_guardLinks[m_guardAt[g] .. m_guardAt[g + 1]).
    std::vector<u32> m_guardLinks, m_guardAt;
    u32 GuardCount() const { return m_guardAt.empty() ? 0 : static_cast<u32>(m_guardAt.size() - 1); }
    std::vector<u32> m_run;
    std::vector<u16> m_runLaid;
    std::vector<PlannerRouteLink> m_runStart;
    std::vector<u16> m_detourPath;
    // A state taken from the open list: counted, and the progress sent when
    // the last was sent long enough ago.
    void NoteProgress(const PlannerState& s)
    {
        P.m_progress.expanded++;
        const u32 now = plat::CoarseTickMs();
        if (now - P.m_progressTick >= kProgressIntervalMs)
            SendSearchProgress(s, now);
    }
    void SendSearchProgress(const PlannerState& s, u32 now);

    // Helpers.
    // The level rule: a node near either end is expanded, any other only
    // when it lies on the mode's network level.
    bool Expandable(const CCellNodeTable& table, u32 index) const
    {
        if (CNetworkCell::GetNodeLevelFlag(table, index, m_mode % 4) != 0)
            return true;
        const i32 x = table.GetNodeX(index), y = table.GetNodeY(index);
        return m_nearStart.Contains(x, y) || m_nearDestination.Contains(x, y);
    }
    // The same, kept in the node's memo.
    bool Expandable(const CCellNodeTable& table, u32 index, NodeMemo& memo) const
    {
        if (memo.level == 0)
            memo.level = Expandable(table, index) ? 1 : 2;
        return memo.level == 1;
    }
    void SetNearAreas();
    // The level lists of a graph cell whose nodes all lie outside both near
    // areas (there a list entry leads on only to a node of a level); null
    // for a cell near either end. The cell's memos were the last asked for.
    const LevelListMemo::Cell* FarLevelLists(u32 cellId, const CNetworkCell& cell, const CCellNodeTable& table);
    // Whether the search ends a budget of states after a route is known. A
    // plan with an estimate between cells ends where no state left can
    // lead to a cheaper route (Search): a budget would end it short of the
    // best route. A plan inside a cell nothing leads out of (whose route
    // inside the cell is exact), and a re-plan (no estimate), keep theirs.
    bool Budgeted() const { return !C.unlimitedBudget && (m_closedCell || P.m_planMode == 2); }
    u32 Unit() const
    {
        return P.m_planMode == 1 ? C.params.firstModeBudget : C.params.laterModeBudget;
    }
    // A cell's node ids run on from its node 0's: the id of node 0 is asked
    // of the network set (under its lock) once per cell met in a row.
    u32 NodeId(u32 cellId, u16 index) const
    {
        if (!m_idKnown || cellId != m_idCell)
        {
            u32 first = kNoLink;
            if (m_set->GetGlobalNodeId(cellId, 0, first) != 0)
                return kNoLink;
            m_idKnown = true;
            m_idCell = cellId;
            m_idFirst = first;
        }
        return m_idFirst + index;
    }
    // Where an id lies (FindLinkCell), the end cells' ids without the lock.
    int LocateId(u32 id, u32& cellId, u16& index) const { return P.FindNodeCell(id, cellId, index) ? 0 : 1; }
    void LearnIds(u32 slot, u32 cellId, const CNetworkCell& cell);
    // FindLinkCell of an end node, the kept id spans first.
    int FindEnd(u32 id, u32& cellId, u16& index) const;
    CNetworkCell* GraphCellOf(u32 cellId)
    {
        if (cellId == m_startCell)
            return m_startGraph;
        return P.GetGraphCell(cellId);
    }
    // (bound: the search's cost bound, PointToPointSearch's.)
    i32 PointSearch(u32 kind, u32 sourceDirection, const CNetworkCell* cell, u32 source, u32 target,
                    std::vector<u16>& path, u32& cost, u32 policy, const LinkIndexSet* zone, bool stopAtFirst,
                    u32 bound = kNoCostBound);
    // PointSearch from a node of a base cell (sourceDirection 0, end zones
    // never), its result kept for later plans (UnpackPathMemo).
    i32 KeptPointSearch(u32 kind, const CNetworkCell& cell, u32 source, u32 target, std::vector<u16>& path,
                        u32& cost);
    // The road link of `cell` by which the state arrived at node `index`.
    u16 ArrivalLink(const PlannerState& s, u32 cellId, const CNetworkCell& cell, u16 index);
    // ArrivalLink's road graphs of the cells met lately, by the id's low
    // bits (no reference to one leaves there).
    static constexpr u32 kLinkGraphs = 8;
    KeptSearchGraph m_linkGraphs[kLinkGraphs];
    // The global id of the road link by which the state arrived, in
    // whichever cell it lies; kNoLink when not known.
    // firstKnown: the cell's node 0's id is `first` (NodeId's answer).
    u32 ArrivalRoadId(const PlannerState& s, u32 cellId, const CNetworkCell& cell, u16 index, bool firstKnown = false,
                      u32 first = kNoLink);
    // The road link an arc element records (global id), or kNoLink.
    u32 RoadLinkOf(const CNetworkElement& arc) const { return RoadLinkOf(arc.GetValueB(), arc.GetGlobalId()); }
    // The same from what an arc records and its own id.
    u32 RoadLinkOf(u32 recorded, u32 arcId) const
    {
        if (recorded == kNoLink || recorded == 0xFFFFFFFEu || recorded == arcId ||
            (!P.MetSpanOf(recorded) && m_set->IsElementId(recorded)))
            return kNoLink;
        return recorded;
    }
    // What the arc element by which an arc state arrived records (its
    // parent's cell holds it): the road link (unchecked) and the arc's own
    // id; not known where the parent's cell or the element cannot be had.
    struct ArrivalArc
    {
        bool known = false;
        u32 recorded = kNoLink;
        u32 id = kNoLink;
    };
    ArrivalArc ArrivalArcOf(const PlannerState& s);
    // ArrivalLink of an arc state from the road link its arc records.
    u16 RecordedLink(u32 recorded, u32 cellId) const;
    // What an arc element becomes in a route: the road link it records, in
    // its direction of travel, or the arc's own id.
    PlannerRouteLink ArcEntry(const CNetworkElement& arc);
    void AppendLinks(u32 cellId, const std::vector<u16>& path, std::vector<PlannerRouteLink>& reversed) const;
    bool StartArcEnterable(u16 nodeIndex);

    RoutePlanner& P;
    RoutingContext& C;
    CNetworkDbSet* m_set;
    const u32 m_mode;
    u32 m_startNode;
    u32 m_destinationNode;
    bool m_hasInfo;
    RouteRequestInfo m_info;

    u32 m_startCell = kNoCell, m_destinationCell = kNoCell;
    mutable bool m_idKnown = false; // NodeId's last cell and its node 0's id
    mutable u32 m_idCell = 0, m_idFirst = 0;
    u16 m_startIndex = 0, m_destinationIndex = 0;
    u16 m_startLink = kNoIndex, m_destinationLink = kNoIndex; // local, when the info names them
    // The end cells lie in the scratch's kept cells; a re-plan's new
    // destination cell is this plan's own.
    CNetworkCell* m_startGraph = nullptr;
    std::unique_ptr<CNetworkCell> m_destinationRoadOwned;
    CNetworkCell* m_startRoad = nullptr; // the graph cell itself when the two loads are the same
    CNetworkCell* m_destinationRoad = nullptr;
    NearArea m_nearStart, m_nearDestination; // the level rule's areas around the ends
    std::vector<SearchNodeState>& m_startStates; // the scratch's: a plan allocates none once warm
    LinkIndexSet m_endZone;

    // The route inside one cell (step 7).
    std::vector<PlannerRouteLink> m_candidate;
    u32 m_candidateCost = 0;
    u32 m_candidateLaid = 0; // what it costs to drive (LaidCost)
    bool m_candidatePartial = false;
    u32 m_known = kUnreachedState; // Passed's bound (RenewKnown)

    PlannerBestRoute m_best;
    const PlannerState* m_bestState = nullptr; // whose key m_best holds (in the one-cell list, there alone)
    bool m_haveBest = false;
    bool m_bestFallback = false;
    bool m_properConnection = false;
    u32 m_budget = 0;
    u32 m_e0 = 0;
    bool m_firstExpansion = true;
    i64 m_highestPerMille = 0;
    // Both ends in one cell: the first states lie in the scratch's one-cell
    // list (not the state map), the next to leave it at m_nextFirst.
    bool m_oneCell = false;
    bool m_closedCell = false; // both ends in one cell that nothing leads out of
    // Step 7 ran: the route inside the one cell from the start link to the
    // destination link (link states, every forbidding sequence kept).
    bool RouteInCellSearched() const
    {
        return m_hasInfo && m_startLink != kNoIndex && m_destinationLink != kNoIndex &&
               m_startCell == m_destinationCell && !m_info.startUpperHalf && !m_info.destinationUpperHalf;
    }
    u32 m_nextFirst = 0;

    // First states seeded beyond the start cell: (node, the start cell's copy of it).
    std::vector<std::pair<u32, u16>> m_startCopies;
    // The arc elements of a graph cell by their start node (kept in the
    // scratch from plan to plan), the cell asked last at hand.
    using ArcsByNode = ArcsByNodeMemo::Cell;
    // The cells met lately (by the id's low bits) and their entries.
    static constexpr u32 kArcsHints = 16;
    struct ArcsHint
    {
        u32 cellId = kNoCell;
        const ArcsByNode* arcs = nullptr;
    };
    ArcsHint m_arcsHints[kArcsHints];
    const ArcsByNode& ArcsOf(u32 cellId, const CNetworkCell& cell)
    {
        const ArcsHint& hint = m_arcsHints[cellId & (kArcsHints - 1)];
        if (hint.cellId == cellId && hint.arcs->graphStamp == cell.GetGraphStamp() &&
            hint.arcs->elements == cell.GetElements().size()) [[likely]]
            return *hint.arcs;
        return OtherArcsOf(cellId, cell);
    }
    [[gnu::noinline]] const ArcsByNode& OtherArcsOf(u32 cellId, const CNetworkCell& cell)
    {
        const std::vector<CNetworkElement>& arcs = cell.GetElements();
        const u64 stamp = cell.GetGraphStamp();
        ArcsByNodeMemo& memo = P.Scratch().arcsByNode;
        if (memo.cells.size() >= ArcsByNodeMemo::kMostCells && !memo.cells.contains(cellId))
        {
            memo.cells.clear();
            for (ArcsHint& hint : m_arcsHints)
                hint = ArcsHint();
        }
        ArcsByNode& index = memo.cells[cellId];
        m_arcsHints[cellId & (kArcsHints - 1)] = ArcsHint{cellId, &index};
        // A cell loaded again has a new stamp (and the same elements); any
        // other count is indexed anew too.
        if (index.graphStamp == stamp && index.elements == arcs.size())
            return index;
        index.graphStamp = stamp;
        index.elements = arcs.size();
        u32 nodes = 0;
        for (const CNetworkElement& arc : arcs)
            nodes = std::max<u32>(nodes, arc.GetStartNode() + 1u);
        index.first.assign(nodes + 1u, 0);
        for (const CNetworkElement& arc : arcs)
            index.first[arc.GetStartNode() + 1u]++;
        for (u32 n = 0; n < nodes; n++)
            index.first[n + 1] += index.first[n];
        index.order.resize(arcs.size());
        std::vector<u32>& next = memo.next;
        next.assign(index.first.begin(), index.first.end() - 1);
        for (u32 e = 0; e < arcs.size(); e++)
            index.order[next[arcs[e].GetStartNode()]++] = e;
        return index;
    }
    // A re-plan that took over the rest of the previous route.
    bool m_tookOver = false;
    std::vector<PlannerRouteLink> m_remainder;
};

// The memos' storage a context's plans share: each plan empties what it
// used; past kKeptMemos node memos (or when memory runs low) it is freed.
struct PlanMemoStore : PlanRun::MemoSlots
{
    static constexpr size_t kKeptMemos = size_t{1} << 16; // about 3 MB
    // The plan's containers between plans (PlanRun::BorrowBuffers); dropped
    // when memory runs low or past these sizes.
    static constexpr size_t kKeptPicks = size_t{1} << 18; // 512 kB
    static constexpr size_t kKeptConnections = 4096;
    struct Buffers
    {
        std::vector<u16> repeatPicks;
        std::vector<u32> banned, guardLinks, guardAt;
        std::vector<std::pair<u32, u16>> startCopies;
        std::vector<std::pair<u32, u32>> connectedKeys;
        std::vector<PlanRun::KeptConnection> connected;
    } buffers;
};

namespace
{
// Both ways between a plan's container and the store's: the plan's starts
// empty, as a new one would.
template <class T> void SwapIn(std::vector<T>& own, std::vector<T>& kept)
{
    own.swap(kept);
    own.clear();
}
} // namespace

void PlanRun::BorrowBuffers()
{
    PlanMemoStore::Buffers& b = static_cast<PlanMemoStore&>(m_memoSlots).buffers;
    SwapIn(m_repeatPicks, b.repeatPicks);
    SwapIn(m_banned, b.banned);
    SwapIn(m_guardLinks, b.guardLinks);
    SwapIn(m_guardAt, b.guardAt);
    SwapIn(m_startCopies, b.startCopies);
    SwapIn(m_connectedKeys, b.connectedKeys);
    // The entries keep their paths' storage; none is this plan's yet.
    m_connected.swap(b.connected);
    m_connectedUsed = 0;
}

void PlanRun::ReturnBuffers()
{
    PlanMemoStore::Buffers& b = static_cast<PlanMemoStore&>(m_memoSlots).buffers;
    m_repeatPicks.swap(b.repeatPicks);
    m_banned.swap(b.banned);
    m_guardLinks.swap(b.guardLinks);
    m_guardAt.swap(b.guardAt);
    m_startCopies.swap(b.startCopies);
    m_connectedKeys.swap(b.connectedKeys);
    m_connected.swap(b.connected);
}

PlanRun::MemoSlots& PlanRun::LentMemos(RoutePlanner& planner)
{
    PlanMemoStorePtr& kept = planner.Scratch().planMemos;
    if (!kept)
        kept = PlanMemoStorePtr(new PlanMemoStore, [](PlanMemoStore* store) { delete store; });
    return *kept;
}

void PlanRun::ReturnMemos()
{
    m_memosOf.clear();
    m_lastMemos = nullptr;
    m_lastMemosCell = kNoCell;
    size_t held = 0;
    for (const std::vector<NodeMemo>& memos : m_memos)
        held += memos.capacity();
    PlanMemoStore::Buffers& buffers = static_cast<PlanMemoStore&>(m_memoSlots).buffers;
    if (P.m_lowMemory || buffers.repeatPicks.capacity() > PlanMemoStore::kKeptPicks ||
        buffers.connected.size() > PlanMemoStore::kKeptConnections)
        buffers = PlanMemoStore::Buffers();
    if (P.m_lowMemory || held > PlanMemoStore::kKeptMemos)
    {
        std::vector<std::vector<NodeMemo>>().swap(m_memos);
        std::vector<PlanCell>().swap(m_farOf);
        PairKeyMap<u32>().swap(m_memosOf);
        std::vector<NodeMemo>().swap(m_memoSlots.fresh);
    }
}

i32 RoutePlanner::Plan(u32 startNode, u32 destinationNode, const RouteRequestInfo* info)
{
    PlanRun run(*this, startNode, destinationNode, info);
    return run.Run();
}

i32 PlanRun::PointSearch(u32 kind, u32 sourceDirection, const CNetworkCell* cell, u32 source, u32 target,
                         std::vector<u16>& path, u32& cost, u32 policy, const LinkIndexSet* zone, bool stopAtFirst,
                         u32 bound)
{
    i32 reached = 0;
    u32 expanded = 0;
    const i32 r = PointToPointSearch(P.Scratch().points, C.params, kind, sourceDirection, cell, m_mode, source, target,
                                     path, cost, reached, C.StartPenaltySwitch != 0, policy, nullptr, &expanded, zone,
                                     stopAtFirst, bound);
    P.m_progress.expanded += expanded;
    return r;
}

i32 PlanRun::KeptPointSearch(u32 kind, const CNetworkCell& cell, u32 source, u32 target, std::vector<u16>& path,
                             u32& cost)
{
    const u64 graphStamp = cell.GetGraphStamp(), costStamp = cell.GetCostStamp();
    const u32 uTurn = C.params.uTurnSurcharge;
    const bool charged = C.StartPenaltySwitch != 0;
    const u64 hash = (costStamp * 0x9E3779B97F4A7C15ull) ^ (static_cast<u64>(source) << 40) ^
                     (static_cast<u64>(target) << 16) ^ (static_cast<u64>(kind) << 8) ^ (m_mode << 4) ^
                     (charged ? 1u : 0u);
    UnpackPathMemo& memo = P.Scratch().unpackPaths;
    if (memo.entries.size() >= UnpackPathMemo::kMostEntries && !memo.entries.contains(hash))
        memo.entries.clear();
    UnpackPathMemo::Entry& e = memo.entries[hash];
    if (e.graphStamp != 0 && e.graphStamp == graphStamp && e.costStamp == costStamp && e.kind == kind &&
        e.mode == m_mode && e.uTurn == uTurn && e.source == source && e.target == target &&
        e.uTurnCharged == charged)
    {
        path = e.path;
        cost = e.cost;
        P.m_progress.expanded += e.expanded;
        return e.result;
    }
    i32 reached = 0;
    u32 expanded = 0;
    const i32 r = PointToPointSearch(P.Scratch().points, C.params, kind, 0, &cell, m_mode, source, target, path, cost,
                                     reached, charged, kEndZoneNever, nullptr, &expanded, nullptr, false);
    P.m_progress.expanded += expanded;
    e.graphStamp = graphStamp;
    e.costStamp = costStamp;
    e.kind = kind;
    e.mode = m_mode;
    e.uTurn = uTurn;
    e.source = source;
    e.target = target;
    e.uTurnCharged = charged;
    e.result = r;
    e.cost = cost;
    e.expanded = expanded;
    e.path = path;
    return r;
}

i32 PlanRun::Run()
{
    i32 r = Start();
    if (r == 0)
        r = LoadEnds();
    if (r != 0)
        return r;

    // Step 4: the regions of both ends, then "hl.cfg".
    RouteRegionCache& regions = P.Scratch().regions;
    LoadRouteParameterFile(C, regions.Find(m_set->GetCountryList(), m_startNode).code);
    P.SendProgress();

    // Step 6: the end-zone links near the destination that routes may use.
    if (m_destinationLink != kNoIndex)
        CollectEndZoneArea(m_destinationRoad, m_destinationLink, m_endZone);
    // The route inside one cell comes before the start cell's search (which
    // it does not read), so that search may stop at what that route costs
    // where nothing dearer can matter (StartBound). A failing start search
    // leaves the partial result as it found it.
    const u32 partialLink = P.m_result.partialLink, partialCost = P.m_result.partialCost;
    const u16 partialDirection = P.m_result.partialDirection;
    SameCellRoute();
    if (ShortCutServes())
        return TakeCandidate();
    if ((r = SearchStartCell(/*nodeSearch=*/false, StartBound())) != 0)
    {
        P.m_result.partialLink = partialLink;
        P.m_result.partialDirection = partialDirection;
        P.m_result.partialCost = partialCost;
        return r;
    }

    // Step 8: the start cell's graph.
    const CCellNodeTable* table = m_startGraph->GetNodeTable();
    if (!table || table->GetNodeCount() == 0)
        return kPlanNoRoute;
    const u8* start = m_startRoad->GetNodeRecord(m_startIndex);
    const u8* destination = m_destinationRoad->GetNodeRecord(m_destinationIndex);
    P.m_startPoint[0] = NodeX(start);
    P.m_startPoint[1] = NodeY(start);
    P.m_destinationPoint[0] = NodeX(destination);
    P.m_destinationPoint[1] = NodeY(destination);
    SetNearAreas();
    if (P.m_planMode != 1)
        m_e0 = P.EstimateCost(m_mode, 1, P.m_startPoint, P.m_destinationPoint);

    if ((r = Seed()) != 0)
        return r;
    if ((r = DestinationTable()) != 0)
        return r;

    if (!m_candidate.empty() && Budgeted())
        m_budget = Unit();
    for (;;)
    {
        if ((r = m_oneCell ? SearchOneCell() : Search()) != 0)
            return r;
        if (m_haveBest)
            break;
        // Step 14: nothing found between cells. The route inside the cell
        // serves when it reaches the destination; one that stops short is
        // a failure with its partial result.
        if (!m_candidate.empty() && !m_candidatePartial)
            return TakeCandidate();
        if (P.HasPartialResult() || C.retryFlag)
        {
            C.retryFlag = false;
            return kPlanNoRoute;
        }
        // Once more, trying each graph node of the destination cell: that
        // records the partial result the caller may take as a destination.
        C.retryFlag = true;
        if ((r = TryDestinationNodes()) != 0)
            return r;
    }
    if (m_oneCell)
    {
        // The best route's state into the state map, where unpacking finds it.
        P.m_states.emplace(m_bestState->Key(), *m_bestState);
    }
    return Unpack();
}

i32 PlanRun::TakeCandidate()
{
    P.m_result.partialLink = kNoLink;
    P.m_result.links = m_candidate;
    for (PlannerRouteLink& link : P.m_result.links)
        link.joinFlag = 1;
    P.m_result.totalCost = m_candidateLaid;
    RebuildIndexMap(P.m_result);
    P.m_progress.percent = 100;
    P.m_progress.perMille = 1000;
    P.SendProgress();
    return kPlanDone;
}

bool PlanRun::ShortCutServes()
{
    // A quick plan's route inside the cell is the first found, not the
    // cheapest; a start on the destination link searches from its node. A
    // re-plan beside a route (plan modes 2 and 3) plans whole: where it
    // fails with the request, the rebuilder plans again without it.
    if (!P.m_closedCellShortCut || P.m_planMode != 1 || m_info.quickPlan != 0 || !RouteInCellSearched() ||
        m_info.startLink == m_info.destinationLink)
        return false;
    // Nothing leads out of the cell, so every route the search between
    // cells could lay is a route inside it, which the search inside it from
    // the start link (every forbidding sequence, the U-turn of a turned
    // start) weighs: none costs less than the route it found. Ties aside, the
    // plan would end with that route; the figures the skipped steps leave
    // for later plans (the mode's estimate factor, the budgets, the
    // destination table) are left as they would be, or need not be.
    if (ClosedCellBound() == kUnreachedCost)
        return false;
    if (m_candidateLaid >= kUnreachedState)
        return false;
    // A standing vehicle may leave its link either way for nothing, which
    // the whole plan lays as the link driven once the other way; the route
    // inside the cell drives the link the asked way first.
    if (C.StartPenaltySwitch == 0)
        return false;
    // The start cell's search (step 5) refuses a start link that may not be
    // driven the asked way (the plan fails there, and the rebuilder plans
    // again without the request); the route inside the cell does not check.
    const SearchGraph& graph = P.Scratch().points.GraphOf(*m_startRoad);
    const u32 entered = m_info.startDirection ? graph.End(m_startLink) : graph.Start(m_startLink);
    if (!graph.CanEnter(m_startLink, m_mode, entered) || graph.CostFrom(m_startLink, m_mode, entered) >= kUnreachedCost)
        return false;
    const u8* start = m_startRoad->GetNodeRecord(m_startIndex);
    const u8* destination = m_destinationRoad->GetNodeRecord(m_destinationIndex);
    if (!start || !destination)
        return false;
    P.m_startPoint[0] = NodeX(start);
    P.m_startPoint[1] = NodeY(start);
    P.m_destinationPoint[0] = NodeX(destination);
    P.m_destinationPoint[1] = NodeY(destination);
    // The seeds' estimates would set the mode's factor: that of every band here.
    C.EstimateFactor(m_mode) = C.params.farFactor;
    return true;
}

// Step 1.
i32 PlanRun::Start()
{
    P.m_lowMemory = false;
    // The flag is the retry of one plan: a plan never inherits it.
    C.retryFlag = false;
    C.estimateFactors[0] = C.params.farFactor;
    P.m_progressTick = plat::CoarseTickMs();
    P.m_progress = RoutingProgress();
    if (P.m_planMode == 0)
        P.m_planMode = P.m_result.links.empty() ? 1 : 2;
    if (P.m_planMode == 1)
    {
        P.m_result.links.clear();
        P.m_result.ClearIndex();
        P.m_result.totalCost = 0;
    }
    P.ClearSearchStates();
    P.KeepGraphCells();
    P.Scratch().endCells.BeginPlan();
    P.m_heuristicVariant = P.m_planMode == 1 ? 0 : 1;
    m_keepEstimates = P.m_heuristicVariant == 0 && P.m_planMode != 2 && P.m_set;
    return m_set ? 0 : kPlanNoStart;
}

// Steps 2 and 3.
i32 PlanRun::LoadEnds()
{
    // The id spans of earlier plans' end cells place the ends while the
    // network set is unchanged (cells from the set itself only: a cell from
    // elsewhere may change without the set's stamp).
    PlannerScratch& scratch = P.Scratch();
    const u64 stamp = P.m_cellSource == &P.m_setSource ? m_set->GetContentStamp() : 0;
    if (stamp == 0 || stamp != scratch.keptIdsStamp)
    {
        scratch.keptIds[0] = scratch.keptIds[1] = CellIdSpan();
        scratch.keptIdsStamp = stamp;
    }
    if (FindEnd(m_startNode, m_startCell, m_startIndex) != 0)
        return kPlanNoStart;
    if (FindEnd(m_destinationNode, m_destinationCell, m_destinationIndex) != 0)
        return kPlanNoDestination;

    // Cells kept from the last plan serve when their source is unchanged.
    IGraphCellSource& source = *P.m_cellSource;
    KeptCells& kept = P.Scratch().endCells;
    bool loaded = false;
    m_startGraph = kept.Get(source, /*graph=*/true, m_mode, m_startCell, C.rawCellLoads, loaded);
    P.m_counters.cellLoads += loaded;
    if (!m_startGraph)
        return kPlanNoStartGraph;
    // The network set loads a road cell just as it loads a graph cell unless
    // graph cells are to come without the stored overrides: one load serves.
    if (P.m_cellSource == &P.m_setSource && !C.rawCellLoads)
    {
        m_startRoad = m_startGraph;
    }
    else
    {
        m_startRoad = kept.Get(source, /*graph=*/false, m_mode, m_startCell, false, loaded);
        P.m_counters.cellLoads += loaded;
    }
    if (!m_startRoad)
        return kPlanNoStartRoad;
    if (m_destinationCell != m_startCell)
    {
        m_destinationRoad = kept.Get(source, /*graph=*/false, m_mode, m_destinationCell, false, loaded);
        P.m_counters.cellLoads += loaded;
        if (!m_destinationRoad)
            return kPlanNoDestinationRoad;
    }
    else
    {
        m_destinationRoad = m_startRoad;
    }
    if (m_startIndex >= m_startRoad->GetNodeCount())
        return kPlanNoStart;
    if (m_destinationIndex >= m_destinationRoad->GetNodeCount())
        return kPlanNoDestination;
    P.m_plan.startCell = m_startCell;
    P.m_plan.destinationCell = m_destinationCell;
    LearnIds(0, m_startCell, *m_startRoad);
    if (m_destinationCell != m_startCell)
        LearnIds(1, m_destinationCell, *m_destinationRoad);
    P.m_plan.startGraph = m_startGraph;
    P.m_plan.destinationRoad = m_destinationRoad;

    // The links the info names, in their cells.
    if (m_hasInfo)
    {
        u32 cellId = 0;
        u16 index = 0;
        if (!m_info.startUpperHalf && m_info.startLink != kNoLink)
        {
            if (LocateId(m_info.startLink, cellId, index) != 0 || cellId != m_startCell ||
                index >= m_startRoad->GetLinkCount())
                return kPlanNoStart;
            m_startLink = index;
        }
        if (!m_info.destinationUpperHalf && m_info.destinationLink != kNoLink)
        {
            if (LocateId(m_info.destinationLink, cellId, index) != 0 || cellId != m_destinationCell ||
                index >= m_destinationRoad->GetLinkCount())
                return kPlanNoDestination;
            m_destinationLink = index;
        }
    }
    return 0;
}

int PlanRun::FindEnd(u32 id, u32& cellId, u16& index) const
{
    for (const CellIdSpan& kept : P.Scratch().keptIds)
        if (kept.Holds(id))
        {
            cellId = kept.cellId;
            index = static_cast<u16>(id - kept.first);
            return 0;
        }
    return m_set->FindLinkCell(id, cellId, index);
}

void PlanRun::LearnIds(u32 slot, u32 cellId, const CNetworkCell& cell)
{
    PlannerScratch& scratch = P.Scratch();
    // The start cell's node 0 id is NodeId's first ask: known with the span.
    const auto known = [&](const CellIdSpan& span) {
        P.m_plan.knownIds[slot] = span;
        if (slot == 0)
        {
            m_idKnown = true;
            m_idCell = span.cellId;
            m_idFirst = span.first;
        }
    };
    for (const CellIdSpan& kept : scratch.keptIds)
        if (kept.count != 0 && kept.cellId == cellId)
        {
            known(kept);
            return;
        }
    const u32 count = std::max(cell.GetNodeCount(), cell.GetLinkCount());
    u32 first = kNoLink, lastCell = kNoCell;
    u16 last = 0;
    // The last id must lie in the cell too (the ids of a cell are laid out
    // at a fixed stride, which the network set alone knows).
    if (count == 0 || m_set->GetGlobalNodeId(cellId, 0, first) != 0 ||
        m_set->FindLinkCell(first + (count - 1), lastCell, last) != 0 || lastCell != cellId || last != count - 1)
        return;
    known({cellId, first, count});
    if (scratch.keptIdsStamp != 0)
    {
        // Into a slot that holds neither end cell of this plan.
        CellIdSpan* target = &scratch.keptIds[0];
        if (target->cellId == m_startCell || target->cellId == m_destinationCell)
            target = &scratch.keptIds[1];
        *target = P.m_plan.knownIds[slot];
    }
}

// Step 5 (and the node search that step 9 falls back on).
i32 PlanRun::SearchStartCell(bool nodeSearch, u32 bound)
{
    i32 r = 0;
    if (!nodeSearch && m_hasInfo && m_startLink != kNoIndex && m_info.startLink != m_info.destinationLink)
    {
        // A moving vehicle leaves its link where it drives to; turning round
        // on it costs the U-turn surcharge (the path laid from the start
        // link, and the route inside the cell, charge it alike).
        const bool moving = C.StartPenaltySwitch != 0;
        r = LinkStateSearch(m_startRoad, m_mode, m_startLink, m_info.startDirection != 0, m_startStates,
                            /*backward=*/false, C.params, nullptr, &P.Scratch().graph, moving, bound);
        if (r < 0)
            return kPlanStartSearchFailed;
        std::vector<SearchNodeState>& turned = P.Scratch().turnedStates;
        // Turned round, a node is taken only where it comes cheaper by the
        // U-turn surcharge than straight on: with every node reached straight
        // on, the search the other way need go no further than the dearest
        // of them less the surcharge (and not at all when that is none).
        const u32 uTurn = C.params.uTurnSurcharge;
        u32 dearest = 0;
        for (const SearchNodeState& state : m_startStates)
            dearest = std::max(dearest, state.cost);
        // Under the plan's bound, a node dearer than it matters in neither
        // search.
        const bool bounded = dearest < kUnreachedCost;
        const bool turn = moving && (!bounded || dearest > uTurn) && (bound == kUnreachedCost || bound >= uTurn);
        u32 turnedBound = bounded ? dearest - uTurn - 1 : kUnreachedCost;
        if (bound != kUnreachedCost)
            turnedBound = std::min(turnedBound, bound - uTurn);
        if (turn && LinkStateSearch(m_startRoad, m_mode, m_startLink, m_info.startDirection == 0, turned,
                                    /*backward=*/false, C.params, nullptr, &P.Scratch().graph, true,
                                    turnedBound) == kSearchDone)
        {
            const size_t n = std::min(turned.size(), m_startStates.size());
            for (size_t i = 0; i < n; i++)
            {
                const u32 cost = Sum(turned[i].cost, uTurn);
                if (turned[i].cost < kUnreachedCost && cost < m_startStates[i].cost)
                {
                    m_startStates[i] = turned[i];
                    m_startStates[i].cost = cost;
                }
            }
        }
        // A start node dearer than the bound: the whole searches tell.
        if (bound != kUnreachedCost && m_startStates[m_startIndex].cost > bound)
            return SearchStartCell(nodeSearch, kUnreachedCost);
        // The route cannot leave the link where asked: it leaves at its other end.
        if (m_startStates[m_startIndex].cost >= kUnreachedCost)
        {
            const SearchGraph graph(*m_startRoad);
            const u16 other = graph.OtherEnd(m_startLink, m_startIndex);
            const u32 id = NodeId(m_startCell, other);
            if (id != kNoLink)
            {
                m_startIndex = other;
                m_startNode = id;
            }
        }
        return 0;
    }
    r = ShortestPathSearch(nullptr, m_startRoad, m_mode, m_startIndex, m_startStates, nullptr, C.params, nullptr,
                           &P.Scratch().graph);
    return r < 0 ? kPlanStartSearchFailed : 0;
}

// Step 7: both ends in the start cell.
void PlanRun::SameCellRoute()
{
    if (!m_hasInfo || m_startLink == kNoIndex || m_destinationLink == kNoIndex || m_startCell != m_destinationCell)
        return;
    // The search ends on the destination link whichever way it enters it, so
    // a second search entering it at its end node would find the same path.
    std::vector<u16>& path = P.Scratch().path;
    u32 cost = 0;
    // In a cell nothing leads out of, this route is mostly the plan's
    // result: the tight estimate finds one of the same cost sooner. A search
    // that fails runs again without, for the same nearest state.
    const bool tight = m_info.quickPlan == 0 && P.m_closedCellShortCut && ClosedCell();
    P.Scratch().points.tightEstimate = tight;
    i32 r = PointSearch(kQueryLinkToLink, m_info.startDirection ? 1 : 0, m_startRoad, m_startLink, m_destinationLink,
                        path, cost, kEndZoneEither, &m_endZone, m_info.quickPlan != 0);
    if (tight && r != kSearchDone)
        r = PointSearch(kQueryLinkToLink, m_info.startDirection ? 1 : 0, m_startRoad, m_startLink, m_destinationLink,
                        path, cost, kEndZoneEither, &m_endZone, m_info.quickPlan != 0);
    if (r == kSearchDone || (r == kSearchNotFound && !path.empty()))
    {
        std::vector<PlannerRouteLink>& reversed = P.Scratch().reversed;
        reversed.clear();
        AppendLinks(m_startCell, path, reversed);
        m_candidate.assign(reversed.rbegin(), reversed.rend());
        // What the route costs to drive: the search's sum leaves out the
        // U-turn of a start turned round (the second start), which the
        // found route's figure holds.
        u32 sum = 0;
        m_candidateLaid = LaidCost(m_candidate, sum);
        m_candidateCost = std::max(cost, m_candidateLaid);
        if (r == kSearchNotFound)
        {
            m_candidatePartial = true;
            P.RecordPartialResult(path, cost, m_startCell);
        }
        RenewKnown();
    }
}

bool PlanRun::ClosedCell() const
{
    if (m_startCell != m_destinationCell || !m_startGraph->GetElements().empty())
        return false;
    // Worked out once per graph (its stamp names what it holds) and set of
    // link files.
    PlannerScratch& scratch = P.Scratch();
    const u64 stamp = m_startGraph->GetGraphStamp();
    const u64 setStamp = m_set->GetContentStamp();
    if (stamp != 0 && stamp == scratch.closedCellStamp && setStamp == scratch.closedCellSetStamp)
        return scratch.closedCell;
    bool closed = !AnyAliasNode(*m_startGraph->GetNodeTable());
    // No node of the cell is joined to one elsewhere by the link files: a
    // copy of another node, or a node copied in other cells, leads out.
    for (u32 i = 0; i < m_startRoad->GetNodeCount() && closed; i++)
    {
        const u32 id = NodeId(m_startCell, static_cast<u16>(i));
        const i64 joined = id == kNoLink ? -1 : m_set->FindLinkedNode(id);
        const u32* aliases = id == kNoLink ? nullptr : m_set->FindNodeAliases(id);
        closed = id != kNoLink && (joined < 0 || static_cast<u32>(joined) == id) &&
                 (!aliases || aliases[0] == 0 || (aliases[0] == 1 && aliases[1] == id));
    }
    scratch.closedCellStamp = stamp;
    scratch.closedCellSetStamp = setStamp;
    scratch.closedCell = closed;
    return closed;
}

bool PlanRun::MayWiden(const CVector3& v) const
{
    if (C.params.firstModeBudget != kFirstModeBudget)
        return false;
    // The sum of the component differences bounds the distance from above;
    // a metre of slack keeps the distance's own rounding on the safe side.
    const CVector3& aim = P.m_destinationVector;
    constexpr u64 kSlack = u64{1} << 32;
    const u64 widenAt = static_cast<u64>(C.params.farDistance / 4) << 32;
    const u64 mx = CFixed::Magnitude(static_cast<i64>(static_cast<u64>(v.x.raw) - static_cast<u64>(aim.x.raw)));
    const u64 my = CFixed::Magnitude(static_cast<i64>(static_cast<u64>(v.y.raw) - static_cast<u64>(aim.y.raw)));
    const u64 mz = CFixed::Magnitude(static_cast<i64>(static_cast<u64>(v.z.raw) - static_cast<u64>(aim.z.raw)));
    return mx > widenAt || my > widenAt || mz > widenAt || mx + my + mz + kSlack > widenAt;
}

u32 PlanRun::StartBound()
{
    return P.m_oneCellList ? ClosedCellBound() : kUnreachedCost;
}

u32 PlanRun::ClosedCellBound()
{
    if (!m_hasInfo || m_info.startUpperHalf || m_candidate.empty() || m_candidatePartial)
        return kUnreachedCost;
    const CCellNodeTable* table = m_startGraph->GetNodeTable();
    const u32 n = table ? table->GetNodeCount() : 0;
    const CellIdSpan& span = P.m_plan.knownIds[0];
    if (m_startIndex >= n || span.cellId != m_startCell || span.count < n || NodeId(m_startCell, 0) != span.first ||
        !ClosedCell())
        return kUnreachedCost;
    // A first state left out works out its estimate only for what that
    // leaves behind: the mode's factor (the same in every band here) and
    // the budgets (widened by no node of the cell).
    if (P.m_planMode != 2)
    {
        const RouteSearchParams& p = C.params;
        if (p.nearFactor != p.middleFactor || p.middleFactor != p.farFactor)
            return kUnreachedCost;
        if (p.firstModeBudget == kFirstModeBudget)
        {
            const u8* destination = m_destinationRoad->GetNodeRecord(m_destinationIndex);
            if (!destination)
                return kUnreachedCost;
            const i32 point[2] = {NodeX(destination), NodeY(destination)};
            P.AimEstimates(point);
            GraphNodeVectors& nodes = P.Scratch().startVectors.Of(m_startGraph->GetGraphStamp());
            const CVector3* vectors = nodes.For(*table, m_startGraph->GetGraphStamp());
            // The corner of the nodes' box farthest from the destination in
            // each component bounds every node's components: when it may not
            // widen, no node may.
            const CVector3& aim = P.m_destinationVector;
            const auto far = [](CFixed low, CFixed high, CFixed at) {
                const u64 below =
                    CFixed::Magnitude(static_cast<i64>(static_cast<u64>(low.raw) - static_cast<u64>(at.raw)));
                const u64 above =
                    CFixed::Magnitude(static_cast<i64>(static_cast<u64>(high.raw) - static_cast<u64>(at.raw)));
                return below > above ? low : high;
            };
            CVector3 corner;
            corner.x = far(nodes.Low().x, nodes.High().x, aim.x);
            corner.y = far(nodes.Low().y, nodes.High().y, aim.y);
            corner.z = far(nodes.Low().z, nodes.High().z, aim.z);
            if (MayWiden(corner))
                for (u32 i = 0; i < n; i++)
                    if (MayWiden(vectors[i]))
                        return kUnreachedCost;
        }
    }
    return m_candidateCost;
}

// Step 9.
i32 PlanRun::Seed()
{
    const CCellNodeTable& table = *m_startGraph->GetNodeTable();
    const u32 n = table.GetNodeCount();
    // The graph nodes' positions on the sphere, kept with the cell's graph.
    P.AimEstimates(P.m_destinationPoint);
    const u64 graphStamp = m_startGraph->GetGraphStamp();
    const CVector3* vectors = P.Scratch().startVectors.Of(graphStamp).For(table, graphStamp);
    // Read through locals: the states written below might alias the members.
    const bool onlyStartNode = m_info.startUpperHalf && m_hasInfo;
    const u32 startIndex = m_startIndex;
    const u32 startNode = m_startNode;
    const bool noEstimates = P.m_planMode == 2;
    const u32 variant = P.m_heuristicVariant;
    // The parameters stay through the seeding, only the budgets widen.
    const RoutePlanner::EstimateScale scale = P.ScaleOf(m_mode, variant);
    // A route inside the cell exists only when both ends lie in it: every
    // first state is then in the destination cell, connected as it comes out
    // and never expanded, and the search passes over one dearer than that
    // route when it is complete. Such a state is neither made nor listed; only
    // what working out its estimate leaves behind is left as before.
    const u32 dead = !m_candidate.empty() && !m_candidatePartial ? m_candidateCost : kUnreachedState;
    const CVector3* lastDead = nullptr;
    // With both ends in one cell, where the cell's known ids place every
    // graph node in it, the first states go to the one-cell list.
    const CellIdSpan& span = P.m_plan.knownIds[0];
    // A route may leave the cell and come back where an arc or an alias
    // group leads out of it: then its states go through the open list and
    // are expanded.
    m_closedCell = ClosedCell();
    m_oneCell = P.m_oneCellList && m_closedCell && span.cellId == m_startCell && span.count >= n &&
                NodeId(m_startCell, 0) == span.first;
    std::vector<PlannerState>& firstStates = P.Scratch().firstStates;
    std::vector<u64>& firstOrder = P.Scratch().firstOrder;
    firstStates.clear();
    firstOrder.clear();
    m_nextFirst = 0;
    const bool oneCell = m_oneCell;
    if (!oneCell)
        PrepareLandmarks();
    // The road graph places a state's arrival link among its node's links
    // (no search runs while the states are seeded, so it stays kept).
    const SearchGraph* const graph = oneCell ? nullptr : &P.Scratch().graph.GraphOf(*m_startRoad);
    // The cell's ids run on from its node 0's.
    const u32 firstId = NodeId(m_startCell, 0);
    for (int round = 0; round < 2; round++)
    {
        const SearchNodeState* states = m_startStates.data();
        const u32 count = static_cast<u32>(std::min<size_t>(n, m_startStates.size()));
        bool seeded = false;
        for (u32 i = onlyStartNode ? startIndex : 0; i < count; i++)
        {
            const SearchNodeState& found = states[i];
            if (found.cost >= kUnreachedCost && i != startIndex)
                continue;
            if (firstId == kNoLink)
                return kPlanNoNodeId;
            const u32 id = firstId + i;
            seeded = true;
            const u32 cost = found.cost >= kUnreachedCost ? (i == startIndex ? 0 : kUnreachedState) : found.cost;
            if (cost > dead)
            {
                // Its distance matters when it may widen the budgets or its
                // factor is the last one set.
                if (!noEstimates)
                {
                    lastDead = &vectors[i];
                    if (MayWiden(vectors[i])) [[unlikely]]
                        P.EstimateFactorTowards(m_mode, variant, vectors[i]);
                }
                if (onlyStartNode)
                    break;
                continue;
            }
            lastDead = nullptr;
            PlannerState* made = nullptr;
            if (oneCell)
            {
                made = &firstStates.emplace_back();
                made->fromNode = startNode;
                made->node = id;
                made->ordinal = static_cast<u32>(firstStates.size() - 1);
            }
            else
            {
                bool created = false;
                made = &P.TouchState({startNode, id}, created);
            }
            PlannerState& s = *made;
            s.cost = cost;
            s.parent = kNoParent;
            s.arrival = kArrivedFirst;
            s.arrivalIndex = found.enteringLink;
            // The slot tells a table link that turns back when the state is
            // expanded; one in the one-cell list never is.
            if (!oneCell)
            {
                const u16 slot = found.enteringLink == kNoIndex ? kNoIndex : graph->PositionAt(i, found.enteringLink);
                s.arrivalSlot = static_cast<u8>(slot < kNoSlot ? slot : kNoSlot);
            }
            s.estimate =
                noEstimates
                    ? 0
                    : P.Tighten(std::min(P.EstimateWith(m_mode, variant, scale, vectors[i]), ~kBorderCrossingBit),
                                m_startCell, static_cast<u16>(i));
            if (oneCell)
                firstOrder.push_back(static_cast<u64>(PlannerStateHeapKey(s)) << 32 | s.ordinal);
            else
                P.PushState(s);
            if (onlyStartNode)
                break;
        }
        if (lastDead) [[unlikely]]
            P.EstimateFactorTowards(m_mode, variant, *lastDead);
        lastDead = nullptr;
        if (!oneCell && !onlyStartNode)
            seeded = SeedBorderCopies(n) || seeded;
        if (!m_hasInfo || seeded || round == 1)
            break;
        // Nothing could be seeded from the start link: from the node then.
        const i32 r = SearchStartCell(/*nodeSearch=*/true);
        if (r != 0)
            return r;
    }
    if (oneCell)
    {
        // The order entries leave the open list in: the largest first.
        std::sort(firstOrder.begin(), firstOrder.end(), std::greater<u64>());
        P.m_counters.peakStates = std::max<u64>(P.m_counters.peakStates, firstStates.size());
    }
    return 0;
}

bool PlanRun::SeedBorderCopies(u32 graphNodes)
{
    // A start link that runs into another cell ends at the start cell's copy
    // of a node there: the search goes on from the node the copy stands for,
    // entered by the start link (the way back over it is the arc to the
    // link's other end, which a state entered from there never takes).
    m_startCopies.clear();
    const u32 count = static_cast<u32>(std::min<size_t>(m_startRoad->GetNodeCount(), m_startStates.size()));
    const SearchGraph graph(*m_startRoad);
    BorderCopies* copies = nullptr;
    bool seeded = false;
    for (u32 i = graphNodes; i < count; i++)
    {
        const SearchNodeState& found = m_startStates[i];
        if (found.cost >= kUnreachedCost || found.enteringLink == kNoIndex || found.enteringLink >= graph.LinkCount())
            continue;
        if (!copies)
            copies = &BorderCopiesOf(graphNodes);
        const BorderCopies::Node& copy = BorderCopyAt(*copies, i);
        if (copy.told != 2)
            continue;
        const u32 fromId = NodeId(m_startCell, graph.OtherEnd(found.enteringLink, i));
        if (fromId == kNoLink)
            continue;
        const u32 id = copy.joined;
        bool created = false;
        PlannerState& s = P.TouchState({fromId, id}, created);
        if (!created && s.cost <= found.cost)
            continue;
        s.cost = found.cost;
        s.parent = kNoParent;
        s.arrival = kArrivedFirst;
        s.arrivalIndex = found.enteringLink;
        s.arrivalSlot = kNoSlot;
        // (TightNodeEstimate at the place the copy's entry keeps.)
        const u32 straight = P.m_planMode == 2 || !P.m_set ? 0 : P.NodeEstimateAt(copy.cellId, copy.index);
        s.estimate = P.Tighten(straight, copy.cellId, copy.index);
        P.PushState(s);
        m_startCopies.emplace_back(id, static_cast<u16>(i));
        seeded = true;
    }
    return seeded;
}

BorderCopies& PlanRun::BorderCopiesOf(u32 graphNodes)
{
    // Kept from plan to plan only while the set's content stamp tells its
    // changes (cells from the set itself).
    const u64 setStamp = P.m_cellSource == &P.m_setSource ? m_set->GetContentStamp() : 0;
    bool fresh = false;
    BorderCopies& kept = P.Scratch().borderCopies.Of(m_startRoad->GetGraphStamp(), fresh);
    const u32 nodes = m_startRoad->GetNodeCount();
    const size_t size = nodes > graphNodes ? nodes - graphNodes : 0;
    if (fresh || setStamp == 0 || kept.setStamp != setStamp || kept.cellId != m_startCell ||
        kept.graphNodes != graphNodes || kept.nodes.size() != size)
    {
        kept.setStamp = setStamp;
        kept.cellId = m_startCell;
        kept.graphNodes = graphNodes;
        kept.nodes.assign(size, BorderCopies::Node());
    }
    return kept;
}

const BorderCopies::Node& PlanRun::BorderCopyAt(BorderCopies& copies, u32 i)
{
    BorderCopies::Node& node = copies.nodes[i - copies.graphNodes];
    if (node.told != 0)
        return node;
    node.told = 1;
    const u32 copyId = NodeId(m_startCell, static_cast<u16>(i));
    if (copyId == kNoLink)
        return node;
    const i64 joined = m_set->FindLinkedNode(copyId);
    if (joined < 0 || static_cast<u32>(joined) == copyId)
        return node;
    const u32 id = static_cast<u32>(joined);
    u32 cellId = 0;
    u16 index = 0;
    if (LocateId(id, cellId, index) != 0 || cellId == m_startCell)
        return node;
    node = {id, cellId, index, 2};
    return node;
}

void PlanRun::PrepareLandmarks()
{
    P.m_alt = RoutePlanner::LandmarkAim();
    P.m_lastMapLandmarks = false;
    // A fresh plan without a budget alone: the states a budget lets a plan
    // expand, and a re-plan's take-over, follow the straight-line
    // estimate's order. (Without a budget the search ends where no open
    // state can lead to a cheaper route, which a lower bound keeps.)
    if (!P.m_mapLandmarks || P.m_planMode != 1 || !m_set || Budgeted())
        return;
    const u64 content = P.m_cellSource->GetContentStamp();
    const void* owner = P.m_cellSource->GetOwner();
    if (content == 0)
        return;
    MapLandmarks& kept = P.Scratch().mapLandmarks;
    if (kept.listedOwner != owner || kept.listedStamp != content)
    {
        kept.listedOwner = owner;
        kept.listedStamp = content;
        kept.cells.clear();
        kept.overrides = m_set->HasLinkOverrides();
        bool small = true;
        plat::CsLock lock(m_set->GetLock());
        for (u32 d = 0; d < m_set->GetDbCount() && small; d++)
        {
            const CNetworkDb* db = m_set->GetDb(d);
            if (!db)
                continue;
            for (const NetworkRange& range : db->GetRanges())
            {
                if (range.cellCount > MapLandmarks::kMostCells - kept.cells.size())
                {
                    small = false;
                    break;
                }
                for (u32 j = 0; j < range.cellCount; j++)
                {
                    const u64 id = static_cast<u64>(db->GetFirstId()) + range.firstCell + j;
                    if (id < kNoCellAlt)
                        kept.cells.push_back(static_cast<u32>(id));
                }
            }
        }
        std::sort(kept.cells.begin(), kept.cells.end());
        kept.cells.erase(std::unique(kept.cells.begin(), kept.cells.end()), kept.cells.end());
        if (!small)
            kept.cells.clear();
    }
    // Graph cells loaded raw would lack overrides the road cells (the ends'
    // searches) have: the table would not bound their costs.
    const bool raw = C.rawCellLoads;
    if (kept.cells.empty() || (raw && kept.overrides))
        return;
    MapLandmarks::Slot* slot = nullptr;
    MapLandmarks::Slot* oldest = &kept.slots[0];
    for (MapLandmarks::Slot& s : kept.slots)
    {
        if (s.owner == owner && s.contentStamp == content && s.mode == m_mode && s.raw == raw)
        {
            slot = &s;
            break;
        }
        if (s.lastUse < oldest->lastUse)
            oldest = &s;
    }
    if (!slot)
    {
        // The first plan on these cells and mode: only counted.
        oldest->owner = owner;
        oldest->contentStamp = content;
        oldest->mode = m_mode;
        oldest->raw = raw;
        oldest->lastUse = ++kept.clock;
        oldest->built = false;
        oldest->refused = false;
        oldest->costStamps.clear();
        return;
    }
    slot->lastUse = ++kept.clock;
    // A map that cannot be laid out (its size, alias groups, forbidding
    // sequences) stays so while its source's content stamp holds.
    if (slot->refused)
        return;
    // The cells as the planner's cache holds them (the ends' kept cells,
    // loaded apart under the same content stamp, read the same). None is
    // loaded for the landmarks: until the plans have met every cell, none.
    std::vector<u64>& stamps = kept.stamps;
    stamps.clear();
    for (u32 cellId : kept.cells)
    {
        const CNetworkCell* cell = P.HeldGraphCell(cellId);
        if (!cell)
            return;
        stamps.push_back(cell->GetCostStamp());
    }
    if (!slot->costStamps.empty() && stamps != slot->costStamps)
    {
        // Cells loaded again or written to since: counted at their new costs.
        slot->costStamps = stamps;
        slot->built = false;
        return;
    }
    if (!slot->built)
    {
        slot->costStamps = stamps;
        slot->built = BuildLandmarks(*slot);
        slot->refused = !slot->built;
        if (!slot->built)
            return;
    }
    // The nodes a route to the destination ends at: the destination node,
    // and the ends of the destination link (a connection may end on it).
    RoutePlanner::LandmarkAim aim;
    aim.slot = slot;
    aim.cells = &kept.cells;
    u16 ends[3] = {static_cast<u16>(m_destinationIndex), kNoIndex, kNoIndex};
    if (m_hasInfo && !m_info.destinationUpperHalf && m_destinationLink != kNoIndex)
    {
        const SearchGraph graph(*m_destinationRoad);
        if (m_destinationLink < graph.LinkCount())
        {
            ends[1] = static_cast<u16>(graph.Start(m_destinationLink));
            ends[2] = static_cast<u16>(graph.End(m_destinationLink));
        }
    }
    const auto at = std::lower_bound(kept.cells.begin(), kept.cells.end(), m_destinationCell);
    if (at == kept.cells.end() || *at != m_destinationCell)
        return;
    const size_t c = static_cast<size_t>(at - kept.cells.begin());
    const u32 first = slot->firstNode[c], count = slot->firstNode[c + 1] - first;
    constexpr u32 K = LandmarkTable::kLandmarks;
    for (u32 e = 0; e < 3; e++)
    {
        if (ends[e] == kNoIndex || (e > 0 && ends[e] == ends[0]) || (e == 2 && ends[2] == ends[1]))
            continue;
        // A destination beyond the table bounds nothing.
        if (ends[e] >= count)
            return;
        std::copy_n(slot->Row(first + ends[e]), K, aim.from[aim.targets]);
        std::copy_n(slot->Row(first + ends[e]) + K, K, aim.to[aim.targets]);
        aim.targets++;
    }
    P.m_alt = aim;
    P.m_lastMapLandmarks = true;
}

bool PlanRun::BuildLandmarks(MapLandmarks::Slot& slot)
{
    MapLandmarks& kept = P.Scratch().mapLandmarks;
    const std::vector<u32>& cells = kept.cells;
    slot.firstNode.assign(cells.size() + 1, 0);
    u32 nodes = 0;
    for (size_t c = 0; c < cells.size(); c++)
    {
        const CNetworkCell* cell = P.HeldGraphCell(cells[c]);
        if (!cell)
            return false;
        slot.firstNode[c] = nodes;
        nodes += cell->GetNodeCount();
        if (nodes > MapLandmarks::kMostNodes)
            return false;
    }
    slot.firstNode[cells.size()] = nodes;
    std::vector<ArcTable::Edge>& edges = kept.edges;
    edges.clear();
    for (size_t c = 0; c < cells.size(); c++)
    {
        const CNetworkCell* cell = P.HeldGraphCell(cells[c]);
        if (!cell)
            return false;
        // A state keeps the node it came from, not its whole route: where
        // the map forbids turns or sequences of links, which way on a state
        // may take depends on which of its equal-cost routes came first, so
        // such maps keep the straight-line estimate's order.
        if (cell->GetSequenceCount() != 0)
            return false;
        const u32 base = slot.firstNode[c];
        const u32 count = slot.firstNode[c + 1] - base;
        // The cell's road links, each way it may be entered, at the cost the
        // searches inside it charge.
        const SearchGraph graph(*cell);
        if (graph.NodeCount() != count)
            return false;
        for (u32 u = 0; u < count; u++)
        {
            const u32 degree = graph.Degree(u);
            for (u32 k = 0; k < degree; k++)
            {
                const ArcTable::Arc arc = ArcTable::MakeArc(graph, m_mode, u, k);
                if (arc.costOut < kUnreachedCost && arc.far < count)
                    edges.push_back({base + u, base + arc.far, arc.costOut});
            }
        }
        // Its table links between graph nodes (graph node i is road node i).
        if (const CCellNodeTable* table = cell->GetNodeTable())
        {
            const u32 graphNodes = table->GetNodeCount();
            if (graphNodes > count)
                return false;
            // A node with an alias group leads by steps not laid out here.
            if (AnyAliasNode(*table))
                return false;
            for (u32 i = 0; i < graphNodes; i++)
            {
                const u32 length = CNetworkCell::GetNodeListLength(*table, i);
                for (u32 k = 0; k < length; k++)
                {
                    u16 target = kNoIndex;
                    const u32 cost = CNetworkCell::GetLinkTableValue(*table, m_mode, i, k, target);
                    if (cost < kUnreachedCost && target < graphNodes)
                        edges.push_back({base + i, base + target, cost});
                }
            }
        }
        // Its arcs to other cells of the map.
        for (const CNetworkElement& arc : cell->GetElements())
        {
            const u32 cost = arc.GetValue(m_mode);
            if (cost >= kUnreachedCost || arc.GetStartNode() >= count)
                continue;
            u32 endCell = 0;
            u16 endIndex = 0;
            if (!P.FindNodeCell(arc.GetEndNodeGlobalId(), endCell, endIndex))
                return false;
            const auto it = std::lower_bound(cells.begin(), cells.end(), endCell);
            if (it == cells.end() || *it != endCell)
                return false;
            const size_t d = static_cast<size_t>(it - cells.begin());
            if (endIndex >= slot.firstNode[d + 1] - slot.firstNode[d])
                return false;
            edges.push_back({base + arc.GetStartNode(), slot.firstNode[d] + endIndex, cost});
        }
    }
    kept.arcs.BuildFromEdges(nodes, edges);
    BuildLandmarkTable(slot.table, kept.arcs, nodes, kept.heap, kept.score);
    // Each node's two rows side by side on one 64-byte line (Slot::Row); the
    // table's own rows are then given up.
    constexpr u32 K = LandmarkTable::kLandmarks;
    constexpr u32 W = MapLandmarks::Slot::kRowWords;
    slot.rows.assign(static_cast<size_t>(nodes) * W + W, 0);
    const auto address = reinterpret_cast<uintptr_t>(slot.rows.data());
    slot.rowsAt = (64 - address % 64) % 64 / sizeof(u32);
    for (u32 v = 0; v < nodes; v++)
    {
        u32* const row = slot.rows.data() + slot.rowsAt + static_cast<size_t>(v) * W;
        std::copy_n(slot.table.FromRow(v), K, row);
        std::copy_n(slot.table.ToRow(v), K, row + K);
    }
    std::vector<u32>().swap(slot.table.from);
    std::vector<u32>().swap(slot.table.to);
    return true;
}

// Step 10.
i32 PlanRun::DestinationTable()
{
    if (!m_hasInfo || m_info.destinationUpperHalf || m_destinationLink == kNoIndex)
    {
        // The caches belong to a destination link: forget it with them.
        P.m_destinationTable.clear();
        P.m_deadNodes.clear();
        P.m_rememberedLink = kNoLink;
        return 0;
    }
    const CCellNodeTable* table = m_destinationRoad->GetNodeTable();
    const u32 n = table ? table->GetNodeCount() : 0;
    if (m_info.destinationLink != P.m_rememberedLink)
    {
        P.m_rememberedLink = m_info.destinationLink;
        std::vector<SearchNodeState>& states = P.Scratch().destinationStates;
        // From the end where the route enters the link, back over the cell.
        const SearchGraph& graph = P.Scratch().graph.GraphOf(*m_destinationRoad);
        const bool enteredAtEnd = graph.End(m_destinationLink) == m_destinationIndex &&
                                  graph.Start(m_destinationLink) != m_destinationIndex;
        const i32 r = LinkStateSearch(m_destinationRoad, m_mode, m_destinationLink, enteredAtEnd, states,
                                      /*backward=*/true, C.params, nullptr, &P.Scratch().graph);
        P.m_counters.destinationSearches++;
        const u32 reached = r == kSearchDone ? static_cast<u32>(std::min<size_t>(n, states.size())) : 0;
        P.m_destinationTable.Fill(states.data(), reached, n, P.m_deadNodes);
    }
    if (n != 0 && P.m_deadNodes.size() >= n)
    {
        P.m_destinationTable.clear();
        P.m_deadNodes.clear();
        P.m_rememberedLink = kNoLink;
        return TryDestinationNodes();
    }
    return 0;
}

// Each graph node of the destination cell towards the destination node,
// until one gets there.
i32 PlanRun::TryDestinationNodes()
{
    const CCellNodeTable* table = m_destinationRoad->GetNodeTable();
    const u32 n = table ? table->GetNodeCount() : 0;
    for (u32 g = 0; g < n; g++)
    {
        std::vector<u16>& path = P.Scratch().path;
        u32 cost = 0;
        if (PointSearch(kQueryNodeToNodeByLinks, 0, m_destinationRoad, g, m_destinationIndex, path, cost,
                        kEndZoneListed, &m_endZone, false) == kSearchDone)
            return 0;
        P.RecordPartialResult(path, cost, m_destinationCell);
        P.m_deadNodes.insert(static_cast<u16>(g));
    }
    return kPlanNoRoute;
}

void PlanRun::SendSearchProgress(const PlannerState& s, u32 now)
{
    u32 cellId = 0;
    u16 index = 0;
    if (LocateId(s.node, cellId, index) != 0)
        return;
    const CNetworkCell* cell = cellId == m_destinationCell ? m_destinationRoad : GraphCellOf(cellId);
    if (!cell)
        return;
    i32 point[2] = {0, 0};
    NodePosition(*cell, index, point);
    const u32 d = PlanarDistance(point, P.m_destinationPoint);
    const u32 d0 = std::max<u32>(PlanarDistance(P.m_startPoint, P.m_destinationPoint), 1);
    const i64 perMille = SearchProgressPerMille(d, d0);
    if (perMille > m_highestPerMille)
    {
        m_highestPerMille = perMille;
        P.m_progress.perMille = static_cast<u32>(perMille);
        P.m_progress.percent = static_cast<u32>(perMille / 10);
    }
    P.m_progressTick = now;
    P.SendProgress();
}

// Step 11: the search between cells.
i32 PlanRun::Search()
{
    while (!P.m_open.Empty())
    {
        if (P.m_lowMemory)
            return kPlanLowMemory;
        const SearchHeap::Entry top = P.m_open.Pop();
        PlannerState& s = *P.m_byOrdinal[top.ref];
        if (top.key != PlannerStateHeapKey(s))
            continue;
        if (Passed(s))
            continue;
        // The open list gives states by cost and estimate, least first: once
        // that sum reaches the best route known, no state left leads to a
        // cheaper one. (A cell nothing leads out of keeps its budget.)
        if (!Budgeted() && m_known != kUnreachedState && Sum(s.cost, s.Estimate()) >= m_known)
            break;
        NoteProgress(s);
        if (m_budget != 0 && --m_budget == 0)
            break;

        u32 cellId = 0;
        u16 index = 0;
        if (LocateId(s.node, cellId, index) != 0)
            return kPlanCellMissing;
        // A state in the destination cell is connected to the destination,
        // and expanded like any other: the best route may leave the cell
        // and come back.
        if (cellId == m_destinationCell)
            Connect(s, index);
        bool ended = false;
        const i32 r = Expand(s, cellId, index, ended);
        if (r != 0)
            return r;
        if (ended)
            break;
    }
    return P.m_lowMemory ? kPlanLowMemory : 0;
}

// Step 11 with both ends in one cell: Search over first states alone, each
// in the destination cell, none stale (each made once).
i32 PlanRun::SearchOneCell()
{
    std::vector<PlannerState>& firstStates = P.Scratch().firstStates;
    const std::vector<u64>& firstOrder = P.Scratch().firstOrder;
    const u32 firstId = P.m_plan.knownIds[0].first;
    // Where the destination table serves a live node, Connect comes to its
    // entry, with the U-turn surcharge when the path leaves by the link the
    // state arrived by (a first state's, in the start cell: its own).
    const bool table = m_hasInfo && !m_info.destinationUpperHalf && m_destinationLink != kNoIndex &&
                       !m_info.startUpperHalf;
    const u32 uTurn = C.params.uTurnSurcharge;
    const CCellNodeTable* nodeTable = m_destinationRoad->GetNodeTable();
    const size_t nodes = nodeTable ? nodeTable->GetNodeCount() : ~size_t{0};
    while (m_nextFirst < firstOrder.size())
    {
        if (P.m_lowMemory)
            return kPlanLowMemory;
        PlannerState& s = firstStates[static_cast<u32>(firstOrder[m_nextFirst++])];
        if (Passed(s))
            continue;
        NoteProgress(s);
        if (m_budget != 0 && --m_budget == 0)
            break;
        const u16 index = static_cast<u16>(s.node - firstId);
        if (table && P.m_deadNodes.count(index))
        {
            // Connect drops it: no path, so no partial result either.
            if (P.m_deadNodes.size() >= nodes)
                ClearOpen();
            continue;
        }
        const DestinationEntry* entry = table ? P.m_destinationTable.Find(index) : nullptr;
        // A state some way into a forbidding sequence connects by the path
        // (which must not drive the sequence's rest whole, nor leave by a
        // link that completes one).
        if (entry)
            BannedAfter(s, m_destinationCell, *m_destinationRoad, index, m_banned);
        if (!entry || GuardCount() > 0 ||
            (!m_banned.empty() && entry->firstLink != kNoIndex &&
             std::find(m_banned.begin(), m_banned.end(), firstId + entry->firstLink) != m_banned.end()))
        {
            Connect(s, index);
            continue;
        }
        // A join that turns where the map forbids it connects nothing here.
        if (JoinForbidden(*m_destinationRoad, s.arrivalIndex, entry->firstLink))
            continue;
        const bool turn = entry->firstLink != kNoIndex && entry->firstLink == s.arrivalIndex;
        // Driving the link it came by back would be a U-turn mid-route; the
        // route inside the cell from the start link covers every legal way.
        if (turn && RouteInCellSearched())
            continue;
        Connected(s, turn ? Sum(entry->cost, uTurn) : entry->cost, /*fallback=*/false);
    }
    return P.m_lowMemory ? kPlanLowMemory : 0;
}

void PlanRun::SetNearAreas()
{
    m_nearStart = NearArea::Around(P.m_startPoint, C.params.levelRadius);
    m_nearDestination = NearArea::Around(P.m_destinationPoint, C.params.levelRadius);
}

void PlanRun::LearnMetIds(u32 cellId, const CNetworkCell& cell, u32 first)
{
    const u64 count = std::max(cell.GetNodeCount(), cell.GetLinkCount());
    if (first == kNoLink || count == 0 || first + count - 1 >= kNoLink)
        return;
    // A span an earlier plan confirmed for the cell: nothing to add.
    if (const CellIdSpan* known = P.MetSpanOf(first); known && known->cellId == cellId && known->first == first)
        return;
    // The last id must lie in the cell too (as LearnIds), and be no arc
    // element's: every id of the span then names a node or link of the cell.
    const u32 lastId = static_cast<u32>(first + count - 1);
    u32 lastCell = kNoCell;
    u16 last = 0;
    if (m_set->FindLinkCell(lastId, lastCell, last) != 0 || lastCell != cellId || last != count - 1 ||
        m_set->IsElementId(lastId))
        return;
    std::vector<CellIdSpan>& met = P.m_metIds;
    const auto at = std::upper_bound(met.begin(), met.end(), first,
                                     [](u32 v, const CellIdSpan& span) { return v < span.first; });
    if ((at != met.begin() && (at - 1)->first + static_cast<u64>((at - 1)->count) > first) ||
        (at != met.end() && at->first <= lastId))
        return; // overlaps a span kept (the same cell met again after a reload)
    met.insert(at, CellIdSpan{cellId, first, static_cast<u32>(count)});
}

const LevelListMemo::Cell* PlanRun::FarLevelLists(u32 cellId, const CNetworkCell& cell, const CCellNodeTable& table)
{
    const u64 stamp = cell.GetGraphStamp();
    const u32 level = m_mode % 4;
    LevelListMemo& memo = P.Scratch().levelLists;
    PlanCell& known = m_farOf[m_lastMemosSlot];
    if (known.graphStamp == stamp && known.generation == memo.generation)
        return known.lists;
    std::unordered_map<u32, LevelListMemo::Cell>& cells = memo.cells;
    if (cells.size() >= LevelListMemo::kMostCells && !cells.contains(cellId))
    {
        cells.clear();
        memo.generation++;
    }
    LevelListMemo::Cell& kept = cells[cellId];
    if (kept.graphStamp != stamp || kept.level != level)
    {
        kept.graphStamp = stamp;
        kept.level = level;
        const u32 nodes = table.GetNodeCount();
        kept.minX = kept.minY = 0;
        kept.maxX = kept.maxY = -1;
        kept.first.assign(nodes + 1u, 0);
        kept.positions.clear();
        for (u32 r = 0; r < nodes; r++)
        {
            const i32 x = table.GetNodeX(r), y = table.GetNodeY(r);
            if (r == 0 || x < kept.minX)
                kept.minX = x;
            if (r == 0 || x > kept.maxX)
                kept.maxX = x;
            if (r == 0 || y < kept.minY)
                kept.minY = y;
            if (r == 0 || y > kept.maxY)
                kept.maxY = y;
            // A list that does not lie whole in the table is read entry
            // by entry, never through these.
            CNetworkCell::NodeListView list;
            if (CNetworkCell::GetNodeList(table, m_mode, r, list))
            {
                for (u32 k = 0; k < list.length; k++)
                {
                    const u16 target = list.Target(k);
                    if (target < nodes && CNetworkCell::GetNodeLevelFlag(table, target, level) != 0)
                        kept.positions.push_back(static_cast<u16>(k));
                }
            }
            kept.first[r + 1u] = static_cast<u32>(kept.positions.size());
        }
    }
    const bool near = m_nearStart.Meets(kept.minX, kept.minY, kept.maxX, kept.maxY) ||
                      m_nearDestination.Meets(kept.minX, kept.minY, kept.maxX, kept.maxY);
    known.graphStamp = stamp;
    known.generation = memo.generation;
    known.lists = near ? nullptr : &kept;
    return known.lists;
}

bool PlanRun::StartArcEnterable(u16 nodeIndex)
{
    // The start arc of an upper-half start lies in the start cell.
    u32 cellId = 0;
    u16 index = 0;
    if (m_set->FindLinkCell(m_info.startLink, cellId, index) != 0 || cellId != m_startCell ||
        index >= m_startGraph->GetElements().size())
        return false;
    const CNetworkElement& arc = m_startGraph->GetElements()[index];
    return CanTraverseLinkEntry(arc, m_mode, nodeIndex);
}

// Step 12.
i32 PlanRun::Expand(PlannerState& s, u32 cellId, u16 index, bool& ended)
{
    const bool first = m_firstExpansion;
    m_firstExpansion = false;
    P.m_pinnedCell = cellId;
    CNetworkCell* cell = GraphCellOf(cellId);
    if (!cell)
        return kPlanCellMissing;
    P.m_counters.statesExpanded++;
    const CCellNodeTable* table = cell->GetNodeTable();
    if (!table || index >= table->GetNodeCount())
        return 0; // not a graph node: nothing leads on from it
    if (!Expandable(*table, index, MemosOf(cellId, table->GetNodeCount())[index]))
        return 0;

    if (CNetworkCell::GetNodeExtraWord(*table, index) != 0xFFFFFFFFu)
    {
        const i32 r = Aliases(s);
        if (r != 0)
            return r;
        // An alias may have loaded cells: the cache keeps this one.
        cell = GraphCellOf(cellId);
        if (!cell)
            return kPlanCellMissing;
        table = cell->GetNodeTable();
    }

    const u32 surcharge = s.Crossed() ? C.BorderSurcharge(m_mode) : 0;
    const bool upperStart = m_hasInfo && m_info.startUpperHalf && first && s.parent == kNoParent;

    // A repeat that finds the node's rest of list entries and of arcs empty
    // (below) relaxes nothing: in a cell without forbidding sequences (no
    // link barred after the state's road, so no detour) and away from the
    // start cell's first states, it goes straight to the ways round.
    if (!upperStart && P.m_planMode == 1 && cell->GetSequenceCount() == 0 &&
        !(s.arrival == kArrivedFirst && cellId == m_startCell))
    {
        const NodeMemo& self = MemosOf(cellId, table->GetNodeCount())[index];
        if (self.expanded && self.picksKnown && self.arcsMasked && s.cost >= self.expandedCost &&
            s.Crossed() == self.expandedCrossed && s.cost >= self.restCost && self.restCount == 0 &&
            (s.cost >= self.arcsCost ? self.restArcs : self.firstArcs) == 0)
        {
            BannedAfter(s, cellId, *cell, index, m_banned);
            WaysRound(s, cellId, index, *cell);
            return 0;
        }
    }

    // Links of the node's table; not one that leaves by the road link the
    // state came by (the slot of a table link or first state, or of the
    // link an arc into this cell records).
    u8 arrivalSlot =
        (s.arrival == kArrivedFirst || s.arrival == kArrivedTable || s.arrival == kArrivedRound ||
         s.arrival == kArrivedFromLink)
            ? s.arrivalSlot
            : kNoSlot;
    // An arc state's arc, looked up once for its arrival slot and road.
    ArrivalArc arrivedBy;
    if (s.arrival == kArrivedArc)
    {
        arrivedBy = ArrivalArcOf(s);
        const u16 arrival = arrivedBy.known ? RecordedLink(arrivedBy.recorded, cellId) : kNoIndex;
        const u16 slot = arrival == kNoIndex
                             ? kNoIndex
                             : m_linkGraphs[cellId & (kLinkGraphs - 1)].Of(*cell).PositionAt(index, arrival);
        arrivalSlot = static_cast<u8>(slot < kNoSlot ? slot : kNoSlot);
    }
    // Turns the map forbids after the road link the state came by where the
    // two links lie in different cells: the slots of such links at the node.
    // A table link that may leave by one gives way to a detour (Detours).
    // So do table links that leave by the first link of a guard (their
    // paths may drive it whole).
    std::vector<u32>& banned = m_banned;
    BannedAfter(s, cellId, *cell, index, banned);
    u32 bannedSlots = 0;
    if (!banned.empty() || GuardCount() > 0)
    {
        const u32 cellFirst = NodeId(cellId, 0);
        const SearchGraph graph(*cell);
        const auto slotOf = [&](u32 id) {
            const u16 slot = cellFirst == kNoLink || id < cellFirst || id - cellFirst >= cell->GetLinkCount()
                                 ? kNoIndex
                                 : graph.PositionAt(index, static_cast<u16>(id - cellFirst));
            if (slot < kNoSlot)
                bannedSlots |= 1u << slot;
        };
        for (u32 id : banned)
            slotOf(id);
        for (u32 g = 0; g < GuardCount(); g++)
            slotOf(m_guardLinks[m_guardAt[g]]);
    }
    bool detour = false;
    bool firstKnown = false; // the cell's node 0's id, once the table links ask
    u32 cellFirst = kNoLink;
    // The node's memo (null when the table links were not read), whether the
    // state repeats its expansion, whether it is the memo's new expansion.
    NodeMemo* memo = nullptr;
    bool nodeRepeat = false;
    bool newMemo = false;
    if (!upperStart || StartArcEnterable(index))
    {
        // The node's list is read in place where it lies whole in the table
        // (always, in a table the reader took), else entry by entry.
        CNetworkCell::NodeListView list;
        const bool inPlace = CNetworkCell::GetNodeList(*table, m_mode, index, list);
        const u32 length = inPlace ? list.length : CNetworkCell::GetNodeListLength(*table, index);
        const u32 nodeCount = table->GetNodeCount();
        NodeMemo* const memos = MemosOf(cellId, nodeCount);
        // The cell's ids run on from its node 0's (none known: none for any node).
        const u32 firstId = FirstIdOf(cellId, *cell);
        firstKnown = true;
        cellFirst = firstId;
        // Far from both ends only the entries to nodes of a level are read
        // (any other is not expandable).
        const LevelListMemo::Cell* far = inPlace ? FarLevelLists(cellId, *cell, *table) : nullptr;
        // An expansion of the node at no greater cost (and the same crossing
        // surcharge) relaxed every link but those it turned back by: only
        // those can come cheaper from this state, the rest would find their
        // targets at no greater cost. Why: a link's relaxation leads to the
        // state (this node, its target) whatever state it leaves from, at
        // the leaving state's cost plus the link's cost and surcharges, none
        // of which depend on that state but the crossing surcharge; a
        // target's cost only falls, and a relaxation takes only a strictly
        // lower cost. So a link relaxed from a state at cost c offers
        // nothing from one at c or more; what depends on the state is only
        // whether it may take the link (its arrival slot, the node it came
        // from, turns forbidden after its road). The same argument narrows
        // the rest further at each repeat (NodeMemo::restCost) and serves
        // the arcs below. No state is made that would not be made otherwise
        // (a link's target state exists once a relaxation reached it), so
        // the open list's order, and every result, stays as it was.
        NodeMemo& self = memos[index];
        const bool repeat = !upperStart && self.expanded && s.cost >= self.expandedCost &&
                            s.Crossed() == self.expandedCrossed;
        // A table link whose slot byte does not tell how it leaves (the modes'
        // paths differ) may turn back along the link the state came by. From
        // a first state that is the start link, which no earlier step undoes:
        // such a link is passed over where the start cell's search reached
        // its target (that target's first state has the legal cost). A later
        // state at the node expands it whole.
        const bool firstInStart = s.arrival == kArrivedFirst && cellId == m_startCell && arrivalSlot != kNoSlot;
        newMemo = !upperStart && !repeat && !firstInStart && bannedSlots == 0;
        if (newMemo)
        {
            self.expanded = true;
            self.expandedCost = s.cost;
            self.expandedCrossed = s.Crossed();
            self.expandedSlot = arrivalSlot;
            self.expandedFrom = s.fromNode;
            self.picksKnown = false;
            self.arcsMasked = false;
        }
        nodeRepeat = repeat;
        // A repeat expansion relaxes only the links that leave by the slot the
        // earlier one arrived by or lead to the node it came from (below):
        // the list's targets and slot bytes alone pass over the others.
        const bool skim = repeat && inPlace && firstId != kNoLink;
        const u32 skimTarget = self.expandedFrom - firstId;
        const u8 skimSlot = list.bytes ? self.expandedSlot : kNoSlot;
        // The entries a repeat expansion reads are the same for every repeat
        // of the node (those to nodes it may expand): worked out at the first.
        const u16* picks = nullptr;
        const u16* picksEnd = nullptr;
        // A repeat no cheaper than the last that narrowed the node's rest,
        // whose every link is open to it (no detour to find), reads the rest
        // alone and keeps of it what it could not relax itself.
        bool narrow = false;
        u16* restOut = nullptr;
        u32 restKept = 0;
        if (skim)
        {
            if (!self.picksKnown)
            {
                self.picksAt = static_cast<u32>(m_repeatPicks.size());
                for (u32 k = 0; (k = NextListEntry(list, k, skimTarget, skimSlot)) < length; k++)
                {
                    const u16 target = list.Target(k);
                    if (target < nodeCount && Expandable(*table, target, memos[target]))
                        m_repeatPicks.push_back(static_cast<u16>(k));
                }
                self.picksCount = static_cast<u16>(m_repeatPicks.size() - self.picksAt);
                self.picksKnown = true;
                // The rest starts as the picks, at the first expansion's cost.
                self.restAt = static_cast<u32>(m_repeatPicks.size());
                self.restCount = self.picksCount;
                self.restCost = self.expandedCost;
                m_repeatPicks.insert(m_repeatPicks.end(), m_repeatPicks.begin() + self.picksAt,
                                     m_repeatPicks.begin() + self.restAt);
            }
            narrow = s.cost >= self.restCost && bannedSlots == 0 && !firstInStart;
            if (narrow)
            {
                restOut = m_repeatPicks.data() + self.restAt;
                picks = restOut;
                picksEnd = picks + self.restCount;
            }
            else
            {
                picks = m_repeatPicks.data() + self.picksAt;
                picksEnd = picks + self.picksCount;
            }
        }
        else if (far)
        {
            picks = far->positions.data() + far->first[index];
            picksEnd = far->positions.data() + far->first[index + 1u];
        }
        const bool expandableOnly = picks != nullptr; // every pick leads to a node it may expand
        for (u32 k = 0; k < length; k++)
        {
            if (picks)
            {
                if (picks == picksEnd)
                    break;
                k = *picks++;
            }
            u16 target = kNoIndex;
            u32 cost = inPlace ? list.Value(k) : CNetworkCell::GetLinkTableValue(*table, m_mode, index, k, target);
            if (cost == kMissingValue)
                continue;
            if (inPlace)
                target = list.Target(k);
            if (target >= nodeCount)
                continue;
            cost = Sum(cost, surcharge);
            const u32 targetId = firstId == kNoLink ? kNoLink : firstId + target;
            if (targetId == kNoLink)
                continue;
            const u8 slots = inPlace ? list.Byte(k) : CNetworkCell::GetNodeListByte(*table, m_mode, index, k);
            const u8 leave = static_cast<u8>(slots >> 4);
            if (repeat)
            {
                const bool bySlot = slots != 0xFF && leave != kNoSlot;
                const bool turnedBack = bySlot && leave == self.expandedSlot;
                const bool cameBack = !(bySlot && self.expandedSlot != kNoSlot) && targetId == self.expandedFrom;
                if (!turnedBack && !cameBack)
                    continue;
            }
            if (!expandableOnly && !Expandable(*table, target, memos[target]))
                continue;
            if (slots != 0xFF && leave != kNoSlot && leave == arrivalSlot)
            {
                if (narrow)
                    restOut[restKept++] = static_cast<u16>(k);
                continue; // back along the link it came by
            }
            if (firstInStart && (slots == 0xFF || leave == kNoSlot) && target < m_startStates.size() &&
                m_startStates[target].cost < kUnreachedCost)
                continue;
            if (bannedSlots != 0 && (slots == 0xFF || leave == kNoSlot || (bannedSlots >> leave & 1u)))
            {
                detour = true;
                continue;
            }
            // Leaving by another link than it came by, it may come back to
            // the node it came from (a way round).
            const bool otherRoad = slots != 0xFF && leave != kNoSlot && arrivalSlot != kNoSlot;
            if (narrow && !otherRoad && targetId == s.fromNode)
            {
                // Straight back (RelaxTableLink takes none such): left for later states.
                restOut[restKept++] = static_cast<u16>(k);
                continue;
            }
            RelaxTableLink(s, targetId, cost, static_cast<u16>(k),
                           static_cast<u8>(slots == 0xFF ? kNoSlot : slots & 0x0F), otherRoad, *table, target,
                           memos[target]);
        }
        if (narrow)
        {
            // Every entry of the rest this state read and relaxed (or no
            // state relaxes) is now met at its cost or below.
            self.restCount = static_cast<u16>(restKept);
            self.restCost = s.cost;
        }
        if (detour)
            Detours(s, cellId, index, *cell, *table, banned, surcharge);
        memo = &self;
    }

    // Arc elements leaving the node; not the one that records the road link
    // the state came by (that would drive the link straight back). One that
    // records another road link may lead back to the node the state came
    // from: two roads between the same two nodes turn a route round.
    //
    // The same holds for the arcs as for the table links: an arc that an
    // expansion of the node at no greater cost (same crossing) relaxed
    // offers a repeat nothing cheaper, as the arc's cost and its target
    // state do not depend on the state leaving by it. So a repeat reads only
    // the arcs the node's earlier expansions left for their own reasons
    // (each state's arrival road, its forbidden turns, the node it came
    // from). Only in a fresh plan: a re-plan's take-over looks at every arc.
    u32 open = ~0u; // the arcs this expansion reads, by position among the node's
    if (memo && nodeRepeat && memo->arcsMasked && P.m_planMode == 1)
    {
        open = s.cost >= memo->arcsCost ? memo->restArcs : memo->firstArcs;
        if (open == 0)
        {
            WaysRound(s, cellId, index, *cell);
            return 0;
        }
    }
    u32 arrivalLink = kNoIndex; // its id, once an arc asks
    const std::vector<CNetworkElement>& arcs = cell->GetElements();
    const ArcsByNode& byNode = ArcsOf(cellId, *cell);
    const u32 from = index + 1u < byNode.first.size() ? byNode.first[index] : 0;
    const u32 to = index + 1u < byNode.first.size() ? byNode.first[index + 1u] : 0;
    const bool masked = memo && P.m_planMode == 1 && !upperStart && to - from <= kMaskedArcs;
    u32 left = 0; // the arcs this state leaves for its own reasons
    for (u32 at = from; at < to; at++)
    {
        const u32 bit = 1u << ((at - from) & 31u);
        if (masked && (open & bit) == 0)
            continue;
        const u32 e = byNode.order[at];
        const CNetworkElement& arc = arcs[e];
        if (arrivalLink == kNoIndex)
            arrivalLink = s.arrival != kArrivedArc ? ArrivalRoadId(s, cellId, *cell, index, firstKnown, cellFirst)
                          : arrivedBy.known        ? RoadLinkOf(arrivedBy.recorded, arrivedBy.id)
                                                   : kNoLink;
        const u32 recorded = RoadLinkOf(arc);
        if (arrivalLink != kNoLink && recorded == arrivalLink)
        {
            left |= bit;
            continue;
        }
        if (!banned.empty() && std::find(banned.begin(), banned.end(), recorded) != banned.end())
        {
            left |= bit;
            continue; // a turn forbidden across cells
        }
        if (upperStart && arc.GetGlobalId() != m_info.startLink)
            continue;
        const u32 cost = Sum(arc.GetValue(m_mode), surcharge);
        if (P.m_planMode != 1 && TakeOver(s, arc))
        {
            ended = true;
            return 0;
        }
        const bool otherRoad = arrivalLink != kNoLink && recorded != kNoLink;
        if (!otherRoad && arc.GetEndNodeGlobalId() == s.fromNode)
            left |= bit; // RelaxArc takes it only from a state that came another way
        P.RelaxArcWith(arc, cost, s, index, static_cast<u16>(e), kArrivedArc, kNoSlot, otherRoad,
                       [this](u32 nodeId) { return ArcEndEstimate(nodeId); });
    }
    if (masked)
    {
        if (newMemo)
        {
            memo->arcsMasked = true;
            memo->firstArcs = memo->restArcs = static_cast<u8>(left);
            memo->arcsCost = s.cost;
        }
        else if (nodeRepeat && memo->arcsMasked && s.cost >= memo->arcsCost)
        {
            // Every arc this state read and did not leave is met at its cost or below.
            memo->restArcs = static_cast<u8>(left);
            memo->arcsCost = s.cost;
        }
    }
    // (An id that is kNoIndex itself is asked again.)
    WaysRound(s, cellId, index, *cell, arrivalLink == kNoIndex ? kRoadUnknown : arrivalLink);
    return 0;
}

void PlanRun::TurnRound(const PlannerState& s, u32 cellId, u16 index, const CNetworkCell& cell, u64 knownRoad)
{
    const u32 uTurn = C.params.uTurnSurcharge;
    // The way back: an arc of this node that records the road it came by.
    const u32 road = knownRoad != kRoadUnknown ? static_cast<u32>(knownRoad) : ArrivalRoadId(s, cellId, cell, index);
    if (road == kNoLink)
        return;
    const std::vector<CNetworkElement>& arcs = cell.GetElements();
    const ArcsByNode& byNode = ArcsOf(cellId, cell);
    const u32 from = index + 1u < byNode.first.size() ? byNode.first[index] : 0;
    const u32 to = index + 1u < byNode.first.size() ? byNode.first[index + 1u] : 0;
    bool back = false;
    for (u32 at = from; at < to && !back; at++)
        back = RoadLinkOf(arcs[byNode.order[at]]) == road;
    if (!back)
        return;
    const SearchGraph& graph = m_linkGraphs[cellId & (kLinkGraphs - 1)].Of(cell);
    if (index >= graph.NodeCount())
        return;
    std::vector<u32>& banned = m_banned;
    BannedAfter(s, cellId, cell, index, banned);
    // (Nor by the first link of a sequence's rest the route is into: a way
    // round could drive it whole.)
    for (u32 g = 0; g < GuardCount(); g++)
        banned.push_back(m_guardLinks[m_guardAt[g]]);
    // A node's way round depends on its cell's roads, the mode and the
    // surcharge alone, unless a turn forbidden across cells bars a link
    // after the road the state came by (rare: worked out for the state):
    // kept from plan to plan while the cell's costs hold.
    WaysRoundMemo::Node own;
    WaysRoundMemo::Node* kept = &own;
    if (banned.empty())
    {
        WaysRoundMemo& memo = P.Scratch().waysRound;
        const std::pair<u32, u32> key{cellId, index};
        if (memo.nodes.size() >= WaysRoundMemo::kMostNodes && !memo.nodes.find(key))
            memo.nodes.clear();
        kept = &memo.nodes[key];
    }
    WaysRoundMemo::Node& way = *kept;
    if (way.costStamp != cell.GetCostStamp() || way.mode != m_mode || way.uTurn != uTurn)
        WayRoundOf(cellId, index, cell, graph, RoundCellOf(cellId, graph), banned, way);
    if (way.first == kNoIndex)
        return;
    bool created = false;
    PlannerState& round = P.TouchState({s.node, s.node}, created);
    if (created)
        round.estimate = s.Estimate();
    P.Improve(round, s, Sum(s.cost, way.cost), kArrivedRound, way.first, way.slot);
}

void PlanRun::WayRoundOf(u32 cellId, u16 index, const CNetworkCell& cell, const SearchGraph& graph,
                         const WaysRoundMemo::Cell& roads, const std::vector<u32>& banned, WaysRoundMemo::Node& way)
{
    const u32 uTurn = C.params.uTurnSurcharge;
    way = WaysRoundMemo::Node();
    way.costStamp = cell.GetCostStamp();
    way.mode = m_mode;
    way.uTurn = uTurn;
    const u32 degree = std::min<u32>(graph.Degree(index), kNoSlot);
    // A way round comes back by another link than it leaves by (a loop
    // link at the node: by any), so it costs at least the link it leaves by
    // and the cheapest other way in: the two cheapest ways in, and where
    // the cheapest is.
    u32 in[2] = {kUnreachedCost, kUnreachedCost};
    u32 cheapestIn = kNoSlot;
    for (u32 k = 0; k < degree; k++)
    {
        const u16 link = graph.LinkAt(index, k);
        const u32 cost = graph.Start(link) == graph.End(link) ? 0 : graph.CostFrom(link, m_mode, graph.OtherEnd(link, index));
        if (cost < in[0])
        {
            in[1] = in[0];
            in[0] = cost;
            cheapestIn = k;
        }
        else if (cost < in[1])
            in[1] = cost;
    }
    const u32 cellFirst = NodeId(cellId, 0);
    std::vector<u16>& path = P.Scratch().otherPath;
    u32 best = kUnreachedCost;
    u16 bestFirst = kNoIndex;
    u16 bestSlot = kNoIndex;
    for (u32 k = 0; k < degree; k++)
    {
        const u16 link = graph.LinkAt(index, k);
        if (link >= roads.bridge.size() || graph.Start(link) == graph.End(link) || roads.bridge[link])
            continue;
        if (!banned.empty() &&
            (cellFirst == kNoLink || std::find(banned.begin(), banned.end(), cellFirst + link) != banned.end()))
            continue; // a turn forbidden across cells
        // Only a way round cheaper than the U-turn and than the one kept
        // counts: none is where the least it can cost is not below that.
        const u32 limit = std::min(best, uTurn);
        const u32 out = graph.CostFrom(link, m_mode, index);
        if (AddCost(out, in[k == cheapestIn ? 1 : 0]) >= limit)
            continue;
        const u16 first = static_cast<u16>(link | (graph.Start(link) == index ? 0 : kAgainstBit));
        u32 cost = 0;
        u16 last = kNoIndex;
        // The search counts the links after the first, and in a plain cell
        // nothing more on a way round: it need not look past the limit.
        if (!RoundPath(cell, index, first, path, cost, last, roads.plain ? limit - out : kNoCostBound) ||
            cost >= best || cost >= uTurn)
            continue;
        const u16 slot = graph.PositionAt(index, last);
        if (slot >= kNoSlot)
            continue;
        best = cost;
        bestFirst = first;
        bestSlot = slot;
    }
    if (bestFirst == kNoIndex)
        return;
    way.cost = best;
    way.first = bestFirst;
    way.slot = static_cast<u8>(bestSlot);
}

const WaysRoundMemo::Cell& PlanRun::RoundCellOf(u32 cellId, const SearchGraph& graph)
{
    std::unordered_map<u32, WaysRoundMemo::Cell>& cells = P.Scratch().waysRound.cells;
    if (cells.size() >= WaysRoundMemo::kMostCells && !cells.contains(cellId))
        cells.clear();
    WaysRoundMemo::Cell& round = cells[cellId];
    const u64 stamp = graph.Cell().GetCostStamp();
    if (round.costStamp == stamp)
        return round;
    round.costStamp = stamp;
    const u32 nodes = graph.NodeCount();
    const u32 links = graph.LinkCount();
    round.plain = graph.Cell().GetSequenceCount() == 0;
    for (u32 l = 0; l < links && round.plain; l++)
        round.plain = !graph.IsConnector(l);
    // Bridges of the graph taken both ways (a link that closes no cycle):
    // a depth-first walk numbers the nodes; a link to a child is a bridge
    // when nothing below the child reaches back above it but by that link.
    round.bridge.assign(links, 0);
    std::vector<u32> order(nodes, 0), low(nodes, 0);
    struct Visit
    {
        u16 node;
        u16 by; // the link it was reached by
        u32 next; // the position in its list to go on from
    };
    std::vector<Visit> walk;
    u32 count = 0;
    for (u32 root = 0; root < nodes; root++)
    {
        if (order[root] != 0)
            continue;
        order[root] = low[root] = ++count;
        walk.push_back({static_cast<u16>(root), kNoIndex, 0});
        while (!walk.empty())
        {
            Visit& v = walk.back();
            if (v.next < graph.Degree(v.node))
            {
                const u16 l = graph.LinkAt(v.node, v.next++);
                if (l >= links || l == v.by)
                    continue;
                const u16 w = graph.OtherEnd(l, v.node);
                if (w >= nodes)
                    continue;
                if (order[w] != 0)
                    low[v.node] = std::min(low[v.node], order[w]);
                else
                {
                    order[w] = low[w] = ++count;
                    walk.push_back({w, l, 0});
                }
                continue;
            }
            const Visit done = v;
            walk.pop_back();
            if (walk.empty())
                break;
            const u16 parent = walk.back().node;
            low[parent] = std::min(low[parent], low[done.node]);
            if (low[done.node] > order[parent])
                round.bridge[done.by] = 1;
        }
    }
    return round;
}

bool PlanRun::RoundPath(const CNetworkCell& cell, u16 index, u16 first, std::vector<u16>& path, u32& cost, u16& last,
                        u32 bound)
{
    // A turn back onto the start link costs the U-turn surcharge (the
    // caller takes no way round that dear); a way round has two links at
    // least.
    return FirstLinkPath(cell, index, first, path, cost, last, bound) && path.size() >= 2;
}

const PlanRun::AcrossCell* PlanRun::ForbiddenOf(u32 cellId, const CNetworkCell& cell)
{
    if (cell.GetSequenceCount() == 0)
        return nullptr;
    // By graph stamp: a cell's graph and road loads (the destination's) differ.
    AcrossCell& across = m_across[cell.GetGraphStamp()];
    if (across.stamp != cell.GetGraphStamp())
    {
        across.stamp = cell.GetGraphStamp();
        across.pairs.clear();
        across.sequenceLinks.clear();
        across.sequenceAt.assign(1, 0);
        across.longest = 0;
        const u32 firstId = NodeId(cellId, 0);
        for (u32 q = 0; q < cell.GetSequenceCount(); q++)
        {
            const u8* record = cell.GetSequenceRecord(q);
            const u32 across2 = CNetworkCell::LinkCountAcross(record);
            const u8 kind = SequenceKind(record);
            if (across2 == 2)
            {
                across.pairs.emplace_back(cell.GetGlobalLinkAcross(record, 0), cell.GetGlobalLinkAcross(record, 1));
                continue;
            }
            u32 length = 0;
            if (across2 > 2)
            {
                for (u32 k = 0; k < across2; k++)
                    across.sequenceLinks.push_back(cell.GetGlobalLinkAcross(record, k));
                length = across2;
            }
            else if ((kind == 1 || kind == 3) && firstId != kNoLink && SequenceLength(record) >= 2)
            {
                length = SequenceLength(record);
                for (u32 k = 0; k < length; k++)
                    across.sequenceLinks.push_back(firstId + cell.GetLinkWord(record, k));
            }
            else
                continue;
            across.sequenceAt.push_back(static_cast<u32>(across.sequenceLinks.size()));
            across.longest = std::max(across.longest, length);
        }
    }
    return across.pairs.empty() && across.SequenceCount() == 0 ? nullptr : &across;
}

const std::vector<std::pair<u32, u32>>* PlanRun::AcrossPairs(u32 cellId, const CNetworkCell& cell)
{
    const AcrossCell* across = ForbiddenOf(cellId, cell);
    return across && !across->pairs.empty() ? &across->pairs : nullptr;
}

void PlanRun::BannedAfterSequences(const PlannerState& s, u32 cellId, const CNetworkCell& cell, u16 index,
                                   std::vector<u32>& banned)
{
    m_guardLinks.clear();
    const AcrossCell* across = ForbiddenOf(cellId, cell);
    if (!across)
        return;
    // A plan that starts at the node came by no link, or by the start link
    // where that leads to it; any other state that does not tell its road
    // link may have come by any (none of those turns is taken then).
    const bool byStartLink = StartLinkArrives(s, cellId, index);
    const bool startNode = s.arrival == kArrivedFirst && s.arrivalIndex == kNoIndex && !byStartLink;
    const u32 arrived = byStartLink ? NodeId(m_startCell, 0) + m_startLink : ArrivalRoadId(s, cellId, cell, index);
    for (const auto& [from, to] : across->pairs)
        if (arrived == kNoLink ? !startNode : from == arrived)
            banned.push_back(to);
    if (across->SequenceCount() == 0 || startNode)
        return;
    // Sequences the route may be some way into: with the links it came by
    // (looked up only where the road link it came by is in one), the link
    // that would complete one is forbidden, and the rest of one that a path
    // inside the cell could drive whole is a guard. Where the route's links
    // are not known, it may be into any sequence whose link before or next
    // link is at the node.
    const SearchGraph graph(cell);
    const u32 firstId = NodeId(cellId, 0);
    const auto inCell = [&](u32 id) { return firstId != kNoLink && id - firstId < cell.GetLinkCount(); };
    const auto atNode = [&](u32 id) {
        return inCell(id) && index < graph.NodeCount() && graph.PositionAt(index, static_cast<u16>(id - firstId)) < kNoIndex;
    };
    bool runKnown = false, runLooked = false;
    std::vector<u32>& run = m_run;
    for (u32 q = 0; q < across->SequenceCount(); q++)
    {
        const u32* sequence = across->sequenceLinks.data() + across->sequenceAt[q];
        const u32 length = across->sequenceAt[q + 1] - across->sequenceAt[q];
        for (u32 j = 0; j + 1 < length; j++)
        {
            bool into = false;
            if (arrived == kNoLink)
                into = atNode(sequence[j]) || atNode(sequence[j + 1]);
            else if (sequence[j] == arrived)
            {
                if (j > 0 && !runLooked)
                {
                    runLooked = true;
                    runKnown = RunOf(s, cellId, cell, index, across->longest - 1, run);
                }
                into = true;
                for (u32 k = 1; k <= j && into; k++)
                    into = k < run.size() ? run[k] == sequence[j - k] : !runKnown;
            }
            if (!into)
                continue;
            if (j + 2 == length)
            {
                if (std::find(banned.begin(), banned.end(), sequence[j + 1]) == banned.end())
                    banned.push_back(sequence[j + 1]);
            }
            else if (std::all_of(sequence + j + 1, sequence + length, inCell))
            {
                if (m_guardAt.empty())
                    m_guardAt.push_back(0);
                m_guardLinks.insert(m_guardLinks.end(), sequence + j + 1, sequence + length);
                m_guardAt.push_back(static_cast<u32>(m_guardLinks.size()));
            }
        }
    }
}

bool PlanRun::StartLinkArrives(const PlannerState& s, u32 cellId, u16 index)
{
    if (s.arrival != kArrivedFirst || s.arrivalIndex != kNoIndex || !m_hasInfo || m_info.startUpperHalf ||
        m_startLink == kNoIndex || cellId != m_startCell || index != m_startIndex)
        return false;
    const SearchGraph graph(*m_startRoad);
    if (m_startLink >= graph.LinkCount())
        return false;
    return (m_info.startDirection ? graph.Start(m_startLink) : graph.End(m_startLink)) == index;
}

bool PlanRun::RunOf(const PlannerState& s, u32 cellId, const CNetworkCell& cell, u16 index, u32 count,
                    std::vector<u32>& run)
{
    run.clear();
    const PlannerState* at = &s;
    u32 atCell = cellId;
    u16 atIndex = index;
    const CNetworkCell* atGraph = &cell;
    while (run.size() < count)
    {
        if (at->arrival == kArrivedFirst)
        {
            if (at->arrivalIndex == kNoIndex && !StartLinkArrives(*at, atCell, atIndex))
                return true; // the plan starts at the node
            // The path from the start (as laid) to the start cell's node or copy.
            u16 node = atIndex;
            if (atCell != m_startCell)
            {
                const auto copy = std::find_if(m_startCopies.begin(), m_startCopies.end(),
                                               [&](const std::pair<u32, u16>& c) { return c.first == at->node; });
                if (copy == m_startCopies.end())
                    return false;
                node = copy->second;
            }
            m_runStart.clear();
            if (StartPath(node, m_runStart, &m_runLaid, at->arrivalIndex) != 0)
                return false;
            for (const PlannerRouteLink& link : m_runStart)
                if (run.size() < count)
                    run.push_back(link.linkId);
            return true;
        }
        if (at->parent == kNoParent)
            return false;
        const auto parent = P.m_states.find(at->parent);
        if (parent == P.m_states.end())
            return false;
        u32 parentCell = 0;
        u16 parentIndex = 0;
        if (LocateId(parent->second.node, parentCell, parentIndex) != 0)
            return false;
        if (at->arrival == kArrivedArc)
        {
            const u32 id = ArrivalRoadId(*at, atCell, *atGraph, atIndex);
            if (id == kNoLink)
                return false;
            run.push_back(id);
        }
        else
        {
            // A path inside the cell, laid as the unpacking lays it.
            std::vector<u16>& path = m_runLaid;
            u32 cost = 0;
            u16 last = kNoIndex;
            bool laid = false;
            if (at->arrival == kArrivedRound)
                laid = RoundPath(*atGraph, atIndex, at->arrivalIndex, path, cost, last);
            else if (at->arrival == kArrivedFromLink)
            {
                // As the detour was laid: with the guards of the parent's
                // route (worked out aside; what the caller holds is kept).
                const std::vector<u32> heldRun = run, heldBanned = m_banned, heldLinks = m_guardLinks,
                                       heldAt = m_guardAt;
                std::vector<u32> parentBanned;
                if (const CNetworkCell* parentGraph = GraphCellOf(parentCell))
                    BannedAfter(parent->second, parentCell, *parentGraph, parentIndex, parentBanned);
                run = heldRun;
                laid = DetourPath(atCell, *atGraph, atIndex, at->arrivalIndex, path, cost, last);
                m_banned = heldBanned;
                m_guardLinks = heldLinks;
                m_guardAt = heldAt;
            }
            else if (at->arrival == kArrivedTable)
            {
                const u16 arrival = ArrivalLink(*at, atCell, *atGraph, atIndex);
                laid = PointSearch(arrival != kNoIndex ? kQueryNodeToLink : kQueryNodeToNodeByLinks, 0, atGraph,
                                   parentIndex, arrival != kNoIndex ? arrival : atIndex, path, cost, kEndZoneNever,
                                   nullptr, false) == kSearchDone;
            }
            const u32 firstId = NodeId(atCell, 0);
            if (!laid || path.empty() || firstId == kNoLink)
                return false;
            for (auto it = path.rbegin(); it != path.rend() && run.size() < count; ++it)
                run.push_back(firstId + (*it & kLinkMask));
        }
        at = &parent->second;
        atCell = parentCell;
        atIndex = parentIndex;
        atGraph = GraphCellOf(parentCell);
        if (!atGraph)
            return false;
    }
    return true;
}

bool PlanRun::FirstLinkPath(const CNetworkCell& cell, u16 index, u16 first, std::vector<u16>& path, u32& cost,
                            u16& last, u32 bound)
{
    i32 reached = 0;
    const u16 link = first & kLinkMask;
    const i32 r = PointToPointSearch(P.Scratch().points, C.params, kQueryLinkToNode, (first & kAgainstBit) ? 1 : 0,
                                     &cell, m_mode, link, index, path, cost, reached, /*allowUturnPenalty=*/true,
                                     kEndZoneNever, nullptr, nullptr, nullptr, false, bound);
    if (r != kSearchDone || path.empty() || path.front() != first)
        return false;
    // Driving the first link again would pass the node or turn round.
    for (size_t i = 1; i < path.size(); i++)
        if ((path[i] & kLinkMask) == link)
            return false;
    const SearchGraph& graph = P.Scratch().points.GraphOf(cell);
    const u16 end = path.back();
    const u32 at = (end & kAgainstBit) ? graph.Start(end & kLinkMask) : graph.End(end & kLinkMask);
    if (at != index)
        return false;
    last = static_cast<u16>(end & kLinkMask);
    return true;
}

void PlanRun::Detours(PlannerState& s, u32 cellId, u16 index, const CNetworkCell& cell, const CCellNodeTable& table,
                      const std::vector<u32>& banned, u32 surcharge)
{
    const SearchGraph graph(cell);
    const u32 firstId = NodeId(cellId, 0);
    const u32 nodeCount = table.GetNodeCount();
    if (firstId == kNoLink || index >= graph.NodeCount() || index >= nodeCount)
        return;
    const u16 arrival = ArrivalLink(s, cellId, cell, index);
    NodeMemo* const memos = MemosOf(cellId, nodeCount);
    std::vector<u16>& path = m_detourPath;
    const u32 degree = std::min<u32>(graph.Degree(index), kNoSlot);
    for (u32 target = 0; target < nodeCount; target++)
    {
        if (target == index || CNetworkCell::GetNodeListLength(table, target) == 0 || !Expandable(table, target))
            continue;
        u32 best = kUnreachedCost;
        u16 bestFirst = kNoIndex;
        u16 bestSlot = kNoIndex;
        for (u32 k = 0; k < degree; k++)
        {
            const u16 link = graph.LinkAt(index, k);
            if (link == arrival || graph.Start(link) == graph.End(link) || !graph.CanEnter(link, m_mode, index) ||
                std::find(banned.begin(), banned.end(), firstId + link) != banned.end())
                continue;
            const u16 first = static_cast<u16>(link | (graph.Start(link) == index ? 0 : kAgainstBit));
            u32 cost = 0;
            u16 last = kNoIndex;
            if (!DetourPath(cellId, cell, static_cast<u16>(target), first, path, cost, last) || cost >= best)
                continue;
            const u16 slot = graph.PositionAt(target, last);
            if (slot >= kNoSlot)
                continue;
            best = cost;
            bestFirst = first;
            bestSlot = slot;
        }
        if (bestFirst == kNoIndex)
            continue;
        u32 cost = Sum(best, surcharge);
        bool created = false;
        PlannerState& to = P.TouchState({s.node, firstId + target}, created);
        if (created)
            to.estimate = P.Tighten(P.TableNodeEstimate(table, static_cast<u16>(target), memos[target].distance),
                                    cellId, static_cast<u16>(target));
        else if (to.Crossed())
            cost = Sum(cost, C.BorderSurcharge(m_mode));
        P.Improve(to, s, Sum(s.cost, cost), kArrivedFromLink, bestFirst, static_cast<u8>(bestSlot));
    }
}

bool PlanRun::DrivesGuard(u32 firstId, const std::vector<u16>& path) const
{
    for (u32 g = 0; g < GuardCount(); g++)
    {
        const u32 length = m_guardAt[g + 1] - m_guardAt[g];
        if (path.size() >= length &&
            std::equal(m_guardLinks.begin() + m_guardAt[g], m_guardLinks.begin() + m_guardAt[g + 1], path.begin(),
                       [&](u32 id, u16 ref) { return id == firstId + (ref & kLinkMask); }))
            return true;
    }
    return false;
}

bool PlanRun::DetourPath(u32 cellId, const CNetworkCell& cell, u16 index, u16 first, std::vector<u16>& path,
                         u32& cost, u16& last)
{
    if (!FirstLinkPath(cell, index, first, path, cost, last))
        return false;
    const u32 firstId = NodeId(cellId, 0);
    if (GuardCount() == 0 || firstId == kNoLink || !DrivesGuard(firstId, path))
        return true;
    // The cheapest path that drives a guard's first links and then leaves
    // it by another link (a search from that link on).
    const SearchGraph graph(cell);
    const u16 link = first & kLinkMask;
    u16 node = (first & kAgainstBit) ? graph.End(link) : graph.Start(link);
    std::vector<u16> best, prefix, tried;
    u32 bestCost = kUnreachedCost;
    u16 bestLast = kNoIndex;
    for (u32 g = 0; g < GuardCount(); g++)
    {
        const u32* guard = m_guardLinks.data() + m_guardAt[g];
        const u32 length = m_guardAt[g + 1] - m_guardAt[g];
        if (guard[0] != firstId + link)
            continue;
        prefix.clear();
        u32 prefixCost = 0;
        u16 at = node;
        for (u32 i = 1; i < length; i++)
        {
            // Drive guard link i - 1.
            const u16 driven = static_cast<u16>(guard[i - 1] - firstId);
            const bool against = graph.Start(driven) != at;
            if (driven >= graph.LinkCount() || (against && graph.End(driven) != at) ||
                !graph.CanEnter(driven, m_mode, at))
                break;
            prefix.push_back(static_cast<u16>(driven | (against ? kAgainstBit : 0)));
            prefixCost = Sum(prefixCost, graph.CostFrom(driven, m_mode, at));
            at = graph.OtherEnd(driven, at);
            if (at == index)
            {
                if (prefixCost < bestCost && !DrivesGuard(firstId, prefix))
                {
                    bestCost = prefixCost;
                    best = prefix;
                    bestLast = driven;
                }
                break;
            }
            const u16 next = static_cast<u16>(guard[i] - firstId);
            const u32 degree = graph.Degree(at);
            for (u32 k = 0; k < degree; k++)
            {
                const u16 other = graph.LinkAt(at, k);
                if (other == next || other == driven || graph.Start(other) == graph.End(other) ||
                    !graph.CanEnter(other, m_mode, at) || JoinForbidden(cell, driven, other))
                    continue;
                const u16 from = static_cast<u16>(other | (graph.Start(other) == at ? 0 : kAgainstBit));
                u32 more = 0;
                u16 end = kNoIndex;
                if (!FirstLinkPath(cell, index, from, tried, more, end) || Sum(prefixCost, more) >= bestCost)
                    continue;
                tried.insert(tried.begin(), prefix.begin(), prefix.end());
                if (DrivesGuard(firstId, tried))
                    continue;
                bestCost = Sum(prefixCost, more);
                best = tried;
                bestLast = end;
            }
        }
    }
    if (best.empty())
        return false;
    path.assign(best.begin(), best.end());
    cost = bestCost;
    last = bestLast;
    return true;
}

void PlanRun::RefuseGuarded(const PlannerState& s, u16 index, Connection& c)
{
    if (!c.ok || c.refused || c.path.empty())
        return;
    BannedAfter(s, m_destinationCell, *m_destinationRoad, index, m_banned);
    const u32 firstId = NodeId(m_destinationCell, 0);
    if (GuardCount() > 0 && firstId != kNoLink && DrivesGuard(firstId, c.path))
    {
        c.ok = false;
        c.refused = true;
    }
}

void PlanRun::AvoidBannedFirst(const PlannerState& s, u16 index, Connection& c)
{
    if (c.firstLink == kNoIndex)
        return;
    const CNetworkCell* cell = m_destinationRoad;
    std::vector<u32>& banned = m_banned;
    BannedAfter(s, m_destinationCell, *cell, index, banned);
    const u32 firstId = NodeId(m_destinationCell, 0);
    if (banned.empty() || firstId == kNoLink ||
        std::find(banned.begin(), banned.end(), firstId + c.firstLink) == banned.end())
        return;
    // The cheapest connection that leaves by an allowed link, searched from
    // that link as a connection from an arrival link is.
    const SearchGraph graph(*cell);
    if (index >= graph.NodeCount())
        return;
    const bool toLink = m_hasInfo && m_destinationLink != kNoIndex && !m_info.destinationUpperHalf;
    const u16 arrival = ArrivalLink(s, m_destinationCell, *cell, index);
    std::vector<u16>& path = m_detourPath;
    u32 best = kUnreachedCost;
    u16 bestLink = kNoIndex;
    const u32 degree = graph.Degree(index);
    for (u32 k = 0; k < degree; k++)
    {
        const u16 link = graph.LinkAt(index, k);
        if (link == arrival || graph.Start(link) == graph.End(link) || !graph.CanEnter(link, m_mode, index) ||
            std::find(banned.begin(), banned.end(), firstId + link) != banned.end())
            continue;
        const bool against = graph.Start(link) != index;
        u32 cost = 0;
        i32 reached = 0;
        if (PointToPointSearch(P.Scratch().points, C.params, toLink ? kQueryLinkToLink : kQueryLinkToNode,
                               against ? 1 : 0, cell, m_mode, link, toLink ? m_destinationLink : m_destinationIndex,
                               path, cost, reached, /*allowUturnPenalty=*/true, kEndZoneListed, nullptr, nullptr,
                               &m_endZone, false) != kSearchDone ||
            path.empty() || path.front() != static_cast<u16>(link | (against ? kAgainstBit : 0)) || cost >= best)
            continue;
        bool again = false;
        for (size_t i = 1; i < path.size() && !again; i++)
            again = (path[i] & kLinkMask) == link;
        if (again)
            continue;
        best = cost;
        bestLink = link;
        c.path.assign(path.begin(), path.end());
    }
    if (bestLink == kNoIndex)
    {
        c.ok = false;
        c.refused = true;
        c.path.clear();
        return;
    }
    c.fallback = false;
    c.pathCost = best;
    c.cost = best;
    c.firstLink = bestLink;
}

void PlanRun::LeaveOnward(const PlannerState& parent, u32 cellId, u16 from, u16 index, u16 arrival,
                          const CNetworkCell& base, std::vector<u16>& path)
{
    const CNetworkCell* cell = GraphCellOf(cellId);
    if (path.empty() || !cell || !ForbiddenOf(cellId, *cell))
        return;
    const u16 back = ArrivalLink(parent, cellId, base, from);
    std::vector<u32>& banned = m_banned;
    BannedAfter(parent, cellId, *cell, from, banned);
    const u32 firstId = NodeId(cellId, 0);
    const SearchGraph graph(base);
    if (firstId == kNoLink || from >= graph.NodeCount())
        return;
    // (Or one of the same cost that leaves by a link forbidden after the
    // parent's route, or drives one of its guards whole.)
    const u16 front = path.front() & kLinkMask;
    if ((back == kNoIndex || front != back) &&
        std::find(banned.begin(), banned.end(), firstId + front) == banned.end() && !DrivesGuard(firstId, path))
        return;
    std::vector<u16>& tried = m_detourPath;
    std::vector<u16> best;
    u32 bestCost = kUnreachedCost;
    const u32 degree = graph.Degree(from);
    for (u32 k = 0; k < degree; k++)
    {
        const u16 link = graph.LinkAt(from, k);
        if (link == back || graph.Start(link) == graph.End(link) || !graph.CanEnter(link, m_mode, from) ||
            std::find(banned.begin(), banned.end(), firstId + link) != banned.end())
            continue;
        const bool against = graph.Start(link) != from;
        const u16 first = static_cast<u16>(link | (against ? kAgainstBit : 0));
        u32 cost = 0;
        if (PointSearch(arrival != kNoIndex ? kQueryLinkToLink : kQueryLinkToNode, against ? 1 : 0, &base, link,
                        arrival != kNoIndex ? arrival : index, tried, cost, kEndZoneNever, nullptr,
                        false) != kSearchDone ||
            tried.empty() || tried.front() != first || cost >= bestCost)
            continue;
        // Not through the parent's node again by its first link, and ending
        // at the node (on the arrival link where known).
        bool again = false;
        for (size_t i = 1; i < tried.size() && !again; i++)
            again = (tried[i] & kLinkMask) == link;
        const u16 end = tried.back();
        const u32 at = (end & kAgainstBit) ? graph.Start(end & kLinkMask) : graph.End(end & kLinkMask);
        if (again || at != index || (arrival != kNoIndex && (end & kLinkMask) != arrival) ||
            DrivesGuard(firstId, tried))
            continue;
        bestCost = cost;
        best.assign(tried.begin(), tried.end());
    }
    if (!best.empty())
        path.assign(best.begin(), best.end());
}

void PlanRun::RelaxTableLink(PlannerState& from, u32 targetId, u32 cost, u16 position, u8 arrivalSlot, bool otherRoad,
                             const CCellNodeTable& table, u16 target, NodeMemo& memo)
{
    // As RelaxArc takes such an arc: one that starts at the state's node in
    // its cell, entered at its start, never flagged.
    if (m_mode > 7 || cost >= kUnreachedCost || (!otherRoad && targetId == from.fromNode))
        return;
    bool created = false;
    PlannerState& to = P.TouchState({from.node, targetId}, created);
    if (created)
    {
        // A fresh plan's estimate (variant 0) is a function of the node's
        // distance alone under the plan's parameters: worked out once per
        // node, the node's later states take it and leave behind what
        // working it out leaves (the mode's factor, the budgets widened).
        const bool keep = m_keepEstimates;
        if (keep && memo.estimate != kUnreachedState)
        {
            P.EstimateFactorAt(m_mode, 0, memo.distance);
            to.estimate = memo.estimate;
        }
        else
        {
            to.estimate = P.Tighten(P.TableNodeEstimate(table, target, memo.distance), P.m_pinnedCell, target);
            if (keep)
                memo.estimate = to.estimate;
        }
    }
    else if (to.Crossed())
        cost = Sum(cost, C.BorderSurcharge(m_mode));
    P.Improve(to, from, Sum(from.cost, cost), kArrivedTable, position, arrivalSlot);
}

u32 PlanRun::ArcEndEstimate(u32 nodeId)
{
    if (!m_keepEstimates)
        return P.TightNodeEstimate(nodeId);
    u32 cellId = 0;
    u16 index = 0;
    if (!P.FindNodeCell(nodeId, cellId, index))
        return 0;
    // The memo serves where the cell NodeEstimateAt reads the node's
    // position from is the graph cell the node's table links come from
    // (outside the plan's end cells both are the cache's, asked once).
    const bool endCell = cellId == m_startCell || cellId == m_destinationCell;
    const CNetworkCell* cell = P.EstimateCellOf(cellId);
    const CCellNodeTable* table = cell ? cell->GetNodeTable() : nullptr;
    if (!table || index >= table->GetNodeCount() || (endCell && cell != GraphCellOf(cellId)))
        return P.Tighten(P.NodeEstimateAt(cellId, index), cellId, index);
    NodeMemo* const memos = HintedMemos(cellId, table->GetNodeCount());
    if (!memos)
    {
        double distance = -1.0;
        return P.Tighten(P.TableNodeEstimate(*table, index, distance), cellId, index);
    }
    NodeMemo& memo = memos[index];
    if (memo.estimate != kUnreachedState)
    {
        P.EstimateFactorAt(m_mode, 0, memo.distance);
        return memo.estimate;
    }
    // NodeEstimateAt's sum at the node's table position.
    memo.estimate = P.Tighten(P.TableNodeEstimate(*table, index, memo.distance), cellId, index);
    return memo.estimate;
}

// The node's alias group: the same junction in other network files.
i32 PlanRun::Aliases(PlannerState& s)
{
    std::vector<u32> group;
    {
        plat::CsLock lock(m_set->GetLock());
        const u32* list = m_set->FindNodeAliases(s.node);
        // A node the link files join to another one is in that node's group.
        if (!list)
        {
            const i64 joined = m_set->FindLinkedNode(s.node);
            if (joined >= 0)
                list = m_set->FindNodeAliases(static_cast<u32>(joined));
        }
        if (list)
            group.assign(list + 1, list + 1 + list[0]);
    }
    if (group.empty())
        return 0;
    bool crossing = group.size() == 1;
    if (!crossing)
    {
        const RouteRegion first = FindRouteRegion(m_set->GetCountryList(), group[0]);
        for (size_t i = 1; i < group.size() && !crossing; i++)
        {
            const RouteRegion other = FindRouteRegion(m_set->GetCountryList(), group[i]);
            crossing = other.firstId != first.firstId || other.endId != first.endId;
        }
    }
    for (u32 a : group)
    {
        if (a == s.node && !crossing)
            continue;
        u32 cellId = 0;
        u16 index = 0;
        if (m_set->FindLinkCell(a, cellId, index) != 0)
            return kPlanAliasUnknown;
        if (cellId != m_destinationCell && !GraphCellOf(cellId))
            return kPlanAliasCellMissing;
        bool created = false;
        PlannerState& alias = P.TouchState({s.node, a}, created);
        if (created)
        {
            alias.cost = s.cost;
            alias.estimate = s.Estimate() | (crossing ? kBorderCrossingBit : 0);
            alias.parent = s.Key();
            alias.arrivalIndex = kNoIndex;
            alias.arrival = kArrivedAlias;
            alias.arrivalSlot = kNoSlot;
            P.PushState(alias);
        }
        else if (crossing)
        {
            alias.estimate |= kBorderCrossingBit;
        }
    }
    return 0;
}

// In plan modes 2 and 3: when the arc is part of the previous route and
// following that route from here looks no worse than the estimate from the
// start, the rest of it is taken over and the search ends.
bool PlanRun::TakeOver(PlannerState& s, const CNetworkElement& arc)
{
    // The route holds the arc as the road link it records, travelled the
    // arc's way (or as the arc itself, travelled its own way).
    const PlannerRouteLink entry = ArcEntry(arc);
    const RouteIndexMap& positions = P.m_result.IndexMap();
    const auto it = positions.find({entry.linkId, entry.direction});
    if (it == positions.end() || it->second >= P.m_result.links.size() ||
        !P.m_result.links[it->second].joinFlag)
        return false;
    if (Sum(s.cost, P.NodeEstimate(s.node)) >= m_e0)
        return false;

    m_remainder.assign(P.m_result.links.begin() + it->second, P.m_result.links.end());
    const u32 remainderCost = P.SumRouteCost(m_remainder);
    P.TracePath(m_best, &s);
    m_bestState = &s;
    m_best.key = s.Key();
    m_best.cost = s.cost;
    m_best.connectionCost = remainderCost;
    m_haveBest = true;
    RenewKnown();
    m_tookOver = true;
    // The route now ends where the taken-over part begins (the landmarks
    // aimed at the old destination).
    P.m_alt = RoutePlanner::LandmarkAim();
    u32 cellId = 0;
    u16 index = 0;
    if (LocateId(s.node, cellId, index) == 0 && cellId != m_destinationCell)
    {
        m_destinationRoadOwned = P.m_cellSource->LoadRoadCell(m_mode, cellId);
        P.m_counters.cellLoads++;
        m_destinationRoad = m_destinationRoadOwned.get();
        P.m_plan.destinationRoad = m_destinationRoad;
    }
    m_destinationCell = cellId;
    m_destinationIndex = index;
    m_destinationNode = s.node;
    P.m_plan.destinationCell = cellId;
    m_info.destinationLink = kNoLink;
    m_info.destinationUpperHalf = 0;
    m_destinationLink = kNoIndex;
    return true;
}

u16 PlanRun::ArrivalLink(const PlannerState& s, u32 cellId, const CNetworkCell& cell, u16 index)
{
    switch (s.arrival)
    {
    case kArrivedFirst:
        return cellId == m_startCell ? s.arrivalIndex : kNoIndex;
    case kArrivedTable:
    case kArrivedRound:
    case kArrivedFromLink:
    {
        if (s.arrivalSlot >= kNoSlot || index >= cell.GetNodeCount())
            return kNoIndex;
        const SearchGraph& graph = m_linkGraphs[cellId & (kLinkGraphs - 1)].Of(cell);
        return s.arrivalSlot < graph.Degree(index) ? graph.LinkAt(index, s.arrivalSlot) : kNoIndex;
    }
    case kArrivedArc:
    {
        const ArrivalArc arc = ArrivalArcOf(s);
        return arc.known ? RecordedLink(arc.recorded, cellId) : kNoIndex;
    }
    default:
        return kNoIndex;
    }
}

PlanRun::ArrivalArc PlanRun::ArrivalArcOf(const PlannerState& s)
{
    ArrivalArc arc;
    u32 parentCell = 0;
    u16 parentIndex = 0;
    if (LocateId(s.fromNode, parentCell, parentIndex) != 0)
        return arc;
    const CNetworkCell* graph = GraphCellOf(parentCell);
    if (!graph || s.arrivalIndex >= graph->GetElements().size())
        return arc;
    const CNetworkElement& element = graph->GetElements()[s.arrivalIndex];
    arc.known = true;
    arc.recorded = element.GetValueB();
    arc.id = element.GetGlobalId();
    return arc;
}

u16 PlanRun::RecordedLink(u32 recorded, u32 cellId) const
{
    u32 linkCell = 0;
    u16 link = 0;
    if (LocateId(recorded, linkCell, link) != 0 || linkCell != cellId ||
        (!P.MetSpanOf(recorded) && m_set->IsElementId(recorded)))
        return kNoIndex;
    return link;
}

u32 PlanRun::ArrivalRoadId(const PlannerState& s, u32 cellId, const CNetworkCell& cell, u16 index, bool firstKnown,
                           u32 cellFirst)
{
    switch (s.arrival)
    {
    case kArrivedFirst:
    {
        // In the start cell, or at the node a border copy of it stands for.
        if (s.arrivalIndex == kNoIndex)
            return kNoLink;
        const u32 first = NodeId(m_startCell, 0);
        return first == kNoLink ? kNoLink : first + s.arrivalIndex;
    }
    case kArrivedTable:
    case kArrivedRound:
    case kArrivedFromLink:
    {
        const u16 local = ArrivalLink(s, cellId, cell, index);
        const u32 first = local == kNoIndex ? kNoLink : firstKnown ? cellFirst : NodeId(cellId, 0);
        return first == kNoLink ? kNoLink : first + local;
    }
    case kArrivedArc:
    {
        const ArrivalArc arc = ArrivalArcOf(s);
        return arc.known ? RoadLinkOf(arc.recorded, arc.id) : kNoLink;
    }
    default:
        return kNoLink;
    }
}

bool PlanRun::ConnectFromArrival(const PlannerState& s, u16 arrival, u16 index, Connection& c)
{
    // A path some way into a forbidding sequence goes on as far into it (a
    // connection of its own, told apart by the key's top bit).
    const bool carried = RunBefore(s, arrival, index);
    // (A later state's run is its own: searched for it alone.)
    if (carried && s.parent != kNoParent)
        return SearchFromArrival(arrival, index, c, &m_runBefore, JoinBound(s, index));
    // Many states come to a node of the destination cell by the same link:
    // the search runs once for each, while the destination stays.
    const u64 destination = static_cast<u64>(m_destinationCell) << 32 |
                            static_cast<u64>(m_destinationIndex) << 16 | m_destinationLink;
    if (destination != m_connectedFor)
    {
        m_connectedKeys.clear();
        m_connectedUsed = 0;
        m_connectedFor = destination;
    }
    const u32 key = static_cast<u32>(arrival) << 16 | index | (carried ? 0x80000000u : 0);
    auto at = std::lower_bound(m_connectedKeys.begin(), m_connectedKeys.end(), key,
                               [](const std::pair<u32, u32>& e, u32 k) { return e.first < k; });
    const bool added = at == m_connectedKeys.end() || at->first != key;
    if (added)
    {
        at = m_connectedKeys.insert(at, {key, m_connectedUsed});
        if (m_connectedUsed == m_connected.size())
            m_connected.emplace_back();
        KeptConnection& entry = m_connected[m_connectedUsed++];
        entry.told = entry.ok = entry.fallback = entry.refused = false;
        entry.cost = entry.pathCost = 0;
        entry.firstLink = kNoIndex;
        entry.path.clear();
        entry.bound = kNoCostBound;
    }
    KeptConnection& kept = m_connected[at->second];
    // (An entry told under a bound holds for states whose bound is no higher.)
    const u32 bound = added || kept.bound != kNoCostBound ? JoinBound(s, index) : kNoCostBound;
    if (added || (kept.bound != kNoCostBound && bound > kept.bound))
    {
        // c is fresh here (ConnectNode's first step): what the search leaves
        // in it is kept whole.
        kept.told = SearchFromArrival(arrival, index, c, carried ? &m_runBefore : nullptr, bound);
        kept.bound = c.ok || !c.refused ? kNoCostBound : bound;
        kept.ok = c.ok;
        kept.fallback = c.fallback;
        kept.refused = c.refused;
        kept.cost = c.cost;
        kept.pathCost = c.pathCost;
        kept.firstLink = c.firstLink;
        kept.path = c.path;
        return kept.told;
    }
    c.ok = kept.ok;
    c.fallback = kept.fallback;
    c.refused = kept.refused;
    c.cost = kept.cost;
    c.pathCost = kept.pathCost;
    c.firstLink = kept.firstLink;
    c.path = kept.path;
    return kept.told;
}

bool PlanRun::RunBefore(const PlannerState& s, u16 arrival, u16 index)
{
    if (s.parent != kNoParent)
    {
        // A later state: the links its route came by in this cell (RunOf).
        const AcrossCell* across = ForbiddenOf(m_destinationCell, *m_destinationRoad);
        if (!across || across->SequenceCount() == 0)
            return false;
        RestrictionIndex& restrictions = P.Scratch().joinRestrictions.Of(*m_destinationRoad);
        const u32 firstId = NodeId(m_destinationCell, 0);
        const u32 links = m_destinationRoad->GetLinkCount();
        if (arrival >= links || firstId == kNoLink || !restrictions.Continues(/*backward=*/false, arrival))
            return false;
        std::vector<u32>& run = m_runCarried;
        RunOf(s, m_destinationCell, *m_destinationRoad, index, across->longest - 1, run);
        if (run.size() < 2 || run[0] != firstId + arrival)
            return false;
        m_runBefore.clear();
        for (size_t k = 1; k < run.size() && run[k] - firstId < links; k++)
            m_runBefore.insert(m_runBefore.begin(), static_cast<u16>(run[k] - firstId));
        return !m_runBefore.empty();
    }
    if (s.arrival != kArrivedFirst || m_startCell != m_destinationCell || !m_hasInfo ||
        m_info.startUpperHalf || m_startLink == kNoIndex || arrival == m_startLink)
        return false;
    RestrictionIndex& restrictions = P.Scratch().joinRestrictions.Of(*m_startRoad);
    if (arrival >= m_startRoad->GetLinkCount() || !restrictions.Continues(/*backward=*/false, arrival))
        return false;
    // The path the unpacking lays from the start link (StartPath's first search).
    std::vector<u16>& path = m_runPath;
    u32 cost = 0;
    if (PointSearch(kQueryLinkToNode, m_info.startDirection ? 1 : 0, m_startRoad, m_startLink, index, path, cost,
                    kEndZoneEither, nullptr, false) != kSearchDone ||
        path.size() < 2 || (path.back() & kLinkMask) != arrival)
        return false;
    m_runBefore.clear();
    for (size_t i = 0; i + 1 < path.size(); i++)
        m_runBefore.push_back(static_cast<u16>(path[i] & kLinkMask));
    return true;
}

u32 PlanRun::JoinBound(const PlannerState& s, u16 index)
{
    if (m_joinLimit >= kUnreachedCost)
        return kNoCostBound;
    // A connection whose first link is banned after the state's road is
    // laid again from another link, possibly for less: searched whole.
    BannedAfter(s, m_destinationCell, *m_destinationRoad, index, m_banned);
    if (!m_banned.empty())
        return kNoCostBound;
    return s.cost >= m_joinLimit ? 0 : m_joinLimit - s.cost;
}

bool PlanRun::SearchFromArrival(u16 arrival, u16 index, Connection& c, const std::vector<u16>* before, u32 bound)
{
    // The path on from the node is the search's from the arrival link
    // travelled into it (so the turn rules see the link the route came by),
    // without that first link. One that turns back onto the arrival link
    // would drive it back mid-route: the state connects nothing.
    const CNetworkCell* cell = m_destinationRoad;
    const SearchGraph& graph = P.Scratch().points.GraphOf(*cell);
    if (arrival >= graph.LinkCount() || (graph.End(arrival) != index && graph.Start(arrival) != index))
        return false;
    const bool against = graph.End(arrival) != index;
    const u32 entered = against ? graph.End(arrival) : graph.Start(arrival);
    const bool toLink = m_hasInfo && m_destinationLink != kNoIndex;
    std::vector<u16>& path = P.Scratch().otherPath;
    u32 cost = 0;
    i32 reached = 0;
    // The search allows a turn back on its start link at the surcharge: such
    // a path starts with the link reversed and is refused below.
    if (before)
        P.Scratch().points.startRun = *before;
    // The search's costs count the arrival link itself.
    const u32 own = graph.CostFrom(arrival, m_mode, entered);
    const u64 searchBound = static_cast<u64>(bound) + own;
    const i32 r = PointToPointSearch(
        P.Scratch().points, C.params, toLink ? kQueryLinkToLink : kQueryLinkToNode, against ? 1 : 0, cell, m_mode,
        arrival, toLink ? m_destinationLink : m_destinationIndex, path, cost, reached,
        /*allowUturnPenalty=*/true, kEndZoneListed, nullptr, nullptr, &m_endZone, false,
        bound == kNoCostBound || searchBound >= kNoCostBound ? kNoCostBound : static_cast<u32>(searchBound));
    if (r != kSearchDone || path.empty())
    {
        // No way on from the link it came by: nothing from this state,
        // though the node may serve a state that came another way.
        c.refused = r == kSearchNotFound;
        return c.refused;
    }
    const u16 first = static_cast<u16>(arrival | (against ? kAgainstBit : 0));
    if (path.front() != first)
    {
        c.refused = true;
        return true;
    }
    c.ok = true;
    c.path.assign(path.begin() + 1, path.end());
    c.pathCost = cost >= own ? cost - own : 0;
    c.cost = c.pathCost;
    c.firstLink = c.path.empty() ? kNoIndex : static_cast<u16>(c.path.front() & kLinkMask);
    return true;
}

void PlanRun::ConnectNode(const PlannerState& s, u16 index, bool forUnpacking, Connection& c)
{
    const CNetworkCell* cell = m_destinationRoad;
    // A state that arrived by a road link of the destination cell goes on
    // from that link, as the searches inside a cell do. (In a cell nothing
    // leads out of, joins keep to the node's table with the U-turn
    // surcharge: the route inside the cell covers what they miss.)
    // The link the state arrived by, once asked (the same all through).
    u16 arrived = kNoIndex;
    bool arrivedKnown = false;
    if (!m_closedCell && (!m_info.destinationUpperHalf || !m_hasInfo))
    {
        const u16 arrival = ArrivalLink(s, m_destinationCell, *cell, index);
        arrived = arrival;
        arrivedKnown = true;
        if (arrival != kNoIndex && ConnectFromArrival(s, arrival, index, c))
        {
            // (The search from the arrival link sees the cell's own
            // sequences, not those the route came into before it.)
            if (c.ok && !c.refused)
                AvoidBannedFirst(s, index, c);
            RefuseGuarded(s, index, c);
            return;
        }
    }
    if (!m_hasInfo || (m_destinationLink == kNoIndex && !m_info.destinationUpperHalf))
    {
        // Without a destination link: node to node (kind 0 once the route
        // ends where a re-plan took over).
        const u32 kind = m_hasInfo ? kQueryNodeToNode : kQueryNodeToNodeByLinks;
        c.ok = SearchFromNode(kind, index, c) == kSearchDone;
    }
    else if (m_info.destinationUpperHalf)
    {
        if (index == m_destinationIndex)
        {
            const i32 r = PointSearch(kQueryNodeToNodeByLinks, 0, cell, index, m_destinationIndex, c.path, c.pathCost,
                                      kEndZoneListed, &m_endZone, false);
            c.ok = r == kSearchDone;
        }
    }
    else
    {
        // (A state some way into a forbidding sequence needs the path.)
        const DestinationEntry* entry = P.m_destinationTable.Find(index);
        BannedAfter(s, m_destinationCell, *cell, index, m_banned);
        if (!forUnpacking && entry && GuardCount() == 0)
        {
            c.ok = true;
            c.pathCost = entry->cost;
            c.firstLink = entry->firstLink;
        }
        else
        {
            std::vector<u16>& path = P.Scratch().otherPath;
            u32 cost = 0;
            i32 r = PointSearch(kQueryNodeToLinkBackward, 0, cell, index, m_destinationLink, c.path, c.pathCost,
                                kEndZoneListed, &m_endZone, false);
            const SearchGraph& graph = P.Scratch().points.GraphOf(*cell);
            if (graph.CanEnter(m_destinationLink, m_mode, graph.End(m_destinationLink)))
            {
                // Taken only where it costs less than the first: searched under that.
                const i32 r2 =
                    PointSearch(kQueryNodeToLinkBackward, 2, cell, index, m_destinationLink, path, cost, kEndZoneListed,
                                &m_endZone, false, r == kSearchDone ? c.pathCost : kNoCostBound);
                if (r2 == kSearchDone && (r != kSearchDone || cost < c.pathCost))
                {
                    c.path.swap(path);
                    c.pathCost = cost;
                    r = r2;
                }
            }
            if (r == kSearchDone)
            {
                c.ok = true;
            }
            else
            {
                // The destination node at least: a fallback connection.
                r = PointSearch(kQueryNodeToNode, 0, cell, index, m_destinationIndex, c.path, c.pathCost,
                                kEndZoneListed, &m_endZone, false);
                c.ok = r == kSearchDone;
                c.fallback = c.ok;
            }
        }
    }
    if (c.ok && c.firstLink == kNoIndex && !c.path.empty())
        c.firstLink = c.path.front() & kLinkMask;
    c.cost = c.pathCost;
    const u16 arrival = !c.ok || c.firstLink == kNoIndex ? kNoIndex
                        : arrivedKnown                   ? arrived
                                                         : ArrivalLink(s, m_destinationCell, *cell, index);
    if (c.ok && c.firstLink != kNoIndex && c.firstLink == arrival)
    {
        // In a cell nothing leads out of, the route inside it from the start
        // link (step 7) covers every legal way: a join that drives the link
        // it came by back would be a U-turn mid-route, which no route takes.
        if (m_closedCell && !forUnpacking && RouteInCellSearched())
            c.refused = true;
        else
            c.cost = Sum(c.cost, C.params.uTurnSurcharge);
    }
    if (c.ok && !forUnpacking && JoinForbidden(*cell, arrival, c.firstLink))
        c.refused = true;
    if (c.ok && !c.refused)
        AvoidBannedFirst(s, index, c);
    RefuseGuarded(s, index, c);
}

i32 PlanRun::SearchFromNode(u32 kind, u16 index, Connection& c)
{
    // The search reads the cell, the two nodes, the mode, the end zone and
    // the U-turn surcharge, none of which changes while the destination
    // stays; its ties break by state number, so it gives the same path.
    const u64 destination = static_cast<u64>(m_destinationCell) << 32 | m_destinationIndex;
    if (destination != m_nodeSearchesFor)
    {
        m_nodeSearches.clear();
        m_nodeSearchesFor = destination;
    }
    const auto [it, added] = m_nodeSearches.try_emplace(kind << 16 | index);
    KeptNodeSearch& kept = it->second;
    if (added)
    {
        const u32 before = P.m_progress.expanded;
        kept.result = PointSearch(kind, 0, m_destinationRoad, index, m_destinationIndex, c.path, c.pathCost,
                                  kEndZoneListed, &m_endZone, false);
        kept.cost = c.pathCost;
        kept.expanded = P.m_progress.expanded - before;
        kept.path = c.path;
        return kept.result;
    }
    c.path = kept.path;
    c.pathCost = kept.cost;
    P.m_progress.expanded += kept.expanded;
    return kept.result;
}

bool PlanRun::JoinForbidden(const CNetworkCell& cell, u16 arrival, u16 first)
{
    if (arrival == kNoIndex || first == kNoIndex || arrival >= cell.GetLinkCount() || first >= cell.GetLinkCount())
        return false;
    RestrictionIndex& restrictions = P.Scratch().joinRestrictions.Of(cell);
    if (!restrictions.IsRestricted(arrival) || !restrictions.IsRestricted(first))
        return false;
    for (u32 q : restrictions.StartingWith(arrival))
    {
        const std::span<const u16> sequence = restrictions.Links(q);
        if (sequence.size() == 2 && sequence[1] == first)
            return true;
    }
    return false;
}

// Step 13: a state in the destination cell.
void PlanRun::Connect(PlannerState& s, u16 index)
{
    const bool firstState = s.parent == kNoParent;
    bool dropped = P.m_deadNodes.count(index) != 0;
    if (!dropped && m_hasInfo && m_info.startUpperHalf && firstState)
    {
        u32 cellId = 0;
        u16 arcIndex = 0;
        dropped = m_set->FindLinkCell(m_info.startLink, cellId, arcIndex) != 0 || cellId != m_startCell ||
                  arcIndex >= m_startGraph->GetElements().size() ||
                  !CanTraverseLinkEntry(m_startGraph->GetElements()[arcIndex], m_mode, index);
    }
    Connection c(P.Scratch().connectionPath);
    if (!dropped)
    {
        // A join no cheaper than the best route known is passed over
        // (Connected); before a proper connection is known, the first is
        // noted even so.
        m_joinLimit = m_haveBest && m_properConnection ? Sum(m_best.cost, m_best.connectionCost) : kNoCostBound;
        ConnectNode(s, index, /*forUnpacking=*/false, c);
        m_joinLimit = kNoCostBound;
    }
    if (c.ok && c.fallback && m_properConnection)
        return;
    // Entered by a link from which the path on may not turn: no connection
    // from this state, though the node is not dead for others.
    if (c.refused)
        return;
    if (!c.ok)
    {
        P.RecordPartialResult(c.path, Sum(s.cost, c.pathCost), m_destinationCell);
        if (!firstState)
            P.m_deadNodes.insert(index);
        const CCellNodeTable* table = m_destinationRoad->GetNodeTable();
        if (table && P.m_deadNodes.size() >= table->GetNodeCount())
            ClearOpen();
        return;
    }
    Connected(s, c.cost, c.fallback);
}

void PlanRun::Improve(PlannerState& s, u32 cost, bool fallback)
{
    P.TracePath(m_best, &s);
    m_bestState = &s;
    m_best.key = s.Key();
    m_best.cost = s.cost;
    m_best.connectionCost = cost;
    m_bestFallback = fallback;
    m_haveBest = true;
    RenewKnown();
    if (!Budgeted())
        return;
    const i32 unit = static_cast<i32>(Unit());
    m_budget += m_budget == 0 ? static_cast<u32>(unit) : static_cast<u32>(unit / 5);
}

void PlanRun::AppendLinks(u32 cellId, const std::vector<u16>& path, std::vector<PlannerRouteLink>& reversed) const
{
    // A cell's ids run on from its node 0's (none known: none for any link).
    const u32 first = NodeId(cellId, 0);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
    {
        PlannerRouteLink link;
        link.linkId = first == kNoLink ? kNoLink : first + (*it & kLinkMask);
        link.direction = (*it & kAgainstBit) ? 1 : 0;
        reversed.push_back(link);
    }
}

PlannerRouteLink PlanRun::ArcEntry(const CNetworkElement& arc)
{
    PlannerRouteLink entry;
    entry.linkId = arc.GetGlobalId();
    const u32 recorded = arc.GetValueB();
    u32 cellId = 0;
    u16 index = 0;
    bool spanned = false;
    if (recorded == kNoLink || recorded == 0xFFFFFFFEu || recorded == arc.GetGlobalId() ||
        !P.FindNodeCell(recorded, cellId, index, spanned) || (!spanned && m_set->IsElementId(recorded)))
        return entry;
    const CNetworkCell* cell = GraphCellOf(cellId);
    const u8* link = cell ? cell->GetLinkRecord(index) : nullptr;
    if (!link)
        return entry;
    entry.linkId = recorded;
    entry.direction = NodeId(cellId, LinkStartNode(link)) == arc.GetStartNodeGlobalId() ? 0 : 1;
    return entry;
}

// The path inside the start cell to the first state's node (step 15).
i32 PlanRun::StartPath(u16 node, std::vector<PlannerRouteLink>& reversed, std::vector<u16>* buffer, u16 arrival)
{
    std::vector<u16>& path = buffer ? *buffer : P.Scratch().path;
    u32 cost = 0;
    i32 r = kSearchNotFound;
    const bool fromLink = m_hasInfo && !m_info.startUpperHalf && m_startLink != kNoIndex;
    std::vector<u16>& onto = m_startOnto;
    u32 ontoCost = kUnreachedCost;
    if (arrival != kNoIndex && arrival != m_startLink && arrival < m_startRoad->GetLinkCount() &&
        ForbiddenOf(m_startCell, *m_startRoad))
    {
        const u32 direction = m_info.startDirection ? 1 : 0;
        u32 found = 0;
        if ((fromLink ? PointSearch(kQueryLinkToLink, direction, m_startRoad, m_startLink, arrival, onto, found,
                                    kEndZoneEither, nullptr, false)
                      : PointSearch(kQueryNodeToLink, 0, m_startRoad, m_startIndex, arrival, onto, found,
                                    kEndZoneEither, nullptr, false)) == kSearchDone &&
            !onto.empty() && (onto.back() & kLinkMask) == arrival)
        {
            const SearchGraph& graph = P.Scratch().points.GraphOf(*m_startRoad);
            if (((onto.back() & kAgainstBit) ? graph.Start(arrival) : graph.End(arrival)) == node)
                ontoCost = found;
        }
    }
    if (fromLink)
    {
        const u32 direction = m_info.startDirection ? 1 : 0;
        r = PointSearch(kQueryLinkToNode, direction, m_startRoad, m_startLink, node, path, cost, kEndZoneEither,
                        nullptr, false);
        if (r != kSearchDone)
            r = PointSearch(kQueryLinkToNode, direction ^ 1, m_startRoad, m_startLink, node, path, cost,
                            kEndZoneEither, nullptr, false);
        if (r != kSearchDone)
            r = PointSearch(kQueryNodeToNode, 0, m_startRoad, m_startIndex, node, path, cost, kEndZoneEither,
                            nullptr, false);
    }
    else
    {
        r = PointSearch(kQueryNodeToNodeByLinks, 0, m_startRoad, m_startIndex, node, path, cost,
                        kEndZoneEither, nullptr, false);
    }
    if (ontoCost < kUnreachedCost && (r != kSearchDone || ontoCost <= cost))
    {
        AppendLinks(m_startCell, onto, reversed);
        return 0;
    }
    if (r != kSearchDone)
        return kPlanUnpackFailed;
    AppendLinks(m_startCell, path, reversed);
    return 0;
}

u32 PlanRun::LaidCost(const std::vector<PlannerRouteLink>& links, u32& sum)
{
    sum = 0;
    u32 cost = 0;
    std::shared_ptr<CNetworkCell> loaded;
    u32 loadedId = kNoCell;
    // The restriction index of the cell looked at last (kept in the scratch).
    const RestrictionIndex* restrictions = nullptr;
    u64 restrictionsStamp = 0; // graph stamps start at 1
    u32 beforeCell = kNoCell, beforeCellAny = kNoCell;
    u16 beforeIndex = kNoIndex;
    size_t runLength = 0; // road links of beforeCell in a row
    const u32 uTurn = C.params.uTurnSurcharge;
    for (size_t i = 0; i < links.size(); i++)
    {
        const PlannerRouteLink& entry = links[i];
        u32 cellId = 0;
        u16 index = 0;
        // (An id a confirmed span placed is a road link's, asked no further.)
        bool spanned = false;
        if (!P.FindNodeCell(entry.linkId, cellId, index, spanned))
            return kUnreachedState;
        // Onto another network file: the border crossing's surcharge.
        if (i > 0 && cellId != beforeCellAny && m_set->FindDb(entry.linkId) != m_set->FindDb(links[i - 1].linkId))
            cost = Sum(cost, C.BorderSurcharge(m_mode));
        beforeCellAny = cellId;
        u32 value = 0;
        if (!spanned && m_set->IsElementId(entry.linkId))
        {
            const CNetworkCell* graph = GraphCellOf(cellId);
            if (!graph || index >= graph->GetElements().size())
                return kUnreachedState;
            value = graph->GetElements()[index].GetValue(m_mode);
            beforeCell = kNoCell;
            runLength = 0;
        }
        else
        {
            const CNetworkCell* cell = cellId == m_startCell         ? m_startRoad
                                       : cellId == m_destinationCell ? m_destinationRoad
                                                                     : nullptr;
            if (!cell)
            {
                if (!loaded || loadedId != cellId)
                {
                    loaded = P.GetBaseCell(cellId);
                    loadedId = cellId;
                }
                cell = loaded.get();
            }
            const u8* record = cell ? cell->GetLinkRecord(index) : nullptr;
            if (!record)
                return kUnreachedState;
            value = cell->GetLinkCost(record, m_mode, entry.direction != 0);
            // Turns inside one cell: no link driven back, no forbidding
            // sequence driven whole (the links of this cell in a row).
            const size_t run = beforeCell == cellId ? runLength + 1 : 1;
            if (run > 1 && beforeIndex == index)
                cost = Sum(cost, uTurn);
            if (run > 1)
            {
                if (cell->GetGraphStamp() != restrictionsStamp)
                {
                    restrictions = &P.Scratch().joinRestrictions.Of(*cell);
                    restrictionsStamp = cell->GetGraphStamp();
                }
                if (restrictions->IsRestricted(index))
                {
                    for (u32 q : restrictions->EndingWith(index))
                    {
                        const std::span<const u16> sequence = restrictions->Links(q);
                        if (sequence.size() > run)
                            continue;
                        bool driven = true;
                        for (size_t k = 0; k < sequence.size() && driven; k++)
                        {
                            const PlannerRouteLink& at = links[i - (sequence.size() - 1) + k];
                            u32 atCell = 0;
                            u16 atIndex = 0;
                            driven = LocateId(at.linkId, atCell, atIndex) == 0 && atCell == cellId &&
                                     atIndex == sequence[k];
                        }
                        if (driven)
                            return kUnreachedState;
                    }
                }
            }
            // A turn forbidden across cells (both links' cells hold it), or
            // a sequence of three or more links across cells driven whole
            // (the cell of its last link holds it).
            if (i > 0)
                if (const AcrossCell* across = ForbiddenOf(cellId, *cell))
                {
                    if (beforeCell != cellId)
                        for (const auto& [from, to] : across->pairs)
                            if (from == links[i - 1].linkId && to == entry.linkId)
                                return kUnreachedState;
                    for (u32 q = 0; q < across->SequenceCount(); q++)
                    {
                        const u32 length = across->sequenceAt[q + 1] - across->sequenceAt[q];
                        const u32* sequence = across->sequenceLinks.data() + across->sequenceAt[q];
                        if (length <= i + 1 && sequence[length - 1] == entry.linkId &&
                            std::equal(sequence, sequence + length, links.begin() + (i + 1 - length),
                                       [](u32 id, const PlannerRouteLink& l) { return id == l.linkId; }))
                            return kUnreachedState;
                    }
                }
            runLength = run;
            beforeCell = cellId;
            beforeIndex = index;
        }
        sum = Sum(sum, value);
        cost = Sum(cost, value);
    }
    // A moving vehicle turns round to start the other way.
    if (m_hasInfo && !m_info.startUpperHalf && C.StartPenaltySwitch != 0 && !links.empty() &&
        links.front().linkId == m_info.startLink && links.front().direction != (m_info.startDirection ? 1 : 0))
        cost = Sum(cost, uTurn);
    return cost;
}

// Step 15: the best route into road links.
i32 PlanRun::Unpack()
{
    P.RestorePathParents(m_best);
    // The chain of states, last first (in storage the plans keep).
    std::vector<PlannerState*>& chain = P.Scratch().chain;
    chain.clear();
    for (auto it = P.m_states.find(m_best.key); it != P.m_states.end() && chain.size() <= P.m_states.size();)
    {
        chain.push_back(&it->second);
        if (it->second.parent == kNoParent)
            break;
        it = P.m_states.find(it->second.parent);
    }
    if (chain.empty() || chain.back()->parent != kNoParent)
        return kPlanUnpackFailed;
    if (P.m_planMode == 1)
    {
        // Only the chain is read from here on (the states stay where they
        // are until the plan's end empties the map).
        P.m_open.Clear();
        P.m_byOrdinal.clear();
    }

    std::vector<PlannerRouteLink>& reversed = P.Scratch().reversed; // destination first
    reversed.clear();
    bool partial = false;
    u32 total = Sum(m_best.cost, m_best.connectionCost);

    // From the last state to the destination.
    PlannerState& last = *chain.front();
    u32 lastCell = 0;
    u16 lastIndex = 0;
    if (LocateId(last.node, lastCell, lastIndex) != 0)
        return kPlanUnpackFailed;
    if (m_tookOver)
    {
        for (auto it = m_remainder.rbegin(); it != m_remainder.rend(); ++it)
            reversed.push_back(*it);
    }
    else
    {
        if (m_info.destinationUpperHalf && m_hasInfo)
            reversed.push_back(PlannerRouteLink{m_info.destinationLink, 0, 0});
        Connection c(P.Scratch().connectionPath);
        ConnectNode(last, lastIndex, /*forUnpacking=*/true, c);
        if (!c.ok)
        {
            // Short of the destination: the path to the node nearest it.
            if (c.path.empty())
                return kPlanUnpackFailed;
            P.RecordPartialResult(c.path, Sum(last.cost, c.pathCost), m_destinationCell);
            partial = true;
        }
        AppendLinks(m_destinationCell, c.path, reversed);
    }

    // The arcs between the states, last first. Table links are searched
    // again in their cell's road graph (loaded without overrides).
    const u32 arcs = static_cast<u32>(chain.size() - 1);
    std::shared_ptr<CNetworkCell> base;
    u32 baseId = kNoCell;
    for (u32 k = 0; k + 1 < chain.size(); k++)
    {
        const PlannerState& s = *chain[k];
        const PlannerState& parent = *chain[k + 1];
        u32 cellId = 0, parentCell = 0;
        u16 index = 0, parentIndex = 0;
        if (LocateId(s.node, cellId, index) != 0 || LocateId(parent.node, parentCell, parentIndex) != 0)
            return kPlanUnpackFailed;
        if (s.arrival == kArrivedArc)
        {
            const CNetworkCell* graph = GraphCellOf(parentCell);
            if (!graph)
                return kPlanCellMissing;
            if (s.arrivalIndex >= graph->GetElements().size())
                return kPlanUnpackFailed;
            reversed.push_back(ArcEntry(graph->GetElements()[s.arrivalIndex]));
        }
        else if (s.arrival == kArrivedTable)
        {
            if (!base || baseId != cellId)
            {
                base = P.GetBaseCell(cellId);
                baseId = cellId;
                if (!base)
                    return kPlanCellMissing;
            }
            std::vector<u16>& path = P.Scratch().path;
            u32 cost = 0;
            // The table link's path ends on the link its slot names (the link
            // the state's next step must not take back): among paths of one
            // cost, that one.
            const u16 arrival = ArrivalLink(s, cellId, *base, index);
            bool laid = false;
            if (arrival != kNoIndex &&
                KeptPointSearch(kQueryNodeToLink, *base, parentIndex, arrival, path, cost) == kSearchDone &&
                !path.empty())
            {
                const SearchGraph& graph = P.Scratch().points.GraphOf(*base);
                const u16 last = path.back();
                const u32 end = (last & kAgainstBit) ? graph.Start(last & kLinkMask) : graph.End(last & kLinkMask);
                laid = (last & kLinkMask) == arrival && end == index;
            }
            // A slot byte that does not tell the arrival: among paths of one
            // cost, one from which the link laid next leaves without turning
            // back (a search to that link, entered at the node, less it).
            const u32 firstId = NodeId(cellId, 0);
            if (!laid && arrival == kNoIndex && !reversed.empty() && firstId != kNoLink &&
                reversed.back().linkId >= firstId && reversed.back().linkId - firstId < base->GetLinkCount())
            {
                const SearchGraph& graph = P.Scratch().points.GraphOf(*base);
                const u16 next = static_cast<u16>(reversed.back().linkId - firstId);
                const bool against = reversed.back().direction != 0;
                const u16 entered = static_cast<u16>(next | (against ? kAgainstBit : 0));
                if ((against ? graph.End(next) : graph.Start(next)) == index &&
                    KeptPointSearch(kQueryNodeToLink, *base, parentIndex, next, path, cost) == kSearchDone &&
                    path.size() >= 2 && path.back() == entered)
                {
                    path.pop_back();
                    laid = true;
                }
            }
            if (!laid && KeptPointSearch(kQueryNodeToNodeByLinks, *base, parentIndex, index, path, cost) != kSearchDone)
                return kPlanUnpackFailed;
            LeaveOnward(parent, cellId, parentIndex, index, arrival, *base, path);
            AppendLinks(cellId, path, reversed);
        }
        else if (s.arrival == kArrivedRound)
        {
            // The way round again, in the cell the search found it in.
            const CNetworkCell* cell = GraphCellOf(cellId);
            if (!cell)
                return kPlanCellMissing;
            std::vector<u16>& path = P.Scratch().path;
            u32 cost = 0;
            u16 last = kNoIndex;
            if (!RoundPath(*cell, index, s.arrivalIndex, path, cost, last))
                return kPlanUnpackFailed;
            AppendLinks(cellId, path, reversed);
        }
        else if (s.arrival == kArrivedFromLink)
        {
            // The detour again: from its first link, in the same cell.
            const CNetworkCell* cell = GraphCellOf(cellId);
            if (!cell)
                return kPlanCellMissing;
            std::vector<u16>& path = P.Scratch().path;
            u32 cost = 0;
            u16 last = kNoIndex;
            BannedAfter(parent, cellId, *cell, parentIndex, m_banned);
            if (!DetourPath(cellId, *cell, index, s.arrivalIndex, path, cost, last))
                return kPlanUnpackFailed;
            AppendLinks(cellId, path, reversed);
        }
        const u32 now = plat::CoarseTickMs();
        if (now - P.m_progressTick >= kProgressIntervalMs)
        {
            P.m_progress.perMille = UnpackProgressPerMille(k + 1, arcs);
            P.m_progress.percent = P.m_progress.perMille / 10;
            P.m_progressTick = now;
            P.SendProgress();
        }
    }

    // From the start to the first state.
    const PlannerState& first = *chain.back();
    u32 firstCell = 0;
    u16 firstIndex = 0;
    if (LocateId(first.node, firstCell, firstIndex) != 0)
        return kPlanUnpackFailed;
    if (firstCell != m_startCell)
    {
        // Seeded at the node a border copy stands for: the path runs to the copy.
        const auto copy = std::find_if(m_startCopies.begin(), m_startCopies.end(),
                                       [&](const std::pair<u32, u16>& c) { return c.first == first.node; });
        if (copy == m_startCopies.end())
            return kPlanUnpackFailed;
        firstIndex = copy->second;
    }
    const i32 r = StartPath(firstIndex, reversed, nullptr, first.arrivalIndex);
    if (r != 0)
        return r;

    // Laid into the result's own storage: the previous route is not read
    // from here on (a take-over copied what it keeps).
    std::vector<PlannerRouteLink>& links = P.m_result.links;
    links.assign(reversed.rbegin(), reversed.rend());
    const u16 join = m_tookOver ? 0 : 1;
    const size_t laidHere = links.size() - (m_tookOver ? m_remainder.size() : 0);
    for (size_t i = 0; i < laidHere; i++)
        links[i].joinFlag = join;

    // A route joined at graph nodes may drive a forbidding sequence across a
    // join (the joins see only the link they were entered by): with both
    // ends in one cell, the search inside it from node to node then gives
    // the route.
    // What driving the laid links costs, once worked out for them.
    u32 laidCost = kUnreachedState;
    bool laidKnown = false;
    if (m_candidate.empty() && m_startCell == m_destinationCell && !m_tookOver)
    {
        u32 sum = 0;
        laidCost = LaidCost(links, sum);
        laidKnown = true;
        if (laidCost >= kUnreachedState)
        {
            std::vector<u16>& path = P.Scratch().path;
            u32 cost = 0;
            if (PointSearch(kQueryNodeToNodeByLinks, 0, m_startRoad, m_startIndex, m_destinationIndex, path, cost,
                            kEndZoneListed, &m_endZone, false) == kSearchDone)
            {
                std::vector<PlannerRouteLink>& inCell = P.Scratch().reversed;
                inCell.clear();
                AppendLinks(m_startCell, path, inCell);
                links.assign(inCell.rbegin(), inCell.rend());
                for (PlannerRouteLink& link : links)
                    link.joinFlag = 1;
                laidKnown = false;
            }
        }
    }

    // The route inside one cell may be the better one: when it is cheaper
    // and both are complete, or both end short on the same link; and when
    // only the found route ends short, if its last link ends nearer the
    // destination.
    if (!m_candidate.empty())
    {
        const auto nearest = [&](const PlannerRouteLink& link) {
            u32 cellId = 0;
            u16 index = 0;
            u32 best = 0xFFFFFFFFu;
            if (LocateId(link.linkId, cellId, index) != 0 || cellId != m_destinationCell)
                return best;
            const u8* record = m_destinationRoad->GetLinkRecord(index);
            if (!record)
                return best;
            for (u16 end : {LinkStartNode(record), LinkEndNode(record)})
            {
                if (const u8* node = m_destinationRoad->GetNodeRecord(end))
                {
                    const i32 point[2] = {NodeX(node), NodeY(node)};
                    best = std::min(best, PlanarDistance(point, P.m_destinationPoint));
                }
            }
            return best;
        };
        // Both as driven: what each laid route's links cost, with its turns.
        // The candidate's figure was worked out when it was laid (step 7).
        u32 foundSum = 0;
        total = LaidCost(links, foundSum);
        const u32 candidateCost = m_candidateLaid;
        bool replace = candidateCost < total &&
                       ((!partial && !m_candidatePartial) ||
                        (partial && m_candidatePartial && links.back().linkId == m_candidate.back().linkId));
        if (!replace && partial && !m_candidatePartial)
            replace = nearest(m_candidate.back()) < nearest(links.back());
        laidCost = total;
        laidKnown = true;
        if (replace)
        {
            links = m_candidate;
            for (PlannerRouteLink& link : links)
                link.joinFlag = 1;
            partial = m_candidatePartial;
            laidCost = candidateCost;
        }
    }

    // The figure the route's users compare: what driving it costs.
    u32 laidSum = 0;
    P.m_result.totalCost = laidKnown ? laidCost : LaidCost(links, laidSum);
    RebuildIndexMap(P.m_result);
    P.m_progress.percent = 100;
    P.m_progress.perMille = 1000;
    P.SendProgress();
    // A route that stops short of the destination is no route: the caller
    // gets the failure with the partial result it may plan toward.
    if (partial)
        return kPlanNoRoute;
    P.m_result.partialLink = kNoLink;
    return kPlanDone;
}
