// The first run in the running application (in-process on the shipped packs,
// real time: the receiver detection asks a real gpsd): the language choice,
// the licence text, its acceptance, the receiver found through gpsd (or the
// GPS settings screen left for the user), then the map databases; a second
// start goes straight to the map. Also "License" and the licence text that
// start-up asks for over the main menu.
#include "core/text_convert.h"
#include "dialogs/menus/eula_dialog.h"
#include "dialogs/settings/display_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "platform/gpsd_client.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/gps_fake.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
class FirstRun : public AppTestBase
{
protected:
    void TearDown() override
    {
        AppTestBase::TearDown();
        plat::RemoveFile(RootPath("gamma.cfg"));
        plat::RemoveFile(RootPath("app/cvars.bin"));
        WriteRootFile("settings.ini", "");
        g_displayShowLicenceText.Set(false);
    }
    // A gamma stored before: the language choice goes on to the licence.
    static void WriteGamma()
    {
        const float gamma = 1.0f;
        std::string bytes(4, '\0');
        std::memcpy(bytes.data(), &gamma, 4);
        WriteRootFile("gamma.cfg", bytes);
    }
    static std::string LogPath(const char* name) { return std::string(VQ_SOURCE_DIR) + "/tests/data/gps/" + name; }
    // The language chosen (English) on the first frame and the licence
    // accepted on the second, as the user does.
    void ChooseLanguageAndAccept(int f)
    {
        if (f == 0)
        {
            ASSERT_EQ(GetTopDialog(), &app->GetLangSelDialog());
            EXPECT_TRUE(app->GetLangSelDialog().IsFirstRun());
            EXPECT_EQ(app->GetStartMode(), 1);
            EXPECT_FALSE(app->IsNavigationStarted());
            ExecuteCommand(u"TestPress button2");
        }
        if (f == 1)
        {
            CEulaDialog* licence = app->GetLicenceScreen();
            ASSERT_NE(licence, nullptr);
            ASSERT_EQ(GetTopDialog(), licence);
            EXPECT_TRUE(licence->IsFirstRun());
            EXPECT_FALSE(licence->GetText().IsEmpty());
            EXPECT_EQ(app->GetStartMode(), 2);
            EXPECT_EQ(g_langID.Get(), 9);
            ExecuteCommand(u"TestPress btnAgree");
            EXPECT_TRUE(LicenseAcceptedVar().Get());
        }
    }
};
} // namespace

TEST_F(FirstRun, GpsdsReceiverIsTakenWithoutAQuestionAndTheMapFollows)
{
    if (!GpsFake::Available())
        GTEST_SKIP() << "gpsd and gpsfake are not installed (scripts/bootstrap installs them)";
    GpsFake fake;
    ASSERT_TRUE(fake.Start({LogPath("bu303-moving.log")})) << fake.Output();
    ScopedGpsdServer server(fake.Port());
    // gpsd lists the device once gpsfake has handed it over.
    std::vector<std::string> devices;
    for (int i = 0; i < 50 && devices.empty(); i++)
    {
        if (!plat::QueryGpsdDevices(devices, 1000) || devices.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(devices.empty()) << fake.Output();

    WriteGamma(); // read as the application is made
    NewApp();
    MakeFirstRun();
    SetMaxFrames(5);
    app->script = [&](int f) {
        ChooseLanguageAndAccept(f);
        if (f == 2)
        {
            EXPECT_EQ(app->GetStartMode(), 0);
            EXPECT_EQ(app->GetLicenceScreen(), nullptr);
            const GpsSettings& s = app->GetGps().Settings();
            EXPECT_EQ(s.sourceKind, kGpsSourceSerial);
            EXPECT_EQ(s.sppDevices, std::vector<CStr>{CStr(u"GPSID GPD0:")});
            EXPECT_FALSE(IsDialogOpen(&app->GetGpsSettingsDialog()));
            EXPECT_FALSE(IsDialogOpen(&app->GetLangSelDialog()));
            EXPECT_TRUE(app->IsNavigationStarted());
        }
        if (f == 4)
        {
            // The map with the main menu over it, as on any start.
            EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
            EXPECT_TRUE(IsDialogOpen(app->GetNavDialog()));
        }
    };
    EXPECT_EQ(app->RunApp(), 0);

    // The next start goes straight to the map.
    NewApp(/*keepConfiguration=*/true);
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(app->GetStartMode(), 0);
        EXPECT_TRUE(app->IsNavigationStarted());
        EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
        EXPECT_TRUE(LicenseAcceptedVar().Get());
        EXPECT_EQ(g_langID.Get(), 9);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(FirstRun, WithoutAReceiverTheGpsSettingsStayUntilClosed)
{
    ScopedGpsdServer server(FreePort()); // nobody answers there
    WriteGamma(); // read as the application is made
    NewApp();
    MakeFirstRun();
    SetMaxFrames(8);
    app->script = [&](int f) {
        ChooseLanguageAndAccept(f);
        if (f >= 2 && f <= 4)
        {
            EXPECT_EQ(app->GetStartMode(), 3);
            EXPECT_EQ(GetTopDialog(), &app->GetGpsSettingsDialog());
            EXPECT_FALSE(app->IsNavigationStarted());
        }
        if (f == 4)
            ExecuteCommand(u"CloseDialog");
        if (f == 5)
        {
            EXPECT_EQ(app->GetStartMode(), 0);
            EXPECT_TRUE(app->IsNavigationStarted());
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(FirstRun, WithoutAStoredGammaTheGammaScreenComesBeforeTheLicence)
{
    MakeFirstRun();
    SetMaxFrames(3);
    app->script = [&](int f) {
        if (f == 0)
            ExecuteCommand(u"TestPress button2");
        if (f == 1)
        {
            EXPECT_EQ(GetTopDialog(), &app->GetGammaDialog());
            EXPECT_TRUE(app->GetGammaDialog().IsFirstRun());
            EXPECT_EQ(app->GetStartMode(), 2);
            ExecuteCommand(u"TestPress okButton");
        }
        if (f == 2)
        {
            ASSERT_NE(app->GetLicenceScreen(), nullptr);
            EXPECT_EQ(GetTopDialog(), app->GetLicenceScreen());
            EXPECT_TRUE(app->GetLicenceScreen()->IsFirstRun());
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(FirstRun, LicenseShowsOneScreenUntilAcceptedThenOnlyWhenAskedAlways)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        struct Step
        {
            bool accepted;
            const char16_t* command;
            bool shown;
            bool firstRun;
        };
        const Step steps[] = {
            {false, u"License", true, false},        {false, u"License", true, false},
            {false, u"License lang", true, true},    {true, u"License", false, false},
            {true, u"License lang", false, false},   {true, u"License ALWAYS", true, false},
        };
        CEulaDialog* first = nullptr;
        for (const Step& step : steps)
        {
            SCOPED_TRACE(WideToUtf8String(CStr(step.command)) + (step.accepted ? " accepted" : ""));
            LicenseAcceptedVar().Set(step.accepted);
            while (GetTopDialog() != &app->GetMainMenu() && GetTopDialog())
                CloseTopDialog();
            ExecuteCommand(step.command);
            CEulaDialog* screen = app->GetLicenceScreen();
            EXPECT_EQ(GetTopDialog() == screen && screen, step.shown);
            if (!screen)
                continue;
            if (!first)
                first = screen;
            EXPECT_EQ(screen, first); // one screen, made once
            if (step.shown)
            {
                EXPECT_EQ(screen->IsFirstRun(), step.firstRun);
                EXPECT_EQ(WideToUtf8String(screen->GetSkinName()), "licence");
            }
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(FirstRun, LicenceTextAskedForByStartUpShowsOnceOverTheMainMenu)
{
    WriteRootFile("settings.ini", "[licence]\nshowLicense=true\n");
    g_displayShowLicenceText.Set(true);
    SetMaxFrames(4);
    app->script = [&](int f) {
        CEulaDialog& text = app->GetLicenceTextDialog();
        if (f == 0)
        {
            ASSERT_EQ(GetTopDialog(), &text);
            EXPECT_TRUE(text.IsAlternateText());
            EXPECT_FALSE(text.IsShowOnly());
            EXPECT_FALSE(text.IsFirstRun());
            ExecuteCommand(u"TestPress btnAgree");
            EXPECT_TRUE(text.IsAgreed());
        }
        if (f >= 1) {
            EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}
