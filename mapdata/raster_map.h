// A raster map: one ".rdb" file (layout in mapdata/raster_format.h) of
// pre-rendered 256 x 256 tiles in one or more levels, each level with a
// two-dimensional tree over its tiles and a table of tiles with their corner
// points and packed images. CRasterMapDb checks the header and its CRC, reads
// the level records and answers the index queries through three small LRU
// caches (500 nodes, 100 tile lists, 100 tile entries); the texture manager
// reads tile payloads through it and decodes them (mapdata/raster_tile.h).
//
// Faults in a file are refused rather than followed: a level whose tables do
// not fit its record or the file is not used (its queries give the
// defaults); a tile list without its terminator inside the table is empty;
// a tree walk that visits more nodes than the level has (a cycle, or a node
// reached twice) stops and finds nothing; a payload outside the file is not
// read. Main thread only.
//
// The file is opened by OS path (platform/file.h, pread). Checked on opening:
// the magic, the CRC-32 (RasterMapCrc), the zero word 16 and a level count
// the file can hold; then the level records (CRasterLevel: pixel size, name,
// node, tile-list and tile tables). Queries: ReadIndexNode, ReadTileList,
// ReadTileEntry, ContainsPoint (PointInRect, wrapping), CollectTiles and
// FindTiles (RectsOverlap; they stop past 50 tiles; walks use an explicit
// stack), ReadTilePayload (refused outside the file or above 1 MiB).
#pragma once

#include "core/geo.h"
#include "core/lru_map.h"
#include "core/str.h"
#include "core/types.h"
#include "mapdata/query_area.h"
#include "platform/file.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

// The check value of a raster map: zlib's CRC-32 over header bytes 0..35
// with bytes 4..7 taken as zero, continued over the file's last 64 bytes.
u32 RasterMapCrc(const u8* head36, const u8* tail64);

struct RasterIndexNode
{
    i32 lo = 0x7fffffff;
    i32 hi = 0x7fffffff;
    i32 left = -1; // a leaf: the first word of its tile list
    i32 right = -1;
    u32 flags = 0x8000; // absent by default

    bool IsAbsent() const;
    bool IsLeaf() const;
    bool IsLatitudeAxis() const;
};

// A rectangle (north, west, south, east) and the corner points (latitude,
// longitude) of a tile, in 1/3,600,000 degree.
struct RasterTileEntry
{
    i32 corners[4][2] = {
        {0x7fffffff, 0x7fffffff}, {0x7fffffff, 0x7fffffff}, {0x7fffffff, 0x7fffffff}, {0x7fffffff, 0x7fffffff}};
    i32 north = 0x7fffffff;
    i32 west = 0x7fffffff;
    i32 south = 0x7fffffff;
    i32 east = 0x7fffffff;
    u32 payloadOffset = 0;
    u32 payloadSize = 0;

    bool HasPayload() const { return payloadOffset != 0 && payloadSize != 0; }
    // The rectangle with latitude as x and longitude as y, the order of the
    // rectangle tests (mapdata/query_area.h).
    MapRect Rect() const { return MapRect{north, west, south, east}; }
};

class CRasterMapDb;

class CRasterLevel
{
public:
    CRasterLevel(CRasterMapDb* owner, u32 number) : m_owner(owner), m_number(number) {}

    bool IsOk() const { return m_ok; }
    u32 GetNumber() const { return m_number; }
    double GetPixelSize() const { return m_values[4]; }
    double GetValue(u32 i) const { return i < 5 ? m_values[i] : 0; }
    const CStr& GetName() const { return m_name; }
    u32 GetWord(u32 i) const { return i < 5 ? m_words[i] : 0; }
    u32 GetNodeCount() const { return m_words[2]; }
    u32 GetListWordCount() const { return m_words[3]; }
    u32 GetTileCount() const { return m_words[4]; }

    // True when the point (latitude, longitude) lies in the rectangle of a
    // tile with a payload, searching from the node (0, the root).
    bool ContainsPoint(const CGeoPoint& p, i32 node) const;
    // Adds to the set the tiles with a payload whose rectangle overlaps the
    // box (north, west, south, east); stops descending past 50 tiles.
    void CollectTiles(const MapRect& box, std::set<u32>& tiles, i32 node) const;

private:
    friend class CRasterMapDb;

    // The walk behind both queries: the leaves of the nodes whose ranges
    // reach the keys, tile(number, entry) for each tile with a payload (true
    // ends that leaf's list); stop() is asked before each node. False when
    // the walk visits more nodes than the level holds.
    template <class Stop, class Tile> bool Walk(i32 start, const MapRect& keys, Stop stop, Tile tile) const;

    CRasterMapDb* m_owner;
    u32 m_number;
    bool m_ok = false;
    double m_values[5] = {};
    CStr m_name;
    u32 m_words[5] = {};
    u64 m_nodeTableAt = 0;
    u64 m_listTableAt = 0;
    u64 m_tileTableAt = 0;
};

class CRasterMapDb
{
public:
    static constexpr u32 kNodeCacheSize = 500;
    static constexpr u32 kListCacheSize = 100;
    static constexpr u32 kEntryCacheSize = 100;
    static constexpr u32 kMaxCollectedTiles = 50;

    // Opens and checks the file (an OS path); IsOk tells whether it is usable.
    explicit CRasterMapDb(const CStr& path);
    ~CRasterMapDb();
    CRasterMapDb(const CRasterMapDb&) = delete;
    CRasterMapDb& operator=(const CRasterMapDb&) = delete;

    bool IsOk() const { return m_ok; }
    // The header code: four bytes as stored.
    const CStrA& GetCode() const { return m_code; }
    u32 GetHeaderWord12() const { return m_word12; }
    u32 GetHeaderWord16() const { return m_word16; }
    // The four i32 at offset 24 (0x7fffffff until read).
    const i32* GetHeaderBounds() const { return m_bounds; }

    u32 GetLevelCount() const { return static_cast<u32>(m_levels.size()); }
    // Level n; null for a missing level.
    const CRasterLevel* GetLevel(u32 n) const;

    // The defaults (an absent node, an empty list, an entry without payload)
    // for a closed database, a level beyond the count, a level not read
    // whole or an index beyond its table.
    RasterIndexNode ReadIndexNode(u32 level, u32 n);
    std::vector<u32> ReadTileList(u32 level, u32 start);
    RasterTileEntry ReadTileEntry(u32 level, u32 i);

    // The tiles with a payload that overlap the bounding box of the points,
    // in ascending number; out is emptied first.
    void FindTiles(u32 level, const std::vector<CGeoPoint>& points, std::vector<u32>& out);
    void FindTilesInBox(u32 level, const MapRect& box, std::vector<u32>& out);

    // Reads the payload of a tile entry; false (out empty) without a payload,
    // for one larger than kRasterMaxPayload or one that does not lie inside
    // the file.
    bool ReadTilePayload(const RasterTileEntry& entry, std::vector<u8>& out) const;

    // Entries held by the three caches, for tests.
    size_t GetCachedNodeCount() const { return m_nodes.Size(); }
    size_t GetCachedListCount() const { return m_lists.Size(); }
    size_t GetCachedEntryCount() const { return m_entries.Size(); }
    bool IsEntryCached(u32 level, u32 i) const { return m_entries.Contains({level, i}); }

private:
    using Key = std::pair<u32, u32>;

    bool ReadHeader();
    bool ReadLevelRecord(CRasterLevel& level, u64& at);
    // The level for a query, or null (missing, or not read whole).
    const CRasterLevel* UsableLevel(u32 level) const;
    bool ReadAt(u64 offset, void* buffer, size_t n) const;
    // Record key.second of a table of Size-byte records, through its cache; a
    // failed read gives (and caches) the default record.
    template <u32 Size, class T> T ReadRecord(LruMap<Key, T>& cache, Key key, u64 tableAt, T (*parse)(const u8*));

    bool m_ok = false;
    plat::RandomAccessFile m_file;
    std::vector<std::unique_ptr<CRasterLevel>> m_levels;
    LruMap<Key, RasterIndexNode> m_nodes{kNodeCacheSize};
    LruMap<Key, std::vector<u32>> m_lists{kListCacheSize};
    LruMap<Key, RasterTileEntry> m_entries{kEntryCacheSize};
    CStrA m_code;
    u32 m_word12 = 0;
    u32 m_word16 = 0;
    u32 m_levelCount = 0;
    i32 m_bounds[4] = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
};
