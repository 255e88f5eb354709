// The text exports of a track file: GPX 1.1 and KML 2.1, and the time texts
// both use.
//
// A point's segment number sets the structure: a step of exactly 1 starts a
// new segment of the same track, any other change a new track. Positions are
// printed as multiples of 1/3,600,000 degree, numbers with '.' whatever the
// process locale. The text goes as UTF-8 into a temporary file beside the
// target, which replaces the target only once it is written whole.
#include "tracks/track.h"

#include "core/calendar.h"
#include "core/cvar.h"
#include "core/file_name.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "tracks/text_file_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

// Read once per ExportKml call and written as the icon address of both point styles, normal and
// highlighted.
CStringCVar g_kmlPointIcon(u"trackexport.kmlPointIcon", u"http://maps.google.com/mapfiles/kml/pal4/icon60.png");

namespace
{
// std::to_chars ignores the locale; printf would write a decimal comma under some, and in KML a
// comma separates longitude from latitude.
void AppendFixed(std::string& out, double value, int precision)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    out.append(buffer, result.ptr);
}

void AppendInt(std::string& out, i64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Two digits, zero-padded (four for the year).
void AppendPadded(std::string& out, i32 value, i32 width)
{
    // The width is a minimum and a sign would count towards it, which is why TrackTimeToIsoString
    // writes the offset's sign itself. 7 at width 2 gives "07".
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    out += buffer;
}

// Map units (1/3,600,000 degree) as degrees: shifted left by 32, divided by
// 3,600,000 as integers, scaled by 2^-32.
double UnitsToDegrees(i64 units)
{
    // The shift is done unsigned because units can be negative. 1,800,000 units shifted and
    // divided by 3,600,000 leave 2^31, which scales to 0.5 degrees. The division drops the
    // remainder towards zero. Up to 180 degrees, 648,000,000 units, the shifted value still fits
    // in 64 bits.
    const i64 shifted = static_cast<i64>(static_cast<u64>(units) << 32);
    return static_cast<double>(shifted / 3600000) * (1.0 / 4294967296.0);
}

CVector3 PointVector(const TrackPoint& p)
{
    return CVector3(CFixed::FromRaw(p.x), CFixed::FromRaw(p.y), CFixed::FromRaw(p.z));
}

// CFixed degrees into whole map units, rounded down.
i64 FixedToUnits(CFixed degrees)
{
    // The raw value has 32 fraction bits: half a degree is 2^31, which times 3,600,000 and shifted
    // back gives 1,800,000. The 128-bit product cannot overflow, and the shift takes a negative
    // product towards minus infinity.
    return static_cast<i64>((static_cast<__int128>(degrees.raw) * 3600000) >> 32);
}

// A text written into a temporary file beside its target; Commit renames it
// over the target when every byte was written, otherwise it goes.
class ExportFile
{
public:
    // The members are initialised in the order they are declared, so m_target and m_temporary must
    // stay ahead of m_writer, which is built from the temporary path.
    explicit ExportFile(const std::string& target)
        : m_target(plat::ResolvePath(target)), m_temporary(m_target + ".part"), m_writer(m_temporary)
    {
        m_writer.SetThreshold(kExportThreshold);
    }
    ~ExportFile()
    {
        if (!m_committed)
        {
            // Closed before the removal, since some platforms refuse to delete an open file.
            m_writer.Close();
            plat::RemoveFile(m_temporary);
        }
    }
    bool IsOpen() const { return m_writer.IsOpen(); }
    void Write(const std::string& text) { m_writer.Write(std::string_view(text)); }
    bool Commit()
    {
        // The target is touched only after the close has succeeded; on either failure m_committed
        // stays false and the destructor removes the temporary file.
        if (!m_writer.Close() || !plat::ReplaceFile(m_temporary, m_target))
            return false;
        m_committed = true;
        return true;
    }

private:
    std::string m_target;
    std::string m_temporary;
    CTextFileWriter m_writer;
    bool m_committed = false;
};

// The tracks and segments of a point list: [first, end) index ranges.
struct Range
{
    size_t first;
    size_t end;
};
struct TrackRanges
{
    Range track;
    std::vector<Range> segments;
};

// Walks the points once, opening a range at each change of segment number and filling in its end
// when the next one opens. Segment numbers 3, 3, 4, 7 give track [0, 3) with segments [0, 2) and
// [2, 3), then track [3, 4) with one segment. Every range holds at least one point, which
// SummariseSegment relies on, and no points give no tracks.
std::vector<TrackRanges> SplitTracks(const std::vector<TrackPoint>& points)
{
    std::vector<TrackRanges> tracks;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const bool first = i == 0;
        const u16 previous = first ? 0 : points[i - 1].segment;
        const u16 segment = points[i].segment;
        // The cast keeps the step of 1 across the 16-bit limit: 0 after 65535 is a new segment,
        // not a new track. The first point must open a track whatever its number, or back() below
        // would act on an empty vector.
        if (first || (segment != previous && segment != static_cast<u16>(previous + 1)))
        {
            if (!tracks.empty())
            {
                tracks.back().track.end = i;
                tracks.back().segments.back().end = i;
            }
            tracks.push_back({{i, i}, {{i, i}}});
        }
        else if (segment != previous)
        {
            tracks.back().segments.back().end = i;
            tracks.back().segments.push_back({i, i});
        }
    }
    if (!tracks.empty())
    {
        // The last track and its last segment have no following change to close them.
        tracks.back().track.end = points.size();
        tracks.back().segments.back().end = points.size();
    }
    return tracks;
}

// The summary of a segment, a track or the file.
struct Summary
{
    // start and end are set by whoever creates the summary; AddPart leaves them alone.
    TrackTime start;
    TrackTime end;
    i32 elapsed = 0;
    // In metres, with elapsed in seconds; speeds are metres per second until Description
    // multiplies them by 3.6.
    double distance = 0.0;
    i32 highestSpeed = 0;
    i32 lowestAltitude = 0;
    i32 highestAltitude = 0;
};

// Widens the altitudes as the summaries do: below the lowest lowers it,
// otherwise above the highest raises it.
void WidenAltitude(Summary& s, i32 low, i32 high)
{
    // The two tests are independent, so one part can move both bounds: 50..900 added to 100..800
    // gives 50..900.
    if (low < s.lowestAltitude)
        s.lowestAltitude = low;
    if (high > s.highestAltitude)
        s.highestAltitude = high;
}

// The range must not be empty. Times come from its first and last points, and distance is summed
// between neighbours inside the range, so the gap to the previous segment is left out.
Summary SummariseSegment(const std::vector<TrackPoint>& points, Range r)
{
    Summary s;
    const TrackPoint& first = points[r.first];
    s.start = first.time;
    s.end = points[r.end - 1].time;
    // A missing time at either end gives 0 rather than a difference from an unset time.
    s.elapsed = points.size() < 2 || !HasTrackTime(s.start) || !HasTrackTime(s.end) ? 0 : TrackTimeDiff(s.start, s.end);
    // Both bounds start at the first point; starting at 0 would report sea level as the lowest
    // point of a mountain track.
    s.lowestAltitude = s.highestAltitude = first.altitude;
    for (size_t i = r.first; i < r.end; ++i)
    {
        const TrackPoint& p = points[i];
        if (i > r.first)
            s.distance += VectorDistance(PointVector(points[i - 1]), PointVector(p));
        s.highestSpeed = std::max<i32>(s.highestSpeed, p.speed);
        if (p.altitude < s.lowestAltitude)
            s.lowestAltitude = p.altitude;
        else if (p.altitude > s.highestAltitude)
            s.highestAltitude = p.altitude;
    }
    return s;
}

// Adds a part (segment or track) into its whole (track or file).
void AddPart(Summary& whole, const Summary& part)
{
    // The whole's elapsed time is the sum of its parts, so pauses between segments do not count.
    // Added as unsigned, where an overflow wraps instead of being undefined.
    whole.elapsed = static_cast<i32>(static_cast<u32>(whole.elapsed) + static_cast<u32>(part.elapsed));
    whole.distance += part.distance;
    whole.highestSpeed = std::max(whole.highestSpeed, part.highestSpeed);
    // The whole must already hold a real altitude, since its bounds are only widened.
    WidenAltitude(whole, part.lowestAltitude, part.highestAltitude);
}

// Whole metres per second, cut towards zero: 100 m in 30 s gives 3, which Description prints as 10
// km/h.
i32 AverageSpeed(const Summary& s)
{
    if (s.elapsed == 0)
        return 0;
    const double average = s.distance / s.elapsed;
    // Converting a double outside the i32 range is undefined, so such an average becomes 0.
    return average >= 2147483647.0 || average <= -2147483648.0 ? 0 : static_cast<i32>(average);
}

std::string Tabs(u32 n)
{
    return std::string(n, '\t');
}

} // namespace

// Hours are not folded into days: 3725 gives "1h 2m 5s" and 90000 gives "25h 0m 0s".
std::string KmlElapsedText(i32 elapsed)
{
    std::string out;
    AppendInt(out, elapsed / 3600);
    out += "h ";
    AppendInt(out, (elapsed % 3600) / 60);
    out += "m ";
    AppendInt(out, elapsed % 60);
    out += "s";
    return out;
}

std::string KmlDistanceText(double metres)
{
    std::string distance;
    if (metres < 10000.0)
    {
        AppendFixed(distance, metres, 1);
        distance += " m";
    }
    else
    {
        AppendFixed(distance, metres * 0.001, 2);
        distance += " km";
    }
    return distance;
}

namespace
{

// The description block of a summary.
struct DescriptionShape
{
    // The opening already contains the first row up to the start time; n is the indent in tabs of
    // the end and elapsed rows, m that of the rows after them. The four shapes below differ only
    // in their tabs.
    const char* opening;
    u32 n;
    u32 m;
    const char* closing;
};
constexpr DescriptionShape kSegmentShape = {
    "\t\t\t\t\t\t<description>\t\t\t\t<![CDATA[\n\t\t\t\t\t\t\t<table>\n\t\t\t\t\t\t\t\t\t\t\t\t<tr><td>Start time: ", 12, 8,
    "\t\t\t\t\t\t\t</table>\n\t\t\t\t\t\t]]></description>\n"};
constexpr DescriptionShape kLastSegmentShape = {
    "\t\t\t\t\t\t<description>\t\t\t\t\t<![CDATA[\n\t\t\t\t\t\t\t<table>\n\t\t\t\t\t\t\t\t\t\t\t\t\t<tr><td>Start time: ", 13,
    8, "\t\t\t\t\t\t\t</table>\n\t\t\t\t\t\t]]></description>\n"};
constexpr DescriptionShape kTrackShape = {
    "\t\t\t\t<description>\t\t\t<![CDATA[\n\t\t\t\t\t<table>\n\t\t\t\t\t\t\t\t\t<tr><td>Start time: ", 9, 6,
    "\t\t\t\t\t</table>\n\t\t\t\t]]></description>\n"};
constexpr DescriptionShape kFileShape = {"\t\t\t<description>\t\t<![CDATA[\n\t\t\t\t<table>\n\t\t\t\t\t\t\t<tr><td>Start time: ",
                                         7, 5, "\t\t\t\t</table>\n\t\t\t\t]]></description>\n"};

std::string Description(const DescriptionShape& shape, const Summary& s)
{
    std::string out = shape.opening;
    out += TrackTimeToIsoString(s.start);
    out += "</td></tr>\n" + Tabs(shape.n) + "<tr><td>End   time: ";
    out += TrackTimeToIsoString(s.end);
    out += "</td></tr>\n" + Tabs(shape.n) + "<tr><td>Elapsed time: ";
    out += KmlElapsedText(s.elapsed);
    out += "</td></tr>\n";
    const auto row = [&](const char* label, const std::string& value) {
        out += Tabs(shape.m) + "<tr><td>" + label + value + "</td></tr>\n";
    };
    row("Distance:     ", KmlDistanceText(s.distance));
    std::string value;
    // The speed is scaled to km/h and cut, not rounded: 7 m/s is 25.2 and prints 25.
    AppendInt(value, static_cast<i64>(s.highestSpeed * 3.6));
    row("Max speed:     ", value + " km/h");
    value.clear();
    AppendInt(value, static_cast<i64>(AverageSpeed(s) * 3.6));
    row("Average speed: ", value + " km/h");
    value.clear();
    AppendInt(value, s.lowestAltitude);
    row("Min elevation: ", value + " m");
    value.clear();
    AppendInt(value, s.highestAltitude);
    row("Max elevation: ", value + " m");
    out += shape.closing;
    return out;
}

// A text inside a CDATA section: "]]>" is split across two sections.
std::string CdataText(const CStr& text)
{
    std::string utf8 = WideToUtf8String(text);
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        // For "a]]>b" the result is "a]]]]><![CDATA[>b": the first section ends after "]]" and the
        // next begins with ">", so a reader joins them to the same text. Near the end compare
        // takes the shorter rest, so nothing is read past the string.
        if (utf8.compare(i, 3, "]]>") == 0)
        {
            out += "]]]]><![CDATA[>";
            i += 2;
        }
        else
        {
            out += utf8[i];
        }
    }
    return out;
}

// The stepped progress of a pass: a step of points, a counter.
struct ProgressStep
{
    u32 step;
    u32 counter = 0;
};
} // namespace

// --- time texts ---

std::string TrackTimeToIsoString(const TrackTime& time)
{
    // No time gives an empty text, which ExportKml tests for before it writes a TimeStamp.
    if (!HasTrackTime(time))
        return std::string();
    // The fields hold UTC and the year counts from 2000. Going through seconds carries the offset
    // over midnight, month and year: 2010-03-05 23:30 with offset 2 gives
    // "2010-03-06T01:30:00+02:00".
    i32 year = time.year + 2000, month = time.month, day = time.day;
    i32 hour = time.hour, minute = time.minute, second = time.second;
    int64_t seconds = 0;
    if (DateToSeconds(seconds, year, month, day, hour, minute, second))
    {
        // The local time of the instant.
        SecondsToDate(seconds + static_cast<int64_t>(time.offset) * 3600, year, month, day, hour, minute, second);
    }
    std::string out;
    AppendPadded(out, year, 4);
    out += '-';
    AppendPadded(out, month, 2);
    out += '-';
    AppendPadded(out, day, 2);
    out += 'T';
    AppendPadded(out, hour, 2);
    out += ':';
    AppendPadded(out, minute, 2);
    out += ':';
    AppendPadded(out, second, 2);
    out += time.offset >= 0 ? '+' : '-';
    AppendPadded(out, time.offset >= 0 ? time.offset : -time.offset, 2);
    out += ":00";
    return out;
}

// Returns 1 in every case, with out empty for a point without a time.
i32 TrackTimeToIso(const TrackTime& time, CStr& out)
{
    out = Utf8ToWide(CStrA(TrackTimeToIsoString(time).c_str()));
    return 1;
}

i32 IsoToTrackTime(const CStr& text, TrackTime& time)
{
    // The converted string is a temporary that lives until the call returns, long enough for the
    // view.
    return IsoToTrackTime(std::string_view(WideToUtf8String(text)), time);
}

// Reads "YYYY-MM-DDThh:mm:ss", an optional fraction and a required zone, moving at along the text.
// Returns 1 on success; on 0 time is untouched, because its fields are written only after the last
// check.
i32 IsoToTrackTime(std::string_view text, TrackTime& time)
{
    // Surrounding blanks of an element's text are no part of the time.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    size_t at = 0;
    // Takes exactly the given count of digits; at moves only on success.
    const auto number = [&](size_t digits, i32& value) {
        if (at + digits > text.size())
            return false;
        value = 0;
        for (size_t i = 0; i < digits; ++i)
        {
            const char c = text[at + i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        at += digits;
        return true;
    };
    const auto literal = [&](char c) {
        if (at >= text.size() || text[at] != c)
            return false;
        at++;
        return true;
    };
    i32 year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(4, year) || !literal('-') || !number(2, month) || !literal('-') || !number(2, day) ||
        !literal('T') || !number(2, hour) || !literal(':') || !number(2, minute) || !literal(':') ||
        !number(2, second))
        return 0;
    if (at < text.size() && text[at] == '.')
    {
        // A fraction of a second is dropped.
        at++;
        const size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            at++;
        if (at == digits)
            return 0;
    }
    i32 offsetHours = 0, offsetMinutes = 0;
    // Z leaves both offsets at 0, so nothing more is to be done.
    if (literal('Z'))
    {
    }
    else if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    {
        const bool negative = text[at] == '-';
        at++;
        if (!number(2, offsetHours) || !literal(':') || !number(2, offsetMinutes) || offsetHours > 23 ||
            offsetMinutes > 59)
            return 0;
        // Both parts take the sign: 10:00 at -03:30 subtracts -3 hours and -30 minutes, which is
        // 13:30 UTC.
        if (negative)
        {
            offsetHours = -offsetHours;
            offsetMinutes = -offsetMinutes;
        }
    }
    else
    {
        // A time without a zone is refused, as its instant would be unknown.
        return 0;
    }
    if (at != text.size())
        return 0;
    // Hour, minute and second need no lower bound, because number accepts no sign. Second 60
    // passes the range test for leap seconds.
    int64_t seconds = 0;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
        !DateToSeconds(seconds, year, month, day, hour, minute, second))
        return 0;
    // Back to UTC.
    seconds -= static_cast<int64_t>(offsetHours) * 3600 + static_cast<int64_t>(offsetMinutes) * 60;
    SecondsToDate(seconds, year, month, day, hour, minute, second);
    // Tested after the shift to UTC, since that can cross a year: 2000-01-01T00:30:00+01:00 falls
    // in 1999 and is refused. 2255 is the last year whose distance from 2000 fits in a byte.
    if (year < 2000 || year > 2255)
        return 0;
    time.year = static_cast<u8>(year - 2000);
    time.month = static_cast<u8>(month);
    time.day = static_cast<u8>(day);
    time.hour = static_cast<u8>(hour);
    time.minute = static_cast<u8>(minute);
    time.second = static_cast<u8>(second);
    // Whole hours only: +05:30 stores 5, while the half hour is already in the UTC fields.
    time.offset = static_cast<i8>(offsetHours);
    time.reserved = 0;
    return 1;
}

// --- GPX ---

i32 CTrack::ExportGpx(const CStr& source, const CStr& name)
{
    EmitProgress(0);
    // The name is checked before it is joined to a folder, and Load must succeed because the loop
    // below reads m_points. 1 means failure, 0 success.
    if (!IsPlainFileName(name) || Load(source) != 0)
        return 1;
    EmitProgress(5);
    // The folder must exist before ExportFile creates its temporary file in it.
    plat::MakeDirectories(SubfolderPath("GPX/", CStr()));
    ExportFile file(SubfolderPath("GPX/", name));
    if (!file.IsOpen())
        return 1;
    std::string out =
        "<?xml version=\"1.0\" ?>\n"
        "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" creator=\"Velquor\" version=\"1.1\"\n"
        "\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
        "\txsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
        "\t<trk>\n\t\t<trkseg>\n";
    u16 segment = m_points.empty() ? 0 : m_points.front().segment;
    // 1000 points give 1000 / 95 = 10, times 3 = 30, so the text is written out and the progress
    // grows by 3 every 31 points. Below 95 points the step is 0 and every point after the first
    // advances it, which is why the progress is capped at 100.
    const u32 step = static_cast<u32>(m_points.size() / 95) * 3;
    u32 counter = 0;
    i32 progress = 5;
    for (const TrackPoint& p : m_points)
    {
        if (counter > step)
        {
            progress = std::min(progress + 3, 100);
            counter = 0;
            file.Write(out);
            out.clear();
            EmitProgress(progress);
        }
        // Same rule as SplitTracks, applied as the points pass; the header text has already opened
        // the first track and segment.
        if (p.segment != segment)
        {
            if (p.segment == static_cast<u16>(segment + 1))
                out += "\t\t</trkseg>\n\t\t<trkseg>\n";
            else
                out += "\t\t</trkseg>\n\t</trk>\n\t<trk>\n\t\t<trkseg>\n";
            segment = p.segment;
        }
        CFixed lat, lon;
        VectorToLatLon(PointVector(p), lat, lon);
        out += "\t\t\t<trkpt lat=\"";
        AppendFixed(out, UnitsToDegrees(FixedToUnits(lat)), 5);
        out += "\" lon=\"";
        AppendFixed(out, UnitsToDegrees(FixedToUnits(lon)), 5);
        out += "\">\n\t\t\t\t<ele>";
        AppendFixed(out, p.altitude, 6);
        out += "</ele>\n";
        // GPX fixes the order ele, time, sym, and the time is optional.
        if (HasTrackTime(p.time))
            out += "\t\t\t\t<time>" + TrackTimeToIsoString(p.time) + "</time>\n";
        out += "\t\t\t\t<sym>waypoint</sym>\n\t\t\t</trkpt>\n";
        counter++;
    }
    out += "\t\t</trkseg>\n\t</trk>\n</gpx>\n";
    file.Write(out);
    // The finished progress is sent only once the target has been replaced.
    if (!file.Commit())
        return 1;
    EmitProgress(kProgressFinished);
    return 0;
}

// --- KML ---

i32 CTrack::ExportKml(const CStr& source, const CStr& name)
{
    EmitProgress(0);
    if (!IsPlainFileName(name) || Load(source) != 0)
        return 1;
    EmitProgress(5);
    // Refused here because the code below reads points[0], front() and back().
    if (m_points.empty())
        return 1;
    plat::MakeDirectories(SubfolderPath("KML/", CStr()));
    ExportFile file(SubfolderPath("KML/", name));
    if (!file.IsOpen())
        return 1;
    const std::vector<TrackPoint>& points = m_points;
    const u32 n = static_cast<u32>(points.size());

    // The document's name: the source less its extension (a name too short
    // to have one whole).
    const u32 length = source.GetLength();
    const CStr title = length >= 4 ? source.Left(length - 4) : source;
    const std::string icon = WideToUtf8String(g_kmlPointIcon.Get());
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<kml xmlns=\"http://earth.google.com/kml/2.1\">\n"
                      "\t<Document>\n"
                      "\t\t<name><![CDATA[" +
                      CdataText(title) + "]]></name>\n\t\t<Snippet> Created " + TrackTimeToIsoString(points[0].time) +
                      "</Snippet>\n";
    const std::string iconBlock = Tabs(10) + "<Icon>\n" + Tabs(11) + "<href>" + icon + "</href>\n" + Tabs(10) + "</Icon>\n";
    out += "\t\t<!-- Normal point style -->\n"
           "\t\t<Style id=\"point_n\">\n"
           "\t\t\t<IconStyle>\n"
           "\t\t\t\t<Icon>\n" +
           Tabs(11) + "<href>" + icon + "</href>\n" + Tabs(10) +
           "</Icon>\n"
           "\t\t\t</IconStyle>\n"
           "\t\t</Style>\n"
           "\t\t<!-- Highlighted point style -->\n"
           "\t\t<Style id=\"point_h\">\n"
           "\t\t\t<IconStyle>\n" +
           Tabs(10) + "<scale>1.2</scale>\n" + iconBlock +
           "\t\t\t</IconStyle>\n"
           "\t\t</Style>\n"
           "\t\t<StyleMap id=\"point\">\n"
           "\t\t\t<Pair>\n"
           "\t\t\t\t<key>normal</key>\n"
           "\t\t\t\t<styleUrl>#point_n</styleUrl>\n" +
           Tabs(9) +
           "</Pair>\n"
           "\t\t\t<Pair>\n"
           "\t\t\t\t<key>highlight</key>\n"
           "\t\t\t\t<styleUrl>#point_h</styleUrl>\n" +
           Tabs(9) +
           "</Pair>\n"
           "\t\t</StyleMap>\n";
    // KML orders a colour as alpha, blue, green, red. The table's length of 5 is repeated in the
    // loop below and in the lineStyle wrap, so all three must change together.
    static const char* const kLineColours[] = {"ffef7b0a", "ff0a8bef", "ff460aef", "ff0aecef", "ff0aef10"};
    for (u32 i = 0; i < 5; ++i)
    {
        out += "\t\t<Style id=\"lineStyle-0" + std::to_string(i + 1) +
               "\">\n"
               "\t\t\t<LineStyle>\n"
               "\t\t\t\t<color>" +
               kLineColours[i] + "</color>\n" + Tabs(10) +
               "<width>4</width>\n"
               "\t\t\t</LineStyle>\n"
               "\t\t</Style>\n";
    }
    out += "\t\t<Folder>\n\t\t\t<name>Tracks</name>\n";

    i32 progress = 5;
    // Shared by both passes: progress runs on across the tracks, while each pass counts its own
    // points and starts again at 0 for each track.
    const auto stepProgress = [&](ProgressStep& s) {
        if (s.counter > s.step)
        {
            progress = std::min(progress + 3, 100);
            s.counter = 0;
            file.Write(out);
            out.clear();
            EmitProgress(progress);
        }
    };
    // KML wants longitude first, then latitude and altitude.
    const auto coordinates = [&](const TrackPoint& p) {
        const CGeoPoint g = VectorToGeoPoint(PointVector(p));
        std::string text;
        AppendFixed(text, UnitsToDegrees(g.lon), 6);
        text += ',';
        AppendFixed(text, UnitsToDegrees(g.lat), 6);
        text += ',';
        AppendFixed(text, p.altitude, 3);
        return text;
    };

    const std::vector<TrackRanges> tracks = SplitTracks(points);
    Summary fileSummary;
    // AddPart neither sets times nor seeds altitudes, so both are taken from the points first.
    fileSummary.start = points.front().time;
    fileSummary.end = points.back().time;
    fileSummary.lowestAltitude = fileSummary.highestAltitude = points.front().altitude;
    u32 lineStyle = 1;
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const TrackRanges& track = tracks[t];
        out += "\t\t\t<Folder>\n\t\t\t\t<name>Track No." + std::to_string(t + 1) + "</name>\n";
        out += "\t\t\t\t<Folder>\n\t\t\t\t\t<name>Points</name>\n";
        // For 1000 points the step is 11 * 3 = 33 here and 300 in the path pass, so this pass
        // moves the progress far more often.
        ProgressStep pointSteps{(n / 85) * 3};
        for (size_t i = track.track.first; i < track.track.end; ++i)
        {
            stepProgress(pointSteps);
            const TrackPoint& p = points[i];
            const std::string when = TrackTimeToIsoString(p.time);
            out += "\t\t\t\t\t<Placemark>\n\t\t\t\t\t\t<name>" + std::to_string(i - track.track.first + 1) +
                   "</name>\n\t\t\t\t\t\t<Snippet/>\n"
                   "\t\t\t\t\t\t<description><![CDATA[\n\t\t\t\t\t\t\t<table>\n"
                   "\t\t\t\t\t\t\t\t<tr><td>Time: " +
                   when + "</td></tr>\n";
            const CGeoPoint g = VectorToGeoPoint(PointVector(p));
            out += "\t\t\t\t\t\t\t\t<tr><td>Longitude: ";
            AppendFixed(out, UnitsToDegrees(g.lon), 6);
            out += " </td></tr>\n\t\t\t\t\t\t\t\t<tr><td>Latitude:  ";
            AppendFixed(out, UnitsToDegrees(g.lat), 6);
            out += " </td></tr>\n\t\t\t\t\t\t\t\t<tr><td>Altitude:  ";
            AppendFixed(out, p.altitude, 1);
            out += " m</td></tr>\n\t\t\t\t\t\t\t\t<tr><td>Speed:     ";
            AppendFixed(out, p.speed * 3.6, 1);
            out += " km/h </td></tr>\n\t\t\t\t\t\t\t\t<tr><td>Azimuth:   ";
            AppendFixed(out, p.course, 1);
            out += "\xC2\xB0</td></tr>\n"
                   "\t\t\t\t\t\t\t</table>\n\t\t\t\t\t\t]]></description>\n";
            if (!when.empty())
                out += "\t\t\t\t\t\t<TimeStamp><when>" + when + "</when></TimeStamp>\n";
            out += "\t\t\t\t\t\t<styleUrl>#point</styleUrl>\n"
                   "\t\t\t\t\t\t<Point>\n\t\t\t\t\t\t\t<coordinates>" +
                   coordinates(p) + "</coordinates>\n\t\t\t\t\t\t</Point>\n\t\t\t\t\t</Placemark>\n";
            pointSteps.counter++;
        }
        out += "\t\t\t\t</Folder>\n";

        out += "\t\t\t\t<Folder>\n\t\t\t\t\t<name>Path</name>\n";
        ProgressStep pathSteps{(n / 10) * 3};
        Summary trackSummary;
        trackSummary.start = points[track.track.first].time;
        trackSummary.end = n < 2 ? trackSummary.start : points[track.track.end - 1].time;
        trackSummary.lowestAltitude = trackSummary.highestAltitude = points[track.track.first].altitude;
        for (size_t s = 0; s < track.segments.size(); ++s)
        {
            const Range r = track.segments[s];
            char number[16];
            // Kept to three digits: segment 1000 of a track is shown as 000.
            std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(s + 1) % 1000u);
            char style[8];
            // Two digits, to match the style ids lineStyle-01 to lineStyle-05 written above.
            std::snprintf(style, sizeof style, "%02u", lineStyle);
            out += "\t\t\t\t\t<Placemark>\n" + Tabs(6) + "<name><![CDATA[<span style=\"color:#9b37ef\">Segment-" +
                   number + "</span>]]></name>\n\t\t\t\t\t\t<styleUrl>#lineStyle-" + style +
                   "</styleUrl>\n"
                   "\t\t\t\t\t\t<LineString>\n"
                   "\t\t\t\t\t\t\t<extrude>1</extrude>\n\t\t\t\t\t\t\t<tessellate>1</tessellate>\n"
                   "\t\t\t\t\t\t\t<altitudeMode>absolute</altitudeMode>\n"
                   "\t\t\t\t\t\t\t<coordinates>\n";
            for (size_t i = r.first; i < r.end; ++i)
            {
                stepProgress(pathSteps);
                out += "\t\t\t\t\t\t\t\t" + coordinates(points[i]) + "\n";
                pathSteps.counter++;
            }
            const Summary segmentSummary = SummariseSegment(points, r);
            AddPart(trackSummary, segmentSummary);
            const bool last = t + 1 == tracks.size() && s + 1 == track.segments.size();
            out += "\t\t\t\t\t\t\t</coordinates>\n\t\t\t\t\t\t</LineString>\n\t\t\t\t\t\t<Snippet></Snippet>\n";
            out += Description(last ? kLastSegmentShape : kSegmentShape, segmentSummary);
            out += "\t\t\t\t\t</Placemark>\n";
        }
        out += "\t\t\t\t</Folder>\n";
        // Colours change per track, not per segment; the sixth track starts again with the first
        // style.
        lineStyle = lineStyle == 5 ? 1 : lineStyle + 1;
        AddPart(fileSummary, trackSummary);

        // A time span's ends are left out where the points have no time.
        out += "\t\t\t\t<Snippet></Snippet>\n\t\t\t\t<TimeSpan>\n";
        if (HasTrackTime(trackSummary.start))
            out += "\t\t\t\t\t<begin>" + TrackTimeToIsoString(trackSummary.start) + "</begin>\n";
        if (HasTrackTime(trackSummary.end))
            out += "\t\t\t\t\t<end>" + TrackTimeToIsoString(trackSummary.end) + "</end>\n";
        out += "\t\t\t\t</TimeSpan>\n";
        out += Description(kTrackShape, trackSummary);
        out += "\t\t\t\t<open>1</open>\n\t\t\t\t<visibility>1</visibility>\n\t\t\t</Folder>\n";
    }
    out += "\t\t\t<Snippet></Snippet>\n";
    out += Description(kFileShape, fileSummary);
    out += "\t\t\t<open>1</open>\n\t\t\t<visibility>1</visibility>\n\t\t</Folder>\n"
           "\t\t<open>1</open>\n\t\t<visibility>1</visibility>\n\t</Document>\n</kml>\n";
    file.Write(out);
    // points refers to m_points, so nothing below may read it.
    m_points.clear();
    if (!file.Commit())
        return 1;
    EmitProgress(kProgressFinished);
    return 0;
}
