// Layout of the raster map files (".rdb" in "rdb_data/"), shared by the reader
// (mapdata/raster_map.cpp, mapdata/raster_tile.cpp) and the writer
// (tools/rdbwrite/rdb_writer.cpp). All integers little-endian; f64 is an
// IEEE 754 double. Geographic values are i32 in 1/3,600,000 degree, a point
// is (latitude, longitude), a rectangle (north, west, south, east).
//
//   0     header, 40 bytes: "rdb\0", u32 CRC-32, 4-byte code (ASCII, zero
//         padded; the map list shows its first three characters), u32 kept,
//         u32 zero, u32 level count, four i32 kept
//   40    level records, one after another; each a u32 size (the bytes that
//         follow it) and then:
//           four f64 kept, f64 pixel size, 512-byte UTF-16LE name (to the
//           first zero unit), two u32 kept, u32 node count, u32 tile-list
//           word count, u32 tile count, the node table (20-byte nodes, node 0
//           the root), the tile-list table (u32 tile numbers, each list ending
//           with 0xFFFFFFFF), the tile table (56-byte entries); tile payloads
//           may follow inside the record, which the size skips.
//
// The CRC-32 (zlib's) runs over header bytes 0 to 35, with bytes 4 to 7 taken
// as zero, and then on over the last 64 bytes of the file.
//
// Index node: i32 lo, i32 hi (its range on its axis), i32 left child (a
// leaf: first word of its tile list), i32 right child, u32 flags (bit 0 axis:
// 1 latitude, 0 longitude; bit 1 leaf; 0x8000 absent); -1 is "none".
// Tile entry: four corner points (0 lower-left, 1 lower-right, 2 upper-right,
// 3 upper-left of the image), the bounding rectangle, u32 payload offset
// (absolute) and u32 payload size; 0 in either means no image.
//
// Tile payload: u32 L (bytes from offset 8 to the end of the LZMA stream),
// u32 unused, then the 13-byte header of the classic .lzma format (5 property
// bytes, u64 decoded size) and the stream. The decoded block is a palette of
// 256 RGB565 colours, plane A and plane B (a palette index per 4 x 4 block:
// its end colours 0 and 1), and a u32 selector word per block (2 bits per
// pixel, pixel (x, y) at bits 8y + 2x). Blocks run left to right, top to
// bottom over the 256 x 256 image.
#pragma once

#include <cstdint>

inline constexpr char kRasterMagic[4] = {'r', 'd', 'b', '\0'};
inline constexpr uint32_t kRasterHeaderSize = 40;
inline constexpr uint32_t kRasterCrcAt = 4;
inline constexpr uint32_t kRasterCodeAt = 8;
inline constexpr uint32_t kRasterCodeSize = 4;
inline constexpr uint32_t kRasterKeptWordAt = 12;
inline constexpr uint32_t kRasterZeroWordAt = 16;
inline constexpr uint32_t kRasterLevelCountAt = 20;
inline constexpr uint32_t kRasterBoundsAt = 24;
// The CRC covers header bytes 0..35 (4..7 as zero) and the file's last 64.
inline constexpr uint32_t kRasterCrcHeadBytes = 36;
inline constexpr uint32_t kRasterCrcTailBytes = 64;

// Level record, offsets from the start of the record (its size word).
inline constexpr uint32_t kRasterLevelValuesAt = 4; // five f64, the pixel size last
inline constexpr uint32_t kRasterLevelValueCount = 5;
inline constexpr uint32_t kRasterPixelSizeIndex = 4;
inline constexpr uint32_t kRasterLevelNameAt = 44;
inline constexpr uint32_t kRasterLevelNameUnits = 256;
inline constexpr uint32_t kRasterLevelWordsAt = 556; // five u32
inline constexpr uint32_t kRasterLevelWordCount = 5;
inline constexpr uint32_t kRasterNodeCountIndex = 2; // of the five words
inline constexpr uint32_t kRasterListWordCountIndex = 3;
inline constexpr uint32_t kRasterTileCountIndex = 4;
inline constexpr uint32_t kRasterLevelFixedSize = 576; // the size word and the fields above
inline constexpr uint32_t kRasterLevelSizeFieldSize = 4;

inline constexpr uint32_t kRasterNodeSize = 20;
inline constexpr uint32_t kRasterTileEntrySize = 56;
inline constexpr uint32_t kRasterListEnd = 0xFFFFFFFFu;
inline constexpr int32_t kRasterNone = -1;
inline constexpr uint32_t kRasterNodeAxisLatitude = 1;
inline constexpr uint32_t kRasterNodeLeaf = 2;
inline constexpr uint32_t kRasterNodeAbsent = 0x8000;

// Tile images.
inline constexpr uint32_t kRasterTileSide = 256;
inline constexpr uint32_t kRasterBlockSide = 4;
inline constexpr uint32_t kRasterBlocksPerRow = kRasterTileSide / kRasterBlockSide;      // 64
inline constexpr uint32_t kRasterBlockCount = kRasterBlocksPerRow * kRasterBlocksPerRow; // 4096
inline constexpr uint32_t kRasterPaletteSize = 256;
inline constexpr uint32_t kRasterPaletteAt = 0;
inline constexpr uint32_t kRasterPlaneAAt = 512;
inline constexpr uint32_t kRasterPlaneBAt = 4608;
inline constexpr uint32_t kRasterSelectorsAt = 8704;
inline constexpr uint32_t kRasterDecodedSize = 25088;
// The decoded image: rows of 256 pixels of three bytes (red, green, blue),
// bottom row first.
inline constexpr uint32_t kRasterImageRowBytes = kRasterTileSide * 3;
inline constexpr uint32_t kRasterImageSize = kRasterImageRowBytes * kRasterTileSide; // 196,608

// Tile payload.
inline constexpr uint32_t kRasterPayloadLzmaAt = 8; // the 13-byte .lzma header
inline constexpr uint32_t kRasterPayloadLzmaHeader = 13;
inline constexpr uint32_t kRasterPayloadStreamAt = 21;
// Larger payloads are refused before anything is read: a tile's block packs
// to far less.
inline constexpr uint32_t kRasterMaxPayload = 1u << 20;
