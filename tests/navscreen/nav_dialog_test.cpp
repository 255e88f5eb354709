// The navigation dialog headless on the shipped skins and the kit's styles:
// its bindings, layouts and their caches, the toolbar and the tool buttons,
// the full-screen map, the viewport put off during a frame, the info boxes,
// the setting handlers, the zoom and the render hooks.
#include "tests/navscreen/nav_test_env.h"

#include <cmath>
#include <cstring>
#include <set>

namespace
{
using NavDialog = NavScreenTest;

// Checks the image names against a table for both screen shapes. The table holds the portrait
// names, and the landscape name is the same with "_l" added.
TEST(ToolButtonImages, EveryImageStateAndScreenShape)
{
    struct Case
    {
        i32 image, state;
        const char16_t* portrait;
    };
    // Images 12 and 13 share one name, and 14 uses the same name for both states. Image 2, images
    // outside the known range (-1, 15) and states other than 0 and 1 give an empty name.
    const Case cases[] = {
        {0, 0, u"navmode"},      {0, 1, u"navmode_p"},       {1, 0, u"mapmode"},       {1, 1, u"mapmode_p"},
        {2, 0, u""},             {2, 1, u""},                {3, 0, u"itineraryoff"},  {3, 1, u"itineraryoff_p"},
        {4, 0, u"search"},       {4, 1, u"search_p"},        {5, 0, u"2d"},            {5, 1, u"2d_p"},
        {6, 0, u"3d"},           {6, 1, u"3d_p"},            {7, 0, u"centeron"},      {7, 1, u"centeron_p"},
        {8, 0, u"centeroff"},    {8, 1, u"centeroff_p"},     {9, 0, u"cancelnav"},     {9, 1, u"cancelnav_p"},
        {10, 0, u"menu"},        {10, 1, u"menu_p"},         {11, 0, u"centeron_nrot"}, {11, 1, u"centeron_nrot_p"},
        {12, 0, u"scale_up"},    {12, 1, u"scale_up_p"},     {13, 0, u"scale_up"},     {13, 1, u"scale_up_p"},
        {14, 0, u"scale_up_d"},  {14, 1, u"scale_up_d"},     {15, 0, u""},             {-1, 0, u""},
        {0, 2, u""},             {0, -1, u""},
    };
    // 800 x 480 is a landscape class (64); 480 x 800 is not.
    for (bool landscape : {true, false})
    {
        SetDeviceScreenSize(landscape ? 800 : 480, landscape ? 480 : 800);
        for (const Case& c : cases)
        {
            CStr expected(c.portrait);
            // An empty name stays empty in landscape; a bare "_l" would name an image where none
            // is meant.
            if (landscape && expected.IsNotEmpty())
                expected += u"_l";
            EXPECT_EQ(GetToolButtonImage(c.image, c.state), expected) << c.image << "/" << c.state << " " << landscape;
        }
    }
    // The screen size outlives this test, so the landscape size that other tests count on is put
    // back.
    SetDeviceScreenSize(800, 480);
}

TEST(NavConversions, NegativeValuesRoundTowardZeroAndTheCentreRoundTrips)
{
    CMapView view;
    struct Case
    {
        i64 value;
        i64 raw;
    };
    // The view keeps the value divided by 4096. Division rounds toward zero, so -4097 gives -1 and
    // -4095 gives 0, where an arithmetic right shift by 12 would give -2 and -1.
    for (const Case& c : {Case{4097, 1}, Case{-4097, -1}, Case{-4095, 0}, Case{i64{600} << 32, (i64{600} << 32) / 4096}})
    {
        SetViewZoomFromFixed(view, c.value);
        EXPECT_EQ(view.m_zoomDistance.raw, c.raw) << c.value;
    }
    // The x value is -4095 in units of 1/2^32, which is less than one stored step and becomes 0.
    // The y value 4096.0 is 4096 * 2^32 before the division and so 2^32 after it.
    SetFollowPointFromDoubles(view, -1.0 / 4294967296.0 * 4095, 4096.0, -4096.0);
    EXPECT_EQ(view.m_followPoint.x.raw, 0);
    EXPECT_EQ(view.m_followPoint.y.raw, i64{1} << 32);
    EXPECT_EQ(view.m_followPoint.z.raw, -(i64{1} << 32));

    const double in[3] = {3783012.25, 900118.5, -5038120.75};
    view.SetCenterXYZ(in[0], in[1], in[2]);
    double out[3] = {};
    GetCentreAsDoubles(view, &out[0], &out[1], &out[2]);
    // One stored step is 4096 / 2^32, about 0.00000095. The round trip may be off by two such
    // steps, as the values are cut and not rounded to the nearest.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(out[i], in[i], 4096.0 / 4294967296.0 * 2) << i;
}

TEST_F(NavDialog, BindsItsElementsByNameAndNothingElse)
{
    const char16_t* names[] = {
        u"lbWarnMessage", u"waitProgress", u"progressBorder", u"waitStatus", u"oglWindow", u"itinerary",
        u"largeBar", u"largeBar2", u"tbBack", u"toolButton0", u"toolButton1", u"toolButton2", u"toolButton3",
        u"toolButton4", u"toolButton5", u"distance", u"distUnits", u"smallBarText", u"arrivalTime", u"estTime",
        u"arrivalDist", u"arrivalText", u"estText", u"destText", u"currentSpeed", u"direction_1",
        u"direction_2_0", u"direction_2_1", u"direction_3_0", u"direction_3_1", u"direction_3_2", u"gpsIcon",
        u"gpsSignal", u"gpsInfoBtn", u"timeLabel", u"currentSpeed2", u"speedPicture", u"timePicture",
        u"speedIcon", u"speed", u"speedLimit", u"speedLimitImg", u"speedIco", u"statusBar", u"speedUnit2",
        u"speedUnit"};
    std::set<CControl*> controls;
    for (const char16_t* name : names)
    {
        CControl* control = dialog->GetControlByName(CStr(name));
        ASSERT_NE(control, nullptr) << CTestAppFrame::Narrow(CStr(name));
        // The insertion fails if two names lead to the same control, so a name bound to the wrong
        // element is found even though the lookup itself succeeds.
        EXPECT_TRUE(controls.insert(control).second) << CTestAppFrame::Narrow(CStr(name));
    }
    // The list has two names for one control. It is left out of the table above, where the second
    // name would fail the check for distinct controls.
    EXPECT_EQ(dialog->GetControlByName(CStr(u"listBox")), dialog->GetControlByName(CStr(u"itinerary")));
    EXPECT_EQ(dialog->GetControlByName(CStr(u"oglWindow")), &dialog->GetMapWindow());
    // The tool buttons end at index 5, and names are compared with their case, so "ToolButton0"
    // finds nothing.
    EXPECT_EQ(dialog->GetControlByName(CStr(u"toolButton6")), nullptr);
    EXPECT_EQ(dialog->GetControlByName(CStr(u"ToolButton0")), nullptr);
}

TEST_F(NavDialog, MapModeShowsTheMapLayoutWithItsButtons)
{
    EXPECT_EQ(dialog->GetSkinName(), CStr(u"map"));
    EXPECT_EQ(dialog->GetLayoutLoadCount(CStr(u"map")), 1);
    // The map window lies between the status bar and the toolbar.
    EXPECT_EQ(GetNavMapRect().left, 0);
    EXPECT_EQ(GetNavMapRect().top, 40);
    EXPECT_EQ(GetNavMapRect().right, 800);
    EXPECT_EQ(GetNavMapRect().bottom, 400);
    // The buffer has the size of the map window and not of the screen: 800 wide and 400 - 40 = 360
    // high.
    EXPECT_EQ(dialog->GetMapPixels().size(), 800u * 360u);
    // Tool buttons of the map mode: map, search, 2-D/3-D, menu, centring.
    EXPECT_EQ(SlotImage(dialog->GetToolButton(0), u"_btn_back"), CStr(u"mapmode_l"));
    EXPECT_EQ(SlotImage(dialog->GetToolButton(0), u"_btn_back_p"), CStr(u"mapmode_p_l"));
    EXPECT_EQ(SlotImage(dialog->GetToolButton(1), u"_btn_back"), CStr(u"search_l"));
    EXPECT_EQ(SlotImage(dialog->GetToolButton(3), u"_btn_back"), CStr(u"menu_l"));
    EXPECT_EQ(SlotImage(dialog->GetToolButton(4), u"_btn_back"), CStr(u"centeroff_l"));
    // On-map: the zoom buttons at their class-64 places, doubled; no pop-up,
    // follow, whole-route or menu button.
    ASSERT_NE(dialog->GetZoomInButton(), nullptr);
    // The class-64 column for map mode is 304, doubled to 608. The row 115 becomes 230 and the
    // zoom-out column 8 becomes 16.
    EXPECT_EQ(dialog->GetZoomInButton()->m_x, 608);
    EXPECT_EQ(dialog->GetZoomInButton()->m_y, 230);
    EXPECT_EQ(dialog->GetZoomOutButton()->m_x, 16);
    EXPECT_EQ(dialog->GetZoomOutButton()->m_y, 230);
    EXPECT_EQ(dialog->GetZoomInButton()->m_width, 64);
    EXPECT_EQ(dialog->GetZoomInButton()->m_image, CStr(u"zoom_in.png"));
    EXPECT_TRUE(dialog->GetZoomInButton()->m_visible);
    EXPECT_TRUE(dialog->GetZoomOutButton()->m_visible);
    for (CMapButton* hidden : {dialog->GetPopupButton(), dialog->GetFollowButton(), dialog->GetWholeRouteButton(),
                               dialog->GetMenuButton()})
        EXPECT_FALSE(hidden->m_visible);
    // The two zoom buttons and the four hidden ones: a hidden button stays in the list and is only
    // skipped for touches.
    EXPECT_EQ(MapButtonList().size(), 6u);
}

TEST_F(NavDialog, ButtonPlacesByScreenClassAndMode)
{
    struct Case
    {
        i32 screenClass;
        i32 zoomIn[3]; // full screen, navigation mode, map mode
        i32 zoomInY, zoomOutX, menuY;
    };
    // This 800 x 480 screen is class 64. Classes without an entry, here -1 and 3, both fall back
    // to the same set of places.
    const Case cases[] = {
        {0, {272, 200, 224}, 110, 8, 60},   {1, {190, 190, 190}, 110, 8, 60},  {2, {190, 190, 190}, 90, 8, 40},
        {4, {422, 326, 374}, 110, 16, 60},  {16, {422, 350, 374}, 110, 16, 60}, {32, {192, 192, 192}, 115, 8, 60},
        {64, {352, 280, 304}, 115, 8, 60},  {128, {270, 270, 270}, 90, 8, 40}, {256, {464, 368, 416}, 110, 8, 60},
        {-1, {200, 200, 200}, 60, 200, 244}, {3, {200, 200, 200}, 60, 200, 244},
    };
    for (const Case& c : cases)
    {
        const ButtonPlaces& places = PlacesForClass(c.screenClass);
        for (int i = 0; i < 3; i++)
        {
            EXPECT_EQ(places.zoomInX[i], c.zoomIn[i]) << c.screenClass << " " << i;
            // The follow button uses the same column as the zoom-in button in the three modes, so
            // the one expected array serves for both.
            EXPECT_EQ(places.followX[i], c.zoomIn[i]) << c.screenClass << " " << i;
        }
        EXPECT_EQ(places.zoomInY, c.zoomInY) << c.screenClass;
        EXPECT_EQ(places.zoomOutX, c.zoomOutX) << c.screenClass;
        EXPECT_EQ(places.menuY, c.menuY) << c.screenClass;
    }
    // The dialog takes the column of its mode: map 304, navigation 280, full
    // screen 352, doubled on this screen.
    EXPECT_EQ(dialog->GetZoomInButton()->m_x, 608);
    // Setting the variable is enough: the dialog moves its buttons from the change notification,
    // here to 280 * 2 = 560.
    g_navMode.Set(1);
    EXPECT_EQ(dialog->GetZoomInButton()->m_x, 560);
    EXPECT_TRUE(dialog->GetMenuButton()->m_visible);
    EXPECT_FALSE(dialog->GetPopupButton()->m_visible);
    EXPECT_FALSE(dialog->GetFollowButton()->m_visible) << "auto mode on";
    dialog->SetFullscreenMap(true);
    // The full-screen column goes before that of the navigation mode: 352 * 2 = 704 although the
    // mode is still 1.
    EXPECT_EQ(dialog->GetZoomInButton()->m_x, 704);
    g_navMode.Set(0);
    // The menu button follows the navigation mode, so it goes on the return to map mode even
    // though the full-screen map is still on.
    EXPECT_FALSE(dialog->GetMenuButton()->m_visible);
}

TEST_F(NavDialog, ToolbarLayoutsAreReadOnceAndRestoredUntilTheSkinsReload)
{
    g_navMode.Set(1);
    // Navigation starts with the toolbar hidden, which is the "nav_plain" layout; "nav" is the one
    // with the toolbar. The toggles below switch between these two.
    EXPECT_EQ(dialog->GetSkinName(), CStr(u"nav_plain"));
    EXPECT_EQ(dialog->GetLayoutLoadCount(CStr(u"nav_plain")), 1);
    const CRect plainMap = dialog->GetMapWindow().GetRect();

    const int skips = m_frame.m_repaintSkips;
    dialog->ToggleToolbar(); // shown: "nav" is read
    EXPECT_EQ(dialog->GetToolbarCountdown(), 7.0f);
    EXPECT_EQ(dialog->GetLayoutLoadCount(CStr(u"nav")), 1);
    const CRect navMap = dialog->GetMapWindow().GetRect();
    EXPECT_NE(navMap.bottom, plainMap.bottom);
    dialog->ToggleToolbar(); // hidden: "nav_plain" restored from its cache
    dialog->ToggleToolbar();
    dialog->ToggleToolbar();
    // Each of the four toggles adds one repaint skip, whether its layout was read or came from the
    // cache.
    EXPECT_EQ(m_frame.m_repaintSkips, skips + 4);
    // Four toggles have shown each layout twice, yet both counts stay at 1: a layout already read
    // is restored from its cached places.
    EXPECT_EQ(dialog->GetLayoutLoadCount(CStr(u"nav")), 1);
    EXPECT_EQ(dialog->GetLayoutLoadCount(CStr(u"nav_plain")), 1);
    EXPECT_EQ(dialog->GetMapWindow().GetRect().bottom, plainMap.bottom);

    // Invalidation drops the caches. The toolbar is hidden after the four toggles, so the next
    // toggle shows "nav" and has to read it a second time.
    dialog->OnSkinInvalidated();
    dialog->ToggleToolbar();
    EXPECT_EQ(dialog->GetLayoutLoadCount(CStr(u"nav")), 2);
    EXPECT_EQ(dialog->GetMapWindow().GetRect().bottom, navMap.bottom);

    // Map mode reads "map" each time and empties both caches.
    g_navMode.Set(0);
    g_navMode.Set(1);
    EXPECT_EQ(dialog->GetLayoutLoadCount(CStr(u"nav")), 3) << "the toolbar is still shown";
}

TEST_F(NavDialog, ToolButtonsByIndexApplicationAndMode)
{
    struct Case
    {
        i32 index;
        i32 appType;
        i32 navMode;
        i32 centerBefore;
        const char* posted; // null: nothing
        i32 centerAfter;
    };
    // In navigation mode with type 0, button 4 cancels the route. Otherwise it steps the centring:
    // type 0 goes from 0 to 1 and from 1 or 2 to 0, type 1 goes round 0, 1, 2, 0. An unknown value
    // such as 5 is left alone, and index 5 or -1 posts nothing.
    const Case cases[] = {
        {0, 0, 0, 0, "ToggleNavMode", 0},
        {0, 0, 1, 0, "ToggleNavMode", 0},
        {1, 0, 0, 0, "MainMenu menu_navigation_dest_title", 0},
        {1, 0, 1, 0, "QuickVolume", 0},
        {1, 1, 0, 0, "MainMenu menu_find_title", 0},
        {1, 1, 1, 0, "MainMenu menu_find_title", 0},
        {2, 0, 0, 0, "ToggleNavView", 0},
        {2, 1, 1, 0, "ToggleNavView", 0},
        {3, 0, 1, 0, "MainMenu", 0},
        {3, 1, 0, 0, "MainMenu", 0},
        {4, 0, 1, 0, "CancelNavigation USER", 0},
        {4, 0, 0, 0, nullptr, 1},
        {4, 0, 0, 1, nullptr, 0},
        {4, 0, 0, 2, nullptr, 0},
        {4, 1, 0, 0, nullptr, 1},
        {4, 1, 0, 1, nullptr, 2},
        {4, 1, 1, 2, nullptr, 0},
        {4, 1, 0, 5, nullptr, 5},
        {5, 0, 0, 0, nullptr, 0},
        {5, 1, 1, 0, nullptr, 0},
        {-1, 0, 1, 0, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        g_navAppType.Set(c.appType);
        g_navMode.Set(c.navMode);
        center.Set(c.centerBefore);
        // Cleared after the settings are changed, since their handlers may post commands too and
        // only those of the button are to be compared.
        m_frame.m_posted.clear();
        dialog->OnToolButton(c.index);
        const std::vector<std::string> expected =
            c.posted ? std::vector<std::string>{c.posted} : std::vector<std::string>{};
        EXPECT_EQ(m_frame.m_posted, expected) << c.index << " type " << c.appType << " mode " << c.navMode;
        EXPECT_EQ(center.Get(), c.centerAfter) << c.index << " type " << c.appType << " mode " << c.navMode;
        // The countdown restarts on any call, even for index -1, which has no action of its own.
        EXPECT_EQ(dialog->GetToolbarCountdown(), 7.0f);
    }
}

TEST_F(NavDialog, APressedToolButtonShowsTheToolbarForSevenSeconds)
{
    g_navMode.Set(1);
    ASSERT_EQ(dialog->GetToolbarCountdown(), 0.0f);
    dialog->OnToolButton(5); // hidden: shown again, the layout applied
    EXPECT_EQ(dialog->GetSkinName(), CStr(u"nav"));
    EXPECT_EQ(dialog->GetToolbarCountdown(), 7.0f);
    dialog->OnTick(3000);
    // The tick comes in milliseconds and the countdown runs in seconds: 7 - 3000 / 1000 = 4.
    EXPECT_FLOAT_EQ(dialog->GetToolbarCountdown(), 4.0f);
    dialog->OnToolButton(5); // shown: only the 7 s restart
    EXPECT_EQ(dialog->GetToolbarCountdown(), 7.0f);
    EXPECT_EQ(dialog->GetLayoutLoadCount(CStr(u"nav")), 1);
    // 6999 ms leave about 0.001 s, so the toolbar must still be shown. The next 2 ms go past the
    // end, and the countdown stops at exactly 0 instead of turning negative.
    dialog->OnTick(6999);
    EXPECT_GT(dialog->GetToolbarCountdown(), 0.0f);
    dialog->OnTick(2);
    EXPECT_EQ(dialog->GetToolbarCountdown(), 0.0f);
    EXPECT_EQ(dialog->GetMapWindow().GetRect().bottom, 480) << "nav_plain again";
}

TEST_F(NavDialog, FullScreenMapHidesTheToolbarAndTheSameValueRepaintsNothing)
{
    // Painting empties the dirty area, so whatever is dirty afterwards comes from the calls below.
    Paint();
    ASSERT_TRUE(m_desktop.GetDirtyRect().IsEmpty());
    // The map is not full screen yet, so this sets the value it already has and must not
    // invalidate anything.
    dialog->SetFullscreenMap(false);
    EXPECT_TRUE(m_desktop.GetDirtyRect().IsEmpty());

    dialog->SetFullscreenMap(true);
    EXPECT_FALSE(m_desktop.GetDirtyRect().IsEmpty());
    // Hiding is not enough: the buttons also let clicks through and are disabled, so they cannot
    // take touches meant for the map that now covers their place.
    for (i32 i = 0; i < 6; i++)
    {
        EXPECT_FALSE(dialog->GetToolButton(i).IsVisible());
        EXPECT_TRUE(dialog->GetToolButton(i).IsClickThrough());
        EXPECT_FALSE(dialog->GetToolButton(i).IsEnabled());
    }
    EXPECT_FALSE(dialog->GetToolbarBack().IsVisible());
    // The map window itself is hidden as well, while the map rectangle grows to the full 480 rows.
    // The rectangle and not the window's visibility therefore tells where the map is drawn.
    EXPECT_FALSE(dialog->GetMapWindow().IsVisible());
    EXPECT_EQ(GetNavMapRect().bottom - GetNavMapRect().top, 480);
    dialog->SetFullscreenMap(false);
    EXPECT_TRUE(dialog->GetToolButton(3).IsVisible());
    EXPECT_TRUE(dialog->GetMapWindow().IsVisible());
}

TEST_F(NavDialog, InfoBoxesInTheirOrderWithTheirColoursAndTheProgressBoxCentred)
{
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    // The ids rise strictly with the role, so the boxes were added in the order of their roles and
    // no two share an id.
    for (i32 role = 1; role < CNavDialog::kInfoBoxCount; role++)
        EXPECT_GT(dialog->GetInfoBoxId(role), dialog->GetInfoBoxId(role - 1));
    const InfoBox* progress = renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxProgress));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->progressColor.r, 250);
    EXPECT_EQ(progress->progressColor.g, 0);
    EXPECT_EQ(progress->backColor.g, 250);
    EXPECT_EQ(progress->textColor.a, 255);
    EXPECT_EQ(progress->doubleScale, 1);
    EXPECT_FALSE(progress->shown);
    // The map is 800 x 360 pixels, halved on this screen: (400 - 210) / 2,
    // (180 - 16) / 2.
    EXPECT_EQ(progress->x, 95);
    EXPECT_EQ(progress->y, 82);
    EXPECT_EQ(progress->width, 210);
    EXPECT_EQ(progress->height, 16);
    const InfoBox* street = renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxFirstStreet));
    ASSERT_NE(street, nullptr);
    // The street box is as wide as the map in halved units: 800 / 2 = 400.
    EXPECT_EQ(street->width, 400);
    // The day colours of the sky's table.
    EXPECT_EQ(street->textColor.r, 40);
    EXPECT_EQ(street->textColor.a, 180);
    EXPECT_EQ(street->backColor.a, 160);
    g_navDayNightMode.Set(1);
    // The box is looked up again after the change, so the check does not depend on the earlier
    // pointer still being the current entry.
    street = renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxFirstStreet));
    EXPECT_EQ(street->textColor.r, 210);
    EXPECT_EQ(street->backColor.a, 70);
    const InfoBox* second = renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxSecondStreet));
    EXPECT_EQ(second->textColor.r, 240);
    EXPECT_EQ(second->backColor.a, 100);
    progress = renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxProgress));
    EXPECT_EQ(progress->backColor.a, 255) << "the progress box keeps its colours";
}

TEST_F(NavDialog, NarrowFieldOnlyForTheTouristRasterViewIn3D)
{
    struct Case
    {
        i32 appType, vectorMaps;
        u32 camera;
        bool narrow;
    };
    // The first row meets the three conditions: type 1, no vector maps, 3-D camera. Each later row
    // breaks exactly one of them and must lose the narrow field.
    const Case cases[] = {{1, 0, CMapView::kCamera3D, true},  {1, 1, CMapView::kCamera3D, false},
                          {0, 0, CMapView::kCamera3D, false}, {1, 0, CMapView::kCamera2D, false}};
    for (const Case& c : cases)
    {
        // The map kind and the camera are set before SetAppType, because that call picks the field
        // of view from what it finds then.
        g_navIsVectorMaps.Set(c.vectorMaps);
        dialog->GetMapView().m_cameraKind = c.camera;
        dialog->SetAppType(c.appType);
        EXPECT_EQ(g_navAppType.Get(), c.appType);
        EXPECT_EQ(dialog->GetMapView().GetCamera().IsNarrowAngle(), c.narrow)
            << c.appType << " " << c.vectorMaps << " " << c.camera;
    }
}

TEST_F(NavDialog, CentringAndViewSettingsSetImagesAndHeadingSource)
{
    struct Case
    {
        i32 appType, navMode, center;
        const char16_t* image; // of toolButton4
        u32 heading;
    };
    // Centring value 2 differs by type: type 1 shows its own image and takes heading source 0,
    // while type 0 treats it like 1. In navigation mode the slot holds the cancel image, and the
    // heading source is 0 even with centring on.
    const Case cases[] = {
        {0, 0, 0, u"centeroff_l", 0}, {0, 0, 1, u"centeron_l", 1},      {0, 0, 2, u"centeron_l", 1},
        {1, 0, 2, u"centeron_nrot_l", 0}, {1, 0, 1, u"centeron_l", 1}, {0, 1, 1, u"cancelnav_l", 0},
    };
    for (const Case& c : cases)
    {
        g_navAppType.Set(c.appType);
        g_navMode.Set(c.navMode);
        // 7 is none of the expected sources, so a handler that leaves the source untouched cannot
        // pass by chance.
        dialog->GetMapView().GetCamera().SetHeadingSource(7);
        center.Set(c.center);
        // Some neighbouring rows have the same centring value, 2 and 2 or 1 and 1. The explicit
        // notification runs the handler for them without relying on Set to report an unchanged
        // value.
        center.NotifyChanged();
        EXPECT_EQ(SlotImage(dialog->GetToolButton(4), u"_btn_back"), CStr(c.image)) << c.center;
        EXPECT_EQ(dialog->GetMapView().GetCamera().GetHeadingSource(), c.heading) << c.center;
    }
    // Back to map mode, as the last row above left the dialog in navigation mode.
    g_navMode.Set(0);
    CIntCVar view(u"test.rendererView", 0);
    for (i32 value : {1, 0})
    {
        view.Set(value);
        // The handler reads the variable it is given, so a private one can drive it without
        // touching the real setting. 1 shows the 2-D image and 0 the 3-D image.
        dialog->On2D3DChanged(view);
        EXPECT_EQ(SlotImage(dialog->GetToolButton(2), u"_btn_back"), CStr(value ? u"2d_l" : u"3d_l"));
        EXPECT_EQ(SlotImage(dialog->GetToolButton(2), u"_btn_back_p"), CStr(value ? u"2d_p_l" : u"3d_p_l"));
    }
    CBoolCVar notInt(u"test.rendererViewBool", true);
    dialog->On2D3DChanged(notInt);
    // The last pass of the loop left the 3-D image. Had the true of this variable been taken as 1,
    // the 2-D image would be here.
    EXPECT_EQ(SlotImage(dialog->GetToolButton(2), u"_btn_back"), CStr(u"3d_l")) << "only an integer counts";
}

TEST_F(NavDialog, NightModeLoadsTheNightStylesAndSkies)
{
    g_navDayNightModeMenu.Set(1);
    EXPECT_EQ(g_navDayNightMode.Get(), 1) << "the menu's choice is copied";
    // One command is executed at once and the skin change is only posted, so they are recorded in
    // separate lists.
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"SetAutoDayNightIgnoreFlag"}));
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"SetCurrentSkin"}));
    ASSERT_NE(dialog->GetMapView().GetSheet2D(), nullptr);
    EXPECT_NE(dialog->GetMapView().GetSheet2D()->GetFileInfo().nightMode, 0);
    // Night alone does not change the sky picture: in map mode it stays the default one.
    EXPECT_EQ(SlotImage(dialog->GetSkyPicture(), u"contents"), CStr(u"skyDefault"));
    // The camera kind is a plain field and tells nobody of its change, so it is set first; the
    // mode change after it picks the new sky.
    dialog->GetMapView().m_cameraKind = CMapView::kCamera3D;
    g_navMode.Set(1);
    EXPECT_EQ(SlotImage(dialog->GetSkyPicture(), u"contents"), CStr(u"skyNight"));
}

TEST_F(NavDialog, ZoomStepsAndLimits)
{
    struct Case
    {
        double from;
        bool in;
        i32 steps;
        double to;
    };
    // A zoom step is normally distance * 30 * steps / 4096. From 160 m, 16 steps would give 141.25
    // and stop at the lower limit of 150. 200 steps count as 96, hence 2880 / 4096. Near the upper
    // end the move is only 480 m, so 470000 becomes 470480, and 479800 stops at 480000.
    const Case cases[] = {
        {160, true, 16, 150},       {470000, false, 16, 470480}, {479800, false, 16, 480000},
        {1000, true, 16, 1000 - 1000 * 480.0 / 4096}, {1000, false, 200, 1000 + 1000 * 2880.0 / 4096},
        {150, true, 16, 150},
    };
    for (const Case& c : cases)
    {
        // The zoom variable is fixed point with 32 fraction bits, so metres are multiplied by
        // 2^32.
        g_navZoomPos.Set(static_cast<i64>(c.from * 4294967296.0));
        if (c.in)
            dialog->ZoomIn(c.steps);
        else
            dialog->ZoomOut(c.steps);
        EXPECT_NEAR(static_cast<double>(g_navZoomPos.Get()) / 4294967296.0, c.to, 0.01) << c.from;
        // The view must follow the variable after every zoom; it keeps the same distance divided
        // by 4096.
        EXPECT_EQ(dialog->GetMapView().m_zoomDistance.raw, g_navZoomPos.Get() / 4096);
    }
}

TEST_F(NavDialog, ZoomButtonsStepByRepeatCountAndStopIn3D)
{
    struct Case
    {
        i32 count;
        i32 steps;
    };
    const i64 start = i64{10000} << 32;
    // The press itself and the first repeat move a full 16 steps. After that the count sets the
    // pace: count 2 gives 3 steps and count 7 gives 7.
    for (const Case& c : {Case{0, 16}, Case{1, 16}, Case{2, 3}, Case{7, 7}})
    {
        g_navZoomPos.Set(start);
        dialog->OnZoomInHeld(c.count);
        // The same integer arithmetic as in the dialog, so the comparison can be exact: the shift
        // comes first and drops the low 12 bits. For 16 steps from 10000 m this takes off 480 /
        // 4096, about 1171.9 m.
        const i64 expected = start - (start >> 12) * 10 * (3 * c.steps);
        EXPECT_EQ(g_navZoomPos.Get(), expected) << c.count;
    }
    EXPECT_TRUE(dialog->GetMapView().m_frozen) << "held";
    dialog->OnZoomButtonUp();
    EXPECT_FALSE(dialog->GetMapView().m_frozen);

    // The 3-D camera: the button stops above 9000 m, the command does not.
    CMapView& view = dialog->GetMapView();
    view.m_cameraKind = CMapView::kCamera3D;
    // Setting the kind alone does not switch the camera; this update carries it over, and the mode
    // is checked before the limit is tried.
    ASSERT_TRUE(view.UpdateCamera(false));
    ASSERT_EQ(view.GetCamera().GetMode(), 1u);
    g_navZoomPos.Set(start);
    dialog->OnZoomOutHeld(1);
    // 10000 m is above the limit for the button, so holding it changes nothing.
    EXPECT_EQ(g_navZoomPos.Get(), start);
    dialog->ZoomOut(16);
    EXPECT_GT(g_navZoomPos.Get(), start);
    // Below the limit the same button works again, which shows that the height stopped it and not
    // the 3-D camera as such.
    g_navZoomPos.Set(i64{8000} << 32);
    dialog->OnZoomOutHeld(1);
    EXPECT_GT(g_navZoomPos.Get(), i64{8000} << 32);
}

TEST_F(NavDialog, AnUnsetZoomStartsFromTheCamera)
{
    CMapView& view = dialog->GetMapView();
    ASSERT_TRUE(view.UpdateCamera(false));
    // The zoom variable has not been set in this test, so the distance has to come from the
    // camera, which stands about 600 m away.
    const double eye = static_cast<double>(GetCameraDistance(view)) / 4294967296.0;
    ASSERT_NEAR(eye, 600, 1);
    dialog->ZoomIn(16);
    // One zoom of 16 steps from there leaves 600 * (1 - 480 / 4096), about 529.7 m. Starting from
    // the unset variable would give a quite different value.
    EXPECT_NEAR(static_cast<double>(g_navZoomPos.Get()) / 4294967296.0, eye * (1 - 480.0 / 4096), 0.01);
}

TEST_F(NavDialog, TheOnMapZoomButtonsTakeTouchesOfTheMapWindow)
{
    g_navZoomPos.Set(i64{1000} << 32);
    // Through the desktop, as the window's touches come: the map window
    // starts 40 pixels down, the zoom-in button at (608, 230) in it.
    const CPoint at{608 + 10, 40 + 230 + 10};
    m_desktop.OnMouseDown(at);
    m_desktop.OnMouseUp(at);
    EXPECT_LT(g_navZoomPos.Get(), i64{1000} << 32);
    EXPECT_FALSE(dialog->GetMapView().m_frozen) << "the click unfreezes";
}

TEST_F(NavDialog, AViewportChangeDuringAFrameWaitsForItsEnd)
{
    CMapView& view = dialog->GetMapView();
    ASSERT_TRUE(view.UpdateCamera(false));
    // The hook is a lambda without captures, passed as a plain function, so what it needs and what
    // it finds out go through static variables.
    static CNavDialog* s_dialog = nullptr;
    static bool s_pendingInside = false;
    static bool s_requestKept = false;
    s_dialog = dialog.get();
    // A hook that changes the viewport and asks for a frame while the
    // frame is drawn.
    SglSetYieldHook(1, [](void*) {
        // The yield hook can run many times within a frame. Once the change is pending, later
        // calls skip this block, so the change is made only once.
        if (!s_dialog->IsViewportUpdatePending())
        {
            s_dialog->SetFullscreenMap(true);
            s_pendingInside = s_dialog->IsViewportUpdatePending();
            SetMapRenderRequested(true);
            RenderMap(); // refused: a frame is being drawn
            // The refused call must leave the request set, so that the frame asked for is still
            // drawn later and does not get lost.
            s_requestKept = IsMapRenderRequested();
        }
    }, nullptr);
    SetMapRenderRequested(true);
    RenderMap();
    EXPECT_TRUE(s_pendingInside);
    EXPECT_TRUE(s_requestKept);
    // The frame has ended, so the postponed change has been carried out and is no longer pending.
    EXPECT_FALSE(dialog->IsViewportUpdatePending());
    EXPECT_FALSE(IsMapRendering());
    EXPECT_EQ(GetNavMapRect().bottom - GetNavMapRect().top, 480) << "done by the frame-done hook";
    // After the frame the dialog's own hook is in place again, in mode 2, and not the lambda set
    // above.
    EXPECT_EQ(SglGetYieldHook().mode, 2u);
    EXPECT_EQ(SglGetYieldHook().function, &RenderYieldHook);
}

TEST_F(NavDialog, TheYieldHookSleepsAtMostOncePer100Ms)
{
    plat::ScopedFakeClock clock(5000);
    CMapView& view = dialog->GetMapView();
    ASSERT_TRUE(view.UpdateCamera(false));
    // A frame sets the last yield.
    SetMapRenderRequested(true);
    RenderMap();
    struct Step
    {
        u32 advance;
        bool sleeps;
    };
    // The sleep itself counts: the next one comes 100 ms after it ended.
    const Step steps[] = {{0, false}, {99, false}, {1, true}, {0, false}, {50, false}, {49, false}, {1, true},
                          {1, false}};
    for (const Step& s : steps)
    {
        clock.Advance(s.advance);
        // On the fake clock a sleep shows as time going by, so a difference of 1 ms means that the
        // hook slept and 0 that it did not.
        const u32 before = plat::TickMs();
        RenderYieldHook(nullptr);
        EXPECT_EQ(plat::TickMs() - before, s.sleeps ? 1u : 0u) << s.advance;
    }
    dialog->SetRoutingProgressMode(true);
    // 500 ms is well past the 100 ms interval, so only the routing mode can hold the sleep back.
    clock.Advance(500);
    const u32 before = plat::TickMs();
    RenderYieldHook(nullptr);
    EXPECT_EQ(plat::TickMs(), before) << "no sleep while a route is computed";
}

TEST_F(NavDialog, AFrameIsDrawnIntoTheMapWindowAndPaintedFromItsBuffer)
{
    // No map data: the frame is the day style's background colour.
    CMapView& view = dialog->GetMapView();
    ASSERT_TRUE(view.UpdateCamera(false));
    SetMapRenderRequested(true);
    // The idle handler draws the requested frame and clears the request, so no direct call of
    // RenderMap is needed here.
    dialog->OnIdle();
    EXPECT_FALSE(IsMapRenderRequested());
    const std::vector<u16>& pixels = dialog->GetMapPixels();
    ASSERT_FALSE(pixels.empty());
    // Row 180, column 400 of a buffer 800 pixels wide. On the screen the same pixel lies 40 rows
    // lower, below the status bar.
    const u16 middle = pixels[180 * 800 + 400];
    Paint();
    EXPECT_EQ(PixelAt(*m_graphics, 400, 40 + 180), middle);
    // A repaint over the map puts the frame back without drawing it again.
    std::fill_n(m_graphics->GetBackBuffer(), 800 * 480, 0);
    // No frame is requested at this point, so the pixel can only come back from the buffer kept by
    // the dialog.
    Paint();
    EXPECT_EQ(PixelAt(*m_graphics, 400, 40 + 180), middle);
}

// The ruler switch the tick writes (the display settings' "ruler" box of the
// application type shown) becomes the scale bar switch of both map frames; a
// change asks for a redraw. (What the frame then lacks is seen on the kit.)
TEST_F(NavDialog, TheRulerSwitchOfTheTypeShownTakesTheScaleBarOffTheMap)
{
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    struct Case
    {
        i32 appType, ruler, tourismRuler;
        u32 shown;
    };
    // The second row repeats the first, so its tick finds nothing changed and must not ask for a
    // redraw. The 5 in the last row counts as on and is stored as 1, which again is no change from
    // the row before.
    const Case cases[] = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 0, 0}, {1, 0, 1, 1}, {0, 5, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.appType << " " << c.ruler << " " << c.tourismRuler);
        dialog->SetAppType(c.appType);
        dialog->m_rulerSwitch = c.ruler;
        dialog->m_tourismRulerSwitch = c.tourismRuler;
        // Taken before the tick, which overwrites the old switch value in the renderer.
        const bool changed = renderer.m_showScaleBar != c.shown;
        // Cleared only after SetAppType, as changing the type may itself ask for a frame; what is
        // set later then comes from the tick.
        SetMapRenderRequested(false);
        dialog->OnTick(10);
        EXPECT_EQ(renderer.m_showScaleBar, c.shown);
        EXPECT_EQ(renderer.m_showScaleBarReduced, c.shown);
        EXPECT_EQ(IsMapRenderRequested(), changed);
    }
    dialog->SetAppType(0);
    dialog->m_rulerSwitch = 1;
    dialog->m_tourismRulerSwitch = 1;
    dialog->OnTick(10);
    EXPECT_EQ(renderer.m_showScaleBar, 1u);
}

TEST_F(NavDialog, RenderMapWaitsForTheStartAndANonMinimisedActiveApplication)
{
    CMapView& view = dialog->GetMapView();
    ASSERT_TRUE(view.UpdateCamera(false));
    struct Case
    {
        bool starting, active, minimized, closing, draws;
    };
    // Only the first row draws. The others differ from it in a single flag, so each flag is shown
    // to be enough to hold the frame back.
    const Case cases[] = {{false, true, false, false, true},  {true, true, false, false, false},
                          {false, false, false, false, false}, {false, true, true, false, false},
                          {false, true, false, true, false}};
    for (const Case& c : cases)
    {
        g_frameState.starting = c.starting;
        g_frameState.active = c.active;
        g_frameState.minimized = c.minimized;
        g_frameState.closing = c.closing;
        SetMapRenderRequested(true);
        RenderMap();
        // A frame that is held back keeps its request, so it can be drawn once the application is
        // ready again.
        EXPECT_EQ(IsMapRenderRequested(), !c.draws);
    }
    // The frame state is global and the last row left the closing flag set, which would stop the
    // drawing in later tests.
    g_frameState.closing = false;
    g_frameState.minimized = false;
}

class SmartphoneNavDialog : public NavScreenTest
{
protected:
    // The fixture asks this to decide which kind of device it sets up; the rest of the set-up is
    // shared with the other dialog tests.
    bool Smartphone() const override { return true; }
};

TEST_F(SmartphoneNavDialog, GpsControlsStayHiddenAndUnconnected)
{
    EXPECT_FALSE(dialog->GetGpsIcon().IsVisible());
    EXPECT_FALSE(dialog->GetGpsInfoButton().IsVisible());
    g_navMode.Set(1);
    EXPECT_FALSE(dialog->GetGpsIcon().IsVisible());
    // The mode change may have posted commands, so the list is emptied before the clicks.
    m_frame.m_posted.clear();
    // OnClick is called directly, past the hidden state that would keep a real touch away. An
    // empty list thus proves that nothing is connected to these controls.
    dialog->GetGpsInfoButton().OnClick();
    dialog->GetGpsIcon().OnClick();
    EXPECT_TRUE(m_frame.m_posted.empty());
    // The zoom buttons are hidden from the start and never take a press.
    EXPECT_FALSE(dialog->GetZoomInButton()->m_visible);
    // One pixel in from the corner is inside the button's area, so the press is refused because
    // the button is hidden and not because it misses.
    EXPECT_FALSE(MapButtonsPress(dialog->GetZoomInButton()->m_x + 1, dialog->GetZoomInButton()->m_y + 1));
    // The map window swallows the arrows.
    EXPECT_TRUE(dialog->GetMapWindow().OnKeyDown(37, 0));
    EXPECT_TRUE(dialog->GetMapWindow().OnKeyDown(40, 0));
}

TEST_F(NavDialog, GpsButtonAsksForTheGpsTestInNavigationMode)
{
    g_navMode.Set(1);
    dialog->GetGpsInfoButton().OnClick();
    // The same click that posts nothing on a smartphone posts exactly one command here, so the
    // button is connected on this kind of device.
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"GPSTest"}));
}
} // namespace
