/*
 * Turns the raw records of one road network cell into flat tables that route searches can read
 * without touching the records again. SearchGraph decodes nodes and links in place; ArcTable and
 * LinkStateArcTable copy its answers into arrays, one per node and one per link direction.
 * RestrictionIndex must be built for the same cell before LinkStateArcTable::Build, which takes
 * its restriction bits and its extra states from it. Tables remember the stamp they were built
 * for, so callers compare stamps to decide whether to build again. The connector turn rule stands
 * apart and works on one step at a time.
 */
#include "routing/search_graph.h"

#include <algorithm>

namespace
{
// Turns between 120 and 240 degrees (both included) are sharp.
const CFixed kSharpTurnFrom(2.0943951023931957);
// Both bounds are in radians, two thirds and four thirds of pi. The upper one lies above pi, so
// the angle tested against them has to be normalized first.
const CFixed kSharpTurnTo(4.1887902047863905);

} // namespace

// Holds a reference and raw pointers into the cell, so the cell must outlive the graph. List
// entries are two bytes: if the first node with a list starts at entry 5, the table base is its
// address less 10 bytes. With no such node m_lists stays null.
SearchGraph::SearchGraph(const CNetworkCell& cell)
    : m_cell(cell), m_nodeCount(cell.GetNodeCount()), m_linkCount(cell.GetLinkCount()),
      m_innerNodes(cell.GetInnerNodeCount()), m_nodes(cell.GetNodeRecord(0)), m_links(cell.GetLinkRecord(0)),
      m_values(cell.GetValueWords()), m_copiedBlockOffset(cell.GetCopiedBlockOffset()), m_costStamp(cell.GetCostStamp())
{
    // The loaded cell has checked every node's list against the list table;
    // its start is found from the first node that has a list.
    for (u32 n = 0; n < m_nodeCount && !m_lists; n++)
        if (const u8* first = cell.GetLinkWordAddress(Node(n), 0))
            m_lists = first - 2 * static_cast<size_t>(NodeListStart(Node(n)));
}

u16 SearchGraph::PositionAt(u32 node, u16 link) const
{
    // A plain scan in list order, so a link listed twice at the node gives its first position.
    const u32 degree = Degree(node);
    for (u32 k = 0; k < degree; k++)
        if (LinkAt(node, k) == link)
            return static_cast<u16>(k);
    return kNoIndex;
}

CGeoPoint SearchGraph::Position(u32 node) const
{
    const u8* record = Node(node);
    // The point takes Y before X.
    return CGeoPoint(NodeY(record), NodeX(record));
}

void ArcTable::Build(const SearchGraph& graph, u32 mode)
{
    // Taken from the cell's cost stamp, so a later change of costs makes IsBuiltFor fail and the
    // table is built again.
    m_builtFor = graph.Cell().GetCostStamp();
    m_mode = mode;
    const u32 nodes = graph.NodeCount();
    // One entry more than there are nodes, so At can take a length as the difference of
    // neighbours. Degrees 2, 0 and 3 give 0, 2, 2, 5; the node without links gets an empty span.
    m_at.resize(nodes + 1);
    m_arcs.clear();
    for (u32 u = 0; u < nodes; u++)
    {
        m_at[u] = static_cast<u32>(m_arcs.size());
        const u32 degree = graph.Degree(u);
        for (u32 k = 0; k < degree; k++)
            m_arcs.push_back(MakeArc(graph, mode, u, k));
    }
    m_at[nodes] = static_cast<u32>(m_arcs.size());
}

// Counts the arcs of each node, sums the counts to starts, then places the arcs, so both passes
// must skip the same edges. Within a node the arcs keep the order of the edge list.
void ArcTable::BuildFromEdges(u32 nodes, const std::vector<Edge>& edges)
{
    m_builtFor = 0;
    m_mode = 0;
    const u32 count = std::min<u32>(nodes, 0x10000u);
    m_at.assign(static_cast<size_t>(count) + 1, 0);
    const auto valid = [count](const Edge& e) { return e.from < count && e.to < count; };
    for (const Edge& e : edges)
        if (valid(e))
        {
            // Counted one slot late, so that the running sum below leaves in m_at[u] the arcs of
            // all nodes before u, which is where u's own begin.
            m_at[e.from + 1]++;
            m_at[e.to + 1]++;
        }
    for (u32 u = 0; u < count; u++)
        m_at[u + 1] += m_at[u];
    m_arcs.resize(m_at[count]);
    // A moving copy of the starts; m_at itself must stay as it is for At.
    std::vector<u32> next(m_at.begin(), m_at.end() - 1);
    for (const Edge& e : edges)
        if (valid(e))
        {
            // An edge 0 to 1 of cost 7 becomes costOut 7 at node 0 and costIn 7 at node 1. The
            // other way stays unreached at both, since an edge is one-way.
            m_arcs[next[e.from]++] = {e.cost, kUnreachedCost, 0, static_cast<u16>(e.to), 0};
            m_arcs[next[e.to]++] = {kUnreachedCost, e.cost, 0, static_cast<u16>(e.from), 0};
        }
}

void LinkStateArcTable::Build(const SearchGraph& graph, u32 mode, const RestrictionIndex& restrictions)
{
    m_builtFor = graph.Cell().GetCostStamp();
    m_mode = mode;
    const u32 nodes = graph.NodeCount();
    const u32 links = graph.LinkCount();
    m_nodeAt.resize(nodes + 1);
    for (u32 backward = 0; backward < 2; backward++)
    {
        // Each node's steps first, then each state's: its node's but its own link.
        const u8 fromStartBit = backward ? ArcTable::kInFromStart : ArcTable::kOutFromStart;
        // Scratch shared by both passes; it is refilled because the costs and the states reached
        // differ by direction of search.
        m_nodeSteps.clear();
        for (u32 u = 0; u < nodes; u++)
        {
            m_nodeAt[u] = static_cast<u32>(m_nodeSteps.size());
            const u32 degree = graph.Degree(u);
            for (u32 k = 0; k < degree; k++)
            {
                const ArcTable::Arc arc = ArcTable::MakeArc(graph, mode, u, k);
                const u32 cost = backward ? arc.costIn : arc.costOut;
                if (cost >= kUnreachedCost)
                    continue;
                const bool connector = (arc.bits & ArcTable::kConnector) != 0;
                const bool endZone = (arc.bits & ArcTable::kEndZone) != 0;
                Step step;
                step.cost = cost;
                // With 10 links, link 3 travelled along its direction is state 3, against it state
                // 13. Going backward the link is entered at its far end, hence the other start
                // bit.
                step.state = static_cast<u16>((arc.bits & fromStartBit) ? arc.link : arc.link + links);
                step.flags = static_cast<u8>((connector ? kStateOverConnector : 0) | (endZone ? kStateEndZone : 0));
                step.bits = static_cast<u8>((connector ? kConnector : kPlain) | (endZone ? kEndZone : 0) |
                                            (restrictions.IsRestricted(arc.link) ? kRestricted : 0) |
                                            (connector && cost < kShortConnectorBound ? kShortConnector : 0));
                m_nodeSteps.push_back(step);
            }
        }
        m_nodeAt[nodes] = static_cast<u32>(m_nodeSteps.size());

        std::vector<Step>& out = m_steps[backward];
        std::vector<StateSteps>& states = m_states[backward];
        out.clear();
        states.resize(2 * static_cast<size_t>(links));
        for (u32 s = 0; s < 2 * links; s++)
        {
            // Forward, a state along its link stands at the link's end and one against it at the
            // start; backward the two swap.
            const bool against = s >= links;
            const u32 l = against ? s - links : s;
            // Forward where the state arrives, backward where it is entered.
            const u32 u = against != (backward != 0) ? graph.Start(l) : graph.End(l);
            StateSteps& state = states[s];
            state.first = static_cast<u32>(out.size());
            state.standsAt = static_cast<u16>(u);
            // Both directions of the state's own link are left out, which also keeps a loop link
            // from following itself.
            for (u32 k = m_nodeAt[u]; k < m_nodeAt[u + 1]; k++)
                if (m_nodeSteps[k].state != l && m_nodeSteps[k].state != l + links)
                    out.push_back(m_nodeSteps[k]);
            state.count = static_cast<u16>(out.size() - state.first);
        }
        bool ordered = true;
        // Needs a pass of its own: a step may reach a state numbered higher, whose count is known
        // only once all states are laid.
        for (Step& step : out)
        {
            if (states[step.state].count == 0)
                step.bits |= kReachesNoSteps;
            if (step.cost == 0 || (step.bits & kRestricted))
                ordered = false;
        }
        m_orderedByCost[backward] = ordered;
        // A link direction with the path some way into a forbidding
        // sequence (after the two states per link, two per run: along the
        // link, against it) takes the steps of the link direction.
        for (u32 run = 0; run < restrictions.ProgressCount(backward != 0); run++)
        {
            // With 10 links, run 0 gets states 20 and 21, run 1 gets 22 and 23. Only the
            // StateSteps entry is copied: its first still points at the steps of the link
            // direction, so no step is stored twice.
            const u32 l = restrictions.ProgressLink(backward != 0, run);
            states.push_back(states[l]);
            states.push_back(states[l + links]);
        }
    }
}

ArcTable::Arc ArcTable::MakeArc(const SearchGraph& graph, u32 mode, u32 u, u32 k)
{
    Arc arc;
    arc.link = graph.LinkAt(u, k);
    arc.far = graph.OtherEnd(arc.link, u);
    // Either cost is asked for only where the mode may enter. For a loop link far equals u, so the
    // two costs are the same and both start bits are set together.
    arc.costOut = graph.CanEnter(arc.link, mode, u) ? graph.CostFrom(arc.link, mode, u) : kUnreachedCost;
    arc.costIn = graph.CanEnter(arc.link, mode, arc.far) ? graph.CostFrom(arc.link, mode, arc.far) : kUnreachedCost;
    const u16 start = graph.Start(arc.link);
    arc.bits = static_cast<u8>((graph.IsConnector(arc.link) ? kConnector : 0) |
                               (graph.IsEndZone(arc.link) ? kEndZone : 0) | (u == start ? kOutFromStart : 0) |
                               (arc.far == start ? kInFromStart : 0));
    return arc;
}

void RestrictionIndex::Build(const CNetworkCell& cell)
{
    if (m_builtFor == cell.GetGraphStamp())
        return;
    m_builtFor = cell.GetGraphStamp();
    const u32 links = cell.GetLinkCount();
    m_marks.assign(links, 0);
    m_links.clear();
    m_sequenceAt.clear();
    m_lastAt.assign(links + 1, 0);
    m_firstAt.assign(links + 1, 0);
    for (u32 q = 0; q < cell.GetSequenceCount(); q++)
    {
        const u8* record = cell.GetSequenceRecord(q);
        const u8 kind = SequenceKind(record);
        const u32 length = SequenceLength(record);
        const u8 mark = kind == 1 ? kMarkKind1 : kind == 2 ? kMarkKind2 : kind == 3 ? kMarkKind3 : 0;
        // Other kinds (links in other cells too) are not this cell's searches'.
        if (mark == 0)
            continue;
        for (u32 k = 0; k < length; k++)
            m_marks[cell.GetLinkWord(record, k)] |= mark;
        // Kind 2 leaves only its marks. An empty sequence has no first or last link to be indexed
        // by.
        if ((kind != 1 && kind != 3) || length == 0)
            continue;
        m_sequenceAt.push_back(static_cast<u32>(m_links.size()));
        for (u32 k = 0; k < length; k++)
            m_links.push_back(cell.GetLinkWord(record, k));
        m_lastAt[m_links.back() + 1]++;
        m_firstAt[m_links[m_sequenceAt.back()] + 1]++;
    }
    const u32 sequences = static_cast<u32>(m_sequenceAt.size());
    // The closing entry lets Links find the end of the last sequence, so it must be in place
    // before the calls below.
    m_sequenceAt.push_back(static_cast<u32>(m_links.size()));

    // Counts to starts, then each sequence into its links' slots.
    for (u32 l = 0; l < links; l++)
    {
        m_lastAt[l + 1] += m_lastAt[l];
        m_firstAt[l + 1] += m_firstAt[l];
    }
    // The runs that begin a sequence of three or more links, each once.
    m_continues.assign(links, 0);
    // A sequence 5, 8, 2, 9 gives the forward runs 5, 8 and 5, 8, 2, and the backward runs 9, 2
    // and 9, 2, 8. The whole sequence is no run, as completing it is refused.
    for (u32 backward = 0; backward < 2; backward++)
    {
        std::vector<u16>& runs = m_progressLinks[backward];
        std::vector<u32>& runAt = m_progressAt[backward];
        runs.clear();
        runAt.assign(1, 0);
        std::vector<u16> seq;
        for (u32 s = 0; s < sequences; s++)
        {
            const u32 from = m_sequenceAt[s], to = m_sequenceAt[s + 1];
            if (to - from < 3)
                continue;
            seq.assign(m_links.begin() + from, m_links.begin() + to);
            if (backward)
                std::reverse(seq.begin(), seq.end());
            for (size_t length = 2; length < seq.size(); length++)
            {
                // Sequences that begin alike share their runs. A duplicate would add needless
                // states, as NextProgress returns the first match.
                bool known = false;
                for (u32 r = 0; r + 1 < runAt.size() && !known; r++)
                    known = runAt[r + 1] - runAt[r] == length &&
                            std::equal(seq.begin(), seq.begin() + length, runs.begin() + runAt[r]);
                if (known)
                    continue;
                runs.insert(runs.end(), seq.begin(), seq.begin() + length);
                runAt.push_back(static_cast<u32>(runs.size()));
                m_continues[seq[length - 1]] |= static_cast<u8>(1u << backward);
            }
        }
    }
    m_byLast.assign(sequences, 0);
    m_byFirst.assign(sequences, 0);
    std::vector<u32>& lastFill = m_fillLast;
    // Filling advances these copies, while m_lastAt and m_firstAt keep the starts that Slice
    // reads.
    lastFill.assign(m_lastAt.begin(), m_lastAt.end() - 1);
    std::vector<u32>& firstFill = m_fillFirst;
    firstFill.assign(m_firstAt.begin(), m_firstAt.end() - 1);
    for (u32 s = 0; s < sequences; s++)
    {
        const std::span<const u16> seq = Links(s);
        m_byLast[lastFill[seq.back()]++] = s;
        m_byFirst[firstFill[seq.front()]++] = s;
    }
}

// The reference returned holds that cell's index only until its slot is given to another cell.
RestrictionIndex& RestrictionIndexes::Of(const CNetworkCell& cell)
{
    const u64 stamp = cell.GetGraphStamp();
    u32 pick = m_last;
    if (m_stamps[pick] != stamp)
    {
        pick = 0;
        for (u32 i = 0; i < kSlots; i++)
        {
            if (m_stamps[i] == stamp)
            {
                pick = i;
                break;
            }
            // Slots not yet used have a last use of 0, so they are taken before a filled one is
            // given up.
            if (m_lastUse[i] < m_lastUse[pick])
                pick = i;
        }
        m_stamps[pick] = stamp;
        m_last = pick;
    }
    m_lastUse[pick] = ++m_clock;
    // (Builds nothing when the slot holds the stamp already.)
    m_indexes[pick].Build(cell);
    return m_indexes[pick];
}

// From the run 5, 8, taking link 2 looks first for 5, 8, 2 and then for 8, 2. Longest first
// matters, because the longer run is nearer to a refusal.
u32 RestrictionIndex::NextProgress(bool backward, u32 from, u32 p, u32 l) const
{
    if (!Continues(backward, l))
        return kNoProgress;
    const std::vector<u16>& runs = m_progressLinks[backward];
    const std::vector<u32>& runAt = m_progressAt[backward];
    // The path's last links as far as they matter: the run it is in, or its
    // last link; then each of their tails with l added, longest first.
    const u16 last = static_cast<u16>(p);
    const u16* tail = &last;
    size_t length = 1;
    if (from != kNoProgress)
    {
        tail = runs.data() + runAt[from];
        length = runAt[from + 1] - runAt[from];
    }
    for (size_t i = 0; i < length; i++)
    {
        // The tail from i on plus the new link; the shortest tried is two links, the least a run
        // can have.
        const size_t want = length - i + 1;
        for (u32 r = 0; r + 1 < runAt.size(); r++)
            if (runAt[r + 1] - runAt[r] == want && runs[runAt[r + 1] - 1] == l &&
                std::equal(tail + i, tail + length, runs.begin() + runAt[r]))
                return r;
    }
    return kNoProgress;
}

u32 ConnectorTurnCostAt(const SearchGraph& graph, const SearchStep& step, u32 u, u32 p, bool backward,
                        u8 reachingFlags, u8 reachedFlags, u32 uTurnSurcharge, u8& newFlags)
{
    // The same test as in the inline ConnectorTurnCost, so the rule also holds when this is called
    // directly.
    if (p == kNoIndex || p == step.link)
        return 0;
    const bool enteringConnector = graph.IsConnector(step.link);
    const bool shortBefore = (reachingFlags & kStateShortConnector) != 0;
    // Here a stands for entering a short connector and b for leaving one onto a plain road; at
    // most one is true at this point.
    bool a = enteringConnector && step.cost < kShortConnectorBound;
    bool b = !enteringConnector && shortBefore;
    if (!a && !b)
        return 0;

    // Backward, the step comes before p in travel.
    const u32 pOther = graph.OtherEnd(p, u);
    const u32 from = backward ? step.far : pOther;
    const u32 to = backward ? pOther : step.far;
    const CGeoPoint first[2] = {graph.Position(from), graph.Position(u)};
    const CGeoPoint second[2] = {graph.Position(u), graph.Position(to)};
    const CFixed turn = NormalizeAngle(TurnAngleBetweenPolylines(first, /*firstFromEnd=*/true, second,
                                                                 /*secondFromEnd=*/false));
    if (turn >= kSharpTurnFrom && turn <= kSharpTurnTo)
    {
        // On a sharp turn only going from one short connector to another still counts, and leaving
        // one costs nothing.
        a = a && shortBefore;
        b = false;
    }
    else
    {
        // Without a sharp turn, one short connector after another is charged as a connector turn,
        // not as a short connector; the two charges never add up.
        if (a && shortBefore)
            b = true;
        if (b)
            a = false;
    }

    u32 extra = 0;
    if (a)
    {
        extra += kShortConnectorSurcharge;
        newFlags |= kStateShortConnector;
    }
    if (b)
    {
        newFlags |= kStateConnectorTurn;
        // The surcharge is left out when the state reached already carries the flag. The shift
        // divides by 256, so 2560 adds 10.
        if (!(reachedFlags & kStateConnectorTurn))
            extra += uTurnSurcharge >> 8;
    }
    return extra;
}
