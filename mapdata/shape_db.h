// The shapes database: one shapes file (layout in mapdata/shape_format.h)
// with its level table, its directory of cell rectangles and the cells it
// loads. Per level a binary tree of rectangles leads from the level's root
// record to leaf records, each naming one LZMA-packed cell blob.
//
// Directory records are read one at a time and kept in the process-wide
// ShapeDirRecordCache (1000 records, least recently used dropped first).
//
// Faults in a file refuse it rather than being followed: a level table
// without levels or with a level-0 cell capacity of 0, or a record count that
// the directory chunk cannot hold, refuses the open; a tree walk that visits
// more records than the directory holds (a cycle, or a record reached twice)
// stops with an error.
//
// Threads: a database and its container file are used by one thread at a
// time (the shapes service calls them under its cell lock). The record cache
// has a lock of its own.
//
// CollectCells walks a level's rectangle tree for a CQueryArea; LoadCell loads
// a cell whole or its roads only. A loaded cell carries its cell id
// (GetCellId: the file's first id + record - 1, unique across files; none for
// a record past the file's id range), by which the map scene keys cells, grid
// slots and objects (header word 0 only numbers the cell in its file).
#pragma once

#include "core/lru_map.h"
#include "core/str.h"
#include "core/types.h"
#include "mapdata/container_file.h"
#include "mapdata/query_area.h"
#include "mapdata/shape_cell.h"
#include "mapdata/shape_format.h"

#include <mutex>
#include <vector>

struct ShapeLevelRecord
{
    u16 cellCapacity = 0;
    u32 root = 0;
    u32 values[kShapeLevelValueCount] = {0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};

    // Reads the fields one by one; a field that the data cuts short keeps its
    // value from before.
    void Parse(CByteReader& reader);
};

struct ShapeDirRecord
{
    u32 child0 = kShapeNone;
    u32 child1 = kShapeNone;
    u32 cellEntry = kShapeNone;
    MapRect rect;

    // 0, or 1 when fewer than 28 bytes are left (nothing is changed then).
    int Parse(CByteReader& reader);
    bool HasChildren() const { return child0 != kShapeNone || child1 != kShapeNone; }
};

// Directory records of every open shapes database, keyed by database and
// record index. Each database has a serial number of its own that is never
// reused, so a database opened later never finds the records of one that was
// closed.
class ShapeDirRecordCache
{
public:
    static constexpr u32 kDefaultLimit = 1000;

    struct Key
    {
        u64 database = 0;
        u32 record = 0;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    explicit ShapeDirRecordCache(u32 limit = kDefaultLimit) : m_records(limit) {}
    static ShapeDirRecordCache& Instance();

    // The record, moved to the front of the recency list; false when absent.
    bool Find(const Key& key, ShapeDirRecord& out);
    // Puts the record at the front; drops the least recently used beyond
    // the limit.
    void Insert(const Key& key, const ShapeDirRecord& record);
    // Drops every record of a database.
    void Forget(u64 database);
    void Clear();
    u32 GetCount();

private:
    std::mutex m_lock;
    LruMap<Key, ShapeDirRecord> m_records;
};

// What a tree walk looks for: an area and its bounding rectangle. Without an
// area only the rectangles are compared.
struct ShapeCellQuery
{
    const CQueryArea* area = nullptr;
    MapRect bounds;
};

class CShapeDb : public CMapDbFile
{
public:
    explicit CShapeDb(const CStr& path);
    ~CShapeDb() override;

    // 0 when usable, 3 otherwise.
    int Open() override;

    u64 GetSerial() const { return m_serial; }
    u32 GetLevelCount() const { return static_cast<u32>(m_levels.size()); }
    // Level record k; k beyond the table gives the last one. False before a
    // successful open.
    bool GetLevel(u32 k, ShapeLevelRecord& out) const;
    u32 GetDirRecordCount() const { return m_recordCount; }
    // Shape ids per cell: ShapeIdToCell numbers ids by it (0 before an open).
    u32 GetCellCapacity() const { return m_levels.empty() ? 0 : m_levels[0].cellCapacity; }
    // The rectangle of directory record 0; empty when it could not be read.
    const MapRect& GetRect() const { return m_rect; }

    // 0 with the record, 2 when i is not below the record count or out is
    // null, 3 when the record cannot be read.
    int GetDirRecord(u32 i, ShapeDirRecord* out);

    // The cell id and element of a shape id: 0, or 2 when the id lies below
    // the file's first id or the database is not open.
    int ShapeIdToCell(u32 shapeId, u32& cellId, u16& element) const;
    // The directory record of a cell id.
    u32 CellIdToRecord(u32 cellId) const { return cellId - m_firstId + 1; }

    // Appends the leaf records under record i whose rectangles the query
    // touches, depth first, child 0 before child 1. 0, or 1 when a record
    // cannot be read or the walk visits more records than there are.
    int CollectCells(const ShapeCellQuery& query, u32 i, std::vector<u32>& cells);

    // Loads the cell of leaf record i into out: 0; 2 when i is not below
    // the record count; 3 when the record has no cell, the cell cannot be
    // read, or it is refused (out is then unchanged). filter may be null.
    int LoadCell(u32 i, CShapeCellRef& out, const ShapeClassFilter* filter, u32 level);
    int LoadCell(u32 i, CShapeCellRef& out, const ShapeClassFilter* filter, u32 level, const ShapeNameOptions& options);

private:
    CMasterChunkReader m_master;
    CMasterChunkReader m_directory;
    CIndexedChunkReader m_blobs;
    CIndexedChunkReader m_extra;
    std::vector<ShapeLevelRecord> m_levels;
    u32 m_recordCount = 0;
    MapRect m_rect;
    u64 m_serial;
    bool m_open = false;
};
