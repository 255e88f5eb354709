// SecondsToDate and DateToSeconds for the few days that a receiver's fixes
// fall on. The calendar count of a day without a leap second runs linearly
// through its times of day, so once the day's first count is known both
// conversions are a little arithmetic; anything else goes to the calendar.
// Results are always those of the calendar functions.
#pragma once

#include <cstdint>

class CCalendarDays
{
public:
    // As SecondsToDate and DateToSeconds (core/calendar.h).
    void ToDate(int64_t count, int& year, int& month, int& day, int& hour, int& minute, int& second);
    bool ToSeconds(int64_t& out, int year, int month, int day, int hour, int minute, int second);

private:
    struct Day
    {
        int64_t start; // count of 00:00:00
        int year, month, day;
    };
    // Keeps the day as the known one when the calendar counts it linearly.
    void Learn(int year, int month, int day);

    // [0]: 1 January of year 1, where times of day without a date are
    // counted; [1]: the last other day seen (year 0 until then).
    Day m_days[2] = {{0, 1, 1, 1}, {0, 0, 0, 0}};
};
