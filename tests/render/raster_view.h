// A view of the ground for the raster map tests: a camera straight above a
// point looking down, north up, with an orthographic projection, and the
// ground corners of its view.
#pragma once

#include "core/geo.h"
#include "render_test_util.h"

inline CGeoPoint GeoDegrees(double lat, double lon)
{
    return CGeoPoint(static_cast<int32_t>(lat * CGeoPoint::kUnitsPerDegree),
                     static_cast<int32_t>(lon * CGeoPoint::kUnitsPerDegree));
}

class RasterViewTest : public RenderTest
{
public:
    // A camera straight above (lat, lon) looking down, north up, with an
    // orthographic view of halfWidth scene units to either side.
    void TopDownCamera(double lat, double lon, double halfWidth)
    {
        const CVector3 target = GeoPointToVector12(GeoDegrees(lat, lon));
        CVector3 normal = target;
        normal.Normalize();
        m_camera.target = target;
        m_camera.eye = target + FxVec3Scaled(normal, CFixed(2.0));
        // North at the target: the axis, less its part along the normal.
        const CVector3 axis(CFixed(), CFixed::FromInt(1), CFixed());
        m_camera.up = axis - FxVec3Scaled(normal, FxVec3Dot(axis, normal));
        m_camera.up.Normalize();
        m_camera.mode = 0;
        const double halfHeight = halfWidth * m_height / m_width;
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglOrtho(CFixed(-halfWidth), CFixed(halfWidth), CFixed(-halfHeight), CFixed(halfHeight), CFixed(0.5),
                 CFixed(4.0));
        m_renderer.m_pCamera = &m_camera;
        m_renderer.BeginFrame();
    }

    // Ground corners of a rectangle of degrees.
    void GroundCorners(double south, double west, double north, double east)
    {
        const double lat[4] = {south, south, north, north};
        const double lon[4] = {west, east, east, west};
        for (int k = 0; k < 4; ++k)
            m_camera.corners[k] = GeoPointToVector12(GeoDegrees(lat[k], lon[k]));
    }
};
