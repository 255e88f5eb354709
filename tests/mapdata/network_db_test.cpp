/*
 * Checks that a network file written by NetworkWriter comes back through CNetworkDb with the right
 * ids, cells and result codes. The helpers build one small town, OpenDb writes it to a temporary
 * directory and makes the reader, and a test calls Open before it asks for anything else. An id is
 * the file's first id plus the cell's base plus an index; the same place in the upper half of the
 * ids names an element. Tests of refused input change the writer before the file is written.
 */
#include "core/byte_reader.h"
#include "core/text_convert.h"
#include "mapdata/network_db.h"
#include "tests/support/temp_dir.h"
#include "tools/mapwrite/network_writer.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
CStr Wide(const std::string& s)
{
    return Utf8ToWide(CStrA(s.c_str()));
}

// Two cells of a small town: cell 5010 with a crossing and cell 5012 with a
// dead end; ranges (stride 100, cells 0..9) and (stride 50, cells 10..13).
NetworkCellGraph Crossing()
{
    NetworkCellGraph g;
    // A node is x, y, the links that start there and the links that end there, so these lists must
    // agree with the links below: links 0 and 1 leave node 0 and end at nodes 1 and 2.
    g.nodes = {{0, 0, {0, 1}, {}}, {100, 0, {}, {0}}, {0, 100, {}, {1}}};
    g.links.resize(2);
    g.links[0] = {0xC0, 0, 1, {70001}, false, {120000, 0, 500, 0}};
    g.links[1] = {0x80, 0, 2, {70002, 70003}, false, {80000, 0, 300, 0}};
    return g;
}

NetworkCellGraph DeadEnd()
{
    NetworkCellGraph g;
    g.nodes = {{-50, 20, {0}, {}}, {-60, 20, {}, {0}}};
    g.links = {{0x40, 0, 1, {}, true, {1000, 1, 2, 3}}};
    return g;
}

// Detail part used for both cells. Node 0 has two targets and two level bytes, node 1 has one
// target and node 2 has none. Each packed list holds one word for one of the four levels, which is
// where the 11, 12 and 14 read back later come from.
NetworkCellDetail Detail()
{
    NetworkCellDetail d;
    d.nodes.resize(3);
    d.nodes[0].targets = {1, 2};
    d.nodes[0].packed = {{{1}, {2}, {3}, {4}}};
    d.nodes[0].levelBytes = {7, 8};
    d.nodes[1].targets = {0};
    d.nodes[1].packed = {{{11}, {12}, {13}, {14}}};
    d.hasLevel = {true, true, false, true}; // "NWC2" stays empty
    d.base = {0, 0, 0, 0};
    d.factor = {1, 1, 1, 1};
    d.hasLevelBytes = true;
    // The third field is the start node inside the cell: element 1 starts at node 2, which in cell
    // 5012 becomes global id 6100 + 2 = 6102.
    d.elements = {{0x80, {1, 2, 3, 4}, 0, {}, 0, 0}, {0xC0, {5, 6, 7, 8}, 2, {}, 0, 0}};
    return d;
}

// Cells 0 to 9 take 10 x 100 ids and cells 10 to 13 take 4 x 50, so one half holds 1200 ids and
// the second range starts at 1000. Cell 10 therefore starts at 5000 + 1000 = 6000 and cell 12 at
// 6100. The other cells lie in the ranges without entries, which the error checks rely on.
NetworkWriter TownWriter()
{
    NetworkWriter w;
    w.SetFirstId(5000);
    w.AddRange(/*stride=*/100, /*firstCell=*/0, /*cellCount=*/10);
    w.AddRange(/*stride=*/50, /*firstCell=*/10, /*cellCount=*/4);
    w.SetCellGraph(10, Crossing());
    w.SetCellDetail(10, Detail());
    w.SetCellGraph(12, DeadEnd());
    w.SetCellDetail(12, Detail());
    return w;
}

// Writes the file and makes the reader but leaves Open to the test, because its result is what
// several tests check. dir is declared before db, so the reader is destroyed before the directory
// object.
struct OpenDb
{
    explicit OpenDb(NetworkWriter w)
    {
        EXPECT_TRUE(w.Write(dir.Path("town.nw"))) << w.Error();
        db = std::make_unique<CNetworkDb>(Wide(dir.Path("town.nw")));
    }
    TempDir dir;
    std::unique_ptr<CNetworkDb> db;
};
}

TEST(NetworkDb, RangeTableGivesBasesAndConvertsIds)
{
    OpenDb f(TownWriter());
    CNetworkDb& db = *f.db;
    ASSERT_EQ(db.Open(), 0);
    EXPECT_EQ(db.GetFirstId(), 5000u);
    EXPECT_EQ(db.GetIdCount(), 2400u);
    ASSERT_EQ(db.GetRanges().size(), 2u);
    EXPECT_EQ(db.GetRanges()[0].base, 0u);
    EXPECT_EQ(db.GetRanges()[1].base, 1000u);
    EXPECT_EQ(db.GetLowerHalfSize(), 1200u);

    // An id is turned back by taking off the first id, then the half size if it lies in the upper
    // half, then the range's base: 7230 - 5000 - 1200 - 1000 = 30, and 30 / 50 is the range's
    // first cell, index 30. For 6107 this leaves 107, which is two cells further on, index 7.
    struct IdCase { u32 id; u32 cell; u16 index; };
    const IdCase ids[] = {
        {6030, 5010, 30},
        {7230, 5010, 30}, // the upper-half twin
        {5000, 5000, 0},
        {5999, 5009, 99},
        {6199, 5013, 49},
        {6107, 5012, 7},
    };
    for (const IdCase& c : ids)
    {
        SCOPED_TRACE(c.id);
        u32 cell = 0;
        u16 index = 0;
        ASSERT_EQ(db.FindLinkCell(c.id, cell, index), 0);
        EXPECT_EQ(cell, c.cell);
        EXPECT_EQ(index, c.index);
    }

    struct NodeCase { u32 cell, index; int result; u32 id; };
    const NodeCase nodes[] = {
        {5012, 7, 0, 6107},
        {5010, 30, 0, 6030},
        {5009, 99, 0, 5999},
        {4999, 0, 2, 1},   // below the first id
        {5014, 0, 2, 1},   // beyond the ranges
    };
    for (const NodeCase& c : nodes)
    {
        SCOPED_TRACE(c.cell);
        // Starts at 1 to show that a failing call leaves id as it was.
        u32 id = 1;
        EXPECT_EQ(db.GetGlobalNodeId(c.cell, c.index, id), c.result);
        EXPECT_EQ(id, c.id);
    }
    // FindCellRange takes the cell's number inside the file, not the global one that starts at
    // 5000.
    EXPECT_EQ(db.FindCellRange(9), 0u);
    EXPECT_EQ(db.FindCellRange(10), 1u);
    EXPECT_EQ(db.FindCellRange(14), kNoRange);
}

TEST(NetworkDb, LoadsCellsWithTheirFirstIdsAndElementIds)
{
    OpenDb f(TownWriter());
    CNetworkDb& db = *f.db;
    ASSERT_EQ(db.Open(), 0);

    CNetworkCell crossing;
    ASSERT_EQ(db.LoadCell(5010, &crossing, /*raw=*/false), 0);
    EXPECT_EQ(crossing.GetFirstGlobalId(), 6000u);
    ASSERT_EQ(crossing.GetLinkCount(), 2u);
    // Crossing() gives x as 100; the loaded record holds it times 32.
    EXPECT_EQ(NodeX(crossing.GetNodeRecord(1)), 3200);
    EXPECT_EQ(crossing.GetLinkShapeCount(1), 2);
    EXPECT_EQ(crossing.GetLinkShapeId(1, 1), 70003u);
    EXPECT_EQ(crossing.GetLinkValue(crossing.GetLinkRecord(0), 0, false), 120000u);

    CNetworkCell deadEnd;
    ASSERT_EQ(db.LoadCell(5012, &deadEnd, /*raw=*/true), 0);
    EXPECT_EQ(deadEnd.GetFirstGlobalId(), 6100u);
    EXPECT_EQ(deadEnd.GetLinkShapeCount(0), 0);
    EXPECT_TRUE(CanTraverseLink(deadEnd.GetLinkRecord(0), 0, 1));
    EXPECT_FALSE(CanTraverseLink(deadEnd.GetLinkRecord(0), 0, 0));

    CNetworkCell detail;
    ASSERT_EQ(db.LoadCellDetail(1, 5012, &detail), 0);
    const auto& elements = detail.GetElements();
    ASSERT_EQ(elements.size(), 2u);
    // Elements take the upper half: 6100 + 1200 + j.
    EXPECT_EQ(elements[0].GetGlobalId(), 7300u);
    EXPECT_EQ(elements[1].GetGlobalId(), 7301u);
    EXPECT_EQ(elements[1].GetStartNodeGlobalId(), 6102u);
    u32 cell = 0;
    u16 index = 0;
    ASSERT_EQ(db.FindLinkCell(elements[1].GetGlobalId(), cell, index), 0);
    EXPECT_EQ(cell, 5012u);
    EXPECT_EQ(index, 1);

    // Cells without entries, outside the ranges, or without a cell object.
    CNetworkCell none;
    // Result 3 means that the ranges cover the cell but nothing usable is stored for it, while 2
    // stands for a cell outside the ranges or a null object.
    EXPECT_EQ(db.LoadCell(5011, &none, false), 3);
    EXPECT_EQ(db.LoadCellDetail(0, 5011, &none), 3);
    EXPECT_EQ(db.LoadCell(5014, &none, false), 2);
    EXPECT_EQ(db.LoadCell(4000, &none, false), 2);
    EXPECT_EQ(db.LoadCell(5010, nullptr, false), 2);
    EXPECT_EQ(db.LoadCellDetail(0, 5010, nullptr), 2);
}

TEST(NetworkDb, LevelsReadTheirTablesModuloFourAndShareTheLevelBytes)
{
    OpenDb f(TownWriter());
    CNetworkDb& db = *f.db;
    ASSERT_EQ(db.Open(), 0);
    struct Case { u32 level; u32 value; };
    // Node 1's single entry per level: 11, 12, (none), 14.
    const Case cases[] = {{0, 11}, {1, 12}, {2, kMissingValue}, {3, 14},
                          {4, 11}, {5, 12}, {6, kMissingValue}, {7, 14}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        CNetworkCell cell;
        ASSERT_EQ(db.LoadCellDetail(c.level, 5010, &cell), 0);
        const CCellNodeTable& t = *cell.GetNodeTable();
        u16 target = 0;
        EXPECT_EQ(CNetworkCell::GetLinkTableValue(t, c.level, 1, 0, target), c.value);
        EXPECT_EQ(target, 0);
        // The levels share one list of level bytes, so levels 2 and 6 still read node 0's second
        // byte, 8, though their value table is empty.
        EXPECT_EQ(CNetworkCell::GetNodeListByte(t, c.level, 0, 1), 8);
    }
}

// A cell loaded again takes the detail part its file's cache keeps: what an
// earlier cell wrote into its own level tables and elements stays there.
TEST(NetworkDb, CellsLoadedAgainKeepTheFilesValuesWhatEarlierCellsWrote)
{
    OpenDb f(TownWriter());
    ASSERT_EQ(f.db->Open(), 0);
    CNetworkCell first;
    ASSERT_EQ(f.db->LoadCellDetail(1, 5010, &first), 0);
    // Level 1, node 1, entry 0 gets value 99 and byte 5. This and the element override must land
    // in the cell's own copy, or the next load from the same reader would see them.
    ASSERT_TRUE(first.StoreLevelEntry(1, 1, 0, 99, 5));
    const u32 values[4] = {40, 41, 42, 43};
    ASSERT_TRUE(first.OverrideElement(0, 0x40, values));

    // A second reader with its own file supplies the untouched values. Node 1 has no level byte in
    // Detail(), so the expected byte is taken from here and not written as a number.
    OpenDb fresh(TownWriter());
    ASSERT_EQ(fresh.db->Open(), 0);
    CNetworkCell reference;
    ASSERT_EQ(fresh.db->LoadCellDetail(1, 5010, &reference), 0);
    CNetworkCell again;
    ASSERT_EQ(f.db->LoadCellDetail(5, 5010, &again), 0); // level 5 reads level 1's tables
    u16 target = 0;
    EXPECT_EQ(CNetworkCell::GetLinkTableValue(*again.GetNodeTable(), 1, 1, 0, target), 12u);
    EXPECT_EQ(CNetworkCell::GetNodeListByte(*again.GetNodeTable(), 1, 1, 0),
              CNetworkCell::GetNodeListByte(*reference.GetNodeTable(), 1, 1, 0));
    ASSERT_EQ(again.GetElements().size(), 2u);
    EXPECT_EQ(again.GetElements()[0].GetFlags(), 0x80);
    EXPECT_EQ(again.GetElements()[0].GetValue(0), 1u);
    EXPECT_EQ(again.GetElements()[1].GetGlobalId(), reference.GetElements()[1].GetGlobalId());
    EXPECT_EQ(again.GetElements()[1].GetStartNodeGlobalId(), reference.GetElements()[1].GetStartNodeGlobalId());

    // The writer keeps its own values.
    EXPECT_EQ(CNetworkCell::GetLinkTableValue(*first.GetNodeTable(), 1, 1, 0, target), 99u);
    EXPECT_EQ(CNetworkCell::GetNodeListByte(*first.GetNodeTable(), 1, 1, 0), 5);
    EXPECT_EQ(first.GetElements()[0].GetValue(0), 40u);
}

TEST(NetworkDb, RefusesBrokenFilesAndMasterTables)
{
    // Builds a master record: a 16-bit range count, then for each range a 16-bit stride, a 32-bit
    // first cell and a 32-bit cell count, 10 bytes together. cut drops bytes from the end: 9
    // leaves one byte of the second range's stride, 4 removes just its count.
    auto master = [](std::vector<std::array<uint32_t, 3>> ranges, size_t cut = 0) {
        ByteWriter w;
        w.PutU16(static_cast<uint16_t>(ranges.size()));
        for (auto& r : ranges)
        {
            w.PutU16(static_cast<uint16_t>(r[0]));
            w.PutU32(r[1]);
            w.PutU32(r[2]);
        }
        ByteVector bytes = w.Bytes();
        bytes.resize(bytes.size() - cut);
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::function<void(NetworkWriter&)> change;
        int open;
    };
    // In the overflow cases, 65535 x 0x20000 is about 8.6 billion ids, and 100 cells from
    // 0xFFFFFFF0 on run 84 past 32 bits. A range cut inside its stride is refused, while one that
    // lost its count is taken as having no cells.
    const Case cases[] = {
        {"shapes magic", [](NetworkWriter& w) { w.Container().SetMagic(kShapesMagic); }, 3},
        {"kind 99", [](NetworkWriter& w) { w.Container().SetKind(99); }, 3},
        {"version 4", [](NetworkWriter& w) { w.Container().SetVersion(4); }, 3},
        {"no level 3 chunk", [](NetworkWriter& w) { w.OmitChunk("NWC3"); }, 3},
        {"no level byte chunk", [](NetworkWriter& w) { w.OmitChunk("NWE2"); }, 3},
        {"no master", [](NetworkWriter& w) { w.OmitChunk("NWMA"); }, 3},
        {"stride 0", [&](NetworkWriter& w) { w.SetMasterRecord(master({{100, 0, 10}, {0, 10, 4}})); }, 3},
        {"stride x count beyond 32 bits",
         [&](NetworkWriter& w) { w.SetMasterRecord(master({{65535, 0, 0x20000}, {50, 0x20000, 4}})); }, 3},
        {"cells beyond 32 bits", [&](NetworkWriter& w) { w.SetMasterRecord(master({{10, 0xFFFFFFF0u, 100}})); }, 3},
        {"second range cut inside its stride",
         [&](NetworkWriter& w) { w.SetMasterRecord(master({{100, 0, 10}, {50, 10, 4}}, 9)); }, 3},
        {"second range without its count (no cells)",
         [&](NetworkWriter& w) { w.SetMasterRecord(master({{100, 0, 10}, {50, 10, 4}}, 4)); }, 0},
        {"untouched", [](NetworkWriter&) {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NetworkWriter w = TownWriter();
        c.change(w);
        OpenDb f(w);
        EXPECT_EQ(f.db->Open(), c.open);
    }

    // A master record too short for its range count opens with no ranges.
    NetworkWriter w = TownWriter();
    // One byte cannot hold the 16-bit count. Lookups then fail with 2, even for cell 5010, whose
    // entries are in the file.
    w.SetMasterRecord({7});
    OpenDb f(w);
    ASSERT_EQ(f.db->Open(), 0);
    u32 cell = 0;
    u16 index = 0;
    EXPECT_EQ(f.db->FindLinkCell(6030, cell, index), 2);
    CNetworkCell none;
    EXPECT_EQ(f.db->LoadCell(5010, &none, false), 2);
}

TEST(NetworkDb, CorruptCellEntriesFailTheLoad)
{
    ByteVector blob = BuildCellBlob(Crossing());
    ByteReader header(blob.data() + kCellLinkTableAt, 4);
    uint32_t linkTable = 0;
    ASSERT_TRUE(header.ReadU32(linkTable));
    ByteVector badBlob = blob;
    // The link table's offset counts from byte 32 of the blob. One record further is link 1, with
    // its start node at byte 4; the graph has nodes 0 to 2, so 9 is out of range.
    badBlob[32 + linkTable + kLinkRecordSize + 4] = 9; // link 1 starts at a node beyond the nodes
    NetworkWriter w = TownWriter();
    w.SetCellEntry("NWCE", 10, badBlob);
    w.SetCellEntry("NWCB", 12, {1, 0}); // one node, but no table
    NetworkCellDetail d = Detail();
    ByteVector shortLevel = BuildDetailLevel(d, 1);
    shortLevel.resize(4);
    w.SetCellEntry("NWC1", 10, shortLevel);
    OpenDb f(w);
    ASSERT_EQ(f.db->Open(), 0);
    CNetworkCell cell;
    EXPECT_EQ(f.db->LoadCell(5010, &cell, false), 3);
    EXPECT_EQ(f.db->LoadCellDetail(0, 5012, &cell), 3);
    EXPECT_EQ(f.db->LoadCellDetail(1, 5010, &cell), 3);
    // The short level 1 entry of cell 5010 does not affect its level 0, and a cell object that
    // failed three loads can still take a good one.
    EXPECT_EQ(f.db->LoadCellDetail(0, 5010, &cell), 0);
}

// Each cell's inner-node count rides in the master table after the ranges;
// a file without the counts (or with too few) has inner nodes only.
TEST(NetworkDb, InnerNodeCountsComeWithTheMasterTable)
{
    NetworkWriter w = TownWriter();
    NetworkCellGraph crossing = Crossing();
    crossing.innerNodes = 1;
    w.SetCellGraph(10, crossing);
    OpenDb counted(w);
    ASSERT_EQ(counted.db->Open(), 0);
    CNetworkCell cell;
    ASSERT_EQ(counted.db->LoadCell(5010, &cell, false), 0);
    EXPECT_EQ(cell.GetInnerNodeCount(), 1u);
    EXPECT_EQ(counted.db->GetInnerNodeCount(5012), 2u) << "every node of a cell written without a count";
    EXPECT_EQ(counted.db->GetInnerNodeCount(5011), 0u) << "a cell not written";
    EXPECT_EQ(counted.db->GetInnerNodeCount(4999), 0xFFFFFFFFu);

    // The ranges alone, then one count short of the 14 cells.
    ByteWriter ranges;
    ranges.PutU16(2);
    ranges.PutU16(100);
    ranges.PutU32(0);
    ranges.PutU32(10);
    ranges.PutU16(50);
    ranges.PutU32(10);
    ranges.PutU32(4);
    // Both records lack a full set of 14 counts. With 13, the count for cell 10 is present and
    // says 1, yet the cell reports its 3 nodes: an incomplete set is dropped as a whole.
    for (u32 counts : {0u, 13u})
    {
        SCOPED_TRACE(counts);
        ByteWriter record = ranges;
        for (u32 c = 0; c < counts; c++)
            record.PutU16(1);
        NetworkWriter plain = TownWriter();
        plain.SetCellGraph(10, crossing);
        plain.SetMasterRecord(record.Bytes());
        OpenDb f(plain);
        ASSERT_EQ(f.db->Open(), 0);
        CNetworkCell loaded;
        ASSERT_EQ(f.db->LoadCell(5010, &loaded, false), 0);
        EXPECT_EQ(loaded.GetInnerNodeCount(), 3u);
    }
}
