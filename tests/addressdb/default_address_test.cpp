// The address databases of the kit's default maps (tests/support/default_maps.h):
// Berlin (no place in the data: the recipe names "Berlin") and West Oakland
// (its addresses name "Oakland"). The sources are read a
// second time here with libosmium; every named street must read back once
// under its municipality, and a reader apart from the program's (python3
// with struct and lzma) must see the same records.
#include "addressdb/geocoder.h"
#include "core/text_convert.h"
#include "tests/support/default_maps.h"
#include "tests/support/map_services.h"
#include "tests/support/osm_sources.h"
#include "tests/support/temp_dir.h"
#include "tools/mapc/map_compiler.h"
#include "tools/osm/osm_tag_view.h"
#include "tools/osm/osm_tags.h"

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace
{
const char* const kOakland = kDefaultOakland;
const char* const kPython = kDefaultPython;

// The names of the drivable roads of a source, as the compiler's rules read them.
class StreetNames : public osmium::handler::Handler
{
public:
    std::set<std::string> names;
    // Names go into a set, so a street drawn as many ways counts once, just as it should appear
    // once in the database.
    void way(const osmium::Way& way)
    {
        const OsmiumTagView tags(way.tags());
        OsmRoad road;
        const char* name = way.tags().get_value_by_key("name");
        // The order matters: the name is checked for null before it is read, and "drivable" is
        // looked at only after ClassifyRoad has accepted the way and filled "road".
        if (name && *name && ClassifyRoad(tags, road) && road.drivable)
            names.insert(name);
    }
};

std::set<std::string> SourceStreets(const std::string& path)
{
    StreetNames collector;
    // Only ways are requested, as names and road classes need neither node positions nor
    // relations.
    osmium::io::Reader reader(path, osmium::osm_entity_bits::way);
    osmium::apply(reader, collector);
    // Closing explicitly lets a late read error surface as an exception here; left to the
    // destructor, it would be lost and the set could be short.
    reader.close();
    return collector.names;
}

std::string Utf8(const CStr& s)
{
    return WideToUtf8String(s);
}

// The python reader's lines, from the geocoder.
std::string Show(const CStr& text)
{
    std::string out;
    for (char c : Utf8(text))
    {
        // Tabs and line ends separate fields and records in the dump, so raw ones in a text would
        // shift the columns. The backslash is escaped as well, to keep a real tab (one backslash,
        // then t) distinct from a typed backslash and t (two backslashes, then t). Bytes of UTF-8
        // letters beyond ASCII are 0x80 or higher and match none of these cases.
        switch (c)
        {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\x07':
            out += "\\a";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Writes one line per record: a letter for the kind, then fields separated by tabs. The text is
// compared as a whole with the output of gcdb_dump.py, so fields, their order and the order of
// sections must change in both places together. Failed reads are reported with EXPECT and the dump
// goes on, which leaves the remaining lines for comparison.
std::string DumpThroughGeocoder(CGeocoder& g)
{
    std::ostringstream out;
    out << "V\t" << g.GetVersion() << "\t";
    // The descriptor as stored: the code page of a file that does not mix scripts.
    out << g.GetCodePage(0) << "\n";
    for (u32 n = 0; n < g.GetRegionCount(); n++)
    {
        RegionRecord r;
        EXPECT_EQ(g.GetRegion(n, &r), 1u);
        out << "R\t" << n << "\t" << r.code << "\t" << Show(r.name) << "\n";
    }
    for (u32 n = 0; n < g.GetMunicipalityCount(); n++)
    {
        MunicipalityRecord m;
        EXPECT_EQ(g.GetMunicipality(n, &m), 1u);
        out << "M\t" << n << "\t" << m.number << "\t" << m.regionIndex << "\t" << m.streetCount << "\t" << m.firstStreet
            << "\t" << m.scriptFlag << "\t" << Show(m.name) << "\t" << m.latitude << "\t" << m.longitude << "\n";
    }
    for (u32 n = 0; n < g.GetStreetCount(); n++)
    {
        StreetRecord s;
        EXPECT_EQ(g.GetStreet(n, &s), 1u);
        out << "S\t" << n << "\t" << s.value1 << "\t" << s.municipality << "\t" << s.houseNumberSet << "\t"
            << Show(s.name) << "\t" << s.latitude << "\t" << s.longitude << "\n";
    }
    for (u32 n = 0; n < g.GetHouseNumberSetCount(); n++)
    {
        HouseNumberSet h;
        EXPECT_EQ(g.GetHouseNumberSet(n, &h), 1u);
        // Only the numbers of ranges and crossings are written, not their contents; a difference
        // inside a range would not show in this dump.
        out << "H\t" << n << "\t" << h.number << "\t" << h.ranges.size() << "\t" << h.crossings.size() << "\t"
            << h.latitude << "\t" << h.longitude << "\n";
    }
    for (u32 n = 0; n < g.GetPoiCategoryCount(); n++)
    {
        PoiCategoryRecord c;
        // Categories are asked for by number, counted from 7000, unlike the other records, which
        // go by index: n = 1 asks for 7001.
        EXPECT_EQ(g.GetPoiCategory(7000 + n, &c), 1u);
        out << "C\t" << 7000 + n << "\t" << c.value << "\t" << c.spatialIndexSlot << "\t";
        for (size_t i = 0; i < c.groups.size(); i++)
            out << (i ? " " : "") << c.groups[i].municipality << ":" << c.groups[i].count << ":"
                << c.groups[i].firstPoi;
        out << "\n";
    }
    for (u32 n = 0; n < g.GetPoiCount(); n++)
    {
        SearchResultRecord p;
        EXPECT_EQ(g.GetPoi(n, &p), 1u);
        // Printed unsigned, so an id with the top bit set appears as a large positive number: -1
        // would come out as 4294967295.
        out << "P\t" << p.index << "\t" << static_cast<u32>(p.poiId) << "\t" << p.municipality << "\t" << p.category;
        for (const CStr* t : {&p.name, &p.address, &p.phone, &p.text3, &p.mail, &p.web, &p.brand, &p.company})
            out << "\t" << Show(*t);
        out << "\t" << p.latitude << "\t" << p.longitude << "\t" << p.latitude2 << "\t" << p.longitude2 << "\n";
    }
    for (u32 n = 0; n < g.GetPoiIdCount(); n++)
    {
        PoiIdEntry e;
        EXPECT_EQ(g.GetPoiIdEntry(n, &e), 1u);
        out << "I\t" << n << "\t" << e.id << "\t" << e.poiIndex << "\n";
    }
    // Every point of a category with a tree, through a rectangle over the world.
    const i32 world[4] = {0x7FFFFFFE, -0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFE};
    for (u32 n = 0; n < g.GetPoiCategoryCount(); n++)
    {
        PoiCategoryRecord c;
        std::vector<u32> records;
        // A category without a tree gets no line. A category that cannot be read was already
        // reported by the earlier loop over categories, so it is passed over here.
        if (!g.GetPoiCategory(7000 + n, &c) || c.spatialIndexSlot == -1)
            continue;
        EXPECT_EQ(g.FindPoisInRect(static_cast<u16>(7000 + n), world, records), 1u);
        out << "K\t" << 7000 + n << "\t";
        // Records are written in the order the search returns them, unsorted, so the other reader
        // must walk the tree in the same order to agree.
        for (size_t i = 0; i < records.size(); i++)
            out << (i ? " " : "") << records[i];
        out << "\n";
    }
    return out.str();
}

// Returns what the script prints to standard output, or an empty string when the pipe cannot be
// opened, which the caller asserts against.
std::string RunPythonReader(const std::string& file)
{
    const std::string command =
        std::string(kPython) + " " VQ_SOURCE_DIR "/tools/addresswrite/gcdb_dump.py '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    size_t n = 0;
    // Reads to the end before pclose: closing earlier could break the script off while it is still
    // writing and turn a good run into a failed one.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // pclose waits for the script and gives its exit status, so a script that printed part of the
    // dump and then failed is reported here.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// Compiles the default maps into a temporary folder. googletest makes a new fixture for each test,
// so every test pays for its own compilation and shares no files with the others. A skip or a
// failed ASSERT in SetUp keeps the test body from running.
struct DefaultAddresses : testing::Test
{
    void SetUp() override
    {
        const std::string missing = MissingDefaultMapSource();
        if (!missing.empty())
            GTEST_SKIP() << missing << " is missing (scripts/bootstrap installs sumo-tools, python-osmnx-doc)";
        MapCompileReport berlin, oakland;
        std::string error;
        ASSERT_TRUE(CompileDefaultMaps(VQ_SOURCE_DIR, dir.Root(), berlin, oakland, error)) << error;
    }

    Utf8MapData names;
    TempDir dir;
};
} // namespace

TEST_F(DefaultAddresses, EveryNamedStreetReadsBackOnceUnderItsMunicipality)
{
    MapServices s({dir.Path("maps")});
    // The links looked up below come from this service, so its databases have to be loaded before
    // any street is checked.
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    CGeocoder g(&s.countries, &s.service);
    struct Source
    {
        const char16_t* country;
        std::string path;
        const char16_t* municipality;
        const char16_t* region;
    };
    const Source sources[] = {{u"deu", dir.Path("berlin.osm"), u"Berlin", u"Berlin"},
                              {u"usa", kOakland, u"Oakland", u"California"}};
    std::string allNames;
    for (const Source& source : sources)
    {
        SCOPED_TRACE(source.path);
        // Moves the one geocoder to the other country's database; all the index-based calls that
        // follow refer to the country selected here.
        ASSERT_EQ(g.SelectCountryByName(source.country), 1);
        CStr message;
        EXPECT_EQ(g.CheckDatabaseVersion(&message), 1u) << message;
        EXPECT_EQ(g.GetCodePage(0), 1250);
        ASSERT_EQ(g.GetMunicipalityCount(), 1u);
        MunicipalityRecord m;
        ASSERT_EQ(g.GetMunicipality(0, &m), 1u);
        EXPECT_EQ(m.name, source.municipality);
        CStr place;
        EXPECT_EQ(*g.GetPoiGroupPlaceText(&place, 7000, 0), u""); // no group in "other"
        RegionRecord region;
        ASSERT_EQ(g.GetRegion(static_cast<u32>(m.regionIndex), &region), 1u);
        EXPECT_EQ(region.name, source.region);

        std::map<std::string, int> found;
        for (u32 k = 0; k < m.streetCount; k++)
        {
            StreetRecord street;
            // k counts within municipality 0 and is not an index into the whole street section.
            ASSERT_EQ(g.GetMunicipalityStreet(0, k, &street), 1u);
            EXPECT_EQ(street.municipality, 0);
            // Counted before the empty name is passed over, so that the centre's entry can be
            // checked after the loop.
            found[Utf8(street.name)]++;
            if (street.name.IsEmpty())
                continue; // the centre
            // Its first value is a link of the street.
            CLinkInfo link;
            ASSERT_EQ(s.service.GetLinkInfo(static_cast<u32>(street.value1), link), 1) << Utf8(street.name);
            CStr base, tilde, bar;
            // The link's name can carry further parts; only its base has to equal the street's
            // name.
            link.SplitName(base, tilde, bar);
            EXPECT_EQ(base, street.name);
        }
        EXPECT_EQ(found[""], 1);
        // The centre has no counterpart among the source's names and would make the sizes below
        // differ by one.
        found.erase("");
        const std::set<std::string> named = SourceStreets(source.path);
        // Guards against an empty or nearly empty source, with which the comparisons below would
        // prove little.
        ASSERT_GT(named.size(), 5u);
        // Equal sizes together with a count of 1 for each source name rule out missing, extra and
        // doubled streets. The size has to be compared before the loop, because found[name]
        // inserts an entry for a name that is absent.
        EXPECT_EQ(found.size(), named.size());
        for (const std::string& name : named)
        {
            EXPECT_EQ(found[name], 1) << name;
            // Gathers the names of both sources, so each letter checked at the end need occur in
            // only one of them.
            allNames += name + "\n";
        }
    }
    // The kit's names with letters beyond ASCII came back byte for byte.
    for (const char* letters : {"ß", "ä", "ö", "é"})
        EXPECT_NE(allNames.find(letters), std::string::npos) << letters;
}

TEST_F(DefaultAddresses, PythonReaderAgrees)
{
    CCountryList countries;
    // Without a map service the dump can draw on the address file alone, which is also all the
    // Python reader gets.
    CGeocoder g(&countries, nullptr);
    for (const char* file : {"deu.gc", "usa.gc"})
    {
        SCOPED_TRACE(file);
        const std::string path = dir.Path(std::string("maps/") + file);
        ASSERT_EQ(g.Open(Utf8ToWide(CStrA(path.c_str()))), 1u);
        const std::string python = RunPythonReader(path);
        ASSERT_FALSE(python.empty());
        EXPECT_EQ(python, DumpThroughGeocoder(g));
    }
}

// West Oakland's numbered node and building come back as explicit numbers
// of their street at their own positions; Berlin's streets list the streets
// that cross them.
TEST_F(DefaultAddresses, HouseNumbersAtTheirSourcePositionsAndNamedCrossings)
{
    MapServices s({dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    CGeocoder g(&s.countries, &s.service);
    ASSERT_EQ(g.SelectCountryByName(u"usa"), 1);
    std::map<std::string, HouseNumberSet> sets;
    for (u32 n = 0; n < g.GetStreetCount(); n++)
    {
        StreetRecord street;
        ASSERT_EQ(g.GetStreet(n, &street), 1u);
        HouseNumberSet set;
        // Sets are kept by street name, which is enough here because the database has one
        // municipality and each name occurs once in it. Streets with a negative set number have no
        // set and are left out.
        if (street.houseNumberSet >= 0 && g.GetHouseNumberSet(static_cast<u32>(street.houseNumberSet), &set, true))
            sets[Utf8(street.name)] = set;
    }
    u32 placed = 0;
    for (const SourceNumber& source : SourceNumbers(kOakland))
    {
        SCOPED_TRACE(source.street + " " + source.number);
        const auto it = sets.find(source.street);
        if (it == sets.end())
            continue; // a street without a drivable road
        // y is the latitude and x the longitude. Both go through the stored rounding before they
        // are compared, since the exact source position would rarely be a multiple of the step.
        const MapPoint at = ToMapUnits(source.pos);
        bool found = false;
        for (const HouseNumberRange& range : it->second.ranges)
        {
            for (const HouseNumber& h : range.numbers)
            {
                // Text and position must match in the same entry; the right number at another
                // building's place does not count.
                if (Utf8(h.ToText()) == source.number && h.latitude == DecodeCoordinate(EncodeCoordinate(at.y)) &&
                    h.longitude == DecodeCoordinate(EncodeCoordinate(at.x)))
                    found = true;
            }
            // Every range lies on a link the network gives.
            EXPECT_FALSE(range.polyline.empty());
        }
        EXPECT_TRUE(found);
        placed += found;
        std::vector<HouseNumber> list;
        EXPECT_TRUE(it->second.ListNumbers(&list, false));
    }
    // Addresses whose street is missing are passed over above, so without this minimum the test
    // would pass with none checked.
    EXPECT_GE(placed, 2u);

    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
    u32 crossed = 0;
    for (u32 n = 0; n < g.GetStreetCount(); n++)
    {
        StreetRecord street;
        ASSERT_EQ(g.GetStreet(n, &street), 1u);
        HouseNumberSet set;
        if (street.houseNumberSet < 0)
            continue;
        ASSERT_EQ(g.GetHouseNumberSet(static_cast<u32>(street.houseNumberSet), &set), 1u);
        std::vector<CrossingName> names;
        set.ListCrossings(&g, &names);
        // The named list may be empty only when the set has no crossings: resolving the names must
        // neither lose them all nor invent some.
        EXPECT_EQ(names.empty(), set.crossings.empty()) << Utf8(street.name);
        // Other streets only, with or without a " {n}" suffix.
        const std::string own = Utf8(street.name);
        for (const CrossingName& c : names)
        {
            const std::string name = Utf8(c.name);
            EXPECT_NE(name, own);
            // rfind with position 0 tests for a prefix only. For a street "Ring", "Ring {2}" gives
            // 0 and fails, while "Ringweg" gives npos and passes.
            EXPECT_NE(name.rfind(own + " {", 0), 0u) << name;
            EXPECT_TRUE(CGeoPoint(c.latitude, c.longitude).IsSet());
        }
        crossed += !names.empty();
    }
    // Streets without crossings satisfy the loop trivially, so a minimum number of crossed streets
    // is required.
    EXPECT_GE(crossed, 20u);
}
