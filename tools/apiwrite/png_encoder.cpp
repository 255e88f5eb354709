/*
 * Encodes PNG files into a byte vector with libpng. EncodePng checks the description, packs the
 * samples into rows and creates the libpng structures; WriteUnderRecovery then makes the calls
 * that write the image. A libpng error jumps from OnError back to the setjmp there, so the vectors
 * stay in EncodePng's frame, which the jump does not cross, and are released normally.
 * EncodeArgbPng is a front end that unpacks pixel words into samples.
 */
#include "tools/apiwrite/png_encoder.h"

#include <png.h>

#include <csetjmp>

namespace
{
// What the encoder hands to libpng, in plain pointers only: an error jumps
// back over the frames in between, so none of them may own anything.
struct PngWriteState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    const PngSpec* spec = nullptr;
    png_bytep* rows = nullptr;
    std::vector<uint8_t>* out = nullptr;
};

// libpng requires that an error handler does not return. The message is dropped, and the caller
// learns only that encoding failed.
[[noreturn]] void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp)
{
}

void OnWrite(png_structp png, png_bytep data, size_t size)
{
    // The pointer is the one given to png_set_write_fn, the caller's output vector.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void OnFlush(png_structp)
{
}

bool WriteUnderRecovery(PngWriteState* s)
{
    // The first call returns 0 and goes on; after an error, control arrives here again with 1. The
    // jump buffer must be set before the calls below, since any of them may fail.
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    const PngSpec& spec = *s->spec;
    png_set_write_fn(s->png, s->out, OnWrite, OnFlush);
    // The header comes first because libpng checks the palette and transparency against its colour
    // type and depth.
    png_set_IHDR(s->png, s->info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE)
    {
        png_color colours[256];
        const int count = static_cast<int>(spec.palette.size() / 3);
        for (int i = 0; i < count && i < 256; ++i)
            colours[i] = {spec.palette[i * 3], spec.palette[i * 3 + 1], spec.palette[i * 3 + 2]};
        // The loop fills at most the 256 entries of the array, but the count is passed on
        // unclipped, so libpng refuses a longer palette instead of it being silently shortened.
        png_set_PLTE(s->png, s->info, colours, count);
        if (!spec.paletteAlpha.empty())
            png_set_tRNS(s->png, s->info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()),
                         nullptr);
    }
    else if (spec.hasTransparentColour)
    {
        png_color_16 colour = {};
        // The first value goes to both gray and red, since it serves either colour type; libpng
        // reads the fields that fit the image.
        colour.gray = spec.transparent[0];
        colour.red = spec.transparent[0];
        colour.green = spec.transparent[1];
        colour.blue = spec.transparent[2];
        png_set_tRNS(s->png, s->info, nullptr, 0, &colour);
    }
    png_write_info(s->png, s->info);
    if (spec.interlaced)
        png_set_interlace_handling(s->png);
    // The rows are always those of the full picture; for an interlaced file libpng picks the
    // pixels of each pass from them.
    png_write_image(s->png, s->rows);
    png_write_end(s->png, nullptr);
    return true;
}
} // namespace

int PngChannels(int colourType)
{
    switch (colourType)
    {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    // Grey and palette images have one channel; an unknown type also ends here.
    default:
        return 1;
    }
}

bool EncodePng(const PngSpec& spec, std::vector<uint8_t>& out)
{
    out.clear();
    const int channels = PngChannels(spec.colourType);
    const size_t perRow = static_cast<size_t>(spec.width) * channels;
    if (spec.width == 0 || spec.height == 0 || spec.samples.size() != perRow * spec.height)
        return false;
    if (spec.bitDepth != 1 && spec.bitDepth != 2 && spec.bitDepth != 4 && spec.bitDepth != 8 && spec.bitDepth != 16)
        return false;

    // Pack the samples into rows: several per byte below 8 bits (first in the
    // high bits), big-endian pairs at 16.
    const size_t rowBytes = (perRow * spec.bitDepth + 7) / 8;
    // Must start at zero, because samples below 8 bits are merged in with OR. Ten 1-bit samples
    // need (10 + 7) / 8 = 2 bytes per row.
    std::vector<uint8_t> packed(rowBytes * spec.height, 0);
    std::vector<png_bytep> rows(spec.height);
    for (uint32_t y = 0; y < spec.height; ++y)
    {
        uint8_t* row = packed.data() + y * rowBytes;
        rows[y] = row;
        for (size_t i = 0; i < perRow; ++i)
        {
            const uint16_t v = spec.samples[y * perRow + i];
            if (spec.bitDepth == 16)
            {
                row[i * 2] = static_cast<uint8_t>(v >> 8);
                row[i * 2 + 1] = static_cast<uint8_t>(v);
            }
            else if (spec.bitDepth == 8)
                row[i] = static_cast<uint8_t>(v);
            else
            {
                // At depth 2, sample 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4.
                // The mask keeps a sample that is too large from spilling into its neighbours.
                const size_t bit = i * spec.bitDepth;
                const int shift = 8 - spec.bitDepth - static_cast<int>(bit % 8);
                row[bit / 8] |= static_cast<uint8_t>((v & ((1u << spec.bitDepth) - 1)) << shift);
            }
        }
    }

    PngWriteState s;
    s.spec = &spec;
    s.rows = rows.data();
    s.out = &out;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!s.png)
        return false;
    s.info = png_create_info_struct(s.png);
    const bool ok = s.info && WriteUnderRecovery(&s);
    // Runs after success and after an error, and also when only the info structure could not be
    // created.
    png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
    // An error may strike after some chunks have been appended, so the partial file is discarded.
    if (!ok)
        out.clear();
    return ok;
}

bool EncodeArgbPng(uint32_t width, uint32_t height, const uint32_t* pixels, std::vector<uint8_t>& out)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    spec.samples.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
    {
        // The word 0x80FF4020 gives the samples 255, 64, 32 and 128, moving alpha from first to
        // last as PNG expects.
        const uint32_t p = pixels[i];
        spec.samples[i * 4] = (p >> 16) & 0xFF;
        spec.samples[i * 4 + 1] = (p >> 8) & 0xFF;
        spec.samples[i * 4 + 2] = p & 0xFF;
        spec.samples[i * 4 + 3] = p >> 24;
    }
    return EncodePng(spec, out);
}
