// The address screen's last steps: the house-number question, the chosen
// point, the confirmation with its destination name and icon, and where the
// point goes (a waiting pick, the route, the map); the commands that set how
// the destination dialogs hand their choice on.
#include "dialogs/destination/house_num_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "render/map_renderer.h"
#include "routeplan/route_plan.h"
#include "scene/map_view.h"
#include "shell/want_destination.h"
#include "tests/dialogs/destination/destination_env.h"

namespace
{
constexpr i32 kMaxBornStrasse = 40;

class PickRecorder : public CTrackable
{
public:
    void OnPick()
    {
        calls++;
        TakePickedLocation(point, icon, name);
    }
    int calls = 0;
    CGeoPoint point;
    CStr icon, name;
};

class Confirmation : public DestinationTest
{
protected:
    void TearDown() override
    {
        ReleasePickHandler();
        SetPickMode(false, false);
        SetDestinationWanted(false);
        CRecentDestinations::Instance().Clear();
        DestinationTest::TearDown();
    }
    // Commands the hand-over runs, recorded from the first frame on.
    void Watch()
    {
        commands.Watch({u"CloseDialog", u"CloseMenu", u"CorrectWantGeo", u"SetGPSCentering", u"SetMapMode",
                        u"CheckLayer", u"ExecuteChanges"});
    }
    std::string Recent(u32 i)
    {
        CRecentDestinations& r = CRecentDestinations::Instance();
        return Narrow(r.GetName(i)) + " | " + Narrow(r.GetIcon(i));
    }
    CGeoPoint StreetPoint(u32 street)
    {
        StreetRecord s;
        app->GetGeocoder().GetMunicipalityStreet(static_cast<u32>(g_addrCity.Get()), street, &s);
        return CGeoPoint(s.latitude, s.longitude);
    }
    // The made-up places of the cases the kit's maps lack, opened as the
    // address database (the country stays the kit's first).
    void OpenMadePlaces()
    {
        const std::string path = dir.Path("made.gc");
        ASSERT_TRUE(WriteMadeAddresses(path, {{u"Lhota (Lhota)", -1, {}},
                                              {u"Halle (Saale)", -1, {}},
                                              {u"Kout", -1, {{u"Hlavní", {}}}}}));
        ASSERT_EQ(app->GetGeocoder().Open(Utf8ToWide(CStrA(path.c_str()))), 1u);
    }
    CommandRecorder commands;
    RecordingDestinationLine line;
};
} // namespace

TEST_F(Confirmation, EachChoiceButtonClosesTheQuestionAndAnswersOnce)
{
    struct Case
    {
        const char16_t* button;
        i32 choice; // -1: back
    };
    const Case cases[] = {{u"hnButton", 0}, {u"jcButton", 1}, {u"dontCareButton", 2}, {u"backButton", -1}};
    struct Answers : CTrackable
    {
        std::vector<i32> choices;
        int backs = 0;
        void OnChoice(i32 c) { choices.push_back(c); }
        void OnBack() { backs++; }
    };
    RunSteps({[&] {
        CHouseNumDialog& question = app->GetHouseNumDialog();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(Narrow(CStr(c.button)));
            Answers a;
            CConnectionPtr choice = CSignal::Connect(question.m_choiceMade, MakeDelegate(&a, &Answers::OnChoice));
            CConnectionPtr back = CSignal::Connect(question.m_backPressed, MakeDelegate(&a, &Answers::OnBack));
            ExecuteCommand(u"AddressBook");
            ShowDialog(&question);
            // The owner enables the buttons; the question leaves them so.
            question.GetNumberButton().Enable(false);
            const size_t open = OpenDialogStack().size();
            CSignal::EmitNoArgs(question.GetControlByName(c.button)->m_onClicked);
            EXPECT_EQ(OpenDialogStack().size(), open - 1);
            EXPECT_EQ(GetTopDialog(), &Address());
            EXPECT_EQ(a.choices, c.choice < 0 ? std::vector<i32>{} : std::vector<i32>{c.choice});
            EXPECT_EQ(a.backs, c.choice < 0 ? 1 : 0);
            EXPECT_FALSE(question.GetNumberButton().IsEnabled());
            // The address screen runs the answer on its next tick.
            EXPECT_EQ(Address().m_pendingHouseNumberAction, c.choice);
            Address().m_pendingHouseNumberAction = -1;
            choice.Disconnect();
            back.Disconnect();
            RunCommand(u"CloseDialog");
        }
        return true;
    }});
}

// The destination's name and icon, in the recent destinations and for a
// waiting caller, and where the point goes.
TEST_F(Confirmation, NamesIconsAndWhereThePointGoes)
{
    SetMaxFrames(40);
    const CGeoPoint point(52 * 3600000 + 1234, 13 * 3600000 + 5678);
    RunSteps({[&] {
        Watch();
        // A house number, shown on the map.
        ExecuteCommand(u"AddressBook");
        g_addrStreet.Set(kMaxBornStrasse);
        const CStr twelve = u" 12";
        Address().SetGeoPoint(point, &twelve);
        CSignal::EmitNoArgs(Address().m_nextButton.m_onClicked);
        EXPECT_EQ(Recent(0), "Berlin, Max-Born-Straße 12 | number");
        EXPECT_EQ(commands.log, (std::vector<std::string>{"CorrectWantGeo", "SetGPSCentering 0", "SetMapMode -",
                                                          "CheckLayer", "ExecuteChanges", "CloseMenu"}));
        CMapView& view = app->GetNavDialog()->GetMapView();
        const CVector3 centre = GeoPointToVector12(point);
        EXPECT_EQ(view.GetCenter().x.raw, centre.x.raw);
        EXPECT_EQ(view.GetCenter().y.raw, centre.y.raw);
        MapMarker marker;
        EXPECT_TRUE(view.GetRenderer().FindMapPoint(Address().GetDestinationMarkerId(), marker));
        EXPECT_TRUE(marker.visible);
        EXPECT_EQ(marker.position.lat, point.lat);
        EXPECT_EQ(marker.position.lon, point.lon);
        EXPECT_FALSE(IsDialogResultAvailable());

        // A street without a number, for a caller that waits for a destination.
        commands.log.clear();
        Address().m_routingDialog = &line;
        ExecuteCommand(u"AddressBook dest");
        EXPECT_TRUE(IsDestinationWanted());
        const CGeoPoint street = StreetPoint(kMaxBornStrasse);
        Address().SetGeoPoint(street, nullptr);
        CSignal::EmitNoArgs(Address().m_nextButton.m_onClicked);
        EXPECT_EQ(Recent(0), "Berlin, Max-Born-Straße | icon_addr");
        EXPECT_EQ(Narrow(line.icon), "street");
        EXPECT_EQ(Narrow(line.line1), "Berlin, Max-Born-Straße");
        // The application takes the result: the route's only destination
        // (the map screen's mode changes on the way and asks for a new scene).
        EXPECT_EQ(commands.log,
                  (std::vector<std::string>{"CorrectWantGeo", "CloseDialog", "ExecuteChanges geo_hard_reload"}));
        EXPECT_FALSE(IsDialogResultAvailable());
        const RoutePlan& plan = g_routePlan.Get();
        EXPECT_EQ(plan.points.size(), 2u);
        if (plan.points.size() == 2)
        {
            EXPECT_EQ(Narrow(plan.points[1].icon), "icon_addr");
            EXPECT_EQ(Narrow(plan.points[1].text), "Berlin, Max-Born-Straße");
            EXPECT_EQ(plan.points[1].position.lat, street.lat);
        }
        g_routePlan.Get() = RoutePlan();
        RunCommand(u"CloseDialog"); // the route question
        Address().m_routingDialog = nullptr;
        SetDestinationWanted(false);

        // A municipality without streets is the destination by itself; a
        // name that repeats itself in parentheses keeps its first part.
        ExecuteCommand(u"AddressBook");
        OpenMadePlaces();
        struct Place
        {
            i32 city;
            const char* recent;
            const char* mapMode;
        };
        for (const Place& p : {Place{0, "Halle (Saale) | icon_addr", "SetMapMode Halle (Saale)#"},
                               Place{2, "Lhota | icon_addr", "SetMapMode Lhota (Lhota)#"}})
        {
            commands.log.clear();
            g_addrCity.Set(p.city);
            Address().UpdateAllFields();
            EXPECT_FALSE(g_addrStreetValid.Get());
            CSignal::EmitNoArgs(Address().m_nextButton.m_onClicked);
            EXPECT_EQ(Recent(0), p.recent);
            // Back to the map mode from the route above: its new scene aside.
            std::erase(commands.log, std::string("ExecuteChanges geo_hard_reload"));
            EXPECT_EQ(commands.log.size(), 6u);
            if (commands.log.size() > 2)
                EXPECT_EQ(commands.log[2], p.mapMode);
        }
        return true;
    }});
}

TEST_F(Confirmation, WithoutAPointTheConfirmationWaitsForIt)
{
    RunSteps({[&] {
                  Watch();
                  ExecuteCommand(u"AddressBook");
                  OpenMadePlaces();
                  g_addrCity.Set(1); // Kout: one street, neither numbers nor junctions
                  g_addrStreet.Set(0);
                  Address().UpdateAllFields();
                  EXPECT_TRUE(g_addrStreetValid.Get());
                  EXPECT_FALSE(Address().m_streetSel.IsEnabled());
                  CSignal::EmitNoArgs(Address().m_nextButton.m_onClicked);
                  // Nothing to ask: the street itself, on the next tick.
                  EXPECT_EQ(Address().m_pendingHouseNumberAction, kHouseNumberChoiceStreet);
                  EXPECT_TRUE(Address().m_confirmWaitsForPoint);
                  EXPECT_EQ(CRecentDestinations::Instance().GetCount(), 0u);
                  return true;
              },
              [&] {
                  // The street's point came and confirmed again.
                  EXPECT_EQ(Address().m_pendingHouseNumberAction, -1);
                  EXPECT_EQ(Recent(0), "Kout, Hlavní | icon_addr");
                  EXPECT_TRUE(IsGeoSet(g_addrGeoLat.Get(), g_addrGeoLon.Get()));
                  return true;
              }});
}

TEST_F(Confirmation, ClearGeoPointRemembersTheLastChosenPoint)
{
    struct Case
    {
        const char* what;
        CGeoPoint point;
        u8 autoChosen;
        bool remembered;
    };
    const Case cases[] = {
        {"a chosen point", CGeoPoint(100, 200), 0, true},
        {"a point chosen by itself", CGeoPoint(100, 200), 1, false},
        {"no point", CGeoPoint(), 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AddressLookupState& state = AddressLookup();
        state = AddressLookupState();
        state.savedGeoPoint = CGeoPoint(7, 8);
        state.savedGeoSuffix = u" 1";
        state.pointAutoChosen = c.autoChosen;
        g_addrGeoLat.Set(c.point.lat);
        g_addrGeoLon.Set(c.point.lon);
        g_addrGeoSuffix.Set(u" 5");
        ClearGeoPoint();
        EXPECT_EQ(g_addrGeoLat.Get(), CGeoPoint::kUnset);
        EXPECT_TRUE(g_addrGeoSuffix.Get().IsEmpty());
        EXPECT_EQ(state.savedGeoPoint.lat, c.remembered ? 100 : 7);
        EXPECT_EQ(Narrow(state.savedGeoSuffix), c.remembered ? " 5" : " 1");
    }
    // Picking a municipality forgets it.
    RunSteps({[&] {
        ExecuteCommand(u"AddressBook");
        Address().OnCityPicked(0);
        EXPECT_FALSE(AddressLookup().savedGeoPoint.IsSet());
        EXPECT_TRUE(AddressLookup().savedGeoSuffix.IsEmpty());
        return true;
    }});
}

// A pick of kind 1 under way takes the point: no "CorrectWantGeo", the
// screen stays for the pick's owner, the destination is remembered.
TEST_F(Confirmation, APickTakesThePointWithoutCorrectWantGeo)
{
    PickRecorder pick;
    RunSteps({[&] {
        Watch();
        ExecuteCommand(u"AddressBook CHOOSE");
        ConnectPickHandler(MakeDelegate(&pick, &PickRecorder::OnPick));
        g_addrStreet.Set(kMaxBornStrasse);
        const CGeoPoint street = StreetPoint(kMaxBornStrasse);
        Address().SetGeoPoint(street, nullptr);
        CSignal::EmitNoArgs(Address().m_nextButton.m_onClicked);
        EXPECT_EQ(pick.calls, 1);
        EXPECT_EQ(Narrow(pick.name), "Berlin, Max-Born-Straße");
        EXPECT_EQ(Narrow(pick.icon), "icon_addr");
        EXPECT_EQ(pick.point.lat, street.lat);
        EXPECT_TRUE(commands.log.empty());
        EXPECT_EQ(GetTopDialog(), &Address());
        EXPECT_EQ(Recent(0), "Berlin, Max-Born-Straße | icon_addr");
        return true;
    }});
}

// Back from the number lookup with the street's point already set hands it
// over, and the recent destinations get the two fields' texts.
TEST_F(Confirmation, BackFromTheNumberLookupWithAPointDeliversIt)
{
    RunSteps({[&] {
        Watch();
        ExecuteCommand(u"AddressBook");
        g_addrStreet.Set(kMaxBornStrasse);
        Address().OpenHouseNumberChoice(false);
        RunCommand(u"CloseDialog");
        Address().RunHouseNumberAction(kHouseNumberChoiceJunction);
        EXPECT_EQ(GetTopDialog(), &List()); // eight junctions: the whole list
        const CGeoPoint street = StreetPoint(kMaxBornStrasse);
        Address().SetGeoPoint(street, nullptr);
        commands.log.clear();
        // Back from the whole list leaves the lookup too.
        CSignal::EmitNoArgs(List().GetControlByName(u"backButton")->m_onClicked);
        EXPECT_EQ(Recent(0), "Berlin, Max-Born-Straße | icon_addr");
        EXPECT_GE(commands.log.size(), 3u);
        if (commands.log.size() < 3)
            return true;
        EXPECT_EQ(commands.log[0], "CloseDialog"); // the list
        EXPECT_EQ(commands.log[1], "CloseDialog"); // the lookup
        EXPECT_EQ(commands.log.back(), "CloseMenu");
        return true;
    }});
}

// The whole way through the screens, as a user: the pick handler gets the
// crossing's address and the recent destinations start with it.
TEST_F(Confirmation, ChooseAJunctionThroughTheScreens)
{
    PickRecorder pick;
    SetMaxFrames(150);
    bool leaving = false;
    u32 typed = 0;
    RunSteps({[&] {
                  ExecuteCommand(u"AddressBook CHOOSE");
                  ConnectPickHandler(MakeDelegate(&pick, &PickRecorder::OnPick));
                  CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
                  return true;
              },
              [&] {
                  // A key a frame; a list that opens before the last key
                  // goes back to the typing, as a user who types on.
                  const CStr keys = u"max-";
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
                          ExecuteCommand((CStr(u"TestKeys ") + keys.Mid(typed++, 1)).GetString());
                      return false;
                  }
                  // The list opened once for this run of small counts: OK
                  // shows the two matches; Max-Born-Straße is first.
                  if (GetTopDialog() == &Lookup() && app->GetPendingTestKeys().IsEmpty())
                      CSignal::EmitNoArgs(Lookup().GetOkButton().m_onClicked);
                  if (GetTopDialog() != &List())
                      return false;
                  EXPECT_EQ(List().m_itemCount, 2u);
                  List().SelectRow(0);
                  EXPECT_EQ(Narrow(Address().m_streetEdit.GetText()), "Max-Born-Straße");
                  CSignal::EmitNoArgs(app->GetHouseNumDialog().GetJunctionButton().m_onClicked);
                  return true;
              },
              [&] {
                  // Eight junctions: the whole list at once; type "ru" instead.
                  if (GetTopDialog() == &List())
                  {
                      if (!leaving)
                          CSignal::EmitNoArgs(List().GetControlByName(u"typeButton")->m_onClicked);
                      leaving = true;
                      return false;
                  }
                  leaving = false;
                  ExecuteCommand(u"TestKeys ru");
                  return true;
              },
              [&] {
                  // Still one run of small counts since the whole list: OK
                  // lists the two junctions with Rudower Chaussee.
                  if (GetTopDialog() == &Lookup() && app->GetPendingTestKeys().IsEmpty())
                      CSignal::EmitNoArgs(Lookup().GetOkButton().m_onClicked);
                  if (GetTopDialog() != &List())
                      return false;
                  EXPECT_EQ(List().m_itemIds.size(), 2u);
                  List().SelectRow(0);
                  EXPECT_EQ(GetTopDialog(), &Address());
                  CSignal::EmitNoArgs(Address().m_nextButton.m_onClicked);
                  return true;
              }});
    EXPECT_EQ(pick.calls, 1);
    EXPECT_EQ(Narrow(pick.name), "Berlin, Max-Born-Straße");
    EXPECT_EQ(Recent(0), "Berlin, Max-Born-Straße | icon_addr");
    EXPECT_EQ(app->GetRefusedTestKeys(), 0);
}

TEST_F(Confirmation, DestinationCommands)
{
    RunSteps({[&] {
        CAddressDialog& a = Address();
        CRecentDialog& r = app->GetRecentDialog();
        // "SetDestAddr": the destination forms make the dialogs hand their
        // choice to the route; the others do not.
        struct Case
        {
            const char16_t* command;
            bool chooser;
            const char* label;
        };
        for (const Case& c : {Case{u"SetDestAddr dest", true, "dlg_address_choose"},
                              Case{u"SetDestAddr Tdest", false, "dlg_address_choose"},
                              Case{u"SetDestAddr CHOOSE", false, "dlg_address_choose"},
                              Case{u"SetDestAddr", false, "dlg_address_showmap"}})
        {
            SCOPED_TRACE(Narrow(CStr(c.command)));
            ExecuteCommand(c.command);
            EXPECT_EQ(a.m_destinationChooser, c.chooser);
            EXPECT_EQ(r.m_keepMenu != 0, c.chooser);
            EXPECT_EQ(Narrow(GetPickLabel()), c.label);
        }
        // "CorrectWantGeo" only while the address screen is a chooser.
        SetDestinationWanted(false);
        SetDestinationRequest(false);
        ExecuteCommand(u"CorrectWantGeo");
        EXPECT_FALSE(IsDestinationWanted());
        EXPECT_FALSE(IsDestinationRequest());
        ExecuteCommand(u"SetDestAddr dest");
        ExecuteCommand(u"CorrectWantGeo");
        EXPECT_TRUE(IsDestinationWanted());
        EXPECT_TRUE(IsAppDestinationWanted());
        EXPECT_TRUE(IsDestinationRequest());
        // "NOSETWANTDEST": the point still comes back as a dialog result (the
        // flag stays), but the application's copy is cleared: no route to it.
        ExecuteCommand(u"CorrectWantGeo NOSETWANTDEST");
        EXPECT_TRUE(IsDestinationWanted());
        EXPECT_FALSE(IsAppDestinationWanted());
        ExecuteCommand(u"SetDestAddr");

        // The stack of the application's copy; an empty one pops nothing. The
        // dialogs' flag is not the stack's, and while a copy is saved setting
        // the flag leaves the copy alone.
        SetDestinationWanted(true);
        ExecuteCommand(u"PopAppWantDest");
        EXPECT_TRUE(IsAppDestinationWanted());
        ExecuteCommand(u"PushAppWantDest");
        EXPECT_FALSE(IsAppDestinationWanted());
        EXPECT_TRUE(IsDestinationWanted());
        SetDestinationWanted(true);
        EXPECT_FALSE(IsAppDestinationWanted());
        ExecuteCommand(u"PushAppWantDest x");
        EXPECT_TRUE(IsAppDestinationWanted());
        ExecuteCommand(u"PopAppWantDest");
        EXPECT_FALSE(IsAppDestinationWanted());
        ExecuteCommand(u"PopAppWantDest");
        EXPECT_TRUE(IsAppDestinationWanted());
        ExecuteCommand(u"PopAppWantDest");
        EXPECT_TRUE(IsAppDestinationWanted());
        SetDestinationWanted(false);
        EXPECT_FALSE(IsAppDestinationWanted());

        // "Recent": its pick modes, source 16, then the dialog.
        struct RecentCase
        {
            const char16_t* command;
            u32 flags;
            bool pickMode;
            bool wanted;
        };
        for (const RecentCase& c : {RecentCase{u"Recent CHOOSE", kPickKeep, true, false},
                                    RecentCase{u"Recent SPECIAL", 1, false, false},
                                    RecentCase{u"Recent dest", 2, false, true}, RecentCase{u"Recent", 1, false, false}})
        {
            SCOPED_TRACE(Narrow(CStr(c.command)));
            SetPickMode(false, false);
            ReleasePickHandler();
            ExecuteCommand(c.command);
            EXPECT_EQ(GetTopDialog(), &r);
            EXPECT_EQ(CurrentPickRequest().flags, c.flags);
            EXPECT_EQ(CurrentPickRequest().acceptedKinds, 16u);
            EXPECT_EQ(IsPickMode(), c.pickMode);
            EXPECT_EQ(IsDestinationWanted(), c.wanted);
            EXPECT_EQ(HasPickHandler(), c.pickMode); // the application's, for "CHOOSE"
            RunCommand(u"CloseDialog");
        }
        return true;
    }});
}
