// The sentence handlers, the merge into the current fix, the release rule
// and the range check of released fixes.
#include <gtest/gtest.h>

#include "core/calendar.h"
#include "gps/nmea_parser.h"
#include "tests/gps/gps_test_util.h"

namespace
{
// Expected time of a fix, built with the calendar's own DateToSeconds. A date it rejects fails the
// test through EXPECT_TRUE, but the count is still returned. Where no sentence has given a date,
// the tests expect year 1, so they pass 1, 1, 1 before the time of day.
uint64_t Count(int year, int month, int day, int hour, int minute, int second)
{
    int64_t count = 0;
    EXPECT_TRUE(DateToSeconds(count, year, month, day, hour, minute, second));
    return static_cast<uint64_t>(count);
}

// Both ends are included: Range(0, 4) holds the five numbers 0 to 4. A from above to gives an
// empty set.
std::set<int32_t> Range(int from, int to)
{
    std::set<int32_t> out;
    for (int i = from; i <= to; i++)
        out.insert(i);
    return out;
}

struct Sentences : testing::Test
{
    // The recorder is constructed from the parser, so parser has to stay declared before rec.
    CNmeaParser parser;
    ParserRecorder rec{parser};

    // Frames each body and feeds them all as one block. Parser state carries over from one call to
    // the next within a test, and several tests below depend on that.
    void Parse(std::initializer_list<std::string> bodies)
    {
        // The parser reads a first sentence only after a line end, so without this the first body
        // would be skipped.
        std::string bytes = "\n";
        for (const std::string& body : bodies)
            bytes += Sentence(body);
        rec.Parse(bytes);
    }
    // Refers to the live fix, not a snapshot: a later Parse changes what an earlier reference
    // shows.
    const CGpsFix& Current() const { return parser.CurrentGpsFix(); }
};
} // namespace

TEST_F(Sentences, GgaFillsTheFix)
{
    // The next second's sentence ends the first epoch and releases it; as
    // GGA is then known to be all the receiver sends, its own epoch follows.
    Parse({"GPGGA,185244.000,4854.2575,N,00219.9816,W,1,05,1.7,124.4,M,47.3,M,,0000",
           "GPGGA,185245.000,4854.2575,N,00219.9816,W,1,05,1.7,124.4,M,47.3,M,,0000"});
    ASSERT_EQ(rec.fixes.size(), 2u);
    const GpsFixEvent& e = rec.fixes[0];
    // GGA carries neither date nor speed, so those bits must be absent. The mask of the sentences
    // and the mask of the fix agree here because no earlier sentence has left anything in the fix.
    const uint32_t sentenceBits =
        FIX_TIME | FIX_POSITION | FIX_TYPE | FIX_SATS_USED | FIX_SATS_IN_VIEW | FIX_HDOP | FIX_ALTITUDE;
    EXPECT_EQ(e.sentenceMask, sentenceBits);
    EXPECT_EQ(e.reserved, 0u);
    const CGpsFix& f = e.fix;
    EXPECT_EQ(f.mask, sentenceBits);
    // Coordinates come as degrees and minutes run together: 4854.2575 is 48 degrees and 54.2575
    // minutes, so 48 + 54.2575 / 60, about 48.9043. The constant is 1/60 as a float. The longitude
    // works the same way and is negated for W.
    EXPECT_FLOAT_EQ(f.latitude, 54.2575f * 0.016666668f + 48);
    EXPECT_FLOAT_EQ(f.longitude, -(19.9816f * 0.016666668f + 2));
    EXPECT_FLOAT_EQ(f.altitude, 124.4f);
    EXPECT_FLOAT_EQ(f.geoidSeparation, 47.3f);
    EXPECT_FLOAT_EQ(f.hdop, 1.7f);
    EXPECT_EQ(f.fixType, 2);
    EXPECT_EQ(f.time, Count(1, 1, 1, 18, 52, 44));
    EXPECT_EQ(f.satsUsed, Range(0, 4));
    ASSERT_EQ(f.satsInView.size(), 5u);
    EXPECT_EQ(f.satsInView.at(4), (GpsSatInfo{0, 0, 99}));
    EXPECT_EQ(f.tick, 0u); // the current fix is never stamped
}

TEST_F(Sentences, GgaHemispheresAndShortForms)
{
    struct Case
    {
        const char* body;
        float lat, lon, geoid;
    };
    // 1030.0 is 10 degrees and 30 minutes, so 10.5; 02015.0 is 20 degrees and 15 minutes, so
    // 20.25. Only the sign and the separation vary between the rows.
    const Case cases[] = {
        {"GPGGA,,1030.0,N,02015.0,E,1,,,,,,,", 10.5f, 20.25f, 0},
        {"GPGGA,,1030.0,North,02015.0,East,1,,,,,,,", 10.5f, 20.25f, 0}, // first letter decides
        {"GPGGA,,1030.0,S,02015.0,W,1,,,,,,,", -10.5f, -20.25f, 0},
        {"GPGGA,,1030.0,,02015.0,,1,,,,,,,", -10.5f, -20.25f, 0},  // empty negates
        {"GPGGA,,1030.0,N,02015.0,E,1,,,5.5,M", 10.5f, 20.25f, 0}, // 11 fields: no separation
        {"GPGGA,,1030.0,N,02015.0,E,1,,,5.5,M,-3.5", 10.5f, 20.25f, -3.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        // A new parser for each row, since a value left by the previous row could hide a field
        // that was not written.
        CNmeaParser p;
        ParserRecorder r(p);
        r.Parse("\n" + Sentence(c.body));
        const CGpsFix& f = p.CurrentGpsFix();
        EXPECT_FLOAT_EQ(f.latitude, c.lat);
        EXPECT_FLOAT_EQ(f.longitude, c.lon);
        EXPECT_FLOAT_EQ(f.geoidSeparation, c.geoid);
    }
}

TEST_F(Sentences, GgaQualityGivesTheFixType)
{
    struct Case
    {
        const char* quality;
        bool typeSet;
        int type;
    };
    // Qualities 1 to 5 all give type 2 and 0 gives type 0. A 6 or an empty field does not touch
    // the type.
    const Case cases[] = {{"0", true, 0}, {"1", true, 2}, {"2", true, 2},  {"3", true, 2},
                          {"4", true, 2}, {"5", true, 2}, {"6", false, 0}, {"", false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.quality);
        CNmeaParser p;
        ParserRecorder r(p);
        // No quality maps to 1, so finding 1 afterwards proves that the type was not written.
        p.CurrentGpsFix().fixType = 1;
        r.Parse("\n" + Sentence(std::string("GPGGA,,,,,,") + c.quality + ",,,"));
        EXPECT_EQ(p.CurrentGpsFix().fixType, c.typeSet ? c.type : 1); // otherwise kept
    }
}

TEST_F(Sentences, GgaSatelliteCount)
{
    Parse({"GPGGA,000001,,,,,1,07,,"});
    EXPECT_EQ(Current().satsUsed, Range(0, 6));
    EXPECT_EQ(Current().satsInView.size(), 7u);
    EXPECT_EQ(Current().satsInView.at(6), (GpsSatInfo{0, 0, 99}));

    // While a GSV cycle is in progress the count gives no satellites in view.
    Parse({"GPGSV,2,1,08,01,40,083,46", "GPGSA,A,3,05,,,,,,,,,,,,,,", "GPGGA,000002,,,,,1,03,,"});
    // GSA had set the used satellites to 5 alone; the GGA count of 3 replaces them with 0 to 2.
    EXPECT_EQ(Current().satsUsed, Range(0, 2));
    EXPECT_EQ(Current().satsInView.size(), 7u);

    // Satellites that came since the last release win over the count.
    Parse({"GPRMC,000003,A,,,,,,,,", "GPGSV,1,1,01,07,10,100,30", "GPGGA,000003,,,,,1,09,,"});
    // The count of 9 is ignored for the used satellites too, so the three from the previous GGA
    // remain.
    EXPECT_EQ(Current().satsUsed, Range(0, 2));
    EXPECT_EQ(Current().satsInView.size(), 1u);
}

TEST_F(Sentences, GgaSatelliteCountIsCapped)
{
    // A count is untrusted input: it used to fill a set of that many entries.
    Parse({"GPGGA,,,,,,1,2000000000,,"});
    // An excessive count is cut down to the limit, not rejected, so both sets hold exactly the
    // maximum.
    EXPECT_EQ(Current().satsUsed.size(), static_cast<size_t>(CNmeaParser::kMaxSatelliteCount));
    EXPECT_EQ(Current().satsInView.size(), static_cast<size_t>(CNmeaParser::kMaxSatelliteCount));
}

TEST_F(Sentences, GllAndRmcNeedAValidStatus)
{
    struct Case
    {
        const char* body;
        bool merged;
    };
    const Case cases[] = {
        {"GPGLL,4916.45,N,12311.12,W,225444,A", true},
        {"GPGLL,4916.45,N,12311.12,W,225444,V", false},
        {"GPGLL,4916.45,N,12311.12,W,225444", false}, // too short
        {"GPRMC,225444,A,4916.45,N,12311.12,W,000.5,054.7,191194,020.3,E", true},
        {"GPRMC,225444,V,4916.45,N,12311.12,W,000.5,054.7,191194,020.3,E", false},
        {"GPRMC,225444,A,4916.45,N,12311.12,W,000.5", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        CNmeaParser p;
        ParserRecorder r(p);
        r.Parse("\n" + Sentence(c.body));
        // Seen means that the framing and checksum were good. It holds even for a sentence whose
        // status or length keeps it out of the fix.
        EXPECT_TRUE(p.SentenceSeen());
        EXPECT_EQ(p.CurrentGpsFix().Has(FIX_POSITION | FIX_TIME), c.merged);
        if (c.merged)
        {
            // 4916.45 is 49 + 16.45 / 60, about 49.2742, and 12311.12 W is -(123 + 11.12 / 60),
            // about -123.1853.
            EXPECT_FLOAT_EQ(p.CurrentGpsFix().latitude, 49 + 16.45f * 0.016666668f);
            EXPECT_FLOAT_EQ(p.CurrentGpsFix().longitude, -(123 + 11.12f * 0.016666668f));
        }
    }
}

TEST_F(Sentences, GllAndRmcHemispheresMustMatchWhole)
{
    // Unlike GGA, these two compare the whole field: "North" is not "N", so the latitude turns
    // negative. The empty field in the GLL below does the same to the longitude.
    Parse({"GPRMC,,A,1030.0,North,02015.0,E,,,"});
    EXPECT_FLOAT_EQ(Current().latitude, -10.5f);
    EXPECT_FLOAT_EQ(Current().longitude, 20.25f);
    Parse({"GPGLL,1030.0,N,02015.0,,,A"});
    EXPECT_FLOAT_EQ(Current().latitude, 10.5f);
    EXPECT_FLOAT_EQ(Current().longitude, -20.25f);
}

TEST_F(Sentences, RmcSpeedCourseAndDate)
{
    Parse({"GPRMC,225444,A,4916.45,N,12311.12,W,010.0,054.7,191194,020.3,E"});
    EXPECT_TRUE(Current().Has(FIX_SPEED | FIX_DATE | FIX_TIME));
    // Speed is sent in knots and kept in metres per second: 10 * 0.514444 = 5.14444.
    EXPECT_FLOAT_EQ(Current().speed, 5.14444444f);
    EXPECT_FLOAT_EQ(Current().course, 54.7f);
    // The date field is day, month, two-digit year, and the year is added to 2000: 191194 is 19
    // November 2094.
    EXPECT_EQ(Current().time, Count(2094, 11, 19, 22, 54, 44));

    // The date keeps the time of day.
    Parse({"GPRMC,010203,A,,,,,012.0,,010124"});
    EXPECT_EQ(Current().time, Count(2024, 1, 1, 1, 2, 3));
}

TEST_F(Sentences, RmcCourseIsKnownOnlyInASecondThatSendsIt)
{
    // A receiver that leaves the course empty (standing still, or never
    // sending one) has no course that second; the speed stays as sent.
    struct Case
    {
        const char* body;
        bool course;
        float value; // the course, when known
        float speed;
    };
    // The order of the rows matters, because they all go through the fixture's one parser: an
    // empty course has to remove the one known from an earlier row. A sent 000.0 is a known course
    // of 0, not a missing one.
    const Case cases[] = {
        {"GPRMC,120000,A,4916.45,N,12311.12,W,010.0,054.7,191194,,", true, 54.7f, 5.14444444f},
        {"GPRMC,120001,A,4916.45,N,12311.12,W,000.0,,191194,,", false, 0, 0},
        {"GPRMC,120002,A,4916.45,N,12311.12,W,002.0,,191194,,", false, 0, 1.02888889f},
        {"GPRMC,120003,A,4916.45,N,12311.12,W,002.0,270.0,191194,,", true, 270.0f, 1.02888889f},
        {"GPRMC,120004,A,4916.45,N,12311.12,W,002.0,000.0,191194,,", true, 0, 1.02888889f},
        {"GPRMC,120005,A,4916.45,N,12311.12,W,003.0,,191194,,", false, 0, 1.54333333f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        Parse({c.body});
        EXPECT_TRUE(Current().Has(FIX_SPEED));
        EXPECT_EQ(Current().Has(FIX_COURSE), c.course);
        EXPECT_FLOAT_EQ(Current().speed, c.speed);
        if (c.course)
            EXPECT_FLOAT_EQ(Current().course, c.value);
    }
}

TEST_F(Sentences, GsaTypeSatellitesAndDilution)
{
    struct Case
    {
        const char* mode;
        bool typeSet;
        int type;
    };
    // The type is the mode less one, for modes 1 to 3 only.
    const Case cases[] = {{"1", true, 0}, {"2", true, 1}, {"3", true, 2}, {"0", false, 0}, {"4", false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        CNmeaParser p;
        ParserRecorder r(p);
        // Twelve satellite slots follow the mode, and empty ones are skipped wherever they stand.
        // The last three fields are the position, horizontal and vertical dilution, so hdop is the
        // second of them.
        r.Parse("\n" + Sentence(std::string("GPGSA,A,") + c.mode + ",14,01,,06,,,,,,,,32,2.8,1.7,2.2"));
        const CGpsFix& f = p.CurrentGpsFix();
        EXPECT_EQ(f.fixType, c.typeSet ? c.type : 0);
        EXPECT_EQ(f.satsUsed, (std::set<int32_t>{1, 6, 14, 32}));
        EXPECT_FLOAT_EQ(f.hdop, 1.7f);
        EXPECT_FLOAT_EQ(f.vdop, 2.2f);
    }
}

TEST_F(Sentences, ZdaSetsDateAndTime)
{
    Parse({"GPZDA,143444.28,09,06,2005,00,00"});
    EXPECT_TRUE(Current().Has(FIX_TIME | FIX_DATE));
    // The fields after the time are day, month and year, and the fraction of the second is
    // dropped: 44.28 counts as 44.
    EXPECT_EQ(Current().time, Count(2005, 6, 9, 14, 34, 44));

    // Out of range: the sentence's time stays empty (year 1).
    Parse({"GPZDA,143444.28,09,13,2005,00,00"});
    // Month 13 discards the valid time of day as well, and the 2005 date from the sentence before
    // does not survive either.
    EXPECT_EQ(Current().time, Count(1, 1, 1, 0, 0, 0));
}

TEST_F(Sentences, TimeSentencesKeepTheDate)
{
    Parse({"GPZDA,235959,31,12,2023,,", "GPGGA,000001,,,,,,,,"});
    // Only the time of day is replaced. Passing midnight does not advance the date, so it stays 31
    // December until a sentence brings a new one.
    EXPECT_EQ(Current().time, Count(2023, 12, 31, 0, 0, 1));
}

TEST_F(Sentences, GsvCycle)
{
    Parse({"GPGSV,3,1,11,30,79,308,20,05,54,079,16,06,43,204,29,14,39,247,41",
           "GPGSV,3,2,11,01,31,303,31,02,28,077,,25,17,309,07,33,17,138,25", "GPGSV,3,3,11,04,14,040,15"});
    const auto& sats = Current().satsInView;
    EXPECT_TRUE(Current().Has(FIX_SATS_IN_VIEW));
    // Of the nine entries sent in the three parts, two are left out, which leaves 30, 5, 6, 14, 1,
    // 25 and 4.
    EXPECT_EQ(sats.size(), 7u); // satellite 2 has no ratio, 33 is out of range
    // Each entry is number, elevation, azimuth and ratio; the number becomes the key and the other
    // three the value.
    EXPECT_EQ(sats.at(30), (GpsSatInfo{79, 308, 20}));
    EXPECT_EQ(sats.at(4), (GpsSatInfo{14, 40, 15}));
    EXPECT_EQ(sats.count(2), 0u);
    EXPECT_EQ(sats.count(33), 0u);
}

TEST_F(Sentences, GsvCycleWithAMissingPartIsDropped)
{
    // Part 3 arrives where part 2 is due, so satellite 30 from part 1 is thrown away together with
    // satellite 4.
    Parse({"GPGSV,3,1,11,30,79,308,20", "GPGSV,3,3,11,04,14,040,15"});
    EXPECT_TRUE(Current().satsInView.empty());
    EXPECT_FALSE(Current().Has(FIX_SATS_IN_VIEW));

    // A new part 1 starts afresh after a dropped cycle; being 1 of 1, it also completes at once.
    Parse({"GPGSV,1,1,01,07,10,100,30"});
    EXPECT_EQ(Current().satsInView.size(), 1u);
}

TEST_F(Sentences, ReleaseNeedsQualitySatellitesAndPositionOrTime)
{
    // RMC alone never releases; GSV brings satellites but no quality.
    Parse({"GPRMC,225444,A,4916.45,N,12311.12,W,000.5,054.7,191194,,", "GPRMC,225445,A,4916.45,N,12311.12,W,,,,",
           "GPGSV,1,1,01,07,10,100,30", "GPRMC,225446,A,4916.45,N,12311.12,W,,,,"});
    EXPECT_TRUE(rec.fixes.empty());

    // GSA brings both: its epoch goes out when the next one begins.
    Parse({"GPGSA,A,3,14,01,,,,,,,,,,,2.8,1.7,2.2", "GPRMC,225447,A,4916.45,N,12311.12,W,,,,"});
    ASSERT_EQ(rec.fixes.size(), 1u);
    // The time is that of the epoch that ended, not of the sentence that ended it. The date still
    // comes from the first RMC, as the later ones leave theirs empty.
    EXPECT_EQ(rec.fixes[0].fix.time, Count(2094, 11, 19, 22, 54, 46));
}

TEST_F(Sentences, ReleaseWithoutTimeNeedsAPosition)
{
    // A receiver without a clock: GLL coming again begins the next epoch.
    Parse({"GPGSA,A,3,14,01,,,,,,,,,,,2.8,1.7,2.2", "GPGSA,A,3,14,01,,,,,,,,,,,2.8,1.7,2.2"});
    // The repeated GSA brings quality and satellites, but with neither position nor time there is
    // nothing to release.
    EXPECT_TRUE(rec.fixes.empty());
    Parse({"GPGLL,4916.45,N,12311.12,W,,A", "GPGSA,A,3,14,01,,,,,,,,,,,2.8,1.7,2.2", "GPGLL,4916.45,N,12311.12,W,,A"});
    EXPECT_EQ(rec.fixes.size(), 1u);
}

TEST_F(Sentences, ReleasedFixIsRangeChecked)
{
    struct Case
    {
        const char* name;
        float lat, lon, speed;
        uint32_t cleared;
        float releasedSpeed;
        int releasedType;
    };
    // The limits themselves are allowed: 90, -180 and 10000 pass. A bad position also costs the
    // speed bit and sets the type to 0, though the speed value stays. A bad speed is set to 0 and
    // loses only its own bit.
    const Case cases[] = {
        {"inside", 90, -180, 10000, 0, 10000, 2},
        {"latitude 95", 95, 10, 5, FIX_POSITION | FIX_SPEED, 5, 0},
        {"longitude -181", 10, -181, 5, FIX_POSITION | FIX_SPEED, 5, 0},
        {"no position", kNoCoordinate, 10, 5, FIX_POSITION | FIX_SPEED, 5, 0},
        {"speed 10001", 10, 10, 10001, FIX_SPEED, 0, 2},
        {"speed negative", 10, 10, -1, FIX_SPEED, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNmeaParser p;
        ParserRecorder r(p);
        CGpsFix& current = p.CurrentGpsFix();
        current.mask = FIX_POSITION | FIX_SPEED | FIX_TYPE;
        current.latitude = c.lat;
        current.longitude = c.lon;
        current.speed = c.speed;
        current.fixType = 2;
        // Releases directly, with no sentences or epoch involved. The argument must come out
        // unchanged as the sentence mask; FIX_HDOP is used because the fix itself lacks that bit,
        // so the two masks cannot be confused.
        p.EmitGpsFix(FIX_HDOP);
        ASSERT_EQ(r.fixes.size(), 1u);
        EXPECT_EQ(r.fixes[0].sentenceMask, FIX_HDOP);
        EXPECT_EQ(r.fixes[0].fix.mask, (FIX_POSITION | FIX_SPEED | FIX_TYPE) & ~c.cleared);
        EXPECT_EQ(r.fixes[0].fix.speed, c.releasedSpeed);
        EXPECT_EQ(r.fixes[0].fix.fixType, c.releasedType);
        EXPECT_EQ(current.speed, c.speed); // the current fix is left alone
    }
}

TEST_F(Sentences, MalformedNumbersReadAsZero)
{
    // The forms a receiver should never send; none may leave a non-finite value.
    Parse({"GPGGA,ab,nan,N,inf,E,1,x,1e999,-inf,M,nan,M,,", "GPRMC,,A,,,,,nan,1e40,,"});
    // The exact comparisons below also catch a NaN, which equals nothing.
    const CGpsFix& f = Current();
    EXPECT_EQ(f.hdop, 0);
    EXPECT_EQ(f.altitude, 0);
    EXPECT_EQ(f.geoidSeparation, 0);
    EXPECT_EQ(f.latitude, 0);
    EXPECT_EQ(f.longitude, 0);
    EXPECT_EQ(f.speed, 0);
    EXPECT_EQ(f.course, 0);
    EXPECT_EQ(f.time, Count(1, 1, 1, 0, 0, 0));
}

TEST_F(Sentences, ResetReceiverStateForgetsTheFix)
{
    // Leaves both kinds of state that a reset must clear: a filled fix and a GSV cycle waiting for
    // part 2.
    Parse({"GPGGA,185244.000,4854.2575,N,00219.9816,E,1,05,1.7,124.4,M,47.3,M,,0000", "GPGSV,3,1,11,30,79,308,20"});
    parser.ResetReceiverState();
    EXPECT_FALSE(parser.SentenceSeen());
    EXPECT_EQ(Current().mask, 0u);
    // The cycle was forgotten: part 2 does not continue it.
    Parse({"GPGSV,3,2,11,01,31,303,31", "GPGSV,3,3,11,04,14,040,15"});
    EXPECT_FALSE(Current().Has(FIX_SATS_IN_VIEW));
}

TEST_F(Sentences, GlonassFormsNeedGlonassEnabled)
{
    const std::initializer_list<std::string> bodies = {
        "GLGSV,1,1,03,65,10,100,30,88,20,200,40,89,30,300,50",
        "GNGSA,A,3,65,72,,,,,,,,,,,2.0,1.5,1.3",
    };
    Parse(bodies);
    EXPECT_TRUE(rec.glonassFixes.empty());
    EXPECT_EQ(parser.CurrentGlonassFix().mask, 0u);

    parser.SetGlonassEnabled(true);
    Parse(bodies);
    // Neither release waits for a following epoch: the complete GSV cycle gives the first and the
    // GSA the second.
    ASSERT_EQ(rec.glonassFixes.size(), 2u);
    // The GSV cycle alone releases, with no fix type.
    const CGpsFix& first = rec.glonassFixes[0].fix;
    EXPECT_EQ(first.fixType, 0);
    EXPECT_EQ(first.satsInView.size(), 2u); // 89 is not a GLONASS number
    // Satellites in view are stored under the sent number less 64: 65 becomes 1 and 88 becomes 24,
    // the highest accepted.
    EXPECT_EQ(first.satsInView.at(1), (GpsSatInfo{10, 100, 30}));
    EXPECT_EQ(first.satsInView.at(24), (GpsSatInfo{20, 200, 40}));
    const CGpsFix& second = rec.glonassFixes[1].fix;
    EXPECT_EQ(second.fixType, 2);
    // Used satellites keep the numbers as sent, so 65 here is the satellite stored as 1 in view.
    EXPECT_EQ(second.satsUsed, (std::set<int32_t>{65, 72}));
    EXPECT_FLOAT_EQ(second.hdop, 1.5f);
    EXPECT_TRUE(rec.fixes.empty()); // nothing reaches the GPS fix
}
