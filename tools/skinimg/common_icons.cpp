/*
 * Describes each icon as a test of whether a point (x, y) lies inside it, on a grid whose y grows
 * downwards. The icon functions join, cut and turn simple shapes and return the result without
 * drawing; FlatIcon paints such a shape on a new canvas. They share no state, so calls can come in
 * any order.
 */
#include "tools/skinimg/common_icons.h"

#include <cmath>
#include <utility>

namespace skin_shapes
{
SkinImage FlatIcon(const std::string& name, const Shape& shape, uint32_t colour)
{
    SkinImage image{name, SkinCanvas(96, 96)};
    image.canvas.Fill(Scaled(shape, 48, 48, kIconScale), colour);
    return image;
}

Shape PowerIcon()
{
    // A ring open at the top, with a bar through the opening.
    const Shape ring = Ring(48, 52, 26, 34);
    // The opening is a wedge with its tip at the ring's centre, widening upwards by 0.75 to each
    // side per unit: at y 22 it spans x 25.5 to 70.5.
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
    // The teeth reach in to the centre, so the hole is cut after the union; cut from the disc
    // alone, the teeth would partly cover it again.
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
    return Minus(Union({Disc(48, 36, 24), Polygon({{27, 48}, {69, 48}, {48, 88}})}), Disc(48, 36, 10));
}

Shape FlagIcon()
{
    // A pole and a chequered cloth with a frame.
    const Shape frame = Minus(Box(28, 14, 82, 54), Box(32, 18, 78, 50));
    const Shape cells = [](double x, double y) {
        if (x < 28 || x > 82 || y < 14 || y > 54)
            return false;
        // Cells are 9 x 10, so the cloth holds six columns and four rows: (40, 20) is in column 1,
        // row 0, an odd sum, and stays empty.
        return (static_cast<int>((x - 28) / 9) + static_cast<int>((y - 14) / 10)) % 2 == 0;
    };
    return Union({Segment(24, 12, 24, 88, 4), frame, cells});
}
} // namespace skin_shapes
