// The spatial point-of-interest index of an address database: per category
// a k-d tree over its points, whose leaves list point records (section 5).
// All categories share one node table and one leaf table, both raw (not in
// a section) and found through header words 19 and 20:
//
//   node table  u32 node count N, u32 packed size P, P bytes that zlib's
//               uncompress turns into exactly N nodes of 36 bytes
//   node        i32 bounds (max latitude, min longitude, min latitude, max
//               longitude), i32 split value, u32 leaf number (all ones for
//               an inner node), u32 first child (the side up to the split),
//               u32 second child (the side from the split on; all ones: no
//               child), u8 axis (0 splits longitude, else latitude), 3 unused
//   leaf table  one u32 per leaf: the file offset of its list
//   leaf list   u32 count C; when C is not 0, u32 packed size P and P bytes
//               that uncompress into exactly C u32 record numbers
//
// A category record's spatial index slot is the index of its root node. The
// reader (this file, for CGeocoder) and the writer (tools/addresswrite)
// share these constants. Everything read is checked: sizes against the file
// and against what zlib can produce from the packed bytes, node and child
// indices against the table, leaf offsets against the file; a walk ends
// after as many node visits as the table has nodes, so a cycle is refused.
#pragma once

#include "core/data_file.h"
#include "core/geo.h"
#include "core/types.h"

#include <set>
#include <vector>

inline constexpr u32 kPoiKdNodeSize = 36;
inline constexpr u32 kPoiNoNode = 0xFFFFFFFFu; // no child; as leaf number: an inner node
inline constexpr u8 kPoiSplitLongitude = 0;
inline constexpr u8 kPoiSplitLatitude = 1;
// Deflate never packs better than 1032 : 1; a larger claimed size is corrupt.
inline constexpr u32 kZlibMaxRatio = 1032;
// No table or leaf of an address database comes near this.
inline constexpr u32 kPoiIndexMaxUnpacked = 64u << 20;

struct PoiKdNode
{
    CGeoRect bounds{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    i32 split = 0x7FFFFFFF;
    u32 leaf = kPoiNoNode;
    u32 first = kPoiNoNode;
    u32 second = kPoiNoNode;
    u8 axis = kPoiSplitLongitude;

    bool IsLeaf() const { return leaf != kPoiNoNode; }
};

// Unpacks exactly `size` bytes from a zlib stream; false on a corrupt
// stream, one that gives more or fewer bytes, or a size beyond what the
// packed bytes can hold.
bool UncompressExactly(const u8* packed, size_t packedSize, u32 size, std::vector<u8>& out);

// Reads the node table at offset. False (out empty) when the table does not
// lie in the file or does not unpack to exactly N nodes.
bool ReadPoiNodeTable(CDataFile& file, u32 offset, std::vector<PoiKdNode>& out);

// The record numbers of leaf `leaf` through the leaf table at leafTable.
bool ReadPoiLeaf(CDataFile& file, u32 leafTable, u32 leaf, std::vector<u32>& out);

// Collects the record numbers of the leaves that rect reaches from node,
// ascending in `found`, until found holds limit of them. Inner nodes whose
// bounds rect does not overlap, or overlaps only along an edge, are skipped;
// the points of a reached leaf are not tested against rect. 1 on success
// (also for node kPoiNoNode); 0 when a node index lies beyond the table, the
// walk visits more nodes than the table has, or a leaf cannot be read.
u32 WalkPoiKdTree(CDataFile& file, u32 leafTable, const std::vector<PoiKdNode>& nodes, u32 node, const CGeoRect& rect,
                  std::set<u32>& found, u32 limit);
