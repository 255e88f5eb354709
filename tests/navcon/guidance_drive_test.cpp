// A drive with spoken guidance on the kit's West Oakland map and English
// voice (tests/support/guidance_drive.h): a route planned by the program, a
// track of NMEA fixes generated along it run on a fake clock through the
// parser, the smoother, the routing thread, the controller and the speech
// queue into a WAV file.
#include "tests/support/guidance_drive.h"

#include "core/text_convert.h"
#include "gps/imdrv_reader.h"
#include "gps/nmea_parser.h"
#include "gps/spp_reader.h"
#include "navcon/route_jobs.h"
#include "tests/support/gps_fake.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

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
// What a minute of the drive in real time must give: fixes smoothed, a
// position every 350 ms, each answered, the turns of the stretch announced
// before the vehicle gets there, the sounds said in the WAV.
void ExpectRealTimeGuidance(GuidanceDrive& drive, const std::vector<TrackPoint>& track, u32 minFixes)
{
    EXPECT_GE(drive.fixesSmoothed, minFixes);
    EXPECT_GE(drive.positionsPosted, minFixes * 5 / 2);
    EXPECT_EQ(drive.positionsPosted, drive.resultsPublished);
    EXPECT_EQ(drive.unreachable, 0u);
    const std::vector<double> turns = drive.plannedPath.Turns();
    size_t announcedTurns = 0;
    for (double turn : turns)
    {
        if (turn < track.front().along + 150 || turn > track.back().along)
            continue;
        bool before = false;
        for (const Announcement& a : drive.announcements)
            before = before || (a.NamesJunction() && std::fabs(a.JunctionAlong() - turn) < 60 && a.along < turn);
        EXPECT_TRUE(before) << "the turn at " << turn << " m";
        announcedTurns++;
    }
    EXPECT_GE(announcedTurns, 1u);
    const std::vector<i16> wav = drive.WavSamples();
    EXPECT_EQ(wav, drive.ExpectedSamples());
    EXPECT_FALSE(wav.empty());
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
        {
            EXPECT_GT(groups[g].junctionAlong, groups[g - 1].junctionAlong);
        }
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
    // route: 20 m from the route's line, farther than the fixes stray. The
    // route's link is not matched past the junction and the smoothed
    // position is snapped only onto a route that near, so the new route
    // comes within three positions of that, not once the vehicle is a whole
    // search radius (64 m) away.
    u32 passedAt = 0, leftAt = 0;
    std::vector<double> offsets; // metres from the planned route, by position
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
        if (leftAt == 0 && offset > 20)
            leftAt = n;
        offsets.resize(std::max<size_t>(offsets.size(), n + 1), 0);
        offsets[n] = offset;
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
    for (u32 n = passedAt; n < offsets.size() && n <= leftAt; n++)
        std::printf("  position %u: %.1f m from the route\n", n, offsets[n]);
}

// A minute of the drive in real time: the receiver on a pseudo-terminal,
// read by the serial reader thread, while the routing and speech threads run.
TEST(GuidanceDrive, AMinuteInRealTimeThroughTheSerialReader)
{
    REQUIRE_DRIVE_KIT(kit);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());
    DriveOptions options;
    options.fakeClock = false;
    GuidanceDrive drive(kit, options);
    ASSERT_TRUE(drive.PlanRoute(kWestOaklandStart.Geo(), kWestOaklandDestination.Geo()));
    TrackOptions from;
    from.fromMetres = 450;
    std::vector<TrackPoint> track = MakeTrack(drive.plannedPath, from);
    ASSERT_GT(track.size(), 60u);
    track.resize(60);

    CGpsSppReader::ResetSharedState();
    CNmeaParser parser;
    drive.ListenTo(parser);
    CGpsSppReader reader;
    ASSERT_TRUE(reader.Start(&parser, Utf8ToWide(CStrA(pty.SlavePath().c_str())), 4800));
    std::atomic<bool> sent{true};
    std::thread receiver([&] {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < track.size(); i++)
        {
            std::this_thread::sleep_until(start + std::chrono::seconds(i));
            if (!pty.Send(NmeaEpoch(track[i], kDriveUtc + static_cast<long long>(i)), 5000))
                sent = false;
        }
    });
    drive.Run(61000);
    receiver.join();
    reader.Stop();

    EXPECT_TRUE(sent.load());
    ExpectRealTimeGuidance(drive, track, 55);
}

// Route jobs run directly on the drive's controller (its routing thread
// idle) on the planned route: the standing vehicle, the smoothing offset and
// the forced job's wider search.
TEST(GuidanceDrive, RouteJobCasesOnWestOakland)
{
    REQUIRE_DRIVE_KIT(kit);
    GuidanceDrive drive(kit);
    ASSERT_TRUE(drive.PlanRoute(kWestOaklandStart.Geo(), kWestOaklandDestination.Geo()));
    const RoutePath& path = drive.plannedPath;
    // The vehicle s metres along the route, moving along it.
    const auto at = [&](double s, double speed, i32 quality) {
        double lat = 0, lon = 0, course = 0, v = 0, lat2 = 0, lon2 = 0;
        path.At(s, lat, lon, course, v);
        path.At(s + 1, lat2, lon2, course, v);
        navcon::RouteLocation l;
        l.position = DrivePlace{lat, lon}.Geo().ToVector();
        const CVector3 ahead = DrivePlace{lat2, lon2}.Geo().ToVector();
        const double dx = (ahead.x - l.position.x).ToDouble(), dy = (ahead.y - l.position.y).ToDouble(),
                     dz = (ahead.z - l.position.z).ToDouble(), n = std::sqrt(dx * dx + dy * dy + dz * dz);
        l.direction = CVector3(CFixed(dx / n), CFixed(dy / n), CFixed(dz / n));
        l.velocity = CVector3(CFixed(dx / n * speed), CFixed(dy / n * speed), CFixed(dz / n * speed));
        l.hdop = CFixed(1.0);
        l.quality = quality;
        return l;
    };
    navcon::CNavController& ctrl = drive.Controller();
    const auto job = [&](const navcon::RouteLocation& smoothed, const navcon::RouteLocation& raw) {
        auto r = std::make_unique<navcon::RoutingResult>();
        ctrl.GetRoutingState().GetCanStartRouting()->Set();
        navcon::RunRouteJob(&ctrl, smoothed, raw, r.get(), CFixed(64.0), false);
        ctrl.GetRoutingState().GetCanStartRouting()->Reset();
        return r;
    };

    struct Standing
    {
        double moved;
        bool searched;
    };
    for (const Standing c : {Standing{30, false}, Standing{60, true}})
    {
        SCOPED_TRACE(c.moved);
        job(at(300, 10, 10), at(300, 10, 10));
        const CVector3 last = ctrl.lastMatched.location.position;
        const auto r = job(at(300 + c.moved, 1.25, 3), at(300 + c.moved, 1.25, 3));
        const double fromLast = CVector3::Distance(r->matchedLocation.position, last).ToDouble();
        if (c.searched)
        {
            EXPECT_NEAR(fromLast, c.moved, 5);
        }
        else
        {
            EXPECT_LT(fromLast, 0.01);
        }
        EXPECT_EQ(r->hasRoutePoints, 1);
    }

    for (const double offset : {0.5, 3.0})
    {
        SCOPED_TRACE(offset);
        const auto plain = job(at(500, 10, 10), at(500, 10, 10));
        const auto r = job(at(500, 10, 10), at(500 - offset, 10, 10));
        const double cut = r->smoothingOffset.HighWord() != 0 ? r->smoothingOffset.ToDouble() : 0;
        EXPECT_EQ(cut != 0, offset >= 1);
        EXPECT_NEAR(r->manoeuvreDistance.ToDouble(), plain->manoeuvreDistance.ToDouble() - cut, 0.05);
        EXPECT_NEAR(r->destinationDistance.ToDouble(), plain->destinationDistance.ToDouble() - cut, 0.05);
    }

    // 200 m from the nearest road: a route job finds none within 64 m; a
    // forced one finds it on its third attempt (256 m).
    navcon::RouteLocation far;
    far.position = DrivePlace{37.8128, -122.3009}.Geo().ToVector();
    far.quality = 3;
    const auto none = job(far, far);
    EXPECT_EQ(none->noRoad, 1);
    EXPECT_EQ(none->hasRoutePoints, 1);
    EXPECT_FALSE(none->link);
    auto forced = std::make_unique<navcon::RoutingResult>();
    ctrl.GetRoutingState().GetCanStartRouting()->Set();
    navcon::RunRouteJob(&ctrl, far, far, forced.get(), CFixed(64.0), true);
    ctrl.GetRoutingState().GetCanStartRouting()->Reset();
    EXPECT_EQ(forced->noRoad, 0);
    ASSERT_TRUE(forced->link);
    const double d = CVector3::Distance(forced->matchedLocation.position, far.position).ToDouble();
    EXPECT_GT(d, 128);
    EXPECT_LT(d, 256);
}

// The same minute through gpsd: gpsfake replays the track's sentences to a
// private gpsd, which the built-in driver library reads.
TEST(GuidanceDrive, AMinuteInRealTimeThroughGpsd)
{
    REQUIRE_DRIVE_KIT(kit);
    if (!GpsFake::Available())
        GTEST_SKIP() << "gpsd and gpsfake are not installed";
    DriveOptions options;
    options.fakeClock = false;
    GuidanceDrive drive(kit, options);
    ASSERT_TRUE(drive.PlanRoute(kWestOaklandStart.Geo(), kWestOaklandDestination.Geo()));
    TrackOptions from;
    from.fromMetres = 450;
    std::vector<TrackPoint> track = MakeTrack(drive.plannedPath, from);
    ASSERT_GT(track.size(), 60u);
    track.resize(60);
    TempDir dir;
    std::string log;
    for (size_t i = 0; i < track.size(); i++)
        log += NmeaEpoch(track[i], kDriveUtc + static_cast<long long>(i));
    ASSERT_TRUE(dir.WriteFile("track.nmea", log));

    GpsFake fake;
    // Three sentences a second.
    ASSERT_TRUE(fake.Start({dir.Path("track.nmea")}, 1.0 / 3)) << fake.Output();
    ScopedGpsdServer server(fake.Port());
    CNmeaParser parser;
    drive.ListenTo(parser);
    CGpsImDrvReader reader;
    ASSERT_TRUE(reader.Start(&parser));
    drive.Run(63000);
    reader.Stop();
    ExpectRealTimeGuidance(drive, track, 45);
}
