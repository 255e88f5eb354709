// The route commands in the running application: route files loaded into
// the plan and saved from it (the overwrite question answered on the real
// confirmation box), names that are no file name, the dialogs the commands
// show, and the plan, home and office kept in the saved configuration.
#include "core/text_convert.h"
#include "dialogs/route/routing_dialog.h"
#include "gui/button.h"
#include "gui/dialog_manager.h"
#include "routeplan/route_files.h"
#include "routeplan/route_plan.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

#include <filesystem>

namespace
{
// A missing button ends only this helper, not the calling test, since ASSERT returns from the
// function it stands in.
void Click(CDialog& dialog, const char16_t* name)
{
    auto* button = dynamic_cast<CButton*>(dialog.GetControlByName(CStr(name)));
    ASSERT_NE(button, nullptr) << "no button";
    button->OnClick();
}

std::string RouteFile(const std::string& name)
{
    return ShippedAppRoot() + "/routes/" + name;
}

// A file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The two points differ by one unit in the first coordinate, so points that were swapped or merged
// make the plans unequal. The text tells one plan from another.
RoutePlan TwoPoints(const char16_t* text)
{
    RoutePlan plan;
    plan.startFromGps = 0;
    for (i32 i = 0; i < 2; i++)
    {
        RoutePoint p;
        p.icon = u"icon_coord";
        p.text = text;
        p.position = CGeoPoint(187000000 + i, 48600000);
        p.hasPosition = 1;
        plan.points.push_back(p);
    }
    return plan;
}

// Serves both as input file and as expected output, so the tests compare whole files without
// spelling out the format. The length is passed on, so a zero byte would not cut the image short.
std::string Image(const RoutePlan& plan)
{
    const CStrA image = BuildRouteFile(plan);
    return std::string(image.GetData(), image.GetLength());
}

class RouteCommands : public AppTest
{
protected:
    void SetUp() override
    {
        // Route files, plan and home are cleared before the base class sets up, so that nothing
        // from an earlier test is there when the application starts.
        std::filesystem::remove_all(ShippedAppRoot() + "/routes");
        g_routePlan.Get() = RoutePlan();
        g_home.Get() = CGeoPoint();
        AppTest::SetUp();
    }
    void TearDown() override
    {
        // The base class goes first, so that its own clean-up can't leave values in the variables
        // reset after it.
        AppTest::TearDown();
        g_routePlan.Get() = RoutePlan();
        g_home.Get() = CGeoPoint();
        g_routeDefaultType.Set(-1);
    }
};

// Counts the change announcements of a variable.
struct Counter : CTrackable
{
    int count = 0;
    void On(CVar&) { count++; }
};
} // namespace

TEST_F(RouteCommands, LoadRouteReplacesThePlanOnceAndRefusesPaths)
{
    Counter counter;
    app->script = [&](int f) {
        if (f != 0)
            return;
        // After start-up, which lets every variable announce its value once.
        CSignal::Connect(g_routePlan.m_onChanged, MakeDelegate(&counter, &Counter::On));
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before a command reads it.
        std::ofstream(RouteFile("tour"), std::ios::binary) << Image(TwoPoints(u"Tour"));
        std::ofstream(ShippedAppRoot() + "/outside", std::ios::binary) << Image(TwoPoints(u"Outside"));
        std::ofstream(RouteFile("broken"), std::ios::binary) << "broken file";
        // Covers a step up with "..", a leading slash, a slash inside the name, and a proper name
        // whose content is no route. "outside" holds a valid plan, so only its path can be the
        // reason for refusing it.
        for (const char16_t* command : {u"LoadRoute ../outside", u"LoadRoute /x", u"LoadRoute broken",
                                        u"SaveRoute ../escape", u"SaveRoute a/b"})
            ExecuteCommand(command);
        EXPECT_EQ(counter.count, 0);
        EXPECT_EQ(g_routePlan.Get(), RoutePlan());
        ExecuteCommand(u"LoadRoute tour");
        // Loading both points announces a single change: the plan is replaced as a whole, not
        // point by point.
        EXPECT_EQ(counter.count, 1);
        EXPECT_EQ(g_routePlan.Get(), TwoPoints(u"Tour"));
        ExecuteCommand(u"SaveRoute copy");
    };
    app->RunApp();
    EXPECT_FALSE(std::filesystem::exists(ShippedAppRoot() + "/escape"));
    EXPECT_EQ(ReadFile(RouteFile("copy")), Image(TwoPoints(u"Tour")));
}

TEST_F(RouteCommands, DeclinedOverwriteKeepsTheFileAndShowsTheSaveDialog)
{
    SetMaxFrames(30);
    struct Case
    {
        const char16_t* answer;
        bool replaced;
    };
    for (const Case& c : {Case{u"NOButtonSmall", false}, Case{u"YESButtonSmall", true}})
    {
        // Each answer gets a fresh application, so a dialog left open by the first can't affect
        // the second.
        NewApp();
        SetMaxFrames(30);
        g_routePlan.Get() = TwoPoints(u"New");
        // An ofstream doesn't create missing folders, and SetUp removed this one.
        std::filesystem::create_directories(ShippedAppRoot() + "/routes");
        std::ofstream(RouteFile("tour"), std::ios::binary) << Image(TwoPoints(u"Old"));
        bool asked = false;
        app->script = [&](int f) {
            CConfirmDialog& box = app->GetConfirmDialog();
            // The command is posted, not executed here, so the script returns and later frames can
            // find the box open and answer it.
            if (f == 0)
                app->PostCommand(u"SaveRoute tour");
            else if (box.IsOpen() && !asked)
            {
                // Set before the click, so that the button is pressed only once even if the script
                // is entered again.
                asked = true;
                Click(box, c.answer);
            }
        };
        app->RunApp();
        EXPECT_TRUE(asked);
        EXPECT_EQ(ReadFile(RouteFile("tour")), Image(TwoPoints(c.replaced ? u"New" : u"Old")));
        EXPECT_EQ(IsDialogOpen(&app->GetRouteSaveDialog()), !c.replaced);
    }
}

TEST_F(RouteCommands, CommandsShowTheirDialogs)
{
    SetMaxFrames(12);
    std::vector<bool> shown;
    app->script = [&](int f) {
        switch (f)
        {
        case 0:
            ExecuteCommand(u"RouteTypeSettings");
            shown.push_back(GetTopDialog() == &app->GetRoutingSetDialog());
            ExecuteCommand(u"RouteSettings");
            shown.push_back(GetTopDialog() == &app->GetRoutingDialog());
            ExecuteCommand(u"LoadRoute");
            shown.push_back(GetTopDialog() == &app->GetRouteLoadDialog());
            break;
        case 1:
            ExecuteCommand(u"RouteDest -XML");
            shown.push_back(app->GetRouteLoadDialog().IsRouteDestinationMode() &&
                            app->GetRouteLoadDialog().IsXmlMode());
            // Repeating the command without -XML checks that the mode is switched off again and
            // doesn't stick from the call before.
            ExecuteCommand(u"RouteDest");
            shown.push_back(!app->GetRouteLoadDialog().IsXmlMode() && GetTopDialog() == &app->GetRouteLoadDialog());
            ExecuteCommand(u"SaveRoute");
            shown.push_back(GetTopDialog() == &app->GetRouteSaveDialog());
            for (const char16_t* name : {u"RouteComp", u"RouteCompSelection", u"SpeedwaysSettings",
                                         u"CustomSpeedwaysSettings"})
            {
                // For these commands it is enough that another dialog comes on top, so the one on
                // top before the call is remembered.
                CDialog* before = GetTopDialog();
                ExecuteCommand(name);
                shown.push_back(GetTopDialog() != before);
            }
            break;
        }
    };
    app->RunApp();
    // Three results come from frame 0 and seven from frame 1. Comparing the whole list also fails
    // when a frame didn't run and its results are missing.
    EXPECT_EQ(shown, std::vector<bool>(10, true));
    EXPECT_EQ(FindDialog(u"chargedUseDlg") != nullptr, true);
}

TEST_F(RouteCommands, PlanAndHomeKeptInTheSavedConfiguration)
{
    app->script = [&](int f) {
        if (f == 0)
        {
            g_routePlan.Get() = TwoPoints(u"Kept");
            // A small negative number and the largest 32-bit signed value check that sign and full
            // range survive saving and loading.
            g_home.Get() = CGeoPoint(-3, 0x7fffffff);
            ExecuteCommand(u"SaveCVars");
        }
    };
    app->RunApp();
    // The variables outlive the application, so they are emptied here; what the second run shows
    // can then only come from the saved configuration.
    g_routePlan.Get() = RoutePlan();
    g_home.Get() = CGeoPoint();
    NewApp(/*keepConfiguration=*/true);
    app->RunApp();
    EXPECT_EQ(g_routePlan.Get(), TwoPoints(u"Kept"));
    EXPECT_EQ(g_home.Get(), CGeoPoint(-3, 0x7fffffff));
}
