// The version note of program files: the test's own executable carries the
// build's version, notes added with objcopy to a copy of a system program
// are read as written, and damaged files are refused.
#include "core/file_version.h"
#include "core/text_convert.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/version_note_util.h"
#include "version_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace
{

CStr Wide(const char* text)
{
    return Utf8ToWide(text, std::strlen(text));
}
} // namespace

TEST(FileVersion, OwnExecutableCarriesTheBuildVersion)
{
    CStr text;
    ASSERT_TRUE(GetFileVersionString(Wide("/proc/self/exe"), text));
    std::string expected = std::to_string(VQ_VERSION_MAJOR) + "." + std::to_string(VQ_VERSION_MINOR) + "." +
                           std::to_string(VQ_VERSION_PATCH) + "." + std::to_string(VQ_VERSION_TWEAK);
    if (std::strlen(VQ_BUILD_LABEL) > 0)
        expected += std::string("-") + VQ_BUILD_LABEL;
    EXPECT_EQ(WideToUtf8String(text), expected);
}

TEST(FileVersion, NotesWrittenByObjcopy)
{
    TempDir dir;
    struct Case
    {
        u32 flags;
        std::string label;
        const char* text;
    };
    const Case cases[] = {
        {0, "", "2.8.0.0"},
        {0, "b7", "2.8.0.0"},           // a label without the private-build flag is not shown
        {0x8, "b7", "2.8.0.0-b7"},
        {0x8 | 0x1, "b7", "2.8.0.0-b7"}, // other flags are ignored
        {0x8, "", "2.8.0.0"},           // the flag without a label
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string file = ProgramWithVersionNote(dir, "p" + std::to_string(n++), VersionNoteBytes(2, 8, 0, 0, c.flags, c.label));
        ASSERT_FALSE(file.empty()) << "objcopy failed";
        CStr text;
        ASSERT_TRUE(GetFileVersionString(Wide(file.c_str()), text)) << c.text;
        EXPECT_EQ(WideToUtf8String(text), c.text);
    }
}

TEST(FileVersion, FilesWithoutTheNoteLeaveTheTextAlone)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("text", "not a program"));
    // A note of another owner only, and a note of ours cut short.
    std::string foreign = VersionNoteBytes(1, 2, 3, 4, 8, "x");
    foreign[12] = 'W';
    const std::string foreignFile = ProgramWithVersionNote(dir, "foreign", foreign);
    std::string cut = VersionNoteBytes(1, 2, 3, 4, 8, "x");
    cut[4] = 8; // descriptor smaller than the fixed part
    const std::string cutFile = ProgramWithVersionNote(dir, "cut", cut);
    ASSERT_FALSE(foreignFile.empty());
    ASSERT_FALSE(cutFile.empty());
    for (const std::string& path : {std::string("/bin/true"), dir.Path("text"), dir.Path("missing"), foreignFile, cutFile})
    {
        CStr text(u"kept");
        EXPECT_FALSE(GetFileVersionString(Wide(path.c_str()), text)) << path;
        EXPECT_TRUE(text == CStr(u"kept"));
    }
}

TEST(FileVersion, DamagedHeadersAreRefused)
{
    TempDir dir;
    const std::string file = ProgramWithVersionNote(dir, "good", VersionNoteBytes(3, 1, 4, 1, 0, ""));
    ASSERT_FALSE(file.empty());
    const std::string good = ReadFileBytes(file);
    auto parse = [](const std::string& bytes, FileVersion& out) {
        auto read = [&bytes](u64 offset, void* buffer, size_t size) {
            if (offset > bytes.size() || size > bytes.size() - offset)
                return false;
            std::memcpy(buffer, bytes.data() + offset, size);
            return true;
        };
        return ReadVersionNote(read, bytes.size(), out);
    };
    FileVersion version;
    ASSERT_TRUE(parse(good, version));
    EXPECT_EQ(WideToUtf8String(FormatFileVersion(version)), "3.1.4.1");

    // Each damage on its own: cut short, the table moved past the end, a huge
    // entry count, a tiny entry size, a note section that runs past the end.
    std::string cutShort = good.substr(0, good.size() / 2);
    std::string tablePastEnd = good;
    tablePastEnd[40 + 5] = 0x7F; // e_shoff (64-bit) far beyond the file
    std::string manyEntries = good;
    manyEntries[60] = '\xFF';
    manyEntries[61] = '\xFF';
    std::string tinyEntries = good;
    tinyEntries[58] = 8;
    tinyEntries[59] = 0;
    for (const std::string& bytes : {cutShort, tablePastEnd, manyEntries, tinyEntries, good.substr(0, 20)})
        EXPECT_FALSE(parse(bytes, version)) << bytes.size();
}

TEST(FileVersion, SmallFilesOfBothWidthsAndByteOrders)
{
    // The fuzz target's seeds: hand-made files with a note section only.
    const std::string corpus = std::string(VQ_SOURCE_DIR) + "/fuzz/corpus/file_version/";
    const std::pair<const char*, const char*> cases[] = {{"elf64_le", "2.8.0.0-b7"}, {"elf32_be", "1.2.3.4-b7"}};
    for (const auto& [file, expected] : cases)
    {
        CStr text;
        ASSERT_TRUE(GetFileVersionString(Wide((corpus + file).c_str()), text)) << file;
        EXPECT_EQ(WideToUtf8String(text), expected);
    }
}
