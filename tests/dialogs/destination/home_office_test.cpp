// Home and office in the running application on the kit: the dialog that
// sets them (its texts, the GPS button, the address search it starts and
// ends, the map), the "Home" and "Office" commands that offer them as a
// picked location, the main menu's search page ("SpecialSearch") and the
// menu's record of both ("OfficeHomeChange").
#include "dialogs/destination/home_office_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "gui/app_hooks.h"
#include "routeplan/route_plan.h"
#include "routeplan/route_points.h"
#include "tests/dialogs/destination/destination_env.h"

#include <algorithm>

namespace
{
// A corner of West Oakland and one of Adlershof.
const CGeoPoint kOakland(136104480, -440279280); // 37.8068, -122.2998
const CGeoPoint kAdlershof(188763840, 48761280);

class HomeOffice : public DestinationTest
{
protected:
    void SetUp() override
    {
        g_home.Get() = CGeoPoint();
        g_office.Get() = CGeoPoint();
        CRecentDestinations::Instance().Clear();
        DestinationTest::SetUp();
    }
    void TearDown() override
    {
        ReleasePickHandler();
        DestinationTest::TearDown();
        // A kept pick ("Home CHOOSE") stays in the process-wide mailbox
        // after it is taken: the next test must not find it.
        CGeoPoint left;
        CStr leftIcon, leftLabel;
        TakePickedLocation(left, leftIcon, leftLabel);
        g_home.Get() = CGeoPoint();
        g_office.Get() = CGeoPoint();
        CRecentDestinations::Instance().Clear();
    }
    CHomeOfficeDialog& Dialog() { return app->GetHomeOfficeDialog(); }
    CMainMenuDialog& Menu() { return app->GetMainMenu(); }
    std::string Recent(u32 i)
    {
        CRecentDestinations& r = CRecentDestinations::Instance();
        if (i >= r.GetCount())
            return "";
        return Narrow(r.GetName(i)) + " | " + Narrow(r.GetIcon(i));
    }
    // Whether a recorded command is in the log.
    bool Ran(const std::string& command) const
    {
        return std::find(commands.log.begin(), commands.log.end(), command) != commands.log.end();
    }
    void SetGpsPosition(const CGeoPoint& position)
    {
        Address().m_lastGpsPosition = position;
        Address().m_lastGpsPositionValid = 1;
        Address().m_lastGpsPositionTick = plat::TickMs();
    }
    CommandRecorder commands;
};

constexpr const char* kPushHome = "SpecialSearch PUSH GPSPOS-SEARCH TRUE HOME-SEARCH FALSE OFFICE-SEARCH TRUE";
constexpr const char* kPushOffice = "SpecialSearch PUSH GPSPOS-SEARCH TRUE HOME-SEARCH TRUE OFFICE-SEARCH FALSE";
constexpr const char* kPop = "SpecialSearch POP GPSPOS-SEARCH FALSE HOME-SEARCH TRUE OFFICE-SEARCH TRUE";
} // namespace

// The commands while the point is not set show the dialog in that mode,
// whatever their argument, with the texts of that mode.
TEST_F(HomeOffice, UnsetPointShowsTheDialogInItsMode)
{
    const struct
    {
        const char16_t* command;
        u8 isHome;
        const char* text;
        const char* title;
    } cases[] = {
        {u"Home", 1, "Your home is not set yet. Choose how to set it:", "Home"},
        {u"Home CHOOSE", 1, "Your home is not set yet. Choose how to set it:", "Home"},
        {u"Home SPECIAL", 1, "Your home is not set yet. Choose how to set it:", "Home"},
        {u"Office whatever", 0, "Your office is not set yet. Choose how to set it:", "Office"},
        {u"Office CHOOSE", 0, "Your office is not set yet. Choose how to set it:", "Office"},
    };
    RunSteps({[&] {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(Narrow(CStr(c.command)));
            ExecuteCommand(c.command);
            EXPECT_EQ(GetTopDialog(), &Dialog());
            EXPECT_EQ(Dialog().isHome, c.isHome);
            EXPECT_EQ(Narrow(Dialog().GetTextLabel().GetText()), c.text);
            EXPECT_EQ(Narrow(Dialog().GetTitleLabel().GetText()), c.title);
            RunCommand(u"CloseDialog");
        }
        EXPECT_TRUE(CurrentPickRequest().acceptedKinds == 0);
        EXPECT_EQ(Recent(0), "");
        return true;
    }});
}

// The GPS button follows the address screen's position: enabled with a
// fresh one, disabled once the address screen dropped it (older than
// 10,000 ms) or without one. Opened by "Office", it stores the office.
TEST_F(HomeOffice, GpsButtonFollowsThePositionAndStoresTheOffice)
{
    SetMaxFrames(80);
    RunSteps({[&] {
                  commands.Watch({u"CloseMenu", u"MainMenu", u"Office", u"SaveSettings", u"OfficeHomeChange"});
                  // No position: disabled, and a click does nothing.
                  ExecuteCommand(u"Office");
                  EXPECT_FALSE(Dialog().GetGpsPositionButton().IsEnabled());
                  Dialog().OnGpsPositionButton();
                  EXPECT_EQ(GetTopDialog(), &Dialog());
                  EXPECT_EQ(Dialog().lastSource, CHomeOfficeDialog::kSourceGps);
                  RunCommand(u"CloseDialog");
                  // A position 10,001 ms old: the address screen's tick drops it.
                  SetGpsPosition(kOakland);
                  clock.Advance(10001);
                  return true;
              },
              [&] {
                  EXPECT_EQ(Address().m_lastGpsPositionValid, 0);
                  ExecuteCommand(u"Office");
                  EXPECT_FALSE(Dialog().GetGpsPositionButton().IsEnabled());
                  RunCommand(u"CloseDialog");
                  // A fresh one: enabled.
                  SetGpsPosition(kOakland);
                  ExecuteCommand(u"Office");
                  EXPECT_TRUE(Dialog().GetGpsPositionButton().IsEnabled());
                  commands.log.clear();
                  CSignal::EmitNoArgs(Dialog().GetGpsPositionButton().m_onClicked);
                  EXPECT_EQ(g_office.Get(), kOakland);
                  EXPECT_FALSE(g_home.Get().IsSet());
                  EXPECT_FALSE(IsDialogOpen(&Dialog()));
                  // The menu closed and opened again on the destinations at once.
                  EXPECT_EQ(commands.log, (std::vector<std::string>{"CloseMenu", "MainMenu menu_navigation_dest_title"}));
                  EXPECT_EQ(GetTopDialog(), &Menu());
                  return true;
              },
              [&] {
                  // Posted: the menu's record, and the command again.
                  if (!Ran("Office CHOOSE"))
                      return false;
                  EXPECT_TRUE(Ran("OfficeHomeChange"));
                  EXPECT_TRUE(Menu().m_conditions.officeSet);
                  EXPECT_FALSE(Menu().m_conditions.homeSet);
                  EXPECT_EQ(Recent(0), "Office | icon_office");
                  return true;
              }});
}

// An address search started here: the menu's start position saved, pick
// mode on with this dialog's handler, the search page pushed; back at the
// dialog the search ends, and every later activation says so again.
TEST_F(HomeOffice, AddressSearchStartsAndEndsAtTheDialog)
{
    SetMaxFrames(40);
    RunSteps({[&] {
                  commands.Watch({u"SaveMenuStartPos", u"RestoreMenuStartPos", u"SpecialSearch", u"MainMenu"});
                  ExecuteCommand(u"Home");
                  CSignal::EmitNoArgs(Dialog().GetAddressButton().m_onClicked);
                  EXPECT_EQ(Dialog().lastSource, CHomeOfficeDialog::kSourceAddress);
                  EXPECT_TRUE(IsPickMode());
                  EXPECT_TRUE(HasPickHandler());
                  EXPECT_EQ(commands.log, (std::vector<std::string>{"SaveMenuStartPos"}));
                  return true;
              },
              [&] {
                  // The search page opened over the dialog.
                  if (GetTopDialog() != &Menu())
                      return false;
                  EXPECT_EQ(commands.log, (std::vector<std::string>{"SaveMenuStartPos", kPushHome,
                                                                    "MainMenu menu_find_title"}));
                  EXPECT_TRUE(Menu().FindItem(CStr(u"MAIN-SPECIAL_SEARCH"))->IsVisible());
                  // Home is not set: its item stays disabled whatever was asked.
                  EXPECT_FALSE(Menu().IsItemEnabled(CStr(u"HOME-SEARCH")));
                  commands.log.clear();
                  // Back from the search without a point.
                  RunCommand(u"CloseDialog");
                  EXPECT_EQ(GetTopDialog(), &Dialog());
                  EXPECT_FALSE(IsPickMode());
                  EXPECT_EQ(commands.log, (std::vector<std::string>{"RestoreMenuStartPos"}));
                  return true;
              },
              [&] {
                  EXPECT_EQ(commands.log, (std::vector<std::string>{"RestoreMenuStartPos", kPop}));
                  EXPECT_FALSE(Menu().FindItem(CStr(u"MAIN-SPECIAL_SEARCH"))->IsVisible());
                  // A later activation: the same text again, pick mode off
                  // already, so the menu position is left alone.
                  commands.log.clear();
                  ShowDialog(&Lookup());
                  RunCommand(u"CloseDialog");
                  EXPECT_EQ(GetTopDialog(), &Dialog());
                  return true;
              },
              [&] {
                  EXPECT_EQ(commands.log, (std::vector<std::string>{kPop}));
                  EXPECT_EQ(Dialog().lastSource, CHomeOfficeDialog::kSourceAddress);
                  return true;
              }});
}

// The office form of the search page, and the map button.
TEST_F(HomeOffice, OfficeSearchPageAndTheMapButton)
{
    RunSteps({[&] {
                  commands.Watch({u"SpecialSearch", u"CloseMenu"});
                  ExecuteCommand(u"Office");
                  Dialog().OnAddressButton();
                  return true;
              },
              [&] {
                  if (GetTopDialog() != &Menu())
                      return false;
                  EXPECT_EQ(commands.log, (std::vector<std::string>{kPushOffice}));
                  RunCommand(u"CloseDialog"); // the search page
                  EXPECT_EQ(GetTopDialog(), &Dialog());
                  commands.log.clear();
                  return true;
              },
              [&] {
                  ReleasePickHandler();
                  Dialog().lastSource = CHomeOfficeDialog::kSourceNone;
                  ShowDialog(&Lookup());
                  commands.log.clear();
                  // Map: the dialogs above and the dialog itself close, the
                  // menu closes in the next frame.
                  Dialog().OnMapButton();
                  EXPECT_FALSE(IsDialogOpen(&Lookup()));
                  EXPECT_FALSE(IsDialogOpen(&Dialog()));
                  EXPECT_EQ(Dialog().lastSource, CHomeOfficeDialog::kSourceMap);
                  EXPECT_TRUE(commands.log.empty());
                  return true;
              },
              [&] {
                  EXPECT_EQ(commands.log, (std::vector<std::string>{"CloseMenu"}));
                  return true;
              }});
}

// With a stored home: the commands add it to the recent destinations,
// request a save and offer it as a picked location, which a pick takes only
// when it accepts the home source (32).
TEST_F(HomeOffice, StoredHomeIsOfferedAsAPickedLocation)
{
    g_home.Get() = kOakland;
    const struct
    {
        const char16_t* command;
        u32 acceptedBefore; // a pick under way with these kinds (0: none)
        bool taken;
        u32 accepted; // the request afterwards
    } cases[] = {
        {u"Home", 32, true, 32},      // nothing prepared: the pick under way takes it
        {u"Home", 1, false, 1},       // a pick of addresses refuses it
        {u"Home", 0, false, 0},       // no pick under way
        {u"Home CHOOSE", 0, true, 32}, // prepares its own pick
        {u"Home SPECIAL", 0, false, 32},
        {u"Home elsewhere", 0, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Narrow(CStr(c.command)) + " over " + std::to_string(c.acceptedBefore));
        NewApp();
        CRecentDestinations::Instance().Clear();
        CommandRecorder saves;
        bool inStep = false;
        RunSteps({[&] {
                      // The application's handler asks about a "CHOOSE" pick
                      // in frames of their own, which run this script too.
                      if (inStep)
                          return false;
                      inStep = true;
                      saves.Watch({u"SaveSettings"});
                      if (CStr(c.command) == u"Home CHOOSE")
                          QueueCommand(CStr(u"CloseDialog")); // closes the question unanswered
                      // A location a kept pick left behind goes first.
                      CurrentPickRequest() = PickRequest();
                      CGeoPoint left;
                      CStr leftIcon, leftLabel;
                      TakePickedLocation(left, leftIcon, leftLabel);
                      SetPickMode(c.acceptedBefore != 0, false);
                      CurrentPickRequest().acceptedKinds = c.acceptedBefore;
                      ExecuteCommand(c.command);
                      EXPECT_NE(GetTopDialog(), &Dialog());
                      EXPECT_EQ(CurrentPickRequest().acceptedKinds, c.accepted);
                      EXPECT_EQ(Recent(0), "Home | icon_home");
                      EXPECT_EQ(CRecentDestinations::Instance().GetPoint(0), kOakland);
                      CGeoPoint point;
                      CStr icon, label;
                      EXPECT_EQ(TakePickedLocation(point, icon, label), c.taken);
                      if (c.taken)
                      {
                          EXPECT_EQ(point, kOakland);
                          EXPECT_EQ(Narrow(icon), "icon_home");
                          // Longitude first, with its sign.
                          EXPECT_EQ(Narrow(label), "Home [-122.2998; 37.8068]");
                      }
                      inStep = false;
                      return true;
                  },
                  [&] {
                      EXPECT_EQ(saves.log, (std::vector<std::string>{"SaveSettings"}));
                      return true;
                  }});
        SetPickMode(false, false);
        CurrentPickRequest() = PickRequest();
    }
}

// "SpecialSearch": the four items and what is posted, for home and office
// set or not.
TEST_F(HomeOffice, SpecialSearchSetsTheSearchItems)
{
    const struct
    {
        const char16_t* argument;
        bool homeSet, officeSet;
        bool page, gps, home, office, posted;
    } cases[] = {
        // No blank after the only token: the start values, nothing posted.
        {u"PUSH", true, false, false, false, true, false, false},
        {u"POP GPSPOS-SEARCH FALSE", true, true, false, false, true, true, false},
        {u"PUSH GPSPOS-SEARCH TRUE HOME-SEARCH FALSE OFFICE-SEARCH TRUE", true, true, true, true, false, true, true},
        // Unset points stay disabled whatever is asked.
        {u"PUSH GPSPOS-SEARCH TRUE HOME-SEARCH TRUE OFFICE-SEARCH TRUE", false, false, true, true, false, false, true},
        // The last value without a blank after it still counts.
        {u"PUSH HOME-SEARCH TRUE", true, true, true, false, true, true, true},
        {u"PUSH HOME-SEARCH true ", true, true, true, false, false, true, true},
        {u"", true, true, false, false, true, true, false},
    };
    CommandRecorder posted;
    std::vector<std::function<bool()>> steps;
    steps.push_back([&] {
        posted.Watch({u"MainMenu"});
        return true;
    });
    for (const auto& c : cases)
    {
        steps.push_back([&] {
            SCOPED_TRACE(Narrow(CStr(c.argument)));
            posted.log.clear();
            Menu().m_conditions.homeSet = c.homeSet;
            Menu().m_conditions.officeSet = c.officeSet;
            Menu().SetItemState(CStr(u"MAIN-SPECIAL_SEARCH"), CMainMenuDialog::kStateVisible, !c.page);
            Menu().SetItemState(CStr(u"GPSPOS-SEARCH"), CMainMenuDialog::kStateVisible, !c.gps);
            RunCommand(CStr(u"SpecialSearch ") + c.argument);
            EXPECT_EQ(Menu().FindItem(CStr(u"MAIN-SPECIAL_SEARCH"))->IsVisible(), c.page);
            EXPECT_EQ(Menu().FindItem(CStr(u"GPSPOS-SEARCH"))->IsVisible(), c.gps);
            EXPECT_EQ(Menu().IsItemEnabled(CStr(u"HOME-SEARCH")), c.home);
            EXPECT_EQ(Menu().IsItemEnabled(CStr(u"OFFICE-SEARCH")), c.office);
            return true;
        });
        steps.push_back([&] {
            SCOPED_TRACE(Narrow(CStr(c.argument)));
            EXPECT_EQ(posted.log, c.posted ? std::vector<std::string>{"MainMenu menu_find_title"}
                                           : std::vector<std::string>{});
            return true;
        });
    }
    SetMaxFrames(40);
    RunSteps(steps);
}

// StoreHomeOffice posts "OfficeHomeChange" when home becomes set: the menu's
// record follows, the search page can then enable home, and the settings
// are saved.
TEST_F(HomeOffice, OfficeHomeChangeFollowsTheStoredPoints)
{
    RunSteps({[&] {
                  commands.Watch({u"SaveSettings"});
                  EXPECT_FALSE(Menu().m_conditions.homeSet);
                  StoreHomeOffice(kAdlershof, /*home=*/true, /*ask=*/false);
                  return true;
              },
              [&] {
                  EXPECT_TRUE(Menu().m_conditions.homeSet);
                  EXPECT_FALSE(Menu().m_conditions.officeSet);
                  RunCommand(u"SpecialSearch POP HOME-SEARCH TRUE OFFICE-SEARCH TRUE");
                  EXPECT_TRUE(Menu().IsItemEnabled(CStr(u"HOME-SEARCH")));
                  EXPECT_FALSE(Menu().IsItemEnabled(CStr(u"OFFICE-SEARCH")));
                  return true;
              },
              [&] {
                  EXPECT_EQ(commands.log, (std::vector<std::string>{"SaveSettings FORCE"}));
                  return true;
              }});
}

// The whole way as a user: Home (not set) → Address → the search page →
// Address → a Berlin street → a junction → Next. Home holds the point, the
// dialogs are closed, and "Home CHOOSE" now finds it: at the top of the
// recent destinations and offered to a pick of the home source.
TEST_F(HomeOffice, HomeSetThroughTheAddressSearch)
{
    SetMaxFrames(200);
    bool leaving = false;
    u32 typed = 0;
    CGeoPoint chosen;
    RunSteps({[&] {
                  commands.Watch({u"Home", u"SaveSettings", u"OfficeHomeChange"});
                  ExecuteCommand(u"Home");
                  EXPECT_EQ(GetTopDialog(), &Dialog());
                  CSignal::EmitNoArgs(Dialog().GetAddressButton().m_onClicked);
                  return true;
              },
              [&] {
                  // The search page, whose first item is the address; a tap
                  // while commands wait is not taken.
                  if (GetTopDialog() != &Menu() || HasQueuedCommands())
                      return false;
                  CMenuNode* page = Menu().GetCurrentNode();
                  EXPECT_EQ(page, &Menu().FindItem(CStr(u"MAIN-SPECIAL_SEARCH"))->GetChildren());
                  EXPECT_EQ(page->GetChild(0)->GetCommand(), u"AddressBook SPECIAL");
                  Menu().ActivateButton(0, /*force=*/false);
                  return true;
              },
              [&] {
                  if (GetTopDialog() != &Address())
                      return false;
                  CSignal::EmitNoArgs(Address().m_streetSel.m_onClicked);
                  return true;
              },
              [&] {
                  // "max-", a key a frame, then Max-Born-Straße from the list.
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
                  if (GetTopDialog() == &Lookup() && app->GetPendingTestKeys().IsEmpty())
                      CSignal::EmitNoArgs(Lookup().GetOkButton().m_onClicked);
                  if (GetTopDialog() != &List())
                      return false;
                  List().SelectRow(0);
                  EXPECT_EQ(Narrow(Address().m_streetEdit.GetText()), "Max-Born-Straße");
                  CSignal::EmitNoArgs(app->GetHouseNumDialog().GetJunctionButton().m_onClicked);
                  return true;
              },
              [&] {
                  // The junctions: typed "ru" instead of the whole list.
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
                  if (GetTopDialog() == &Lookup() && app->GetPendingTestKeys().IsEmpty())
                      CSignal::EmitNoArgs(Lookup().GetOkButton().m_onClicked);
                  if (GetTopDialog() != &List())
                      return false;
                  List().SelectRow(0);
                  EXPECT_EQ(GetTopDialog(), &Address());
                  chosen = CGeoPoint(g_addrGeoLat.Get(), g_addrGeoLon.Get());
                  EXPECT_TRUE(chosen.IsSet());
                  commands.log.clear();
                  CSignal::EmitNoArgs(Address().m_nextButton.m_onClicked);
                  // Stored at once; the dialog closed with everything above
                  // it, back to the menu that offered Home.
                  EXPECT_EQ(g_home.Get(), chosen);
                  EXPECT_FALSE(IsDialogOpen(&Dialog()));
                  EXPECT_FALSE(IsDialogOpen(&Address()));
                  EXPECT_EQ(GetTopDialog(), &Menu());
                  return true;
              },
              [&] {
                  // The command again, and the save it requests.
                  if (!Ran("Home CHOOSE") || !Ran("SaveSettings"))
                      return false;
                  EXPECT_TRUE(Ran("OfficeHomeChange"));
                  EXPECT_TRUE(Menu().m_conditions.homeSet);
                  EXPECT_FALSE(IsDialogOpen(&Dialog()));
                  return true;
              }});
    // The address's own entry at the same position gave way to Home.
    EXPECT_EQ(Recent(0), "Home | icon_home");
    EXPECT_EQ(CRecentDestinations::Instance().GetCount(), 1u);
    EXPECT_EQ(CurrentPickRequest().acceptedKinds, 32u);
    CGeoPoint point;
    CStr icon, label;
    ASSERT_TRUE(TakePickedLocation(point, icon, label));
    EXPECT_EQ(point, chosen);
    EXPECT_EQ(Narrow(label).rfind("Home [13.", 0), 0u) << Narrow(label);
    EXPECT_EQ(app->GetRefusedTestKeys(), 0);
}
