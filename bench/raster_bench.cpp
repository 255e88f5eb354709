// Raster maps: a tile of a synthetic town drawn by the kit's tile renderer,
// packed by the block encoder and decoded as the texture manager does on a
// tile cache miss; and the index query of one view over a level of 400
// tiles, as each view change runs it (its caches warm).
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "mapdata/raster_map.h"
#include "mapdata/raster_tile.h"
#include "tools/mapwrite/synthetic_map.h"
#include "tools/rdbwrite/map_tiles.h"
#include "tools/rdbwrite/rdb_writer.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace
{
// One tile of the middle of a synthetic town at 2 m per pixel.
const std::vector<uint16_t>& TownTile()
{
    static std::vector<uint16_t> pixels;
    if (pixels.empty())
    {
        BenchTempDir dir;
        SyntheticRegionSpec spec;
        spec.cellsX = 3;
        spec.cellsY = 3;
        spec.crossings = 6;
        SyntheticRegion region;
        std::string error;
        if (!WriteSyntheticRegion(spec, dir.Path(""), region, error))
            return pixels;
        ShapeTileRenderer renderer;
        renderer.AddShapesFile(dir.Path("aut.sh"));
        RdbTileRect bounds;
        renderer.GetBounds(bounds);
        const std::vector<RdbTileRect> grid = RasterTileGrid(bounds, 2);
        renderer.DrawTile(grid[grid.size() / 2], 2, pixels);
    }
    return pixels;
}

void BM_EncodeRasterTile(benchmark::State& state)
{
    const std::vector<uint16_t>& pixels = TownTile();
    std::vector<uint8_t> payload;
    for (auto _ : state)
    {
        EncodeRasterTile(pixels.data(), payload);
        benchmark::DoNotOptimize(payload.data());
    }
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_EncodeRasterTile)->Unit(benchmark::kMillisecond);

void BM_DecodeRasterTile(benchmark::State& state)
{
    std::vector<uint8_t> payload;
    EncodeRasterTile(TownTile().data(), payload);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeRasterTile(payload.data(), payload.size()));
}
BENCHMARK(BM_DecodeRasterTile)->Unit(benchmark::kMicrosecond);

void BM_FindTilesOfAView(benchmark::State& state)
{
    BenchTempDir dir;
    RdbWriter w("big");
    w.AddLevel(u"x", 1.0);
    const std::vector<uint8_t> payload(64, 1); // never decoded here
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 20; ++col)
            w.AddTile(0, {(row + 1) * 1000, col * 1000, row * 1000, (col + 1) * 1000}, payload);
    const std::vector<uint8_t> bytes = w.Build();
    const std::string path = dir.Path("big.rdb");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    CRasterMapDb db(Utf8ToWide(path.c_str(), path.size()));
    // A view of about 5 x 3 tiles.
    const std::vector<CGeoPoint> corners = {CGeoPoint(8200, 6100), CGeoPoint(8200, 10900), CGeoPoint(10800, 10900),
                                            CGeoPoint(10800, 6100)};
    std::vector<u32> tiles;
    for (auto _ : state)
    {
        db.FindTiles(0, corners, tiles);
        benchmark::DoNotOptimize(tiles.data());
    }
    state.counters["tiles"] = static_cast<double>(tiles.size());
}
BENCHMARK(BM_FindTilesOfAView)->Unit(benchmark::kMicrosecond);
} // namespace
