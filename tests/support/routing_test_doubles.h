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

    std::set<u32> failing;
    bool failAll = false;
    std::vector<u32> loads; // cell ids in the order asked for
    int live = 0;           // fake cells not yet deleted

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
