// The kit's sample point-of-interest set from the West Oakland extract, read
// back by the sqlite3 shell and by the set's own code.
#include "tools/samples/places_set.h"

#include "poi/favorites_db.h"
#include "tests/poi/favorites_fixture.h"
#include "tests/support/default_maps.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
TEST(SamplesPlaces, NamedPlacesBecomeAForeignSet)
{
    if (access(kDefaultOakland, R_OK) != 0)
        GTEST_SKIP() << "python-osmnx-doc is missing (scripts/bootstrap installs it)";
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("icons/7004.png", "cafe icon"));
    PlacesSetOptions options;
    options.osmPath = kDefaultOakland;
    options.iconFolder = dir.Path("icons");
    options.outPath = dir.Path("West Oakland places");
    options.nameSuffix = u" (Oakland)";
    options.county = "Alameda County";
    int count = 0;
    std::string error;
    ASSERT_TRUE(WritePlacesSet(options, count, error)) << error;
    EXPECT_GE(count, 5);
    const std::string path = options.outPath;
    EXPECT_EQ(Shell(path, "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(Shell(path, "select catType, audible, range, catName from opt;"), "1|1|50|West Oakland places");
    EXPECT_EQ(Shell(path, "select count(*) from fav where county = 1 and type >= 7001 and name like '% (Oakland)' "
                          "and sname is not null;"),
              std::to_string(count));
    EXPECT_EQ(Shell(path, "select count(*) from informations where name = 'General information';"),
              std::to_string(count));
    EXPECT_EQ(Shell(path, "select count(*) from advanced_info;"), std::to_string(count));
    EXPECT_EQ(Shell(path, "select name from counties;"), "Alameda County");
    EXPECT_EQ(Shell(path, "select count(*), min(speed) from img;"), "1|7004");
    EXPECT_EQ(Shell(path, "select name from fav where name like 'Revolution%';"), "Revolution Cafe (Oakland)");

    CFavoritesDb set;
    set.SetSetName(u"West Oakland places");
    ASSERT_TRUE(set.Open(Utf8ToWide(CStrA(path.c_str()))));
    set.ReadOptions();
    EXPECT_EQ(set.GetCategoryType(), 1);
    EXPECT_TRUE(set.AlertsOn());
    std::vector<CStr> counties;
    EXPECT_EQ(set.ListCounties(counties), 1);
    std::vector<FavoriteListItem> items;
    set.ListFavorites(u"revolution", items, 5, 0);
    ASSERT_EQ(items.size(), 1u);
    CStr name, text;
    i32 lat = 0, lon = 0;
    set.GetEntrySummary(items[0].id, name, text, lat, lon);
    EXPECT_EQ(Utf8(text).substr(0, 9), "Category:");
    EXPECT_EQ(Utf8(text).substr(Utf8(text).size() - 3), "...");
    EXPECT_NEAR(lat / 3600000.0, 37.8062641, 1e-6);
    EXPECT_EQ(set.GetTypeIcon(7004).GetLength(), 9u);
}
}
