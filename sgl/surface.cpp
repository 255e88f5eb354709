/*
 * Sets up, resizes and clears a drawing surface. SglCreateSurface passes the wanted size to
 * SglResizeSurface, which drops the old planes before it stores the new size and allocates the
 * texel buffer. The row table comes out of this empty, so a clear writes nothing until rows have
 * been set from outside.
 */
#include "sgl/surface.h"

#include "gui/color_tables.h"
#include "sgl/span.h"

#include <algorithm>
#include <new>

SglSurface::SglSurface()
{
    std::fill(std::begin(stipple), std::end(stipple), uint8_t{1});
}

uint16_t SglSurface::ClearPixel() const
{
    // clearColor is stored blue first, while PackRgb565 takes red first, hence the reversed
    // indexes.
    return PackRgb565(clearColor[2], clearColor[1], clearColor[0]);
}

std::unique_ptr<SglSurface> SglCreateSurface(int32_t width, int32_t height)
{
    std::unique_ptr<SglSurface> surface(new (std::nothrow) SglSurface);
    if (!surface)
        return nullptr;
    InitColorTables();
    // A refused size still yields a surface, 0 x 0, rather than null.
    SglResizeSurface(surface.get(), width, height);
    return surface;
}

void SglFreeSurfacePlanes(SglSurface* surface)
{
    if (!surface)
        return;
    surface->texelBuffer.reset();
    std::fill(std::begin(surface->rows), std::end(surface->rows), nullptr);
}

void SglResizeSurface(SglSurface* surface, int32_t width, int32_t height)
{
    if (!surface || (width == surface->width && height == surface->height))
        return;
    SglFreeSurfacePlanes(surface);
    if (width >= 1 && width <= kSglMaxSurfaceSize && height >= 1 && height <= kSglMaxSurfaceSize)
    {
        surface->width = width;
        surface->height = height;
        // Four bytes per column: 640 columns take 2560 bytes. If this fails, the size stays stored
        // and only the buffer is null.
        surface->texelBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width) * 4]());
    }
    else
    {
        surface->width = 0;
        surface->height = 0;
    }
}

#if defined(SGL_WIDE_VECTORS)
namespace
{
// Sets count pixels (16 or more) to one value in 256-bit stores, 64 pixels a
// step, the last sixteen overlapping the ones before.
[[gnu::target("avx2")]] void FillPixelsWide(uint16_t* pixels, int64_t count, uint16_t value)
{
    const __m256i v = _mm256_set1_epi16(static_cast<short>(value));
    int64_t i = 0;
    for (; i + 64 <= count; i += 64)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i + 16), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i + 32), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i + 48), v);
    }
    for (; i + 16 <= count; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), v);
    // With 100 pixels the loops stop at i = 96, and this store covers 84 to 99. Below 16 pixels it
    // would start before the row.
    if (i < count)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + count - 16), v);
}
} // namespace
#endif

void SglClearSurface(SglSurface* surface, uint32_t mask)
{
    if (!surface || surface->width == 0 || !(mask & SGL_CLEAR_COLOR))
        return;
    const uint16_t pixel = surface->ClearPixel();
    for (int32_t y = 0; y < surface->height; ++y)
    {
        // Rows are bound by the display output; an unbound row has nothing to clear.
        uint16_t* row = surface->rows[y];
        if (!row)
            continue;
#if defined(SGL_WIDE_VECTORS)
        // Narrower rows go to SglFillPixels, which copes with any width from 1.
        if (g_sglWideVectors && surface->width >= 16)
        {
            FillPixelsWide(row, surface->width, pixel);
            continue;
        }
#endif
        SglFillPixels(row, surface->width, pixel);
    }
}
