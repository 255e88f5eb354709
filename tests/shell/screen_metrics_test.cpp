/*
 * Sets a device screen size and checks what is derived from it: a screen class with its layout
 * suffix and frame buffer mode, and a scale with its DPI. The class comes from the aspect ratio
 * and is cached for the current size, whereas the scale is measured once and then kept until
 * ResetScreenMetrics. Both live in state shared by the whole process, as does g_frameState, so
 * tests begin with a reset and the fixture restores a common size afterwards. The order of reset,
 * size and first query therefore decides the results.
 */
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Narrow(const CStr& text)
{
    std::string s;
    for (u32 i = 0; i < text.GetLength(); i++)
        s.push_back(static_cast<char>(text[i]));
    return s;
}

// A new process on a screen of that size.
void StartOnScreen(i32 w, i32 h)
{
    // The reset has to come first, or the scale of the previous screen would be kept. The size has
    // to be set before UpdateScreenScale, which measures it.
    ResetScreenMetrics();
    SetDeviceScreenSize(w, h);
    UpdateScreenScale();
}

class ScreenMetrics : public testing::Test
{
protected:
    void TearDown() override
    {
        // Leaves a known screen and a default frame state behind, so that neither a changed size
        // nor a moved hot zone reaches later tests.
        StartOnScreen(480, 272);
        g_frameState = FrameState{};
    }
};

TEST_F(ScreenMetrics, ClassAndSuffixFollowTheAspectRatio)
{
    struct Case
    {
        i32 w, h;
        i32 screenClass;
        const char* suffix;
        const char* smartphoneSuffix;
    };
    // The ratio is width times 1000 divided by height, cut to a whole number: 800 x 480 gives
    // 800000 / 480 = 1666. The class with the nearest ratio is chosen. Square screens are split
    // further by their width and the scale.
    const Case cases[] = {
        {320, 240, 0, "_l", "_l"},
        {640, 480, 0, "_l", "_l"},
        {240, 320, 1, "_n", "_sn"},
        {480, 272, 4, "_w", "_w"},
        {480, 800, 32, "_tn", "_tn"},
        {800, 480, 64, "_tl", "_tl"},    // 1666, nearest 1667
        {1024, 600, 256, "_wb", "_wb"},  // 1706, nearest 1707
        {854, 480, 4, "_w", "_w"},       // 1779
        {480, 234, 16, "_t", "_t"},      // 2051
        {240, 240, 2, "_s", "_s"},
        {320, 320, 128, "_ps", "_ps"},   // square and 320 wide at scale 1
        {640, 640, 128, "_ps", "_ps"},   // 320 x scale 2
        {480, 480, 2, "_s", "_s"},
        {3, 2, 0, "_l", "_l"},           // 1500: halfway between 1333 and 1667, the earlier wins
        {27, 40, 1, "_n", "_sn"},        // 675: halfway between 750 and 600
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        StartOnScreen(c.w, c.h);
        const i32 cls = GetScreenClass();
        EXPECT_EQ(cls, c.screenClass);
        EXPECT_EQ(Narrow(LayoutSuffixForClass(cls, false)), c.suffix);
        // Of the classes listed, class 1 is the one whose suffix differs on a smartphone: "_sn"
        // instead of "_n".
        EXPECT_EQ(Narrow(LayoutSuffixForClass(cls, true)), c.smartphoneSuffix);
    }
}

TEST_F(ScreenMetrics, ZeroHeightGivesNoClassInsteadOfDividing)
{
    // A zero on either side, or a negative width, means that there is no usable ratio.
    for (auto [w, h] : {std::pair{480, 0}, std::pair{0, 272}, std::pair{0, 0}, std::pair{-5, 10}})
    {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        StartOnScreen(w, h);
        EXPECT_EQ(GetScreenClass(), kScreenClassNone);
        // Layouts still need a suffix, so a screen without a class falls back to the one of the
        // square class.
        EXPECT_EQ(Narrow(LayoutSuffixForClass(GetScreenClass(), false)), "_s");
        EXPECT_EQ(FrameBufferModeForClass(GetScreenClass()), 0);
    }
    // A later real size is measured, not taken from a cache.
    SetDeviceScreenSize(800, 480);
    // There is no reset after the loop, so this also shows that the failed measurement of -5 x 10
    // does not stick.
    EXPECT_EQ(GetScreenClass(), kScreenClass5x3);
}

TEST_F(ScreenMetrics, VeryWideScreenDoesNotOverflow)
{
    // 2000000000 x 1000 is far beyond 32 bits, so the ratio needs wider arithmetic; a wrapped
    // product could land near any class.
    EXPECT_EQ(ScreenClassForSize(2000000000, 1, 1), kScreenClassTall);
    // Here the ratio is cut to 0, and the narrowest class is still the nearest.
    EXPECT_EQ(ScreenClassForSize(1, 2000000000, 1), kScreenClassTallNarrow);
}

TEST_F(ScreenMetrics, FrameBufferModeOnlyForProbedClasses)
{
    struct Case
    {
        i32 screenClass;
        i32 mode;
    };
    // The final 7 is not a class at all; unknown values get mode 0, just like the classes without
    // a mode.
    const Case cases[] = {{0, 1}, {1, 0}, {2, 0}, {4, 1}, {16, 1}, {32, 0}, {64, 1}, {128, 0}, {256, 0}, {7, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FrameBufferModeForClass(c.screenClass), c.mode) << c.screenClass;
}

TEST_F(ScreenMetrics, ScaleAndDpiNeedBothSidesAbove400)
{
    struct Case
    {
        i32 w, h;
        i32 scale;
        i32 dpi;
    };
    // The limit is strict and holds for both sides: 401 x 401 gets scale 2, while 800 x 400 and
    // 400 x 800 stay at 1. The DPI is 96 times the scale.
    const Case cases[] = {
        {640, 480, 2, 192}, {480, 272, 1, 96}, {320, 240, 1, 96}, {800, 400, 1, 96}, {401, 401, 2, 192},
        {400, 800, 1, 96},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        StartOnScreen(c.w, c.h);
        i32 x = 0;
        i32 y = 0;
        GetScreenDpi(x, y);
        EXPECT_EQ(GetScreenScale(), c.scale);
        EXPECT_EQ(x, c.dpi);
        EXPECT_EQ(y, c.dpi);
        EXPECT_EQ(GetDpiScale(), c.scale);
        EXPECT_EQ(IsHighResScreen(), c.scale > 1);
    }
}

TEST_F(ScreenMetrics, ScaleIsMeasuredOnceWhileTheClassFollowsTheSize)
{
    ResetScreenMetrics();
    SetDeviceScreenSize(800, 480);
    // UpdateScreenScale is not called here; this query measures the scale itself, from 800 x 480.
    EXPECT_TRUE(IsHighResScreen());
    SetDeviceScreenSize(320, 240);
    // 320 x 240 on its own would give scale 1, but the measured 2 is kept until the next reset.
    EXPECT_TRUE(IsHighResScreen());
    EXPECT_EQ(GetScreenScale(), 2);
    EXPECT_EQ(GetScreenClass(), kScreenClass4x3);
}

TEST_F(ScreenMetrics, FirstHighResQueryScalesTheScreenshotHotZone)
{
    struct Case
    {
        i32 w, h;
        CRect zone;
    };
    // The larger zone is the smaller one with each edge doubled, as 800 x 480 has scale 2.
    const Case cases[] = {{800, 480, {120, 4, 204, 68}}, {480, 272, {60, 2, 102, 34}}};
    for (const Case& c : cases)
    {
        // The zone must start from its default again, since the case before left its own rectangle
        // there.
        g_frameState = FrameState{};
        ResetScreenMetrics();
        SetDeviceScreenSize(c.w, c.h);
        // Called for its side effect: the first query after a reset measures the scale and adjusts
        // the zone.
        IsHighResScreen();
        const CRect& z = g_frameState.screenshotHotZone;
        EXPECT_EQ((std::vector<i32>{z.left, z.top, z.right, z.bottom}),
                  (std::vector<i32>{c.zone.left, c.zone.top, c.zone.right, c.zone.bottom}));
        // Later queries leave a zone set by someone else alone.
        g_frameState.screenshotHotZone = CRect{1, 2, 3, 4};
        IsHighResScreen();
        // The scale is 2 in the first case, so scaling again would have turned this 3 into 6.
        EXPECT_EQ(g_frameState.screenshotHotZone.right, 3);
    }
}

TEST_F(ScreenMetrics, ClassIsCachedForAnUnchangedSize)
{
    ResetScreenMetrics();
    SetDeviceScreenSize(640, 640);
    // Measured before the scale is known: 640 is not 320 x 1.
    EXPECT_EQ(GetScreenClass(), kScreenClassSquare);
    UpdateScreenScale();
    // The scale is now 2, but the class is remembered by size and the size has not changed.
    EXPECT_EQ(GetScreenClass(), kScreenClassSquare); // cached
    SetDeviceScreenSize(640, 641);
    // Measuring another size in between displaces the remembered one, so going back to 640 x 640
    // needs a new measurement.
    GetScreenClass();
    SetDeviceScreenSize(640, 640);
    // With the scale known, 640 equals 320 x 2, which makes the same screen the small square
    // class.
    EXPECT_EQ(GetScreenClass(), kScreenClassSquareSmall); // measured again at scale 2
}
}
