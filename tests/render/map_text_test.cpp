// Text drawn straight into the surface: glyph coverage blended into RGB565,
// clipping, condensing, the outline and the font selection.
#include "core/log.h"
#include "gui/color_tables.h"
#include "gui/font.h"
#include "render_test_util.h"
#include "tests/support/test_fonts.h"

#include <algorithm>

namespace
{
constexpr uint16_t kBlack = 0;
constexpr uint16_t kWhite = 0xFFFF;

uint16_t Grey(int k)
{
    // White over black at coverage k: every channel k, then cut to 5/6/5 bits.
    return static_cast<uint16_t>(((k >> 3) << 11) | ((k >> 2) << 5) | (k >> 3));
}

class MapText : public RenderTest
{
public:
    // A one-row glyph bitmap over the given coverage values.
    void Blend(std::vector<u8> coverage, i64 penX, i64 penY, RgbaColor color, i32 step = 64, int rows = 1)
    {
        std::vector<u8> bytes;
        for (int r = 0; r < rows; ++r)
            bytes.insert(bytes.end(), coverage.begin(), coverage.end());
        FT_Bitmap bitmap{};
        bitmap.rows = static_cast<unsigned>(rows);
        bitmap.width = static_cast<unsigned>(coverage.size());
        bitmap.pitch = static_cast<int>(coverage.size());
        bitmap.buffer = bytes.data();
        GlyphDrawRecord record;
        record.color = color;
        record.surface = Surface();
        record.penX = penX;
        record.penY = penY;
        record.step = step;
        BlendGlyphSpans(bitmap, 0, 0, &record);
    }
};
}

TEST_F(MapText, CoverageInterpolatesBetweenSourcePixels)
{
    struct Case
    {
        i64 penX;                       // 26.6
        std::vector<int> expected;      // coverage of columns 10, 11, ... (-1: untouched)
    };
    // A bar of coverage 128, 255, 255, 128 with a sub-pixel pen: destination
    // pixel j samples the source at p = 64 j - (pen x & 63) and takes
    // a0 + ((p & 63) + 1) (a1 - a0) / 64, floored, with a0 the source pixel
    // p / 64 (floored) and a1 the next one, 0 beyond the row.
    const Case cases[] = {
        {10 * 64, {129, 255, 253, 126, -1}},
        {10 * 64 + 32, {66, 193, 255, 189, 62}},     // half a pixel right: one more column
        {10 * 64 + 63, {4, 131, 255, 251, 124}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.penX);
        Fill(kBlack);
        Blend({128, 255, 255, 128}, c.penX, 5 * 64, {255, 255, 255, 255});
        EXPECT_EQ(At(9, 5), kBlack);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(At(10 + static_cast<int>(i), 5), c.expected[i] < 0 ? kBlack : Grey(c.expected[i])) << i;
        EXPECT_EQ(At(10, 4), kBlack);
        EXPECT_EQ(At(10, 6), kBlack);
    }

    // Half alpha halves the coverage (a lone pixel samples 251: 1/64 of the
    // way toward the empty pixel after it); a coloured text keeps its hue.
    Fill(kBlack);
    Blend({255}, 20 * 64, 0, {255, 255, 255, 128});
    EXPECT_EQ(At(20, 0), Grey(SglColorTables::Multiply(128, 251)));
    Fill(kWhite);
    Blend({255, 255}, 20 * 64, 0, {255, 0, 0, 255});
    EXPECT_EQ(At(20, 0), PackRgb565(255, 0, 0));
    // Alpha 0 writes nothing.
    Fill(kBlack);
    Blend({255, 255}, 20 * 64, 0, {255, 255, 255, 0});
    EXPECT_EQ(Count(kBlack), m_width * m_height);
}

TEST_F(MapText, GlyphsAreClippedPerPixelAtEveryEdge)
{
    const std::vector<u8> bar(6, 255);
    struct Case
    {
        i64 x, y;
        int inkPixels;
    };
    const Case cases[] = {
        {-3, 10, 3 * 4},                   // left: three columns remain
        {m_width - 2, 10, 2 * 4},          // right: two columns, nothing wraps to the next row
        {40, -2, 6 * 2},                   // above the top
        {40, m_height - 1, 6},             // below the bottom
        {-100, 10, 0},
        {m_width + 5, 10, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Fill(kBlack);
        Blend(bar, c.x * 64, c.y * 64, {255, 255, 255, 255}, 64, /*rows=*/4);
        EXPECT_EQ(m_width * m_height - Count(kBlack), c.inkPixels);
    }
    // The row after the right edge starts clean.
    Fill(kBlack);
    Blend(bar, (m_width - 2) * 64, 10 * 64, {255, 255, 255, 255});
    EXPECT_EQ(At(0, 11), kBlack);
}

// A bitmap whose rows are shorter than its width, or that has no pixels,
// used to be read past its end; now it is refused and logged.
TEST_F(MapText, MalformedGlyphBitmapIsRefused)
{
    Log::Instance().SetEnabled(true);
    std::vector<u8> bytes(8, 255);
    FT_Bitmap bitmap{};
    bitmap.rows = 2;
    bitmap.width = 8;
    bitmap.pitch = 4;    // rows of 4 bytes cannot hold 8 pixels
    bitmap.buffer = bytes.data();
    GlyphDrawRecord record;
    record.surface = Surface();
    record.color = {255, 255, 255, 255};
    BlendGlyphSpans(bitmap, 10, 10, &record);
    bitmap.pitch = 8;
    bitmap.buffer = nullptr;
    BlendGlyphSpans(bitmap, 10, 10, &record);
    BlendGlyphSpans(bitmap, 10, 10, nullptr);
    EXPECT_EQ(Count(kBlack), m_width * m_height);
    std::vector<CStr> lines;
    Log::Instance().GetLastLines(lines, 2);
    EXPECT_EQ(lines.size(), 2u);
    Log::Instance().SetEnabled(false);
}

TEST_F(MapText, FontSelectionAndMeasuring)
{
    ASSERT_TRUE(MountTestFonts());
    m_renderer.SetTextFont(20, /*bold=*/true, /*outline=*/true);
    ASSERT_NE(m_renderer.m_pFont, nullptr);
    EXPECT_EQ(m_renderer.m_pFont, LoadFont(CStr(u"Tahoma"), true, false));
    EXPECT_EQ(m_renderer.m_fontSize, 20);
    EXPECT_EQ(m_renderer.m_fontStyle, 1);
    EXPECT_EQ(m_renderer.m_fontOutline, 1);
    const i32 natural = m_renderer.GetTextWidth(u"Kilometres", 0x10000);
    EXPECT_GT(natural, 60);
    EXPECT_NEAR(m_renderer.GetTextWidth(u"Kilometres", 0x20000), natural / 2, 1);
    EXPECT_EQ(m_renderer.GetTextWidth(u"Kilometres", 0), natural);   // 0 counts as natural width

    m_renderer.SetTextFont(0, false, false);
    EXPECT_EQ(m_renderer.m_pFont, nullptr);
    EXPECT_EQ(m_renderer.m_fontSize, 0);
    EXPECT_EQ(m_renderer.GetTextWidth(u"Kilometres", 0x10000), 0);
    m_renderer.DrawText(10, 10, u"Kilometres", {255, 255, 255, 255}, 0x10000);
    EXPECT_EQ(Count(kBlack), m_width * m_height);
}

TEST_F(MapText, CondensingHalvesTheWidthNotTheHeight)
{
    ASSERT_TRUE(MountTestFonts());
    m_renderer.SetTextFont(24, false, false);
    m_renderer.DrawTextRaw(10, 10, u"Wanderweg", {255, 255, 255, 255}, 0x10000);
    const Extent natural = InkExtent(kBlack);
    Fill(kBlack);
    m_renderer.DrawTextRaw(10, 10, u"Wanderweg", {255, 255, 255, 255}, 0x20000);
    const Extent half = InkExtent(kBlack);
    EXPECT_EQ(half.left, natural.left);
    EXPECT_NEAR(half.Width(), natural.Width() / 2.0, 3);
    EXPECT_EQ(half.Height(), natural.Height());

    // A factor so small that the step through the glyph would be 0 used to
    // loop for ever; it is held at 1/64 pixel per destination pixel.
    Fill(kBlack);
    m_renderer.DrawTextRaw(10, 10, u"W", {255, 255, 255, 255}, 100);
    EXPECT_LT(Count(kBlack), m_width * m_height);
}

TEST_F(MapText, OutlineColourContrastsWithTheText)
{
    ASSERT_TRUE(MountTestFonts());
    const uint16_t background = PackRgb565(40, 90, 200);
    struct Case
    {
        RgbaColor text;
        uint16_t outline;
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, kBlack},
        {{0, 0, 0, 255}, kWhite},
        {{128, 128, 128, 255}, kBlack},    // a mean of 128 is light
        {{127, 128, 128, 255}, kWhite},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << +c.text.r << "," << +c.text.g << "," << +c.text.b);
        Fill(background);
        m_renderer.SetTextFont(22, false, /*outline=*/true);
        m_renderer.DrawText(20, 20, u"Hello", c.text, 0x10000);
        EXPECT_GT(Count(c.outline), 40);
        m_renderer.SetTextFont(22, false, /*outline=*/false);
        Fill(background);
        m_renderer.DrawText(20, 20, u"Hello", c.text, 0x10000);
        EXPECT_LT(Count(c.outline), 5);
    }
}

TEST_F(MapText, OutlinedTextShot)
{
    ASSERT_TRUE(MountTestFonts());
    const uint16_t background = PackRgb565(236, 230, 218);
    Fill(background);
    m_renderer.SetTextFont(28, true, true);
    m_renderer.DrawText(12, 20, u"Bahnhofplatz 3", {255, 255, 255, 255}, 0x10000);
    m_renderer.SetTextFont(20, false, true);
    m_renderer.DrawText(12, 70, u"12.4 km  \u00d6lrain", {20, 60, 160, 255}, 0x10000);
    m_renderer.DrawText(12, 110, u"condensed 0x18000", {200, 30, 30, 255}, 0x18000);
    m_renderer.SetTextFont(16, false, false);
    m_renderer.DrawText(-20, 200, u"clipped at the left edge", {0, 0, 0, 255}, 0x10000);
    SaveShot("text");

    // The white text has a solid white core, a black rim and blended edges:
    // pixels of every grey between them where the coverage is partial.
    int white = 0, black = 0, partial = 0;
    for (int y = 15; y < 55; ++y)
        for (int x = 0; x < m_width; ++x)
        {
            const uint16_t p = At(x, y);
            white += p == kWhite;
            black += p == kBlack;
            partial += p != kWhite && p != kBlack && p != background;
        }
    EXPECT_GT(white, 200);
    EXPECT_GT(black, 200);
    EXPECT_GT(partial, 100);
}
