// The favourites screens on the shipped skins and English texts, over real
// set files (read back with the sqlite3 shell) and a fake clock: the sets
// list (icons, shown marks, taps, add / rename / delete through the real
// simple edit dialog, foreign sets), the information page, the searches near
// a point, the list's pages, typing delay, choosing and editing, and the
// typed coordinates.
#include "core/cvar.h"
#include "dialogs/destination/destination_handover.h"
#include "dialogs/destination/favorites_dialogs.h"
#include "dialogs/destination/recent_destinations.h"
#include "dialogs/destination/simple_edit_dialog.h"
#include "gui/dialog_result.h"
#include "gui/dialog_stack.h"
#include "platform/clock.h"
#include "poi/alert_list_dialogs.h"
#include "poi/favorites_store.h"
#include "routeplan/route_plan.h"
#include "routing/routing_state.h"
#include "shell/want_destination.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/poi/favorites_fixture.h"
#include "tools/vqpack/pack_writer.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace
{
// Stands in for the code that turns special image names into real ones. The fixture connects
// Resolve to the locator's signal, and store has to be set before a name is asked for, or the
// lookup runs with a null store.
struct SetIcons : public virtual CTrackable
{
    CFavoritesStore* store = nullptr;
    CStrA Resolve(CStr& name) { return ResolveSpecialImageName(store, nullptr, name); }
};

// Keeps the last set and title it was handed, so a test can compare them after each tap. The set
// pointer is borrowed, not owned.
struct RecordingOpener : public IForeignSetOpener
{
    void OpenForeignSet(CFavoritesDb* set, const CStr& title) override
    {
        opened = set;
        // The parameter hides the member of the same name, so this-> is needed here. The text is
        // kept as UTF-8 to compare with plain literals.
        this->title = WideToUtf8(title).GetData();
    }
    CFavoritesDb* opened = nullptr;
    std::string title;
};

// Remembers the last icon and first line and counts the calls, so a test can tell one hand-over
// from two. The third argument is ignored.
struct RecordingLine : public IDestinationLine
{
    void SetDestinationInfo(const CStr& icon, const CStr& line1, const CStr&) override
    {
        this->icon = icon;
        this->line1 = line1;
        calls++;
    }
    CStr icon, line1;
    int calls = 0;
};

struct Counter : public virtual CTrackable
{
    int calls = 0;
    void On() { ++calls; }
};

// 1/3,600,000 degree per metre north, near enough.
constexpr i32 kUnitsPerMetre = 32;
// 52 degrees in units of 1/3,600,000 degree is 187,200,000, well inside the i32 limit of
// 2,147,483,647. Whole degrees keep the expected numbers in the tests exact.
constexpr i32 kBaseLat = 52 * 3600000;
constexpr i32 kBaseLon = 13 * 3600000;

// Wires the sets list, search, result list and point editor to one store in a temporary folder, so
// that a tap in one dialog really opens the next. The wanted destination, pick mode, pick request
// and route plan live outside the fixture, so SetUp and TearDown both reset the first three, and
// SetUp empties the route plan; otherwise one test's leftovers would steer the next one's taps.
class FavoritesDialogsTest : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        m_store.SetFolder(Utf8ToWide(CStrA(m_dir.Path("favorites").c_str())));
        m_icons.store = &m_store;
        // Image names starting with "$/" can be resolved to a set's icon only while this
        // connection stands. It is held in a member so that TearDown can end it.
        m_iconConnection = CSignal::Connect(m_locator.m_onSpecialName, MakeDelegate(&m_icons, &SetIcons::Resolve));
        m_sets.m_store = &m_store;
        m_sets.m_editDialog = &m_edit;
        m_sets.m_searchDialog = &m_search;
        m_search.m_store = &m_store;
        m_search.m_listDialog = &m_list;
        m_list.m_store = &m_store;
        m_list.m_pointEditor = &m_point;
        m_list.m_routingDialog = &m_line;
        m_edit.SetSkinName(u"simple_edit");
        m_search.SetSkinName(u"fav_type");
        m_list.SetSkinName(u"fav_list");
        m_point.SetSkinName(u"fav_point");
        SetDestinationWanted(false);
        SetPickMode(false, false);
        CurrentPickRequest() = PickRequest();
        g_routePlan.Get().points.clear();
    }
    void TearDown() override
    {
        // The dialogs come off the stack first, then lose their skins, and only then does the base
        // class tear down. The dialogs are members and outlive TearDown, so they must not keep
        // skins from an environment that is already gone.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        for (CDialog* d : std::initializer_list<CDialog*>{&m_sets, &m_search, &m_list, &m_point, &m_info, &m_edit})
            d->ClearSkin();
        MenuScreenTest::TearDown();
        SetDestinationWanted(false);
        SetPickMode(false, false);
        CurrentPickRequest() = PickRequest();
        m_iconConnection.Disconnect();
    }
    // Asking the store for a name it does not have creates the set, so this both makes and
    // fetches. The store keeps the set; callers only borrow the pointer.
    CFavoritesDb* MakeSet(const char16_t* name) { return m_store.GetDb(CStr(name)); }
    // Returns void because ASSERT_TRUE needs that. A failed add leaves this helper but not the
    // calling test, which goes on with a missing favourite. Type and county are not filled in
    // here.
    static void AddAt(CFavoritesDb* set, const std::string& name, i32 lat, i32 lon)
    {
        FavoriteRecord r;
        r.name = Utf8ToWide(CStrA(name.c_str()));
        r.lat = lat;
        r.lon = lon;
        ASSERT_TRUE(set->AddFavorite(r));
    }
    // The engine's files ("/fav.png") in the skins' file system.
    void MountEngineFiles()
    {
        PackWriter pack;
        ASSERT_TRUE(pack.AddFolder(std::string(VQ_SOURCE_DIR) + "/data/engine", "")) << pack.Error();
        ASSERT_TRUE(pack.Build(m_enginePack)) << pack.Error();
        // The stream is given a pointer into m_enginePack. That buffer is a member rather than a
        // local, so its bytes are still there when this function has returned.
        ASSERT_EQ(m_fs.MountPack(u"/", new fsys::CMemoryStream(m_enginePack.data(), m_enginePack.size())),
                  fsys::PackResult::Ok);
    }
    std::string File(const char* name) { return m_dir.Path("favorites") + "/" + name; }
    // A tap released over a row, as the list reports it.
    static void TapRow(CListControl& list, i32 row)
    {
        // The click signal carries no row number, so the row must be selected before the signal is
        // sent; the other way round the handler would see the previous selection.
        list.SelectItem(row);
        CSignal::EmitNoArgs(list.m_onRowClicked);
    }
    // Paints first so that the row objects are there to read. The pointers are borrowed from the
    // list's model, and the unchecked cast holds only because this is the sets list, whose rows
    // are CFavSetItem.
    std::vector<CFavSetItem*> SetRows()
    {
        Paint();
        std::vector<CFavSetItem*> rows;
        for (CItemRow* row : m_sets.GetList().GetItemModel().Rows())
            rows.push_back(static_cast<CFavSetItem*>(row));
        return rows;
    }
    static std::string Text(const CEdit& edit) { return WideToUtf8(edit.GetText()).GetData(); }
    static std::string Name(const CStr& s) { return WideToUtf8(s).GetData(); }

    // Time moves only when a test advances it, which makes limits such as 500 against 501 ms
    // exact. Being declared before the dialogs, it is built before them and destroyed after them.
    plat::ScopedFakeClock m_clock{100000};
    TempDir m_dir;
    // Declared after the temporary folder and before the dialogs. Members are destroyed in reverse
    // order, so the dialogs, which hold pointers to the store, go first, then the store, then the
    // folder object.
    CFavoritesStore m_store;
    SetIcons m_icons;
    CConnectionPtr m_iconConnection;
    CSimpleEditDialog m_edit;
    CFavoritesDialog m_sets;
    CFavTypeDialog m_search;
    CFavListDialog m_list;
    CFavPointDialog m_point;
    CFavInfoDialog m_info;
    RecordingLine m_line;
    std::vector<u8> m_enginePack;
};
} // namespace

// One shown and one hidden set are checked on screen, toggled through their icons, and then read
// from the files by a separate shell, so a change that lived only in memory would fail.
TEST_F(FavoritesDialogsTest, SetRowsShowIconsAndShownMarksAndTheIconTogglesTheSetAtOnce)
{
    // The helper's own assertions end just the helper; this wrapper stops the test as well when
    // mounting fails.
    ASSERT_NO_FATAL_FAILURE(MountEngineFiles());
    CFavoritesDb* shown = MakeSet(u"Alpha");
    CFavoritesDb* hidden = MakeSet(u"Beta");
    hidden->SetVisible(false);
    Show(m_sets, u"favorites");
    ASSERT_EQ(m_sets.GetList().GetItemModel().m_count, 2);
    std::vector<CFavSetItem*> rows = SetRows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(Name(rows[0]->m_text.GetText()), "Alpha");
    // A set without an icon shows "/fav.png" under its own image name.
    EXPECT_NE(m_desktop.FindImage(CStr(u"$/Alpha")), nullptr);
    // A mark counts as drawn when the control holds an image named "contents". Both sets have an
    // icon, but only the shown one has that image in its check control.
    EXPECT_NE(rows[0]->m_icon.FindImage(CStr(u"contents")), nullptr);
    EXPECT_NE(rows[0]->m_check.FindImage(CStr(u"contents")), nullptr);
    EXPECT_EQ(rows[1]->m_check.FindImage(CStr(u"contents")), nullptr);
    EXPECT_FALSE(m_sets.m_addButton.IsVisible());

    // The icon hides a shown set and shows a hidden one, stored at once
    // (the dialog is left without OK).
    CSignal::EmitNoArgs(rows[0]->m_icon.m_onClicked);
    // The same row pointers are examined next without another paint, so the click itself has to
    // change the marks.
    CSignal::EmitNoArgs(rows[1]->m_icon.m_onClicked);
    EXPECT_EQ(rows[0]->m_check.FindImage(CStr(u"contents")), nullptr);
    EXPECT_NE(rows[1]->m_check.FindImage(CStr(u"contents")), nullptr);
    CloseTopDialog();
    EXPECT_EQ(Shell(File("Alpha"), "select visible from opt;"), "0");
    EXPECT_EQ(Shell(File("Beta"), "select visible from opt;"), "1");
    EXPECT_FALSE(shown->IsShown());
}

// The list opens a set on one tap while browsing. In edit mode a tap selects, and opening takes a
// second one close enough in time and on the same row.
TEST_F(FavoritesDialogsTest, BrowseTapOpensAndEditModeNeedsASecondTapOnTheSameRowWithin500Ms)
{
    MakeSet(u"Alpha");
    MakeSet(u"Beta");
    Show(m_sets, u"favorites");
    TapRow(m_sets.GetList(), 1);
    EXPECT_EQ(GetTopDialog(), &m_search);
    // Row numbers and the store's indexes run in the same order, so row 1 must hand over the set
    // at index 1.
    EXPECT_EQ(m_search.m_db, m_store.GetDbAt(1));
    CloseTopDialog();

    struct Case
    {
        u32 gap;
        i32 first, second;
        bool opens;
    };
    // The limit is inclusive: 500 ms still opens and 501 ms does not. With 100 ms the time would
    // do, but the second tap lands on another row.
    for (const Case& c : {Case{500, 0, 0, true}, Case{501, 0, 0, false}, Case{100, 0, 1, false}})
    {
        // OnShow is called by hand before OnSwitch so that every case starts from the same state.
        // Without it a second OnSwitch could leave edit mode, which the assertion below would
        // catch.
        m_sets.OnShow();
        m_sets.OnSwitch();
        ASSERT_TRUE(m_sets.IsEditMode());
        TapRow(m_sets.GetList(), c.first);
        EXPECT_EQ(GetTopDialog(), &m_sets) << "the first tap only selects";
        m_clock.Advance(c.gap);
        TapRow(m_sets.GetList(), c.second);
        EXPECT_EQ(GetTopDialog() == &m_search, c.opens) << c.gap << " ms, rows " << c.first << ", " << c.second;
        if (GetTopDialog() == &m_search)
            CloseTopDialog();
        // A full second passes, so the last tap of this case cannot pair with the first tap of the
        // next.
        m_clock.Advance(1000);
    }
}

TEST_F(FavoritesDialogsTest, SetsAreAddedRenamedAndRemovedThroughTheSimpleEditDialog)
{
    Show(m_sets, u"favorites");
    EXPECT_EQ(m_sets.GetList().GetItemModel().m_count, 0);
    m_sets.OnSwitch();
    EXPECT_TRUE(m_sets.m_addButton.IsVisibleAndEnabled());
    m_sets.OnAdd();
    ASSERT_EQ(GetTopDialog(), &m_edit);
    EXPECT_EQ(Name(m_edit.GetTitleText()), "New set of favourites");
    m_edit.GetEdit().SetText(CStr(u"Gamma"));
    m_edit.OnOkButton();
    // OK in the edit dialog only posts a command; the set is created or renamed when that command
    // runs. Checking the store before this call would see the old state.
    RunPostedCommands();
    ASSERT_EQ(m_store.GetCount(), 1);
    m_sets.OnAdd();
    m_edit.GetEdit().SetText(CStr(u"Delta"));
    m_edit.OnOkButton();
    RunPostedCommands();
    ASSERT_EQ(m_sets.GetList().GetItemModel().m_count, 2);

    // Renaming onto a taken name leaves both.
    m_sets.GetList().SelectItem(1);
    m_sets.OnEdit();
    EXPECT_EQ(Name(m_edit.GetTitleText()), "Rename the set");
    EXPECT_EQ(Text(m_edit.GetEdit()), "Gamma");
    m_edit.GetEdit().SetText(CStr(u"Delta"));
    m_edit.OnOkButton();
    RunPostedCommands();
    std::vector<CStr> names;
    m_store.GetDisplayNames(names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(Name(names[0]), "Delta");
    EXPECT_EQ(Name(names[1]), "Gamma");

    m_sets.GetList().SelectItem(1);
    m_sets.OnEdit();
    m_edit.GetEdit().SetText(CStr(u"Epsilon"));
    m_edit.OnOkButton();
    RunPostedCommands();
    // The vector still holds the two earlier names. Finding "Epsilon" at index 1 works only if
    // GetDisplayNames replaces the contents instead of appending to them.
    m_store.GetDisplayNames(names);
    EXPECT_EQ(Name(names[1]), "Epsilon");

    // A cancelled name changes nothing; the connections are gone after it.
    m_sets.OnAdd();
    m_edit.GetEdit().SetText(CStr(u"Zeta"));
    m_edit.OnBackButton();
    RunPostedCommands();
    EXPECT_EQ(m_store.GetCount(), 2);

    // Unlike adding and renaming, removing takes effect at once: the store and the list are both
    // checked without running posted commands.
    m_sets.GetList().SelectItem(0);
    m_sets.OnRemove();
    EXPECT_EQ(m_store.GetCount(), 1);
    EXPECT_EQ(m_sets.GetList().GetItemModel().m_count, 1);
}

// A set's catType decides whether a tap goes to the opener and under which title. Types 1 and 2
// get a fixed English title, while type 5 passes the set's own name.
TEST_F(FavoritesDialogsTest, ForeignSetsOpenThroughTheOpenerWithTheirTitle)
{
    for (const char16_t* name : {u"One", u"Two", u"Five"})
        MakeSet(name);
    Shell(File("One"), "update opt set catType=1;");
    Shell(File("Two"), "update opt set catType=2;");
    Shell(File("Five"), "update opt set catType=5;");
    // The types were written behind the store's back, so the sets are closed and the folder
    // scanned again to have them read from the files.
    m_store.CloseAll();
    m_store.ScanFolder();
    Show(m_sets, u"favorites");
    // Without the county screen a foreign set opens nothing.
    TapRow(m_sets.GetList(), 0);
    EXPECT_EQ(GetTopDialog(), &m_sets);

    RecordingOpener opener;
    m_sets.m_foreignOpener = &opener;
    std::vector<std::string> titles;
    for (i32 row = 0; row < 3; ++row)
    {
        TapRow(m_sets.GetList(), row);
        ASSERT_EQ(opener.opened, m_store.GetDbAt(row));
        titles.push_back(Name(m_store.GetDbAt(row)->GetDisplayName()) + ":" + opener.title);
    }
    // Name order puts Five before One and Two, although One was created first.
    EXPECT_EQ(titles, (std::vector<std::string>{"Five:Five", "One:Places", "Two:Golf courses"}));
}

TEST_F(FavoritesDialogsTest, InfoPageJoinsLinesAndOffersOkByChooseAndPickLabel)
{
    struct Case
    {
        const char16_t* value;
        const char* shown;
    };
    // Each line break becomes a comma and a blank, even at the end or when nothing stands between
    // two of them: "Oakland\n" gives "Oakland, " and two bare breaks give ", , ".
    for (const Case& c : {Case{u"Main St 12\nOakland", "Main St 12, Oakland"}, Case{u"Oakland\n", "Oakland, "},
                          Case{u"plain", "plain"}, Case{u"\n\n", ", , "}})
        EXPECT_EQ(Name(JoinInfoLines(CStr(c.value))), c.shown);

    m_info.SetSkinName(u"fav_info");
    Counter confirmed;
    CConnectionPtr connection = CSignal::Connect(m_info.m_confirmed, MakeDelegate(&confirmed, &Counter::On));
    struct Look
    {
        const char16_t* label;
        bool choose;
        bool shown;
        const char* image;
    };
    // Whether OK is shown depends on the choose argument alone; the pick label decides just the
    // button's image. The empty image names in the hidden cases are not compared.
    for (const Look& l : {Look{u"dlg_address_showmap", false, false, ""}, Look{u"dlg_address_choose", false, false, ""},
                          Look{u"dlg_address_showmap", true, true, "on_map"},
                          Look{u"dlg_address_choose", true, true, "choose"}})
    {
        // The label is set before the page is shown, and the page is closed at the end of each
        // round, so each case is laid out afresh with its own label.
        SetPickLabel(CStr(l.label));
        m_info.ShowLines({{CStr(u"Address"), CStr(u"Main St 12\nOakland")}, {CStr(u"Phone"), CStr(u"555")}}, l.choose);
        EXPECT_EQ(m_info.m_okButton.IsVisible(), l.shown);
        if (l.shown)
            EXPECT_EQ(Name(m_info.m_okButton.MapImageName(CStr(u"_btn_back"))), l.image);
        CloseTopDialog();
    }
    SetPickLabel(CStr(u"dlg_address_showmap"));
    m_info.ShowLines({{CStr(u"Address"), CStr(u"Main St 12\nOakland")}}, true);
    Paint();
    ASSERT_FALSE(m_info.m_infobox.GetItemModel().Rows().empty());
    // The first text of a pair goes to the row's main line and the second, joined, to the small
    // line. The second small line stays empty.
    auto* row = static_cast<CFavInfoItem*>(m_info.m_infobox.GetItemModel().Rows()[0]);
    EXPECT_EQ(Name(row->m_text.GetText()), "Address");
    EXPECT_EQ(Name(row->m_smallText.GetText()), "Main St 12, Oakland");
    EXPECT_TRUE(row->m_smallText2.GetText().IsEmpty());
    m_info.OnOk();
    EXPECT_EQ(confirmed.calls, 1);
    EXPECT_EQ(GetTopDialog(), &m_info) << "OK does not close";
}

// The search asks again with a growing square until five favourites are found, 500 ms have passed
// or the square covers the globe. The query hook advances the fake clock, so each of the three
// endings can be brought about alone.
TEST_F(FavoritesDialogsTest, SearchNearWidensTheSquareUntilFiveOrTheTimeOrTheGlobe)
{
    CFavoritesDb* set = MakeSet(u"Near");
    m_search.m_db = set;
    int queries = 0;
    u32 step = 10;
    m_search.m_onQuery = [&] {
        ++queries;
        m_clock.Advance(step);
    };
    // Three within a few metres: the square grows until 500 ms passed.
    for (int k = 0; k < 3; ++k)
        AddAt(set, "close" + std::to_string(k), kBaseLat + k * kUnitsPerMetre, kBaseLon);
    std::vector<i32> ids = m_search.SearchNear(kBaseLat, kBaseLon);
    EXPECT_EQ(ids.size(), 3u);
    // Three favourites never reach the five needed, so time ends the search: 50 queries of 10 ms
    // make 500 ms. What was found by then is still listed.
    EXPECT_EQ(queries, 50);
    EXPECT_EQ(GetTopDialog(), &m_list);
    EXPECT_EQ(m_list.m_listBox.m_count, 3);
    CloseTopDialog();

    // Ten 100 m north: the first square with five or more ends the search
    // and lists all of them.
    CFavoritesDb* ring = MakeSet(u"Ring");
    for (int k = 0; k < 10; ++k)
        AddAt(ring, "ring" + std::to_string(k), kBaseLat + 100 * kUnitsPerMetre, kBaseLon + (k - 5) * kUnitsPerMetre);
    m_search.m_db = ring;
    queries = 0;
    ids = m_search.SearchNear(kBaseLat, kBaseLon);
    // All ten lie 3,200 units north and at most 160 units east or west, so latitude decides and
    // they enter the square together. The list therefore holds ten, not five.
    EXPECT_EQ(ids.size(), 10u);
    // Half-sizes 7, 19, 36, ...: 3,200 units is first reached at the 35th
    // step (3,220).
    EXPECT_EQ(queries, 35);
    CloseTopDialog();

    // An empty set and a frozen clock: the square stops at the globe.
    m_search.m_db = MakeSet(u"Empty");
    step = 0;
    queries = 0;
    ids = m_search.SearchNear(kBaseLat, kBaseLon);
    EXPECT_TRUE(ids.empty());
    // The half-size after n steps is about 2.5 times n squared. Reaching 180 degrees, or
    // 648,000,000 units, takes some 16,100 steps, which is why the bounds are wide; they mainly
    // prove that the loop ends without help from the clock.
    EXPECT_GT(queries, 1000);
    EXPECT_LT(queries, 20000);
    // The list opens even when nothing was found, showing no rows.
    EXPECT_EQ(GetTopDialog(), &m_list);
    EXPECT_EQ(m_list.m_listBox.m_count, 0);
}

// The button states are worked out when the dialog is shown, so after each change of route,
// routing state or application type the dialog is closed and shown again.
TEST_F(FavoritesDialogsTest, SearchButtonsFollowTheRouteThePositionAndTheApplicationType)
{
    CIntCVar* appType = dynamic_cast<CIntCVar*>(CVarRegistry::Instance().Find(CStr(u"navdlg.appType")));
    std::unique_ptr<CIntCVar> own;
    // The variable may not be registered in this test program. The test then makes its own and
    // keeps it to the end of the test, so the value can be set either way.
    if (!appType)
    {
        own = std::make_unique<CIntCVar>(CStr(u"navdlg.appType"), 0);
        appType = own.get();
    }
    appType->Set(0);
    RoutePoint start;
    start.position = CGeoPoint{kBaseLat, kBaseLon};
    g_routePlan.Get().points = {start};
    Show(m_search, u"fav_type");
    EXPECT_TRUE(m_search.m_nearFinishButton.IsVisible());
    EXPECT_FALSE(m_search.m_nearFinishButton.IsEnabled()) << "only a start point";
    EXPECT_FALSE(m_search.m_nearButton.IsEnabled()) << "no address dialog, no position";
    CloseTopDialog();
    // A second point gives the route a finish, which is what enables the button; that both points
    // are the same place does not matter.
    g_routePlan.Get().points = {start, start};
    Show(m_search, u"fav_type");
    EXPECT_TRUE(m_search.m_nearFinishButton.IsVisibleAndEnabled());
    CloseTopDialog();
    // Along the route: shown with a controller's route state, enabled only
    // while the route has itinerary items.
    navcon::CRoutingState route(nullptr, nullptr, nullptr);
    m_search.m_routingState = &route;
    Show(m_search, u"fav_type");
    EXPECT_TRUE(m_search.m_routeButton.IsVisible());
    EXPECT_FALSE(m_search.m_routeButton.IsEnabled()) << "no itinerary items";
    CloseTopDialog();
    // One leg with a single itinerary item is enough to enable the search along the route.
    route.m_legs.emplace_back();
    route.m_legs.back().itinerary.emplace_back();
    Show(m_search, u"fav_type");
    EXPECT_TRUE(m_search.m_routeButton.IsVisibleAndEnabled());
    CloseTopDialog();
    // The route still has two points and an itinerary here, so the application type alone must be
    // what hides both buttons.
    appType->Set(1);
    Show(m_search, u"fav_type");
    EXPECT_FALSE(m_search.m_nearFinishButton.IsVisible());
    EXPECT_FALSE(m_search.m_routeButton.IsVisible());
    CloseTopDialog();
    // The routing state is a local of this test and the dialog is not, so the pointer is cleared
    // before the local goes away. The application type is shared too and goes back to 0.
    m_search.m_routingState = nullptr;
    appType->Set(0);
    g_routePlan.Get().points.clear();
}

TEST_F(FavoritesDialogsTest, ListFetchesPagesOfFifteenAndReloadsOnce700MsAfterTheLastKey)
{
    CFavoritesDb* set = MakeSet(u"Forty");
    char name[16];
    for (int k = 0; k < 40; ++k)
    {
        // The zero-padded number makes name order equal to number order: F02 comes before F10, so
        // row k shows the name made from k.
        std::snprintf(name, sizeof name, "F%02d", k);
        AddAt(set, name, kBaseLat + k, kBaseLon);
    }
    AddAt(set, "Gx", kBaseLat, kBaseLon);
    m_list.SetCurrentSet(set);
    m_list.m_resultMode = 0;
    Show(m_list, u"fav_list");
    EXPECT_EQ(m_list.m_listBox.m_count, 41);
    EXPECT_EQ(m_list.m_listBox.GetSelectedIndex(), 0);
    // Fetches made while showing the list are dropped, so the record holds just those caused by
    // the reads below.
    m_list.m_pageFetches.clear();
    CStr text;
    for (i32 row = 0; row < 40; ++row)
    {
        // Emptied before each read so that the comparison sees this row's text and nothing from
        // the row before.
        text.Clear();
        m_list.GetRowText(text, row);
        std::snprintf(name, sizeof name, "F%02d", row);
        ASSERT_EQ(Name(text), name);
    }
    m_list.GetRowText(text, 14);
    // A page starts at the row asked for: reading rows 0 to 39 in order fetches at 0, 15 and 30.
    // Row 14 was in the first page, but that page is no longer held, so going back fetches again,
    // from 14 and not from 0.
    EXPECT_EQ(m_list.m_pageFetches, (std::vector<i32>{0, 15, 30, 14}));

    // Three keys 100 ms apart: nothing until 700 ms after the last.
    for (const char16_t* typed : {u"G", u"Gx", u"F"})
    {
        m_list.m_editLookup.SetText(CStr(typed));
        m_list.OnTick(100);
        EXPECT_EQ(m_list.m_listBox.m_count, 41);
    }
    // The fourth key comes 300 ms after the first and restarts the wait. At the 699 ms tick 999 ms
    // have passed since the first key and still nothing is reloaded; one more millisecond reloads
    // with "F0", which matches F00 to F09, ten rows.
    m_list.m_editLookup.SetText(CStr(u"F0"));
    m_list.OnTick(699);
    EXPECT_EQ(m_list.m_listBox.m_count, 41);
    m_list.OnTick(1);
    EXPECT_EQ(m_list.m_listBox.m_count, 10);
    // Another second passes to show that the pending search was used up and does not start again.
    m_list.OnTick(1000);
    EXPECT_EQ(m_list.m_searchPending, 0);
}

// The same tap ends in different places: an open pick takes the favourite, a wanted destination
// goes to the routing dialog, and otherwise the map is addressed. Each part resets its mode before
// the next tap.
TEST_F(FavoritesDialogsTest, ChoosingGoesToThePickTheRouteOrTheMapAndTheRecentDestinations)
{
    CFavoritesDb* set = MakeSet(u"Trip");
    AddAt(set, "Alpha", kBaseLat, kBaseLon);
    AddAt(set, "Beta", kBaseLat + 100, kBaseLon + 100);

    // A pick of favourites takes it.
    m_list.SetCurrentSet(set);
    Show(m_list, u"fav_list");
    SetPickMode(true, false);
    CurrentPickRequest().acceptedKinds = 8;
    CurrentPickRequest().flags = kPickKeep;
    TapRow(m_list.m_listBox, 1);
    CGeoPoint picked;
    CStr t1, t2;
    // The pick receives the position, the set's icon name and the favourite's name. Beta is 100
    // units off Alpha in both directions, so taking the wrong row would show.
    ASSERT_TRUE(TakePickedLocation(picked, t1, t2));
    EXPECT_EQ(picked.lat, kBaseLat + 100);
    EXPECT_EQ(Name(t1), "$/Trip");
    EXPECT_EQ(Name(t2), "Beta");
    EXPECT_EQ(Name(CRecentDestinations::Instance().GetName(0)), "Beta");
    SetPickMode(false, false);
    CurrentPickRequest() = PickRequest();

    // A wanted destination gets the routing dialog's line and the result.
    m_frame.m_executed.clear();
    SetDestinationWanted(true);
    TapRow(m_list.m_listBox, 0);
    EXPECT_EQ(m_line.calls, 1);
    // The routing dialog's line gets the set's own icon, while the dialog result below carries the
    // general "ico_favorites" for the same favourite.
    EXPECT_EQ(Name(m_line.icon), "$/Trip");
    EXPECT_EQ(Name(m_line.line1), "Alpha");
    ASSERT_TRUE(IsDialogResultAvailable());
    ASSERT_TRUE(TakeDialogResult(picked, t1, t2));
    EXPECT_EQ(Name(t1), "ico_favorites");
    EXPECT_EQ(Name(t2), "Alpha");
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"CorrectWantGeo", "CloseDialog", "CloseMenu"}));
    SetDestinationWanted(false);

    // Otherwise the map (no map view here: only the commands around it).
    m_frame.m_executed.clear();
    TapRow(m_list.m_listBox, 0);
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"CorrectWantGeo", "CloseDialog", "CloseMenu"}));

    // A favourite deleted meanwhile only closes the menu.
    m_frame.m_executed.clear();
    // The row is deleted directly in the file, so the list on screen still shows it. The tap has
    // to read the favourite again, finds none and must not run the commands that use its position.
    Shell(File("Trip"), "delete from fav;");
    TapRow(m_list.m_listBox, 0);
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"CloseMenu"}));

    // In result-list mode the row's favourite is chosen by id and its stored
    // name heads the recent destinations.
    AddAt(set, "Gamma", kBaseLat + 5, kBaseLon);
    AddAt(set, "Delta", kBaseLat + 6, kBaseLon);
    FavoriteListItem gamma;
    // The start of a name is enough for this lookup, and upper case finds mixed case: "GAM" gives
    // Gamma. The last argument counts the matches from 0.
    ASSERT_TRUE(set->GetNthFavorite(CStr(u"GAM"), gamma, 0));
    // Delta comes before Gamma by name, so treating row 0 as a position in the whole set would
    // choose Delta. Only going through the id list gives Gamma.
    m_list.SetResults(set, {gamma.id});
    m_list.OnShow();
    EXPECT_EQ(m_list.m_listBox.m_count, 1);
    TapRow(m_list.m_listBox, 0);
    EXPECT_EQ(Name(CRecentDestinations::Instance().GetName(0)), "Gamma");
    // Choosing a result also ends result-list mode, so the list is back to showing a whole set.
    EXPECT_EQ(m_list.m_resultMode, 0);
}

TEST_F(FavoritesDialogsTest, EditModeTapsAndTheEditorWritesMovesAndRefuses)
{
    CFavoritesDb* home = MakeSet(u"Home");
    CFavoritesDb* away = MakeSet(u"Away");
    AddAt(away, "Kept", kBaseLat, kBaseLon);
    AddAt(home, "Cafe", kBaseLat, kBaseLon);
    AddAt(home, "Dock", kBaseLat + 10, kBaseLon);
    // AddAt does not fill type and county, so they are written directly. They are not edited on
    // the page, and the move below has to carry them along.
    Shell(File("Home"), "update fav set type=4, county=7 where name='Cafe';");
    const std::string keptBefore = Shell(File("Away"), "select id, name, lat, lon, type, county from fav;");
    m_list.SetCurrentSet(home);
    Show(m_list, u"fav_list");

    // Edit mode: a second tap on the same row within 500 ms chooses.
    m_list.OnSwitch();
    EXPECT_FALSE(m_list.m_editLookup.IsVisible());
    m_frame.m_executed.clear();
    TapRow(m_list.m_listBox, 0);
    // 501 ms is too late, so this tap counts as a new first tap. The next one, 500 ms after it,
    // completes the pair and chooses.
    m_clock.Advance(501);
    TapRow(m_list.m_listBox, 0);
    EXPECT_TRUE(m_frame.m_executed.empty());
    m_clock.Advance(500);
    TapRow(m_list.m_listBox, 0);
    EXPECT_FALSE(m_frame.m_executed.empty());
    m_clock.Advance(1000);

    // Edit "Cafe": a comma as decimal point, and moved to "Away".
    m_list.m_listBox.SelectItem(0);
    m_list.OnEdit();
    ASSERT_EQ(GetTopDialog(), &m_point);
    EXPECT_EQ(Text(m_point.m_nameEdit), "Cafe");
    EXPECT_EQ(Text(m_point.m_latEdit), "52.0000");
    EXPECT_EQ(Name(m_point.m_catCombo.GetEdit().GetText()), "Home");
    m_point.m_latEdit.SetText(CStr(u"52,5"));
    m_point.m_commEdit.SetText(CStr(u"by the water"));
    // The combo lists the sets by name, which puts Away at row 0 and Home at row 1.
    m_point.m_catCombo.GetList().SelectItem(0);
    EXPECT_EQ(Name(m_point.m_catCombo.GetEdit().GetText()), "Away");
    m_point.OnOk();
    RunPostedCommands();
    EXPECT_EQ(Shell(File("Home"), "select name from fav;"), "Dock");
    const std::string moved = Shell(File("Away"), "select id, name, comments, lat, type, county from fav where name='Cafe';");
    // Kept already has id 1 in Away, so the moved favourite gets a new id, 2, there. 52.5 degrees
    // times 3,600,000 is 189,000,000, and type 4 and county 7 came across unchanged.
    EXPECT_EQ(moved, "2|Cafe|by the water|189000000|4|7");
    EXPECT_EQ(Shell(File("Away"), "select id, name, lat, lon, type, county from fav where name='Kept';"), keptBefore);

    // A move whose add fails (the new set locked by another writer) leaves
    // the favourite where it was.
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(File("Away").c_str(), &locker), SQLITE_OK);
    // An exclusive transaction on a second connection makes SQLite refuse the dialog's write to
    // Away. It is rolled back and closed before the shell looks at the files, so the test's own
    // lock does not get in the way.
    ASSERT_EQ(sqlite3_exec(locker, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    m_list.m_listBox.SelectItem(0);
    m_list.OnEdit();
    m_point.m_catCombo.GetList().SelectItem(0);
    m_point.OnOk();
    RunPostedCommands();
    sqlite3_exec(locker, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    // The favourite may be deleted from the old set only once the new set has accepted it. In the
    // other order a failed add would lose Dock altogether.
    EXPECT_EQ(Shell(File("Home"), "select name from fav;"), "Dock");
    EXPECT_EQ(Shell(File("Away"), "select count(*) from fav;"), "2");

    // 91 degrees keeps the editor open with the field selected; nothing is
    // written.
    m_list.m_listBox.SelectItem(0);
    m_list.OnEdit();
    m_point.m_latEdit.SetText(CStr(u"91"));
    m_point.OnOk();
    EXPECT_EQ(GetTopDialog(), &m_point);
    // No command was even posted, so the refusal happens in OnOk itself and not later when
    // commands run.
    EXPECT_TRUE(m_frame.m_posted.empty());
    // The editor is still open from the refused 91. A text of 513 characters reads as 0 degrees,
    // which is within range, so OK goes through and latitude 0 is stored.
    m_point.m_latEdit.SetText(CStr(std::u16string(513, u'1').c_str()));
    m_point.OnOk();
    RunPostedCommands();
    EXPECT_EQ(Shell(File("Home"), "select lat from fav;"), "0");

    // Editing in result-list mode writes the favourite of that row.
    FavoriteListItem kept;
    ASSERT_TRUE(away->GetNthFavorite(CStr(u"KEPT"), kept, 0));
    FavoriteListItem cafe;
    ASSERT_TRUE(away->GetNthFavorite(CStr(u"CAFE"), cafe, 0));
    // The ids are given in the order Cafe, Kept, the reverse of their order in the file, so row 1
    // has to be looked up through this list.
    m_list.SetResults(away, {cafe.id, kept.id});
    m_list.OnShow();
    m_list.m_listBox.SelectItem(1);
    m_list.OnSwitch();
    m_list.OnEdit();
    EXPECT_EQ(Text(m_point.m_nameEdit), "Kept");
    m_point.m_nameEdit.SetText(CStr(u"Kept too"));
    m_point.OnOk();
    RunPostedCommands();
    EXPECT_EQ(Shell(File("Away"), "select name from fav order by id;"), "Kept too\nCafe");

    // Remove in result-list mode drops the id and the row.
    m_list.m_listBox.SelectItem(0);
    m_list.OnRemove();
    // The id leaves the result list and the favourite leaves the file; the other result keeps its
    // place in both.
    EXPECT_EQ(m_list.m_resultIds, (std::vector<i32>{kept.id}));
    EXPECT_EQ(Shell(File("Away"), "select name from fav;"), "Kept too");
}

TEST_F(FavoritesDialogsTest, SavingAPointWithoutSetsMakesTheUnassignedSetAndPreselectsIt)
{
    // What the shell's "PopupSavePoint" handler does.
    CStr unassigned(u"favorites_unassigned");
    // The text key is replaced in place by its English wording, so the set created next is called
    // "Unassigned" and not by the key.
    TranslateText(unassigned);
    ASSERT_EQ(m_store.GetCount(), 0);
    ASSERT_NE(m_store.GetDb(unassigned), nullptr);
    m_list.SetCurrentSet(m_store.GetDbAt(0));
    m_list.AddPoint(CStr(u"Corner"), kBaseLat, kBaseLon);
    ASSERT_EQ(GetTopDialog(), &m_point);
    EXPECT_EQ(Name(m_point.m_catCombo.GetEdit().GetText()), "Unassigned");
    EXPECT_EQ(Text(m_point.m_nameEdit), "Corner");
    EXPECT_EQ(Text(m_point.m_lonEdit), "13.0000");
    m_point.OnOk();
    RunPostedCommands();
    // A new favourite is stored with type 0 and county -1. The editor shows four decimals, and
    // whole degrees lose nothing in that: 52.0000 gives 187,200,000 units again.
    EXPECT_EQ(Shell(File("Unassigned"), "select name, lat, lon, type, county from fav;"),
              "Corner|187200000|46800000|0|-1");
}

TEST(FavoriteCoordinates, TypedDegreesAreReadInTheCLocaleAndConvertedThrough32Point32)
{
    struct Case
    {
        std::u16string text;
        i32 units;
    };
    // A comma counts as the decimal point, leading blanks are skipped and reading stops at the
    // first character that does not fit. 0.0000001 degree is 0.36 units and becomes 0. Three ones
    // give 111 degrees, so this conversion does not check the range, while 513 characters give 0.
    const std::vector<Case> cases = {
        {u"52.5", 189000000},  {u"52,5", 189000000}, {u"  -13.25xyz", -47700000}, {u"abc", 0},
        {u"", 0},              {u"0.0000001", 0},    {std::u16string(512, u'1').substr(0, 3), 399600000},
        {std::u16string(513, u'1'), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DegreesToUnits(ParseTypedDegrees(CStr(c.text.c_str()))), c.units)
            << WideToUtf8(CStr(c.text.c_str())).GetData();
    EXPECT_DOUBLE_EQ(UnitsToDegrees(189000000), 52.5);
    // One unit is about 0.00000028 degree, so the tolerance is far smaller than a unit and an
    // error of one unit would fail.
    EXPECT_NEAR(UnitsToDegrees(-47700000), -13.25, 1e-9);
}
