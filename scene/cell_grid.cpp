/*
 * Computes the grid of a map cell, packs points against it and manages the table slots through
 * which packed points find their grid again. SetupCellGrid takes a slot, stores the result of
 * MakeCellGrid there and sets its tag; PackElementPoint copies that tag into each point, and
 * unpacking follows it back to the grid. Packing therefore needs the stored grid, as MakeCellGrid
 * alone leaves the tag at 0. The slot map, cell ids and hold counts change only under the table's
 * lock.
 */
#include "scene/cell_grid.h"

#include "core/geo.h"
#include "render/scene_hooks.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr u32 kNoCell = 0xFFFFFFFF;
constexpr u16 kLastSlot = kCellGridCount - 1;
constexpr i32 kQuarterTurn = 90 * CGeoPoint::kUnitsPerDegree;

i64 Component(const CVector3& v, int axis)
{
    return axis == 0 ? v.x.raw : axis == 1 ? v.y.raw : v.z.raw;
}

// Subtracts in unsigned arithmetic, which wraps where signed overflow would be undefined.
i64 Difference(i64 a, i64 b)
{
    return static_cast<i64>(static_cast<u64>(a) - static_cast<u64>(b));
}

u64 Magnitude(i64 v)
{
    return v < 0 ? 0 - static_cast<u64>(v) : static_cast<u64>(v);
}

// The renderer unpacks cell points through this table's grids.
[[maybe_unused]] const bool kUnpackerInstalled = (SetCellPointUnpacker(&UnpackElementPoints), true);
} // namespace

u8 CellGridShift(u64 d)
{
    u8 s = 0;
    // For d = 40000, one shift gives 20000, still too large, and two give 10000, so the result is
    // 2.
    while ((d >> s) > kCellGridMaxExtent)
        s++;
    return s;
}

CellGrid MakeCellGrid(const MapRect& rect)
{
    const i32 south = std::min(rect.minY, rect.maxY);
    const i32 north = std::max(rect.minY, rect.maxY);
    const i32 west = std::min(rect.minX, rect.maxX);
    const i32 east = std::max(rect.minX, rect.maxX);

    CellGrid grid;
    const CVector3 corners[4] = {GeoPointToVector12(CGeoPoint(south, east)), GeoPointToVector12(CGeoPoint(north, west)),
                                 GeoPointToVector12(CGeoPoint(north, east)), GeoPointToVector12(CGeoPoint(south, west))};
    i64 centre[3];
    for (int axis = 0; axis < 3; axis++)
    {
        i64 sum = 0;
        for (const CVector3& c : corners)
            sum += Component(c, axis);
        centre[axis] = sum >> 2;
    }
    grid.centre = CVector3(CFixed::FromRaw(centre[0]), CFixed::FromRaw(centre[1]), CFixed::FromRaw(centre[2]));

    // The farthest point of the rectangle on an axis lies at a corner, or
    // where the sphere bulges out of the corners: on the equator or on a
    // meridian of a whole quarter turn inside the rectangle.
    std::vector<i32> lats = {south, north};
    if (south < 0 && north > 0)
        lats.push_back(0);
    std::vector<i32> lons = {west, east};
    // The division cuts toward zero, so the first multiple can lie west of the rectangle and is
    // skipped: from 100 degrees k starts at 1, which is 90, but from -100 it starts at -1, which
    // is -90.
    for (i64 k = west / kQuarterTurn; k * kQuarterTurn <= east; k++)
        if (k * kQuarterTurn > west && k * kQuarterTurn < east)
            lons.push_back(static_cast<i32>(k * kQuarterTurn));
    u64 extent[3] = {};
    for (i32 lat : lats)
    {
        for (i32 lon : lons)
        {
            const CVector3 p = GeoPointToVector12(CGeoPoint(lat, lon));
            for (int axis = 0; axis < 3; axis++)
                extent[axis] = std::max(extent[axis], Magnitude(Difference(Component(p, axis), centre[axis])));
        }
    }
    for (int axis = 0; axis < 3; axis++)
        grid.shift[axis] = CellGridShift(extent[axis]);
    return grid;
}

void PackElementPoint(const CellGrid& grid, PackedPoint& out, const CVector3& p)
{
    out.words[0] = grid.slotTag;
    for (int axis = 0; axis < 3; axis++)
    {
        // The shift rounds down, below zero too: a difference of -5 with shift 2 becomes -2 and
        // unpacks to -8, less than one step of 4 away.
        const i64 v = Difference(Component(p, axis), Component(grid.centre, axis)) >> grid.shift[axis];
        out.words[axis + 1] = static_cast<u16>(static_cast<i16>(std::clamp<i64>(v, -32768, 32767)));
    }
}

CCellGridTable::CCellGridTable()
{
    std::fill(std::begin(m_cellOfSlot), std::end(m_cellOfSlot), kNoCell);
}

u16 CCellGridTable::Register(u32 cellId)
{
    if (cellId == kNoCell)
        return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    return RegisterLocked(cellId);
}

u16 CCellGridTable::RegisterLocked(u32 cellId)
{
    const auto known = m_slotOfCell.find(cellId);
    if (known != m_slotOfCell.end())
    {
        // A cell gets its old slot back even after its last hold was dropped, as long as no other
        // cell has taken the slot since.
        m_holds[known->second]++;
        return known->second;
    }
    // The next slot that nobody holds, round robin over 1-511.
    u16 slot = m_lastSlot;
    for (u32 tried = 0; tried < kLastSlot; tried++)
    {
        // Steps from 0 to 1, from 510 to 511 and from 511 back to 1, so slot 0 is never reached.
        slot = static_cast<u16>(slot % kLastSlot + 1);
        if (m_holds[slot] != 0)
            continue;
        // The slot's former cell must lose its map entry, or it would later be given a slot that
        // carries another cell's grid.
        if (m_cellOfSlot[slot] != kNoCell)
            m_slotOfCell.erase(m_cellOfSlot[slot]);
        m_slotOfCell[cellId] = slot;
        m_cellOfSlot[slot] = cellId;
        m_holds[slot] = 1;
        m_lastSlot = slot;
        return slot;
    }
    return 0;
}

u16 CCellGridTable::SetupCellGrid(u32 cellId, const MapRect& rect)
{
    if (cellId == kNoCell)
        return 0;
    // One lock spans both the new hold and the grid write, so no second holder can appear in
    // between.
    std::lock_guard<std::mutex> lock(m_lock);
    const u16 slot = RegisterLocked(cellId);
    if (slot == 0)
        return 0;
    // Only the first holder writes the grid: while others hold the slot,
    // points packed with it are being read.
    if (m_holds[slot] == 1)
    {
        CellGrid grid = MakeCellGrid(rect);
        grid.slotTag = slot;
        m_grids[slot] = grid;
    }
    return slot;
}

void CCellGridTable::Retain(u16 slot)
{
    slot &= kCellGridIndexMask;
    std::lock_guard<std::mutex> lock(m_lock);
    // A slot without holds may already be due to go to another cell, so a hold cannot be revived
    // here.
    if (slot != 0 && m_holds[slot] != 0)
        m_holds[slot]++;
}

void CCellGridTable::Release(u16 slot)
{
    slot &= kCellGridIndexMask;
    std::lock_guard<std::mutex> lock(m_lock);
    if (slot != 0 && m_holds[slot] != 0)
        m_holds[slot]--;
}

u32 CCellGridTable::CellOfSlot(u16 slot) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Still names the last cell after its holds are gone, until the slot is reused.
    return m_cellOfSlot[slot & kCellGridIndexMask];
}

u32 CCellGridTable::HoldCount(u16 slot) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_holds[slot & kCellGridIndexMask];
}

CCellGridTable& CellGridTable()
{
    // Never destroyed, so holds released at exit still find it.
    static CCellGridTable* const table = new CCellGridTable;
    return *table;
}

u16 RegisterCellGrid(u32 cellId)
{
    return CellGridTable().Register(cellId);
}

u16 SetupCellGrid(u32 cellId, const MapRect& rect)
{
    return CellGridTable().SetupCellGrid(cellId, rect);
}

void ReleaseCellGrid(u16 slot)
{
    CellGridTable().Release(slot);
}

void UnpackElementPoint(const PackedPoint& p, CVector3& out)
{
    out = CellGridTable().Unpack(p);
}

void UnpackElementPoints(const PackedPoint* points, u32 n, CVector3* out)
{
    const CCellGridTable& table = CellGridTable();
    for (u32 i = 0; i < n; i++)
        out[i] = table.Unpack(points[i]);
}
