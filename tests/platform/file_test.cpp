/*
 * Checks reading by offset: short reads at the end, refused opens, moving an open file, and
 * several threads sharing one file. Each test makes its files in its own TempDir, and a read is
 * judged by both the returned count and the bytes delivered.
 */
#include "platform/file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(RandomAccessFile, ReadsAtOffsetsAndStopsAtTheEnd)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("Data.bin", "0123456789"));
    plat::RandomAccessFile file;
    // The exact name is missing; the case-insensitive fallback finds it.
    ASSERT_TRUE(file.Open(dir.Path("data.BIN")));
    EXPECT_EQ(file.Size(), 10u);

    struct Case { uint64_t offset; size_t n; std::string expect; };
    // In the last case offset + n wraps round to 1, so a plain "offset + n <= size" check would
    // let it through.
    const Case cases[] = {
        {0, 4, "0123"},
        {6, 4, "6789"},
        {8, 5, "89"},     // short read at the end
        {10, 1, ""},      // at the end
        {~0ull - 2, 4, ""}, // an offset that would wrap
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        char buf[16] = {};
        size_t got = file.ReadAt(c.offset, buf, c.n);
        EXPECT_EQ(std::string(buf, got), c.expect);
    }
}

TEST(RandomAccessFile, RefusesMissingFilesAndFolders)
{
    TempDir dir;
    plat::RandomAccessFile file;
    EXPECT_FALSE(file.Open(dir.Path("missing")));
    // POSIX open() accepts a folder for reading, so refusing one takes a check of its own.
    EXPECT_FALSE(file.Open(dir.Root()));
    EXPECT_FALSE(file.Open(""));
    EXPECT_FALSE(file.IsOpen());
    char c = 0;
    EXPECT_EQ(file.ReadAt(0, &c, 1), 0u);
}

TEST(RandomAccessFile, MovedFileKeepsTheHandleAndThreadsReadAtOnce)
{
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 4096; i++)
        bytes.push_back(static_cast<char>(i * 7));
    ASSERT_TRUE(dir.WriteFile("f", bytes));
    plat::RandomAccessFile first;
    ASSERT_TRUE(first.Open(dir.Path("f")));
    plat::RandomAccessFile file(std::move(first));
    // The source must give up the handle, or both objects would close it.
    EXPECT_FALSE(first.IsOpen());
    ASSERT_TRUE(file.IsOpen());

    std::vector<std::thread> threads;
    // One counter per thread, so no lock is needed; they are read after the joins.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; i++)
            {
                // Offsets stay below 4000, so 64 bytes always fit in the 4096 and a short read
                // counts as an error. The threads use different offsets, so a shared file position
                // would show up as wrong bytes.
                size_t at = static_cast<size_t>((i * 131 + t * 17) % 4000);
                char buf[64];
                if (file.ReadAt(at, buf, sizeof buf) != sizeof buf || std::string(buf, 64) != bytes.substr(at, 64))
                    bad[t]++;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}
