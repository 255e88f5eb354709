// The route jobs on a town written in code (tests/support/test_network.h),
// read through the real shapes and road network services, with the real
// route search: the standing vehicle, the forced search's widening radius,
// the smoothing offset, the continuity walk at a node, a lost match, the
// signal-loss job and its repeat, the recompute job; and the travel time
// sums.
#include "navcon/route_jobs.h"

#include "navcon/nav_controller.h"
#include "platform/clock.h"
#include "routing/routing_state.h"
#include "core/text_convert.h"
#include "tests/support/map_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace navcon;

namespace
{
constexpr double kUnitsPerMetre = 3600000.0 / 111319.49; // north-south
constexpr i32 kX = 16 * 3600000;
constexpr i32 kY = 48 * 3600000;
constexpr double kSpeed = 10.0;

i32 North(double metres)
{
    return static_cast<i32>(metres * kUnitsPerMetre / 32) * 32;
}
i32 East(double metres)
{
    return static_cast<i32>(metres * kUnitsPerMetre / std::cos(48.0 * M_PI / 180.0) / 32) * 32;
}

// A town of one cell:
//   Main Street: links 0..3 northwards, 100 m each, over nodes M0..M4;
//   East Lane: from M2 200 m east (link 4);
//   Side Lane: 8 m east of Main Street from 250 m to 380 m north, joined to
//   nothing (link 5).
struct Town : ServedTestNetwork
{
    static constexpr u16 kEastLane = 4;
    static constexpr u16 kSideLane = 5;

    Town()
    {
        TestCell& cell = aut.Cell(0);
        auto node = [&](i32 x, i32 y) {
            cell.AddGraphNode(x, y);
            return cell.AddNode(x, y);
        };
        std::vector<u16> main;
        for (u32 k = 0; k <= 4; k++)
            main.push_back(node(kX, kY + North(100.0 * k)));
        const u16 east = node(kX + East(200), kY + North(200));
        const u16 side0 = node(kX + East(8), kY + North(250)), side1 = node(kX + East(8), kY + North(380));
        for (u32 k = 0; k < 4; k++)
            Road(main[k], main[k + 1], 100, u"Main Street");
        Road(main[2], east, 200, u"East Lane");
        Road(side0, side1, 130, u"Side Lane");
        loaded = Load();
    }
    void Road(u16 from, u16 to, double metres, const char16_t* name)
    {
        TestCell& cell = aut.Cell(0);
        cell.NameLink(cell.AddLink(from, to, RoadValues(metres, kSpeed)), name);
    }
    // The point offset metres from the link's start node.
    CVector3 PointOn(u32 link, double offset)
    {
        CLinkInfo info;
        RouteLocation where;
        EXPECT_EQ(roads.GetLinkInfo(Id(link), info), 1);
        EXPECT_TRUE(PointAlongLinkPolyline(info.polyline, false, CFixed(offset), where));
        return where.position;
    }
    // A point metres east and north of M0.
    static CVector3 Point(double east, double north)
    {
        return CGeoPoint(kY + North(north), kX + East(east)).ToVector();
    }
    bool loaded = false;
};

Town& TheTown()
{
    static Town town;
    return town;
}

// A vehicle at p moving at speed (m/s) towards "towards".
RouteLocation Vehicle(const CVector3& p, const CVector3& towards, double speed, i32 quality, double hdop = 1.0)
{
    RouteLocation l;
    l.position = p;
    const double dx = (towards.x - p.x).ToDouble(), dy = (towards.y - p.y).ToDouble(),
                 dz = (towards.z - p.z).ToDouble();
    const double n = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (n > 0)
    {
        l.direction = CVector3(CFixed(dx / n), CFixed(dy / n), CFixed(dz / n));
        l.velocity = CVector3(CFixed(dx / n * speed), CFixed(dy / n * speed), CFixed(dz / n * speed));
    }
    l.hdop = CFixed(hdop);
    l.quality = quality;
    return l;
}

// A controller on the town; with a route, to the far end of East Lane.
struct Jobs
{
    explicit Jobs(bool route) : town(TheTown())
    {
        ctrl.GetRoutingState().m_routingContext.parameterFile = u"/nonexistent/hl.cfg";
        if (route)
        {
            RoutePointRecord destination;
            destination.position = town.PointOn(Town::kEastLane, 190);
            SetRouteWaypoints(ctrl, {destination}, false);
            const RouteLocation start = Vehicle(town.PointOn(0, 5), town.PointOn(0, 50), 0, 3);
            Run(start, start, 20.0, true);
        }
    }
    std::unique_ptr<RoutingResult> Run(const RouteLocation& smoothed, const RouteLocation& raw, double radius = 64.0,
                                       bool forced = false)
    {
        auto r = std::make_unique<RoutingResult>();
        ctrl.GetRoutingState().GetCanStartRouting()->Set();
        RunRouteJob(&ctrl, smoothed, raw, r.get(), CFixed(radius), forced);
        ctrl.GetRoutingState().GetCanStartRouting()->Reset();
        EXPECT_EQ(ctrl.GetLock().GetCount(), 0);
        return r;
    }
    std::unique_ptr<RoutingResult> Run(const RouteLocation& at) { return Run(at, at); }
    u32 LinkOf(const RoutingResult& r) const { return r.link ? r.link->requestedId : kNoRouteLink; }

    Town& town;
    CNavController ctrl{&town.shapes, &town.net.Set(), &town.roads};
};

#define REQUIRE_TOWN() ASSERT_TRUE(TheTown().loaded)
} // namespace

TEST(RouteJob, PlansTheRouteAndFollowsIt)
{
    REQUIRE_TOWN();
    Jobs jobs(true);
    std::vector<u32> links;
    jobs.ctrl.GetRoutingState().GetRouteLinkIds(links, -1);
    const Town& t = jobs.town;
    EXPECT_EQ(links, (std::vector<u32>{t.Id(0), t.Id(1), t.Id(Town::kEastLane)}));
    // Driving on: matched, on the route, distances left and the turn ahead.
    const auto r = jobs.Run(Vehicle(jobs.town.PointOn(0, 50), jobs.town.PointOn(1, 0), kSpeed, 4));
    EXPECT_EQ(jobs.LinkOf(*r), t.Id(0));
    EXPECT_EQ(r->hasRoutePoints, 1);
    EXPECT_EQ(r->hasPosition, 1);
    EXPECT_EQ(r->noRoad, 0);
    EXPECT_EQ(r->replanned, 0);
    EXPECT_NEAR(r->destinationDistance.ToDouble(), 50 + 100 + 190, 2);
    EXPECT_NEAR(r->manoeuvreDistance.ToDouble(), 150, 2);
    EXPECT_NEAR(r->manoeuvreTime.ToDouble(), 15, 0.5);
    EXPECT_GT(r->destinationTime.ToDouble(), 0);
    ASSERT_FALSE(r->manoeuvres.empty());
    EXPECT_EQ(r->manoeuvres[0].type, kManoeuvreTurn);
    EXPECT_EQ(jobs.ctrl.currentLinkId, t.Id(0));
}

TEST(RouteJob, AStandingVehicleSearchesOnlyFarFromItsLastMatch)
{
    REQUIRE_TOWN();
    struct Case
    {
        double moved; // metres from the last match
        i32 step;     // metres per second of the smoothed motion
        i32 quality;
        bool searched;
    };
    const Case cases[] = {{30, 1, 3, false}, {60, 1, 3, true}, {30, 3, 3, true}, {30, 1, 6, true}, {30, 0, 6, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.moved << " m, step " << c.step << ", quality " << c.quality);
        Jobs jobs(false);
        Town& t = jobs.town;
        jobs.Run(Vehicle(t.PointOn(0, 10), t.PointOn(1, 0), kSpeed, 3));
        const CVector3 last = jobs.ctrl.lastMatched.location.position;
        // A little over the whole metres: the step length is its integer part.
        const auto r = jobs.Run(Vehicle(t.PointOn(0, 10 + c.moved), t.PointOn(1, 0), c.step + 0.25, c.quality));
        const double matchedFromLast = CVector3::Distance(r->matchedLocation.position, last).ToDouble();
        if (c.searched)
        {
            EXPECT_NEAR(matchedFromLast, c.moved, 1.5);
        }
        else
        {
            EXPECT_LT(matchedFromLast, 0.01);
            EXPECT_EQ(jobs.ctrl.lastMatched.location.quality, c.quality >> 1);
        }
    }
}

TEST(RouteJob, AForcedJobWidensItsSearchUntilItFindsTheRoad)
{
    REQUIRE_TOWN();
    struct Case
    {
        double west; // metres west of Main Street
        bool forced;
        bool found;
    };
    // 64, 128, 256, 512 m for a forced job; 64 m alone otherwise (whose
    // search square reaches about 46 m east and west here).
    const Case cases[] = {{200, true, true}, {200, false, false}, {30, false, true}, {600, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.west << " m, forced " << c.forced);
        Jobs jobs(false);
        const RouteLocation at = Vehicle(Town::Point(-c.west, 150), Town::Point(-c.west, 160), 0, 3);
        const auto r = jobs.Run(at, at, 64.0, c.forced);
        EXPECT_EQ(r->noRoad, c.found ? 0 : 1);
        if (c.found)
        {
            EXPECT_EQ(jobs.LinkOf(*r), jobs.town.Id(1));
            EXPECT_EQ(jobs.ctrl.currentLinkId, jobs.town.Id(1));
        }
        else
        {
            EXPECT_EQ(r->matchedLocation.position, at.position);
            EXPECT_FALSE(r->link);
            EXPECT_EQ(jobs.ctrl.currentLinkId, kNoRouteLink);
        }
        EXPECT_EQ(r->hasPosition, 1);
    }
}

TEST(RouteJob, NoRoadWithARouteStillPublishesItsState)
{
    REQUIRE_TOWN();
    Jobs jobs(true);
    const RouteLocation at = Vehicle(Town::Point(-300, 150), Town::Point(-300, 160), kSpeed, 4);
    const auto r = jobs.Run(at);
    EXPECT_EQ(r->noRoad, 1);
    EXPECT_EQ(r->hasRoutePoints, 1);
    EXPECT_EQ(r->hasPosition, 1);
}

TEST(RouteJob, TheSmoothingOffsetComesOffTheDistancesFromOneMetre)
{
    REQUIRE_TOWN();
    struct Case
    {
        double at;     // metres along link 1 of the smoothed position (the turn is at its end)
        double offset; // metres the raw position is behind it
    };
    const Case cases[] = {{23, 0.5}, {23, 3}, {99, 3}, {53, 0.9}, {53, 1.2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.at << " m, offset " << c.offset);
        Jobs jobs(true);
        Town& t = jobs.town;
        // The distances run from the smoothed position's match.
        const RouteLocation smoothed = Vehicle(t.PointOn(1, c.at), t.PointOn(2, 0), kSpeed, 4);
        const auto plain = jobs.Run(smoothed, smoothed);
        RouteLocation raw = smoothed;
        raw.position = t.PointOn(1, c.at - c.offset);
        const auto r = jobs.Run(smoothed, raw);
        EXPECT_NEAR(r->smoothingOffset.ToDouble(), c.offset, 0.05);
        const double cut = r->smoothingOffset.HighWord() != 0 ? r->smoothingOffset.ToDouble() : 0;
        EXPECT_EQ(cut != 0, c.offset >= 1);
        const auto less = [&](CFixed d) { return std::max(0.0, d.ToDouble() - cut); };
        EXPECT_NEAR(r->manoeuvreDistance.ToDouble(), less(plain->manoeuvreDistance), 0.01);
        EXPECT_NEAR(r->destinationDistance.ToDouble(), less(plain->destinationDistance), 0.01);
        EXPECT_NEAR(r->secondListDistance.ToDouble(), less(plain->secondListDistance), 0.01);
        EXPECT_EQ(r->rawLocation.position, raw.position);
        if (c.at == 99)
        {
            EXPECT_LT(plain->manoeuvreDistance.ToDouble(), c.offset);
            EXPECT_EQ(r->manoeuvreDistance, CFixed());
            EXPECT_EQ(r->manoeuvreTime, CFixed());
        }
    }
}

TEST(RouteJob, TheContinuityWalkKeepsToTheRoadJoinedToTheCurrentOne)
{
    REQUIRE_TOWN();
    for (const i32 quality : {3, 10})
    {
        SCOPED_TRACE(quality);
        Jobs jobs(false);
        Town& t = jobs.town;
        jobs.Run(Vehicle(t.PointOn(1, 20), t.PointOn(2, 0), kSpeed, quality));
        ASSERT_EQ(jobs.ctrl.currentLinkId, t.Id(1));
        // 5 m east of Main Street: Side Lane (3 m away) is nearer than
        // Main Street, but it is joined to nothing.
        const auto r = jobs.Run(Vehicle(Town::Point(5, 300), Town::Point(5, 320), kSpeed, quality));
        if (quality > 5)
        {
            EXPECT_EQ(jobs.LinkOf(*r), t.Id(2));
            EXPECT_EQ(r->noRoad, 0);
            EXPECT_EQ(jobs.ctrl.currentLinkId, t.Id(2));
        }
        else
        {
            EXPECT_EQ(jobs.LinkOf(*r), t.Id(Town::kSideLane));
        }
    }
}

TEST(RouteJob, ALostMatchFallsBackToTheBestCandidateAndForgetsTheLink)
{
    REQUIRE_TOWN();
    Jobs jobs(false);
    Town& t = jobs.town;
    jobs.Run(Vehicle(t.PointOn(0, 20), t.PointOn(1, 0), kSpeed, 10));
    const LinkCandidate before = jobs.ctrl.lastMatched;
    // On Side Lane, 40 m from Main Street: no candidate joins link 0.
    const auto r = jobs.Run(Vehicle(Town::Point(8, 300), Town::Point(8, 320), kSpeed, 10));
    EXPECT_EQ(r->noRoad, 1);
    EXPECT_EQ(jobs.LinkOf(*r), t.Id(Town::kSideLane));
    EXPECT_EQ(jobs.ctrl.currentLinkId, kNoRouteLink);
    EXPECT_EQ(jobs.ctrl.junctionNode, kNoRouteLink);
    EXPECT_EQ(jobs.ctrl.lastMatched.linkId, before.linkId);
}

// The signal-loss job on a route laid by hand: the manoeuvres ahead are
// the first leg's items (a turn 150 m ahead).
TEST(SignalLossJob, ReportsOnceAndRepeatsAtMostOnceAMinute)
{
    plat::ScopedFakeClock clock;
    CNavController ctrl(nullptr, nullptr, nullptr);
    CRoutingState& state = ctrl.GetRoutingState();
    {
        state.m_waypoints.push_back(WaypointEntry());
        RouteLeg leg;
        RouteSegment segment;
        segment.length = CFixed(400.0);
        segment.itemIndex = 0;
        leg.segments.push_back(segment);
        ItineraryItem item;
        item.part.kind = kManoeuvreTurn;
        item.part.value = -2;
        item.part.offset = CFixed(150.0);
        item.part.real = 1;
        leg.itinerary.push_back(item);
        state.m_legs.push_back(leg);
    }
    const auto spoken = [](const RoutingResult& r) {
        std::vector<std::string> ids;
        for (const auto& part : r.sentence)
            ids.push_back(WideToUtf8String(part.commandId));
        return ids;
    };

    RoutingResult first;
    RunSignalLossJob(&ctrl, &first);
    EXPECT_EQ(first.noRoad, 1);
    EXPECT_EQ(first.hasPosition, 0);
    EXPECT_EQ(first.hasRoutePoints, 1);
    ASSERT_GT(first.sentence.size(), 1u); // the loss, then the turn ahead again
    EXPECT_EQ(spoken(first).front(), "gps_signal_lost");
    ASSERT_EQ(first.manoeuvres.size(), 1u);
    EXPECT_EQ(first.manoeuvres[0].data, -2);
    EXPECT_NEAR(first.manoeuvreDistance.ToDouble(), 150, 0.01);

    // Reported already: the second job leaves its result empty.
    RoutingResult second;
    RunSignalLossJob(&ctrl, &second);
    EXPECT_EQ(second.noRoad, 0);
    EXPECT_EQ(second.hasRoutePoints, 0);
    EXPECT_TRUE(second.sentence.empty());

    // A route job clears the report; 30 s after the repeat only the loss is
    // said.
    clock.Advance(30000);
    ctrl.signalLossReported = 0;
    RoutingResult third;
    RunSignalLossJob(&ctrl, &third);
    EXPECT_EQ(spoken(third), std::vector<std::string>{"gps_signal_lost"});
    EXPECT_TRUE(third.manoeuvres.empty());

    // Over a minute after the repeat it is made again; the loss itself is
    // not said when that is switched off.
    clock.Advance(30001);
    ctrl.signalLossReported = 0;
    ctrl.speakSignalLoss = 0;
    RoutingResult fourth;
    RunSignalLossJob(&ctrl, &fourth);
    ASSERT_FALSE(fourth.sentence.empty());
    EXPECT_NE(spoken(fourth).front(), "gps_signal_lost");
    EXPECT_EQ(fourth.manoeuvres.size(), 1u);

    // No manoeuvre within 10 km: no repeat.
    state.m_legs.front().itinerary.front().part.offset = CFixed(10001.0);
    state.m_legs.front().segments.front().length = CFixed(20000.0);
    clock.Advance(60001);
    ctrl.signalLossReported = 0;
    RoutingResult fifth;
    RunSignalLossJob(&ctrl, &fifth);
    EXPECT_TRUE(fifth.sentence.empty());
    EXPECT_TRUE(fifth.manoeuvres.empty());
    EXPECT_EQ(fifth.noRoad, 1);
}

TEST(RecomputeJob, MovesAlongTheRouteByTimeAndStopsAtItsEnd)
{
    REQUIRE_TOWN();
    Jobs jobs(true);
    RoutingResult r;
    ASSERT_TRUE(RunRecomputeJob(&jobs.ctrl, CFixed(5.0), &r));
    EXPECT_EQ(r.hasPosition, 1);
    EXPECT_EQ(r.noRoad, 0);
    EXPECT_EQ(r.matchedLocation.quality, 255);
    EXPECT_TRUE(r.link);
    RoutingResult beyond;
    EXPECT_FALSE(RunRecomputeJob(&jobs.ctrl, CFixed(10000.0), &beyond));
    EXPECT_EQ(beyond.hasPosition, 0);
    EXPECT_FALSE(beyond.link);
}

TEST(SumTravelDistanceAndTime, ClassesWithoutSamplesTakeTheAverageOfClassMinusOne)
{
    std::map<i32, SpeedStatistic> stats{{1, {CFixed(44.0), 2}}, {7, {CFixed(), 0}}, {-1, {CFixed(13.0), 1}}};
    struct Case
    {
        std::map<u32, CFixed> items;
        double distance, time;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{{1, CFixed(220.0)}}, 220, 10},
        {{{1, CFixed(220.0)}, {7, CFixed(130.0)}, {42, CFixed(26.0)}}, 376, 22},
    };
    for (const Case& c : cases)
    {
        CFixed distance, time;
        SumTravelDistanceAndTime(c.items, stats, &distance, &time);
        EXPECT_NEAR(distance.ToDouble(), c.distance, 1e-6);
        EXPECT_NEAR(time.ToDouble(), c.time, 1e-6);
    }
    // Without class -1 such a length adds no time.
    stats.erase(-1);
    CFixed distance, time;
    SumTravelDistanceAndTime({{7, CFixed(130.0)}}, stats, &distance, &time);
    EXPECT_NEAR(distance.ToDouble(), 130, 1e-6);
    EXPECT_EQ(time, CFixed());
}
