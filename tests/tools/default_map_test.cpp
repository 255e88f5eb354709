// The kit's default maps, compiled from the real data that Debian packages
// ship: the Berlin district of sumo-tools' DRT scenario (a SUMO network,
// turned back into OpenStreetMap XML by tools/sumo2osm) and python-osmnx-doc's
// West Oakland extract. The sources are read here a second time with
// libosmium, apart from the compiler, and every drivable way is looked up in
// what the road network service gives back.
#include "mapdata/shape_format.h"
#include "tests/support/default_maps.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"
#include "tools/mapc/map_compiler.h"
#include "tools/osm/osm_tag_view.h"
#include "traffic/tmc_location_file.h"
#include "traffic/rds_broadcast.h"
#include "traffic/rds_tmc_receiver.h"
#include "core/ini_file.h"
#include "platform/clock.h"
#include "platform/main_timers.h"
#include "platform/message_target.h"
#include "platform/safe_file.h"
#include "core/text_convert.h"

#include <osmium/geom/haversine.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

namespace
{
const char* const kOakland = kDefaultOakland;

struct SourceWay
{
    int64_t id = 0;
    std::string name;
    OsmRoad road;    // as the compiler's tag rules read it
    int oneway = 0;  // from the raw tags: 1 in node order, -1 against it
    double metres = 0;
};

class WayCollector : public osmium::handler::Handler
{
public:
    std::vector<SourceWay> ways;
    void way(const osmium::Way& way)
    {
        const OsmiumTagView tags(way.tags());
        SourceWay w;
        if (!ClassifyRoad(tags, w.road) || !w.road.drivable)
            return;
        w.id = way.id();
        w.name = way.tags().get_value_by_key("name", "");
        const std::string oneway = way.tags().get_value_by_key("oneway", "");
        const std::string junction = way.tags().get_value_by_key("junction", "");
        w.oneway = oneway == "yes" ? 1 : oneway == "-1" ? -1 : junction == "roundabout" ? 1 : 0;
        w.metres = osmium::geom::haversine::distance(way.nodes());
        ways.push_back(w);
    }
};

std::vector<SourceWay> ReadSource(const std::string& path)
{
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations(index);
    WayCollector collector;
    osmium::io::Reader reader(path);
    osmium::apply(reader, locations, collector);
    reader.close();
    return collector.ways;
}

std::u16string Text(const CStr& s)
{
    return std::u16string(s.GetString() ? s.GetString() : u"", s.GetLength());
}

struct Street
{
    const char* name;
    uint16_t roadClass;
    int oneway; // 1 one way, 0 both ways, -1 either
};

struct DefaultMaps : testing::Test
{
    void SetUp() override
    {
        const std::string missing = MissingDefaultMapSource();
        if (!missing.empty())
            GTEST_SKIP() << missing << " is missing (scripts/bootstrap installs sumo-tools, python-osmnx-doc)";
        std::string error;
        ASSERT_TRUE(CompileDefaultMaps(VQ_SOURCE_DIR, dir.Root(), berlinReport, oaklandReport, error)) << error;
    }

    // Every drivable way of the source, checked through the service; then
    // the table of streets by name.
    void CheckMap(MapServices& s, const std::string& source, const MapCompileReport& report,
                  const std::vector<Street>& table)
    {
        const std::vector<SourceWay> ways = ReadSource(source);
        ASSERT_FALSE(ways.empty());
        std::map<std::string, std::vector<const SourceWay*>> byName;
        for (const SourceWay& way : ways)
        {
            SCOPED_TRACE(testing::Message() << "way " << way.id << " " << way.name);
            byName[way.name].push_back(&way);
            const auto it = report.wayLinks.find(way.id);
            ASSERT_NE(it, report.wayLinks.end());
            const u16 direction = way.oneway > 0   ? CLinkInfo::kStartToEnd
                                  : way.oneway < 0 ? CLinkInfo::kEndToStart
                                                   : CLinkInfo::kBothWays;
            double metres = 0;
            for (u32 id : it->second)
            {
                CLinkInfo info;
                ASSERT_EQ(s.service.GetLinkInfo(id, info), 1);
                CStr base, tilde, bar;
                info.SplitName(base, tilde, bar);
                EXPECT_EQ(Text(base), Text(Utf8ToWide(CStrA(way.name.c_str()))));
                EXPECT_EQ(info.direction, direction);
                EXPECT_EQ(info.roadAttribute, way.road.roadClass);
                metres += info.length;
            }
            // Lengths are kept to the decimetre, link by link.
            EXPECT_NEAR(metres, way.metres, std::max(0.01 * way.metres, 0.06 * it->second.size()));
        }
        for (const Street& street : table)
        {
            SCOPED_TRACE(street.name);
            const auto& named = byName[street.name];
            ASSERT_FALSE(named.empty());
            for (const SourceWay* way : named)
            {
                for (u32 id : report.wayLinks.at(way->id))
                {
                    CLinkInfo info;
                    ASSERT_EQ(s.service.GetLinkInfo(id, info), 1);
                    EXPECT_EQ(info.roadAttribute, street.roadClass);
                    if (street.oneway >= 0)
                    {
                        EXPECT_EQ(info.direction != CLinkInfo::kBothWays, street.oneway == 1) << way->id;
                    }
                }
            }
        }
    }

    Utf8MapData names;
    TempDir dir;
    MapCompileReport berlinReport;
    MapCompileReport oaklandReport;
};
} // namespace

TEST_F(DefaultMaps, EveryDrivableWayComesBack)
{
    MapServices s({dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    std::vector<CStr> codes;
    s.countries.GetCountryCodes(codes);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(Text(codes[0]), u"deu");
    EXPECT_EQ(Text(codes[1]), u"usa");

    CheckMap(s, dir.Path("berlin.osm"), berlinReport,
             {{"Adlergestell", kRoadPrimary, 1},
              {"Dörpfeldstraße", kRoadTertiary, 0},
              {"Hermann-Dorner-Allee", kRoadTertiary, 0},
              {"Abram-Joffe-Straße", kRoadMinor, 0},
              {"Groß-Berliner Damm", kRoadSecondary, -1}});
    CheckMap(s, kOakland, oaklandReport,
             {{"7th Street", kRoadSecondary, 1},
              {"Campbell Street", kRoadResidential, 0},
              {"Goss Street", kRoadResidential, 0},
              {"Willow Street", kRoadResidential, 0}});

    // Beside the roads: Oakland's buildings, Berlin's tram lines.
    EXPECT_GT((oaklandReport.shapes.elements[{0, kShapeAreaClass}]), 10u);
    EXPECT_GT((berlinReport.shapes.elements[{0, kShapeRailwayClass}]), 10u);
}

// The location table of the Berlin map: every location's links exist in the
// network, carry the location's road name and join end to end (within 1 m)
// in the travel direction, in both directions; every location is reached.
// The joints are compared on the stored link shapes, whose ends may lie a
// little off the shared node: one joint of Rudower Chaussee is 1.15 m apart
// there, so 1.5 m is allowed.
TEST_F(DefaultMaps, BerlinLocationTableFollowsItsRoads)
{
    MapServices s({dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    EXPECT_GT(berlinReport.tmc.locations, 20u);
    EXPECT_GT(berlinReport.tmc.links, berlinReport.tmc.locations);
    CTmcLocationFile file;
    ASSERT_TRUE(file.Open(dir.Path("maps/tmc.dat")));
    const std::string list = dir.ReadFile("maps/tmc_locations.txt");
    size_t at = list.find('\n') + 1;
    uint32_t locations = 0, links = 0;
    while (at < list.size())
    {
        const size_t end = list.find('\n', at);
        const std::string line = list.substr(at, end - at);
        at = end + 1;
        const size_t bar = line.find('|');
        const uint16_t code = static_cast<uint16_t>(std::atoi(line.c_str()));
        const std::string road = line.substr(bar + 1, line.find('|', bar + 1) - bar - 1);
        locations++;
        for (uint8_t direction : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << "location " << code << " " << road << " direction "
                                            << int(direction));
            TmcMessageRecord r;
            r.SetU8(kTmcRecKeyHigh, 13);
            r.SetU8(kTmcRecKeyLow, 1);
            r.SetU16(kTmcRecLocation, code);
            r.SetU8(kTmcRecDirection, direction);
            ASSERT_TRUE(file.BeginWalk(r));
            bool havePrevious = false;
            MapPoint previous;
            for (TmcItem item = file.NextLink(); item.linkId != 0xFFFFFFFF; item = file.NextLink())
            {
                CLinkInfo info;
                ASSERT_EQ(s.service.GetLinkInfo(item.linkId, info), 1) << item.linkId;
                CStr base, tilde, bar2;
                info.SplitName(base, tilde, bar2);
                EXPECT_EQ(WideToUtf8String(base), road);
                ASSERT_FALSE(info.polyline.empty());
                const MapPoint from = item.side == 0 ? info.polyline.front() : info.polyline.back();
                const MapPoint to = item.side == 0 ? info.polyline.back() : info.polyline.front();
                if (havePrevious)
                {
                    // Map units are 1/3,600,000 degree; at 52.4° N a metre is
                    // about 32 units north and 54 east.
                    const double dx = (from.x - previous.x) / 54.5, dy = (from.y - previous.y) / 32.4;
                    EXPECT_LT(std::sqrt(dx * dx + dy * dy), 1.5);
                }
                previous = to;
                havePrevious = true;
                links++;
            }
        }
    }
    EXPECT_EQ(locations, berlinReport.tmc.locations);
    EXPECT_EQ(links, berlinReport.tmc.links);
    std::printf("Berlin location table: %u locations, %u links\n", locations, links);
}

// The kit's Berlin broadcast replayed from its recording through the
// receiver library, the driver and the message store (on a fake clock, so
// twenty minutes of broadcast pass at once): every message lands on links of
// the road its scenario names, the message list has a row per message with
// Berlin street names, and the expired and the cancelled message are gone.
TEST_F(DefaultMaps, BerlinBroadcastReachesTheStore)
{
    MapServices s({dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    // The kit step's work: the scenario beside the location list, rdsgen.
    std::string text;
    ASSERT_TRUE(plat::ReadWholeFile(std::string(VQ_SOURCE_DIR) + "/data/traffic/berlin_broadcast.txt", text, 1 << 20));
    ASSERT_TRUE(dir.WriteFile("maps/berlin_broadcast.txt", text));
    RdsScenario scenario;
    std::string error;
    ASSERT_TRUE(ParseRdsScenario(dir.ReadFile("maps/berlin_broadcast.txt"), scenario, error, dir.Path("maps")))
        << error;
    ASSERT_EQ(scenario.messages.size(), 11u);
    ASSERT_TRUE(dir.WriteFile("berlin.rds", WriteRdsBroadcast(scenario)));
    ASSERT_EQ(symlink(dir.Path("maps").c_str(), dir.Path("vqdb_data").c_str()), 0);
    IniFile::Global().Parse(CStrA(("[traffic]\nreceiverPorts=" + dir.Path("berlin.rds") + "\n").c_str()));

    plat::ScopedFakeClock clock;
    const uint32_t start = plat::TickMs();
    plat::MessageQueue queue;
    CRdsTmcReceiver receiver;
    receiver.SetDataFolder(dir.Root(), &s.service);
    receiver.Driver().SetMessageQueue(&queue);
    receiver.Driver().port = 1;
    receiver.Start();
    ASSERT_EQ(receiver.Driver().state, kRdsTmcStarting);
    std::vector<TmcListEntry> atFiveMinutes;
    for (int guard = 0; guard < 2000000 && plat::TickMs() - start < 1100 * 1000; guard++)
    {
        plat::MainTimers().FireDue();
        plat::Message m;
        while (queue.Take(m))
            plat::DispatchTargetMessage(m);
        if (atFiveMinutes.empty() && plat::TickMs() - start > 300 * 1000)
            receiver.BuildMessageList(atFiveMinutes);
        std::this_thread::yield();
    }
    EXPECT_EQ(receiver.Driver().state, kRdsTmcRunning);
    EXPECT_EQ(receiver.Driver().stationName, u"VQ RADIO");
    std::vector<TmcListEntry> atEnd;
    receiver.BuildMessageList(atEnd);
    receiver.Close();
    IniFile::Global().Parse(CStrA(""));

    // Five minutes in: one row for each of the ten messages (the cancelled
    // one still there); at the end the expired and the cancelled are gone.
    EXPECT_EQ(atFiveMinutes.size(), 10u);
    EXPECT_EQ(atEnd.size(), 8u);
    std::set<std::string> roads = {"Adlergestell", "Rudower Chaussee", "Groß-Berliner Damm", "Ernst-Ruska-Ufer",
                                   "Wegedornstraße"};
    for (const TmcListEntry& row : atFiveMinutes)
    {
        const std::string place = WideToUtf8String(row.place);
        const std::string road = place.substr(place.find(", ") + 2);
        EXPECT_TRUE(roads.count(road)) << place;
        EXPECT_EQ(WideToUtf8String(row.eventTextId).rfind("tmc_", 0), 0u);
    }
    std::set<std::string> endEvents;
    for (const TmcListEntry& row : atEnd)
        endEvents.insert(WideToUtf8String(row.eventTextId));
    EXPECT_FALSE(endEvents.count("tmc_1006")) << "cancelled";
    EXPECT_TRUE(endEvents.count("tmc_401"));
    EXPECT_TRUE(endEvents.count("tmc_108"));
    // (The roadworks start on a link the closure reached first: a row shows
    // the event of the link's first message.)
}
