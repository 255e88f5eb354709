// The folder chooser and the map data folders on temporary trees, and the
// adjustment values with their "adj.set" file, on the shipped skins with a
// command recorder.
#include "core/app_folder.h"
#include "core/text_convert.h"
#include "dialogs/settings/adjust_dialog.h"
#include "dialogs/settings/data_manager_dialog.h"
#include "dialogs/settings/file_chooser_dialog.h"
#include "gui/edit.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/support/temp_dir.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include <unistd.h>

namespace
{
CStr Wide(const std::string& text)
{
    return Utf8ToWide(text.c_str(), text.size());
}
std::string Narrow(const CStr& text)
{
    return WideToUtf8String(text);
}
std::vector<std::string> Rows(CListBox& list)
{
    std::vector<std::string> rows;
    for (const CStr& row : list.GetItems())
        rows.push_back(Narrow(row));
    return rows;
}
bool Has(const std::vector<std::string>& rows, const std::string& name)
{
    return std::find(rows.begin(), rows.end(), name) != rows.end();
}

class DataSettings : public MenuScreenTest
{
protected:
    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_chooser.ClearSkin();
        m_manager.ClearSkin();
        m_manager.GetChooser().ClearSkin();
        m_adjust.ClearSkin();
        MenuScreenTest::TearDown();
        g_dataFolders.Clear();
        plat::SetStorageCardFoldersForTest(nullptr);
    }

    // Shows the chooser in a folder of the temporary tree.
    void OpenChooser(const std::string& folder)
    {
        m_chooser.SetCurrentFolder(Wide(folder));
        Show(m_chooser, u"file_chooser");
    }
    // A tap on the row of that name, through the list's selection.
    void Click(CFileChooserDialog& chooser, const std::string& name)
    {
        const std::vector<std::string> rows = Rows(chooser.GetList());
        const auto at = std::find(rows.begin(), rows.end(), name);
        ASSERT_NE(at, rows.end()) << name;
        chooser.GetList().SelectItem(static_cast<i32>(at - rows.begin()));
        chooser.OnItemClick();
    }
    std::string Label(CDialog& dialog, const char16_t* name)
    {
        return Narrow(Element<CLabel>(dialog, name).GetText());
    }

    TempDir m_dir;
    CFileChooserDialog m_chooser;
    CDataManagerDialog m_manager;
    CAdjustDialog m_adjust;
};

TEST_F(DataSettings, ChooserWalksUpToTheRootAndListsOnlyFolders)
{
    ASSERT_TRUE(plat::MakeDirectories(m_dir.Path("a/b/inner")));
    ASSERT_TRUE(m_dir.WriteFile("a/b/notes.txt", "x"));
    ASSERT_TRUE(m_dir.WriteFile("a/b/map.nw", "x"));
    std::filesystem::create_directory_symlink(m_dir.Path("a"), m_dir.Path("a/b/linked"));
    OpenChooser(m_dir.Path("a/b"));

    EXPECT_EQ(Label(m_chooser, u"title"), "dlg_dirChooser_title");
    EXPECT_EQ(Label(m_chooser, u"currentDir"), m_dir.Path("a/b"));
    std::vector<std::string> rows = Rows(m_chooser.GetList());
    EXPECT_TRUE(Has(rows, ".."));
    EXPECT_TRUE(Has(rows, "inner"));
    EXPECT_TRUE(Has(rows, "linked")) << "a link to a folder is a folder";
    EXPECT_FALSE(Has(rows, "."));
    EXPECT_FALSE(Has(rows, "notes.txt"));
    EXPECT_FALSE(Has(rows, "map.nw"));
    EXPECT_EQ(rows.size(), 3u);

    // A filter that names the files still lists no file in folder mode.
    m_chooser.SetFilter(u"*.txt");
    m_chooser.Refresh();
    EXPECT_FALSE(Has(Rows(m_chooser.GetList()), "notes.txt"));
    m_chooser.SetFilter(u"*");
    m_chooser.Refresh();

    // ".." up to the root, one component at a time; "/" below the root.
    std::string expected = m_dir.Path("a/b");
    while (expected != "/")
    {
        const size_t cut = expected.rfind('/');
        expected = cut == 0 ? "/" : expected.substr(0, cut);
        Click(m_chooser, "..");
        ASSERT_EQ(Narrow(m_chooser.GetCurrentFolder()), expected);
        ASSERT_EQ(Label(m_chooser, u"currentDir"), expected);
    }
    rows = Rows(m_chooser.GetList());
    EXPECT_FALSE(Has(rows, "."));
    EXPECT_TRUE(Has(rows, "tmp") || Has(rows, "usr"));
    EXPECT_EQ(m_chooser.GetList().GetSelectedIndex(), -1);
    // ".." at the root stays there.
    if (Has(rows, ".."))
    {
        Click(m_chooser, "..");
        EXPECT_EQ(Narrow(m_chooser.GetCurrentFolder()), "/");
    }

    // Into a folder again by its row; OK answers it.
    OpenChooser(m_dir.Path("a"));
    Click(m_chooser, "b");
    Click(m_chooser, "inner");
    EXPECT_EQ(Label(m_chooser, u"currentDir"), m_dir.Path("a/b/inner"));
    Tap(Element<CButton>(m_chooser, u"okButton2"));
    EXPECT_EQ(m_chooser.GetResultCode(), CFileChooserDialog::kResultOk);
    EXPECT_EQ(Narrow(m_chooser.GetResultText()), m_dir.Path("a/b/inner"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
}

TEST_F(DataSettings, ChooserInFileModeListsFilteredFilesAfterFolders)
{
    ASSERT_TRUE(plat::MakeDirectories(m_dir.Path("f/sub")));
    ASSERT_TRUE(m_dir.WriteFile("f/one.gpx", "x"));
    ASSERT_TRUE(m_dir.WriteFile("f/two.kml", "x"));
    CFileChooserDialog chooser;
    chooser.SetMode(CFileChooserDialog::kModeFiles);
    chooser.SetFilter(u"*.gpx");
    chooser.SetCurrentFolder(Wide(m_dir.Path("f")));
    Show(chooser, u"file_chooser");
    EXPECT_EQ(Label(chooser, u"title"), "dlg_fileChooser_title");
    const std::vector<std::string> rows = Rows(chooser.GetList());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.back(), "one.gpx");
    EXPECT_TRUE(Has(rows, "sub") && Has(rows, ".."));

    // A file stays selected; OK joins it to the folder.
    Click(chooser, "one.gpx");
    EXPECT_EQ(Narrow(chooser.GetCurrentFolder()), m_dir.Path("f"));
    EXPECT_EQ(chooser.GetList().GetSelectedIndex(), 2);
    chooser.OnOk();
    EXPECT_EQ(chooser.GetResultCode(), 1);
    EXPECT_EQ(Narrow(chooser.GetResultText()), m_dir.Path("f/one.gpx"));
    RunPostedCommands();
    chooser.ClearSkin();
}

TEST_F(DataSettings, ChooserAnswersOkWithTheProgramFolderAndBackWithNothing)
{
    CFileChooserDialog fresh;
    EXPECT_EQ(Narrow(fresh.GetCurrentFolder()), Narrow(GetAppFolder()));
    Show(fresh, u"file_chooser");
    fresh.OnOk();
    EXPECT_EQ(fresh.GetResultCode(), 1);
    EXPECT_EQ(Narrow(fresh.GetResultText()), Narrow(GetAppFolder()));
    RunPostedCommands();

    // The next show clears the answer; Back answers 2 and nothing.
    ASSERT_TRUE(ShowDialog(&fresh));
    EXPECT_TRUE(fresh.GetResultText().IsEmpty());
    Tap(Element<CButton>(fresh, u"backButton"));
    EXPECT_EQ(fresh.GetResultCode(), CFileChooserDialog::kResultBack);
    EXPECT_TRUE(fresh.GetResultText().IsEmpty());
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    fresh.ClearSkin();

    EXPECT_EQ(Narrow(CFileChooserDialog::JoinPath(CStr(), u"x")), "/x");
    EXPECT_EQ(Narrow(CFileChooserDialog::JoinPath(u"/a/", u"x")), "/a/x");
    EXPECT_EQ(Narrow(CFileChooserDialog::JoinPath(u"/a", u"x")), "/a/x");
}

TEST_F(DataSettings, AFolderThatCannotBeListedLeavesTheScreenAndTheAnswerAsTheyWere)
{
    ASSERT_TRUE(plat::MakeDirectories(m_dir.Path("t/gone")));
    ASSERT_TRUE(plat::MakeDirectories(m_dir.Path("t/kept")));
    OpenChooser(m_dir.Path("t"));
    const std::vector<std::string> before = Rows(m_chooser.GetList());
    std::filesystem::remove(m_dir.Path("t/gone"));
    Click(m_chooser, "gone");
    EXPECT_EQ(Narrow(m_chooser.GetCurrentFolder()), m_dir.Path("t"));

    // A folder that is there but cannot be read.
    if (geteuid() != 0)
    {
        ASSERT_TRUE(plat::MakeDirectories(m_dir.Path("t/locked")));
        m_chooser.Refresh();
        std::filesystem::permissions(m_dir.Path("t/locked"), std::filesystem::perms::none);
        Click(m_chooser, "locked");
        EXPECT_EQ(Narrow(m_chooser.GetCurrentFolder()), m_dir.Path("t"));
        std::filesystem::permissions(m_dir.Path("t/locked"), std::filesystem::perms::owner_all);
    }
    else
    {
        // A folder removed between the listing and the tap, as above.
        EXPECT_EQ(Rows(m_chooser.GetList()), before);
    }
    EXPECT_EQ(Label(m_chooser, u"currentDir"), m_dir.Path("t"));
    m_chooser.OnOk();
    EXPECT_EQ(Narrow(m_chooser.GetResultText()), m_dir.Path("t"));
    RunPostedCommands();
}

TEST_F(DataSettings, DiscoveryPrefersListedFoldersThenSearchesBesideTheProgramAndOnCards)
{
    const std::string program = m_dir.Path("prog");
    const std::string card = m_dir.Path("Card");
    ASSERT_TRUE(plat::MakeDirectories(program + "/vqdb_data"));
    ASSERT_TRUE(plat::MakeDirectories(card + "/Program Files/Korvel Software/Velquor/vqdb_data"));
    ASSERT_TRUE(plat::MakeDirectories(m_dir.Path("mine")));
    const std::vector<std::string> cards = {card};
    plat::SetStorageCardFoldersForTest(&cards);
    m_manager.SetProgramFolder(Wide(program));
    std::vector<CStr> folders;

    // Listed: the one that exists, nothing searched, the list unchanged.
    g_dataFolders.Set({Wide(m_dir.Path("missing")), Wide(m_dir.Path("mine")), CStr(u"relative/vqdb_data"),
                       Wide(m_dir.Path("mine/../prog"))});
    EXPECT_EQ(m_manager.DiscoverDataFolders(folders), 1);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(Narrow(folders[0]), m_dir.Path("mine"));
    EXPECT_EQ(g_dataFolders.GetSize(), 4u);

    // None of the listed ones exists: the search's result serves this load
    // and the list stays.
    g_dataFolders.Set({Wide(m_dir.Path("missing"))});
    EXPECT_EQ(m_manager.DiscoverDataFolders(folders), 2);
    EXPECT_EQ(g_dataFolders.GetSize(), 1u);

    // An empty list: beside the program, then the card; stored.
    g_dataFolders.Clear();
    ASSERT_EQ(m_manager.DiscoverDataFolders(folders), 2);
    EXPECT_EQ(Narrow(folders[0]), program + "/vqdb_data/");
    EXPECT_EQ(Narrow(folders[1]), card + "/Program Files/Korvel Software/Velquor/vqdb_data/");
    ASSERT_EQ(g_dataFolders.GetSize(), 2u);
    EXPECT_EQ(Narrow(g_dataFolders.GetAt(1)), Narrow(folders[1]));

    // Running from the card (another case, other separators): its folder is
    // the one beside the program, and the card is not searched a second time.
    g_dataFolders.Clear();
    m_manager.SetProgramFolder(Wide(card + "\\program files/KORVEL SOFTWARE\\velquor"));
    ASSERT_EQ(m_manager.DiscoverDataFolders(folders), 1);
    EXPECT_EQ(Narrow(folders[0]), card + "/Program Files/Korvel Software/Velquor/vqdb_data/");

    EXPECT_TRUE(CDataManagerDialog::SamePathPrefix(u"/A\\b/C", u"/a/B/c/d"));
    EXPECT_FALSE(CDataManagerDialog::SamePathPrefix(u"/a/b", u"/a/c"));
}

TEST_F(DataSettings, ManagerAddsRemovesAndReloadsOnlyAfterAChange)
{
    ASSERT_TRUE(plat::MakeDirectories(m_dir.Path("maps/more")));
    Show(m_manager, u"data_manager");
    EXPECT_TRUE(m_manager.GetList().IsPlaceholderShown());

    // Closing without a change posts nothing.
    Tap(Element<CButton>(m_manager, u"backButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_TRUE(m_frame.m_posted.empty());

    // The chooser answers Back: nothing changes.
    Show(m_manager, u"data_manager");
    m_manager.m_runModal = [&](CDialog& dialog) {
        auto& chooser = static_cast<CFileChooserDialog&>(dialog);
        ASSERT_TRUE(ShowDialog(&chooser));
        chooser.OnBack();
        RunPostedCommands();
    };
    // (The program runs the chooser from the button's touch; its modal loop
    // lets the chooser's own touches through.)
    m_manager.OnAdd();
    EXPECT_EQ(g_dataFolders.GetSize(), 0u);
    EXPECT_FALSE(m_manager.IsChanged());

    // Twice the same folder through the chooser: two equal rows.
    m_manager.m_runModal = [&](CDialog& dialog) {
        auto& chooser = static_cast<CFileChooserDialog&>(dialog);
        chooser.SetCurrentFolder(Wide(m_dir.Path("maps")));
        ASSERT_TRUE(ShowDialog(&chooser));
        Click(chooser, "more");
        Tap(Element<CButton>(chooser, u"okButton"));
        RunPostedCommands();
    };
    m_manager.OnAdd();
    m_manager.OnAdd();
    EXPECT_EQ(Rows(m_manager.GetList()), (std::vector<std::string>{m_dir.Path("maps/more"), m_dir.Path("maps/more")}));
    EXPECT_EQ(GetTopDialog(), &m_manager);

    // Remove without a selection does nothing; the last entries removed
    // leave an empty list.
    Tap(Element<CButton>(m_manager, u"removeButton"));
    EXPECT_EQ(g_dataFolders.GetSize(), 2u);
    for (int i = 0; i < 2; i++)
    {
        m_manager.GetList().SelectItem(0);
        Tap(Element<CButton>(m_manager, u"removeButton"));
    }
    EXPECT_EQ(g_dataFolders.GetSize(), 0u);
    EXPECT_EQ(m_manager.GetList().GetSelectedIndex(), -1);

    Tap(Element<CButton>(m_manager, u"backButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"CancelNavigation", "InitDB waitCursor"}));
    m_frame.m_posted.clear();
}

// ---- adj.set ----

std::string Utf16(const std::string& text)
{
    std::string bytes;
    for (char c : text)
    {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

const char kDefaultText[] = "25.00;22.00;12.00;3.00;6.00;3.00;0.75;33.34;5.00;\n";

TEST_F(DataSettings, AdjustDialogShowsTheDefaultsAndOkWritesThem)
{
    m_adjust.SetFilePath(Wide(m_dir.Path("adj.set")));
    m_adjust.Load();
    Show(m_adjust, u"adjust_set");
    const std::pair<const char16_t*, const char*> shown[] = {
        {u"eAutoZoom", "0.75"}, {u"eCmdPreThres", "3.00"},   {u"eCmdShort", "3.00"},
        {u"eCmdFull", "22.00"}, {u"eAZoomMaxSpd", "120.02"}, {u"eReroutingThreshold", "5"},
    };
    for (const auto& [name, text] : shown)
        EXPECT_EQ(Narrow(Element<CEdit>(m_adjust, name).GetText()), text) << Narrow(CStr(name));

    // Enter does what OK does: applied at once, written, closed.
    EXPECT_TRUE(m_adjust.OnEnterKey());
    EXPECT_EQ(m_frame.m_executed, std::vector<std::string>{"AdjSet onchange"});
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_EQ(m_dir.ReadFile("adj.set"), Utf16(kDefaultText));
}

TEST_F(DataSettings, AdjustDialogReadsItsEditsAndTheFileRoundsToTwoDecimals)
{
    m_adjust.SetFilePath(Wide(m_dir.Path("adj.set")));
    m_adjust.Load();
    Show(m_adjust, u"adjust_set");
    Element<CEdit>(m_adjust, u"eAZoomMaxSpd").SetText(u"90");
    Element<CEdit>(m_adjust, u"eReroutingThreshold").SetText(u"7.9");
    Element<CEdit>(m_adjust, u"eCmdFull").SetText(u"abc");
    Element<CEdit>(m_adjust, u"eCmdShort").SetText(u"nan");
    Element<CEdit>(m_adjust, u"eAutoZoom").SetText(u"1e12");
    Element<CEdit>(m_adjust, u"eCmdPreThres").SetText(u" 4.567");
    Tap(Element<CButton>(m_adjust, u"okButton"));
    RunPostedCommands();
    EXPECT_NEAR(m_adjust.GetValue(7), 25.0000007, 1e-7);
    EXPECT_DOUBLE_EQ(m_adjust.GetValue(8), 7.9);
    EXPECT_DOUBLE_EQ(m_adjust.GetValue(1), 22.0);
    EXPECT_DOUBLE_EQ(m_adjust.GetValue(3), 3.0);
    EXPECT_DOUBLE_EQ(m_adjust.GetValue(6), 0.75);
    EXPECT_DOUBLE_EQ(m_adjust.GetValue(5), 4.567);
    EXPECT_EQ(m_dir.ReadFile("adj.set"), Utf16("25.00;22.00;12.00;3.00;6.00;4.57;0.75;25.00;7.90;\n"));

    // Read back: rounded to two decimals; the threshold shows truncated
    // after the next skin load.
    CAdjustDialog again;
    again.SetFilePath(Wide(m_dir.Path("adj.set")));
    again.Load();
    EXPECT_DOUBLE_EQ(again.GetValue(5), 4.57);
    EXPECT_DOUBLE_EQ(again.GetValue(7), 25.0);
    Show(again, u"adjust_set");
    EXPECT_EQ(Narrow(Element<CEdit>(again, u"eReroutingThreshold").GetText()), "7");
    CloseTopDialog();
    again.ClearSkin();
}

TEST_F(DataSettings, AdjSetReaderTakesWhatItCanAndRefusesTheRest)
{
    struct Case
    {
        std::string bytes;
        adjset::Values expected;
    };
    adjset::Values defaults = adjset::kDefaults;
    auto with = [&](std::initializer_list<std::pair<size_t, double>> changes) {
        adjset::Values v = defaults;
        for (auto [i, x] : changes)
            v[i] = x;
        return v;
    };
    const std::string bom = std::string("\xFF\xFE", 2);
    const Case cases[] = {
        // Values 0, 2 and 4 pass as they are.
        {Utf16("0;1;2;3;4;5;6;7;-8;"), {0, 1, 2, 3, 4, 5, 6, 7, -8}},
        // Letters keep the default; a short file keeps the missing ones.
        {Utf16("abc;11;"), with({{1, 11}})},
        {Utf16("1;2;3"), with({{0, 1}, {1, 2}})},
        // Not finite, too large, negative where that is no value.
        {Utf16("nan;1e12;-5;inf;1;1;1;1;-1e6;"), with({{4, 1}, {5, 1}, {6, 1}, {7, 1}})},
        // A byte-order mark and characters above 126 are skipped.
        {bom + Utf16("1") + std::string("\xE9\x00\x00\x01", 4) + Utf16("5;"), with({{0, 15}})},
        // Fields past the ninth and text after the last ";" are ignored.
        {Utf16("1;1;1;1;1;1;1;1;1;9;9") + "\x31", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // An odd last byte is no character.
        {Utf16("7;") + "\x38", with({{0, 7}})},
        {"", defaults},
    };
    for (const Case& c : cases)
    {
        adjset::Values values = adjset::kDefaults;
        adjset::Parse(reinterpret_cast<const u8*>(c.bytes.data()), c.bytes.size(), values);
        EXPECT_EQ(values, c.expected) << c.bytes;
    }
    EXPECT_EQ(adjset::Format(adjset::kDefaults), Utf16(kDefaultText));
}

TEST_F(DataSettings, AdjSetIsWrittenAndReadInTheCLocaleWhateverTheUsers)
{
    // A German locale of the test's own (its decimal mark is ",").
    const std::string locales = m_dir.Path("locales");
    const std::string make = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    ASSERT_TRUE(plat::MakeDirectories(locales));
    const bool made = std::system(make.c_str()) == 0;
    const char* oldPath = std::getenv("LOCPATH");
    const std::string kept = oldPath ? oldPath : "";
    setenv("LOCPATH", locales.c_str(), 1);
    const bool german = made && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (german)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 1.25);
        EXPECT_STREQ(text, "1,25");
    }
    m_adjust.SetFilePath(Wide(m_dir.Path("adj.set")));
    m_adjust.SetValue(6, 1.25);
    const bool saved = m_adjust.Save();
    m_adjust.Load();
    const double read = m_adjust.GetValue(6);
    std::setlocale(LC_ALL, "C");
    if (oldPath)
        setenv("LOCPATH", kept.c_str(), 1);
    else
        unsetenv("LOCPATH");
    ASSERT_TRUE(saved);
    EXPECT_EQ(m_dir.ReadFile("adj.set"), Utf16("25.00;22.00;12.00;3.00;6.00;3.00;1.25;33.34;5.00;\n"));
    EXPECT_DOUBLE_EQ(read, 1.25);
    if (!german)
        GTEST_SKIP() << "no German locale could be made here; the C locale path was checked";
}
} // namespace
