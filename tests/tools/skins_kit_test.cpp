// The kit step that compiles data/skins: its pack holds every description as
// a dialog file and every image as an ".api" image, found where the program
// looks for them.
#include "core/fsys.h"
#include "gui/resource_locator.h"
#include "gui/sdf_format.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(SkinsKitStep, PacksCompiledSkinsAndImages)
{
    TempDir kit;
    const std::string command = std::string(VQ_SOURCE_DIR) + "/scripts/kit.d/30-skins " + VQ_BINARY_DIR + " " +
                                kit.Root() + " " + VQ_SOURCE_DIR + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    fsys::CFileSystem fs;
    const std::string pack = kit.Path("app/common.fpak");
    ASSERT_EQ(fs.MountPackFile(u"/skins_common", CStr(std::u16string(pack.begin(), pack.end()).c_str())),
              fsys::PackResult::Ok);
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
