// The settings, language and system commands in the running application
// (in-process on the shipped packs): the route items switched twice, the
// main menu option with and without "_", the pointer at start and toggled,
// the memory report from a meminfo text, the voice chosen after a language
// choice, and the start of a first run on the language choice.
#include "core/text_convert.h"
#include "dialogs/menus/main_menu_dialog.h"
#include "dialogs/settings/voice_dialog.h"
#include "gui/dialog_stack.h"
#include "navscreen/map_buttons.h"
#include "navscreen/nav_dialog.h"
#include "platform/cursor.h"
#include "platform/memory.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

#include <string>
#include <vector>

namespace
{
class SystemCommands : public AppTest
{
protected:
    void TearDown() override
    {
        AppTest::TearDown();
        // The meminfo text and the pointer's visibility belong to the platform layer, not to the
        // application object, so a value left by one test would otherwise reach the next.
        plat::SetFakeMeminfoText(std::string());
        plat::SetPointerVisible(true);
    }
    CIntCVar& ShowCursor()
    {
        // The cast to a reference throws std::bad_cast when the variable has another type, and the
        // result of Find is dereferenced unchecked, so the variable must be registered before this
        // is called.
        return dynamic_cast<CIntCVar&>(*CVarRegistry::Instance().Find(CStr(u"app.showCursor")));
    }
    std::string Text(const CStr& text) { return WideToUtf8String(text); }
};
} // namespace

TEST_F(SystemCommands, RouteItemsFollowTheRouteStateOnceEachWay)
{
    // The script gets the frame number and does all its work in frame 0. It captures by reference,
    // so whatever it uses from the test body must live until RunApp has returned.
    app->script = [&](int f) {
        if (f != 0)
            return;
        CMainMenuDialog& menu = app->GetMainMenu();
        CMapButton* whole = app->GetNavDialog()->GetWholeRouteButton();
        // A failed ASSERT returns from the lambda only: the rest of this frame's checks are
        // skipped, but the application runs on to its normal end.
        ASSERT_NE(whole, nullptr);
        ASSERT_FALSE(menu.IsItemEnabled(CStr(u"TRACKS-SUMMARY")));
        struct Step
        {
            const char16_t* command;
            bool enabled; // the menu items, the flag and the map's button after it
        };
        // The rows share one state, so their order matters: the first turns the items on and the
        // next two must keep them on, then "False" turns them off and the last two must keep them
        // off.
        const Step steps[] = {
            {u"EnableAltWholeRouteButtons true", true},
            {u"EnableAltWholeRouteButtons TRUE", true},
            {u"EnableAltWholeRouteButtons yes", true},
            {u"EnableAltWholeRouteButtons False", false},
            {u"EnableAltWholeRouteButtons FALSE", false},
            {u"EnableAltWholeRouteButtons", false},
        };
        for (const Step& step : steps)
        {
            SCOPED_TRACE(Text(CStr(step.command)));
            ExecuteCommand(step.command);
            EXPECT_EQ(menu.m_conditions.routeViewsEnabled, step.enabled);
            for (const char16_t* id : {u"AltRoute-NAV", u"TRACKS-SUMMARY", u"TRACKS-ITINERARY"})
                EXPECT_EQ(menu.IsItemEnabled(CStr(id)), step.enabled) << Text(CStr(id));
            EXPECT_EQ(whole->m_visible, step.enabled ? 1 : 0);
        }
        // Items that neither tree registers are passed over.
        EXPECT_FALSE(menu.IsItemEnabled(CStr(u"ViewRoute-NAV")));
        // A state set while the flag already says so is left alone: the
        // second "TRUE" does not enable an item disabled meanwhile.
        ExecuteCommand(u"EnableAltWholeRouteButtons TRUE");
        // The table ended switched off, so the "TRUE" just before is a real change that raises the
        // flag. SetItemState then alters the item alone and leaves the flag up, which is why the
        // next "TRUE" finds nothing to change.
        menu.SetItemState(CStr(u"TRACKS-SUMMARY"), CMainMenuDialog::kStateEnabled, false);
        ExecuteCommand(u"EnableAltWholeRouteButtons TRUE");
        EXPECT_FALSE(menu.IsItemEnabled(CStr(u"TRACKS-SUMMARY")));
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(SystemCommands, MainMenuOptionNeedsAnUnderscore)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        MenuConditions& conditions = app->GetMainMenu().m_conditions;
        struct Case
        {
            const char16_t* command;
            bool searchWithGps;
        };
        // The number before "_" decides: 7 counts as on, "x" as off. A name in other case, a
        // missing "_" or a trailing "_" leaves the option as it was. The order makes this visible:
        // 7 turns it on, so the two malformed rows with 0 must leave it on; "x" turns it off, so
        // the malformed row with 1 must leave it off.
        const Case cases[] = {
            {u"MainMenuSett 1_searchWithGPS", true},  {u"MainMenuSett 0_searchWithGPS", false},
            {u"MainMenuSett 7_searchWithGPS", true},  {u"MainMenuSett 0_searchwithgps", true},
            {u"MainMenuSett 0searchWithGPS", true},   {u"MainMenuSett x_searchWithGPS", false},
            {u"MainMenuSett 1_searchWithGPS_", false}, {u"MainMenuSett", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(Text(CStr(c.command)));
            ExecuteCommand(c.command);
            EXPECT_EQ(conditions.searchWithGps, c.searchWithGps);
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(SystemCommands, PointerAtStartAndToggled)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CMainMenuDialog& menu = app->GetMainMenu();
        struct Case
        {
            i32 before;
            const char16_t* command;
            i32 after;
            bool shown;
            bool menuOpened; // the view settings' menu shown again
        };
        // "init" turns -1 into 0, keeps 0 and 1, and does not open the menu. Without an argument
        // the value toggles: 0 becomes 1, and any other value here, 5 included, becomes 0. An
        // unknown argument keeps the value and applies it, with -1 counting as shown.
        const Case cases[] = {
            {-1, u"CursorOnOff init", 0, false, false}, {0, u"CursorOnOff init", 0, false, false},
            {1, u"CursorOnOff init", 1, true, false},   {0, u"CursorOnOff", 1, true, true},
            {1, u"CursorOnOff", 0, false, true},        {5, u"CursorOnOff", 0, false, true},
            {1, u"CursorOnOff other", 1, true, true},   {-1, u"CursorOnOff other", -1, true, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(Text(CStr(c.command)) + " from " + std::to_string(c.before));
            // A menu left on top by the row before would make the last check of an "init" row
            // fail, so each row starts with it closed.
            ExecuteCommand(u"CloseMenu");
            ShowCursor().Set(c.before);
            // The pointer and the menu's flag start opposite to the expected result, so a command
            // that leaves either one untouched fails the row.
            plat::SetPointerVisible(!c.shown);
            menu.m_conditions.cursorShown = !c.shown;
            ExecuteCommand(c.command);
            EXPECT_EQ(ShowCursor().Get(), c.after);
            EXPECT_EQ(plat::IsPointerVisible(), c.shown);
            EXPECT_EQ(menu.m_conditions.cursorShown, c.shown);
            EXPECT_EQ(GetTopDialog() == &menu, c.menuOpened);
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(SystemCommands, MemoryReportFromTheSystemFigures)
{
    // Committed beyond the limit: nothing left to commit.
    const char* const kOverCommitted = "MemTotal:        2048 kB\nMemFree:  1 kB\nMemAvailable:     1024 kB\n"
                                       "CommitLimit:      3000 kB\nCommitted_AS:     4000 kB\n";
    struct Case
    {
        const char* meminfo;
        const char* report;
    };
    // Free physical memory is taken from MemAvailable, not MemFree. Free virtual memory is
    // CommitLimit less Committed_AS, 12351940 - 10890416 = 1461524 in the first row, and stops at
    // 0 where 3000 - 4000 would be negative. A missing entry reports 0. "MemTotalX" must not pass
    // for "MemTotal", and neither a space after the colon nor a final line break is needed.
    const Case cases[] = {
        {"MemTotal:       16315588 kB\nMemFree:         1232456 kB\nMemAvailable:    9811464 kB\n"
         "CommitLimit:    12351940 kB\nCommitted_AS:   10890416 kB\n",
         "phys.total=16315588.00 kB phys.free=9811464.00 kB\nvirt.total=12351940.00 kB virt.free=1461524.00 kB"},
        {kOverCommitted, "phys.total=2048.00 kB phys.free=1024.00 kB\nvirt.total=3000.00 kB virt.free=0.00 kB"},
        {"MemTotal: 100 kB\n", "phys.total=100.00 kB phys.free=0.00 kB\nvirt.total=0.00 kB virt.free=0.00 kB"},
        {"MemTotalX: 5 kB\nMemTotal:12 kB", "phys.total=12.00 kB phys.free=0.00 kB\nvirt.total=0.00 kB virt.free=0.00 kB"},
    };
    app->script = [&](int f) {
        if (f != 0)
            return;
        for (const Case& c : cases)
        {
            plat::SetFakeMeminfoText(c.meminfo);
            ExecuteCommand(u"MemInfo");
            EXPECT_EQ(Text(app->GetLastMemoryReport()), c.report);
        }
        // The system's own figures.
        plat::SetFakeMeminfoText(std::string());
        ExecuteCommand(u"MemInfo ignored");
        const plat::MemoryStatus now = plat::ReadMemoryStatus();
        // The real figures differ between machines and moments, so only their relations and the
        // start of the report are checked. Searching backwards from position 0 can match nowhere
        // but at the very start.
        EXPECT_GT(now.physicalTotal, 0u);
        EXPECT_GE(now.physicalTotal, now.physicalFree);
        EXPECT_EQ(Text(app->GetLastMemoryReport()).rfind("phys.total=", 0), 0u);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST(VoiceForLanguage, FirstVoiceWithTheSameTwoLettersInAnyCase)
{
    struct Case
    {
        const char16_t* language;
        std::vector<const char16_t*> voices;
        i32 chosen;
    };
    // The result is an index into the list, or -1 for no match. The first match wins over a closer
    // one: "cze" takes "CZ" at 1, not "cze" at 2. Entries shorter than two letters are passed
    // over, and a language shorter than two letters matches nothing.
    const Case cases[] = {
        {u"cze", {u"eng", u"CZ", u"cze"}, 1}, {u"cze", {u"eng", u"deu"}, -1}, {u"cze", {u"c", u"", u"czech"}, 2},
        {u"zho", {u"ZH", u"zho"}, 0},         {u"c", {u"cze"}, -1},           {u"", {u"eng"}, -1},
        {u"eng", {}, -1},                      {u"deu", {u"deu_m", u"deu"}, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<CStr> voices;
        for (const char16_t* v : c.voices)
            voices.emplace_back(v);
        EXPECT_EQ(CMyApp::FindVoiceForLanguage(CStr(c.language), voices), c.chosen)
            << WideToUtf8String(CStr(c.language));
    }
}

TEST_F(SystemCommands, LanguageChoiceKeepsTheVoiceWithoutOneOfItsLanguage)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        // The shipped voices speak English (and German when built).
        const i32 voice = g_voiceLang.Get();
        SetLanguage(5); // Czech: no voice of the kit speaks it
        // The language has to be set before this command runs. With no voice to match, the index
        // must stay what it was and not become a "none found" value such as -1.
        ExecuteCommand(u"PostLangSel");
        EXPECT_EQ(g_voiceLang.Get(), voice);
        // The unit texts follow the language.
        EXPECT_EQ(app->GetStartMode(), 2); // the licence is not accepted on a fresh device
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(SystemCommands, FirstRunStartsOnTheLanguageChoice)
{
    // This has to come before RunApp: the checks are made in frame 0 without any command, so the
    // language choice must already be the outcome of the start itself.
    MakeFirstRun();
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(GetTopDialog(), &app->GetLangSelDialog());
        EXPECT_TRUE(app->GetLangSelDialog().IsFirstRun());
        EXPECT_EQ(app->GetStartMode(), 1);
        EXPECT_FALSE(app->IsNavigationStarted());
    };
    EXPECT_EQ(app->RunApp(), 0);
}
