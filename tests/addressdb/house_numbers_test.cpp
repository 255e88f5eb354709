// House numbers of a street: the numbers a range generates on each side, their
// order, their places along the link, the street's whole list and its named
// crossings; then the same read back through the geocoder with the links of a
// road network written by the map writer.
#include "core/text_convert.h"
#include "tests/addressdb/address_test_db.h"
#include "tests/support/map_services.h"
#include "tools/mapwrite/synthetic_map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
HouseNumberSide Side(i32 first, i32 last, u8 scheme)
{
    HouseNumberSide s;
    s.first = first;
    s.last = last;
    s.scheme = scheme;
    return s;
}

std::string Texts(const std::vector<HouseNumber>& items)
{
    std::string out;
    for (const HouseNumber& h : items)
        out += (out.empty() ? "" : ",") + WideToUtf8String(h.ToText());
    return out;
}

HouseNumber Number(i32 number, const char16_t* text = u"")
{
    HouseNumber h;
    h.number = number;
    h.text = text;
    return h;
}

// A position `metres` north and `east` metres east of a point, on the
// sphere the geometry uses.
CGeoPoint Offset(const CGeoPoint& from, double north, double east)
{
    const double unitsPerMetre = 3600000.0 / (6378137.0 * M_PI / 180.0);
    const double cosLat = std::cos(from.lat / 3600000.0 * M_PI / 180.0);
    return CGeoPoint(from.lat + static_cast<i32>(std::lround(north * unitsPerMetre)),
                     from.lon + static_cast<i32>(std::lround(east * unitsPerMetre / cosLat)));
}

double Metres(const CGeoPoint& a, const CGeoPoint& b)
{
    return GeoDistance(a, b).ToDouble();
}
} // namespace

TEST(HouseNumberRange, ExpandsEachSideByItsScheme)
{
    struct Case
    {
        const char* what;
        HouseNumberSide side1, side2;
        const char* want1;
        const char* want2;
    };
    const Case cases[] = {
        {"every second, odd", Side(1, 9, 2), Side(-1, -1, 0), "1,3,5,7,9", ""},
        {"every second, ending on last", Side(2, 9, 3), Side(-1, -1, 0), "2,4,6,8,9", ""},
        {"every number, counting down", Side(12, 10, 4), Side(-1, -1, 0), "12,11,10", ""},
        {"scheme 5 and up: the ends", Side(1, 5, 6), Side(-1, -1, 0), "1,5", ""},
        {"scheme 1 on both sides: nothing", Side(1, 9, 1), Side(2, 10, 1), "", ""},
        {"first equals last: once", Side(5, 5, 4), Side(-1, -1, 0), "5", ""},
        {"side 1 inside side 2 gives its numbers up", Side(2, 8, 2), Side(1, 9, 4), "", "1,2,3,4,5,6,7,8,9"},
        {"otherwise side 2 gives them up", Side(1, 11, 2), Side(2, 10, 4), "1,3,5,7,9,11", "2,4,6,8,10"},
        {"a side without scheme beside one with: its ends", Side(20, 30, 0), Side(1, 5, 2), "20,30", "1,3,5"},
        {"a side without scheme, first equals last", Side(7, 7, 0), Side(1, 3, 2), "7", "1,3"},
        {"no first: no numbers", Side(-1, 9, 4), Side(1, 3, 2), "", "1,3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HouseNumberRange range;
        range.side1 = c.side1;
        range.side2 = c.side2;
        std::vector<HouseNumber> side1{Number(99)}, side2{Number(99)};
        range.Expand(&side1, &side2);
        EXPECT_EQ(Texts(side1), c.want1);
        EXPECT_EQ(Texts(side2), c.want2);
        for (const HouseNumber& h : side1)
            EXPECT_FALSE(CGeoPoint(h.latitude, h.longitude).IsSet()); // no polyline: no places
    }
}

TEST(HouseNumberRange, ExtrasJoinTheirSidesBeforeAClosingNumber)
{
    HouseNumberRange range;
    range.side1 = Side(1, 5, 2);
    range.side1.extrasFlag = 1;
    range.side1.firstText = u"1";
    range.side1.lastText = u"5x";
    range.side2 = Side(2, 4, 3);
    range.side2.extrasFlag = 1;
    HouseNumberExtra own{0, 3, 1, 0, u"3a"}, other{0, 4, 2, 0, u"4"}, both{0, -1, 0, 0, u"Hof"};
    range.extras = {own, other, both};
    std::vector<HouseNumber> side1, side2;
    range.Expand(&side1, &side2);
    // The last item closes the side with its last number and text.
    EXPECT_EQ(Texts(side1), "1,3,5,3a,Hof,5x");
    EXPECT_EQ(side1.back().number, 5);
    // Side 2 takes extras of side 2 and of both; its closing item has no
    // last text, so the number gives it.
    EXPECT_EQ(Texts(side2), "2,4,4,Hof,4");
}

// A side from 1 to 2,000,000,000 used to be expanded number by number, and
// a set lists a bounded number of numbers however many ranges it has.
TEST(HouseNumberRange, HugeSidesAndSetsAreCapped)
{
    for (u8 scheme : {2, 4})
    {
        HouseNumberRange range;
        range.side1 = Side(1, 2000000000, scheme);
        range.side2 = Side(2, 10, 3);
        std::vector<HouseNumber> side1, side2;
        range.Expand(&side1, &side2);
        EXPECT_EQ(Texts(side1), "1,2000000000");
        EXPECT_EQ(Texts(side2), "2,4,6,8,10");
    }
    // Just inside the cap: every number.
    HouseNumberRange range;
    range.side1 = Side(0, static_cast<i32>(HouseNumberRange::kMaxSideNumbers) - 1, 4);
    std::vector<HouseNumber> side1, side2;
    range.Expand(&side1, &side2);
    EXPECT_EQ(side1.size(), HouseNumberRange::kMaxSideNumbers);

    HouseNumberSet set;
    for (i32 k = 0; k < 7; k++)
    {
        range.side1 = Side(k * 10000, k * 10000 + 9998, 4);
        set.ranges.push_back(range);
    }
    std::vector<HouseNumber> list;
    ASSERT_TRUE(set.ListNumbers(&list, false));
    EXPECT_EQ(list.size(), HouseNumberSet::kMaxListedNumbers);
    EXPECT_EQ(list.front().number, 0);
}

// A side ending at the largest number used to step past it (a signed
// overflow) and run on from the smallest, for billions of numbers.
TEST(HouseNumberRange, SideEndingAtTheLargestNumberStopsThere)
{
    HouseNumberRange range;
    range.side1 = Side(2147483644, 2147483647, 2);
    range.side2 = Side(-1, -1, 0);
    std::vector<HouseNumber> side1, side2;
    range.Expand(&side1, &side2);
    EXPECT_EQ(Texts(side1), "2147483644,2147483646,2147483647");
}

TEST(HouseNumber, OrderAndText)
{
    struct Case
    {
        HouseNumber a, b;
        int order; // -1 a first, 1 b first, 0 equivalent
    };
    const Case cases[] = {
        {Number(9), Number(10), -1},
        {Number(-1, u"9"), Number(-1, u"10"), -1},  // texts: leading digits padded
        {Number(-1, u"9a"), Number(-1, u"10b"), -1},
        {Number(9), Number(-1, u"10b"), -1},
        {Number(7, u"7"), Number(7, u"7a"), 0},     // by number alone
        {Number(-1, u"7"), Number(-1, u"7a"), -1},
        {Number(-1, u"A"), Number(-1, u"B"), -1},
        {Number(-1, u"12"), Number(-1, u"A"), -1},  // code units when not both begin with a digit
        {Number(-1, u""), Number(3), -1},
        {Number(-1, u"²"), Number(-1, u"10"), -1},  // a superscript two is a digit below 256
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(c.a.ToText()) + " / " + WideToUtf8String(c.b.ToText()));
        EXPECT_EQ(c.a < c.b, c.order < 0);
        EXPECT_EQ(c.b < c.a, c.order > 0);
    }
    EXPECT_EQ(Number(12).ToText(), u"12");
    EXPECT_EQ(Number(12, u"12b").ToText(), u"12b");
    EXPECT_EQ(Number(-1).ToText(), u"");
}

TEST(HouseNumberSet, ListsEachNumberOnceInOrder)
{
    HouseNumberSet set;
    HouseNumberRange five;
    five.side1 = Side(5, 5, 4);
    five.side2 = Side(5, 5, 4);
    set.ranges = {five};
    std::vector<HouseNumber> out;
    ASSERT_TRUE(set.ListNumbers(&out, false));
    EXPECT_EQ(Texts(out), "5");

    // Generated and explicit numbers of several ranges; 7a after 7 (the
    // same number) is dropped, items without number and text too.
    HouseNumberRange generated;
    generated.side1 = Side(9, 11, 2);
    HouseNumberRange explicitOnly;
    explicitOnly.numbers = {Number(-1, u"10b"), Number(7, u"7"), Number(7, u"7a"), Number(-1), Number(10)};
    set.ranges = {generated, explicitOnly};
    ASSERT_TRUE(set.ListNumbers(&out, false));
    EXPECT_EQ(Texts(out), "7,9,10,10b,11");
    // The probe stops after the first range that gives numbers.
    HouseNumberRange none;
    set.ranges = {none, generated, explicitOnly};
    ASSERT_TRUE(set.ListNumbers(&out, true));
    EXPECT_EQ(Texts(out), "9,11");
    set.ranges = {none};
    EXPECT_FALSE(set.ListNumbers(&out, true));
    EXPECT_TRUE(out.empty());
}

TEST(HouseNumberSet, PlacesNumbersEvenlyAlongTheLink)
{
    // 100 m north, then 200 m east: three numbers at 50, 150 and 250 m.
    const CGeoPoint start(52 * 3600000, 13 * 3600000);
    const CGeoPoint corner = Offset(start, 100, 0);
    const CGeoPoint end = Offset(corner, 0, 200);
    HouseNumberRange range;
    range.polyline = {start, corner, end};
    ASSERT_NEAR(PolylineLength(range.polyline).ToDouble(), 300, 0.5);
    range.side1 = Side(1, 5, 2);
    std::vector<HouseNumber> side1, side2;
    range.Expand(&side1, &side2);
    ASSERT_EQ(Texts(side1), "1,3,5");
    const CGeoPoint one(side1[0].latitude, side1[0].longitude);
    const CGeoPoint three(side1[1].latitude, side1[1].longitude);
    const CGeoPoint five(side1[2].latitude, side1[2].longitude);
    // Positions come back from Earth-centred vectors to within a metre.
    EXPECT_NEAR(Metres(start, one), 50, 1);
    EXPECT_NEAR(Metres(corner, one), 50, 1);
    EXPECT_NEAR(Metres(corner, three), 50, 1);
    EXPECT_NEAR(Metres(corner, five), 150, 1);
    EXPECT_NEAR(Metres(end, five), 50, 1);

    // Along the polyline: its ends, a zero-length segment, and beyond.
    struct Case
    {
        std::vector<CGeoPoint> points;
        CFixed distance;
        CGeoPoint want;
    };
    const CGeoPoint untouched(1, 2);
    const CFixed firstLeg = GeoDistance(start, corner);
    const Case cases[] = {
        {{start, end}, CFixed(), start},
        {{start, start, end}, CFixed(), start}, // a segment of no length
        {{start, corner}, firstLeg, corner},
        {{start, corner}, firstLeg + CFixed(0.01), untouched}, // beyond the end
        {{start}, CFixed(), untouched},
        {{}, CFixed(), untouched},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.points.size() << " points, " << c.distance.ToDouble() << " m");
        CGeoPoint got = untouched;
        PositionAlongPolyline(c.points, c.distance, &got);
        if (c.want == untouched)
            EXPECT_EQ(got, untouched);
        else
            EXPECT_LT(Metres(got, c.want), 1);
    }
}

TEST(HouseNumberSet, ListsCrossingStreetsByNameWithRepeatsNumbered)
{
    AddressDbWriter w;
    MunicipalityRecord town;
    town.name = u"Berlin";
    const u32 berlin = w.AddMunicipality(town);
    const char16_t* const names[] = {u"Bahnhofstraße", u"Am Markt", u"Ölweg"};
    for (const char16_t* name : names)
    {
        StreetRecord s;
        s.municipality = static_cast<i32>(berlin);
        s.name = name;
        w.AddStreet(s);
    }
    AddressFolder folder;
    AddressDbLayout layout;
    ASSERT_TRUE(folder.Write("deu.gc", w, &layout));
    CGeocoder g(&folder.countries, nullptr);
    ASSERT_EQ(g.Open(folder.WidePath("deu.gc")), 1u);
    const i32 bahnhof = static_cast<i32>(layout.street[0]);
    const i32 markt = static_cast<i32>(layout.street[1]);
    const i32 oel = static_cast<i32>(layout.street[2]);

    // Bahnhofstraße crosses three times; a street that cannot be read is left out.
    HouseNumberSet set;
    auto cross = [&set](i32 a, i32 b, i32 c, i32 at) {
        StreetCrossing x;
        x.streets[0] = a;
        x.streets[1] = b;
        x.streets[2] = c;
        x.latitude = at;
        x.longitude = -at;
        set.crossings.push_back(x);
    };
    cross(bahnhof, -1, -1, 100);
    cross(markt, bahnhof, 999, 200);
    cross(-1, oel, bahnhof, 300);
    std::vector<CrossingName> out{CrossingName{}};
    set.ListCrossings(&g, &out);
    struct Want
    {
        const char16_t* name;
        i32 at;
    };
    const Want want[] = {
        {u"Am Markt", 200}, {u"Bahnhofstraße", 100}, {u"Bahnhofstraße {2}", 200}, {u"Bahnhofstraße {3}", 300},
        {u"Ölweg", 300}, // by its search form, OLWEG
    };
    ASSERT_EQ(out.size(), std::size(want));
    for (size_t i = 0; i < out.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].name, want[i].name);
        EXPECT_EQ(out[i].latitude, want[i].at);
        EXPECT_EQ(out[i].longitude, -want[i].at);
        EXPECT_EQ(out[i].codePage, 1250u);
    }
}

// A street whose numbers lie on two links of a road network written by the
// map writer: read back with the links resolved, listed in order, the
// generated numbers on their link, the explicit ones where they were put.
TEST(HouseNumberSet, RoundTripPlacesNumbersOnTheirLinks)
{
    Utf8MapData names;
    AddressFolder folder;
    SyntheticRegionSpec spec;
    spec.addressFile = false;
    SyntheticRegion region;
    std::string error;
    ASSERT_TRUE(WriteSyntheticRegion(spec, folder.dir.Path("maps"), region, error)) << error;

    const u32 linkA = region.LinkId(0, 0);
    const u32 linkB = region.LinkId(0, 1);
    const u32 missing = 0xFFFFFFF0u; // no file holds it
    HouseNumberSet set;
    HouseNumberRange a;
    a.linkId = linkA;
    a.side1 = Side(1, 5, 2);
    a.side2 = Side(2, 6, 3);
    HouseNumberRange b;
    b.linkId = linkB;
    const auto [b0, b1] = region.LinkEnds(0, 1);
    HouseNumber eight = Number(8);
    eight.latitude = b0.y;
    eight.longitude = b0.x;
    HouseNumber sevenA = Number(-1, u"7a");
    sevenA.latitude = b1.y;
    sevenA.longitude = b1.x;
    b.numbers = {eight, sevenA};
    HouseNumberRange lost;
    lost.linkId = missing;
    lost.side1 = Side(20, 22, 2);
    set.ranges = {a, b, lost};

    AddressDbWriter w;
    RegionRecord r;
    r.name = u"aut";
    w.AddRegion(r);
    MunicipalityRecord town;
    town.name = u"Gridville";
    town.regionIndex = 0;
    const u32 townHandle = w.AddMunicipality(town);
    StreetRecord street;
    street.municipality = static_cast<i32>(townHandle);
    street.name = u"Lange Gasse";
    street.houseNumberSet = static_cast<i32>(w.AddHouseNumberSet(set));
    w.AddStreet(street);
    ASSERT_TRUE(folder.Write("aut.gc", w));

    MapServices s({folder.dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    CGeocoder g(&s.countries, &s.service);
    ASSERT_EQ(g.SelectCountryByName(u"aut"), 1);
    HouseNumberSet plain;
    ASSERT_EQ(g.GetStreetHouseNumbers(0, 0, &plain), 1u);
    ASSERT_EQ(plain.ranges.size(), 3u);
    EXPECT_TRUE(plain.ranges[0].polyline.empty());
    HouseNumberSet read;
    ASSERT_EQ(g.GetHouseNumberSet(0, &read, /*resolve=*/true), 1u);
    ASSERT_EQ(read.ranges.size(), 3u);
    CLinkInfo link;
    ASSERT_EQ(s.service.GetLinkInfo(linkA, link), 1);
    ASSERT_EQ(read.ranges[0].polyline.size(), link.polyline.size());
    EXPECT_EQ(read.ranges[0].polyline.front(), CGeoPoint(link.polyline.front().y, link.polyline.front().x));
    EXPECT_EQ(read.ranges[0].polyline.back(), CGeoPoint(link.polyline.back().y, link.polyline.back().x));
    EXPECT_FALSE(read.ranges[1].polyline.empty());
    EXPECT_TRUE(read.ranges[2].polyline.empty()); // the network has no such link

    std::vector<HouseNumber> list;
    ASSERT_TRUE(read.ListNumbers(&list, false));
    EXPECT_EQ(Texts(list), "1,2,3,4,5,6,7a,8,20,22");
    const auto [a0, a1] = region.LinkEnds(0, 0);
    const CGeoPoint start(a0.y, a0.x), end(a1.y, a1.x);
    const double length = Metres(start, end);
    for (const HouseNumber& h : list)
    {
        SCOPED_TRACE(WideToUtf8String(h.ToText()));
        const CGeoPoint p(h.latitude, h.longitude);
        if (h.number >= 1 && h.number <= 6)
        {
            // On link A, between its ends.
            EXPECT_NEAR(Metres(start, p) + Metres(p, end), length, 0.5);
            EXPECT_GT(Metres(start, p), 1.0);
            EXPECT_GT(Metres(p, end), 1.0);
        }
        else if (h.number >= 20)
        {
            EXPECT_FALSE(p.IsSet());
        }
    }
    EXPECT_EQ(CGeoPoint(list[6].latitude, list[6].longitude), CGeoPoint(Stored(b1.y), Stored(b1.x)));
    EXPECT_EQ(CGeoPoint(list[7].latitude, list[7].longitude), CGeoPoint(Stored(b0.y), Stored(b0.x)));
}
