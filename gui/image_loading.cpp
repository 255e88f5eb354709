// The graphics context's image-file operations for the program's own ".api"
// palette images: "API", a flags byte (bit 0 alpha plane, bit 1 zlib body),
// width and height as u32, then the body (768 palette bytes, the indices, the
// alpha plane), stored as it is or as a u32 length and a zlib stream. Sizes
// come from the file and are checked before anything is allocated or read.
#include "core/byte_reader.h"
#include "gui/graphics.h"
#include "gui/image.h"

#include <zlib.h>

#include <memory>

namespace
{
constexpr size_t kApiHeadSize = 12;
constexpr size_t kPaletteSize = 768;
constexpr u8 kApiFlagAlpha = 1;
constexpr u8 kApiFlagCompressed = 2;

bool IsApiHead(const CStrA& data, size_t minimum)
{
    return data.GetLength() >= minimum && data.GetAt(0) == 'A' && data.GetAt(1) == 'P' && data.GetAt(2) == 'I';
}

struct ApiHead
{
    u8 flags = 0;
    u32 width = 0;
    u32 height = 0;
};

bool ReadApiHead(ByteReader& r, ApiHead& head)
{
    return r.Skip(3) && r.ReadU8(head.flags) && r.ReadU32(head.width) && r.ReadU32(head.height);
}

// Fills the image from a whole ".api" file; false when the file is short,
// corrupt or of a size no image may have.
bool ReadApiImage(const CStrA& data, CImage& image)
{
    ByteReader r(data.GetBytes(), data.GetLength());
    ApiHead head;
    if (!ReadApiHead(r, head))
        return false;
    if (head.width < 1 || head.height < 1 || head.width > CImage::kMaxSide || head.height > CImage::kMaxSide)
        return false;
    const i32 w = static_cast<i32>(head.width);
    const i32 h = static_cast<i32>(head.height);
    const bool alpha = (head.flags & kApiFlagAlpha) != 0;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t bodySize = kPaletteSize + count + (alpha ? CImage::AlphaPlaneSize(w, h) : 0);
    if (static_cast<i64>(count) > CImage::kMaxPixels)
        return false;
    if (head.flags & kApiFlagCompressed)
    {
        u32 streamLength = 0;
        const u8* stream = nullptr;
        if (!r.ReadU32(streamLength) || !r.ReadView(stream, streamLength))
            return false;
        std::unique_ptr<u8[]> body(new u8[bodySize]);
        uLongf inflated = static_cast<uLongf>(bodySize);
        if (uncompress(body.get(), &inflated, stream, streamLength) != Z_OK || inflated != bodySize)
            return false;
        const u8* b = body.get();
        return image.SetPixels(w, h, b, b + kPaletteSize, alpha ? b + kPaletteSize + count : nullptr);
    }
    const u8* b = nullptr;
    if (!r.ReadView(b, bodySize))
        return false;
    return image.SetPixels(w, h, b, b + kPaletteSize, alpha ? b + kPaletteSize + count : nullptr);
}

// Width and height from a PNG's IHDR chunk, which follows the 8-byte signature.
bool ReadPngSize(const CStrA& data, u32& width, u32& height)
{
    static const u8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.GetLength() < 24)
        return false;
    const u8* p = data.GetBytes();
    for (int i = 0; i < 8; ++i)
        if (p[i] != kSignature[i])
            return false;
    if (p[12] != 'I' || p[13] != 'H' || p[14] != 'D' || p[15] != 'R')
        return false;
    width = (u32{p[16]} << 24) | (u32{p[17]} << 16) | (u32{p[18]} << 8) | p[19];
    height = (u32{p[20]} << 24) | (u32{p[21]} << 16) | (u32{p[22]} << 8) | p[23];
    return true;
}

i32 SideOf(u32 v)
{
    return v > static_cast<u32>(CImage::kMaxSide) ? CImage::kMaxSide : static_cast<i32>(v);
}
} // namespace

CImage* CGraphics::CreateImage(const CStr& name, const CStrA& data)
{
    u32 width = 0;
    u32 height = 0;
    if (IsApiHead(data, kApiHeadSize))
    {
        ByteReader r(data.GetBytes(), data.GetLength());
        ApiHead head;
        ReadApiHead(r, head);
        width = head.width;
        height = head.height;
    }
    else if (!ReadPngSize(data, width, height))
        width = height = 0;
    return new CImage(this, SideOf(width), SideOf(height), name);
}

CImage* CGraphics::LoadImage(const CStrA& data)
{
    CImage* image = new CImage(this, 0, 0);
    LoadImagePixels(image, data);
    if (!image->HasPixels())
    {
        image->Release();
        return nullptr;
    }
    return image;
}

void CGraphics::LoadImagePixels(CImage* image, const CStrA& data)
{
    if (!image)
        return;
    if (IsApiHead(data, kApiHeadSize + 4))
        ReadApiImage(data, *image);
}
