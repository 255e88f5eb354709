/*
 * Turns the master table of one road network file into a range table and serves cells from it
 * through three caches. Open has to succeed first: ReadMaster fills m_ranges and m_lowerHalfSize,
 * on which the id conversions and cell loads rest. LoadCellDetail and LoadCell look for a prepared
 * cell, build one from the chunk entries on a miss, and copy it into the caller's cell. The caches
 * share one byte budget, which Trim enforces after an insert. No lock is taken here although loads
 * change the caches, so loads must not run side by side.
 */
#include "mapdata/network_db.h"

#include <iterator>

CNetworkDb::CNetworkDb(const CStr& path)
    : CMapDbFile(path),
      m_master(&m_file, kTagNetworkMaster),
      m_detailBase(&m_file, kTagNetworkDetailBase),
      m_levels{{&m_file, kTagNetworkLevel[0]},
               {&m_file, kTagNetworkLevel[1]},
               {&m_file, kTagNetworkLevel[2]},
               {&m_file, kTagNetworkLevel[3]}},
      m_levelBytes{{&m_file, kTagNetworkLevelBytes},
                   {&m_file, kTagNetworkLevelBytes},
                   {&m_file, kTagNetworkLevelBytes},
                   {&m_file, kTagNetworkLevelBytes}},
      m_cells(&m_file, kTagNetworkCell)
{
}

int CNetworkDb::Open()
{
    // Every reader searches from the first chunk, so the four level-byte
    // readers all open the first "NWE2" chunk.
    CChunkReader* readers[] = {&m_master,        &m_detailBase,    &m_levels[0],     &m_levels[1],
                               &m_levels[2],     &m_levels[3],     &m_levelBytes[0], &m_levelBytes[1],
                               &m_levelBytes[2], &m_levelBytes[3], &m_cells};
    if (OpenChunks(kNetworkMagic, readers, static_cast<u32>(std::size(readers))) != 0)
        return 3;
    return ReadMaster() == 0 ? 0 : 3;
}

int CNetworkDb::ReadMaster()
{
    // Cleared before anything is read and refilled only after every range has passed, so a refused
    // table leaves no ranges behind and lookups find no cell.
    m_ranges.clear();
    m_lowerHalfSize = 0;
    CByteReader r(m_master.ReadData());
    u16 count = 0;
    // A record too short for its count is accepted with no ranges: the file opens, but no cell is
    // found in it.
    if (!r.ReadU16(count))
        return 0;
    // Fields that do not fit the record stay 0 (and are refused below).
    std::vector<NetworkRange> ranges(count);
    u64 total = 0;
    for (NetworkRange& range : ranges)
    {
        (void)r.ReadU16(range.stride);
        (void)r.ReadU32(range.firstCell);
        (void)r.ReadU32(range.cellCount);
        // A stride of 0 cannot map ids; cells and ids must stay 32-bit.
        const u64 size = static_cast<u64>(range.stride) * range.cellCount;
        if (range.stride == 0 || static_cast<u64>(range.firstCell) + range.cellCount > 0xFFFFFFFFu ||
            total + size > 0xFFFFFFFFu)
            return 3;
        // Bases are running totals: 5 cells of stride 10 followed by 3 cells of stride 20 get
        // bases 0 and 50, and the lower half ends up 110 ids long.
        range.base = static_cast<u32>(total);
        total += size;
    }
    // The inner-node counts follow, all or none.
    m_innerNodeCounts.clear();
    u64 cells = 0;
    for (NetworkRange& range : ranges)
    {
        range.innerAt = cells;
        cells += range.cellCount;
    }
    // Comparing with the bytes left before the resize keeps a large cellCount in a short record
    // from causing a large allocation.
    if (cells > 0 && r.Remaining() / kNetworkInnerCountSize >= cells)
    {
        m_innerNodeCounts.resize(cells);
        for (u16& count : m_innerNodeCounts)
            (void)r.ReadU16(count);
    }
    m_ranges = std::move(ranges);
    m_lowerHalfSize = static_cast<u32>(total);
    return 0;
}

u32 CNetworkDb::GetInnerNodeCount(u32 cellId) const
{
    u32 rel = 0;
    if (m_innerNodeCounts.empty() || !RelativeCell(cellId, rel))
        return 0xFFFFFFFFu;
    const NetworkRange& range = m_ranges[FindCellRange(rel)];
    return m_innerNodeCounts[range.innerAt + (rel - range.firstCell)];
}

u32 CNetworkDb::FindCellRange(u32 relativeCell) const
{
    for (u32 i = 0; i < m_ranges.size(); i++)
    {
        const NetworkRange& range = m_ranges[i];
        // The subtraction would wrap for a cell below firstCell, so the comparison comes first.
        if (range.firstCell <= relativeCell && relativeCell - range.firstCell < range.cellCount)
            return i;
    }
    return kNoRange;
}

// The id must belong to this file. With bases 0 and 50, strides 10 and 20 and a second range
// starting at cell 5, firstId + 185 loses the lower half of 110 and becomes 75, which is offset 25
// in the second range: relative cell 5 + 1 = 6, local index 5.
int CNetworkDb::FindLinkCell(u32 id, u32& cellId, u16& localIndex) const
{
    if (m_ranges.empty())
        return 2;
    u32 local = id - m_firstId;
    if (local >= m_lowerHalfSize)
        local -= m_lowerHalfSize;
    size_t i = m_ranges.size();
    // Walking from the end passes over empty ranges, which share their base with the range after
    // them. Range 0 has base 0 and needs no test.
    while (i > 1 && m_ranges[i - 1].base > local)
        i--;
    const NetworkRange& range = m_ranges[i - 1];
    const u32 offset = local - range.base;
    cellId = m_firstId + range.firstCell + offset / range.stride;
    localIndex = static_cast<u16>(offset % range.stride);
    return 0;
}

bool CNetworkDb::RelativeCell(u32 cellId, u32& rel) const
{
    if (cellId < m_firstId)
        return false;
    rel = cellId - m_firstId;
    return FindCellRange(rel) != kNoRange;
}

int CNetworkDb::GetGlobalNodeId(u32 cellId, u32 localIndex, u32& id) const
{
    // RelativeCell and its range in one walk of the range table.
    if (cellId < m_firstId)
        return 2;
    const u32 rel = cellId - m_firstId;
    const u32 found = FindCellRange(rel);
    if (found == kNoRange)
        return 2;
    const NetworkRange& range = m_ranges[found];
    // Reverses FindLinkCell for the lower half: relative cell 6 with local index 5 gives 50 + (6 -
    // 5) * 20 + 5 = 75. The caller keeps localIndex below the stride, or the id runs into a later
    // cell.
    id = m_firstId + range.base + (rel - range.firstCell) * range.stride + localIndex;
    return 0;
}

CStrA CNetworkDb::ReadEntry(CIndexedChunkReader& reader, u32 rel, bool keep, bool* stored)
{
    // The same cell number names a different entry in each chunk, so the reader's address is part
    // of the key.
    const std::pair<const CIndexedChunkReader*, u32> key(&reader, rel);
    if (const CStrA* held = m_decoded.Find(key))
    {
        if (stored)
            *stored = true;
        return *held;
    }
    bool read = false;
    CStrA entry = reader.ReadEntry(rel, &read);
    if (stored)
        *stored = read;
    // A failed read is not kept: the next load tries the file again.
    if (!read || !keep)
        return entry;
    m_decoded.Insert(key, entry);
    m_decodedBytes += entry.GetLength();
    Trim();
    return entry;
}

// The maps are built with a limit of SIZE_MAX, so eviction happens only here. Each loop leaves one
// item, which means a single large item stays held even when it passes the budget by itself.
void CNetworkDb::Trim()
{
    // The decoded entries go first, then the prepared detail parts: a
    // prepared graph saves the most work.
    while (m_decodedBytes + m_detailBytes + m_graphBytes > kDecodedBytes && m_decoded.Size() > 1)
    {
        // The byte totals are kept by hand, so the length has to come off before PopBack destroys
        // the entry.
        m_decodedBytes -= m_decoded.Back()->GetLength();
        m_decoded.PopBack();
    }
    while (m_decodedBytes + m_detailBytes + m_graphBytes > kDecodedBytes && m_details.Size() > 1)
    {
        m_detailBytes -= (*m_details.Back())->GetDetailBytes();
        m_details.PopBack();
    }
    while (m_decodedBytes + m_detailBytes + m_graphBytes > kDecodedBytes && m_graphs.Size() > 1)
    {
        m_graphBytes -= (*m_graphs.Back())->GetDataLength();
        m_graphs.PopBack();
    }
}

int CNetworkDb::LoadCellDetail(u32 level, u32 cellId, CNetworkCell* cell)
{
    u32 rel = 0;
    if (!cell || !RelativeCell(cellId, rel))
        return 2;
    // Level 6 gives k = 2 and so shares its cached part with level 2.
    const u32 k = level % 4;
    const std::pair<u32, u32> key(rel, k);
    if (const std::shared_ptr<const CNetworkCell>* held = m_details.Find(key))
    {
        cell->CopyDetail(**held);
        return 0;
    }
    auto prepared = std::make_shared<CNetworkCell>();
    bool stored = false;
    const int result = PrepareDetail(k, cellId, rel, *prepared, stored);
    if (result != 0)
        return result;
    cell->CopyDetail(*prepared);
    // A part that an entry failed to be read for is not kept (the next load
    // tries the file again).
    if (stored)
    {
        // The size is read before prepared is moved into the cache.
        m_detailBytes += prepared->GetDetailBytes();
        m_details.Insert(key, std::move(prepared));
        Trim();
    }
    return 0;
}

int CNetworkDb::PrepareDetail(u32 k, u32 cellId, u32 rel, CNetworkCell& cell, bool& stored)
{
    // Only the prepared part keeps the base entry, not the entry cache as well.
    bool baseStored = false;
    bool valuesStored = false;
    bool bytesStored = false;
    CByteReader base(ReadEntry(m_detailBase, rel, /*keep=*/false, &baseStored));
    if (cell.ParseBase(base) != 0)
        return 3;
    CStrA values = ReadEntry(m_levels[k], rel, /*keep=*/true, &valuesStored);
    // An empty entry is no error: the cell goes without this level's values.
    if (values.GetLength() != 0)
    {
        CByteReader r(values);
        if (cell.ParseLevel(k, r) != 0)
            return 3;
    }
    // Reader 0 serves every k. The four level-byte readers open the same chunk, and using one of
    // them lets all levels of a cell share a single cache entry.
    CStrA bytes = ReadEntry(m_levelBytes[0], rel, /*keep=*/true, &bytesStored);
    if (bytes.GetLength() != 0)
    {
        CByteReader r(bytes);
        if (cell.ParseLevelBytes(k, r) != 0)
            return 3;
    }
    u32 first = 0;
    if (GetGlobalNodeId(cellId, 0, first) != 0)
        return 1;
    std::vector<CNetworkElement>& elements = cell.GetElements();
    for (u32 j = 0; j < elements.size(); j++)
    {
        u32 startId = 0;
        if (GetGlobalNodeId(cellId, elements[j].GetStartNode(), startId) != 0)
            return 1;
        // An element's id is its position in the cell, one half up: with first at firstId + 70 and
        // a lower half of 110, element 2 gets firstId + 182. Its start node keeps a lower-half id.
        elements[j].SetGlobalIds(first + m_lowerHalfSize + j, startId);
    }
    stored = baseStored && valuesStored && bytesStored;
    return 0;
}

int CNetworkDb::LoadCell(u32 cellId, CNetworkCell* cell, bool raw)
{
    u32 rel = 0;
    if (!cell || !RelativeCell(cellId, rel))
        return 2;
    const std::pair<u32, bool> key(rel, raw);
    if (const std::shared_ptr<const CNetworkCell>* held = m_graphs.Find(key))
    {
        cell->CopyLinkGraph(**held);
    }
    else
    {
        // Only the prepared graph is kept, not its entry as well.
        auto prepared = std::make_shared<CNetworkCell>();
        CByteReader entry(m_cells.ReadEntry(rel));
        if (prepared->loeadext(entry, raw) != 0)
            return 3;
        cell->CopyLinkGraph(*prepared);
        m_graphBytes += prepared->GetDataLength();
        m_graphs.Insert(key, std::move(prepared));
        Trim();
    }
    u32 first = 0;
    if (GetGlobalNodeId(cellId, 0, first) != 0)
        return 1;
    // Set on the caller's copy after both paths, because the cached graph is stored without them.
    cell->SetFirstGlobalId(first);
    cell->SetInnerNodeCount(GetInnerNodeCount(cellId));
    return 0;
}
