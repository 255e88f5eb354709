#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/network_db_set.h"
#include "mapdata/region_table.h"
#include "tests/support/temp_dir.h"
#include "tools/mapwrite/network_writer.h"
#include "tools/mapwrite/region_numbering.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace
{
CStr Wide(const std::string& s)
{
    return Utf8ToWide(CStrA(s.c_str()));
}

u32 RegionFirst(const char16_t* code, const char16_t* stem)
{
    // Only the start of the region's id range is returned. EXPECT_TRUE doesn't stop the test, so
    // an unknown region is reported here and the caller still goes on with the returned value.
    u32 first = 0, end = 0;
    EXPECT_TRUE(RegionIdRange(0, code, stem, first, end));
    return first;
}

// Writes into a folder made on the way.
bool WriteIn(NetworkWriter w, const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return w.Write(path);
}

std::vector<std::pair<u32, u32>> Parse(const std::string& bytes)
{
    // The size is passed explicitly because packed data is full of zero bytes, which a C string
    // would end at.
    return ParseLinkFile(reinterpret_cast<const u8*>(bytes.data()), bytes.size());
}

// Builds the packed form of a link file: a marker word, the pair count, then the words, each with
// its low byte first. The count is written as given and not checked against the words, so a test
// can make the two disagree.
std::string Packed(u32 count, const std::vector<u32>& words)
{
    std::string s;
    auto put = [&](u32 v)
    {
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(0x000000FFu);
    put(count);
    for (u32 w : words)
        put(w);
    return s;
}

// One cell (relative 0) with two links and three detail nodes; every level
// packs (2 + p) x 10.
NetworkWriter RegionWriter(u32 firstId)
{
    NetworkCellGraph g;
    // The link lists of the nodes must agree with the links below: link 0 runs from node 0 to node
    // 1 and link 1 from node 0 to node 2, so node 0 lists both as outgoing and the others list one
    // incoming each.
    g.nodes = {{0, 0, {0, 1}, {}}, {100, 0, {}, {0}}, {0, 100, {}, {1}}};
    g.links.resize(2);
    g.links[0] = {0xC0, 0, 1, {}, true, {120000, 0, 500, 0}};
    g.links[1] = {0x80, 0, 2, {}, true, {80000, 0, 300, 0}};

    NetworkCellDetail d;
    d.nodes.resize(3);
    d.nodes[0].targets = {1, 2};
    // One row for each of the four levels, one byte per target. With base 2 and factor 10, node 0
    // reads as (2 + 5) x 10 = 70 to node 1 and (2 + 6) x 10 = 80 to node 2; node 1's 9 reads as
    // 110. Node 2 has no targets.
    d.nodes[0].packed = {{{5, 6}, {5, 6}, {5, 6}, {5, 6}}};
    d.nodes[0].levelBytes = {7, 8};
    d.nodes[1].targets = {0};
    d.nodes[1].packed = {{{9}, {9}, {9}, {9}}};
    d.nodes[1].levelBytes = {3};
    d.hasLevel = {true, true, true, true};
    d.base = {2, 2, 2, 2};
    d.factor = {10, 10, 10, 10};
    d.hasLevelBytes = true;
    d.elements = {{0x80, {1, 2, 3, 4}, 0, {}, 0, 0}, {0xC0, {5, 6, 7, 8}, 2, {}, 0, 0}};

    NetworkWriter w;
    w.SetFirstId(firstId);
    // The range takes 4 x 100 = 400 ids, so element ids start 400 after the first id. Only cell 0
    // is given content.
    w.AddRange(/*stride=*/100, /*firstCell=*/0, /*cellCount=*/4);
    w.SetCellGraph(0, g);
    w.SetCellDetail(0, d);
    return w;
}

// Costs from each start node to each node; records the searches.
class FakeSearch : public IShortestPathSearch
{
public:
    int Search(CNetworkCell&, const CCellNodeTable& table, u32 level, u32 start,
               std::vector<PathSearchResult>& results) override
    {
        // Recorded before the failure check, so a failing search still counts as a call. On
        // failure the results are left untouched.
        calls.emplace_back(level, start);
        if (failing.count(start))
            return 1;
        // One entry per node of the cell; an entry left at its default means the node was not
        // reached.
        results.assign(table.GetNodeCount(), PathSearchResult());
        if (start == 0)
        {
            results[1] = {125, 0x12};
            // node 2 not reached
        }
        // A cost of 15 is below the smallest value the tables can hold, 2 x 10 = 20, which tests
        // the lower limit of the packing.
        if (start == 1)
            results[0] = {15, 0x34};
        return 0;
    }
    std::vector<std::pair<u32, u32>> calls;
    std::set<u32> failing; // start nodes whose search fails
};

// A loaded set with one region file. The writer numbers its ids from 0 and is then renumbered into
// the region's range, and the file name is in upper case, so loading also depends on names
// matching regardless of case. Countries and folder are registered before Load, which takes no
// arguments and finds its files through the country list.
struct Fixture
{
    Fixture()
    {
        first = RegionFirst(u"aut", u"aut");
        NetworkWriter w = RegionWriter(0);
        EXPECT_TRUE(NumberAsRegion(w, 2064, u"aut", u"aut"));
        EXPECT_TRUE(WriteIn(w, dir.Path("maps/AUT.NW")));
        countries.AddKnownCountries();
        countries.AddDataPath(Wide(dir.Path("maps")));
        set.SetPathSearch(&search);
        EXPECT_EQ(set.Load(), 0);
    }
    u32 LinkId(u32 k) const { return first + k; }
    // Elements are numbered after the 400 ids of the region's cell range.
    u32 ElementId(u32 e) const { return first + 400 + e; }

    TempDir dir;
    CCountryList countries;
    CNetworkDbSet set{countries};
    FakeSearch search;
    u32 first = 0;
};

u32 Level(const CNetworkCell& cell, u32 k, u32 r, u32 i)
{
    u16 target = 0;
    // The look-up also hands back the entry's target node, which these tests don't need.
    return CNetworkCell::GetLinkTableValue(*cell.GetNodeTable(), k, r, i, target);
}
}

TEST(LinkFile, ParsesPackedAndTextForms)
{
    using Pairs = std::vector<std::pair<u32, u32>>;
    struct Case
    {
        const char* name;
        std::string bytes;
        Pairs expected;
    };
    // Pairs are kept only when whole. In the first text case the trailing 40 has no partner and is
    // dropped; the packed count of 5 is cut down to the one pair that three words can hold. A
    // number too large for 32 bits ends the text, so the 5 after it is not read either.
    const Case cases[] = {
        {"text", "10 20 30 20 40", {{10, 20}, {30, 20}}},
        {"text separators", "1,2\n3;x4\r\n", {{1, 2}, {3, 4}}},
        {"text overflow stops", "1 2 99999999999 5", {{1, 2}}},
        {"empty", "", {}},
        {"packed", Packed(1, {7, 8}), {{7, 8}}},
        {"packed count beyond the data", Packed(5, {7, 8, 9}), {{7, 8}}},
        {"packed header only", Packed(0, {}), {}},
        {"packed short header", std::string("\xFF\x01", 2), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.bytes), c.expected) << c.name;
}

TEST(NetworkDbSet, LoadsLinkFilesIntoAliasTables)
{
    TempDir dir;
    // The two files overlap on node 20, one in text form and one packed, so its aliases have to be
    // merged across files. Mixed-case names are used on purpose to cover file matching.
    ASSERT_TRUE(dir.WriteFile("m/Aut.Lnk", "10 20 30 20 40"));
    ASSERT_TRUE(dir.WriteFile("m/d51.LNK", Packed(2, {50, 60, 11, 20})));
    CCountryList countries;
    countries.AddKnownCountries();
    countries.AddDataPath(Wide(dir.Path("m")));
    CNetworkDbSet set(countries);
    EXPECT_EQ(set.Load(), 0);

    const u32* aliases = set.FindNodeAliases(20);
    ASSERT_NE(aliases, nullptr);
    // The first word is the number of aliases that follow, here 3, so the array spans 1 +
    // aliases[0] words. The aliases come in file order: 10 and 30 from the first file, then 11
    // from the second.
    EXPECT_EQ(std::vector<u32>(aliases, aliases + 1 + aliases[0]), (std::vector<u32>{3, 10, 30, 11}));
    aliases = set.FindNodeAliases(60);
    ASSERT_NE(aliases, nullptr);
    EXPECT_EQ(std::vector<u32>(aliases, aliases + 2), (std::vector<u32>{1, 50}));
    // Aliases are filed under the second number of a pair only, so 10, which appears just as a
    // first number, has none.
    EXPECT_EQ(set.FindNodeAliases(10), nullptr);

    // The reverse direction, from first number to second. The result is a signed 64-bit value so
    // that -1 can mean "no link" without colliding with a 32-bit id; 40 was the unpaired number.
    const std::pair<u32, i64> linked[] = {{30, 20}, {10, 20}, {11, 20}, {50, 60}, {20, -1}, {40, -1}};
    for (const auto& [a, b] : linked)
        EXPECT_EQ(set.FindLinkedNode(a), b) << a;
}

TEST(NetworkDbSet, FirstFolderWinsAndWrongFirstIdsAreLeftOut)
{
    TempDir dir;
    const u32 aut = RegionFirst(u"aut", u"aut");
    const u32 d52 = RegionFirst(u"deu", u"d52");
    ASSERT_TRUE(WriteIn(RegionWriter(aut), dir.Path("a/aut.nw")));
    ASSERT_TRUE(dir.WriteFile("b/aut.nw", "not a network file"));
    ASSERT_TRUE(WriteIn(RegionWriter(aut), dir.Path("b/d51.nw"))); // numbered as another region
    ASSERT_TRUE(WriteIn(RegionWriter(d52), dir.Path("b/D52.nw")));
    CCountryList countries;
    countries.AddKnownCountries();
    countries.AddDataPath(Wide(dir.Path("a")));
    countries.AddDataPath(Wide(dir.Path("b")));
    CNetworkDbSet set(countries);
    // The result is non-zero although two files, a/aut.nw and b/D52.nw, are loaded and usable: a
    // rejected file does not undo the others.
    EXPECT_EQ(set.Load(), 2);
    EXPECT_EQ(set.GetDbCount(), 2u);

    ASSERT_NE(set.FindDb(aut), nullptr);
    ASSERT_NE(set.FindDb(d52 + 5), nullptr);
    // The id count covers the region's whole numbering range, up to the first id of the next
    // region, not just the ids the small file uses.
    EXPECT_EQ(set.FindDb(d52 + 5)->GetIdCount(), RegionFirst(u"deu", u"d53") - d52);
    EXPECT_EQ(set.FindDb(RegionFirst(u"deu", u"d51")), nullptr);
    EXPECT_FALSE(set.IsElementId(aut + 399));
    EXPECT_TRUE(set.IsElementId(aut + 400));
    EXPECT_EQ(set.LoadCell(0, 12345), nullptr);
    u32 cell = 0;
    u16 index = 0;
    // Id 7 belongs to no loaded region, so no cell can be found for it.
    EXPECT_EQ(set.FindLinkCell(7, cell, index), 2);
}

TEST(NetworkDbSet, LinkOverrideAppliesToCellAndLevelsAndIsRemoved)
{
    Fixture f;
    {
        // Read in its own scope so this cell is released before the override is set; the values
        // serve as the file's baseline.
        auto cell = f.set.LoadCell(1, f.first);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(Level(*cell, 1, 0, 0), 70u);
        EXPECT_EQ(LinkFlags(cell->GetLinkRecord(0)), 0xC0);
    }

    CLinkAttrRecord record;
    record.flags = 0x40;
    record.id = f.LinkId(0);
    // Groups A and B get different numbers so that the reads below show which group the last
    // argument of GetLinkValue picks: false reads A, true reads B.
    record.groupA = {1, 2, 3, 4};
    record.groupB = {5, 6, 7, 8};
    f.set.SetLinkAttributes(record);
    EXPECT_EQ(f.set.HasLinkOverride(f.LinkId(0)), 1);
    EXPECT_EQ(f.set.HasLinkOverride(f.LinkId(1)), 0);

    auto cell = f.set.LoadCell(1, f.first);
    ASSERT_NE(cell, nullptr);
    const u8* link = cell->GetLinkRecord(0);
    EXPECT_EQ(LinkFlags(link), 0x40);
    for (u32 k = 0; k < 4; ++k)
    {
        EXPECT_EQ(cell->GetLinkValue(link, k, false), 1 + k);
        EXPECT_EQ(cell->GetLinkValue(link, k, true), 5 + k);
    }
    // Link 1 has no override, so it keeps the file's value in group B as well.
    EXPECT_EQ(cell->GetLinkValue(cell->GetLinkRecord(1), 0, true), 80000u);

    // Level 1 only was searched, once per node; costs packed against base 2, factor 10.
    EXPECT_EQ(f.search.calls, (std::vector<std::pair<u32, u32>>{{1, 0}, {1, 1}, {1, 2}}));
    const CCellNodeTable& table = *cell->GetNodeTable();
    // 125 / 10 gives 12, less the base 2 gives 10, which unpacks to (2 + 10) x 10 = 120. Packing
    // rounds down to a multiple of the factor.
    EXPECT_EQ(Level(*cell, 1, 0, 0), 120u);        // 125 -> packed 10
    EXPECT_EQ(Level(*cell, 1, 0, 1), kMissingValue); // not reached
    EXPECT_EQ(Level(*cell, 1, 1, 0), 20u);         // below base x factor -> 0
    // The search's byte 0x12 is stored with its two halves swapped, as 0x21; an unreached entry
    // holds 255.
    EXPECT_EQ(CNetworkCell::GetNodeListByte(table, 1, 0, 0), 0x21);
    EXPECT_EQ(CNetworkCell::GetNodeListByte(table, 1, 0, 1), 255);
    EXPECT_EQ(CNetworkCell::GetNodeListByte(table, 1, 1, 0), 0x43);

    // Level 5 shares level 1's tables: no new search. Level 0 is rebuilt.
    auto again = f.set.LoadCell(5, f.first);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Level(*again, 5, 0, 0), 120u);
    EXPECT_EQ(f.search.calls.size(), 3u);
    auto level0 = f.set.LoadCell(0, f.first);
    ASSERT_NE(level0, nullptr);
    EXPECT_EQ(f.search.calls.size(), 6u);

    // A raw load and the base cell.
    auto raw = f.set.LoadCell(1, f.first, true);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(LinkFlags(raw->GetLinkRecord(0)), 0xC0);
    auto base = f.set.LoadBaseCell(f.first);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(LinkFlags(base->GetLinkRecord(0)), 0x40);
    EXPECT_EQ(base->GetLinkValue(base->GetLinkRecord(0), 0, false), 5u); // group B over group A
    // The two raw loads shared the file's prepared graph: the override went
    // into the base cell's own bytes only.
    EXPECT_EQ(LinkFlags(raw->GetLinkRecord(0)), 0xC0);
    EXPECT_EQ(raw->GetLinkValue(raw->GetLinkRecord(0), 0, false), 120000u);

    f.set.RemoveLinkAttributes(f.LinkId(0));
    EXPECT_EQ(f.set.HasLinkOverride(f.LinkId(0)), 0);
    auto restored = f.set.LoadCell(1, f.first);
    ASSERT_NE(restored, nullptr);
    link = restored->GetLinkRecord(0);
    EXPECT_EQ(LinkFlags(link), 0xC0);
    EXPECT_EQ(restored->GetLinkValue(link, 0, false), 120000u);
    // Without an override both groups read the file's single set of values, so B equals A again.
    EXPECT_EQ(restored->GetLinkValue(link, 0, true), 120000u);
    EXPECT_EQ(Level(*restored, 1, 0, 0), 70u);
}

// Without a search the level entries of an overridden cell used to become
// cost 0 (free to cross), and a failing search left 0 for its node too.
TEST(NetworkDbSet, LevelTablesKeepFileValuesWithoutSearchAndWhereTheSearchFails)
{
    Fixture f;
    // The fixture installed the search, so it is taken out before the first cell is loaded; this
    // also keeps the call list empty for the check further down.
    f.set.SetPathSearch(nullptr);
    CLinkAttrRecord record;
    record.flags = 0x40;
    record.id = f.LinkId(0);
    record.groupA = {1, 2, 3, 4};
    f.set.SetLinkAttributes(record);
    {
        auto cell = f.set.LoadCell(1, f.first);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(LinkFlags(cell->GetLinkRecord(0)), 0x40); // the link override still applies
        EXPECT_EQ(Level(*cell, 1, 0, 0), 70u);
        EXPECT_EQ(Level(*cell, 1, 0, 1), 80u);
        EXPECT_EQ(Level(*cell, 1, 1, 0), 110u);
    }

    // Installed later, the search rebuilds the level; node 0's search fails
    // and node 0 keeps the file's values.
    f.set.SetPathSearch(&f.search);
    f.search.failing = {0};
    {
        auto cell = f.set.LoadCell(1, f.first);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(f.search.calls, (std::vector<std::pair<u32, u32>>{{1, 0}, {1, 1}, {1, 2}}));
        EXPECT_EQ(Level(*cell, 1, 0, 0), 70u);
        EXPECT_EQ(Level(*cell, 1, 0, 1), 80u);
        EXPECT_EQ(Level(*cell, 1, 1, 0), 20u); // searched: 15, below base x factor
    }

    // Node 0 found once, then failing after the next override: it keeps the
    // values its last search found.
    f.search.failing.clear();
    // Setting the same record again makes the next load search the level anew. That search
    // succeeds for node 0 and leaves 120 and "not reached" as its latest values, in place of the
    // file's 70 and 80.
    f.set.SetLinkAttributes(record);
    ASSERT_NE(f.set.LoadCell(1, f.first), nullptr);
    f.search.failing = {0, 1};
    record.flags = 0x80;
    f.set.SetLinkAttributes(record);
    auto cell = f.set.LoadCell(1, f.first);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(Level(*cell, 1, 0, 0), 120u);
    EXPECT_EQ(Level(*cell, 1, 0, 1), kMissingValue);
    EXPECT_EQ(Level(*cell, 1, 1, 0), 20u);
}

// The look-ups read tables that a reload rebuilds; they used to do so
// without the set's lock.
TEST(NetworkDbSet, LookupsWhileAnotherThreadReloads)
{
    TempDir dir;
    const u32 aut = RegionFirst(u"aut", u"aut");
    ASSERT_TRUE(WriteIn(RegionWriter(aut), dir.Path("m/aut.nw")));
    std::string pairs;
    // Pair i links 1000 + i to 10 + i % 7, so the reader can compute each expected answer from its
    // index. Node 10 gets 1000, 1007 and so on, with 1000 first.
    for (u32 i = 0; i < 2000; ++i)
        pairs += std::to_string(1000 + i) + " " + std::to_string(10 + i % 7) + "\n";
    ASSERT_TRUE(dir.WriteFile("m/aut.lnk", pairs));
    CCountryList countries;
    countries.AddKnownCountries();
    countries.AddDataPath(Wide(dir.Path("m")));
    CNetworkDbSet set(countries);
    ASSERT_EQ(set.Load(), 0);

    std::atomic<bool> done{false};
    std::atomic<int> lookups{0};
    // Mismatches are counted in an atomic and checked on the main thread after the join, rather
    // than asserted inside the reader.
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done)
        {
            // The reader compares FindDb's pointer with null and never follows it, since a reload
            // may delete the object behind it.
            const u32 k = static_cast<u32>(lookups % 2000);
            u32 cell = 0;
            u16 index = 0;
            // Each look-up sees the tables before or after a reload, never
            // half made.
            if (set.FindLinkedNode(1000 + k) != 10 + k % 7 || set.FindDb(aut) == nullptr ||
                set.FindLinkCell(aut + 1, cell, index) != 0 || set.IsElementId(aut + 1))
                wrong++;
            // The node ids read the file found for the cell while a reload
            // may be deleting it.
            u32 id = 0;
            if (set.GetGlobalNodeId(cell, index, id) != 0 || id != aut + 1 || set.GetUpperHalfId(cell, index, id) != 0)
                wrong++;
            // Done only for one index in 64, so most rounds run without the reader holding the
            // lock itself and the look-ups have to do their own locking.
            if (k % 64 == 0)
            {
                // What FindNodeAliases returns is used under the set's lock.
                plat::CsLock hold(set.GetLock());
                const u32* aliases = set.FindNodeAliases(10);
                if (!aliases || aliases[0] == 0 || aliases[1] != 1000)
                    wrong++;
            }
            lookups++;
        }
    });
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(set.Load(), 0);
    done = true;
    // The reader uses the set and the counters by reference, so it must end before they go out of
    // scope.
    reader.join();
    EXPECT_GT(lookups, 0);
    EXPECT_EQ(wrong, 0);
}

TEST(NetworkDbSet, ElementOverrideReplacesFlagsAndLevelValues)
{
    Fixture f;
    CLinkAttrRecord record;
    record.flags = 0x1234;
    record.id = f.ElementId(1);
    record.groupA = {11, 12, 13, 14};
    f.set.SetLinkAttributes(record);

    auto cell = f.set.LoadCell(2, f.first);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->GetElements().size(), 2u);
    EXPECT_EQ(cell->GetElements()[1].GetFlags(), 0x1234);
    // Level 2 picks the third number of group A, 13. Element 0 has no override and still gives the
    // file's 3.
    EXPECT_EQ(cell->GetElements()[1].GetValue(2), 13u);
    EXPECT_EQ(cell->GetElements()[0].GetValue(2), 3u);

    record.groupA = {21, 22, 23, 24}; // a replaced record does not reach loaded cells
    f.set.SetLinkAttributes(record);
    EXPECT_EQ(cell->GetElements()[1].GetValue(0), 11u);
}

TEST(NetworkDbSet, GetLinkAttributesReadsAndKeepsOnlyWholeRecords)
{
    Fixture f;
    CCellHolder holder;
    CLinkAttrRecord out;

    // No override set for the cell: values read, nothing stored.
    EXPECT_EQ(f.set.GetLinkAttributes(0, f.LinkId(1), out, holder), 0);
    EXPECT_EQ(out.flags, 0x80u);
    EXPECT_EQ(out.groupA, (std::array<u32, 4>{80000, 0, 300, 0}));
    // The file holds one set of values per link, so a plain read fills the three groups alike.
    EXPECT_EQ(out.groupB, out.groupA);
    EXPECT_EQ(out.groupC, out.groupA);
    EXPECT_EQ(f.set.HasLinkOverride(f.LinkId(1)), 0);

    EXPECT_EQ(f.set.GetLinkAttributes(0, f.ElementId(0), out, holder), 0);
    EXPECT_EQ(out.flags, 0x80u);
    EXPECT_EQ(out.groupA, (std::array<u32, 4>{1, 2, 3, 4}));

    // Id 5 lies outside the loaded region. The call fails with 1, yet the record still carries the
    // requested id.
    EXPECT_EQ(f.set.GetLinkAttributes(0, 5, out, holder), 1);
    EXPECT_EQ(out.id, 5u);

    // With an override set for the cell, a read record is stored and returned unchanged later.
    CLinkAttrRecord other;
    other.id = f.LinkId(0);
    other.flags = 0xC0;
    // These are link 0's own file values, so the override changes nothing in the cell's content;
    // what matters is that the cell now has one.
    other.groupA = other.groupB = {120000, 0, 500, 0};
    f.set.SetLinkAttributes(other);

    EXPECT_EQ(f.set.GetLinkAttributes(0, f.LinkId(1), out, holder), 0);
    EXPECT_EQ(f.set.HasLinkOverride(f.LinkId(1)), 1);
    EXPECT_EQ(f.set.GetLinkAttributes(0, f.LinkId(1), out, holder), 0);
    EXPECT_EQ(out.flags, 0x80u);
    EXPECT_EQ(out.groupA[0], 80000u);

    // An index beyond the cell's links fails and leaves no closing record behind.
    EXPECT_EQ(f.set.GetLinkAttributes(0, f.LinkId(7), out, holder), 2);
    EXPECT_EQ(f.set.HasLinkOverride(f.LinkId(7)), 0);
    auto cell = f.set.LoadCell(0, f.first);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(LinkFlags(cell->GetLinkRecord(1)), 0x80);
    EXPECT_EQ(cell->GetLinkValue(cell->GetLinkRecord(1), 0, false), 80000u);
}
