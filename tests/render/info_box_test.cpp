// Info boxes: the registry and its setters, the progress fill, the doubled
// scale, the frame, the centred text cut with "...", the render-done event
// and the main-thread rule.
#include "render/draw_passes.h"
#include "render_test_util.h"
#include "tests/support/test_fonts.h"

#include <thread>

namespace
{
// Tests the map renderer's info boxes: a test registers boxes with AddInfoBox, changes them
// through the returned id, draws them into a pixel buffer and probes the result by colour. Box
// gives each part of a box its own colour, so a pixel tells which part drew it. Draw clears the
// buffer first, so ink from an earlier pass is not counted. A primitive hook samples the
// render-done event during a pass, and a death test covers the thread rule.
constexpr RgbaColor kRed{255, 0, 0, 255};
constexpr RgbaColor kBlue{0, 0, 255, 255};
constexpr RgbaColor kGreen{0, 255, 0, 255};
constexpr RgbaColor kWhite{255, 255, 255, 255};

// The shown flag and the text keep their InfoBox defaults; the drawing tests rely on a new box
// being shown.
InfoBox Box(i32 x, i32 y, i32 width, i32 height, i32 progress = 0)
{
    InfoBox b;
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    b.progress = progress;
    b.progressColor = kRed;
    b.backColor = kBlue;
    b.frameColor = kGreen;
    b.textColor = kWhite;
    return b;
}

class InfoBoxes : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test measures text
        // without its fonts.
        ASSERT_TRUE(MountTestFonts());
    }

    void Draw()
    {
        Fill(0);
        m_renderer.DrawInfoBoxes();
    }

    // Both x0 and x1 are included in the count.
    int CountInRow(int y, int x0, int x1, RgbaColor c)
    {
        int n = 0;
        for (int x = x0; x <= x1; ++x)
            n += LooksLike(At(x, y), c.r, c.g, c.b) ? 1 : 0;
        return n;
    }
};

// The event's state whenever a primitive of the pass reached the surface.
CMapRenderer* g_watched = nullptr;
int g_primitivesWhileSet = 0;
int g_primitives = 0;
// The hook takes no arguments, so the renderer reaches it through g_watched, which must be set
// before the hook is installed because it is dereferenced unchecked.
void WatchEvent()
{
    ++g_primitives;
    if (g_watched->m_renderDoneEvent->IsSet())
        ++g_primitivesWhileSet;
}
}

TEST_F(InfoBoxes, NoBoxesDrawNothingAndLeaveTheEvent)
{
    // Both starting states are needed: a pass that always ended by setting the event would go
    // unnoticed if it began set.
    for (bool state : {false, true})
    {
        if (state)
            m_renderer.m_renderDoneEvent->Set();
        else
            m_renderer.m_renderDoneEvent->Reset();
        Draw();
        EXPECT_EQ(m_renderer.m_renderDoneEvent->IsSet(), state);
        EXPECT_EQ(Count(0), m_width * m_height);
    }
}

TEST_F(InfoBoxes, EventIsResetWhileBoxesAreDrawn)
{
    // Progress 30 splits the width of 50 into a fill of 15 and a rest of 35, so neither part is
    // empty.
    m_renderer.AddInfoBox(Box(10, 10, 50, 20, 30));
    g_watched = &m_renderer;
    g_primitives = 0;
    g_primitivesWhileSet = 0;
    SglPrimitiveHook = &WatchEvent;
    Draw();
    // Removed so that later drawing does not call WatchEvent with a pointer to this test's
    // renderer.
    SglPrimitiveHook = nullptr;
    EXPECT_GE(g_primitives, 6);       // fill, rest, four frame bands
    EXPECT_EQ(g_primitivesWhileSet, 0);
    EXPECT_TRUE(m_renderer.m_renderDoneEvent->IsSet());
}

TEST_F(InfoBoxes, SettersChangeOnlyRegisteredBoxes)
{
    const i32 id = m_renderer.AddInfoBox(Box(1, 2, 3, 4));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(m_renderer.AddInfoBox(InfoBox()), 2);
    const i32 missing = 7;
    EXPECT_FALSE(m_renderer.ShowInfoBox(missing, false));
    EXPECT_FALSE(m_renderer.SetInfoBoxRect(missing, 0, 0, 1, 1));
    EXPECT_FALSE(m_renderer.SetInfoBoxWidth(missing, 1));
    EXPECT_FALSE(m_renderer.SetInfoBoxProgress(missing, 1));
    EXPECT_FALSE(m_renderer.SetInfoBoxProgressColor(missing, kWhite));
    EXPECT_FALSE(m_renderer.SetInfoBoxBackColor(missing, kWhite));
    EXPECT_FALSE(m_renderer.SetInfoBoxFrameColor(missing, kWhite));
    EXPECT_FALSE(m_renderer.SetInfoBoxTextColor(missing, kWhite));
    EXPECT_FALSE(m_renderer.SetInfoBoxText(missing, u"x"));
    // 99 is a marker value: it must survive the failed lookup, which shows that the output is
    // written only on success.
    u32 length = 99;
    EXPECT_FALSE(m_renderer.GetInfoBoxTextLength(missing, length));
    EXPECT_EQ(length, 99u);
    EXPECT_FALSE(m_renderer.RemoveInfoBox(missing));
    EXPECT_EQ(m_renderer.FindInfoBox(missing), nullptr);

    EXPECT_TRUE(m_renderer.ShowInfoBox(id, false));
    EXPECT_TRUE(m_renderer.SetInfoBoxRect(id, 5, 6, 7, 8));
    // Replaces only the width of 7 set just before; x, y and height must keep 5, 6 and 8.
    EXPECT_TRUE(m_renderer.SetInfoBoxWidth(id, 70));
    EXPECT_TRUE(m_renderer.SetInfoBoxProgress(id, 42));
    EXPECT_TRUE(m_renderer.SetInfoBoxProgressColor(id, RgbaColor{1, 2, 3, 4}));
    EXPECT_TRUE(m_renderer.SetInfoBoxBackColor(id, RgbaColor{5, 6, 7, 8}));
    EXPECT_TRUE(m_renderer.SetInfoBoxFrameColor(id, RgbaColor{9, 10, 11, 12}));
    EXPECT_TRUE(m_renderer.SetInfoBoxTextColor(id, RgbaColor{13, 14, 15, 16}));
    // The formatter takes tenths of a percent, so 427 reads 42.7%, while SetInfoBoxProgress takes
    // whole percent.
    EXPECT_TRUE(m_renderer.SetInfoBoxText(id, FormatProgressText(427)));
    const InfoBox* b = m_renderer.FindInfoBox(id);
    ASSERT_NE(b, nullptr);
    // Hiding only clears the flag; the box stays registered and can still be found and changed.
    EXPECT_EQ(b->shown, 0);
    EXPECT_EQ(b->x, 5);
    EXPECT_EQ(b->y, 6);
    EXPECT_EQ(b->width, 70);
    EXPECT_EQ(b->height, 8);
    EXPECT_EQ(b->progress, 42);
    // Each colour was given a different alpha, so this one channel shows that it landed in the
    // right field.
    EXPECT_EQ(b->progressColor.a, 4);
    EXPECT_EQ(b->backColor.a, 8);
    EXPECT_EQ(b->frameColor.a, 12);
    EXPECT_EQ(b->textColor.a, 16);
    EXPECT_EQ(b->text, CStr(u"42.7%"));
    ASSERT_TRUE(m_renderer.GetInfoBoxTextLength(id, length));
    EXPECT_EQ(length, 5u);
    EXPECT_TRUE(m_renderer.RemoveInfoBox(id));
    EXPECT_EQ(m_renderer.FindInfoBox(id), nullptr);

    EXPECT_EQ(FormatProgressText(0), CStr(u"0.0%"));
    EXPECT_EQ(FormatProgressText(1000), CStr(u"100.0%"));
}

TEST_F(InfoBoxes, ProgressFillsItsShareOfTheWidth)
{
    struct Case
    {
        i32 width, progress, filled;
    };
    // The share is cut to whole pixels (101 * 50 / 100 = 50.5 gives 50), and progress outside 0 to
    // 100 is clamped, so 150 fills all 101 and -10 fills none.
    const Case cases[] = {{101, 50, 50}, {101, 150, 101}, {101, -10, 0}, {100, 100, 100}, {200, 33, 66}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.progress << "%");
        // Boxes stay registered between cases, so an earlier, wider one would add its pixels to
        // the count.
        m_renderer.m_infoBoxes.clear();
        m_renderer.AddInfoBox(Box(10, 10, c.width, 20, c.progress));
        Draw();
        // Row 20 runs through the middle of the box, and the counted span stops at its last
        // column. Fill and rest together must cover the whole width.
        EXPECT_EQ(CountInRow(20, 10, 10 + c.width - 1, kRed), c.filled);
        EXPECT_EQ(CountInRow(20, 10, 10 + c.width - 1, kBlue), c.width - c.filled);
    }
}

TEST_F(InfoBoxes, DoubledBoxCoversTwiceItsRectangleWithTheFrameOutside)
{
    InfoBox b = Box(10, 20, 100, 30);
    // Doubling applies to position and size alike: x = 10 becomes 20 and width 100 becomes 200, so
    // the last column is 219. The frame stays one pixel thick.
    b.doubleScale = 1;
    m_renderer.AddInfoBox(b);
    Draw();
    // The box: 20..219 by 40..99.
    EXPECT_TRUE(LooksLike(At(20, 40), 0, 0, 255));
    EXPECT_TRUE(LooksLike(At(219, 99), 0, 0, 255));
    // Its frame, one pixel outside.
    EXPECT_TRUE(LooksLike(At(19, 70), 0, 255, 0));
    EXPECT_TRUE(LooksLike(At(220, 70), 0, 255, 0));
    EXPECT_TRUE(LooksLike(At(100, 39), 0, 255, 0));
    EXPECT_TRUE(LooksLike(At(100, 100), 0, 255, 0));
    EXPECT_TRUE(LooksLike(At(19, 39), 0, 255, 0));
    // The extent catches ink beyond the frame that the single probes would miss.
    const Extent all = InkExtent(0);
    EXPECT_EQ(all.left, 19);
    EXPECT_EQ(all.right, 220);
    EXPECT_EQ(all.top, 39);
    EXPECT_EQ(all.bottom, 100);
}

TEST_F(InfoBoxes, HiddenOrEmptyBoxesAreNotDrawn)
{
    InfoBox hidden = Box(10, 10, 50, 20);
    hidden.shown = 0;
    m_renderer.AddInfoBox(hidden);
    // A box without width or height must lose its frame too, which would otherwise leave ink, as
    // it lies outside the rectangle.
    m_renderer.AddInfoBox(Box(10, 40, 0, 20));
    m_renderer.AddInfoBox(Box(10, 70, 50, 0));
    Draw();
    EXPECT_EQ(Count(0), m_width * m_height);
}

TEST_F(InfoBoxes, TextIsCutWithAnEllipsisOrIsTheEllipsisAlone)
{
    // Without a font nothing measures, so nothing is cut.
    EXPECT_EQ(m_renderer.FitInfoBoxText(u"Long street name", 3), CStr(u"Long street name"));

    // Selects the font that the measurements below use, so it has to follow the check without a
    // font.
    m_renderer.SetTextFont(20, /*bold=*/true, /*outline=*/false);
    const CStr text(u"Rue de la Paix");
    const i32 whole = m_renderer.GetTextWidth(text, 0x10000);
    const i32 dots = m_renderer.GetTextWidth(u"...", 0x10000);
    // Makes sure the dots fit even into the narrowest width tried below, a third of the whole.
    ASSERT_GT(whole, 3 * dots);
    EXPECT_EQ(m_renderer.FitInfoBoxText(text, whole), text);    // an exact fit stays whole

    for (i32 width : {whole - 1, whole / 2, whole / 3})
    {
        SCOPED_TRACE(width);
        const CStr shown = m_renderer.FitInfoBoxText(text, width);
        ASSERT_GT(shown.GetLength(), 3u);
        const u32 kept = shown.GetLength() - 3;
        EXPECT_EQ(shown.Mid(kept), CStr(u"..."));
        EXPECT_EQ(shown.Left(kept), text.Left(kept));
        EXPECT_LE(m_renderer.GetTextWidth(shown, 0x10000), width);
        EXPECT_GT(m_renderer.GetTextWidth(text.Left(kept + 1), 0x10000) + dots, width);    // the longest that fits
    }
    EXPECT_EQ(m_renderer.FitInfoBoxText(text, dots), CStr(u"..."));
    // The dots are returned even where they do not fit, so a caller can't rely on the result being
    // within the width.
    EXPECT_EQ(m_renderer.FitInfoBoxText(text, dots - 1), CStr(u"..."));
    EXPECT_EQ(m_renderer.FitInfoBoxText(text, 0), CStr(u"..."));
}

TEST_F(InfoBoxes, TextIsCentredTopAlignedInABoldFaceOfTheBoxHeight)
{
    InfoBox b = Box(20, 20, 200, 30);
    b.text = u"Main Street";
    m_renderer.AddInfoBox(b);
    Draw();
    EXPECT_EQ(m_renderer.m_fontSize, 30);
    EXPECT_EQ(m_renderer.m_fontStyle, 1);
    // Drawing leaves its font selected, so this measures with the face the box was drawn in and
    // has to come after Draw.
    const i32 textWidth = m_renderer.GetTextWidth(b.text, 0x10000);
    // The bounds start inside out, so the first text pixel sets all four; right stays -1 if none
    // is found, which the assertion below catches.
    int left = m_width, right = -1, top = m_height, bottom = -1;
    for (int y = 20; y < 50; ++y)
        for (int x = 20; x < 220; ++x)
            if (!LooksLike(At(x, y), 0, 0, 255, 40))
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no text drawn";
    // The box spans columns 20 to 219, centred near 120. Comparing the sum avoids halving, so a
    // tolerance of 4 allows the centre to be 2 pixels off.
    EXPECT_NEAR(left + right, 2 * 120, 4);
    EXPECT_NEAR(right - left + 1, textWidth, 4);
    EXPECT_LE(top, 20 + 8);           // capitals start near the box's top
    EXPECT_GE(top, 20);

    // A text too long for the box is cut and still centred.
    m_renderer.SetInfoBoxText(1, u"Avenue of the Illustrious Cartographers and Surveyors");
    Draw();
    // Both probes lie two pixels inside the box's edges, so background there shows that the cut
    // text reaches neither side.
    EXPECT_TRUE(LooksLike(At(22, 35), 0, 0, 255, 40));
    EXPECT_TRUE(LooksLike(At(217, 35), 0, 0, 255, 40));
}

#ifndef NDEBUG
TEST(InfoBoxThread, InfoBoxesAreMainThreadOnlyInDebugBuilds)
{
    // This style runs the test again in a fresh process instead of only forking, which suits a
    // statement that starts a thread. The renderer is therefore built anew there, on that
    // process's main thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CMapRenderer renderer;
    EXPECT_EQ(renderer.AddInfoBox(InfoBox()), 1);
    // The join keeps the statement from ending before the other thread has made its call.
    EXPECT_DEATH(
        {
            std::thread other([&] { renderer.SetInfoBoxProgress(1, 50); });
            other.join();
        },
        "main thread");
}
#endif
