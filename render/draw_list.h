// The draw lists that the map scene hands to the renderer.
//
// Draw lists: 14 layers, each an ordered map from a CDrawKey to a
// DrawListEntry. An entry is one map object (an icon, a label, the stretch of
// route a camera sees) with its CDrawItems and the screen box of the overlap
// test. The scene's draw-list builders and label caches fill them.
//
// Cell lists: one CellDrawList per visible scene cell, made by the map-object
// generator: a bounding box and an ordered multimap of CellEntry records
// (areas, borders, railways, traffic, road outlines and fills, direction
// marks), each with CellItem point lists in the packed point form of the
// scene's cell grids.
//
// Colours are 0x00BBGGRR words (red in the low byte); alpha bytes index
// g_byteToUnit. Widths are packed words: bits 7-31 a signed mantissa m, bits
// 0-6 a shift e, value raw m << e (PackFixed / UnpackFixed of core/fixed.h;
// 0xA0 is 1.0, a shift of 64 or more gives 0).
//
// Here: CDrawKey / CompareDrawKeys, CDrawItem, DrawListEntry (= the scene's
// LabelRecord), CellDrawList / CellEntry / CellItem (= the scene's
// GeoObject, GeoShape and GeoShapePart), CompareCellEntries and
// MergeCellEntries. Point arrays are sized only through their methods, so a
// count never exceeds its array; a copied entry's borrowed items borrow from
// the copy. A layer index beyond the table, a table of fewer than 14 layers,
// an unknown style kind or a malformed glyph bitmap draws nothing and goes
// to the debug log.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"
#include "render/borrowed_array.h"

#include <algorithm>
#include <map>
#include <vector>

constexpr u32 kDrawLayerCount = 14;

// Style kinds of a CDrawItem (the scene's builders name 1 "scene icon quad",
// 2 "screen icon quad", 4 "wide line" and 6 "screen text box").
constexpr u8 kStyleColoredArea = 0;
constexpr u8 kStyleTexturedWhite = 1;
constexpr u8 kStyleTexturedColored = 2;
constexpr u8 kStyleColoredPolygon = 3;
constexpr u8 kStyleLine = 4;
constexpr u8 kStyleText = 5;
constexpr u8 kStyleRaisedText = 6;

// Bit 3 of an item's flags: the points are borrowed from another item.
constexpr u8 kItemBorrowed = 0x08;
// Cell item flags: bit 0 the header of a distance-limited entry (areas of
// class 5), bit 1 a direction arrow, bit 2 a driving ban.
constexpr u8 kCellItemDistanceLimited = 0x01;
constexpr u8 kCellItemDirection = 0x02;
constexpr u8 kCellItemDrivingBan = 0x04;

// The key of a draw-list entry. The scene writes its layer key here: kind the
// element id (or favourite key), group the class word (or 0), order the
// record's camera distance (its two 32-bit halves, or 0).
struct CDrawKey
{
    u32 kind = 0;
    u32 group = 0;
    i64 order = 0;
};

// a orders before b: group descending, then order ascending (signed), then
// kind ascending.
bool CompareDrawKeys(const CDrawKey& a, const CDrawKey& b);

struct DrawKeyOrder
{
    bool operator()(const CDrawKey& a, const CDrawKey& b) const { return CompareDrawKeys(a, b); }
};

// What draw items and cell items share: a point list, owned or borrowed
// from another item of the same record (flag bit 3 mirrors that; the point
// functions keep it, never set it by hand), and its style.
template <class Point>
class StyledPoints
{
public:
    // n points, the old ones kept and new ones zero; fails on a borrowing
    // item or when the allocation fails.
    bool ResizePoints(u32 n) { return m_points.Resize(n); }
    // An owned copy of n points.
    bool SetPoints(const Point* points, u32 n)
    {
        const bool ok = m_points.CopyFrom(points, n);
        SyncBorrowedFlag();
        return ok;
    }
    // Shares the lender's points, which must outlive this item.
    void BorrowPoints(const StyledPoints& lender)
    {
        m_points.Borrow(lender.m_points);
        SyncBorrowedFlag();
    }
    u32 PointCount() const { return m_points.Count(); }
    const Point* Points() const { return m_points.Data(); }
    // Null while borrowed.
    Point* MutablePoints() { return m_points.MutableData(); }
    bool BorrowsPoints() const { return m_points.IsBorrowed(); }

    // The line width (or texture scale) as a CFixed.
    CFixed Width() const { return UnpackFixed(static_cast<u32>(packedWidth)); }

    i32 packedWidth = 0;
    u32 color = 0;          // 0x00BBGGRR
    u8 styleKind = 0;
    u8 alphaIndex = 255;    // alpha = g_byteToUnit[alphaIndex]
    u8 flags = 0;           // bits 0-3; bit 3 mirrors the borrowed state

protected:
    StyledPoints() = default;
    // Copies the points and the style: an owned array deeply, a borrowed one
    // shared as borrowed. False, with no points and nothing else copied, when
    // the allocation fails.
    bool CopyStyledPoints(const StyledPoints& other)
    {
        if (!m_points.Assign(other.m_points))
        {
            SyncBorrowedFlag();
            return false;
        }
        packedWidth = other.packedWidth;
        color = other.color;
        styleKind = other.styleKind;
        alphaIndex = other.alphaIndex;
        flags = other.flags & 0x0F;
        SyncBorrowedFlag();
        return true;
    }

private:
    void SyncBorrowedFlag()
    {
        flags = static_cast<u8>((flags & ~kItemBorrowed) | (m_points.IsBorrowed() ? kItemBorrowed : 0));
    }

    BorrowedArray<Point> m_points;
};

// The drawable unit of a draw-list entry: scene vertices with a style kind
// (kStyle...), a text for text items and a texture for textured ones. The
// width is the line width or the texture scale of an area; bit 0 of the
// alpha index is also read by text quads.
class CDrawItem : public StyledPoints<CVector3>
{
public:
    CDrawItem() = default;
    CDrawItem(const CDrawItem& other) : StyledPoints() { *this = other; }
    // Copies every field; a failed allocation leaves no vertices and stops.
    CDrawItem& operator=(const CDrawItem& other);
    CDrawItem(CDrawItem&&) noexcept = default;
    CDrawItem& operator=(CDrawItem&&) noexcept = default;

    u32 VertexCount() const { return PointCount(); }
    const CVector3* Vertices() const { return Points(); }
    CVector3* MutableVertices() { return MutablePoints(); }
    bool BorrowsVertices() const { return BorrowsPoints(); }
    bool ResizeVertices(u32 n) { return ResizePoints(n); }
    bool SetVertices(const CVector3* vertices, u32 n) { return SetPoints(vertices, n); }
    void BorrowVertices(const CDrawItem& lender) { BorrowPoints(lender); }

    CStr text;              // text of a text item
    u32 textureId = 0;      // texture of textured areas and icons
};

// One map object of a draw list (the scene's label record).
struct DrawListEntry
{
    DrawListEntry() = default;
    DrawListEntry(const DrawListEntry& other) { *this = other; }
    // Copies every field. An item that borrows the vertices of another item
    // of the same entry borrows from the copy of that item, so the copy never
    // points into the entry it was copied from.
    DrawListEntry& operator=(const DrawListEntry& other);
    DrawListEntry(DrawListEntry&&) noexcept = default;
    DrawListEntry& operator=(DrawListEntry&&) noexcept = default;

    std::vector<CDrawItem> items;
    u32 id = 0;               // favourite reference, road id, ...
    // Labels: the projected anchor of the last build (x, y, depth). Icons: the
    // half-extent of the screen box, the vector from the anchor to the last
    // corner.
    CVector3 screenPos;
    // The scene point the entry stands at; the centre of its screen box.
    CVector3 anchor;
    u8 testOverlap = 0;       // the scene's "used" flag: take part in the overlap test
    u8 hidden = 0;            // lost an overlap test; not drawn
    u8 done = 0;              // the overlap test has run
    CFixed cameraDistance;    // from the camera to the anchor, scene units

    bool HasEntries() const { return !items.empty(); }
};

using DrawList = std::map<CDrawKey, DrawListEntry, DrawKeyOrder>;

// A point of a cell's geometry as the scene's cell grids pack it: the grid
// slot tag, then three signed offsets.
struct PackedPoint
{
    u16 words[4] = {};
};

// One point list of a cell entry (the scene's shape part): packed points
// with style kind 0 (strip), 3 (polygon) or 4 (line); a negative width on
// outlines, 0 on hairlines; the alpha byte holds the travel side (1, 2) on
// traffic parts; flags kCellItem....
class CellItem : public StyledPoints<PackedPoint>
{
public:
    CellItem() = default;
    CellItem(const CellItem& other) : StyledPoints() { *this = other; }
    CellItem& operator=(const CellItem& other)
    {
        if (this != &other && CopyStyledPoints(other))
            anchor = other.anchor;
        return *this;
    }
    CellItem(CellItem&&) noexcept = default;
    CellItem& operator=(CellItem&&) noexcept = default;

    // The header of a distance-limited entry (the entry's first item, flag
    // kCellItemDistanceLimited, no points): the point its distance from the
    // eye is measured from.
    PackedPoint anchor;
};

// One shape of a cell: its kind and class (group), its point lists and a
// priority byte (road fills: 1 for classes with bit 0x2000).
struct CellEntry
{
    u32 kind = 0;
    u32 group = 0;
    std::vector<CellItem> items;
    u8 priority = 0;
};

// The order of a cell's entries, which is their painting order: kind
// ascending, group descending, and within kind 7 priority descending. Equal
// keys keep the order in which they were added.
struct CellEntryKey
{
    u32 kind = 0;
    u32 group = 0;
    u8 priority = 0;
};
struct CellEntryOrder
{
    bool operator()(const CellEntryKey& a, const CellEntryKey& b) const;
};

// The drawable geometry of one visible scene cell.
struct CellDrawList
{
    u32 cellId = 0;
    u32 level = 0;        // detail level it was made at
    CVector3 boxMin;      // bounding box of its points, scene units
    CVector3 boxMax;
    std::multimap<CellEntryKey, CellEntry, CellEntryOrder> entries;

    // Files the entry under its kind, group and priority.
    CellEntry& AddEntry(CellEntry entry);
};

// i orders below j in the max-heap that merges the cells' entries, so the
// heap yields ascending kind, then descending group, then (kind 7) descending
// priority.
bool CompareCellEntries(const CellEntry& i, const CellEntry& j);

// Calls fn(cell, entry) for the entries of all cells merged into one painting
// order (the heap of CompareCellEntries; ties leave in heap order).
template <class Fn>
void MergeCellEntries(const std::vector<const CellDrawList*>& cells, Fn&& fn)
{
    using Iter = std::multimap<CellEntryKey, CellEntry, CellEntryOrder>::const_iterator;
    struct Cursor
    {
        const CellDrawList* cell;
        Iter at;
    };
    std::vector<Cursor> heap;
    heap.reserve(cells.size());
    for (const CellDrawList* cell : cells)
        if (cell && !cell->entries.empty())
            heap.push_back({cell, cell->entries.begin()});
    const auto less = [](const Cursor& a, const Cursor& b) { return CompareCellEntries(a.at->second, b.at->second); };
    std::make_heap(heap.begin(), heap.end(), less);
    while (!heap.empty())
    {
        std::pop_heap(heap.begin(), heap.end(), less);
        Cursor& top = heap.back();
        fn(*top.cell, top.at->second);
        if (++top.at == top.cell->entries.end())
            heap.pop_back();
        else
            std::push_heap(heap.begin(), heap.end(), less);
    }
}
