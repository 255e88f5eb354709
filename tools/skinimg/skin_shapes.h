// Shapes for the generated pictures: predicates over a point in pixels
// (origin at the top-left corner) that SkinCanvas::Fill covers, and the ways
// to combine, turn and scale them.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace skin_shapes
{
using Shape = std::function<bool(double x, double y)>;
struct Point
{
    double x, y;
};

inline Shape Disc(double cx, double cy, double r)
{
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

inline Shape Ring(double cx, double cy, double inner, double outer)
{
    return [=](double x, double y) {
        const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d <= outer * outer && d >= inner * inner;
    };
}

// A box with rounded corners of the radius.
inline Shape Box(double l, double t, double r, double b, double radius = 0)
{
    return [=](double x, double y) {
        if (x < l || x > r || y < t || y > b)
            return false;
        const double cx = std::clamp(x, l + radius, r - radius);
        const double cy = std::clamp(y, t + radius, b - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

// A line with round ends, half its width to either side.
inline Shape Segment(double x0, double y0, double x1, double y1, double halfWidth)
{
    return [=](double x, double y) {
        const double dx = x1 - x0;
        const double dy = y1 - y0;
        const double length2 = dx * dx + dy * dy;
        double t = length2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double px = x0 + t * dx - x;
        const double py = y0 + t * dy - y;
        return px * px + py * py <= halfWidth * halfWidth;
    };
}

// Even-odd rule.
inline Shape Polygon(std::vector<Point> points)
{
    return [points = std::move(points)](double x, double y) {
        bool inside = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        {
            const Point& a = points[i];
            const Point& b = points[j];
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside;
    };
}

inline Shape Union(std::vector<Shape> shapes)
{
    return [shapes = std::move(shapes)](double x, double y) {
        for (const Shape& s : shapes)
        {
            if (s(x, y))
                return true;
        }
        return false;
    };
}

inline Shape Minus(Shape a, Shape b)
{
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && !b(x, y); };
}

// The shape turned by the angle (radians) about a centre.
inline Shape Turned(Shape s, double cx, double cy, double angle)
{
    const double c = std::cos(angle);
    const double n = std::sin(angle);
    return [s = std::move(s), cx, cy, c, n](double x, double y) {
        const double dx = x - cx;
        const double dy = y - cy;
        return s(cx + dx * c + dy * n, cy - dx * n + dy * c);
    };
}

// The shape drawn smaller by the factor about a centre.
inline Shape Scaled(Shape s, double cx, double cy, double factor)
{
    return [s = std::move(s), cx, cy, factor](double x, double y) {
        return s(cx + (x - cx) / factor, cy + (y - cy) / factor);
    };
}

inline constexpr double kPi = 3.14159265358979323846;

inline Shape Intersect(Shape a, Shape b)
{
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && b(x, y); };
}

// The shape moved by dx, dy.
inline Shape Moved(Shape s, double dx, double dy)
{
    return [s = std::move(s), dx, dy](double x, double y) { return s(x - dx, y - dy); };
}

// A ring's part from angle a0 to a1 (radians, clockwise from the right, y
// pointing down; a1 - a0 at most a full turn), with round ends.
inline Shape Arc(double cx, double cy, double radius, double halfWidth, double a0, double a1)
{
    return Union({Disc(cx + radius * std::cos(a0), cy + radius * std::sin(a0), halfWidth),
                  Disc(cx + radius * std::cos(a1), cy + radius * std::sin(a1), halfWidth),
                  [=](double x, double y) {
                      const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
                      if (d < radius - halfWidth || d > radius + halfWidth)
                          return false;
                      double a = std::atan2(y - cy, x - cx);
                      while (a < a0)
                          a += 2 * kPi;
                      return a <= a1;
                  }});
}
} // namespace skin_shapes
