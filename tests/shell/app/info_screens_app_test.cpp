// The about box, the help viewer and the licence text in the application,
// in-process on the shipped packs: the commands "About" and "Help", the
// licence member under its switch (registered, agreed flag, opened from the
// about box), "license.accepted" kept across a restart, and the map data line.
#include "core/file_version.h"
#include "core/text_convert.h"
#include "dialogs/menus/eula_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "mapdata/map_data_settings.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/file_bytes.h"
#include "tests/support/map_services.h"
#include "tools/mapwrite/synthetic_map.h"

#include <filesystem>

namespace
{
// Counts change announcements without looking at which variable sent them. The count runs on until
// a test sets it back to 0, which it does just before the step it measures.
struct ChangeCounter : public virtual CTrackable
{
    int count = 0;
    void On(CVar&) { ++count; }
};

class AppInfoScreens : public AppTest
{
protected:
    // The accepted variable belongs to the process, not to one application, so it is cleared here;
    // otherwise a later test could begin with the licence already accepted.
    void TearDown() override
    {
        AppTest::TearDown();
        // remove_all does nothing for a path that does not exist, so a test that made neither
        // directory gets through here as well.
        std::filesystem::remove_all(RootPath("Help_vlq"));
        std::filesystem::remove_all(RootPath("vqdb_data"));
        plat::RemoveFile(RootPath("app/cvars.bin"));
        LicenseAcceptedVar().Set(false);
    }
    // The cast is unchecked: T must be the control's real class or a base of it, as CLabel is for
    // "version". The default is enough for visibility and clicks.
    template <class T = CControl>
    static T& Element(CDialog& dialog, const char16_t* name)
    {
        CControl* control = dialog.GetControlByName(CStr(name));
        EXPECT_NE(control, nullptr);
        return *static_cast<T*>(control);
    }
    // Emits both click signals, the plain one and the one carrying the sender, so a handler
    // connected to either runs. No pointer message is posted, so the control's place on the screen
    // plays no part.
    static void Click(CDialog& dialog, const char16_t* name)
    {
        CControl& control = Element(dialog, name);
        CSignal::EmitNoArgs(control.m_onClicked);
        CControl* sender = &control;
        CSignal::EmitOneArg(sender, control.m_onClickedSender);
    }
};

} // namespace

TEST_F(AppInfoScreens, LicenceMemberUnderItsSwitchAndAgreementKeptAcrossARestart)
{
    WriteRootFile("settings.ini", "[application]\nlanguage=eng\n\n[licence]\nshowLicense=true\n");
    ChangeCounter changes;
    CSignal::Connect(LicenseAcceptedVar().m_onChanged, MakeDelegate(&changes, &ChangeCounter::On));
    SetMaxFrames(8);
    CEulaDialog& licence = app->GetLicenceTextDialog();
    // The steps run on frames 0, 2 and 4, which leaves a whole frame after each click before the
    // next step looks at the top dialog. A failed ASSERT leaves only this call of the lambda;
    // later frames still run.
    app->script = [&](int f) {
        switch (f)
        {
        case 0:
            ASSERT_EQ(FindDialog(CStr(u"licenceTextDlg")), &licence);
            EXPECT_TRUE(licence.IsAgreed()); // the display option is off
            ExecuteCommand(u"About");
            ASSERT_EQ(GetTopDialog(), &app->GetAboutDialog());
            EXPECT_TRUE(Element(app->GetAboutDialog(), u"btn_license").IsVisible());
            Click(app->GetAboutDialog(), u"btn_license");
            ASSERT_EQ(GetTopDialog(), &licence);
            EXPECT_TRUE(licence.IsShowOnly());
            EXPECT_FALSE(Element(licence, u"btnAgree").IsVisible());
            Click(licence, u"okButton");
            break;
        case 2:
            EXPECT_EQ(GetTopDialog(), &app->GetAboutDialog());
            // The same screen asking for the agreement.
            licence.SetShowOnly(false);
            // Both modes are set before ShowDialog, because the About box left the dialog in its
            // show-only form, where btnAgree is hidden.
            licence.SetAlternateText(false);
            ShowDialog(&licence);
            EXPECT_TRUE(Element(licence, u"btnAgree").IsVisible());
            changes.count = 0; // start-up announced every variable once
            Click(licence, u"btnAgree");
            EXPECT_TRUE(LicenseAcceptedVar().Get());
            EXPECT_EQ(changes.count, 1);
            break;
        case 4:
            EXPECT_EQ(GetTopDialog(), &app->GetAboutDialog());
            // Saved while the value is true, so that the start with keepConfiguration below has
            // something to read back.
            ExecuteCommand(u"SaveCVars");
            break;
        default:
            break;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    // Still 1 after the run: neither saving nor shutting down announced the variable again.
    EXPECT_EQ(changes.count, 1);
    changes.count = 0;

    // A new start reads it back.
    LicenseAcceptedVar().Set(false);
    NewApp(/*keepConfiguration=*/true);
    SetMaxFrames(2);
    EXPECT_EQ(app->RunApp(), 0);
    // The value in memory was set to false before this start, so true can only come from the
    // stored configuration.
    EXPECT_TRUE(LicenseAcceptedVar().Get());

    // Without the switch there is no member to open. (One application per
    // process in the program: the registration of the last one is dropped.)
    ForgetRegisteredDialog(&app->GetLicenceTextDialog());
    NewApp();
    WriteRootFile("settings.ini", "[application]\nlanguage=eng\n");
    SetMaxFrames(3);
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(FindDialog(CStr(u"licenceTextDlg")), nullptr);
        // The dialog object exists even without the switch; only its registration by name is
        // missing. It is fetched from app again because the reference taken above belongs to the
        // first application.
        EXPECT_TRUE(app->GetLicenceTextDialog().IsAgreed());
        ExecuteCommand(u"About");
        EXPECT_FALSE(Element(app->GetAboutDialog(), u"btn_license").IsVisible());
        EXPECT_FALSE(Element(app->GetAboutDialog(), u"lbCredit").IsVisible());
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppInfoScreens, AboutNamesTheProgramAndTheMapDataAndHelpShowsTheManual)
{
    // The program's version: the running executable's note.
    CStr own;
    ASSERT_TRUE(GetFileVersionString(ProgramFileForVersion(), own));

    // The kit's manual beside the program.
    const std::string source = std::string(VQ_SOURCE_DIR) + "/data/help/eng/";
    // directory_iterator does not descend, so the manual has to be a flat directory of files.
    for (const auto& entry : std::filesystem::directory_iterator(source))
        WriteRootFile("Help_vlq/eng/" + entry.path().filename().string(), ReadFileBytes(entry.path().string()));

    // A named object, so it lasts until the test ends, over both the writing of the region and the
    // run.
    Utf8MapData utf8;
    SyntheticRegionSpec spec;
    spec.code = spec.stem = u"aut";
    SyntheticRegion region;
    std::string error;
    // Written before RunApp, so the region is already on disk when the application starts.
    ASSERT_TRUE(WriteSyntheticRegion(spec, RootPath("vqdb_data"), region, error)) << error;

    SetMaxFrames(4);
    app->script = [&](int f) {
        if (f == 0)
        {
            ExecuteCommand(u"About");
            CDialog& about = app->GetAboutDialog();
            ASSERT_EQ(GetTopDialog(), &about);
            EXPECT_EQ(WideToUtf8String(Element<CLabel>(about, u"version").GetText()),
                      "Version " + WideToUtf8String(own));
            CStr line;
            // The low 16 bits in hexadecimal, padded to three places: 0x10123 gives "DB: v123
            // (b1)", and 0x45 gives "v 45". The version is read inside the script, once the
            // application is running.
            line.Format(u"DB: v%3x (b1)", MapDataVersion.load() & 0xFFFF);
            EXPECT_TRUE(Element<CLabel>(about, u"dbversion").GetText() == line);
            EXPECT_TRUE(Element(about, u"dbversion").IsVisible());
            CloseTopDialog();

            ExecuteCommand(u"Help");
            CHelpDialog& help = app->GetHelpDialog();
            ASSERT_EQ(GetTopDialog(), &help);
            // The language matches the directory the manual was copied to, Help_vlq/eng; "Help"
            // without an argument opens at the "Welcome" page.
            EXPECT_EQ(WideToUtf8String(help.GetBook().GetLanguage()), "eng");
            EXPECT_EQ(WideToUtf8String(Element<CLabel>(help, u"title").GetText()), "Velquor user manual");
            EXPECT_EQ(WideToUtf8String(Element<CLabel>(help, u"pageTitle").GetText()), "Welcome");
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}
