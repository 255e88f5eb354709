/*
 * Paints a horizontal bar up to a position, with a text drawn in two styles that change over about
 * where the bar ends. Skin attributes set the text, maximum and position; Paint translates the
 * text, has FormatProgressText put the numbers in, and asks ProgressBarEnd for the split. Images
 * and styles come from UpdateAppearance, and Paint skips those that are null.
 */
#include "gui/progress_bar.h"

#include "gui/geometry.h"
#include "gui/resource_provider.h"
#include "gui/sdf_format.h"

#include <algorithm>

namespace
{
constexpr u32 kMaxTextLength = 1023;
constexpr u8 kTextFlags = align::kCentre | align::kMiddle; // 10

// wcstoul in base 0: decimal, "0x" hexadecimal, leading-zero octal; the result
// wraps to 32 bits like the unsigned long it stood for.
i32 ParseUnsignedAuto(const CStr& text)
{
    u32 i = 0;
    const u32 n = text.GetLength();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
    {
        negative = text[i] == u'-';
        ++i;
    }
    u32 base = 10;
    if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
    {
        base = 16;
        i += 2;
    }
    else if (i < n && text[i] == u'0')
    {
        // The 0 itself is then read as a digit. "010" gives 8, and "09" gives 0 because 9 is no
        // octal digit and ends the number.
        base = 8;
    }
    u64 value = 0;
    for (; i < n; ++i)
    {
        const char16_t c = text[i];
        u32 digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        if (digit >= base)
            break;
        // Large numbers stick at 0xFFFFFFFF, which the final cast turns into -1: "4294967296"
        // reads as -1, and ProgressBarEnd treats such a maximum as no progress.
        value = std::min<u64>(value * base + digit, 0xFFFFFFFFull);
    }
    u32 result = static_cast<u32>(value);
    if (negative)
        result = 0u - result;
    return static_cast<i32>(result);
}
} // namespace

// Conversions are filled by hand, so a stray %s in the text is copied through instead of reaching
// Format. They take position, then maximum; further ones print 0.
CStr FormatProgressText(const CStr& format, i32 position, i32 maximum)
{
    const i32 values[2] = {position, maximum};
    u32 next = 0;
    CStr out;
    const u32 n = format.GetLength();
    for (u32 i = 0; i < n && out.GetLength() < kMaxTextLength; ++i)
    {
        const char16_t c = format[i];
        if (c != u'%')
        {
            out += c;
            continue;
        }
        if (i + 1 < n && format[i + 1] == u'%')
        {
            out += u'%';
            ++i;
            continue;
        }
        // An optional width of up to two digits, then the conversion.
        u32 j = i + 1;
        u32 width = 0;
        bool zeroPad = false;
        if (j < n && format[j] == u'0')
        {
            zeroPad = true;
            ++j;
        }
        for (u32 k = 0; k < 2 && j < n && format[j] >= u'0' && format[j] <= u'9'; ++k, ++j)
            width = width * 10 + (format[j] - u'0');
        if (j < n && (format[j] == u'd' || format[j] == u'i' || format[j] == u'u'))
        {
            const i32 value = next < 2 ? values[next] : 0;
            ++next;
            CStr digits;
            if (format[j] == u'u')
                digits.Format(u"%u", static_cast<u32>(value));
            else
                digits.Format(u"%d", value);
            // Zeros go in behind a minus sign: "%05d" turns -42 into "-0042", while "%5d" puts
            // spaces before it.
            while (digits.GetLength() < width)
                digits.Insert(zeroPad ? u'0' : u' ', (zeroPad && digits.GetLength() && digits[0] == u'-') ? 1 : 0);
            out += digits;
            i = j;
            continue;
        }
        out += c; // not a conversion we fill: kept as text
    }
    // The loop tests the length only before each step, so a last number can run past the limit and
    // is cut here.
    return out.Left(kMaxTextLength);
}

i32 ProgressBarEnd(i32 left, i32 right, i32 position, i32 maximum)
{
    if (maximum <= 0 || right <= left)
        return left;
    // Multiplied in i64, as the product can exceed i32. With left 0, right 200 and maximum 120,
    // position 30 gives 50, and 150 gives 250, clamped to 200.
    const i64 end = static_cast<i64>(right) * position / maximum;
    return static_cast<i32>(std::clamp<i64>(end, left, right));
}

CProgressBar::CProgressBar()
{
    // Selects the frame slot that UpdateAppearance fills and DrawCurrentFrame paints.
    SetFrame(&m_appearance, /*state=*/0, /*index=*/0);
}

CProgressBar::~CProgressBar()
{
    // Must run while m_appearance still exists and virtual calls still reach this class.
    m_provider = nullptr;
    OnResourceProviderChanged();
    CPanel::ClearSkin();
}

void CProgressBar::ClearAppearance()
{
    m_appearance.Clear();
}

void CProgressBar::UpdateAppearance()
{
    m_appearance.Init(/*states=*/1, /*images=*/2, /*textStyles=*/2, /*frames=*/1);
    m_appearance.SetImage(0, 0, FindImage(u"_pgb_back"));
    m_appearance.SetImage(0, 1, FindImage(u"_pgb_bar"));
    m_appearance.SetTextStyle(0, 0, FindTextStyle(u"_pgb_text_left"));
    m_appearance.SetTextStyle(0, 1, FindTextStyle(u"_pgb_text_right"));
    CImageEntry* border = FindImage(MapImageName(u"_pgb_border") + u"_l");
    m_appearance.SetFrame(0, 0, {border, border, border, border, border, border, border, border});
}

void CProgressBar::Paint()
{
    const CRect client = GetClientRect();
    CRect covered;
    if (CImageEntry* back = m_appearance.GetImage(0, 0))
        DrawImage(covered, back, client, client, 0);

    // The bar is laid out over the whole client area and revealed up to the
    // position. A maximum of 0 or below draws no bar at all.
    const CRect bar{client.left, client.top, ProgressBarEnd(client.left, client.right, m_position, m_maximum),
                    client.bottom};
    if (CImageEntry* image = m_appearance.GetImage(0, 1))
    {
        if (!bar.IsEmpty())
            DrawImage(covered, image, client, bar, 0);
    }

    // Translated at each paint, so m_text keeps the text as it was set; without a provider that
    // text is shown.
    ResourceProvider* provider = GetResourceProvider();
    const CStr format = provider ? provider->TranslateText(m_text) : m_text;
    const CStr text = FormatProgressText(format, m_position, m_maximum);
    const i32 w = GetWidth();
    const i32 h = GetHeight();
    // Both passes lay the text out over the same client rectangle and differ only in style and
    // clip, so the two parts line up. With a maximum of 0 or below the second pass covers the
    // whole control.
    if (CTextStyle* style = m_appearance.GetTextStyle(0, 0); style && !bar.IsEmpty())
        DrawText(text, style, client, bar, kTextFlags);
    if (CTextStyle* style = m_appearance.GetTextStyle(0, 1))
        DrawText(text, style, client, {ProgressBarEnd(0, w, m_position, m_maximum), 0, w, h}, kTextFlags);
    DrawCurrentFrame();
}

void CProgressBar::ApplySkinAttribute(u8 id, const CStr& value)
{
    switch (id)
    {
    case sdf::kAttrText16:
        m_text = value;
        break;
    case sdf::kAttrMaximum:
        m_maximum = ParseUnsignedAuto(value);
        break;
    case sdf::kAttrPosition:
        m_position = ParseUnsignedAuto(value);
        break;
    default:
        CPanel::ApplySkinAttribute(id, value);
        break;
    }
}
