// The route lines (outlined, last piece under the first), the recorded track
// in its colourings with thinning, the pinning of the screen layers and the
// log overlay, drawn through the software renderer into a pixel buffer.
#include "core/cvar.h"
#include "core/log.h"
#include "render/overlay_sources.h"
#include "render/renderer_statics.h"
#include "render_test_util.h"
#include "tests/support/test_fonts.h"

namespace
{
int g_segments = 0;
void CountSegment()
{
    ++g_segments;
}

class RouteLines : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        PixelCamera();
        m_background = ClearToGrey();
        g_segments = 0;
        SglPrimitiveHook = CountSegment;
    }

    // The route layer's first item with a line width that the rasteriser
    // draws as that radius in pixels through the pixel camera (a width of 1
    // is 25/12 of the surface's width).
    void RouteLayerWidth(double radius)
    {
        CDrawItem item = MakeItem(kStyleLine, 0, {Scene(0, 0), Scene(1, 1)});
        item.packedWidth = static_cast<i32>(PackFixed(CFixed(radius * 12 / 25 / m_width)));
        m_renderer.m_drawLists[kRouteLayer][CDrawKey{}].items = {item};
    }

    // The rows (from the top) of the pixels in a column that are not the
    // background.
    int InkRows(int x)
    {
        int n = 0;
        for (int y = 0; y < m_height; ++y)
            n += At(x, y) != m_background;
        return n;
    }

    // A track point at window pixel (x, y).
    static TrackPointSample Point(double x, double y, u16 segment = 0, i16 speed = 0, i16 elevation = 0)
    {
        TrackPointSample p;
        p.position = CVector3(CFixed(x * 4096), CFixed(y * 4096), CFixed());
        p.segment = segment;
        p.speed = speed;
        p.elevation = elevation;
        return p;
    }

    // The current colour of the context as bytes.
    static RgbaColor CurrentColor()
    {
        auto byte = [](CFixed c) { return static_cast<u8>((c * CFixed::FromInt(255) + CFixed(0.5)).HighWord()); };
        const CFixed* c = g_sglContext.color;
        return RgbaColor{byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3])};
    }

    uint16_t m_background = 0;
    FakeStyleSheet m_style;
    FakeTrack m_track;
};

bool SameColor(const RgbaColor& a, const RgbaColor& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
} // namespace

TEST_F(RouteLines, RouteIsOutlinedAndThinnerFarOutAndOnLowResolution)
{
    m_style.eventColor = 0x000000FF;        // red inside
    m_style.eventOutlineColor = 0x00FF0000; // blue outline
    RouteLayerWidth(8.2);
    m_renderer.m_routeLines = {{Scene(20, 120), Scene(300, 120)}};
    m_renderer.m_routeArrowsLeft = {{}};
    m_renderer.m_routeArrowsRight = {{}};
    m_renderer.m_routeLineInfo = {0};
    m_renderer.m_pCamera = &m_camera;
    struct Case
    {
        double eyeMetres;
        bool lowRes;
        int radius; // of the inner line: 8 shifted right by 1, 2 or 3
    };
    const Case cases[] = {{300, false, 4}, {500, false, 2}, {300, true, 2}, {500, true, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.eyeMetres << " m" << (c.lowRes ? ", low resolution" : ""));
        SglClearSurface(Surface(), SGL_CLEAR_COLOR);
        m_camera.eyeDistance = CFixed(c.eyeMetres / 4096);
        m_renderer.m_lowResScreen = c.lowRes ? 1 : 0;
        m_renderer.DrawRoute(m_style);
        int red = 0, blue = 0;
        for (int y = 0; y < m_height; ++y)
        {
            red += LooksLike(At(160, y), 255, 0, 0);
            blue += LooksLike(At(160, y), 0, 0, 255);
        }
        // A line of radius r covers 2r rows across; the outline one pixel
        // more on either side.
        EXPECT_EQ(red, 2 * c.radius);
        EXPECT_EQ(blue, 2);
    }
}

TEST_F(RouteLines, FirstPieceLiesOverTheLaterOnesAndValuesDarkenIt)
{
    m_style.eventColor = 0x000000FF;
    m_style.eventOutlineColor = 0x00FF0000;
    RouteLayerWidth(6.2);
    // Two crossing pieces; the first carries a value, so it is darkened.
    m_renderer.m_routeLines = {{Scene(20, 120), Scene(300, 120)}, {Scene(160, 20), Scene(160, 220)}};
    m_renderer.m_routeArrowsLeft = {{}, {}};
    m_renderer.m_routeArrowsRight = {{}, {}};
    m_renderer.m_routeLineInfo = {1, 0};
    m_renderer.DrawRoute(m_style);
    SaveShot("route_pieces");
    const int row = m_height - 120;
    EXPECT_TRUE(LooksLike(At(160, row), 153, 0, 0)); // 0.6 x 255 on top
    EXPECT_TRUE(LooksLike(At(160, row - 40), 255, 0, 0));
    EXPECT_TRUE(LooksLike(At(60, row), 153, 0, 0));
}

TEST_F(RouteLines, RouteNeedsTheRouteLayer)
{
    m_renderer.m_routeLines = {{Scene(20, 120), Scene(300, 120)}};
    m_renderer.m_routeArrowsLeft = {{}};
    m_renderer.m_routeArrowsRight = {{}};
    // No route layer: the route is dropped.
    m_renderer.DrawRoute(m_style);
    EXPECT_TRUE(m_renderer.m_routeLines.empty());
    // A route layer whose first entry has no item: both are dropped.
    m_renderer.m_routeLines = {{Scene(20, 120), Scene(300, 120)}};
    m_renderer.m_drawLists[kRouteLayer][CDrawKey{}];
    m_renderer.DrawRoute(m_style);
    EXPECT_TRUE(m_renderer.m_routeLines.empty());
    EXPECT_TRUE(m_renderer.m_drawLists[kRouteLayer].empty());
    EXPECT_EQ(g_segments, 0);
}

TEST_F(RouteLines, RouteArrowheadsAreDrawnWithTheirLine)
{
    m_style.eventColor = 0x000000FF;
    RouteLayerWidth(2.2);
    BuildRouteDrawGeometry(m_renderer, {{CVector3(), CVector3()}}, {0});
    m_renderer.m_routeLines = {{Scene(20, 120), Scene(300, 120)}};
    m_renderer.m_routeArrowsLeft = {{Scene(280, 140), Scene(300, 120)}};
    m_renderer.m_routeArrowsRight = {{Scene(280, 100), Scene(300, 120)}};
    m_renderer.DrawRoute(m_style);
    // Outline and inner pass, each the line and two wings.
    EXPECT_EQ(g_segments, 6);
    EXPECT_TRUE(LooksLike(At(290, m_height - 130), 255, 0, 0));
    EXPECT_TRUE(LooksLike(At(290, m_height - 110), 255, 0, 0));
}

TEST(ZoomLevels, EyeDistanceToLevel)
{
    struct Case
    {
        double metres;
        i32 level;
    };
    const Case cases[] = {{0, 0},    {399, 0},   {400, 1},    {999, 1},    {1000, 2},    {8499, 3},
                          {8500, 4}, {44000, 6}, {139999, 6}, {900000, 9}, {1999999, 9}, {5000000, 9}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.metres);
        EXPECT_EQ(ZoomLevelForDistance(CFixed(c.metres / 4096)), c.level);
    }
}

TEST_F(RouteLines, TrackColourTables)
{
    CIntCVar type(u"trackcolordlg.trackColorType", 1);
    CIntCVar low(u"trackcolordlg.lowColor", 0x0000FF);   // blue
    CIntCVar high(u"trackcolordlg.highColor", 0xFF0000); // red
    const RgbaColor blue{0, 0, 255, 255}, red{255, 0, 0, 255}, clear{0, 0, 0, 0};
    m_renderer.m_trackMaxSpeed = 10;
    m_renderer.m_trackMinElevation = 100;
    m_renderer.m_trackMaxElevation = 200;
    struct Case
    {
        i32 mode;
        u8 toggle;
        i32 speed, elevation;
        RgbaColor color;
    };
    const Case cases[] = {
        {1, 1, 0, 0, blue},                                      // by segment: low while the toggle is set
        {1, 0, 0, 0, red},     {2, 0, 0, 0, blue},               // by speed, 0 .. the highest speed
        {2, 0, 10, 0, red},    {2, 0, 5, 0, {127, 0, 128, 255}}, // (high - low) x 5 / 10, truncated
        {4, 0, 0, 100, blue},                                    // by elevation, lowest .. highest
        {4, 0, 0, 200, red},   {4, 0, 0, 175, {191, 0, 64, 255}},
        {3, 0, 5, 150, clear}, // unknown mode: transparent
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " speed " << c.speed << " elevation " << c.elevation);
        type.Set(c.mode);
        m_renderer.LoadTrackColors();
        m_renderer.m_trackSegmentToggle = c.toggle;
        m_renderer.SetTrackColor(c.speed, c.elevation);
        const RgbaColor got = CurrentColor();
        EXPECT_TRUE(SameColor(got, c.color))
            << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a);
    }
    // No range: the low colour.
    type.Set(2);
    m_renderer.LoadTrackColors();
    m_renderer.m_trackMaxSpeed = 0;
    m_renderer.SetTrackColor(7, 0);
    EXPECT_TRUE(SameColor(CurrentColor(), blue));
    type.Set(4);
    m_renderer.LoadTrackColors();
    m_renderer.m_trackMaxElevation = m_renderer.m_trackMinElevation;
    m_renderer.SetTrackColor(0, 500);
    EXPECT_TRUE(SameColor(CurrentColor(), blue));
}

TEST_F(RouteLines, TrackColourClampsValuesOutsideTheRangeMended)
{
    // A speed or elevation beyond the track's stored range once gave colours
    // past the high or low colour (wrapping bytes); they now stop there.
    CIntCVar type(u"trackcolordlg.trackColorType", 2);
    CIntCVar low(u"trackcolordlg.lowColor", 0x204060);
    CIntCVar high(u"trackcolordlg.highColor", 0xF0C080);
    const RgbaColor lowBytes{0x20, 0x40, 0x60, 255}, highBytes{0xF0, 0xC0, 0x80, 255};
    m_renderer.m_trackMaxSpeed = 10;
    m_renderer.m_trackMinElevation = 100;
    m_renderer.m_trackMaxElevation = 200;
    struct Case
    {
        i32 mode, speed, elevation;
        RgbaColor color;
    };
    const Case cases[] = {{2, 25, 0, highBytes}, {2, -5, 0, lowBytes}, {4, 0, 900, highBytes}, {4, 0, -50, lowBytes}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " speed " << c.speed << " elevation " << c.elevation);
        type.Set(c.mode);
        m_renderer.LoadTrackColors();
        m_renderer.SetTrackColor(c.speed, c.elevation);
        EXPECT_TRUE(SameColor(CurrentColor(), c.color));
    }
}

TEST_F(RouteLines, TrackColoursDefaultWithoutTheirSettings)
{
    m_renderer.LoadTrackColors();
    m_renderer.m_trackSegmentToggle = 1;
    m_renderer.SetTrackColor(0, 0);
    EXPECT_TRUE(SameColor(CurrentColor(), RgbaColor{0, 0, 255, 255}));
    m_renderer.m_trackSegmentToggle = 0;
    m_renderer.SetTrackColor(0, 0);
    EXPECT_TRUE(SameColor(CurrentColor(), RgbaColor{255, 0, 0, 255}));
}

TEST_F(RouteLines, LongTracksAreThinnedFromZoomLevelTwo)
{
    m_renderer.m_pTrack = &m_track;
    struct Case
    {
        u32 points;
        double eyeMetres;
        int segments;
    };
    const Case cases[] = {
        {201, 1000, 50},  // level 2: every fourth point and the last
        {201, 20000, 20}, // level 5: every tenth and the last
        {200, 1000, 199}, // 200 points are never thinned
        {201, 999, 200},  // level 1
        {1, 1000, 0},     // one point: a strip of one vertex
        {0, 1000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.points << " points from " << c.eyeMetres << " m");
        m_track.points.clear();
        for (u32 i = 0; i < c.points; ++i)
            m_track.points.push_back(Point(10 + i * 1.5, 20 + i * 1.0));
        g_segments = 0;
        m_renderer.DrawTrack(CFixed(c.eyeMetres / 4096), CFixed());
        EXPECT_EQ(g_segments, c.segments);
    }
}

TEST_F(RouteLines, TrackSegmentsAreNotJoinedAndAlternateColours)
{
    m_renderer.m_pTrack = &m_track;
    for (int i = 0; i <= 10; ++i)
        m_track.points.push_back(Point(20 + i * 28, 60, 0));
    for (int i = 0; i <= 10; ++i)
        m_track.points.push_back(Point(20 + i * 28, 180, 1));
    m_renderer.DrawTrack(CFixed(100.0 / 4096), CFixed());
    EXPECT_EQ(g_segments, 20);
    // Default colouring by segment: blue, then red; nothing between them.
    EXPECT_TRUE(LooksLike(At(160, m_height - 60), 0, 0, 255));
    EXPECT_TRUE(LooksLike(At(160, m_height - 180), 255, 0, 0));
    for (int y = 70; y < 170; ++y)
        EXPECT_EQ(At(160, m_height - y), m_background) << y;
}

TEST_F(RouteLines, TrackBySpeedShot)
{
    CIntCVar type(u"trackcolordlg.trackColorType", 2);
    m_renderer.m_pTrack = &m_track;
    m_renderer.m_trackMaxSpeed = 30;
    for (int i = 0; i < 300; ++i)
        m_track.points.push_back(Point(20 + i * 0.9, 120 + 80 * std::sin(i / 30.0), 0, static_cast<i16>(i / 10)));
    m_renderer.DrawTrack(CFixed(900.0 / 4096), CFixed(4.0));
    SaveShot("track_by_speed");
    // Slow (blue) at the start, fast (red) at the end.
    const auto [x0, y0] = std::pair<int, int>{20, m_height - 120};
    EXPECT_TRUE(LooksLike(At(x0 + 1, y0), 0, 0, 255, 60));
    int reddish = 0;
    for (int y = 0; y < m_height; ++y)
        for (int x = 270; x < 290; ++x)
        {
            u8 r = 0, g = 0, b = 0;
            plat::Rgb565ToRgb(At(x, y), r, g, b);
            reddish += r > 200 && b < 60;
        }
    EXPECT_GT(reddish, 0);
}

TEST_F(RouteLines, PinningMovesScreenLayersIntoTheMapOnce)
{
    // Window points through a camera that halves: the scene shows 0..160 by
    // 0..120 over the 320 x 240 window.
    SglMatrixMode(GL_PROJECTION);
    SglLoadIdentity();
    SglOrtho(CFixed(), CFixed::FromInt(160), CFixed(), CFixed::FromInt(120), CFixed(-1.0), CFixed(1.0));
    m_renderer.SaveProjection();
    u32 kind = 1;
    for (u32 layer : {8u, 9u, 11u})
    {
        DrawListEntry& entry = m_renderer.m_drawLists[layer][CDrawKey{kind++, 0, 0}];
        entry.items.push_back(MakeItem(
            kStyleText, 0, {Scene(100, 50, 0.5), Scene(140, 50, 0.5), Scene(100, 70, 0.5), Scene(140, 70, 0.5)}));
        // A second item sharing the first one's corners.
        entry.items.emplace_back();
        entry.items.back().BorrowVertices(entry.items.front());
    }
    m_renderer.PinScreenLayers();
    EXPECT_EQ(m_renderer.m_layersPinned, 1);
    for (u32 layer : {8u, 9u, 11u})
        EXPECT_TRUE(m_renderer.m_drawLists[layer].empty()) << layer;
    ASSERT_EQ(m_renderer.m_drawLists[12].size(), 3u);
    for (const auto& [key, entry] : m_renderer.m_drawLists[12])
    {
        SCOPED_TRACE(key.kind);
        const CVector3* v = entry.items[0].Vertices();
        EXPECT_NEAR(v[0].x.ToDouble(), 50, 1e-3);
        EXPECT_NEAR(v[0].y.ToDouble(), 25, 1e-3);
        EXPECT_NEAR(v[3].x.ToDouble(), 70, 1e-3);
        EXPECT_NEAR(v[3].y.ToDouble(), 35, 1e-3);
        // The borrowing item sees the same points, turned once.
        EXPECT_EQ(entry.items[1].Vertices(), v);
    }
    // Pinned: a later call leaves the layers alone.
    m_renderer.m_drawLists[8][CDrawKey{}].items.push_back(
        MakeItem(kStyleText, 0, {Scene(1, 1), Scene(2, 1), Scene(1, 2), Scene(2, 2)}));
    m_renderer.PinScreenLayers();
    EXPECT_EQ(m_renderer.m_drawLists[8].size(), 1u);
    EXPECT_EQ(m_renderer.m_drawLists[12].size(), 3u);
}

TEST_F(RouteLines, LogOverlayShowsTheLastLinesOverABackdrop)
{
    ASSERT_TRUE(MountTestFonts());
    FakeLabelGlyphCache glyphs;
    Log& log = Log::Instance();
    log.Clear();
    log.SetEnabled(true);
    // An empty log draws nothing, not even the backdrop.
    m_renderer.DrawLogOverlay();
    EXPECT_EQ(Count(m_background), m_width * m_height);

    for (int i = 0; i < 20; ++i)
        LogPrintf("line %d: route search %d ms", i, 10 * i);
    m_renderer.DrawLogOverlay();
    log.SetEnabled(false);
    log.Clear();
    SaveShot("log_overlay");
    EXPECT_EQ(m_renderer.m_drawLists.size(), kDrawLayerCount);
    EXPECT_EQ(g_sglContext.surface->invertLuminance, 0xFF);
    // The backdrop: blue at the bottom, fading out towards the top.
    u8 r = 0, g = 0, b = 0;
    plat::Rgb565ToRgb(At(m_width - 2, m_height - 1), r, g, b);
    EXPECT_GT(b, r + 60);
    plat::Rgb565ToRgb(At(m_width - 2, 0), r, g, b);
    EXPECT_NEAR(b, r, 12);
    // 240 / 16 = 15 rows of text: the newest line, white, at the bottom.
    int white = 0;
    for (int y = m_height - 16; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            white += LooksLike(At(x, y), 255, 255, 255, 40);
    EXPECT_GT(white, 20);
}
