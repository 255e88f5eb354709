// The fixture of the map renderer tests: the software renderer's context
// with a surface over a pixel buffer (the rasteriser tests' fixture), a
// renderer, a camera and an icon cache, and cameras that map scene units to
// window pixels.
#pragma once

#include "core/geo.h"
#include "platform/png_io.h"
#include "render/map_renderer.h"
#include "render/renderer_statics.h"
#include "sgl/primitive.h"
#include "sgl/project.h"
#include "tests/sgl/raster_test_util.h"
#include "tests/support/render_test_doubles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

// Window pixels per scene unit of GeoCamera (4.096 m per pixel).
constexpr double kGeoPixelsPerUnit = 1000;

class RenderTest : public SglRasterTest
{
public:
    void SetUp() override
    {
        MakeSurface(320, 240);
        SglViewport(0, 0, m_width, m_height);
        SglEnable(GL_BLEND);
        SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    void TearDown() override
    {
        SglPrimitiveHook = nullptr;
        SglRasterTest::TearDown();
    }

    // Scene x, y are window pixels with y up (as projections report them),
    // z in -1..1 inside; the modelview is the identity (no camera).
    void PixelCamera()
    {
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglOrtho(CFixed(), CFixed::FromInt(m_width), CFixed(), CFixed::FromInt(m_height), CFixed(-1.0), CFixed(1.0));
        m_renderer.m_pCamera = nullptr;
        m_renderer.SaveProjection();
    }

    // A perspective camera looking down the z axis at the origin from 5
    // units: about +-2.7 by +-2 scene units are visible.
    void MapCamera()
    {
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglPerspective(CFixed(45.0), CFixed(double(m_width) / m_height), CFixed(0.5), CFixed(100.0));
        m_camera.eye = CVector3(CFixed(), CFixed(), CFixed(5.0));
        m_camera.target = CVector3();
        m_camera.eyeDistance = CFixed(5.0);
        m_renderer.m_pCamera = &m_camera;
        m_renderer.SaveProjection();
    }

    // An orthographic camera over the window that looks at latitude 0,
    // longitude 0 from above: east is right, north up, the origin at the
    // window's centre. depthShift moves the map towards the far side of the
    // view volume (1 puts it on the near plane's other side: window depth 0).
    void GeoCamera(double depthShift = 0)
    {
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglOrtho(CFixed(), CFixed::FromInt(m_width), CFixed(), CFixed::FromInt(m_height), CFixed(-1.0), CFixed(1.0));
        SglMatrixMode(GL_MODELVIEW);
        SglLoadIdentity();
        const CVector3 origin = GeoPointToVector12(CGeoPoint(0, 0));
        const CFixed s(kGeoPixelsPerUnit);
        CFixed m[16] = {};
        m[2] = CFixed::FromInt(1);    // depth: outwards from the Earth
        m[5] = s;                     // y: north
        m[8] = -s;                    // x: east, which is -z at longitude 0
        m[12] = s * origin.z + CFixed::FromInt(m_width / 2);
        m[13] = CFixed::FromInt(m_height / 2) - s * origin.y;
        m[14] = CFixed(depthShift) - origin.x;
        m[15] = CFixed::FromInt(1);
        SglMultMatrix(m);
    }

    // The position that the camera shows at window pixel (x, y), y up.
    CGeoPoint GeoAt(double x, double y) const
    {
        const double metresPerUnit = 6378137.0 * M_PI / 180 / CGeoPoint::kUnitsPerDegree;
        const double metresPerPixel = 4096.0 / kGeoPixelsPerUnit;
        return CGeoPoint(static_cast<int32_t>(std::lround((y - m_height / 2) * metresPerPixel / metresPerUnit)),
                         static_cast<int32_t>(std::lround((x - m_width / 2) * metresPerPixel / metresPerUnit)));
    }

    // Where the pass puts a point: its projection rounded to whole pixels,
    // as the surface column and the row just below that window line.
    std::pair<int, int> PixelOf(const CGeoPoint& p)
    {
        const CVector3 v = GeoPointToVector12(p);
        CFixed wx, wy, wz;
        EXPECT_EQ(SglProject(v.x, v.y, v.z, g_sglContext.modelview, g_sglContext.projection, g_sglContext.viewport,
                             &wx, &wy, &wz),
                  1);
        return {(wx + CFixed(0.5)).HighWord(), m_height - (wy + CFixed(0.5)).HighWord()};
    }

    // The window size and aspect ratio, as the navigation screen hands them
    // to the renderer when it lays out the map.
    void TellWindowSize()
    {
        m_renderer.m_windowWidth = m_width;
        m_renderer.m_windowHeight = m_height;
        m_renderer.m_aspectRatio = CFixed::FromInt(m_width) / CFixed::FromInt(m_height);
    }

    // Clears the buffer to mid grey and returns that pixel.
    uint16_t ClearToGrey()
    {
        SglClearColor(CFixed(0.5), CFixed(0.5), CFixed(0.5), CFixed(1.0));
        SglClearSurface(Surface(), SGL_CLEAR_COLOR);
        return At(0, 0);
    }

    // The pixel at window x, y (y up).
    uint16_t& Window(int x, int y) { return At(x, m_height - 1 - y); }

    // The columns and rows (surface rows, 0 at the top) of the pixels that
    // are not the background, inside the given rows and columns.
    struct Extent
    {
        int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
        bool Empty() const { return right < 0; }
        int Width() const { return right - left + 1; }
        int Height() const { return bottom - top + 1; }
    };
    Extent InkExtent(uint16_t background, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
    {
        Extent e;
        x1 = x1 < 0 ? m_width - 1 : std::min(x1, m_width - 1);
        y1 = y1 < 0 ? m_height - 1 : std::min(y1, m_height - 1);
        for (int y = std::max(y0, 0); y <= y1; ++y)
            for (int x = std::max(x0, 0); x <= x1; ++x)
                if (At(x, y) != background)
                {
                    e.left = std::min(e.left, x);
                    e.right = std::max(e.right, x);
                    e.top = std::min(e.top, y);
                    e.bottom = std::max(e.bottom, y);
                }
        return e;
    }

    // Writes the buffer to build/<dir>/render_shots/<name>.png for a look.
    void SaveShot(const std::string& name) const
    {
        const std::filesystem::path dir = std::filesystem::path(VQ_BINARY_DIR) / "render_shots";
        std::filesystem::create_directories(dir);
        plat::WriteRgb565Png((dir / (name + ".png")).string(), m_pixels.data(), m_width, m_height, m_width);
    }

    CMapRenderer m_renderer;
    FakeViewCamera m_camera;
    FakeIconCache m_icons;
};

// The unit texts of the English kit ("m", "km", "km/h", "m") for the labels
// while it lives; the previous texts come back afterwards.
class ScopedEnglishUnits
{
public:
    ScopedEnglishUnits() : m_saved{g_unitTextM, g_unitTextKm, g_unitTextSpeed, g_unitTextAltitude}
    {
        g_unitTextM = u"m";
        g_unitTextKm = u"km";
        g_unitTextSpeed = u"km/h";
        g_unitTextAltitude = u"m";
    }
    ~ScopedEnglishUnits()
    {
        g_unitTextM = m_saved[0];
        g_unitTextKm = m_saved[1];
        g_unitTextSpeed = m_saved[2];
        g_unitTextAltitude = m_saved[3];
    }
    ScopedEnglishUnits(const ScopedEnglishUnits&) = delete;
    ScopedEnglishUnits& operator=(const ScopedEnglishUnits&) = delete;

private:
    CStr m_saved[4];
};

// Whether an RGB565 pixel shows the colour, within a tolerance per channel
// that covers the 5/6-bit cut and the dither of flat fills.
inline bool LooksLike(uint16_t pixel, u8 r, u8 g, u8 b, int tolerance = 12)
{
    u8 pr = 0, pg = 0, pb = 0;
    plat::Rgb565ToRgb(pixel, pr, pg, pb);
    return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance;
}

inline CVector3 Scene(double x, double y, double z = 0)
{
    return CVector3(CFixed(x), CFixed(y), CFixed(z));
}

inline CDrawItem MakeItem(u8 styleKind, u32 color, std::initializer_list<CVector3> points)
{
    CDrawItem item;
    item.styleKind = styleKind;
    item.color = color;
    item.packedWidth = static_cast<i32>(PackFixed(CFixed(1.0)));
    item.SetVertices(points.begin(), static_cast<u32>(points.size()));
    return item;
}
