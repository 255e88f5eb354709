// Time domains: the times at which a conditional speed limit applies, written
// in the time-domain notation of road data ("[(h7m0){h10m0}]" is from 07:00
// for ten hours, "[[(h7m0){h10m0}]*[(t2){d5}]]" the same from Monday to
// Friday). The program does not evaluate arbitrary texts: it knows a fixed
// table of the 142 texts that occur in the data, each with its predicate, and
// a text outside the table counts as always true, so an unknown condition
// never hides a limit.
//
// The predicates are derived from the table's own texts when the program is
// compiled (a static_assert refuses a text the derivation does not read), and
// hold the meanings below:
//   (hHmM){hDmE}  time of day in [H:M, H:M + D:E), running past midnight; a
//                 window whose end is 23:59 includes that minute (to midnight)
//   (hHmM){dK}    the whole day
//   (tN){dK}      weekday N (1 Sunday .. 7 Saturday) for K days, wrapping
//   (MN){MK}      month N for K months, wrapping after December
//   (dN){dK}      day of the month N to N + K - 1
//   (fXY){dK}     in week X of the month, from weekday Y for K days
//   [A*B*C]       all hold;  [A + B]  one holds (blanks around '+' allowed)
//   [[(..)]-[(..)]]  a range between two points: not evaluated, true
//   "[(z5){z55}]" 21 December to 20 March; the other "z" texts: false
// No predicate reads the second. Lookup and evaluation allocate nothing.
#pragma once

#include "core/types.h"

#include <cstddef>
#include <span>

// One condition of a predicate. Fields by kind (see the notation above).
struct TimeDomainTerm
{
    enum Kind : u8
    {
        kNever,
        kAlways,
        kWindow,      // a = first minute of the day, b = length in minutes
        kWeekdays,    // a = first weekday (1 Sunday), b = count
        kMonths,      // a = first month, b = count
        kDays,        // a = first day of the month, b = count
        kWeekOfMonth, // a = week of the month, b = first weekday, c = count
        kWinter,      // 21 December to 20 March, both included
        kPoint,       // an end of a range; only valid inside a range
    };
    Kind kind = kNever;
    i16 a = 0;
    i16 b = 0;
    i16 c = 0;
};

// A predicate: every group holds, and a group holds when one of its terms does.
struct TimeDomainPredicate
{
    static constexpr u32 kMaxGroups = 4;
    static constexpr u32 kMaxTerms = 8;
    struct Group
    {
        u8 count = 0;
        TimeDomainTerm terms[kMaxTerms] = {};
    };
    u8 groupCount = 0;
    Group groups[kMaxGroups] = {};

    bool Evaluate(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second) const;
};

struct TimeDomainEntry
{
    const char* text = nullptr;
    TimeDomainPredicate predicate;
};

// The table, in ascending byte order of the texts.
std::span<const TimeDomainEntry> TimeDomainTable();

// The entry of a text by binary search over the table; null when the text is
// not there.
const TimeDomainEntry* FindTimeDomain(const char* text);

// The predicate of a text at a local time; true for a null text or a text
// outside the table. A date or time outside the calendar (month 13, hour 25)
// is first moved to the nearest value inside it.
bool EvaluateTimeDomain(const char* text, i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second);

// Weekday of a date by Gauss's formula: 1 Sunday, 2 Monday .. 7 Saturday.
i32 DayOfWeek(i32 year, i32 month, i32 day);
// The same from 0 Sunday to 6 Saturday.
i32 DayOfWeekFromZero(i32 year, i32 month, i32 day);
// ISO 8601 week number (weeks begin on Monday; week 1 holds the first
// Thursday of its year), 1 to 53. The date must be a valid one.
i32 IsoWeekNumber(i32 year, i32 month, i32 day);
// Week of the month: 1 for the Monday-based week that holds the 1st (even
// when it began in the month before), counting up from there. Within a year
// this is the ISO week of the date less the ISO week of the 1st, plus 1.
i32 WeekOfMonth(i32 year, i32 month, i32 day);
