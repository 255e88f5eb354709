// Opens arbitrary bytes as a raster map file and runs every query on it: the
// levels, point tests and box walks over the index, tile lists and entries,
// and the payloads of the tiles found, decoded. The CRC is fixed up first
// for most inputs, so that mutations reach the level records and the index
// instead of stopping at the header check.
#include "mapdata/raster_map.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/raster_format.h"
#include "mapdata/raster_tile.h"
#include "tools/rdbwrite/rdb_writer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
int MemoryFile()
{
    static int fd = memfd_create("raster", 0);
    return fd;
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = MemoryFile();
    if (fd < 0 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    if (!bytes.empty() && (bytes.back() & 7) != 0)
        SealRasterMap(bytes);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return 0;

    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CRasterMapDb db(Utf8ToWide(path.c_str(), path.size()));
    if (!db.IsOk())
    {
        Check(db.GetLevelCount() == 0);
        return 0;
    }
    for (u32 level = 0; level < db.GetLevelCount() && level < 8; ++level)
    {
        const CRasterLevel* l = db.GetLevel(level);
        Check(l != nullptr);
        const RasterIndexNode root = db.ReadIndexNode(level, 0);
        // Points and boxes around the root's range and the header's bounds.
        const i32* b = db.GetHeaderBounds();
        const CGeoPoint points[] = {CGeoPoint(b[0], b[1]), CGeoPoint(b[2], b[3]), CGeoPoint(root.lo, root.hi),
                                    CGeoPoint((root.lo / 2) + (root.hi / 2), root.lo), CGeoPoint(0, 0)};
        for (const CGeoPoint& p : points)
            l->ContainsPoint(p, 0);
        std::vector<u32> found;
        db.FindTiles(level, {points[0], points[1]}, found);
        db.FindTiles(level, {points[2], points[3], points[4]}, found);
        db.FindTilesInBox(level, MapRect{0x7fffffff, -0x7fffffff, -0x7fffffff, 0x7fffffff}, found);
        u32 decoded = 0;
        for (u32 tile : found)
        {
            const RasterTileEntry e = db.ReadTileEntry(level, tile);
            Check(e.HasPayload());
            std::vector<u8> payload;
            if (decoded < 4 && db.ReadTilePayload(e, payload))
            {
                Check(payload.size() == e.payloadSize);
                DecodeRasterTile(payload.data(), payload.size());
                ++decoded;
            }
        }
        for (u32 word = 0; word < l->GetListWordCount() && word < 16; ++word)
            db.ReadTileList(level, word);
        for (u32 node = 0; node < l->GetNodeCount() && node < 16; ++node)
            db.ReadIndexNode(level, node);
    }
    Check(db.GetCachedNodeCount() <= CRasterMapDb::kNodeCacheSize);
    Check(db.GetCachedListCount() <= CRasterMapDb::kListCacheSize);
    Check(db.GetCachedEntryCount() <= CRasterMapDb::kEntryCacheSize);
    return 0;
}
