// skinimg: draws the default skin's own pictures (menu icons, check-box
// marks), the splash screen's (title and partner logo), or the map's icons
// and the icons its style files name, and writes them as PNG files.
//
//   skinimg OUTPUT_DIR [FONT.ttf]
//   skinimg --splash OUTPUT_DIR [FONT.ttf]
//   skinimg --map-icons OUTPUT_DIR [FONT.ttf]
//
// The font defaults to DejaVu Sans Bold of fonts-dejavu-core. The files in
// data/skins/img/, data/splash/img/ and data/engine/ that this makes are
// written by it and committed.
#include "platform/safe_file.h"
#include "tools/apiwrite/png_encoder.h"
#include "tools/skinimg/map_icons.h"
#include "tools/skinimg/skin_images.h"
#include "tools/skinimg/style_icons.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
bool WriteImages(const std::string& folder, const std::vector<SkinImage>& images)
{
    for (const SkinImage& image : images)
    {
        std::vector<uint8_t> png;
        const std::string path = folder + "/" + image.name + ".png";
        if (!EncodeArgbPng(static_cast<uint32_t>(image.canvas.Width()), static_cast<uint32_t>(image.canvas.Height()),
                           image.canvas.Pixels().data(), png)
            || !plat::WriteFileSynced(path, png.data(), png.size()))
        {
            std::fprintf(stderr, "skinimg: cannot write %s\n", path.c_str());
            return false;
        }
    }
    std::printf("skinimg: %zu pictures in %s\n", images.size(), folder.c_str());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<SkinImage> images;
    const std::string defaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--map-icons") == 0)
    {
        const std::string font = argc > 3 ? argv[3] : defaultFont;
        MakeMapIcons(images);
        if (!MakeStyleIcons(font, images))
        {
            std::fprintf(stderr, "skinimg: cannot draw text with %s\n", font.c_str());
            return 1;
        }
        return WriteImages(argv[2], images) ? 0 : 1;
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--splash") == 0)
    {
        const std::string font = argc > 3 ? argv[3] : defaultFont;
        if (!MakeSplashImages(font, images))
        {
            std::fprintf(stderr, "skinimg: cannot draw text with %s\n", font.c_str());
            return 1;
        }
        return WriteImages(argv[2], images) ? 0 : 1;
    }
    if (argc < 2 || argc > 3 || argv[1][0] == '-')
    {
        std::fprintf(stderr,
                     "usage: skinimg OUTPUT_DIR [FONT.ttf]\n       skinimg --splash OUTPUT_DIR [FONT.ttf]\n"
                     "       skinimg --map-icons OUTPUT_DIR [FONT.ttf]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string font = argc > 2 ? argv[2] : defaultFont;
    if (!MakeSkinImages(font, images))
    {
        std::fprintf(stderr, "skinimg: cannot draw text with %s\n", font.c_str());
        return 1;
    }
    return WriteImages(folder, images) ? 0 : 1;
}
