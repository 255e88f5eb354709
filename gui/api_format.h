// The program's own palette image file (".api"), little-endian:
//
//   0  "API"
//   3  flags: bit 0 alpha plane present, bit 1 body compressed with zlib
//   4  width (u32)
//   8  height (u32)
//  12  the body, stored as it is
//  12  or, compressed: the length of the zlib stream (u32), then the stream
//      from offset 16, which inflates to exactly the body
//
// The body is the palette (256 x red, green, blue), width x height index
// bytes (rows from the top) and, when flagged, the alpha plane of
// ((width + 1) / 2) x height bytes holding 4-bit alpha values (even x in the
// low nibble, odd x in the high nibble).
//
// Shared by the reader (gui/image_loading.cpp) and the writer
// (tools/apiwrite/api_writer.cpp).
//
// Sizes are computed in 64 bits and capped (32767 a side, 2^26 pixels) and
// checked before use; a compressed body must inflate to exactly its size and
// is refused before allocation when the stream is too short to hold it. The
// writer is tools/apiwrite (EncodeApiImage, ApiImageFromPng, EncodePng for
// fixtures of any colour type, MakePhotoLikeImage; `apiwrite [-z] in.png
// out.api`).
#pragma once

#include "core/types.h"

#include <cstddef>

namespace api
{
constexpr u8 kMagic[3] = {'A', 'P', 'I'};
constexpr size_t kHeadSize = 12;
constexpr size_t kCompressedHeadSize = 16;
constexpr u8 kFlagAlpha = 1;
constexpr u8 kFlagCompressed = 2;
constexpr size_t kPaletteSize = 256 * 3;

// Largest side and pixel count either side of the format accepts. A file
// claiming more is refused before anything is allocated.
constexpr u32 kMaxSide = 32767;
constexpr u64 kMaxPixels = u64{1} << 26;

constexpr u64 AlphaPlaneSize(u64 width, u64 height)
{
    return (width + 1) / 2 * height;
}

// The body size in 64 bits, so that sizes read from a file cannot wrap; 0
// for a size outside 1..kMaxSide on either side or beyond kMaxPixels.
constexpr u64 BodySize(u64 width, u64 height, bool alpha)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        return 0;
    return kPaletteSize + width * height + (alpha ? AlphaPlaneSize(width, height) : 0);
}
} // namespace api
