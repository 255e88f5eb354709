#include "sgl/surface.h"

#include "gui/color_tables.h"

#include <algorithm>
#include <new>

SglSurface::SglSurface()
{
    std::fill(std::begin(stipple), std::end(stipple), uint8_t{1});
}

uint16_t SglSurface::ClearPixel() const
{
    return PackRgb565(clearColor[2], clearColor[1], clearColor[0]);
}

std::unique_ptr<SglSurface> SglCreateSurface(int32_t width, int32_t height)
{
    std::unique_ptr<SglSurface> surface(new (std::nothrow) SglSurface);
    if (!surface)
        return nullptr;
    InitColorTables();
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
        surface->texelBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width) * 4]());
    }
    else
    {
        surface->width = 0;
        surface->height = 0;
    }
}

void SglClearSurface(SglSurface* surface, uint32_t mask)
{
    if (!surface || surface->width == 0 || !(mask & SGL_CLEAR_COLOR))
        return;
    const uint16_t pixel = surface->ClearPixel();
    for (int32_t y = 0; y < surface->height; ++y)
    {
        // Rows are bound by the display output; an unbound row has nothing to clear.
        if (uint16_t* row = surface->rows[y])
            std::fill(row, row + surface->width, pixel);
    }
}
