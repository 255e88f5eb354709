/*
 * Runs the built apiwrite tool through the shell and judges it by exit status and output file. The
 * good case encodes a PNG in memory, converts it with and without -z, then loads both files
 * through CGraphics and compares palettes and pixels. The bad cases need a non-zero exit.
 */
#include "gui/graphics.h"
#include "gui/image.h"
#include "tests/support/temp_dir.h"
#include "tools/apiwrite/png_encoder.h"
#include "tools/apiwrite/synthetic_image.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
int RunApiwrite(const std::string& args)
{
    // The arguments go to the shell as they are, so callers put paths in single quotes.
    const std::string command = std::string(VQ_BINARY_DIR) + "/tools/apiwrite " + args + " 2>/dev/null";
    return std::system(command.c_str());
}

CStrA Bytes(const std::string& s)
{
    // The explicit length keeps zero bytes inside binary files, where a C string would end.
    return CStrA(s.data(), static_cast<u32>(s.size()));
}
} // namespace

TEST(ApiwriteCommand, ConvertsAPngToTheImageTheProgramWouldLoad)
{
    TempDir dir;
    std::vector<uint32_t> pixels = MakePhotoLikeImage(40, 30);
    pixels[5] = 0x40FF0000; // one translucent pixel: the file gets an alpha plane
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodeArgbPng(40, 30, pixels.data(), png));
    ASSERT_TRUE(dir.WriteFile("in.png", std::string(png.begin(), png.end())));

    for (const char* option : {"", "-z "})
    {
        SCOPED_TRACE(option);
        ASSERT_EQ(RunApiwrite(std::string(option) + "'" + dir.Path("in.png") + "' '" + dir.Path("out.api") + "'"), 0);
        const std::string api = dir.ReadFile("out.api");
        ASSERT_GE(api.size(), 16u);
        EXPECT_EQ(api.substr(0, 3), "API");
        EXPECT_EQ(api[3], *option ? 3 : 1);

        CGraphics g;
        CImage* fromApi = g.LoadImage(Bytes(api));
        CImage* fromPng = g.LoadImage(Bytes(std::string(png.begin(), png.end())));
        ASSERT_NE(fromApi, nullptr);
        ASSERT_NE(fromPng, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(fromApi->Palette()), 768),
                  std::string(reinterpret_cast<const char*>(fromPng->Palette()), 768));
        // 40 * 30 = 1200 bytes of pixels, then 20 * 30 = 600 of alpha, half a byte for each pixel.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(fromApi->Pixels()), 40 * 30 + 20 * 30),
                  std::string(reinterpret_cast<const char*>(fromPng->Pixels()), 40 * 30 + 20 * 30));
        fromApi->Release();
        fromPng->Release();
    }
}

TEST(ApiwriteCommand, RefusesWhatIsNotAPng)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("in.png", "not a png"));
    EXPECT_NE(RunApiwrite("'" + dir.Path("in.png") + "' '" + dir.Path("out.api") + "'"), 0);
    EXPECT_EQ(dir.ReadFile("out.api"), "");
    EXPECT_NE(RunApiwrite(""), 0);
}
