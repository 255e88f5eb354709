/*
 * Converts between calendar counts and dates, answering from a remembered day where it can and
 * from the calendar functions otherwise. After a calendar conversion, Learn may replace m_days[1],
 * while m_days[0] stays fixed. Both conversions can write that slot without a lock, so an object
 * must not be used by two threads at once.
 */
#include "gps/calendar_days.h"

#include "core/calendar.h"

namespace
{
constexpr int64_t kSecondsPerDay = 86400;
}

void CCalendarDays::ToDate(int64_t count, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    for (const Day& d : m_days)
    {
        if (d.year != 0 && count >= d.start && count - d.start < kSecondsPerDay)
        {
            // An offset of 45296 gives 12:34:56: 45296 / 3600 = 12, 754 % 60 = 34, 45296 % 60 =
            // 56.
            const int time = static_cast<int>(count - d.start);
            year = d.year;
            month = d.month;
            day = d.day;
            hour = time / 3600;
            minute = time / 60 % 60;
            second = time % 60;
            return;
        }
    }
    SecondsToDate(count, year, month, day, hour, minute, second);
    Learn(year, month, day);
}

bool CCalendarDays::ToSeconds(int64_t& out, int year, int month, int day, int hour, int minute, int second)
{
    // Times outside these ranges, such as second 60, are left to the calendar to accept or refuse.
    if (hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60)
    {
        for (const Day& d : m_days)
        {
            if (d.year == year && d.month == month && d.day == day && year != 0)
            {
                out = d.start + hour * 3600 + minute * 60 + second;
                return true;
            }
        }
    }
    if (!DateToSeconds(out, year, month, day, hour, minute, second))
        return false;
    Learn(year, month, day);
    return true;
}

void CCalendarDays::Learn(int year, int month, int day)
{
    if (year == m_days[1].year && month == m_days[1].month && day == m_days[1].day)
        return;
    // The day must be a real date (the calendar also takes day 0 or 31 of
    // a short month) whose first and last seconds are 86,399 counts apart
    // and followed by the next day's midnight: then no leap second is in it.
    int64_t start = 0;
    // Each early return keeps the day learned before.
    if (year == 0 || !DateToSeconds(start, year, month, day, 0, 0, 0))
        return;
    int y, mo, d, h, mi, s;
    SecondsToDate(start, y, mo, d, h, mi, s);
    if (y != year || mo != month || d != day || h != 0 || mi != 0 || s != 0)
        return;
    SecondsToDate(start + kSecondsPerDay - 1, y, mo, d, h, mi, s);
    if (y != year || mo != month || d != day || h != 23 || mi != 59 || s != 59)
        return;
    // If a leap second is inserted, this count is still the same day at 23:59:60, so the day is
    // refused.
    SecondsToDate(start + kSecondsPerDay, y, mo, d, h, mi, s);
    if ((y == year && mo == month && d == day) || h != 0 || mi != 0 || s != 0)
        return;
    m_days[1] = Day{start, year, month, day};
}
