// The parser's day cache must give exactly what the calendar gives, leap
// seconds, odd dates and out-of-range values included.
#include <gtest/gtest.h>

#include "core/calendar.h"
#include "gps/calendar_days.h"

namespace
{
void ExpectSameDate(CCalendarDays& days, int64_t count)
{
    int a[6], b[6];
    days.ToDate(count, a[0], a[1], a[2], a[3], a[4], a[5]);
    SecondsToDate(count, b[0], b[1], b[2], b[3], b[4], b[5]);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(a[i], b[i]) << "count " << count << " part " << i;
}

void ExpectSameCount(CCalendarDays& days, int year, int month, int day, int hour, int minute, int second)
{
    int64_t a = -7, b = -7;
    const bool ok = days.ToSeconds(a, year, month, day, hour, minute, second);
    EXPECT_EQ(ok, DateToSeconds(b, year, month, day, hour, minute, second));
    EXPECT_EQ(a, b) << year << "-" << month << "-" << day << " " << hour << ":" << minute << ":" << second;
}
} // namespace

TEST(CalendarDays, AgreesWithTheCalendar)
{
    // Midnights where UTC had leap seconds, ordinary ones and February's
    // end, each met twice so that the second time comes from the cache.
    struct Date
    {
        int month, day;
    };
    const Date dates[] = {{6, 30}, {7, 1}, {12, 31}, {1, 1}, {2, 28}, {2, 29}, {3, 1}};
    const int times[][3] = {{0, 0, 0}, {12, 34, 56}, {23, 59, 59}, {23, 59, 60}, {24, 0, 0}, {0, 60, 0}, {-1, 0, 0}};
    CCalendarDays days;
    for (int year = 1970; year <= 2008; year++)
    {
        for (const Date& d : dates)
        {
            SCOPED_TRACE(testing::Message() << year << "-" << d.month << "-" << d.day);
            int64_t midnight = 0;
            ASSERT_TRUE(DateToSeconds(midnight, year, d.month, d.day, 0, 0, 0));
            for (int round = 0; round < 2; round++)
            {
                for (int64_t offset : {-3, -1, 0, 1, 43200, 86398, 86399, 86400, 86401, 86402})
                    ExpectSameDate(days, midnight + offset);
                for (const auto& t : times)
                    ExpectSameCount(days, year, d.month, d.day, t[0], t[1], t[2]);
            }
        }
    }

    // Times of day without a date (year 1), odd and invalid dates, counts
    // out of range.
    for (int64_t count : {int64_t{0}, int64_t{59}, int64_t{86399}, int64_t{86400}, int64_t{-5}, INT64_MAX})
        ExpectSameDate(days, count);
    ExpectSameCount(days, 1, 1, 1, 23, 59, 59);
    ExpectSameCount(days, 1, 1, 1, 24, 0, 0);
    ExpectSameCount(days, 2024, 4, 31, 10, 0, 0);
    ExpectSameCount(days, 2024, 4, 31, 10, 0, 0);
    ExpectSameCount(days, 2024, 5, 0, 10, 0, 0);
    ExpectSameCount(days, 2024, 13, 1, 10, 0, 0);
    ExpectSameCount(days, -1, 1, 1, 0, 0, 0);
    ExpectSameCount(days, 0, 1, 1, 0, 0, 0);
}
