// The map compiler's location table: a named primary road chained along its
// ways, locations at its ends and at the junction with a tertiary road (not
// at a residential one), walked back through the location file reader.
#include "tools/mapc/map_compiler.h"

#include "tests/support/temp_dir.h"
#include "traffic/tmc_location_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
//  A (1) --201-- B --202-- C (2) --203-- D (3)        Main, primary
//                |         |
//               204       205                          residential; Cross, tertiary
//                E         F
const char* kOsm = R"(<?xml version="1.0"?><osm version="0.6">
<node id="1" version="1" lat="52.5" lon="13.400"/>
<node id="2" version="1" lat="52.5" lon="13.402"/>
<node id="3" version="1" lat="52.5" lon="13.404"/>
<node id="4" version="1" lat="52.5" lon="13.406"/>
<node id="5" version="1" lat="52.499" lon="13.402"/>
<node id="6" version="1" lat="52.499" lon="13.404"/>
<way id="201" version="1"><nd ref="1"/><nd ref="2"/><tag k="highway" v="primary"/><tag k="name" v="Main"/></way>
<way id="202" version="1"><nd ref="2"/><nd ref="3"/><tag k="highway" v="primary"/><tag k="name" v="Main"/></way>
<way id="203" version="1"><nd ref="3"/><nd ref="4"/><tag k="highway" v="primary"/><tag k="name" v="Main"/></way>
<way id="204" version="1"><nd ref="2"/><nd ref="5"/><tag k="highway" v="residential"/><tag k="name" v="Side"/></way>
<way id="205" version="1"><nd ref="6"/><nd ref="3"/><tag k="highway" v="tertiary"/><tag k="name" v="Cross"/></way>
</osm>)";

// Builds a message record by hand. Its key, 13 and 1, is the "13:1" that the map is compiled with
// below, so the two must be changed together.
TmcMessageRecord Message(uint16_t location, uint8_t direction, uint8_t extent, bool both)
{
    TmcMessageRecord r;
    r.SetU8(kTmcRecKeyHigh, 13);
    r.SetU8(kTmcRecKeyLow, 1);
    r.SetU16(kTmcRecLocation, location);
    r.SetU8(kTmcRecDirection, direction);
    r.SetU8(kTmcRecExtent, extent);
    r.SetU32(kTmcRecBothDirections, both ? 1 : 0);
    return r;
}

// (link id, side) of a walk.
std::vector<std::pair<uint32_t, int>> Walk(CTmcLocationFile& file, const TmcMessageRecord& r)
{
    // Collects the links in walking order. A walk that cannot begin gives an empty list, and the
    // link id 0xFFFFFFFF marks the end. The limit of 100 stops the test from hanging if the
    // locations should ever lead in a circle.
    std::vector<std::pair<uint32_t, int>> out;
    if (!file.BeginWalk(r))
        return out;
    for (TmcItem item = file.NextLink(); item.linkId != 0xFFFFFFFF && out.size() < 100; item = file.NextLink())
        out.emplace_back(item.linkId, item.side);
    return out;
}
}

TEST(TmcBuild, LocationsAlongANamedRoad)
{
    TmcBuildOptions key;
    EXPECT_TRUE(ParseTmcKey("13:1", key));
    // Both numbers are needed, with nothing after them, and both have an upper bound: 64 is
    // already too large for the second and 256 for the first.
    for (const char* bad : {"13", "13:64", "256:1", "13:1x", "a:b"})
        EXPECT_FALSE(ParseTmcKey(bad, key)) << bad;

    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("road.osm", kOsm));
    MapCompileOptions options;
    options.country = u"deu";
    options.regions = {u"d52"};
    // The key has to be in the options before CompileMap runs.
    ASSERT_TRUE(ParseTmcKey("13:1", options.tmc));
    MapCompileReport report;
    std::string error;
    ASSERT_TRUE(CompileMap(dir.Path("road.osm"), dir.Path("maps"), options, report, error)) << error;
    // The locations are A, C and D. B gets none because only a residential road joins there. The
    // six links are the three of Main, counted once for each direction.
    EXPECT_EQ(report.tmc.roads, 1u);
    EXPECT_EQ(report.tmc.chains, 1u);
    EXPECT_EQ(report.tmc.locations, 3u);
    EXPECT_EQ(report.tmc.links, 6u);
    // A 0 in the last two columns means that the chain ends there, as at codes 1 and 3. C names
    // Cross as its junction road.
    EXPECT_EQ(dir.ReadFile("maps/tmc_locations.txt"),
              "# code|road|junction road|latitude|longitude|next code against the chain|next code along it\n"
              "1|Main||52.500000|13.400000|0|2\n"
              "2|Main|Cross|52.500000|13.404000|1|3\n"
              "3|Main||52.500000|13.406000|2|0\n");

    // at() throws when a way has no link, so the test fails here instead of comparing with a wrong
    // id.
    const uint32_t ab = report.wayLinks.at(201).at(0), bc = report.wayLinks.at(202).at(0),
                   cd = report.wayLinks.at(203).at(0);
    CTmcLocationFile file;
    ASSERT_TRUE(file.Open(dir.Path("maps/tmc.dat")));
    using Links = std::vector<std::pair<uint32_t, int>>;
    // Extent 0 runs from the location to the next one, so from 1 it covers two links and passes B.
    // Each further extent adds one more stretch. Direction 1 walks against the chain and reports
    // side 1. With both directions set, the walk goes out on side 0 and then returns over the same
    // links in reverse on side 1.
    EXPECT_EQ(Walk(file, Message(1, 0, 0, false)), (Links{{ab, 0}, {bc, 0}}));
    EXPECT_EQ(Walk(file, Message(1, 0, 1, false)), (Links{{ab, 0}, {bc, 0}, {cd, 0}}));
    EXPECT_EQ(Walk(file, Message(2, 0, 0, false)), (Links{{cd, 0}}));
    EXPECT_EQ(Walk(file, Message(3, 1, 1, false)), (Links{{cd, 1}, {bc, 1}, {ab, 1}}));
    EXPECT_EQ(Walk(file, Message(1, 0, 0, true)), (Links{{ab, 0}, {bc, 0}, {bc, 1}, {ab, 1}}));
    EXPECT_TRUE(Walk(file, Message(3, 0, 0, false)).empty()); // the end of the road
}
