// The map-object generator on the kit's real map: the Berlin district of
// sumo-tools' DRT scenario, compiled as the kit's step 40-maps does
// (tests/support/default_maps.h), or the maps of VQ_BENCH_MAPS when set.
// With the kit's day style and the real shapes service:
// - conversion throughput: the elements and points of a 30-cell city view
//   per second;
// - a cold pass over those 30 cells on the generator's thread (budget:
//   under 100 ms), with callgrind's instruction count beside it;
// - request-to-message latency: from RequestViewCells through the shapes
//   service's delivery and the take-over to the pass's kMsgSceneReady;
// - the object cache's hit ratio while the view pans across the city.
#include "bench/callgrind_count.h"
#include "bench/kit_maps.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/query_area.h"
#include "mapdata/shape_service.h"
#include "platform/message_queue.h"
#include "render/map_renderer.h"
#include "scene/element_conversion.h"
#include "scene/geo_object_generator.h"
#include "scene/style_sheet.h"
#include "scene/view_camera.h"
#include "shell/app_frame.h"
#include "tests/support/default_maps.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kCallgrindPassFlag = "--callgrind-pass";
constexpr const char* kMapsVariable = "VQ_BENCH_MAPS";
constexpr u32 kViewCells = 30;
constexpr i32 kDegree = 3600000; // map units

// Elements per shape cell of the finely cut map: the kit's district in a few
// dozen cells, so that a city view spans 30 of them.
constexpr u16 kFineCellCapacity = 48;

// The kit's maps in a folder: compiled here as the kit does (with the given
// shape cell capacity, 0 the kit's) unless the environment variable names a
// folder (the callgrind child gets the parent's folder that way). Empty when
// they cannot be made.
struct KitMaps
{
    KitMaps(u16 capacity, const char* variable)
    {
        if (const char* given = std::getenv(variable))
        {
            folder = given;
            return;
        }
        MapCompileReport berlin;
        MapCompileReport oakland;
        std::string error;
        if (CompileBenchKitMaps(dir, berlin, oakland, error, capacity))
            folder = dir.Path("maps");
        else
            std::fprintf(stderr, "no map: %s\n", error.c_str());
    }

    BenchTempDir dir;
    std::string folder;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

MapPoint RectCentre(const MapRect& r)
{
    return {static_cast<i32>((i64{r.minX} + r.maxX) / 2), static_cast<i32>((i64{r.minY} + r.maxY) / 2)};
}

// The shapes service over the maps, the kit's day style, a camera, and the
// 30 level-0 cells of the Berlin district nearest its centre (a city view).
struct City
{
    explicit City(const KitMaps& maps) : folder(maps.folder)
    {
        if (folder.empty())
            return;
        MapDataVersion.store(2064);
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA(folder.c_str())));
        service = std::make_unique<CShapeService>(&countries);
        if (service->LoadDatabases() != 0 || service->GetDatabaseCount() == 0)
            return;
        const std::string style = ReadFile(std::string(VQ_SOURCE_DIR) + "/data/engine/day_settings2d.xml");
        if (sheet.LoadFromBytes(style.data(), style.size()) != kStyleLoadOk)
            return;
        camera.SetEyeDistance(CFixed(300.0 / 4096));

        // The level-0 cells of the Berlin map (the Oakland one lies far
        // away), then the ones nearest the middle of them all.
        CQueryArea berlin;
        berlin.SetKind(CQueryArea::kPolygon);
        const MapPoint ring[4] = {{12 * kDegree, 52 * kDegree}, {14 * kDegree, 52 * kDegree},
                                  {14 * kDegree, 53 * kDegree}, {12 * kDegree, 53 * kDegree}};
        berlin.Append(ring, 4);
        u8 complete = 0;
        CShapeCellRefMap all;
        service->QueryCells(0, berlin, {}, complete, all, CShapeService::kAllElements);
        MapRect bounds;
        bool first = true;
        for (const CShapeCellRef& cell : all.cells)
        {
            bounds = first ? cell->GetRect() : MapRect{std::max(bounds.maxX, cell->GetRect().maxX),
                                                       std::min(bounds.minY, cell->GetRect().minY),
                                                       std::min(bounds.minX, cell->GetRect().minX),
                                                       std::max(bounds.maxY, cell->GetRect().maxY)};
            first = false;
        }
        cityBounds = bounds;
        centre = RectCentre(bounds);
        std::vector<CShapeCellRef> cells(all.cells.begin(), all.cells.end());
        const auto distance = [&](const CShapeCellRef& c) {
            const MapPoint m = RectCentre(c->GetRect());
            return std::abs(i64{m.x} - centre.x) + std::abs(i64{m.y} - centre.y);
        };
        std::sort(cells.begin(), cells.end(),
                  [&](const CShapeCellRef& a, const CShapeCellRef& b) { return distance(a) < distance(b); });
        totalCells = static_cast<u32>(cells.size());
        cells.resize(std::min<size_t>(cells.size(), kViewCells));
        for (const CShapeCellRef& cell : cells)
        {
            view.cells.insert(cell);
            for (u32 n = 0; n < cell->GetElementCount(); n++)
            {
                view.elements.push_back({cell.Get(), n});
                for (u32 k = 0; k < cell->GetElementPartCount(n); k++)
                    points += cell->GetPartPointCount(n, k);
            }
        }
        ok = !view.cells.empty();
    }
    // The conversion reads the style and camera of the frame.
    void Publish() { PublishFrameContext(&sheet, nullptr, &camera); }

    std::string folder;
    CCountryList countries;
    std::unique_ptr<CShapeService> service;
    CStyleSheet sheet;
    CViewCamera camera;
    CShapeCellRefMap view;
    MapRect cityBounds;
    MapPoint centre;
    u32 totalCells = 0;
    u64 points = 0;
    bool ok = false;
};

// The kit's map as the kit cuts it (the district in a few large cells)...
City& KitCity()
{
    static KitMaps maps(0, "VQ_BENCH_KIT_MAPS");
    static City city(maps);
    return city;
}

// ... and cut finely: the city view of 30 cells.
City& TheCity()
{
    static KitMaps maps(kFineCellCapacity, kMapsVariable);
    static City city(maps);
    return city;
}

// The city, published as the frame's; null (the benchmark skipped) when the
// map could not be compiled or loaded.
City* CityOrSkip(benchmark::State& state, City& city)
{
    if (!city.ok)
    {
        state.SkipWithError("the kit's map could not be compiled or loaded");
        return nullptr;
    }
    city.Publish();
    return &city;
}

void SetViewCounters(benchmark::State& state, const City& city)
{
    state.counters["cells"] = static_cast<double>(city.view.cells.size());
    state.counters["elements"] = static_cast<double>(city.view.elements.size());
    state.counters["points"] = static_cast<double>(city.points);
}

// Waits for the next kMsgSceneReady of the queue (other messages are dropped).
bool WaitSceneReady(plat::MessageQueue& queue)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    plat::Message message;
    while (std::chrono::steady_clock::now() < until)
    {
        if (!queue.Wait(100))
            continue;
        while (queue.Take(message))
        {
            if (message.id == kMsgSceneReady)
                return true;
        }
    }
    return false;
}

// Arg 0: the kit's own cells; arg 1: the 30-cell view of the finely cut map.
City& CityOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? KitCity() : TheCity();
}

void BM_ConvertCityView(benchmark::State& state)
{
    City* found = CityOrSkip(state, CityOf(state));
    if (!found)
        return;
    City& city = *found;
    std::vector<std::pair<const CShapeCellRef*, CellGridHold>> cells;
    for (const CShapeCellRef& cell : city.view.cells)
        cells.emplace_back(&cell, CellGridHold::Adopt(SetupCellGrid(cell->GetCellId(), cell->GetRect())));
    u64 shapes = 0;
    for (auto _ : state)
    {
        for (const auto& [cell, grid] : cells)
        {
            const std::shared_ptr<GeoObject> object = MakeGeoObject((*cell)->GetCellId(), 0, grid);
            ConvertCellElements(**cell, grid.Slot(), *object, nullptr);
            shapes += object->entries.size();
        }
    }
    benchmark::DoNotOptimize(shapes);
    SetViewCounters(state, city);
    state.counters["elements/s"] = benchmark::Counter(static_cast<double>(city.view.elements.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(city.points), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConvertCityView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A generator whose current cells are the city view, its first pass done.
struct ViewGenerator
{
    explicit ViewGenerator(City& city)
    {
        generator.Setup(nullptr, &queue, nullptr);
        generator.OnCellsReady(0, 0, city.view);
        generator.TakeOver(nullptr, renderer);
        ready = WaitSceneReady(queue);
    }
    plat::MessageQueue queue;
    CMapRenderer renderer;
    CGeoObjectGenerator generator;
    bool ready = false;
};

void BM_ColdPassCityView(benchmark::State& state)
{
    City* city = CityOrSkip(state, CityOf(state));
    if (!city)
        return;
    ViewGenerator g(*city);
    if (!g.ready)
    {
        state.SkipWithError("no pass");
        return;
    }
    for (auto _ : state)
    {
        g.generator.ClearObjectCache(g.renderer);
        g.generator.Wake();
        if (!WaitSceneReady(g.queue))
            state.SkipWithError("the pass did not end");
    }
    SetViewCounters(state, *city);
}
BENCHMARK(BM_ColdPassCityView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The child's side of BM_ColdPassCityViewInstructions: one cold pass,
// collected alone (the generator's thread sleeps meanwhile).
int RunCallgrindPass()
{
    if (!TheCity().ok)
        return 1;
    TheCity().Publish();
    ViewGenerator g(TheCity());
    if (!g.ready)
        return 1;
    g.generator.ClearObjectCache(g.renderer);
    CALLGRIND_TOGGLE_COLLECT;
    const bool done = g.generator.RunPass(g.renderer);
    CALLGRIND_TOGGLE_COLLECT;
    return done ? 0 : 1;
}

void BM_ColdPassCityViewInstructions(benchmark::State& state)
{
    if (!CityOrSkip(state, TheCity()))
        return;
    setenv(kMapsVariable, TheCity().folder.c_str(), /*overwrite=*/1);
    const uint64_t instructions = MeasureInstructions(state, kCallgrindPassFlag);
    if (instructions == 0)
        return;
    SetViewCounters(state, TheCity());
    state.counters["instructions"] = static_cast<double>(instructions);
    state.counters["instr/point"] = static_cast<double>(instructions) / static_cast<double>(TheCity().points);
}
BENCHMARK(BM_ColdPassCityViewInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);

// A camera over a map point at an eye distance, its view set up.
void PlaceCamera(CViewCamera& camera, const MapPoint& at, double eyeMetres)
{
    camera.SetEyeDistance(CFixed(eyeMetres / 4096));
    camera.Setup2D(GeoPointToVector12(CGeoPoint(at.y, at.x)));
    camera.SetupView(CFixed(1.6));
}

// From the request to the pass's message, with the shapes service's and the
// object cache emptied first (cold, arg 0) or kept (warm, arg 1).
void BM_RequestToSceneReady(benchmark::State& state)
{
    if (!CityOrSkip(state, TheCity()))
        return;
    City& city = TheCity();
    const bool warm = state.range(0) != 0;
    plat::MessageQueue queue;
    CMapRenderer renderer;
    CGeoObjectGenerator generator;
    generator.Setup(city.service.get(), &queue, nullptr);
    CViewCamera camera;
    PlaceCamera(camera, city.centre, 600);
    double cells = 0;
    for (auto _ : state)
    {
        if (!warm)
        {
            city.service->ClearCaches();
            generator.ClearObjectCache(renderer);
        }
        generator.m_sceneChanged.store(1);
        generator.RequestViewCells(camera, &city.sheet);
        // The delivery's message, then the take-over the view's next frame does.
        if (!WaitSceneReady(queue))
            state.SkipWithError("no delivery");
        generator.TakeOver(nullptr, renderer);
        if (!WaitSceneReady(queue))
            state.SkipWithError("no pass");
        cells = static_cast<double>(generator.GetCurrentCells().cells.size());
    }
    state.counters["cells"] = cells;
}
BENCHMARK(BM_RequestToSceneReady)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The view pans east across the city by a quarter of its width per step and
// back; every step is requested, delivered, taken over and converted. The
// hit ratio counts the current cells the object cache already held.
void BM_PanningHitRatio(benchmark::State& state)
{
    if (!CityOrSkip(state, TheCity()))
        return;
    City& city = TheCity();
    plat::MessageQueue queue;
    CMapRenderer renderer;
    CGeoObjectGenerator generator;
    generator.Setup(city.service.get(), &queue, nullptr);
    CViewCamera camera;
    constexpr double kEyeMetres = 600;
    PlaceCamera(camera, city.centre, kEyeMetres);
    const i32 viewWidth = std::abs(camera.GetVisibleMax().lon - camera.GetVisibleMin().lon);
    const i32 step = std::max(viewWidth / 4, 1);
    const i32 west = city.cityBounds.minX;
    const i32 east = city.cityBounds.maxX;
    u64 hits = 0;
    u64 lookups = 0;
    u64 steps = 0;
    MapPoint at{west, city.centre.y};
    i32 direction = 1;
    for (auto _ : state)
    {
        PlaceCamera(camera, at, kEyeMetres);
        generator.RequestViewCells(camera, &city.sheet);
        if (!WaitSceneReady(queue))
            state.SkipWithError("no delivery");
        // The thread sleeps between passes: the cache can be read here.
        const std::vector<u32> cached = renderer.m_objectCache.GetCellIds();
        generator.TakeOver(nullptr, renderer);
        for (const auto& [id, cell] : generator.GetCurrentCells().cells)
        {
            lookups++;
            hits += std::find(cached.begin(), cached.end(), id) != cached.end() ? 1 : 0;
        }
        if (!WaitSceneReady(queue))
            state.SkipWithError("no pass");
        steps++;
        if ((direction > 0 && at.x + step > east) || (direction < 0 && at.x - step < west))
            direction = -direction;
        at.x += direction * step;
    }
    state.counters["hit ratio"] = lookups ? static_cast<double>(hits) / static_cast<double>(lookups) : 0.0;
    state.counters["cells/step"] = steps ? static_cast<double>(lookups) / static_cast<double>(steps) : 0.0;
}
BENCHMARK(BM_PanningHitRatio)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOrPass(argc, argv, kCallgrindPassFlag, RunCallgrindPass);
}
