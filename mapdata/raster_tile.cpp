/*
 * Turns a packed tile payload into a 256 x 256 RGB image: the payload's sizes are checked, its
 * LZMA stream is unpacked into one block, and each 4 x 4 group of pixels is coloured from two
 * palette entries and their mixes. The result lives in one shared buffer that the next successful
 * decode overwrites, so a caller must use or copy it before then.
 */
#include "mapdata/raster_tile.h"

#include "core/byte_reader.h"
#include "core/data_file.h"
#include "mapdata/raster_format.h"

#include <vector>

namespace
{
// Rows of the last decoded tile; kept for the whole run.
u8 g_rasterImage[kRasterImageSize];
} // namespace

// Scales each channel to 0..255, rounding down: 31 gives 255 and 16 gives 131.
void WidenRgb565(u16 color, u32 out[3])
{
    out[0] = (color >> 11 & 31u) * 255 / 31;
    out[1] = (color >> 5 & 63u) * 255 / 63;
    out[2] = (color & 31u) * 255 / 31;
}

// Each term is divided on its own, so two equal ends of 131 mix to 87 + 43 = 130. Ends 255 and 0
// give 255, 170, 85, 0.
void RasterBlockColors(u16 c0, u16 c1, u8 out[4][3])
{
    u32 a[3], b[3];
    WidenRgb565(c0, a);
    WidenRgb565(c1, b);
    for (int ch = 0; ch < 3; ++ch)
    {
        out[0][ch] = static_cast<u8>(a[ch]);
        out[1][ch] = static_cast<u8>(2 * a[ch] / 3 + b[ch] / 3);
        out[2][ch] = static_cast<u8>(a[ch] / 3 + 2 * b[ch] / 3);
        out[3][ch] = static_cast<u8>(b[ch]);
    }
}

void ExpandRasterBlock(const u8* block, u8* image)
{
    ByteReader palette(block + kRasterPaletteAt, kRasterPaletteSize * 2);
    u16 colors[kRasterPaletteSize];
    for (u16& c : colors)
        palette.ReadU16(c);
    ByteReader selectors(block + kRasterSelectorsAt, kRasterBlockCount * 4);
    for (u32 k = 0; k < kRasterBlockCount; ++k)
    {
        u8 four[4][3];
        RasterBlockColors(colors[block[kRasterPlaneAAt + k]], colors[block[kRasterPlaneBAt + k]], four);
        u32 word = 0;
        selectors.ReadU32(word);
        // Block 65 starts at column 4, row 4, and fills image rows 251 down to 248.
        const u32 column = kRasterBlockSide * (k % kRasterBlocksPerRow);
        const u32 row = kRasterBlockSide * (k / kRasterBlocksPerRow);
        for (u32 y = 0; y < kRasterBlockSide; ++y)
        {
            // Stored row 0 is the top of the picture; the image starts at the bottom.
            u8* out = image + (kRasterTileSide - 1 - (row + y)) * kRasterImageRowBytes + 3 * column;
            for (u32 x = 0; x < kRasterBlockSide; ++x)
            {
                // Pixel (1, 2) takes bits 18 and 19.
                const u8* c = four[word >> (8 * y + 2 * x) & 3];
                out[3 * x] = c[0];
                out[3 * x + 1] = c[1];
                out[3 * x + 2] = c[2];
            }
        }
    }
}

const u8* DecodeRasterTile(const u8* payload, size_t size)
{
    if (!payload || size == 0)
        return nullptr;
    ByteReader r(payload, size);
    u32 length = 0;
    u64 decodedSize = 0;
    if (!r.ReadU32(length) || !r.Seek(kRasterPayloadLzmaAt + 5) || !r.ReadU64(decodedSize))
        return nullptr;
    // The stream must lie inside the payload and produce a whole block.
    if (length < kRasterPayloadLzmaHeader || length > size - kRasterPayloadLzmaAt ||
        static_cast<u32>(decodedSize) < kRasterDecodedSize)
        return nullptr;
    std::vector<u8> block;
    if (!DecodeLzmaBlock(payload + kRasterPayloadLzmaAt, length, kRasterDecodedSize, block))
        return nullptr;
    // Runs only after every check has passed, so a refused payload leaves the previous image
    // intact.
    ExpandRasterBlock(block.data(), g_rasterImage);
    return g_rasterImage;
}
