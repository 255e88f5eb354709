// Route files built byte by byte: both layouts, the limits, the failures that
// leave everything as it was, saving (asked, refused, killed) and the names
// that never reach outside the routes folder.
#include "tests/routeplan/route_test_env.h"

#include "platform/safe_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A plan that no file holds: what a failed parse must leave.
RoutePlan Sentinel()
{
    RoutePlan plan;
    // The flag is 0 where a fresh RoutePlan has 1, and there is a point, so a parser that resets
    // its target before it fails is caught by the comparison.
    plan.startFromGps = 0;
    plan.points.push_back(MakePoint(u"icon_home", u"kept", 11, 22));
    return plan;
}

bool Parse(const std::string& bytes, RoutePlan& plan)
{
    return ParseRouteFile(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), plan);
}

std::string ReadAll(const std::string& path)
{
    std::string bytes;
    plat::ReadWholeFile(path, bytes, 1 << 20);
    return bytes;
}

std::string Image(const RoutePlan& plan)
{
    // The image holds zero bytes, so it is copied by pointer and length; from the pointer alone
    // the string would end at the first zero.
    const CStrA image = BuildRouteFile(plan);
    return std::string(image.GetData(), image.GetLength());
}

mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    stat(path.c_str(), &st);
    // Drops the file type bits: a regular file's 0100444 becomes 0444, which the tests compare
    // directly.
    return st.st_mode & 07777;
}
} // namespace

// Rows are parsed into a Sentinel plan: a refused row must leave it untouched, an accepted one
// must set count and flag. A row is a 9-byte head, a u32 count and the point records.
TEST(RouteFile, CurrentLayoutTable)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool ok;
        size_t points; // when ok
        u8 startFromGps;
    };
    // Version 0 has no dontRoute byte, so Point drops that argument. With empty texts the record
    // takes 21 bytes (version 4, two lengths 8, coordinates 8, flag 1), the divisor in the count
    // row below.
    const Bytes v0 = Bytes().Point(0, "icon_coord", "a", 1, 2, 0, 1);
    const Bytes v1 = Bytes().Point(1, "", "", 3, 4, 1, 0);
    const Bytes v2 = Bytes().Point(2, "i", "b", 5, 6, 1, 1).Pad(8, '\x7f');
    // Flag 7 in the first row comes back as 1. Some refused rows leave a single cause: the version
    // 3 point is long enough even for a version 2 record, the 40-unit text needs 80 bytes where 34
    // follow, and two points need at least 42 bytes where v1 gives 22.
    const Case cases[] = {
        {"empty plan keeps its flag", RouteFileHead(1, 7).U32(0).s, true, 0, 1},
        {"plan version 0 reads as 1", RouteFileHead(0, 0).U32(0).s, true, 0, 0},
        {"plan version 2", RouteFileHead(2).U32(0).s, false, 0, 0},
        {"magic only", RouteFileHead().s.substr(0, 4), false, 0, 0},
        {"three bytes", std::string("\x64\x3e\xc2", 3), false, 0, 0},
        {"count missing", RouteFileHead().s, false, 0, 0},
        {"versions 0, 1, 2 mixed", RouteFileHead().U32(3).s + v0.s + v1.s + v2.s, true, 3, 0},
        {"trailing bytes ignored", RouteFileHead().U32(1).s + v1.s + "junk", true, 1, 0},
        {"version 2 without its 8 bytes", RouteFileHead().U32(1).s + v2.s.substr(0, v2.s.size() - 1), false, 0, 0},
        {"point version 3", RouteFileHead().U32(1).Point(3, "", "", 0, 0, 0, 0).Pad(8).s, false, 0, 0},
        {"text longer than the bytes left",
         RouteFileHead().U32(1).U32(1).Text(40, "ab").Pad(30).s, false, 0, 0},
        {"count of 2^31 with 20 bytes left", RouteFileHead().U32(0x80000000u).Pad(20).s, false, 0, 0},
        {"count above the bytes left / 21", RouteFileHead().U32(2).s + v1.s, false, 0, 0},
        {"truncated point", RouteFileHead().U32(1).s + v1.s.substr(0, 10), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RoutePlan plan = Sentinel();
        ASSERT_EQ(Parse(c.bytes, plan), c.ok);
        if (!c.ok)
        {
            EXPECT_EQ(plan, Sentinel());
            continue;
        }
        EXPECT_EQ(plan.points.size(), c.points);
        EXPECT_EQ(plan.startFromGps, c.startFromGps);
    }

    RoutePlan mixed;
    // v0 stands first: read with one byte too many, it would shift v1 and v2 and spoil the
    // comparisons below.
    ASSERT_TRUE(Parse(RouteFileHead().U32(3).s + v0.s + v1.s + v2.s, mixed));
    EXPECT_EQ(mixed.points[0], MakePoint(u"icon_coord", u"a", 1, 2, 0));
    RoutePoint empty = MakePoint(u"", u"", 3, 4, 1);
    empty.hasPosition = 0;
    EXPECT_EQ(mixed.points[1], empty);
    EXPECT_EQ(mixed.points[2], MakePoint(u"i", u"b", 5, 6, 1));
}

TEST(RouteFile, OlderLayoutTable)
{
    // start byte, icons, texts, latitudes, longitudes, flags
    auto older = [](u8 start, std::vector<std::string> icons, std::vector<std::string> texts,
                    std::vector<i32> lats, std::vector<i32> lons, std::vector<u8> flags) {
        Bytes b;
        b.U8(start);
        for (const auto* list : {&icons, &texts})
        {
            b.U32(static_cast<u32>(list->size()));
            for (const std::string& t : *list)
                b.Text(t);
        }
        for (const auto* list : {&lats, &lons})
        {
            b.U32(static_cast<u32>(list->size()));
            for (i32 v : *list)
                b.U32(static_cast<u32>(v));
        }
        // The last list sets the number of points: two-entry lists with one flag give one point,
        // one icon with two flags is refused.
        b.U32(static_cast<u32>(flags.size()));
        for (u8 f : flags)
            b.U8(f);
        return b.s;
    };
    const std::string long300(300, 'x');
    // A 300-unit length reads as an empty text with nothing after it: the
    // next value comes from the bytes that follow the length.
    const std::string withLongText = Bytes()
                                         .U8(0)
                                         .U32(2)
                                         .U32(300)
                                         .Text("next")
                                         .U32(1)
                                         .Text("t")
                                         .U32(1)
                                         .U32(7)
                                         .U32(1)
                                         .U32(8)
                                         .U32(1)
                                         .U8(1)
                                         .s;
    struct Case
    {
        const char* name;
        std::string bytes;
        bool ok;
        size_t points;
        u8 startFromGps;
    };
    // The cuts: 1 + 4 + 4 = 9 bytes end right after the length of "a", so its unit is missing; 1 +
    // 5 * 4 = 21 bytes come before the flags, so 22 keep one flag of two.
    const Case cases[] = {
        {"empty flag list", older(5, {}, {}, {}, {}, {}), true, 0, 1},
        {"two points", older(0, {"a", "b"}, {"x", "y"}, {1, 2}, {3, 4}, {1, 0}), true, 2, 0},
        {"lists longer than the flags", older(0, {"a", "b"}, {"x", "y"}, {1, 2}, {3, 4}, {1}), true, 1, 0},
        {"300-unit text", withLongText, true, 1, 0},
        {"a list shorter than the flags", older(0, {"a"}, {"x", "y"}, {1, 2}, {3, 4}, {1, 1}), false, 0, 0},
        {"text past the end", older(0, {"a"}, {}, {}, {}, {}).substr(0, 9), false, 0, 0},
        {"flag list cut short", older(0, {}, {}, {}, {}, {1, 1}).substr(0, 22), false, 0, 0},
        {"a huge count with few bytes", Bytes().U8(0).U32(0x7fffffff).Text("a").Pad(10).s, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RoutePlan plan = Sentinel();
        ASSERT_EQ(Parse(c.bytes, plan), c.ok);
        if (!c.ok)
        {
            EXPECT_EQ(plan, Sentinel());
            continue;
        }
        EXPECT_EQ(plan.points.size(), c.points);
        EXPECT_EQ(plan.startFromGps, c.startFromGps);
    }
    // The length 300 gives an empty icon; "next" becomes the second icon and goes unused, because
    // the single flag makes a single point.
    RoutePlan plan;
    ASSERT_TRUE(Parse(withLongText, plan));
    EXPECT_EQ(plan.points[0].icon, CStr());
    EXPECT_EQ(plan.points[0].text, CStr(u"t"));
    EXPECT_EQ(plan.points[0].position, CGeoPoint(7, 8));
    EXPECT_EQ(plan.points[0].dontRoute, 0);
    ASSERT_TRUE(Parse(older(0, {"a", "b"}, {"x", "y"}, {1, 2}, {3, 4}, {1, 0}), plan));
    EXPECT_EQ(plan.points[1].text, CStr(u"y"));
    // Columns pair up by index: latitudes 1, 2 and longitudes 3, 4 make the second point (2, 4).
    EXPECT_EQ(plan.points[1].position, CGeoPoint(2, 4));
    EXPECT_EQ(plan.points[1].hasPosition, 0);
}

TEST(RouteFile, SizeLimitsAndRoundTrip)
{
    // The largest file: one point whose texts fill it, padded to the limit.
    RoutePlan big;
    big.startFromGps = 0;
    big.points.push_back(MakePoint(u"", u"", -5, 6, 1));
    // The texts use different characters, so a swap would show, and U+4E2D has a non-zero upper
    // byte.
    big.points[0].icon = CStr(std::u16string(16000, u'\u00e9').c_str());
    big.points[0].text = CStr(std::u16string(16750, u'\u4e2d').c_str());
    const std::string image = Image(big);
    // 13 + 22 + 32,000 + 33,500 = 65,535, one byte below the limit of 65,536, so exact below gets
    // one zero of padding.
    EXPECT_EQ(image.size(), 13u + 22u + 2 * 16000 + 2 * 16750);
    ASSERT_LE(image.size(), kMaxRouteFileSize);
    const std::string exact = image + std::string(kMaxRouteFileSize - image.size(), '\0');
    RoutePlan plan;
    ASSERT_TRUE(Parse(exact, plan));
    EXPECT_EQ(plan, big);
    // Trailing bytes are ignored within the limit, so this refusal comes from the size alone.
    EXPECT_FALSE(Parse(exact + '\0', plan));

    // Empty texts and every field of a point come back.
    RoutePlan small;
    small.startFromGps = 1;
    small.points = {RoutePoint::Placeholder(), MakePoint(u"", u"", 0x7fffffff, -1, 1)};
    EXPECT_EQ(Image(small).size(), 13u + (22 + 2 + 4) + 22);
    ASSERT_TRUE(Parse(Image(small), plan));
    EXPECT_EQ(plan, small);
}

TEST(RouteFile, SaveAsksBeforeReplacingAndRefusesWhatCouldNotLoad)
{
    ResetRouteFolder();
    RouteFrames frames;
    RoutePlan first;
    first.startFromGps = 0;
    first.points = {MakePoint(u"icon_coord", u"one", 1, 2)};
    RoutePlan second = first;
    second.points.push_back(MakePoint(u"icon_coord", u"two", 3, 4));

    // A new file is written without a question.
    ASSERT_TRUE(SaveRouteFile(u"trip", first));
    EXPECT_TRUE(frames.app.questions.empty());
    EXPECT_EQ(ReadAll(RoutesPath("trip")), Image(first));

    // Declined: content and mode bits stay, the save dialog comes back.
    chmod(RoutesPath("trip").c_str(), 0444);
    frames.app.answer = 0;
    // True although the answer was no: the result does not tell whether the file was written,
    // which is why the bytes are compared below.
    EXPECT_TRUE(SaveRouteFile(u"trip", second));
    EXPECT_EQ(frames.app.questions, std::vector<std::string>{"1 dlg_rted_confirm_rs_overwrite"});
    EXPECT_EQ(frames.recorder.m_posted, std::vector<std::string>{"SaveRoute"});
    EXPECT_EQ(ReadAll(RoutesPath("trip")), Image(first));
    EXPECT_EQ(ModeOf(RoutesPath("trip")), 0444u);

    // Agreed: replaced.
    frames.app.answer = 1;
    // The file is still 0444 here, so the replacement has to work on a read-only file.
    ASSERT_TRUE(SaveRouteFile(u"trip", second));
    EXPECT_EQ(ReadAll(RoutesPath("trip")), Image(second));
    RoutePlan loaded;
    ASSERT_TRUE(LoadRouteFile(u"trip", loaded));
    EXPECT_EQ(loaded, second);

    // An image above 65,536 bytes would never load again: nothing written.
    RoutePlan huge = first;
    // 32,800 units are 65,600 bytes, over the limit before head and icon are added.
    huge.points[0].text = CStr(std::u16string(32800, u'x').c_str());
    EXPECT_FALSE(SaveRouteFile(u"huge", huge));
    EXPECT_FALSE(plat::FileExists(RoutesPath("huge")));
    // Just "trip" may be there: a working file left behind by a save would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(RoutesPath()), {}), 1);
}

TEST(RouteFile, LoadFailureLeavesThePlan)
{
    ResetRouteFolder();
    TempDir unused;
    // "toolong" begins with a valid empty plan of 13 bytes and only padding follows, so its size
    // is the one reason to refuse it.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"short", "abc"},
        {"magic", RouteFileHead().s.substr(0, 4)},
        {"toolong", RouteFileHead().U32(0).Pad(kMaxRouteFileSize).s},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : files)
    {
        SCOPED_TRACE(name);
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the load reads it.
        std::ofstream(RoutesPath(name), std::ios::binary) << bytes;
        RoutePlan plan = Sentinel();
        EXPECT_FALSE(LoadRouteFile(W(name), plan));
        EXPECT_EQ(plan, Sentinel());
    }
    RoutePlan plan = Sentinel();
    EXPECT_FALSE(LoadRouteFile(u"missing", plan));
    EXPECT_EQ(plan, Sentinel());
}

TEST(RouteFile, NamesThatAreNoPlainFileNameAreRefusedEverywhere)
{
    ResetRouteFolder();
    RouteFrames frames;
    // With this folder and the valid route file "x" beside the routes folder, "../x" would load
    // and "a/b" could be saved if names were simply joined to the path. The refusals have to come
    // from the name.
    std::filesystem::create_directories(RoutesPath("a"));
    std::ofstream(RoutesPath("keep"), std::ios::binary) << Image(Sentinel());
    std::ofstream(RouteTestRoot() + "/x", std::ios::binary) << Image(Sentinel());
    const std::vector<std::string> before = [] {
        std::vector<std::string> all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(RouteTestRoot()))
            all.push_back(e.path().string());
        return all;
    }();
    // Colon, backslash and tab are legal in POSIX file names, so the file system would not turn
    // these away by itself.
    for (const char* name : {"../x", "/x", "a/b", "C:x", "", ".", "..", "a\\b", "tab\there"})
    {
        SCOPED_TRACE(name);
        RoutePlan plan = Sentinel();
        EXPECT_FALSE(LoadRouteFile(W(name), plan));
        EXPECT_EQ(plan, Sentinel());
        EXPECT_FALSE(SaveRouteFile(W(name), Sentinel()));
        EXPECT_FALSE(RemoveRouteFile(W(name)));
        // "keep" exists, so this call can only fail because of its target name; the next one tests
        // the source name.
        EXPECT_FALSE(RenameRouteFile(u"keep", W(name)));
        EXPECT_FALSE(RenameRouteFile(W(name), u"other"));
    }
    // The save refuses a name before it asks anything.
    EXPECT_TRUE(frames.app.questions.empty());
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::recursive_directory_iterator(RouteTestRoot()))
        after.push_back(e.path().string());
    EXPECT_EQ(after, before);
    // The lists compare paths only, so an overwritten "x" would show up just here.
    EXPECT_EQ(ReadAll(RouteTestRoot() + "/x"), Image(Sentinel()));
}

TEST(RouteFile, RenameNeverReplacesAndRemoveTakesReadOnlyFiles)
{
    ResetRouteFolder();
    std::ofstream(RoutesPath("a"), std::ios::binary) << "AAAA";
    std::ofstream(RoutesPath("b"), std::ios::binary) << "BBBB";
    chmod(RoutesPath("b").c_str(), 0444);
    // A plain POSIX rename replaces an existing target, even a read-only one, so the refusal has
    // to be made by RenameRouteFile.
    EXPECT_FALSE(RenameRouteFile(u"a", u"b"));
    EXPECT_EQ(ReadAll(RoutesPath("a")), "AAAA");
    EXPECT_EQ(ReadAll(RoutesPath("b")), "BBBB");
    EXPECT_EQ(ModeOf(RoutesPath("b")), 0444u);
    EXPECT_TRUE(RenameRouteFile(u"a", u"c"));
    EXPECT_FALSE(plat::FileExists(RoutesPath("a")));
    EXPECT_EQ(ReadAll(RoutesPath("c")), "AAAA");
    // "b" still has mode 0444. On POSIX, deleting needs write permission on the folder, not on the
    // file.
    EXPECT_TRUE(RemoveRouteFile(u"b"));
    EXPECT_FALSE(plat::FileExists(RoutesPath("b")));
}

TEST(RouteFile, KilledSaveLeavesTheOldFileWhole)
{
    ResetRouteFolder();
    RoutePlan old = Sentinel();
    std::ofstream(RoutesPath("trip"), std::ios::binary) << Image(old);
    // The save dies in a child process, and the parent lives on to look at the folder. The hook is
    // set in the child's copy of the memory, so neither the parent nor later tests have it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The new file is on the disk beside the old one when the save dies.
        g_routeSaveBeforeReplace = [] { raise(SIGKILL); };
        // The default answer of 1 takes the save past the overwrite question and on to the hook.
        // SIGKILL cannot be caught, so no destructor or clean-up code runs after it.
        AnsweringFrame app;
        RoutePlan next;
        next.points = {MakePoint(u"icon_coord", u"new", 5, 5)};
        SaveRouteFile(u"trip", next);
        // Reached only if the hook did not kill the process. _exit keeps the child from running
        // the remaining tests, and the parent then sees a normal exit and fails at WIFSIGNALED.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    RoutePlan plan;
    ASSERT_TRUE(LoadRouteFile(u"trip", plan));
    EXPECT_EQ(plan, old);
}
