// The route geometry (polylines in scene units with arrowheads), the
// destination line with its distance label, and the scale bar.
#include "core/text_convert.h"
#include "render/fx_vector.h"
#include "render/overlay_sources.h"
#include "render/renderer_statics.h"
#include "render/route_geometry.h"
#include "render/texture_manager.h"
#include "render_test_util.h"
#include "tests/gui/loc_test_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_fonts.h"

#include <cmath>

namespace
{
// A point in metres on the sphere, latitude and longitude in degrees.
CVector3 Metres(double lat, double lon)
{
    // Rounding to the nearest unit rather than truncating keeps a small offset such as 0.001
    // degrees from coming out one unit short when the product falls just below a whole number.
    return GeoPointToVector(CGeoPoint(static_cast<int32_t>(std::lround(lat * CGeoPoint::kUnitsPerDegree)),
                                      static_cast<int32_t>(std::lround(lon * CGeoPoint::kUnitsPerDegree))));
}

// Distance in metres between two scene points.
double SceneMetres(const CVector3& a, const CVector3& b)
{
    // The subtraction is done in fixed point and the squares in double, so the squaring neither
    // overflows nor loses fraction bits of the fixed type.
    const double dx = (a.x - b.x).ToDouble(), dy = (a.y - b.y).ToDouble(), dz = (a.z - b.z).ToDouble();
    return std::sqrt(dx * dx + dy * dy + dz * dz) * 4096;
}

// Undoes the division by 4096 so that ToGeoPoint gets a vector in metres, as Metres produces. What
// that division cut off stays lost, so the result is close to the original point but not equal to
// it.
CVector3 SceneTimes4096(const CVector3& v)
{
    return CVector3(SceneToMetres(v.x), SceneToMetres(v.y), SceneToMetres(v.z));
}

// Fixture for the tests that draw: fonts, a target icon and a grey background stand ready before
// the test body runs. m_units is a member, so the English unit texts are in place from
// construction until after TearDown.
class RouteGeometry : public RenderTest
{
public:
    void SetUp() override
    {
        // Must come first: it makes the surface whose size TellWindowSize copies and whose pixels
        // ClearToGrey fills.
        RenderTest::SetUp();
        // A failed assertion here also keeps the test body from running, so a missing font is
        // reported once and not as a row of pixel differences.
        ASSERT_TRUE(MountTestFonts());
        TellWindowSize();
        m_style.navTarget.fileName = u"target";
        // The name has to equal navTarget.fileName above. The green channel 0xC0 is what the
        // destination tests look for to find the icon.
        m_icons.AddIcon(u"target", 0xFF00C000); // green
        // Keeps the grey as the buffer stores it in RGB565, so the tests can compare background
        // pixels for equality without a tolerance.
        kGrey = ClearToGrey();
    }

    uint16_t kGrey = 0; // the cleared background
    FakeStyleSheet m_style;
    FakeLabelGlyphCache m_glyphs;
    ScopedEnglishUnits m_units;
};
} // namespace

TEST(RouteDrawGeometry, EmptyListEmptiesTheGeometry)
{
    CMapRenderer renderer;
    // Fills the geometry first, so that the empty call below has something to remove.
    BuildRouteDrawGeometry(renderer, {{Metres(0, 0), Metres(0.001, 0)}}, {0});
    ASSERT_EQ(renderer.m_routeLines.size(), 1u);
    BuildRouteDrawGeometry(renderer, {}, {});
    EXPECT_TRUE(renderer.m_routeLines.empty());
    EXPECT_TRUE(renderer.m_routeArrowsLeft.empty());
    EXPECT_TRUE(renderer.m_routeArrowsRight.empty());
}

TEST(RouteDrawGeometry, ArrowheadsOnlyOnPolylinesOfTwoPointsOrMore)
{
    CMapRenderer renderer;
    const std::vector<std::vector<CVector3>> lines = {
        {Metres(0, 0), Metres(0.001, 0), Metres(0.002, 0), Metres(0.003, 0.001), Metres(0.004, 0.001)},
        {Metres(0.01, 0.01)},
        {Metres(0.02, 0), Metres(0.02, 0.001)}};
    // The values are arbitrary but distinct, one of them negative; the last check expects them to
    // arrive unchanged and in order.
    const std::vector<i32> info = {0, 7, -1};
    BuildRouteDrawGeometry(renderer, lines, info);
    ASSERT_EQ(renderer.m_routeLines.size(), 3u);
    // Points kept, then points per wing. Five points still give a single arrowhead of two points
    // per wing, at the end of the line; one point has no direction and gets none.
    const size_t expected[3][2] = {{5, 2}, {1, 0}, {2, 2}};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(renderer.m_routeLines[i].size(), expected[i][0]);
        EXPECT_EQ(renderer.m_routeArrowsLeft[i].size(), expected[i][1]);
        EXPECT_EQ(renderer.m_routeArrowsRight[i].size(), expected[i][1]);
        // Points in scene units: metres / 4096 toward zero.
        for (size_t k = 0; k < lines[i].size(); ++k)
            EXPECT_EQ(renderer.m_routeLines[i][k], FxVec3ShiftRight(lines[i][k], 12));
    }
    EXPECT_EQ(renderer.m_routeLineInfo, info);
}

TEST(RouteDrawGeometry, ArrowheadTipIsTheLastPointWithWingsTenMetresAside)
{
    // Heading north, the left wing lies west; heading east, north.
    struct Case
    {
        const char* heading;
        double dLat, dLon;
        bool leftIsWest;
    };
    // A step of 0.001 degrees is about 111 m north, or about 79 m east at latitude 45, so both
    // lines are longer than the 15 m arrowhead.
    const Case cases[] = {{"north", 0.001, 0, true}, {"east", 0, 0.001, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.heading);
        CMapRenderer renderer;
        const CVector3 from = Metres(45, 7);
        const CVector3 to = Metres(45 + c.dLat, 7 + c.dLon);
        BuildRouteDrawGeometry(renderer, {{from, to}}, {0});
        const std::vector<CVector3>& left = renderer.m_routeArrowsLeft[0];
        const std::vector<CVector3>& right = renderer.m_routeArrowsRight[0];
        const CVector3 tip = renderer.m_routeLines[0].back();
        // A wing runs from its root at index 0 to the tip at index 1. The tip is the same
        // fixed-point value as the line's last point, hence the exact comparison.
        EXPECT_EQ(left[1], tip);
        EXPECT_EQ(right[1], tip);
        // The base half-way between the wing roots, 15 m back along the line.
        const CVector3 base = FxVec3ShiftRight(left[0] + right[0], 1);
        EXPECT_NEAR(SceneMetres(base, tip), 15, 0.01);
        EXPECT_NEAR(SceneMetres(left[0], base), 10, 0.01);
        EXPECT_NEAR(SceneMetres(right[0], base), 10, 0.01);
        // Works out the base independently: in metres, 15 m back from the end against the unit
        // direction, then shifted by 12 bits into scene units. This catches a base at the right
        // distance but on the wrong side of the tip.
        const CVector3 back = FxVec3ShiftRight(to - FxVec3Scaled(FxVec3Normalized(to - from), CFixed::FromInt(15)), 12);
        EXPECT_NEAR(SceneMetres(base, back), 0, 0.01);
        // Left and right are judged on the globe, not by vector components, because which
        // component means west or north depends on the place.
        const CGeoPoint l = SceneTimes4096(left[0]).ToGeoPoint();
        const CGeoPoint r = SceneTimes4096(right[0]).ToGeoPoint();
        if (c.leftIsWest)
            EXPECT_LT(l.lon, r.lon);
        else
            EXPECT_GT(l.lat, r.lat);
    }
}

TEST(RouteDrawGeometry, RefreshTakesTheRoutesCopies)
{
    CMapRenderer renderer;
    FakeRouteSource route;
    route.polylines = {{Metres(0, 0), Metres(0.001, 0)}, {Metres(0.001, 0), Metres(0.001, 0.001)}};
    route.lineInfo = {0, 1};
    RefreshRouteDrawGeometry(renderer, route);
    EXPECT_EQ(route.copies, 1);
    EXPECT_EQ(renderer.m_routeLines.size(), 2u);
    EXPECT_EQ(renderer.m_routeLineInfo, route.lineInfo);
    // A route without polylines clears the drawing.
    route.polylines.clear();
    // The second refresh has to replace the two lines of the first, not add to them.
    RefreshRouteDrawGeometry(renderer, route);
    EXPECT_TRUE(renderer.m_routeLines.empty());
}

TEST(DestinationLabel, StraightDistanceInKilometresAndMetres)
{
    struct Case
    {
        double metres;
        const char16_t* text;
    };
    // The part after the comma is metres padded to three digits, so 50 m reads 0,050km. Fractions
    // round to the nearest metre: 12345.4 goes down to 12,345 and 999.5 carries over to 1,000.
    // Thousands of kilometres get no separator.
    const Case cases[] = {
        {12345.4, u"12,345km"}, {999.5, u"1,000km"}, {50, u"0,050km"}, {0, u"0,000km"}, {1234567, u"1234,567km"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.metres);
        EXPECT_EQ(FormatDestinationDistance(CFixed(c.metres / 4096)), CStr(c.text));
    }
}

TEST(ScaleBar, StepsForATableOfViewWidths)
{
    ScopedEnglishUnits units;
    // View widths of the map's zoom levels and round the edges of the table:
    // the bar is the largest 1-2-5 length within 0.8 of the width.
    struct Case
    {
        double viewMetres;
        i32 target, length;
        const char16_t* label;
    };
    // The target is cut to whole metres: 0.8 x 2.6 = 2.08 gives 2, and 0.8 x 1.2 = 0.96 gives 0,
    // for which the bar is still 1 m long. A target that equals a step takes that step, as 1000
    // does. Labels change to kilometres at 1000 m.
    const Case cases[] = {
        {0.5, 0, 1, u"1m"},
        {1.2, 0, 1, u"1m"},
        {2.6, 2, 2, u"2m"},
        {400, 320, 200, u"200m"},
        {1000, 800, 500, u"500m"},
        {1250, 1000, 1000, u"1km"},
        {2200, 1760, 1000, u"1km"},
        {2600, 2080, 2000, u"2km"},
        {8500, 6800, 5000, u"5km"},
        {18000, 14400, 10000, u"10km"},
        {44000, 35200, 20000, u"20km"},
        {140000, 112000, 100000, u"100km"},
        {280000, 224000, 200000, u"200km"},
        {900000, 720000, 500000, u"500km"},
        {2000000, 1600000, 1000000, u"1000km"},
        {100000000, 80000000, 50000000, u"50000km"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.viewMetres);
        const i32 target = ScaleBarTarget(CFixed(c.viewMetres));
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(ScaleBarLength(target), c.length);
        // Takes the expected length rather than the computed one, so a wrong step does not also
        // show up as a wrong label.
        EXPECT_EQ(ScaleBarLabel(c.length), CStr(c.label));
    }
}

TEST_F(RouteGeometry, ScaleBarSpansItsLengthOfTheViewWidth)
{
    m_renderer.m_pCamera = &m_camera;
    // Segments red and blue as 0x00BBGGRR words, the frame green.
    m_style.ruler.blackColor = 0x000000FF;
    m_style.ruler.whiteColor = 0x00FF0000;
    m_style.ruler.borderColor = 0x0000FF00;
    struct Case
    {
        double viewMetres;
        double barFraction; // of the window's width
    };
    // The bar length over the view width: 1000 m has a target of 800 and so a bar of 500 m, 2600 m
    // one of 2000 m, and 8500 m one of 5000 m.
    const Case cases[] = {{1000, 0.5}, {2600, 2000 / 2600.0}, {8500, 5000 / 8500.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.viewMetres);
        SglClearSurface(Surface(), SGL_CLEAR_COLOR);
        m_camera.corners[0] = Scene(0, 0);
        // The view width is the distance between corners 0 and 1, in scene units of 4096 m.
        m_camera.corners[1] = Scene(c.viewMetres / 4096, 0);
        m_renderer.DrawScaleBar(m_style, &m_icons);
        // The bar's middle row: red and blue segments from x0 = -0.95.
        const int row = m_height - 1 - static_cast<int>((1 - 0.93) / 2 * m_height);
        int red = 0, blue = 0;
        for (int x = 0; x < m_width; ++x)
        {
            red += LooksLike(At(x, row), 255, 0, 0);
            blue += LooksLike(At(x, row), 0, 0, 255);
        }
        // For the 1000 m view this is 0.5 x 320 = 160 pixels, 80 of them red, as the two colours
        // share the bar equally. The margin of 3 leaves room for rounding at the segment edges.
        const double expected = c.barFraction * m_width;
        EXPECT_NEAR(red + blue, expected, 3);
        EXPECT_NEAR(red, expected / 2, 3);
        // The bar starts at (1 - 0.95) / 2 = 0.025 of the width, column 8; two columns further in
        // is past the frame and inside the first segment.
        EXPECT_TRUE(LooksLike(At(static_cast<int>(0.025 * m_width) + 2, row), 255, 0, 0));
    }
    SaveShot("scale_bar");
}

TEST_F(RouteGeometry, ScaleBarDrawsStyleColoursNotSwappedMended)
{
    // The frame, the segments and the label boxes once came out with red and
    // blue exchanged; each now shows the colour the style gives.
    m_renderer.m_pCamera = &m_camera;
    m_camera.corners[1] = Scene(1000.0 / 4096, 0);
    m_style.ruler.borderColor = 0x00FF0000;     // blue
    m_style.ruler.blackColor = 0x000000FF;      // red
    m_style.ruler.whiteColor = 0x0000FFFF;      // yellow
    m_style.ruler.textBorderColor = 0x000000FF; // red
    m_renderer.DrawScaleBar(m_style, &m_icons);
    // (1 - 0.93) / 2 x 240 = 8.4, cut to 8 rows above the bottom one: row 231.
    const int row = m_height - 1 - static_cast<int>((1 - 0.93) / 2 * m_height);
    const int x0 = static_cast<int>(0.025 * m_width);
    EXPECT_TRUE(LooksLike(At(x0 + 3, row), 255, 0, 0));
    // 320 / 12 = 26, so column 37 is tested, which lies in the second segment.
    EXPECT_TRUE(LooksLike(At(x0 + 3 + m_width / 12, row), 255, 255, 0));
    EXPECT_TRUE(LooksLike(At(x0 - 1, row), 0, 0, 255, 40));
    // The label box over the bar's right end: reddened grey, not blue.
    const RenderTest::Extent box = InkExtent(kGrey, 0, 0, -1, row - 4);
    // An empty extent has its left edge at 1 << 30, which would index far outside the buffer
    // below.
    ASSERT_FALSE(box.Empty());
    u8 r = 0, g = 0, b = 0;
    plat::Rgb565ToRgb(At(box.left + 1, box.bottom - 1), r, g, b);
    // The grey behind the box has about equal red and blue, so a clear surplus of red can come
    // from the box colour alone.
    EXPECT_GT(r, b + 40);
}

TEST_F(RouteGeometry, ZeroViewWidthDrawsNoScaleBar)
{
    // The camera's corners are left as they are, so the view has no width to measure a bar
    // against.
    m_renderer.m_pCamera = &m_camera;
    m_renderer.DrawScaleBar(m_style, &m_icons);
    EXPECT_EQ(Count(kGrey), m_width * m_height);
}

TEST_F(RouteGeometry, DestinationLineIconAndLabel)
{
    GeoCamera();
    // GeoCamera loads the matrices but does not give the renderer a camera, which supplies the
    // vehicle position and eye distance here.
    m_renderer.m_pCamera = &m_camera;
    m_camera.eyeDistance = CFixed(0.5); // 2 km: a line 2 pixels wide in radius
    m_renderer.m_positionValid = 1;
    // Window height 120 is the centre line, so both points lie on the equator, 100 pixels or 409.6
    // m west and east of the origin.
    m_camera.vehicle = GeoPointToVector12(GeoAt(60, 120));
    m_renderer.m_destination = GeoPointToVector12(GeoAt(260, 120));
    m_renderer.m_hasDestination = 1;
    for (bool lowRes : {false, true})
    {
        SCOPED_TRACE(lowRes ? "low resolution" : "high resolution");
        SglClearSurface(Surface(), SGL_CLEAR_COLOR);
        m_renderer.m_lowResScreen = lowRes ? 1 : 0;
        m_renderer.DrawDestinationLine(m_style, &m_icons);
        if (!lowRes)
            SaveShot("destination_line");
        const int row = m_height - 1 - 120;
        // The line between the two points, in its colour (0x00C02080).
        EXPECT_TRUE(LooksLike(At(160, row), 0x80, 0x20, 0xC0));
        // The icon: 2e square, the point a quarter up from its lower edge.
        const int e = lowRes ? 8 : 16;
        // Starts two columns past the line's end at 260, so that the right half of the icon is
        // measured without the line. For e = 16 the icon ends at column 275 and reaches from row
        // 96 to row 127, with the point on row 119.
        const RenderTest::Extent icon = InkExtent(kGrey, 262, 0, -1, -1);
        EXPECT_EQ(icon.right - 260 + 1, e);
        EXPECT_EQ(icon.Height(), 2 * e);
        EXPECT_EQ(icon.bottom, row + e / 2);
        EXPECT_TRUE(LooksLike(At(265, row - e), 0, 0xC0, 0));
        // The label box on the start point, 16 pixels high (5/9 of it on a
        // low-resolution screen), white behind black glyphs.
        const RenderTest::Extent label = InkExtent(kGrey, 0, 0, 58, -1);
        // The search stops at column 58, before the line's start at 60, so it measures the part of
        // the label that sticks out to the left.
        EXPECT_NEAR(label.Height(), lowRes ? 16 * 5 / 9.0 : 16, 1);
        EXPECT_NEAR((label.top + label.bottom) / 2.0, row, 1);
    }
}

TEST_F(RouteGeometry, DestinationLabelMovesBelowTheVehicleArrow)
{
    GeoCamera();
    m_renderer.m_pCamera = &m_camera;
    m_renderer.m_positionValid = 1;
    m_renderer.m_drawVehicle = 1;
    m_camera.vehicle = GeoPointToVector12(GeoAt(60, 120));
    m_renderer.m_destination = GeoPointToVector12(GeoAt(260, 120));
    m_renderer.DrawDestinationLine(m_style, &m_icons);
    const RenderTest::Extent label = InkExtent(kGrey, 0, 0, 58, -1);
    // With the vehicle drawn, the label's centre goes from row 119 to row 143, 24 pixels down.
    EXPECT_NEAR((label.top + label.bottom) / 2.0, m_height - 1 - 120 + 24, 1);
}

TEST_F(RouteGeometry, DestinationBehindTheEyeDrawsOnlyTheLine)
{
    MapCamera();
    m_renderer.m_positionValid = 1;
    m_camera.vehicle = Scene(-1, 0);
    m_renderer.m_destination = Scene(0, 0, 8); // behind the eye at z = 5
    m_renderer.DrawDestinationLine(m_style, &m_icons);
    int green = 0, white = 0;
    // Searches the whole buffer, because a point behind the eye that is projected anyway can land
    // anywhere in the window. Green would be the icon, white the label box.
    for (uint16_t p : m_pixels)
    {
        green += LooksLike(p, 0, 0xC0, 0);
        white += LooksLike(p, 255, 255, 255);
    }
    EXPECT_EQ(green, 0);
    EXPECT_EQ(white, 0);
}

TEST_F(RouteGeometry, WithoutPositionTheLineStartsAtTheRasterMapPosition)
{
    // Without a GPS position the line starts at the raster map's position,
    // which there is none of without a texture manager.
    GeoCamera();
    m_renderer.m_pCamera = &m_camera;
    m_camera.eyeDistance = CFixed(0.5);
    m_renderer.m_positionValid = 0;
    m_renderer.m_destination = GeoPointToVector12(GeoAt(260, 120));
    m_renderer.DrawDestinationLine(m_style, &m_icons);
    // The blank window shows that the line drawn further down gets its start from the texture
    // manager.
    EXPECT_EQ(Count(kGrey), m_width * m_height);

    TempDir noMaps;
    const std::string folder = noMaps.Root();
    m_renderer.m_pTextureManager = std::make_unique<CTextureManager>(Utf8ToWide(folder.c_str(), folder.size()));
    const CGeoPoint start = GeoAt(60, 120);
    // UpdatePosition takes degrees while GeoAt gives integer units, hence the conversion.
    m_renderer.m_pTextureManager->UpdatePosition(CGeoPoint::UnitsToDegrees(start.lat),
                                                 CGeoPoint::UnitsToDegrees(start.lon));
    m_renderer.DrawDestinationLine(m_style, &m_icons);
    EXPECT_TRUE(LooksLike(At(160, m_height - 1 - 120), 0x80, 0x20, 0xC0));
}

TEST(UnitTexts, EnglishUnitsOfTheKit)
{
    // Drops the language and texts an earlier test may have left loaded.
    ResetLocalization();
    MountShippedTexts();
    SetLanguage(9);
    // Serves here to put the previous texts back at the end of the test; the English texts it sets
    // are wiped on the next line, so that the checks see what LoadUnitTexts stored.
    ScopedEnglishUnits saved;
    g_unitTextM = g_unitTextKm = g_unitTextSpeed = g_unitTextAltitude = CStr();
    CMapRenderer::LoadUnitTexts();
    EXPECT_EQ(g_unitTextM, CStr(u"m"));
    EXPECT_EQ(g_unitTextKm, CStr(u"km"));
    EXPECT_EQ(g_unitTextSpeed, CStr(u"km/h"));
    EXPECT_EQ(g_unitTextAltitude, CStr(u"m"));
    // The label is built from the loaded texts, so this also shows that they reach the scale bar.
    EXPECT_EQ(ScaleBarLabel(2000), CStr(u"2km"));
    ResetLocalization();
}
