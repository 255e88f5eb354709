/*
 * Draws palette images and single-colour brushes into the RGB565 back buffer. An image gets its
 * pixels through AllocatePixels or SetPixels, or on its first Draw, when it still carries a file
 * name and has the owner read that file. Draw then clips the destination, turns the size ratio
 * into 16.16 steps and takes one of three routes: a table of ready-packed colours for large areas
 * without filtering, single samples for small ones, or a bilinear mix of four pixels. Opaque
 * pixels overwrite the buffer, and partly transparent ones are blended with what is already there,
 * so drawing order matters.
 */
#include "gui/image.h"

#include "gui/color_tables.h"
#include "gui/graphics.h"

#include <algorithm>
#include <cstring>

namespace
{
// The 2 x 2 ordered dither: 0 and 6 on even rows, 4 and 2 on odd rows.
constexpr i32 kDither[2][2] = {{0, 6}, {4, 2}};
// From this many pixels on, a draw packs the palette's colours once instead
// of per pixel (the four tables cost about as much as this many pixels).
constexpr i64 kTableMinPixels = 2048;

// Channels are 8-bit values held as i32, because the blends subtract them and the differences can
// be negative.
struct Rgba
{
    i32 r, g, b, a;
};

// The dither is added before the low bits are cut off, so neighbouring pixels of one colour can
// round to different levels: a red sum of 100 packs to 12, one of 106 to 13. The saturate table is
// indexed with sums of up to 255 + 6 = 261 and must reach that far.
inline u16 PackDithered(const Rgba& c, i32 d, u16 current)
{
    const u8* sat = SglColorTables::saturate;
    // Full alpha has its own path because the blend divides by 256 and would fall short: 255 over
    // 0 gives 255 * 255 >> 8 = 254. It also ignores current, so callers with an opaque colour may
    // pass any value there.
    if (c.a >= 255)
        return static_cast<u16>(((sat[c.r + d] & 0xF8) << 8) | ((sat[c.g + d] & 0xFC) << 3) | (sat[c.b + d] >> 3));
    const i32 er = SglColorTables::expand5[current >> 11];
    const i32 eg = SglColorTables::expand6[(current >> 5) & 63];
    const i32 eb = SglColorTables::expand5[current & 31];
    const i32 r = er + ((sat[c.r + d] - er) * c.a >> 8);
    const i32 g = eg + ((sat[c.g + d] - eg) * c.a >> 8);
    const i32 b = eb + ((sat[c.b + d] - eb) * c.a >> 8);
    return static_cast<u16>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The weight f runs from 0 to 255 out of 256: Lerp(0, 200, 128) is 100, while f = 255 gives 199,
// just short of b.
inline i32 Lerp(i32 a, i32 b, i32 f)
{
    return a + ((b - a) * f >> 8);
}
} // namespace

// ---- CImage

CImage::CImage(CGraphics* owner, i32 width, i32 height, const CStr& name)
    : m_width(std::clamp(width, 0, kMaxSide)), m_height(std::clamp(height, 0, kMaxSide)), m_name(name),
      m_owner(owner)
{
}

void CImage::Release()
{
    if (--m_references <= 0)
        delete this;
}

// One zeroed block holds the index bytes, then the alpha plane, so m_alpha points into m_pixels
// and is never freed by itself. A refused size returns null before anything changes, which leaves
// the former pixels and size in place.
u8* CImage::AllocatePixels(i32 width, i32 height, bool alpha)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        static_cast<i64>(width) * height > kMaxPixels)
        return nullptr;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t alphaSize = alpha ? AlphaPlaneSize(width, height) : 0;
    m_pixels.reset(new u8[count + alphaSize]());
    m_alpha = alpha ? m_pixels.get() + count : nullptr;
    m_width = width;
    m_height = height;
    return m_pixels.get();
}

// The caller's buffers must hold a full palette, width * height indices and, if given, a whole
// alpha plane. They must not be this image's own pixels, since AllocatePixels frees the old block
// before the copies are made.
bool CImage::SetPixels(i32 width, i32 height, const u8* palette, const u8* indices, const u8* alpha)
{
    if (!palette || !indices)
        return false;
    u8* pixels = AllocatePixels(width, height, alpha != nullptr);
    if (!pixels)
        return false;
    std::memcpy(m_palette, palette, sizeof(m_palette));
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::memcpy(pixels, indices, count);
    if (alpha)
        std::memcpy(m_alpha, alpha, AlphaPlaneSize(width, height));
    return true;
}

void CImage::Draw(const CRect& source, const CRect& destination, const CRect& clip)
{
    if (!m_owner)
        return;
    // Pixels on demand: a failed read leaves the name for the next try.
    if (m_name.IsNotEmpty())
    {
        // Loading comes ahead of the mode test, so even a draw that shows nothing fetches the
        // pixels. It must also precede the use of m_width and m_height below, because
        // AllocatePixels replaces them.
        CStrA bytes;
        if (m_owner->ReadImageFile(m_name, bytes))
        {
            m_owner->LoadImagePixels(this, bytes);
            m_name.Clear();
        }
    }
    const i32 mode = m_owner->GetMode();
    u16* back = m_owner->GetBackBuffer();
    if ((mode != 3 && mode != 4) || !back || !m_pixels)
        return;
    // Clipping narrows only the area written. The steps below come from the full destination, so a
    // partly hidden image keeps its scale.
    const CRect target =
        IntersectRect(IntersectRect(destination, clip), CRect{0, 0, m_owner->GetWidth(), m_owner->GetHeight()});
    if (target.IsEmpty())
        return;
    // The source gives only a size, drawn from the image's top-left pixel; a
    // size beyond the image is clamped to it, so no read leaves the image.
    const i64 dw = destination.Width();
    const i64 dh = destination.Height();
    const i64 sw = std::min<i64>(source.Width(), m_width);
    const i64 sh = std::min<i64>(source.Height(), m_height);
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    // A 50-pixel source over 100 pixels gives 32768, half a source pixel per column. The division
    // rounds down, so the last sample, (dw - 1) * stepX, stays below sw << 16 and its column
    // inside the image.
    const i32 stepX = static_cast<i32>((sw << 16) / dw);
    const i32 stepY = static_cast<i32>((sh << 16) / dh);
    const bool bilinear = (dw != sw || dh != sh) && m_width >= 3 && m_height >= 3;

    const i32 stride = m_owner->GetStridePixels();
    // Two pixels share an alpha byte and each row starts on a new one: a width of 5 takes 3 bytes.
    const size_t alphaStride = static_cast<size_t>((m_width + 1) / 2);
    const u8* pixels = m_pixels.get();
    const u8* palette = m_palette;
    auto colourAt = [&](i32 x, i32 y) {
        const u8 index = pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
        Rgba c{palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2], 255};
        if (m_alpha)
        {
            const u8 both = m_alpha[static_cast<size_t>(y) * alphaStride + static_cast<size_t>(x / 2)];
            // Even columns use the low four bits and odd columns the high four. Multiplying by 17
            // spreads 0..15 over 0..255, so 8 becomes 136 and 15 becomes exactly 255, the opaque
            // case.
            c.a = ((x & 1) ? (both >> 4) : (both & 15)) * 17;
        }
        return c;
    };

    // Skips the source columns that fall in the clipped part: with destination.left at -10,
    // target.left at 0 and a step of 32768, startX is 327680, which is source column 5.
    const i32 startX = static_cast<i32>((static_cast<i64>(target.left) - destination.left) * stepX);
    i32 y16 = static_cast<i32>((static_cast<i64>(target.top) - destination.top) * stepY);
    if (!bilinear && static_cast<i64>(target.Width()) * target.Height() >= kTableMinPixels)
    {
        // Large unscaled areas (the splash and dialog backgrounds): the opaque
        // colour of each palette index at each of the four dither values is
        // packed once per draw, the same value PackDithered gives per pixel.
        u16 packed[4][256];
        for (i32 d = 0; d < 4; ++d)
        {
            for (i32 index = 0; index < 256; ++index)
            {
                const Rgba c{palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2], 255};
                // d holds the row in its high bit and the column in its low bit, the order in
                // which the rows below pick even and odd: d = 2 is row 1, column 0, dither 4. The
                // 0 for the current pixel has no effect at alpha 255.
                packed[d][index] = PackDithered(c, kDither[d >> 1][d & 1], 0);
            }
        }
        for (i32 ty = target.top; ty < target.bottom; ++ty, y16 += stepY)
        {
            u16* out = back + static_cast<size_t>(ty) * static_cast<size_t>(stride);
            const i32 sy = y16 >> 16;
            const u8* row = pixels + static_cast<size_t>(sy) * static_cast<size_t>(m_width);
            // The dither follows screen coordinates, not image ones, so the pattern runs on
            // unbroken between images drawn side by side.
            const u16* even = packed[(ty & 1) * 2];
            const u16* odd = packed[(ty & 1) * 2 + 1];
            i32 x16 = startX;
            if (!m_alpha)
            {
                for (i32 tx = target.left; tx < target.right; ++tx, x16 += stepX)
                {
                    const u16* packedRow = (tx & 1) ? odd : even;
                    out[tx] = packedRow[row[x16 >> 16]];
                }
                continue;
            }
            const u8* alphaRow = m_alpha + static_cast<size_t>(sy) * alphaStride;
            const i32* dither = kDither[ty & 1];
            for (i32 tx = target.left; tx < target.right; ++tx, x16 += stepX)
            {
                const i32 sx = x16 >> 16;
                const u8 both = alphaRow[sx / 2];
                const i32 a = ((sx & 1) ? (both >> 4) : (both & 15)) * 17;
                const u16* packedRow = (tx & 1) ? odd : even;
                // Only full alpha can use the table; a partial one depends on the pixel already in
                // the buffer, and zero leaves that pixel alone.
                if (a == 255)
                    out[tx] = packedRow[row[sx]];
                else if (a > 0)
                    out[tx] = PackDithered(colourAt(sx, sy), dither[tx & 1], out[tx]);
            }
        }
        return;
    }
    for (i32 ty = target.top; ty < target.bottom; ++ty, y16 += stepY)
    {
        u16* out = back + static_cast<size_t>(ty) * static_cast<size_t>(stride);
        const i32* dither = kDither[ty & 1];
        const i32 sy = y16 >> 16;
        const i32 fy = (y16 >> 8) & 255;
        i32 x16 = startX;
        for (i32 tx = target.left; tx < target.right; ++tx, x16 += stepX)
        {
            const i32 sx = x16 >> 16;
            Rgba c;
            if (!bilinear)
                c = colourAt(sx, sy);
            else
            {
                // The top 8 of the 16 fraction bits become the weight: x16 = 0x18000 is column 1
                // with fx = 128, halfway to column 2.
                const i32 fx = (x16 >> 8) & 255;
                const bool right = sx + 1 < m_width;
                const bool below = sy + 1 < m_height;
                const Rgba c00 = colourAt(sx, sy);
                // Neighbours past the right or bottom edge are not read; a pixel already fetched
                // stands in. The limit is the whole image, not the source size, so a narrower
                // source can mix in the column just beyond it.
                const Rgba c01 = right ? colourAt(sx + 1, sy) : c00;
                const Rgba c10 = below ? colourAt(sx, sy + 1) : c00;
                const Rgba c11 = right && below ? colourAt(sx + 1, sy + 1) : c01;
                auto mix = [&](i32 Rgba::*channel) {
                    const i32 top = Lerp(c00.*channel, c01.*channel, fx);
                    const i32 bottom = Lerp(c10.*channel, c11.*channel, fx);
                    return Lerp(top, bottom, fy);
                };
                c = Rgba{mix(&Rgba::r), mix(&Rgba::g), mix(&Rgba::b), m_alpha ? mix(&Rgba::a) : 255};
            }
            if (c.a <= 0)
                continue;
            out[tx] = PackDithered(c, dither[tx & 1], out[tx]);
        }
    }
}

// ---- CBrush

void CBrush::Release()
{
    if (--m_references <= 0)
        delete this;
}

// The source rectangle is ignored, since a brush has no pixels to pick from.
void CBrush::Draw(const CRect&, const CRect& destination, const CRect& clip)
{
    if (!m_owner)
        return;
    const CRect r = IntersectRect(destination, clip);
    if (r.IsEmpty())
        return;
    const i32 mode = m_owner->GetMode();
    const i32 alpha = static_cast<i32>(m_colour >> 24);
    // FillRect chooses the surface and ignores alpha, so in mode 1 even a translucent brush fills
    // solidly. In modes 3 and 4 only full alpha may take this shortcut.
    if (mode == 1 || ((mode == 3 || mode == 4) && alpha == 255))
    {
        m_owner->FillRect(r, m_colour);
        return;
    }
    u16* back = m_owner->GetBackBuffer();
    if ((mode != 3 && mode != 4) || !back)
        return;
    const CRect area = IntersectRect(r, CRect{0, 0, m_owner->GetWidth(), m_owner->GetHeight()});
    if (area.IsEmpty() || alpha == 0)
        return;
    const i32 cr = (m_colour >> 16) & 255;
    const i32 cg = (m_colour >> 8) & 255;
    const i32 cb = m_colour & 255;
    const i32 stride = m_owner->GetStridePixels();
    for (i32 y = area.top; y < area.bottom; ++y)
    {
        u16* out = back + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (i32 x = area.left; x < area.right; ++x)
        {
            const u16 p = out[x];
            const i32 er = SglColorTables::expand5[p >> 11];
            const i32 eg = SglColorTables::expand6[(p >> 5) & 63];
            const i32 eb = SglColorTables::expand5[p & 31];
            // Alpha is 1 to 254 here and serves directly as the weight out of 256: 255 over 0 at
            // alpha 128 gives 127, packed as 15 in five bits. No dither is added, unlike for
            // images.
            const i32 r8 = Lerp(er, cr, alpha);
            const i32 g8 = Lerp(eg, cg, alpha);
            const i32 b8 = Lerp(eb, cb, alpha);
            out[x] = static_cast<u16>(((r8 >> 3) << 11) | ((g8 >> 2) << 5) | (b8 >> 3));
        }
    }
}
