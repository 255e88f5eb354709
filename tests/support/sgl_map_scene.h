// A synthetic map frame for the software renderer, shared by its benchmark
// and its picture test: 2,000 area polygons (one in five half transparent)
// and 2,000 roads of five segments (thin, thick and wide-line strips) on a
// map plane, seen by a tilted perspective camera so that clipping takes part.
// Everything comes from fixed random seeds, so every run draws the same frame.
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
                a.xy.push_back(static_cast<float>(cx + r * std::cos(t)));
                a.xy.push_back(static_cast<float>(cy + r * 0.8 * std::sin(t)));
            }
            a.rgba[0] = static_cast<float>(0.5 + 0.5 * unit(rng));
            a.rgba[1] = static_cast<float>(0.6 + 0.4 * unit(rng));
            a.rgba[2] = static_cast<float>(0.4 + 0.3 * unit(rng));
            a.rgba[3] = i % 5 == 0 ? 0.5f : 1.0f;
            m_areas.push_back(a);
        }
        for (int i = 0; i < kRoads; ++i)
        {
            Road r;
            double x = coordinate(900), y = coordinate(600) + 300, heading = unit(rng) * 6.283;
            for (int k = 0; k < 6; ++k)
            {
                r.xy.push_back(static_cast<float>(x));
                r.xy.push_back(static_cast<float>(y));
                heading += (unit(rng) - 0.5) * 0.8;
                x += 25 * std::cos(heading);
                y += 25 * std::sin(heading);
            }
            const double kind = unit(rng);
            r.width = kind < 0.6 ? 0.0f : static_cast<float>(0.0004 + 0.002 * unit(rng));
            r.wide = kind > 0.9;
            r.rgb[0] = 1.0f;
            r.rgb[1] = static_cast<float>(0.7 + 0.3 * unit(rng));
            r.rgb[2] = static_cast<float>(0.3 * unit(rng));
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
            SglBlendFunc(a.rgba[3] < 1 ? GL_SRC_ALPHA : GL_ONE, a.rgba[3] < 1 ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
            SglColor4(CFixed(a.rgba[0]), CFixed(a.rgba[1]), CFixed(a.rgba[2]), CFixed(a.rgba[3]));
            SglBegin(GL_POLYGON);
            for (size_t k = 0; k < a.xy.size(); k += 2)
                SglVertex2(CFixed(a.xy[k]), CFixed(a.xy[k + 1]));
            SglEnd();
        }
        SglBlendFunc(GL_ONE, GL_ZERO);
        for (const Road& r : m_roads)
        {
            SglColor4(CFixed(r.rgb[0]), CFixed(r.rgb[1]), CFixed(r.rgb[2]), CFixed(1));
            SglLineWidth(CFixed(r.width));
            SglBegin(r.wide ? SGL_WIDE_LINE_STRIP : GL_LINE_STRIP);
            for (size_t k = 0; k < r.xy.size(); k += 2)
                SglVertex2(CFixed(r.xy[k]), CFixed(r.xy[k + 1]));
            SglEnd();
        }
    }

private:
    struct Area
    {
        std::vector<float> xy;
        float rgba[4];
    };
    struct Road
    {
        std::vector<float> xy;   // 6 points: 5 segments
        float width;             // 0 thin, else the line width
        bool wide;
        float rgb[3];
    };
    std::vector<Area> m_areas;
    std::vector<Road> m_roads;
};
