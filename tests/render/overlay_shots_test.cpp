// The map window's overlays together, as a frame draws them after the map:
// map points with the kit's own icons (data/engine), info boxes as the
// navigation screen makes them, and a popup list. Written to
// build/<dir>/render_shots/map_overlays.png for a look, with a check of the
// pixels that matter.
#include "core/cvar.h"
#include "render/draw_passes.h"
#include "render/label_list.h"
#include "render/overlay_sources.h"
#include "render/renderer_statics.h"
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

namespace
{
// The overlays of the route, track, marks and status over the map of an
// 800 x 480 screen, in the order a frame draws them after its layers.
class FrameOverlayShots : public OverlayShots
{
public:
    void SetUp() override
    {
        OverlayShots::SetUp();
        MakeSurface(800, 480);
        SglViewport(0, 0, m_width, m_height);
        SglEnable(GL_BLEND);
        SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        GeoCamera();
        TellWindowSize();
        m_renderer.m_iconScale = CFixed::FromInt(1);
        m_renderer.m_pCamera = &m_camera;
        // 4.096 m per pixel: the view is 3276.8 m wide.
        m_camera.eyeDistance = CFixed(1500.0 / 4096);
        m_camera.corners[0] = GeoPointToVector12(GeoAt(0, 0));
        m_camera.corners[1] = GeoPointToVector12(GeoAt(m_width, 0));
        m_style.navTarget.height = CFixed::FromInt(24);
    }

    std::vector<CVector3> Metres(std::initializer_list<std::pair<double, double>> points)
    {
        std::vector<CVector3> v;
        for (const auto& [x, y] : points)
            v.push_back(GeoPointToVector(GeoAt(x, y)));
        return v;
    }

    FakeStyleSheet m_style;
    ScopedEnglishUnits m_units;
};
} // namespace

TEST_F(FrameOverlayShots, RouteTrackMarksAndStatus)
{
    SglClearColor(CFixed(0.93), CFixed(0.91), CFixed(0.86), CFixed(1.0));
    SglClearSurface(Surface(), SGL_CLEAR_COLOR);
    Road({{0, 300}, {250, 330}, {520, 250}, {800, 280}}, RgbaColor{255, 255, 255, 255});
    Road({{380, 0}, {420, 240}, {470, 480}}, RgbaColor{240, 160, 64, 255});

    // The route in two pieces, the second darkened, each with its arrowhead.
    BuildRouteDrawGeometry(m_renderer,
                           {Metres({{120, 120}, {250, 190}, {420, 240}}), Metres({{420, 240}, {520, 250}, {640, 330}})},
                           {0, 1});
    CDrawItem routeItem = MakeItem(kStyleLine, 0, {Scene(0, 0), Scene(1, 1)});
    // 40 m wide in scene units.
    routeItem.packedWidth = static_cast<i32>(PackFixed(CFixed(40.0 / 4096)));
    m_renderer.m_drawLists[kRouteLayer][CDrawKey{}].items = {routeItem};
    m_renderer.DrawRoute(m_style);

    // A recorded track coloured by elevation, with its legend.
    CIntCVar colorType(u"trackcolordlg.trackColorType", 4);
    FakeTrack track;
    for (int i = 0; i < 120; ++i)
    {
        TrackPointSample p;
        p.position = GeoPointToVector(GeoAt(150 + i * 4.5, 420 - 60 * std::sin(i / 25.0)));
        p.elevation = static_cast<i16>(100 + 51 * std::sin(i / 40.0) * std::sin(i / 40.0));
        p.segment = i < 80 ? 0 : 1;
        track.points.push_back(p);
    }
    m_renderer.m_pTrack = &track;
    m_renderer.m_trackMinElevation = 100;
    m_renderer.m_trackMaxElevation = 151;
    m_renderer.DrawTrack(m_camera.eyeDistance, CFixed(0.8));

    // The destination line from the vehicle with its distance label.
    m_renderer.m_positionValid = 1;
    m_camera.vehicle = GeoPointToVector12(GeoAt(120, 120));
    m_renderer.m_destination = GeoPointToVector12(GeoAt(700, 380));
    m_renderer.m_hasDestination = 1;
    m_renderer.DrawDestinationLine(m_style, &m_engineIcons);

    // Three measuring marks and their length.
    for (const auto& [x, y] : {std::pair{560.0, 120.0}, {660.0, 160.0}, {700.0, 90.0}})
        m_renderer.m_marks.push_back(GeoPointToVector12(GeoAt(x, y)));
    m_renderer.RebuildMarks();
    m_renderer.DrawMarks(m_style, &m_engineIcons);

    // The info bar with its boxes, the status bar and the icons.
    m_renderer.DrawInfoBar(m_style, &m_engineIcons);
    m_renderer.DrawMarksLengthBox(m_style, &m_engineIcons);
    BeginWindowSpace(/*yDown=*/false);
    m_renderer.m_speed = 87;
    m_renderer.m_elevation = 412;
    m_renderer.DrawSpeedBox(m_style, &m_engineIcons, 0, 0, m_width, m_height);
    m_renderer.DrawElevationBox(m_style, &m_engineIcons, 0, 0, m_width, m_height);
    EndWindowSpace();
    m_renderer.DrawStatusTextBar(m_style, &m_engineIcons, 0, 0, m_width, m_height, CStr(u"cells 42  lines 1873"),
                                 RgbaColor{255, 255, 255, 255});
    m_renderer.m_recordingState = 2;
    m_renderer.DrawRecordingIcon(m_style, &m_engineIcons);
    m_renderer.m_batteryLevel = 111;
    m_renderer.DrawBatteryIcon(m_style, &m_engineIcons);
    // The navigation screen's zoom buttons: in, out pressed, and a disabled
    // automatic zoom.
    std::vector<ScreenButton> buttons(3);
    const char16_t* names[3][3] = {{u"zoom_in.png", u"zoom_in_p.png", u"zoom_in_d.png"},
                                   {u"zoom_out.png", u"zoom_out_p.png", u"zoom_out_d.png"},
                                   {u"zoom_auto.png", u"zoom_auto_p.png", u"zoom_auto_d.png"}};
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i].image = names[i][0];
        buttons[i].pressedImage = names[i][1];
        buttons[i].disabledImage = names[i][2];
        buttons[i].visible = buttons[i].enabled = 1;
        buttons[i].x = 10;
        buttons[i].y = 40 + 70 * static_cast<i32>(i);
        buttons[i].width = buttons[i].height = 64;
        buttons[i].alpha = CFixed(0.9);
    }
    buttons[1].pressed = 1;
    buttons[2].enabled = 0;
    m_renderer.m_pScreenButtons = &buttons;
    m_renderer.DrawScreenButtons(&m_engineIcons);
    m_renderer.DrawTrackColorLegend(m_style);
    m_renderer.DrawScaleBar(m_style, &m_engineIcons);
    SaveShot("frame_overlays");

    // The route's inner colour (0x00FF9040) on the first piece, the second
    // darkened; the info bar's dark blue along the top.
    GeoCamera();    // the scale bar left the matrices plain
    const auto [rx, ry] = PixelOf(GeoAt(185, 155));
    EXPECT_TRUE(LooksLike(At(rx, ry), 0x40, 0x90, 0xFF, 30));
    const auto [dx, dy] = PixelOf(GeoAt(580, 290));
    EXPECT_TRUE(LooksLike(At(dx, dy), 0x26, 0x56, 0x99, 30));
    EXPECT_TRUE(LooksLike(At(300, 10), 0x10 * 7 / 10 + 0xEE * 3 / 10, 0x20 * 7 / 10 + 0xE8 * 3 / 10,
                          0x40 * 7 / 10 + 0xDB * 3 / 10, 30));
}

TEST_F(FrameOverlayShots, StatusIconsOfEveryState)
{
    // Each battery state, the paused recording and the lock, side by side.
    SglClearColor(CFixed(0.93), CFixed(0.91), CFixed(0.86), CFixed(1.0));
    SglClearSurface(Surface(), SGL_CLEAR_COLOR);
    const i32 levels[] = {111, 100, 70, 50, 20, 5};
    for (int i = 0; i < 6; ++i)
    {
        SglViewport(0, 0, m_width - 80 * i, m_height);
        m_renderer.m_batteryLevel = levels[i];
        m_renderer.DrawBatteryIcon(m_style, &m_engineIcons);
    }
    SglViewport(0, 0, m_width - 160, m_height);
    m_renderer.m_recordingState = 6;
    m_renderer.DrawRecordingIcon(m_style, &m_engineIcons);
    SglViewport(0, 0, m_width - 80, m_height);
    m_renderer.m_recordingState = 2;
    m_renderer.DrawRecordingIcon(m_style, &m_engineIcons);
    SglViewport(0, 0, m_width, m_height);
    m_renderer.DrawScreenLockIcon(m_style, &m_engineIcons);
    SaveShot("status_icons");
    // Six batteries along the top right, none cut off by the top edge.
    const Extent batteries = InkExtent(At(0, 0), 0, 0, -1, 100);
    EXPECT_GT(batteries.top, 0);
    EXPECT_GE(batteries.left, m_width - 80 * 5 - 64 - 4 - 1);
}
