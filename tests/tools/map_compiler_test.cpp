/*
 * Compiles small OpenStreetMap inputs into map files and checks what the map services read back
 * from them. A generated street grid, whose generator reports the counts and streets it wrote,
 * serves the round trip, the border node check and the failure runs; a hand-written crossroads
 * serves the turn restrictions. In the tests that read data back, the compile comes first, then
 * the services are opened on the output folder and loaded, and only then are links, nodes, cells
 * or shapes asked for. The compile report ties both sides together, since it maps an OSM way id to
 * the link ids made from it. The last tests call the tag rules and the geometry helpers directly,
 * without files.
 */
#include "mapdata/shape_format.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"
#include "tools/gridtown/grid_town.h"
#include "tools/mapc/geometry.h"
#include "tools/mapc/link_attributes.h"
#include "tools/mapc/map_compiler.h"
#include "tools/osm/osm_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace
{
// A CStr may hand out a null pointer, which std::u16string must not be given, so an empty literal
// stands in for it. The length is passed along, so the copy does not depend on a terminator.
std::u16string Text(const CStr& s)
{
    return std::u16string(s.GetString() ? s.GetString() : u"", s.GetLength());
}

std::u16string FromUtf8(const std::string& s)
{
    return Text(Utf8ToWide(CStrA(s.c_str())));
}

// A highway value outside these four makes at() throw, so a new street kind in the generated town
// fails the test instead of being compared with a wrong class.
uint16_t ClassOf(const std::string& highway)
{
    const std::map<std::string, uint16_t> classes = {{"primary", kRoadPrimary},
                                                     {"secondary", kRoadSecondary},
                                                     {"tertiary", kRoadTertiary},
                                                     {"residential", kRoadResidential}};
    return classes.at(highway);
}

// Builds a box from 0.05 degree south-west of the town's origin to 0.3 degree north-east of it. An
// origin at longitude 13.4 gives about 13.35 to 13.7. The town has to lie inside, because the
// element counts of the round trip are exact.
CQueryArea Around(const GridTownSpec& spec)
{
    // OsmPosition holds longitude first, then latitude, in units of 1e-7 degree, hence the factor
    // 1e7.
    const OsmPosition sw{static_cast<int32_t>((spec.originLon - 0.05) * 1e7),
                         static_cast<int32_t>((spec.originLat - 0.05) * 1e7)};
    const OsmPosition ne{static_cast<int32_t>((spec.originLon + 0.3) * 1e7),
                         static_cast<int32_t>((spec.originLat + 0.3) * 1e7)};
    const MapPoint a = ToMapUnits(sw);
    const MapPoint b = ToMapUnits(ne);
    const MapPoint ring[] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}};
    CQueryArea area;
    area.SetKind(CQueryArea::kPolygon);
    area.Append(ring, 4);
    return area;
}

// Element classes of every element the shapes service gives for a level.
std::map<uint8_t, uint32_t> ClassesAt(CShapeService& shapes, uint32_t level, const CQueryArea& area)
{
    std::map<uint8_t, uint32_t> classes;
    u8 complete = 0;
    CShapeCellRefMap result;
    // A non-void function cannot use ASSERT, so a failed query is recorded here and the caller
    // goes on with whatever was collected.
    EXPECT_EQ(shapes.QueryCells(level, area, {}, complete, result, CShapeService::kAllElements), 0);
    for (const ShapeElementRef& e : result.elements)
        classes[e.cell->GetElementRecord(e.element)[kShapeElemClassAt]]++;
    // A class without elements has no entry in the map. Callers read it with operator[], which
    // then yields 0, so they need a copy that is not const.
    return classes;
}

// Directory iteration has no defined order; sorting lets the result be compared with a literal
// list.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Generates and compiles a town in its constructor. ASSERT cannot be used in a constructor, so the
// outcome is kept in compiled and error, and a test has to check compiled before it relies on the
// report or the files.
struct CompiledTown
{
    CompiledTown()
    {
        // 12 by 9 makes 108 crossings. With the limit of 16 nodes to a cell set below, the network
        // cannot fit in one cell, which the border checks depend on.
        spec.columns = 12;
        spec.rows = 9;
        spec.shapePoints = 2;
        EXPECT_TRUE(WriteGridTown(spec, dir.Path("town.osm"), town, error)) << error;
        // Small cells, two regions: the town's streets cross cells and regions.
        options.country = u"deu";
        options.regions = {u"d52", u"d53"};
        options.buildNumber = 20240601;
        options.network.maxCellNodes = 16;
        options.shapeCapacity = 64;
        compiled = CompileMap(dir.Path("town.osm"), dir.Path("maps"), options, report, error);
    }
    // Declared first, so it is constructed before the other members and destroyed after them.
    Utf8MapData names;
    TempDir dir;
    GridTownSpec spec;
    GridTown town;
    MapCompileOptions options;
    MapCompileReport report;
    std::string error;
    bool compiled = false;
};
} // namespace

// Compares three accounts of one town: what the generator says it wrote, what the compiler
// reports, and what the services read from the files.
TEST(MapCompiler, GridTownRoundTrip)
{
    CompiledTown t;
    ASSERT_TRUE(t.compiled) << t.error;
    EXPECT_EQ(t.report.networkNodes, t.town.crossings);
    EXPECT_EQ(t.report.links, t.town.blockEdges);
    // Without several cells and joined border nodes, the checks further down that links meet
    // across cells would prove nothing.
    EXPECT_GT(t.report.networkCells, 4u);
    EXPECT_GT(t.report.borderPairs, 0u);
    // Four files for each of the two regions and one for the country. Comparing the whole list
    // also shows that the compiler left no other file behind.
    EXPECT_EQ(FilesIn(t.dir.Path("maps")),
              (std::vector<std::string>{"d52.bld", "d52.lnk", "d52.nw", "d52.sh", "d53.bld", "d53.lnk", "d53.nw",
                                        "d53.sh", "deu.gc"}));

    MapServices s({t.dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    // The build number given in the options has to come back under the country's code.
    EXPECT_EQ(s.service.FindByName(CStr(u"deu")), 20240601u);

    uint32_t oneWay = 0;
    for (const GridStreet& street : t.town.streets)
    {
        SCOPED_TRACE(street.name);
        // For a way missing from the report, operator[] adds an empty list, and the size check
        // that follows then fails.
        const std::vector<uint32_t>& links = t.report.wayLinks[street.wayId];
        // There is one link between neighbouring crossings, so a row street with 12 crossings has
        // 11 links and a column street with 9 has 8.
        ASSERT_EQ(links.size(), street.row ? t.spec.columns - 1 : t.spec.rows - 1);
        // Links keep the node order of their way, also on a street that is one way against it;
        // just the direction value differs.
        const u16 direction = street.oneway > 0   ? CLinkInfo::kStartToEnd
                              : street.oneway < 0 ? CLinkInfo::kEndToStart
                                                  : CLinkInfo::kBothWays;
        // Counts the one-way streets, so that the check after the loop can tell whether the
        // direction comparison saw anything but two-way streets.
        oneWay += street.oneway != 0;
        CLinkInfo previous;
        for (size_t k = 0; k < links.size(); k++)
        {
            CLinkInfo info;
            ASSERT_EQ(s.service.GetLinkInfo(links[k], info), 1) << k;
            CStr base, tilde, bar;
            info.SplitName(base, tilde, bar);
            EXPECT_EQ(Text(base), FromUtf8(street.name));
            EXPECT_EQ(info.roadAttribute, ClassOf(street.highway));
            EXPECT_EQ(info.direction, direction);
            EXPECT_NEAR(info.length, t.spec.spacingMetres, t.spec.spacingMetres / 100);
            EXPECT_GE(info.polyline.size(), 2u);
            // Consecutive links meet, across cells and regions alike.
            if (k > 0)
            {
                // This holds for either travel direction, since start and end follow the way's
                // node order. It also needs a node on a cell border to have the same id seen from
                // both sides.
                EXPECT_EQ(info.startNode, previous.endNode) << k;
            }
            previous = info;
        }
    }
    EXPECT_GT(oneWay, 0u);

    // An inner crossing has its four links, whichever cells hold them.
    const std::vector<uint32_t>& row = t.report.wayLinks[t.town.streets[4].wayId];
    CLinkInfo middle;
    // Link 5 runs from the sixth to the seventh crossing of its street, so its end node is away
    // from both ends of the street. The street picked must not be on the town's edge either, or
    // the node would have fewer than four links.
    ASSERT_EQ(s.service.GetLinkInfo(row[5], middle), 1);
    CNodeInfo node;
    ASSERT_EQ(s.service.FillNodeInfo(middle.endNode, node), 1);
    // Putting the ids in a set keeps a link listed twice from hiding one that is missing.
    EXPECT_EQ(std::set<u32>(node.linkIds.begin(), node.linkIds.end()).size(), 4u);

    // Shapes per class and level, as written and as read back.
    const CQueryArea area = Around(t.spec);
    uint32_t mainStreets = 0; // primary and secondary, drawn from afar
    // The comparison relies on road classes being numbered from the most important upwards:
    // primary and secondary add 1, tertiary and residential add 0.
    for (const GridStreet& street : t.town.streets)
        mainStreets += ClassOf(street.highway) <= kRoadSecondary;
    // The number of elements expected in the whole town at one level of detail.
    struct Case
    {
        uint32_t level;
        uint32_t roads;
        uint32_t pois;
        uint32_t settlements;
    };
    // Level 0 has a road element per link, level 3 one per street, level 6 the main streets alone
    // and level 9 nothing. A row street thus counts 11 times at level 0 and once at level 3.
    // Points of interest appear at level 0 only, the settlement up to level 6.
    const Case cases[] = {
        {0, t.town.blockEdges, t.town.pois, 1},
        {3, static_cast<uint32_t>(t.town.streets.size()), 0, 1},
        {6, mainStreets, 0, 1},
        {9, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        std::map<uint8_t, uint32_t> read = ClassesAt(s.shapes, c.level, area);
        EXPECT_EQ(read[kShapeRoadClass], c.roads);
        EXPECT_EQ(read[kShapePoiClass], c.pois);
        EXPECT_EQ(read[kShapeSettlementClass], c.settlements);
        // The report's own counts must agree with what was read. The extra parentheses keep the
        // preprocessor from splitting the macro argument at the comma inside the braces.
        for (uint8_t cls : {kShapeRoadClass, kShapeAreaClass, kShapePoiClass, kShapeSettlementClass})
            EXPECT_EQ(read[cls], (t.report.shapes.elements[{c.level, cls}])) << int(cls);
    }
    // Parks and the river at the most detailed level.
    EXPECT_GE(ClassesAt(s.shapes, 0, area)[kShapeAreaClass], t.town.parks + 1);

    // Points of interest and settlements each have an id of their own, which
    // the scene keys their icons and labels on.
    u8 complete = 0;
    CShapeCellRefMap points;
    ASSERT_EQ(s.shapes.QueryCells(0, area, {}, complete, points, CShapeService::kAllElements), 0);
    // Collects the ids by class; a set drops repeats, so its size equals the element count only if
    // no two elements share an id.
    std::map<uint8_t, std::set<u32>> ids;
    for (const ShapeElementRef& e : points.elements)
    {
        const ShapeElementInfo info = e.cell->GetElement(e.element);
        if (info.elementClass == kShapePoiClass || info.elementClass == kShapeSettlementClass)
        {
            // For points of interest and settlements segmentLink carries the element's id, and 0
            // does not count as one.
            EXPECT_NE(info.segmentLink, 0u);
            ids[info.elementClass].insert(info.segmentLink);
        }
    }
    EXPECT_EQ(ids[kShapePoiClass].size(), t.town.pois);
    EXPECT_EQ(ids[kShapeSettlementClass].size(), 1u);
}

// Runs the compiler on one bad input after another, with the output folder of a finished data set
// as its target, and compares that folder byte for byte after each run.
TEST(MapCompiler, BrokenInputLeavesNoDataSet)
{
    TempDir dir;
    // A data set already in place must survive every failed run unchanged.
    CompiledTown good;
    ASSERT_TRUE(good.compiled) << good.error;
    const std::string maps = good.dir.Path("maps");
    std::map<std::string, std::string> before;
    for (const std::string& name : FilesIn(maps))
        before[name] = good.dir.ReadFile("maps/" + name);

    const std::string node1 = R"(<node id="1" version="1" lat="52.5" lon="13.4"/>)";
    const std::string node2 = R"(<node id="2" version="1" lat="52.501" lon="13.4"/>)";
    // One bad input. The message is a part of the error text, not the whole of it, and empty bytes
    // mean that the file is not created.
    struct Case
    {
        const char* name;
        std::string file;
        std::string bytes;
        const char* message;
    };
    // The PBF bytes begin with zeros, which would end a C string at once, so the length is given:
    // 4 escaped bytes and the 7 letters of "garbage" make 11. The hex escape stops before the g,
    // which is no hex digit.
    const Case cases[] = {
        {"unknown node", "a.osm",
         "<osm version=\"0.6\">" + node1 +
             R"(<way id="5" version="1"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/></way></osm>)",
         "way 5 refers to node 2"},
        {"way of one node", "b.osm",
         "<osm version=\"0.6\">" + node1 + R"(<way id="6" version="1"><nd ref="1"/></way></osm>)",
         "way 6 has 1 node"},
        {"empty data", "c.osm", R"(<?xml version="1.0"?><osm version="0.6"></osm>)", "holds no map data"},
        {"not XML", "d.osm", "this is not a map\n", "not readable as OpenStreetMap data"},
        {"not OpenStreetMap", "e.osm", "<html><body>hello</body></html>", "not readable as OpenStreetMap data"},
        {"broken PBF", "f.osm.pbf", std::string("\0\0\0\x0dgarbage", 11), "not readable as OpenStreetMap data"},
        {"no road to drive", "g.osm",
         "<osm version=\"0.6\">" + node1 + node2 +
             R"(<way id="7" version="1"><nd ref="1"/><nd ref="2"/><tag k="highway" v="footway"/></way></osm>)",
         "no drivable road"},
        {"missing file", "none.osm", "", "cannot open"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty())
        {
            ASSERT_TRUE(dir.WriteFile(c.file, c.bytes));
        }
        // Fresh for each case, so a message left from the case before cannot satisfy the search
        // below.
        MapCompileReport report;
        std::string error;
        // The options are those of the good data set, so a run that wrote its output too early
        // would hit the same file names.
        EXPECT_FALSE(CompileMap(dir.Path(c.file), maps, good.options, report, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The count catches files added by the failed run; the loop after it catches files that
        // were changed or removed.
        EXPECT_EQ(FilesIn(maps).size(), before.size());
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(good.dir.ReadFile("maps/" + name), bytes) << name;
    }
}

// Turn restriction relations become forbidden link sequences (kind 1) of the
// cell; a destination-only way becomes an end-zone link.
//
//            n16 --107-- n17
//             |
//            106
//             |
//            N (13)
//             |
//            103
//  W --101-- C (10) --102-- E --105 (destination)-- n15
//             |
//            104
//            S (14)
TEST(MapCompiler, TurnRestrictionsAndDestinationWays)
{
    TempDir dir;
    // Relation 1 forbids 101 to 103. Relation 2 allows just 103 after 104, so it becomes two
    // forbidden sequences, 104 to 101 and 104 to 102. Relation 3 goes through way 106 and gives a
    // sequence of three links. Relation 4 exempts motorcars and yields nothing, and relation 5
    // names a way that is not there. That makes 1 + 2 + 1 = 4 sequences.
    const std::string osm = R"(<?xml version="1.0"?><osm version="0.6">
<node id="10" version="1" lat="52.5" lon="13.4"/>
<node id="11" version="1" lat="52.5" lon="13.399"/>
<node id="12" version="1" lat="52.5" lon="13.401"/>
<node id="13" version="1" lat="52.501" lon="13.4"/>
<node id="14" version="1" lat="52.499" lon="13.4"/>
<node id="15" version="1" lat="52.5" lon="13.402"/>
<node id="16" version="1" lat="52.502" lon="13.4"/>
<node id="17" version="1" lat="52.502" lon="13.401"/>
<way id="101" version="1"><nd ref="11"/><nd ref="10"/><tag k="highway" v="residential"/></way>
<way id="102" version="1"><nd ref="10"/><nd ref="12"/><tag k="highway" v="residential"/></way>
<way id="103" version="1"><nd ref="10"/><nd ref="13"/><tag k="highway" v="residential"/></way>
<way id="104" version="1"><nd ref="14"/><nd ref="10"/><tag k="highway" v="residential"/></way>
<way id="105" version="1"><nd ref="12"/><nd ref="15"/><tag k="highway" v="service"/><tag k="access" v="destination"/></way>
<way id="106" version="1"><nd ref="13"/><nd ref="16"/><tag k="highway" v="residential"/></way>
<way id="107" version="1"><nd ref="16"/><nd ref="17"/><tag k="highway" v="residential"/></way>
<relation id="1" version="1"><member type="way" ref="101" role="from"/><member type="node" ref="10" role="via"/><member type="way" ref="103" role="to"/><tag k="type" v="restriction"/><tag k="restriction" v="no_left_turn"/></relation>
<relation id="2" version="1"><member type="way" ref="104" role="from"/><member type="node" ref="10" role="via"/><member type="way" ref="103" role="to"/><tag k="type" v="restriction"/><tag k="restriction" v="only_straight_on"/></relation>
<relation id="3" version="1"><member type="way" ref="103" role="from"/><member type="way" ref="106" role="via"/><member type="way" ref="107" role="to"/><tag k="type" v="restriction"/><tag k="restriction" v="no_right_turn"/></relation>
<relation id="4" version="1"><member type="way" ref="102" role="from"/><member type="node" ref="10" role="via"/><member type="way" ref="104" role="to"/><tag k="type" v="restriction"/><tag k="restriction" v="no_right_turn"/><tag k="except" v="bicycle; motorcar"/></relation>
<relation id="5" version="1"><member type="way" ref="999" role="from"/><member type="node" ref="10" role="via"/><member type="way" ref="103" role="to"/><tag k="type" v="restriction"/><tag k="restriction" v="no_u_turn"/></relation>
</osm>)";
    ASSERT_TRUE(dir.WriteFile("cross.osm", osm));
    // In one cell the sequences are kind 1, by local index. In cells of two
    // junctions most cross a border: those are kind 5, by global id, in every
    // cell one of their links lies in; both name the same links.
    for (const u32 cellNodes : {1024u, 2u})
    {
        SCOPED_TRACE(cellNodes);
        // Each run gets its own folder, so the second does not read files of the first.
        const std::string out = "maps" + std::to_string(cellNodes);
        MapCompileOptions options;
        options.country = u"deu";
        options.regions = {u"d52"};
        options.network.maxCellNodes = cellNodes;
        MapCompileReport report;
        std::string error;
        ASSERT_TRUE(CompileMap(dir.Path("cross.osm"), dir.Path(out), options, report, error)) << error;
        EXPECT_EQ(report.turnRestrictions.sequences, 4u);
        // Relation 4 is not in this count: a restriction that does not apply to cars is passed
        // over, not reported as left out.
        EXPECT_EQ(report.turnRestrictions.leftOut, 1u) << "way 999 is no road";

        Utf8MapData names;
        MapServices s({dir.Path(out)});
        ASSERT_EQ(s.service.LoadDatabases(), 0);
        // The ways here have two nodes each and so a single link, which makes the first link stand
        // for the whole way. For an unknown way at() throws.
        auto id = [&](int64_t way) { return report.wayLinks.at(way).at(0); };
        // The cells are found through the links of the report; the set keeps a cell that holds
        // several links from being visited twice.
        std::set<u32> cells;
        for (const auto& [way, links] : report.wayLinks)
            for (u32 link : links)
            {
                u32 cellId = 0;
                u16 index = 0;
                ASSERT_EQ(s.networks.FindLinkCell(link, cellId, index), 0);
                cells.insert(cellId);
            }
        // Eight nodes fit in one cell of 1024 but not in one of two, so there must be more than
        // one cell exactly in the second run.
        EXPECT_EQ(cells.size() > 1, cellNodes == 2u);
        std::set<std::vector<u32>> sequences;
        u32 across = 0;
        for (u32 cellId : cells)
        {
            const std::unique_ptr<CNetworkCell> cell = s.networks.LoadCell(0, cellId);
            ASSERT_TRUE(cell);
            if (cellNodes == 1024u)
            {
                EXPECT_EQ(cell->GetInnerNodeCount(), cell->GetNodeCount()) << "one cell: no border nodes";
            }
            // The global id of the cell's node 0. It is also used as the base of the cell's link
            // ids: with a base of 512, local link 3 would be link 515.
            u32 first = 0;
            ASSERT_EQ(s.networks.GetGlobalNodeId(cellId, 0, first), 0);
            for (u32 q = 0; q < cell->GetSequenceCount(); q++)
            {
                const u8* record = cell->GetSequenceRecord(q);
                std::vector<u32> links;
                // The kind decides how the record is read. An across-cells sequence holds global
                // link ids, the other kind holds local indices that need the base added.
                if (SequenceKind(record) == kSequenceAcrossCells)
                {
                    across++;
                    for (u32 k = 0; k < CNetworkCell::LinkCountAcross(record); k++)
                        links.push_back(cell->GetGlobalLinkAcross(record, k));
                }
                else
                {
                    EXPECT_EQ(SequenceKind(record), kSequenceForbidden);
                    for (u32 k = 0; k < SequenceLength(record); k++)
                        links.push_back(first + cell->GetLinkWord(record, k));
                }
                // The copies of an across-cells sequence in different cells collapse into one
                // entry here, so both runs can be held against the same expected set. The copies
                // themselves are counted in across.
                sequences.insert(links);
            }
            // The flag is read from the cell loaded in this turn of the loop, and the index found
            // is local to the link's own cell. With several cells the two could differ, so this is
            // checked in the one-cell run.
            if (cells.size() == 1)
            {
                u32 c = 0;
                u16 index = 0;
                ASSERT_EQ(s.networks.FindLinkCell(id(105), c, index), 0);
                EXPECT_TRUE(IsLinkFlagged(cell->GetLinkRecord(index)));
                ASSERT_EQ(s.networks.FindLinkCell(id(102), c, index), 0);
                EXPECT_FALSE(IsLinkFlagged(cell->GetLinkRecord(index)));
            }
        }
        EXPECT_EQ(sequences, (std::set<std::vector<u32>>{
                                 {id(101), id(103)}, {id(104), id(101)}, {id(104), id(102)}, {id(103), id(106), id(107)}}));
        EXPECT_EQ(report.turnRestrictions.acrossCells > 0, cellNodes == 2u);
        // Each across-cells sequence once in each of its links' cells.
        if (cellNodes == 2u)
        {
            // The links of such a sequence lie in at least two cells, so 3 sequences need at least
            // 6 records. A sequence of three links may lie in three cells, hence no exact count.
            EXPECT_GE(across, 2 * report.turnRestrictions.acrossCells);
        }
    }
}

// Inner nodes come first in a cell: nodes the link files join to nodes of
// other cells (copies and the nodes they stand for) are all behind them.
TEST(MapCompiler, BorderNodesFollowTheInnerNodes)
{
    // Uses the town in small cells and two regions, then walks every cell that holds a link of the
    // report and asks for each node whether the link files join it to another.
    CompiledTown t;
    ASSERT_TRUE(t.compiled) << t.error;
    MapServices s({t.dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    std::set<u32> cells;
    for (const auto& [way, links] : t.report.wayLinks)
    {
        for (u32 id : links)
        {
            u32 cellId = 0;
            u16 index = 0;
            ASSERT_EQ(s.networks.FindLinkCell(id, cellId, index), 0);
            cells.insert(cellId);
        }
    }
    u32 border = 0;
    for (u32 cellId : cells)
    {
        const std::unique_ptr<CNetworkCell> cell = s.networks.LoadCell(0, cellId);
        ASSERT_TRUE(cell);
        for (u32 n = 0; n < cell->GetNodeCount(); n++)
        {
            u32 id = 0;
            ASSERT_EQ(s.networks.GetGlobalNodeId(cellId, static_cast<u16>(n), id), 0);
            // A node counts as joined if it is a copy that leads to another node, or if other
            // nodes are copies of it. The lookups answer -1 and null when there is no such join.
            const bool joined = s.networks.FindLinkedNode(id) != -1 || s.networks.FindNodeAliases(id) != nullptr;
            // Comparing the two conditions checks both ways. With 10 inner nodes among 14, nodes 0
            // to 9 must not be joined and 10 to 13 must be.
            EXPECT_EQ(joined, n >= cell->GetInnerNodeCount()) << "cell " << cellId << " node " << n;
        }
        border += cell->GetNodeCount() - cell->GetInnerNodeCount();
    }
    // Had the map no border nodes, the loop would pass without having tested the order.
    EXPECT_GT(border, 0u);
}

TEST(OsmTags, RoadsByTheirTags)
{
    // Serves tags from a map, so the rules can be tried without an OSM file. A missing key gives
    // null, and a returned pointer is valid as long as its map entry stays unchanged.
    struct Tags : OsmTagLookup
    {
        std::map<std::string, std::string> t;
        const char* Get(const char* key) const override
        {
            const auto it = t.find(key);
            return it == t.end() ? nullptr : it->second.c_str();
        }
    };
    struct Case
    {
        std::map<std::string, std::string> tags;
        uint16_t roadClass;
        bool drivable;
        OsmOneway oneway;
        uint16_t speed;
        uint16_t flags; // link flags
    };
    const uint16_t both = kLinkEnterAtStart | kLinkEnterAtEnd;
    // The cases cover defaults and overrides. 30 mph is 48.28 km/h, kept as 48. A roundabout and a
    // motorway link are one way without a oneway tag, and oneway -1 leaves the end as the one
    // place to enter. Private access keeps a road drivable but adds flags, while a footway is
    // classified and yet not drivable.
    const Case cases[] = {
        {{{"highway", "residential"}}, kRoadResidential, true, OsmOneway::Both, 30, both},
        {{{"highway", "primary"}, {"oneway", "-1"}, {"maxspeed", "30 mph"}}, kRoadPrimary, true,
         OsmOneway::Backward, 48, kLinkEnterAtEnd},
        {{{"highway", "tertiary"}, {"junction", "roundabout"}}, kRoadTertiary, true, OsmOneway::Forward, 50,
         kLinkEnterAtStart | kLinkRoundabout},
        {{{"highway", "motorway_link"}}, kRoadTrunk, true, OsmOneway::Forward, 60,
         kLinkEnterAtStart | kLinkConnector},
        {{{"highway", "service"}, {"access", "private"}}, kRoadService, true, OsmOneway::Both, 20,
         both | kLinkNoStartInOddModes | kLinkNoEndInOddModes | kLinkNoHighModes},
        {{{"highway", "secondary"}, {"hgv", "no"}, {"maxspeed", "DE:urban"}}, kRoadSecondary, true,
         OsmOneway::Both, 50, both | kLinkNoHighModes},
        {{{"highway", "footway"}}, kRoadPath, false, OsmOneway::Both, 5, both},
        {{{"highway", "service"}, {"motor_vehicle", "destination"}}, kRoadService, true, OsmOneway::Both, 20,
         both | kLinkMarked},
    };
    for (const Case& c : cases)
    {
        // The map is sorted by key, so the trace shows the value of the first key: "private" for
        // the private service road, as access sorts before highway.
        SCOPED_TRACE(c.tags.begin()->second);
        Tags tags;
        tags.t = c.tags;
        OsmRoad road;
        ASSERT_TRUE(ClassifyRoad(tags, road));
        EXPECT_EQ(road.roadClass, c.roadClass);
        EXPECT_EQ(road.drivable, c.drivable);
        EXPECT_EQ(road.oneway, c.oneway);
        EXPECT_EQ(road.speedKmh, c.speed);
        EXPECT_EQ(ComputeLinkAttributes(road, 100).flags, c.flags);
    }
    // The values are the link's costs by route mode: 1/1000 minute twice,
    // decimetres twice; at least 1.
    Tags residential;
    residential.t = {{"highway", "residential"}}; // 30 km/h
    OsmRoad street;
    ASSERT_TRUE(ClassifyRoad(residential, street));
    // 30 km/h is 500 m a minute, so 100 m take 0.2 minute, or 200 thousandths; 100 m are 1000
    // decimetres.
    EXPECT_EQ(ComputeLinkAttributes(street, 100).values, (std::array<uint32_t, 4>{200, 200, 1000, 1000}));
    // A millimetre would round to nothing in both units; the lower bound of 1 keeps a link from
    // costing zero.
    EXPECT_EQ(ComputeLinkAttributes(street, 0.001).values, (std::array<uint32_t, 4>{1, 1, 1, 1}));

    // taken says whether the relation counts as a turn restriction for cars, only whether it names
    // the single turn allowed instead of a forbidden one.
    struct RestrictionCase
    {
        std::map<std::string, std::string> tags;
        bool taken;
        bool only;
    };
    // The value for motorcars wins over the general one, so no_u_turn beats only_right_turn. An
    // exception that lists motorcar among others cancels the restriction, and so does an unknown
    // value or another relation type.
    const RestrictionCase restrictions[] = {
        {{{"type", "restriction"}, {"restriction", "no_left_turn"}}, true, false},
        {{{"type", "restriction"}, {"restriction", "only_straight_on"}}, true, true},
        {{{"type", "restriction"}, {"restriction:motorcar", "no_u_turn"}, {"restriction", "only_right_turn"}}, true,
         false},
        {{{"type", "restriction"}, {"restriction", "no_entry"}, {"except", "psv;motorcar"}}, false, false},
        {{{"type", "restriction"}, {"restriction", "give_way"}}, false, false},
        {{{"type", "multipolygon"}, {"restriction", "no_left_turn"}}, false, false},
    };
    for (const RestrictionCase& c : restrictions)
    {
        Tags tags;
        tags.t = c.tags;
        // Starts as the opposite of the expected value, so a call that takes the relation but does
        // not set the flag fails below.
        bool only = !c.only;
        EXPECT_EQ(ClassifyTurnRestriction(tags, only), c.taken) << c.tags.rbegin()->second;
        if (c.taken)
        {
            EXPECT_EQ(only, c.only);
        }
    }
    Tags building;
    building.t = {{"building", "yes"}};
    OsmRoad road;
    // A way without a highway tag is no road at all, unlike the footway above, which is classified
    // but not drivable.
    EXPECT_FALSE(ClassifyRoad(building, road));
}

TEST(MapGeometry, ConvexPartsCoverAnAreaWithAHole)
{
    // An L of three 100-unit squares with a 20-unit square hole.
    const MapLine outer = {{0, 0}, {200, 0}, {200, 100}, {100, 100}, {100, 200}, {0, 200}, {0, 0}};
    // The outer ring repeats its first point at the end and this one does not, so both ways of
    // writing a ring are covered. Both run counter-clockwise; the hole is told by its place in the
    // list, not by its direction.
    const MapLine hole = {{20, 20}, {40, 20}, {40, 40}, {20, 40}};
    const std::vector<MapLine> parts = ConvexParts({outer, hole});
    ASSERT_FALSE(parts.empty());
    double area = 0;
    for (const MapLine& part : parts)
    {
        ASSERT_GE(part.size(), 3u);
        for (size_t i = 0; i < part.size(); i++)
        {
            const MapPoint& a = part[i];
            const MapPoint& b = part[(i + 1) % part.size()];
            const MapPoint& c = part[(i + 2) % part.size()];
            // The cross product of three successive corners is positive for a left turn and 0 for
            // points in a line, which is allowed. The product is taken in 64 bits, since map
            // coordinates can overflow 32.
            EXPECT_GE(int64_t(b.x - a.x) * (c.y - a.y) - int64_t(b.y - a.y) * (c.x - a.x), 0) << "convex, ccw";
            // Shoelace formula: a square of side 100 from the origin adds 0, 5000, 5000 and 0,
            // which is 10000. A clockwise part would count as negative.
            area += 0.5 * (double(a.x) * b.y - double(b.x) * a.y);
        }
    }
    // Three squares of 10000 less the hole of 400 leave 29600. Parts that overlap would add to the
    // sum and a gap would take from it. The terms are halves of whole numbers, so the sum is
    // exact.
    EXPECT_DOUBLE_EQ(area, 30000.0 - 400.0);
}

TEST(MapGeometry, LengthsOnTheEllipsoid)
{
    struct Case
    {
        OsmPosition a, b;
        double metres;
    };
    // Positions are longitude, then latitude, in 1e-7 degree, so 10000000 is one degree. On a
    // sphere of mean radius 6371 km a degree is about 111195 m anywhere on a meridian, 621 m off
    // the first value and outside its tolerance of 221 m, so that case tells the ellipsoid from a
    // sphere.
    const Case cases[] = {
        {{0, 0}, {0, 10000000}, 110574},               // a degree of latitude at the equator
        {{0, 445000000}, {0, 455000000}, 111132},      // at 45 degrees
        {{0, 0}, {10000000, 0}, 111319},               // a degree of longitude at the equator
        {{134000000, 525000000}, {134010000, 525000000}, 67.8}, // 0.001 degree east in Berlin
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SegmentMetres(c.a, c.b), c.metres, c.metres * 0.002);
}
