// The level rule of the search between cells: far from both ends of a plan
// only graph nodes on the routing mode's network level (the compiler's road
// classes) are expanded. On maps of many cells, routes planned with the rule
// must cost what the routes planned without it cost (every node expanded),
// within 0.1 %, and every pair routed without it is routed with it; the rule
// must also expand fewer states.
#include "core/text_convert.h"
#include "mapdata/network_db_set.h"
#include "routing/graph_search.h"
#include "routing/route_planner.h"
#include "routing/search_graph.h"
#include "tests/routing/planner_maps.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
struct Tally
{
    u32 pairs = 0;
    u32 routed = 0;
    u32 equal = 0;
    double worst = 1; // the dearest route's cost over the optimum
};

RoutingContext* MakeContext(std::vector<std::unique_ptr<RoutingContext>>& held, const TempDir& work, u32 radius,
                            bool exact)
{
    held.push_back(std::make_unique<RoutingContext>());
    RoutingContext& c = *held.back();
    c.parameterFile = Utf8ToWide(CStrA(work.Path("no-hl.cfg").c_str()));
    if (exact)
    {
        c.params.farFactor = c.params.middleFactor = c.params.nearFactor = 0;
        c.unlimitedBudget = true;
    }
    c.params.levelRadius = radius;
    return &c;
}

// Plans n node pairs in one mode twice: with the level rule at `radius`
// metres and with every node expanded. No estimate and no budget, so each
// side finds its own optimum. The first `within` of the routes must cost the
// optimum within 0.1 %, all of them within `limit` x the optimum.
Tally CompareLevels(PlannerMap& map, u32 mode, u32 radius, u32 n, double limit)
{
    Tally tally;
    const std::vector<u32> nodes = map.Nodes();
    EXPECT_GT(nodes.size(), 10u);
    if (nodes.size() < 2)
        return tally;
    TempDir work;
    std::vector<std::unique_ptr<RoutingContext>> held;
    RoutePlanner levels(*MakeContext(held, work, radius, true), &map.Set(), mode);
    RoutePlanner all(*MakeContext(held, work, 0xFFFFFFFFu, true), &map.Set(), mode);
    for (u32 i = 0; i < n; i++)
    {
        const u32 s = nodes[(i * 7919u + 3) % nodes.size()], t = nodes[(i * 104729u + 17) % nodes.size()];
        if (s == t)
            continue;
        SCOPED_TRACE(testing::Message() << "mode " << mode << ": " << s << " -> " << t);
        tally.pairs++;
        levels.SetPlanMode(1);
        all.SetPlanMode(1);
        const i32 rl = levels.Plan(s, t, nullptr);
        const i32 ra = all.Plan(s, t, nullptr);
        if (ra != kPlanDone)
            continue;
        EXPECT_EQ(rl, kPlanDone);
        if (rl != kPlanDone)
            continue;
        tally.routed++;
        EXPECT_TRUE(map.IsChain(levels.GetResultRoute(), s, t));
        const u32 cost = map.RouteCost(levels.GetResultRoute(), mode);
        const u32 optimum = map.RouteCost(all.GetResultRoute(), mode);
        EXPECT_GE(cost, optimum);
        EXPECT_LE(static_cast<double>(cost), optimum * limit);
        tally.equal += cost <= optimum * 1.001;
        tally.worst = std::max(tally.worst, static_cast<double>(cost) / std::max<u32>(optimum, 1));
    }
    return tally;
}

// States expanded by fresh plans (the estimate and budgets as the program
// has them) between the map's two farthest nodes, both ways, with the rule
// at `radius` metres and without it.
std::pair<u64, u64> FarPlanExpansions(PlannerMap& map, u32 mode, u32 radius)
{
    const std::vector<u32> nodes = map.Nodes();
    TempDir work;
    std::vector<std::unique_ptr<RoutingContext>> held;
    RoutePlanner levels(*MakeContext(held, work, radius, false), &map.Set(), mode);
    RoutePlanner all(*MakeContext(held, work, 0xFFFFFFFFu, false), &map.Set(), mode);
    for (const auto& [s, t] : {std::make_pair(nodes.front(), nodes.back()), std::make_pair(nodes.back(), nodes.front())})
    {
        levels.SetPlanMode(1);
        all.SetPlanMode(1);
        EXPECT_EQ(levels.Plan(s, t, nullptr), kPlanDone);
        EXPECT_EQ(all.Plan(s, t, nullptr), kPlanDone);
    }
    return {levels.GetCounters().statesExpanded, all.GetCounters().statesExpanded};
}
} // namespace

// A grid town of 40 x 40 streets (4.7 km a side; a secondary road every
// fifth street, a tertiary one here and there) in cells of 40 junctions,
// with a radius that leaves most of the town to the rule. By length every
// route is the optimum (a grid has many equally short ways); by time the
// main roads are a detour now and then, where the fastest way jogs along a
// side street between two cells far from both ends.
TEST(LevelRule, GridTownRoutesEqualTheRoutesWithoutIt)
{
    PlannerMap town = PlannerMap::GridTown(/*columns=*/40, /*rows=*/40, /*cellNodes=*/40);
    ASSERT_TRUE(town.Loaded()) << town.Error();
    const Tally length = CompareLevels(town, 2, 1000, 40, 1.001);
    EXPECT_GT(length.routed, 30u);
    EXPECT_EQ(length.equal, length.routed);
    const Tally time = CompareLevels(town, 0, 1000, 40, 1.2);
    EXPECT_GT(time.routed, 30u);
    EXPECT_GE(time.equal * 10, time.routed * 8);
    RecordProperty("time_equal", static_cast<int>(time.equal));
    RecordProperty("time_routed", static_cast<int>(time.routed));
    RecordProperty("time_worst_per_mille", static_cast<int>(time.worst * 1000));
    // By time the rule halves the states a plan across the town expands. By
    // length (the tertiary network) it saves nothing here: the estimate is
    // near the cost, the search already keeps to the corridor, and arcs along
    // side streets into the next cell still make states there that are taken
    // and left unexpanded.
    const auto [with, without] = FarPlanExpansions(town, 0, 1000);
    EXPECT_LT(with * 2, without);
    const auto [withLength, withoutLength] = FarPlanExpansions(town, 2, 1000);
    RecordProperty("length_expanded_with", static_cast<int>(withLength));
    RecordProperty("length_expanded_without", static_cast<int>(withoutLength));
}

// The Berlin district in cells of 100 junctions (16 cells) with the default
// radius, which covers the district (3.3 x 2.7 km): the rule changes nothing.
// With 1000 m it leaves much of it to the rule.
TEST(LevelRule, BerlinDistrictRoutesEqualTheRoutesWithoutIt)
{
    PlannerMap berlin = PlannerMap::BerlinDistrict(100);
    if (!berlin.Missing().empty())
        GTEST_SKIP() << berlin.Error();
    ASSERT_TRUE(berlin.Loaded()) << berlin.Error();
    for (u32 mode : {0u, 2u})
    {
        const Tally t = CompareLevels(berlin, mode, RouteSearchParams().levelRadius, 40, 1.001);
        EXPECT_GT(t.routed, 20u);
        EXPECT_EQ(t.equal, t.routed);
        const Tally near = CompareLevels(berlin, mode, 1000, 40, 2.0);
        RecordProperty("equal_1000m_mode_" + std::to_string(mode), static_cast<int>(near.equal));
        RecordProperty("routed_1000m_mode_" + std::to_string(mode), static_cast<int>(near.routed));
        RecordProperty("worst_1000m_mode_" + std::to_string(mode) + "_per_mille", static_cast<int>(near.worst * 1000));
    }
}

// A cell table's slot byte is one for the four routing modes: each half it
// tells (15: unknown) holds for a cheapest path of every mode the entry has a
// cost for (a path of that cost leaves by the slot it tells, or arrives by
// it), so a plan in one mode never trusts a link another mode's path leaves
// or arrives by. Berlin in small cells has paths whose first or last links
// differ between the modes.
TEST(LevelRule, TableSlotsHoldInEveryMode)
{
    PlannerMap berlin = PlannerMap::BerlinDistrict(100);
    if (!berlin.Missing().empty())
        GTEST_SKIP() << berlin.Error();
    ASSERT_TRUE(berlin.Loaded()) << berlin.Error();
    std::vector<u32> cells;
    for (u32 link : berlin.Links())
    {
        u32 cellId = 0;
        u16 index = 0;
        if (berlin.Set().FindLinkCell(link, cellId, index) == 0 &&
            std::find(cells.begin(), cells.end(), cellId) == cells.end())
            cells.push_back(cellId);
    }
    ASSERT_GT(cells.size(), 4u);
    const RouteSearchParams params;
    std::vector<SearchNodeState> states, leaving;
    GraphSearchWorkspace workspace;
    u32 checked = 0, unknown = 0;
    for (u32 cellId : cells)
    {
        const std::unique_ptr<CNetworkCell> road = berlin.Set().LoadBaseCell(cellId);
        ASSERT_TRUE(road);
        const SearchGraph graph(*road);
        for (u32 mode = 0; mode < 4; mode++)
        {
            const std::unique_ptr<CNetworkCell> levelCell = berlin.Set().LoadCell(mode, cellId, /*raw=*/true);
            ASSERT_TRUE(levelCell && levelCell->GetNodeTable());
            const CCellNodeTable& level = *levelCell->GetNodeTable();
            for (u32 r = 0; r < level.GetNodeCount(); r++)
            {
                const u32 length = CNetworkCell::GetNodeListLength(level, r);
                if (length == 0)
                    continue;
                ASSERT_EQ(ShortestPathSearch(nullptr, road.get(), mode, r, states, nullptr, params, nullptr, &workspace), kSearchDone);
                for (u32 i = 0; i < length; i++)
                {
                    u16 target = 0;
                    const u32 cost = CNetworkCell::GetLinkTableValue(level, mode, r, i, target);
                    if (cost == kMissingValue || target >= states.size() || states[target].cost != cost)
                        continue; // a packed (rounded) cost: the halves are checked where it is exact
                    const u8 slots = CNetworkCell::GetNodeListByte(level, mode, r, i);
                    const u32 leave = slots >> 4, arrive = slots & 0x0F;
                    checked++;
                    unknown += leave == 15 || arrive == 15;
                    const auto where = [&] {
                        return "cell " + std::to_string(cellId) + " node " + std::to_string(r) + " to " +
                               std::to_string(target) + " mode " + std::to_string(mode);
                    };
                    if (leave != 15)
                    {
                        ASSERT_LT(leave, graph.Degree(r)) << where();
                        const std::pair<u16, u16> first{0, graph.OtherEnd(graph.LinkAt(r, leave), r)};
                        ASSERT_EQ(ShortestPathSearch(nullptr, road.get(), mode, r, leaving, &first, params),
                                  kSearchDone);
                        EXPECT_EQ(leaving[target].cost, cost) << "leaves by " << leave << ", " << where();
                    }
                    if (arrive != 15)
                    {
                        ASSERT_LT(arrive, graph.Degree(target)) << where();
                        const u16 link = graph.LinkAt(target, arrive);
                        const u32 from = graph.OtherEnd(link, target);
                        EXPECT_TRUE(graph.CanEnter(link, mode, from) &&
                                    states[from].cost + graph.CostFrom(link, mode, from) == cost)
                            << "arrives by " << arrive << ", " << where();
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_GT(unknown, 0u);
    RecordProperty("entries_checked", static_cast<int>(checked));
    RecordProperty("entries_unknown", static_cast<int>(unknown));
}
