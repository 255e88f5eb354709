/*
 * Checks how a surface is created, resized and cleared. Pixel memory stays outside the surface:
 * BoundBuffer owns it and writes row pointers into the surface, which the clears then write
 * through. Its extra columns and fill value reveal any write outside the width or after a rejected
 * resize.
 */
#include "sgl/surface.h"
#include "sgl/span.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A pixel buffer with a guard column on the right and rows bound to a surface.
struct BoundBuffer
{
    int width, height, stride;
    std::vector<uint16_t> pixels;

    // The rows point into this object's own vector, so the buffer must stay alive and must not
    // reallocate while the surface is drawn to. The stride is three pixels wider than the surface,
    // leaving guards at x = width to width + 2.
    BoundBuffer(SglSurface& s, uint16_t fill) : width(s.width), height(s.height), stride(s.width + 3)
    {
        pixels.assign(static_cast<size_t>(stride) * height, fill);
        for (int y = 0; y < height; ++y)
            s.rows[y] = pixels.data() + y * stride;
    }
    uint16_t At(int x, int y) const { return pixels[y * stride + x]; }
};
} // namespace

TEST(SglSurface, CreationDefaults)
{
    auto s = SglCreateSurface(32, 16);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 32);
    EXPECT_EQ(s->height, 16);
    EXPECT_NE(s->texelBuffer, nullptr);
    EXPECT_EQ(s->depthMode, 9);
    EXPECT_EQ(s->blendMode, 8);
    EXPECT_EQ(s->clearDepth, 0xFFFFFFFFu);
    EXPECT_EQ(s->depthMask, 1);
    EXPECT_EQ(s->polygonSmooth, 1);
    EXPECT_EQ(s->level0, nullptr);
    EXPECT_EQ(s->stipple[0], 1);
    EXPECT_EQ(s->stipple[kSglStippleLength - 1], 1);
    EXPECT_EQ(s->rows[0], nullptr);
}

TEST(SglSurface, ResizeToSameSizeKeepsRowsAndTexels)
{
    auto s = SglCreateSurface(8, 4);
    BoundBuffer buf(*s, 0);
    uint8_t* texels = s->texelBuffer.get();
    SglResizeSurface(s.get(), 8, 4);
    EXPECT_EQ(s->texelBuffer.get(), texels);
    EXPECT_EQ(s->rows[3], buf.pixels.data() + 3 * buf.stride);

    SglResizeSurface(s.get(), 9, 4);
    EXPECT_EQ(s->width, 9);
    EXPECT_EQ(s->rows[0], nullptr);   // the display output binds rows again
    EXPECT_NE(s->texelBuffer, nullptr);
}

TEST(SglSurface, SizeOutsideLimitsLeavesEmptySurface)
{
    struct Case { int w, h; };
    // Each case breaks one limit: 2049 is one past the largest side, and zero and negative sides
    // fail for either dimension.
    const Case cases[] = {{2049, 10}, {10, 0}, {0, 10}, {-5, 10}, {10, 2049}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto s = SglCreateSurface(16, 16);
        BoundBuffer buf(*s, 0x1234);
        SglResizeSurface(s.get(), c.w, c.h);
        EXPECT_EQ(s->width, 0);
        EXPECT_EQ(s->height, 0);
        EXPECT_EQ(s->texelBuffer, nullptr);
        SglClearSurface(s.get(), SGL_CLEAR_COLOR);
        for (uint16_t p : buf.pixels)
            ASSERT_EQ(p, 0x1234);
    }
    auto largest = SglCreateSurface(2048, 2048);
    EXPECT_EQ(largest->width, 2048);
}

TEST(SglSurface, ClearColourFillsOnlyTheSurface)
{
    // Widths around the fill's groups of 16 and 64 pixels, both vector widths.
    for (const bool wide : {false, true})
    {
        for (const int width : {5, 16, 17, 63, 100})
        {
            // Building the message also switches the vector width for this pass, so the call must
            // stay even if the trace text changes. Its result picks the label.
            SCOPED_TRACE(testing::Message() << "width " << width << (SglUseWideVectors(wide) ? " wide vectors" : ""));
            auto s = SglCreateSurface(width, 3);
            BoundBuffer buf(*s, 0x1111);
            s->clearColor[0] = 0x07;   // blue
            s->clearColor[1] = 0x80;   // green
            s->clearColor[2] = 0xFF;   // red

            SglClearSurface(s.get(), SGL_CLEAR_DEPTH | SGL_CLEAR_STENCIL);
            EXPECT_EQ(buf.At(0, 0), 0x1111);

            SglClearSurface(s.get(), SGL_CLEAR_COLOR | SGL_CLEAR_DEPTH);
            // Running to the stride covers the guards too. Blue 0x07 >> 3 is 0, green 0x80 >> 2 is
            // 32 and red 0xFF >> 3 is 31, so (31 << 11) | (32 << 5) gives 0xFC00.
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < buf.stride; ++x)
                    ASSERT_EQ(buf.At(x, y), x < width ? 0xFC00 : 0x1111) << x << "," << y;
        }
    }
    SglUseWideVectors(true);
}

TEST(SglSurface, ClearSkipsUnboundRows)
{
    auto s = SglCreateSurface(4, 4);
    std::vector<uint16_t> row(4, 0);
    // The other three rows stay null, so the clear has to test each row, not stop at the first
    // null one.
    s->rows[2] = row.data();
    s->clearColor[1] = 0xFF;
    SglClearSurface(s.get(), SGL_CLEAR_COLOR);
    EXPECT_EQ(row[3], 0x07E0);
}
