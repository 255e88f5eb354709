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
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeSurface(640, 480);
        Noise(3);
        SglSyntheticMap::SetCamera(m_width, m_height);
        DrawTexturedQuads(c.bilinear, c.nicest);
        ExpectPicture(c.name, c.crc);
    }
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
