// The traffic client's network log and counters.
#include "tests/support/temp_dir.h"

#include "platform/clock.h"
#include "traffic/traffic_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Checks the file name, line formats and on/off switch of the network log, then the state of a
// fresh client. The log tests run under a fake clock and in a temporary directory, so names and
// times are exact, and Lines reads a finished log back as text. The switch is static in
// CTrafficClient, so a test sets it through OpenLog before it logs.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}
} // namespace

TEST(NetworkLog, NamedByTheStartTimeAndEndedWithStopped)
{
    TempDir dir;
    // 2010-04-01 08:05:09 UTC.
    plat::ScopedFakeClock clock(/*startMs=*/4321, /*utcSeconds=*/1270109109);
    {
        CTrafficClient client;
        EXPECT_TRUE(CTrafficClient::OpenLog(CStrA(dir.Root().c_str()), /*enabled=*/true));
        EXPECT_EQ(std::string(CTrafficClient::GetLogPath().GetData()), dir.Path("MLOGGER/n2010-4-1_8-5-9.log"));
        clock.Advance(1500);
        client.Log("hello");
    }
    // Read the file only after the scope above has destroyed the client, since the last line
    // expected is the one ending in "stopped".
    const std::vector<std::string> lines = Lines(dir.Path("MLOGGER/n2010-4-1_8-5-9.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "4321 Log Started");
    // The clock moved 1500 ms on from 8:5:09, which gives second 10 and 500 ms; no part is padded
    // with zeros.
    EXPECT_EQ(lines[1], "2010/4/1 8:5:10:500 hello");
    EXPECT_EQ(lines[2].substr(lines[2].size() - 8), " stopped");
    // The switch outlives this client, so turn logging off for the tests that follow.
    CTrafficClient::OpenLog(CStrA(dir.Root().c_str()), false);
}

TEST(NetworkLog, WithoutTheSwitchNoFileIsWritten)
{
    TempDir dir;
    plat::ScopedFakeClock clock(1000, 1270109109);
    EXPECT_TRUE(CTrafficClient::OpenLog(CStrA(dir.Root().c_str()), /*enabled=*/false));
    EXPECT_FALSE(CTrafficClient::IsLogEnabled());
    {
        CTrafficClient client;
        client.Log("nothing");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("MLOGGER")));
}

TEST(TrafficClient, FreshStateAndCounters)
{
    CTrafficClient client;
    EXPECT_EQ(client.GetStatus(), CStr(u"Disconnected"));
    EXPECT_EQ(client.GetServerPort(), CStrA("49500"));
    EXPECT_TRUE(client.GetServerHost().IsEmpty());
    EXPECT_TRUE(client.GetRequests().empty());
    client.Stop();
    // Stop queues one request even though the client never connected.
    ASSERT_EQ(client.GetRequests().size(), 1u);
    EXPECT_EQ(client.GetRequests().front().kind, 2u);
    EXPECT_EQ(g_trafficAllUpdCnt.Get(), 0);
    EXPECT_EQ(g_trafficAllDownB.Get(), 0);
    EXPECT_EQ(g_trafficAllUpB.Get(), 0);
    EXPECT_NE(CVarRegistry::Instance().Find(CStr(u"traffic.allUpdCnt")), nullptr);
    EXPECT_NE(CVarRegistry::Instance().Find(CStr(u"traffic.allDownB")), nullptr);
    EXPECT_NE(CVarRegistry::Instance().Find(CStr(u"traffic.allUpB")), nullptr);
}
