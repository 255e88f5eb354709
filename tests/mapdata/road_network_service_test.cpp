#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/network_cell.h"
#include "mapdata/network_db_set.h"
#include "mapdata/region_table.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"
#include "tools/mapwrite/network_writer.h"
#include "tools/mapwrite/region_numbering.h"
#include "tools/mapwrite/shapes_writer.h"
#include "tools/mapwrite/synthetic_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
CStr Wide(const std::string& s)
{
    return Utf8ToWide(CStrA(s.c_str()));
}

CStr Wide(const std::u16string& s)
{
    return CStr(s.data(), static_cast<u32>(s.size()));
}

std::u16string Text(const CStr& s)
{
    return std::u16string(s.GetString(), s.GetLength());
}

// Every field of a link record a read fills.
void ExpectSameLinkInfo(const CLinkInfo& a, const CLinkInfo& b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.requestedId, b.requestedId);
    EXPECT_EQ(a.startNode, b.startNode);
    EXPECT_EQ(a.endNode, b.endNode);
    EXPECT_EQ(a.roadAttribute, b.roadAttribute);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(Text(a.name), Text(b.name));
    EXPECT_EQ(a.polyline, b.polyline);
    EXPECT_EQ(a.shapeValue, b.shapeValue);
    EXPECT_EQ(a.direction, b.direction);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.classBits, b.classBits);
    EXPECT_EQ(a.kindBits, b.kindBits);
}

// Counts what the service emits while it loads.
class LoadProbe : public virtual CTrackable
{
public:
    void OnStep() { steps++; }
    void OnTotal(u32 value) { total = value; }
    void OnLoaded() { loaded++; }
    int steps = 0;
    u32 total = 0;
    int loaded = 0;
};

using Services = MapServices;

// The services over one Austrian network file added directly, without shapes.
struct OneNetworkFile : Services
{
    explicit OneNetworkFile(const std::string& path) : Services({})
    {
        added = networks.AddDb(Wide(path), 0, 0) == 0;
        u32 end = 0;
        added = RegionIdRange(0, u"aut", u"aut", first, end) && added;
    }
    bool added = false;
    u32 first = 0;
};

// Two countries side by side, Austria west of Switzerland (geography aside),
// joined by a link file at the east end of Austria's first row.
struct TwoCountries
{
    TwoCountries()
    {
        SyntheticRegionSpec a;
        a.code = a.stem = u"aut";
        a.cellsX = 2;
        a.buildNumber = 4711;
        EXPECT_TRUE(WriteSyntheticRegion(a, dir.Path("maps"), aut, error)) << error;
        SyntheticRegionSpec c = a;
        c.code = c.stem = u"che";
        c.originX = a.originX + static_cast<i32>(a.cellsX * a.crossings) * a.spacing;
        c.cellsX = 1;
        c.buildNumber = 815;
        EXPECT_TRUE(WriteSyntheticRegion(c, dir.Path("maps"), che, error)) << error;
        // Belgium lacks its address file: it is dropped and never loaded.
        SyntheticRegionSpec b = a;
        b.code = b.stem = u"bel";
        b.addressFile = false;
        EXPECT_TRUE(WriteSyntheticRegion(b, dir.Path("maps"), bel, error)) << error;

        border = aut.NodeId(/*cell=*/1, /*i=*/aut.crossings - 1, /*j=*/0);
        joined = che.NodeId(0, 0, 0);
        EXPECT_TRUE(WriteLinkFile(dir.Path("maps/aut.lnk"), {{border, joined}, {joined, joined}}));
    }

    Utf8MapData names;
    TempDir dir;
    std::string error;
    SyntheticRegion aut;
    SyntheticRegion che;
    SyntheticRegion bel;
    u32 border = 0;
    u32 joined = 0;
};

// Waits for the worker's answer to one request.
class WaitingClient : public CShapeRequestClient
{
public:
    void OnCellsReady(u8 complete, u8, CShapeCellRefMap& result) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_complete = complete;
        for (const ShapeElementRef& e : result.elements)
            names.push_back(Text(e.cell->GetElementName(e.element)));
        m_answered = true;
        m_ready.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_ready.wait_for(lock, std::chrono::seconds(30), [this] { return m_answered; }) && m_complete == 1;
    }
    std::vector<std::u16string> names;

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_answered = false;
    u8 m_complete = 0;
};

CQueryArea RectArea(const MapRect& r)
{
    const MapPoint ring[] = {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}};
    CQueryArea area;
    area.Append(ring, 4);
    return area;
}

bool Contains(const std::vector<std::u16string>& names, const std::u16string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}
} // namespace

TEST(RoadNetworkService, LoadsTwoCountriesEndToEnd)
{
    TwoCountries data;
    Services s({data.dir.Path("maps")});
    LoadProbe probe;
    CSignal::Connect(s.service.m_onLoadStep, MakeDelegate(&probe, &LoadProbe::OnStep));
    CSignal::Connect(s.service.m_onLoadTotal, MakeDelegate(&probe, &LoadProbe::OnTotal));
    CSignal::Connect(s.service.m_onLoaded, MakeDelegate(&probe, &LoadProbe::OnLoaded));

    ASSERT_EQ(s.service.LoadDatabases(), 0);
    EXPECT_TRUE(s.service.IsLoaded());
    EXPECT_EQ(probe.loaded, 1);
    // Two address files, three network files, four fixed steps; then four
    // steps, one per link file and one per shapes file loaded.
    EXPECT_EQ(probe.total, 2u + 3u + 4u);
    EXPECT_EQ(probe.steps, 4 + 1 + 2);
    std::vector<CStr> codes;
    s.countries.GetCountryCodes(codes);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(Text(codes[0]), u"aut");
    EXPECT_EQ(Text(codes[1]), u"che");
    EXPECT_EQ(s.networks.GetDbCount(), 2u);
    EXPECT_EQ(s.shapes.GetDatabaseCount(), 2u);
    EXPECT_FALSE(s.service.NewLinkInfo(data.bel.LinkId(0, 0)));

    // Build numbers by country code, any case; unknown codes get the first.
    EXPECT_EQ(s.service.FindByName(u"CHE"), 815u);
    EXPECT_EQ(s.service.FindByName(u"aut"), 4711u);
    EXPECT_EQ(s.service.FindByName(u""), 4711u);
    EXPECT_EQ(s.service.FindByName(u"xyz"), 4711u);

    // A column link: polyline, name parts, values and attributes from its road.
    const SyntheticRegion& aut = data.aut;
    const u32 column = aut.crossings * (aut.crossings - 1); // first link of the columns
    std::unique_ptr<CLinkInfo> link = s.service.NewLinkInfo(aut.LinkId(1, column));
    ASSERT_TRUE(link);
    const auto [a, b] = aut.LinkEnds(1, column);
    const std::vector<MapPoint> expected = {a, {a.x, (a.y + b.y) / 2}, b};
    EXPECT_EQ(link->polyline, expected);
    EXPECT_EQ(link->id, aut.LinkId(1, column));
    EXPECT_EQ(link->startNode, aut.NodeId(1, 0, 0));
    EXPECT_EQ(link->endNode, aut.NodeId(1, 0, 1));
    EXPECT_EQ(link->direction, CLinkInfo::kBothWays);
    EXPECT_EQ(link->flags, 0);
    EXPECT_EQ(link->roadAttribute, 5u);
    EXPECT_EQ(link->shapeValue, 2);
    EXPECT_EQ(link->classBits, 0u);
    EXPECT_NEAR(link->length, 3200 * 31 * 0.001f, 0.01f);
    EXPECT_NEAR(link->Speed(), 50.0f, 0.1f);
    CStr base, tilde, bar;
    link->SplitName(base, tilde, bar);
    EXPECT_EQ(Text(base), u"Column Avenue 4");
    EXPECT_EQ(Text(tilde), u"Av 4");
    EXPECT_EQ(Text(bar), u"B4");

    // The row link that ends on the border reports the Swiss node it is joined to.
    const u32 lastOfRow = aut.crossings - 2;
    link = s.service.NewLinkInfo(aut.LinkId(1, lastOfRow));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->endNode, data.joined);
    EXPECT_EQ(link->classBits, 1u);
    EXPECT_EQ(Text(link->name), u"Row Street 0");

    // The detail element along the first row, drawn by its own road.
    link = s.service.NewLinkInfo(aut.ElementId(0));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->id, aut.ElementId(0));
    EXPECT_EQ(link->flags & CLinkInfo::kReversedElement, 0);
    EXPECT_EQ(link->startNode, aut.NodeId(0, 0, 0));
    EXPECT_EQ(link->endNode, aut.NodeId(0, aut.crossings - 1, 0));
    ASSERT_EQ(link->polyline.size(), aut.crossings);
    EXPECT_EQ(link->polyline.front(), aut.NodePosition(0, 0, 0));
    EXPECT_EQ(link->polyline.back(), aut.NodePosition(0, aut.crossings - 1, 0));

    // A crossing: its lists, and the links and the element leaving it.
    std::unique_ptr<CNodeInfo> node = s.service.GetNodeInfo(aut.NodeId(0, 0, 0));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->position, aut.NodePosition(0, 0, 0));
    EXPECT_EQ(node->localIndex, 0u);
    EXPECT_EQ(node->firstList, (std::vector<u16>{0, static_cast<u16>(column)}));
    EXPECT_TRUE(node->secondList.empty());
    EXPECT_EQ(node->linkIds, (std::vector<u32>{aut.LinkId(0, 0), aut.LinkId(0, column), aut.ElementId(0)}));

    // The joined node is described by its whole group: both countries' links.
    node = s.service.GetNodeInfo(data.joined);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->id, data.joined);
    EXPECT_EQ(node->position, data.che.NodePosition(0, 0, 0));
    const u32 lastColumn = column + (aut.crossings - 1) * (aut.crossings - 1);
    EXPECT_EQ(node->linkIds, (std::vector<u32>{aut.LinkId(1, lastOfRow), aut.LinkId(1, lastColumn), data.che.LinkId(0, 0),
                                               data.che.LinkId(0, column), data.che.ElementId(0)}));

    // Unknown ids give nothing.
    EXPECT_FALSE(s.service.NewLinkInfo(7));
    EXPECT_FALSE(s.service.GetNodeInfo(7));
    EXPECT_FALSE(s.service.NewLinkInfo(aut.ElementId(0) + 1));
}

// One record read again and again holds what a new record would: nothing of
// the link before stays in it (a name only while the next link has the same
// one), and a failed read leaves no name.
TEST(RoadNetworkService, ReusedRecordReadsAsANewOne)
{
    TwoCountries data;
    Services s({data.dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    const SyntheticRegion& aut = data.aut;
    const SyntheticRegion& che = data.che;
    const u32 column = aut.crossings * (aut.crossings - 1);
    const u32 lastOfRow = aut.crossings - 2;
    const u32 ids[] = {aut.LinkId(1, column),    aut.LinkId(1, column + 1), aut.LinkId(1, lastOfRow),
                       aut.ElementId(0),         che.LinkId(0, 0),          aut.LinkId(1, column),
                       aut.LinkId(1, column),    che.ElementId(0),          aut.LinkId(0, 0)};
    CLinkInfo reused;
    for (u32 id : ids)
    {
        SCOPED_TRACE(id);
        CLinkInfo fresh;
        ASSERT_EQ(s.service.GetLinkInfo(id, fresh), 1);
        ASSERT_EQ(s.service.GetLinkInfo(id, reused), 1);
        ExpectSameLinkInfo(reused, fresh);
    }
    EXPECT_EQ(s.service.GetLinkInfo(7, reused), 0);
    EXPECT_TRUE(reused.name.IsEmpty());
}

TEST(RoadNetworkService, ShapesOfBothCountriesByRectangleAndRoadsOnly)
{
    TwoCountries data;
    Services s({data.dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);

    // A viewport over the border: Austria's second cell and Switzerland's first.
    const MapRect left = data.aut.CellRect(1);
    const MapRect right = data.che.CellRect(0);
    const MapRect view{right.minX + data.aut.spacing / 2, left.minY, left.maxX - data.aut.spacing / 2, left.maxY};
    const CQueryArea area = RectArea(view);

    WaitingClient client;
    ASSERT_EQ(s.shapes.PostRequest(&client, /*level=*/0, area, nullptr), 0);
    ASSERT_TRUE(client.Wait());
    EXPECT_TRUE(Contains(client.names, u"Park 1"));
    EXPECT_TRUE(Contains(client.names, u"Park 0"));
    EXPECT_TRUE(Contains(client.names, u"Column Avenue 4~Av 4|B4"));

    u8 complete = 0;
    CShapeCellRefMap roads;
    ASSERT_EQ(s.shapes.QueryRoadElements(area, complete, roads), 0);
    EXPECT_EQ(complete, 1);
    ASSERT_FALSE(roads.elements.empty());
    std::set<std::u16string> names;
    for (const ShapeElementRef& e : roads.elements)
    {
        EXPECT_EQ(e.cell->GetElementClass(e.element), 1);
        EXPECT_TRUE(RectsOverlap(e.cell->GetElementBounds(e.element), view));
        names.insert(Text(e.cell->GetElementName(e.element)));
    }
    EXPECT_EQ(roads.cells.size(), 2u);
    // The last column of Austria and the first of Switzerland; no parks.
    EXPECT_TRUE(names.count(u"Column Avenue 7~Av 7|B7"));
    EXPECT_TRUE(names.count(u"Column Avenue 0~Av 0|B0"));
    EXPECT_FALSE(names.count(u"Park 1"));
}

// One region of 3 x 3 cells, two crossings a side, its services loaded.
struct NineCells
{
    NineCells()
    {
        SyntheticRegionSpec spec;
        spec.cellsX = 3;
        spec.cellsY = 3;
        spec.crossings = 2;
        if (!WriteSyntheticRegion(spec, dir.Path("maps"), aut, error))
            return;
        s.emplace(std::vector<std::string>{dir.Path("maps")});
        loaded = s->service.LoadDatabases() == 0;
    }
    Utf8MapData names;
    TempDir dir;
    SyntheticRegion aut;
    std::string error;
    bool loaded = false; // written and loaded
    std::optional<Services> s;
};

TEST(RoadNetworkService, CacheKeepsTheEightMostRecentCells)
{
    NineCells nine;
    ASSERT_TRUE(nine.loaded) << nine.error;
    Services& s = *nine.s;
    const SyntheticRegion& aut = nine.aut;

    plat::CsLock lock(s.service.GetLock());
    EXPECT_EQ(s.service.GetCell(0xFFFFFFFFu), nullptr);
    std::vector<CNetworkCell*> cells;
    for (u32 c = 0; c < 8; c++)
        cells.push_back(s.service.GetCell(aut.CellId(c)));
    ASSERT_TRUE(std::all_of(cells.begin(), cells.end(), [](CNetworkCell* c) { return c != nullptr; }));

    // Seven used slots are not "full": a plain flush keeps them.
    s.service.FlushCellCache(true);
    for (u32 c = 0; c < 7; c++)
        s.service.GetCell(aut.CellId(c));
    s.service.FlushCellCache(false);
    EXPECT_EQ(s.service.GetCachedCellIds()[6], aut.CellId(0));
    EXPECT_EQ(s.service.GetCachedCellIds()[7], 0xFFFFFFFFu);

    // Eight in use, a ninth evicts the oldest; a hit moves to the front
    // without loading again.
    s.service.GetCell(aut.CellId(7));
    CNetworkCell* second = s.service.GetCell(aut.CellId(1));
    s.service.GetCell(aut.CellId(8));
    auto ids = s.service.GetCachedCellIds();
    EXPECT_EQ(ids[0], aut.CellId(8));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), aut.CellId(0)), 0);
    EXPECT_EQ(s.service.GetCell(aut.CellId(1)), second);
    EXPECT_EQ(s.service.GetCachedCellIds()[0], aut.CellId(1));

    // Full: a plain flush empties every slot.
    s.service.FlushCellCache(false);
    ids = s.service.GetCachedCellIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0xFFFFFFFFu), 8);
    ASSERT_NE(s.service.GetCell(aut.CellId(1)), nullptr);
    ids = s.service.GetCachedCellIds();
    EXPECT_EQ(ids[0], aut.CellId(1));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0xFFFFFFFFu), 7);

    // Files gone after a plain flush of a full cache: no cell of theirs is
    // served any more, whether it was in a slot or flushed.
    for (u32 c = 2; c < 9; c++)
        s.service.GetCell(aut.CellId(c));
    s.service.FlushCellCache(false);
    s.networks.Clear();
    EXPECT_EQ(s.service.GetCell(aut.CellId(1)), nullptr);
    EXPECT_EQ(s.service.GetCell(aut.CellId(5)), nullptr);
}

TEST(RoadNetworkService, CellsThatDoNotLoadAreNotCached)
{
    TempDir dir;
    NetworkWriter w;
    ASSERT_TRUE(NumberAsRegion(w, 2064, u"aut", u"aut"));
    w.AddRange(/*stride=*/10, /*firstCell=*/0, /*cellCount=*/2);
    NetworkCellGraph g;
    g.nodes = {{0, 0, {0}, {}}, {100, 0, {}, {0}}};
    g.links = {{0xC0, 0, 1, {}, true, {1000, 0, 500, 0}}};
    NetworkCellDetail d;
    d.nodes.resize(2);
    w.SetCellGraph(0, g);
    w.SetCellDetail(0, d);
    w.SetCellGraph(1, g);
    w.SetCellEntry("NWCB", 1, {0xFF, 0xFF}); // cell 1's detail part is broken
    ASSERT_TRUE(w.Write(dir.Path("aut.nw")));

    OneNetworkFile s(dir.Path("aut.nw"));
    ASSERT_TRUE(s.added);
    CRoadNetworkService& service = s.service;
    const u32 first = s.first;

    plat::CsLock lock(service.GetLock());
    ASSERT_NE(service.GetCell(first), nullptr);
    EXPECT_EQ(service.GetCell(first + 1), nullptr);
    const auto ids = service.GetCachedCellIds();
    EXPECT_EQ(ids[0], first);
    EXPECT_EQ(ids[1], 0xFFFFFFFFu);
    // Again: the failure is retried, not served from the cache.
    EXPECT_EQ(service.GetCell(first + 1), nullptr);
    EXPECT_EQ(service.GetCachedCellIds(), ids);
}

// A link or node record served again from memory asks for its cell as a
// read from the cell would: the cell takes the front slot (the least recently
// used one going) and is there, loaded, when a query reads it.
TEST(RoadNetworkService, RememberedRecordsAskForTheirCells)
{
    NineCells nine;
    ASSERT_TRUE(nine.loaded) << nine.error;
    Services& s = *nine.s;
    const SyntheticRegion& aut = nine.aut;

    plat::CsLock lock(s.service.GetLock());
    CLinkInfo link;
    CLinkInfo linkAgain;
    CNodeInfo node;
    CNodeInfo nodeAgain;
    ASSERT_EQ(s.service.GetLinkInfo(aut.LinkId(0, 0), link), 1);
    ASSERT_EQ(s.service.FillNodeInfo(aut.NodeId(0, 0, 0), node), 1);
    struct Case
    {
        const char* what;
        std::function<bool()> read;
    };
    const Case cases[] = {
        {"link", [&] { return s.service.GetLinkInfo(aut.LinkId(0, 0), linkAgain) == 1; }},
        {"node", [&] { return s.service.FillNodeInfo(aut.NodeId(0, 0, 0), nodeAgain) == 1; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (u32 cell = 1; cell < 9; cell++)
            ASSERT_NE(s.service.GetCell(aut.CellId(cell)), nullptr);
        auto ids = s.service.GetCachedCellIds();
        ASSERT_EQ(std::count(ids.begin(), ids.end(), aut.CellId(0)), 0);
        ASSERT_TRUE(c.read());
        ids = s.service.GetCachedCellIds();
        EXPECT_EQ(ids[0], aut.CellId(0));
        EXPECT_EQ(ids[1], aut.CellId(8));
        EXPECT_EQ(std::count(ids.begin(), ids.end(), aut.CellId(1)), 0);
        const CNetworkCell* cell = s.service.GetCell(aut.CellId(0));
        ASSERT_NE(cell, nullptr);
        EXPECT_NE(cell->GetLinkRecord(0), nullptr);
        EXPECT_EQ(s.service.GetCachedCellIds(), ids);
    }
    EXPECT_EQ(linkAgain.polyline, link.polyline);
    EXPECT_EQ(linkAgain.name, link.name);
    EXPECT_EQ(nodeAgain.linkIds, node.linkIds);
}

// Hand-made links for the flag rules, without shapes: the polyline is the
// two node positions.
TEST(RoadNetworkService, LinkDirectionsAndFlags)
{
    TempDir dir;
    NetworkWriter w;
    ASSERT_TRUE(NumberAsRegion(w, 2064, u"aut", u"aut"));
    w.AddRange(/*stride=*/16, /*firstCell=*/0, /*cellCount=*/1);
    struct Case
    {
        u16 flags;
        bool loop;
        u16 direction;
        u8 infoFlags;
        u32 classBits;
        u32 kindBits;
    };
    const Case cases[] = {
        {0x80, false, CLinkInfo::kStartToEnd, 0, 0, 0},
        {0x40, false, CLinkInfo::kEndToStart, 0, 0, 0},
        {0xC0, false, CLinkInfo::kBothWays, 0, 0, 0},
        {0x00, false, CLinkInfo::kNoDirection, CLinkInfo::kNotEnterableAtStart, 0, 0},
        {0x40, true, CLinkInfo::kEndToStart, CLinkInfo::kNotEnterableAtStart, 0, 0},
        {0xC0 | 0x0001 | 0x0400, false, CLinkInfo::kBothWays, CLinkInfo::kFlag0001WithKind, 0, 2},
        {0xC0 | 0x0001, false, CLinkInfo::kBothWays, CLinkInfo::kFlag0001NoKind, 0, 0},
        {0xC0 | 0x0002 | 0x0800 | 0x8000 | 0x3000, false, CLinkInfo::kBothWays,
         CLinkInfo::kFlag0002 | CLinkInfo::kFlag0800 | CLinkInfo::kFlag8000, 3, 0},
    };
    NetworkCellGraph g;
    g.nodes = {{3200, 6400, {}, {}}, {3232, 6400, {}, {}}};
    for (const Case& c : cases)
        g.links.push_back({c.flags, 0, static_cast<u16>(c.loop ? 0 : 1), {}, true, {2500, 0, 300, 0}});
    NetworkCellDetail d;
    d.nodes.resize(2);
    w.SetCellGraph(0, g);
    w.SetCellDetail(0, d);
    ASSERT_TRUE(w.Write(dir.Path("aut.nw")));

    OneNetworkFile s(dir.Path("aut.nw"));
    ASSERT_TRUE(s.added);
    CRoadNetworkService& service = s.service;
    const u32 first = s.first;

    CLinkInfo info;
    for (u32 k = 0; k < std::size(cases); k++)
    {
        SCOPED_TRACE(k);
        const Case& c = cases[k];
        info.name = u"left over";
        ASSERT_EQ(service.GetLinkInfo(first + k, info), 1);
        EXPECT_EQ(info.direction, c.direction);
        EXPECT_EQ(info.flags, c.infoFlags);
        EXPECT_EQ(info.classBits, c.classBits);
        EXPECT_EQ(info.kindBits, c.kindBits);
        EXPECT_TRUE(info.name.IsEmpty());
        EXPECT_EQ(info.roadAttribute, 0xFFFFFFFFu);
        EXPECT_NEAR(info.time, 2.5f, 1e-6f);
        EXPECT_NEAR(info.length, 30.0f, 1e-5f);
        const MapPoint start{3200 * 32, 6400 * 32};
        const MapPoint other{3232 * 32, 6400 * 32};
        EXPECT_EQ(info.polyline, (std::vector<MapPoint>{start, c.loop ? start : other}));
    }
    EXPECT_EQ(service.GetLinkInfo(first + std::size(cases), info), 0);
}

// The service remembers where recently read link ids lie: reads answered so
// equal a new service's first reads, in any order of valid and invalid link
// and element ids, and nothing is answered so once the file set changes.
TEST(RoadNetworkService, RepeatedLinkReadsEqualFirstReads)
{
    TwoCountries data;
    Services s({data.dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    std::vector<u32> ids = {0, 1, 0xFFFFFFFFu, data.aut.LinkId(0, 0) - 1};
    for (const SyntheticRegion* region : {&data.aut, &data.che})
    {
        for (u32 cell = 0; cell < 2; cell++)
        {
            for (u32 k = 0; k < 40; k++)
                ids.push_back(region->LinkId(cell, k));
            for (u32 k = 0; k < 6; k++)
                ids.push_back(region->ElementId(cell) + k);
        }
    }
    const auto expectSame = [&](u32 id) {
        SCOPED_TRACE(id);
        CRoadNetworkService fresh(s.countries, s.networks, s.shapes);
        CLinkInfo read, first;
        ASSERT_EQ(s.service.GetLinkInfo(id, read), fresh.GetLinkInfo(id, first));
        ExpectSameLinkInfo(read, first);
    };
    std::mt19937 random(18);
    int valid = 0;
    for (int i = 0; i < 600; i++)
    {
        const u32 id = ids[random() % ids.size()];
        CLinkInfo info;
        valid += s.service.GetLinkInfo(id, info);
        expectSame(id);
    }
    EXPECT_GT(valid, 100);
    s.networks.Clear();
    for (u32 id : ids)
        expectSame(id);
}

// Node records read again (the joined border node's group among them) hold
// what a new service reads, also once the country list or the files change.
TEST(RoadNetworkService, RepeatedNodeReadsEqualFirstReads)
{
    TwoCountries data;
    Services s({data.dir.Path("maps")});
    ASSERT_EQ(s.service.LoadDatabases(), 0);
    std::vector<u32> ids = {7, data.border, data.joined};
    for (const SyntheticRegion* region : {&data.aut, &data.che})
    {
        for (u32 cell = 0; cell < region->cellCount; cell++)
        {
            for (u32 i = 0; i < region->crossings; i++)
                ids.push_back(region->NodeId(cell, i, 0));
        }
    }
    const auto expectSame = [&](u32 id) {
        SCOPED_TRACE(id);
        CRoadNetworkService fresh(s.countries, s.networks, s.shapes);
        CNodeInfo read, first;
        ASSERT_EQ(s.service.FillNodeInfo(id, read), fresh.FillNodeInfo(id, first));
        EXPECT_EQ(read.position, first.position);
        EXPECT_EQ(read.id, first.id);
        EXPECT_EQ(read.localIndex, first.localIndex);
        EXPECT_EQ(read.firstList, first.firstList);
        EXPECT_EQ(read.secondList, first.secondList);
        EXPECT_EQ(read.linkIds, first.linkIds);
        EXPECT_EQ(read.objectCell, first.objectCell);
        EXPECT_EQ(read.objects, first.objects);
        EXPECT_EQ(read.border, first.border);
    };
    std::mt19937 random(19);
    for (int i = 0; i < 200; i++)
        expectSame(ids[random() % ids.size()]);
    CNodeInfo joined;
    ASSERT_EQ(s.service.FillNodeInfo(data.joined, joined), 1);
    EXPECT_EQ(joined.border, 1);
    // Without Switzerland the joined node lies in one country; without files
    // nothing reads.
    s.countries.RemoveCountry(u"che");
    for (u32 id : ids)
        expectSame(id);
    ASSERT_EQ(s.service.FillNodeInfo(data.joined, joined), 1);
    EXPECT_EQ(joined.border, 0);
    s.networks.Clear();
    for (u32 id : ids)
        expectSame(id);
}

// A query run holds the service's locks for its own thread: that thread's
// link queries go on, another thread's wait until the run lets go.
TEST(RoadNetworkService, QueryRunKeepsOtherThreadsOut)
{
    Services s({});
    CLinkInfo info;
    CRoadNetworkService::QueryRun run(&s.service);
    EXPECT_EQ(s.service.GetLinkInfo(1, info), 0);
    std::atomic<bool> done{false};
    std::thread other([&] {
        CLinkInfo mine;
        s.service.GetLinkInfo(1, mine);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    run.Release();
    other.join();
    EXPECT_TRUE(done.load());
    // Taken again, and let go at the end of the scope.
    run.Take();
    EXPECT_EQ(s.service.GetLinkInfo(1, info), 0);
}

// An element drawn by the road of another element runs against it: its
// nodes and one-way direction swap, and the polyline is turned round to
// start at the node the record now starts with.
namespace
{
// One Austrian network file of one cell (three nodes along x; lower half
// stride 4) whose detail holds the elements, in dir's "maps" folder.
void WriteElementCell(const TempDir& dir, std::vector<DetailElementDesc> elements)
{
    NetworkWriter w;
    ASSERT_TRUE(NumberAsRegion(w, 2064, u"aut", u"aut"));
    w.AddRange(4, 0, 1);
    NetworkCellGraph g;
    g.nodes = {{100, 100, {}, {}}, {200, 100, {}, {}}, {300, 100, {}, {}}};
    NetworkCellDetail d;
    d.nodes.resize(3);
    d.elements = std::move(elements);
    w.SetCellGraph(0, g);
    w.SetCellDetail(0, d);
    std::filesystem::create_directories(dir.Path("maps"));
    ASSERT_TRUE(w.Write(dir.Path("maps/aut.nw")));
}

// The element cell's map: its id range (lower half stride 4, one cell; the
// shapes cell 0 with room for 10 ids from the first), and its services once
// the shapes are written.
class ElementCell : public ::testing::Test
{
protected:
    static constexpr u32 kLowerHalf = 4;

    void SetUp() override
    {
        ASSERT_TRUE(RegionIdRange(0, u"aut", u"aut", first, end));
        shapeBase = first;
    }
    // Writes the shapes file and an empty search cache, then loads the folder.
    void Load(ShapesWriter& shapes)
    {
        ASSERT_TRUE(shapes.Write(dir.Path("maps/aut.sh")));
        ASSERT_TRUE(dir.WriteFile("maps/aut.gc", ""));
        services = std::make_unique<Services>(std::vector<std::string>{dir.Path("maps")});
        ASSERT_EQ(services->service.LoadDatabases(), 0);
    }

    Utf8MapData names;
    TempDir dir;
    u32 first = 0, end = 0;
    u32 shapeBase = 0;
    std::unique_ptr<Services> services;
};
} // namespace

TEST_F(ElementCell, ElementDrawnAgainstItsDirection)
{
    // Element 0 is drawn by its own road; element 1 by the road of another id.
    WriteElementCell(dir, {{0x80, {9000, 0, 400, 0}, 0, {shapeBase + 0}, first + 2, 0},
                           {0x80, {9000, 0, 400, 0}, 0, {shapeBase + 1}, first + 2, 0}});
    ASSERT_FALSE(HasFatalFailure());

    ShapesWriter sw(first, /*cellCapacity=*/10);
    sw.SetUtf8Names(true);
    ShapeCellDesc cell;
    ShapeElementDesc own;
    own.elementClass = 1;
    own.value = first + kLowerHalf + 0;
    own.name = u"Forward";
    // 32 units apart on both axes: the middle point is merged away.
    own.parts = {{{3200, 3200}, {3232, 3232}, {6400, 3200}, {9600, 3200}}};
    ShapeElementDesc foreign = own;
    foreign.value = first + kLowerHalf + 7;
    foreign.name = u"Backward";
    foreign.parts = {{{3200, 3200}, {6400, 3200}, {9600, 3200}}};
    cell.elements = {own, foreign};
    sw.AddCell(0, cell);
    Load(sw);
    ASSERT_FALSE(HasFatalFailure());
    Services& s = *services;

    std::unique_ptr<CLinkInfo> info = s.service.NewLinkInfo(first + kLowerHalf);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->flags & CLinkInfo::kReversedElement, 0);
    EXPECT_EQ(info->direction, CLinkInfo::kStartToEnd);
    EXPECT_EQ(info->startNode, first + 0);
    EXPECT_EQ(info->endNode, first + 2);
    EXPECT_EQ(info->polyline, (std::vector<MapPoint>{{3200, 3200}, {6400, 3200}, {9600, 3200}}));
    EXPECT_NEAR(info->time, 9.0f, 1e-5f);
    EXPECT_NEAR(info->length, 40.0f, 1e-5f);

    info = s.service.NewLinkInfo(first + kLowerHalf + 1);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, first + kLowerHalf + 7);
    EXPECT_EQ(info->requestedId, first + kLowerHalf + 1);
    EXPECT_EQ(info->flags & CLinkInfo::kReversedElement, CLinkInfo::kReversedElement);
    EXPECT_EQ(info->direction, CLinkInfo::kEndToStart);
    EXPECT_EQ(info->startNode, first + 2);
    EXPECT_EQ(info->endNode, first + 0);
    // Swapped, the record starts at node 2 (at 9600): the road is turned round.
    EXPECT_EQ(info->polyline, (std::vector<MapPoint>{{9600, 3200}, {6400, 3200}, {3200, 3200}}));
    EXPECT_EQ(Text(info->name), u"Backward");
}

// An element drawn by more roads than a link commonly has: their points in
// turn; and a record read again for a shorter link keeps nothing of the
// longer one.
TEST_F(ElementCell, ElementOfManyRoadsAndReusedRecord)
{
    const u32 pieces = 5;
    std::vector<u32> shapeIds;
    for (u32 k = 0; k < pieces; k++)
        shapeIds.push_back(shapeBase + k);
    WriteElementCell(dir, {{0x80, {9000, 0, 400, 0}, 0, shapeIds, first + 2, 0},
                           {0x80, {9000, 0, 400, 0}, 0, {shapeBase + pieces}, first + 2, 0}});
    ASSERT_FALSE(HasFatalFailure());

    ShapesWriter sw(first, /*cellCapacity=*/10);
    sw.SetUtf8Names(true);
    ShapeCellDesc cell;
    std::vector<MapPoint> expected = {{3200, 3200}};
    for (u32 k = 0; k < pieces; k++)
    {
        ShapeElementDesc piece;
        piece.elementClass = 1;
        piece.value = first + kLowerHalf + 0; // drawn by its own id: not turned round
        piece.name = u"Long";
        const i32 from = 3200 + 1280 * static_cast<i32>(k);
        piece.parts = {{{from, 3200}, {from + 1280, 3200}}};
        expected.push_back({from + 1280, 3200});
        cell.elements.push_back(piece);
    }
    ShapeElementDesc shortRoad;
    shortRoad.elementClass = 1;
    shortRoad.value = first + kLowerHalf + 1;
    shortRoad.name = u"Short";
    shortRoad.parts = {{{3200, 3200}, {9600, 3200}}};
    cell.elements.push_back(shortRoad);
    sw.AddCell(0, cell);
    Load(sw);
    ASSERT_FALSE(HasFatalFailure());
    Services& s = *services;

    CLinkInfo info;
    ASSERT_EQ(s.service.GetLinkInfo(first + kLowerHalf, info), 1);
    EXPECT_EQ(info.polyline, expected);
    EXPECT_EQ(Text(info.name), u"Long");
    ASSERT_EQ(s.service.GetLinkInfo(first + kLowerHalf + 1, info), 1);
    EXPECT_EQ(info.polyline, (std::vector<MapPoint>{{3200, 3200}, {9600, 3200}}));
    EXPECT_EQ(Text(info.name), u"Short");
    EXPECT_EQ(info.id, first + kLowerHalf + 1);
    ASSERT_EQ(s.service.GetLinkInfo(first + kLowerHalf, info), 1);
    EXPECT_EQ(info.polyline, expected);
}

// Link polylines of two shape cells read in turn: each id finds its own
// cell and element; once the shapes list is emptied no link reads, and
// after a reload they read again.
TEST_F(ElementCell, ShapesOfTwoCellsAndOfAReloadedList)
{
    // Cell capacity 10: shape id shapeBase + 10 is element 0 of cell 1.
    WriteElementCell(dir, {{0x80, {9000, 0, 400, 0}, 0, {shapeBase + 1}, first + 2, 0},
                           {0x80, {9000, 0, 400, 0}, 0, {shapeBase + 10}, first + 2, 0}});
    ASSERT_FALSE(HasFatalFailure());
    ShapesWriter sw(first, /*cellCapacity=*/10);
    sw.SetUtf8Names(true);
    const auto road = [&](u32 element, const char16_t* name, i32 y) {
        ShapeElementDesc e;
        e.elementClass = 1;
        e.value = first + kLowerHalf + element;
        e.name = name;
        e.parts = {{{3200, y}, {9600, y}}};
        return e;
    };
    ShapeCellDesc cell0;
    cell0.elements = {road(0, u"Unused", 3200), road(0, u"West", 3200)};
    ShapeCellDesc cell1;
    cell1.elements = {road(1, u"East", 6400)};
    sw.AddCell(0, cell0);
    sw.AddCell(0, cell1);
    Load(sw);
    ASSERT_FALSE(HasFatalFailure());
    Services& s = *services;

    CLinkInfo info;
    for (int round = 0; round < 2; round++)
    {
        ASSERT_EQ(s.service.GetLinkInfo(first + kLowerHalf, info), 1);
        EXPECT_EQ(Text(info.name), u"West");
        EXPECT_EQ(info.polyline, (std::vector<MapPoint>{{3200, 3200}, {9600, 3200}}));
        ASSERT_EQ(s.service.GetLinkInfo(first + kLowerHalf + 1, info), 1);
        EXPECT_EQ(Text(info.name), u"East");
        EXPECT_EQ(info.polyline, (std::vector<MapPoint>{{3200, 6400}, {9600, 6400}}));
    }
    s.shapes.ClearDatabases();
    EXPECT_EQ(s.service.GetLinkInfo(first + kLowerHalf + 1, info), 0);
    ASSERT_EQ(s.shapes.LoadDatabases(), 0);
    ASSERT_EQ(s.service.GetLinkInfo(first + kLowerHalf + 1, info), 1);
    EXPECT_EQ(Text(info.name), u"East");
}

TEST(RoadNetworkService, BuildNumbers)
{
    Utf8MapData names;
    TempDir dir;
    SyntheticRegionSpec spec;
    spec.buildNumber = 0;
    SyntheticRegion region;
    std::string error;
    ASSERT_TRUE(WriteSyntheticRegion(spec, dir.Path("maps"), region, error)) << error;
    spec.code = spec.stem = u"che";
    ASSERT_TRUE(WriteSyntheticRegion(spec, dir.Path("maps"), region, error)) << error;

    {
        Services s({dir.Path("maps")});
        ASSERT_EQ(s.service.LoadDatabases(), 0);
        EXPECT_EQ(s.service.FindByName(u"aut"), 0u); // none at all
    }
    struct Case
    {
        std::string autText;
        std::string cheText;
        u32 aut;
        u32 che;
    };
    const Case cases[] = {
        {"  42\r\n", "7", 42, 7},
        {"not a number", "7", 7, 7},              // aut has none: the first known is che's
        {"99999999999", "+12 and more", 12, 12},  // overflow is refused
        {std::string(300, ' ') + "5", "8", 8, 8}, // the number lies past what is read
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.autText);
        ASSERT_TRUE(dir.WriteFile("maps/aut.bld", c.autText));
        ASSERT_TRUE(dir.WriteFile("maps/che.bld", c.cheText));
        Services s({dir.Path("maps")});
        ASSERT_EQ(s.service.LoadDatabases(), 0);
        EXPECT_EQ(s.service.FindByName(u"AUT"), c.aut);
        EXPECT_EQ(s.service.FindByName(u"che"), c.che);
    }
}

TEST(LinkInfo, SplitName)
{
    struct Case
    {
        std::u16string name;
        std::u16string base;
        std::u16string tilde;
        std::u16string bar;
    };
    const Case cases[] = {
        {u"Main Street~Main St|B12", u"Main Street", u"Main St", u"B12"},
        {u"Plain", u"Plain", u"", u""},
        {u"A|B~C|D", u"A", u"C", u"D"},
        {u"~Only tilde", u"", u"Only tilde", u""},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases)
    {
        CLinkInfo info;
        info.name = Wide(c.name);
        CStr base, tilde, bar;
        info.SplitName(base, tilde, bar);
        EXPECT_EQ(Text(base), c.base) << Text(info.name).size();
        EXPECT_EQ(Text(tilde), c.tilde);
        EXPECT_EQ(Text(bar), c.bar);
    }
}

TEST(LinkInfo, PolylineThinning)
{
    struct Case
    {
        MapPoint next;
        bool kept;
    };
    const Case cases[] = {
        {{136, 136}, false}, {{137, 100}, true}, {{64, 100}, false},         {{63, 100}, true},
        {{100, 137}, true},  {{100, 64}, false}, {{-2147483647, 100}, true},
    };
    for (const Case& c : cases)
    {
        std::vector<MapPoint> line;
        AppendThinnedPoint(line, {100, 100});
        AppendThinnedPoint(line, c.next);
        EXPECT_EQ(line.size(), c.kept ? 2u : 1u) << c.next.x << "," << c.next.y;
    }
}
