/*
 * Checks the drawing surface object: its buffers, the signal for changed rectangles, the cache of
 * font handles and gamma correction of the 16-bit back buffer. Surface tests call CreateSurfaces
 * on a bare CGraphics, while gamma tests fill a surface with a colour ramp, apply the gamma to a
 * rectangle and compare with a snapshot taken before. The display gamma is set through a free
 * function and not per surface, so those tests put it back to 1 when they end.
 */
#include "gui/color_tables.h"
#include "gui/font.h"
#include "gui/font_handle.h"
#include "gui/graphics.h"
#include "tests/gui/surface_test_util.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <vector>

TEST(GraphicsSurfaces, StrideIsRowBytesRoundedToFour)
{
    // A pixel takes two bytes and a row is rounded up to a multiple of 4: width 3 needs 6 bytes
    // and gets 8, width 1 needs 2 and gets 4.
    struct Case { i32 w, h, stride; };
    const Case cases[] = {{240, 320, 480}, {3, 5, 8}, {1, 1, 4}, {2, 1, 4}, {800, 480, 1600}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        CGraphics g;
        g.CreateSurfaces(c.w, c.h);
        EXPECT_EQ(g.GetStride(), c.stride);
        EXPECT_EQ(g.GetWidth(), c.w);
        EXPECT_EQ(g.GetHeight(), c.h);
        EXPECT_NE(g.GetBackBuffer(), nullptr);
        EXPECT_EQ(g.GetTextStripRows(), 96);
    }
}

TEST(GraphicsSurfaces, SameSizeKeepsSurfacesAndReleaseKeepsTheSize)
{
    CGraphics g;
    EXPECT_EQ(g.GetMode(), 1);
    EXPECT_EQ(g.m_dpi, -1);
    EXPECT_EQ(g.GetBackBuffer(), nullptr);
    g.CreateSurfaces(16, 8);
    u16* first = g.GetBackBuffer();
    // The marker shows that a second call with the same size keeps the pixels too, not just the
    // address.
    first[0] = 0xABCD;
    g.CreateSurfaces(16, 8);
    EXPECT_EQ(g.GetBackBuffer(), first);
    EXPECT_EQ(g.GetBackBuffer()[0], 0xABCD);

    g.ReleaseSurfaces();
    EXPECT_EQ(g.GetBackBuffer(), nullptr);
    EXPECT_EQ(g.GetTextStrip(), nullptr);
    // Releasing drops the buffers but not the dimensions.
    EXPECT_EQ(g.GetWidth(), 16);
    // Surfaces can be made again at the kept size.
    g.CreateSurfaces(16, 8);
    EXPECT_NE(g.GetBackBuffer(), nullptr);
}

TEST(GraphicsSurfaces, HighResolutionDoublesTheTextStrip)
{
    CGraphics g;
    // Set before CreateSurfaces, so the test covers the flag in that order only.
    g.m_highRes = 1;
    g.CreateSurfaces(10, 10);
    EXPECT_EQ(g.GetTextStripRows(), 192);
}

namespace
{
// The handler is a plain function without a context argument, so it records into this global. A
// test must clear it before it counts.
std::vector<CRect> g_changed;
void RecordRect(const CRect& r)
{
    g_changed.push_back(r);
}
} // namespace

TEST(Graphics, NotifyRectChangedEmitsTheRectangle)
{
    CGraphics g;
    g.NotifyRectChanged({1, 2, 3, 4}); // no handler yet
    CConnectionPtr connection(CSignal::Connect(g.m_onRectChanged, MakeFunctionDelegate(&RecordRect)));
    g_changed.clear();
    g.NotifyRectChanged({1, 2, 3, 4});
    // The rectangle reaches the handler unclipped, even with a negative edge and no surfaces
    // created.
    g.NotifyRectChanged({-5, 0, 800, 480});
    ASSERT_EQ(g_changed.size(), 2u);
    EXPECT_EQ(g_changed[0], (CRect{1, 2, 3, 4}));
    EXPECT_EQ(g_changed[1], (CRect{-5, 0, 800, 480}));
    connection.Disconnect();
}

TEST(Graphics, GetFontSharesHandlesByKeyAndScalesTheSize)
{
    ASSERT_TRUE(MountTestFonts());
    struct Case { i32 size; bool highRes; i32 pixels; };
    // The scaled size is truncated once, at the end: size 10 gives 16 normally but 33 in high
    // resolution, not twice 16.
    const Case cases[] = {{10, false, 16}, {10, true, 33}, {12, false, 19}, {7, true, 23}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << (c.highRes ? " high-res" : ""));
        CGraphics g;
        g.m_highRes = c.highRes;
        Released<CFontHandle> handle(g.GetFont(u"Tahoma", c.size, 0, 0, 0, 0));
        EXPECT_EQ(handle->GetHeight(), c.pixels);
        // The font behind the handle is shared between these cases, so its requested height has to
        // follow the handle in use.
        EXPECT_EQ(handle->GetFont()->GetRequestedHeight(), c.pixels);
    }

    CGraphics g;
    Released<CFontHandle> a(g.GetFont(u"Tahoma", 10, 1, 0, 0, 0));
    EXPECT_EQ(a->GetReferences(), 2); // the caller's and the cache's
    // The last argument is not part of the cache key, so this returns the same handle with one
    // more reference. The argument before it, the exact spelling of the face and the size are part
    // of it.
    Released<CFontHandle> sameButFlag4(g.GetFont(u"Tahoma", 10, 1, 0, 0, 1));
    EXPECT_EQ(sameButFlag4.get(), a.get());
    EXPECT_EQ(a->GetReferences(), 3);
    Released<CFontHandle> otherFlag3(g.GetFont(u"Tahoma", 10, 1, 0, 1, 0));
    Released<CFontHandle> otherFace(g.GetFont(u"tahoma", 10, 1, 0, 0, 0));
    Released<CFontHandle> otherSize(g.GetFont(u"Tahoma", 11, 1, 0, 0, 0));
    EXPECT_NE(otherFlag3.get(), a.get());
    EXPECT_NE(otherFace.get(), a.get());
    EXPECT_NE(otherSize.get(), a.get());
    // Two faces on one file share the font, not the handle.
    EXPECT_EQ(otherFace->GetFont(), a->GetFont());
    // Five requests made four entries, as the one that differed only in the last argument found an
    // existing handle.
    EXPECT_EQ(g.FontCacheSize(), 4u);
    g.ReleaseSurfaces();
    EXPECT_EQ(g.FontCacheSize(), 0u);
    // Emptying the cache gives up its own reference, 3 down to 2. The handles held by a and
    // sameButFlag4 stay valid.
    EXPECT_EQ(a->GetReferences(), 2);
}

namespace
{
// trunc(pow(i / 255, 1 / g) x 255) for i = 0, 4, ..., 252 (i = 0 taken as 1),
// printed by python3's math.pow.
const u8 kGamma2[64] = {15, 31, 45, 55, 63, 71, 78, 84, 90, 95, 100, 105, 110, 115, 119, 123,
                        127, 131, 135, 139, 142, 146, 149, 153, 156, 159, 162, 165, 168, 171, 174, 177,
                        180, 183, 186, 188, 191, 194, 196, 199, 201, 204, 206, 209, 211, 214, 216, 218,
                        221, 223, 225, 228, 230, 232, 234, 236, 238, 241, 243, 245, 247, 249, 251, 253};
const u8 kGammaHalf[64] = {0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 14,
                           16, 18, 20, 22, 25, 27, 30, 33, 36, 39, 42, 45, 49, 52, 56, 60,
                           64, 68, 72, 76, 81, 85, 90, 95, 100, 105, 110, 116, 121, 127, 132, 138,
                           144, 150, 156, 163, 169, 176, 182, 189, 196, 203, 211, 218, 225, 233, 241, 249};

// Restores the gamma in a destructor, so it also happens when a failed ASSERT leaves the test
// early. Otherwise later tests would run with the changed gamma.
struct GammaReset
{
    ~GammaReset() { SetDisplayGamma(1.0f); }
};

// A surface whose pixels run through every value of each field.
std::unique_ptr<CGraphics> RampSurface()
{
    // Red rises with x, blue falls, and green starts 16 higher on each row, so swapped fields
    // would show. At x = 5, y = 1 the fields are red 5, green 21 and blue 26.
    auto g = MakeSurface(64, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            g->GetBackBuffer()[y * g->GetStridePixels() + x] =
                static_cast<u16>(((x & 31) << 11) | (((x + 16 * y) & 63) << 5) | ((63 - x) & 31));
    return g;
}
} // namespace

TEST(ApplyGamma, RampGoesThroughTheGammaTable)
{
    GammaReset reset;
    struct Case { float gamma; const u8* steps; };
    const Case cases[] = {{2.0f, kGamma2}, {0.5f, kGammaHalf}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gamma);
        SetDisplayGamma(c.gamma);
        // Four neighbouring inputs share one table step: 0 to 3 use the first value, 4 to 7 the
        // second.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(GetDisplayGamma().gammaTable[i], c.steps[i / 4]) << i;
        auto g = RampSurface();
        const std::vector<u16> before = Snapshot(*g);
        // Leaves a margin on all sides, so pixels that must stay unchanged are checked along with
        // the corrected ones. Right and bottom are exclusive.
        const CRect area{3, 1, 60, 3};
        g->ApplyGamma(area);
        // Widens a field to 8 bits, looks it up and keeps the top bits. At gamma 2, a 5-bit 16
        // becomes 16 * 255 / 31 = 131, step 32 holds 180, and 180 >> 3 gives 22.
        auto through = [&](int v, int bits) {
            const int e = bits == 5 ? v * 255 / 31 : v * 255 / 63;
            return c.steps[e / 4] >> (8 - bits);
        };
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 64; ++x)
            {
                const u16 p = before[y * g->GetStridePixels() + x];
                const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                const u16 want = inside ? static_cast<u16>((through(p >> 11, 5) << 11) |
                                                           (through((p >> 5) & 63, 6) << 5) | through(p & 31, 5))
                                        : p;
                ASSERT_EQ(PixelAt(*g, x, y), want) << x << "," << y;
            }
    }
}

TEST(ApplyGamma, DoesNothingAtGammaOneInModeOneOrOffTheSurface)
{
    GammaReset reset;
    auto g = RampSurface();
    const std::vector<u16> before = Snapshot(*g);
    SetDisplayGamma(1.0f);
    g->ApplyGamma({0, 0, 64, 4});
    EXPECT_EQ(Snapshot(*g), before);
    SetDisplayGamma(2.0f);
    g->SetMode(1);
    g->ApplyGamma({0, 0, 64, 4});
    EXPECT_EQ(Snapshot(*g), before);
    // Leaves mode 1 again, so the mode no longer explains an unchanged surface and only the
    // rectangles do. The first begins at column 64, just past the last one, and the second ends at
    // the exclusive edge 0.
    g->SetMode(4);
    g->ApplyGamma({64, 0, 1000, 1000});
    g->ApplyGamma({-100, -100, 0, 4});
    EXPECT_EQ(Snapshot(*g), before);
}
