// The graphics context's image-file operations. A file is either one of the
// program's own ".api" palette images (gui/api_format.h) or a PNG, which is
// decoded to 32-bit pixels and quantised to 256 colours. Files are outside
// input: every size is checked before anything is allocated or read, and a
// file that does not decode leaves no image.
#include "core/byte_reader.h"
#include "gui/api_format.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/image_quantize.h"
#include "gui/png_image.h"

#include <zlib.h>

#include <memory>
#include <new>

namespace
{
constexpr u64 kMaxDeflateRatio = 1032;
constexpr u64 kDeflateSlack = 64;

bool IsApiHead(const CStrA& data, size_t minimum)
{
    return data.GetLength() >= minimum && data.GetAt(0) == api::kMagic[0] && data.GetAt(1) == api::kMagic[1] &&
           data.GetAt(2) == api::kMagic[2];
}

struct ApiHead
{
    u8 flags = 0;
    u32 width = 0;
    u32 height = 0;
};

bool ReadApiHead(ByteReader& r, ApiHead& head)
{
    return r.Skip(sizeof api::kMagic) && r.ReadU8(head.flags) && r.ReadU32(head.width) && r.ReadU32(head.height);
}

// Fills the image from a whole ".api" file; false, with the image unchanged,
// when the file is short, corrupt or of a size no image may have.
bool ReadApiImage(const CStrA& data, CImage& image)
{
    ByteReader r(data.GetBytes(), data.GetLength());
    ApiHead head;
    if (!ReadApiHead(r, head))
        return false;
    const bool alpha = (head.flags & api::kFlagAlpha) != 0;
    const u64 bodySize = api::BodySize(head.width, head.height, alpha);
    if (bodySize == 0)
        return false;
    const i32 w = static_cast<i32>(head.width);
    const i32 h = static_cast<i32>(head.height);
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);

    if (head.flags & api::kFlagCompressed)
    {
        u32 streamLength = 0;
        const u8* stream = nullptr;
        if (!r.ReadU32(streamLength) || !r.ReadView(stream, streamLength))
            return false;
        // Deflate packs at most 1032 bytes into one: a stream too short for
        // the body is refused before the body is allocated.
        if (bodySize > u64{streamLength} * kMaxDeflateRatio + kDeflateSlack)
            return false;
        std::unique_ptr<u8[]> body(new (std::nothrow) u8[bodySize]);
        if (!body)
            return false;
        // The stream must inflate to exactly the body: a shorter result leaves
        // pixels unset, a longer one does not fit (Z_BUF_ERROR).
        uLongf inflated = static_cast<uLongf>(bodySize);
        if (uncompress(body.get(), &inflated, stream, streamLength) != Z_OK || inflated != bodySize)
            return false;
        const u8* b = body.get();
        return image.SetPixels(w, h, b, b + api::kPaletteSize, alpha ? b + api::kPaletteSize + count : nullptr);
    }
    const u8* b = nullptr;
    if (!r.ReadView(b, bodySize))
        return false;
    return image.SetPixels(w, h, b, b + api::kPaletteSize, alpha ? b + api::kPaletteSize + count : nullptr);
}

// Decodes a PNG and quantises it into the image; false, with the image
// unchanged, when the data does not decode.
bool ReadPngImage(const CStrA& data, CImage& image)
{
    i32 width = 0;
    i32 height = 0;
    std::unique_ptr<u32[]> pixels;
    if (!DecodePng(data.GetBytes(), data.GetLength(), width, height, pixels))
        return false;
    return QuantizeImageToPalette(&image, width, height, std::move(pixels));
}

i32 SideOf(u32 v)
{
    return v > static_cast<u32>(CImage::kMaxSide) ? CImage::kMaxSide : static_cast<i32>(v);
}
} // namespace

CImage* CGraphics::CreateImage(const CStr& name, const CStrA& data)
{
    if (IsApiHead(data, api::kHeadSize))
    {
        ByteReader r(data.GetBytes(), data.GetLength());
        ApiHead head;
        ReadApiHead(r, head);
        return new CImage(this, SideOf(head.width), SideOf(head.height), name);
    }
    i32 width = 0;
    i32 height = 0;
    if (!ReadPngSize(data.GetBytes(), data.GetLength(), width, height))
        return nullptr;
    return new CImage(this, width, height, name);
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
    if (IsApiHead(data, api::kCompressedHeadSize))
        ReadApiImage(data, *image);
    else
        ReadPngImage(data, *image);
}
