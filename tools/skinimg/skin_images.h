// The default skin's own pictures, drawn in code: the flat icons of the
// confirmation box's menus and of the main menu and the check-box marks
// (`skinimg DIR` writes them as PNG files into DIR: data/skins/img/ holds
// the result), and the splash screen's title picture and partner logo
// (`skinimg --splash DIR`: data/splash/img/). Nothing here is copied from
// elsewhere. Text is drawn with a font file given by path (DejaVu Sans Bold
// from fonts-dejavu-core).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An RGBA picture of words 0xAARRGGBB, rows from the top, drawn with 4 x 4
// samples per pixel so that edges come out smooth.
class SkinCanvas
{
public:
    SkinCanvas(int width, int height, uint32_t background = 0);

    // Covers the points (in pixels, origin at the top-left corner) for which
    // inside answers true with the colour, blended by coverage and alpha.
    void Fill(const std::function<bool(double x, double y)>& inside, uint32_t colour);
    // Draws a text with its baseline's left end at x, y; the pixel height of
    // the font's em. False when the font cannot be read.
    bool DrawText(const std::string& fontPath, const std::string& utf8, int pixelSize, double x, double y,
                  uint32_t colour);
    // The width the text would take.
    static int MeasureText(const std::string& fontPath, const std::string& utf8, int pixelSize);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const std::vector<uint32_t>& Pixels() const { return m_pixels; }

private:
    void Blend(int x, int y, uint32_t colour, double coverage);

    int m_width;
    int m_height;
    std::vector<uint32_t> m_pixels;
};

struct SkinImage
{
    std::string name; // file name without ".png"
    SkinCanvas canvas;
};

// Every picture of the default skin. False when a text could not be drawn.
bool MakeSkinImages(const std::string& fontPath, std::vector<SkinImage>& out);
// The splash pack's pictures: "splash_title" and "partnerlogo".
bool MakeSplashImages(const std::string& fontPath, std::vector<SkinImage>& out);

// The main menu's pictures, appended to out: every icon its trees show, in
// the normal ("X") and pressed ("X_p") looks, the dimmed looks ("X_d",
// "X_d_p") of the icons whose items can be disabled, a badge per
// point-of-interest category ("ico_poi_7311"), a wide badge per voice
// language ("ico_eng", pressed "ico_p_eng"), the speaker pictures ("female", "male",
// "unknown") and the page arrows ("arrow_left", "arrow_right"). Names already in out are not drawn again.
bool MakeMenuIcons(const std::string& fontPath, std::vector<SkinImage>& out);
