// The recording's writer: blocks reach the file at the threshold and at the
// end, a file that could not be opened is tried again at the next block, and
// a write that fails drops its block instead of buffering without end.
#include "platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tracks/binary_file_writer.h"

#include <gtest/gtest.h>

#include <string>

TEST(BinaryFileWriter, BlocksReachTheFileAtTheThresholdAndAtTheEnd)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("a.bin", "old"));
    {
        CBinaryFileWriter writer(dir.Path("a.bin"), /*append=*/true);
        ASSERT_TRUE(writer.IsOpen());
        writer.SetThreshold(4);
        writer.Write(reinterpret_cast<const u8*>("xyz"), 3);
        EXPECT_EQ(dir.ReadFile("a.bin"), "old");
        EXPECT_EQ(writer.GetBufferedCount(), 3u);
        writer.Write(CStrA("12"));
        EXPECT_EQ(dir.ReadFile("a.bin"), "oldxyz12");
        EXPECT_EQ(writer.GetBufferedCount(), 0u);
        writer.Write(CStrA("!"));
        writer.Write(CStrA(""));
    }
    EXPECT_EQ(dir.ReadFile("a.bin"), "oldxyz12!");
    // Without the append flag the file starts empty.
    {
        CBinaryFileWriter writer(dir.Path("a.bin"), /*append=*/false);
        writer.Write(CStrA("new"));
    }
    EXPECT_EQ(dir.ReadFile("a.bin"), "new");
}

TEST(BinaryFileWriter, AFileThatCouldNotBeOpenedIsTriedAgain)
{
    TempDir dir;
    CBinaryFileWriter writer(dir.Path("later/a.bin"), /*append=*/false);
    EXPECT_FALSE(writer.IsOpen());
    writer.SetThreshold(2);
    writer.Write(CStrA("ab"));
    // Dropped, not kept: nothing waits in the buffer.
    EXPECT_EQ(writer.GetBufferedCount(), 0u);
    ASSERT_TRUE(plat::MakeDirectories(dir.Path("later")));
    writer.Write(CStrA("cd"));
    EXPECT_TRUE(writer.IsOpen());
    EXPECT_EQ(dir.ReadFile("later/a.bin"), "cd");
}

TEST(BinaryFileWriter, FailedWritesAreDroppedNotBuffered)
{
    // Every write to /dev/full fails with "no space".
    CBinaryFileWriter writer("/dev/full", /*append=*/true);
    ASSERT_TRUE(writer.IsOpen());
    writer.SetThreshold(40);
    const std::string record(40, 'r');
    for (int i = 0; i < 5; ++i)
    {
        writer.Write(reinterpret_cast<const u8*>(record.data()), 40);
        EXPECT_EQ(writer.GetBufferedCount(), 0u);
    }
    EXPECT_FALSE(writer.Sync());
}
