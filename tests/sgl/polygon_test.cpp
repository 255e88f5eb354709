// The polygon rasteriser: coverage rule, culling, interpolation, perspective
// at span ends and edge smoothing.
#include "raster_test_util.h"

#include <cmath>
#include <random>

namespace
{
using SglPolygons = SglRasterTest;

constexpr uint16_t kWhite = 0xFFFF;

// The columns drawn in row y, as first and last (-1, -1 when none).
std::pair<int, int> RowExtent(SglRasterTest& t, int y, int width)
{
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
        if (t.At(x, y) != 0)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last};
}

uint16_t Blend(uint16_t dst, int r, int g, int b, int alpha)
{
    return SglBlendPixel(dst, r, g, b, alpha);
}
} // namespace

TEST_F(SglPolygons, TriangleCoversPixelCentresInside)
{
    Draw({ScreenVertex(10.5, 10.5), ScreenVertex(26.5, 10.5), ScreenVertex(10.5, 26.5)});
    EXPECT_EQ(Count(kWhite), 136);
    EXPECT_EQ(RowExtent(*this, 9, 64), std::make_pair(-1, -1));
    EXPECT_EQ(RowExtent(*this, 10, 64), std::make_pair(10, 25));
    EXPECT_EQ(RowExtent(*this, 17, 64), std::make_pair(10, 18));
    EXPECT_EQ(RowExtent(*this, 25, 64), std::make_pair(10, 10));
    EXPECT_EQ(RowExtent(*this, 26, 64), std::make_pair(-1, -1));
}

TEST_F(SglPolygons, LongEdgesStayOnTheirLines)
{
    // Triangles spanning an 800 x 480 surface cover exactly the pixel
    // centres inside them; centres within 1/100 pixel of an edge are not
    // judged. A step built from a 17.15 inverse of the edge height would
    // drift by up to dx x dy / 32768 pixels (about 12 on the diagonal).
    MakeSurface(800, 480);
    const double triangles[][6] = {
        {0.3, 0.2, 799.7, 130.4, 150.6, 479.8},
        {799.2, 0.4, 790.1, 479.6, 0.7, 300.3},
        {400.5, 1.3, 10.2, 478.9, 797.3, 470.1},
    };
    for (const auto& t : triangles)
    {
        SCOPED_TRACE(testing::Message() << t[0] << "," << t[1] << " " << t[2] << "," << t[3] << " " << t[4] << ","
                                        << t[5]);
        Fill(0);
        Draw({ScreenVertex(t[0], t[1]), ScreenVertex(t[2], t[3]), ScreenVertex(t[4], t[5])});
        int wrong = 0;
        for (int y = 0; y < 480; ++y)
        {
            const double cy = y + 0.5;
            // The exact crossings of the row centre with the edges.
            double lo = 1e9, hi = -1e9;
            for (int e = 0; e < 3; ++e)
            {
                const double x0 = t[2 * e], y0 = t[2 * e + 1], x1 = t[(2 * e + 2) % 6], y1 = t[(2 * e + 3) % 6];
                if ((cy < y0) == (cy < y1))
                    continue;
                const double x = x0 + (cy - y0) * (x1 - x0) / (y1 - y0);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            for (int x = 0; x < 800; ++x)
            {
                const double cx = x + 0.5;
                if (std::fabs(cx - lo) < 0.01 || std::fabs(cx - hi) < 0.01)
                    continue;
                wrong += (At(x, y) != 0) != (cx >= lo && cx < hi);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(SglPolygons, CentresOnLeftAndTopEdgesAreDrawnRightAndBottomAreNot)
{
    struct Case
    {
        double left, top, right, bottom;
        int firstX, lastX, firstY, lastY;
    };
    const Case cases[] = {
        {2.5, 3.5, 6.5, 7.5, 2, 5, 3, 6},       // every edge through pixel centres
        {2.0, 3.0, 6.0, 7.0, 2, 5, 3, 6},       // edges on pixel borders
        {2.6, 3.6, 6.4, 7.4, 3, 5, 4, 6},       // just inside the centres
        {2.4, 3.4, 6.6, 7.6, 2, 6, 3, 7},       // just outside them
        {-5.0, -5.0, 1.0, 1.0, 0, 0, 0, 0},     // cut by the surface's top-left corner
        {60.2, 44.2, 99.0, 99.0, 60, 63, 44, 47},   // and its bottom-right
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.top << " - " << c.right << ", " << c.bottom);
        Fill(0);
        Draw({ScreenVertex(c.left, c.top), ScreenVertex(c.right, c.top), ScreenVertex(c.right, c.bottom),
              ScreenVertex(c.left, c.bottom)});
        const int w = c.lastX - c.firstX + 1, h = c.lastY - c.firstY + 1;
        EXPECT_EQ(Count(kWhite), w * h);
        EXPECT_EQ(At(c.firstX, c.firstY), kWhite);
        EXPECT_EQ(At(c.lastX, c.lastY), kWhite);
    }
}

TEST_F(SglPolygons, SharedEdgesAreDrawnOnce)
{
    // Convex polygons at fractional positions, drawn whole and then as a fan
    // of triangles blended at half alpha: every pixel of the whole is blended
    // exactly once, and nothing outside it.
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0, 1);
    SglBlendFunc(GL_ONE, GL_ZERO);
    for (int round = 0; round < 40; ++round)
    {
        const int sides = 3 + round % 9;
        const double cx = 10 + 44 * unit(rng), cy = 8 + 32 * unit(rng), radius = 3 + 20 * unit(rng);
        const double turn = 6.3 * unit(rng);
        std::vector<SglScreenVertex> polygon;
        for (int i = 0; i < sides; ++i)
        {
            const double a = turn + 2 * M_PI * i / sides;
            polygon.push_back(ScreenVertex(cx + radius * std::cos(a), cy + radius * std::sin(a), 255, 255, 255, 128));
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << sides << " sides");
        SglBlendFunc(GL_ONE, GL_ZERO);
        Fill(0);
        Draw(polygon);
        const std::vector<uint16_t> whole = m_pixels;

        SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        Fill(0);
        // A fan around an inner point crosses every kind of shared edge.
        const SglScreenVertex centre = ScreenVertex(cx + 0.37, cy - 0.21, 255, 255, 255, 128);
        for (int i = 0; i < sides; ++i)
            Draw({centre, polygon[i], polygon[(i + 1) % sides]});
        const uint16_t once = Blend(0, 255, 255, 255, 128);
        int mismatches = 0;
        for (size_t i = 0; i < whole.size(); ++i)
            mismatches += m_pixels[i] != (whole[i] ? once : 0);
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(SglPolygons, PolygonBetweenTwoRowCentresDrawsNothing)
{
    Draw({ScreenVertex(5, 10.6), ScreenVertex(40, 10.6), ScreenVertex(40, 11.4), ScreenVertex(5, 11.4)});
    Draw({ScreenVertex(5.6, 2), ScreenVertex(6.4, 2), ScreenVertex(6.4, 30), ScreenVertex(5.6, 30)});
    Draw({ScreenVertex(5, 5), ScreenVertex(6, 6)});
    EXPECT_EQ(Count(0), 64 * 48);
}

TEST_F(SglPolygons, CullingByScreenWinding)
{
    // Clockwise on the screen (y down): top-left, top-right, bottom.
    const SglScreenVertex a = ScreenVertex(5, 5), b = ScreenVertex(30, 5), c = ScreenVertex(15, 30);
    struct Case
    {
        uint8_t cullMode;
        std::vector<SglScreenVertex> triangle;
        bool drawn;
    };
    const Case cases[] = {
        {0, {a, b, c}, true},   {0, {c, b, a}, false}, {0, {b, c, a}, true},
        {1, {a, b, c}, false},  {1, {c, b, a}, true},  {1, {a, c, b}, true},
        {2, {a, b, c}, true},   {2, {c, b, a}, true},
        // Zero area (all on one line) is culled in both culling modes.
        {0, {a, ScreenVertex(17.5, 17.5), ScreenVertex(30, 30)}, false},
        {1, {a, ScreenVertex(17.5, 17.5), ScreenVertex(30, 30)}, false},
        // A top corner given twice has a zero cross product: the quad is
        // culled in both modes although it has area (culling takes <=).
        {0, {a, a, b, c}, false},
        {1, {c, b, a, a}, false},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        Fill(0);
        Surface()->cullMode = c.cullMode;
        Draw(c.triangle);
        EXPECT_EQ(Count(kWhite) > 0, c.drawn);
    }
}

TEST_F(SglPolygons, ColoursFollowTheVerticesWithinOneStep)
{
    MakeSurface(200, 120);
    const double x[3] = {8.3, 190.7, 60.2}, y[3] = {5.6, 40.1, 115.9};
    const int rgb[3][3] = {{255, 0, 0}, {0, 255, 40}, {30, 60, 255}};
    Draw({ScreenVertex(x[0], y[0], rgb[0][0], rgb[0][1], rgb[0][2]),
          ScreenVertex(x[1], y[1], rgb[1][0], rgb[1][1], rgb[1][2]),
          ScreenVertex(x[2], y[2], rgb[2][0], rgb[2][1], rgb[2][2])});
    SavePng("gouraud_triangle");
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    int drawn = 0;
    double worst = 0;
    for (int py = 0; py < 120; ++py)
        for (int px = 0; px < 200; ++px)
        {
            const uint16_t p = At(px, py);
            if (!p)
                continue;
            ++drawn;
            // Barycentric weights at the pixel centre.
            const double cx = px + 0.5, cy = py + 0.5;
            const double w1 = ((cx - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (cy - y[0])) / area;
            const double w2 = ((x[1] - x[0]) * (cy - y[0]) - (cx - x[0]) * (y[1] - y[0])) / area;
            const double w0 = 1 - w1 - w2;
            const int got[3] = {p >> 11, (p >> 5) & 63, p & 31};
            const double scale[3] = {31.0 / 255, 63.0 / 255, 31.0 / 255};
            for (int c = 0; c < 3; ++c)
            {
                const double exact = (w0 * rgb[0][c] + w1 * rgb[1][c] + w2 * rgb[2][c]) * scale[c];
                worst = std::max(worst, std::fabs(got[c] - exact));
            }
        }
    EXPECT_GT(drawn, 8000);
    // Colours are truncated to 5 and 6 bits: at most one step, plus the
    // spans' uncorrected sub-pixel start.
    EXPECT_LT(worst, 1.5);
}

TEST_F(SglPolygons, FlatShadingTakesTheFirstVertexColour)
{
    SglShadeModel(GL_FLAT);
    Draw({ScreenVertex(20, 2, 0, 0, 255), ScreenVertex(40, 30, 255, 0, 0), ScreenVertex(2, 40, 0, 255, 0)});
    const int drawn = 64 * 48 - Count(0);
    EXPECT_GT(drawn, 400);
    EXPECT_EQ(Count(PackRgb565(0, 0, 255)), drawn);
}

TEST_F(SglPolygons, TexturedQuadMapsTexelsToPixels)
{
    // A 4 x 4 luminance texture, texel (x, y) = 16 y + x, stretched over
    // 16 x 16 pixels: every pixel shows texel (x / 4, y / 4).
    uint8_t lum[16];
    for (int i = 0; i < 16; ++i)
        lum[i] = static_cast<uint8_t>(16 * i);
    uint32_t id = 0;
    SglGenTextures(1, &id);
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum);
    SglEnable(GL_TEXTURE_2D);
    Draw({ScreenVertex(0, 0, 255, 255, 255, 255, 0, 0), ScreenVertex(16, 0, 255, 255, 255, 255, 4, 0),
          ScreenVertex(16, 16, 255, 255, 255, 255, 4, 4), ScreenVertex(0, 16, 255, 255, 255, 255, 0, 4)});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const int l = lum[(y / 4) * 4 + x / 4];
            ASSERT_EQ(At(x, y), PackRgb565(l, l, l)) << x << ", " << y;
        }
    EXPECT_EQ(At(16, 0), 0);
    EXPECT_EQ(At(0, 16), 0);
}

TEST_F(SglPolygons, PerspectiveCorrectsTheSpanEnds)
{
    MakeSurface(128, 4);
    // Texel i of a 256 x 1 luminance texture is i.
    uint8_t ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = static_cast<uint8_t>(i);
    uint32_t id = 0;
    SglGenTextures(1, &id);
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 256, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, ramp);
    SglEnable(GL_TEXTURE_2D);

    // From x = 0 (1/w = 1, s = 0) to x = 100 (1/w = 1/4, s = 200 texels).
    SglSpanEnd left, right;
    left.r = left.g = left.b = left.a = right.r = right.g = right.b = right.a = 255 << 15;
    left.invW = CFixed::FromInt(1);
    right.invW = CFixed(0.25);
    right.s = 200 << 15;
    right.sw = CFixed(50);
    // The first and last pixel centres as the rasteriser's 17.15 fractions
    // of the span.
    const int64_t f0 = (int64_t{0x4000} << 15) / (100 << 15);
    const int64_t fLast = ((int64_t{99} << 15) + 0x4000) * 32768 / (100 << 15);
    const double frac0 = f0 / 32768.0, fracLast = fLast / 32768.0;
    auto perspectiveS = [](double f) {
        return (50 * f) / (1 + (0.25 - 1) * f);
    };
    struct Case
    {
        uint32_t hint;
        double first, last;
    };
    const Case cases[] = {
        {GL_NICEST, perspectiveS(frac0), perspectiveS(fracLast)},
        {GL_FASTEST, 200 * frac0, 200 * fracLast},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hint == GL_NICEST ? "nicest" : "fastest");
        SglHint(GL_PERSPECTIVE_CORRECTION_HINT, c.hint);
        SglRasterizeSpan(Surface(), 0, 0, 100 << 15, left, right);
        auto lum = [&](int x) {
            return SglColorTables::expand5[At(x, 0) >> 11];
        };
        auto expected = [](double s) {
            const int texel = static_cast<int>(s);
            return SglColorTables::expand5[texel >> 3];
        };
        EXPECT_EQ(lum(0), expected(c.first));
        EXPECT_EQ(lum(99), expected(c.last));
        // Inside the span the coordinate steps linearly between the ends.
        EXPECT_NEAR(lum(50), expected(c.first + (c.last - c.first) * 50 / 99), 8);
        EXPECT_EQ(At(100, 0), 0);
    }
}

TEST_F(SglPolygons, SmoothingShadesThePixelsBesideEachSpan)
{
    SglEnable(GL_POLYGON_SMOOTH);
    Fill(0);
    // Left edge at x = 10.5 (the centre of the first inside pixel), right
    // edge at 20.3, rows 5..7.
    Draw({ScreenVertex(10.5, 5.5), ScreenVertex(20.3, 5.5), ScreenVertex(20.3, 8.5), ScreenVertex(10.5, 8.5)});
    for (int y = 5; y <= 7; ++y)
    {
        SCOPED_TRACE(testing::Message() << "row " << y);
        EXPECT_EQ(At(9, y), 0);   // edge through the next centre: coverage 0
        for (int x = 10; x <= 19; ++x)
            EXPECT_EQ(At(x, y), kWhite);
        // Right neighbour: coverage 255 - (distance from its centre, 0.2 px).
        const int k = 255 - ((19 * 32768 - static_cast<int>(20.3 * 32768) + 0xC000) >> 7);
        EXPECT_EQ(At(20, y), Blend(0, 255, 255, 255, k));
        EXPECT_EQ(At(21, y), 0);
    }
    // Equal spans row after row draw no ramps; nothing above or below.
    EXPECT_EQ(RowExtent(*this, 4, 64), std::make_pair(-1, -1));
    EXPECT_EQ(RowExtent(*this, 8, 64), std::make_pair(-1, -1));
}

TEST_F(SglPolygons, SmoothingRampsFollowASlantedEdge)
{
    SglEnable(GL_POLYGON_SMOOTH);
    Fill(0);
    // The left edge moves 4 pixels left per row: row 2 starts at 20, row 3
    // at 16, so row 3 lays a ramp over pixels 16..19 of row 2.
    Draw({ScreenVertex(20.2, 2.5), ScreenVertex(30.5, 2.5), ScreenVertex(30.5, 12.5), ScreenVertex(0.2, 7.5)});
    SavePng("smoothed_quad");
    EXPECT_EQ(At(16, 2), 0);
    EXPECT_EQ(At(17, 2), Blend(0, 255, 255, 255, 255 * 1 / 4));
    EXPECT_EQ(At(18, 2), Blend(0, 255, 255, 255, 255 * 2 / 4));
    EXPECT_EQ(At(20, 2), kWhite);
    EXPECT_EQ(At(16, 3), kWhite);
    // The first row has no ramp above it.
    EXPECT_EQ(RowExtent(*this, 1, 64), std::make_pair(-1, -1));
}

// Polygons of one colour draw their rows in a loop of their own (edge ramps
// and half-transparent spans in vector lanes); the same polygon with one
// vertex's red nudged by a fraction of a unit goes through the general row
// path. Both must give the same pixels: on surfaces narrower than a group of
// lanes, with ramps and spans that reach either end of a row, replacing and
// blending at every kind of alpha, with the processor's widest vectors and
// with the 128-bit ones.
TEST_F(SglPolygons, OneColourRowsMatchTheGeneralRows)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const bool wide : {true, false})
    {
        for (const int width : {5, 8, 13, 40})
        {
            for (const bool blend : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "width " << width << (blend ? " blending" : "")
                                                << (SglUseWideVectors(wide) ? " wide vectors" : ""));
                MakeSurface(width, 24);
                SglEnable(GL_POLYGON_SMOOTH);
                Surface()->cullMode = 2;   // both windings drawn
                SglBlendFunc(blend ? GL_SRC_ALPHA : GL_ONE, blend ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
                for (int i = 0; i < 80; ++i)
                {
                    const double cx = unit(rng) * (width + 8) - 4, cy = unit(rng) * 28 - 2;
                    const double rx = 0.5 + unit(rng) * width, ry = 0.5 + unit(rng) * 12;
                    const int corners = 3 + static_cast<int>(rng() % 6);
                    const int alphas[] = {0, 255, static_cast<int>(rng() % 256)};
                    const int r = static_cast<int>(rng() % 256), g = static_cast<int>(rng() % 256),
                              b = static_cast<int>(rng() % 256), a = alphas[rng() % 3];
                    const double turn = rng() % 2 ? 6.283 : -6.283;
                    std::vector<SglScreenVertex> v;
                    for (int k = 0; k < corners; ++k)
                    {
                        const double t = turn * (k + 0.3 * unit(rng)) / corners;
                        v.push_back(ScreenVertex(cx + rx * std::cos(t), cy + ry * std::sin(t), r, g, b, a));
                        // Half a unit of fraction: a nudge of one leaves every channel as it is.
                        v.back().colR += 0x4000;
                    }
                    for (uint16_t& p : m_pixels)
                        p = static_cast<uint16_t>(rng());
                    const std::vector<uint16_t> background = m_pixels;
                    Draw(v);
                    const std::vector<uint16_t> oneColour = m_pixels;
                    std::copy(background.begin(), background.end(), m_pixels.begin());
                    v[1].colR += 1;
                    Draw(v);
                    ASSERT_EQ(Mismatches(oneColour), 0) << "polygon " << i;
                }
            }
        }
    }
    SglUseWideVectors(true);
}

// Texturing on without a texture leaves the pixels untextured and takes the
// general rows, which the rows of an untextured stepping colour must match.
TEST_F(SglPolygons, SteppedColourRowsMatchTheGeneralRows)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const int width : {5, 17, 40})
    {
        for (const bool blend : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "width " << width << (blend ? " blending" : ""));
            MakeSurface(width, 24);
            Surface()->cullMode = 2;   // both windings drawn
            SglBlendFunc(blend ? GL_SRC_ALPHA : GL_ONE, blend ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
            ASSERT_EQ(Surface()->level0, nullptr);
            for (int i = 0; i < 120; ++i)
            {
                const double cx = unit(rng) * (width + 8) - 4, cy = unit(rng) * 28 - 2;
                const double rx = 0.5 + unit(rng) * width, ry = 0.5 + unit(rng) * 12;
                const int corners = 3 + static_cast<int>(rng() % 6);
                // Some polygons change their colour by less than a unit.
                const int spread = i % 4 == 0 ? 0 : 256;
                const int base = static_cast<int>(rng() % 256);
                std::vector<SglScreenVertex> v;
                for (int k = 0; k < corners; ++k)
                {
                    const double t = 6.283 * (k + 0.3 * unit(rng)) / corners;
                    auto channel = [&] {
                        return spread ? static_cast<int>(rng() % 256) : base;
                    };
                    const int alphas[] = {0, 255, channel()};
                    v.push_back(ScreenVertex(cx + rx * std::cos(t), cy + ry * std::sin(t), channel(), channel(),
                                             channel(), alphas[rng() % 3]));
                    v.back().colG += static_cast<int32_t>(rng() % 0x8000);
                }
                for (uint16_t& p : m_pixels)
                    p = static_cast<uint16_t>(rng());
                const std::vector<uint16_t> background = m_pixels;
                Surface()->textureEnabled = false;
                Draw(v);
                const std::vector<uint16_t> stepped = m_pixels;
                std::copy(background.begin(), background.end(), m_pixels.begin());
                Surface()->textureEnabled = true;
                Draw(v);
                Surface()->textureEnabled = false;
                ASSERT_EQ(Mismatches(stepped), 0) << "polygon " << i;
            }
        }
    }
}
