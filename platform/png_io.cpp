/*
 * Turns RGB565 frames into 8-bit RGB PNG files with libpng, and decodes PNG files into packed RGB
 * bytes. Both directions have the same shape: open the file, create libpng's two structs, set a
 * setjmp point, make the libpng calls in their required order, then reach one shared cleanup.
 * libpng reports an error by jumping back to that point, so the success flag is set only after the
 * last libpng call.
 */
#include "platform/png_io.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace plat
{
void Rgb565ToRgb(uint16_t p, uint8_t& r, uint8_t& g, uint8_t& b)
{
    uint32_t r5 = (p >> 11) & 31, g6 = (p >> 5) & 63, b5 = p & 31;
    // The top bits are repeated in the freed low bits so that the full range is reached: r5 = 31
    // gives 248 | 7 = 255, where a plain shift would stop at 248.
    r = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
    g = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
    b = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
}

bool WriteRgb565Png(const std::string& path, const uint16_t* pixels, int width, int height, int stride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width)
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built before setjmp, because a jump back over a later construction would skip the vector's
    // destructor.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    bool ok = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; y++)
        {
            const uint16_t* src = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
            for (int x = 0; x < width; x++)
                Rgb565ToRgb(src[x], row[x * 3], row[x * 3 + 1], row[x * 3 + 2]);
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose stands first so that the file is closed even when ok is already false. Its result
    // counts because buffered bytes may fail to be written only here.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool ReadPngRgb(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, f);
        png_read_info(png, info);
        // These conversions must be requested between png_read_info and png_read_update_info. They
        // bring 16-bit, alpha, palette and grey images to three 8-bit channels, matching the width
        // * 3 bytes reserved for a row.
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_palette_to_rgb(png);
        png_set_gray_to_rgb(png);
        png_read_update_info(png, info);
        // From here on the outputs are overwritten, so a later decoding error returns false with a
        // partly filled rgb.
        width = static_cast<int>(png_get_image_width(png, info));
        height = static_cast<int>(png_get_image_height(png, info));
        rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
        for (int y = 0; y < height; y++)
            png_read_row(png, rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3, nullptr);
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}
}
