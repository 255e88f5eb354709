// Epochs: a fix goes out once the sentences of its second are in, with that
// second's speed, course and date, whatever the receiver's talker ("GP" or
// "GN") and sentence order; a second without a fix releases no old position.
#include <gtest/gtest.h>

#include "core/calendar.h"
#include "gps/nmea_parser.h"
#include "tests/gps/gps_test_util.h"

namespace
{
constexpr float kKnots = 0.514444444f;

// Sentence bodies at one place (49°16.45' N, 123°11.12' W); `time` is hhmmss.
std::string Gga(const std::string& time, const std::string& quality = "1", const std::string& talker = "GP")
{
    if (quality == "0") // no fix: receivers leave the position empty
        return talker + "GGA," + time + ",,,,,0,00,,,M,,M,,";
    return talker + "GGA," + time + ",4916.45,N,12311.12,W," + quality + ",05,1.5,100.0,M,-17.0,M,,";
}

std::string Rmc(const std::string& time, const std::string& status, const std::string& knots = "10.0",
                const std::string& course = "90.0", const std::string& talker = "GP")
{
    return talker + "RMC," + time + "," + status + ",4916.45,N,12311.12,W," + knots + "," + course + ",191124,,";
}

std::string Gll(const std::string& time, const std::string& talker = "GP")
{
    return talker + "GLL,4916.45,N,12311.12,W," + time + ",A";
}

std::string Zda(const std::string& time, const std::string& talker = "GP")
{
    return talker + "ZDA," + time + ",19,11,2024,00,00";
}

std::string Gsa(const std::string& mode = "3")
{
    return "GPGSA,A," + mode + ",05,07,13,,,,,,,,,,2.0,1.5,1.3";
}

int SecondOfDay(uint64_t time)
{
    int year, month, day, hour, minute, second;
    SecondsToDate(static_cast<int64_t>(time), year, month, day, hour, minute, second);
    return hour * 3600 + minute * 60 + second;
}

std::string Stream(const std::vector<std::string>& bodies)
{
    std::string bytes = "\n";
    for (const std::string& body : bodies)
        bytes += Sentence(body);
    return bytes;
}

constexpr uint32_t kFixBits = FIX_POSITION | FIX_TIME | FIX_DATE | FIX_TYPE;
constexpr uint32_t kOldBits = FIX_POSITION | FIX_TIME | FIX_DATE | FIX_SPEED;
constexpr int kNoon = 12 * 3600;
} // namespace

TEST(NmeaEpochs, MendedSentenceSequences)
{
    // A released fix as expected: its second of the day (-1: it has no
    // time), bits it has and lacks, fix type, and speed and course with
    // FIX_SPEED.
    struct Released
    {
        int second;
        uint32_t has, lacks;
        int fixType;
        float knots = 0, course = 0;
    };
    struct Case
    {
        const char* name;
        std::vector<std::string> bodies;
        std::vector<Released> fixes;
    };
    const Case cases[] = {
        {"GN forms alone (used to give no fix)",
         {Gga("120000", "1", "GN"), Rmc("120000", "A", "10.0", "90.0", "GN"), Gga("120001", "1", "GN"),
          Rmc("120001", "A", "20.0", "180.0", "GN")},
         {{kNoon, kFixBits | FIX_SPEED, 0, 2, 10, 90}, {kNoon + 1, kFixBits | FIX_SPEED, 0, 2, 20, 180}}},
        {"GN position and date sentences (used to be ignored)",
         {Gll("120000", "GN"), Gsa(), Zda("120000", "GN"), Gll("120001", "GN"), Gsa(), Zda("120001", "GN")},
         {{kNoon, kFixBits, FIX_SPEED, 2}, {kNoon + 1, kFixBits, FIX_SPEED, 2}}},
        {"GGA before RMC (speed used to come a second late)",
         {Gga("120000"), Rmc("120000", "A", "10.0", "90.0"), Gga("120001"), Rmc("120001", "A", "20.0", "180.0")},
         {{kNoon, kFixBits | FIX_SPEED, 0, 2, 10, 90}, {kNoon + 1, kFixBits | FIX_SPEED, 0, 2, 20, 180}}},
        {"RMC before GGA",
         {Rmc("120000", "A", "10.0", "90.0"), Gga("120000"), Rmc("120001", "A", "20.0", "180.0"), Gga("120001")},
         {{kNoon, kFixBits | FIX_SPEED, 0, 2, 10, 90}, {kNoon + 1, kFixBits | FIX_SPEED, 0, 2, 20, 180}}},
        {"empty course (the old speed used to stay): speed taken, course kept",
         {Gga("120000"), Rmc("120000", "A", "30.0", "90.0"), Gga("120001"), Rmc("120001", "A", "0.0", "")},
         {{kNoon, kFixBits | FIX_SPEED, 0, 2, 30, 90}, {kNoon + 1, kFixBits | FIX_SPEED, 0, 2, 0, 90}}},
        {"GGA quality 0 and RMC V (used to pass the old position and time as valid)",
         {Gga("120000"), Rmc("120000", "A"), Gga("120001", "0"), Rmc("120001", "V"), Gga("120002"),
          Rmc("120002", "A")},
         {{kNoon, kFixBits | FIX_SPEED, 0, 2, 10, 90},
          {-1, FIX_TYPE, kOldBits, 0},
          {kNoon + 2, kFixBits | FIX_SPEED, 0, 2, 10, 90}}},
        {"RMC V while GSA still says 3D",
         {Rmc("120000", "A"), Gsa(), Rmc("120001", "V"), Gsa(), Rmc("120002", "A"), Gsa()},
         {{kNoon, kFixBits | FIX_SPEED, 0, 2, 10, 90},
          {-1, FIX_TYPE, kOldBits, 0},
          {kNoon + 2, kFixBits | FIX_SPEED, 0, 2, 10, 90}}},
        {"GGA qualities 4 and 5 (RTK, used to give no fix type) and 2 (differential)",
         {Gga("120000", "4"), Rmc("120000", "A"), Gga("120001", "5"), Rmc("120001", "A"), Gga("120002", "2"),
          Rmc("120002", "A")},
         {{kNoon, kFixBits | FIX_SPEED, 0, 2, 10, 90},
          {kNoon + 1, kFixBits | FIX_SPEED, 0, 2, 10, 90},
          {kNoon + 2, kFixBits | FIX_SPEED, 0, 2, 10, 90}}},
        {"a second whose RMC was lost has no speed (the last one used to go on)",
         {Gga("120000"), Rmc("120000", "A"), Gga("120001"), Gga("120002"), Rmc("120002", "A", "20.0", "180.0")},
         {{kNoon, kFixBits | FIX_SPEED, 0, 2, 10, 90},
          {kNoon + 1, kFixBits, FIX_SPEED, 2},
          {kNoon + 2, kFixBits | FIX_SPEED, 0, 2, 20, 180}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNmeaParser parser;
        ParserRecorder rec(parser);
        rec.Parse(Stream(c.bodies));
        ASSERT_EQ(rec.fixes.size(), c.fixes.size());
        for (size_t i = 0; i < c.fixes.size(); i++)
        {
            SCOPED_TRACE(i);
            const CGpsFix& fix = rec.fixes[i].fix;
            const Released& want = c.fixes[i];
            if (want.second >= 0)
            {
                EXPECT_EQ(SecondOfDay(fix.time), want.second);
            }
            EXPECT_EQ(fix.mask & want.has, want.has) << std::hex << fix.mask;
            EXPECT_EQ(fix.mask & want.lacks, 0u) << std::hex << fix.mask;
            EXPECT_EQ(fix.fixType, want.fixType);
            if (want.has & FIX_SPEED)
            {
                EXPECT_FLOAT_EQ(fix.speed, want.knots * kKnots);
                EXPECT_FLOAT_EQ(fix.course, want.course);
            }
        }
    }
}

TEST(NmeaEpochs, ReleasedAsSoonAsTheEpochIsComplete)
{
    // GGA, RMC every second and satellites in view every third: once the
    // epochs have shown what comes every second, each fix goes out with
    // its RMC, without waiting for the next second.
    CNmeaParser parser;
    ParserRecorder rec(parser);
    const char* const times[] = {"120000", "120001", "120002", "120003", "120004", "120005"};
    for (int i = 0; i < 6; i++)
    {
        SCOPED_TRACE(times[i]);
        rec.Parse(Stream({Gga(times[i])}));
        if (i % 3 == 0)
            rec.Parse(Stream({"GPGSV,1,1,01,07,10,100,30"}));
        const size_t before = rec.fixes.size();
        rec.Parse(Stream({Rmc(times[i], "A")}));
        if (i >= 3)
        {
            ASSERT_EQ(rec.fixes.size(), before + 1);
            EXPECT_EQ(SecondOfDay(rec.fixes.back().fix.time), kNoon + i);
        }
    }
    EXPECT_EQ(rec.fixes.size(), 6u);
}

TEST(NmeaEpochs, ClockStandingStillStillReleases)
{
    // Before its first fix a receiver may repeat one time: GGA coming again
    // still begins a new epoch.
    CNmeaParser parser;
    ParserRecorder rec(parser);
    rec.Parse(Stream({Gga("000000", "0"), Gga("000000", "0"), Gga("000000", "0"), Gga("000000", "0")}));
    ASSERT_GE(rec.fixes.size(), 3u);
    for (const GpsFixEvent& e : rec.fixes)
    {
        EXPECT_TRUE(e.fix.Has(FIX_TYPE));
        EXPECT_EQ(e.fix.fixType, 0);
        EXPECT_FALSE(e.fix.mask & FIX_POSITION);
    }
}

TEST(NmeaEpochs, ResetForgetsTheEpoch)
{
    // A new connection starts from nothing: the unfinished epoch of the old
    // one is not released when the new receiver's first second ends.
    CNmeaParser parser;
    ParserRecorder rec(parser);
    rec.Parse(Stream({Gga("120000"), Rmc("120000", "A")}));
    parser.ResetReceiverState();
    rec.Parse(Stream({Gga("130000")}));
    EXPECT_TRUE(rec.fixes.empty());
    rec.Parse(Stream({Rmc("130000", "A"), Gga("130001")}));
    ASSERT_EQ(rec.fixes.size(), 1u);
    EXPECT_EQ(SecondOfDay(rec.fixes[0].fix.time), 13 * 3600);
}

namespace
{
// Releases again from inside the listener, as a driver-library reader might.
class Reentrant : public CTrackable
{
public:
    explicit Reentrant(CNmeaParser& parser) : m_parser(parser) {}
    void OnFix(const GpsFixEvent& event)
    {
        seen.push_back(event.sentenceMask);
        if (seen.size() == 1)
        {
            m_parser.EmitGpsFix(FIX_HDOP);
            // The outer event is still the one this call was given.
            afterNested = event.sentenceMask;
        }
    }
    std::vector<uint32_t> seen;
    uint32_t afterNested = 0;

private:
    CNmeaParser& m_parser;
};
} // namespace

TEST(NmeaEpochs, ReleaseFromAListenerGetsAnEventOfItsOwn)
{
    CNmeaParser parser;
    Reentrant listener(parser);
    CSignal::Connect(parser.sigGpsFix, MakeDelegate(&listener, &Reentrant::OnFix));
    parser.EmitGpsFix(FIX_POSITION);
    ASSERT_EQ(listener.seen.size(), 2u);
    EXPECT_EQ(listener.seen[1], FIX_HDOP);
    EXPECT_EQ(listener.afterNested, FIX_POSITION);
}

TEST(NmeaSatellites, ContainersFollowSatellitesThatComeAndGo)
{
    // Satellite sets replaced in place: larger, smaller, disjoint, and far
    // beyond the nodes kept for reuse. The current fix and each released
    // fix must hold exactly the new set. Epochs alternate between a GGA
    // count (satellites 0..n-1) and a GSA list.
    CNmeaParser parser;
    ParserRecorder rec(parser);
    rec.Parse(Stream({"GPGGA,115959,,,,,1,01,,"}));
    const int counts[] = {3, 200, 0, 12, 150, 1, 255, 4};
    int second = 0;
    for (int count : counts)
    {
        SCOPED_TRACE(count);
        char time[8];
        std::snprintf(time, sizeof time, "1200%02d", second++);
        rec.Parse(Stream({"GPGGA," + std::string(time) + ",,,,,1," + std::to_string(count) + ",,"}));
        std::set<int32_t> numbered;
        for (int i = 0; i < count; i++)
            numbered.insert(i);
        EXPECT_EQ(parser.CurrentGpsFix().satsUsed, numbered);
        ASSERT_FALSE(rec.fixes.empty());
        EXPECT_EQ(rec.fixes.back().fix.satsUsed, numbered);

        std::snprintf(time, sizeof time, "1200%02d", second++);
        std::string gsa = "GPGSA,A,3";
        std::set<int32_t> listed;
        for (int k = 0; k < 12; k++)
        {
            const int id = 20 + k * (count % 5 + 1);
            const bool used = k < count % 13;
            gsa += used ? "," + std::to_string(id) : ",";
            if (used)
                listed.insert(id);
        }
        rec.Parse(Stream({"GPGGA," + std::string(time) + ",,,,,1,,,", gsa + ",,2.0,1.5,1.3"}));
        EXPECT_EQ(parser.CurrentGpsFix().satsUsed, listed);
        EXPECT_EQ(rec.fixes.back().fix.satsUsed, listed);
    }
    EXPECT_EQ(rec.fixes.size(), 1 + 2 * std::size(counts));

    // Satellites in view: GSV cycles with changing members.
    const char* const cycles[] = {
        "GPGSV,1,1,04,01,10,100,30,05,20,200,31,09,30,300,32,13,40,010,33",
        "GPGSV,1,1,03,05,21,201,41,13,41,011,43,32,50,020,44",
        "GPGSV,1,1,02,02,11,101,20,03,12,102,21",
    };
    const std::map<int32_t, GpsSatInfo> expected[] = {
        {{1, {10, 100, 30}}, {5, {20, 200, 31}}, {9, {30, 300, 32}}, {13, {40, 10, 33}}},
        {{5, {21, 201, 41}}, {13, {41, 11, 43}}, {32, {50, 20, 44}}},
        {{2, {11, 101, 20}}, {3, {12, 102, 21}}},
    };
    for (int i = 0; i < 3; i++)
    {
        rec.Parse(Stream({cycles[i]}));
        EXPECT_EQ(parser.CurrentGpsFix().satsInView, expected[i]);
    }
}

TEST(NmeaNumbers, DecimalsReadAsTheCLibraryReadsThem)
{
    // Speeds of every length and form, the exact float of strtod's double.
    std::vector<std::string> texts = {"0",          "0.0",     ".5",    "5.",   "12.345", "0.000001",
                                      "1e2",        "1.5E-1",  "007.50", "9007199254740993.0",
                                      "123456789.123456789", "0.1234567890123456789012345", "99999.99999"};
    uint64_t seed = 12345;
    for (int i = 0; i < 200; i++)
    {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const int whole = static_cast<int>((seed >> 33) % 100000);
        const int decimals = static_cast<int>((seed >> 20) % 9);
        std::string text = std::to_string(whole);
        if (decimals > 0)
        {
            text += ".";
            for (int d = 0; d < decimals; d++)
                text += static_cast<char>('0' + (seed >> (d * 3)) % 10);
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text);
        CNmeaParser parser;
        ParserRecorder rec(parser);
        rec.Parse(Stream({Rmc("120000", "A", text, text)}));
        const double value = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(parser.CurrentGpsFix().speed, static_cast<float>(value * 0.514444444));
        EXPECT_EQ(parser.CurrentGpsFix().course, static_cast<float>(value));
    }
}
