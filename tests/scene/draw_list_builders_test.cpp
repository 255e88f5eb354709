// The draw-list builders on the label grid: road, line, point and
// settlement labels laid out through a saved camera that shows the map in
// window pixels, scene icons, and the route line's stretch and thinning.
#include "mapdata/shape_format.h"
#include "tests/scene/label_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using BoxResult = LabelGrid::BoxResult;

double D(CFixed v)
{
    return v.ToDouble();
}

// The window box of a text item (corners top-left, top-right, bottom-left,
// bottom-right as seen: y grows upward).
struct Box
{
    double left, right, bottom, top;
};
Box BoxOf(const CDrawItem& item)
{
    const CVector3* v = item.Vertices();
    return Box{D(v[0].x), D(v[1].x), D(v[2].y), D(v[0].y)};
}

class Builders : public LabelTest
{
};
} // namespace

TEST(LabelGrid, CellsOfTheViewportAndTheBoxTest)
{
    LabelGrid grid;
    grid.Reset(480, 272);
    EXPECT_EQ(grid.Columns(), 96);
    EXPECT_EQ(grid.Rows(), 54);

    struct Cell
    {
        double c;
        i32 cell;
    };
    for (const Cell& c : {Cell{0, 0}, Cell{4.4, 0}, Cell{4.5, 1}, Cell{-3, 0}, Cell{-5.6, -1}, Cell{479, 95}})
        EXPECT_EQ(LabelGrid::CellOf(CFixed(c.c)), c.cell) << c.c;

    // Boxes of one build, in order: a box touching the cells (or the margin
    // of one cell) of an earlier one is refused.
    struct Case
    {
        double x0, y0, x1, y1;
        BoxResult result;
    };
    const Case cases[] = {
        {10, 10, 40, 20, BoxResult::Placed},
        {38, 18, 60, 30, BoxResult::Taken},
        {52, 10, 80, 20, BoxResult::Placed},   // 10 pixels apart: the margins meet
        {50, 10, 60, 20, BoxResult::Taken},
        {500, 10, 560, 20, BoxResult::Outside}, // right of the screen
        {-60, 10, -10, 20, BoxResult::Outside}, // left of it
        {100, -50, 120, -20, BoxResult::Outside},
        {470, 262, 479, 271, BoxResult::Placed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.PlaceBox(CFixed(c.x0), CFixed(c.y0), CFixed(c.x1), CFixed(c.y1)), c.result)
            << c.x0 << "," << c.y0;
    // The grid's last column and row are taken too.
    EXPECT_TRUE(grid.IsTaken(95, 53));

    // The same size only frees the cells; a viewport below one cell leaves
    // no arrays, and every box passes without marking.
    grid.Reset(480, 272);
    EXPECT_EQ(grid.CountTaken(), 0u);
    grid.Reset(4, 272);
    EXPECT_FALSE(grid.HasArrays());
    EXPECT_EQ(grid.PlaceBox(CFixed(1), CFixed(100), CFixed(3), CFixed(120)), BoxResult::Placed);
    EXPECT_EQ(grid.CountTaken(), 0u);
}

TEST_F(Builders, RoadLabelsBoxedOrNotByClassAndMode)
{
    // A style whose frame colour shows the ferry tint.
    m_sheet.TextStyles().erase(0x8001);
    Style(u"text", {u"id", u"32769", u"color", u"102030", u"back-color", u"FFFFFF", u"height", u"10", u"frame-size",
                    u"1.6", u"frame-color", u"402010", u"size", u"12.8", u"alpha", u"1"});
    struct Case
    {
        u16 classWord;
        u8 threeD;
        bool boxed;
        u32 colour;
    };
    const Case cases[] = {
        {3, 1, true, kLabelColour},
        {3, 0, false, kLabelFrameColour},
        {1, 1, false, kLabelFrameColour},   // classes 0 and 1 are never boxed
        {0x8001, 1, false, 0x00FF6080},     // ferries: not boxed, tinted blue
    };
    const CFixed k = CFixed(1.55);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.classWord);
        ResetLabelGrid();
        const ShapeElementRef road =
            Element(kShapeRoadClass, c.classWord, u"Mainz", {At(200, 100), At(240, 136), At(300, 150)});
        RoadLabelContext context;
        context.threeD = c.threeD;
        LabelRecord record;
        BuildRoadLabel(context, record, road, 0);
        EXPECT_EQ(context.text, CStr(u"Mainz"));
        EXPECT_EQ(record.testOverlap, 1);
        ASSERT_EQ(record.items.size(), 1u);
        const CDrawItem& item = record.items[0];
        EXPECT_EQ(item.styleKind, kStyleRaisedText);
        EXPECT_EQ(item.text, CStr(u"Mainz"));
        EXPECT_EQ(item.color, c.colour);
        EXPECT_EQ(item.alphaIndex, c.boxed ? 255 : 254);
        EXPECT_EQ(item.packedWidth, 0xA0);

        // Centred on the middle point; the text measured at 16 x f, the box
        // 2 x (frame + height x K x 0.85 x f) high.
        const double f = c.boxed ? 0.9 : 1.075;
        const double w = D(MeasureLabelText(u"Mainz", CFixed(16 * f), k));
        const double h = 2 + 10 * 1.55 * 0.85 * f;
        const Box box = BoxOf(item);
        const CVector3 middle = Project(At(240, 136));
        EXPECT_NEAR((box.left + box.right) / 2, D(middle.x), 0.01);
        EXPECT_NEAR((box.bottom + box.top) / 2, D(middle.y), 0.01);
        EXPECT_NEAR(box.right - box.left, w, 0.01);
        EXPECT_NEAR(box.top - box.bottom, 2 * h, 0.01);
        EXPECT_EQ(record.screenPos, middle);

        // A second label at the same place in the same build is hidden.
        LabelRecord second;
        second.items.push_back(item);
        BuildRoadLabel(context, second, road, 0);
        EXPECT_TRUE(second.items.empty());
    }
}

TEST_F(Builders, CachedLabelFollowsItsAnchor)
{
    const ShapeElementRef road = Element(kShapeRoadClass, 3, u"Ring", {At(100, 100), At(140, 120), At(180, 100)});
    RoadLabelContext context;
    context.threeD = 1;
    LabelRecord record;
    BuildRoadLabel(context, record, road, 0);
    ASSERT_EQ(record.items.size(), 1u);
    const Box before = BoxOf(record.items[0]);
    const CVector3 anchor = Project(At(140, 120));

    // The view moves 30 pixels left and 12 up: the cached label goes along.
    ShiftView(-30, 12);
    ResetLabelGrid();
    const CVector3 moved = Project(At(140, 120));
    BuildRoadLabel(context, record, road, 0);
    ASSERT_EQ(record.items.size(), 1u);
    const Box after = BoxOf(record.items[0]);
    EXPECT_NEAR(after.left - before.left, D(moved.x - anchor.x), 1e-6);
    EXPECT_NEAR(after.top - before.top, D(moved.y - anchor.y), 1e-6);
    EXPECT_NEAR(D(moved.x - anchor.x), -30, 0.01);
    EXPECT_EQ(record.screenPos, moved);
}

TEST_F(Builders, LineLabelWalksItsTextAndMarksThreeCellsEachStep)
{
    // Text width 40 with Q = size / 32 x K = 0.5: the walk takes s = 0, 5,
    // ... 40 (its limit is 44), three rows of cells 10 pixels apart.
    gFrameLabelScale = CFixed(1 / 1.55);
    const CStr text = TextMeasuring(80);
    ASSERT_FALSE(text.IsEmpty());
    const std::u16string name(text.GetString(), text.GetLength());
    const ShapeElementRef road = Element(kShapeRoadClass, 3, name, {At(100, 100), At(300, 100)});
    LabelRecord record;
    CStr got;
    EXPECT_EQ(BuildRoadLineLabel(got, record, road, 0), kLineLabelShown);
    EXPECT_EQ(got, text);
    EXPECT_EQ(g_labelGrid.CountTaken(), 27u);
    ASSERT_EQ(record.items.size(), 1u);
    const Box box = BoxOf(record.items[0]);
    EXPECT_NEAR(box.right - box.left, 40, 0.01);
    EXPECT_NEAR((box.left + box.right) / 2, D(Project(At(100, 100)).x + Project(At(300, 100)).x) / 2, 0.01);
    EXPECT_EQ(record.items[0].color, kLabelColour);
    EXPECT_EQ(record.items[0].alphaIndex, 255);

    // The same place again: refused, items erased.
    LabelRecord again;
    again.items.push_back(record.items[0]);
    EXPECT_EQ(BuildRoadLineLabel(got, again, road, 0), kLineLabelRefused);
    EXPECT_TRUE(again.items.empty());
}

TEST_F(Builders, LineLabelReadsLeftToRightOrDown)
{
    // Corners T0 - nH, T0 - nH + dw, T0 + nH, T0 + nH + dw: with the text's
    // top first. A segment nearly straight down the screen is laid out
    // downward whichever end is higher; one running right to left is turned.
    struct Case
    {
        const char* what;
        double ax, ay, bx, by;
        bool vertical;
    };
    const Case cases[] = {
        {"left to right", 100, 120, 300, 140, false},
        {"right to left", 300, 140, 100, 120, false},
        {"down", 200, 220, 205, 60, true},
        {"up", 205, 60, 200, 220, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ResetLabelGrid();
        const ShapeElementRef road = Element(kShapeRoadClass, 3, u"Weg", {At(c.ax, c.ay), At(c.bx, c.by)});
        LabelRecord record;
        CStr text;
        ASSERT_EQ(BuildRoadLineLabel(text, record, road, 0), kLineLabelShown);
        const CVector3* v = record.items[0].Vertices();
        if (c.vertical)
        {
            // Reads downward: the text's top to the right of the line.
            EXPECT_NEAR(D(v[0].x), D(v[1].x), 1e-6);
            EXPECT_GT(D(v[0].y), D(v[1].y));
            EXPECT_GT(D(v[0].x), D(v[2].x));
        }
        else
        {
            EXPECT_GT(D(v[1].x), D(v[0].x));
            EXPECT_GT(D(v[0].y), D(v[2].y));   // top above bottom
            EXPECT_GT(D(v[1].y), D(v[0].y));   // rising to the right
        }
        const CVector3 a = Project(At(c.ax, c.ay));
        const CVector3 b = Project(At(c.bx, c.by));
        EXPECT_NEAR(D(v[0].x + v[3].x) / 2, D(a.x + b.x) / 2, 0.01);
        EXPECT_NEAR(D(v[0].y + v[3].y) / 2, D(a.y + b.y) / 2, 0.01);
    }
}

TEST_F(Builders, LineLabelBesideTheGridReturnsFiveUnlessOneCellIsOn)
{
    // A horizontal label of width 40 whose middle line lies 12 pixels above
    // the screen: only the bottom line can reach row 0. Its start decides
    // whether the last step lands in column 0.
    gFrameLabelScale = CFixed(1 / 1.55);
    const CStr text = TextMeasuring(80);
    ASSERT_FALSE(text.IsEmpty());
    const std::u16string name(text.GetString(), text.GetLength());
    struct Case
    {
        double middleX;
        i32 result;
        u32 taken;
    };
    for (const Case& c : {Case{-100, kLineLabelOffGrid, 0}, Case{-22, kLineLabelShown, 1}})
    {
        SCOPED_TRACE(c.middleX);
        ResetLabelGrid();
        const ShapeElementRef road =
            Element(kShapeRoadClass, 3, name, {At(c.middleX - 50, 272 + 12), At(c.middleX + 50, 272 + 12)});
        LabelRecord record;
        CDrawItem kept;
        kept.text = u"kept";
        record.items.push_back(kept);
        CStr got;
        EXPECT_EQ(BuildRoadLineLabel(got, record, road, 0), c.result);
        EXPECT_EQ(g_labelGrid.CountTaken(), c.taken);
        EXPECT_EQ(record.items.size(), 1u); // left as it was, or a cached label moved
    }
    EXPECT_TRUE(g_labelGrid.IsTaken(0, 0));

    const ShapeElementRef single = Element(kShapeRoadClass, 3, u"Stub", {At(10, 10)});
    LabelRecord record;
    CStr got;
    EXPECT_EQ(BuildRoadLineLabel(got, record, single, 0), kLineLabelTooShort);
    const ShapeElementRef unnamed = Element(kShapeRoadClass, 3, u"", {At(10, 10), At(50, 10)});
    EXPECT_EQ(BuildRoadLineLabel(got, record, unnamed, 0), kLineLabelNotBuilt);
}

TEST_F(Builders, PointLabelUpTo800Metres)
{
    struct Case
    {
        double eyeMetres;
        bool shown;
    };
    for (const Case& c : {Case{800, true}, Case{900, false}})
    {
        SCOPED_TRACE(c.eyeMetres);
        ResetLabelGrid();
        m_view.SetEyeDistance(CFixed(c.eyeMetres / 4096));
        const ShapeElementRef label = Element(kShapeLabelClass, 4, u"Kiosk", {At(240, 136)});
        LabelRecord record;
        CDrawItem old;
        if (!c.shown)
            record.items.push_back(old); // a cached label: emptied
        CStr text;
        BuildPointLabel(text, record, label, 0);
        ASSERT_EQ(record.items.size(), c.shown ? 1u : 0u);
        if (!c.shown)
            continue;
        // Starts half a text size (S = 16 x 31/27) left of the point.
        const double s = 16 * 31.0 / 27;
        const Box box = BoxOf(record.items[0]);
        EXPECT_NEAR(box.left, D(Project(At(240, 136)).x) - s / 2, 0.01);
        EXPECT_NEAR(box.right - box.left, D(MeasureLabelText(u"Kiosk", CFixed(16), CFixed(31.0 / 27))), 0.01);
        EXPECT_EQ(record.items[0].color, kLabelColour);
    }
}

TEST_F(Builders, SettlementIconNumbers)
{
    struct Case
    {
        u32 size;
        i32 icon;
    };
    for (const Case& c : {Case{0, 1}, Case{4, 1}, Case{5, 2}, Case{19, 2}, Case{20, 3}, Case{99, 3}, Case{100, 4},
                          Case{999, 4}, Case{1000, 5}, Case{65535, 5}})
        EXPECT_EQ(SettlementIconNumber(c.size), c.icon) << c.size;
}

TEST_F(Builders, SettlementLabelIsItsIconAndTextBelow)
{
    const ShapeElementRef town = Element(kShapeSettlementClass, 1000, u"Bern", {At(200, 150)});
    PlaceLabelContext context;
    LabelRecord record;
    BuildPlaceLabel(context, record, town, 0);
    EXPECT_EQ(context.text, CStr(u"Bern"));
    ASSERT_EQ(record.items.size(), 2u);
    const CDrawItem& icon = record.items[0];
    EXPECT_EQ(icon.styleKind, kStyleTexturedColored);
    EXPECT_EQ(icon.color, 0x00FFFFFFu);
    EXPECT_EQ(static_cast<i32>(icon.textureId), m_cache->GetIconTexture(u"city5b.png", nullptr));
    // Half side A = 0.6 x 16 x 1.2 x K, K = 1.5 (the camera follows).
    const double a = 0.6 * 16 * 1.2 * 1.5;
    const CVector3 at = Project(At(200, 150));
    const double x = D(at.x);
    const double y = D(at.y);
    const CVector3* v = icon.Vertices();
    EXPECT_NEAR(D(v[0].x), x + a, 0.01);  // top right
    EXPECT_NEAR(D(v[0].y), y + a, 0.01);
    EXPECT_NEAR(D(v[3].x), x - a, 0.01);  // bottom left
    EXPECT_NEAR(D(v[3].y), y - a, 0.01);
    // The text from the point rightward, 0.3 V to 2.3 V below it.
    const double vHeight = 10 * 1.5 * 1.125 + 0.67 * 2;
    const Box text = BoxOf(record.items[1]);
    EXPECT_EQ(record.items[1].text, CStr(u"Bern"));
    EXPECT_NEAR(text.left, x, 0.01);
    EXPECT_NEAR(text.top, y - 0.3 * vHeight, 0.01);
    EXPECT_NEAR(text.bottom, y - 2.3 * vHeight, 0.01);
    EXPECT_EQ(record.items[1].color, kLabelColour);
}

TEST_F(Builders, GridlessViewportBuildsEveryLabelWithoutMarking_AllColumnsCounted)
{
    // 4 pixels wide: no cells. Point and line labels are built unmarked; so
    // are road and settlement labels now that they take the whole range as
    // the point labels do (they used to stop one short and hide).
    Viewport(4, 272);
    ASSERT_FALSE(g_labelGrid.HasArrays());
    const ShapeElementRef road = Element(kShapeRoadClass, 3, u"Gasse", {At(0, 100), At(2, 110), At(4, 120)});
    const ShapeElementRef label = Element(kShapeLabelClass, 4, u"Kiosk", {At(2, 136)});
    const ShapeElementRef town = Element(kShapeSettlementClass, 10, u"Thun", {At(2, 60)});
    LabelRecord roadRecord, lineRecord, pointRecord, townRecord;
    RoadLabelContext roadContext;
    roadContext.threeD = 1;
    BuildRoadLabel(roadContext, roadRecord, road, 0);
    CStr text;
    EXPECT_EQ(BuildRoadLineLabel(text, lineRecord, road, 0), kLineLabelShown);
    BuildPointLabel(text, pointRecord, label, 0);
    PlaceLabelContext placeContext;
    BuildPlaceLabel(placeContext, townRecord, town, 0);
    EXPECT_EQ(roadRecord.items.size(), 1u);
    EXPECT_EQ(lineRecord.items.size(), 1u);
    EXPECT_EQ(pointRecord.items.size(), 1u);
    EXPECT_EQ(townRecord.items.size(), 2u);
}

TEST_F(Builders, RoadAndSettlementLabelsTestTheLastColumnAndRow_AllColumnsCounted)
{
    // A cell of the last column and of the last row taken: labels reaching
    // only those cells are refused (they used to be tested and marked one
    // short of the edge, so they overlapped there).
    struct Case
    {
        const char* what;
        double x, y;
        i32 column, row;
    };
    const Case cases[] = {{"right edge", 478, 136, 95, 27}, {"bottom edge", 240, 1, 48, 53}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ResetLabelGrid();
        g_labelGrid.Take(c.column, c.row);
        const ShapeElementRef road =
            Element(kShapeRoadClass, 3, u"Randweg", {At(c.x - 1, c.y), At(c.x, c.y), At(c.x + 1, c.y)});
        RoadLabelContext context;
        context.threeD = 1;
        LabelRecord record;
        BuildRoadLabel(context, record, road, 0);
        EXPECT_TRUE(record.items.empty());
        const ShapeElementRef town = Element(kShapeSettlementClass, 10, u"Rand", {At(c.x, c.y)});
        PlaceLabelContext place;
        LabelRecord townRecord;
        BuildPlaceLabel(place, townRecord, town, 0);
        EXPECT_TRUE(townRecord.items.empty());
    }
}

TEST_F(Builders, SceneIconsFaceTheCamera)
{
    // A favourite at eye distance 2.0 with icon size 14: 2.0 x 14 / 700 =
    // 0.04 scene units wide, corners +side-up, -side-up, +side+up, -side+up.
    m_view.SetEyeDistance(CFixed(2.0));
    FakeFavoritesStore store;
    FavoriteHit favourite;
    favourite.position = CGeoPoint(3600, 7200);
    favourite.id = 77;
    favourite.setId = 5;
    favourite.shown = 1;
    LabelRecord record;
    BuildFavoriteIcon(record, favourite, &store);
    ASSERT_EQ(record.items.size(), 1u);
    const CDrawItem& icon = record.items[0];
    EXPECT_EQ(record.id, 5u); // the set: a tap reads the favourite back by set and row
    EXPECT_EQ(icon.styleKind, kStyleTexturedWhite);
    EXPECT_EQ(icon.alphaIndex, 179);
    EXPECT_EQ(static_cast<i32>(icon.textureId), m_cache->GetFavoriteIconTexture(5, store.GetTypeIcon(5, 0), 0));
    const CVector3* v = icon.Vertices();
    EXPECT_NEAR(D(v[0].x - v[1].x), 0.04, 1e-6);
    EXPECT_NEAR(D(v[2].y - v[0].y), 0.04, 1e-6);
    EXPECT_NEAR(D(v[0].x - record.anchor.x), 0.02, 1e-6);
    EXPECT_NEAR(D(record.screenPos.x), -0.02, 1e-6);   // the last corner from the anchor
    EXPECT_NEAR(D(record.screenPos.y), 0.02, 1e-6);
    EXPECT_EQ(record.anchor, GeoPointToSceneUnits(favourite.position));

    // A traffic marker: the "tmc" size and picture, opaque.
    LabelRecord marker;
    BuildTrafficMarker(marker, favourite.position, u"tmc_accident.png");
    ASSERT_EQ(marker.items.size(), 1u);
    EXPECT_EQ(marker.items[0].alphaIndex, 255);
    EXPECT_EQ(static_cast<i32>(marker.items[0].textureId), m_cache->GetIconTexture(u"tmc_accident.png", nullptr));
    EXPECT_NEAR(D(marker.items[0].Vertices()[0].x - marker.items[0].Vertices()[1].x), 2.0 * 16 / 700, 1e-6);

    // A point of interest by its category; without a point, nothing.
    const ShapeElementRef cafe = Element(kShapePoiClass, 12, u"Cafe", {At(10, 10)});
    LabelRecord poi;
    BuildPlaceIcon(poi, cafe);
    ASSERT_EQ(poi.items.size(), 1u);
    EXPECT_EQ(static_cast<i32>(poi.items[0].textureId), m_cache->GetIconTextureById(12));
    EXPECT_EQ(poi.items[0].alphaIndex, 179);
    const ShapeElementRef empty = Element(kShapePoiClass, 12, u"Cafe", {});
    LabelRecord none;
    BuildPlaceIcon(none, empty);
    EXPECT_TRUE(none.items.empty());
}

TEST_F(Builders, RouteStretchAroundTheWindow)
{
    std::vector<CVector3> route;
    for (int i = 0; i < 300; ++i)
        route.push_back(CVector3(CFixed::FromRaw(i * 42949673LL), CFixed(), CFixed()));
    struct Case
    {
        i32 first, end, n;
        i32 start, stop; // stop 0: nothing built
    };
    const Case cases[] = {
        {10, 20, 100, 0, 64},
        {10, 20, 40, 0, 40},
        {120, 130, 300, 64, 160},
        {20, 20, 100, 0, 0},
        {10, 5, 100, 0, 0},
        {200, 260, 100, 0, 0}, // the stretch starts beyond the route
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.end << " of " << c.n);
        const std::vector<CVector3> polyline(route.begin(), route.begin() + c.n);
        LabelRecord record;
        BuildRouteLine(record, polyline, c.first, c.end, 0);
        if (c.stop == 0)
        {
            EXPECT_TRUE(record.items.empty());
            continue;
        }
        ASSERT_EQ(record.items.size(), 2u);
        EXPECT_EQ(record.items[1].VertexCount(), static_cast<u32>(c.stop - c.start));
        EXPECT_EQ(record.items[1].Vertices()[0], polyline[static_cast<size_t>(c.start)]);
    }
}

TEST_F(Builders, RouteThinnedAtLevelFiveAndOutlined)
{
    // Points every 0.01 scene units; level 5 keeps a point each 0.09375.
    std::vector<CVector3> route;
    for (int i = 0; i < 64; ++i)
        route.push_back(CVector3(CFixed::FromRaw(i * 42949673LL), CFixed(), CFixed()));
    LabelRecord record;
    BuildRouteLine(record, route, 10, 20, 5);
    ASSERT_EQ(record.items.size(), 2u);
    const CDrawItem& fill = record.items[1];
    const CDrawItem& outline = record.items[0];
    std::vector<int> kept;
    for (u32 i = 0; i < fill.VertexCount(); ++i)
        kept.push_back(static_cast<int>(std::lround(D(fill.Vertices()[i].x) * 100)));
    EXPECT_EQ(kept, (std::vector<int>{0, 10, 19, 28, 37, 46, 55, 63}));

    // The fill and its outline (sharing its points): "highlight" colours,
    // width +-W = width x pow(44000, 0.75) / 800, doubled while following.
    const double w = 40.96 / 4096 * std::pow(44000.0, 0.75) / 800 * 2;
    EXPECT_EQ(fill.color, kRouteFill);
    EXPECT_EQ(outline.color, kRouteOutline);
    EXPECT_EQ(fill.styleKind, kStyleLine);
    EXPECT_EQ(outline.styleKind, kStyleLine);
    EXPECT_TRUE(outline.BorrowsVertices());
    EXPECT_EQ(outline.Vertices(), fill.Vertices());
    EXPECT_NEAR(D(fill.Width()), w, w * 1e-4);
    EXPECT_NEAR(D(outline.Width()), -w, w * 1e-4);

    // Below level 2 every point of the stretch stays; not following halves W.
    m_view.SetFollowing(0);
    LabelRecord plain;
    BuildRouteLine(plain, route, 10, 20, 1);
    ASSERT_EQ(plain.items.size(), 2u);
    EXPECT_EQ(plain.items[1].VertexCount(), 64u);
    const double w1 = 40.96 / 4096 * std::pow(1000.0, 0.75) / 800;
    EXPECT_NEAR(D(plain.items[1].Width()), w1, w1 * 1e-4);
}
