// Draw lists of each item kind rendered through the layer passes into a
// 320 x 240 map window, written to build/<dir>/render_shots/ for a look, with
// a check of the pixels that matter.
#include "render/color.h"
#include "render/draw_passes.h"
#include "render/renderer_statics.h"
#include "render_test_util.h"
#include "tests/support/test_fonts.h"

#include <cmath>

namespace
{
constexpr u32 kRoadColor = 0x0040A0F0;     // orange (0x00BBGGRR)
constexpr u32 kWaterColor = 0x00E0A040;    // blue
constexpr u32 kParkColor = 0x0040C040;     // green
constexpr u32 kRouteColor = 0x00FF4020;    // blue-violet
constexpr u32 kTextColor = 0x00202020;

i32 Packed(double width)
{
    return static_cast<i32>(PackFixed(CFixed(width)));
}

class RenderShots : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE(MountTestFonts());
        MapCamera();
        SglClearColor(CFixed(0.93), CFixed(0.91), CFixed(0.86), CFixed(1.0));
        SglClearSurface(Surface(), SGL_CLEAR_COLOR);
        m_background = At(0, 0);
        m_icons.AddIcon(u"poi.png", 0xFF2020D0);
        m_icons.AddIcon(u"city3b.png", 0xFF404040);
    }

    void DrawAllLayers()
    {
        m_renderer.BeginFrame();
        for (u32 layer = 0; layer < kDrawLayerCount; ++layer)
            m_renderer.DrawLayer(layer, &m_icons, /*pruneOverlaps=*/layer == 7);
    }

    DrawListEntry& Entry(u32 layer, u32 kind)
    {
        return m_renderer.m_drawLists[layer][CDrawKey{kind, 0, 0}];
    }

    // The window position of a scene point.
    std::pair<int, int> WindowOf(const CVector3& p)
    {
        CFixed wx, wy, wz;
        EXPECT_EQ(SglProject(p.x, p.y, p.z, g_savedModelview, g_savedProjection, g_savedViewport, &wx, &wy, &wz), 1);
        return {wx.HighWord(), wy.HighWord()};
    }
    bool InkNear(const CVector3& p, int radius = 1)
    {
        const auto [x, y] = WindowOf(p);
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (Window(x + dx, y + dy) != m_background)
                    return true;
        return false;
    }

    uint16_t m_background = 0;
};

// A wavy road polyline across the view.
std::vector<CVector3> Road(double y, double amplitude)
{
    std::vector<CVector3> points;
    for (int i = 0; i <= 24; ++i)
    {
        const double x = -2.6 + i * 0.22;
        points.push_back(Scene(x, y + amplitude * std::sin(x * 2)));
    }
    return points;
}

CDrawItem LineItem(const std::vector<CVector3>& points, u32 color, double width)
{
    CDrawItem item;
    item.styleKind = kStyleLine;
    item.color = color;
    item.packedWidth = Packed(width);
    item.SetVertices(points.data(), static_cast<u32>(points.size()));
    return item;
}
}

TEST_F(RenderShots, AreasStripsAndPolygons)
{
    // A triangle strip band (river), a polygon (park), a quad strip, and a
    // textured area tinted in its colour and one in white.
    std::vector<CVector3> river;
    for (int i = 0; i <= 10; ++i)
    {
        const double x = -2.7 + i * 0.54, y = -1.2 + 0.3 * std::sin(i * 0.7);
        river.push_back(Scene(x, y + 0.15));
        river.push_back(Scene(x + 0.05, y - 0.15));
    }
    river.pop_back();   // odd count: a triangle strip
    CDrawItem band = MakeItem(kStyleColoredArea, kWaterColor, {});
    band.SetVertices(river.data(), static_cast<u32>(river.size()));
    Entry(0, 1).items.push_back(band);

    CDrawItem park = MakeItem(kStyleColoredPolygon, kParkColor,
                              {Scene(-2.0, 0.2), Scene(-1.0, 0.0), Scene(-0.6, 0.9), Scene(-1.3, 1.6), Scene(-2.2, 1.2)});
    Entry(0, 2).items.push_back(park);
    Entry(0, 3).items.push_back(MakeItem(kStyleColoredArea, 0x008080C0,
                                         {Scene(0.2, 0.3), Scene(1.0, 0.3), Scene(0.2, 1.2), Scene(1.0, 1.2)}));

    i32 size = 0;
    CDrawItem textured = MakeItem(kStyleTexturedColored, 0x00FFC0C0,
                                  {Scene(1.4, 0.3), Scene(2.2, 0.3), Scene(1.4, 1.1), Scene(2.2, 1.1)});
    textured.textureId = static_cast<u32>(m_icons.GetIconTexture(u"poi.png", &size));
    Entry(1, 1).items.push_back(textured);
    CDrawItem white = textured;
    white.styleKind = kStyleTexturedWhite;
    white.SetVertices(std::vector<CVector3>{Scene(1.4, -0.6), Scene(2.2, -0.6), Scene(1.4, 0.1), Scene(2.2, 0.1)}.data(), 4);
    Entry(1, 2).items.push_back(white);

    DrawAllLayers();
    SaveShot("areas");
    EXPECT_EQ(g_sglContext.error, 0u);
    EXPECT_TRUE(InkNear(Scene(-1.4, 0.8)));     // park
    EXPECT_TRUE(InkNear(Scene(0.6, 0.7)));      // quad strip
    EXPECT_TRUE(InkNear((river[8] + river[9]) / CFixed(2.0)));    // river
    EXPECT_TRUE(InkNear(Scene(1.8, 0.7)));      // textured
    EXPECT_FALSE(InkNear(Scene(0.0, -0.4)));    // between them: background
}

TEST_F(RenderShots, LinesAndWideLines)
{
    // Roads as lines of three widths, outline under fill; and a road with
    // traffic drawn as wide-line strips on either side.
    const std::vector<CVector3> main = Road(0.9, 0.2);
    Entry(1, 1).items.push_back(LineItem(main, 0x00303030, 0.05));   // outline
    Entry(1, 2).items.push_back(LineItem(main, kRoadColor, 0.035));
    Entry(1, 3).items.push_back(LineItem(Road(-0.2, 0.3), 0x00808080, 0.0));   // hairline
    Entry(1, 4).items.push_back(LineItem(Road(-0.8, 0.1), 0x00FFFFFF, 0.02));
    g_lineStripCount = 0;
    DrawAllLayers();

    const std::vector<CVector3> busy = Road(-1.5, 0.15);
    SglLineWidth(CFixed(0.015));
    for (u8 side : {1, 2})
    {
        SetColorBGR(side == 1 ? 0x000000E0 : 0x0000C000, g_byteToUnit[side]);
        DrawWideLineStrip(busy.data(), static_cast<u32>(busy.size()));
    }
    SaveShot("lines");
    EXPECT_EQ(g_sglContext.error, 0u);
    EXPECT_EQ(g_lineStripCount, 4u + 2u);
    for (const std::vector<CVector3>* line : {&main, &busy})
        EXPECT_TRUE(InkNear((*line)[12], 2));
    EXPECT_FALSE(InkNear(Scene(0, 1.6)));
}

TEST_F(RenderShots, RouteLayerStartsAtTheVehicle)
{
    // The route (layer 6) as outline and fill sharing one point array; the
    // vehicle stands beside its fourth segment.
    std::vector<CVector3> route;
    for (int i = 0; i <= 20; ++i)
        route.push_back(Scene(-2.4 + i * 0.24, -1.0 + 0.08 * i + 0.2 * std::sin(i * 0.5)));
    DrawListEntry& entry = Entry(kRouteLayer, 1);
    entry.items.resize(2);
    entry.items[1] = LineItem(route, kRouteColor, 0.03);
    entry.items[0] = LineItem({}, 0x00602010, 0.05);
    entry.items[0].BorrowVertices(entry.items[1]);
    m_camera.vehicle = (route[3] + route[4]) / CFixed(2.0);
    DrawAllLayers();
    SaveShot("route");
    EXPECT_FALSE(InkNear(route[1], 1));   // behind the vehicle: not drawn
    EXPECT_TRUE(InkNear(route[10], 1));
}

TEST_F(RenderShots, TextQuadsAndIcons)
{
    // Scene-space icons with overlap pruning (layer 7), a settlement icon and
    // label in window pixels (layer 11), a boxed road label (layer 8) and a
    // raised text in the scene (layer 10).
    const auto poi = [&](double x, double y) {
        DrawListEntry e;
        e.anchor = Scene(x, y);
        // The half-extent: the last corner (right and up on the screen) minus the anchor.
        e.screenPos = Scene(0.12, 0.12);
        e.testOverlap = 1;
        CDrawItem icon = MakeItem(kStyleTexturedWhite, 0, {Scene(x - 0.12, y - 0.12), Scene(x + 0.12, y - 0.12),
                                                           Scene(x - 0.12, y + 0.12), Scene(x + 0.12, y + 0.12)});
        icon.textureId = static_cast<u32>(m_icons.GetIconTexture(u"poi.png", nullptr));
        icon.alphaIndex = 179;
        e.items.push_back(icon);
        return e;
    };
    Entry(7, 1) = poi(-1.8, 1.2);
    Entry(7, 2) = poi(-1.7, 1.25);   // overlaps the first: hidden
    Entry(7, 3) = poi(-1.0, 1.2);

    CDrawItem city = MakeItem(kStyleTexturedColored, 0x00FFFFFF,
                              {Scene(52, 72), Scene(28, 72), Scene(52, 48), Scene(28, 48)});
    city.textureId = static_cast<u32>(m_icons.GetIconTexture(u"city3b.png", nullptr));
    Entry(11, 1).items.push_back(city);
    CDrawItem name = MakeItem(kStyleText, kTextColor, {Scene(40, 44), Scene(210, 44), Scene(40, 20), Scene(210, 20)});
    name.text = u"Ostermundigen";
    Entry(11, 1).items.push_back(name);

    CDrawItem road = MakeItem(kStyleRaisedText, 0x00FFFFFF,
                              {Scene(110, 160), Scene(310, 160), Scene(110, 132), Scene(310, 132)});
    road.text = u"Bahnhofstrasse";
    Entry(8, 1).items.push_back(road);

    CDrawItem scene = MakeItem(kStyleRaisedText, 0x0000A0FF,
                               {Scene(0.8, -0.6), Scene(1.9, -0.6), Scene(0.8, -1.1), Scene(1.9, -1.1)});
    scene.text = u"Aare";
    Entry(10, 1).items.push_back(scene);

    DrawAllLayers();
    SaveShot("texts");
    EXPECT_EQ(g_sglContext.error, 0u);
    EXPECT_TRUE(Entry(7, 2).hidden);
    EXPECT_FALSE(Entry(7, 3).hidden);
    EXPECT_EQ(m_icons.textRequests, 3);
    // Ink inside the screen-space label boxes, none beside them.
    int ink = 0;
    for (int x = 110; x < 310; ++x)
        for (int y = 132; y < 160; ++y)
            ink += Window(x, y) != m_background;
    EXPECT_GT(ink, 200);
    EXPECT_NE(Window(40, 60), m_background);   // the settlement icon
    EXPECT_EQ(Window(100, 100), m_background);
}

TEST_F(RenderShots, Marks)
{
    // The user's measuring marks: their path, each mark, and the centre of
    // their box from RebuildMarks.
    m_renderer.m_marks = {Scene(-2.0, -1.2), Scene(-0.5, 0.6), Scene(1.0, -0.3), Scene(2.2, 1.3)};
    m_renderer.RebuildMarks();
    m_renderer.BeginFrame();
    SetColorBGR(0x000000C0, CFixed(1.0));
    SglLineWidth(CFixed(0.01));
    DrawLineStrip(m_renderer.m_marks.data(), static_cast<u32>(m_renderer.m_marks.size()));
    const auto square = [](const CVector3& c, double h) {
        return std::vector<CVector3>{c + Scene(-h, -h), c + Scene(h, -h), c + Scene(-h, h), c + Scene(h, h)};
    };
    SetColorBGR(0x00C00000, CFixed(1.0));
    for (const CVector3& mark : m_renderer.m_marks)
        DrawFilledStrip(&m_camera, square(mark, 0.06).data(), 4, false, false, CFixed(1.0));
    SetColorBGR(0x0000A000, CFixed(0.8));
    DrawFilledStrip(&m_camera, square(m_renderer.m_marksCentre, 0.1).data(), 4, false, false, CFixed(1.0));
    SaveShot("marks");
    EXPECT_NEAR(m_renderer.m_marksCentre.x.ToDouble(), 0.1, 1e-6);
    EXPECT_NEAR(m_renderer.m_marksCentre.y.ToDouble(), 0.05, 1e-6);
    EXPECT_TRUE(InkNear(m_renderer.m_marksCentre));
    for (const CVector3& mark : m_renderer.m_marks)
        EXPECT_TRUE(InkNear(mark));
}
