#include "routing/point_search.h"

#include "mapdata/network_cell.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{
constexpr u32 kHeuristicMultipliers[4] = {1, 1, 18, 18};
constexpr u32 kHeuristicDivisors[4] = {40, 40, 20, 20};

constexpr u16 kAgainstBit = 0x8000;
constexpr u16 kNodeMask = 0x7FFF;
} // namespace

namespace
{
// The whole metres of CVector3::Distance(from, to), the integer part of its
// value: Length keeps floor(sqrt(S)) << 24 for the sum S of the components'
// squares, whose integer part floor(sqrt(S)) >> 8 is floor(sqrt(S >> 16)),
// a root of at most 24 bits that a double finds with one step to mend.
inline u32 WholeMetres(const CVector3& from, const CVector3& to)
{
    const uint64_t n = (from - to).PrescaledSquares() >> 16;
    auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
    if (root * root > n)
        root--;
    return static_cast<u32>(root);
}

// The estimate for a distance in whole metres in a routing mode.
struct EstimateFactor
{
    // Modes 0 and 1 share their factors, as do 2 and 3: each pair's are
    // constants here, which the compiler divides by without a division
    // instruction (the quotient is the same).
    static_assert(kHeuristicMultipliers[0] == kHeuristicMultipliers[1] &&
                  kHeuristicDivisors[0] == kHeuristicDivisors[1] &&
                  kHeuristicMultipliers[2] == kHeuristicMultipliers[3] &&
                  kHeuristicDivisors[2] == kHeuristicDivisors[3]);
    explicit EstimateFactor(u32 mode) : byLength((mode & 2) != 0) {}
    u32 operator()(u32 distance) const
    {
        const u64 plain = byLength ? static_cast<u64>(distance) * kHeuristicMultipliers[2] / kHeuristicDivisors[2]
                                   : static_cast<u64>(distance) * kHeuristicMultipliers[0] / kHeuristicDivisors[0];
        if (perMetre == 0)
            return static_cast<u32>(plain);
        const u64 tight = static_cast<u64>(distance) * perMetre >> 16;
        return static_cast<u32>(std::min<u64>(std::max(plain, tight), kUnreachedCost - 1));
    }
    bool byLength;    // modes 2 and 3
    u32 perMetre = 0; // a tight estimate's least cost per metre (16.16)
};
} // namespace

u32 SearchHeuristic(u32 mode, const CGeoPoint& from, const CGeoPoint& to, u32& distance)
{
    distance = WholeMetres(from.ToVector(), to.ToVector());
    return EstimateFactor(mode)(distance);
}


void PointOpenList::PushToHeap(u64 value)
{
    if (m_end != kInHeap)
    {
        for (u32 i = kFirst; i < m_end; i++)
            m_heap.Push(static_cast<u32>(m_run[i] >> 32), static_cast<u32>(m_run[i]));
        m_end = kInHeap;
    }
    m_heap.Push(static_cast<u32>(value >> 32), static_cast<u32>(value));
}

SearchHeap::Entry PointOpenList::PopHeap()
{
    const SearchHeap::Entry top = m_heap.Pop();
    if (m_heap.Empty())
        m_end = kFirst;
    return top;
}

PointSearchWorkspace::PointSearchWorkspace() : m_nodeArcs(0x100) {}

PointSearchWorkspace::NodeDistances* PointSearchWorkspace::DistancesFor(const SearchGraph& graph)
{
    const u32 nodes = graph.NodeCount();
    if (nodes > kPairNodes)
        return nullptr;
    const u64 stamp = graph.Cell().GetGraphStamp();
    NodeDistances* oldest = &m_distances[0];
    for (NodeDistances& table : m_distances)
    {
        if (table.graphStamp == stamp)
        {
            table.lastUse = ++m_distanceClock;
            return &table;
        }
        if (table.lastUse < oldest->lastUse)
            oldest = &table;
    }
    NodeDistances& table = *oldest;
    table.graphStamp = stamp;
    table.lastUse = ++m_distanceClock;
    table.nodes = nodes;
    table.metres.assign(static_cast<size_t>(nodes) * nodes, kTableUnknown);
    return &table;
}

namespace
{
// No path (PointSearchWorkspace::kNoDistance).
constexpr u32 kNoPath = 0x7FFFFFFFu;

// The least costs from source to every node of the arc table's graph
// (backward: from every node to source), each at dist[node * stride],
// kNoPath where there is none; sums stop below it.
void NodeGraphDistances(const ArcTable& arcs, u32 nodes, u32 source, bool backward, u32* dist, u32 stride,
                        std::vector<u64>& heap)
{
    for (u32 v = 0; v < nodes; v++)
        dist[static_cast<size_t>(v) * stride] = kNoPath;
    const auto later = std::greater<u64>();
    heap.clear();
    dist[static_cast<size_t>(source) * stride] = 0;
    heap.push_back(source);
    while (!heap.empty())
    {
        std::pop_heap(heap.begin(), heap.end(), later);
        const u64 top = heap.back();
        heap.pop_back();
        const u32 u = static_cast<u32>(top);
        const u32 d = static_cast<u32>(top >> 32);
        if (d != dist[static_cast<size_t>(u) * stride])
            continue;
        for (const ArcTable::Arc& arc : arcs.At(u))
        {
            // Forward, the arc leaves u; backward, it comes to u from its far end.
            const u32 cost = backward ? arc.costIn : arc.costOut;
            if (cost >= kUnreachedCost)
                continue;
            const u32 sum = static_cast<u32>(std::min<u64>(static_cast<u64>(d) + cost, kNoPath - 1));
            u32& to = dist[static_cast<size_t>(arc.far) * stride];
            if (sum >= to)
                continue;
            to = sum;
            heap.push_back(static_cast<u64>(sum) << 32 | arc.far);
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
}
} // namespace

const PointSearchWorkspace::Landmarks* PointSearchWorkspace::LandmarksFor(const SearchGraph& graph, u32 mode)
{
    const u64 stamp = graph.Cell().GetCostStamp();
    Landmarks* oldest = &m_landmarks[0];
    for (Landmarks& table : m_landmarks)
    {
        if (table.costStamp == stamp && table.mode == mode)
        {
            table.lastUse = ++m_landmarkClock;
            if (!table.built)
                BuildLandmarks(table, graph, mode);
            return &table;
        }
        if (table.lastUse < oldest->lastUse)
            oldest = &table;
    }
    // The first tight search of the cell and mode: only counted.
    oldest->costStamp = stamp;
    oldest->mode = mode;
    oldest->lastUse = ++m_landmarkClock;
    oldest->built = false;
    return nullptr;
}

void PointSearchWorkspace::BuildLandmarks(Landmarks& table, const SearchGraph& graph, u32 mode)
{
    BuildLandmarkTable(table, m_arcs.For(graph, mode), graph.NodeCount(), m_dijkstraHeap, m_landmarkScore);
    table.built = true;
}

void BuildLandmarkTable(LandmarkTable& table, const ArcTable& arcs, u32 nodes, std::vector<u64>& heap,
                        std::vector<u32>& score)
{
    constexpr u32 K = LandmarkTable::kLandmarks;
    constexpr u32 kNoDistance = LandmarkTable::kNoDistance;
    table.nodes = nodes;
    table.from.assign(static_cast<size_t>(nodes) * K, kNoDistance);
    table.to.assign(static_cast<size_t>(nodes) * K, kNoDistance);
    if (nodes == 0)
        return;
    // Landmarks far apart, each the node farthest (there and back) from
    // those before it, the first the farthest from node 0: a landmark
    // behind the target, seen from the source, bounds well.
    score.assign(nodes, kNoDistance);
    NodeGraphDistances(arcs, nodes, 0, false, table.from.data(), K, heap);
    u32 next = 0;
    for (u32 v = 0, far = 0; v < nodes; v++)
        if (table.from[static_cast<size_t>(v) * K] != kNoDistance && table.from[static_cast<size_t>(v) * K] >= far)
        {
            far = table.from[static_cast<size_t>(v) * K];
            next = v;
        }
    for (u32 k = 0; k < K; k++)
    {
        NodeGraphDistances(arcs, nodes, next, false, table.from.data() + k, K, heap);
        NodeGraphDistances(arcs, nodes, next, true, table.to.data() + k, K, heap);
        u32 best = 0;
        for (u32 v = 0; v < nodes; v++)
        {
            // Nodes the landmark neither reaches nor is reached from score
            // nothing: a landmark there would bound nothing.
            const u32 out = table.from[static_cast<size_t>(v) * K + k];
            const u32 back = table.to[static_cast<size_t>(v) * K + k];
            const u32 round = (out == kNoDistance ? 0 : out / 2) + (back == kNoDistance ? 0 : back / 2);
            score[v] = std::min(score[v], round);
            if (score[v] > best)
            {
                best = score[v];
                next = v;
            }
        }
    }
}

// One search on a workspace: the query, what it was turned into (a search
// from searchSource to searchTarget, forward or backward), and the states.
// Made for the kind of states, so the inner loop does not test it; the
// direction is a value of the run (the search's tables are picked by it
// once, and the few places it decides otherwise cost less to test than a
// second copy of the search costs to fetch).
//
// With kProgress (UsesProgress) the cell has forbidding sequences of three
// or more links and a link-state search keeps a state per link direction and
// progress into them: it then needs neither the priority key nor the
// restriction surcharge. Without, no state number passes two per link.
template <bool kLinkStates, bool kProgress> class PointSearchRun
{
public:
    PointSearchRun(PointSearchWorkspace& ws, const RouteSearchParams& params, const SearchGraph& graph, u32 kind,
                   u32 mode)
        : m_ws(ws), m_params(params), m_graph(graph), m_kind(kind), m_mode(mode), m_factor(mode),
          m_links(graph.LinkCount()), m_backward(kLinkStates && kind == kQueryNodeToLinkBackward)
    {
    }

    // Whether a search of the kind in the cell keeps states by progress: the
    // cell has forbidding sequences of three or more links (those runs the
    // search's direction meets) and their numbers fit in 16 bits.
    static bool UsesProgress(PointSearchWorkspace& ws, const SearchGraph& graph, u32 kind)
    {
        ws.m_restrictions = &ws.m_restrictionIndexes.Of(graph.Cell());
        const size_t progress =
            2 * static_cast<size_t>(ws.m_restrictions->ProgressCount(kind == kQueryNodeToLinkBackward));
        return progress != 0 && 2 * static_cast<size_t>(graph.LinkCount()) + progress <= kNoIndex;
    }

    ~PointSearchRun()
    {
        m_ws.m_lastPushes = m_ws.m_heap.GetPushCount();
        m_ws.m_lastStates = m_count;
        m_ws.m_lastReadTable = m_arcs != nullptr;
        m_ws.m_lastLandmarks = m_alt != nullptr;
        // The states' entries unset again: one by one, or where that takes
        // more stores than the table's few blocks, the table whole (kNoState
        // is all ones).
        static_assert(PointSearchWorkspace::kNoState == 0xFFFFFFFFu);
        if (m_numbers <= 32 * static_cast<size_t>(m_count))
            std::memset(m_stateOf, 0xFF, m_numbers * sizeof(u32));
        else
            for (u32 i = 0; i < m_count; i++)
                m_stateOf[NumberOf(m_states[i])] = PointSearchWorkspace::kNoState;
        m_ws.m_heap.Clear();
        m_ws.startRun.clear();
        for (u16 link : m_ws.m_startLinks)
            m_ws.m_isStartLink[link] = 0;
        m_ws.m_startLinks.clear();
    }

    i32 Run(u32 sourceDirection, u32 source, u32 target, std::vector<u16>& path, u32& cost, i32& reached,
            bool allowUturnPenalty, u32 endZonePolicy, const CGeoPoint* targetPoint, u32* expanded,
            const LinkIndexSet* endZoneSet, bool stopAtFirstReach, u32 costBound);

private:
    static constexpr bool LinkStates() { return kLinkStates; }
    // The step bits of the rules a step from a state not reached over a
    // short connector may meet (a step has its connector or its plain bit,
    // so after a short connector every step is ruled).
    static constexpr u8 kRuledStepBits =
        LinkStateArcTable::kEndZone | LinkStateArcTable::kConnector | LinkStateArcTable::kRestricted;
    using PointState = PointSearchWorkspace::PointState;
    u32 Node(const PointState& s) const { return s.position & kNodeMask; }
    // Where m_stateOf finds a state: a node state's number is its node.
    u32 NumberOf(const PointState& s) const { return LinkStates() ? s.number : Node(s); }
    u32 LinkOfNumber(u32 number) const
    {
        if (number < m_links)
            return number;
        return !kProgress || number < 2 * m_links ? number - m_links : ProgressLinkOf(number);
    }
    u32 LinkOf(const PointState& s) const
    {
        if (!LinkStates())
            return s.number; // the entering link
        if (s.number < m_links)
            return s.number;
        return !kProgress || s.number < 2 * m_links ? s.number - m_links : ProgressLinkOf(s.number);
    }
    // Link states past the two per link stand for a link direction with the
    // path some way into a forbidding sequence: 2 x link count + 2 x the run
    // (RestrictionIndex progress) + 1 against the link's stored direction.
    u32 ProgressLinkOf(u32 number) const
    {
        return m_ws.m_restrictions->ProgressLink(m_backward, (number - 2 * m_links) >> 1);
    }
    u32 ProgressOf(u32 number) const
    {
        return number < 2 * m_links ? RestrictionIndex::kNoProgress : (number - 2 * m_links) >> 1;
    }

    // Where a key's state is found in m_stateOf: a node at its index; a link
    // state at its link along the link's stored direction, at the link count
    // more against it (as LinkStateArcTable numbers them), so the states of
    // a cell take the front of the table.
    u32 Number(u16 key) const
    {
        return LinkStates() ? (key & kNodeMask) + ((key & kAgainstBit) ? m_links : 0) : key;
    }
    // The key of a state number (links: the link count).
    static u16 KeyOf(u32 number, u32 links)
    {
        return static_cast<u16>(LinkStates() && number >= links ? (number - links) | kAgainstBit : number);
    }
    u16 Key(const PointState& s) const
    {
        return !kProgress || !LinkStates() || s.number < 2 * m_links
                   ? KeyOf(NumberOf(s), m_links)
                   : static_cast<u16>(ProgressLinkOf(s.number) | ((s.number & 1) ? kAgainstBit : 0));
    }
    PointState& State(u32 index) { return m_states[index]; }
    // Picks where the arcs are read: the cell's table, or its records.
    void ChooseArcs();
    std::span<const ArcTable::Arc> ArcsAt(u32 node)
    {
        if (m_arcs)
            return m_arcs->At(node);
        const u32 degree = m_graph.Degree(node);
        for (u32 k = 0; k < degree; k++)
            m_ws.m_nodeArcs[k] = ArcTable::MakeArc(m_graph, m_mode, node, k);
        m_reads->arcs += degree;
        return {m_ws.m_nodeArcs.data(), degree};
    }
    // The state of a key, made (unreached, with its estimate) when new.
    u32 Touch(u16 key, u32 node)
    {
        const u32 number = Number(key);
        const u32 slot = m_stateOf[number];
        return slot != PointSearchWorkspace::kNoState ? slot : MakeState(number, node);
    }
    // Made where the arcs are relaxed: the node's estimate, the one part that
    // costs, is worked out apart, once per aim.
    [[gnu::always_inline]] u32 MakeState(u32 number, u32 node);
    [[gnu::noinline]] void WorkOutAim(PointSearchWorkspace::NodeAim& aim, u32 node);
    // The whole metres from a node to the aim node, through the cell's table.
    u32 MetresBetween(u32 node)
    {
        const u32 metres = m_aimRow[node];
        return metres < PointSearchWorkspace::kTableFar ? metres : MetresApart(node);
    }
    // Worked out for the table, both ways (kTableFar where 16 bits hold
    // too few).
    [[gnu::noinline]] u32 MetresApart(u32 node)
    {
        const u32 metres = WholeMetres(m_ws.m_vectors.At(m_graph, node), AimVector());
        const u16 kept = static_cast<u16>(std::min<u32>(metres, PointSearchWorkspace::kTableFar));
        m_aimRow[node] = kept;
        m_aimColumn[static_cast<size_t>(node) * m_graph.NodeCount()] = kept;
        return metres;
    }
    void Push(u32 index, bool priority)
    {
        const PointState& s = State(index);
        m_ws.m_heap.Push(priority ? kPriorityKey : CostKey(AddCost(s.cost, s.estimate)), index);
    }
    bool IsTarget(u32 index) const;
    // Whether the state stands on the target link in the sense that ends a
    // search when it is reached (rather than taken from the queue).
    [[gnu::always_inline]] bool ReachesTargetLink(u32 index) const;
    // Whether another state was reached from state r: only a state expanded
    // (closed) is any state's predecessor.
    [[gnu::noinline]] bool NamedAsPredecessor(u32 r) const
    {
        if (!(m_states[r].position & kStateClosed))
            return false;
        for (u32 i = 0; i < m_count; i++)
            if (m_states[i].predecessor == r && i != r)
                return true;
        return false;
    }
    bool EndZoneAllowed(u32 link, u8 fromFlags) const;
    // Expands a state with every rule, a link state with a step table from
    // its step `resume` on; true when a relaxation reached the target link
    // and ends the search. Out of line: the search's loop takes the plain
    // steps of the table itself and hands over only the rest.
    [[gnu::noinline]] bool Expand(u32 index, u32 resume);
    // Expands a link state off the start links through the step table: the
    // steps no rule touches here, in the search's loop, the rest from the
    // first a rule may touch by Expand; true when the search ends.
    [[gnu::always_inline]] bool ExpandTableSteps(u32 index);
    void BuildPath(u32 final, std::vector<u16>& path, u32& cost) const;

    PointSearchWorkspace& m_ws;
    const RouteSearchParams& m_params;
    const SearchGraph& m_graph;
    const u32 m_kind;
    const u32 m_mode;
    EstimateFactor m_factor;
    bool m_tight = false; // tightEstimate
    // A tight search's landmarks, where the cell has them: a node's estimate
    // is then the landmarks' bound on the cost to enter the target link and
    // travel it, the cheaper of its two ways (see WorkOutAim).
    const PointSearchWorkspace::Landmarks* m_alt = nullptr;
    struct TargetEntry
    {
        u32 cost = kUnreachedCost; // the target link's cost from this end, kUnreachedCost where not entered
        u32 from[PointSearchWorkspace::kLandmarks] = {}; // landmark to the end
        u32 to[PointSearchWorkspace::kLandmarks] = {};   // the end to landmark
    };
    TargetEntry m_entries[2];
    void PrepareLandmarkAim();
    u32 LandmarkEstimate(u32 node) const;
    // The cell's least cost per metre in the mode (16.16), kept in the workspace.
    u32 CostPerMetre();
    const u32 m_links;
    // Kind 1, the one backward search (of link states only).
    const bool m_backward;
    u32 m_source = 0; // the search's own ends (kind 1 runs from the target link to the source node)
    u32 m_target = 0;
    bool m_targetIsLink = false;
    u32 m_queryNode = 0; // the source node of a node-source query
    bool m_nodeSource = false;
    // The aim on the sphere; with the distance table, worked out when a
    // search first needs it (m_aimNode's, kNoState until then).
    CVector3 m_aimVector;
    u32 m_aimNode = PointSearchWorkspace::kNoState;
    const CVector3& AimVector()
    {
        if (m_aimNode != PointSearchWorkspace::kNoState) [[unlikely]]
        {
            m_aimVector = m_ws.m_vectors.At(m_graph, m_aimNode);
            m_aimNode = PointSearchWorkspace::kNoState;
        }
        return m_aimVector;
    }
    // With an aim node in a cell of the distance table: its row (indexed by
    // node) and column (each node's row, at the aim).
    u16* m_aimRow = nullptr;
    u16* m_aimColumn = nullptr;
    const ArcTable* m_arcs = nullptr; // else the records, counted in m_reads
    const LinkStateArcTable* m_steps = nullptr; // beside m_arcs in a link-state search
    // Its tables in the search's direction (null without m_steps).
    const LinkStateArcTable::StateSteps* m_stateSteps = nullptr;
    const LinkStateArcTable::Step* m_stepList = nullptr;
    PointSearchWorkspace::RecordReads* m_reads = nullptr;
    bool m_allowUturnPenalty = false;
    u32 m_policy = kEndZoneNever;
    const LinkIndexSet* m_endZoneSet = nullptr;
    bool m_stopAtFirstReach = false;
    u32 m_nearest = PointSearchWorkspace::kNoState;
    u32 m_nearestDistance = 0xFFFFFFFFu;
    u32 m_final = PointSearchWorkspace::kNoState;
    // The key of an entry that costs the search's bound (0 without one): an
    // entry at the bound or past it would leave the open list only after
    // every entry above it, and the first such entry of a state not yet
    // expanded ends the search, be it the target or not; one whose state was
    // expanded is passed over. So a relaxation puts none on the list: the
    // others leave it in the same order (the order of their numbers), the
    // search ends where it did, or with the list empty, not found all the
    // same.
    u32 m_boundKey = 0;
    // The workspace's state storage, sized before the search for every state
    // it can make, so the states stay in place while it runs.
    PointState* m_states = nullptr;
    u32 m_count = 0;
    u32* m_stateOf = nullptr;
    size_t m_numbers = 0; // the state numbers the search may use, from 0
    // The start state that the workspace's startRun comes before.
    u32 m_runStart = PointSearchWorkspace::kNoState;
    static constexpr u32 kRunChain = 0x10000; // above every state index
};

template <bool kLinkStates, bool kProgress>
u32 PointSearchRun<kLinkStates, kProgress>::CostPerMetre()
{
    PointSearchWorkspace::CostPerMetre& kept = m_ws.m_perMetre;
    const CNetworkCell& cell = m_graph.Cell();
    if (kept.costStamp == cell.GetCostStamp() && kept.graphStamp == cell.GetGraphStamp() && kept.mode == m_mode % 4)
        return kept.perMetre;
    // A path's whole metres from node to node differ by at most its links'
    // whole metres plus one each, so no path costs less per metre of the
    // estimate's distance than its cheapest link per (metres + 1).
    u64 least = ~u64{0};
    for (u32 l = 0; l < m_links; l++)
    {
        const u32 start = m_graph.Start(l), end = m_graph.End(l);
        const u64 metres = WholeMetres(m_ws.m_vectors.At(m_graph, start), m_ws.m_vectors.At(m_graph, end)) + 1u;
        for (const u32 from : {start, end})
        {
            const u32 cost = m_graph.CanEnter(l, m_mode, from) ? m_graph.CostFrom(l, m_mode, from) : kUnreachedCost;
            if (cost < kUnreachedCost)
                least = std::min(least, (static_cast<u64>(cost) << 16) / metres);
        }
    }
    kept = {cell.GetCostStamp(), cell.GetGraphStamp(), m_mode % 4,
            static_cast<u32>(std::min<u64>(least == ~u64{0} ? 0 : least, 0xFFFFFFFFu))};
    return kept.perMetre;
}

template <bool kLinkStates, bool kProgress>
void PointSearchRun<kLinkStates, kProgress>::WorkOutAim(PointSearchWorkspace::NodeAim& aim, u32 node)
{
    aim.search = m_ws.m_search;
    if (m_alt)
    {
        // No distance: a tight search that fails runs again without, for
        // the nearest state.
        aim.distance = PointSearchWorkspace::kUnknownMetres;
        aim.estimate = LandmarkEstimate(node);
        return;
    }
    aim.distance = WholeMetres(m_ws.m_vectors.At(m_graph, node), AimVector());
    aim.estimate = m_factor(aim.distance);
}

template <bool kLinkStates, bool kProgress>
void PointSearchRun<kLinkStates, kProgress>::PrepareLandmarkAim()
{
    constexpr u32 K = PointSearchWorkspace::kLandmarks;
    for (u32 end = 0; end < 2; end++)
    {
        TargetEntry& entry = m_entries[end];
        const u32 x = end == 0 ? m_graph.Start(m_target) : m_graph.End(m_target);
        entry.cost = m_graph.CanEnter(m_target, m_mode, x) ? m_graph.CostFrom(m_target, m_mode, x) : kUnreachedCost;
        std::copy_n(m_alt->from.data() + static_cast<size_t>(x) * K, K, entry.from);
        std::copy_n(m_alt->to.data() + static_cast<size_t>(x) * K, K, entry.to);
    }
}

// The estimate of a state at the node, off the target link: the cost of the
// rest of its path, which goes from the node to an end x of the target link
// and travels the link from there, is at least D(node, x) + the link's cost
// from x, where D is the least cost over the cell's node graph (a path's
// steps cost the arcs' costs, plus surcharges of zero or more; turn rules
// only forbid). D(node, x) >= D(L, x) - D(L, node) and >= D(node, L) -
// D(x, L) for each landmark L (the triangle inequality). The tables keep
// no path as kNoDistance and stop their sums just below it: a node at the cap
// or past it bounds nothing (its bound is <= 0), and an end no path reaches
// from a node L reaches bounds where D has no path. Each bound falls by at
// most an arc's cost along the arc, as D does, and so does the cap's table,
// so the estimate (their largest, plus the link's cost, the cheaper end) is
// consistent: states come out at their least cost, and the search ends at a
// path of the least cost.
template <bool kLinkStates, bool kProgress>
u32 PointSearchRun<kLinkStates, kProgress>::LandmarkEstimate(u32 node) const
{
    u64 best = kUnreachedCost - 1;
    for (const TargetEntry& entry : m_entries)
    {
        if (entry.cost >= kUnreachedCost)
            continue;
        best = std::min(best, static_cast<u64>(m_alt->Bound(node, entry.from, entry.to)) + entry.cost);
    }
    return static_cast<u32>(best);
}

template <bool kLinkStates, bool kProgress>
inline u32 PointSearchRun<kLinkStates, kProgress>::MakeState(u32 number, u32 node)
{
    u32 distance = 0;
    u32 estimate = 0;
    if (m_aimRow)
    {
        distance = m_aimRow[node];
        if (distance >= PointSearchWorkspace::kTableFar) [[unlikely]]
            distance = MetresApart(node);
        estimate = m_factor(distance);
    }
    else
    {
        PointSearchWorkspace::NodeAim& aim = m_ws.m_aims[node];
        if (aim.search != m_ws.m_search)
            WorkOutAim(aim, node);
        distance = aim.distance;
        estimate = aim.estimate;
    }
    if (m_tight && m_targetIsLink && LinkStates() && LinkOfNumber(number) == m_target)
        estimate = 0;
    const u32 slot = m_count++;
    m_states[slot] = PointState{.cost = kUnreachedCost,
                                .estimate = estimate,
                                .number = static_cast<u16>(LinkStates() ? number : kNoIndex),
                                .predecessor = kNoIndex,
                                .position = static_cast<u16>(node),
                                .flags = 0};
    m_stateOf[number] = slot;
    // Only a forward search hands back the path to the nearest state (a
    // backward one starts with a nearest distance of 0, which none passes).
    if (distance < m_nearestDistance)
    {
        m_nearestDistance = distance;
        m_nearest = slot;
    }
    return slot;
}

template <bool kLinkStates, bool kProgress>
void PointSearchRun<kLinkStates, kProgress>::ChooseArcs()
{
    const CNetworkCell& cell = m_graph.Cell();
    m_arcs = m_ws.m_arcs.Find(cell, m_mode);
    if (m_arcs)
    {
        if (LinkStates())
            m_steps = &m_ws.m_steps.For(m_graph, m_mode, *m_ws.m_restrictions);
        return;
    }
    PointSearchWorkspace::RecordReads* reads = m_ws.m_reads;
    constexpr u32 kCells = PointSearchWorkspace::kReadCells;
    u32 i = 0, oldest = 0;
    for (; i < kCells && (reads[i].costStamp != cell.GetCostStamp() || reads[i].mode != m_mode); i++)
        if (reads[i].lastUse < reads[oldest].lastUse)
            oldest = i;
    if (i == kCells)
    {
        i = oldest;
        reads[i] = {cell.GetCostStamp(), 0, m_mode, 0};
    }
    reads[i].lastUse = ++m_ws.m_readClock;
    // Every link is in the lists of both its ends.
    if (reads[i].arcs >= 2 * m_graph.LinkCount())
    {
        reads[i] = PointSearchWorkspace::RecordReads();
        m_arcs = &m_ws.m_arcs.For(m_graph, m_mode);
        if (LinkStates())
            m_steps = &m_ws.m_steps.For(m_graph, m_mode, *m_ws.m_restrictions);
        return;
    }
    m_reads = &reads[i];
}

template <bool kLinkStates, bool kProgress>
bool PointSearchRun<kLinkStates, kProgress>::IsTarget(u32 index) const
{
    const PointState& s = m_states[index];
    if (!LinkStates())
        return m_targetIsLink ? s.number == m_target : Node(s) == m_target;
    const u32 link = LinkOf(s);
    if (m_targetIsLink)
    {
        if (link != m_target)
            return false;
        // With stopAtFirstReach a state entered from nowhere (a start) or from
        // the target link itself does not count.
        return !m_stopAtFirstReach || (s.predecessor != kNoIndex && Key(m_states[s.predecessor]) != m_target);
    }
    if (Node(s) != m_target)
        return false;
    // The link must lead to the node: entered at it going backward, else
    // travelled towards it.
    return m_backward ? m_graph.CanEnter(link, m_mode, m_target)
                      : m_graph.CanEnter(link, m_mode, m_graph.OtherEnd(link, m_target));
}

template <bool kLinkStates, bool kProgress>
inline bool PointSearchRun<kLinkStates, kProgress>::ReachesTargetLink(u32 index) const
{
    const PointState& s = m_states[index];
    if (LinkOf(s) != m_target)
        return false;
    if (m_nodeSource && Node(s) == m_queryNode)
        return false;
    return !LinkStates() || !m_stopAtFirstReach ||
           (s.predecessor != kNoIndex && Key(m_states[s.predecessor]) != m_target);
}

template <bool kLinkStates, bool kProgress>
bool PointSearchRun<kLinkStates, kProgress>::EndZoneAllowed(u32 link, u8 fromFlags) const
{
    const bool continuing = (fromFlags & kStateEndZone) != 0;
    const bool listed = m_endZoneSet && m_endZoneSet->count(static_cast<u16>(link)) != 0;
    switch (m_policy)
    {
    case kEndZoneContinue:
        return continuing;
    case kEndZoneListed:
        return listed;
    case kEndZoneEither:
        return continuing || listed;
    default:
        return false;
    }
}

template <bool kLinkStates, bool kProgress>
bool PointSearchRun<kLinkStates, kProgress>::Expand(u32 index, u32 resume)
{
    // The storage is read through locals: the byte stores below (flags)
    // would otherwise make the compiler read every pointer again.
    PointState* const states = m_states;
    u32* const stateOf = m_stateOf;
    const u8* const startMarks = m_ws.m_isStartLink.data();
    const RestrictionIndex& restrictions = *m_ws.m_restrictions;
    const u32 u = Node(states[index]);
    const u32 p = LinkOf(states[index]);
    const bool onStartLink = LinkStates() && startMarks[p] != 0;
    // The flags of the state expanded stay as they are while it is: a step
    // back to it never costs less than it does.
    const u8 fromFlags = states[index].flags;
    // Its cost, kept here as it changes: no relaxation lowers it (a step
    // back to it adds to it), only a restriction's surcharge raises it.
    u32 fromCost = states[index].cost;
    // The links the path arrived on: state by state back to a start, and
    // from the start the source came in with on over the links before it
    // (chain elements from kRunChain on).
    const std::vector<u16>& run = m_ws.startRun;
    auto chain = [&](u32 at, u32& link, u32& next) {
        if (at >= kRunChain)
        {
            link = run[at - kRunChain];
            next = at == kRunChain ? kNoChain : at - 1;
            return;
        }
        const PointState& s = states[at];
        link = LinkOf(s);
        next = s.predecessor != kNoIndex        ? s.predecessor
               : at != m_runStart || run.empty() ? kNoChain
                                                 : kRunChain + static_cast<u32>(run.size()) - 1;
    };
    // Lowers the cost of state r to the sum of costs when that is less; true
    // when the search ends there. A cost is at most kUnreachedCost, so a sum
    // below one is below it too, as AddCost would leave it.
    auto relax = [&](u32 r, u64 sum, u16 l, bool entersStartLink, u8 flags,
                     bool priority) __attribute__((always_inline)) {
        PointState& to = states[r];
        if (sum >= to.cost)
            return false;
        const u32 newCost = static_cast<u32>(sum);
        to.cost = newCost;
        // A start link reached from a start link is a second start.
        to.predecessor = (entersStartLink && onStartLink) ? kNoIndex : static_cast<u16>(index);
        // A link state's link is its key's.
        if (!LinkStates())
            to.number = l; // the entering link
        to.flags = flags;
        const u32 key = priority ? kPriorityKey : CostKey(AddCost(newCost, to.estimate));
        if (key > m_boundKey)
            m_ws.m_heap.Push(key, r);
        if (priority)
        {
            fromCost = AddCost(fromCost, kRestrictionSurcharge);
            states[index].cost = fromCost;
        }
        if (!m_targetIsLink || !ReachesTargetLink(r))
            return false;
        if (!m_stopAtFirstReach && !NamedAsPredecessor(r))
            return false;
        m_final = r;
        return true;
    };
    bool surcharge = false;
    // Arcs that no end-zone, connector or restriction rule touches.
    const bool plainFrom = (fromFlags & kStateShortConnector) == 0;
    // r: the state reached, made already.
    const auto plain = [&](u32 r, u32 stepCost, u16 l, bool entersStartLink) __attribute__((always_inline)) {
        return relax(r, static_cast<u64>(fromCost) + stepCost, l, entersStartLink, 0, false);
    };
    // Any other arc: the rules in turn. The arc's bits: ArcTable's connector
    // and end-zone bits.
    const auto ruled = [&](u32 stepCost, u16 l, u16 key, u32 far, u8 bits,
                           bool entersStartLink) __attribute__((always_inline)) {
        SearchStep step;
        step.cost = stepCost;
        step.link = l;
        step.far = far;
        step.entry = m_backward ? step.far : u;
        u32 uTurn = 0;
        if (l == p)
        {
            // Turning back is allowed on the links the search started on.
            if (!entersStartLink)
                return false;
            if (m_allowUturnPenalty)
                uTurn = m_params.uTurnSurcharge;
        }
        const bool endZone = (bits & ArcTable::kEndZone) != 0;
        if (endZone && !EndZoneAllowed(l, fromFlags))
            return false;
        const RestrictionVerdict verdict = CheckRestrictions(restrictions, l, p, m_backward, index, chain);
        if (verdict.refused)
        {
            surcharge = verdict.longRefusal && !kProgress;
            return false;
        }

        u32 number = Number(key);
        if (kProgress && restrictions.Continues(m_backward, l))
        {
            const u32 progress = restrictions.NextProgress(m_backward, ProgressOf(states[index].number), p, l);
            if (progress != RestrictionIndex::kNoProgress)
                number = 2 * m_links + 2 * progress + ((key & kAgainstBit) ? 1 : 0);
        }
        u32 r = stateOf[number];
        if (r == PointSearchWorkspace::kNoState)
            r = MakeState(number, step.far);
        u8 flags = (bits & ArcTable::kConnector) ? kStateOverConnector : 0;
        if (endZone && (fromFlags & kStateEndZone))
            flags |= kStateEndZone;
        // The connector rule, tested on the arc's own connector bit first.
        u32 extra = 0;
        if (p != kNoIndex && p != l)
        {
            const bool enteringConnector = (bits & ArcTable::kConnector) != 0;
            if (enteringConnector ? step.cost < kShortConnectorBound : (fromFlags & kStateShortConnector) != 0)
                extra = ConnectorTurnCostAt(m_graph, step, u, p, m_backward, fromFlags, states[r].flags,
                                            m_params.uTurnSurcharge, flags);
        }
        const u64 sum = static_cast<u64>(fromCost) + step.cost + extra + uTurn;
        return relax(r, sum, l, entersStartLink, flags, verdict.priority && !kProgress);
    };
    if (LinkStates() && m_steps && !onStartLink)
    {
        // The state's own steps: the arcs of its node that may be travelled
        // its way, its own link left out (off the start links the search
        // never turns back on it), with the state each reaches and whether
        // a rule may apply. A state numbers its link along, or the link
        // count more against it.
        const LinkStateArcTable::StateSteps* const stateSteps = m_stateSteps;
        // (The table has the states with progress too.)
        const LinkStateArcTable::StateSteps& at = stateSteps[states[index].number];
        const LinkStateArcTable::Step* const first = m_stepList + at.first;
        const LinkStateArcTable::Step* const last = first + at.count;
        const u8 ruledBits = plainFrom ? kRuledStepBits : 0xFF;
        const u32 links = m_links;
        for (const LinkStateArcTable::Step* step = first + resume; step != last; ++step)
        {
            // The step reaches the state its table numbers as m_stateOf
            // does, which stands at the link's end away from the node
            // expanded.
            const u32 number = step->state;
            if ((step->bits & ruledBits) == 0)
            {
                u32 r = stateOf[number];
                if (r == PointSearchWorkspace::kNoState)
                    r = MakeState(number, stateSteps[number].standsAt);
                if (plain(r, step->cost, /*l=*/kNoIndex, false)) // a link state's link is its key's
                    return true;
                continue;
            }
            const u16 key = KeyOf(number, links);
            const u16 link = static_cast<u16>(key & kNodeMask);
            if (ruled(step->cost, link, key, m_graph.OtherEnd(link, u), step->bits, false))
                return true;
        }
    }
    else
    {
        const u8 fromStartBit = m_backward ? ArcTable::kInFromStart : ArcTable::kOutFromStart;
        for (const ArcTable::Arc& arc : ArcsAt(u))
        {
            const u32 stepCost = m_backward ? arc.costIn : arc.costOut;
            if (stepCost >= kUnreachedCost)
                continue;
            const u16 l = arc.link;
            const bool entersStartLink = LinkStates() && startMarks[l] != 0;
            const u16 key = LinkStates() ? static_cast<u16>(l | ((arc.bits & fromStartBit) ? 0 : kAgainstBit))
                                         : static_cast<u16>(arc.far);
            if (plainFrom && l != p && (arc.bits & (ArcTable::kEndZone | ArcTable::kConnector)) == 0 &&
                !restrictions.IsRestricted(l))
            {
                const u32 number = Number(key);
                u32 r = stateOf[number];
                if (r == PointSearchWorkspace::kNoState)
                    r = MakeState(number, arc.far);
                if (plain(r, stepCost, l, entersStartLink))
                    return true;
            }
            else if (ruled(stepCost, l, key, arc.far, arc.bits, entersStartLink))
                return true;
        }
    }
    if (surcharge)
        states[index].cost = AddCost(fromCost, kRestrictionSurcharge);
    return false;
}

template <bool kLinkStates, bool kProgress>
inline bool PointSearchRun<kLinkStates, kProgress>::ExpandTableSteps(u32 index)
{
    PointState* const states = m_states;
    u32* const stateOf = m_stateOf;
    const LinkStateArcTable::StateSteps* const stateSteps = m_stateSteps;
    const PointState& from = states[index];
    // No plain step raises the state's cost or changes its flags.
    const u32 fromCost = from.cost;
    const u8 ruledBits = (from.flags & kStateShortConnector) == 0 ? kRuledStepBits : 0xFF;
    const LinkStateArcTable::StateSteps& at = stateSteps[from.number];
    const LinkStateArcTable::Step* const first = m_stepList + at.first;
    const LinkStateArcTable::Step* const last = first + at.count;
    for (const LinkStateArcTable::Step* step = first; step != last; ++step)
    {
        if (step->bits & ruledBits) [[unlikely]]
            return Expand(index, static_cast<u32>(step - first));
        // The state the step reaches, numbered as m_stateOf numbers it,
        // stands at the link's end away from the node expanded.
        const u32 number = step->state;
        u32 r = stateOf[number];
        if (r == PointSearchWorkspace::kNoState)
            r = MakeState(number, stateSteps[number].standsAt);
        // A cost is at most kUnreachedCost, so a sum below one is below it
        // too, as AddCost would leave it.
        PointState& to = states[r];
        const u64 sum = static_cast<u64>(fromCost) + step->cost;
        if (sum >= to.cost)
            continue;
        const u32 cost = static_cast<u32>(sum);
        to.cost = cost;
        to.predecessor = static_cast<u16>(index);
        to.flags = 0;
        const u32 key = CostKey(AddCost(cost, to.estimate));
        if (key > m_boundKey)
            m_ws.m_heap.Push(key, r);
        if (m_targetIsLink && ReachesTargetLink(r) && (m_stopAtFirstReach || NamedAsPredecessor(r)))
        {
            m_final = r;
            return true;
        }
    }
    return false;
}

template <bool kLinkStates, bool kProgress>
void PointSearchRun<kLinkStates, kProgress>::BuildPath(u32 final, std::vector<u16>& path, u32& cost) const
{
    // The chain from the final state back to a start (at most one link
    // more than the cell has: a chain never closes a loop), laid in the
    // order it is walked and turned round for a forward search. Each link's
    // cost the way it is travelled (CNetworkCell::GetLinkCost, read off the
    // checked cell directly): its own value block along it, the copied block
    // against it, a loop link included. The sum is capped, so the order it
    // is taken in does not change it.
    const u32 links = m_graph.LinkCount();
    const u8* const values = m_graph.Cell().GetValueWords();
    const u32 copied = m_graph.Cell().GetCopiedBlockOffset();
    const u32 entry = 4 * (m_mode % kLinkValueCount);
    cost = 0;
    path.clear();
    for (u32 at = final; at != PointSearchWorkspace::kNoState && path.size() <= links;)
    {
        const PointState& s = m_states[at];
        u16 ref = Key(s);
        if (!LinkStates())
        {
            if (s.number == kNoIndex)
                break;
            const u32 link = s.number; // the entering link
            // Arriving at the link's start node means travelling it backwards.
            const bool against = Node(s) == m_graph.Start(link) && m_graph.Start(link) != m_graph.End(link);
            ref = static_cast<u16>(link | (against ? kAgainstBit : 0));
        }
        path.push_back(ref);
        const u8* block = values + 4 * static_cast<u32>(LinkValueIndex(m_graph.Link(ref & kNodeMask))) +
                          ((ref & kAgainstBit) ? copied : 0);
        cost = AddCost(cost, CellU32(block + entry));
        at = s.predecessor == kNoIndex ? PointSearchWorkspace::kNoState : s.predecessor;
    }
    if (!m_backward)
        std::reverse(path.begin(), path.end());
}

template <bool kLinkStates, bool kProgress>
i32 PointSearchRun<kLinkStates, kProgress>::Run(u32 sourceDirection, u32 source, u32 target, std::vector<u16>& path, u32& cost, i32& reached,
                        bool allowUturnPenalty, u32 endZonePolicy, const CGeoPoint* targetPoint, u32* expanded,
                        const LinkIndexSet* endZoneSet, bool stopAtFirstReach, u32 costBound)
{
    m_source = m_backward ? target : source;
    m_target = m_backward ? source : target;
    m_targetIsLink = m_kind == kQueryLinkToLink || m_kind == kQueryNodeToLink;
    m_nodeSource = m_kind == kQueryNodeToLink;
    m_queryNode = source;
    m_allowUturnPenalty = allowUturnPenalty;
    m_policy = endZonePolicy;
    if (m_backward && (m_policy == kEndZoneContinue || m_policy == kEndZoneListed))
        m_policy = m_policy == kEndZoneContinue ? kEndZoneListed : kEndZoneContinue;
    m_endZoneSet = endZoneSet;
    m_stopAtFirstReach = stopAtFirstReach;
    if (m_backward)
        m_nearestDistance = 0;

    // (A link-state search's, UsesProgress set it for the cell.)
    if (!LinkStates())
        m_ws.m_restrictions = &m_ws.m_restrictionIndexes.Of(m_graph.Cell());
    m_ws.m_heap.ResetPushCount();
    m_boundKey = CostKey(costBound);
    m_ws.m_vectors.Prepare(m_graph);
    if (m_ws.m_aims.size() < m_graph.NodeCount())
        m_ws.m_aims.resize(m_graph.NodeCount());
    if (m_ws.m_isStartLink.size() < m_graph.LinkCount())
        m_ws.m_isStartLink.resize(m_graph.LinkCount());
    // A state per node, or per link and direction, and per link direction
    // and progress into a forbidding sequence where the numbers fit.
    const size_t progress = LinkStates() ? 2 * static_cast<size_t>(m_ws.m_restrictions->ProgressCount(m_backward)) : 0;
    m_numbers = LinkStates() ? 2 * static_cast<size_t>(m_links) + (kProgress ? progress : 0) : m_graph.NodeCount();
    const size_t most = m_numbers;
    if (m_ws.m_states.size() < most)
        m_ws.m_states.resize(most);
    m_states = m_ws.m_states.data();
    if (m_ws.m_stateOf.size() < m_numbers)
        m_ws.m_stateOf.resize(m_numbers, PointSearchWorkspace::kNoState);
    m_stateOf = m_ws.m_stateOf.data();
    m_tight = m_ws.tightEstimate;
    if (m_tight)
        m_factor.perMetre = CostPerMetre();
    // Landmarks where the distance table does not serve.
    if (m_tight && LinkStates() && m_targetIsLink && !targetPoint && m_graph.NodeCount() > PointSearchWorkspace::kPairNodes)
        m_alt = m_ws.LandmarksFor(m_graph, m_mode);
    ChooseArcs();
    if (m_steps)
    {
        m_stateSteps = m_steps->States(m_backward);
        m_stepList = m_steps->Steps(m_backward);
        if (m_ws.m_prefetched != m_stateSteps)
        {
            m_steps->Prefetch(m_backward);
            m_ws.m_prefetched = m_stateSteps;
        }
    }
    const u32 targetNode = m_targetIsLink ? m_graph.Start(m_target) : m_target;
    const bool aimAtNode = !(m_targetIsLink && targetPoint);
    if (aimAtNode)
    {
        if (PointSearchWorkspace::NodeDistances* table = m_ws.DistancesFor(m_graph))
        {
            m_aimRow = table->metres.data() + static_cast<size_t>(targetNode) * table->nodes;
            m_aimColumn = table->metres.data() + targetNode;
        }
    }
    // The table's searches seldom need the aim's position: worked out then.
    if (m_aimRow)
        m_aimNode = targetNode;
    else
        m_aimVector = aimAtNode ? m_ws.m_vectors.At(m_graph, targetNode) : targetPoint->ToVector();
    // Without the distance table, the node estimates of the last such search
    // serve while the aim, the cell's nodes and the mode's factor are the
    // same (the two searches towards one node that connect to a destination
    // link, say); else the next number.
    PointSearchWorkspace::AimKey& last = m_ws.m_aimKey;
    const u64 graphStamp = m_graph.Cell().GetGraphStamp();
    if (!m_aimRow && (m_alt || last.graphStamp != graphStamp || last.factor != m_mode % 4 ||
                      last.perMetre != m_factor.perMetre || !(last.aim == AimVector())))
    {
        // A landmark estimate is the target link's, and no later search's.
        last = {m_alt ? 0 : graphStamp, m_mode % 4, m_factor.perMetre, AimVector()};
        if (m_alt)
            PrepareLandmarkAim();
        if (++m_ws.m_search == 0)
        {
            for (PointSearchWorkspace::NodeAim& aim : m_ws.m_aims)
                aim.search = 0;
            m_ws.m_search = 1;
        }
    }

    // Start states, all with the estimate of where the search starts.
    const bool linkSource =
        m_kind == kQueryNodeToLinkBackward || m_kind == kQueryLinkToNode || m_kind == kQueryLinkToLink;
    const u32 startNode = linkSource ? m_graph.Start(m_source) : m_source;
    // Backward, the exact point on the link the search starts from.
    const bool startAtNode = !(m_backward && targetPoint);
    const u32 startEstimate = m_factor(
        startAtNode && m_aimRow
            ? MetresBetween(startNode)
            : WholeMetres(startAtNode ? m_ws.m_vectors.At(m_graph, startNode) : targetPoint->ToVector(), AimVector()));
    auto addStart = [&](u16 key, u32 node, u32 startCost, u32 link) {
        const u32 index = Touch(key, node);
        PointState& s = State(index);
        s.estimate = startEstimate;
        s.cost = startCost;
        if (link != kNoIndex && m_graph.IsEndZone(link))
            s.flags |= kStateEndZone;
        Push(index, /*priority=*/false);
        if (link != kNoIndex)
        {
            m_ws.m_startLinks.push_back(static_cast<u16>(link));
            m_ws.m_isStartLink[link] = 1;
        }
    };
    if (!LinkStates())
    {
        addStart(static_cast<u16>(m_source), m_source, 0, kNoIndex);
    }
    else if (m_kind == kQueryNodeToNodeByLinks)
    {
        const u32 degree = m_graph.Degree(m_source);
        for (u32 k = 0; k < degree; k++)
        {
            const u16 l = m_graph.LinkAt(m_source, k);
            if (!m_graph.CanEnter(l, m_mode, m_source))
                continue;
            if (m_graph.IsEndZone(l) &&
                (m_policy == kEndZoneNever || (m_policy == kEndZoneListed && !(endZoneSet && endZoneSet->count(l)))))
                continue;
            const u32 startCost = m_graph.CostFrom(l, m_mode, m_source);
            if (startCost >= kUnreachedCost)
                continue;
            const bool against = m_source != m_graph.Start(l);
            addStart(static_cast<u16>(l | (against ? kAgainstBit : 0)), m_graph.OtherEnd(l, m_source), startCost, l);
        }
    }
    else
    {
        const u32 l = m_source;
        bool against = (sourceDirection & (m_backward ? 2u : 1u)) != 0;
        if (m_backward && !m_graph.CanEnter(l, m_mode, against ? m_graph.End(l) : m_graph.Start(l)))
            against = !against;
        const u32 from = against ? m_graph.End(l) : m_graph.Start(l);
        const u32 to = against ? m_graph.Start(l) : m_graph.End(l);
        const u16 key = static_cast<u16>(l | (against ? kAgainstBit : 0));
        // Some way into a forbidding sequence already: the start is that
        // link direction's state with the progress.
        u32 progress = RestrictionIndex::kNoProgress;
        if (kProgress && !m_backward && !m_ws.startRun.empty())
        {
            const std::vector<u16>& run = m_ws.startRun;
            for (size_t i = 1; i <= run.size(); i++)
                progress = m_ws.m_restrictions->NextProgress(false, progress, run[i - 1], i < run.size() ? run[i] : l);
        }
        if (progress != RestrictionIndex::kNoProgress)
        {
            const u32 number = 2 * m_links + 2 * progress + (against ? 1 : 0);
            const u32 index = MakeState(number, to);
            m_runStart = index;
            PointState& s = State(index);
            s.estimate = startEstimate;
            s.cost = 0;
            if (m_graph.IsEndZone(l))
                s.flags |= kStateEndZone;
            Push(index, /*priority=*/false);
            m_ws.m_startLinks.push_back(static_cast<u16>(l));
            m_ws.m_isStartLink[l] = 1;
        }
        else
            addStart(key, m_backward ? from : to, 0, l);
    }

    // Best first until the target comes out of the queue (or a relaxation
    // reaching the target link ends the search).
    u32 expansions = 0;
    const u8* const startMarks = m_ws.m_isStartLink.data();
    // The key of an entry that costs the bound: it and every entry after it
    // are at the bound or past it. No key of a cost is 0, and a priority
    // entry (which comes out first whatever it costs) is above every other.
    // Tested on the target and on the states to expand, not on the entries
    // of states closed already (the most).
    const u32 boundKey = m_boundKey;
    while (!m_ws.m_heap.Empty())
    {
        const SearchHeap::Entry top = m_ws.m_heap.Pop();
        const u32 index = top.ref;
        if (IsTarget(index))
        {
            m_final = top.key > boundKey ? index : PointSearchWorkspace::kNoState;
            break;
        }
        u16& position = State(index).position;
        if (position & kStateClosed)
            continue;
        if (top.key <= boundKey)
            break;
        position |= kStateClosed;
        expansions++;
        // Off the start links (where the search may turn back) a link state
        // with a step table takes its steps in the loop.
        if (LinkStates() && m_steps && !startMarks[LinkOf(State(index))] ? ExpandTableSteps(index) : Expand(index, 0))
            break;
    }
    if (expanded)
        *expanded += expansions;

    if (m_final != PointSearchWorkspace::kNoState)
    {
        BuildPath(m_final, path, cost);
        reached = static_cast<i32>(State(m_final).estimate);
        return kSearchDone;
    }
    if (!m_backward && m_nearest != PointSearchWorkspace::kNoState)
    {
        BuildPath(m_nearest, path, cost);
        reached = static_cast<i32>(m_nearestDistance);
    }
    return kSearchNotFound;
}

i32 PointToPointSearch(PointSearchWorkspace& workspace, const RouteSearchParams& params, u32 kind, u32 sourceDirection,
                       const CNetworkCell* cell, u32 mode, u32 source, u32 target, std::vector<u16>& path, u32& cost,
                       i32& reached, bool allowUturnPenalty, u32 endZonePolicy, const CGeoPoint* targetPoint,
                       u32* expanded, const LinkIndexSet* endZoneSet, bool stopAtFirstReach, u32 costBound)
{
    // The tight estimate serves this search alone, whatever it returns.
    struct ClearTight
    {
        bool& tight;
        ~ClearTight() { tight = false; }
    } clearTight{workspace.tightEstimate};
    reached = -1;
    if (!cell)
        return kSearchNoCell;
    path.clear();
    cost = 0;
    if (expanded)
        *expanded = 0;
    const u32 nodes = cell->GetNodeCount();
    const u32 links = cell->GetLinkCount();
    if (nodes == 0 || links == 0)
        return kSearchNoCell;
    if (kind > kQueryNodeToNodeByLinks)
        return kSearchBadStart;
    const bool sourceIsLink = kind == kQueryLinkToNode || kind == kQueryLinkToLink;
    const bool targetIsLink = kind == kQueryNodeToLinkBackward || kind == kQueryLinkToLink || kind == kQueryNodeToLink;
    if (source == kNoIndex || target == kNoIndex || source >= (sourceIsLink ? links : nodes) ||
        target >= (targetIsLink ? links : nodes))
        return kSearchBadStart;
    // A state holds its node in 15 bits, a link state its link.
    const bool linkStates = kind != kQueryNodeToNode && kind != kQueryNodeToLink;
    if (nodes > kNodeMask || (linkStates && links > kNodeMask))
        return kSearchNoCell;

    const SearchGraph& graph = workspace.GraphOf(*cell);
    if (source == target)
    {
        if (kind == kQueryNodeToNode || kind == kQueryNodeToNodeByLinks)
            return kSearchDone;
        if (kind == kQueryLinkToLink && !(stopAtFirstReach && !graph.CanEnter(source, mode, graph.End(source))))
        {
            const bool against = (sourceDirection & 1) != 0;
            path.push_back(static_cast<u16>(source | (against ? kAgainstBit : 0)));
            cost = graph.CostFrom(source, mode, against ? graph.End(source) : graph.Start(source));
            return kSearchDone;
        }
    }

    const auto run = [&](auto&& search) {
        return search.Run(sourceDirection, source, target, path, cost, reached, allowUturnPenalty, endZonePolicy,
                          targetPoint, expanded, endZoneSet, stopAtFirstReach, costBound);
    };
    if (!linkStates)
        return run(PointSearchRun<false, false>(workspace, params, graph, kind, mode));
    if (PointSearchRun<true, false>::UsesProgress(workspace, graph, kind))
        return run(PointSearchRun<true, true>(workspace, params, graph, kind, mode));
    return run(PointSearchRun<true, false>(workspace, params, graph, kind, mode));
}
