// Track files built byte by byte: loading both versions, appending, the new
// recording, the statistics, and the files a crash or a stranger leaves.
#include "core/text_convert.h"
#include "tests/support/temp_dir.h"
#include "tracks/track.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace
{
// Builds track files as raw byte strings, hands them to CTrack and checks both sides: the points
// and ranges it holds in memory, and the bytes it leaves on disk. Record encodes a point in the
// current layout and RecordV1 in the older one, and a three-character magic in front tells the two
// apart. The fixture gives each test its own folder and track. Recording tests open the writer,
// add points and close it, then load the file again to compare.
CStr W(const std::string& s)
{
    return Utf8ToWide(s.data(), s.size());
}

// Makes a point whose fields all survive only a full-width round trip: z lies above 32 bits for
// small x, and y has the opposite sign of x. The time is 2010-03-05 14:mm:ss with offset 1, since
// years count from 2000.
TrackPoint Point(i64 x, i16 altitude, i16 speed, u16 segment, u8 minute, u8 second)
{
    TrackPoint p;
    p.x = x;
    p.y = -x * 3;
    p.z = x + 0x123456789;
    p.course = 271;
    p.altitude = altitude;
    p.speed = speed;
    p.segment = segment;
    p.time = TrackTime{10, 3, 5, 14, minute, second, 1, 0};
    return p;
}

// Uses the program's own encoder, so these tests prove that loading undoes encoding, not what each
// byte means. A record is 40 bytes: 24 of coordinates, then the 16 that both versions share.
std::string Record(const TrackPoint& p)
{
    u8 bytes[kTrackPointSize];
    EncodeTrackPoint(p, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), kTrackPointSize);
}

// An older record: three floats, then the 16 shared bytes.
std::string RecordV1(float x, float y, float z, const TrackPoint& tail)
{
    std::string r;
    for (float f : {x, y, z})
    {
        // Copying the bits and shifting them out puts the low byte first whatever the host's byte
        // order: 1.5f is 0x3FC00000 and becomes 00 00 C0 3F.
        u32 bits;
        std::memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; ++i)
            r += static_cast<char>(bits >> (8 * i));
    }
    // Skips the three 8-byte coordinates of the current layout, so an older record is 12 + 16 = 28
    // bytes. The tail's own x, y and z are dropped.
    return r + Record(tail).substr(24);
}

class TrackFiles : public testing::Test
{
protected:
    void SetUp() override { track.SetFolder(W(dir.Root() + "/TRACKS/")); }
    std::string File(const std::string& name) const { return "TRACKS/VQT/" + name; }
    // An ASSERT needs a void function and ends only Write, so the calling test goes on after a
    // failed write, already marked as failed.
    void Write(const std::string& name, const std::string& bytes) { ASSERT_TRUE(dir.WriteFile(File(name), bytes)); }
    std::string Read(const std::string& name) const { return dir.ReadFile(File(name)); }

    // Declared before track and therefore destroyed after it.
    TempDir dir;
    CTrack track;
};
} // namespace

TEST_F(TrackFiles, FolderAndItsVqtSubfolderAreMade)
{
    // Nothing has been written yet, so the folder can only come from SetFolder in SetUp.
    struct stat st{};
    EXPECT_EQ(::stat(dir.Path("TRACKS/VQT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(TrackFiles, LoadsBothVersionsAndIgnoresAPartialRecord)
{
    // One x is exactly 2^32 and the other is negative, which catches a lost upper half or a lost
    // sign.
    const TrackPoint a = Point(0x100000000LL, 35, 12, 0, 1, 0);
    const TrackPoint b = Point(-0x7654321LL, -4, 30, 1, 1, 5);
    // "b02" + 100 bytes: two records and 20 bytes of a third.
    Write("v2.vqt", "b02" + Record(a) + Record(b) + std::string(20, 'z'));
    ASSERT_EQ(track.Load(CStr(u"v2.vqt")), 0);
    ASSERT_EQ(track.GetPoints().size(), 2u);
    EXPECT_EQ(track.GetPoints()[0], a);
    EXPECT_EQ(track.GetPoints()[1], b);
    // The lowest altitude and the highest speed come from b, the highest altitude from a, so the
    // ranges must cover every record.
    EXPECT_EQ(track.GetLowestAltitude(), -4);
    EXPECT_EQ(track.GetHighestAltitude(), 35);
    EXPECT_EQ(track.GetHighestSpeed(), 30);

    // The older version: each float * 2^32, the other 16 bytes as they are.
    Write("v1.vqt", "vqt" + RecordV1(1.5f, -2.25f, 6378137.0f, a) + RecordV1(0.0f, 1e-3f, -0.5f, b) + "xx");
    ASSERT_EQ(track.Load(CStr(u"v1.vqt")), 0);
    ASSERT_EQ(track.GetPoints().size(), 2u);
    const TrackPoint& p = track.GetPoints()[0];
    // 1.5 * 2^32 is 6442450944, exact in both float and double, so equality can be demanded.
    EXPECT_EQ(p.x, static_cast<i64>(1.5 * 4294967296.0));
    EXPECT_EQ(p.y, static_cast<i64>(-2.25 * 4294967296.0));
    EXPECT_EQ(p.z, static_cast<i64>(6378137.0 * 4294967296.0));
    // The float nearest 0.001 times 2^32 is exactly 4294967.5, and the cast drops the half. A
    // loader that rounded up would fail here with 4294968.
    EXPECT_EQ(track.GetPoints()[1].y, static_cast<i64>(static_cast<double>(1e-3f) * 4294967296.0));
    for (size_t i = 0; i < 2; ++i)
    {
        const TrackPoint& want = i == 0 ? a : b;
        const TrackPoint& got = track.GetPoints()[i];
        EXPECT_EQ(got.course, want.course);
        EXPECT_EQ(got.altitude, want.altitude);
        EXPECT_EQ(got.speed, want.speed);
        EXPECT_EQ(got.segment, want.segment);
        EXPECT_EQ(got.time, want.time);
    }
}

TEST_F(TrackFiles, FailedLoadBeforeTheRecordsKeepsThePoints)
{
    Write("good.vqt", "b02" + Record(Point(1, 5, 1, 0, 0, 0)));
    ASSERT_EQ(track.Load(CStr(u"good.vqt")), 0);
    Write("short.vqt", "b0");
    Write("foreign.vqt", "PK\x03\x04");
    Write("empty.vqt", "b02");
    const struct
    {
        // The name with "../" leads to a file that exists and is valid, so its failure shows that
        // the name itself is refused.
        const char16_t* name;
        i32 result;
        // Points held after the call: 1 means the good track was kept. A file with only the magic
        // is a valid empty track and replaces it with none.
        size_t points;
    } cases[] = {
        {u"missing.vqt", 1, 1},
        {u"short.vqt", 1, 1},
        {u"foreign.vqt", 1, 1},
        {u"../VQT/good.vqt", 1, 1},
        {u"empty.vqt", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(CStr(c.name)));
        // Reloaded for every case, so that each one starts from one point whatever the case before
        // it did.
        ASSERT_EQ(track.Load(CStr(u"good.vqt")), 0);
        EXPECT_EQ(track.Load(CStr(c.name)), c.result);
        EXPECT_EQ(track.GetPoints().size(), c.points);
    }
}

TEST_F(TrackFiles, ANewRecordingWithoutAPointIsTheMagicAlone)
{
    Write("trip.vqt", "b02" + Record(Point(1, 5, 1, 7, 0, 0)));
    // Mode 0 starts over: the old record goes, and its segment 7 has no influence on the new
    // numbering. Mode 1 would continue the file.
    ASSERT_EQ(track.OpenForAppend(CStr(u"trip.vqt"), 0), 0);
    EXPECT_EQ(track.GetSegment(), 0);
    // Read while the writer is still open, so the magic must reach the disk on opening and not
    // only on closing.
    EXPECT_EQ(Read("trip.vqt"), "b02");
    track.CloseWriter();
    EXPECT_EQ(Read("trip.vqt"), "b02");
}

TEST_F(TrackFiles, RecordedPointsAreWrittenAsTheyComeAndLoadBack)
{
    ASSERT_EQ(track.OpenForAppend(CStr(u"trip.vqt"), 0), 0);
    // Segment 99 is a decoy: AddPoint has to replace it with the track's current segment.
    TrackPoint a = Point(10, 40, 3, 99, 0, 0);
    track.AddPoint(a);
    // Each point reaches the file at once.
    EXPECT_EQ(Read("trip.vqt").size(), 3 + kTrackPointSize);
    track.NextSegment();
    track.AddPoint(Point(20, 41, 4, 99, 0, 5));
    EXPECT_EQ(Read("trip.vqt").size(), 3 + 2 * kTrackPointSize);
    // AddPoint stamps the segment and leaves the highest speed alone.
    EXPECT_EQ(track.GetPoints()[0].segment, 0);
    EXPECT_EQ(track.GetPoints()[1].segment, 1);
    EXPECT_EQ(track.GetHighestSpeed(), 0);
    // A copy, because the Load below refills the vector that GetPoints refers to.
    const std::vector<TrackPoint> recorded = track.GetPoints();
    track.CloseWriter();
    ASSERT_EQ(track.Load(CStr(u"trip.vqt")), 0);
    EXPECT_EQ(track.GetPoints(), recorded);
}

TEST_F(TrackFiles, AppendingContinuesTwoAfterTheLastWholeRecord)
{
    const std::string twoRecords = "b02" + Record(Point(1, 1, 1, 3, 0, 0)) + Record(Point(2, 2, 2, 4, 0, 5));
    const struct
    {
        const char* name;
        std::string bytes;
        // The last whole record's segment plus 2, as in 4 + 2 = 6, or 0 when the file holds no
        // record.
        u16 segment;
        size_t keptBytes; // what is left of the file before the new points
    } cases[] = {
        {"last4", twoRecords, 6, twoRecords.size()},
        {"partial", twoRecords + std::string(17, 'q'), 6, twoRecords.size()},
        {"magic-only", "b02", 0, 3},
        {"empty", "", 0, 3},
        {"missing", "", 0, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".vqt";
        // The "missing" case leaves the file out, so opening must create it and write the magic.
        if (std::string(c.name) != "missing")
            Write(name, c.bytes);
        ASSERT_EQ(track.OpenForAppend(W(name), 1), 0);
        EXPECT_EQ(track.GetSegment(), c.segment);
        track.AddPoint(Point(9, 9, 9, 0, 1, 0));
        track.CloseWriter();
        const std::string after = Read(name);
        ASSERT_EQ(after.size(), c.keptBytes + kTrackPointSize);
        EXPECT_EQ(after.substr(0, 3), "b02");
        // An empty or missing file has no bytes of its own to keep, so the magic is expected in
        // their place.
        EXPECT_EQ(after.substr(0, c.keptBytes), (c.bytes.empty() ? std::string("b02") : c.bytes).substr(0, c.keptBytes));
        ASSERT_EQ(track.Load(W(name)), 0);
        EXPECT_EQ(track.GetPoints().back().segment, c.segment);
    }
}

TEST_F(TrackFiles, AppendingToAnOlderFileRewritesItFirst)
{
    const TrackPoint tail = Point(0, 12, 3, 5, 2, 0);
    // One older record and three stray bytes, 34 in all. Both versions cannot share a file, so the
    // record is converted and the strays dropped before the new point is added.
    Write("old.vqt", "vqt" + RecordV1(1.0f, 2.0f, 3.0f, tail) + "abc");
    ASSERT_EQ(track.OpenForAppend(CStr(u"old.vqt"), 1), 0);
    EXPECT_EQ(track.GetSegment(), 7);
    track.AddPoint(Point(4, 4, 4, 0, 3, 0));
    track.CloseWriter();
    const std::string after = Read("old.vqt");
    // 3 + 40 + 40 = 83 bytes, the converted record and the new one.
    ASSERT_EQ(after.size(), 3 + 2 * kTrackPointSize);
    EXPECT_EQ(after.substr(0, 3), "b02");
    ASSERT_EQ(track.Load(CStr(u"old.vqt")), 0);
    ASSERT_EQ(track.GetPoints().size(), 2u);
    EXPECT_EQ(track.GetPoints()[0].x, 4294967296LL);
    EXPECT_EQ(track.GetPoints()[0].z, 3 * 4294967296LL);
    // Conversion keeps the old segment 5; only the appended point gets 5 + 2 = 7.
    EXPECT_EQ(track.GetPoints()[0].segment, 5);
    EXPECT_EQ(track.GetPoints()[1].segment, 7);
}

TEST_F(TrackFiles, AppendRefusesAForeignFileAndLeavesItAlone)
{
    // "b0" is a cut-off magic and is refused, unlike a file of zero length, which counts as new.
    for (const std::string& bytes : {std::string("<?xml version=\"1.0\"?><gpx/>"), std::string("PK\x03\x04zz"),
                                    std::string("b0")})
    {
        SCOPED_TRACE(bytes);
        Write("other.vqt", bytes);
        EXPECT_EQ(track.OpenForAppend(CStr(u"other.vqt"), 1), 1);
        EXPECT_FALSE(track.IsWriting());
        EXPECT_EQ(Read("other.vqt"), bytes);
    }
}

TEST_F(TrackFiles, OpenFailsForBadNamesModesAndAnUnopenableFolder)
{
    EXPECT_EQ(track.OpenForAppend(CStr(u"../escape.vqt"), 0), 1);
    EXPECT_EQ(track.OpenForAppend(CStr(u""), 0), 1);
    // Only modes 0 and 1 exist.
    EXPECT_EQ(track.OpenForAppend(CStr(u"trip.vqt"), 2), 1);
    // The track folder is a file: nothing can be made below it.
    ASSERT_TRUE(dir.WriteFile("blocked", "x"));
    // A plain file in the folder's place stops every user, root included, which missing
    // permissions would not.
    CTrack blocked;
    blocked.SetFolder(W(dir.Path("blocked/")));
    EXPECT_EQ(blocked.OpenForAppend(CStr(u"trip.vqt"), 0), 1);
    EXPECT_EQ(blocked.OpenForAppend(CStr(u"trip.vqt"), 1), 1);
    EXPECT_FALSE(blocked.IsWriting());
}

TEST_F(TrackFiles, SaveWritesTheCurrentVersionUnderTheNewName)
{
    const TrackPoint a = Point(7, 1, 2, 3, 4, 5);
    Write("old.vqt", "vqt" + RecordV1(8.0f, 0.0f, 0.0f, a));
    // Save loads the first name, in either version, and writes it under the second. The track then
    // holds the source's points.
    ASSERT_EQ(track.Save(CStr(u"old.vqt"), CStr(u"new.vqt")), 0);
    const std::string saved = Read("new.vqt");
    ASSERT_EQ(saved.size(), 3 + kTrackPointSize);
    EXPECT_EQ(saved.substr(0, 3), "b02");
    EXPECT_EQ(track.GetPoints().size(), 1u);
    EXPECT_EQ(track.Save(CStr(u"missing.vqt"), CStr(u"x.vqt")), 1);
    // The source exists here, so the failure comes from the folder separator in the target name.
    EXPECT_EQ(track.Save(CStr(u"old.vqt"), CStr(u"a/b.vqt")), 1);
}

TEST_F(TrackFiles, StatisticsSumTheSegmentsAndSkipThePause)
{
    // Segment 0: three points 100 m apart on a line over 20 s; a pause of
    // 10 minutes; segment 1: two points 50 m apart over 10 s.
    const i64 m = 4294967296LL;
    // Places a point on a straight line along z at the earth's radius, so the distance between two
    // points is just the difference of their metres.
    auto at = [&](double metres, u16 segment, u8 minute, u8 second, i16 altitude, i16 speed) {
        TrackPoint p;
        p.x = 6378137 * m;
        p.z = static_cast<i64>(metres * m);
        p.segment = segment;
        p.altitude = altitude;
        p.speed = speed;
        p.time = TrackTime{10, 3, 5, 14, minute, second, 3, 0};
        return Record(p);
    };
    Write("stats.vqt", "b02" + at(0, 0, 0, 0, 30, 5) + at(100, 0, 0, 10, 25, 9) + at(200, 0, 0, 20, 40, 4) +
                           at(5000, 1, 10, 20, 38, 7) + at(5050, 1, 10, 30, 20, 3));
    TrackStatistics s;
    ASSERT_EQ(track.GetStatistics(CStr(u"stats.vqt"), &s), 0);
    EXPECT_EQ(s.points, 5u);
    // 100 + 100 + 50 m; the 4800 m between the two segments are left out.
    EXPECT_NEAR(s.distance, 250.0, 0.01);
    // 20 s + 10 s. Counting the pause as well would give 630.
    EXPECT_EQ(s.elapsed, 30);
    // 250 m / 30 s is 8.33, cut to whole metres per second. It is not the mean of the recorded
    // speeds.
    EXPECT_EQ(s.averageSpeed, 8);
    EXPECT_EQ(s.highestSpeed, 9);
    EXPECT_EQ(s.lowestAltitude, 20);
    EXPECT_EQ(s.highestAltitude, 40);
    EXPECT_EQ(s.start, (TrackTime{10, 3, 5, 14, 0, 0, 3, 0}));
    // Start and end are the times of the first and last points, so unlike the elapsed time they
    // span the pause.
    EXPECT_EQ(s.end, (TrackTime{10, 3, 5, 14, 10, 30, 3, 0}));

    // One point: no time, no speed.
    Write("one.vqt", "b02" + at(0, 0, 0, 0, 30, 5));
    ASSERT_EQ(track.GetStatistics(CStr(u"one.vqt"), &s), 0);
    EXPECT_EQ(s.elapsed, 0);
    EXPECT_EQ(s.averageSpeed, 0);

    // The magic alone is an error here, although Load accepts it as an empty track.
    for (const char* bytes : {"b02", "<?xml", "abc", ""})
    {
        SCOPED_TRACE(bytes);
        Write("bad.vqt", bytes);
        EXPECT_EQ(track.GetStatistics(CStr(u"bad.vqt"), &s), 1);
        // s still carries the previous result into the call, so a failing call has to reset it.
        EXPECT_EQ(s.points, 0u);
    }
}

TEST_F(TrackFiles, ClearingResetsTheAltitudeRange)
{
    // No writer is open: points are then kept in memory only.
    track.AddPoint(Point(1, 120, 1, 0, 0, 0));
    EXPECT_EQ(track.GetHighestAltitude(), 120);
    track.Clear();
    EXPECT_TRUE(track.GetPoints().empty());
    // The empty range is upside down, lowest above highest, so the first point added replaces both
    // ends.
    EXPECT_EQ(track.GetLowestAltitude(), 10000);
    EXPECT_EQ(track.GetHighestAltitude(), -10000);
}

// The result is b minus a in seconds, negative when b is earlier. The cases cross midnight with
// differing offsets, cross 29 February 2012 (two days, not one), and run backwards.
TEST(TrackTimes, DifferenceIgnoresTheOffset)
{
    const struct
    {
        TrackTime a, b;
        i32 seconds;
    } cases[] = {
        {{10, 3, 5, 23, 59, 50, 0, 0}, {10, 3, 6, 0, 0, 10, 5, 0}, 20},
        {{12, 2, 28, 12, 0, 0, 0, 0}, {12, 3, 1, 12, 0, 0, 0, 0}, 2 * 86400},
        {{10, 1, 1, 0, 0, 10, 0, 0}, {10, 1, 1, 0, 0, 0, 0, 0}, -10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackTimeDiff(c.a, c.b), c.seconds);
}
