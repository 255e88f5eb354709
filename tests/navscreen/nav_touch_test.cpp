// The navigation screen's map touches and keys on a fake clock: scripted
// pointer sequences (taps, double taps, drags), the clicked point and what
// it hits (route points, favourites, traffic markers), the pop-up menu's
// entries, the marks, and the keys of smartphone devices.
#include "tests/navscreen/nav_test_env.h"

#include "addressdb/address_records.h"
#include "addressdb/geocoder.h"
#include "core/log.h"
#include "mapdata/map_label.h"
#include "mapdata/road_network_service.h"
#include "navcon/nav_controller.h"
#include "render/label_list.h"
#include "scene/fx_geometry.h"
#include "tests/scene/kit_maps.h"
#include "tests/support/map_services.h"
#include "tests/support/scene_test_doubles.h"

#include <cstdio>

#include <functional>
#include <string>

namespace
{
std::string Narrow(const CStr& text)
{
    return CTestAppFrame::Narrow(text);
}

// One pointer event of a script: press, move or release at a point, after
// the clock moved on by some milliseconds.
struct PointerEvent
{
    // Run takes any letter other than 'p' and 'm' as a release.
    char kind; // 'p' press, 'm' move, 'r' release
    i32 x;
    i32 y;
    u32 afterMs = 0;
};

// A route-point locator that knows one point.
class OneRoutePoint : public IRoutePointLocator
{
public:
    // A distance equal to the tolerance still counts as a hit. On a miss the output arguments stay
    // untouched. The fixed index 2 is what turns up in the menu commands, as in
    // "PopupRouteRemoveWpt 2 REPLAN".
    bool FindRoutePointNear(const CGeoPoint& point, CFixed tolerance, i32& index, CStr& title,
                            CGeoPoint& position) override
    {
        lastTolerance = tolerance;
        if (GeoDistance(point, where) > tolerance)
            return false;
        index = 2;
        title = CStr(u"Alexanderplatz");
        position = where;
        return true;
    }
    CGeoPoint where;
    CFixed lastTolerance;
};

// Drives the dialog's pointer and key handlers directly, on a fake clock and with a 2-D camera,
// and reads the outcome back from the dialog and its renderer. Tests that need 3-D or navigation
// mode switch to it themselves.
class NavTouch : public NavScreenTest
{
protected:
    void SetUp() override
    {
        // The base makes and shows the dialog, so it has to run before the camera is touched.
        NavScreenTest::SetUp();
        // The 2-D map, as "rendererView" 0 makes it.
        dialog->GetMapView().m_cameraKind = CMapView::kCamera2D;
        ASSERT_TRUE(dialog->GetMapView().UpdateCamera(false));
    }

    // Moves the clock first and delivers the event afterwards. A script may stop with the pointer
    // still down; the next call then carries on the same gesture, which several tests use to look
    // at the state in between.
    void Run(const std::vector<PointerEvent>& script)
    {
        for (const PointerEvent& e : script)
        {
            clock.Advance(e.afterMs);
            const CPoint at{e.x, e.y};
            if (e.kind == 'p')
                dialog->OnMapPress(at);
            else if (e.kind == 'm')
                dialog->OnMapMove(at);
            else
                dialog->OnMapRelease(at);
        }
    }

    // The two seconds before the press keep this tap from pairing with an earlier one as a double
    // tap; PointerScripts shows that a gap of 900 ms is already too long.
    void Tap(i32 x, i32 y)
    {
        Run({{'p', x, y, 2000}, {'r', x, y, 50}});
    }

    CVector3 WorldAt(i32 x, i32 y)
    {
        CVector3 out;
        dialog->GetMapView().ScreenToWorld(out, x, y);
        return out;
    }

    // Scene units to metres.
    static double Metres(CFixed sceneUnits) { return sceneUnits.ToDouble() * 4096.0; }

    // An icon record of half side 40 m around a scene point.
    static LabelRecord Icon(const CVector3& centre, u32 idWord)
    {
        // 40 m is 40 / 4096, about 0.0098 scene units. The corners run round a square from (-r,
        // -r) to (-r, r) with the centre's z, giving a hit area 80 m wide.
        const CFixed r = CFixed(40.0 / 4096.0);
        const CVector3 corners[4] = {centre + CVector3(-r, -r, CFixed()), centre + CVector3(r, -r, CFixed()),
                                     centre + CVector3(r, r, CFixed()), centre + CVector3(-r, r, CFixed())};
        LabelRecord record;
        record.id = idWord;
        record.anchor = centre;
        record.items.emplace_back();
        record.items.back().SetVertices(corners, 4);
        return record;
    }

    // Puts an icon straight into a layer of the renderer, without the scene's own work. The caller
    // chooses key and id word to suit the layer: a favourite uses its id and its set's id, a
    // traffic marker's id word is its event. An entry with the same key is replaced.
    void Plant(u32 layer, u32 key, const CGeoPoint& at, u32 idWord)
    {
        dialog->GetMapView().GetRenderer().m_drawLists[layer][MakeLayerKey(key, 0, CFixed())] =
            Icon(GeoPointToVector12(at), idWord);
    }

    // The result is empty when no menu is open. Entries without a command, such as header lines,
    // stay in the list as empty strings, so positions match the menu's rows.
    std::vector<std::string> MenuCommands()
    {
        std::vector<std::string> out;
        if (CLabelList* menu = dialog->GetPopupMenu())
            for (const MapLabel& entry : menu->m_entries)
                out.push_back(Narrow(entry.command));
        return out;
    }

    // An empty name means that the renderer has no marker under the dialog's current id.
    CStr MarkerImage()
    {
        MapMarker marker;
        if (!dialog->GetMapView().GetRenderer().FindMapPoint(dialog->GetClickMarkerId(), marker))
            return CStr();
        return marker.imageName;
    }

    // As a member it exists before SetUp makes the dialog and outlasts TearDown, so the dialog
    // spends its whole life on fake time.
    plat::ScopedFakeClock clock;
};

// ---- pointer scripts ----

TEST_F(NavTouch, PointerScripts)
{
    // The greatest distance between the taps of a double tap, scaled with the screen's density.
    // The cases take both sides of it: off by exactly near in x and in y still pairs, near + 1 in
    // x does not.
    const i32 near = 16 * GetDpiScale();
    struct Case
    {
        const char* name;
        i32 appType;
        bool threeD;
        i32 navMode;
        i32 center;
        std::vector<PointerEvent> script;
        bool clickedPoint;
        bool fullscreen;
        bool dragging; // after the last event
    };
    // Times are counted from the event before. A second press 300 ms after the release still makes
    // a double tap, one 900 ms after it does not. The drag cases stop without a release, because
    // dragging is read while the pointer is down.
    const std::vector<Case> cases = {
        {"a tap in 2-D map mode", 0, false, 0, 0, {{'p', 300, 200}, {'r', 300, 200, 80}}, true, false, false},
        {"a double tap in 2-D map mode places the point anew",
         0,
         false,
         0,
         0,
         {{'p', 300, 200}, {'r', 300, 200, 80}, {'p', 302, 201, 200}, {'r', 302, 201, 80}},
         true,
         false,
         false},
        {"a double tap on raster maps in 3-D",
         1,
         true,
         0,
         0,
         {{'p', 300, 200}, {'r', 300, 200, 80}, {'p', 300 + near, 200 - near, 300}, {'r', 300 + near, 200, 80}},
         false,
         true,
         false},
        {"a second tap too far away",
         1,
         true,
         0,
         0,
         {{'p', 300, 200}, {'r', 300, 200, 80}, {'p', 301 + near, 200, 300}, {'r', 301 + near, 200, 80}},
         false,
         false,
         false},
        {"a second tap too late",
         1,
         true,
         0,
         0,
         {{'p', 300, 200}, {'r', 300, 200, 80}, {'p', 300, 200, 900}, {'r', 300, 200, 80}},
         false,
         false,
         false},
        {"2 pixels are no drag", 0, false, 0, 0, {{'p', 300, 200}, {'m', 302, 198, 20}}, false, false, false},
        {"3 pixels are a drag", 0, false, 0, 0, {{'p', 300, 200}, {'m', 300, 203, 20}}, false, false, true},
        {"a drag is no tap",
         0,
         false,
         0,
         0,
         {{'p', 300, 200}, {'m', 340, 200, 20}, {'r', 340, 200, 20}},
         false,
         false,
         false},
        {"no drag while centring", 0, false, 0, 1, {{'p', 300, 200}, {'m', 360, 200, 20}}, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An earlier case may have ended in full screen, and the expectation below is about this
        // script alone.
        dialog->SetFullscreenMap(false);
        g_navAppType.Set(c.appType);
        g_navMode.Set(c.navMode);
        center.Set(c.center);
        dialog->GetMapView().m_cameraKind = c.threeD ? CMapView::kCamera3D : CMapView::kCamera2D;
        // Brings the camera in line with the kind just chosen, before the centre is read and the
        // script's points are turned into map points.
        dialog->GetMapView().UpdateCamera(false);
        const CVector3 before = dialog->GetMapView().GetCenter();
        // A release with nothing pressed, five seconds on, so that the last case's tap cannot pair
        // with this script's first press.
        Run({{'r', 0, 0, 5000}});
        // A clean start: no marker, no taps pending.
        dialog->GetMapView().GetRenderer().RemoveMapPoint(dialog->GetClickMarkerId());
        const i32 markerBefore = dialog->GetClickMarkerId();
        Run(c.script);
        // Compares ids instead of asking whether a marker exists, since placing a point gives the
        // marker a new id.
        EXPECT_EQ(dialog->GetClickMarkerId() != markerBefore, c.clickedPoint);
        EXPECT_EQ(dialog->IsFullscreenMap(), c.fullscreen);
        EXPECT_EQ(dialog->IsDragging(), c.dragging);
        EXPECT_EQ(dialog->GetMapView().GetRenderer().m_dragActive != 0, c.dragging);
        if (c.center != 0)
        {
            EXPECT_EQ(dialog->GetMapView().GetCenter(), before) << "the map stays";
        }
        // Ends the gesture of those scripts that stop while pressed; otherwise the next case would
        // begin with the pointer down.
        Run({{'r', 300, 200, 10}});
        EXPECT_FALSE(IsMapPointerDown());
    }
    center.Set(0);
}

TEST_F(NavTouch, ADragKeepsThePressedWorldPointUnderTheFingerOnTheSphere)
{
    const CVector3 pressed = WorldAt(300, 200);
    // The ground size of one pixel near the start, in metres; the drag may miss by no more than
    // this.
    const double pixel = Metres(FxVec3Distance(WorldAt(300, 200), WorldAt(301, 200)));
    std::vector<PointerEvent> script = {{'p', 300, 200}};
    // 8-pixel steps to (420, 256).
    for (i32 step = 1; step <= 15; ++step)
        script.push_back({'m', 300 + 8 * step, 200 + (56 * step) / 15, 16});
    // Releases where the last move ended: step 15 gives 300 + 120 and 200 + 56. The division is in
    // integers, so step 1 goes to y = 203.
    script.push_back({'r', 420, 256, 16});
    Run(script);
    ASSERT_TRUE(dialog->GetMapView().UpdateCamera(false));
    EXPECT_LE(Metres(FxVec3Distance(WorldAt(420, 256), pressed)), pixel);
    const CVector3 centre = dialog->GetMapView().GetCenter();
    // Turning the centre into a geographic point and back yields a point on the sphere, so a small
    // distance shows that the drag did not lift the centre off it. GeoPointToVector works at 4096
    // times the scene's scale, which is why the raw values are multiplied; 0.5 is then half a
    // metre.
    const CVector3 onSphere = GeoPointToVector(dialog->GetMapView().WorldToGeoPoint(centre));
    EXPECT_LT(FxVec3Distance(onSphere, CVector3(CFixed::FromRaw(centre.x.raw * 4096),
                                                 CFixed::FromRaw(centre.y.raw * 4096),
                                                 CFixed::FromRaw(centre.z.raw * 4096)))
                  .ToDouble(),
              0.5);
    EXPECT_FALSE(dialog->GetMapView().m_frozen);
    EXPECT_EQ(dialog->GetClickMarkerId(), -1) << "a drag is no tap";
}

TEST_F(NavTouch, ADragInNavigationModeLeavesFollowingAndShowsTheFollowButton)
{
    g_navMode.Set(1);
    ASSERT_TRUE(dialog->IsAutoMode());
    // Following has to be on first, or its end after the drag would show nothing.
    dialog->OnFollowButton();
    ASSERT_TRUE(dialog->IsFollowing());
    ASSERT_FALSE(dialog->GetFollowButton()->m_visible);
    const CVector3 before = dialog->GetMapView().GetCenter();
    // No release here: the pointer stays down at 2 pixels from the press, which is still within
    // the tap's tolerance.
    Run({{'p', 300, 200}, {'m', 300, 202, 16}});
    EXPECT_TRUE(dialog->IsFollowing()) << "2 pixels keep following";
    // Goes on with the same press. The first move, 40 pixels across and 20 down from it, is well
    // past the limit and starts the drag.
    Run({{'m', 340, 220, 16}, {'m', 380, 240, 16}, {'r', 380, 240, 16}});
    EXPECT_FALSE(dialog->IsFollowing());
    EXPECT_FALSE(dialog->IsAutoMode());
    EXPECT_TRUE(dialog->GetFollowButton()->m_visible);
    EXPECT_NE(dialog->GetMapView().GetCenter(), before);
    EXPECT_GT(g_navZoomPos.Get(), 0) << "the zoom keeps what the camera showed";
    // The follow button follows again.
    dialog->OnFollowButton();
    EXPECT_TRUE(dialog->IsFollowing());
    EXPECT_TRUE(dialog->IsAutoMode());
    EXPECT_FALSE(dialog->GetFollowButton()->m_visible);
}

// ---- the clicked point and the menu ----

TEST_F(NavTouch, ATapPlacesTheClickedPointAndShowsThePopupButton)
{
    // Worked out before the tap, with the camera the tap will use.
    const CGeoPoint expected = dialog->GetMapView().WorldToGeoPoint(WorldAt(250, 150));
    Tap(250, 150);
    EXPECT_EQ(dialog->GetClickPoint(), expected);
    EXPECT_EQ(MarkerImage(), CStr(u"point.png"));
    MapMarker marker;
    ASSERT_TRUE(dialog->GetMapView().GetRenderer().FindMapPoint(dialog->GetClickMarkerId(), marker));
    EXPECT_EQ(marker.anchor, 4);
    EXPECT_EQ(marker.iconColor.a, 0xC0);
    EXPECT_TRUE(dialog->GetPopupButton()->m_visible);
    // A second tap replaces the marker.
    const i32 first = dialog->GetClickMarkerId();
    Tap(260, 150);
    EXPECT_NE(dialog->GetClickMarkerId(), first);
    // The old marker must be gone from the renderer; a new id alone would not show that.
    EXPECT_FALSE(dialog->GetMapView().GetRenderer().FindMapPoint(first, marker));
}

TEST_F(NavTouch, PopupMenusByWhatLiesUnderThePoint)
{
    FakeFavoritesStore favourites;
    FakeTrafficStore traffic;
    OneRoutePoint routePoints;
    dialog->SetFavoritesStore(&favourites);
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();

    // The entries of the default application at an empty point. Cases with a header put their own
    // entries in front of these.
    const std::vector<std::string> seven = {"PopupRouteStart", "PopupRouteDest", "PopupRouteAdd",
                                            "PopupSavePoint",  "PopupAltRoute",  "PopupSaveHome",
                                            "PopupSaveOffice"};
    // The part common to the tourism cases at a point that is not a route point; entries for marks
    // follow it where they apply.
    const std::vector<std::string> tourism = {"PopupNavHere 1", "PopupSavePoint", "PopupFullscreen 1"};
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string longName(300, 'n');

    struct Case
    {
        const char* name;
        // Runs before the tap, because the tap itself looks for what lies under the point and
        // picks the marker's image. It gets the geographic point about to be tapped, to place
        // things on it or beside it.
        std::function<void(const CGeoPoint& tapped)> setUp;
        std::vector<std::string> commands;
        std::string header; // the first entry's text, when a menu is expected
        const char16_t* marker;
        // Tourism switched on between the tap and the menu (a tap finds
        // route points only in the default application).
        bool tourismAtMenu = false;
    };
    const std::vector<Case> cases = {
        {"an empty point", [](const CGeoPoint&) {}, seven, "", u"point.png"},
        {"an empty point in tourism", [](const CGeoPoint&) { g_navAppType.Set(2); },
         plus(tourism, {"PopupInsertMark"}), "", u"point.png"},
        {"tourism with a navigate-here target and marks, one near",
         [&](const CGeoPoint& at) {
             g_navAppType.Set(2);
             // A target set earlier adds the entry "PopupNavHere 0" after the usual "PopupNavHere
             // 1".
             renderer.m_hasDestination = 1;
             // The distant mark comes first, so the one under the tap has index 1 and the entry
             // reads "PopupRemoveMark 1".
             renderer.m_marks = {GeoPointToVector12(CGeoPoint(at.lat + 360000, at.lon)), GeoPointToVector12(at)};
         },
         {"PopupNavHere 1", "PopupNavHere 0", "PopupSavePoint", "PopupFullscreen 1", "PopupInsertMark",
          "PopupRemoveMark 1", "PopupRemoveMark"},
         "",
         u"point.png"},
        {"tourism with marks, none near",
         [&](const CGeoPoint& at) {
             g_navAppType.Set(2);
             // With the single mark far away the entry that carries an index is missing, while the
             // one without an index stays.
             renderer.m_marks = {GeoPointToVector12(CGeoPoint(at.lat + 360000, at.lon))};
         },
         plus(tourism, {"PopupInsertMark", "PopupRemoveMark"}), "", u"point.png"},
        {"a favourite",
         [&](const CGeoPoint& at) {
             // Slightly off the tapped point in both directions, yet still near enough to be
             // found.
             const CGeoPoint stored(at.lat + 30, at.lon - 30);
             Plant(kLayerFavourites, 12, stored, 5);
             FavoriteRecord record;
             // Set 5 and id 12 repeat what was planted as id word and key; that pair links the
             // icon on the map to the stored record.
             record.setId = 5;
             record.id = 12;
             record.name = CStr(u"Home of the cat");
             record.lat = stored.lat;
             record.lon = stored.lon;
             favourites.favourites = {record};
         },
         plus({"", "PopupFavPoiInfo", ""}, seven), "Home of the cat", u"poi_border.png"},
        {"a favourite with a long name",
         [&](const CGeoPoint& at) {
             Plant(kLayerFavourites, 12, at, 5);
             FavoriteRecord record;
             record.setId = 5;
             record.id = 12;
             // 300 letters, so the header is expected to be cut to 256 and to end in three dots.
             record.name = CStr(std::u16string(300, u'n').c_str());
             record.lat = at.lat;
             record.lon = at.lon;
             favourites.favourites = {record};
             g_navAppType.Set(2);
         },
         plus({"", "PopupFavPoiInfo", ""}, tourism), longName.substr(0, 256) + "...", u"poi_border.png"},
        {"a favourite that does not read", [&](const CGeoPoint& at) { Plant(kLayerFavourites, 12, at, 5); }, {}, "",
         u"point.png"},
        {"a route point",
         [&](const CGeoPoint& at) {
             // A little beside the tap; the locator accepts it as long as it lies within the
             // tolerance the dialog passes.
             routePoints.where = CGeoPoint(at.lat + 20, at.lon);
             dialog->SetRoutePointLocator(&routePoints);
         },
         {"", "PopupRouteRemoveWpt 2 REPLAN", "RouteEditor 2"}, "Alexanderplatz", u"poi_border.png"},
        {"a route point, the menu in tourism",
         [&](const CGeoPoint& at) {
             routePoints.where = at;
             // The tap runs in the default application and finds the route point. Tourism comes on
             // before the menu is built, which leaves the header as its one entry, without a
             // command.
             dialog->SetRoutePointLocator(&routePoints);
         },
         {""}, "Alexanderplatz", u"poi_border.png", true},
        {"no route point in tourism",
         [&](const CGeoPoint& at) {
             // Here tourism is on before the tap, so the route point is not found and the plain
             // marker appears.
             g_navAppType.Set(2);
             routePoints.where = at;
             dialog->SetRoutePointLocator(&routePoints);
         },
         plus(tourism, {"PopupInsertMark"}), "", u"point.png"},
        {"a traffic marker",
         [&](const CGeoPoint& at) {
             Plant(kLayerTraffic, 77, at, 9001);
             // Ties the planted id word 9001 to message 101, which the check after the loop
             // expects as "tmc_101". This case has a marker but no menu.
             traffic.SetEvent(9001, 101);
             renderer.m_pTrafficStore.store(&traffic);
         },
         {}, "", u"poi_border.png"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CGeoPoint tapped = dialog->GetMapView().WorldToGeoPoint(WorldAt(300, 200));
        c.setUp(tapped);
        Tap(300, 200);
        // Checked before the menu opens, so that it shows what the tap alone decided.
        EXPECT_EQ(MarkerImage(), CStr(c.marker));
        if (c.tourismAtMenu)
            g_navAppType.Set(2);
        dialog->OnPopupButton();
        EXPECT_EQ(MenuCommands(), c.commands);
        // An empty header in the table means that no header is expected; the commands have already
        // been compared.
        if (!c.header.empty())
        {
            ASSERT_NE(dialog->GetPopupMenu(), nullptr);
            EXPECT_EQ(Narrow(dialog->GetPopupMenu()->m_entries[0].text), c.header);
        }

        // Clean up for the next case.
        dialog->ClosePopupMenu();
        // Planted icons would otherwise lie under the next case's tap, as each case taps the same
        // pixel.
        for (auto& layer : renderer.m_drawLists)
            layer.clear();
        favourites.favourites.clear();
        renderer.m_marks.clear();
        renderer.m_hasDestination = 0;
        // The store is a local of this test and the renderer outlives it, so its pointer must not
        // stay behind.
        renderer.m_pTrafficStore.store(nullptr);
        dialog->SetRoutePointLocator(nullptr);
        g_navAppType.Set(0);
    }
    // The traffic case is the last in the table, so its message is still there to be read.
    EXPECT_EQ(Narrow(dialog->GetTrafficMessage()), "tmc_101");
    dialog->SetFavoritesStore(nullptr);
}

TEST_F(NavTouch, NoMenuInNavigationModeOrIn3D)
{
    // Places a clicked point while that is still allowed, so a missing menu comes from the mode
    // and not from a missing point.
    Tap(300, 200);
    g_navMode.Set(1);
    dialog->OpenPopupMenu();
    EXPECT_EQ(dialog->GetPopupMenu(), nullptr);
    // Back in map mode, the 3-D camera is the one thing left that can refuse the menu.
    g_navMode.Set(0);
    dialog->GetMapView().m_cameraKind = CMapView::kCamera3D;
    dialog->OpenPopupMenu();
    EXPECT_EQ(dialog->GetPopupMenu(), nullptr);
}

TEST_F(NavTouch, AFailedReadClosesThePreviousMenu)
{
    // The store stays empty throughout, so reading any favourite from it fails.
    FakeFavoritesStore favourites;
    dialog->SetFavoritesStore(&favourites);
    Tap(300, 200);
    dialog->OpenPopupMenu();
    ASSERT_NE(dialog->GetPopupMenu(), nullptr);
    // A favourite appears under the point that the store cannot read.
    Plant(kLayerFavourites, 12, dialog->GetClickPoint(), 5);
    // Opened again without a new tap: the dialog looks afresh at what lies under the clicked
    // point, now finds the icon, and fails to read its record.
    dialog->OpenPopupMenu();
    EXPECT_EQ(dialog->GetPopupMenu(), nullptr);
    // The renderer has to drop its pointer to the labels along with the menu.
    EXPECT_EQ(dialog->GetMapView().GetRenderer().m_pLabels, nullptr);
    dialog->SetFavoritesStore(nullptr);
}

TEST_F(NavTouch, TheMenuUnderTheFinger)
{
    Tap(300, 200);
    dialog->OpenPopupMenu();
    ASSERT_NE(dialog->GetPopupMenu(), nullptr);
    // Entries are 0.1 of the map high, 0.11 apart from 0.01.
    const CRect& rect = GetNavMapRect();
    const i32 w = rect.right - rect.left;
    const i32 h = rect.bottom - rect.top;
    // The middle of a row as a fraction of the map's height: the 0.01 gap, 0.11 for each row
    // above, and half of the 0.1 height. Row 1 is at 0.17, row 2 at 0.28.
    auto rowY = [h](i32 row) { return static_cast<i32>(h * (0.01 + 0.11 * row + 0.05)); };
    m_frame.m_posted.clear();
    // Pressed on row 1, slid to row 2 and back, released on row 1: posted.
    Run({{'p', w / 2, rowY(1), 2000}, {'m', w / 2, rowY(2), 20}});
    ASSERT_NE(dialog->GetPopupMenu(), nullptr);
    // Sliding off the pressed row clears the selection without closing the menu; sliding back
    // selects the row again.
    EXPECT_EQ(dialog->GetPopupMenu()->m_selected, -1);
    Run({{'m', w / 2, rowY(1), 20}});
    EXPECT_EQ(dialog->GetPopupMenu()->m_selected, 1);
    Run({{'r', w / 2, rowY(1), 20}});
    // Rows count from 0, so row 1 is the second of the seven default entries.
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"PopupRouteDest"}));
    EXPECT_EQ(dialog->GetPopupMenu(), nullptr);
    EXPECT_EQ(dialog->GetClickMarkerId() >= 0, true) << "the entry's tap places no new point";

    // Released on another row: nothing; a press outside closes the menu.
    dialog->OpenPopupMenu();
    m_frame.m_posted.clear();
    Run({{'p', w / 2, rowY(1), 2000}, {'r', w / 2, rowY(3), 20}});
    EXPECT_TRUE(m_frame.m_posted.empty());
    // A release on a row other than the pressed one leaves the menu open, which the next step
    // needs.
    ASSERT_NE(dialog->GetPopupMenu(), nullptr);
    const i32 marker = dialog->GetClickMarkerId();
    // The seventh row ends at 0.01 + 0.66 + 0.1 = 0.77 of the height, so a point 5 pixels above
    // the lower edge is outside the menu.
    Run({{'p', w / 2, h - 5, 2000}, {'r', w / 2, h - 5, 20}});
    EXPECT_EQ(dialog->GetPopupMenu(), nullptr);
    EXPECT_TRUE(m_frame.m_posted.empty());
    EXPECT_EQ(dialog->GetClickMarkerId(), marker) << "the tap that closed the menu placed no point";
}

TEST_F(NavTouch, MarksAreInsertedAndRemovedByIndex)
{
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();
    Tap(300, 200);
    dialog->InsertMark();
    Tap(400, 200);
    dialog->InsertMark();
    ASSERT_EQ(renderer.m_marks.size(), 2u);
    // A mark is stored at the clicked point, and new ones go to the end of the list.
    EXPECT_EQ(renderer.m_marks[1], GeoPointToVector12(dialog->GetClickPoint()));
    // Two marks at different points must give a line with some length.
    EXPECT_GT(renderer.m_marksLength.ToDouble(), 0.0);
    // An index outside the list changes nothing.
    for (i32 index : {-1, 2, 99})
    {
        // The list holds two marks, so 2 is the first index past its end.
        dialog->RemoveMark(index);
        EXPECT_EQ(renderer.m_marks.size(), 2u) << index;
    }
    dialog->RemoveMark(0);
    ASSERT_EQ(renderer.m_marks.size(), 1u);
    // With mark 0 gone, the second moves up to index 0; it still equals the clicked point, because
    // the last tap placed it.
    EXPECT_EQ(renderer.m_marks[0], GeoPointToVector12(dialog->GetClickPoint()));
    dialog->InsertMark();
    dialog->ClearMarks();
    EXPECT_TRUE(renderer.m_marks.empty());
}

// A name may hold two spellings with a bell character between them. Spelling 1 takes the first, 2
// the second, and 3 joins both with a comma. Details in brackets go to a line of their own.
TEST(PoiHeaderLines, VariantsDetailsAndSpellings)
{
    const char16_t bell = 7;
    auto name = [bell](const char16_t* a, const char16_t* b) {
        CStr text(a);
        text += bell;
        text += b;
        return text;
    };
    struct Case
    {
        CStr text;
        i32 spelling;
        std::vector<std::string> lines;
    };
    // The blank before a bracket stays with the name, which is why the joined line reads "Muzeum ,
    // Museum ". A name without a bell gives itself for spelling 3, and an empty text still gives
    // one line, an empty one.
    const std::vector<Case> cases = {
        {CStr(u"Museum"), 3, {"Museum"}},
        {CStr(u"Museum (Old Town)"), 1, {"Museum ", "(Old Town)"}},
        {name(u"Muzeum", u"Museum"), 1, {"Muzeum"}},
        {name(u"Muzeum", u"Museum"), 2, {"Museum"}},
        {name(u"Muzeum", u"Museum"), 3, {"Muzeum, Museum"}},
        {name(u"Muzeum (Stare)", u"Museum"), 1, {"Muzeum ", "(Stare)"}},
        {name(u"Muzeum (Stare)", u"Museum"), 2, {"Museum"}},
        {name(u"Muzeum (Stare)", u"Museum (Old)"), 3, {"Muzeum , Museum ", "(Stare), (Old)"}},
        {name(u"Muzeum", u"Museum (Old)"), 3, {"Muzeum, Museum ", "(Old)"}},
        {CStr(), 3, {""}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> lines;
        for (const CStr& line : PoiHeaderLines(c.text, c.spelling))
            lines.push_back(Narrow(line));
        EXPECT_EQ(lines, c.lines) << Narrow(c.text) << " " << c.spelling;
    }
}

// The leading "~" is added to short texts too and does not count towards the limit: 256 letters
// pass whole and come out 257 long, while 300 are cut to 256 and get three dots.
TEST(TruncateWithEllipsis, CutsAt256)
{
    EXPECT_EQ(TruncateWithEllipsis(CStr(u"Zoo")), CStr(u"~Zoo"));
    const CStr exact(std::u16string(256, u'a').c_str());
    EXPECT_EQ(TruncateWithEllipsis(exact).GetLength(), 257u);
    const CStr longer(std::u16string(300, u'a').c_str());
    EXPECT_EQ(TruncateWithEllipsis(longer), CStr(u"~") + exact + CStr(u"..."));
}

// ---- keys ----

class SmartphoneNavTouch : public NavTouch
{
protected:
    // SetUp copies this into the frame state before the dialog is made.
    bool Smartphone() const override { return true; }
};

TEST_F(SmartphoneNavTouch, ArrowsPanShiftZoomsEnterOpensTheMenu)
{
    struct Case
    {
        i32 key;
        i32 dx; // the pixels the map moves by
        i32 dy;
    };
    // Keys 37 to 40 are left, up, right and down.
    for (const Case& c : {Case{37, 16, 0}, Case{39, -16, 0}, Case{38, 0, 16}, Case{40, 0, -16}})
    {
        SCOPED_TRACE(c.key);
        // The last key moved the centre, so the camera must catch up before WorldAt is asked
        // again.
        ASSERT_TRUE(dialog->GetMapView().UpdateCamera(false));
        // The centre moves against the map: when the picture shifts right by 16 pixels, the centre
        // goes 16 pixels to the left on the ground. The check allows one metre for rounding.
        const CVector3 expected = dialog->GetMapView().GetCenter() + (WorldAt(0, 0) - WorldAt(c.dx, c.dy));
        EXPECT_TRUE(dialog->OnKey(c.key, 0));
        const CVector3 centre = dialog->GetMapView().GetCenter();
        EXPECT_LT(Metres(FxVec3Distance(centre, expected)), 1.0);
        EXPECT_EQ(dialog->GetClickMarkerId(), -1);
    }
    // The zoom has 32 fraction bits. One step with shift takes off 30/4096 of the value, so 1000
    // drops by about 7.3 to 992.7.
    g_navZoomPos.Set(i64{1000} << 32);
    EXPECT_TRUE(dialog->OnKey(38, 1));
    EXPECT_EQ(g_navZoomPos.Get(), (i64{1000} << 32) - (i64{1000} << 32) * 30 / 4096);

    const CRect window = dialog->GetMapWindow().GetRect();
    // Taken before the key is sent. Enter, with no menu open, must place the clicked point at the
    // middle of the window and open the menu there.
    const CGeoPoint middle = dialog->GetMapView().WorldToGeoPoint(
        WorldAt((window.right - window.left) / 2, (window.bottom - window.top) / 2));
    EXPECT_TRUE(dialog->OnKey(13, 0));
    ASSERT_NE(dialog->GetPopupMenu(), nullptr);
    EXPECT_EQ(dialog->GetPopupMenu()->m_entries.size(), 7u);
    EXPECT_EQ(dialog->GetClickPoint(), middle);
}

TEST_F(SmartphoneNavTouch, MenuKeysWrapAndEnterPostsOnlyASelection)
{
    // Space opens the menu just as Enter does.
    EXPECT_TRUE(dialog->OnKey(32, 0));
    ASSERT_NE(dialog->GetPopupMenu(), nullptr);
    CLabelList& menu = *dialog->GetPopupMenu();
    // Set by hand, so that the check does not depend on what is selected when a menu opens.
    menu.m_selected = -1;
    m_frame.m_posted.clear();
    // Enter without a selection: nothing posted, the menu closed.
    EXPECT_TRUE(dialog->OnKey(13, 0));
    EXPECT_TRUE(m_frame.m_posted.empty());
    EXPECT_EQ(dialog->GetPopupMenu(), nullptr);

    dialog->OpenPopupMenu();
    // The first menu has been closed, so its reference must not be used any more.
    CLabelList& again = *dialog->GetPopupMenu();
    const i32 last = static_cast<i32>(again.m_entries.size()) - 1;
    again.m_selected = 0;
    dialog->OnKey(38, 0);
    // Up from the first entry wraps to the last, and down from the last wraps to the first.
    EXPECT_EQ(again.m_selected, last);
    dialog->OnKey(40, 0);
    EXPECT_EQ(again.m_selected, 0);
    dialog->OnKey(40, 0);
    EXPECT_EQ(again.m_selected, 1);
    dialog->OnKey(13, 0);
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"PopupRouteDest"}));
    EXPECT_EQ(dialog->GetPopupMenu(), nullptr);

    // Escape closes.
    dialog->OpenPopupMenu();
    dialog->OnKey(27, 0);
    EXPECT_EQ(dialog->GetPopupMenu(), nullptr);
}

TEST_F(SmartphoneNavTouch, NavigationModeKeysShowTheToolbar)
{
    g_navMode.Set(1);
    m_frame.m_posted.clear();
    // The dialog takes all four keys, but they post just two commands between them.
    for (i32 key : {32, 9, 13, 37})
        EXPECT_TRUE(dialog->OnKey(key, 0)) << key;
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"ShowNavToolbar", "ShowNavToolbar"}));
}

TEST_F(NavTouch, KeysDoNothingOffSmartphones)
{
    const CVector3 before = dialog->GetMapView().GetCenter();
    // False tells the caller that the key was not used; the base fixture reports no smartphone.
    EXPECT_FALSE(dialog->OnKey(37, 0));
    EXPECT_EQ(dialog->GetMapView().GetCenter(), before);
}
} // namespace

// ---- the street under a tap, on the kit's Berlin district ----

namespace
{
// The kit's map databases with the services over them. services stays null if the sources are not
// installed or the databases fail to load, and users have to check for that.
struct KitServices
{
    KitServices()
    {
        KitMaps& kit = SceneKitMaps();
        if (kit.folder.empty())
            return;
        services = std::make_unique<MapServices>(std::vector<std::string>{kit.folder});
        if (services->service.LoadDatabases() != 0)
            services.reset();
    }
    // Declared before the services, so it is in place while they load and goes after them.
    Utf8MapData utf8;
    std::unique_ptr<MapServices> services;
};

// Loads on first use and keeps the result for the rest of the run. The tests of NavTouchKit share
// it, so a change one of them makes to the services reaches the next.
KitServices& Kit()
{
    static KitServices kit;
    return kit;
}

class NavTouchKit : public NavTouch
{
protected:
    // SetUp calls this before a test body can skip, so it must cope with missing maps; null gives
    // a screen without map data.
    CRoadNetworkService* Network() const override
    {
        return Kit().services ? &Kit().services->service : nullptr;
    }
};

TEST_F(NavTouchKit, ATapOnAStreetShowsItsIdCellAndNameAndThePlace)
{
    if (!Kit().services)
        GTEST_SKIP() << "the kit's map sources are not installed";
    MapServices& s = *Kit().services;
    // A local the dialog points to until it is detached at the end of the test.
    navcon::CNavController controller(&s.shapes, &s.networks, &s.service);
    dialog->AttachNavController(&controller);
    CMapRenderer& renderer = dialog->GetMapView().GetRenderer();

    // A named street of the district: the view centred on the middle of
    // its polyline, tapped in the middle of the map.
    u32 linkId = 0;
    CLinkInfo link;
    for (const auto& [way, ids] : SceneKitMaps().berlin.wayLinks)
    {
        // Takes the first link with a name, a usable polyline and some length. Leaving the loop at
        // once matters: link is refilled by each read and must keep the record of the chosen id.
        for (u32 id : ids)
            if (s.service.GetLinkInfo(id, link) == 1 && link.name.GetLength() > 3 && link.polyline.size() >= 2 &&
                link.length > 80)
            {
                linkId = id;
                break;
            }
        if (linkId)
            break;
    }
    ASSERT_NE(linkId, 0u);
    const MapPoint& a = link.polyline[0];
    const MapPoint& b = link.polyline[1];
    // The point halfway between the first two polyline points, which lies on the street itself. y
    // is the latitude and comes first.
    const CGeoPoint middle((a.y + b.y) / 2, (a.x + b.x) / 2);
    dialog->GetMapView().SetCenter(GeoPointToVector(middle), true);
    g_navZoomPos.Set(i64{300} << 32);
    dialog->SetZoomPos(i64{300} << 32);
    ASSERT_TRUE(dialog->GetMapView().UpdateCamera(false));
    const CRect& rect = GetNavMapRect();
    const i32 cx = (rect.right - rect.left) / 2;
    const i32 cy = (rect.bottom - rect.top) / 2;

    // The scene's own work logs too: it is done before the log is read.
    SettleMap();
    // The log is on just around the tap, so its last lines come from the tap.
    Log::Instance().SetEnabled(true);
    Log::Instance().Clear();
    Tap(cx, cy);
    Log::Instance().SetEnabled(false);
    EXPECT_EQ(MarkerImage(), CStr(u"point.png"));
    const InfoBox* first = renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxLocation1));
    const InfoBox* second = renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxLocation2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->shown);
    // "<id>|<index in its cell>/<cell> <name>": the link found near the
    // point, which is the street tapped or one crossing it there.
    const std::string line = Narrow(second->text);
    u32 id = 0;
    i32 index = 0;
    i32 cell = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u|%d/%d ", &id, &index, &cell), 3) << line;
    // The numbers in front contain no blank, so the name starts after the first one.
    const std::string name = line.substr(line.find(' ') + 1);
    CLinkInfo found;
    ASSERT_EQ(s.service.GetLinkInfo(id, found), 1);
    CStr firstPart;
    CStr secondPart;
    // The two parts of a map label go to different boxes: the first follows the numbers in the
    // second box, the second fills the first box.
    SplitMapLabel(found.name, firstPart, secondPart);
    EXPECT_EQ(name, Narrow(firstPart));
    // The place (the name's second part) in the first box.
    ASSERT_TRUE(secondPart.IsNotEmpty()) << Narrow(found.name);
    EXPECT_TRUE(first->shown);
    EXPECT_EQ(first->text, secondPart);
    u32 cellId = 0;
    u16 local = 0;
    // Looks the link up independently, to check the cell and the index shown in the box; 0 means
    // found.
    ASSERT_EQ(s.networks.FindLinkCell(id, cellId, local), 0);
    EXPECT_EQ(index, local);
    EXPECT_EQ(cell, static_cast<i32>(cellId));
    EXPECT_EQ(first->y, 0);
    EXPECT_EQ(first->height, 18);
    // The first box covers rows 0 to 17, which leaves one row free between the two.
    EXPECT_EQ(second->y, 19);
    EXPECT_EQ(second->height, 16);

    std::vector<CStr> log;
    // The five lines come oldest first, with the separator line at the front.
    Log::Instance().GetLastLines(log, 5);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(Narrow(log[0]), "~");
    // rfind with position 0 can match at the very start alone, which makes it a test for a prefix;
    // the rest of the line is left open.
    EXPECT_EQ(Narrow(log[1]).rfind("edge      Gid|Lid . cell Gid: " + std::to_string(id) + "|", 0), 0u);
    EXPECT_EQ(Narrow(log[2]).rfind("edge from Gid|Lid . cell Gid: " + std::to_string(found.startNode) + "|", 0), 0u);
    EXPECT_EQ(Narrow(log[3]).rfind("edge  to  Gid|Lid . cell Gid: " + std::to_string(found.endNode) + "|", 0), 0u);
    EXPECT_EQ(Narrow(log[4]).rfind("edge  minutes ", 0), 0u);

    // A move away hides the boxes.
    Run({{'p', cx, cy, 2000}, {'m', cx + 13, cy, 10}});
    EXPECT_FALSE(renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxLocation2))->shown);
    Run({{'r', cx + 13, cy, 10}});

    // Switched off, or nothing within the radius: no boxes.
    {
        // Kept to this block, so that the next check is about distance and not about the switch.
        // The tap still places its marker.
        CIntCVar clickStreet{u"displaydlg.clickStreet", 0};
        Tap(cx, cy);
        EXPECT_FALSE(renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxLocation2))->shown);
        EXPECT_EQ(MarkerImage(), CStr(u"point.png"));
    }
    // Far from the street and its neighbours, so the search around the tap finds nothing to name.
    dialog->GetMapView().SetCenter(GeoPointToVector(CGeoPoint(middle.lat + 3600000, middle.lon)), true);
    ASSERT_TRUE(dialog->GetMapView().UpdateCamera(false));
    Tap(cx, cy);
    EXPECT_FALSE(renderer.FindInfoBox(dialog->GetInfoBoxId(CNavDialog::kBoxLocation2))->shown);
    dialog->AttachNavController(nullptr);
}
} // namespace

// A point of interest of the kit's West Oakland address database under the
// tap (its icon as the scene draws it, keyed by its id): the marker on its
// position and a menu whose header is its name and whose commands carry it;
// the address database keeps the country it had.
namespace
{
TEST_F(NavTouchKit, APointOfInterestGivesItsPositionAndItsMenu)
{
    if (!Kit().services)
        GTEST_SKIP() << "the kit's map sources are not installed";
    MapServices& s = *Kit().services;
    CGeocoder geocoder(&s.countries, &s.service);
    ASSERT_EQ(geocoder.SelectCountryByName(u"usa"), 1);
    SearchResultRecord poi;
    // Stops at the first record with a usable name, id and position. A fresh record's id is
    // negative, which is how the loop knows that none has been found yet.
    for (u32 n = 0; n < 5000 && poi.poiId < 0; n++)
    {
        SearchResultRecord record;
        if (!geocoder.GetPoi(n, &record))
            break;
        if (record.name.GetLength() > 2 && record.poiId >= 0 && record.latitude != kCoordinateUnset)
            poi = record;
    }
    ASSERT_GE(poi.poiId, 0);
    // Selects a country other than the one the point belongs to, so the dialog has to switch for
    // its lookup and then switch back.
    ASSERT_EQ(geocoder.SelectCountryByName(u"deu"), 1);
    const i32 berlin = geocoder.GetSelectedCountryIndex();
    dialog->SetGeocoder(&geocoder);

    const CGeoPoint position(poi.latitude, poi.longitude);
    // The view is centred slightly beside the point. The tap therefore misses its exact position,
    // and the clicked point can equal it only by being moved there.
    dialog->GetMapView().SetCenter(GeoPointToVector(CGeoPoint(position.lat + 20, position.lon + 20)), true);
    ASSERT_TRUE(dialog->GetMapView().UpdateCamera(false));
    // The tap draws the map: the kit's own scene for this view is taken
    // over before the icon is planted into it.
    SettleMap();
    // Keyed by the point's id, from which the dialog finds the record in the address database.
    Plant(kLayerPoiIcons, static_cast<u32>(poi.poiId), position, 0);
    const CRect& rect = GetNavMapRect();
    Tap((rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2);
    EXPECT_EQ(dialog->GetClickPoint(), position);
    EXPECT_EQ(MarkerImage(), CStr(u"poi_border.png"));
    EXPECT_EQ(geocoder.GetSelectedCountryIndex(), berlin);
    // A depth of 0 shows that each lock taken during the lookup was given back.
    EXPECT_EQ(geocoder.GetLockDepth(), 0);

    // Has the value passed to PoiHeaderLines below, so both sides choose the same spelling.
    CIntCVar spelling{u"langSel::dbLang", 1};
    dialog->OnPopupButton();
    ASSERT_NE(dialog->GetPopupMenu(), nullptr);
    const std::vector<CStr> header = PoiHeaderLines(poi.name, 1);
    const std::vector<MapLabel>& entries = dialog->GetPopupMenu()->m_entries;
    // The header takes one line or more, depending on whether the name has a part in brackets, so
    // the seven fixed entries are counted from its end.
    ASSERT_EQ(entries.size(), header.size() + 7);
    for (size_t i = 0; i < header.size(); i++)
        EXPECT_EQ(entries[i].text, header[i]);
    EXPECT_EQ((entries[0].flags & kLabelImageGiven) != 0, header.size() == 1) << "the X on a single header line";
    const std::string name = Narrow(poi.name);
    std::vector<std::string> commands;
    for (size_t i = header.size(); i < entries.size(); i++)
        commands.push_back(Narrow(entries[i].command));
    // The route and save commands carry the full stored name, not the spelling chosen for the
    // header. The entry with the empty command sits between the info entry and them.
    EXPECT_EQ(commands, (std::vector<std::string>{"PopupFavPoiInfo 1", "", "PopupRouteStart " + name,
                                                  "PopupRouteDest " + name, "PopupRouteAdd " + name,
                                                  "PopupSavePoint " + name, "PopupSaveOffice"}));
    EXPECT_EQ(geocoder.GetSelectedCountryIndex(), berlin);
    EXPECT_EQ(geocoder.GetLockDepth(), 0);
    // Both the geocoder and the spelling variable end with this test, while the dialog is still
    // alive.
    dialog->SetGeocoder(nullptr);
}
} // namespace
