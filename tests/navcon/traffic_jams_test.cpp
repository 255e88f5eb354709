// The jam-diversion table and its arithmetic: "jam.cfg" files as a table of
// cases with their log lines, the detour of jams of several lengths, jam
// tracking along a run of links, and cost changes at the edges of 64 bits.
#include "navcon/traffic_jams.h"

#include "core/log.h"
#include "core/text_convert.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace navcon;

namespace
{
struct NoTraffic : ITrafficSource
{
    bool IsReady() override { return true; }
    bool HasData() override { return true; }
    bool GetLinkSpeedRatios(u32, float&, float&) override { return false; }
};

std::vector<std::string> LogLines()
{
    std::vector<CStr> lines;
    Log::Instance().GetLastLines(lines, Log::kMaxLines);
    std::vector<std::string> out;
    for (const CStr& line : lines)
        out.emplace_back(WideToUtf8(line).GetData());
    return out;
}

// Turns the process-wide log on for a test and back off after it.
struct LogOn
{
    LogOn()
    {
        Log::Instance().Clear();
        Log::Instance().SetEnabled(true);
    }
    ~LogOn()
    {
        Log::Instance().SetEnabled(false);
        Log::Instance().Clear();
    }
};

const std::map<u16, u16> kDefaults = {{50, 0}, {100, 20}, {200, 400}, {300, 900}};
} // namespace

TEST(JamConfig, ReadsTheTableAndLogsEachPair)
{
    TempDir dir;
    struct Case
    {
        const char* what;
        const char* file; // null: no file
        std::map<u16, u16> table;
        std::vector<std::string> log;
    };
    const std::string longLine = "120 30" + std::string(286, ' ') + "777 777\n";
    const Case cases[] = {
        {"comments, a zero pair and a lone length",
         "150 600\n; 500 500 a comment\n0 0\n75\n",
         {{75, 0}, {150, 600}},
         {"JAMCFG: 150 jam -> 600 diversion\n", "JAMCFG: 75 jam -> 0 diversion\n"}},
        {"empty", "", {}, {}},
        {"missing", nullptr, kDefaults, {}},
        {"negative and beyond 16 bits: skipped",
         "-5 100\n70000 10\n40 -5\n60 70000\n80 90\n",
         {{80, 90}},
         {"JAMCFG: 80 jam -> 90 diversion\n"}},
        {"a later line replaces an earlier one; text after the numbers",
         "100 10\n100 20 m\n200 x\n",
         {{100, 20}, {200, 0}},
         {"JAMCFG: 100 jam -> 10 diversion\n", "JAMCFG: 100 jam -> 20 diversion\n",
          "JAMCFG: 200 jam -> 0 diversion\n"}},
        {"a 300-character line is read as its first 255", longLine.c_str(), {{120, 30}},
         {"JAMCFG: 120 jam -> 30 diversion\n"}},
    };
    NoTraffic source;
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string name = "jam" + std::to_string(n++) + ".cfg";
        if (c.file)
        {
            ASSERT_TRUE(dir.WriteFile(name, c.file));
        }
        LogOn log;
        CTrafficJams jams;
        jams.configPath = Utf8ToWide(CStrA(dir.Path(name).c_str()));
        jams.RegisterSource(&source);
        jams.ResetJamState(true);
        EXPECT_EQ(jams.Table(), c.table);
        EXPECT_EQ(LogLines(), c.log);
        EXPECT_EQ(jams.FirstElement(), -1);
    }

    // Without a registered source nothing is read: the table stays empty.
    ASSERT_TRUE(dir.WriteFile("plain.cfg", "150 600\n"));
    CTrafficJams jams;
    jams.configPath = Utf8ToWide(CStrA(dir.Path("plain.cfg").c_str()));
    jams.LoadJamConfig();
    EXPECT_TRUE(jams.Table().empty());
}

TEST(JamDiversion, InterpolatesAndExtrapolatesTheTable)
{
    CTrafficJams jams;
    jams.Table() = kDefaults;
    struct Case
    {
        i32 jam, weight;
        double detour;
    };
    const Case cases[] = {
        {150, 150, 190.0},   // (400 - 20) x 50 / 100
        {600, 300, 450.0},   // beyond the table: ((600 / 300) x 900 - 900) x 300 / 600
        {450, 450, 450.0},   // 450 / 300 = 1: the upper point's detour is the lower's, 900 - 450
        {30000, 30000, 89100.0}, // (30000 / 300) x 900 = 90000 does not wrap at 16 bits
        {30000, 300, 891.0},
        {50, 50, 0.0},       // at the first key: no lower point
        {20, 20, 0.0},       // below it
        {0, 10, 0.0},        // no jam
        {200, 100, 190.0},   // at a key: (400 - 20) x 100 / 100, spread over half
    };
    for (const Case& c : cases)
        EXPECT_NEAR(jams.JamDiversion(c.jam, c.weight).ToDouble(), c.detour, 1e-3) << c.jam << " " << c.weight;

    jams.Table() = {{100, 20}};
    EXPECT_EQ(jams.JamDiversion(150, 150), CFixed()); // one entry is no table
}

TEST(JamTracking, OpensJamsOnJammedLinksAndStampsThemWhenTheyEnd)
{
    LogOn log;
    CTrafficJams jams;
    jams.Table() = kDefaults;
    jams.ResetJamState(false);
    // index, link, length, category
    jams.TrackJamLink(1, 11, 120, kTrafficJam, 0);
    jams.TrackJamLink(2, 12, 30, kTrafficJam, 1); // shorter than the first key: counted, no element
    jams.TrackJamLink(3, 13, 90, kTrafficJam, 0);
    EXPECT_EQ(jams.RunLength(), CFixed::FromInt(240));
    EXPECT_EQ(jams.JamTableKey(), 200);
    ASSERT_EQ(jams.Queue().size(), 2u);
    EXPECT_EQ(jams.Queue()[0].jamLength, 0);
    jams.TrackJamLink(4, 14, 60, kTrafficFree, 0); // 180 of 240: not yet a third less
    EXPECT_EQ(jams.FirstElement(), 0);
    jams.TrackJamLink(5, 15, 30, kTrafficUnknown, 0); // 150: more than 80 below the peak
    EXPECT_EQ(jams.FirstElement(), -1);
    EXPECT_EQ(jams.RunLength(), CFixed());
    EXPECT_EQ(jams.Queue()[0].jamLength, 240);
    EXPECT_EQ(jams.Queue()[1].jamLength, 240);
    EXPECT_EQ(jams.Queue()[1].direction, 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"JAM_INFO: ELEM 11 ... LENGTH/CAT 240m/200m\n"});

    // A standstill ends a jam at once; a free link never takes the run below 0.
    jams.TrackJamLink(6, 16, 70, kTrafficJam, 1);
    jams.TrackJamLink(7, 17, 10, kTrafficStandstill, 0);
    EXPECT_EQ(jams.Queue().back().jamLength, 70);
    EXPECT_EQ(jams.Queue().back().direction, 1);
    jams.TrackJamLink(8, 18, 500, kTrafficFree, 0);
    EXPECT_EQ(jams.RunLength(), CFixed());

    // An empty table tracks nothing.
    CTrafficJams empty;
    empty.TrackJamLink(1, 1, 500, kTrafficJam, 0);
    EXPECT_TRUE(empty.Queue().empty());
    EXPECT_EQ(empty.RunLength(), CFixed());
}

TEST(AddCostChange, AddsChangesWithinSixtyFourBits)
{
    constexpr u64 kMax = std::numeric_limits<u64>::max();
    struct Case
    {
        u64 total;
        u32 oldCost;
        u64 newCost;
        u64 expected;
    };
    const Case cases[] = {
        {10, 100, 150, 60},
        {10, 150, 100, 0},             // a decrease larger than the total
        {100, 150, 100, 50},
        {kMax - 5, 0, 5, kMax},        // just fits
        {kMax - 5, 0, 6, kMax - 5},    // would overflow: dropped
        {1, 0, kMax, 1},
        {0, 4000000000u, 4000000000u, 0},
        {kMax, 4000000000u, 0, kMax - 4000000000u},
    };
    for (const Case& c : cases)
    {
        u64 total = c.total;
        AddCostChange(total, c.oldCost, c.newCost);
        EXPECT_EQ(total, c.expected) << c.total << " " << c.oldCost << " " << c.newCost;
    }
}
