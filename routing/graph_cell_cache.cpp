#include "routing/graph_cell_cache.h"

#include "mapdata/network_db_set.h"
#include "platform/memory.h"
#include "routing/route_search_params.h"

std::unique_ptr<CNetworkCell> NetworkGraphCellSource::LoadGraphCell(u32 routingMode, u32 cellId)
{
    return m_set ? m_set->LoadCell(routingMode, cellId, m_context.rawCellLoads) : nullptr;
}

std::unique_ptr<CNetworkCell> NetworkGraphCellSource::LoadRoadCell(u32 routingMode, u32 cellId)
{
    return m_set ? m_set->LoadCell(routingMode, cellId) : nullptr;
}

std::unique_ptr<CNetworkCell> NetworkGraphCellSource::LoadBaseCell(u32 cellId)
{
    return m_set ? m_set->LoadBaseCell(cellId) : nullptr;
}

CNetworkCell* GraphCellCache::Get(u32 cellId, u32 pinnedCell, IGraphCellSource& source, u32 routingMode, u64 reserve,
                                  bool& lowMemory)
{
    if (std::unique_ptr<CNetworkCell>* held = m_cells.Find(cellId))
    {
        m_hits++;
        return held->get();
    }
    // Keep the pinned cell out of reach of the eviction below.
    if (pinnedCell != kNoCell && pinnedCell != kNoCellAlt)
        m_cells.Find(pinnedCell);
    m_misses++;
    if (m_cells.Size() == m_cells.Limit())
        m_cells.PopBack();

    std::unique_ptr<CNetworkCell> cell = source.LoadGraphCell(routingMode, cellId);
    if (!cell)
        return nullptr;
    CNetworkCell* loaded = cell.get();
    m_cells.Insert(cellId, std::move(cell));

    // Memory left to the system, where known, decides whether the plan may go
    // on; an unknown amount (0) is no reason to stop.
    const u64 available = plat::AvailableMemoryBytes();
    if (available != 0 && available < reserve)
        lowMemory = true;
    return loaded;
}

std::vector<u32> GraphCellCache::GetSlotIds() const
{
    std::vector<u32> ids;
    ids.reserve(kSlotCount);
    m_cells.ForEach([&](u32 id, const std::unique_ptr<CNetworkCell>&) { ids.push_back(id); });
    ids.resize(kSlotCount, kNoCell);
    return ids;
}
