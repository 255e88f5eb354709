/*
 * Tests the decoding of binary shape cells: a header, a name list, and a directory of offsets to
 * the element, point and part tables. The decoding tests describe a cell in plain structures, let
 * ShapesWriter turn it into a blob, and hand that blob to CShapeCell, in several cases after
 * overwriting a few bytes. Those patches use byte positions that follow the writer's layout, so a
 * layout change must be carried through here as well. The closing tests use undecoded cells to
 * check how CShapeCellRef counts its owners, on one thread and on several.
 */
#include "mapdata/shape_cell.h"
#include "mapdata/shape_format.h"
#include "tools/mapwrite/shapes_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The first value is the map version, the second the name mode. 2063 and 2064 sit on either side
// of the encoding change, so an off-by-one in the version test shows up.
const ShapeNameOptions kUtf16Names{2063, 1};
const ShapeNameOptions kUtf8Names{2064, 1};

ShapeElementDesc Element(uint8_t elementClass, const std::u16string& name, std::vector<std::vector<MapPoint>> parts)
{
    ShapeElementDesc e;
    e.elementClass = elementClass;
    e.name = name;
    e.parts = std::move(parts);
    return e;
}

// Uses EXPECT_TRUE because the ASSERT macros need a void function. After a failed build the caller
// still receives whatever bytes were written.
CStrA Blob(const ShapeCellDesc& cell, uint32_t level = 0, bool utf8 = false)
{
    ByteVector bytes;
    MapRect rect;
    std::string error;
    EXPECT_TRUE(ShapesWriter::BuildCellBlob(cell, level, utf8, bytes, rect, error)) << error;
    return CStrA(bytes.data(), static_cast<u32>(bytes.size()));
}

// Returns the cell whether or not decoding succeeded, so callers check IsValid() themselves. The
// options must match the encoding the blob was written with; the default fits UTF-16 names only.
std::unique_ptr<CShapeCell> Decoded(const CStrA& blob, uint32_t level = 0,
                                    const ShapeNameOptions& options = kUtf16Names)
{
    auto cell = std::make_unique<CShapeCell>(blob);
    cell->Decode(level, options);
    return cell;
}

// Copies the bytes because the positions need not be aligned: the UTF-8 name test reads at 46.
// There is no range check, so the caller must keep at + 4 within the blob.
u32 U32At(const CStrA& blob, u32 at)
{
    u32 v = 0;
    std::memcpy(&v, blob.GetBytes() + at, 4);
    return v;
}

// A failed ASSERT_TRUE leaves this helper only; the calling test carries on with the unpatched
// blob.
void PatchU32(CStrA& blob, u32 at, u32 value)
{
    ASSERT_TRUE(blob.PutU32At(value, at));
}

// Writes the low byte first and touches just two bytes, so a neighbouring 16-bit field in the same
// word keeps its value.
void PatchU16(CStrA& blob, u32 at, u16 value)
{
    blob.SetAt(at, static_cast<char>(value & 0xFF));
    blob.SetAt(at + 1, static_cast<char>(value >> 8));
}

// Builds the text from the stored length, not up to a terminator.
std::u16string Text(const CStr& s)
{
    return std::u16string(s.GetString(), s.GetLength());
}

// A null pointer from GetPartPoints becomes an empty vector, so a missing part compares as having
// no points.
std::vector<MapPoint> Points(const CShapeCell& cell, u32 n, u32 k)
{
    const MapPoint* p = cell.GetPartPoints(n, k);
    return p ? std::vector<MapPoint>(p, p + cell.GetPartPointCount(n, k)) : std::vector<MapPoint>();
}

// Two roads, a park and a river, with two parts in the park and a table
// behind the part table.
ShapeCellDesc MixedCell()
{
    ShapeCellDesc cell;
    cell.elements = {
        Element(1, u"Main Street", {{{0, 0}, {320, 0}, {320, 640}}}),
        Element(2, u"Park|East", {{{64, 64}, {128, 64}, {128, 128}}, {{0, 960}, {32, 992}}}),
        Element(1, u"Bridge Road~Old", {{{-320, -32}, {0, 0}}}),
        Element(3, u"River", {{{640, 640}, {672, 704}}}),
    };
    // Three different values, so an accessor that reads the wrong field of the record gives a
    // visible mismatch.
    cell.elements[0].attributes = 0x1234;
    cell.elements[0].value = 77;
    cell.elements[0].flags = 9;
    // Directory words 0 to 2 locate the elements, points and parts, so this table gets word 3. Its
    // readable content lets the filter test recognise it after it has moved.
    cell.extraTables = {ByteVector{'T', 'A', 'B', 'L', 'E', '3', '!', '!'}};
    return cell;
}
} // namespace

TEST(ShapeCell, ScalesStoredPointsByLevel)
{
    ShapeCellDesc cell;
    cell.elements = {Element(1, u"", {{{96, -64}}})};
    const CStrA blob = Blob(cell);
    // The writer stores map units shifted right by 5 at level 0.
    const u32 points = kShapeCellHeaderSize + U32At(blob, kShapeCellHeaderSize + U32At(blob, 28) + 4);
    // 96 >> 5 is 3 and -64 >> 5 is -2, so the shift must keep the sign.
    ASSERT_EQ(static_cast<i32>(U32At(blob, points)), 3);
    ASSERT_EQ(static_cast<i32>(U32At(blob, points + 4)), -2);

    struct Case
    {
        u32 level;
        MapPoint expected;
    };
    // Decoding shifts left by level + 5. Level 3 gives 3 << 8 = 768 and -2 << 8 = -512. At level
    // 26 the shift is 31: 3 keeps only its lowest bit, which lands in the sign bit, and -2 has a
    // zero there, so it becomes 0.
    const Case cases[] = {
        {0, {96, -64}},   {1, {192, -128}},
        {3, {768, -512}}, {26, {INT32_MIN, 0}}, // 32-bit arithmetic: the high bits fall off
        {27, {0, 0}},                           // a shift of 32 or more leaves nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        auto decoded = Decoded(blob, c.level);
        ASSERT_TRUE(decoded->IsValid());
        EXPECT_EQ(Points(*decoded, 0, 0), std::vector<MapPoint>{c.expected});
    }
}

TEST(ShapeCell, NamesAreUtf16BeforeVersion2064AndUtf8From2064)
{
    ShapeCellDesc cell;
    cell.elements = {Element(1, u"Main", {}), Element(2, u"Straße 東京", {})};
    const CStrA utf16 = Blob(cell, 0, /*utf8=*/false);
    const CStrA utf8 = Blob(cell, 0, /*utf8=*/true);

    // A name of 4 characters takes 8 bytes after its length word in UTF-16,
    // 4 in UTF-8: the second length word follows accordingly.
    EXPECT_EQ(U32At(utf16, 40) & 0xFFFF, 4u);
    // Each name is a 16-bit length followed by its characters, with no padding between names. The
    // second length is therefore at 40 + 2 + 8 = 50 here and at 46 in UTF-8. The length counts
    // 16-bit units in one encoding and bytes in the other.
    EXPECT_EQ(U32At(utf16, 40 + 2 + 8) & 0xFFFF, 9u);
    EXPECT_EQ(U32At(utf8, 40 + 2 + 4) & 0xFFFF, 14u); // ß in 2 bytes, each CJK character in 3

    for (const auto& [blob, options] : {std::pair{utf16, kUtf16Names}, std::pair{utf8, kUtf8Names}})
    {
        auto decoded = Decoded(blob, 0, options);
        ASSERT_TRUE(decoded->IsValid());
        EXPECT_EQ(Text(decoded->GetElementName(0)), u"Main");
        EXPECT_EQ(Text(decoded->GetElementName(1)), u"Straße 東京");
    }
}

TEST(ShapeCell, PicksTheNameFormOfTheMode)
{
    const std::u16string split(1, kShapeNativeLatinSplit);
    struct Case
    {
        std::u16string name;
        bool twoForms;
        u32 mode;
        std::u16string expected;
        std::u16string expectedShort;
    };
    // Modes 0 and 1 take the text before the split character, mode 2 the text after it, and mode 3
    // joins both with ", ". The choice covers only the section holding the split: "A|", "|R" and
    // "~R" around it survive. The short name ends at the first '|' or '~', so it is empty when the
    // result starts with '|'. Without the two-form flag the split character is ordinary text.
    const Case cases[] = {
        {u"N" + split + u"L", true, 0, u"N", u"N"},
        {u"N" + split + u"L", true, 1, u"N", u"N"},
        {u"N" + split + u"L", true, 2, u"L", u"L"},
        {u"N" + split + u"L", true, 3, u"N, L", u"N, L"},
        {u"N" + split + u"L|R", true, 1, u"N|R", u"N"},
        {u"N" + split + u"L|R", true, 2, u"L|R", u"L"},
        {u"|N" + split + u"L", true, 2, u"|L", u""},
        {u"~N" + split + u"L", true, 2, u"L", u"L"}, // a leading '~' is dropped
        {u"|N" + split + u"|L", true, 2, u"|L", u""},
        {u"A|N" + split + u"L|R", true, 2, u"A|L|R", u"A"},
        {u"A~N" + split + u"L~R", true, 1, u"A~N~R", u"A"},
        {u"N" + split + u"L", false, 2, u"N" + split + u"L", u"N" + split + u"L"},
        {u"Main~Alt", true, 2, u"Main~Alt", u"Main"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " case " << (&c - cases));
        ShapeCellDesc cell;
        cell.nativeLatinNames = c.twoForms;
        cell.elements = {Element(1, c.name, {})};
        for (bool utf8 : {false, true})
        {
            // The version has to change together with the encoding, since it decides how the name
            // bytes are read.
            auto decoded = Decoded(Blob(cell, 0, utf8), 0, ShapeNameOptions{utf8 ? 2064u : 2063u, c.mode});
            ASSERT_TRUE(decoded->IsValid());
            EXPECT_EQ(Text(decoded->GetElementName(0)), c.expected);
            EXPECT_EQ(Text(decoded->GetElementShortName(0)), c.expectedShort);
        }
    }
}

TEST(ShapeCell, RefusesBadUtf8AndNamesPastTheBlob)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"\xC3\xA9", true},          // é
        {"\xF0\x9F\x98\x80", true},  // a four-byte sequence
        {"\x80", false},             // a continuation byte first
        {"\xC3", false},             // cut short by the name's end
        {"\xE2\x82", false},         // cut short
        {"a\xC3(", false},           // a bad continuation byte
        {"\xC0\x80", false},         // an overlong lead
        {"\xFF", false},             // never a lead
        {"\xF5\x80\x80\x80", false}, // beyond U+10FFFF
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        ShapeCellDesc cell;
        // Each 'x' takes one byte in UTF-8, so the stored length already equals the number of test
        // bytes. They can then be written over the placeholders from 42 on, after the header's 40
        // bytes and the 2-byte length.
        cell.elements = {Element(1, std::u16string(c.bytes.size(), u'x'), {})};
        CStrA blob = Blob(cell, 0, /*utf8=*/true);
        for (size_t i = 0; i < c.bytes.size(); i++)
            blob.SetAt(static_cast<u32>(42 + i), c.bytes[i]);
        EXPECT_EQ(Decoded(blob, 0, kUtf8Names)->IsValid(), c.valid);
    }

    // A length that runs past the blob, in either encoding.
    ShapeCellDesc cell;
    cell.elements = {Element(1, u"Short", {})};
    for (bool utf8 : {false, true})
    {
        CStrA blob = Blob(cell, 0, utf8);
        // 1000 stays below the limit of 1024 characters, so the refusal comes from running past
        // the blob and not from the length limit.
        PatchU16(blob, 40, 1000);
        EXPECT_FALSE(Decoded(blob, 0, utf8 ? kUtf8Names : kUtf16Names)->IsValid());
    }
}

TEST(ShapeCell, RefusesNamesLongerThan1024)
{
    ShapeCellDesc cell;
    cell.elements = {Element(1, std::u16string(1024, u'n'), {})};
    CStrA blob = Blob(cell);
    EXPECT_TRUE(Decoded(blob)->IsValid());
    // The directory and an element record follow the name, so a 1025th character would still lie
    // inside the blob. Only the length limit can refuse it.
    PatchU16(blob, 40, 1025);
    auto refused = Decoded(blob);
    EXPECT_FALSE(refused->IsValid());
    EXPECT_EQ(refused->GetElementCount(), 0u);
}

TEST(ShapeCell, RefusesBrokenLayouts)
{
    const CStrA good = Blob(MixedCell());
    ASSERT_TRUE(Decoded(good)->IsValid());
    // Offsets in the header and the directory count from the end of the header. Adding data turns
    // them into blob positions; the values patched in below stay relative.
    const u32 data = kShapeCellHeaderSize;
    const u32 dataLength = good.GetLength() - data;
    const u32 dir = data + U32At(good, 28);
    const u32 elements = U32At(good, dir);
    const u32 points = U32At(good, dir + 4);
    const u32 parts = U32At(good, dir + 8);
    const u32 record0 = data + elements;
    // A part record starts with the index of its first point, followed at + 4 by its point count.
    const u32 part0 = data + parts;

    struct Case
    {
        const char* what;
        u32 at;
        u32 value;
        u32 keep = 0xFFFFFFFF; // bytes kept from the start
    };
    // Several values lie just beyond what is allowed: 5 elements where the table holds 4, or an
    // offset of dataLength + 1. The huge ones would expose a size computed without an overflow
    // check. The directory must come first, then elements, points and parts, and the points must
    // be aligned.
    const Case cases[] = {
        {"element count huge", 20, 0xFFFFFFFF},
        {"element table runs into the points", 20, 5},
        {"directory word count huge", 24, 0xFFFFFFFF},
        {"directory offset past the blob", 28, dataLength + 1},
        {"record size below the fields read", 32, 28},
        {"record size huge", 32, 0x10000000},
        {"name count beyond what the blob holds", 36, 0x7FFFFFFF},
        {"element table before the directory", dir, 0},
        {"element table past the blob", dir, dataLength + 4},
        {"points behind the parts", dir + 4, parts + 8},
        {"points misaligned", dir + 4, points + 2},
        {"parts past the blob", dir + 8, dataLength + 8},
        {"further table past the blob", dir + 12, dataLength + 1},
        {"first part past the part table", record0 + kShapeElemFirstPartAt, 1000},
        {"part count past the part table", record0 + kShapeElemPartCountAt, 0xFFFF},
        {"first point past the points", part0, 1000},
        {"point count past the points", part0 + 4, 0xFFFFFFFF},
        {"shorter than a header", 0, 0, 39},
        {"cut inside the part table", 0, 0, part0 + 12},
    };
    // Only the road filter drops records from this cell, while the park filter keeps the blob
    // whole. Both routes have to refuse a broken layout.
    const ShapeClassFilter roads{{1, {0xFFFFFFFF, 0xFFFFFFFF}}};
    const ShapeClassFilter parks{{2, {0, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CStrA blob = good;
        // The truncating cases are told apart by keep, and their at and value are ignored. The
        // part count is patched as 16 bits so that the rest of its word stays intact.
        if (c.keep != 0xFFFFFFFF)
            blob = good.Mid(0, c.keep);
        else if (c.at == record0 + kShapeElemPartCountAt)
            PatchU16(blob, c.at, static_cast<u16>(c.value));
        else
            PatchU32(blob, c.at, c.value);
        auto whole = Decoded(blob);
        EXPECT_FALSE(whole->IsValid());
        // A refused cell must look empty, so code that walks the elements without asking IsValid()
        // finds nothing to read.
        EXPECT_EQ(whole->GetElementCount(), 0u);
        EXPECT_EQ(whole->GetElementRecord(0), nullptr);
        EXPECT_FALSE(CShapeCell::CreateFiltered(blob, roads, 0, kUtf16Names)->IsValid());
        EXPECT_FALSE(CShapeCell::CreateFiltered(blob, parks, 0, kUtf16Names)->IsValid());
    }
}

TEST(ShapeCell, RoadFilterKeepsOnlyRoads)
{
    const CStrA blob = Blob(MixedCell());
    auto whole = Decoded(blob);
    ASSERT_TRUE(whole->IsValid());
    const ShapeClassFilter roads{{1, {0xFFFFFFFF, 0xFFFFFFFF}}};
    auto filtered = CShapeCell::CreateFiltered(blob, roads, 0, kUtf16Names);
    ASSERT_TRUE(filtered->IsValid());

    ASSERT_EQ(filtered->GetElementCount(), 2u);
    EXPECT_EQ(filtered->GetHeaderWord(kShapeWordElementCount), 2u);
    // Position in the filtered cell to position in the original: the roads are elements 0 and 2,
    // and they keep their order.
    const u32 kept[] = {0, 2};
    for (u32 n = 0; n < 2; n++)
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(filtered->GetElementClass(n), 1);
        EXPECT_EQ(filtered->GetElementName(n), whole->GetElementName(kept[n]));
        ASSERT_EQ(filtered->GetElementPartCount(n), whole->GetElementPartCount(kept[n]));
        EXPECT_EQ(Points(*filtered, n, 0), Points(*whole, kept[n], 0));
    }
    EXPECT_EQ(filtered->GetElement(0).attributes, 0x1234);
    // The tables behind the element table moved down by two records, and the
    // table at word 3 is carried along.
    const u32 removed = 2 * kShapeElemRecordSize;
    EXPECT_EQ(filtered->GetBlob().GetLength(), blob.GetLength() - removed);
    // Starts at 1 because word 0 locates the element table itself, the one being shortened. Points
    // and parts of the dropped elements stay in the blob, so the part and name indexes in the kept
    // records still hold.
    for (u32 i = 1; i < 4; i++)
        EXPECT_EQ(filtered->GetDirectoryWord(i), whole->GetDirectoryWord(i) - removed);
    EXPECT_EQ(std::memcmp(filtered->GetBlob().GetBytes() + 40 + filtered->GetDirectoryWord(3), "TABLE3!!", 8), 0);
}

TEST(ShapeCell, OtherFiltersKeepTheWholeBlob)
{
    const CStrA mixed = Blob(MixedCell());
    ShapeCellDesc roadsOnly;
    roadsOnly.elements = {Element(1, u"A", {{{0, 0}, {32, 32}}}), Element(1, u"B", {{{64, 0}}})};
    const CStrA roadBlob = Blob(roadsOnly);
    struct Case
    {
        const char* what;
        CStrA blob;
        ShapeClassFilter filter;
    };
    // Records are dropped only when the filter names class 1 alone and the cell holds something
    // else. A filter for class 2 leaves the roads and the river in place, so a caller cannot rely
    // on the result containing just the classes it asked for.
    const Case cases[] = {
        {"{2}", mixed, {{2, {0, 0}}}},
        {"{1, 2}", mixed, {{1, {0, 0}}, {2, {0, 0}}}},
        {"{1} on roads only", roadBlob, {{1, {0, 0}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto whole = Decoded(c.blob);
        auto filtered = CShapeCell::CreateFiltered(c.blob, c.filter, 0, kUtf16Names);
        ASSERT_TRUE(filtered->IsValid());
        EXPECT_EQ(filtered->GetBlob(), whole->GetBlob());
    }
}

TEST(ShapeCell, FilteredLoadRefusesBlobsOver512KiB)
{
    ShapeCellDesc cell = MixedCell();
    // 599600 bytes in one extra table put the blob above 0x80000 = 524288 while the rest of the
    // layout stays valid. A plain decode accepts that size; the filtered load refuses it even for
    // {2}, which would remove nothing.
    cell.extraTables = {ByteVector(600000 - 400, 0xAB)};
    const CStrA blob = Blob(cell);
    ASSERT_GT(blob.GetLength(), 0x80000u);
    EXPECT_TRUE(Decoded(blob)->IsValid());
    EXPECT_FALSE(CShapeCell::CreateFiltered(blob, {{1, {0, 0}}}, 0, kUtf16Names)->IsValid());
    EXPECT_FALSE(CShapeCell::CreateFiltered(blob, {{2, {0, 0}}}, 0, kUtf16Names)->IsValid());
}

TEST(ShapeCell, ElementAccessors)
{
    ShapeCellDesc desc = MixedCell();
    desc.elements.push_back(Element(4, u"Dot", {{{160, 192}}}));
    desc.elements.push_back(Element(5, u"Nothing", {}));
    CStrA blob = Blob(desc);
    // Element 5's name index points past the name list.
    const u32 records = 40 + U32At(blob, 40 + U32At(blob, 28));
    // An unknown name index does not invalidate the cell; the element's name just reads as empty.
    PatchU32(blob, records + 5 * kShapeElemRecordSize + kShapeElemNameAt, 99);
    auto cell = Decoded(blob);
    ASSERT_TRUE(cell->IsValid());

    const ShapeElementInfo info = cell->GetElement(0);
    EXPECT_EQ(info.value, 77u);
    EXPECT_EQ(info.attributes, 0x1234);
    EXPECT_EQ(info.flags, 9);
    EXPECT_EQ(info.elementClass, 1);
    EXPECT_EQ(Text(cell->GetElementShortName(1)), u"Park");
    EXPECT_EQ(Text(cell->GetElementShortName(2)), u"Bridge Road");

    struct Bounds
    {
        u32 n;
        MapRect expected;
    };
    // The corners come as largest x, smallest y, smallest x, largest y. Element 1 spans x 0 to 128
    // and y 64 to 992 over its two parts, hence {128, 64, 0, 992}. An element without points and
    // an index past the end both give a default MapRect.
    const Bounds bounds[] = {
        {0, {320, 0, 0, 640}},     {1, {128, 64, 0, 992}},                 // both parts
        {4, {160, 192, 160, 192}}, {5, MapRect()},         {6, MapRect()}, // no such element
    };
    for (const Bounds& b : bounds)
    {
        SCOPED_TRACE(b.n);
        EXPECT_EQ(cell->GetElementBounds(b.n), b.expected);
    }

    EXPECT_TRUE(cell->GetElementName(5).IsEmpty());
    EXPECT_EQ(cell->GetElementRecord(6), nullptr);
    // Element 1 has parts 0 and 1, and element 0 has part 0 only, so both calls ask for the first
    // index past the end.
    EXPECT_EQ(cell->GetPartPoints(1, 2), nullptr);
    EXPECT_EQ(cell->GetPartPointCount(0, 1), 0u);

    u32 characters = 0;
    for (const CStr& s : cell->GetNames())
        characters += s.GetLength();
    for (const CStr& s : cell->GetShortNames())
        characters += s.GetLength();
    // The size counts the blob plus two bytes for each character of the full and short names,
    // which are held as UTF-16 even when the blob stores UTF-8.
    EXPECT_EQ(cell->GetMemorySize(), blob.GetLength() + 2 * characters);
}

TEST(CShapeCellRef, CountsSharedReferences)
{
    CShapeCellRef a;
    EXPECT_FALSE(a);
    // The cell is never decoded, since counting does not depend on its content.
    a.Reset(std::make_unique<CShapeCell>(CStrA("x")));
    EXPECT_EQ(a.GetUseCount(), 1u);
    CShapeCell* cell = a.Get();
    {
        CShapeCellRef b = a;
        CShapeCellRef c;
        c = b;
        EXPECT_EQ(a.GetUseCount(), 3u);
        c = c; // self-assignment keeps the count
        EXPECT_EQ(a.GetUseCount(), 3u);
        // Moving hands over c's reference without adding one: c ends up empty and the owners are
        // a, b and d.
        CShapeCellRef d = std::move(c);
        EXPECT_FALSE(c);
        EXPECT_EQ(d.Get(), cell);
        EXPECT_EQ(a.GetUseCount(), 3u);
        // References order by the cell they point to, so three of them collapse into one entry.
        // The copies in the initializer list are gone by the end of the statement, leaving 3 + 1 =
        // 4.
        std::set<CShapeCellRef> set = {a, b, d};
        EXPECT_EQ(set.size(), 1u);
        EXPECT_EQ(a.GetUseCount(), 4u);
    }
    // Leaving the block destroyed b, d and the set, so only a still owns the cell.
    EXPECT_EQ(a.GetUseCount(), 1u);
    a.Reset(nullptr);
    EXPECT_FALSE(a);
    EXPECT_EQ(a.GetUseCount(), 0u);
}

TEST(CShapeCellRef, CopiesAndDropsFromManyThreads)
{
    CShapeCellRef shared;
    shared.Reset(std::make_unique<CShapeCell>(CStrA("cell")));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
    {
        // Each thread works on its own captured copy, so the threads share the cell and its count
        // but no reference object. The lambda is mutable because Release() changes that copy.
        threads.emplace_back([shared]() mutable {
            for (int i = 0; i < 20000; i++)
            {
                // Each pass adds two references and drops both at its end. With four threads doing
                // this 20000 times, a count that is not updated atomically is likely to end up
                // wrong.
                CShapeCellRef copy = shared;
                CShapeCellRef other;
                other = copy;
            }
            // Dropping the captured reference explicitly means the final count does not depend on
            // when the thread's closure is destroyed.
            shared.Release();
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Must come after the joins, when the reference in this function is the only one left.
    EXPECT_EQ(shared.GetUseCount(), 1u);
}
