/*
 * Paints a deterministic picture pixel by pixel: a background of sky or ground, shaded discs over
 * it, then noise on top. Positions are fractions of the size, so the composition scales with the
 * picture. The noise state advances once per pixel in row order, so changing the loop order would
 * change the result for a given seed.
 */
#include "tools/apiwrite/synthetic_image.h"

#include <algorithm>
#include <cmath>

namespace
{
int Clamp255(double v)
{
    // Clamping keeps a channel from spilling into its neighbours when packed: 262.5 becomes 255
    // and -3 becomes 0.
    return static_cast<int>(std::clamp(v, 0.0, 255.0));
}
} // namespace

std::vector<uint32_t> MakePhotoLikeImage(int width, int height, uint32_t seed)
{
    // A negative size counts as 0 and gives an empty picture; the loops then do not run.
    std::vector<uint32_t> pixels(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)));
    uint32_t state = seed * 2654435761u + 12345u;
    auto noise = [&state]()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 24) % 17) - 8; // -8..8
    };
    // Three shaded discs at fixed fractions of the picture.
    struct Disc
    {
        double cx, cy, radius, r, g, b;
    };
    const Disc discs[] = {
        {0.30, 0.60, 0.22, 200, 60, 40},
        {0.70, 0.40, 0.18, 40, 160, 70},
        {0.55, 0.80, 0.12, 230, 200, 60},
    };
    for (int y = 0; y < height; ++y)
    {
        // A picture one row high would otherwise divide by zero.
        const double fy = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
        for (int x = 0; x < width; ++x)
        {
            const double fx = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
            // Sky above a horizon, ground below, with a gentle colour wave.
            double r, g, b;
            if (fy < 0.5)
            {
                r = 90 + 80 * fy + 20 * std::sin(fx * 6.0);
                g = 140 + 60 * fy;
                b = 230 - 40 * fy;
            }
            else
            {
                r = 110 + 50 * std::sin(fx * 9.0 + fy * 4.0);
                g = 120 + 40 * std::cos(fx * 5.0);
                b = 60 + 30 * fy;
            }
            for (const Disc& d : discs)
            {
                const double dx = (fx - d.cx) * width;
                const double dy = (fy - d.cy) * height;
                // Offsets are in pixels and the radius is a share of the shorter side, so discs
                // stay round: in a 200 x 100 picture, 0.22 means 22 pixels.
                const double dist = std::sqrt(dx * dx + dy * dy) / (d.radius * std::min(width, height));
                if (dist < 1.0)
                {
                    // Brightness falls from 1.0 at the centre to 0.55 at the rim. Where discs
                    // overlap, the later one in the array wins.
                    const double shade = 0.55 + 0.45 * std::sqrt(1.0 - dist * dist);
                    r = d.r * shade;
                    g = d.g * shade;
                    b = d.b * shade;
                }
            }
            // One value serves all three channels, so the noise changes brightness rather than
            // tint.
            const int n = noise();
            pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | (uint32_t(Clamp255(r + n)) << 16) |
                                                         (uint32_t(Clamp255(g + n)) << 8) |
                                                         uint32_t(Clamp255(b + n));
        }
    }
    return pixels;
}
