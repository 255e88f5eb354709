// The favourites screens in the running application: the commands
// "Favorites" (its pick modes), "FavList" and "FavPoint", the test aids
// "TestFavInfo" and "TestSelectRow", the information page's OK reaching the
// final selection, and a favourite chosen from the list shown on the map.
#include "core/text_convert.h"
#include "dialogs/destination/destination_handover.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/dialog_stack.h"
#include "render/map_renderer.h"
#include "scene/map_view.h"
#include "shell/command.h"
#include "shell/want_destination.h"
#include "tests/shell/app/app_test_env.h"

namespace
{
// Opens the favourites screens by command inside a running application and follows a choice from
// the list of sets to the map. The commands leave their pick mode, request flags, label and
// destination flags in state shared by the process, and the dialogs act on that state when a row
// is chosen. It outlives the application object, so it is cleared before the base SetUp and again
// after the base TearDown. Within a test the scripts do all their work in frame 0.
class AppFavoritesDialogs : public AppTest
{
protected:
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
    // Brings back the state of plain browsing: no destination wanted, no pick mode, no handler, an
    // empty request and the "show on map" label. The false argument switches the mode without
    // running the menu commands.
    static void ResetPicks()
    {
        SetDestinationWanted(false);
        SetDestinationRequest(false);
        SetPickMode(false, /*runMenuCommands=*/false);
        ReleasePickHandler();
        CurrentPickRequest() = PickRequest();
        SetPickLabel(u"dlg_address_showmap");
    }
};

// Gives UTF-8, so that failed comparisons print readable text.
std::string Narrow(const CStr& text)
{
    return WideToUtf8String(text);
}

TEST_F(AppFavoritesDialogs, FavoritesCommandSetsThePickByItsArgument)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        // CHOOSE alone turns pick mode on. SPECIAL shares its label but leaves the mode off, and
        // dest alone marks a destination as wanted and requested.
        const struct
        {
            const char16_t* command;
            bool pickMode;
            u32 flags;
            bool wanted;
            bool request;
            const char* label;
        } cases[] = {
            {u"Favorites CHOOSE", true, kPickKeep, false, false, "dlg_address_choose"},
            {u"Favorites SPECIAL", false, 1, false, false, "dlg_address_choose"},
            {u"Favorites dest", false, 2, true, true, "dlg_address_showmap"},
            {u"Favorites", false, 1, false, false, "dlg_address_showmap"},
        };
        for (const auto& c : cases)
        {
            // Without this, the flags set by the dest case would still be up in the last case,
            // which expects them down.
            ResetPicks();
            ExecuteCommand(c.command);
            EXPECT_EQ(GetTopDialog(), &app->GetFavoritesDialog()) << Narrow(c.command);
            EXPECT_EQ(IsPickMode(), c.pickMode) << Narrow(c.command);
            EXPECT_EQ(CurrentPickRequest().flags, c.flags) << Narrow(c.command);
            EXPECT_EQ(CurrentPickRequest().acceptedKinds, 8u) << Narrow(c.command);
            EXPECT_EQ(IsDestinationWanted(), c.wanted) << Narrow(c.command);
            EXPECT_EQ(IsDestinationRequest(), c.request) << Narrow(c.command);
            EXPECT_EQ(Narrow(GetPickLabel()), c.label) << Narrow(c.command);
            // Loops rather than closing once, so the next case does not start with this dialog
            // still on top.
            while (GetTopDialog() == &app->GetFavoritesDialog())
                CloseTopDialog();
        }
        ResetPicks();
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppFavoritesDialogs, FavListTakesTheSelectedSetAndFavPointShowsTheEditorAsItIs)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CFavoritesStore& store = app->GetFavorites();
        // Asking for both names makes sure the store has at least two sets, so that row 1 exists
        // below.
        ASSERT_NE(store.GetDb(u"Alpha"), nullptr);
        ASSERT_NE(store.GetDb(u"Beta"), nullptr);
        ExecuteCommand(u"Favorites");
        CFavoritesDialog& sets = app->GetFavoritesDialog();
        // No selection, and a row beyond the sets: nothing.
        sets.GetList().SelectItem(-1);
        ExecuteCommand(u"FavList");
        EXPECT_EQ(GetTopDialog(), &sets);
        // The count is forced up so that the list can hold row 4, which has no set behind it. The
        // command must check the row against the store and not trust the list.
        sets.GetList().GetItemModel().m_count = 5;
        sets.GetList().SelectItem(4);
        ExecuteCommand(u"FavList");
        EXPECT_EQ(GetTopDialog(), &sets);
        // Brings the list back in line with the store after the forced count.
        sets.Refresh();
        // Choosing a row opens the type page, and the row stays selected underneath for FavList to
        // use.
        ExecuteCommand(u"TestSelectRow listBox 1");
        EXPECT_EQ(GetTopDialog(), &app->GetFavTypeDialog());
        ExecuteCommand(u"FavList");
        EXPECT_EQ(GetTopDialog(), &app->GetFavListDialog());
        EXPECT_EQ(app->GetFavListDialog().GetCurrentSet(), store.GetDbAt(1));

        // The text is put straight into the editor: had the command filled or cleared the fields,
        // it would be gone.
        app->GetFavPointDialog().m_nameEdit.SetText(CStr(u"as it was"));
        ExecuteCommand(u"FavPoint");
        EXPECT_EQ(GetTopDialog(), &app->GetFavPointDialog());
        EXPECT_EQ(Narrow(app->GetFavPointDialog().m_nameEdit.GetText()), "as it was");
        while (!IsDialogStackEmpty())
            CloseTopDialog();
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppFavoritesDialogs, InfoPageFromAFavouriteAndAChosenFavouriteCentresTheMap)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CFavoritesDb* set = app->GetFavorites().GetDb(u"Trip");
        ASSERT_NE(set, nullptr);
        FavoriteRecord r;
        r.name = u"Harbour";
        r.address = u"Main St 12\nOakland";
        // Coordinates are whole numbers with 3600000 to the degree: 1800000 is half a degree,
        // giving 52.5000, and 1440000 is 0.4, giving 13.4000 for the longitude.
        r.lat = 52 * 3600000 + 1800000;
        r.lon = 13 * 3600000 + 1440000;
        ASSERT_TRUE(set->AddFavorite(r));
        ExecuteCommand(u"TestFavInfo Trip 1");
        CFavInfoDialog& info = app->GetFavInfoDialog();
        ASSERT_EQ(GetTopDialog(), &info);
        ASSERT_EQ(info.m_lines.size(), 7u);
        EXPECT_EQ(Narrow(info.m_lines[1].caption), "Address");
        // The line break stored in the address comes out as a comma and a blank.
        EXPECT_EQ(Narrow(JoinInfoLines(info.m_lines[1].value)), "Main St 12, Oakland");
        EXPECT_EQ(Narrow(info.m_lines[5].value), "52.5000");
        EXPECT_EQ(Narrow(info.m_lines[6].value), "13.4000");
        CloseTopDialog();

        // Find -> Favourites -> the set -> List -> the favourite: the map is
        // centred on it with the destination marker there.
        ExecuteCommand(u"SetDestAddr SPECIAL");
        ExecuteCommand(u"Favorites SPECIAL");
        CStr selectTrip;
        // The row is looked up by name because it depends on which other sets the store holds.
        selectTrip.Format(u"TestSelectRow listBox %d", app->GetFavorites().FindDb(u"Trip"));
        ExecuteCommand(selectTrip);
        ASSERT_EQ(GetTopDialog(), &app->GetFavTypeDialog());
        ExecuteCommand(u"FavList");
        ASSERT_EQ(GetTopDialog(), &app->GetFavListDialog());
        // With neither a wanted destination nor pick mode, the choice below goes to the map.
        EXPECT_FALSE(IsDestinationWanted());
        EXPECT_FALSE(IsPickMode());
        EXPECT_EQ(app->GetFavListDialog().m_listBox.m_count, 1);
        ExecuteCommand(u"TestSelectRow listBox 0");
        // The result has already been taken by the application when the command returns.
        EXPECT_FALSE(IsDialogResultAvailable());
        CMapView* view = app->GetFavListDialog().m_mapView;
        ASSERT_NE(view, nullptr);
        // Both sides go through the same conversion, so the raw values can be compared exactly.
        EXPECT_EQ(view->GetCenter().x.raw, GeoPointToVector12(CGeoPoint{r.lat, r.lon}).x.raw);
        EXPECT_EQ(view->GetCenter().y.raw, GeoPointToVector12(CGeoPoint{r.lat, r.lon}).y.raw);
        MapMarker marker;
        ASSERT_TRUE(view->GetRenderer().FindMapPoint(DestinationMarkerId(), marker));
        EXPECT_TRUE(marker.visible);
        EXPECT_EQ(marker.position.lat, r.lat);
        EXPECT_EQ(marker.position.lon, r.lon);
    };
    EXPECT_EQ(app->RunApp(), 0);
}
} // namespace
