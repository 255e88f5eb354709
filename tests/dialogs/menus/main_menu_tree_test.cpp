// The two menu trees as the menu builds them, for each set of conditions,
// against their written forms in tests/data/menus/; the item ids the
// application addresses, and how their states survive a rebuild.
#include "core/text_convert.h"
#include "gui/localize.h"
#include "platform/display.h"
#include "tests/dialogs/menus/main_menu_test_util.h"
#include "tests/dialogs/menus/menu_tree_dump.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

namespace
{
// A written tree without its comment lines.
std::string WrittenTree(const std::string& name)
{
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/data/menus/" + name);
    std::string out;
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line[0] != '#')
            out += line + "\n";
    }
    return out;
}

class MenuTrees : public testing::Test
{
protected:
    void SetUp() override
    {
        // The map view's choice items bind these; both at 0.
        ChoiceVar(u"navdlg.dayNightModeMenu").Set(0);
        ChoiceVar(u"rendererView").Set(0);
        MainMenuAppTypeVar().Set(0);
    }
    void TearDown() override { MainMenuAppTypeVar().Set(0); }

    // Every condition flipped from its start value.
    static void FlipAll(CTestMainMenu& menu)
    {
        MenuConditions& c = menu.m_conditions;
        c = MenuConditions();
        for (bool* flag : {&c.rotationAvailable, &c.quitAllowed, &c.phoneAvailable, &c.recordingActive, &c.trackLoaded,
                           &c.recordingPaused, &c.routeViewsEnabled, &c.adjustmentEnabled, &c.searchWithGps,
                           &c.dataManagerEnabled, &c.tourismEnabled})
            *flag = !*flag;
        menu.m_help = true;
    }
};
} // namespace

TEST_F(MenuTrees, BothTreesForEachSetOfConditionsMatchTheirWrittenForms)
{
    struct Case
    {
        const char* file;
        i32 appType;
        bool flipped;
    };
    const Case cases[] = {
        {"default_tree.txt", 0, false},
        {"default_tree_all.txt", 0, true},
        {"tourism_tree.txt", 1, false},
        {"tourism_tree_all.txt", 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        ScopedKeyNavigation keys(c.flipped);
        // The rotation item follows the display (asked again by a rebuild).
        plat::SetDisplayCanRotate(c.flipped);
        CTestMainMenu menu;
        if (c.flipped)
            FlipAll(menu);
        menu.SetAppType(c.appType);
        const std::string expected = WrittenTree(c.file);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(DumpMenuTree(menu), expected);
    }
    plat::SetDisplayCanRotate(true);
}

TEST_F(MenuTrees, RecordingMenuFollowsRecordingPausedAndHardwareKeys)
{
    struct Case
    {
        bool active, paused, keys;
        const char* first3; // icon and title of the first three items
    };
    const Case cases[] = {
        {false, false, false,
         "ico_trackload menu_track_load_title/ico_trackstart menu_track_start_title/ico_trackend_d menu_track_end_title"},
        {true, false, false,
         "ico_trackload_d menu_track_load_title/ico_trackpause menu_track_pause_title/ico_trackend menu_track_end_title"},
        {true, true, false,
         "ico_trackload_d menu_track_load_title/ico_trackpause_on menu_track_unpause_title/ico_trackend "
         "menu_track_end_title"},
        {true, false, true,
         "ico_trackload_d menu_track_load_title/ico_trackpause_sp menu_track_pause_title/ico_trackend "
         "menu_track_end_title"},
        {true, true, true,
         "ico_trackload_d menu_track_load_title/ico_trackpause_sp menu_track_unpause_title/ico_trackend "
         "menu_track_end_title"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.active << c.paused << c.keys);
        ScopedKeyNavigation keys(c.keys);
        CTestMainMenu menu;
        menu.m_conditions.recordingActive = c.active;
        menu.m_conditions.recordingPaused = c.paused;
        menu.OnInitMenu();
        // Root, route menu (second), recording menu (fifth).
        const CMenuNode& recording = menu.GetRoot().GetChild(1)->GetChildren().GetChild(4)->GetChildren();
        ASSERT_EQ(recording.GetChildCount(), 5u);
        std::string first3;
        for (u32 i = 0; i < 3; i++)
            first3 += (i ? "/" : "") + CTestAppFrame::Narrow(recording.GetChild(i)->GetIcon()) + " "
                      + CTestAppFrame::Narrow(recording.GetChild(i)->GetTitleId());
        EXPECT_EQ(first3, c.first3);
        EXPECT_EQ(recording.GetChild(0)->IsEnabled(), !c.active);
    }
}

// The help item used to look for the help file of one fixed language folder,
// whatever the language. It looks in the current language's folder and, when
// that has none, offers the manual of another language (which the help
// viewer then shows).
TEST_F(MenuTrees, HelpFileProbeLooksInTheCurrentLanguagesFolderThenInAnyOther)
{
    LanguageCodeTable();
    TempDir folder;
    ASSERT_TRUE(folder.WriteFile("help_vlq/deu/help.xml", "<help/>"));
    ASSERT_TRUE(folder.WriteFile("help_vlq/rus/pictures.txt", ""));
    const CStr root = Utf8ToWide(folder.Root().c_str(), folder.Root().size());
    EXPECT_TRUE(HelpFileExistsIn(root, FindLanguageByCode(CStr(u"deu")))); // any case of the folder's name
    EXPECT_TRUE(HelpFileExistsIn(root, FindLanguageByCode(CStr(u"rus")))); // a folder without a manual
    EXPECT_TRUE(HelpFileExistsIn(root, FindLanguageByCode(CStr(u"eng")))); // no folder
    EXPECT_FALSE(HelpFileExistsIn(root, 0));

    // Without any manual there is no item.
    TempDir bare;
    ASSERT_TRUE(bare.WriteFile("help_vlq/rus/pictures.txt", ""));
    const CStr bareRoot = Utf8ToWide(bare.Root().c_str(), bare.Root().size());
    EXPECT_FALSE(HelpFileExistsIn(bareRoot, FindLanguageByCode(CStr(u"rus"))));
    EXPECT_FALSE(HelpFileExistsIn(bareRoot, FindLanguageByCode(CStr(u"eng"))));
    EXPECT_FALSE(HelpFileExistsIn(Utf8ToWide(std::string("/nonexistent").c_str(), 12),
                                  FindLanguageByCode(CStr(u"eng"))));
}

TEST_F(MenuTrees, RotationItemAsksThePlatformWhetherTheDisplayRotates)
{
    for (bool canRotate : {false, true})
    {
        plat::SetDisplayCanRotate(canRotate);
        CTestMainMenu menu;
        menu.OnInitMenu();
        // Settings (third), display (fourth in it), rotation (second in it, when there).
        const CMenuNode& view = menu.GetRoot().GetChild(2)->GetChildren().GetChild(3)->GetChildren();
        EXPECT_EQ(view.GetChild(1)->GetTitleId() == CStr(u"menu_rotation_title"), canRotate);
    }
    plat::SetDisplayCanRotate(true);
}

TEST_F(MenuTrees, StatesSetByIdSurviveARebuild)
{
    CTestMainMenu menu;
    menu.OnInitMenu();

    // Ids that neither builder registers change nothing.
    menu.SetItemState(CStr(u"ViewRoute-NAV"), CMainMenuDialog::kStateEnabled, true);
    EXPECT_FALSE(menu.IsItemEnabled(CStr(u"ViewRoute-NAV")));

    menu.SetItemState(CStr(u"TRACKS-SUMMARY"), CMainMenuDialog::kStateEnabled, true);
    menu.SetItemState(CStr(u"MAIN-SPECIAL_SEARCH"), CMainMenuDialog::kStateVisible, true);
    menu.SetItemState(CStr(u"HOME-SEARCH"), CMainMenuDialog::kStateEnabled, false);
    menu.SetItemState(CStr(u"HOME-SEARCH"), /*mode=*/2, true); // another mode does nothing
    EXPECT_EQ(menu.FindItem(CStr(u"TRACKS-SUMMARY"))->GetIcon(), CStr(u"ico_summary"));
    EXPECT_EQ(menu.FindItem(CStr(u"HOME-SEARCH"))->GetIcon(), CStr(u"ico_home_d"));

    menu.OnInitMenu();
    EXPECT_TRUE(menu.IsItemEnabled(CStr(u"TRACKS-SUMMARY")));
    EXPECT_EQ(menu.FindItem(CStr(u"TRACKS-SUMMARY"))->GetIcon(), CStr(u"ico_summary"));
    EXPECT_TRUE(menu.FindItem(CStr(u"MAIN-SPECIAL_SEARCH"))->IsVisible());
    EXPECT_FALSE(menu.IsItemEnabled(CStr(u"HOME-SEARCH")));
    EXPECT_EQ(menu.FindItem(CStr(u"HOME-SEARCH"))->GetIcon(), CStr(u"ico_home_d"));

    // The tourism tree has no route items: their ids go with the rebuild.
    menu.SetAppType(1);
    for (const char16_t* id : {u"TRACKS-SUMMARY", u"TRACKS-ITINERARY", u"AltRoute-NAV"})
    {
        menu.SetItemState(CStr(id), CMainMenuDialog::kStateEnabled, true);
        EXPECT_EQ(menu.FindItem(CStr(id)), nullptr);
        EXPECT_FALSE(menu.IsItemEnabled(CStr(id)));
    }
}

TEST_F(MenuTrees, AppTypeChoosesTheTreeAndIsKeptInItsVariable)
{
    struct Counter : public virtual CTrackable
    {
        int count = 0;
        void Count(CVar&) { ++count; }
    } notices;
    CConnectionPtr connection(
        CSignal::Connect(MainMenuAppTypeVar().m_onChanged, MakeDelegate(&notices, &Counter::Count)));

    CTestMainMenu menu;
    struct Case
    {
        i32 type;
        u32 rootItems; // help absent, quit allowed, no phone
        int notices;
    };
    const Case cases[] = {{1, 6, 1}, {1, 6, 1}, {2, 0, 2}, {0, 6, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        menu.SetAppType(c.type);
        EXPECT_EQ(MainMenuAppTypeVar().Get(), c.type);
        EXPECT_EQ(menu.GetAppType(), c.type);
        EXPECT_EQ(menu.GetRoot().GetChildCount(), c.rootItems);
        EXPECT_EQ(menu.GetCount(), static_cast<i32>(c.rootItems));
        EXPECT_EQ(notices.count, c.notices); // only a change notifies
    }
    connection.Disconnect();
}

TEST_F(MenuTrees, EveryIconTheTreesShowHasItsPicturesInEverySkin)
{
    // The icons of both trees under all conditions, with the other look of
    // the items the application enables and disables by id.
    std::set<std::string> icons;
    std::function<void(const CMenuNode&)> collect = [&](const CMenuNode& node) {
        for (u32 i = 0; i < node.GetChildCount(); i++)
        {
            icons.insert(CTestAppFrame::Narrow(node.GetChild(i)->GetIcon()));
            collect(node.GetChild(i)->GetChildren());
        }
    };
    for (i32 type : {0, 1})
        for (int set = 0; set < 4; set++)
        {
            ScopedKeyNavigation keys(set == 3);
            CTestMainMenu menu;
            if (set >= 2)
                FlipAll(menu);
            menu.m_conditions.recordingPaused = set == 1 || set == 3;
            menu.m_conditions.recordingActive = set >= 1;
            menu.SetAppType(type);
            collect(menu.GetRoot());
            for (const auto& [id, item] : menu.GetItemIds())
                icons.insert(CTestAppFrame::Narrow(MenuIconForState(item->GetIcon(), !item->IsEnabled())));
        }
    ASSERT_GT(icons.size(), 100u);

    const std::string folder = std::string(VQ_SOURCE_DIR) + "/data/skins/";
    std::vector<std::string> skins;
    for (const char* suffix : {"_n", "_l", "_s", "_w", "_t", "_tn", "_tl", "_ps", "_wb"})
    {
        std::ifstream in(folder + "mainmenu" + suffix + ".skin");
        skins.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(skins.back().empty()) << suffix;
    }
    for (const std::string& icon : icons)
        for (const std::string& look : {icon, icon + "_p"})
        {
            EXPECT_TRUE(std::ifstream(folder + "img/" + look + ".png").good()) << look;
            for (const std::string& skin : skins)
                EXPECT_NE(skin.find("    image " + look + " {\n"), std::string::npos) << look;
        }
}
