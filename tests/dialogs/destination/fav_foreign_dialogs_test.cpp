// The screens of a point-of-interest set on the shipped skins and English
// texts, over set files whose extra tables the sqlite3 shell writes: the
// counties and entries of two sets (queries counted on the set's connection),
// the entry's summary, its information pages, its pictures (good and broken
// blobs), taking the entry, and a set deleted while its pages are held.
#include "dialogs/destination/destination_handover.h"
#include "dialogs/destination/fav_foreign_dialogs.h"
#include "dialogs/destination/recent_destinations.h"
#include "gui/dialog_result.h"
#include "gui/dialog_stack.h"
#include "gui/screen_flags.h"
#include "platform/png_io.h"
#include "platform/safe_file.h"
#include "poi/favorites_store.h"
#include "shell/want_destination.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/poi/favorites_fixture.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace
{
// Takes the place of the routing dialog's destination line when the first page hands an entry
// over. It keeps the icon and the first line as UTF-8 so that tests compare them with plain
// literals. The second line is dropped, and the call count shows whether a handover happened at
// all.
struct RecordingLine : public IDestinationLine
{
    void SetDestinationInfo(const CStr& icon, const CStr& line1, const CStr&) override
    {
        this->icon = WideToUtf8(icon).GetData();
        this->line1 = WideToUtf8(line1).GetData();
        calls++;
    }
    std::string icon, line1;
    int calls = 0;
};

// Converts to UTF-8, because expectations compare with narrow literals and a failed comparison
// then prints readable text.
std::string Name(const CStr& text)
{
    return WideToUtf8(text).GetData();
}

// Keeps the order of the texts, so comparing a list's items with the result checks the row order
// as well as the names.
std::vector<std::string> Names(const std::vector<CStr>& texts)
{
    std::vector<std::string> out;
    for (const CStr& t : texts)
        out.push_back(Name(t));
    return out;
}

// Gives two upper-case digits per byte, high half first, so the byte 0x89 becomes "89". Image()
// puts the result in an SQL blob literal.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The loop variable has to be unsigned: where plain char is signed, a byte from 0x80 up would
    // be negative and index outside the digit table.
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bitwise CRC-32 that PNG chunks carry: it starts with all bits set, takes the low bit first
// and returns the complement. The picture test needs it to give an altered header a matching
// checksum.
u32 Crc32(const unsigned char* data, size_t size)
{
    u32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones when that bit is set and zero
        // when it is not, so the polynomial is mixed in just when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Statements run on a set's connection.
int CountStatements(unsigned, void* counter, void*, void*)
{
    // The counter is the context pointer that CountOn() registers, so it must point to an int that
    // stays alive while the trace is on.
    ++*static_cast<int*>(counter);
    return 0;
}

// Coordinates are whole numbers of 1/3,600,000 degree: 180000000 / 3600000 = 50 and 36000000 /
// 3600000 = 10. The first page shows them as "50.0000" and "10.0000".
constexpr i32 kLat = 180000000; // 50 degrees
constexpr i32 kLon = 36000000;  // 10 degrees

// Holds the six dialogs and one store they share. A chosen entry travels through the store: the
// entry list or Choose() records it there and the pages look it up when they are shown. Page
// changes arrive as posted commands in the frame, which RunPosted() carries out, so a test can
// check the command separately from its effect.
class FavForeignDialogsTest : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        // The store keeps its set files in the test's temporary directory. File() builds the same
        // path, which lets the sqlite3 shell write to the file that the store has open.
        m_store.SetFolder(Utf8ToWide(CStrA(m_dir.Path("favorites").c_str())));
        m_counties.m_store = &m_store;
        m_counties.m_entryList = &m_entries;
        m_counties.m_firstInfo = &m_first;
        m_entries.m_store = &m_store;
        m_first.m_store = &m_store;
        m_first.m_routingDialog = &m_line;
        m_selInfo.m_store = &m_store;
        m_info.m_store = &m_store;
        m_pict.m_store = &m_store;
        // The information page has no pointer to the other pages. It asks for the selected item
        // and for the entry's name through these two signals, so without the connections it would
        // have neither.
        CSignal::Connect(m_info.m_selectedInfoQuery, MakeDelegate(&m_selInfo, &CFavExtSelInfoDialog::GetSelectedInfo));
        CSignal::Connect(m_info.m_entryNameQuery, MakeDelegate(&m_first, &CFavExtFirstInfoDialog::GetEntryName));
        m_counties.SetSkinName(u"fav_county");
        m_entries.SetSkinName(u"fav_qel_list");
        m_first.SetSkinName(u"fav_ext_firstInfo");
        m_selInfo.SetSkinName(u"fav_ext_selinfo");
        m_info.SetSkinName(u"fav_ext_info");
        m_pict.SetSkinName(u"fav_ext_pict");
        // The wanted flag, the pick mode and the pick request are process-wide, so they are put
        // back here and again in TearDown() to keep one test's state out of the next.
        SetDestinationWanted(false);
        SetPickMode(false, false);
        CurrentPickRequest() = PickRequest();
    }
    void TearDown() override
    {
        // A test may leave the smartphone layout on, and the flag is global.
        g_bSmartphone = false;
        // The dialogs are members of the fixture, so they have to leave the stack before the
        // fixture is destroyed. They are closed while their skins are still loaded.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        for (CDialog* d :
             std::initializer_list<CDialog*>{&m_counties, &m_entries, &m_first, &m_selInfo, &m_info, &m_pict})
            d->ClearSkin();
        SetDestinationWanted(false);
        SetPickMode(false, false);
        CurrentPickRequest() = PickRequest();
        MenuScreenTest::TearDown();
    }

    // A point-of-interest set: three counties (none for empty), entries by
    // county, and the script's rows of the extra tables.
    CFavoritesDb* MakeSet(const char16_t* name, const std::vector<std::string>& counties, const std::string& rows)
    {
        // The set has to be made first: the script below updates the "opt" table and the rows
        // insert into "fav", and neither table is created here.
        CFavoritesDb* set = m_store.GetDb(CStr(name));
        EXPECT_NE(set, nullptr);
        // The extra tables form a chain. An "informations" row names its entry in "parent", an
        // "advanced_info" row names its information item in "pinfo", and an "images" row names its
        // entry in "parent".
        std::string script =
            "update opt set catType=1 where id=1;"
            "create table counties(id integer primary key, name varchar);"
            "create table informations(id integer primary key, parent integer, name varchar, text varchar);"
            "create table advanced_info(id integer primary key, pinfo integer, name varchar, text varchar);"
            "create table images(id integer primary key, parent integer, description varchar, picture blob);";
        // No id is given, so SQLite numbers the counties from 1 in the order of the list. With
        // {"North", "Middle", "South"}, county 3 in Fav() means South. Names go into the quotes
        // unescaped and must not contain an apostrophe.
        for (const std::string& county : counties)
            script += "insert into counties(name) values('" + county + "');";
        // The shell writes through its own connection, so these statements do not show up in the
        // count that CountOn() takes on the set's connection.
        EXPECT_EQ(Shell(File(name), script + rows), "");
        return set;
    }
    // Builds the insert for one entry, with the name also used as "sname". The county is the id
    // that MakeSet() produces by list order; -1 matches no county, so such an entry appears under
    // none of them. The name is not escaped.
    static std::string Fav(int id, const std::string& name, int county, i32 lat = kLat, i32 lon = kLon)
    {
        return "insert into fav(id, name, sname, lat, lon, county, type) values(" + std::to_string(id) + ", '" +
               name + "', '" + name + "', " + std::to_string(lat) + ", " + std::to_string(lon) + ", " +
               std::to_string(county) + ", 0);";
    }
    std::string File(const char16_t* name) { return m_dir.Path("favorites") + "/" + Name(CStr(name)); }

    // Acts as a tap on a row without pointer input. The signal carries no row number, so the row
    // must be selected before the signal is sent for the handler to find it.
    static void TapRow(CListControl& list, i32 row)
    {
        list.SelectItem(row);
        CSignal::EmitNoArgs(list.m_onRowClicked);
    }
    // Runs the posted "PushFavExtDialog" and "CloseDialog" as the
    // application does; the posts are taken.
    std::vector<std::string> RunPosted()
    {
        // The posts are swapped out before they run. Anything a dialog posts while it is being
        // shown then lands in the emptied list and waits for the next call, instead of changing
        // the vector being walked.
        std::vector<std::string> posted;
        posted.swap(m_frame.m_posted);
        for (const std::string& command : posted)
        {
            // Commands not named in this chain do nothing here but are still part of the returned
            // list, so a test sees them.
            if (command == "CloseDialog")
                CloseTopDialog();
            else if (command == "PushFavExtDialog firstInfo")
                ShowDialog(&m_first);
            else if (command == "PushFavExtDialog selInfo")
                ShowDialog(&m_selInfo);
            else if (command == "PushFavExtDialog info")
                ShowDialog(&m_info);
            else if (command == "PushFavExtDialog pict")
                ShowDialog(&m_pict);
            else if (command == "PushFavExtDialog mainInfo")
            {
                // "mainInfo" skips the item list. Calling OnShow() directly loads the entry's
                // items and selects the first one without putting the dialog on the stack, and the
                // information page then gets that item through its query signal.
                m_selInfo.OnShow();
                ShowDialog(&m_info);
            }
        }
        return posted;
    }
    // Starts a fresh count of the statements run on the set's own connection. Registering again
    // replaces the earlier callback, so a test can call this before each part it measures.
    void CountOn(CFavoritesDb* set)
    {
        m_statements = 0;
        sqlite3_trace_v2(set->Handle(), SQLITE_TRACE_STMT, &CountStatements, &m_statements);
    }
    // A small PNG of one colour.
    std::string Png(u16 colour)
    {
        // Eight by six pixels with a stride of eight. The picture goes through a file because the
        // writer takes a path; the same file is overwritten on the next call, so the bytes are
        // returned rather than the path.
        std::vector<u16> pixels(8 * 6, colour);
        const std::string path = m_dir.Path("p.png");
        std::string bytes;
        EXPECT_TRUE(plat::WriteRgb565Png(path, pixels.data(), 8, 6, 8));
        EXPECT_TRUE(plat::ReadWholeFile(path, bytes, 1u << 20));
        return bytes;
    }
    // The picture is written as a hexadecimal blob literal, because raw bytes could contain zeros
    // or quotes that would end or break the script.
    static std::string Image(int id, int parent, const std::string& description, const std::string& bytes)
    {
        return "insert into images(id, parent, description, picture) values(" + std::to_string(id) + ", " +
               std::to_string(parent) + ", '" + description + "', X'" + Hex(bytes) + "');";
    }
    // Opens an entry as the entry list does.
    void Choose(CFavoritesDb* set, i32 entryId, const char16_t* county)
    {
        // Recorded before the page is shown, since the page reads the store's current entry at
        // that moment.
        m_store.SetForeignEntry({set->GetId(), entryId, CStr(county)});
        ShowDialog(&m_first);
    }

    // Members are destroyed in reverse order, so the dialogs go before the store they point to,
    // and the store goes before the directory holding its files.
    TempDir m_dir;
    CFavoritesStore m_store;
    RecordingLine m_line;
    CFavCountyDialog m_counties;
    CFavExtListDialog m_entries;
    CFavExtFirstInfoDialog m_first;
    CFavExtSelInfoDialog m_selInfo;
    CFavExtInfoDialog m_info;
    CFavExtPictDialog m_pict;
    int m_statements = 0;
};

// The entry list remembers which county of which set it holds. The test checks that showing the
// same pair again runs no query, and that a change of the set alone is enough to read anew.
TEST_F(FavForeignDialogsTest, CountiesListTheirEntriesOncePerCountyAndSet)
{
    // By county: 1 has Keep, 2 has Hall, 3 has Tower and Gate. Mine has county -1 and must not
    // turn up in any list.
    CFavoritesDb* a = MakeSet(u"Castles", {"North", "Middle", "South"},
                              Fav(1, "Keep", 1) + Fav(2, "Tower", 3) + Fav(3, "Gate", 3) + Fav(4, "Mine", -1) +
                                  Fav(5, "Hall", 2));
    CFavoritesDb* b = MakeSet(u"Lakes", {"East", "West", "Centre"}, Fav(1, "Blue lake", 3) + Fav(2, "Pond", 1));

    m_counties.OpenForeignSet(a, CStr(u"Places"));
    EXPECT_EQ(GetTopDialog(), &m_counties);
    // The title passed on opening reaches the first page, and it is "Places" here, not the set's
    // name "Castles".
    EXPECT_EQ(Name(m_first.m_title), "Places");
    EXPECT_EQ(Names(m_counties.m_listBox.GetItems()), (std::vector<std::string>{"North", "Middle", "South"}));
    EXPECT_EQ(m_counties.m_listBox.GetSelectedIndex(), -1);

    // First and third county.
    TapRow(m_counties.m_listBox, 0);
    EXPECT_EQ(GetTopDialog(), &m_entries);
    EXPECT_EQ(Names(m_entries.m_listBox.GetItems()), (std::vector<std::string>{"Keep"}));
    EXPECT_EQ(Name(m_entries.m_countyLabel.GetText()), "North");
    CloseTopDialog();
    // Row 2 stands for county id 3, so Tower and Gate are expected.
    TapRow(m_counties.m_listBox, 2);
    EXPECT_EQ(Names(m_entries.m_listBox.GetItems()), (std::vector<std::string>{"Tower", "Gate"}));
    EXPECT_EQ(Name(m_entries.m_countyLabel.GetText()), "South");

    // The same county again: no query; the label is not repainted.
    CloseTopDialog();
    Paint();
    // Counting starts after the first load, so a count of zero means that the rows came from what
    // the list already held.
    CountOn(a);
    TapRow(m_counties.m_listBox, 2);
    EXPECT_EQ(m_statements, 0);
    EXPECT_EQ(Names(m_entries.m_listBox.GetItems()), (std::vector<std::string>{"Tower", "Gate"}));
    // The label's rectangle on the screen, as left, top, right and bottom.
    const CRect label = {m_entries.m_countyLabel.GetScreenPos().x, m_entries.m_countyLabel.GetScreenPos().y,
                         m_entries.m_countyLabel.GetScreenPos().x + m_entries.m_countyLabel.GetWidth(),
                         m_entries.m_countyLabel.GetScreenPos().y + m_entries.m_countyLabel.GetHeight()};
    // Painting first uses up the pending dirty area, so what is dirty afterwards comes from
    // OnShow() alone. If its top lies at or below the label's bottom edge, the label was not
    // marked for repainting.
    Paint();
    m_entries.OnShow();
    EXPECT_GE(m_desktop.GetDirtyRect().top, label.bottom);

    // Another set: its counties, and its county 3 even though the number is
    // the same.
    CloseTopDialog();
    // Two dialogs are open at this point, the entry list on top of the county list, so both are
    // closed before the other set is opened.
    CloseTopDialog();
    m_counties.OpenForeignSet(b, CStr(u"Lakes"));
    EXPECT_EQ(Names(m_counties.m_listBox.GetItems()), (std::vector<std::string>{"East", "West", "Centre"}));
    // This is row 2 again, county id 3 as in the last tap. A list that compared the county number
    // alone would still show Tower and Gate.
    TapRow(m_counties.m_listBox, 2);
    EXPECT_EQ(Names(m_entries.m_listBox.GetItems()), (std::vector<std::string>{"Blue lake"}));

    // Choosing an entry records it and posts the first page.
    TapRow(m_entries.m_listBox, 0);
    const ForeignEntry& entry = m_store.GetForeignEntry();
    EXPECT_EQ(entry.setId, b->GetId());
    EXPECT_EQ(entry.entryId, 1);
    EXPECT_EQ(Name(entry.countyName), "Centre");
    EXPECT_EQ(RunPosted(), (std::vector<std::string>{"PushFavExtDialog firstInfo"}));
    EXPECT_EQ(GetTopDialog(), &m_first);
}

// Covers a set without counties, where a tap must not open an entry list, and the Enter key, which
// opens the selected row under the smartphone layout.
TEST_F(FavForeignDialogsTest, EmptyCountiesAndTheSmartphoneEnterKey)
{
    CFavoritesDb* empty = MakeSet(u"Empty", {}, "");
    m_counties.OpenForeignSet(empty, CStr(u"Empty"));
    EXPECT_TRUE(m_counties.m_listBox.IsPlaceholderShown());
    // The placeholder is not a county, so the tap has to leave the county list on top.
    TapRow(m_counties.m_listBox, 0);
    EXPECT_EQ(GetTopDialog(), &m_counties);
    CloseTopDialog();

    CFavoritesDb* set = MakeSet(u"Castles", {"North", "Middle"}, Fav(1, "Keep", 2));
    m_counties.OpenForeignSet(set, CStr(u"Castles"));
    // Row 1 is county id 2, the one that holds Keep.
    m_counties.m_listBox.SelectItem(1);
    // Without the smartphone layout Enter is the list's.
    g_bSmartphone = false;
    // 13 is the Enter key. The return value is left unchecked here; what matters is that no entry
    // list opens.
    m_counties.OnKeyDown(13, 0);
    EXPECT_EQ(GetTopDialog(), &m_counties);
    g_bSmartphone = true;
    EXPECT_TRUE(m_counties.OnKeyDown(13, 0));
    EXPECT_EQ(GetTopDialog(), &m_entries);
    EXPECT_EQ(Names(m_entries.m_listBox.GetItems()), (std::vector<std::string>{"Keep"}));
    m_entries.m_listBox.SelectItem(0);
    EXPECT_TRUE(m_entries.OnKeyDown(13, 0));
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"PushFavExtDialog firstInfo"}));
}

// The first page takes a name apart at its parenthesis: "Castle (Hilltown)" in county South
// becomes the name "Castle " and the place line "Hilltown (South)". The second entry covers a name
// without a parenthesis and a southern latitude.
TEST_F(FavForeignDialogsTest, FirstPageSplitsTheNameAndShowsThePosition)
{
    CFavoritesDb* set = MakeSet(u"Castles", {"South"},
                                Fav(1, "Castle (Hilltown)", 1) + Fav(2, "Plain name", 1, -kLat, 0) +
                                    "insert into informations(parent, name, text) values(1, 'General information', "
                                    "'Built on a hill.');");
    m_first.SetTitle(CStr(u"Places"));
    Choose(set, 1, u"South");
    EXPECT_EQ(Name(m_first.m_titleLabel.GetText()), "Places");
    // The cut is made right before the parenthesis, so the space in front of it stays in the name.
    EXPECT_EQ(Name(m_first.m_nameLabel.GetText()), "Castle ");
    EXPECT_EQ(Name(m_first.m_countyLabel.GetText()), "Hilltown (South)");
    // Three dots are added to the text as it stands. The text already ends in a full stop, which
    // gives four.
    EXPECT_EQ(Name(m_first.m_smallDesc.GetText()), "Built on a hill....");
    EXPECT_EQ(Name(m_first.m_latLabel.GetText()), "50.0000");
    EXPECT_EQ(Name(m_first.m_lonLabel.GetText()), "10.0000");
    CloseTopDialog();

    Choose(set, 2, u"South");
    EXPECT_EQ(Name(m_first.m_nameLabel.GetText()), "Plain name");
    // Without a parenthesis there is no place to put in front, and the line is just a space and
    // the county.
    EXPECT_EQ(Name(m_first.m_countyLabel.GetText()), " (South)");
    EXPECT_EQ(Name(m_first.m_latLabel.GetText()), "-50.0000");

    // The take button's look follows the pick action.
    const CStr saved = GetPickLabel();
    // The pick label is process-wide, so it is saved above and put back once both looks are
    // checked. The image name follows the label: "on_map" for showing the map and "choose" for
    // choosing, with the "_p" ending carried over.
    SetPickLabel(u"dlg_address_showmap");
    m_first.OnShow();
    EXPECT_EQ(Name(m_first.m_toMapButton.MapImageName(u"_btn_back")), "on_map");
    SetPickLabel(u"dlg_address_choose");
    m_first.OnShow();
    EXPECT_EQ(Name(m_first.m_toMapButton.MapImageName(u"_btn_back_p")), "choose_p");
    SetPickLabel(saved);

    // The page's buttons post the other pages.
    Tap(m_first.m_fotoButton);
    Tap(m_first.m_infoButton);
    Tap(m_first.m_smallDescButton);
    // The posts of all three taps are collected without running them, so the first page stays on
    // top and the order of the commands can be checked.
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"PushFavExtDialog pict", "PushFavExtDialog selInfo",
                                                          "PushFavExtDialog mainInfo"}));
}

// Item 10 has three pages, item 11 has one and item 12 has none. Both sets get the same rows, so
// their ids are equal and only the set tells them apart.
TEST_F(FavForeignDialogsTest, InformationPagesWrapAndAreReadOncePerItemAndSet)
{
    const std::string rows = Fav(1, "Keep", 1) +
                             "insert into informations(id, parent, name, text) values(10, 1, 'History', ''),"
                             " (11, 1, 'Opening', ''), (12, 1, 'Nothing', '');"
                             "insert into advanced_info(pinfo, name, text) values(10, 'Early', 'First page text'),"
                             " (10, 'Middle', 'Second page text'), (10, 'Late', 'Third page text'),"
                             " (11, 'Hours', 'Daily 9 to 5');";
    CFavoritesDb* a = MakeSet(u"Castles", {"North"}, rows);
    CFavoritesDb* b = MakeSet(u"Forts", {"North"}, rows);
    Choose(a, 1, u"North");

    // "mainInfo": the first item's pages, the list not shown.
    CountOn(a);
    Tap(m_first.m_smallDescButton);
    RunPosted();
    EXPECT_EQ(GetTopDialog(), &m_info);
    EXPECT_FALSE(IsDialogOpen(&m_selInfo));
    // Shows that the trace does count a first read, which gives the zero further down its meaning.
    EXPECT_GT(m_statements, 0);
    EXPECT_EQ(Name(m_info.m_infoType.GetText()), "History");
    EXPECT_EQ(Name(m_info.m_titleLabel.GetText()), "Keep");
    EXPECT_EQ(Name(m_info.m_pageName.GetText()), "Early");
    EXPECT_EQ(Name(m_info.m_pager.GetText()), "1/3");
    EXPECT_EQ(Names(m_info.m_multitext.GetItems()), (std::vector<std::string>{"First page text"}));
    // The left button is enabled even on the first page, because turning left from there wraps to
    // the last.
    EXPECT_TRUE(m_info.m_left.IsEnabled());

    // Walks the ring of three pages: left from 1 goes to 3, right goes back to 1, and three more
    // taps to the right pass 2 and 3 and return to 1.
    Tap(m_info.m_left);
    EXPECT_EQ(Name(m_info.m_pager.GetText()), "3/3");
    EXPECT_EQ(Name(m_info.m_pageName.GetText()), "Late");
    Tap(m_info.m_right);
    EXPECT_EQ(Name(m_info.m_pager.GetText()), "1/3");
    Tap(m_info.m_right);
    Tap(m_info.m_right);
    EXPECT_EQ(Name(m_info.m_pager.GetText()), "3/3");
    Tap(m_info.m_right);
    EXPECT_EQ(Name(m_info.m_pager.GetText()), "1/3");

    // The same item again: no query, the page kept.
    Tap(m_info.m_right);
    CloseTopDialog();
    CountOn(a);
    // Reopening the page for the same item must keep both the loaded pages and the position, here
    // page 2.
    ShowDialog(&m_info);
    EXPECT_EQ(m_statements, 0);
    EXPECT_EQ(Name(m_info.m_pager.GetText()), "2/3");
    CloseTopDialog();

    // One page: the page buttons and the pager off.
    ShowDialog(&m_selInfo);
    EXPECT_EQ(Names(m_selInfo.m_select.GetItems()), (std::vector<std::string>{"History", "Opening", "Nothing"}));
    EXPECT_EQ(m_selInfo.m_select.GetSelectedIndex(), 0);
    TapRow(m_selInfo.m_select, 1);
    RunPosted();
    EXPECT_EQ(GetTopDialog(), &m_info);
    EXPECT_EQ(Name(m_info.m_pager.GetText()), "1/1");
    EXPECT_FALSE(m_info.m_left.IsEnabled());
    EXPECT_FALSE(m_info.m_right.IsEnabled());
    EXPECT_FALSE(m_info.m_pager.IsEnabled());
    CloseTopDialog();

    // No pages: the placeholder, no page name or pager.
    TapRow(m_selInfo.m_select, 2);
    RunPosted();
    EXPECT_TRUE(m_info.m_multitext.IsPlaceholderShown());
    EXPECT_EQ(Name(m_info.m_pageName.GetText()), "");
    EXPECT_EQ(Name(m_info.m_pager.GetText()), "");
    // With no pages there is nothing to wrap around, so a tap has to leave the pager empty.
    Tap(m_info.m_right);
    EXPECT_EQ(Name(m_info.m_pager.GetText()), "");
    CloseTopDialog();
    CloseTopDialog();
    CloseTopDialog();

    // The same item id in another set is read from that set.
    Choose(b, 1, u"North");
    CountOn(b);
    // Loads the items of the other set's entry without showing the list, so that the information
    // page has a selected item to ask for.
    m_selInfo.OnShow();
    ShowDialog(&m_info);
    EXPECT_GT(m_statements, 0);
    EXPECT_EQ(Name(m_info.m_pager.GetText()), "1/3");
}

// Entry 1 has five good pictures, entry 2 has none and entry 3 has three that cannot be decoded.
// The normal and the full-screen view have their own pagers, descriptions and arrows but share the
// current picture.
TEST_F(FavForeignDialogsTest, PicturesPageTurnGoFullScreenAndRefuseBrokenBlobs)
{
    std::string png = Png(0xF800);
    std::string huge = png;
    // The header's size: 30,000 x 30,000 pixels, with its checksum.
    auto put = [&](size_t at, u32 v) {
        // PNG stores its numbers with the highest byte first, so 30000, which is 0x7530, is
        // written as 00 00 75 30.
        for (int i = 0; i < 4; ++i)
            huge[at + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    // After the 8-byte signature and the 4-byte chunk length, the header chunk's type starts at
    // 12, its width at 16, its height at 20 and its checksum at 29.
    put(16, 30000);
    put(20, 30000);
    // Computed after both sizes are in place, over the 4 type bytes and 13 data bytes from offset
    // 12. With a matching checksum, the header cannot be refused merely for being corrupt.
    put(29, Crc32(reinterpret_cast<const unsigned char*>(huge.data()) + 12, 17));
    std::string rows = Fav(1, "Keep", 1) + Fav(2, "Bare", 1) + Fav(3, "Broken", 1);
    for (int i = 0; i < 5; ++i)
        rows += Image(10 + i, 1, "View " + std::to_string(i + 1), Png(static_cast<u16>(0x001F << (i % 2))));
    // Three kinds of bad data: a PNG cut in half, a small file that claims a huge size, and bytes
    // that are no picture at all.
    rows += Image(20, 3, "Truncated", png.substr(0, png.size() / 2)) + Image(21, 3, "Huge", huge) +
            Image(22, 3, "Text", "not a picture at all");
    CFavoritesDb* set = MakeSet(u"Castles", {"North"}, rows);

    Choose(set, 1, u"North");
    ShowDialog(&m_pict);
    EXPECT_EQ(Name(m_pict.m_pager.GetText()), "1/5");
    EXPECT_EQ(Name(m_pict.m_desc.GetText()), "View 1");
    EXPECT_TRUE(m_pict.IsPictureDecoded());
    EXPECT_NE(m_pict.m_mainPicture.FindImage(u"contents"), nullptr);
    EXPECT_FALSE(m_pict.m_fullScreenPicture.IsVisible());
    // Left from the first picture wraps to the fifth, and right comes back.
    Tap(m_pict.m_leftPict);
    EXPECT_EQ(Name(m_pict.m_pager.GetText()), "5/5");
    Tap(m_pict.m_rightPict);
    EXPECT_EQ(Name(m_pict.m_pager.GetText()), "1/5");

    // A tap on the picture: the full-screen view of the same picture, no query.
    CountOn(set);
    Tap(m_pict.m_mainPicture);
    // The full-screen view has to reuse the picture already read rather than fetch the blob again.
    EXPECT_EQ(m_statements, 0);
    EXPECT_TRUE(m_pict.m_fullScreen);
    for (CControl* c : std::initializer_list<CControl*>{&m_pict.m_fullScreenPicture, &m_pict.m_desc2, &m_pict.m_pager2,
                                                        &m_pict.m_leftPict2, &m_pict.m_rightPict2})
        EXPECT_TRUE(c->IsVisible());
    EXPECT_EQ(Name(m_pict.m_pager2.GetText()), "1/5");
    EXPECT_EQ(Name(m_pict.m_desc2.GetText()), "View 1");
    EXPECT_NE(m_pict.m_fullScreenPicture.FindImage(u"contents"), nullptr);
    Tap(m_pict.m_rightPict2);
    // The full-screen arrows turn the same sequence, from 1 to 2.
    EXPECT_EQ(Name(m_pict.m_pager2.GetText()), "2/5");
    Tap(m_pict.m_fullScreenPicture);
    EXPECT_FALSE(m_pict.m_fullScreen);
    EXPECT_FALSE(m_pict.m_fullScreenPicture.IsVisible());
    CloseTopDialog();
    CloseTopDialog();

    // No pictures: the arrows change nothing.
    Choose(set, 2, u"North");
    ShowDialog(&m_pict);
    EXPECT_EQ(m_pict.m_count, 0);
    EXPECT_EQ(Name(m_pict.m_pager.GetText()), "");
    Tap(m_pict.m_leftPict);
    Tap(m_pict.m_rightPict);
    EXPECT_EQ(Name(m_pict.m_pager.GetText()), "");
    EXPECT_EQ(m_pict.m_mainPicture.FindImage(u"contents"), nullptr);
    CloseTopDialog();
    CloseTopDialog();

    // Blobs the decoder refuses show the skin's "no picture" image; the pager
    // and description stay right.
    Choose(set, 3, u"North");
    ShowDialog(&m_pict);
    for (const char* expected : {"Truncated", "Huge", "Text"})
    {
        // The expected description is printed with a failure, so it is clear which of the three
        // blobs it belongs to.
        EXPECT_FALSE(m_pict.IsPictureDecoded()) << expected;
        EXPECT_EQ(Name(m_pict.m_desc.GetText()), expected);
        EXPECT_EQ(Name(m_pict.m_mainPicture.MapImageName(u"contents")), "pict_missing");
        EXPECT_NE(m_pict.m_mainPicture.FindImage(u"contents"), nullptr);
        Tap(m_pict.m_rightPict);
    }
    // Three taps over three pictures wrap back to the first, so pictures that cannot be decoded
    // still count.
    EXPECT_EQ(Name(m_pict.m_pager.GetText()), "1/3");
    Paint();
}

// GoToPoint() has different outcomes depending on process-wide state: in pick mode the entry
// becomes the picked location, and with a destination wanted it goes to the routing dialog's line
// and the dialog result. The test goes through these in turn and clears each state before the
// next.
TEST_F(FavForeignDialogsTest, TakingTheEntryGoesToThePickTheRouteOrTheMap)
{
    CFavoritesDb* set = MakeSet(u"Castles", {"South"}, Fav(1, "Castle (Hilltown)", 1));
    // Nothing before a show.
    m_first.GoToPoint();
    // No entry has been shown yet, so the call must run no command.
    EXPECT_TRUE(m_frame.m_executed.empty());

    Choose(set, 1, u"South");
    SetPickMode(true, false);
    CurrentPickRequest().acceptedKinds = 8;
    CurrentPickRequest().flags = kPickKeep;
    Tap(m_first.m_toMapButton);
    CGeoPoint picked;
    CStr t1, t2;
    // An assertion rather than an expectation, because the checks below read values that are
    // filled in only on success.
    ASSERT_TRUE(TakePickedLocation(picked, t1, t2));
    EXPECT_EQ(picked.lat, kLat);
    EXPECT_EQ(Name(t1), "icon_fav");
    EXPECT_EQ(Name(t2), "Castle ");
    // Taking an entry also puts it at the front of the recent destinations, under the name without
    // its place.
    EXPECT_EQ(Name(CRecentDestinations::Instance().GetName(0)), "Castle ");
    SetPickMode(false, false);
    CurrentPickRequest() = PickRequest();

    m_frame.m_executed.clear();
    SetDestinationWanted(true);
    m_first.GoToPoint();
    EXPECT_EQ(m_line.calls, 1);
    // The line's icon is built from the set's name, while the dialog result below carries the
    // general favourites icon.
    EXPECT_EQ(m_line.icon, "$/Castles");
    EXPECT_EQ(m_line.line1, "Castle ");
    ASSERT_TRUE(TakeDialogResult(picked, t1, t2));
    EXPECT_EQ(Name(t1), "ico_favorites");
    EXPECT_EQ(picked.lon, kLon);
    // The order matters as well as the names, since the vectors are compared element by element.
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"CorrectWantGeo", "CloseDialog", "CloseMenu"}));
    SetDestinationWanted(false);

    // The to-map signals of the other pages reach it too.
    m_frame.m_executed.clear();
    // The fixture does not connect this signal, so the test does it here before using the other
    // page's button.
    CSignal::Connect(m_selInfo.m_toMap, MakeDelegate(&m_first, &CFavExtFirstInfoDialog::GoToPoint));
    ShowDialog(&m_selInfo);
    Tap(m_selInfo.m_toMapButton);
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"CorrectWantGeo", "CloseDialog", "CloseMenu"}));
}

// Loads all six dialogs with one set's data, deletes that set and makes another. What the dialogs
// kept must then count for nothing: no old text, no old picture and no destination.
TEST_F(FavForeignDialogsTest, ADeletedSetShowsNothingOfItsPages)
{
    const std::string rows = Fav(1, "Keep (Old town)", 1) +
                             "insert into informations(id, parent, name, text) values(10, 1, 'History', '');"
                             "insert into advanced_info(pinfo, name, text) values(10, 'Early', 'Old text');" +
                             Image(10, 1, "Old view", Png(0x07E0));
    CFavoritesDb* old = MakeSet(u"Old", {"North"}, rows);
    m_counties.OpenForeignSet(old, CStr(u"Old"));
    TapRow(m_counties.m_listBox, 0);
    TapRow(m_entries.m_listBox, 0);
    RunPosted();
    ShowDialog(&m_pict);
    m_selInfo.OnShow();
    ShowDialog(&m_info);
    EXPECT_EQ(Name(m_info.m_pageName.GetText()), "Early");
    // Closing does not clear what the dialogs hold, so they go into the deletion with the old
    // entry's data.
    while (!IsDialogStackEmpty())
        CloseTopDialog();

    ASSERT_TRUE(m_store.DeleteDb(CStr(u"Old")));
    // The new set is made right after the deletion, so it may come to lie where the old one was in
    // memory. A page has to notice the change by more than an address.
    CFavoritesDb* fresh = MakeSet(u"New", {}, "");
    ASSERT_NE(fresh, nullptr);

    // The pages of the old entry: nothing shown, nothing taken.
    ShowDialog(&m_first);
    EXPECT_EQ(Name(m_first.m_nameLabel.GetText()), "");
    EXPECT_EQ(Name(m_first.m_latLabel.GetText()), "");
    m_frame.m_executed.clear();
    m_first.GoToPoint();
    EXPECT_TRUE(m_frame.m_executed.empty());
    ShowDialog(&m_pict);
    EXPECT_EQ(m_pict.m_count, 0);
    EXPECT_EQ(Name(m_pict.m_desc.GetText()), "");
    // Refreshes the item list first, because the information page asks it for the selected item
    // and must be told there is none.
    m_selInfo.OnShow();
    EXPECT_TRUE(m_selInfo.m_infoNames.empty());
    ShowDialog(&m_info);
    EXPECT_EQ(Name(m_info.m_pageName.GetText()), "");
    EXPECT_TRUE(m_info.m_multitext.IsPlaceholderShown());
    Paint();
    while (!IsDialogStackEmpty())
        CloseTopDialog();

    // The county list of the new set: its own (empty) counties.
    m_counties.OpenForeignSet(fresh, CStr(u"New"));
    EXPECT_TRUE(m_counties.m_listBox.IsPlaceholderShown());
    // The entry list keyed by the old set shows nothing of it either.
    m_entries.m_setId = fresh->GetId();
    // The new set has no county to tap, so the list's key is set by hand. County 1 is the number
    // under which the old set had its entry, so rows left over from it would show up here.
    m_entries.m_county = 1;
    ShowDialog(&m_entries);
    EXPECT_TRUE(m_entries.m_listBox.IsPlaceholderShown());
}
} // namespace
