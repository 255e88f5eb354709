// The alert lists and detail forms on the shipped skins and English texts:
// the category list over the kit's twenty categories (names, icons, clicks,
// defaults in a scrolled list, the smartphone keys), the favourites list over
// real set files read back with the sqlite3 shell, and the detail forms'
// steps, bounds and what OK and back store.
#include "gui/screen_flags.h"
#include "poi/alert_detail_dialogs.h"
#include "poi/alert_list_dialogs.h"
#include "poi/alert_sounds.h"
#include "tests/poi/category_lists.h"
#include "poi/favorites_store.h"
#include "poi/poi_categories.h"
#include "scene/style_sheet.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/poi/favorites_fixture.h"
#include "tools/vqpack/pack_writer.h"

#include <fstream>
#include <sstream>

namespace
{
// The application's "$" image names: set icons and category icons.
struct SpecialImageNames : public virtual CTrackable
{
    // Borrowed from the fixture. MountStyleIcons sets both pointers before it connects Resolve, so
    // a lookup through that connection finds them filled.
    CFavoritesStore* store = nullptr;
    CPoiCategories* categories = nullptr;
    CStrA Resolve(CStr& name) { return ResolveSpecialImageName(store, categories, name); }
};

// The commit counter of an SQLite file's header: it changes with every
// write transaction.
u32 ChangeCounter(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Zeroed first, so a missing or short file reads as counter 0 instead of stray bytes.
    unsigned char header[28] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // The counter sits in bytes 24 to 27, highest byte first: 0, 0, 1, 2 gives 258. Tests compare
    // two readings and never rely on one value.
    return (u32{header[24]} << 24) | (u32{header[25]} << 16) | (u32{header[26]} << 8) | header[27];
}

// Runs the two list dialogs and their two detail forms on the real skins, with the favourites sets
// kept in a temporary folder. The category lists and screen flags are globals, so set-up and
// tear-down both reset them; otherwise one test's ticks would leak into the next.
class AlertDialogsTest : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        ClearLists();
        // Kept for TearDown, because tests switch the flag to get the low-resolution pictures.
        m_savedHighRes = g_bHighResScreen;
        g_bHighResScreen = 1;
        m_store.SetFolder(Utf8ToWide(CStrA(m_dir.Path("favorites").c_str())));
        m_favList.SetStore(&m_store);
        m_poiList.SetCategories(&m_categories);
        // A detail form has no data of its own: it takes the selected row's settings from its
        // owner list and stores them back through it.
        m_favDetail.SetOwner(&m_favList);
        m_poiDetail.SetOwner(&m_poiList);
        // Has to follow ClearLists, as this fills the global category names and flags that the
        // tests read.
        m_poiList.InitCategories(0);
    }
    void TearDown() override
    {
        // Dialogs left open by a test, or by a failed assertion, are closed before their skins are
        // taken away.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        // The dialogs are members and outlive this method, so they drop their skins before the
        // base class takes its environment down.
        for (CDialog* dialog : std::initializer_list<CDialog*>{&m_favList, &m_poiList, &m_favDetail, &m_poiDetail})
            dialog->ClearSkin();
        MenuScreenTest::TearDown();
        ClearLists();
        SetFavoritesTourism(false);
        g_bHighResScreen = m_savedHighRes;
        g_bSmartphone = 0;
    }
    static void ClearLists()
    {
        ClearPoiCategoryLists();
        FillAlertSoundNames();
    }
    // The engine's icons in the skins' file system and the style's icon per
    // category, as start-up records them.
    void MountStyleIcons()
    {
        PackWriter pack;
        // Packs the source folder in memory, so the test needs no prebuilt pack. The bytes go into
        // a member because the mounted stream reads them after this method has returned.
        ASSERT_TRUE(pack.AddFolder(std::string(VQ_SOURCE_DIR) + "/data/engine", "")) << pack.Error();
        ASSERT_TRUE(pack.Build(m_enginePack)) << pack.Error();
        ASSERT_EQ(m_fs.MountPack(u"/", new fsys::CMemoryStream(m_enginePack.data(), m_enginePack.size())),
                  fsys::PackResult::Ok);
        std::ifstream in(std::string(VQ_SOURCE_DIR) + "/data/engine/day_settings2d.xml");
        std::stringstream xml;
        xml << in.rdbuf();
        CStyleSheet sheet;
        ASSERT_EQ(sheet.LoadFromBytes(xml.str().data(), xml.str().size()), 0);
        // Needs the loaded style sheet, which says what icon belongs to a category code. It runs
        // before the name handler is connected, so the first lookup already has the icons.
        m_categories.RecordIcons(sheet);
        m_iconNames.categories = &m_categories;
        m_iconNames.store = &m_store;
        // From here on the locator passes special names to Resolve. The connection is stored in
        // the fixture, so it lasts beyond this method.
        m_iconConnection =
            CSignal::Connect(m_locator.m_onSpecialName, MakeDelegate(&m_iconNames, &SpecialImageNames::Resolve));
    }
    // The rows the list holds, laid out for what it shows now.
    template <class Row>
    std::vector<Row*> Rows(CItemList& list)
    {
        // Painting first lays the rows out for the current scroll position. Without it, rows could
        // still show what they held before a scroll or a change in the number of items.
        Paint();
        std::vector<Row*> rows;
        for (CItemRow* row : list.GetItemModel().Rows())
            rows.push_back(static_cast<Row*>(row));
        return rows;
    }
    std::string Name(i32 index) { return Utf8(g_poiNames.GetAt(static_cast<u32>(index))); }
    i32 IndexOf(const char* name)
    {
        // Compares whole names as UTF-8 and returns the first match, or -1, which callers must
        // rule out before using it as an index.
        for (u32 i = 0; i < g_poiNames.GetSize(); ++i)
            if (Utf8(g_poiNames.GetAt(i)) == name)
                return static_cast<i32>(i);
        return -1;
    }
    // The flag words are stored signed; the conversion keeps the bits and lets the tests mask them
    // as unsigned values.
    u32 FlagAt(i32 index) { return static_cast<u32>(g_poiFlags.GetAt(static_cast<u32>(index))); }
    std::string SetFile(const char* name) { return m_dir.Path("favorites") + "/" + name; }
    std::string Text(CEdit& edit) { return Utf8(edit.GetText()); }

    TempDir m_dir;
    // Members are destroyed from the bottom up, so the dialogs below go before the store and the
    // categories they point to.
    CFavoritesStore m_store;
    CPoiCategories m_categories;
    CFavAlertListDialog m_favList;
    CPoiAlertListDialog m_poiList;
    CFavAlertDetailDialog m_favDetail;
    CPoiAlertDetailDialog m_poiDetail;
    SpecialImageNames m_iconNames;
    // Declared after m_iconNames and so destroyed before it, which ends the connection while its
    // target still exists.
    CConnectionPtr m_iconConnection;
    std::vector<u8> m_enginePack;
    u8 m_savedHighRes = 0;
};
} // namespace

TEST_F(AlertDialogsTest, CategoryListShowsTheKitsCategoriesWithIconsAndStoresClicks)
{
    // A failed ASSERT inside a helper leaves just the helper; this wrapper makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(MountStyleIcons());
    ASSERT_EQ(g_poiNames.GetSize(), 20u);
    Show(m_poiList, u"poi-fav");
    EXPECT_EQ(m_poiList.GetList().GetItemModel().m_count, 20);
    // Category rows offer the visible switch alone here: the audible heading and the button to the
    // detail form are hidden.
    EXPECT_FALSE(Element<CControl>(m_poiList, u"pict_audible").IsVisible());
    EXPECT_FALSE(Element<CControl>(m_poiList, u"but_pref").IsVisible());
    EXPECT_TRUE(Element<CControl>(m_poiList, u"pict_visible").IsVisible());

    std::vector<CPoiAlertItem*> rows = Rows<CPoiAlertItem>(m_poiList.GetList());
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(Utf8(rows[0]->m_text.GetText()), "Bank");
    EXPECT_EQ(Utf8(rows[1]->m_text.GetText()), "Café and bar");
    EXPECT_FALSE(rows[0]->m_audibleCheckBox.IsVisible());
    // At 800 x 480 the style's own icon, "$" + code, added to the desktop.
    CImageEntry* bank = rows[0]->m_icon.FindImage(CStr(u"contents"));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank, m_desktop.FindImage(CStr(u"$7397")));
    // At 400 x 240 the settings skin's picture of the category.
    g_bHighResScreen = 0;
    // The resolution flag is read while a row is filled, so refilling this one row is enough to
    // change its picture.
    m_poiList.FillRow(0, *rows[0]);
    CImageEntry* small = rows[0]->m_icon.FindImage(CStr(u"contents"));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small, rows[0]->FindImage(CStr(u"sett_poi_7397")));

    // "Sight" off and on: the flag word changes at once, its code and the
    // hidden audible bit stay.
    const i32 sight = IndexOf("Sight");
    ASSERT_GE(sight, 0);
    // One word holds the category mark, the switches and the code. Sight starts hidden but
    // audible, to show that the visible box leaves the audible bit and code 7376 alone.
    g_poiFlags.SetAt(static_cast<u32>(sight), static_cast<i32>(kPoiFlagCategory | kPoiFlagAudible | 7376));
    // Scrolled to the top so that Sight is among the rows laid out. The loop then finds its row by
    // m_index, because a row's place in the list says nothing about its category once scrolled.
    m_poiList.GetList().SetTopIndex(sight);
    CPoiAlertItem* sightRow = nullptr;
    for (CPoiAlertItem* row : Rows<CPoiAlertItem>(m_poiList.GetList()))
        if (row->m_index == sight)
            sightRow = row;
    ASSERT_NE(sightRow, nullptr);
    EXPECT_EQ(Utf8(sightRow->m_text.GetText()), "Sight");
    EXPECT_TRUE(sightRow->m_audibleCheckBox.IsChecked());
    std::vector<u32> shown;
    // The first tap adds the shown bit and the second takes it off again, with the rest of the
    // word equal both times.
    for (u32 expected : {kPoiFlagCategory | kPoiFlagAudible | kPoiFlagShown | 7376,
                         kPoiFlagCategory | kPoiFlagAudible | 7376})
    {
        Tap(sightRow->m_visibleCheckBox);
        EXPECT_EQ(FlagAt(sight), expected);
        // The vector is reused, so the count of 0 in the second pass also requires the call to
        // discard what the first pass left in it.
        m_poiList.GetVisibleCategories(shown);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), 7376u), (expected & kPoiFlagShown) ? 1 : 0);
    }

    Tap(Element<CButton>(m_poiList, u"okButton"));
    // Closing is posted ahead of the status message, and the comparison covers that order too.
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"CloseDialog", "POIStatusChanged"}));
}

TEST_F(AlertDialogsTest, DefaultsInAScrolledListKeepEachRowsCategory)
{
    Show(m_poiList, u"poi-fav");
    m_poiList.GetList().SetTopIndex(10);
    std::vector<CPoiAlertItem*> rows = Rows<CPoiAlertItem>(m_poiList.GetList());
    ASSERT_GE(rows.size(), 3u);
    // Marks all categories as shown first, so that the defaults have something to take away in
    // each row.
    for (u32 i = 0; i < g_poiFlags.GetSize(); ++i)
        g_poiFlags.SetAt(i, static_cast<i32>(FlagAt(static_cast<i32>(i)) | kPoiFlagShown));
    // The row pointers were collected before this tap and are used after it: the defaults refill
    // the existing rows in place and keep the scroll position.
    Tap(Element<CButton>(m_poiList, u"but_default"));
    const i32 top = m_poiList.GetList().GetTopIndex();
    EXPECT_EQ(top, 10);
    for (size_t k = 0; k < rows.size(); ++k)
    {
        const i32 index = top + static_cast<i32>(k);
        // The list may hold more row objects than categories remain below the top one; from index
        // 20 on there is nothing to compare.
        if (index >= 20)
            break;
        // Row k must show category 10 + k. A refill that forgot the scroll position would put
        // category 0 into the first row.
        EXPECT_EQ(Utf8(rows[k]->m_text.GetText()), Name(index)) << k;
        EXPECT_EQ(rows[k]->m_index, index);
        // The kit's codes are none of the defaults: every row unticked.
        EXPECT_FALSE(rows[k]->m_visibleCheckBox.IsChecked()) << k;
    }
    std::vector<u32> shown;
    m_poiList.GetVisibleCategories(shown);
    EXPECT_TRUE(shown.empty());
}

TEST_F(AlertDialogsTest, SmartphoneKeysToggleAndStoreAndEnterIsTaken)
{
    g_bSmartphone = 1;
    CFavoritesDb* set = m_store.GetDb(u"Trips");
    ASSERT_NE(set, nullptr);
    Show(m_poiList, u"poi-fav");
    std::vector<CPoiAlertItem*> rows = Rows<CPoiAlertItem>(m_poiList.GetList());
    ASSERT_GE(rows.size(), 3u);
    // 32 is the space key. It works like a tap on the visible box, so pressing it twice ends where
    // it began.
    EXPECT_TRUE(rows[2]->OnKeyDown(32, 0));
    EXPECT_EQ(FlagAt(2) & kPoiFlagShown, kPoiFlagShown);
    EXPECT_TRUE(rows[2]->OnKeyDown(32, 0));
    EXPECT_EQ(FlagAt(2) & kPoiFlagShown, 0u);
    // 13 is Enter. The dialog reports it as handled, and the list is still open afterwards for
    // CloseTopDialog.
    EXPECT_TRUE(m_poiList.OnKeyDown(13, 0));
    CloseTopDialog();

    Show(m_favList, u"poi-fav");
    std::vector<CFavAlertItem*> favRows = Rows<CFavAlertItem>(m_favList.GetList());
    ASSERT_GE(favRows.size(), 1u);
    EXPECT_TRUE(set->IsShown());
    // The key changes the set in memory and in its file together; the shell query reads the file
    // without going through the store.
    EXPECT_TRUE(favRows[0]->OnKeyDown(32, 0));
    EXPECT_FALSE(set->IsShown());
    EXPECT_EQ(Shell(SetFile("Trips"), "select visible from opt;"), "0");
    EXPECT_TRUE(m_favList.OnKeyDown(13, 0));
    g_bSmartphone = 0;
    // The flag is consulted at each key press: once it is cleared, the same row refuses the same
    // key.
    EXPECT_FALSE(favRows[0]->OnKeyDown(32, 0));
}

TEST_F(AlertDialogsTest, FavouritesListStoresClicksAndDefaultsWriteOnlyWhatChanges)
{
    CFavoritesDb* alpha = m_store.GetDb(u"Alpha");
    CFavoritesDb* beta = m_store.GetDb(u"Beta");
    ASSERT_TRUE(alpha && beta);
    // Hidden before the list is shown, so the two rows start in different states and a mix-up
    // between them would be noticed.
    beta->SetVisible(false);
    ASSERT_NO_FATAL_FAILURE(MountStyleIcons());
    Show(m_favList, u"poi-fav");
    EXPECT_EQ(Utf8(Element<CLabel>(m_favList, u"title").GetText()), "Favourites on the map");
    std::vector<CFavAlertItem*> rows = Rows<CFavAlertItem>(m_favList.GetList());
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(Utf8(rows[0]->m_text.GetText()), "Alpha");
    EXPECT_EQ(Utf8(rows[1]->m_text.GetText()), "Beta");
    EXPECT_TRUE(rows[0]->m_visibleCheckBox.IsChecked());
    EXPECT_FALSE(rows[1]->m_visibleCheckBox.IsChecked());
    EXPECT_FALSE(rows[0]->m_audibleCheckBox.IsChecked());
    EXPECT_NE(rows[0]->m_icon.FindImage(CStr(u"contents")), nullptr);

    Tap(rows[1]->m_audibleCheckBox);
    // The tap wrote audible alone: visible is 0 from SetVisible above, and the tourism pair still
    // has its initial 1 and 0.
    EXPECT_EQ(Shell(SetFile("Beta"), "select visible, audible, visibleTourism, audibleTourism from opt;"), "0|1|1|0");
    // The tourism columns after the flag changed and the options were read.
    SetFavoritesTourism(true);
    m_store.ReloadOptions();
    // The flag decides which pair of columns is used. The options are read again first and the
    // rows refilled after that, or the boxes would still show the ordinary pair.
    m_favList.ReloadSetNames();
    rows = Rows<CFavAlertItem>(m_favList.GetList());
    EXPECT_TRUE(rows[1]->m_visibleCheckBox.IsChecked());
    EXPECT_FALSE(rows[1]->m_audibleCheckBox.IsChecked());
    Tap(rows[1]->m_visibleCheckBox);
    // Now visibleTourism has gone from 1 to 0, while the ordinary pair keeps its 0 and 1.
    EXPECT_EQ(Shell(SetFile("Beta"), "select visible, audible, visibleTourism, audibleTourism from opt;"), "0|1|0|0");
    SetFavoritesTourism(false);
    m_store.ReloadOptions();

    // Defaults: Alpha (shown) and Beta (audible) are written once each; a
    // second press writes nothing.
    const u32 alphaBefore = ChangeCounter(SetFile("Alpha"));
    const u32 betaBefore = ChangeCounter(SetFile("Beta"));
    Tap(Element<CButton>(m_favList, u"but_default"));
    EXPECT_EQ(Shell(SetFile("Alpha"), "select visible, audible from opt;"), "0|0");
    EXPECT_EQ(Shell(SetFile("Beta"), "select visible, audible from opt;"), "0|0");
    EXPECT_EQ(ChangeCounter(SetFile("Alpha")), alphaBefore + 1);
    EXPECT_EQ(ChangeCounter(SetFile("Beta")), betaBefore + 1);
    Tap(Element<CButton>(m_favList, u"but_default"));
    EXPECT_EQ(ChangeCounter(SetFile("Alpha")), alphaBefore + 1);
    EXPECT_EQ(ChangeCounter(SetFile("Beta")), betaBefore + 1);
    rows = Rows<CFavAlertItem>(m_favList.GetList());
    EXPECT_FALSE(rows[0]->m_visibleCheckBox.IsChecked());

    // A set made meanwhile is picked up at the next row fill.
    ASSERT_NE(m_store.GetDb(u"Gamma"), nullptr);
    rows = Rows<CFavAlertItem>(m_favList.GetList());
    // Filling a row picks up the new name, and the list's item count is checked after OnTick has
    // run. Until the rows are fetched again, the third one cannot be relied on.
    m_favList.FillRow(0, *rows[0]);
    EXPECT_EQ(m_favList.GetNames().size(), 3u);
    m_favList.OnTick(0);
    EXPECT_EQ(m_favList.GetList().GetItemModel().m_count, 3);
    rows = Rows<CFavAlertItem>(m_favList.GetList());
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(Utf8(rows[2]->m_text.GetText()), "Gamma");

    // Drops whatever earlier taps posted, so the comparison below covers these two buttons alone.
    m_frame.m_posted.clear();
    Tap(Element<CButton>(m_favList, u"but_pref"));
    Tap(Element<CButton>(m_favList, u"okButton"));
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"FAVAdvanceSettings", "CloseDialog", "FavStatusChanged"}));
}

TEST_F(AlertDialogsTest, FavouritesListWithoutSetsHasNoRowsAndNoDetails)
{
    Show(m_favList, u"poi-fav");
    EXPECT_EQ(m_favList.GetList().GetItemModel().m_count, 0);
    m_frame.m_posted.clear();
    // With no row selected there is nothing to detail, so the button posts no command.
    Tap(Element<CButton>(m_favList, u"but_pref"));
    EXPECT_TRUE(m_frame.m_posted.empty());
    CStr name;
    u32 bits = 0;
    i32 range = 0, sound = 0;
    // False tells the caller that no set is selected and that the output values mean nothing.
    EXPECT_FALSE(m_favList.GetSelectedSettings(name, bits, range, sound));
}

TEST_F(AlertDialogsTest, DetailFormsStepBoundAndStore)
{
    // Gives the favourites list a row; without one its detail form would have no settings to show.
    CFavoritesDb* set = m_store.GetDb(u"Trips");
    ASSERT_NE(set, nullptr);
    Show(m_favList, u"poi-fav");
    // Both lists are opened before the loop, since each form takes its values from its own list.
    Show(m_poiList, u"poi-fav");
    m_poiList.GetList().SelectItem(3);

    struct Form
    {
        CAlertDetailDialog* dialog;
        // What the form writes in front of its range and sound texts: the favourites form puts a
        // space there, the category form nothing. This lets one table of steps serve both.
        const char* blank;
    };
    for (const Form& form : {Form{&m_favDetail, " "}, Form{&m_poiDetail, ""}})
    {
        CAlertDetailDialog& d = *form.dialog;
        const std::string b = form.blank;
        Show(d, u"poi_advance_set");
        EXPECT_EQ(Text(d.m_rangeEdit), b + "200");
        EXPECT_EQ(Text(d.m_soundEdit), b + "beep");
        // The steps build on each other, so their order matters. A button moves by 10 from the
        // text in the field: 995 gives 1005, while 55 would give 45 and is held at 50. Typing 20
        // leaves the range at 1005 until a button reads the field, and going up then gives 30, as
        // the lower bound applies on the way down.
        const struct
        {
            const char16_t* typed;
            const char16_t* button;
            std::string shown;
            i32 range;
        } steps[] = {
            {u"55", u"range_down", b + "50", 50},     {u"50", u"range_down", b + "50", 50},
            {u"995", u"range_up", b + "1005", 1005},  {u"20", nullptr, "20", 1005},
            {nullptr, u"range_up", b + "30", 30},     {u"abc", u"range_down", b + "50", 50},
        };
        for (const auto& step : steps)
        {
            if (step.typed)
                d.m_rangeEdit.SetText(CStr(step.typed));
            if (step.button)
                Tap(Element<CButton>(d, step.button));
            EXPECT_EQ(Text(d.m_rangeEdit), step.shown) << Utf8(CStr(step.button ? step.button : u"typed"));
            EXPECT_EQ(d.GetRange(), step.range);
        }
        // Already at the first sound, the button stays there instead of going round to the last.
        Tap(Element<CButton>(d, u"voice_down"));
        EXPECT_EQ(Text(d.m_soundEdit), b + "beep");
        // The sounds are numbered 0 to 36, so 40 presses run past the end and must stop at the
        // last one. One step back then gives 35.
        for (int i = 0; i < 40; ++i)
            Tap(Element<CButton>(d, u"voice_up"));
        EXPECT_EQ(Text(d.m_soundEdit), b + "whackbee");
        Tap(Element<CButton>(d, u"voice_down"));
        EXPECT_EQ(d.GetSound(), 35);
        m_frame.m_posted.clear();
        Tap(Element<CButton>(d, u"testButton"));
        // The command carries the bare sound name, without the space that the favourites form
        // displays.
        EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"VoiceCommand *vibrabel"}));
        CloseTopDialog();
    }
}

TEST_F(AlertDialogsTest, DetailOkStoresThroughTheListAndBackStoresNothing)
{
    CFavoritesDb* set = m_store.GetDb(u"Trips");
    ASSERT_NE(set, nullptr);
    Show(m_favList, u"poi-fav");

    // Back after toggling and stepping changes nothing.
    Show(m_favDetail, u"poi_advance_set");
    Tap(m_favDetail.m_audibleCheckBox);
    Tap(Element<CButton>(m_favDetail, u"range_up"));
    m_frame.m_posted.clear();
    Tap(Element<CButton>(m_favDetail, u"backButton"));
    // Running the posted command really closes the form, so the next part starts from the list
    // again.
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog"}));
    EXPECT_EQ(Shell(SetFile("Trips"), "select visible, audible, range, voice from opt;"), "1|0|200|0");

    // The favourites OK holds the range to 1,000; the tourism columns while
    // the flag is set.
    SetFavoritesTourism(true);
    // The options must be read again after the flag changes, so that the form opens with the
    // tourism values.
    m_store.ReloadOptions();
    Show(m_favDetail, u"poi_advance_set");
    Tap(m_favDetail.m_audibleCheckBox);
    Tap(m_favDetail.m_visibleCheckBox);
    m_favDetail.m_rangeEdit.SetText(CStr(u"995"));
    Tap(Element<CButton>(m_favDetail, u"range_up"));
    Tap(Element<CButton>(m_favDetail, u"voice_up"));
    Tap(Element<CButton>(m_favDetail, u"okButton"));
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog"}));
    // The first four columns keep their old values. In the tourism four, visible was switched off
    // and audible on, the range went from 995 to 1005 and was stored as 1000, and the sound moved
    // from 0 to 1.
    EXPECT_EQ(Shell(SetFile("Trips"),
                    "select visible, audible, range, voice, visibleTourism, audibleTourism, rangeTourism, "
                    "voiceTourism from opt;"),
              "1|0|200|0|0|1|1000|1");
    SetFavoritesTourism(false);
    m_store.ReloadOptions();

    // A sound number past the names (a damaged file) shows and stores the
    // last name.
    ASSERT_TRUE(set->Exec("update opt set voice=99 where id=1"));
    m_store.ReloadOptions();
    Show(m_favDetail, u"poi_advance_set");
    EXPECT_EQ(Text(m_favDetail.m_soundEdit), " whackbee");
    Tap(Element<CButton>(m_favDetail, u"okButton"));
    // The number was limited when the form read it, so an OK without any change replaces 99 with
    // 36, the last sound.
    EXPECT_EQ(Shell(SetFile("Trips"), "select voice from opt;"), "36");
    // Closes the detail form through its posted command; the call after it closes the favourites
    // list beneath.
    RunPostedCommands();
    CloseTopDialog();

    // The category OK stores 1005 unclamped, the switches in the flag word,
    // and extends lists that stop short of the row.
    Show(m_poiList, u"poi-fav");
    const u32 row = 19;
    m_poiList.GetList().SelectItem(static_cast<i32>(row));
    // Both lists hold two entries, so row 19 has none and the form must fall back to 200 and the
    // first sound. The 99 at row 1 is for the last check.
    g_poiAudibleRanges.Set({200, 200});
    g_poiVoices.Set({0, 99});
    Show(m_poiDetail, u"poi_advance_set");
    EXPECT_EQ(Text(m_poiDetail.m_rangeEdit), "200");
    EXPECT_EQ(Text(m_poiDetail.m_soundEdit), "beep");
    Tap(m_poiDetail.m_visibleCheckBox);
    Tap(m_poiDetail.m_audibleCheckBox);
    m_poiDetail.m_rangeEdit.SetText(CStr(u"995"));
    Tap(Element<CButton>(m_poiDetail, u"range_up"));
    Tap(Element<CButton>(m_poiDetail, u"okButton"));
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog"}));
    // Storing at row 19 lengthens the lists to 20 entries. The gap is filled with the default, as
    // row 5 shows with 200.
    ASSERT_EQ(g_poiAudibleRanges.GetSize(), row + 1);
    EXPECT_EQ(g_poiAudibleRanges.GetAt(row), 1005);
    EXPECT_EQ(g_poiAudibleRanges.GetAt(5), 200);
    EXPECT_EQ(g_poiVoices.GetSize(), row + 1);
    EXPECT_EQ(g_poiVoices.GetAt(row), 0);
    // Both switches were off and are now on, while the code in the same word is unchanged.
    EXPECT_EQ(FlagAt(static_cast<i32>(row)) & (kPoiFlagShown | kPoiFlagAudible), kPoiFlagShown | kPoiFlagAudible);
    EXPECT_EQ(FlagAt(static_cast<i32>(row)) & kPoiFlagCodeMask, 7373u); // Supermarket

    // Row 1 holds sound 99: shown and stored as the last.
    m_poiList.GetList().SelectItem(1);
    Show(m_poiDetail, u"poi_advance_set");
    EXPECT_EQ(Text(m_poiDetail.m_soundEdit), "whackbee");
    Tap(Element<CButton>(m_poiDetail, u"okButton"));
    EXPECT_EQ(g_poiVoices.GetAt(1), 36);
}
