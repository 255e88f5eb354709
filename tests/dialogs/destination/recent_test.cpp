// The recent destinations: the store of four lists, the dialog that takes an
// entry again (as the destination, as a pick, or on the map), and that the
// entries survive a restart, a killed program and a save cut short.
#include "routeplan/route_plan.h"
#include "core/cvar.h"
#include "core/app_folder.h"
#include "core/cvar_file.h"
#include "dialogs/destination/recent_destinations.h"
#include "gui/screen_flags.h"
#include "render/map_renderer.h"
#include "scene/map_view.h"
#include "shell/want_destination.h"
#include "tests/dialogs/destination/destination_env.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
std::string Narrow(const CStr& text)
{
    return WideToUtf8(text).GetData();
}

std::vector<std::string> Names()
{
    CRecentDestinations& r = CRecentDestinations::Instance();
    std::vector<std::string> out;
    for (u32 i = 0; i < r.GetCount(); i++)
        out.push_back(WideToUtf8(r.GetName(i)).GetData());
    return out;
}

class RecentStore : public testing::Test
{
protected:
    void SetUp() override
    {
        store.Clear();
        store.m_saveConfiguration = [this] { saves++; };
    }
    void TearDown() override
    {
        store.m_saveConfiguration = nullptr;
        store.Clear();
    }
    CRecentDestinations& store = CRecentDestinations::Instance();
    int saves = 0;
};
} // namespace

TEST_F(RecentStore, SamePositionMovesToTheFrontAndTwentyAreKept)
{
    store.Add(u"A", u"icon_addr", 1, 1);
    store.Add(u"B", u"icon_addr", 2, 2);
    store.Add(u"A again", u"number", 1, 1); // the same place: moved, renamed
    EXPECT_EQ(Names(), (std::vector<std::string>{"A again", "B"}));
    EXPECT_EQ(Narrow(store.GetIcon(0)), "number");
    store.Add(u"B", u"icon_addr", 3, 3); // the same name elsewhere: a second entry
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "A again", "B"}));
    EXPECT_EQ(saves, 4); // every addition is saved at once

    store.Clear();
    for (i32 i = 0; i < 20; i++)
        store.Add(Utf8ToWide(CStrA(std::to_string(i).c_str())), u"icon_addr", i, -i);
    EXPECT_EQ(store.GetCount(), 20u);
    EXPECT_EQ(Narrow(store.GetName(19)), "0");
    store.Add(u"new", u"icon_coord", 100, 100);
    EXPECT_EQ(store.GetCount(), 20u);
    EXPECT_EQ(Narrow(store.GetName(0)), "new");
    EXPECT_EQ(Narrow(store.GetName(19)), "1"); // the oldest went
    EXPECT_EQ(store.GetPoint(19).lon, 1);
    EXPECT_EQ(store.GetPoint(19).lat, -1);

    store.MoveToFront(19);
    EXPECT_EQ(Narrow(store.GetName(0)), "1");
    EXPECT_EQ(store.GetCount(), 20u);
    store.MoveToFront(20); // past the list: nothing
    EXPECT_EQ(Narrow(store.GetName(0)), "1");
}

TEST_F(RecentStore, ListsOfUnequalLengthsAreEmptiedBeforeTheNextAddition)
{
    store.Add(u"A", u"icon_addr", 1, 1);
    store.m_names->Append(u"stray");
    store.Add(u"B", u"icon_addr", 2, 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"B"}));
    for (CVar* list : {static_cast<CVar*>(store.m_icons), static_cast<CVar*>(store.m_longitudes),
                       static_cast<CVar*>(store.m_latitudes)})
        EXPECT_EQ(CVarRegistry::Instance().Find(list->GetName()), list);
}

TEST(RecentDestinations, FreeTwiceIsSafe)
{
    CRecentDestinations other;
    other.Free();
    EXPECT_EQ(other.m_names, nullptr);
    other.Free();
    other.Add(u"A", u"icon_addr", 1, 1); // nothing to add to
    EXPECT_EQ(other.GetCount(), 0u);
    // The process-wide store's variables are still the registered ones.
    EXPECT_EQ(CVarRegistry::Instance().Find(u"recentDlgSearch.Names"), CRecentDestinations::Instance().m_names);
}

namespace
{
class RecentDialog : public DestinationTest
{
protected:
    void SetUp() override
    {
        DestinationTest::SetUp();
        CRecentDestinations::Instance().Clear();
    }
    void TearDown() override
    {
        g_bSmartphone = 0;
        ReleasePickHandler();
        SetPickMode(false, false);
        SetDestinationWanted(false);
        CRecentDestinations::Instance().Clear();
        DestinationTest::TearDown();
    }
    CRecentDialog& Recent() { return app->GetRecentDialog(); }
    void AddEntries()
    {
        CRecentDestinations& r = CRecentDestinations::Instance();
        r.Add(u"Halle*", u"icon_addr", 13 * 3600000, 51 * 3600000);
        r.Add(u"Berlin, Abtstraße", u"street", 13 * 3600000 + 500, 52 * 3600000 + 500);
    }
    CommandRecorder commands;
    RecordingDestinationLine line;
};
} // namespace

TEST_F(RecentDialog, TakenAsTheDestinationOrShownOnTheMap)
{
    RunSteps({[&] {
        commands.Watch({u"CloseMenu", u"CorrectWantGeo", u"SetGPSCentering", u"SetMapMode", u"CheckLayer",
                        u"ExecuteChanges"});
        Recent().m_routingDialog = &line;
        AddEntries();
        // No route plan, and no second position of a result (which the
        // results keep), left over from an earlier test of this process.
        g_routePlan.Get() = RoutePlan();
        const CGeoPoint unset(0x7FFFFFFF, 0x7FFFFFFF);
        SetDialogResultEx(unset, unset, CStr(), CStr());
        {
            CGeoPoint p;
            CStr a, b;
            TakeDialogResult(p, a, b);
        }

        // Closing gives back the want-destination flag the dialog found.
        ExecuteCommand(u"Recent dest");
        SetDestinationWanted(false);
        RunCommand(u"CloseDialog");
        EXPECT_TRUE(IsDestinationWanted());

        // Nothing selected: nothing happens.
        ExecuteCommand(u"Recent dest");
        Recent().OnChoose();
        EXPECT_TRUE(commands.log.empty());

        // Wanted as the destination.
        Recent().m_list.SelectItem(1);
        CSignal::EmitNoArgs(Recent().m_nextButton.m_onClicked);
        // (A change of the map screen's mode on the way asks for a new scene.)
        std::erase(commands.log, std::string("ExecuteChanges geo_hard_reload"));
        EXPECT_EQ(commands.log, (std::vector<std::string>{"CorrectWantGeo", "CloseMenu"}));
        EXPECT_EQ(Narrow(line.line1), "Halle*");
        // The application takes the result: the route's only destination.
        EXPECT_FALSE(IsDialogResultAvailable());
        EXPECT_EQ(g_routePlan.Get().points.size(), 2u);
        const RoutePoint destination = g_routePlan.Get().points.back();
        EXPECT_EQ(Narrow(destination.icon) + " " + Narrow(destination.text), "icon_addr Halle*");
        EXPECT_EQ(destination.position.lat, 51 * 3600000);
        g_routePlan.Get() = RoutePlan();
        RunCommand(u"CloseDialog"); // the route question
        EXPECT_EQ(Names(), (std::vector<std::string>{"Halle*", "Berlin, Abtstraße"}));

        // Shown on the map; a name ending in "*" names its map place.
        SetDestinationWanted(false);
        struct Case
        {
            i32 row;
            const char* mapMode;
            const char* front;
        };
        for (const Case& c : {Case{1, "SetMapMode -", "Berlin, Abtstraße"}, Case{1, "SetMapMode Hal#", "Halle*"}})
        {
            commands.log.clear();
            ExecuteCommand(u"Recent");
            Recent().m_list.SelectItem(c.row);
            const CGeoPoint at = CRecentDestinations::Instance().GetPoint(static_cast<u32>(c.row));
            CSignal::EmitNoArgs(Recent().m_nextButton.m_onClicked);
            // Back to the map mode from the route above: its new scene aside.
            std::erase(commands.log, std::string("ExecuteChanges geo_hard_reload"));
            EXPECT_EQ(commands.log, (std::vector<std::string>{"CorrectWantGeo", "SetGPSCentering 0", c.mapMode,
                                                              "CheckLayer", "ExecuteChanges", "CloseMenu"}));
            CMapView& view = app->GetNavDialog()->GetMapView();
            EXPECT_EQ(view.GetCenter().x.raw, GeoPointToVector12(at).x.raw);
            MapMarker marker;
            EXPECT_TRUE(view.GetRenderer().FindMapPoint(Address().GetDestinationMarkerId(), marker));
            EXPECT_TRUE(marker.visible);
            EXPECT_EQ(marker.position.lat, at.lat);
            EXPECT_EQ(Names().front(), c.front);
        }
        Recent().m_routingDialog = nullptr;
        return true;
    }});
}

TEST_F(RecentDialog, PickClearAndTheSmartphoneEnter)
{
    struct Picks : CTrackable
    {
        int calls = 0;
        void On() { calls++; }
    } picks;
    RunSteps({[&] {
        commands.Watch({u"CorrectWantGeo"});
        AddEntries();
        ExecuteCommand(u"Recent CHOOSE");
        ConnectPickHandler(MakeDelegate(&picks, &Picks::On));
        EXPECT_FALSE(Recent().m_listEmpty.IsVisible());
        EXPECT_EQ(Recent().m_list.GetCount(), 2);
        // A row per entry, newest first, with the entry's icon.
        const std::vector<CItemRow*>& rows = Recent().m_list.GetItemModel().Rows();
        EXPECT_GE(rows.size(), 2u);
        for (size_t i = 0; i < rows.size() && i < 2; i++)
        {
            auto* row = static_cast<CRecentItem*>(rows[i]);
            EXPECT_EQ(row->m_index, static_cast<i32>(i));
            EXPECT_TRUE(row->IsShown());
            if (i > 0)
                EXPECT_GT(row->GetRect().top, rows[i - 1]->GetControl()->GetRect().top);
            EXPECT_EQ(row->m_text.GetText(), CRecentDestinations::Instance().GetName(static_cast<u32>(i)));
        }
        // The smartphone's Enter takes the selected row.
        g_bSmartphone = 1;
        Recent().m_list.SelectItem(0);
        EXPECT_TRUE(Recent().OnKeyDown(13, 0));
        EXPECT_EQ(picks.calls, 1);
        EXPECT_TRUE(commands.log.empty()); // the pick took it
        CGeoPoint point;
        CStr icon, name;
        EXPECT_TRUE(TakePickedLocation(point, icon, name));
        EXPECT_EQ(Narrow(name), "Berlin, Abtstraße");
        g_bSmartphone = 0;
        EXPECT_FALSE(Recent().OnKeyDown(13, 0));

        CSignal::EmitNoArgs(Recent().m_clearButton.m_onClicked);
        EXPECT_EQ(CRecentDestinations::Instance().GetCount(), 0u);
        for (CVar* list : {static_cast<CVar*>(CRecentDestinations::Instance().m_icons),
                           static_cast<CVar*>(CRecentDestinations::Instance().m_latitudes)})
            EXPECT_NE(list, nullptr);
        EXPECT_TRUE(Recent().m_listEmpty.IsVisible());
        EXPECT_EQ(Recent().m_list.GetCount(), 0);
        EXPECT_EQ(Recent().m_selected, -1);
        return true;
    }});
}

namespace
{
// Chooses three destinations on the address screen as a user does: a street,
// its whole length, confirmed (shown on the map).
std::vector<std::function<bool()>> ChooseThree(CAddressDialog& address, std::vector<std::string>& chosen)
{
    std::vector<std::function<bool()>> steps;
    for (i32 street : {2, 15, 40})
    {
        steps.push_back([&address, &chosen, street] {
            ExecuteCommand(u"AddressBook");
            g_addrStreet.Set(street);
            address.RunHouseNumberAction(kHouseNumberChoiceStreet);
            CSignal::EmitNoArgs(address.m_nextButton.m_onClicked);
            chosen.insert(chosen.begin(), WideToUtf8(CRecentDestinations::Instance().GetName(0)).GetData());
            return true;
        });
    }
    return steps;
}

// How the child program ends.
enum ChildEnd
{
    kKilled = 1,           // SIGKILL right after the third choice
    kKilledWhileSaving = 2 // SIGKILL while the third choice's save replaces the file
};
constexpr char kChildRoot[] = "VQ_RECENT_CHILD_ROOT";
constexpr char kChildEnd[] = "VQ_RECENT_CHILD_END";

// Runs this test program again as the child (a fresh process: no threads
// or locks of this one), on this device root; returns how it ended.
int RunChild(const std::string& root, ChildEnd end)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (std::string(*e).rfind("GTEST_", 0) != 0)
            env.push_back(*e);
    env.push_back(std::string(kChildRoot) + "=" + root);
    env.push_back(std::string(kChildEnd) + "=" + std::to_string(end));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=RecentChild.ChoosesThreeAndIsKilled";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return status;
}
} // namespace

// The child of the test below: a program that chooses three destinations
// and is killed.
TEST(RecentChild, ChoosesThreeAndIsKilled)
{
    const char* root = getenv(kChildRoot);
    const char* endText = getenv(kChildEnd);
    if (!root || !endText)
        GTEST_SKIP() << "the child of RecentDialog.TheListSurvivesQuitKillAndAnInterruptedSave";
    const int end = std::atoi(endText);
    plat::SetDeviceRoot(root);
    GetAppFolder();
    SetDeviceScreenSize(800, 480);
    LoadSettingsIni();
    SetLanguage(0);
    SetDeviceInfoLoaded(false);
    ScriptedApp app;
    FrameRunOptions o;
    o.headless = true;
    o.idleWaitMs = 0;
    o.maxFrames = 60;
    // A device whose language is chosen: the start goes on to the map.
    o.startSettings.push_back({CStr(u"langID"), CStr(u"9")});
    app.SetRunOptions(o);
    std::vector<std::string> chosen;
    std::vector<std::function<bool()>> steps = ChooseThree(app.GetAddressDialog(), chosen);
    if (end == kKilledWhileSaving)
        steps.insert(steps.end() - 1, [] {
            CVarRegistry::s_beforeReplace = [] { raise(SIGKILL); };
            return true;
        });
    steps.push_back([] {
        raise(SIGKILL);
        return true;
    });
    size_t next = 0;
    app.script = [&](int) {
        if (next < steps.size() && steps[next]())
            next++;
    };
    app.RunApp();
    _exit(3); // not killed: the parent sees the exit
}

// Three destinations, then "Quit", SIGKILL instead of quitting, or SIGKILL
// while the configuration is being replaced: the next start lists the
// destinations of the last whole save, newest first, and loses nothing else.
TEST_F(RecentDialog, TheListSurvivesQuitKillAndAnInterruptedSave)
{
    // The killed program's choices: streets 2, 15 and 40 of Berlin, newest
    // first; the third only when its save was whole.
    const std::vector<std::string> whole = {"Berlin, Max-Born-Straße", "Berlin, Dörpfeldstraße", "Berlin, Abtstraße"};
    for (int end : {0, static_cast<int>(kKilled), static_cast<int>(kKilledWhileSaving)})
    {
        SCOPED_TRACE(end);
        NewApp();
        SetMaxFrames(60);
        std::vector<std::string> chosen;
        if (end == 0)
        {
            std::vector<std::function<bool()>> steps = ChooseThree(Address(), chosen);
            steps.push_back([] {
                ExecuteCommand(u"Quit FORCE");
                return true;
            });
            RunSteps(steps);
            EXPECT_EQ(chosen, whole);
        }
        else
        {
            app.reset();
            const int status = RunChild(ShippedAppRoot(), static_cast<ChildEnd>(end));
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
            chosen = end == kKilled ? whole : std::vector<std::string>(whole.begin() + 1, whole.end());
        }

        // A new start, as a new process: nothing but the saved file.
        app.reset();
        CRecentDestinations::Instance().Clear();
        g_addrCity.Set(77);
        NewApp(/*keepConfiguration=*/true);
        SetMaxFrames(60);
        std::vector<std::string> listed;
        RunSteps({[&] {
            ExecuteCommand(u"Recent");
            EXPECT_EQ(GetTopDialog(), &Recent());
            listed = Names();
            EXPECT_EQ(Recent().m_list.GetCount(), static_cast<i32>(listed.size()));
            return true;
        }});
        EXPECT_EQ(listed, chosen);
        // Nothing else was lost: the saved municipality, not the 77 of
        // this process.
        EXPECT_EQ(g_addrCity.Get(), 0);
        EXPECT_FALSE(std::filesystem::exists(MakeTempFileName(RootPath("app/cvars.bin"))));
    }
}
