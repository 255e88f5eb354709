#include "gui/png_image.h"

#include <bit>
#include <csetjmp>
#include <cstring>
#include <new>

void PngMemoryRead(png_structp png, png_bytep out, size_t count)
{
    PngMemorySource* source = static_cast<PngMemorySource*>(png_get_io_ptr(png));
    if (!source || count > source->size - source->position)
        png_error(png, "read past the end of the image data");
    if (count)
        std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

namespace
{
// Everything a decode allocates, in one place outside the frames that
// libpng's error jump unwinds: only plain pointers and numbers, so the jump
// skips no destructor, and the caller frees whatever was made.
struct PngDecodeState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngMemorySource source;
    u32* pixels = nullptr;
    png_bytep* rows = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
};

// libpng's default error handler prints the message; a skin image that fails
// to decode is reported by the result alone.
[[noreturn]] void OnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp)
{
}

bool CreateReader(PngDecodeState& s, const u8* data, size_t size)
{
    s.source = {data, data ? size : 0, 0};
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!s.png)
        return false;
    s.info = png_create_info_struct(s.png);
    return s.info != nullptr;
}

void DestroyReader(PngDecodeState& s)
{
    if (s.png)
        png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
    delete[] s.rows;
    s.rows = nullptr;
}

// Reads the header and, when asked, the pixels, under libpng's recovery
// point. Nothing here may own a resource: an error jumps straight back to
// the setjmp below.
bool ReadUnderRecovery(PngDecodeState* s, bool wantPixels)
{
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    png_set_read_fn(s->png, &s->source, PngMemoryRead);
    png_set_user_limits(s->png, kMaxPngSide, kMaxPngSide);
    png_read_info(s->png, s->info);
    s->width = png_get_image_width(s->png, s->info);
    s->height = png_get_image_height(s->png, s->info);
    if (s->width < 1 || s->height < 1 || s->width > static_cast<png_uint_32>(kMaxPngSide) ||
        s->height > static_cast<png_uint_32>(kMaxPngSide) ||
        static_cast<i64>(s->width) * s->height > kMaxPngPixels)
        return false;
    if (!wantPixels)
        return true;

    // Every pixel becomes one word 0xAARRGGBB: grey to RGB, palette and small
    // grey depths expanded, tRNS to an alpha channel, 16 bits cut to 8, and
    // an opaque alpha added where the file has none.
    png_set_gray_to_rgb(s->png);
    png_set_expand(s->png);
    png_set_strip_16(s->png);
    if constexpr (std::endian::native == std::endian::little)
    {
        png_set_bgr(s->png);
        png_set_add_alpha(s->png, 0xFF, PNG_FILLER_AFTER);
    }
    else
    {
        png_set_swap_alpha(s->png);
        png_set_add_alpha(s->png, 0xFF, PNG_FILLER_BEFORE);
    }
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    if (png_get_rowbytes(s->png, s->info) != static_cast<size_t>(s->width) * 4)
        return false;

    const size_t count = static_cast<size_t>(s->width) * s->height;
    s->pixels = new (std::nothrow) u32[count]();
    s->rows = new (std::nothrow) png_bytep[s->height];
    if (!s->pixels || !s->rows)
        return false;
    for (png_uint_32 y = 0; y < s->height; ++y)
        s->rows[y] = reinterpret_cast<png_bytep>(s->pixels + static_cast<size_t>(y) * s->width);
    png_read_image(s->png, s->rows);
    return true;
}
} // namespace

bool ReadPngSize(const u8* data, size_t size, i32& width, i32& height)
{
    width = height = 0;
    PngDecodeState s;
    bool ok = CreateReader(s, data, size) && ReadUnderRecovery(&s, /*wantPixels=*/false);
    if (ok)
    {
        width = static_cast<i32>(s.width);
        height = static_cast<i32>(s.height);
    }
    DestroyReader(s);
    return ok;
}

bool DecodePng(const u8* data, size_t size, i32& width, i32& height, std::unique_ptr<u32[]>& pixels)
{
    width = height = 0;
    pixels.reset();
    PngDecodeState s;
    const bool ok = CreateReader(s, data, size) && ReadUnderRecovery(&s, /*wantPixels=*/true);
    std::unique_ptr<u32[]> decoded(s.pixels);
    DestroyReader(s);
    if (!ok)
        return false;
    width = static_cast<i32>(s.width);
    height = static_cast<i32>(s.height);
    pixels = std::move(decoded);
    return true;
}
