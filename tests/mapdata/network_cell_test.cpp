/*
 * Checks the two forms in which a network cell is read: a blob of nodes, links and sequences, and
 * a detail entry with a node table, level values and elements. The network writer's functions
 * build valid input from small sample graphs, and most refusal tests overwrite single fields of it
 * at known offsets. A blob goes through Load in one step; a detail needs ParseBase first, then
 * ParseLevel and ParseLevelBytes. The link tests compare the rules for entering a link, by route
 * mode and by end, for both forms.
 */
#include "core/byte_reader.h"
#include "core/log.h"
#include "mapdata/network_cell.h"
#include "tools/mapwrite/network_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace
{
CStrA Bytes(const ByteVector& v)
{
    // The size is passed along because the data is full of zero bytes.
    return CStrA(v.data(), static_cast<u32>(v.size()));
}

uint32_t GetU32At(const ByteVector& b, size_t at)
{
    // The address is formed without a check, so the caller must keep at + 4 within the vector.
    ByteReader r(b.data() + at, 4);
    uint32_t v = 0;
    r.ReadU32(v);
    return v;
}

uint16_t GetU16At(const ByteVector& b, size_t at)
{
    // The shift binds tighter than the |, so bytes 34 12 in hex give 0x1234.
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

void PutU32At(ByteVector& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU16At(ByteVector& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Three nodes with list lengths (2, 1), (0, 0) and (1, 2); three links; two
// sequences.
NetworkCellGraph SampleGraph()
{
    NetworkCellGraph g;
    // A node is given as x, y and two lists of link indices. All lists share one table of 16-bit
    // words: node 0 takes words 0 to 2, node 1 none, node 2 words 3 to 5, and the two sequences
    // words 6 to 7 and word 8.
    g.nodes = {{10, -20, {0, 1}, {2}}, {1000, 5, {}, {}}, {-7, 3, {2}, {0, 1}}};
    g.links.resize(3);
    // A link is given as flags, start node, end node, shape ids, a switch and four values. Link 1
    // has no shape ids, which tests an empty run between two filled ones.
    g.links[0] = {kLinkEnterAtStart | kLinkEnterAtEnd, 0, 2, {900, 901}, false, {1500, 1, 500, 3}};
    g.links[1] = {kLinkEnterAtStart | kLinkMarked, 2, 0, {}, false, {10, 11, 12, 13}};
    g.links[2] = {kLinkEnterAtEnd | kLinkNoHighModes, 0, 2, {902}, false, {20, 21, 22, 23}};
    g.sequences = {{1, {0, 2}}, {3, {1}}};
    return g;
}

int Load(CNetworkCell& cell, const ByteVector& blob, bool raw)
{
    // The reader is gone when this returns while the tests go on using the cell, so the cell must
    // hold the data itself.
    CByteReader r(Bytes(blob));
    return cell.loeadext(r, raw);
}

// Three nodes with targets and per-level values; node 0 and 2 carry extra
// words; two elements.
NetworkCellDetail SampleDetail(uint8_t shift)
{
    NetworkCellDetail d;
    d.shift = shift;
    d.nodes.resize(3);
    d.nodes[0] = {100, 200, 7, kDetailNodeHasExtra | 0x0800 | 0x2000, 0xAABBCCDDu, {1, 2}, {}, {}, 0};
    d.nodes[1] = {-5, 6, 0, 0x1000, 0, {}, {}, {}, 0};
    d.nodes[2] = {7, 8, 0, kDetailNodeHasExtra | 0x4000, 0x11223344u, {0}, {}, {}, 0};
    // One list per level, with one packed value per target. 65535 stands for a missing value, and
    // level 2 has none at all.
    d.nodes[0].packed = {{{10, 65535}, {1, 2}, {}, {3, 4}}};
    d.nodes[2].packed = {{{20}, {5}, {}, {6}}};
    d.nodes[0].levelBytes = {0x11, 0x22};
    d.nodes[2].levelBytes = {0x33};
    d.hasLevel = {true, true, false, true};
    // A stored value unpacks as (base + packed) x factor: on level 0 the 10 becomes (5 + 10) x 3 =
    // 45.
    d.base = {5, 0, 0, 1};
    d.factor = {3, 1, 0, 10};
    d.hasLevelBytes = true;
    d.elements.resize(2);
    // The fields are flags, four values, the start node in this cell, extra words, the end node's
    // global id and one more value. Element 0 has no extra words and element 1 has two.
    d.elements[0] = {kLinkEnterAtStart | kLinkNoHighModes, {100, 101, 102, 103}, 2, {}, 9001, 77};
    d.elements[1] = {kLinkEnterAtEnd, {200, 201, 202, 203}, 0, {5555, 6666}, 9002, 88};
    return d;
}

// Parses a detail built by the writer; level values for every level given.
int LoadDetail(CNetworkCell& cell, const NetworkCellDetail& d)
{
    CByteReader base(Bytes(BuildDetailBase(d)));
    // The base has to come first, as levels are checked against its lists; without it ParseLevel
    // refuses. Loading stops at the first step that fails and returns its result.
    int result = cell.ParseBase(base);
    for (u32 k = 0; k < 4 && result == 0; k++)
    {
        // The writer gives no bytes for a level without values, and such a level is skipped, not
        // parsed as an empty one.
        ByteVector level = BuildDetailLevel(d, k);
        if (!level.empty())
        {
            CByteReader r(Bytes(level));
            result = cell.ParseLevel(k, r);
        }
    }
    if (result == 0 && d.hasLevelBytes)
    {
        CByteReader r(Bytes(BuildDetailLevelBytes(d)));
        result = cell.ParseLevelBytes(0, r);
    }
    return result;
}
}

TEST(NetworkCell, LoadWritesListStartsCoordinatesAndValueIndices)
{
    const ByteVector blob = BuildCellBlob(SampleGraph());
    CNetworkCell cell;
    ASSERT_EQ(Load(cell, blob, /*raw=*/false), 0);
    ASSERT_EQ(cell.GetNodeCount(), 3u);

    // Node 1 has no links, so it shares its start, 3, with node 2; a start alone does not tell
    // whether a list is empty.
    const u16 listStarts[] = {0, 3, 3};
    for (u32 r = 0; r < 3; r++)
        EXPECT_EQ(NodeListStart(cell.GetNodeRecord(r)), listStarts[r]) << r;
    // The sequences go on in the same table behind the nodes' six words.
    EXPECT_EQ(SequenceListStart(cell.GetSequenceRecord(0)), 6);
    EXPECT_EQ(SequenceListStart(cell.GetSequenceRecord(1)), 8);
    // Loading multiplies coordinates by 32: 10 becomes 320, -20 becomes -640 and -7 becomes -224.
    EXPECT_EQ(NodeX(cell.GetNodeRecord(0)), 320);
    EXPECT_EQ(NodeY(cell.GetNodeRecord(0)), -640);
    EXPECT_EQ(NodeX(cell.GetNodeRecord(2)), -224);

    // Link lists and sequence lists.
    const u8* node2 = cell.GetNodeRecord(2);
    // A node's two lists lie one behind the other, {2} and then {0, 1}, and k counts through both.
    const u16 node2Links[] = {2, 0, 1};
    for (u32 k = 0; k < 3; k++)
    {
        const u8* word = cell.GetLinkWordAddress(node2, k);
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(word[0] | word[1] << 8, node2Links[k]);
    }
    // Node 2 has three list words, so index 3 is refused instead of running on into sequence 0's
    // words.
    EXPECT_EQ(cell.GetLinkWordAddress(node2, 3), nullptr);
    EXPECT_EQ(cell.GetLinkWordAddress(cell.GetNodeRecord(1), 0), nullptr);
    EXPECT_EQ(cell.GetLinkWord(cell.GetSequenceRecord(0), 1), 2);
    // Past the end of a sequence the answer is 0xFFFF, which cannot be mistaken for link 0.
    EXPECT_EQ(cell.GetLinkWord(cell.GetSequenceRecord(0), 2), 0xFFFF);
    EXPECT_EQ(SequenceKind(cell.GetSequenceRecord(1)), 3);

    // Shape ids: runs of 2, 0 and 1 words, the last ending at link 0's block.
    const u16 counts[] = {2, 0, 1};
    for (u32 k = 0; k < 3; k++)
        EXPECT_EQ(cell.GetLinkShapeCount(k), counts[k]) << k;
    EXPECT_EQ(cell.GetLinkShapeId(0, 1), 901u);
    EXPECT_EQ(cell.GetLinkShapeId(2, 0), 902u);
    // A missing shape id reads as 0.
    EXPECT_EQ(cell.GetLinkShapeId(2, 1), 0u);
    // Each link has four values, and the index stored at loading is that of the last one: 4 x 0 +
    // 3 = 3 and 4 x 2 + 3 = 11.
    EXPECT_EQ(LinkValueIndex(cell.GetLinkRecord(0)), 3);
    EXPECT_EQ(LinkValueIndex(cell.GetLinkRecord(2)), 11);

    EXPECT_EQ(cell.GetNodeRecord(3), nullptr);
    EXPECT_EQ(cell.GetLinkRecord(3), nullptr);
    EXPECT_EQ(cell.GetSequenceRecord(2), nullptr);
    EXPECT_TRUE(IsLinkFlagged(cell.GetLinkRecord(1)));
    EXPECT_FALSE(IsLinkFlagged(cell.GetLinkRecord(0)));
}

TEST(NetworkCell, ValueBlocksAreCopiedUnlessLoadedRaw)
{
    const ByteVector blob = BuildCellBlob(SampleGraph());
    const u32 n = static_cast<u32>(blob.size());
    {
        CNetworkCell cell;
        ASSERT_EQ(Load(cell, blob, /*raw=*/false), 0);
        // Four values of 4 bytes make a block of 16 bytes per link. The copies of the three blocks
        // are appended behind the blob, so link 1's copy starts at n + 16.
        EXPECT_EQ(cell.GetDataLength(), n + 16 * 3);
        const u8* link1 = cell.GetLinkRecord(1);
        u8* block = cell.GetLinkValueBlock(link1);
        EXPECT_EQ(block, cell.GetData() + n + 16);
        EXPECT_EQ(cell.GetLinkValue(link1, 2, /*fromCopy=*/true), 12u);
        block[8] = 99; // an override of value 2 goes to the copy
        EXPECT_EQ(cell.GetLinkValue(link1, 2, /*fromCopy=*/true), 99u);
        // Indices 4 to 7 read the same four values again, so 6 answers with value 2 and sees the
        // override too. The original in the blob stays at 12.
        EXPECT_EQ(cell.GetLinkValue(link1, 6, /*fromCopy=*/true), 99u);
        EXPECT_EQ(cell.GetLinkValue(link1, 2, /*fromCopy=*/false), 12u);
        EXPECT_EQ(cell.GetLinkValue(cell.GetLinkRecord(0), 0, false), 1500u);
    }
    {
        CNetworkCell cell;
        ASSERT_EQ(Load(cell, blob, /*raw=*/true), 0);
        EXPECT_EQ(cell.GetDataLength(), n);
        const u8* link1 = cell.GetLinkRecord(1);
        // Without copies the block lies in the blob itself. The blocks are its last bytes, so link
        // 1's, the last but one, starts 32 bytes before the end.
        EXPECT_EQ(cell.GetLinkValueBlock(link1), cell.GetData() + n - 2 * 16);
        // Asking a raw cell for the copy falls back to the original values.
        EXPECT_EQ(cell.GetLinkValue(link1, 3, /*fromCopy=*/true), 13u);
    }
    CNetworkCell cell;
    ASSERT_EQ(Load(cell, blob, false), 0);
    const u8 foreign[10] = {};
    // The record must come from this cell's own link table; a pointer from elsewhere, or one into
    // the middle of a record as below, gives null.
    EXPECT_EQ(cell.GetLinkValueBlock(foreign), nullptr);
    EXPECT_EQ(cell.GetLinkValue(foreign, 0, false), kMissingValue);
    EXPECT_EQ(cell.GetLinkValueBlock(cell.GetLinkRecord(0) + 1), nullptr);
}

TEST(NetworkCell, MisalignedEntryLoadsAndWarnsInTheLog)
{
    ByteVector blob = BuildCellBlob(SampleGraph());
    // Two bytes more spoil the alignment of the entry's size without touching any table, so the
    // cell still loads.
    blob.push_back(0);
    blob.push_back(0);
    Log::Instance().SetEnabled(true);
    CNetworkCell cell;
    EXPECT_EQ(Load(cell, blob, false), 0);
    std::vector<CStr> lines;
    Log::Instance().GetLastLines(lines, 1);
    // Switched off again before the first ASSERT, which would leave the test early and keep the
    // log on for later tests.
    Log::Instance().SetEnabled(false);
    ASSERT_EQ(lines.size(), 1u);
    // Just the 28 characters of the fixed beginning are compared; the rest of the line may vary.
    EXPECT_EQ(lines[0].Left(28), CStr(u"loeadext() alignment warning"));
}

TEST(NetworkCell, RefusesBlobsThatOverrunTheirTables)
{
    const ByteVector good = BuildCellBlob(SampleGraph());
    // The offsets in the header count from its end at byte 32, so an offset equal to the blob's
    // size already lies beyond it.
    const uint32_t nodeTable = 32 + GetU32At(good, kCellNodeTableAt);
    const uint32_t linkTable = 32 + GetU32At(good, kCellLinkTableAt);
    const uint32_t listTable = 32 + GetU32At(good, kCellListTableAt);
    const size_t n = good.size();
    struct Case
    {
        const char* name;
        std::function<void(ByteVector&)> damage;
    };
    // A link record has 10 bytes: flags at 0, shape reference at 2, start node at 4, end node at 6
    // and value index at 8. So linkTable + 10 + 4 is link 1's start node, and 3 is the first index
    // that is too high for three nodes. In the coordinate case, 0x7FFFFFFF / 16 still fits 32
    // signed bits, but 32 times that does not. The small value area leaves 16 bytes where three
    // blocks need 48.
    const Case cases[] = {
        {"shorter than its header", [](ByteVector& b) { b.resize(20); }},
        {"node count above 16 bits", [](ByteVector& b) { PutU32At(b, kCellNodeCountAt, 0x10000); }},
        {"node table past the end", [=](ByteVector& b) { PutU32At(b, kCellNodeTableAt, n); }},
        {"node table offset wraps", [](ByteVector& b) { PutU32At(b, kCellNodeTableAt, 0xFFFFFFF0u); }},
        {"link table past the end", [](ByteVector& b) { PutU32At(b, kCellLinkCountAt, 1000); }},
        {"sequence table past the end", [](ByteVector& b) { PutU32At(b, kCellSequenceCountAt, 1000); }},
        {"list table past the end", [=](ByteVector& b) { b[nodeTable + 10] = 200; }},
        {"value area too small for the link blocks",
         [=](ByteVector& b) { PutU32At(b, kCellValueAreaAt, n - 32 - 16); }},
        {"value area past the end", [=](ByteVector& b) { PutU32At(b, kCellValueAreaAt, n); }},
        {"link start node beyond the nodes", [=](ByteVector& b) { PutU16At(b, linkTable + 10 + 4, 3); }},
        {"link end node beyond the nodes", [=](ByteVector& b) { PutU16At(b, linkTable + 20 + 6, 0xFFFF); }},
        {"node list names a missing link", [=](ByteVector& b) { PutU16At(b, listTable, 3); }},
        {"sequence list names a missing link", [=](ByteVector& b) { PutU16At(b, listTable + 2 * 6, 9); }},
        {"shape references run backwards", [=](ByteVector& b) { PutU16At(b, linkTable + 2, 3); }},
        {"shape reference beyond the value blocks", [=](ByteVector& b) { PutU16At(b, linkTable + 22, 50); }},
        {"coordinate overflows when scaled", [=](ByteVector& b) { PutU32At(b, nodeTable + 12, 0x7FFFFFFF / 16); }},
        {"value blocks over the list table", // lists that would otherwise pass: all link 0
         [=](ByteVector& b) {
             // The last 48 bytes are the three value blocks. Filled with zeros they read as lists
             // of link 0, which is a valid index, so the overlap is the one thing left to refuse.
             PutU32At(b, kCellListTableAt, n - 32 - 48);
             std::fill(b.end() - 48, b.end(), 0);
         }},
        {"sequences written over the link value indices",
         [=](ByteVector& b) {
             // Offsets count from the end of the header, so 32 is taken off again; + 8 is the
             // value index field of link 0. A single sequence keeps the table well within the
             // blob.
             PutU32At(b, kCellSequenceTableAt, linkTable - 32 + 8);
             PutU32At(b, kCellSequenceCountAt, 1);
         }},
    };
    for (const Case& c : cases)
    {
        for (bool raw : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (raw ? " (raw)" : ""));
            ByteVector bytes = good;
            c.damage(bytes);
            CNetworkCell cell;
            EXPECT_NE(Load(cell, bytes, raw), 0);
            // A refused blob is not kept, so no record of it can be reached afterwards.
            EXPECT_FALSE(cell.HasBlob());
            EXPECT_EQ(cell.GetLinkRecord(0), nullptr);
        }
    }
}

// A sequence across cells (kind 5) names its links by global id, two words
// each: its words are not checked against the cell's links, but its length
// must be even and hold two links at least.
TEST(NetworkCell, SequencesAcrossCellsHoldGlobalIds)
{
    struct Case
    {
        std::vector<uint16_t> words;
        bool loads;
        std::vector<u32> ids;
    };
    // The low word comes first: 0x0005, 0x0001 is link 0x10005. Three words leave half an id over,
    // and two words name just one link.
    const Case cases[] = {
        {{0x0005, 0x0001, 0xFFFF, 0x0002}, true, {0x10005, 0x2FFFF}},
        {{1, 0, 2, 0, 3, 0}, true, {1, 2, 3}},
        {{1, 0, 2}, false, {}},
        {{1, 0}, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.words.size());
        NetworkCellGraph g = SampleGraph();
        // The sample already has two sequences, so this one gets index 2.
        g.sequences.push_back({kSequenceAcrossCells, c.words});
        CNetworkCell cell;
        ASSERT_EQ(Load(cell, BuildCellBlob(g), false) == 0, c.loads);
        if (!c.loads)
            continue;
        const u8* record = cell.GetSequenceRecord(2);
        ASSERT_EQ(CNetworkCell::LinkCountAcross(record), c.ids.size());
        for (u32 k = 0; k < c.ids.size(); k++)
            EXPECT_EQ(cell.GetGlobalLinkAcross(record, k), c.ids[k]);
        // One past the last link answers with all ones.
        EXPECT_EQ(cell.GetGlobalLinkAcross(record, static_cast<u32>(c.ids.size())), 0xFFFFFFFFu);
        EXPECT_EQ(CNetworkCell::LinkCountAcross(cell.GetSequenceRecord(0)), 0u) << "kind 1";
    }
}

TEST(NetworkCell, EmptyCellLoads)
{
    CNetworkCell cell;
    ASSERT_EQ(Load(cell, BuildCellBlob({}), false), 0);
    // Just the 32-byte header: with no links, no value copies are appended either.
    EXPECT_EQ(cell.GetDataLength(), 32u);
    EXPECT_EQ(cell.GetNodeRecord(0), nullptr);
}

TEST(LinkTraversal, EachRouteModeFollowsTheFlags)
{
    // One character per mode 0..7: Y may enter, N may not.
    struct Case { u16 flags; const char* atStart; const char* atEnd; };
    // 0x80 opens the start and 0x40 the end. 0x20 then closes the start for odd modes, 0x10 does
    // the same for the end, and 0x100 closes modes 4 to 7 at both. Thus 0x80 | 0x20 | 0x100 leaves
    // modes 0 and 2 at the start and none at the end.
    const Case cases[] = {
        {0x00, "NNNNNNNN", "NNNNNNNN"},
        {0x80, "YYYYYYYY", "NNNNNNNN"},
        {0x40, "NNNNNNNN", "YYYYYYYY"},
        {0xC0, "YYYYYYYY", "YYYYYYYY"},
        {0xC0 | 0x20, "YNYNYNYN", "YYYYYYYY"},
        {0xC0 | 0x10, "YYYYYYYY", "YNYNYNYN"},
        {0xC0 | 0x100, "YYYYNNNN", "YYYYNNNN"},
        {0x80 | 0x20 | 0x100, "YNYNNNNN", "NNNNNNNN"},
        {0xC0 | 0x30 | 0x100, "YNYNNNNN", "YNYNNNNN"},
        {0xC0 | 0x0C, "YYYYYYYY", "YYYYYYYY"}, // marking does not matter
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        // A link record from node 3 to node 4, and an element starting at 3.
        ByteVector link(10, 0);
        PutU16At(link, 0, c.flags);
        PutU16At(link, 4, 3);
        PutU16At(link, 6, 4);
        NetworkCellDetail d;
        // Four nodes make the element's start node 3 a valid index; otherwise ParseBase would
        // refuse it.
        d.nodes.resize(4);
        d.elements = {{c.flags, {}, 3, {}, 0, 0}};
        CNetworkCell cell;
        CByteReader base(Bytes(BuildDetailBase(d)));
        ASSERT_EQ(cell.ParseBase(base), 0);
        const CNetworkElement& element = cell.GetElements()[0];
        for (u32 mode = 0; mode < 8; mode++)
        {
            SCOPED_TRACE(mode);
            EXPECT_EQ(CanTraverseLink(link.data(), mode, 3), c.atStart[mode] == 'Y');
            EXPECT_EQ(CanTraverseLink(link.data(), mode, 4), c.atEnd[mode] == 'Y');
            EXPECT_EQ(CanTraverseLinkEntry(element, mode, 3), c.atStart[mode] == 'Y');
            // An element knows only its start node within the cell, so a different number, here 9,
            // counts as the other end.
            EXPECT_EQ(CanTraverseLinkEntry(element, mode, 9), c.atEnd[mode] == 'Y');
        }
        for (u32 mode : {8u, 100u})
        {
            // Modes from 8 up are refused, even where the flags open both ends.
            EXPECT_FALSE(CanTraverseLink(link.data(), mode, 3));
            EXPECT_FALSE(CanTraverseLinkEntry(element, mode, 4));
        }
    }
    struct Marked { u16 flags; bool marked; };
    // Both bits, 0x08 and 0x04, must be set; one alone does not mark a link.
    for (const Marked& m : {Marked{0x0C, true}, Marked{0x08, false}, Marked{0x04, false}, Marked{0xFFFF, true}})
    {
        ByteVector link(10, 0);
        PutU16At(link, 0, m.flags);
        EXPECT_EQ(IsLinkFlagged(link.data()), m.marked) << m.flags;
    }
}

TEST(NetworkCellDetail, ReadsListsLevelsAndExtraWords)
{
    // The shift changes how the tables are laid out but not what they say, so the same answers are
    // expected for both.
    for (uint8_t shift : {0, 2})
    {
        SCOPED_TRACE(int(shift));
        CNetworkCell cell;
        ASSERT_EQ(LoadDetail(cell, SampleDetail(shift)), 0);
        const CCellNodeTable& t = *cell.GetNodeTable();
        EXPECT_EQ(t.GetNodeCount(), 3u);
        EXPECT_EQ(t.GetNodeX(0), 100);
        EXPECT_EQ(t.GetNodeY(1), 6);
        EXPECT_EQ(CNetworkCell::GetNodeListLength(t, 0), 2u);
        EXPECT_EQ(CNetworkCell::GetNodeListLength(t, 1), 0u);
        EXPECT_EQ(CNetworkCell::GetNodeListLength(t, 3), 0u);

        struct Case { u32 k, r, i; u32 value; u16 target; };
        // The columns are level, node, list index, value and target. Levels 4 to 7 read levels 0
        // to 3. A missing value does not hide the target, which stays valid; beyond the list or
        // the nodes the target becomes 0xFFFF as well.
        const Case cases[] = {
            {0, 0, 0, 45, 1},                     // (5 + 10) x 3
            {0, 0, 1, kMissingValue, 2},          // packed 65535
            {1, 0, 1, 2, 2},
            {3, 2, 0, 70, 0},                     // (1 + 6) x 10
            {4, 0, 0, 45, 1},                     // level 4 reads level 0
            {2, 0, 0, kMissingValue, 1},          // no values for level 2
            {6, 2, 0, kMissingValue, 0},
            {0, 0, 2, kMissingValue, 0xFFFF},     // beyond the list
            {0, 7, 0, kMissingValue, 0xFFFF},     // beyond the nodes
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.k << "/" << c.r << "/" << c.i);
            u16 target = 0;
            EXPECT_EQ(CNetworkCell::GetLinkTableValue(t, c.k, c.r, c.i, target), c.value);
            EXPECT_EQ(target, c.target);
        }
        EXPECT_EQ(CNetworkCell::GetNodeListByte(t, 0, 0, 1), 0x22);
        EXPECT_EQ(CNetworkCell::GetNodeListByte(t, 0, 2, 0), 0x33);
        EXPECT_EQ(CNetworkCell::GetNodeListByte(t, 1, 2, 0), 255); // bytes given for level 0 only
        // 255 is the answer for a missing byte, here because node 0's list has two entries.
        EXPECT_EQ(CNetworkCell::GetNodeListByte(t, 0, 0, 2), 255);

        EXPECT_EQ(CNetworkCell::GetNodeExtraWord(t, 0), 0xAABBCCDDu);
        // A node without the extra flag answers with all ones.
        EXPECT_EQ(CNetworkCell::GetNodeExtraWord(t, 1), 0xFFFFFFFFu);
        EXPECT_EQ(CNetworkCell::GetNodeExtraWord(t, 2), 0x11223344u);
        // The flag for a level is 0x0800 shifted left by the level: node 0 has 0x0800 and 0x2000,
        // so levels 0 and 2. Level 4 is set for all three nodes although none carries a flag for
        // it.
        const u32 levelFlags[3][5] = {{1, 0, 1, 0, 1}, {0, 1, 0, 0, 1}, {0, 0, 0, 1, 1}};
        for (u32 r = 0; r < 3; r++)
            for (u32 level = 0; level < 5; level++)
                EXPECT_EQ(CNetworkCell::GetNodeLevelFlag(t, r, level), levelFlags[r][level]) << r << "/" << level;

        const auto& elements = cell.GetElements();
        ASSERT_EQ(elements.size(), 2u);
        EXPECT_EQ(elements[0].GetStartNode(), 2);
        EXPECT_EQ(elements[0].GetEndNodeGlobalId(), 9001u);
        EXPECT_EQ(elements[0].GetValueB(), 77u);
        EXPECT_EQ(elements[0].GetValue(1), 101u);
        EXPECT_EQ(elements[0].GetValue(5), kMissingValue); // flag 0x100
        // Index 5 reads value 1 here, as this element lacks the flag that shuts out the high
        // indices.
        EXPECT_EQ(elements[1].GetValue(5), 201u);
        EXPECT_EQ(elements[1].GetExtraCount(), 2u);
        EXPECT_EQ(elements[1].GetExtra(1), 6666u);
        EXPECT_EQ(elements[1].GetExtra(2), 0u);
    }
    CNetworkElement fresh;
    // An element that was never filled gives missing marks, not zeros that would look like real
    // nodes or values.
    EXPECT_EQ(fresh.GetValue(0), kMissingValue);
    EXPECT_EQ(fresh.GetStartNode(), 0xFFFF);
    EXPECT_EQ(fresh.GetGlobalId(), 0xFFFFFFFFu);
    EXPECT_EQ(fresh.GetExtraCount(), 0u);
}

// Hand-laid node tables pin where a list entry's level value sits: with
// shift 0 at list index + i - r, with shift 2 at (list index << 2) + i.
TEST(NetworkCellDetail, LevelValueIndexFollowsTheShift)
{
    struct Case { u16 nodeWord; std::vector<u16> table; u32 r; std::vector<u16> values; u32 expect[2]; };
    // The first two words of the values are base 0 and factor 1, so the packed words come out
    // unchanged from the third on. In the first case node 1's entry 0 sits at 3 + 0 - 1 = 2, which
    // is 13, and its list has no entry 1. In the second, (1 << 2) + 0 = 4 and 5 give 21 and 22;
    // the four 9s would show up if the wrong index were used.
    const Case cases[] = {
        // Shift 0, two nodes: lists at words 16 (list index 0) and 19 (index 3).
        {2,
         {16, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,
          2, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         1, {0, 1, 11, 12, 13}, {13, kMissingValue}},
        // Shift 2, one node: T[0] = 3 units, list index 1, so the list is at
        // word 16 and its entries' values at 4 + i.
        {static_cast<u16>(1 | 2 << 12),
         {3, 5, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
          2, 0, 0, 0},
         0, {0, 1, 9, 9, 9, 9, 21, 22}, {21, 22}},
    };
    // Words 2..9 of the first table are positions, then the node records:
    // node 0's list index at word 12, node 1's at word 15.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nodeWord);
        const std::vector<u16>& table = c.table;
        ByteWriter w;
        w.PutU16(c.nodeWord);
        const u32 shift = c.nodeWord >> 12;
        // The table length is stored in units of 1 << shift words, 20 >> 2 = 5 in the second case,
        // so the table must fill whole units.
        w.PutU16(static_cast<u16>(table.size() >> shift));
        for (u16 word : table)
            w.PutU16(word);
        w.PutU16(0); // no elements
        ByteWriter values;
        for (u16 v : c.values)
            values.PutU16(v);
        CNetworkCell cell;
        CByteReader base(Bytes(w.Bytes()));
        ASSERT_EQ(cell.ParseBase(base), 0);
        CByteReader level(Bytes(values.Bytes()));
        ASSERT_EQ(cell.ParseLevel(0, level), 0);
        for (u32 i = 0; i < 2; i++)
        {
            u16 target = 0;
            EXPECT_EQ(CNetworkCell::GetLinkTableValue(*cell.GetNodeTable(), 0, c.r, i, target), c.expect[i]) << i;
        }
    }
}

// Counts beyond their fields (12 bits of nodes, 16 of elements) were written
// cut, so the file silently lost nodes or arcs.
TEST(NetworkCellDetail, WriterRefusesCountsBeyondTheirFields)
{
    NetworkCellDetail nodes;
    // One more than the mask would be stored as 0 nodes; the mask itself is the largest count that
    // fits. The same holds for 0x10000 and 0xFFFF elements below.
    nodes.nodes.resize(kDetailNodeCountMask + 1);
    EXPECT_FALSE(ChooseDetailShift(nodes));
    nodes.nodes.resize(kDetailNodeCountMask);
    EXPECT_TRUE(ChooseDetailShift(nodes));

    NetworkCellDetail elements;
    elements.nodes.resize(1);
    elements.elements.resize(0x10000);
    EXPECT_FALSE(ChooseDetailShift(elements));
    elements.elements.resize(0xFFFF);
    EXPECT_TRUE(ChooseDetailShift(elements));
}

TEST(NetworkCellDetail, RefusesEntriesThatOverrunTheirTables)
{
    const NetworkCellDetail sample = SampleDetail(0);
    const ByteVector good = BuildDetailBase(sample);
    // Word w of T sits at byte 4 + 2w; with 3 nodes the records start at word
    // 14 (flags at 15 + 3r, list index at 16 + 3r).
    auto T = [](uint32_t w) { return 4 + 2 * w; };
    // The entry starts with the node word and the table length, 4 bytes in all. With shift 0 the
    // length is in words.
    const uint32_t tableWords = GetU16At(good, 2);
    // Word 0 of the table tells where the lists begin, and word 16 is node 0's list index relative
    // to that. The word found there is the list's length, and the targets follow it.
    const uint32_t firstList = GetU16At(good, T(0)) + GetU16At(good, T(16));
    const uint32_t elements = T(tableWords);
    // Element 0 follows the count: flags at +2, padding, values from +6,
    // start node at +22, extra count at +24.
    struct Case
    {
        const char* name;
        std::function<void(ByteVector&)> damage;
        int result;
    };
    // The result names the part that failed: 1 for the node table and 2 for the elements behind
    // it. Setting node 1's list index to 0 is refused because with shift 0 its first value would
    // sit at 0 + 0 - 1, before the table.
    const Case cases[] = {
        {"empty entry", [](ByteVector& b) { b.clear(); }, 1},
        {"table too short for the node records", [](ByteVector& b) { PutU16At(b, 2, 10); }, 1},
        {"table length past the entry", [](ByteVector& b) { PutU16At(b, 2, 0xFFFF); }, 1},
        {"shift makes the table huge", [](ByteVector& b) { b[1] = static_cast<uint8_t>(0xF0); }, 1},
        {"list index beyond the table", [=](ByteVector& b) { PutU16At(b, T(16), 0x7FFF); }, 1},
        {"list length past the table", [=](ByteVector& b) { PutU16At(b, T(firstList), 0x7FFF); }, 1},
        {"target beyond the nodes", [=](ByteVector& b) { PutU16At(b, T(firstList + 1), 3); }, 1},
        {"list before its node's entries", [=](ByteVector& b) { PutU16At(b, T(16 + 3), 0); }, 1},
        {"extra words beyond the table", [=](ByteVector& b) { PutU16At(b, T(1), 0x7000); }, 1},
        {"element count past the entry", [=](ByteVector& b) { PutU16At(b, elements, 1000); }, 2},
        {"element cut short", [=](ByteVector& b) { b.resize(elements + 20); }, 2},
        {"element start node beyond the nodes", [=](ByteVector& b) { PutU16At(b, elements + 22, 3); }, 2},
        {"element extras past the entry", [=](ByteVector& b) { PutU16At(b, elements + 24, 1000); }, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ByteVector bytes = good;
        c.damage(bytes);
        CNetworkCell cell;
        CByteReader r(Bytes(bytes));
        EXPECT_EQ(cell.ParseBase(r), c.result);
        // No element is left behind, even when the node table was fine and the fault came later.
        EXPECT_TRUE(cell.GetElements().empty());
    }

    // Level tables too short for the lists, and levels before any base.
    CNetworkCell cell;
    CByteReader base(Bytes(good));
    ASSERT_EQ(cell.ParseBase(base), 0);
    ByteVector values = BuildDetailLevel(sample, 0);
    // Two bytes less is one packed value less than the lists need. The level is refused as a whole
    // and not marked as present.
    values.resize(values.size() - 2);
    CByteReader shortValues(Bytes(values));
    EXPECT_EQ(cell.ParseLevel(0, shortValues), 2);
    EXPECT_FALSE(cell.GetNodeTable()->HasLevelValues(0));
    ByteVector bytes = BuildDetailLevelBytes(sample);
    bytes.pop_back();
    CByteReader shortBytes(Bytes(bytes));
    EXPECT_EQ(cell.ParseLevelBytes(4, shortBytes), 2);
    CNetworkCell empty;
    CByteReader any(Bytes(BuildDetailLevel(sample, 0)));
    // Without a base there are no lists to measure the level against, which gives 1, unlike the 2
    // for a table that is too short.
    EXPECT_EQ(empty.ParseLevel(0, any), 1);
}
