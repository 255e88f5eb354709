// The navigation screen's map, screen and voice commands, the mode commands,
// the menu's way back to the map, the memory-shortage recovery and the view
// of the language's country, in-process on the shipped packs (fake clock).
#include "core/geo.h"
#include "core/text_convert.h"
#include "dialogs/settings/map_settings_dialog.h"
#include "dialogs/settings/voice_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "mapdata/map_label.h"
#include "navscreen/nav_dialog.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "tests/shell/app/app_test_env.h"
#include "tools/mapwrite/synthetic_map.h"
#include "tracks/track.h"

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Drives an in-process application through its text commands and compares global variables, the
// dialog stack and the map view before and after each. The tests that need an application store a
// script first; RunApp then calls it, and it works on the call with 0 and returns at once on the
// others. Open dialogs and variables carry over from one command to the next, so several scripts
// close the main menu first, and tables set their starting values again in each row. CapitalTable
// asks the table directly, and LanguageCountry writes its own map before it creates the
// application. Zoom distances are integers with 32 fractional bits, so one metre is 1 << 32.
constexpr i64 kMetre = i64{1} << 32;

using MapCommands = AppTest;

// Counts the change notifications of a variable.
struct NotifyCounter : public virtual CTrackable
{
    int count = 0;
    void On(CVar&) { count++; }
};

// The view's centre as a position.
CGeoPoint CentreOf(CNavDialog& nav)
{
    // The view holds its centre scaled down by 4096. Each raw value is multiplied back before
    // VectorToGeoPoint turns the vector into latitude and longitude.
    CVector3 centre = nav.GetMapView().GetCenter();
    centre.x = CFixed::FromRaw(centre.x.raw * 4096);
    centre.y = CFixed::FromRaw(centre.y.raw * 4096);
    centre.z = CFixed::FromRaw(centre.z.raw * 4096);
    return VectorToGeoPoint(centre);
}

// Within about ten metres.
void ExpectNear(const CGeoPoint& got, double latitude, double longitude, const char* what)
{
    // Positions count 3,600,000 units to a degree, that is thousandths of an arc second. The
    // tolerance of 1e-4 degrees is 360 units: about 11 m of latitude, and less of longitude the
    // farther the place is from the equator.
    EXPECT_NEAR(got.lat / 3600000.0, latitude, 1e-4) << what;
    EXPECT_NEAR(got.lon / 3600000.0, longitude, 1e-4) << what;
}
} // namespace

// Runs the zoom commands in three situations: under the main menu, with the map on top, and under
// another dialog. Only the second may change the zoom.
TEST_F(MapCommands, ZoomMoveAndTheKeysThatZoomOrPage)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        // A failed ASSERT returns from the script only; the test body still goes on to check what
        // RunApp returns.
        ASSERT_NE(nav, nullptr);
        // Over the main menu the zoom keys move in it: the next page, and
        // back, which at the menu's root closes it.
        ASSERT_EQ(GetTopDialog(), &app->GetMainMenu());
        // Taken before both key commands and compared after them, because the second one also
        // closes the menu and must not zoom the map it uncovers.
        const i64 zoom = g_navZoomPos.Get();
        ExecuteCommand(u"ZoomInNext");
        EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
        ExecuteCommand(u"ZoomOutBack");
        EXPECT_EQ(g_navZoomPos.Get(), zoom) << "no zoom under the menu";
        ASSERT_EQ(GetTopDialog(), nav);
        // A middle distance leaves room both ways. The rows do not reset it: each one starts from
        // the zoom the row before has left.
        g_navZoomPos.Set(1000 * kMetre);
        struct Case
        {
            const char16_t* command;
            int direction; // -1 nearer, 0 unchanged, 1 farther
        };
        // The argument has to match in case, so "-IN" does nothing, and neither does "Zoom"
        // without an argument. On the map the two key commands act like "-in" and "-out".
        const Case cases[] = {
            {u"Zoom -IN", 0}, {u"Zoom", 0}, {u"Zoom -in", -1}, {u"Zoom -out", 1}, {u"ZoomInNext", -1},
            {u"ZoomOutBack", 1},
        };
        for (const Case& c : cases)
        {
            const i64 before = g_navZoomPos.Get();
            ExecuteCommand(c.command);
            const i64 after = g_navZoomPos.Get();
            // Only the sign of the change is compared, so the size of a zoom step can change
            // without touching this table. A smaller distance is nearer.
            const int direction = after < before ? -1 : (after > before ? 1 : 0);
            EXPECT_EQ(direction, c.direction) << WideToUtf8String(CStr(c.command));
        }
        // Another dialog on top: the keys do nothing.
        ASSERT_TRUE(ShowDialog(FindDialog(CStr(u"skinTestDlg"))));
        const i64 before = g_navZoomPos.Get();
        ExecuteCommand(u"ZoomInNext");
        ExecuteCommand(u"ZoomOutBack");
        EXPECT_EQ(g_navZoomPos.Get(), before);
        EXPECT_EQ(GetTopDialog(), FindDialog(CStr(u"skinTestDlg")));
        CloseTopDialog();

        // "Move" with an unknown argument still updates the camera.
        CMapView& view = nav->GetMapView();
        // The view's distance is the zoom variable's scale divided by 4096: 1234 m becomes the raw
        // value 1234 * 2^20 = 1293942784. It is written straight into the field, past the
        // commands, so the camera has yet to take it over.
        view.m_zoomDistance = CFixed::FromRaw((1234 * kMetre) / 4096);
        ExecuteCommand(u"Move -sideways");
        // The two agree once "Move" has passed the view's distance on to the camera, even though
        // its argument names no direction.
        EXPECT_EQ(view.GetCamera().GetEyeDistance().raw, view.m_zoomDistance.raw);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(MapCommands, CentringInBothApplicationTypes)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        struct Case
        {
            i32 appType;
            i32 before;
            const char16_t* command;
            i32 after;
        };
        // "Center" without an argument steps through the states: in type 0 from 0 to 1 and from 1
        // or 2 back to 0, in type 1 from 0 to 1 to 2 to 0, while an unknown value such as 5 stays.
        // CENTER_NAZIMUTH gives 2 in type 1 but leaves 0 in type 0. "SetGPSCentering" turns a
        // number other than 0 into 1, so 7 gives 1; text or no argument gives 0.
        const Case cases[] = {
            {0, 0, u"Center CENTER", 1},          {0, 1, u"Center NOT_CENTER", 0},
            {0, 0, u"Center CENTER_NAZIMUTH", 0}, {0, 0, u"Center", 1},
            {0, 2, u"Center", 0},                 {0, 1, u"Center", 0},
            {1, 0, u"Center", 1},                 {1, 1, u"Center", 2},
            {1, 2, u"Center", 0},                 {1, 5, u"Center", 5},
            {1, 0, u"Center CENTER_NAZIMUTH", 2}, {1, 2, u"Center CENTER", 1},
            {0, 0, u"SetGPSCentering 7", 1},      {0, 1, u"SetGPSCentering abc", 0},
            {0, 1, u"SetGPSCentering", 0},        {0, 0, u"SetGPSCentering 0", 0},
        };
        // "Center" works only with the map on top, so the main menu has to go before the table
        // runs.
        ExecuteCommand(u"CloseDialog");
        ASSERT_EQ(GetTopDialog(), app->GetNavDialog());
        for (const Case& c : cases)
        {
            g_navAppType.Set(c.appType);
            g_mapCenter.Set(c.before);
            ExecuteCommand(c.command);
            EXPECT_EQ(g_mapCenter.Get(), c.after) << c.appType << " " << c.before << " "
                                                  << WideToUtf8String(CStr(c.command));
        }
        // Not on top: "Center" does nothing.
        g_navAppType.Set(0);
        // From 0 a working "Center" would give 1, so a 0 at the end shows that the command was
        // ignored under the menu.
        g_mapCenter.Set(0);
        ExecuteCommand(u"MainMenu");
        ExecuteCommand(u"Center");
        EXPECT_EQ(g_mapCenter.Get(), 0);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(MapCommands, DayNightSpeedVolumeAndTheScreenCommands)
{
    // The counter is connected to the signal of a global variable and is not disconnected here, so
    // it is static and outlives the test body that the variable outlives too.
    static NotifyCounter counter;
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        ExecuteCommand(u"CloseDialog");
        CSignal::Connect(g_navDayNightMode.m_onChanged, MakeDelegate(&counter, &NotifyCounter::On));
        g_navDayNightMode.Set(0);
        // Zeroed after the variable is set to day, since that may itself notify. From here on the
        // count belongs to the commands alone.
        counter.count = 0;
        ExecuteCommand(u"DayNight -night");
        EXPECT_EQ(g_navDayNightMode.Get(), 1);
        EXPECT_EQ(counter.count, 1);
        // The request is cleared first, so that finding it set afterwards proves the second
        // "-night" asked for a redraw although the mode stayed the same.
        SetMapRenderRequested(false);
        ExecuteCommand(u"DayNight -night");
        EXPECT_EQ(counter.count, 1) << "already night: nothing notified";
        EXPECT_TRUE(IsMapRenderRequested()) << "but the map is redrawn";
        ExecuteCommand(u"DayNight -day");
        EXPECT_EQ(g_navDayNightMode.Get(), 0);

        struct SpeedCase
        {
            i32 before;
            const char16_t* command;
            i32 after;
        };
        // The speed stays within 1 to 10: "-up" at 10 and "-down" at 1 change nothing, while 4
        // goes to 5 or 3. Without its dash the argument is ignored.
        for (const SpeedCase& c : {SpeedCase{10, u"SimulationSpeed -up", 10}, SpeedCase{1, u"SimulationSpeed -down", 1},
                                   SpeedCase{4, u"SimulationSpeed -up", 5}, SpeedCase{4, u"SimulationSpeed -down", 3},
                                   SpeedCase{4, u"SimulationSpeed up", 4}})
        {
            g_appSimSpeed.Set(c.before);
            ExecuteCommand(c.command);
            EXPECT_EQ(g_appSimSpeed.Get(), c.after) << WideToUtf8String(CStr(c.command));
        }

        // Volume and speech are noted before four malformed commands: no argument, no dash,
        // capitals and an extra character at the end. None of them may change either.
        const i32 volume = g_voiceVolume.Get();
        const bool speech = app->GetVoiceDialog().GetSpeechCheckBox().IsChecked();
        for (const char16_t* bad : {u"Volume", u"Volume up", u"Volume -UP", u"Volume -mute2"})
            ExecuteCommand(bad);
        EXPECT_EQ(g_voiceVolume.Get(), volume);
        EXPECT_EQ(app->GetVoiceDialog().GetSpeechCheckBox().IsChecked(), speech);

        // The view toggles and the toolbar.
        g_rendererView.Set(0);
        ExecuteCommand(u"ToggleNavView");
        EXPECT_EQ(g_rendererView.Get(), 1);
        ExecuteCommand(u"ToggleNavView");
        EXPECT_EQ(g_rendererView.Get(), 0);
        g_navMode.Set(0);
        ExecuteCommand(u"ToggleNavMode");
        EXPECT_EQ(g_navMode.Get(), 1);
        ExecuteCommand(u"ShowNavToolbar");
        // The countdown is above zero while the toolbar is up. "HideToolbar" sets it to exactly
        // zero rather than letting it run out.
        EXPECT_GT(nav->GetToolbarCountdown(), 0.0f);
        ExecuteCommand(u"HideToolbar");
        EXPECT_EQ(nav->GetToolbarCountdown(), 0.0f);
        ExecuteCommand(u"ToggleNavMode");
        EXPECT_EQ(g_navMode.Get(), 0);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(MapCommands, SpeedLimitWarningAtMostEveryTenSeconds)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        // Counts over the whole list of announcements, so the expected numbers are totals since
        // the start, not per command.
        auto spoken = [&] {
            return std::count(app->m_announcements.begin(), app->m_announcements.end(), CStr(u"speed_limit"));
        };
        // The first one after the start speaks at once.
        ExecuteCommand(u"SpeedLimitHit");
        EXPECT_EQ(spoken(), 1);
        // The interval is checked on both sides of its limit: 9999 ms after the first warning is
        // too early, one more millisecond makes 10000 and speaks. This also shows that the refused
        // command did not restart the interval.
        clock.Advance(9999);
        ExecuteCommand(u"SpeedLimitHit");
        EXPECT_EQ(spoken(), 1) << "within 10 s";
        clock.Advance(1);
        ExecuteCommand(u"SpeedLimitHit");
        EXPECT_EQ(spoken(), 2);
        // While starting: nothing said, the time taken all the same.
        clock.Advance(10000);
        // The full 10 s have passed, so the starting flag is the only thing that keeps this
        // warning silent. The flag is global and is put back right after the command.
        g_frameState.starting = 1;
        ExecuteCommand(u"SpeedLimitHit");
        g_frameState.starting = 0;
        EXPECT_EQ(spoken(), 2);
        // This is 15 s after the last spoken warning but only 5 s after the silent one. It stays
        // silent because the silent one stored its time.
        clock.Advance(5000);
        ExecuteCommand(u"SpeedLimitHit");
        EXPECT_EQ(spoken(), 2);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(MapCommands, CachesClearedAndTheirStatisticsShown)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        CGeoObjectGenerator& generator = nav->GetMapView().GetGenerator();
        for (bool low : {false, true})
        {
            // The check is stored in the application and called later, so it copies the loop
            // variable instead of referring to it.
            app->m_lowMemoryCheck = [low] { return low; };
            // Lowered before each round, so that the 1 below comes from this command. The scene
            // has to be marked as changed whether memory is short or not.
            generator.m_sceneChanged.store(0);
            ExecuteCommand(u"ClearInternalCaches");
            EXPECT_EQ(generator.m_sceneChanged.load(), 1) << low;
        }
        ExecuteCommand(u"ClearInternalCaches keep");
        // "Test" prints its statistics to the error stream. The capture has to be in place before
        // the command and is ended right after it, so the text holds that output.
        testing::internal::CaptureStderr();
        ExecuteCommand(u"Test");
        const std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_NE(shown.find("cache: 0 (0/0), fullCache: 0 (0/0)"), std::string::npos) << shown;
        // The probe count keeps growing during the run, so "Test2" is measured by the difference:
        // exactly one more probe.
        const u32 probes = app->m_memoryProbes;
        ExecuteCommand(u"Test2");
        EXPECT_EQ(app->m_memoryProbes, probes + 1);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(MapCommands, ExecuteChangesReloadsUnlessToldNot)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        ExecuteCommand(u"CloseDialog");
        CGeoObjectGenerator& generator = nav->GetMapView().GetGenerator();
        struct Case
        {
            const char16_t* command;
            u8 flagBefore;
            u8 flagAfter;
        };
        // (A set flag the frame drawn at once takes over.)
        for (const Case& c : {Case{u"ExecuteChanges no_data_reload", 0, 0}, Case{u"ExecuteChanges", 0, 1}, Case{u"ExecuteChanges geo_hard_reload", 0, 1},
                              Case{u"ExecuteChanges other", 0, 1}})
        {
            // Cleared in each row, so the flag afterwards shows the command's own effect. Only
            // "no_data_reload" keeps it at 0; no argument and an unknown one both mark the scene
            // as changed.
            generator.m_sceneChanged.store(c.flagBefore);
            SetMapRenderRequested(false);
            ExecuteCommand(c.command);
            EXPECT_EQ(generator.m_sceneChanged.load(), c.flagAfter) << WideToUtf8String(CStr(c.command));
            // A redraw is asked for in all four rows, also where the data is not reloaded.
            EXPECT_TRUE(IsMapRenderRequested());
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(MapCommands, CloseMenuAndBackToMenu)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        CDialog* other = FindDialog(CStr(u"skinTestDlg"));
        // The stack is listed from the bottom up, the map first and the top dialog last. The
        // application starts with the menu open over the map, so this test does not close it
        // first.
        const std::vector<CDialog*> menuOverMap{nav, &app->GetMainMenu()};
        ASSERT_EQ(OpenDialogStack(), menuOverMap);
        // A dialog over the menu over the map: back to the menu.
        ASSERT_TRUE(ShowDialog(other));
        ExecuteCommand(u"BackToMenu");
        EXPECT_EQ(OpenDialogStack(), menuOverMap);
        // The same closed: exactly the map stays.
        ASSERT_TRUE(ShowDialog(other));
        // Takes away the menu and whatever lies over it in one command, whereas "BackToMenu" stops
        // at the menu.
        ExecuteCommand(u"CloseMenu");
        EXPECT_EQ(OpenDialogStack(), std::vector<CDialog*>{nav});
        // No main menu open: neither does anything.
        ASSERT_TRUE(ShowDialog(other));
        const std::vector<CDialog*> otherOverMap{nav, other};
        ExecuteCommand(u"CloseMenu");
        EXPECT_EQ(OpenDialogStack(), otherOverMap);
        ExecuteCommand(u"BackToMenu");
        EXPECT_EQ(OpenDialogStack(), otherOverMap);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(MapCommands, MainMenuCopiesTheDayNightModeAndKeepsTheAutomaticSwitch)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        ExecuteCommand(u"CloseDialog");
        for (bool suppressed : {false, true})
        {
            if (suppressed)
                app->GetSkinDialog().SuppressAutoSwitch();
            else
                app->GetSkinDialog().AllowAutoSwitch();
            // (The menu's copy, when changed, sets the mode.)
            g_navDayNightModeMenu.Set(0);
            // The menu's copy has to be set before the mode. In the second round the copy still
            // holds 1 from the first, so clearing it changes it and sets the mode to day; in the
            // other order the 1 set here would be lost. With copy 0 and mode 1, a copy of 1 later
            // proves that "MainMenu" copied it.
            g_navDayNightMode.Set(1);
            // Allowed once more after both variables are set, so the command starts from the state
            // this round is about, whatever setting them did to the switch.
            if (!suppressed)
                app->GetSkinDialog().AllowAutoSwitch();
            ExecuteCommand(u"MainMenu");
            EXPECT_EQ(g_navDayNightModeMenu.Get(), 1);
            EXPECT_EQ(app->GetSkinDialog().IsAutoSwitchSuppressed(), suppressed);
            ExecuteCommand(u"CloseDialog");
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    // The variables outlive the run: day again for the tests after this one.
    g_navDayNightModeMenu.Set(0);
    g_navDayNightMode.Set(0);
}

TEST_F(MapCommands, MapAndNavigationModes)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        ExecuteCommand(u"CloseDialog");
        struct Case
        {
            i32 appType;
            const char16_t* command;
            i64 zoomMetres;
        };
        // The argument picks the zoom in type 0: none, "-" or one with a leading "+" gives 450 m,
        // a plain name 2000 m, and one with "#" 300 m even without a name. In type 1 a plain name
        // gives 100 m instead.
        const Case cases[] = {
            {0, u"SetMapMode", 450},
            {0, u"SetMapMode -", 450},
            {0, u"SetMapMode +Rudower Chaussee$Berlin", 450},
            {0, u"SetMapMode +Rudower Chaussee", 450},
            {0, u"SetMapMode Berlin", 2000},
            {0, u"SetMapMode Berlin#", 300},
            {0, u"SetMapMode #", 300},
            {1, u"SetMapMode Berlin", 100},
        };
        for (const Case& c : cases)
        {
            g_navAppType.Set(c.appType);
            g_navIsVectorMaps.Set(0);
            // Starts in navigation mode, so the 0 below shows that the command itself switched to
            // the map. It must also stop the view from following.
            g_navMode.Set(1);
            ExecuteCommand(c.command);
            EXPECT_EQ(g_navZoomPos.Get(), c.zoomMetres * kMetre) << WideToUtf8String(CStr(c.command));
            EXPECT_EQ(g_navMode.Get(), 0);
            EXPECT_EQ(nav->GetMapView().m_following, 0u);
        }
        g_navAppType.Set(0);
        ExecuteCommand(u"SetNavMode");
        EXPECT_EQ(g_navMode.Get(), 1);
        ExecuteCommand(u"CheckLayer");
        ExecuteCommand(u"SetMapMode");
        EXPECT_EQ(g_navMode.Get(), 0);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(MapCommands, MemoryShortagesSoftThenHard)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        ExecuteCommand(u"CloseDialog");
        struct Case
        {
            const char* name;
            std::vector<std::pair<u32, const char16_t*>> steps; // wait, then the command
            // The number of hard recoveries over all steps of the row. A second shortage 60 s
            // after a soft one is hard, one 200 s later is soft again, and an argument makes even
            // the first one hard. Of three shortages a second apart only one counts as hard.
            u32 hard;
        };
        // The fake clock starts at 1000 ms: the first shortage is soft all
        // the same.
        const Case cases[] = {
            {"60 s apart", {{0, u"LowMemory"}, {60000, u"LowMemory"}}, 1},
            {"200 s apart", {{0, u"LowMemory"}, {200000, u"LowMemory"}}, 0},
            {"an argument", {{0, u"LowMemory now"}}, 1},
            {"three in a row", {{0, u"LowMemory"}, {1000, u"LowMemory"}, {1000, u"LowMemory"}}, 1},
        };
        for (const Case& c : cases)
        {
            // Closes what the row before left open, such as the message box. The test for an empty
            // stack ends the loop should the map not be found.
            while (GetTopDialog() != app->GetNavDialog() && !IsDialogStackEmpty())
                CloseTopDialog();
            // Forgets the last shortage, so that each row begins as if none had happened and its
            // first plain "LowMemory" is soft.
            app->m_lastShortage.reset();
            const u32 hardBefore = app->m_hardRecoveries;
            for (const auto& [wait, command] : c.steps)
            {
                clock.Advance(wait);
                ExecuteCommand(command);
            }
            EXPECT_EQ(app->m_hardRecoveries - hardBefore, c.hard) << c.name;
            // The message box comes up only with a hard recovery; after soft ones the map stays on
            // top.
            EXPECT_EQ(GetTopDialog() == &app->GetMessageBox(), c.hard > 0) << c.name;
            EXPECT_TRUE(app->SawMemoryShortage());
        }
        // The message box already on top is not shown again.
        ShowDialog(&app->GetMessageBox());
        // Noted with the box already on top. The same depth after another hard shortage shows that
        // no second entry was pushed.
        const size_t open = OpenDialogStack().size();
        ExecuteCommand(u"LowMemory hard");
        EXPECT_EQ(OpenDialogStack().size(), open);
        EXPECT_EQ(app->GetNavDialog()->GetStatusTextId(), CStr(u"status_unreachable"));
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST(CapitalTable, PositionsAndOffsets)
{
    struct Case
    {
        const char16_t* code;
        double latitude;
        double longitude;
        i32 offset;
    };
    const Case cases[] = {
        {u"rus", 55.7559, 37.6177, 3}, {u"cze", 50.0881, 14.4207, 1}, {u"deu", 52.5235, 13.4129, 1},
        {u"gbr", 51.5005, -0.1262, 0}, {u"pol", 52.2333, 21.0099, 1},
    };
    for (const Case& c : cases)
    {
        CGeoPoint position;
        // 100 is no real time zone offset, so a value left unset cannot pass for one, as a 0 could
        // for "gbr".
        i32 offset = 100;
        ASSERT_TRUE(CMyApp::FindCapital(CStr(c.code), position, offset));
        EXPECT_EQ(offset, c.offset);
        // The tolerance is one unit, a thousandth of an arc second or about 3 cm, enough for
        // rounding when degrees become whole units. Western longitudes are negative, as for "gbr".
        EXPECT_NEAR(position.lat, c.latitude * 3600000.0, 1.0);
        EXPECT_NEAR(position.lon, c.longitude * 3600000.0, 1.0);
    }
    CGeoPoint position;
    i32 offset = 100;
    // The table is searched by country code in small letters. "eng" is a language and "DEU"
    // differs in case, so both fail and leave the offset as it was.
    EXPECT_FALSE(CMyApp::FindCapital(CStr(u"eng"), position, offset));
    EXPECT_FALSE(CMyApp::FindCapital(CStr(u"DEU"), position, offset));
    EXPECT_EQ(offset, 100);
}

// The language's country on synthetic maps of one country each.
class LanguageCountry : public AppTest
{
protected:
    void TearDown() override
    {
        // The base class cleans up first, so the map files are still in place while it does.
        AppTest::TearDown();
        std::filesystem::remove_all(RootPath("vqdb_data"));
    }
    // Writes one synthetic country whose south-west corner is the given origin. A failed ASSERT
    // leaves only this method, and the caller carries on.
    void WriteCountry(const char16_t* code, double originLatitude, double originLongitude)
    {
        SyntheticRegionSpec spec;
        spec.code = spec.stem = code;
        // The writer takes origins on multiples of 32 map units.
        spec.originX = static_cast<int32_t>(originLongitude * 3600000.0) & ~31;
        // Clearing the low five bits rounds down to a multiple of 32: latitude 52.2323 gives
        // 188036280 units and is stored as 188036256. The shift is at most 31 units, about a
        // metre, well below what the tests compare.
        spec.originY = static_cast<int32_t>(originLatitude * 3600000.0) & ~31;
        SyntheticRegion region;
        std::string error;
        ASSERT_TRUE(WriteSyntheticRegion(spec, RootPath("vqdb_data"), region, error)) << error;
    }
};

TEST_F(LanguageCountry, TableCapitalOrFirstMunicipality)
{
    struct Case
    {
        const char16_t* country;  // the one installed
        const char16_t* language;
        double originLatitude;    // the synthetic map's south-west corner
        double originLongitude;
        bool capital;             // else the first municipality (near the origin)
        double latitude;
        double longitude;
        i32 gmtShift;  // 3 (the variable's default) when unchanged
        i64 zoomMetres; // 0: "navdlg.zoomPos" left alone
    };
    // The first row's map begins 0.001 degrees south-west of the expected capital and so covers
    // it. The second row differs only in its origin, which moves the centre but keeps offset 1 and
    // 4000 m. In the third row the offset and the zoom keep the values set before the call.
    const Case cases[] = {
        // "deu" is not installed: the first installed country's capital,
        // which its map covers.
        {u"pol", u"deu", 52.2323, 21.0089, true, 52.2333, 21.0099, 1, 4000},
        // The same with the map elsewhere: the country's first municipality,
        // the table's time zone and zoom.
        {u"pol", u"deu", 48.0, 16.0, false, 48.0, 16.0, 1, 4000},
        // Neither in the table: the first municipality, nothing else.
        {u"aut", u"eng", 48.0, 16.0, false, 48.0, 16.0, 3, 0},
    };
    for (const Case& c : cases)
    {
        // Removes the map of the row before, so that just one country is installed. The new
        // application is created only after the files are written.
        std::filesystem::remove_all(RootPath("vqdb_data"));
        WriteCountry(c.country, c.originLatitude, c.originLongitude);
        NewApp();
        app->script = [&](int f) {
            if (f != 0)
                return;
            CNavDialog* nav = app->GetNavDialog();
            ASSERT_NE(nav, nullptr);
            ExecuteCommand((CStr(u"SetLang ") + c.language).GetString());
            // Known values that the call may leave alone: 3 and 0 are what the row without a table
            // entry expects to find again.
            g_gpsSyncGmtShift.Set(3);
            g_navZoomPos.Set(0);
            app->CenterOnLanguageCountry();
            const CGeoPoint centre = CentreOf(*nav);
            if (!c.capital)
            {
                // Gridville's municipality lies within the town's first cell.
                EXPECT_GT(centre.lat / 3600000.0, c.latitude);
                // The municipality has no exact expected position; it must lie north and east of
                // the origin by less than 0.05 degrees, or 180000 units.
                EXPECT_LT(centre.lat / 3600000.0, c.latitude + 0.05);
                EXPECT_GT(centre.lon / 3600000.0, c.longitude);
                EXPECT_LT(centre.lon / 3600000.0, c.longitude + 0.05);
            }
            else
            {
                ExpectNear(centre, c.latitude, c.longitude, "capital");
            }
            EXPECT_EQ(g_gpsSyncGmtShift.Get(), c.gmtShift);
            EXPECT_EQ(g_navZoomPos.Get(), c.zoomMetres * kMetre);

            // "eng" with the British map installed: London, offset 0.
            CountryEntry britain;
            // Only the list entry is added and no map is written for it, yet the view goes to the
            // capital. The language "eng" leads to the country "gbr" here, though the capital
            // table has no "eng".
            britain.code = u"gbr";
            britain.textId = u"country_gbr";
            app->GetCountryList().AddCountry(britain);
            ExecuteCommand(u"SetLang eng");
            app->CenterOnLanguageCountry();
            ExpectNear(CentreOf(*nav), 51.5005, -0.1262, "London");
            // The offset was 1 or 3 before, depending on the row, so 0 shows that it was really
            // set and not skipped as an empty value.
            EXPECT_EQ(g_gpsSyncGmtShift.Get(), 0);
            EXPECT_EQ(g_navZoomPos.Get(), 4000 * kMetre);
        };
        EXPECT_EQ(app->RunApp(), 0);
    }
}
