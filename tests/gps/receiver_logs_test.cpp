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
    // Whether speed, course and date must be those of the fix's second.
    bool velocity = true;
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

// The reference moved the dates of some of these logs on by one rollover of
// the GPS week number (1024 weeks): such a date agrees too.
bool DateAgrees(const CGpsFix& fix, const Tpv& t)
{
    constexpr int64_t kRolloverSeconds = 1024LL * 7 * 86400;
    const Moment m = MomentOf(fix.time);
    int64_t ours = 0, theirs = 0;
    if (!DateToSeconds(ours, m.year, m.month, m.day, 0, 0, 0) || !DateToSeconds(theirs, t.year, t.month, t.day, 0, 0, 0))
        return false;
    return theirs == ours || theirs - ours == kRolloverSeconds;
}

// Speed, course and date must be those of the fix's own second where the
// reference has them: the date of each TPV line of that second, and a speed
// the fix has (with the course, unless standing still) that of one of its
// lines with a speed. (The reference also makes lines whose speed it worked out from
// positions, and logs with epochs of a fraction of a second have several
// lines to one whole second.)
void ExpectSameSecondVelocityAndDate(const CGpsFix& fix, const std::vector<Tpv>& reference, Compare how)
{
    const int second = MomentOf(fix.time).secondOfDay;
    bool referenceSpeed = false;
    bool agrees = false;
    for (const Tpv& t : reference)
    {
        if (!t.hasTime || static_cast<int>(std::floor(t.secondOfDay)) + how.lag != second)
            continue;
        if (fix.Has(FIX_DATE))
        {
            EXPECT_TRUE(DateAgrees(fix, t)) << "fix at " << second << " s";
        }
        if (!t.hasSpeed)
            continue;
        referenceSpeed = true;
        agrees = agrees || (std::fabs(fix.speed - t.speed) <= kSpeedTolerance &&
                            (!t.hasTrack || fix.speed < 0.5 || std::fabs(fix.course - t.track) <= kCourseTolerance));
    }
    if (referenceSpeed && fix.Has(FIX_SPEED))
    {
        EXPECT_TRUE(agrees) << "fix at " << second << " s: speed " << fix.speed << " course " << fix.course;
    }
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
            for (const Tpv& t : reference)
                position = position || PositionAgrees(fix, t, how);
            EXPECT_TRUE(position) << "fix at " << second << " s: " << fix.latitude << ", " << fix.longitude;
            if (how.velocity)
                ExpectSameSecondVelocityAndDate(fix, reference, how);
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
    size_t withoutSpeed = 0; // of those, fixes whose second has no speed sentence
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
