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
#include <string>
#include <vector>

#include "core/calendar.h"
#include "gps/nmea_parser.h"
#include "platform/clock.h"
#include "tests/gps/gps_test_util.h"
#include "tests/support/temp_dir.h"

namespace
{
// A fix stores single-precision degrees.
constexpr double kDegreeTolerance = 2e-5;
constexpr double kSpeedTolerance = 0.01;  // m/s
constexpr double kCourseTolerance = 0.01; // degrees

struct Tpv
{
    int mode = 0; // 1 no fix, 2 two-dimensional, 3 three-dimensional
    bool hasTime = false;
    int year = 0, month = 0, day = 0;
    double secondOfDay = 0; // with the fraction
    bool hasPosition = false;
    double lat = 0, lon = 0;
    bool hasSpeed = false, hasTrack = false;
    double speed = 0, track = 0;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FindNumber(const std::string& line, const char* key, double& out)
{
    const size_t at = line.find(std::string("\"") + key + "\":");
    if (at == std::string::npos)
        return false;
    out = std::strtod(line.c_str() + at + std::strlen(key) + 3, nullptr);
    return true;
}

std::vector<Tpv> ReadTpv(const std::string& name)
{
    std::vector<Tpv> out;
    const std::string text = ReadFile(TestDataPath("gps/" + name + ".chk"));
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("{\"class\":\"TPV\"", 0) != 0)
            continue;
        Tpv t;
        double mode = 0;
        FindNumber(line, "mode", mode);
        t.mode = static_cast<int>(mode);
        const size_t at = line.find("\"time\":\"");
        int hour = 0, minute = 0;
        double second = 0;
        if (at != std::string::npos && std::sscanf(line.c_str() + at + 8, "%d-%d-%dT%d:%d:%lfZ", &t.year, &t.month,
                                                   &t.day, &hour, &minute, &second) == 6)
        {
            t.hasTime = true;
            t.secondOfDay = hour * 3600 + minute * 60 + second;
        }
        t.hasPosition = FindNumber(line, "lat", t.lat) && FindNumber(line, "lon", t.lon);
        t.hasSpeed = FindNumber(line, "speed", t.speed);
        t.hasTrack = FindNumber(line, "track", t.track);
        out.push_back(t);
    }
    return out;
}

// The receiver's bytes: without the comment header (and, in text logs,
// without any other comment line).
std::string ReadLog(const std::string& name)
{
    const std::string raw = ReadFile(TestDataPath("gps/" + name));
    std::string out;
    size_t pos = 0;
    bool header = true;
    const bool binary = raw.find("\xA0\xA2") != std::string::npos;
    while (pos < raw.size())
    {
        size_t end = raw.find('\n', pos);
        end = end == std::string::npos ? raw.size() : end + 1;
        const bool comment = raw[pos] == '#' && (header || !binary);
        if (!comment)
        {
            header = false;
            out.append(raw, pos, end - pos);
        }
        pos = end;
    }
    return out;
}

struct Moment
{
    int year, month, day;
    int secondOfDay;
};

Moment MomentOf(uint64_t time)
{
    Moment m{};
    int hour = 0, minute = 0, second = 0;
    SecondsToDate(static_cast<int64_t>(time), m.year, m.month, m.day, hour, minute, second);
    m.secondOfDay = hour * 3600 + minute * 60 + second;
    return m;
}

// How a log's fixes are compared with its reference.
struct Compare
{
    bool date = false; // NMEA dates have two-digit years: the reference guesses the century
    int lag = 0;       // seconds the reference's clock runs behind
    // Whether a fix without a fix type must meet a reference without a fix.
    // A binary receiver's "no solution" is not seen by the reference, which
    // goes on with what it had.
    bool noFixAgrees = true;
};

bool SameSecond(const CGpsFix& fix, const Tpv& t, Compare how)
{
    // The fix keeps whole seconds only.
    const Moment m = MomentOf(fix.time);
    if (!t.hasTime || static_cast<int>(std::floor(t.secondOfDay)) + how.lag != m.secondOfDay)
        return false;
    return !how.date || (t.year == m.year && t.month == m.month && t.day == m.day);
}

// Whether a TPV line of the same second (or one without a time, as the
// reference gives before it trusts the receiver's clock) has the fix's position.
bool PositionAgrees(const CGpsFix& fix, const Tpv& t, Compare how)
{
    if (!t.hasPosition || (t.hasTime && !SameSecond(fix, t, how)))
        return false;
    return std::fabs(fix.latitude - t.lat) <= kDegreeTolerance && std::fabs(fix.longitude - t.lon) <= kDegreeTolerance;
}

// Speed and course come from their own sentence, which may belong to an
// epoch before the one that released the fix: they must agree with a TPV line
// that has both, from the fix's second or one of the five before.
bool VelocityAgrees(const CGpsFix& fix, const Tpv& t, Compare how)
{
    const int second = MomentOf(fix.time).secondOfDay;
    const int tpvSecond = static_cast<int>(std::floor(t.secondOfDay)) + how.lag;
    if (!t.hasTime || !t.hasSpeed || !t.hasTrack || tpvSecond > second || tpvSecond < second - 5)
        return false;
    if (std::fabs(fix.speed - t.speed) > kSpeedTolerance)
        return false;
    // A course means little while standing still.
    return fix.speed < 0.5 || std::fabs(fix.course - t.track) <= kCourseTolerance;
}

// Checks each released fix against the reference: a fix with a position and
// a fix type against a TPV line of the same second; a fix without a fix type
// against the reference's having no fix then. Returns how many had a position.
size_t CheckFixes(const std::vector<GpsFixEvent>& fixes, const std::vector<Tpv>& reference, Compare how)
{
    size_t positions = 0;
    for (const GpsFixEvent& e : fixes)
    {
        const CGpsFix& fix = e.fix;
        if (!fix.Has(FIX_TIME))
            continue;
        const int second = MomentOf(fix.time).secondOfDay;
        if (fix.Has(FIX_POSITION | FIX_TYPE) && fix.fixType > 0)
        {
            positions++;
            bool position = false;
            bool velocity = !fix.Has(FIX_SPEED);
            for (const Tpv& t : reference)
            {
                position = position || PositionAgrees(fix, t, how);
                velocity = velocity || VelocityAgrees(fix, t, how);
            }
            EXPECT_TRUE(position) << "fix at " << second << " s: " << fix.latitude << ", " << fix.longitude;
            EXPECT_TRUE(velocity) << "fix at " << second << " s: speed " << fix.speed << " course " << fix.course;
        }
        else if (fix.Has(FIX_TYPE) && how.noFixAgrees)
        {
            for (const Tpv& t : reference)
            {
                if (SameSecond(fix, t, how))
                {
                    EXPECT_LE(t.mode, 1) << "no fix at " << second << " s";
                }
            }
        }
    }
    return positions;
}

struct LogCase
{
    const char* name;
    int64_t clock;        // the receiver's time, for its week number
    int lag;              // see Compare
    size_t positionFixes; // released fixes with a position
};

void ExpectSameFixes(const std::vector<GpsFixEvent>& actual, const std::vector<GpsFixEvent>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++)
    {
        const CGpsFix& a = actual[i].fix;
        const CGpsFix& e = expected[i].fix;
        EXPECT_EQ(actual[i].sentenceMask, expected[i].sentenceMask);
        EXPECT_EQ(a.mask, e.mask);
        EXPECT_EQ(a.latitude, e.latitude);
        EXPECT_EQ(a.longitude, e.longitude);
        EXPECT_EQ(a.time, e.time);
        EXPECT_EQ(a.speed, e.speed);
        EXPECT_EQ(a.satsUsed, e.satsUsed);
        EXPECT_EQ(a.satsInView, e.satsInView);
    }
}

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
    const LogCase cases[] = {
        {"gpslim236.log", 0, 0, 24},    {"bu353-glonass.log", 0, 0, 8},   {"mtk-3301.log", 0, 0, 5},
        {"ublox-lea-5h.log", 0, 0, 36}, {"sirfstarv-nmea.log", 0, 0, 59}, {"nmea-fuzzy-cases.log", 0, 0, 7},
    };
    for (const LogCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<GpsFixEvent> fixes = RunNmeaLog(c.name, /*chunk=*/1, /*glonass=*/true);
        EXPECT_EQ(CheckFixes(fixes, ReadTpv(c.name), Compare{}), c.positionFixes);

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
    EXPECT_EQ(CheckFixes(rec.fixes, ReadTpv("tcp-torture.log"), Compare{}), 2u);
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
