// The line, wide-line, strip and text-quad passes and the layer pass over the
// draw lists, drawn through the software renderer into a pixel buffer.
#include "core/log.h"
#include "core/text_convert.h"
#include "render/color.h"
#include "render/draw_passes.h"
#include "render/renderer_statics.h"
#include "render_test_util.h"
#include "tests/support/test_fonts.h"

#include <algorithm>
#include <set>

namespace
{
// What the vertex path handed to the rasterisers.
struct Primitives
{
    std::vector<u32> modes;
    std::vector<u8> inversions;   // the surface's luminance inversion at the time
};
Primitives g_seen;
void RecordPrimitive()
{
    g_seen.modes.push_back(g_sglContext.primitiveMode);
    g_seen.inversions.push_back(g_sglContext.surface ? g_sglContext.surface->invertLuminance : 0);
}

constexpr uint16_t kBlack = 0;

class DrawPasses : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        g_seen = {};
        SglPrimitiveHook = RecordPrimitive;
        g_lineSegmentCount = 0;
        g_lineStripCount = 0;
    }

    // Colour of the pixel in 8-bit channels.
    static RgbaColor Rgb(uint16_t p)
    {
        return {SglColorTables::expand5[p >> 11], SglColorTables::expand6[(p >> 5) & 63],
                SglColorTables::expand5[p & 31], 255};
    }
    // Pixels whose strongest channel is c (0 red, 1 green, 2 blue) by a margin.
    int CountDominant(int c) const
    {
        int n = 0;
        for (uint16_t p : m_pixels)
        {
            const RgbaColor k = Rgb(p);
            const int v[3] = {k.r, k.g, k.b};
            n += v[c] > 100 && v[c] > v[(c + 1) % 3] + 60 && v[c] > v[(c + 2) % 3] + 60;
        }
        return n;
    }
};
}

TEST_F(DrawPasses, FilledStripPrimitiveFollowsCountAndPolygonFlag)
{
    PixelCamera();
    const std::vector<CVector3> v = {Scene(10, 10), Scene(60, 10), Scene(10, 60), Scene(60, 60), Scene(35, 90)};
    struct Case
    {
        u32 n;
        bool asPolygon;
        std::set<u32> modes;
        u32 segments;
    };
    const Case cases[] = {
        {2, false, {}, 0},                        // too few: nothing
        {4, false, {GL_QUAD_STRIP}, 1},           // even: quad strip, n/2 - 1
        {5, false, {GL_TRIANGLE_STRIP}, 3},       // odd: triangle strip, n - 2
        {4, true, {GL_POLYGON}, 1},
        {5, true, {GL_POLYGON}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.n << (c.asPolygon ? " as polygon" : ""));
        g_seen = {};
        g_lineSegmentCount = g_lineStripCount = 0;
        DrawFilledStrip(nullptr, v.data(), c.n, c.asPolygon, false, CFixed(1.0));
        EXPECT_EQ(std::set<u32>(g_seen.modes.begin(), g_seen.modes.end()), c.modes);
        EXPECT_EQ(g_lineStripCount, c.n >= 3 ? 1u : 0u);
        EXPECT_EQ(g_lineSegmentCount, c.segments);
    }
    EXPECT_EQ(g_sglContext.error, 0u);
}

TEST_F(DrawPasses, FilledStripTextureCornersAndFade)
{
    PixelCamera();
    // Texture corners: inset by 1/32, s scaled; the fifth vertex keeps the last pair.
    SglEnable(GL_TEXTURE_2D);
    const std::vector<CVector3> quad = {Scene(10, 10), Scene(60, 10), Scene(10, 60), Scene(60, 60), Scene(35, 90)};
    DrawFilledStrip(nullptr, quad.data(), 5, false, false, CFixed(2.0));
    SglDisable(GL_TEXTURE_2D);
    const double s = 31.0 / 32 * 2, a = 1.0 / 32, b = 31.0 / 32;
    const double expected[5][2] = {{a, a}, {s, a}, {a, b}, {s, b}, {s, b}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(g_sglContext.vertices[i].st[0].ToDouble(), expected[i][0], 1e-9) << i;
        EXPECT_NEAR(g_sglContext.vertices[i].st[1].ToDouble(), expected[i][1], 1e-9) << i;
    }

    // Fade: alpha by the distance to the eye, 1.0 up to 750 m, 0 from 1000 m.
    m_camera.eye = Scene(0, 0);
    SetColorBGR(0x00102030, CFixed(1.0));
    const std::vector<CVector3> far = {Scene(700.0 / 4096, 0), Scene(875.0 / 4096, 0), Scene(1200.0 / 4096, 0)};
    DrawFilledStrip(&m_camera, far.data(), 3, false, /*fade=*/true, CFixed(1.0));
    const double alphas[3] = {1.0, 0.5, 0.0};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(g_sglContext.vertices[i].rgba[3].ToDouble(), alphas[i], 1e-4) << i;
        EXPECT_NEAR(g_sglContext.vertices[i].rgba[0].ToDouble(), 0x30 / 255.0, 1e-9);   // colour kept
    }
}

TEST_F(DrawPasses, LineStripFromNearestStartsAtTheFootPoint)
{
    PixelCamera();
    SglLineWidth(CFixed());
    // 30 points along y = 100 from x = 10, 10 pixels apart.
    std::vector<CVector3> route;
    for (int i = 0; i < 30; ++i)
        route.push_back(Scene(10 + 10 * i, 100));

    struct Case
    {
        double vehicleX;
        u32 segments;
        int firstInkX;   // the leftmost drawn pixel on the line
    };
    const Case cases[] = {
        {45.0, 30 - 3 - 1, 45},     // beside segment 3: from the foot point on
        {215.0, 29, 10},            // beside segment 20: beyond the first 15, the whole route
        {2.0, 29, 10},              // before the start: no foot point, the whole route
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "vehicle at " << c.vehicleX);
        Fill(kBlack);
        g_lineSegmentCount = g_lineStripCount = 0;
        m_camera.vehicle = Scene(c.vehicleX, 103);
        SglColor4(CFixed(1.0), CFixed(1.0), CFixed(1.0), CFixed(1.0));
        DrawLineStripFromNearest(&m_camera, route.data(), static_cast<u32>(route.size()));
        EXPECT_EQ(g_lineSegmentCount, c.segments);
        EXPECT_EQ(g_lineStripCount, 1u);
        int first = -1;
        for (int x = 0; x < m_width && first < 0; ++x)
            for (int y = 98; y <= 102; ++y)
                if (Window(x, y) != kBlack)
                    first = x;
        EXPECT_NEAR(first, c.firstInkX, 1);
    }
    // Without a camera the whole route is drawn.
    g_lineSegmentCount = 0;
    DrawLineStripFromNearest(nullptr, route.data(), 30);
    EXPECT_EQ(g_lineSegmentCount, 29u);
}

TEST_F(DrawPasses, TextQuadInvertsLuminanceForItsStyleAndRestoresIt)
{
    ASSERT_TRUE(MountTestFonts());
    PixelCamera();
    struct Case
    {
        u8 styleKind;
        u8 alphaIndex;
        u8 saved;
        u8 during;
    };
    const Case cases[] = {
        {kStyleText, 255, 0, 255},          // plain text is inverted
        {kStyleRaisedText, 255, 0, 0},      // raised text keeps the surface's setting
        {kStyleRaisedText, 254, 0, 0},      // even alpha only flips a set inversion
        {kStyleRaisedText, 254, 255, 0},
        {kStyleText, 254, 255, 0},
        {kStyleText, 255, 255, 255},
        {kStyleRaisedText, 255, 255, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << +c.styleKind << " alpha " << +c.alphaIndex << " saved "
                                        << +c.saved);
        g_seen = {};
        Surface()->invertLuminance = c.saved;
        CDrawItem item = MakeItem(c.styleKind, 0x0000FFFF, {Scene(20, 40), Scene(200, 40), Scene(20, 10), Scene(200, 10)});
        item.text = u"Main St";
        item.alphaIndex = c.alphaIndex;
        DrawTextQuad(&m_icons, item);
        ASSERT_FALSE(g_seen.inversions.empty());
        EXPECT_EQ(g_seen.inversions.front(), c.during);
        EXPECT_EQ(std::set<u32>(g_seen.modes.begin(), g_seen.modes.end()), std::set<u32>{GL_POLYGON});
        EXPECT_EQ(Surface()->invertLuminance, c.saved);
        EXPECT_EQ(m_icons.lastRaised, c.styleKind == kStyleRaisedText);
        EXPECT_EQ(m_icons.lastFontName.Compare(u"Tahoma"), 0);
        EXPECT_EQ(g_sglContext.textureEnabled, 0);
    }
    // Without a cache, or without four vertices, nothing is drawn.
    g_seen = {};
    CDrawItem three = MakeItem(kStyleText, 0, {Scene(0, 0), Scene(1, 0), Scene(0, 1)});
    three.text = u"x";
    DrawTextQuad(&m_icons, three);
    CDrawItem four = MakeItem(kStyleText, 0, {Scene(0, 0), Scene(1, 0), Scene(0, 1), Scene(1, 1)});
    DrawTextQuad(nullptr, four);
    EXPECT_TRUE(g_seen.modes.empty());
}

TEST_F(DrawPasses, OverlapPruningHidesLaterAndLowerEntries)
{
    PixelCamera();
    // Icons as screen boxes: anchor = centre, screenPos = half-extent.
    const auto icon = [](double x, double y, u32 color) {
        DrawListEntry e;
        e.anchor = Scene(x, y);
        e.screenPos = Scene(10, 10);
        e.testOverlap = 1;
        e.items.push_back(MakeItem(kStyleColoredArea, color,
                                   {Scene(x - 10, y - 10), Scene(x + 10, y - 10), Scene(x - 10, y + 10),
                                    Scene(x + 10, y + 10)}));
        return e;
    };
    DrawList& pois = m_renderer.m_drawLists[7];
    pois[{1, 0, 0}] = icon(50, 50, 0x0000FF);     // red, first in map order
    pois[{2, 0, 0}] = icon(60, 55, 0x00FF00);     // green, overlaps red: loses
    pois[{3, 0, 0}] = icon(150, 50, 0xFF0000);    // blue, apart
    pois[{4, 0, 0}] = icon(250, 50, 0x00FFFF);    // yellow, overlaps a label of layer 9
    m_renderer.m_drawLists[9][{9, 0, 0}] = icon(255, 55, 0);

    m_renderer.DrawLayer(7, &m_icons, /*pruneOverlaps=*/true);
    const DrawListEntry& red = pois[CDrawKey{1, 0, 0}];
    const DrawListEntry& green = pois[CDrawKey{2, 0, 0}];
    const DrawListEntry& blue = pois[CDrawKey{3, 0, 0}];
    const DrawListEntry& yellow = pois[CDrawKey{4, 0, 0}];
    EXPECT_TRUE(green.hidden && green.done);
    EXPECT_TRUE(green.items.empty());
    EXPECT_FALSE(red.hidden);
    EXPECT_TRUE(red.done);
    EXPECT_FALSE(blue.hidden);
    EXPECT_TRUE(yellow.hidden);
    EXPECT_FALSE(yellow.items.empty());   // hidden, not erased
    EXPECT_EQ(Rgb(Window(50, 50)).r, 255);
    EXPECT_EQ(Rgb(Window(68, 62)).g, 0);           // green was not drawn
    EXPECT_EQ(Rgb(Window(150, 50)).b, 255);
    EXPECT_EQ(Window(250, 50), kBlack);

    // A box behind the eye never overlaps.
    DrawListEntry behind = icon(50, 50, 0);
    behind.anchor = Scene(50, 50, 5);
    EXPECT_FALSE(EntriesOverlapOnScreen(red, behind));
}

TEST_F(DrawPasses, ScreenLayersDrawInWindowPixelsAndRestoreTheMatrices)
{
    MapCamera();
    CFixed projection[16];
    std::copy(std::begin(g_sglContext.projection), std::end(g_sglContext.projection), projection);
    for (u32 layer : {8u, 9u, 11u, 10u})
    {
        SCOPED_TRACE(layer);
        Fill(kBlack);
        m_renderer.m_drawLists[layer][{1, 0, 0}].items.push_back(
            MakeItem(kStyleColoredArea, 0x00FFFFFF, {Scene(10, 10), Scene(30, 10), Scene(10, 30), Scene(30, 30)}));
        m_renderer.DrawLayer(layer, &m_icons, false);
        // Window pixels in screen layers; scene units (far off-screen) in the others.
        EXPECT_EQ(Window(20, 20) != kBlack, IsScreenSpaceLayer(layer));
        EXPECT_TRUE(std::equal(std::begin(projection), std::end(projection), g_sglContext.projection));
        EXPECT_EQ(g_sglContext.matrixMode, GL_MODELVIEW);
    }
}

// A draw-list table cut below 14 layers, a layer beyond it, an item of an
// unknown style or with too few vertices for its kind: nothing is drawn and
// the debug log says why.
TEST_F(DrawPasses, InconsistentDrawListsDrawNothingAndAreLogged)
{
    PixelCamera();
    Log::Instance().SetEnabled(true);
    std::vector<CStr> lines;
    const CDrawItem square =
        MakeItem(kStyleColoredArea, 0x00FFFFFF, {Scene(10, 10), Scene(30, 10), Scene(10, 30), Scene(30, 30)});

    m_renderer.DrawLayer(14, &m_icons, false);

    CDrawItem odd = square;
    odd.styleKind = 9;
    m_renderer.m_drawLists[2][{1, 0, 0}].items.push_back(odd);
    m_renderer.DrawLayer(2, &m_icons, false);
    EXPECT_EQ(Count(kBlack), m_width * m_height);

    // Too few vertices for the kind: a line of one, an area of two, a text of three.
    CDrawItem shortLine = square, shortArea = square, shortText = square;
    shortLine.styleKind = kStyleLine;
    shortLine.ResizeVertices(1);
    shortArea.ResizeVertices(2);
    shortText.styleKind = kStyleText;
    shortText.ResizeVertices(3);
    for (const CDrawItem* item : {&shortLine, &shortArea, &shortText})
        m_renderer.m_drawLists[5][{1, 0, 0}].items.push_back(*item);
    m_renderer.DrawLayer(5, &m_icons, false);
    EXPECT_EQ(Count(kBlack), m_width * m_height);

    m_renderer.m_drawLists[3][{1, 0, 0}].items.push_back(square);
    m_renderer.m_drawLists.resize(10);
    m_renderer.DrawLayer(3, &m_icons, false);
    EXPECT_EQ(Count(kBlack), m_width * m_height);
    // Layer 14, the unknown kind, three short items, the cut table.
    Log::Instance().GetLastLines(lines, 6);
    ASSERT_EQ(lines.size(), 6u);
    for (const CStr& line : lines)
        EXPECT_EQ(WideToUtf8String(line).rfind("gldraw: ", 0), 0u) << WideToUtf8String(line);
    Log::Instance().SetEnabled(false);

    // Hidden entries are skipped; an empty entry draws nothing.
    m_renderer.m_drawLists.resize(kDrawLayerCount);
    DrawListEntry& hidden = m_renderer.m_drawLists[4][{1, 0, 0}];
    hidden.items.push_back(square);
    hidden.hidden = 1;
    m_renderer.m_drawLists[4][{2, 0, 0}];
    m_renderer.DrawLayer(4, &m_icons, false);
    EXPECT_EQ(Count(kBlack), m_width * m_height);
}
