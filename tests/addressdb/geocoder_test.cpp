// Opening, country selection, status reports, code pages and the block
// cache of the geocoder; corrupt files refused; the lock.
#include "tests/addressdb/address_test_db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace
{
std::vector<uint8_t> TestFile(AddressDbOptions options = SmallBlocks())
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(MakeTestWriter(MakeTestAddressData(), options).Build(bytes, error)) << error;
    return bytes;
}

AddressDbOptions WithCodePage(u32 word)
{
    AddressDbOptions o = SmallBlocks();
    o.codePage = word;
    return o;
}

// A municipality block whose coordinates are stored as given.
std::vector<uint8_t> MunicipalitiesAt(const std::vector<u32>& stored)
{
    ByteWriter w;
    w.PutU16(static_cast<u16>(stored.size()));
    for (u32 v : stored)
    {
        MunicipalityRecord m;
        m.name = u"X";
        PutMunicipalityRecord(w, m, /*withScript=*/false);
        w.PatchU32(w.Size() - 8, v);
        w.PatchU32(w.Size() - 4, v);
    }
    return w.Bytes();
}

CountryEntry Country(const char16_t* code, u32 firstId, u32 endId)
{
    CountryEntry e;
    e.code = code;
    e.firstId = firstId;
    e.endId = endId;
    return e;
}

} // namespace

// The cases the database's behaviour turns on, one row each.
TEST(Geocoder, EdgeCasesOfOpeningSelectingAndReading)
{
    struct Case
    {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"version 0x01000000 opens, serves records and reports code 2",
         [] {
             AddressDbOptions o = SmallBlocks();
             o.version = kAddressDbOldVersion;
             AddressFolder f;
             ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile(o)));
             CGeocoder g(&f.countries, nullptr);
             EXPECT_EQ(g.SelectCountryByName(u"deu"), 1);
             MunicipalityRecord m;
             EXPECT_EQ(g.GetMunicipality(1, &m), 1u);
             EXPECT_EQ(m.name, u"Berlin");
             CStr message;
             EXPECT_EQ(g.CheckDatabaseVersion(&message), 0u);
             EXPECT_EQ(message, u"GC[code: 2(gcver=16777216, db=deu)]");
             EXPECT_EQ(g.CheckDatabaseVersion(nullptr), 0u);
             EXPECT_TRUE(g.IsOpen());
         }},
        {"the current version reports 1 and leaves the message alone",
         [] {
             AddressFolder f;
             ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile()));
             CGeocoder g(&f.countries, nullptr);
             ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
             CStr message = u"kept";
             EXPECT_EQ(g.CheckDatabaseVersion(&message), 1u);
             EXPECT_EQ(message, u"kept");
         }},
        {"16 sections open, 17 do not",
         [] {
             AddressFolder f;
             std::vector<uint8_t> bytes = TestFile();
             PatchU32(bytes, 8, 16);
             ASSERT_TRUE(f.WriteBytes("a.gc", bytes));
             PatchU32(bytes, 8, 17);
             ASSERT_TRUE(f.WriteBytes("b.gc", bytes));
             CGeocoder g(&f.countries, nullptr);
             EXPECT_EQ(g.Open(f.WidePath("a.gc")), 1u);
             g.Close();
             EXPECT_EQ(g.Open(f.WidePath("b.gc")), 0u);
             EXPECT_FALSE(g.IsOpen());
         }},
        {"descriptor 1250: the code page, and search forms",
         [] {
             AddressFolder f;
             ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile(WithCodePage(1250))));
             CGeocoder g(&f.countries, nullptr);
             EXPECT_EQ(g.GetCodePage(0), -1); // nothing open
             ASSERT_EQ(g.Open(f.WidePath("deu.gc")), 1u);
             for (u32 flag : {0u, 2u, 8u, 99u})
                 EXPECT_EQ(g.GetCodePage(flag), 1250);
             MunicipalityRecord m;
             ASSERT_EQ(g.GetMunicipality(1, &m), 1u);
             EXPECT_EQ(m.searchName, "Berlin");
         }},
        {"1250 in the high half: 1250 whatever the flag, parsers get the whole word",
         [] {
             AddressFolder f;
             ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile(WithCodePage(1250u << 16))));
             CGeocoder g(&f.countries, nullptr);
             ASSERT_EQ(g.Open(f.WidePath("deu.gc")), 1u);
             for (u32 flag : {0u, 2u, 4u})
                 EXPECT_EQ(g.GetCodePage(flag), 1250);
             MunicipalityRecord m;
             ASSERT_EQ(g.GetMunicipality(1, &m), 1u);
             EXPECT_EQ(m.name, u"Berlin");
             EXPECT_TRUE(m.searchName.IsEmpty());
             EXPECT_EQ(m.scriptFlag, -1);
         }},
        {"descriptor 1251: no search forms for municipalities",
         [] {
             AddressFolder f;
             ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile(WithCodePage(1251))));
             CGeocoder g(&f.countries, nullptr);
             ASSERT_EQ(g.Open(f.WidePath("deu.gc")), 1u);
             EXPECT_EQ(g.GetCodePage(0), 1251);
             MunicipalityRecord m;
             ASSERT_EQ(g.GetMunicipality(1, &m), 1u);
             EXPECT_TRUE(m.searchName.IsEmpty());
         }},
        {"mixed scripts: the code page follows the script flag",
         [] {
             AddressFolder f;
             ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile(WithCodePage((1251u << 16) | 1250u))));
             CGeocoder g(&f.countries, nullptr);
             ASSERT_EQ(g.Open(f.WidePath("deu.gc")), 1u);
             const std::pair<u32, i32> flags[] = {{0, 0},    {1, 1250},  {2, 1251}, {4, 1256},
                                                  {8, 1253}, {16, 1255}, {3, 1250}, {32, 1250}};
             for (const auto& [flag, codePage] : flags)
                 EXPECT_EQ(g.GetCodePage(flag), codePage) << flag;
             MunicipalityRecord m;
             ASSERT_EQ(g.GetMunicipality(1, &m), 1u);
             EXPECT_EQ(m.scriptFlag, 1); // stored: 20 leading bytes
             EXPECT_EQ(m.name, u"Berlin");
         }},
        {"0x03FFFFFF reads as unset; other values as 32 times themselves",
         [] {
             const std::pair<u32, i32> values[] = {{0x03FFFFFF, 0x7FFFFFFF},
                                                   {1, 32},
                                                   {0x03FFFFFE, 0x7FFFFFC0},
                                                   {0x04000000, static_cast<i32>(0x80000000u)},
                                                   {0x07FFFFFF, -32},
                                                   {0xFFFFFFFF, -32},
                                                   {0, 0}};
             RawAddressFile raw;
             raw.perBlock[kSectionMunicipalities] = 8;
             std::vector<u32> stored;
             for (const auto& v : values)
                 stored.push_back(v.first);
             raw.Add(kSectionMunicipalities, MunicipalitiesAt(stored), static_cast<u32>(stored.size()));
             AddressFolder f;
             ASSERT_TRUE(f.WriteBytes("deu.gc", raw.Build()));
             CGeocoder g(&f.countries, nullptr);
             ASSERT_EQ(g.Open(f.WidePath("deu.gc")), 1u);
             for (u32 i = 0; i < stored.size(); i++)
             {
                 MunicipalityRecord m;
                 ASSERT_EQ(g.GetMunicipality(i, &m), 1u);
                 EXPECT_EQ(m.latitude, values[i].second) << std::hex << values[i].first;
                 EXPECT_EQ(m.longitude, values[i].second);
             }
         }},
        {"category 7000 is record 0; 6999 fails",
         [] {
             AddressDbOptions o = SmallBlocks();
             o.perBlock[kSectionPoiCategories] = 1;
             AddressFolder f;
             ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile(o)));
             CGeocoder g(&f.countries, nullptr);
             ASSERT_EQ(g.Open(f.WidePath("deu.gc")), 1u);
             PoiCategoryRecord c;
             EXPECT_EQ(g.GetPoiCategory(7000, &c), 1u);
             EXPECT_EQ(c.value, 7000u);
             c.value = 1;
             EXPECT_EQ(g.GetPoiCategory(6999, &c), 0u);
             EXPECT_EQ(c.value, 1u); // untouched
             EXPECT_EQ(g.GetPoiCategoryGroupCount(6999), 0u);
         }},
        {"overlapping id ranges: the higher index wins",
         [] {
             AddressFolder f;
             CCountryList list;
             list.AddDataPath(f.WidePath(""));
             list.AddCountry(Country(u"aaa", 100, 300));
             list.AddCountry(Country(u"bbb", 200, 400));
             ASSERT_TRUE(f.WriteBytes("aaa.gc", TestFile()));
             ASSERT_TRUE(f.WriteBytes("bbb.gc", TestFile()));
             CGeocoder g(&list, nullptr);
             const std::pair<u32, const char16_t*> ids[] = {
                 {250, u"bbb"}, {150, u"aaa"}, {299, u"bbb"}, {399, u"bbb"}, {100, u"aaa"}};
             for (const auto& [id, country] : ids)
             {
                 EXPECT_EQ(g.SelectCountryById(id), 1) << id;
                 EXPECT_EQ(g.GetCurrentCountry(), country) << id;
             }
             EXPECT_EQ(g.SelectCountryById(99), 0);
             EXPECT_EQ(g.SelectCountryById(400), 0); // the end is not in the range
             EXPECT_EQ(g.GetCurrentCountry(), u"aaa");
         }},
        {"the current country is not opened again, its cached block stays",
         [] {
             // Blocks larger than the stdio buffer, so that reading one
             // again would have to reach the file.
             AddressDbWriter w(SmallBlocks());
             u32 seed = 1;
             for (int i = 0; i < 6; i++)
             {
                 MunicipalityRecord m;
                 m.name = u"M";
                 m.name.AppendChar(static_cast<char16_t>(u'A' + i));
                 for (int k = 0; k < 6000; k++)
                 {
                     seed = seed * 1103515245u + 12345u;
                     m.name.AppendChar(static_cast<char16_t>(u'a' + (seed >> 16) % 26));
                 }
                 w.AddMunicipality(m);
             }
             AddressFolder f;
             ASSERT_TRUE(f.Write("deu.gc", w));
             CGeocoder g(&f.countries, nullptr);
             ASSERT_EQ(g.SelectCountryByName(u"DEU"), 1); // names compare in lower case
             const i32 index = g.GetSelectedCountryIndex();
             ASSERT_GE(index, 0);
             MunicipalityRecord m;
             ASSERT_EQ(g.GetMunicipality(0, &m), 1u);
             const size_t size = std::filesystem::file_size(f.Path("deu.gc"));
             ASSERT_TRUE(f.dir.WriteFile("maps/deu.gc", std::string(size, '\x5A'))); // a new open would fail
             EXPECT_EQ(g.SelectCountry(static_cast<u32>(index)), 1);
             EXPECT_EQ(g.SelectCountryByName(u"Deu"), 1);
             EXPECT_TRUE(g.IsOpen());
             // A block beyond the section keeps the held one.
             EXPECT_EQ(g.GetMunicipality(1000, &m), 0u);
             EXPECT_EQ(g.GetMunicipality(1, &m), 1u);
             EXPECT_EQ(m.name.Left(2), u"MB");
             // Another block comes from the spoilt file.
             EXPECT_EQ(g.GetMunicipality(4, &m), 0u);
         }},
        {"a failed open keeps the earlier country",
         [] {
             AddressFolder f;
             ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile()));
             std::vector<uint8_t> bad = TestFile();
             bad[0] = 'X';
             ASSERT_TRUE(f.WriteBytes("usa.gc", bad));
             CGeocoder g(&f.countries, nullptr);
             ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
             EXPECT_EQ(g.SelectCountryByName(u"usa"), 0);
             EXPECT_EQ(g.SelectCountryByName(u"fra"), 0); // no file at all
             EXPECT_EQ(g.GetCurrentCountry(), u"deu");
             MunicipalityRecord m;
             EXPECT_EQ(g.GetMunicipality(1, &m), 1u);
             EXPECT_EQ(g.CheckDatabaseVersion(nullptr), 1u);
             EXPECT_EQ(g.Open(f.WidePath("usa.gc")), 0u);
             EXPECT_EQ(g.Open(CStr()), 0u);
             EXPECT_EQ(g.GetCurrentCountry(), u"deu");
             // Opening a file by path leaves no country selected.
             ASSERT_EQ(g.Open(f.WidePath("deu.gc")), 1u);
             EXPECT_EQ(g.GetSelectedCountryIndex(), -1);
         }},
        {"no installed country: code 1 with an empty name",
         [] {
             CCountryList none;
             CGeocoder g(&none, nullptr);
             CStr message;
             EXPECT_EQ(g.CheckDatabaseVersion(&message), 0u);
             EXPECT_EQ(message, u"GC[code: 1(db=)]");
             EXPECT_EQ(g.GetSelectedCountryIndex(), -1);
             EXPECT_TRUE(g.GetCountryEntry(0).code.IsEmpty());
         }},
        {"a country without a file: code 1 names the country tried",
         [] {
             AddressFolder f; // the known countries, no files
             CGeocoder g(&f.countries, nullptr);
             CStr message;
             EXPECT_EQ(g.CheckDatabaseVersion(&message), 0u);
             EXPECT_EQ(message, CStr(u"GC[code: 1(db=") + f.countries.GetCountry(0).code + u")]");
         }},
        {"the data files are scanned once until told they changed",
         [] {
             AddressFolder f;
             CGeocoder g(&f.countries, nullptr);
             EXPECT_EQ(g.SelectCountryByName(u"deu"), 0);
             ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile()));
             EXPECT_EQ(g.SelectCountryByName(u"deu"), 0);
             g.SetAddressFilesUnscanned();
             EXPECT_EQ(g.SelectCountryByName(u"deu"), 1);
         }},
        {"a section of one block: the block search gives block 0",
         [] {
             AddressFolder f;
             ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile(SmallBlocks(64))));
             CDataFile file(f.WidePath("deu.gc"));
             ASSERT_TRUE(file.ReadHeader(kAddressDbMagic));
             DataSectionTable table;
             ASSERT_TRUE(file.LoadSectionTable(kSectionMunicipalities, table));
             ASSERT_EQ(table.blockCount, 1u);
             for (const char* name : {"", "A", "ZZZZ", "Berlin"})
             {
                 u32 block = 99;
                 EXPECT_EQ(CGeocoder::FindBlockByKeyAndName(&file, table, 7, name, &block, true), 1u);
                 EXPECT_EQ(block, 0u);
             }
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// Files that must not open: each leaves the geocoder closed.
TEST(Geocoder, RefusesCorruptFiles)
{
    std::vector<uint8_t> good;
    AddressDbLayout where;
    {
        std::string error;
        ASSERT_TRUE(MakeTestWriter(MakeTestAddressData(), SmallBlocks()).Build(good, error, &where));
    }
    const u32 streets = where.file.sectionOffset[kSectionStreets];
    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header cut short", [](std::vector<uint8_t>& b) { b.resize(87); }},
        {"cut inside the section tables", [streets](std::vector<uint8_t>& b) { b.resize(streets + 12); }},
        {"bad magic", [](std::vector<uint8_t>& b) { b[3] = 'C'; }},
        {"version below 0x01000000", [](std::vector<uint8_t>& b) { PatchU32(b, 4, 0x00FFFFFF); }},
        {"section 5 absent", [](std::vector<uint8_t>& b) { PatchU32(b, 12 + 4 * 5, 0); }},
        {"section 3 absent", [](std::vector<uint8_t>& b) { PatchU32(b, 12 + 4 * 3, 0); }},
        {"section beyond the end", [](std::vector<uint8_t>& b) { PatchU32(b, 12 + 4 * 6, 0x7FFFFFF0); }},
        {"block count past the bytes", [streets](std::vector<uint8_t>& b) { PatchU32(b, streets + 4, 0x10000000); }},
        // Once sized the search cache rebuild's tables (16 GB) and walked them.
        {"record count beyond the blocks (mended)",
         [&where](std::vector<uint8_t>& b) {
             PatchU32(b, where.file.sectionOffset[kSectionMunicipalities], 0xFFFFFFFF);
         }},
        {"house-number block count past the bytes",
         [&where](std::vector<uint8_t>& b) {
             PatchU32(b, where.file.sectionOffset[kSectionHouseNumbers] + 4, 0xFFFFFFFF);
         }},
        // Records are found by dividing by this: refused, not divided by.
        {"0 records per block", [streets](std::vector<uint8_t>& b) { b[streets + 8] = 0, b[streets + 9] = 0; }},
        {"0 records per block in the house-number section",
         [&where](std::vector<uint8_t>& b) {
             const u32 at = where.file.sectionOffset[kSectionHouseNumbers] + 8;
             b[at] = 0, b[at + 1] = 0;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        AddressFolder f;
        ASSERT_TRUE(f.WriteBytes("deu.gc", bytes));
        CGeocoder g(&f.countries, nullptr);
        EXPECT_EQ(g.SelectCountryByName(u"deu"), 0);
        EXPECT_FALSE(g.IsOpen());
        EXPECT_EQ(g.GetStreetCount(), 0u);
        StreetRecord s;
        EXPECT_EQ(g.GetStreet(0, &s), 0u);
        EXPECT_EQ(g.CheckDatabaseVersion(nullptr), 0u);
    }
}

// Blocks whose records do not fit their bytes give no records, not part of
// one; a block that fails stays unread, so the next request tries again.
TEST(Geocoder, RecordCutShortIsRefused)
{
    ByteWriter streets;
    streets.PutU16(2);
    StreetRecord s;
    s.municipality = 0;
    s.name = u"Lange Straße";
    PutStreetRecord(streets, s);
    PutStreetRecord(streets, s);
    std::vector<uint8_t> cut = streets.Bytes();
    cut.resize(cut.size() - 3); // the second street's longitude

    ByteWriter huge; // a count far beyond the bytes
    huge.PutU16(0xFFFF);
    PutStreetRecord(huge, s);

    ByteWriter longText; // a text length past the block
    longText.PutU16(1);
    longText.PutI32(0);
    longText.PutI32(0);
    longText.PutI32(-1);
    longText.PutU16(0xFFF0);
    longText.PutString("abc");

    RawAddressFile raw;
    raw.perBlock[kSectionStreets] = 2;
    raw.Add(kSectionStreets, streets.Bytes(), 2);
    raw.Add(kSectionStreets, cut, 2);
    raw.Add(kSectionStreets, huge.Bytes(), 2);
    raw.Add(kSectionStreets, longText.Bytes(), 2);
    ByteWriter pois; // a POI record of the current version that stops after its first position
    pois.PutU16(1);
    SearchResultRecord p;
    p.name = u"Kurz";
    PutPoiRecord(pois, p, /*secondPosition=*/false);
    raw.Add(kSectionPois, pois.Bytes(), 1);

    AddressFolder f;
    ASSERT_TRUE(f.WriteBytes("deu.gc", raw.Build()));
    CGeocoder g(&f.countries, nullptr);
    ASSERT_EQ(g.Open(f.WidePath("deu.gc")), 1u);
    StreetRecord got;
    EXPECT_EQ(g.GetStreet(1, &got), 1u);
    EXPECT_EQ(got.name, u"Lange Straße");
    for (u32 n : {2u, 3u, 4u, 5u, 6u, 7u, 2u})
    {
        StreetRecord untouched;
        EXPECT_EQ(g.GetStreet(n, &untouched), 0u) << n;
        EXPECT_EQ(untouched.municipality, -1);
    }
    EXPECT_EQ(g.GetStreet(0, &got), 1u);
    SearchResultRecord poi;
    EXPECT_EQ(g.GetPoi(0, &poi), 0u);
}

// Every public operation takes the geocoder lock: while another thread holds
// it, a record read waits.
TEST(Geocoder, OperationsWaitForTheLock)
{
    AddressFolder f;
    ASSERT_TRUE(f.WriteBytes("deu.gc", TestFile()));
    CGeocoder g(&f.countries, nullptr);
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);

    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        g.Lock();
        g.Lock(); // re-entrant
        EXPECT_EQ(g.GetLockDepth(), 2);
        locked.set_value();
        release.get_future().wait();
        g.Unlock();
        g.Unlock();
    });
    locked.get_future().wait();
    using Reader = std::function<bool()>;
    const Reader readers[] = {
        [&] {
            SearchResultRecord p;
            return g.GetPoi(0, &p) == 1;
        },
        [&] { return g.FindPoiIndexById(0x05000001) == 3; },
        [&] { return g.GetCodePage(0) == 1250; },
        [&] { return g.SelectCountryByName(u"deu") == 1; },
    };
    std::vector<std::future<bool>> results;
    for (const Reader& r : readers)
        results.push_back(std::async(std::launch::async, r));
    for (std::future<bool>& r : results)
        EXPECT_EQ(r.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    holder.join();
    for (std::future<bool>& r : results)
        EXPECT_TRUE(r.get());
    EXPECT_EQ(g.GetLockDepth(), 0);
}
