// A favourites set on real SQLite files, read back by the sqlite3 shell.
#include "poi/favorites_db.h"

#include "tests/poi/favorites_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// The tests drive CFavoritesDb through its own calls on files in a temporary folder, then check
// what reached the disk by running SQL on the same file through the shell. A typical test opens a
// set with OpenSet, edits it, closes it and queries the file with Sh; some go the other way and
// prepare the file first, as an old table layout or as raw legacy bytes, to see what opening makes
// of it. The fixture holds one set at a time, and the tourism switch is state outside the object
// that decides which option columns are used. ShortenText is tested apart, without a file.
const char* const kSchema[] = {
    "CREATE TABLE opt(id integer, icon blob, visible integer, audible integer, range integer, voice integer, "
    "visibleTourism integer, audibleTourism integer, rangeTourism integer, voiceTourism integer, catType integer, "
    "catName varchar, catPriority integer);",
    "CREATE TABLE fav(id integer primary key autoincrement, sname varchar, name varchar, comments varchar, "
    "lat integer, lon integer, address varchar, phone varchar, mail varchar, web varchar, type integer, "
    "county integer);",
    "CREATE TABLE sqlite_sequence(name,seq);",
    "CREATE INDEX id on fav(id);",
    "CREATE INDEX name on fav(sname);",
    "CREATE INDEX pos on fav(lat, lon);",
};

// Holds a single database object, so a reference returned by OpenSet is valid just until the next
// OpenSet call in the same test.
class FavoritesDbTest : public ::testing::Test
{
protected:
    // Opens (creating) a set of the folder under a name.
    CFavoritesDb& OpenSet(const std::string& name)
    {
        // The assignment destroys the object of the previous call, which is why tests that reopen
        // a set take a new reference.
        m_db = std::make_unique<CFavoritesDb>();
        // Set name and file name are the same text, and that text is what the option checks expect
        // in catName when the file brings none.
        m_db->SetSetName(Utf8ToWide(CStrA(name.c_str())));
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand
        // in a function that returns a reference. A failed open is reported and the helper goes
        // on.
        EXPECT_TRUE(m_db->Open(Utf8ToWide(CStrA(m_dir.Path(name).c_str()))));
        m_db->ReadOptions();
        return *m_db;
    }
    // Takes the bare set name and adds the folder. A name without a file is fine too: the shell
    // creates it, which the old layout cases rely on.
    std::string Sh(const std::string& name, const std::string& script) { return Shell(m_dir.Path(name), script); }
    // The switch outlives the fixture object. Resetting it here, which runs even after a failed
    // ASSERT, keeps a tourism test from changing the columns that later tests read.
    void TearDown() override { SetFavoritesTourism(false); }

    // Declared before m_db, so it is destroyed after it and the folder object outlasts the
    // database using it.
    TempDir m_dir;
    std::unique_ptr<CFavoritesDb> m_db;
};

TEST_F(FavoritesDbTest, NewSetHasTheLayoutAndOneOptionsRow)
{
    CFavoritesDb& db = OpenSet("home");
    EXPECT_TRUE(db.IsShown());
    EXPECT_FALSE(db.AlertsOn());
    EXPECT_EQ(db.GetRange(), 200);
    EXPECT_EQ(db.GetDisplayName(), CStr(u"home"));
    db.Close();
    // The shell prints one statement a line, so the lines are joined with a newline between them
    // and none at the end. The comparison is exact: spacing, letter case and order of the
    // statements count. The sqlite_sequence line is there because SQLite adds that table itself
    // for an autoincrement key.
    std::string expected;
    for (const char* line : kSchema)
        expected += std::string(expected.empty() ? "" : "\n") + line;
    EXPECT_EQ(Sh("home", ".schema"), expected);
    EXPECT_EQ(Sh("home", "PRAGMA integrity_check;"), "ok");
    // quote() makes the missing icon print as NULL; plain output would show the same nothing for a
    // null and for an empty blob.
    EXPECT_EQ(Sh("home", "select id, quote(icon), visible, audible, range, voice, visibleTourism, audibleTourism, "
                         "rangeTourism, voiceTourism, catType, catName, catPriority from opt;"),
              "1|NULL|1|0|200|0|1|0|200|0|0|home|0");
    // WAL mode is recorded in the file and would show up here in a later connection, so "delete"
    // proves that the set was not left in it.
    EXPECT_EQ(Sh("home", "PRAGMA journal_mode;"), "delete");
}

// Old layouts made with the shell, brought up to date on open.
TEST_F(FavoritesDbTest, OldLayoutsAreUpgraded)
{
    struct Case
    {
        // Serves as file name and, for the layouts without a catName column, as the category name
        // expected after the upgrade.
        const char* name;
        const char* script;
        const char* favRows;  // id, type, county of every fav row
        const char* optRow;
    };
    // The names count columns: "ten" those of its fav table, "eleven" and "twelve" those of opt.
    // In "ten" the tourism columns are filled from the normal ones, so 0, 1, 350 appear twice;
    // visibleTourism becomes 0 although a new set has 1. The other two have tourism values of
    // their own, such as range 400 beside 100, and must keep them. Old fav rows get type 0 and
    // county -1.
    const Case cases[] = {
        {"ten", "create table opt(id integer, icon blob, visible integer, audible integer, range integer);"
                "insert into opt values(1, null, 0, 1, 350);"
                "create table fav(id integer primary key autoincrement, sname varchar, name varchar, comments "
                "varchar, lat integer, lon integer, address varchar, phone varchar, mail varchar, web varchar);"
                "insert into fav(sname, name, lat, lon) values('A', 'a', 1, 2), ('B', 'b', 3, 4);",
         "1|0|-1\n2|0|-1", "0|1|350|0|0|1|350|0|0|ten|0"},
        {"eleven", "create table opt(id integer, icon blob, visible integer, audible integer, range integer, voice "
                   "integer, visibleTourism integer, audibleTourism integer, rangeTourism integer, voiceTourism "
                   "integer, catType integer);"
                   "insert into opt values(1, null, 1, 1, 100, 3, 0, 0, 400, 4, 2);" ,
         "", "1|1|100|3|0|0|400|4|2|eleven|0"},
        {"twelve", "create table opt(id integer, icon blob, visible integer, audible integer, range integer, voice "
                   "integer, visibleTourism integer, audibleTourism integer, rangeTourism integer, voiceTourism "
                   "integer, catType integer, catName varchar);"
                   "insert into opt values(1, null, 1, 0, 100, 3, 1, 0, 400, 4, 1, 'Shops');",
         "", "1|0|100|3|1|0|400|4|1|Shops|0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string script = c.script;
        // "ten" creates its own short fav table with two rows. The others get the full table
        // without rows, hence their empty favRows.
        if (std::string(c.name) != "ten")
            script += "create table fav(id integer primary key autoincrement, sname varchar, name varchar, comments "
                      "varchar, lat integer, lon integer, address varchar, phone varchar, mail varchar, web varchar, "
                      "type integer, county integer);";
        Sh(c.name, script);
        CFavoritesDb& db = OpenSet(c.name);
        db.Close();
        EXPECT_EQ(Sh(c.name, "select id, type, county from fav;"), c.favRows);
        EXPECT_EQ(Sh(c.name, "select visible, audible, range, voice, visibleTourism, audibleTourism, rangeTourism, "
                             "voiceTourism, catType, catName, catPriority from opt;"),
                  c.optRow);
        // An upgraded file must end with as many columns as a new one has in kSchema: 13 in opt
        // and 12 in fav.
        EXPECT_EQ(Sh(c.name, "select count(*) from pragma_table_info('opt');"), "13");
        EXPECT_EQ(Sh(c.name, "select count(*) from pragma_table_info('fav');"), "12");
        EXPECT_EQ(Sh(c.name, "PRAGMA integrity_check;"), "ok");
    }
}

TEST_F(FavoritesDbTest, TextsAreStoredAsTypedAndFoundByPrefix)
{
    CFavoritesDb& db = OpenSet("texts");
    // Texts that break careless SQL: an apostrophe ends a literal, a percent sign is a LIKE
    // wildcard, and two names go beyond ASCII. Ids are given from 1 in this order, so names[id -
    // 1] belongs to id. "Dorsten" is there to share the prefix "dor" with the third name.
    const char16_t* names[] = {u"Joe's diner", u"100% Beef", u"Dörpfeldstraße", u"Красная площадь", u"Dorsten"};
    for (const char16_t* name : names)
        ASSERT_TRUE(db.AddFavorite(Favourite(name, 10, 20)));
    for (i32 id = 1; id <= 4; id++)
    {
        FavoriteRecord record;
        ASSERT_TRUE(db.ReadFavorite(id, record));
        EXPECT_EQ(record.name, CStr(names[id - 1]));
        EXPECT_EQ(record.type, 0);
        EXPECT_EQ(record.county, -1);
        EXPECT_EQ(record.setId, db.GetId());
    }
    FavoriteRecord missing;
    EXPECT_FALSE(db.ReadFavorite(99, missing));

    struct Search
    {
        const char16_t* text;
        i32 count;
    };
    // Search text and stored name are folded alike, so "dorp" and "DÖRP" both find
    // "Dörpfeldstraße". "rfeld" lies inside that name and finds nothing, since matching starts at
    // the beginning. An empty text matches all five, and "%" is an ordinary character that no name
    // starts with.
    const Search searches[] = {{u"dorp", 1}, {u"DÖRP", 1}, {u"rfeld", 0}, {u"dor", 2}, {u"", 5}, {u"100%", 1},
                               {u"joe's", 1}, {u"%", 0}};
    for (const Search& s : searches)
    {
        SCOPED_TRACE(Utf8(s.text));
        EXPECT_EQ(db.CountFavorites(s.text), s.count);
        std::vector<FavoriteListItem> items;
        // Ten is more than the five stored names, so the list is not cut short and must agree with
        // the count.
        db.ListFavorites(s.text, items, 10, 0);
        EXPECT_EQ(static_cast<i32>(items.size()), s.count);
    }
    std::vector<FavoriteListItem> items;
    db.ListFavorites(u"dorp", items, 10, 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, CStr(u"Dörpfeldstraße"));
    FavoriteListItem second;
    // Positions count from 0: "dor" has two matches, so 1 is the last one and 2 is past the end.
    ASSERT_TRUE(db.GetNthFavorite(u"dor", second, 1));
    EXPECT_FALSE(db.GetNthFavorite(u"dor", second, 2));

    db.Close();
    // The shell reads the file as UTF-8, the same texts.
    EXPECT_EQ(Sh("texts", "select name from fav where id = 3;"), "Dörpfeldstraße");
    EXPECT_EQ(Sh("texts", "select name from fav where id = 4;"), "Красная площадь");
    EXPECT_EQ(Sh("texts", "select name from fav where id = 1;"), "Joe's diner");
    EXPECT_EQ(Sh("texts", "select name from fav where id = 2;"), "100% Beef");
    // The sname column holds the folded search key: upper case, ö as O and ß as SS.
    EXPECT_EQ(Sh("texts", "select sname from fav where id = 3;"), "DORPFELDSTRASSE");
    // A prefix search can be written as a range on sname, which the index called "name" serves in
    // sorted order. The statement is the test's own, so it checks the index in the file and not
    // the SQL that the class sends.
    const std::string searchPlan = Sh("texts", "explain query plan select id, name from fav where sname >= 'A' and "
                                               "sname < 'B' order by sname limit 0, 10;");
    EXPECT_NE(searchPlan.find("USING INDEX name"), std::string::npos) << searchPlan;
    const std::string areaPlan = Sh("texts", "explain query plan select id, lat, lon, type from fav where lat>=1 and "
                                             "lat<=2 and lon>=3 and lon<=4;");
    EXPECT_NE(areaPlan.find("USING INDEX pos"), std::string::npos) << areaPlan;
}

TEST_F(FavoritesDbTest, UpdateAndDeleteChangeOneRow)
{
    CFavoritesDb& db = OpenSet("edit");
    db.AddFavorite(Favourite(u"one", 1, 1));
    db.AddFavorite(Favourite(u"two", 2, 2));
    FavoriteRecord record = Favourite(u"uno", 5, 6);
    record.type = 7;
    record.county = 3;
    record.comments = u"50% off";
    ASSERT_TRUE(db.UpdateFavorite(1, record));
    FavoriteRecord back;
    ASSERT_TRUE(db.ReadFavorite(1, back));
    EXPECT_EQ(back.name, CStr(u"uno"));
    EXPECT_EQ(back.comments, CStr(u"50% off"));
    EXPECT_EQ(back.lat, 5);
    EXPECT_EQ(back.type, 7);
    EXPECT_EQ(back.county, 3);
    // "uno" replaced "one", so finding it by "un" shows that the update rewrote the search key
    // along with the name.
    EXPECT_EQ(db.CountFavorites(u"un"), 1);
    ASSERT_TRUE(db.DeleteFavorite(2));
    EXPECT_EQ(db.CountFavorites(u""), 1);
}

TEST_F(FavoritesDbTest, AreaQueriesIncludeTheirBoundsInEitherOrder)
{
    CFavoritesDb& db = OpenSet("area");
    db.AddFavorite(Favourite(u"corner", 100, 200));
    db.AddFavorite(Favourite(u"inside", 150, 250));
    db.AddFavorite(Favourite(u"outside", 99, 250));
    // One rectangle, latitude 100 to 300 and longitude 200 to 400, given as it is, with both
    // corners swapped, and with just the longitudes swapped. "corner" lies exactly on its edge and
    // counts; "outside" misses it by one unit of latitude.
    const i32 corners[][4] = {{100, 200, 300, 400}, {300, 400, 100, 200}, {100, 400, 300, 200}};
    for (const auto& c : corners)
    {
        std::vector<FavoriteHit> hits;
        EXPECT_EQ(db.QueryArea(c[0], c[1], c[2], c[3], hits, false), 2);
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_EQ(hits[0].position, CGeoPoint(100, 200));
        EXPECT_EQ(hits[0].setId, db.GetId());
        EXPECT_EQ(hits[1].id, 2);
    }
    // The list starts with one entry to show that passing true appends: the size becomes 2, while
    // the return value counts just the new hit.
    std::vector<FavoriteHit> hits(1);
    EXPECT_EQ(db.QueryArea(100, 200, 100, 200, hits, true), 1);
    EXPECT_EQ(hits.size(), 2u);
    // One metre of margin is 32 units of latitude: "outside" lies one unit
    // south of the rectangle.
    EXPECT_EQ(db.QueryAreaWithMargin(100, 200, 120, 220, hits, 0), 1);
    // The longitude needs the margin as well: "inside" and "outside" lie at 250, which is 30 units
    // beyond the edge at 220.
    EXPECT_EQ(db.QueryAreaWithMargin(100, 200, 150, 220, hits, 1), 3);
}

TEST_F(FavoritesDbTest, TourismFlagSelectsTheTourismColumns)
{
    CFavoritesDb& db = OpenSet("tour");
    db.Close();
    // Different values in the two column groups, so that each getter shows which group it read.
    Sh("tour", "update opt set range=111, rangeTourism=222, audible=0, audibleTourism=1;");
    SetFavoritesTourism(true);
    CFavoritesDb& again = OpenSet("tour");
    EXPECT_EQ(again.GetRange(), 222);
    EXPECT_TRUE(again.AlertsOn());
    // Must change visibleTourism alone; the query below still expects 1 in visible.
    again.SetVisible(false);
    again.SetAudible(true); // unchanged: nothing written
    again.Close();
    EXPECT_EQ(Sh("tour", "select visible, visibleTourism, range, rangeTourism from opt;"), "1|0|111|222");
    SetFavoritesTourism(false);
    CFavoritesDb& normal = OpenSet("tour");
    EXPECT_EQ(normal.GetRange(), 111);
    EXPECT_FALSE(normal.AlertsOn());
}

TEST_F(FavoritesDbTest, IconsAndForeignTables)
{
    CFavoritesDb& db = OpenSet("foreign");
    db.AddFavorite(Favourite(u"Museum", 1, 2));
    // The length is passed because the bytes contain a zero. Treated as a C string the icon would
    // shrink to 3 bytes, which the length checks of 8 would catch.
    db.SetIcon(CStrA("SET\0ICON", 8));
    db.SaveIcon();
    db.LoadIcons();
    EXPECT_EQ(db.GetIcon().GetLength(), 8u);
    // Without an img table every type takes the set's icon.
    EXPECT_EQ(db.GetTypeIcon(5).GetLength(), 8u);
    db.Close();
    const std::string longText(1000, 'x');
    std::string withBlanks;
    // The phrase is 18 bytes long, as ß takes two in UTF-8, so the loop stops after 56 rounds at
    // 1008 bytes, well above the summary's limit.
    while (withBlanks.size() < 1000)
        withBlanks += "Straße am Fluss. ";
    // The set is closed while the shell adds the optional tables. The rows hang together by id:
    // informations and images point to favourite 1, and advanced_info points to information 2.
    Sh("foreign", "create table img(image blob, speed integer); insert into img values(x'00010203', 5);"
                  "create table counties(name varchar); insert into counties values('Alameda County'), ('Marin');"
                  "create table informations(id integer, parent integer, name varchar, text varchar);"
                  "insert into informations values(1, 1, 'General information', '" + withBlanks + "'),"
                  "(2, 1, 'Contact', 'phone');"
                  "create table advanced_info(id integer, pinfo integer, name varchar, text varchar);"
                  "insert into advanced_info values(7, 2, 'Hours', '" + longText + "');"
                  "create table images(id integer, parent integer, description varchar, picture blob);"
                  "insert into images values(3, 1, 'front', x'89504E47'), (4, 1, null, null);"
                  "update fav set county = 0;");
    CFavoritesDb& set = OpenSet("foreign");
    EXPECT_EQ(set.GetTypeIcon(5).GetLength(), 4u);
    // The img table has a row for 5 but none for 6, so type 6 still falls back to the set's own
    // 8-byte icon.
    EXPECT_EQ(set.GetTypeIcon(6).GetLength(), 8u);
    std::vector<CStr> names;
    std::vector<i32> ids;
    EXPECT_EQ(set.ListCounties(names), 2);
    EXPECT_EQ(names[0], CStr(u"Alameda County"));
    EXPECT_EQ(set.ListByCounty(0, names, ids), 1);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(set.ListInformations(1, names, ids), 2);
    EXPECT_EQ(names[1], CStr(u"Contact"));
    EXPECT_EQ(set.ListAdvancedInfo(2, names, ids), 1);
    EXPECT_EQ(set.GetAdvancedText(7).GetLength(), 1000u);
    std::vector<CStr> descriptions;
    EXPECT_EQ(set.ListImages(1, ids, descriptions), 2);
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(ids[1], 4);
    // Image 4 has a null description and a null picture. It is listed all the same, and both come
    // back empty.
    EXPECT_TRUE(descriptions[1].IsEmpty());
    EXPECT_EQ(set.GetImage(3).GetLength(), 4u);
    EXPECT_TRUE(set.GetImage(4).IsEmpty());

    CStr name, text;
    i32 lat = 0, lon = 0;
    set.GetEntrySummary(1, name, text, lat, lon);
    EXPECT_EQ(name, CStr(u"Museum"));
    EXPECT_EQ(lat, 1);
    const std::string summary = Utf8(text);
    // Guards the substr below, which throws when its start lies past the end of the string.
    ASSERT_GE(summary.size(), 3u);
    EXPECT_EQ(summary.substr(summary.size() - 3), "...");
    EXPECT_LE(summary.size() - 3, 375u);
    const char last = summary[summary.size() - 4];
    // Without the dots the summary has size() - 3 bytes, so this index is the first byte dropped
    // from the source, and it must be a blank or a stop. Byte 375 falls inside "Fluss", and the
    // nearest such place before it is the blank at byte 370.
    EXPECT_EQ(withBlanks[summary.size() - 3] == ' ' || withBlanks[summary.size() - 3] == '.', true) << last;
    // An entry without a general information page gets its name.
    set.AddFavorite(Favourite(u"Bridge", 3, 4));
    set.GetEntrySummary(2, name, text, lat, lon);
    EXPECT_EQ(text, CStr(u"Bridge"));
}

TEST(ShortenText, CutsBeforeABlankOrAStopNeverInsideACharacter)
{
    struct Case
    {
        std::string text;
        // Counted in bytes, without the three dots that are added afterwards.
        u32 limit;
        std::string expected;
    };
    const std::string hundred(100, 'a');
    // 15 bytes, with the first "ö" at bytes 9 and 10. A limit of 10 would split it, so the cut
    // moves back to 9; a limit of 11 falls between two characters and stands. There is no blank or
    // stop to go back to.
    const std::string umlauts = std::string(9, 'a') + "\xC3\xB6\xC3\xB6\xC3\xB6"; // 9 + 3 two-byte characters
    const Case cases[] = {
        {hundred, 375, hundred + "..."},
        {"one two three", 6, "one..."},     // back to the blank
        {"one two three", 7, "one two..."}, // a blank at the limit itself
        {"ab.cdefgh", 6, "ab..."},          // back to the full stop
        {umlauts, 10, std::string(9, 'a') + "..."}, // inside the first "ö"
        {umlauts, 11, std::string(9, 'a') + "\xC3\xB6..."},
        {"", 5, "..."},
    };
    for (const Case& c : cases)
    {
        const CStrA shortened = ShortenText(CStrA(c.text.c_str()), c.limit);
        EXPECT_EQ(std::string(shortened.GetData(), shortened.GetLength()), c.expected) << c.text << " " << c.limit;
    }
}

// Legacy favourites files from bytes: converted, or kept aside with an
// empty set in their place.
TEST_F(FavoritesDbTest, LegacyFilesAreConvertedOrKeptAside)
{
    const LegacyBytes three = LegacyBytes().Header(u"hdr").I32(3).Record(u"first", 10, 11).Record(u"second", 20, 21)
                                  .Record(u"Dörp", 30, 31);
    struct Case
    {
        const char* name;
        std::string bytes;
        bool readable;
        const char* rows;
    };
    // A file that ends right after its header counts as readable and empty. "cut" lacks the last 3
    // bytes of its third record, and the whole file is then refused: the two complete records
    // before it do not reach the new set either.
    const Case cases[] = {
        {"zero", LegacyBytes().Header(u"h").I32(0).Bytes(), true, ""},
        {"afterheader", LegacyBytes().Header(u"header").Bytes(), true, ""},
        {"three", three.Bytes(), true, "1|first|note first|10|11|addr|555|m@x|w.example|0|-1\n"
                                        "2|second|note second|20|21|addr|555|m@x|w.example|0|-1\n"
                                        "3|Dörp|note Dörp|30|31|addr|555|m@x|w.example|0|-1"},
        {"negative", LegacyBytes().I32(-1).I32(0).Bytes(), false, ""},
        {"pastend", LegacyBytes().I32(100).I32(0).Bytes(), false, ""},
        {"cut", LegacyBytes(three).Cut(three.Bytes().size() - 3).Bytes(), false, ""},
        {"hugecount", LegacyBytes().Header(u"h").I32(1).I32(0x7FFFFFFF).Bytes(), false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_dir.WriteFile(c.name, c.bytes));
        OpenSet(c.name);
        m_db->Close();
        EXPECT_EQ(Sh(c.name, "PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(Sh(c.name, "select id, name, comments, lat, lon, address, phone, mail, web, type, county from fav;"),
                  c.rows);
        // For an unreadable file the copy must match the original byte for byte; for a converted
        // one nothing may be there.
        const std::string kept = m_dir.ReadFile(std::string(".") + c.name + ".unreadable");
        EXPECT_EQ(kept, c.readable ? std::string() : c.bytes);
        // The working file of the conversion must be gone after success and failure alike, so stat
        // has to fail.
        struct stat info;
        EXPECT_NE(stat(m_dir.Path(std::string(".") + c.name + ".convert").c_str(), &info), 0);
    }
    // A second unreadable file of the same name takes the next free name.
    ASSERT_TRUE(m_dir.WriteFile("negative", LegacyBytes().I32(-2).I32(0).Bytes()));
    // The first number is -2 here and -1 in the loop, so the contents tell the second kept file
    // from the first.
    OpenSet("negative");
    EXPECT_EQ(m_dir.ReadFile(".negative.unreadable1"), LegacyBytes().I32(-2).I32(0).Bytes());
    // A file that starts like a database but is none is kept aside too.
    ASSERT_TRUE(m_dir.WriteFile("junk", std::string("SQLite format 3") + std::string(600, '\x01')));
    OpenSet("junk");
    m_db->Close();
    EXPECT_EQ(Sh("junk", "PRAGMA integrity_check;"), "ok");
    // 15 bytes of text and 600 filler bytes. A real database has a zero byte right after that
    // text, where this file has a 1.
    EXPECT_EQ(m_dir.ReadFile(".junk.unreadable").size(), 615u);
}
}
