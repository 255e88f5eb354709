#include "tests/gps/receiver_log_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/calendar.h"
#include "tests/support/temp_dir.h"

namespace
{
// A fix stores single-precision degrees.
constexpr double kDegreeTolerance = 2e-5;
constexpr double kSpeedTolerance = 0.01;  // m/s
constexpr double kCourseTolerance = 0.01; // degrees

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
} // namespace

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

namespace
{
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
} // namespace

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
