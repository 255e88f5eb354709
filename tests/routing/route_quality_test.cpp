// Route quality on the kit's maps compiled in one, about four and about
// sixteen cells: node-to-node plans and link-to-link calculations of a
// moving vehicle (Rebuild from a link travelled one way to another link),
// each checked against the line graph tools/netgraph writes (link directions
// with the turns between them; U-turns and forbidden turns left out) searched
// by python3-networkx. In shortest mode every route must be legal (a chain
// of allowed link directions, every step between them a turn of the line
// graph, the destination met only at the end) and as long as the line
// graph's optimum within 0.1 %; a pair the line graph cannot connect must
// fail. A moving vehicle may turn round on its link at the start, at the
// U-turn surcharge. The route's total cost is what its links cost (with that
// surcharge).
//
// Run with VQ_ROUTE_QUALITY_EXACT=1 for plans without estimate or budget (=budget:
// without the budget alone; =estimate: without the estimate alone), and
// VQ_ROUTE_QUALITY_ALL=1 to print every fault and route.
#include "core/text_convert.h"
#include "mapdata/network_db_set.h"
#include "routing/route_planner.h"
#include "tests/routing/planner_maps.h"
#include "tests/support/default_maps.h"
#include "tests/support/python_runner.h"
#include "tools/gridtown/grid_town.h"
#include "tools/netgraph/net_graph.h"
#include "tools/osm/osm_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace
{
// Queries: "n S T" (node S to node T) or "l A D B U" (link A travelled along
// (D 0) or against (D 1) its direction, to link B either way; turning round
// on A, where it stands or at its end, costs U more). Answers: the cheapest sum of the route's link
// costs (with U for a start turned round), or "none".
//
// The forbidden sequences of three or more links (PREFIX.sequences) are
// honoured by searching pairs (link direction, how much of a forbidden
// sequence the route has just driven): a trie of the sequences with
// Aho-Corasick fall-backs, a step that completes a sequence left out.
const char kLineGraph[] = R"(import sys
import networkx as nx
prefix = sys.stdin.readline().strip()
cost, leaving, arriving, succ = {}, {}, {}, {}
for line in open(prefix + '.states'):
    if line.startswith('#'):
        continue
    s, a, b, c = line.split()
    cost[s] = int(c)
    leaving.setdefault(int(a), []).append(s)
    arriving.setdefault(int(b), []).append(s)
    succ[s] = []
for line in open(prefix + '.links'):
    if line.startswith('#'):
        continue
    a, b, c = line.split()
    succ[a].append((b, int(c)))
# The trie: node 0 the root; goto[(t, link)], fail[t], done[t] (a forbidden
# sequence ends here or at a fall-back), last[t] its last link.
goto, fail, done, last = {}, {0: 0}, {0: False}, {0: None}
for line in open(prefix + '.sequences'):
    if line.startswith('#'):
        continue
    t = 0
    for link in line.split():
        if (t, link) not in goto:
            n = len(fail)
            goto[(t, link)] = n
            fail[n], done[n], last[n] = 0, False, link
        t = goto[(t, link)]
    done[t] = True
children = {}
for (t, link), n in goto.items():
    children.setdefault(t, []).append((link, n))
order = [n for _, n in children.get(0, [])]
while order:
    nxt = []
    for t in order:
        for link, n in children.get(t, []):
            f = fail[t]
            while f and (f, link) not in goto:
                f = fail[f]
            fail[n] = goto.get((f, link), 0) if goto.get((f, link), 0) != n else 0
            done[n] = done[n] or done[fail[n]]
            nxt.append(n)
    order = nxt
def step(t, link):
    while t and (t, link) not in goto:
        t = fail[t]
    return goto.get((t, link), 0)
def link_of(s):
    return s[:-1]
g = nx.DiGraph()
for s in cost:
    g.add_node((s, 0))
# Pairs (state, trie node): the root for every state, others as reached.
todo = [(s, 0) for s in cost] + [(s, t) for t in last if t for s in (last[t] + '+', last[t] + '-') if s in cost]
seen = set(todo)
while todo:
    s, t = todo.pop()
    for b, c in succ[s]:
        n = step(t, link_of(b))
        if done[n]:
            continue
        g.add_edge((s, t), (b, n), weight=c)
        if (b, n) not in seen:
            seen.add((b, n))
            todo.append((b, n))
ends = {}
for s, t in g.nodes:
    ends.setdefault(s, []).append((s, t))
for q in sys.stdin:
    f = q.split()
    if f[0] == 'n':
        sources = [(s, cost[s]) for s in leaving.get(int(f[1]), [])]
        targets = set(arriving.get(int(f[2]), []))
    else:
        s = f[1] + ('-' if f[2] == '1' else '+')
        back = f[1] + ('+' if f[2] == '1' else '-')
        sources = [(s, cost[s])] if s in cost else []
        if back in cost:
            sources.append((back, cost[back] + int(f[4])))
        targets = {t for t in (f[3] + '+', f[3] + '-') if t in cost}
    g.add_node('S')
    for s, c in sources:
        g.add_edge('S', (s, step(0, link_of(s))), weight=c)
    d = nx.single_source_dijkstra_path_length(g, 'S')
    g.remove_node('S')
    best = min((d[e] for t in targets for e in ends.get(t, []) if e in d), default=None)
    print('none' if best is None else best)
)";

constexpr u32 kShortest = 2;

struct LineGraph
{
    std::set<std::pair<u32, u16>> states;                               // (link, against)
    std::set<std::pair<std::pair<u32, u16>, std::pair<u32, u16>>> turns; // state to state
    std::vector<std::pair<u32, u16>> stateList;
    std::vector<std::vector<u32>> sequences; // forbidden, of three or more links (global ids)

    static std::pair<u32, u16> Parse(const std::string& name)
    {
        return {static_cast<u32>(std::stoul(name.substr(0, name.size() - 1))), name.back() == '-' ? u16{1} : u16{0}};
    }
    bool Load(const std::string& prefix)
    {
        std::ifstream s(prefix + ".states"), l(prefix + ".links");
        std::string line;
        while (std::getline(s, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream in(line);
            std::string name;
            in >> name;
            states.insert(Parse(name));
            stateList.push_back(Parse(name));
        }
        while (std::getline(l, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream in(line);
            std::string a, b;
            in >> a >> b;
            turns.insert({Parse(a), Parse(b)});
        }
        std::ifstream q(prefix + ".sequences");
        while (std::getline(q, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream in(line);
            std::vector<u32> sequence;
            for (u32 link = 0; in >> link;)
                sequence.push_back(link);
            sequences.push_back(sequence);
        }
        return !states.empty() && !turns.empty();
    }
};

struct Tally
{
    u32 plans = 0, routes = 0, failures = 0;
    u32 illegal = 0, dearer = 0, missed = 0, falseSuccess = 0, costMismatch = 0;
    std::string first; // the first fault, told
    std::vector<std::vector<PlannerRouteLink>> routeLinks; // every route found
    void Fault(u32& counter, const std::string& what)
    {
        counter++;
        if (std::getenv("VQ_ROUTE_QUALITY_ALL"))
            std::printf("  %s\n", what.c_str());
        if (first.empty())
            first = what;
    }
};

// The route's legality against the line graph: every entry an allowed link
// direction, each following entry a turn from the one before, the
// destination link only at the end (stopAt: the link, or kNoLink).
std::string Illegal(const LineGraph& g, const PlannerRoute& route, u32 stopAt, bool turnedStart)
{
    for (size_t i = 0; i < route.links.size(); i++)
    {
        const std::pair<u32, u16> here{route.links[i].linkId, route.links[i].direction};
        if (!g.states.count(here))
            return "entry " + std::to_string(i) + " travels link " + std::to_string(here.first) + " a forbidden way";
        if (i > 0)
        {
            const std::pair<u32, u16> before{route.links[i - 1].linkId, route.links[i - 1].direction};
            const bool turnedAtItsEnd = i == 1 && turnedStart && before.first == here.first;
            if (!turnedAtItsEnd && !g.turns.count({before, here}))
                return "entries " + std::to_string(i - 1) + ", " + std::to_string(i) + " (" +
                       std::to_string(before.first) + ", " + std::to_string(here.first) + ") are no allowed turn";
        }
        if (stopAt != kNoLink && here.first == stopAt && i + 1 != route.links.size())
            return "the route passes over its destination link at entry " + std::to_string(i);
        for (const std::vector<u32>& sequence : g.sequences)
            if (i + 1 >= sequence.size() &&
                std::equal(sequence.begin(), sequence.end(), route.links.begin() + (i + 1 - sequence.size()),
                           [](u32 id, const PlannerRouteLink& l) { return id == l.linkId; }))
                return "entries " + std::to_string(i + 1 - sequence.size()) + " to " + std::to_string(i) +
                       " drive a forbidden sequence";
    }
    return {};
}

void Check(PlannerMap& map, const LineGraph& g, const std::string& answer, i32 result, const PlannerRoute& route,
           u32 from, u32 to, u32 stopAt, u32 turnedStart, const std::string& what, Tally& tally)
{
    tally.plans++;
    const bool done = result == kPlanDone || result == kRebuildDone;
    if (answer == "none")
    {
        if (done)
        {
            std::string links;
            for (const PlannerRouteLink& l : route.links)
                links += " " + std::to_string(l.linkId) + (l.direction ? "-" : "+");
            tally.Fault(tally.falseSuccess, what + ": success where the line graph has no route:" + links);
        }
        else
            tally.failures++;
        return;
    }
    if (!done)
    {
        tally.Fault(tally.missed, what + ": status " + std::to_string(result) + ", line graph " + answer);
        return;
    }
    tally.routes++;
    tally.routeLinks.push_back(route.links);
    if (from != kNoLink)
    {
        const testing::AssertionResult chain = map.IsChain(route, from, to);
        if (!chain)
        {
            tally.Fault(tally.illegal, what + ": " + chain.message());
            return;
        }
    }
    if (const std::string fault = Illegal(g, route, stopAt, turnedStart != 0); !fault.empty())
    {
        std::string links;
        for (const PlannerRouteLink& l : route.links)
            links += " " + std::to_string(l.linkId) + (l.direction ? "-" : "+");
        tally.Fault(tally.illegal, what + ": " + fault + ":" + links);
        return;
    }
    if (std::getenv("VQ_ROUTE_QUALITY_ALL"))
    {
        std::printf("  route of %s:", what.c_str());
        for (const PlannerRouteLink& l : route.links)
        {
            u32 cellId = 0;
            u16 index = 0;
            map.Set().FindLinkCell(l.linkId, cellId, index);
            std::printf(" %u%c(c%u)", l.linkId, l.direction ? '-' : '+', cellId);
        }
        std::printf("\n");
    }
    const u32 optimum = static_cast<u32>(std::stoul(answer));
    const u32 laid = map.RouteCost(route, kShortest);
    if (static_cast<double>(laid + turnedStart) > optimum * 1.001)
        tally.Fault(tally.dearer, what + ": " + std::to_string(laid + turnedStart) + " against the optimum " + answer);
    if (route.totalCost != laid + turnedStart)
        tally.Fault(tally.costMismatch, what + ": total cost " + std::to_string(route.totalCost) + ", links " +
                                            std::to_string(laid));
}

// Node pairs and link-to-link calculations on one compiled map (mapLandmarks:
// RoutePlanner::SetMapLandmarks).
void Sweep(PlannerMap& map, u32 pairs, Tally& tally, bool mapLandmarks = true)
{
    TempDir work;
    std::string error;
    NetGraphOptions options;
    options.mode = kShortest;
    EXPECT_TRUE(WriteDataSetGraphs(map.Set(), options, work.Path("set"), error)) << error;
    LineGraph g;
    EXPECT_TRUE(g.Load(work.Path("set")));
    const std::vector<u32> nodes = map.Nodes();
    if (nodes.size() < 2 || g.stateList.size() < 2)
        return;

    RoutingContext context;
    context.parameterFile = Utf8ToWide(CStrA(work.Path("no-hl.cfg").c_str()));
    // A moving vehicle: turning round at the start costs the U-turn surcharge.
    ASSERT_NE(context.StartPenaltySwitch, 0);
    const u32 uTurn = context.params.uTurnSurcharge;
    if (std::getenv("VQ_ROUTE_QUALITY_EXACT"))
    {
        if (std::string(std::getenv("VQ_ROUTE_QUALITY_EXACT")) != "budget")
            context.params.farFactor = context.params.middleFactor = context.params.nearFactor = 0;
        if (std::string(std::getenv("VQ_ROUTE_QUALITY_EXACT")) != "estimate")
            context.unlimitedBudget = true;
    }
    std::mt19937 random(71);
    std::vector<std::pair<u32, u32>> nodePairs;
    std::vector<std::pair<std::pair<u32, u16>, u32>> linkPairs;
    std::ostringstream queries;
    for (u32 i = 0; i < pairs; i++)
    {
        const u32 s = nodes[random() % nodes.size()], t = nodes[random() % nodes.size()];
        if (s == t)
            continue;
        nodePairs.emplace_back(s, t);
        queries << "n " << s << ' ' << t << '\n';
    }
    for (u32 i = 0; i < pairs; i++)
    {
        const std::pair<u32, u16> start = g.stateList[random() % g.stateList.size()];
        const u32 destination = g.stateList[random() % g.stateList.size()].first;
        if (destination == start.first)
            continue;
        linkPairs.push_back({start, destination});
        queries << "l " << start.first << ' ' << start.second << ' ' << destination << ' ' << uTurn << '\n';
    }
    const std::vector<std::string> answers =
        RunPythonText(FindPython("networkx"), kLineGraph, work.Path("set") + "\n" + queries.str());
    EXPECT_EQ(answers.size(), nodePairs.size() + linkPairs.size());
    if (answers.size() != nodePairs.size() + linkPairs.size())
        return;

    size_t a = 0;
    for (const auto& [s, t] : nodePairs)
    {
        RoutePlanner planner(context, &map.Set(), kShortest);
        planner.SetMapLandmarks(mapLandmarks);
        const i32 r = planner.Plan(s, t, nullptr);
        Check(map, g, answers[a++], r, planner.GetResultRoute(), s, t, kNoLink, 0,
              "nodes " + std::to_string(s) + " -> " + std::to_string(t), tally);
    }
    for (const auto& [start, destination] : linkPairs)
    {
        RoutePlanner planner(context, &map.Set(), kShortest);
        planner.SetMapLandmarks(mapLandmarks);
        const i32 r = planner.Rebuild(start.first, static_cast<u8>(start.second), destination, 0, 0, 0);
        const std::string what = "link " + std::to_string(start.first) + (start.second ? "-" : "+") + " -> " +
                                 std::to_string(destination);
        const PlannerRoute& route = planner.GetResultRoute();
        if ((r == kRebuildDone || r == kPlanDone) && !route.links.empty() &&
            (route.links.front().linkId != start.first || route.links.back().linkId != destination))
        {
            tally.plans++;
            std::string links;
            for (const PlannerRouteLink& l : route.links)
                links += " " + std::to_string(l.linkId) + (l.direction ? "-" : "+");
            tally.Fault(tally.illegal,
                        what + ": the route does not run from the start link to the destination link:" + links);
            a++;
            continue;
        }
        // Turned round where it stands (the route starts the other way) or
        // at the link's end (the route drives it back).
        const bool turned = !route.links.empty() && (route.links.front().direction != start.second ||
                                                     (route.links.size() > 1 && route.links[1].linkId == start.first));
        Check(map, g, answers[a++], r, route, kNoLink, kNoLink, destination, turned ? uTurn : 0, what, tally);
    }
}

void Report(const char* name, u32 cells, const Tally& t)
{
    std::printf("%s in %u cells: %u plans, %u routes, %u failures; illegal %u, dearer %u, missed %u, false success "
                "%u, total cost off %u\n%s%s",
                name, cells, t.plans, t.routes, t.failures, t.illegal, t.dearer, t.missed, t.falseSuccess,
                t.costMismatch, t.first.empty() ? "" : "  first: ", t.first.empty() ? "" : (t.first + "\n").c_str());
}

struct KitCase
{
    bool berlin;
    u32 cellNodes;
    u32 dearer = 0; // tolerated
};

class RouteQuality : public testing::TestWithParam<KitCase>
{
};

TEST_P(RouteQuality, EveryRouteIsLegalAndShortest)
{
    if (FindPython("networkx").empty())
        GTEST_SKIP() << "python3-networkx is missing (scripts/bootstrap installs it)";
    const KitCase c = GetParam();
    PlannerMap map = PlannerMap::KitMap(c.berlin, c.cellNodes);
    if (!map.Missing().empty())
        GTEST_SKIP() << map.Error();
    ASSERT_TRUE(map.Loaded()) << map.Error();
    const u32 cells = map.Reports().front().networkCells;
    Tally t;
    Sweep(map, 120, t);
    Report(c.berlin ? "Berlin" : "West Oakland", cells, t);
    EXPECT_GT(t.routes, 100u);
    EXPECT_EQ(t.illegal, 0u) << t.first;
    EXPECT_LE(t.dearer, c.dearer) << t.first;
    EXPECT_EQ(t.missed, 0u) << t.first;
    EXPECT_EQ(t.falseSuccess, 0u) << t.first;
    EXPECT_EQ(t.costMismatch, 0u) << t.first;
}

// Berlin in about sixteen cells holds a moving vehicle that must turn round
// by a loop of roads in the cell beyond its start cell (link 134218966+ to
// 134217744): its route goes round the loop, not back where it stands.
INSTANTIATE_TEST_SUITE_P(KitMaps, RouteQuality,
                         testing::Values(KitCase{true, 1024}, KitCase{true, 220}, KitCase{true, 55},
                                         KitCase{false, 1024}, KitCase{false, 12}, KitCase{false, 4}),
                         [](const testing::TestParamInfo<KitCase>& info) {
                             return std::string(info.param.berlin ? "Berlin" : "WestOakland") + "_" +
                                    std::to_string(info.param.cellNodes);
                         });
} // namespace

namespace
{
// A turn of a route from one way onto another at a node of both.
struct WayTurn
{
    int64_t from = 0, to = 0, via = 0;
    std::vector<int64_t> viaWays;
};

std::string Relation(u64 id, const WayTurn& t, const char* kind)
{
    std::ostringstream xml;
    xml << "<relation id=\"" << id << "\" version=\"1\">\n"
        << "  <member type=\"way\" ref=\"" << t.from << "\" role=\"from\"/>\n";
    if (t.viaWays.empty())
        xml << "  <member type=\"node\" ref=\"" << t.via << "\" role=\"via\"/>\n";
    for (int64_t w : t.viaWays)
        xml << "  <member type=\"way\" ref=\"" << w << "\" role=\"via\"/>\n";
    xml << "  <member type=\"way\" ref=\"" << t.to << "\" role=\"to\"/>\n"
        << "  <tag k=\"type\" v=\"restriction\"/>\n  <tag k=\"restriction\" v=\"" << kind << "\"/>\n</relation>\n";
    return xml.str();
}
} // namespace

namespace
{
// Ways in a row along a route (a way's links in a row are one entry).
std::vector<int64_t> WaysOf(const std::vector<PlannerRouteLink>& links, std::map<u32, int64_t>& wayOf)
{
    std::vector<int64_t> ways;
    for (const PlannerRouteLink& l : links)
        if (ways.empty() || ways.back() != wayOf[l.linkId])
            ways.push_back(wayOf[l.linkId]);
    return ways;
}

// How often the routes drive the from-way, the via way and the to-way in a row.
u32 ViaRuns(const std::vector<std::vector<PlannerRouteLink>>& routes, const WayTurn& t, std::map<u32, int64_t>& wayOf)
{
    u32 n = 0;
    for (const std::vector<PlannerRouteLink>& links : routes)
    {
        const std::vector<int64_t> ways = WaysOf(links, wayOf);
        for (size_t i = 0; i + 2 < ways.size(); i++)
            n += ways[i] == t.from && ways[i + 1] == t.viaWays[0] && ways[i + 2] == t.to;
    }
    return n;
}

struct RestrictionCase
{
    u32 pairs = 150;
    bool namedTurns = false; // the node restrictions only between ways of different names (crossing streets)
    bool border = false;     // also restrictions whose ways lie in two cells (over a node and over a way)
    u32 dearer = 0, falseSuccess = 0; // tolerated
};

// Real restriction relations added to a map, at the turns its routes take
// most: a no_left_turn and an only_straight_on over a node, and one over a
// way; with rc.border also a no_left_turn from a way of one cell onto a way
// of another, an only_straight_on whose forbidden turns are such and two
// no_left_turns over a way whose ways lie in two cells (the planner must
// refuse them where the route joins cells). The compiler records each;
// afterwards every route is legal and shortest against the line graph
// (which leaves the recorded turns and sequences out) and none drives a way
// sequence. `compile` makes the map again with the XML
// added to its source.
void RestrictionSweep(PlannerMap& plain, const std::function<PlannerMap(const std::string&)>& compile,
                      const char* name, const RestrictionCase& rc)
{
    // The restrictions are picked by the routes of the plain map: those the
    // straight-line estimate's order lays, so the pick does not move with
    // which of two routes of equal cost another order lays.
    Tally before;
    Sweep(plain, rc.pairs, before, /*mapLandmarks=*/false);
    ASSERT_GT(before.routeLinks.size(), 100u);

    OsmModel model;
    std::string error;
    ASSERT_TRUE(ReadOsmFile(plain.Source(), OsmReadOptions(), model, error)) << error;
    std::map<int64_t, std::set<int64_t>> nodesOf; // road way -> OSM node ids
    std::map<int64_t, std::set<int64_t>> endsOf;  // road way -> its end nodes
    std::map<int64_t, std::u16string> nameOf;
    for (const OsmRoad& road : model.roads)
    {
        for (u32 n : road.nodes)
            nodesOf[road.wayId].insert(model.nodes[n].id);
        if (!road.nodes.empty())
            endsOf[road.wayId] = {model.nodes[road.nodes.front()].id, model.nodes[road.nodes.back()].id};
        nameOf[road.wayId] = road.name.native;
    }
    std::map<u32, int64_t> wayOf;
    for (const auto& [way, ids] : plain.Reports().front().wayLinks)
        for (u32 id : ids)
            wayOf[id] = way;
    // Whether the links of the ways all lie in one cell (the compiler keeps
    // a forbidding sequence within a cell).
    std::map<int64_t, u32> cellOfWay; // kNoCell: the way spans cells
    for (const auto& [way, ids] : plain.Reports().front().wayLinks)
    {
        u32 cell = kNoCell;
        for (u32 id : ids)
        {
            u32 c = kNoCell;
            u16 index = 0;
            plain.Set().FindLinkCell(id, c, index);
            cell = cell == kNoCell || cell == c ? c : kNoCell - 1;
        }
        cellOfWay[way] = cell >= kNoCell - 1 ? kNoCell : cell;
    }
    const auto oneCell = [&](std::initializer_list<int64_t> ways) {
        const u32 cell = cellOfWay[*ways.begin()];
        return cell != kNoCell && std::all_of(ways.begin(), ways.end(), [&](int64_t w) { return cellOfWay[w] == cell; });
    };
    // The one node two ways share, or 0.
    const auto shared = [&](int64_t a, int64_t b) {
        std::vector<int64_t> both;
        std::set_intersection(nodesOf[a].begin(), nodesOf[a].end(), nodesOf[b].begin(), nodesOf[b].end(),
                              std::back_inserter(both));
        return both.size() == 1 ? both.front() : int64_t{0};
    };
    // Turns between ways, and runs of three ways, by how often routes take them.
    std::map<std::pair<int64_t, int64_t>, u32> turns;
    std::map<std::vector<int64_t>, u32> runs;
    for (const std::vector<PlannerRouteLink>& links : before.routeLinks)
    {
        const std::vector<int64_t> ways = WaysOf(links, wayOf);
        for (size_t i = 0; i + 1 < ways.size(); i++)
            turns[{ways[i], ways[i + 1]}]++;
        for (size_t i = 0; i + 2 < ways.size(); i++)
            if (ways[i] != ways[i + 2])
                runs[{ways[i], ways[i + 1], ways[i + 2]}]++;
    }
    std::vector<std::pair<u32, std::pair<int64_t, int64_t>>> ranked;
    for (const auto& [turn, count] : turns)
        if (!rc.namedTurns || nameOf[turn.first] != nameOf[turn.second])
            ranked.push_back({count, turn});
    std::sort(ranked.rbegin(), ranked.rend());
    std::set<int64_t> drivable;
    for (const auto& [way, ids] : plain.Reports().front().wayLinks)
        drivable.insert(way);
    // A third drivable way at the node, or 0.
    const auto third = [&](const WayTurn& t) {
        for (int64_t way : drivable)
            if (way != t.from && way != t.to && nodesOf[way].count(t.via))
                return way;
        return int64_t{0};
    };
    // Every drivable way at the node in the cell of the first.
    const auto atNode = [&](int64_t via) {
        u32 cell = kNoCell;
        for (int64_t way : drivable)
            if (nodesOf[way].count(via))
            {
                if (cellOfWay[way] == kNoCell || (cell != kNoCell && cellOfWay[way] != cell))
                    return false;
                cell = cellOfWay[way];
            }
        return true;
    };
    std::vector<WayTurn> node;
    std::set<int64_t> used;
    // The most taken turn; then the most taken one at a node with a third
    // way, which only_straight_on sends onto that way.
    WayTurn straight;
    for (const auto& [count, turn] : ranked)
    {
        const int64_t via = shared(turn.first, turn.second);
        if (via == 0 || used.count(via) || !oneCell({turn.first, turn.second}))
            continue;
        WayTurn t{turn.first, turn.second, via, {}};
        if (node.empty())
        {
            node.push_back(t);
            used.insert(via);
        }
        else if (const int64_t other = third(t); other != 0 && atNode(via))
        {
            straight = t;
            straight.to = other;
            used.insert(via);
            break;
        }
    }
    ASSERT_EQ(node.size(), 1u);
    ASSERT_NE(straight.via, 0) << "no turn at a node with a third way";
    // The most taken turn between ways of two cells; then the most taken
    // one at a node with a third way, which only_straight_on sends onto that
    // way (so the turns it forbids lie between ways of two cells).
    WayTurn across, acrossStraight;
    for (const auto& [count, turn] : ranked)
    {
        const int64_t via = shared(turn.first, turn.second);
        if (!rc.border || via == 0 || used.count(via) || cellOfWay[turn.first] == kNoCell ||
            cellOfWay[turn.second] == kNoCell || cellOfWay[turn.first] == cellOfWay[turn.second])
            continue;
        const WayTurn t{turn.first, turn.second, via, {}};
        if (across.via == 0)
        {
            across = t;
            used.insert(via);
        }
        else if (const int64_t other = third(t); other != 0)
        {
            acrossStraight = t;
            acrossStraight.to = other;
            used.insert(via);
            break;
        }
    }
    ASSERT_EQ(across.via != 0, rc.border) << "no turn between ways of two cells";
    ASSERT_EQ(acrossStraight.via != 0, rc.border) << "no second turn between ways of two cells";
    WayTurn overWay;
    u32 best = 0;
    for (const auto& [run, count] : runs)
        // (The via way driven whole: from one end to the other.)
        if (count > best && shared(run[0], run[1]) != 0 && shared(run[1], run[2]) != 0 &&
            shared(run[0], run[1]) != shared(run[1], run[2]) && endsOf[run[1]].count(shared(run[0], run[1])) &&
            endsOf[run[1]].count(shared(run[1], run[2])) &&
            !used.count(shared(run[0], run[1])) && !used.count(shared(run[1], run[2])) &&
            oneCell({run[0], run[1], run[2]}))
        {
            best = count;
            overWay = {run[0], run[2], 0, {run[1]}};
        }
    ASSERT_GT(best, 0u);
    // With rc.border also a no_left_turn over a way whose ways lie in two
    // cells: the most taken run of three ways that ends turning left.
    std::map<int64_t, OsmPosition> positionOf;
    for (const OsmNode& n : model.nodes)
        positionOf[n.id] = n.pos;
    const auto turnsLeft = [&](const std::vector<int64_t>& run) {
        const int64_t a = shared(run[0], run[1]), b = shared(run[1], run[2]);
        if (!endsOf[run[2]].count(b) || endsOf[run[2]].size() != 2)
            return false;
        const int64_t c = *endsOf[run[2]].begin() == b ? *endsOf[run[2]].rbegin() : *endsOf[run[2]].begin();
        const OsmPosition p = positionOf[a], q = positionOf[b], r = positionOf[c];
        return int64_t{q.lon - p.lon} * (r.lat - q.lat) - int64_t{q.lat - p.lat} * (r.lon - q.lon) > 0;
    };
    // Two such runs: the via way in the from-way's cell, then in the to-way's.
    const auto acrossRun = [&](bool viaWithFrom) {
        WayTurn picked;
        u32 most = 0;
        for (const auto& [run, count] : runs)
            if (count > most && shared(run[0], run[1]) != 0 && shared(run[1], run[2]) != 0 &&
                shared(run[0], run[1]) != shared(run[1], run[2]) && endsOf[run[1]].count(shared(run[0], run[1])) &&
                endsOf[run[1]].count(shared(run[1], run[2])) && !used.count(shared(run[0], run[1])) &&
                !used.count(shared(run[1], run[2])) && run[1] != overWay.viaWays[0] &&
                std::all_of(run.begin(), run.end(), [&](int64_t w) { return cellOfWay[w] != kNoCell; }) &&
                cellOfWay[run[0]] != cellOfWay[run[2]] &&
                cellOfWay[run[1]] == cellOfWay[run[viaWithFrom ? 0 : 2]] && turnsLeft(run))
            {
                most = count;
                picked = {run[0], run[2], shared(run[0], run[1]), {run[1]}};
            }
        if (most > 0)
            used.insert({picked.via, shared(picked.viaWays[0], picked.to)});
        return picked;
    };
    const WayTurn acrossWay = rc.border ? acrossRun(true) : WayTurn{};
    const WayTurn acrossWayOn = rc.border ? acrossRun(false) : WayTurn{};
    ASSERT_EQ(acrossWay.via != 0 && acrossWayOn.via != 0, rc.border) << "no run of three ways in two cells";

    std::string relations = Relation(9100000001, node[0], "no_left_turn") +
                            Relation(9100000002, straight, "only_straight_on") +
                            Relation(9100000003, overWay, "no_straight_on");
    if (rc.border)
        relations += Relation(9100000004, across, "no_left_turn") +
                     Relation(9100000005, acrossStraight, "only_straight_on") +
                     Relation(9100000006, acrossWay, "no_left_turn") +
                     Relation(9100000007, acrossWayOn, "no_left_turn");
    PlannerMap restricted = compile(relations);
    ASSERT_TRUE(restricted.Loaded()) << restricted.Error();
    const TurnRestrictionStats& stats = restricted.Reports().front().turnRestrictions;
    EXPECT_GE(stats.sequences, plain.Reports().front().turnRestrictions.sequences + (rc.border ? 7 : 3));
    EXPECT_EQ(stats.leftOut, plain.Reports().front().turnRestrictions.leftOut);
    EXPECT_EQ(stats.acrossCells > plain.Reports().front().turnRestrictions.acrossCells, rc.border);
    std::printf("restrictions: %u sequences (%u before), %u left out\n", stats.sequences,
                plain.Reports().front().turnRestrictions.sequences, stats.leftOut);
    Tally after;
    Sweep(restricted, rc.pairs, after);
    Report(name, restricted.Reports().front().networkCells, after);
    EXPECT_GT(after.routes, 100u);
    EXPECT_EQ(after.illegal, 0u) << after.first;
    EXPECT_EQ(after.missed, 0u) << after.first;
    EXPECT_EQ(after.costMismatch, 0u) << after.first;
    EXPECT_LE(after.dearer, rc.dearer) << after.first;
    EXPECT_LE(after.falseSuccess, rc.falseSuccess) << after.first;
    // The way sequence: from-way, the via way's links, to-way, in a row.
    wayOf.clear();
    for (const auto& [way, ids] : restricted.Reports().front().wayLinks)
        for (u32 id : ids)
            wayOf[id] = way;
    EXPECT_EQ(ViaRuns(after.routeLinks, overWay, wayOf), 0u);
    EXPECT_GT(ViaRuns(before.routeLinks, overWay, wayOf), 0u);
    if (rc.border)
    {
        for (const WayTurn& t : {acrossWay, acrossWayOn})
        {
            std::printf("way sequence across cells: driven by %u routes before, %u after\n",
                        ViaRuns(before.routeLinks, t, wayOf), ViaRuns(after.routeLinks, t, wayOf));
            EXPECT_GT(ViaRuns(before.routeLinks, t, wayOf), 0u);
            EXPECT_EQ(ViaRuns(after.routeLinks, t, wayOf), 0u);
        }
        // Routes that turned from one cell's way onto the other's go round
        // now (legal and at the line graph's optimum, above); so do those
        // that left the only_straight_on's from-way by another way.
        const auto turnsTaken = [&](const Tally& t, const WayTurn& turn, bool only) {
            u32 n = 0;
            for (const std::vector<PlannerRouteLink>& links : t.routeLinks)
            {
                const std::vector<int64_t> ways = WaysOf(links, wayOf);
                for (size_t i = 0; i + 1 < ways.size(); i++)
                    n += ways[i] == turn.from &&
                         (only ? ways[i + 1] != turn.to && shared(ways[i], ways[i + 1]) == turn.via
                               : ways[i + 1] == turn.to);
            }
            return n;
        };
        for (const auto& [turn, only] : {std::pair{across, false}, std::pair{acrossStraight, true}})
        {
            std::printf("turn across cells: taken by %u routes before, %u after\n", turnsTaken(before, turn, only),
                        turnsTaken(after, turn, only));
            EXPECT_GT(turnsTaken(before, turn, only), 0u);
            EXPECT_EQ(turnsTaken(after, turn, only), 0u);
        }
    }
}
} // namespace

// On West Oakland, where the only way to some destinations would turn
// round mid-route: those plans fail, as the line graph (without U-turns) has
// no route either.
TEST(RouteQualityRestrictions, WestOaklandRelations)
{
    if (FindPython("networkx").empty())
        GTEST_SKIP() << "python3-networkx is missing (scripts/bootstrap installs it)";
    PlannerMap plain = PlannerMap::KitMap(false, 1024);
    if (!plain.Missing().empty())
        GTEST_SKIP() << plain.Error();
    ASSERT_TRUE(plain.Loaded()) << plain.Error();
    RestrictionCase rc;
    RestrictionSweep(
        plain, [](const std::string& relations) { return PlannerMap::KitMap(false, 1024, relations); },
        "West Oakland with restrictions", rc);
}

// On a grid town whose streets are one way per block (so a block is a via
// way), in one cell and in cells of a few dozen junctions; the node
// restrictions at crossings of two streets, in cells also those whose ways
// lie in two cells. In eight cells some states enter a cell partway into a
// sequence whose rest lies in it, so their paths on must not drive it whole.
TEST(RouteQualityRestrictions, GridTownRelations)
{
    if (FindPython("networkx").empty())
        GTEST_SKIP() << "python3-networkx is missing (scripts/bootstrap installs it)";
    GridTownSpec spec;
    spec.columns = 9;
    spec.rows = 8;
    spec.parks = spec.pois = spec.houseNumbers = false;
    spec.blockWays = true;
    for (const u32 cellNodes : {1024u, 24u, 12u})
    {
        SCOPED_TRACE(cellNodes);
        PlannerMap plain = PlannerMap::GridTown(spec, cellNodes);
        ASSERT_TRUE(plain.Loaded()) << plain.Error();
        RestrictionCase rc;
        rc.namedTurns = true;
        rc.border = cellNodes < 1024u;
        RestrictionSweep(
            plain,
            [&](const std::string& relations) { return PlannerMap::GridTown(spec, cellNodes, relations); },
            "grid town with restrictions", rc);
    }
}

// The million-node town of the benchmarks (450 x 450 streets, two shape
// points a block, the compiler's cells): a sample of node pairs and
// link-to-link calculations, as above. It takes minutes (the compile, the
// line graph of about three million turns in python3), so it runs with
// VQ_ROUTE_QUALITY_TOWN=N (N pairs of each kind; 1: ten).
TEST(RouteQualityTown, MillionNodeTown)
{
    const char* wanted = std::getenv("VQ_ROUTE_QUALITY_TOWN");
    if (!wanted)
        GTEST_SKIP() << "VQ_ROUTE_QUALITY_TOWN=N runs N pairs of each kind over the million-node town";
    if (FindPython("networkx").empty())
        GTEST_SKIP() << "python3-networkx is missing (scripts/bootstrap installs it)";
    GridTownSpec spec;
    spec.columns = 450;
    spec.rows = 450;
    spec.shapePoints = 2;
    spec.parks = spec.pois = spec.river = spec.houseNumbers = false;
    PlannerMap map = PlannerMap::GridTown(spec, 0);
    ASSERT_TRUE(map.Loaded()) << map.Error();
    const int asked = std::atoi(wanted);
    const u32 pairs = asked < 2 ? 10u : static_cast<u32>(asked);
    Tally t;
    Sweep(map, pairs, t);
    Report("the million-node town", map.Reports().front().networkCells, t);
    EXPECT_GT(t.routes, pairs);
    EXPECT_EQ(t.illegal, 0u) << t.first;
    EXPECT_EQ(t.dearer, 0u) << t.first;
    EXPECT_EQ(t.missed, 0u) << t.first;
    EXPECT_EQ(t.falseSuccess, 0u) << t.first;
    EXPECT_EQ(t.costMismatch, 0u) << t.first;
}
