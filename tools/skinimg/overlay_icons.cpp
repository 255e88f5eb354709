/*
 * Paints the small pictures shown over the map, each by its own function and from back to front: a
 * dark outline first, then the coloured body, then details. Outlines come from drawing the same
 * shape slightly enlarged beneath itself, so the order of the fills matters. AppendOverlayIcons
 * collects the finished pictures in a fixed order; no text is involved, so there is no failure to
 * report.
 */
#include "tools/skinimg/overlay_icons.h"

#include "tools/skinimg/map_palette.h"
#include "tools/skinimg/skin_shapes.h"

#include <string>

namespace
{
using namespace skin_shapes;
using namespace map_palette;

constexpr uint32_t kAmber = 0xFFF2C230;
constexpr uint32_t kGrey = 0xFF8A8A8A;

SkinImage Mark()
{
    // A pin whose tip stands 12 % above the lower edge, on the mark.
    SkinImage image{"mark", SkinCanvas(32, 32)};
    // Gives 28.16 on the 32-pixel picture.
    constexpr double kTipY = 32 * 0.88;
    // Builds the pin in two sizes. The tip moves by 1.2 times the growth because a sharp corner
    // needs more to show an even edge: with 1.5 it ends at 29.96.
    auto pin = [&](double grow) {
        return Union({Disc(16, 11, 7.5 + grow),
                      Polygon({{9.4 - grow, 13.5}, {22.6 + grow, 13.5}, {16, kTipY + grow * 1.2}})});
    };
    image.canvas.Fill(pin(1.5), kOutline);
    image.canvas.Fill(pin(0), kOrange);
    image.canvas.Fill(Disc(16, 11, 3), kBlack);
    return image;
}

// The info bar's symbols are white: the map tints them.
SkinImage Distance()
{
    // A ruler with ticks along its upper edge.
    SkinImage image{"mapbar_distance", SkinCanvas(32, 32)};
    std::vector<Shape> ticks;
    for (int i = 0; i < 6; ++i)
    {
        const double x = 6 + i * 4;
        // The slots start at y = 9, above the body's edge at 10, so they are open at the top. Even
        // ones reach to 17, odd ones to 14.
        ticks.push_back(Box(x - 0.8, 9, x + 0.8, i % 2 == 0 ? 17 : 14));
    }
    image.canvas.Fill(Minus(Box(2, 10, 30, 23, 2), Union(std::move(ticks))), kWhite);
    return image;
}

SkinImage Speed()
{
    // A speedometer: the upper half of a dial, a needle and its hub.
    SkinImage image{"mapbar_speed", SkinCanvas(32, 32)};
    // Cuts the ring just below its centre at y = 21, leaving the upper half.
    const Shape dial = Minus(Ring(16, 21, 10.5, 14), Box(0, 21.5, 32, 32));
    image.canvas.Fill(Union({dial, Segment(16, 21, 23, 12, 1.7), Disc(16, 21, 3), Box(1.5, 21, 5.5, 24, 1),
                             Box(26.5, 21, 30.5, 24, 1)}),
                      kWhite);
    return image;
}

SkinImage Elevation()
{
    // Two peaks over a base line.
    SkinImage image{"mapbar_elevation", SkinCanvas(32, 32)};
    image.canvas.Fill(Union({Polygon({{1, 27}, {12, 7}, {19, 19}, {22.5, 13}, {31, 27}}), Box(1, 26, 31, 29)}),
                      kWhite);
    return image;
}

SkinImage Recording(const char* name, bool paused)
{
    SkinImage image{name, SkinCanvas(32, 32)};
    image.canvas.Fill(Disc(16, 16, 14), kOutline);
    // Leaves a white rim of 2.5 pixels round the coloured disc of radius 10.
    image.canvas.Fill(Disc(16, 16, 12.5), kWhite);
    image.canvas.Fill(Disc(16, 16, 10), paused ? kGrey : kRed);
    if (paused)
        image.canvas.Fill(Union({Box(10.5, 9.5, 14, 22.5, 1), Box(18, 9.5, 21.5, 22.5, 1)}), kWhite);
    return image;
}

SkinImage ScreenLock()
{
    // A padlock: the shackle over a body with a keyhole.
    SkinImage image{"screenlock", SkinCanvas(64, 64)};
    // Growth widens the bow both inwards and outwards, so the outline shows on either side. The
    // legs (17 to 23 and 41 to 47) continue the ring's ends and start one pixel higher to avoid a
    // seam.
    auto shackle = [](double grow) {
        return Union({Minus(Ring(32, 24, 9 - grow, 15 + grow), Box(0, 24, 64, 64)), Box(17 - grow, 23, 23 + grow, 32),
                      Box(41 - grow, 23, 47 + grow, 32)});
    };
    image.canvas.Fill(shackle(1.5), kOutline);
    image.canvas.Fill(shackle(0), kGrey);
    // Painted after the shackle, so it hides the lower ends of the legs.
    image.canvas.Fill(Box(10, 28, 54, 60, 6), kOutline);
    image.canvas.Fill(Box(12, 30, 52, 58, 5), kAmber);
    image.canvas.Fill(Union({Disc(32, 40, 4.5), Polygon({{29, 42}, {35, 42}, {36.5, 52}, {27.5, 52}})}), kBlack);
    return image;
}

// A battery standing upright, filled from the bottom by the fraction; on
// external power with a lightning bolt.
SkinImage Battery(const std::string& name, double fraction, uint32_t colour, bool charging)
{
    SkinImage image{"battery_" + name, SkinCanvas(64, 64)};
    image.canvas.Fill(Union({Box(16, 9, 48, 61, 5), Box(25, 3, 39, 11, 2)}), kOutline);
    image.canvas.Fill(Box(19, 12, 45, 58, 3), kWhite);
    constexpr double kTop = 14;
    constexpr double kBottom = 56;
    // The level rises from y = 56 towards 14: a fraction of 0.5 starts the bar at 56 - 21 = 35.
    // Zero draws no bar, and values above 1 would leave the white field.
    if (fraction > 0)
        image.canvas.Fill(Box(21, kBottom - (kBottom - kTop) * fraction, 43, kBottom, 2), colour);
    if (charging)
    {
        const Shape bolt = Polygon({{35, 16}, {24, 37}, {31, 37}, {28, 54}, {40, 31}, {33, 31}, {37, 16}});
        // Enlarged about (32, 35), the middle of the bolt's extent, so the outline is spread
        // around it on all sides.
        image.canvas.Fill(Scaled(bolt, 32, 35, 1.15), kOutline);
        image.canvas.Fill(bolt, kWhite);
    }
    return image;
}
} // namespace

// The fractions are fixed sample levels, one picture per state. "acon" uses the full bar, so its
// bolt alone tells it from "full".
void AppendOverlayIcons(std::vector<SkinImage>& out)
{
    out.push_back(Mark());
    out.push_back(Distance());
    out.push_back(Speed());
    out.push_back(Elevation());
    out.push_back(Recording("rec_running", /*paused=*/false));
    out.push_back(Recording("rec_paused", /*paused=*/true));
    out.push_back(ScreenLock());
    out.push_back(Battery("full", 1.0, kGreen, false));
    out.push_back(Battery("high", 0.72, kGreen, false));
    out.push_back(Battery("medium", 0.5, kAmber, false));
    out.push_back(Battery("low", 0.28, kOrange, false));
    out.push_back(Battery("empty", 0.08, kRed, false));
    out.push_back(Battery("acon", 1.0, kGreen, true));
}
