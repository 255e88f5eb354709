/*
 * Draws shapes and text into one row-major vector of pixels. Lines, circle outlines and glyphs go
 * through Plot, which drops points off the canvas, so a shape may hang over an edge; discs are
 * built from lines. Colours overwrite without blending, so later calls cover earlier ones.
 */
#include "gui/pixel_buffer.h"

#include "gui/font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

CPixelBuffer::CPixelBuffer(i32 width, i32 height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0))
{
    m_pixels.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0x00FFFFFFu);
}

u32 CPixelBuffer::GetPixel(i32 x, i32 y) const
{
    // Outside the canvas the result is 0, the same as a black pixel.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

void CPixelBuffer::Plot(i64 x, i64 y, u32 colour)
{
    // Coordinates arrive as i64 so that sums such as cx + r cannot wrap round into the canvas
    // before this test.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] = colour;
}

void CPixelBuffer::Fill(const u32& colour)
{
    std::fill(m_pixels.begin(), m_pixels.end(), colour);
}

void CPixelBuffer::DrawLine(i32 x0, i32 y0, i32 x1, i32 y1, const u32& colour)
{
    const i64 dx = static_cast<i64>(x1) - x0;
    const i64 dy = static_cast<i64>(y1) - y0;
    const bool alongX = std::llabs(dx) > std::llabs(dy);
    i64 major = alongX ? x0 : y0;
    i64 minor = alongX ? y0 : x0;
    const i64 majorEnd = alongX ? x1 : y1;
    const i64 dMajor = std::llabs(alongX ? dx : dy);
    const i64 dMinor = std::llabs(alongX ? dy : dx);
    const i64 majorStep = (alongX ? dx : dy) < 0 ? -1 : 1;
    const i64 minorStep = (alongX ? dy : dx) < 0 ? -1 : 1;
    // The sign of error decides when the minor coordinate steps. From (0,0) to (5,2) it runs -1,
    // 3, -3, 1, -5, which plots (0,0), (1,0), (2,1), (3,1), (4,2).
    i64 error = 2 * dMinor - dMajor;
    while (major != majorEnd)
    {
        if (alongX)
            Plot(major, minor, colour);
        else
            Plot(minor, major, colour);
        if (error > 0)
        {
            minor += minorStep;
            error += 2 * (dMinor - dMajor);
        }
        else
            error += 2 * dMinor;
        major += majorStep;
    }
}

void CPixelBuffer::DrawCircle(i32 cx, i32 cy, i32 radius, const u32& colour)
{
    const i64 r = radius;
    Plot(cx, cy + r, colour);
    Plot(cx, cy - r, colour);
    Plot(cx + r, cy, colour);
    Plot(cx - r, cy, colour);
    // One eighth of the circle is walked and mirrored eight ways; f tells whether y must drop
    // before the next x. Radius 3 starts at f = -2 and gives (1,3), then (2,2), where x reaches y
    // and the loop ends.
    i64 f = 1 - r;
    i64 ddx = 1;
    i64 ddy = -2 * r;
    i64 x = 0;
    i64 y = r;
    while (x < y)
    {
        if (f >= 0)
        {
            --y;
            ddy += 2;
            f += ddy;
        }
        ++x;
        ddx += 2;
        f += ddx;
        Plot(cx + x, cy + y, colour);
        Plot(cx - x, cy + y, colour);
        Plot(cx + x, cy - y, colour);
        Plot(cx - x, cy - y, colour);
        Plot(cx + y, cy + x, colour);
        Plot(cx - y, cy + x, colour);
        Plot(cx + y, cy - x, colour);
        Plot(cx - y, cy - x, colour);
    }
}

void CPixelBuffer::FillCircle(i32 cx, i32 cy, i32 radius, const u32& colour)
{
    if (radius < 1)
        return;
    const double r = radius;
    // About 2*pi*r*r rays put neighbouring ray ends roughly 1/r pixel apart; radius 3 gives n =
    // 56. The radius check above also keeps n, a divisor below, from being 0.
    const i64 n = static_cast<i64>(2.0 * r * r * std::numbers::pi);
    for (i64 i = 0; i <= n; ++i)
    {
        const double angle = static_cast<double>(i) * 2.0 * std::numbers::pi / static_cast<double>(n);
        // Clamped first, since converting a double outside the i32 range is undefined.
        const double ex = std::clamp(std::floor(r * std::cos(angle) + cx + 0.5), -2147483648.0, 2147483647.0);
        const double ey = std::clamp(std::floor(r * std::sin(angle) + cy + 0.5), -2147483648.0, 2147483647.0);
        DrawLine(cx, cy, static_cast<i32>(ex), static_cast<i32>(ey), colour);
    }
}

void CPixelBuffer::DrawText(i32 x, i32 y, const CStr& text, const u32& colour, i32 size, i32 width)
{
    CFont* font = LoadFont(u"Arial", false, false);
    if (!font || text.IsEmpty())
        return;
    // Size 12 gives 12 * 166 / 100 = 19. The height is set before the text is measured, so that
    // centring uses the drawn size.
    font->UseHeight(static_cast<i32>(static_cast<i64>(size) * 166 / 100));
    const i32 textWidth = font->GetTextWidth(text.GetString(), 0x10000);
    i64 penX = x;
    if (width > 0)
        penX = static_cast<i64>(x) + width / 2 - textWidth / 2;
    // FreeType is driven directly here: the face stays this thread's meanwhile.
    const auto faceLock = font->LockFace();
    FT_Face face = font->GetFace();
    if (!face)
        return;
    const char16_t* units = text.GetString();
    for (u32 i = 0; i < text.GetLength(); ++i)
    {
        // Straight through FreeType, past the font's glyph cache.
        const FT_UInt index = face->charmap ? FT_Get_Char_Index(face, units[i]) : 0;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.buffer && bitmap.pitch > 0)
        {
            const u32 columns = std::min<u32>(bitmap.width, static_cast<u32>(bitmap.pitch));
            for (u32 row = 0; row < bitmap.rows; ++row)
            {
                const u8* coverage = bitmap.buffer + static_cast<size_t>(row) * static_cast<size_t>(bitmap.pitch);
                // bitmap_top counts upwards from the baseline while canvas rows count down, hence
                // the subtraction: y 20 and bitmap_top 9 put the first row at 11.
                for (u32 col = 0; col < columns; ++col)
                    if (coverage[col] >= 96)
                        Plot(penX + slot->bitmap_left + col, static_cast<i64>(y) - slot->bitmap_top + row, colour);
            }
        }
        // The advance is in 64ths of a pixel: 640 moves the pen by 10.
        penX += slot->advance.x >> 6;
    }
}
