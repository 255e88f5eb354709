// A context with a surface whose rows point into a pixel buffer of the
// test's own, for the rasteriser tests.
#pragma once

#include "gui/color_tables.h"
#include "platform/png_io.h"
#include "sgl/context.h"
#include "sgl/display_output.h"
#include "sgl/polygon.h"
#include "sgl/span.h"
#include "sgl/texture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A screen vertex from pixel coordinates, 8-bit colour and texel coordinates.
inline SglScreenVertex ScreenVertex(double x, double y, int r = 255, int g = 255, int b = 255, int a = 255,
                                    double s = 0, double t = 0)
{
    SglScreenVertex v;
    v.winX = static_cast<int32_t>(x * 32768);
    v.winY = static_cast<int32_t>(y * 32768);
    v.colR = r << 15;
    v.colG = g << 15;
    v.colB = b << 15;
    v.colA = a << 15;
    v.texS = static_cast<int32_t>(s * 32768);
    v.texT = static_cast<int32_t>(t * 32768);
    v.invW = CFixed::FromInt(1);
    return v;
}

class SglRasterTest : public testing::Test
{
public:
    void SetUp() override { MakeSurface(64, 48); }
    void TearDown() override
    {
        SglFreeTextureStorage();
        g_sglContext = SglContext{};
        m_surface.reset();
    }

    // A fresh context and a width x height surface over a zeroed buffer, with
    // polygon smoothing off: most tests look at the plain fill.
    void MakeSurface(int width, int height)
    {
        SglDestroyDisplaySurface();
        g_sglContext = SglContext{};
        SglFreeTextureStorage();
        m_surface = SglCreateSurface(width, height);
        ASSERT_NE(m_surface, nullptr);
        g_sglContext.surface = m_surface.get();
        SglResetState();
        m_width = width;
        m_height = height;
        m_pixels.assign(static_cast<size_t>(width) * height, 0);
        for (int y = 0; y < height; ++y)
            m_surface->rows[y] = m_pixels.data() + y * width;
        SglDisable(GL_POLYGON_SMOOTH);
    }

    // Object x, y are window pixels, y down; z in -1..1 is inside.
    void PixelCamera()
    {
        SglViewport(0, 0, m_width, m_height);
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglOrtho(CFixed(0), CFixed::FromInt(m_width), CFixed::FromInt(m_height), CFixed(0), CFixed(-1), CFixed(1));
        SglMatrixMode(GL_MODELVIEW);
        SglLoadIdentity();
    }

    SglSurface* Surface() { return m_surface.get(); }
    uint16_t& At(int x, int y) { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
    void Fill(uint16_t p) { std::fill(m_pixels.begin(), m_pixels.end(), p); }
    int Count(uint16_t p) const { return static_cast<int>(std::count(m_pixels.begin(), m_pixels.end(), p)); }

    void Draw(std::vector<SglScreenVertex> vertices)
    {
        std::vector<const SglScreenVertex*> ptrs;
        for (const SglScreenVertex& v : vertices)
            ptrs.push_back(&v);
        SglRasterizePolygon(Surface(), static_cast<uint8_t>(ptrs.size()), ptrs.data());
    }

    // Pixels that differ from another picture of the same size.
    int Mismatches(const std::vector<uint16_t>& other) const
    {
        int n = 0;
        for (size_t i = 0; i < m_pixels.size() && i < other.size(); ++i)
            n += m_pixels[i] != other[i];
        return n;
    }

    // Writes the buffer to build/.../sgl_renders/<name>.png for a look.
    void SavePng(const std::string& name) const
    {
        const std::filesystem::path dir = std::filesystem::path(VQ_BINARY_DIR) / "sgl_renders";
        std::filesystem::create_directories(dir);
        plat::WriteRgb565Png((dir / (name + ".png")).string(), m_pixels.data(), m_width, m_height, m_width);
    }

    std::unique_ptr<SglSurface> m_surface;
    std::vector<uint16_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
};
