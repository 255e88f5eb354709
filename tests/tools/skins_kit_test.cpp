// The kit step that compiles data/skins: its pack holds every description as
// a dialog file and every image as an ".api" image, found where the program
// looks for them.
#include "core/fsys.h"
#include "gui/resource_locator.h"
#include "gui/sdf_format.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kit_step_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(SkinsKitStep, PacksCompiledSkinsAndImages)
{
    TempDir kit;
    fsys::CFileSystem fs;
    ASSERT_TRUE(BuildAndMountKitPack("30-skins", kit, "app/common.fpak", fs, u"/skins_common"));
    ResourceLocator locator(&fs);
    locator.SetLayoutSuffix(u"_n");

    CStrA bytes;
    ASSERT_TRUE(locator.LoadDialogFile(u"screen", bytes));
    EXPECT_EQ(bytes.GetAt(3), sdf::kVersionScreen);
    ASSERT_TRUE(locator.LoadDialogFile(u"skintest", bytes));
    EXPECT_EQ(bytes.GetAt(3), sdf::kVersionDialog);
    ASSERT_TRUE(locator.LoadImageHead(u"ok_icon", bytes, 12));
    EXPECT_EQ(std::string(bytes.GetData(), 3), "API");
    EXPECT_EQ(bytes.GetLength(), 12u);
}
