// The GPX and KML exports and the GPX import on files in a temporary track
// folder: golden exports compared byte for byte, the time texts, progress,
// names that are no plain file names, and untrusted GPX documents.
#include "core/geo.h"
#include "core/text_convert.h"
#include "core/trackable.h"
#include "tests/support/temp_dir.h"
#include "tracks/track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{
CStr W(const std::string& s)
{
    return Utf8ToWide(s.data(), s.size());
}

// Takes a full path, unlike the fixture's Read. A file that cannot be opened gives an empty text,
// so an absent golden file shows up as a difference.
std::string ReadPath(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A point at a map position (1/3,600,000 degree units).
TrackPoint At(i32 lat, i32 lon, i16 altitude, i16 speed, u16 segment, TrackTime time)
{
    // A track point stores the raw parts of a position vector, not degrees, so the position goes
    // through the same conversion that the import checks use.
    CGeoPoint g;
    g.lat = lat;
    g.lon = lon;
    const CVector3 v = GeoPointToVector(g);
    TrackPoint p;
    p.x = v.x.raw;
    p.y = v.y.raw;
    p.z = v.z.raw;
    p.course = 95;
    p.altitude = altitude;
    p.speed = speed;
    p.segment = segment;
    p.time = time;
    return p;
}

// The length is passed along because an encoded record may contain zero bytes.
std::string Record(const TrackPoint& p)
{
    u8 bytes[kTrackPointSize];
    EncodeTrackPoint(p, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), kTrackPointSize);
}

// Compares with tests/data/tracks/NAME, or rewrites it with VQ_UPDATE_GOLDEN=1.
void ExpectGolden(const std::string& actual, const std::string& name)
{
    const std::string path = TestDataPath("tracks/" + name);
    const char* update = std::getenv("VQ_UPDATE_GOLDEN");
    // In update mode nothing is compared and the test goes on, so a run with the variable set says
    // nothing about the output. Just the first character is looked at.
    if (update && *update == '1')
    {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, ReadPath(path)) << name;
}

// The search resumes one character after each hit, so overlapping matches would count as well.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Gives each test its own track folder, a CTrack working in it and a log of the progress values it
// signals. Deriving from CTrackable lets the fixture's own method be the signal's receiver.
class TrackExport : public testing::Test, public CTrackable
{
protected:
    void SetUp() override
    {
        track.SetFolder(W(dir.Root() + "/TRACKS/"));
        progressConnection = CSignal::Connect(track.m_onProgress, MakeDelegate(this, &TrackExport::OnProgress));
    }
    void WriteTrack(const std::string& name, const std::vector<TrackPoint>& points)
    {
        // Writes the three-byte header and the encoded records directly, without CTrack's writer,
        // so that an export test does not depend on recording. An empty list leaves a file with
        // the header alone.
        std::string bytes = "b02";
        for (const TrackPoint& p : points)
            bytes += Record(p);
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(dir.WriteFile("TRACKS/VQT/" + name, bytes));
    }
    void OnProgress(i32 p) { progress.push_back(p); }
    std::string Read(const std::string& name) const { return dir.ReadFile("TRACKS/" + name); }
    // The records of a track file.
    std::vector<TrackPoint> Records(const std::string& name) const
    {
        const std::string bytes = Read("VQT/" + name);
        std::vector<TrackPoint> points;
        // Starts behind the three header bytes and ignores an incomplete record at the end. A file
        // that reads as empty gives no points.
        for (size_t at = 3; at + kTrackPointSize <= bytes.size(); at += kTrackPointSize)
            points.push_back(DecodeTrackPoint(reinterpret_cast<const u8*>(bytes.data() + at)));
        return points;
    }

    // 1 April 2010, 09:05:00 UTC plus seconds, recorded at offset 3.
    static TrackTime Time(u32 seconds, i8 offset = 3)
    {
        // Time(3725) is 32700 + 3725 = 36425 seconds, which is 10:07:05. The date stays fixed, so
        // the sum must remain below one day.
        const u32 t = 9 * 3600 + 5 * 60 + seconds;
        return TrackTime{10, 4, 1, static_cast<u8>(t / 3600), static_cast<u8>(t % 3600 / 60), static_cast<u8>(t % 60),
                         offset, 0};
    }
    // Segments 0, 0, 1, 3 near Berlin; the last one 123 m high.
    std::vector<TrackPoint> FourPoints() const
    {
        // The start is 52 degrees 25 minutes north and 13 degrees 30 minutes east. The step from
        // segment 0 to 1 continues the track, while the jump from 1 to 3 leaves a number out,
        // which the exports take as the start of a new track.
        const i32 lat = 52 * 3600000 + 1500000, lon = 13 * 3600000 + 1800000;
        return {At(lat, lon, 35, 10, 0, Time(0)), At(lat + 900, lon + 1200, 36, 12, 0, Time(5)),
                At(lat + 1800, lon + 2400, 30, 14, 1, Time(70)), At(lat + 2700, lon + 3600, 123, 8, 3, Time(3725))};
    }

    // Members are destroyed in reverse order: the connection goes first, then the log and the
    // track, and the folder last, so it outlives the track that works in it.
    TempDir dir;
    CTrack track;
    std::vector<i32> progress;
    CConnectionPtr progressConnection;
};
} // namespace

TEST(TrackTimes, LocalTimeWithItsOffsetAndBack)
{
    struct Case
    {
        TrackTime utc;
        const char* text;
    };
    // The stored time is UTC with years counted from 2000, and the text shows local time. The
    // offset can carry into another date: 23:30:15 on 31 December at +2 is already 2011, and 02:00
    // on 1 March 2012 at -3 is still 29 February.
    const Case cases[] = {
        {{10, 4, 1, 9, 5, 0, 3, 0}, "2010-04-01T12:05:00+03:00"},
        {{10, 4, 1, 9, 5, 0, -5, 0}, "2010-04-01T04:05:00-05:00"},
        {{10, 4, 1, 9, 5, 0, 0, 0}, "2010-04-01T09:05:00+00:00"},
        {{10, 12, 31, 23, 30, 15, 2, 0}, "2011-01-01T01:30:15+02:00"},
        {{12, 3, 1, 2, 0, 0, -3, 0}, "2012-02-29T23:00:00-03:00"},
    };
    for (const Case& c : cases)
    {
        CStr text;
        EXPECT_EQ(TrackTimeToIso(c.utc, text), 1);
        EXPECT_EQ(WideToUtf8String(text), c.text);
        TrackTime back;
        // Reading the text back must restore the UTC time and the offset together, not merely the
        // same instant.
        EXPECT_EQ(IsoToTrackTime(text, back), 1) << c.text;
        EXPECT_EQ(back, c.utc) << c.text;
    }
}

TEST(TrackTimes, ReadsZuluFractionsAndRefusesOtherTexts)
{
    struct Case
    {
        const char* text;
        i32 result;
        TrackTime time;
    };
    // A recognisable value placed in the output beforehand: a refused text must leave it as it
    // was.
    const TrackTime untouched{99, 9, 9, 9, 9, 9, 9, 0};
    // Fractions are cut off, and the offset is subtracted to reach UTC, so 09:05 at +01:00 becomes
    // 08:05. White space around the text is accepted. A text without a zone is refused, as are a
    // fraction without digits, an offset hour of one digit, and 1999, which lies before the first
    // year that can be stored.
    const Case cases[] = {
        {"2010-04-01T09:05:00Z", 1, {10, 4, 1, 9, 5, 0, 0, 0}},
        {"2010-04-01T09:05:00.250Z", 1, {10, 4, 1, 9, 5, 0, 0, 0}},
        {"2010-04-01T09:05:00.5+01:00", 1, {10, 4, 1, 8, 5, 0, 1, 0}},
        {"\n  2010-04-01T09:05:00Z \n", 1, {10, 4, 1, 9, 5, 0, 0, 0}},
        {"2010-04-01T09:05:00", 0, untouched},
        {"2010-04-01 09:05:00Z", 0, untouched},
        {"2010-13-01T09:05:00Z", 0, untouched},
        {"2010-04-01T09:05:00.Z", 0, untouched},
        {"1999-04-01T09:05:00Z", 0, untouched},
        {"2010-04-01T09:05:00+3:00", 0, untouched},
        {"2010-04-01T09:05:00Zjunk", 0, untouched},
        {"", 0, untouched},
    };
    for (const Case& c : cases)
    {
        TrackTime t = untouched;
        EXPECT_EQ(IsoToTrackTime(std::string_view(c.text), t), c.result) << c.text;
        EXPECT_EQ(t, c.time) << c.text;
    }
}

TEST(TrackTimes, KmlDistanceAndElapsedTexts)
{
    // Metres are used below 10000 and kilometres from exactly 10000 on, with one and two decimals.
    EXPECT_EQ(KmlDistanceText(9999.9), "9999.9 m");
    EXPECT_EQ(KmlDistanceText(10000.0), "10.00 km");
    EXPECT_EQ(KmlDistanceText(0.0), "0.0 m");
    // 3725 is 3600 + 2 * 60 + 5. Parts that are zero are still written.
    EXPECT_EQ(KmlElapsedText(3725), "1h 2m 5s");
    EXPECT_EQ(KmlElapsedText(0), "0h 0m 0s");
}

TEST_F(TrackExport, GpxAndKmlOfSegmentsAndTracksMatchTheirGoldenFiles)
{
    WriteTrack("trip.vqt", FourPoints());
    ASSERT_EQ(track.ExportGpx(W("trip.vqt"), W("trip.gpx")), 0);
    const std::string gpx = Read("GPX/trip.gpx");
    ExpectGolden(gpx, "segments.gpx");
    // Segments 0, 0, 1, 3 make two tracks: the first has segments 0 and 1, the second has segment
    // 3 alone.
    EXPECT_EQ(Count(gpx, "<trk>"), 2u);
    EXPECT_EQ(Count(gpx, "<trkseg>"), 3u);
    EXPECT_NE(gpx.find("<ele>123.000000</ele>"), std::string::npos);
    EXPECT_NE(gpx.find("<time>2010-04-01T12:05:00+03:00</time>"), std::string::npos);
    // The exported points stay loaded.
    EXPECT_EQ(track.GetPointCount(), 4u);

    ASSERT_EQ(track.ExportKml(W("trip.vqt"), W("trip.kml")), 0);
    const std::string kml = Read("KML/trip.kml");
    ExpectGolden(kml, "segments.kml");
    EXPECT_NE(kml.find("Segment-002"), std::string::npos);
    EXPECT_NE(kml.find("<tr><td>Altitude:  123.0 m</td></tr>"), std::string::npos);
    EXPECT_NE(kml.find(",123.000</coordinates>"), std::string::npos);
    // The searches that start here see only the second track. Its segment numbering begins again
    // at 001, and no 002 may follow because the track has a single segment.
    const size_t second = kml.find("<name>Track No.2</name>");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(kml.find("Segment-001", second), std::string::npos);
    EXPECT_EQ(kml.find("Segment-002", second), std::string::npos);
    EXPECT_NE(kml.find("#lineStyle-02", second), std::string::npos);
    // Unlike the GPX export before it, the KML export leaves no points loaded.
    EXPECT_EQ(track.GetPointCount(), 0u);
    // No temporary file is left behind.
    EXPECT_EQ(Read("GPX/trip.gpx.part"), "");
    EXPECT_EQ(Read("KML/trip.kml.part"), "");
}

TEST_F(TrackExport, SixTracksCycleThroughTheFiveLineStyles)
{
    std::vector<TrackPoint> points;
    // Segment numbers 0, 2, 4 and so on leave a gap before each point, so the six points become
    // six tracks.
    for (u16 t = 0; t < 6; ++t)
        points.push_back(At(52 * 3600000 + t * 1000, 13 * 3600000, 40, 5, static_cast<u16>(t * 2), Time(t * 10)));
    WriteTrack("six.vqt", points);
    ASSERT_EQ(track.ExportKml(W("six.vqt"), W("six.kml")), 0);
    const std::string kml = Read("KML/six.kml");
    std::vector<std::string> styles;
    for (size_t at = kml.find("<styleUrl>#lineStyle-"); at != std::string::npos;
         at = kml.find("<styleUrl>#lineStyle-", at + 1))
        styles.push_back(kml.substr(at + 21, 2));
    EXPECT_EQ(styles, (std::vector<std::string>{"01", "02", "03", "04", "05", "01"}));
}

TEST_F(TrackExport, FortyPointsReportNothingAboveAHundredBeforeTheEnd)
{
    std::vector<TrackPoint> points;
    for (u32 i = 0; i < 40; ++i)
        points.push_back(At(52 * 3600000 + static_cast<i32>(i) * 300, 13 * 3600000, 40, 5, 0, Time(i * 5)));
    WriteTrack("forty.vqt", points);
    // The first round exports GPX and the second KML; both must report progress in the same way.
    for (int kml = 0; kml < 2; ++kml)
    {
        // The log grows with each signal, so the values of the round before have to go first.
        progress.clear();
        ASSERT_EQ(kml ? track.ExportKml(W("forty.vqt"), W("forty.kml")) : track.ExportGpx(W("forty.vqt"), W("forty.gpx")),
                  0);
        // Three entries are the least for which the fixed positions below exist and the loop has
        // something to compare.
        ASSERT_GE(progress.size(), 3u);
        EXPECT_EQ(progress[0], 0);
        EXPECT_EQ(progress[1], 5);
        EXPECT_EQ(progress.back(), kProgressFinished);
        // The last entry is left out because it is the finish marker checked above, not a
        // percentage.
        for (size_t i = 1; i + 1 < progress.size(); ++i)
        {
            EXPECT_LE(progress[i], 100);
            EXPECT_GE(progress[i], progress[i - 1]);
        }
    }
}

TEST_F(TrackExport, KmlOfAnEmptyTrackWritesNothing)
{
    WriteTrack("empty.vqt", {});
    // The file exists and has a valid header but no points. That counts as a failure, and no
    // output file may appear.
    EXPECT_EQ(track.ExportKml(W("empty.vqt"), W("empty.kml")), 1);
    EXPECT_EQ(Read("KML/empty.kml"), "");
    EXPECT_EQ(track.ExportGpx(W("missing.vqt"), W("m.gpx")), 1);
}

TEST_F(TrackExport, KmlNameKeepsUtf8AndSplitsCdataEnds)
{
    WriteTrack("é]]>x.vqt", FourPoints());
    ASSERT_EQ(track.ExportKml(W("é]]>x.vqt"), W("n.kml")), 0);
    const std::string kml = Read("KML/n.kml");
    // The sequence "]]>" would end the CDATA section early. It is split after the two brackets:
    // the first section closes there and a second one opens for the ">". The extension is cut from
    // the name.
    EXPECT_NE(kml.find("<name><![CDATA[é]]]]><![CDATA[>x]]></name>"), std::string::npos);
    // A name shorter than an extension is taken whole.
    WriteTrack("ab", FourPoints());
    ASSERT_EQ(track.ExportKml(W("ab"), W("ab.kml")), 0);
    EXPECT_NE(Read("KML/ab.kml").find("<name><![CDATA[ab]]></name>"), std::string::npos);
}

TEST_F(TrackExport, NamesThatAreNoPlainFileNamesAreRefused)
{
    WriteTrack("trip.vqt", FourPoints());
    ASSERT_TRUE(dir.WriteFile("TRACKS/GPX/in.gpx", "<gpx></gpx>"));
    // The names stand for a parent folder, an absolute path, a subfolder, a drive prefix and no
    // name at all. Each is tried both as source and as target.
    for (const char* bad : {"../x", "/tmp/x", "a/b", "C:x", ""})
    {
        EXPECT_EQ(track.ExportGpx(W("trip.vqt"), W(bad)), 1) << bad;
        EXPECT_EQ(track.ExportKml(W("trip.vqt"), W(bad)), 1) << bad;
        EXPECT_EQ(track.ExportGpx(W(bad), W("ok.gpx")), 1) << bad;
        EXPECT_EQ(track.ConvertGpxFile(W(bad), CStr()), 1) << bad;
        // An empty target is allowed for an import, where the name is then taken from the source,
        // so it is left out here.
        if (*bad)
        {
            EXPECT_EQ(track.ConvertGpxFile(W("in.gpx"), W(bad)), 1) << bad;
        }
    }
    // Had the names been followed, "../x" would have landed beside the GPX folder and "a/b" would
    // have made a folder inside it.
    struct stat st{};
    EXPECT_NE(::stat(dir.Path("TRACKS/x").c_str(), &st), 0);
    EXPECT_NE(::stat(dir.Path("TRACKS/GPX/a").c_str(), &st), 0);
    EXPECT_EQ(Read("GPX/ok.gpx"), "");
}

// --- import ---

namespace
{
// Six of the eight points count. The one directly under the second trk is outside a trkseg, and
// another has no latitude. One valid point gives its position in child elements instead of
// attributes, and some numbers have line breaks around them.
const char kTwoTracks[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
  <trk><name>one</name>
    <trkseg>
      <trkpt lat="52.5" lon="13.25"><ele>
 123
</ele><time>2010-04-01T12:05:00+03:00</time></trkpt>
      <trkpt lat="52.5001" lon="13.2501"><ele>40.9</ele></trkpt>
    </trkseg>
    <trkseg>
      <trkpt lat="52.5002" lon="13.2502"/>
    </trkseg>
  </trk>
  <trk>
    <trkpt lat="1" lon="1"/>
    <trkseg>
      <trkpt lat="52.6" lon="13.3"><time>2010-04-01T09:06:00.75Z</time></trkpt>
      <trkpt lon="13.3"/>
      <trkpt><lat>52.7</lat><lon>
        13.4</lon></trkpt>
    </trkseg>
    <trkseg><trkpt lat="-33.5" lon="-70.25"/></trkseg>
  </trk>
</gpx>
)";
} // namespace

TEST_F(TrackExport, ImportNumbersSegmentsAndTracksAndReadsTextsWhole)
{
    ASSERT_TRUE(dir.WriteFile("TRACKS/GPX/two.gpx", kTwoTracks));
    ASSERT_EQ(track.ConvertGpxFile(W("two.gpx"), CStr()), 0);
    EXPECT_EQ(WideToUtf8String(track.GetConvertedName()), "two.vqt");
    const std::vector<TrackPoint> points = Records("two.vqt");
    ASSERT_EQ(points.size(), 6u);
    // A new trkseg raises the number by one, from 0 to 1 and from 4 to 5. The second track starts
    // at 4, and that gap is what lets an export tell tracks from segments.
    const u16 segments[] = {0, 0, 1, 4, 4, 5};
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(points[i].segment, segments[i]) << i;
    EXPECT_EQ(points[0].altitude, 123);
    // 40.9 is cut to whole metres, not rounded.
    EXPECT_EQ(points[1].altitude, 40);
    EXPECT_EQ(points[0].time, (TrackTime{10, 4, 1, 9, 5, 0, 3, 0}));
    // A point without a time element keeps the zero time, which the exports must then leave out.
    EXPECT_EQ(points[1].time, TrackTime{});
    EXPECT_EQ(points[3].time, (TrackTime{10, 4, 1, 9, 6, 0, 0, 0}));
    // Each position is the map position of its degrees, as a recorded fix's.
    const auto expectAt = [](const TrackPoint& p, i32 lat, i32 lon) {
        CGeoPoint g;
        g.lat = lat;
        g.lon = lon;
        const CVector3 v = GeoPointToVector(g);
        EXPECT_EQ(p.x, v.x.raw);
        EXPECT_EQ(p.y, v.y.raw);
        EXPECT_EQ(p.z, v.z.raw);
    };
    // Degrees times 3600000: 52.5 gives 189000000 and 13.25 gives 47700000.
    expectAt(points[0], 189000000, 47700000);
    // 52.7 would be 189720000, but the product falls just short of it and is cut to the unit
    // below.
    expectAt(points[4], 189719999, 48239999); // 52.7 and 13.4 have no exact binary form
    expectAt(points[5], -120600000, -252900000);
    // The import writes its points to the file and keeps none loaded, yet the highest altitude
    // stays available.
    EXPECT_EQ(track.GetPointCount(), 0u);
    EXPECT_EQ(track.GetHighestAltitude(), 123);
}

TEST_F(TrackExport, ASecondImportWritesTheNextFreeName)
{
    ASSERT_TRUE(dir.WriteFile("TRACKS/GPX/two.gpx", kTwoTracks));
    // A track with other contents already holds the name, so the later comparison would reveal an
    // overwrite.
    const std::string before = "b02" + Record(FourPoints()[0]);
    ASSERT_TRUE(dir.WriteFile("TRACKS/VQT/two.vqt", before));
    ASSERT_EQ(track.ConvertGpxFile(W("two.gpx"), CStr()), 0);
    EXPECT_EQ(WideToUtf8String(track.GetConvertedName()), "two_2.vqt");
    ASSERT_EQ(track.ConvertGpxFile(W("two.gpx"), CStr()), 0);
    EXPECT_EQ(WideToUtf8String(track.GetConvertedName()), "two_3.vqt");
    EXPECT_EQ(Read("VQT/two.vqt"), before);
    EXPECT_EQ(Records("two_2.vqt").size(), 6u);
}

TEST_F(TrackExport, ImportWhileRecordingLeavesTheRecordingWriting)
{
    ASSERT_TRUE(dir.WriteFile("TRACKS/GPX/two.gpx", kTwoTracks));
    ASSERT_EQ(track.OpenForAppend(W("rec.vqt"), 0), 0);
    // The recording is in the middle of its work when the import runs: one point is written and
    // the segment has moved on to 1. The import uses the same CTrack and must disturb neither the
    // open writer nor that number.
    track.AddPoint(FourPoints()[0]);
    track.NextSegment();
    ASSERT_EQ(track.ConvertGpxFile(W("two.gpx"), CStr()), 0);
    EXPECT_TRUE(track.IsWriting());
    EXPECT_EQ(track.GetSegment(), 1);
    track.AddPoint(FourPoints()[1]);
    // Closed before the file is read, so the check does not depend on data that is still buffered.
    track.CloseWriter();
    const std::vector<TrackPoint> recorded = Records("rec.vqt");
    ASSERT_EQ(recorded.size(), 2u);
    // The point passed in carries segment 0. The 1 comes from the track, which sets its own
    // current segment on points it records.
    EXPECT_EQ(recorded[1].segment, 1);
}

TEST_F(TrackExport, BadDocumentsFailCleanly)
{
    // Each entity repeats the one before it many times over six levels, so expanding the last
    // would produce an enormous text. The import has to give up instead, without storing the
    // point.
    const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE gpx [
<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
<!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
<!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
]>
<gpx><trk><trkseg><trkpt lat="1" lon="1"><ele>&g;</ele></trkpt></trkseg></trk></gpx>
)";
    // The entity refers to a local file, whose contents must not find their way into the document.
    const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                                 "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"><ele>&x;</ele></trkpt></trkseg></trk></gpx>\n";
    // The byte DF alone is not valid UTF-8, which XML assumes when no encoding is declared. The
    // literal is split because a following "e" would be read as part of the hex escape.
    const std::string latin1 = "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"><name>Stra\xDF" "e</name></trkpt>"
                               "</trkseg></trk></gpx>\n";
    const std::string wrongRoot = "<kml><gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx></kml>";
    // Two points are complete and the text breaks off inside the third tag.
    const std::string truncated = "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/><trkpt";
    for (const std::string* doc : {&laughs, &external, &latin1, &wrongRoot, &truncated})
    {
        ASSERT_TRUE(dir.WriteFile("TRACKS/GPX/bad.gpx", *doc));
        progress.clear();
        EXPECT_EQ(track.ConvertGpxFile(W("bad.gpx"), W("bad.vqt")), 1);
        EXPECT_EQ(progress.back(), kProgressFinished);
        // The written name is asked for instead of assumed, since an earlier round may already
        // have taken bad.vqt.
        const std::vector<TrackPoint> points = Records(WideToUtf8String(track.GetConvertedName()));
        // Only the truncated document had whole points before its fault.
        EXPECT_EQ(points.size(), doc == &truncated ? 2u : 0u);
        // A failed import still leaves a track file with its header.
        EXPECT_EQ(Read("VQT/" + WideToUtf8String(track.GetConvertedName())).substr(0, 3), "b02");
    }
}

TEST_F(TrackExport, TheLargestGpxFileIsReadAndOneByteMoreRefused)
{
    const std::string head = "<gpx><trk><trkseg><trkpt lat=\"52.5\" lon=\"13.25\"/></trkseg></trk></gpx>";
    // White space after the root element is valid XML, so it can fill the document to the exact
    // limit. The 1 taken off makes room for the final newline.
    std::string doc = head + std::string(kGpxMaxFileSize - head.size() - 1, ' ') + "\n";
    ASSERT_EQ(doc.size(), kGpxMaxFileSize);
    ASSERT_TRUE(dir.WriteFile("TRACKS/GPX/big.gpx", doc));
    EXPECT_EQ(track.ConvertGpxFile(W("big.gpx"), CStr()), 0);
    EXPECT_EQ(Records("big.vqt").size(), 1u);
    ASSERT_TRUE(dir.WriteFile("TRACKS/GPX/bigger.gpx", doc + " "));
    progress.clear();
    EXPECT_EQ(track.ReadGpx(W("bigger.gpx")), 1);
    // The finish marker alone shows that the file was refused before any reading progress was
    // reported.
    EXPECT_EQ(progress, std::vector<i32>{kProgressFinished});
}

TEST_F(TrackExport, AGpxDocumentUnderATrackNameLoadsIntoMemory)
{
    ASSERT_TRUE(dir.WriteFile("TRACKS/VQT/g.vqt", kTwoTracks));
    ASSERT_EQ(track.OpenForAppend(W("rec.vqt"), 0), 0);
    // The contents decide how the file is read, not its extension. This happens while another file
    // is open for recording, which must still hold nothing but its header afterwards.
    EXPECT_EQ(track.Load(W("g.vqt")), 0);
    EXPECT_EQ(track.GetPointCount(), 6u);
    EXPECT_EQ(track.GetPoints()[3].segment, 4);
    EXPECT_EQ(Read("VQT/rec.vqt"), "b02");
    ASSERT_TRUE(dir.WriteFile("TRACKS/VQT/h.vqt", "<?xml version=\"1.0\"?><kml/>"));
    EXPECT_EQ(track.Load(W("h.vqt")), 1);
    // A failed load also clears the six points of the load before it.
    EXPECT_EQ(track.GetPointCount(), 0u);
}

TEST_F(TrackExport, GpxExportReadsBackToTheSamePoints)
{
    WriteTrack("trip.vqt", FourPoints());
    ASSERT_EQ(track.ExportGpx(W("trip.vqt"), W("trip.gpx")), 0);
    ASSERT_EQ(track.ConvertGpxFile(W("trip.gpx"), W("back.vqt")), 0);
    const std::vector<TrackPoint> original = FourPoints();
    const std::vector<TrackPoint> back = Records("back.vqt");
    ASSERT_EQ(back.size(), original.size());
    // Segments 0, 0, 1, 3 come back as 0, 0, 1 and a new track.
    const u16 segments[] = {0, 0, 1, 4};
    for (size_t i = 0; i < back.size(); ++i)
    {
        // Turns the stored vector back into map units, so that the tolerance below is a distance
        // in latitude and longitude.
        const auto geo = [](const TrackPoint& p) {
            return VectorToGeoPoint(CVector3(CFixed::FromRaw(p.x), CFixed::FromRaw(p.y), CFixed::FromRaw(p.z)));
        };
        // Position passes through decimal text and a vector again, so small differences are
        // accepted. 40 units are about 1.2 m of latitude. Altitude and time have to match exactly.
        EXPECT_NEAR(geo(back[i]).lat, geo(original[i]).lat, 40) << i;
        EXPECT_NEAR(geo(back[i]).lon, geo(original[i]).lon, 40) << i;
        EXPECT_EQ(back[i].altitude, original[i].altitude);
        EXPECT_EQ(back[i].time, original[i].time);
        EXPECT_EQ(back[i].segment, segments[i]);
    }
}

// Imported points without a time export without one: no invalid date, no
// empty time elements, and the GPX reads back to the same timeless points.
TEST_F(TrackExport, PointsWithoutATimeExportWithoutOne)
{
    ASSERT_TRUE(dir.WriteFile("TRACKS/GPX/two.gpx", kTwoTracks));
    ASSERT_EQ(track.ConvertGpxFile(W("two.gpx"), W("two.vqt")), 0);
    ASSERT_EQ(track.ExportGpx(W("two.vqt"), W("out.gpx")), 0);
    ASSERT_EQ(track.ExportKml(W("two.vqt"), W("out.kml")), 0);
    const std::string gpx = Read("GPX/out.gpx");
    const std::string kml = Read("KML/out.kml");
    for (const std::string* text : {&gpx, &kml})
    {
        // A zero time written as a date would give year 2000 with month and day 00.
        EXPECT_EQ(text->find("2000-00-00"), std::string::npos);
        EXPECT_EQ(text->find("<time></time>"), std::string::npos);
        EXPECT_EQ(text->find("<when></when>"), std::string::npos);
    }
    // Two of the six points have a time.
    size_t times = 0;
    // Counting the opening tags shows that the two real times were kept, which the checks for
    // absent texts above cannot show.
    for (size_t at = gpx.find("<time>"); at != std::string::npos; at = gpx.find("<time>", at + 1))
        times++;
    EXPECT_EQ(times, 2u);
    ASSERT_EQ(track.ConvertGpxFile(W("out.gpx"), W("back.vqt")), 0);
    const std::vector<TrackPoint> original = Records("two.vqt");
    const std::vector<TrackPoint> back = Records("back.vqt");
    ASSERT_EQ(back.size(), original.size());
    // Points with a time and points without one both have to survive the way out and back, in the
    // same order.
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i].time, original[i].time) << i;
}
