// The vertex path: Begin/End errors, batches and carry-over, primitive
// assembly of every mode, clipping against each plane, line widths and the
// primitive hook.
#include "raster_test_util.h"
#include "sgl/primitive.h"
#include "tests/support/sgl_map_scene.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

namespace
{
constexpr uint16_t kWhite = 0xFFFF;

int g_hookCalls = 0;
void CountPrimitive()
{
    ++g_hookCalls;
}

class SglVertexPath : public SglRasterTest
{
public:
    void SetUp() override
    {
        SglRasterTest::SetUp();
        PixelCamera();
        g_hookCalls = 0;
        SglPrimitiveHook = CountPrimitive;
    }
    void TearDown() override
    {
        SglPrimitiveHook = nullptr;
        SglRasterTest::TearDown();
    }

    struct P
    {
        double x, y, z = 0;
    };
    void Primitive(uint32_t mode, const std::vector<P>& points)
    {
        SglBegin(mode);
        for (const P& p : points)
            SglVertex3(CFixed(p.x), CFixed(p.y), CFixed(p.z));
        SglEnd();
    }
};

// n points on a circle, anticlockwise in object space (clockwise on screen).
std::vector<SglVertexPath::P> Circle(int n, double cx, double cy, double r, double turn = 0.1)
{
    std::vector<SglVertexPath::P> out;
    for (int i = 0; i < n; ++i)
    {
        const double a = turn + 2 * M_PI * i / n;
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return out;
}
} // namespace

TEST_F(SglVertexPath, BeginAndEndErrors)
{
    struct Case
    {
        uint32_t mode;
        uint32_t error;
    };
    for (const Case& c : {Case{GL_POINTS, GL_INVALID_ENUM}, Case{10, GL_INVALID_ENUM}, Case{17, GL_INVALID_ENUM},
                          Case{GL_LINES, GL_NO_ERROR}, Case{GL_POLYGON, GL_NO_ERROR},
                          Case{SGL_WIDE_LINE_STRIP, GL_NO_ERROR}})
    {
        SCOPED_TRACE(c.mode);
        g_sglContext.error = GL_NO_ERROR;
        SglBegin(c.mode);
        EXPECT_EQ(g_sglContext.error, c.error);
        EXPECT_EQ(g_sglContext.primitiveMode, c.error ? 0u : c.mode);
        if (!c.error)
            SglEnd();
    }
    SglBegin(GL_TRIANGLES);
    SglBegin(GL_LINES);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
    EXPECT_EQ(g_sglContext.primitiveMode, GL_TRIANGLES);
    SglEnd();
    g_sglContext.error = GL_NO_ERROR;
    SglEnd();
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);

    g_sglContext.error = GL_NO_ERROR;
    g_sglContext.surface = nullptr;
    SglBegin(GL_LINES);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
    g_sglContext.surface = Surface();
    g_sglContext.error = GL_NO_ERROR;
    g_sglContext.currentMatrix = nullptr;
    SglBegin(GL_LINES);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
}

TEST_F(SglVertexPath, CombinedMatrixIsRebuiltAtBeginOnly)
{
    Primitive(GL_LINES, {{10, 10}, {20, 10}});
    EXPECT_EQ(At(15, 10), kWhite);
    // A translation inside Begin/End waits for the next Begin.
    Fill(0);
    SglBegin(GL_LINES);
    SglTranslate(CFixed(0), CFixed(5), CFixed(0));
    SglVertex2(CFixed(10), CFixed(10));
    SglVertex2(CFixed(20), CFixed(10));
    SglEnd();
    EXPECT_EQ(At(15, 10), kWhite);
    Fill(0);
    Primitive(GL_LINES, {{10, 10}, {20, 10}});
    EXPECT_EQ(At(15, 15), kWhite);
    EXPECT_EQ(At(15, 10), 0);
}

TEST_F(SglVertexPath, PrimitivesPerModeAcrossBatches)
{
    struct Case
    {
        uint32_t mode;
        int vertices;
        int primitives;
    };
    const Case cases[] = {
        {GL_LINES, 5, 2},           {GL_LINES, 131, 65},        {GL_LINE_STRIP, 5, 4},
        {GL_LINE_STRIP, 130, 129},  {GL_LINE_LOOP, 5, 4},       {GL_TRIANGLES, 7, 2},
        {GL_TRIANGLES, 130, 43},    {GL_TRIANGLE_STRIP, 6, 4},  {GL_TRIANGLE_STRIP, 130, 128},
        {GL_TRIANGLE_FAN, 6, 4},    {GL_TRIANGLE_FAN, 130, 128}, {GL_QUADS, 9, 2},
        {GL_QUADS, 130, 32},        {GL_QUAD_STRIP, 7, 2},      {GL_QUAD_STRIP, 130, 64},
        {GL_POLYGON, 5, 1},         {GL_POLYGON, 100, 2},       {GL_POLYGON, 130, 3},
        {SGL_WIDE_LINE_STRIP, 5, 4}, {SGL_WIDE_LINE_STRIP, 130, 129},
        {GL_LINES, 1, 0},           {GL_TRIANGLES, 2, 0},       {GL_QUAD_STRIP, 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.vertices << " vertices");
        g_hookCalls = 0;
        Primitive(c.mode, Circle(c.vertices, 32, 24, 20));
        EXPECT_EQ(g_hookCalls, c.primitives);
        EXPECT_EQ(g_sglContext.vertexCount, 0);
        EXPECT_EQ(g_sglContext.primitiveMode, 0u);
    }
}

TEST_F(SglVertexPath, LongTriangleStripKeepsOneWinding)
{
    MakeSurface(400, 40);
    PixelCamera();
    // A zig-zag band of 130 vertices: 128 triangles over two batch flushes.
    std::vector<P> strip;
    for (int k = 0; k < 130; ++k)
        strip.push_back({4.3 + 3 * k, k % 2 ? 30.6 : 8.4});
    SglEnable(GL_CULL_FACE);
    struct Case
    {
        uint32_t front;
        bool drawn;
    };
    for (const Case& c : {Case{GL_CW, true}, Case{GL_CCW, false}})
    {
        SCOPED_TRACE(c.front == GL_CW ? "front clockwise" : "front anticlockwise");
        Fill(0);
        g_hookCalls = 0;
        SglFrontFace(c.front);
        Primitive(GL_TRIANGLE_STRIP, strip);
        EXPECT_EQ(g_hookCalls, 128);
        if (!c.drawn)
        {
            EXPECT_EQ(Count(0), 400 * 40);
            continue;
        }
        // Every column between the ends is filled from top to bottom.
        for (int x = 8; x <= 387; ++x)
            for (int y = 9; y <= 29; ++y)
                ASSERT_EQ(At(x, y), kWhite) << x << ", " << y;
    }
}

TEST_F(SglVertexPath, LongPolygonIsDrawnInTwoPartsCoveringItOnce)
{
    MakeSurface(200, 160);
    PixelCamera();
    SglColor4(CFixed(1), CFixed(1), CFixed(1), CFixed(0.5));
    SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Primitive(GL_POLYGON, Circle(100, 100, 80, 70));
    EXPECT_EQ(g_hookCalls, 2);
    const uint16_t once = SglBlendPixel(0, 255, 255, 255, 127);
    const int drawn = 200 * 160 - Count(0);
    EXPECT_EQ(Count(once), drawn);
    EXPECT_NEAR(drawn, M_PI * 70 * 70, 60);
}

TEST_F(SglVertexPath, QuadStripAndQuadsFillTheirArea)
{
    // Two quads of a strip, the seventh vertex unused, and the same area as
    // two separate quads.
    Primitive(GL_QUAD_STRIP, {{4.2, 4.2}, {4.2, 20.2}, {14.2, 4.2}, {14.2, 20.2}, {24.2, 4.2}, {24.2, 20.2},
                              {60, 40}});
    EXPECT_EQ(g_hookCalls, 2);
    const std::vector<uint16_t> strip = m_pixels;
    EXPECT_EQ(Count(kWhite), 20 * 16);
    Fill(0);
    Primitive(GL_QUADS, {{4.2, 4.2}, {14.2, 4.2}, {14.2, 20.2}, {4.2, 20.2}, {14.2, 4.2}, {24.2, 4.2}, {24.2, 20.2},
                         {14.2, 20.2}});
    EXPECT_EQ(m_pixels, strip);
}

TEST_F(SglVertexPath, ColoursAndTextureCoordinatesReachTheRasteriser)
{
    // A 4 x 4 luminance texture over 16 x 16 pixels, given as s, t in 0..1.
    uint8_t lum[16];
    for (int i = 0; i < 16; ++i)
        lum[i] = static_cast<uint8_t>(16 * i + 7);
    uint32_t id = 0;
    SglGenTextures(1, &id);
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum);
    SglEnable(GL_TEXTURE_2D);
    SglBegin(GL_QUADS);
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
    {
        SglTexCoord2(CFixed(c[0]), CFixed(c[1]));
        SglVertex2(CFixed(20 + 16 * c[0]), CFixed(10 + 16 * c[1]));
    }
    SglEnd();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const int l = lum[(y / 4) * 4 + x / 4];
            ASSERT_EQ(At(20 + x, 10 + y), PackRgb565(l, l, l)) << x << ", " << y;
        }

    // Colours per vertex, untextured: the corners of a Gouraud quad.
    SglDisable(GL_TEXTURE_2D);
    Fill(0);
    SglBegin(GL_QUADS);
    const double rgb[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        SglColor4(CFixed(rgb[i][0]), CFixed(rgb[i][1]), CFixed(rgb[i][2]), CFixed(1));
        SglVertex2(CFixed(2 + 40 * corners[i][0]), CFixed(2 + 40 * corners[i][1]));
    }
    SglEnd();
    EXPECT_EQ(At(2, 2) >> 11, 31);              // red corner
    EXPECT_EQ((At(41, 2) >> 5) & 63, 62);       // green corner, one pixel in
    EXPECT_GT(At(41, 41) & 31, 28);             // blue corner
}

TEST_F(SglVertexPath, VerticesOutsideBeginEndAreDropped)
{
    SglVertex2(CFixed(10), CFixed(10));
    SglVertex2(CFixed(20), CFixed(10));
    Primitive(GL_LINES, {{10, 20}, {20, 20}});
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(At(15, 10), 0);
    EXPECT_EQ(At(15, 20), kWhite);
    // 70 stray vertices fill a batch that is flushed with no mode.
    for (int i = 0; i < 70; ++i)
        SglVertex2(CFixed(i), CFixed(5));
    EXPECT_EQ(Count(kWhite), 11);
}

TEST_F(SglVertexPath, BatchWithoutSurfaceIsDropped)
{
    SglBegin(GL_TRIANGLES);
    SglVertex2(CFixed(1), CFixed(1));
    g_sglContext.surface = nullptr;
    SglFlushVertices(false);
    EXPECT_EQ(g_sglContext.vertexCount, 0);
    g_sglContext.surface = Surface();
    SglEnd();
}

// Lines against the view volume: the drawn pixels of row 10 (or nothing).
TEST_F(SglVertexPath, LinesClippedAgainstEachPlane)
{
    struct Case
    {
        const char* name;
        P a, b;
        int first, last;   // columns drawn on row 10; -1 when nothing at all is drawn
        int primitives;
    };
    const Case cases[] = {
        {"inside", {10, 10}, {50, 10}, 10, 50, 1},
        {"across the left plane", {-20, 10}, {30, 10}, 0, 30, 1},
        {"across the right plane", {30, 10}, {100, 10}, 30, 63, 1},
        {"both outside, across the screen", {-20, 10}, {100, 10}, 0, 63, 1},
        {"wholly left", {-20, 10}, {-5, 10}, -1, -1, 0},
        {"wholly below", {10, 60}, {50, 70}, -1, -1, 0},
        {"outside two planes, missing the screen", {-30, 10}, {10, -30}, -1, -1, 0},
        {"beyond the near plane at one end", {10, 10, 0}, {50, 10, 3}, 10, 23, 1},
        {"beyond the far plane at one end", {10, 10, -3}, {50, 10, 0}, 37, 50, 1},
        {"wholly beyond the near plane", {10, 10, 2}, {50, 10, 3}, -1, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fill(0);
        g_hookCalls = 0;
        Primitive(GL_LINES, {c.a, c.b});
        EXPECT_EQ(g_hookCalls, c.primitives);
        if (c.first < 0)
        {
            EXPECT_EQ(Count(0), 64 * 48);
            continue;
        }
        EXPECT_EQ(Count(kWhite), c.last - c.first + 1);
        EXPECT_EQ(At(c.first, 10), kWhite);
        EXPECT_EQ(At(c.last, 10), kWhite);
    }
}

TEST_F(SglVertexPath, PolygonsClippedAgainstEachPlane)
{
    // Each case is drawn through the vertex path and compared with the same
    // polygon handed straight to the rasteriser, which covers exactly the
    // pixel centres inside; both must agree wherever the surface is.
    struct Case
    {
        const char* name;
        std::vector<P> polygon;
    };
    const Case cases[] = {
        {"inside", {{10.3, 5.2}, {50.7, 12.1}, {30.2, 40.6}}},
        {"across the left plane", {{-20.3, 5.2}, {30.7, 12.1}, {10.2, 40.6}}},
        {"across the right plane", {{40.3, 5.2}, {90.7, 12.1}, {50.2, 40.6}}},
        {"across the top plane", {{10.3, -15.2}, {50.7, 12.1}, {30.2, 40.6}}},
        {"across the bottom plane", {{10.3, 5.2}, {50.7, 62.1}, {30.2, 30.6}}},
        {"across a corner", {{-10.3, -9.2}, {40.7, -1.1}, {5.2, 30.6}}},
        {"covering the screen", {{-100.1, -100.3}, {300.2, -90.7}, {-80.4, 300.9}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fill(0);
        Primitive(GL_TRIANGLES, c.polygon);
        const std::vector<uint16_t> clipped = m_pixels;
        Fill(0);
        std::vector<SglScreenVertex> screen;
        for (const P& p : c.polygon)
            screen.push_back(ScreenVertex(p.x, p.y));
        Draw(screen);
        EXPECT_EQ(Mismatches(clipped), 0);
        EXPECT_GT(Count(kWhite), 0);
    }
}

TEST_F(SglVertexPath, NearPlaneCutsAPolygonAndKeepsItsVisiblePart)
{
    // z = 2 is beyond the near plane (clip z = -2 < -1): the triangle is cut
    // where z = 1, halfway along the edges from the vertices at z = 0.
    Primitive(GL_TRIANGLES, {{10.3, 10.3, 0}, {50.7, 10.3, 0}, {30.3, 40.3, 2}});
    const std::vector<uint16_t> cut = m_pixels;
    Fill(0);
    Draw({ScreenVertex(10.3, 10.3), ScreenVertex(50.7, 10.3), ScreenVertex(40.5, 25.3), ScreenVertex(20.3, 25.3)});
    EXPECT_EQ(Mismatches(cut), 0);
    EXPECT_GT(Count(kWhite), 400);
}

TEST_F(SglVertexPath, BatchScreenPartsMatchTheGeneralFinish)
{
    // The batch finishes vertices inside the view volume on a path of its
    // own (one division for 1/w, products without an overflow test); the
    // clipper's SglFinishVertex keeps the general one. The matrix passes x
    // and y through and makes w the given z, so the clip values are exactly
    // those drawn: w of every magnitude and sign, x and y from -w to +w,
    // some beyond.
    SglMatrixMode(GL_PROJECTION);
    SglLoadIdentity();
    SglMatrixMode(GL_MODELVIEW);
    CFixed passThrough[16] = {};
    passThrough[0] = passThrough[5] = passThrough[11] = CFixed::FromInt(1);   // clip (x, y, 0, z)
    SglLoadIdentity();
    SglMultMatrix(passThrough);

    std::mt19937_64 rng(3);
    auto randomW = [&]() -> int64_t {
        static const int64_t kSpecial[] = {0, 1, 2, 3, -1, -2, -3, int64_t{1} << 32, INT64_MAX, -INT64_MAX};
        if (rng() % 8 == 0)
            return kSpecial[rng() % std::size(kSpecial)];
        const auto magnitude = static_cast<int64_t>(rng() >> (1 + rng() % 63));
        return rng() % 16 == 0 ? -magnitude : magnitude;
    };
    auto within = [&](int64_t w) -> int64_t {
        // -w .. +w, the ends themselves, or up to twice as far.
        switch (rng() % 8)
        {
        case 0:
            return w;
        case 1:
            return -w;
        case 2:
            return static_cast<int64_t>(static_cast<__int128>(w) * 2 * static_cast<int64_t>(rng() % 1024) / 1024 -
                                        static_cast<__int128>(w) / 2);
        default:
            return static_cast<int64_t>(static_cast<__int128>(w) * (static_cast<int64_t>(rng() % 2049) - 1024) / 1024);
        }
    };
    // Colours change now and then inside a batch: mostly 0..1, some
    // negative, above 1 or too large for 255 times them to fit 64 bits, and
    // around 2^55, where colours stop taking the plain product.
    auto randomColour = [&]() {
        static const int64_t kSpecial[] = {0,
                                           -1,
                                           INT64_MAX,
                                           INT64_MIN,
                                           int64_t{1} << 32,
                                           (int64_t{1} << 32) + 1,
                                           (int64_t{1} << 55) - 1,
                                           (int64_t{1} << 55) + (int64_t{1} << 50) + (1 << 17),
                                           (int64_t{1} << 56) + (1 << 17)};
        if (rng() % 8 == 0)
            return CFixed::FromRaw(kSpecial[rng() % std::size(kSpecial)]);
        return CFixed::FromRaw(static_cast<int64_t>(rng() % ((uint64_t{1} << 33) + 1)) - (rng() % 4 == 0 ? 1 << 30 : 0));
    };
    int inside = 0;
    for (int batch = 0; batch < 40; ++batch)
    {
        // A viewport with a negative offset, a usual one, and one at the
        // largest offsets and sizes the batch maps without overflow tests.
        static const int32_t kViewports[][4] = {
            {-3, 5, 64, 48}, {7, 11, 800, 480}, {(1 << 20) - 1, 3, 1 << 20, 1 << 20}};
        const int32_t* viewport = kViewports[batch % std::size(kViewports)];
        SglViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        if (batch % 4 == 3)
            SglEnable(SGL_GREY_COLOR);
        SglBegin(GL_LINES);
        for (int k = 0; k < kSglMaxBatch; ++k)
        {
            if (rng() % 4 == 0)
                SglColor4(randomColour(), randomColour(), randomColour(), randomColour());
            const int64_t w = randomW();
            SglVertex3(CFixed::FromRaw(within(w)), CFixed::FromRaw(within(w)), CFixed::FromRaw(w));
        }
        SglEnd();
        SglDisable(SGL_GREY_COLOR);
        for (const SglVertex& v : g_sglContext.vertices)
        {
            if (v.outcode != 0)
                continue;
            ++inside;
            SglVertex general = v;
            SglFinishVertex(general);
            SCOPED_TRACE(testing::Message() << v.position[0].raw << ", " << v.position[1].raw << " / " << v.w.raw);
            ASSERT_EQ(v.screen.invW.raw, general.screen.invW.raw);
            ASSERT_EQ(v.screen.winX, general.screen.winX);
            ASSERT_EQ(v.screen.winY, general.screen.winY);
            ASSERT_EQ(v.screen.colR, general.screen.colR);
            ASSERT_EQ(v.screen.colG, general.screen.colG);
            ASSERT_EQ(v.screen.colB, general.screen.colB);
            ASSERT_EQ(v.screen.colA, general.screen.colA);
        }
    }
    EXPECT_GT(inside, 1500);
}

TEST_F(SglVertexPath, BatchTransformMatchesTheGeneralTransform)
{
    // Flat vertices (z = 0) with small coordinates under a matrix of small
    // entries take a transform of their own in the batch, in scalar code or
    // in vector lanes (with the finish of those inside); every vertex must
    // come out as SglTransformVertex gives it: positions, w and outcode, and
    // the screen part as SglFinishVertex gives it.
    std::mt19937_64 rng(7);
    int inside = 0;
    auto smallRaw = [&](int maxBits) {
        const auto magnitude = static_cast<int64_t>(rng() >> (64 - 1 - static_cast<int>(rng() % maxBits)));
        return rng() % 2 ? -magnitude : magnitude;
    };
    // The largest small magnitude, of either sign.
    auto largestSmall = [&] {
        const auto magnitude = static_cast<int64_t>(CFixed::kSmallLimit - 1);
        return rng() % 2 ? -magnitude : magnitude;
    };
    for (int matrix = 0; matrix < 40; ++matrix)
    {
        SCOPED_TRACE(SglUseWideVectors(matrix % 4 < 2) ? "wide vectors" : "");
        // A usual viewport, the largest the batch maps without overflow
        // tests, and one with a negative offset.
        static const int32_t kViewports[][4] = {{7, 11, 800, 480}, {(1 << 20) - 1, 3, 1 << 20, 1 << 20}, {-3, 5, 64, 48}};
        const int32_t* viewport = kViewports[matrix / 4 % std::size(kViewports)];
        SglViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        CFixed m[16];
        for (CFixed& e : m)
            e = CFixed::FromRaw(rng() % 5 == 0 ? 0 : rng() % 9 == 0 ? largestSmall() : smallRaw(47));
        const bool passThrough = matrix % 2 == 1;   // clip (x, y, 0, w): many inside, some on a plane
        // w of 0 to 3 takes 1/w its own way.
        const int64_t w = rng() % 5 == 0 ? static_cast<int64_t>(rng() % 4) : static_cast<int64_t>(rng() >> (17 + rng() % 40));
        if (passThrough)
        {
            for (CFixed& e : m)
                e = CFixed();
            m[0] = m[5] = CFixed::FromInt(1);
            m[15] = CFixed::FromRaw(w);
        }
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglMatrixMode(GL_MODELVIEW);
        SglLoadIdentity();
        SglMultMatrix(m);
        std::vector<CFixed> given;
        SglBegin(GL_LINES);
        for (int k = 0; k < kSglMaxBatch; ++k)
        {
            // Mostly small map coordinates; some at or past the small limit,
            // some off the plane.
            auto coordinate = [&] {
                if (passThrough)
                {
                    const int64_t kEnds[] = {w, -w, w + 1, -w - 1};
                    return CFixed::FromRaw(rng() % 4 == 0 ? kEnds[rng() % 4]
                                                          : static_cast<int64_t>(rng() % (4 * uint64_t(w) + 1)) - 2 * w);
                }
                if (rng() % 10 == 0)
                    return CFixed::FromRaw(rng() % 2 ? static_cast<int64_t>(CFixed::kSmallLimit) : -smallRaw(62));
                if (rng() % 10 == 0)
                    return CFixed::FromRaw(largestSmall());
                return CFixed::FromRaw(smallRaw(47));
            };
            const CFixed x = coordinate(), y = coordinate();
            const CFixed z = rng() % 8 == 0 ? coordinate() : CFixed();
            given.insert(given.end(), {x, y, z});
            SglVertex3(x, y, z);
        }
        SglEnd();
        for (int k = 0; k < kSglMaxBatch; ++k)
        {
            SglVertex general;
            general.position[0] = given[3 * k];
            general.position[1] = given[3 * k + 1];
            general.position[2] = given[3 * k + 2];
            SglTransformVertex(general);
            const SglVertex& v = g_sglContext.vertices[k];
            SCOPED_TRACE(testing::Message() << "matrix " << matrix << " vertex " << k);
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(v.position[i].raw, general.position[i].raw);
            ASSERT_EQ(v.w.raw, general.w.raw);
            ASSERT_EQ(v.outcode, general.outcode);
            if (v.outcode != 0)
                continue;
            ++inside;
            SglFinishVertex(general);
            ASSERT_EQ(v.screen.invW.raw, general.screen.invW.raw);
            ASSERT_EQ(v.screen.winX, general.screen.winX);
            ASSERT_EQ(v.screen.winY, general.screen.winY);
        }
    }
    SglUseWideVectors(true);
    EXPECT_GT(inside, 400);
}

TEST_F(SglVertexPath, StripsDrawAsTheirSegmentsOneByOne)
{
    // A strip works out the width of an end shared by two segments once;
    // every segment must come out as it does drawn alone. Long random strips
    // under a perspective camera (widths change with depth), across batches,
    // some vertices outside the view volume.
    MakeSurface(160, 120);
    SglSyntheticMap::SetCamera(160, 120);   // the map frame's tilted perspective camera
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const uint32_t mode : {GL_LINE_STRIP, SGL_WIDE_LINE_STRIP})
    {
        for (const double width : {0.0, 0.0005, 0.003})
        {
            SCOPED_TRACE(testing::Message() << mode << " width " << width);
            std::vector<P> points;
            double x = 0, y = 300, heading = 0;
            for (int k = 0; k < 150; ++k)
            {
                points.push_back({x, y});
                heading += (unit(rng) - 0.5) * 1.5;
                x += 60 * std::cos(heading);
                y += 60 * std::sin(heading);
                if (std::abs(x) > 1400 || y < -500 || y > 1500)
                    x = 0, y = 300;
            }
            SglLineWidth(CFixed(width));
            Fill(0);
            Primitive(mode, points);
            const std::vector<uint16_t> whole = m_pixels;
            Fill(0);
            for (size_t k = 1; k < points.size(); ++k)
                Primitive(mode, {points[k - 1], points[k]});
            EXPECT_GT(Count(0), 0);
            EXPECT_LT(Count(0), 160 * 120);
            EXPECT_EQ(Mismatches(whole), 0);
        }
    }
}

TEST_F(SglVertexPath, PolygonsInsideDrawAsTheClipperSendsThem)
{
    // A polygon whose vertices all lie inside the view volume skips the
    // clipper; it must come out as the clipper draws it from the same
    // vertices. Random convex polygons of 3 to 100 vertices (across batches)
    // under a perspective camera, some reaching outside, flat and smoothed.
    MakeSurface(160, 120);
    SglSyntheticMap::SetCamera(160, 120);   // the map frame's tilted perspective camera
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const bool smooth : {false, true})
    {
        if (smooth)
            SglEnable(GL_POLYGON_SMOOTH);
        int inside = 0;
        for (int polygon = 0; polygon < 60; ++polygon)
        {
            const int sides = polygon % 10 == 9 ? 100 : 3 + static_cast<int>(unit(rng) * 8);
            const std::vector<P> points = Circle(sides, (unit(rng) * 2 - 1) * 500, unit(rng) * 900,
                                                 5 + unit(rng) * 150, unit(rng));
            SglColor4(CFixed(unit(rng)), CFixed(unit(rng)), CFixed(unit(rng)), CFixed(1));
            SCOPED_TRACE(testing::Message() << "polygon " << polygon << " smooth " << smooth);
            Fill(0);
            g_hookCalls = 0;
            Primitive(GL_POLYGON, points);
            const std::vector<uint16_t> direct = m_pixels;
            const int directHooks = g_hookCalls;

            // The same polygon through the clipper, one batch of at most 64
            // vertices at a time as the batch sends it (a fan of batches).
            Fill(0);
            g_hookCalls = 0;
            std::vector<SglVertex> vertices(points.size());
            uint8_t orCode = 0;
            for (size_t k = 0; k < points.size(); ++k)
            {
                SglVertex& v = vertices[k];
                std::copy(g_sglContext.color, g_sglContext.color + 4, v.rgba);
                v.position[0] = CFixed(points[k].x);
                v.position[1] = CFixed(points[k].y);
                v.position[2] = CFixed();
                SglTransformVertex(v);
                if (v.outcode == 0)
                    SglFinishVertex(v);
                orCode |= v.outcode;
            }
            inside += orCode == 0;
            for (size_t first = 0; first + 2 < vertices.size(); first += kSglMaxBatch - 2)
            {
                std::vector<SglVertex*> batch = {&vertices[0]};
                for (size_t k = first == 0 ? 1 : first + 1; k < std::min(vertices.size(), first + kSglMaxBatch); ++k)
                    batch.push_back(&vertices[k]);
                uint8_t all = 0x3F, any = 0;
                for (const SglVertex* v : batch)
                    all &= v->outcode, any |= v->outcode;
                if (all == 0)
                    SglClipPolygon(any, static_cast<int>(batch.size()), batch.data());
            }
            EXPECT_EQ(g_hookCalls, directHooks);
            EXPECT_EQ(Mismatches(direct), 0);
        }
        EXPECT_GT(inside, 20);
    }
}

TEST_F(SglVertexPath, ColoursSetBetweenVerticesReachTheirVertices)
{
    // A vertex takes the colour current when it was given, however the
    // colour changes within a batch, across full batches and the vertices
    // they keep, and whether its triangle is clipped. Random smooth fans and
    // triangle lists of up to 103 vertices under the map's perspective
    // camera, some reaching outside, are drawn against their triangles sent
    // one by one to the clipper from vertices made by hand; in lanes and
    // without.
    MakeSurface(160, 120);
    SglSyntheticMap::SetCamera(160, 120);
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const bool wide : {true, false})
    {
        SglUseWideVectors(wide);
        for (int round = 0; round < 40; ++round)
        {
            const uint32_t mode = round % 2 ? GL_TRIANGLE_FAN : GL_TRIANGLES;
            const int count = round % 4 < 2 ? 3 + static_cast<int>(rng() % 12) : 64 + static_cast<int>(rng() % 40);
            const double cx = (unit(rng) * 2 - 1) * 200, cy = 100 + unit(rng) * 500, r = 20 + unit(rng) * 300;
            std::vector<SglVertex> made(count);
            Fill(0);
            SglBegin(mode);
            for (int k = 0; k < count; ++k)
            {
                SglVertex& v = made[k];
                // Every other long fan keeps its first batch in one colour
                // and near the centre, inside, and spreads the rest far, so
                // that the vertices the full batch keeps meet clipped edges.
                const bool keeps = round % 4 == 3;
                if (keeps ? k == 0 || k == kSglMaxBatch + 5 : rng() % 2 == 0)
                    SglColor4(CFixed(unit(rng)), CFixed(unit(rng)), CFixed(unit(rng)), CFixed(1));
                std::copy(g_sglContext.color, g_sglContext.color + 4, v.rgba);
                const double spread = !keeps ? 1 : k < kSglMaxBatch ? 0.05 : 3;
                v.position[0] = CFixed(cx + (unit(rng) * 2 - 1) * r * spread);
                v.position[1] = CFixed(cy + (unit(rng) * 2 - 1) * r * spread);
                SglVertex2(v.position[0], v.position[1]);
            }
            SglEnd();
            const std::vector<uint16_t> direct = m_pixels;

            Fill(0);
            for (SglVertex& v : made)
            {
                SglTransformVertex(v);
                if (v.outcode == 0)
                    SglFinishVertex(v);
            }
            for (int k = 0; k + 2 < count; k += mode == GL_TRIANGLES ? 3 : 1)
            {
                SglVertex* triangle[3] = {&made[mode == GL_TRIANGLES ? k : 0], &made[k + 1], &made[k + 2]};
                SglClipPolygon(triangle[0]->outcode | triangle[1]->outcode | triangle[2]->outcode, 3, triangle);
            }
            SCOPED_TRACE(testing::Message() << "wide " << wide << " round " << round);
            EXPECT_EQ(Mismatches(direct), 0);
        }
    }
    SglUseWideVectors(true);
}

TEST_F(SglVertexPath, FinishFollowsViewportSurfaceAndTextureBetweenBatches)
{
    // Vertices finish with what the viewport, the surface height and the
    // texture are at the flush, however they changed since the one before.
    // An unpaired GL_LINES vertex is finished and left in the batch.
    PixelCamera();   // 64 x 48, object y down
    auto finished = [](int x, int y) {
        SglBegin(GL_LINES);
        SglTexCoord2(CFixed(0.5), CFixed(0.25));
        SglVertex2(CFixed::FromInt(x), CFixed::FromInt(y));
        SglEnd();
        return g_sglContext.vertices[0].screen;
    };
    SglScreenVertex v = finished(10, 20);
    EXPECT_EQ(v.winX, 10 << 15);
    EXPECT_EQ(v.winY, 20 << 15);
    EXPECT_EQ(v.texS, 0);

    SglViewport(8, 0, 64, 48);
    EXPECT_EQ(finished(10, 20).winX, 18 << 15);
    SglViewport(0, 0, 64, 48);
    EXPECT_EQ(finished(10, 20).winX, 10 << 15);

    // A surface twice as tall under the same viewport: rows count from its top.
    std::unique_ptr<SglSurface> tall = SglCreateSurface(64, 96);
    ASSERT_NE(tall, nullptr);
    g_sglContext.surface = tall.get();
    EXPECT_EQ(finished(10, 20).winY, 68 << 15);
    g_sglContext.surface = m_surface.get();
    EXPECT_EQ(finished(10, 20).winY, 20 << 15);

    // A 16 x 8 texture: s and t in texels.
    const std::vector<uint8_t> lum(16 * 8, 128);
    uint32_t id = 0;
    SglGenTextures(1, &id);
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 16, 8, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum.data());
    SglEnable(GL_TEXTURE_2D);
    v = finished(10, 20);
    EXPECT_EQ(v.texS, 8 << 15);
    EXPECT_EQ(v.texT, 2 << 15);
    SglDisable(GL_TEXTURE_2D);
    EXPECT_EQ(finished(10, 20).texS, 0);
}

TEST_F(SglVertexPath, LineWidthsScaleWithSurfaceAndDepth)
{
    // A thick horizontal line: lineWidth x 1/w x 25/12 x surface width.
    MakeSurface(96, 48);
    PixelCamera();
    SglLineWidth(CFixed(0.02));   // 0.02 x 200 = 4 pixels of radius
    Primitive(GL_LINES, {{20, 24.5}, {70, 24.5}});
    int thickness = 0;
    for (int y = 0; y < 48; ++y)
        thickness += At(45, y) != 0;
    EXPECT_EQ(thickness, 8);   // radius 4: pixel centres 20.5..27.5
}

TEST_F(SglVertexPath, ClipPlanesAreTakenNearFarThenBottomTopThenLeftRight)
{
    // With flat shading a polygon takes the colour of the first vertex the
    // clipper hands on. Red v0 is inside, green v1 beyond the left plane and
    // blue v2 beyond the bottom (or near) plane. Cut by the bottom (near)
    // plane first, the list starts at the cut of v0-v2, and the left cut
    // then puts its own vertex, which mixes in v1's green, in front of it.
    // Cut in the other order, the list would start at the v0-v2 cut: no
    // green at all.
    SglShadeModel(GL_FLAT);
    struct Case
    {
        const char* name;
        P v2;
    };
    const Case cases[] = {
        {"bottom, then left", {10, 100, 0}},
        {"near, then left", {10, 30, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fill(0);
        SglBegin(GL_TRIANGLES);
        SglColor4(CFixed(1), CFixed(0), CFixed(0), CFixed(1));
        SglVertex3(CFixed(30), CFixed(20), CFixed(0));
        SglColor4(CFixed(0), CFixed(1), CFixed(0), CFixed(1));
        SglVertex3(CFixed(-40), CFixed(30), CFixed(0));
        SglColor4(CFixed(0), CFixed(0), CFixed(1), CFixed(1));
        SglVertex3(CFixed(c.v2.x), CFixed(c.v2.y), CFixed(c.v2.z));
        SglEnd();
        const uint16_t colour = At(5, 25);
        EXPECT_GT(Count(colour), 40);
        EXPECT_GT((colour >> 5) & 63, 10) << std::hex << colour;   // green mixed in
        EXPECT_GT(colour >> 11, 5) << std::hex << colour;
        EXPECT_GT(colour & 31, 5) << std::hex << colour;
    }
}

TEST_F(SglVertexPath, ClipParameterIsClampedWhenDistancesOverflow)
{
    // Every clip w is 2^30. The left-plane distances of the two ends are
    // 1.5 x 2^30 and -0.875 x 2^30; their difference overflows the 32.32
    // range and wraps negative, which gives a cut parameter of about -0.92.
    // Clamped to 0, the cut point keeps the inside end's y, so the line runs
    // level from that end to the left edge; unclamped it would slope far
    // down the surface.
    CFixed wide[16] = {};
    wide[0] = wide[5] = wide[10] = CFixed::FromInt(1);
    wide[15] = CFixed::FromInt(1 << 30);
    SglMatrixMode(GL_PROJECTION);
    SglLoadIdentity();
    SglMultMatrix(wide);
    SglMatrixMode(GL_MODELVIEW);
    SglLoadIdentity();
    SglLineWidth(CFixed(0));
    SglBegin(GL_LINES);
    SglVertex2(CFixed::FromInt(1 << 29), CFixed(0));
    SglVertex2(CFixed::FromInt(-2013265920), CFixed::FromInt(966367641));   // x -1.875, y 0.9 (times 2^30)
    SglEnd();
    const int row = 24;
    EXPECT_GT(Count(kWhite), 40);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
        {
            if (At(x, y) == kWhite)
            {
                EXPECT_EQ(y, row) << "pixel " << x;
            }
        }
}

TEST_F(SglVertexPath, WidthAtANearPlaneCutUsesTheCutPoint)
{
    // Perspective: the line runs from z = -2 (w = 2) to z = -0.5, beyond the
    // near plane at z = -1. The cut end has w = 1, so it is twice as wide as
    // the far end; the original near end (w = 0.5) would be four times.
    MakeSurface(96, 96);
    SglViewport(0, 0, 96, 96);
    SglMatrixMode(GL_PROJECTION);
    SglLoadIdentity();
    SglFrustum(CFixed(-1), CFixed(1), CFixed(-1), CFixed(1), CFixed(1), CFixed(100));
    SglMatrixMode(GL_MODELVIEW);
    SglLoadIdentity();
    SglLineWidth(CFixed(0.02));   // 4 pixels at w = 1 (25/12 x 96 = 200)
    Primitive(GL_LINES, {{-1, 0, -2}, {1, 0, -0.5}});
    // Screen x: the far end at 0.25 of the width, the cut at 2/3.
    auto thickness = [this](int x) {
        int n = 0;
        for (int y = 0; y < 96; ++y)
            n += At(x, y) != 0;
        return n;
    };
    EXPECT_NEAR(thickness(25), 4, 1);    // radius 2 near the far end
    EXPECT_NEAR(thickness(62), 8, 1);    // radius 4 near the cut end
    EXPECT_EQ(thickness(75), 0);         // nothing beyond the cut
}

TEST_F(SglVertexPath, CoincidentClippedEndsDrawNothing)
{
    // A line straight into the screen, cut at the near plane: both ends of
    // what is left fall on one window position, and nothing is drawn. The
    // same line inside the volume draws its single sample.
    Primitive(GL_LINES, {{20, 10, 0}, {20, 10, 5}});
    EXPECT_EQ(g_hookCalls, 0);
    EXPECT_EQ(Count(0), 64 * 48);
    Primitive(GL_LINES, {{20, 10, 0}, {20, 10, 0.5}});
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(Count(kWhite), 1);
}

TEST_F(SglVertexPath, WideLineAcrossACorner)
{
    // A wide-line segment from beyond the left edge to beyond the top edge,
    // width 1: drawn only where the surface is, moved beside its path to the
    // side the flag (second vertex outside) gives.
    SglLineWidth(CFixed(1.0 / 133.0));   // about 1 pixel at 64 wide
    SglColor4(CFixed(1), CFixed(1), CFixed(1), CFixed(1));
    Primitive(SGL_WIDE_LINE_STRIP, {{-10, 30}, {30, -10}});
    EXPECT_EQ(g_hookCalls, 1);
    // The path is x + y = 20; the band lies on one side of it, within reach.
    int drawn = 0, below = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (At(x, y))
            {
                ++drawn;
                const double d = (x + 0.5 + y + 0.5 - 20) / std::sqrt(2.0);
                EXPECT_LT(std::fabs(d), 5.0) << x << ", " << y;
                below += d > 0;
            }
    EXPECT_GT(drawn, 20);
    EXPECT_TRUE(below == 0 || below == drawn) << below << " of " << drawn;
}

TEST_F(SglVertexPath, ClipStorageIsNeverOverrun)
{
    // A 64-vertex star whose 32 points lie beyond three planes each, on
    // alternate sides: every plane cuts every point, and the clipper's pool
    // fills to its last record. Drawn or refused, it writes nothing beyond
    // its storage (the address checker watches).
    std::vector<P> star;
    for (int i = 0; i < 64; ++i)
    {
        if (i % 2 == 0)
            star.push_back({32 + 0.1 * i, 24 - 0.05 * i, 0});
        else if (i % 4 == 1)
            star.push_back({-500.0 - i, -400.0 - 2 * i, 5});
        else
            star.push_back({600.0 + i, 500.0 + 2 * i, -5});
    }
    Primitive(GL_POLYGON, star);
    Primitive(GL_TRIANGLE_FAN, star);
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);

    // More vertices than the pool holds are refused outright.
    std::vector<SglVertex> many(kSglClipPoolSize + 1);
    std::vector<SglVertex*> pointers;
    for (SglVertex& v : many)
    {
        v.w = CFixed(1);
        v.outcode = kSglOutLeft;
        pointers.push_back(&v);
    }
    g_hookCalls = 0;
    SglClipPolygon(kSglOutLeft, static_cast<int>(pointers.size()), pointers.data());
    EXPECT_EQ(g_hookCalls, 0);
}

TEST_F(SglVertexPath, EveryModeDrawnIntoAPicture)
{
    MakeSurface(800, 480);
    PixelCamera();
    SglEnable(GL_POLYGON_SMOOTH);
    SglClearColor(CFixed(0.1), CFixed(0.12), CFixed(0.2), CFixed(1));
    SglClearSurface(Surface(), SGL_CLEAR_COLOR);
    const uint16_t background = At(0, 0);
    const uint32_t modes[10] = {GL_LINES,          GL_LINE_LOOP,   GL_LINE_STRIP,     GL_TRIANGLES,
                                GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS,         GL_QUAD_STRIP,
                                GL_POLYGON,        SGL_WIDE_LINE_STRIP};
    for (int m = 0; m < 10; ++m)
    {
        const double cx = 80 + 160 * (m % 5), cy = 120 + 240 * (m / 5);
        SglColor4(CFixed(0.3 + 0.07 * m), CFixed(0.9 - 0.06 * m), CFixed(0.4), CFixed(1));
        SglLineWidth(m == 9 ? CFixed(0.004) : CFixed(0));
        std::vector<P> points;
        switch (modes[m])
        {
        case GL_TRIANGLE_STRIP:
        case GL_QUAD_STRIP:
            for (int k = 0; k < 10; ++k)
                points.push_back({cx - 60 + 13 * k, cy + (k % 2 ? 50 : -50) + 8 * std::sin(k)});
            break;
        default:
            for (int k = 0; k < 12; ++k)
            {
                const double a = 2 * M_PI * k / 12;
                const double r = modes[m] == GL_LINES || modes[m] == GL_TRIANGLES ? 60 - 25 * (k % 2) : 60;
                points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
            }
        }
        // A Gouraud touch: every vertex a shade lighter than the last.
        SglBegin(modes[m]);
        for (size_t k = 0; k < points.size(); ++k)
        {
            const double f = 0.5 + 0.5 * k / points.size();
            SglColor4(CFixed(f * (0.3 + 0.07 * m)), CFixed(f * (0.9 - 0.06 * m)), CFixed(f), CFixed(1));
            SglVertex2(CFixed(points[k].x), CFixed(points[k].y));
        }
        SglEnd();
        int drawn = 0;
        for (int y = static_cast<int>(cy) - 70; y < cy + 70; ++y)
            for (int x = static_cast<int>(cx) - 70; x < cx + 70; ++x)
                drawn += At(x, y) != background;
        EXPECT_GT(drawn, 100) << "mode " << modes[m];
    }
    SavePng("every_mode");
}
