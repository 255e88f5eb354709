// Test doubles of the route planner's neighbours.
#pragma once

#include "core/geo.h"
#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "platform/clock.h"
#include "routing/graph_cell_cache.h"
#include "routing/route_geometry.h"

#include <map>
#include <set>
#include <vector>

// Graph cells for the planner's cache: real ones from a network set when one
// is given, else empty cells that count how many are alive. Loads of the ids
// in failing, or every load while failAll is set, give null.
class FakeGraphCellSource : public IGraphCellSource
{
public:
    explicit FakeGraphCellSource(CNetworkDbSet* set = nullptr) : m_set(set) {}

    std::unique_ptr<CNetworkCell> LoadGraphCell(u32 routingMode, u32 cellId) override
    {
        loads.push_back(cellId);
        if (failAll || failing.count(cellId))
            return nullptr;
        if (m_set)
            return m_set->LoadCell(routingMode, cellId);
        return std::make_unique<CountedCell>(live);
    }
    std::unique_ptr<CNetworkCell> LoadRoadCell(u32 routingMode, u32 cellId) override
    {
        roadLoads.push_back(cellId);
        if (failingRoad.count(cellId) || !m_set)
            return nullptr;
        return m_set->LoadCell(routingMode, cellId);
    }
    std::unique_ptr<CNetworkCell> LoadBaseCell(u32 cellId) override
    {
        if (failingBase.count(cellId) || !m_set)
            return nullptr;
        if (emptyBase.count(cellId))
            return std::make_unique<CNetworkCell>();
        return m_set->LoadBaseCell(cellId);
    }

    std::set<u32> failing;     // graph cells
    std::set<u32> failingRoad; // road cells of a plan's ends
    std::set<u32> failingBase; // base cells of the unpacking
    std::set<u32> emptyBase;   // base cells given without nodes or links
    bool failAll = false;
    std::vector<u32> loads;     // graph cell ids in the order asked for
    std::vector<u32> roadLoads; // road cell ids in the order asked for
    int live = 0;               // fake cells not yet deleted

private:
    class CountedCell : public CNetworkCell
    {
    public:
        explicit CountedCell(int& live) : m_live(live) { ++m_live; }
        ~CountedCell() override { --m_live; }

    private:
        int& m_live;
    };

    CNetworkDbSet* m_set;
};

// Link records for the leg update, made in code: straight roads of three
// points. Counts the reads, and may move a fake clock on each.
class FakeLinkReader : public navcon::IRouteLinkReader
{
public:
    // A straight road of three points from (x, y) eastwards, length map
    // units long, driven at 10 m/s; its route link id is id + 10000.
    CLinkInfo& AddStraight(u32 id, i32 x, i32 y, i32 length, u32 roadClass, u8 flags = 0)
    {
        CLinkInfo& info = links[id];
        info = CLinkInfo();
        info.id = id + 10000;
        info.requestedId = id;
        info.roadAttribute = roadClass;
        info.flags = flags;
        info.polyline = {MapPoint{x, y}, MapPoint{x + length / 2, y}, MapPoint{x + length, y}};
        info.length = static_cast<float>(PolylineLength(Points(id)).ToDouble());
        info.time = info.length / 600.0f;
        return info;
    }

    std::vector<CGeoPoint> Points(u32 id) const
    {
        std::vector<CGeoPoint> points;
        for (const MapPoint& p : links.at(id).polyline)
            points.emplace_back(p.y, p.x);
        return points;
    }

    int GetLinkInfo(u32 linkId, CLinkInfo& info) override
    {
        calls++;
        if (clock)
            clock->Advance(stepMs);
        const auto found = links.find(linkId);
        if (found == links.end())
            return 0;
        info = found->second;
        return 1;
    }

    std::map<u32, CLinkInfo> links;
    int calls = 0;
    plat::ScopedFakeClock* clock = nullptr;
    u32 stepMs = 0; // the clock moves on by this much on each read
};
