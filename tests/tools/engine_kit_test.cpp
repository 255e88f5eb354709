// The kit step that packs the map engine's files: the map icons drawn by
// skinimg land at the top of "app/engine.fpak", where the map looks for them
// ("/" and the name), as the pictures the generator draws.
#include "core/fsys.h"
#include "gui/png_image.h"
#include "tests/support/temp_dir.h"
#include "tools/skinimg/map_icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

TEST(EngineKitStep, PacksTheGeneratedMapIconsAtTheTop)
{
    TempDir kit;
    const std::string command = std::string(VQ_SOURCE_DIR) + "/scripts/kit.d/30-engine " + VQ_BINARY_DIR + " " +
                                kit.Root() + " " + VQ_SOURCE_DIR + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    fsys::CFileSystem fs;
    const std::string pack = kit.Path("app/engine.fpak");
    ASSERT_EQ(fs.MountPackFile(u"/", CStr(std::u16string(pack.begin(), pack.end()).c_str())), fsys::PackResult::Ok);
    EXPECT_TRUE(fs.Open(u"/README.md").IsEmpty());

    std::vector<SkinImage> drawn;
    MakeMapIcons(drawn);
    ASSERT_EQ(drawn.size(), 7u);
    for (const SkinImage& icon : drawn)
    {
        SCOPED_TRACE(icon.name);
        const std::string path = "/" + icon.name + ".png";
        const fsys::CFileRef file = fs.Open(CStr(std::u16string(path.begin(), path.end()).c_str()));
        ASSERT_FALSE(file.IsEmpty());
        CStrA bytes;
        ASSERT_TRUE(file.ReadAll(bytes));
        i32 width = 0;
        i32 height = 0;
        std::unique_ptr<u32[]> pixels;
        ASSERT_TRUE(DecodePng(bytes.GetBytes(), bytes.GetLength(), width, height, pixels));
        // Square, a power of two (a texture side), and what skinimg draws now:
        // the committed files are not stale.
        EXPECT_EQ(width, height);
        EXPECT_EQ(width & (width - 1), 0);
        ASSERT_EQ(width, icon.canvas.Width());
        ASSERT_EQ(height, icon.canvas.Height());
        EXPECT_TRUE(std::equal(pixels.get(), pixels.get() + width * height, icon.canvas.Pixels().begin()));
    }
}
