/*
 * Turns a line-based scenario into a timed sequence of RDS groups and prints that sequence as
 * text. Parsing fills the scenario statement by statement and checks ranges; a location list has
 * to be read before the lines that name a road from it. The generator expands messages into send
 * times, then walks evenly spaced slots: a clock group goes first when the minute changes, queued
 * traffic takes at most every second slot, and a rotation of station data fills the others.
 * Traffic waits until the location table number has gone out, because the decoder drops messages
 * while it knows no table.
 */
#include "traffic/rds_broadcast.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace
{
constexpr uint16_t kTp = 1 << 10; // the station carries traffic programmes
constexpr double kGroupsPerSecond = 11.4;

// Takes what is left of the line after the keyword, trimmed at both ends. Inner spaces stay, so
// names such as "VQ TRAFF" survive, and a trailing carriage return from a CRLF file does not count
// towards the length limits.
std::string Rest(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    const size_t first = rest.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    rest.erase(0, first);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
        rest.pop_back();
    return rest;
}

// Accepts text only if strtol consumes it to the end, so "12x" fails. An overflowing number comes
// back as the largest or smallest long and is then caught by the range test. On failure out keeps
// its former value.
bool ParseNumber(const std::string& text, long min, long max, long& out, int base = 10)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, base);
    if (*end != 0 || v < min || v > max)
        return false;
    out = v;
    return true;
}

// key=value words of a message line; a value may be quoted ("Rudower Chaussee").
bool ParseFields(std::istringstream& in, std::map<std::string, long>& fields,
                 std::map<std::string, std::string>& names, std::string& bad)
{
    std::string rest;
    std::getline(in, rest);
    size_t at = 0;
    while (at < rest.size())
    {
        while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t' || rest[at] == '\r'))
            at++;
        if (at >= rest.size())
            break;
        // The key runs up to the next equals sign. Without one, the remainder of the line is
        // reported as the bad field.
        const size_t eq = rest.find('=', at);
        if (eq == std::string::npos)
        {
            bad = rest.substr(at);
            return false;
        }
        const std::string key = rest.substr(at, eq - at);
        std::string value;
        at = eq + 1;
        if (at < rest.size() && rest[at] == '"')
        {
            const size_t close = rest.find('"', at + 1);
            if (close == std::string::npos)
            {
                bad = key;
                return false;
            }
            value = rest.substr(at + 1, close - at - 1);
            at = close + 1;
            // A quoted value is kept as text whatever its key, and may hold spaces. Unquoted
            // values go through the number check below, except for road and junction.
            names[key] = value;
            continue;
        }
        const size_t end = rest.find_first_of(" \t\r", at);
        value = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? rest.size() : end;
        long v = 0;
        if (key == "road" || key == "junction")
        {
            names[key] = value;
            continue;
        }
        // An empty value such as "at=" also ends here, since ParseNumber refuses empty text. The
        // lower bound of 0 keeps negative numbers out of the unsigned fields they are later cast
        // to.
        if (!ParseNumber(value, 0, 100000000, v))
        {
            bad = key + "=" + value;
            return false;
        }
        fields[key] = v;
    }
    return true;
}

// A location list: "code|road|junction|..." lines.
struct LocationName
{
    long code;
    std::string road;
    std::string junction;
};

// Appends to out, so several lists in one scenario add up. False means the file could not be
// opened; a line with fewer than three columns or a code outside 1..65535 is skipped silently, and
// columns after the third are ignored.
bool ReadLocationList(const std::string& path, std::vector<LocationName>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> parts;
        size_t at = 0;
        for (;;)
        {
            const size_t bar = line.find('|', at);
            // An empty column still yields an empty string, which keeps the later columns at their
            // index: "12||X" gives "12", "" and "X".
            parts.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos)
                break;
            at = bar + 1;
        }
        long code = 0;
        if (parts.size() >= 3 && ParseNumber(parts[0], 1, 0xFFFF, code))
            out.push_back(LocationName{code, parts[1], parts[2]});
    }
    return true;
}

// The fallback stands in for a key that was not written; a key written as 0 returns 0.
long Field(const std::map<std::string, long>& f, const char* key, long fallback)
{
    auto it = f.find(key);
    return it == f.end() ? fallback : it->second;
}

// Days since 1970-01-01 of a civil date.
int64_t DaysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reading past the end gives a space, so short names are padded to their full field without a
// separate step.
uint8_t Char(const std::string& s, size_t i)
{
    return i < s.size() ? static_cast<uint8_t>(s[i]) : ' ';
}

// The earlier character goes into the high byte, the order in which the decoder unpacks it. For
// "VQ TMC" at index 6 both characters are padding and the result is 0x2020.
uint16_t Pair(const std::string& s, size_t i)
{
    return static_cast<uint16_t>(Char(s, i) << 8 | Char(s, i + 1));
}

RdsGroup Group(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    RdsGroup g;
    g.block[0] = a;
    g.block[1] = b;
    g.block[2] = c;
    g.block[3] = d;
    // A generated group has its four blocks present, one bit for each.
    g.valid = 0xF;
    return g;
}
}

// Resets out before reading, and writes into it as it goes, so after a failure it holds the
// statements handled so far. The caller should use it only when the result is true.
bool ParseRdsScenario(const std::string& text, RdsScenario& out, std::string& error, const std::string& folder)
{
    std::vector<LocationName> locations;
    out = RdsScenario{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    uint32_t lastMs = 0;
    // Returns false so that a caller can report and leave in one statement. The number counts
    // blank and comment lines too, and so matches the line in an editor.
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line))
    {
        number++;
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#')
            continue;
        long v = 0;
        if (word == "pi")
        {
            std::string hex;
            in >> hex;
            // Zero is refused because the decoder ignores groups whose station code is 0.
            if (!ParseNumber(hex, 1, 0xFFFF, v, 16))
                return fail("pi wants 1..FFFF in hex");
            out.pi = static_cast<uint16_t>(v);
        }
        else if (word == "ps")
        {
            out.ps = Rest(in);
            if (out.ps.size() > 8)
                return fail("ps has more than 8 characters");
        }
        else if (word == "radiotext")
        {
            out.radiotext = Rest(in);
            if (out.radiotext.size() > 64)
                return fail("radiotext has more than 64 characters");
        }
        else if (word == "provider")
        {
            out.provider = Rest(in);
            if (out.provider.size() > 8)
                return fail("provider has more than 8 characters");
        }
        else if (word == "clock")
        {
            std::string date, time, offset;
            in >> date >> time >> offset;
            // The offset has to be a multiple of 30 because the clock group carries it in half
            // hours. The limit of 450 minutes gives 15 half hours, which fits the five bits it is
            // packed into.
            if (std::sscanf(date.c_str(), "%d-%d-%d", &out.year, &out.month, &out.day) != 3
                || std::sscanf(time.c_str(), "%d:%d", &out.hour, &out.minute) != 2
                || !ParseNumber(offset, -15 * 30, 15 * 30, v) || v % 30 != 0 || out.year < 1990
                || out.year > 2100 || out.month < 1 || out.month > 12 || out.day < 1 || out.day > 31
                || out.hour < 0 || out.hour > 23 || out.minute < 0 || out.minute > 59)
                return fail("clock wants YYYY-MM-DD HH:MM and an offset in minutes (a multiple of 30)");
            out.offsetMinutes = static_cast<int>(v);
            out.hasClock = true;
        }
        else if (word == "table" || word == "service")
        {
            std::string n;
            in >> n;
            // Both numbers travel in a six-bit field of the identification group, hence the limit
            // of 63.
            if (!ParseNumber(n, 0, 63, v))
                return fail(word + " wants 0..63");
            (word == "table" ? out.table : out.service) = static_cast<int>(v);
        }
        else if (word == "frequency")
        {
            std::string n;
            in >> n;
            if (!ParseNumber(n, 1, 10000, v))
                return fail("frequency wants 100 kHz units");
            out.frequency = static_cast<uint32_t>(v);
        }
        else if (word == "length")
        {
            std::string n;
            in >> n;
            if (!ParseNumber(n, 1, 7 * 24 * 3600, v))
                return fail("length wants seconds");
            out.lengthMs = static_cast<uint32_t>(v) * 1000;
        }
        else if (word == "locations")
        {
            const std::string name = Rest(in);
            // A name starting with a slash is taken as it is; others are resolved against the
            // scenario's folder when one is given.
            const std::string path = folder.empty() || (!name.empty() && name[0] == '/') ? name : folder + "/" + name;
            if (!ReadLocationList(path, locations))
                return fail("cannot read the location list " + path);
        }
        else if (word == "message" || word == "cancel")
        {
            std::map<std::string, long> f;
            std::map<std::string, std::string> names;
            std::string bad;
            if (!ParseFields(in, f, names, bad))
                return fail("bad field " + bad);
            if (names.count("road"))
            {
                const std::string junction = names.count("junction") ? names["junction"] : std::string();
                // The search sees only lists read on earlier lines. Road and junction must match
                // exactly, a missing junction matches an empty one, and the first of several equal
                // entries wins.
                auto it = std::find_if(locations.begin(), locations.end(), [&](const LocationName& l) {
                    return l.road == names["road"] && l.junction == junction;
                });
                if (it == locations.end())
                    return fail("no location " + names["road"] + " / " + junction + " in the location list");
                // Overwrites any location= on the same line, so the name takes precedence over the
                // number.
                f["location"] = it->code;
            }
            RdsScenarioMessage m;
            m.atMs = static_cast<uint32_t>(Field(f, "at", 0)) * 1000;
            m.location = static_cast<uint16_t>(Field(f, "location", 0));
            m.direction = static_cast<uint8_t>(Field(f, "direction", 0));
            m.repeats = static_cast<uint32_t>(Field(f, "repeats", 1));
            m.everyMs = static_cast<uint32_t>(Field(f, "every", 30)) * 1000;
            if (word == "cancel")
            {
                // This event tells the decoder to remove what it holds for the location and
                // direction. Event, extent and duration fields on a cancel line are not copied.
                m.event = 2047;
            }
            else
            {
                m.event = static_cast<uint16_t>(Field(f, "event", 0));
                m.extent = static_cast<uint8_t>(Field(f, "extent", 0));
                m.duration = static_cast<uint8_t>(Field(f, "duration", 0));
                m.multi = Field(f, "multi", 0) != 0;
                m.diversion = Field(f, "diversion", 0) != 0;
            }
            // Location, extent, duration and event are tested as parsed, because the narrowed
            // copies would have wrapped: location=65537 would read as 1. The event fallback of 1
            // lets a cancel line through without an event field.
            if (Field(f, "location", 0) > 0xFFFF || m.direction > 1 || Field(f, "extent", 0) > 7
                || Field(f, "duration", 0) > 7 || Field(f, "event", 1) < 1 || Field(f, "event", 1) > 2047
                || m.repeats < 1 || m.repeats > 1000 || m.everyMs == 0)
                return fail("message out of range (location 0..65535, direction 0..1, extent 0..7, "
                            "duration 0..7, event 1..2047, repeats 1..1000, every > 0)");
            // The time of the last repeat: at=0, repeats=2 and every=30 give 30000 ms.
            lastMs = std::max(lastMs, m.atMs + (m.repeats - 1) * m.everyMs);
            out.messages.push_back(m);
        }
        else
        {
            return fail("unknown statement " + word);
        }
    }
    // Extends a length that is too short for the last send. With that send at 30000 ms, "length
    // 10" becomes 32000 ms, which leaves about 22 group slots after it.
    out.lengthMs = std::max(out.lengthMs, lastMs + 2000);
    return true;
}

RdsScenario SampleRdsScenario(uint32_t messages)
{
    static const uint16_t kEvents[] = {101, 108, 115, 201, 240, 401, 500, 503, 701, 1006};
    RdsScenario s;
    s.pi = 0xD201;
    s.ps = "VQ TMC";
    s.radiotext = "Traffic news";
    s.hasClock = true;
    s.year = 2026;
    s.month = 12;
    s.day = 16;
    s.hour = 8;
    s.offsetMinutes = 60;
    s.table = 1;
    s.service = 5;
    s.provider = "VQ TMC";
    for (uint32_t i = 0; i < messages; i++)
    {
        RdsScenarioMessage m;
        m.atMs = i * 1000;
        // The differing cycle lengths of event, direction, extent and duration make neighbouring
        // messages vary while the result stays the same on each run.
        m.event = kEvents[i % std::size(kEvents)];
        m.location = static_cast<uint16_t>(i + 1);
        m.direction = static_cast<uint8_t>(i / 3 % 2);
        m.extent = static_cast<uint8_t>(i % 5);
        m.duration = static_cast<uint8_t>(3 + i % 4);
        m.repeats = 2;
        m.everyMs = 20000;
        m.multi = i % 7 == 3;
        s.messages.push_back(m);
    }
    // The last repeat falls at messages * 1000 + 19000 ms, so six seconds remain for the queue to
    // empty.
    s.lengthMs = messages * 1000 + 25000;
    return s;
}

std::vector<TimedRdsGroup> MakeRdsBroadcast(const RdsScenario& s)
{
    // When each message goes out: (time, index) in time order.
    std::vector<std::pair<uint32_t, size_t>> sends;
    for (size_t i = 0; i < s.messages.size(); i++)
        for (uint32_t r = 0; r < s.messages[i].repeats; r++)
            sends.emplace_back(s.messages[i].atMs + r * s.messages[i].everyMs, i);
    // A stable sort keeps messages due at the same moment in scenario order, so a cancel written
    // after a message is also sent after it.
    std::stable_sort(sends.begin(), sends.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    const uint16_t pi = s.pi;
    const int64_t startMinutes =
        s.hasClock ? (DaysFromCivil(s.year, static_cast<unsigned>(s.month), static_cast<unsigned>(s.day)) * 1440
                      + s.hour * 60 + s.minute)
                   : 0;
    std::vector<TimedRdsGroup> out;
    std::deque<RdsGroup> traffic;
    size_t nextSend = 0;
    int64_t lastClockMinute = -1;
    uint32_t slot = 0;
    int ab = 0;
    int ciNext = 1;
    // Four characters fit a segment, and the added 1 makes room for the closing carriage return.
    // Twelve characters plus the return need 4 segments; a text of 64 has no return and is capped
    // at 16.
    const size_t rtSegments = s.radiotext.empty() ? 0 : std::min<size_t>(16, (s.radiotext.size() + 1 + 3) / 4);
    const std::string rt = s.radiotext.size() < 64 ? s.radiotext + '\r' : s.radiotext;
    uint32_t rotation = 0;
    bool identified = false; // receivers take messages once the table is known
    for (uint32_t i = 0;; i++)
    {
        // Computed from the slot index rather than summed, so rounding does not build up: the
        // slots start at 0, 87, 175 ms and so on.
        const uint32_t at = static_cast<uint32_t>(i * 1000.0 / kGroupsPerSecond);
        if (at >= s.lengthMs)
            break;
        while (nextSend < sends.size() && sends[nextSend].first <= at)
        {
            const RdsScenarioMessage& m = s.messages[sends[nextSend].second];
            // Packs direction into bit 14, extent into bits 11 to 13 and the event into the low 11
            // bits. Event 101 with extent 2 and direction 0 gives 0x1065.
            const uint16_t c = static_cast<uint16_t>((m.direction & 1) << 14 | (m.extent & 7) << 11 | (m.event & 0x7FF));
            if (m.multi)
            {
                const uint16_t ci = static_cast<uint16_t>(ciNext);
                // Runs through 1 to 6 and back to 1. Both groups of a message share the value, and
                // the next two-group message gets another.
                ciNext = ciNext % 6 + 1;
                // Bit 15 of the third block is set in the first group and clear in the second. Bit
                // 3 of the second block stays clear, which tells the decoder this is not a
                // single-group message.
                traffic.push_back(Group(pi, static_cast<uint16_t>(0x8000 | kTp | ci), static_cast<uint16_t>(0x8000 | c), m.location));
                // The second group: free-format content (a duration label here).
                traffic.push_back(Group(pi, static_cast<uint16_t>(0x8000 | kTp | ci),
                                        static_cast<uint16_t>(0x4000 | (0 << 12) | (m.duration & 7) << 8), 0));
            }
            else
            {
                // Bit 3 of the second block marks a message complete in one group, with the
                // duration in the three bits below it.
                traffic.push_back(Group(pi, static_cast<uint16_t>(0x8000 | kTp | 0x08 | (m.duration & 7)),
                                        static_cast<uint16_t>((m.diversion ? 0x8000 : 0) | c), m.location));
            }
            nextSend++;
        }
        RdsGroup g;
        const int64_t minute = startMinutes + at / 60000;
        // The start value of -1 differs from a real minute, so a station with a clock sends it in
        // the very first slot and then in the first slot of each new minute, ahead of waiting
        // traffic.
        if (s.hasClock && minute != lastClockMinute)
        {
            lastClockMinute = minute;
            // Modified Julian Day 40587 is 1970-01-01, the day the minute count starts from.
            const int64_t mjd = minute / 1440 + 40587;
            const int hour = static_cast<int>(minute % 1440 / 60);
            const int min = static_cast<int>(minute % 60);
            const int halfHours = std::abs(s.offsetMinutes) / 30;
            // The day number is split over the second and third blocks, and the hour over the
            // third and fourth. For 08:30 at +60 minutes the fourth block is 0x8000 | 0x0780 | 2,
            // or 0x8782.
            g = Group(pi, static_cast<uint16_t>(0x4000 | kTp | (mjd >> 15 & 3)),
                      static_cast<uint16_t>((mjd & 0x7FFF) << 1 | (hour >> 4)),
                      static_cast<uint16_t>((hour & 0xF) << 12 | min << 6 | (s.offsetMinutes < 0 ? 0x20 : 0) | halfHours));
        }
        else if (!traffic.empty() && slot % 2 == 0 && identified)
        {
            g = traffic.front();
            traffic.pop_front();
        }
        else
        {
            // Station name, radiotext, identification and provider in turn.
            const uint32_t kind = rotation++ % 8;
            if (kind < 4 || (kind == 5 && rtSegments == 0) || (kind == 7 && s.provider.empty()))
            {
                // Turns 0 to 3 send segments 1, 2, 3 and 0, so one pass of eight carries the
                // complete name. Turns without radiotext or provider repeat a name segment.
                const uint32_t seg = rotation % 4;
                g = Group(pi, static_cast<uint16_t>(0x0000 | kTp | 0x08 | seg), 0xE0CD, Pair(s.ps, seg * 2));
            }
            else if (kind == 4 || kind == 6)
            {
                const uint16_t variant = kind == 4 ? 0 : 1;
                // Opens the gate for traffic once the table number is in a group. Without a clock
                // this happens in slot 4, and the first message can go out in slot 6.
                identified = identified || variant == 0;
                const int value = variant == 0 ? s.table : (s.service < 0 ? 0 : s.service);
                g = Group(pi, static_cast<uint16_t>(0x3000 | kTp | 0x10),
                          static_cast<uint16_t>(variant << 14 | (value & 0x3F) << 6), 0xCD46);
                // With no service set, the turn repeats the table number instead of announcing
                // service 0.
                if (variant == 1 && s.service < 0)
                    g = Group(pi, static_cast<uint16_t>(0x3000 | kTp | 0x10),
                              static_cast<uint16_t>((s.table & 0x3F) << 6), 0xCD46);
            }
            else if (kind == 5)
            {
                // Moves on one segment per pass of eight, so a text of 4 segments takes four
                // passes.
                const uint32_t seg = (rotation / 8) % rtSegments;
                g = Group(pi, static_cast<uint16_t>(0x2000 | kTp | ab << 4 | seg), Pair(rt, seg * 4),
                          Pair(rt, seg * 4 + 2));
            }
            else
            {
                // Alternates the two halves of the eight-character name, four characters each,
                // beginning with variant 5 in the first pass.
                const uint16_t variant = (rotation / 8) % 2 == 0 ? 4 : 5;
                const size_t at4 = variant == 4 ? 0 : 4;
                g = Group(pi, static_cast<uint16_t>(0x8000 | kTp | 0x10 | variant), Pair(s.provider, at4),
                          Pair(s.provider, at4 + 2));
            }
        }
        slot++;
        out.push_back(TimedRdsGroup{at, g});
    }
    return out;
}

std::string WriteRdsBroadcast(const RdsScenario& scenario)
{
    std::string text;
    // A frequency of 0 means none was given, and the line is left out.
    if (scenario.frequency != 0)
        text += "F " + std::to_string(scenario.frequency) + "\n";
    for (const TimedRdsGroup& g : MakeRdsBroadcast(scenario))
    {
        text += ":" + std::to_string(g.atMs) + "\n";
        text += FormatRdsGroup(g.group);
        text += "\n";
    }
    return text;
}
