#include "tools/skinimg/map_icons.h"

#include "tools/skinimg/skin_shapes.h"

namespace
{
using namespace skin_shapes;

constexpr uint32_t kOutline = 0xE0202020;
constexpr uint32_t kHalo = 0xF0FFFFFF;
constexpr uint32_t kRed = 0xFFE0302A;
constexpr uint32_t kBlue = 0xFF2A6FDB;
constexpr uint32_t kGreen = 0xFF2E9E3E;
constexpr uint32_t kOrange = 0xFFF0A020;
constexpr uint32_t kBlack = 0xFF202020;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Where the flags' pole and the pin's tip meet the map: three quarters down.
constexpr double kFootX = 16;
constexpr double kFootY = 24;

SkinImage Cross()
{
    // A crosshair: a ring, four arms and a centre dot, red on a dark rim.
    SkinImage image{"cross", SkinCanvas(32, 32)};
    auto crosshair = [](double ring, double arm, double dot) {
        std::vector<Shape> parts{Ring(16, 16, 10 - ring, 10 + ring), Disc(16, 16, dot)};
        parts.push_back(Segment(16, 2, 16, 8, arm));
        parts.push_back(Segment(16, 24, 16, 30, arm));
        parts.push_back(Segment(2, 16, 8, 16, arm));
        parts.push_back(Segment(24, 16, 30, 16, arm));
        return Union(std::move(parts));
    };
    image.canvas.Fill(crosshair(2.5, 2.2, 3), kOutline);
    image.canvas.Fill(crosshair(1.2, 1, 1.6), kRed);
    return image;
}

SkinImage Dot()
{
    SkinImage image{"dot", SkinCanvas(16, 16)};
    image.canvas.Fill(Disc(8, 8, 6.5), kHalo);
    image.canvas.Fill(Disc(8, 8, 5), kBlue);
    return image;
}

// A flag on a pole whose foot stands on the point; cloth fills the cloth.
SkinImage Flag(const char* name, const Shape& cloth, uint32_t colour)
{
    SkinImage image{name, SkinCanvas(32, 32)};
    const Shape outline = Union({Segment(kFootX, 3, kFootX, kFootY, 2.2), Box(15.5, 1.5, 30.5, 15.5, 2),
                                 Disc(kFootX, kFootY, 3)});
    image.canvas.Fill(outline, kOutline);
    image.canvas.Fill(Union({Segment(kFootX, 3, kFootX, kFootY, 1), Disc(kFootX, kFootY, 1.8)}), kWhite);
    image.canvas.Fill(Box(17, 3, 29, 14, 1), colour);
    if (cloth)
        image.canvas.Fill(cloth, kBlack);
    return image;
}

// The destination flag: a chequered cloth of 3 x 3 squares.
Shape Chequers()
{
    return [](double x, double y) {
        if (x < 17 || x > 29 || y < 3 || y > 14)
            return false;
        return (static_cast<int>((x - 17) / 4) + static_cast<int>((y - 3) / 11.0 * 3)) % 2 == 0;
    };
}

SkinImage Pin()
{
    // A round head over a point whose tip is on the map.
    SkinImage image{"point", SkinCanvas(32, 32)};
    auto pin = [](double grow) {
        return Union({Disc(16, 11, 8 + grow),
                      Polygon({{9.2 - grow, 14}, {22.8 + grow, 14}, {kFootX, kFootY + grow * 1.4}})});
    };
    image.canvas.Fill(pin(1.5), kOutline);
    image.canvas.Fill(pin(0), kRed);
    image.canvas.Fill(Disc(16, 11, 3.2), kWhite);
    return image;
}

SkinImage PoiBorder()
{
    // A rounded frame round the icon of a chosen point of interest.
    SkinImage image{"poi_border", SkinCanvas(32, 32)};
    image.canvas.Fill(Minus(Box(0.5, 0.5, 31.5, 31.5, 7), Box(5.5, 5.5, 26.5, 26.5, 3)), kOutline);
    image.canvas.Fill(Minus(Box(1.5, 1.5, 30.5, 30.5, 6), Box(4.5, 4.5, 27.5, 27.5, 4)), kOrange);
    return image;
}
SkinImage NoMap()
{
    // Where the raster map has no tile: a soft checkerboard of two light
    // greys. The map stretches the picture over 256 pixels and repeats it,
    // so each square shows 64 pixels wide and the edges meet.
    SkinImage image{"nomap", SkinCanvas(64, 64, 0xFFE6E6E6)};
    image.canvas.Fill([](double x, double y) { return (static_cast<int>(x / 16) + static_cast<int>(y / 16)) % 2 == 1; },
                      0xFFDCDCDC);
    return image;
}
} // namespace

void MakeMapIcons(std::vector<SkinImage>& out)
{
    out.clear();
    out.push_back(Cross());
    out.push_back(Dot());
    out.push_back(Flag("start", nullptr, kGreen));
    out.push_back(Flag("waypoint", nullptr, kBlue));
    out.push_back(Flag("cil", Chequers(), kWhite));
    out.push_back(Pin());
    out.push_back(PoiBorder());
    out.push_back(NoMap());
}
