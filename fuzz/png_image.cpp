// Fuzz target for the PNG image loader (libpng from memory, then the palette
// quantiser). Chunk checksums are recomputed after mutation so that the
// mutated contents reach the decoder instead of failing the checksum, and
// pictures larger than 256 x 256 are read for their size only, to keep each
// input cheap.
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/png_image.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
u32 BigEndian(const u8* p)
{
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3];
}

void FixChecksums(std::vector<u8>& png)
{
    size_t at = 8;
    while (at + 12 <= png.size())
    {
        const u32 length = BigEndian(&png[at]);
        if (length > png.size() - at - 12)
            return;
        const u32 crc = static_cast<u32>(crc32(0, &png[at + 4], length + 4));
        u8* out = &png[at + 8 + length];
        out[0] = static_cast<u8>(crc >> 24);
        out[1] = static_cast<u8>(crc >> 16);
        out[2] = static_cast<u8>(crc >> 8);
        out[3] = static_cast<u8>(crc);
        at += 12 + length;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CGraphics graphics;
    std::vector<u8> png(data, data + size);
    FixChecksums(png);
    i32 width = 0;
    i32 height = 0;
    if (!ReadPngSize(png.data(), png.size(), width, height))
        return 0;
    if (static_cast<i64>(width) * height > 256 * 256)
        return 0;
    const CStrA bytes(png.data(), static_cast<u32>(png.size()));
    if (CImage* image = graphics.LoadImage(bytes))
    {
        if (image->GetWidth() != width || image->GetHeight() != height)
            __builtin_trap();
        image->Release();
    }
    return 0;
}
