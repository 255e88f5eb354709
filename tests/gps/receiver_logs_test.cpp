// Recorded receiver output, checked against what an independent decoder made
// of the same bytes: each X.log has an X.log.chk whose TPV lines give the
// positions, times, speeds and courses it reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "gps/nmea_parser.h"
#include "platform/clock.h"
#include "tests/gps/gps_test_util.h"
#include "tests/gps/receiver_log_check.h"
#include "tests/support/temp_dir.h"

namespace
{
struct LogCase
{
    const char* name;
    int64_t clock;        // the receiver's time, for its week number
    int lag;              // see Compare
    size_t positionFixes; // released fixes with a position
    size_t withoutSpeed = 0; // of those, fixes whose second has no speed sentence
};

std::vector<GpsFixEvent> RunNmeaLog(const std::string& name, size_t chunk, bool glonass)
{
    CNmeaParser parser;
    parser.SetGlonassEnabled(glonass);
    ParserRecorder rec(parser);
    const std::string bytes = "\n" + ReadLog(name);
    for (size_t i = 0; i < bytes.size(); i += chunk)
        rec.Parse(bytes.substr(i, chunk));
    EXPECT_EQ(rec.badData, 0);
    return rec.fixes;
}
} // namespace

TEST(ReceiverLogs, NmeaFixesAgreeWithTheReference)
{
    // Multi-constellation receivers (bu353-glonass, sirfstarv-nmea and parts
    // of nmea-fuzzy-cases send "GN" forms) used to lose their speed and date,
    // and every receiver with GGA before RMC had its speed a second late.
    const LogCase cases[] = {
        {"gpslim236.log", 0, 0, 20},
        {"bu353-glonass.log", 0, 0, 8},
        {"mtk-3301.log", 0, 0, 4},
        {"ublox-lea-5h.log", 0, 0, 18, 1}, // the recording lost the RMC of 08:55:15
        {"sirfstarv-nmea.log", 0, 0, 59},
        {"nmea-fuzzy-cases.log", 0, 0, 14},
    };
    for (const LogCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<GpsFixEvent> fixes = RunNmeaLog(c.name, /*chunk=*/1, /*glonass=*/true);
        EXPECT_EQ(CheckFixes(fixes, ReadTpv(c.name), Compare{}), c.positionFixes);
        size_t withoutSpeed = 0;
        for (const GpsFixEvent& e : fixes)
        {
            // A fix carries the date and, when its second had one, the speed
            // of its second; a release without a fix carries no position,
            // speed or time of an older one.
            if (e.fix.fixType > 0)
            {
                EXPECT_TRUE(e.fix.Has(FIX_POSITION | FIX_TIME | FIX_DATE)) << std::hex << e.fix.mask;
                withoutSpeed += !e.fix.Has(FIX_SPEED);
            }
            else
            {
                EXPECT_FALSE(e.fix.mask & (FIX_POSITION | FIX_SPEED | FIX_TIME | FIX_DATE)) << std::hex << e.fix.mask;
            }
        }
        EXPECT_EQ(withoutSpeed, c.withoutSpeed);

        // Blocks of any size give the same fixes as single bytes.
        for (size_t chunk : {size_t{7}, size_t{4093}, size_t{1} << 20})
        {
            SCOPED_TRACE(chunk);
            ExpectSameFixes(RunNmeaLog(c.name, chunk, /*glonass=*/true), fixes);
        }
    }
}

TEST(ReceiverLogs, StreamCutInOddPlaces)
{
    // "|" marks where the recording's writes were cut; it is not receiver data.
    const std::string log = ReadLog("tcp-torture.log");
    CNmeaParser parser;
    ParserRecorder rec(parser);
    size_t start = 0;
    while (start <= log.size())
    {
        size_t end = log.find('|', start);
        if (end == std::string::npos)
            end = log.size();
        rec.Parse(log.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(rec.badData, 0);
    EXPECT_EQ(CheckFixes(rec.fixes, ReadTpv("tcp-torture.log"), Compare{}), 1u);
    EXPECT_FLOAT_EQ(parser.CurrentGpsFix().speed, 0.1f * 0.514444444f);
}

TEST(ReceiverLogs, DamageBeforeALogLosesNothingAfterIt)
{
    std::string damage;
    damage += "\n$GPTXT," + std::string(100000, 'x');      // no end at all
    damage += "\n$GPGGA,1234\n";                           // cut short
    damage += "\n$GPGGA,185244.000,4854.2575,N*00\r\n";    // wrong checksum
    damage += std::string("x\xA0\xA2\x00\x10\x02\x00", 7); // half a frame
    damage += std::string(40, '\0');
    for (int i = 0; i < 5000; i++) // noise without frame starts
    {
        const int b = (i * 7919) % 251 + 1;
        damage += static_cast<char>(b == 0xA0 ? 1 : b);
    }
    damage += "\r\n\n";

    const std::vector<GpsFixEvent> clean = RunNmeaLog("gpslim236.log", 1 << 20, /*glonass=*/false);
    CNmeaParser parser;
    ParserRecorder rec(parser);
    rec.Parse(damage + ReadLog("gpslim236.log"));
    EXPECT_GE(rec.badData, 3);
    ExpectSameFixes(rec.fixes, clean);
}

namespace
{
struct Parsed
{
    std::set<uint64_t> released; // seconds of released fixes with a position
    CGpsFix last;                // the current fix at the end
};

// Byte by byte, as a slow port delivers them.
Parsed ParseByBytes(const std::string& bytes)
{
    CNmeaParser parser;
    ParserRecorder rec(parser);
    for (char c : bytes)
        parser.ParseBytes(&c, 1);
    Parsed out;
    for (const GpsFixEvent& e : rec.fixes)
    {
        if (e.fix.fixType > 0 && e.fix.Has(FIX_POSITION | FIX_TIME))
            out.released.insert(e.fix.time);
    }
    out.last = parser.CurrentGpsFix();
    return out;
}
} // namespace

TEST(ReceiverLogs, DamagedFrameHeaderLosesAtMostItsSecond)
{
    // Start bytes of a binary frame followed by a length that is damaged,
    // too long for any frame, or plausible with no frame behind it.
    const std::string headers[] = {
        std::string("\xA0\xA2\xFF\xFF", 4), std::string("\xA0\xA2\x03\xFF", 4),
        std::string("\xA0\xA2\x04\x00", 4), std::string("\xA0\xA2\x00\x00", 4),
        std::string("\xA0\xA2\x00\x29\x02", 5), std::string("\xA0\xA2\xA0\xA2", 4),
        std::string("\xA0\xA2\x00\x05$GP", 7),
    };
    struct Log
    {
        const char* name;
        bool binary; // binary messages release nothing: the last fix tells
    };
    const Log logs[] = {{"gpslim236.log", false},      {"bu353-glonass.log", false}, {"mtk-3301.log", false},
                        {"ublox-lea-5h.log", false},   {"sirfstarv-nmea.log", false}, {"nmea-fuzzy-cases.log", false},
                        {"bu303-moving.log", true},    {"sirfstarv.log", true}};
    for (const Log& log : logs)
    {
        SCOPED_TRACE(log.name);
        const std::string bytes = "\n" + ReadLog(log.name);
        const Parsed clean = ParseByBytes(bytes);
        if (!log.binary)
            ASSERT_GE(clean.released.size(), 4u);
        for (const std::string& header : headers)
        {
            for (size_t at : {size_t{0}, bytes.size() / 2})
            {
                SCOPED_TRACE(testing::Message() << "header of " << header.size() << " bytes at " << at);
                std::string damaged = bytes;
                damaged.insert(at, header);
                const Parsed got = ParseByBytes(damaged);
                if (log.binary)
                {
                    EXPECT_EQ(got.last.time, clean.last.time);
                    EXPECT_EQ(got.last.latitude, clean.last.latitude);
                    EXPECT_EQ(got.last.longitude, clean.last.longitude);
                    continue;
                }
                size_t lost = 0;
                for (uint64_t second : clean.released)
                    lost += got.released.count(second) == 0;
                EXPECT_LE(lost, 1u);
                for (uint64_t second : got.released)
                    EXPECT_EQ(clean.released.count(second), 1u) << second;
            }
        }
    }
}

TEST(ReceiverLogs, SirfFixesAgreeWithTheReference)
{
    const LogCase cases[] = {
        // The reference took GPS time 18 s ahead of UTC, as it is since
        // 2017; in 2005 it was 13 s, so its times of that year are 5 s early.
        {"bu303-moving.log", 1118275200, 5, 12}, // 2005-06-09
        {"sirfstarv.log", 1556064000, 0, 53},    // 2019-04-24: after the second week rollover
    };
    for (const LogCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        plat::ScopedFakeClock clock(1000, c.clock);
        const std::string log = ReadLog(c.name);

        // Frame by frame: after each navigation message, the merged fix is
        // released the way a driver-library reader does it.
        CNmeaParser parser;
        ParserRecorder rec(parser);
        size_t pos = 0;
        while ((pos = log.find("\xA0\xA2", pos)) != std::string::npos && pos + 4 <= log.size())
        {
            const size_t length = static_cast<uint8_t>(log[pos + 2]) * 256 + static_cast<uint8_t>(log[pos + 3]);
            const std::string frame = log.substr(pos, 4 + length + 4);
            rec.Parse(frame);
            if (length > 0 && frame[4] == 2)
                parser.EmitGpsFix(FIX_POSITION);
            pos += frame.size();
        }
        EXPECT_EQ(rec.badData, 0);
        EXPECT_EQ(rec.protocols, std::vector<int>{PROTOCOL_SIRF});
        EXPECT_EQ(CheckFixes(rec.fixes, ReadTpv(c.name), Compare{true, c.lag, false}), c.positionFixes);

        // The whole log at once and byte by byte: binary messages alone
        // keep the current fix up to date but release nothing.
        for (size_t chunk : {size_t{1}, log.size()})
        {
            CNmeaParser whole;
            ParserRecorder wholeRec(whole);
            for (size_t i = 0; i < log.size(); i += chunk)
                wholeRec.Parse(log.substr(i, chunk));
            EXPECT_TRUE(wholeRec.fixes.empty());
            const CGpsFix& a = whole.CurrentGpsFix();
            const CGpsFix& e = parser.CurrentGpsFix();
            EXPECT_EQ(a.mask, e.mask);
            EXPECT_EQ(a.latitude, e.latitude);
            EXPECT_EQ(a.time, e.time);
            EXPECT_EQ(a.satsInView, e.satsInView);
        }
    }
}
