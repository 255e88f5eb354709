// The application's handler of a picked location on the kit's maps: an
// address of the Berlin address database typed into the address screen and
// chosen, then shown on the map, navigated to (a route laid from the GPS
// position), or saved as home (and offered again by "Home CHOOSE"); a
// coordinates pick; a stored home picked and changed; the main menu's pick
// label; the application-type switch's smoother values; the GPS position as
// home before and after a fix.
#include "dialogs/destination/coords_dialog.h"
#include "dialogs/destination/destination_handover.h"
#include "dialogs/destination/favorites_dialogs.h"
#include "dialogs/destination/home_office_dialog.h"
#include "dialogs/destination/house_num_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "dialogs/menus/confirm_dialog.h"
#include "dialogs/route/route_editor_dialog.h"
#include "dialogs/route/routing_dialog.h"
#include "navcon/nav_controller.h"
#include "navcon/position_smoother.h"
#include "navscreen/nav_dialog.h"
#include "render/map_renderer.h"
#include "routeplan/route_plan.h"
#include "routeplan/route_points.h"
#include "routing/routing_state.h"
#include "scene/map_view.h"
#include "tests/dialogs/destination/destination_env.h"

#include <deque>

namespace
{
// What the confirmation box showed each time it opened.
struct BoxSeen
{
    i32 type = -1;
    std::string message;
    std::string picture;
    bool pictureShown = false;
};

class PickedLocation : public DestinationTest
{
protected:
    void SetUp() override
    {
        g_home.Get() = CGeoPoint();
        g_office.Get() = CGeoPoint();
        g_routePlan.Get() = RoutePlan();
        DestinationTest::SetUp();
        if (IsSkipped())
            return;
        SetMaxFrames(300);
        plat::OpenNamedEvent(navcon::kCanStartRoutingEvent, false, false)->Reset();
    }
    void TearDown() override
    {
        DestinationTest::TearDown();
        ReleasePickHandler();
        CRecentDestinations::Instance().Clear();
        g_home.Get() = CGeoPoint();
        g_office.Get() = CGeoPoint();
        g_routePlan.Get() = RoutePlan();
    }

    // Runs steps as RunSteps does; while the confirmation box is up, it is
    // answered from answers (0: closed without an answer) and recorded.
    void Run(std::vector<std::function<bool()>> steps)
    {
        size_t next = 0;
        bool inStep = false;
        app->script = [&](int) {
            CConfirmDialog& box = app->GetConfirmDialog();
            // An answer closes the box a frame or two later.
            if (!box.IsOpen())
                closing = false;
            if (box.IsOpen())
            {
                if (!closing)
                {
                    Record(box);
                    closing = true;
                    const i32 answer = answers.empty() ? 0 : answers.front();
                    if (!answers.empty())
                        answers.pop_front();
                    if (answer >= 10)
                    {
                        CStr button(u"p2_btn");
                        button += static_cast<char16_t>(u'0' + answer - 10);
                        box.GetControlByName(button)->OnClick();
                    }
                    else
                    {
                        // Closed at once: the next showing is a new one.
                        CloseTopDialog();
                        closing = false;
                    }
                }
                return;
            }
            if (inStep || next >= steps.size() || app->GetPendingTestKeys().IsNotEmpty())
                return;
            inStep = true;
            if (steps[next]())
                next++;
            inStep = false;
        };
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(next, steps.size()) << "the frames ran out at step " << next;
    }
    void Record(CConfirmDialog& box)
    {
        BoxSeen seen;
        seen.type = box.GetType();
        seen.message = Narrow(dynamic_cast<CLabel*>(box.GetControlByName(u"p2_ctext"))->GetText());
        CControl* picture = box.GetControlByName(u"p2_pict");
        seen.picture = Narrow(picture->MapImageName(u"contents"));
        seen.pictureShown = picture->IsVisible();
        boxes.push_back(seen);
    }

    // The steps that type "max-" into the street search of "AddressBook
    // CHOOSE" opened from the destination menu, take Max-Born-Straße
    // itself (no house number) and confirm it: the pick reaches the
    // application's handler.
    std::vector<std::function<bool()>> ChooseMaxBornStrasse()
    {
        return Then({[&] {
                        ExecuteCommand(u"MainMenu menu_navigation_dest_title");
                        ExecuteCommand(u"AddressBook CHOOSE");
                        EXPECT_TRUE(HasPickHandler());
                        CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
                        return true;
                    }},
                    ChooseStreet(u"max-", 0, "Max-Born-Straße"));
    }
    // The steps that type the keys into the open street search, take the
    // street of that row (no house number; named so when a name is given)
    // and confirm it.
    std::vector<std::function<bool()>> ChooseStreet(const char16_t* typedKeys, u32 row, const std::string& street)
    {
        const CStr keys(typedKeys);
        return {[this, keys, row, street] {
                    if (GetTopDialog() == &List() && typed < keys.GetLength())
                    {
                        if (!leaving)
                            CSignal::EmitNoArgs(List().GetControlByName(u"backButton")->m_onClicked);
                        leaving = true;
                        return false;
                    }
                    leaving = false;
                    if (typed < keys.GetLength())
                    {
                        if (GetTopDialog() == &Lookup())
                        {
                            // A street chosen before is not typed on.
                            if (typed == 0)
                                Lookup().ClearInput(false);
                            ExecuteCommand((CStr(u"TestKeys ") + keys.Mid(typed++, 1)).GetString());
                        }
                        return false;
                    }
                    if (GetTopDialog() == &Lookup())
                        CSignal::EmitNoArgs(Lookup().GetOkButton().m_onClicked);
                    if (GetTopDialog() != &List())
                        return false;
                    List().SelectRow(row);
                    streetName = Narrow(Address().m_streetEdit.GetText());
                    if (!street.empty())
                        EXPECT_EQ(streetName, street);
                    CSignal::EmitNoArgs(app->GetHouseNumDialog().GetControlByName(u"dontCareButton")->m_onClicked);
                    typed = 0;
                    return true;
                },
                [this] {
                    if (GetTopDialog() != &Address())
                        return false;
                    chosen = CGeoPoint(g_addrGeoLat.Get(), g_addrGeoLon.Get());
                    CSignal::EmitNoArgs(Address().m_nextButton.m_onClicked);
                    return true;
                }};
    }

    static std::vector<std::function<bool()>> Then(std::vector<std::function<bool()>> a,
                                                   const std::vector<std::function<bool()>>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    std::deque<i32> answers;
    std::vector<BoxSeen> boxes;
    bool closing = false;
    u32 typed = 0;
    bool leaving = false;
    CGeoPoint chosen;
    std::string streetName;
    CommandRecorder commands;
};

size_t LegCount(navcon::CNavController& controller)
{
    navcon::CRoutingState& state = controller.GetRoutingState();
    plat::CountedCsLock lock(state.GetRouteLock());
    size_t withLinks = 0;
    for (const navcon::RouteLeg& leg : state.m_legs)
        withLinks += leg.segments.empty() ? 0 : 1;
    return withLinks;
}

CGpsFix FixAt(const CGeoPoint& point, float speed)
{
    CGpsFix fix;
    fix.mask = FIX_POSITION | FIX_TYPE | FIX_SPEED;
    fix.fixType = 2;
    fix.latitude = static_cast<float>(CGeoPoint::UnitsToDegrees(point.lat).ToDouble());
    fix.longitude = static_cast<float>(CGeoPoint::UnitsToDegrees(point.lon).ToDouble());
    fix.speed = speed;
    return fix;
}
} // namespace

// The question shows the address's name and icon; show on the map centres
// the map on it with the destination marker and names the place.
TEST_F(PickedLocation, AnAddressShownOnTheMap)
{
    answers = {10};
    std::vector<std::function<bool()>> steps = ChooseMaxBornStrasse();
    auto first = steps[0];
    steps[0] = [&, first] {
        commands.Watch({u"CloseMenu", u"SetGPSCentering", u"SetMapMode", u"CheckLayer", u"ExecuteChanges"});
        return first();
    };
    bool centred = false;
    bool marked = false;
    steps.push_back([&] {
        CMapView& view = app->GetNavDialog()->GetMapView();
        const CVector3 centre = GeoPointToVector12(chosen);
        centred = view.GetCenter().x.raw == centre.x.raw && view.GetCenter().y.raw == centre.y.raw;
        MapMarker marker;
        marked = view.GetRenderer().FindMapPoint(DestinationMarkerId(), marker) && marker.visible &&
                 marker.position.lat == chosen.lat && marker.position.lon == chosen.lon;
        return true;
    });
    Run(steps);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, 4);
    EXPECT_EQ(boxes[0].message, "Berlin, Max-Born-Straße");
    EXPECT_EQ(boxes[0].picture, "icon_addr");
    EXPECT_TRUE(boxes[0].pictureShown);
    // The tick's own "ExecuteChanges" may follow.
    const std::vector<std::string> mapCommands = {"CloseMenu", "SetGPSCentering 0",
                                                  "SetMapMode +Berlin$Max-Born-Straße", "CheckLayer",
                                                  "ExecuteChanges"};
    ASSERT_GE(commands.log.size(), mapCommands.size());
    EXPECT_EQ(std::vector<std::string>(commands.log.begin(), commands.log.begin() + 5), mapCommands);
    EXPECT_TRUE(centred);
    EXPECT_TRUE(marked);
}

// Navigate: the route editor's only destination after the GPS start, the
// route question, and a route laid once the receiver gives a position.
TEST_F(PickedLocation, AnAddressNavigatedToGetsARoute)
{
    SetMaxFrames(3000);
    FrameRunOptions o = app->GetRunOptions();
    o.idleWaitMs = 5;
    app->SetRunOptions(o);
    answers = {11};
    bool questionShown = false;
    bool laid = false;
    // About 600 m west of the street's point, in Adlershof.
    Run(Then(ChooseMaxBornStrasse(),
             {[&] {
                  commands.Watch({u"SetNavMode", u"StopSimulation"});
                  questionShown = GetTopDialog() == &app->GetRoutingDialog();
                  if (questionShown)
                      app->GetRoutingDialog().OnChooseFastest();
                  return true;
              },
              [&] {
                  CGeoPoint start = chosen;
                  start.lon -= 30000;
                  app->TakeGpsFix(FixAt(start, 5.0f));
                  if (LegCount(*app->GetNavController()) == 0)
                      return false;
                  laid = true;
                  return true;
              }}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(questionShown);
    const RoutePlan& plan = g_routePlan.Get();
    ASSERT_EQ(plan.points.size(), 2u);
    EXPECT_EQ(plan.startFromGps, 1);
    EXPECT_EQ(WideToUtf8String(plan.points[1].text), "Berlin, Max-Born-Straße");
    EXPECT_EQ(WideToUtf8String(plan.points[1].icon), "icon_addr");
    EXPECT_EQ(plan.points[1].position.lat, chosen.lat);
    EXPECT_FALSE(IsDestinationWanted());
    EXPECT_TRUE(laid) << "no route was laid";
}

// More, then home: the second question, home stored, the dialogs closed down
// to the destination menu and "Home CHOOSE" queued, which offers the new home
// (a home pick: the first box's type 3).
TEST_F(PickedLocation, AnAddressSavedAsHomeIsOfferedByHomeChoose)
{
    answers = {12, 10, 0};
    std::vector<std::string> ran;
    Run(Then(ChooseMaxBornStrasse(), {[&] {
                 // "Home CHOOSE" ran in this frame, its box answered.
                 return boxes.size() == 3;
             }}));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].type, 4);
    EXPECT_EQ(boxes[1].type, 5);
    EXPECT_EQ(boxes[1].message, "Berlin, Max-Born-Straße");
    EXPECT_EQ(boxes[2].type, 3);
    EXPECT_EQ(boxes[2].picture, "icon_home");
    EXPECT_EQ(boxes[2].message.substr(0, 6), "Home [") << boxes[2].message;
    EXPECT_EQ(g_home.Get().lat, chosen.lat);
    EXPECT_EQ(g_home.Get().lon, chosen.lon);
    EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
}

// The favourite search near an address, from the destination menu, with the
// address chosen in the real address screen: the point comes back to the
// search (no destination question, the route plan left alone) and its
// favourites are listed; leaving the list with OK opens the address choice
// again, and a second choice lists them again.
TEST_F(PickedLocation, FavouritesNearAnAddressChosenInTheAddressScreen)
{
    CFavTypeDialog& search = app->GetFavTypeDialog();
    CFavListDialog& list = app->GetFavListDialog();
    const size_t planPoints = g_routePlan.Get().points.size();
    std::vector<size_t> listed;
    bool placed = false;
    // Three favourites a few metres around the chosen point, added while the
    // address screen is up again with the street chosen.
    auto placeFavourites = [&] {
        if (GetTopDialog() != &Address())
            return false;
        chosen = CGeoPoint(g_addrGeoLat.Get(), g_addrGeoLon.Get());
        CFavoritesDb* set = app->GetFavorites().GetDb(u"Near");
        if (set && !placed)
        {
            placed = true;
            for (i32 i = 0; i < 3; i++)
            {
                FavoriteRecord r;
                r.name = CStr(u"Near ") + static_cast<char16_t>(u'A' + i);
                r.lat = chosen.lat + 100 * i;
                r.lon = chosen.lon - 100 * i;
                EXPECT_TRUE(set->AddFavorite(r));
            }
        }
        CSignal::EmitNoArgs(Address().m_nextButton.m_onClicked);
        return true;
    };
    auto listedHere = [&] {
        if (GetTopDialog() != &list || search.m_waitingForAddress)
            return false;
        listed.push_back(list.m_resultIds.size());
        EXPECT_FALSE(IsAppDestinationWanted());
        EXPECT_FALSE(IsDialogResultAvailable());
        return true;
    };
    const std::vector<std::function<bool()>> chooseStreet = ChooseStreet(u"max-", 0, "Max-Born-Straße");
    Run({[&] {
             ExecuteCommand(u"MainMenu menu_navigation_dest_title");
             ExecuteCommand(u"SetDestAddr CHOOSE");
             ExecuteCommand(u"Favorites CHOOSE");
             EXPECT_NE(app->GetFavorites().GetDb(u"Near"), nullptr);
             app->GetFavoritesDialog().Refresh();
             CStr select;
             select.Format(u"TestSelectRow listBox %d", app->GetFavorites().FindDb(u"Near"));
             ExecuteCommand(select);
             EXPECT_EQ(GetTopDialog(), &search);
             CSignal::EmitNoArgs(search.m_nearAddressButton.m_onClicked);
             EXPECT_EQ(GetTopDialog(), &Address());
             EXPECT_TRUE(IsDestinationWanted());
             EXPECT_FALSE(IsAppDestinationWanted());
             CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
             return true;
         },
         chooseStreet[0], placeFavourites, listedHere,
         [&] {
             // OK leaves the list: the address choice again.
             CSignal::EmitNoArgs(list.m_okButton.m_onClicked);
             return true;
         },
         [&] {
             if (GetTopDialog() != &Address())
                 return false;
             EXPECT_TRUE(search.m_waitingForAddress);
             CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
             return true;
         },
         chooseStreet[0], placeFavourites, listedHere});
    EXPECT_TRUE(boxes.empty()) << "a question came up: " << (boxes.empty() ? "" : boxes[0].message);
    EXPECT_EQ(listed, (std::vector<size_t>{3, 3}));
    EXPECT_EQ(g_routePlan.Get().points.size(), planPoints);
    // Every saved copy was restored.
    EXPECT_FALSE(PopAppDestinationWanted());
}

TEST_F(PickedLocation, CoordinatesShownOnTheMapWithThePlainMapMode)
{
    answers = {10};
    Run({[&] {
        commands.Watch({u"SetMapMode"});
        ExecuteCommand(u"Coordinates CHOOSE");
        EXPECT_TRUE(HasPickHandler());
        CCoordsDialog& coords = app->GetCoordsDialog();
        const char16_t* typed[] = {u"13", u"31", u"30", u"52", u"25", u"50"};
        for (i32 i = 0; i < CCoordsDialog::kFieldCount; i++)
            coords.GetField(i).SetText(CStr(typed[i]));
        coords.OnNextButton();
        return true;
    }});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, 4);
    EXPECT_EQ(commands.log, (std::vector<std::string>{"SetMapMode"}));
}

// A stored home picked: type 3; more opens the home and office dialog in its
// home mode, without a second question.
TEST_F(PickedLocation, AHomePickAnsweredMoreOpensTheHomeDialog)
{
    g_home.Get() = CGeoPoint(52 * 3600000 + 1600000, 13 * 3600000 + 1900000);
    answers = {12};
    Run({[&] {
        ExecuteCommand(u"MainMenu menu_navigation_dest_title");
        ExecuteCommand(u"Home CHOOSE");
        return true;
    }});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, 3);
    EXPECT_EQ(GetTopDialog(), &app->GetHomeOfficeDialog());
    EXPECT_EQ(app->GetHomeOfficeDialog().isHome, 1);
}

// The pick label of "MainMenu ARGS": the search menu shows on the map, any
// other path chooses; an installed pick handler keeps the label.
TEST_F(PickedLocation, MainMenuSetsThePickLabelUnlessAHandlerIsInstalled)
{
    struct Case
    {
        const char16_t* command;
        bool handler;
        const char* label;
    };
    const Case cases[] = {{u"MainMenu menu_find_title", false, "dlg_address_showmap"},
                          {u"MainMenu menu_navigation_dest_title", false, "dlg_address_choose"},
                          {u"MainMenu menu_find_title", true, "keep"},
                          {u"MainMenu menu_navigation_dest_title", true, "keep"},
                          {u"MainMenu", false, "keep"}};
    Run({[&] {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(WideToUtf8String(CStr(c.command)));
            while (!IsDialogStackEmpty() && GetTopDialog() != app->GetNavDialog())
                CloseTopDialog();
            ReleasePickHandler();
            if (c.handler)
                ExecuteCommand(u"AddressBook CHOOSE");
            CloseTopDialog();
            while (!IsDialogStackEmpty() && GetTopDialog() != app->GetNavDialog())
                CloseTopDialog();
            SetPickLabel(u"keep");
            ExecuteCommand(c.command);
            EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
            EXPECT_EQ(WideToUtf8String(GetPickLabel()), c.label);
        }
        return true;
    }});
}

TEST_F(PickedLocation, TourismThenDefaultMenuLeavesTheDefaultSmootherValues)
{
    Run({[&] {
        navcon::CPositionSmoother* smoother = app->GetSmoother();
        EXPECT_NE(smoother, nullptr);
        if (!smoother)
            return true;
        smoother->positionWeight = 7.0;
        smoother->slowSpeed = 9.0;
        ExecuteCommand(u"TourismMenu");
        EXPECT_EQ(smoother->positionWeight, 0.1);
        EXPECT_EQ(smoother->slowSpeed, 1.0);
        EXPECT_EQ(g_navAppType.Get(), 1);
        ExecuteCommand(u"DefaultMenu");
        EXPECT_EQ(smoother->positionWeight, 1.0);
        EXPECT_EQ(smoother->slowSpeed, 4.0);
        EXPECT_EQ(g_navAppType.Get(), 0);
        return true;
    }});
}

// "GpsAsHome" asks before it stores the position; before the first fix, and
// with a fix at 0.0/0.0, nothing is asked. The equator is a place.
TEST_F(PickedLocation, GpsAsHomeNeedsAFixWithAPosition)
{
    struct Case
    {
        const char* what;
        bool fix;
        float lat, lon;
        size_t asked;
    };
    const Case cases[] = {{"before the first fix", false, 52.43f, 13.52f, 0},
                          {"the null position", true, 0.0f, 0.0f, 0},
                          {"on the equator", true, 0.0f, 13.52f, 1},
                          {"in Berlin", true, 52.43f, 13.52f, 1}};
    Run({[&] {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            ExecuteCommand(u"ClearLostFix");
            if (c.fix)
            {
                CGpsFix fix = FixAt(CGeoPoint(), 0.0f);
                fix.latitude = c.lat;
                fix.longitude = c.lon;
                app->TakeGpsFix(fix);
            }
            const size_t before = boxes.size();
            ExecuteCommand(u"GpsAsHome");
            EXPECT_EQ(boxes.size() - before, c.asked);
        }
        return true;
    }});
}

// A wanted destination goes to the result's second position when it has one
// (a place's road access); a later plain result (an address) has none and
// goes to its own point, not to the earlier result's road access.
TEST_F(PickedLocation, APlainResultAfterOneWithASecondPositionRoutesToItsOwnPoint)
{
    const CGeoPoint place(52 * 3600000 + 1500000, 13 * 3600000 + 1800000);
    const CGeoPoint access(place.lat + 900, place.lon + 900);
    const CGeoPoint address(52 * 3600000 + 1700000, 13 * 3600000 + 1500000);
    std::vector<CGeoPoint> destinations;
    Run({[&] {
        SetDestinationWanted(true);
        SetDialogResultEx(place, access, u"icon_poi", u"Museum");
        destinations.push_back(g_routePlan.Get().points.back().position);
        while (!IsDialogStackEmpty() && GetTopDialog() != app->GetNavDialog())
            CloseTopDialog();
        SetDestinationWanted(true);
        SetDialogResult(address, u"icon_addr", u"Berlin, Max-Born-Straße");
        destinations.push_back(g_routePlan.Get().points.back().position);
        while (!IsDialogStackEmpty() && GetTopDialog() != app->GetNavDialog())
            CloseTopDialog();
        return true;
    }});
    EXPECT_EQ(destinations, (std::vector<CGeoPoint>{access, address}));
}
