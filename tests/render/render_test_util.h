// The fixture of the map renderer tests: the software renderer's context
// with a surface over a pixel buffer (the rasteriser tests' fixture), a
// renderer, a camera and an icon cache, and cameras that map scene units to
// window pixels.
#pragma once

#include "platform/png_io.h"
#include "render/map_renderer.h"
#include "sgl/primitive.h"
#include "sgl/project.h"
#include "tests/sgl/raster_test_util.h"
#include "tests/support/render_test_doubles.h"

#include <filesystem>
#include <string>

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

    // The pixel at window x, y (y up).
    uint16_t& Window(int x, int y) { return At(x, m_height - 1 - y); }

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
