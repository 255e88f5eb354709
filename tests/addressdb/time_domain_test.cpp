// Time domains: the table's order and lookup, the predicates of each family
// of texts at the times where they turn, and the calendar helpers against
// python3's datetime.
#include "addressdb/time_domain.h"
#include "tests/support/python_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

// Checks the table's order and its lookup together: each entry must be found by its own text, and
// texts that come close to an entry must not match.
TEST(TimeDomain, TableIsSortedAndFindsEachText)
{
    const auto table = TimeDomainTable();
    // The exact size is pinned, so adding or removing a text means changing this number too.
    ASSERT_EQ(table.size(), 142u);
    for (size_t i = 0; i < table.size(); i++)
    {
        SCOPED_TRACE(table[i].text);
        if (i > 0)
        {
            // Strictly less, so a text entered twice fails here as well as one out of order.
            EXPECT_LT(std::strcmp(table[i - 1].text, table[i].text), 0);
        }
        // A copy, so the search compares texts and not pointers.
        const std::string copy = table[i].text;
        // Compares addresses: the lookup has to return the table's own entry, so the table handed
        // out must be a view of that storage and not a copy.
        EXPECT_EQ(FindTimeDomain(copy.c_str()), &table[i]);
        EXPECT_GE(table[i].predicate.groupCount, 1u);
    }
    // Texts outside the table, and their neighbours in byte order.
    for (const char* text : {"", "[", "[(h0m0){h5m0}", "[(h0m0){h5m0}] ", "[(h22m0) {h8m0}]", "\xff", "[(h0m0){h4m0}]",
                             "[[(h9m0){h7m0}]*[[(t1){d1}] + [(t7){d1}]]]]"})
    {
        SCOPED_TRACE(text);
        // The match is byte for byte over the whole text. "[(h22m0) {h8m0}]" differs from a known
        // text only by one space and is still not found.
        EXPECT_EQ(FindTimeDomain(text), nullptr);
        // A text that is not found counts as holding, so a limit with an unknown condition applies
        // at any time.
        EXPECT_TRUE(EvaluateTimeDomain(text, 2010, 11, 3, 3, 0, 0));
    }
    // Null is treated like an unknown text: no entry, and the condition holds.
    EXPECT_EQ(FindTimeDomain(nullptr), nullptr);
    EXPECT_TRUE(EvaluateTimeDomain(nullptr, 2010, 11, 3, 3, 0, 0));
}

// One row per boundary. Dates of April 2010: Monday the 12th, Wednesday the
// 14th, Saturday the 17th, Sunday the 18th.
TEST(TimeDomain, EachFamilyTurnsWhereItShould)
{
    struct Case
    {
        const char* family;
        const char* text;
        int year, month, day, hour, minute;
        bool holds;
    };
    // The braces give a duration, not an end: 22:00 plus 8 hours ends at 06:00 the next day, so
    // 05:59 holds and 06:00 does not.
    const char* const kNight = "[(h22m0){h8m0}]";
    // 06:30 plus 11:30 ends at 18:00; 17:59 is the last minute inside.
    const char* const kDay = "[(h6m30){h11m30}]";
    const char* const kHalfPast = "[(h6m30){h1m0}]";
    // In "t" the days count from Sunday as 1, so t2 for five days is Monday to Friday. 07:00 plus
    // 16:59 gives 23:59, and the rows expect that last minute to hold too.
    const char* const kWorkdaysLate = "[[(h7m0){h16m59}]*[(t2){d5}]]";
    const char* const kSaturday = "[[(h8m0){h15m59}]*[(t7){d1}]]";
    // 08:00 plus 16:00 ends exactly at midnight, so the window fills Saturday's evening without
    // reaching into Sunday.
    const char* const kSaturdayToo = "[[(h8m0){h16m0}]*[(t7){d1}]]";
    const char* const kSunday = "[[(h9m0){h14m59}]*[(t1){d1}]]";
    const char* const kMidweek = "[[(h8m0){h7m0}]*[(t3){d3}]]";
    const char* const kMonToSat = "[[(h7m0){h12m0}]*[(t2){d6}]]";
    // "*" needs both sides and "+" either one: 09:00 to 16:00, on Sunday or on Saturday.
    const char* const kWeekend = "[[(h9m0){h7m0}]*[[(t1){d1}] + [(t7){d1}]]]";
    // A start of h0m0 lasting d1 is the whole day. M1 for ten months is January to October and M12
    // adds December, which leaves out November alone.
    const char* const kNotNovember = "[[(h0m0){d1}]*[[(M1){M10}] + [(M12){M1}]]]";
    const char* const kMayToSep = "[[(h0m0){d1}]*[(M5){M5}]]";
    const char* const kSepToNov = "[[(h7m30){h8m30}]*[(M9){M3}]]";
    const char* const kJuneFirstTen = "[[(h7m0){h10m0}]*[(d1){d10}]*[(M6){M1}]]";
    // d18 for eleven days covers the 18th to the 28th; the 29th and 30th are added one by one.
    const char* const kJuneLate = "[[(h7m0){h10m0}]*[[(d18){d11}] + [(d29){d1}] + [(d30){d1}]]*[(M6){M1}]]";
    const char* const kAugust =
        "[[(h7m30){h8m30}]*[[(d13){d16}] + [(d29){d1}] + [(d30){d1}]+ [(d31){d1}]]*[(M8){M1}]]";
    // The first digit after "f" is the week of the month, the second the weekday it starts on.
    // Weeks run from Monday and the 1st lies in week 1, so 12 April 2010, only the second Monday,
    // is already in week 3, and the 26th is in week 5.
    const char* const kAprilWeeks34 = "[[(h7m0){h10m0}]*[[(f32){d5}] + [(f42){d5}]]*[(M4){M1}]]";
    const char* const kMayWeeks =
        "[[(h7m0){h10m0}]*[[(f12){d1}] + [(f13){d1}] + [(f14){d1}] +[(f15){d1}] + [(f16){d1}] + [(f22){d5}] + "
        "[(f32){d5}] + [(f42){d5}]]*[(M5){M1}]]";
    const char* const kJuneWeeks = "[[(h7m0){h10m0}]*[[(f12){d1}] + [(f13){d1}] + [(f14){d1}] +[(f15){d1}] + "
                                   "[(f16){d1}] + [(f22){d5}]]*[(M6){M1}]]";
    // The rows make this one run across the year's end: it starts to hold on 21 December and stops
    // on 21 March.
    const char* const kWinter = "[(z5){z55}]";
    const char* const kRange = "[[(M6d1h0m0)]-[(M8d31h0m0)]]";
    const Case cases[] = {
        {"window past midnight", kNight, 2010, 4, 14, 5, 59, true},
        {"window past midnight", kNight, 2010, 4, 14, 6, 0, false},
        {"window past midnight", kNight, 2010, 4, 14, 21, 59, false},
        {"window past midnight", kNight, 2010, 4, 14, 22, 0, true},
        {"window", kDay, 2010, 4, 14, 6, 29, false},
        {"window", kDay, 2010, 4, 14, 6, 30, true},
        {"window", kDay, 2010, 4, 14, 17, 59, true},
        {"window", kDay, 2010, 4, 14, 18, 0, false},
        {"window", kHalfPast, 2010, 4, 14, 7, 29, true},
        {"window", kHalfPast, 2010, 4, 14, 7, 30, false},
        {"window to 23:59", kWorkdaysLate, 2010, 4, 14, 23, 59, true},
        {"window to 23:59", kWorkdaysLate, 2010, 4, 14, 6, 59, false},
        {"window to 23:59", kWorkdaysLate, 2010, 4, 17, 12, 0, false},
        {"window to 23:59", kSaturday, 2010, 4, 17, 23, 59, true},
        {"window to 23:59", kSaturday, 2010, 4, 17, 7, 59, false},
        {"window to 23:59", kSaturdayToo, 2010, 4, 17, 23, 59, true},
        {"window to 23:59", kSaturdayToo, 2010, 4, 18, 12, 0, false},
        {"window to 23:59", kSunday, 2010, 4, 18, 23, 59, true},
        {"weekdays", kMidweek, 2010, 4, 13, 8, 0, true},
        {"weekdays", kMidweek, 2010, 4, 15, 14, 59, true},
        {"weekdays", kMidweek, 2010, 4, 15, 15, 0, false},
        {"weekdays", kMidweek, 2010, 4, 12, 10, 0, false},
        {"weekdays", kMidweek, 2010, 4, 16, 10, 0, false},
        {"weekdays", kMonToSat, 2010, 4, 17, 10, 0, true},
        {"weekdays", kMonToSat, 2010, 4, 18, 10, 0, false},
        {"weekdays, either", kWeekend, 2010, 4, 17, 9, 0, true},
        {"weekdays, either", kWeekend, 2010, 4, 18, 15, 59, true},
        {"weekdays, either", kWeekend, 2010, 4, 18, 16, 0, false},
        {"weekdays, either", kWeekend, 2010, 4, 12, 10, 0, false},
        {"months, either", kNotNovember, 2010, 11, 1, 0, 0, false},
        {"months, either", kNotNovember, 2010, 11, 30, 23, 59, false},
        {"months, either", kNotNovember, 2010, 10, 31, 12, 0, true},
        {"months, either", kNotNovember, 2010, 12, 1, 12, 0, true},
        {"months, either", kNotNovember, 2010, 1, 1, 0, 0, true},
        {"months", kMayToSep, 2010, 9, 30, 12, 0, true},
        {"months", kMayToSep, 2010, 10, 1, 12, 0, false},
        {"months", kMayToSep, 2010, 4, 30, 12, 0, false},
        {"months", kSepToNov, 2010, 11, 3, 10, 0, true},
        {"months", kSepToNov, 2010, 12, 3, 10, 0, false},
        {"days", kJuneFirstTen, 2010, 6, 10, 10, 0, true},
        {"days", kJuneFirstTen, 2010, 6, 11, 10, 0, false},
        {"days", kJuneFirstTen, 2010, 7, 5, 10, 0, false},
        {"days, either", kJuneLate, 2010, 6, 17, 10, 0, false},
        {"days, either", kJuneLate, 2010, 6, 18, 10, 0, true},
        {"days, either", kJuneLate, 2010, 6, 30, 16, 59, true},
        {"days, either", kAugust, 2010, 8, 12, 10, 0, false},
        {"days, either", kAugust, 2010, 8, 31, 10, 0, true},
        {"weeks of the month", kAprilWeeks34, 2010, 4, 12, 10, 0, true},
        {"weeks of the month", kAprilWeeks34, 2010, 4, 26, 10, 0, false},
        {"weeks of the month", kAprilWeeks34, 2010, 4, 23, 16, 59, true},
        {"weeks of the month", kAprilWeeks34, 2010, 4, 9, 10, 0, false},
        {"weeks of the month", kAprilWeeks34, 2010, 4, 17, 10, 0, false},
        // 1 May 2010 is a Saturday: week 1 has no working day in May.
        {"weeks of the month", kMayWeeks, 2010, 5, 3, 10, 0, true},
        {"weeks of the month", kMayWeeks, 2010, 5, 21, 16, 59, true},
        {"weeks of the month", kMayWeeks, 2010, 5, 24, 10, 0, false},
        {"weeks of the month", kJuneWeeks, 2010, 6, 1, 10, 0, true},
        {"weeks of the month", kJuneWeeks, 2010, 6, 7, 10, 0, true},
        {"weeks of the month", kJuneWeeks, 2010, 6, 14, 10, 0, false},
        {"z", kWinter, 2010, 3, 20, 12, 0, true},
        {"z", kWinter, 2010, 3, 21, 12, 0, false},
        {"z", kWinter, 2010, 12, 20, 12, 0, false},
        {"z", kWinter, 2010, 12, 21, 0, 0, true},
        {"z", kWinter, 2010, 1, 15, 12, 0, true},
        {"z", "[(z20){z70}]", 2010, 1, 15, 12, 0, false},
        {"z", "[(z43){z93}]", 2010, 7, 15, 12, 0, false},
        {"range", kRange, 2010, 1, 15, 12, 0, true},
        {"range", "[[(M1d7h7m30)]-[(M6d15h19m0)]]", 2010, 12, 15, 3, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.family << ": " << c.text << " at " << c.year << "-" << c.month << "-"
                                        << c.day << " " << c.hour << ":" << c.minute);
        // Needed because an unknown text always holds: a mistyped text would otherwise pass every
        // row that expects true.
        ASSERT_NE(FindTimeDomain(c.text), nullptr);
        // Second 59 tests the end of each minute: 05:59:59 must still be inside a window that ends
        // at 06:00.
        EXPECT_EQ(EvaluateTimeDomain(c.text, c.year, c.month, c.day, c.hour, c.minute, /*second=*/59), c.holds);
    }
}

// Times outside the calendar are brought inside it rather than read past
// the month tables.
TEST(TimeDomain, OutOfRangeTimesAreClamped)
{
    const char* const text = "[[(h7m0){h10m0}]*[[(f32){d5}] + [(f42){d5}]]*[(M4){M1}]]";
    // Month 13 brought down to 12 is not April, so the text cannot hold.
    EXPECT_FALSE(EvaluateTimeDomain(text, -5, 13, 99, 30, 99, 0));
    // Hour and minute -1 brought up to 0 give 00:00, which lies inside the night window.
    EXPECT_TRUE(EvaluateTimeDomain("[(h22m0){h8m0}]", 2010, 0, -4, -1, -1, 0));
    // The same text at a valid time, showing that the false above comes from the time and not from
    // the text.
    EXPECT_EQ(EvaluateTimeDomain(text, 2010, 4, 12, 10, 0, 0), true);
}

// Every day of 1900 to 2100: weekday, ISO week and week of the month as
// python's datetime gives them; and where the data uses the week of the
// month (April to June), the ISO week difference agrees with it.
TEST(TimeDomain, CalendarMatchesPythonDatetime)
{
    const std::string python = FindPython();
    if (python.empty())
        GTEST_SKIP() << "no python3";
    // Prints one line per day. isoweekday() % 7 + 1 turns Python's Monday 1 to Sunday 7 into
    // Sunday 1 to Saturday 7; the last number adds the weekday of the 1st, Monday being 0, before
    // dividing by 7.
    const char* const script = R"(import datetime
d = datetime.date(1900, 1, 1)
end = datetime.date(2100, 12, 31)
one = datetime.timedelta(days=1)
out = []
while d <= end:
    first = d.replace(day=1)
    out.append('%d %d %d %d %d %d' % (d.year, d.month, d.day, d.isoweekday() % 7 + 1, d.isocalendar()[1],
                                     (d.day - 1 + first.weekday()) // 7 + 1))
    d += one
print('\n'.join(out))
)";
    const std::vector<std::string> lines = RunPythonText(python, script, "");
    // 201 years of 365 days plus 49 leap days; 1900 and 2100 are not leap years, 2000 is.
    ASSERT_EQ(lines.size(), 73414u);
    size_t mismatches = 0;
    for (const std::string& line : lines)
    {
        std::istringstream in(line);
        int y = 0, m = 0, d = 0, dow = 0, iso = 0, week = 0;
        in >> y >> m >> d >> dow >> iso >> week;
        const bool same = DayOfWeek(y, m, d) == dow && DayOfWeekFromZero(y, m, d) == dow - 1 &&
                          IsoWeekNumber(y, m, d) == iso && WeekOfMonth(y, m, d) == week;
        // For 12 April 2010 the ISO weeks are 15 and 13, so 15 - 13 + 1 = 3. Other months are let
        // through, since 1 January can belong to the previous year's last ISO week and break the
        // subtraction.
        const bool isoDifference =
            m < 4 || m > 6 || IsoWeekNumber(y, m, d) - IsoWeekNumber(y, m, 1) + 1 == WeekOfMonth(y, m, d);
        if (!same || !isoDifference)
        {
            // Only the first four mismatches are printed, so one wrong rule does not flood the
            // log; the count goes on and is checked at the end.
            if (++mismatches < 5)
                ADD_FAILURE() << line << ": " << DayOfWeek(y, m, d) << " " << IsoWeekNumber(y, m, d) << " "
                              << WeekOfMonth(y, m, d);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}
