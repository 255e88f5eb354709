// The navigation screen's guidance panels headless on the shipped skins: the
// manoeuvre pictures and the distance table, the arrival panel on a fixed
// clock and zone, the route status and its warning line, the routing
// progress box's throttle, the street line, the speed sign, the GPS and
// battery icons, the clock and the start-up redraw.
#include "tests/navscreen/nav_test_env.h"

#include "core/calendar.h"
#include "mapdata/map_label.h"
#include "mapdata/road_network_service.h"
#include "platform/power.h"
#include "render/map_renderer.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace
{
using NavPanels = NavScreenTest;
using navcon::ManoeuvreEntry;

// The process's time zone for a test.
class ScopedTimeZone
{
public:
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned. The C library converts local times by the new zone only after tzset has read TZ
    // again, so both the constructor and the destructor end with it.
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
        {
            m_had = true;
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    // Puts the earlier zone back even when a test returns early on a failed assertion, so later
    // tests in the process see the zone they started with.
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from one set to an empty text: the first must be removed again, the second
    // written back.
    bool m_had = false;
    std::string m_old;
};

// Seconds since 1970 for a UTC date. timegm ignores TZ, so the result is the same inside and
// outside a ScopedTimeZone. The tm fields count years from 1900 and months from 0: March 2026
// becomes 126 and 2.
int64_t Utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t));
}

std::string Text(const CStr& text)
{
    return CTestAppFrame::Narrow(text);
}

// Widens one char at a time without decoding, so it suits plain ASCII texts such as the street
// names in the tables below.
CStr Wide(const char* text)
{
    CStr out;
    for (const char* p = text; *p; p++)
        out += static_cast<char16_t>(*p);
    return out;
}

// A turn entry with index 0. Directions -3 to 4 have a picture, from strong left to backwards; 5
// and -4 give the name ".", which stands for no picture.
ManoeuvreEntry Turn(i32 direction)
{
    return ManoeuvreEntry{navcon::kManoeuvreTurn, direction, 0};
}

// The number in a picture's name comes from a different argument by kind: an exit (2) takes the
// third, so {2, 9, 3} gives nav_exit3, while a roundabout (3) takes the second, so {3, 4, 9} gives
// nav_roundabout4. The 9 in each row would show up in the name if the two were mixed up.
TEST(ManeuverIconName, EveryKindAndTurn)
{
    struct Case
    {
        i32 kind, value, exit;
        const char* name;
    };
    const Case cases[] = {
        {1, -3, 0, "nav_strong_left"}, {1, -2, 0, "nav_left"},        {1, -1, 0, "nav_weak_left"},
        {1, 0, 0, "nav_straight"},     {1, 1, 0, "nav_weak_right"},   {1, 2, 0, "nav_right"},
        {1, 3, 0, "nav_strong_right"}, {1, 4, 0, "nav_backwards"},    {1, 5, 0, "."},
        {1, -4, 0, "."},               {2, 9, 3, "nav_exit3"},        {3, 4, 9, "nav_roundabout4"},
        {4, 2, 0, "nav_waypoint"},     {5, 0, 0, "nav_bordercrossing"}, {0, 2, 0, "."},
        {6, 0, 0, "."},                {-1, 0, 0, "."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(CNavDialog::GetManeuverIconName(c.kind, c.value, c.exit)), c.name)
            << c.kind << "/" << c.value << "/" << c.exit;
}

// The panel has a separate set of pictures for one, two and three manoeuvres. Entries without a
// picture are dropped before counting, so a leading {0, 0, 0} does not push the right turn into
// the two-picture set; entries after the third picture are dropped too.
TEST_F(NavPanels, ManoeuvrePicturesTakeTheirPlacesByCount)
{
    // The first number in a name is how many manoeuvres are shown, the second the place among
    // them, counted from 0. The lists in "shown" follow this order.
    const char16_t* places[] = {u"direction_1",   u"direction_2_0", u"direction_2_1",
                                u"direction_3_0", u"direction_3_1", u"direction_3_2"};
    struct Case
    {
        const char* name;
        std::vector<ManoeuvreEntry> entries;
        std::vector<const char*> shown; // per place: the picture, or null when hidden
    };
    const Case cases[] = {
        {"no picture before the right turn", {ManoeuvreEntry{0, 0, 0}, Turn(2)},
         {"nav_right", nullptr, nullptr, nullptr, nullptr, nullptr}},
        {"two", {Turn(-2), ManoeuvreEntry{navcon::kManoeuvreExit, 0, 2}},
         {nullptr, "nav_left", "nav_exit2", nullptr, nullptr, nullptr}},
        {"four turns show three", {Turn(-1), Turn(0), Turn(1), Turn(3)},
         {nullptr, nullptr, nullptr, "nav_weak_left", "nav_straight", "nav_weak_right"}},
        {"a turn index 5 has no picture", {Turn(5)}, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
        {"an empty list", {}, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases run on one dialog, so each also checks that the pictures of the case before it
        // are hidden: the turn with index 5 has to clear the three left by the four turns.
        dialog->UpdateManeuverPanel(c.entries, CFixed::FromInt(100), CFixed::FromInt(10));
        for (int i = 0; i < 6; i++)
        {
            CPicture& picture = dialog->GetPicture(places[i]);
            EXPECT_EQ(picture.IsVisible(), c.shown[i] != nullptr) << i;
            if (c.shown[i])
            {
                EXPECT_EQ(Text(SlotImage(picture, u"contents")), c.shown[i]) << i;
            }
        }
        // The speed icon and the guidance bar do not depend on the pictures: they show for an
        // empty list as well.
        EXPECT_TRUE(dialog->GetPicture(u"speedIco").IsVisible());
        EXPECT_TRUE(dialog->GetGuidanceBar(false).IsVisible());
        EXPECT_FALSE(dialog->GetGuidanceBar(true).IsVisible());
    }
}

TEST_F(NavPanels, ManoeuvreDistanceByItsRange)
{
    struct Case
    {
        double metres;
        const char* number;
        const char* unit;
    };
    const Case cases[] = {
        {449, "450", "m"},   {451, "450", "m"},    {974, "950", "m"},     {974.9, "950", "m"},
        {975, "1.0", "km"},  {99999, "100.0", "km"}, {123456, "123", "km"}, {-3, "0", "m"},
        {4, "0", "m"},       {5, "10", "m"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.metres);
        dialog->UpdateManeuverPanel({Turn(2)}, CFixed(c.metres), CFixed(-1.0));
        EXPECT_EQ(Text(dialog->GetLabel(u"distance").GetText()), c.number);
        EXPECT_EQ(Text(dialog->GetLabel(u"distUnits").GetText()), c.unit);
        // The application's traffic check reads the distance, never below 0.
        EXPECT_EQ(GetNavManoeuvreDistance().raw, CFixed(std::max(c.metres, 0.0)).raw);
    }
}

// The arrival time is the local time of day plus the remaining time, wrapped at midnight: 23:30
// plus 1:00 gives 0:30, and 25:00 gives 0:30 as well. The remaining time itself is not wrapped and
// drops its seconds, so 59 s shows 0:00. Negative values count as 0.
TEST_F(NavPanels, ArrivalPanelOnAFixedClockAndZone)
{
    ScopedTimeZone zone("UTC");
    plat::ScopedFakeClock clock(1000, Utc(2026, 3, 4, 23, 30, 0));
    struct Case
    {
        double metres, seconds;
        const char* distance;
        const char* remaining;
        const char* arrival;
    };
    // The unit follows the unrounded distance: 999.6 m is below 1000 and so prints as 1000m, while
    // 1000 m prints as 1.0km. In the last row 84600 s of the day plus 2147483647 s is past the i32
    // range; summed in a wider type and taken modulo 86400 it leaves 9847 s, which is 2:44.
    const Case cases[] = {
        {999.6, 3600, "1000m", "1:00", "0:30"},
        {1000, 0, "1.0km", "0:00", "23:30"},
        {999999, 59, "1000.0km", "0:00", "23:30"},
        {1000000, 90000, "1000km", "25:00", "0:30"},
        {-5, -100, "0m", "0:00", "23:30"},
        // The day's seconds plus a remaining time near the largest one.
        {10, 2147483647.0, "10m", "596523:14", "2:44"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        dialog->UpdateArrivalPanel(CFixed(c.metres), CFixed(c.seconds));
        EXPECT_EQ(Text(dialog->GetLabel(u"arrivalDist").GetText()), c.distance);
        EXPECT_EQ(Text(dialog->GetLabel(u"estTime").GetText()), c.remaining);
        EXPECT_EQ(Text(dialog->GetLabel(u"arrivalTime").GetText()), c.arrival);
    }
}

TEST_F(NavPanels, RouteStatusWarnsForItsStatusesAndFlags)
{
    struct Case
    {
        const char16_t* id;
        u32 flags;
        bool warning;
        bool altButtonsOff;
    };
    // Three statuses warn by themselves. For the others a flag decides: 0x20 and 0x8 bring the
    // warning, while 0x2 brings none and runs the command that switches the alternative route
    // buttons off. A null id is handled like an empty one.
    const Case cases[] = {
        {u"status_unreachable", 0, true, false},
        {u"status_wait_gps", 0, true, false},
        {u"status_start_far_from_road", 0, true, false},
        {u"status_ready", 0, false, false},
        {u"status_ready", 0x20, true, false},
        {u"status_complete", 0x8, true, false},
        {u"status_complete", 0x2, false, true},
        {nullptr, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Text(CStr(c.id ? c.id : u"(null)")) + " " + std::to_string(c.flags));
        // Guidance first: the status empties it.
        dialog->UpdateManeuverPanel({Turn(2)}, CFixed::FromInt(300), CFixed());
        dialog->UpdateArrivalPanel(CFixed::FromInt(3000), CFixed::FromInt(600));
        // Cleared after the two panel updates, so the comparison below sees just what
        // UpdateRouteStatus runs.
        m_frame.m_executed.clear();
        dialog->UpdateRouteStatus(c.id, c.flags);

        const CStr id(c.id ? c.id : u"");
        EXPECT_EQ(dialog->GetStatusTextId(), id);
        // With an empty id the slot holds no status picture, and SlotImage gives back the slot's
        // own name.
        EXPECT_EQ(SlotImage(dialog->GetPicture(u"waitStatus"), u"contents"), id.IsEmpty() ? CStr(u"contents") : id);
        CLabel& warning = dialog->GetLabel(u"lbWarnMessage");
        EXPECT_EQ(warning.IsVisible(), c.warning);
        // The label holds the status id itself, and no text at all when there is no warning.
        EXPECT_EQ(warning.GetText(), c.warning ? id : CStr());
        // The comparison covers the whole list: a case that expects the command fails if another
        // one runs beside it.
        EXPECT_EQ(m_frame.m_executed == std::vector<std::string>{"EnableAltWholeRouteButtons FALSE"}, c.altButtonsOff);
        for (const char16_t* name : {u"distance", u"distUnits", u"arrivalDist", u"arrivalTime", u"estTime"})
            EXPECT_TRUE(dialog->GetLabel(name).GetText().IsEmpty()) << Text(CStr(name));
        EXPECT_FALSE(dialog->GetPicture(u"direction_1").IsVisible());
        EXPECT_TRUE(dialog->GetGuidanceBar(true).IsVisible());
        EXPECT_FALSE(dialog->GetGuidanceBar(false).IsVisible());
        EXPECT_TRUE(IsMapRenderRequested());
    }
    // The next guidance clears the status.
    dialog->UpdateRouteStatus(u"status_unreachable", 0);
    // The arrival update alone is enough to leave the status; no manoeuvre update is needed.
    dialog->UpdateArrivalPanel(CFixed::FromInt(10), CFixed::FromInt(10));
    EXPECT_TRUE(dialog->GetStatusTextId().IsEmpty());
    EXPECT_FALSE(dialog->GetLabel(u"lbWarnMessage").IsVisible());
}

// Values are in thousandths, the text in percent with one decimal and the bar in whole percent:
// 427 is written as 42.7%. The throttle compares the clock with the last drawn value, so the order
// of the Advance calls decides which values get through.
TEST_F(NavPanels, RoutingProgressIsThrottledClampedAndEnds)
{
    plat::ScopedFakeClock clock(10000);
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    const i32 box = dialog->GetInfoBoxId(CNavDialog::kBoxProgress);

    // Without progress mode nothing is drawn.
    dialog->ShowRoutingProgress(500);
    EXPECT_EQ(dialog->GetProgressDrawCount(), 0);

    dialog->BeginRoutingProgress();
    EXPECT_TRUE(dialog->IsRoutingProgressMode());
    EXPECT_FALSE(dialog->IsEnabled());
    EXPECT_TRUE(dialog->GetWaitProgress().IsVisible());
    // The start counts as the last update.
    dialog->ShowRoutingProgress(5);
    EXPECT_EQ(dialog->GetProgressDrawCount(), 0);
    // The mode began at 10000 and the value 5 came at that same tick, so it was dropped. At 10600
    // more than 500 ms have passed and 10 is drawn; 20 follows at the same tick and is dropped.
    clock.Advance(600);
    dialog->ShowRoutingProgress(10);
    // Within 500 ms of the last value: not drawn.
    dialog->ShowRoutingProgress(20);
    EXPECT_EQ(dialog->GetProgressDrawCount(), 1);
    EXPECT_EQ(Text(renderer.FindInfoBox(box)->text), "1.0%");
    EXPECT_TRUE(renderer.FindInfoBox(box)->shown);
    // The end is never held back.
    dialog->ShowRoutingProgress(1000);
    EXPECT_EQ(dialog->GetProgressDrawCount(), 2);
    EXPECT_EQ(Text(renderer.FindInfoBox(box)->text), "100.0%");
    EXPECT_EQ(renderer.FindInfoBox(box)->progress, 100);

    // Values outside 0..1000 are held at the ends, for the bar and the text.
    clock.Advance(600);
    // Below 1000 the throttle applies, so this value needs the 600 ms before it. The 1500 that
    // follows at the same tick is drawn all the same, since it counts as the end.
    dialog->ShowRoutingProgress(-5);
    EXPECT_EQ(Text(renderer.FindInfoBox(box)->text), "0.0%");
    EXPECT_EQ(renderer.FindInfoBox(box)->progress, 0);
    dialog->ShowRoutingProgress(1500);
    EXPECT_EQ(Text(renderer.FindInfoBox(box)->text), "100.0%");
    EXPECT_EQ(renderer.FindInfoBox(box)->progress, 100);
    clock.Advance(600);
    dialog->ShowRoutingProgress(427);
    EXPECT_EQ(Text(renderer.FindInfoBox(box)->text), "42.7%");

    // The info box is found by its id and only hidden at the end, so it can still be looked up
    // here.
    dialog->EndRoutingProgress(false);
    EXPECT_FALSE(dialog->IsRoutingProgressMode());
    EXPECT_TRUE(dialog->IsEnabled());
    EXPECT_FALSE(renderer.FindInfoBox(box)->shown);
    EXPECT_EQ(dialog->GetLabel(u"smallBarText").GetAlignment(), 8);
}

// The two names share one line only if all three settings are on and neither name is empty.
// Otherwise the next street goes in brackets to its own box, even with nextRoadName off, and an
// empty next street leaves that box empty without brackets.
TEST(StreetLine, CompositionBySettingAndNextStreet)
{
    struct Case
    {
        bool oneLine, roadName, nextRoadName;
        const char* first;
        const char* next;
        const char* current;
        const char* nextBox;
    };
    const Case cases[] = {
        {true, true, true, "Main", "Elm", "Main -> Elm", ""},
        {true, true, true, "Main", "", "Main", ""},
        {true, true, false, "Main", "Elm", "Main", "( Elm )"},
        {true, false, true, "Main", "Elm", "Main", "( Elm )"},
        {false, true, true, "Main", "Elm", "Main", "( Elm )"},
        {false, true, true, "Main", "", "Main", ""},
        {true, true, true, "", "Elm", "", "( Elm )"},
    };
    for (const Case& c : cases)
    {
        const StreetLineTexts line =
            ComposeStreetLine(Wide(c.first), Wide(c.next), c.oneLine, c.roadName, c.nextRoadName);
        EXPECT_EQ(Text(line.current), c.current) << c.oneLine << c.roadName << c.nextRoadName << c.first << c.next;
        EXPECT_EQ(Text(line.next), c.nextBox) << c.oneLine << c.roadName << c.nextRoadName << c.first << c.next;
    }
}

// The text before the bar goes to the first box and the text after it to the second; the part from
// "~" on is not shown. UpdateStreetNameText fills the boxes and takes the speed limit from
// shapeValue, but leaves showing the boxes to the SetDispStreetName command.
TEST_F(NavPanels, StreetLineShowsTheLinkAndIgnoresOverlongNames)
{
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    auto box = [&](i32 role) { return Text(renderer.FindInfoBox(dialog->GetInfoBoxId(role))->text); };
    CLinkInfo link;
    link.id = 7;
    link.name = u"Ring|Hauptstrasse~alt";
    link.shapeValue = 50;
    m_frame.m_executed.clear();
    dialog->UpdateStreetNameText(&link);
    EXPECT_EQ(box(CNavDialog::kBoxFirstStreet), "Ring");
    EXPECT_EQ(box(CNavDialog::kBoxSecondStreet), "Hauptstrasse");
    EXPECT_EQ(box(CNavDialog::kBoxThirdStreet), "");
    EXPECT_EQ(m_frame.m_executed, std::vector<std::string>{"SetDispStreetName"});
    EXPECT_EQ(dialog->GetCurrentSpeedLimit(), 50);
    EXPECT_EQ(renderer.m_speedLimit, 50);

    // 257 characters: nothing changes, not even the limit.
    CLinkInfo overlong;
    overlong.id = 8;
    overlong.name = CStr(std::u16string(257, u'x').c_str());
    overlong.shapeValue = 30;
    m_frame.m_executed.clear();
    // The earlier link's name and limit must still stand, and with no command run the boxes are
    // not laid out again. A null link has the same effect on the limit.
    dialog->UpdateStreetNameText(&overlong);
    EXPECT_EQ(box(CNavDialog::kBoxSecondStreet), "Hauptstrasse");
    EXPECT_EQ(dialog->GetCurrentSpeedLimit(), 50);
    EXPECT_TRUE(m_frame.m_executed.empty());
    dialog->UpdateStreetNameText(nullptr);
    EXPECT_EQ(dialog->GetCurrentSpeedLimit(), 50);

    // A chained code without an address database: no limit. Bit 15 is not
    // part of a plain limit.
    link.shapeValue = 0x8000 | 30;
    // 0x8000 | 30 is 32798; without bit 15 it is 30, below 256 and so a plain limit. 256 + 3 is
    // 259, which is a chained code and gives 0. The link id stays 7 throughout, so the limit must
    // be read again even when the id has not changed.
    dialog->UpdateStreetNameText(&link);
    EXPECT_EQ(dialog->GetCurrentSpeedLimit(), 30);
    link.shapeValue = 256 + 3;
    dialog->UpdateStreetNameText(&link);
    EXPECT_EQ(dialog->GetCurrentSpeedLimit(), 0);
    EXPECT_EQ(renderer.m_speedLimit, 0);

    dialog->ClearStreetNameText();
    EXPECT_EQ(box(CNavDialog::kBoxFirstStreet), "");
    EXPECT_EQ(box(CNavDialog::kBoxSecondStreet), "");
}

// The second street box is on top, then the first and the third. Each row with text starts one
// pixel below the end of the row above: height 18 from 0 puts the next at 19.
TEST_F(NavPanels, StreetBoxesStackInRowsOfTheirShownTexts)
{
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    const i32 second = dialog->GetInfoBoxId(CNavDialog::kBoxSecondStreet);
    const i32 first = dialog->GetInfoBoxId(CNavDialog::kBoxFirstStreet);
    const i32 third = dialog->GetInfoBoxId(CNavDialog::kBoxThirdStreet);
    renderer.SetInfoBoxText(second, CStr(u"Hauptstrasse"));
    renderer.SetInfoBoxText(first, CStr());
    renderer.SetInfoBoxText(third, CStr(u"( Elm )"));
    dialog->UpdateStreetNameBox(true, true, true, true);
    const CRect& map = GetNavMapRect();
    const i32 width = IsHighResScreen() ? (map.right - map.left) / 2 : map.right - map.left;
    const InfoBox* a = renderer.FindInfoBox(second);
    const InfoBox* c = renderer.FindInfoBox(third);
    // An empty box still counts as shown; it merely takes no height in the stack.
    EXPECT_TRUE(a->shown && renderer.FindInfoBox(first)->shown && c->shown);
    EXPECT_EQ(a->y, 0);
    EXPECT_EQ(a->height, 18);
    EXPECT_EQ(a->width, width);
    // The empty box takes no row.
    EXPECT_EQ(c->y, 19);
    EXPECT_EQ(c->height, 16);

    // With just the second argument on, the second street box stays and both others are hidden,
    // although the third still holds a text.
    dialog->UpdateStreetNameBox(false, true, false, false);
    EXPECT_TRUE(renderer.FindInfoBox(second)->shown);
    EXPECT_FALSE(renderer.FindInfoBox(first)->shown);
    EXPECT_FALSE(renderer.FindInfoBox(third)->shown);
}

// The speed sign against a limit of 50 with the tolerance 10 %: 55 km/h is
// within it; 20 % (the speed warning settings' row "20%") moves the warning
// from above 55 to above 60 km/h.
TEST_F(NavPanels, SpeedSignByToleranceAndWarningMode)
{
    // Local settings under the names the dialog reads. Each case sets the tolerance and noRestr;
    // noRestr holds back the command but leaves the picture as it is.
    CIntCVar tolerance(u"spdrestrdlg.tolerance", 10);
    CBoolCVar noRestr(u"spdrestrdlg.noRestr", false);
    CBoolCVar enabled(u"spdrestrdlg.spdRestrEnabled", true);
    g_navMode.Set(1);
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    CLinkInfo link;
    link.id = 1;
    link.name = u"Main";
    struct Case
    {
        i32 tolerance; // percent
        u16 limit;
        float speed; // m/s
        bool noWarning;
        i32 shown;
        const char* image;
        bool hit;
    };
    // Speeds are compared in whole km/h: 16.7 m/s is 60.12, shown as 60, and still within 50 plus
    // 20 %. At or below the limit the sign is "under", up to the threshold "near", above it
    // "over". With tolerance 0 the "near" range vanishes, so 51 is already over. Limit 0 means
    // none, so 144 km/h does not warn.
    const Case cases[] = {
        {10, 50, 13.9f, false, 50, "speed_sign_under.png", false},
        {10, 50, 15.3f, false, 55, "speed_sign_near.png", false},
        {10, 50, 15.6f, false, 56, "speed_sign_over.png", true},
        {10, 50, 15.6f, true, 56, "speed_sign_over.png", false},
        {10, 0, 40.0f, false, 144, "speed_sign_under.png", false},
        {20, 50, 13.9f, false, 50, "speed_sign_under.png", false},
        {20, 50, 14.2f, false, 51, "speed_sign_near.png", false},
        {20, 50, 15.6f, false, 56, "speed_sign_near.png", false},
        {20, 50, 16.7f, false, 60, "speed_sign_near.png", false},
        {20, 50, 16.95f, false, 61, "speed_sign_over.png", true},
        {20, 50, 16.95f, true, 61, "speed_sign_over.png", false},
        {0, 50, 14.2f, false, 51, "speed_sign_over.png", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.tolerance) + "% " + std::to_string(c.limit) + " " + std::to_string(c.speed));
        tolerance.Set(c.tolerance);
        noRestr.Set(c.noWarning);
        link.shapeValue = c.limit;
        // The limit reaches the sign through the link: this call stores it, and
        // UpdateSpeedLimitSign compares the speed with the stored value.
        dialog->UpdateStreetNameText(&link);
        for (int position = 0; position < 2; position++)
        {
            // Cleared for both positions, so each must post exactly one command; a warning given
            // just once per crossing would fail at position 1.
            m_frame.m_posted.clear();
            dialog->UpdateSpeedLimitSign(c.speed);
            EXPECT_EQ(dialog->GetSpeedShown(), c.shown);
            EXPECT_EQ(Text(renderer.m_speedSignImage), c.image);
            // Queued on every position above the threshold.
            EXPECT_EQ(m_frame.m_posted == std::vector<std::string>{"SpeedLimitHit"}, c.hit) << position;
        }
    }
    EXPECT_EQ(renderer.m_showSpeedSign, 1u);
    enabled.Set(false);
    // 10 m/s is 36 km/h. The panel still gets the speed with the sign switched off, as the label
    // checked below shows.
    dialog->UpdateSpeedLimitSign(10.0f);
    EXPECT_EQ(renderer.m_showSpeedSign, 0u);

    // Navigation mode writes the speed into the panel; map mode hands it to
    // the renderer.
    EXPECT_EQ(Text(dialog->GetLabel(u"currentSpeed").GetText()), "36");
    EXPECT_TRUE(dialog->GetLabel(u"currentSpeed").IsVisible());
    g_navMode.Set(0);
    dialog->UpdateSpeedLimitSign(5.0f);
    EXPECT_EQ(renderer.m_speed, 18);
    EXPECT_EQ(renderer.m_speed2, 0);
}

TEST_F(NavPanels, SignalAndSatellitePicturesByScreenShape)
{
    struct Case
    {
        i32 width, height;
        const char* signal;
        const char* satellite;
    };
    // 800 x 480 is a landscape class; the satellite picture takes "_l" on the
    // other layouts.
    const Case cases[] = {
        {800, 480, "nav_signal3_l", "nav_satellite"},
        {480, 800, "nav_signal3", "nav_satellite_l"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.signal);
        SetDeviceScreenSize(c.width, c.height);
        // The case before ends with signal 3, so the state first drops to 0; then both the signal
        // and the satellite state change under the new screen shape.
        dialog->SetSignalState(0, false);
        dialog->UpdateSignalIcons();
        dialog->SetSignalState(3, true);
        dialog->UpdateSignalIcons();
        EXPECT_EQ(Text(SlotImage(dialog->GetPicture(u"gpsSignal"), u"contents")), c.signal);
        EXPECT_EQ(Text(SlotImage(dialog->GetPicture(u"gpsIcon"), u"contents")), c.satellite);
        dialog->SetSignalState(3, false);
        dialog->UpdateSignalIcons();
        // The "no_" goes in after the four characters of "nav_": nav_satellite_l becomes
        // nav_no_satellite_l.
        EXPECT_EQ(Text(SlotImage(dialog->GetPicture(u"gpsIcon"), u"contents")),
                  std::string(c.satellite).replace(4, 0, "no_"));
    }
    // The screen size is shared state and the last case leaves it at 480 x 800, so it is put back.
    SetDeviceScreenSize(800, 480);
}

TEST_F(NavPanels, StartUpRedrawOnceASecondAfterActivation)
{
    plat::ScopedFakeClock clock(5000);
    // The show activated the dialog once.
    EXPECT_EQ(dialog->GetStartupRedrawCounter(), -2);
    // The wait begins with the first tick, not with the activation. The counter then holds a value
    // far below the -2 it had before, and 0 once the redraw is done.
    dialog->OnTick(0);
    EXPECT_LT(dialog->GetStartupRedrawCounter(), -10);
    Frame(0);
    SetMapRenderRequested(false);
    // Exactly 1000 ms is not enough; the redraw comes with the first tick after more than that.
    clock.Advance(1000);
    dialog->OnTick(0);
    EXPECT_FALSE(IsMapRenderRequested());
    clock.Advance(1);
    dialog->OnTick(0);
    EXPECT_TRUE(IsMapRenderRequested());
    EXPECT_EQ(dialog->GetStartupRedrawCounter(), 0);
    SetMapRenderRequested(false);
    clock.Advance(5000);
    // Once the counter is 0 the start-up redraw is finished for good: activating the dialog again
    // does not bring back the -2 or start another wait.
    dialog->SetActive(false);
    dialog->SetActive(true);
    SetMapRenderRequested(false);
    dialog->OnTick(0);
    EXPECT_EQ(dialog->GetStartupRedrawCounter(), 0);
}

TEST_F(NavPanels, StartUpRedrawWithATickBeyondTheI32Range)
{
    // 0x90000000 is 2415919104, above the largest i32 of 2147483647 and negative if read as one.
    // The elapsed 1001 ms must still come out right, or the redraw would be missed.
    plat::ScopedFakeClock clock(0x90000000u);
    dialog->OnTick(0);
    SetMapRenderRequested(false);
    clock.Advance(1001);
    dialog->OnTick(0);
    EXPECT_TRUE(IsMapRenderRequested());
    EXPECT_EQ(dialog->GetStartupRedrawCounter(), 0);
}

TEST_F(NavPanels, BatteryFromThePowerSupplyOnlyOnRequest)
{
    TempDir dir;
    // Rebuilds the folder in the layout Linux uses for power supplies: one folder per supply, with
    // a type file and values ending in a newline. The old folder is removed first, so nothing from
    // the previous state is left to be read.
    auto supplies = [&](const char* mains, const char* capacity) {
        std::filesystem::remove_all(dir.Path("ps"));
        ASSERT_TRUE(dir.WriteFile("ps/AC/type", "Mains\n"));
        ASSERT_TRUE(dir.WriteFile("ps/AC/online", std::string(mains) + "\n"));
        ASSERT_TRUE(dir.WriteFile("ps/BAT0/type", "Battery\n"));
        ASSERT_TRUE(dir.WriteFile("ps/BAT0/capacity", std::string(capacity) + "\n"));
    };
    plat::SetPowerSupplyFolder(dir.Path("ps"));
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    supplies("1", "42");
    // A tick without a request does not read the folder, so the level keeps its starting value of
    // -1.
    dialog->OnTick(0);
    EXPECT_EQ(renderer.m_batteryLevel, -1);
    dialog->RequestBatteryRefresh();
    dialog->OnTick(0);
    // With the mains online the renderer gets 111 in place of the capacity of 42; the capacity
    // appears once the mains are off.
    EXPECT_EQ(renderer.m_batteryLevel, 111);
    supplies("0", "42");
    dialog->OnTick(0);
    EXPECT_EQ(renderer.m_batteryLevel, 111);
    dialog->RequestBatteryRefresh();
    SetMapRenderRequested(false);
    dialog->OnTick(0);
    EXPECT_EQ(renderer.m_batteryLevel, 42);
    EXPECT_TRUE(IsMapRenderRequested());
    // The folder is set for the whole process, so it is reset before other tests run.
    plat::SetPowerSupplyFolder(std::string());
}

TEST_F(NavPanels, ClockShowsTheFixTimeInTheLocalZone)
{
    // In a POSIX zone text the sign is reversed: "CET-1" lies one hour ahead of UTC. It names no
    // summer time, so 08:00 UTC is 09:00 on every date.
    ScopedTimeZone zone("CET-1");
    plat::ScopedFakeClock clock(1000, Utc(2026, 1, 10, 8, 0, 0));
    g_navMode.Set(0);
    dialog->OnTick(250);
    EXPECT_EQ(Text(dialog->GetLabel(u"timeLabel").GetText()), "09:00:00");

    // A fix with its UTC time: shown in the same zone, no jump.
    CGpsFix fix;
    // The mask says which fields of the fix are filled in; here it is the time alone.
    fix.mask = FIX_TIME;
    int64_t count = 0;
    ASSERT_TRUE(DateToSeconds(count, 2026, 1, 10, 12, 34, 56));
    fix.time = static_cast<uint64_t>(count);
    dialog->SetHeldFix(fix);
    // The label is rewritten once the tick times add up to 250 ms. After 100 the old text still
    // stands; the next 150 complete the interval and bring 12:34:56 UTC as 13:34:56.
    dialog->OnTick(100);
    EXPECT_EQ(Text(dialog->GetLabel(u"timeLabel").GetText()), "09:00:00");
    dialog->OnTick(150);
    EXPECT_EQ(Text(dialog->GetLabel(u"timeLabel").GetText()), "13:34:56");

    // Activation forgets the fix's fields: the local time again.
    dialog->SetActive(true);
    dialog->OnTick(250);
    EXPECT_EQ(Text(dialog->GetLabel(u"timeLabel").GetText()), "09:00:00");
    dialog->ClearClockText();
    EXPECT_TRUE(dialog->GetLabel(u"timeLabel").GetText().IsEmpty());

    // Navigation mode leaves the clock alone.
    g_navMode.Set(1);
    // The label was emptied in map mode just before, so a clock still written in navigation mode
    // would show up here.
    dialog->OnTick(250);
    EXPECT_TRUE(dialog->GetLabel(u"timeLabel").GetText().IsEmpty());
}
} // namespace
