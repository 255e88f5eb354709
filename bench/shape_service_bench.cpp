// Shapes queries over a city-sized viewport: a synthetic shapes file of 400
// cells (about 6,000 elements) is written to a temporary folder, and a view
// of 6 x 4 cells is queried as the map scene's requests are, with the caches
// emptied first (cold) and with the cells already cached (warm).
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/region_table.h"
#include "mapdata/shape_format.h"
#include "mapdata/shape_service.h"
#include "tools/mapwrite/shapes_writer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
constexpr int kGrid = 20;           // cells per side
constexpr i32 kSide = 32768;        // one cell, in map units
constexpr int kStreetsPerCell = 12; // plus two areas
constexpr i32 kViewCellsX = 6;
constexpr i32 kViewCellsY = 4;

// A grid of streets with a few bends each, and two blocks of buildings.
ShapeCellDesc CityCell(int cx, int cy)
{
    const i32 x0 = cx * kSide;
    const i32 y0 = cy * kSide;
    ShapeCellDesc cell;
    // Even streets run along y and odd ones along x, so they cross each other within the cell.
    for (int s = 0; s < kStreetsPerCell; s++)
    {
        ShapeElementDesc street;
        // Every third street is class 1; the others spread over classes 2 to 5, for example s = 7
        // gives 5 and s = 8 gives 2.
        street.elementClass = s % 3 == 0 ? 1 : 2 + s % 4;
        street.name = u"Street " + std::u16string(1, char16_t(u'A' + s));
        std::vector<MapPoint> line;
        // Streets lie 2560 units apart, from 1024 to 29184. With the wobble of 256 the last one
        // still stays inside its 32768-unit cell.
        const i32 offset = 1024 + s * (kSide - 2048) / kStreetsPerCell;
        for (int k = 0; k <= 8; k++)
        {
            // Nine points from 512 to 32256, so a street never reaches the cell's border.
            const i32 along = 512 + k * (kSide - 1024) / 8;
            const i32 wobble = (k % 2) * 256;
            line.push_back(s % 2 ? MapPoint{x0 + along, y0 + offset + wobble} : MapPoint{x0 + offset + wobble, y0 + along});
        }
        street.parts = {line};
        cell.elements.push_back(street);
    }
    for (int b = 0; b < 2; b++)
    {
        ShapeElementDesc block;
        block.elementClass = 20;
        // The two squares span 4096 to 12288 and 20480 to 28672 from the cell's left side, so they
        // do not touch.
        const i32 x = x0 + 4096 + b * 16384;
        const i32 y = y0 + 4096;
        block.parts = {{{x, y}, {x + 8192, y}, {x + 8192, y + 8192}, {x, y + 8192}}};
        cell.elements.push_back(block);
    }
    return cell;
}

// Writes the file, loads it through a real service and prepares the view. Construction does not
// throw on failure; users check loaded.
struct City
{
    City()
    {
        u32 first = 0, end = 0;
        RegionIdRange(MapDataVersion.load() & 0xFFFF, u"aut", u"aut", first, end);
        ShapesWriter w(first, /*cellCapacity=*/100);
        // The name encoding follows the same data version as the region ids above.
        w.SetUtf8Names((MapDataVersion.load() & 0xFFFF) >= kShapeUtf8NamesVersion);
        for (int cy = 0; cy < kGrid; cy++)
        {
            for (int cx = 0; cx < kGrid; cx++)
                w.AddCell(0, CityCell(cx, cy));
        }
        written = w.Write(dir.Root() + "/aut.sh");
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA(dir.Root().c_str())));
        service = std::make_unique<CShapeService>(&countries);
        // The databases are loaded only if the file was written, so loaded covers both steps.
        loaded = written && service->LoadDatabases() == 0;

        // The view starts in the middle of cell (7, 8) and is one cell shorter than its nominal
        // size each way. It runs from 7.5 to 12.5 and from 8.5 to 11.5, touching exactly 6 x 4
        // cells.
        const i32 x0 = 7 * kSide + kSide / 2;
        const i32 y0 = 8 * kSide + kSide / 2;
        const MapPoint ring[] = {{x0, y0},
                                 {x0 + kViewCellsX * kSide - kSide, y0},
                                 {x0 + kViewCellsX * kSide - kSide, y0 + kViewCellsY * kSide - kSide},
                                 {x0, y0 + kViewCellsY * kSide - kSide}};
        view.Append(ring, 4);
    }

    // Members are destroyed in reverse order: the service goes before the country list it points
    // to, and the folder goes last.
    BenchTempDir dir;
    CCountryList countries;
    std::unique_ptr<CShapeService> service;
    CQueryArea view;
    bool written = false;
    bool loaded = false;
};

City& TheCity()
{
    // Built on first use and shared by all the benchmarks here, so the file is written once and
    // cached cells carry over between them.
    static City city;
    return city;
}

void RunQuery(benchmark::State& state, bool cold)
{
    City& city = TheCity();
    if (!city.loaded)
    {
        state.SkipWithError("the city file did not load");
        return;
    }
    size_t elements = 0;
    for (auto _ : state)
    {
        // Clearing is inside the timed loop, so its cost is part of the cold figure.
        if (cold)
            city.service->ClearCaches();
        u8 complete = 0;
        // A fresh result each time keeps elements of the previous query from being reused;
        // building and freeing it is timed too.
        CShapeCellRefMap result;
        city.service->QueryCells(0, city.view, {}, complete, result, CShapeService::kAllElements);
        elements = result.elements.size();
        benchmark::DoNotOptimize(result.elements.data());
    }
    state.counters["elements"] = static_cast<double>(elements);
}
} // namespace

static void BM_ShapeQueryCold(benchmark::State& state)
{
    RunQuery(state, /*cold=*/true);
}
BENCHMARK(BM_ShapeQueryCold)->Unit(benchmark::kMillisecond);

static void BM_ShapeQueryWarm(benchmark::State& state)
{
    RunQuery(state, /*cold=*/false);
}
BENCHMARK(BM_ShapeQueryWarm)->Unit(benchmark::kMicrosecond);

static void BM_ShapeRoadQueryWarm(benchmark::State& state)
{
    City& city = TheCity();
    // Nothing clears the caches here, so cells not yet cached are read in the first iteration and
    // later ones find them ready.
    for (auto _ : state)
    {
        u8 complete = 0;
        CShapeCellRefMap result;
        city.service->QueryRoadElements(city.view, complete, result);
        benchmark::DoNotOptimize(result.elements.data());
    }
}
BENCHMARK(BM_ShapeRoadQueryWarm)->Unit(benchmark::kMicrosecond);
