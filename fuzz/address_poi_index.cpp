// Fuzz target for the spatial point-of-interest index of an address database
// (addressdb/poi_spatial_index.h). The input is a u32 root node, a rectangle
// (four i32: max latitude, min longitude, min latitude, max longitude) and a
// file image whose header words 19 and 20 (offsets 76 and 80) give the node
// and leaf tables, read through an in-memory stream. A walk either fails or
// collects at most its limit of records.
#include "addressdb/poi_spatial_index.h"
#include "core/byte_reader.h"

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 20 + 84 || size > (1u << 20))
        return 0;
    ByteReader r(data, size);
    u32 root = 0;
    CGeoRect rect;
    r.ReadU32(root);
    r.ReadI32(rect.north);
    r.ReadI32(rect.west);
    r.ReadI32(rect.south);
    r.ReadI32(rect.east);
    std::vector<uint8_t> image(data + 20, data + size);
    u32 nodeTable = 0, leafTable = 0;
    ByteReader header(image.data(), image.size());
    header.Seek(76);
    header.ReadU32(nodeTable);
    header.ReadU32(leafTable);
    FILE* stream = fmemopen(image.data(), image.size(), "rb");
    if (!stream)
        return 0;
    CDataFile file(stream);
    std::vector<PoiKdNode> nodes;
    if (!ReadPoiNodeTable(file, nodeTable, nodes))
    {
        if (!nodes.empty())
            __builtin_trap();
        return 0;
    }
    const u32 limit = (root & 1) ? 64 : 0xFFFFFFFFu;
    std::set<u32> found;
    const u32 walked = WalkPoiKdTree(file, leafTable, nodes, root % (nodes.size() + 1), rect, found, limit);
    if (walked > 1 || found.size() > limit)
        __builtin_trap();
    return 0;
}
