// Draws a small screen of images, brushes and text and writes it as a PNG
// (build folder, shots/graphics.png) to look at.
#include "gui/font_handle.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "platform/png_io.h"
#include "tests/gui/surface_test_util.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace
{
// A 48 x 48 disc shaded from orange to purple with a soft edge: palette
// entry i is a colour of the ramp, alpha falls off over the last 4 pixels.
CImage* ShadedDisc(CGraphics& g)
{
    const int n = 48;
    std::vector<u32> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[i] = (static_cast<u32>(255 - i / 3) << 16) | (static_cast<u32>(140 - i / 2) << 8) | static_cast<u32>(i);
    std::vector<u8> indices(n * n);
    std::vector<u8> alpha(CImage::AlphaPlaneSize(n, n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const double d = std::hypot(x - 23.5, y - 23.5);
            indices[y * n + x] = static_cast<u8>(std::min(255.0, (x + y) * 255.0 / (2 * n - 2)));
            const int a = static_cast<int>(std::clamp((24.0 - d) * 15.0 / 4.0, 0.0, 15.0));
            alpha[y * (n / 2) + x / 2] |= static_cast<u8>((x & 1) ? a << 4 : a);
        }
    return MakeImage(g, n, n, indices, alpha, colours);
}
} // namespace

TEST(GraphicsShot, ImagesBrushesAndTextMakeAScreen)
{
    ASSERT_TRUE(MountTestFonts());
    auto g = MakeSurface(480, 272);
    const CRect screen{0, 0, 480, 272};
    Released<CBrush> background(g->CreateBrush(0xFF20303C));
    background->Draw({}, screen, screen);
    Released<CBrush> panel(g->CreateBrush(0xFFE8ECEF));
    panel->Draw({}, {16, 16, 464, 120}, screen);

    Released<CImage> disc(ShadedDisc(*g));
    disc->Draw({0, 0, 48, 48}, {24, 140, 72, 188}, screen);   // 1:1
    disc->Draw({0, 0, 48, 48}, {90, 140, 186, 236}, screen);  // twice the size, filtered
    disc->Draw({0, 0, 48, 48}, {200, 140, 224, 164}, screen); // half
    Released<CBrush> veil(g->CreateBrush(0x80FFFFFF));
    veil->Draw({}, {60, 200, 300, 250}, screen);              // translucent over both

    Released<CFontHandle> small(g->GetFont(u"Arial", 10, 0, 0, 0, 0));
    Released<CFontHandle> large(g->GetFont(u"Tahoma", 20, 1, 0, 0, 0));
    large->DrawText(u"Velquor 800 m", 0xFF1A2A36, 28, 24, {16, 16, 464, 120}, 0x10000);
    small->DrawText(u"Turn left onto Main Street\u000228\u0003then keep right\u000260\u0003",
                    0xFF2E6DA4, 0, 64, {16, 16, 464, 120}, 0x10000);
    // The text strip covers 96 rows below the clip's top: callers clip each line.
    small->DrawText(u"narrow text at scale 1.5", 0xFFFFFFFF, 250, 150, {250, 150, 470, 170}, 0x18000);
    small->DrawText(u"translucent text over the veil", 0x80FFD080, 200, 214, {200, 214, 470, 234}, 0x10000);

    // The large title left ink on the panel, the disc on the background.
    EXPECT_NE(PixelAt(*g, 24 + 24, 140 + 24), PixelAt(*g, 5, 5));
    int inked = 0;
    for (int y = 24; y < 60; ++y)
        for (int x = 28; x < 250; ++x)
            inked += PixelAt(*g, x, y) != PixelAt(*g, 20, 20);
    EXPECT_GT(inked, 300);

    const std::filesystem::path folder = std::filesystem::path(VQ_BINARY_DIR) / "shots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(plat::WriteRgb565Png((folder / "graphics.png").string(), g->GetBackBuffer(), 480, 272,
                                     g->GetStridePixels()));
}
