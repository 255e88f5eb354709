/*
 * Converts between calendar dates and a running count of seconds that includes leap seconds. Both
 * directions walk one ascending leap table and stop early, so its order matters. Each entry
 * already contains the leaps before it, which lets DateToSeconds compare it with a partly
 * corrected count.
 */
#include "core/calendar.h"

#include <climits>

namespace
{
// Days before each month, for ordinary and leap years.
constexpr int kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// The count that each leap second (23:59:60) carries: midnight of the day
// after it without leap seconds, plus the number of leap seconds before it.
constexpr int64_t kLeapSeconds[] = {
    62214393600, 62230291201, 62261827202, 62293363203, 62324899204, 62356521605,
    62388057606, 62419593607, 62451129608, 62498390409, 62529926410, 62561462411,
    62624620812, 62703590413, 62766748814, 62798284815, 62845545616, 62877081617,
    62908617618, 62956051219, 63003312020, 63050745621, 63271670422,
};

// Whole days from 1 January of year 1 to 1 January of the given year, so year 1 gives 0. In 64
// bits, y * 365 cannot overflow for years up to INT_MAX.
int64_t DaysBeforeYear(int64_t year)
{
    const int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400;
}
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DayOfYear(int year, int month, int day)
{
    return kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month - 1] + day;
}

bool DateToSeconds(int64_t& out, int year, int month, int day, int hour, int minute, int second)
{
    if (year < 0 || month < 1 || month > 12 || day < 0 || day > 31 || hour < 0 || hour > 24
        || minute < 0 || minute > 60 || second < 0 || second > 60)
        return false;
    const int64_t days =
        DaysBeforeYear(year) + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month - 1] + day - 1;
    int64_t count = days * 86400 + hour * 3600 + minute * 60 + second;
    for (int64_t leap : kLeapSeconds)
    {
        // 23:59:60 on 30 June 1972 and the midnight after it both arrive as 62214393600. Second 60
        // keeps that value; midnight moves on to 62214393601.
        if (leap < count || (leap == count && second != 60))
            count++;
        if (leap > count)
            break;
    }
    out = count;
    return true;
}

void SecondsToDate(int64_t count, int& year, int& month, int& day, int& hour, int& minute,
                   int& second)
{
    static const int64_t last = [] {
        int64_t c = 0;
        DateToSeconds(c, INT_MAX, 12, 31, 23, 59, 59);
        return c;
    }();
    if (count < 0)
        count = 0;
    if (count > last)
        count = last;

    int leapsBefore = 0;
    bool onLeapSecond = false;
    for (int64_t leap : kLeapSeconds)
    {
        if (leap <= count)
            leapsBefore++;
        if (leap == count)
            onLeapSecond = true;
        if (leap >= count)
            break;
    }
    // A leap second counts itself here, so 62214393600 falls back to 23:59:59 and the 1 added
    // below makes it second 60.
    count -= leapsBefore;
    second = static_cast<int>(count % 60) + (onLeapSecond ? 1 : 0);
    count /= 60;
    minute = static_cast<int>(count % 60);
    count /= 60;
    hour = static_cast<int>(count % 24);
    int64_t days = count / 24;

    // Proleptic Gregorian: 400-year cycles, then centuries, 4-year cycles, years.
    int64_t y = 1 + 400 * (days / 146097);
    days %= 146097;
    // 31 December 2000 is day 146096 of its cycle, and the division gives 4; unclamped, it would
    // come out as 1 January 2001.
    int64_t centuries = days / 36524;
    if (centuries == 4)
        centuries = 3;          // the last day of a 400-year cycle
    y += 100 * centuries;
    days -= centuries * 36524;
    y += 4 * (days / 1461);
    days %= 1461;
    int64_t years = days / 365;
    if (years == 4)
        years = 3;              // the last day of a leap year
    y += years;
    days -= years * 365;

    year = static_cast<int>(y);
    const int* table = kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0];
    int m = 11;
    // table[0] is 0, so the search ends at January at the latest. Day 59 is 29 February in a leap
    // year, otherwise 1 March.
    while (m > 0 && table[m] > days)
        m--;
    month = m + 1;
    day = static_cast<int>(days - table[m]) + 1;
}
