/*
 * Decides whether a time-domain text holds at a given local time. At compile time Derive parses
 * each text of kTexts into groups of terms, and BuildTable stores text and predicate side by side
 * in kTable; static_asserts stop the build if a text cannot be read or the order is broken. At run
 * time EvaluateTimeDomain finds the text by binary search, moves the date and time into range and
 * lets the predicate test its terms with TermHolds. The weekday and week functions at the end
 * serve those terms and other callers. The tables are constant, so evaluation shares no changing
 * state.
 */
#include "addressdb/time_domain.h"

#include "core/calendar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The texts of the data, in ascending byte order (strcmp order).
constexpr const char* kTexts[] = {
    "[(h0m0){h5m0}]",
    "[(h10m0){h10m0}]",
    "[(h10m0){h12m0}]",
    "[(h11m0){h2m0}]",
    "[(h11m0){h3m0}]",
    "[(h11m0){h4m0}]",
    "[(h11m0){h5m0}]",
    "[(h12m0){h2m0}]",
    "[(h12m0){h3m0}]",
    "[(h13m0){h1m0}]",
    "[(h13m0){h2m0}]",
    "[(h13m0){h3m0}]",
    "[(h13m0){h4m0}]",
    "[(h15m0){h2m0}]",
    "[(h17m0){h14m0}]",
    "[(h17m0){h1m0}]",
    "[(h17m0){h7m0}]",
    "[(h18m0){h13m0}]",
    "[(h20m0){h10m0}]",
    "[(h20m0){h11m0}]",
    "[(h22m0){h2m0}]",
    "[(h22m0){h7m0}]",
    "[(h22m0){h8m0}]",
    "[(h5m0){h18m0}]",
    "[(h6m0){h10m0}]",
    "[(h6m0){h11m0}]",
    "[(h6m0){h12m0}]",
    "[(h6m0){h13m0}]",
    "[(h6m0){h14m0}]",
    "[(h6m0){h15m0}]",
    "[(h6m0){h16m0}]",
    "[(h6m0){h2m0}]",
    "[(h6m0){h9m0}]",
    "[(h6m30){h11m0}]",
    "[(h6m30){h11m30}]",
    "[(h6m30){h1m0}]",
    "[(h7m0){h10m0}]",
    "[(h7m0){h11m0}]",
    "[(h7m0){h12m0}]",
    "[(h7m0){h13m0}]",
    "[(h7m0){h14m0}]",
    "[(h7m0){h1m0}]",
    "[(h7m0){h3m0}]",
    "[(h7m0){h6m0}]",
    "[(h7m0){h7m0}]",
    "[(h7m0){h8m0}]",
    "[(h7m0){h9m0}]",
    "[(h7m30){h1m0}]",
    "[(h7m30){h8m0}]",
    "[(h7m30){h8m30}]",
    "[(h7m30){h9m30}]",
    "[(h8m0){h10m0}]",
    "[(h8m0){h12m0}]",
    "[(h8m0){h1m0}]",
    "[(h8m0){h7m0}]",
    "[(h8m0){h8m0}]",
    "[(h9m0){h6m0}]",
    "[(h9m0){h7m0}]",
    "[(h9m0){h9m0}]",
    "[(z20){z70}]",
    "[(z26){z76}]",
    "[(z32){z82}]",
    "[(z33){z83}]",
    "[(z43){z93}]",
    "[(z5){z55}]",
    "[[(M1d7h7m30)]-[(M6d15h19m0)]]",
    "[[(M5d15h7m0)]-[(M9d15h18m0)]]",
    "[[(M6d1h0m0)]-[(M8d31h0m0)]]",
    "[[(h0m0){d1}]*[(M5){M5}]]",
    "[[(h0m0){d1}]*[(t1){d7}]]",
    "[[(h0m0){d1}]*[(t2){d5}]*[(M6){M3}]]",
    "[[(h0m0){d1}]*[[(M1){M10}] + [(M12){M1}]]]",
    "[[(h10m0){h9m0}]*[(t1){d1}]]",
    "[[(h11m0){h3m0}]*[(t2){d5}]]",
    "[[(h12m0){h2m0}]*[(t2){d5}]]",
    "[[(h12m0){h3m0}]*[(t2){d5}]]",
    "[[(h14m0){h3m0}]*[(t2){d5}]]",
    "[[(h6m0){h10m0}]*[(t2){d5}]]",
    "[[(h6m0){h11m0}]*[(t1){d7}]]",
    "[[(h6m0){h11m0}]*[(t2){d5}]]",
    "[[(h6m0){h12m0}]*[(t2){d5}]]",
    "[[(h6m0){h15m0}]*[(t2){d5}]]",
    "[[(h6m0){h16m0}]*[(t2){d5}]]",
    "[[(h6m0){h2m0}]*[(t2){d5}]]",
    "[[(h6m0){h3m0}]*[(t2){d5}]]",
    "[[(h6m30){h11m30}]*[(t2){d5}]]",
    "[[(h7m0){h10m0}]*[(d1){d10}]*[(M6){M1}]]",
    "[[(h7m0){h10m0}]*[(d1){d15}]*[(M6){M1}]]",
    "[[(h7m0){h10m0}]*[(t2){d5}]]",
    "[[(h7m0){h10m0}]*[[(M1){M5}] + [(M9){M4}]]]",
    "[[(h7m0){h10m0}]*[[(d15){d14}] + [(d29){d1}] + [(d30){d1}] +[(d31){d1}]]*[(M8){M1}]]",
    "[[(h7m0){h10m0}]*[[(d18){d11}] + [(d29){d1}] + [(d30){d1}]]*[(M6){M1}]]",
    "[[(h7m0){h10m0}]*[[(f12){d1}] + [(f13){d1}] + [(f14){d1}] +[(f15){d1}] + [(f16){d1}] + [(f22){d5}] + [(f32){d5}] + [(f42){d5}]]*[(M5){M1}]]",
    "[[(h7m0){h10m0}]*[[(f12){d1}] + [(f13){d1}] + [(f14){d1}] +[(f15){d1}] + [(f16){d1}] + [(f22){d5}]]*[(M6){M1}]]",
    "[[(h7m0){h10m0}]*[[(f32){d5}] + [(f42){d5}]]*[(M4){M1}]]",
    "[[(h7m0){h11m0}]*[(t2){d5}]]",
    "[[(h7m0){h12m0}]*[(t2){d5}]]",
    "[[(h7m0){h12m0}]*[(t2){d6}]]",
    "[[(h7m0){h13m0}]*[(t2){d5}]]",
    "[[(h7m0){h14m0}]*[(t1){d7}]]",
    "[[(h7m0){h14m0}]*[(t2){d5}]]",
    "[[(h7m0){h14m0}]*[(t7){d1}]]",
    "[[(h7m0){h15m0}]*[(t2){d5}]]",
    "[[(h7m0){h15m0}]*[(t7){d1}]]",
    "[[(h7m0){h16m59}]*[(t2){d5}]]",
    "[[(h7m0){h16m59}]*[(t2){d6}]]",
    "[[(h7m0){h17m0}]*[(t2){d5}]]",
    "[[(h7m0){h1m0}]*[(t2){d5}]]",
    "[[(h7m0){h2m0}]*[(t2){d5}]]",
    "[[(h7m0){h7m0}]*[(t2){d5}]]",
    "[[(h7m0){h8m0}]*[(t2){d5}]]",
    "[[(h7m0){h9m0}]*[(t2){d5}]]",
    "[[(h7m30){h0m30}]*[(t2){d5}]]",
    "[[(h7m30){h10m0}]*[(t2){d5}]]",
    "[[(h7m30){h7m30}]*[(t2){d5}]]",
    "[[(h7m30){h8m30}]*[(M2){M4}]]",
    "[[(h7m30){h8m30}]*[(M9){M3}]]",
    "[[(h7m30){h8m30}]*[(d1){d15}]*[(M6){M1}]]",
    "[[(h7m30){h8m30}]*[(d1){d21}]*[(M12){M1}]]",
    "[[(h7m30){h8m30}]*[(t2){d5}]]",
    "[[(h7m30){h8m30}]*[[(M1){M5}] + [(M9){M4}]]]",
    "[[(h7m30){h8m30}]*[[(d13){d16}] + [(d29){d1}] + [(d30){d1}]+ [(d31){d1}]]*[(M8){M1}]]",
    "[[(h7m30){h8m30}]*[[(d15){d14}] + [(d29){d1}] + [(d30){d1}]+ [(d31){d1}]]*[(M8){M1}]]",
    "[[(h7m30){h8m30}]*[[(d7){d22}] + [(d29){d1}] + [(d30){d1}] +[(d31){d1}]]*[(M1){M1}]]",
    "[[(h8m0){h11m0}]*[(t7){d1}]]",
    "[[(h8m0){h13m0}]*[(t7){d1}]]",
    "[[(h8m0){h14m0}]*[(t7){d1}]]",
    "[[(h8m0){h15m59}]*[(t7){d1}]]",
    "[[(h8m0){h15m59}]*[[(t1){d1}] + [(t7){d1}]]]",
    "[[(h8m0){h16m0}]*[(t1){d1}]]",
    "[[(h8m0){h16m0}]*[(t7){d1}]]",
    "[[(h8m0){h7m0}]*[(t3){d3}]]",
    "[[(h8m0){h7m30}]*[(t2){d5}]]",
    "[[(h8m0){h8m0}]*[(t2){d5}]]",
    "[[(h8m0){h9m0}]*[(t2){d5}]]",
    "[[(h8m30){h15m30}]*[(t7){d1}]]",
    "[[(h9m0){h11m0}]*[(t1){d1}]]",
    "[[(h9m0){h12m0}]*[(t1){d1}]]",
    "[[(h9m0){h13m0}]*[(t1){d1}]]",
    "[[(h9m0){h14m59}]*[(t1){d1}]]",
    "[[(h9m0){h15m0}]*[(t1){d1}]]",
    "[[(h9m0){h7m0}]*[[(t1){d1}] + [(t7){d1}]]]",
};
constexpr size_t kTextCount = sizeof kTexts / sizeof kTexts[0];

// ---- Deriving the predicates from the texts, at compile time ----------------

struct Parser
{
    // The text must end in a zero byte. Errors are gathered in ok instead of being returned, so
    // callers can go on parsing and test it once at the end.
    const char* s;
    u32 pos = 0;
    bool ok = true;

    constexpr char Peek() const { return s[pos]; }
    constexpr bool Take(char c)
    {
        if (s[pos] != c)
            return false;
        pos++;
        return true;
    }
    constexpr void Expect(char c)
    {
        if (!Take(c))
            ok = false;
    }
    constexpr void SkipBlanks()
    {
        while (s[pos] == ' ')
            pos++;
    }
    constexpr i32 Number()
    {
        if (s[pos] < '0' || s[pos] > '9')
        {
            ok = false;
            return 0;
        }
        i32 v = 0;
        // The bound stops the number at five digits, well inside i32. Digits left over are then
        // taken for a letter by ReadFields, which fails the parse.
        while (s[pos] >= '0' && s[pos] <= '9' && v < 10000)
            v = v * 10 + (s[pos++] - '0');
        return v;
    }
};

// The letters and numbers of one part: "(h7m30)", "{d5}", "(f32)".
struct Fields
{
    // -1 marks a letter that did not occur, which keeps a written zero apart from a missing one:
    // "(h0m0)" has h = 0 and so still counts as a time of day.
    i32 h = -1, m = -1, t = -1, M = -1, d = -1, f = -1, z = -1;
};

constexpr Fields ReadFields(Parser& p, char close)
{
    Fields f;
    while (p.ok && p.Peek() != close)
    {
        const char letter = p.Peek();
        p.pos++;
        const i32 v = p.Number();
        switch (letter)
        {
        case 'h': f.h = v; break;
        case 'm': f.m = v; break;
        case 't': f.t = v; break;
        case 'M': f.M = v; break;
        case 'd': f.d = v; break;
        case 'f': f.f = v; break;
        case 'z': f.z = v; break;
        default: p.ok = false; break;
        }
    }
    p.Expect(close);
    return f;
}

constexpr i16 Small(i32 v)
{
    return static_cast<i16>(v);
}

// Turns the -1 of a missing field into 0 before arithmetic, so "(h7)" would start at minute 420,
// not 419.
constexpr i32 OrZero(i32 v)
{
    return v > 0 ? v : 0;
}

// "(start){duration}]" or a range end "(point)]", after its '['.
constexpr TimeDomainTerm ReadBasic(Parser& p)
{
    TimeDomainTerm t;
    p.Expect('(');
    const Fields start = ReadFields(p, ')');
    // Without a duration this is a range end such as "(M6d1h0m0)". Its fields are dropped, because
    // ranges are not evaluated.
    if (!p.Take('{'))
    {
        p.Expect(']');
        t.kind = TimeDomainTerm::kPoint;
        return t;
    }
    const Fields length = ReadFields(p, '}');
    p.Expect(']');
    if (start.z >= 0)
    {
        // Other "z" texts are accepted by the parser but become a term that is false at any time.
        t.kind = start.z == 5 && length.z == 55 ? TimeDomainTerm::kWinter : TimeDomainTerm::kNever;
    }
    else if (start.h >= 0 && length.d >= 1)
    {
        // Must be tested before the window case, which expects a length in hours or minutes. The
        // number of days plays no part.
        t.kind = TimeDomainTerm::kAlways; // whole days
    }
    else if (start.h >= 0 && (length.h >= 0 || length.m >= 0))
    {
        const i32 first = start.h * 60 + OrZero(start.m);
        const i32 minutes = OrZero(length.m);
        i32 span = OrZero(length.h) * 60 + minutes;
        // A window that ends at 23:59 runs to midnight.
        if (minutes == 59 && (first + span) % 1440 == 1439)
            span++;
        t.kind = TimeDomainTerm::kWindow;
        t.a = Small(first % 1440);
        // A span of 1440 holds all day, as the offset it is compared with is at most 1439.
        t.b = Small(std::min(span, 1440));
    }
    else if (start.t >= 1 && start.t <= 7 && length.d >= 1)
    {
        t.kind = TimeDomainTerm::kWeekdays;
        t.a = Small(start.t);
        t.b = Small(length.d);
    }
    else if (start.M >= 1 && start.M <= 12 && length.M >= 1)
    {
        t.kind = TimeDomainTerm::kMonths;
        t.a = Small(start.M);
        t.b = Small(length.M);
    }
    else if (start.d >= 1 && length.d >= 1)
    {
        t.kind = TimeDomainTerm::kDays;
        t.a = Small(start.d);
        t.b = Small(length.d);
    }
    else if (start.f >= 11 && start.f <= 67 && length.d >= 1)
    {
        t.kind = TimeDomainTerm::kWeekOfMonth;
        // The tens digit is the week and the units digit the weekday: f32 is week 3, weekday 2
        // (Monday).
        t.a = Small(start.f / 10);
        t.b = Small(start.f % 10);
        t.c = Small(length.d);
    }
    else
    {
        p.ok = false;
    }
    return t;
}

constexpr void Add(Parser& p, TimeDomainPredicate::Group& group, const TimeDomainTerm& term)
{
    // The limit of 8 is reached by the table's longest list, f12 to f16 followed by f22, f32 and
    // f42. A ninth term would fail the build through AllDerived.
    if (group.count >= TimeDomainPredicate::kMaxTerms)
        p.ok = false;
    else
        group.terms[group.count++] = term;
}

// "[A] + [B] ...]" after its '[': basic terms, one of which must hold.
constexpr void ReadAlternatives(Parser& p, TimeDomainPredicate::Group& group)
{
    while (p.ok)
    {
        // ReadBasic takes the closing bracket of its own term, so a ']' found after it closes the
        // whole list. Blanks are skipped on both sides of '+' because the texts write both "] + ["
        // and "] +[".
        p.Expect('[');
        Add(p, group, ReadBasic(p));
        p.SkipBlanks();
        if (p.Take(']'))
            return;
        p.Expect('+');
        p.SkipBlanks();
    }
}

struct Derived
{
    TimeDomainPredicate predicate;
    bool ok = false;
};

// A text is a basic term "[(..){..}]" or a list "[[..] op [..] ...]" whose
// operator is '*' (each item a basic term or a list of alternatives), '+'
// (basic terms) or '-' (a range of two points).
constexpr Derived Derive(const char* text)
{
    Derived out;
    TimeDomainPredicate& pred = out.predicate;
    Parser p{text};
    p.Expect('[');
    if (p.Peek() == '(')
    {
        Add(p, pred.groups[0], ReadBasic(p));
        pred.groupCount = 1;
    }
    else
    {
        // Items are collected before the operator is known, because '*' makes each one a group of
        // its own while '+' merges them into one. "[[(h7m0){h10m0}]*[(t2){d5}]]" gives two groups:
        // a window with a = 420 and b = 600, and weekdays with a = 2 and b = 5.
        TimeDomainPredicate::Group items[TimeDomainPredicate::kMaxTerms] = {};
        u32 count = 0;
        char op = 0;
        while (p.ok)
        {
            if (count == TimeDomainPredicate::kMaxTerms)
            {
                p.ok = false;
                break;
            }
            p.Expect('[');
            if (p.Peek() == '(')
                Add(p, items[count], ReadBasic(p));
            else
                ReadAlternatives(p, items[count]);
            count++;
            p.SkipBlanks();
            if (p.Take(']'))
                break;
            const char next = p.Peek();
            // One list has one operator: a '+' after a '*' at the same level is refused, since no
            // precedence is defined. Mixing needs an inner bracket, which ReadAlternatives reads.
            if ((next != '*' && next != '+' && next != '-') || (op != 0 && next != op))
            {
                p.ok = false;
                break;
            }
            op = next;
            p.pos++;
            p.SkipBlanks();
        }
        if (op == '-')
        {
            // Only two points make a range.
            if (count != 2 || items[0].terms[0].kind != TimeDomainTerm::kPoint ||
                items[1].terms[0].kind != TimeDomainTerm::kPoint)
                p.ok = false;
            pred.groupCount = 1;
            pred.groups[0].count = 1;
            // The two points are replaced by a term that is true at any time, so the check for
            // stray points below does not refuse a proper range.
            pred.groups[0].terms[0].kind = TimeDomainTerm::kAlways;
        }
        else if (op == '+')
        {
            pred.groupCount = 1;
            for (u32 i = 0; i < count; i++)
            {
                for (u32 k = 0; k < items[i].count; k++)
                    Add(p, pred.groups[0], items[i].terms[k]);
            }
        }
        else
        {
            // Also reached with no operator at all, when the list has a single item. There is room
            // for 8 items but just 4 groups, hence the second limit.
            if (count > TimeDomainPredicate::kMaxGroups)
                p.ok = false;
            for (u32 i = 0; i < count && i < TimeDomainPredicate::kMaxGroups; i++)
                pred.groups[pred.groupCount++] = items[i];
        }
    }
    // Range ends stand only in ranges.
    for (u32 g = 0; g < pred.groupCount; g++)
    {
        for (u32 k = 0; k < pred.groups[g].count; k++)
        {
            if (pred.groups[g].terms[k].kind == TimeDomainTerm::kPoint)
                p.ok = false;
        }
    }
    // Requiring the end of the text here refuses anything written after the last bracket.
    out.ok = p.ok && p.Peek() == '\0';
    return out;
}

constexpr bool Ascending()
{
    for (size_t i = 1; i < kTextCount; i++)
    {
        const char* a = kTexts[i - 1];
        const char* b = kTexts[i];
        size_t k = 0;
        while (a[k] && a[k] == b[k])
            k++;
        // Equal texts are refused too: both end at the same zero byte, and 0 >= 0 fails. Bytes are
        // compared unsigned to agree with the strcmp in FindTimeDomain, whose search relies on
        // this order.
        if (static_cast<unsigned char>(a[k]) >= static_cast<unsigned char>(b[k]))
            return false;
    }
    return true;
}

constexpr bool AllDerived()
{
    for (const char* text : kTexts)
    {
        if (!Derive(text).ok)
            return false;
    }
    return true;
}

static_assert(kTextCount == 142);
static_assert(Ascending(), "the time-domain texts must be in ascending byte order");
static_assert(AllDerived(), "a time-domain text cannot be read");

struct Table
{
    TimeDomainEntry entries[kTextCount];
};

constexpr Table BuildTable()
{
    Table t{};
    for (size_t i = 0; i < kTextCount; i++)
    {
        t.entries[i].text = kTexts[i];
        // Drops the ok flag, which AllDerived has already checked for the same texts.
        t.entries[i].predicate = Derive(kTexts[i]).predicate;
    }
    return t;
}

constexpr Table kTable = BuildTable();

// ---- Evaluation --------------------------------------------------------------

// a - b reduced into 0 .. n - 1.
i32 Offset(i32 a, i32 b, i32 n)
{
    // The remainder takes the sign of a - b, so a negative one is shifted up by n. This is what
    // lets ranges wrap: 01:00 against a start of 22:00 gives 60 - 1320 = -1260, then 180 minutes
    // into the window.
    const i32 r = (a - b) % n;
    return r < 0 ? r + n : r;
}

bool TermHolds(const TimeDomainTerm& t, i32 year, i32 month, i32 day, i32 hour, i32 minute)
{
    switch (t.kind)
    {
    case TimeDomainTerm::kAlways:
        return true;
    case TimeDomainTerm::kWindow:
        // The end is excluded: "(h22m0){h7m0}" has b = 420, so 04:59 (offset 419) holds and 05:00
        // (offset 420) does not.
        return Offset(hour * 60 + minute, t.a, 1440) < t.b;
    case TimeDomainTerm::kWeekdays:
        return Offset(DayOfWeek(year, month, day), t.a, 7) < t.b;
    case TimeDomainTerm::kMonths:
        return Offset(month, t.a, 12) < t.b;
    case TimeDomainTerm::kDays:
        // Days of the month do not wrap into the next month. "(d15){d14}" covers the 15th to the
        // 28th, and the texts list the 29th to 31st as separate alternatives.
        return day >= t.a && day < t.a + t.b;
    case TimeDomainTerm::kWeekOfMonth:
        // Weeks begin on Monday here although weekdays count from Sunday as 1. Week 1 may begin in
        // the month before, so "(f12){d1}" holds just in months whose 1st is a Monday.
        return WeekOfMonth(year, month, day) == t.a && Offset(DayOfWeek(year, month, day), t.b, 7) < t.c;
    case TimeDomainTerm::kWinter:
        return (month == 12 && day >= 21) || month <= 2 || (month == 3 && day <= 20);
    default:
        return false;
    }
}

i32 Clamp(i32 v, i32 lo, i32 hi)
{
    return std::clamp(v, lo, hi);
}

i32 DaysInMonth(i32 year, i32 month)
{
    // December is answered directly because the subtraction would ask for month 13.
    return month == 12 ? 31 : DayOfYear(year, month + 1, 1) - DayOfYear(year, month, 1);
}

// ISO weekday: 1 Monday .. 7 Sunday.
i32 IsoWeekday(i32 year, i32 month, i32 day)
{
    // Moves Sunday from the front to the end: 0 becomes 6 % 7 + 1 = 7, and Monday's 1 becomes 7 %
    // 7 + 1 = 1.
    return (DayOfWeekFromZero(year, month, day) + 6) % 7 + 1;
}

i32 IsoWeeksInYear(i32 year)
{
    const i32 first = IsoWeekday(year, 1, 1);
    // A year has 53 ISO weeks when it begins on a Thursday, or on a Wednesday in a leap year, as
    // 2020 did.
    return first == 4 || (first == 3 && IsLeapYear(year)) ? 53 : 52;
}
} // namespace

bool TimeDomainPredicate::Evaluate(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32) const
{
    for (u32 g = 0; g < groupCount; g++)
    {
        bool holds = false;
        // Stops at the first term that holds. A group without terms fails, while a predicate
        // without groups is true.
        for (u32 k = 0; k < groups[g].count && !holds; k++)
            holds = TermHolds(groups[g].terms[k], year, month, day, hour, minute);
        if (!holds)
            return false;
    }
    return true;
}

std::span<const TimeDomainEntry> TimeDomainTable()
{
    return std::span<const TimeDomainEntry>(kTable.entries, kTextCount);
}

const TimeDomainEntry* FindTimeDomain(const char* text)
{
    if (!text)
        return nullptr;
    // Signed, because hi becomes -1 when the text sorts before the first entry.
    i32 lo = 0;
    i32 hi = static_cast<i32>(kTextCount) - 1;
    while (lo <= hi)
    {
        const i32 mid = (lo + hi) / 2;
        const int c = std::strcmp(kTable.entries[mid].text, text); // compares bytes as unsigned
        if (c == 0)
            return &kTable.entries[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

bool EvaluateTimeDomain(const char* text, i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second)
{
    const TimeDomainEntry* entry = FindTimeDomain(text);
    if (!entry)
        return true;
    // Keep the calendar arithmetic inside its tables whatever the caller passes.
    year = Clamp(year, 1, 9999);
    // Year and month are brought into range before the day, whose upper limit is computed from
    // them: 31 April becomes 30 April.
    month = Clamp(month, 1, 12);
    day = Clamp(day, 1, DaysInMonth(year, month));
    return entry->predicate.Evaluate(year, month, day, Clamp(hour, 0, 23), Clamp(minute, 0, 59), second);
}

i32 DayOfWeekFromZero(i32 year, i32 month, i32 day)
{
    // Gauss: March is month 1 of the year, January and February end the year before.
    i64 y = year;
    i64 m = month - 2;
    if (month < 3)
    {
        // The century is taken from this shifted year, so January 2000 is computed as month 11 of
        // 1999, with c = 19 and r = 99.
        y = static_cast<i64>(year) - 1;
        m = month + 10;
    }
    const i64 c = y / 100;
    const i64 r = y - 100 * c;
    const double w = static_cast<double>(day) + std::floor(2.6 * static_cast<double>(m) - 0.2) +
                     static_cast<double>(r) + std::floor(static_cast<double>(r) / 4.0) +
                     std::floor(static_cast<double>(c) / 4.0) - 2.0 * static_cast<double>(c);
    // The sum can be negative because of the -2c term. For 1 March 2000 it is 1 + 2 + 0 + 0 + 5 -
    // 40 = -32, whose remainder -4 becomes 3, a Wednesday.
    const i64 v = static_cast<i64>(w) % 7;
    return static_cast<i32>(v < 0 ? v + 7 : v);
}

i32 DayOfWeek(i32 year, i32 month, i32 day)
{
    // Shifted by one to match the numbering of the "t" and "f" fields, where 1 is Sunday.
    return DayOfWeekFromZero(year, month, day) + 1;
}

i32 IsoWeekNumber(i32 year, i32 month, i32 day)
{
    // Days at either end of the year may belong to a neighbouring one. 1 January 2021, a Friday,
    // gives (1 - 5 + 10) / 7 = 0 and so takes the last week of 2020, 53; 31 December 2024, a
    // Tuesday, gives 53, beyond that year's 52, and becomes week 1.
    const i32 week = (DayOfYear(year, month, day) - IsoWeekday(year, month, day) + 10) / 7;
    if (week < 1)
        return IsoWeeksInYear(year - 1);
    if (week > IsoWeeksInYear(year))
        return 1;
    return week;
}

i32 WeekOfMonth(i32 year, i32 month, i32 day)
{
    // Adds the days of the first week that lie before the 1st. In June 2024 the 1st is a Saturday
    // (6), so the 2nd gives (1 + 5) / 7 + 1 = 1 and Monday the 3rd gives (2 + 5) / 7 + 1 = 2. The
    // result can reach 6, in a 31-day month that begins on a Sunday.
    return (day - 1 + IsoWeekday(year, month, 1) - 1) / 7 + 1;
}
