// A loaded shape cell: the decompressed cell blob (layout in
// mapdata/shape_format.h) with its points scaled to map units and its names
// decoded, and the counted reference through which cells are shared.
//
// Loading checks the whole layout before anything is read or written: the
// header, the directory, the element, point and part tables, and every part
// and point range that an element names. A cell that fails any check is
// invalid and is never handed out; the accessors of a valid cell therefore
// read only inside the blob. A name index outside the name list gives an
// empty name.
//
// A loaded cell is not changed again (apart from its header words 0 to 4,
// written before it is handed out), so any thread may read it.
//
// Points are scaled by 2^(5 + level); names are UTF-16 below map data version
// 2064 and UTF-8 from it, with the native or Latin form chosen by
// MapNameLanguage (map_data_settings.h); a name that is not valid UTF-8
// refuses the cell. CShapeCellRef counts atomically.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "mapdata/query_area.h"

#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// Element classes to load mapped to two words that only their owner reads.
// Only the filter that holds exactly the road class selects elements.
using ShapeClassFilter = std::map<u32, std::pair<u32, u32>>;

// How names decode: the map data version picks UTF-16 or UTF-8, the mode
// (0 and 1 native, 2 Latin, 3 both) picks the form of two-form names.
struct ShapeNameOptions
{
    u32 dataVersion = 0;
    u32 nameMode = 1;

    // From MapDataVersion and MapNameLanguage.
    static ShapeNameOptions Current();
};

// The fields of one element record.
struct ShapeElementInfo
{
    u32 segmentLink = 0; // the road link the element draws (traffic jam segments)
    u32 value = 0; // copied into road link descriptions; the road id of traffic ratios
    u32 firstPart = 0;
    u32 nameIndex = 0;
    u16 attributes = 0; // the low 7 bits are the road attribute
    u16 partCount = 0;
    u16 flags = 0; // copied into road link descriptions
    u8 elementClass = 0;
    u8 direction = 0; // direction code of a road (low 2 bits; shape_format.h)
};

class CShapeCell
{
public:
    // Holds the blob whole; Decode makes it usable.
    explicit CShapeCell(const CStrA& blob);

    // A cell of the blob for a class filter: blobs over 512 KiB are refused;
    // the filter of exactly the road class keeps only road elements (the
    // tables behind the element table move down), any other filter keeps
    // the whole blob. The result is decoded; check IsValid.
    static std::unique_ptr<CShapeCell> CreateFiltered(const CStrA& blob, const ShapeClassFilter& filter, u32 level);
    static std::unique_ptr<CShapeCell> CreateFiltered(const CStrA& blob, const ShapeClassFilter& filter, u32 level,
                                                      const ShapeNameOptions& options);

    // Checks the layout, scales the points by 2^(5 + level) and decodes the
    // names. A second call only reports the first one's result. False (and
    // the cell invalid) on any fault.
    bool Decode(u32 level);
    bool Decode(u32 level, const ShapeNameOptions& options);

    bool IsValid() const { return m_isValid; }
    const CStrA& GetBlob() const { return m_blob; }
    // Header word i (0 to 9); 0 when the blob is shorter.
    u32 GetHeaderWord(u32 i) const;
    // Writes header word i; false when the blob is shorter.
    bool SetHeaderWord(u32 i, u32 value);
    MapRect GetRect() const;
    bool HasNativeLatinNames() const;
    // The cell's id, unique across the open databases (header word 0 only
    // numbers the cell within its file): set by the database before the
    // cell is handed out; kShapeNone when the cell has none.
    u32 GetCellId() const { return m_cellId; }
    void SetCellId(u32 id) { m_cellId = id; }

    // The counts below are 0 for a cell that did not decode.
    u32 GetElementCount() const { return m_elementCount; }
    u32 GetElementRecordSize() const { return m_recordSize; }
    u32 GetDirectoryWordCount() const { return m_dirCount; }
    u32 GetPointCount() const { return m_pointCount; }
    u32 GetPartCount() const { return m_partCount; }

    // Directory word i; 0 (absent) beyond the directory.
    u32 GetDirectoryWord(u32 i) const;
    // Address of element record n; null for n out of range.
    const u8* GetElementRecord(u32 n) const;
    ShapeElementInfo GetElement(u32 n) const;
    u8 GetElementClass(u32 n) const;
    const CStr& GetElementName(u32 n) const;
    const CStr& GetElementShortName(u32 n) const;
    // Parts of element n; 0 for n out of range.
    u32 GetElementPartCount(u32 n) const;
    // Point count of part k of element n; 0 out of range.
    u32 GetPartPointCount(u32 n, u32 k) const;
    // First point of part k of element n; null out of range.
    const MapPoint* GetPartPoints(u32 n, u32 k) const;
    // The rectangle of all points of element n; empty without points.
    MapRect GetElementBounds(u32 n) const;
    // Blob length plus two bytes per character of every name and short name.
    u32 GetMemorySize() const;

    const std::vector<CStr>& GetNames() const { return m_names; }
    const std::vector<CStr>& GetShortNames() const { return m_shortNames; }

private:
    CShapeCell() = default;
    bool CheckLayout();
    void ScalePoints(u32 level);
    bool DecodeNames(const ShapeNameOptions& options);
    bool Refuse();
    u32 ReadU32At(u32 blobOffset) const;
    // The part record that part k of element n uses, or kNoPart.
    u32 PartIndex(u32 n, u32 k) const;

    CStrA m_blob;
    std::vector<CStr> m_names;
    std::vector<CStr> m_shortNames;
    bool m_isValid = true;
    bool m_decoded = false;
    u32 m_cellId = 0xFFFFFFFFu;

    // Filled by CheckLayout; offsets count from the blob's start.
    u32 m_elementCount = 0;
    u32 m_recordSize = 0;
    u32 m_dirOffset = 0;
    u32 m_dirCount = 0;
    u32 m_elementTable = 0;
    u32 m_pointTable = 0;
    u32 m_pointCount = 0;
    u32 m_partTable = 0;
    u32 m_partCount = 0;
};

// A counted reference to a cell. Copies share the cell and its count; the
// count changes atomically, so references may be copied and dropped on any
// thread. The last one dropped deletes the cell. A single reference object is
// not itself for use from two threads at once.
class CShapeCellRef
{
public:
    CShapeCellRef() = default;
    CShapeCellRef(const CShapeCellRef& other);
    CShapeCellRef(CShapeCellRef&& other) noexcept;
    CShapeCellRef& operator=(const CShapeCellRef& other);
    CShapeCellRef& operator=(CShapeCellRef&& other) noexcept;
    ~CShapeCellRef() { Release(); }

    // Drops the held cell, then holds this one with a count of 1 (null leaves
    // the reference null).
    void Reset(std::unique_ptr<CShapeCell> cell);
    // Drops the held cell; the reference is null afterwards.
    void Release();

    CShapeCell* Get() const { return m_cell; }
    CShapeCell* operator->() const { return m_cell; }
    CShapeCell& operator*() const { return *m_cell; }
    explicit operator bool() const { return m_cell != nullptr; }
    // References sharing the cell; 0 for a null reference.
    u32 GetUseCount() const;

    friend bool operator==(const CShapeCellRef& a, const CShapeCellRef& b) { return a.m_cell == b.m_cell; }
    // By cell address, for ordered sets of references.
    friend bool operator<(const CShapeCellRef& a, const CShapeCellRef& b)
    {
        return std::less<const CShapeCell*>()(a.m_cell, b.m_cell);
    }

private:
    CShapeCell* m_cell = nullptr;
    std::atomic<u32>* m_count = nullptr;
};

// One element of a loaded cell; valid while a reference keeps the cell.
struct ShapeElementRef
{
    const CShapeCell* cell = nullptr;
    u32 element = 0;
};
