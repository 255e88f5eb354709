/*
 * Exercises the shell's services on real files, pipes, child processes and locks inside temporary
 * folders. Text goes in through W and comes back through N, so expectations can be written as
 * plain UTF-8 strings. Much of what is tested lives in process-wide state, such as the global ini
 * object, the device root, the storage card list and the shell display, so a test that redirects
 * it puts it back at the end for the tests that follow. Results that arrive from another process
 * or a callback are polled with WaitFor, while the backlight test steps a fake clock instead of
 * sleeping.
 */
#include "shell/frame_state.h"
#include "shell/shell_services.h"

#include "core/ini_file.h"
#include "core/text_convert.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "tests/support/python_runner.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace
{
CStr W(const std::string& s)
{
    return Utf8ToWide(s.c_str(), s.size());
}

std::string N(const CStr& s)
{
    return WideToUtf8String(s);
}

std::vector<std::string> N(const std::vector<CStr>& list)
{
    std::vector<std::string> out;
    for (const CStr& s : list)
        out.push_back(N(s));
    return out;
}

// Reads four bytes as a little-endian number: 36 F8 07 00 gives 0x0007F836, which is 522294. Each
// char goes through u8 first so that a negative one is not sign-extended, and the top byte is
// widened to u32 because shifting a value of 0x80 or more by 24 does not fit an int. The caller
// makes sure that at + 3 is inside the string.
u32 ReadU32(const std::string& bytes, size_t at)
{
    return static_cast<u8>(bytes[at]) | static_cast<u8>(bytes[at + 1]) << 8 | static_cast<u8>(bytes[at + 2]) << 16
           | static_cast<u32>(static_cast<u8>(bytes[at + 3])) << 24;
}

// Polls every 10 ms for about five seconds at most and returns as soon as the condition holds, so
// only a failing test pays the full wait.
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 500; i++)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last sleep, so a condition met during that sleep still counts.
    return done();
}

// --- settings.ini ---

class SettingsIni : public testing::Test
{
protected:
    // A failed ASSERT in here leaves only Load, not the test that called it; the test goes on with
    // whatever settings are in place.
    void Load(const std::string& text)
    {
        ASSERT_TRUE(dir.WriteFile("settings.ini", text));
        IniFile::Global().SetPath(W(dir.Path("settings.ini")));
        ASSERT_TRUE(LoadSettingsIni());
    }
    void TearDown() override
    {
        // The ini object outlives the fixture, so empty text is parsed to keep this test's keys
        // away from later tests.
        IniFile::Global().Parse(CStrA(""));
    }
    TempDir dir;
};

TEST_F(SettingsIni, PlatformTypeFromTheSettingsOverTheSystems)
{
    CStr system;
    CStr device;
    CStr maker;
    // The system's own type depends on the machine running the test, so it is read first as the
    // baseline instead of being written down.
    DetectPlatform();
    GetPlatformInfo(system, device, maker);
    Load("[application]\nplatform=smartphone\n");
    DetectPlatform();
    CStr type;
    GetPlatformInfo(type, device, maker);
    EXPECT_EQ(N(type), "smartphone");
    Load("[application]\nother=1\n");
    // With the key gone the baseline has to come back: an override from an earlier detection must
    // not stick.
    DetectPlatform();
    GetPlatformInfo(type, device, maker);
    EXPECT_EQ(type, system);
}

// A value counts as found only when it can be read as a bool: "yes" and an empty value are refused
// although their keys exist. Numbers follow the integer rules, so 010 is octal 8 and 7abc is 7,
// both true.
TEST_F(SettingsIni, BoolReadsWordsAndNumbers)
{
    Load("[application]\na=TRUE\nb=0x10\nc=0\nd=yes\ne=False\nf=-1\ng=010\nh=7abc\ni=\n");
    struct Case
    {
        const char16_t* key;
        bool found;
        bool value; // when found
    };
    const Case cases[] = {
        {u"a", true, true},   {u"b", true, true},  {u"c", true, false}, {u"d", false, false},
        {u"e", true, false},  {u"f", true, true},  {u"g", true, true},  {u"h", true, true},
        {u"i", false, false}, {u"missing", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(N(CStr(c.key)));
        // Both starting values are tried because a stray write to out would go unnoticed whenever
        // it happened to match the start.
        for (bool start : {false, true})
        {
            bool out = start;
            EXPECT_EQ(GetIniBool(u"application", c.key, out), c.found);
            EXPECT_EQ(out, c.found ? c.value : start); // unchanged when not read
        }
    }
    bool out = true;
    // The key exists under [application] only, so a hit here would mean that the section is
    // ignored.
    EXPECT_FALSE(GetIniBool(u"other", u"a", out));
}

TEST_F(SettingsIni, StringsAndIntegers)
{
    // The blanks around " oct = 017" are deliberate: they must not become part of the key or upset
    // the value, which is octal for 15.
    Load("[application]\nsplash=night\nzoom=0x1F\n oct = 017\nneg=-12\nbad=abc\nbig=99999999999\n[logger]\nnmealog=1\n");
    CStr s;
    EXPECT_TRUE(GetAppIniString(u"splash", s));
    EXPECT_EQ(N(s), "night");
    EXPECT_FALSE(GetAppIniString(u"none", s));
    EXPECT_EQ(N(GetIniString(u"logger", u"nmealog")), "1");
    // The splash key belongs to the other section; a string that is not found comes back empty.
    EXPECT_TRUE(GetIniString(u"logger", u"splash").IsEmpty());

    struct Case
    {
        const char16_t* key;
        bool ok;
        i32 value;
    };
    const Case cases[] = {{u"zoom", true, 31},   {u"oct", true, 15},       {u"neg", true, -12},
                          {u"bad", false, 4000}, {u"big", true, INT_MAX}, {u"none", false, 4000}};
    for (const Case& c : cases)
    {
        // No key here holds 4000, so finding it afterwards shows that a failed read left the
        // caller's default alone. A number too large for i32 is not a failure: it is clamped to
        // INT_MAX and reported as read.
        i32 out = 4000;
        EXPECT_EQ(GetAppIniInt(c.key, out), c.ok) << N(CStr(c.key));
        EXPECT_EQ(out, c.value) << N(CStr(c.key));
    }
}

// The prefix picks the base: 0x for hex, a leading 0 for octal, otherwise decimal. Reading stops
// at the first character that is no digit in that base, so "0779" takes 077, which is 63, and
// leaves the 9. A bare "0x" still counts as a zero, but a lone sign is no number. Values out of
// range clamp to the nearest i32 limit.
TEST(ParseIntAuto, FollowsScanfPercentI)
{
    struct Case
    {
        const char16_t* text;
        bool ok;
        i32 value;
    };
    const Case cases[] = {
        {u"42", true, 42},     {u"  -7", true, -7},  {u"+0x1a", true, 26},     {u"0X10", true, 16},
        {u"0x", true, 0},      {u"0779", true, 63},  {u"12abc", true, 12},     {u"-2147483648", true, INT_MIN},
        {u"x1", false, 0},     {u"", false, 0},      {u"-", false, 0},        {u"99999999999999999999", true, INT_MAX},
        {u"-99999999999999", true, INT_MIN},
    };
    for (const Case& c : cases)
    {
        i32 out = 0;
        EXPECT_EQ(ParseIntAuto(c.text, out), c.ok) << N(CStr(c.text));
        // After a failure only the return value is checked, so these cases promise nothing about
        // out.
        if (c.ok)
        {
            EXPECT_EQ(out, c.value) << N(CStr(c.text));
        }
    }
    i32 out = 5;
    EXPECT_FALSE(ParseIntAuto(nullptr, out));
}

// --- screenshots ---

struct TestImage
{
    // Fills the picture with blue in 5-6-5 format and marks two opposite corners, so that a
    // flipped, mirrored or shifted image shows up in the first or last pixel.
    TestImage(i32 w, i32 h) : pixels(static_cast<size_t>(w) * h, 0x001F), image{nullptr, w, h, w}
    {
        pixels[0] = 0xF800;                              // red at the top left
        pixels[static_cast<size_t>(w) * h - 1] = 0x07E0; // green at the bottom right
        // The image only points into this object's vector. A copied TestImage would still point at
        // the pixels of the one it was copied from.
        image.pixels = pixels.data();
    }
    std::vector<u16> pixels;
    ScreenImage image;
};

TEST(Screenshot, BmpHeaderOfA480x272Screen)
{
    TestImage t(480, 272);
    const std::string bmp = EncodeScreenBmp(t.image);
    ASSERT_EQ(bmp.size(), 522294u); // 54 + 480 * 272 * 4
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(ReadU32(bmp, 2), 522294u);
    EXPECT_EQ(ReadU32(bmp, 6), 0u);
    EXPECT_EQ(ReadU32(bmp, 10), 54u);
    EXPECT_EQ(ReadU32(bmp, 14), 40u);
    EXPECT_EQ(static_cast<i32>(ReadU32(bmp, 18)), 480);
    // A negative height marks a bitmap whose rows are stored from the top down, which is why the
    // top left pixel is expected right after the header.
    EXPECT_EQ(static_cast<i32>(ReadU32(bmp, 22)), -272);
    // Two 16-bit fields are read as one number: the planes in the low half, the bits per pixel in
    // the high half.
    EXPECT_EQ(ReadU32(bmp, 26), 1u | 32u << 16); // planes, bits per pixel
    // The six remaining header fields (compression, image size, both resolutions and the two
    // palette counts) are all zero.
    for (size_t at = 30; at < 54; at += 4)
        EXPECT_EQ(ReadU32(bmp, at), 0u) << at;
    // The 5-bit red of 31 has to be stretched to a full 255; a plain shift by three would give
    // 248.
    EXPECT_EQ(ReadU32(bmp, 54), 0x00FF0000u);            // blue, green, red, 0: red
    EXPECT_EQ(ReadU32(bmp, bmp.size() - 4), 0x0000FF00u); // green, last row last
    EXPECT_EQ(ReadU32(bmp, 58), 0x000000FFu);            // blue
}

TEST(Screenshot, NothingForAnImageWithoutPixels)
{
    // The buffer really holds 2 x 2 pixels, so the last two refusals come from the stride and the
    // width alone, not from a missing pointer.
    std::vector<u16> px(4);
    EXPECT_TRUE(EncodeScreenBmp(ScreenImage{}).empty());
    EXPECT_TRUE(EncodeScreenBmp(ScreenImage{px.data(), 2, 2, 1}).empty()); // stride shorter than a row
    EXPECT_TRUE(EncodeScreenBmp(ScreenImage{px.data(), 0, 2, 2}).empty());
}

TEST(Screenshot, ReadableByPilWithItsHeaderSizes)
{
    // Checks the file with a reader that shares no code with the encoder; without it the test is
    // skipped, not failed.
    const std::string python = FindPython("PIL");
    if (python.empty())
        GTEST_SKIP() << "python3 with PIL is not available";
    TempDir dir;
    TestImage t(480, 272);
    ASSERT_TRUE(WriteScreenshot(t.image, W(dir.Path("shot.bmp"))));
    // PIL reads the pixels top row first; its raw tile starts after the 14-byte
    // file header and the 40-byte info header.
    const std::string script = "import os, struct\n"
                               "from PIL import Image\n"
                               "path = '" + dir.Path("shot.bmp") + "'\n"
                               "raw = open(path, 'rb').read(54)\n"
                               "assert os.path.getsize(path) == 54 + 480 * 272 * 4\n"
                               "assert struct.unpack('<I', raw[14:18])[0] == 40\n"
                               "im = Image.open(path)\n"
                               "assert im.format == 'BMP' and im.size == (480, 272), im.size\n"
                               "assert im.info['compression'] == 0, im.info\n"
                               "kind, box, offset, args = im.tile[0]\n"
                               "assert offset == 14 + 40, im.tile\n"
                               "assert args[2] == 1, im.tile  # rows top first\n"
                               "im = im.convert('RGB')\n"
                               "assert im.getpixel((0, 0)) == (255, 0, 0), im.getpixel((0, 0))\n"
                               "assert im.getpixel((479, 271)) == (0, 255, 0)\n"
                               "assert im.getpixel((1, 0)) == (0, 0, 255)\n";
    ASSERT_TRUE(dir.WriteFile("check.py", script));
    // A failed assert makes Python exit with a non-zero status, so this one comparison covers
    // every check in the script.
    EXPECT_EQ(std::system((python + " " + dir.Path("check.py")).c_str()), 0);
}

// Points the device root at a temporary folder, because screenshots written without a path go to
// Screens below that root.
class ScreenshotFolder : public testing::Test
{
protected:
    void SetUp() override { plat::SetDeviceRoot(dir.Root()); }
    void TearDown() override { plat::SetDeviceRoot(plat::ProgramFolder()); }

    // Takes a screenshot under an automatic name and returns its path relative to the root; the
    // extra 1 drops the separator. "failed" cannot be mistaken for a result, since those begin
    // with "Screens/".
    std::string Take()
    {
        CStr written;
        if (!WriteScreenshot(image.image, CStr(), &written))
            return "failed";
        return N(written).substr(dir.Root().size() + 1);
    }
    std::string Counter(const std::string& bytes) { return bytes; }
    TempDir dir;
    TestImage image{8, 4};
};

TEST_F(ScreenshotFolder, CounterFileGivesTheNextNumber)
{
    // The counter holds the last number used, as four little-endian bytes. The explicit length of
    // 4 is needed because a string built from the literal alone would end at the first zero byte.
    ASSERT_TRUE(dir.WriteFile("Screens/!scr.tmp", std::string("\x29\0\0\0", 4))); // 41
    EXPECT_EQ(Take(), "Screens/vlq_0042.bmp");
    EXPECT_EQ(dir.ReadFile("Screens/!scr.tmp"), std::string("\x2a\0\0\0", 4));
    EXPECT_EQ(Take(), "Screens/vlq_0043.bmp");
    EXPECT_EQ(dir.ReadFile("Screens/vlq_0042.bmp").size(), 54u + 8 * 4 * 4);
}

TEST_F(ScreenshotFolder, WithoutCounterTheFirstFreeNumberIsTaken)
{
    ASSERT_TRUE(dir.WriteFile("Screens/vlq_0000.bmp", "old"));
    EXPECT_EQ(Take(), "Screens/vlq_0001.bmp");
    // The number found by searching is stored, so the next screenshot can go on from the counter.
    EXPECT_EQ(dir.ReadFile("Screens/!scr.tmp"), std::string("\x01\0\0\0", 4));
}

TEST_F(ScreenshotFolder, MissingFolderIsMadeAndEmptyCounterStartsAtZero)
{
    // Neither the folder nor a counter exists yet; the write creates the folder and begins at 0.
    EXPECT_EQ(Take(), "Screens/vlq_0000.bmp");
    ASSERT_TRUE(dir.WriteFile("Screens/!scr.tmp", ""));
    EXPECT_EQ(Take(), "Screens/vlq_0001.bmp"); // 0 is taken, so the next free one
}

TEST_F(ScreenshotFolder, NeverOverwritesAnExistingScreenshot)
{
    ASSERT_TRUE(dir.WriteFile("Screens/!scr.tmp", std::string("\x29\0\0\0", 4)));
    ASSERT_TRUE(dir.WriteFile("Screens/vlq_0042.bmp", "keep me"));
    // The counter asks for 42, which is taken, so the search moves on to 43.
    EXPECT_EQ(Take(), "Screens/vlq_0043.bmp");
    EXPECT_EQ(dir.ReadFile("Screens/vlq_0042.bmp"), "keep me");
    // A counter at the last number wraps to the first free one.
    ASSERT_TRUE(dir.WriteFile("Screens/!scr.tmp", std::string("\x0f\x27\0\0", 4))); // 9999
    // 9999 is the last number that fits the four digits. After it the search starts over at 0,
    // which is free because only 0042 and 0043 exist here.
    EXPECT_EQ(Take(), "Screens/vlq_0000.bmp");
}

TEST_F(ScreenshotFolder, WriteFailureIsReported)
{
    // A plain file with the folder's name makes it impossible to create the folder.
    ASSERT_TRUE(dir.WriteFile("Screens", "a file where the folder should be"));
    EXPECT_EQ(Take(), "failed");
    // Only the automatic name gets its folder made; a path given by the caller must already have
    // one.
    EXPECT_FALSE(WriteScreenshot(image.image, W(dir.Path("no/such/folder/x.bmp"))));
}

// --- files, storage cards and programs ---

class FileListing : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* f : {"a.rdb", "B.RDB", ".hidden.rdb", "other.txt", "ab.rdb.bak", "c.rdb"})
            ASSERT_TRUE(dir.WriteFile(std::string("maps/") + f, "x"));
        // The folder and the pipe both have names that match *.rdb, so leaving them out has to
        // depend on the kind of entry and not on its name.
        ASSERT_TRUE(plat::MakeDirectories(dir.Path("maps/folder.rdb")));
        ASSERT_EQ(mkfifo(dir.Path("maps/pipe.rdb").c_str(), 0600), 0);
    }
    TempDir dir;
};

// Matching ignores case and covers the whole name, so ab.rdb.bak is no *.rdb. The results are in
// byte order, which puts B.RDB before a.rdb. A path that ends in a separator has no pattern and
// finds nothing.
TEST_F(FileListing, PatternSkipsFoldersSystemAndHiddenEntries)
{
    struct Case
    {
        std::string pattern;
        bool includeHidden;
        std::vector<std::string> names;
    };
    const std::string maps = dir.Path("maps");
    const Case cases[] = {
        {maps + "\\*.rdb", false, {"B.RDB", "a.rdb", "c.rdb"}},
        {maps + "/*.rdb", true, {".hidden.rdb", "B.RDB", "a.rdb", "c.rdb"}},
        {maps + "/?.rdb", false, {"B.RDB", "a.rdb", "c.rdb"}},
        {maps + "/*.*", false, {"B.RDB", "a.rdb", "ab.rdb.bak", "c.rdb", "other.txt"}},
        {maps + "/a*", false, {"a.rdb", "ab.rdb.bak"}},
        {dir.Path("MAPS") + "/OTHER.TXT", false, {"other.txt"}}, // names in any case
        {maps + "/*.none", false, {}},
        {maps + "/", false, {}},
        {dir.Path("missing") + "/*", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        // The stale entry must be gone even where nothing matches, which shows that the list is
        // cleared in every case.
        std::vector<CStr> names{W("stale")};
        EXPECT_EQ(ListFilesByPattern(W(c.pattern), names, c.includeHidden), static_cast<i32>(c.names.size()));
        EXPECT_EQ(N(names), c.names);
    }
}

TEST_F(FileListing, RecursiveSearchListsFilesBeforeSubfolders)
{
    const std::string root = dir.Path("tree");
    for (const char* f : {"tree/z.exe", "tree/x/b.EXE", "tree/x/y/c.exe", "tree/a/d.txt", "tree/a/e.exe"})
        ASSERT_TRUE(dir.WriteFile(f, "x"));
    // The link leads back to the top of the tree, so following it would list the same files again
    // and again.
    ASSERT_EQ(symlink(root.c_str(), (root + "/x/loop").c_str()), 0); // never followed

    std::vector<CStr> names;
    // The last two arguments are stopAtFirst and whether to clear the list beforehand.
    EXPECT_EQ(FindFilesRecursive(W(root).GetString(), W("*.exe"), names, false, true), 4);
    // In each folder its own files come first and then its subfolders in name order, which is why
    // z.exe leads the list.
    EXPECT_EQ(N(names),
              (std::vector<std::string>{root + "/z.exe", root + "/a/e.exe", root + "/x/b.EXE", root + "/x/y/c.exe"}));

    EXPECT_EQ(FindFilesRecursive(W(root + "\\x").GetString(), W("c.exe"), names, true, true), 1);
    EXPECT_EQ(N(names), std::vector<std::string>{root + "/x/y/c.exe"});

    // Without clearing the list grows; with stopAtFirst a list that already holds a name ends at once.
    EXPECT_EQ(FindFilesRecursive(W(root).GetString(), W("*.txt"), names, false, false), 2);
    // The list already holds c.exe and d.txt, so the search adds nothing. The result is the length
    // of the list, not the number of new names.
    EXPECT_EQ(FindFilesRecursive(W(root).GetString(), W("*.exe"), names, true, false), 2);
    // An empty pattern finds nothing but still clears the list when asked to.
    EXPECT_EQ(FindFilesRecursive(W(root).GetString(), CStr(), names, false, true), 0);
    EXPECT_TRUE(names.empty());
}

TEST(StorageCards, RecoveryVolumeIsSkippedOnRequest)
{
    // The volume name is compared without regard to case, and a numbered one such as "recovery 2"
    // is skipped as well.
    const std::vector<std::string> cards = {"/media/me/CARD", "/media/me/Recovery", "/run/media/me/recovery 2"};
    plat::SetStorageCardFoldersForTest(&cards);
    std::vector<CStr> names;
    EXPECT_EQ(ListStorageCards(names, false), 3);
    EXPECT_EQ(ListStorageCards(names, true), 1);
    EXPECT_EQ(N(names), std::vector<std::string>{"/media/me/CARD"});
    // The list is a local variable, so the override is taken off before it goes out of scope.
    plat::SetStorageCardFoldersForTest(nullptr);
}

TEST(LaunchProgram, StartsAGivenPathInItsWorkingFolder)
{
    TempDir dir;
    // The script writes to a relative name, so the file turns up in work only if the program
    // really was started there.
    ASSERT_TRUE(dir.WriteFile("bin/tool.sh", "#!/bin/sh\npwd > started.txt\n"));
    ASSERT_EQ(chmod(dir.Path("bin/tool.sh").c_str(), 0755), 0);
    ASSERT_TRUE(plat::MakeDirectories(dir.Path("work")));
    ASSERT_TRUE(LaunchProgram(W(dir.Path("work")), W(dir.Path("bin\\tool.sh"))));
    // The launch does not wait for the program. The size is polled rather than the file's
    // existence, because the shell creates started.txt before pwd has written to it.
    ASSERT_TRUE(WaitFor([&] { return dir.ReadFile("work/started.txt").size() > 0; }));
    EXPECT_EQ(dir.ReadFile("work/started.txt"), dir.Path("work") + "\n");
}

TEST(LaunchProgram, NeverSearchesForTheProgram)
{
    // "sh" exists along PATH but not in the program folder.
    EXPECT_FALSE(LaunchProgram(CStr(), W("sh")));
    EXPECT_FALSE(LaunchProgram(CStr(), CStr()));
    TempDir dir;
    EXPECT_FALSE(LaunchProgram(CStr(), W(dir.Path("missing.exe"))));
    // The program exists here; the missing working folder alone makes the launch fail.
    EXPECT_FALSE(LaunchProgram(W(dir.Path("no-folder")), W("/bin/sh")));
}

// --- single instance, backlight ---

TEST(SingleInstance, SecondStartRaisesTheFirst)
{
    TempDir dir;
    SetInstanceLockFolder(dir.Root());
    {
        // Stands in for an earlier process by taking the lock under the same name and folder that
        // the shell itself uses.
        plat::InstanceLock first(InstanceLockName(), dir.Root());
        ASSERT_TRUE(first.Acquire());
        std::atomic<int> raised{0};
        ASSERT_TRUE(first.Listen([&] { raised++; }));
        // True tells the caller to give up starting: another instance holds the lock and has been
        // asked to come to the front.
        EXPECT_TRUE(CheckSingleInstance(W("VelquorAppClass"), W("Velquor")));
        EXPECT_TRUE(WaitFor([&] { return raised.load() == 1; }));
        // Only the holder of the lock may listen, and that is still the first instance.
        EXPECT_FALSE(ListenForRaiseRequests([] {}));
    }
    // The first has ended: this process takes the lock and stays the only one.
    EXPECT_FALSE(CheckSingleInstance(W("VelquorAppClass"), W("Velquor")));
    // Asking again while holding the lock must not make the process mistake itself for another
    // instance.
    EXPECT_FALSE(CheckSingleInstance(W("VelquorAppClass"), W("Velquor")));
    plat::InstanceLock third(InstanceLockName(), dir.Root());
    // A separate lock object is refused, which proves that the check above kept the lock and did
    // not merely test it.
    EXPECT_FALSE(third.Acquire());
    SetInstanceLockFolder("");
}

// Records the requests to keep the screen on, in order; the other overrides do nothing or give
// fixed answers.
class CountingDisplay : public plat::Display
{
public:
    CountingDisplay() : plat::Display(8, 8, 96) {}
    bool IsHeadless() const override { return true; }
    void Show(bool) override {}
    bool Visible() const override { return true; }
    void Raise() override {}
    void SetFullscreen(bool) override {}
    void KeepScreenOn(bool on) override { requests.push_back(on); }
    void PollInput(plat::MessageQueue&) override {}
    bool WaitInput(plat::MessageQueue&, uint32_t) override { return false; }
    std::vector<bool> requests;

protected:
    void Flush(const plat::Rect&) override {}
};

TEST(Backlight, KeepAliveHoldsTheScreenOnAndRenewsEveryTwoSeconds)
{
    plat::ScopedFakeClock clock;
    CountingDisplay display;
    SetShellDisplay(&display);
    SetBacklightKeepAlive(true);
    SetBacklightKeepAlive(true); // held once
    EXPECT_EQ(display.requests, std::vector<bool>{true});
    const u32 before = GetKeepAwakeRenewals();
    KeepDeviceAwake(); // starts the timer
    // One millisecond short of the interval nothing is renewed; the single step further down
    // completes the 2000 ms.
    clock.Advance(1999);
    KeepDeviceAwake();
    EXPECT_EQ(GetKeepAwakeRenewals(), before);
    clock.Advance(1);
    KeepDeviceAwake();
    EXPECT_EQ(GetKeepAwakeRenewals(), before + 1);
    // While minimized the program must not keep the device awake, even though more than two
    // intervals pass.
    g_frameState.minimized = true;
    clock.Advance(5000);
    KeepDeviceAwake();
    EXPECT_EQ(GetKeepAwakeRenewals(), before + 1);
    g_frameState.minimized = false;

    // Deactivation lets go without changing the setting; activation takes it again.
    ApplyBacklightRequirement(false);
    EXPECT_TRUE(GetBacklightKeepAlive());
    ApplyBacklightRequirement(GetBacklightKeepAlive());
    SetBacklightKeepAlive(false);
    EXPECT_FALSE(IsBacklightRequirementHeld());
    // In order: the first hold, the renewal after 2000 ms, the release on deactivation, the hold
    // on activation and the final switch-off. The repeated switch-on left no entry.
    EXPECT_EQ(display.requests, (std::vector<bool>{true, true, false, true, false}));
    // The display lives on this test's stack, so the shell must let go of it before the test
    // returns.
    SetShellDisplay(nullptr);
}
}
