// The store of the favourites folder on real files: scan, order, naming,
// rename, delete, the map query and the proximity boxes.
#include "poi/favorites_store.h"

#include "poi/alert_sounds.h"
#include "poi/favourite_alerts.h"
#include "tests/poi/favorites_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Each test gets a store on a fresh folder of its own. Tests change the files through Shell or the
// file system as well as through the store, to see what it makes of changes it did not cause.
class FavoritesStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { m_store.SetFolder(Utf8ToWide(CStrA(m_dir.Path("favorites").c_str()))); }
    std::string Path(const std::string& name) const { return m_dir.Path("favorites/" + name); }
    bool Exists(const std::string& name) const
    {
        struct stat info;
        return stat(Path(name).c_str(), &info) == 0;
    }
    std::vector<std::string> Names() const
    {
        std::vector<CStr> names;
        m_store.GetDisplayNames(names);
        std::vector<std::string> out;
        for (const CStr& name : names)
            out.push_back(Utf8(name));
        return out;
    }

    // Declared before the store and therefore destroyed after it, so the folder outlives the store
    // that works in it.
    TempDir m_dir;
    CFavoritesStore m_store;
};

TEST_F(FavoritesStoreTest, SetsAreOrderedByPriorityThenName)
{
    // GetDb creates a set that does not exist yet. The order b, a, c makes sure that the sorted
    // result cannot come from the order of creation.
    for (const char16_t* name : {u"b", u"a", u"c"})
        ASSERT_NE(m_store.GetDb(name), nullptr);
    // Written past the store, so the new priority shows only after the next scan. The set with the
    // raised number moves to the end, behind b and c.
    Shell(Path("a"), "update opt set catPriority=1;");
    m_store.ScanFolder();
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(m_store.FindDb(u"c"), 1);
    // A set's own position agrees with its index in the sorted list.
    EXPECT_EQ(m_store.GetDbAt(2)->GetPosition(), 2);
    // The display name comes from catName, the file keeps its name; names
    // compare by their units ("C" before "b").
    Shell(Path("c"), "update opt set catName='Cafés';");
    m_store.ScanFolder();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Cafés", "b", "a"}));
    // Sets are found by display name: the file is still called "c", but that name no longer finds
    // it.
    EXPECT_EQ(m_store.FindDb(u"c"), -1);
}

TEST_F(FavoritesStoreTest, OnlyPlainSetFilesAreOpened)
{
    ASSERT_NE(m_store.GetDb(u"real"), nullptr);
    m_store.GetDb(u"real")->AddFavorite(Favourite(u"x", 1, 1));
    const std::string junk = "not a set";
    // Names with a leading dot, and the endings SQLite gives to its side files.
    for (const char* name : {".hidden", "x-journal", "x-wal", "x-shm", ".real.convert"})
        ASSERT_TRUE(m_dir.WriteFile("favorites/" + std::string(name), junk));
    // A directory in the folder must not be taken for a set either.
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    m_store.ScanFolder();
    EXPECT_EQ(Names(), std::vector<std::string>{"real"});
    // Unchanged bytes show that the scan neither deleted these files nor wrote to them.
    for (const char* name : {".hidden", "x-journal", "x-wal", "x-shm", ".real.convert"})
        EXPECT_EQ(m_dir.ReadFile("favorites/" + std::string(name)), junk) << name;
}

TEST_F(FavoritesStoreTest, BadNamesCreateNothing)
{
    // Refused are a leading dot, wildcards, path separators, a control character, the empty name
    // and the ending of an SQLite journal. GetDb and CanCreateSet must agree on each.
    for (const char16_t* name : {u".x", u"a*b", u"a?b", u"a/b", u"a\\b", u"tab\tname", u"", u"x-journal"})
    {
        EXPECT_EQ(m_store.GetDb(name), nullptr) << Utf8(name);
        EXPECT_FALSE(m_store.CanCreateSet(name)) << Utf8(name);
    }
    EXPECT_TRUE(m_store.ListFolderFiles().empty());
    // A new set's file name is its transliteration without apostrophes.
    CFavoritesDb* db = m_store.GetDb(u"Joe's Cafés");
    ASSERT_NE(db, nullptr);
    // The é becomes e and the apostrophe is dropped for the file; the display name keeps both.
    EXPECT_EQ(Utf8(db->GetSetName()), "Joes Cafes");
    EXPECT_EQ(Utf8(db->GetDisplayName()), "Joe's Cafés");
    // A name whose file is another set's never takes it.
    EXPECT_EQ(m_store.GetDb(u"Joes Cafés"), nullptr);
    // The refused call left no second entry in the list.
    EXPECT_EQ(m_store.GetCount(), 1);
}

TEST_F(FavoritesStoreTest, RenameKeepsBothSetsWhenTheNameIsTaken)
{
    ASSERT_NE(m_store.GetDb(u"Cafe"), nullptr);
    ASSERT_NE(m_store.GetDb(u"Shops"), nullptr);
    EXPECT_FALSE(m_store.RenameDb(u"Shops", u"Café")); // transliterates to "Cafe"
    EXPECT_FALSE(m_store.RenameDb(u"Shops", u"Cafe"));
    // Renaming a set that does not exist fails too and creates nothing.
    EXPECT_FALSE(m_store.RenameDb(u"nothing", u"new"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Cafe", "Shops"}));
    // The files are read as well as the list, because a refused rename must not have changed the
    // catName stored in either of them.
    EXPECT_EQ(Shell(Path("Shops"), "select catName from opt;"), "Shops");
    EXPECT_EQ(Shell(Path("Cafe"), "select catName from opt;"), "Cafe");

    ASSERT_TRUE(m_store.RenameDb(u"Shops", u"Bäckerei"));
    // The renamed set is sorted in again at once, without a scan: "B" comes before "C".
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bäckerei", "Cafe"}));
    EXPECT_FALSE(Exists("Shops"));
    EXPECT_EQ(Shell(Path("Backerei"), "select catName from opt;"), "Bäckerei");
    // The file has moved from Shops to Backerei, and the set must be open at the new path.
    EXPECT_TRUE(m_store.GetDb(u"Bäckerei")->IsOpen());
}

TEST_F(FavoritesStoreTest, FailedMoveKeepsTheOldCatName)
{
    // Creates the set and its file; the store holds it while the file is removed below.
    ASSERT_NE(m_store.GetDb(u"Shops"), nullptr);
    // The move fails: the file went away behind the store's back.
    ASSERT_EQ(std::remove(Path("Shops").c_str()), 0);
    EXPECT_FALSE(m_store.RenameDb(u"Shops", u"Market"));
    EXPECT_EQ(Names(), std::vector<std::string>{"Shops"});
    EXPECT_FALSE(Exists("Market"));
    // The reopened set was created again at its old path with its old name.
    EXPECT_EQ(Shell(Path("Shops"), "select catName from opt;"), "Shops");
}

TEST_F(FavoritesStoreTest, DeletedSetLeavesNoDanglingHit)
{
    // The sound names are global to the process, so the test fills them afresh and clears them
    // again at its end.
    g_poiVoicesNames.Clear();
    FillAlertSoundNames();
    CFavoritesDb* a = m_store.GetDb(u"a");
    CFavoritesDb* b = m_store.GetDb(u"b");
    a->SetAudible(true);
    b->SetAudible(true);
    a->AddFavorite(Favourite(u"near a", 1000, 1000));
    b->AddFavorite(Favourite(u"near b", 1000, 1000));
    std::vector<CStr> posted;
    FavouriteAlertStep step(m_store, [&](const CStr& command) { posted.push_back(command); });
    // Both favourites lie exactly at the position, so this pass lists one entry for each set.
    step.Run(1000, 1000, 0, 0);
    EXPECT_EQ(step.GetAlerted().Count(), 2u);
    // Read before the deletion, since the pointer a must not be used after it.
    const u32 deletedId = a->GetId();
    ASSERT_TRUE(m_store.DeleteDb(u"a"));
    EXPECT_FALSE(Exists("a"));
    // The id of a deleted set is still a valid question: the icon is empty and ReadFavorite
    // returns false.
    EXPECT_EQ(m_store.GetTypeIcon(deletedId, 0).GetLength(), 0u);
    FavoriteRecord record;
    EXPECT_FALSE(m_store.ReadFavorite(deletedId, 1, record));
    // The next pass must drop the entry of the deleted set and keep the one of b, though the
    // position has not changed.
    step.Run(1000, 1000, 0, 0);
    ASSERT_EQ(step.GetAlerted().Count(), 1u);
    EXPECT_EQ(step.GetAlerted().Entries().front().setId, b->GetId());
    EXPECT_EQ(Names(), std::vector<std::string>{"b"});
    // With a gone, b moves up from position 1 to 0.
    EXPECT_EQ(m_store.GetDbAt(0)->GetPosition(), 0);
    g_poiVoicesNames.Clear();
}

// The proximity boxes: one favourite at each test point, asked whether the
// box around the origin holds it.
class ProximityTest : public FavoritesStoreTest
{
protected:
    void SetUp() override
    {
        // The base class must set the folder first; GetDb creates the set in it.
        FavoritesStoreTest::SetUp();
        m_set = m_store.GetDb(u"alerts");
        m_set->SetAudible(true);
    }
    // Whether a favourite at (dLat, dLon) from the position is collected.
    bool Hit(i32 dLat, i32 dLon, i32 mode, i32 heading, i32 percent = 100)
    {
        // The set is emptied each time, so exactly one favourite exists and a count of 1 can only
        // mean the point asked about.
        m_set->Exec("delete from fav");
        m_set->AddFavorite(Favourite(u"p", kLat + dLat, kLon + dLon));
        std::vector<FavoriteHit> hits;
        return m_store.CheckProximityAlerts(kLat, kLon, mode, hits, heading, percent) == 1;
    }
    // The high word is the whole part of the fixed-point value, so 40.3 units per metre count as
    // 40.
    static i32 K() { return LongitudeUnitsPerMetre(kLat).HighWord(); }

    // Angles are whole numbers of 1/3,600,000 degree: 133,200,000 + 1,800,000 = 135,000,000.
    static constexpr i32 kLat = 37 * 3600000 + 1800000; // 37.5 degrees
    static constexpr i32 kLon = -122 * 3600000;
    CFavoritesDb* m_set = nullptr;
};

TEST_F(ProximityTest, BoxReachesPerSector)
{
    const i32 k = K();
    EXPECT_EQ(k, 40); // 32 / cos 37.5 degrees = 40.3
    // The test sets no range, so the 200 m are those of a new set. That gives 6,400 and 3,200
    // units of latitude, and 8,000 and 4,000 of longitude.
    const i32 fullLat = 200 * 32, halfLat = fullLat / 2, fullLon = 200 * k, halfLon = fullLon / 2;
    struct Case
    {
        i32 heading;
        i32 north, east, south, west;
    };
    // The side or sides ahead reach the full range, the others half of it. 23 and 337 still count
    // as north, while 24 is north-east and 336 north-west. 360 equals 0. Both -10 and -100 give
    // the box of heading 0; -100 is not turned into 260.
    const Case cases[] = {
        {45, fullLat, fullLon, halfLat, halfLon},   {0, fullLat, halfLon, halfLat, halfLon},
        {337, fullLat, halfLon, halfLat, halfLon},  {336, fullLat, halfLon, halfLat, fullLon},
        {360, fullLat, halfLon, halfLat, halfLon},  {-10, fullLat, halfLon, halfLat, halfLon},
        {-100, fullLat, halfLon, halfLat, halfLon}, {90, halfLat, fullLon, halfLat, halfLon},
        {135, halfLat, fullLon, fullLat, halfLon},  {180, halfLat, halfLon, fullLat, halfLon},
        {225, halfLat, halfLon, fullLat, fullLon},  {270, halfLat, halfLon, halfLat, fullLon},
        {23, fullLat, halfLon, halfLat, halfLon},   {24, fullLat, fullLon, halfLat, halfLon},
    };
    // Mode 2 is the box stretched by heading. Each side is tested on its edge and one unit beyond,
    // so the edges belong to the box: at heading 45 a point 6,400 units north is a hit and one at
    // 6,401 is not.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.heading);
        EXPECT_TRUE(Hit(c.north, 0, 2, c.heading));
        EXPECT_FALSE(Hit(c.north + 1, 0, 2, c.heading));
        EXPECT_TRUE(Hit(0, c.east, 2, c.heading));
        EXPECT_FALSE(Hit(0, c.east + 1, 2, c.heading));
        EXPECT_TRUE(Hit(-c.south, 0, 2, c.heading));
        EXPECT_FALSE(Hit(-c.south - 1, 0, 2, c.heading));
        EXPECT_TRUE(Hit(0, -c.west, 2, c.heading));
        EXPECT_FALSE(Hit(0, -c.west - 1, 2, c.heading));
    }
    // The plain box, and twice the radius.
    EXPECT_TRUE(Hit(-fullLat, fullLon, 0, 45));
    // Mode 0 ignores the heading: at 45 the south side still reaches the full 6,400 units, where
    // mode 2 would stop at 3,200.
    EXPECT_FALSE(Hit(-fullLat - 1, 0, 0, 45));
    // The percentage scales the range: 200 m * 32 * 2 = 12,800 units.
    EXPECT_TRUE(Hit(12800, 0, 0, 0, 200));
    EXPECT_FALSE(Hit(12801, 0, 0, 0, 200));
    EXPECT_TRUE(Hit(0, -2 * fullLon, 0, 0, 200));
    // Other modes collect nothing.
    EXPECT_FALSE(Hit(0, 0, 1, 0));
    // The favourite lies at the position itself, so only the mode can explain the empty result.
    EXPECT_FALSE(Hit(0, 0, 3, 0));
}

TEST_F(ProximityTest, AlertsFollowTheAlertFlagNotTheShownFlag)
{
    // The two flags are set crosswise: this set is shown without alerts, while m_set has alerts
    // but is hidden. Each query below can therefore find only one of them.
    CFavoritesDb* quiet = m_store.GetDb(u"quiet");
    quiet->AddFavorite(Favourite(u"q", kLat, kLon));
    ASSERT_TRUE(quiet->IsShown());
    m_set->SetVisible(false);
    m_set->AddFavorite(Favourite(u"loud", kLat, kLon));
    std::vector<FavoriteHit> hits;
    ASSERT_EQ(m_store.CheckProximityAlerts(kLat, kLon, 0, hits, 0, 100), 1);
    EXPECT_EQ(hits[0].setId, m_set->GetId());
    // The map asks the shown sets only, and appends.
    std::vector<FavoriteHit> shown;
    EXPECT_EQ(m_store.QueryRect(kLat - 10, kLon - 10, kLat + 10, kLon + 10, shown), 1);
    // The corners may come in either order. The result is 2 because the hit of the first call is
    // still in the list and is counted again.
    EXPECT_EQ(m_store.QueryRect(kLat + 10, kLon + 10, kLat - 10, kLon - 10, shown), 2);
    EXPECT_EQ(shown[1].setId, quiet->GetId());
    EXPECT_EQ(m_store.GetIconKind(quiet->GetId()), 0u);
    FavoriteRecord record;
    // A hit carries the set's id and the favourite's id, and both together are needed to read the
    // record.
    ASSERT_TRUE(m_store.ReadFavorite(quiet->GetId(), shown[0].id, record));
    EXPECT_EQ(record.name, CStr(u"q"));
}
}
