// Road network service: network cells loaded and decoded per second, and link
// queries per second, within the cached cells and spread over a region (each
// query then loads a network cell and a shapes cell).
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/network_cell.h"
#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "tools/mapwrite/synthetic_map.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{
// A region of 16 x 16 cells of 10 x 10 crossings: 256 cells, 46,080 links.
struct Region
{
    Region()
    {
        MapDataVersion.store(2064);
        SyntheticRegionSpec spec;
        spec.cellsX = 16;
        spec.cellsY = 16;
        spec.crossings = 10;
        std::string error;
        if (!WriteSyntheticRegion(spec, dir.Path("maps"), region, error))
            std::fprintf(stderr, "synthetic region: %s\n", error.c_str());
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA(dir.Path("maps").c_str())));
        if (service.LoadDatabases() != 0)
            std::fprintf(stderr, "the region did not load\n");
    }

    BenchTempDir dir;
    SyntheticRegion region;
    CCountryList countries;
    CNetworkDbSet networks{countries};
    CShapeService shapes{&countries};
    CRoadNetworkService service{countries, networks, shapes};
};

Region& Shared()
{
    static Region region;
    return region;
}

// Runs one call per iteration with the iteration's number and counts them.
template <class Call> void CountedLoop(benchmark::State& state, Call call)
{
    u32 n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(call(n++));
    state.SetItemsProcessed(state.iterations());
}

void BM_CellLoadAndDecode(benchmark::State& state)
{
    Region& r = Shared();
    CountedLoop(
        state, [&](u32 n) { return r.networks.LoadCell(0, r.region.CellId(n % r.region.cellCount), true) != nullptr; });
}
BENCHMARK(BM_CellLoadAndDecode);

// Links of the eight cells the cache holds.
void BM_LinkQueryCached(benchmark::State& state)
{
    Region& r = Shared();
    CLinkInfo info;
    CountedLoop(state, [&](u32 n) {
        return r.service.GetLinkInfo(r.region.LinkId(n % 8, n / 8 % r.region.linksPerCell), info);
    });
}
BENCHMARK(BM_LinkQueryCached);

// One link per cell in turn: every query misses the network cache.
void BM_LinkQueryAcrossRegion(benchmark::State& state)
{
    Region& r = Shared();
    CLinkInfo info;
    CountedLoop(state, [&](u32 n) {
        return r.service.GetLinkInfo(r.region.LinkId(n % r.region.cellCount, n % r.region.linksPerCell), info);
    });
}
BENCHMARK(BM_LinkQueryAcrossRegion);

void BM_NodeQueryCached(benchmark::State& state)
{
    Region& r = Shared();
    CNodeInfo info;
    const u32 c = r.region.crossings;
    CountedLoop(state,
                [&](u32 n) { return r.service.FillNodeInfo(r.region.NodeId(n % 8, n / 8 % c, n / 64 % c), info); });
}
BENCHMARK(BM_NodeQueryCached);
} // namespace
