/*
 * Paints predicates and text onto pixel canvases and assembles the skin's and splash screen's
 * named pictures. Fill counts the samples of each pixel that lie inside a shape, DrawText takes
 * the coverage from FreeType's glyph bitmaps, and both hand it to Blend, the one place that
 * changes pixels after construction. Paint order matters, as later fills cover earlier ones.
 * MeasureText and DrawText share one glyph walk, so a text centred by its measured width is laid
 * out with the same advances. A font failure travels up as false through the functions that make
 * the pictures.
 */
#include "tools/skinimg/skin_images.h"
#include "tools/skinimg/style_icons.h"

#include "tools/skinimg/nav_images.h"

#include "core/text_convert.h"
#include "tools/skinimg/common_icons.h"
#include "tools/skinimg/skin_shapes.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Samples along each side of a pixel: 16 in all, so coverage moves in steps of 1/16. The cost of
// Fill grows with the square of this number.
constexpr int kSamples = 4;

using namespace skin_shapes;

// --- colours ---

constexpr uint32_t kIconColour = kIconNormal;
constexpr uint32_t kFieldBack = 0xFF26343F;
constexpr uint32_t kFrame = 0xFF5A7A96;
constexpr uint32_t kMuted = kIconDimmed;
constexpr uint32_t kAccent = 0xFFE0A030;
constexpr uint32_t kGreen = 0xFF5FA84F;
constexpr uint32_t kRoad = 0xFF3C4650;
constexpr uint32_t kSubtitle = 0xFF8FB3D1;

// A check-box mark: a framed box, ticked or not.
SkinImage CheckMark(const std::string& name, bool ticked, uint32_t frame, uint32_t tick)
{
    SkinImage image{name, SkinCanvas(40, 40)};
    image.canvas.Fill(Box(2, 2, 38, 38, 5), frame);
    // Painting the smaller field over the full box leaves a frame 3 pixels wide.
    image.canvas.Fill(Box(5, 5, 35, 35, 3), kFieldBack);
    if (ticked)
        image.canvas.Fill(Union({Segment(10, 21, 17, 28, 3), Segment(17, 28, 30, 12, 3)}), tick);
    return image;
}

bool TitlePicture(const std::string& font, SkinImage& out)
{
    out.name = "splash_title";
    SkinCanvas& c = out.canvas;
    // A road running into the distance under the title, an arrow on it.
    // The bottom stays plain for the progress bar and its text.
    c.Fill(Polygon({{250, 400}, {550, 400}, {414, 250}, {386, 250}}), kRoad);
    // The dashes grow longer and wider towards the viewer: the first runs from y = 258 to 267, the
    // last from 374 to 395, still on the road that ends at 400.
    for (int i = 0; i < 5; i++)
    {
        const double y0 = 258 + i * 29;
        const double y1 = y0 + 9 + i * 3;
        c.Fill(Polygon({{399 - i * 0.6, y0}, {401 + i * 0.6, y0}, {402 + i * 1.2, y1}, {398 - i * 1.2, y1}}), kAccent);
    }
    c.Fill(Polygon({{400, 280}, {432, 350}, {400, 334}, {368, 350}}), kGreen);

    const std::string title = "Velquor";
    const std::string subtitle = "turn-by-turn navigation";
    const int titleWidth = SkinCanvas::MeasureText(font, title, 110);
    const int subtitleWidth = SkinCanvas::MeasureText(font, subtitle, 30);
    // MeasureText answers 0 on failure, so this stops before a title is placed by a meaningless
    // width.
    if (titleWidth <= 0 || subtitleWidth <= 0)
        return false;
    return c.DrawText(font, title, 110, (800 - titleWidth) / 2.0, 170, kIconColour)
        && c.DrawText(font, subtitle, 30, (800 - subtitleWidth) / 2.0, 220, kSubtitle);
}

bool PartnerLogo(const std::string& font, SkinImage& out)
{
    out.name = "partnerlogo";
    SkinCanvas& c = out.canvas;
    c.Fill(Box(0, 0, 320, 72, 10), kFrame);
    c.Fill(Box(3, 3, 317, 69, 8), kFieldBack);
    return c.DrawText(font, "Map data", 18, 18, 28, kMuted)
        && c.DrawText(font, "\xC2\xA9 OpenStreetMap contributors", 16, 18, 56, kIconColour);
}
} // namespace

SkinCanvas::SkinCanvas(int width, int height, uint32_t background)
    : m_width(width), m_height(height), m_pixels(static_cast<size_t>(width) * height, background)
{
}

void SkinCanvas::Blend(int x, int y, uint32_t colour, double coverage)
{
    // Clipping here lets glyphs and shapes overhang the canvas without a check by the caller.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || coverage <= 0)
        return;
    // Straight (not premultiplied) alpha, source over destination.
    uint32_t& d = m_pixels[static_cast<size_t>(y) * m_width + x];
    const double sa = ((colour >> 24) & 0xFF) / 255.0 * std::min(coverage, 1.0);
    const double da = ((d >> 24) & 0xFF) / 255.0;
    // Half-covered opaque white over opaque black gives sa = 0.5 and oa = 1, and each channel
    // becomes 127.5, rounded to 128.
    const double oa = sa + da * (1 - sa);
    // Nothing is visible in either colour, and the division by oa below would fail.
    if (oa <= 0)
        return;
    uint32_t result = static_cast<uint32_t>(std::lround(oa * 255)) << 24;
    for (int shift : {16, 8, 0})
    {
        const double sc = ((colour >> shift) & 0xFF);
        const double dc = ((d >> shift) & 0xFF);
        // Dividing by oa returns to straight alpha. Over a transparent pixel da is 0 and the
        // source colour comes out unchanged, so smooth edges carry no dark fringe.
        const double oc = (sc * sa + dc * da * (1 - sa)) / oa;
        result |= static_cast<uint32_t>(std::clamp<long>(std::lround(oc), 0, 255)) << shift;
    }
    d = result;
}

void SkinCanvas::Fill(const std::function<bool(double x, double y)>& inside, uint32_t colour)
{
    for (int y = 0; y < m_height; y++)
        for (int x = 0; x < m_width; x++)
        {
            int hits = 0;
            // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel. A box edge at x = 0.5
            // therefore takes two of the four columns, a coverage of 0.5. Overlapping parts joined
            // by Union count once, while separate fills in a translucent colour would add up.
            for (int sy = 0; sy < kSamples; sy++)
                for (int sx = 0; sx < kSamples; sx++)
                    hits += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) ? 1 : 0;
            Blend(x, y, colour, static_cast<double>(hits) / (kSamples * kSamples));
        }
}

namespace
{
// Runs the glyphs of a text through a callback with the pen position; false
// when the font cannot be opened.
bool WalkGlyphs(const std::string& fontPath, const std::string& utf8, int pixelSize,
                const std::function<void(FT_GlyphSlot glyph, double penX)>& each, double& width)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    // The zero width makes FreeType use pixelSize for both directions. The size is set only if the
    // face opened.
    bool ok = FT_New_Face(library, fontPath.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, pixelSize) == 0;
    double pen = 0;
    if (ok)
    {
        const CStr text = Utf8ToWide(utf8.c_str(), utf8.size());
        for (u32 i = 0; i < text.GetLength(); i++)
        {
            // A character that fails to load is left out and takes no room; the text still counts
            // as drawn.
            if (FT_Load_Char(face, text[i], FT_LOAD_RENDER) != 0)
                continue;
            // The slot is overwritten by the next load, so the callback must use the glyph before
            // it returns.
            each(face->glyph, pen);
            // The advance is in 64ths of a pixel: 1216 means 19 pixels. The pen keeps the
            // fraction, so rounding errors do not add up.
            pen += face->glyph->advance.x / 64.0;
        }
        FT_Done_Face(face);
    }
    // Closing the library also releases a face that opened but could not be sized.
    FT_Done_FreeType(library);
    width = pen;
    return ok;
}
} // namespace

bool SkinCanvas::DrawText(const std::string& fontPath, const std::string& utf8, int pixelSize, double x, double y,
                          uint32_t colour)
{
    double width = 0;
    return WalkGlyphs(
        fontPath, utf8, pixelSize,
        [&](FT_GlyphSlot glyph, double penX) {
            const FT_Bitmap& b = glyph->bitmap;
            const int left = static_cast<int>(std::lround(x + penX)) + glyph->bitmap_left;
            // bitmap_top counts upwards from the baseline while y grows downwards, hence the
            // subtraction.
            const int top = static_cast<int>(std::lround(y)) - glyph->bitmap_top;
            // Rows in the buffer are pitch bytes apart, which may be more than the glyph's width;
            // each byte is a coverage from 0 to 255.
            for (unsigned row = 0; row < b.rows; row++)
                for (unsigned col = 0; col < b.width; col++)
                    Blend(left + static_cast<int>(col), top + static_cast<int>(row), colour,
                          b.buffer[static_cast<size_t>(row) * static_cast<size_t>(std::abs(b.pitch)) + col] / 255.0);
        },
        width);
}

int SkinCanvas::MeasureText(const std::string& fontPath, const std::string& utf8, int pixelSize)
{
    double width = 0;
    // An empty text also measures 0, so callers cannot tell it from a font that failed.
    if (!WalkGlyphs(fontPath, utf8, pixelSize, [](FT_GlyphSlot, double) {}, width))
        return 0;
    return static_cast<int>(std::lround(width));
}

bool MakeSkinImages(const std::string& fontPath, std::vector<SkinImage>& out)
{
    out.clear();
    const std::pair<const char*, Shape> icons[] = {
        {"ico_exit", PowerIcon()},       {"ico_minimize", MinimizeIcon()}, {"ico_search", SearchIcon()},
        {"ico_ok", OkIcon()},            {"ico_settings", GearIcon()},     {"ico_navigateto", NavigateIcon()},
        {"ico_saveas", DiskIcon()},      {"ico_home", HomeIcon()},         {"ico_office", OfficeIcon()},
        {"ico_fav", StarIcon()},         {"ico_waypoint", PinIcon()},      {"ico_dest", FlagIcon()},
    };
    for (const auto& [name, shape] : icons)
    {
        out.push_back(FlatIcon(name, shape, kIconColour));
        out.push_back(FlatIcon(std::string(name) + "_p", shape, kIconPressed));
    }
    out.push_back(CheckMark("chb_off", false, kFrame, kIconColour));
    out.push_back(CheckMark("chb_on", true, kFrame, kIconPressed));
    out.push_back(CheckMark("chb_off_d", false, kRoad, kMuted));
    out.push_back(CheckMark("chb_on_d", true, kRoad, kMuted));
    // These calls append, so the clear above must come first. The chain stops at the first failure
    // and leaves the pictures made so far in out.
    return MakeMenuIcons(fontPath, out) && MakeNavImages(fontPath, out) && MakeCategorySettingIcons(fontPath, out);
}

bool MakeSplashImages(const std::string& fontPath, std::vector<SkinImage>& out)
{
    out.clear();
    // Transparent around the drawing: the splash screen's own fill shows
    // through, so flat areas are not dithered and other screen shapes match.
    SkinImage title{"", SkinCanvas(800, 480)};
    SkinImage logo{"", SkinCanvas(320, 72)};
    // Nothing is appended until both pictures are complete, so a failure leaves out empty.
    if (!TitlePicture(fontPath, title) || !PartnerLogo(fontPath, logo))
        return false;
    out.push_back(std::move(title));
    out.push_back(std::move(logo));
    return true;
}
