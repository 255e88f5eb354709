// The point-of-interest searches and lists on address files written by
// tools/addresswrite (with their spatial index): the spiral around a point,
// its stops by count and by the clock, the far limit, the corridor along a
// route, the labels and their search forms, typed filtering, row texts,
// and the text helpers and record cache.
#include "addressdb/geocoder.h"
#include "core/text_convert.h"
#include "dialogs/destination/poi_search_dialog.h"
#include "platform/clock.h"
#include "routing/route_leg.h"
#include "routing/routing_state.h"
#include "tests/support/python_runner.h"
#include "tests/support/temp_dir.h"
#include "tools/addresswrite/address_db_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr i32 kDeg = CGeoPoint::kUnitsPerDegree;
constexpr i32 kLat0 = 50 * kDeg;
constexpr i32 kLon0 = 14 * kDeg;
constexpr u16 kFuel = 7311;

struct MadePoi
{
    const char16_t* name;
    i32 lat;
    i32 lon;
    const char16_t* address = u"";
    const char16_t* brand = u"";
    u16 category = kFuel;
};

std::string Narrow(const CStr& text)
{
    return WideToUtf8(text).GetData();
}

// One country ("deu") whose address file holds the points, ids from the
// country's own id range.
class PoiArea : public ::testing::Test
{
protected:
    void Write(const std::vector<MadePoi>& pois, u32 codePage = 1250)
    {
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA((dir.Root() + "/maps").c_str())));
        AddressDbOptions options;
        options.codePage = codePage;
        // One point per leaf: a rectangle finds exactly the points in it.
        options.poiLeafSize = 1;
        AddressDbWriter w(options);
        MunicipalityRecord m;
        m.name = u"Ort";
        m.latitude = kLat0;
        m.longitude = kLon0;
        const u32 town = w.AddMunicipality(m);
        const u32 firstId = countries.FindCountry(u"deu")->firstId;
        for (size_t i = 0; i < pois.size(); i++)
        {
            SearchResultRecord p;
            p.poiId = static_cast<i32>(firstId + i);
            p.municipality = static_cast<i32>(town);
            p.category = pois[i].category;
            p.name = pois[i].name;
            p.address = pois[i].address;
            p.brand = pois[i].brand;
            p.latitude = pois[i].lat;
            p.longitude = pois[i].lon;
            w.AddPoi(p);
        }
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(w.Build(bytes, error)) << error;
        ASSERT_TRUE(dir.WriteFile("maps/deu.gc", std::string(bytes.begin(), bytes.end())));
        geocoder = std::make_unique<CGeocoder>(&countries, nullptr);
        ASSERT_EQ(geocoder->SelectCountryByName(u"deu"), 1);
        dialog.m_geocoder = geocoder.get();
    }
    std::vector<std::string> Labels()
    {
        std::vector<std::string> out;
        for (const PoiHit& h : dialog.m_results)
            out.push_back(Narrow(h.label));
        return out;
    }

    TempDir dir;
    CCountryList countries;
    std::unique_ptr<CGeocoder> geocoder;
    CPoiSearchDialog dialog;
};

// A position k cells (0.8 degree) north and j cells east of the centre.
i32 CellLat(i32 k, i32 offset = 0)
{
    return kLat0 + k * kDeg * 8 / 10 + offset;
}
i32 CellLon(i32 j, i32 offset = 0)
{
    return kLon0 + j * kDeg * 8 / 10 + offset;
}
} // namespace

TEST(PoiText, CommonPrefixLengths)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        u32 want;
    };
    const Case cases[] = {
        {u"Black Panther", u"BL", 2}, {u"black", u"BLACK", 65535}, {u"", u"", 65535},
        {u"Shorey", u"Sho x", 3},     {u"Öl", u"öL", 65535},       {u"abc", u"", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(CStr(c.a)) + " / " + Narrow(CStr(c.b)));
        EXPECT_EQ(CommonPrefixLength(c.a, c.b), c.want);
        const CStrA a = WideToUtf8(CStr(c.a));
        const CStrA b = WideToUtf8(CStr(c.b));
        if (Narrow(CStr(c.a)).find('\xc3') == std::string::npos)
            EXPECT_EQ(CommonPrefixLengthA(a.GetData(), b.GetData()), c.want);
    }
}

TEST(PoiText, LabelsSplitAtTheCharacterSeven)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* brand;
        const char16_t* address;
        u32 minAddress;
        const char* label;
        const char* altLabel;
    };
    const Case cases[] = {
        {u"Tankstelle", u"", u"", 1, "Tankstelle", ""},
        {u"Tankstelle", u"Aral", u"Hauptstraße 1", 1, "Tankstelle[:Aral:] [Hauptstraße 1]", ""},
        {u"Čerpací\aFuel", u"", u"Hlavní 1\nPraha\aMain 1\nPrague", 1, "Čerpací [Hlavní 1]", "Fuel [Main 1]"},
        {u"Pumpa\aPump", u"Ö\aOe", u"X", 1, "Pumpa[:Ö:] [X]", "Pump[:Oe:]"},
        // A one-character address line is left out of a group's row.
        {u"Pumpa", u"", u"X", 2, "Pumpa", ""},
        {u"Pumpa", u"", u"XY\nZ", 2, "Pumpa [XY]", ""},
    };
    for (const Case& c : cases)
    {
        SearchResultRecord r;
        r.name = c.name;
        r.brand = c.brand;
        r.address = c.address;
        CStr label;
        CStr alt;
        MakePoiLabels(r, label, alt, c.minAddress);
        EXPECT_EQ(Narrow(label), c.label);
        EXPECT_EQ(Narrow(alt), c.altLabel);
    }
    EXPECT_EQ(Narrow(CountryKeyOfLanguage(u"eng")), "gbr");
    EXPECT_EQ(Narrow(CountryKeyOfLanguage(u"deu")), "deu");
}

TEST(PoiText, RecordCacheDropsTheLeastRecentlyUsed)
{
    PoiRecordCache cache;
    for (u32 k = 0; k < 64; k++)
        cache.Insert(k, 1000 + k);
    u32 v = 0;
    // Touching key 0 makes key 1 the oldest.
    ASSERT_TRUE(cache.Find(0, &v));
    EXPECT_EQ(v, 1000u);
    cache.Insert(64, 1064);
    EXPECT_EQ(cache.Size(), 64u);
    EXPECT_FALSE(cache.Find(1, &v));
    EXPECT_TRUE(cache.Find(0, &v));
    EXPECT_TRUE(cache.Find(64, &v));
    EXPECT_EQ(v, 1064u);
    // The same key again replaces its value.
    cache.Insert(64, 7);
    EXPECT_TRUE(cache.Find(64, &v));
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(cache.Size(), 64u);
    cache.Clear();
    EXPECT_FALSE(cache.Find(0, &v));
}

TEST_F(PoiArea, EightResultsEndTheRingsAndTheLastRingStaysWhole)
{
    std::vector<MadePoi> pois;
    // Five in the centre cell, six in ring 1, three in ring 2.
    for (i32 i = 0; i < 5; i++)
        pois.push_back({u"Ring0", CellLat(0, i * 3200), CellLon(0, 1600)});
    const i32 ring1[6][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}};
    for (const auto& k : ring1)
        pois.push_back({u"Ring1", CellLat(k[0]), CellLon(k[1])});
    for (i32 i = 0; i < 3; i++)
        pois.push_back({u"Ring2", CellLat(2), CellLon(i - 1)});
    pois.push_back({u"Other category", CellLat(0, 64), CellLon(0), u"", u"", 7376});
    Write(pois);
    const CGeoPoint centre(kLat0, kLon0);
    u32 cells = 0;
    dialog.m_onAreaSearched = [&] { cells++; };
    dialog.SearchNearPoint(kFuel, &centre);
    EXPECT_EQ(cells, 9u); // ring 0 and ring 1, whole
    // Every point of both rings; the index hands out whole leaves, so a
    // point of ring 2 whose leaf a cell reaches may come along.
    const std::vector<std::string> labels = Labels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Ring0"), 5);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Ring1"), 6);
    EXPECT_EQ(dialog.m_rowCount, static_cast<i32>(labels.size()));
    EXPECT_TRUE(dialog.m_refPointValid);
    for (size_t i = 0; i < dialog.m_results.size(); i++)
    {
        EXPECT_TRUE(dialog.m_results[i].altLabel.IsEmpty());
        EXPECT_TRUE(dialog.m_results[i].altLabelKey.IsEmpty());
        if (i > 0)
            EXPECT_LE(dialog.m_results[i - 1].distance, dialog.m_results[i].distance);
    }
    EXPECT_EQ(Labels().front(), "Ring0");
    EXPECT_TRUE(dialog.m_foundIds.empty());
}

TEST_F(PoiArea, TheClockEndsTheSpiral)
{
    struct Case
    {
        bool resultInCentre;
        u32 cells;   // cells searched
        u32 elapsed; // ms when it stopped
    };
    // Each cell takes 100 ms; the tests come before each ring and each pair
    // of cells: 3,000 ms without a result, 1,500 ms with one.
    const Case cases[] = {{false, 31, 3100}, {true, 15, 1500}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.resultInCentre);
        // No point of the category, or one in the centre cell.
        std::vector<MadePoi> pois = {{u"Other", CellLat(6), CellLon(0), u"", u"", 7376}};
        if (c.resultInCentre)
            pois.push_back({u"Near", kLat0 + 640, kLon0});
        PoiArea::TearDown();
        geocoder.reset();
        Write(pois);
        plat::ScopedFakeClock clock;
        const u32 start = plat::TickMs();
        u32 cells = 0;
        dialog.m_onAreaSearched = [&] {
            cells++;
            clock.Advance(100);
        };
        const CGeoPoint centre(kLat0, kLon0);
        dialog.SearchNearPoint(kFuel, &centre);
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(plat::TickMs() - start, c.elapsed);
        EXPECT_EQ(dialog.m_results.size(), c.resultInCentre ? 1u : 0u);
    }
}

TEST_F(PoiArea, TheClockEndsTheSearchAlongTheRoute)
{
    struct Case
    {
        const char* name;
        i32 nearCount;  // points beside the route's first piece
        i32 eastUnits;  // ... this far east of it (2,016: 40 m; 15,120: 300 m)
        u32 pieces;     // corridor pieces searched
        u32 elapsed;    // ms when it stopped
    };
    // Each piece takes 1,000 ms; the test comes before each piece: 6,000 ms
    // with eight results within 100 m of the route, else 9,000 ms.
    const Case cases[] = {
        {"none", 0, 0, 9, 9000},
        {"eight within 100 m", 8, 2016, 6, 6000},
        {"seven within 100 m", 7, 2016, 9, 9000},
        {"eight at 300 m", 8, 15120, 9, 9000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<MadePoi> pois = {{u"Other", kLat0 + 40000, kLon0 + 2016, u"", u"", 7376}};
        for (i32 i = 0; i < c.nearCount; i++)
            pois.push_back({u"Beside", kLat0 + 20000 + 20000 * i, kLon0 + c.eastUnits});
        PoiArea::TearDown();
        geocoder.reset();
        Write(pois);
        // A route north along the meridian in 13 pieces of 0.08 degree (more
        // than the 8,000 m between samples), its shape in reverse travel
        // order, on a link of the country.
        navcon::CRoutingState route(nullptr, nullptr, nullptr);
        navcon::RouteLeg leg;
        for (i32 k = 13; k >= 0; k--)
            leg.polyline.push_back(CGeoPoint(kLat0 + k * kDeg * 8 / 100, kLon0));
        navcon::RouteSegment segment;
        segment.secondLinkId = countries.FindCountry(u"deu")->firstId;
        leg.segments.push_back(segment);
        route.m_legs.push_back(std::move(leg));
        dialog.m_routingState = &route;

        plat::ScopedFakeClock clock;
        const u32 start = plat::TickMs();
        u32 pieces = 0;
        dialog.m_onAreaSearched = [&] {
            pieces++;
            clock.Advance(1000);
        };
        dialog.SearchAlongRoute(kFuel);
        dialog.m_routingState = nullptr;
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(plat::TickMs() - start, c.elapsed);
        // Every point of the category beside the route is kept (within
        // 1,000 m), and no other.
        EXPECT_EQ(dialog.m_results.size(), static_cast<size_t>(c.nearCount));
        for (const PoiHit& hit : dialog.m_results)
            EXPECT_NEAR(hit.routeDistance.ToDouble(), c.eastUnits == 2016 ? 40.0 : 300.0, 5.0);
    }
}

TEST_F(PoiArea, NothingIsSearchedWithoutAPosition)
{
    Write({{u"Near", kLat0, kLon0}});
    dialog.m_results.push_back(PoiHit());
    dialog.m_rowCount = 5;
    dialog.SearchNearPoint(kFuel, nullptr);
    EXPECT_EQ(dialog.m_rowCount, 0);
    EXPECT_EQ(dialog.m_results.size(), 1u); // kept as it was
}

TEST_F(PoiArea, TheFarLimitKeepsExactly300Km)
{
    EXPECT_FALSE(CPoiSearchDialog::IsBeyondFarLimit(CFixed::FromInt(300000)));
    EXPECT_TRUE(CPoiSearchDialog::IsBeyondFarLimit(CFixed::FromRaw(CFixed::FromInt(300000).raw + 1)));
    // On a search: about 290 km kept, about 310 km dropped, both kept when
    // far results are kept.
    Write({{u"North 290", kLat0 + kDeg / 1000 * 2608, kLon0}, {u"North 310", kLat0 + kDeg / 1000 * 2788, kLon0}});
    for (bool keepFar : {false, true})
    {
        SCOPED_TRACE(keepFar);
        dialog.m_results.clear();
        const CGeoPoint centre(kLat0, kLon0);
        dialog.SearchCell(kFuel, CGeoPoint(kLat0 + 27 * kDeg / 10, kLon0), CGeoPoint(kDeg / 2, kDeg / 2));
        ASSERT_EQ(dialog.m_results.size(), 2u);
        dialog.FinishResults(&centre, keepFar);
        EXPECT_EQ(dialog.m_results.size(), keepFar ? 2u : 1u);
        EXPECT_EQ(Labels().front(), "North 290");
        EXPECT_GT(dialog.m_results.front().distance, CFixed::FromInt(289000));
    }
}

TEST_F(PoiArea, WithoutAReferenceTheSearchOrderStays)
{
    Write({{u"B", kLat0 + 3200, kLon0}, {u"A", kLat0 + 640, kLon0}});
    dialog.SearchCell(kFuel, CGeoPoint(kLat0, kLon0), CGeoPoint(kDeg / 10, kDeg / 10));
    const std::vector<std::string> order = Labels();
    dialog.FinishResults(nullptr, false);
    EXPECT_EQ(Labels(), order);
    EXPECT_FALSE(dialog.m_refPointValid);
    for (const PoiHit& h : dialog.m_results)
        EXPECT_LT(h.distance.raw, 0);
    // Row texts then carry no distance.
    dialog.m_listKind = 2;
    CStr text;
    dialog.GetRowText(0, &text);
    EXPECT_EQ(Narrow(text), order[0]);
}

TEST_F(PoiArea, EqualDistancesAndOneHitPerId)
{
    Write({{u"One", kLat0 + 3200, kLon0 + 3200}, {u"Two", kLat0 + 3200, kLon0 + 3200}});
    const CGeoPoint centre(kLat0, kLon0);
    // Two overlapping cells find both points twice; each enters once.
    dialog.SearchCell(kFuel, centre, CGeoPoint(kDeg / 10, kDeg / 10));
    dialog.SearchCell(kFuel, centre, CGeoPoint(kDeg / 5, kDeg / 5));
    ASSERT_EQ(dialog.m_results.size(), 2u);
    dialog.FinishResults(&centre, false);
    EXPECT_EQ(dialog.m_results[0].distance, dialog.m_results[1].distance);
    EXPECT_EQ(CPoiSearchDialog::ComparePoiHitsByDistance(&dialog.m_results[0], &dialog.m_results[1]), 0);
}

TEST_F(PoiArea, RouteDistancesKeepTheSmallestCatch)
{
    Write({});
    // A north-going segment from a to b (about 2.2 km), on the meridian.
    const CVector3 a = GeoPointToVector(CGeoPoint(kLat0, kLon0));
    const CVector3 b = GeoPointToVector(CGeoPoint(kLat0 + 72000, kLon0));
    PoiHit behind; // 450 m south of a: caught at the segment's end
    behind.position = CGeoPoint(kLat0 - 14568, kLon0);
    PoiHit beside; // about 120 m east of the segment's middle
    beside.position = CGeoPoint(kLat0 + 36000, kLon0 + 6048);
    PoiHit far; // 1,200 m east: never caught
    far.position = CGeoPoint(kLat0 + 36000, kLon0 + 60480);
    dialog.m_results = {behind, beside, far};
    dialog.SearchAlongSegment(kFuel, a, b, CFixed::FromInt(500), false);
    EXPECT_NEAR(dialog.m_results[0].routeDistance.ToDouble(), 450, 2);
    EXPECT_NEAR(dialog.m_results[1].routeDistance.ToDouble(), 120, 2);
    EXPECT_GT(dialog.m_results[2].routeDistance.ToDouble(), 1000); // perpendicular only
    // A second segment running 120 m east of the first point replaces 450.
    const CVector3 c = GeoPointToVector(CGeoPoint(kLat0 - 36000, kLon0 + 6048));
    const CVector3 d = GeoPointToVector(CGeoPoint(kLat0, kLon0 + 6048));
    dialog.SearchAlongSegment(kFuel, c, d, CFixed::FromInt(500), false);
    EXPECT_NEAR(dialog.m_results[0].routeDistance.ToDouble(), 120, 2);
    EXPECT_NEAR(dialog.m_results[1].routeDistance.ToDouble(), 120, 2);
    // Equal ends: nothing happens.
    PoiHit untouched;
    untouched.position = CGeoPoint(kLat0, kLon0);
    dialog.m_results = {untouched};
    dialog.SearchAlongSegment(kFuel, a, a, CFixed::FromInt(500), true);
    EXPECT_LT(dialog.m_results[0].routeDistance.raw, 0);
}

TEST(PoiCorridor, TheFirstSegmentStartsNarrowAndOthersReachBack)
{
    // A 2.2 km segment north along the meridian at 50 degrees: 500 m is
    // 16,170 units of latitude and 25,160 of longitude there.
    const CVector3 a = GeoPointToVector(CGeoPoint(kLat0, kLon0));
    const CVector3 b = GeoPointToVector(CGeoPoint(kLat0 + 72000, kLon0));
    struct Case
    {
        bool first;
        i32 startLat; // of the corners at a, from a
        i32 startLon; // half-width at a
    };
    for (const Case& c : {Case{true, 0, 3145}, Case{false, -16170, 25160}})
    {
        SCOPED_TRACE(c.first);
        CGeoPoint corners[4];
        PoiCorridorCorners(a, b, CFixed::FromInt(500), c.first, corners);
        for (i32 k : {0, 3})
        {
            EXPECT_NEAR(corners[k].lat - kLat0, c.startLat, 40);
            EXPECT_NEAR(std::abs(corners[k].lon - kLon0), c.startLon, 40);
        }
        for (i32 k : {1, 2})
        {
            EXPECT_NEAR(corners[k].lat - kLat0, 72000, 40);
            EXPECT_NEAR(std::abs(corners[k].lon - kLon0), 25160, 40);
        }
    }
}

// The corridor's corners and route distances against poi_corridor_reference.py,
// the same 32.32 integer arithmetic written apart from this code: every raw
// value equal. Segments: along a meridian and a parallel, a slanting one, one
// short step of a unit, one of 40 km, one across the 180 degree meridian, one
// near the pole, one at 0/0, and one of equal ends.
TEST(PoiCorridor, CornersAndRouteDistancesMatchTheIntegerModel)
{
    const std::string python = FindPython();
    if (python.empty())
        GTEST_SKIP() << "python3 is not installed";
    struct Segment
    {
        CGeoPoint a;
        CGeoPoint b;
    };
    const Segment segments[] = {
        {{kLat0, kLon0}, {kLat0 + 72000, kLon0}},
        {{kLat0, kLon0}, {kLat0, kLon0 - 90000}},
        {{kLat0, kLon0}, {kLat0 + 20000, kLon0 + 150000}},
        {{kLat0, kLon0}, {kLat0 + 1, kLon0}},
        {{kLat0, kLon0}, {kLat0 - 1296000, kLon0 + 400000}},
        {{10 * kDeg, 180 * kDeg - 3600}, {10 * kDeg, -180 * kDeg + 3600}},
        {{89 * kDeg + 3500000, 0}, {89 * kDeg + 3500000, 90 * kDeg}},
        {{0, 0}, {36000, 36000}},
        {{kLat0, kLon0}, {kLat0, kLon0}},
    };
    // Points about each segment, as offsets of a: behind a, at a, beside
    // the middle, at b, past b, far off to the side.
    const CFixed w = CFixed::FromInt(500);
    std::string input;
    std::vector<std::vector<CFixed>> expected; // route distances, per segment
    CPoiSearchDialog dialog;
    for (const Segment& s : segments)
    {
        const CVector3 a = GeoPointToVector(s.a);
        const CVector3 b = GeoPointToVector(s.b);
        const i32 dLat = s.b.lat - s.a.lat;
        const i32 dLon = s.b.lon - s.a.lon;
        const CGeoPoint points[] = {
            {s.a.lat - dLat / 8 - 2000, s.a.lon - dLon / 8}, s.a, {s.a.lat + dLat / 2 + 3000, s.a.lon + dLon / 2 - 4000},
            s.b, {s.b.lat + dLat / 20 + 700, s.b.lon + dLon / 20}, {s.a.lat + dLat / 2 + 40000, s.a.lon + dLon / 2},
        };
        auto raw = [](const CVector3& v) {
            return std::to_string(v.x.raw) + " " + std::to_string(v.y.raw) + " " + std::to_string(v.z.raw) + " ";
        };
        const std::string ab = raw(a) + raw(b) + std::to_string(w.raw) + " ";
        input += "C " + ab + "1\nC " + ab + "0\n";
        dialog.m_results.clear();
        for (size_t k = 0; k < std::size(points); k++)
        {
            PoiHit hit;
            hit.position = points[k];
            // Every other point already has 50 m from an earlier segment.
            if (k % 2)
                hit.routeDistance = CFixed::FromInt(50);
            dialog.m_results.push_back(hit);
            input += "R " + ab + std::to_string(hit.routeDistance.raw) + " " + raw(GeoPointToVector(points[k])) + "\n";
        }
        dialog.SearchAlongSegment(kFuel, a, b, w, false);
        std::vector<CFixed> got;
        for (const PoiHit& hit : dialog.m_results)
            got.push_back(hit.routeDistance);
        expected.push_back(got);
    }
    const std::vector<std::string> lines =
        RunPythonScript(python, VQ_SOURCE_DIR "/tests/dialogs/destination/poi_corridor_reference.py", input);
    size_t line = 0;
    size_t caught = 0;
    for (size_t i = 0; i < std::size(segments); i++)
    {
        const Segment& s = segments[i];
        SCOPED_TRACE(testing::Message() << "segment " << i);
        const CVector3 a = GeoPointToVector(s.a);
        const CVector3 b = GeoPointToVector(s.b);
        for (bool first : {true, false})
        {
            ASSERT_LT(line, lines.size());
            const std::string& want = lines[line++];
            if (a == b)
            {
                EXPECT_EQ(want, "same");
                continue;
            }
            CVector3 v[4];
            PoiCorridorVectors(a, b, w, first, v);
            std::string got;
            for (const CVector3& c : v)
                got += (got.empty() ? "" : " ") + std::to_string(c.x.raw) + " " + std::to_string(c.y.raw) + " " +
                       std::to_string(c.z.raw);
            EXPECT_EQ(got, want) << (first ? "first" : "later");
            CGeoPoint corners[4];
            PoiCorridorCorners(a, b, w, first, corners);
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(corners[k], XYZToGeoPoint(v[k].x, v[k].y, v[k].z));
        }
        for (const CFixed& rd : expected[i])
        {
            ASSERT_LT(line, lines.size());
            EXPECT_EQ(std::to_string(rd.raw), lines[line++]);
            caught += rd.raw >= 0 && rd != CFixed::FromInt(50);
        }
    }
    EXPECT_EQ(line, lines.size());
    // The table reaches the catches, not only the untouched values.
    EXPECT_GT(caught, 12u);
}

TEST_F(PoiArea, TypedTextFiltersBothLabels)
{
    Write({{u"Tankstelle\aFuel station", kLat0 + 640, kLon0},
           {u"Fuchs\aFox", kLat0 + 1280, kLon0},
           {u"Apotheke", kLat0 + 1920, kLon0}});
    const CGeoPoint centre(kLat0, kLon0);
    dialog.SearchNearPoint(kFuel, &centre);
    ASSERT_EQ(Labels(), (std::vector<std::string>{"Tankstelle", "Fuchs", "Apotheke"}));
    struct Case
    {
        const char16_t* typed;
        i32 count;
        std::vector<u32> rows;
        u32 first;
    };
    const Case cases[] = {
        {u"", 3, {}, 0},
        // "Fuchs" (local) and "Fuel station" (alternate of the first).
        {u"fu", 2, {1, 0}, 1},
        // Both labels of one point start with "f": listed twice.
        {u"f", 3, {1, 0, 1}, 1},
        {u"t", 1, {0}, 0},
        {u"zz", 0, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(CStr(c.typed)));
        i32 n = 0;
        std::vector<u32> rows = {99};
        EXPECT_EQ(dialog.FilterResults(c.typed, &n, &rows), c.first);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(rows, c.rows);
    }
    // The first match only.
    i32 n = -1;
    std::vector<u32> rows;
    EXPECT_EQ(dialog.FilterResults(u"fox", &n, &rows), 1u);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(rows, std::vector<u32>{1});
}

TEST_F(PoiArea, RowTextsCarryTheirDistanceLabels)
{
    Write({{u"Tankstelle", kLat0 + 22860, kLon0}, {u"Pumpe (alt)", kLat0 + 22860, kLon0}});
    const CGeoPoint centre(kLat0, kLon0);
    dialog.SearchNearPoint(kFuel, &centre);
    ASSERT_EQ(dialog.m_results.size(), 2u);
    dialog.m_listKind = 2;
    // 40 m from the route, 2,540 m from the reference point.
    for (PoiHit& h : dialog.m_results)
    {
        h.routeDistance = CFixed::FromInt(40);
        h.position = CGeoPoint(kLat0 + 82296, kLon0);
    }
    for (u32 row = 0; row < 2; row++)
    {
        CStr text;
        dialog.GetRowText(row, &text);
        const std::string label = Narrow(dialog.m_results[row].label);
        if (label == "Tankstelle")
            EXPECT_EQ(Narrow(text), "Tankstelle\\[2.5 km ; 40 m]");
        else
            EXPECT_EQ(Narrow(text), "Pumpe (alt)\\[ / 2.5 km ; 40 m]");
    }
    for (PoiHit& h : dialog.m_results)
        h.routeDistance = CFixed::FromInt(-1);
    CStr text;
    dialog.GetRowText(0, &text);
    const std::string plain = Narrow(text);
    EXPECT_TRUE(plain == "Tankstelle\\[2.5 km]" || plain == "Pumpe (alt)\\[ / 2.5 km]") << plain;
    dialog.GetRowText(2, &text);
    EXPECT_TRUE(text.IsEmpty());
}
