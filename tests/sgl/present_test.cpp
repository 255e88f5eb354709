// A frame drawn by the software renderer into the map window's part of the
// back buffer, corrected for gamma and presented on the headless display.
#include "gui/color_tables.h"
#include "gui/present_frame.h"
#include "sgl_test_util.h"

#include <vector>

TEST(SglFrameOutput, ClearedSurfaceIsPresentedHeadless)
{
    plat::DisplayOptions options;
    options.width = 80;
    options.height = 48;
    auto display = plat::Display::CreateHeadless(options);
    std::vector<uint16_t> back(80 * 48, 0x001F);   // the GUI's blue around the map

    SglDestroyDisplaySurface();
    g_sglContext = SglContext{};
    SglResetState();
    // The map window: 60 x 30 at (10, 12) of the back buffer.
    SetRenderTarget({back.data(), 80 * 2, 80, 48}, 10, 12, 60, 30);
    SglClearColor(CFixed(1), CFixed(0.5), CFixed(0), CFixed(1));
    SglClearSurface(g_sglContext.surface, SGL_CLEAR_COLOR);
    SetDisplayGamma(2.0f);
    ApplyGammaToFrame();
    ASSERT_TRUE(PresentFrame(display.get(), {back.data(), 80, 48, 80}, plat::Rect{0, 0, 80, 48}));

    // Red field 31 -> 255 -> 253 -> 31; green 0.5 packs to 31 -> 125 -> 177 -> 44;
    // blue 0 -> 15 -> 1.
    const uint16_t map = (31 << 11) | (44 << 5) | 1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 80; ++x)
        {
            const bool inMap = x >= 10 && x < 70 && y >= 12 && y < 42;
            ASSERT_EQ(display->Frame()[y * 80 + x], inMap ? map : 0x001F) << x << "," << y;
        }

    SetDisplayGamma(1.0f);
    SglDestroyDisplaySurface();
    g_sglContext = SglContext{};
}
