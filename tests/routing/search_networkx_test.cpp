// The graph searches against python3-networkx's Dijkstra on real cells: grid
// towns and the Berlin district, compiled by the map compiler, each cell
// written out by tools/netgraph as a node graph and a link-direction line
// graph (forbidden turns left out). The node searches must give the node
// graph's costs, the link-state searches the line graph's. Connector links
// are made ordinary first (their turn surcharges depend on the path, which
// neither graph can hold); the data has no restrictions of three links.
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/network_db_set.h"
#include "routing/graph_search.h"
#include "routing/point_search.h"
#include "tests/support/temp_dir.h"
#include "tools/gridtown/grid_town.h"
#include "tools/mapc/map_compiler.h"
#include "tools/netgraph/net_graph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace
{
const char kPython[] = "/usr/bin/python3";
const char kBerlinNet[] = "/usr/share/sumo/tools/game/DRT/osm.net.xml";
// One default-made set of parameters goes to all the searches here, so their costs can be compared
// with each other as well as with the script's.
const RouteSearchParams kParams;

// Answers one query per input line: "node S" (costs from node S over the
// node graph), "link L D" (costs of arriving at each node after starting on
// link L, along it for D 0, against it for D 1, either way it may go at that
// cost: the link-state search), "pair S T" (from node S to node T over link
// directions, every link leaving S a start at its cost). An answer is a line
// of "node:cost" pairs, or "cost", or "none".
const char kReferenceScript[] = R"(import sys
import networkx as nx
prefix = sys.argv[1]
nodes = nx.read_edgelist(prefix + '.nodes', create_using=nx.MultiDiGraph, nodetype=int,
                         data=(('weight', int), ('link', int)))
lines = nx.read_edgelist(prefix + '.links', create_using=nx.DiGraph, nodetype=str, data=(('weight', int),))
states = {}
for line in open(prefix + '.states'):
    if not line.startswith('#'):
        name, a, b, c = line.split()
        states[name] = (int(a), int(b), int(c))
        lines.add_node(name)

def from_sources(sources):
    lines.add_node('start')
    for name, cost in sources.items():
        lines.add_edge('start', name, weight=cost)
    best = {}
    for name, cost in nx.single_source_dijkstra_path_length(lines, 'start').items():
        if name != 'start':
            to = states[name][1]
            best[to] = min(best.get(to, cost), cost)
    lines.remove_node('start')
    return best

for query in sys.stdin:
    q = query.split()
    if q[0] == 'node':
        s = int(q[1])
        costs = nx.single_source_dijkstra_path_length(nodes, s) if s in nodes else {s: 0}
        print(' '.join('%d:%d' % (v, c) for v, c in sorted(costs.items())))
    elif q[0] == 'link':
        given = q[1] + ('-' if q[2] == '1' else '+')
        other = q[1] + ('+' if q[2] == '1' else '-')
        if given not in states:
            print('none')
            continue
        sources = {given: states[given][2]}
        if other in states:
            sources[other] = states[given][2]
        print(' '.join('%d:%d' % (v, c) for v, c in sorted(from_sources(sources).items())))
    elif q[0] == 'pair':
        s, t = int(q[1]), int(q[2])
        sources = {name: st[2] for name, st in states.items() if st[0] == s}
        best = from_sources(sources)
        print(best[t] if t in best else 'none')
    sys.stdout.flush()
)";

// Compiled maps on disk with the set loaded from them. If a step fails, set stays null and error
// says why. Members are destroyed in reverse order, so the set goes before the countries it was
// made from, and the directory goes last.
struct DataSet
{
    TempDir dir;
    CCountryList countries;
    std::unique_ptr<CNetworkDbSet> set;
    // Ids of the cells that hold the compiled links, distinct and ascending.
    std::vector<u32> cells;
    std::string error;
};

// Compiles OpenStreetMap data into a data set of small cells and loads it.
void Compile(DataSet* data, const std::string& osm, const char16_t* country, const char16_t* region, u32 cellNodes)
{
    MapCompileOptions options;
    options.country = country;
    options.regions = {region};
    // The cap is kept small so that the data splits into several cells; CompareDataSet fails on a
    // set with a single one.
    options.network.maxCellNodes = cellNodes;
    MapCompileReport report;
    if (!CompileMap(osm, data->dir.Path("maps"), options, report, data->error))
        return;
    data->countries.AddKnownCountries();
    data->countries.AddDataPath(Utf8ToWide(CStrA(data->dir.Path("maps").c_str())));
    data->set = std::make_unique<CNetworkDbSet>(data->countries);
    // Load gives 0 for success. The set is dropped on failure, so that a non-null set means a
    // loaded one.
    if (data->set->Load() != 0)
    {
        data->error = "the compiled data set does not load";
        data->set.reset();
        return;
    }
    // Many links share a cell; the std::set keeps each id once and puts them in ascending order,
    // so runs visit the cells in the same order.
    std::set<u32> cells;
    for (const auto& [way, links] : report.wayLinks)
    {
        for (u32 id : links)
        {
            // Both are filled by FindLinkCell. Only the cell matters here, and links it does not
            // find add nothing.
            u32 cell = 0;
            u16 index = 0;
            if (data->set->FindLinkCell(id, cell, index) == 0)
                cells.insert(cell);
        }
    }
    data->cells.assign(cells.begin(), cells.end());
}

std::unique_ptr<DataSet> GridTownSet(u32 restrictionEvery)
{
    auto data = std::make_unique<DataSet>();
    GridTownSpec spec;
    // 16 x 14 gives 224 grid points against the cap of 60 nodes a cell, so the town cannot fit in
    // one cell.
    spec.columns = 16;
    spec.rows = 14;
    spec.turnRestrictionEvery = restrictionEvery;
    GridTown town;
    // If the town cannot be written, nothing is compiled: set stays null and CompareDataSet
    // reports the error.
    if (WriteGridTown(spec, data->dir.Path("town.osm"), town, data->error))
        Compile(data.get(), data->dir.Path("town.osm"), u"deu", u"d52", /*cellNodes=*/60);
    return data;
}

std::unique_ptr<DataSet> BerlinSet()
{
    auto data = std::make_unique<DataSet>();
    // VQ_SOURCE_DIR is a macro holding a string literal, joined to its neighbours at compile time.
    // Only standard output is dropped, so the converter's error messages still reach the test log.
    const std::string command = std::string(kPython) + " " VQ_SOURCE_DIR "/tools/sumo2osm/sumo2osm.py " + kBerlinNet +
                                " " + data->dir.Path("berlin.osm") + " >/dev/null";
    if (std::system(command.c_str()) != 0)
        data->error = command + " failed";
    else
        Compile(data.get(), data->dir.Path("berlin.osm"), u"deu", u"d11", /*cellNodes=*/300);
    return data;
}

bool HaveNetworkx()
{
    // The exit status is nonzero both when Python is missing and when the import fails, so in
    // either case the tests are skipped instead of failing.
    const std::string probe = std::string(kPython) + " -c 'import networkx' >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

using Costs = std::map<u32, u32>;

// Turns "0:0 3:120" into {0: 0, 3: 120}, and an empty line into an empty map. "none" has no number
// for std::stoul, which would throw, so callers must test for it first.
Costs ParseCosts(const std::string& line)
{
    Costs costs;
    std::istringstream in(line);
    std::string pair;
    while (in >> pair)
    {
        const size_t colon = pair.find(':');
        costs[static_cast<u32>(std::stoul(pair.substr(0, colon)))] =
            static_cast<u32>(std::stoul(pair.substr(colon + 1)));
    }
    return costs;
}

// Reached nodes of a search result.
Costs Reached(const std::vector<SearchNodeState>& states)
{
    Costs costs;
    // The index in states is the node number. Unreached nodes are left out because the script
    // lists only the nodes it reached; the two maps can then be compared whole.
    for (u32 n = 0; n < states.size(); n++)
        if (states[n].cost != kUnreachedCost)
            costs[n] = states[n].cost;
    return costs;
}

// Counts of what was really compared, summed over cells and modes. CompareDataSet checks them, so
// that a run that compared next to nothing does not pass.
struct Comparison
{
    u32 nodeSearches = 0;
    u32 linkSearches = 0;
    u32 pairs = 0;
    u32 forbiddenTurns = 0;
};

// Writes the cell's graphs, asks Python, and runs the same queries here.
void CompareCell(CNetworkCell& cell, u32 mode, bool nodeChecks, const std::string& folder, Comparison& done)
{
    // No connectors: their surcharges depend on the path taken.
    for (u32 l = 0; l < cell.GetLinkCount(); l++)
    {
        // Bits 0x3000 are one field, and a connector has the value 0x1000 in it: 0x10C0 becomes
        // 0x00C0, while 0x20C0 and 0x30C0 stay as they are.
        const u16 flags = LinkFlags(cell.GetLinkRecord(l));
        if ((flags & 0x3000) == 0x1000)
            cell.SetLinkFlags(l, static_cast<u16>(flags & ~0x3000));
    }
    const std::string prefix = folder + "/cell";
    std::string error;
    NetGraphOptions options;
    options.mode = mode;
    // Written after the flags are changed, so that Python and the searches below work on the same
    // links.
    ASSERT_TRUE(WriteCellGraphs(cell, options, prefix, error)) << error;

    const u32 nodes = cell.GetNodeCount(), links = cell.GetLinkCount();
    // Answers come back in the order of the queries: nodes, then links with both directions, then
    // pairs. The checks below walk them with one running index, so their loops must visit the same
    // items in the same order.
    std::vector<std::string> queries;
    if (nodeChecks)
        for (u32 n = 0; n < nodes; n++)
            queries.push_back("node " + std::to_string(n));
    for (u32 l = 0; l < links; l++)
        if (!IsLinkFlagged(cell.GetLinkRecord(l)))
            for (int d = 0; d < 2; d++)
                queries.push_back("link " + std::to_string(l) + " " + std::to_string(d));
    // Fixed, scattered pairs that are the same on every run. With 60 nodes, i = 0 gives 0 -> 13
    // and i = 1 gives 59 -> 42. The largest product, 59 * 104729 + 13 = 6179024, fits easily in 32
    // bits.
    std::vector<std::pair<u32, u32>> pairs;
    for (u32 i = 0; i < 60; i++)
        pairs.emplace_back((i * 7919u) % nodes, (i * 104729u + 13) % nodes);
    for (const auto& [s, t] : pairs)
        queries.push_back("pair " + std::to_string(s) + " " + std::to_string(t));

    {
        // A popen pipe runs one way and is used for the answers, so the queries go in through a
        // file. Both files are closed before the command starts, or buffered text could be missing
        // from them.
        std::FILE* q = std::fopen((folder + "/queries").c_str(), "w");
        ASSERT_TRUE(q);
        for (const std::string& line : queries)
            std::fprintf(q, "%s\n", line.c_str());
        std::fclose(q);
        std::FILE* script = std::fopen((folder + "/reference.py").c_str(), "w");
        ASSERT_TRUE(script);
        std::fputs(kReferenceScript, script);
        std::fclose(script);
    }
    // The script gets the prefix as its argument and adds .nodes, .links and .states to it.
    const std::string command =
        std::string(kPython) + " " + folder + "/reference.py " + prefix + " < " + folder + "/queries";
    std::vector<std::string> answers;
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    std::string line;
    // Reading by character sets no limit on the length of an answer, which may list every node of
    // the cell. An empty line still counts as an answer and keeps the later ones in place. c is an
    // int so that EOF differs from any byte.
    for (int c; (c = std::fgetc(p)) != EOF;)
    {
        if (c != '\n')
        {
            line.push_back(static_cast<char>(c));
            continue;
        }
        answers.push_back(line);
        line.clear();
    }
    // pclose waits for Python and returns its exit status, so a script that stopped on an error
    // fails here, before its answers are used.
    ASSERT_EQ(pclose(p), 0) << command;
    ASSERT_EQ(answers.size(), queries.size());

    size_t a = 0;
    std::vector<SearchNodeState> states;
    if (nodeChecks)
    {
        for (u32 n = 0; n < nodes; n++, a++)
        {
            // A node without edges is absent from the script's edge list; the script answers with
            // that node alone at cost 0, and the search must do the same.
            ASSERT_EQ(ShortestPathSearch(nullptr, &cell, mode, n, states, nullptr, kParams), kSearchDone);
            ASSERT_EQ(Reached(states), ParseCosts(answers[a])) << "node search from " << n;
            done.nodeSearches++;
        }
    }
    for (u32 l = 0; l < links; l++)
    {
        // The same test as when the queries were made. Skipping other links here would pair every
        // later answer with the wrong query.
        if (IsLinkFlagged(cell.GetLinkRecord(l)))
            continue;
        for (int d = 0; d < 2; d++, a++)
        {
            // d = 1 starts against the link, which is the state the script names with "-", as in
            // "7-" for link 7.
            const i32 result = LinkStateSearch(&cell, mode, l, d == 1, states, /*backward=*/false, kParams);
            // "none" means the link has no state in the asked direction, and the search must
            // report a blocked start. The index still moves on, as the loop header advances it.
            if (answers[a] == "none")
            {
                EXPECT_EQ(result, kSearchStartBlocked) << "link " << l << " dir " << d;
                continue;
            }
            ASSERT_EQ(result, kSearchDone);
            ASSERT_EQ(Reached(states), ParseCosts(answers[a])) << "link-state search from link " << l << " dir " << d;
            done.linkSearches++;
        }
    }
    // One workspace serves all the pairs, so anything a search left behind that upset the next
    // would show up as a wrong cost.
    PointSearchWorkspace ws;
    for (const auto& [s, t] : pairs)
    {
        // The index advances before the skip below, so a pair left out still uses up its answer.
        const std::string& answer = answers[a++];
        std::vector<u16> path;
        u32 cost = 0;
        i32 reached = 0;
        const i32 result = PointToPointSearch(ws, kParams, kQueryNodeToNodeByLinks, 0, &cell, mode, s, t, path, cost,
                                              reached, false, kEndZoneNever, nullptr, nullptr, nullptr, false);
        // The script starts on the links leaving S, so its cost from a node to itself is that of a
        // way out and back. Such pairs are not compared.
        if (s == t)
            continue;
        if (answer == "none")
        {
            EXPECT_EQ(result, kSearchNotFound) << s << " -> " << t;
            continue;
        }
        ASSERT_EQ(result, kSearchDone) << s << " -> " << t;
        EXPECT_EQ(cost, std::stoul(answer)) << "over links " << s << " -> " << t;
        if (nodeChecks)
        {
            // This search overwrites cost, so the cost over links has to be checked before it.
            ASSERT_EQ(PointToPointSearch(ws, kParams, kQueryNodeToNode, 0, &cell, mode, s, t, path, cost, reached,
                                         false, kEndZoneNever, nullptr, nullptr, nullptr, false),
                      kSearchDone);
            // The one-to-all search from s was checked against networkx above, so agreeing with it
            // ties the goal-directed node search to the reference too.
            ASSERT_EQ(ShortestPathSearch(nullptr, &cell, mode, s, states, nullptr, kParams), kSearchDone);
            EXPECT_EQ(cost, states[t].cost) << "over nodes " << s << " -> " << t;
        }
        done.pairs++;
    }
}

// Runs CompareCell on each cell in two modes and returns the totals. ASSERT macros need a void
// function, so this one uses EXPECT and returns by itself when it cannot go on.
Comparison CompareDataSet(DataSet& data, bool nodeChecks)
{
    Comparison done;
    EXPECT_TRUE(data.set) << data.error;
    EXPECT_GT(data.cells.size(), 1u);
    if (!data.set)
        return done;
    for (u32 cellId : data.cells)
    {
        for (u32 mode : {0u, 2u})
        {
            SCOPED_TRACE(testing::Message() << "cell " << cellId << " mode " << mode);
            // Loaded anew for each mode, since CompareCell changes the link flags of the cell it
            // is given.
            std::unique_ptr<CNetworkCell> cell = data.set->LoadCell(mode, cellId);
            EXPECT_TRUE(cell);
            if (!cell)
                return done;
            // Counted in one mode only, or a cell's forbidden turns would be added twice.
            done.forbiddenTurns += mode == 0 ? cell->GetSequenceCount() : 0;
            // A fresh directory for each cell and mode, so that no graph or query file of an
            // earlier comparison can be read by mistake.
            TempDir work;
            CompareCell(*cell, mode, nodeChecks, work.Root(), done);
            // A failed ASSERT in CompareCell leaves only that function, so the loop has to look
            // for it and stop.
            if (testing::Test::HasFatalFailure())
                return done;
        }
    }
    EXPECT_GT(done.linkSearches, 100u);
    EXPECT_GT(done.pairs, 50u);
    // Recorded properties go into GoogleTest's XML report, where the amount of work compared can
    // be read.
    testing::Test::RecordProperty("node_searches", static_cast<int>(done.nodeSearches));
    testing::Test::RecordProperty("link_searches", static_cast<int>(done.linkSearches));
    testing::Test::RecordProperty("pairs", static_cast<int>(done.pairs));
    return done;
}
} // namespace

TEST(SearchVersusNetworkx, GridTown)
{
    if (!HaveNetworkx())
        GTEST_SKIP() << "python3-networkx is missing (scripts/bootstrap installs it)";
    std::unique_ptr<DataSet> town = GridTownSet(/*restrictionEvery=*/0);
    // Without forbidden turns, one state per node is enough, so the node searches are compared as
    // well.
    CompareDataSet(*town, /*nodeChecks=*/true);
}

// Forbidden turns hold only for link states: the node searches keep one state
// per node and are not compared here.
TEST(SearchVersusNetworkx, GridTownWithForbiddenTurns)
{
    if (!HaveNetworkx())
        GTEST_SKIP() << "python3-networkx is missing (scripts/bootstrap installs it)";
    std::unique_ptr<DataSet> town = GridTownSet(/*restrictionEvery=*/4);
    // More than 50 forbidden turns must be in the cells, or agreement would say little about how
    // the link-state searches treat them.
    EXPECT_GT(CompareDataSet(*town, /*nodeChecks=*/false).forbiddenTurns, 50u);
}

TEST(SearchVersusNetworkx, BerlinCells)
{
    // The converter reads the SUMO network file, so the test is also skipped where that file is
    // not installed.
    if (!HaveNetworkx() || !std::filesystem::exists(kBerlinNet))
        GTEST_SKIP() << "python3-networkx or sumo-tools is missing (scripts/bootstrap installs them)";
    std::unique_ptr<DataSet> berlin = BerlinSet();
    CompareDataSet(*berlin, /*nodeChecks=*/true);
}
