// The images of raster map tiles: a decoded block (layout in
// mapdata/raster_format.h) turned into a 256 x 256 RGB picture, bottom row
// first, ready to upload as a texture.
//
// DecodeRasterTile unpacks a payload's LZMA block (DecodeLzmaBlock) into the
// one shared image; a length word outside the payload, or a stream short of
// the 25,088-byte block, is refused. RasterBlockColors is shared with the
// writer's encoder (tools/rdbwrite/).
#pragma once

#include "core/types.h"

#include <cstddef>

// An RGB565 colour as 8-bit red, green and blue, each rounded down.
void WidenRgb565(u16 color, u32 out[3]);

// The four colours of a 4 x 4 block from its two RGB565 end colours, as
// bytes red, green, blue: each channel widened to 8 bits (rounded down), then
// colour 0 = c0, colour 3 = c1, colour 1 = 2 c0 / 3 + c1 / 3 and colour 2 =
// c0 / 3 + 2 c1 / 3, each third rounded down before the sum. The writer's
// block encoder measures its choices with the same colours.
void RasterBlockColors(u16 c0, u16 c1, u8 out[4][3]);

// Unpacks a decoded block of kRasterDecodedSize bytes into image (256 rows of
// 768 bytes, stored row 0 written last).
void ExpandRasterBlock(const u8* block, u8* image);

// Decodes a tile payload into the image buffer shared by every decode (valid
// until the next one; main thread only). Null for a null or empty payload, a
// length word that runs past the payload or is shorter than the LZMA header,
// bad LZMA properties, a stream that fails or ends before the 25,088 bytes of
// a block, or a claimed decoded size below that.
const u8* DecodeRasterTile(const u8* payload, size_t size);
