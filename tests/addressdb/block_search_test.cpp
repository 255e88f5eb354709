// The searches over the block summaries against a brute-force scan of every
// record: for keys and names at and around every block boundary (each
// block's first and last search form and all their prefixes), the block
// search lands at the lower bound, and the ranges hold exactly the blocks
// with matching records (give or take the block before).
#include "core/translit.h"
#include "tests/addressdb/address_test_db.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct Item
{
    u32 key;
    CStrA form; // upper-case search form, as the summaries hold it
    u32 block;
};

bool IsPrefix(const CStrA& p, const CStrA& t)
{
    return p.GetLength() <= t.GetLength() && t.Mid(0, p.GetLength()) == p;
}

// (key, form) against (key, name): -1, 0, 1.
int Compare(const Item& item, u32 key, const CStrA& name, bool ignoreKey)
{
    if (!ignoreKey && item.key != key)
        return item.key < key ? -1 : 1;
    const int c = item.form.Compare(name);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

struct Query
{
    u32 key;
    CStrA name;
};

// Keys and names at every block boundary: first and last records of each
// block, every prefix of their forms, and a key either side.
std::vector<Query> BoundaryQueries(const std::vector<Item>& items, u32 blockCount, bool keyed)
{
    std::vector<Query> queries;
    for (u32 b = 0; b < blockCount; b++)
    {
        for (const Item& item : items)
        {
            if (item.block != b)
                continue;
            const bool edge =
                &item == &items.front() || &item == &items.back() || (&item - 1)->block != b || (&item + 1)->block != b;
            if (!edge)
                continue;
            for (u32 n = 0; n <= item.form.GetLength(); n++)
            {
                queries.push_back({item.key, item.form.Mid(0, n)});
                if (keyed)
                {
                    queries.push_back({item.key + 1, item.form.Mid(0, n)});
                    if (item.key > 0)
                        queries.push_back({item.key - 1, item.form.Mid(0, n)});
                }
            }
            queries.push_back({item.key, item.form + "~"});
        }
    }
    return queries;
}

// Blocks holding records of the key whose forms begin with the prefix.
bool MatchingBlocks(const std::vector<Item>& items, const Query& q, bool ignoreKey, u32& a, u32& b)
{
    bool any = false;
    for (const Item& item : items)
    {
        if ((ignoreKey || item.key == q.key) && IsPrefix(q.name, item.form))
        {
            if (!any)
                a = item.block;
            b = item.block;
            any = true;
        }
    }
    return any;
}

// The block of the first record at or after (key, name); the last block
// when there is none.
u32 LowerBoundBlock(const std::vector<Item>& items, const Query& q, bool ignoreKey, u32 blockCount)
{
    for (const Item& item : items)
    {
        if (Compare(item, q.key, q.name, ignoreKey) >= 0)
            return item.block;
    }
    return blockCount - 1;
}

struct BlockSearch : testing::Test
{
    void SetUp() override
    {
        AddressDbWriter w(SmallBlocks(3));
        // Municipalities with shared beginnings and equal names, so runs of
        // equal forms cross block boundaries.
        const char16_t* const places[] = {u"Aach",   u"Aachen", u"Aalen",   u"Ahlen",    u"Ährensburg", u"Berg",
                                          u"Berg",   u"Berg",   u"Berg",    u"Bergen",   u"Bergheim",   u"Berlin",
                                          u"Bernau", u"Bonn",   u"Ulm",     u"Ulmen",    u"Ülzen",      u"Zell",
                                          u"Zell",   u"Zell",   u"Zwickau", u"Öhringen", u"B",          u"A"};
        std::vector<u32> handles;
        for (const char16_t* name : places)
        {
            MunicipalityRecord m;
            m.name = name;
            handles.push_back(w.AddMunicipality(m));
        }
        // Streets: from one to five per municipality, equal names within a
        // municipality, so that blocks begin in one municipality and end in
        // the next.
        const char16_t* const streets[] = {
            u"Am Markt",    u"Bahnhofstraße", u"Bahnhofstraße", u"Bergstraße",  u"Dorfstraße", u"Hauptstraße",
            u"Hauptstraße", u"Hauptstraße",   u"Kirchweg",      u"Lindenallee", u"Z",          u"Zur Mühle"};
        const u32 streetCount = sizeof streets / sizeof streets[0];
        for (u32 i = 0; i < handles.size(); i++)
        {
            for (u32 k = 0; k < i % 5 + 1; k++)
            {
                StreetRecord s;
                s.municipality = static_cast<i32>(handles[i]);
                s.name = streets[(i * 3 + k * 5) % streetCount];
                w.AddStreet(s);
            }
        }
        // Points of interest of two categories across the municipalities.
        const char16_t* const pois[] = {u"Aral", u"Aral", u"Esso", u"Shell", u"Tankstelle", u"Total"};
        i32 id = 1;
        for (u32 i = 0; i < handles.size(); i += 2)
        {
            for (u32 k = 0; k < i % 4 + 1; k++)
            {
                SearchResultRecord p;
                p.municipality = static_cast<i32>(handles[i]);
                p.category = static_cast<u16>(7001 + (i + k) % 2);
                p.poiId = id++;
                p.name = pois[(i + k * 3) % 6];
                w.AddPoi(p);
            }
        }
        ASSERT_TRUE(folder.Write("deu.gc", w));
        ASSERT_EQ(geocoder.Open(folder.WidePath("deu.gc")), 1u);
        file = std::make_unique<CDataFile>(folder.WidePath("deu.gc"));
        ASSERT_TRUE(file->ReadHeader(kAddressDbMagic));
        for (u32 k : {kSectionMunicipalities, kSectionStreets, kSectionPois})
            ASSERT_TRUE(file->LoadSectionTable(k, tables[k]));

        const u32 per = tables[kSectionStreets].recordsPerBlock;
        for (u32 n = 0; n < geocoder.GetMunicipalityCount(); n++)
        {
            MunicipalityRecord m;
            ASSERT_EQ(geocoder.GetMunicipality(n, &m), 1u);
            municipalities.push_back({0, TransliterateByCodePage(m.name, 1250, true), n / per});
        }
        for (u32 n = 0; n < geocoder.GetStreetCount(); n++)
        {
            StreetRecord s;
            ASSERT_EQ(geocoder.GetStreet(n, &s), 1u);
            streetItems.push_back(
                {static_cast<u32>(s.municipality), TransliterateByCodePage(s.name, 1250, true), n / per});
        }
        for (u32 n = 0; n < geocoder.GetPoiCount(); n++)
        {
            SearchResultRecord p;
            ASSERT_EQ(geocoder.GetPoi(n, &p), 1u);
            poiItems.push_back({PoiGroupKey(p.category, static_cast<u32>(p.municipality)),
                                TransliterateByCodePage(p.name, 1250, true), n / per});
        }
    }

    // The block search and the keyed range against the scan.
    void CheckKeyed(const std::vector<Item>& items, const DataSectionTable& table)
    {
        ASSERT_GT(table.blockCount, 4u);
        size_t matched = 0;
        for (const Query& q : BoundaryQueries(items, table.blockCount, /*keyed=*/true))
        {
            SCOPED_TRACE(testing::Message() << "key " << q.key << " \"" << q.name << "\"");
            u32 block = 0;
            ASSERT_EQ(CGeocoder::FindBlockByKeyAndName(file.get(), table, q.key, q.name, &block, false), 1u);
            const u32 lower = LowerBoundBlock(items, q, false, table.blockCount);
            EXPECT_TRUE(block == lower || block + 1 == lower) << block << " vs " << lower;

            u32 first = 0, stop = 0, a = 0, b = 0;
            ASSERT_EQ(CGeocoder::FindKeyedBlockRange(file.get(), table, q.key, q.name, &first, &stop), 1u);
            if (MatchingBlocks(items, q, false, a, b))
            {
                matched++;
                EXPECT_TRUE(first == a || first + 1 == a) << first << " vs " << a;
                EXPECT_EQ(stop, b + 1); // one past the last candidate
            }
        }
        EXPECT_GT(matched, 20u);
    }

    AddressFolder folder;
    CGeocoder geocoder{&folder.countries, nullptr};
    std::unique_ptr<CDataFile> file;
    DataSectionTable tables[kAddressSectionCount];
    std::vector<Item> municipalities;
    std::vector<Item> streetItems;
    std::vector<Item> poiItems;
};
} // namespace

TEST_F(BlockSearch, NamedRangeAgreesWithScan)
{
    const DataSectionTable& table = tables[kSectionMunicipalities];
    ASSERT_GT(table.blockCount, 4u);
    size_t matched = 0;
    for (const Query& q : BoundaryQueries(municipalities, table.blockCount, /*keyed=*/false))
    {
        SCOPED_TRACE(testing::Message() << "\"" << q.name << "\"");
        u32 block = 0;
        ASSERT_EQ(CGeocoder::FindBlockByKeyAndName(file.get(), table, 12345, q.name, &block, true), 1u);
        const u32 lower = LowerBoundBlock(municipalities, q, true, table.blockCount);
        EXPECT_TRUE(block == lower || block + 1 == lower) << block << " vs " << lower;

        u32 first = 0, last = 0, a = 0, b = 0;
        ASSERT_EQ(geocoder.FindNamedBlockRange(table, q.name, &first, &last), 1u);
        if (MatchingBlocks(municipalities, q, true, a, b))
        {
            matched++;
            EXPECT_TRUE(first == a || first + 1 == a) << first << " vs " << a;
            EXPECT_EQ(last, b); // the last candidate itself
        }
    }
    EXPECT_GT(matched, 20u);
}

TEST_F(BlockSearch, StreetRangeAgreesWithScan)
{
    CheckKeyed(streetItems, tables[kSectionStreets]);
}

TEST_F(BlockSearch, PoiRangeAgreesWithScan)
{
    CheckKeyed(poiItems, tables[kSectionPois]);
}

// Blocks of streets usually begin in one municipality and end in the next.
// The names of the earlier municipality must not steer the search for the
// later one: a block starting with "Z..." of municipality 3 still holds the
// "AB..." streets of municipality 4.
TEST(BlockSummaries, BlockSpanningTwoKeysIsFoundByTheLaterKey)
{
    auto block = [](std::initializer_list<std::pair<i32, const char16_t*>> streets) {
        ByteWriter w;
        w.PutU16(static_cast<u16>(streets.size()));
        for (const auto& [m, name] : streets)
        {
            StreetRecord s;
            s.municipality = m;
            s.name = name;
            PutStreetRecord(w, s);
        }
        return w.Bytes();
    };
    RawAddressFile raw;
    raw.perBlock[kSectionStreets] = 3;
    raw.Add(kSectionStreets, block({{3, u"A"}, {3, u"M"}, {3, u"Y"}}), 3, DataFileKey{3, 3, "A", "Y"});
    raw.Add(kSectionStreets, block({{3, u"Z"}, {4, u"AA"}, {4, u"AB1"}}), 3, DataFileKey{3, 4, "Z", "AB1"});
    raw.Add(kSectionStreets, block({{4, u"AB2"}, {4, u"C"}, {5, u"A"}}), 3, DataFileKey{4, 5, "AB2", "A"});
    AddressFolder f;
    ASSERT_TRUE(f.WriteBytes("deu.gc", raw.Build()));
    CDataFile file(f.WidePath("deu.gc"));
    ASSERT_TRUE(file.ReadHeader(kAddressDbMagic));
    DataSectionTable table;
    ASSERT_TRUE(file.LoadSectionTable(kSectionStreets, table));
    u32 first = 9, stop = 9;
    ASSERT_EQ(CGeocoder::FindKeyedBlockRange(&file, table, 4, "AB", &first, &stop), 1u);
    EXPECT_LE(first, 1u);
    EXPECT_EQ(stop, 3u);
}

// Equal names may run across a block boundary ("Berg" twice at the end of
// one block and at the start of the next): the search for the whole name
// starts in the earlier block.
TEST(BlockSummaries, EqualNamesAcrossBlocksAreFoundFromTheFirst)
{
    auto block = [](std::initializer_list<const char16_t*> names) {
        ByteWriter w;
        w.PutU16(static_cast<u16>(names.size()));
        for (const char16_t* name : names)
        {
            MunicipalityRecord m;
            m.name = name;
            PutMunicipalityRecord(w, m, false);
        }
        return w.Bytes();
    };
    RawAddressFile raw;
    raw.perBlock[kSectionMunicipalities] = 2;
    raw.Add(kSectionMunicipalities, block({u"Aue", u"Berg"}), 2, DataFileKey{0, 0, "AUE", "BERG"});
    raw.Add(kSectionMunicipalities, block({u"Berg", u"Bonn"}), 2, DataFileKey{0, 0, "BERG", "BONN"});
    raw.Add(kSectionMunicipalities, block({u"Celle", u"Dahme"}), 2, DataFileKey{0, 0, "CELLE", "DAHME"});
    AddressFolder f;
    ASSERT_TRUE(f.WriteBytes("deu.gc", raw.Build()));
    CGeocoder g(&f.countries, nullptr);
    ASSERT_EQ(g.Open(f.WidePath("deu.gc")), 1u);
    DataSectionTable table;
    ASSERT_TRUE(g.GetSectionTable(kSectionMunicipalities, table));
    u32 first = 9, last = 9;
    ASSERT_EQ(g.FindNamedBlockRange(table, "BERG", &first, &last), 1u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 1u);
}
