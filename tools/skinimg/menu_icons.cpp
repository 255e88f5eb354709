// The main menu's icons: one flat white drawing per function on a 96 x 96
// grid, in the style of the confirmation box's icons, and a coloured badge
// per point-of-interest category.
#include "tools/skinimg/common_icons.h"
#include "tools/skinimg/skin_images.h"
#include "tools/skinimg/skin_shapes.h"

#include <cmath>
#include <set>
#include <utility>

namespace
{
using namespace skin_shapes;

// Colour of the "_d_p" pictures, shown for a disabled item while it is pressed. It is duller than
// the pressed colour of an enabled item's picture, so the two states stay distinguishable.
constexpr uint32_t kDimmedPressed = 0xFFB4A878;
// The screen skin's buttons.
constexpr uint32_t kButton = 0xFF3A6EA5;
// Fill of the page buttons while pressed. The pair is used for those buttons alone, since the
// other pictures here have no button face of their own.
constexpr uint32_t kButtonPressed = 0xFF24507F;

// Divides each offset by its own radius and so reduces the test to a unit circle. Ellipse(48, 20,
// 28, 10) includes (76, 20), where dx is exactly 1, because the edge counts as inside. A zero
// radius gives infinity or NaN, which fails the comparison, so the shape is empty.
Shape Ellipse(double cx, double cy, double rx, double ry)
{
    // The captures are by value because the shape is called long after this function has returned;
    // references to the parameters would dangle.
    return [=](double x, double y) {
        const double dx = (x - cx) / rx;
        const double dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1;
    };
}

// An endless half plane, with y growing downwards, so a smaller y is higher up. It has no side or
// upper bounds and is meant for Intersect: with a disc it leaves the dome of the freetime
// umbrella.
Shape Above(double limit)
{
    return [=](double, double y) { return y < limit; };
}

// The vertical counterpart of Above: everything left of the limit, without end. Intersected with a
// disc at x = 48 it gives the filled left half of the gamma icon.
Shape LeftOf(double limit)
{
    return [=](double x, double) { return x < limit; };
}

// An arrowhead pointing along the angle (radians, y down) with its tip at x, y.
Shape Arrowhead(double x, double y, double angle, double size)
{
    // The two rear corners lie at the distance size from the tip, 0.5 rad to either side of the
    // backward direction. The head is therefore about 0.88 * size long and 0.96 * size wide. For
    // Arrowhead(76, 48, 0, 22) they fall at about x = 56.7, y = 37.5 and 58.5, so a shaft has to
    // reach past x = 56.7 to leave no gap.
    const double back = angle + kPi;
    return Polygon({{x, y},
                    {x + size * std::cos(back - 0.5), y + size * std::sin(back - 0.5)},
                    {x + size * std::cos(back + 0.5), y + size * std::sin(back + 0.5)}});
}

// The tab (y 20 to 36) reaches into the body, which begins at y = 30, so the two merge without a
// seam. The track load and unload icons cut their symbols out of this shape, which means the
// symbols must lie within the body to be visible.
Shape Folder()
{
    return Union({Box(12, 30, 84, 80, 5), Box(12, 20, 42, 36, 5)});
}

// The frame is a box with a smaller box taken out, so its inside stays empty and the second
// monitor icon can put a disc there. Neck and foot begin exactly where the part above ends (y = 66
// and 76); moving one of them alone opens a gap.
Shape Screen()
{
    return Union({Minus(Box(10, 16, 86, 66, 5), Box(17, 23, 79, 59, 2)), Box(42, 66, 54, 76), Box(28, 76, 68, 83, 3)});
}

// Draws one ray above the disc and turns copies of it about the grid's centre in steps of an
// eighth of a circle. With radius 18 the first ray runs from y = 22 up to y = 12. A radius above
// 30 would push the rays' outer ends off the grid, as 48 - 30 - 18 is 0.
Shape Sun(double radius)
{
    std::vector<Shape> parts{Disc(48, 48, radius)};
    for (int k = 0; k < 8; k++)
        parts.push_back(Turned(Segment(48, 48 - radius - 8, 48, 48 - radius - 18, 4), 48, 48, k * kPi / 4));
    return Union(std::move(parts));
}

// A text drawn over an icon: its em in grid units and the height of its
// baseline on the grid (below 0: capitals centred on the grid).
struct IconText
{
    // Null means that the icon has no text. The empty braces in the icon table give this value,
    // and DrawIcon tests it before drawing.
    const char* text = nullptr;
    double size = 0;
    // Only a negative value asks for centring; 0 would be a real baseline at the grid's upper
    // edge, before scaling.
    double baseline = -1;
};

struct MenuIcon
{
    // The base of the picture's file name. MakeMenuIcons appends the state suffixes to it, and
    // kDimmable and kPlaceIcons find the icon by this exact text, so a rename has to be made there
    // too.
    const char* name;
    Shape shape;
    // Drawn in the same colour as the shape, so it shows only where the shape leaves room: inside
    // the ring of the help icon, in the cut-out of the language bubble, or above the ground of the
    // 3D view.
    IconText text;
};

// Everything the trees of the main menu show.
std::vector<MenuIcon> Icons()
{
    // Shared by the help and about icons, which put one character inside it. The inner radius of
    // 31 leaves 62 units across, just more than the 60 that DrawIcon allows a text.
    const Shape ring = Ring(48, 48, 31, 38);
    // The order here is the order in which the pictures are appended. Details are made by cutting
    // (Minus) rather than by a second colour, since an icon has a single colour per state. The
    // list is built anew on each call, so a caller that needs it repeatedly pays for all the
    // shapes again.
    return {
        {"ico_search", SearchIcon(), {}},
        {"ico_settings", GearIcon(), {}},
        {"ico_home", HomeIcon(), {}},
        {"ico_office", OfficeIcon(), {}},
        {"ico_tracks",
         Union({Segment(20, 78, 40, 58, 5), Segment(40, 58, 58, 64, 5), Segment(58, 64, 74, 34, 5), Disc(20, 78, 9),
                Minus(Disc(74, 26, 13), Disc(74, 26, 5))}),
         {}},
        {"ico_services",
         Union({Ring(48, 48, 32, 38), Segment(12, 48, 84, 48, 3), Segment(48, 12, 48, 84, 3),
                Minus(Ellipse(48, 48, 17, 36), Ellipse(48, 48, 11, 31)), Segment(20, 30, 76, 30, 3),
                Segment(20, 66, 76, 66, 3)}),
         {}},
        {"ico_map_view",
         Minus(Polygon({{12, 24}, {36, 14}, {60, 24}, {84, 14}, {84, 72}, {60, 82}, {36, 72}, {12, 82}}),
               Union({Segment(36, 14, 36, 72, 2), Segment(60, 24, 60, 82, 2)})),
         {}},
        {"ico_map_set",
         Union({Minus(Polygon({{12, 24}, {36, 14}, {60, 24}, {84, 14}, {84, 56}, {60, 66}, {36, 56}, {12, 66}}),
                      Union({Segment(36, 14, 36, 56, 2), Segment(60, 24, 60, 66, 2)})),
                Box(14, 74, 82, 80, 2), Disc(58, 77, 8)}),
         {}},
        {"ico_help", ring, {"?", 50, 66}},
        {"ico_quit", PowerIcon(), {}},
        {"ico_address",
         Union({Box(44, 20, 52, 88), Polygon({{18, 18}, {70, 18}, {82, 29}, {70, 40}, {18, 40}}),
                Polygon({{78, 46}, {26, 46}, {14, 57}, {26, 68}, {78, 68}})}),
         {}},
        {"ico_coords",
         Union({Ring(48, 48, 22, 28), Segment(48, 8, 48, 32, 3), Segment(48, 64, 48, 88, 3), Segment(8, 48, 32, 48, 3),
                Segment(64, 48, 88, 48, 3), Disc(48, 48, 7)}),
         {}},
        {"ico_poi", PinIcon(), {}},
        {"ico_favorites", StarIcon(), {}},
        {"ico_recent_menu", Union({Ring(48, 48, 31, 38), Segment(48, 48, 48, 26, 4), Segment(48, 48, 64, 58, 4)}), {}},
        {"ico_tripplanner",
         Union({Segment(18, 76, 48, 40, 3), Segment(48, 40, 78, 66, 3), Disc(18, 76, 9), Disc(48, 40, 9),
                Segment(78, 66, 78, 14, 3), Polygon({{78, 14}, {94, 21}, {78, 28}})}),
         {}},
        {"ico_summary",
         Minus(Box(20, 10, 76, 86, 5),
               Union({Box(30, 24, 66, 30), Box(30, 38, 66, 44), Box(30, 52, 66, 58), Box(30, 66, 52, 72)})),
         {}},
        {"ico_itinerary",
         Union({Polygon({{12, 16}, {26, 24}, {12, 32}}), Box(32, 19, 84, 29, 3), Polygon({{12, 40}, {26, 48}, {12, 56}}),
                Box(32, 43, 84, 53, 3), Polygon({{12, 64}, {26, 72}, {12, 80}}), Box(32, 67, 84, 77, 3)}),
         {}},
        {"ico_altRoute",
         Union({Segment(48, 88, 48, 54, 5), Segment(48, 54, 24, 28, 5), Segment(48, 54, 72, 28, 5),
                Arrowhead(16, 18, -2.3, 24), Arrowhead(80, 18, -0.84, 24)}),
         {}},
        {"ico_trackstart", Union({Ring(48, 48, 32, 38), Disc(48, 48, 21)}), {}},
        {"ico_demo_sim_loop",
         Union({Arc(48, 48, 34, 4, -0.4, 4.9), Arrowhead(82, 36, -1.2, 20), Polygon({{38, 30}, {66, 48}, {38, 66}})}),
         {}},
        {"ico_trackload", Minus(Folder(), Union({Box(44, 38, 52, 60), Polygon({{33, 56}, {63, 56}, {48, 72}})})), {}},
        {"ico_trackunload", Minus(Folder(), Union({Segment(36, 44, 60, 68, 4), Segment(60, 44, 36, 68, 4)})), {}},
        {"ico_trackpause", Union({Box(26, 18, 42, 78, 3), Box(54, 18, 70, 78, 3)}), {}},
        {"ico_trackpause_on", Polygon({{28, 16}, {78, 48}, {28, 80}}), {}},
        {"ico_trackpause_sp", Union({Box(12, 24, 24, 72, 2), Box(32, 24, 44, 72, 2), Polygon({{54, 24}, {86, 48}, {54, 72}})}),
         {}},
        {"ico_trackend", Box(22, 22, 74, 74, 5), {}},
        {"ico_trackcolor",
         Minus(Union({Disc(48, 48, 38)}),
               Union({Disc(64, 64, 10), Disc(28, 40, 7), Disc(46, 26, 7), Disc(68, 36, 7), Disc(30, 62, 7)})),
         {}},
        {"ico_phone",
         Turned(Union({Box(20, 10, 42, 30, 7), Box(20, 66, 42, 86, 7), Box(20, 16, 32, 80, 5)}), 48, 48, -0.45), {}},
        {"ico_gps",
         Union({Turned(Union({Box(40, 38, 56, 58, 2), Box(12, 42, 36, 54), Box(60, 42, 84, 54), Segment(48, 58, 48, 66, 2)}),
                       48, 48, -kPi / 4),
                Arc(60, 62, 16, 3, 0.2, 1.4), Arc(60, 62, 28, 3, 0.2, 1.4)}),
         {}},
        {"ico_voicenav",
         Union({Polygon({{12, 36}, {28, 36}, {50, 16}, {50, 80}, {28, 60}, {12, 60}}), Arc(52, 48, 18, 4, -0.8, 0.8),
                Arc(52, 48, 32, 4, -0.8, 0.8)}),
         {}},
        {"ico_traffic",
         Union({Minus(Box(34, 10, 62, 86, 8), Union({Disc(48, 26, 7), Disc(48, 48, 7), Disc(48, 70, 7)})),
                Arc(48, 48, 36, 4, -0.6, 0.6), Arc(48, 48, 36, 4, kPi - 0.6, kPi + 0.6)}),
         {}},
        {"ico_monitor2", Screen(), {}},
        {"ico_monitor", Union({Screen(), Disc(48, 41, 10)}), {}},
        {"ico_application",
         Union({Box(14, 14, 44, 44, 5), Box(52, 14, 82, 44, 5), Box(14, 52, 44, 82, 5), Box(52, 52, 82, 82, 5)}), {}},
        {"ico_speed",
         Union({Arc(48, 58, 34, 5, kPi, 2 * kPi), Segment(48, 58, 70, 34, 4), Disc(48, 58, 8), Segment(14, 58, 22, 58, 3),
                Segment(82, 58, 74, 58, 3)}),
         {}},
        {"ico_keys",
         Minus(Box(8, 26, 88, 72, 6),
               Union({Box(15, 33, 25, 42), Box(30, 33, 40, 42), Box(45, 33, 55, 42), Box(60, 33, 70, 42),
                      Box(75, 33, 81, 42), Box(15, 47, 25, 56), Box(30, 47, 40, 56), Box(45, 47, 55, 56),
                      Box(60, 47, 70, 56), Box(75, 47, 81, 56), Box(26, 61, 70, 66)})),
         {}},
        {"ico_lang", Union({Minus(Box(10, 12, 86, 66, 8), Box(17, 19, 79, 59, 4)), Polygon({{26, 62}, {44, 62}, {22, 84}})}),
         {"Aa", 32, 51}},
        {"ico_gpssync",
         Union({Arc(48, 48, 34, 4, -2.6, 1.9), Arrowhead(14, 31, -1.2, 18), Segment(48, 48, 48, 28, 4),
                Segment(48, 48, 62, 56, 4)}),
         {}},
        {"ico_save", DiskIcon(), {}},
        {"ico_route_type_set",
         Minus(Polygon({{14, 86}, {82, 86}, {58, 10}, {38, 10}}),
               Union({Box(45, 16, 51, 28), Box(45, 38, 51, 52), Box(45, 62, 51, 80)})),
         {}},
        {"ico_data_manager",
         Minus(Union({Box(20, 20, 76, 76), Ellipse(48, 20, 28, 10), Ellipse(48, 76, 28, 10)}),
               Union({Minus(Ellipse(48, 40, 29, 10), Ellipse(48, 36, 29, 10)), Minus(Ellipse(48, 58, 29, 10),
                                                                                   Ellipse(48, 54, 29, 10))})),
         {}},
        {"ico_about", ring, {"i", 50, 66}},
        {"ico_skin", Union({Minus(Box(12, 12, 58, 58, 6), Box(19, 19, 51, 51, 3)), Box(38, 38, 84, 84, 6)}), {}},
        {"ico_rotation", Union({Arc(48, 48, 36, 4, -0.3, 4.4), Arrowhead(80, 32, -1.9, 18), Box(36, 28, 60, 68, 4)}), {}},
        {"ico_gamma", Union({Ring(48, 48, 31, 38), Intersect(Disc(48, 48, 31), LeftOf(48))}), {}},
        {"ico_test", Minus(Box(18, 18, 78, 78, 8), Box(26, 26, 70, 70, 4)), {}},
        {"ico_backlight", Union({Sun(18), Box(16, 84, 80, 90, 2)}), {}},
        {"ico_viewnight", Minus(Disc(48, 48, 34), Disc(66, 36, 28)), {}},
        {"ico_viewday", Sun(18), {}},
        {"ico_view3D", Polygon({{8, 82}, {88, 82}, {74, 64}, {22, 64}}), {"3D", 40, 54}},
        {"ico_view2D", Box(12, 66, 84, 82, 2), {"2D", 40, 54}},
        {"ico_tourism",
         Union({Minus(Union({Box(10, 30, 86, 80, 8), Box(34, 18, 62, 34, 4)}), Disc(48, 55, 18)), Disc(48, 55, 11)}), {}},
        {"ico_lock",
         Union({Minus(Box(20, 44, 76, 86, 6), Union({Disc(48, 60, 7), Box(45, 60, 51, 76)})),
                Arc(48, 44, 20, 5, kPi, 2 * kPi), Box(23, 42, 33, 48), Box(63, 42, 73, 48)}),
         {}},
        {"ico_vlq", Union({Ring(48, 48, 34, 40), Scaled(NavigateIcon(), 48, 48, 0.62)}), {}},
        // The point-of-interest groups.
        {"ico_poi_traffic",
         Union({Minus(Union({Box(10, 46, 86, 70, 8), Polygon({{22, 48}, {32, 26}, {64, 26}, {74, 48}})}),
                      Polygon({{30, 46}, {37, 32}, {59, 32}, {66, 46}})),
                Disc(28, 72, 10), Disc(68, 72, 10)}),
         {}},
        {"ico_poi_administrative",
         Union({Polygon({{10, 34}, {48, 10}, {86, 34}}), Box(12, 78, 84, 88), Box(18, 40, 28, 74), Box(36, 40, 46, 74),
                Box(52, 40, 62, 74), Box(70, 40, 80, 74)}),
         {}},
        {"ico_poi_services", Union({Box(16, 36, 80, 88, 6), Arc(48, 36, 15, 4, kPi, 2 * kPi)}), {}},
        {"ico_poi_freetime",
         Union({Minus(Intersect(Disc(48, 50, 40), Above(50)), Union({Disc(28, 52, 10), Disc(48, 52, 10), Disc(68, 52, 10)})),
                Segment(48, 44, 48, 86, 3)}),
         {}},
        {"ico_poi_culture",
         Union({Disc(32, 72, 12), Disc(70, 64, 12), Box(38, 20, 44, 72), Box(76, 12, 82, 64),
                Polygon({{38, 18}, {82, 8}, {82, 22}, {38, 32}})}),
         {}},
        {"ico_poi_emergency", Union({Ring(48, 48, 34, 40), Box(39, 18, 57, 78, 3), Box(18, 39, 78, 57, 3)}), {}},
    };
}

// The places a picked location names (the confirmation box shows the
// place's icon): drawn as the menu icon of the search that picks them.
const std::pair<const char*, const char*> kPlaceIcons[] = {
    {"icon_addr", "ico_address"}, {"icon_coord", "ico_coords"}, {"icon_home", "ico_home"},
    {"icon_office", "ico_office"}, {"icon_poi", "ico_poi"},       {"icon_gps", "ico_gps"},
};

// The icons whose items can be disabled: they also get "_d" pictures.
const std::set<std::string> kDimmable = {
    "ico_summary",  "ico_itinerary",  "ico_altRoute", "ico_trackload", "ico_trackend",
    "ico_trackunload", "ico_search", "ico_gps",      "ico_home",      "ico_office",
};

// The point-of-interest categories: group colour and the badge's label.
struct PoiBadge
{
    // Becomes part of the picture's name, as in "ico_poi_7311". Each code may stand in the table
    // only once, because DrawBadge does not look for a picture of the same name.
    int code;
    // Colour of the normal badge; the pressed one is derived from it with Lighter, so a new group
    // needs one constant only.
    uint32_t colour;
    // Must not be empty, as a text without width makes the whole run fail. Long labels are shrunk
    // to fit the badge, so short ones read better.
    const char* label;
};

// Group colours of the badges. The labels are drawn over them in the light icon colours, and the
// pressed badge is lighter still, so a new colour must be dark enough to keep the label readable
// in both states.
constexpr uint32_t kTraffic = 0xFF3A6EA5;
constexpr uint32_t kAdministrative = 0xFF7A6AA8;
constexpr uint32_t kServices = 0xFF4F9A45;
constexpr uint32_t kFreeTime = 0xFFD08A20;
constexpr uint32_t kCulture = 0xFFA8587E;
constexpr uint32_t kEmergency = 0xFFC0463C;

// Each row produces a normal and a pressed picture, in table order. Rows are grouped by colour for
// reading only; nothing depends on the grouping. Where the label is a number it repeats the row's
// code.
const PoiBadge kBadges[] = {
    {7311, kTraffic, "FUEL"},       {7366, kTraffic, "7366"},      {7356, kTraffic, "7356"},
    {7383, kTraffic, "AIR"},        {7395, kTraffic, "REST"},      {7369, kTraffic, "P"},
    {7313, kTraffic, "P+"},         {7380, kTraffic, "RAIL"},      {7381, kTraffic, "7381"},
    {7365, kAdministrative, "7365"}, {9363, kAdministrative, "9363"}, {9352, kAdministrative, "CO"},
    {7367, kAdministrative, "7367"}, {7377, kAdministrative, "UNI"},
    {7310, kServices, "7310"},      {7397, kServices, "ATM"},      {7314, kServices, "BED"},
    {9361, kServices, "SHOP"},      {7373, kServices, "MALL"},     {7324, kServices, "POST"},
    {7312, kServices, "RENT"},      {9910, kServices, "9910"},     {7315, kServices, "EAT"},
    {7316, kServices, "INFO"},      {7360, kServices, "CAMP"},
    {9911, kFreeTime, "9911"},      {7341, kFreeTime, "BET"},      {9360, kFreeTime, "9360"},
    {7338, kFreeTime, "7338"},      {7320, kFreeTime, "GYM"},      {7374, kFreeTime, "ARENA"},
    {9369, kFreeTime, "9369"},      {7376, kFreeTime, "SEE"},      {7337, kFreeTime, "7337"},
    {7385, kFreeTime, "7385"},      {9927, kFreeTime, "9927"},
    {7318, kCulture, "STAGE"},      {7342, kCulture, "FILM"},      {9913, kCulture, "BOOK"},
    {9367, kCulture, "9367"},       {7319, kCulture, "ART"},       {7339, kCulture, "PRAY"},
    {7317, kCulture, "MUS"},
    {9373, kEmergency, "DOC"},      {7326, kEmergency, "Rx"},      {7321, kEmergency, "H"},
    {7322, kEmergency, "POL"},      {9375, kEmergency, "VET"},     {9374, kEmergency, "DENT"},
};

// The colour lightened towards white by the amount (0..1).
uint32_t Lighter(uint32_t colour, double amount)
{
    // The opacity is copied unchanged and the three colour channels start at zero, so each can
    // simply be or-ed into its place below.
    uint32_t out = colour & 0xFF000000;
    for (int shift : {16, 8, 0})
    {
        // Moves the channel by the given share of its distance to 255. With amount 0.3, 0xFFA8587E
        // becomes 0xFFC28AA5: 168 goes to 194, 88 to 138 and 126 to 165. An amount outside 0 to 1
        // could leave the range of a byte and spill into the neighbouring channels.
        const double c = (colour >> shift) & 0xFF;
        out |= static_cast<uint32_t>(std::lround(c + (255 - c) * amount)) << shift;
    }
    return out;
}

// Text centred on the grid's centre line, drawn at the icons' scale; the
// em shrinks until the text fits the width.
bool DrawIconText(SkinCanvas& canvas, const std::string& font, const IconText& text, double maxWidth,
                  uint32_t colour)
{
    // The size is kept as a fraction but cut to a whole number for measuring and for drawing
    // alike, so the width measured is the width drawn. A width of zero or less is reported as
    // failure, which covers an empty text.
    double size = text.size * kIconScale;
    int width = SkinCanvas::MeasureText(font, text.text, static_cast<int>(size));
    if (width <= 0)
        return false;
    // The limit is scaled as the icon is, so callers give it in grid units. The floor of 8
    // guarantees that the loop ends; a text still too wide at that size is drawn anyway and
    // overruns the limit.
    while (width > maxWidth * kIconScale && size > 8)
    {
        size -= 1;
        width = SkinCanvas::MeasureText(font, text.text, static_cast<int>(size));
    }
    // Capitals are about 0.72 em high.
    const double baseline = text.baseline < 0 ? 48 + 0.36 * size : 48 + (text.baseline - 48) * kIconScale;
    // Half the measured width goes to each side of 48, so a width of 40 starts at x = 28. The
    // baseline is worked out after shrinking, because the centred case depends on the final em: at
    // 30 it lies at 48 + 10.8 = 58.8 and the capitals reach up to about 37.2. A given baseline is
    // only moved towards the centre by the icon scale, so 66 becomes 48 + 18 * kIconScale.
    return canvas.DrawText(font, text.text, static_cast<int>(size), 48 - width / 2.0, baseline, colour);
}

// The traffic message list's row icons: a warning sign (red-edged
// triangle) with the kind of message in black: a queue of cars, an
// accident, roadworks (a cone on a barrier) and a general warning.
void DrawTrafficSigns(std::vector<SkinImage>& out)
{
    constexpr uint32_t kEdge = 0xFFC0463C;
    constexpr uint32_t kFace = 0xFFFFFFFF;
    constexpr uint32_t kSymbol = 0xFF1E2A33;
    // Drawn around the origin instead of the grid's centre, so that the offsets passed to the
    // helper below are directly the position of the car.
    const Shape car = Union({Box(-9, -4, 9, 4, 2), Box(-5, -8, 5, -2, 2)});
    // Moves a shape by shifting the queried point the opposite way: at(car, 48, 46) asks the car
    // about (0, 0) when given (48, 46). The inner lambda copies the shape, which it needs because
    // the reference is gone once the helper returns.
    auto at = [](const Shape& shape, double dx, double dy) {
        return Shape([=](double x, double y) { return shape(x - dx, y - dy); });
    };
    // The queue has rows of one, two and three cars, following the widening triangle. In the
    // accident each car is first moved and then turned about its new centre, so Turned has to get
    // the same coordinates as the move; other values would swing the car away from its place.
    const std::pair<const char*, Shape> signs[] = {
        {"tmc_queue", Union({at(car, 48, 46), at(car, 38, 60), at(car, 58, 60), at(car, 28, 73), at(car, 48, 73),
                             at(car, 68, 73)})},
        {"tmc_accident", Union({Turned(at(car, 40, 62), 40, 62, 0.5), Turned(at(car, 56, 62), 56, 62, -0.5),
                                Segment(48, 38, 48, 48, 2), Segment(38, 42, 42, 48, 2), Segment(58, 42, 54, 48, 2)})},
        {"tmc_roadworks", Union({Polygon({{48, 36}, {60, 70}, {36, 70}}), Box(28, 70, 68, 76, 1)})},
        {"tmc_warning", Union({Box(44, 36, 52, 62, 3), Disc(48, 70, 4)})},
    };
    for (const auto& [name, symbol] : signs)
    {
        SkinImage image{name, SkinCanvas(96, 96)};
        // Painted from back to front: the red triangle, the smaller white one over it, then the
        // symbol. What remains visible of the first is the edge, 7 units high along the bottom (79
        // to 86). Another order would hide the face or the symbol.
        image.canvas.Fill(Polygon({{48, 6}, {92, 86}, {4, 86}}), kEdge);
        image.canvas.Fill(Polygon({{48, 24}, {78, 79}, {18, 79}}), kFace);
        image.canvas.Fill(symbol, kSymbol);
        out.push_back(std::move(image));
    }
}

// Draws one state of one icon and appends it only when complete, so a failed text leaves no
// half-finished picture in the list. The name is passed separately from the icon because state
// suffixes and place names reuse the same drawing.
bool DrawIcon(const std::string& name, const MenuIcon& icon, const std::string& font, uint32_t colour,
              std::vector<SkinImage>& out)
{
    SkinImage image = FlatIcon(name, icon.shape, colour);
    if (icon.text.text && !DrawIconText(image.canvas, font, icon.text, 60, colour))
        return false;
    out.push_back(std::move(image));
    return true;
}

// The voice languages of the kit's voice packages and the countries of its
// address databases: a badge twice as wide as high (the shape of the
// chooser's buttons) with the code in capitals ("ico_eng", pressed
// "ico_p_eng"), in the colours of the category badges. "deu" is both.
constexpr uint32_t kLanguageBadge = 0xFF2E7D6E;
// The language selection's buttons use the same badges.
const char* const kBadgeCodes[] = {"eng", "deu", "usa", "cze", "pol", "rus", "hun", "est",
                                   "ltu", "lta", "bgr", "grc", "tha", "isr", "are"};

// Makes one state of a code's badge. The pressed mark stands before the code here ("ico_p_eng"),
// whereas the menu icons and category badges carry "_p" at the end.
bool DrawLanguageBadge(const std::string& code, const std::string& font, bool pressed, std::vector<SkinImage>& out)
{
    SkinImage image{(pressed ? "ico_p_" : "ico_") + code, SkinCanvas(96, 48)};
    image.canvas.Fill(Box(3, 3, 93, 45, 9), pressed ? Lighter(kLanguageBadge, 0.3) : kLanguageBadge);
    // A copy, because the picture's name keeps the code in small letters.
    std::string label = code;
    // Changes the letters a to z only and leaves other characters alone, which keeps the result
    // independent of the locale.
    for (char& c : label)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // In pixels of the badge, not scaled by kIconScale, since the badge fills its picture. At 26
    // the baseline lies at 24 + 9.36 = 33.36 and the capitals reach up to about 14.6, which
    // centres them in the height of 48.
    int size = 26;
    int width = SkinCanvas::MeasureText(font, label, size);
    // A width of 76 leaves 7 pixels on each side of the 90-pixel badge. The size stops at 8, so
    // the loop ends even if the text never fits.
    while (width > 76 && size > 8)
        width = SkinCanvas::MeasureText(font, label, --size);
    // Checked after the loop, which is harmless: a width of zero or less never enters it.
    if (width <= 0)
        return false;
    // Capitals are about 0.72 em high.
    if (!image.canvas.DrawText(font, label, size, 48 - width / 2.0, 24 + 0.36 * size,
                               pressed ? kIconPressed : kIconNormal))
        return false;
    out.push_back(std::move(image));
    return true;
}

// The speaker pictures of the speaker dialog: a figure with a skirt
// ("female"), one with shoulders ("male"), and a question mark ("unknown").
bool DrawSpeakerPictures(const std::string& font, std::vector<SkinImage>& out)
{
    // Shared by both figures, so they differ in the body alone. The bodies start at y = 40 and 46,
    // and the head reaches down to 42: the skirt overlaps it, while the shoulders leave a gap of
    // 4.
    const Shape head = Disc(48, 28, 14);
    out.push_back(FlatIcon("female", Union({head, Polygon({{48, 40}, {74, 84}, {22, 84}})}), kIconNormal));
    out.push_back(FlatIcon("male", Union({head, Box(24, 46, 72, 84, 12)}), kIconNormal));
    // Built by hand instead of through FlatIcon because the picture consists of text only. The two
    // figures are already in the list at this point and stay there if the text fails.
    SkinImage unknown{"unknown", SkinCanvas(96, 96)};
    const IconText mark{"?", 64, -1};
    if (!DrawIconText(unknown.canvas, font, mark, 60, kIconNormal))
        return false;
    out.push_back(std::move(unknown));
    return true;
}

bool DrawBadge(const PoiBadge& badge, const std::string& font, bool pressed, std::vector<SkinImage>& out)
{
    std::string name = "ico_poi_" + std::to_string(badge.code);
    if (pressed)
        name += "_p";
    SkinImage image{name, SkinCanvas(96, 96)};
    // Shrunk about the centre by the same factor as the label, so their proportions hold whatever
    // the scale is. The box is 84 units wide and the label at most 76, which leaves 4 on each
    // side, unless the label has reached its smallest size.
    image.canvas.Fill(Scaled(Box(6, 6, 90, 90, 16), 48, 48, kIconScale), pressed ? Lighter(badge.colour, 0.3) : badge.colour);
    const IconText text{badge.label, 44, -1};
    if (!DrawIconText(image.canvas, font, text, 76, pressed ? kIconPressed : kIconNormal))
        return false;
    out.push_back(std::move(image));
    return true;
}
} // namespace

// Appends the menu icons, place icons, badges and dialog pictures in a fixed order and stops at
// the first text that cannot be drawn. Pictures appended before that stay in the list, so after
// false the list is incomplete and should not be used as a full set.
bool MakeMenuIcons(const std::string& fontPath, std::vector<SkinImage>& out)
{
    // Pictures drawn already (the confirmation box's) are not drawn twice.
    std::set<std::string> have;
    // Taken once, before anything is added here. It therefore guards the menu and place icons
    // against pictures from earlier steps, but not against repeated names within this function.
    for (const SkinImage& image : out)
        have.insert(image.name);
    for (const MenuIcon& icon : Icons())
    {
        const std::string name = icon.name;
        // Every icon gets a normal and a pressed look; both share one drawing and differ in colour
        // and name only.
        std::vector<std::pair<std::string, uint32_t>> looks = {{name, kIconNormal}, {name + "_p", kIconPressed}};
        // Disabled items need two more looks, so "ico_gps" yields "ico_gps", "ico_gps_p",
        // "ico_gps_d" and "ico_gps_d_p".
        if (kDimmable.count(name))
        {
            looks.push_back({name + "_d", kIconDimmed});
            looks.push_back({name + "_d_p", kDimmedPressed});
        }
        for (const auto& [look, colour] : looks)
        {
            // The test is made per look, so if only the normal picture exists already, the pressed
            // one is still drawn.
            if (!have.count(look) && !DrawIcon(look, icon, fontPath, colour, out))
                return false;
        }
    }
    for (const auto& [place, menuIcon] : kPlaceIcons)
    {
        // Looks the drawing up by name and makes the normal look only. A menu icon name that
        // matches no entry is passed over silently, leaving that place without a picture, so both
        // tables have to be kept in step.
        for (const MenuIcon& icon : Icons())
        {
            if (std::string(icon.name) == menuIcon && !have.count(place) &&
                !DrawIcon(place, icon, fontPath, kIconNormal, out))
                return false;
        }
    }
    for (const PoiBadge& badge : kBadges)
    {
        if (!DrawBadge(badge, fontPath, /*pressed=*/false, out) || !DrawBadge(badge, fontPath, /*pressed=*/true, out))
            return false;
    }
    for (const char* code : kBadgeCodes)
    {
        if (!DrawLanguageBadge(code, fontPath, /*pressed=*/false, out) ||
            !DrawLanguageBadge(code, fontPath, /*pressed=*/true, out))
            return false;
    }
    // A badge without a code, for a language button that names no language.
    for (const bool pressed : {false, true})
    {
        // Same size, shape and colours as the badges with a code, so the button looks alike; the
        // measurements are repeated here and must be changed together with DrawLanguageBadge.
        SkinImage image{pressed ? "ico_p_blank" : "ico_blank", SkinCanvas(96, 48)};
        image.canvas.Fill(Box(3, 3, 93, 45, 9), pressed ? Lighter(kLanguageBadge, 0.3) : kLanguageBadge);
        out.push_back(std::move(image));
    }
    // The mark of the chosen skin: a ring round its choice button.
    {
        SkinImage image{"skin_mark", SkinCanvas(96, 96)};
        // Taking the inner box out of the outer one leaves a band 8 pixels wide, from 2 to 10 on
        // each side, and the middle unpainted.
        image.canvas.Fill(Minus(Box(2, 2, 94, 94, 14), Box(10, 10, 86, 86, 9)), 0xFFFFE08A);
        out.push_back(std::move(image));
    }
    if (!DrawSpeakerPictures(fontPath, out))
        return false;
    // The orientation settings' pictures: a screen whose picture is upright
    // ("rot_normal"), turned a quarter clockwise ("rot_90") or anticlockwise
    // ("rot_270"); the arrow shows where the picture's top is.
    {
        // Wider than high and the same for all three pictures, as only the arrow changes. The
        // opening runs from (14, 26) to (82, 70), and the arrows stay within it.
        const Shape frame = Minus(Box(8, 20, 88, 76, 6), Box(14, 26, 82, 70, 3));
        // The angle is negative for upwards because y grows downwards. The head ends near y = 49
        // and the shaft starts at 40, so they overlap and no gap shows.
        out.push_back(FlatIcon("rot_normal", Union({frame, Arrowhead(48, 30, -kPi / 2, 22), Box(45, 40, 51, 64)}),
                               kIconNormal));
        // After a quarter turn clockwise the picture's top is at the right, hence the angle 0; the
        // anticlockwise picture below mirrors it with kPi.
        out.push_back(
            FlatIcon("rot_90", Union({frame, Arrowhead(76, 48, 0, 22), Box(26, 45, 64, 51)}), kIconNormal));
        out.push_back(
            FlatIcon("rot_270", Union({frame, Arrowhead(20, 48, kPi, 22), Box(32, 45, 70, 51)}), kIconNormal));
    }
    DrawTrafficSigns(out);
    // The page buttons: a button of their own, twice as wide as high.
    for (const bool right : {false, true})
    {
        for (const bool pressed : {false, true})
        {
            SkinImage image{std::string(right ? "arrow_right" : "arrow_left") + (pressed ? "_p" : ""), SkinCanvas(96, 48)};
            // These pictures include their own face, so the pressed state changes both the face
            // and the arrow colour.
            image.canvas.Fill(Box(1, 1, 95, 47, 8), pressed ? kButtonPressed : kButton);
            // The left arrow is the right one mirrored at x = 48: 40 becomes 56 and the tip moves
            // from 60 to 36.
            image.canvas.Fill(right ? Polygon({{40, 9}, {40, 39}, {60, 24}}) : Polygon({{56, 9}, {56, 39}, {36, 24}}),
                              pressed ? kIconPressed : kIconNormal);
            out.push_back(std::move(image));
        }
    }
    // The picture of a picture that cannot be shown: a grey landscape
    // (hill and sun) in a frame, struck through.
    {
        // Drawn in its own 160 x 120 pixels, not on the 96 grid, so the coordinates below are
        // final pixels.
        SkinImage image{"pict_missing", SkinCanvas(160, 120)};
        image.canvas.Fill(Box(0, 0, 160, 120, 10), 0xFFD5DBE1);
        image.canvas.Fill(Minus(Box(24, 18, 136, 102, 6), Box(30, 24, 130, 96, 3)), 0xFF8A96A3);
        image.canvas.Fill(Disc(104, 44, 10), 0xFF8A96A3);
        image.canvas.Fill(Polygon({{32, 94}, {66, 52}, {92, 82}, {106, 68}, {128, 94}}), 0xFF8A96A3);
        // Drawn last so that the stroke crosses the frame and the landscape; painted earlier it
        // would be partly covered.
        image.canvas.Fill(Segment(34, 104, 126, 16, 5), 0xFFB23A3A);
        out.push_back(std::move(image));
    }
    return true;
}
