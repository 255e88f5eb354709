// The route, home and office variables in the configuration file, and the
// operations on them that the editor and the commands share.
#include "tests/routeplan/route_test_env.h"

#include "routeplan/route_points.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The variables are process-wide globals, so each test starts from the defaults and puts them back
// for whatever runs after it.
class RouteVars : public testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // Get() hands out a reference, and the tests write through it. A default plan is empty
        // with startFromGps 1; a default CGeoPoint has both coordinates at 0x7fffffff, which
        // counts as unset.
        g_routePlan.Get() = RoutePlan();
        g_home.Get() = CGeoPoint();
        g_office.Get() = CGeoPoint();
    }
};

// Counts the change announcements of a variable.
struct Counter : CTrackable
{
    // Must point at the test's counter before the signal is connected, since On writes through it.
    int* n = nullptr;
    void On(CVar&) { ++*n; }
};

CVar* Find(const char16_t* name)
{
    return CVarRegistry::Instance().Find(CStr(name));
}
} // namespace

TEST_F(RouteVars, RegisteredInOrderWithTypeSixAndNoTextForm)
{
    const std::vector<CVar*>& all = CVarRegistry::Instance().Variables();
    auto at = [&](const char16_t* name) {
        return std::find(all.begin(), all.end(), Find(name)) - all.begin();
    };
    ASSERT_NE(Find(u"rteddlg.route"), nullptr);
    EXPECT_LT(at(u"rteddlg.route"), at(u"rteddlg.home"));
    EXPECT_LT(at(u"rteddlg.home"), at(u"rteddlg.office"));
    // Filled beforehand: ToString must leave its argument alone for a variable without a text
    // form, which the check after the loop shows for all three.
    CStr text(u"unchanged");
    for (const char16_t* name : {u"rteddlg.route", u"rteddlg.home", u"rteddlg.office"})
    {
        EXPECT_EQ(Find(name)->TypeId(), 6u);
        EXPECT_FALSE(Find(name)->FromString(u"1"));
        Find(name)->ToString(text);
    }
    EXPECT_EQ(text, CStr(u"unchanged"));
    EXPECT_EQ(g_routePlan.Get(), RoutePlan());
    EXPECT_EQ(g_routePlan.Get().startFromGps, 1);
    EXPECT_EQ(g_home.Get(), CGeoPoint(0x7fffffff, 0x7fffffff));
    // Braces, because CBoolListCVar flags(CStr()) would declare a function.
    CBoolListCVar flags{CStr()};
    EXPECT_EQ(flags.TypeId(), 0x8001u);
}

TEST_F(RouteVars, RoundTripThroughTheConfigurationFile)
{
    g_routePlan.Get().startFromGps = 0;
    g_routePlan.Get().points = {RoutePoint::Placeholder(), MakePoint(u"icon_coord", u"Ziel", 100, -200, 1)};
    g_routePlan.Get().points[1].spare = 9; // stored nowhere
    g_home.Get() = CGeoPoint(-5, 7);
    // Only the latitude has the unset value. The pair must come back as it is, not be folded into
    // an unset position.
    g_office.Get() = CGeoPoint(0x7fffffff, 3);
    TempDir dir;
    ASSERT_TRUE(CVarRegistry::Instance().SaveFile(dir.Path("cvars.bin")));
    // Without this the comparisons would pass on the values still in memory.
    Reset();
    ASSERT_TRUE(CVarRegistry::Instance().LoadFile(dir.Path("cvars.bin")));
    EXPECT_EQ(g_routePlan.Get().startFromGps, 0);
    ASSERT_EQ(g_routePlan.Get().points.size(), 2u);
    EXPECT_EQ(g_routePlan.Get().points[0], RoutePoint::Placeholder());
    EXPECT_EQ(g_routePlan.Get().points[1], MakePoint(u"icon_coord", u"Ziel", 100, -200, 1));
    EXPECT_EQ(g_home.Get(), CGeoPoint(-5, 7));
    EXPECT_EQ(g_office.Get(), CGeoPoint(0x7fffffff, 3));
}

TEST_F(RouteVars, MalformedRecordKeepsValueAndOffset)
{
    g_routePlan.Get().points = {MakePoint(u"a", u"b", 1, 2)};
    g_home.Get() = CGeoPoint(1, 2);
    const RoutePlan plan = g_routePlan.Get();
    int notified = 0;
    Counter counter;
    counter.n = &notified;
    CSignal::Connect(g_routePlan.m_onChanged, MakeDelegate(&counter, &Counter::On));
    // A record is the current file layout without the magic: plan version, flag, count, points.
    const std::vector<std::string> records = {
        Bytes().U32(2).U8(0).U32(0).s,             // plan version 2
        Bytes().U32(1).U8(0).U32(1).s,             // a point missing
        Bytes().U32(1).U8(0).U32(0x80000000u).s,   // a count far beyond the bytes
        Bytes().U32(1).s,                          // cut short
    };
    for (const std::string& record : records)
    {
        u32 offset = 0;
        EXPECT_FALSE(g_routePlan.LoadBinary(CStrA(record.data(), static_cast<u32>(record.size())), offset));
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(g_routePlan.Get(), plan);
    }
    // Ten bytes less the offset of 3 leave seven: a whole latitude of 9 and three bytes of
    // longitude. A loader that stored the latitude early would leave (9, 2).
    u32 offset = 3;
    const std::string seven = Bytes().Pad(3).U32(9).U8(0).U8(0).U8(0).s;
    EXPECT_FALSE(g_home.LoadBinary(CStrA(seven.data(), static_cast<u32>(seven.size())), offset));
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(g_home.Get(), CGeoPoint(1, 2));

    // A good record loads from its offset and moves past it, silently.
    const std::string good = Bytes().Pad(2).U32(0).U8(1).U32(0).s + "x";
    // Two bytes are skipped, then come 4 + 1 + 4 of an empty plan: the offset ends at 11, on the
    // "x".
    offset = 2;
    EXPECT_TRUE(g_routePlan.LoadBinary(CStrA(good.data(), static_cast<u32>(good.size())), offset));
    EXPECT_EQ(offset, 11u);
    EXPECT_EQ(g_routePlan.Get(), RoutePlan());
    EXPECT_EQ(notified, 0);
}

TEST_F(RouteVars, HomeAndOfficeSetStateAndRoutePoints)
{
    struct Case
    {
        i32 lat, lon;
        bool set;
    };
    // The rows fit one rule: a position is unset when both coordinates are at least 0x70000000,
    // compared as signed numbers. 0x6fffffff on one side is enough to be set, and so is -1, which
    // would be huge if taken as unsigned.
    const Case cases[] = {
        {0x7fffffff, 0x7fffffff, false}, {0x7fffffff, 0x6fffffff, true}, {0x70000000, 0x70000000, false},
        {-1, 0x7fffffff, true},          {0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lat << "," << c.lon);
        g_home.Get() = CGeoPoint(c.lat, c.lon);
        EXPECT_EQ(IsHomeSet(), c.set);
        // Values that no row uses, so an output written for an unset home would show.
        CGeoPoint position(1, 1);
        CStr icon(u"old"), text(u"old");
        EXPECT_EQ(MakeHomeRoutePoint(&position, &icon, &text), c.set);
        EXPECT_EQ(position, c.set ? CGeoPoint(c.lat, c.lon) : CGeoPoint(1, 1));
        EXPECT_EQ(icon, CStr(c.set ? u"icon_home" : u"old"));
    }
    EXPECT_FALSE(IsOfficeSet());
    g_office.Get() = CGeoPoint(5, 6);
    CStr icon;
    // Null outputs are accepted; the icon is still filled in.
    EXPECT_TRUE(MakeOfficeRoutePoint(nullptr, &icon, nullptr));
    EXPECT_EQ(icon, CStr(u"icon_office"));
}

TEST_F(RouteVars, StoreHomeOfficePostsOnlyWhenTheSetStateChanges)
{
    RouteFrames frames;
    int notified = 0;
    Counter counter;
    counter.n = &notified;
    CSignal::Connect(g_home.m_onChanged, MakeDelegate(&counter, &Counter::On));

    // Home is unset after SetUp, so this goes from unset to set and posts the command.
    StoreHomeOffice(CGeoPoint(1, 2), /*home=*/true, /*ask=*/true);
    EXPECT_EQ(frames.app.questions, std::vector<std::string>{"1 popup_save_home"});
    EXPECT_EQ(g_home.Get(), CGeoPoint(1, 2));
    EXPECT_EQ(frames.recorder.m_posted, std::vector<std::string>{"OfficeHomeChange"});
    frames.recorder.m_posted.clear();

    StoreHomeOffice(CGeoPoint(3, 4), /*home=*/true, /*ask=*/false); // set to set
    EXPECT_EQ(g_home.Get(), CGeoPoint(3, 4));
    EXPECT_TRUE(frames.recorder.m_posted.empty());

    frames.app.answer = 0; // declined: nothing changes
    StoreHomeOffice(CGeoPoint(), /*home=*/true, /*ask=*/true);
    EXPECT_EQ(g_home.Get(), CGeoPoint(3, 4));
    EXPECT_TRUE(frames.recorder.m_posted.empty());

    // The answer is still 0, but without a question it is not consulted, so home becomes unset.
    StoreHomeOffice(CGeoPoint(), /*home=*/true, /*ask=*/false); // set to unset
    EXPECT_EQ(frames.recorder.m_posted, std::vector<std::string>{"OfficeHomeChange"});
    frames.app.answer = 1;
    StoreHomeOffice(CGeoPoint(8, 9), /*home=*/false, /*ask=*/true);
    EXPECT_EQ(frames.app.questions.back(), "1 popup_save_office");
    EXPECT_EQ(g_office.Get(), CGeoPoint(8, 9));
    EXPECT_EQ(g_home.Get(), CGeoPoint());
    // The stores do not raise m_onChanged on home; what they announce is the posted command.
    EXPECT_EQ(notified, 0);
}

TEST_F(RouteVars, RemoveAndFindWaypoints)
{
    const i32 deg = CGeoPoint::kUnitsPerDegree;
    RoutePlan& plan = g_routePlan.Get();
    plan.points = {RoutePoint::Placeholder(), MakePoint(u"a", u"a", 52 * deg, 13 * deg),
                   MakePoint(u"b", u"b", 52 * deg + 3600, 13 * deg), MakePoint(u"c", u"c", 52 * deg + 3600, 13 * deg)};
    const CVector3 origin;
    // 100 units of latitude from b and c, 3,700 from a. At about 3 m per 100 units, a is also
    // within the limit of 1000 used below, but farther away.
    const CVector3 nearB = CGeoPoint(52 * deg + 3700, 13 * deg).ToVector();
    RoutePoint found;
    // Starts at 7 so that the -1 of a failed search has to be written.
    i32 index = 7;
    // A limit of 0 finds nothing.
    EXPECT_FALSE(FindRouteWaypointNear(nearB, &found, &index, CFixed::FromInt(0), origin));
    EXPECT_EQ(index, -1);
    // Two points at the same distance: the first.
    ASSERT_TRUE(FindRouteWaypointNear(nearB, &found, &index, CFixed::FromInt(1000), origin));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(found.text, CStr(u"b"));
    // Strictly nearer than the limit: b lies about 3 m away.
    EXPECT_FALSE(FindRouteWaypointNear(nearB, nullptr, &index, CFixed::FromInt(2), origin));
    EXPECT_TRUE(FindRouteWaypointNear(nearB, nullptr, &index, CFixed::FromInt(4), origin));

    // Four points have indexes 0 to 3, so 4 is just past the end. Index 0, the placeholder, can be
    // removed, and the rest move up.
    EXPECT_FALSE(RemoveRouteWaypoint(4));
    EXPECT_TRUE(RemoveRouteWaypoint(0));
    ASSERT_EQ(plan.points.size(), 3u);
    EXPECT_EQ(plan.points[0].text, CStr(u"a"));

    // The placeholder start is never found, even at its unset coordinates.
    plan.points = {RoutePoint::Placeholder()};
    // The limit is large, so distance is not what keeps the placeholder out.
    EXPECT_FALSE(FindRouteWaypointNear(CGeoPoint().ToVector(), &found, &index, CFixed::FromInt(1000000), origin));
}
