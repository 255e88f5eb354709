// The graph searches inside one road network cell, by cell size: a grid town
// of 90 x 90 crossings (every third street one way) compiled by the map
// compiler with cells of at most 64, 256, 1024 and 8192 junctions; each
// benchmark runs in the largest cell of that data set. Counters: the cell's
// nodes and links, open-list pushes, states expanded (and made, for the
// goal-directed search), and heap allocations per goal-directed search once
// its workspace is warm (expected 0).
#include "bench/alloc_count.h"
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/network_db_set.h"
#include "routing/graph_search.h"
#include "routing/point_search.h"
#include "tools/gridtown/grid_town.h"
#include "tools/mapc/map_compiler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>

namespace
{
const RouteSearchParams kParams;

struct Town
{
    Town()
    {
        GridTownSpec spec;
        spec.columns = 90;
        spec.rows = 90;
        spec.shapePoints = 1;
        spec.parks = spec.pois = spec.river = false;
        GridTown town;
        std::string error;
        if (!WriteGridTown(spec, dir.Path("town.osm"), town, error))
            std::fprintf(stderr, "gridtown: %s\n", error.c_str());
    }
    BenchTempDir dir;
};

// The largest cell of the town compiled with cells of at most `limit` junctions.
struct SizedCell
{
    explicit SizedCell(u32 limit)
    {
        static Town town;
        const std::string folder = town.dir.Path("maps" + std::to_string(limit));
        MapCompileOptions options;
        options.country = u"deu";
        options.regions = {u"d52"};
        options.network.maxCellNodes = limit;
        options.network.maxCellLinks = 32767;
        MapCompileReport report;
        std::string error;
        if (!CompileMap(town.dir.Path("town.osm"), folder, options, report, error))
        {
            std::fprintf(stderr, "mapc: %s\n", error.c_str());
            return;
        }
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA(folder.c_str())));
        set = std::make_unique<CNetworkDbSet>(countries);
        set->Load();
        for (const auto& [way, links] : report.wayLinks)
        {
            for (u32 id : links)
            {
                u32 cellId = 0;
                u16 index = 0;
                if (set->FindLinkCell(id, cellId, index) != 0 || tried.count(cellId))
                    continue;
                tried[cellId] = true;
                std::unique_ptr<CNetworkCell> loaded = set->LoadCell(0, cellId);
                if (loaded && (!cell || loaded->GetNodeCount() > cell->GetNodeCount()))
                    cell = std::move(loaded);
            }
        }
        // The node farthest from node 0: the far corner of the cell.
        const u8* origin = cell->GetNodeRecord(0);
        u64 best = 0;
        for (u32 n = 0; n < cell->GetNodeCount(); n++)
        {
            const u8* node = cell->GetNodeRecord(n);
            const i64 dx = NodeX(node) - NodeX(origin), dy = NodeY(node) - NodeY(origin);
            if (static_cast<u64>(dx * dx + dy * dy) > best)
            {
                best = static_cast<u64>(dx * dx + dy * dy);
                farNode = n;
            }
        }
    }
    CCountryList countries;
    std::unique_ptr<CNetworkDbSet> set;
    std::map<u32, bool> tried;
    std::unique_ptr<CNetworkCell> cell;
    u32 farNode = 0;
};

SizedCell& Cell(u32 limit)
{
    static std::map<u32, std::unique_ptr<SizedCell>> cells;
    std::unique_ptr<SizedCell>& c = cells[limit];
    if (!c)
        c = std::make_unique<SizedCell>(limit);
    return *c;
}

void CellCounters(benchmark::State& state, const CNetworkCell& cell)
{
    state.counters["nodes"] = cell.GetNodeCount();
    state.counters["links"] = cell.GetLinkCount();
}

// A one-to-all search from node 0 (or link 0) of the cell, with its counters.
template <class Search> void OneToAll(benchmark::State& state, Search search)
{
    SizedCell& c = Cell(static_cast<u32>(state.range(0)));
    std::vector<SearchNodeState> states;
    SearchStats stats;
    for (auto _ : state)
    {
        stats = SearchStats();
        benchmark::DoNotOptimize(search(c.cell.get(), states, stats));
    }
    CellCounters(state, *c.cell);
    state.counters["pushes"] = static_cast<double>(stats.pushes);
    state.counters["expanded"] = static_cast<double>(stats.expanded);
}

void BM_ShortestPathSearch(benchmark::State& state)
{
    OneToAll(state, [](const CNetworkCell* cell, std::vector<SearchNodeState>& states, SearchStats& stats) {
        return ShortestPathSearch(nullptr, cell, 0, 0, states, nullptr, kParams, &stats);
    });
}

void BM_LinkStateSearch(benchmark::State& state)
{
    OneToAll(state, [](const CNetworkCell* cell, std::vector<SearchNodeState>& states, SearchStats& stats) {
        return LinkStateSearch(cell, 0, 0, false, states, false, kParams, &stats);
    });
}

// Across the cell, node 0 to its far corner, over node states (kind 0) or
// link states (kind 5).
void BM_PointToPointSearch(benchmark::State& state)
{
    SizedCell& c = Cell(static_cast<u32>(state.range(0)));
    const u32 kind = static_cast<u32>(state.range(1));
    PointSearchWorkspace workspace;
    std::vector<u16> path;
    u32 cost = 0, expanded = 0;
    i32 reached = 0;
    auto search = [&] {
        return PointToPointSearch(workspace, kParams, kind, 0, c.cell.get(), 0, 0, c.farNode, path, cost, reached,
                                  false, kEndZoneNever, nullptr, &expanded, nullptr, false);
    };
    search(); // warm-up: the workspace and the path take their sizes
    const u64 allocationsBefore = g_allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(search());
    const u64 allocations = g_allocations.load() - allocationsBefore;
    CellCounters(state, *c.cell);
    state.counters["pushes"] = static_cast<double>(workspace.GetLastPushCount());
    state.counters["states"] = workspace.GetLastStateCount();
    state.counters["expanded"] = expanded;
    state.counters["path"] = static_cast<double>(path.size());
    state.counters["allocs_per_search"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
} // namespace

BENCHMARK(BM_ShortestPathSearch)->Arg(64)->Arg(256)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkStateSearch)->Arg(64)->Arg(256)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointToPointSearch)
    ->ArgsProduct({{64, 256, 1024, 8192}, {kQueryNodeToNode, kQueryNodeToNodeByLinks}})
    ->Unit(benchmark::kMicrosecond);
