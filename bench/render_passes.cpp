// The map renderer's passes on a city-sized scene in an 800 x 480 map window
// under a perspective map camera: thousands of road lines, traffic wide
// lines, area strips, text quads and icons through the layer pass, the
// overlap pruning of a point-of-interest layer, outlined text drawn into the
// surface, and the merge of cell entries into painting order.
#include "gui/color_tables.h"
#include "render/color.h"
#include "render/draw_passes.h"
#include "render/map_renderer.h"
#include "render/renderer_statics.h"
#include "sgl/context.h"
#include "sgl/display_output.h"
#include "sgl/texture.h"
#include "tests/support/render_test_doubles.h"
#include "tests/support/test_fonts.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// The window size fixes the surface at 800 * 480 = 384,000 16-bit pixels, and the projection's
// aspect ratio and the label positions of BM_TextQuadPass are derived from it too.
constexpr int kWidth = 800;
constexpr int kHeight = 480;

// z stays at CFixed's default, so all geometry lies in one plane that the camera faces.
CVector3 Scene(double x, double y)
{
    return CVector3(CFixed(x), CFixed(y), CFixed());
}

// The map window, the camera (about +-4.2 x +-2.5 scene units visible), a
// renderer and an icon cache.
struct City
{
    // SetRenderTarget receives this vector's raw pointer and a row pitch of kWidth * 2 bytes, so
    // the vector must not be resized while the city draws.
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kWidth * kHeight, 0);
    CMapRenderer renderer;
    FakeViewCamera camera;
    FakeIconCache icons;
    // The fixed seed makes each run build the same scene. An added or reordered draw from it
    // changes all the geometry generated afterwards.
    std::mt19937 random{42};

    City()
    {
        // The sgl state is global and outlives a City, so whatever an earlier benchmark left is
        // cleared before the new target, viewport and projection are set.
        SglDestroyDisplaySurface();
        g_sglContext = SglContext{};
        SglFreeTextureStorage();
        SglResetState();
        SetRenderTarget({pixels.data(), kWidth * 2, kWidth, kHeight}, 0, 0, kWidth, kHeight);
        SglViewport(0, 0, kWidth, kHeight);
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        // With a 45 degree vertical angle and the eye 6 units away, half the visible height is 6 *
        // tan(22.5°), about 2.49, and half the width is 2.49 * 800 / 480, about 4.14. The random
        // positions below are chosen to match this range.
        SglPerspective(CFixed(45.0), CFixed(double(kWidth) / kHeight), CFixed(0.5), CFixed(100.0));
        camera.eye = CVector3(CFixed(), CFixed(), CFixed(6.0));
        camera.eyeDistance = CFixed(6.0);
        camera.vehicle = Scene(-3.0, -2.0);
        renderer.m_pCamera = &camera;
        renderer.SaveProjection();
        SglEnable(GL_BLEND);
        SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        icons.AddIcon(u"poi.png", 0xFF2020D0);
    }
    ~City()
    {
        // Members are destroyed after this body, so the pixel vector still exists while the
        // textures and the display surface are released.
        SglFreeTextureStorage();
        SglDestroyDisplaySurface();
    }

    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }

    // A road of 8 to 20 points wandering from a random start.
    std::vector<CVector3> Road()
    {
        std::vector<CVector3> points;
        double x = Uniform(-4.5, 4.5), y = Uniform(-2.8, 2.8), heading = Uniform(0, 6.28);
        const int n = 8 + static_cast<int>(random() % 13);
        for (int i = 0; i < n; ++i)
        {
            // The start itself is the first point. Each step is 0.08 long and turns by at most 0.4
            // radians, so the longest road, with 20 points, runs 19 * 0.08 = 1.52 units.
            points.push_back(Scene(x, y));
            heading += Uniform(-0.4, 0.4);
            x += 0.08 * std::cos(heading);
            y += 0.08 * std::sin(heading);
        }
        return points;
    }

    // Callers may pass a temporary vector that dies at the end of their statement, while the item
    // lives on in a draw list.
    CDrawItem Item(u8 kind, u32 color, const std::vector<CVector3>& points, double width)
    {
        CDrawItem item;
        item.styleKind = kind;
        item.color = color;
        item.packedWidth = static_cast<i32>(PackFixed(CFixed(width)));
        item.SetVertices(points.data(), static_cast<u32>(points.size()));
        return item;
    }

    // Each distinct key gets an entry of its own, created on first use; adding again under the
    // same key appends to that entry's items.
    void Add(u32 layer, int key, CDrawItem item)
    {
        renderer.m_drawLists[layer][CDrawKey{static_cast<u32>(key), 0, 0}].items.push_back(std::move(item));
    }

    void Draw(u32 layer, bool prune = false)
    {
        renderer.BeginFrame();
        renderer.DrawLayer(layer, &icons, prune);
    }

    // Times the layer pass over count items.
    void Run(benchmark::State& state, u32 layer, int count)
    {
        // The scene is built before this loop, so only drawing is timed. count does not limit what
        // is drawn; it only scales the reported items per second.
        for (auto _ : state)
            Draw(layer);
        state.SetItemsProcessed(state.iterations() * count);
    }
};

void BM_LinePass(benchmark::State& state)
{
    City city;
    const int roads = static_cast<int>(state.range(0));
    // Every fourth road has a width of 0.02 and the others 0.0, so one pass covers both cases,
    // 1000 against 3000 roads at the registered size.
    for (int i = 0; i < roads; ++i)
        city.Add(1, i, city.Item(kStyleLine, 0x0040A0F0, city.Road(), i % 4 == 0 ? 0.02 : 0.0));
    city.Run(state, 1, roads);
}
BENCHMARK(BM_LinePass)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_WideLinePass(benchmark::State& state)
{
    City city;
    std::vector<std::vector<CVector3>> roads;
    for (int i = 0; i < state.range(0); ++i)
        roads.push_back(city.Road());
    // This pass calls DrawWideLineStrip directly instead of going through the draw lists, so the
    // width is set once here for all strips.
    SglLineWidth(CFixed(0.01));
    for (auto _ : state)
    {
        city.renderer.BeginFrame();
        for (size_t i = 0; i < roads.size(); ++i)
        {
            // The table index alternates between 1 and 2, so consecutive roads pass different
            // entries.
            SetColorBGR(0x000000E0, g_byteToUnit[1 + (i & 1)]);
            DrawWideLineStrip(roads[i].data(), static_cast<u32>(roads[i].size()));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WideLinePass)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_StripPass(benchmark::State& state)
{
    City city;
    const int areas = static_cast<int>(state.range(0));
    for (int i = 0; i < areas; ++i)
    {
        const double x = city.Uniform(-4.5, 4.5), y = city.Uniform(-2.8, 2.8), w = city.Uniform(0.03, 0.15);
        // The corners zigzag (lower left, lower right, upper left, upper right) as a strip needs.
        // The last one is raised to 1.3 * w, so the block is not a plain rectangle.
        std::vector<CVector3> block = {Scene(x, y), Scene(x + w, y), Scene(x, y + w), Scene(x + w, y + w * 1.3)};
        // Every third block gets a fifth point above its middle, which adds a third triangle to
        // the strip.
        if (i % 3 == 0)
            block.push_back(Scene(x + w / 2, y + w * 1.6));
        const u8 kind = i % 5 == 0 ? kStyleColoredPolygon : kStyleColoredArea;
        // The low five bits of i vary the last colour byte from 0xE0 to 0xFF, which gives 32
        // shades without a carry into the next byte.
        city.Add(0, i, city.Item(kind, 0x00C0D0E0 + static_cast<u32>(i & 0x1F), block, 1.0));
    }
    city.Run(state, 0, areas);
}
BENCHMARK(BM_StripPass)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_TextQuadPass(benchmark::State& state)
{
    City city;
    if (!MountTestFonts())
    {
        // SkipWithError only marks the run, so the function must return by itself before the
        // timing loop.
        state.SkipWithError("DejaVu Sans is missing");
        return;
    }
    static const char16_t* const kNames[] = {u"Hauptstrasse", u"Bahnhofplatz", u"Marktgasse", u"Kirchweg",
                                            u"Lindenallee", u"Seestrasse", u"Am Bach", u"Postgasse"};
    const int labels = static_cast<int>(state.range(0));
    for (int i = 0; i < labels; ++i)
    {
        // These are window pixels, not scene units. The margins keep each 110 x 16 quad inside: x
        // + 110 stays below 790 and y + 16 below 476.
        const double x = city.Uniform(0, kWidth - 120), y = city.Uniform(0, kHeight - 20);
        CDrawItem label = city.Item(kStyleRaisedText, 0x00FFFFFF,
                                    {Scene(x, y + 16), Scene(x + 110, y + 16), Scene(x, y), Scene(x + 110, y)}, 1.0);
        label.text = kNames[i % 8];
        city.Add(8, i, std::move(label));
    }
    city.Run(state, 8, labels);
}
BENCHMARK(BM_TextQuadPass)->Arg(1000)->Unit(benchmark::kMillisecond);

// The first frame after a hand-over runs the overlap test of every icon
// (quadratic in the layer's entries); later frames only draw the survivors.
void BM_OverlapPruning(benchmark::State& state)
{
    City city;
    const int pois = static_cast<int>(state.range(0));
    DrawList source;
    const u32 texture = static_cast<u32>(city.icons.GetIconTexture(u"poi.png", nullptr));
    for (int i = 0; i < pois; ++i)
    {
        const double x = city.Uniform(-4.2, 4.2), y = city.Uniform(-2.5, 2.5), h = 0.04;
        DrawListEntry entry;
        entry.anchor = Scene(x, y);
        // The value stored here is the icon's half size, the same h that spans the quad around the
        // anchor.
        entry.screenPos = Scene(h, h);
        entry.testOverlap = 1;
        CDrawItem icon = city.Item(kStyleTexturedWhite, 0,
                                   {Scene(x - h, y - h), Scene(x + h, y - h), Scene(x - h, y + h), Scene(x + h, y + h)},
                                   1.0);
        icon.textureId = texture;
        entry.items.push_back(icon);
        source[CDrawKey{static_cast<u32>(i), 0, 0}] = entry;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        // Pruning leaves only the survivors in the layer, so every iteration needs the full list
        // again. The copy is made with the clock stopped.
        city.renderer.m_drawLists[7] = source;
        state.ResumeTiming();
        city.Draw(7, /*prune=*/true);
    }
    state.SetItemsProcessed(state.iterations() * pois);
}
// The two sizes show the quadratic growth: 500 entries form 124,750 pairs and 2000 form 1,999,000,
// about 16 times as many.
BENCHMARK(BM_OverlapPruning)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_OutlinedText(benchmark::State& state)
{
    City city;
    if (!MountTestFonts())
    {
        state.SkipWithError("DejaVu Sans is missing");
        return;
    }
    city.renderer.SetTextFont(20, false, /*outline=*/true);
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state)
        for (int i = 0; i < lines; ++i)
            city.renderer.DrawText(10 + (i % 4) * 190, 10 + (i / 4) * 24 % 440, u"Bahnhofstrasse 12",
                                   {255, 255, 255, 255}, 0x10000);
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_OutlinedText)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_MergeCellEntries(benchmark::State& state)
{
    std::mt19937 random(5);
    std::vector<CellDrawList> cells(static_cast<size_t>(state.range(0)));
    for (CellDrawList& cell : cells)
        for (int i = 0; i < 200; ++i)
        {
            CellEntry entry;
            // There are 9 * 30 * 2 = 540 combinations for 24 * 200 = 4800 entries, so many entries
            // tie on all three values, within a cell and across cells.
            entry.kind = random() % 9;
            entry.group = random() % 30;
            entry.priority = static_cast<u8>(random() % 2);
            cell.AddEntry(std::move(entry));
        }
    std::vector<const CellDrawList*> visible;
    // The pointers stay valid because cells got its final size at construction and is not changed
    // after this.
    for (const CellDrawList& cell : cells)
        visible.push_back(&cell);
    for (auto _ : state)
    {
        // Summing in the callback and handing the sum to DoNotOptimize keeps the compiler from
        // dropping the merge as unused work.
        u32 sum = 0;
        MergeCellEntries(visible, [&](const CellDrawList&, const CellEntry& e) { sum += e.kind; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 200);
}
BENCHMARK(BM_MergeCellEntries)->Arg(24);
}
