/*
 * Breaks text into lines by measured width and draws it into a rectangle at a computed position
 * and scale. DrawTextInRect takes one of two paths: multi-line text goes through WrapText and is
 * joined again with an x marker after each line, while a single line is placed by its alignment
 * and may be shrunk or cut. Wrapping measures the text before shaping, alignment measures it
 * after. Both paths then share the vertical placement, and the scale used is left in the style for
 * a later one-shot drawing.
 */
#include "gui/text_layout.h"

#include "core/arabic.h"
#include "gui/font_handle.h"
#include "gui/geometry.h"
#include "gui/screen_flags.h"

#include <string>

namespace
{
i64 NaturalWidth(CFontHandle* font, const CStr& text)
{
    return font->GetTextWidth(text, kScaleNatural);
}

// An x of 12 becomes U+0002, "12", U+0003; a negative x is written with a leading minus sign.
void AppendLineMarker(CStr& out, i64 x)
{
    out += kTextLineStart;
    for (char c : std::to_string(x))
        out += static_cast<char16_t>(c);
    out += kTextLineEnd;
}

// True when the text, drawn at the smallest size, would still reach the
// right edge.
bool TooWideEvenShrunk(CFontHandle* font, const CStr& text, i64 left, i64 right)
{
    // 181/256 is about 1/1.414, the size at kScaleEllipsis. From left 0, a text 256 wide counts as
    // 181: too wide for a right edge of 181, but not for 182.
    return left + NaturalWidth(font, text) * 181 / 256 >= right;
}

// Shortens a text that does not fit even at the smallest size: characters
// leave at the end (at the start for right-to-left) and "..." takes their
// place, until the text fits or nothing of it is left.
CStr ShortenWithEllipsis(CFontHandle* font, const CStr& text, i64 left, i64 right)
{
    const CStr ellipsis(u"...");
    CStr base = text;
    CStr shown = text;
    if (left >= right)
        base.Clear(); // nothing fits into an empty width
    while (base.IsNotEmpty())
    {
        if (g_bRightToLeft)
        {
            base.Delete(0);
            shown = ellipsis + base;
        }
        else
        {
            base.Delete(base.GetLength() - 1);
            shown = base + ellipsis;
        }
        if (!TooWideEvenShrunk(font, shown, left, right))
            return shown;
    }
    return ellipsis;
}
} // namespace

i32 WrapText(CFontHandle* font, const CStr& text, i32 right, i32 left, std::vector<CStr>* lines)
{
    if (!font)
        return 0;
    const u32 n = text.GetLength();
    if (n == 0)
        return 0;
    // One measurement for the whole text: the right edge of every character.
    std::vector<i32> edges(n + 1, 0);
    font->GetCharOffsets(text, edges.data());

    const char16_t* s = text.GetString();
    const i64 available = static_cast<i64>(right) - left;
    i32 count = 0;
    u32 lineStart = 0;
    i64 width = 0;
    bool hasBlank = false;
    u32 lastBlank = 0;
    // Ends a line before end and starts the following one at next, so the break characters between
    // the two belong to neither line.
    auto endLine = [&](u32 end, u32 next) {
        ++count;
        if (lines)
            lines->push_back(text.Mid(lineStart, end - lineStart));
        lineStart = next;
        width = 0;
        hasBlank = false;
    };

    u32 i = 0;
    while (i < n)
    {
        const char16_t c = s[i];
        const bool hasNext = i + 1 < n;
        if (c == u'\\' && hasNext && s[i + 1] == u'n')
        {
            endLine(i, i + 2);
            i += 2;
            continue;
        }
        if (c == u'\r' && hasNext && s[i + 1] == u'\n')
        {
            endLine(i, i + 2);
            i += 2;
            continue;
        }
        if (c == u'\n')
        {
            endLine(i, i + 1);
            i += 1;
            continue;
        }
        // The offsets run over the whole text, so a character's width is the difference from its
        // left neighbour: edges 7 and 15 give widths 7 and 8.
        width += i == 0 ? edges[0] : static_cast<i64>(edges[i]) - edges[i - 1];
        if (c == u' ')
        {
            hasBlank = true;
            lastBlank = i;
        }
        ++i;
        if (width >= available && hasBlank)
        {
            // Break before the last blank and go on after it.
            endLine(lastBlank, lastBlank + 1);
            // Going back counts the characters after the blank again for the new line. With
            // characters 10 wide and room for 50, "abc defg" reaches 50 at d, yields "abc" and
            // resumes at d with width 0.
            i = lastBlank + 1;
        }
    }
    // A text that ends in a break gets no extra empty line here.
    if (lineStart < n)
        endLine(n, n);
    return count;
}

void DrawTextInRect(CTextStyle* style, const CStr& text, u8 flags, const CRect& rect, const CRect& clip)
{
    if (!style || !style->font || text.IsEmpty())
        return;
    CFontHandle* font = style->font;
    const bool shaping = g_bRightToLeft && (flags & align::kPreShaped) != align::kPreShaped;

    CStr body = text;
    bool mayShorten = true;
    if (body[body.GetLength() - 1] == kNoEllipsisMarker)
    {
        body.Delete(body.GetLength() - 1);
        mayShorten = false;
    }

    const i64 l = rect.left;
    const i64 t = rect.top;
    const i64 r = rect.right;
    const i64 b = rect.bottom;
    const u8 horizontal = flags & align::kHorzMask;
    i64 x = l;
    i64 lineCount = 1;
    i32 scale = kScaleNatural;
    CStr drawn;

    if ((flags & align::kMultiLine) == align::kMultiLine)
    {
        std::vector<CStr> lines;
        lineCount = WrapText(font, body, rect.right, rect.left, &lines);
        for (CStr& line : lines)
        {
            if (shaping)
                line = ShapeArabic(line);
            // Negative for a line wider than the rectangle: centring then lets it overhang on both
            // sides, while right alignment keeps it at the left edge.
            const i64 free = r - l - NaturalWidth(font, line);
            i64 lineX = l;
            if (horizontal == align::kCentre)
                lineX += free / 2;
            else if (horizontal == align::kRight && free > 0)
                lineX += free;
            drawn += line;
            AppendLineMarker(drawn, lineX);
        }
    }
    else
    {
        drawn = shaping ? ShapeArabic(body) : body;
        const i64 w = NaturalWidth(font, drawn);
        bool fit = mayShorten;
        if (horizontal == align::kCentre)
        {
            x = l + (r - l - w) / 2;
            // A centred line keeps its natural size: at width 140 in a rectangle 100 wide it
            // starts 20 left of the edge.
            fit = false;
        }
        else if (horizontal == align::kRight)
        {
            x = r - l - w > 0 ? r - w : l;
            fit = fit && g_bRightToLeft;
        }
        if (fit)
        {
            if (TooWideEvenShrunk(font, drawn, l, r))
            {
                drawn = ShortenWithEllipsis(font, drawn, l, r);
                scale = kScaleEllipsis;
            }
            else if (x + w >= r)
            {
                // Shrink so that the text ends exactly at the right edge. A
                // text of no width placed on the right edge has no room at all.
                if (r - x <= 0)
                    return;
                // Larger scales draw smaller: a text 120 wide with 100 of room gets 78643, 1.2
                // times the natural 65536. An exact fit gives 65536.
                scale = ClampToI32(w * 65536 / (r - x));
            }
        }
    }

    const i64 lineHeight = font->GetHeight();
    // A block taller than the rectangle starts above it: three lines of 20 in a height of 40 start
    // at t - 10 for middle and t - 20 for bottom.
    i64 y = t;
    if ((flags & align::kVertMask) == align::kMiddle)
        y = t + (b - t - lineHeight * lineCount) / 2;
    else if ((flags & align::kVertMask) == align::kBottom)
        y = t + (b - t - lineHeight * lineCount);

    if (style->oneShot)
    {
        // Replaces only the drawing scale; x was already found from the natural width.
        if (style->scale > 0)
            scale = style->scale;
        style->oneShot = 0;
    }
    font->DrawText(drawn, style->colour, ClampToI32(x), ClampToI32(y), IntersectRect(clip, rect), scale);
    style->scale = scale;
}
