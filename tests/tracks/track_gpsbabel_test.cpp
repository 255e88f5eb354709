// The exports and the import against a GPX/KML reader of Debian's: tracks
// recorded from real receiver logs are exported, checked by xmllint and read
// back by gpsbabel; gpsbabel's own GPX output of the same logs is imported.
// Skipped where gpsbabel or xmllint is missing.
#include "core/calendar.h"
#include "core/cvar.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "core/trackable.h"
#include "gps/nmea_parser.h"
#include "tests/support/temp_dir.h"
#include "tracks/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
// Checks the GPX and KML exports and the GPX import of CTrack against gpsbabel and xmllint. In one
// direction a log runs through the NMEA parser and Recorder into a track file, which is exported,
// listed by gpsbabel as CSV and compared with the stored points and the original fixes. In the
// other, gpsbabel turns the log into GPX, and the imported track must match gpsbabel's listing of
// that same GPX. Recording depends on two global settings, so they are set before the log is fed
// and put back afterwards.
CStr W(const std::string& s)
{
    return Utf8ToWide(s.data(), s.size());
}

// The shell only looks the programs up and runs neither; the status is 0 only when both are found.
bool HaveTools()
{
    return std::system("command -v gpsbabel >/dev/null 2>&1 && command -v xmllint >/dev/null 2>&1") == 0;
}

// Collects the command's standard output until it ends, or returns an empty string if no pipe
// could be opened. Error messages are included only where the command redirects them with 2>&1.
std::string Output(const std::string& command)
{
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// One row of gpsbabel's unicsv listing.
struct Row
{
    // Degrees here and metres for the altitude, which stays 0 if the listing has no such column.
    double lat = 0;
    double lon = 0;
    double altitude = 0;
    std::string date; // YYYY/MM/DD
    std::string time; // hh:mm:ss (a fraction cut)
};

// Latitude and longitude are the second and third columns, the altitude
// the one named "Altitude", date and time the last two.
std::vector<Row> ReadUnicsv(const std::string& text)
{
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string line;
    // -1 until the header names the column; its place depends on what else gpsbabel lists.
    int altitudeColumn = -1;
    bool header = true;
    while (std::getline(in, line))
    {
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string f;
        // An empty field between two commas is still pushed as an empty string, which keeps the
        // later columns at their header's index.
        while (std::getline(s, f, ','))
            fields.push_back(f);
        if (header)
        {
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i] == "Altitude")
                    altitudeColumn = static_cast<int>(i);
            header = false;
            continue;
        }
        // Skips blank and short lines; it also guarantees that the fixed indexes below exist.
        if (fields.size() < 5)
            continue;
        Row r;
        r.lat = std::atof(fields[1].c_str());
        r.lon = std::atof(fields[2].c_str());
        if (altitudeColumn >= 0)
            r.altitude = std::atof(fields[static_cast<size_t>(altitudeColumn)].c_str());
        // Counted from the end, because the number of columns before the date varies.
        r.date = fields[fields.size() - 2];
        // "12:34:56.789" becomes "12:34:56", the whole seconds a track point stores.
        r.time = fields.back().substr(0, 8);
        rows.push_back(r);
    }
    return rows;
}

// Written the way the listing shows dates, so they compare as strings: year 10, month 3, day 5
// gives "2010/03/05".
std::string DateText(const TrackTime& t)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", t.year + 2000, t.month, t.day);
    return buffer;
}

std::string TimeText(const TrackTime& t)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buffer;
}

// Turns the stored raw vector back into latitude and longitude, in units of 1/3600000 degree.
CGeoPoint Geo(const TrackPoint& p)
{
    return VectorToGeoPoint(CVector3(CFixed::FromRaw(p.x), CFixed::FromRaw(p.y), CFixed::FromRaw(p.z)));
}

// The fixes of a receiver log, each handed to the recorder as the tick does.
class Recorder : public CTrackable
{
public:
    explicit Recorder(CTrack& track) : m_track(track)
    {
        // m_connection is declared after m_parser and so destroyed first, before the parser whose
        // signal it is tied to.
        m_connection = CSignal::Connect(m_parser.sigGpsFix, MakeDelegate(this, &Recorder::OnFix));
    }
    // The whole log goes in with one call, and the test uses the fixes as soon as it returns.
    void Feed(const std::string& log) { m_parser.ParseBytes(log.data(), log.size()); }
    // Runs parallel to the track's points: entry i belongs to point i as long as every tick is
    // recorded.
    std::vector<CGpsFix> m_fixes;

private:
    void OnFix(const GpsFixEvent& event)
    {
        const CGpsFix& fix = event.fix;
        // A latitude or longitude of exactly 0 counts as no position. Fixes without a date are
        // dropped as well, since a point's time needs the full date.
        if (!fix.Has(FIX_POSITION) || !fix.Has(FIX_TIME) || !fix.Has(FIX_DATE) || fix.fixType == 0 ||
            fix.latitude == 0.0f || fix.longitude == 0.0f)
            return;
        m_fixes.push_back(fix);
        m_track.OnPositionTick(fix);
    }
    // Not owned: the track has to outlive the recorder.
    CTrack& m_track;
    CNmeaParser m_parser;
    CConnectionPtr m_connection;
};

// The parameter is the name of a receiver log in the gps test data.
class TrackGpsbabel : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the folder is not set, and the test body does not run.
        if (!HaveTools())
            GTEST_SKIP() << "gpsbabel or xmllint missing";
        track.SetFolder(W(dir.Root() + "/TRACKS/"));
    }
    std::string Log() const { return TestDataPath(std::string("gps/") + GetParam()); }

    TempDir dir;
    CTrack track;
};
} // namespace

TEST_P(TrackGpsbabel, RecordedTrackExportsReadBackWithTheFixesPositionsAndTimes)
{
    // The settings are global to the process, so their values are saved here and restored after
    // recording.
    const i32 delay = g_appTimeDelay.Get();
    const i32 shift = g_gpsSyncGmtShift.Get();
    // With 1 every usable fix becomes a point, which the pairing of points and fixes by index
    // below relies on.
    g_appTimeDelay.Set(1);
    // A shift other than 0 proves that the zone is only stored as the point's offset and does not
    // move the recorded UTC time.
    g_gpsSyncGmtShift.Set(-5);
    ASSERT_EQ(track.OpenForAppend(W("rec.vqt"), 0), 0);
    Recorder recorder(track);
    std::ifstream in(Log(), std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    recorder.Feed(log.str());
    // Closed before the exports, which work from the file by its name.
    track.CloseWriter();
    g_appTimeDelay.Set(delay);
    g_gpsSyncGmtShift.Set(shift);
    // A copy, so the comparison does not depend on what the exports do to the track's own points.
    const std::vector<TrackPoint> points = track.GetPoints();
    // Keeps the loop below from passing on an empty or nearly empty recording.
    ASSERT_GE(points.size(), 5u);

    ASSERT_EQ(track.ExportGpx(W("rec.vqt"), W("rec.gpx")), 0);
    ASSERT_EQ(track.ExportKml(W("rec.vqt"), W("rec.kml")), 0);
    const std::string gpx = dir.Path("TRACKS/GPX/rec.gpx");
    const std::string kml = dir.Path("TRACKS/KML/rec.kml");
    // Prints nothing for good files; a non-zero status means at least one is not well-formed XML.
    EXPECT_EQ(std::system(("xmllint --noout '" + gpx + "' '" + kml + "'").c_str()), 0);

    // Here -t makes gpsbabel read tracks, utc=0 lists the times in UTC, and "-F -" writes to
    // standard output.
    const std::vector<Row> fromGpx = ReadUnicsv(Output("gpsbabel -t -i gpx -f '" + gpx + "' -o unicsv,utc=0 -F - 2>&1"));
    const std::vector<Row> fromKml = ReadUnicsv(Output("gpsbabel -i kml -f '" + kml + "' -o unicsv,utc=0 -F - 2>&1"));
    // The sizes must agree before the loop indexes all the lists with the same i.
    ASSERT_EQ(fromGpx.size(), points.size());
    ASSERT_EQ(fromKml.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        const CGpsFix& fix = recorder.m_fixes[i];
        // The stored point is the fix's map position; printing rounds down to
        // 5 (GPX) or 6 (KML) decimals.
        const CGeoPoint g = Geo(points[i]);
        // Cutting at 5 decimals loses up to 1e-5 degree, and 1.2e-5 leaves a little room; the KML
        // limit is ten times finer for its sixth decimal.
        EXPECT_NEAR(fromGpx[i].lat, g.lat / 3600000.0, 1.2e-5) << i;
        EXPECT_NEAR(fromGpx[i].lon, g.lon / 3600000.0, 1.2e-5) << i;
        EXPECT_NEAR(fromKml[i].lat, g.lat / 3600000.0, 1.2e-6) << i;
        EXPECT_NEAR(fromKml[i].lon, g.lon / 3600000.0, 1.2e-6) << i;
        // Wider than the limit against the stored point, because rounding to map units and the
        // float precision of the fix add to the cut decimals.
        EXPECT_NEAR(fromGpx[i].lat, fix.latitude, 2e-5) << i;
        EXPECT_NEAR(fromGpx[i].lon, fix.longitude, 2e-5) << i;
        // Altitudes are stored as whole metres with the fraction cut, so the fix gets the same
        // cast.
        EXPECT_EQ(fromGpx[i].altitude, static_cast<i32>(fix.altitude)) << i;
        EXPECT_EQ(fromKml[i].altitude, static_cast<i32>(fix.altitude)) << i;
        // The fix's UTC time, whatever the recorder's time zone.
        EXPECT_EQ(fromGpx[i].date, DateText(points[i].time)) << i;
        EXPECT_EQ(fromGpx[i].time, TimeText(points[i].time)) << i;
        EXPECT_EQ(fromKml[i].time, TimeText(points[i].time)) << i;
        int year, month, day, hour, minute, second;
        // Splits the fix's seconds independently of the track code, to check the stored time field
        // by field, offset -5 included.
        SecondsToDate(static_cast<int64_t>(fix.time), year, month, day, hour, minute, second);
        EXPECT_EQ(points[i].time, (TrackTime{static_cast<u8>(year - 2000), static_cast<u8>(month), static_cast<u8>(day),
                                             static_cast<u8>(hour), static_cast<u8>(minute), static_cast<u8>(second),
                                             -5, 0}))
            << i;
    }
}

TEST_P(TrackGpsbabel, GpsbabelGpxOfTheLogImportsToItsOwnListing)
{
    // Both the GPX 1.1 form and the one gpsbabel writes by default must import.
    for (const char* version : {"gpx,gpxver=1.1", "gpx"})
    {
        const std::string gpx = dir.Path("TRACKS/GPX/babel.gpx");
        // The folder is made here because this test exports nothing first, and gpsbabel needs it
        // for its output.
        ASSERT_EQ(std::system(("mkdir -p '" + dir.Path("TRACKS/GPX") + "' && gpsbabel -i nmea -f '" + Log() +
                               "' -o " + version + " -F '" + gpx + "'")
                                  .c_str()),
                  0);
        // The yardstick is gpsbabel's reading of its own GPX, not of the log, so differences
        // between two NMEA parsers play no part.
        const std::vector<Row> listing = ReadUnicsv(Output("gpsbabel -t -i gpx -f '" + gpx + "' -o unicsv,utc=0 -F - 2>&1"));
        ASSERT_GE(listing.size(), 3u);
        ASSERT_EQ(track.ConvertGpxFile(W("babel.gpx"), W("babel.vqt")), 0) << version;
        // The name is asked of the track and not assumed to be the one passed in.
        ASSERT_EQ(track.Load(track.GetConvertedName()), 0);
        const std::vector<TrackPoint>& points = track.GetPoints();
        ASSERT_EQ(points.size(), listing.size()) << version;
        for (size_t i = 0; i < points.size(); ++i)
        {
            // Within one map unit of the listed degrees and the fix's round-trip.
            const CGeoPoint g = Geo(points[i]);
            // 25 units are about 7e-6 degree, or less than a metre on the ground.
            EXPECT_NEAR(g.lat, listing[i].lat * 3600000.0, 25) << i;
            EXPECT_NEAR(g.lon, listing[i].lon * 3600000.0, 25) << i;
            // The listing rounds the metres to one decimal; the import truncates.
            EXPECT_LT(std::fabs(points[i].altitude - listing[i].altitude), 1.0) << i;
            EXPECT_EQ(DateText(points[i].time), listing[i].date) << i;
            EXPECT_EQ(TimeText(points[i].time), listing[i].time) << i;
            // Imported times are UTC, so no zone is recorded.
            EXPECT_EQ(points[i].time.offset, 0);
        }
        // Lets the second GPX version start without a track of that name.
        std::remove(dir.Path("TRACKS/VQT/babel.vqt").c_str());
    }
}

// Both tests run once for each log.
INSTANTIATE_TEST_SUITE_P(Logs, TrackGpsbabel, testing::Values("sirfstarv-nmea.log", "ublox-lea-5h.log", "nmea-fuzzy-cases.log"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::string out;
                             // Test names may hold only letters, digits and underscores:
                             // "ublox-lea-5h.log" is cut at the dot and becomes "ublox_lea_5h".
                             for (char c : name.substr(0, name.find('.')))
                                 out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return out;
                         });
