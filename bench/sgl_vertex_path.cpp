// The vertex path and the line rasteriser on an 800 x 480 surface: thin,
// thick and wide-line segments per second through SglBegin / SglEnd, and a
// synthetic map-like frame (2,000 area polygons and 10,000 line segments
// seen by a tilted perspective camera, so that clipping takes part) in
// milliseconds, and the same frame in millions of instructions: the
// program runs itself under callgrind, which counts only the frames (the
// goal is 2 ms a frame on one core; the count repeats on a busy machine).
//
// Measured on the shared 8-core AMD EPYC build machine, fastest of 40 runs
// side by side: 39.9 million instructions and 3.6 ms a frame before the
// one-colour polygon rows, thick-line lane blocks, four-column thin lines,
// blend table rows and the vertex path's small products; 29.8 million and
// 2.9 ms after (medians 4.7 and 3.8 ms on the busy machine). Per 1,000
// segments of 40 pixels: smoothed thin 5.5 to 5.1 million instructions,
// smoothed radius 3 12.9 to 8.1, wide radius 8 21.2 to 16.2. Later 30.0 to
// 28.4 million (inline screen parts without depth, thin-line samples in
// groups of four, lane-block ramp tests in lanes); medians 2.8 to 3.0 ms at
// a load of 5 to 12. Thin-line passes of two groups in sixteen lanes: 28.46
// to 28.16 million, medians 2.64-2.77 to 2.52-2.60 ms side by side.
// One-colour polygon rows with short edge ramps in lanes, half-transparent
// spans and edge pixels prepared once a polygon, edge set-up inline and the
// clear in 256-bit stores: 28.25 to 26.75 million (polygons 6.31 to 4.88).
// Smoothed thin lines by rows and thick-line column blocks row by row (lines
// 12.9 to about 10.4 million): 28.25 to 25.83 million. The vertex path's
// inside finish and flat transform: 28.25 to 25.80 million. The vertex
// path's flat transform and inside finish in 256-bit lanes (AVX2): 21.46 to
// 20.08 million. The finish's set-up kept between flushes, polygons inside
// straight to the rasteriser, strips inside untested and the batch loop
// without spills: 19.53 to 19.15 million (vertex path 4.63 to 4.22).
// Vertices stored with their position only (colour and texture coordinates
// filled in when needed) and one intersection a segment edge: 17.40 to
// 17.21 million. With radius-1 thick lines on a path of their own, smoothed
// thin lines sampled and drawn in one function and half-transparent spans
// blended with their side pixels (16 lanes where AVX2 is there): 15.01
// million, medians 1.31-1.93 ms against 1.52-2.06 ms side by side.
#include "bench/callgrind_count.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/surface.h"
#include "sgl/texture.h"
#include "tests/support/sgl_map_scene.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 480;

struct Screen
{
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kWidth * kHeight, 0);
    std::unique_ptr<SglSurface> surface;

    Screen()
    {
        g_sglContext = SglContext{};
        SglFreeTextureStorage();
        surface = SglCreateSurface(kWidth, kHeight);
        g_sglContext.surface = surface.get();
        SglResetState();
        for (int y = 0; y < kHeight; ++y)
            surface->rows[y] = pixels.data() + y * kWidth;
        SglViewport(0, 0, kWidth, kHeight);
    }
    ~Screen()
    {
        SglFreeTextureStorage();
        g_sglContext = SglContext{};
    }

    // Object x, y are window pixels, y down.
    static void PixelCamera()
    {
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglOrtho(CFixed(0), CFixed(kWidth), CFixed(kHeight), CFixed(0), CFixed(-1), CFixed(1));
        SglMatrixMode(GL_MODELVIEW);
        SglLoadIdentity();
    }
};

struct Segment
{
    float x0, y0, x1, y1;
};

std::vector<Segment> RandomSegments(int count, double length)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Segment> out(count);
    for (Segment& s : out)
    {
        const double a = unit(rng) * 6.283;
        const double x = length + unit(rng) * (kWidth - 2 * length), y = length + unit(rng) * (kHeight - 2 * length);
        s = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + length * std::cos(a)),
             static_cast<float>(y + length * std::sin(a))};
    }
    return out;
}

// Line segments per second: width 0 (thin), or a disc radius in pixels.
// Segments are drawn as two-vertex strips so that every one is a primitive.
void BM_LineSegments(benchmark::State& state)
{
    const bool smooth = state.range(0) != 0;
    const double radius = static_cast<double>(state.range(1));
    const uint32_t mode = state.range(2) ? SGL_WIDE_LINE_STRIP : GL_LINES;
    Screen screen;
    Screen::PixelCamera();
    if (!smooth)
        SglDisable(GL_POLYGON_SMOOTH);
    // lineWidth x 25/12 x 800 pixels of radius at w = 1.
    SglLineWidth(CFixed(radius / (25.0 / 12 * kWidth)));
    const std::vector<Segment> segments = RandomSegments(1000, 40);
    for (auto _ : state)
    {
        SglBegin(mode);
        for (const Segment& s : segments)
        {
            SglVertex2(CFixed(s.x0), CFixed(s.y0));
            SglVertex2(CFixed(s.x1), CFixed(s.y1));
            if (mode == SGL_WIDE_LINE_STRIP)
            {
                SglEnd();
                SglBegin(mode);
            }
        }
        SglEnd();
        benchmark::DoNotOptimize(screen.pixels.data());
    }
    state.counters["segments/s"] =
        benchmark::Counter(static_cast<double>(segments.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LineSegments)
    ->ArgNames({"smooth", "radius", "wide"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 3, 0})
    ->Args({1, 3, 0})
    ->Args({1, 8, 0})
    ->Args({1, 3, 1})
    ->Args({1, 8, 1});

// One frame, kept out of line so that a profile shows it apart.
[[gnu::noinline]] void DrawMapFrame(const SglSyntheticMap& scene)
{
    scene.Draw();
}

// The map frame's screen: the surface, the camera and the clear colour.
struct MapFrameScreen : Screen
{
    MapFrameScreen()
    {
        SglSyntheticMap::SetCamera(kWidth, kHeight);
        SglClearColor(CFixed(0.95), CFixed(0.93), CFixed(0.88), CFixed(1));
    }
};

void BM_MapFrame(benchmark::State& state)
{
    MapFrameScreen screen;
    const SglSyntheticMap scene;
    DrawMapFrame(scene);   // builds the tables and outlines that first use builds
    for (auto _ : state)
    {
        DrawMapFrame(scene);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
    state.counters["polygons"] = SglSyntheticMap::kAreas;
    state.counters["segments"] = SglSyntheticMap::kSegments;
}
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMillisecond);

// The same frame in instructions, counted by callgrind over a few frames
// after one that builds the tables.
constexpr int kCallgrindFrames = 3;
constexpr const char* kCallgrindPassFlag = "--callgrind-pass";

int RunCallgrindPass()
{
    MapFrameScreen screen;
    const SglSyntheticMap scene;
    DrawMapFrame(scene);
    CALLGRIND_TOGGLE_COLLECT;
    for (int frame = 0; frame < kCallgrindFrames; frame++)
        DrawMapFrame(scene);
    CALLGRIND_TOGGLE_COLLECT;
    benchmark::DoNotOptimize(screen.pixels.data());
    return 0;
}

void BM_MapFrameInstructions(benchmark::State& state)
{
    const uint64_t instructions = MeasureInstructions(state, kCallgrindPassFlag);
    if (instructions == 0)
        return;
    state.counters["Minstr/frame"] = static_cast<double>(instructions) / kCallgrindFrames / 1e6;
}
BENCHMARK(BM_MapFrameInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOrPass(argc, argv, kCallgrindPassFlag, RunCallgrindPass);
}
