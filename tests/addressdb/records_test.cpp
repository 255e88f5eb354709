// Address databases written by tools/addresswrite read back field by field
// through the geocoder: the order the writer gives each section, the fields
// it derives (street counts and first streets, POI indices, category groups,
// the id table) and every stored field of every record type.
#include "core/translit.h"
#include "tests/addressdb/address_test_db.h"

#include <gtest/gtest.h>

namespace
{
// Each test works on a fresh database. Records in data are numbered in the order they were added,
// while the file has an order of its own. layout holds the mapping, so layout.municipality[h] is
// the record number that added municipality h received. The tests look records up through it and
// translate the references stored inside them.
struct RoundTrip : testing::Test
{
    void SetUp() override
    {
        data = MakeTestAddressData();
        // Write fills layout along with the file, and Open needs that file in place. A fatal
        // failure in SetUp keeps the test body from running, so no test reads a half-prepared
        // folder.
        ASSERT_TRUE(folder.Write("deu.gc", MakeTestWriter(data, SmallBlocks()), &layout));
        ASSERT_EQ(geocoder.Open(folder.WidePath("deu.gc")), 1u);
    }

    TestAddressData data;
    AddressFolder folder;
    AddressDbLayout layout;
    // Holds a pointer into folder, so it has to stay declared after it: members are built in order
    // and destroyed in reverse, which keeps the countries alive for as long as the geocoder.
    CGeocoder geocoder{&folder.countries, nullptr};
};
} // namespace

TEST_F(RoundTrip, RegionsAndMunicipalities)
{
    ASSERT_EQ(geocoder.GetRegionCount(), 2u);
    // Regions keep the order they were added in, so record i is compared with data.regions[i]
    // without going through layout.
    for (u32 i = 0; i < 2; i++)
    {
        RegionRecord r;
        ASSERT_EQ(geocoder.GetRegion(i, &r), 1u);
        EXPECT_EQ(r.index, static_cast<i32>(i));
        ExpectSameRegion(data.regions[i], r);
    }

    // By search form: Ährenfeld (A...), Berlin, Potsdam, Zossen.
    EXPECT_EQ(layout.municipality, (std::vector<u32>{2, 1, 3, 0}));
    ASSERT_EQ(geocoder.GetMunicipalityCount(), 4u);
    struct Streets
    {
        u32 count;
        i32 first;
    };
    // Indexed by record number, not by order of adding. Each first street is the sum of the counts
    // before it: Berlin starts at 0 + 1 = 1 and Potsdam at 1 + 4 = 5. A municipality without
    // streets has -1 instead of the 6 the sum would give.
    const Streets streets[] = {{1, 0}, {4, 1}, {1, 5}, {0, -1}};
    for (u32 h = 0; h < 4; h++)
    {
        const u32 n = layout.municipality[h];
        SCOPED_TRACE(n);
        MunicipalityRecord want = data.municipalities[h];
        // The writer derives these two fields, so the expected values come from the table above
        // and replace whatever the test data holds.
        want.streetCount = streets[n].count;
        want.firstStreet = streets[n].first;
        MunicipalityRecord got;
        ASSERT_EQ(geocoder.GetMunicipality(n, &got), 1u);
        ExpectSameMunicipality(want, got);
        // A Latin file (descriptor 1250) gives the search forms.
        EXPECT_EQ(got.searchName, TransliterateByCodePage(want.name, 1250, false));
        EXPECT_EQ(geocoder.GetMunicipalityStreetCount(n), streets[n].count);
    }
    MunicipalityRecord none;
    // Record 4 is one past the last: the call returns 0 and the record reads as number -1.
    EXPECT_EQ(geocoder.GetMunicipality(4, &none), 0u);
    EXPECT_EQ(none.number, -1);
}

TEST_F(RoundTrip, StreetsByMunicipalityThenName)
{
    // The municipality outranks the name, which is why Mühlenweg of Ährenfeld comes before
    // Abtstraße of Berlin. Records 1 to 4 are Berlin's, and its street with the empty name sorts
    // first among them.
    const char16_t* const order[] = {u"Mühlenweg",     u"", u"Abtstraße", u"Dörpfeldstraße", u"Groß-Berliner Damm",
                                     u"Am Neuen Markt"};
    ASSERT_EQ(geocoder.GetStreetCount(), 6u);
    for (u32 n = 0; n < 6; n++)
    {
        StreetRecord s;
        ASSERT_EQ(geocoder.GetStreet(n, &s), 1u);
        EXPECT_EQ(s.name, order[n]);
    }
    for (u32 h = 0; h < data.streets.size(); h++)
    {
        SCOPED_TRACE(h);
        StreetRecord want = data.streets[h];
        // The test data names the municipality by its order of adding, the file by its record
        // number: a street added for municipality 0 reads back with 2.
        want.municipality = static_cast<i32>(layout.municipality[static_cast<u32>(want.municipality)]);
        StreetRecord got;
        ASSERT_EQ(geocoder.GetStreet(layout.street[h], &got), 1u);
        ExpectSameStreet(want, got);
        EXPECT_EQ(got.searchName, TransliterateByCodePage(want.name, 1250, false));
    }
    // Street k of a municipality; k is not checked against its count.
    StreetRecord s;
    // The record is the municipality's first street plus k: 1 + 2 = 3.
    ASSERT_EQ(geocoder.GetMunicipalityStreet(1, 2, &s), 1u);
    EXPECT_EQ(s.name, u"Dörpfeldstraße");
    ASSERT_EQ(geocoder.GetMunicipalityStreet(2, 0, &s), 1u);
    EXPECT_EQ(s.name, u"Am Neuen Markt");
    // Berlin has streets 0 to 3, so k = 4 gives record 1 + 4 = 5, which is Potsdam's street.
    // Callers have to keep k below the street count themselves.
    EXPECT_EQ(geocoder.GetMunicipalityStreet(1, 4, &s), 1u);
    EXPECT_EQ(s.name, u"Am Neuen Markt");
    EXPECT_EQ(geocoder.GetMunicipalityStreet(3, 0, &s), 0u); // Zossen: first street -1
}

TEST_F(RoundTrip, HouseNumberSets)
{
    ASSERT_EQ(geocoder.GetHouseNumberSetCount(), 2u);
    HouseNumberSet want = data.houseNumbers[0];
    // Crossings name streets by their records.
    want.crossings[0].streets[0] = static_cast<i32>(layout.street[0]);
    // Every street reference in the expected set needs this translation, because the set is
    // compared with record numbers read from the file.
    want.crossings[0].streets[1] = static_cast<i32>(layout.street[4]);
    HouseNumberSet got;
    ASSERT_EQ(geocoder.GetHouseNumberSet(0, &got), 1u);
    ExpectSameHouseNumberSet(want, got);

    // Through the street: Abtstraße is street 1 of Berlin.
    HouseNumberSet viaStreet;
    // Takes the municipality and the street's place within it: 1 + 1 = 2 is the record of
    // Abtstraße.
    ASSERT_EQ(geocoder.GetStreetHouseNumbers(1, 1, &viaStreet), 1u);
    EXPECT_EQ(viaStreet.number, 77);
    EXPECT_EQ(geocoder.GetStreetHouseNumbers(1, 0, &viaStreet), 0u); // the centre has none

    // No ranges, five crossings: the set lies at crossing 2.
    HouseNumberSet crossings;
    // With no range to take a position from, the middle one of the five crossings stands for the
    // set.
    ASSERT_EQ(geocoder.GetHouseNumberSet(1, &crossings), 1u);
    ASSERT_EQ(crossings.crossings.size(), 5u);
    EXPECT_EQ(crossings.latitude, crossings.crossings[2].latitude);
    EXPECT_EQ(crossings.longitude, crossings.crossings[2].longitude);
    EXPECT_EQ(geocoder.GetHouseNumberSet(2, &crossings), 0u);
}

TEST_F(RoundTrip, PointsOfInterestCategoriesAndIds)
{
    // Category, then municipality, then name.
    const char16_t* const order[] = {u"Feldtankstelle", u"Aral", u"Tankstelle Süd", u"Shell", u"Café am Markt"};
    ASSERT_EQ(geocoder.GetPoiCount(), 5u);
    for (u32 n = 0; n < 5; n++)
    {
        SearchResultRecord p;
        ASSERT_EQ(geocoder.GetPoi(n, &p), 1u);
        EXPECT_EQ(p.name, order[n]);
        EXPECT_EQ(p.index, static_cast<i32>(n));
        EXPECT_EQ(p.searchName, TransliterateByCodePage(p.name, 1250, false));
    }
    for (u32 h = 0; h < data.pois.size(); h++)
    {
        SCOPED_TRACE(h);
        SearchResultRecord want = data.pois[h];
        // The index is not stored data to compare but the record's own place in the file, so the
        // expected value comes from layout.
        want.index = static_cast<i32>(layout.poi[h]);
        want.municipality = static_cast<i32>(layout.municipality[static_cast<u32>(want.municipality)]);
        SearchResultRecord got;
        ASSERT_EQ(geocoder.GetPoi(layout.poi[h], &got), 1u);
        ExpectSamePoi(want, got);
    }

    // Categories 7000 to 7003, groups by municipality.
    ASSERT_EQ(geocoder.GetPoiCategoryCount(), 4u);
    PoiCategoryRecord c;
    // Categories are asked for by their number, not by a position from 0, so 7004 is the first one
    // past the four.
    ASSERT_EQ(geocoder.GetPoiCategory(7001, &c), 1u);
    EXPECT_EQ(c.value, 7001u);
    EXPECT_EQ(c.spatialIndexSlot, 0); // the first tree of the spatial index
    // A group is its municipality, its size and its first point. The first points run on: 0 + 1 =
    // 1, then 1 + 2 = 3. Category 7003 continues the same numbering at 3 + 1 = 4.
    EXPECT_EQ(c.groups, (std::vector<PoiCategoryGroup>{{0, 1, 0}, {1, 2, 1}, {2, 1, 3}}));
    ASSERT_EQ(geocoder.GetPoiCategory(7002, &c), 1u);
    // The value is stored apart from the category number: it equals the number for 7001 but not
    // for 7002.
    EXPECT_EQ(c.value, 0xBEEFu & 0xFFFF);
    EXPECT_TRUE(c.groups.empty());
    EXPECT_EQ(c.spatialIndexSlot, -1); // no points, no tree
    ASSERT_EQ(geocoder.GetPoiCategory(7003, &c), 1u);
    EXPECT_EQ(c.groups, (std::vector<PoiCategoryGroup>{{2, 1, 4}}));
    EXPECT_EQ(geocoder.GetPoiCategory(7004, &c), 0u);
    EXPECT_EQ(geocoder.GetPoiCategoryGroupCount(7001), 3u);
    EXPECT_EQ(geocoder.GetPoiGroupSize(7001, 1), 2);
    EXPECT_EQ(geocoder.GetPoiGroupFirstIndex(7001, 2), 3);
    EXPECT_EQ(geocoder.GetPoiGroupSize(7001, 3), 0);
    SearchResultRecord p;
    // The place within the group comes first and the group last: group 1 starts at point 1, so
    // place 1 is point 2.
    ASSERT_EQ(geocoder.GetPoiInGroup(1, 7001, 1, &p), 1u);
    EXPECT_EQ(p.name, u"Tankstelle Süd");
    EXPECT_EQ(geocoder.GetPoiInGroup(0, 7001, 3, &p), 0u);

    CStr place;
    // The text is the municipality's name with its region in brackets, or the name alone without a
    // region. Group 3 does not exist and gives an empty text.
    EXPECT_EQ(*geocoder.GetPoiGroupPlaceText(&place, 7001, 1), u"Berlin [Berlin]");
    EXPECT_EQ(*geocoder.GetPoiGroupPlaceText(&place, 7001, 2), u"Potsdam [Brandenburg]");
    EXPECT_EQ(*geocoder.GetPoiGroupPlaceText(&place, 7001, 0), u"Ährenfeld"); // no region
    EXPECT_EQ(*geocoder.GetPoiGroupPlaceText(&place, 7001, 3), u"");

    // The id table, sorted by id, and the search over it.
    const PoiIdEntry ids[] = {{0x05000001, 3}, {0x05000002, 4}, {0x05000003, 0}, {0x05000007, 1}, {0x05000010, 2}};
    ASSERT_EQ(geocoder.GetPoiIdCount(), 5u);
    for (u32 n = 0; n < 5; n++)
    {
        PoiIdEntry e;
        ASSERT_EQ(geocoder.GetPoiIdEntry(n, &e), 1u);
        EXPECT_EQ(e.id, ids[n].id);
        EXPECT_EQ(e.poiIndex, ids[n].poiIndex);
        EXPECT_EQ(geocoder.FindPoiIndexById(ids[n].id), static_cast<i32>(ids[n].poiIndex));
    }
    // The misses cover zero, the id just below the first, a gap between two entries, the id just
    // above the last and the largest value.
    for (u32 absent : {0u, 0x05000000u, 0x05000005u, 0x05000011u, 0xFFFFFFFFu})
        EXPECT_EQ(geocoder.FindPoiIndexById(absent), -1) << absent;
}

// A file that mixes scripts stores each municipality's script flag (20
// leading bytes); its parsers get descriptor 0, so municipalities and
// streets have no search form while points of interest detect theirs.
TEST(AddressDbWriter, MixedScriptsStoreScriptFlags)
{
    AddressDbOptions options = SmallBlocks();
    // Two code pages share the word, 1251 in the high half and 1250 in the low half; this is what
    // makes the file a mixed one.
    options.codePage = (1251u << 16) | 1250u;
    AddressDbWriter w(options);
    MunicipalityRecord m;
    m.name = u"Москва";
    const u32 moscow = w.AddMunicipality(m);
    m.name = u"Riga";
    m.scriptFlag = 16; // given flags are kept
    w.AddMunicipality(m);
    m.name = u"Bern";
    // m is reused, so the 16 given to Riga has to be cleared. With -1 the writer works the flag
    // out from the name, which gives Bern 1.
    m.scriptFlag = -1;
    w.AddMunicipality(m);
    StreetRecord s;
    // Moscow was added first but sorts last, so this reference reads back as record 2.
    s.municipality = static_cast<i32>(moscow);
    s.name = u"Тверская";
    w.AddStreet(s);
    SearchResultRecord p;
    p.municipality = static_cast<i32>(moscow);
    p.category = 7005;
    p.name = u"Отель";
    w.AddPoi(p);

    AddressFolder folder;
    ASSERT_TRUE(folder.Write("rus.gc", w));
    CGeocoder g(&folder.countries, nullptr);
    ASSERT_EQ(g.Open(folder.WidePath("rus.gc")), 1u);
    const char16_t* names[] = {u"Bern", u"Riga", u"Москва"};
    const i32 flags[] = {1, 16, 2};
    for (u32 n = 0; n < 3; n++)
    {
        MunicipalityRecord got;
        ASSERT_EQ(g.GetMunicipality(n, &got), 1u);
        EXPECT_EQ(got.name, names[n]);
        EXPECT_EQ(got.scriptFlag, flags[n]);
        EXPECT_TRUE(got.searchName.IsEmpty());
    }
    StreetRecord street;
    ASSERT_EQ(g.GetStreet(0, &street), 1u);
    EXPECT_EQ(street.name, u"Тверская");
    EXPECT_EQ(street.municipality, 2);
    EXPECT_TRUE(street.searchName.IsEmpty());
    SearchResultRecord poi;
    ASSERT_EQ(g.GetPoi(0, &poi), 1u);
    EXPECT_EQ(poi.searchName, TransliterateByCodePage(u"Отель", 0, false));
    // Without this check, two empty search forms would pass the comparison above.
    EXPECT_FALSE(poi.searchName.IsEmpty());
}

// Version 0x01000000 stores no second position: the record ends after the
// first one and reads it as unset.
TEST(AddressDbWriter, OldVersionPoisHaveNoSecondPosition)
{
    TestAddressData data = MakeTestAddressData();
    AddressDbOptions options = SmallBlocks();
    options.version = kAddressDbOldVersion;
    AddressFolder folder;
    AddressDbLayout layout;
    ASSERT_TRUE(folder.Write("deu.gc", MakeTestWriter(data, options), &layout));
    CGeocoder g(&folder.countries, nullptr);
    ASSERT_EQ(g.Open(folder.WidePath("deu.gc")), 1u);
    for (u32 h = 0; h < data.pois.size(); h++)
    {
        SearchResultRecord want = data.pois[h];
        want.index = static_cast<i32>(layout.poi[h]);
        want.municipality = static_cast<i32>(layout.municipality[static_cast<u32>(want.municipality)]);
        // The writer still receives the second positions from the test data; only the expectation
        // changes. All the other fields have to survive the shorter record.
        want.latitude2 = want.longitude2 = kCoordinateUnset;
        SearchResultRecord got;
        ASSERT_EQ(g.GetPoi(layout.poi[h], &got), 1u);
        ExpectSamePoi(want, got);
    }
}

TEST(AddressDbWriter, RefusesRecordsThatDoNotFit)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*add)(AddressDbWriter&);
    };
    const Case cases[] = {
        {"street without municipality", [](AddressDbWriter& w) { w.AddStreet(StreetRecord{}); }},
        {"unknown region",
         [](AddressDbWriter& w) {
             MunicipalityRecord m;
             // No region was added, so no index can be valid here.
             m.regionIndex = 3;
             w.AddMunicipality(m);
         }},
        {"category below 7000",
         [](AddressDbWriter& w) {
             // The municipality is there so that the category, one below the lowest allowed, is
             // the only thing to refuse.
             w.AddMunicipality(MunicipalityRecord{});
             SearchResultRecord p;
             p.municipality = 0;
             p.category = 6999;
             w.AddPoi(p);
         }},
        {"duplicate id",
         [](AddressDbWriter& w) {
             w.AddMunicipality(MunicipalityRecord{});
             SearchResultRecord p;
             p.municipality = 0;
             p.category = 7001;
             p.poiId = 5;
             w.AddPoi(p);
             // The same record again: the second use of id 5 is what the writer refuses.
             w.AddPoi(p);
         }},
        {"unknown house-number set",
         [](AddressDbWriter& w) {
             w.AddMunicipality(MunicipalityRecord{});
             StreetRecord s;
             s.municipality = 0;
             // Set 0 would be the first one added, but this writer has none.
             s.houseNumberSet = 0;
             w.AddStreet(s);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AddressDbWriter w;
        c.add(w);
        std::vector<uint8_t> bytes;
        std::string error;
        // The add calls are not checked; the refusal is expected here, with a message that says
        // why.
        EXPECT_FALSE(w.Build(bytes, error));
        EXPECT_FALSE(error.empty());
    }
}
