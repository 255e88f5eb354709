// A drive with spoken guidance on the kit's West Oakland map and English
// voice (tests/support/guidance_drive.h): a route planned by the program, a
// track of NMEA fixes generated along it run on a fake clock through the
// parser, the smoother, the routing thread, the controller and the speech
// queue into a WAV file.
#include "tests/support/guidance_drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace guidance_drive;

namespace
{
#define REQUIRE_DRIVE_KIT(kit)                                                                                         \
    const DriveKit& kit = DriveKit::Get(VQ_SOURCE_DIR, VQ_BINARY_DIR);                                                 \
    if (!kit.missing.empty())                                                                                          \
        GTEST_SKIP() << kit.missing << " is not installed";                                                            \
    ASSERT_TRUE(kit.ready) << kit.error

void Drive(GuidanceDrive& drive, const std::vector<TrackPoint>& track)
{
    for (const TrackPoint& p : track)
        drive.DriveEpoch(NmeaEpoch(p, kDriveUtc + static_cast<long long>(p.seconds)), 1000);
}

// The announcements of one manoeuvre, in the order said.
struct JunctionGroup
{
    double junctionAlong = 0;
    std::vector<const Announcement*> said;
};
std::vector<JunctionGroup> GroupByJunction(const std::vector<Announcement>& announcements)
{
    std::vector<JunctionGroup> groups;
    for (const Announcement& a : announcements)
    {
        if (!a.NamesJunction())
            continue;
        if (groups.empty() || std::fabs(a.JunctionAlong() - groups.back().junctionAlong) > 40
            || a.manoeuvres != groups.back().said.back()->manoeuvres)
            groups.push_back(JunctionGroup{a.JunctionAlong(), {}});
        groups.back().said.push_back(&a);
    }
    return groups;
}
} // namespace

TEST(GuidanceDrive, SpeaksEveryTurnBeforeItsJunctionAndReachesTheDestination)
{
    REQUIRE_DRIVE_KIT(kit);
    GuidanceDrive drive(kit);
    ASSERT_TRUE(drive.PlanRoute(kWestOaklandStart.Geo(), kWestOaklandDestination.Geo()));
    const RoutePath& path = drive.plannedPath;
    const std::vector<double> turns = path.Turns();
    EXPECT_GT(path.Length(), 1200);
    EXPECT_LT(path.Length(), 2500);
    ASSERT_GE(turns.size(), 3u);

    Drive(drive, MakeTrack(path, TrackOptions{}));
    drive.Run(2000);

    // The log, in route order: what was said, its sounds and the distance.
    for (const Announcement& a : drive.announcements)
    {
        std::string sounds;
        for (const std::string& s : a.sounds)
            sounds += " " + s;
        std::printf("job %3u at %5.0f m, %4.0f m to go: %s ->%s\n", a.position, a.along, a.manoeuvreDistance.ToDouble(),
                    a.Text().c_str(), sounds.c_str());
        EXPECT_FALSE(a.sounds.empty()) << a.Text();
    }
    EXPECT_EQ(drive.destinationReached, 1u);
    EXPECT_EQ(drive.unreachable, 0u);
    EXPECT_EQ(drive.replanned, 1u); // the plan at the start only
    EXPECT_EQ(drive.positionsPosted, drive.resultsPublished);
    ASSERT_FALSE(drive.announcements.empty());
    EXPECT_EQ(drive.announcements.back().Text(), "junction(cmd=short,data=0,type=waypoint)");

    // Every manoeuvre is announced before the vehicle gets there, in route
    // order; each turn of the route has its announcements.
    const std::vector<JunctionGroup> groups = GroupByJunction(drive.announcements);
    for (size_t g = 0; g < groups.size(); g++)
    {
        if (g > 0)
            EXPECT_GT(groups[g].junctionAlong, groups[g - 1].junctionAlong);
        for (const Announcement* a : groups[g].said)
        {
            EXPECT_GT(a->manoeuvreDistance.ToDouble(), 0) << a->Text();
            EXPECT_LT(a->along, groups[g].junctionAlong) << a->Text();
        }
    }
    for (double turn : turns)
    {
        const auto at = std::find_if(groups.begin(), groups.end(),
                                     [&](const JunctionGroup& g) { return std::fabs(g.junctionAlong - turn) < 60; });
        ASSERT_NE(at, groups.end()) << "no announcement of the turn at " << turn << " m";
        for (const Announcement* a : at->said)
            EXPECT_LT(a->along, turn) << a->Text();
    }

    // The WAV holds exactly the sounds said, in order, and they are heard.
    const std::vector<i16> wav = drive.WavSamples();
    const std::vector<i16> expected = drive.ExpectedSamples();
    EXPECT_GT(expected.size(), 44100u);
    EXPECT_TRUE(wav == expected) << wav.size() << " samples written, " << expected.size() << " said";
    i32 loudest = 0;
    for (i16 s : wav)
        loudest = std::max(loudest, std::abs(static_cast<i32>(s)));
    EXPECT_GT(loudest, 3000);
}
TEST(GuidanceDrive, KeepingStraightOnAtATurnGivesANewRouteWithinThreePositions)
{
    REQUIRE_DRIVE_KIT(kit);
    GuidanceDrive drive(kit);
    ASSERT_TRUE(drive.PlanRoute(kWestOaklandStart.Geo(), kWestOaklandDestination.Geo()));
    const RoutePath planned = drive.plannedPath;
    RoutePath straight;
    double turn = 0;
    ASSERT_TRUE(drive.StraightOnPath(planned, 0, 150, straight, turn));

    // The positions at which the vehicle passed the junction and left the
    // route. A link of the route's first leg stays a candidate beyond its
    // end, and with the route's bonus the best one, while it lies within the
    // route request's radius (64 m): the vehicle has left the route when it
    // is farther than that from the route's line.
    u32 passedAt = 0, leftAt = 0;
    drive.onPublished = [&](const navcon::RoutingResult& r) {
        if (!r.hasPosition)
            return;
        const CGeoPoint p = r.rawLocation.position.ToGeoPoint();
        double offset = 0;
        planned.Project(p.lat / 3600000.0, p.lon / 3600000.0, &offset);
        const double along = straight.Project(p.lat / 3600000.0, p.lon / 3600000.0);
        const u32 n = drive.resultsPublished;
        if (passedAt == 0 && along > turn)
            passedAt = n;
        if (leftAt == 0 && offset > 64)
            leftAt = n;
    };
    TrackOptions options;
    options.untilMetres = turn + 150;
    Drive(drive, MakeTrack(straight, options));

    ASSERT_NE(leftAt, 0u);
    ASSERT_GE(drive.replannedAt.size(), 2u);
    EXPECT_GT(drive.replannedAt[1], passedAt);
    EXPECT_LE(drive.replannedAt[1], leftAt + 3);
    // Guidance goes on along the new route.
    EXPECT_NE(drive.CurrentPath().links, planned.links);
    EXPECT_FALSE(drive.lastManoeuvres.empty());
    EXPECT_GT(drive.lastDestinationDistance.ToDouble(), 0);
    EXPECT_EQ(drive.unreachable, 0u);
    std::printf("turn at %.0f m: passed at position %u, off the route at %u, new route at %u (%zu new routes)\n", turn, passedAt,
                leftAt, drive.replannedAt[1], drive.replannedAt.size() - 1);
}
