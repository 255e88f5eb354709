// Test doubles of the route planner's neighbours.
#pragma once

#include "mapdata/network_db_set.h"
#include "routing/graph_cell_cache.h"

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
