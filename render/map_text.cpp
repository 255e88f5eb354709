// Text drawn straight into the RGB565 pixels of the current surface, glyph by
// glyph, for the screen-space overlays (info boxes, number boxes, the debug
// line, the raster map list). Glyphs come from the GUI's font module, which
// calls BlendGlyphSpans with each coverage bitmap.
//
// Here: SetTextFont, DrawTextRaw, DrawText with outline, GetTextWidth,
// LongestPrefixWithin, BlendGlyphSpans.
#include "render/map_renderer.h"

#include "core/arabic.h"
#include "core/log.h"
#include "gui/color_tables.h"
#include "gui/font.h"
#include "sgl/context.h"

#include <algorithm>

namespace
{
constexpr i32 kNaturalWidth = 0x10000;

// A condensing factor of 0 or below counts as natural width, as the font's
// measuring does; factors that would step less than 1/64 pixel through the
// glyph are held at that step.
i32 UsableCondense(i32 condense)
{
    if (condense <= 0)
        return kNaturalWidth;
    return std::max(condense, 1 << 10);
}
}

void CMapRenderer::SetTextFont(i32 size, bool bold, bool outline)
{
    if (size <= 0)
    {
        m_pFont = nullptr;
        m_fontSize = 0;
        return;
    }
    m_pFont = LoadFont(CStr(u"Tahoma"), bold, /*italic=*/false);
    m_fontSize = size;
    m_fontStyle = bold ? 1 : 0;
    m_fontOutline = outline ? 1 : 0;
}

void CMapRenderer::DrawTextRaw(i32 x, i32 y, const CStr& text, const RgbaColor& color, i32 condense)
{
    if (!m_pFont)
        return;
    m_pFont->UseHeight(m_fontSize);
    condense = UsableCondense(condense);
    GlyphDrawRecord record;
    record.color = color;
    record.surface = g_sglContext.surface;
    record.penX = static_cast<i64>(x) * 64;
    record.penY = static_cast<i64>(y) * 64;
    record.step = condense >> 10;
    const CStr shaped = ShapeArabic(text);
    const char16_t* p = shaped;
    for (; p && *p; ++p)
    {
        i32 advanceX = 0;
        i32 advanceY = 0;
        const bool drawn = m_pFont->GetGlyph(*p, &advanceX, &advanceY, record.surface ? BlendGlyphSpans : nullptr,
                                             &record);
        if (!drawn || condense == kNaturalWidth)
            record.penX += advanceX;
        else
            record.penX += ((static_cast<i64>(advanceX) << 16) + 32768) / condense;
        record.penY += advanceY;
    }
}

void CMapRenderer::DrawText(i32 x, i32 y, const CStr& text, const RgbaColor& color, i32 condense)
{
    if (!m_pFont)
        return;
    if (m_fontOutline)
    {
        const bool dark = (color.r + color.g + color.b) / 3 < 128;
        const RgbaColor outline = dark ? RgbaColor{255, 255, 255, 255} : RgbaColor{0, 0, 0, 255};
        static constexpr i32 kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                               {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
        for (const auto& o : kOffsets)
            DrawTextRaw(x + o[0], y + o[1], text, outline, condense);
    }
    DrawTextRaw(x, y, text, color, condense);
}

i32 CMapRenderer::GetTextWidth(const CStr& text, i32 condense)
{
    if (!m_pFont)
        return 0;
    m_pFont->UseHeight(m_fontSize);
    // Measured as drawn: shaped, with the same condensing factor.
    return m_pFont->GetTextWidth(ShapeArabic(text), UsableCondense(condense));
}

void BlendGlyphSpans(const FT_Bitmap& bitmap, i32 left, i32 top, void* context)
{
    const auto* record = static_cast<const GlyphDrawRecord*>(context);
    if (!record || !record->surface || record->step <= 0)
        return;
    const SglSurface& surface = *record->surface;
    const i64 width = bitmap.width;
    const i64 rows = bitmap.rows;
    if (width == 0 || rows == 0)
        return;
    if (!bitmap.buffer || bitmap.pitch < 0 || static_cast<i64>(bitmap.pitch) < width)
    {
        LogPrintf("gldraw: glyph bitmap %ux%u with pitch %d not drawn", bitmap.width, bitmap.rows, bitmap.pitch);
        return;
    }
    const u8 alpha = record->color.a;
    if (alpha == 0)
        return;
    const u8* mul = SglColorTables::multiply;
    const i64 step = record->step;
    const i64 fraction = record->penX & 63;
    const i64 baseX = left + (record->penX >> 6);
    const i64 baseY = top + (record->penY >> 6);
    const i64 surfaceWidth = std::min<i64>(surface.width, kSglMaxSurfaceSize);
    const i64 surfaceHeight = std::min<i64>(surface.height, kSglMaxSurfaceSize);
    // Destination pixels j run while the source position p = j * step -
    // fraction (26.6) lies left of the row's end; only those on the surface
    // are visited.
    const i64 jEnd = (width * 64 + fraction + step - 1) / step;
    const i64 jFirst = std::max<i64>(0, -baseX);
    const i64 jLast = std::min(jEnd, surfaceWidth - baseX);
    for (i64 i = 0; i < rows; ++i)
    {
        const i64 y = baseY + i;
        if (y < 0 || y >= surfaceHeight)
            continue;
        u16* row = surface.rows[y];
        if (!row)
            continue;
        const u8* source = bitmap.buffer + i * bitmap.pitch;
        for (i64 j = jFirst; j < jLast; ++j)
        {
            const i64 p = j * step - fraction;
            const i64 index = p >> 6;
            const int a0 = index >= 0 ? source[index] : 0;
            const int a1 = index + 1 < width ? source[index + 1] : 0;
            const int c = (a0 + ((((p & 63) + 1) * (a1 - a0)) >> 6)) & 0xFF;
            const int k = mul[alpha * 256 + c];
            if (k == 0)
                continue;
            const u8* keep = mul + (255 - k) * 256;
            const u8* take = mul + k * 256;
            u16& pixel = row[baseX + j];
            const int r = SglColorTables::expand5[pixel >> 11];
            const int g = SglColorTables::expand6[(pixel >> 5) & 63];
            const int b = SglColorTables::expand5[pixel & 31];
            pixel = static_cast<u16>((((keep[r] + take[record->color.r]) >> 3) << 11) |
                                     (((keep[g] + take[record->color.g]) >> 2) << 5) |
                                     ((keep[b] + take[record->color.b]) >> 3));
        }
    }
}

i32 CMapRenderer::LongestPrefixWithin(const CStr& text, i32 room, i32 condense)
{
    for (i32 j = static_cast<i32>(text.GetLength()) - 1; j >= 0; --j)
        if (GetTextWidth(text.Left(static_cast<u32>(j)), condense) <= room)
            return j;
    return -1;
}
