/*
 * Turns the packed point index into vectors and answers a rectangle query with a set of record
 * numbers. The node table is read whole into memory, while leaf lists are fetched from the file
 * one by one during a walk. Both go through ReadPacked, which checks the claimed sizes against the
 * file, and UncompressExactly, which accepts a single unpacked length. The functions keep no
 * state, but they move the read position of the CDataFile they are given.
 */
#include "addressdb/poi_spatial_index.h"

#include "core/byte_reader.h"

#include <zlib.h>

#include <algorithm>

bool UncompressExactly(const u8* packed, size_t packedSize, u32 size, std::vector<u8>& out)
{
    out.clear();
    // Both limits are tested before the resize, so a false size costs no memory. For 100 packed
    // bytes the most accepted is 100 * 1032 = 103200; the product is taken in 64 bits so that it
    // cannot wrap.
    if (size > kPoiIndexMaxUnpacked || size > static_cast<u64>(packedSize) * kZlibMaxRatio)
        return false;
    out.resize(size);
    uLongf produced = size;
    // uncompress reports Z_BUF_ERROR when the stream holds more than size bytes.
    const int result = uncompress(out.data(), &produced, packed, static_cast<uLong>(packedSize));
    if (result != Z_OK || produced != size)
    {
        out.clear();
        return false;
    }
    return true;
}

namespace
{
// A u32 count and packed size at offset, then the packed bytes unpacked to
// count * itemSize bytes. A count of 0 with allowEmpty stops after it.
bool ReadPacked(CDataFile& file, u64 offset, u32 itemSize, bool allowEmpty, u32& count, std::vector<u8>& out)
{
    out.clear();
    const u64 fileSize = file.GetFileSize();
    u8 words[8];
    if (offset > fileSize || fileSize - offset < 4 || !file.Seek(static_cast<u32>(offset)) || !file.Read(words, 4))
        return false;
    ByteReader r(words, sizeof words);
    r.ReadU32(count);
    if (count == 0 && allowEmpty)
        return true;
    u32 packedSize = 0;
    // r spans both words, but its second half is filled only by the read in this condition, so the
    // order matters. The test for 8 keeps the later subtraction from wrapping, and the bound on
    // count keeps count * itemSize within 32 bits: for 36-byte nodes it is 67108864 / 36 =
    // 1864135.
    if (fileSize - offset < 8 || !file.Read(words + 4, 4) || !r.ReadU32(packedSize) ||
        packedSize > fileSize - offset - 8 || count > kPoiIndexMaxUnpacked / itemSize)
        return false;
    std::vector<u8> packed(packedSize);
    return file.Read(packed.data(), packedSize) &&
           UncompressExactly(packed.data(), packed.size(), count * itemSize, out);
}
} // namespace

bool ReadPoiNodeTable(CDataFile& file, u32 offset, std::vector<PoiKdNode>& out)
{
    out.clear();
    u32 count = 0;
    std::vector<u8> bytes;
    if (!ReadPacked(file, offset, kPoiKdNodeSize, /*allowEmpty=*/false, count, bytes))
        return false;
    out.resize(count);
    ByteReader r(bytes.data(), bytes.size());
    for (PoiKdNode& n : out)
    {
        // The size check above leaves room for every node.
        r.ReadI32(n.bounds.north);
        r.ReadI32(n.bounds.west);
        r.ReadI32(n.bounds.south);
        r.ReadI32(n.bounds.east);
        r.ReadI32(n.split);
        r.ReadU32(n.leaf);
        r.ReadU32(n.first);
        r.ReadU32(n.second);
        r.ReadU8(n.axis);
        r.Skip(3);
    }
    return true;
}

bool ReadPoiLeaf(CDataFile& file, u32 leafTable, u32 leaf, std::vector<u32>& out)
{
    out.clear();
    // Built in 64 bits, as 4 * leaf alone can pass 32. With the table at 1000, leaf 5 has its list
    // offset at 1020.
    const u64 entry = static_cast<u64>(leafTable) + 4ull * leaf;
    u8 word[4];
    if (entry > file.GetFileSize() || file.GetFileSize() - entry < 4 || !file.Seek(static_cast<u32>(entry)) ||
        !file.Read(word, 4))
        return false;
    u32 listOffset = 0;
    ByteReader(word, 4).ReadU32(listOffset);
    u32 count = 0;
    std::vector<u8> bytes;
    if (!ReadPacked(file, listOffset, 4, /*allowEmpty=*/true, count, bytes))
        return false;
    out.resize(bytes.size() / 4);
    ByteReader r(bytes.data(), bytes.size());
    for (u32& n : out)
        r.ReadU32(n);
    return true;
}

u32 WalkPoiKdTree(CDataFile& file, u32 leafTable, const std::vector<PoiKdNode>& nodes, u32 node, const CGeoRect& rect,
                  std::set<u32>& found, u32 limit)
{
    // Depth first, the first child's subtree before the second child, as a
    // loop: a corrupt table may chain its nodes far deeper than the stack.
    struct Step
    {
        u32 node;
        CGeoRect rect;
        bool second;       // take the second child of node (checked on the way back)
        bool beforeSplit;  // the rectangle ends before the split: no second child
    };
    std::vector<Step> steps{{node, rect, false, false}};
    u64 visits = 0;
    std::vector<u32> leafRecords;
    while (!steps.empty())
    {
        const Step step = steps.back();
        steps.pop_back();
        if (step.second)
        {
            // found is tested again here, since the first child's subtree may have filled it in
            // the meantime.
            if (found.size() < limit && !step.beforeSplit)
                steps.push_back({nodes[step.node].second, step.rect, false, false});
            continue;
        }
        if (step.node == kPoiNoNode)
            continue;
        // Only arrivals at a node are counted, not the way back to it, so an intact tree, which
        // reaches each node at most once, stays within the limit.
        if (step.node >= nodes.size() || ++visits > nodes.size())
            return 0;
        const PoiKdNode& n = nodes[step.node];
        if (n.IsLeaf())
        {
            if (found.size() >= limit)
                continue;
            if (!ReadPoiLeaf(file, leafTable, n.leaf, leafRecords))
                return 0;
            for (u32 record : leafRecords)
            {
                if (found.size() >= limit)
                    break;
                found.insert(record);
            }
            continue;
        }
        if (!RectsOverlap(step.rect, n.bounds))
            continue;
        CGeoRect clipped;
        clipped.north = std::min(step.rect.north, n.bounds.north);
        clipped.west = std::max(step.rect.west, n.bounds.west);
        clipped.south = std::max(step.rect.south, n.bounds.south);
        clipped.east = std::min(step.rect.east, n.bounds.east);
        if (clipped.west >= clipped.east || clipped.south >= clipped.north)
            continue;
        // The split is compared with the rectangle as it arrived, while the children get the
        // clipped one. For a range of 10 to 20, a split at 25 leaves only the first child, a split
        // at 5 only the second, and a split at 10 or 20 both.
        const bool byLongitude = n.axis == kPoiSplitLongitude;
        const i32 low = byLongitude ? step.rect.west : step.rect.south;
        const i32 high = byLongitude ? step.rect.east : step.rect.north;
        // Pushed before the first child, so that it is popped after that child's whole subtree.
        steps.push_back({step.node, clipped, true, high < n.split});
        if (low <= n.split)
            steps.push_back({n.first, clipped, false, false});
    }
    return 1;
}
