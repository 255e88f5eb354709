// Binary messages 2 (navigation data) and 4 (tracker data) into the current fix.
#include <gtest/gtest.h>

#include "core/calendar.h"
#include "gps/nmea_parser.h"
#include "platform/clock.h"
#include "tests/gps/gps_test_util.h"

namespace
{
// Midnight UTC on 2026-01-01, which is 20454 days of 86400 seconds after 1970-01-01. The fake
// clock starts here, three days before GPS week 2400, so an expected time inside that week can't
// come from the clock alone.
constexpr int64_t kUnix2026 = 1767225600;

struct NavData
{
    // A point on the equator at longitude 0, one WGS 84 equatorial radius in metres from the
    // centre. The z axis points north there, so vz = 8 means 1 m/s on course 0.
    int64_t x = 6378137, y = 0, z = 0;
    int vx = 0, vy = 0, vz = 8; // 1/8 m/s
    int mode = 4;
    int hdop = 3;
    int week = 2400;
    int64_t timeOfWeek = 8640099; // hundredths: day 1, 00:00:00.99 GPS
};

// The order of the writes is the message layout, 28 bytes in all: id, three 4-byte coordinates,
// three 2-byte velocities, mode, hdop, a zero byte, 2-byte week and 4-byte time.
std::string NavPayload(const NavData& n)
{
    std::string p(1, '\x02');
    PutBe32(p, n.x);
    PutBe32(p, n.y);
    PutBe32(p, n.z);
    PutBe16(p, n.vx);
    PutBe16(p, n.vy);
    PutBe16(p, n.vz);
    p += static_cast<char>(n.mode);
    p += static_cast<char>(n.hdop);
    p += '\0';
    PutBe16(p, n.week);
    PutBe32(p, n.timeOfWeek);
    return p;
}

// Eight bytes (id, week, time, channel count) precede the channels, and each channel takes 15. Two
// channels therefore make 8 + 2 * 15 = 38 bytes.
std::string TrackerPayload(int week, int64_t timeOfWeek, const std::vector<std::pair<int, int>>& channels)
{
    std::string p(1, '\x04');
    PutBe16(p, week);
    PutBe32(p, timeOfWeek);
    p += static_cast<char>(channels.size());
    for (const auto& [id, firstReading] : channels)
    {
        p += static_cast<char>(id);
        p += std::string(4, '\x7F'); // azimuth, elevation, state: not read
        for (int i = 0; i < 10; i++)
            p += static_cast<char>(firstReading + i);
    }
    return p;
}

uint64_t Count(int year, int month, int day, int hour, int minute, int second)
{
    int64_t count = 0;
    EXPECT_TRUE(DateToSeconds(count, year, month, day, hour, minute, second));
    return static_cast<uint64_t>(count);
}

struct SirfMessages : testing::Test
{
    // Members are built in this order: the clock is faked before the parser exists, and the
    // recorder needs a parser to attach to.
    plat::ScopedFakeClock clock{1000, kUnix2026};
    CNmeaParser parser;
    ParserRecorder rec{parser};
    const CGpsFix& Current() const { return parser.CurrentGpsFix(); }
};
} // namespace

TEST_F(SirfMessages, NavigationDataFillsTheCurrentFix)
{
    // The 20 extra bytes go beyond the last field. Other tests send the bare 28 bytes, so both
    // lengths have to be accepted.
    rec.Parse(SirfFrame(NavPayload(NavData{}) + std::string(20, '\0')));
    const CGpsFix& f = Current();
    EXPECT_EQ(f.mask, FIX_POSITION | FIX_ALTITUDE | FIX_SPEED | FIX_COURSE | FIX_HDOP | FIX_TIME | FIX_DATE | FIX_TYPE);
    EXPECT_FLOAT_EQ(f.latitude, 0);
    EXPECT_FLOAT_EQ(f.longitude, 0);
    EXPECT_FLOAT_EQ(f.geoidSeparation, 18);
    EXPECT_FLOAT_EQ(f.speed, 1);
    EXPECT_FLOAT_EQ(f.course, 0);
    EXPECT_FLOAT_EQ(f.hdop, 3);
    EXPECT_EQ(f.fixType, 2);
    // Week 2400 began on 2026-01-04 (GPS); GPS runs 18 s ahead of UTC.
    EXPECT_EQ(f.time, Count(2026, 1, 4, 23, 59, 42));
    EXPECT_TRUE(rec.fixes.empty()); // binary messages alone release nothing
}

TEST_F(SirfMessages, PositionModeGivesTheFixType)
{
    const int expected[8] = {0, 1, 1, 1, 2, 1, 2, 0};
    for (int mode = 0; mode < 8; mode++)
    {
        SCOPED_TRACE(mode);
        CNmeaParser p;
        ParserRecorder r(p);
        NavData n;
        // Mode 4, for example, is sent as 0xFC and must still give type 2.
        n.mode = mode | 0xF8; // the upper bits are not the position mode
        r.Parse(SirfFrame(NavPayload(n)));
        EXPECT_TRUE(p.CurrentGpsFix().Has(FIX_TYPE));
        EXPECT_EQ(p.CurrentGpsFix().fixType, expected[mode]);
    }
}

TEST_F(SirfMessages, EarthsCentreIsNoPosition)
{
    // Receivers send (0, 0, 0) before their first solution; it used to become
    // latitude 180 and read the geoid grid out of bounds.
    NavData n;
    n.x = n.y = n.z = 0;
    // Mode 4 gives type 2 when there is a position, so the 0 expected below shows that a missing
    // position overrides the mode.
    n.mode = 4;
    rec.Parse(SirfFrame(NavPayload(n)));
    EXPECT_EQ(Current().mask, FIX_HDOP | FIX_TIME | FIX_DATE | FIX_TYPE);
    EXPECT_EQ(Current().fixType, 0);
    EXPECT_EQ(Current().latitude, kNoCoordinate);
}

TEST_F(SirfMessages, ImpossibleTimeIsLeftOut)
{
    NavData n;
    // One second before the start of the week. Only time and date are dropped; the position from
    // the same message is kept.
    n.timeOfWeek = -100;
    rec.Parse(SirfFrame(NavPayload(n)));
    EXPECT_TRUE(Current().Has(FIX_POSITION));
    EXPECT_FALSE(Current().Has(FIX_TIME));
    EXPECT_FALSE(Current().Has(FIX_DATE));
}

TEST_F(SirfMessages, TrackerDataGivesSatellitesInView)
{
    // The expected snr is the mean of the ten readings with the fraction cut off: 40 to 49 add up
    // to 445 and give 44, 0 to 9 add up to 45 and give 4.
    rec.Parse(SirfFrame(TrackerPayload(2400, 8640099, {{7, 40}, {0, 90}, {200, 0}})));
    const CGpsFix& f = Current();
    EXPECT_TRUE(f.Has(FIX_SATS_IN_VIEW | FIX_TIME | FIX_DATE));
    ASSERT_EQ(f.satsInView.size(), 2u);                    // id 0 is an empty channel
    EXPECT_EQ(f.satsInView.at(7), (GpsSatInfo{0, 0, 44})); // 40..49
    EXPECT_EQ(f.satsInView.at(200).snr, 4);                // ids are not range-checked
    EXPECT_EQ(f.time, Count(2026, 1, 4, 23, 59, 42));

    // The next message replaces the set.
    rec.Parse(SirfFrame(TrackerPayload(2400, 8640199, {{9, 20}})));
    ASSERT_EQ(Current().satsInView.size(), 1u);
    EXPECT_EQ(Current().satsInView.at(9).snr, 24);

    // A message with no channels is still valid and empties the set.
    rec.Parse(SirfFrame(TrackerPayload(2400, 8640299, {})));
    EXPECT_TRUE(Current().satsInView.empty());
}

TEST_F(SirfMessages, ShortPayloadsAreIgnored)
{
    // Offsets used to be read without comparing them with the payload length.
    const std::string nav = NavPayload(NavData{});
    // With the last byte cut off, the first channel is still complete, yet no satellite may
    // appear: the message is taken whole or not at all.
    const std::string tracker = TrackerPayload(2400, 0, {{7, 40}, {8, 40}});
    // The payloads are 27, 1, 37, 7 and 22 bytes long. The last one announces one channel but
    // carries only 14 of its 15 bytes.
    const std::string cases[] = {
        nav.substr(0, nav.size() - 1),
        nav.substr(0, 1),
        tracker.substr(0, tracker.size() - 1),
        tracker.substr(0, 7),
        TrackerPayload(2400, 0, {{7, 40}}).substr(0, 8) + std::string(14, '\x01'),
    };
    for (const std::string& payload : cases)
    {
        SCOPED_TRACE(payload.size());
        CNmeaParser p;
        ParserRecorder r(p);
        r.Parse(SirfFrame(payload));
        // The frame itself is sound, so it counts as seen even though its payload is refused.
        EXPECT_TRUE(p.SentenceSeen());
        EXPECT_EQ(p.CurrentGpsFix().mask, FIX_TYPE); // as constructed
        EXPECT_TRUE(p.CurrentGpsFix().satsInView.empty());
    }
}

TEST_F(SirfMessages, OtherMessagesAreIgnored)
{
    // At 91 bytes this is longer than the navigation payload, so it is the id that gets it
    // ignored, not a lack of data.
    rec.Parse(SirfFrame(std::string("\x29", 1) + std::string(90, '\x05')));
    EXPECT_TRUE(parser.SentenceSeen());
    EXPECT_EQ(Current().mask, FIX_TYPE);
    EXPECT_EQ(rec.protocols, std::vector<int>{PROTOCOL_SIRF});
}
