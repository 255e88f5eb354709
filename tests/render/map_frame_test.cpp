// The full and the reduced map frame: which cells and layers they draw, the
// distance-limited cell entries, the direction switches, the overlap test
// against labels, the route's distance, the speed-limit sign, the vehicle
// arrow's size, the debug line, the popup list and the buttons, the raster
// position flags, and the matrices a frame leaves behind.
#include "core/cvar.h"
#include "core/text_convert.h"
#include "platform/memory.h"
#include "render/color.h"
#include "render/label_list.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"
#include "render_test_util.h"
#include "sgl/surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_fonts.h"

#include <cstring>
#include <memory>

namespace
{
// The low byte is red, so kRed reaches the 16-bit surface as (255, 0, 0), which is what the
// LooksLike checks compare with. The icon colours in SetUp carry a further 0xFF in the top byte,
// while here that byte stays zero.
constexpr u32 kRed = 0x000000FF;     // 0x00BBGGRR
constexpr u32 kGreen = 0x0000FF00;
constexpr u32 kBlue = 0x00FF0000;

// Cell points in these tests are packed as thousandths of a scene unit.
void UnpackThousandths(const PackedPoint* points, u32 count, CVector3* out)
{
    // words[0] is not read. The cast to i16 brings the sign back: -0.5 is packed as -500, stored
    // as 65036, and read as -500 again before the division by 1000.
    for (u32 i = 0; i < count; ++i)
        out[i] = CVector3(CFixed(static_cast<i16>(points[i].words[1]) / 1000.0),
                          CFixed(static_cast<i16>(points[i].words[2]) / 1000.0),
                          CFixed(static_cast<i16>(points[i].words[3]) / 1000.0));
}
// The inverse of UnpackThousandths, and the two must change together. Coordinates are rounded to
// the nearest 0.001 and have to lie between -32.768 and 32.767, or the i16 cast loses them.
// words[0] is left alone because the unpacker ignores it.
PackedPoint Pack(const CVector3& p)
{
    PackedPoint out;
    out.words[1] = static_cast<u16>(static_cast<i16>(std::lround(p.x.ToDouble() * 1000)));
    out.words[2] = static_cast<u16>(static_cast<i16>(std::lround(p.y.ToDouble() * 1000)));
    out.words[3] = static_cast<u16>(static_cast<i16>(std::lround(p.z.ToDouble() * 1000)));
    return out;
}

// Builds an item the way cell data holds it, with packed points and a zero width. An empty point
// list is allowed and gives an item that carries only its colour, flags and whatever the caller
// adds, which the distance test uses for its header item.
CellItem MakeCellItem(u8 styleKind, u32 color, std::initializer_list<CVector3> points, u8 flags = 0)
{
    std::vector<PackedPoint> packed;
    for (const CVector3& p : points)
        packed.push_back(Pack(p));
    CellItem item;
    item.styleKind = styleKind;
    item.color = color;
    item.packedWidth = static_cast<i32>(PackFixed(CFixed()));
    item.flags = flags;
    item.SetPoints(packed.data(), static_cast<u32>(packed.size()));
    return item;
}

// A square area around (x, y) at height 0.
CellItem Square(u32 color, double x, double y, double half, u8 styleKind = kStyleColoredPolygon)
{
    // The corners run round the outline, as a polygon needs. The kStyleColoredArea items further
    // down list theirs row by row instead, so the two orders can't be swapped.
    return MakeCellItem(styleKind, color,
                        {Scene(x - half, y - half), Scene(x + half, y - half), Scene(x + half, y + half),
                         Scene(x - half, y + half)});
}

// The box is taken as given and not worked out from the entries. A test can therefore place an
// empty cell anywhere, but one with items must pass a box that really encloses them, or the
// visibility test judges the wrong area.
std::shared_ptr<CellDrawList> MakeCell(u32 id, std::vector<CellEntry> entries, CVector3 boxMin, CVector3 boxMax)
{
    auto cell = std::make_shared<CellDrawList>();
    cell->cellId = id;
    cell->boxMin = boxMin;
    cell->boxMax = boxMax;
    for (CellEntry& e : entries)
        cell->AddEntry(std::move(e));
    return cell;
}

CellEntry Entry(u32 kind, std::vector<CellItem> items)
{
    CellEntry e;
    e.kind = kind;
    e.items = std::move(items);
    return e;
}

// Sets up a camera looking at the ground, a style sheet and four plain-coloured icons, so that
// each test adds just the cells, layers or switches it is about and then reads pixels, strip
// counts or entry flags after a frame.
class MapFrameTest : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The unpacker is set outside the fixture object, so it outlives a test unless TearDown
        // clears it. It has to be in place before the first frame that draws cell items.
        SetCellPointUnpacker(&UnpackThousandths);
        MapCamera();
        m_camera.centred = true;
        GroundCorners2D();
        m_renderer.m_pStyle = &m_style;
        // With both scale bars off, the strip counts and the ink searches aren't disturbed by
        // them. The matrix test turns them on again.
        m_renderer.m_showScaleBar = 0;
        m_renderer.m_showScaleBarReduced = 0;
        m_style.underColor = 0x00404040;
        m_icons.AddIcon(u"gps_arrow.png", 0xFF00C0FF);
        m_icons.AddIcon(u"cursor.png", 0xFF000000);
        m_icons.AddIcon(u"sign.png", 0xFFFFFFFF);
        m_icons.AddIcon(u"btn.png", 0xFFFF00FF);
        m_renderer.SetIconCache(&m_icons);
        // Taken from the style's colour, so it must come after underColor is set. A test that
        // changes underColor has to renew this too, or IsBackground compares with the old grey.
        m_background = RgbaFromBGR(m_style.underColor);
    }
    void TearDown() override
    {
        // Tests allocate the popup list with new, and a frame may already have discarded it, in
        // which case the pointer is null and the delete does nothing. Clearing the pointer keeps
        // the renderer from holding a freed list during the rest of the teardown.
        delete m_renderer.m_pLabels;
        m_renderer.m_pLabels = nullptr;
        SetCellPointUnpacker(nullptr);
        RenderTest::TearDown();
    }

    // The ground corners of MapCamera's view on z = 0: 2-D order top left,
    // top right, bottom right, bottom left.
    void GroundCorners2D()
    {
        // Half the 45 degree field of view at a distance of 5 gives h = 5 * tan(22.5°), about
        // 2.07. In a 4:3 window w is then about 2.76. The boxes in the visibility test are chosen
        // around these two numbers.
        const double h = 5 * std::tan(22.5 * M_PI / 180), w = h * m_width / m_height;
        m_camera.corners[0] = Scene(-w, h);
        m_camera.corners[1] = Scene(w, h);
        m_camera.corners[2] = Scene(w, -h);
        m_camera.corners[3] = Scene(-w, -h);
    }
    // The same corners in the order of a 3-D view: bottom left, top left,
    // top right, bottom right.
    void GroundCorners3D()
    {
        GroundCorners2D();
        // The corners are moved on by one place through a copy, since writing them straight back
        // would overwrite corner 0 before it had been read for slot 1.
        const CVector3 c[4] = {m_camera.corners[3], m_camera.corners[0], m_camera.corners[1], m_camera.corners[2]};
        std::copy(std::begin(c), std::end(c), m_camera.corners);
    }

    // The tolerance takes up the rounding of the colour to 5 and 6 bits per channel.
    bool IsBackground(uint16_t p) const { return LooksLike(p, m_background.r, m_background.g, m_background.b, 8); }
    // The pixel at the window position of a scene point.
    uint16_t PixelAt(const CVector3& p)
    {
        // Projects with the matrices current at the time of the call, so after a frame it relies
        // on the frame having put the scene's matrices back. HighWord drops the fraction of the
        // fixed-point window position, giving the pixel that contains the point.
        CFixed wx, wy, wz;
        SglProject(p.x, p.y, p.z, g_sglContext.modelview, g_sglContext.projection, g_sglContext.viewport, &wx, &wy,
                   &wz);
        return Window(wx.HighWord(), wy.HighWord());
    }

    FakeStyleSheet m_style;
    RgbaColor m_background;
};
} // namespace

TEST_F(MapFrameTest, CellsWhollyOutsideASidePlaneOrTheViewBoxAreLeftOut)
{
    struct Case
    {
        const char* name;
        CVector3 boxMin, boxMax;
        bool visible;
    };
    // A box is left out only if it lies wholly beyond a limit, so the one from 2.5 to 3.5 stays,
    // as the right plane meets the ground near 2.76. The planes close in towards the eye, so a box
    // starting at 3.0 and reaching up to height 1 is still outside. The box under the ground lies
    // within the four side planes, which widen downwards, so its height alone excludes it.
    const Case cases[] = {
        {"inside", Scene(-1, -1, 0), Scene(1, 1, 0), true},
        {"straddles the right plane", Scene(2.5, -1, 0), Scene(3.5, 1, 0), true},
        {"beyond the right plane", Scene(3.0, -1, 0), Scene(4.0, 1, 1), false},
        {"beyond the top plane", Scene(-1, 2.2, 0), Scene(1, 3, 0.5), false},
        {"above the eye", Scene(-0.1, -0.1, 5.5), Scene(0.1, 0.1, 6), false},
        {"under the ground", Scene(-1, -1, -2), Scene(1, 1, -1), false},
    };
    // The expected results are the same for both corner orders. The second pass changes nothing
    // but the order of the corners, not the camera's mode, so the planes have to come out facing
    // inwards from the corners themselves.
    for (bool threeD : {false, true})
    {
        if (threeD)
            GroundCorners3D();
        m_renderer.m_cells.clear();
        // The index of the case serves as cell id and map key, which lets the check below find the
        // cell again and compare its address with the returned pointers. The cells have no
        // entries, so their boxes alone decide.
        for (u32 id = 0; id < std::size(cases); ++id)
            m_renderer.m_cells[id] = MakeCell(id, {}, cases[id].boxMin, cases[id].boxMax);
        const std::vector<const CellDrawList*> visible = m_renderer.VisibleCells();
        for (u32 i = 0; i < std::size(cases); ++i)
        {
            SCOPED_TRACE(testing::Message() << cases[i].name << (threeD ? " (3-D corner order)" : ""));
            const bool found =
                std::find(visible.begin(), visible.end(), m_renderer.m_cells[i].get()) != visible.end();
            EXPECT_EQ(found, cases[i].visible);
        }
    }

    // The frame draws the visible cells' items and no others.
    m_renderer.m_cells.clear();
    m_renderer.m_cells[1] = MakeCell(1, {Entry(0, {Square(kRed, 0, 0, 0.5)})}, Scene(-0.5, -0.5), Scene(0.5, 0.5));
    // This square starts at x = 3.1, past the right plane at about 2.76, so its strip must be
    // missing from the count of one.
    m_renderer.m_cells[2] = MakeCell(2, {Entry(0, {Square(kGreen, 3.5, 0, 0.4)})}, Scene(3.1, -0.4), Scene(3.9, 0.4));
    m_renderer.DrawFrame(m_style, &m_icons);
    EXPECT_EQ(g_lineStripCount, 1u);
    EXPECT_TRUE(LooksLike(PixelAt(Scene(0, 0)), 255, 0, 0));
}

TEST_F(MapFrameTest, DistanceLimitedEntriesDropOrFadeWithDistance)
{
    // Close above the ground: the square's corners lie 869 m from the eye.
    SglMatrixMode(GL_PROJECTION);
    SglLoadIdentity();
    // The near plane at 0.01 leaves room for an eye only 0.2 above the ground. The corners set
    // below reach 1 unit to each side, far more than the square's 0.05, so the cell isn't lost to
    // the side planes.
    SglPerspective(CFixed(45.0), CFixed(double(m_width) / m_height), CFixed(0.01), CFixed(10.0));
    const double eyeHeight = 0.2;
    m_camera.eye = Scene(0, 0, eyeHeight);
    for (int i = 0; i < 4; ++i)
        m_camera.corners[i] = Scene(i == 1 || i == 2 ? 1 : -1, i < 2 ? 1 : -1);
    // One scene unit is 4096 m, so 700 m is about 0.171 units.
    const auto metres = [](double m) { return m / 4096; };
    struct Case
    {
        const char* name;
        u32 mode;
        double eyeMetres;
        double anchorMetres;   // from the eye
        char expect;           // 'r' red, 'f' faded red, 'b' background
    };
    // In 2-D the camera's eye distance decides and the anchor is the same in both cases. In 3-D
    // the eye distance stays at 700 m and the distance from eye to anchor decides: opaque at 400
    // m, partly see-through at 1000 m, gone at 1600 m.
    const Case cases[] = {
        {"2-D, eye beyond 800 m", 0, 900, 400, 'b'},
        {"2-D, eye within 800 m: the header's colour", 0, 700, 400, 'r'},
        {"3-D, anchor 400 m away: opaque", 1, 700, 400, 'r'},
        {"3-D, anchor 1000 m away: faded", 1, 700, 1000, 'f'},
        {"3-D, anchor 1600 m away: left out", 1, 700, 1600, 'b'},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_camera.mode = c.mode;
        m_camera.eyeDistance = CFixed(metres(c.eyeMetres));
        // The first item of a distance-limited entry has no points: it lends its colour, alpha and
        // anchor to the items after it. The square behind it is green, so a red result shows that
        // the header's colour was used.
        CellItem header = MakeCellItem(kStyleColoredPolygon, kRed, {}, kCellItemDistanceLimited);
        header.alphaIndex = 64;   // a quarter; the 3-D test makes it opaque
        // The anchor is placed straight below the eye and only sets the distance; nothing is drawn
        // there. For 400 m its height is 0.2 - 400 / 4096, about 0.102, and for 1600 m it falls
        // below the ground. Packing rounds to 0.001 units, about 4 m, which is small beside the
        // gaps between the cases.
        header.anchor = Pack(Scene(0, 0, eyeHeight - metres(c.anchorMetres)));
        m_renderer.m_cells.clear();
        m_renderer.m_cells[1] = MakeCell(1, {Entry(1, {header, Square(kGreen, 0, 0, 0.05)})}, Scene(-0.05, -0.05),
                                         Scene(0.05, 0.05));
        m_renderer.DrawFrame(m_style, &m_icons);
        const uint16_t centre = Window(m_width / 2, m_height / 2);
        u8 r, g, b;
        plat::Rgb565ToRgb(centre, r, g, b);
        EXPECT_LT(g, 100) << "never the item's own green";
        // A quarter of red over the 0x40 grey gives 64 * 3/4 + 255 / 4, about 112, for red and 64
        // * 3/4 = 48 for the other two channels. The faded range of 135 to 195 stands for a red
        // share of roughly 0.4 to 0.7.
        if (c.expect == 'b')
            EXPECT_TRUE(IsBackground(centre));
        else if (c.expect == 'r' && c.mode == 1)
            EXPECT_TRUE(LooksLike(centre, 255, 0, 0));
        else if (c.expect == 'r')
            EXPECT_TRUE(LooksLike(centre, 112, 48, 48, 16)) << int(r);   // the header's quarter alpha over grey
        else
            EXPECT_TRUE(r > 135 && r < 195) << int(r);                    // faded to about a half
    }
}

// One entry holds a plain line, a direction line and a driving-ban line, so the strip count is one
// plus the number of switches that are on. The plain line must survive with both off.
TEST_F(MapFrameTest, DirectionAndBanMarksFollowTheirSwitches)
{
    const auto line = [](u8 flags, double y) {
        CellItem item = MakeCellItem(kStyleLine, kBlue, {Scene(-1, y), Scene(1, y)}, flags);
        return item;
    };
    m_renderer.m_cells[1] = MakeCell(
        1, {Entry(8, {line(0, 0), line(kCellItemDirection, 0.5), line(kCellItemDrivingBan, -0.5)})}, Scene(-1, -1),
        Scene(1, 1));
    struct Case
    {
        u8 directions, bans;
        u32 strips;
    };
    const Case cases[] = {{1, 1, 3}, {0, 1, 2}, {1, 0, 2}, {0, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "directions " << int(c.directions) << " bans " << int(c.bans));
        g_showDirections = c.directions;
        g_showDrivingBans = c.bans;
        m_renderer.DrawFrame(m_style, &m_icons);
        EXPECT_EQ(g_lineStripCount, c.strips);
    }
    // The switches are globals that outlive the fixture, so they are put back for the tests that
    // follow.
    g_showDirections = 1;
    g_showDrivingBans = 1;
}

// The cell entries of kinds 6 and 7 and the layers 2 and 7 each hold one line, at four different
// heights inside the view, so the strip count tells how many of the four were drawn.
TEST_F(MapFrameTest, MovingMapLeavesOutLowLayersAndRoadDetailInTheFullFrameOnly)
{
    const auto lineEntry = [](double y) {
        DrawListEntry e;
        e.items.push_back(MakeItem(kStyleLine, kRed, {Scene(-1, y), Scene(1, y)}));
        return e;
    };
    const auto fill = [&] {
        m_renderer.m_cells[1] = MakeCell(1,
                                         {Entry(6, {MakeCellItem(kStyleLine, kBlue, {Scene(-1, 0), Scene(1, 0)})}),
                                          Entry(7, {MakeCellItem(kStyleLine, kBlue, {Scene(-1, 1), Scene(1, 1)})})},
                                         Scene(-1, -1), Scene(1, 1));
        m_renderer.m_drawLists[2][{1, 0, 0}] = lineEntry(-1);
        m_renderer.m_drawLists[7][{1, 0, 0}] = lineEntry(-1.5);
    };
    struct Case
    {
        bool reduced;
        u8 drag, zoom;
        u32 strips;
    };
    // Two strips can come about in two ways. A full frame on the move keeps one cell entry and
    // layer 7, while the reduced frame draws both layers and neither cell entry, even during a
    // drag.
    const Case cases[] = {
        {false, 0, 0, 4},   // both cell entries, both layers
        {false, 1, 0, 2},   // the fill and layer 7
        {false, 0, 1, 2},
        {true, 1, 0, 2},    // no cells in the reduced frame, but every layer
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.reduced ? "reduced" : "full") << " drag " << int(c.drag) << " zoom "
                                        << int(c.zoom));
        // The content is laid down again for each case, so no case depends on what the previous
        // frame did to its entries.
        fill();
        m_renderer.m_dragActive = c.drag;
        m_renderer.m_zoomActive = c.zoom;
        if (c.reduced)
            m_renderer.DrawReducedFrame(m_style, &m_icons);
        else
            m_renderer.DrawFrame(m_style, &m_icons);
        EXPECT_EQ(g_lineStripCount, c.strips);
        // Smoothing is off during a drag or a zoom in both kinds of frame, and the setting can
        // still be read from the surface after the frame.
        EXPECT_EQ(Surface()->polygonSmooth, c.drag || c.zoom ? 0 : 1);
    }
}

// The labels of the screen layers hold window points and, in screenPos, their
// anchor's window position, not a half-extent: the overlap test boxes them by
// their items, so an icon under a label gives way to it.
TEST_F(MapFrameTest, IconUnderALabelOfAScreenLayerIsHiddenByTheLabelsWindowBox)
{
    for (bool under : {true, false})
    {
        SCOPED_TRACE(under ? "label over the icon" : "label elsewhere");
        // Replacing the lists drops the entries of the first pass together with their hidden and
        // done marks.
        m_renderer.m_drawLists = std::vector<DrawList>(kDrawLayerCount);
        DrawListEntry icon;
        icon.anchor = Scene(0, 0);
        // Here screenPos is a half-extent in scene units and matches the 0.3 reach of the icon's
        // points. The label below stores a window position in the same field. Read as a
        // half-extent, that would make a box hundreds of units wide, and the label at the far left
        // would hide the icon too.
        icon.screenPos = Scene(0.3, 0.3);
        icon.testOverlap = 1;
        icon.items.push_back(MakeItem(kStyleColoredArea, kGreen,
                                      {Scene(-0.3, -0.3), Scene(0.3, -0.3), Scene(-0.3, 0.3), Scene(0.3, 0.3)}));
        m_renderer.m_drawLists[7][{1, 0, 0}] = icon;

        // A text box 60 x 16 pixels at the window centre, or far left.
        const double cx = under ? m_width / 2.0 : 40, cy = m_height / 2.0;
        DrawListEntry label;
        label.anchor = Scene(under ? 0 : -2, 0);
        label.screenPos = Scene(cx, cy, 0.9);
        label.testOverlap = 1;
        label.items.push_back(MakeItem(kStyleColoredArea, kBlue,
                                       {Scene(cx - 30, cy - 8), Scene(cx + 30, cy - 8), Scene(cx - 30, cy + 8),
                                        Scene(cx + 30, cy + 8)}));
        m_renderer.m_drawLists[9][{2, 0, 0}] = label;

        m_renderer.SaveProjection();
        m_renderer.DrawFrame(m_style, &m_icons);
        const DrawListEntry& drawn = m_renderer.m_drawLists[7][CDrawKey{1, 0, 0}];
        // done is expected in both passes, so a hidden value of 0 means that the icon was tested
        // and kept, not that it was passed over.
        EXPECT_EQ(drawn.hidden, under ? 1 : 0);
        EXPECT_EQ(drawn.done, 1);
        // The icon's corner outside the label box shows the icon or not.
        EXPECT_EQ(LooksLike(PixelAt(Scene(0.25, 0.25)), 0, 255, 0), !under);
    }
}

TEST_F(MapFrameTest, RouteIsDrawnOnlyBelow1800Metres)
{
    // Line and outline share one colour, so the scan below finds red whichever of the two it
    // meets.
    m_style.eventColor = kRed;
    m_style.eventOutlineColor = kRed;
    for (double eye : {1799.0, 1800.0})
    {
        SCOPED_TRACE(eye);
        // 1800 / 4096 is 225 / 512, which fixed point holds exactly. The second case therefore
        // sits right on the limit and shows that the limit itself is already too far.
        m_camera.eyeDistance = CFixed(eye / 4096);
        DrawListEntry route;
        // This item supplies the width of the route. Its own points lie near y = 9, outside the
        // view, and it is blue, so it can't be mistaken for the route line, whose points come from
        // m_routeLines.
        CDrawItem width = MakeItem(kStyleLine, kBlue, {Scene(-9, 9), Scene(-8, 9)});
        width.packedWidth = static_cast<i32>(PackFixed(CFixed(0.05)));
        route.items.push_back(width);
        m_renderer.m_drawLists[6][{1, 0, 0}] = route;
        m_renderer.m_routeLines = {{Scene(-2, -0.5), Scene(2, -0.5)}};
        // The arrow lists and the line info run parallel to m_routeLines, so each gets one element
        // for the single line, even though there are no arrows.
        m_renderer.m_routeArrowsLeft = {{}};
        m_renderer.m_routeArrowsRight = {{}};
        m_renderer.m_routeLineInfo = {0};
        m_renderer.DrawFrame(m_style, &m_icons);
        // Samples a short column across the line instead of a single pixel, so rounding of the
        // line's position or edge by a pixel doesn't matter.
        bool red = false;
        for (double dy = -0.05; dy <= 0.05; dy += 0.01)
            red = red || LooksLike(PixelAt(Scene(0, -0.5 + dy)), 255, 0, 0, 40);
        EXPECT_EQ(red, eye < 1800);
    }
}

TEST_F(MapFrameTest, SpeedLimitSignSitsByTheAspectRatio)
{
    ASSERT_TRUE(MountTestFonts());
    FakeLabelGlyphCache glyphs;
    m_renderer.m_showSpeedSign = 1;
    m_renderer.m_speedSignImage = u"sign.png";
    struct Case
    {
        double aspect;
        i32 limit;
        bool centred;
        double left;   // NDC; NAN: no sign
    };
    // Only the aspect ratio told to the renderer changes; the window keeps its size. The sign's
    // left edge is checked at (left + 1) * width / 2, so in a window 320 pixels wide -0.65 means
    // pixel 56 and -0.9375 means pixel 10.
    const Case cases[] = {
        {1.2, 50, true, -0.65},      {1.05, 50, true, -0.6},   {4.0 / 3, 50, true, -0.65},
        {0.75, 50, true, -0.9375},   {5.0 / 3, 130, true, -0.9375},
        {4.0 / 3, 0, true, NAN},     // no limit known
        {4.0 / 3, 50, false, NAN},   // not following the vehicle
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "aspect " << c.aspect << " limit " << c.limit);
        m_renderer.m_aspectRatio = CFixed(c.aspect);
        m_renderer.m_speedLimit = c.limit;
        m_camera.centred = c.centred;
        m_renderer.DrawFrame(m_style, &m_icons);
        // The top right corner pixel serves as the background colour. The search covers the left
        // half below the top third, where the sign is expected.
        const Extent sign = InkExtent(At(m_width - 1, 0), 0, m_height / 3, m_width / 2, m_height - 1);
        if (std::isnan(c.left))
        {
            EXPECT_TRUE(sign.Empty());
            continue;
        }
        ASSERT_FALSE(sign.Empty());
        EXPECT_NEAR(sign.left, (c.left + 1) * m_width / 2, 1.0);
        // The digits are black on the white sign.
        int black = 0;
        for (int y = sign.top; y <= sign.bottom; ++y)
            for (int x = sign.left; x <= sign.right; ++x)
                black += LooksLike(At(x, y), 0, 0, 0, 40);
        EXPECT_GT(black, 20);
        EXPECT_EQ(g_sglContext.textureEnabled, 0);
    }
}

TEST_F(MapFrameTest, VehicleArrowSizeFollowsCameraAndApplication)
{
    CIntCVar appType(u"navdlg.appType", 0);
    CIntCVar vectorMaps(u"navdlg.IsVectorMaps", 0);
    m_renderer.m_drawVehicle = 1;
    m_camera.vehicle = Scene(0, 0);
    m_camera.direction = Scene(0, 1);
    m_camera.eyeDistance = CFixed(5.0);
    m_style.gpsArrow.size = CFixed::FromInt(24);
    // The visible ground is 2 * 5 * tan(22.5°) units high, about 4.14. A window 240 pixels high
    // thus has about 58 pixels per unit, and the first case expects 24 * 5 * 0.002 * 58, about 14
    // pixels.
    const double pixelsPerUnit = m_height / (2 * 5 * std::tan(22.5 * M_PI / 180));
    struct Case
    {
        bool reduced;
        i32 app, vector;
        bool centred;
        double factor;   // of "size" x eye distance
    };
    // In the full frame a camera that doesn't follow the vehicle shrinks the arrow to 0.8 of its
    // size, in the reduced frame to half. With both application variables at 1 the full frame
    // doubles it.
    const Case cases[] = {
        {false, 0, 0, true, 0.002},  {false, 0, 0, false, 0.0016}, {false, 1, 1, true, 0.004},
        {false, 1, 1, false, 0.0032}, {true, 1, 0, true, 0.004},    {true, 1, 0, false, 0.002},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.reduced ? "reduced" : "full") << " app " << c.app << " vector "
                                        << c.vector << (c.centred ? " centred" : ""));
        appType.Set(c.app);
        vectorMaps.Set(c.vector);
        m_camera.centred = c.centred;
        if (c.reduced)
            m_renderer.DrawReducedFrame(m_style, &m_icons);
        else
            m_renderer.DrawFrame(m_style, &m_icons);
        const Extent arrow = InkExtent(At(0, 0));
        ASSERT_FALSE(arrow.Empty());
        const double expected = 24 * 5 * c.factor * pixelsPerUnit;
        EXPECT_NEAR(arrow.Width(), expected, 1.5);
        EXPECT_NEAR(arrow.Height(), expected, 1.5);
    }
}

TEST_F(MapFrameTest, DebugLineTurnsRedWithLittleMemoryLeft)
{
    // 300 / 4096 is 0.0732, printed with three decimals as h: 0.073.
    m_camera.eyeDistance = CFixed(300.0 / 4096);
    m_style.mapPoints.textColor = 0x00102030;
    plat::SetFakeAvailableMemory(1000 * 1024);
    struct Case
    {
        u64 virtualKb;
        const char16_t* text;
        RgbaColor color;
    };
    // Physical memory is 1000 kB in both cases, so the change of colour comes from virtual memory
    // alone: 4096 kB is still red and 4097 kB takes the style's colour. 0x00102030 has red in its
    // low byte, hence the order 0x30, 0x20, 0x10.
    const Case cases[] = {
        {4096, u"l: 0, h: 0.073 [RAM P/V: 1000kB/4096kB]", {255, 0, 0, 255}},
        {4097, u"l: 0, h: 0.073 [RAM P/V: 1000kB/4097kB]", {0x30, 0x20, 0x10, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.virtualKb);
        plat::SetFakeAvailableVirtualMemory(c.virtualKb * 1024);
        RgbaColor color;
        EXPECT_EQ(m_renderer.FormatDebugLine(color, m_style), CStr(c.text));
        // The bytes are compared as a whole, alpha included: it must be 255 although the style's
        // colour has zero in its top byte.
        EXPECT_EQ(std::memcmp(&color, &c.color, sizeof color), 0);
    }
    // The fake amounts are set outside the fixture, so they are put back to 0 by hand to keep them
    // out of later tests.
    plat::SetFakeAvailableVirtualMemory(0);
    plat::SetFakeAvailableMemory(0);
}

TEST_F(MapFrameTest, PopupListOrMapListTakesThePlaceOfTheButtons)
{
    ASSERT_TRUE(MountTestFonts());
    TempDir rasterFolder;
    m_renderer.m_pTextureManager =
        std::make_unique<CTextureManager>(Utf8ToWide(CStrA(rasterFolder.Root().c_str())));
    m_renderer.m_pTextureManager->m_pRenderer = &m_renderer;
    TellWindowSize();
    std::vector<ScreenButton> buttons(1);
    buttons[0].visible = buttons[0].enabled = 1;
    buttons[0].image = u"btn.png";
    // The button covers 40 by 40 pixels from here, so the pixel checked below, 30 in from the
    // right and bottom edges, is its middle.
    buttons[0].x = m_width - 50;
    buttons[0].y = m_height - 50;
    buttons[0].width = buttons[0].height = 40;
    m_renderer.m_pScreenButtons = &buttons;
    struct Case
    {
        const char* name;
        bool reduced, list, discard, mapListOpen;
        bool listAfter, button;
    };
    // An open popup list or map list keeps the buttons away. A list marked for discarding is
    // removed before the buttons are decided on, so they are back in that same frame and not one
    // later.
    const Case cases[] = {
        {"list shown", false, true, false, false, true, false},
        {"list discarded: buttons in the same frame", false, true, true, false, false, true},
        {"no list", false, false, false, false, false, true},
        {"reduced, map list open", true, false, false, true, false, false},
        {"reduced, list over the map list", true, true, false, true, true, false},
        {"reduced, map list closed", true, false, false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Lists that a frame kept are freed here before the next case. After the discard case the
        // renderer has already cleared the pointer, and deleting null is harmless.
        delete m_renderer.m_pLabels;
        m_renderer.m_pLabels = nullptr;
        if (c.list)
        {
            m_renderer.m_pLabels = new CLabelList(&m_renderer);
            m_renderer.m_pLabels->AddLabel(u"Entry", u"Command", 0);
        }
        m_renderer.m_discardLabels = c.discard;
        m_renderer.m_pTextureManager->m_flags = c.mapListOpen ? static_cast<u32>(kRasterListShown) : 0u;
        if (c.reduced)
            m_renderer.DrawReducedFrame(m_style, &m_icons);
        else
            m_renderer.DrawFrame(m_style, &m_icons);
        EXPECT_EQ(m_renderer.m_pLabels != nullptr, c.listAfter);
        // Holds for each case: the request is used up by the frame that carries it out, so a list
        // opened afterwards isn't thrown away at once.
        EXPECT_EQ(m_renderer.m_discardLabels, 0);
        EXPECT_EQ(LooksLike(At(m_width - 30, m_height - 30), 0xFF, 0, 0xFF), c.button);
    }
}

TEST_F(MapFrameTest, ReducedFrameKeepsRasterFlagsAndEmptiesTheScreenLayers)
{
    TempDir rasterFolder;
    m_renderer.m_pTextureManager =
        std::make_unique<CTextureManager>(Utf8ToWide(CStrA(rasterFolder.Root().c_str())));
    CTextureManager& tm = *m_renderer.m_pTextureManager;
    // Each layer gets one entry, so an empty layer after the frame has been emptied by it and
    // wasn't empty from the start.
    for (u32 layer = 0; layer < kDrawLayerCount; ++layer)
        m_renderer.m_drawLists[layer][{1, 0, 0}] = DrawListEntry();
    tm.m_flags = kRasterInsideLevel | kRasterLevelPicked | kRasterRetestPosition | kRasterListShown;
    m_renderer.DrawReducedFrame(m_style, &m_icons);
    // No map: the position is outside; the picked and retest bits are done.
    EXPECT_EQ(tm.m_flags, static_cast<u32>(kRasterOutsideLevel | kRasterListShown));
    for (u32 layer = 0; layer < kDrawLayerCount; ++layer)
    {
        SCOPED_TRACE(layer);
        // These four layers are cleared by the frame; entries in the others have to last until the
        // next one.
        const bool emptied = layer == 8 || layer == 9 || layer == 11 || layer == 12;
        EXPECT_EQ(m_renderer.m_drawLists[layer].empty(), emptied);
    }
}

// The scale bar loads identities into both matrices; the frame keeps its
// caller's projection for the passes after it and for the caller.
TEST_F(MapFrameTest, FrameLeavesTheCallersMatricesAsItFoundThem)
{
    ASSERT_TRUE(MountTestFonts());
    FakeLabelGlyphCache glyphs;
    ScopedEnglishUnits units;
    CIntCVar appType(u"navdlg.appType", 1);
    CIntCVar vectorMaps(u"navdlg.IsVectorMaps", 1);
    CBoolCVar speed(u"displaytourismdlg.speed", true);
    // The options below switch on as many of the frame's passes as possible, because a pass that
    // is skipped can't show whether it restores the matrices.
    m_camera.centred = false;
    m_camera.eyeDistance = CFixed(300.0 / 4096);
    m_renderer.m_showScaleBar = 1;
    m_renderer.m_showScaleBarReduced = 1;
    m_renderer.m_drawVehicle = 1;
    m_renderer.m_showCursor = 1;
    m_renderer.m_zoomActive = 1;
    m_renderer.m_debugMode = 2;
    m_renderer.m_positionValid = 1;
    m_renderer.m_marks = {Scene(-0.5, 0), Scene(0.5, 0.5)};
    m_renderer.RebuildMarks();
    TellWindowSize();
    CFixed projection[16];
    // The copy is compared bit by bit after each frame. Undoing a change by calculation could
    // leave a rounding error in the fixed-point values and would fail, so a pass has to save and
    // restore the matrix.
    std::memcpy(projection, g_sglContext.projection, sizeof projection);
    // Stack depths reveal a push without its pop even where the matrix on top happens to be right.
    // The modelview matrix is checked by its depth only.
    const auto depths = [] {
        return std::pair(g_sglContext.modelviewStack.depth, g_sglContext.projectionStack.depth);
    };
    // Taken once, before both frames, so anything the full frame leaves on a stack also shows up
    // in the reduced frame's check.
    const auto before = depths();
    for (bool reduced : {false, true})
    {
        SCOPED_TRACE(reduced ? "reduced" : "full");
        if (reduced)
            m_renderer.DrawReducedFrame(m_style, &m_icons);
        else
            m_renderer.DrawFrame(m_style, &m_icons);
        EXPECT_EQ(std::memcmp(projection, g_sglContext.projection, sizeof projection), 0);
        EXPECT_EQ(depths(), before);
        EXPECT_EQ(g_sglContext.textureEnabled, 0);
        EXPECT_EQ(g_sglContext.error, 0u);
    }
}
