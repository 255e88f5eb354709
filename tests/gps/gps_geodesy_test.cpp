#include "gps/gps_geodesy.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/calendar.h"
#include "gps/gps_fix.h"
#include "platform/clock.h"

namespace
{
constexpr int64_t kUnix2005June9 = 1118275200;
constexpr int64_t kUnix2019April24 = 1556064000;
constexpr int64_t kUnix2026 = 1767225600;

uint64_t Count(int year, int month, int day, int hour, int minute, int second)
{
    int64_t count = 0;
    EXPECT_TRUE(DateToSeconds(count, year, month, day, hour, minute, second));
    return static_cast<uint64_t>(count);
}
} // namespace

TEST(EcefToGeodetic, ConvertsPositionAndVelocity)
{
    // Velocities in m/s; the receiver sends them in 1/8 m/s.
    struct Case
    {
        const char* name;
        double x, y, z, vx, vy, vz;
        double lat, lon, height, speed, course;
    };
    const Case cases[] = {
        {"equator, prime meridian, north", 6378137, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
        {"equator, prime meridian, east", 6378137, 0, 0, 0, 1, 0, 0, 0, 0, 1, 90},
        {"equator, prime meridian, west", 6378137, 0, 0, 0, -2, 0, 0, 0, 0, 2, 270},
        {"equator, 90 east, south", 0, 6378137, 0, 0, 0, -3, 0, 90, 0, 3, 180},
        // A receiver in the Alps, checked against an independent decoder.
        {"Adelboden", 4360953, 579351, 4604558, -0.125, 0, 0, 46.498287177, 7.567411672, 1390.5843, 0.091, 10.38},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGpsFix fix;
        ASSERT_TRUE(EcefToGeodetic(fix, c.x, c.y, c.z, c.vx, c.vy, c.vz));
        EXPECT_EQ(fix.mask, FIX_POSITION | FIX_ALTITUDE | FIX_SPEED | FIX_COURSE);
        EXPECT_NEAR(fix.latitude, c.lat, 2e-5);
        EXPECT_NEAR(fix.longitude, c.lon, 2e-5);
        EXPECT_NEAR(fix.altitude, c.height, 0.05);
        EXPECT_NEAR(fix.speed, c.speed, 0.001);
        EXPECT_NEAR(fix.course, c.course, 0.01);
    }
}

TEST(EcefToGeodetic, GeoidSeparationFollowsThePosition)
{
    CGpsFix fix;
    ASSERT_TRUE(EcefToGeodetic(fix, 6378137, 0, 0, 0, 0, 0));
    EXPECT_FLOAT_EQ(fix.geoidSeparation, 18);
}

TEST(EcefToGeodetic, RefusesTheEarthsCentre)
{
    // What receivers send before their first solution; it used to come out
    // as latitude 180 and read the geoid grid out of bounds.
    CGpsFix fix;
    fix.mask = FIX_HDOP;
    EXPECT_FALSE(EcefToGeodetic(fix, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(EcefToGeodetic(fix, std::nan(""), 0, 0, 0, 0, 0));
    EXPECT_EQ(fix.mask, FIX_HDOP);
    EXPECT_EQ(fix.latitude, kNoCoordinate);
}

TEST(GeoidSeparation, InterpolatesTheGrid)
{
    struct Case
    {
        double lat, lon, metres;
    };
    const Case cases[] = {
        {0, 0, 18},       // grid node
        {-90, -180, -30}, // first node
        {90, 180, 13},    // last node: top row, last column
        {0, 5, 15},       // halfway between 18 and 12 on the equator
        {5, 0, 20},       // halfway between 18 (0N) and 22 (10N)
        {5, 5, (18 + 12 + 22 + 23) / 4.0},
        {-80, 175, -52.5}, // last cell before the date line
        {90, 5, 13},       // top row: interpolated along the row only
        {40, 180, -12},    // last column: interpolated along the column only
        {180, 0, 13},      // beyond the pole: clamped to the top row
        {-95, 0, -30},
        {0, 190, 16},  // wrapped to -170
        {0, -540, 22}, // wrapped to -180
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lon);
        EXPECT_NEAR(GeoidSeparation(c.lat, c.lon), c.metres, 1e-9);
    }
    EXPECT_EQ(GeoidSeparation(std::nan(""), 0), 0);
}

TEST(BilinearInterpolate, HandlesDegenerateCells)
{
    EXPECT_EQ(BilinearInterpolate(0, 0, 0, 0, 0, 0, 7, 1, 2, 3), 7);
    // One row: z11 at x1, z22 at x2.
    EXPECT_EQ(BilinearInterpolate(0, 5, 10, 5, 2.5, 5, 4, 0, 0, 8), 5);
    // One column: z11 at y1, z22 at y2.
    EXPECT_EQ(BilinearInterpolate(3, 0, 3, 10, 3, 7.5, 4, 0, 0, 8), 7);
    EXPECT_EQ(BilinearInterpolate(0, 0, 10, 10, 10, 0, 1, 2, 3, 4), 2);
    EXPECT_EQ(BilinearInterpolate(0, 0, 10, 10, 0, 10, 1, 2, 3, 4), 3);
}

TEST(ResolveGpsWeek, PicksTheRolloverNearestTheClock)
{
    struct Case
    {
        int week;
        int64_t now;
        int expected;
    };
    const Case cases[] = {
        {302, kUnix2005June9, 1326},
        {2, kUnix2019April24, 2050}, // after the 2019 rollover
        {1000, kUnix2019April24, 2024},
        {2, kUnix2026, 2050},
        {1023, kUnix2026, 2047},
        {500, 0, 1524}, // clock not set: the first rollover only
        {0, 0, 1024},
        {1023, 0, 2047},
        {1326, kUnix2026, 1326}, // full weeks stay
        {-1, kUnix2026, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.week << " at " << c.now);
        EXPECT_EQ(ResolveGpsWeek(c.week, c.now), c.expected);
    }
}

TEST(GpsWeekToSeconds, GivesUtcWithLeapSecondsTakenOut)
{
    struct Case
    {
        int64_t now;
        int week, seconds;
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {kUnix2026, 1024, 0, 1999, 8, 21, 23, 59, 47}, // GPS ran 13 s ahead
        {kUnix2005June9, 302, 398097, 2005, 6, 9, 14, 34, 44},
        {kUnix2019April24, 2, 267452, 2019, 4, 24, 2, 17, 14},
        {kUnix2026, 1930, 16, 2016, 12, 31, 23, 59, 59},
        {kUnix2026, 1930, 17, 2016, 12, 31, 23, 59, 60}, // the leap second itself
        {kUnix2026, 1930, 18, 2017, 1, 1, 0, 0, 0},
        {kUnix2026, 2400, 604799, 2026, 1, 10, 23, 59, 41},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.week << "/" << c.seconds);
        plat::ScopedFakeClock clock(1000, c.now);
        uint64_t time = 0;
        ASSERT_TRUE(GpsWeekToSeconds(c.week, c.seconds, time));
        EXPECT_EQ(time, Count(c.year, c.month, c.day, c.hour, c.minute, c.second));
    }
}

TEST(GpsWeekToSeconds, RefusesImpossibleTimes)
{
    const int cases[][2] = {{-1, 0}, {100, -1}, {100, 604800}};
    for (const auto& c : cases)
    {
        uint64_t time = 12345;
        EXPECT_FALSE(GpsWeekToSeconds(c[0], c[1], time));
        EXPECT_EQ(time, 12345u);
    }
}
