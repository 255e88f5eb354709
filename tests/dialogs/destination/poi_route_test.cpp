// The search along a route the route planner lays on the kit's West Oakland
// map: the points of interest within 1,000 m of the route's corridor, each
// with its route distance, worked out independently from the points and the
// route's ends (the route is shorter than one sample spacing, so its one
// corridor piece runs from its start to its end).
#include "addressdb/geocoder.h"
#include "core/text_convert.h"
#include "dialogs/destination/poi_search_dialog.h"
#include "mapdata/country_list.h"
#include "tests/support/guidance_drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace guidance_drive;

namespace
{
// Metres east and north of an origin, on the sphere of the program.
struct Flat
{
    double x, y;
};
Flat ToFlat(double lat, double lon, double lat0, double lon0)
{
    constexpr double kMetresPerDegree = 6378137.0 * M_PI / 180.0;
    return {(lon - lon0) * kMetresPerDegree * std::cos(lat0 * M_PI / 180.0), (lat - lat0) * kMetresPerDegree};
}

// The route distance of the corridor piece from a to b (half-width 500 m):
// the perpendicular distance where the point lies along the piece, the
// distance to an end within 500 m; -1 for none.
double PieceDistance(Flat p, Flat a, Flat b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    if (t > 1)
        return -1;
    double best = -1;
    const auto take = [&best](double d) {
        if (best < 0 || d < best)
            best = d;
    };
    const double va = std::hypot(p.x - a.x, p.y - a.y);
    const double vb = std::hypot(p.x - b.x, p.y - b.y);
    if (va <= 500)
        take(va);
    if (vb <= 500)
        take(vb);
    if (t >= 0)
        take(std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / std::hypot(dx, dy));
    return best;
}
} // namespace

TEST(PoiAlongRoute, PointsNearAPlannedRouteWithTheirRouteDistances)
{
    const DriveKit& kit = DriveKit::Get(VQ_SOURCE_DIR, VQ_BINARY_DIR);
    if (!kit.missing.empty())
        GTEST_SKIP() << kit.missing;
    ASSERT_TRUE(kit.ready) << kit.error;
    GuidanceDrive drive(kit);
    ASSERT_TRUE(drive.PlanRoute(kWestOaklandStart.Geo(), kWestOaklandDestination.Geo()));
    const RoutePath path = drive.CurrentPath();
    ASSERT_GE(path.lat.size(), 2u);

    CCountryList countries;
    countries.AddKnownCountries();
    countries.AddDataPath(Utf8ToWide(CStrA(kit.maps.c_str())));
    CGeocoder geocoder(&countries, nullptr);
    ASSERT_EQ(geocoder.SelectCountryByName(u"usa"), 1);
    CPoiSearchDialog dialog;
    dialog.m_geocoder = &geocoder;
    dialog.m_routingState = &drive.Controller().GetRoutingState();

    const double lat0 = path.lat.front(), lon0 = path.lon.front();
    const Flat a = ToFlat(path.lat.front(), path.lon.front(), lat0, lon0);
    const Flat b = ToFlat(path.lat.back(), path.lon.back(), lat0, lon0);
    for (u32 category : {7376u, 7324u, 7339u})
    {
        SCOPED_TRACE(category);
        // Every point of the category in the address file, with its
        // expected route distance.
        std::map<u32, double> expected;
        for (u32 n = 0; n < geocoder.GetPoiCount(); n++)
        {
            SearchResultRecord r;
            ASSERT_EQ(geocoder.GetPoi(n, &r), 1u);
            if (r.category != category)
                continue;
            const Flat p = ToFlat(r.latitude / 3600000.0, r.longitude / 3600000.0, lat0, lon0);
            expected[static_cast<u32>(r.poiId)] = PieceDistance(p, a, b);
        }
        ASSERT_FALSE(expected.empty());
        dialog.SearchAlongRoute(category);
        EXPECT_TRUE(dialog.m_routeCountries.empty());
        EXPECT_FALSE(dialog.m_refPointValid);
        std::map<u32, double> found;
        for (const PoiHit& hit : dialog.m_results)
            found[hit.id] = hit.routeDistance.ToDouble();
        for (const auto& [id, metres] : expected)
        {
            SCOPED_TRACE(id);
            // Clear of the 1,000 m edge by more than the arithmetic's error.
            if (metres >= 0 && metres < 990)
            {
                ASSERT_TRUE(found.count(id));
                EXPECT_NEAR(found[id], metres, 3);
            }
            else if (metres < 0 || metres > 1010)
            {
                EXPECT_FALSE(found.count(id));
            }
        }
        for (const auto& [id, metres] : found)
        {
            EXPECT_GE(metres, 0);
            EXPECT_LE(metres, 1000);
        }
        EXPECT_EQ(dialog.m_rowCount, static_cast<i32>(found.size()));
    }
}
