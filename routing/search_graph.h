// What the graph searches read of a road network cell, and the rules they
// share: the link list of a node (the node's first list), link ends, flags
// and costs, node positions, the restriction records of kinds 1 and 3 by
// their first and last link, and the connector-turn rule.
//
// A cell is checked when it is loaded (every list entry names a link of the
// cell, every link end a node), so these readers index it directly.
//
// SearchGraph: a cell's node lists (the first list; link ends, flags,
// GetLinkCost by direction; positions). KeptSearchGraph: the last cell's
// SearchGraph, kept while it reads that cell as it is (both search workspaces
// hold one). RestrictionIndex: kinds 1/3 by first and last link, built once
// per cell graph stamp, so the searches of one loaded cell share it
// (RestrictionIndexes: those of the workspace's last 16 cells). ArcTable:
// per node its arcs flat (link, far end, cost each way, bits), built per cost
// stamp and mode. LinkStateArcTable: the whole-cell link-state search's steps:
// per direction of search and link state the node it stands at and the arcs
// it may take there, its own link left out, with the state reached, its bits
// and whether a forbidding sequence or the connector rule may apply or the
// state reached has no steps; per direction whether it is ordered by cost (no
// step free, none in a forbidding sequence); built per cost stamp and mode.
// CellTables keeps either for the 16 cells searched most lately, for the
// searches' inner loops (ArcTables, LinkStateArcTables).
// NodeVectorTable: a cell's node positions on the sphere, each worked out when
// first asked, kept per graph stamp. ConnectorTurnCost: the turn rule
// (120-240 degrees is sharp; the short-connector test inline).
#pragma once

#include "core/geo.h"
#include "core/types.h"
#include "mapdata/network_cell.h"
#include "routing/search_state.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

class RestrictionIndex;

// Link flag bits the searches test beyond CanTraverseLink.
constexpr u16 kLinkClassMask = 0x3000;
constexpr u16 kLinkClassConnector = 0x1000;

class SearchGraph
{
public:
    explicit SearchGraph(const CNetworkCell& cell);

    const CNetworkCell& Cell() const { return m_cell; }
    // Whether the graph reads that cell as it is now: the same cell, its
    // records and values unchanged since (every write renews the cost
    // stamp; a blob a write makes the cell's own comes with one).
    bool Reads(const CNetworkCell& cell) const
    {
        return &cell == &m_cell && cell.GetCostStamp() == m_costStamp && cell.GetInnerNodeCount() == m_innerNodes;
    }
    u32 NodeCount() const { return m_nodeCount; }
    u32 LinkCount() const { return m_linkCount; }
    bool IsInner(u32 node) const { return node < m_innerNodes; }

    // The links at a node: its first list, in list order.
    u32 Degree(u32 node) const { return NodeFirstListLength(Node(node)); }
    u16 LinkAt(u32 node, u32 k) const
    {
        const u8* word = m_lists + 2 * (static_cast<u32>(NodeListStart(Node(node))) + k);
        return static_cast<u16>(word[0] | word[1] << 8);
    }
    // The position of a link in a node's list, or kNoIndex.
    u16 PositionAt(u32 node, u16 link) const;

    // Records by index: indices below the counts only.
    const u8* Node(u32 node) const { return m_nodes + kNodeRecordSize * node; }
    const u8* Link(u32 link) const { return m_links + kLinkRecordSize * link; }
    u16 Flags(u32 link) const { return LinkFlags(Link(link)); }
    u16 Start(u32 link) const { return LinkStartNode(Link(link)); }
    u16 End(u32 link) const { return LinkEndNode(Link(link)); }
    // The end of the link that is not node (the node itself for a loop).
    u16 OtherEnd(u32 link, u32 node) const
    {
        const u16 start = Start(link);
        return node == start ? End(link) : start;
    }
    bool IsConnector(u32 link) const { return (Flags(link) & kLinkClassMask) == kLinkClassConnector; }
    bool IsEndZone(u32 link) const { return IsLinkFlagged(Link(link)); }
    // Whether the link may be entered at node in the mode.
    bool CanEnter(u32 link, u32 mode, u32 node) const { return CanTraverseLink(Link(link), mode, node); }
    // The cost of travelling the link away from node (against its stored
    // direction when node is its end node).
    u32 CostFrom(u32 link, u32 mode, u32 node) const
    {
        // CNetworkCell::GetLinkCost without checking the record again.
        const u8* record = Link(link);
        const u8* block = m_values + 4 * static_cast<u32>(LinkValueIndex(record)) +
                          (node != LinkStartNode(record) ? m_copiedBlockOffset : 0);
        return CellU32(block + 4 * (mode % kLinkValueCount));
    }
    CGeoPoint Position(u32 node) const;

private:
    const CNetworkCell& m_cell;
    u32 m_nodeCount;
    u32 m_linkCount;
    u32 m_innerNodes;
    const u8* m_nodes;
    const u8* m_links;
    const u8* m_lists = nullptr; // the list table, where every node's list start counts from
    const u8* m_values;
    u32 m_copiedBlockOffset;
    u64 m_costStamp;
};

// The readers of the cell read last, kept while they read it as it is (the
// searches of a plan come back to its two end cells).
class KeptSearchGraph
{
public:
    const SearchGraph& Of(const CNetworkCell& cell)
    {
        if (!m_graph || !m_graph->Reads(cell)) [[unlikely]]
            m_graph.emplace(cell);
        return *m_graph;
    }

private:
    std::optional<SearchGraph> m_graph;
};

// Link k of node u as a search meets it: going forward the link leaves u;
// going backward (against travel) it arrives at u from its far end. Entry is
// the node it is entered at.
struct SearchStep
{
    u16 link;
    u32 far;
    u32 entry;
    u32 cost;
};
// False when the mode may not enter the link there or it cannot be
// travelled that way (its cost is kUnreachedCost).
inline bool StepAt(const SearchGraph& graph, u32 mode, u32 u, u32 k, bool backward, SearchStep& step)
{
    step.link = graph.LinkAt(u, k);
    step.far = graph.OtherEnd(step.link, u);
    step.entry = backward ? step.far : u;
    if (!graph.CanEnter(step.link, mode, step.entry))
        return false;
    step.cost = graph.CostFrom(step.link, mode, step.entry);
    return step.cost < kUnreachedCost;
}

// The arcs of a link graph for one mode, flat: per node its links in list
// order with the far end, the cost each way and the bits the searches test,
// so a search's inner loop reads no cell records. Build does the work once
// per link graph, values and mode (the cell's cost stamp); another cell or
// mode reuses the storage.
class ArcTable
{
public:
    static constexpr u8 kConnector = 0x01;
    static constexpr u8 kEndZone = 0x02;
    static constexpr u8 kOutFromStart = 0x04; // the link left at the node leaves its start node
    static constexpr u8 kInFromStart = 0x08;  // the link entered at its far end enters at its start node

    struct Arc
    {
        u32 costOut; // entered at the node; kUnreachedCost where it may not be
        u32 costIn;  // entered at the far end, towards the node; likewise
        u16 link;
        u16 far;
        u8 bits;
    };

    bool IsBuiltFor(const CNetworkCell& cell, u32 mode) const
    {
        return m_builtFor == cell.GetCostStamp() && m_mode == mode;
    }
    void Build(const SearchGraph& graph, u32 mode);
    // A directed step of a graph given whole (BuildFromEdges).
    struct Edge
    {
        u32 from;
        u32 to;
        u32 cost;
    };
    // The table of a graph given as steps between nodes below `nodes` (at
    // most 65536: far ends are 16 bits; edges naming others are passed
    // over): each laid at both its ends, as costOut at `from` and costIn at
    // `to`, with no link and no bits. It stands for no cell.
    void BuildFromEdges(u32 nodes, const std::vector<Edge>& edges);
    // Link k of node u as Build lays it, read from the cell's records.
    static Arc MakeArc(const SearchGraph& graph, u32 mode, u32 u, u32 k);

    std::span<const Arc> At(u32 node) const { return {m_arcs.data() + m_at[node], m_at[node + 1] - m_at[node]}; }
    // The arcs laid flat and each node's first arc (node count + 1 entries).
    const Arc* Arcs() const { return m_arcs.data(); }
    const u32* Starts() const { return m_at.data(); }

private:
    std::vector<Arc> m_arcs;
    std::vector<u32> m_at; // each node's first arc, and the end
    u64 m_builtFor = 0;
    u32 m_mode = 0;
};

// The steps a link-state search may take from each link state, for one mode:
// state s is link s travelled along its stored direction, state s + link
// count the link travelled against it. Forward, a state stands at the node
// it arrives at and goes on over the links left there; backward (against
// travel) it stands where it was entered and goes on over the links arriving
// there. A state's steps are those arcs of its node, in list order, that can
// be travelled that way, its own link left out (a path never turns back on
// the link it is on), each with its cost, the state it reaches and the bits
// the search tests, so the search's inner loop reads neither the records nor
// a node's list. Built per cost stamp and mode like ArcTable (a new link
// graph also brings a new cost stamp, so the restriction bits hold with it).
class LinkStateArcTable
{
public:
    // Step bits. kPlain: not a connector (the connector rule looks at plain
    // roads left after a short connector); kRestricted: the link is in a
    // forbidding sequence.
    static constexpr u8 kConnector = ArcTable::kConnector;
    static constexpr u8 kEndZone = ArcTable::kEndZone;
    static constexpr u8 kRestricted = 0x10;
    static constexpr u8 kPlain = kStateShortConnector; // the state bit it is tested with
    static constexpr u8 kShortConnector = 0x80;        // a connector cheaper than kShortConnectorBound
    static constexpr u8 kReachesNoSteps = 0x04;        // the state reached has no steps of its own
    static_assert(kPlain != kConnector && kPlain != kEndZone && kPlain != kRestricted && kPlain != kShortConnector);

    // The link a step takes is its state's (StateLink); its far end is the
    // link's other end from the node the step is taken at.
    struct Step
    {
        u32 cost;
        u16 state;
        u8 flags; // kStateOverConnector, kStateEndZone: what the state reached carries
        u8 bits;
    };
    // A state's steps (count from first) and the node it stands at.
    struct StateSteps
    {
        u32 first;
        u16 count;
        u16 standsAt;
    };

    bool IsBuiltFor(const CNetworkCell& cell, u32 mode) const
    {
        return m_builtFor == cell.GetCostStamp() && m_mode == mode;
    }
    // restrictions must be built for the graph's cell.
    void Build(const SearchGraph& graph, u32 mode, const RestrictionIndex& restrictions);

    // One list per direction of search (backward: against travel).
    const Step* Steps(bool backward) const { return m_steps[backward].data(); }
    // Each state's steps (2 x link count entries, then two per run of the
    // restrictions' progress in that direction: its link along, against).
    const StateSteps* States(bool backward) const { return m_states[backward].data(); }
    // The steps of all states together.
    size_t StepCount(bool backward) const { return m_steps[backward].size(); }
    // Every step costs more than nothing and none is in a forbidding
    // sequence: the costs of a search's states then only fall until each is
    // taken, once, in the order of its final cost.
    bool IsOrderedByCost(bool backward) const { return m_orderedByCost[backward]; }
    // Asks for the cache lines of a direction's tables ahead of a search,
    // where they take at most kPrefetchBytes: a search reads them state by
    // state, each read waiting on the one before, while lines asked for
    // together come in side by side. A larger table (a cell of some
    // thousands of links) is read in part by most searches and would push
    // out more than it brings. (Inline where it is called: apart, the
    // compiler takes a function that only prefetches for one without
    // effect and drops its calls.)
    static constexpr size_t kPrefetchBytes = 8192;
    [[gnu::always_inline]] void Prefetch(bool backward) const
    {
        const size_t states = m_states[backward].size() * sizeof(StateSteps);
        const size_t steps = m_steps[backward].size() * sizeof(Step);
        if (states + steps > kPrefetchBytes)
            return;
        PrefetchLines(m_states[backward].data(), states);
        PrefetchLines(m_steps[backward].data(), steps);
    }

private:
    [[gnu::always_inline]] static void PrefetchLines(const void* data, size_t bytes)
    {
        const char* const at = static_cast<const char*>(data);
        for (size_t i = 0; i < bytes; i += 64)
            __builtin_prefetch(at + i);
    }

    std::vector<Step> m_steps[2];
    std::vector<StateSteps> m_states[2];
    bool m_orderedByCost[2] = {};
    std::vector<Step> m_nodeSteps; // scratch of Build: each node's steps
    std::vector<u32> m_nodeAt;
    u64 m_builtFor = 0;
    u32 m_mode = 0;
};

// Tables of one kind (ArcTable, LinkStateArcTable) for the cells searched
// most lately: the start and destination cells a plan goes back and forth
// between, and the cells beyond the start cell where it looks for ways round,
// which a plan and the next one visit again.
template <class Table>
class CellTables
{
public:
    static constexpr u32 kSlots = 16;

    // The table built for the cell and mode, or null.
    const Table* Find(const CNetworkCell& cell, u32 mode)
    {
        for (u32 i = 0; i < m_used; i++)
            if (m_tables[i].IsBuiltFor(cell, mode))
            {
                m_lastUse[i] = ++m_clock;
                return &m_tables[i];
            }
        return nullptr;
    }
    // The table of the graph and mode: the one built for them, else the one
    // used least lately, rebuilt (what Build takes beyond them follows mode).
    template <class... Extra>
    const Table& For(const SearchGraph& graph, u32 mode, const Extra&... extra)
    {
        if (const Table* table = Find(graph.Cell(), mode))
            return *table;
        u32 slot = m_used;
        if (m_used < kSlots)
            m_used++;
        else
            slot = static_cast<u32>(std::min_element(m_lastUse, m_lastUse + kSlots) - m_lastUse);
        m_lastUse[slot] = ++m_clock;
        m_tables[slot].Build(graph, mode, extra...);
        return m_tables[slot];
    }

private:
    Table m_tables[kSlots];
    u64 m_lastUse[kSlots] = {};
    u64 m_clock = 0;
    u32 m_used = 0;
};
using ArcTables = CellTables<ArcTable>;
using LinkStateArcTables = CellTables<LinkStateArcTable>;

// The positions on the sphere (CGeoPoint::ToVector) of a cell's nodes,
// each worked out when a search first asks for it and kept while the cell's
// link graph is the same (its graph stamp: node records change only with
// it), so the searches of a loaded cell turn each node into a vector once.
// Another cell reuses the storage.
class NodeVectorTable
{
public:
    // Readies the table for the graph's cell; At may then be asked.
    void Prepare(const SearchGraph& graph)
    {
        if (m_builtFor == graph.Cell().GetGraphStamp())
            return;
        m_builtFor = graph.Cell().GetGraphStamp();
        m_vectors.resize(graph.NodeCount());
        m_known.assign(graph.NodeCount(), 0);
    }
    const CVector3& At(const SearchGraph& graph, u32 node)
    {
        if (!m_known[node])
        {
            m_vectors[node] = graph.Position(node).ToVector();
            m_known[node] = 1;
        }
        return m_vectors[node];
    }

private:
    std::vector<CVector3> m_vectors;
    std::vector<u8> m_known;
    u64 m_builtFor = 0; // stamps start at 1
};

// The link sequences of a cell's restriction records. Every link gets a mark
// byte (bit 0 kind 1, bit 1 kind 2, bit 2 kind 3); the forbidding kinds 1
// and 3 are indexed by their first and by their last link. Build does the
// work once per link graph (the cell's graph stamp): the searches of one
// loaded cell share the index; another cell reuses the storage.
class RestrictionIndex
{
public:
    static constexpr u8 kMarkKind1 = 0x01;
    static constexpr u8 kMarkKind2 = 0x02;
    static constexpr u8 kMarkKind3 = 0x04;

    void Build(const CNetworkCell& cell);

    u8 Mark(u32 link) const { return m_marks[link]; }
    const u8* Marks() const { return m_marks.data(); }
    // The link belongs to a forbidding sequence.
    bool IsRestricted(u32 link) const { return (m_marks[link] & (kMarkKind1 | kMarkKind3)) != 0; }
    // Forbidding sequences (numbers into Links) whose last / first link is link.
    std::span<const u32> EndingWith(u32 link) const { return Slice(m_byLast, m_lastAt, link); }
    std::span<const u32> StartingWith(u32 link) const { return Slice(m_byFirst, m_firstAt, link); }
    std::span<const u16> Links(u32 sequence) const
    {
        return {m_links.data() + m_sequenceAt[sequence], m_sequenceAt[sequence + 1] - m_sequenceAt[sequence]};
    }

    // How far into a forbidding sequence of three or more links a path is:
    // the longest run of its last links that begins such a sequence (taken
    // in the order a search meets them: backward, the sequence from its
    // end), at least two links long and short of the whole. A search keeps
    // a state per link direction and such a run, so a dearer path that is
    // not so far in is not lost to a cheaper one that cannot go on.
    static constexpr u32 kNoProgress = 0xFFFFFFFFu;
    u32 ProgressCount(bool backward) const { return static_cast<u32>(m_progressAt[backward].size()) - 1; }
    // The link a run ends with.
    u16 ProgressLink(bool backward, u32 progress) const { return m_progressLinks[backward][m_progressAt[backward][progress + 1] - 1]; }
    // Whether some run ends with the link (else taking it leaves none).
    bool Continues(bool backward, u32 link) const { return (m_continues[link] & (backward ? 2 : 1)) != 0; }
    // The run after taking link l from a path on link p whose run is from
    // (kNoProgress: none), or kNoProgress.
    u32 NextProgress(bool backward, u32 from, u32 p, u32 l) const;

private:
    static std::span<const u32> Slice(const std::vector<u32>& values, const std::vector<u32>& at, u32 link)
    {
        return {values.data() + at[link], at[link + 1] - at[link]};
    }

    std::vector<u8> m_marks;
    std::vector<u16> m_links;      // the forbidding sequences' links, one after another
    std::vector<u32> m_sequenceAt; // start of each sequence in m_links, and the end
    std::vector<u32> m_byLast, m_lastAt;
    std::vector<u32> m_byFirst, m_firstAt;
    std::vector<u32> m_fillLast, m_fillFirst; // where the next sequence of a link goes
    // The runs of each search direction, one after another, and where each
    // starts (and the end); per link, bit 0: a forward run ends with it,
    // bit 1: a backward one.
    std::vector<u16> m_progressLinks[2];
    std::vector<u32> m_progressAt[2];
    std::vector<u8> m_continues;
    u64 m_builtFor = 0;                       // the graph stamp indexed (stamps start at 1)
};

// The restriction indexes of the last cells a workspace's searches read, each
// under its cell's graph stamp: searches that go back and forth between cells
// (a plan's start and destination cells) build each index once.
class RestrictionIndexes
{
public:
    static constexpr u32 kSlots = 16;

    // The cell's index: the one built for its graph stamp, else the one used
    // least lately, built anew.
    RestrictionIndex& Of(const CNetworkCell& cell);

private:
    RestrictionIndex m_indexes[kSlots];
    u64 m_stamps[kSlots] = {};
    u64 m_lastUse[kSlots] = {};
    u64 m_clock = 0;
    u32 m_last = 0;
};

// What the restrictions say of taking link l after link p (kNoIndex at a
// start): refused when a forbidding sequence is matched (the links before l
// are those the path arrived on, latest first; a backward search matches a
// sequence from its front, the links after l); longRefusal when the sequence
// so matched last has three or more links; priority when p and l open such
// a sequence (close it, backward) and the new state must stay visible.
struct RestrictionVerdict
{
    bool refused = false;
    bool longRefusal = false;
    bool priority = false;
};

// The path's links for the walk: step(at, link, next) gives the link of
// chain element `at` and the element before it, kNoChain at a start.
constexpr u32 kNoChain = 0xFFFFFFFFu;

template <class Step>
RestrictionVerdict CheckRestrictions(const RestrictionIndex& restrictions, u32 l, u32 p, bool backward, u32 from,
                                     Step step)
{
    RestrictionVerdict verdict;
    if (!restrictions.IsRestricted(l))
        return verdict;
    for (u32 q : backward ? restrictions.StartingWith(l) : restrictions.EndingWith(l))
    {
        const std::span<const u16> sequence = restrictions.Links(q);
        bool match = true;
        u32 at = from;
        for (size_t i = 1; i < sequence.size() && match; i++)
        {
            u32 link = 0, next = kNoChain;
            if (at != kNoChain)
                step(at, link, next);
            match = at != kNoChain && link == (backward ? sequence[i] : sequence[sequence.size() - 1 - i]);
            at = next;
        }
        if (match)
        {
            verdict.refused = true;
            verdict.longRefusal = sequence.size() >= 3;
        }
    }
    if (verdict.refused || p == kNoIndex)
        return verdict;
    for (u32 q : backward ? restrictions.EndingWith(p) : restrictions.StartingWith(p))
    {
        const std::span<const u16> sequence = restrictions.Links(q);
        if (sequence.size() > 2 && (backward ? sequence[sequence.size() - 2] : sequence[1]) == l)
            verdict.priority = true;
    }
    return verdict;
}

// The connector rule for a step taken after link p (kNoIndex at a start, or
// the same link turned on: no rule), the turn read in travel order.
// reachingFlags are the flags of the state the step is made from,
// reachedFlags those the state reached carries now. Returns the cost to add
// and ORs kStateShortConnector / kStateConnectorTurn into newFlags.
// The rule applies only on or just after a short connector, which most steps
// are not: that test is made inline, the turn itself out of line.
u32 ConnectorTurnCostAt(const SearchGraph& graph, const SearchStep& step, u32 u, u32 p, bool backward, u8 reachingFlags,
                        u8 reachedFlags, u32 uTurnSurcharge, u8& newFlags);
inline u32 ConnectorTurnCost(const SearchGraph& graph, const SearchStep& step, u32 u, u32 p, bool backward,
                             u8 reachingFlags, u8 reachedFlags, u32 uTurnSurcharge, u8& newFlags)
{
    if (p == kNoIndex || p == step.link)
        return 0;
    const bool enteringConnector = graph.IsConnector(step.link);
    if (!(enteringConnector && step.cost < kShortConnectorBound) &&
        !(!enteringConnector && (reachingFlags & kStateShortConnector)))
        return 0;
    return ConnectorTurnCostAt(graph, step, u, p, backward, reachingFlags, reachedFlags, uTurnSurcharge, newFlags);
}
