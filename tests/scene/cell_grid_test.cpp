#include "scene/cell_grid.h"

#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/shape_cell.h"
#include "mapdata/shape_db.h"
#include "render/fx_vector.h"
#include "render/scene_hooks.h"
#include "tests/support/temp_dir.h"
#include "tools/mapwrite/synthetic_map.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr i32 kDegree = CGeoPoint::kUnitsPerDegree;

// Map units: x east, y north; written (west, south, east, north).
constexpr auto Rect = MakeMapRect;

CVector3 Scene(i32 x, i32 y)
{
    return GeoPointToVector12(CGeoPoint(y, x));
}

i64 Axis(const CVector3& v, int axis)
{
    return axis == 0 ? v.x.raw : axis == 1 ? v.y.raw : v.z.raw;
}

// Packs and unpacks p with a grid of table: the result lies at most one
// step of the axis's shift below p, never above.
void ExpectRoundTrip(const CCellGridTable& table, u16 slot, const CVector3& p)
{
    const CellGrid& grid = table.Grid(slot);
    PackedPoint packed;
    PackElementPoint(grid, packed, p);
    EXPECT_EQ(packed.words[0], slot);
    const CVector3 back = table.Unpack(packed);
    for (int axis = 0; axis < 3; axis++)
    {
        const i64 error = Axis(p, axis) - Axis(back, axis);
        EXPECT_GE(error, 0) << "axis " << axis;
        EXPECT_LT(error, i64(1) << grid.shift[axis]) << "axis " << axis;
        const i16 offset = static_cast<i16>(packed.words[axis + 1]);
        EXPECT_TRUE(offset > -32768 && offset < 32767) << "clamped on axis " << axis;
    }
}
} // namespace

TEST(CellGridRegistry, HandsOutSlotsRoundRobinAndKeepsKnownIds)
{
    auto table = std::make_unique<CCellGridTable>();
    EXPECT_EQ(table->Register(0xFFFFFFFF), 0u);
    for (u32 i = 0; i < 511; i++)
        ASSERT_EQ(table->Register(1000 + i), i + 1);
    EXPECT_EQ(table->Register(1005), 6u) << "a known id keeps its slot";
    EXPECT_EQ(table->HoldCount(6), 2u);
    EXPECT_EQ(table->CellOfSlot(6), 1005u);
    EXPECT_EQ(table->CellOfSlot(0), 0xFFFFFFFFu);

    // Slot 1 freed: the next new id gets it, and the first id is forgotten.
    table->Release(1);
    EXPECT_EQ(table->Register(5000), 1u);
    EXPECT_EQ(table->CellOfSlot(1), 5000u);
    EXPECT_EQ(table->Register(1000), 0u) << "its slot went to another cell; none is free";
}

// A slot was handed to the next cell 511 registrations later even while
// points packed with it were still drawn; now held slots are skipped, and
// with every slot held a cell gets none.
TEST(CellGridRegistry, NeverReusesAHeldSlot)
{
    auto table = std::make_unique<CCellGridTable>();
    EXPECT_EQ(table->Register(1), 1u);
    EXPECT_EQ(table->Register(2), 2u);
    EXPECT_EQ(table->Register(3), 3u);
    table->Release(2);
    table->Release(2); // more releases than holds change nothing
    // A released slot stays with its cell until it is handed out again.
    EXPECT_EQ(table->Register(2), 2u);
    table->Release(2);
    for (u32 id = 4; id <= 511; id++)
        ASSERT_EQ(table->Register(id), id);
    // Round robin goes on past 511 to the first slot nobody holds.
    EXPECT_EQ(table->Register(600), 2u);
    EXPECT_EQ(table->Register(601), 0u) << "all 511 held";
    table->Retain(3);
    table->Release(3);
    EXPECT_EQ(table->Register(602), 0u) << "one hold of slot 3 is left";
    table->Release(3);
    EXPECT_EQ(table->Register(602), 3u);
}

TEST(CellGrid, ShiftsKeepTheExtentWithin16383Steps)
{
    struct Case
    {
        u64 d;
        u8 shift;
    };
    const Case cases[] = {{0, 0}, {16383, 0}, {16384, 1}, {32767, 1}, {32768, 2}, {u64(16383) << 20, 20},
                          {u64(16384) << 20, 21}, {~u64(0), 50}};
    for (const Case& c : cases)
        EXPECT_EQ(CellGridShift(c.d), c.shift) << c.d;
}

TEST(CellGrid, CentreIsTheMeanOfTheCornersInSceneUnits)
{
    const MapRect rect = Rect(16 * kDegree, 48 * kDegree, 16 * kDegree + 36000, 48 * kDegree + 36000);
    const CellGrid grid = MakeCellGrid(rect);
    const CVector3 corners[4] = {Scene(rect.maxX, rect.minY), Scene(rect.minX, rect.maxY), Scene(rect.maxX, rect.maxY),
                                 Scene(rect.minX, rect.minY)};
    for (int axis = 0; axis < 3; axis++)
    {
        i64 sum = 0, max = INT64_MIN;
        for (const CVector3& c : corners)
        {
            sum += Axis(c, axis);
            max = std::max(max, Axis(c, axis));
        }
        EXPECT_EQ(Axis(grid.centre, axis), sum >> 2);
        // A box 1 km wide: shifts of about 2^16 raw units (6 cm).
        EXPECT_EQ(grid.shift[axis], CellGridShift(static_cast<u64>(max - (sum >> 2)))) << axis;
    }
}

TEST(CellGrid, PackingClampsPointsBeyondTheRange)
{
    CellGrid grid;
    grid.slotTag = 42;
    grid.centre = CVector3(CFixed(100.0), CFixed(-50.0), CFixed());
    grid.shift[0] = 4;
    struct Case
    {
        i64 dx;
        u16 word;
    };
    const Case cases[] = {
        {32767 << 4, 32767},
        {(32767 << 4) + 15, 32767},      // below the next step
        {32768 << 4, 32767},             // one step too far
        {-(32768 << 4), 0x8000},
        {-(32768 << 4) - 1, 0x8000},
        {i64(1) << 40, 32767},           // far beyond 32 bits: clamped, not wrapped
        {-(i64(1) << 40) - 16, 0x8000},
        {-1, 0xFFFF},                    // arithmetic shift rounds down
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dx);
        PackedPoint out;
        PackElementPoint(grid, out, CVector3(CFixed::FromRaw(grid.centre.x.raw + c.dx), grid.centre.y, CFixed()));
        EXPECT_EQ(out.words[0], 42u);
        EXPECT_EQ(out.words[1], c.word);
        EXPECT_EQ(out.words[2], 0u);
    }
}

// Corners that share their latitude or longitude left the slot's old grid in
// place, so such a cell's points packed against another cell's centre.
TEST(CellGrid, FlatBoxesGetAGridOfTheirOwn)
{
    auto table = std::make_unique<CCellGridTable>();
    const i32 x = 16 * kDegree, y = 48 * kDegree;
    const MapRect boxes[] = {Rect(x, y, x + 36000, y), Rect(x, y, x, y + 36000), Rect(x, y, x, y)};
    for (u32 i = 0; i < std::size(boxes); i++)
    {
        SCOPED_TRACE(i);
        const u16 slot = table->SetupCellGrid(100 + i, boxes[i]);
        ASSERT_NE(slot, 0u);
        EXPECT_EQ(table->Grid(slot).slotTag, slot);
        EXPECT_FALSE(table->Grid(slot).centre.IsZero());
        for (i32 step = 0; step <= 4; step++)
            ExpectRoundTrip(*table, slot, Scene(boxes[i].minX + (boxes[i].maxX - boxes[i].minX) * step / 4,
                                                boxes[i].minY + (boxes[i].maxY - boxes[i].minY) * step / 4));
    }
}

TEST(CellGrid, SetUpOnceWhileItsSlotIsHeld)
{
    auto table = std::make_unique<CCellGridTable>();
    const MapRect a = Rect(0, 0, 36000, 36000);
    const u16 slot = table->SetupCellGrid(7, a);
    const CellGrid first = table->Grid(slot);
    EXPECT_EQ(table->SetupCellGrid(7, Rect(kDegree, kDegree, 2 * kDegree, 2 * kDegree)), slot);
    EXPECT_EQ(table->Grid(slot).centre, first.centre) << "held: not rewritten";
    table->Release(slot);
    table->Release(slot);
    EXPECT_EQ(table->SetupCellGrid(7, Rect(kDegree, kDegree, 2 * kDegree, 2 * kDegree)), slot);
    EXPECT_NE(table->Grid(slot).centre, first.centre) << "free again: set up anew";
}

// The sphere bulges beyond the corners where a box spans the equator or a
// meridian of a quarter turn: there the corners alone could give a grid too
// fine for the middle of the box, whose points were clamped metres off.
TEST(CellGrid, BoxesAcrossTheEquatorOrAQuarterMeridianRoundTrip)
{
    auto table = std::make_unique<CCellGridTable>();
    const i32 half = kDegree / 4;
    const i32 meridians[] = {0, 90 * kDegree, -90 * kDegree, 180 * kDegree - half};
    std::vector<MapRect> boxes;
    for (i32 m : meridians)
        boxes.push_back(Rect(m - half, -half, m + half, half));
    boxes.push_back(Rect(-half, 48 * kDegree, half, 48 * kDegree)); // a flat box across longitude 0
    boxes.push_back(Rect(16 * kDegree, -half, 16 * kDegree, half)); // a flat box across the equator
    for (u32 i = 0; i < boxes.size(); i++)
    {
        const MapRect& box = boxes[i];
        SCOPED_TRACE(testing::Message() << box.minX << " " << box.minY);
        const u16 slot = table->SetupCellGrid(i + 1, box);
        for (i32 sx = 0; sx <= 8; sx++)
            for (i32 sy = 0; sy <= 8; sy++)
                ExpectRoundTrip(*table, slot, Scene(box.minX + (box.maxX - box.minX) / 8 * sx,
                                                    box.minY + (box.maxY - box.minY) / 8 * sy));
    }
}

TEST(CellGrid, EveryPointOfASyntheticMapCellRoundTrips)
{
    struct Place
    {
        const char* name;
        i32 originX;
        i32 originY;
    };
    // Vienna, and a town on the equator and the prime meridian.
    const Place places[] = {{"vienna", 16 * kDegree, 48 * kDegree}, {"null island", -128000, -128000}};
    for (const Place& place : places)
    {
        SCOPED_TRACE(place.name);
        TempDir dir;
        SyntheticRegionSpec spec;
        spec.originX = place.originX;
        spec.originY = place.originY;
        spec.crossings = 8;
        spec.spacing = 32000; // 1 km north-south: cells of 7 km
        spec.cellsX = 1;
        SyntheticRegion region;
        std::string error;
        ASSERT_TRUE(WriteSyntheticRegion(spec, dir.Path("maps"), region, error)) << error;
        CShapeDb db(Utf8ToWide(CStrA(dir.Path("maps/aut.sh").c_str())));
        ASSERT_EQ(db.Open(), 0);
        const u32 cellId = region.ShapeCellId(0);
        CShapeCellRef cell;
        const ShapeNameOptions utf8Names{/*dataVersion=*/2064, /*nameMode=*/1};
        ASSERT_EQ(db.LoadCell(db.CellIdToRecord(cellId), cell, nullptr, 0, utf8Names), 0);

        auto table = std::make_unique<CCellGridTable>();
        const u16 slot = table->SetupCellGrid(cellId, cell->GetRect());
        ASSERT_NE(slot, 0u);
        u32 points = 0;
        for (u32 n = 0; n < cell->GetElementCount(); n++)
        {
            for (u32 k = 0; k < cell->GetElementPartCount(n); k++)
            {
                const MapPoint* p = cell->GetPartPoints(n, k);
                for (u32 j = 0; j < cell->GetPartPointCount(n, k); j++, points++)
                    ExpectRoundTrip(*table, slot, Scene(p[j].x, p[j].y));
            }
        }
        EXPECT_GT(points, 300u);
        // Metres of 2^20 raw units: a step of at most 1/4 m in a 7 km cell.
        for (int axis = 0; axis < 3; axis++)
            EXPECT_LE(table->Grid(slot).shift[axis], 18) << axis;
    }
}

TEST(CellGrid, TheRendererUnpacksThroughTheProcessWideTable)
{
    const MapRect box = Rect(16 * kDegree, 48 * kDegree, 16 * kDegree + 36000, 48 * kDegree + 36000);
    const u16 slot = SetupCellGrid(0xC0FFEE, box);
    ASSERT_NE(slot, 0u);
    CellGridHold hold = CellGridHold::Adopt(slot);
    {
        CellGridHold copy = hold;
        EXPECT_EQ(CellGridTable().HoldCount(slot), 2u);
    }
    EXPECT_EQ(CellGridTable().HoldCount(slot), 1u);

    PackedPoint packed[2];
    const CVector3 points[2] = {Scene(box.minX, box.minY), Scene(box.maxX, box.maxY)};
    for (int i = 0; i < 2; i++)
        PackElementPoint(CellGridTable().Grid(slot), packed[i], points[i]);
    CVector3 viaHook[2];
    ASSERT_TRUE(UnpackCellPoints(packed, 2, viaHook));
    for (int i = 0; i < 2; i++)
    {
        CVector3 direct;
        UnpackElementPoint(packed[i], direct);
        EXPECT_EQ(viaHook[i], direct);
        EXPECT_LT(FxVec3Length(points[i] - direct), CFixed(0.1 / 4096));
    }
}
