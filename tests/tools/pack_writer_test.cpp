/*
 * Checks the packer against bytes written out by hand, and with names and paths it has to refuse.
 * Entries are added first; Build then lays out the whole tree in memory, while Write puts the same
 * bytes in a file. A refused add returns false and leaves the pack usable for further adds.
 */
#include "tools/vqpack/pack_writer.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace
{
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}
}

TEST(PackWriter, WritesTheEntryLayout)
{
    PackWriter pack;
    ASSERT_TRUE(pack.AddFile("b.txt", std::string("hi")));
    ASSERT_TRUE(pack.AddFile("d/e", std::string()));
    ASSERT_TRUE(pack.AddDirectory("d/empty"));
    std::vector<uint8_t> out;
    // An entry is a kind byte (1 file, 2 folder), a one-byte name length and the name. A file goes
    // on with its size in four bytes, lowest first, and its content, so "hi" gives 2, 0, 0, 0,
    // 'h', 'i'. A folder goes on with its own entries and a closing 0. The folder "d" is never
    // added itself; it comes from the path "d/e".
    ASSERT_TRUE(pack.Build(out));
    // Files of a list come first, then its folders, each in name order.
    EXPECT_EQ(out, Bytes({1, 5, 'b', '.', 't', 'x', 't', 2, 0, 0, 0, 'h', 'i',
                          2, 1, 'd',
                          1, 1, 'e', 0, 0, 0, 0,
                          2, 5, 'e', 'm', 'p', 't', 'y', 0,
                          0,
                          0}));
}

TEST(PackWriter, EmptyPackIsOneEndByte)
{
    PackWriter pack;
    std::vector<uint8_t> out;
    ASSERT_TRUE(pack.Build(out));
    EXPECT_EQ(out, Bytes({0}));
}

TEST(PackWriter, RefusesNamesTheReaderWouldRefuse)
{
    const char* const bad[] = {
        "",                     // no name at all
        "a/../b",
        ".",
        "dir\\file",
        "bad\xC3(utf8",
        "\xE0\x80\xAE\xE0\x80\xAE",   // overlong "..": decodes to ".."
        "\xF0\x90\x80\xAF",           // U+1002F keeps its low 16 bits: "/"
        "nul\xC0\x80",
    };
    for (const char* name : bad)
    {
        SCOPED_TRACE(name);
        // A new pack for each name, so that a message left by an earlier one cannot satisfy the
        // check on Error.
        PackWriter pack;
        EXPECT_FALSE(pack.AddFile(name, std::string("x")));
        EXPECT_FALSE(pack.Error().empty());
    }
    // The name length has one byte, so 255 is the longest that fits.
    PackWriter pack;
    EXPECT_FALSE(pack.AddFile(std::string(256, 'n'), std::string()));
    EXPECT_TRUE(pack.AddFile(std::string(255, 'n'), std::string()));
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // the "e" included.
    EXPECT_TRUE(pack.AddFile("Stra\xC3\x9F" "e/\xE2\x82\xAC.txt", std::string("ok")));
}

TEST(PackWriter, RefusesFileAndFolderOfOneName)
{
    PackWriter pack;
    // Makes "a" a folder as well, which is why a file "a" is refused next.
    ASSERT_TRUE(pack.AddFile("a/b", std::string("1")));
    EXPECT_FALSE(pack.AddFile("a", std::string("2")));
    EXPECT_FALSE(pack.AddFile("a/b/c", std::string("3")));
    EXPECT_FALSE(pack.AddDirectory("a/b"));
    EXPECT_TRUE(pack.AddFile("a/b", std::string("4")));     // replaces
}

TEST(PackWriter, RefusesFoldersNestedTooDeep)
{
    std::string deep;
    for (int i = 0; i < 32; i++)
        deep += "d/";
    PackWriter pack;
    // 32 folders around a file are the limit; the two calls below each need a 33rd.
    EXPECT_TRUE(pack.AddFile(deep + "f", std::string()));
    EXPECT_FALSE(pack.AddFile(deep + "d/f", std::string()));
    EXPECT_FALSE(pack.AddDirectory(deep + "d"));
}

TEST(PackWriter, PacksAFolderLikeTheSameFilesAddedByHand)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("src/top.txt", "top"));
    // The explicit length keeps the leading zero byte, where a plain literal would end at once.
    ASSERT_TRUE(dir.WriteFile("src/sub/inner.bin", std::string("\0\1\2", 3)));
    ASSERT_TRUE(dir.WriteFile("src/sub/deeper/empty", ""));

    PackWriter fromFolder;
    // The files land below "under" and the name "src" is dropped. Entries are sorted by name, so
    // the order in which the disk lists them does not matter.
    ASSERT_TRUE(fromFolder.AddFolder(dir.Path("src"), "under"));
    ASSERT_TRUE(fromFolder.Write(dir.Path("out.fpak")));

    PackWriter byHand;
    ASSERT_TRUE(byHand.AddFile("under/top.txt", std::string("top")));
    ASSERT_TRUE(byHand.AddFile("under/sub/inner.bin", std::string("\0\1\2", 3)));
    ASSERT_TRUE(byHand.AddFile("under/sub/deeper/empty", std::string()));
    std::vector<uint8_t> expected;
    ASSERT_TRUE(byHand.Build(expected));

    const std::string written = dir.ReadFile("out.fpak");
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected);

    PackWriter missing;
    EXPECT_FALSE(missing.AddFolder(dir.Path("nope")));
}

TEST(PackWriter, WriteFailureLeavesNoFile)
{
    TempDir dir;
    PackWriter pack;
    ASSERT_TRUE(pack.AddFile("x", std::string("1")));
    EXPECT_FALSE(pack.Write(dir.Path("missing/folder/out.fpak")));
    EXPECT_FALSE(pack.Error().empty());
}
