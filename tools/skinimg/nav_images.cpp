/*
 * Composes each toolbar tile from a background, a dark edge and either a shape or a short text,
 * and appends it under a name built from a base, a pressed mark and a layout suffix. The shape
 * functions only describe drawings on the 96 grid; Tile fits them into the pixel size, while
 * TextTile measures and writes its text and can fail. MakeNavImages runs the icon table once per
 * layout, adds flat one-colour pictures and passes the list on to MakeGuidanceImages, whose result
 * it returns. Pictures appended before a failure stay in the list.
 */
#include "tools/skinimg/nav_images.h"

#include "tools/skinimg/common_icons.h"
#include "tools/skinimg/guidance_images.h"
#include "tools/skinimg/skin_shapes.h"

#include <utility>

namespace
{
using namespace skin_shapes;

// A tile of the toolbar: 132 x 80 pixels, the size of one of six buttons
// across the 800-pixel screen.
constexpr int kTileWidth = 132;
constexpr int kTileHeight = 80;
constexpr uint32_t kTile = 0xFF2E4A62;
constexpr uint32_t kTilePressed = 0xFF24507F;
constexpr uint32_t kEdge = 0xFF1E2A33;
constexpr uint32_t kInk = 0xFFFFFFFF;
constexpr uint32_t kInkPressed = 0xFFFFE08A;
constexpr uint32_t kInkDimmed = 0xFF8C969E;

// The icon shapes on a 96 x 96 grid.
Shape MapModeIcon()
{
    // A folded map.
    return Minus(Polygon({{14, 24}, {36, 16}, {60, 24}, {82, 16}, {82, 72}, {60, 80}, {36, 72}, {14, 80}}),
                 Union({Segment(36, 18, 36, 72, 2), Segment(60, 24, 60, 78, 2)}));
}

// The third point (48, 66) lies above the two lower corners and makes the notch that turns a
// triangle into a pointer.
Shape NavModeIcon()
{
    return Polygon({{48, 12}, {78, 82}, {48, 66}, {18, 82}});
}

Shape ItineraryIcon()
{
    std::vector<Shape> lines;
    for (int i = 0; i < 4; i++)
    {
        lines.push_back(Disc(22, 24 + i * 16, 5));
        lines.push_back(Segment(34, 24 + i * 16, 78, 24 + i * 16, 4));
    }
    return Union(std::move(lines));
}

// Both states share the cross; "on" adds a disc of radius 10, which stays clear of the ring's
// inner radius of 20.
Shape CentreIcon(bool on)
{
    const Shape cross = Union({Segment(48, 10, 48, 30, 4), Segment(48, 66, 48, 86, 4), Segment(10, 48, 30, 48, 4),
                               Segment(66, 48, 86, 48, 4), Ring(48, 48, 20, 27)});
    return on ? Union({cross, Disc(48, 48, 10)}) : cross;
}

// The north mark reaches down to y = 12 and the upper arm starts at 10, so the two join.
Shape CentreNorthIcon()
{
    return Union({CentreIcon(true), Polygon({{48, 0}, {56, 12}, {40, 12}})});
}

Shape CancelIcon()
{
    return Union({Segment(24, 24, 72, 72, 8), Segment(72, 24, 24, 72, 8)});
}

Shape MenuIcon()
{
    return Union({Box(18, 20, 78, 30, 3), Box(18, 43, 78, 53, 3), Box(18, 66, 78, 76, 3)});
}

Shape ScaleUpIcon()
{
    return Union({Ring(42, 42, 18, 27), Segment(62, 62, 82, 82, 8), Segment(42, 30, 42, 54, 4),
                  Segment(30, 42, 54, 42, 4)});
}

SkinImage Tile(const std::string& name, const Shape& icon, uint32_t back, uint32_t ink)
{
    SkinImage image{name, SkinCanvas(kTileWidth, kTileHeight, back)};
    // Covers 2 pixels at the left, right and top; the bottom stays open.
    image.canvas.Fill([](double x, double y) { return x < 2 || x > kTileWidth - 2 || y < 2; }, kEdge);
    // The 96-grid icon scaled into the tile's middle, 60 pixels high.
    const double scale = 60.0 / 96.0;
    // The shape is asked in grid units, so pixels are mapped back. With scale 0.625 the left
    // margin is 36 and the top margin 10, and pixel (66, 40) becomes (48, 48).
    const double left = (kTileWidth - 96 * scale) / 2;
    const double top = (kTileHeight - 96 * scale) / 2;
    image.canvas.Fill([&](double x, double y) { return icon((x - left) / scale, (y - top) / scale); }, ink);
    return image;
}

bool TextTile(const std::string& fontPath, const std::string& name, const std::string& text, uint32_t back,
              uint32_t ink, std::vector<SkinImage>& out)
{
    SkinImage image{name, SkinCanvas(kTileWidth, kTileHeight, back)};
    image.canvas.Fill([](double x, double y) { return x < 2 || x > kTileWidth - 2 || y < 2; }, kEdge);
    const int size = 40;
    // The text is not shrunk, so it has to fit the tile at this size.
    const int width = SkinCanvas::MeasureText(fontPath, text, size);
    if (width <= 0 || !image.canvas.DrawText(fontPath, text, size, (kTileWidth - width) / 2.0, 54, ink))
        return false;
    out.push_back(std::move(image));
    return true;
}

SkinImage Solid(const std::string& name, int width, int height, uint32_t colour)
{
    return SkinImage{name, SkinCanvas(width, height, colour)};
}
} // namespace

bool MakeNavImages(const std::string& fontPath, std::vector<SkinImage>& out)
{
    const std::pair<const char*, Shape> icons[] = {
        {"navmode", NavModeIcon()},       {"mapmode", MapModeIcon()},     {"itineraryoff", ItineraryIcon()},
        {"search", SearchIcon()},         {"centeron", CentreIcon(true)}, {"centeroff", CentreIcon(false)},
        {"cancelnav", CancelIcon()},      {"menu", MenuIcon()},           {"centeron_nrot", CentreNorthIcon()},
        {"scale_up", ScaleUpIcon()},
    };
    // Both layouts get identical drawings; only the names differ. The suffix comes last, as in
    // "navmode_p_l".
    for (const char* suffix : {"", "_l"})
    {
        for (const auto& [name, shape] : icons)
        {
            out.push_back(Tile(std::string(name) + suffix, shape, kTile, kInk));
            out.push_back(Tile(std::string(name) + "_p" + suffix, shape, kTilePressed, kInkPressed));
        }
        for (const char* view : {"2d", "3d"})
        {
            // The name keeps the small letter, the text shows "2D" or "3D".
            std::string text = view;
            text[1] = 'D';
            if (!TextTile(fontPath, std::string(view) + suffix, text, kTile, kInk, out)
                || !TextTile(fontPath, std::string(view) + "_p" + suffix, text, kTilePressed, kInkPressed, out))
                return false;
        }
        // The only icon here with a dimmed look.
        out.push_back(Tile(std::string("scale_up_d") + suffix, ScaleUpIcon(), kTile, kInkDimmed));
    }
    out.push_back(Solid("skyDay", 8, 8, 0xFF9CC8EC));
    out.push_back(Solid("skyNight", 8, 8, 0xFF14203A));
    out.push_back(Solid("skyDefault", 8, 8, 0xFF1E2A33));
    out.push_back(Solid("it_dialog_back_day", 8, 8, 0xFF1E2A33));
    out.push_back(Solid("it_dialog_back_night", 8, 8, 0xFF10161C));
    return MakeGuidanceImages(fontPath, out);
}
