// Word wrapping and drawing a text into a rectangle: alignment, several
// lines with their x markers, the ellipsis, the shrink scale, right-to-left
// and the one-shot scale of a style.
#include "tests/support/gui_test_doubles.h"

#include "core/arabic.h"
#include "gui/screen_flags.h"
#include "gui/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Switches the global reading direction for one scope. The destructor sets it to 0 rather than to
// its former value, so these guards are not meant to be nested; without the reset, later tests
// would shape and shorten their texts as right-to-left.
struct RightToLeft
{
    explicit RightToLeft(bool on) { g_bRightToLeft = on ? 1 : 0; }
    ~RightToLeft() { g_bRightToLeft = 0; }
};

// Puts the left edge at 100 instead of 0, so a result is right only if WrapText works with the
// distance between the edges. The returned count must also agree with the list.
std::vector<std::u16string> Wrap(CFakeFont& font, const char16_t* text, i32 width)
{
    std::vector<CStr> lines;
    const i32 count = WrapText(&font, text, /*right=*/100 + width, /*left=*/100, &lines);
    std::vector<std::u16string> out;
    for (const CStr& line : lines)
        out.emplace_back(line.GetString(), line.GetLength());
    EXPECT_EQ(count, static_cast<i32>(out.size()));
    return out;
}

// A line of multi-line text as the font receives it.
std::u16string Line(const std::u16string& text, int x)
{
    // The x goes in as decimal digits between \x02 and \x03, after the text it belongs to: "abc"
    // at 20 becomes abc, \x02, 2, 0, \x03. A negative x starts with a minus sign.
    std::u16string out = text + u'\x02';
    for (char c : std::to_string(x))
        out += static_cast<char16_t>(c);
    return out + u'\x03';
}

std::u16string Repeat(char16_t c, int n)
{
    return std::u16string(static_cast<size_t>(n), c);
}

// What the font was asked to draw. The scale is 16.16 fixed point and grows as the text shrinks:
// 0x10000 is 1.0, and a text 1.2 times as wide as its rectangle has 78643.
struct Drawn
{
    std::u16string text;
    i32 x, y, scale;
};

// Draws with a font of 10-pixel characters and 20-pixel lines.
Drawn DrawOnce(const std::u16string& text, u8 flags, CRect rect = {0, 0, 100, 40})
{
    CFakeFont font(10, 20);
    CTextStyle style;
    style.font = &font;
    DrawTextInRect(&style, CStr(text.c_str(), static_cast<u32>(text.size())), flags, rect, {-1000, -1000, 1000, 1000});
    // Multi-line text also has to arrive in a single font call, its lines told apart by markers.
    // The check below keeps a failed expectation from reading an empty list.
    EXPECT_EQ(font.m_calls.size(), 1u);
    if (font.m_calls.empty())
        return {u"<nothing>", 0, 0, 0};
    // The scale handed to the font must also be left in the style, where a later one-shot draw
    // picks it up.
    EXPECT_EQ(style.scale, font.m_calls[0].scale);
    return {font.m_calls[0].text, font.m_calls[0].x, font.m_calls[0].y, font.m_calls[0].scale};
}
} // namespace

TEST(WrapText, BreaksAtBlanksAndLineBreaks)
{
    CFakeFont font(10, 20);
    struct Case
    {
        const char16_t* text;
        i32 width;
        std::vector<std::u16string> lines;
    };
    // With 10 pixels a character, "one two" takes 70 of 75 and stays together, while "ab cd" takes
    // 50 and is already broken at a width of 50. A backslash followed by the letter n counts as a
    // line break like a real one. A text that is just a break gives one empty line, an empty text
    // gives none.
    const Case cases[] = {
        {u"abc def", 50, {u"abc", u"def"}},
        {u"abcdefgh", 20, {u"abcdefgh"}}, // never broken without a blank
        {u"a\\nb", 100, {u"a", u"b"}},
        {u"a\r\nb", 100, {u"a", u"b"}},
        {u"a\nb", 100, {u"a", u"b"}},
        {u"a\rb", 100, {u"a\rb"}}, // a lone CR is an ordinary character
        {u"a\\b", 100, {u"a\\b"}},
        {u"one two three", 75, {u"one two", u"three"}},
        {u"ab cd", 50, {u"ab", u"cd"}}, // reaching the width is enough
        {u"ab cd", 51, {u"ab cd"}},
        {u"a\n\nb", 100, {u"a", u"", u"b"}},
        {u"ab\n", 100, {u"ab"}}, // an empty last line is not added
        {u"\\n", 100, {u""}},
        {u"", 100, {}},
        {u"abc def", 0, {u"abc", u"def"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << CStr(c.text) << " in " << c.width);
        EXPECT_EQ(Wrap(font, c.text, c.width), c.lines);
    }
    // Without a font there is nothing to measure with, and the count is 0.
    EXPECT_EQ(WrapText(nullptr, u"abc", 100, 0, nullptr), 0);
    EXPECT_EQ(WrapText(&font, u"abc def", 50, 0, nullptr), 2); // counting without a list
}

TEST(DrawTextInRect, SingleLineAlignmentEllipsisAndShrink)
{
    const std::u16string twenty = Repeat(u'a', 20); // 200 px in a 100 px rectangle
    struct Case
    {
        const char* what;
        std::u16string text;
        u8 flags;
        Drawn drawn;
    };
    // "hello" is 50 x 20 in a 100 x 40 rectangle, so centring gives x = (100 - 50) / 2 = 25 and y
    // = (40 - 20) / 2 = 10. Left text of 200 pixels is cut until it fits at scale 0x16A00, about
    // 1.414: 11 letters and the dots take 140 pixels, one more letter would take 150. The trailing
    // \x01 turns this off and is not drawn itself. Centred text may start outside, at (100 - 200)
    // / 2 = -50, but right-aligned text is held at the left edge.
    const Case cases[] = {
        {"left top", u"hello", align::kLeft | align::kTop, {u"hello", 0, 0, 0x10000}},
        {"centre middle", u"hello", align::kCentre | align::kMiddle, {u"hello", 25, 10, 0x10000}},
        {"right bottom", u"hello", align::kRight | align::kBottom, {u"hello", 50, 20, 0x10000}},
        {"no alignment acts as left", u"hello", 0, {u"hello", 0, 0, 0x10000}},
        {"20 % too wide shrinks", Repeat(u'a', 12), align::kLeft, {Repeat(u'a', 12), 0, 0, 120 * 65536 / 100}},
        {"exactly as wide shrinks to 1.0", Repeat(u'a', 10), align::kLeft, {Repeat(u'a', 10), 0, 0, 0x10000}},
        {"twice too wide is shortened", twenty, align::kLeft, {Repeat(u'a', 11) + u"...", 0, 0, 0x16A00}},
        {"marker keeps it whole", twenty + u'\x01', align::kLeft, {twenty, 0, 0, 0x10000}},
        {"centre never shortens", twenty, align::kCentre, {twenty, -50, 0, 0x10000}},
        {"right never shortens", twenty, align::kRight, {twenty, 0, 0, 0x10000}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Drawn d = DrawOnce(c.text, c.flags);
        EXPECT_EQ(d.text, c.drawn.text);
        EXPECT_EQ(d.x, c.drawn.x);
        EXPECT_EQ(d.y, c.drawn.y);
        EXPECT_EQ(d.scale, c.drawn.scale);
    }
}

TEST(DrawTextInRect, RightToLeftShortensAtTheFront)
{
    RightToLeft rtl(true);
    // Two different letters show which end is cut: the front goes, so ten b and one a remain
    // behind the dots. Left-aligned text is cut the same way while the direction is right-to-left.
    const std::u16string twenty = Repeat(u'a', 10) + Repeat(u'b', 10);
    struct Case
    {
        const char* what;
        std::u16string text;
        u8 flags;
        Drawn drawn;
    };
    const Case cases[] = {
        {"right fits", u"hello", align::kRight, {u"hello", 50, 0, 0x10000}},
        {"right too wide", twenty, align::kRight, {u"...a" + Repeat(u'b', 10), 0, 0, 0x16A00}},
        {"left too wide", twenty, align::kLeft, {u"...a" + Repeat(u'b', 10), 0, 0, 0x16A00}},
        {"right 20 % too wide", Repeat(u'a', 12), align::kRight, {Repeat(u'a', 12), 0, 0, 120 * 65536 / 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Drawn d = DrawOnce(c.text, c.flags);
        EXPECT_EQ(d.text, c.drawn.text);
        EXPECT_EQ(d.x, c.drawn.x);
        EXPECT_EQ(d.scale, c.drawn.scale);
    }
}

// The dots take 30 pixels, and 30 / 20 = 1.5 is above the limit of about 1.414, so dropping
// letters can never make the text fit.
TEST(DrawTextInRect, EllipsisStopsWhenNothingIsLeft)
{
    // Even "..." alone does not fit 20 pixels: the loop ends with the text
    // used up instead of running forever.
    EXPECT_EQ(DrawOnce(u"abcdef", align::kLeft, {0, 0, 20, 20}).text, u"...");
    // A rectangle of no width, placed at 50 so that its right edge is not 0 as well.
    EXPECT_EQ(DrawOnce(u"abcdef", align::kLeft, {50, 0, 50, 20}).text, u"...");
    RightToLeft rtl(true);
    EXPECT_EQ(DrawOnce(u"abcdef", align::kRight, {0, 0, 20, 20}).text, u"...");
}

// Calls DrawTextInRect directly, because DrawOnce expects exactly one font call and here there
// must be none.
TEST(DrawTextInRect, ZeroWidthRightAlignedTextDrawsNothing)
{
    RightToLeft rtl(true);
    CFakeFont font(/*charWidth=*/0, /*lineHeight=*/20);
    CTextStyle style;
    style.font = &font;
    DrawTextInRect(&style, u"abc", align::kRight, {0, 0, 100, 20}, {0, 0, 100, 20});
    EXPECT_TRUE(font.m_calls.empty());
}

TEST(DrawTextInRect, MultiLineMarksEachLinesX)
{
    struct Case
    {
        const char* what;
        const char16_t* text;
        u8 flags;
        CRect rect;
        std::u16string drawn;
        i32 y;
    };
    // At width 70 "abc def" reaches the edge and is broken, so each word has its own line at x =
    // (70 - 30) / 2 = 20. Three lines are 60 high, which puts the middle at y = (100 - 60) / 2 =
    // 20. For right bottom, the lines end at 110 and start at 90 and 70, with y = 100 - 40 = 60. A
    // line of 120 pixels in 100 is held at 0 when right-aligned but starts at -10 when centred.
    const Case cases[] = {
        {"centre", u"abc def ghi", align::kMultiLine | align::kCentre, {0, 0, 70, 100},
         Line(u"abc", 20) + Line(u"def", 20) + Line(u"ghi", 20), 0},
        {"centre middle", u"abc def ghi", align::kMultiLine | align::kCentre | align::kMiddle, {0, 0, 70, 100},
         Line(u"abc", 20) + Line(u"def", 20) + Line(u"ghi", 20), 20},
        {"right bottom", u"ab\ncdef", align::kMultiLine | align::kRight | align::kBottom, {10, 0, 110, 100},
         Line(u"ab", 90) + Line(u"cdef", 70), 60},
        {"left", u"ab\\ncd", align::kMultiLine | align::kLeft, {-5, 0, 100, 100}, Line(u"ab", -5) + Line(u"cd", -5),
         0},
        {"right wider than the rect", u"abcdefghijkl", align::kMultiLine | align::kRight, {0, 0, 100, 100},
         Line(u"abcdefghijkl", 0), 0},
        {"centre wider than the rect", u"abcdefghijkl", align::kMultiLine | align::kCentre, {0, 0, 100, 100},
         Line(u"abcdefghijkl", -10), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Drawn d = DrawOnce(c.text, c.flags, c.rect);
        EXPECT_EQ(d.text, c.drawn);
        EXPECT_EQ(d.y, c.y);
        // Multi-line text keeps scale 1.0 even where a line is wider than the rectangle.
        EXPECT_EQ(d.scale, 0x10000);
    }
}

TEST(DrawTextInRect, ShapesRightToLeftUnlessAlreadyShaped)
{
    RightToLeft rtl(true);
    const std::u16string behs = u"\u0628\u0628\u0628";
    const CStr shaped = ShapeArabic(CStr(behs.c_str()));
    // If shaping left the letters as they were, the comparisons below could not tell shaped from
    // unshaped text.
    ASSERT_NE(std::u16string(shaped.GetString()), behs);

    EXPECT_EQ(DrawOnce(behs, align::kLeft).text, std::u16string(shaped.GetString()));
    EXPECT_EQ(DrawOnce(behs, align::kMultiLine | align::kLeft).text, Line(shaped.GetString(), 0));
    // Text flagged as shaped keeps its letters, and it comes out with line markers although
    // kMultiLine is not named here.
    EXPECT_EQ(DrawOnce(behs, align::kPreShaped | align::kLeft).text, Line(behs, 0));
}

TEST(DrawTextInRect, OneShotScaleIsUsedOnce)
{
    CFakeFont font(10, 20);
    CTextStyle style;
    style.font = &font;
    style.scale = 0x18000;
    style.oneShot = 1;
    const CRect rect{0, 0, 100, 20};
    // The first draw takes the preset 1.5 and clears the flag, the second works out 1.0 afresh,
    // and the third leaves 120 / 100 = 1.2 in the style.
    DrawTextInRect(&style, u"hello", align::kLeft, rect, rect);
    DrawTextInRect(&style, u"hello", align::kLeft, rect, rect);
    DrawTextInRect(&style, Repeat(u'a', 12).c_str(), align::kLeft, rect, rect);
    ASSERT_EQ(font.m_calls.size(), 3u);
    EXPECT_EQ(font.m_calls[0].scale, 0x18000);
    EXPECT_EQ(font.m_calls[1].scale, 0x10000);
    EXPECT_EQ(style.scale, 120 * 65536 / 100);
    EXPECT_EQ(style.oneShot, 0);

    // The next text drawn with the flag set takes the shrink of the previous one.
    style.oneShot = 1;
    DrawTextInRect(&style, u"hi", align::kLeft, rect, rect);
    EXPECT_EQ(font.m_calls.back().scale, 120 * 65536 / 100);
}

TEST(DrawTextInRect, ClipsToTheTextRectangleAndNeedsAFont)
{
    CFakeFont font(10, 20);
    CTextStyle style;
    style.font = &font;
    style.colour = 0xFF102030;
    DrawTextInRect(&style, u"hi", align::kLeft, {10, 10, 60, 30}, {0, 0, 40, 100});
    ASSERT_EQ(font.m_calls.size(), 1u);
    // The clip is the overlap of both rectangles: the right edge is min(60, 40) = 40 and the
    // bottom min(30, 100) = 30.
    EXPECT_EQ(font.m_calls[0].clip, (CRect{10, 10, 40, 30}));
    EXPECT_EQ(font.m_calls[0].colour, 0xFF102030u);

    // An empty text, no style and a style without a font each return before the font is called, so
    // the count stays at 1.
    DrawTextInRect(&style, u"", align::kLeft, {0, 0, 100, 20}, {0, 0, 100, 20});
    DrawTextInRect(nullptr, u"hi", align::kLeft, {0, 0, 100, 20}, {0, 0, 100, 20});
    CTextStyle noFont;
    DrawTextInRect(&noFont, u"hi", align::kLeft, {0, 0, 100, 20}, {0, 0, 100, 20});
    EXPECT_EQ(font.m_calls.size(), 1u);
}
