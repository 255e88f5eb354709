/*
 * Checks how a program file path is turned into its folder and when available memory counts as
 * low. The folder cases turn backslashes into slashes and cut at the last separator; a path with
 * no folder part gives an empty string.
 */
#include "core/app_folder.h"

#include "core/text_convert.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <gtest/gtest.h>

TEST(AppFolder, FolderOfAProgramFilePath)
{
    struct Case { const char16_t* file; const char16_t* folder; };
    const Case cases[] = {
        {u"\\Storage Card\\Navi\\velquor.exe", u"/Storage Card/Navi"},
        {u"/home/user/kit/velquor", u"/home/user/kit"},
        {u"\\velquor.exe", u""},            // the only separator is the first character
        {u"velquor", u""},
        {u"a\\b/c", u"a/b"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppFolderFromFilePath(CStr(c.file)), CStr(c.folder)) << WideToUtf8String(c.file);
}

TEST(AppFolder, ProgramFileLivesInTheDeviceRoot)
{
    const CStr file = GetAppFilePath();
    const std::string expected = plat::DeviceRoot() + "/" + plat::ProgramFileName();
    EXPECT_EQ(WideToUtf8String(file), expected);
    EXPECT_EQ(WideToUtf8String(GetAppFolder()), plat::DeviceRoot());
}

TEST(AppFolder, LowMemoryAgainstTheThreshold)
{
    struct Case { uint64_t available; int divisor; bool low; };
    // Low means that the amount divided by the divisor is below 3 MiB: 9 MiB / 3 is exactly 3 MiB
    // and passes, while 3 bytes fewer gives 3 MiB - 1. The 1 << 40 row needs a 64-bit amount, as
    // its low 32 bits are all zero.
    const Case cases[] = {
        {5 * 1024 * 1024, 2, true},
        {7 * 1024 * 1024, 2, false},
        {3 * 1024 * 1024, 1, false},
        {3 * 1024 * 1024 - 1, 1, true},
        {9 * 1024 * 1024, 3, false},
        {9 * 1024 * 1024 - 3, 3, true},
        {2 * 1024 * 1024, 0, true},         // a divisor below 1 counts as 1
        {1ull << 40, 0, false},
    };
    for (const Case& c : cases)
    {
        plat::SetFakeAvailableMemory(c.available);
        EXPECT_EQ(IsLowMemory(c.divisor), c.low) << c.available << " / " << c.divisor;
    }
    plat::SetFakeAvailableMemory(0);
    ProbeVirtualMemory();
}
