/*
 * Opens a raster map, checks its header and notes where each level's tables lie, then answers tile
 * queries by reading single records on demand. Later lookups go through UsableLevel, which turns a
 * closed map or a refused level into null and so into default results. A level's tree walk calls
 * back into the database that owns it for nodes, lists and entries, so a level must not be used
 * after its database is gone. Those reads fill the shared caches even when the query itself is
 * const.
 */
#include "mapdata/raster_map.h"

#include "core/byte_reader.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/raster_format.h"

#include <zlib.h>

#include <bit>
#include <cstring>

namespace
{
double ToDouble(u64 bits)
{
    return std::bit_cast<double>(bits);
}

RasterIndexNode ParseNode(const u8* bytes)
{
    ByteReader r(bytes, kRasterNodeSize);
    RasterIndexNode node;
    r.ReadI32(node.lo);
    r.ReadI32(node.hi);
    r.ReadI32(node.left);
    r.ReadI32(node.right);
    r.ReadU32(node.flags);
    return node;
}

// Fourteen words in file order: eight for the corners, four for the rectangle and two for the
// payload, together the 56 bytes of an entry.
RasterTileEntry ParseEntry(const u8* bytes)
{
    ByteReader r(bytes, kRasterTileEntrySize);
    RasterTileEntry entry;
    for (auto& corner : entry.corners)
    {
        r.ReadI32(corner[0]);
        r.ReadI32(corner[1]);
    }
    r.ReadI32(entry.north);
    r.ReadI32(entry.west);
    r.ReadI32(entry.south);
    r.ReadI32(entry.east);
    r.ReadU32(entry.payloadOffset);
    r.ReadU32(entry.payloadSize);
    return entry;
}

// The signed middle of a node's range, rounded toward zero.
i32 Middle(const RasterIndexNode& node)
{
    // Summed in 64 bits because two i32 bounds can overflow. Bounds -5 and 2 give -1, not -2.
    return static_cast<i32>((static_cast<i64>(node.lo) + node.hi) / 2);
}
} // namespace

bool RasterIndexNode::IsAbsent() const
{
    return (flags & kRasterNodeAbsent) != 0;
}

bool RasterIndexNode::IsLeaf() const
{
    return (flags & kRasterNodeLeaf) != 0;
}

bool RasterIndexNode::IsLatitudeAxis() const
{
    return (flags & kRasterNodeAxisLatitude) != 0;
}

// Works on a copy because the stored check value lies inside the covered bytes and has to count as
// zero; the caller passes the header just as read.
u32 RasterMapCrc(const u8* head36, const u8* tail64)
{
    u8 checked[kRasterCrcHeadBytes];
    std::memcpy(checked, head36, sizeof checked);
    std::memset(checked + kRasterCrcAt, 0, 4);
    uLong crc = crc32(0L, checked, sizeof checked);
    crc = crc32(crc, tail64, kRasterCrcTailBytes);
    return static_cast<u32>(crc);
}

// ---- CRasterLevel -----------------------------------------------------------

template <class Stop, class Tile> bool CRasterLevel::Walk(i32 start, const MapRect& keys, Stop stop, Tile tile) const
{
    // Depth first, the lower half before the upper; an explicit stack keeps a
    // hostile chain of nodes off the call stack. keys: maxX north, minY west,
    // minX south, maxY east (a point is a box of no size).
    std::vector<i32> pending{start};
    u32 visits = 0;
    while (!pending.empty() && !stop())
    {
        const i32 n = pending.back();
        pending.pop_back();
        // A child link of -1 ends here, before the cast to u32 and without counting as a visit.
        if (n < 0)
            continue;
        if (++visits > GetNodeCount())
            return false;
        // A child index beyond the node table comes back as the default node, whose absent flag
        // ends the branch.
        const RasterIndexNode node = m_owner->ReadIndexNode(m_number, static_cast<u32>(n));
        if (node.IsAbsent())
            continue;
        // A leaf's own range is not tested; the callback decides by each tile's rectangle.
        if (node.IsLeaf())
        {
            if (node.left == kRasterNone)
                continue;
            for (u32 number : m_owner->ReadTileList(m_number, static_cast<u32>(node.left)))
            {
                const RasterTileEntry entry = m_owner->ReadTileEntry(m_number, number);
                if (entry.HasPayload() && tile(number, entry))
                    break;
            }
            continue;
        }
        // The keys' upper and lower end on the node's axis.
        const i32 upper = node.IsLatitudeAxis() ? keys.maxX : keys.maxY;
        const i32 lower = node.IsLatitudeAxis() ? keys.minX : keys.minY;
        if (upper < node.lo || lower > node.hi)
            continue;
        // For a range of 0 to 100 the middle is 50: keys 20 to 40 go left, 60 to 70 go right, and
        // 40 to 50 go both ways, since keys that touch the middle may have tiles in either half.
        const i32 mid = Middle(node);
        if (upper < mid)
            pending.push_back(node.left);
        else if (lower > mid)
            pending.push_back(node.right);
        else
        {
            // Pushed in reverse, because the last node pushed is the first popped.
            pending.push_back(node.right);
            pending.push_back(node.left);
        }
    }
    return true;
}

bool CRasterLevel::ContainsPoint(const CGeoPoint& p, i32 node) const
{
    const MapPoint point{p.lat, p.lon};
    bool found = false;
    // The point serves as both ends of the keys. A hit sets found, which ends the leaf's list and
    // then, through stop, the walk.
    const bool whole = Walk(
        node, MapRect{p.lat, p.lon, p.lat, p.lon}, [&] { return found; },
        [&](u32, const RasterTileEntry& entry) { return found = PointInRect(entry.Rect(), point) != 0; });
    return whole && found;
}

void CRasterLevel::CollectTiles(const MapRect& box, std::set<u32>& tiles, i32 node) const
{
    // A walk that runs into a cycle adds nothing.
    std::set<u32> grown = tiles;
    // The limit is tested between nodes, so a leaf that passes it is still taken whole: 48 tiles
    // and a leaf with 10 new ones make 58. Tiles already in the caller's set count too.
    const bool whole = Walk(
        node, box, [&] { return grown.size() > CRasterMapDb::kMaxCollectedTiles; },
        [&](u32 number, const RasterTileEntry& entry) {
            if (RectsOverlap(entry.Rect(), box))
                grown.insert(number);
            return false;
        });
    if (whole)
        tiles.swap(grown);
}

// ---- CRasterMapDb -----------------------------------------------------------

CRasterMapDb::CRasterMapDb(const CStr& path)
{
    if (!m_file.Open(WideToUtf8String(path)))
        return;
    // After a refusal m_ok stays false, so queries give their defaults, but the code, words and
    // bounds may still hold what was parsed before the failing check.
    if (!ReadHeader())
    {
        m_levels.clear();
        m_file.Close();
        return;
    }
    m_ok = true;
}

CRasterMapDb::~CRasterMapDb() = default;

bool CRasterMapDb::ReadAt(u64 offset, void* buffer, size_t n) const
{
    return m_file.ReadAt(offset, buffer, n) == n;
}

bool CRasterMapDb::ReadHeader()
{
    const u64 size = m_file.Size();
    u8 head[kRasterHeaderSize];
    u8 tail[kRasterCrcTailBytes];
    // The size is tested first because size - 64 would wrap for a shorter file. In a small file
    // the head and tail may overlap.
    if (size < kRasterCrcTailBytes || !ReadAt(0, head, kRasterCrcHeadBytes) ||
        !ReadAt(size - kRasterCrcTailBytes, tail, sizeof tail))
        return false;
    if (std::memcmp(head, kRasterMagic, sizeof kRasterMagic) != 0)
        return false;

    ByteReader r(head, kRasterCrcHeadBytes);
    u32 stored = 0;
    r.Seek(kRasterCrcAt);
    r.ReadU32(stored);
    if (RasterMapCrc(head, tail) != stored)
        return false;

    // The whole header, bytes 36..39 included.
    if (!ReadAt(0, head, sizeof head))
        return false;
    r = ByteReader(head, sizeof head);
    r.Seek(kRasterCodeAt);
    const u8* code = nullptr;
    r.ReadView(code, kRasterCodeSize);
    m_code = CStrA(code, kRasterCodeSize);
    r.ReadU32(m_word12);
    r.ReadU32(m_word16);
    r.ReadU32(m_levelCount);
    for (i32& b : m_bounds)
        r.ReadI32(b);
    if (m_word16 != 0)
        return false;
    // Every level record takes at least its fixed fields: a count the file
    // cannot hold is a damaged header.
    if (m_levelCount > (size - kRasterHeaderSize) / kRasterLevelFixedSize)
        return false;

    u64 at = kRasterHeaderSize;
    m_levels.reserve(m_levelCount);
    for (u32 i = 0; i < m_levelCount; ++i)
    {
        auto level = std::make_unique<CRasterLevel>(this, i);
        // The result is not needed here: a refused level keeps its slot, so level numbers still
        // match the file, and its own flag bars it from queries. If the fixed fields cannot be
        // read, the offset does not move and the next level tries the same place.
        ReadLevelRecord(*level, at);
        m_levels.push_back(std::move(level));
    }
    return true;
}

bool CRasterMapDb::ReadLevelRecord(CRasterLevel& level, u64& at)
{
    u8 fixed[kRasterLevelFixedSize];
    if (!ReadAt(at, fixed, sizeof fixed))
        return false;
    ByteReader r(fixed, sizeof fixed);
    u32 recordSize = 0;
    r.ReadU32(recordSize);
    const u64 recordStart = at + kRasterLevelSizeFieldSize;
    for (double& v : level.m_values)
    {
        u64 bits = 0;
        r.ReadU64(bits);
        v = ToDouble(bits);
    }
    // The name runs to its first zero unit, or fills the field.
    char16_t name[kRasterLevelNameUnits];
    // The full length doubles as "no zero seen yet", so only the first zero sets it. The loop
    // still reads all 256 units, which leaves the reader at the five words that follow.
    u32 length = kRasterLevelNameUnits;
    for (u32 i = 0; i < kRasterLevelNameUnits; ++i)
    {
        u16 unit = 0;
        r.ReadU16(unit);
        name[i] = unit;
        if (unit == 0 && length == kRasterLevelNameUnits)
            length = i;
    }
    level.m_name = CStr(name, length);
    for (u32& w : level.m_words)
        r.ReadU32(w);
    // A record at 40 with 3 nodes, 4 list words and 2 tiles has its tables at 616, 676 and 692,
    // ending at 804, so its size word must be at least 760. The u64 factors keep large counts from
    // wrapping in 32 bits.
    level.m_nodeTableAt = at + kRasterLevelFixedSize;
    level.m_listTableAt = level.m_nodeTableAt + u64{kRasterNodeSize} * level.GetNodeCount();
    level.m_tileTableAt = level.m_listTableAt + u64{4} * level.GetListWordCount();
    const u64 tablesEnd = level.m_tileTableAt + u64{kRasterTileEntrySize} * level.GetTileCount();
    // Advances by the stored size, not to the end of the tables, and does so even when the level
    // is then refused, so the next record can still be found.
    at = recordStart + recordSize;
    // The tables lie inside the record, and the record inside the file.
    level.m_ok = tablesEnd <= at && at <= m_file.Size();
    return level.m_ok;
}

// Checks only the number; the level returned may be one that was refused, so callers look at IsOk.
const CRasterLevel* CRasterMapDb::GetLevel(u32 n) const
{
    return n < m_levels.size() ? m_levels[n].get() : nullptr;
}

const CRasterLevel* CRasterMapDb::UsableLevel(u32 n) const
{
    const CRasterLevel* level = GetLevel(n);
    return m_ok && level && level->IsOk() ? level : nullptr;
}

// The caller must have checked key.second against the table's count. Node 7 of a table at 616 is
// read at 756. Caching the default after a failed read means it is not retried while the key stays
// cached.
template <u32 Size, class T>
T CRasterMapDb::ReadRecord(LruMap<Key, T>& cache, Key key, u64 tableAt, T (*parse)(const u8*))
{
    if (const T* cached = cache.Find(key))
        return *cached;
    u8 bytes[Size];
    T record;
    if (ReadAt(tableAt + u64{Size} * key.second, bytes, Size))
        record = parse(bytes);
    cache.Insert(key, record);
    return record;
}

RasterIndexNode CRasterMapDb::ReadIndexNode(u32 level, u32 n)
{
    const CRasterLevel* l = UsableLevel(level);
    if (!l || n >= l->GetNodeCount())
        return RasterIndexNode();
    return ReadRecord<kRasterNodeSize>(m_nodes, {level, n}, l->m_nodeTableAt, ParseNode);
}

std::vector<u32> CRasterMapDb::ReadTileList(u32 level, u32 start)
{
    const CRasterLevel* l = UsableLevel(level);
    if (!l || start >= l->GetListWordCount())
        return {};
    if (const std::vector<u32>* cached = m_lists.Find({level, start}))
        return *cached;
    // Read in pieces up to the terminator; a list that reaches the end of the
    // table without one is refused (kept as empty).
    std::vector<u32> list;
    bool ended = false;
    u32 index = start;
    u8 chunk[256];
    while (!ended && index < l->GetListWordCount())
    {
        // A piece holds 64 words, cut short at the end of the table: a 70-word table read from
        // word 0 takes 64 and then 6.
        const u32 words = std::min<u32>(sizeof chunk / 4, l->GetListWordCount() - index);
        if (!ReadAt(l->m_listTableAt + u64{4} * index, chunk, words * 4))
            break;
        ByteReader r(chunk, words * 4);
        for (u32 i = 0; i < words && !ended; ++i)
        {
            u32 word = 0;
            r.ReadU32(word);
            if (word == kRasterListEnd)
                ended = true;
            else
                list.push_back(word);
        }
        index += words;
    }
    // Reached by a failed read as well as by a missing terminator; a partial list is never
    // returned.
    if (!ended)
        list.clear();
    m_lists.Insert({level, start}, list);
    return list;
}

RasterTileEntry CRasterMapDb::ReadTileEntry(u32 level, u32 i)
{
    const CRasterLevel* l = UsableLevel(level);
    if (!l || i >= l->GetTileCount())
        return RasterTileEntry();
    return ReadRecord<kRasterTileEntrySize>(m_entries, {level, i}, l->m_tileTableAt, ParseEntry);
}

void CRasterMapDb::FindTiles(u32 level, const std::vector<CGeoPoint>& points, std::vector<u32>& out)
{
    out.clear();
    if (points.empty())
        return;
    // Starts as a box of no size on the first point, since ExtendMapRect needs a valid rectangle.
    // Points (10, 5) and (20, 3) give north 20, west 3, south 10, east 5.
    MapRect box{points[0].lat, points[0].lon, points[0].lat, points[0].lon};
    for (size_t i = 1; i < points.size(); ++i)
        ExtendMapRect(box, MapPoint{points[i].lat, points[i].lon});
    FindTilesInBox(level, box, out);
}

void CRasterMapDb::FindTilesInBox(u32 level, const MapRect& box, std::vector<u32>& out)
{
    out.clear();
    const CRasterLevel* l = UsableLevel(level);
    if (!l)
        return;
    // The set drops tiles listed in several leaves and supplies the ascending order.
    std::set<u32> tiles;
    l->CollectTiles(box, tiles, 0);
    for (u32 tile : tiles)
        if (ReadTileEntry(level, tile).HasPayload())
            out.push_back(tile);
}

bool CRasterMapDb::ReadTilePayload(const RasterTileEntry& entry, std::vector<u8>& out) const
{
    out.clear();
    // The size cap comes before the resize, so it also bounds the allocation. The end is summed in
    // 64 bits: offset 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32.
    if (!m_ok || !entry.HasPayload() || entry.payloadSize > kRasterMaxPayload ||
        u64{entry.payloadOffset} + entry.payloadSize > m_file.Size())
        return false;
    out.resize(entry.payloadSize);
    if (!ReadAt(entry.payloadOffset, out.data(), out.size()))
    {
        out.clear();
        return false;
    }
    return true;
}
