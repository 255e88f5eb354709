/*
 * Checks the conversion between calendar dates and a count of seconds that starts at 0 on 1
 * January of year 1 and includes leap seconds. Two tables of known pairs go through
 * ExpectBothWays, which tests each direction against the table. A day-by-day walk, refused fields
 * and out-of-range counts cover what the tables leave out.
 */
#include "core/calendar.h"

#include <gtest/gtest.h>

namespace
{
struct DateTime
{
    int year, month, day, hour, minute, second;
    // Seconds since 0001-01-01 00:00:00, with every leap second before this moment counted as a
    // second of its own.
    int64_t count;
};

// Counts from python3: (date(y, m, d).toordinal() - 1) * 86400 + the time of
// day + the leap seconds whose following midnight is not after the time.
const DateTime kDates[] = {
    {1, 1, 1, 0, 0, 0, 0},
    {1, 12, 31, 23, 59, 59, 31535999},
    {4, 2, 29, 12, 0, 0, 99748800},
    {100, 3, 1, 0, 0, 0, 3129235200},
    {400, 12, 31, 0, 0, 0, 12622694400},
    {1600, 2, 29, 1, 2, 3, 50464602123},
    {1900, 3, 1, 0, 0, 0, 59931705600},
    {1970, 1, 1, 0, 0, 0, 62135596800},
    {1972, 6, 30, 23, 59, 59, 62214393599},
    {1972, 7, 1, 0, 0, 0, 62214393601},
    {1972, 12, 31, 23, 59, 59, 62230291200},
    {1988, 1, 1, 0, 0, 1, 62703590415},
    {2000, 2, 29, 23, 59, 59, 63087465621},
    {2005, 12, 31, 23, 59, 59, 63271670421},
    {2006, 1, 1, 0, 0, 0, 63271670423},
    {2024, 2, 29, 6, 30, 15, 63844785038},
    {2100, 3, 1, 0, 0, 0, 66243139223},
    {9999, 12, 31, 23, 59, 59, 315537897622},
};

// The 23 leap seconds: the date before each and the count it carries.
const DateTime kLeapSeconds[] = {
    {1972, 6, 30, 23, 59, 60, 62214393600},  {1972, 12, 31, 23, 59, 60, 62230291201},
    {1973, 12, 31, 23, 59, 60, 62261827202}, {1974, 12, 31, 23, 59, 60, 62293363203},
    {1975, 12, 31, 23, 59, 60, 62324899204}, {1976, 12, 31, 23, 59, 60, 62356521605},
    {1977, 12, 31, 23, 59, 60, 62388057606}, {1978, 12, 31, 23, 59, 60, 62419593607},
    {1979, 12, 31, 23, 59, 60, 62451129608}, {1981, 6, 30, 23, 59, 60, 62498390409},
    {1982, 6, 30, 23, 59, 60, 62529926410},  {1983, 6, 30, 23, 59, 60, 62561462411},
    {1985, 6, 30, 23, 59, 60, 62624620812},  {1987, 12, 31, 23, 59, 60, 62703590413},
    {1989, 12, 31, 23, 59, 60, 62766748814}, {1990, 12, 31, 23, 59, 60, 62798284815},
    {1992, 6, 30, 23, 59, 60, 62845545616},  {1993, 6, 30, 23, 59, 60, 62877081617},
    {1994, 6, 30, 23, 59, 60, 62908617618},  {1995, 12, 31, 23, 59, 60, 62956051219},
    {1997, 6, 30, 23, 59, 60, 63003312020},  {1998, 12, 31, 23, 59, 60, 63050745621},
    {2005, 12, 31, 23, 59, 60, 63271670422},
};

// Converts the date to a count and the count to a date. A failed ASSERT here leaves only this
// helper, so the calling loop goes on with the next row.
void ExpectBothWays(const DateTime& d)
{
    SCOPED_TRACE(testing::Message() << d.year << "-" << d.month << "-" << d.day << " " << d.hour
                                    << ":" << d.minute << ":" << d.second);
    int64_t count = -1;
    ASSERT_TRUE(DateToSeconds(count, d.year, d.month, d.day, d.hour, d.minute, d.second));
    EXPECT_EQ(count, d.count);
    DateTime back{};
    // Starts from the table's count, not the one just computed, so two errors that cancel each
    // other out cannot pass.
    SecondsToDate(d.count, back.year, back.month, back.day, back.hour, back.minute, back.second);
    EXPECT_EQ(back.year, d.year);
    EXPECT_EQ(back.month, d.month);
    EXPECT_EQ(back.day, d.day);
    EXPECT_EQ(back.hour, d.hour);
    EXPECT_EQ(back.minute, d.minute);
    EXPECT_EQ(back.second, d.second);
}
}

TEST(Calendar, LeapYears)
{
    struct Case { int year; bool leap; };
    // Covers each branch of the Gregorian rule: 2023 is not divisible by 4, 2024 is, 1900 is a
    // century and so not leap, and 2000 is leap because 400 divides it.
    const Case cases[] = {{1, false}, {4, true}, {100, false}, {400, true}, {1900, false},
                          {2000, true}, {2023, false}, {2024, true}, {2100, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(Calendar, MatchesOrdinalDaysBothWays)
{
    for (const DateTime& d : kDates)
        ExpectBothWays(d);
}

TEST(Calendar, LeapSecondsReadAsSecondSixty)
{
    // A leap second takes the count between 23:59:59 and the next midnight: on 30 June 1972 second
    // 59 is 62214393599, second 60 is 62214393600 and 1 July begins at 62214393601.
    for (const DateTime& d : kLeapSeconds)
        ExpectBothWays(d);
}

TEST(Calendar, EveryDayOfAFewYearsRoundTrips)
{
    // Walks day by day through a leap century boundary and the leap-second
    // years, checking that consecutive midnights are a day apart (plus the
    // leap second where one falls).
    const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int year : {1899, 1900, 1972, 1999, 2000, 2005, 2006})
    {
        int64_t previous = 0;
        // Sets the starting midnight for the year, so that the step on 2 January has a value to
        // compare with.
        ASSERT_TRUE(DateToSeconds(previous, year, 1, 1, 0, 0, 0));
        for (int month = 1; month <= 12; month++)
        {
            const int days = kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
            for (int day = 1; day <= days; day++)
            {
                int64_t count = 0;
                // Noon is far from both midnights, so an offset of a few seconds shows up as a
                // wrong time of day and not as a wrong date.
                ASSERT_TRUE(DateToSeconds(count, year, month, day, 12, 0, 0));
                int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
                SecondsToDate(count, y, mo, d, h, mi, s);
                // Packs the date into one number, 29 February 2000 becoming 20000229, so a single
                // comparison covers three fields.
                ASSERT_EQ(y * 10000 + mo * 100 + d, year * 10000 + month * 100 + day);
                ASSERT_EQ(h * 3600 + mi * 60 + s, 12 * 3600);
                int64_t midnight = 0;
                ASSERT_TRUE(DateToSeconds(midnight, year, month, day, 0, 0, 0));
                // 1 January has no earlier day within this year's loop, so the step check begins
                // with the second day.
                if (month != 1 || day != 1)
                {
                    const int64_t step = midnight - previous;
                    // A step of 86401 occurs where a leap second lies between the two midnights,
                    // as from 30 June to 1 July 1972.
                    ASSERT_TRUE(step == 86400 || step == 86401) << year << "-" << month << "-" << day;
                }
                previous = midnight;
            }
        }
    }
}

TEST(Calendar, RefusedFieldsLeaveTheOutputAlone)
{
    struct Case { int year, month, day, hour, minute, second; };
    // Each row puts one field out of range and keeps the others valid. The upper limits are loose:
    // hour 24 and second 60 are accepted elsewhere in these tests, so the refused values here are
    // 25 and 61.
    const Case cases[] = {
        {-1, 1, 1, 0, 0, 0}, {2000, 0, 1, 0, 0, 0}, {2000, 13, 1, 0, 0, 0},
        {2000, 1, 32, 0, 0, 0}, {2000, 1, -1, 0, 0, 0}, {2000, 1, 1, 25, 0, 0},
        {2000, 1, 1, 0, 61, 0}, {2000, 1, 1, 0, 0, 61}, {2000, 1, 1, -1, 0, 0},
    };
    for (const Case& c : cases)
    {
        // An arbitrary start value that must survive, which proves that a refused date writes
        // nothing to the output.
        int64_t out = 12345;
        EXPECT_FALSE(DateToSeconds(out, c.year, c.month, c.day, c.hour, c.minute, c.second));
        EXPECT_EQ(out, 12345);
    }
}

TEST(Calendar, DayZeroAndHourTwentyFourAreTakenAsWritten)
{
    int64_t dayZero = 0, lastOfJanuary = 0, hour24 = 0, nextMidnight = 0;
    // Day 0 is the day before the first of the month, so 0 February equals 31 January.
    ASSERT_TRUE(DateToSeconds(dayZero, 2010, 2, 0, 0, 0, 0));
    ASSERT_TRUE(DateToSeconds(lastOfJanuary, 2010, 1, 31, 0, 0, 0));
    EXPECT_EQ(dayZero, lastOfJanuary);
    // Hour 24 adds a full day to 31 January and lands on midnight of 1 February.
    ASSERT_TRUE(DateToSeconds(hour24, 2010, 1, 31, 24, 0, 0));
    ASSERT_TRUE(DateToSeconds(nextMidnight, 2010, 2, 1, 0, 0, 0));
    EXPECT_EQ(hour24, nextMidnight);
}

TEST(Calendar, OutOfRangeCountsAreClamped)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // A negative count is treated as 0, the first moment of year 1, which packs to 1 * 10000 + 1 *
    // 100 + 1 = 10101.
    SecondsToDate(-5, y, mo, d, h, mi, s);
    EXPECT_EQ(y * 10000 + mo * 100 + d, 10101);
    EXPECT_EQ(h + mi + s, 0);
    // The year of such a count would not fit an int, so the result stops at the last second of the
    // largest int year: 31 December, 23:59:59, which is second 86399 of the day.
    SecondsToDate(INT64_MAX, y, mo, d, h, mi, s);
    EXPECT_EQ(y, 2147483647);
    EXPECT_EQ(mo * 100 + d, 1231);
    EXPECT_EQ(h * 3600 + mi * 60 + s, 86399);
}
