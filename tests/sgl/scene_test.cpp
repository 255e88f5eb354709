// Whole pictures through the vertex path that reach every kind of span the
// renderer draws: the synthetic map frame (areas with smoothed edges and
// blending, thin, thick and wide lines, clipping), textured quads of every
// texel format with both filters, both blend modes, modulated, Gouraud and
// perspective-correct spans over mipmaps, and shaded polygons and lines over
// a noisy background. The pixel rules are fixed, so each picture must match
// the CRC-32 recorded for it to the last bit: a faster path that changes one
// pixel fails here. The pictures go to sgl_renders/ for a look; when a rule
// is deliberately changed, look at them and record the new CRC that the
// failure prints.
#include "raster_test_util.h"
#include "sgl/line.h"
#include "sgl/primitive.h"
#include "tests/support/sgl_map_scene.h"

#include <zlib.h>

#include <cmath>
#include <random>

namespace
{
class SglScenes : public SglRasterTest
{
protected:
    uint32_t Crc() const
    {
        return static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(m_pixels.data()), static_cast<uInt>(m_pixels.size() * 2)));
    }

    // The CRC of the picture continued from that of earlier ones.
    uint32_t Crc(uint32_t earlier) const
    {
        return static_cast<uint32_t>(
            crc32(earlier, reinterpret_cast<const Bytef*>(m_pixels.data()), static_cast<uInt>(m_pixels.size() * 2)));
    }

    void ExpectPicture(const std::string& name, uint32_t recorded)
    {
        SavePng(name);
        EXPECT_EQ(Crc(), recorded) << name << ": 0x" << std::hex << Crc();
    }

    // Fills the picture with noise, so that blending has something to show.
    void Noise(uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (uint16_t& p : m_pixels)
            p = static_cast<uint16_t>(rng());
    }

    static void Colour(double r, double g, double b, double a)
    {
        SglColor4(CFixed(r), CFixed(g), CFixed(b), CFixed(a));
    }
};

// A texture of every format, levels 32 x 32 down to 1 x 1: gradients with a
// little noise, each level tinted apart so that the chosen level shows, and
// an alpha (the last byte of two or four, the only byte of GL_ALPHA) that is
// 0 or 255 on a quarter of the texels.
struct TextureFormat
{
    const char* name;
    uint32_t format;
    uint32_t internalFormat;
    int bytes;
    bool invertible;
};
constexpr TextureFormat kFormats[] = {
    {"bgra", GL_RGBA, GL_RGBA, 4, false},
    {"rgb565", GL_RGB, GL_RGB5, 3, false},
    {"argb4444", GL_RGBA, GL_RGBA4, 4, false},
    {"l8", GL_LUMINANCE, GL_LUMINANCE, 1, false},
    {"a8", GL_ALPHA, GL_ALPHA, 1, false},
    {"la44", GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2, false},
    {"la44 inverted", GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2, true},
};

uint32_t UploadMipmapped(const TextureFormat& f, uint32_t seed)
{
    std::mt19937 rng(seed);
    uint32_t id = 0;
    SglGenTextures(1, &id);
    SglBindTexture(GL_TEXTURE_2D, id);
    for (int level = 0, size = 32; size >= 1; ++level, size /= 2)
    {
        std::vector<uint8_t> pixels;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                for (int k = 0; k < f.bytes; ++k)
                {
                    const bool alpha = (k == 3 || (f.bytes == 2 && k == 1) || f.format == GL_ALPHA);
                    const int noise = static_cast<int>(rng() % 24);
                    int v = 0;
                    if (alpha)
                        v = (x ^ y) % 4 == 0 ? 0 : (x + 2 * y) % 7 == 0 ? 255 : 64 + 4 * x + noise;
                    else
                        v = (k == 0 ? 8 * x : k == 1 ? 8 * y : 4 * (x + y)) + 40 * level + noise;
                    pixels.push_back(static_cast<uint8_t>(std::min(v, 255)));
                }
        SglTexImage2D(GL_TEXTURE_2D, static_cast<uint32_t>(level), f.internalFormat, size, size, 0, f.format,
                      GL_UNSIGNED_BYTE, pixels.data());
        if (level == 0 && f.invertible)
            SglMarkTextureInvertible();
    }
    SglBindTexture(GL_TEXTURE_2D, id);   // the surface points at the new levels after the chain
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
    return id;
}

// One picture per filter and perspective hint: a row of quads per format on
// a tilted plane, the columns replace and blend with white, tinted and
// Gouraud colours. The far rows are small enough to pick higher levels.
void DrawTexturedQuads(bool bilinear, bool nicest)
{
    SglEnable(GL_TEXTURE_2D);
    SglHint(GL_PERSPECTIVE_CORRECTION_HINT, nicest ? GL_NICEST : GL_FASTEST);
    struct Column
    {
        bool blend;
        double rgba[4][4];   // per corner
    };
    const Column columns[] = {
        {false, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
        {false, {{0.9, 0.5, 0.3, 1}, {0.9, 0.5, 0.3, 1}, {0.9, 0.5, 0.3, 1}, {0.9, 0.5, 0.3, 1}}},
        {false, {{1, 0.2, 0.4, 1}, {0.1, 1, 0.5, 1}, {0.6, 0.3, 1, 0.5}, {1, 1, 0, 0}}},
        {true, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
        {true, {{0.9, 0.5, 0.3, 0.7}, {0.9, 0.5, 0.3, 0.7}, {0.9, 0.5, 0.3, 0.7}, {0.9, 0.5, 0.3, 0.7}}},
        {true, {{1, 0.2, 0.4, 1}, {0.1, 1, 0.5, 0.6}, {0.6, 0.3, 1, 0.2}, {1, 1, 0, 0}}},
    };
    const int rows = static_cast<int>(std::size(kFormats));
    for (int row = 0; row < rows; ++row)
    {
        UploadMipmapped(kFormats[row], 100 + static_cast<uint32_t>(row));
        g_sglContext.surface->invertLuminance = kFormats[row].invertible ? 0xFF : 0;
        SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(bilinear ? GL_LINEAR : GL_NEAREST));
        for (int c = 0; c < static_cast<int>(std::size(columns)); ++c)
        {
            const Column& col = columns[c];
            SglBlendFunc(col.blend ? GL_SRC_ALPHA : GL_ONE, col.blend ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
            // Quads on the plane z = 0, nearer rows lower on the screen; the
            // texture repeats 1.5 to 6 times across a quad.
            const double x0 = -540 + 180 * c, x1 = x0 + 165;
            const double y0 = -250 + 130 * (rows - 1 - row), y1 = y0 + 115;
            const double repeat = 1.5 + 0.75 * row;
            const double corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, repeat, -0.3}, {x1, y1, repeat + 0.2, repeat},
                                          {x0, y1, -0.1, repeat}};
            SglBegin(GL_QUADS);
            for (int k = 0; k < 4; ++k)
            {
                SglColor4(CFixed(col.rgba[k][0]), CFixed(col.rgba[k][1]), CFixed(col.rgba[k][2]),
                          CFixed(col.rgba[k][3]));
                SglTexCoord2(CFixed(corners[k][2]), CFixed(corners[k][3]));
                SglVertex2(CFixed(corners[k][0]), CFixed(corners[k][1]));
            }
            SglEnd();
        }
    }
    SglDisable(GL_TEXTURE_2D);
}
} // namespace

TEST_F(SglScenes, SyntheticMapFrame)
{
    MakeSurface(800, 480);
    SglEnable(GL_POLYGON_SMOOTH);
    SglSyntheticMap::SetCamera(m_width, m_height);
    SglClearColor(CFixed(0.95), CFixed(0.93), CFixed(0.88), CFixed(1));
    const SglSyntheticMap map;
    map.Draw();
    ExpectPicture("synthetic_map", 0x0d03da46);
}

TEST_F(SglScenes, TexturedQuadsOfEveryFormat)
{
    struct Case
    {
        const char* name;
        bool bilinear, nicest;
        uint32_t crc;
    };
    const Case cases[] = {
        {"textured_nearest", false, false, 0x0374eaca},
        {"textured_bilinear", true, false, 0x4e7bf8d2},
        {"textured_nearest_perspective", false, true, 0x0f517b20},
        {"textured_bilinear_perspective", true, true, 0xacf5b87a},
    };
    // The same pictures with the processor's widest vectors and with the
    // 128-bit ones.
    for (const bool wide : {true, false})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (SglUseWideVectors(wide) ? " wide vectors" : ""));
            MakeSurface(640, 480);
            Noise(3);
            SglSyntheticMap::SetCamera(m_width, m_height);
            DrawTexturedQuads(c.bilinear, c.nicest);
            ExpectPicture(c.name, c.crc);
        }
    SglUseWideVectors(true);
}

TEST_F(SglScenes, ShadedPolygonsAndLines)
{
    MakeSurface(400, 300);
    PixelCamera();
    Noise(9);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(0, 1);
    struct Pass
    {
        bool smooth, flat, blend;
    };
    const Pass passes[] = {{true, false, false}, {true, false, true}, {false, true, true}, {true, true, false}};
    for (const Pass& pass : passes)
    {
        if (pass.smooth)
            SglEnable(GL_POLYGON_SMOOTH);
        else
            SglDisable(GL_POLYGON_SMOOTH);
        SglShadeModel(pass.flat ? GL_FLAT : GL_SMOOTH);
        SglBlendFunc(pass.blend ? GL_SRC_ALPHA : GL_ONE, pass.blend ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
        // Fans of up to eight corners, some reaching past the surface's edges
        // and the depth planes, with a colour and alpha per corner.
        for (int i = 0; i < 12; ++i)
        {
            const double cx = -40 + 480 * unit(rng), cy = -30 + 360 * unit(rng), r = 10 + 70 * unit(rng);
            const int corners = 3 + static_cast<int>(unit(rng) * 6);
            SglBegin(GL_POLYGON);
            for (int k = 0; k < corners; ++k)
            {
                const double a = 6.283 * k / corners;
                Colour(unit(rng), unit(rng), unit(rng), unit(rng) < 0.2 ? 0 : unit(rng));
                SglVertex3(CFixed(cx + r * std::cos(a)), CFixed(cy + r * 0.7 * std::sin(a)),
                           CFixed(-1.5 + 3 * unit(rng)));
            }
            SglEnd();
        }
        // Lines of every kind: thin, thick, both widths negative, wide-line
        // strips on either side, stippled, with a colour per end.
        const double widths[] = {0, 0.002, -0.003, 0.006};
        for (int i = 0; i < 16; ++i)
        {
            SglLineWidth(CFixed(widths[i % 4]));
            if (i % 5 == 2)
            {
                SglEnable(GL_LINE_STIPPLE);
                SglLineStipple(1 + i % 3, static_cast<uint16_t>(0x0F3F + 97 * i));
            }
            SglBegin(i % 3 == 0 ? SGL_WIDE_LINE_STRIP : GL_LINE_STRIP);
            for (int k = 0; k < 4; ++k)
            {
                Colour(unit(rng), unit(rng), unit(rng), (k + i) % 2 ? 1.0 / 255 : 1);
                SglVertex2(CFixed(-30 + 460 * unit(rng)), CFixed(-30 + 360 * unit(rng)));
            }
            SglEnd();
            SglDisable(GL_LINE_STIPPLE);
        }
    }
    ExpectPicture("shaded_polygons_and_lines", 0xb6ef7fb6);
}

namespace
{
// Random numbers for the stress pictures, from the engine's raw output only,
// so that the pictures do not depend on the library's distributions.
class Dice
{
public:
    explicit Dice(uint32_t seed) : m_rng(seed) {}
    // 0..n-1.
    int Below(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }
    // A 17.15 coordinate in [from, to) pixels with a random fraction.
    int32_t Fifteen(int from, int to) { return from * 32768 + static_cast<int32_t>(m_rng() % ((to - from) * 32768u)); }

private:
    std::mt19937 m_rng;
};

SglScreenVertex RandomVertex(Dice& dice, int32_t x, int32_t y, bool alphaOne)
{
    SglScreenVertex v = ScreenVertex(0, 0, dice.Below(256), dice.Below(256), dice.Below(256),
                                     alphaOne ? 1 : dice.Below(256));
    v.winX = x;
    v.winY = y;
    // Colours with fractions, as the vertex path gives them.
    v.colR += dice.Below(32768);
    v.colG += dice.Below(32768);
    v.colB += dice.Below(32768);
    return v;
}
} // namespace

// Straight to the line rasteriser: thin, thick and wide-line segments of
// every length and direction, radii from 1 to 40 with a different width at
// each end, both widths negative, a colour per end, reaching past every
// edge of the surface, with smoothing and stipple on and off.
TEST_F(SglScenes, RandomLinesOfEveryKind)
{
    // The same picture with the processor's widest vectors and with the
    // 128-bit ones.
    for (const bool wide : {true, false})
    {
        SCOPED_TRACE(SglUseWideVectors(wide) ? "wide vectors" : "");
        MakeSurface(320, 240);
        Dice dice(23);
        uint32_t crc = 0;
        for (int pass = 0; pass < 4; ++pass)
        {
            Noise(21 + pass);
            if (pass % 2)
                SglEnable(GL_POLYGON_SMOOTH);
            else
                SglDisable(GL_POLYGON_SMOOTH);
            Surface()->stippleEnabled = pass == 2;
            if (pass == 2)
                SglLineStipple(3, 0x3C7E);
            for (int i = 0; i < 300; ++i)
            {
                // Short, medium and long segments, some wholly off the surface.
                const int reach = i % 3 == 0 ? 4 : i % 3 == 1 ? 40 : 300;
                const int32_t x = dice.Fifteen(-30, m_width + 30), y = dice.Fifteen(-30, m_height + 30);
                const SglScreenVertex a = RandomVertex(dice, x, y, dice.Below(2) != 0);
                const SglScreenVertex b =
                    RandomVertex(dice, x + dice.Fifteen(-reach, reach), y + dice.Fifteen(-reach, reach), false);
                const int kind = dice.Below(6);
                int32_t wA = 0, wB = 0;
                if (kind >= 1)
                {
                    const int radius = kind == 5 && i % 10 == 0 ? 40 : kind >= 3 ? 8 : 3;
                    wA = dice.Fifteen(0, radius) + 1;
                    wB = kind == 2 ? wA : dice.Fifteen(0, radius) + 1;
                    if (dice.Below(4) == 0)
                    {
                        wA = -wA;
                        wB = -wB;
                    }
                }
                if (dice.Below(3) == 0)
                    SglRasterizeWideLine(Surface(), a, b, wA, wB, dice.Below(2) != 0);
                else
                    SglRasterizeLine(Surface(), a, b, wA, wB);
            }
            SavePng("random_lines_" + std::to_string(pass));
            crc = Crc(crc);
        }
        EXPECT_EQ(crc, 0xfb498261u) << std::hex << crc;
    }
    SglUseWideVectors(true);
}

// Straight to the polygon rasteriser: convex polygons of 3 to 12 corners,
// from under a pixel to larger than the surface, a colour and alpha per
// corner or one for all, in every combination of smoothing, blending, flat
// shading and culling.
TEST_F(SglScenes, RandomPolygonsOfEveryKind)
{
    MakeSurface(320, 240);
    Dice dice(37);
    uint32_t crc = 0;
    for (int pass = 0; pass < 8; ++pass)
    {
        Noise(31 + pass);
        if (pass & 1)
            SglEnable(GL_POLYGON_SMOOTH);
        else
            SglDisable(GL_POLYGON_SMOOTH);
        const bool blend = (pass & 2) != 0;
        SglBlendFunc(blend ? GL_SRC_ALPHA : GL_ONE, blend ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
        SglShadeModel(pass & 4 ? GL_FLAT : GL_SMOOTH);
        Surface()->cullMode = static_cast<uint8_t>(pass % 3);
        for (int i = 0; i < 120; ++i)
        {
            const int size = i % 4 == 0 ? 2 : i % 4 == 1 ? 12 : i % 4 == 2 ? 30 : i % 12 == 3 ? 200 : 60;
            const int cx = dice.Below(m_width + 80) - 40, cy = dice.Below(m_height + 80) - 40;
            const int rx = 1 + dice.Below(size), ry = 1 + dice.Below(size);
            const int corners = 3 + dice.Below(10);
            const bool oneColour = dice.Below(3) == 0;
            const bool clockwise = dice.Below(2) == 0;
            std::vector<SglScreenVertex> v;
            for (int k = 0; k < corners; ++k)
            {
                const double t = 6.283 * (k + 0.3 * dice.Below(3)) / corners * (clockwise ? 1 : -1);
                const auto x = static_cast<int32_t>((cx + rx * std::cos(t)) * 32768) + dice.Below(32768);
                const auto y = static_cast<int32_t>((cy + ry * std::sin(t)) * 32768) + dice.Below(32768);
                v.push_back(oneColour && k > 0 ? v[0] : RandomVertex(dice, x, y, false));
                v.back().winX = x;
                v.back().winY = y;
            }
            Draw(v);
        }
        SavePng("random_polygons_" + std::to_string(pass));
        crc = Crc(crc);
    }
    EXPECT_EQ(crc, 0xdd76032au) << std::hex << crc;
}
