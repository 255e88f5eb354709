#include "routing/route_search_params.h"

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace
{
using Values = std::array<u32, 5>;

Values FiveValues(const RouteSearchParams& p)
{
    return {p.farDistance, p.nearDistance, p.farFactor, p.middleFactor, p.nearFactor};
}

// A context whose "hl.cfg" is content (no file when content is null).
struct ParamFile
{
    explicit ParamFile(const char* content)
    {
        context.parameterFile = Utf8ToWide(CStrA(dir.Path("hl.cfg").c_str()));
        if (content)
        {
            EXPECT_TRUE(dir.WriteFile("hl.cfg", content));
        }
    }
    TempDir dir;
    RoutingContext context;
};

std::string TenValues()
{
    std::string s;
    for (int v = 1; v <= 10; v++)
        s += std::to_string(v * 11) + "\n";
    return s;
}
} // namespace

TEST(RouteSearchParams, StartValues)
{
    const RoutingContext c;
    EXPECT_EQ(c.params.uTurnSurcharge, 20000u);
    EXPECT_EQ(c.params.laterModeBudget, 20u);
    EXPECT_EQ(c.params.firstModeBudget, 100u);
    EXPECT_EQ(FiveValues(c.params), (Values{100000, 10000, 1, 1, 1}));
    EXPECT_EQ(c.params.modeMultipliers, (std::array<u32, 4>{1, 1, 1, 1}));
    EXPECT_EQ(c.params.variantDivisors, (std::array<u32, 3>{1, 1, 1}));
    EXPECT_EQ(c.params.variantMultipliers, (std::array<u32, 3>{1, 1, 1}));
    EXPECT_EQ(c.estimateFactors[0], c.params.farFactor);
    EXPECT_EQ(c.BorderCrossingSurcharge, (std::array<u32, 4>{5000, 5000, 0, 0}));
    EXPECT_EQ(c.StartPenaltySwitch, 1u);
}

// The per-mode tables hold modes 0..3; modes 4..7 (which the tables do not
// settle) used to index past them.
TEST(RouteSearchParams, ModesFourToSevenUseTheEntryOfModeModFour)
{
    RoutingContext c;
    c.params.modeMultipliers = {2, 3, 5, 7};
    c.estimateFactors = {11, 13, 17, 19};
    for (u32 mode = 0; mode < 8; mode++)
    {
        SCOPED_TRACE(mode);
        EXPECT_EQ(c.ModeMultiplier(mode), c.params.modeMultipliers[mode % 4]);
        EXPECT_EQ(c.BorderSurcharge(mode), mode % 4 < 2 ? 5000u : 0u);
        EXPECT_EQ(&c.EstimateFactor(mode), &c.estimateFactors[mode % 4]);
    }
}

TEST(RouteParameterFile, ValuesTakenByLineAndGroup)
{
    const std::string longWord = std::string(255, 'x') + "33" + std::string(43, ' ') + "\n";
    const std::string longTwo = "11" + std::string(253, ' ') + "22" + std::string(43, ' ') + "\n";
    struct Case
    {
        const char* name;
        const char* content; // null: no file
        const char16_t* region;
        Values expected;
    };
    const std::string ten = TenValues();
    const std::string longWordFile = longWord + "44\n";
    const std::string longTwoFile = longTwo + "55\n";
    const Case cases[] = {
        {"no file", nullptr, u"", {100000, 10000, 1, 1, 1}},
        {"empty file", "", u"", {100000, 10000, 1, 1, 1}},
        {"comment, number, word, number", "# distances\n50000\nfast\n8000\n", u"aut", {50000, 8000, 1, 1, 1}},
        {"crlf lines", "50000\r\n8000\r\n2\r\n3\r\n4\r\n", u"", {50000, 8000, 2, 3, 4}},
        {"ten values, one group", ten.c_str(), u"aut", {11, 22, 33, 44, 55}},
        {"ten values, rus", ten.c_str(), u"rus", {66, 77, 88, 99, 110}},
        {"ten values, rus prefix", ten.c_str(), u"rus_msk", {66, 77, 88, 99, 110}},
        {"ten values, two letters", ten.c_str(), u"ru", {11, 22, 33, 44, 55}},
        {"ten values, upper case", ten.c_str(), u"RUS", {11, 22, 33, 44, 55}},
        {"rus, seven values", "1\n2\n3\n4\n5\n6\n7\n", u"rus", {6, 7, 3, 4, 5}},
        {"long line: a word piece, then a number", longWordFile.c_str(), u"", {33, 44, 1, 1, 1}},
        {"long line: a number in each piece", longTwoFile.c_str(), u"", {11, 22, 55, 1, 1}},
        {"number then text", "  +70000 metres\n5000;\n", u"", {70000, 5000, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParamFile f(c.content);
        LoadRouteParameterFile(f.context, c.region);
        EXPECT_EQ(FiveValues(f.context.params), c.expected);
    }
}

// "%u" took "-5" as 4294967291 and a number beyond 32 bits as whatever the
// C library made of it; such a line is now skipped like one without a
// number.
TEST(RouteParameterFile, NegativeAndOverlongNumbersAreSkipped)
{
    ParamFile f("-5\n99999999999\n4294967296\n-1\n4294967295\n-0\n 12abc\n");
    LoadRouteParameterFile(f.context, u"");
    EXPECT_EQ(FiveValues(f.context.params), (Values{4294967295u, 0, 12, 1, 1}));
}

TEST(RouteParameterFile, BudgetsResetAtEveryReadAndValuesStay)
{
    ParamFile f("50000\n");
    // A plan that widened its budgets, then the next plan's read.
    auto readAfterWidening = [&f] {
        f.context.params.firstModeBudget = 300;
        f.context.params.laterModeBudget = 60;
        LoadRouteParameterFile(f.context, u"");
        EXPECT_EQ(f.context.params.firstModeBudget, 100u);
        EXPECT_EQ(f.context.params.laterModeBudget, 20u);
        EXPECT_EQ(f.context.params.farDistance, 50000u);
    };
    readAfterWidening();
    // Without the file the budgets still reset and the value read stays.
    ASSERT_EQ(std::remove(f.dir.Path("hl.cfg").c_str()), 0);
    readAfterWidening();
}

// Each plan reads the file anew in effect: what it says at that moment
// counts, once the short while in which plans take the last look's memo has
// passed, however little the file's times of change tell. Between plans the
// far distance is set to 1 here: a file read sets it again, a missing one
// leaves it.
TEST(RouteParameterFile, EachReadSeesTheFileAsItIsThen)
{
    ParamFile f("50000\n");
    struct Step
    {
        const char* name;
        const char* file;    // the file name written or removed, or null
        const char* content; // null: the file named is removed
        u32 farDistance;
    };
    const Step steps[] = {
        {"unchanged", nullptr, nullptr, 50000},
        {"rewritten at once, same size", "hl.cfg", "60000\n", 60000},
        {"removed", "hl.cfg", nullptr, 1},
        {"still missing", nullptr, nullptr, 1},
        {"made again", "hl.cfg", "70000\n", 70000},
        {"unchanged again", nullptr, nullptr, 70000},
        {"removed again", "hl.cfg", nullptr, 1},
        {"made with an upper-case name", "HL.CFG", "80000\n", 80000},
    };
    LoadRouteParameterFile(f.context, u"");
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        if (s.file && s.content)
        {
            EXPECT_TRUE(f.dir.WriteFile(s.file, s.content));
        }
        else if (s.file)
        {
            ASSERT_EQ(std::remove(f.dir.Path(s.file).c_str()), 0);
        }
        // Times of change in the past, as between plans minutes apart; the
        // change itself still happened just now.
        const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(f.dir.Root(), past);
        for (const char* name : {"hl.cfg", "HL.CFG"})
            if (std::filesystem::exists(f.dir.Path(name)))
                std::filesystem::last_write_time(f.dir.Path(name), past);
        f.context.params.farDistance = 1;
        // Past the last look's while, by the coarse clock's ticks too.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * kParameterFileLookMs + 10));
        LoadRouteParameterFile(f.context, u"");
        EXPECT_EQ(f.context.params.farDistance, s.farDistance);
    }
}

TEST(RouteParameterFile, LiesInTheProgramFolder)
{
    RoutingContext c;
    CStr expected = GetAppFolder();
    expected += u"/hl.cfg";
    EXPECT_EQ(RouteParameterFilePath(c).Compare(expected), 0);
}

TEST(RouteParameterFile, ScansLikePercentU)
{
    struct Case
    {
        const char* text;
        bool ok;
        u32 value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {" \t 7\n", true, 7},
        {"+9", true, 9},
        {"12abc", true, 12},
        {"0x10", true, 0},
        {"4294967295", true, 0xFFFFFFFFu},
        {"-0", true, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"-", false, 0},
        {"+ 5", false, 0},
        {"-5", false, 0},
        {"4294967296", false, 0},
        {"184467440737095516160", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        u32 value = 12345;
        EXPECT_EQ(ScanUnsigned(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345u);
    }
}
