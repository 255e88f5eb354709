// Map compiler: a grid town of about a million OpenStreetMap nodes (450 x 450
// streets with two shape points between crossings: 202,500 crossings, 404,100
// road links) read, and compiled into one region. Reported beside the time:
// the nodes and links, the bytes written and the process's peak resident
// memory (getrusage; it only grows, so the read runs first).
#include "bench/temp_dir.h"
#include "tools/gridtown/grid_town.h"
#include "tools/mapc/map_compiler.h"
#include "tools/osm/osm_reader.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>

namespace
{
struct Town
{
    Town()
    {
        GridTownSpec spec;
        spec.columns = 450;
        spec.rows = 450;
        spec.shapePoints = 2;
        std::string error;
        if (!WriteGridTown(spec, dir.Path("town.osm"), town, error))
            std::fprintf(stderr, "grid town: %s\n", error.c_str());
    }
    BenchTempDir dir;
    GridTown town;
};

Town& TheTown()
{
    static Town town;
    return town;
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_ReadMillionNodes(benchmark::State& state)
{
    Town& t = TheTown();
    OsmModel model;
    for (auto _ : state)
    {
        std::string error;
        if (!ReadOsmFile(t.dir.Path("town.osm"), {}, model, error))
            state.SkipWithError(error.c_str());
    }
    state.counters["nodes"] = static_cast<double>(model.nodesRead);
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_CompileMillionNodes(benchmark::State& state)
{
    Town& t = TheTown();
    MapCompileReport report;
    MapCompileOptions options;
    options.country = std::u16string(u"aut");
    options.regions = {u"aut"};
    for (auto _ : state)
    {
        std::string error;
        if (!CompileMap(t.dir.Path("town.osm"), t.dir.Path("maps"), options, report, error))
            state.SkipWithError(error.c_str());
    }
    state.counters["nodes"] = static_cast<double>(report.nodesRead);
    state.counters["links"] = report.links;
    state.counters["cells"] = report.networkCells;
    state.counters["output_MB"] = report.bytes / 1048576.0;
    state.counters["peak_MB"] = PeakMegabytes();
}
} // namespace

BENCHMARK(BM_ReadMillionNodes)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CompileMillionNodes)->Iterations(1)->Unit(benchmark::kSecond);
