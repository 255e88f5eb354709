// Compiled maps for the route planner's tests: grid towns over one or more
// region files, and the kit's default maps (the Berlin district, West
// Oakland), loaded as a network file set; and checks of a planned route
// against the data: does it chain from node to node, what do its links cost.
#pragma once

#include "core/types.h"
#include "mapdata/country_list.h"
#include "mapdata/network_db_set.h"
#include "platform/clock.h"
#include "routing/route_planner.h"
#include "tests/support/temp_dir.h"
#include "tools/mapc/map_compiler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct GridTownSpec;

class PlannerMap
{
public:
    // A grid town of columns x rows streets in cells of at most cellNodes
    // junctions, shared among the regions (stems of "deu" rows).
    static PlannerMap GridTown(u32 columns, u32 rows, u32 cellNodes,
                               std::vector<std::u16string> regions = {u"d52"}, bool oneWays = true);
    // A grid town as the spec writes it, in cells of at most cellNodes
    // junctions (0: the compiler's default), in one region file ("deu"/"d52"); OSM XML in `relations` is
    // added to its source before it is compiled.
    static PlannerMap GridTown(const GridTownSpec& spec, u32 cellNodes, const std::string& relations = {});
    // The kit's default maps; Loaded() is false with a reason when a source
    // is not installed (Missing() names it).
    static PlannerMap DefaultMaps();
    // One kit map (Berlin "d11" or West Oakland "uca") alone, in cells of at
    // most cellNodes junctions; OSM XML in `relations` is added to its source
    // before it is compiled.
    static PlannerMap KitMap(bool berlin, u32 cellNodes, const std::string& relations = {});
    // The OSM file compiled (KitMap's and the spec'd GridTown's, with the relations added).
    const std::string& Source() const { return m_source; }
    // The kit's Berlin district alone ("deu"/"d11"), in cells of at most
    // cellNodes junctions (0: the kit's).
    static PlannerMap BerlinDistrict(u32 cellNodes);

    PlannerMap(PlannerMap&&) = default;
    bool Loaded() const { return m_set != nullptr; }
    const std::string& Error() const { return m_error; }
    const std::string& Missing() const { return m_missing; }
    CNetworkDbSet& Set() { return *m_set; }
    const std::string& Folder() const { return m_dir->Root(); }
    const std::vector<MapCompileReport>& Reports() const { return m_reports; }

    // The link ids of the first region's ways, way by way.
    std::vector<u32> Links() const;
    // Start nodes of links (global ids), in id order; of one country's
    // region when a code is given.
    std::vector<u32> Nodes(const char16_t* regionStem = nullptr);
    // The two ends of a link or arc as travelled (global ids, border copies
    // replaced by the nodes the link files join them to).
    bool Ends(const PlannerRouteLink& link, u32& from, u32& to);
    // The node a border copy stands for; the node itself otherwise.
    u32 Canonical(u32 node);
    // The route runs from `from` to `to`, each link starting where the one
    // before it ended.
    testing::AssertionResult IsChain(const PlannerRoute& route, u32 from, u32 to);
    // The summed cost of the route's road links in a mode.
    u32 RouteCost(const PlannerRoute& route, u32 mode);
    // A link's cost in a mode, travelled as the entry says.
    u32 LinkCost(const PlannerRouteLink& link, u32 mode);

private:
    PlannerMap() : m_dir(std::make_unique<TempDir>()) {}
    // Compiles an OSM file into the map's folder (cellNodes 0: the compiler's
    // cell size) and loads it; the error is kept when either fails.
    void CompileAndLoad(const std::string& osm, const char16_t* country, std::vector<std::u16string> regions,
                        u32 cellNodes);
    bool Load();
    CNetworkCell* Cell(u32 cellId);

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<CCountryList> m_countries = std::make_unique<CCountryList>();
    std::unique_ptr<CNetworkDbSet> m_set;
    std::vector<MapCompileReport> m_reports;
    std::string m_error;
    std::string m_missing;
    std::string m_source;
    std::vector<std::pair<u32, std::unique_ptr<CNetworkCell>>> m_cells;
};

// Progress records of plans on a fake clock; every record moves the clock
// past the 500 ms between records, so each plan's records all come.
struct PlanProgressLog : CTrackable
{
    void OnProgress(const RoutingProgress& p)
    {
        records.push_back(p);
        clock->Advance(600);
    }
    plat::ScopedFakeClock* clock = nullptr;
    std::vector<RoutingProgress> records;
};

// Two runs' progress records alike, record by record.
inline void ExpectSameProgress(const std::vector<RoutingProgress>& x, const std::vector<RoutingProgress>& y)
{
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); i++)
    {
        EXPECT_EQ(x[i].kind, y[i].kind) << "record " << i;
        EXPECT_EQ(x[i].perMille, y[i].perMille) << "record " << i;
        EXPECT_EQ(x[i].percent, y[i].percent) << "record " << i;
        EXPECT_EQ(x[i].expanded, y[i].expanded) << "record " << i;
    }
}
