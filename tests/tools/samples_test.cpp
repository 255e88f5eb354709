// The kit's sample point-of-interest set from the West Oakland extract, read
// back by the sqlite3 shell and by the set's own code; and the kit's sample
// track, recorded along a route planned on the compiled Berlin map and loaded
// back by CTrack; and the kit's sample route file on the same map.
#include "tools/samples/places_set.h"
#include "tools/samples/route_sample.h"
#include "tools/samples/track_sample.h"

#include "poi/favorites_db.h"
#include "platform/safe_file.h"
#include "routeplan/route_files.h"
#include "tests/poi/favorites_fixture.h"
#include "tests/support/default_maps.h"
#include "tracks/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace
{
// Metres along a polyline to the place on it nearest to p, and how far p
// lies from it.
double AlongPolyline(const std::vector<CVector3>& line, const CVector3& p, double& off)
{
    double walked = 0, best = 0;
    off = 1e300;
    for (size_t i = 1; i < line.size(); i++)
    {
        const double ax = line[i - 1].x.ToDouble(), ay = line[i - 1].y.ToDouble(), az = line[i - 1].z.ToDouble();
        const double dx = line[i].x.ToDouble() - ax, dy = line[i].y.ToDouble() - ay, dz = line[i].z.ToDouble() - az;
        const double px = p.x.ToDouble() - ax, py = p.y.ToDouble() - ay, pz = p.z.ToDouble() - az;
        const double length2 = dx * dx + dy * dy + dz * dz;
        const double t = length2 > 0 ? std::clamp((px * dx + py * dy + pz * dz) / length2, 0.0, 1.0) : 0.0;
        const double d = std::hypot(px - t * dx, py - t * dy, pz - t * dz);
        if (d < off)
        {
            off = d;
            best = walked + t * std::sqrt(length2);
        }
        walked += std::sqrt(length2);
    }
    return best;
}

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

// Two segments with a stop between them; every point on the route, 5 s and
// 69.5 m (13.9 m/s) along it from the one before; the first point on the
// route's start, the last within a step of its end.
TEST(SamplesTrack, DriveAlongAPlannedBerlinRoute)
{
    const std::string missing = MissingDefaultMapSource();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is missing (scripts/bootstrap installs it)";
    TempDir dir;
    MapCompileReport berlin, oakland;
    std::string error;
    ASSERT_TRUE(CompileDefaultMaps(VQ_SOURCE_DIR, dir.Root(), berlin, oakland, error)) << error;
    TrackSampleOptions options;
    options.mapFolder = dir.Path("maps");
    options.region = "d11";
    options.trackFolder = dir.Path("TRACKS") + "/";
    options.name = "adlershof_drive.vqt";
    TrackSampleReport report;
    ASSERT_TRUE(WriteTrackSample(options, report, error)) << error;
    ASSERT_GE(report.routeMetres, options.minRouteMetres);
    ASSERT_GE(report.route.size(), 2u);

    CTrack track;
    track.SetFolder(Utf8ToWide(CStrA(options.trackFolder.c_str())));
    ASSERT_EQ(track.Load(u"adlershof_drive.vqt"), 0);
    const std::vector<TrackPoint>& points = track.GetPoints();
    ASSERT_EQ(points.size(), report.points);
    ASSERT_GE(points.size(), 15u);
    auto at = [](const TrackPoint& p) {
        return CVector3(CFixed::FromRaw(p.x), CFixed::FromRaw(p.y), CFixed::FromRaw(p.z));
    };
    EXPECT_LT(VectorDistance(at(points.front()), report.route.front()), 0.5);
    EXPECT_LT(VectorDistance(at(points.back()), report.route.back()), 70.0);

    size_t pause = 0;
    for (size_t i = 1; i < points.size(); i++)
    {
        SCOPED_TRACE(testing::Message() << "point " << i);
        const TrackPoint& a = points[i - 1];
        const TrackPoint& b = points[i];
        EXPECT_EQ(b.time.offset, 1);
        EXPECT_EQ(b.speed, 13);
        EXPECT_LT(VectorDistance(at(a), at(b)), 70.0);
        double offA = 0, offB = 0;
        EXPECT_NEAR(AlongPolyline(report.route, at(b), offB) - AlongPolyline(report.route, at(a), offA), 69.5, 0.5);
        EXPECT_LT(offB, 0.5);
        if (a.segment != b.segment)
        {
            EXPECT_EQ(pause, 0u) << "one stop";
            EXPECT_EQ(b.segment, a.segment + 1);
            EXPECT_GT(TrackTimeDiff(a.time, b.time), 5);
            pause = i;
            continue;
        }
        EXPECT_EQ(TrackTimeDiff(a.time, b.time), 5);
    }
    EXPECT_EQ(points.front().segment, 0);
    EXPECT_EQ(points.back().segment, 1);
    EXPECT_GT(pause, points.size() / 4);
    EXPECT_LT(pause, points.size() * 3 / 4);

    // The summary leaves the stop out of the driving time.
    TrackStatistics statistics;
    ASSERT_EQ(track.GetStatistics(u"adlershof_drive.vqt", &statistics), 0);
    EXPECT_EQ(statistics.points, points.size());
    EXPECT_EQ(statistics.elapsed, static_cast<i32>(points.size() - 2) * 5);
    EXPECT_EQ(statistics.start, points.front().time);

    // The sample route on the same map: a fixed start and two waypoints on
    // three different named streets, read back as the program reads it.
    RouteSampleOptions route;
    route.mapFolder = options.mapFolder;
    route.region = "d11";
    route.path = dir.Path("adlershof_tour");
    std::vector<std::string> names;
    ASSERT_TRUE(WriteRouteSample(route, names, error)) << error;
    std::string bytes;
    ASSERT_TRUE(plat::ReadWholeFile(route.path, bytes, kMaxRouteFileSize));
    RoutePlan plan;
    ASSERT_TRUE(ParseRouteFile(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), plan));
    EXPECT_EQ(plan.startFromGps, 0);
    ASSERT_EQ(plan.points.size(), 3u);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
    EXPECT_NE(names[0], names[2]);
    for (size_t i = 0; i < 3; i++)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(WideToUtf8String(plan.points[i].text), names[i]);
        EXPECT_EQ(plan.points[i].hasPosition, 1);
        // Adlershof, in the south-east of Berlin.
        EXPECT_NEAR(plan.points[i].position.lat / 3600000.0, 52.43, 0.05);
        EXPECT_NEAR(plan.points[i].position.lon / 3600000.0, 13.54, 0.08);
    }
}
} // namespace
