#include "gui/font_handle.h"

#include "core/arabic.h"
#include "gui/color_tables.h"
#include "gui/font.h"
#include "gui/graphics.h"
#include "gui/screen_flags.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace
{
constexpr i32 kUnitScale = 0x10000;
constexpr char16_t kLineStart = 0x0002;
constexpr char16_t kLineEnd = 0x0003;

// A 16.16 scale of 0 or below would divide by zero or never advance: it
// counts as the natural size.
i32 UsableScale(i32 scale)
{
    return scale > 0 ? scale : kUnitScale;
}

// The decimal value at the start of a text, as the C library's wide "atol"
// reads it: leading white space, an optional sign, then digits; saturated.
i32 ParseLineX(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    i64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<i64>(value * 10 + (text[i] - u'0'), static_cast<i64>(INT_MAX) + 1);
    value = negative ? -value : value;
    return static_cast<i32>(std::clamp<i64>(value, INT_MIN, INT_MAX));
}

// What the glyph callback needs to write one glyph into the text strip.
struct StripPen
{
    u16* strip = nullptr;
    i32 stridePixels = 0;
    i32 rows = 0;
    i32 width = 0;
    i64 x = 0; // 26.6
    i64 y = 0; // 26.6
    i32 step = 64;
};

// Writes a glyph's coverage into the strip at 5 bits per field, sampling the
// glyph at the pen's sub-pixel offset and the scale's step. Every field of a
// strip pixel keeps the higher of its value and the new coverage.
void PlotGlyph(const FT_Bitmap& bitmap, i32 left, i32 top, void* context)
{
    const StripPen& pen = *static_cast<const StripPen*>(context);
    const i32 pitch = bitmap.pitch;
    // One byte per pixel: never read past the row.
    const i32 glyphWidth = std::min<i32>(static_cast<i32>(bitmap.width), pitch);
    if (!bitmap.buffer || glyphWidth <= 0)
        return;
    const i64 penColumn = (pen.x >> 6) + left;
    const i64 penRow = (pen.y >> 6) + top;
    for (i32 i = 0; i < static_cast<i32>(bitmap.rows); ++i)
    {
        const i64 row = penRow + i;
        if (row < 0 || row >= pen.rows)
            continue;
        const u8* coverage = bitmap.buffer + static_cast<size_t>(i) * static_cast<size_t>(pitch);
        u16* out = pen.strip + static_cast<size_t>(row) * static_cast<size_t>(pen.stridePixels);
        i64 s = -(pen.x & 63);
        for (i64 k = 0; (s >> 6) < glyphWidth; ++k, s += pen.step)
        {
            const i64 c = s >> 6;
            const i32 c0 = c < 0 ? 0 : coverage[c];
            const i32 c1 = c + 1 < glyphWidth ? coverage[c + 1] : 0;
            const i32 v = (c0 + ((c1 - c0) * static_cast<i32>((s & 63) + 1) >> 6)) >> 3;
            const i64 column = k + penColumn;
            if (column < 0 || column >= pen.width || v == 0)
                continue;
            const u16 p = out[column];
            const i32 r = std::max<i32>(p >> 11, v);
            const i32 g = std::max<i32>((p >> 5) & 63, v);
            const i32 b = std::max<i32>(p & 31, v);
            out[column] = static_cast<u16>((r << 11) | (g << 5) | b);
        }
    }
}
} // namespace

void CFontHandle::Release()
{
    if (--m_references <= 0)
        delete this;
}

void CFontHandle::UseFont()
{
    if (m_font)
        m_font->UseHeight(m_pixelSize);
}

CStr CFontHandle::MeasuredForm(const CStr& text) const
{
    return g_bRightToLeft ? ShapeArabic(text) : text;
}

i32 CFontHandle::GetTextWidth(const CStr& text, i32 scale)
{
    if (!m_font)
        return 0;
    UseFont();
    const CStr measured = MeasuredForm(text);
    return m_font->GetTextWidth(measured.GetString(), scale);
}

void CFontHandle::GetCharOffsetsEx(const CStr& text, i32, i32, i32* offsets)
{
    GetCharOffsets(text, offsets);
}

void CFontHandle::GetCharOffsets(const CStr& text, i32* offsets)
{
    if (!m_font || !offsets)
        return;
    UseFont();
    const CStr measured = MeasuredForm(text);
    if (measured.GetLength() <= text.GetLength())
    {
        m_font->GetCharOffsets(measured.GetString(), offsets);
        return;
    }
    // Shaping never should lengthen a text, but the caller's array only has
    // room for the text it gave.
    std::vector<i32> all(measured.GetLength());
    m_font->GetCharOffsets(measured.GetString(), all.data());
    std::copy_n(all.begin(), text.GetLength(), offsets);
}

void CFontHandle::DrawText(const CStr& text, const u32& colour, i32 x, i32 y, const CRect& clip, i32 scale)
{
    if (clip.IsEmpty() || text.IsEmpty() || !m_owner)
        return;
    const i32 mode = m_owner->GetMode();
    if (mode == 3)
    {
        DrawRun(text, colour, x, y, clip, scale);
        return;
    }
    if (mode != 4)
        return;
    // Line markers: the run before each U+0003 is one line, drawn at the x
    // given by the digits between the U+0002 and the U+0003.
    std::u16string run;
    std::u16string number;
    bool inNumber = false;
    i32 lineX = x;
    i32 lineY = y;
    auto drawLine = [&]() {
        m_owner->SetMode(3);
        DrawText(CStr(run.data(), static_cast<u32>(run.size())), colour, lineX, lineY, clip, scale);
        m_owner->SetMode(4);
    };
    const char16_t* units = text.GetString();
    for (u32 i = 0; i < text.GetLength(); ++i)
    {
        const char16_t ch = units[i];
        if (ch == kLineEnd)
        {
            lineX = ParseLineX(number);
            drawLine();
            lineY = static_cast<i32>(std::clamp<i64>(static_cast<i64>(lineY) + GetHeight(), INT_MIN, INT_MAX));
            run.clear();
            number.clear();
            inNumber = false;
        }
        else if (inNumber)
            number.push_back(ch);
        else if (ch == kLineStart)
            inNumber = true;
        else
            run.push_back(ch);
    }
    drawLine();
}

void CFontHandle::DrawRun(const CStr& text, u32 colour, i32 x, i32 y, const CRect& clip, i32 scale)
{
    u16* back = m_owner->GetBackBuffer();
    if (!back || !m_font || text.IsEmpty())
        return;
    UseFont();
    RenderToStrip(text.GetString(), x, static_cast<i32>(std::clamp<i64>(static_cast<i64>(y) - clip.top, INT_MIN,
                                                                           INT_MAX)),
                  clip.right, scale);
    // Blend the strip's coverage into the back buffer: strip row 0 stands for
    // back-buffer row clip.top.
    const u16* strip = m_owner->GetTextStrip();
    const i32 width = m_owner->GetWidth();
    const i32 height = m_owner->GetHeight();
    const i32 stride = m_owner->GetStridePixels();
    const i32 stripRows = m_owner->GetTextStripRows();
    const i32 alphaPlusOne = static_cast<i32>(colour >> 24) + 1;
    const i32 cr = (colour >> 16) & 255;
    const i32 cg = (colour >> 8) & 255;
    const i32 cb = colour & 255;
    const i32 left = std::max<i32>(clip.left, 0);
    const i32 right = std::min<i32>(clip.right, width);
    const u8* expand5 = SglColorTables::expand5;
    const u8* expand6 = SglColorTables::expand6;
    for (i64 r = 0; clip.top + r < clip.bottom && r < stripRows; ++r)
    {
        const i64 row = clip.top + r;
        if (row < 0 || row >= height)
            continue;
        const u16* in = strip + static_cast<size_t>(r) * static_cast<size_t>(stride);
        u16* out = back + static_cast<size_t>(row) * static_cast<size_t>(stride);
        for (i32 col = left; col < right; ++col)
        {
            const i32 k = expand5[(in[col] >> 5) & 31];
            const i32 a = k * alphaPlusOne >> 8;
            if (a == 0)
                continue;
            const u16 p = out[col];
            const i32 er = expand5[p >> 11];
            const i32 eg = expand6[(p >> 5) & 63];
            const i32 eb = expand5[p & 31];
            const i32 nr = er + ((cr - er) * a >> 8);
            const i32 ng = eg + ((cg - eg) * a >> 8);
            const i32 nb = eb + ((cb - eb) * a >> 8);
            out[col] = static_cast<u16>(((nr >> 3) << 11) | ((ng >> 2) << 5) | (nb >> 3));
        }
    }
}

void CFontHandle::RenderToStrip(const char16_t* text, i32 penX, i32 penY, i32 clearLimit, i32 scale)
{
    u16* strip = m_owner->GetTextStrip();
    if (!strip)
        return;
    StripPen pen;
    pen.strip = strip;
    pen.stridePixels = m_owner->GetStridePixels();
    pen.rows = m_owner->GetTextStripRows();
    pen.width = m_owner->GetWidth();
    const i32 clear = std::min(clearLimit, pen.width);
    if (clear > 0)
        for (i32 r = 0; r < pen.rows; ++r)
            std::fill_n(strip + static_cast<size_t>(r) * static_cast<size_t>(pen.stridePixels), clear, u16{0});
    scale = UsableScale(scale);
    pen.x = static_cast<i64>(penX) * 64;
    pen.y = static_cast<i64>(penY) * 64;
    // At least one 1/64 pixel per column, so that a huge shrink still ends.
    pen.step = std::max(scale >> 10, 1);
    for (const char16_t* p = text; *p; ++p)
    {
        i32 advance = 0;
        i32 advanceY = 0;
        if (!m_font->GetGlyph(*p, &advance, &advanceY, &PlotGlyph, &pen))
            continue;
        pen.x += scale == kUnitScale ? advance : (static_cast<i64>(advance) << 16) / scale;
    }
}
