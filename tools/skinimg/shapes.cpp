/*
 * Builds pictures out of predicates: a Shape is a function that tells whether a point is inside,
 * and nothing is painted here. The basic figures capture their numbers by value; the combining
 * functions move the shapes they are given into a new closure, which owns them. Turning, scaling
 * and moving leave the shape as it is and map the asked point back into its coordinates. The icons
 * at the end are compositions of these figures.
 */
#include "tools/skinimg/shapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

Shape Disc(double cx, double cy, double r)
{
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Shape Ring(double cx, double cy, double inner, double outer)
{
    return [=](double x, double y) {
        const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d <= outer * outer && d >= inner * inner;
    };
}

// A box with rounded corners of the radius.
Shape Box(double l, double t, double r, double b, double radius)
{
    return [=](double x, double y) {
        if (x < l || x > r || y < t || y > b)
            return false;
        // The point is compared with the nearest point of the box shrunk by the radius, so only
        // the corners are rounded. In Box(16, 16, 80, 80, 6) the point (17, 17) clamps to (22,
        // 22); 25 + 25 = 50 exceeds 36, so it is outside. The radius must not exceed half the
        // shorter side, as std::clamp needs ordered bounds.
        const double cx = std::clamp(x, l + radius, r - radius);
        const double cy = std::clamp(y, t + radius, b - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

// A line with round ends, half its width to either side.
Shape Segment(double x0, double y0, double x1, double y1, double halfWidth)
{
    return [=](double x, double y) {
        const double dx = x1 - x0;
        const double dy = y1 - y0;
        const double length2 = dx * dx + dy * dy;
        // A line of no length keeps t at 0 and becomes a disc, without a division by zero.
        double t = length2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double px = x0 + t * dx - x;
        const double py = y0 + t * dy - y;
        return px * px + py * py <= halfWidth * halfWidth;
    };
}

// Even-odd rule.
Shape Polygon(std::vector<Point> points)
{
    return [points = std::move(points)](double x, double y) {
        bool inside = false;
        // Starting j at the last point includes the closing edge. An empty list never enters the
        // loop, so its wrapped index goes unused.
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        {
            const Point& a = points[i];
            const Point& b = points[j];
            // A horizontal edge fails the first test, so the divisor is never zero. For {28, 42},
            // {68, 42}, {48, 64} and the point (48, 50) the slanted edges cross that height at
            // 35.3 and 60.7; only the second is to the right, and one crossing means inside.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside;
    };
}

Shape Union(std::vector<Shape> shapes)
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

Shape Minus(Shape a, Shape b)
{
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && !b(x, y); };
}

// The shape turned by the angle (radians) about a centre.
Shape Turned(Shape s, double cx, double cy, double angle)
{
    const double c = std::cos(angle);
    const double n = std::sin(angle);
    return [s = std::move(s), cx, cy, c, n](double x, double y) {
        const double dx = x - cx;
        const double dy = y - cy;
        // This is the inverse turn. As y points down, a positive angle turns the drawn shape
        // clockwise.
        return s(cx + dx * c + dy * n, cy - dx * n + dy * c);
    };
}

// The shape drawn smaller by the factor about a centre.
Shape Scaled(Shape s, double cx, double cy, double factor)
{
    return [s = std::move(s), cx, cy, factor](double x, double y) {
        // Dividing lengthens the distance for a factor below 1; a factor above 1 enlarges the
        // shape, and 0 is not allowed.
        return s(cx + (x - cx) / factor, cy + (y - cy) / factor);
    };
}


Shape Intersect(Shape a, Shape b)
{
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && b(x, y); };
}

Shape Moved(Shape s, double dx, double dy)
{
    return [s = std::move(s), dx, dy](double x, double y) { return s(x - dx, y - dy); };
}

Shape Arc(double cx, double cy, double radius, double halfWidth, double a0, double a1)
{
    std::vector<Shape> parts;
    // Round caps at both ends and the band between them.
    parts.push_back(Disc(cx + radius * std::cos(a0), cy + radius * std::sin(a0), halfWidth));
    parts.push_back(Disc(cx + radius * std::cos(a1), cy + radius * std::sin(a1), halfWidth));
    parts.push_back([=](double x, double y) {
        const double dx = x - cx;
        const double dy = y - cy;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < radius - halfWidth || d > radius + halfWidth)
            return false;
        // atan2 answers from -pi to pi, so the angle is raised by full turns until it reaches a0.
        // With a0 = pi/2 and a1 = 3pi/2, -3pi/4 becomes 5pi/4 and is inside. Angles are never
        // lowered, so a0 must be at least -pi.
        double a = std::atan2(dy, dx);
        while (a < a0)
            a += 2 * kPi;
        return a <= a1;
    });
    return Union(std::move(parts));
}

// --- icons shared by several screens, on a 96 x 96 grid ---

Shape PowerIcon()
{
    // A ring open at the top, with a bar through the opening.
    const Shape ring = Ring(48, 52, 26, 34);
    // The wedge has its tip at the ring's centre and widens upwards; at y = 22 it reaches 22.5 to
    // either side.
    const Shape gap = [](double x, double y) { return y < 52 && std::abs(x - 48) < (52 - y) * 0.75; };
    return Union({Minus(ring, gap), Segment(48, 12, 48, 46, 5)});
}

Shape MinimizeIcon()
{
    return Union({Segment(22, 76, 74, 76, 5), Segment(48, 16, 48, 48, 5), Polygon({{28, 42}, {68, 42}, {48, 64}})});
}

Shape SearchIcon()
{
    return Union({Ring(40, 40, 18, 27), Segment(60, 60, 80, 80, 8)});
}

Shape OkIcon()
{
    return Union({Segment(20, 50, 40, 70, 7), Segment(40, 70, 78, 28, 7)});
}

Shape GearIcon()
{
    std::vector<Shape> parts{Disc(48, 48, 28)};
    for (int k = 0; k < 8; k++)
        parts.push_back(Turned(Box(42, 10, 54, 48, 2), 48, 48, k * kPi / 4));
    // The hole is cut last because the teeth run to the centre and would fill it.
    return Minus(Union(std::move(parts)), Disc(48, 48, 11));
}

Shape NavigateIcon()
{
    return Polygon({{48, 10}, {80, 82}, {48, 64}, {16, 82}});
}

Shape DiskIcon()
{
    const Shape body = Box(16, 16, 80, 80, 6);
    const Shape cut = Union({Box(26, 48, 70, 80, 3), Box(30, 10, 62, 36)});
    return Union({Minus(body, cut), Box(50, 20, 57, 32)});
}

Shape HomeIcon()
{
    const Shape house = Union({Polygon({{48, 12}, {86, 48}, {10, 48}}), Box(22, 44, 74, 84)});
    return Minus(house, Box(42, 58, 54, 84));
}

Shape OfficeIcon()
{
    std::vector<Shape> windows;
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 3; col++)
            windows.push_back(Box(31 + col * 13, 22 + row * 13, 38 + col * 13, 29 + row * 13));
    windows.push_back(Box(43, 72, 53, 86));
    return Minus(Box(24, 12, 72, 86, 2), Union(std::move(windows)));
}

Shape StarIcon()
{
    std::vector<Point> points;
    for (int i = 0; i < 10; i++)
    {
        const double r = i % 2 == 0 ? 38 : 15;
        const double a = -kPi / 2 + i * kPi / 5;
        points.push_back({48 + r * std::cos(a), 52 + r * std::sin(a)});
    }
    return Polygon(std::move(points));
}

Shape PinIcon()
{
    // The triangle's top is about as wide as the disc at y = 48 (20.8 to either side), so the
    // outline shows no step.
    return Minus(Union({Disc(48, 36, 24), Polygon({{27, 48}, {69, 48}, {48, 88}})}), Disc(48, 36, 10));
}

Shape FlagIcon()
{
    // A pole and a chequered cloth with a frame.
    const Shape frame = Minus(Box(28, 14, 82, 54), Box(32, 18, 78, 50));
    const Shape cells = [](double x, double y) {
        // The bounds come first, since the casts below round towards zero and would count points
        // just outside as cell 0.
        if (x < 28 || x > 82 || y < 14 || y > 54)
            return false;
        return (static_cast<int>((x - 28) / 9) + static_cast<int>((y - 14) / 10)) % 2 == 0;
    };
    return Union({Segment(24, 12, 24, 88, 4), frame, cells});
}

