// The voice announcer driven job by job: timelines of distances on a
// sentence table whose sentences all take a fixed time to say.
#include "navcon/announcer.h"

#include "core/text_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using navcon::CAnnouncer;
using navcon::ManoeuvreEntry;
using speechnav::Sentence;

namespace
{
// Answers the announcer's length question: every sentence lasts `seconds`,
// short messages `shortSeconds` when that is set.
class FixedLengths : public CTrackable
{
public:
    CFixed Length(const Sentence& sentence)
    {
        asked++;
        for (const auto& part : sentence)
        {
            const auto cmd = part.parameters.find(CStr(u"cmd"));
            if (shortSeconds > 0 && cmd != part.parameters.end() && cmd->second == u"short")
                return CFixed(shortSeconds);
        }
        return CFixed(seconds);
    }
    double seconds = 2;
    double shortSeconds = 0;
    int asked = 0;
};

navcon::ItineraryPart Part(i32 kind, i32 value, u32 roadAttribute = 2, double side = 0)
{
    navcon::ItineraryPart part;
    part.kind = kind;
    part.value = value;
    part.roadAttribute = roadAttribute;
    part.sideDistance = CFixed(side);
    return part;
}

// The manoeuvres ahead: a turn at distance d on a road of the given class,
// then an exit 100 m after it.
navcon::ManoeuvreGroup TurnAhead(double d, u32 roadClass)
{
    navcon::ManoeuvreGroup items;
    items.emplace(CFixed(d), Part(navcon::kManoeuvreTurn, -2, roadClass));
    items.emplace(CFixed(d + 100), Part(navcon::kManoeuvreExit, 3, roadClass));
    return items;
}

// "distance:250 junction:full junction:full", "" for silence.
std::string Said(const Sentence& sentence)
{
    std::string text;
    for (const auto& part : sentence)
    {
        if (!text.empty())
            text += ' ';
        text += WideToUtf8String(part.commandId);
        const auto dist = part.parameters.find(CStr(u"dist"));
        const auto cmd = part.parameters.find(CStr(u"cmd"));
        if (part.commandId == u"distance" && dist != part.parameters.end())
            text += ":" + WideToUtf8String(dist->second);
        else if (cmd != part.parameters.end())
            text += ":" + WideToUtf8String(cmd->second);
    }
    return text;
}

struct Job
{
    double distance;       // to the turn, metres
    std::string said;      // what the job says
    i32 stage;             // the stage after it
    double trigger = -1;   // the trigger after it (seconds), when checked
};

// Runs the jobs in order at one speed; every job matched its link well.
void Drive(CAnnouncer& announcer, double speed, u32 roadClass, const std::vector<Job>& jobs)
{
    for (const Job& job : jobs)
    {
        SCOPED_TRACE(testing::Message() << job.distance << " m at " << speed << " m/s");
        std::vector<ManoeuvreEntry> manoeuvres;
        CFixed distance;
        Sentence sentence;
        announcer.Update(TurnAhead(job.distance, roadClass), /*manoeuvreChanged=*/false, CFixed(speed),
                         /*candidateScore=*/CFixed(2.0), &manoeuvres, &distance, &sentence);
        EXPECT_EQ(Said(sentence), job.said);
        EXPECT_EQ(announcer.GetStage(), job.stage);
        if (job.trigger >= 0)
        {
            EXPECT_EQ(announcer.GetTrigger().raw, CFixed(job.trigger).raw);
        }
        ASSERT_EQ(manoeuvres.size(), 2u);
        EXPECT_EQ(distance.raw, CFixed(job.distance).raw);
    }
}

class AnnouncerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CSignal::Connect(announcer.m_lengthQuery, MakeDelegate(&lengths, &FixedLengths::Length));
    }
    FixedLengths lengths;
    CAnnouncer announcer;
};

const std::string kFar = "distance:";
} // namespace

TEST(Announcer, SpeaksTheNearestDistanceStep)
{
    struct Case
    {
        double metres;
        i32 step;
    };
    const Case cases[] = {
        {475, 500},  // a tie between 500 and 450: the larger
        {12000, 10000}, {20, 50}, {0, 50}, {75, 100}, {74.9, 50}, {999, 1000}, {1500, 2000}, {425, 450},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.metres);
        EXPECT_EQ(CAnnouncer::NearestDistanceStep(CFixed(c.metres)), c.step);
    }
}

TEST(Announcer, JunctionPartsNameEveryManoeuvreButWaypointsInShortMessages)
{
    CAnnouncer announcer; // no length receiver: lengths read 0
    const std::vector<ManoeuvreEntry> exitThenWaypoint = {{navcon::kManoeuvreExit, 2, 0},
                                                          {navcon::kManoeuvreWaypoint, 0, 1}};
    using P = std::map<CStr, CStr>;
    announcer.BuildShortMessage(exitThenWaypoint);
    ASSERT_EQ(announcer.GetMessage().size(), 1u);
    EXPECT_EQ(announcer.GetMessage()[0].commandId, CStr(u"junction"));
    EXPECT_EQ(announcer.GetMessage()[0].parameters, (P{{u"first", u"true"}, {u"last", u"false"}, {u"type", u"exit"},
                                                       {u"data", u"2"}, {u"index", u"0"}, {u"cmd", u"short"}}));
    announcer.BuildDistanceMessage(exitThenWaypoint, CFixed(475.0));
    ASSERT_EQ(announcer.GetMessage().size(), 3u);
    EXPECT_EQ(announcer.GetMessage()[0].parameters, (P{{u"dist", u"500"}, {u"cmd", u"full"}}));
    EXPECT_EQ(announcer.GetMessage()[2].parameters, (P{{u"first", u"false"}, {u"last", u"true"},
                                                       {u"type", u"waypoint"}, {u"data", u"0"}, {u"index", u"1"},
                                                       {u"cmd", u"full"}}));
    announcer.BuildFarMessage({{navcon::kManoeuvreTurn, -3, 0}});
    ASSERT_EQ(announcer.GetMessage().size(), 2u);
    EXPECT_EQ(announcer.GetMessage()[0].parameters, (P{{u"dist", u"unknown"}, {u"cmd", u"full"}}));
    EXPECT_EQ(announcer.GetMessage()[1].parameters.at(CStr(u"data")), CStr(u"-3"));

    // A border crossing takes back every junction part: nothing is said.
    struct Case
    {
        std::vector<ManoeuvreEntry> list;
        size_t far;
        size_t brief;
    };
    const Case cases[] = {
        {{{navcon::kManoeuvreBorderCrossing, 0, 0}, {navcon::kManoeuvreTurn, 2, 0}}, 0, 0},
        {{{navcon::kManoeuvreTurn, 2, 0}, {navcon::kManoeuvreBorderCrossing, 0, 0}}, 0, 0},
        {{{navcon::kManoeuvreWaypoint, 3, 0}}, 2, 0},
        {{{navcon::kManoeuvreRoundabout, 4, 0}, {navcon::kManoeuvreNone, 0, 0}}, 3, 2},
        {{}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.list.size());
        announcer.BuildFarMessage(c.list);
        EXPECT_EQ(announcer.GetMessage().size(), c.far);
        announcer.BuildShortMessage(c.list);
        EXPECT_EQ(announcer.GetMessage().size(), c.brief);
    }
    EXPECT_EQ(navcon::ManoeuvreTypeName(3), CStr(u"round-about"));
    EXPECT_EQ(navcon::ManoeuvreTypeName(5), CStr(u"bordercrossing"));
    EXPECT_EQ(navcon::ManoeuvreTypeName(9), CStr(u"none"));
}

TEST_F(AnnouncerTest, StartsAsThePartSays)
{
    EXPECT_FALSE(announcer.IsStarted());
    EXPECT_FALSE(announcer.IsDone());
    EXPECT_EQ(announcer.GetDistanceMode(), 0);
    EXPECT_EQ(announcer.m_farLead.raw, CFixed::FromInt(22).raw);
    EXPECT_EQ(announcer.m_repeatLead.raw, CFixed::FromInt(12).raw);
    EXPECT_EQ(announcer.m_shortLead.raw, CFixed::FromInt(6).raw);
    EXPECT_EQ(announcer.m_lastLead.raw, CFixed::FromInt(3).raw);
    EXPECT_EQ(announcer.m_window.raw, CFixed::FromInt(3).raw);
    const i32 far[] = {600, 250, 150, 100, 70, 70, 70, 70, 70, 70, 0};
    const i32 near[] = {90, 50, 40, 35, 30, 30, 30, 30, 20, 20, 0};
    for (u32 c = 0; c <= 10; c++)
    {
        EXPECT_EQ(announcer.FarDistance(c).raw, CFixed::FromInt(far[c]).raw) << c;
        EXPECT_EQ(announcer.NearDistance(c).raw, CFixed::FromInt(near[c]).raw) << c;
    }
}

// Class-2 road at 10 m/s, every sentence 2 s: far at 260 m ("250"), the short
// one prepared for 5 s and said at 70 m.
TEST_F(AnnouncerTest, AClassTwoDriveAtTenMetresASecond)
{
    Drive(announcer, 10, 2,
          {
              {400, "", 1, 24},
              {300, "", 1},
              {270, "", 1},                                            // T = 27: the window is 24 to 27
              {260, kFar + "250 junction:full junction:full", 3, 5}, // T = 26
              {200, "", 3},
              {100, "", 3},
              {80, "", 3},                                             // T = 8: not yet below 5 + 3
              {70, "junction:short junction:short", 5},
              {30, "", 5},
          });
    EXPECT_EQ(announcer.GetDistanceMode(), 2);
    EXPECT_TRUE(announcer.IsDone());
}

// At 30 m/s a far announcement is said in the first job below 960 m, where
// the way left would take under 2 s more than one second's travel.
TEST_F(AnnouncerTest, AFastDriveSpeaksBelow960Metres)
{
    Drive(announcer, 30, 2,
          {
              {1500, "", 1},
              {1000, "", 1},
              {961, "", 1},
              {950, kFar + "1000 junction:full junction:full", 3, 5}, // T about 32, trigger 24
              {300, "", 3},
          });
}

// Speeds below 1 m/s count as 1 m/s: at 26 m the turn is 26 s away, inside
// the window, not 52 s.
TEST_F(AnnouncerTest, SlowSpeedCountsAsOneMetreASecond)
{
    struct Case
    {
        double speed;
        double distance;
        std::string said;
    };
    const Case cases[] = {
        {0.5, 30, ""},                                        // T = 30
        {0.5, 26, kFar + "50 junction:full junction:full"},   // T = 26
        {0.0, 26, kFar + "50 junction:full junction:full"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.speed << " m/s at " << c.distance << " m");
        CAnnouncer fresh;
        FixedLengths two;
        CSignal::Connect(fresh.m_lengthQuery, MakeDelegate(&two, &FixedLengths::Length));
        // Road class 10 is in neither table: no minimum distance.
        Drive(fresh, c.speed, 10, {{c.distance, c.said, c.said.empty() ? 1 : 3}});
    }
}

// A jump from 9 s to 4 s before the turn passes the short announcement's
// moment (5 s): it is skipped and nothing is said.
TEST_F(AnnouncerTest, AJumpPastTheShortMomentSkipsIt)
{
    Drive(announcer, 10, 10,
          {
              {260, kFar + "250 junction:full junction:full", 3, 5},
              {90, "", 3},
              {40, "", 5},
          });
}

// A short message of 8 s: after a repeat (12 - 2 = 10 s left) there is no
// room for it; after a far announcement (20 s) it is prepared for 11 s.
TEST_F(AnnouncerTest, ALongShortMessageFitsAfterTheFarAnnouncementOnly)
{
    lengths.shortSeconds = 8;
    Drive(announcer, 10, 10, {{150, kFar + "150 junction:full junction:full", 5}}); // stage 2 at T = 15
    EXPECT_TRUE(announcer.GetMessage().empty());

    CAnnouncer second;
    CSignal::Connect(second.m_lengthQuery, MakeDelegate(&lengths, &FixedLengths::Length));
    Drive(second, 10, 10, {{260, kFar + "250 junction:full junction:full", 3, 11}, {150, "", 3},
                           {130, "junction:short junction:short", 5}}); // T = 13, inside 11 + 3
}

TEST_F(AnnouncerTest, ABorderCrossingFirstSaysNothing)
{
    for (const double d : {400.0, 260.0, 150.0, 60.0, 20.0, 5.0})
    {
        navcon::ManoeuvreGroup items;
        items.emplace(CFixed(d), Part(navcon::kManoeuvreBorderCrossing, 0, 10));
        items.emplace(CFixed(d + 100), Part(navcon::kManoeuvreTurn, 2, 10));
        Sentence sentence;
        std::vector<ManoeuvreEntry> manoeuvres;
        CFixed distance;
        announcer.Update(items, false, CFixed(10.0), CFixed(2.0), &manoeuvres, &distance, &sentence);
        EXPECT_TRUE(sentence.empty()) << d;
        EXPECT_EQ(manoeuvres.size(), 2u);
    }
    // The moments came and went all the same.
    EXPECT_TRUE(announcer.IsDone());
}

TEST_F(AnnouncerTest, RepeatSaysTheDistanceAgainAndTheNextJobStartsOver)
{
    Drive(announcer, 10, 10, {{260, kFar + "250 junction:full junction:full", 3}});
    Sentence sentence;
    std::vector<ManoeuvreEntry> manoeuvres;
    CFixed distance;
    announcer.Repeat(TurnAhead(180, 10), &manoeuvres, &distance, &sentence);
    EXPECT_EQ(Said(sentence), kFar + "200 junction:full junction:full");
    EXPECT_EQ(manoeuvres.size(), 2u);
    EXPECT_EQ(distance.raw, CFixed(180.0).raw);
    EXPECT_FALSE(announcer.IsStarted());
    EXPECT_FALSE(announcer.HasSpoken());
    // Planned from the beginning: at 400 m (T = 40) the far moment is ahead.
    Drive(announcer, 10, 10, {{400, "", 1, 24}});
}

TEST_F(AnnouncerTest, PassedManoeuvresPoorMatchesAndChangesOfManoeuvre)
{
    // The list's first item already passed: the manoeuvres from the next one
    // on are handed out, but nothing is planned.
    navcon::ManoeuvreGroup items;
    items.emplace(CFixed(-5.0), Part(navcon::kManoeuvreTurn, 1, 10));
    items.emplace(CFixed(300.0), Part(navcon::kManoeuvreExit, 4, 10));
    std::vector<ManoeuvreEntry> manoeuvres;
    CFixed distance;
    Sentence sentence;
    announcer.Update(items, false, CFixed(10.0), CFixed(2.0), &manoeuvres, &distance, &sentence);
    ASSERT_EQ(manoeuvres.size(), 1u);
    EXPECT_EQ(manoeuvres[0], (ManoeuvreEntry{navcon::kManoeuvreExit, 4, 0}));
    EXPECT_EQ(distance.raw, CFixed(300.0).raw);
    EXPECT_FALSE(announcer.IsStarted());

    // The side distance is taken off the way left.
    navcon::ManoeuvreGroup side;
    side.emplace(CFixed(300.0), Part(navcon::kManoeuvreTurn, 1, 10, /*side=*/40));
    sentence.clear();
    announcer.Update(side, false, CFixed(10.0), CFixed(2.0), nullptr, nullptr, &sentence);
    EXPECT_EQ(Said(sentence), kFar + "250 junction:full"); // 260 m left

    // A poor match plans nothing; a changed manoeuvre starts again.
    CAnnouncer poor;
    poor.Update(TurnAhead(260, 10), false, CFixed(10.0), CFixed(1.0), nullptr, nullptr, &sentence);
    EXPECT_FALSE(poor.IsStarted());
    announcer.Update(TurnAhead(400, 10), /*manoeuvreChanged=*/true, CFixed(10.0), CFixed(2.0), nullptr, nullptr,
                     nullptr);
    EXPECT_EQ(announcer.GetStage(), CAnnouncer::kStageFar);
    EXPECT_FALSE(announcer.HasSpoken());
    announcer.Reset();
    EXPECT_EQ(announcer.GetDistanceMode(), 0);
    EXPECT_FALSE(announcer.IsStarted());
}
