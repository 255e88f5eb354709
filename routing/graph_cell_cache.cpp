/*
 * Loads routing cells from the network set and keeps them so that later look-ups need no new load.
 * A miss in GraphCellCache goes to SharedCells when a pool is given, and from there to the source;
 * KeptCells stands apart, with slots of its own. The source's content stamp decides what may be
 * used again, and 0 means nothing may. GraphCellCache does not test the stamp in its look-ups, so
 * KeepFor or KeepShared has to run before cells are used under a changed source, stamp, mode or
 * kind of load.
 */
#include "routing/graph_cell_cache.h"

#include "mapdata/network_db_set.h"
#include "platform/memory.h"
#include "routing/route_search_params.h"

#include <algorithm>
#include <functional>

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

u64 NetworkGraphCellSource::GetContentStamp() const
{
    // Without a network set the stamp is 0, so the caches treat the source as one whose cells
    // cannot be kept.
    return m_set ? m_set->GetContentStamp() : 0;
}

CNetworkCell* KeptCells::Get(IGraphCellSource& source, bool graph, u32 mode, u32 cellId, bool raw, bool& loaded)
{
    const u64 stamp = source.GetContentStamp();
    loaded = false;
    m_tick++;
    // The first slot holding the cell, then (only for a new load) the slot
    // for it: an empty one, else the one used least lately that this plan
    // does not use.
    if (stamp != 0)
        for (u32 i = 0; i < kSlotCount; i++)
        {
            Slot& slot = m_slots[i];
            // The test of slot.cell matters: a failed load empties the slot but leaves the old id
            // and stamp in it, which would otherwise match and give null without a new try.
            if (slot.cellId == cellId && slot.stamp == stamp && slot.cell && slot.mode == mode && slot.graph == graph &&
                slot.raw == raw)
            {
                m_inUse |= 1u << i;
                slot.used = m_tick;
                return slot.cell.get();
            }
        }
    u32 free = kSlotCount;
    for (u32 i = 0; i < kSlotCount; i++)
    {
        const Slot& slot = m_slots[i];
        if (m_inUse & (1u << i))
            continue;
        // An empty slot beats a filled one, and of filled ones the lowest tick wins: with ticks 9,
        // 4 and 7 the second is taken. Once an empty slot is chosen, it stays chosen.
        if (free == kSlotCount || (m_slots[free].cell && (!slot.cell || slot.used < m_slots[free].used)))
            free = i;
    }
    if (free == kSlotCount)
        return nullptr; // more cells than a plan's ends have: not reached
    Slot& slot = m_slots[free];
    // The old cell goes before the new one is loaded, so the two are not held in memory together.
    slot.cell.reset();
    slot.cell = graph ? source.LoadGraphCell(mode, cellId) : source.LoadRoadCell(mode, cellId);
    loaded = true;
    if (!slot.cell)
        return nullptr;
    // A cell of an unknown stamp (0) matches no later look-up.
    slot.stamp = stamp;
    slot.cellId = cellId;
    slot.mode = mode;
    slot.graph = graph;
    slot.raw = raw;
    slot.used = m_tick;
    m_inUse |= 1u << free;
    if (stamp == 0)
        m_unstamped |= 1u << free;
    return slot.cell.get();
}

void KeptCells::EndPlan()
{
    // Only a cell loaded under a stamp of 0 leaves a slot with stamp 0 that
    // is not as a new one is.
    for (u32 i = 0; i < kSlotCount; i++)
        if ((m_unstamped & (1u << i)) && m_slots[i].stamp == 0)
            m_slots[i] = Slot();
    m_unstamped = 0;
    m_inUse = 0;
}

void KeptCells::Clear()
{
    for (Slot& slot : m_slots)
        slot = Slot();
    m_inUse = 0;
    m_unstamped = 0;
    m_base = {};
    m_baseStamp = 0;
}

std::pair<u32, std::shared_ptr<CNetworkCell>>& KeptCells::HeldBaseCell(u64 stamp)
{
    // After a drop the pair holds id 0 and a null pointer, so the pointer, not the id, tells
    // whether a cell is there.
    if (stamp == 0 || stamp != m_baseStamp)
        m_base = {};
    m_baseStamp = stamp;
    return m_base;
}

std::shared_ptr<CNetworkCell> SharedCells::Get(IGraphCellSource& source, Kind kind, u32 mode, bool raw, u32 cellId,
                                               bool& loaded)
{
    const u64 stamp = source.GetContentStamp();
    const auto load = [&]() -> std::shared_ptr<CNetworkCell> {
        loaded = true;
        return kind == kBaseCell ? source.LoadBaseCell(cellId) : source.LoadGraphCell(mode, cellId);
    };
    loaded = false;
    // Returns before the owner check, so an unstamped source leaves the pool's cells as they are.
    if (stamp == 0)
        return load();
    if (source.GetOwner() != m_owner || stamp != m_stamp)
    {
        m_cells.Clear();
        m_owner = source.GetOwner();
        m_stamp = stamp;
    }
    // The key keeps the variants of one cell id apart: a raw graph cell 5 at mode 2 gives
    // 0x20200000005, the same cell not raw 0x200000005.
    const u64 key = KeyOf(kind, mode, raw, cellId);
    if (std::shared_ptr<CNetworkCell>* held = m_cells.Find(key))
        return *held;
    std::shared_ptr<CNetworkCell> cell = load();
    // A failed load is not stored, so the next call tries the source again.
    if (cell)
        m_cells.Insert(key, cell);
    return cell;
}

CNetworkCell* GraphCellCache::Take(u32 cellId, u32 pinnedCell, IGraphCellSource& source, u32 routingMode, bool raw,
                                   SharedCells* shared, u64 reserve, bool& lowMemory)
{
    // Ids 256 apart share an entry: 5 and 261 both use entry 5, so a cell still in the map can be
    // missed by GetRecent and is found here.
    Recent& recent = m_recent[cellId % kRecentCount];
    if (const auto it = m_cells.find(cellId); it != m_cells.end())
    {
        m_hits++;
        it->second.used = ++m_tick;
        recent = Recent{cellId, &it->second};
        return it->second.cell.get();
    }
    // Keep the pinned cell out of reach of the eviction below.
    if (pinnedCell != kNoCell && pinnedCell != kNoCellAlt)
        if (const auto it = m_cells.find(pinnedCell); it != m_cells.end())
            it->second.used = ++m_tick;
    m_misses++;
    if (m_cells.size() >= kSlotCount)
    {
        auto oldest = m_cells.begin();
        for (auto it = m_cells.begin(); it != m_cells.end(); ++it)
            if (it->second.used < oldest->second.used)
                oldest = it;
        // The entry may by now belong to another cell of the same remainder, so it is cleared only
        // if it points at the cell being erased. This has to come before the erase, or GetRecent
        // could follow a dangling pointer.
        Recent& dropped = m_recent[oldest->first % kRecentCount];
        if (dropped.held == &oldest->second)
            dropped = Recent();
        m_cells.erase(oldest);
    }

    // Starts as true because a load straight from the source does not set it; only the pool can
    // turn it to false.
    bool loaded = true;
    std::shared_ptr<CNetworkCell> cell =
        shared ? shared->Get(source, SharedCells::kGraphCell, routingMode, raw, cellId, loaded)
               : std::shared_ptr<CNetworkCell>(source.LoadGraphCell(routingMode, cellId));
    m_loads += loaded;
    if (!cell)
        return nullptr;
    Held& held = m_cells[cellId];
    held = Held{std::move(cell), ++m_tick};
    recent = Recent{cellId, &held};

    // Memory left to the system, where known, decides whether the plan may go
    // on; an unknown amount (0) is no reason to stop.
    const u64 available = plat::AvailableMemoryBytes();
    // The flag is only ever set here, not cleared, so the caller has to start it as false.
    if (available != 0 && available < reserve)
        lowMemory = true;
    return held.cell.get();
}

void GraphCellCache::KeepShared(const IGraphCellSource& source, const SharedCells& shared)
{
    KeepFor(&source, source.GetContentStamp(), m_keptMode, m_keptRaw);
    for (auto it = m_cells.begin(); it != m_cells.end();)
    {
        // Compares the objects, not just the ids: the pool may have dropped a cell and loaded it
        // again as another object.
        if (shared.Peek(source, SharedCells::kGraphCell, m_keptMode, m_keptRaw, it->first) == it->second.cell.get())
        {
            ++it;
            continue;
        }
        Recent& recent = m_recent[it->first % kRecentCount];
        if (recent.held == &it->second)
            recent = Recent();
        it = m_cells.erase(it);
    }
}

std::vector<u32> GraphCellCache::GetSlotIds() const
{
    std::vector<std::pair<u64, u32>> byUse;
    byUse.reserve(m_cells.size());
    for (const auto& [id, held] : m_cells)
        byUse.emplace_back(held.used, id);
    // Each use takes a new tick, so no two are equal and the id never decides the order. Cell 7 at
    // tick 3 and cell 9 at tick 8 give 9, 7 and then 510 times kNoCell.
    std::sort(byUse.begin(), byUse.end(), std::greater<>());
    std::vector<u32> ids;
    ids.reserve(kSlotCount);
    for (const auto& [used, id] : byUse)
        ids.push_back(id);
    ids.resize(kSlotCount, kNoCell);
    return ids;
}
