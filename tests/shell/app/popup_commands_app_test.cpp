// The map pop-up's commands and the small navigation commands in the running
// application (no map databases needed): marks, the here point, point
// details of a favourite, the route's start, destination and added points
// with the confirmation box answered by the test, saving a point on a fake
// clock, the GPS position, coordinates from another program, "Navigate",
// the renderer switches, the screen lock and the quick volume.
#include "addressdb/address_records.h"
#include "addressdb/geocoder.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "dialogs/menus/confirm_dialog.h"
#include "dialogs/route/route_editor_dialog.h"
#include "dialogs/settings/display_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/dialog_stack.h"
#include "platform/clock.h"
#include "render/renderer_statics.h"
#include "routeplan/route_plan.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/temp_dir.h"
#include "tools/addresswrite/address_db_writer.h"

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The application whose confirmation boxes the test answers: each box takes
// the next answer (0 when none is left) and is recorded.
class AnsweringApp : public ScriptedApp
{
public:
    i32 RunConfirmBox(i32 boxType, const CStr& message, i32 typeArgument, i32 panel) override
    {
        asked.push_back(std::to_string(boxType) + " " + WideToUtf8String(message) + " " + std::to_string(panel));
        (void)typeArgument;
        if (answers.empty())
            return 0;
        const i32 answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<i32> answers;
    std::vector<std::string> asked;
};

// Keeps the runs of watched commands as "Name argument".
struct CommandLog : CTrackable
{
    struct Entry : CTrackable
    {
        std::string name;
        std::vector<std::string>* log = nullptr;
        void On(CStr argument)
        {
            log->push_back(argument.IsNotEmpty() ? name + " " + WideToUtf8String(argument) : name);
        }
    };
    void Watch(std::initializer_list<const char16_t*> names)
    {
        for (const char16_t* name : names)
        {
            auto entry = std::make_unique<Entry>();
            entry->name = WideToUtf8String(CStr(name));
            entry->log = &lines;
            CCommand* command = FindCommand(name);
            if (!command)
                command = new CCommand(name);
            connections.push_back(CSignal::Connect(command->m_handler, MakeDelegate(entry.get(), &Entry::On)));
            entries.push_back(std::move(entry));
        }
    }
    ~CommandLog() override
    {
        for (CConnectionPtr& c : connections)
            c.Disconnect();
    }
    std::vector<std::string> lines;
    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<CConnectionPtr> connections;
};

class PopupApp : public AppTest
{
protected:
    void SetUp() override
    {
        g_routePlan.Get() = RoutePlan();
        AppTest::SetUp();
        const FrameRunOptions o = app->GetRunOptions();
        app.reset();
        auto answering = std::make_unique<AnsweringApp>();
        answering->SetRunOptions(o);
        answeringApp = answering.get();
        app = std::move(answering);
    }
    void TearDown() override
    {
        AppTest::TearDown();
        g_routePlan.Get() = RoutePlan();
    }
    // Runs the script at the first frame, then ends the run.
    void RunOnce(const std::function<void()>& script)
    {
        app->script = [&](int f) {
            if (f != 0)
                return;
            ASSERT_NE(app->GetNavDialog(), nullptr);
            script();
            app->PostQuit(0);
        };
        app->RunApp();
    }
    CNavDialog& Nav() { return *app->GetNavDialog(); }
    size_t Marks() { return Nav().GetMapView().GetRenderer().m_marks.size(); }

    AnsweringApp* answeringApp = nullptr;
};

const CGeoPoint kBerlin(static_cast<i32>(52.5 * 3600000), static_cast<i32>(13.4 * 3600000));
const CGeoPoint kNear(static_cast<i32>(52.51 * 3600000), static_cast<i32>(13.41 * 3600000));
const CGeoPoint kFar(static_cast<i32>(52.52 * 3600000), static_cast<i32>(13.42 * 3600000));

RoutePoint Point(const CGeoPoint& position, const char16_t* text)
{
    RoutePoint p;
    p.icon = CStr(u"icon_coord");
    p.text = CStr(text);
    p.position = position;
    p.hasPosition = 1;
    return p;
}
} // namespace

TEST_F(PopupApp, MarksAndTheHerePoint)
{
    std::vector<size_t> counts;
    std::vector<int> shown;
    CVector3 here;
    RunOnce([&] {
        for (i32 i = 0; i < 3; i++)
        {
            Nav().SetClickPoint(CGeoPoint(kBerlin.lat + i * 3600, kBerlin.lon));
            ExecuteCommand(u"PopupInsertMark");
        }
        counts.push_back(Marks());
        // An index past the list and one equal to the count change nothing.
        for (const char16_t* command : {u"PopupRemoveMark 12", u"PopupRemoveMark 3", u"PopupRemoveMark x1",
                                        u"PopupRemoveMark 1", u"PopupRemoveMark"})
        {
            ExecuteCommand(command);
            counts.push_back(Marks());
        }
        Nav().SetClickPoint(kNear);
        for (const char16_t* command : {u"PopupNavHere", u"PopupNavHere 0", u"PopupNavHere 1", u"PopupNavHere 0x",
                                        u"PopupNavHere x0"})
        {
            ExecuteCommand(command);
            shown.push_back(Nav().m_hereShown);
            // The map draws it: the renderer's pin follows the flag.
            MapMarker pin;
            ASSERT_TRUE(Nav().GetMapView().GetRenderer().FindMapPoint(Nav().GetHereMarkerId(), pin));
            EXPECT_EQ(pin.visible, Nav().m_hereShown);
            EXPECT_EQ(pin.position, kNear);
        }
        here = Nav().m_herePoint;
    });
    // "x1" reads as 0: the first mark goes.
    EXPECT_EQ(counts, (std::vector<size_t>{3, 3, 3, 2, 1, 0}));
    EXPECT_EQ(shown, (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_EQ(here, GeoPointToVector12(kNear));
}

TEST_F(PopupApp, FavouriteDetailsWestOfGreenwich)
{
    std::vector<std::pair<std::string, std::string>> rows;
    int shows = 0;
    bool button = true;
    std::vector<std::pair<std::string, std::string>> noneRows;
    RunOnce([&] {
        CFavoritesDb* db = app->GetFavorites().GetDb(CStr(u"Trips"));
        ASSERT_NE(db, nullptr);
        FavoriteRecord record;
        record.name = CStr(u"Harbour");
        record.comments = CStr(u"Boats");
        record.lat = static_cast<i32>(51.4769 * 3600000);
        record.lon = static_cast<i32>(-0.0005 * 3600000) - 1;
        ASSERT_TRUE(db->AddFavorite(record));
        std::vector<FavoriteHit> hits;
        app->GetFavorites().QueryRect(record.lat + 3600, record.lon - 3600, record.lat - 3600, record.lon + 3600,
                                      hits);
        ASSERT_FALSE(hits.empty());
        Nav().SelectClickedObject(db->GetId(), hits[0].id);
        ExecuteCommand(u"PopupFavPoiInfo");
        for (const auto& [label, value] : app->m_pointInfoRows)
            rows.emplace_back(WideToUtf8String(label), WideToUtf8String(value));
        button = app->m_pointInfoButton;
        shows = app->m_pointInfoShows;
        // Nothing selected: the dialog has no rows.
        Nav().SelectClickedObject(0, -1);
        ExecuteCommand(u"PopupFavPoiInfo");
        for (const auto& [label, value] : app->m_pointInfoRows)
            noneRows.emplace_back(WideToUtf8String(label), WideToUtf8String(value));
    });
    ASSERT_EQ(shows, 1);
    EXPECT_FALSE(button);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[1].second, "Harbour");
    EXPECT_EQ(rows[rows.size() - 2].second, "51.4769");
    EXPECT_EQ(rows.back().second, "-0.0005");
    EXPECT_EQ(rows[rows.size() - 3].second, "Boats");
    EXPECT_TRUE(noneRows.empty());
}

// The route commands at the pop-up point: the answers of the add question
// place the point, the placeholder route without a fix asks for the start.
TEST_F(PopupApp, RouteAddAndDestinationQuestions)
{
    std::vector<std::vector<std::string>> texts;
    std::vector<std::string> asked;
    int startFromGps = -1;
    size_t pointsAfterDest = 0;
    RunOnce([&] {
        CRouteEditorDialog& editor = app->GetRouteEditor();
        // No re-plan box: placements 1 (before the destination) and 2.
        ConfirmRerouteVar().Set(false);
        auto names = [] {
            std::vector<std::string> out;
            for (const RoutePoint& p : g_routePlan.Get().points)
                out.push_back(WideToUtf8String(p.text));
            return out;
        };
        g_routePlan.Get().startFromGps = 0;
        g_routePlan.Get().points = {Point(kBerlin, u"A"), Point(kNear, u"B"), Point(kFar, u"C")};
        Nav().SetClickPoint(kNear);
        answeringApp->answers = {CConfirmDialog::kResultMenu0};
        ExecuteCommand(u"PopupRouteAdd Inserted");
        texts.push_back(names());
        g_routePlan.Get().points = {Point(kBerlin, u"A")};
        answeringApp->answers = {CConfirmDialog::kResultMenu0};
        ExecuteCommand(u"PopupRouteAdd Appended");
        texts.push_back(names());
        // Closed in any other way: nothing added.
        answeringApp->answers = {CConfirmDialog::kResultNo};
        ExecuteCommand(u"PopupRouteAdd Never");
        texts.push_back(names());
        // The placeholder route and no fix: the start question, answered 1.
        g_routePlan.Get() = RoutePlan();
        editor.EnsureStartPoint();
        g_routePlan.Get().startFromGps = 0;
        answeringApp->asked.clear();
        answeringApp->answers = {CConfirmDialog::kResultYes};
        ExecuteCommand(u"PopupRouteDest Goal");
        asked = answeringApp->asked;
        startFromGps = g_routePlan.Get().startFromGps;
        pointsAfterDest = g_routePlan.Get().points.size();
        ConfirmRerouteVar().Set(true);
    });
    EXPECT_EQ(texts[0], (std::vector<std::string>{"A", "B", "Inserted", "C"}));
    EXPECT_EQ(texts[1], (std::vector<std::string>{"A", "Appended"}));
    EXPECT_EQ(texts[2], (std::vector<std::string>{"A", "Appended"}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "1 popup_dest_withnostart 0");
    EXPECT_EQ(startFromGps, 1);
    EXPECT_EQ(pointsAfterDest, 2u);
}

TEST_F(PopupApp, SavePointNamesThePointByTheLocalTime)
{
    // 2010-04-01 09:05:07 UTC, the program's clock at UTC.
    clock.SetUtc(1270112707);
    plat::ClockZone zone;
    zone.standardName = "UTC";
    plat::SetProgramClockZone(zone);
    std::string name;
    std::string named;
    CGeoPoint where;
    RunOnce([&] {
        Nav().SetClickPoint(kNear);
        ExecuteCommand(u"PopupSavePoint");
        name = WideToUtf8String(app->m_savePointName);
        where = app->m_savePointPosition;
        ExecuteCommand(u"PopupSavePoint Bakery");
        named = WideToUtf8String(app->m_savePointName);
        // The favourite editor opens on the named point.
        EXPECT_EQ(GetTopDialog(), &app->GetFavPointDialog());
        EXPECT_EQ(WideToUtf8String(app->GetFavPointDialog().m_nameEdit.GetText()), "Bakery");
    });
    plat::ResetProgramClock();
    EXPECT_EQ(name, "point 2010_04_01 09_05_07");
    EXPECT_EQ(named, "Bakery");
    EXPECT_EQ(where, kNear);
    EXPECT_GE(app->GetFavorites().GetCount(), 1);
}

// "GPSPosition": a pick of source 0x80 takes the position and the map stays;
// without one the map is centred on it with the marker.
TEST_F(PopupApp, GpsPositionToAPickOrOnTheMap)
{
    std::string pickText;
    CGeoPoint picked;
    bool mapMoved = false;
    bool markerShown = false;
    int routeStartFromGps = -1;
    RunOnce([&] {
        CGpsFix fix;
        fix.latitude = 52.5f;
        fix.longitude = -0.25f;
        fix.mask = FIX_POSITION;
        fix.fixType = 2;
        app->TakeGpsFix(fix);
        const CVector3 before = Nav().GetMapView().GetCenter();
        SetPickMode(true, false);
        ExecuteCommand(u"GPSPosition");
        CStr text1, text2;
        TakePickedLocation(picked, text1, text2);
        pickText = WideToUtf8String(text2);
        mapMoved = !(Nav().GetMapView().GetCenter() == before);
        SetPickMode(false, false);
        ExecuteCommand(u"GPSPosition");
        markerShown = app->m_gpsMarkerId >= 0 && !(Nav().GetMapView().GetCenter() == before);
        g_routePlan.Get().startFromGps = 0;
        ExecuteCommand(u"GPSPosition SPECIAL");
        routeStartFromGps = g_routePlan.Get().startFromGps;
    });
    EXPECT_EQ(pickText, "GPS [-0.2500; 52.5000]");
    EXPECT_EQ(picked.lat, 189000000);
    EXPECT_EQ(picked.lon, -900000);
    EXPECT_FALSE(mapMoved);
    EXPECT_TRUE(markerShown);
    EXPECT_EQ(routeStartFromGps, 1);
}

// Coordinates from another program: with a zoom, without, and texts that do
// not read as a place on the Earth.
TEST_F(PopupApp, ShowCoordsOnMapTable)
{
    struct Case
    {
        const char16_t* command;
        bool moves;
        i64 zoom;         // integer part of "navdlg.zoomPos" afterwards, -1 unchanged
        bool executeChanges;
    };
    const Case cases[] = {
        {u"ShowCoordsOnMap 189000000,48240000#1000", true, 1000, false},
        {u"ShowCoordsOnMap 189036000, 48276000", true, -1, true},
        {u"ShowCoordsOnMap Berlin", false, -1, false},
        {u"ShowCoordsOnMap 400000000,0", false, -1, false},
        {u"ShowCoordsOnMap 0,700000000", false, -1, false},
        {u"ShowCoordsOnMap 12", false, -1, false},
        {u"ShowCoordsOnMap", false, -1, false},
    };
    std::vector<std::string> failures;
    RunOnce([&] {
        CommandLog log;
        log.Watch({u"ExecuteChanges", u"CloseMenu"});
        g_navMode.Set(1);
        for (const Case& c : cases)
        {
            Nav().GetMapView().SetCenter(GeoPointToVector(kFar), false);
            const CVector3 before = Nav().GetMapView().GetCenter();
            const i64 zoomBefore = g_navZoomPos.Get();
            log.lines.clear();
            ExecuteCommand(c.command);
            const bool moved = !(Nav().GetMapView().GetCenter() == before);
            const bool changes = std::find(log.lines.begin(), log.lines.end(), "ExecuteChanges") != log.lines.end();
            const i64 zoom = g_navZoomPos.Get() == zoomBefore ? -1 : (g_navZoomPos.Get() >> 32);
            if (moved != c.moves || changes != c.executeChanges || zoom != c.zoom ||
                (c.moves && g_navMode.Get() != 0))
                failures.push_back(WideToUtf8String(CStr(c.command)));
            g_navMode.Set(1);
        }
        g_navMode.Set(0);
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST_F(PopupApp, SmallCommandsTable)
{
    std::vector<std::string> navigated;
    std::vector<int> bansChanged;
    int locked = -1, navLocked = -1, unlocked = -1, navUnlocked = -1;
    bool quickOnTop = false;
    bool menuBelow = false;
    RunOnce([&] {
        CommandLog log;
        log.Watch({u"StopSimulation"});
        CRouteEditorDialog& editor = app->GetRouteEditor();
        // "Navigate" with a type and an optimisation: the remembered type
        // question is not asked; a type the editor does not know is -1.
        g_routePlan.Get().startFromGps = 0;
        g_routePlan.Get().points = {Point(kBerlin, u"A"), Point(kNear, u"B")};
        for (const char16_t* command : {u"Navigate 2#WP_OPTIM", u"Navigate 2#x", u"Navigate 99", u"Navigate x"})
        {
            editor.waypointFlag = 9;
            log.lines.clear();
            ExecuteCommand(command);
            navigated.push_back(std::to_string(editor.waypointFlag) + " " + std::to_string(log.lines.size()));
        }
        // The renderer's switch follows the map-mode setting; the second
        // run changes nothing.
        g_navMode.Set(0);
        g_displayDrivingBansInMap.Set(!g_showDrivingBans.load());
        for (int i = 0; i < 2; i++)
        {
            app->m_rendererSettingsChanged = 0;
            ExecuteCommand(u"ShowDrivingBansChange");
            bansChanged.push_back(app->m_rendererSettingsChanged);
        }
        g_displayDrivingBansInMap.Set(true);
        ExecuteCommand(u"ShowDrivingBansChange");
        ExecuteCommand(u"LockScreen");
        locked = g_frameState.screenLocked;
        navLocked = Nav().m_screenLocked;
        ExecuteCommand(u"LockScreen -unlock");
        unlocked = g_frameState.screenLocked;
        navUnlocked = Nav().m_screenLocked;
        // Under the main menu: only the quick volume dialog comes up.
        ExecuteCommand(u"MainMenu");
        CDialog* below = GetTopDialog();
        ExecuteCommand(u"QuickVolume");
        quickOnTop = GetTopDialog() == &app->GetQuickVolumeDialog() && !Nav().IsQuickVolumePanelOpen();
        CloseTopDialog();
        menuBelow = GetTopDialog() == below && below != app->GetNavDialog();
    });
    // Optimisation only with "WP_OPTIM"; "StopSimulation" first every time.
    EXPECT_EQ(navigated, (std::vector<std::string>{"1 1", "0 1", "0 1", "0 1"}));
    EXPECT_EQ(bansChanged, (std::vector<int>{1, 0}));
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(navLocked, 1);
    EXPECT_EQ(unlocked, 0);
    EXPECT_EQ(navUnlocked, 0);
    EXPECT_TRUE(quickOnTop);
    EXPECT_TRUE(menuBelow);
}

// "Demo" without an address database: no municipality gives a point, so no
// drive starts between two unset points.
TEST_F(PopupApp, DemoWithoutMunicipalitiesStartsNothing)
{
    size_t points = 99;
    RunOnce([&] {
        g_routePlan.Get() = RoutePlan();
        app->m_demoActive = 1;
        app->m_demoRestartTick = 5;
        ExecuteCommand(u"Demo");
        points = g_routePlan.Get().points.size();
    });
    EXPECT_EQ(points, 0u);
    EXPECT_EQ(app->m_demoActive, 0);
    EXPECT_EQ(app->m_demoRestartTick, CMyApp::kNoDemoRestart);
    EXPECT_EQ(app->GetRouteEditor().repeatSimulation, 0);
}

// A point of interest's rows by text mode: the two-part texts split at
// U+0007; a record that could not be read has no coordinate rows.
TEST(PoiInfoRows, TextModesSplitTwoPartTexts)
{
    SearchResultRecord record;
    record.name = CStr(u"Erste\u0007Second");
    record.address = CStr(u"\u0007Only after");
    record.phone = CStr(u"030 123");
    record.brand = CStr(u"Before\u0007");
    record.latitude = static_cast<i32>(52.5 * 3600000);
    record.longitude = static_cast<i32>(-0.1278 * 3600000);
    struct Case
    {
        i32 mode;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {1, {"Cafes", "Erste", "030 123", "Before", "52.5000", "-0.1278"}},
        {2, {"Cafes", "Second", "Only after", "030 123", "52.5000", "-0.1278"}},
        {3, {"Cafes", "Erste, Second", "Only after", "030 123", "Before", "52.5000", "-0.1278"}},
        {0, {"Cafes", "Erste\u0007Second", "\u0007Only after", "030 123", "Before\u0007", "52.5000", "-0.1278"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> values;
        for (const auto& [label, value] : CMyApp::MakePoiInfoRows(record, c.mode, CStr(u"Cafes")))
            values.push_back(WideToUtf8String(value));
        EXPECT_EQ(values, c.values) << "mode " << c.mode;
    }
    const SearchResultRecord unread;
    EXPECT_TRUE(CMyApp::MakePoiInfoRows(unread, 2, CStr()).empty());
}

// The argument forms: the mode digit, "B" (the action button), "#" (a record
// index, no country looked up) and the id; an id of a country that is not
// installed shows nothing.
TEST_F(PopupApp, FavPoiInfoArgumentForms)
{
    std::vector<std::string> seen;
    RunOnce([&] {
        for (const char16_t* command : {u"PopupFavPoiInfo 2B#0", u"PopupFavPoiInfo 3#4", u"PopupFavPoiInfo 1B77777"})
        {
            const i32 shows = app->m_pointInfoShows;
            ExecuteCommand(command);
            seen.push_back(std::to_string(app->m_pointInfoShows - shows) + " " + std::to_string(app->m_pointInfoButton) +
                           " " + std::to_string(Nav().GetClickKind()) + " " + std::to_string(Nav().GetClickId()));
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1 1 0 0", "1 0 0 4", "0 0 0 77777"}));
}

// "2B" and a point-of-interest id: the country whose id range holds it is
// selected (a small address file written for a country with an id range),
// the record found by its id, and each two-part text shows its part after
// U+0007; the dialog offers its action button.
TEST_F(PopupApp, FavPoiInfoOfAPointFoundByItsIdInItsCountry)
{
    constexpr i32 kId = 0x05000010;
    TempDir dir;
    AddressDbWriter writer;
    MunicipalityRecord town;
    town.name = u"Lindenau";
    town.latitude = 184824000; // 51.34 and 12.33 degrees
    town.longitude = 44388000;
    SearchResultRecord inn;
    inn.poiId = kId;
    inn.municipality = static_cast<i32>(writer.AddMunicipality(town));
    inn.category = 7315;
    inn.name = u"Zum L\u00f6wen\u0007The Lion";
    inn.address = u"Hauptstra\u00dfe 1\u0007Main Street 1";
    inn.phone = u"0341 22";
    inn.latitude = town.latitude;
    inn.longitude = town.longitude;
    writer.AddPoi(inn);
    std::string error;
    ASSERT_TRUE(writer.Write(dir.Path("zzz.gc"), error)) << error;

    std::vector<std::string> values;
    bool button = false;
    bool shown = false;
    RunOnce([&] {
        CountryEntry country;
        country.code = u"zzz";
        country.firstId = 0x05000000;
        country.endId = 0x05001000;
        const std::string folder = dir.Path("");
        app->GetCountryList().AddDataPath(Utf8ToWide(folder.c_str(), folder.size()));
        app->GetCountryList().AddCountry(country);
        app->GetGeocoder().SetAddressFilesUnscanned();
        CStr command;
        command.Format(u"PopupFavPoiInfo 2B%d", kId);
        ExecuteCommand(command);
        for (const auto& [label, value] : app->m_pointInfoRows)
            values.push_back(WideToUtf8String(value));
        button = app->m_pointInfoButton;
        shown = GetTopDialog() == &app->GetFavInfoDialog();
        app->GetCountryList().RemoveCountry(country.code);
        app->GetGeocoder().SetAddressFilesUnscanned();
    });
    // The category's name row comes first when the category has one.
    ASSERT_GE(values.size(), 5u);
    const std::vector<std::string> tail(values.end() - 5, values.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"The Lion", "Main Street 1", "0341 22", "51.3400", "12.3300"}));
    EXPECT_TRUE(button);
    EXPECT_TRUE(shown);
}
