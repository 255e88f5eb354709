// PNG decoding through libpng, from bytes held in memory (skin images, icons,
// style images, raster tiles). Every colour type, bit depth, tRNS and
// interlacing load; 16-bit channels are reduced to 8 bits. A corrupt or
// truncated file is a failed result: libpng's errors are caught and
// everything it allocated is freed.
//
// DecodePng, ReadPngSize and PngMemoryRead. libpng errors jump back to one
// recovery point (no C++ object in the frames between) and free everything;
// PngMemoryRead fails on a read past the data; PNGs over 2^24 pixels are
// refused; 16-bit channels are stripped to 8; every colour type, tRNS and
// interlacing load. CGraphics::CreateImage takes the size from a file's head
// (null for data that is neither ".api" nor PNG); image_loading.cpp loads
// both.
#pragma once

#include "core/types.h"

#include <png.h>

#include <cstddef>
#include <memory>

// The read cursor of PngMemoryRead: the file's bytes and how far libpng has read.
struct PngMemorySource
{
    const u8* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// libpng read callback for images in memory. The read structure's io pointer
// is a PngMemorySource. Copies count bytes and advances the cursor; a read
// that would pass the end of the bytes is a libpng error, so nothing beyond
// them is ever read.
void PngMemoryRead(png_structp png, png_bytep out, size_t count);

// Largest PNG the decoder takes on: its 32-bit pixels would fill 64 MiB.
constexpr i32 kMaxPngSide = 32767;
constexpr i64 kMaxPngPixels = i64{1} << 24;

// Width and height from the PNG's header (signature and IHDR, checked by
// libpng); false for data that is not a PNG or a size beyond the limits.
bool ReadPngSize(const u8* data, size_t size, i32& width, i32& height);

// Decodes a whole PNG into width x height words 0xAARRGGBB, rows from the
// top; an image without alpha reads as alpha 0xFF. False (and no pixels) on
// any decoding error.
bool DecodePng(const u8* data, size_t size, i32& width, i32& height, std::unique_ptr<u32[]>& pixels);
