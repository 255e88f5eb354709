/*
 * Checks PresentFrame, which copies an area of a 16-bit back buffer to a display, on a headless
 * display whose pixels can be read back. Screen pairs such a display with a buffer holding a
 * different non-zero value in each visible pixel, so a pixel left out or taken from the wrong
 * place shows. One test covers areas that get cut to the display, the other inputs that must
 * return false and present nothing.
 */
#include "gui/present_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Screen
{
    std::unique_ptr<plat::Display> display;
    std::vector<uint16_t> back;
    // Counted in pixels. Rows in back lie stride apart, rows on the display only its width apart.
    int stride;

    Screen(int w, int h, int spare = 0) : stride(w + spare)
    {
        plat::DisplayOptions o;
        o.width = w;
        o.height = h;
        display = plat::Display::CreateHeadless(o);
        back.assign(static_cast<size_t>(stride) * h, 0);
        // Pixel (2, 1) gets 103. The + 1 keeps pixel (0, 0) apart from the 0 expected where
        // nothing was copied.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                back[y * stride + x] = static_cast<uint16_t>(y * 100 + x + 1);
    }
    // The result points into back, so it must not outlive this Screen.
    FrameBuffer16 Frame() const { return {back.data(), display->Width(), display->Height(), stride}; }
    uint16_t Shown(int x, int y) const { return display->Frame()[y * display->Width() + x]; }
};
} // namespace

TEST(PresentFrame, CopiesTheAreaCutToTheDisplay)
{
    struct Case { const char* name; plat::Rect area; plat::Rect expected; };
    const Case cases[] = {
        {"inside", {2, 1, 5, 4}, {2, 1, 5, 4}},
        {"over the edges", {-3, -2, 100, 2}, {0, 0, 16, 2}},
        {"whole", {0, 0, 16, 8}, {0, 0, 16, 8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh display per case keeps the count at 1. The stride is 19, so a copy stepping by
        // 16 would read skewed rows.
        Screen s(16, 8, /*spare=*/3);
        EXPECT_TRUE(PresentFrame(s.display.get(), s.Frame(), c.area));
        EXPECT_EQ(s.display->PresentCount(), 1u);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const bool inside = x >= c.expected.left && x < c.expected.right && y >= c.expected.top &&
                                    y < c.expected.bottom;
                ASSERT_EQ(s.Shown(x, y), inside ? y * 100 + x + 1 : 0) << x << "," << y;
            }
    }
}

TEST(PresentFrame, RefusesWhatCannotBeCopied)
{
    Screen s(16, 8);
    const FrameBuffer16 good = s.Frame();
    FrameBuffer16 noPixels = good;
    noPixels.pixels = nullptr;
    FrameBuffer16 narrow = good;
    narrow.width = 15;
    FrameBuffer16 shortFrame = good;
    shortFrame.height = 7;
    FrameBuffer16 shortStride = good;
    shortStride.stridePixels = 15;
    struct Case { const char* name; plat::Display* display; FrameBuffer16 frame; plat::Rect area; };
    // The area {0, 0, 4, 4} fits even the reduced frames, so those refusals come from comparing
    // the frame with the display.
    const Case cases[] = {
        {"no display", nullptr, good, {0, 0, 4, 4}},
        {"no pixels", s.display.get(), noPixels, {0, 0, 4, 4}},
        {"frame narrower than the display", s.display.get(), narrow, {0, 0, 4, 4}},
        {"frame shorter than the display", s.display.get(), shortFrame, {0, 0, 4, 4}},
        {"stride shorter than a row", s.display.get(), shortStride, {0, 0, 4, 4}},
        {"empty area", s.display.get(), good, {3, 3, 3, 5}},
        {"area off the display", s.display.get(), good, {20, 0, 30, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PresentFrame(c.display, c.frame, c.area));
    }
    EXPECT_EQ(s.display->PresentCount(), 0u);
}
