#include "routing/graph_search.h"

#include "mapdata/network_cell.h"
#include "routing/search_graph.h"

#include <cstring>
#include <deque>
#include <memory>

namespace
{
// Restriction surcharges raise the cost of states already expanded, which
// lets them be reached and expanded again. On sane data that happens a few
// times; this bound ends a search that a hostile cell keeps re-opening (the
// states then hold the costs found so far, each the cost of a real path).
u64 ExpansionBound(u32 states, u32 links)
{
    return 64ull * (static_cast<u64>(states) + links) + 1024;
}

// Takes entries until the queue is empty (or the bound is reached), drops
// those whose key is neither the priority key nor their state's cost, and
// expands the others.
template <class States, class Expand>
void Drain(SearchRunQueue& heap, const States& states, u64 bound, SearchStats* stats, Expand expand)
{
    while (!heap.Empty() && bound-- > 0)
    {
        const SearchHeap::Entry top = heap.Pop();
        if (top.key != kPriorityKey && top.key != CostKey(states[top.ref].cost))
            continue;
        if (stats)
            stats->expanded++;
        expand(top.ref);
    }
    if (stats)
        stats->pushes = heap.GetPushCount();
}

// One unreached state per node, keyed by its index: copied from a run of such
// states the workspace keeps (made once, as long as the largest cell). A
// caller's vector that already holds as many states (the same cell searched
// again) is overwritten in one block copy, not built state by state.
void InitStates(std::vector<SearchNodeState>& states, u32 count, GraphSearchWorkspace& ws)
{
    std::vector<SearchNodeState>& fresh = ws.freshNodes;
    for (u32 i = static_cast<u32>(fresh.size()); i < count; i++)
    {
        fresh.emplace_back();
        fresh.back().key = static_cast<u16>(i);
    }
    if (states.size() == count)
        std::memcpy(states.data(), fresh.data(), count * sizeof(SearchNodeState));
    else
        states.assign(fresh.begin(), fresh.begin() + count);
}

// Every link state unreached, likewise copied from a run the workspace keeps.
void ResetLinkStates(u32 count, GraphSearchWorkspace& ws)
{
    std::vector<LinkSearchState>& fresh = ws.freshLinks;
    if (fresh.size() < count)
        fresh.resize(count);
    if (ws.linkStates.size() == count)
        std::memcpy(ws.linkStates.data(), fresh.data(), count * sizeof(LinkSearchState));
    else
        ws.linkStates.assign(fresh.begin(), fresh.begin() + count);
}

// Link-direction states of LinkStateSearch: state s is link s % links,
// travelled against its stored direction from s = links on.
class LinkStates
{
public:
    LinkStates(const SearchGraph& graph, bool backward)
        : m_graph(graph), m_links(graph.LinkCount()), m_backward(backward)
    {
    }

    u32 Link(u32 s) const { return s < m_links ? s : s - m_links; }
    bool Against(u32 s) const { return s >= m_links; }
    u32 TravelFrom(u32 s) const { return Against(s) ? m_graph.End(Link(s)) : m_graph.Start(Link(s)); }
    u32 TravelTo(u32 s) const { return Against(s) ? m_graph.Start(Link(s)) : m_graph.End(Link(s)); }
    // The node the search stands at once it has taken the state.
    u32 StandsAt(u32 s) const { return m_backward ? TravelFrom(s) : TravelTo(s); }
    // The state of link l travelled from node `from`.
    u32 State(u32 l, u32 from) const { return from == m_graph.Start(l) ? l : l + m_links; }

private:
    const SearchGraph& m_graph;
    u32 m_links;
    bool m_backward;
};
} // namespace

i32 ShortestPathSearch(NodeIndexSet* excluded, const CNetworkCell* cell, u32 mode, u32 startNode,
                       std::vector<SearchNodeState>& states, const std::pair<u16, u16>* firstStep,
                       const RouteSearchParams& params, SearchStats* stats, GraphSearchWorkspace* workspace)
{
    // Cleared only on failure: a search overwrites the states in place.
    if (!cell || cell->GetNodeCount() == 0 || cell->GetLinkCount() == 0)
    {
        states.clear();
        return kSearchNoCell;
    }
    if (startNode >= cell->GetNodeCount())
    {
        states.clear();
        return kSearchBadStart;
    }

    const SearchGraph graph(*cell);
    const u32 nodes = graph.NodeCount();
    std::unique_ptr<GraphSearchWorkspace> local;
    if (!workspace)
        local = std::make_unique<GraphSearchWorkspace>();
    GraphSearchWorkspace& ws = workspace ? *workspace : *local;
    InitStates(states, nodes, ws);
    RestrictionIndex& restrictions = ws.restrictions.Of(*cell);

    std::vector<u8>& blocked = ws.blocked;
    blocked.assign(nodes, 0);
    if (excluded)
    {
        if (excluded->empty())
        {
            // Border nodes where the cell's roads end: leaving there leaves the cell.
            std::vector<u32>& ends = ws.ends;
            ends.assign(nodes, 0);
            for (u32 l = 0; l < graph.LinkCount(); l++)
            {
                ends[graph.Start(l)]++;
                if (graph.End(l) != graph.Start(l))
                    ends[graph.End(l)]++;
            }
            for (u32 n = cell->GetInnerNodeCount(); n < nodes; n++)
                if (ends[n] == 1)
                    excluded->insert(static_cast<u16>(n));
        }
        for (u16 n : *excluded)
            if (n < nodes)
                blocked[n] = 1;
    }
    const u16 onlyFirst = firstStep ? firstStep->second : kNoIndex;

    SearchRunQueue& heap = ws.heap;
    heap.Clear();
    heap.ResetPushCount();
    states[startNode].cost = 0;
    heap.Push(kPriorityKey, startNode);
    Drain(heap, states, ExpansionBound(nodes, graph.LinkCount()), stats, [&](u32 u) {
        const u16 p = states[u].enteringLink;
        // The links the path arrived on: node by node back to the start.
        auto chain = [&](u32 at, u32& link, u32& next) {
            link = states[at].enteringLink;
            next = states[at].predecessor == kNoIndex ? kNoChain : states[at].predecessor;
        };
        bool surcharge = false;
        const u32 degree = graph.Degree(u);
        for (u32 k = 0; k < degree; k++)
        {
            SearchStep step;
            if (!StepAt(graph, mode, u, k, /*backward=*/false, step) || step.link == p || graph.IsEndZone(step.link))
                continue;
            const u32 v = step.far;
            if (blocked[v])
                continue;
            if (firstStep && (v == startNode || (u == startNode && onlyFirst != kNoIndex && v != onlyFirst)))
                continue;
            const RestrictionVerdict verdict = CheckRestrictions(restrictions, step.link, p, false, u, chain);
            if (verdict.refused)
            {
                surcharge = verdict.longRefusal; // the last refusal decides
                continue;
            }

            const SearchNodeState& from = states[u];
            u8 flags = graph.IsConnector(step.link) ? kStateOverConnector : 0;
            const u32 extra =
                ConnectorTurnCost(graph, step, u, p, false, from.flags, states[v].flags, params.uTurnSurcharge, flags);
            const u32 cost = AddCost(AddCost(from.cost, step.cost), extra);
            if (cost >= states[v].cost)
                continue;
            const u8 firstSlot = u == startNode ? static_cast<u8>(k & 0x0F) : static_cast<u8>(from.slots & 0x0F);
            SearchNodeState& to = states[v];
            const u8 enteredSlot = graph.IsInner(v) ? static_cast<u8>(graph.PositionAt(v, step.link) & 0x0F)
                                                    : static_cast<u8>(to.slots >> 4);
            to.cost = cost;
            to.predecessor = static_cast<u16>(u);
            to.enteringLink = step.link;
            to.flags = flags;
            to.slots = static_cast<u8>(enteredSlot << 4 | firstSlot);
            heap.Push(verdict.priority ? kPriorityKey : CostKey(cost), v);
        }
        if (surcharge)
            states[u].cost = AddCost(states[u].cost, kRestrictionSurcharge);
    });
    return kSearchDone;
}

namespace
{
using Step = LinkStateArcTable::Step;
using StateSteps = LinkStateArcTable::StateSteps;

// A link-state search's tables and values, for its rare paths.
struct LinkStateSearchContext
{
    const SearchGraph& graph;
    const RestrictionIndex& restrictions;
    LinkSearchState* states;
    SearchNodeState* nodes;
    const Step* steps;
    const StateSteps* stateSteps;
    u64* room; // the open list's
    SearchHeap& heap;
    u32 links;
    u32 startLink;
    u32 mode;
    u32 uTurnSurcharge;
    bool backward;
    bool travelEndOnly = false; // forward: the start link is left only where it is travelled to
    // A state per link direction and progress into a forbidding sequence
    // (states from 2 x links on): no priority key, no surcharge.
    bool byProgress = false;

    // The link of a state.
    u32 LinkOf(u32 s) const
    {
        if (s < links)
            return s;
        return s < 2 * links ? s - links : restrictions.ProgressLink(backward, (s - 2 * links) >> 1);
    }
};

// The rare rules' verdict on a step: taken (with the priority key), passed
// over, or refused by a forbidding sequence (of three or more links).
struct RareStepVerdict
{
    enum Kind : u8
    {
        kTake,
        kTakeFirst,
        kPass,
        kRefuse,
        kRefuseLong,
    };
    u32 extra = 0; // the connector rule's surcharge
    u32 state = 0; // the state reached
    u8 flags = 0;  // what the state reached carries
    Kind kind = kTake;
};

// The step bits a state taken must look at, by its flags: end-zone links
// unless it is on one, short connectors, plain roads just after one (kPlain
// is the state's kStateShortConnector bit), and links of forbidding
// sequences.
constexpr u8 RareStepBits(u8 fromFlags)
{
    return static_cast<u8>(LinkStateArcTable::kRestricted | LinkStateArcTable::kShortConnector |
                           (fromFlags & kStateShortConnector) |
                           ((fromFlags & kStateEndZone) ? 0 : LinkStateArcTable::kEndZone));
}
struct RareStepBitsTable
{
    constexpr RareStepBitsTable()
    {
        for (u32 f = 0; f < 256; f++)
            bits[f] = RareStepBits(static_cast<u8>(f));
    }
    u8 bits[256] = {};
};
constexpr RareStepBitsTable kRareStepBits;
// The same with the steps to states that have no steps of their own, for a
// search that takes those where it reaches them.
struct RareOrNoStepsBitsTable
{
    constexpr RareOrNoStepsBitsTable()
    {
        for (u32 f = 0; f < 256; f++)
            bits[f] = static_cast<u8>(kRareStepBits.bits[f] | LinkStateArcTable::kReachesNoSteps);
    }
    u8 bits[256] = {};
};
constexpr RareOrNoStepsBitsTable kRareOrNoStepsBits;

// The rules that only some steps meet (end zones, forbidding sequences, the
// connector rule) for the step from state s taken at node u.
RareStepVerdict JudgeRareStep(const LinkStateSearchContext& c, u32 s, u32 u, u8 fromFlags, const Step& step)
{
    RareStepVerdict verdict;
    verdict.flags = step.flags;
    verdict.state = step.state;
    const u8 bits = step.bits;
    if ((bits & LinkStateArcTable::kEndZone) && !(fromFlags & kStateEndZone))
    {
        verdict.kind = RareStepVerdict::kPass;
        return verdict;
    }
    const u32 links = c.links;
    const u32 p = c.LinkOf(s);
    const u32 link = step.state < links ? step.state : step.state - links;
    if (bits & LinkStateArcTable::kRestricted)
    {
        // The links the path arrived on: state by state back to a start (a
        // state of the start link, whichever state it came from).
        const LinkSearchState* states = c.states;
        const u32 startLink = c.startLink;
        auto chain = [&c, states, startLink](u32 at, u32& onLink, u32& next) {
            onLink = c.LinkOf(at);
            next = onLink == startLink || states[at].predecessor == kNoIndex ? kNoChain : states[at].predecessor;
        };
        const RestrictionVerdict restriction = CheckRestrictions(c.restrictions, link, p, c.backward, s, chain);
        if (restriction.refused)
        {
            verdict.kind = restriction.longRefusal && !c.byProgress ? RareStepVerdict::kRefuseLong
                                                                     : RareStepVerdict::kRefuse;
            return verdict;
        }
        if (c.byProgress)
        {
            const u32 from = s < 2 * links ? RestrictionIndex::kNoProgress : (s - 2 * links) >> 1;
            const u32 progress = c.restrictions.NextProgress(c.backward, from, p, link);
            if (progress != RestrictionIndex::kNoProgress)
                verdict.state = 2 * links + 2 * progress + (step.state < links ? 0 : 1);
        }
        else if (restriction.priority)
            verdict.kind = RareStepVerdict::kTakeFirst;
    }
    if (bits & (LinkStateArcTable::kShortConnector | (fromFlags & kStateShortConnector)))
    {
        SearchStep turn;
        turn.link = static_cast<u16>(link);
        turn.far = c.graph.OtherEnd(link, u);
        turn.entry = c.backward ? turn.far : u;
        turn.cost = step.cost;
        verdict.extra = ConnectorTurnCostAt(c.graph, turn, u, p, c.backward, fromFlags, c.states[step.state].flags,
                                            c.uTurnSurcharge, verdict.flags);
    }
    return verdict;
}

// State s taken at node u over the steps [step, end) with every rule: the
// search's loop hands a state over from its first step that a rare rule
// may touch. A state that a sequence of three or more links stopped (the
// last refusal decides) costs kRestrictionSurcharge more afterwards, as does
// one that relaxed the second link of such a sequence (with the priority
// key). Out of line, so the loop keeps its registers for the plain steps.
[[gnu::noinline]] LocalRunQueue::Cursor ExpandWithRules(const LinkStateSearchContext& c, LocalRunQueue::Cursor cursor,
                                                        u32 s, u32 u, const Step* step, const Step* const end)
{
    LocalRunQueue open(c.room, c.heap, cursor);
    LinkSearchState* const states = c.states;
    u32 fromCost = states[s].cost;
    const u8 fromFlags = states[s].flags; // a state never relaxes itself: its flags stay
    const u8 rareBits = kRareStepBits.bits[fromFlags];
    bool surcharge = false;
    for (; step != end; ++step)
    {
        RareStepVerdict verdict;
        verdict.flags = step->flags;
        verdict.state = step->state;
        if (step->bits & rareBits)
        {
            verdict = JudgeRareStep(c, s, u, fromFlags, *step);
            if (verdict.kind >= RareStepVerdict::kPass)
            {
                if (verdict.kind != RareStepVerdict::kPass)
                    surcharge = verdict.kind == RareStepVerdict::kRefuseLong;
                continue;
            }
        }
        const u32 r = verdict.state;
        LinkSearchState& to = states[r];
        const u64 sum = static_cast<u64>(fromCost) + step->cost + verdict.extra;
        if (sum >= to.cost)
            continue;
        to.cost = static_cast<u32>(sum);
        to.predecessor = static_cast<u16>(s);
        to.flags = verdict.flags;
        if (verdict.kind == RareStepVerdict::kTakeFirst)
        {
            open.Push(kPriorityKey, r);
            fromCost = AddCost(fromCost, kRestrictionSurcharge);
            states[s].cost = fromCost;
            continue;
        }
        open.Push(CostKey(static_cast<u32>(sum)), r);
    }
    if (surcharge)
        states[s].cost = AddCost(fromCost, kRestrictionSurcharge);
    return open.GetCursor();
}

// State s taken at the node it stands at, from its step `step` on with every
// rule (the loop's hand-over; the node is read here, off the loop's registers).
[[gnu::noinline]] LocalRunQueue::Cursor ExpandRestWithRules(const LinkStateSearchContext& c,
                                                            LocalRunQueue::Cursor cursor, u32 s, const Step* step)
{
    const StateSteps& at = c.stateSteps[s];
    return ExpandWithRules(c, cursor, s, at.standsAt, step, c.steps + at.first + at.count);
}

// ExpandWithRules for the start state: its plain steps (those before the
// first a rare rule may touch) taken as the search's loop takes them.
LocalRunQueue::Cursor ExpandPlainFirst(const LinkStateSearchContext& c, LocalRunQueue::Cursor cursor, u32 s, u32 u,
                                       const Step* step, const Step* const end)
{
    LocalRunQueue open(c.room, c.heap, cursor);
    LinkSearchState* const states = c.states;
    const u32 fromCost = states[s].cost;
    const u8 rareBits = kRareStepBits.bits[states[s].flags];
    for (; step != end; ++step)
    {
        if (step->bits & rareBits)
            return ExpandWithRules(c, open.GetCursor(), s, u, step, end);
        const u32 r = step->state;
        LinkSearchState& to = states[r];
        const u64 sum = static_cast<u64>(fromCost) + step->cost;
        if (sum >= to.cost)
            continue;
        to.cost = static_cast<u32>(sum);
        to.predecessor = static_cast<u16>(s);
        to.flags = step->flags;
        open.Push(CostKey(static_cast<u32>(sum)), r);
    }
    return open.GetCursor();
}

// What the open list would have counted of the states an ordered search
// takes where it reaches them: entries put on it, and states expanded.
struct NoStepsCounts
{
    u64 taken = 0;
    u64 reached = 0;
};

// A state without steps reached from state s over `step` at a lower cost
// than it holds, in a search ordered by cost (IsOrderedByCost): taken at
// once, its node kept by the least cost and then the highest state index.
inline void TakeWithoutSteps(const LinkStateSearchContext& c, u32 s, u32 fromCost, const Step& step,
                             NoStepsCounts& counts)
{
    const u32 r = step.state;
    LinkSearchState& to = c.states[r];
    const u32 cost = fromCost + step.cost; // lower than the state's: no wrap
    counts.taken++;
    counts.reached += to.cost == kUnreachedCost;
    to.cost = cost;
    to.predecessor = static_cast<u16>(s);
    to.flags = step.flags;
    SearchNodeState& node = c.nodes[c.stateSteps[r].standsAt];
    if (cost < node.cost || (cost == node.cost && r > node.predecessor))
    {
        node.cost = cost;
        node.enteringLink = static_cast<u16>(r < c.links ? r : r - c.links);
        node.predecessor = static_cast<u16>(r);
    }
}

// The start state of a link-state search taken: the start link from each
// end it may be travelled towards (backward: entered at), its end node
// first, over the steps of the link's state standing there.
[[gnu::noinline]] LocalRunQueue::Cursor ExpandStart(const LinkStateSearchContext& c, LocalRunQueue::Cursor cursor,
                                                    u32 s)
{
    const SearchGraph& graph = c.graph;
    const u32 startLink = c.startLink;
    u32 at[2] = {kNoIndex, kNoIndex};
    u32 count = 0;
    const u32 ends[2] = {graph.End(startLink), graph.Start(startLink)};
    const u32 travelEnd = s < c.links ? graph.End(startLink) : graph.Start(startLink);
    for (u32 e : ends)
    {
        if (c.travelEndOnly && !c.backward && e != travelEnd)
            continue;
        const u32 entry = c.backward ? e : graph.OtherEnd(startLink, e);
        if (graph.CanEnter(startLink, c.mode, entry) && (count == 0 || at[0] != e))
            at[count++] = e;
    }
    for (u32 i = 0; i < count; i++)
    {
        const u32 e = at[i];
        const StateSteps& standing =
            c.stateSteps[e == (c.backward ? graph.Start(startLink) : graph.End(startLink)) ? startLink
                                                                                           : startLink + c.links];
        // The best arrival at the node, with the link it was made on.
        const u32 fromCost = c.states[s].cost;
        SearchNodeState& node = c.nodes[e];
        if (fromCost < node.cost)
        {
            node.cost = fromCost;
            node.enteringLink = static_cast<u16>(startLink);
            node.predecessor = static_cast<u16>(s);
        }
        cursor = ExpandPlainFirst(c, cursor, s, e, c.steps + standing.first, c.steps + standing.first + standing.count);
    }
    return cursor;
}

// The search of LinkStateSearch from its start state, one copy for both
// directions: the direction picks the step tables once, and only the rare
// rules out of line test it. The loop reads the step table and the state
// arrays through local pointers, and keeps its open list on its own stack. A
// state's steps leave out its own link, so the loop does not test for it;
// the rules that only some steps meet (an end-zone link, a forbidding
// sequence, the connector rule) are told by one test of the step's bits
// against those the state taken looks out for, and the state's remaining
// steps are then taken out of line, as is the start state. A state's
// predecessor is the state it was reached from, also on the start link
// (which the restrictions' walk back takes for a start).
template <bool kOrdered>
[[gnu::noinline]] void SearchLinkStates(const SearchGraph& graph, const LinkStateArcTable& table,
                                        const RestrictionIndex& restrictions, u32 mode, u32 startLink, u32 start,
                                        std::vector<SearchNodeState>& nodeStates, GraphSearchWorkspace& ws,
                                        const RouteSearchParams& params, bool backward, SearchStats* stats,
                                        bool travelEndOnly, u32 costBound, u32 stateCount)
{
    const u32 links = graph.LinkCount();
    LinkSearchState* const states = ws.linkStates.data();
    SearchNodeState* const nodes = nodeStates.data();
    const Step* const steps = table.Steps(backward);
    const StateSteps* const stateSteps = table.States(backward);
    const LinkStateSearchContext context{graph,      restrictions,          states,      nodes, steps,
                                         stateSteps, ws.openRoom,           ws.openHeap, links, startLink,
                                         mode,       params.uTurnSurcharge, backward,    travelEndOnly,
                                         stateCount > 2 * links};
    // The start state, the open list's first entry (with the priority key),
    // is taken before the loop.
    LocalRunQueue open(ws.openRoom, ws.openHeap);
    open.SetCursor(ExpandStart(context, open.GetCursor(), start));

    // Pops left before the bound: one counter where the loop keeps it.
    const u64 bound = ExpansionBound(stateCount, links);
    const u8* const rareBitsOf = kOrdered ? kRareOrNoStepsBits.bits : kRareStepBits.bits;
    u64 left = bound - 1, stale = 0;
    NoStepsCounts noSteps;
    // (Out of reach in a search ordered by cost: counted, not tested.)
    while (!open.Empty() && (kOrdered || left != 0))
    {
        left--;
        const u64 top = open.PopValue();
        const u32 s = static_cast<u32>(top);
        const u32 key = static_cast<u32>(top >> 32);
        const u32 fromCost = states[s].cost;
        if (key != CostKey(fromCost) && key != kPriorityKey) [[unlikely]]
        {
            stale++;
            continue;
        }
        // Only a surcharge on it lets the start state be reached again.
        if (!kOrdered && s == start) [[unlikely]]
        {
            open.SetCursor(ExpandStart(context, open.GetCursor(), s));
            continue;
        }
        // Past the bound: no cheaper state is left (a state put first by a
        // forbidding sequence's rule may come out of turn, and is passed over).
        if (fromCost > costBound) [[unlikely]]
        {
            if (key == kPriorityKey)
                continue;
            break;
        }
        const StateSteps at = stateSteps[s];
        // The best arrival at the node, with the link it was made on.
        SearchNodeState& node = nodes[at.standsAt];
        if (fromCost < node.cost || (kOrdered && fromCost == node.cost && s > node.predecessor))
        {
            node.cost = fromCost;
            // (An ordered search has no forbidding sequence, so no state past two per link.)
            node.enteringLink =
                static_cast<u16>(s < links ? s : kOrdered || s < 2 * links ? s - links : context.LinkOf(s));
            node.predecessor = static_cast<u16>(s);
        }
        const u8 rareBits = rareBitsOf[states[s].flags];
        for (const Step *step = steps + at.first, *const end = step + at.count; step != end; ++step)
        {
            if (const u8 rare = step->bits & rareBits) [[unlikely]]
            {
                // An end-zone link is never taken from off the end zone (a
                // state's end-zone flag is its link's), whatever else holds
                // for it: passed over here as the rules would pass it.
                if (rare & LinkStateArcTable::kEndZone)
                    continue;
                if (kOrdered && rare == LinkStateArcTable::kReachesNoSteps)
                {
                    if (static_cast<u64>(fromCost) + step->cost < states[step->state].cost)
                        TakeWithoutSteps(context, s, fromCost, *step, noSteps);
                    continue;
                }
                open.SetCursor(ExpandRestWithRules(context, open.GetCursor(), s, step));
                break;
            }
            // The sum is taken whole: at or above kUnreachedCost it is no
            // lower than any state's cost, as AddCost's would not be.
            const u32 r = step->state;
            LinkSearchState& to = states[r];
            const u64 sum = static_cast<u64>(fromCost) + step->cost;
            if (sum >= to.cost)
                continue;
            const u32 cost = static_cast<u32>(sum);
            to.cost = cost;
            to.predecessor = static_cast<u16>(s);
            to.flags = step->flags;
            open.Push(CostKey(cost), r);
        }
    }
    if (stats)
    {
        const u64 pops = bound - left;
        stats->expanded += pops - stale + noSteps.reached;
        stats->pushes = pops + noSteps.taken + open.Size();
    }
}
} // namespace

i32 LinkStateSearch(const CNetworkCell* cell, u32 mode, u32 startLink, bool startAtEnd,
                    std::vector<SearchNodeState>& nodeStates, bool backward, const RouteSearchParams& params,
                    SearchStats* stats, GraphSearchWorkspace* workspace, bool travelEndOnly, u32 costBound)
{
    // Cleared only on failure: a search overwrites the states in place.
    const auto fail = [&](i32 result) {
        nodeStates.clear();
        return result;
    };
    // Link states are numbered in 16 bits, two per link.
    if (!cell || cell->GetNodeCount() == 0 || cell->GetLinkCount() == 0 || cell->GetLinkCount() > 0x7FFF)
        return fail(kSearchNoCell);
    if (startLink >= cell->GetLinkCount())
        return fail(kSearchBadStart);

    std::unique_ptr<GraphSearchWorkspace> local;
    if (!workspace)
        local = std::make_unique<GraphSearchWorkspace>();
    GraphSearchWorkspace& ws = workspace ? *workspace : *local;
    const SearchGraph& graph = ws.GraphOf(*cell);
    const LinkStates ls(graph, backward);
    const u32 links = graph.LinkCount();

    // The start state: entered at the asked end, or (backward) at the other.
    u32 start = startAtEnd ? startLink + links : startLink;
    auto enterable = [&](u32 s) {
        return graph.CanEnter(startLink, mode, ls.TravelFrom(s)) &&
               graph.CostFrom(startLink, mode, ls.TravelFrom(s)) < kUnreachedCost;
    };
    if (!enterable(start))
    {
        start = start < links ? start + links : start - links;
        if (!backward || !enterable(start))
            return fail(kSearchStartBlocked);
    }

    InitStates(nodeStates, graph.NodeCount(), ws);
    RestrictionIndex& restrictions = ws.restrictions.Of(*cell);
    // Two states per link, and two per run into a forbidding sequence of
    // three or more links where the numbers fit in 16 bits (else the
    // sequences are kept by the priority key and surcharge alone).
    const u32 progress = 2 * restrictions.ProgressCount(backward);
    const u32 stateCount = progress != 0 && 2 * links + progress < kNoIndex ? 2 * links + progress : 2 * links;
    // A whole-cell search reaches most of its cell, so every state is reset
    // in one sweep rather than those reached listed one by one.
    ResetLinkStates(stateCount, ws);
    std::vector<LinkSearchState>& states = ws.linkStates;
    const LinkStateArcTable& steps = ws.steps.For(graph, mode, restrictions);
    steps.Prefetch(backward);

    states[start].cost = graph.CostFrom(startLink, mode, ls.TravelFrom(start));
    states[start].flags = graph.IsEndZone(startLink) ? kStateEndZone : 0;

    // With a table ordered by cost every state is taken once, all of one
    // cost after all cheaper ones and, as each was reached at that cost
    // before the first of them is taken, in turn from the highest index; so
    // a node keeps the least cost of its states and of those the highest
    // index. The search then takes a state without steps where it reaches
    // it, never putting it on the open list, and keeps the nodes by that
    // order wherever a state is taken; the start state is never reached
    // again. (The bound is out of reach: every step is taken at most once,
    // the start link's two states' steps, at most 255 each, once more by
    // ExpandStart.)
    const bool ordered =
        steps.IsOrderedByCost(backward) && steps.StepCount(backward) + 2 * 255 + 1 < ExpansionBound(stateCount, links);
    if (ordered)
        SearchLinkStates<true>(graph, steps, restrictions, mode, startLink, start, nodeStates, ws, params, backward,
                               stats, travelEndOnly, costBound, stateCount);
    else
        SearchLinkStates<false>(graph, steps, restrictions, mode, startLink, start, nodeStates, ws, params, backward,
                                stats, travelEndOnly, costBound, stateCount);
    return kSearchDone;
}

i32 CollectEndZoneArea(const CNetworkCell* cell, u32 startLink, LinkIndexSet& area)
{
    area.clear();
    if (!cell || cell->GetNodeCount() == 0 || cell->GetLinkCount() == 0)
        return kSearchNoCell;
    if (startLink >= cell->GetLinkCount())
        return kSearchBadStart;
    // Most links are no end-zone link: the record tells before the cell's
    // readers are laid out.
    if (!IsLinkFlagged(cell->GetLinkRecord(startLink)))
        return kSearchDone;
    const SearchGraph graph(*cell);

    std::deque<u16> queue{static_cast<u16>(startLink)};
    while (!queue.empty())
    {
        const u16 l = queue.front();
        queue.pop_front();
        if (!area.insert(l).second)
            continue;
        for (u32 node : {static_cast<u32>(graph.Start(l)), static_cast<u32>(graph.End(l))})
        {
            for (u32 k = 0; k < graph.Degree(node); k++)
            {
                const u16 next = graph.LinkAt(node, k);
                if (graph.IsEndZone(next) && !area.count(next))
                    queue.push_back(next);
            }
        }
    }
    return kSearchDone;
}

int CellLevelPathSearch::Search(CNetworkCell& baseCell, const CCellNodeTable& /*nodeTable*/, u32 level, u32 startNode,
                                std::vector<PathSearchResult>& results)
{
    results.clear();
    const i32 result =
        ShortestPathSearch(nullptr, &baseCell, level, startNode, m_states, nullptr, m_params, nullptr, &m_workspace);
    if (result != kSearchDone)
        return result;
    results.resize(m_states.size());
    for (size_t n = 0; n < m_states.size(); n++)
        results[n] = PathSearchResult{m_states[n].cost, m_states[n].slots};
    return 0;
}
