// The skins: the scan of a "skins" folder written by the kit's packer, the
// mounting of a skin, the night period, and the dialog on the shipped skin
// with a command recorder.
#include "core/ini_file.h"
#include "core/text_convert.h"
#include "dialogs/settings/skin_dialog.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/support/temp_dir.h"
#include "tools/vqpack/pack_writer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
std::string Narrow(const CStr& text)
{
    return WideToUtf8String(text);
}

// -1 stands for no choice made, so the next scan picks again. Parsing an empty text puts away the
// settings of the test before.
void ResetSkinVariables()
{
    g_daySkinType.Set(-1);
    g_nightSkinType.Set(-1);
    g_skinFiles.Clear();
    g_skinIds.Clear();
    g_skinNightFrom.Set(u"20:00");
    g_skinNightTo.Set(u"08:00");
    g_skinAutoDayNight.Set(true);
    IniFile::Global().Parse(CStrA());
}

class SkinTest : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        plat::MakeDirectories(m_dir.Path("skins"));
        // The dialog finds its packs as "skins" in the test's file system; this link leads that
        // name to the temporary folder.
        m_fs.AddLink(u"skins", Utf8ToWide(m_dir.Path("skins").c_str(), m_dir.Path("skins").size()));
        m_skin.SetFileSystem(&m_fs);
        m_skin.SetLocator(&m_locator);
        ResetSkinVariables();
    }
    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_skin.ClearSkin();
        // IsEditPending is static, so an edit left open by a failed test would still be pending in
        // the next one.
        m_skin.EndEdit();
        MenuScreenTest::TearDown();
        ResetSkinVariables();
    }

    // A skin: "NAME.inf" with the description and "NAME.fpak" with a file
    // that tells the packs apart.
    void WriteSkin(const std::string& name, const std::string& idTag)
    {
        PackWriter description;
        ASSERT_TRUE(description.AddFile("id.tag", idTag));
        ASSERT_TRUE(description.Write(m_dir.Path("skins/" + name + ".inf"))) << description.Error();
        PackWriter skin;
        ASSERT_TRUE(skin.AddFile("which", name));
        ASSERT_TRUE(skin.Write(m_dir.Path("skins/" + name + ".fpak"))) << skin.Error();
    }
    void WriteFiveSkins()
    {
        // The letters in front fix the sort order, so the indices are 0 blue, 1 black, 2 orange, 3
        // green and 4 white, the same numbers the colour names have in the settings file.
        for (const char* name : {"a_blue", "b_black", "c_orange", "d_green", "e_white"})
            WriteSkin(name, name);
    }
    // The "which" file of the pack mounted at "/skin"; empty: none.
    std::string Mounted()
    {
        CStrA bytes;
        m_fs.Open(u"/skin/which").ReadAll(bytes);
        return std::string(bytes.GetData(), bytes.GetLength());
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        for (const CStr& f : g_skinFiles.Get())
            out.push_back(Narrow(f));
        return out;
    }
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> out;
        for (const CStr& f : g_skinIds.Get())
            out.push_back(Narrow(f));
        return out;
    }
    size_t Executed(const std::string& command) const
    {
        return static_cast<size_t>(std::count(m_frame.m_executed.begin(), m_frame.m_executed.end(), command));
    }
    void ShowSkin()
    {
        m_skin.SetSkinName(u"skin");
        ASSERT_TRUE(ShowDialog(&m_skin));
    }
    CButton& Button(const char16_t* name) { return Element<CButton>(m_skin, name); }

    TempDir m_dir;
    CSkinDialog m_skin;
};
} // namespace

TEST_F(SkinTest, ScanListsSortedNamesAndTheirDescriptions)
{
    WriteSkin("zeta", "Zeta (night)");
    // The description starts with a UTF-8 byte order mark, which the scan has to drop. The literal
    // is in two parts because the "A" would otherwise be read as a further hex digit of the
    // escape.
    WriteSkin("alpha", "\xEF\xBB\xBF" "Alpha (day)");
    // An empty description leaves the skin out, though both its files are there.
    WriteSkin("empty", "");
    WriteSkin("Mid", "Mid");
    // A description without its file and a file that is no pack are left out.
    ASSERT_TRUE(m_dir.WriteFile("skins/broken.inf", "not a pack"));
    m_skin.ScanSkins();
    // Capitals sort before small letters, as the text comparison has it.
    EXPECT_EQ(Files(), (std::vector<std::string>{"Mid.fpak", "alpha.fpak", "zeta.fpak"}));
    // Ids and files share their index, so the order is that of the file names; sorted by
    // description, "Alpha (day)" would come before "Mid".
    EXPECT_EQ(Ids(), (std::vector<std::string>{"Mid", "Alpha (day)", "Zeta (night)"}));
    // Fresh variables: the defaults, the day one out of range of three skins.
    EXPECT_EQ(g_daySkinType.Get(), 2);
    EXPECT_EQ(g_nightSkinType.Get(), 1);
}

TEST_F(SkinTest, SettingsFileNamesTheFirstChoices)
{
    WriteFiveSkins();
    struct Case
    {
        const char* ini;
        i32 day;
        i32 night;
    };
    // Names are matched without regard to case: "Orange" is 2 and "WHITE" is 4. An unknown name,
    // an empty one or a missing entry falls back to 2 for the day and 1 for the night.
    const Case cases[] = {
        {"", 2, 1},
        {"[application]\nskin_day=Orange\nskin_night=WHITE\n", 2, 4},
        {"[application]\nskin_day=blue\nskin_night=black\n", 0, 1},
        {"[application]\nskin_day=red\nskin_night=\n", 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ini);
        // Without this the choice of the case before would count as made, and the file would not
        // be asked.
        g_daySkinType.Set(-1);
        g_nightSkinType.Set(-1);
        IniFile::Global().Parse(CStrA(c.ini));
        m_skin.ScanSkins();
        EXPECT_EQ(g_daySkinType.Get(), c.day);
        EXPECT_EQ(g_nightSkinType.Get(), c.night);
    }
    // A choice made is kept whatever the file says.
    g_daySkinType.Set(3);
    m_skin.ScanSkins();
    EXPECT_EQ(g_daySkinType.Get(), 3);
}

TEST_F(SkinTest, ChoicesFollowTheirPacks)
{
    WriteFiveSkins();
    m_skin.ScanSkins();
    g_daySkinType.Set(3);   // d_green
    g_nightSkinType.Set(4); // e_white
    // A pack in front goes: both choices move down with their packs.
    plat::RemoveFile(m_dir.Path("skins/a_blue.inf"));
    // The scan knows which pack an index meant from the file list of the scan before, so the day
    // choice 3 becomes 2 and still means "d_green". Removing the ".inf" is enough to take a skin
    // off the list.
    m_skin.ScanSkins();
    EXPECT_EQ(g_daySkinType.Get(), 2);
    EXPECT_EQ(g_nightSkinType.Get(), 3);
    // The chosen packs vanish: an index still in range stays, one past the end is 0.
    plat::RemoveFile(m_dir.Path("skins/d_green.inf"));
    plat::RemoveFile(m_dir.Path("skins/e_white.inf"));
    m_skin.ScanSkins();
    EXPECT_EQ(Files(), (std::vector<std::string>{"b_black.fpak", "c_orange.fpak"}));
    EXPECT_EQ(g_daySkinType.Get(), 0);
    EXPECT_EQ(g_nightSkinType.Get(), 0);
    // Index 1 is now "c_orange"; the new pack sorts behind it and must not move it.
    g_daySkinType.Set(1);
    WriteSkin("f_red", "Red");
    m_skin.ScanSkins();
    EXPECT_EQ(g_daySkinType.Get(), 1);
}

TEST_F(SkinTest, NoSkinEndsTheProgram)
{
    // The scan runs in a child process, which ends with code 255, while this one goes on. The
    // skins folder is still empty here, and the text is matched against the child's stderr.
    EXPECT_EXIT(m_skin.ScanSkins(), testing::ExitedWithCode(255), "no skin paks found - please reinstall");
}

TEST_F(SkinTest, LoadMountsTheSkinAndAMissingPackChangesNothing)
{
    WriteFiveSkins();
    m_skin.ScanSkins();
    m_skin.LoadSkin(2, /*force=*/false);
    EXPECT_EQ(Mounted(), "c_orange");
    EXPECT_EQ(m_skin.GetLoadedSkin(), 2);
    EXPECT_EQ(Executed("OnSkinChanged"), 1u);
    EXPECT_EQ(m_skin.GetMenuButtonCount(256), 18);
    EXPECT_EQ(m_skin.GetMenuButtonCount(0), 8);
    EXPECT_EQ(m_skin.GetMenuButtonCount(3), 9);
    // The same skin again is nothing without forcing.
    m_skin.LoadSkin(2, /*force=*/false);
    EXPECT_EQ(Executed("OnSkinChanged"), 1u);
    // Out of range, a pack file gone, a damaged pack: the skin stays.
    plat::RemoveFile(m_dir.Path("skins/d_green.fpak"));
    ASSERT_TRUE(m_dir.WriteFile("skins/e_white.fpak", "damaged"));
    // Index 3 is still listed, as its ".inf" is there, 4 is no readable pack and 9 is past the
    // end.
    for (i32 index : {3, 4, 9})
    {
        m_skin.LoadSkin(index, /*force=*/true);
        // The old pack must still be readable after each try, so a load may give it up only once
        // the new one is usable.
        EXPECT_EQ(Mounted(), "c_orange") << index;
        EXPECT_EQ(m_skin.GetLoadedSkin(), 2) << index;
    }
    EXPECT_EQ(Executed("OnSkinChanged"), 1u);
    // A negative index is the first skin.
    m_skin.LoadSkin(-5, /*force=*/false);
    EXPECT_EQ(Mounted(), "a_blue");
}

TEST(SkinClock, NightPeriodAndTimeSteps)
{
    ResetSkinVariables();
    struct Case
    {
        const char16_t* from;
        const char16_t* to;
        i32 hour;
        i32 minute;
        bool night;
    };
    // Both ends belong to the night, to the minute: 08:00 is night and 08:01 is not. A start later
    // than the end runs over midnight, so with 08:30 to 08:10 a time is night if it is at or after
    // the start or at or before the end; 08:20 is neither.
    const Case cases[] = {
        {u"20:00", u"08:00", 20, 0, true},   {u"20:00", u"08:00", 23, 59, true},
        {u"20:00", u"08:00", 0, 0, true},    {u"20:00", u"08:00", 8, 0, true},
        {u"20:00", u"08:00", 8, 1, false},   {u"20:00", u"08:00", 19, 59, false},
        {u"22:00", u"23:00", 22, 30, true},  {u"22:00", u"23:00", 23, 1, false},
        // Start and end in one hour, the end first: everything but the gap.
        {u"08:30", u"08:10", 12, 0, true},   {u"08:30", u"08:10", 8, 20, false},
        {u"08:30", u"08:10", 8, 10, true},   {u"08:30", u"08:10", 8, 30, true},
        // Texts that are no numbers parse as 0.
        {u"xx:yy", u"", 0, 0, true},         {u"xx:yy", u"", 0, 1, false},
    };
    for (const Case& c : cases)
    {
        g_skinNightFrom.Set(c.from);
        g_skinNightTo.Set(c.to);
        EXPECT_EQ(CSkinDialog::IsNightAt(c.hour, c.minute), c.night)
            << Narrow(CStr(c.from)) << "-" << Narrow(CStr(c.to)) << " at " << c.hour << ":" << c.minute;
    }
    ResetSkinVariables();

    struct Format
    {
        i32 hour;
        i32 minute;
        const char* text;
    };
    // Hours and minutes are brought into one day in either direction: 23:65 is 1445 minutes, less
    // 1440 leaves 5, "00:05"; -25 hours is -1500 minutes, plus two days makes 1380, "23:00".
    const Format formats[] = {{23, 65, "00:05"}, {0, -10, "23:50"}, {0, -5, "23:55"}, {7, 130, "09:10"},
                              {-25, 0, "23:00"}, {48, 0, "00:00"}};
    for (const Format& f : formats)
        EXPECT_EQ(Narrow(FormatClockTime(f.hour, f.minute)), f.text) << f.hour << ":" << f.minute;
    EXPECT_EQ(ParseClockTime(u"07:45").hour, 7);
    EXPECT_EQ(ParseClockTime(u"07:45").minute, 45);
    EXPECT_EQ(ParseClockTime(u"7").minute, 0);
    // The scanned lists were emptied above, so the name is looked up in a fixed table and not
    // among the files.
    EXPECT_EQ(SkinNameToIndex(u"GrEeN"), 3);
    EXPECT_EQ(SkinNameToIndex(u"red"), -1);
}

TEST_F(SkinTest, StepButtonsWrapRoundMidnight)
{
    WriteFiveSkins();
    g_skinNightFrom.Set(u"23:55");
    g_skinNightTo.Set(u"00:00");
    ShowSkin();
    Tap(Button(u"rightButton"));
    Tap(Button(u"rightButton"));
    ASSERT_EQ(m_skin.GetPage(), 3);
    // A tap moves the time by ten minutes: 23:55 goes up to 00:05 and 00:00 goes down to 23:50.
    // The variables change at once, without OK.
    Tap(Button(u"fromUp"));
    Tap(Button(u"toDown"));
    EXPECT_EQ(Narrow(g_skinNightFrom.Get()), "00:05");
    EXPECT_EQ(Narrow(g_skinNightTo.Get()), "23:50");
    EXPECT_EQ(Narrow(Element<CEdit>(m_skin, u"from").GetText()), "00:05");
    // The check box writes the switch.
    EXPECT_EQ(Button(u"nightTitle").GetKind(), CButton::kCheckBox);
    EXPECT_TRUE(Button(u"nightTitle").IsChecked());
    Tap(Button(u"nightTitle"));
    EXPECT_FALSE(g_skinAutoDayNight.Get());
}

TEST_F(SkinTest, PagesWrapBothWays)
{
    WriteFiveSkins();
    ShowSkin();
    EXPECT_EQ(m_skin.GetPage(), 1);
    EXPECT_EQ(Narrow(Element<CLabel>(m_skin, u"pager").GetText()), "1/3");
    EXPECT_TRUE(Element(m_skin, u"page01").IsVisible());
    EXPECT_FALSE(Element(m_skin, u"page03").IsVisible());
    Tap(Button(u"leftButton"));
    EXPECT_EQ(m_skin.GetPage(), 3);
    EXPECT_EQ(Narrow(Element<CLabel>(m_skin, u"pager").GetText()), "3/3");
    EXPECT_TRUE(Element(m_skin, u"page03").IsVisible());
    EXPECT_FALSE(Element(m_skin, u"page01").IsVisible());
    Tap(Button(u"rightButton"));
    EXPECT_EQ(m_skin.GetPage(), 1);
}

TEST_F(SkinTest, OkSavesChangesAndPostsTheDayNightMode)
{
    WriteFiveSkins();
    // The night takes in every minute of the day, so "-night" is right at whatever time the test
    // runs.
    g_skinNightFrom.Set(u"00:00");
    g_skinNightTo.Set(u"23:59");
    struct Case
    {
        const char16_t* tap; // on page 1, or null
        bool autoSwitch;
        std::vector<std::string> posted;
    };
    // "SaveCVars" is posted only if a setting changed since the dialog was shown, and "DayNight"
    // only with the automatic switch on.
    const Case cases[] = {
        {nullptr, true, {"CloseDialog", "DayNight -night"}},
        {u"btnDaySkin4", true, {"CloseDialog", "SaveCVars", "DayNight -night"}},
        {u"btnDaySkin4", false, {"CloseDialog", "SaveCVars"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.posted.size());
        // Set before each show, so the value is part of the starting state and the tap on the
        // fourth skin is a change in the last case too.
        g_daySkinType.Set(0);
        g_skinAutoDayNight.Set(c.autoSwitch);
        ShowSkin();
        m_frame.m_posted.clear();
        if (c.tap)
            Tap(Button(c.tap));
        Tap(Button(u"okButton"));
        EXPECT_EQ(RunPostedCommands(), c.posted);
        EXPECT_FALSE(CSkinDialog::IsEditPending());
    }
    EXPECT_EQ(g_daySkinType.Get(), 3);
    EXPECT_TRUE(Element(m_skin, u"borderDaySkin4").IsVisible());
    EXPECT_FALSE(Element(m_skin, u"borderDaySkin1").IsVisible());
}

TEST_F(SkinTest, PreviewThenBackRestoresSettingsAndRemountsTheModesSkin)
{
    WriteFiveSkins();
    m_skin.ScanSkins();
    m_skin.SetCurrentSkin(/*force=*/false);
    ASSERT_EQ(Mounted(), "c_orange"); // day skin 2
    ShowSkin();
    Tap(Button(u"rightButton"));
    Tap(Button(u"btnNightSkin5"));
    Tap(Button(u"previewNightButton"));
    EXPECT_EQ(Mounted(), "e_white");
    EXPECT_EQ(m_skin.GetPreviewedSkin(), 4);
    Tap(Button(u"rightButton"));
    Tap(Button(u"fromDown"));
    m_frame.m_executed.clear();
    Tap(Button(u"backButton"));
    EXPECT_EQ(Mounted(), "c_orange");
    EXPECT_EQ(Executed("OnSkinChanged"), 1u);
    // The tap had made it 4 and "fromDown" had moved 20:00 to 19:50; both go back to the values at
    // the show.
    EXPECT_EQ(g_nightSkinType.Get(), 1);
    EXPECT_EQ(Narrow(g_skinNightFrom.Get()), "20:00");
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog"}));
}

TEST_F(SkinTest, ACloseByOtherMeansEndsTheEdit)
{
    WriteFiveSkins();
    ShowSkin();
    ASSERT_TRUE(CSkinDialog::IsEditPending());
    Tap(Button(u"btnDaySkin2"));
    // Neither OK nor Back is tapped: the edit ends and the tapped 1 stays in the variable.
    CloseTopDialog();
    EXPECT_FALSE(CSkinDialog::IsEditPending());
    // The next show's snapshot holds the value kept, which Back restores.
    ShowSkin();
    Tap(Button(u"btnDaySkin4"));
    // Back undoes only the 3 just tapped and returns to 1, not to the value from before the first
    // show.
    Tap(Button(u"backButton"));
    EXPECT_EQ(g_daySkinType.Get(), 1);
}
