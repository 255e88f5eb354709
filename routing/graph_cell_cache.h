// The route planner's cache of graph cells: up to 512 cells in order of
// use, the most recent first (a plan across a town of a million nodes meets
// some 250 cells, most of them more than once). A miss makes room by
// dropping the least recently used cell before it takes the new one, but the
// cell the planner is expanding (the pinned cell) is first moved to the front
// so it is never the one dropped. After each miss the platform's available
// memory is checked against the context's reserve; below it the plan is told
// to stop (the cell is still cached and returned).
//
// Cells come from an IGraphCellSource: the network file set in the program,
// a fake in tests. One plan on one thread uses a cache; no lock.
//
// IGraphCellSource: NetworkGraphCellSource loads with CNetworkDbSet::LoadCell
// at the routing mode, raw while the context says so. GraphCellCache: 512
// cells by id, each with the tick of its last use (the cells asked for lately
// found without a look-up); a miss marks the pinned cell used before the
// least recently used cell is dropped; a failed load leaves that slot empty; below the
// memory reserve (32 MB of available memory, platform/memory.h) the low-memory
// flag stops the plan with code 1000. The cells stay from plan to plan while
// the source's content stamp, the routing mode and the kind of load stay
// (KeepFor); a source without a stamp loads anew in every plan.
// SharedCells: the graph and base cells every planner of one routing context
// loaded (512, least recently used dropped), so a planner made for a new
// calculation or leg takes its cells from there instead of loading and
// parsing them again. A cell is shared only for the same source, content
// stamp, cell id, kind of cell, routing mode and kind of load; a source
// without a stamp shares nothing; all dropped when memory runs low. Cells
// are shared pointers: a planner keeps those it holds when the pool drops
// them. Not locked: a context's plans run one at a time on its worker.
// KeptCells: plans' start graph cells and end road cells (32 slots, the least
// recently used one given to a new load), kept in the scratch for later plans
// while the cell id, mode, kind of load and the source's
// content stamp match (a source without a stamp, a test double, loads anew;
// all dropped when memory runs low); beside them the rebuild's base cell of its
// end links, kept on the same stamp.
#pragma once

#include "core/lru_map.h"
#include "core/types.h"
#include "mapdata/network_cell.h"

#include <array>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class CNetworkDbSet;
struct RoutingContext;

// Loads the cells a plan reads; null when a cell cannot be had:
//  - the graph cell (link graph and detail part) of a cell id for a routing
//    mode, which the cache holds;
//  - the road cell of a plan's start or destination (CNetworkDbSet::LoadCell);
//  - the base cell (link graph only) an arc of the route is unpacked in.
class IGraphCellSource
{
public:
    virtual ~IGraphCellSource() = default;
    virtual std::unique_ptr<CNetworkCell> LoadGraphCell(u32 routingMode, u32 cellId) = 0;
    virtual std::unique_ptr<CNetworkCell> LoadRoadCell(u32 routingMode, u32 cellId) = 0;
    virtual std::unique_ptr<CNetworkCell> LoadBaseCell(u32 cellId) = 0;
    // A number that stays the same while the cells it gives stay the same,
    // so a loaded cell may be kept and used again; 0 when that is not known
    // (every use loads anew).
    virtual u64 GetContentStamp() const { return 0; }
    // What the content stamp is of: sources of one owner and stamp give the
    // same cells (the network set for every planner reading it).
    virtual const void* GetOwner() const { return this; }
};

// Cells from the network file set: graph cells with the stored link
// overrides unless the context asks for raw loads.
class NetworkGraphCellSource : public IGraphCellSource
{
public:
    NetworkGraphCellSource(CNetworkDbSet* set, const RoutingContext& context) : m_set(set), m_context(context) {}
    std::unique_ptr<CNetworkCell> LoadGraphCell(u32 routingMode, u32 cellId) override;
    std::unique_ptr<CNetworkCell> LoadRoadCell(u32 routingMode, u32 cellId) override;
    std::unique_ptr<CNetworkCell> LoadBaseCell(u32 cellId) override;
    u64 GetContentStamp() const override;
    const void* GetOwner() const override { return m_set; }

private:
    CNetworkDbSet* m_set;
    const RoutingContext& m_context;
};

// Cell ids that are no cell: an empty slot, and "no pinned cell".
constexpr u32 kNoCell = 0xFFFFFFFFu;
constexpr u32 kNoCellAlt = 0xFFFFFFFEu;

// The cells of plans' two ends, kept from plan to plan: plans from and to
// cells of earlier plans (one town, a route re-planned on the way) then load
// and parse none again. A cell is used again only for the same cell id,
// routing mode, kind of load and content stamp of its source; a new load
// takes the slot used least lately that the plan does not use. Not locked:
// the plans of one context run one at a time.
class KeptCells
{
public:
    // A plan uses up to three: its start graph cell, start road cell and
    // destination road cell. The others keep earlier plans' end cells, so
    // plans between the cells of a district load none again (a cell of the
    // kit's maps holds some 10 KB).
    static constexpr u32 kSlotCount = 32;

    // A new plan: no slot is in use.
    void BeginPlan() { m_inUse = 0; }
    // The kept cell (cellId, mode, raw) of source, or a new load kept in a
    // slot no other cell of this plan uses; null when the load fails.
    // loaded tells whether it was loaded. A source without a content stamp
    // gives a new cell that the next plan does not see. The cell stays
    // until a later plan needs the slot, or Clear.
    CNetworkCell* Get(IGraphCellSource& source, bool graph, u32 mode, u32 cellId, bool raw, bool& loaded);
    // The plan is over: cells of an unknown stamp go.
    void EndPlan();
    // Drops every cell (memory ran low).
    void Clear();
    // The base cell (link graph only) the rebuild reads its end links' node
    // ids from, with its cell id: kept from call to call while the source's
    // content stamp is the one given; nothing is kept under a stamp of 0.
    std::pair<u32, std::shared_ptr<CNetworkCell>>& HeldBaseCell(u64 stamp);

private:
    struct Slot
    {
        std::unique_ptr<CNetworkCell> cell;
        u64 stamp = 0;
        u32 cellId = 0;
        u32 mode = 0;
        u64 used = 0; // tick of the last Get that gave it
        bool graph = false;
        bool raw = false;
    };
    Slot m_slots[kSlotCount];
    std::pair<u32, std::shared_ptr<CNetworkCell>> m_base;
    u64 m_baseStamp = 0;
    u32 m_inUse = 0; // bit per slot a cell of the current plan lies in
    u32 m_unstamped = 0; // bit per slot a cell of an unknown stamp was loaded into
    u64 m_tick = 0;
};

// The cells a routing context's planners loaded, for one another: a planner
// made for a new calculation or leg takes them instead of loading and parsing
// them again. Kept while their source's owner and content stamp hold; a
// source without a stamp shares nothing. Not locked: the plans of one
// context run one at a time.
class SharedCells
{
public:
    static constexpr u32 kSlotCount = 512;
    enum Kind : u32
    {
        kGraphCell = 0, // LoadGraphCell: link graph and detail part at a mode
        kBaseCell = 1,  // LoadBaseCell: the link graph alone
    };

    SharedCells() : m_cells(kSlotCount) {}
    // The shared cell (kind, mode, kind of load, cellId) of source, or a new
    // load shared from now on; null when the load fails. loaded tells whether
    // it was loaded.
    std::shared_ptr<CNetworkCell> Get(IGraphCellSource& source, Kind kind, u32 mode, bool raw, u32 cellId,
                                      bool& loaded);
    // Whether Get would find the cell shared, without loading it.
    bool Holds(const IGraphCellSource& source, Kind kind, u32 mode, bool raw, u32 cellId) const
    {
        const u64 stamp = source.GetContentStamp();
        return stamp != 0 && source.GetOwner() == m_owner && stamp == m_stamp &&
               m_cells.Contains(KeyOf(kind, mode, raw, cellId));
    }
    // The very cell Get would give without loading (its place in the order
    // stays); null when none is shared.
    const CNetworkCell* Peek(const IGraphCellSource& source, Kind kind, u32 mode, bool raw, u32 cellId) const
    {
        if (!Holds(source, kind, mode, raw, cellId))
            return nullptr;
        const std::shared_ptr<CNetworkCell>* held = m_cells.Peek(KeyOf(kind, mode, raw, cellId));
        return held ? held->get() : nullptr;
    }
    // Drops every cell (memory ran low).
    void Clear() { m_cells.Clear(); }
    u32 GetCellCount() const { return static_cast<u32>(m_cells.Size()); }

private:
    // A base cell is the same at every mode and kind of load.
    static u64 KeyOf(Kind kind, u32 mode, bool raw, u32 cellId)
    {
        return kind == kBaseCell ? (u64{1} << 40) | cellId : (u64{mode & 0xFF} << 32) | (u64{raw} << 41) | cellId;
    }
    LruMap<u64, std::shared_ptr<CNetworkCell>> m_cells;
    const void* m_owner = nullptr;
    u64 m_stamp = 0;
};

class GraphCellCache
{
public:
    static constexpr u32 kSlotCount = 512;

    // The cached cell, or one taken from shared (when given) or newly
    // loaded; null when the load fails. Sets lowMemory when, after a miss,
    // the available memory is below reserve. raw: the kind of load the
    // source makes (shared cells are told apart by it).
    CNetworkCell* Get(u32 cellId, u32 pinnedCell, IGraphCellSource& source, u32 routingMode, bool raw,
                      SharedCells* shared, u64 reserve, bool& lowMemory)
    {
        if (CNetworkCell* cell = GetRecent(cellId)) [[likely]]
            return cell;
        return Take(cellId, pinnedCell, source, routingMode, raw, shared, reserve, lowMemory);
    }
    // A cell asked for lately, found without a look-up (counted and marked
    // used as Get does); null when it is not one of them.
    CNetworkCell* GetRecent(u32 cellId)
    {
        const Recent& recent = m_recent[cellId % kRecentCount];
        if (recent.id != cellId || !recent.held)
            return nullptr;
        m_hits++;
        recent.held->used = ++m_tick;
        return recent.held->cell.get();
    }
    // Whether the cache holds the cell (nothing counted, nothing loaded).
    bool Holds(u32 cellId) const { return m_cells.count(cellId) != 0; }
    // Deletes every cached cell.
    void Flush() { Clear(); }
    // Between plans: the cells stay while they would load the same (the same
    // source and content stamp, routing mode and kind of load); otherwise,
    // and always under a source without a stamp (0), they go.
    void KeepFor(const IGraphCellSource* source, u64 stamp, u32 routingMode, bool raw)
    {
        if (stamp == 0 || source != m_keptSource || stamp != m_keptStamp || routingMode != m_keptMode ||
            raw != m_keptRaw)
            Clear();
        m_keptSource = source;
        m_keptStamp = stamp;
        m_keptMode = routingMode;
        m_keptRaw = raw;
    }
    // For a planner renewed as new: only the cells that the shared pool
    // holds as the very same (their source, stamp, mode and kind of load)
    // stay, so a plan reads the cells, and the same objects, that a new
    // planner would take from there. The next plan's KeepFor checks the
    // mode and kind of load.
    void KeepShared(const IGraphCellSource& source, const SharedCells& shared);
    // Deletes every cached cell and sets the hit and miss counts to 0: the
    // cache as a new one.
    void Reset()
    {
        Clear();
        ResetCounts();
    }
    // Sets the hit, miss and load counts to 0; the cells stay.
    void ResetCounts()
    {
        m_hits = 0;
        m_misses = 0;
        m_loads = 0;
    }

    u32 GetHits() const { return m_hits; }
    u32 GetMisses() const { return m_misses; }
    // The misses the source loaded (not taken from the shared cells).
    u32 GetLoads() const { return m_loads; }
    u32 GetCellCount() const { return static_cast<u32>(m_cells.size()); }
    // The cell ids slot by slot, the most recent first; kNoCell for an empty
    // slot. Always kSlotCount entries.
    std::vector<u32> GetSlotIds() const;

private:
    struct Held
    {
        std::shared_ptr<CNetworkCell> cell;
        u64 used = 0; // tick of the last use: the greatest is the most recent
    };
    // The cells asked for lately, by cell id modulo the count (entries stay
    // put in the map until erased).
    static constexpr u32 kRecentCount = 256;
    struct Recent
    {
        u32 id = kNoCell;
        Held* held = nullptr;
    };

    CNetworkCell* Take(u32 cellId, u32 pinnedCell, IGraphCellSource& source, u32 routingMode, bool raw,
                       SharedCells* shared, u64 reserve, bool& lowMemory);
    void Clear()
    {
        m_cells.clear();
        m_recent = {};
    }

    std::unordered_map<u32, Held> m_cells;
    std::array<Recent, kRecentCount> m_recent;
    u64 m_tick = 0;
    // What the cells were loaded under (KeepFor).
    const IGraphCellSource* m_keptSource = nullptr;
    u64 m_keptStamp = 0;
    u32 m_keptMode = 0;
    bool m_keptRaw = false;
    u32 m_hits = 0;
    u32 m_misses = 0;
    u32 m_loads = 0;
};
