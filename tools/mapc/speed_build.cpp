/*
 * Turns the speed limits of roads into restriction chains and one speed value per road.
 * BuildSpeedRestrictions walks the model; for each drivable road RoadSpeedRules joins the
 * conditional limits, read by ParseConditionalMaxspeed, with the plain ones. TimeDomainOfCondition
 * rewrites a condition such as "Mo-Fr 07:00-09:00" in the time domain notation and accepts it only
 * if FindTimeDomain knows the exact text. Conditions that fail are counted and left out, and a
 * road without a chain still gets a value.
 */
#include "tools/mapc/speed_build.h"

#include "addressdb/time_domain.h"
#include "tools/mapc/link_attributes.h"
#include "tools/osm/osm_tags.h"

#include <algorithm>
#include <optional>
#include <set>

namespace
{
std::string_view Trim(std::string_view s)
{
    // The result is a view into the caller's text, as with the split functions below, so that text
    // must outlive it.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Splits at a separator outside parentheses.
std::vector<std::string_view> SplitOutside(std::string_view s, char separator)
{
    // Keeps a ';' inside a condition from ending it: "30 @ (Mo; Tu); 50 @ (Sa)" gives two parts,
    // not three.
    std::vector<std::string_view> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); i++)
    {
        if (s[i] == '(')
            depth++;
        else if (s[i] == ')' && depth > 0)
            depth--;
        else if (s[i] == separator && depth == 0)
        {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(s.substr(start));
    return parts;
}

std::vector<std::string_view> Split(std::string_view s, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the end to close the last item. The result always has at least one item,
    // possibly empty, which is why ReadRuns may read the first and last without a check.
    for (size_t i = 0; i <= s.size(); i++)
    {
        if (i == s.size() || s[i] == separator)
        {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// "(...)" whose parentheses enclose the whole text loses them.
std::string_view Unwrap(std::string_view s)
{
    s = Trim(s);
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')')
    {
        int depth = 0;
        for (size_t i = 0; i < s.size(); i++)
        {
            // The depth must reach zero only at the last character. In "(a) (b)" it does so at the
            // first ')', so the text is returned as it is. Just one pair is removed.
            depth += s[i] == '(' ? 1 : s[i] == ')' ? -1 : 0;
            if (depth == 0 && i + 1 < s.size())
                return s; // "(a) (b)": not one pair
        }
        return Trim(s.substr(1, s.size() - 2));
    }
    return s;
}

// A run of a cycle: first value and count, as the notation writes it.
struct Run
{
    int first = 0;
    int count = 0;
    // Orders by start alone, which is enough for ReadRuns to bring a list into a fixed order.
    bool operator<(const Run& o) const { return first < o.first; }
};

// Names of a cycle (weekdays from Sunday, months from January), numbered
// from 1 in the notation.
template <size_t N> std::optional<int> NameIndex(std::string_view name, const char* const (&names)[N])
{
    // Exact, case-sensitive match; the index counts from 0, and ReadRuns adds the 1 the notation
    // needs.
    for (size_t i = 0; i < N; i++)
    {
        if (name == names[i])
            return static_cast<int>(i);
    }
    return std::nullopt;
}

// "Mo-Fr", "Sa,Su", "Jan-Oct,Dec": the runs, sorted; empty when a word is
// not one of the names.
template <size_t N> std::vector<Run> ReadRuns(std::string_view text, const char* const (&names)[N])
{
    std::vector<Run> runs;
    for (std::string_view item : Split(text, ','))
    {
        const std::vector<std::string_view> ends = Split(item, '-');
        if (ends.size() > 2)
            return {};
        // A single name such as "Sa" has the same first and last item, which gives a run of one.
        const std::optional<int> from = NameIndex(ends[0], names);
        const std::optional<int> to = NameIndex(ends.back(), names);
        if (!from || !to)
            return {};
        // The modulo lets a range pass the end of the cycle: "Fr-Mo" is (1 - 5 + 7) % 7 + 1 = 4
        // days from day 6.
        const int count = (*to - *from + static_cast<int>(N)) % static_cast<int>(N) + 1;
        // A whole cycle is written from its first name ("(t1){d7}").
        runs.push_back(Run{count == static_cast<int>(N) ? 1 : *from + 1, count});
    }
    // Makes "Sa,Su" and "Su,Sa" the same text later, since the table is searched by text.
    // Neighbouring runs are not joined.
    std::sort(runs.begin(), runs.end());
    return runs;
}

// The order sets the numbers of the notation: Sunday is 1 and Saturday 7.
constexpr const char* kWeekdays[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "7:00", "07:30", "24:00" in minutes; nothing for other text.
std::optional<int> ReadClock(std::string_view s)
{
    const size_t colon = s.find(':');
    // One or two digits for the hour and exactly two for the minute, so "7:0" and "007:00" are
    // refused.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || s.size() != colon + 3)
        return std::nullopt;
    auto digits = [](std::string_view d, int& out) {
        out = 0;
        for (char c : d)
        {
            if (c < '0' || c > '9')
                return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    int hour = 0, minute = 0;
    if (!digits(s.substr(0, colon), hour) || !digits(s.substr(colon + 1), minute))
        return std::nullopt;
    // 24:00 is accepted as 1440 so that a window can end there; 24:30 is not.
    if (minute > 59 || hour > 24 || (hour == 24 && minute != 0))
        return std::nullopt;
    return hour * 60 + minute;
}

std::string Basic(char startLetter, int start, char lengthLetter, int length)
{
    // Basic('t', 2, 'd', 5) gives "[(t2){d5}]", Monday to Friday.
    return "[(" + std::string(1, startLetter) + std::to_string(start) + "){" + std::string(1, lengthLetter) +
           std::to_string(length) + "}]";
}

std::string Window(int start, int minutes)
{
    // Takes a start and a length, not an end: 22:00-06:00 arrives as 1320 and 480 and gives
    // "[(h22m0){h8m0}]".
    return "[(h" + std::to_string(start / 60) + "m" + std::to_string(start % 60) + "){h" +
           std::to_string(minutes / 60) + "m" + std::to_string(minutes % 60) + "}]";
}

// One run as a basic term, several as alternatives.
std::string Alternatives(const std::vector<Run>& runs, char startLetter, char lengthLetter)
{
    // Saturday and Sunday do not form one run and become "[[(t1){d1}] + [(t7){d1}]]". Callers pass
    // at least one run.
    if (runs.size() == 1)
        return Basic(startLetter, runs[0].first, lengthLetter, runs[0].count);
    std::string text = "[";
    for (size_t i = 0; i < runs.size(); i++)
        text += (i ? " + " : "") + Basic(startLetter, runs[i].first, lengthLetter, runs[i].count);
    return text + "]";
}
} // namespace

std::vector<ConditionalSpeed> ParseConditionalMaxspeed(std::string_view value)
{
    std::vector<ConditionalSpeed> out;
    for (std::string_view part : SplitOutside(value, ';'))
    {
        const size_t at = part.find('@');
        if (at == std::string_view::npos)
            continue;
        const std::string limit(Trim(part.substr(0, at)));
        uint16_t kmh = 0;
        // Parts with no '@', an unreadable limit or a limit of zero are skipped here and do not
        // reach the dropped count.
        if (!ParseMaxspeed(limit.c_str(), kmh) || kmh == 0)
            continue;
        out.push_back(ConditionalSpeed{kmh, std::string(Unwrap(part.substr(at + 1)))});
    }
    return out;
}

std::string TimeDomainOfCondition(std::string_view condition)
{
    std::optional<std::pair<int, int>> window; // start, length in minutes
    std::vector<Run> weekdays, months;
    for (std::string_view word : Split(Unwrap(condition), ' '))
    {
        if (word.empty())
            continue;
        if (word.find(':') != std::string_view::npos)
        {
            const std::vector<std::string_view> ends = Split(word, '-');
            // A second window, or a time without an end, refuses the whole condition.
            if (window || ends.size() != 2)
                return {};
            const std::optional<int> from = ReadClock(ends[0]);
            const std::optional<int> to = ReadClock(ends[1]);
            if (!from || !to || *from >= 1440)
                return {};
            // Handles windows over midnight: 22:00-06:00 is (360 - 1320 + 1440) % 1440 = 480
            // minutes. Equal ends, and 00:00-24:00, come out as 0 and mean the whole day.
            const int length = (*to - *from + 1440) % 1440;
            window = std::make_pair(*from, length == 0 ? 1440 : length);
            continue;
        }
        // A word that is no weekday leaves the list empty and is tried as months next. A second
        // weekday word fails both tests and ends in the refusal below.
        if (weekdays.empty() && !(weekdays = ReadRuns(word, kWeekdays)).empty())
            continue;
        if (months.empty() && !(months = ReadRuns(word, kMonths)).empty())
            continue;
        // One unknown word refuses everything; ignoring it would make the limit apply at times the
        // tag does not name.
        return {};
    }
    if (!window && weekdays.empty() && months.empty())
        return {};

    // The table writes the time first, then weekdays, then months; a window
    // that ends at midnight is written both as 24:00 and as 23:59.
    auto compose = [&](int cutAtMidnight) {
        std::vector<std::string> items;
        // Without a window, or with one of a full day, the time term is the whole day: "Mo-Fr"
        // becomes "[[(h0m0){d1}]*[(t2){d5}]]".
        if (window && window->second < 1440)
            items.push_back(Window(window->first, window->second - cutAtMidnight));
        else
            items.push_back("[(h0m0){d1}]");
        if (!weekdays.empty())
            items.push_back(Alternatives(weekdays, 't', 'd'));
        if (!months.empty())
            items.push_back(Alternatives(months, 'M', 'M'));
        if (items.size() == 1)
            return items[0];
        std::string text = "[";
        for (size_t i = 0; i < items.size(); i++)
            text += (i ? "*" : "") + items[i];
        return text + "]";
    };
    for (int cut : {0, 1})
    {
        // The second form is tried only for a window ending at midnight: 20:00-24:00 is looked up
        // with a length of h4m0, then h3m59.
        if (cut && !(window && window->second < 1440 && (window->first + window->second) % 1440 == 0))
            break;
        const std::string text = compose(cut);
        if (FindTimeDomain(text.c_str()))
            return text;
    }
    return {};
}

std::vector<SpeedRule> RoadSpeedRules(const OsmRoad& road, uint32_t& dropped)
{
    std::vector<SpeedRule> rules;
    for (const ConditionalSpeed& c : ParseConditionalMaxspeed(road.maxspeedConditional))
    {
        std::string text = TimeDomainOfCondition(c.condition);
        if (text.empty())
        {
            // Added to the caller's count, never reset here, so it sums over all roads.
            dropped++;
            continue;
        }
        rules.push_back(SpeedRule{std::move(text), c.kmh, kSpeedBothDirections});
    }
    // A limit for one direction replaces the general one for that direction only: general 70 with
    // forward 50 gives 50 and 70.
    const uint16_t forward = road.maxspeedForwardKmh ? road.maxspeedForwardKmh : road.maxspeedKmh;
    const uint16_t backward = road.maxspeedBackwardKmh ? road.maxspeedBackwardKmh : road.maxspeedKmh;
    // One plain limit, or none, needs no chain; the empty result makes the caller build the speed
    // value from the road alone.
    if (rules.empty() && forward == backward)
        return rules;
    // Plain limits follow the conditional ones and have an empty time text. A limit of zero means
    // none is known and adds no rule.
    if (forward == backward)
    {
        if (forward)
            rules.push_back(SpeedRule{"", forward, kSpeedBothDirections});
        return rules;
    }
    if (forward)
        rules.push_back(SpeedRule{"", forward, kSpeedStartToEnd});
    if (backward)
        rules.push_back(SpeedRule{"", backward, kSpeedEndToStart});
    return rules;
}

void BuildSpeedRestrictions(const OsmModel& model, SpeedRestrictionWriter& writer,
                            std::vector<uint16_t>& roadSpeedValues, SpeedBuildStats& stats)
{
    stats = SpeedBuildStats();
    roadSpeedValues.assign(model.roads.size(), 0);
    // Roads can share a chain number, so the set counts each chain once while stats.roads counts
    // every road that has one.
    std::set<uint32_t> chains;
    for (size_t r = 0; r < model.roads.size(); r++)
    {
        const OsmRoad& road = model.roads[r];
        std::optional<uint32_t> chain;
        if (road.drivable)
        {
            const std::vector<SpeedRule> rules = RoadSpeedRules(road, stats.dropped);
            if (!rules.empty())
            {
                chain = writer.AddChain(rules);
                if (chain)
                {
                    stats.roads++;
                    chains.insert(*chain);
                }
                else
                {
                    // The writer gave no chain; the road keeps an empty one, and the call below
                    // makes its value without the conditions.
                    stats.noRoom++;
                }
            }
        }
        // Runs for every road, drivable or not, so the index in roadSpeedValues is the road's
        // index in the model.
        roadSpeedValues[r] = LinkSpeedValue(road, chain);
    }
    stats.chains = static_cast<uint32_t>(chains.size());
    stats.conditions = writer.GetConditionCount();
}
