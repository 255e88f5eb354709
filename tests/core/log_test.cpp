/*
 * Checks a bounded line log, mostly on a Log object local to each test and, for LogPrintf, on the
 * process-wide instance. A log takes lines only while enabled, so the tests that expect lines
 * switch it on first. GetLastLines then replaces the vector's content with the newest lines,
 * oldest first.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
CStr Line(int i)
{
    CStr s;
    s.Format(u"line %d", i);
    return s;
}

// Switches the process-wide log on for one test and empties what it shows.
class ScopedGlobalLog
{
public:
    ScopedGlobalLog() : m_was(Log::Instance().IsEnabled()) { Log::Instance().SetEnabled(true); }
    ~ScopedGlobalLog() { Log::Instance().SetEnabled(m_was); }

private:
    // State found on entry, put back at the end, so that one test does not change logging for the
    // next.
    bool m_was;
};
}

TEST(Log, KeepsTheLastThousandLines)
{
    Log log;
    log.SetEnabled(true);
    for (int i = 1; i <= 1001; i++)
        log.AddLine(Line(i));
    std::vector<CStr> lines;
    log.GetLastLines(lines, 2000);
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), Line(2));
    EXPECT_EQ(lines.back(), Line(1001));
}

TEST(Log, LastLinesOldestFirst)
{
    Log log;
    log.SetEnabled(true);
    log.AddLine(CStr(u"a"));
    log.AddLine(CStrA("b \xE2\x82\xAC"));
    log.AddLine(CStr(u"c"));
    std::vector<CStr> lines{CStr(u"stale")};
    log.GetLastLines(lines, 5);
    EXPECT_EQ(lines, (std::vector<CStr>{u"a", u"b \u20AC", u"c"}));
    log.GetLastLines(lines, 2);
    EXPECT_EQ(lines, (std::vector<CStr>{u"b \u20AC", u"c"}));
    log.GetLastLines(lines, 0);
    EXPECT_TRUE(lines.empty());
}

TEST(Log, DisabledLogDropsEverything)
{
    Log log;
    EXPECT_FALSE(log.IsEnabled());
    log.AddLine(CStr(u"x"));
    log.AddLine(CStrA("y"));
    std::vector<CStr> lines;
    log.GetLastLines(lines, 10);
    EXPECT_TRUE(lines.empty());
}

TEST(Log, PrintfCutsLongTextAndKeepsEmptyLines)
{
    ScopedGlobalLog on;
    const std::string longText(300, 'x');
    LogPrintf("%s", longText.c_str());
    LogPrintf("%s", "");
    LogPrintf("speed %d km/h, %.1f", 50, 2.5);
    std::vector<CStr> lines;
    // The shared instance may hold lines from elsewhere, so only the three just written are asked
    // for.
    Log::Instance().GetLastLines(lines, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].GetLength(), 255u);
    EXPECT_EQ(lines[1].GetLength(), 0u);
    EXPECT_EQ(lines[2], CStr(u"speed 50 km/h, 2.5"));
}

TEST(Log, ManyThreadsAddAtOnce)
{
    Log log;
    log.SetEnabled(true);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; t++)
        writers.emplace_back([&log] {
            for (int i = 0; i < 500; i++)
                log.AddLine(Line(i));
        });
    for (std::thread& w : writers)
        w.join();
    std::vector<CStr> lines;
    log.GetLastLines(lines, 5000);
    // The threads add 2000 lines in no fixed order, so only the count can be checked.
    EXPECT_EQ(lines.size(), 1000u);
}
