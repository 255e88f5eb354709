// The vertex path and the line rasteriser on an 800 x 480 surface: thin,
// thick and wide-line segments per second through SglBegin / SglEnd, and a
// synthetic map-like frame (2,000 area polygons and 10,000 line segments
// seen by a tilted perspective camera, so that clipping takes part) in
// milliseconds.
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/surface.h"
#include "sgl/texture.h"

#include <benchmark/benchmark.h>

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

    // A map plane z = 0 seen from above and behind, tilted.
    static void MapCamera()
    {
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglPerspective(CFixed(50), CFixed(double(kWidth) / kHeight), CFixed(10), CFixed(5000));
        SglMatrixMode(GL_MODELVIEW);
        SglLoadIdentity();
        SglLookAt(CVector3(CFixed(0), CFixed(-700), CFixed(450)), CVector3(CFixed(0), CFixed(150), CFixed(0)),
                  CVector3(CFixed(0), CFixed(0), CFixed(1)));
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

// The map-like frame: areas, then roads over them.
struct MapScene
{
    struct Area
    {
        std::vector<float> xy;
        float rgba[4];
    };
    struct Road
    {
        std::vector<float> xy;   // 6 points: 5 segments
        float width;             // 0 thin, else lineWidth
        bool wide;
        float rgb[3];
    };
    std::vector<Area> areas;
    std::vector<Road> roads;

    MapScene()
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> unit(0, 1);
        auto coordinate = [&](double range) {
            return (unit(rng) * 2 - 1) * range;
        };
        for (int i = 0; i < 2000; ++i)
        {
            Area a;
            const double cx = coordinate(900), cy = coordinate(600) + 300, r = 5 + 60 * unit(rng) * unit(rng);
            const int sides = 4 + static_cast<int>(unit(rng) * 5);
            for (int k = 0; k < sides; ++k)
            {
                const double t = 6.283 * k / sides;
                a.xy.push_back(static_cast<float>(cx + r * std::cos(t)));
                a.xy.push_back(static_cast<float>(cy + r * 0.8 * std::sin(t)));
            }
            a.rgba[0] = static_cast<float>(0.5 + 0.5 * unit(rng));
            a.rgba[1] = static_cast<float>(0.6 + 0.4 * unit(rng));
            a.rgba[2] = static_cast<float>(0.4 + 0.3 * unit(rng));
            a.rgba[3] = i % 5 == 0 ? 0.5f : 1.0f;
            areas.push_back(a);
        }
        for (int i = 0; i < 2000; ++i)
        {
            Road r;
            double x = coordinate(900), y = coordinate(600) + 300, heading = unit(rng) * 6.283;
            for (int k = 0; k < 6; ++k)
            {
                r.xy.push_back(static_cast<float>(x));
                r.xy.push_back(static_cast<float>(y));
                heading += (unit(rng) - 0.5) * 0.8;
                x += 25 * std::cos(heading);
                y += 25 * std::sin(heading);
            }
            const double kind = unit(rng);
            r.width = kind < 0.6 ? 0.0f : static_cast<float>(0.0004 + 0.002 * unit(rng));
            r.wide = kind > 0.9;
            r.rgb[0] = 1.0f;
            r.rgb[1] = static_cast<float>(0.7 + 0.3 * unit(rng));
            r.rgb[2] = static_cast<float>(0.3 * unit(rng));
            roads.push_back(r);
        }
    }

    void Draw() const
    {
        SglClearSurface(g_sglContext.surface, SGL_CLEAR_COLOR);
        for (const Area& a : areas)
        {
            SglBlendFunc(a.rgba[3] < 1 ? GL_SRC_ALPHA : GL_ONE, a.rgba[3] < 1 ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
            SglColor4(CFixed(a.rgba[0]), CFixed(a.rgba[1]), CFixed(a.rgba[2]), CFixed(a.rgba[3]));
            SglBegin(GL_POLYGON);
            for (size_t k = 0; k < a.xy.size(); k += 2)
                SglVertex2(CFixed(a.xy[k]), CFixed(a.xy[k + 1]));
            SglEnd();
        }
        SglBlendFunc(GL_ONE, GL_ZERO);
        for (const Road& r : roads)
        {
            SglColor4(CFixed(r.rgb[0]), CFixed(r.rgb[1]), CFixed(r.rgb[2]), CFixed(1));
            SglLineWidth(CFixed(r.width));
            SglBegin(r.wide ? SGL_WIDE_LINE_STRIP : GL_LINE_STRIP);
            for (size_t k = 0; k < r.xy.size(); k += 2)
                SglVertex2(CFixed(r.xy[k]), CFixed(r.xy[k + 1]));
            SglEnd();
        }
    }
};

void BM_MapFrame(benchmark::State& state)
{
    Screen screen;
    Screen::MapCamera();
    SglClearColor(CFixed(0.95), CFixed(0.93), CFixed(0.88), CFixed(1));
    const MapScene scene;
    for (auto _ : state)
    {
        scene.Draw();
        benchmark::DoNotOptimize(screen.pixels.data());
    }
    state.counters["polygons"] = 2000;
    state.counters["segments"] = 10000;
}
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMillisecond);
} // namespace
