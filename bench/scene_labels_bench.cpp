// The map-object generator's draw-list build (BuildDrawLists) on the GUI
// thread, inside a frame: an 800 x 480 view of a synthetic city block with a
// few hundred labelled elements (roads of seven classes with names that
// repeat, settlements, point labels and points of interest), the kit's day
// style and icons, labels measured in the test font.
// - first build: the label caches emptied before every build, so every
//   label is laid out and made anew (budget: 10 ms);
// - cached rebuild: the caches kept, so labels only move (budget: 3 ms);
// each in 2-D (road names along the roads, made anew every time) and 3-D
// (boxed road names, cached), with callgrind's instruction count of a
// cached 3-D rebuild beside the times, as the machine is shared.
#include "bench/callgrind_count.h"
#include "mapdata/shape_format.h"
#include "render/map_renderer.h"
#include "scene/element_conversion.h"
#include "scene/frame_context.h"
#include "scene/geo_object_generator.h"
#include "scene/icon_cache.h"
#include "scene/label_grid.h"
#include "scene/style_sheet.h"
#include "scene/text_atlas.h"
#include "scene/view_camera.h"
#include "sgl/context.h"
#include "sgl/display_output.h"
#include "sgl/texture.h"
#include "tests/scene/scene_test_data.h"
#include "tests/support/kit_poi_categories.h"
#include "tests/support/scene_test_doubles.h"
#include "tests/support/test_fonts.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr const char* kCallgrindPassFlag = "--callgrind-pass";
constexpr int kCallgrindRounds = 10;
// The middle of the block (Berlin), and map units per metre east and north.
constexpr i32 kCentreX = 13 * 3600000 + 1440000;
constexpr i32 kCentreY = 52 * 3600000 + 1800000;
constexpr double kUnitsEast = 53.7;
constexpr double kUnitsNorth = 32.4;

const char16_t* const kStreetNames[] = {
    u"Hauptstraße", u"Bahnhofstraße", u"Lindenallee", u"Schillerstraße", u"Goethestraße", u"Bergstraße",
    u"Gartenweg",   u"Kirchplatz",    u"Am Markt",    u"Parkstraße",     u"Ringstraße",   u"Mühlenweg",
    u"Feldstraße",  u"Schulstraße",   u"Waldweg",     u"Rosenstraße",    u"Uferstraße",   u"Brückenstraße",
    u"Poststraße",  u"Lessingstraße", u"Wiesenweg",   u"Kastanienallee", u"Heinestraße",  u"Jahnstraße",
};

MapPoint At(double east, double north)
{
    return MapPoint{kCentreX + static_cast<i32>(east * kUnitsEast) / 32 * 32,
                    kCentreY + static_cast<i32>(north * kUnitsNorth) / 32 * 32};
}

// Four cells of a city block 900 x 560 m: 160 roads, 60 settlements, 100
// point labels and 60 points of interest, from a fixed seed.
std::vector<CShapeCellRef> CityBlock()
{
    std::mt19937 random(7);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    std::vector<ShapeCellDesc> cells(4);
    u32 id = 1;
    const auto add = [&](ShapeElementDesc e, double east, double north) {
        e.segmentLink = id++;
        cells[(east < 0 ? 0 : 1) + (north < 0 ? 0 : 2)].elements.push_back(std::move(e));
    };
    for (int i = 0; i < 160; ++i)
    {
        ShapeElementDesc road;
        road.elementClass = kShapeRoadClass;
        road.attributes = static_cast<u16>(random() % 7);
        road.name = kStreetNames[random() % std::size(kStreetNames)];
        double x = uniform(-450, 450), y = uniform(-280, 280);
        const double heading = uniform(0, 6.283);
        const double east = x, north = y;
        std::vector<MapPoint> points;
        for (int k = 0; k < 6; ++k)
        {
            points.push_back(At(x, y));
            x += 30 * std::cos(heading + uniform(-0.2, 0.2));
            y += 30 * std::sin(heading + uniform(-0.2, 0.2));
        }
        road.parts = {points};
        add(road, east, north);
    }
    const auto point = [&](u8 elementClass, u16 classWord, std::u16string name) {
        const double east = uniform(-450, 450), north = uniform(-280, 280);
        ShapeElementDesc e;
        e.elementClass = elementClass;
        e.attributes = classWord;
        e.name = std::move(name);
        e.parts = {{At(east, north)}};
        add(e, east, north);
    };
    for (int i = 0; i < 60; ++i)
        point(kShapeSettlementClass, static_cast<u16>(random() % 2000), u"Ort " + std::u16string(1, u'A' + i % 26));
    for (int i = 0; i < 100; ++i)
        point(kShapeLabelClass, 4, u"Platz " + std::u16string(1, u'a' + i % 26));
    for (int i = 0; i < 60; ++i)
        point(kShapePoiClass, static_cast<u16>(kKitPoiCategories[random() % 19]), u"");
    std::vector<CShapeCellRef> refs;
    for (u32 i = 0; i < cells.size(); ++i)
        refs.push_back(MakeSceneTestCell(880000 + i, cells[i]));
    return refs;
}

// The view, its renderer and a generator whose current cells are the block.
struct LabelScene
{
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kWidth * kHeight, 0);
    CStyleSheet sheet;
    std::unique_ptr<CIconCache> cache;
    CViewCamera camera;
    CMapRenderer renderer;
    FakeShapeRequests shapes;
    std::unique_ptr<CGeoObjectGenerator> generator;
    bool ready = false;

    explicit LabelScene(bool threeD)
    {
        SglDestroyDisplaySurface();
        g_sglContext = SglContext{};
        SglFreeTextureStorage();
        SglResetState();
        SetRenderTarget({pixels.data(), kWidth * 2, kWidth, kHeight}, 0, 0, kWidth, kHeight);
        SglViewport(0, 0, kWidth, kHeight);
        if (!MountTestFonts() || !MountEngineData())
            return;
        if (sheet.Load(threeD ? u"/day_settings3d.xml" : u"/day_settings2d.xml") != kStyleLoadOk)
            return;
        cache = std::make_unique<CIconCache>(&sheet);
        camera.SetEyeDistance(CFixed(380.0 / 4096));
        camera.SetFollowing(threeD ? 1 : 0);
        const CVector3 target = MapPointToScene(At(0, 0));
        if (threeD)
            camera.Setup3D(target);
        else
            camera.Setup2D(target);
        if (!camera.SetupView(CFixed(double(kWidth) / kHeight)))
            return;
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglPerspective(CFixed(45.0), CFixed(double(kWidth) / kHeight), CFixed::FromRaw(429496),
                       camera.GetFarDistance());
        SglMatrixMode(GL_MODELVIEW);
        renderer.m_pCamera = &camera;
        PublishFrameContext(&sheet, cache.get(), &camera);
        UpdateFrameViewVectors(camera);

        generator = std::make_unique<CGeoObjectGenerator>();
        generator->Setup(&shapes, nullptr, nullptr);
        std::set<u32> categories;
        for (u32 c : kKitPoiCategories)
            categories.insert(c);
        generator->SetShownPoiCategories(categories);
        // The take-over makes the block current and wakes the thread for its
        // pass; the measurements start once that pass is done.
        const u32 passes = generator->GetThread()->GetPassCount();
        FakeShapeRequests::Deliver(*generator, 0, CityBlock(), /*notify=*/0);
        generator->TakeOver(nullptr, renderer);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (generator->GetThread()->GetPassCount() == passes || !generator->GetThread()->IsIdle())
        {
            if (std::chrono::steady_clock::now() > until)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ready = true;
    }
    ~LabelScene()
    {
        generator.reset();
        PublishFrameContext(nullptr, nullptr, nullptr);
        cache.reset();
        ReleaseGlyphTextures();
        SglFreeTextureStorage();
        SglDestroyDisplaySurface();
    }

    // What the take-over does around the build: the scene's layers emptied,
    // then the build (the caches emptied first for a first build).
    void Build(bool first)
    {
        if (first)
            generator->ClearObjectMaps();
        for (u32 layer = kFirstSceneLayer; layer <= kLastSceneLayer; ++layer)
            renderer.m_drawLists[layer].clear();
        generator->BuildDrawLists(nullptr, renderer);
    }

    size_t Shown() const
    {
        return renderer.m_drawLists[kLayerBoxedLabels].size() + renderer.m_drawLists[kLayerRoadLabels].size() +
               renderer.m_drawLists[kLayerSettlements].size();
    }
};

// Arg 0: 2-D, 1: 3-D.
void Measure(benchmark::State& state, bool first)
{
    LabelScene scene(state.range(0) != 0);
    if (!scene.ready)
    {
        state.SkipWithError("no fonts, icons or style");
        return;
    }
    scene.Build(/*first=*/true);
    for (auto _ : state)
        scene.Build(first);
    state.counters["shown"] = static_cast<double>(scene.Shown());
    state.counters["candidates"] = 160 + 60 + 100;
}

void BM_BuildDrawListsFirst(benchmark::State& state)
{
    Measure(state, /*first=*/true);
}
BENCHMARK(BM_BuildDrawListsFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BuildDrawListsCached(benchmark::State& state)
{
    Measure(state, /*first=*/false);
}
BENCHMARK(BM_BuildDrawListsCached)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The child's side: cached 3-D rebuilds, collected alone.
int RunCallgrindPass()
{
    LabelScene scene(/*threeD=*/true);
    if (!scene.ready)
        return 1;
    scene.Build(/*first=*/true);
    scene.Build(/*first=*/false);
    CALLGRIND_TOGGLE_COLLECT;
    for (int round = 0; round < kCallgrindRounds; ++round)
        scene.Build(/*first=*/false);
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

void BM_BuildDrawListsCachedInstructions(benchmark::State& state)
{
    const uint64_t instructions = MeasureInstructions(state, kCallgrindPassFlag);
    if (instructions != 0)
        state.counters["instr/build"] = static_cast<double>(instructions) / kCallgrindRounds;
}
BENCHMARK(BM_BuildDrawListsCachedInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOrPass(argc, argv, kCallgrindPassFlag, RunCallgrindPass);
}
