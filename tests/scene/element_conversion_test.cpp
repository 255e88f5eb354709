// The conversion of shape-cell elements into a cell's drawable shapes: the
// level tables, shape order, thin roads, widths, colour marks, refusals,
// direction marks and the traffic overlay, on cells made in memory near
// Berlin with a small style sheet of their own.
#include "scene/element_conversion.h"

#include "core/geo.h"
#include "mapdata/shape_format.h"
#include "render/fx_vector.h"
#include "scene/cell_grid.h"
#include "scene/frame_context.h"
#include "scene/geo_object_generator.h"
#include "scene/style_sheet.h"
#include "scene/view_camera.h"
#include "tests/support/scene_test_doubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <tuple>

// Array allocations that may fail (new (std::nothrow) T[n]) fail on this
// thread when the countdown reaches 0: the next one with 1, the second with
// 2. Every other allocation, and every one with the countdown at 0, is the
// usual one.
namespace
{
// Being thread_local, the countdown set by a test does not touch allocations made on other
// threads. It stops at 0, so one setting gives one failure.
thread_local int t_failNothrowArrayIn = 0;
}

// Replaces the global nothrow array new for the whole test program, which is why it stands outside
// the unnamed namespace. Memory still comes from the ordinary operator new[], so the usual
// operator delete[] releases it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    // The first test guards the decrement, so the counter does not go below 0. Set to 2: the first
    // call lowers it to 1 and allocates, the second lowers it to 0 and returns null, the third
    // finds 0 and allocates.
    if (t_failNothrowArrayIn > 0 && --t_failNothrowArrayIn == 0)
        return nullptr;
    // The ordinary new[] reports failure by throwing, and an exception leaving this noexcept
    // function would end the program. A real shortage of memory is therefore turned into the null
    // that nothrow callers expect.
    try
    {
        return ::operator new[](size);
    }
    catch (...)
    {
        return nullptr;
    }
}

namespace
{
// Around the Brandenburg Gate, in map units (1/3,600,000 degree).
constexpr i32 kLat = 189072000;
// In degrees: 189072000 / 3,600,000 = 52.52 north and 48240000 / 3,600,000 = 13.4 east.
constexpr i32 kLon = 48240000;
// One metre is about 32 map units north-south here.
constexpr i32 kMetre = 32;

// The class goes into the low byte, which is red in the sheet's 0x00BBGGRR order: class 3 gives
// 0x000000A3. Each class has a colour of its own, so a colour check also proves which line style
// was used.
constexpr u32 kLineOuter(u32 c) { return 0x000000A0u + c; }
// Here the class goes into the blue byte: class 3 gives 0x0003B000. Inner and outer colours differ
// for the same class, so mixing them up shows.
constexpr u32 kLineInner(u32 c) { return 0x0000B000u + (c << 16); }
constexpr u32 kTunnelInner = 0x00FFFFFF;
// The sheet writes this colour as 9E6BA8; red and blue change places when it is loaded.
constexpr u32 kBorderColor = 0x00A86B9E;
constexpr u32 kArrowColor = 0x005A5A5A;
constexpr u32 kBanColor = 0x003B3BD6;
constexpr double kInnerMetres = 10;
// Deliberately unequal to the inner width: the width tests expect the outline to have the fill's
// width with the sign turned, and an outline sized from this value would fail them.
constexpr double kOuterMetres = 20;

// Gives line styles for classes 0 to 9, polygon styles 0 to 5 and the single border style 7. The
// gaps matter as much as the entries: road class 12 and border class 8 are used by tests that need
// a style to be absent.
std::string StyleXml()
{
    std::string xml = "<style>";
    char line[200];
    for (u32 c = 0; c < 10; c++)
    {
        // Red and blue are swapped back for the file. Class 3: the outer colour 0x000000A3 is
        // written as A30000, the inner colour 0x0003B000 as 00B003. The last shift needs no mask
        // because the top byte is 0.
        std::snprintf(line, sizeof line,
                      R"(<line id="%u" outer-color="%06X" inner-color="%06X" outer-width="%g" inner-width="%g"/>)", c,
                      // the file writes RRGGBB; the sheet stores 0x00BBGGRR
                      ((kLineOuter(c) & 0xFF) << 16) | (kLineOuter(c) & 0xFF00) | (kLineOuter(c) >> 16),
                      ((kLineInner(c) & 0xFF) << 16) | (kLineInner(c) & 0xFF00) | (kLineInner(c) >> 16),
                      kOuterMetres, kInnerMetres);
        xml += line;
    }
    xml += R"(<line id="100" outer-color="000000" inner-color="FFFFFF" outer-width="1" inner-width="1"/>)";
    for (u32 id = 0; id <= 5; id++)
    {
        // The three bytes are equal, so the order of red and blue does not matter and the polygon
        // id can be read off the colour: id 5 gives 050505. The pattern yields six digits only for
        // one-digit ids.
        std::snprintf(line, sizeof line, R"(<polygon id="%u" color="0%u0%u0%u"/>)", id, id, id, id);
        xml += line;
    }
    xml += R"(<border id="7" color="9E6BA8" width="2"/>)";
    xml += R"(<railroads outer-color="707070" inner-color="FFFFFF" outer-width="14" inner-width="9"/>)";
    // The ban's alpha of 300 does not fit a byte; DirectionMarksFollowTheDirectionCode expects it
    // to arrive as 255, while the arrow's 200 arrives unchanged.
    xml += R"(<direction-arrow color="5A5A5A" alpha="200"/><driving-ban color="D63B3B" alpha="300"/>)";
    return xml + "</style>";
}

// Mean of two colours, taken byte by byte and rounded down, with the top byte left 0. For example
// 0xA0 and 0xFF give (160 + 255) / 2 = 207 = 0xCF. Applied twice in a row, the colour blended last
// weighs one half and the two before it a quarter each, so the order of blending shows in the
// result.
u32 Average(u32 a, u32 b)
{
    u32 out = 0;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    return out;
}

// A road of one part. The class word holds the road class in its low bits and marks such as the
// tunnel bit above them. The last two arguments serve the traffic tests: segmentLink finds jam
// segments in the store, value is the road id its ratios are kept under.
ShapeElementDesc Road(u16 classWord, u8 direction, std::vector<MapPoint> points, u32 segmentLink = 0, u32 value = 0)
{
    ShapeElementDesc e;
    e.elementClass = kShapeRoadClass;
    e.attributes = classWord;
    e.direction = direction;
    e.segmentLink = segmentLink;
    e.value = value;
    e.parts = {std::move(points)};
    return e;
}

// A straight road north from the base, n points step metres apart.
std::vector<MapPoint> NorthLine(u32 n, i32 stepMetres, i32 eastMetres = 0)
{
    std::vector<MapPoint> points;
    for (u32 i = 0; i < n; i++)
        points.push_back({kLon + eastMetres * kMetre, kLat + static_cast<i32>(i) * stepMetres * kMetre});
    return points;
}

// Any element without direction or traffic data. Unlike Road it takes several parts, which the
// area tests use to check that one bad part affects the whole element.
ShapeElementDesc Element(u8 type, u16 classWord, std::vector<std::vector<MapPoint>> parts)
{
    ShapeElementDesc e;
    e.elementClass = type;
    e.attributes = classWord;
    e.parts = std::move(parts);
    return e;
}

// The corners run east, then north, then back west. The point count may differ from four: 2 leaves
// a bare edge that is too short for an area, 5 repeats the first corner, 7 goes on round to the
// third.
std::vector<MapPoint> Square(i32 eastMetres, i32 sideMetres, u32 points = 4)
{
    std::vector<MapPoint> ring;
    // The north-south scale is used for longitude too, so an eastward metre here is only about
    // 0.61 m on the ground at this latitude (cosine of 52.52 degrees). Offsets need only keep
    // elements apart; tests that measure eastward distances correct for it.
    const i32 x = kLon + eastMetres * kMetre;
    const i32 s = sideMetres * kMetre;
    const MapPoint corners[4] = {{x, kLat}, {x + s, kLat}, {x + s, kLat + s}, {x, kLat + s}};
    for (u32 i = 0; i < points; i++)
        ring.push_back(corners[i % 4]);
    return ring;
}

using Key = std::tuple<u32, u32, u8>;

// Lists the shapes in the map's own iteration order and keeps equal entries, so comparing with an
// expected list checks order and number at once.
std::vector<Key> Keys(const GeoObject& object)
{
    std::vector<Key> keys;
    for (const auto& [key, shape] : object.entries)
        keys.emplace_back(shape.kind, shape.group, shape.priority);
    return keys;
}

// The pointers lead into the object's entries and are good only while the object lives. A
// temporary from Convert lasts to the end of the full expression, so a result used later needs the
// object kept in a variable.
std::vector<const GeoShape*> Shapes(const GeoObject& object, u32 kind)
{
    std::vector<const GeoShape*> out;
    for (const auto& [key, shape] : object.entries)
    {
        if (shape.kind == kind)
            out.push_back(&shape);
    }
    return out;
}

// Null stands for a shape or part that is not there, so a test can assert before reading. As with
// Shapes, the pointer is good only while the object lives.
const GeoShapePart* Part(const GeoObject& object, u32 kind, size_t shape = 0, size_t part = 0)
{
    const std::vector<const GeoShape*> shapes = Shapes(object, kind);
    // The shape index is checked first, because the second comparison already reads shapes[shape].
    if (shape >= shapes.size() || part >= shapes[shape]->items.size())
        return nullptr;
    return &shapes[shape]->items[part];
}

// The width in scene units of 4096 m. The sign is kept, and outlines and traffic shapes rely on
// it: their widths are negative.
double WidthOf(const GeoShapePart& part)
{
    return UnpackFixed(static_cast<u32>(part.packedWidth)).ToDouble();
}

// The points in scene units, also for a part that borrows its points from another. Callers
// multiply by 4096 to get metres before they turn a vector into a geographic point.
std::vector<CVector3> Unpacked(const GeoShapePart& part)
{
    std::vector<CVector3> points(part.PointCount());
    UnpackElementPoints(part.Points(), part.PointCount(), points.data());
    return points;
}

// Holds the style sheet and camera and publishes them as the frame context, since
// ConvertCellElements takes neither as an argument. Tests change the camera or a style between two
// calls of Convert and the next conversion works with the new values.
class ElementConversion : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string xml = StyleXml();
        ASSERT_EQ(sheet.LoadFromBytes(xml.data(), xml.size()), kStyleLoadOk);
        // 300 m is about 0.07 scene units, well under the distance at which
        // ColourMarksBlendInOrder expects unpaved roads to lose their width.
        camera.SetEyeDistance(CFixed(300.0 / 4096));
        PublishFrameContext(&sheet, nullptr, &camera);
        g_showDirections.store(1);
        g_showDrivingBans.store(1);
    }
    void TearDown() override
    {
        // The published pointers lead to members of this fixture, so they are withdrawn here,
        // before the members are destroyed.
        PublishFrameContext(nullptr, nullptr, nullptr);
        // The switches are global and outlast the fixture; a test that turns them off would
        // otherwise change the tests that run after it.
        g_showDirections.store(1);
        g_showDrivingBans.store(1);
    }

    // The elements in one cell of their own, converted at the level.
    // With failArrayIn, that point array of the conversion fails (1 the first).
    std::shared_ptr<GeoObject> Convert(std::vector<ShapeElementDesc> elements, u32 level,
                                       ITrafficMessageStore* traffic = nullptr, int failArrayIn = 0)
    {
        ShapeCellDesc desc;
        desc.elements = std::move(elements);
        // A new cell id for each conversion lets one test keep several converted objects without
        // two of them sharing a cell.
        const u32 id = m_nextId++;
        CShapeCellRef cell = MakeSceneTestCell(id, desc);
        // An ASSERT cannot be used in a function that returns a value. The failure is recorded
        // here and an empty object returned, so that callers can still dereference the result.
        EXPECT_TRUE(cell);
        if (!cell)
            return std::make_shared<GeoObject>();
        // The hold stays alive through the conversion, and object and conversion use the same
        // grid, the one built from this cell's rectangle.
        const CellGridHold grid = CellGridHold::Adopt(SetupCellGrid(id, cell->GetRect()));
        std::shared_ptr<GeoObject> object = MakeGeoObject(id, level, grid);
        // Armed only now, so that building the cell, the grid and the object uses up none of the
        // countdown and 1 means the first array of the conversion itself.
        t_failNothrowArrayIn = failArrayIn;
        ConvertCellElements(*cell, grid.Slot(), *object, traffic);
        // A conversion that asks for fewer arrays leaves the countdown running; without this reset
        // a later allocation on this thread would fail.
        t_failNothrowArrayIn = 0;
        return object;
    }

    // The expected road width before halving: the style's inner width times
    // the level's factor, in scene units.
    static double RoadWidth(u32 level)
    {
        // At level 0 the factor is 400^0.85 / 800, about 0.204, so the 10 m style width becomes
        // about 2.04 m, or 0.0005 scene units.
        return kInnerMetres / 4096 * std::pow(kZoomLevelMetres[level], 0.85) / 800;
    }

    CStyleSheet sheet;
    CViewCamera camera;
    // GoogleTest builds a new fixture for each test, so the ids start at 7000 again every time.
    // The cell id 6990 in StripNormalsStopAtEqualPoints lies below this range.
    u32 m_nextId = 7000;
};

// A distance equal to a table entry already belongs to the next level: 399.99 m gives 0 and 400 m
// gives 1. Negative distances give 0, and those at or past the last entry stay at 9.
TEST(ZoomLevel, FirstEntryAboveTheDistance)
{
    struct Case
    {
        double metres;
        i32 level;
    };
    const Case cases[] = {
        {0, 0},          {399.99, 0},     {400, 1},          {999, 1},         {1000, 2},
        {2199, 2},       {2200, 3},       {8500, 4},         {18000, 5},       {44000, 6},
        {140000, 7},     {280000, 8},     {899999, 8},       {900000, 9},      {2000000, 9},
        {5000000, 9},    {-50, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.metres << " m");
        // The cases are in metres, while the function takes scene units of 4096 m.
        EXPECT_EQ(ZoomLevelForDistance(CFixed(c.metres / 4096)), c.level);
    }
    // Distances far beyond what metres * 4096 could hold in 32.32.
    EXPECT_EQ(ZoomLevelForDistance(CFixed::FromRaw(INT64_MAX)), 9);
}

// The factor is the level's distance to the power 0.85, divided by 800, so widths grow more slowly
// than distances: from 400 m to 2,000,000 m the distance grows 5000 times, the factor about 1400
// times. Levels below 0 give 0, levels above 9 the factor of level 9.
TEST(ZoomLevel, WidthFactorFollowsTheLevelDistance)
{
    EXPECT_EQ(WidthFactorForLevel(-1).raw, 0);
    // Level 9 is left out here and compared below with the literal 2,000,000 m, which pins the
    // table's last entry as well.
    for (i32 level = 0; level < 9; level++)
        EXPECT_NEAR(WidthFactorForLevel(level).ToDouble(), std::pow(kZoomLevelMetres[level], 0.85) / 800, 1e-6);
    EXPECT_EQ(WidthFactorForLevel(9).raw, WidthFactorForLevel(12).raw);
    EXPECT_NEAR(WidthFactorForLevel(9).ToDouble(), std::pow(2000000.0, 0.85) / 800, 1e-6);
}

// Scaling by n divides the value by 2^n without unpacking it. The low 7 bits are a left shift, the
// bits above them a signed mantissa; the shift is lowered first, since that loses no precision,
// and only the rest of n halves the mantissa. A negative n raises the shift.
TEST(ZoomLevel, ScalePackedFixedLowersTheShiftThenTheMantissa)
{
    struct Case
    {
        u32 packed;
        i32 n;
        u32 expected;
    };
    // The value is the mantissa shifted left by the shift, as raw 32.32: 2^23 << 9 = 2^32, which
    // is 1.0.
    const u32 one = PackFixed(CFixed::FromInt(1)); // mantissa 2^23, shift 9
    // With n = 9 the shift just reaches 0 and the mantissa is untouched; with 11 the two steps
    // left over turn 2^23 into 2^21. Raw 1000 packs with shift 0, so its mantissa is halved at
    // once. For n = -200 the shift stops at 127 rather than wrapping to 200 & 0x7F = 72.
    const Case cases[] = {
        {one, 1, (one & ~0x7Fu) | 8},
        {one, 9, (one & ~0x7Fu)},
        {one, 11, (u32{1} << 21 << 7)},                      // shift 0, then the mantissa halved twice
        {one, -2, (one & ~0x7Fu) | 11},
        {PackFixed(CFixed::FromRaw(1000)), 2, 250u << 7},
        {PackFixed(CFixed::FromRaw(-1000)), 1, static_cast<u32>(-500) << 7},
        {PackFixed(CFixed::FromRaw(1000)), -3, (1000u << 7) | 3},
        {0, 2, 0},
        {PackFixed(CFixed::FromRaw(1000)), -200, (1000u << 7) | 0x7F}, // the shift stays in its 7 bits
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.packed << " by " << std::dec << c.n);
        // Compares the packed bits, not the value, because one value can be written with different
        // pairs of mantissa and shift.
        EXPECT_EQ(ScalePackedFixed(c.packed, c.n), c.expected);
    }
    EXPECT_DOUBLE_EQ(UnpackFixed(ScalePackedFixed(one, 3)).ToDouble(), 0.125);
}

// The elements are given in a mixed order, so the expected list can come only from the map's
// sorting. Kinds come first, which puts all road outlines beneath all road fills. Within a kind
// the higher class numbers come first, so more important roads are painted over lesser ones.
TEST_F(ElementConversion, ShapeMapIsPaintingOrder)
{
    std::vector<ShapeElementDesc> elements = {
        Road(0, kShapeDirBoth, NorthLine(3, 50)),
        Element(kShapeAreaClass, kAreaPark, {Square(100, 30)}),
        Road(3, kShapeDirBoth, NorthLine(3, 50, 20)),
        Element(kShapeRailwayClass, kRailwayMain, {NorthLine(3, 50, 40)}),
        Road(3 | kRoadMarkTunnel, kShapeDirBoth, NorthLine(3, 50, 60)),
        Element(kShapeBorderClass, 7, {NorthLine(2, 80, 80)}),
        Element(kShapeAreaClass, kAreaUrban, {Square(200, 30)}),
    };
    const auto object = Convert(elements, /*level=*/1);
    // Among the fills of class 3 the tunnel, with priority 1, comes before the open road with
    // priority 0 and is painted under it. The priority applies to the fill alone: both outlines of
    // class 3 carry 0.
    const std::vector<Key> expected = {
        {kGeoArea, kAreaPark, 0},   {kGeoArea, kAreaUrban, 0}, {kGeoBorder, 7, 0},
        {kGeoRailOuter, 0, 0},      {kGeoRailInner, 0, 0},     {kGeoRoadOutline, 3, 0},
        {kGeoRoadOutline, 3, 0},    {kGeoRoadOutline, 0, 0},   {kGeoRoadFill, 3, 1},
        {kGeoRoadFill, 3, 0},       {kGeoRoadFill, 0, 0},
    };
    EXPECT_EQ(Keys(*object), expected);
    // Two roads of classes 0 and 3 alone: (6, 3), (6, 0), (7, 3), (7, 0).
    const auto roads = Convert({Road(0, kShapeDirBoth, NorthLine(3, 50)), Road(3, kShapeDirBoth, NorthLine(3, 50, 20))},
                               /*level=*/0);
    // The kinds are written as plain numbers on purpose to the effect that renumbering the outline
    // or fill kind fails here, where the named constants above would follow the change.
    const std::vector<Key> roadKeys = {{6, 3, 0}, {6, 0, 0}, {7, 3, 0}, {7, 0, 0}};
    EXPECT_EQ(Keys(*roads), roadKeys);
}

// Which classes are left out or thin depends on the level. At level 2 classes 7 and 9 vanish, 6 is
// thin and 5 is full; class 7 is thin at level 1 and full at level 0. Class 3 is thin at levels 5
// and 7 but has its outline again at 8 and 9.
TEST_F(ElementConversion, ThinRoadsAndSkippedClasses)
{
    struct Case
    {
        u32 level;
        u16 roadClass;
        bool drawn;
        bool thin;
    };
    const Case cases[] = {
        {2, 7, false, false}, {2, 9, false, false}, {2, 6, true, true},   {2, 5, true, false},
        {4, 4, true, true},   {1, 7, true, true},   {0, 7, true, false},  {5, 3, true, true},
        {7, 3, true, true},   {8, 3, true, false},  {9, 3, true, false},  {3, 12, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " class " << c.roadClass);
        // The road is one-way so that it could have direction marks. Among the thin cases only
        // class 7 at level 1 lies at a level where marks are made, so that case gives the check
        // for missing marks its force.
        const auto object = Convert({Road(c.roadClass, kShapeDirForward, NorthLine(4, 60))}, c.level);
        if (!c.drawn)
        {
            EXPECT_TRUE(object->entries.empty());
            continue;
        }
        const GeoShapePart* fill = Part(*object, kGeoRoadFill);
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->PointCount(), 4u);
        EXPECT_EQ(Shapes(*object, kGeoRoadOutline).size(), c.thin ? 0u : 1u);
        if (c.thin)
        {
            EXPECT_EQ(fill->color, kThinRoadColor);
            EXPECT_EQ(fill->packedWidth, 0);
            EXPECT_TRUE(Shapes(*object, kGeoRoadMarks).empty());
        }
        else
        {
            // Class 12 has no line style in the sheet. The road is still drawn, in the colour for
            // a missing style.
            EXPECT_EQ(fill->color, c.roadClass < 10 ? kLineInner(c.roadClass) : kMissingStyleColor);
        }
    }
}

// The expected width is halved the given number of times. For class 3, following takes one halving
// away (1 to 0 at level 0, 2 to 1 at level 3); for class 1 it makes no difference at level 0.
TEST_F(ElementConversion, RoadWidthsHalveByLevelAndFollowing)
{
    struct Case
    {
        u32 level;
        u16 roadClass;
        u32 following;
        int halving;
    };
    const Case cases[] = {
        {0, 3, 0, 1}, {0, 3, 1, 0}, {0, 1, 1, 1}, {2, 5, 1, 0}, {3, 3, 0, 2}, {3, 3, 1, 1}, {6, 0, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " class " << c.roadClass << " following "
                                        << c.following);
        camera.SetFollowing(c.following);
        const auto object = Convert({Road(c.roadClass, kShapeDirBoth, NorthLine(3, 60))}, c.level);
        const GeoShapePart* fill = Part(*object, kGeoRoadFill);
        const GeoShapePart* outline = Part(*object, kGeoRoadOutline);
        ASSERT_TRUE(fill && outline);
        const double expected = RoadWidth(c.level) / (1 << c.halving);
        // The tolerance is a thousandth of the width, as the width itself is only some
        // ten-thousandths of a scene unit and a fixed tolerance would be too loose or too tight at
        // other levels.
        EXPECT_NEAR(WidthOf(*fill), expected, expected * 1e-3);
        // Same size as the fill but negative: the sign tells an outline's width from a fill's.
        EXPECT_NEAR(WidthOf(*outline), -expected, expected * 1e-3);
        EXPECT_EQ(outline->color, kLineOuter(c.roadClass));
        EXPECT_EQ(fill->styleKind, kStyleLine);
        // The outline draws the fill's points.
        EXPECT_TRUE(outline->BorrowsPoints());
        EXPECT_EQ(outline->Points(), fill->Points());
        EXPECT_EQ(outline->PointCount(), fill->PointCount());
    }
    // The last case may leave following on, and the path widths below are those without it.
    camera.SetFollowing(0);
    // Paths lose their width at level 1 only.
    EXPECT_EQ(Part(*Convert({Road(kRoadPath, kShapeDirBoth, NorthLine(3, 60))}, 1), kGeoRoadFill)->packedWidth, 0);
    EXPECT_NEAR(WidthOf(*Part(*Convert({Road(kRoadPath, kShapeDirBoth, NorthLine(3, 60))}, 0), kGeoRoadFill)),
                RoadWidth(0) / 2, RoadWidth(0) * 1e-3);
}

// Shows that each mark averages its colour into fill and outline alike, the tunnel's white before
// the brown or the ferry colour. In the class words 0x2000 is the tunnel bit, 0x0080 unpaved and
// 0x8000 ferry; 0xA002 is a class 2 road with tunnel and ferry.
TEST_F(ElementConversion, ColourMarksBlendInOrder)
{
    struct Case
    {
        u16 classWord;
        double eyeMetres;
        u32 fill;
        u32 outline;
        bool widthless;
    };
    const u32 unpaved = 0x0008203A;
    const u32 ferry = 0x00FF4040;
    // First case, fill: 0x0000B000 averaged with white gives 0x007FD77F, and that with the brown
    // gives 0x00437B5C. In the other order white would weigh one half and the result would be much
    // lighter.
    const Case cases[] = {
        // tunnel and unpaved, seen from 3.5 scene units: no width, white then brown
        {0x2080, 3.5 * 4096, Average(Average(kLineInner(0), kTunnelInner), unpaved),
         Average(Average(kLineOuter(0), kTunnelInner), unpaved), true},
        // unpaved below the limit keeps its width
        {0x0083, 2.9 * 4096, Average(kLineInner(3), unpaved), Average(kLineOuter(3), unpaved), false},
        {0x8004, 300, Average(kLineInner(4), ferry), Average(kLineOuter(4), ferry), false},
        {0xA002, 300, Average(Average(kLineInner(2), kTunnelInner), ferry),
         Average(Average(kLineOuter(2), kTunnelInner), ferry), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.classWord);
        // Only the eye distance changes; the level passed to Convert stays 0. The lost width
        // therefore depends on the camera and not on the level: 3.5 units drop it, 2.9 units keep
        // it.
        camera.SetEyeDistance(CFixed(c.eyeMetres / 4096));
        const auto object = Convert({Road(c.classWord, kShapeDirBoth, NorthLine(3, 60))}, /*level=*/0);
        const GeoShapePart* fill = Part(*object, kGeoRoadFill);
        const GeoShapePart* outline = Part(*object, kGeoRoadOutline);
        ASSERT_TRUE(fill && outline);
        EXPECT_EQ(fill->color, c.fill);
        EXPECT_EQ(outline->color, c.outline);
        EXPECT_EQ(fill->packedWidth == 0, c.widthless);
        EXPECT_EQ(outline->packedWidth == 0, c.widthless);
        EXPECT_EQ(Shapes(*object, kGeoRoadFill)[0]->priority, (c.classWord & kRoadMarkTunnel) ? 1 : 0);
    }
}

// An element that cannot be drawn whole leaves no shape at all, not even an empty one, so these
// checks look for an empty map.
TEST_F(ElementConversion, AreasBordersAndRailwaysRefuseWhatTheyCannotDraw)
{
    // Parts of 5, 2 and 7 points: the short one drops the whole area.
    EXPECT_TRUE(Convert({Element(kShapeAreaClass, kAreaPark, {Square(0, 30, 5), Square(50, 30, 2), Square(100, 30, 7)})},
                        0)->entries.empty());
    // Buildings only at level 0: kind 1, flag bit 0, polygon style 5.
    EXPECT_TRUE(Convert({Element(kShapeAreaClass, kAreaBuilding, {Square(0, 30)})}, 1)->entries.empty());
    // Both parts end up in one shape with two items, not in two shapes.
    const auto building = Convert({Element(kShapeAreaClass, kAreaBuilding, {Square(0, 30), Square(50, 20)})}, 0);
    ASSERT_EQ(Shapes(*building, kGeoBuilding).size(), 1u);
    ASSERT_EQ(Shapes(*building, kGeoBuilding)[0]->items.size(), 2u);
    for (const GeoShapePart& part : Shapes(*building, kGeoBuilding)[0]->items)
    {
        EXPECT_EQ(part.flags, kCellItemDistanceLimited);
        EXPECT_EQ(part.color, 0x00050505u);
        EXPECT_EQ(part.styleKind, kStyleColoredPolygon);
    }
    // Classes and the polygon styles they use; class 4 has none and no style is looked up.
    struct AreaCase
    {
        u16 classWord;
        u32 color;
    };
    // The sheet gives polygon id n the bytes 0n0n0n, so the colour names the style used:
    // 0x00020202 is polygon 2, which park, forest and grass share. Class 4 and the unknown class
    // 77 get the default colour and are still drawn.
    const AreaCase areas[] = {
        {kAreaUrban, 0x00000000}, {kAreaPark, 0x00020202},   {kAreaIndustrial, 0x00030303},
        {kAreaSite, 0x00040404},  {4, kAreaDefaultColor},    {kAreaForest, 0x00020202},
        {kAreaWater, 0x00010101}, {kAreaGrass, 0x00020202}, {kAreaRiver, 0x00010101},
        {77, kAreaDefaultColor},
    };
    for (const AreaCase& c : areas)
    {
        SCOPED_TRACE(testing::Message() << "area class " << c.classWord);
        const auto object = Convert({Element(kShapeAreaClass, c.classWord, {Square(0, 30)})}, 3);
        const GeoShapePart* part = Part(*object, kGeoArea);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->color, c.color);
    }

    // Borders: only with a style, only with two points.
    EXPECT_TRUE(Convert({Element(kShapeBorderClass, 8, {NorthLine(3, 50)})}, 0)->entries.empty());
    EXPECT_TRUE(Convert({Element(kShapeBorderClass, 7, {NorthLine(1, 50)})}, 0)->entries.empty());
    const auto bordered = Convert({Element(kShapeBorderClass, 7, {NorthLine(3, 50)})}, 5);
    const GeoShapePart* border = Part(*bordered, kGeoBorder);
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->color, kBorderColor);
    // The sheet's border width of 2 does not reach the part; borders are made with width 0.
    EXPECT_EQ(border->packedWidth, 0);
    EXPECT_EQ(border->styleKind, kStyleLine);

    // A railway whose second and third points are equal makes nothing.
    std::vector<MapPoint> line = NorthLine(4, 50);
    // ComputeStripNormals stops at two equal neighbours and returns fewer normals than there are
    // points. The conversion then drops the whole railway rather than drawing the piece before
    // them.
    line[2] = line[1];
    EXPECT_TRUE(Convert({Element(kShapeRailwayClass, 0, {line})}, 0)->entries.empty());

    // Points of interest, settlements, point labels and unknown types are not converted here.
    for (u8 type : {u8{0}, kShapePoiClass, u8{5}, kShapeSettlementClass, kShapeLabelClass, u8{9}})
        EXPECT_TRUE(Convert({Element(type, 0, {NorthLine(3, 50)})}, 0)->entries.empty()) << int(type);
}

// A railway is not a line with a width but two strips of surface, an outer and an inner one, with
// a pair of strip points for each point of the line.
TEST_F(ElementConversion, RailwayStripsLieAcrossTheLine)
{
    const auto object = Convert({Element(kShapeRailwayClass, kRailwayTram, {NorthLine(4, 50)})}, 0);
    const GeoShapePart* outer = Part(*object, kGeoRailOuter);
    const GeoShapePart* inner = Part(*object, kGeoRailInner);
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(outer->color, 0x00707070u);
    EXPECT_EQ(inner->color, 0x00FFFFFFu);
    EXPECT_EQ(Shapes(*object, kGeoRailOuter)[0]->group, kRailwayTram);
    // The width factor of level 0, about 0.204. The sheet's widths act as half-widths: the outer
    // pair lies 2 x 14 x 0.204 = 5.7 m apart, the inner one 2 x 9 x 0.204 = 3.7 m.
    const double factor = std::pow(400.0, 0.85) / 800;
    for (const auto& [part, halfMetres] : {std::pair{outer, 14.0}, std::pair{inner, 9.0}})
    {
        ASSERT_EQ(part->PointCount(), 8u);
        EXPECT_EQ(part->styleKind, kStyleColoredArea);
        const std::vector<CVector3> p = Unpacked(*part);
        for (u32 i = 0; i < 4; i++)
        {
            // The pair is 2 x half-width apart, across the (northward) line: east-west.
            const double apart = VectorDistance(FxVec3Scaled(p[2 * i], CFixed::FromInt(4096)),
                                                FxVec3Scaled(p[2 * i + 1], CFixed::FromInt(4096)));
            EXPECT_NEAR(apart, 2 * halfMetres * factor, 0.2) << i;
            const CGeoPoint a = VectorToGeoPoint(FxVec3Scaled(p[2 * i], CFixed::FromInt(4096)));
            const CGeoPoint b = VectorToGeoPoint(FxVec3Scaled(p[2 * i + 1], CFixed::FromInt(4096)));
            // The line runs north, so a pair across it has nearly the same latitude (8 units are a
            // quarter of a metre) and clearly different longitudes.
            EXPECT_NEAR(a.lat, b.lat, 8);
            EXPECT_GT(std::abs(a.lon - b.lon), 50);
        }
    }
}

TEST_F(ElementConversion, StripNormalsStopAtEqualPoints)
{
    ShapeCellDesc desc;
    // This road is not converted. Its two corners only give the cell a rectangle that spans the
    // points packed below.
    desc.elements = {Road(1, 1, {{kLon, kLat}, {kLon + 1600, kLat + 1600}})};
    const CShapeCellRef cell = MakeSceneTestCell(6990, desc);
    ASSERT_TRUE(cell);
    const CellGridHold grid = CellGridHold::Adopt(SetupCellGrid(6990, cell->GetRect()));
    const CellGrid& g = CellGridTable().Grid(grid.Slot());
    std::vector<PackedPoint> points(4);
    // North, then east, then the same point again, so the line has one right-angled corner and
    // ends in an equal pair.
    const MapPoint line[4] = {{kLon, kLat}, {kLon, kLat + 1600}, {kLon + 1600, kLat + 1600}, {kLon + 1600, kLat + 1600}};
    for (u32 i = 0; i < 4; i++)
        PackElementPoint(g, points[i], GeoPointToVector12(CGeoPoint(line[i].y, line[i].x)));
    std::vector<CVector3> normals;
    // With three points the equal pair is out of reach, and there is one normal for each point.
    EXPECT_EQ(ComputeStripNormals(3, points.data(), normals), 3u);
    for (const CVector3& n : normals)
        EXPECT_NEAR(FxVec3Length(n).ToDouble(), 1.0, 1e-3);
    // The corner's normal bisects the turn: across both legs alike.
    const CVector3 leg1 = FxVec3Normalized(normals[0]);
    const CVector3 leg2 = FxVec3Normalized(normals[2]);
    // The end normals belong to one leg each. The middle one must make the same angle with both,
    // here 45 degrees, so both products are about 0.71.
    EXPECT_NEAR(FxVec3Dot(normals[1], leg1).ToDouble(), FxVec3Dot(normals[1], leg2).ToDouble(), 1e-3);
    // With the fourth point included, the third has no direction to go on in, so the count ends at
    // 2 although three points are distinct.
    EXPECT_EQ(ComputeStripNormals(4, points.data(), normals), 2u);
    EXPECT_EQ(ComputeStripNormals(1, points.data(), normals), 0u);
}

// There is one mark per segment: the 4 points make 3 segments of 40 m and so 3 parts in one shape.
// Arrows are triangles, ban marks have 4 points, and each kind of mark carries its own flag.
TEST_F(ElementConversion, DirectionMarksFollowTheDirectionCode)
{
    struct Case
    {
        u8 direction;
        u32 level;
        u16 roadClass;
        size_t parts;    // parts of the kind-8 shape; 0: none
        u32 points;
        u8 flag;
    };
    const Case cases[] = {
        {kShapeDirForward, 0, 3, 3, 3, kCellItemDirection},
        {kShapeDirBackward, 1, 2, 3, 3, kCellItemDirection},
        {kShapeDirBanned, 0, 5, 3, 4, kCellItemDrivingBan},
        {kShapeDirBoth, 0, 3, 0, 0, 0},
        {kShapeDirForward, 2, 3, 0, 0, 0},  // level 2 and above
        {kShapeDirForward, 0, 1, 0, 0, 0},  // classes 0 and 1
        {kShapeDirForward, 1, 7, 0, 0, 0},  // thin at level 1
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "direction " << int(c.direction) << " level " << c.level << " class "
                                        << c.roadClass);
        const std::vector<MapPoint> line = NorthLine(4, 40);
        const auto object = Convert({Road(c.roadClass, c.direction, line)}, c.level);
        const std::vector<const GeoShape*> marks = Shapes(*object, kGeoRoadMarks);
        if (c.parts == 0)
        {
            EXPECT_TRUE(marks.empty());
            continue;
        }
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0]->group, c.roadClass);
        ASSERT_EQ(marks[0]->items.size(), c.parts);
        for (u32 i = 0; i < c.parts; i++)
        {
            const GeoShapePart& part = marks[0]->items[i];
            EXPECT_EQ(part.PointCount(), c.points);
            EXPECT_EQ(part.flags, c.flag);
            EXPECT_EQ(part.styleKind, kStyleColoredArea);
            EXPECT_EQ(part.color, c.direction == kShapeDirBanned ? kBanColor : kArrowColor);
            // 255 is the sheet's 300 limited to a byte.
            EXPECT_EQ(part.alphaIndex, c.direction == kShapeDirBanned ? 255 : 200);
            if (c.direction == kShapeDirBanned)
                continue;
            // The tip points the way one may drive.
            const std::vector<CVector3> p = Unpacked(part);
            // The first two points are the arrow's base and the third its tip. Half the sum of the
            // base points is their middle, from which the pointing direction is measured.
            const CVector3 base = FxVec3ShiftRight(p[0] + p[1], 1);
            const CGeoPoint from = VectorToGeoPoint(FxVec3Scaled(base, CFixed::FromInt(4096)));
            const CGeoPoint tip = VectorToGeoPoint(FxVec3Scaled(p[2], CFixed::FromInt(4096)));
            // The line runs north, so an arrow along it has its tip at the greater latitude and
            // one against it at the smaller.
            if (c.direction == kShapeDirForward)
                EXPECT_GT(tip.lat, from.lat);
            else
                EXPECT_LT(tip.lat, from.lat);
        }
    }
    // Both switches off: no marks; either one on: all marks.
    g_showDirections.store(0);
    g_showDrivingBans.store(0);
    EXPECT_TRUE(Shapes(*Convert({Road(3, kShapeDirForward, NorthLine(4, 40))}, 0), kGeoRoadMarks).empty());
    g_showDrivingBans.store(1);
    EXPECT_EQ(Shapes(*Convert({Road(3, kShapeDirForward, NorthLine(4, 40))}, 0), kGeoRoadMarks).size(), 1u);
}

TEST_F(ElementConversion, ArrowsStayInsideTheirCarriageway)
{
    // A dual carriageway's two one-way roads lie side by side: each arrow
    // stays within the drawn fill of its own road (the fill's line width
    // under the frame's projection), whatever the style's width.
    struct Case
    {
        double innerMetres;
        u32 level;
        double aspect;
    };
    const Case cases[] = {{3, 0, 800.0 / 480}, {3, 1, 800.0 / 480}, {1.8, 0, 800.0 / 480},
                          {10, 0, 800.0 / 480}, {3, 0, 480.0 / 800}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.innerMetres << " m at level " << c.level << ", aspect " << c.aspect);
        // This scale turns a packed line width into the half-width drawn under a projection with
        // this aspect. It is global, so the usual value is put back after the loop.
        gFrameLineHalfWidthScale.store(LineHalfWidthScale(45, c.aspect));
        // Changes class 5 in this fixture's own sheet; the next test loads a new one.
        sheet.LineStyles()[5].innerWidth = CFixed(c.innerMetres / 4096);
        const auto object = Convert({Road(5, kShapeDirForward, NorthLine(3, 60))}, c.level);
        const std::vector<const GeoShape*> fills = Shapes(*object, kGeoRoadFill);
        const std::vector<const GeoShape*> marks = Shapes(*object, kGeoRoadMarks);
        ASSERT_EQ(fills.size(), 1u);
        ASSERT_EQ(marks.size(), 1u);
        // Line width times scale is half the drawn width in scene units; 4096 turns it into
        // metres.
        const double drawnHalfMetres = WidthOf(fills[0]->items[0]) * gFrameLineHalfWidthScale.load() * 4096;
        ASSERT_GT(drawnHalfMetres, 0);
        for (const GeoShapePart& part : marks[0]->items)
            for (const CVector3& v : Unpacked(part))
            {
                const CGeoPoint p = VectorToGeoPoint(FxVec3Scaled(v, CFixed::FromInt(4096)));
                const double eastMetres =
                    std::abs(p.lon - kLon) * std::cos(kLat / 3.6e6 * M_PI / 180) / double(kMetre);
                // The factor 0.85 leaves a margin of 15 percent between the arrow and the edge of
                // its road.
                EXPECT_LE(eastMetres, drawnHalfMetres * 0.85);
            }
    }
    gFrameLineHalfWidthScale.store(LineHalfWidthScale(45, 800.0 / 480));
}

TEST_F(ElementConversion, ShortSegmentsGetNoMark)
{
    // Segments of two metres against a mark of more than two half-widths.
    EXPECT_TRUE(Shapes(*Convert({Road(3, kShapeDirForward, NorthLine(5, 2))}, 0), kGeoRoadMarks).empty());
    // One long segment among short ones keeps its arrow alone.
    std::vector<MapPoint> line = NorthLine(3, 2);
    // The points now lie at 0, 2, 4 and 64 m, so only the last segment has room for an arrow.
    line.push_back({kLon, line.back().y + 60 * kMetre});
    const auto object = Convert({Road(3, kShapeDirForward, line)}, 0);
    const std::vector<const GeoShape*> marks = Shapes(*object, kGeoRoadMarks);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]->items.size(), 1u);
}

// A ratio falls into a category by upper limits that belong to the lower side: 0.1 is still
// category 3 and 0.4 still 2, while 0.41 is 1. Exactly 1.0 gives 0, anything above gives 4, and a
// negative ratio means that there is none.
TEST_F(ElementConversion, TrafficRatiosChooseTheColour)
{
    struct Case
    {
        float first;
        float second;
        int category; // -1: no traffic shapes
    };
    const Case cases[] = {
        {0.05f, -1, 3}, {0.1f, -1, 3}, {0.4f, -1, 2}, {0.41f, -1, 1}, {0.7f, -1, 1},
        {1.0f, -1, 0},  {1.01f, -1, 4}, {0.0f, -1, 3}, {-1, 0.5f, 1},  {-1, -1, -1},
    };
    FakeTrafficStore store;
    constexpr u32 kRoadId = 4711;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " / " << c.second);
        store.Clear();
        store.SetRatio(kRoadId, c.first);
        store.SetSecondRatio(kRoadId, c.second);
        // The first ratio gates the overlay; a store that receives segment data lets the second one decide.
        if (c.first < 0 && c.second >= 0)
            store.SetSegments(9999, {});
        // Link 1 has no segments in the store, so the overlay rests on the ratios kept under the
        // road id alone.
        const auto object = Convert({Road(3, kShapeDirBoth, NorthLine(3, 60), 1, kRoadId)}, /*level=*/1, &store);
        const std::vector<const GeoShape*> traffic = Shapes(*object, kGeoTraffic);
        if (c.category < 0)
        {
            EXPECT_TRUE(traffic.empty());
            continue;
        }
        // A ratio covers the whole road in both directions, hence two shapes; a jam segment in
        // JamSegmentsCutTheRoad makes one.
        ASSERT_EQ(traffic.size(), 2u);
        const GeoShapePart& fill = *Part(*object, kGeoRoadFill);
        const GeoShapePart& outline = *Part(*object, kGeoRoadOutline);
        for (size_t i = 0; i < 2; i++)
        {
            const GeoShapePart& part = traffic[i]->items[0];
            EXPECT_EQ(part.color, TrafficColorTable[c.category]);
            EXPECT_EQ(part.alphaIndex, i == 0 ? 2 : 1);   // along the points, then against them
            EXPECT_TRUE(part.BorrowsPoints());
            // The overlay shares the fill's point array instead of copying it, so it depends on
            // the fill staying in the object.
            EXPECT_EQ(part.Points(), fill.Points());
            EXPECT_EQ(part.packedWidth, outline.packedWidth); // class 3 without following
        }
    }
    // The most important class is drawn wider: 1.3 x without following, 1.5 x with.
    store.Clear();
    store.SetRatio(kRoadId, 0.5f);
    for (u32 following : {0u, 1u})
    {
        camera.SetFollowing(following);
        const auto object = Convert({Road(0, kShapeDirBoth, NorthLine(3, 60), 1, kRoadId)}, 1, &store);
        const double outline = WidthOf(*Part(*object, kGeoRoadOutline));
        // Both widths are negative, as the overlay takes the outline's sign. The tolerance needs
        // the absolute value, because EXPECT_NEAR cannot hold with a negative one.
        EXPECT_NEAR(WidthOf(*Part(*object, kGeoTraffic)), outline * (following ? 1.5 : 1.3), std::abs(outline) * 1e-3);
    }
    camera.SetFollowing(0);
    // No store, or class 5 at level 4: no overlay.
    EXPECT_TRUE(Shapes(*Convert({Road(3, kShapeDirBoth, NorthLine(3, 60), 1, kRoadId)}, 1), kGeoTraffic).empty());
    EXPECT_TRUE(Shapes(*Convert({Road(5, kShapeDirBoth, NorthLine(3, 60), 1, kRoadId)}, 4, &store), kGeoTraffic).empty());
}

// A segment's start and end, each an index and a fraction in 256ths, are brought to whole point
// positions, put in ascending order and kept within the road. The overlay then gets its own copy
// of just those points.
TEST_F(ElementConversion, JamSegmentsCutTheRoad)
{
    constexpr u32 kSegmentLink = 815;
    struct Case
    {
        JamSegment segment;
        bool drawn;
        u32 first;
        u32 last;
        u8 side;
    };
    // The fields are colour, start index and fraction, end index and fraction. Point 3 with 128
    // goes up to 4 and 2 with 200 to 3, while fractions 10, 90 and 100 go down. In the third case
    // both ends fall on 4, so the range is widened back to 3.
    const Case cases[] = {
        {{2, 3, 128, 1, 0}, true, 1, 4, 1},      // backward: positions 4 and 1 swapped
        {{1, 0, 0, 2, 200}, true, 0, 3, 2},      // forward: 0 to 3
        {{3, 4, 0, 4, 100}, true, 3, 4, 2},      // one position: a step back, two points
        {{0, 0, 10, 0, 90}, true, 0, 1, 2},      // at the start: two points from 0
        {{3, 9, 0, 12, 0}, true, 4, 5, 2},       // beyond the road: its last two points
        {{0, 2, 50, 2, 50}, false, 0, 0, 0},     // start equals end
        {{5, 0, 0, 3, 0}, false, 0, 0, 0},       // no such colour
    };
    FakeTrafficStore store;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.segment.startIndex) << "," << int(c.segment.startFraction) << " -> "
                                        << int(c.segment.endIndex) << "," << int(c.segment.endFraction));
        store.Clear();
        store.SetSegments(kSegmentLink, {c.segment});
        // Six points give positions 0 to 5. The road id is 0 and the store holds no ratio, so only
        // the segment can produce an overlay.
        const auto object = Convert({Road(3, kShapeDirBoth, NorthLine(6, 60), kSegmentLink, 0)}, /*level=*/3, &store);
        const std::vector<const GeoShape*> traffic = Shapes(*object, kGeoTraffic);
        if (!c.drawn)
        {
            EXPECT_TRUE(traffic.empty());
            continue;
        }
        ASSERT_EQ(traffic.size(), 1u);
        const GeoShapePart& part = traffic[0]->items[0];
        const GeoShapePart& fill = *Part(*object, kGeoRoadFill);
        EXPECT_FALSE(part.BorrowsPoints());
        ASSERT_EQ(part.PointCount(), c.last - c.first + 1);
        for (u32 i = 0; i < part.PointCount(); i++)
        {
            // The copied points must match the fill's word for word; being equal only after
            // unpacking would not be enough.
            const PackedPoint& a = part.Points()[i];
            const PackedPoint& b = fill.Points()[c.first + i];
            EXPECT_TRUE(std::equal(std::begin(a.words), std::end(a.words), std::begin(b.words))) << i;
        }
        EXPECT_EQ(part.alphaIndex, c.side);
        EXPECT_EQ(part.color, TrafficColorTable[c.segment.colorCategory]);
        const double outline = WidthOf(*Part(*object, kGeoRoadOutline));
        // Jam segments are drawn 1.4 times as wide as the outline, where a ratio overlay on the
        // same class has just the outline's width.
        EXPECT_NEAR(WidthOf(part), outline * 1.4, std::abs(outline) * 1e-3);
    }
    // A thin road's traffic is a fixed negative hairline.
    store.Clear();
    store.SetSegments(kSegmentLink, {{1, 0, 0, 3, 0}});
    // Class 3 is thin at level 5 and has no outline to take a width from, hence the fixed value of
    // 0.004 scene units, about 16 m.
    const auto thin = Convert({Road(3, kShapeDirBoth, NorthLine(6, 60), kSegmentLink, 0)}, 5, &store);
    ASSERT_EQ(Shapes(*thin, kGeoTraffic).size(), 1u);
    EXPECT_NEAR(WidthOf(*Part(*thin, kGeoTraffic)), -0.004, 1e-6);
}

TEST_F(ElementConversion, BoundsHoldEveryDrawnPoint)
{
    // Three kinds of element lie side by side from west to east, so a kind left out of the bounds
    // would have points outside the box.
    const auto object = Convert({Element(kShapeAreaClass, kAreaPark, {Square(-200, 80)}),
                                 Road(4, kShapeDirForward, NorthLine(4, 90, 150)),
                                 Element(kShapeRailwayClass, 0, {NorthLine(3, 70, 300)})},
                                0);
    ASSERT_FALSE(object->entries.empty());
    // Guards against a box that was left at a single point.
    EXPECT_FALSE(object->boxMin == object->boxMax);
    for (const auto& [key, shape] : object->entries)
    {
        if (shape.kind == kGeoRoadMarks)
            continue; // marks may stand out a little past the line's ends
        for (const GeoShapePart& part : shape.items)
        {
            for (const CVector3& p : Unpacked(part))
            {
                EXPECT_TRUE(p.x >= object->boxMin.x && p.x <= object->boxMax.x);
                EXPECT_TRUE(p.y >= object->boxMin.y && p.y <= object->boxMax.y);
                EXPECT_TRUE(p.z >= object->boxMin.z && p.z <= object->boxMax.z);
            }
        }
    }
}

TEST_F(ElementConversion, FailedPointArrayDropsTheElement)
{
    // The road's fill array fails: no road shapes at all, while the area
    // after it is still converted.
    auto object = Convert({Road(3, kShapeDirForward, NorthLine(4, 60)), Element(kShapeAreaClass, kAreaPark, {Square(0, 30)})},
                          0, nullptr, /*failArrayIn=*/1);
    // The outline borrows the fill's points and so cannot exist without them, and the arrows are
    // dropped too. The countdown is spent on the road, so the area gets its array.
    std::vector<Key> expected = {{kGeoArea, kAreaPark, 0}};
    EXPECT_EQ(Keys(*object), expected);

    // The second part of an area fails: the area goes, the road stays whole.
    object = Convert({Element(kShapeAreaClass, kAreaPark, {Square(0, 30), Square(50, 30)}),
                      Road(3, kShapeDirBoth, NorthLine(4, 60))},
                     0, nullptr, /*failArrayIn=*/2);
    // The area's first part did get its array, yet no area is left with only that part. The road
    // has no marks because it is open in both directions.
    expected = {{kGeoRoadOutline, 3, 0}, {kGeoRoadFill, 3, 0}};
    EXPECT_EQ(Keys(*object), expected);
    EXPECT_EQ(Part(*object, kGeoRoadFill)->PointCount(), 4u);
}
} // namespace
