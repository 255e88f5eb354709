// A point-of-interest set in the running application: the favourites sets
// screen opens its counties, the places of a county, a place's page through
// "PushFavExtDialog", the other pages by their arguments, and the place taken
// to the map.
#include "core/text_convert.h"
#include "dialogs/destination/destination_handover.h"
#include "dialogs/destination/recent_destinations.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/dialog_stack.h"
#include "poi/favorites_store.h"
#include "render/map_renderer.h"
#include "routeplan/route_plan.h"
#include "scene/map_view.h"
#include "shell/command.h"
#include "shell/want_destination.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/default_maps.h"
#include "tools/samples/places_set.h"

namespace
{
// Takes a place from a favourites set through its county, list and detail pages, and checks each
// way its take button can end: a picked location, a route destination or a point on the map. The
// first test builds a small set by SQL to have known names and ids; the second generates one from
// map data. Which way the button goes depends on pick and destination flags shared by the process,
// so the fixture clears them around each test, and the second test also clears them between its
// three ways.
std::string Narrow(const CStr& text)
{
    return WideToUtf8String(text);
}

class AppForeignPois : public AppTest
{
protected:
    // Leaves no destination wanted, no pick mode and an empty request, the state in which a taken
    // place goes to the map.
    static void ResetPicks()
    {
        SetDestinationWanted(false);
        SetDestinationRequest(false);
        SetPickMode(false, /*runMenuCommands=*/false);
        CurrentPickRequest() = PickRequest();
        SetPickLabel(u"dlg_address_showmap");
    }
    void SetUp() override
    {
        ResetPicks();
        AppTest::SetUp();
    }
    void TearDown() override
    {
        AppTest::TearDown();
        ResetPicks();
    }
};

constexpr i32 kLat = 37 * 3600000 + 2900000;
// The minus stands outside the brackets so that the fraction adds to the degrees: about -122.28.
// Negating only the 122 would give about -121.72.
constexpr i32 kLon = -(122 * 3600000 + 1000000);

TEST_F(AppForeignPois, SetsScreenOpensCountiesEntriesAndThePagesOfAPlace)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CFavoritesDb* set = app->GetFavorites().GetDb(u"Castles");
        ASSERT_NE(set, nullptr);
        // This option makes the set open its counties instead of the type page of ordinary
        // favourites.
        ASSERT_TRUE(set->Exec("update opt set catType=1 where id=1"));
        ASSERT_TRUE(set->Exec("create table counties(id integer primary key, name varchar)"));
        // The ids are given in order, North 1 and South 2; the place below refers to South by its
        // 2.
        ASSERT_TRUE(set->Exec("insert into counties(name) values('North'), ('South')"));
        ASSERT_TRUE(set->Exec("create table informations(id integer primary key, parent integer, name varchar, "
                              "text varchar)"));
        ASSERT_TRUE(set->Exec("create table advanced_info(id integer primary key, pinfo integer, name varchar, "
                              "text varchar)"));
        ASSERT_TRUE(set->Exec("create table images(id integer primary key, parent integer, description varchar, "
                              "picture blob)"));
        ASSERT_TRUE(set->Exec("insert into fav(id, name, sname, lat, lon, county, type) values(7, 'Keep (Hill)', "
                              "'KEEP', ?, ?, 2, 0)",
                              {kLat, kLon}));
        // The rows form a chain: information 3 belongs to place 7, and the text "Early" belongs to
        // information 3.
        ASSERT_TRUE(set->Exec("insert into informations(id, parent, name, text) values(3, 7, 'History', 'Old.')"));
        ASSERT_TRUE(set->Exec("insert into advanced_info(pinfo, name, text) values(3, 'Early', 'Built early.')"));
        // The options were changed by SQL behind the object's back, so it has to read them again
        // before the screen uses them.
        set->ReadOptions();

        ExecuteCommand(u"Favorites");
        CStr row;
        row.Format(u"TestSelectRow listBox %d", app->GetFavorites().FindDb(u"Castles"));
        ExecuteCommand(row);
        ASSERT_EQ(GetTopDialog(), &app->GetFavCountyDialog());
        EXPECT_EQ(Narrow(app->GetFavExtFirstInfoDialog().m_title), "Places");
        // Row 1 is South, the county of the only place added above.
        ExecuteCommand(u"TestSelectRow listBox 1");
        ASSERT_EQ(GetTopDialog(), &app->GetFavExtListDialog());
        ExecuteCommand(u"TestSelectRow listBox 0");
        EXPECT_EQ(app->GetFavorites().GetForeignEntry().entryId, 7);

        // The pages by the command's argument.
        ExecuteCommand(u"PushFavExtDialog firstInfo");
        CFavExtFirstInfoDialog& first = app->GetFavExtFirstInfoDialog();
        ASSERT_EQ(GetTopDialog(), &first);
        // The label joins the bracketed part of the place's name with its county. The rest, "Keep
        // " with its trailing blank, serves as the title further down.
        EXPECT_EQ(Narrow(first.m_countyLabel.GetText()), "Hill (South)");
        // An unknown argument opens nothing and leaves the current page on top.
        ExecuteCommand(u"PushFavExtDialog x");
        EXPECT_EQ(GetTopDialog(), &first);
        ExecuteCommand(u"PushFavExtDialog mainInfo");
        ASSERT_EQ(GetTopDialog(), &app->GetFavExtInfoDialog());
        // The place has a single information entry, and its text opens without the selection list
        // in between.
        EXPECT_FALSE(IsDialogOpen(&app->GetFavExtSelInfoDialog()));
        EXPECT_EQ(Narrow(app->GetFavExtInfoDialog().m_pageName.GetText()), "Early");
        EXPECT_EQ(Narrow(app->GetFavExtInfoDialog().m_titleLabel.GetText()), "Keep ");
        // Closing brings the place's first page back on top before the next page is asked for.
        CloseTopDialog();
        ExecuteCommand(u"PushFavExtDialog pict");
        EXPECT_EQ(GetTopDialog(), &app->GetFavExtPictDialog());
        CloseTopDialog();
        ExecuteCommand(u"PushFavExtDialog selInfo");
        ASSERT_EQ(GetTopDialog(), &app->GetFavExtSelInfoDialog());

        // The information list's take button: the map centred on the place
        // with the destination marker, the place first of the recent
        // destinations.
        ExecuteCommand(u"TestPress btnToMap");
        EXPECT_FALSE(IsDialogResultAvailable());
        // The button was pressed on the information list, but the map view is the one held by the
        // place's first page.
        CMapView* view = first.m_mapView;
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetCenter().x.raw, GeoPointToVector12(CGeoPoint{kLat, kLon}).x.raw);
        EXPECT_EQ(view->GetCenter().y.raw, GeoPointToVector12(CGeoPoint{kLat, kLon}).y.raw);
        MapMarker marker;
        ASSERT_TRUE(view->GetRenderer().FindMapPoint(DestinationMarkerId(), marker));
        EXPECT_TRUE(marker.visible);
        EXPECT_EQ(marker.position.lat, kLat);
        // Index 0 is the most recent destination.
        EXPECT_EQ(Narrow(CRecentDestinations::Instance().GetName(0)), "Keep ");
        EXPECT_EQ(Narrow(CRecentDestinations::Instance().GetIcon(0)), "icon_fav");
    };
    EXPECT_EQ(app->RunApp(), 0);
}
// The kit's sample set: Alameda County's first place taken three ways.
TEST_F(AppForeignPois, KitPlaceIsPickedRoutedOrShownOnTheMap)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CFavoritesStore& store = app->GetFavorites();
        PlacesSetOptions sample;
        sample.osmPath = kDefaultOakland;
        // The file is written into the store's own folder, where the scan below picks it up; until
        // then the store does not know the set.
        sample.outPath = WideToUtf8String(store.GetFolder()) + "West Oakland places";
        sample.nameSuffix = u" (Oakland)";
        sample.county = "Alameda County";
        int count = 0;
        std::string error;
        ASSERT_TRUE(WritePlacesSet(sample, count, error)) << error;
        store.ScanFolder();
        const i32 position = store.FindDb(u"West Oakland places");
        // A negative position means the set was not found, and it would make a useless row number
        // below.
        ASSERT_GE(position, 0);

        // Destination -> Favourites -> the set -> Alameda County -> its first place.
        auto open = [&] {
            // A failed ASSERT only leaves this lambda, not the test, so each call is wrapped in
            // ASSERT_NO_FATAL_FAILURE to stop there.
            ExecuteCommand(u"Favorites");
            CStr row;
            row.Format(u"TestSelectRow listBox %d", position);
            ExecuteCommand(row);
            ASSERT_EQ(GetTopDialog(), &app->GetFavCountyDialog());
            ASSERT_EQ(Narrow(app->GetFavCountyDialog().m_listBox.GetItems().at(0)), "Alameda County");
            ExecuteCommand(u"TestSelectRow listBox 0");
            ASSERT_EQ(GetTopDialog(), &app->GetFavExtListDialog());
            ExecuteCommand(u"TestSelectRow listBox 0");
            ExecuteCommand(u"PushFavExtDialog firstInfo");
            ASSERT_EQ(GetTopDialog(), &app->GetFavExtFirstInfoDialog());
        };
        CFavExtFirstInfoDialog& first = app->GetFavExtFirstInfoDialog();
        ASSERT_NO_FATAL_FAILURE(open());
        // Name and position are copied, because the page is filled anew each time the place is
        // opened and all three ways compare against them.
        const CStr name = first.m_entryName;
        const CGeoPoint at = first.m_position;
        ASSERT_FALSE(name.IsEmpty());
        EXPECT_NE(at.lat, CGeoPoint::kUnset);

        // A pick of kind 8 takes it.
        SetPickMode(true, /*runMenuCommands=*/false);
        CurrentPickRequest().acceptedKinds = 8;
        CurrentPickRequest().flags = kPickKeep;
        ExecuteCommand(u"TestPress btnToMap");
        CGeoPoint picked;
        CStr t1, t2;
        ASSERT_TRUE(TakePickedLocation(picked, t1, t2));
        EXPECT_EQ(picked.lat, at.lat);
        EXPECT_EQ(picked.lon, at.lon);
        // The second text carries the place's name.
        EXPECT_EQ(Narrow(t2), Narrow(name));
        // Clearing the flags and emptying the stack lets the next way start from the same state; a
        // pick left on would take the place again.
        ResetPicks();
        while (!IsDialogStackEmpty())
            CloseTopDialog();

        // A wanted destination: the result, which the application takes as
        // the route's destination.
        ASSERT_NO_FATAL_FAILURE(open());
        SetDestinationWanted(true);
        ExecuteCommand(u"TestPress btnToMap");
        // Taking the place uses up the request, so the flag is down again.
        EXPECT_FALSE(IsDestinationWanted());
        // Guards the back() below, which must not be called on an empty list.
        ASSERT_FALSE(g_routePlan.Get().points.empty());
        const RoutePoint& destination = g_routePlan.Get().points.back();
        EXPECT_EQ(Narrow(destination.icon), "ico_favorites");
        EXPECT_EQ(Narrow(destination.text), Narrow(name));
        EXPECT_EQ(destination.position.lat, at.lat);
        EXPECT_EQ(destination.position.lon, at.lon);
        ResetPicks();
        while (!IsDialogStackEmpty())
            CloseTopDialog();

        // Otherwise the map, centred there with the marker; the place heads
        // the recent destinations.
        ASSERT_NO_FATAL_FAILURE(open());
        // No pick and no wanted destination are set this time, which leaves the map as the target.
        ExecuteCommand(u"TestPress btnToMap");
        EXPECT_FALSE(IsDialogResultAvailable());
        CMapView* view = first.m_mapView;
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetCenter().x.raw, GeoPointToVector12(at).x.raw);
        EXPECT_EQ(view->GetCenter().y.raw, GeoPointToVector12(at).y.raw);
        MapMarker marker;
        ASSERT_TRUE(view->GetRenderer().FindMapPoint(DestinationMarkerId(), marker));
        EXPECT_TRUE(marker.visible);
        EXPECT_EQ(marker.position.lon, at.lon);
        EXPECT_EQ(Narrow(CRecentDestinations::Instance().GetName(0)), Narrow(name));
        // The recent destinations use a different icon name from the route point above, "icon_fav"
        // against "ico_favorites".
        EXPECT_EQ(Narrow(CRecentDestinations::Instance().GetIcon(0)), "icon_fav");
    };
    EXPECT_EQ(app->RunApp(), 0);
}
} // namespace
