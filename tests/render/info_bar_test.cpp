// The measuring marks, the info bar with its number boxes and the status
// text bar, drawn through the software renderer into a pixel buffer.
#include "render/draw_passes.h"
#include "render/renderer_statics.h"
#include "render_test_util.h"
#include "tests/support/test_fonts.h"

namespace
{
int g_primitives = 0;
void CountPrimitive()
{
    ++g_primitives;
}

class InfoBar : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE(MountTestFonts());
        TellWindowSize();
        m_background = ClearToGrey();
        // Solid pictures: green marks, yellow box symbols (tinted by the
        // text colour, white here).
        m_style.mapPoints.fileName = u"mark";
        m_style.mapBar.distance = m_style.mapBar.speed = m_style.mapBar.elevation = u"symbol";
        m_icons.AddIcon(u"mark", 0xFF00C000);
        m_icons.AddIcon(u"symbol", 0xFF00FFFF);
        g_primitives = 0;
    }

    // The window projection a frame sets up for its screen overlay.
    void OverlaySpace() { BeginWindowSpace(/*yDown=*/false); }

    // Pixels of a colour (within the tolerance) in the rectangle of surface
    // columns and rows.
    int CountLike(u8 r, u8 g, u8 b, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
    {
        x1 = x1 < 0 ? m_width - 1 : x1;
        y1 = y1 < 0 ? m_height - 1 : y1;
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += LooksLike(At(x, y), r, g, b);
        return n;
    }

    uint16_t m_background = 0;
    FakeStyleSheet m_style;
    FakeLabelGlyphCache m_glyphs;
    ScopedEnglishUnits m_units;
};
} // namespace

TEST(MarksLength, MetresBelowOneKilometreElseKilometres)
{
    ScopedEnglishUnits units;
    struct Case
    {
        double km;
        const char16_t* text;
    };
    const Case cases[] = {{0.5, u"500 m"}, {1.0, u"1.00 km"}, {0.2504, u"250 m"}, {12.5, u"12.50 km"}, {0, u"0 m"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.km);
        EXPECT_EQ(FormatMarksLength(CFixed(c.km)), CStr(c.text));
    }
}

TEST_F(InfoBar, TwoMarksGiveOneLineAndTwoIcons)
{
    GeoCamera();
    m_renderer.m_pCamera = &m_camera;
    m_camera.eyeDistance = CFixed(0.25);
    m_renderer.m_marks = {GeoPointToVector12(GeoAt(80, 100)), GeoPointToVector12(GeoAt(240, 100))};
    m_renderer.RebuildMarks();
    m_renderer.DrawMarks(m_style, &m_icons);
    SaveShot("marks");
    // The line in "line-color" (0x002060E0) between the marks.
    EXPECT_TRUE(LooksLike(At(160, m_height - 100), 0xE0, 0x60, 0x20));
    // Each icon 2e square (e = 16), the mark 12 % of its height above its
    // lower edge.
    // Measured on the icons' outer halves, away from the line.
    const Extent left = InkExtent(m_background, 60, 0, 79, -1);
    const Extent right = InkExtent(m_background, 241, 0, 260, -1);
    for (const Extent& icon : {left, right})
    {
        SCOPED_TRACE(icon.left);
        EXPECT_EQ(icon.Height(), 32);
        EXPECT_NEAR(icon.bottom, m_height - 100 + 4, 1);
    }
    EXPECT_EQ(left.left, 80 - 16);
    EXPECT_EQ(right.right, 240 + 15);
}

TEST_F(InfoBar, MarkBehindTheEyeEndsTheMarks)
{
    MapCamera();
    m_renderer.m_marks = {Scene(-1, -1), Scene(1, -1), Scene(0, 0, 8), Scene(1, 1), Scene(-1, 1)};
    m_renderer.RebuildMarks();
    SglPrimitiveHook = CountPrimitive;
    m_renderer.DrawMarks(m_style, &m_icons);
    // Only the line from the first to the second mark; no icons.
    EXPECT_EQ(g_primitives, 1);
    EXPECT_EQ(CountLike(0, 0xC0, 0), 0);
}

TEST_F(InfoBar, MarksLengthBoxNeedsTwoMarks)
{
    PixelCamera();
    OverlaySpace();
    m_renderer.m_marks = {Scene(100, 100)};
    m_renderer.RebuildMarks();
    m_renderer.DrawMarksLengthBox(m_style, &m_icons);
    EXPECT_EQ(Count(m_background), m_width * m_height);

    m_renderer.m_marks.push_back(Scene(100 + 1000.0 / 4096, 100));
    m_renderer.RebuildMarks();
    m_renderer.DrawMarksLengthBox(m_style, &m_icons);
    // The symbol h by h at the top, left of 0.1 of the width by half the
    // text (measured in label glyphs, 20 / 32 of their advances).
    const CStr text = FormatMarksLength(m_renderer.m_marksLength);
    CFixed tw;
    for (u32 i = 0; i < text.GetLength(); ++i)
        tw += FixedShiftRight(CFixed::FromInt(m_glyphs.GetLabelGlyph(text[i]).advance + 1) * CFixed::FromInt(20), 5);
    const Extent symbol = InkExtent(m_background, 0, 0, -1, 30);
    ASSERT_FALSE(symbol.Empty());
    EXPECT_NEAR(symbol.left, 0.1 * m_width - tw.ToDouble() / 2, 1);
    EXPECT_TRUE(LooksLike(At(symbol.left + 5, 10), 255, 255, 0));
    EXPECT_EQ(symbol.top, 0);
    const Extent symbolOnly = InkExtent(m_background, symbol.left, 0, symbol.left + 19, 30);
    EXPECT_EQ(symbolOnly.Height(), 20);
}

TEST_F(InfoBar, InfoBarIsTwentyNinePixelsOrFiveNinthsOfTwentyEight)
{
    PixelCamera();
    m_style.mapPoints.backColor = 0x00FF0000;
    m_style.mapPoints.alpha = CFixed::FromInt(1);
    for (bool lowRes : {false, true})
    {
        SCOPED_TRACE(lowRes ? "low resolution" : "high resolution");
        SglClearSurface(Surface(), SGL_CLEAR_COLOR);
        m_renderer.m_lowResScreen = lowRes ? 1 : 0;
        m_renderer.DrawInfoBar(m_style, &m_icons);
        const Extent bar = InkExtent(m_background);
        EXPECT_EQ(bar.top, 0);
        EXPECT_EQ(bar.Width(), m_width);
        if (lowRes)
            EXPECT_NEAR(bar.Height(), 28 * 5 / 9.0, 0.6);
        else
            EXPECT_EQ(bar.Height(), 29);
        EXPECT_TRUE(LooksLike(At(10, 5), 0, 0, 255));
    }
}

TEST_F(InfoBar, SpeedTextStartsRightOfItsSymbol)
{
    PixelCamera();
    OverlaySpace();
    m_renderer.m_speed = 87;
    m_renderer.DrawSpeedBox(m_style, &m_icons, 0, 0, m_width, m_height);
    SaveShot("speed_box");
    m_renderer.SetTextFont(20, false, false);
    const i32 tw = m_renderer.GetTextWidth(CStr(u"87 km/h"), 0x10000);
    const double textLeft = std::floor(0.68 * m_width - tw / 2.0);
    // The symbol ends a sixth of its side before the text's position.
    const Extent symbol = InkExtent(m_background, 0, 0, static_cast<int>(textLeft) - 1, 30);
    ASSERT_FALSE(symbol.Empty());
    EXPECT_NEAR(symbol.right + 1, textLeft - 20 / 6.0, 1);
    EXPECT_EQ(symbol.Width(), 20);
    EXPECT_EQ(symbol.top, 0);
    // The text starts two pixels after that position.
    const Extent text = InkExtent(m_background, static_cast<int>(textLeft), 0, -1, 30);
    ASSERT_FALSE(text.Empty());
    EXPECT_NEAR(text.left, textLeft + 2, 2);
    EXPECT_NEAR(text.right, textLeft + 2 + tw, 3);
}

TEST_F(InfoBar, ElevationBoxOnlyWithAnElevation)
{
    PixelCamera();
    OverlaySpace();
    m_renderer.m_elevation = -1;
    m_renderer.DrawElevationBox(m_style, &m_icons, 0, 0, m_width, m_height);
    EXPECT_EQ(Count(m_background), m_width * m_height);
    // 0 m is an elevation: the symbol and its text.
    m_renderer.m_elevation = 0;
    m_renderer.DrawElevationBox(m_style, &m_icons, 0, 0, m_width, m_height);
    m_renderer.SetTextFont(20, false, false);
    const i32 tw = m_renderer.GetTextWidth(CStr(u"0 m"), 0x10000);
    const Extent all = InkExtent(m_background);
    EXPECT_NEAR(all.left, 0.4 * m_width - tw / 2.0, 1);
    EXPECT_GT(all.right, all.left + 20 + tw / 2);
    EXPECT_TRUE(LooksLike(At(all.left + 5, 10), 255, 255, 0));
}

TEST_F(InfoBar, StatusTextBarAtTheBottomWithRightAlignedText)
{
    PixelCamera();
    m_style.mapPoints.backColor = 0x00000000;
    m_style.mapPoints.height = CFixed::FromInt(18);
    const CStr text(u"Layer 7: 1240 m");
    m_renderer.DrawStatusTextBar(m_style, &m_icons, 0, 0, m_width, m_height, text, RgbaColor{255, 255, 255, 255});
    SaveShot("status_text_bar");
    const Extent bar = InkExtent(m_background);
    EXPECT_EQ(bar.bottom, m_height - 1);
    EXPECT_EQ(bar.Height(), 28);
    EXPECT_EQ(bar.Width(), m_width);
    // The text ends h + h/6, rounded up, from the right edge.
    m_renderer.SetTextFont(18, false, false);
    const i32 tw = m_renderer.GetTextWidth(text, 0x10000);
    int right = -1;
    int left = m_width;
    for (int y = bar.top; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if (LooksLike(At(x, y), 255, 255, 255, 60))
            {
                right = std::max(right, x);
                left = std::min(left, x);
            }
    EXPECT_NEAR(right, m_width - 21, 2);
    EXPECT_NEAR(left, m_width - 21 - tw, 3);
}
