// Cell grids: map geometry is kept as packed points of four 16-bit words
// instead of three 64-bit coordinates. Every shape cell in use gets a grid, a
// centre in scene space and a shift per axis chosen so that each point of the
// cell fits a signed 16-bit offset; a packed point is the grid's slot and
// three offsets. The grids live in one table of 512 slots; slot 0 is never
// handed out.
//
// A slot stays with its cell while anything holds it: every RegisterCellGrid
// or SetupCellGrid adds a hold, ReleaseCellGrid drops one (CellGridHold does
// both). The owner of a cell reference keeps the slot beside it, and so does
// every object whose points were packed with it, so a slot is never handed
// to another cell while points packed with it live. Released slots are
// handed out again round robin; when all 511 are held a new cell gets slot 0,
// which means no grid: the cell gets no objects.
//
// Threads: registration and release lock the registry. A grid is written
// only while its slot is held by nobody else, so unpacking (generator thread,
// renderer) reads it without a lock; the points reach those threads under the
// generator's locks, after the grid was written.
//
// Here: CellGrid, MakeCellGrid, PackElementPoint, CCellGridTable (512 slots,
// registration round robin with holds), UnpackElementPoint(s), CellGridHold.
// The renderer unpacks cell points through its hook (SetCellPointUnpacker),
// filled when this library's statics are built. A grid covers the farthest
// point of its rectangle, corners and the sphere's bulge included, so every
// point of the cell round-trips within one step.
#pragma once

#include "core/fixed.h"
#include "core/types.h"
#include "mapdata/query_area.h"
#include "render/draw_list.h"

#include <map>
#include <mutex>
#include <utility>

constexpr u32 kCellGridCount = 512;
constexpr u16 kCellGridIndexMask = 0x1FF;
// The largest offset (in steps) from the centre to the farthest corner of a
// cell that its grid's shift allows: half the 16-bit range, so points a
// little outside the corners still fit.
constexpr u64 kCellGridMaxExtent = 16383;

struct CellGrid
{
    u16 slotTag = 0;      // the slot; word 0 of every packed point
    CVector3 centre;      // scene units
    u8 shift[3] = {};     // per axis: offsets are (point - centre) >> shift
};

// The shift for an extent of d raw units: 0 up to kCellGridMaxExtent, else
// the smallest s with d >> s at most kCellGridMaxExtent.
u8 CellGridShift(u64 d);

// The grid of a rectangle of map units (x east, y north, 1/3,600,000 degree;
// CShapeCell::GetRect): its centre is the mean of the four corners in scene
// units, its shifts cover the farthest point of the rectangle on each axis,
// on either side of the centre. A rectangle of zero width or height is a
// valid grid too.
CellGrid MakeCellGrid(const MapRect& rect);

// Writes the packed point: the slot tag, then per axis (p - centre) >> shift
// (arithmetic), clamped to -32768..32767.
void PackElementPoint(const CellGrid& grid, PackedPoint& out, const CVector3& p);

class CCellGridTable
{
public:
    CCellGridTable();
    CCellGridTable(const CCellGridTable&) = delete;
    CCellGridTable& operator=(const CCellGridTable&) = delete;

    // The slot of a cell id, 1-511, with one hold added; the id's slot when it
    // has one, else the next free slot round robin. 0 for the id 0xFFFFFFFF
    // and when every slot is held.
    u16 Register(u32 cellId);
    // Register, and, when nobody else held the slot, the rectangle's grid
    // written into it. 0 as Register.
    u16 SetupCellGrid(u32 cellId, const MapRect& rect);
    // Adds or drops a hold on a slot that is held; slot 0 is ignored.
    void Retain(u16 slot);
    void Release(u16 slot);

    const CellGrid& Grid(u16 slot) const { return m_grids[slot & kCellGridIndexMask]; }
    // The cell that holds a slot's grid (0xFFFFFFFF: none), and its holds.
    u32 CellOfSlot(u16 slot) const;
    u32 HoldCount(u16 slot) const;

    // The scene point of a packed point: the centre of the grid of its slot
    // (word 0, low 9 bits) plus each offset shifted back.
    CVector3 Unpack(const PackedPoint& p) const
    {
        const CellGrid& g = m_grids[p.words[0] & kCellGridIndexMask];
        return CVector3(Offset(g.centre.x, p.words[1], g.shift[0]), Offset(g.centre.y, p.words[2], g.shift[1]),
                        Offset(g.centre.z, p.words[3], g.shift[2]));
    }

private:
    u16 RegisterLocked(u32 cellId);
    static CFixed Offset(CFixed centre, u16 word, u8 shift)
    {
        const i64 v = static_cast<i16>(word);
        return CFixed::FromRaw(static_cast<i64>(static_cast<u64>(centre.raw) + (static_cast<u64>(v) << shift)));
    }

    mutable std::mutex m_lock;
    std::map<u32, u16> m_slotOfCell;
    u32 m_cellOfSlot[kCellGridCount];
    u32 m_holds[kCellGridCount] = {};
    u16 m_lastSlot = 0;
    CellGrid m_grids[kCellGridCount];
};

// The process-wide table, whose slots the packed points of the scene name.
CCellGridTable& CellGridTable();

// The table's operations on the process-wide table.
u16 RegisterCellGrid(u32 cellId);
u16 SetupCellGrid(u32 cellId, const MapRect& rect);
void ReleaseCellGrid(u16 slot);
void UnpackElementPoint(const PackedPoint& p, CVector3& out);
// n points at once; the renderer's cell pass calls it through its unpack
// hook (SetCellPointUnpacker), which this library fills in.
void UnpackElementPoints(const PackedPoint* points, u32 n, CVector3* out);

// One hold on a slot, dropped with the object; copies add a hold.
class CellGridHold
{
public:
    CellGridHold() = default;
    // Takes over a hold that Register or SetupCellGrid of the process-wide
    // table added.
    static CellGridHold Adopt(u16 slot)
    {
        CellGridHold h;
        h.m_slot = slot;
        return h;
    }
    CellGridHold(const CellGridHold& other) : m_slot(other.m_slot) { CellGridTable().Retain(m_slot); }
    CellGridHold(CellGridHold&& other) noexcept : m_slot(other.m_slot) { other.m_slot = 0; }
    CellGridHold& operator=(CellGridHold other) noexcept
    {
        std::swap(m_slot, other.m_slot);
        return *this;
    }
    ~CellGridHold() { CellGridTable().Release(m_slot); }

    u16 Slot() const { return m_slot; }

private:
    u16 m_slot = 0;
};
