// Texel fetch (levels, nearest, bilinear, every format) and the span writers.
#include "raster_test_util.h"

#include <cmath>
#include <cstring>
#include <random>

namespace
{
class SglSpans : public SglRasterTest
{
protected:
    // Binds a new texture and uploads one level.
    uint32_t Upload(int width, int height, uint32_t format, uint32_t internalFormat, const void* pixels,
                    uint32_t level = 0)
    {
        uint32_t id = 0;
        SglGenTextures(1, &id);
        SglBindTexture(GL_TEXTURE_2D, id);
        SglTexImage2D(GL_TEXTURE_2D, level, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
        EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
        return id;
    }

    // The texel fetched for coordinates (s, t) in texels, as blue-green-red-alpha.
    struct Bgra
    {
        int b, g, r, a;
    };
    Bgra FetchOne(double s, double t)
    {
        SglSpanValues start;
        start.s = static_cast<int32_t>(std::lround(s * 32768));
        start.t = static_cast<int32_t>(std::lround(t * 32768));
        SglFetchTexels(Surface(), 1, start, SglSpanValues{});
        const uint8_t* p = Surface()->texelBuffer.get();
        return {p[0], p[1], p[2], p[3]};
    }

    static SglSpanValues Colour(int r, int g, int b, int a)
    {
        SglSpanValues v;
        v.r = r << 15;
        v.g = g << 15;
        v.b = b << 15;
        v.a = a << 15;
        return v;
    }

    void BlendOn() { SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }
};

uint16_t Blend(uint16_t dst, int r, int g, int b, int alpha)
{
    // The blend written out in plain arithmetic.
    auto mul = [](int a, int c) {
        return a * c / 255;
    };
    const int dr = (dst >> 11) * 255 / 31, dg = ((dst >> 5) & 63) * 255 / 63, db = (dst & 31) * 255 / 31;
    return static_cast<uint16_t>((((mul(255 - alpha, dr) + mul(alpha, r)) >> 3) << 11) |
                                 (((mul(255 - alpha, dg) + mul(alpha, g)) >> 2) << 5) |
                                 ((mul(255 - alpha, db) + mul(alpha, b)) >> 3));
}
} // namespace

TEST_F(SglSpans, NearestWrapsBothWays)
{
    // 4 x 2 luminance: texel (x, y) = 10 x + 100 y.
    const uint8_t lum[8] = {0, 10, 20, 30, 100, 110, 120, 130};
    Upload(4, 2, GL_LUMINANCE, GL_LUMINANCE, lum);
    struct Case
    {
        double s, t;
        int lum;
    };
    const Case cases[] = {
        {0.0, 0.0, 0},       {0.99, 0.0, 0},  {1.0, 0.0, 10},   {3.5, 1.5, 130},
        {-1.0, 0.0, 30},     {-0.01, 0, 30},  {4.0, 0.0, 0},    {0.0, -1.0, 100},
        {9.0, 3.0, 110},     {-5.0, -2.5, 130},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.s << ", " << c.t);
        const Bgra p = FetchOne(c.s, c.t);
        EXPECT_EQ(p.r, c.lum);
        EXPECT_EQ(p.g, c.lum);
        EXPECT_EQ(p.b, c.lum);
        EXPECT_EQ(p.a, 255);
    }
}

TEST_F(SglSpans, NearestDecodesEveryFormat)
{
    struct Case
    {
        const char* name;
        uint32_t format, internalFormat;
        std::vector<uint8_t> pixel;
        Bgra expected;
        uint8_t invertLuminance;
    };
    const Case cases[] = {
        {"bgra", GL_RGBA, GL_RGBA, {10, 20, 30, 40}, {30, 20, 10, 40}, 0},
        {"rgb565", GL_RGB, GL_RGB5, {0x08, 0x04, 0xF8}, {255, 4, 8, 255}, 0},
        {"argb4444", GL_RGBA, GL_RGBA4, {0x10, 0x20, 0x30, 0xF0}, {0x33, 0x22, 0x11, 0xFF}, 0},
        {"l8", GL_LUMINANCE, GL_LUMINANCE, {77}, {77, 77, 77, 255}, 0},
        {"a8", GL_ALPHA, GL_ALPHA, {77}, {255, 255, 255, 77}, 0},
        {"la44", GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, {0x30, 0xA0}, {0x33, 0x33, 0x33, 0xAA}, 0},
        // The invert mask applies only to an invertible level (see below).
        {"la44 not invertible", GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, {0x30, 0xA0}, {0x33, 0x33, 0x33, 0xAA},
         0xFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Upload(1, 1, c.format, c.internalFormat, c.pixel.data());
        Surface()->invertLuminance = c.invertLuminance;
        const Bgra p = FetchOne(0.5, 0.5);
        EXPECT_EQ(p.b, c.expected.b);
        EXPECT_EQ(p.g, c.expected.g);
        EXPECT_EQ(p.r, c.expected.r);
        EXPECT_EQ(p.a, c.expected.a);
    }
}

TEST_F(SglSpans, InvertibleLuminanceFollowsTheSurfaceMask)
{
    const uint8_t la[2] = {0x30, 0xA0};
    Upload(1, 1, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, la);
    SglMarkTextureInvertible();
    Surface()->invertLuminance = 0xFF;
    EXPECT_EQ(FetchOne(0, 0).r, 0xCC);
    Surface()->invertLuminance = 0x0F;
    EXPECT_EQ(FetchOne(0, 0).r, 0x3C);
    Surface()->invertLuminance = 0;
    EXPECT_EQ(FetchOne(0, 0).r, 0x33);
}

TEST_F(SglSpans, StepsChooseTheMipmapLevel)
{
    // Level k is a uniform luminance 10 k + 5; level 2 is missing.
    uint32_t id = 0;
    SglGenTextures(1, &id);
    SglBindTexture(GL_TEXTURE_2D, id);
    for (int k : {0, 1, 3, 8})
    {
        const int size = 256 >> k;
        std::vector<uint8_t> lum(static_cast<size_t>(size) * size, static_cast<uint8_t>(10 * k + 5));
        SglTexImage2D(GL_TEXTURE_2D, k, GL_LUMINANCE, size, size, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum.data());
    }
    SglBindTexture(GL_TEXTURE_2D, id);
    struct Case
    {
        double ds, dt;
        int level;
    };
    const Case cases[] = {
        {0, 0, 0}, {1.9, 0, 0}, {2, 0, 0},   {-2, 0, 0},  {4, 0, 1},     {0, -4, 1},  {3, 1, 1},
        {6, 1, 0},  // f = 3 wants level 2, which is missing: level 0
        {8, 8, 3},  {16, 0, 3}, {18, 0, 0},  // f = 8 is level 3; f = 9 wants 4: missing
        {300, 300, 8}, {-600, 0, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ds << ", " << c.dt);
        SglSpanValues step;
        step.s = static_cast<int32_t>(c.ds * 32768);
        step.t = static_cast<int32_t>(c.dt * 32768);
        SglFetchTexels(Surface(), 1, SglSpanValues{}, step);
        EXPECT_EQ(Surface()->texelBuffer[2], 10 * c.level + 5);
    }
}

TEST_F(SglSpans, ShiftedLevelCoordinatesWrapInTheirOwnSize)
{
    // Level 1 of a 4 x 1 texture is 2 x 1 (30, 60); a step of 5 texels picks
    // it, and level-0 coordinates 0, 5, 10 become 0, 2.5, 5 there.
    uint32_t id = 0;
    SglGenTextures(1, &id);
    SglBindTexture(GL_TEXTURE_2D, id);
    const uint8_t level0[4] = {0, 0, 0, 0};
    const uint8_t level1[2] = {30, 60};
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, level0);
    SglTexImage2D(GL_TEXTURE_2D, 1, GL_LUMINANCE, 2, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, level1);
    SglBindTexture(GL_TEXTURE_2D, id);
    SglSpanValues start, step;
    step.s = 5 << 15;
    SglFetchTexels(Surface(), 3, start, step);
    const uint8_t* p = Surface()->texelBuffer.get();
    EXPECT_EQ(p[2], 30);
    EXPECT_EQ(p[6], 30);
    EXPECT_EQ(p[10], 60);
}

TEST_F(SglSpans, BilinearEdgeCases)
{
    // A 1 x 1 texture comes back unchanged wherever it is sampled.
    const uint8_t one[4] = {201, 3, 77, 129};
    Upload(1, 1, GL_RGBA, GL_RGBA, one);
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    for (double s : {0.0, 0.3, 0.77, -4.2})
    {
        const Bgra p = FetchOne(s, s * 0.5);
        EXPECT_EQ(p.r, 201);
        EXPECT_EQ(p.g, 3);
        EXPECT_EQ(p.b, 77);
        EXPECT_EQ(p.a, 129);
    }
    // Black and white side by side, halfway: 127 x 0 / 255 + 128 x 255 / 255.
    const uint8_t pair[2] = {0, 255};
    Upload(2, 1, GL_LUMINANCE, GL_LUMINANCE, pair);
    EXPECT_EQ(FetchOne(1.0, 0.5).r, 128);
    // At a texel centre the texel itself.
    EXPECT_EQ(FetchOne(0.5, 0.5).r, 0);
    EXPECT_EQ(FetchOne(1.5, 0.5).r, 255);
}

// Bilinear sampling of random textures against the exact weighted mean, for
// every format, in each format's own channel steps (8-bit bytes; the 5- and
// 6-bit fields of RGB565; the nibbles of the luminance-alpha format).
TEST_F(SglSpans, BilinearMatchesDoubleReferenceWithinOneUnit)
{
    struct Format
    {
        const char* name;
        uint32_t format, internalFormat;
        int sourceBytes;
    };
    const Format formats[] = {
        {"bgra", GL_RGBA, GL_RGBA, 4},  {"rgb565", GL_RGB, GL_RGB5, 3},  {"argb4444", GL_RGBA, GL_RGBA4, 4},
        {"l8", GL_LUMINANCE, GL_LUMINANCE, 1},   {"a8", GL_ALPHA, GL_ALPHA, 1},
        {"la44", GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
    };
    std::mt19937 rng(1234);
    constexpr int kW = 8, kH = 4;
    for (const Format& f : formats)
    {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> src(kW * kH * f.sourceBytes);
        for (uint8_t& b : src)
            b = static_cast<uint8_t>(rng());
        if (f.format == GL_LUMINANCE_ALPHA)
            for (int i = 1; i < kW * kH * 2; i += 2)
                src[i] |= 0x10;   // no fully transparent texel: that case has its own test
        Upload(kW, kH, f.format, f.internalFormat, src.data());
        SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
        const SglTexLevel* level = Surface()->level0;

        // The channels of texel (x, y) in the format's own domain, and how a
        // sampled 8-bit byte maps back into that domain.
        auto channels = [&](int x, int y, double out[4]) {
            const uint8_t* t = level->texels + (y * kW + x) * SglTexelSize(level->format);
            switch (level->format)
            {
            case kSglTexBgra8888:
                for (int c = 0; c < 4; ++c)
                    out[c] = t[c];
                break;
            case kSglTexRgb565:
            {
                const int p = t[0] | (t[1] << 8);
                out[0] = p & 31;
                out[1] = (p >> 5) & 63;
                out[2] = p >> 11;
                out[3] = 0;
                break;
            }
            case kSglTexArgb4444:
            {
                const int p = t[0] | (t[1] << 8);
                for (int c = 0; c < 4; ++c)
                    out[c] = ((p >> (4 * c)) & 15) * 17;
                break;
            }
            case kSglTexLa44:
                out[0] = out[1] = out[2] = t[0] & 15;
                out[3] = t[0] >> 4;
                break;
            case kSglTexL8:
                out[0] = out[1] = out[2] = t[0];
                out[3] = 255;
                break;
            default:   // alpha
                out[0] = out[1] = out[2] = 255;
                out[3] = t[0];
                break;
            }
        };
        auto toDomain = [&](int byte, int c) -> double {
            if (level->format == kSglTexRgb565)
            {
                if (c == 3)
                    return 0;
                const int bits = c == 1 ? 6 : 5;
                for (int v = 0; v < (1 << bits); ++v)
                    if ((bits == 6 ? SglColorTables::expand6[v] : SglColorTables::expand5[v]) == byte)
                        return v;
                return -100;
            }
            if (level->format == kSglTexLa44)
                return byte / 17.0;
            return byte;
        };

        double worst = 0;
        for (int i = 0; i < 2000; ++i)
        {
            const double s = std::uniform_real_distribution<double>(-20, 20)(rng);
            const double t = std::uniform_real_distribution<double>(-20, 20)(rng);
            const Bgra got = FetchOne(s, t);
            // The sampled position as the fetch sees it: 17.15 coordinates,
            // weights on a grid of 1/256 texel.
            const double u = std::lround(s * 32768) / 32768.0 - 0.5;
            const double v = std::lround(t * 32768) / 32768.0 - 0.5;
            const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
            const double fx = std::floor((u - x0) * 256) / 256, fy = std::floor((v - y0) * 256) / 256;
            double c00[4], c10[4], c01[4], c11[4];
            channels(((x0 % kW) + kW) % kW, ((y0 % kH) + kH) % kH, c00);
            channels(((x0 + 1) % kW + kW) % kW, ((y0 % kH) + kH) % kH, c10);
            channels(((x0 % kW) + kW) % kW, ((y0 + 1) % kH + kH) % kH, c01);
            channels(((x0 + 1) % kW + kW) % kW, ((y0 + 1) % kH + kH) % kH, c11);
            const int bytes[4] = {got.b, got.g, got.r, got.a};
            for (int c = 0; c < 4; ++c)
            {
                const double exact = (1 - fy) * ((1 - fx) * c00[c] + fx * c10[c]) +
                                     fy * ((1 - fx) * c01[c] + fx * c11[c]);
                worst = std::max(worst, std::fabs(toDomain(bytes[c], c) - exact));
            }
        }
        EXPECT_LE(worst, 1.0);
        RecordProperty(std::string("worst_") + f.name, std::to_string(worst));
    }
}

TEST_F(SglSpans, TransparentLuminanceAlphaSampleHasDefinedColour)
{
    // Texel (0, 0) is fully transparent black, its neighbours opaque white.
    const uint8_t la[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Upload(2, 2, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, la);
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    std::memset(Surface()->texelBuffer.get(), 0x5A, 4);
    // Halfway between the four centres: the luminance nibbles 0, 15 / 15, 15
    // give 7.5 -> 8 across, then 11.5 -> 12 down.
    const Bgra p = FetchOne(1.0, 1.0);
    EXPECT_EQ(p.a, 0);
    const int lum = SglColorTables::expand4[12];
    EXPECT_EQ(p.r, lum);
    EXPECT_EQ(p.g, lum);
    EXPECT_EQ(p.b, lum);

    // Drawn without blending, the span shows that colour, not stale bytes.
    SglEnable(GL_TEXTURE_2D);
    SglSpanValues start = Colour(255, 255, 255, 255);
    start.s = start.t = 1 << 15;
    SglWriteTexturedSpan(Surface(), 1, &At(0, 0), start, SglSpanValues{});
    EXPECT_EQ(At(0, 0), PackRgb565(lum, lum, lum));
}

// The blend's lookups (the kept share of each field in one table) give the
// plain arithmetic for every opacity, every field value and every colour.
TEST(SglBlend, MatchesPlainArithmetic)
{
    InitColorTables();
    int mismatches = 0;
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int i = 0; i < 64; ++i)
        {
            const auto dst = static_cast<uint16_t>(((i & 31) << 11) | (i << 5) | (31 - (i & 31)));
            for (int c = 0; c < 256; ++c)
                mismatches += SglBlendPixel(dst, c, 255 - c, c, alpha) != Blend(dst, c, 255 - c, c, alpha);
        }
    EXPECT_EQ(mismatches, 0);
}

#if defined(__SSE2__)
// Eight lanes at a time give the one-pixel blend for every opacity, every
// field value and every colour.
TEST(SglBlend, EightLanesMatchOnePixel)
{
    InitColorTables();
    int mismatches = 0;
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int c = 0; c < 256; ++c)
        {
            const SglTake8 take = SglMakeTake8(_mm_set1_epi16(static_cast<short>(alpha)), _mm_set1_epi16(static_cast<short>(c)),
                                               _mm_set1_epi16(static_cast<short>(255 - c)), _mm_set1_epi16(static_cast<short>(c)));
            for (int i = 0; i < 64; i += 8)
            {
                uint16_t dst[8], out[8];
                for (int k = 0; k < 8; ++k)
                    dst[k] = static_cast<uint16_t>((((i + k) & 31) << 11) | ((i + k) << 5) | (31 - ((i + k) & 31)));
                const __m128i blended = SglBlend8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst)),
                                                  _mm_set1_epi16(static_cast<short>(alpha)), take);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), blended);
                for (int k = 0; k < 8; ++k)
                    mismatches += out[k] != SglBlendPixel(dst[k], c, 255 - c, c, alpha);
            }
        }
    EXPECT_EQ(mismatches, 0);
}
#endif

TEST_F(SglSpans, FlatSpanReplacesOrBlendsWithDither)
{
    // Replace: every pixel packed, alpha ignored.
    Fill(0x1234);
    SglWriteFlatSpan(Surface(), 5, &At(0, 0), 0, 255, 128, 7, 0);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(At(x, 0), 0xFC00);
    EXPECT_EQ(At(5, 0), 0x1234);

    BlendOn();
    // Alpha 0 draws nothing; 255 writes the packed colour.
    SglWriteFlatSpan(Surface(), 3, &At(0, 1), 0, 10, 20, 30, 0);
    EXPECT_EQ(At(0, 1), 0x1234);
    SglWriteFlatSpan(Surface(), 3, &At(0, 1), 0, 255, 128, 7, 255);
    EXPECT_EQ(At(2, 1), 0xFC00);

    // Alpha 128 on an odd row from an even column: +4, +2, +4 ... before the blend.
    struct Case
    {
        int y, x, count;
    };
    for (const Case& c : {Case{1, 0, 6}, Case{2, 3, 5}, Case{3, 7, 1}})
    {
        SCOPED_TRACE(testing::Message() << "row " << c.y << " from " << c.x);
        SglColorTables::SetDitherRow(c.y);
        for (int x = 0; x < 10; ++x)
            At(x, c.y) = 0x8410;
        SglWriteFlatSpan(Surface(), c.count, &At(c.x, c.y), c.x, 100, 50, 200, 128);
        for (int x = 0; x < 10; ++x)
        {
            const bool inside = x >= c.x && x < c.x + c.count;
            const int d = SglColorTables::DitherOffset(x, c.y);
            EXPECT_EQ(At(x, c.y), inside ? Blend(0x8410, 100 + d, 50 + d, 200 + d, 128) : 0x8410) << "x " << x;
        }
    }
}

TEST_F(SglSpans, GouraudSpanStepsColourAndAlpha)
{
    // Replace: red steps 0, 16, 32 ...
    SglSpanValues start = Colour(0, 255, 0, 255);
    SglSpanValues step = Colour(16, 0, 0, 0);
    SglWriteGouraudSpan(Surface(), 4, &At(0, 0), start, step);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(At(x, 0), PackRgb565(16 * x, 255, 0));

    BlendOn();
    struct Case
    {
        const char* name;
        int a, da;   // 8-bit start alpha and step
        bool drawn[4];
    };
    const Case cases[] = {
        {"constant 0", 0, 0, {false, false, false, false}},
        {"constant 255", 255, 0, {true, true, true, true}},
        {"rising from 0", 0, 60, {false, true, true, true}},
        {"falling to 0", 120, -40, {true, true, true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int x = 0; x < 4; ++x)
            At(x, 1) = 0x0841;
        start = Colour(200, 100, 50, c.a);
        step = Colour(0, 0, 0, 0);
        step.a = c.da << 15;
        SglWriteGouraudSpan(Surface(), 4, &At(0, 1), start, step);
        for (int x = 0; x < 4; ++x)
        {
            const int alpha = c.a + c.da * x;
            EXPECT_EQ(At(x, 1), c.drawn[x] ? Blend(0x0841, 200, 100, 50, alpha) : 0x0841) << "x " << x;
        }
    }
}

// The replacing Gouraud span shades several pixels at a time, in lanes of
// every width the processor has: each pixel must be the packed channels of
// its own sums, which wrap like 32-bit registers.
TEST_F(SglSpans, GouraudSpanLanesMatchOnePixelSums)
{
    std::mt19937 rng(5);
    for (const bool wide : {true, false})
    {
        SCOPED_TRACE(SglUseWideVectors(wide) ? "wide vectors" : "");
        int mismatches = 0;
        for (int count = 1; count <= 40; ++count)
        {
            SglSpanValues start = Colour(0, 0, 0, 255), step;
            start.r = static_cast<int32_t>(rng());
            start.g = static_cast<int32_t>(rng() % (256 << 15));
            start.b = static_cast<int32_t>(rng() % (256 << 15));
            step.r = static_cast<int32_t>(rng());   // wraps within the span
            step.g = static_cast<int32_t>(rng() % (16 << 15)) - (8 << 15);
            step.b = static_cast<int32_t>(rng() % (16 << 15)) - (8 << 15);
            SglWriteGouraudSpan(Surface(), count, &At(0, 0), start, step);
            for (int i = 0; i < count; ++i)
            {
                const auto channel = [&](int32_t from, int32_t d) {
                    return ((static_cast<uint32_t>(from) + static_cast<uint32_t>(i) * static_cast<uint32_t>(d)) >>
                            15) & 0xFF;
                };
                mismatches += At(i, 0) != PackRgb565(channel(start.r, step.r), channel(start.g, step.g),
                                                     channel(start.b, step.b));
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    SglUseWideVectors(true);
}

TEST_F(SglSpans, TexturedSpansModulateAndUseTexelAlpha)
{
    // Two texels: opaque (200, 100, 50) and transparent white.
    const uint8_t rgba[8] = {200, 100, 50, 255, 255, 255, 255, 0};
    Upload(2, 1, GL_RGBA, GL_RGBA, rgba);
    SglEnable(GL_TEXTURE_2D);
    SglSpanValues step;
    step.s = 1 << 15;
    auto draw = [&](SglSpanValues start) {
        At(0, 0) = At(1, 0) = 0x0841;
        start.s = 0x4000;
        SglWriteTexturedSpan(Surface(), 2, &At(0, 0), start, step);
    };
    auto mul = [](int a, int b) {
        return SglColorTables::Multiply(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
    };

    // Replace: texel alpha and vertex alpha never matter.
    draw(Colour(255, 255, 255, 255));
    EXPECT_EQ(At(0, 0), PackRgb565(200, 100, 50));
    EXPECT_EQ(At(1, 0), PackRgb565(255, 255, 255));
    draw(Colour(128, 255, 64, 0));
    EXPECT_EQ(At(0, 0), PackRgb565(mul(128, 200), 100, mul(64, 50)));
    EXPECT_EQ(At(1, 0), PackRgb565(128, 255, 64));

    // Blending: white opaque colour shows the texel where its alpha is 255
    // and leaves the pixel under alpha 0 untouched.
    BlendOn();
    draw(Colour(255, 255, 255, 255));
    EXPECT_EQ(At(0, 0), PackRgb565(200, 100, 50));
    EXPECT_EQ(At(1, 0), 0x0841);
    // A translucent vertex colour scales the texel alpha.
    draw(Colour(255, 255, 255, 100));
    EXPECT_EQ(At(0, 0), Blend(0x0841, 200, 100, 50, 100));
    EXPECT_EQ(At(1, 0), 0x0841);
    // Vertex alpha 0 draws nothing.
    draw(Colour(255, 255, 255, 0));
    EXPECT_EQ(At(0, 0), 0x0841);
}

// RGB565 texels under a white colour go straight to the pixels, in vector
// lanes of every width the processor has; they must give what decoding into
// the texel buffer and packing again gives. Spans of every length up to 37,
// inside the texture and across its wrap, forward and backward; textures
// down to one texel, whose last texel ends the level.
TEST_F(SglSpans, Rgb565StraightPathsMatchTexelBuffer)
{
    std::mt19937 rng(99);
    auto random = [&](int from, int to) {
        return from + static_cast<int32_t>(rng() % static_cast<uint32_t>(to - from));
    };
    const int sizes[][2] = {{16, 8}, {1, 4}, {2, 1}, {1, 1}};
    for (const auto& size : sizes)
    {
        for (const bool bilinear : {false, true})
            for (const bool wide : {true, false})
            {
                std::vector<uint8_t> rgb(static_cast<size_t>(size[0] * size[1] * 3));
                for (uint8_t& b : rgb)
                    b = static_cast<uint8_t>(rng());
                Upload(size[0], size[1], GL_RGB, GL_RGB5, rgb.data());
                SglEnable(GL_TEXTURE_2D);
                SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1] << (bilinear ? " bilinear" : " nearest")
                                                << (SglUseWideVectors(wide) ? ", wide vectors" : ""));
                SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                                CFixed::FromInt(bilinear ? GL_LINEAR : GL_NEAREST));
                int mismatches = 0;
                for (int k = 0; k < 400; ++k)
                {
                    const int count = 1 + k % 37;
                    SglSpanValues start = Colour(255, 255, 255, 255), step;
                    // Half the spans stay inside the texture, half cross its edges.
                    const bool inside = k % 2 == 0;
                    start.s = inside ? random(0, 2 << 15) : random(-40 << 15, 40 << 15);
                    start.t = random(inside ? 0 : -20 << 15, inside ? 6 << 15 : 20 << 15);
                    step.s = inside ? random(0, (12 << 15) / count) : random(-2 << 15, 2 << 15);
                    step.t = inside ? random(0, (1 << 15) / count + 1) : random(-1 << 15, 1 << 15);
                    SglWriteTexturedSpan(Surface(), count, &At(0, 0), start, step);
                    SglFetchTexels(Surface(), count, start, step);
                    const uint8_t* texel = Surface()->texelBuffer.get();
                    for (int i = 0; i < count; ++i, texel += 4)
                        mismatches += At(i, 0) != PackRgb565(texel[2], texel[1], texel[0]);
                }
                EXPECT_EQ(mismatches, 0);
            }
    }
    SglUseWideVectors(true);
}

// Bilinear ARGB4444 and luminance-alpha spans are drawn straight from the
// texels, eight pixels a step, in lanes of every width the processor has:
// under a white colour, a faded one and a stepping one, replacing
// and blending must give what the texel buffer and the one-pixel writers
// give, over random pixels, for spans of every length up to 37 inside the
// texture and across its wrap.
TEST_F(SglSpans, NibbleBilinearStraightPathsMatchTexelBuffer)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> rgba(16 * 8 * 4);
    for (uint8_t& b : rgba)
        b = static_cast<uint8_t>(rng());
    // Whole rows of clear and of opaque texels, so that both ends of alpha occur in runs.
    for (int x = 0; x < 16; ++x)
    {
        rgba[(16 * 2 + x) * 4 + 3] = 0;
        rgba[(16 * 5 + x) * 4 + 3] = 255;
    }
    // The same bytes as luminance-alpha texels (the first two bytes of
    // every four), inverted by the surface's mask.
    std::vector<uint8_t> la(16 * 8 * 2);
    for (size_t i = 0; i < la.size() / 2; ++i)
    {
        la[2 * i] = rgba[4 * i];
        la[2 * i + 1] = rgba[4 * i + 3];
    }
    Surface()->invertLuminance = 0x0F;
    auto random = [&](int from, int to) {
        return from + static_cast<int32_t>(rng() % static_cast<uint32_t>(to - from));
    };
    auto mul = [](int a, int c) {
        return a * c / 255;
    };
    enum Shade
    {
        kWhite,
        kFaded,
        kStepping
    };
    for (const bool wide : {true, false})
        for (const bool luminance : {false, true})
            for (const bool blend : {false, true})
                for (const Shade shade : {kWhite, kFaded, kStepping})
        {
            SCOPED_TRACE(testing::Message() << (luminance ? "luminance-alpha" : "argb4444") << ", "
                                            << (blend ? "blending" : "replacing") << ", shade " << shade
                                            << (SglUseWideVectors(wide) ? ", wide vectors" : ""));
            if (luminance)
            {
                Upload(16, 8, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, la.data());
                SglMarkTextureInvertible();
            }
            else
            {
                Upload(16, 8, GL_RGBA, GL_RGBA4, rgba.data());
            }
            SglEnable(GL_TEXTURE_2D);
            SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
            if (blend)
                BlendOn();
            else
                SglBlendFunc(GL_ONE, GL_ZERO);
            int mismatches = 0;
            for (int k = 0; k < 400; ++k)
            {
                const int count = 1 + k % 37;
                std::vector<uint16_t> before(count);
                for (int i = 0; i < count; ++i)
                    At(i, 0) = before[i] = static_cast<uint16_t>(rng());
                At(count, 0) = 0x1234;   // the pixel after the span stays
                SglSpanValues start = shade == kWhite ? Colour(255, 255, 255, 255)
                                                       : Colour(random(0, 256), random(0, 256), random(0, 256),
                                                                random(1, 256)),
                              step;
                if (shade == kStepping)
                {
                    // Up or down by up to two units a pixel, wrapping past the ends.
                    step.r = random(-2 << 15, 2 << 15);
                    step.g = random(-2 << 15, 2 << 15);
                    step.b = random(-2 << 15, 2 << 15);
                    step.a = random(0, 2 << 15);
                }
                const bool inside = k % 2 == 0;
                start.s = inside ? random(0, 2 << 15) : random(-40 << 15, 40 << 15);
                start.t = random(inside ? 0 : -20 << 15, inside ? 6 << 15 : 20 << 15);
                step.s = inside ? random(0, (12 << 15) / count) : random(-2 << 15, 2 << 15);
                step.t = inside ? random(0, (1 << 15) / count + 1) : random(-1 << 15, 1 << 15);
                if (shade == kStepping)
                    SglWriteTexturedGouraudSpan(Surface(), count, &At(0, 0), start, step);
                else
                    SglWriteTexturedSpan(Surface(), count, &At(0, 0), start, step);
                SglFetchTexels(Surface(), count, start, step);
                const uint8_t* texel = Surface()->texelBuffer.get();
                for (int i = 0; i < count; ++i, texel += 4)
                {
                    auto channel = [&](int32_t from, int32_t by) {
                        return static_cast<int>((static_cast<uint32_t>(from) + static_cast<uint32_t>(by) * i) >> 15 &
                                                0xFF);
                    };
                    const int r = mul(channel(start.r, step.r), texel[2]);
                    const int g = mul(channel(start.g, step.g), texel[1]);
                    const int b = mul(channel(start.b, step.b), texel[0]);
                    const int alpha = blend ? mul(channel(start.a, step.a), texel[3]) : 255;
                    const uint16_t expected = alpha == 255 ? PackRgb565(r, g, b)
                                              : alpha == 0 ? before[i]
                                                           : Blend(before[i], r, g, b, alpha);
                    mismatches += At(i, 0) != expected;
                }
                mismatches += At(count, 0) != 0x1234;
            }
            EXPECT_EQ(mismatches, 0);
        }
    SglUseWideVectors(true);
}

TEST_F(SglSpans, FadingTexturedGouraudSpanBlends)
{
    // An opaque white texture under a span whose alpha falls from 255 to 0
    // must fade out, not be drawn opaque.
    const uint8_t white[4] = {255, 255, 255, 255};
    Upload(1, 1, GL_RGBA, GL_RGBA, white);
    SglEnable(GL_TEXTURE_2D);
    BlendOn();
    for (int x = 0; x < 6; ++x)
        At(x, 0) = 0;
    SglSpanValues start = Colour(255, 255, 255, 255);
    SglSpanValues step = Colour(0, 0, 0, 0);
    step.r = -(10 << 15);
    step.a = -(51 << 15);
    SglWriteTexturedGouraudSpan(Surface(), 6, &At(0, 0), start, step);
    for (int x = 0; x < 6; ++x)
    {
        const int alpha = 255 - 51 * x;
        EXPECT_EQ(At(x, 0), alpha == 0 ? 0 : Blend(0, 255 - 10 * x, 255, 255, alpha)) << "x " << x;
    }
    // Constant full alpha still honours the texel's alpha.
    const uint8_t translucent[4] = {255, 255, 255, 100};
    Upload(1, 1, GL_RGBA, GL_RGBA, translucent);
    for (int x = 0; x < 6; ++x)
        At(x, 0) = 0;
    start = Colour(255, 255, 255, 255);
    step = Colour(0, 0, 0, 0);
    step.r = -(10 << 15);
    SglWriteTexturedGouraudSpan(Surface(), 6, &At(0, 0), start, step);
    EXPECT_EQ(At(1, 0), Blend(0, 245, 255, 255, 100));
}

TEST_F(SglSpans, ShadeSpanChoosesFlatOrStepped)
{
    MakeSurface(300, 4);
    // One colour unit per pixel over 256 pixels is a gradient, not a flat span.
    SglSpanEnd start, end;
    end.r = 255 << 15;
    SglShadeSpan(Surface(), 256, 0, 0, start, end);
    for (int x = 0; x < 256; x += 17)
        EXPECT_EQ(At(x, 0), PackRgb565(x, 0, 0)) << "x " << x;

    // 0x100 per pixel (1/128 of a step) over a short span is drawn flat: with
    // blending on, a flat span is dithered.
    SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    start = SglSpanEnd{};
    start.r = start.g = start.b = 100 << 15;
    start.a = 128 << 15;
    end = start;
    end.r += 9 * 0x100;
    end.g += 9 * 0x100;
    end.b += 9 * 0x100;
    end.a += 9 * 0x100;
    SglShadeSpan(Surface(), 10, 0, 1, start, end);
    for (int x = 0; x < 10; ++x)
    {
        const int d = SglColorTables::DitherOffset(x, 1);
        EXPECT_EQ(At(x, 1), Blend(0, 100 + d, 100 + d, 100 + d, 128)) << "x " << x;
    }

    // A single pixel takes the start colour.
    start = SglSpanEnd{};
    start.g = 255 << 15;
    start.a = 255 << 15;
    end = start;
    end.r = 255 << 15;
    SglShadeSpan(Surface(), 1, 5, 2, start, end);
    EXPECT_EQ(At(5, 2), PackRgb565(0, 255, 0));

    // Spans off the surface are refused whole.
    SglShadeSpan(Surface(), 10, 295, 3, start, start);
    SglShadeSpan(Surface(), 1, -1, 3, start, start);
    SglShadeSpan(Surface(), 1, 0, 4, start, start);
    for (int x = 0; x < 300; ++x)
        EXPECT_EQ(At(x, 3), 0);
}

TEST_F(SglSpans, TexturedSpanWithoutTexelBufferDrawsNothing)
{
    const uint8_t white[4] = {255, 255, 255, 255};
    Upload(1, 1, GL_RGBA, GL_RGBA, white);
    SglEnable(GL_TEXTURE_2D);
    Surface()->texelBuffer.reset();
    SglSpanEnd start;
    start.r = start.g = start.b = start.a = 255 << 15;
    SglShadeSpan(Surface(), 4, 0, 0, start, start);
    EXPECT_EQ(At(0, 0), 0);
    // Untextured spans still draw.
    SglDisable(GL_TEXTURE_2D);
    SglShadeSpan(Surface(), 4, 0, 0, start, start);
    EXPECT_EQ(At(0, 0), 0xFFFF);
}
