/*
 * Runs the vqpack command as a separate process, then mounts the pack it wrote and reads the files
 * back through the program's own file system. Packing and reading are thus checked against each
 * other, and failures through the exit status.
 */
#include "core/fsys.h"
#include "core/text_convert.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
int RunVqpack(const std::string& args)
{
    // The text goes through a shell, so callers must quote their paths.
    const std::string command = std::string(VQ_BINARY_DIR) + "/tools/vqpack " + args + " 2>/dev/null";
    return std::system(command.c_str());
}

std::string Read(fsys::CFileSystem& fs, const char* path)
{
    CStrA bytes;
    // The marker keeps a file that cannot be read apart from an empty one, which the empty.txt
    // check relies on.
    if (!fs.Open(Utf8ToWide(CStrA(path))).ReadAll(bytes))
        return "<missing>";
    return std::string(bytes.GetData(), bytes.GetLength());
}
}

TEST(VqpackCommand, PacksAFolderThatMountsBack)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("src/strings.xml", "<strings/>"));
    ASSERT_TRUE(dir.WriteFile("src/eng/kbd.xml", "<kbd/>"));
    ASSERT_TRUE(dir.WriteFile("src/eng/empty.txt", ""));
    ASSERT_EQ(RunVqpack("'" + dir.Path("src") + "' '" + dir.Path("loc.fpak") + "'"), 0);

    fsys::CFileSystem fs;
    ASSERT_EQ(fs.MountPackFile(u"/loc", Utf8ToWide(CStrA(dir.Path("loc.fpak").c_str()))),
              fsys::PackResult::Ok);
    EXPECT_EQ(Read(fs, "/loc/strings.xml"), "<strings/>");
    EXPECT_EQ(Read(fs, "/loc/eng/kbd.xml"), "<kbd/>");
    EXPECT_EQ(Read(fs, "/loc/eng/empty.txt"), "");
}

TEST(VqpackCommand, FailsOnBadArguments)
{
    TempDir dir;
    EXPECT_NE(RunVqpack(""), 0);
    EXPECT_NE(RunVqpack("'" + dir.Path("missing") + "' '" + dir.Path("out.fpak") + "'"), 0);
}
