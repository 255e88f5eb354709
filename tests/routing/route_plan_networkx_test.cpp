// The route planner on compiled maps against python3-networkx's Dijkstra
// over the same network (written by tools/netgraph as a node graph with
// global ids): grid towns, the Berlin district and West Oakland. Every route
// must be a chain of links from the start node to the destination node whose
// cost is at least the optimum; with the estimate switched off (factor 0)
// and no expansion budget the planner finds the optimum.
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/network_db_set.h"
#include "routing/route_planner.h"
#include "tests/routing/planner_maps.h"
#include "tests/support/python_runner.h"
#include "tools/netgraph/net_graph.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
const char kDijkstra[] = R"(import sys
import networkx as nx
g = nx.read_edgelist(sys.stdin.readline().strip(), create_using=nx.MultiDiGraph, nodetype=int,
                     data=(('weight', int), ('link', int)))
for q in sys.stdin:
    s, t = (int(v) for v in q.split())
    try:
        print(nx.dijkstra_path_length(g, s, t))
    except (nx.NetworkXNoPath, nx.NodeNotFound):
        print('none')
)";

struct Outcome
{
    u32 pairs = 0;
    u32 routes = 0;
    u32 optimal = 0;
};

// Plans n pairs of nodes (of one region when a stem is given) in one mode
// and compares each with networkx. Exact: no estimate, no budget, no
// surcharge for crossing between network files.
Outcome ComparePairs(PlannerMap& map, u32 mode, u32 n, bool exact, const char16_t* region = nullptr)
{
    Outcome outcome;
    const std::vector<u32> nodes = map.Nodes(region);
    EXPECT_GT(nodes.size(), 10u);
    if (nodes.size() < 2)
        return outcome;
    std::vector<std::pair<u32, u32>> pairs;
    for (u32 i = 0; i < n; i++)
        pairs.emplace_back(nodes[(i * 7919u + 3) % nodes.size()], nodes[(i * 104729u + 17) % nodes.size()]);

    TempDir work;
    std::string error;
    NetGraphOptions options;
    options.mode = mode;
    EXPECT_TRUE(WriteDataSetGraphs(map.Set(), options, work.Path("set"), error)) << error;
    std::ostringstream queries;
    for (const auto& [s, t] : pairs)
        queries << s << ' ' << t << '\n';
    const std::vector<std::string> answers =
        RunPythonText(FindPython("networkx"), kDijkstra, work.Path("set.nodes") + "\n" + queries.str());
    EXPECT_EQ(answers.size(), pairs.size());
    if (answers.size() != pairs.size())
        return outcome;

    RoutingContext context;
    context.parameterFile = Utf8ToWide(CStrA(work.Path("no-hl.cfg").c_str()));
    if (exact)
    {
        context.params.farFactor = context.params.middleFactor = context.params.nearFactor = 0;
        context.unlimitedBudget = true;
        context.BorderCrossingSurcharge = {0, 0, 0, 0};
    }
    for (size_t i = 0; i < pairs.size(); i++)
    {
        const auto [s, t] = pairs[i];
        if (s == t)
            continue;
        SCOPED_TRACE(testing::Message() << "mode " << mode << ": " << s << " -> " << t);
        outcome.pairs++;
        RoutePlanner planner(context, &map.Set(), mode);
        const i32 result = planner.Plan(s, t, nullptr);
        if (answers[i] == "none")
        {
            EXPECT_NE(result, kPlanDone);
            continue;
        }
        EXPECT_EQ(result, kPlanDone);
        if (result != kPlanDone)
            continue;
        outcome.routes++;
        const PlannerRoute& route = planner.GetResultRoute();
        EXPECT_TRUE(map.IsChain(route, s, t));
        const u32 optimum = static_cast<u32>(std::stoul(answers[i]));
        const u32 travelled = map.RouteCost(route, mode);
        EXPECT_GE(travelled, optimum);
        EXPECT_GE(route.totalCost, optimum);
        if (exact)
        {
            EXPECT_EQ(travelled, optimum);
            EXPECT_EQ(route.totalCost, optimum);
        }
        outcome.optimal += travelled == optimum;
    }
    return outcome;
}
} // namespace

TEST(PlanVersusNetworkx, GridTownRoutesAreChainsNoCheaperThanTheOptimum)
{
    if (FindPython("networkx").empty())
        GTEST_SKIP() << "python3-networkx is missing (scripts/bootstrap installs it)";
    PlannerMap town = PlannerMap::GridTown(/*columns=*/24, /*rows=*/20, /*cellNodes=*/40);
    ASSERT_TRUE(town.Loaded()) << town.Error();
    for (u32 mode : {0u, 1u, 2u})
    {
        const Outcome o = ComparePairs(town, mode, 60, /*exact=*/false);
        EXPECT_GT(o.routes, 40u);
        RecordProperty("optimal_mode_" + std::to_string(mode), static_cast<int>(o.optimal));
    }
}

TEST(PlanVersusNetworkx, GridTownWithoutEstimateOrBudgetIsOptimal)
{
    if (FindPython("networkx").empty())
        GTEST_SKIP() << "python3-networkx is missing (scripts/bootstrap installs it)";
    PlannerMap town = PlannerMap::GridTown(/*columns=*/12, /*rows=*/10, /*cellNodes=*/24);
    ASSERT_TRUE(town.Loaded()) << town.Error();
    for (u32 mode : {0u, 2u})
        EXPECT_GT(ComparePairs(town, mode, 60, /*exact=*/true).routes, 40u);
}

// The town is shared between two region files: routes cross where the link
// files join a node to its copy in the other file.
TEST(PlanVersusNetworkx, GridTownOverTwoRegionFiles)
{
    if (FindPython("networkx").empty())
        GTEST_SKIP() << "python3-networkx is missing (scripts/bootstrap installs it)";
    PlannerMap town = PlannerMap::GridTown(/*columns=*/16, /*rows=*/12, /*cellNodes=*/30, {u"d51", u"d52"});
    ASSERT_TRUE(town.Loaded()) << town.Error();
    ASSERT_FALSE(town.Nodes(u"d51").empty());
    ASSERT_FALSE(town.Nodes(u"d52").empty());
    for (u32 mode : {0u, 2u})
    {
        EXPECT_GT(ComparePairs(town, mode, 60, /*exact=*/false).routes, 40u);
        EXPECT_GT(ComparePairs(town, mode, 60, /*exact=*/true).routes, 40u);
    }
}

// Real street networks: connector ramps, turn restrictions and end zones
// make routes dearer than the plain node graph's, never cheaper.
TEST(PlanVersusNetworkx, BerlinDistrictAndWestOakland)
{
    if (FindPython("networkx").empty())
        GTEST_SKIP() << "python3-networkx is missing (scripts/bootstrap installs it)";
    PlannerMap maps = PlannerMap::DefaultMaps();
    if (!maps.Missing().empty())
        GTEST_SKIP() << maps.Error();
    ASSERT_TRUE(maps.Loaded()) << maps.Error();
    for (const char16_t* region : {u"d11", u"uca"})
        for (u32 mode : {0u, 2u})
            EXPECT_GT(ComparePairs(maps, mode, 50, /*exact=*/false, region).routes, 30u);
}
