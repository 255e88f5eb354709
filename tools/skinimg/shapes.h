// Shapes for the default skin's pictures: each answers whether a point (in
// pixels, origin at the top-left corner) lies inside it, and SkinCanvas::Fill
// covers those points with smooth edges. Icons are drawn on a 96 x 96 grid.
#pragma once

#include <functional>
#include <vector>

using Shape = std::function<bool(double x, double y)>;
struct Point
{
    double x, y;
};

constexpr double kPi = 3.14159265358979323846;

Shape Disc(double cx, double cy, double r);
Shape Ring(double cx, double cy, double inner, double outer);
// A box with rounded corners of the radius.
Shape Box(double l, double t, double r, double b, double radius = 0);
// A line with round ends, half its width to either side.
Shape Segment(double x0, double y0, double x1, double y1, double halfWidth);
// Even-odd rule.
Shape Polygon(std::vector<Point> points);
Shape Union(std::vector<Shape> shapes);
Shape Minus(Shape a, Shape b);
Shape Intersect(Shape a, Shape b);
// The shape turned by the angle (radians) about a centre.
Shape Turned(Shape s, double cx, double cy, double angle);
// The shape drawn smaller by the factor about a centre.
Shape Scaled(Shape s, double cx, double cy, double factor);
// The shape moved by dx, dy.
Shape Moved(Shape s, double dx, double dy);
// A ring's part from angle a0 to a1 (radians, clockwise from the right,
// y pointing down), with round ends.
Shape Arc(double cx, double cy, double radius, double halfWidth, double a0, double a1);

// Icons shared by the confirmation box's menus and the main menu.
Shape PowerIcon();
Shape MinimizeIcon();
Shape SearchIcon();
Shape OkIcon();
Shape GearIcon();
Shape NavigateIcon();
Shape DiskIcon();
Shape HomeIcon();
Shape OfficeIcon();
Shape StarIcon();
Shape PinIcon();
Shape FlagIcon();
