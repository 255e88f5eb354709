// The map view's frames on the kit's real maps (the Berlin district and West
// Oakland, compiled as the kit does), at 800 x 480 with the scene of the
// view's shot test (tests/support/map_view_scene.h): a route along real
// streets, a favourite and a traffic marker, 2-D and 3-D, day and night.
// - the frame from draw lists: CMapView::Render with nothing new to take
//   over (budget: 2 ms) on both maps from 250 m, 450 m, 1.5 km and 5 km,
//   with the display gamma off and on (the frame's ApplyGammaToFrame pass;
//   bench/sgl_frame.cpp times the pass alone), and callgrind's instruction
//   count of the 2-D and 3-D day frames of both maps from 450 m beside it;
// - the take-over after a delivery: the frame that makes the delivered
//   cells current and rebuilds the label, icon and route layers;
// - the map screen in the application, in-process on the headless display:
//   whole frames (take-over, draw, paint, present) while the view pans across
//   the district and the generator converts the cells it comes to (goal: no
//   frame over 50 ms);
// - the same screen dragged by the finger: pointer moves of 8 pixels every
//   16 ms across the district, timed from the move to the frame that shows
//   it (goal: none over 50 ms).
#include "bench/bench_app.h"
#include "bench/callgrind_count.h"
#include "gui/color_tables.h"
#include "tests/scene/kit_maps.h"
#include "navscreen/nav_dialog.h"
#include "shell/command.h"
#include "platform/safe_file.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"
#include "tests/support/map_view_scene.h"
#include "tests/support/scripted_app.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
constexpr const char* kCallgrindFrameFlag = "--callgrind-frame";
// The callgrind child gets the parent's maps, route, eye distance and
// camera through these.
constexpr const char* kMapsVariable = "VQ_BENCH_VIEW_MAPS";
constexpr const char* kRouteVariable = "VQ_BENCH_VIEW_ROUTE";
constexpr const char* kEyeVariable = "VQ_BENCH_VIEW_EYE";
constexpr const char* kCameraVariable = "VQ_BENCH_VIEW_CAMERA";
constexpr double kFrameBudgetMs = 2.0;
constexpr double kRouteMetres = 600;
constexpr double kEyeMetres = 450;
constexpr const char* kMapNames[] = {"Berlin", "West Oakland"};

// The view of the shot test over a folder of maps, its route starting at a
// link, seen from eyeMetres; null when it cannot be made. The traffic marker
// stands only where the view shows traffic (below 5 km).
std::unique_ptr<MapViewScene> OpenScene(const std::string& folder, u32 firstLink, double eyeMetres = kEyeMetres)
{
    auto scene = std::make_unique<MapViewScene>();
    if (folder.empty() || !scene->Open(folder))
        return nullptr;
    const StreetRoute route = scene->RouteFrom(firstLink, std::max(kRouteMetres, eyeMetres));
    if (route.points.size() < 2)
        return nullptr;
    scene->PlaceOnRoute(route, eyeMetres);
    const MapPoint& mid = route.points[route.points.size() / 2];
    scene->AddFavourite(MapPoint{mid.x + 2500, mid.y + 1200});
    if (!scene->LoadPeriod(false) || !scene->DrawScene())
        return nullptr;
    if (eyeMetres < 2200)
        scene->PutTrafficEventNearTheMiddle();
    return scene;
}

// The first link of each map's route: from the way nearest its middle.
struct BenchScene
{
    BenchScene()
    {
        if (SceneKitMaps().folder.empty())
            return;
        MapViewScene probe;
        if (!probe.Open(SceneKitMaps().folder))
            return;
        const MapCompileReport* reports[] = {&SceneKitMaps().berlin, &SceneKitMaps().oakland};
        for (int map = 0; map < 2; ++map)
        {
            const StreetRoute route = probe.RouteNear(*reports[map], probe.MapMiddle(*reports[map]), kRouteMetres);
            if (route.points.size() >= 2)
                firstLink[map] = route.firstLink;
        }
    }
    u32 firstLink[2] = {0, 0};
};

BenchScene& Bench()
{
    static BenchScene bench;
    return bench;
}

// The scene of a map drawn in a mode and period; null (the benchmark
// skipped) when it cannot be made.
std::unique_ptr<MapViewScene> SceneOrSkip(benchmark::State& state, u32 camera, bool night, int map = 0,
                                          double eyeMetres = kEyeMetres)
{
    std::unique_ptr<MapViewScene> scene =
        Bench().firstLink[map] ? OpenScene(SceneKitMaps().folder, Bench().firstLink[map], eyeMetres) : nullptr;
    if (!scene)
    {
        state.SkipWithError("the kit's map could not be compiled, loaded or drawn");
        return nullptr;
    }
    scene->view->m_cameraKind = camera;
    if (!scene->LoadPeriod(night) || !scene->DrawScene())
    {
        state.SkipWithError("the scene was not drawn");
        return nullptr;
    }
    return scene;
}

const char* ModeName(const benchmark::State& state)
{
    static const char* const names[] = {"2-D day", "3-D day", "2-D night", "3-D night"};
    return names[state.range(0) + 2 * state.range(1)];
}

// Args: camera kind (0 2-D, 1 3-D), night, display gamma on, map (0 Berlin,
// 1 West Oakland), eye distance in metres.
void BM_ViewFrameFromDrawLists(benchmark::State& state)
{
    const int map = static_cast<int>(state.range(3));
    std::unique_ptr<MapViewScene> scene = SceneOrSkip(state, static_cast<u32>(state.range(0)), state.range(1) != 0,
                                                      map, static_cast<double>(state.range(4)));
    if (!scene)
        return;
    SetDisplayGamma(state.range(2) ? 1.4f : 1.0f);
    for (auto _ : state)
    {
        if (!scene->view->Render())
            state.SkipWithError("the frame was refused");
        benchmark::DoNotOptimize(scene->pixels.data());
    }
    SetDisplayGamma(1.0f);
    state.SetLabel(std::string(kMapNames[map]) + " from " + std::to_string(state.range(4)) + " m, " +
                   ModeName(state) + (state.range(2) ? ", gamma 1.4" : ""));
    state.counters["budget ms"] = kFrameBudgetMs;
    state.counters["cells"] = static_cast<double>(scene->view->GetRenderer().m_cells.size());
}
BENCHMARK(BM_ViewFrameFromDrawLists)
    ->ArgsProduct({{0, 1}, {0}, {0}, {0, 1}, {250, 450, 1500, 5000}})
    ->ArgsProduct({{0, 1}, {1}, {0}, {0, 1}, {450}})
    ->Args({0, 0, 1, 0, 450})
    ->Args({1, 1, 1, 0, 450})
    ->Unit(benchmark::kMillisecond);

// Args: camera kind, night. Each frame takes over a delivery of the view's
// own cells, made outside the timing.
void BM_ViewTakeOverAfterDelivery(benchmark::State& state)
{
    std::unique_ptr<MapViewScene> scene =
        SceneOrSkip(state, static_cast<u32>(state.range(0)), state.range(1) != 0);
    if (!scene)
        return;
    CGeoObjectGenerator& generator = scene->view->GetGenerator();
    CGeoObjectThread* thread = generator.GetThread();
    const u8 level = static_cast<u8>(generator.GetCurrentLevel());
    CShapeCellRefMap delivery;
    delivery.elements = generator.GetCurrentCells().elements;
    for (const auto& [id, cell] : generator.GetCurrentCells().cells)
        delivery.cells.insert(cell.cell);
    for (auto _ : state)
    {
        state.PauseTiming();
        // The pass woken by the previous take-over ends first.
        WaitUntil([&] { return thread->IsIdle() && !thread->IsWakePending(); });
        CShapeCellRefMap copy = delivery;
        generator.OnCellsReady(0, level, copy);
        state.ResumeTiming();
        if (!scene->view->Render())
            state.SkipWithError("the frame was refused");
    }
    state.SetLabel(ModeName(state));
    state.counters["cells"] = static_cast<double>(delivery.cells.size());
    state.counters["elements"] = static_cast<double>(delivery.elements.size());
}
BENCHMARK(BM_ViewTakeOverAfterDelivery)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The application on the shipped packs with the kit's maps as its map
// folder; empty when either cannot be made.
const std::string& AppRootWithMaps()
{
    static const std::string root = []() -> std::string {
        if (SceneKitMaps().folder.empty() || ShippedAppRoot().empty())
            return {};
        std::error_code error;
        const std::filesystem::path maps = std::filesystem::path(ShippedAppRoot()) / "vqdb_data";
        std::filesystem::remove(maps, error);
        std::filesystem::create_directory_symlink(SceneKitMaps().folder, maps, error);
        return error ? std::string() : ShippedAppRoot();
    }();
    return root;
}

constexpr double kSettleMs = 3000;   // start-up, the menu closed, the first cells converted
constexpr int kPanFrames = 300;      // map frames drawn while panning
constexpr double kPanStepMetres = 5; // a frame: 1.5 km, once round a circle within the district
constexpr double kPanRadiusMetres = 250;
constexpr int kMaxLoopTurns = 20000;
constexpr double kFrameGoalMs = 50;

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// A cheap fingerprint of the map's picture: tells a drawn frame.
u64 PictureSum(const std::vector<u16>& pixels)
{
    u64 sum = 0;
    for (size_t i = 0; i < pixels.size(); i += 5)
        sum = sum * 31 + pixels[i];
    return sum;
}

// A fresh headless application on the kit's maps at 800 x 480, without a
// saved configuration, running frames as fast as it can.
std::unique_ptr<ScriptedApp> NewHeadlessMapApp()
{
    return NewBenchApp(AppRootWithMaps(), /*idleWaitMs=*/0, /*maxFrames=*/1000000);
}

// Args: camera kind (0 2-D, 1 3-D). One iteration is a run of the application.
// The view moves a step after each map frame drawn; a map frame's time is the
// main-loop turn that drew it (take-over, draw, paint, present), from the
// start of one turn to the start of the next.
void BM_MapScreenFramesWhilePanning(benchmark::State& state)
{
    if (AppRootWithMaps().empty())
    {
        state.SkipWithError("the kit's maps or the shipped packs could not be made");
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> frameMs;
    size_t cells = 0;
    int turns = 0;
    for (auto _ : state)
    {
        auto app = NewHeadlessMapApp();
        Clock::time_point start;
        Clock::time_point last;
        u64 previous = 0;
        bool panning = false;
        bool quit = false;
        int steps = 0;
        double x0 = 0;
        double y0 = 0;
        double z0 = 0;
        app->script = [&](int f) {
            CNavDialog* nav = app->GetNavDialog();
            if (!nav || quit)
                return;
            const Clock::time_point now = Clock::now();
            if (f == 0)
            {
                start = now;
                g_rendererView.Set(static_cast<i32>(state.range(0)));
                ExecuteCommand(u"CloseDialog");
            }
            const u64 sum = PictureSum(nav->GetMapPixels());
            const bool drawn = sum != previous;
            if (panning && drawn)
                frameMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            previous = sum;
            last = now;
            CMapView& view = nav->GetMapView();
            if (!panning && std::chrono::duration<double, std::milli>(now - start).count() >= kSettleMs)
                panning = true;
            if (!panning)
                return;
            turns++;
            cells = std::max(cells, view.GetRenderer().m_cells.size());
            if (frameMs.size() >= static_cast<size_t>(kPanFrames) * (state.iterations() + 1) || turns > kMaxLoopTurns)
            {
                quit = true;
                ExecuteCommand(u"Quit FORCE");
                return;
            }
            // The next step once the last one was drawn (or a frame is overdue).
            if (!drawn && turns % 200 != 1)
                return;
            if (steps == 0)
                GetCentreAsDoubles(view, &x0, &y0, &z0);
            // Round a circle about the start, one step a frame.
            const double angle = kPanStepMetres * steps++ / kPanRadiusMetres;
            const double x = x0 + kPanRadiusMetres * (std::cos(angle) - 1);
            const double y = y0 + kPanRadiusMetres * std::sin(angle);
            view.SetCenterXYZ(x, y, z0);
            SetFollowPointFromDoubles(view, x, y, z0);
            view.UpdateCamera(true);
            nav->RequestMapRedraw(true);
        };
        app->RunApp();
    }
    state.SetLabel(state.range(0) ? "3-D" : "2-D");
    state.counters["p50 ms"] = Percentile(frameMs, 0.5);
    state.counters["p95 ms"] = Percentile(frameMs, 0.95);
    state.counters["longest ms"] = frameMs.empty() ? 0 : *std::max_element(frameMs.begin(), frameMs.end());
    state.counters["goal ms"] = kFrameGoalMs;
    state.counters["over goal"] =
        static_cast<double>(std::count_if(frameMs.begin(), frameMs.end(), [](double ms) { return ms > kFrameGoalMs; }));
    state.counters["map frames"] = static_cast<double>(frameMs.size());
    state.counters["loop turns"] = turns;
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_MapScreenFramesWhilePanning)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kDragFrames = 300;     // map frames drawn while dragging
constexpr u32 kMoveEveryMs = 16;     // a pointer move this often
constexpr i32 kDragStep = 8;         // pixels per move

// One iteration is a run of the application. After the settling time the
// map window is pressed at its right side and dragged left in steps of 8
// pixels every 16 ms, pressed again at the right when the finger reaches the
// left side; a move's time runs from the move to the first map frame drawn
// after it (moves that frame did not wait for count from their own time).
void BM_MapScreenFramesWhileDragging(benchmark::State& state)
{
    if (AppRootWithMaps().empty())
    {
        state.SkipWithError("the kit's maps or the shipped packs could not be made");
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> moveMs;
    int turns = 0;
    for (auto _ : state)
    {
        auto app = NewHeadlessMapApp();
        Clock::time_point start;
        Clock::time_point lastMove;
        std::vector<Clock::time_point> pending;
        u64 previous = 0;
        bool dragging = false;
        bool quit = false;
        CPoint finger{0, 0};
        app->script = [&](int f) {
            CNavDialog* nav = app->GetNavDialog();
            if (!nav || quit)
                return;
            const Clock::time_point now = Clock::now();
            if (f == 0)
            {
                start = now;
                g_rendererView.Set(0);
                ExecuteCommand(u"CloseDialog");
            }
            const u64 sum = PictureSum(nav->GetMapPixels());
            if (sum != previous)
            {
                for (const Clock::time_point& moved : pending)
                    moveMs.push_back(std::chrono::duration<double, std::milli>(now - moved).count());
                pending.clear();
            }
            previous = sum;
            if (!dragging && std::chrono::duration<double, std::milli>(now - start).count() < kSettleMs)
                return;
            turns++;
            if (moveMs.size() >= static_cast<size_t>(kDragFrames) * (state.iterations() + 1) || turns > kMaxLoopTurns)
            {
                quit = true;
                nav->OnMapRelease(finger);
                ExecuteCommand(u"Quit FORCE");
                return;
            }
            const CRect window = nav->GetMapWindow().GetRect();
            const i32 width = window.right - window.left;
            if (!dragging || finger.x < width / 8)
            {
                if (dragging)
                    nav->OnMapRelease(finger);
                finger = CPoint{width - width / 8, (window.bottom - window.top) / 2};
                nav->OnMapPress(finger);
                dragging = true;
                lastMove = now;
                return;
            }
            if (std::chrono::duration<double, std::milli>(now - lastMove).count() < kMoveEveryMs)
                return;
            finger.x -= kDragStep;
            nav->OnMapMove(finger);
            lastMove = now;
            pending.push_back(now);
        };
        app->RunApp();
    }
    state.counters["p50 ms"] = Percentile(moveMs, 0.5);
    state.counters["p95 ms"] = Percentile(moveMs, 0.95);
    state.counters["longest ms"] = moveMs.empty() ? 0 : *std::max_element(moveMs.begin(), moveMs.end());
    state.counters["goal ms"] = kFrameGoalMs;
    state.counters["over goal"] =
        static_cast<double>(std::count_if(moveMs.begin(), moveMs.end(), [](double ms) { return ms > kFrameGoalMs; }));
    state.counters["moves"] = static_cast<double>(moveMs.size());
    state.counters["loop turns"] = turns;
}
BENCHMARK(BM_MapScreenFramesWhileDragging)->Iterations(1)->Unit(benchmark::kMillisecond);

// The child's side of BM_ViewFrameInstructions: the day scene made in its
// mode, one frame drawn, the next one collected alone.
int RunCallgrindFrame()
{
    const char* folder = std::getenv(kMapsVariable);
    const char* link = std::getenv(kRouteVariable);
    const char* eye = std::getenv(kEyeVariable);
    const char* camera = std::getenv(kCameraVariable);
    if (!folder || !link || !eye || !camera)
        return 1;
    std::unique_ptr<MapViewScene> scene =
        OpenScene(folder, static_cast<u32>(std::strtoul(link, nullptr, 10)), std::strtod(eye, nullptr));
    if (!scene)
        return 1;
    scene->view->m_cameraKind = static_cast<u32>(std::strtoul(camera, nullptr, 10));
    if (!scene->LoadPeriod(false) || !scene->DrawScene() || !scene->view->Render())
        return 1;
    CALLGRIND_TOGGLE_COLLECT;
    const bool drawn = scene->view->Render();
    CALLGRIND_TOGGLE_COLLECT;
    return drawn ? 0 : 1;
}

// Args: camera kind (0 2-D, 1 3-D), map (0 Berlin, 1 West Oakland); the day
// frame from 450 m.
void BM_ViewFrameInstructions(benchmark::State& state)
{
    const int map = static_cast<int>(state.range(1));
    if (!Bench().firstLink[map])
    {
        state.SkipWithError("the kit's map could not be compiled or loaded");
        return;
    }
    setenv(kMapsVariable, SceneKitMaps().folder.c_str(), /*overwrite=*/1);
    setenv(kRouteVariable, std::to_string(Bench().firstLink[map]).c_str(), /*overwrite=*/1);
    setenv(kEyeVariable, std::to_string(kEyeMetres).c_str(), /*overwrite=*/1);
    setenv(kCameraVariable, std::to_string(state.range(0)).c_str(), /*overwrite=*/1);
    const uint64_t instructions = MeasureInstructions(state, kCallgrindFrameFlag);
    if (instructions == 0)
        return;
    state.SetLabel(std::string(kMapNames[map]) + (state.range(0) ? ", 3-D day" : ", 2-D day"));
    state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(BM_ViewFrameInstructions)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOrPass(argc, argv, kCallgrindFrameFlag, RunCallgrindFrame);
}
