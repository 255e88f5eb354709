// Calendar arithmetic for GPS times, track stamps and arrival times: a count
// of seconds since 1 January of year 1, 00:00:00, proleptic Gregorian, that
// includes the leap seconds of UTC up to the one before 1 January 2006.
// A leap second is written as second 60 of 23:59.
#pragma once

#include <cstdint>

bool IsLeapYear(int year);

// The day's number in its year, 1 for 1 January (366 for 31 December of a
// leap year). The date is not checked: month 1..12 is the caller's to keep.
int DayOfYear(int year, int month, int day);

// Writes the count for the given date and time. Returns false and leaves the
// output alone for a negative year, a month outside 1..12, a day outside 0..31,
// an hour outside 0..24 or a minute or second outside 0..60. Day 0 and hour 24
// are taken as written (the day before the 1st, the next midnight).
bool DateToSeconds(int64_t& out, int year, int month, int day, int hour, int minute, int second);

// The date and time of a count; the inverse of DateToSeconds for every valid
// date from year 1 on. A negative count reads as 0; a count beyond the last
// second of year 2147483647 reads as that second.
void SecondsToDate(int64_t count, int& year, int& month, int& day, int& hour, int& minute,
                   int& second);
