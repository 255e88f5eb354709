// The navigation screen in the application: "Navigation" (the map with the
// main menu over it), the frames drawn once the menu is closed, and the
// commands and settings the application hands to the screen.
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "navscreen/nav_dialog.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

namespace
{
using NavScreenApp = AppTest;

TEST_F(NavScreenApp, NavigationShowsTheMapWithTheMainMenuOverIt)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        ASSERT_TRUE(ShowDialog(FindDialog(CStr(u"skinTestDlg"))));
        ExecuteCommand(u"Navigation");
        ASSERT_EQ(OpenDialogStack().size(), 2u);
        EXPECT_EQ(OpenDialogStack()[0], app->GetNavDialog());
        EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
        EXPECT_TRUE(app->IsNavigationStarted());
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(NavScreenApp, NavigationWithoutTheScreenClosesEveryDialog)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        app->ReleaseNavDialog();
        EXPECT_EQ(FindDialog(CStr(u"navDlg")), nullptr);
        ASSERT_TRUE(ShowDialog(FindDialog(CStr(u"skinTestDlg"))));
        ExecuteCommand(u"Navigation");
        EXPECT_TRUE(IsDialogStackEmpty());
        EXPECT_TRUE(app->IsNavigationStarted());
        // Without the screen the view settings reach nobody.
        g_rendererView.Set(1);
        g_rendererView.Set(0);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(NavScreenApp, ClosingTheMenuShowsAFrameOfTheMap)
{
    SetMaxFrames(8);
    u16 before = 1;
    u16 drawn = 0;
    app->script = [&](int f) {
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        const u16 middle = nav->GetMapPixels()[nav->GetMapPixels().size() / 2];
        if (f == 0)
        {
            before = middle;
            ExecuteCommand(u"CloseDialog");
            EXPECT_EQ(GetTopDialog(), nav);
        }
        drawn = middle;
    };
    EXPECT_EQ(app->RunApp(), 0);
    // No map data here: the frame is the day style's colour under the map
    // (F2EFE9), where nothing was drawn before.
    EXPECT_EQ(before, 0);
    EXPECT_EQ(drawn, static_cast<u16>((0xF2 >> 3) << 11 | (0xEF >> 2) << 5 | (0xE9 >> 3)));
}

TEST_F(NavScreenApp, ViewAndMenuSettingsReachTheScreen)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        // Variables keep their values from test to test in this process.
        g_rendererView.Set(0);
        SetMapRenderRequested(false);
        g_rendererView.Set(1);
        EXPECT_EQ(nav->GetMapView().m_cameraKind, CMapView::kCamera3D);
        EXPECT_TRUE(IsMapRenderRequested()) << g_rendererView.Get();
        EXPECT_EQ(nav->GetToolButton(2).MapImageName(CStr(u"_btn_back")), CStr(u"2d_l"));
        g_rendererView.Set(0);
        EXPECT_EQ(nav->GetMapView().m_cameraKind, CMapView::kCamera2D);
        EXPECT_EQ(nav->GetToolButton(2).MapImageName(CStr(u"_btn_back")), CStr(u"3d_l"));

        ExecuteCommand(u"TourismMenu");
        EXPECT_EQ(nav->GetAppType(), 1);
        EXPECT_EQ(g_navAppType.Get(), 1);
        EXPECT_EQ(nav->GetMapView().m_appType, 1u);
        ExecuteCommand(u"DefaultMenu");
        EXPECT_EQ(nav->GetAppType(), 0);
        EXPECT_EQ(nav->GetMapView().m_appType, 0u);
    };
    EXPECT_EQ(app->RunApp(), 0);
}
} // namespace
