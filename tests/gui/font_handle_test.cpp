#include "core/arabic.h"
#include "gui/font.h"
#include "gui/font_handle.h"
#include "gui/graphics.h"
#include "gui/screen_flags.h"
#include "tests/gui/surface_test_util.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
constexpr u32 kWhite = 0xFFFFFFFF;

class FontHandleTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(MountTestFonts()); }

    // Draws on a fresh black surface and returns its pixels.
    std::vector<u16> Drawn(i32 mode, const CStr& text, i32 x, i32 y, CRect clip = {0, 0, 120, 80},
                           u32 colour = kWhite, i32 scale = 0x10000, bool highRes = false)
    {
        auto g = std::make_unique<CGraphics>();
        g->m_highRes = highRes;
        g->SetMode(mode == 1 ? 1 : 4);
        g->CreateSurfaces(120, highRes ? 240 : 80);
        std::fill_n(g->GetBackBuffer(), g->GetStridePixels() * g->GetHeight(), u16{0});
        g->SetMode(mode);
        Released<CFontHandle> font(g->GetFont(u"Arial", 10, 0, 0, 0, 0)); // pixel size 16
        font->DrawText(text, colour, x, y, clip, scale);
        EXPECT_EQ(g->GetMode(), mode);
        return Snapshot(*g);
    }

    static int Lit(const std::vector<u16>& pixels)
    {
        return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](u16 p) { return p != 0; }));
    }

    // Lit pixels combined from several drawings (each pixel the highest value).
    static std::vector<u16> Union(std::vector<u16> a, const std::vector<u16>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = std::max(a[i], b[i]);
        return a;
    }
};
} // namespace

TEST_F(FontHandleTest, LineMarkersPlaceEachLine)
{
    // "A", then x 10 for its line; "B" follows one line height (16) lower at
    // the same x.
    const std::vector<u16> marked = Drawn(4, u"A\u000210\u0003B", 50, 5);
    const std::vector<u16> a = Drawn(3, u"A", 10, 5);
    const std::vector<u16> b = Drawn(3, u"B", 10, 21);
    EXPECT_GT(Lit(a), 20);
    EXPECT_GT(Lit(b), 20);
    EXPECT_EQ(marked, Union(a, b));

    // An end marker without a start draws its line at x 0; what follows stays there.
    EXPECT_EQ(Drawn(4, u"A\u0003B", 50, 5), Union(Drawn(3, u"A", 0, 5), Drawn(3, u"B", 0, 21)));
    // Without markers the text is one line at the given x.
    EXPECT_EQ(Drawn(4, u"AB", 30, 5), Drawn(3, u"AB", 30, 5));
    // A start marker inside the digits ends the number there.
    EXPECT_EQ(Drawn(4, u"A\u00027\u00029\u0003", 50, 5), Drawn(3, u"A", 7, 5));
}

TEST_F(FontHandleTest, NothingDrawnWithoutTextClipModeOrVisibleColour)
{
    struct Case { i32 mode; const char16_t* text; CRect clip; u32 colour; const char* what; };
    const Case cases[] = {
        {1, u"Hello", {0, 0, 120, 80}, kWhite, "mode 1"},
        {4, u"", {0, 0, 120, 80}, kWhite, "empty text"},
        {4, u"Hello", {10, 10, 10, 80}, kWhite, "empty clip"},
        {4, u"Hello", {0, 0, 120, 80}, 0x00FFFFFF, "alpha 0: 1/256 of the coverage"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Lit(Drawn(c.mode, c.text, 5, 5, c.clip, c.colour)), 0);
    }
}

TEST_F(FontHandleTest, ClipCutsTheText)
{
    const std::vector<u16> whole = Drawn(4, u"Wide text", 2, 2);
    const CRect clip{20, 8, 60, 14};
    const std::vector<u16> cut = Drawn(4, u"Wide text", 2, 2, clip);
    ASSERT_GT(Lit(cut), 0);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
        {
            const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            ASSERT_EQ(cut[y * 120 + x], inside ? whole[y * 120 + x] : 0) << x << "," << y;
        }
}

TEST_F(FontHandleTest, TextBelowTheStripIsNotDrawn)
{
    // The strip holds 96 rows (192 on a high-resolution screen) below the clip's top.
    EXPECT_EQ(Lit(Drawn(4, u"Low", 5, 100, {0, 0, 120, 240}, kWhite, 0x10000, false)), 0);
    EXPECT_GT(Lit(Drawn(4, u"Low", 5, 100, {0, 0, 120, 240}, kWhite, 0x10000, true)), 0);
    EXPECT_EQ(Lit(Drawn(4, u"Low", 5, 200, {0, 0, 120, 240}, kWhite, 0x10000, true)), 0);
}

TEST_F(FontHandleTest, DrawnTextSpansItsMeasuredWidth)
{
    for (i32 scale : {0x10000, 0x18000, 0x20000})
    {
        SCOPED_TRACE(scale);
        CGraphics g;
        Released<CFontHandle> font(g.GetFont(u"Arial", 10, 0, 0, 0, 0));
        const i32 width = font->GetTextWidth(u"HHHH", scale);
        const std::vector<u16> pixels = Drawn(4, u"HHHH", 10, 5, {0, 0, 120, 80}, kWhite, scale);
        int first = INT_MAX;
        int last = -1;
        for (int i = 0; i < static_cast<int>(pixels.size()); ++i)
            if (pixels[i])
            {
                first = std::min(first, i % 120);
                last = std::max(last, i % 120);
            }
        // "H" has side bearings of a pixel or two on each side.
        EXPECT_GE(first, 10);
        EXPECT_LE(first, 13);
        EXPECT_LE(last, 10 + width);
        EXPECT_GE(last, 10 + width - 4);
    }
    // A scale of 0 or below draws at the natural size.
    EXPECT_EQ(Drawn(4, u"Hi", 10, 5, {0, 0, 120, 80}, kWhite, 0), Drawn(4, u"Hi", 10, 5));
    EXPECT_GT(Lit(Drawn(4, u"Hi", 10, 5, {0, 0, 120, 80}, kWhite, 1)), 0);
}

TEST_F(FontHandleTest, MeasuresLikeItsFont)
{
    CGraphics g;
    Released<CFontHandle> font(g.GetFont(u"Tahoma", 20, 1, 0, 0, 0));
    CFont* f = LoadFont(u"Tahoma", true, false);
    EXPECT_EQ(font->GetHeight(), 33);
    const CStr text(u"Quick fox");
    f->UseHeight(33);
    EXPECT_EQ(font->GetTextWidth(text, 0x10000), f->GetTextWidth(text.GetString(), 0x10000));
    EXPECT_EQ(font->GetTextWidth(text, 0x20000), f->GetTextWidth(text.GetString(), 0x20000));
    i32 viaHandle[9] = {};
    i32 viaHandleEx[9] = {};
    i32 viaFont[9] = {};
    // Another user set the shared font to another height in between: the
    // handle sets it back before measuring.
    f->UseHeight(12);
    font->GetCharOffsets(text, viaHandle);
    f->UseHeight(12);
    font->GetCharOffsetsEx(text, 5, 7, viaHandleEx);
    f->UseHeight(33);
    f->GetCharOffsets(text.GetString(), viaFont);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(viaHandle[i], viaFont[i]) << i;
        EXPECT_EQ(viaHandleEx[i], viaFont[i]) << i;
    }
    // Offsets round each advance up; the width truncates the sum.
    EXPECT_GE(viaHandle[8], font->GetTextWidth(text, 0x10000));
}

TEST_F(FontHandleTest, RightToLeftTextsAreMeasuredShaped)
{
    CGraphics g;
    Released<CFontHandle> font(g.GetFont(u"Arial", 10, 0, 0, 0, 0));
    CFont* f = font->GetFont();
    // Lam, alef, beh, teh: the shaped form joins them (and lam-alef becomes one ligature).
    const CStr text(u"\u0644\u0627\u0628\u062A");
    const CStr shaped = ShapeArabic(text);
    ASSERT_NE(shaped, text);
    f->UseHeight(16);
    const i32 plainWidth = f->GetTextWidth(text.GetString(), 0x10000);
    const i32 shapedWidth = f->GetTextWidth(shaped.GetString(), 0x10000);
    ASSERT_NE(plainWidth, shapedWidth);
    std::vector<i32> shapedOffsets(shaped.GetLength());
    f->GetCharOffsets(shaped.GetString(), shapedOffsets.data());

    EXPECT_EQ(font->GetTextWidth(text, 0x10000), plainWidth);
    g_bRightToLeft = 1;
    EXPECT_EQ(font->GetTextWidth(text, 0x10000), shapedWidth);
    // The caller's array has room for the text it gave; the shaped form may be shorter.
    std::vector<i32> offsets(text.GetLength() + 1, -1);
    font->GetCharOffsets(text, offsets.data());
    g_bRightToLeft = 0;
    for (u32 i = 0; i < shaped.GetLength(); ++i)
        EXPECT_EQ(offsets[i], shapedOffsets[i]) << i;
    EXPECT_EQ(offsets[text.GetLength()], -1);
}
