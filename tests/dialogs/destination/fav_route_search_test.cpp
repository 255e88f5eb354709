// The favourites along a route the route planner lays on the kit's West
// Oakland map, read from the real navigation controller's routing state:
// favourites 1,200 m north of the route's northernmost point are found only
// with the third margin (1,500 m), those 700 m north with the second; more
// than five at the end of a pass end the search there; each favourite is
// listed once; no route gives no list.
#include "core/text_convert.h"
#include "dialogs/destination/favorites_dialogs.h"
#include "tests/support/guidance_drive.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace guidance_drive;

namespace
{
constexpr double kUnits = 3600000.0;
constexpr i32 kUnitsPerMetreNorth = 32;

struct RouteSearch
{
    std::vector<i32> ids;
    int queries = 0;
};

RouteSearch SearchSet(navcon::CRoutingState& state, CFavoritesDb& set)
{
    CFavTypeDialog dialog;
    CFavoritesStore* noStore = nullptr;
    dialog.m_store = noStore;
    dialog.m_routingState = &state;
    dialog.m_db = &set;
    RouteSearch out;
    dialog.m_onQuery = [&out] { ++out.queries; };
    out.ids = dialog.SearchAlongRoute();
    return out;
}

void AddNorth(CFavoritesDb& set, int count, i32 lat, i32 lon, i32 metres)
{
    for (int k = 0; k < count; ++k)
    {
        FavoriteRecord r;
        r.name = Utf8ToWide(CStrA(("north " + std::to_string(k)).c_str()));
        r.lat = lat + metres * kUnitsPerMetreNorth;
        r.lon = lon + k * 10;
        ASSERT_TRUE(set.AddFavorite(r));
    }
}
} // namespace

TEST(FavoritesAlongRoute, MarginsGrowPassByPassAndAFullPassOfMoreThanFiveEndsTheSearch)
{
    const DriveKit& kit = DriveKit::Get(VQ_SOURCE_DIR, VQ_BINARY_DIR);
    if (!kit.missing.empty())
        GTEST_SKIP() << kit.missing;
    ASSERT_TRUE(kit.ready) << kit.error;
    GuidanceDrive drive(kit);
    TempDir dir;

    // No route yet: nothing is searched.
    CFavoritesDb empty;
    ASSERT_TRUE(empty.Open(Utf8ToWide(CStrA(dir.Path("empty").c_str()))));
    AddNorth(empty, 3, 0, 0, 0);
    const RouteSearch none = SearchSet(drive.Controller().GetRoutingState(), empty);
    EXPECT_TRUE(none.ids.empty());
    EXPECT_EQ(none.queries, 0);

    ASSERT_TRUE(drive.PlanRoute(kWestOaklandStart.Geo(), kWestOaklandDestination.Geo()));
    const RoutePath path = drive.CurrentPath();
    ASSERT_GE(path.lat.size(), 2u);
    const size_t north = static_cast<size_t>(std::max_element(path.lat.begin(), path.lat.end()) - path.lat.begin());
    const i32 lat = static_cast<i32>(path.lat[north] * kUnits);
    const i32 lon = static_cast<i32>(path.lon[north] * kUnits);

    CFavoritesDb far6, near6, far3;
    ASSERT_TRUE(far6.Open(Utf8ToWide(CStrA(dir.Path("far6").c_str()))));
    ASSERT_TRUE(near6.Open(Utf8ToWide(CStrA(dir.Path("near6").c_str()))));
    ASSERT_TRUE(far3.Open(Utf8ToWide(CStrA(dir.Path("far3").c_str()))));
    AddNorth(far6, 6, lat, lon, 1200);
    AddNorth(near6, 6, lat, lon, 700);
    AddNorth(far3, 3, lat, lon, 1200);
    navcon::CRoutingState& state = drive.Controller().GetRoutingState();

    const RouteSearch second = SearchSet(state, near6);
    const RouteSearch third = SearchSet(state, far6);
    const RouteSearch fourth = SearchSet(state, far3);
    ASSERT_GT(second.queries, 0);
    ASSERT_EQ(second.queries % 2, 0);
    const int perPass = second.queries / 2;
    // Six at 700 m: found with the second margin, the search ends after it.
    EXPECT_EQ(second.ids.size(), 6u);
    // Six at 1,200 m: the third pass; three: all four passes, then the end.
    EXPECT_EQ(third.queries, 3 * perPass);
    EXPECT_EQ(third.ids.size(), 6u);
    EXPECT_EQ(fourth.queries, 4 * perPass);
    EXPECT_EQ(fourth.ids.size(), 3u);
    // Found by several segments, listed once.
    EXPECT_EQ(std::set<i32>(third.ids.begin(), third.ids.end()).size(), third.ids.size());
}
