/*
 * Maps shape ids and areas to directory records and turns those records into loaded cells. Open
 * fills the level table and the record count, on which the lookups depend. For an area,
 * CollectCells walks the rectangles down from a starting record and gives the indices of leaf
 * records; LoadCell takes such an index, reads and decodes its blob and stamps the cell with its
 * id and rectangle. Both get records through GetDirRecord, which asks the process-wide cache
 * before the file. The serial number of a database keys its entries there, and the destructor
 * drops them.
 */
#include "mapdata/shape_db.h"

#include <atomic>

namespace
{
u64 NextSerial()
{
    static std::atomic<u64> serial{0};
    // The first serial is 1, so 0, the default of Key::database, belongs to no database.
    return ++serial;
}
} // namespace

// ---- records -------------------------------------------------------------------

void ShapeLevelRecord::Parse(CByteReader& reader)
{
    reader.ReadU16(cellCapacity);
    reader.ReadU32(root);
    for (u32& value : values)
        reader.ReadU32(value);
}

int ShapeDirRecord::Parse(CByteReader& reader)
{
    if (reader.Remaining() < kShapeDirRecordSize)
        return 1;
    // The length check covers all seven fields of 4 bytes, so none of these reads can run short
    // and leave a half-filled record.
    reader.ReadU32(child0);
    reader.ReadU32(child1);
    reader.ReadU32(cellEntry);
    reader.ReadI32(rect.maxX);
    reader.ReadI32(rect.minY);
    reader.ReadI32(rect.minX);
    reader.ReadI32(rect.maxY);
    return 0;
}

// ---- ShapeDirRecordCache -------------------------------------------------------

ShapeDirRecordCache& ShapeDirRecordCache::Instance()
{
    // Never destroyed: databases closed during static destruction still
    // forget their records here.
    static ShapeDirRecordCache* cache = new ShapeDirRecordCache();
    return *cache;
}

bool ShapeDirRecordCache::Find(const Key& key, ShapeDirRecord& out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const ShapeDirRecord* record = m_records.Find(key);
    if (!record)
        return false;
    // Copied while the lock is held: an Insert on another thread may drop the entry that the
    // pointer refers to.
    out = *record;
    return true;
}

void ShapeDirRecordCache::Insert(const Key& key, const ShapeDirRecord& record)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_records.Insert(key, record);
}

void ShapeDirRecordCache::Forget(u64 database)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Keys order by database, then by record, so the records of one database lie side by side and
    // {database, 0} is the lowest key it can have.
    m_records.EraseRange(Key{database, 0}, [&](const Key& key) { return key.database == database; });
}

void ShapeDirRecordCache::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_records.Clear();
}

u32 ShapeDirRecordCache::GetCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<u32>(m_records.Size());
}

// ---- CShapeDb ------------------------------------------------------------------

CShapeDb::CShapeDb(const CStr& path)
    : CMapDbFile(path), m_master(&m_file, ChunkTag(kShapeMasterTag)),
      m_directory(&m_file, ChunkTag(kShapeDirectoryTag)), m_blobs(&m_file, ChunkTag(kShapeCellBlobTag)),
      m_extra(&m_file, ChunkTag(kShapeCellExtraTag)), m_serial(NextSerial())
{
}

CShapeDb::~CShapeDb()
{
    // The serial is not used again, so entries left behind could never be found, yet would take up
    // room in the shared limit.
    ShapeDirRecordCache::Instance().Forget(m_serial);
}

int CShapeDb::Open()
{
    // Cleared first, so that after a failed Open ShapeIdToCell refuses ids even if an earlier Open
    // succeeded.
    m_open = false;
    CChunkReader* const readers[] = {&m_master, &m_directory, &m_blobs, &m_extra};
    if (OpenChunks(kShapesMagic, readers, 4) != 0)
        return 3;

    // The level table. Without a level, or with a level-0 cell capacity of 0,
    // shape ids map to no cell: such a file is refused.
    CByteReader master(m_master.ReadData());
    u16 levelCount = 0;
    if (!master.ReadU16(levelCount) || levelCount == 0)
        return 3;
    // Fresh records, so fields missing from a table cut short hold their defaults and not values
    // of an earlier Open.
    m_levels.assign(levelCount, ShapeLevelRecord());
    for (ShapeLevelRecord& level : m_levels)
        level.Parse(master);
    if (m_levels[0].cellCapacity == 0)
        return 3;

    // The record count, which the directory must be able to hold.
    CByteReader directory(m_directory.ReadAt(0, 4));
    u32 count = 0;
    if (!directory.ReadU32(count) || m_directory.GetHeadValue() < 4)
        return 3;
    // Dividing avoids count * 28, which could wrap in 32 bits. A head value of 60 leaves 56 bytes,
    // so a count of 2 passes and 3 is refused.
    if (count > (m_directory.GetHeadValue() - 4) / kShapeDirRecordSize)
        return 3;
    m_recordCount = count;

    m_open = true;
    m_rect = MapRect();
    ShapeDirRecord root;
    // Needs m_recordCount, which bounds the index. A failure here does not refuse the file; the
    // rectangle just stays empty.
    if (GetDirRecord(0, &root) == 0)
        m_rect = root.rect;
    return 0;
}

bool CShapeDb::GetLevel(u32 k, ShapeLevelRecord& out) const
{
    if (m_levels.empty())
        return false;
    out = m_levels[k < m_levels.size() ? k : m_levels.size() - 1];
    return true;
}

int CShapeDb::GetDirRecord(u32 i, ShapeDirRecord* out)
{
    if (i >= m_recordCount || !out)
        return 2;
    ShapeDirRecordCache& cache = ShapeDirRecordCache::Instance();
    const ShapeDirRecordCache::Key key{m_serial, i};
    if (cache.Find(key, *out))
        return 0;
    // Skips the count word: record 2 starts at 4 + 28 * 2 = 60. A failed read is not cached and
    // leaves out as it was.
    CByteReader reader(m_directory.ReadAt(4 + kShapeDirRecordSize * i, kShapeDirRecordSize));
    ShapeDirRecord record;
    if (record.Parse(reader) != 0)
        return 3;
    cache.Insert(key, record);
    *out = record;
    return 0;
}

int CShapeDb::ShapeIdToCell(u32 shapeId, u32& cellId, u16& element) const
{
    if (!m_open || shapeId < m_firstId)
        return 2;
    const u32 capacity = m_levels[0].cellCapacity;
    const u32 offset = shapeId - m_firstId;
    // With first id 1000 and capacity 100, shape id 1250 has offset 250: cell 1002, element 50.
    // Open has refused a capacity of 0, and the remainder fits the u16 because the capacity is
    // one.
    cellId = m_firstId + offset / capacity;
    element = static_cast<u16>(offset % capacity);
    return 0;
}

int CShapeDb::CollectCells(const ShapeCellQuery& query, u32 i, std::vector<u32>& cells)
{
    // Depth first with an explicit stack, child 0 before child 1. A sound
    // tree visits each record at most once, so more visits than records
    // mean a cycle or a shared subtree.
    std::vector<u32> pending{i};
    u64 visits = 0;
    while (!pending.empty())
    {
        const u32 index = pending.back();
        pending.pop_back();
        // Counted before the rectangle tests, so skipped records count too. On an error, leaves
        // found so far stay in cells.
        if (++visits > m_recordCount)
            return 1;
        ShapeDirRecord record;
        if (GetDirRecord(index, &record) != 0)
            return 1;
        // Skipping a record skips its whole subtree, so a parent's rectangle must enclose those of
        // its children.
        if (!RectsOverlap(record.rect, query.bounds))
            continue;
        if (query.area && !query.area->IntersectsRect(record.rect))
            continue;
        if (record.HasChildren())
        {
            // Child 1 goes on the stack first so that child 0 comes off first.
            if (record.child1 != kShapeNone)
                pending.push_back(record.child1);
            if (record.child0 != kShapeNone)
                pending.push_back(record.child0);
        }
        else if (record.cellEntry != kShapeNone)
        {
            // The record index, not the cell entry, because that is what LoadCell takes. A record
            // with neither children nor a cell adds nothing.
            cells.push_back(index);
        }
    }
    return 0;
}

int CShapeDb::LoadCell(u32 i, CShapeCellRef& out, const ShapeClassFilter* filter, u32 level)
{
    return LoadCell(i, out, filter, level, ShapeNameOptions::Current());
}

int CShapeDb::LoadCell(u32 i, CShapeCellRef& out, const ShapeClassFilter* filter, u32 level,
                       const ShapeNameOptions& options)
{
    if (i >= m_recordCount)
        return 2;
    ShapeDirRecord record;
    if (GetDirRecord(i, &record) != 0 || record.cellEntry == kShapeNone)
        return 3;
    const CStrA blob = m_blobs.ReadEntry(record.cellEntry);
    if (blob.IsEmpty())
        return 3;

    std::unique_ptr<CShapeCell> cell;
    if (!filter || filter->empty())
    {
        cell.reset(new CShapeCell(blob));
        // The result can be ignored: the IsValid check below covers both branches.
        cell->Decode(level, options);
    }
    else
    {
        cell = CShapeCell::CreateFiltered(blob, *filter, level, options);
    }
    if (!cell->IsValid())
        return 3;

    cell->SetHeaderWord(kShapeWordCellEntry, record.cellEntry);
    // Cell ids number the records from the file's first id (record i is id
    // first + i - 1), as CellIdToRecord reads them back. A record outside
    // the file's id range would share an id with another database: it gets
    // none, and the map scene leaves the cell out.
    if (i >= 1 && i - 1 < GetIdCount())
        cell->SetCellId(GetFirstId() + (i - 1));
    // The casts keep the bits of negative coordinates: -1 is stored as 0xFFFFFFFF.
    cell->SetHeaderWord(kShapeWordRect, static_cast<u32>(record.rect.maxX));
    cell->SetHeaderWord(kShapeWordRect + 1, static_cast<u32>(record.rect.minY));
    cell->SetHeaderWord(kShapeWordRect + 2, static_cast<u32>(record.rect.minX));
    cell->SetHeaderWord(kShapeWordRect + 3, static_cast<u32>(record.rect.maxY));
    out.Reset(std::move(cell));
    return 0;
}
