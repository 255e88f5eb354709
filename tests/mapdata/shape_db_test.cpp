/*
 * Each test writes a small shapes file with ShapesWriter, opens it through CShapeDb and compares
 * what comes back with the cells that went in. Tests of damaged data change the bytes between the
 * two steps: Build, then a patch at an offset found by ChunkData or RecordWord, then
 * SealContainer, then OpenBytes. Most start from the file of GridWriter, where record 0 is the
 * root of level 0, records 1 to 4 are its leaves and record 6 is the level-2 cell. The last two
 * tests work on the record cache and the level record directly, without a file.
 */
#include "core/text_convert.h"
#include "mapdata/container_format.h"
#include "mapdata/shape_db.h"
#include "tests/support/temp_dir.h"
#include "tools/mapwrite/shapes_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr u32 kFirstId = 1000000;
// Number of shape ids set aside for each cell. An id's distance from kFirstId, divided by this,
// gives the cell; the remainder gives the element.
constexpr u16 kCapacity = 100;
constexpr i32 kSide = 32000; // one level-0 cell, in map units
// The two differ only in their first number, and the one passed to LoadCell has to match the
// SetUtf8Names setting the file was written with.
const ShapeNameOptions kUtf16Names{2063, 1};
const ShapeNameOptions kUtf8Names{2064, 1};

CStr Wide(const std::string& s)
{
    return Utf8ToWide(CStrA(s.c_str()));
}

std::u16string Text(const CStr& s)
{
    return std::u16string(s.GetString(), s.GetLength());
}

// Level-0 cell i of a 2 x 2 grid: a road across it and a named area in its
// lower-left quarter.
ShapeCellDesc GridCell(int i)
{
    // The remainder picks the column and the quotient the row, so cell 3 starts at (32000, 32000).
    const i32 x0 = (i % 2) * kSide;
    const i32 y0 = (i / 2) * kSide;
    ShapeCellDesc cell;
    ShapeElementDesc road;
    road.elementClass = 1;
    // Link and value depend on i, so a cell read from the wrong record shows up: cell 2 carries
    // 902 and 952.
    road.segmentLink = 900 + static_cast<u32>(i);
    road.value = 950 + static_cast<u32>(i);
    road.direction = static_cast<u8>(i % 4);
    // The short name is the part before the bar. The ö takes a different number of bytes in UTF-8
    // and UTF-16, so a mix-up of the encodings cannot pass unnoticed.
    road.name = u"Road " + std::u16string(1, char16_t(u'A' + i)) + u"|Ström";
    road.parts = {{{x0, y0 + 320}, {x0 + kSide, y0 + 640}}};
    ShapeElementDesc area;
    area.elementClass = 7;
    area.name = u"Area " + std::u16string(1, char16_t(u'A' + i));
    area.parts = {{{x0, y0}, {x0 + 3200, y0}, {x0 + 3200, y0 + 3200}, {x0, y0 + 3200}}};
    cell.elements = {road, area};
    return cell;
}

ShapeCellDesc SingleCell(i32 x, i32 y)
{
    ShapeCellDesc cell;
    ShapeElementDesc e;
    e.elementClass = 1;
    e.name = u"Overview";
    e.parts = {{{x, y}, {x + 4096, y + 4096}}};
    cell.elements = {e};
    return cell;
}

// Four level-0 cells, one cell at level 1 and one at level 2.
ShapesWriter GridWriter(bool utf8)
{
    ShapesWriter w(kFirstId, kCapacity);
    w.SetUtf8Names(utf8);
    for (int i = 0; i < 4; i++)
        w.AddCell(0, GridCell(i));
    w.AddCell(1, SingleCell(0, 0));
    // This cell ends at 32000 + 4096 = 36096, above the 35200 where the areas of the upper level-0
    // cells end. The file rectangle check relies on that.
    w.AddCell(2, SingleCell(kSide, kSide));
    return w;
}

// The writer is taken by reference because the tests go on to ask it for record numbers; each
// RecordOf call in them comes after this one.
ByteVector Build(ShapesWriter& w)
{
    ByteVector bytes;
    EXPECT_TRUE(w.Build(bytes)) << w.Error();
    return bytes;
}

// Offset of a chunk's data area in a built file.
size_t ChunkData(const ByteVector& file, const char* tag)
{
    size_t at = kContainerHeaderSize;
    // The condition keeps the reads of size and head inside the file.
    while (at + kChunkHeaderSize <= file.size())
    {
        u32 size = 0;
        u32 head = 0;
        std::memcpy(&size, &file[at + 4], 4);
        std::memcpy(&head, &file[at + 8], 4);
        if (std::memcmp(&file[at], tag, 4) == 0)
            return at + kChunkHeaderSize + head;
        // The size counts the chunk's own head area as well as its data. With head 16 and size
        // 100, the data starts 16 bytes after the chunk header and the next chunk 100 bytes after
        // it.
        at += kChunkHeaderSize + size;
    }
    // The failure is recorded but does not stop the test; the caller carries on with offset 0.
    ADD_FAILURE() << "no chunk " << tag;
    return 0;
}

// Overwrites four bytes in place, so the file keeps its length and all other offsets stay valid.
void PutU32(ByteVector& bytes, size_t at, u32 v)
{
    std::memcpy(&bytes[at], &v, 4);
}

// Offset of a word of directory record i in a built file.
size_t RecordWord(const ByteVector& file, u32 record, u32 word)
{
    // The data area starts with the u32 record count, hence the 4. In a record, words 0 and 1 are
    // the two children and word 2 is the cell entry.
    return ChunkData(file, "SHDE") + 4 + kShapeDirRecordSize * record + 4 * word;
}

// Returns the database even when Open was expected to fail. Calls with the same folder and the
// default name write to the same path.
std::unique_ptr<CShapeDb> OpenBytes(const TempDir& dir, const ByteVector& bytes, int expected = 0,
                                    const std::string& name = "test.sh")
{
    EXPECT_TRUE(dir.WriteFile(name, std::string(bytes.begin(), bytes.end())));
    auto db = std::make_unique<CShapeDb>(Wide(dir.Path(name)));
    EXPECT_EQ(db->Open(), expected);
    return db;
}

CQueryArea Polygon(const std::vector<MapPoint>& ring)
{
    CQueryArea area;
    area.SetKind(CQueryArea::kPolygon);
    area.Append(ring.data(), static_cast<u32>(ring.size()));
    return area;
}

// The walk starts at record `from`, so the caller chooses the tree by passing a level's root. The
// order of the cells is kept as the database gave it.
std::vector<u32> Collect(CShapeDb& db, const CQueryArea& area, u32 from, int expected = 0)
{
    std::vector<u32> cells;
    EXPECT_EQ(db.CollectCells({&area, area.GetBounds()}, from, cells), expected);
    return cells;
}

// Reaches from -1 to 96000, so the grid, which spans 0 to 64000, lies wholly inside and not on the
// border.
const CQueryArea kEverything = Polygon({{-1, -1}, {3 * kSide, -1}, {3 * kSide, 3 * kSide}, {-1, 3 * kSide}});
} // namespace

TEST(ShapeDb, WrittenFilesReadBackCellByCell)
{
    for (bool utf8 : {false, true})
    {
        SCOPED_TRACE(utf8 ? "UTF-8 names" : "UTF-16 names");
        TempDir dir;
        ShapesWriter w = GridWriter(utf8);
        auto db = OpenBytes(dir, Build(w));
        const ShapeNameOptions names = utf8 ? kUtf8Names : kUtf16Names;

        EXPECT_EQ(db->GetFirstId(), kFirstId);
        EXPECT_EQ(db->GetLevelCount(), 3u);
        // The first field is the largest x, 64000, where the roads of the right column end; the
        // last is the largest y, 36096.
        EXPECT_EQ(db->GetRect(), (MapRect{2 * kSide, 0, 0, kSide + 4096})); // the level-2 cell reaches highest
        ShapeLevelRecord level;
        ASSERT_TRUE(db->GetLevel(0, level));
        EXPECT_EQ(level.cellCapacity, kCapacity);
        EXPECT_EQ(level.root, 0u);

        for (u32 i = 0; i < 4; i++)
        {
            SCOPED_TRACE(i);
            const ShapeCellDesc expected = GridCell(static_cast<int>(i));
            const u32 record = w.RecordOf(0, i);
            // Record 0 is the inner root, so the leaves start at 1 and cell i sits in record i +
            // 1.
            EXPECT_EQ(record, i + 1);
            CShapeCellRef cell;
            ASSERT_EQ(db->LoadCell(record, cell, nullptr, 0, names), 0);
            ASSERT_EQ(cell->GetElementCount(), expected.elements.size());
            ShapeDirRecord dirRecord;
            ASSERT_EQ(db->GetDirRecord(record, &dirRecord), 0);
            // The loaded cell's header repeats the cell entry of its directory record, and the two
            // have to agree.
            EXPECT_EQ(cell->GetHeaderWord(kShapeWordCellEntry), dirRecord.cellEntry);
            EXPECT_EQ(cell->GetRect(), dirRecord.rect);
            // Ids number the records from the first id: unique across files.
            EXPECT_EQ(cell->GetCellId(), kFirstId + i);
            EXPECT_EQ(db->CellIdToRecord(cell->GetCellId()), record);
            const ShapeElementInfo road = cell->GetElement(0);
            EXPECT_EQ(road.segmentLink, 900 + i);
            EXPECT_EQ(road.value, 950 + i);
            EXPECT_EQ(road.direction, i % 4);
            for (u32 n = 0; n < expected.elements.size(); n++)
            {
                const ShapeElementDesc& e = expected.elements[n];
                EXPECT_EQ(cell->GetElementClass(n), e.elementClass);
                EXPECT_EQ(Text(cell->GetElementName(n)), e.name);
                const MapPoint* points = cell->GetPartPoints(n, 0);
                // This has to stop the test on a mismatch: std::equal below reads as many points
                // as the expected part has, and would run past a shorter one.
                ASSERT_EQ(cell->GetPartPointCount(n, 0), e.parts[0].size());
                EXPECT_TRUE(std::equal(e.parts[0].begin(), e.parts[0].end(), points));
            }
            EXPECT_EQ(Text(cell->GetElementShortName(0)), u"Road " + std::u16string(1, char16_t(u'A' + i)));
        }

        // Level 1: points scaled by 64 come back as written.
        ASSERT_TRUE(db->GetLevel(1, level));
        // The walk starts from level 1's own root; starting from 0 would find the level-0 cells.
        std::vector<u32> cells = Collect(*db, kEverything, level.root);
        ASSERT_EQ(cells, std::vector<u32>{w.RecordOf(1, 0)});
        CShapeCellRef overview;
        ASSERT_EQ(db->LoadCell(cells[0], overview, nullptr, 1, names), 0);
        EXPECT_EQ(overview->GetPartPoints(0, 0)[1], (MapPoint{4096, 4096}));
        // Ids run on through the records of the higher levels, still one less than the record
        // number from the first id.
        EXPECT_EQ(overview->GetCellId(), kFirstId + cells[0] - 1);
    }
}

TEST(ShapeDb, RecordsBeyondTheIdRangeGiveCellsNoId)
{
    // One id per level-0 cell: the cells of the other levels lie past the
    // range, where their ids would be another file's.
    TempDir dir;
    // With capacity 100, as in the grid file, a level-1 cell still gets an id; only the capacity
    // of 1 makes the range this short.
    ShapesWriter w(kFirstId, /*cellCapacity=*/1);
    for (int i = 0; i < 4; i++)
        w.AddCell(0, SingleCell(i * kSide, 0));
    w.AddCell(1, SingleCell(0, 0));
    auto db = OpenBytes(dir, Build(w));
    CShapeCellRef cell;
    ASSERT_EQ(db->LoadCell(w.RecordOf(0, 3), cell, nullptr, 0, kUtf16Names), 0);
    // The last id inside the range of four.
    EXPECT_EQ(cell->GetCellId(), kFirstId + 3);
    ASSERT_EQ(db->LoadCell(w.RecordOf(1, 0), cell, nullptr, 1, kUtf16Names), 0);
    EXPECT_EQ(cell->GetCellId(), kShapeNone);
}

TEST(ShapeDb, LevelsBeyondTheTableReadTheLast)
{
    TempDir dir;
    ShapesWriter w = GridWriter(false);
    auto db = OpenBytes(dir, Build(w));
    ShapeLevelRecord last;
    ShapeLevelRecord beyond;
    ASSERT_TRUE(db->GetLevel(2, last));
    // The file has three levels, 0 to 2, yet asking for level 9 succeeds and gives the record of
    // level 2.
    ASSERT_TRUE(db->GetLevel(9, beyond));
    EXPECT_EQ(beyond.root, last.root);
    EXPECT_EQ(Collect(*db, kEverything, beyond.root), std::vector<u32>{w.RecordOf(2, 0)});
}

TEST(ShapeDb, MapsShapeIdsToCellsAndRecords)
{
    TempDir dir;
    ShapesWriter w = GridWriter(false);
    auto db = OpenBytes(dir, Build(w));
    u32 cellId = 0;
    u16 element = 0;
    // The distance is 250: 250 / 100 = 2 gives cell id 1000002, which is record 3, and the
    // remainder 50 is the element. The cell holds just two elements, so the mapping is plain
    // arithmetic and does not check that the element exists.
    ASSERT_EQ(db->ShapeIdToCell(1000250, cellId, element), 0);
    EXPECT_EQ(cellId, 1000002u);
    EXPECT_EQ(element, 50);
    EXPECT_EQ(db->CellIdToRecord(cellId), 3u);
    // The writer numbers the same way: element 1 of level-0 cell 2.
    ASSERT_EQ(db->ShapeIdToCell(kFirstId + 2 * kCapacity + 1, cellId, element), 0);
    EXPECT_EQ(db->CellIdToRecord(cellId), w.RecordOf(0, 2));
    EXPECT_EQ(element, 1);
    // An id below the file's first one is refused with 2.
    EXPECT_EQ(db->ShapeIdToCell(kFirstId - 1, cellId, element), 2);
}

TEST(ShapeDb, CollectsTheCellsTheAreaTouches)
{
    TempDir dir;
    ShapesWriter w = GridWriter(false);
    auto db = OpenBytes(dir, Build(w));

    CQueryArea pointInCell3;
    pointInCell3.SetKind(CQueryArea::kPoint);
    const MapPoint p{kSide + 100, kSide + 100};
    pointInCell3.Append(&p, 1);
    // A two-point ring through cells 0 and 3 only, whose bounding box
    // covers all four: the area test keeps cells 1 and 2 out.
    CQueryArea diagonal;
    diagonal.SetKind(CQueryArea::kRing);
    const CQueryArea farAway = Polygon({{-9000000, 0}, {-8000000, 0}, {-8000000, 100}});
    // The line follows y = x - 100, so it passes (32000, 31900), just below the corner where the
    // four cells meet. It misses cell 2, which starts at y 32000, and cell 1, whose rectangle
    // covers only its contents and ends at y 3200.
    const std::vector<MapPoint> ring = {{200, 100}, {2 * kSide - 100, 2 * kSide - 200}};
    diagonal.Append(ring.data(), 2);

    struct Case
    {
        const char* what;
        const CQueryArea* area;
        std::vector<u32> expected;
    };
    const Case cases[] = {
        {"point", &pointInCell3, {w.RecordOf(0, 3)}},
        {"diagonal", &diagonal, {w.RecordOf(0, 0), w.RecordOf(0, 3)}},
        {"everything", &kEverything, {1, 2, 3, 4}},
        {"far away", &farAway, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<u32> cells = Collect(*db, *c.area, 0);
        // The order of the walk is not checked here, so the expected lists must be ascending.
        std::sort(cells.begin(), cells.end());
        EXPECT_EQ(cells, c.expected);
    }
}

TEST(ShapeDb, CollectsOnlyLeavesDepthFirst)
{
    // Record 0 with only child 1 set, and a cell entry of its own: its own
    // cell is not collected, only the leaves below.
    TempDir dir;
    ShapesWriter w = GridWriter(false);
    ByteVector bytes = Build(w);
    // Child 0 is removed, child 1 becomes record 3 and the cell entry becomes 0, a value that
    // would name a cell if the record were a leaf.
    PutU32(bytes, RecordWord(bytes, 0, 0), kShapeNone);
    PutU32(bytes, RecordWord(bytes, 0, 1), 3);
    PutU32(bytes, RecordWord(bytes, 0, 2), 0);
    // Record 6 (the level-2 cell) gains children 4 then 2: both leaves, in
    // that order, and not record 6's own cell.
    PutU32(bytes, RecordWord(bytes, 6, 0), 4);
    PutU32(bytes, RecordWord(bytes, 6, 1), 2);
    ASSERT_TRUE(SealContainer(bytes));
    auto db = OpenBytes(dir, bytes);
    EXPECT_EQ(Collect(*db, kEverything, 0), std::vector<u32>{3});
    // Not sorted on purpose: 4 before 2 shows that child 0 is followed before child 1, whatever
    // the record numbers.
    EXPECT_EQ(Collect(*db, kEverything, 6), (std::vector<u32>{4, 2}));
}

TEST(ShapeDb, RefusesBrokenTrees)
{
    struct Case
    {
        const char* what;
        u32 record, word, value;
    };
    // The first two cases make a loop, which a walk without a check would follow for ever; the
    // third points outside the directory.
    const Case cases[] = {
        {"root is its own child", 0, 0, 0},
        {"a leaf points back at the root", 1, 1, 0},
        {"child beyond the record count", 0, 1, 500},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ShapesWriter w = GridWriter(false);
        ByteVector bytes = Build(w);
        PutU32(bytes, RecordWord(bytes, c.record, c.word), c.value);
        ASSERT_TRUE(SealContainer(bytes));
        // Opening still succeeds, since bad child links are found only by the walk, which then
        // returns 1.
        auto db = OpenBytes(dir, bytes);
        Collect(*db, kEverything, 0, /*expected=*/1);
    }
}

TEST(ShapeDb, LoadCellResults)
{
    TempDir dir;
    ShapesWriter w = GridWriter(false);
    // A raw blob goes in as it is, so its rectangle is given by hand. The result is the cell's
    // index within level 0, which RecordOf turns into a record number below.
    const u32 noTables = w.AddRawCell(0, ByteVector(200, 0), MapRect{10, 0, 0, 10});
    ByteVector bytes = Build(w);
    // The leaf of level-0 cell 1 names a blob beyond the blob chunk.
    PutU32(bytes, RecordWord(bytes, w.RecordOf(0, 1), 2), 999);
    ASSERT_TRUE(SealContainer(bytes));
    auto db = OpenBytes(dir, bytes);

    CShapeCellRef held;
    // Loads a good cell first, so that the failing loads have a reference they could wrongly
    // replace.
    ASSERT_EQ(db->LoadCell(w.RecordOf(0, 0), held, nullptr, 0, kUtf16Names), 0);
    const CShapeCell* before = held.Get();
    struct Case
    {
        const char* what;
        u32 record;
        int expected;
    };
    // 2 means that there is no such record, 3 that the record exists but yields no cell. The
    // record count is itself the first number out of range.
    const Case cases[] = {
        {"beyond the record count", db->GetDirRecordCount(), 2},
        {"record 0 is an inner record", 0, 3},
        {"a blob whose header names no tables", w.RecordOf(0, noTables), 3},
        {"a cell entry beyond the blob chunk", w.RecordOf(0, 1), 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(db->LoadCell(c.record, held, nullptr, 0, kUtf16Names), c.expected);
        EXPECT_EQ(held.Get(), before); // a failed load leaves the reference alone
    }
}

TEST(ShapeDb, RefusesNamesOver1024Units)
{
    TempDir dir;
    ShapesWriter w(kFirstId, kCapacity);
    ShapeCellDesc cell = GridCell(0);
    // Exactly at the limit, so the unpatched blob has to load.
    cell.elements[0].name = std::u16string(1024, u'n');
    ByteVector blob;
    MapRect rect;
    std::string error;
    ASSERT_TRUE(ShapesWriter::BuildCellBlob(cell, 0, false, blob, rect, error));
    w.AddRawCell(0, blob, rect);
    // 1025 is 0x0401, stored low byte first as 01 04. The blob is added once before and once after
    // this change, so records 1 and 2 differ only in that length.
    blob[40] = 1025 & 0xFF; // the first name's length word
    blob[41] = 1025 >> 8;
    w.AddRawCell(0, blob, rect);
    auto db = OpenBytes(dir, Build(w));
    CShapeCellRef ref;
    EXPECT_EQ(db->LoadCell(1, ref, nullptr, 0, kUtf16Names), 0);
    EXPECT_EQ(db->LoadCell(2, ref, nullptr, 0, kUtf16Names), 3);
}

TEST(ShapeDb, FilteredCellsHoldOnlyRoads)
{
    TempDir dir;
    ShapesWriter w = GridWriter(true);
    auto db = OpenBytes(dir, Build(w));
    // Class 1 with all mask bits set is the filter that leaves out everything but roads.
    const ShapeClassFilter roads{{1, {0xFFFFFFFF, 0xFFFFFFFF}}};
    const ShapeClassFilter areas{{7, {0, 0}}};
    CShapeCellRef cell;
    ASSERT_EQ(db->LoadCell(2, cell, &roads, 0, kUtf8Names), 0);
    // The remaining elements are numbered anew from 0. Record 2 is grid cell 1, so its road is
    // "Road B" and ends at x = 32000 + 32000.
    ASSERT_EQ(cell->GetElementCount(), 1u);
    EXPECT_EQ(cell->GetElementClass(0), 1);
    EXPECT_EQ(Text(cell->GetElementName(0)), u"Road B|Ström");
    EXPECT_EQ(cell->GetPartPoints(0, 0)[1], (MapPoint{2 * kSide, 640}));
    // Any other filter loads the whole cell.
    ASSERT_EQ(db->LoadCell(2, cell, &areas, 0, kUtf8Names), 0);
    EXPECT_EQ(cell->GetElementCount(), 2u);
}

TEST(ShapeDb, RefusesBrokenFiles)
{
    struct Case
    {
        const char* what;
        // Runs on the writer before the build, while patch runs on the finished bytes. A null
        // setUp means no change.
        std::function<void(ShapesWriter&)> setUp;
        std::function<void(ByteVector&)> patch;
    };
    // The loop calls patch without testing it, and calling an empty std::function throws, so cases
    // with nothing to patch need this.
    const auto none = [](ByteVector&) {};
    // In the SHMA data, byte 0 belongs to the level count and bytes 2 and 3 are the capacity of
    // level 0. The first word of SHDE is the record count.
    const Case cases[] = {
        {"kind 101", [](ShapesWriter& w) { w.SetKind(101); }, none},
        {"road network magic", [](ShapesWriter& w) { w.SetMagic(kNetworkMagic); }, none},
        {"no SHCE chunk", [](ShapesWriter& w) { w.OmitChunk("SHCE"); }, none},
        {"no SHMA chunk", [](ShapesWriter& w) { w.OmitChunk("SHMA"); }, none},
        {"no SHCB chunk", [](ShapesWriter& w) { w.OmitChunk("SHCB"); }, none},
        {"no level", nullptr, [](ByteVector& b) { b[ChunkData(b, "SHMA")] = 0; }},
        {"level-0 capacity 0", nullptr,
         [](ByteVector& b) { b[ChunkData(b, "SHMA") + 2] = b[ChunkData(b, "SHMA") + 3] = 0; }},
        {"more records than the directory holds", nullptr,
         [](ByteVector& b) { PutU32(b, ChunkData(b, "SHDE"), 0x10000000); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ShapesWriter w = GridWriter(false);
        if (c.setUp)
            c.setUp(w);
        ByteVector bytes = Build(w);
        c.patch(bytes);
        ASSERT_TRUE(SealContainer(bytes));
        OpenBytes(dir, bytes, /*expected=*/3);
    }
}

TEST(ShapeDb, OpensWithoutRecordsAndLoadsNothing)
{
    TempDir dir;
    ShapesWriter w = GridWriter(false);
    ByteVector bytes = Build(w);
    // Only the count is cleared; the records themselves stay in the file. Open accepts this,
    // unlike a count that is too large.
    PutU32(bytes, ChunkData(bytes, "SHDE"), 0);
    ASSERT_TRUE(SealContainer(bytes));
    auto db = OpenBytes(dir, bytes);
    EXPECT_TRUE(db->GetRect().IsEmpty());
    CShapeCellRef cell;
    EXPECT_EQ(db->LoadCell(1, cell, nullptr, 0), 2);
    // The starting record itself is out of range, so the walk fails and does not return an empty
    // list.
    Collect(*db, kEverything, 0, /*expected=*/1);
}

TEST(ShapeDb, RecordsOfAClosedDatabaseAreNotServed)
{
    TempDir dir;
    ShapesWriter first(kFirstId, kCapacity);
    first.AddCell(0, SingleCell(0, 0));
    ShapesWriter second(kFirstId, kCapacity);
    // Both files share path, first id and record number, so a record kept from the first would
    // show up as minX 0 in place of 640000.
    second.AddCell(0, SingleCell(640000, 640000));

    ShapeDirRecord record;
    auto db = OpenBytes(dir, Build(first));
    ASSERT_EQ(db->GetDirRecord(1, &record), 0);
    EXPECT_EQ(record.rect.minX, 0);
    // Assigning alone would write and open the second file while the first database was still
    // open, because the right-hand side runs before the old object is destroyed.
    db.reset();
    db = OpenBytes(dir, Build(second));
    ASSERT_EQ(db->GetDirRecord(1, &record), 0);
    EXPECT_EQ(record.rect.minX, 640000);
}

TEST(ShapeDirRecordCache, DropsTheLeastRecentlyUsed)
{
    ShapeDirRecordCache cache;
    ShapeDirRecord record;
    // Fills the cache to its limit of 1000, with record 0 the oldest entry.
    for (u32 i = 0; i < 1000; i++)
    {
        record.cellEntry = i;
        cache.Insert({1, i}, record);
    }
    // A hit counts as a use and copies the entry into record, which held 999 from the loop until
    // now.
    EXPECT_TRUE(cache.Find({1, 0}, record)); // now the most recent
    EXPECT_EQ(record.cellEntry, 0u);
    cache.Insert({2, 0}, record); // the 1001st drops record 1, not record 0
    EXPECT_EQ(cache.GetCount(), 1000u);
    EXPECT_FALSE(cache.Find({1, 1}, record));
    EXPECT_TRUE(cache.Find({1, 0}, record));
    EXPECT_TRUE(cache.Find({2, 0}, record));

    // Drops the 999 entries whose key starts with 1, leaving {2, 0}.
    cache.Forget(1);
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_FALSE(cache.Find({1, 0}, record));
}

TEST(ShapeLevelRecord, CutRecordsKeepTheirDefaults)
{
    // Low byte first: the u16 capacity 100, the u32 root 7, then five u32 values starting with 1
    // and 2. That makes 2 + 4 + 20 = 26 bytes.
    const u8 bytes[26] = {100, 0, 7, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    struct Case
    {
        u32 length;
        u16 capacity;
        u32 root;
        u32 value0, value1;
    };
    // A field that is cut off keeps its default and is not read in part: length 5 holds three of
    // the root's four bytes, so the root stays 0. The default is 0 for the first value and
    // 0x7FFFFFFF for the later ones checked here.
    const Case cases[] = {
        {0, 0, 0, 0, 0x7FFFFFFF},    {2, 100, 0, 0, 0x7FFFFFFF}, {5, 100, 0, 0, 0x7FFFFFFF},
        {10, 100, 7, 1, 0x7FFFFFFF}, {14, 100, 7, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        // The reader sees only the first c.length bytes, which is what cuts the record short.
        CByteReader reader(CStrA(bytes, c.length));
        ShapeLevelRecord level;
        level.Parse(reader);
        EXPECT_EQ(level.cellCapacity, c.capacity);
        EXPECT_EQ(level.root, c.root);
        EXPECT_EQ(level.values[0], c.value0);
        EXPECT_EQ(level.values[1], c.value1);
        // The last value takes bytes 22 to 25, and the longest case has 14 bytes, so each case
        // expects the default.
        EXPECT_EQ(level.values[4], c.length >= 26 ? 0u : 0x7FFFFFFFu);
    }
}
