/*
 * Draws the guidance pictures in code and appends them to the caller's list. Small helpers build
 * shapes as point tests, with y growing downwards; the picture functions paint them on a fresh
 * canvas, later fills covering earlier ones, and MakeGuidanceImages calls these in a fixed order.
 * Only pictures with text can fail, when the font gives no width or the text is not drawn; that
 * failure is passed up and ends the run, leaving the pictures already finished in the list.
 */
#include "tools/skinimg/guidance_images.h"

#include "tools/skinimg/skin_shapes.h"

#include <cmath>
#include <utility>

// Each id is also the name of its picture. MakeGuidanceImages pairs colours and glyphs with these
// entries by index, so a change of order here must be made there too.
const char* const kGuidanceStatusIds[10] = {
    "status_wait_gps",     "status_unreachable", "status_start_far_from_road", "status_ready",
    "status_complete",     "status_comm_fail",   "status_nav_cancelled",       "status_sim_stopped",
    "routing_in_progress", "navpath_in_progress"};

namespace
{
using namespace skin_shapes;

// Manoeuvre pictures are 80 x 80 on the guidance bar's dark panel.
constexpr int kArrowSide = 80;
constexpr uint32_t kArrowInk = 0xFFFFFFFF;
constexpr uint32_t kArrowShade = 0xFF0E1419;
constexpr uint32_t kNumberInk = 0xFFFFE08A;
// Signal and satellite pictures are 32 x 32.
constexpr int kSmallSide = 32;
constexpr uint32_t kBarOn = 0xFF8CE08A;
constexpr uint32_t kBarOff = 0xFF4A5A66;
// Status pictures are 80 x 80.
constexpr int kStatusSide = 80;

// The arrow head at the end of an arm pointing along (dx, dy).
Shape Head(double x, double y, double dx, double dy, double size)
{
    // (px, py) is the direction turned by a right angle. The base is twice size wide and the tip
    // lies size ahead, provided (dx, dy) has length 1: Head(26, 50, 0, 1, 14) has its tip at (26,
    // 64) and its base from x 12 to 40.
    const double px = -dy;
    const double py = dx;
    return Polygon({{x + dx * size, y + dy * size}, {x + px * size, y + py * size}, {x - px * size, y - py * size}});
}

// A turn: the stem from the bottom, then the arm turned by the angle
// (degrees, clockwise from straight on) with its head.
Shape TurnArrow(double degrees)
{
    // The cosine is negated because y grows downwards: 0 degrees gives (0, -1), straight up, and
    // 90 gives (1, 0), to the right. At 90 the arm ends at (58, 44) and the head's tip at (72,
    // 44).
    const double a = degrees * kPi / 180.0;
    const double dx = std::sin(a);
    const double dy = -std::cos(a);
    const double cx = 40;
    const double cy = 44;
    const double ex = cx + dx * 18;
    const double ey = cy + dy * 18;
    return Union({Segment(cx, 74, cx, cy, 6), Segment(cx, cy, ex, ey, 6), Head(ex, ey, dx, dy, 14)});
}

Shape UTurnArrow()
{
    // The arc's centre 38 and radius 12 put its ends at x 50 and 26, where the two upright stems
    // meet it; these numbers have to move together.
    return Union({Segment(50, 74, 50, 34, 6), Arc(38, 34, 12, 6, kPi, 2 * kPi), Segment(26, 34, 26, 50, 6),
                  Head(26, 50, 0, 1, 14)});
}

// The shape with a dark outline two pixels wide, then the shape in ink.
void Outlined(SkinCanvas& canvas, const Shape& shape, uint32_t ink)
{
    // A point is shaded when the shape covers it or one of eight neighbours 2 away, which grows
    // the shape on every side. The ink must be filled second, or the shade would hide it.
    canvas.Fill([&](double x, double y) {
        for (double ox : {-2.0, 0.0, 2.0})
        {
            for (double oy : {-2.0, 0.0, 2.0})
            {
                if (shape(x + ox, y + oy))
                    return true;
            }
        }
        return false;
    },
                kArrowShade);
    canvas.Fill(shape, ink);
}

bool Number(SkinCanvas& canvas, const std::string& fontPath, int number, double cx, double baseline, int size,
            uint32_t ink)
{
    const std::string text = std::to_string(number);
    const int width = SkinCanvas::MeasureText(fontPath, text, size);
    // The measured width centres the text on cx: a width of 30 at cx 60 starts it at x 45. A width
    // of zero or less counts as failure.
    return width > 0 && canvas.DrawText(fontPath, text, size, cx - width / 2.0, baseline, ink);
}

SkinImage Arrow(const std::string& name, const Shape& shape)
{
    SkinImage image{name, SkinCanvas(kArrowSide, kArrowSide, 0)};
    Outlined(image.canvas, shape, kArrowInk);
    return image;
}

bool Exit(const std::string& fontPath, int number, std::vector<SkinImage>& out)
{
    // The motorway straight on and the exit leaving it to the right.
    SkinImage image{"nav_exit" + std::to_string(number), SkinCanvas(kArrowSide, kArrowSide, 0)};
    Outlined(image.canvas, Segment(24, 76, 24, 10, 5), 0xFF8C969E);
    // Drawn after the grey road so that the arrow and its outline lie on top where they meet.
    // 0.7071 in both directions gives Head the unit length it needs for a diagonal.
    Outlined(image.canvas, Union({Segment(24, 70, 24, 52, 6), Segment(24, 52, 50, 28, 6), Head(50, 28, 0.7071, -0.7071, 13)}),
             kArrowInk);
    if (!Number(image.canvas, fontPath, number, 60, 74, 26, kNumberInk))
        return false;
    // Added only once the number is drawn, so a failure never leaves an exit picture without its
    // number in the list.
    out.push_back(std::move(image));
    return true;
}

bool Roundabout(const std::string& fontPath, int number, std::vector<SkinImage>& out)
{
    SkinImage image{"nav_roundabout" + std::to_string(number), SkinCanvas(kArrowSide, kArrowSide, 0)};
    Outlined(image.canvas, Union({Ring(40, 36, 12, 20), Segment(40, 76, 40, 56, 6)}), kArrowInk);
    // The number sits in the ring's hole, of radius 12 about (40, 36); the baseline is 9 below
    // that centre to bring the digits to mid-height.
    if (!Number(image.canvas, fontPath, number, 40, 45, 20, kNumberInk))
        return false;
    out.push_back(std::move(image));
    return true;
}

SkinImage Waypoint()
{
    SkinImage image{"nav_waypoint", SkinCanvas(kArrowSide, kArrowSide, 0)};
    Outlined(image.canvas, Segment(24, 12, 24, 72, 4), kArrowInk);
    Outlined(image.canvas, Polygon({{28, 12}, {64, 24}, {28, 38}}), 0xFFE05A4A);
    Outlined(image.canvas, Box(14, 68, 40, 76, 3), kArrowInk);
    return image;
}

SkinImage BorderCrossing()
{
    // A barrier: a post and a striped bar across.
    SkinImage image{"nav_bordercrossing", SkinCanvas(kArrowSide, kArrowSide, 0)};
    Outlined(image.canvas, Union({Segment(16, 30, 16, 74, 5), Box(10, 70, 24, 76, 2)}), kArrowInk);
    Outlined(image.canvas, Box(16, 30, 74, 42, 3), kArrowInk);
    // Three stripes 8 wide start at x 24, 42 and 60. They stop 1 short of the bar's top and
    // bottom, and have no outline of their own.
    for (int i = 0; i < 3; i++)
        image.canvas.Fill(Box(24 + i * 18, 31, 32 + i * 18, 41), 0xFFE05A4A);
    return image;
}

SkinImage Signal(int level, const std::string& suffix)
{
    SkinImage image{"nav_signal" + std::to_string(level) + suffix, SkinCanvas(kSmallSide, kSmallSide, 0)};
    for (int i = 0; i < 5; i++)
    {
        // Bars stand on y 28, 4 wide with gaps of 2, and each rises 4.6 above the one before: tops
        // run from 21.4 to 3. Level 3 lights the first three; level 0 lights none.
        const double left = 2 + i * 6;
        const double top = 26 - (i + 1) * 4.6;
        image.canvas.Fill(Box(left, top, left + 4, 28, 1), i < level ? kBarOn : kBarOff);
    }
    return image;
}

SkinImage Satellite(bool on, const std::string& suffix)
{
    SkinImage image{std::string(on ? "nav_satellite" : "nav_no_satellite") + suffix,
                    SkinCanvas(kSmallSide, kSmallSide, 0)};
    const uint32_t ink = on ? kBarOn : kBarOff;
    // Laid out level, a body with a panel on each side, then turned an eighth of a circle about
    // the picture's centre.
    const Shape body = Turned(Union({Box(12, 12, 20, 20, 1), Box(2, 13, 10, 19), Box(22, 13, 30, 19)}), 16, 16,
                              -kPi / 4);
    image.canvas.Fill(body, ink);
    if (!on)
        image.canvas.Fill(Segment(4, 4, 28, 28, 2), 0xFFE05A4A);
    return image;
}

bool Status(const std::string& fontPath, const std::string& name, uint32_t disc, const Shape& glyph,
            const std::string& text, std::vector<SkinImage>& out)
{
    SkinImage image{name, SkinCanvas(kStatusSide, kStatusSide, 0)};
    // The dark disc is 3 larger in radius than the coloured one over it and shows as a rim.
    image.canvas.Fill(Disc(40, 40, 36), 0xFF0E1419);
    image.canvas.Fill(Disc(40, 40, 33), disc);
    if (glyph)
        image.canvas.Fill(glyph, 0xFFFFFFFF);
    if (!text.empty())
    {
        // Three letters need the smaller size to fit the disc, while "!" gets 34. The baseline
        // drops with the size, to about 47.9 for 22 and 52.2 for 34, to keep capitals near
        // mid-height.
        const int size = text.size() > 2 ? 22 : 34;
        const int width = SkinCanvas::MeasureText(fontPath, text, size);
        if (width <= 0 || !image.canvas.DrawText(fontPath, text, size, 40 - width / 2.0, 40 + size * 0.36, 0xFFFFFFFF))
            return false;
    }
    out.push_back(std::move(image));
    return true;
}
} // namespace

bool MakeGuidanceImages(const std::string& fontPath, std::vector<SkinImage>& out)
{
    const std::pair<const char*, double> turns[] = {
        {"nav_strong_left", -135}, {"nav_left", -90},         {"nav_weak_left", -45},     {"nav_straight", 0},
        {"nav_weak_right", 45},    {"nav_right", 90},         {"nav_strong_right", 135},
    };
    for (const auto& [name, degrees] : turns)
        out.push_back(Arrow(name, TurnArrow(degrees)));
    out.push_back(Arrow("nav_backwards", UTurnArrow()));
    for (int n = 1; n <= kGuidanceMaxExit; n++)
    {
        if (!Exit(fontPath, n, out) || !Roundabout(fontPath, n, out))
            return false;
    }
    out.push_back(Waypoint());
    out.push_back(BorderCrossing());
    // The suffix changes only the name: both rounds draw the same pictures.
    for (const char* suffix : {"", "_l"})
    {
        for (int level = 0; level <= 5; level++)
            out.push_back(Signal(level, suffix));
        out.push_back(Satellite(true, suffix));
        out.push_back(Satellite(false, suffix));
    }

    const uint32_t amber = 0xFFE0A030;
    const uint32_t red = 0xFFD04038;
    const uint32_t green = 0xFF3C9A4C;
    const uint32_t grey = 0xFF6A7680;
    const uint32_t blue = 0xFF3A7BD5;
    const Shape cross = Union({Segment(26, 26, 54, 54, 5), Segment(54, 26, 26, 54, 5)});
    const Shape tick = Union({Segment(24, 42, 35, 54, 5), Segment(35, 54, 57, 28, 5)});
    const Shape stop = Box(27, 27, 53, 53, 3);
    const Shape spinner = Arc(40, 40, 20, 4, 0, 1.5 * kPi);
    // The same three-quarter arc as the spinner, told apart by the dot in its centre.
    const Shape path = Union({Arc(40, 40, 20, 4, 0, 1.5 * kPi), Disc(40, 40, 6)});
    // The chain runs from left to right and stops at the first failure, so the later status
    // pictures are then not made. A null shape means no glyph, an empty string no text.
    return Status(fontPath, kGuidanceStatusIds[0], amber, nullptr, "GPS", out)
           && Status(fontPath, kGuidanceStatusIds[1], red, cross, "", out)
           && Status(fontPath, kGuidanceStatusIds[2], amber, nullptr, "!", out)
           && Status(fontPath, kGuidanceStatusIds[3], green, tick, "", out)
           && Status(fontPath, kGuidanceStatusIds[4], green, nullptr, "END", out)
           && Status(fontPath, kGuidanceStatusIds[5], red, nullptr, "COM", out)
           && Status(fontPath, kGuidanceStatusIds[6], grey, cross, "", out)
           && Status(fontPath, kGuidanceStatusIds[7], grey, stop, "", out)
           && Status(fontPath, kGuidanceStatusIds[8], blue, spinner, "", out)
           && Status(fontPath, kGuidanceStatusIds[9], blue, path, "", out);
}
