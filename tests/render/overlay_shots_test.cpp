// The map window's overlays together, as a frame draws them after the map:
// map points with the kit's own icons (data/engine), info boxes as the
// navigation screen makes them, and a popup list. Written to
// build/<dir>/render_shots/map_overlays.png for a look, with a check of the
// pixels that matter.
#include "render/draw_passes.h"
#include "render/label_list.h"
#include "render_test_util.h"
#include "tests/support/test_fonts.h"

namespace
{
class OverlayShots : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        MakeSurface(480, 320);
        SglViewport(0, 0, m_width, m_height);
        SglEnable(GL_BLEND);
        SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        ASSERT_TRUE(MountTestFonts());
        GeoCamera();
        m_renderer.m_windowWidth = m_width;
        m_renderer.m_windowHeight = m_height;
        m_renderer.SetIconCache(&m_engineIcons);
    }

    // A road through window points, in the map's projection.
    void Road(std::initializer_list<std::pair<double, double>> points, RgbaColor color)
    {
        std::vector<CVector3> v;
        for (const auto& [x, y] : points)
            v.push_back(GeoPointToVector12(GeoAt(x, y)));
        SetColorBytes(color);
        SglLineWidth(CFixed(0.002));
        DrawLineStrip(v.data(), static_cast<u32>(v.size()));
    }

    // The boxes of the navigation screen: light, translucent, hidden until used.
    static InfoBox ScreenBox(i32 x, i32 y, i32 width, i32 height)
    {
        InfoBox b;
        b.progressColor = b.backColor = b.frameColor = RgbaColor{250, 250, 250, 200};
        b.textColor = RgbaColor{0, 0, 0, 200};
        b.x = x;
        b.y = y;
        b.width = width;
        b.height = height;
        return b;
    }

    PngIconCache m_engineIcons{std::string(VQ_SOURCE_DIR) + "/data/engine"};
    FakeLabelGlyphCache m_glyphs;
};
}

TEST_F(OverlayShots, PointsBoxesAndPopup)
{
    SglClearColor(CFixed(0.93), CFixed(0.91), CFixed(0.86), CFixed(1.0));
    SglClearSurface(Surface(), SGL_CLEAR_COLOR);
    Road({{0, 40}, {120, 56}, {260, 95}, {480, 118}}, RgbaColor{240, 160, 64, 255});
    Road({{170, 0}, {190, 100}, {215, 320}}, RgbaColor{255, 255, 255, 255});

    // The route editor's flags, the waypoint tied to the road by a dashed line.
    MapMarker start;
    start.imageName = u"start.png";
    start.anchor = 4;
    start.position = GeoAt(40, 45);
    m_renderer.AddMapPoint(start);
    MapMarker waypoint = start;
    waypoint.imageName = u"waypoint.png";
    waypoint.position = GeoAt(262, 150);
    waypoint.drawLine = 1;
    waypoint.lineEnd = GeoAt(262, 95);
    m_renderer.AddMapPoint(waypoint);
    MapMarker destination = start;
    destination.imageName = u"cil.png";
    destination.position = GeoAt(440, 116);
    destination.text = u"Goal";
    m_renderer.AddMapPoint(destination);
    // The destination cross of the address search, and the position trail.
    MapMarker cross;
    cross.imageName = u"cross.png";
    cross.iconColor.a = 192;
    cross.textScale = CFixed(0.7);
    cross.position = GeoAt(120, 130);
    cross.text = u"Main Street 12";
    const i32 crossId = m_renderer.AddMapPoint(cross);
    for (int i = 0; i < 6; ++i)
    {
        MapMarker dot;
        dot.imageName = u"dot.png";
        dot.position = GeoAt(70 + 24 * i, 48 + 2.4 * i + (i > 2 ? 6 * (i - 2) : 0));
        m_renderer.AddMapPoint(dot);
    }
    // A tapped point and a chosen point of interest.
    MapMarker tapped;
    tapped.imageName = u"point.png";
    tapped.anchor = 4;
    tapped.iconColor.a = 192;
    tapped.position = GeoAt(370, 190);
    tapped.text = u"Tapped point";
    m_renderer.AddMapPoint(tapped);
    MapMarker poi;
    poi.imageName = u"poi_border.png";
    poi.position = GeoAt(196, 160);
    m_renderer.AddMapPoint(poi);
    m_renderer.DrawMapPoints();

    // The routing progress box and the street name box.
    InfoBox progress = ScreenBox(10, 290, 200, 22);
    progress.progressColor = RgbaColor{250, 0, 0, 255};
    progress.backColor.a = 255;
    progress.textColor.a = 255;
    progress.progress = 427 / 10;
    progress.text = FormatProgressText(427);
    progress.shown = 1;
    m_renderer.AddInfoBox(progress);
    InfoBox street = ScreenBox(240, 290, 230, 22);
    street.text = u"Avenue of the Illustrious Cartographers";
    street.shown = 1;
    m_renderer.AddInfoBox(street);
    m_renderer.DrawInfoBoxes();

    // The popup of a tap on the map.
    CLabelList popup(&m_renderer);
    popup.AddLabel(u"Main Street 12", u"", 3);
    popup.AddLabel(u"Navigate here", u"PopupNavHere 1", 0);
    popup.AddLabel(u"Save as office", u"PopupSaveOffice", 0);
    popup.m_selected = 1;
    popup.Draw();
    SaveShot("map_overlays");

    // The cross is red at its point, the flags in their colours, the
    // progress fill red from the box's left, the popup's highlighted entry
    // darker than the others, and the cross's text box under the cross.
    const auto [cx, cy] = PixelOf(cross.position);
    int red = 0;
    for (int dx = -12; dx <= 12; ++dx)
        red += LooksLike(At(cx + dx, cy - 1), 224, 48, 42, 60) ? 1 : 0;
    EXPECT_GE(red, 4);
    const auto [sx, sy] = PixelOf(start.position);
    EXPECT_TRUE(LooksLike(At(sx + 7, sy - 17), 46, 158, 62, 24));
    const auto [wx, wy] = PixelOf(waypoint.position);
    EXPECT_TRUE(LooksLike(At(wx + 7, wy - 17), 42, 111, 219, 24));
    EXPECT_TRUE(LooksLike(At(30, 300), 250, 0, 0, 16));
    EXPECT_FALSE(LooksLike(At(150, 300), 250, 0, 0, 60));
    EXPECT_TRUE(LooksLike(At(472, 45), 0, 0, 0, 10));
    EXPECT_FALSE(LooksLike(At(472, 80), 0, 0, 0, 40));
    MapMarker stored;
    ASSERT_TRUE(m_renderer.FindMapPoint(crossId, stored));
    EXPECT_EQ(stored.iconSize, 32);
    // The text box: the style's grey at half opacity over the map.
    int textBox = 0;
    for (int dy = 18; dy <= 34; ++dy)
        textBox += LooksLike(At(cx - 36, cy + dy), 150, 148, 141, 24) ? 1 : 0;
    EXPECT_GT(textBox, 8);
}
