// Navigation started from the route editor in the running application on the
// kit's maps: the sample route loaded, OK, the route question answered, the
// waypoints handed to the real navigation controller, the request taken by
// the real routing thread and a route laid through the application's routing
// wait; a start far from any road; the editor reached by its commands.
#include "core/text_convert.h"
#include "dialogs/destination/route_point_info_dialog.h"
#include "dialogs/route/alt_route_dialog.h"
#include "dialogs/route/route_editor_dialog.h"
#include "gui/button.h"
#include "gui/dialog_manager.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "gui/dialog_stack.h"
#include "mapdata/network_db_set.h"
#include "navcon/nav_controller.h"
#include "navscreen/nav_dialog.h"
#include "routeplan/route_plan.h"
#include "routing/routing_state.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/default_maps.h"
#include "tests/support/temp_dir.h"
#include "tools/samples/route_sample.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace
{
// Keeps every run of the watched commands, in order, as "Name argument".
struct CommandLog : CTrackable
{
    struct Entry : CTrackable
    {
        std::string name;
        std::vector<std::string>* log = nullptr;
        void On(CStr argument)
        {
            std::string line = name;
            if (argument.IsNotEmpty())
                line += " " + WideToUtf8String(argument);
            log->push_back(line);
        }
    };
    void Watch(std::initializer_list<const char16_t*> names)
    {
        for (const char16_t* name : names)
        {
            auto entry = std::make_unique<Entry>();
            entry->name = WideToUtf8String(CStr(name));
            entry->log = &lines;
            CCommand* command = FindCommand(name);
            if (!command)
                command = new CCommand(name);
            connections.push_back(CSignal::Connect(command->m_handler, MakeDelegate(entry.get(), &Entry::On)));
            entries.push_back(std::move(entry));
        }
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<CConnectionPtr> connections;
    ~CommandLog() override
    {
        for (CConnectionPtr& c : connections)
            c.Disconnect();
    }
};

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Whether the lines hold these in this order (others between them).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const std::string& line : lines)
    {
        if (at < wanted.size() && line == wanted[at])
            at++;
    }
    return at == wanted.size();
}

size_t LegCount(navcon::CNavController& controller)
{
    navcon::CRoutingState& state = controller.GetRoutingState();
    plat::CountedCsLock lock(state.GetRouteLock());
    size_t withLinks = 0;
    for (const navcon::RouteLeg& leg : state.m_legs)
        withLinks += leg.segments.empty() ? 0 : 1;
    return withLinks;
}

size_t WaypointCount(navcon::CNavController& controller)
{
    navcon::CRoutingState& state = controller.GetRoutingState();
    plat::CountedCsLock lock(state.GetRouteLock());
    return state.m_waypoints.size();
}

std::vector<u32> RouteLinks(navcon::CNavController& controller)
{
    std::vector<u32> links;
    plat::CountedCsLock lock(controller.GetLock());
    controller.GetRoutingState().GetRouteLinkIds(links, -1);
    return links;
}

// Counts the emissions of a signal without arguments.
struct EmitCount : CTrackable
{
    void On() { count++; }
    int count = 0;
};

// The kit's maps (Berlin and West Oakland), compiled once per process.
struct KitMaps
{
    KitMaps()
    {
        missing = MissingDefaultMapSource();
        if (!missing.empty())
            return;
        MapCompileReport berlin, oakland;
        ready = CompileDefaultMaps(VQ_SOURCE_DIR, dir.Root(), berlin, oakland, error);
    }
    static const KitMaps& Get()
    {
        static KitMaps maps;
        return maps;
    }
    std::string Folder() const { return dir.Path("maps"); }
    TempDir dir;
    std::string missing;
    std::string error;
    bool ready = false;
};

class RouteEditorApp : public AppTestBase
{
protected:
    void SetUp() override
    {
        const KitMaps& kit = KitMaps::Get();
        if (!kit.missing.empty())
            GTEST_SKIP() << kit.missing;
        ASSERT_TRUE(kit.ready) << kit.error;
        ASSERT_FALSE(ShippedAppRoot().empty());
        link = RootPath("vqdb_data");
        std::filesystem::remove(link);
        std::filesystem::create_directory_symlink(kit.Folder(), link);
        std::filesystem::create_directories(RootPath("routes"));
        RouteSampleOptions sample;
        sample.mapFolder = kit.Folder();
        sample.region = "d11";
        sample.path = RootPath("routes/adlershof_tour");
        std::vector<std::string> names;
        std::string error;
        ASSERT_TRUE(WriteRouteSample(sample, names, error)) << error;
        g_routePlan.Get() = RoutePlan();
        AppTestBase::SetUp();
        FrameRunOptions o = app->GetRunOptions();
        o.maxFrames = 3000;
        o.idleWaitMs = 5;
        app->SetRunOptions(o);
        // The permission a search of another routing state left unused in
        // this process.
        plat::OpenNamedEvent(navcon::kCanStartRoutingEvent, false, false)->Reset();
    }
    void TearDown() override
    {
        AppTestBase::TearDown();
        g_routePlan.Get() = RoutePlan();
        if (!link.empty())
            std::filesystem::remove(link);
    }

    std::string link;
};
} // namespace

TEST_F(RouteEditorApp, LoadedRouteGoesToTheControllerAndARouteIsLaid)
{
    CommandLog log;
    std::vector<std::string> started;
    size_t rowsShown = 0;
    bool questionShown = false;
    bool laid = false;
    size_t handedOver = 0;
    int startedAt = -1;
    EmitCount ended;
    CConnectionPtr endedConnection;
    app->script = [&](int f) {
        CRouteEditorDialog& editor = app->GetRouteEditor();
        navcon::CNavController* controller = app->GetNavController();
        if (f == 0)
        {
            ASSERT_NE(controller, nullptr);
            endedConnection =
                CSignal::Connect(app->GetNavDialog()->RoutingEndedSignal, MakeDelegate(&ended, &EmitCount::On));
            log.Watch({u"EnableFixes", u"CloseDialog", u"CloseMenu", u"SetStatus", u"StartSimulation",
                       u"StopSimulation", u"ExecuteChanges", u"ClearInternalCaches", u"SetNavMode"});
            ExecuteCommand(u"LoadRoute adlershof_tour");
            ExecuteCommand(u"RouteEditor");
            ASSERT_EQ(GetTopDialog(), &editor);
            rowsShown = editor.GetList().GetCount();
            editor.OnOk();
            questionShown = GetTopDialog() == &app->GetRoutingDialog();
            log.Take();
            app->GetRoutingDialog().OnChooseFastest();
            started = log.Take();
            handedOver = WaypointCount(*controller);
            startedAt = f;
            return;
        }
        if (!laid && LegCount(*controller) == 2 && !app->IsWaitingForRouting())
        {
            laid = true;
            app->PostQuit(0);
        }
    };
    app->RunApp();
    endedConnection.Disconnect();
    EXPECT_GE(ended.count, 1);
    EXPECT_EQ(rowsShown, 2u);
    EXPECT_TRUE(questionShown);
    EXPECT_TRUE(InOrder(started, {"CloseDialog", "EnableFixes 0", "CloseMenu", "ExecuteChanges no_data_reload",
                                  "EnableFixes 1", "ClearInternalCaches"}))
        << ::testing::PrintToString(started);
    EXPECT_FALSE(Contains(started, "SetStatus status_start_far_from_road"));
    EXPECT_EQ(handedOver, 2u);
    EXPECT_EQ(startedAt, 0);
    EXPECT_TRUE(laid) << "no route of two legs";
    CRouteEditorDialog& editor = app->GetRouteEditor();
    EXPECT_EQ(editor.routeRequested, 1);
    EXPECT_EQ(editor.startedFromPoint, 1);
    EXPECT_EQ(editor.startLocation.quality, 255);
}

TEST_F(RouteEditorApp, AStartFarFromAnyRoadPostsNoRequest)
{
    CommandLog log;
    std::vector<std::string> started;
    size_t handedOver = 0;
    size_t legs = 1;
    app->script = [&](int f) {
        CRouteEditorDialog& editor = app->GetRouteEditor();
        navcon::CNavController* controller = app->GetNavController();
        if (f == 0)
        {
            log.Watch({u"EnableFixes", u"SetStatus", u"ExecuteChanges", u"ClearInternalCaches"});
            ExecuteCommand(u"LoadRoute adlershof_tour");
            // About 5 km south of the map's roads.
            g_routePlan.Get().points[0].position.lat -= static_cast<i32>(0.1 * 3600000);
            editor.StartRouting(0);
            started = log.Take();
            handedOver = WaypointCount(*controller);
        }
        if (f == 60)
        {
            legs = LegCount(*controller);
            app->PostQuit(0);
        }
    };
    app->RunApp();
    EXPECT_EQ(started, (std::vector<std::string>{"EnableFixes 0", "SetStatus status_start_far_from_road",
                                                 "EnableFixes 1"}));
    EXPECT_EQ(handedOver, 2u);
    EXPECT_EQ(legs, 0u);
    EXPECT_EQ(app->GetRouteEditor().startedFromPoint, 0);
}

TEST_F(RouteEditorApp, CommandsReachTheEditor)
{
    CommandLog log;
    std::vector<i32> selected;
    bool onTopTwice = false;
    std::vector<std::string> ran;
    std::vector<std::pair<std::string, std::string>> described;
    std::string field;
    app->script = [&](int f) {
        if (f != 0)
            return;
        CRouteEditorDialog& editor = app->GetRouteEditor();
        ExecuteCommand(u"LoadRoute adlershof_tour");
        // Each sample point lies in the middle of its named street; a field
        // 5 km south of the map only has its coordinates.
        for (const RoutePoint& p : g_routePlan.Get().points)
            described.emplace_back(WideToUtf8String(editor.DescribePosition(p.position.lat, p.position.lon, 64.0)),
                                   WideToUtf8String(p.text));
        const CGeoPoint south(g_routePlan.Get().points[0].position.lat - static_cast<i32>(0.1 * 3600000),
                              g_routePlan.Get().points[0].position.lon);
        field = WideToUtf8String(editor.DescribePosition(south.lat, south.lon, 64.0));
        for (const char16_t* command : {u"RouteEditor 2", u"RouteEditor 0", u"RouteEditor 3", u"RouteEditor"})
        {
            if (GetTopDialog() == &editor)
                CloseTopDialog();
            editor.GetList().SelectItem(-1);
            ExecuteCommand(command);
            selected.push_back(editor.GetList().GetSelectedIndex());
        }
        // On top already: nothing happens.
        editor.GetList().SelectItem(0);
        ExecuteCommand(u"RouteEditor 2");
        onTopTwice = editor.GetList().GetSelectedIndex() == 0 && GetTopDialog() == &editor;
        CloseTopDialog();
        // "FeedNavCore" asks the route type: the question comes up; from
        // the GPS position without a fix, the wait for GPS is told first.
        log.Watch({u"StopSimulation", u"SetStatus", u"SetNavMode", u"SendCommAPICBK"});
        g_routePlan.Get().startFromGps = 1;
        ExecuteCommand(u"FeedNavCore");
        ran = log.Take();
        onTopTwice = onTopTwice && GetTopDialog() == &app->GetRoutingDialog();
        app->PostQuit(0);
    };
    app->RunApp();
    // A point in the middle of a street's polyline may lie on a junction,
    // where the street crossing it can come first: each is described by a
    // street, most by their own.
    ASSERT_EQ(described.size(), 3u);
    int own = 0;
    for (const auto& [text, street] : described)
    {
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("(?)"), std::string::npos) << text;
        own += text == street ? 1 : 0;
    }
    EXPECT_GE(own, 2);
    EXPECT_EQ(field.substr(0, 3), "13.");
    EXPECT_EQ(field.substr(6, 4), ";52.");
    EXPECT_EQ(field.substr(field.size() - 4), " (?)");
    EXPECT_EQ(selected, (std::vector<i32>{1, -1, -1, -1}));
    EXPECT_TRUE(onTopTwice);
    EXPECT_EQ(ran, (std::vector<std::string>{"SetStatus status_wait_gps", "SetNavMode", "SendCommAPICBK 260",
                                             "StopSimulation"}));
}

// As from the main menu: Route -> Route planner, Load, the kit's sample
// route, OK: the editor shows its start and two waypoints; the trip summary
// then holds the route's points once a route is laid.
TEST_F(RouteEditorApp, LoadThroughTheDialogsAndTheSummaryAfterTheRoute)
{
    std::string start;
    std::vector<std::string> rows;
    size_t summaryPoints = 0;
    bool summaryValid = false;
    CSummaryDialog::Counters counters;
    int step = 0;
    app->script = [&](int f) {
        CRouteEditorDialog& editor = app->GetRouteEditor();
        CRouteLoadDialog& load = app->GetRouteLoadDialog();
        auto button = [](CDialog& d, const char16_t* name) {
            return dynamic_cast<CButton*>(d.GetControlByName(CStr(name)));
        };
        switch (step)
        {
        case 0:
            ExecuteCommand(u"MainMenu menu_tracks_title");
            ExecuteCommand(u"RouteEditor");
            if (GetTopDialog() != &editor)
                return;
            button(editor, u"butt_load")->OnClick(); // posts "LoadRoute"
            step = 1;
            return;
        case 1:
            if (GetTopDialog() != &load)
                return;
            {
                auto* list = dynamic_cast<CListBox*>(load.GetControlByName(CStr(u"listBox")));
                ASSERT_NE(list, nullptr);
                list->SelectItem(0);
            }
            button(load, u"okButton")->OnClick();
            step = 2;
            return;
        case 2:
            if (GetTopDialog() != &editor || g_routePlan.Get().points.size() != 3)
                return;
            start = WideToUtf8String(dynamic_cast<CLabel*>(editor.GetControlByName(CStr(u"start_desc")))->GetText());
            for (const RoutePoint& p : g_routePlan.Get().points)
                rows.push_back(WideToUtf8String(p.text));
            rows.erase(rows.begin());
            EXPECT_EQ(editor.GetList().GetCount(), 2);
            editor.StartRouting(0);
            step = 3;
            return;
        case 3:
            counters = app->GetSummaryDialog().GetCounters();
            summaryValid = counters.valid != 0;
            summaryPoints = app->GetSummaryDialog().GetPointCount();
            if (summaryValid && summaryPoints == 3)
                app->PostQuit(0);
            return;
        }
        (void)f;
    };
    app->RunApp();
    EXPECT_EQ(step, 3);
    EXPECT_EQ(start, WideToUtf8String(g_routePlan.Get().points.at(0).text));
    EXPECT_FALSE(start.empty());
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(summaryValid);
    EXPECT_EQ(summaryPoints, 3u);
    // Nothing driven yet: the new route's whole length is ahead and counted.
    EXPECT_GT(counters.aheadDistance, CFixed());
    EXPECT_EQ(counters.totalDistance.raw, counters.aheadDistance.raw);
    EXPECT_EQ(counters.totalTime.raw, counters.aheadTime.raw);
}

// The alternative route on a laid route, reached by "AltRoute" with the
// real controller: a stretch from the position is avoided, the application's
// listener hears of each overridden link and marks it on the map;
// "ClearInternalCaches" with an argument keeps the overrides and the marks,
// without one both go.
TEST_F(RouteEditorApp, AlternativeRouteAvoidsAStretchAndTheMapMarksItsLinks)
{
    std::vector<u32> routeLinks;
    std::vector<u32> heard;
    size_t marks = 0;
    std::vector<int> overriddenOnRoute;
    bool shown = false;
    bool keptByArgument = false;
    bool marksKept = false;
    bool clearedWithout = false;
    int step = 0;
    app->script = [&](int f) {
        navcon::CNavController* controller = app->GetNavController();
        CAltRouteDialog& alt = app->GetAltRouteDialog();
        CAvoidedLinkMarks& avoided = app->GetAvoidedLinks();
        CNetworkDbSet& networks = app->GetNetworks();
        auto press = [&](const char16_t* name) { dynamic_cast<CButton*>(alt.GetControlByName(CStr(name)))->OnClick(); };
        auto overridden = [&](const std::vector<u32>& links) {
            size_t n = 0;
            for (u32 id : links)
                n += networks.HasLinkOverride(id) ? 1 : 0;
            return n;
        };
        switch (step)
        {
        case 0:
            ASSERT_NE(controller, nullptr);
            ExecuteCommand(u"LoadRoute adlershof_tour");
            ExecuteCommand(u"RouteEditor");
            app->GetRouteEditor().OnOk();
            app->GetRoutingDialog().OnChooseFastest();
            step = 1;
            return;
        case 1:
            if (LegCount(*controller) != 2 || app->IsWaitingForRouting())
                return;
            routeLinks = RouteLinks(*controller);
            ASSERT_FALSE(routeLinks.empty());
            ExecuteCommand(u"AltRoute");
            shown = GetTopDialog() == &alt;
            ASSERT_TRUE(shown);
            press(u"btnCurPos");
            press(u"btnKM_1"); // the first stretch preset from the position
            heard = avoided.GetLinks();
            marks = avoided.GetMarkCount();
            for (u32 id : routeLinks)
                overriddenOnRoute.push_back(networks.HasLinkOverride(id));
            ExecuteCommand(u"ClearInternalCaches keep");
            keptByArgument = overridden(heard) == heard.size();
            marksKept = avoided.GetMarkCount() == marks;
            ExecuteCommand(u"ClearInternalCaches");
            clearedWithout = overridden(heard) == 0 && avoided.GetMarkCount() == 0 && avoided.GetLinks().empty();
            step = 2;
            app->PostQuit(0);
            return;
        }
        (void)f;
    };
    app->RunApp();
    ASSERT_EQ(step, 2);
    EXPECT_TRUE(shown);
    ASSERT_FALSE(heard.empty());
    EXPECT_LT(heard.size(), routeLinks.size());
    EXPECT_GE(marks, heard.size()); // a line per stretch of each link's shape
    // Exactly the route's links the listener heard of carry an override.
    for (size_t i = 0; i < routeLinks.size(); i++)
    {
        const bool wasHeard = std::find(heard.begin(), heard.end(), routeLinks[i]) != heard.end();
        EXPECT_EQ(overriddenOnRoute[i] != 0, wasHeard) << "link " << routeLinks[i];
    }
    EXPECT_TRUE(keptByArgument);
    EXPECT_TRUE(marksKept);
    EXPECT_TRUE(clearedWithout);
}

namespace
{
class RoutePointFlow : public AppTestBase
{
protected:
    void TearDown() override
    {
        AppTestBase::TearDown();
        g_routePlan.Get() = RoutePlan();
    }
};
} // namespace

// A second tap on the selected waypoint's row opens the route point info
// dialog with it; renamed and marked not to be routed through, OK: the
// editor selects its last row and the plan is kept over a restart.
TEST_F(RoutePointFlow, SecondTapEditsTheWaypointAndThePlanIsSaved)
{
    RoutePlan plan;
    plan.startFromGps = 0;
    for (const char16_t* text : {u"Start", u"Middle", u"End"})
    {
        RoutePoint p;
        p.icon = u"icon_coord";
        p.text = text;
        p.position = CGeoPoint(188000000, 48600000);
        p.hasPosition = 1;
        plan.points.push_back(p);
    }
    std::string shownName;
    bool opened = false;
    bool openedOnFirstTap = true;
    i32 selectedAfter = -2;
    app->script = [&](int f) {
        if (f != 0)
            return;
        g_routePlan.Get() = plan;
        CRouteEditorDialog& editor = app->GetRouteEditor();
        CRoutePointInfoDialog& info = app->GetRoutePointInfoDialog();
        ExecuteCommand(u"RouteEditor");
        editor.GetList().SelectItem(1);
        editor.OnRowClicked();
        openedOnFirstTap = GetTopDialog() == &info;
        editor.OnRowClicked();
        opened = GetTopDialog() == &info;
        if (!opened)
            return;
        shownName = WideToUtf8String(info.GetNameEdit().GetText());
        info.GetNameEdit().SetText(CStr(u"Renamed"));
        info.GetDontRouteCheckBox().SetChecked(true);
        info.OnOkButton();
        selectedAfter = editor.GetList().GetSelectedIndex();
        app->PostQuit(0);
    };
    app->RunApp();
    EXPECT_FALSE(openedOnFirstTap);
    ASSERT_TRUE(opened);
    EXPECT_EQ(shownName, "End");
    EXPECT_EQ(selectedAfter, 1);
    g_routePlan.Get() = RoutePlan();
    NewApp(/*keepConfiguration=*/true);
    app->RunApp();
    ASSERT_EQ(g_routePlan.Get().points.size(), 3u);
    EXPECT_EQ(WideToUtf8String(g_routePlan.Get().points[2].text), "Renamed");
    EXPECT_EQ(g_routePlan.Get().points[2].dontRoute, 1);
    EXPECT_EQ(WideToUtf8String(g_routePlan.Get().points[1].text), "Middle");
}
