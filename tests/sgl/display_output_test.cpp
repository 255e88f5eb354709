/*
 * Checks how a rectangle of a window's pixel buffer becomes the display surface that drawing goes
 * to. SetRenderTarget cuts the rectangle to the buffer, creates or resizes the surface, and points
 * its rows straight into the window's memory, so clears and the gamma pass change the window's
 * pixels directly. The surface, the context and the gamma setting are global, so the fixture puts
 * them back around each test. Tests then compare row pointers, or fill the window with a known
 * value and look at which pixels changed.
 */
#include "gui/color_tables.h"
#include "sgl_test_util.h"

#include <vector>

namespace
{
// A window buffer of w x h pixels with two spare pixels per row.
struct WindowBuffer
{
    // Rows are stridePixels apart, not width. The two extra pixels expose code that confuses the
    // two or writes past the end of a row.
    int width, height, stridePixels;
    std::vector<uint16_t> pixels;

    WindowBuffer(int w, int h, uint16_t fill) : width(w), height(h), stridePixels(w + 2)
    {
        pixels.assign(static_cast<size_t>(stridePixels) * h, fill);
    }
    // The stride is passed in bytes, two per 16-bit pixel: a width of 100 gives 102 pixels or 204
    // bytes. The target only borrows the vector's memory.
    SglTargetBuffer Target() { return {pixels.data(), stridePixels * 2, width, height}; }
    uint16_t* Row(int y) { return pixels.data() + y * stridePixels; }
    uint16_t At(int x, int y) const { return pixels[y * stridePixels + x]; }
};

class SglDisplayOutput : public testing::Test
{
protected:
    void SetUp() override
    {
        // The surface can outlive a test, so it is destroyed while the context that may refer to
        // it is still in place.
        SglDestroyDisplaySurface();
        g_sglContext = SglContext{};
        SglResetState();
    }
    void TearDown() override
    {
        SglDestroyDisplaySurface();
        g_sglContext = SglContext{};
        // Gamma would otherwise carry over into later tests and alter their pixels.
        SetDisplayGamma(1.0f);
    }
};
} // namespace

TEST_F(SglDisplayOutput, FirstTargetCreatesSurfaceInContext)
{
    WindowBuffer win(100, 50, 0);
    EXPECT_EQ(SglDisplaySurface(), nullptr);
    g_sglContext.error = GL_NO_ERROR;   // the reset without a surface left one
    SetRenderTarget(win.Target(), 10, 5, 40, 20);
    SglSurface* s = SglDisplaySurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(g_sglContext.surface, s);
    EXPECT_EQ(s->width, 40);
    EXPECT_EQ(s->height, 20);
    EXPECT_EQ(s->cullMode, 2);   // the context's cull mode reached the new surface
    // The first surface row starts at column 10 of window row 5, and the last of the 20 rows lands
    // on window row 24.
    EXPECT_EQ(s->rows[0], win.Row(5) + 10);
    EXPECT_EQ(s->rows[19], win.Row(24) + 10);
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
}

// Only the width is cut. An x of -10 with width 100 leaves 90 columns from column 0, whereas the
// height stays as requested and rows outside the buffer are bound elsewhere.
TEST_F(SglDisplayOutput, RectangleIsCutToTheBuffer)
{
    struct Case
    {
        const char* name;
        int x, y, w, h;
        int surfaceWidth;
        int firstColumn;
        int bufferRows;   // rows of the surface that land in the buffer, from the first
        int firstRow;     // the first surface row in the buffer
    };
    const Case cases[] = {
        {"inside", 5, 5, 20, 10, 20, 5, 10, 0},
        {"left of the buffer", -10, 0, 100, 10, 90, 0, 10, 0},
        {"right edge beyond", 60, 0, 100, 10, 40, 60, 10, 0},
        {"above the buffer", 0, -3, 10, 8, 10, 0, 5, 3},
        {"below the buffer", 0, 45, 10, 8, 10, 0, 5, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WindowBuffer win(100, 50, 0x1111);
        SetRenderTarget(win.Target(), c.x, c.y, c.w, c.h);
        SglSurface* s = SglDisplaySurface();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->width, c.surfaceWidth);
        ASSERT_EQ(s->height, c.h);
        int inBuffer = 0;
        for (int r = 0; r < c.h; ++r)
        {
            // Rows outside the buffer need a valid pointer too, because a clear writes to every
            // row of the surface.
            ASSERT_NE(s->rows[r], nullptr);
            const int y = c.y + r;
            if (y >= 0 && y < win.height)
            {
                EXPECT_EQ(s->rows[r], win.Row(y) + c.firstColumn) << r;
                ++inBuffer;
            }
        }
        EXPECT_EQ(inBuffer, c.bufferRows);
        // Drawing over the whole surface changes exactly the covered pixels.
        s->clearColor[2] = 0xFF;
        // The clear colour is pure red, which is 0xF800 in a 5-6-5 pixel and cannot be mistaken
        // for the 0x1111 fill.
        SglClearSurface(s, SGL_CLEAR_COLOR);
        int changed = 0;
        for (uint16_t p : win.pixels)
            changed += (p == 0xF800);
        // For the rectangle above the buffer this is 5 rows of 10 columns, so 50 pixels. More
        // would mean that a row outside the buffer was drawn into it.
        EXPECT_EQ(changed, c.bufferRows * c.surfaceWidth);
        for (int y = 0; y < win.height; ++y)
            EXPECT_EQ(win.At(win.width + 1, y), 0x1111);   // the spare pixels stay
        // The window goes away at the end of this pass, so the surface pointing into it is removed
        // first.
        SglDestroyDisplaySurface();
    }
}

// Moving a target of the same size rebinds the rows but keeps the surface and its texel buffer. A
// new size changes the same surface object, so the pointer s stays usable.
TEST_F(SglDisplayOutput, SameSizeResizesNothing)
{
    WindowBuffer win(100, 50, 0);
    SetRenderTarget(win.Target(), 0, 0, 64, 32);
    SglSurface* s = SglDisplaySurface();
    uint8_t* texels = s->texelBuffer.get();
    SetRenderTarget(win.Target(), 20, 10, 64, 32);
    EXPECT_EQ(SglDisplaySurface(), s);
    EXPECT_EQ(s->texelBuffer.get(), texels);
    EXPECT_EQ(s->rows[0], win.Row(10) + 20);   // rebound to the new place
    SetRenderTarget(win.Target(), 0, 0, 65, 32);
    EXPECT_EQ(s->width, 65);
}

// A rectangle that cannot be used turns the surface into a 0 x 0 one instead of removing it. The
// earlier binding must go as well, or the clear would still paint the old 16 x 16 area.
TEST_F(SglDisplayOutput, OversizeOrEmptyTargetDrawsNothing)
{
    struct Case { const char* name; int x, w, h; };
    const Case cases[] = {
        {"wider than 2048", 0, 2100, 10},
        {"taller than 2048", 0, 10, 2100},
        {"no width left", 3000, 10, 10},
        {"height 0", 0, 10, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The buffer is wider than 2048, so a width of 2100 is not cut to fit and really reaches
        // the limit.
        WindowBuffer win(2500, 20, 0x2222);
        SetRenderTarget(win.Target(), 0, 0, 16, 16);   // a surface bound first
        SetRenderTarget(win.Target(), c.x, 0, c.w, c.h);
        SglSurface* s = SglDisplaySurface();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->width, 0);
        EXPECT_EQ(s->height, 0);
        SglClearSurface(s, SGL_CLEAR_COLOR);
        for (uint16_t p : win.pixels)
            ASSERT_EQ(p, 0x2222);
        // A usable rectangle afterwards works again.
        SetRenderTarget(win.Target(), 0, 0, 16, 16);
        EXPECT_EQ(s->width, 16);
        SglDestroyDisplaySurface();
    }
}

TEST_F(SglDisplayOutput, EmptyBufferChangesNothingAndMissingPixelsBindScratch)
{
    WindowBuffer win(40, 40, 0);
    // A default target has no size, so no surface is created. The target below keeps its size and
    // lacks only pixels, so it does get a surface.
    SetRenderTarget({}, 0, 0, 10, 10);
    EXPECT_EQ(SglDisplaySurface(), nullptr);

    SglTargetBuffer noPixels = win.Target();
    noPixels.pixels = nullptr;
    SetRenderTarget(noPixels, 0, 0, 10, 10);
    SglSurface* s = SglDisplaySurface();
    ASSERT_NE(s, nullptr);
    for (int r = 0; r < 10; ++r)
        ASSERT_NE(s->rows[r], nullptr);   // drawing goes nowhere rather than crash
    SglClearSurface(s, SGL_CLEAR_COLOR);
}

TEST_F(SglDisplayOutput, DestroyedSurfaceIsCreatedAgain)
{
    WindowBuffer win(40, 40, 0);
    SetRenderTarget(win.Target(), 0, 0, 10, 10);
    SglDestroyDisplaySurface();
    // Destroying also clears the context's pointer, so later calls cannot reach the freed surface.
    // The next target creates a new one and attaches it again.
    EXPECT_EQ(g_sglContext.surface, nullptr);
    SetRenderTarget(win.Target(), 0, 0, 10, 10);
    ASSERT_NE(SglDisplaySurface(), nullptr);
    EXPECT_EQ(g_sglContext.surface, SglDisplaySurface());
}

TEST_F(SglDisplayOutput, SurfaceSizeWithoutContextStillCreates)
{
    // A freshly constructed context counts as no context until it is reset or given a matrix mode.
    // The size call records the error but still creates the surface.
    g_sglContext = SglContext{};
    SglSetSurfaceSize(8, 8);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
    ASSERT_NE(SglDisplaySurface(), nullptr);
    EXPECT_EQ(SglDisplaySurface()->width, 8);
}

TEST_F(SglDisplayOutput, GammaAppliesToTheSurfaceRectangleOnly)
{
    WindowBuffer win(20, 10, 0x0000);
    SetRenderTarget(win.Target(), 2, 3, 5, 4);
    ApplyGammaToFrame();   // gamma 1: nothing
    EXPECT_EQ(win.At(2, 3), 0x0000);
    // Gamma 2 lifts even black to a non-zero pixel, so a black window shows exactly which pixels
    // the pass touched: columns 2 to 6 of rows 3 to 6.
    SetDisplayGamma(2.0f);
    ApplyGammaToFrame();
    for (int y = 0; y < win.height; ++y)
        for (int x = 0; x < win.width; ++x)
        {
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 7;
            ASSERT_EQ(win.At(x, y), inside ? 0x0861 : 0x0000) << x << "," << y;
        }
}

TEST_F(SglDisplayOutput, GammaPassGivesEveryPixelItsChannelCorrection)
{
    // All 65,536 pixel values in one frame: the pass's single lookup must
    // agree with correcting each channel through the 8-bit table, for a
    // gamma, back to 1 (identity) and for another gamma.
    WindowBuffer win(256, 256, 0);
    SetRenderTarget(win.Target(), 0, 0, 256, 256);
    for (float gamma : {1.7f, 1.0f, 0.6f})
    {
        SCOPED_TRACE(gamma);
        SetDisplayGamma(gamma);
        // The pass corrects pixels in place, so the window is refilled for each gamma. Value i
        // sits at row i / 256, column i % 256; 1000 is at row 3, column 232.
        for (int i = 0; i < 65536; ++i)
            win.Row(i / 256)[i % 256] = static_cast<uint16_t>(i);
        ApplyGammaToFrame();
        const DisplayGamma& g = GetDisplayGamma();
        for (int i = 0; i < 65536; ++i)
        {
            const uint16_t expected = g.gammaActive ? GammaCorrectPixel(static_cast<uint16_t>(i), g.gammaTable)
                                                    : static_cast<uint16_t>(i);
            ASSERT_EQ(win.At(i % 256, i / 256), expected) << i;
            // The lookup table is checked even when gamma is inactive, so going back to 1 must
            // rebuild it and not leave the values for 1.7.
            ASSERT_EQ(g.pixelTable[i], GammaCorrectPixel(static_cast<uint16_t>(i), g.gammaTable)) << i;
        }
    }
}

TEST_F(SglDisplayOutput, ProbeFindsNoRawFrameBuffer)
{
    uint8_t flipped = 7;
    EXPECT_EQ(ProbeFrameBufferOrientation(&flipped), 0);
    EXPECT_EQ(ProbeFrameBufferOrientation(nullptr), 0);
    // With no frame buffer found, the orientation comes from the fallback. Trying 1 and then 0
    // shows that the second call replaces the earlier result.
    for (int fallback : {1, 0})
    {
        EXPECT_EQ(InitDisplayOutput(fallback), 0);
        EXPECT_EQ(SglFrameBufferOrientation(), fallback);
    }
}
