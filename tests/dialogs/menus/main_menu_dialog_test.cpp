// The main menu on its shipped skins: pages, paging and the pager, going
// down and back, the start path and start position, what activation posts,
// the clock, and the touch details (pressed look, click on release).
#include "platform/clock.h"
#include "tests/dialogs/menus/main_menu_env.h"

#include <cctype>

namespace
{
using Strings = std::vector<std::string>;

class MainMenu : public MainMenuScreen
{
protected:
    // Opens the menu afresh down a start path, with nothing posted.
    void Open(const std::vector<CStr>& path)
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_menu.SetStartPath(path);
        ASSERT_TRUE(ShowDialog(&m_menu));
        Tick(0);
        m_frame.m_posted.clear();
    }

    // Presses at a point of the desktop and releases at another.
    void PressAndRelease(const CPoint& press, const CPoint& release)
    {
        m_desktop.OnMouseDown(press);
        m_desktop.OnMouseMove(release);
        m_desktop.OnMouseUp(release);
    }

    static CPoint Centre(const CControl& c)
    {
        const CPoint at = c.GetScreenPos();
        return {at.x + c.GetWidth() / 2, at.y + c.GetHeight() / 2};
    }
};

const char kRootPage[] =
    "menu_navigation_dest_title menu_tracks_title menu_settings_title menu_switchmap_title menu_quit_title -";
} // namespace

TEST_F(MainMenu, RootPageShowsTheDefaultListWithItsIconsAndTheHiddenSearchPlace)
{
    ShowMenu();
    EXPECT_EQ(Page(), kRootPage); // the search item keeps its place, hidden
    EXPECT_EQ(m_menu.GetTitleLabel().GetText(), CStr(u"menu_title"));
    EXPECT_TRUE(m_menu.GetPagerLabel().GetText().IsEmpty());
    EXPECT_FALSE(m_menu.GetLeftButton().IsVisible());
    EXPECT_FALSE(m_menu.GetRightButton().IsVisible());
    EXPECT_EQ(Set(0).m_icon.MapImageName(CStr(u"_btn_back")), CStr(u"ico_search"));
    EXPECT_EQ(Set(0).m_icon.MapImageName(CStr(u"_btn_back_p")), CStr(u"ico_search_p"));
    EXPECT_EQ(Set(0).m_text.GetText(), CStr(u"menu_find_text"));

    // The icon is drawn: white ink in the button, none in an empty place.
    Paint();
    auto whiteIn = [&](const CControl& c) {
        const CPoint at = c.GetScreenPos();
        int white = 0;
        for (i32 y = at.y; y < at.y + c.GetHeight(); y++)
            for (i32 x = at.x; x < at.x + c.GetWidth(); x++)
                white += PixelAt(*m_graphics, x, y) == 0xFFFF;
        return white;
    };
    ASSERT_GT(Set(2).m_icon.GetWidth(), 40);
    EXPECT_GT(whiteIn(Set(2).m_icon), 400);
    EXPECT_EQ(whiteIn(Set(7).m_icon), 0);
}

TEST_F(MainMenu, PagesWrapAroundBothWaysWithThePager)
{
    m_menu.m_plainItems = 13;
    ShowMenu(u"_s", 6);
    EXPECT_TRUE(m_menu.GetLeftButton().IsVisible());
    EXPECT_TRUE(m_menu.GetRightButton().IsVisible());
    EXPECT_EQ(m_menu.GetPagerLabel().GetText(), CStr(u"(1/3)"));

    struct Step
    {
        bool right;
        i32 first;
        const char16_t* pager;
        const char* page;
    };
    const Step steps[] = {
        {true, 6, u"(2/3)", "~Item 6 ~Item 7 ~Item 8 ~Item 9 ~Item 10 ~Item 11"},
        {true, 12, u"(3/3)", "~Item 12"},
        {true, 0, u"(1/3)", "~Item 0 ~Item 1 ~Item 2 ~Item 3 ~Item 4 ~Item 5"},
        {false, 12, u"(3/3)", "~Item 12"}, // from the first page round to the last
        {false, 6, u"(2/3)", "~Item 6 ~Item 7 ~Item 8 ~Item 9 ~Item 10 ~Item 11"},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.page);
        Tap(s.right ? m_menu.GetRightButton() : m_menu.GetLeftButton());
        Tick(0);
        EXPECT_EQ(m_menu.GetFirst(), s.first);
        EXPECT_EQ(m_menu.GetPagerLabel().GetText(), CStr(s.pager));
        EXPECT_EQ(Page(), s.page);
    }

    // A list that fits one page has neither page buttons nor pager.
    m_menu.m_plainItems = 6;
    m_menu.OnInitMenu();
    Tick(0);
    EXPECT_FALSE(m_menu.GetLeftButton().IsVisible());
    EXPECT_TRUE(m_menu.GetPagerLabel().GetText().IsEmpty());
    m_menu.OnPageRight();
    EXPECT_EQ(m_menu.GetFirst(), 0);
}

TEST_F(MainMenu, BackGoesUpAListThenClosesTheMenuWhenItIsOnTop)
{
    ShowMenu();
    Tap(Set(2).m_touchArea); // settings
    Tick(0);
    EXPECT_EQ(m_menu.GetTitleLabel().GetText(), CStr(u"menu_settings_title"));
    EXPECT_EQ(m_menu.GetPagerLabel().GetText(), CStr(u"(1/2)"));
    EXPECT_TRUE(m_frame.m_posted.empty());

    Tap(m_menu.GetBackButton());
    Tick(0);
    EXPECT_EQ(Page(), kRootPage);
    EXPECT_EQ(m_menu.GetTitleLabel().GetText(), CStr(u"menu_title"));

    // At the root, back closes the menu only when it is the top dialog.
    ASSERT_TRUE(ShowDialog(&m_messageBox));
    m_menu.OnBack();
    EXPECT_EQ(GetTopDialog(), &m_messageBox);
    CloseTopDialog();
    Tap(m_menu.GetBackButton());
    EXPECT_TRUE(IsDialogStackEmpty());
}

TEST_F(MainMenu, StartPathOpensListsEvenTheHiddenSearchAndBackThenCloses)
{
    ShowMenu();
    m_menu.SetStartPath({CStr(u"menu_find_title")});
    CloseTopDialog();
    ASSERT_TRUE(ShowDialog(&m_menu));
    Tick(0);
    EXPECT_EQ(m_frame.m_posted, (Strings{"SetDestAddr SPECIAL"}));
    EXPECT_EQ(m_menu.GetTitleLabel().GetText(), CStr(u"menu_find_title"));
    EXPECT_EQ(Page(), "@menu_address_title @menu_coords_title menu_dest_POI_title @menu_favorites_title "
                      "@menu_home_title @menu_office_title @menu_recent_title -");
    m_frame.m_posted.clear();
    m_menu.OnBack(); // opened by the path: back leaves the menu
    EXPECT_TRUE(IsDialogStackEmpty());

    // Two levels down; a title id without a match is passed over.
    Open({CStr(u"menu_tracks_title"), CStr(u"no_such_title"), CStr(u"menu_track_rec_title")});
    EXPECT_EQ(m_menu.GetTitleLabel().GetText(), CStr(u"menu_track_rec_title"));
    EXPECT_EQ(Set(0).m_title.GetText(), CStr(u"menu_track_load_title"));
    m_menu.OnBack();
    Tick(0);
    EXPECT_EQ(m_menu.GetTitleLabel().GetText(), CStr(u"menu_tracks_title"));
    m_menu.OnBack();
    EXPECT_TRUE(IsDialogStackEmpty());
}

TEST_F(MainMenu, ActivationPostsTheCommandWithOrWithoutCloseInTheItemsOrder)
{
    m_menu.m_conditions.adjustmentEnabled = true;
    m_menu.m_conditions.tourismEnabled = true;
    ShowMenu();
    struct Case
    {
        std::vector<CStr> path;
        i32 position;
        Strings posted;
    };
    const Case cases[] = {
        {{}, 0, {"SetDestAddr CHOOSE"}},                                            // opens its list too
        {{CStr(u"menu_settings_title")}, 1, {"CloseDialog", "Console"}},           // no K
        {{CStr(u"menu_navigation_dest_title")}, 4, {"Home CHOOSE"}},               // K and F
        {{CStr(u"menu_switchmap_title")}, 2, {"CloseDialog", "TourismMenu"}},      // no K
        {{CStr(u"menu_navigation_dest_title"), CStr(u"menu_dest_POI_title"), CStr(u"menu_poi_traffic")},
         0,
         {"PointsOfInterest 7311 CHOOSE"}}, // K: the menu stays open
        {{CStr(u"menu_settings_title")}, 0, {"AdjSet"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.posted.back());
        Open(c.path);
        Tap(Set(c.position).m_touchArea);
        EXPECT_EQ(m_frame.m_posted, c.posted);
    }
    // The destination item opened its list as well.
    Open({});
    Tap(Set(0).m_touchArea);
    EXPECT_EQ(m_menu.GetTitleLabel().GetText(), CStr(u"menu_navigation_dest_title"));
}

TEST_F(MainMenu, QuickSecondTapWaitsForTheFirstTapsCommands)
{
    ShowMenu();
    Tap(Set(0).m_touchArea); // destination: posts and opens its list
    Tick(0);
    Tap(Set(4).m_touchArea); // home: dropped, the first tap's command is still queued
    EXPECT_EQ(m_frame.m_posted, (Strings{"SetDestAddr CHOOSE"}));
    RunPostedCommands();
    Tap(Set(4).m_touchArea);
    EXPECT_EQ(m_frame.m_posted, (Strings{"Home CHOOSE"}));
}

TEST_F(MainMenu, HiddenAndDisabledItemsKeepTheirPlacesAndFollowTheirIds)
{
    ShowMenu();
    Open({CStr(u"menu_tracks_title")});
    // Summary and itinerary start disabled: dimmed icon and labels, no action.
    EXPECT_EQ(Set(1).m_icon.MapImageName(CStr(u"_btn_back")), CStr(u"ico_summary_d"));
    EXPECT_FALSE(Set(1).m_title.IsEnabled());
    EXPECT_TRUE(Set(1).m_touchArea.IsEnabled());
    Tap(Set(1).m_touchArea);
    EXPECT_TRUE(m_frame.m_posted.empty());

    m_menu.SetItemState(CStr(u"TRACKS-SUMMARY"), CMainMenuDialog::kStateEnabled, true);
    Tick(0);
    EXPECT_EQ(Set(1).m_icon.MapImageName(CStr(u"_btn_back")), CStr(u"ico_summary"));
    EXPECT_TRUE(Set(1).m_title.IsEnabled());
    Tap(Set(1).m_touchArea);
    EXPECT_EQ(m_frame.m_posted, (Strings{"Summary"}));

    // A hidden item in the middle leaves an empty place.
    Open({CStr(u"menu_navigation_dest_title")});
    m_menu.SetItemState(CStr(u"HOME-CHOOSE"), CMainMenuDialog::kStateVisible, false);
    Tick(0);
    EXPECT_EQ(Page(), "@menu_address_title @menu_coords_title menu_dest_POI_title @menu_favorites_title - "
                      "@menu_office_title @menu_recent_title menu_curpos_title");
}

TEST_F(MainMenu, IconLooksPressedWhileTheTouchAreaIsHeld)
{
    ShowMenu();
    CButton& area = Set(1).m_touchArea;
    const CPoint below{Centre(area).x, area.GetScreenPos().y + area.GetHeight() - 4}; // under the texts
    m_desktop.OnMouseDown(below);
    Tick(0);
    EXPECT_TRUE(Set(1).m_icon.IsPressed());
    EXPECT_FALSE(Set(0).m_icon.IsPressed());
    m_desktop.OnMouseUp(below);
    Tick(0);
    EXPECT_FALSE(Set(1).m_icon.IsPressed());
}

TEST_F(MainMenu, TouchAreaTakesTheCellButTheIconClicksOnAnyReleaseOfItsOwn)
{
    ShowMenu();
    // The touch area lies over the whole cell, icon included, and clicks
    // only when released over it.
    PressAndRelease(Centre(Set(2).m_icon), Centre(Set(7).m_touchArea));
    Tick(0);
    EXPECT_EQ(m_menu.GetCurrentNode(), &m_menu.GetRoot());
    // Where a skin leaves the icon uncovered, the icon reports its click
    // wherever the pen is lifted.
    Set(2).m_touchArea.SetVisible(false);
    PressAndRelease(Centre(Set(2).m_icon), Centre(Set(7).m_touchArea));
    Tick(0);
    EXPECT_EQ(m_menu.GetTitleLabel().GetText(), CStr(u"menu_settings_title"));
}

TEST_F(MainMenu, ClockChangesAtMostEvery250MsAndShowsATwoDigitYear)
{
    plat::ScopedFakeClock clock(1000, /*2026-12-13 12:00 UTC*/ 1797163200);
    ShowMenu();
    Tick(100);
    Tick(100);
    EXPECT_TRUE(m_menu.GetTimeLabel().GetText().IsEmpty());
    Tick(50);
    EXPECT_EQ(m_menu.GetDateLabel().GetText(), CStr(u"13.12.26"));
    const std::string time = CTestAppFrame::Narrow(m_menu.GetTimeLabel().GetText());
    // "%02d:%02d:%02d", the seconds at 0 in any time zone.
    ASSERT_EQ(time.size(), 8u);
    for (size_t i : {0, 1, 3, 4})
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(time[i]))) << time;
    EXPECT_EQ(time.substr(2, 1) + time.substr(5), ":" + std::string(":00")) << time;

    clock.Advance(1000);
    Tick(249);
    EXPECT_EQ(CTestAppFrame::Narrow(m_menu.GetTimeLabel().GetText()), time);
    Tick(1);
    EXPECT_NE(CTestAppFrame::Narrow(m_menu.GetTimeLabel().GetText()), time);
}

TEST_F(MainMenu, ChoiceItemStepsItsVariableAndClosesTheMenu)
{
    ShowMenu();
    Open({CStr(u"menu_switchmap_title")});
    EXPECT_EQ(Page(), "menu_switchnight_title menu_switch3d_title menu_lock_title");
    EXPECT_EQ(Set(0).m_icon.MapImageName(CStr(u"_btn_back")), CStr(u"ico_viewnight"));
    Tap(Set(0).m_touchArea);
    EXPECT_EQ(ChoiceVar(u"navdlg.dayNightModeMenu").Get(), 1);
    EXPECT_TRUE(IsDialogStackEmpty());
    Open({CStr(u"menu_switchmap_title")});
    EXPECT_EQ(Set(0).m_icon.MapImageName(CStr(u"_btn_back")), CStr(u"ico_viewday"));
}

TEST_F(MainMenu, UnknownAppTypeGivesAnEmptyMenu)
{
    ShowMenu();
    m_menu.SetAppType(2);
    Tick(0);
    EXPECT_EQ(Page(), "");
    EXPECT_FALSE(Set(0).m_touchArea.IsVisible());
    EXPECT_TRUE(m_menu.GetPagerLabel().GetText().IsEmpty());
    EXPECT_FALSE(m_menu.GetRightButton().IsVisible());
}

// Rebuilding the tree while a sub-menu was shown used to leave that list of
// the destroyed tree current when the new root was empty.
TEST_F(MainMenu, RebuildIntoAnEmptyTreeFromASubMenuLeavesNoListOfTheOldTree)
{
    ShowMenu();
    Open({CStr(u"menu_settings_title")});
    m_menu.SetAppType(2);
    EXPECT_EQ(m_menu.GetCurrentNode(), &m_menu.GetRoot());
    Tick(0);
    EXPECT_EQ(Page(), "");
}

TEST_F(MainMenu, StartPositionIsSavedAndRestoredAroundAPick)
{
    ShowMenu();
    Open({});
    Tap(Set(2).m_touchArea); // settings, from the root
    Tick(0);
    m_menu.SaveStartPos();
    CloseTopDialog();

    Open({});
    EXPECT_EQ(m_menu.GetCurrentNode(), &m_menu.GetRoot());
    m_menu.RestoreStartPos();
    Tick(0);
    EXPECT_EQ(m_menu.GetCurrentNode(), &m_menu.GetRoot().GetChild(2)->GetChildren());
    EXPECT_EQ(Set(0).m_title.GetText(), CStr(u"menu_gps_settings_title"));
}
