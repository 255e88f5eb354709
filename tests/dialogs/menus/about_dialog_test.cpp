// The about box on the shipped skin and English texts: the version line from
// program files with and without the version note, the map data line, and
// the licence button and credit line with and without their switches.
#include "core/ini_file.h"
#include "core/text_convert.h"
#include "dialogs/menus/about_dialog.h"
#include "dialogs/menus/eula_dialog.h"
#include "shell/shell_services.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/version_note_util.h"
#include "version_info.h"

namespace
{
// Shows the about box with changed inputs and reads back its version line, map data line, licence
// button and credit line. The inputs are a program file's version note, the values of
// SetDatabaseInfo, the registration of a licence dialog and a settings file. Changes to the
// registration or the settings take effect only when the skin is loaded again, so ReloadSkin must
// come between such a change and the next Show. TearDown undoes what would outlive the fixture:
// the registration and the global settings.
class AboutBox : public MenuScreenTest
{
protected:
    void TearDown() override
    {
        // The dialogs leave the stack before their skins are cleared.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_about.ClearSkin();
        m_licence.ClearSkin();
        // The registered dialog is a member of this fixture, so its entry must not outlast it.
        ForgetRegisteredDialog(&m_licence);
        // The path goes back first, because the load that follows reads from it.
        IniFile::Global().SetPath(m_iniPath);
        LoadSettingsIni();
        MenuScreenTest::TearDown();
    }

    // Shows the box reading its version from the file.
    std::string VersionShownFor(const std::string& file)
    {
        // Loading the skin again puts the label's own text back. Without it, a file that has no
        // note could still show the version of the call before.
        ReloadSkin();
        m_about.SetVersionFile(Utf8ToWide(file.c_str(), file.size()));
        Show(m_about, u"about");
        const std::string text = WideToUtf8String(Element<CLabel>(m_about, u"version").GetText());
        CloseTopDialog();
        return text;
    }

    // The skin is read again at the next show, and with it the switches.
    void ReloadSkin()
    {
        m_about.ClearSkin();
        m_about.SetSkinLoadPending(true);
    }

    // Each call overwrites the same temporary file and makes it the source of the global settings,
    // which stay in force until TearDown.
    void UseSettings(const std::string& ini)
    {
        ASSERT_TRUE(m_root.WriteFile("settings.ini", ini));
        const std::string path = m_root.Path("settings.ini");
        IniFile::Global().SetPath(Utf8ToWide(path.c_str(), path.size()));
        ASSERT_TRUE(LoadSettingsIni());
    }

    TempDir m_root;
    // Taken while the fixture is constructed, before a test can change the path, so TearDown has
    // the right one to restore.
    const CStr m_iniPath = IniFile::Global().GetPath();
    CAboutDialog m_about;
    CEulaDialog m_licence;
};
} // namespace

TEST_F(AboutBox, VersionLineFromTheProgramFile)
{
    std::string own = std::to_string(VQ_VERSION_MAJOR) + "." + std::to_string(VQ_VERSION_MINOR) + "." +
                      std::to_string(VQ_VERSION_PATCH) + "." + std::to_string(VQ_VERSION_TWEAK);
    // The label is joined with a hyphen only when there is one; an empty label leaves the four
    // numbers alone.
    if (std::string(VQ_BUILD_LABEL).size() > 0)
        own += std::string("-") + VQ_BUILD_LABEL;
    // This path names the running test program itself, so its version note is compared with the
    // macros compiled into it.
    EXPECT_EQ(VersionShownFor("/proc/self/exe"), "Version " + own);

    TempDir dir;
    const std::string plain = ProgramWithVersionNote(dir, "plain", VersionNoteBytes(2, 8, 0, 0, 0, ""));
    const std::string privateBuild = ProgramWithVersionNote(dir, "b7", VersionNoteBytes(2, 8, 0, 0, 8, "b7"));
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(privateBuild.empty());
    EXPECT_EQ(VersionShownFor(plain), "Version 2.8.0.0");
    EXPECT_EQ(VersionShownFor(privateBuild), "Version 2.8.0.0-b7");
    // Without the note the skin's text stays.
    EXPECT_EQ(VersionShownFor("/bin/true"), "dlg_about_version_unknown");
}

TEST_F(AboutBox, MapDataLineShownWhileDataIsLoaded)
{
    Show(m_about, u"about");
    // The reference is used across all three shows; this test never clears the skin in between.
    CLabel& line = Element<CLabel>(m_about, u"dbversion");
    EXPECT_TRUE(line.GetText() == CStr(u"DB: v  0 (b1)"));
    EXPECT_FALSE(line.IsVisible());
    CloseTopDialog();

    // The digits are those of the low 16 bits in hexadecimal: 0x10704 shows 704. They fill three
    // places, which is why 0 appears above as "v  0".
    m_about.SetDatabaseInfo(0x10704, 12, true);
    Show(m_about, u"about");
    EXPECT_TRUE(line.GetText() == CStr(u"DB: v704 (b12)"));
    EXPECT_TRUE(line.IsVisible());
    CloseTopDialog();

    m_about.SetDatabaseInfo(0, 1, false);
    Show(m_about, u"about");
    EXPECT_FALSE(line.IsVisible());
}

TEST_F(AboutBox, LicenceButtonAndCreditFollowTheirSwitches)
{
    struct Case
    {
        bool registered;
        const char* ini;
        bool credit;
    };
    // The four rows cover every pairing of button and credit, so neither can depend on the other.
    // A missing showCredit counts as off, and both "true" and "1" as on.
    const Case cases[] = {
        {false, "[application]\nlanguage=eng\n", false},
        {true, "[licence]\nshowCredit=true\n", true},
        {true, "[licence]\nshowCredit=false\n", false},
        {false, "[licence]\nshowCredit=1\n", true},
    };
    for (const Case& c : cases)
    {
        UseSettings(c.ini);
        // An earlier row may have registered the dialog, so the other branch has to take it out
        // again.
        if (c.registered)
            RegisterDialog(&m_licence, CStr(u"licenceTextDlg"));
        else
            ForgetRegisteredDialog(&m_licence);
        ReloadSkin();
        Show(m_about, u"about");
        EXPECT_EQ(Element(m_about, u"btn_license").IsVisible(), c.registered) << c.ini;
        EXPECT_EQ(Element(m_about, u"lbCredit").IsVisible(), c.credit) << c.ini;
        CloseTopDialog();
    }
}

TEST_F(AboutBox, LicenceButtonOpensTheTextForReading)
{
    RegisterDialog(&m_licence, CStr(u"licenceTextDlg"));
    // Set on purpose, so that the check below shows that opening the text from the about box
    // resets it.
    m_licence.SetFirstRun(true);
    Show(m_about, u"about");
    Tap(Element(m_about, u"btn_license"));
    // The licence text is on top straight after the tap; closing it, by contrast, waits for a
    // posted command to run.
    ASSERT_EQ(GetTopDialog(), &m_licence);
    EXPECT_TRUE(m_licence.IsShowOnly());
    EXPECT_TRUE(m_licence.IsAlternateText());
    EXPECT_FALSE(m_licence.IsFirstRun());
    EXPECT_FALSE(Element(m_licence, u"btnAgree").IsVisible());
    EXPECT_FALSE(Element(m_licence, u"btnDecline").IsVisible());
    EXPECT_FALSE(Element(m_licence, u"line2").IsVisible());
    EXPECT_TRUE(Element(m_licence, u"okButton").IsVisible());
    EXPECT_TRUE(Element(m_licence, u"icon").IsVisible());
    Tap(Element(m_licence, u"okButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_EQ(GetTopDialog(), &m_about);
    Tap(Element(m_about, u"okButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_TRUE(IsDialogStackEmpty());
}
