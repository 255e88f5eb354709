// Screens reached the way a user reaches them in the running program on the
// kit: from the main menu, by the menu's own buttons (headless through the
// buttons' names, and in a real window on a virtual X server by xdotool
// clicks at their places), with what the screens keep read back from the
// configuration file at the next start.
#include "core/cvar.h"
#include "core/text_convert.h"
#include "tests/app/kit_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace kittest;

namespace
{
// The headless way along menu positions: one step every two frames, from
// frame `first` on; returns the frame after the last step.
std::string MenuStepsHeadless(const std::vector<int>& path, int& frame)
{
    std::string args;
    for (int position : path)
    {
        const std::string step =
            position == kPageRight ? "MenuNav pageRight" : "TestPress virtMenuButton" + std::to_string(position);
        args += " --command 'TestLater " + std::to_string(frame) + " " + step + "'";
        frame += 2;
    }
    return args;
}

// OK of the settings screens: the title bar's right button.
constexpr int kOkX = 708;
constexpr int kOkY = 28;
// The main menu's back button.
constexpr int kMenuBackX = 68;
constexpr int kMenuBackY = 28;
// The favourites' sets and a set's list: their first rows; the destination
// question's first answer (show on the map).
constexpr int kFavSetRowY = 90;
constexpr int kFavRowY = 134;
constexpr int kConfirmFirstX = 140;
constexpr int kConfirmFirstY = 260;
// The route files' first row.
constexpr int kRouteRowY = 78;

struct SettingsCase
{
    const char* name;
    const char* show;      // the command that shows the screen at once
    const char* args;      // further start options of every run
    std::vector<int> path; // from the root menu
    const char* control;   // the control changed
    int x, y;              // ... and its place on the screen
    const char16_t* var;
    const char* saved; // the variable's text form after the change
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

// Settings, then: GPS, voice, traffic, view, application / speed warnings,
// points of interest, favourites, keys, language; page 2: GPS clock, ...
// The view's page: skins, orientation, display, map settings, ...
const SettingsCase kSettingsCases[] = {
    {"display", "DisplaySettings", "", {2, 3, 2}, "rulerCheckBox", 400, 270, u"displaydlg.ruler", "false"},
    {"display_tourism",
     "DisplayTourismSettings",
     " --set navdlg.appType=1 --set mmdlg.appType=1",
     {2, 3, 2},
     "rulerCheckBox",
     400,
     270,
     u"displaytourismdlg.ruler",
     "false"},
    {"map_set", "MapSettings", "", {2, 3, 3}, "rulerCheckBox", 400, 198, u"mapsetdlg.ruler", "false"},
    {"rotation", "RotationSettings", "", {2, 3, 1}, "radioReversed", 684, 388, u"rotationsettings.rotation", "3"},
    {"application", "AppSettings", "", {2, 4}, "simSpeedUp", 606, 366, u"appDlg.simSpeed", "5"},
    {"speed_restrictions",
     "SpdRestrSettings",
     "",
     {2, 5},
     "soundWarningCheckBox",
     584,
     222,
     u"spdrestrdlg.sndRestr",
     "true"},
    {"gps_sync",
     "GPSSyncSettings",
     "",
     {2, kPageRight, 0},
     "gpsDLCheckBox",
     400,
     184,
     u"gpssyncdlg.gpsDayLight",
     "false"},
};

class SettingsFromTheMenu : public VelquorOnKit, public testing::WithParamInterface<SettingsCase>
{
protected:
    // The variable as the run on `root` saved it.
    std::string Saved(const std::string& root)
    {
        SavedConfig saved;
        const SettingsCase& c = GetParam();
        if (std::string(c.saved) == "true" || std::string(c.saved) == "false")
            saved.Var<CBoolCVar>(c.var);
        else
            saved.Var<CIntCVar>(c.var);
        if (!saved.Load(root + "/app/cvars.bin"))
            return "(no configuration)";
        return saved.Text(c.var);
    }
    // The screen shown at once on `root`, as the last of a few frames shows it.
    Shot Shown(const std::string& root, const std::string& commands)
    {
        const SettingsCase& c = GetParam();
        const std::string path = out.Path("shown.png");
        const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 10" + c.args + " --command " +
                                    c.show + commands + " --shot " + path);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        Shot s;
        EXPECT_TRUE(s.Read(path)) << r.output;
        return s;
    }
};

// Each settings screen opened from the Settings menu, a change made through
// its control, OK, the end of the run; the next start reads the value back
// from app/cvars.bin and shows the screen with it, as the change shows it on
// a fresh device (and not as a fresh device shows it). Once headless through
// the buttons' names, once in a real window by clicks.
TEST_P(SettingsFromTheMenu, ChangeMadeThroughTheScreenComesBackAtTheNextStart)
{
    const SettingsCase& c = GetParam();
    const std::string change = std::string(" --command 'TestPress ") + c.control + "'";
    const Shot fresh = Shown(KitCopy("fresh"), "");
    const Shot changed = Shown(KitCopy("changed"), change);
    EXPECT_NE(fresh.rgb, changed.rgb) << "the control changes the screen";

    // Headless, from the menu.
    const std::string headless = KitCopy("headless");
    int frame = 2;
    std::string steps = " --command CloseDialog --command MainMenu" + MenuStepsHeadless(c.path, frame);
    steps += " --command 'TestLater " + std::to_string(frame) + " TestPress " + c.control + "'";
    steps += " --command 'TestLater " + std::to_string(frame + 2) + " TestPress okButton'";
    steps += " --command 'TestLater " + std::to_string(frame + 4) + " Quit FORCE'";
    const Result r = RunCommand(Velquor() + " --root " + headless + " --headless --frames 100000" + c.args + steps);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Saved(headless), c.saved);
    const Shot again = Shown(headless, "");
    if (std::string(c.name) == "rotation")
    {
        // Turned 270 degrees at the next start: the screen drawn 480 x 800.
        EXPECT_EQ(again.width, 480);
        EXPECT_EQ(again.height, 800);
    }
    else
    {
        EXPECT_EQ(again.width, changed.width);
        EXPECT_TRUE(SamePicture(again, "again", changed, "changed")) << "the change shown at the next start";
    }

    // In a window, by clicks; the run ends as closing the window does.
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string window = KitCopy("window");
    const std::string config = window + "/app/cvars.bin";
    const std::string script =
        StartInWindow("--root " + window + " --frames 100000000" + c.args + " --command CloseDialog --command MainMenu",
                      config) +
        MenuStepsClicked(c.path) + ClickAt(c.x, c.y) + ClickAt(kOkX, kOkY) + CloseWindow(0);
    const Result w = RunUnderXvfb(script);
    ASSERT_NE(w.output.find("exit=0"), std::string::npos) << w.output;
    EXPECT_EQ(Saved(window), c.saved) << w.output;
    const Shot clicked = Shown(window, "");
    EXPECT_EQ(clicked.width, again.width);
    EXPECT_TRUE(SamePicture(clicked, "clicked", again, "again")) << "the clicked change shown at the next start";
}

INSTANTIATE_TEST_SUITE_P(Kit, SettingsFromTheMenu, testing::ValuesIn(kSettingsCases),
                         [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// The map ruler switched off in the display settings leaves the map: the
// settings' OK with the ruler box clicked and without, Quit; at the next
// start the navigation mode's map dragged off the vehicle (where the scale
// bar shows, at the bottom left).
TEST_F(VelquorOnKit, RulerSwitchedOffInTheDisplaySettingsLeavesTheMap)
{
    const auto map = [&](const std::string& name, bool rulerOff) {
        const std::string root = KitCopy(name);
        const Result chosen =
            RunCommand(Velquor() + " --root " + root + " --headless --frames 100000 --command DisplaySettings"
                       + (rulerOff ? " --command 'TestPress rulerCheckBox'" : "")
                       + " --command 'TestPress okButton' --command 'Quit FORCE'");
        EXPECT_EQ(chosen.exitCode, 0) << chosen.output;
        const std::string path = out.Path(name + ".png");
        const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 20 --shot " + path
                                    + " --command CloseDialog" + kFreshMap
                                    + " --set navdlg.navMode=1 --drag 400,200,300,200");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        Shot shot;
        EXPECT_TRUE(shot.Read(path)) << r.output;
        return shot;
    };
    const Shot on = map("ruler-on", false);
    const Shot off = map("ruler-off", true);
    ASSERT_EQ(on.width, 800);
    ASSERT_EQ(off.width, 800);
    int bar = 0;
    int elsewhere = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 800; x++)
        {
            const bool differs = on.At(x, y) != off.At(x, y);
            if (x < 520 && y >= 420)
                bar += differs;
            else
                elsewhere += differs;
        }
    EXPECT_GT(bar, 2000);
    EXPECT_EQ(elsewhere, 0);
}

// A run in a real window on the device root `root` that ends after its
// frames (so the last picture shows the screen reached, which a closing run
// would have closed, and the shot paints what is still invalid before it is
// written): the actions start once the main loop shows its first screen; the
// frame count leaves them time (an idle frame waits up to 20 ms for input).
// A run that ended before its actions were done says so instead of "exit=".
Result RunFramesInWindow(const std::string& root, const std::string& args, const std::string& actions,
                         int frames = 2000)
{
    return RunUnderXvfb(StartInWindow("--root " + root + " " + args + " --frames " + std::to_string(frames),
                                      root + "/app/cvars.bin", 1) +
                        actions +
                        " if ! grep -q \"^State:.Z\" /proc/$pid/status 2>/dev/null; then wait $pid; echo exit=$?; else echo the run ended before its actions"
                        " were done; fi");
}

struct ScreenCase
{
    const char* name;
    const char* command;   // shows the screen at once
    std::vector<int> path; // the menu's way to it from the root
};

void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << c.name;
}

// Help ends the root's first row (the kit has the English manual); the key
// settings are the ninth of the settings, the about box the fifth of their
// second page.
const ScreenCase kScreenCases[] = {
    {"help", "Help", {4}},
    {"keys", "KeySettings", {2, 8}},
    {"about", "About", {2, kPageRight, 4}},
};

class ScreensFromTheMenu : public VelquorOnKit, public testing::WithParamInterface<ScreenCase>
{
};

// Help, the key settings and the about box reached through the menu show as
// their commands show them: headless through the buttons' names, and in a
// real window by clicks.
TEST_P(ScreensFromTheMenu, ReachedHeadlessAndByClicksAsTheirCommandShowsThem)
{
    const ScreenCase& c = GetParam();
    Shot direct;
    ASSERT_EQ(RunShot(std::string("--frames 12 --command ") + c.command, direct).exitCode, 0);
    Shot menu;
    ASSERT_EQ(RunShot(
                  "--frames 12 --command CloseDialog --command MainMenu" +
                      [&] {
                          int frame = 2;
                          return MenuStepsHeadless(c.path, frame);
                      }(),
                  menu)
                  .exitCode,
              0);
    EXPECT_TRUE(SamePicture(menu, "menu", direct, "direct")) << "headless";
    EXPECT_NE(direct.At(620, 4), 0u);

    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const Result r = RunFramesInWindow(KitCopy("window", {}, {"Help_vlq"}), "--shot " + out.Path("clicked.png"),
                                       MenuStepsClicked(c.path));
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    Shot clicked;
    ASSERT_TRUE(clicked.Read(out.Path("clicked.png"))) << r.output;
    EXPECT_TRUE(SamePicture(clicked, "clicked", direct, "direct")) << "in a window\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(Kit, ScreensFromTheMenu, testing::ValuesIn(kScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// The kit carries a manual in English only: in a language without one the
// menu still offers Help, which shows the English manual.
TEST_F(VelquorOnKit, HelpInALanguageWithoutAManualShowsTheFirstLanguagesOne)
{
    Shot english;
    ASSERT_EQ(RunShot("--frames 12 --command Help", english).exitCode, 0);
    const std::string root = KitCopy("russian", {}, {"Help_vlq"});
    const std::string path = out.Path("russian.png");
    const Result r = RunCommand(Velquor() + " --root " + root + " --headless --frames 14 --shot " + path +
                                " --command CloseDialog --command 'SetLang rus' --command MainMenu"
                                " --command 'TestLater 2 TestPress virtMenuButton4'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Shot russian;
    ASSERT_TRUE(russian.Read(path));
    EXPECT_TRUE(SamePicture(russian, "russian", english, "english"));
}

// The key settings at 800 x 480: rows of 52 pixels from y = 64, the actions
// in the order of their text ids ("Open the main menu" is the fifth), the
// button that waits for a key at the bottom left (156, 434).
constexpr int kKeyRowX = 200;
int KeyRowY(int row)
{
    return 64 + 52 * row + 26;
}
constexpr int kMainMenuAction = 4;
constexpr uint32_t kRowSelected = 0xBFD3E6;
constexpr uint32_t kRowPlain = 0xF4F6F8;

// F5 bound to the main menu in a real window: the key settings from the menu,
// the action's row, "set", F5, OK; the menu closed, F5 opens it. The binding
// is saved at the end and, at the next start, F5 opens the menu from the map
// and, in the key settings, selects the action's row.
// A key taken locks the keys out for a moment (300 ms of frame time): each
// key here is followed by a pause well past it.
constexpr double kKeyLockOutPause = 1.0;

TEST_F(VelquorOnKit, KeyBoundUnderXvfbOpensTheMenuAndIsKeptForTheNextStart)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string root = KitCopy("keys");
    const std::string config = root + "/app/cvars.bin";
    const std::string bind = StartInWindow("--root " + root + " --frames 100000000", config) +
                             MenuStepsClicked({2, 8}) + ClickAt(kKeyRowX, KeyRowY(kMainMenuAction)) +
                             ClickAt(156, 434) + PressKeys("F5", kKeyLockOutPause) + ClickAt(kOkX, kOkY) +
                             ClickAt(kMenuBackX, kMenuBackY) + ClickAt(kMenuBackX, kMenuBackY) +
                             PressKeys("F5", kKeyLockOutPause) + CloseWindow(0);
    const Result first = RunUnderXvfb(bind);
    ASSERT_NE(first.output.find("exit=0"), std::string::npos) << first.output;
    SavedConfig saved;
    CIntListCVar& keys = saved.Var<CIntListCVar>(u"actionKeysDlg.actionKeys");
    ASSERT_TRUE(saved.Load(config));
    ASSERT_GT(keys.GetSize(), static_cast<u32>(kMainMenuAction)) << first.output;
    EXPECT_EQ(keys.GetAt(kMainMenuAction), 116) << first.output;
    for (u32 i = 0; i < keys.GetSize(); i++)
        EXPECT_TRUE(i == kMainMenuAction || keys.GetAt(i) != 116) << i;

    // The next start: the map, F5, the menu's way to the key settings, the
    // first row, F5.
    const Result next = RunFramesInWindow(root, "--shot " + out.Path("next.png") + " --command CloseDialog",
                                          "sleep 1; " + PressKeys("F5", kKeyLockOutPause) + MenuStepsClicked({2, 8}) +
                                              ClickAt(kKeyRowX, KeyRowY(0), kKeyLockOutPause) + PressKeys("F5", kKeyLockOutPause));
    ASSERT_NE(next.output.find("exit=0"), std::string::npos) << next.output;
    // The action's row selected and scrolled to the top, its key "KEY_116"
    // at the right (the first action has no key).
    Shot shot;
    ASSERT_TRUE(shot.Read(out.Path("next.png"))) << next.output;
    EXPECT_EQ(shot.At(20, KeyRowY(0)), Screen(kRowSelected)) << next.output;
    EXPECT_EQ(shot.At(20, KeyRowY(1)), Screen(kRowPlain)) << next.output;
    EXPECT_GT(shot.InkIn(680, KeyRowY(0) - 16, 785, KeyRowY(0) + 16, kRowSelected), 50);
}

// Destination -> Favourites -> the kit's set -> its list -> the first
// favourite, clicked in a real window: the favourite is taken as a
// destination (the recent destinations lead with it, marked with its set).
TEST_F(VelquorOnKit, FavouriteChosenUnderXvfbFromTheMenu)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string root = KitCopy("favourites", {}, {"favorites"});
    const std::string config = root + "/app/cvars.bin";
    const std::string script = StartInWindow("--root " + root + " --frames 100000000", config) +
                               MenuStepsClicked({0, 3}) + ClickAt(400, kFavSetRowY) + ClickAt(400, 428) +
                               ClickAt(400, kFavRowY, 2) + ClickAt(kConfirmFirstX, kConfirmFirstY, 2) +
                               CloseWindow(0);
    const Result r = RunUnderXvfb(script);
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    SavedConfig saved;
    CStringListCVar& icons = saved.Var<CStringListCVar>(u"recentDlgSearch.Icons");
    CStringListCVar& names = saved.Var<CStringListCVar>(u"recentDlgSearch.Names");
    ASSERT_TRUE(saved.Load(config));
    ASSERT_GE(icons.GetSize(), 1u) << r.output;
    EXPECT_EQ(WideToUtf8String(icons.GetAt(0)), "$/Berlin streets") << r.output;
    EXPECT_FALSE(names.GetAt(0).IsEmpty());
}

// Route -> Route planner -> Load -> the kit's sample route -> OK, clicked in
// a real window: the planner shows the route as a headless run that loads it
// by command shows it.
TEST_F(VelquorOnKit, RouteLoadedUnderXvfbThroughThePlanner)
{
    if (!HasXdotool())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    Shot direct;
    ASSERT_EQ(RunShot("--frames 12 --command 'LoadRoute adlershof_tour' --command RouteEditor", direct).exitCode, 0);
    const std::string root = KitCopy("route", {}, {"routes"});
    const Result r = RunFramesInWindow(root, "--shot " + out.Path("route.png"),
                                       MenuStepsClicked({1, 0}) + ClickAt(706, 361) + ClickAt(200, kRouteRowY) +
                                           ClickAt(kOkX, kOkY));
    ASSERT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
    Shot clicked;
    ASSERT_TRUE(clicked.Read(out.Path("route.png"))) << r.output;
    EXPECT_TRUE(SamePicture(clicked, "clicked", direct, "direct")) << r.output;
}
} // namespace
