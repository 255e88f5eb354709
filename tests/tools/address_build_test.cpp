// The map compiler's address databases: where municipalities come from
// (places, "addr:city" towns, the recipe's place), which municipality a
// street and a point of interest belong to, the points' details, and the
// category table that the shapes and the addresses share. Also the
// synthetic maps' databases.
#include "addressdb/geocoder.h"
#include "core/text_convert.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"
#include "tools/gridtown/grid_town.h"
#include "tools/mapc/map_compiler.h"
#include "tools/mapwrite/synthetic_map.h"
#include "tools/osm/osm_tags.h"
#include "tools/osm/poi_categories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace
{
// OpenStreetMap XML made in code: nodes at (lat, lon) with tags, and roads
// of two nodes each.
class OsmText
{
public:
    int64_t Node(double lat, double lon, const std::map<std::string, std::string>& tags = {})
    {
        const int64_t id = m_next++;
        m_body << "<node id=\"" << id << "\" version=\"1\" lat=\"" << lat << "\" lon=\"" << lon << "\">";
        for (const auto& [k, v] : tags)
            m_body << "<tag k=\"" << k << "\" v=\"" << v << "\"/>";
        m_body << "</node>\n";
        return id;
    }
    void Road(const std::string& name, double lat, double lon)
    {
        const int64_t a = Node(lat, lon);
        const int64_t b = Node(lat, lon + 0.002);
        Way({a, b}, {{"highway", "residential"}, {"name", name}});
    }
    void Way(const std::vector<int64_t>& nodes, const std::map<std::string, std::string>& tags)
    {
        m_ways << "<way id=\"" << m_next++ << "\" version=\"1\">";
        for (int64_t n : nodes)
            m_ways << "<nd ref=\"" << n << "\"/>";
        for (const auto& [k, v] : tags)
            m_ways << "<tag k=\"" << k << "\" v=\"" << v << "\"/>";
        m_ways << "</way>\n";
    }
    bool Write(const std::string& path) const
    {
        std::ofstream out(path);
        out.imbue(std::locale::classic());
        out << "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n" << m_body.str() << m_ways.str() << "</osm>\n";
        return static_cast<bool>(out);
    }

private:
    int64_t m_next = 1;
    std::ostringstream m_body;
    std::ostringstream m_ways;
};

std::string Utf8(const CStr& s)
{
    return WideToUtf8String(s);
}

// Municipality name -> its street names, in stored order.
std::map<std::string, std::vector<std::string>> StreetsByMunicipality(CGeocoder& g)
{
    std::map<std::string, std::vector<std::string>> out;
    for (u32 m = 0; m < g.GetMunicipalityCount(); m++)
    {
        MunicipalityRecord record;
        EXPECT_EQ(g.GetMunicipality(m, &record), 1u);
        std::vector<std::string>& streets = out[Utf8(record.name)];
        for (u32 k = 0; k < record.streetCount; k++)
        {
            StreetRecord s;
            EXPECT_EQ(g.GetMunicipalityStreet(m, k, &s), 1u);
            streets.push_back(Utf8(s.name));
        }
    }
    return out;
}

struct Compiled
{
    bool Compile(const OsmText& osm, const std::u16string& place = {})
    {
        std::string error;
        EXPECT_TRUE(osm.Write(dir.Path("in.osm")));
        MapCompileOptions options;
        options.country = u"deu";
        options.regions = {u"d11"};
        options.address.fallbackPlace = place;
        const bool ok = CompileMap(dir.Path("in.osm"), dir.Path("maps"), options, report, error);
        EXPECT_TRUE(ok) << error;
        return ok && geocoder.Open(Utf8ToWide(CStrA(dir.Path("maps/deu.gc").c_str()))) == 1;
    }
    TempDir dir;
    MapCompileReport report;
    CCountryList countries;
    CGeocoder geocoder{&countries, nullptr};
};
} // namespace

TEST(AddressBuild, MunicipalitiesFromPlacesTownsOrTheRecipe)
{
    // Two villages 11 km apart, a suburb between them that is no
    // municipality, and a town that only addresses name.
    OsmText towns;
    towns.Node(52.60, 13.40, {{"place", "village"}, {"name", "Nordheim"}});
    towns.Node(52.50, 13.40, {{"place", "village"}, {"name", "Südheim"}});
    towns.Node(52.55, 13.40, {{"place", "suburb"}, {"name", "Mitte"}});
    towns.Node(52.70, 13.60, {{"addr:city", "Ostdorf"}});
    towns.Road("Hauptstraße", 52.599, 13.401);
    towns.Road("Hauptstraße", 52.501, 13.401);
    towns.Road("Hauptstraße", 52.502, 13.402); // one street of two roads
    // Nearer Nordheim, but its addresses say Südheim.
    towns.Road("Feldweg", 52.57, 13.401);
    towns.Node(52.5705, 13.4015, {{"addr:city", "Südheim"}, {"addr:street", "Feldweg"}, {"addr:housenumber", "3"}});
    // Points of interest: one in the town its address names, one named by
    // its brand, one without any name (left out).
    towns.Node(52.598, 13.399,
               {{"amenity", "fuel"},
                {"name", "Zapfsäule"},
                {"addr:city", "Ostdorf"},
                {"addr:street", "Ringstraße"},
                {"addr:housenumber", "7a"},
                {"phone", "+49 1"},
                {"email", "a@b.de"},
                {"website", "https://b.de"},
                {"brand", "Marke"},
                {"operator", "Betreiber GmbH"}});
    towns.Node(52.501, 13.399, {{"shop", "supermarket"}, {"brand", "Kette"}});
    towns.Node(52.502, 13.399, {{"amenity", "cafe"}});

    Compiled c;
    ASSERT_TRUE(c.Compile(towns));
    EXPECT_EQ(c.geocoder.GetCodePage(0), 1250);
    const auto streets = StreetsByMunicipality(c.geocoder);
    EXPECT_EQ(streets,
              (std::map<std::string, std::vector<std::string>>{
                  {"Nordheim", {"", "Hauptstraße"}}, {"Ostdorf", {""}}, {"Südheim", {"", "Feldweg", "Hauptstraße"}}}));
    EXPECT_EQ(c.report.address.municipalities, 3u);
    EXPECT_EQ(c.report.address.streets, 3u);

    ASSERT_EQ(c.geocoder.GetPoiCount(), 2u);
    SearchResultRecord fuel, shop;
    ASSERT_EQ(c.geocoder.GetPoiInGroup(0, 7311, 0, &fuel), 1u);
    EXPECT_EQ(fuel.name, u"Zapfsäule");
    EXPECT_EQ(fuel.address, u"Ringstraße 7a");
    EXPECT_EQ(fuel.phone, u"+49 1");
    EXPECT_EQ(fuel.mail, u"a@b.de");
    EXPECT_EQ(fuel.web, u"https://b.de");
    EXPECT_EQ(fuel.brand, u"Marke");
    EXPECT_EQ(fuel.company, u"Betreiber GmbH");
    CStr place;
    EXPECT_EQ(*c.geocoder.GetPoiGroupPlaceText(&place, 7311, 0), u"Ostdorf [d11]");
    ASSERT_EQ(c.geocoder.GetPoiInGroup(0, 7373, 0, &shop), 1u);
    EXPECT_EQ(shop.name, u"Kette");
    EXPECT_EQ(*c.geocoder.GetPoiGroupPlaceText(&place, 7373, 0), u"Südheim [d11]");
    // Ids from the region's first id, found through the id table.
    for (const SearchResultRecord* p : {&fuel, &shop})
    {
        EXPECT_GE(static_cast<u32>(p->poiId), 8u << 24);
        EXPECT_LT(static_cast<u32>(p->poiId), (8u << 24) + 2);
        EXPECT_EQ(c.geocoder.FindPoiIndexById(static_cast<u32>(p->poiId)), p->index);
    }

    // Without places and addresses the recipe names the municipality.
    OsmText plain;
    plain.Road("Ahornweg", 52.5, 13.4);
    plain.Road("Birkenweg", 52.51, 13.4);
    Compiled named;
    ASSERT_TRUE(named.Compile(plain, u"Musterstadt"));
    EXPECT_EQ(StreetsByMunicipality(named.geocoder),
              (std::map<std::string, std::vector<std::string>>{{"Musterstadt", {"", "Ahornweg", "Birkenweg"}}}));
    // Without a recipe either: an empty database that still opens.
    Compiled unnamed;
    ASSERT_TRUE(unnamed.Compile(plain));
    EXPECT_EQ(unnamed.geocoder.GetMunicipalityCount(), 0u);
    EXPECT_EQ(unnamed.geocoder.GetStreetCount(), 0u);
}

// The grid town: one town, every street once under it, each in the region
// whose cells hold it; filling stations in the fuel category.
TEST(AddressBuild, GridTownStreetsAndStations)
{
    TempDir dir;
    GridTownSpec spec;
    spec.columns = 12;
    spec.rows = 9;
    GridTown town;
    std::string error;
    ASSERT_TRUE(WriteGridTown(spec, dir.Path("town.osm"), town, error)) << error;
    MapCompileOptions options;
    options.country = u"deu";
    options.regions = {u"d52", u"d53"};
    options.network.maxCellNodes = 16;
    options.address.regionNames = {u"Nord", u"Süd"};
    MapCompileReport report;
    ASSERT_TRUE(CompileMap(dir.Path("town.osm"), dir.Path("maps"), options, report, error)) << error;

    MapServices s({dir.Path("maps")});
    CGeocoder g(&s.countries, nullptr);
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
    ASSERT_EQ(g.GetRegionCount(), 2u);
    RegionRecord region;
    ASSERT_EQ(g.GetRegion(1, &region), 1u);
    EXPECT_EQ(region.name, u"Süd");
    const auto streets = StreetsByMunicipality(g);
    ASSERT_EQ(streets.size(), 1u);
    ASSERT_EQ(streets.count("Gitterstadt"), 1u);
    std::vector<std::string> want = {""};
    for (const GridStreet& street : town.streets)
        want.push_back(street.name);
    std::vector<std::string> got = streets.at("Gitterstadt");
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    MunicipalityRecord m;
    ASSERT_EQ(g.GetMunicipality(0, &m), 1u);
    EXPECT_GE(m.regionIndex, 0);
    EXPECT_EQ(g.GetPoiCategoryGroupCount(7311), 1u);
    EXPECT_EQ(g.GetPoiGroupSize(7311, 0), static_cast<i32>(town.pois));
    EXPECT_EQ(report.address.pois, town.pois);
}

TEST(AddressBuild, SyntheticRegionHasItsTownAndStreets)
{
    TempDir dir;
    SyntheticRegionSpec spec;
    spec.townName = u"Teststadt";
    SyntheticRegion region;
    std::string error;
    ASSERT_TRUE(WriteSyntheticRegion(spec, dir.Path("maps"), region, error)) << error;
    CCountryList countries;
    CGeocoder g(&countries, nullptr);
    ASSERT_EQ(g.Open(Utf8ToWide(CStrA(dir.Path("maps/aut.gc").c_str()))), 1u);
    const auto streets = StreetsByMunicipality(g);
    ASSERT_EQ(streets.count("Teststadt"), 1u);
    // Every street name of the links once, without the short forms.
    std::set<std::string> names;
    for (uint32_t c = 0; c < region.cellCount; c++)
    {
        for (uint32_t k = 0; k < region.linksPerCell; k++)
        {
            const std::u16string n = region.LinkName(c, k);
            names.insert(Utf8(CStr(n.substr(0, n.find(u'~')).c_str())));
        }
    }
    const std::vector<std::string>& got = streets.at("Teststadt");
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), names);
    EXPECT_EQ(got.size(), names.size());
}

// One table of categories: the shipped file, how tags pick a category, and
// the table faults the build refuses.
TEST(PoiCategories, TableAndTagRules)
{
    const std::vector<PoiCategory>& table = PoiCategories();
    ASSERT_GE(table.size(), 20u);
    // 7000 first, then the menus' codes (the cafe and public services keep
    // numbers of their own), each once.
    EXPECT_EQ(table[0].id, 7000);
    std::set<uint16_t> ids;
    for (const PoiCategory& c : table)
    {
        EXPECT_GE(c.id, 7000);
        EXPECT_LE(c.id, 9999);
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    }
    for (uint16_t menuCode : {7311, 7369, 7315, 7314, 7321, 7326, 7397, 7377, 7339, 7324, 7322, 9361, 7373, 7376, 7380,
                              7312, 7319})
        EXPECT_TRUE(ids.count(menuCode)) << menuCode;

    struct Case
    {
        std::map<std::string, std::string> tags;
        uint16_t category; // 0: none
    };
    const Case cases[] = {
        {{{"amenity", "fuel"}}, 7311},
        {{{"shop", "supermarket"}}, 7373}, // key=value before key=*
        {{{"shop", "bakery"}}, 9361},      // key=*
        {{{"shop", "car_repair"}}, 7312},
        {{{"shop", "no"}}, 0},
        {{{"historic", "castle"}}, 7376},
        {{{"amenity", "bench"}}, 0},
        {{{"amenity", "cafe"}, {"shop", "yes"}}, 7004},
        {{}, 0},
    };
    for (const Case& c : cases)
    {
        const auto get = [&c](const char* key) -> const char* {
            const auto it = c.tags.find(key);
            return it == c.tags.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(FindPoiCategory(table, get), c.category) << (c.tags.empty() ? "" : c.tags.begin()->second);
    }

    const std::pair<const char*, bool> texts[] = {
        {"# comment\n\n7000 other\n7311 fuel amenity=fuel\r\n", true},
        {"7311 fuel amenity=fuel\n", false}, // not from 7000
        {"7000 other\n9361 shop shop=*\n7369 parking amenity=parking\n", true}, // any order after 7000
        {"7000 other\n7369 x a=b\n7369 y c=d\n", false},                       // an id twice
        {"7000 other\n10000 x a=b\n", false},                                   // beyond the file's 9999
        {"7000 other\n6999 x a=b\n", false},
        {"7000 other a\n", false},           // a tag without "="
        {"7000 other =b\n", false},
        {"7000\n", false}, // no name
        {"", false},
    };
    for (const auto& [text, good] : texts)
    {
        std::vector<PoiCategory> parsed;
        std::string error;
        EXPECT_EQ(ParsePoiCategories(text, parsed, error), good) << text;
        EXPECT_EQ(error.empty(), good) << text;
    }
}

namespace
{
MapPoint Units(double lat, double lon)
{
    return ToMapUnits(OsmPosition{static_cast<int32_t>(std::lround(lon * 1e7)), static_cast<int32_t>(std::lround(lat * 1e7))});
}

i32 StoredUnits(i32 v)
{
    return DecodeCoordinate(EncodeCoordinate(v));
}

std::string NumberTexts(const std::vector<HouseNumber>& list)
{
    std::string out;
    for (const HouseNumber& h : list)
        out += (out.empty() ? "" : ",") + Utf8(h.ToText());
    return out;
}

// The house-number set of the first street of that name.
bool StreetSet(CGeocoder& g, const char16_t* name, HouseNumberSet& set, bool resolve)
{
    for (u32 n = 0; n < g.GetStreetCount(); n++)
    {
        StreetRecord s;
        if (g.GetStreet(n, &s) && s.name == name)
            return s.houseNumberSet >= 0 && g.GetHouseNumberSet(static_cast<u32>(s.houseNumberSet), &set, resolve);
    }
    return false;
}
} // namespace

// Numbers of nodes and buildings on the nearest link of their street, an
// interpolation way as a side of the link beside it, and a street that
// crosses another three times.
TEST(AddressBuild, HouseNumbersAndCrossingsFromTags)
{
    OsmText osm;
    osm.Node(52.502, 13.41, {{"place", "village"}, {"name", "Dorf"}});
    const int64_t h0 = osm.Node(52.5, 13.40), h1 = osm.Node(52.5, 13.41), h2 = osm.Node(52.5, 13.42);
    osm.Way({h0, h1, h2}, {{"highway", "residential"}, {"name", "Hauptstraße"}});
    const int64_t r0 = osm.Node(52.499, 13.399), r1 = osm.Node(52.501, 13.405), r2 = osm.Node(52.499, 13.415),
                  r3 = osm.Node(52.501, 13.425);
    osm.Way({r0, h0, r1, h1, r2, h2, r3}, {{"highway", "residential"}, {"name", "Ringweg"}});
    // North of the first link, and a building north of the second.
    osm.Node(52.5002, 13.405, {{"addr:street", "Hauptstraße"}, {"addr:housenumber", "5"}});
    const int64_t b[] = {osm.Node(52.5002, 13.414), osm.Node(52.5002, 13.416), osm.Node(52.5004, 13.416),
                         osm.Node(52.5004, 13.414)};
    osm.Way({b[0], b[1], b[2], b[3], b[0]},
            {{"building", "yes"}, {"addr:street", "Hauptstraße"}, {"addr:housenumber", "7a"}});
    // Even numbers south of the first link, written west to east.
    const int64_t i0 = osm.Node(52.4998, 13.402, {{"addr:street", "Hauptstraße"}, {"addr:housenumber", "2"}});
    const int64_t i1 = osm.Node(52.4998, 13.408, {{"addr:street", "Hauptstraße"}, {"addr:housenumber", "10"}});
    osm.Way({i0, i1}, {{"addr:interpolation", "even"}});
    // A street the map lacks, and a number too far from its street.
    osm.Node(52.5001, 13.41, {{"addr:street", "Gibtsnichtweg"}, {"addr:housenumber", "1"}});
    osm.Node(52.52, 13.41, {{"addr:street", "Hauptstraße"}, {"addr:housenumber", "99"}});

    Compiled c;
    ASSERT_TRUE(c.Compile(osm));
    EXPECT_EQ(c.report.address.houseNumbers, 4u);
    EXPECT_EQ(c.report.address.numberSides, 1u);
    EXPECT_EQ(c.report.address.crossings, 6u); // three on each street

    HouseNumberSet set;
    ASSERT_TRUE(StreetSet(c.geocoder, u"Hauptstraße", set, false));
    ASSERT_EQ(set.ranges.size(), 2u);
    // West to east: side 2 is right of the link, the south.
    const HouseNumberRange& first = set.ranges[0];
    EXPECT_EQ(first.side1.first, -1);
    EXPECT_EQ(first.side2.first, 2);
    EXPECT_EQ(first.side2.last, 10);
    EXPECT_EQ(first.side2.scheme, 3);
    std::vector<HouseNumber> list;
    ASSERT_TRUE(set.ListNumbers(&list, false));
    EXPECT_EQ(NumberTexts(list), "2,4,5,6,7a,8,10");
    for (const HouseNumber& h : list)
    {
        SCOPED_TRACE(Utf8(h.ToText()));
        if (h.text == u"7a")
        {
            // The building's middle.
            const MapPoint at = Units(52.5003, 13.415);
            EXPECT_NEAR(h.latitude, at.y, 32);
            EXPECT_NEAR(h.longitude, at.x, 32);
        }
        else if (h.number == 5)
        {
            const MapPoint at = Units(52.5002, 13.405);
            EXPECT_EQ(h.latitude, StoredUnits(at.y));
            EXPECT_EQ(h.longitude, StoredUnits(at.x));
        }
    }

    // Ringweg three times, Hauptstraße three times from the other side.
    std::vector<CrossingName> names;
    set.ListCrossings(&c.geocoder, &names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].name, u"Ringweg");
    EXPECT_EQ(names[1].name, u"Ringweg {2}");
    EXPECT_EQ(names[2].name, u"Ringweg {3}");
    const MapPoint at[] = {Units(52.5, 13.40), Units(52.5, 13.41), Units(52.5, 13.42)};
    for (size_t k = 0; k < 3; k++)
    {
        EXPECT_EQ(names[k].latitude, StoredUnits(at[k].y));
        EXPECT_EQ(names[k].longitude, StoredUnits(at[k].x));
    }
    HouseNumberSet ring;
    ASSERT_TRUE(StreetSet(c.geocoder, u"Ringweg", ring, false));
    EXPECT_TRUE(ring.ranges.empty());
    ring.ListCrossings(&c.geocoder, &names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2].name, u"Hauptstraße {3}");
}

// The grid town's numbered rows: every block's numbers listed in order, the
// generated ones placed along their link, the explicit ones where written.
TEST(AddressBuild, GridTownHouseNumbersLieOnTheirBlocks)
{
    TempDir dir;
    GridTownSpec spec;
    spec.columns = 5;
    spec.rows = 3;
    spec.river = spec.parks = spec.pois = false;
    GridTown town;
    std::string error;
    ASSERT_TRUE(WriteGridTown(spec, dir.Path("town.osm"), town, error)) << error;
    EXPECT_EQ(town.houseNumbers, 16u); // row 1, four blocks
    EXPECT_EQ(town.interpolations, 4u);
    MapCompileOptions options;
    options.country = u"deu";
    options.regions = {u"d52"};
    MapCompileReport report;
    ASSERT_TRUE(CompileMap(dir.Path("town.osm"), dir.Path("maps"), options, report, error)) << error;
    EXPECT_EQ(report.address.houseNumbers, 16u);
    EXPECT_EQ(report.address.numberSides, 4u);

    Utf8MapData names;
    MapServices s({dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    CGeocoder g(&s.countries, &s.service);
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
    HouseNumberSet set;
    ASSERT_TRUE(StreetSet(g, u"Querstraße 1", set, /*resolve=*/true));
    ASSERT_EQ(set.ranges.size(), 4u);
    std::string want;
    for (u32 i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        // North of an eastbound street: its left, side 1.
        EXPECT_EQ(set.ranges[i].side1.first, static_cast<i32>(20 * i + 2));
        EXPECT_EQ(set.ranges[i].side1.last, static_cast<i32>(20 * i + 18));
        EXPECT_EQ(set.ranges[i].side1.scheme, 3);
        EXPECT_FALSE(set.ranges[i].polyline.empty());
        want += (i ? "," : "") + std::to_string(20 * i + 1);
        for (u32 n = 20 * i + 2; n <= 20 * i + 18; n += 2)
            want += "," + std::to_string(n) + (n == 20 * i + 2 ? "," + std::to_string(20 * i + 3) + "a" : "");
    }
    std::vector<HouseNumber> list;
    ASSERT_TRUE(set.ListNumbers(&list, false));
    EXPECT_EQ(NumberTexts(list), want);

    const double dLat = spec.spacingMetres / 111320.0;
    const double dLon = spec.spacingMetres / (111320.0 * std::cos(spec.originLat * M_PI / 180.0));
    for (const HouseNumber& h : list)
    {
        SCOPED_TRACE(Utf8(h.ToText()));
        const i32 n = h.number >= 0 ? h.number : std::stoi(Utf8(h.text));
        const u32 block = static_cast<u32>(n) / 20;
        const MapPoint west = Units(spec.originLat + dLat, spec.originLon + block * dLon);
        const MapPoint east = Units(spec.originLat + dLat, spec.originLon + (block + 1) * dLon);
        if (n % 2 == 1)
        {
            // Explicit, south of the street at 0.3 or 0.7 of the block.
            const double x = n % 20 == 1 ? 0.3 : 0.7;
            const MapPoint at = Units(spec.originLat + 0.85 * dLat, spec.originLon + (block + x) * dLon);
            EXPECT_EQ(h.latitude, StoredUnits(at.y));
            EXPECT_EQ(h.longitude, StoredUnits(at.x));
        }
        else if (n % 20 != 2 && n % 20 != 18)
        {
            // Generated: on the street, inside its block.
            EXPECT_NEAR(h.latitude, west.y, 40);
            EXPECT_GT(h.longitude, west.x);
            EXPECT_LT(h.longitude, east.x);
        }
    }
}
