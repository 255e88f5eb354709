// The screen's settings in the application, in-process on the shipped packs
// and skins: start-up's skin step and the automatic day/night mode, the skin
// commands, the day skin chosen and read back at the next start, the gamma
// written and applied again at the next start, and the dialogs' commands.
#include "core/text_convert.h"
#include "gui/color_tables.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "navscreen/nav_dialog.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace
{
class AppScreenSettings : public AppTest
{
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        AppTest::SetUp();
    }
    void TearDown() override
    {
        AppTest::TearDown();
        plat::RemoveFile(RootPath("gamma.cfg"));
        plat::RemoveFile(RootPath("app/cvars.bin"));
        SetDisplayGamma(1.0f);
    }
    // The options of a start that keeps the saved choices (no --set).
    void StartWithout(const char16_t* name)
    {
        FrameRunOptions o = app->GetRunOptions();
        std::erase_if(o.startSettings, [&](const auto& p) { return p.first == name; });
        app->SetRunOptions(o);
    }
    void Restart()
    {
        const FrameRunOptions options = app->GetRunOptions();
        g_frameState = FrameState{};
        app.reset();
        app = std::make_unique<ScriptedApp>();
        app->SetRunOptions(options);
    }
    static std::string MountedSkin()
    {
        CStrA bytes;
        fsys::CFileSystem::Instance().Open(u"/skin/id.tag").ReadAll(bytes);
        return std::string(bytes.GetData(), bytes.GetLength());
    }
    static std::string ScreenBytes()
    {
        CStrA bytes;
        fsys::CFileSystem::Instance().Open(u"/skin/dlg/screen_n.sdf").ReadAll(bytes);
        return std::string(bytes.GetData(), bytes.GetLength());
    }
};
} // namespace

TEST_F(AppScreenSettings, StartUpMountsTheModesSkinAndTheCommandsSwitchIt)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CSkinDialog& skin = app->GetSkinDialog();
        EXPECT_EQ(g_skinFiles.GetSize(), 5u);
        EXPECT_EQ(MountedSkin(), "Blue (day)");
        EXPECT_EQ(skin.GetLoadedSkin(), 0);
        EXPECT_EQ(skin.GetMenuButtonCount(1), 9);
        // "SetSkinType 1": the night skin, whose screen skin is its own; the
        // configuration stays.
        ExecuteCommand(u"SetSkinType 1");
        EXPECT_EQ(MountedSkin(), "Black (night)");
        EXPECT_FALSE(ScreenBytes().empty());
        EXPECT_EQ(g_daySkinType.Get(), 0);
        // "SetCurrentSkin" follows the map screen's mode.
        ExecuteCommand(u"SetSkinType 0");
        g_navDayNightMode.Set(1);
        ExecuteCommand(u"SetCurrentSkin");
        EXPECT_EQ(skin.GetNightMode(), 1);
        EXPECT_EQ(MountedSkin(), "Black (night)");
        g_navDayNightMode.Set(0);
        ExecuteCommand(u"SetAutoDayNightIgnoreFlag");
        EXPECT_TRUE(skin.IsAutoSwitchSuppressed());
        ExecuteCommand(u"SkinSettings");
        EXPECT_EQ(GetTopDialog(), &skin);
        EXPECT_FALSE(skin.IsAutoSwitchSuppressed());
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppScreenSettings, AutomaticSwitchSetsTheNightModeByTheClock)
{
    // 22:13 UTC: night by the default period.
    clock.SetUtc(1700000000);
    StartWithout(u"skingDlg.autoDayNight");
    g_skinAutoDayNight.Set(true);
    g_navDayNightMode.Set(0);
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(g_navDayNightMode.Get(), 1);
        EXPECT_EQ(app->GetSkinDialog().GetNightMode(), 1);
        EXPECT_EQ(MountedSkin(), "Black (night)");
    };
    EXPECT_EQ(app->RunApp(), 0);
    // The main menu copied the mode into its choice: both go back to day.
    g_navDayNightModeMenu.Set(0);
    g_navDayNightMode.Set(0);
}

TEST_F(AppScreenSettings, DaySkinChosenIsMountedAtTheNextStart)
{
    StartWithout(u"appDlg.daySkinType");
    // As on a fresh device (the variables live in the test process).
    g_daySkinType.Set(-1);
    g_nightSkinType.Set(-1);
    SetMaxFrames(4);
    app->script = [&](int f) {
        if (f == 0)
        {
            // A fresh device without settings.ini: orange by day.
            EXPECT_EQ(MountedSkin(), "Orange (day)");
            ExecuteCommand(u"SkinSettings");
            ExecuteCommand(u"TestPress btnDaySkin4");
            ExecuteCommand(u"TestPress okButton");
            EXPECT_EQ(MountedSkin(), "Green (day)");
        }
        if (f == 2)
            ExecuteCommand(u"Quit FORCE");
    };
    EXPECT_EQ(app->RunApp(), 0);
    g_daySkinType.Set(-1);
    Restart();
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(g_daySkinType.Get(), 3);
        EXPECT_EQ(app->GetSkinDialog().GetLoadedSkin(), 3);
        EXPECT_EQ(MountedSkin(), "Green (day)");
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppScreenSettings, GammaIsWrittenAndAppliedAtTheNextStart)
{
    SetMaxFrames(4);
    app->script = [&](int f) {
        if (f == 0)
        {
            EXPECT_FALSE(app->GetGammaDialog().IsReadFromFile());
            ExecuteCommand(u"GammaSettings lang");
            EXPECT_TRUE(app->GetGammaDialog().IsFirstRun());
            ExecuteCommand(u"GammaSettings");
            EXPECT_FALSE(app->GetGammaDialog().IsFirstRun());
            app->GetGammaDialog().GetSlider().SetValue(CGammaDialog::PositionFromGamma(2.0f) + 1);
            ExecuteCommand(u"TestPress okButton");
        }
        if (f == 2)
            ExecuteCommand(u"Quit FORCE");
    };
    EXPECT_EQ(app->RunApp(), 0);
    std::ifstream file(RootPath("gamma.cfg"), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    ASSERT_EQ(bytes.str().size(), 4u);
    float written = 0;
    std::memcpy(&written, bytes.str().data(), 4);
    EXPECT_NEAR(written, 2.0f, 0.0001f);
    SetDisplayGamma(1.0f);
    Restart();
    app->script = [&](int f) {
        if (f == 0)
        {
            EXPECT_TRUE(app->GetGammaDialog().IsReadFromFile());
            EXPECT_NEAR(GetDisplayGamma().gammaValue, 2.0f, 0.0001f);
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppScreenSettings, DialogCommands)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        ExecuteCommand(u"ColorSettings lowColor");
        EXPECT_EQ(GetTopDialog(), &app->GetColorDialog());
        EXPECT_TRUE(app->GetColorDialog().EditsLowColor());
        EXPECT_EQ(app->GetColorDialog().GetColor(), 255);
        ExecuteCommand(u"ColorSettings");
        EXPECT_FALSE(app->GetColorDialog().EditsLowColor());
        ExecuteCommand(u"BacklightSettings");
        EXPECT_EQ(GetTopDialog(), &app->GetBacklightDialog());
        ExecuteCommand(u"SelectLanguage first");
        EXPECT_EQ(GetTopDialog(), &app->GetLangSelDialog());
        EXPECT_TRUE(app->GetLangSelDialog().IsFirstRun());
        // Russian: the language of the texts.
        ExecuteCommand(u"TestPress button4");
        EXPECT_EQ(g_langID.Get(), 25);
    };
    EXPECT_EQ(app->RunApp(), 0);
}
