/*
 * Builds palette images in memory and turns them into the bytes of the file format. A PNG is
 * decoded, quantised through a temporary CImage and copied into a plain ApiImage, which
 * EncodeApiImage then checks and serialises. The encoder trusts no array length: palette, indices
 * and alpha must all match the width and height before a byte is written.
 */
#include "tools/apiwrite/api_writer.h"

#include "core/byte_reader.h"
#include "gui/api_format.h"
#include "gui/image.h"
#include "gui/image_quantize.h"
#include "gui/png_image.h"

#include <zlib.h>

ApiImage MakeApiImage(uint32_t width, uint32_t height)
{
    ApiImage image;
    image.width = width;
    image.height = height;
    image.palette.assign(api::kPaletteSize, 0);
    image.indices.assign(static_cast<size_t>(width) * height, 0);
    return image;
}

bool EncodeApiImage(const ApiImage& image, bool compress, std::vector<uint8_t>& out)
{
    out.clear();
    const bool alpha = !image.alpha.empty();
    // A body size of 0 is treated below as a size the format does not accept.
    const uint64_t bodySize = api::BodySize(image.width, image.height, alpha);
    const uint64_t count = static_cast<uint64_t>(image.width) * image.height;
    if (bodySize == 0 || image.palette.size() != api::kPaletteSize || image.indices.size() != count ||
        (alpha && image.alpha.size() != api::AlphaPlaneSize(image.width, image.height)))
        return false;

    std::vector<uint8_t> body;
    body.reserve(bodySize);
    // The body is palette, indices, then alpha. A 2 x 1 image with alpha takes 768 + 2 + 1 = 771
    // bytes.
    body.insert(body.end(), image.palette.begin(), image.palette.end());
    body.insert(body.end(), image.indices.begin(), image.indices.end());
    body.insert(body.end(), image.alpha.begin(), image.alpha.end());

    ByteWriter w;
    w.PutBytes(api::kMagic, sizeof api::kMagic);
    w.PutU8(static_cast<uint8_t>((alpha ? api::kFlagAlpha : 0) | (compress ? api::kFlagCompressed : 0)));
    w.PutU32(image.width);
    w.PutU32(image.height);
    if (!compress)
    {
        w.PutBytes(body.data(), body.size());
        out = std::move(w.Bytes());
        return true;
    }
    // On entry to compress2 this is the buffer's capacity, on return the real stream length.
    // compressBound covers the worst case, so incompressible data still fits.
    uLongf streamSize = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> stream(streamSize);
    if (compress2(stream.data(), &streamSize, body.data(), static_cast<uLong>(body.size()), Z_BEST_COMPRESSION) !=
        Z_OK)
        return false;
    // Only a compressed body is preceded by its length; a plain one follows the height directly.
    w.PutU32(static_cast<uint32_t>(streamSize));
    w.PutBytes(stream.data(), streamSize);
    out = std::move(w.Bytes());
    return true;
}

bool ApiImageFromPng(const std::vector<uint8_t>& png, ApiImage& out, std::string& error)
{
    i32 width = 0;
    i32 height = 0;
    std::unique_ptr<u32[]> pixels;
    if (!DecodePng(png.data(), png.size(), width, height, pixels))
    {
        error = "not a PNG image that can be decoded";
        return false;
    }
    CImage* image = new CImage(nullptr, 0, 0);
    const bool ok = QuantizeImageToPalette(image, width, height, std::move(pixels));
    if (ok)
    {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        out.width = static_cast<uint32_t>(width);
        out.height = static_cast<uint32_t>(height);
        out.palette.assign(image->Palette(), image->Palette() + api::kPaletteSize);
        out.indices.assign(image->Pixels(), image->Pixels() + count);
        // The caller's image may hold a plane from earlier use, and an empty one is what marks an
        // opaque image.
        out.alpha.clear();
        if (image->Alpha())
            out.alpha.assign(image->Alpha(), image->Alpha() + CImage::AlphaPlaneSize(width, height));
    }
    else
        error = "the image is too large";
    // Reached on success and failure alike, after the planes have been copied out of the image.
    image->Release();
    return ok;
}
