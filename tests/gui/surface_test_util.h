// Small helpers for pixel tests on graphics contexts of a few pixels.
#pragma once

#include "gui/graphics.h"
#include "gui/image.h"

#include <memory>
#include <vector>

// A context in mode 4 with surfaces of the given size, back buffer cleared to
// a fill value.
inline std::unique_ptr<CGraphics> MakeSurface(i32 width, i32 height, u16 fill = 0)
{
    auto g = std::make_unique<CGraphics>();
    g->SetMode(4);
    g->CreateSurfaces(width, height);
    std::fill_n(g->GetBackBuffer(), static_cast<size_t>(g->GetStridePixels()) * height, fill);
    return g;
}

inline u16 PixelAt(CGraphics& g, i32 x, i32 y)
{
    return g.GetBackBuffer()[static_cast<size_t>(y) * g.GetStridePixels() + x];
}

inline std::vector<u16> Snapshot(CGraphics& g)
{
    const u16* p = g.GetBackBuffer();
    return std::vector<u16>(p, p + static_cast<size_t>(g.GetStridePixels()) * g.GetHeight());
}

inline u16 Pack565(int r, int g, int b)
{
    return static_cast<u16>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Releases a drawable (or font handle) at the end of a scope.
template <class T>
struct Released
{
    T* p;
    explicit Released(T* object) : p(object) {}
    ~Released()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    T* get() const { return p; }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
};

// An image whose palette entry i is grey level i (or the given colours for
// the first entries) and whose pixels are the given indices.
inline CImage* MakeImage(CGraphics& g, i32 w, i32 h, const std::vector<u8>& indices,
                         const std::vector<u8>& alpha = {}, const std::vector<u32>& colours = {})
{
    u8 palette[768];
    for (int i = 0; i < 256; ++i)
        palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = static_cast<u8>(i);
    for (size_t i = 0; i < colours.size(); ++i)
    {
        palette[i * 3] = static_cast<u8>(colours[i] >> 16);
        palette[i * 3 + 1] = static_cast<u8>(colours[i] >> 8);
        palette[i * 3 + 2] = static_cast<u8>(colours[i]);
    }
    CImage* image = new CImage(&g, w, h);
    image->SetPixels(w, h, palette, indices.data(), alpha.empty() ? nullptr : alpha.data());
    return image;
}
