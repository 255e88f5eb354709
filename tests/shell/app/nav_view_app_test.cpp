// The map view in the application: the camera kept from one run to the next
// on the kit's maps, the raster maps' presence at start-up, and the commands
// of the navigation screen's small dialogs; a first start at the language's
// country and the caches kept while the database language stays.
#include "core/geo.h"
#include "core/text_convert.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "mapdata/map_label.h"
#include "navscreen/nav_dialog.h"
#include "platform/message_queue.h"
#include "shell/command.h"
#include "tests/scene/kit_maps.h"
#include "tests/shell/app/app_test_env.h"
#include "tracks/track.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{
constexpr i64 kMetre = i64{1} << 32;

// The application on the kit's compiled maps (Berlin, West Oakland).
class NavViewApp : public AppTest
{
protected:
    void SetUp() override
    {
        KitMaps& maps = SceneKitMaps();
        if (maps.folder.empty())
            GTEST_SKIP() << "the kit's map sources are not installed";
        link = RootPath("vqdb_data");
        std::filesystem::remove(link);
        std::filesystem::create_directory_symlink(maps.folder, link);
        AppTest::SetUp();
    }
    void TearDown() override
    {
        AppTest::TearDown();
        if (!link.empty())
            std::filesystem::remove(link);
    }

    // The visible ground of the view (its four corners, scene units).
    static std::vector<CVector3> Region(CNavDialog& nav)
    {
        const CVector3* points = nav.GetMapView().GetCamera().GetGroundPoints();
        return std::vector<CVector3>(points, points + 4);
    }

    // The largest difference of two regions' coordinates, in metres.
    static double Apart(const std::vector<CVector3>& a, const std::vector<CVector3>& b)
    {
        double most = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++)
            for (const auto& [p, q] : {std::pair{a[i].x, b[i].x}, std::pair{a[i].y, b[i].y}, std::pair{a[i].z, b[i].z}})
                most = std::max(most, std::abs((p - q).ToDouble()) * 4096.0);
        return most;
    }

    std::string link;
};

// A drag and a zoom, saved by the tick, and the program quit: the next run
// starts at that centre and zoom, showing the same region.
TEST_F(NavViewApp, TheNextRunStartsWhereTheMapWasLeft)
{
    SetMaxFrames(40);
    std::vector<CVector3> leftAt;
    CStr savedCamera;
    i64 savedZoom = 0;
    app->script = [&](int f) {
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        if (f == 0)
        {
            g_rendererView.Set(0);
            // The kit's district at the screen's first zoom (a first start
            // shows the language's country at the table's zoom).
            ExecuteCommand(u"TestMapAt 188758800 48679200");
            ExecuteCommand(u"CloseDialog");
            ASSERT_EQ(GetTopDialog(), nav);
        }
        else if (f == 2)
        {
            nav->OnMapPress(CPoint{300, 200});
            nav->OnMapMove(CPoint{340, 220});
            nav->OnMapMove(CPoint{420, 260});
            nav->OnMapRelease(CPoint{420, 260});
            nav->ZoomIn(16);
        }
        else if (f == 6)
        {
            // The tick saved the camera after the last request.
            EXPECT_FALSE(nav->IsCameraChanged());
            leftAt = Region(*nav);
            savedCamera = g_navCamPos.Get();
            savedZoom = g_navZoomPos.Get();
            ExecuteCommand(u"Quit FORCE");
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    ASSERT_FALSE(savedCamera.IsEmpty());
    ASSERT_EQ(leftAt.size(), 4u);

    // What the saved text holds decides the second run.
    struct Case
    {
        const char* name;
        const char16_t* camera; // null: as saved
        bool sameCentre;
    };
    const Case cases[] = {{"saved", nullptr, true},
                          {"two numbers", u"4000000 100000", false},
                          {"nan", u"nan nan nan", false},
                          {"near the Earth's centre", u"1 2 3", false}};
    std::vector<CVector3> fresh;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NewApp(/*keepConfiguration=*/true);
        SetMaxFrames(6);
        std::vector<CVector3> startAt;
        i64 viewZoom = 0;
        app->script = [&](int f) {
            CNavDialog* nav = app->GetNavDialog();
            ASSERT_NE(nav, nullptr);
            if (f == 0)
                ExecuteCommand(u"CloseDialog");
            if (f == 4)
            {
                startAt = Region(*nav);
                viewZoom = nav->GetMapView().m_zoomDistance.raw;
            }
        };
        if (c.camera)
        {
            FrameRunOptions o = app->GetRunOptions();
            o.startSettings.push_back({CStr(u"navdlg.camPos"), CStr(c.camera)});
            app->SetRunOptions(o);
        }
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(g_navZoomPos.Get(), savedZoom);
        EXPECT_EQ(viewZoom, savedZoom / 4096);
        ASSERT_EQ(startAt.size(), 4u);
        if (c.sameCentre)
        {
            // The saved text keeps micrometres.
            EXPECT_LT(Apart(startAt, leftAt), 0.01);
        }
        else
        {
            EXPECT_GT(Apart(startAt, leftAt), 50.0);
            // Every refused text leaves the view where a fresh start puts it.
            if (fresh.empty())
                fresh = startAt;
            EXPECT_LT(Apart(startAt, fresh), 0.01);
        }
    }
    EXPECT_LT(savedZoom, 600 * kMetre);
}

// Without "rdb_data" the program starts on the vector maps; with a raster
// map file there the raster option is on.
TEST_F(NavViewApp, RasterMapsDecideTheVectorMapSwitchAtStartUp)
{
    for (bool withFile : {false, true})
    {
        SCOPED_TRACE(withFile);
        std::filesystem::remove_all(RootPath("rdb_data"));
        if (withFile)
            WriteRootFile("rdb_data/city.rdb", "not a map, only its name counts here");
        NewApp();
        FrameRunOptions o = app->GetRunOptions();
        o.startSettings.push_back({CStr(u"navdlg.IsVectorMaps"), CStr(u"0")});
        app->SetRunOptions(o);
        bool option = !withFile;
        std::vector<CStr> folders;
        app->script = [&](int f) {
            if (f != 0)
                return;
            option = app->GetNavDialog()->GetRasterOption();
            folders = app->GetNavDialog()->GetRasterFolders();
        };
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(option, withFile);
        EXPECT_EQ(g_navIsVectorMaps.Get(), withFile ? 0 : 1);
        // The database loading hands the folder over.
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_TRUE(WideToUtf8String(folders[0]).ends_with("/rdb_data"));
    }
    std::filesystem::remove_all(RootPath("rdb_data"));
}

using NavDialogsApp = AppTest;

// The commands of the small dialogs: the itinerary shown once, its place
// centred at 400 m without touching the saved zoom, the lock with its
// corner and unlock, the quick volume over the map, the mute toggle.
TEST_F(NavDialogsApp, CommandsOfTheItineraryLockAndVolume)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        ExecuteCommand(u"CloseDialog");
        ASSERT_EQ(GetTopDialog(), nav);
        for (const char16_t* name : {u"itineraryDlg", u"volQuickDlg", u"unlockDlg"})
            EXPECT_NE(FindDialog(CStr(name)), nullptr);

        ExecuteCommand(u"Itinerary");
        EXPECT_EQ(GetTopDialog(), &app->GetItineraryDialog());
        ExecuteCommand(u"Itinerary");
        EXPECT_EQ(OpenDialogStack().size(), 2u);
        ExecuteCommand(u"CloseDialog");

        // An unset place moves nothing; a set one is centred at 400 m.
        const CVector3 before = nav->GetMapView().GetCenter();
        g_navZoomPos.Set(900 * kMetre);
        ExecuteCommand(u"SetItineraryPos");
        EXPECT_EQ(nav->GetMapView().GetCenter(), before);
        const CGeoPoint place(static_cast<i32>(52.44 * 3600000), static_cast<i32>(13.51 * 3600000));
        app->GetItineraryDialog().m_selectedPosition = place;
        ExecuteCommand(u"SetItineraryPos");
        // Within the fixed-point sphere's round trip (about half a metre).
        const CGeoPoint centred = nav->GetMapView().WorldToGeoPoint(nav->GetMapView().GetCenter());
        EXPECT_NEAR(centred.lat, place.lat, 25);
        EXPECT_NEAR(centred.lon, place.lon, 25);
        EXPECT_EQ(nav->GetMapView().m_zoomDistance.raw, 400 * kMetre / 4096);
        EXPECT_EQ(g_navZoomPos.Get(), 900 * kMetre);

        // Locked: a press elsewhere is swallowed, one in the corner brings
        // the lock screen up, whose presses pass; unlocking clears the lock.
        ExecuteCommand(u"LockScreen");
        EXPECT_TRUE(g_frameState.screenLocked);
        EXPECT_EQ(nav->GetMapView().GetRenderer().m_screenLocked, 1);
        const CRect map = GetNavMapRect();
        plat::Message press{};
        press.id = plat::kMsgPointerDown;
        g_frameState.lastPressX = map.left + 10;
        g_frameState.lastPressY = map.top + 10;
        EXPECT_FALSE(app->FilterLockedInput(press));
        EXPECT_EQ(GetTopDialog(), nav);
        g_frameState.lastPressX = map.right - 12;
        g_frameState.lastPressY = map.bottom - 6;
        EXPECT_FALSE(app->FilterLockedInput(press));
        EXPECT_EQ(GetTopDialog(), &app->GetLockScreenDialog());
        EXPECT_TRUE(app->FilterLockedInput(press));
        ExecuteCommand(u"LockScreen -unlock");
        EXPECT_FALSE(g_frameState.screenLocked);
        EXPECT_EQ(nav->GetMapView().GetRenderer().m_screenLocked, 0);
        EXPECT_FALSE(app->FilterLockedInput(press));
        ExecuteCommand(u"CloseDialog");

        // The quick volume over the map; the mute toggles the sound switch.
        ExecuteCommand(u"QuickVolume");
        EXPECT_EQ(GetTopDialog(), &app->GetQuickVolumeDialog());
        EXPECT_TRUE(nav->IsQuickVolumePanelOpen()) << "the map's panel opens with it";
        const bool speech = app->GetVoiceDialog().IsSpeechChecked();
        EXPECT_EQ(app->GetQuickVolumeDialog().m_muteCheck.IsChecked(), !speech);
        app->GetQuickVolumeDialog().m_muteCheck.OnClick();
        EXPECT_EQ(app->GetVoiceDialog().IsSpeechChecked(), !speech);
        ExecuteCommand(u"Volume -mute");
        EXPECT_EQ(app->GetVoiceDialog().IsSpeechChecked(), speech);
        const i32 volume = g_voiceVolume.Get();
        ExecuteCommand(u"Volume -down");
        EXPECT_EQ(g_voiceVolume.Get(), std::max(volume - 3276, 0));
        ExecuteCommand(u"Volume -loud");
        EXPECT_EQ(g_voiceVolume.Get(), std::max(volume - 3276, 0));
        ExecuteCommand(u"CloseDialog");
    };
    EXPECT_EQ(app->RunApp(), 0);
}
} // namespace

// "eng" reads "gbr", which the kit does not hold: the first country of the
// address database is "deu"; the kit's map does not reach its capital, so the
// view shows its first municipality (Berlin's record, in the district) with
// the table's zoom and time zone.
TEST_F(NavViewApp, AFirstStartShowsTheLanguagesCountryAndTheLanguageKeyKeepsTheCaches)
{
    SetMaxFrames(3000);
    bool checked = false;
    // A first start: no saved camera (the variables outlive earlier runs of
    // this process).
    FrameRunOptions o = app->GetRunOptions();
    o.startSettings.push_back({CStr(u"navdlg.camPos"), CStr()});
    o.startSettings.push_back({CStr(u"navdlg.zoomPos"), CStr(u"0")});
    o.startSettings.push_back({CStr(u"gpssyncdlg.gmtShift"), CStr(u"3")});
    app->SetRunOptions(o);
    app->script = [&](int f) {
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        if (f == 0)
        {
            {
                // Within about ten metres.
                CVector3 centre = nav->GetMapView().GetCenter();
                centre.x = CFixed::FromRaw(centre.x.raw * 4096);
                centre.y = CFixed::FromRaw(centre.y.raw * 4096);
                centre.z = CFixed::FromRaw(centre.z.raw * 4096);
                const CGeoPoint berlin = VectorToGeoPoint(centre);
                EXPECT_NEAR(berlin.lat / 3600000.0, 52.4310, 1e-4);
                EXPECT_NEAR(berlin.lon / 3600000.0, 13.5328, 1e-4);
            }
            EXPECT_EQ(g_navZoomPos.Get(), 4000 * kMetre);
            EXPECT_EQ(g_gpsSyncGmtShift.Get(), 1);
            EXPECT_TRUE(app->IsAddressDatabaseLoaded());
            EXPECT_EQ(nav->GetStatusTextId(), CStr(u"status_ready"));
            ExecuteCommand(u"CloseDialog");
            // The district the kit's Berlin data holds.
            nav->GetMapView().SetCenter(GeoPointToVector(CGeoPoint(static_cast<i32>(52.433 * 3600000),
                                                                   static_cast<i32>(13.522 * 3600000))),
                                        true);
            nav->SetZoomPos(600 * kMetre);
        }
        if (f < 29 || checked)
            return;
        CShapeService& shapes = app->GetRoadNetwork().GetShapes();
        u32 bytes = 0, counts = 0, fullBytes = 0, fullCounts = 0;
        shapes.GetCacheStats(bytes, counts, fullBytes, fullCounts);
        // The map's cells arrive from the shapes thread: frames go on until
        // they have filled the caches.
        if (bytes + fullBytes == 0 && f < 2990)
            return;
        checked = true;
        app->PostQuit(0);
        ASSERT_GT(bytes + fullBytes, 0u) << "the map filled the caches";
        // Unchanged key: the caches stay.
        app->CheckDatabaseLanguage();
        u32 bytes2 = 0, counts2 = 0, fullBytes2 = 0, fullCounts2 = 0;
        shapes.GetCacheStats(bytes2, counts2, fullBytes2, fullCounts2);
        EXPECT_EQ(bytes2 + fullBytes2, bytes + fullBytes);
        // A new key: emptied.
        g_mapLabelSpelling.Set((g_mapLabelSpelling.Get() & 3) == 1 ? 2 : 1);
        app->CheckDatabaseLanguage();
        shapes.GetCacheStats(bytes2, counts2, fullBytes2, fullCounts2);
        EXPECT_EQ(bytes2 + fullBytes2, 0u);
    };
    EXPECT_EQ(app->RunApp(), 0);
}
