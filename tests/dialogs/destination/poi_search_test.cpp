// The point-of-interest search on the kit's West Oakland map, with the
// application in-process: the "PointsOfInterest" command, the category
// choice, the search in a municipality (groups, the group's points, typed
// filtering and the keys that continue a name), near an address, near the
// vehicle and near the destination, and where a chosen point goes.
#include "dialogs/destination/poi_search_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "poi/poi_categories.h"
#include "render/map_renderer.h"
#include "routeplan/route_plan.h"
#include "scene/map_view.h"
#include "shell/screen_metrics.h"
#include "tests/dialogs/destination/destination_env.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace
{
// The kit's categories of the West Oakland points used here.
constexpr i32 kSight = 7376;
constexpr i32 kPostOffice = 7324;
// 7th Street 1612 (Revolution Cafe's address) in the kit's records.
constexpr CGeoPoint kSeventhStreet1612(136102560, -440274464);

class PoiSearch : public DestinationTest
{
protected:
    void TearDown() override
    {
        ReleasePickHandler();
        g_routePlan.Get().points.clear();
        CRecentDestinations::Instance().Clear();
        DestinationTest::TearDown();
    }
    CPoiSearchDialog& Poi() { return app->GetPoiSearchDialog(); }
    void SelectUsa()
    {
        ASSERT_EQ(app->GetGeocoder().SelectCountryByName(u"usa"), 1);
        g_addrCountry.Set(app->GetGeocoder().GetSelectedCountryIndex());
    }
    std::vector<std::string> Rows(u32 count)
    {
        std::vector<std::string> out;
        for (u32 i = 0; i < count; i++)
        {
            CStr text;
            const u32 row = List().m_itemIds.empty() ? List().m_firstItem + i : List().m_itemIds[i];
            Poi().GetRowText(row, &text);
            out.push_back(Narrow(text));
        }
        return out;
    }
    static void Click(CControl* control) { CSignal::EmitNoArgs(control->m_onClicked); }
};
} // namespace

TEST_F(PoiSearch, TheCommandChoosesTheCategoryAndTheMode)
{
    struct Case
    {
        const char16_t* argument;
        bool shown;
        bool wanted;
        u32 flags;
        bool pickMode;
    };
    const Case cases[] = {
        {u"7376", true, false, 1, false},         {u"7376 dest", true, true, 2, false},
        {u"7376 CHOOSE", true, false, kPickKeep, true}, {u"7376 SPECIAL", true, false, 1, false},
        {u"9998", false, false, 1, false},        {u"abc", false, false, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(CStr(c.argument)));
        NewApp();
        RunSteps({[&] {
            ExecuteCommand((CStr(u"PointsOfInterest ") + c.argument).GetString());
            EXPECT_EQ(GetTopDialog() == &Poi(), c.shown);
            EXPECT_EQ(IsDestinationWanted(), c.wanted);
            EXPECT_EQ(CurrentPickRequest().flags, c.flags);
            EXPECT_EQ(CurrentPickRequest().acceptedKinds, 4u);
            EXPECT_EQ(IsPickMode(), c.pickMode);
            if (c.shown)
            {
                EXPECT_EQ(Narrow(Poi().m_categoryName), "Sight");
                EXPECT_EQ(Poi().m_categoryId, kSight);
            }
            SetPickMode(false, false);
            return true;
        }});
    }
}

TEST_F(PoiSearch, SelectCategoryByIdTakesTheFirstSearchableEntry)
{
    RunSteps({[&] {
        const std::vector<i32> saved = g_poiFlags.Get();
        const std::vector<CStr> savedNames = g_poiNames.Get();
        const i32 searchable = static_cast<i32>(0x80000000u | 7376u);
        g_poiNames.Set({CStr(u"First"), CStr(u"Second"), CStr(u"Plain")});
        g_poiFlags.Set({searchable, searchable, 7377});
        EXPECT_EQ(Narrow(Poi().SelectCategoryById(u"7376")), "First");
        EXPECT_EQ(Poi().m_selectedIndex, 0);
        EXPECT_EQ(Narrow(Poi().SelectCategoryById(u"  +7376x")), "First");
        // Without bit 31 nothing is returned, but the index moves.
        EXPECT_EQ(Narrow(Poi().SelectCategoryById(u"7377")), "");
        EXPECT_EQ(Poi().m_selectedIndex, 2);
        EXPECT_EQ(Narrow(Poi().SelectCategoryById(u"1")), "");
        EXPECT_EQ(Poi().m_selectedIndex, 2);
        g_poiFlags.Set({static_cast<i32>(7376u)});
        EXPECT_EQ(Narrow(Poi().SelectCategoryById(u"7376")), "");
        g_poiFlags.Set(saved);
        g_poiNames.Set(savedNames);
        return true;
    }});
}

TEST_F(PoiSearch, InAMunicipalityTheGroupListsItsPointsAndTypingNarrowsThem)
{
    SetMaxFrames(120);
    std::vector<std::string> groups;
    std::vector<std::string> points;
    std::vector<std::string> typed;
    std::set<char16_t> letters;
    RunSteps({
        [&] {
            SelectUsa();
            ExecuteCommand(u"PointsOfInterest 7376");
            EXPECT_EQ(GetTopDialog(), &Poi());
            Click(&Poi().m_mapButton);
            EXPECT_EQ(GetTopDialog(), &Address());
            EXPECT_TRUE(Address().m_cityOnlyMode);
            return true;
        },
        [&] {
            // The address dialog's municipality button opens the groups.
            Click(&Address().m_citySel);
            return true;
        },
        [&] {
            if (GetTopDialog() != &List())
                return false;
            EXPECT_EQ(Poi().m_listKind, 0);
            groups = Rows(List().m_itemCount);
            // The only group is picked as a user taps it.
            List().SelectRow(0);
            return true;
        },
        [&] {
            if (GetTopDialog() != &List() || Poi().m_listKind != 1)
                return false;
            points = Rows(List().m_itemCount);
            // Back to the typing screen (back itself returns to the groups).
            Click(List().GetControlByName(u"typeButton"));
            return true;
        },
        [&] {
            if (GetTopDialog() != &Lookup())
                return false;
            ExecuteCommand(u"TestKeys b");
            return true;
        },
        // One match already: the list opens by itself; the user goes back
        // to the typing and adds "l".
        [&] {
            if (GetTopDialog() != &List())
                return false;
            Click(List().GetControlByName(u"typeButton"));
            return true;
        },
        [&] {
            if (GetTopDialog() != &Lookup())
                return false;
            ExecuteCommand(u"TestKeys l");
            return true;
        },
        [&] {
            if (GetTopDialog() != &List())
                return false;
            typed = Rows(List().m_itemCount);
            Click(List().GetControlByName(u"typeButton"));
            return true;
        },
        [&] {
            if (GetTopDialog() != &Lookup())
                return false;
            EXPECT_EQ(Narrow(Lookup().GetEdit().GetText()), "bl");
            letters = EnabledLetters();
            return true;
        },
    });
    EXPECT_EQ(groups, (std::vector<std::string>{"Oakland [California]"}));
    std::vector<std::string> names;
    for (const std::string& p : points)
        names.push_back(p.substr(0, p.find("\\[")));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Black Panther Mural", "One Love West Africa Mural", "Shorey House",
                                               "Western Service Workers Association Mural"}));
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].substr(0, typed[0].find("\\[")), "Black Panther Mural");
    // Only the key that continues "bl" (and backspace) is left.
    EXPECT_TRUE(letters.count(u'A'));
    for (char16_t c : {u'B', u'L', u'O', u'S', u'W'})
        EXPECT_FALSE(letters.count(c)) << static_cast<char>(c);
}

TEST_F(PoiSearch, NearAnAddressBothPostOfficesAreListedByDistance)
{
    RunSteps({[&] {
        SelectUsa();
        ExecuteCommand(u"PointsOfInterest 7324");
        Click(&Poi().m_nearAddressButton);
        EXPECT_EQ(GetTopDialog(), &Address());
        EXPECT_TRUE(Poi().m_waitingForAddress);
        // The address dialog answers with the chosen address (an older
        // result's second position does not count).
        SetDialogResultEx(CGeoPoint(1, 1), CGeoPoint(2, 2), u"x", u"y");
        CGeoPoint p;
        CStr t1, t2;
        TakeDialogResult(p, t1, t2);
        RunCommand(u"CloseDialog");
        SetDialogResult(kSeventhStreet1612, u"icon_addr", u"Oakland, 7th Street 1612");
        return true;
    },
              [&] {
                  if (Poi().m_waitingForAddress)
                      return false;
                  EXPECT_EQ(Poi().m_listKind, 4);
                  EXPECT_EQ(Poi().m_searchPoint, kSeventhStreet1612);
                  return GetTopDialog() == &List();
              },
              [&] {
                  EXPECT_EQ(Poi().m_results.size(), 2u);
                  if (Poi().m_results.size() != 2)
                      return true;
                  const std::vector<std::string> rows = Rows(2);
                  // About 230 m and 240 m from the address.
                  EXPECT_EQ(rows[0], "Oakland Main Post Office\\[0.2 km]");
                  EXPECT_EQ(rows[1], "Oakland Main Post Office\\[0.2 km]");
                  EXPECT_NE(Poi().m_results[0].position, Poi().m_results[1].position);
                  EXPECT_LT(Poi().m_results[0].distance, Poi().m_results[1].distance);
                  return true;
              },
              [&] {
                  // The rows are filled one per tick; each shows the
                  // category's icon, which the list's skin does not name.
                  CCustomButton& row = List().GetRowButton(1);
                  if (!row.IsShown())
                      return false;
                  const std::string icon = Narrow(row.MapImageName(u"btn_contents"));
                  EXPECT_TRUE(icon == "$7324" || icon == "sett_poi_7324") << icon;
                  EXPECT_NE(row.FindImage(u"btn_contents"), nullptr) << icon;
                  EXPECT_NE(List().GetRowButton(0).FindImage(u"btn_contents_p"), nullptr);
                  // Back from the list: the address dialog again.
                  Click(List().GetControlByName(u"backButton"));
                  return true;
              },
              [&] {
                  if (GetTopDialog() == &Lookup())
                      Click(&Lookup().GetBackButton());
                  return GetTopDialog() == &Address() && Poi().m_waitingForAddress;
              }});
}

// An address chosen for a search near it comes back to the search: the
// application's copy of the want-destination flag is saved and cleared while
// the search waits, so no route-type question comes up and the route plan is
// left alone. "PushPoiLookup" (posted by a route-type question left without a
// choice) counts only without an argument and with the address dialog's point
// held.
TEST_F(PoiSearch, AnAddressChosenNearItComesBackWithoutTheRouteQuestion)
{
    const CGeoPoint unset;
    std::vector<bool> pushed;
    bool asked = true;
    size_t planPoints = 0;
    RunSteps({[&] {
                  SelectUsa();
                  ExecuteCommand(u"PointsOfInterest 7324");
                  planPoints = g_routePlan.Get().points.size();
                  Click(&Poi().m_nearAddressButton);
                  EXPECT_TRUE(Poi().m_waitingForAddress);
                  EXPECT_TRUE(IsDestinationWanted());
                  EXPECT_FALSE(IsAppDestinationWanted());
                  RunCommand(u"CloseDialog");
                  SetDialogResult(kSeventhStreet1612, u"icon_addr", u"Oakland, 7th Street 1612");
                  asked = GetTopDialog() == &app->GetRoutingDialog();
                  struct Case
                  {
                      CGeoPoint held;
                      const char16_t* command;
                  };
                  const Case cases[] = {{kSeventhStreet1612, u"PushPoiLookup x"},
                                        {unset, u"PushPoiLookup"},
                                        {kSeventhStreet1612, u"PushPoiLookup"}};
                  for (const Case& c : cases)
                  {
                      Poi().m_pushLookup = false;
                      g_addrGeoLat.Set(c.held.lat);
                      g_addrGeoLon.Set(c.held.lon);
                      ExecuteCommand(c.command);
                      pushed.push_back(Poi().m_pushLookup);
                  }
                  Poi().m_pushLookup = false;
                  return true;
              },
              [&] {
                  if (Poi().m_waitingForAddress)
                      return false;
                  EXPECT_EQ(Poi().m_searchPoint, kSeventhStreet1612);
                  return GetTopDialog() == &List();
              },
              [&] {
                  EXPECT_EQ(Poi().m_results.size(), 2u);
                  return true;
              }});
    EXPECT_FALSE(asked);
    EXPECT_EQ(g_routePlan.Get().points.size(), planPoints);
    EXPECT_EQ(pushed, (std::vector<bool>{false, false, true}));
}

TEST_F(PoiSearch, NearTheVehicleWithTheAddressDialogsPosition)
{
    RunSteps({[&] {
                  SelectUsa();
                  ExecuteCommand(u"PointsOfInterest 7376");
                  Address().m_lastGpsPosition = kSeventhStreet1612;
                  Address().m_lastGpsPositionValid = 1;
                  Address().m_lastGpsPositionTick = plat::TickMs();
                  return true;
              },
              [&] {
                  EXPECT_TRUE(Poi().m_nearButton.IsEnabled());
                  Click(&Poi().m_nearButton);
                  EXPECT_EQ(Poi().m_listKind, 2);
                  EXPECT_EQ(Poi().m_results.size(), 4u);
                  return GetTopDialog() == &List();
              },
              [&] {
                  const std::vector<std::string> rows = Rows(4);
                  EXPECT_EQ(rows[0].substr(0, rows[0].find("\\[")), "Western Service Workers Association Mural");
                  for (size_t i = 1; i < Poi().m_results.size(); i++)
                      EXPECT_LE(Poi().m_results[i - 1].distance, Poi().m_results[i].distance);
                  return true;
              }});
}

TEST_F(PoiSearch, NearTheDestinationNeedsARouteOfTwoPoints)
{
    struct Case
    {
        u32 points;
        bool enabled;
    };
    for (const Case& c : {Case{1, false}, Case{2, true}})
    {
        SCOPED_TRACE(c.points);
        NewApp();
        ResetAddressVars();
        RunSteps({[&] {
                      SelectUsa();
                      g_routePlan.Get().points.clear();
                      for (u32 i = 0; i < c.points; i++)
                      {
                          RoutePoint p;
                          p.position = i == 0 ? CGeoPoint(136000000, -440000000) : kSeventhStreet1612;
                          g_routePlan.Get().points.push_back(p);
                      }
                      ExecuteCommand(u"PointsOfInterest 7324");
                      return true;
                  },
                  [&] {
                      EXPECT_TRUE(Poi().m_nearFinishButton.IsVisible());
                      EXPECT_EQ(Poi().m_nearFinishButton.IsEnabled(), c.enabled);
                      Poi().m_listKind = 2;
                      Poi().m_results.clear();
                      Poi().OnNearFinishButton();
                      EXPECT_EQ(Poi().m_listKind, c.enabled ? 4 : 2);
                      EXPECT_EQ(Poi().m_results.size(), c.enabled ? 2u : 0u);
                      if (c.enabled)
                          EXPECT_EQ(Poi().m_searchPoint, kSeventhStreet1612);
                      return true;
                  }});
    }
}

TEST_F(PoiSearch, AChosenPointGoesToThePickOrTheMap)
{
    struct Case
    {
        bool pick;
    };
    // (A kept pick of "CHOOSE" stays after it is taken: the map case first.)
    for (const Case& c : {Case{false}, Case{true}})
    {
        SCOPED_TRACE(c.pick);
        NewApp();
        ResetAddressVars();
        CGeoPoint picked;
        CGeoPoint picked2(5, 5);
        RunSteps({[&] {
            SelectUsa();
            ExecuteCommand(c.pick ? u"PointsOfInterest 7376 CHOOSE" : u"PointsOfInterest 7376");
            // The application's own handler (it asks what to do) is not wanted here.
            ReleasePickHandler();
            const CVector3 before = app->GetNavDialog()->GetMapView().GetCenter();
            // The group's points of Oakland, as the municipality choice opens them.
            Poi().m_category = kSight;
            Poi().m_forceOpenGroup = true;
            Poi().OpenGroup(0);
            EXPECT_EQ(Poi().m_listKind, 1);
            CStr text;
            Poi().GetRowText(0, &text);
            Poi().OnResultChosen(0);
            SearchResultRecord r;
            app->GetGeocoder().GetPoiInGroup(0, kSight, 0, &r);
            const CGeoPoint where(r.latitude, r.longitude);
            CStr t1, t2;
            const bool took = TakePickedLocation(picked, picked2, t1, t2);
            EXPECT_EQ(took, c.pick);
            CMapView& view = app->GetNavDialog()->GetMapView();
            if (c.pick)
            {
                EXPECT_EQ(picked, where);
                EXPECT_FALSE(picked2.IsSet());
                EXPECT_EQ(view.GetCenter(), before);
            }
            else
            {
                EXPECT_EQ(view.GetCenter().x.raw, GeoPointToVector12(where).x.raw);
                EXPECT_EQ(view.GetCenter().y.raw, GeoPointToVector12(where).y.raw);
                MapMarker marker;
                EXPECT_TRUE(view.GetRenderer().FindMapPoint(Address().GetDestinationMarkerId(), marker));
                EXPECT_EQ(marker.position, where);
                EXPECT_TRUE(marker.visible);
            }
            // The point heads the recent destinations.
            CRecentDestinations& recent = CRecentDestinations::Instance();
            EXPECT_EQ(Narrow(recent.GetName(0)), Narrow(r.name));
            EXPECT_EQ(Narrow(recent.GetIcon(0)), "ico_poi_7376");
            SetPickMode(false, false);
            return true;
        }});
    }
}

TEST_F(PoiSearch, EveryMenuCategoryOfTheKitsDataOpensAList)
{
    // The menu's codes of the kinds of place West Oakland has.
    const i32 carried[] = {7369, 7377, 7339, 7324, 9361, 7376};
    RunSteps({[&] {
        SelectUsa();
        for (i32 code : carried)
        {
            SCOPED_TRACE(code);
            CStr id;
            id.Format(u"%d", code);
            EXPECT_FALSE(Poi().SelectCategoryById(id).IsEmpty());
            Poi().StartSearch(-1);
            EXPECT_EQ(Poi().m_listKind, 0);
            EXPECT_GT(Poi().m_rowCount, 0);
            EXPECT_GT(app->GetGeocoder().GetPoiGroupSize(static_cast<u32>(code), 0), 0);
        }
        Poi().m_listPending = false;
        return true;
    }});
    // The address file's own reader lists the points under those codes.
    const std::string command =
        "python3 " VQ_SOURCE_DIR "/tools/addresswrite/gcdb_dump.py '" + DestinationKitMaps().folder + "/usa.gc'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    std::set<i32> categories;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("P\t", 0) != 0)
            continue;
        std::istringstream fields(line);
        std::string tag, index, id, municipality, category;
        std::getline(fields, tag, '\t');
        std::getline(fields, index, '\t');
        std::getline(fields, id, '\t');
        std::getline(fields, municipality, '\t');
        std::getline(fields, category, '\t');
        categories.insert(std::stoi(category));
        if (line.find("Black Panther Mural") != std::string::npos)
            EXPECT_EQ(category, "7376");
    }
    std::set<i32> expected(std::begin(carried), std::end(carried));
    expected.insert(7004); // cafes keep a number of their own
    EXPECT_EQ(categories, expected);
}

// "In a municipality": the two parking codes of the street-less address form
// open the address screen without its street (the house-number step put off,
// the destination flag left alone); another category opens it for a town
// alone.
TEST_F(PoiSearch, TheTwoParkingCodesOpenTheStreetLessAddressForm)
{
    struct Case
    {
        const char16_t* code;
        bool streetLess;
    };
    const Case cases[] = {{u"7383", true}, {u"7356", true}, {u"7376", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(CStr(c.code)));
        NewApp();
        RunSteps({[&] {
            const std::vector<i32> saved = g_poiFlags.Get();
            const std::vector<CStr> savedNames = g_poiNames.Get();
            g_poiNames.Set({CStr(u"Car park"), CStr(u"Park and ride"), CStr(u"Sight")});
            g_poiFlags.Set({static_cast<i32>(0x80000000u | 7383u), static_cast<i32>(0x80000000u | 7356u),
                            static_cast<i32>(0x80000000u | 7376u)});
            SelectUsa();
            ExecuteCommand((CStr(u"PointsOfInterest ") + c.code).GetString());
            EXPECT_EQ(GetTopDialog(), &Poi());
            Click(&Poi().m_mapButton);
            EXPECT_EQ(GetTopDialog(), &Address());
            EXPECT_EQ(Address().m_cityOnlyMode, !c.streetLess);
            EXPECT_EQ(Address().m_deferHouseNumberStep, c.streetLess);
            EXPECT_EQ(Address().m_noSetWantDest, c.streetLess);
            EXPECT_EQ(Address().m_streetSel.IsVisibleAndEnabled(), !c.streetLess);
            g_poiFlags.Set(saved);
            g_poiNames.Set(savedNames);
            return true;
        }});
    }
}

// A municipality chosen for a category it has points of opens its group;
// for a category it has none of, nothing opens.
TEST_F(PoiSearch, AMunicipalityWithoutPointsOfTheCategoryOpensNothing)
{
    RunSteps({[&] {
        SelectUsa();
        CGeocoder& geocoder = app->GetGeocoder();
        i32 oakland = -1;
        for (u32 m = 0; m < geocoder.GetMunicipalityCount() && oakland < 0; m++)
        {
            MunicipalityRecord record;
            if (geocoder.GetMunicipality(m, &record) && Narrow(record.name) == "Oakland")
                oakland = static_cast<i32>(m);
        }
        EXPECT_GE(oakland, 0);
        for (const u32 category : {static_cast<u32>(kSight), 9998u})
        {
            SCOPED_TRACE(category);
            Poi().m_category = category;
            Poi().m_listKind = 0;
            Poi().m_groupIndex = -1;
            Poi().m_listPending = false;
            Poi().m_rowCount = 0;
            Poi().OnCityChosen(oakland);
            const bool opened = category == static_cast<u32>(kSight);
            EXPECT_EQ(Poi().m_listKind, opened ? 1 : 0);
            EXPECT_EQ(Poi().m_listPending, opened);
            EXPECT_EQ(Poi().m_groupIndex >= 0, opened);
            EXPECT_EQ(Poi().m_rowCount > 0, opened);
        }
        return true;
    }});
}

// Up to six results open the list by themselves (within the screen's rows);
// seven or more never do: the count is shown and OK lists them.
TEST_F(PoiSearch, SevenMatchesNeverOpenTheListByThemselves)
{
    RunSteps({[&] {
        ExecuteCommand(u"PointsOfInterest 7376");
        EXPECT_EQ(GetTopDialog(), &Poi());
        const i32 limit = static_cast<i32>(CFinalSelectDialog::RowsPerPageForClass(GetScreenClass()));
        EXPECT_GE(limit, 6);
        for (const i32 count : {7, 20, 1, 6})
        {
            SCOPED_TRACE(count);
            ShowDialog(&Lookup());
            Poi().PublishRows(count, 0);
            EXPECT_EQ(GetTopDialog() == &List(), count <= 6);
            EXPECT_EQ(Lookup().m_resultCount, count);
            EXPECT_EQ(Narrow(Lookup().GetCountLabel().GetText()), std::to_string(count));
            EXPECT_TRUE(Lookup().GetOkButton().IsEnabled());
            if (GetTopDialog() == &List())
                ExecuteCommand(u"CloseDialog");
        }
        return true;
    }});
}

// A typed text that matches no point leaves backspace; on a code page 1251
// database also the Latin keys that may continue a transliterated letter
// ("MOZ" may go on to "MOZH", Ж), on another database nothing more.
TEST_F(PoiSearch, NothingMatchingLeavesBackspaceAndTheTransliterationKeys)
{
    struct Case
    {
        u32 codePage;
        bool hEnabled;
    };
    for (const Case& c : {Case{1251, true}, Case{1250, false}})
    {
        SCOPED_TRACE(c.codePage);
        NewApp();
        RunSteps({[&] {
            const std::string path = dir.Path(c.codePage == 1251 ? "rus.gc" : "cze.gc");
            EXPECT_TRUE(WriteMadeAddresses(path, {{u"ОМСК", -1, {}}}, c.codePage));
            ExecuteCommand(u"PointsOfInterest 7376");
            EXPECT_EQ(GetTopDialog(), &Poi());
            EXPECT_EQ(app->GetGeocoder().Open(Utf8ToWide(CStrA(path.c_str()))), 1);
            Poi().m_listKind = 2;
            PoiHit hit;
            hit.label = u"ОМСК";
            Poi().m_results = {hit};
            ShowDialog(&Lookup());
            Poi().OnTextChanged(u"MOZ");
            EXPECT_EQ(Lookup().m_resultCount, 0);
            EXPECT_EQ(Narrow(Lookup().GetCountLabel().GetText()), "0");
            EXPECT_EQ(KeyEnabled(u'H'), c.hEnabled);
            for (char16_t l : {u'A', u'M', u'O', u'S'})
                EXPECT_FALSE(KeyEnabled(l)) << static_cast<char>(l);
            return true;
        }});
    }
}
