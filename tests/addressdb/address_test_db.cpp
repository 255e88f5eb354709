/*
 * Supplies fixed address records, puts them into files and compares what is read back with what
 * went in. The records go through a writer, whose bytes land under "maps/" of a temporary folder;
 * a raw file takes ready-made blocks instead, for contents the writer would not produce. Records
 * refer to each other by their position in the data's vectors, so filling a writer has to keep
 * that order. The comparisons round the expected coordinates as the file does and take all other
 * fields as they are.
 */
#include "tests/addressdb/address_test_db.h"

#include "core/text_convert.h"

#include <gtest/gtest.h>

namespace
{
MunicipalityRecord Municipality(i32 number, i32 region, const char16_t* name, i32 lat, i32 lon)
{
    MunicipalityRecord m;
    m.number = number;
    m.regionIndex = region;
    m.name = name;
    m.latitude = lat;
    m.longitude = lon;
    return m;
}

StreetRecord Street(i32 value1, i32 municipality, const char16_t* name, i32 lat, i32 lon)
{
    StreetRecord s;
    s.value1 = value1;
    s.municipality = municipality;
    s.name = name;
    s.latitude = lat;
    s.longitude = lon;
    return s;
}

SearchResultRecord Poi(i32 id, i32 municipality, u16 category, const char16_t* name, i32 lat, i32 lon)
{
    SearchResultRecord p;
    p.poiId = id;
    p.municipality = municipality;
    p.category = category;
    p.name = name;
    p.latitude = lat;
    p.longitude = lon;
    return p;
}

// The four small fields get different values within a side (3, 1, the scheme, 250), so a reader
// that swaps two of them fails ExpectSameSide. 250 also needs the eighth bit.
HouseNumberSide Side(i32 first, i32 last, u8 scheme, const char16_t* firstText, const char16_t* lastText)
{
    HouseNumberSide s;
    s.first = first;
    s.last = last;
    s.flag0 = 3;
    s.extrasFlag = 1;
    s.scheme = scheme;
    s.flag3 = 250;
    s.firstText = firstText;
    s.lastText = lastText;
    return s;
}
} // namespace

// Takes the same round trip as a coordinate in a file, so the expected value carries the same
// rounding: 100 becomes 96, the nearest multiple of 32.
i32 Stored(i32 coordinate)
{
    return DecodeCoordinate(EncodeCoordinate(coordinate));
}

TestAddressData MakeTestAddressData()
{
    TestAddressData d;
    d.regions = {RegionRecord{-1, 11, u"Berlin"}, RegionRecord{-1, 12, u"Brandenburg"}};

    // Handles 0..3; sorted: Ährenfeld (AHRENFELD), Berlin, Potsdam, Zossen.
    const i32 berlin = 52 * 3600000 + 1850000, potsdam = 52 * 3600000 + 1420000;
    // 3600000 units make one degree, so Berlin's 1850000 is 0.51 of a degree above 52. Potsdam has
    // handle 0 but comes third when sorted, which shows up code that takes a handle for a sorted
    // index. The negative coordinates -7 and -3 * 3600000 - 17 are no multiples of 32 and so test
    // rounding below zero; region -1 stands for a place without one.
    d.municipalities = {
        Municipality(14467, 1, u"Potsdam", potsdam, 13 * 3600000 + 230000),
        Municipality(10115, 0, u"Berlin", berlin, 13 * 3600000 + 1450000),
        Municipality(15806, 1, u"Zossen", 52 * 3600000 + 770000, -7),
        Municipality(99999, -1, u"Ährenfeld", -3 * 3600000 - 17, -120 * 3600000 + 5),
    };
    // The second argument is a municipality handle: 1 is Berlin, 0 Potsdam and 3 Ährenfeld. Handle
    // 2, Zossen, is used by no street.
    d.streets = {
        Street(1001, 1, u"Dörpfeldstraße", berlin + 100, 13 * 3600000 + 100),
        Street(1002, 1, u"Abtstraße", berlin + 200, 13 * 3600000 + 200),
        Street(1003, 1, u"", berlin, 13 * 3600000 + 1450000), // the centre
        Street(1004, 1, u"Groß-Berliner Damm", berlin - 300, 13 * 3600000 - 300),
        Street(1005, 0, u"Am Neuen Markt", potsdam, 13 * 3600000),
        Street(-5, 3, u"Mühlenweg", kCoordinateUnset, kCoordinateUnset),
    };
    // Positions in d.houseNumbers below: 0 is the set numbered 77, 1 the one numbered 78.
    // Reordering that list means changing these two lines as well.
    d.streets[1].houseNumberSet = 0;
    d.streets[3].houseNumberSet = 1;

    HouseNumberSet set;
    set.number = 77;
    HouseNumberRange range;
    range.linkId = 0x08000123;
    range.side1 = Side(1, 9, 2, u"1", u"9");
    // Here the texts say more than the numbers (2 and "2a", 10 and "10 b"), so a reader that made
    // the text from the number would fail.
    range.side2 = Side(2, 10, 4, u"2a", u"10 b");
    HouseNumberExtra extra;
    extra.value = 0xCAFE;
    extra.number = 5;
    extra.side = 2;
    extra.flag = 9;
    extra.text = u"5½";
    // Two copies, of which the second then gets another side and an empty text. Value, number and
    // flag stay equal, so only those two fields tell the entries apart.
    range.extras = {extra, extra};
    range.extras[1].side = 0;
    range.extras[1].text = u"";
    HouseNumber explicitNumber;
    explicitNumber.number = 12;
    explicitNumber.text = u"12ü";
    explicitNumber.latitude = berlin + 64;
    // 13 * 3600000 is a multiple of 32 and so is 96, so this longitude is stored exactly. The
    // latitude is not: berlin leaves a remainder of 16 when divided by 32.
    explicitNumber.longitude = 13 * 3600000 + 96;
    range.numbers = {explicitNumber};
    // A range with no extras and no explicit numbers. As it comes second, it reads back correctly
    // only if the reader has consumed the fuller range before it to the last byte.
    HouseNumberRange plain;
    plain.linkId = 7;
    plain.side1 = Side(-1, -1, 0, u"", u"");
    set.ranges = {range, plain};
    StreetCrossing crossing;
    // Both values are street handles. A crossing has three places for streets, and the third keeps
    // its default here; ExpectSameHouseNumberSet compares all three.
    crossing.streets[0] = 0; // Dörpfeldstraße's handle
    crossing.streets[1] = 4;
    crossing.latitude = berlin + 32;
    crossing.longitude = 13 * 3600000 + 32;
    set.crossings = {crossing};
    set.latitude = berlin + 320;
    set.longitude = 13 * 3600000 + 320;
    // A set without ranges takes its middle crossing's place.
    HouseNumberSet crossingsOnly;
    crossingsOnly.number = 78;
    // Five crossings make the middle one unambiguous: i = 2, at latitude berlin + 64 and longitude
    // 13 * 3600000 + 128. Steps of 32 and 64 keep neighbours apart after rounding.
    for (i32 i = 0; i < 5; i++)
    {
        StreetCrossing c;
        c.streets[0] = i;
        c.latitude = berlin + 32 * i;
        c.longitude = 13 * 3600000 + 64 * i;
        crossingsOnly.crossings.push_back(c);
    }
    d.houseNumbers = {set, crossingsOnly};

    // Handles, ids and categories run in different orders: sorted by id, the handles come as 3, 1,
    // 4, 2, 0. An index built in the wrong order therefore cannot agree by chance.
    d.pois = {
        Poi(0x05000010, 1, 7001, u"Tankstelle Süd", berlin + 1000, 13 * 3600000 + 1000),
        Poi(0x05000002, 0, 7003, u"Café am Markt", potsdam + 10, 13 * 3600000 + 10),
        Poi(0x05000007, 1, 7001, u"Aral", berlin + 2000, 13 * 3600000 + 2000),
        Poi(0x05000001, 0, 7001, u"Shell", potsdam + 20, 13 * 3600000 + 20),
        Poi(0x05000003, 3, 7001, u"Feldtankstelle", -3 * 3600000, -120 * 3600000),
    };
    // A reference into the vector: adding a point to d.pois before the last use of "full" could
    // move the elements and leave it dangling.
    SearchResultRecord& full = d.pois[0];
    // The literal is split because a hex escape takes every hex digit that follows: joined up,
    // "\x07" would swallow the "12489" of the postal code.
    full.address = u"Adlergestell 1\x07"
                   u"12489 Berlin";
    full.phone = u"+49 30 1234";
    full.text3 = u"third";
    full.mail = u"info@example.org";
    full.web = u"https://example.org/straße";
    full.brand = u"Süd";
    full.company = u"Tank GmbH & Co. KG";
    // 100 units from the first position, more than the 32-unit step, so the two positions stay
    // different once stored.
    full.latitude2 = berlin + 1100;
    full.longitude2 = 13 * 3600000 + 1100;
    return d;
}

// Sets the same limit for every section. With 2 per block, the five test points need at least
// three blocks, so searches have to cross block borders.
AddressDbOptions SmallBlocks(u16 perBlock)
{
    AddressDbOptions o;
    for (u16& n : o.perBlock)
        n = perBlock;
    return o;
}

// The handles returned by the Add calls are dropped, because the data already refers to records by
// position. That holds only while each vector is added from front to back to a fresh writer;
// skipping or sorting records here would redirect the references.
AddressDbWriter MakeTestWriter(const TestAddressData& data, AddressDbOptions options)
{
    AddressDbWriter w(options);
    for (const RegionRecord& r : data.regions)
        w.AddRegion(r);
    for (const MunicipalityRecord& m : data.municipalities)
        w.AddMunicipality(m);
    for (const StreetRecord& s : data.streets)
        w.AddStreet(s);
    for (const HouseNumberSet& s : data.houseNumbers)
        w.AddHouseNumberSet(s);
    // No test point has category 7002, so this call alone brings it in: a category with a value
    // but no points, between 7001 and 7003.
    w.AddPoiCategory(7002, 0xBEEF);
    for (const SearchResultRecord& p : data.pois)
        w.AddPoi(p);
    return w;
}

std::vector<uint8_t> RawAddressFile::Build(DataFileWriter::Layout* layout) const
{
    DataFileWriter w(kAddressDbMagic, version);
    w.SetCodePage(codePage);
    // Sections are declared even when no block is given for them, so a test that fills one section
    // still gets a file with the full set.
    for (u32 k = 0; k < kAddressSectionCount; k++)
        w.AddSection(k, perBlock[k]);
    for (const RawBlock& b : blocks)
        EXPECT_TRUE(w.AddBlock(b.section, b.bytes, b.records, b.key));
    return w.Build(layout);
}

// The lowest byte goes first: 0x11223344 is written as 44 33 22 11. When the place does not fit,
// the ASSERT leaves only this function, so the caller carries on with unchanged bytes.
void PatchU32(std::vector<uint8_t>& bytes, size_t at, u32 value)
{
    ASSERT_LE(at + 4, bytes.size());
    for (size_t i = 0; i < 4; i++)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

AddressFolder::AddressFolder()
{
    countries.AddKnownCountries();
    // The same "maps" folder that Write and WriteBytes fill afterwards.
    countries.AddDataPath(Utf8ToWide(CStrA((dir.Root() + "/maps").c_str())));
}

bool AddressFolder::Write(const std::string& name, const AddressDbWriter& writer, AddressDbLayout* layout)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // When the build fails, its error text becomes the test failure and no file is written.
    // Callers wrap the call in ASSERT_TRUE to stop there.
    if (!writer.Build(bytes, error, layout))
    {
        ADD_FAILURE() << error;
        return false;
    }
    return WriteBytes(name, bytes);
}

bool AddressFolder::WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // Built from a pair of iterators, so zero bytes in the file are kept; a conversion from a C
    // string would end at the first one.
    return dir.WriteFile("maps/" + name, std::string(bytes.begin(), bytes.end()));
}

CStr AddressFolder::WidePath(const std::string& name) const
{
    return Utf8ToWide(CStrA(Path(name).c_str()));
}

void ExpectSameRegion(const RegionRecord& want, const RegionRecord& got)
{
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.name, want.name);
}

// streetCount and firstStreet are compared too, though MakeTestAddressData does not set them. The
// caller has to put the expected values into "want" first.
void ExpectSameMunicipality(const MunicipalityRecord& want, const MunicipalityRecord& got)
{
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.regionIndex, want.regionIndex);
    EXPECT_EQ(got.streetCount, want.streetCount);
    EXPECT_EQ(got.firstStreet, want.firstStreet);
    EXPECT_EQ(got.scriptFlag, want.scriptFlag);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.latitude, Stored(want.latitude));
    EXPECT_EQ(got.longitude, Stored(want.longitude));
}

void ExpectSameStreet(const StreetRecord& want, const StreetRecord& got)
{
    EXPECT_EQ(got.value1, want.value1);
    EXPECT_EQ(got.municipality, want.municipality);
    EXPECT_EQ(got.houseNumberSet, want.houseNumberSet);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.latitude, Stored(want.latitude));
    EXPECT_EQ(got.longitude, Stored(want.longitude));
}

namespace
{
void ExpectSameSide(const HouseNumberSide& want, const HouseNumberSide& got)
{
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.last, want.last);
    EXPECT_EQ(got.flag0, want.flag0);
    EXPECT_EQ(got.extrasFlag, want.extrasFlag);
    EXPECT_EQ(got.scheme, want.scheme);
    EXPECT_EQ(got.flag3, want.flag3);
    EXPECT_EQ(got.firstText, want.firstText);
    EXPECT_EQ(got.lastText, want.lastText);
}
} // namespace

void ExpectSameHouseNumberSet(const HouseNumberSet& want, const HouseNumberSet& got)
{
    EXPECT_EQ(got.number, want.number);
    // Sizes are asserted before the elements are indexed; with EXPECT a short result would be read
    // past its end. The ASSERT ends this comparison only, not the calling test.
    ASSERT_EQ(got.ranges.size(), want.ranges.size());
    for (size_t i = 0; i < want.ranges.size(); i++)
    {
        const HouseNumberRange& w = want.ranges[i];
        const HouseNumberRange& g = got.ranges[i];
        // Meant for sets read without road geometry: one whose ranges were given their polylines
        // fails here even if all stored fields agree.
        EXPECT_TRUE(g.polyline.empty());
        EXPECT_EQ(g.linkId, w.linkId);
        ExpectSameSide(w.side1, g.side1);
        ExpectSameSide(w.side2, g.side2);
        ASSERT_EQ(g.extras.size(), w.extras.size());
        for (size_t k = 0; k < w.extras.size(); k++)
        {
            EXPECT_EQ(g.extras[k].value, w.extras[k].value);
            EXPECT_EQ(g.extras[k].number, w.extras[k].number);
            EXPECT_EQ(g.extras[k].side, w.extras[k].side);
            EXPECT_EQ(g.extras[k].flag, w.extras[k].flag);
            EXPECT_EQ(g.extras[k].text, w.extras[k].text);
        }
        ASSERT_EQ(g.numbers.size(), w.numbers.size());
        for (size_t k = 0; k < w.numbers.size(); k++)
        {
            EXPECT_EQ(g.numbers[k].number, w.numbers[k].number);
            EXPECT_EQ(g.numbers[k].text, w.numbers[k].text);
            EXPECT_EQ(g.numbers[k].latitude, Stored(w.numbers[k].latitude));
            EXPECT_EQ(g.numbers[k].longitude, Stored(w.numbers[k].longitude));
        }
    }
    ASSERT_EQ(got.crossings.size(), want.crossings.size());
    for (size_t i = 0; i < want.crossings.size(); i++)
    {
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(got.crossings[i].streets[k], want.crossings[i].streets[k]);
        EXPECT_EQ(got.crossings[i].latitude, Stored(want.crossings[i].latitude));
        EXPECT_EQ(got.crossings[i].longitude, Stored(want.crossings[i].longitude));
    }
    EXPECT_EQ(got.latitude, Stored(want.latitude));
    EXPECT_EQ(got.longitude, Stored(want.longitude));
}

void ExpectSamePoi(const SearchResultRecord& want, const SearchResultRecord& got)
{
    // The index is the point's place in the file, not its handle, so "want" must hold the place
    // the reader is expected to report.
    EXPECT_EQ(got.index, want.index);
    EXPECT_EQ(got.poiId, want.poiId);
    EXPECT_EQ(got.municipality, want.municipality);
    EXPECT_EQ(got.category, want.category);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.address, want.address);
    EXPECT_EQ(got.phone, want.phone);
    EXPECT_EQ(got.text3, want.text3);
    EXPECT_EQ(got.mail, want.mail);
    EXPECT_EQ(got.web, want.web);
    EXPECT_EQ(got.brand, want.brand);
    EXPECT_EQ(got.company, want.company);
    EXPECT_EQ(got.latitude, Stored(want.latitude));
    EXPECT_EQ(got.longitude, Stored(want.longitude));
    EXPECT_EQ(got.latitude2, Stored(want.latitude2));
    EXPECT_EQ(got.longitude2, Stored(want.longitude2));
}
