// The one-to-all searches, the end-zone collection and the rules all graph
// searches share, on cells drawn in code (tests/routing/search_sketch.h).
#include "routing/graph_search.h"

#include "routing/point_search.h"
#include "tests/routing/search_sketch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <set>

namespace
{
const RouteSearchParams kParams;

// Node costs of a one-to-all search from a node.
std::vector<SearchNodeState> FromNode(const CNetworkCell& cell, u32 start, u32 mode = 0)
{
    std::vector<SearchNodeState> states;
    EXPECT_EQ(ShortestPathSearch(nullptr, &cell, mode, start, states, nullptr, kParams), kSearchDone);
    return states;
}

std::vector<SearchNodeState> FromLink(const CNetworkCell& cell, u32 link, bool startAtEnd = false,
                                      bool backward = false)
{
    std::vector<SearchNodeState> states;
    EXPECT_EQ(LinkStateSearch(&cell, 0, link, startAtEnd, states, backward, kParams), kSearchDone);
    return states;
}

// The place of a link in a node's list.
u32 PositionIn(const CNetworkCell& cell, u32 node, u16 link)
{
    const u8* record = cell.GetNodeRecord(node);
    for (u32 k = 0; k < NodeFirstListLength(record); k++)
    {
        const u8* word = cell.GetLinkWordAddress(record, k);
        if ((word[0] | word[1] << 8) == link)
            return k;
    }
    return 0xFF;
}

// The link-state search's rules followed plainly, as a reference: node lists
// read from the records with every step tested in full, one state per link
// and direction, and per link direction and progress into a forbidding
// sequence of three or more links (numbered as the search numbers them), on
// a SearchHeap. Empty where the start cannot be entered.
std::vector<SearchNodeState> PlainLinkStateSearch(const CNetworkCell& cell, u32 startLink, bool startAtEnd,
                                                  bool backward)
{
    const SearchGraph graph(cell);
    const u32 links = graph.LinkCount();
    struct State
    {
        u32 cost = kUnreachedCost;
        u16 predecessor = kNoIndex;
        u8 flags = 0;
    };
    RestrictionIndex restrictions;
    restrictions.Build(cell);
    const u32 runs = restrictions.ProgressCount(backward);
    std::vector<State> states(2 * links + 2 * runs);
    auto linkOf = [&](u32 s) {
        return s < links ? s : s < 2 * links ? s - links : restrictions.ProgressLink(backward, (s - 2 * links) / 2);
    };
    auto along = [&](u32 s) { return s < links || (s >= 2 * links && s % 2 == 0); };
    auto travelFrom = [&](u32 s) { return along(s) ? graph.Start(linkOf(s)) : graph.End(linkOf(s)); };
    auto travelTo = [&](u32 s) { return along(s) ? graph.End(linkOf(s)) : graph.Start(linkOf(s)); };
    auto enterable = [&](u32 s) {
        return graph.CanEnter(startLink, 0, travelFrom(s)) && graph.CostFrom(startLink, 0, travelFrom(s)) < kUnreachedCost;
    };
    u32 start = startAtEnd ? startLink + links : startLink;
    if (!enterable(start))
    {
        start = start < links ? start + links : start - links;
        if (!backward || !enterable(start))
            return {};
    }
    std::vector<SearchNodeState> nodes(graph.NodeCount());
    for (u32 n = 0; n < nodes.size(); n++)
        nodes[n].key = static_cast<u16>(n);
    auto chain = [&](u32 at, u32& link, u32& next) {
        link = linkOf(at);
        next = states[at].predecessor == kNoIndex ? kNoChain : states[at].predecessor;
    };

    SearchHeap heap;
    states[start].cost = graph.CostFrom(startLink, 0, travelFrom(start));
    states[start].flags = graph.IsEndZone(startLink) ? kStateEndZone : 0;
    heap.Push(kPriorityKey, start);
    while (!heap.Empty())
    {
        const SearchHeap::Entry top = heap.Pop();
        const u32 s = top.ref;
        if (top.key != kPriorityKey && top.key != CostKey(states[s].cost))
            continue;
        const u32 p = linkOf(s);
        std::vector<u32> at;
        if (s == start)
        {
            for (u32 e : {graph.End(startLink), graph.Start(startLink)})
                if (graph.CanEnter(startLink, 0, backward ? e : graph.OtherEnd(startLink, e)) &&
                    (at.empty() || at[0] != e))
                    at.push_back(e);
        }
        else
        {
            at.push_back(backward ? travelFrom(s) : travelTo(s));
        }
        const u8 fromFlags = states[s].flags;
        for (u32 u : at)
        {
            u32 fromCost = states[s].cost;
            if (fromCost < nodes[u].cost)
            {
                nodes[u].cost = fromCost;
                nodes[u].enteringLink = static_cast<u16>(p);
                nodes[u].predecessor = static_cast<u16>(s);
            }
            bool surcharge = false;
            for (u32 k = 0; k < graph.Degree(u); k++)
            {
                SearchStep step;
                if (!StepAt(graph, 0, u, k, backward, step) || step.link == p)
                    continue;
                if (graph.IsEndZone(step.link) && !(fromFlags & kStateEndZone))
                    continue;
                const RestrictionVerdict verdict = CheckRestrictions(restrictions, step.link, p, backward, s, chain);
                if (verdict.refused)
                {
                    surcharge = verdict.longRefusal && runs == 0;
                    continue;
                }
                u32 r = step.entry == graph.Start(step.link) ? step.link : step.link + links;
                const u32 progress = restrictions.NextProgress(
                    backward, s < 2 * links ? RestrictionIndex::kNoProgress : (s - 2 * links) / 2, p, step.link);
                if (progress != RestrictionIndex::kNoProgress)
                    r = 2 * links + 2 * progress + (r < links ? 0 : 1);
                u8 flags = static_cast<u8>((graph.IsConnector(step.link) ? kStateOverConnector : 0) |
                                           (graph.IsEndZone(step.link) ? kStateEndZone : 0));
                const u32 extra = ConnectorTurnCost(graph, step, u, p, backward, fromFlags, states[r].flags,
                                                    kParams.uTurnSurcharge, flags);
                const u64 sum = static_cast<u64>(fromCost) + step.cost + extra;
                if (sum >= states[r].cost)
                    continue;
                states[r].cost = static_cast<u32>(sum);
                states[r].predecessor = step.link == startLink ? kNoIndex : static_cast<u16>(s);
                states[r].flags = flags;
                // Kept apart by progress, a sequence needs no priority key
                // or surcharge.
                const bool priority = verdict.priority && runs == 0;
                heap.Push(priority ? kPriorityKey : CostKey(states[r].cost), r);
                if (priority)
                {
                    fromCost = AddCost(fromCost, kRestrictionSurcharge);
                    states[s].cost = fromCost;
                }
            }
            if (surcharge)
                states[s].cost = AddCost(fromCost, kRestrictionSurcharge);
        }
    }
    return nodes;
}

} // namespace

// A -> B -> C is forbidden (kind 1); the node where C was refused pays 200.
//
//   n0 --A-- n1 --B-- n2 --C--> n3
//                      \         ^
//                       D-- n4 --E (one way)
TEST(GraphSearch, ForbiddenSequenceIsNeverFormed)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0), n3 = s.Node(300, 0), n4 = s.Node(250, 80);
    const u16 a = s.Link(n0, n1, 10), b = s.Link(n1, n2, 10), c = s.Link(n2, n3, 10, SearchSketch::kOneWay);
    const u16 d = s.Link(n2, n4, 10), e = s.Link(n4, n3, 10, SearchSketch::kOneWay);
    s.cell.AddSequence(1, {a, b, c});
    const auto cell = s.Load();
    ASSERT_TRUE(cell);

    const std::vector<SearchNodeState> nodes = FromNode(*cell, n0);
    EXPECT_EQ(nodes[n3].cost, 40u) << "around over D and E";
    EXPECT_EQ(nodes[n3].enteringLink, e);
    EXPECT_EQ(nodes[n4].cost, 30u) << "A, B, D is allowed";
    EXPECT_EQ(nodes[n4].predecessor, n2);
    EXPECT_EQ(nodes[n2].cost, 20u + kRestrictionSurcharge) << "the node C was refused from";

    EXPECT_EQ(FromLink(*cell, a)[n3].cost, 40u) << "a, b, d, e: the start link is paid";
    // Starting on B, the sequence cannot be completed: C is taken.
    EXPECT_EQ(FromLink(*cell, b)[n3].cost, 20u);

    const PointAnswer p = RunPoint(*cell, {kQueryNodeToNode, n0, n3});
    EXPECT_EQ(p.result, kSearchDone);
    EXPECT_EQ(p.path, (std::vector<u16>{a, b, d, e}));
    EXPECT_EQ(p.cost, 40u);
    // A two-link sequence is a forbidden turn, without surcharge.
    SearchSketch turn = s;
    turn.cell.graph.sequences = {{1, {b, c}}};
    const auto turnCell = turn.Load();
    EXPECT_EQ(FromNode(*turnCell, n0)[n2].cost, 20u);
    EXPECT_EQ(FromNode(*turnCell, n0)[n3].cost, 40u);
    // Kind 2 marks links but forbids nothing.
    SearchSketch marked = s;
    marked.cell.graph.sequences = {{2, {a, b, c}}};
    EXPECT_EQ(FromNode(*marked.Load(), n0)[n3].cost, 30u);
}

// A path that is into a forbidding sequence is kept apart from one that is
// not: the cheaper way onto B (over A) cannot go on with C, the dearer one
// (over E and F) can, and every search finds it. Backward, the sequence is
// driven the other way (C, B, A from n3), so the search meets it from its end.
//
//   n5 --S-- n0 --A-- n1 --B-- n2 --C-- n3
//              \      /
//               E- n4 F
TEST(GraphSearch, DearerWayIntoASequenceIsKept)
{
    constexpr u16 kAgainst = 0x8000;
    SearchSketch s;
    const u16 n5 = s.Node(-100, 0), n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0), n3 = s.Node(300, 0),
              n4 = s.Node(50, 80);
    const u16 sl = s.Link(n5, n0, 10), a = s.Link(n0, n1, 10), b = s.Link(n1, n2, 10), c = s.Link(n2, n3, 10);
    const u16 e = s.Link(n0, n4, 15), f = s.Link(n4, n1, 15);
    (void)n5;
    for (const bool backward : {false, true})
    {
        SCOPED_TRACE(backward ? "backward" : "forward");
        SearchSketch t = s;
        t.cell.AddSequence(backward ? 3 : 1, backward ? std::vector<u16>{c, b, a} : std::vector<u16>{a, b, c});
        const auto cell = t.Load();
        ASSERT_TRUE(cell);
        const std::vector<SearchNodeState> nodes = FromLink(*cell, sl, /*startAtEnd=*/backward, backward);
        EXPECT_EQ(nodes[n3].cost, 60u) << "S, E, F, B, C: the start link paid";
        EXPECT_EQ(nodes[n3].enteringLink, c);
        EXPECT_EQ(nodes[n2].cost, 30u) << "S, A, B";
        const PointAnswer p = backward ? RunPoint(*cell, {kQueryNodeToLinkBackward, n3, sl, /*direction=*/2})
                                       : RunPoint(*cell, {kQueryLinkToLink, sl, c});
        EXPECT_EQ(p.result, kSearchDone);
        EXPECT_EQ(p.cost, 60u);
        EXPECT_EQ(p.path, backward ? (std::vector<u16>{u16(c | kAgainst), u16(b | kAgainst), u16(f | kAgainst),
                                                       u16(e | kAgainst), u16(sl | kAgainst)})
                                   : (std::vector<u16>{sl, e, f, b, c}));
    }
}

// A connector cheaper than 40 entered after a gentle turn costs 50 more; after
// a sharp turn (120 to 240 degrees) nothing. An ordinary road left from such
// a connector costs the U-turn surcharge >> 8.
TEST(GraphSearch, ShortConnectorSurchargeFollowsTheTurn)
{
    struct Case
    {
        const char* name;
        double turnDegrees;
        u32 connectorCost;
        u32 extra;
    };
    const Case cases[] = {
        {"gentle 20", 20, 39, kShortConnectorSurcharge},
        {"right angle", 90, 39, kShortConnectorSurcharge},
        {"sharp 150", 150, 39, 0},
        {"sharp 125 to the other side", -125, 39, 0},
        {"not short", 20, 40, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SearchSketch s;
        const u16 n0 = s.Node(-100, 0), n1 = s.Node(0, 0);
        const double a = c.turnDegrees * M_PI / 180.0;
        const u16 n2 = s.Node(100 * std::cos(a), -100 * std::sin(a));
        const u16 road = s.Link(n0, n1, 100);
        s.Link(n1, n2, c.connectorCost, SearchSketch::kTwoWay | SearchSketch::kConnector);
        const auto cell = s.Load();
        const u32 expected = 100 + c.connectorCost + c.extra;
        EXPECT_EQ(FromNode(*cell, n0)[n2].cost, expected);
        EXPECT_EQ(FromLink(*cell, road)[n2].cost, expected);
        EXPECT_EQ(RunPoint(*cell, {kQueryNodeToNode, n0, n2}).cost, 100 + c.connectorCost)
            << "the path cost is the links'";
        EXPECT_EQ(FromNode(*cell, n0)[n2].flags & kStateShortConnector, c.extra ? kStateShortConnector : 0);
    }

    // Back onto an ordinary road after a short connector, gently.
    SearchSketch s;
    const u16 n0 = s.Node(-100, 0), n1 = s.Node(0, 0), n2 = s.Node(100, 10), n3 = s.Node(200, 20);
    s.Link(n0, n1, 100);
    s.Link(n1, n2, 39, SearchSketch::kTwoWay | SearchSketch::kConnector);
    s.Link(n2, n3, 100);
    const std::vector<SearchNodeState> nodes = FromNode(*s.Load(), n0);
    EXPECT_EQ(nodes[n3].cost, 100 + 39 + kShortConnectorSurcharge + 100 + (kParams.uTurnSurcharge >> 8));
    EXPECT_EQ(nodes[n3].flags & kStateConnectorTurn, kStateConnectorTurn);
}

// The link just arrived on is never taken back; the goal-directed search
// turns back only on the link it started on (at the U-turn surcharge when
// asked to charge it).
//
//   n0 --S-- n1 --M-- n2 (dead end)
TEST(GraphSearch, TurnsBackOnlyOnStartLinks)
{
    for (u16 sFlags : {SearchSketch::kTwoWay, SearchSketch::kOneWay})
    {
        SCOPED_TRACE(sFlags);
        SearchSketch s;
        const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0);
        const u16 sLink = s.Link(n0, n1, 10, sFlags);
        s.Link(n1, n2, 10);
        const auto cell = s.Load();

        const PointAnswer a = RunPoint(*cell, {kQueryLinkToNode, sLink, n0});
        if (sFlags == SearchSketch::kTwoWay)
        {
            EXPECT_EQ(a.result, kSearchDone);
            // Turned on, the start link is a second start: the path is the
            // link travelled back, at its own cost.
            EXPECT_EQ(a.path, (std::vector<u16>{static_cast<u16>(sLink | 0x8000)}));
            EXPECT_EQ(a.cost, 10u);
        }
        else
        {
            // S cannot be turned on, M may not be: n0 is out of reach.
            EXPECT_EQ(a.result, kSearchNotFound);
        }
        // The node search may be told where its first step goes: only to n2.
        std::vector<SearchNodeState> nodes;
        const std::pair<u16, u16> firstStep{n1, n2};
        ASSERT_EQ(ShortestPathSearch(nullptr, cell.get(), 0, n1, nodes, &firstStep, kParams), kSearchDone);
        EXPECT_EQ(nodes[n2].cost, 10u);
        EXPECT_EQ(nodes[n0].cost, kUnreachedCost);
    }
}

// With the U-turn penalty asked for, turning on the start link costs the
// U-turn surcharge, and a loop round the block wins.
//
//   n0 --S-- n1
//     \     /
//      - n3 -     (50 + 50)
TEST(GraphSearch, UturnPenaltyMakesTheLoopWin)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n3 = s.Node(50, -80);
    const u16 sLink = s.Link(n0, n1, 10);
    const u16 l1 = s.Link(n1, n3, 50), l2 = s.Link(n3, n0, 50);
    const auto cell = s.Load();
    for (bool penalty : {false, true})
    {
        const PointAnswer a =
            RunPoint(*cell, {.kind = kQueryLinkToNode, .source = sLink, .target = n0, .uTurnPenalty = penalty});
        ASSERT_EQ(a.result, kSearchDone);
        EXPECT_EQ(a.path, penalty ? (std::vector<u16>{sLink, l1, l2}) : (std::vector<u16>{u16(sLink | 0x8000)}));
        EXPECT_EQ(a.cost, penalty ? 110u : 10u);
    }
}

// End-zone links (flags 0x0C): a link-state search that starts on one goes on
// over the end-zone links joined to it, but once it left them never enters
// one again; the node search never uses them.
//
//   n0 ==E1== n1 ==E2== n2 --R-- n3 ==E3== n4
TEST(GraphSearch, EndZoneStartSpreadsButNeverReenters)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0), n3 = s.Node(300, 0), n4 = s.Node(400, 0);
    const u16 zone = SearchSketch::kTwoWay | SearchSketch::kEndZone;
    const u16 e1 = s.Link(n0, n1, 10, zone), e2 = s.Link(n1, n2, 10, zone);
    const u16 r = s.Link(n2, n3, 10);
    const u16 e3 = s.Link(n3, n4, 10, zone);
    const auto cell = s.Load();

    const std::vector<SearchNodeState> fromZone = FromLink(*cell, e1);
    EXPECT_EQ(fromZone[n2].cost, 20u);
    EXPECT_EQ(fromZone[n3].cost, 30u);
    EXPECT_EQ(fromZone[n4].cost, kUnreachedCost);
    EXPECT_EQ(FromLink(*cell, r)[n1].cost, kUnreachedCost);
    EXPECT_EQ(FromNode(*cell, n2)[n1].cost, kUnreachedCost);
    EXPECT_EQ(FromNode(*cell, n2)[n3].cost, 10u);

    LinkIndexSet area;
    EXPECT_EQ(CollectEndZoneArea(cell.get(), e2, area), kSearchDone);
    EXPECT_EQ(area, (LinkIndexSet{e1, e2}));
    EXPECT_EQ(CollectEndZoneArea(cell.get(), e3, area), kSearchDone);
    EXPECT_EQ(area, (LinkIndexSet{e3}));
    EXPECT_EQ(CollectEndZoneArea(cell.get(), r, area), kSearchDone);
    EXPECT_TRUE(area.empty());
    EXPECT_EQ(CollectEndZoneArea(cell.get(), 99, area), kSearchBadStart);
}

// Kind 5 starts on every link of the source node: an end-zone link is
// dropped under policy 0, and under policy 2 unless it is in the end-zone set.
//
//   s ==Z== t      (end zone, 10)
//   s --R-- m --Q-- t   (50 + 50)
TEST(GraphSearch, EndZonePoliciesOfTheLinkStartQuery)
{
    SearchSketch sk;
    const u16 src = sk.Node(0, 0), t = sk.Node(100, 0), m = sk.Node(50, 80);
    const u16 z = sk.Link(src, t, 10, SearchSketch::kTwoWay | SearchSketch::kEndZone);
    const u16 r = sk.Link(src, m, 50), q = sk.Link(m, t, 50);
    const auto cell = sk.Load();

    const LinkIndexSet withZ{z}, without;
    struct Case
    {
        u32 policy;
        const LinkIndexSet* set;
        std::vector<u16> path;
    };
    const Case cases[] = {
        {kEndZoneNever, &withZ, {r, q}},   {kEndZoneListed, &withZ, {z}},    {kEndZoneListed, &without, {r, q}},
        {kEndZoneListed, nullptr, {r, q}}, {kEndZoneContinue, nullptr, {z}}, // a start on an end-zone link carries its
                                                                             // bit
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "policy " << c.policy << (c.set == &withZ ? " with Z" : ""));
        const PointAnswer p = RunPoint(
            *cell,
            {.kind = kQueryNodeToNodeByLinks, .source = src, .target = t, .policy = c.policy, .endZones = c.set});
        EXPECT_EQ(p.result, kSearchDone);
        EXPECT_EQ(p.path, c.path);
    }
}

// Equal costs come out highest index first: the later node relaxes the
// common neighbour first and keeps it.
TEST(GraphSearch, TiesGoToTheHighestIndex)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 50), n2 = s.Node(100, -50), n3 = s.Node(200, 0);
    s.Link(n0, n1, 10);
    s.Link(n0, n2, 10);
    s.Link(n1, n3, 10);
    const u16 last = s.Link(n2, n3, 10);
    const auto cell = s.Load();
    const std::vector<SearchNodeState> nodes = FromNode(*cell, n0);
    EXPECT_EQ(nodes[n3].cost, 20u);
    EXPECT_EQ(nodes[n3].predecessor, n2);
    EXPECT_EQ(nodes[n3].enteringLink, last);

    SearchHeap heap;
    heap.Push(CostKey(5), 1);
    heap.Push(CostKey(5), 7);
    heap.Push(CostKey(4), 0);
    heap.Push(kPriorityKey, 2);
    EXPECT_EQ(heap.Pop().ref, 2u);
    EXPECT_EQ(heap.Pop().ref, 0u);
    EXPECT_EQ(heap.Pop().ref, 7u);
    EXPECT_EQ(heap.Pop().ref, 1u);
    EXPECT_EQ(heap.GetPushCount(), 4u);
}

// The open lists give the entries back largest first, equal entries as
// one, whatever the mix of pushes and pops: runs that stay short, runs that
// slide to the front of their room, runs that spill into the heap and the
// heap emptied back to a run, priority keys and cleared lists; keys that
// rise push by push (each the new front) pass the whole run.
TEST(GraphSearch, OpenListsPopInKeyThenReferenceOrder)
{
    struct Case
    {
        const char* name;
        u32 rounds;
        u32 pushesPerRound; // then as many pops, less popsShort
        u32 popsShort;
        u32 keyRange; // 0: each key above all before
    };
    const Case cases[] = {
        {"short runs", 200, 3, 0, 50},          {"run sliding in its room", 60, 5, 1, 1000},
        {"past the run limit", 20, 40, 0, 100}, {"heap drained and refilled", 30, 60, 0, 7},
        {"growing far past", 4, 3000, 500, 1u << 20}, {"rising keys", 40, 3, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        u32 state = 12345;
        auto next = [&state](u32 n) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % n;
        };
        u32 rising = 0;
        SearchHeap heap, localHeap;
        SearchRunQueue run;
        u64 room[LocalRunQueue::kRoom] = {};
        LocalRunQueue local(room, localHeap);
        std::multiset<u64> expected;
        for (u32 round = 0; round < c.rounds; round++)
        {
            for (u32 k = 0; k < c.pushesPerRound; k++)
            {
                const u32 key = next(10) == 0 ? kPriorityKey : c.keyRange ? next(c.keyRange) : ++rising;
                const u32 ref = next(8);
                heap.Push(key, ref);
                run.Push(key, ref);
                local.Push(key, ref);
                expected.insert(static_cast<u64>(key) << 32 | ref);
            }
            for (u32 k = c.popsShort; k < c.pushesPerRound; k++)
            {
                ASSERT_FALSE(run.Empty());
                ASSERT_FALSE(local.Empty());
                const u64 top = *expected.rbegin();
                expected.erase(std::prev(expected.end()));
                const SearchHeap::Entry a = heap.Pop(), b = run.Pop(), c = local.Pop();
                ASSERT_EQ(static_cast<u64>(a.key) << 32 | a.ref, top) << "round " << round;
                ASSERT_EQ(static_cast<u64>(b.key) << 32 | b.ref, top) << "round " << round;
                ASSERT_EQ(static_cast<u64>(c.key) << 32 | c.ref, top) << "round " << round;
            }
            ASSERT_EQ(run.Size(), expected.size());
            ASSERT_EQ(heap.Size(), expected.size());
            ASSERT_EQ(local.Size(), expected.size());
        }
        while (!local.Empty())
            local.Pop();
        run.Clear();
        heap.Clear();
        EXPECT_TRUE(run.Empty() && heap.Empty());
        run.Push(CostKey(9), 1);
        EXPECT_EQ(run.Pop().ref, 1u);
        EXPECT_EQ(run.GetPushCount(), c.rounds * c.pushesPerRound + 1);
    }
}

TEST(GraphSearch, RefusesCellsAndStartsItCannotSearch)
{
    SearchSketch noLinks;
    noLinks.Node(0, 0);
    noLinks.Node(10, 0);
    const auto bare = noLinks.Load();
    std::vector<SearchNodeState> states(3);
    EXPECT_EQ(ShortestPathSearch(nullptr, bare.get(), 0, 0, states, nullptr, kParams), kSearchNoCell);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(ShortestPathSearch(nullptr, nullptr, 0, 0, states, nullptr, kParams), kSearchNoCell);
    EXPECT_EQ(LinkStateSearch(bare.get(), 0, 0, false, states, false, kParams), kSearchNoCell);
    LinkIndexSet area{1};
    EXPECT_EQ(CollectEndZoneArea(bare.get(), 0, area), kSearchNoCell);
    EXPECT_TRUE(area.empty());
    EXPECT_EQ(RunPoint(*bare, {kQueryNodeToNode, 0, 1}).result, kSearchNoCell);

    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0);
    const u16 oneWay = s.Link(n0, n1, 10, SearchSketch::kOneWay);
    const auto cell = s.Load();
    EXPECT_EQ(ShortestPathSearch(nullptr, cell.get(), 0, 2, states, nullptr, kParams), kSearchBadStart);
    EXPECT_EQ(LinkStateSearch(cell.get(), 0, 1, false, states, false, kParams), kSearchBadStart);
    // Entered at its end, the one-way link is refused going forward; a
    // backward search takes it from its start instead.
    EXPECT_EQ(LinkStateSearch(cell.get(), 0, oneWay, /*startAtEnd=*/true, states, false, kParams), kSearchStartBlocked);
    EXPECT_EQ(LinkStateSearch(cell.get(), 0, oneWay, /*startAtEnd=*/true, states, /*backward=*/true, kParams),
              kSearchDone);
    EXPECT_EQ(RunPoint(*cell, {kQueryNodeToNode, 0, 2}).result, kSearchBadStart);
    EXPECT_EQ(RunPoint(*cell, {kQueryLinkToNode, 0xFFFF, 1}).result, kSearchBadStart);
    EXPECT_EQ(RunPoint(*cell, {6, 0, 1}).result, kSearchBadStart);
}

// A backward link-state search runs against travel: from the destination
// link it finds what reaching it costs from each node, and matches forbidden
// sequences from their front.
//
//   n0 --a--> n1 --b--> n2      (a then b forbidden)
//              \        /
//               c- n3 -d
TEST(GraphSearch, BackwardSearchFollowsLinksAgainstTravel)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0), n3 = s.Node(150, 100);
    const u16 a = s.Link(n0, n1, 10, SearchSketch::kOneWay);
    const u16 b = s.Link(n1, n2, 20, SearchSketch::kOneWay);
    s.Link(n1, n3, 5);
    s.Link(n3, n2, 5);
    const auto free = s.Load();
    const std::vector<SearchNodeState> open = FromLink(*free, b, false, /*backward=*/true);
    EXPECT_EQ(open[n1].cost, 20u);
    EXPECT_EQ(open[n3].cost, 25u);
    EXPECT_EQ(open[n2].cost, 30u) << "d, c, then b";
    EXPECT_EQ(open[n0].cost, 30u);

    s.cell.AddSequence(1, {a, b});
    const std::vector<SearchNodeState> back = FromLink(*s.Load(), b, false, /*backward=*/true);
    EXPECT_EQ(back[n3].cost, 25u);
    EXPECT_EQ(back[n0].cost, kUnreachedCost) << "b can be reached from n0 only right after a";
}

// Mended: a forbidden sequence matches only the links right before the one
// tried. (Comparing the link before those instead when one differs would
// refuse B after A, X below, which no restriction forbids, and cut n3 off.)
//
//   n0 --A-- n1 ==X== n2     X and B both join n1 and n2; A then B and A then
//             |  ==B==       C are forbidden: n3 is reached by A, X, B, C
//             C
//             n3
TEST(GraphSearch, SequenceMatchesOnlyTheLinksRightBeforeMended)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0), n3 = s.Node(100, -100);
    const u16 a = s.Link(n0, n1, 10), x = s.Link(n1, n2, 10), b = s.Link(n1, n2, 10), c = s.Link(n1, n3, 10);
    s.cell.AddSequence(1, {a, b});
    s.cell.AddSequence(1, {a, c});
    const auto cell = s.Load();
    EXPECT_EQ(FromLink(*cell, a)[n3].cost, 10u + 10 + 10 + 10);
    const PointAnswer p = RunPoint(*cell, {kQueryLinkToLink, a, c});
    EXPECT_EQ(p.result, kSearchDone);
    EXPECT_EQ(p.path, (std::vector<u16>{a, x, u16(b | 0x8000), c}));
}

// Mended: the link-state search hands back, per node, the link of the
// arrival whose cost it gives, not the link of whichever relaxation came
// last (here the dearer way over M and L2 is relaxed after L1).
//
//   n0 --A-- n1 --L1 (10)-- n2
//             \            /
//              M (5)- n3 -L2 (10)
TEST(GraphSearch, LinkStateNodeKeepsTheLinkOfItsBestArrivalMended)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0), n3 = s.Node(150, -60);
    const u16 a = s.Link(n0, n1, 10), l1 = s.Link(n1, n2, 10);
    s.Link(n1, n3, 5);
    s.Link(n3, n2, 10);
    const std::vector<SearchNodeState> nodes = FromLink(*s.Load(), a);
    EXPECT_EQ(nodes[n2].cost, 20u);
    EXPECT_EQ(nodes[n2].enteringLink, l1);
}

// Mended: sums of costs stop at the unreached cost instead of wrapping round
// to a cheap one.
TEST(GraphSearch, CostSumsSaturateInsteadOfWrapping)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0);
    s.Link(n0, n1, 3000000000u);
    s.Link(n1, n2, 1300000000u); // 4.3e9 would wrap to 5,032,704
    const auto cell = s.Load();
    const std::vector<SearchNodeState> nodes = FromNode(*cell, n0);
    EXPECT_EQ(nodes[n1].cost, 3000000000u);
    EXPECT_EQ(nodes[n2].cost, kUnreachedCost);
    EXPECT_EQ(AddCost(3999999999u, 1), kUnreachedCost);
    EXPECT_EQ(AddCost(0xFFFFFFFFu, 0xFFFFFFFFu), kUnreachedCost);
}

// The level rebuild of the network file set runs ShortestPathSearch, excluding
// border dead ends when asked, and hands back costs and slot bytes.
TEST(GraphSearch, ExcludesBorderDeadEndsAndServesTheLevelRebuild)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0), n3 = s.Node(100, 100);
    s.Link(n0, n1, 10);
    const u16 toBorder = s.Link(n1, n2, 10);
    const u16 up = s.Link(n1, n3, 10);
    s.cell.graph.innerNodes = 2; // n2 and n3 are border nodes, each ending one link
    const auto cell = s.Load();

    NodeIndexSet excluded;
    std::vector<SearchNodeState> nodes;
    ASSERT_EQ(ShortestPathSearch(&excluded, cell.get(), 0, n0, nodes, nullptr, kParams), kSearchDone);
    EXPECT_EQ(excluded, (NodeIndexSet{n2, n3}));
    EXPECT_EQ(nodes[n2].cost, kUnreachedCost);
    NodeIndexSet onlyN3{n3};
    ASSERT_EQ(ShortestPathSearch(&onlyN3, cell.get(), 0, n0, nodes, nullptr, kParams), kSearchDone);
    EXPECT_EQ(nodes[n2].cost, 20u);

    CellLevelPathSearch level;
    std::vector<PathSearchResult> results;
    CCellNodeTable table;
    ASSERT_EQ(level.Search(*cell, table, 0, n1, results), 0);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[n3].cost, 10u);
    // Low nibble: the link's place in the start node's list; high nibble its
    // place at the node reached, for inner nodes (n3 is not one).
    EXPECT_EQ(results[n3].byte & 0x0F, PositionIn(*cell, n1, up));
    EXPECT_EQ(results[n0].byte, static_cast<u8>(0 << 4 | 0));
    EXPECT_EQ(results[n2].byte & 0x0F, PositionIn(*cell, n1, toBorder));
    EXPECT_NE(level.Search(*cell, table, 0, 9, results), 0);
}

// Wired into the network file set, the node search rebuilds a cell's level
// tables after a link override: the table link n0 -> n2 costs what the
// overridden road now costs.
TEST(GraphSearch, RebuildsTheLevelTablesOfTheNetworkSet)
{
    TestNetwork net;
    TestRegion& aut = net.AddRegion(u"aut", u"aut");
    TestCell& cell = aut.Cell(0);
    const u16 n0 = cell.AddNode(0, 0), n1 = cell.AddNode(3200, 0), n2 = cell.AddNode(6400, 0);
    const u16 a = cell.AddLink(n0, n1, {10, 10, 10, 10});
    cell.AddLink(n1, n2, {20, 20, 20, 20});
    for (u16 n : {n0, n1, n2})
        cell.AddGraphNode(static_cast<i32>(n) * 3200, 0);
    cell.AddGraphLink(n0, n2, {30, 30, 30, 30});
    CellLevelPathSearch search;
    net.Set().SetPathSearch(&search);
    ASSERT_TRUE(net.Load()) << net.Error();

    CLinkAttrRecord record;
    record.flags = 0xC0;
    record.id = aut.LinkId(0, a);
    record.groupA = record.groupB = {50, 50, 50, 50};
    net.Set().SetLinkAttributes(record);
    const std::unique_ptr<CNetworkCell> loaded = net.Set().LoadCell(0, aut.CellId(0));
    ASSERT_TRUE(loaded);
    u16 target = 0;
    EXPECT_EQ(CNetworkCell::GetLinkTableValue(*loaded->GetNodeTable(), 0, n0, 0, target), 50u + 20u);
    EXPECT_EQ(target, n2);
}

// A workspace kept across searches reuses what it derived from a cell only
// while the cell's costs and flags are unchanged: a cost written between two
// searches counts in the second, and searches alternating over three cells
// each give what a fresh workspace gives.
//
//   n0 --A-- n1 --B-- n2
//             \       /
//              C- n3 D
TEST(GraphSearch, KeptWorkspaceSeesCostWritesAndOtherCells)
{
    SearchSketch s;
    const u16 n0 = s.Node(0, 0), n1 = s.Node(100, 0), n2 = s.Node(200, 0), n3 = s.Node(150, -60);
    const u16 a = s.Link(n0, n1, 10), b = s.Link(n1, n2, 10);
    s.Link(n1, n3, 8);
    s.Link(n3, n2, 8);
    const auto cell = s.Load();
    GraphSearchWorkspace ws;
    std::vector<SearchNodeState> states;
    ASSERT_EQ(LinkStateSearch(cell.get(), 0, a, false, states, false, kParams, nullptr, &ws), kSearchDone);
    EXPECT_EQ(states[n2].cost, 20u);

    const u32 dearer[4] = {30, 30, 30, 30};
    ASSERT_TRUE(cell->SetLinkValues(b, dearer, /*own=*/true));
    ASSERT_EQ(LinkStateSearch(cell.get(), 0, a, false, states, false, kParams, nullptr, &ws), kSearchDone);
    EXPECT_EQ(states[n2].cost, 26u) << "over C and D once B costs 30";

    SearchSketch t;
    const u16 m0 = t.Node(0, 0), m1 = t.Node(50, 0), m2 = t.Node(100, 0);
    const u16 e = t.Link(m0, m1, 3);
    t.Link(m1, m2, 4);
    const auto other = t.Load();
    const auto third = s.Load();
    for (int round = 0; round < 2; round++)
        for (const CNetworkCell* c : {cell.get(), other.get(), third.get()})
        {
            const u32 link = c == other.get() ? e : a;
            const u32 far = c == other.get() ? m2 : n2;
            ASSERT_EQ(LinkStateSearch(c, 0, link, false, states, false, kParams, nullptr, &ws), kSearchDone);
            EXPECT_EQ(states[far].cost, FromLink(*c, link)[far].cost) << "round " << round;
        }

    // A cell sharing another's link graph gets a blob of its own with its
    // first write, the other's left as it was: the kept workspace reads the
    // new one.
    const auto shared = s.Load();
    shared->CopyLinkGraph(*third);
    ASSERT_EQ(LinkStateSearch(shared.get(), 0, a, false, states, false, kParams, nullptr, &ws), kSearchDone);
    EXPECT_EQ(states[n2].cost, 20u);
    ASSERT_TRUE(shared->SetLinkValues(b, dearer, /*own=*/true));
    ASSERT_EQ(LinkStateSearch(shared.get(), 0, a, false, states, false, kParams, nullptr, &ws), kSearchDone);
    EXPECT_EQ(states[n2].cost, 26u) << "over C and D once B costs 30";
}

// A kept workspace keeps nothing of one search for the next: searches
// from links all over, both ways round and in both directions, alternating
// between three grids with one-ways, short connectors, end-zone links and
// forbidden turns, give what searches with a workspace of their own give,
// and what the rules followed plainly give (the search's step tables left
// out nothing and changed no order of equal costs).
TEST(GraphSearch, KeptWorkspaceMatchesFreshSearchesOnRandomGrids)
{
    // The largest grid's searches hold more open states than a short run.
    const std::unique_ptr<CNetworkCell> cells[3] = {RuleGrid(7, 1), RuleGrid(5, 2), RuleGrid(18, 3)};

    GraphSearchWorkspace kept;
    std::vector<SearchNodeState> states, fresh;
    for (u32 l = 0; l < cells[0]->GetLinkCount(); l++)
        for (u32 variant = 0; variant < 4; variant++)
            for (const auto& cell : cells)
            {
                const u32 link = l * (cell->GetLinkCount() / cells[0]->GetLinkCount() + 1) % cell->GetLinkCount();
                const bool atEnd = variant & 1, backward = variant & 2;
                SCOPED_TRACE(testing::Message() << "link " << link << " variant " << variant);
                const i32 r = LinkStateSearch(cell.get(), 0, link, atEnd, states, backward, kParams, nullptr, &kept);
                ASSERT_EQ(r, LinkStateSearch(cell.get(), 0, link, atEnd, fresh, backward, kParams));
                const std::vector<SearchNodeState> plain = PlainLinkStateSearch(*cell, link, atEnd, backward);
                ASSERT_EQ(r == kSearchDone, !plain.empty());
                ASSERT_EQ(states.size(), fresh.size());
                ASSERT_EQ(states.size(), plain.size());
                for (size_t n = 0; n < states.size(); n++)
                {
                    ASSERT_EQ(states[n].cost, fresh[n].cost) << "node " << n;
                    ASSERT_EQ(states[n].enteringLink, fresh[n].enteringLink) << "node " << n;
                    ASSERT_EQ(states[n].predecessor, fresh[n].predecessor) << "node " << n;
                    ASSERT_EQ(states[n].cost, plain[n].cost) << "node " << n;
                    ASSERT_EQ(states[n].enteringLink, plain[n].enteringLink) << "node " << n;
                    ASSERT_EQ(states[n].predecessor, plain[n].predecessor) << "node " << n;
                }
            }
}

namespace
{
// A grid like RuleGrid's without forbidding sequences, whose links cost
// 1..costRange (from 0 with zeroCosts), so that many states reach a node at
// one cost; every other node has a spur, where states of a search may have
// no steps of their own.
std::unique_ptr<CNetworkCell> TiedGrid(u32 size, u32 seed, u32 costRange, bool zeroCosts)
{
    GridDraws next{seed};
    SearchSketch s;
    const std::vector<u16> node = GridNodes(s, size, next);
    auto cost = [&]() { return zeroCosts ? next(costRange + 1) : 1 + next(costRange); };
    auto link = [&](u16 from, u16 to) {
        const u32 kind = next(10);
        if (kind == 0)
            return s.Link(from, to, 10 + next(25), SearchSketch::kTwoWay | SearchSketch::kConnector);
        if (kind == 9)
            return s.Link(from, to, cost(), SearchSketch::kTwoWay | SearchSketch::kEndZone);
        return s.Link(from, to, cost(), kind < 3 ? SearchSketch::kOneWay : SearchSketch::kTwoWay);
    };
    for (u32 r = 0; r < size; r++)
        for (u32 c = 0; c < size; c++)
        {
            const u16 at = node[r * size + c];
            if (c + 1 < size)
                link(at, node[r * size + c + 1]);
            if (r + 1 < size)
                link(at, node[(r + 1) * size + c]);
            if ((r + c) % 2 == 0 && c + 1 < size)
            {
                // A spur end met by a one-way from the next node too: a
                // state of the spur may have no steps (a one-way spur, or
                // a two-way one where only the one-way ends), and so may
                // the one-way's; each may tie with the other.
                const u16 end = s.Node(120.0 * c + 50, 120.0 * r + 60);
                s.Link(at, end, cost(), next(2) ? SearchSketch::kOneWay : SearchSketch::kTwoWay);
                s.Link(node[r * size + c + 1], end, cost(), SearchSketch::kOneWay);
            }
        }
    return s.Load();
}
} // namespace

// Without forbidding sequences and with no step free, a search takes its
// states in the order of their final costs and those without steps where it
// reaches them (no open list for them), each node keeping its least cost and
// of the states that reach it so, the one of the highest index: what the
// rules followed plainly give, on grids full of equal costs. With steps that
// cost nothing the search keeps every state on its open list.
TEST(GraphSearch, OrderedSearchesTakeDeadEndsWhereReachedAsThePlainRules)
{
    struct Case
    {
        u32 size, seed, costRange;
        bool zeroCosts;
    };
    const Case cases[] = {{6, 1, 2, false}, {9, 2, 3, false}, {14, 3, 1, false}, {7, 4, 2, true}};
    GraphSearchWorkspace kept;
    std::vector<SearchNodeState> states;
    for (const Case& c : cases)
    {
        const std::unique_ptr<CNetworkCell> cell = TiedGrid(c.size, c.seed, c.costRange, c.zeroCosts);
        const SearchGraph graph(*cell);
        RestrictionIndex restrictions;
        restrictions.Build(*cell);
        LinkStateArcTable table;
        table.Build(graph, 0, restrictions);
        for (u32 backward = 0; backward < 2; backward++)
            ASSERT_EQ(table.IsOrderedByCost(backward), !c.zeroCosts);
        for (u32 link = 0; link < cell->GetLinkCount(); link++)
            for (u32 variant = 0; variant < 4; variant++)
            {
                const bool atEnd = variant & 1, backward = variant & 2;
                SCOPED_TRACE(testing::Message() << "grid " << c.size << " link " << link << " variant " << variant);
                const i32 r = LinkStateSearch(cell.get(), 0, link, atEnd, states, backward, kParams, nullptr, &kept);
                const std::vector<SearchNodeState> plain = PlainLinkStateSearch(*cell, link, atEnd, backward);
                ASSERT_EQ(r == kSearchDone, !plain.empty());
                if (r != kSearchDone)
                    continue;
                ASSERT_EQ(states.size(), plain.size());
                for (size_t n = 0; n < states.size(); n++)
                {
                    ASSERT_EQ(states[n].cost, plain[n].cost) << "node " << n;
                    ASSERT_EQ(states[n].enteringLink, plain[n].enteringLink) << "node " << n;
                    ASSERT_EQ(states[n].predecessor, plain[n].predecessor) << "node " << n;
                }
            }
    }
}
