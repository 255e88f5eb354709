/*
 * Draws the map style's icons and the category icons of the settings, each on its own square
 * canvas. Most pictures follow one pattern: a translucent dark rim first, the coloured body over
 * it, then the symbol, so the order of the fills decides what stays visible. Both public functions
 * append to out and share one category table, which they name differently. Only pictures with
 * letters depend on the font; when one fails, the function returns false at once and out keeps
 * what was already added.
 */
#include "tools/skinimg/style_icons.h"

#include "tools/skinimg/skin_shapes.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace skin_shapes;

// The alpha of 0xE0 lets about an eighth of the map show through. Rims made of several parts are
// therefore filled as one Union, or the overlaps would come out darker.
constexpr uint32_t kRim = 0xE0202020;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kDark = 0xFF2B2B2B;
constexpr uint32_t kRed = 0xFFD63B3B;
// The category of points that fit no other.
constexpr uint32_t kOtherCategory = 7000;
constexpr uint32_t kGreen = 0xFF2EA043;
constexpr uint32_t kYellow = 0xFFF2C12E;
constexpr uint32_t kOrange = 0xFFEB8A23;
constexpr uint32_t kGrey = 0xFF8A8F96;
constexpr uint32_t kBlue = 0xFF2A6FDB;

// Button faces: normal, pressed and disabled.
constexpr uint32_t kButton = 0xE02F3B4A;
// The alpha differs per state: the pressed face is the most solid, the disabled one the most
// transparent.
constexpr uint32_t kButtonPressed = 0xF04A90D9;
constexpr uint32_t kButtonDisabled = 0xC08A8F96;
constexpr uint32_t kGlyphDisabled = 0xFFD0D3D6;

SkinImage Canvas(const std::string& name, int side)
{
    return SkinImage{name, SkinCanvas(side, side)};
}

// Text centred on a point, its capitals standing about the centre.
bool Letters(SkinCanvas& canvas, const std::string& font, const std::string& text, int pixels, double cx, double cy,
             uint32_t colour)
{
    // A width of 0 means that the text could not be measured and counts as failure. The baseline
    // goes 0.36 of the pixel size below the centre: 19 pixels about y = 16 give 22.84, which
    // DrawText rounds to 23.
    const int width = SkinCanvas::MeasureText(font, text, pixels);
    return width > 0 && canvas.DrawText(font, text, pixels, cx - width / 2.0, cy + 0.36 * pixels, colour);
}

Shape Star(double cx, double cy, double outer, double inner)
{
    std::vector<Point> points;
    for (int i = 0; i < 10; ++i)
    {
        // Even corners are tips and odd ones notches, 36 degrees apart. The first angle points
        // straight up, so Star(16, 16.5, 11, 4.6) has its top tip at (16, 5.5).
        const double r = i % 2 == 0 ? outer : inner;
        const double a = -kPi / 2 + i * kPi / 5;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return Polygon(std::move(points));
}

Shape Plus(double cx, double cy, double arm, double half)
{
    // arm runs from the centre to a bar's end and half is half a bar's thickness: Plus(16, 16,
    // 9.5, 3) spans 6.5 to 25.5 with bars 6 thick.
    return Union({Box(cx - arm, cy - half, cx + arm, cy + half), Box(cx - half, cy - arm, cx + half, cy + arm)});
}

// ---- Points of interest ----

struct Category
{
    // The category's number in the map data; 0 marks the default icon.
    uint32_t code;
    // The picture's name in the map style. The settings icons are named by the code instead.
    const char* name;
    uint32_t colour;
    const char* letters;   // or null for a pictogram
    // Must be set when letters is null, since filling with an empty std::function throws.
    Shape pictogram;
};

// A point-of-interest icon: a coloured tile, its letters or pictogram white.
bool Badge(const std::string& font, const Category& c, const std::string& name, std::vector<SkinImage>& out)
{
    SkinImage image = Canvas(name, 32);
    image.canvas.Fill(Box(0.5, 0.5, 31.5, 31.5, 7), kRim);
    // The tile starts 1.5 pixels inside the rim's box, which leaves that much of the rim visible.
    image.canvas.Fill(Box(2, 2, 30, 30, 5.5), c.colour);
    if (c.letters)
    {
        const std::string text = c.letters;
        // Two letters are set smaller so that they fit the tile. A failure returns before the
        // picture is appended, so out never gets a badge without its text.
        if (!Letters(image.canvas, font, text, text.size() > 1 ? 14 : 19, 16, 16, kWhite))
            return false;
    }
    else
        image.canvas.Fill(c.pictogram, kWhite);
    out.push_back(std::move(image));
    return true;
}

Shape Envelope()
{
    // The frame is 1.6 thick, and the flap's two lines meet at (16, 17).
    return Union({Minus(Box(6, 9, 26, 23, 1.5), Box(7.6, 10.6, 24.4, 21.4)), Segment(7.5, 10.5, 16, 17, 0.9),
                  Segment(24.5, 10.5, 16, 17, 0.9)});
}

// The point-of-interest categories of the map data (data/poi_categories.txt)
// with the look of their icons; the last, code 0, is the default icon, which
// also stands for category 7000 (no other category).
const std::vector<Category>& PoiCategoryIcons()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid and both icon sets read the same entries.
    static const std::vector<Category> categories = {
        {7311, "poi_fuel", 0xFF1F6FBF, "F", nullptr},
        {7369, "poi_parking", 0xFF2A6FDB, "P", nullptr},
        {7315, "poi_restaurant", 0xFFD9822B, "R", nullptr},
        {7004, "poi_cafe", 0xFFB0652A, "C", nullptr},
        {7314, "poi_hotel", 0xFF7D4CB3, "H", nullptr},
        {7321, "poi_hospital", kRed, nullptr, Plus(16, 16, 9.5, 3)},
        {7326, "poi_pharmacy", 0xFF2E9E5B, nullptr, Plus(16, 16, 9.5, 3)},
        {7397, "poi_bank", 0xFF3C8D3C, "$", nullptr},
        {7377, "poi_education", 0xFFC29A1E, "Ed", nullptr},
        {7339, "poi_worship", 0xFF6B5B95, nullptr, Union({Box(14.3, 6, 17.7, 26), Box(9, 11, 23, 14.4)})},
        {7324, "poi_post", 0xFFD9A400, nullptr, Envelope()},
        {7322, "poi_police", 0xFF23408E, "Po", nullptr},
        {9361, "poi_shop", 0xFFC2417F, "S", nullptr},
        {7373, "poi_supermarket", 0xFFA8326B, "M", nullptr},
        {7376, "poi_sight", 0xFFB5651D, nullptr, Star(16, 16.5, 11, 4.6)},
        {7380, "poi_station", 0xFF4A4A4A, "T", nullptr},
        {7312, "poi_car_service", 0xFF5B6B7B, "W", nullptr},
        {7319, "poi_culture", 0xFF9C3D54, "Cu", nullptr},
        {7019, "poi_public", 0xFF3A7CA5, "i", nullptr},
        {0, "night_poi", 0xFF6C7680, nullptr, Ring(16, 16, 3.5, 7)},
    };
    return categories;
}


// ---- Map marks ----

SkinImage City(int number)
{
    // Rings growing with the settlement's size, a red centre for towns.
    SkinImage image = Canvas("city" + std::to_string(number) + "b", 32);
    // The radius goes from 6.2 for number 1 to 15 for number 5. A number of 6 would give 17.2 and
    // overrun the half width of 16.
    const double r = 4 + 2.2 * number;
    image.canvas.Fill(Disc(16, 16, r + 1.6), kRim);
    image.canvas.Fill(Disc(16, 16, r), kWhite);
    if (number >= 3)
        image.canvas.Fill(Disc(16, 16, r * 0.45), kRed);
    // Number 5 also gets a thin dark ring between the red centre and the edge, from 9.3 to 10.8
    // pixels.
    if (number == 5)
        image.canvas.Fill(Ring(16, 16, r * 0.62, r * 0.72), kRim);
    return image;
}

// An arrow pointing up the picture, on a darker rim.
SkinImage Arrow(const std::string& name, int side, uint32_t colour)
{
    SkinImage image = Canvas(name, side);
    // The corners are given for a 64 pixel picture; at side 32 s is 0.5 and the tip (32, 6) lands
    // on (16, 3).
    const double s = side / 64.0;
    const Shape arrow = Polygon({{32 * s, 6 * s}, {55 * s, 57 * s}, {32 * s, 45 * s}, {9 * s, 57 * s}});
    // The rim is the arrow itself enlarged about a point low in its body. On the 64 pixel grid its
    // tip moves from y = 6 to about 1.8 and its lower corners from 57 to about 59.5, still inside
    // the picture.
    image.canvas.Fill(Scaled(arrow, 32 * s, 38 * s, 1.13), kRim);
    image.canvas.Fill(arrow, colour);
    return image;
}

SkinImage Cursor()
{
    SkinImage image = Canvas("cursor", 32);
    // w is half the line width. The same cross hair is drawn wide and light, then narrow and dark,
    // so it keeps a light border of 1.2 pixels and can be seen on bright and dark maps.
    const auto hair = [](double w) {
        return Union({Ring(16, 16, 7 - w, 7 + w), Segment(16, 1.5, 16, 9, w), Segment(16, 23, 16, 30.5, w),
                      Segment(1.5, 16, 9, 16, w), Segment(23, 16, 30.5, 16, w)});
    };
    image.canvas.Fill(hair(2.2), 0xD0FFFFFF);
    image.canvas.Fill(hair(1.0), kDark);
    return image;
}

SkinImage Mark()
{
    SkinImage image = Canvas("mark", 32);
    // An eighth of a turn stands the square on its corner. The smaller red one leaves a white
    // border 2.5 pixels wide.
    image.canvas.Fill(Turned(Box(7, 7, 25, 25, 2.5), 16, 16, kPi / 4), kWhite);
    image.canvas.Fill(Turned(Box(9.5, 9.5, 22.5, 22.5, 1.5), 16, 16, kPi / 4), kRed);
    return image;
}

SkinImage Lock()
{
    SkinImage image = Canvas("lock", 64);
    // The radii are half the widths of the boxes, which makes the arch round. Both boxes end at y
    // = 36, so the shackle is open below, and the body painted later from y = 28 hides the ends of
    // its legs.
    const Shape shackle = Minus(Box(18, 6, 46, 36, 14), Box(24, 12, 40, 36, 8));
    // Shackle and body share one rim fill, so the translucent rim is not doubled where they
    // overlap.
    image.canvas.Fill(Union({Scaled(shackle, 32, 30, 1.08), Box(10, 26, 54, 60, 7)}), kRim);
    image.canvas.Fill(shackle, 0xFFB8BEC6);
    image.canvas.Fill(Box(12, 28, 52, 58, 5), kOrange);
    image.canvas.Fill(Union({Disc(32, 40, 4.5), Box(30, 40, 34, 51, 1)}), kDark);
    return image;
}

SkinImage NoMap()
{
    SkinImage image = Canvas("no_map", 64);
    // The upper and lower edges bend at x = 24 and x = 40; the fold lines drawn below run between
    // those bends.
    const Shape sheet = Polygon({{6, 14}, {24, 8}, {40, 14}, {58, 8}, {58, 50}, {40, 56}, {24, 50}, {6, 56}});
    image.canvas.Fill(Scaled(sheet, 32, 32, 1.08), kRim);
    image.canvas.Fill(sheet, 0xFFE8E4D8);
    image.canvas.Fill(Union({Segment(24, 9, 24, 50, 0.8), Segment(40, 14, 40, 55, 0.8)}), kGrey);
    image.canvas.Fill(Union({Segment(12, 12, 52, 52, 3.5), Segment(52, 12, 12, 52, 3.5)}), kRed);
    return image;
}

// The speed-limit sign under the limit printed on it: a red ring round a
// white face; a yellow face while the speed is above the limit within the
// tolerance, a pale red one beyond it. The navigation screen names these.
SkinImage SpeedSign(const std::string& name, uint32_t face)
{
    SkinImage image = Canvas(name, 64);
    image.canvas.Fill(Disc(32, 32, 31), kRim);
    image.canvas.Fill(Disc(32, 32, 30), kRed);
    // The face covers the red disc down to a ring 7 pixels wide. It has to be opaque, or the red
    // would tint it.
    image.canvas.Fill(Disc(32, 32, 23), face);
    return image;
}

// ---- Indicators ----

SkinImage Recording(bool running)
{
    SkinImage image = Canvas(running ? "rec_running" : "rec_paused", 32);
    image.canvas.Fill(Disc(16, 16, 13.5), kRim);
    if (running)
        image.canvas.Fill(Disc(16, 16, 11.5), kRed);
    else
    {
        image.canvas.Fill(Disc(16, 16, 11.5), kWhite);
        // Two bars 3.5 wide with a gap of 4, even about x = 16.
        image.canvas.Fill(Union({Box(10.5, 9, 14, 23, 1), Box(18, 9, 21.5, 23, 1)}), kOrange);
    }
    return image;
}

// Four signal bars, lit in a colour; crossed out when off.
SkinImage Signal(const std::string& name, uint32_t colour, bool crossed, bool arrows)
{
    SkinImage image = Canvas(name, 32);
    std::vector<Shape> bars;
    // Each bar is 5 wide with a gap of 2 and stands on y = 28. The heights are 4, 9.5, 15 and
    // 20.5.
    for (int i = 0; i < 4; ++i)
        bars.push_back(Box(3 + i * 7, 24 - i * 5.5, 8 + i * 7, 28, 1));
    const Shape all = Union(std::move(bars));
    image.canvas.Fill(Scaled(all, 16, 20, 1.1), kRim);
    image.canvas.Fill(all, colour);
    // The arrows use the free corner above the two shortest bars: they end at y = 18, where the
    // second bar starts at 18.5.
    if (arrows)
        image.canvas.Fill(Union({Polygon({{3, 9}, {8, 3}, {13, 9}}), Polygon({{3, 12}, {13, 12}, {8, 18}})}), kDark);
    if (crossed)
        image.canvas.Fill(Union({Segment(4, 4, 28, 28, 2.2), Segment(28, 4, 4, 28, 2.2)}), kRed);
    return image;
}

SkinImage Battery(const std::string& name, double level, uint32_t colour, bool plug)
{
    SkinImage image = Canvas(name, 32);
    // The terminal starts half a pixel inside the body, so no seam shows between them.
    image.canvas.Fill(Union({Box(1.5, 8, 27.5, 24, 2.5), Box(27, 12.5, 31, 19.5, 1)}), kRim);
    image.canvas.Fill(Box(3.5, 10, 25.5, 22, 1.5), kWhite);
    // level is the filled part from 0 to 1 of a bar 19 pixels long: 0.25 fills from x = 5 to 9.75.
    // A level above 0 should be at least about 0.11, because corners of radius 1 need a bar 2
    // pixels wide. At 0 only the white inside remains and the colour goes unused.
    if (level > 0)
        image.canvas.Fill(Box(5, 11.5, 5 + 19 * level, 20.5, 1), colour);
    // The bolt comes last so that it stays visible on the full bar.
    if (plug)
        image.canvas.Fill(Polygon({{16, 9}, {9, 17.5}, {14.5, 17.5}, {12, 25}, {20, 14.5}, {14.5, 14.5}}), kDark);
    return image;
}

SkinImage BarIcon(const std::string& name, const Shape& shape)
{
    SkinImage image = Canvas(name, 32);
    image.canvas.Fill(Box(0.5, 0.5, 31.5, 31.5, 7), kRim);
    image.canvas.Fill(Box(2, 2, 30, 30, 5.5), 0xFF3A4656);
    image.canvas.Fill(shape, kWhite);
    return image;
}

// ---- Buttons ----

struct ButtonGlyph
{
    // The stem of the picture names; Buttons adds the suffix of each state.
    const char* name;
    // A null here becomes an empty std::function, which Buttons tests to choose between shape and
    // letters.
    Shape shape;             // or null for letters
    // Must not be null when shape is empty, as it is then turned into a std::string.
    const char* letters;
};

bool Buttons(const std::string& font, const ButtonGlyph& glyph, bool withDisabled, std::vector<SkinImage>& out)
{
    struct Face
    {
        const char* suffix;
        uint32_t fill;
        uint32_t ink;
    };
    const Face faces[] = {{"", kButton, kWhite}, {"_p", kButtonPressed, kWhite}, {"_d", kButtonDisabled, kGlyphDisabled}};
    for (const Face& face : faces)
    {
        // Skips the "_d" face. The first test also keeps the second from reading past the end of
        // the empty suffix.
        if (!withDisabled && face.suffix[0] == '_' && face.suffix[1] == 'd')
            continue;
        SkinImage image = Canvas(std::string(glyph.name) + face.suffix, 64);
        image.canvas.Fill(Box(1, 1, 63, 63, 13), 0xE0FFFFFF);
        // The border box lies under the whole face, and the fills are translucent, so its white
        // lightens them, the disabled one most.
        image.canvas.Fill(Box(3, 3, 61, 61, 11), face.fill);
        if (glyph.shape)
            image.canvas.Fill(glyph.shape, face.ink);
        else if (!Letters(image.canvas, font, glyph.letters, 34, 32, 32, face.ink))
            return false;
        // Each face is appended as soon as it is done, so a failure on a later one leaves the
        // earlier faces in out.
        out.push_back(std::move(image));
    }
    return true;
}

// ---- Traffic ----

SkinImage TrafficLight(const std::string& name, uint32_t colour)
{
    SkinImage image = Canvas(name, 32);
    image.canvas.Fill(Disc(16, 16, 14), kRim);
    image.canvas.Fill(Disc(16, 16, 12), colour);
    // A faint highlight, about 38 % white, towards the upper left makes the disc look round.
    image.canvas.Fill(Disc(12, 12, 3.5), 0x60FFFFFF);
    return image;
}

SkinImage Warning(const std::string& name, const Shape& symbol)
{
    SkinImage image = Canvas(name, 32);
    const Shape outer = Polygon({{16, 1.5}, {31, 28.5}, {1, 28.5}});
    // Enlarging about (16, 19) keeps the rim inside the picture: the tip moves up to about 0.4 and
    // the base down to about 29.1.
    image.canvas.Fill(Scaled(outer, 16, 19, 1.06), kRim);
    image.canvas.Fill(outer, kRed);
    // The white triangle leaves the red one visible as a border; the symbol should keep near its
    // middle, since the space narrows towards the top.
    image.canvas.Fill(Polygon({{16, 8.5}, {25.5, 25.5}, {6.5, 25.5}}), kWhite);
    image.canvas.Fill(symbol, kDark);
    return image;
}
} // namespace

bool MakeCategorySettingIcons(const std::string& fontPath, std::vector<SkinImage>& out)
{
    for (const Category& c : PoiCategoryIcons())
    {
        // The default entry has code 0 but is written as "sett_poi_7000"; the other entries keep
        // their own code.
        const uint32_t code = c.code != 0 ? c.code : kOtherCategory;
        if (!Badge(fontPath, c, "sett_poi_" + std::to_string(code), out))
            return false;
    }
    return true;
}

bool MakeStyleIcons(const std::string& fontPath, std::vector<SkinImage>& out)
{
    for (const Category& c : PoiCategoryIcons())
        if (!Badge(fontPath, c, c.name, out))
            return false;

    // The favourite without its own picture.
    {
        SkinImage fav = Canvas("fav", 32);
        // A larger star of almost the same proportions serves as the rim, 2.5 pixels longer at the
        // tips.
        fav.canvas.Fill(Star(16, 17, 15.5, 7), kRim);
        fav.canvas.Fill(Star(16, 17, 13, 5.6), kYellow);
        out.push_back(std::move(fav));
    }
    // City relies on this range: the names run from "city1b" to "city5b", and its size steps at 3
    // and 5 are made for it.
    for (int n = 1; n <= 5; ++n)
        out.push_back(City(n));

    out.push_back(Arrow("gps_arrow", 64, kBlue));
    out.push_back(Arrow("direction", 32, kWhite));
    out.push_back(Cursor());
    out.push_back(Mark());
    out.push_back(Lock());
    out.push_back(NoMap());
    out.push_back(Recording(true));
    out.push_back(Recording(false));
    out.push_back(SpeedSign("speed_sign_under", kWhite));
    out.push_back(SpeedSign("speed_sign_near", 0xFFFFE680));
    out.push_back(SpeedSign("speed_sign_over", 0xFFF6B4B4));

    // The last two arguments are crossed and arrows: only the data state has arrows, and only the
    // disconnected one is crossed out.
    out.push_back(Signal("gprs_data", kBlue, false, true));
    out.push_back(Signal("gprs_connected", kGreen, false, false));
    out.push_back(Signal("gprs_disconnected", kGrey, true, false));
    out.push_back(Battery("battery_full", 1.0, kGreen, false));
    out.push_back(Battery("battery_high", 0.75, kGreen, false));
    out.push_back(Battery("battery_medium", 0.5, kYellow, false));
    out.push_back(Battery("battery_low", 0.25, kOrange, false));
    // With level 0 the red is never painted; the picture is the empty case.
    out.push_back(Battery("battery_empty", 0.0, kRed, false));
    out.push_back(Battery("battery_acon", 1.0, kGreen, true));

    out.push_back(BarIcon("bar_distance", Union({Segment(6, 16, 23, 16, 1.6), Polygon({{20, 10}, {27, 16}, {20, 22}}),
                                                 Box(5, 9, 7.5, 23)})));
    // The box cuts the ring below y = 20.5 to leave a half dial. Needle and hub are added after
    // the cut, so they stay whole.
    out.push_back(BarIcon("bar_speed", Union({Minus(Ring(16, 20, 8.5, 11.5), Box(0, 20.5, 32, 32)),
                                              Segment(16, 20, 22, 12.5, 1.6), Disc(16, 20, 2.5)})));
    out.push_back(BarIcon("bar_elevation", Polygon({{4, 25}, {12, 11}, {16, 17}, {20, 8}, {28, 25}})));

    const ButtonGlyph buttons[] = {
        {"btn_menu", Union({Box(16, 19, 48, 24, 2.5), Box(16, 30, 48, 35, 2.5), Box(16, 41, 48, 46, 2.5)}), nullptr},
        {"btn_route", Union({Segment(17, 47, 27, 30, 3), Segment(27, 30, 37, 36, 3), Segment(37, 36, 47, 17, 3),
                             Disc(17, 47, 5), Disc(47, 17, 5)}),
         nullptr},
        {"btn_popup", Union({Disc(20, 32, 4.5), Disc(32, 32, 4.5), Disc(44, 32, 4.5)}), nullptr},
        {"btn_altroute", Union({Segment(32, 52, 32, 34, 3), Segment(32, 34, 20, 14, 3), Segment(32, 34, 44, 14, 3)}),
         nullptr},
    };
    // The map buttons get two pictures each, normal and pressed; the zoom buttons further down get
    // a disabled one as well.
    for (const ButtonGlyph& b : buttons)
        if (!Buttons(fontPath, b, /*withDisabled=*/false, out))
            return false;
    // "zoom_auto" is the one button here drawn with a letter, so it is the one that can fail on
    // the font.
    const ButtonGlyph zoom[] = {
        {"zoom_in", Plus(32, 32, 16, 3.5), nullptr},
        {"zoom_out", Box(16, 28.5, 48, 35.5, 2), nullptr},
        {"zoom_auto", nullptr, "A"},
    };
    for (const ButtonGlyph& b : zoom)
        if (!Buttons(fontPath, b, /*withDisabled=*/true, out))
            return false;

    out.push_back(TrafficLight("traffic_green", kGreen));
    out.push_back(TrafficLight("traffic_gray", kGrey));
    out.push_back(TrafficLight("traffic_red", kRed));
    out.push_back(TrafficLight("traffic_yellow", kYellow));
    out.push_back(Warning("tmc_accident", Union({Segment(12.5, 14, 19.5, 22, 1.5), Segment(19.5, 14, 12.5, 22, 1.5)})));
    out.push_back(Warning("tmc_caution", Union({Segment(16, 12.5, 16, 18.5, 1.6), Disc(16, 22, 1.6)})));
    // Three blocks 4 wide in a row, half a pixel apart, stand low in the triangle where it is wide
    // enough.
    out.push_back(Warning("tmc_jam", Union({Box(9.5, 19, 13.5, 23, 0.8), Box(14, 19, 18, 23, 0.8),
                                            Box(18.5, 19, 22.5, 23, 0.8)})));
    out.push_back(Warning("tmc_roadworks", Union({Segment(11, 23, 17, 14, 1.3), Box(16, 12.5, 21, 15.5, 0.8),
                                                  Box(9, 22.5, 23, 24)})));
    // Reached only when every text was drawn; the pictures made of shapes alone report no failure.
    return true;
}
