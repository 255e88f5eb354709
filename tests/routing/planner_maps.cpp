/*
 * Builds small compiled maps in a temporary folder and checks planned routes against them. Each
 * factory writes or compiles OSM sources, then Load() opens the result as a network set; a step
 * that fails leaves its reason in m_error and returns a map whose Loaded() is false. The query
 * methods need a loaded map, since they use m_set without testing it. They share the cells that
 * Cell() keeps, and compare nodes by the id Canonical() gives, so a route can be followed across a
 * border between region files.
 */
#include "tests/routing/planner_maps.h"

#include "core/text_convert.h"
#include "tests/support/default_maps.h"
#include "tools/gridtown/grid_town.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace
{
// OSM XML added to a source file before its end.
bool AddToOsm(const std::string& osm, const std::string& xml, std::string& error)
{
    if (xml.empty())
        return true;
    std::ifstream in(osm, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last closing tag is sought, so the added elements land inside the root element and the
    // XML stays well formed.
    const size_t end = text.rfind("</osm>");
    if (end == std::string::npos)
    {
        error = osm + " has no </osm>";
        return false;
    }
    text.insert(end, xml);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the compiler opens the file.
    std::ofstream(osm, std::ios::binary | std::ios::trunc) << text;
    return true;
}
} // namespace

PlannerMap PlannerMap::GridTown(const GridTownSpec& spec, u32 cellNodes, const std::string& relations)
{
    PlannerMap map;
    ::GridTown town;
    const std::string osm = map.m_dir->Path("town.osm");
    // The order matters: the town must be on disk before AddToOsm can read it back and insert the
    // relations.
    if (!WriteGridTown(spec, osm, town, map.m_error) || !AddToOsm(osm, relations, map.m_error))
        return map;
    map.m_source = osm;
    map.CompileAndLoad(osm, u"deu", {u"d52"}, cellNodes);
    return map;
}

PlannerMap PlannerMap::GridTown(u32 columns, u32 rows, u32 cellNodes, std::vector<std::u16string> regions,
                                bool oneWays)
{
    PlannerMap map;
    GridTownSpec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.oneWays = oneWays;
    spec.parks = spec.pois = false;
    ::GridTown town;
    const std::string osm = map.m_dir->Path("town.osm");
    if (!WriteGridTown(spec, osm, town, map.m_error))
        return map;
    // m_source is not set on this path, so Source() stays empty for these towns.
    map.CompileAndLoad(osm, u"deu", std::move(regions), cellNodes);
    return map;
}

PlannerMap PlannerMap::DefaultMaps()
{
    PlannerMap map;
    // A name here means a source is not installed. Keeping it apart from m_error lets a test tell
    // that case from a failed compile.
    map.m_missing = MissingDefaultMapSource();
    if (!map.m_missing.empty())
    {
        map.m_error = map.m_missing + " is not installed (scripts/bootstrap installs it)";
        return map;
    }
    MapCompileReport berlin, oakland;
    if (!CompileDefaultMaps(VQ_SOURCE_DIR, map.m_dir->Root(), berlin, oakland, map.m_error))
        return map;
    // Berlin goes first because Links() reads the front report alone.
    map.m_reports.push_back(std::move(berlin));
    map.m_reports.push_back(std::move(oakland));
    map.Load();
    return map;
}

PlannerMap PlannerMap::BerlinDistrict(u32 cellNodes)
{
    PlannerMap map;
    map.m_missing = MissingDefaultMapSource();
    if (!map.m_missing.empty())
    {
        map.m_error = map.m_missing + " is not installed (scripts/bootstrap installs it)";
        return map;
    }
    const std::string osm = map.m_dir->Path("berlin.osm");
    if (!WriteDefaultBerlinOsm(VQ_SOURCE_DIR, osm, map.m_error))
        return map;
    map.CompileAndLoad(osm, u"deu", {u"d11"}, cellNodes);
    return map;
}

PlannerMap PlannerMap::KitMap(bool berlin, u32 cellNodes, const std::string& relations)
{
    PlannerMap map;
    map.m_missing = MissingDefaultMapSource();
    if (!map.m_missing.empty())
    {
        map.m_error = map.m_missing + " is not installed (scripts/bootstrap installs it)";
        return map;
    }
    // Plain XML in the folder: Berlin from the sumo network, West Oakland
    // unpacked.
    const std::string osm = map.m_dir->Path(berlin ? "berlin.osm" : "oakland.osm");
    if (berlin)
    {
        if (!WriteDefaultBerlinOsm(VQ_SOURCE_DIR, osm, map.m_error))
            return map;
    }
    else
    {
        // The archive is unpacked rather than compiled as it is, because AddToOsm looks for the
        // closing tag in plain text. In the script, argv[1] is the archive and argv[2] the file to
        // write.
        const std::string command =
            std::string(kDefaultPython) +
            " -c \"import bz2,sys; open(sys.argv[2],'wb').write(bz2.open(sys.argv[1]).read())\" " + kDefaultOakland +
            " " + osm;
        if (std::system(command.c_str()) != 0)
        {
            map.m_error = command + " failed";
            return map;
        }
    }
    if (!AddToOsm(osm, relations, map.m_error))
        return map;
    map.m_source = osm;
    map.CompileAndLoad(osm, berlin ? u"deu" : u"usa", {berlin ? u"d11" : u"uca"}, cellNodes);
    return map;
}

void PlannerMap::CompileAndLoad(const std::string& osm, const char16_t* country, std::vector<std::u16string> regions,
                                u32 cellNodes)
{
    MapCompileOptions options;
    options.country = country;
    options.regions = std::move(regions);
    // Zero leaves the compiler's own cell size in place.
    if (cellNodes)
        options.network.maxCellNodes = cellNodes;
    options.packPreset = 0;
    MapCompileReport report;
    if (!CompileMap(osm, m_dir->Path("maps"), options, report, m_error))
        return;
    // The report is kept before loading, so Reports() has an entry even when Load() then fails.
    m_reports.push_back(std::move(report));
    Load();
}

bool PlannerMap::Load()
{
    m_countries->AddKnownCountries();
    m_countries->AddDataPath(Utf8ToWide(CStrA(m_dir->Path("maps").c_str())));
    m_set = std::make_unique<CNetworkDbSet>(*m_countries);
    if (m_set->Load() != 0)
    {
        m_error = "the compiled maps do not load";
        // Loaded() only tests this pointer, so a set that failed to load must be dropped.
        m_set.reset();
        return false;
    }
    return true;
}

CNetworkCell* PlannerMap::Cell(u32 cellId)
{
    // A cell is loaded once and then reused. Pointers handed out stay valid while m_cells grows,
    // because the vector moves the unique_ptrs and not the cells.
    for (auto& [id, cell] : m_cells)
        if (id == cellId)
            return cell.get();
    // A failed load is not remembered, so the next call for the same cell tries again.
    std::unique_ptr<CNetworkCell> cell = m_set->LoadCell(0, cellId);
    if (!cell)
        return nullptr;
    m_cells.emplace_back(cellId, std::move(cell));
    return m_cells.back().second.get();
}

std::vector<u32> PlannerMap::Links() const
{
    std::vector<u32> links;
    if (!m_reports.empty())
        for (const auto& [way, ids] : m_reports.front().wayLinks)
            links.insert(links.end(), ids.begin(), ids.end());
    return links;
}

std::vector<u32> PlannerMap::Nodes(const char16_t* regionStem)
{
    // The set drops nodes shared by several links and gives the id order.
    std::set<u32> nodes;
    for (const MapCompileReport& report : m_reports)
    {
        for (const auto& [way, links] : report.wayLinks)
        {
            for (u32 id : links)
            {
                u32 from = 0, to = 0;
                // Direction 0 asks for the link's stored start. Links whose ends cannot be found
                // are passed over.
                if (!Ends(PlannerRouteLink{id, 0, 0}, from, to))
                    continue;
                if (regionStem)
                {
                    CStr country, stem;
                    // The region is looked up for the canonical node, so a border copy counts for
                    // the region of the node it is joined to.
                    if (!m_countries->FindById(from, country, stem) || stem.Compare(CStr(regionStem)) != 0)
                        continue;
                }
                nodes.insert(from);
            }
        }
    }
    return std::vector<u32>(nodes.begin(), nodes.end());
}

u32 PlannerMap::Canonical(u32 node)
{
    // A negative answer means the node is joined to no other; the signed 64-bit type holds that
    // beside the full u32 range.
    const i64 joined = m_set->FindLinkedNode(node);
    return joined >= 0 ? static_cast<u32>(joined) : node;
}

bool PlannerMap::Ends(const PlannerRouteLink& link, u32& from, u32& to)
{
    u32 cellId = 0;
    u16 index = 0;
    if (m_set->FindLinkCell(link.linkId, cellId, index) != 0)
        return false;
    CNetworkCell* cell = Cell(cellId);
    if (!cell)
        return false;
    // The index means different things: a place in the cell's element list for an element id, a
    // link record number otherwise.
    if (m_set->IsElementId(link.linkId))
    {
        if (index >= cell->GetElements().size())
            return false;
        from = cell->GetElements()[index].GetStartNodeGlobalId();
        to = cell->GetElements()[index].GetEndNodeGlobalId();
    }
    else
    {
        const u8* record = cell->GetLinkRecord(index);
        // Records hold node numbers local to the cell, so both ends are turned into global ids
        // before they can be compared across cells.
        if (!record || m_set->GetGlobalNodeId(cellId, LinkStartNode(record), from) != 0 ||
            m_set->GetGlobalNodeId(cellId, LinkEndNode(record), to) != 0)
            return false;
    }
    from = Canonical(from);
    to = Canonical(to);
    // A link stored from 5 to 9 gives from 5, to 9 in direction 0, and from 9, to 5 in any other.
    if (link.direction)
        std::swap(from, to);
    return true;
}

testing::AssertionResult PlannerMap::IsChain(const PlannerRoute& route, u32 from, u32 to)
{
    if (route.links.empty())
        return from == to ? testing::AssertionSuccess() : testing::AssertionFailure() << "an empty route";
    // Ends() returns canonical ids, so the given start must be made canonical too, or a route
    // starting at a border copy would not match.
    u32 at = Canonical(from);
    for (size_t i = 0; i < route.links.size(); i++)
    {
        u32 a = 0, b = 0;
        if (!Ends(route.links[i], a, b))
            return testing::AssertionFailure() << "entry " << i << " (" << route.links[i].linkId << ") is no link";
        // With at = 5, a link from 5 to 9 moves at to 9; a next link starting at 7 then fails
        // here.
        if (a != at)
            return testing::AssertionFailure() << "entry " << i << " (" << route.links[i].linkId << ", "
                                               << route.links[i].direction << ") starts at " << a << ", not at " << at;
        at = b;
    }
    if (at != Canonical(to))
        return testing::AssertionFailure() << "the route ends at " << at << ", not at " << to;
    return testing::AssertionSuccess();
}

u32 PlannerMap::LinkCost(const PlannerRouteLink& link, u32 mode)
{
    u32 cellId = 0;
    u16 index = 0;
    // A link that cannot be found or read costs kUnreachedCost, not 0, so it does not pass for a
    // free one.
    if (m_set->FindLinkCell(link.linkId, cellId, index) != 0)
        return kUnreachedCost;
    CNetworkCell* cell = Cell(cellId);
    if (!cell)
        return kUnreachedCost;
    // Elements have one value per mode, so the direction is not used for them; link records are
    // read by direction.
    if (m_set->IsElementId(link.linkId))
        return index < cell->GetElements().size() ? cell->GetElements()[index].GetValue(mode) : kUnreachedCost;
    const u8* record = cell->GetLinkRecord(index);
    return record ? cell->GetLinkCost(record, mode, link.direction != 0) : kUnreachedCost;
}

u32 PlannerMap::RouteCost(const PlannerRoute& route, u32 mode)
{
    // An empty route costs 0.
    u32 sum = 0;
    for (const PlannerRouteLink& link : route.links)
        sum = AddCost(sum, LinkCost(link, mode));
    return sum;
}
