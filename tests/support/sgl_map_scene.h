// A synthetic map frame for the software renderer, shared by its benchmark
// and its picture test: 2,000 area polygons (one in five half transparent)
// and 2,000 roads of five segments (thin, thick and wide-line strips) on a
// map plane, seen by a tilted perspective camera so that clipping takes part.
// Everything comes from fixed random seeds, so every run draws the same frame.
// Like the map renderer's draw lists, the scene holds its numbers as CFixed,
// so that drawing it measures the renderer and not the conversions.
#pragma once

#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/surface.h"

#include <cmath>
#include <random>
#include <vector>

class SglSyntheticMap
{
public:
    SglSyntheticMap()
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> unit(0, 1);
        auto coordinate = [&](double range) {
            return (unit(rng) * 2 - 1) * range;
        };
        for (int i = 0; i < kAreas; ++i)
        {
            Area a;
            const double cx = coordinate(900), cy = coordinate(600) + 300, r = 5 + 60 * unit(rng) * unit(rng);
            const int sides = 4 + static_cast<int>(unit(rng) * 5);
            for (int k = 0; k < sides; ++k)
            {
                const double t = 6.283 * k / sides;
                a.xy.push_back(Fixed(cx + r * std::cos(t)));
                a.xy.push_back(Fixed(cy + r * 0.8 * std::sin(t)));
            }
            a.rgba[0] = Fixed(0.5 + 0.5 * unit(rng));
            a.rgba[1] = Fixed(0.6 + 0.4 * unit(rng));
            a.rgba[2] = Fixed(0.4 + 0.3 * unit(rng));
            a.rgba[3] = Fixed(i % 5 == 0 ? 0.5 : 1.0);
            a.blend = i % 5 == 0;
            m_areas.push_back(a);
        }
        for (int i = 0; i < kRoads; ++i)
        {
            Road r;
            double x = coordinate(900), y = coordinate(600) + 300, heading = unit(rng) * 6.283;
            for (int k = 0; k < 6; ++k)
            {
                r.xy.push_back(Fixed(x));
                r.xy.push_back(Fixed(y));
                heading += (unit(rng) - 0.5) * 0.8;
                x += 25 * std::cos(heading);
                y += 25 * std::sin(heading);
            }
            const double kind = unit(rng);
            r.width = kind < 0.6 ? CFixed() : Fixed(0.0004 + 0.002 * unit(rng));
            r.wide = kind > 0.9;
            r.rgb[0] = Fixed(1.0);
            r.rgb[1] = Fixed(0.7 + 0.3 * unit(rng));
            r.rgb[2] = Fixed(0.3 * unit(rng));
            m_roads.push_back(r);
        }
    }

    static constexpr int kAreas = 2000;
    static constexpr int kRoads = 2000;
    static constexpr int kSegments = kRoads * 5;

    // The map plane z = 0 seen from above and behind, for a width x height
    // viewport at the origin.
    static void SetCamera(int width, int height)
    {
        SglViewport(0, 0, width, height);
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        SglPerspective(CFixed(50), CFixed(double(width) / height), CFixed(10), CFixed(5000));
        SglMatrixMode(GL_MODELVIEW);
        SglLoadIdentity();
        SglLookAt(CVector3(CFixed(0), CFixed(-700), CFixed(450)), CVector3(CFixed(0), CFixed(150), CFixed(0)),
                  CVector3(CFixed(0), CFixed(0), CFixed(1)));
    }

    // Clears the surface, then draws the areas and the roads over them.
    void Draw() const
    {
        SglClearSurface(g_sglContext.surface, SGL_CLEAR_COLOR);
        for (const Area& a : m_areas)
        {
            SglBlendFunc(a.blend ? GL_SRC_ALPHA : GL_ONE, a.blend ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
            SglColor4(a.rgba[0], a.rgba[1], a.rgba[2], a.rgba[3]);
            SglBegin(GL_POLYGON);
            for (size_t k = 0; k < a.xy.size(); k += 2)
                SglVertex2(a.xy[k], a.xy[k + 1]);
            SglEnd();
        }
        SglBlendFunc(GL_ONE, GL_ZERO);
        for (const Road& r : m_roads)
        {
            SglColor4(r.rgb[0], r.rgb[1], r.rgb[2], CFixed::FromInt(1));
            SglLineWidth(r.width);
            SglBegin(r.wide ? SGL_WIDE_LINE_STRIP : GL_LINE_STRIP);
            for (size_t k = 0; k < r.xy.size(); k += 2)
                SglVertex2(r.xy[k], r.xy[k + 1]);
            SglEnd();
        }
    }

private:
    // The numbers were drawn as floats; each becomes the CFixed of that float.
    static CFixed Fixed(double v) { return CFixed(static_cast<double>(static_cast<float>(v))); }

    struct Area
    {
        std::vector<CFixed> xy;
        CFixed rgba[4];
        bool blend;   // half transparent
    };
    struct Road
    {
        std::vector<CFixed> xy;   // 6 points: 5 segments
        CFixed width;             // 0 thin, else the line width
        bool wide;
        CFixed rgb[3];
    };
    std::vector<Area> m_areas;
    std::vector<Road> m_roads;
};
