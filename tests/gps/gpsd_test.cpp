// The driver library over a real gpsd, fed by gpsfake replaying receiver
// logs on a private port (the system's gpsd, if any, is left alone).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gps/imdrv_reader.h"
#include "platform/gpsd_client.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "tests/gps/reader_test_util.h"
#include "tests/gps/receiver_log_check.h"
#include "tests/support/gps_fake.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace
{
// Whether the reference decoder reported the fix's position at some time.
bool PositionInReference(const CGpsFix& fix, const std::vector<Tpv>& reference)
{
    for (const Tpv& t : reference)
    {
        if (t.hasPosition && std::fabs(fix.latitude - t.lat) <= 2e-5 && std::fabs(fix.longitude - t.lon) <= 2e-5)
            return true;
    }
    return false;
}

size_t PositionFixes(const std::vector<GpsFixEvent>& fixes)
{
    size_t n = 0;
    for (const GpsFixEvent& e : fixes)
        n += e.fix.Has(FIX_POSITION) ? 1 : 0;
    return n;
}
} // namespace

TEST(GpsdDriver, WithoutGpsdTheReaderEndsAtOnce)
{
    ScopedGpsdServer server(FreePort()); // nobody listens there
    CNmeaParser parser;
    CGpsImDrvReader reader;
    ReaderRecorder rec(reader, parser);
    reader.Start(&parser);
    EXPECT_TRUE(rec.WaitUntilEnded(5000));
    reader.Stop();
}

TEST(GpsdDriver, DeliversTheFixesOfReplayedLogs)
{
    if (!GpsFake::Available())
        GTEST_SKIP() << "gpsd and gpsfake are not installed (scripts/bootstrap installs them)";
    for (const char* log : {"gpslim236.log", "bu303-moving.log"})
    {
        SCOPED_TRACE(log);
        // gpsfake gives up by itself when the machine is too busy for the
        // daemon to take its device in time ("Test timed out"): that replay
        // runs again, once. Any other shortfall fails.
        for (int attempt = 1;; ++attempt)
        {
            GpsFake fake;
            ASSERT_TRUE(fake.Start({TestDataPath(std::string("gps/") + log)})) << fake.Output();
            ScopedGpsdServer server(fake.Port());
            CNmeaParser parser;
            CGpsImDrvReader reader;
            ReaderRecorder rec(reader, parser);
            ASSERT_TRUE(reader.Start(&parser));
            const bool delivered = rec.WaitFor([&] { return PositionFixes(rec.fixes) >= 5; }, 30000);
            reader.Stop();
            if (!delivered && attempt == 1 && fake.Output().find("Test timed out") != std::string::npos)
                continue;
            EXPECT_TRUE(delivered) << fake.Output();

            std::lock_guard<std::mutex> guard(rec.lock);
            EXPECT_EQ(rec.states.front(), GPS_READER_CONNECTING);
            EXPECT_NE(std::find(rec.states.begin(), rec.states.end(), GPS_READER_VALID_GPS), rec.states.end());
            const std::vector<Tpv> reference = ReadTpv(log);
            bool satellites = false, time = false;
            for (const GpsFixEvent& e : rec.fixes)
            {
                const CGpsFix& fix = e.fix;
                if (!fix.Has(FIX_POSITION))
                    continue;
                EXPECT_TRUE(PositionInReference(fix, reference)) << fix.latitude << ", " << fix.longitude;
                EXPECT_TRUE(fix.Has(FIX_TYPE));
                EXPECT_GE(fix.fixType, 1); // two- or three-dimensional
                // gpsd's first reports of a log may come before it knows the time.
                EXPECT_EQ(fix.Has(FIX_TIME), fix.Has(FIX_DATE));
                time = time || fix.Has(FIX_TIME);
                satellites = satellites || !fix.satsInView.empty();
            }
            EXPECT_TRUE(time);
            EXPECT_TRUE(satellites);
            break;
        }
    }
}

TEST(GpsdDriver, GpsdKilledMidStreamGivesConnectionLostNotAHang)
{
    if (!GpsFake::Available())
        GTEST_SKIP() << "gpsd and gpsfake are not installed (scripts/bootstrap installs them)";
    // As above: a replay that gpsfake gave up on while the machine was busy
    // runs again, once, with everything made anew.
    std::unique_ptr<GpsFake> fake;
    std::unique_ptr<ScopedGpsdServer> server;
    std::unique_ptr<CNmeaParser> parser;
    std::unique_ptr<CGpsImDrvReader> reader;
    std::unique_ptr<ReaderRecorder> rec;
    for (int attempt = 1;; ++attempt)
    {
        rec.reset();
        reader.reset();
        parser.reset();
        server.reset();
        fake = std::make_unique<GpsFake>();
        ASSERT_TRUE(fake->Start({TestDataPath("gps/gpslim236.log")})) << fake->Output();
        server = std::make_unique<ScopedGpsdServer>(fake->Port());
        parser = std::make_unique<CNmeaParser>();
        reader = std::make_unique<CGpsImDrvReader>();
        rec = std::make_unique<ReaderRecorder>(*reader, *parser);
        ASSERT_TRUE(reader->Start(parser.get()));
        if (rec->WaitFor([&] { return PositionFixes(rec->fixes) >= 1; }, 30000))
            break;
        reader->Stop();
        ASSERT_TRUE(attempt == 1 && fake->Output().find("Test timed out") != std::string::npos) << fake->Output();
    }
    {
        std::lock_guard<std::mutex> guard(rec->lock);
        rec->losses.clear();
    }
    ASSERT_TRUE(fake->KillDaemon());

    // The reader goes on, reporting the loss on every pass.
    EXPECT_TRUE(rec->WaitFor([&] { return rec->losses.size() >= 2; }, 10000));
    EXPECT_GE(reader->GetState(), GPS_READER_CONNECTED);
    const auto before = std::chrono::steady_clock::now();
    reader->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    std::lock_guard<std::mutex> guard(rec->lock);
    for (bool stop : rec->losses)
        EXPECT_FALSE(stop);
}
