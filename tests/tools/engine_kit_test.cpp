// The kit step that packs the map engine's files: the map icons drawn by
// skinimg land at the top of "app/engine.fpak", where the map looks for them
// ("/" and the name), as the pictures the generator draws.
#include "core/fsys.h"
#include "gui/png_image.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kit_step_util.h"
#include "tools/skinimg/map_icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

TEST(EngineKitStep, PacksTheGeneratedMapIconsAtTheTop)
{
    TempDir kit;
    fsys::CFileSystem fs;
    ASSERT_TRUE(BuildAndMountKitPack("30-engine", kit, "app/engine.fpak", fs, u"/"));
    EXPECT_TRUE(fs.Open(u"/README.md").IsEmpty());

    std::vector<SkinImage> drawn;
    MakeMapIcons(drawn);
    ASSERT_EQ(drawn.size(), 8u);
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
