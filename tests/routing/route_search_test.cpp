// Route calculations (CRoutingState::RunRouteSearch) with the real planner
// and leg plans on a small town built in code, whose links are read through
// the road network service, and junction items from a script: route points
// reached, the vehicle on the route, off it or driving it the wrong way
// round, the U-turn surcharge and the start penalty, the totals and the
// manoeuvre groups, the failure exits, and the start protocol between the
// routing worker and the thread that lets it start.
#include "routing/routing_state.h"

#include "core/app_folder.h"
#include "core/worker_thread.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "platform/clock.h"
#include "tests/routing/line_network.h"
#include "tests/support/map_services.h"
#include "tests/support/routing_test_doubles.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace navcon;

namespace
{
constexpr double kUnitsPerMetre = 3600000.0 / 111319.49; // north-south
constexpr i32 kX = 16 * 3600000;
constexpr i32 kY = 48 * 3600000;
constexpr double kSpeed = 10.0; // metres per second on every road

// Map units for a distance, north-south or east-west at 48 degrees north.
i32 North(double metres)
{
    return static_cast<i32>(metres * kUnitsPerMetre / 32) * 32;
}
i32 East(double metres)
{
    return static_cast<i32>(metres * kUnitsPerMetre / std::cos(48.0 * M_PI / 180.0) / 32) * 32;
}

// A town of one cell:
//   Main Street: links 0..12 northwards, 100 m each, over nodes M0..M13;
//   Back Street: 100 m east of it, from B0 to B4, B8 and B13 (links 13..15);
//   rungs M0-B0, M4-B4, M8-B8, M13-B13 (links 16..19);
//   Side Street: from W, 100 m west of M0, to M0 (link 20);
//   Lost Lane: two nodes far east, joined to nothing (link 21).
struct Town : ServedTestNetwork
{
    static constexpr u32 kMainLinks = 13;
    static constexpr u16 kSide = 20;
    static constexpr u16 kLost = 21;

    Town()
    {
        TestCell& cell = aut.Cell(0);
        auto node = [&](i32 x, i32 y) {
            cell.AddGraphNode(x, y);
            return cell.AddNode(x, y);
        };
        std::vector<u16> main, back;
        for (u32 k = 0; k <= kMainLinks; k++)
            main.push_back(node(kX, kY + North(100.0 * k)));
        for (u32 k : {0, 4, 8, 13})
            back.push_back(node(kX + East(100), kY + North(100.0 * k)));
        const u16 west = node(kX - East(100), kY);
        const u16 lost0 = node(kX + East(1000), kY), lost1 = node(kX + East(1000), kY + North(100));

        for (u32 k = 0; k < kMainLinks; k++)
            Road(main[k], main[k + 1], 100, u"Main Street");
        Road(back[0], back[1], 400, u"Back Street");
        Road(back[1], back[2], 400, u"Back Street");
        Road(back[2], back[3], 500, u"Back Street");
        for (u32 r = 0; r < 4; r++)
            Road(main[r == 3 ? 13 : 4 * r], back[r], 100, u"Rung");
        Road(west, main[0], 100, u"Side Street");
        Road(lost0, lost1, 100, u"Lost Lane");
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

    bool loaded = false;
};

// The town shared by the tests: written once.
Town& TheTown()
{
    static Town town;
    return town;
}

// What one calculation gave.
struct Calculation
{
    i32 returned = -1;
    u8 changed = 0;
    u8 searched = 0;
    RoutingResult result;
    std::map<u32, CFixed> totals, firstLegTotals;
    ManoeuvreGroup upcoming;
};

// The signals of a routing state, as emitted.
struct SignalLog : CTrackable
{
    void OnWaiting(bool waiting, bool hasLinks)
    {
        waits.emplace_back(waiting, hasLinks);
        if (waiting && context)
            rawLoadsWhileWaiting.push_back(context->rawCellLoads);
    }
    void OnOutcome(i32 code) { outcomes.push_back(code); }
    void OnPartial() { partial++; }
    std::vector<std::pair<bool, bool>> waits;
    std::vector<i32> outcomes;
    int partial = 0;
    const RoutingContext* context = nullptr;
    std::vector<bool> rawLoadsWhileWaiting; // the cell loads of each announced search
};

// A routing state on the town with scripted junction items, its signals
// recorded.
struct Rig
{
    explicit Rig(Town& town) : Rig(&town, &town.shapes, &town.net.Set(), &town.roads) {}
    Rig(Town* town, CShapeService* shapes, CNetworkDbSet* networks, CRoadNetworkService* roads)
        : town(town), state(shapes, networks, roads)
    {
        state.m_routingContext.parameterFile = QuietContext().parameterFile;
        state.m_geometry.SetEvaluator(&items);
        signals.context = &state.m_routingContext;
        connections.push_back(CSignal::Connect(state.WaitingSignal, MakeDelegate(&signals, &SignalLog::OnWaiting)));
        connections.push_back(CSignal::Connect(state.OutcomeSignal, MakeDelegate(&signals, &SignalLog::OnOutcome)));
        connections.push_back(
            CSignal::Connect(state.PartialRouteSignal, MakeDelegate(&signals, &SignalLog::OnPartial)));
    }

    void AddRoutePoint(u32 link, double offset, u8 directLeg = 0)
    {
        WaypointEntry entry;
        entry.linkId = town->Id(link);
        entry.offset = CFixed(offset);
        entry.point = town->PointOn(link, offset);
        entry.directLeg = directLeg;
        AddRoutePoint(entry);
    }
    void AddRoutePoint(const WaypointEntry& entry)
    {
        state.m_waypoints.push_back(entry);
        state.m_legPlans.AddPlan(entry.linkId, entry.point.ToGeoPoint(), entry.directLeg, entry.point.ToGeoPoint());
    }

    // The vehicle offset metres along a link (from its start node), driving
    // it against its direction when against is set.
    LinkMatch At(u32 link, double offset, u8 against = 0, double speed = kSpeed, u32 quality = 3)
    {
        LinkMatch m;
        m.linkId = town->Id(link);
        m.offset = CFixed(offset);
        m.against = against;
        m.speed = CFixed(speed);
        m.location.position = town->PointOn(link, offset);
        m.location.quality = quality;
        return m;
    }

    // One calculation, allowed to start at once when it searches.
    Calculation Run(const LinkMatch& start, u8 force = 0)
    {
        Calculation c;
        LinkMatch match = start;
        state.GetCanStartRouting()->Set();
        c.returned = state.RunRouteSearch(match, start, c.totals, c.firstLegTotals, c.upcoming, c.changed, c.result,
                                          c.searched, force);
        state.GetCanStartRouting()->Reset();
        EXPECT_EQ(state.GetStateLock().GetCount(), 0);
        EXPECT_EQ(state.GetRouteLock().GetCount(), 0);
        return c;
    }

    // The links of the route, in travel order, as indices of the town's
    // links (driven against: negative, less one).
    std::vector<int> Route()
    {
        std::vector<int> links;
        for (const RouteLeg& leg : state.m_legs)
        {
            for (auto s = leg.segments.rbegin(); s != leg.segments.rend(); ++s)
            {
                const int index = static_cast<int>(s->linkId - town->Id(0));
                links.push_back(s->direction ? -index - 1 : index);
            }
        }
        return links;
    }

    Town* town;
    ScriptedItems items;
    CRoutingState state;
    SignalLog signals;
    std::vector<CConnectionPtr> connections;
};

// One calculation from preset values of the worker: after a first route
// from L0 to a point on L12 (when routeFirst), or with no route yet.
struct SurchargeCase
{
    const char* what;
    bool routeFirst;
    u32 surcharge;
    RouteSearchMemory memory;
    u32 link;
    u8 against;
    double speed;
    // expected
    u8 searched;
    u32 surchargeAfter;
    i32 raiseAfter;
    size_t ignoredLines;
};

void CheckSurchargeCase(Town& town, const SurchargeCase& c)
{
    SCOPED_TRACE(c.what);
    Rig rig(town);
    rig.AddRoutePoint(12, 40);
    if (c.routeFirst)
    {
        ASSERT_EQ(rig.Run(rig.At(0, 10)).returned, 1);
    }
    LogOn log;
    rig.state.m_routingContext.params.uTurnSurcharge = c.surcharge;
    rig.state.m_searchMemory = c.memory;
    const Calculation calc = rig.Run(rig.At(c.link, 50, c.against, c.speed));
    EXPECT_EQ(calc.returned, 1);
    EXPECT_EQ(calc.searched, c.searched);
    EXPECT_EQ(rig.state.m_routingContext.params.uTurnSurcharge, c.surchargeAfter);
    EXPECT_EQ(rig.state.m_searchMemory.raiseCount, c.raiseAfter);
    EXPECT_EQ(LogOn::Count(kOppositeWayIgnoredLine), c.ignoredLines);
}

std::vector<int> MainStreet(int from, int to)
{
    std::vector<int> links;
    for (int k = from; k <= to; k++)
        links.push_back(k);
    return links;
}
} // namespace

TEST(RouteSearch, ADriveAlongTheRoute)
{
    Town& town = TheTown();
    ASSERT_TRUE(town.loaded) << town.net.Error();
    Rig rig(town);
    rig.AddRoutePoint(12, 40);
    LogOn log;
    struct Step
    {
        const char* what;
        u32 link;
        double offset;
        u8 against;
        double speed;
        u32 quality;
        u8 force;
        u8 searched;
        std::vector<int> route; // the whole route, or its start when partly given
        bool whole;
        u8 penalty;
        size_t offLines, onLines, ignoredLines; // so far
        i32 oppositeWay;
    };
    const std::vector<int> fromSide = {Town::kSide, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Step steps[] = {
        {"standing start without a route: a search", 0, 10, 0, 0.0, 3, 0, 1, MainStreet(0, 12), true, 0, 1, 0, 0, 0},
        {"standing again: the route kept, the penalty off again", 0, 20, 0, 0.0, 3, 0, 0, MainStreet(0, 12), true, 0,
         2, 0, 0, 0},
        {"driving on: the leg behind goes, the penalty on once", 1, 10, 0, 10, 3, 0, 0, MainStreet(1, 12), true, 1, 2,
         1, 0, 0},
        {"driving on", 2, 50, 0, 10, 3, 0, 0, MainStreet(2, 12), true, 1, 2, 1, 0, 0},
        {"off the route with fix quality 1: the route kept", Town::kSide, 50, 0, 10, 1, 0, 0, MainStreet(2, 12), true,
         1, 2, 1, 0, 0},
        {"the wrong way round at 0.05 m/s: ignored", 3, 50, 1, 0.05, 3, 0, 0, MainStreet(3, 12), true, 0, 3, 1, 1, 0},
        {"the wrong way round at speed, 1st: kept", 3, 45, 1, 5, 3, 0, 0, MainStreet(3, 12), true, 1, 3, 2, 1, 1},
        {"2nd", 3, 40, 1, 5, 3, 0, 0, MainStreet(3, 12), true, 1, 3, 2, 1, 2},
        {"3rd", 3, 35, 1, 5, 3, 0, 0, MainStreet(3, 12), true, 1, 3, 2, 1, 3},
        {"4th", 3, 30, 1, 5, 3, 0, 0, MainStreet(3, 12), true, 1, 3, 2, 1, 4},
        {"5th: a new route from where the vehicle drives", 3, 25, 1, 5, 3, 0, 1, {-4}, false, 1, 3, 2, 1, 0},
        {"on the new route", 3, 20, 1, 5, 3, 0, 0, {-4}, false, 1, 3, 2, 1, 0},
        {"off the route: a new route", Town::kSide, 50, 0, 10, 3, 0, 1, fromSide, true, 1, 3, 2, 1, 0},
        {"forced on the route: planned again", 0, 10, 0, 10, 3, 1, 1, MainStreet(0, 12), true, 1, 3, 2, 1, 0},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        const size_t outcomes = rig.signals.outcomes.size();
        const int partial = rig.signals.partial;
        const Calculation c =
            rig.Run(rig.At(step.link, step.offset, step.against, step.speed, step.quality), step.force);
        EXPECT_EQ(c.returned, 1);
        EXPECT_EQ(c.searched, step.searched);
        EXPECT_EQ(c.result.replanned, step.searched);
        EXPECT_EQ(c.result.failed, 0);
        const std::vector<int> route = rig.Route();
        if (step.whole)
        {
            EXPECT_EQ(route, step.route);
        }
        else
        {
            EXPECT_TRUE(route.size() > step.route.size() &&
                        std::equal(step.route.begin(), step.route.end(), route.begin()));
        }
        EXPECT_EQ(rig.state.m_routingContext.StartPenaltySwitch, step.penalty);
        EXPECT_EQ(LogOn::Count(kStartPenaltyOffLine), step.offLines);
        EXPECT_EQ(LogOn::Count(kStartPenaltyOnLine), step.onLines);
        EXPECT_EQ(LogOn::Count(kOppositeWayIgnoredLine), step.ignoredLines);
        EXPECT_EQ(rig.state.m_searchMemory.oppositeWayCount, step.oppositeWay);
        EXPECT_EQ(rig.state.m_currentMatch.linkId, town.Id(step.link));
        EXPECT_EQ(rig.state.m_lastStart.offset, CFixed(step.offset));
        if (step.searched)
        {
            EXPECT_EQ(rig.signals.waits.back(), std::make_pair(false, false));
        }
        // After the first pass over every leg a search plans the first leg
        // again only (the others keep their plans): the partial outcome,
        // then success.
        const bool firstSearch = outcomes == 0;
        const std::vector<i32> expected = !step.searched ? std::vector<i32>{}
                                          : firstSearch  ? std::vector<i32>{kSearchSucceeded}
                                                         : std::vector<i32>{kSearchFirstLegOnly, kSearchSucceeded};
        EXPECT_EQ(std::vector<i32>(rig.signals.outcomes.begin() + static_cast<std::ptrdiff_t>(outcomes),
                                   rig.signals.outcomes.end()),
                  expected);
        EXPECT_EQ(rig.signals.partial - partial, step.searched && !firstSearch ? 1 : 0);
    }
}

TEST(RouteSearch, UTurnSurchargeAndRaiseCount)
{
    Town& town = TheTown();
    ASSERT_TRUE(town.loaded) << town.net.Error();
    // memory: last on-route link, raise count, wrong-way count, previous off-route
    const SurchargeCase cases[] = {
        {"no route yet: halved, not below 20000", false, 40000, {}, 0, 0, 10, 1, 20000, 0, 0},
        {"on the route after an off-route one: 30000 halves to 20000", true, 30000, {kNoRouteLink, 0, 0, 1}, 1, 0, 10,
         0, 20000, 0, 0},
        {"on the route after an on-route one: unchanged", true, 30000, {}, 1, 0, 10, 0, 30000, 0, 0},
        {"off the route after an off-route one: raise count 1, no raise yet", true, 20000, {kNoRouteLink, 0, 0, 1},
         Town::kSide, 0, 10, 1, 20000, 1, 0},
        {"the wrong way round, 5th, raise count 1 after an off-route one: x16", true, 20000,
         {kNoRouteLink, 1, 4, 1}, 3, 1, 5, 1, 320000, 2, 0},
        {"the wrong way round with raise count 2: ignored at any speed, halved", true, 320000,
         {kNoRouteLink, 2, 0, 1}, 3, 1, 5, 0, 160000, 2, 1},
    };
    for (const SurchargeCase& c : cases)
        CheckSurchargeCase(town, c);
}

TEST(RouteSearch, UTurnSurchargeSaturatesAtItsCapInsteadOfWrapping)
{
    Town& town = TheTown();
    ASSERT_TRUE(town.loaded) << town.net.Error();
    static_assert(kUTurnSurchargeCap < 0xEE6B2800u / 16);
    const SurchargeCase cases[] = {
        // 0x10000000 << 4 would wrap to 0.
        {"a raise above the cap's sixteenth", true, 0x10000000u, {kNoRouteLink, 1, 4, 1}, 3, 1, 5, 1,
         kUTurnSurchargeCap, 2, 0},
        {"a raise at the cap", true, kUTurnSurchargeCap, {kNoRouteLink, 1, 4, 1}, 3, 1, 5, 1, kUTurnSurchargeCap, 2,
         0},
        {"a raise just below the cap's sixteenth", true, kUTurnSurchargeCap / 16, {kNoRouteLink, 1, 4, 1}, 3, 1, 5, 1,
         kUTurnSurchargeCap, 2, 0},
    };
    for (const SurchargeCase& c : cases)
        CheckSurchargeCase(town, c);
}

TEST(RouteSearch, ReachedRoutePoints)
{
    Town& town = TheTown();
    ASSERT_TRUE(town.loaded) << town.net.Error();
    struct Case
    {
        const char* what;
        u32 points;          // route points: on L6, then on L12
        i64 radiusChange;    // raw units added to the 20.0 m reach radius
        u32 reached;
        u8 allReached;
        i32 returned;
    };
    const Case cases[] = {
        {"the first point exactly 20.0 m away: dropped", 2, 0, 1, 0, 1},
        {"the first point one raw unit beyond the radius: kept", 2, -1, 0, 0, 1},
        {"the only point reached", 1, 0, 1, 1, 0},
        {"no route points", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Rig rig(town);
        if (c.points > 0)
            rig.AddRoutePoint(6, 50);
        if (c.points > 1)
            rig.AddRoutePoint(12, 40);
        rig.state.m_reachRadius = CFixed::FromRaw(CFixed(20.0).raw + c.radiusChange);
        // The vehicle on L6, 20.0 m east of the first point.
        LinkMatch start = rig.At(6, 30);
        start.location.position = town.PointOn(6, 50) + CVector3(CFixed(20.0), CFixed(), CFixed());
        ASSERT_EQ(CVector3::Distance(start.location.position, town.PointOn(6, 50)), CFixed(20.0));

        const Calculation calc = rig.Run(start);
        EXPECT_EQ(calc.returned, c.returned);
        EXPECT_EQ(calc.result.hasRoutePoints, c.points > 0 ? 1 : 0);
        EXPECT_EQ(calc.result.reachedCount, c.reached);
        EXPECT_EQ(calc.result.allPointsReached, c.allReached);
        const size_t left = c.points - c.reached;
        EXPECT_EQ(rig.state.m_waypoints.size(), left);
        EXPECT_EQ(rig.state.m_legPlans.plans.size(), left);
        if (left > 0)
        {
            EXPECT_EQ(rig.state.m_legs.size(), left);
            EXPECT_EQ(rig.state.m_waypoints.back().linkId, town.Id(12));
            EXPECT_EQ(rig.Route().back(), 12);
        }
    }
}

TEST(RouteSearch, ElevenManoeuvresAheadMakeTenGroups)
{
    Town& town = TheTown();
    ASSERT_TRUE(town.loaded) << town.net.Error();
    Rig rig(town);
    // An item at each junction from L0 to L11, none tied to the one before.
    for (u32 k = 0; k <= 10; k++)
        rig.items.junctions[{town.Id(k), town.Id(k + 1)}] = ScriptedItems::Item{kJunctionItemKind, 0, /*real=*/0};
    rig.AddRoutePoint(12, 40);
    const Calculation calc = rig.Run(rig.At(0, 10));
    ASSERT_EQ(calc.returned, 1);
    EXPECT_EQ(calc.changed, 1);
    EXPECT_EQ(calc.result.arrowsRebuilt, 1);

    // The first group: the item at the end of L0, 10 m of which lie behind.
    ASSERT_EQ(calc.upcoming.size(), 1u);
    EXPECT_NEAR(calc.upcoming.begin()->first.ToDouble(), 90, 0.5);
    EXPECT_EQ(calc.upcoming.begin()->second.linkId, town.Id(1));
    std::vector<std::vector<CVector3>> arrows;
    std::vector<u32> legs;
    EXPECT_EQ(rig.state.CopyRoutePolyline(arrows, legs), 1);
    EXPECT_EQ(arrows.size(), kMaxManoeuvreGroups);
    EXPECT_EQ(legs, std::vector<u32>(kMaxManoeuvreGroups, 0));

    // A new route whose first item ahead ties to the group before it
    // (which the guidance announced): nothing new for the guidance.
    Rig tied(town);
    tied.items.junctions = rig.items.junctions;
    tied.items.junctions[{town.Id(0), town.Id(1)}].real = 1;
    tied.AddRoutePoint(12, 40);
    const Calculation again = tied.Run(tied.At(0, 10));
    EXPECT_EQ(again.result.routeChanged, 1);
    EXPECT_EQ(again.changed, 0);
    EXPECT_EQ(again.result.arrowsRebuilt, 0);
    EXPECT_EQ(tied.state.CopyRoutePolyline(arrows, legs), 0);
}

// The free memory is read once before the leg updates; the check after the
// first update reads again only when that reading was short (divided by 3),
// and every later leg reads anew.
TEST(RouteSearch, OneFreeMemoryReadingServesTheChecksAroundTheFirstLegUpdate)
{
    struct Case
    {
        u32 legs;
        u64 freeBytes;
        std::vector<int> reads; // divisors asked, in order
        int probes;
    };
    const u64 mb = 1024 * 1024;
    const Case cases[] = {
        {1, 100 * mb, {3}, 0},
        {1, 7 * mb, {3, 2}, 1},  // short divided by 3 only
        {1, 5 * mb, {3, 2}, 2},  // short both ways
        {2, 100 * mb, {3, 2}, 0}, // the second leg reads anew
    };
    Town& town = TheTown();
    ASSERT_TRUE(town.loaded) << town.net.Error();
    for (const Case& c : cases)
    {
        Rig rig(town);
        if (c.legs == 2)
            rig.AddRoutePoint(5, 50);
        rig.AddRoutePoint(12, 40);
        std::vector<int> reads;
        int probes = 0;
        rig.state.m_isLowMemory = [&](int divisor) {
            if (divisor > 1) // the leg update's own checks (divisor 1) are not counted
                reads.push_back(divisor);
            return c.freeBytes / static_cast<u64>(divisor) < kLowMemoryBytes;
        };
        rig.state.m_probeMemory = [&] { probes++; };
        ASSERT_EQ(rig.Run(rig.At(0, 10)).returned, 1) << c.freeBytes;
        EXPECT_EQ(reads, c.reads) << c.legs << " legs, " << c.freeBytes;
        EXPECT_EQ(probes, c.probes) << c.legs << " legs, " << c.freeBytes;
    }
}

TEST(RouteSearch, RemainingLengthsPerRoadClass)
{
    Town& town = TheTown();
    ASSERT_TRUE(town.loaded) << town.net.Error();
    Rig rig(town);
    rig.AddRoutePoint(5, 50);
    rig.AddRoutePoint(12, 40);
    const Calculation calc = rig.Run(rig.At(0, 10));
    ASSERT_EQ(calc.returned, 1);
    ASSERT_EQ(rig.Route().size(), 6u + 8u);
    // Main Street's links are one class: from 10 m along L0 to 50 m along
    // L5 and on to 40 m along L12 (100 m links, within the map grid's metre).
    ASSERT_EQ(calc.firstLegTotals.size(), 1u);
    ASSERT_EQ(calc.totals.size(), 1u);
    EXPECT_EQ(calc.totals.begin()->first, calc.firstLegTotals.begin()->first);
    EXPECT_NEAR(calc.firstLegTotals.begin()->second.ToDouble(), 540, 1);
    EXPECT_NEAR(calc.totals.begin()->second.ToDouble(), 1230, 1);

    // A straight leg ends the totals of all legs.
    Rig direct(town);
    direct.AddRoutePoint(5, 50);
    direct.AddRoutePoint(12, 40, /*directLeg=*/1);
    const Calculation straight = direct.Run(direct.At(0, 10));
    ASSERT_EQ(straight.returned, 1);
    EXPECT_EQ(direct.state.m_legs[1].polyline.size(), 2u);
    ASSERT_EQ(straight.totals.size(), 1u);
    EXPECT_EQ(straight.totals.begin()->second, straight.firstLegTotals.begin()->second);
}

TEST(RouteSearch, FailureExitsLeaveNoRouteAndCellLoadsWithOverrides)
{
    Town& town = TheTown();
    ASSERT_TRUE(town.loaded) << town.net.Error();
    Line line; // cells in a row: a route between them loads graph cells
    ASSERT_TRUE(line.loaded) << line.net.Error();
    enum Fault
    {
        NoCell,          // the new route point's link lies in no cell
        PlannerMemory,   // memory runs low while the planner loads graph cells
        LegUpdateMemory, // memory runs low while the legs are laid
    };
    struct Case
    {
        const char* what;
        Fault fault;
        u8 force;
        i32 outcome;
        u8 aborted;
        int probes;
    };
    const Case cases[] = {
        {"no cell holds the new point's link", NoCell, 0, kSearchFailed, 0, 0},
        {"no cell holds the new point's link, forced", NoCell, 1, kSearchFailed, 0, 0},
        {"low memory in the planner", PlannerMemory, 0, kSearchAborted, 1, 0},
        // Before the legs, in the update, and after it gave up.
        {"low memory in the leg update", LegUpdateMemory, 0, kSearchAborted, 1, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Link records that take 600 ms each to read, for the leg update's
        // progress and memory checks.
        plat::ScopedFakeClock clock;
        FakeLinkReader reader;
        reader.clock = &clock;
        reader.stepMs = 600;
        for (u32 k = 0; k <= Town::kLost; k++)
            town.roads.GetLinkInfo(town.Id(k), reader.links[town.Id(k)]);

        std::unique_ptr<Rig> rig;
        LinkMatch start;
        if (c.fault == PlannerMemory)
        {
            rig = std::make_unique<Rig>(nullptr, nullptr, &line.net.Set(), nullptr);
            WaypointEntry entry;
            entry.linkId = line.aut.LinkId(1, 1);
            rig->AddRoutePoint(entry);
            rig->state.m_routingContext.memoryReserve = ~u64{0};
            start.linkId = line.aut.LinkId(0, 0);
            start.location.position = CVector3(CFixed(1000.0), CFixed(), CFixed());
            start.location.quality = 3;
        }
        else
        {
            rig = std::make_unique<Rig>(town);
            rig->AddRoutePoint(12, 40);
            ASSERT_EQ(rig->Run(rig->At(0, 10)).returned, 1);
            rig->AddRoutePoint(14, 50);
            if (c.fault == NoCell)
            {
                rig->state.m_waypoints.back().linkId = 12345;
                rig->state.m_legPlans.plans.back().targetLink = 12345;
            }
            else
            {
                rig->state.m_geometry.SetLinkReader(&reader);
                rig->state.m_isLowMemory = [](int) { return true; };
            }
            start = rig->At(1, 10);
        }
        int probes = 0;
        rig->state.m_probeMemory = [&] { probes++; };
        if (c.fault != LegUpdateMemory)
            rig->state.m_isLowMemory = [](int) { return false; };
        rig->state.GetRoutingFinished()->Reset();

        const Calculation calc = rig->Run(start, c.force);
        EXPECT_EQ(calc.returned, 0);
        EXPECT_EQ(calc.searched, 1);
        EXPECT_EQ(calc.result.failed, 1);
        EXPECT_EQ(calc.result.replanned, 0);
        EXPECT_EQ(calc.result.legsChanged, 1);
        EXPECT_EQ(calc.result.aborted, c.aborted);
        EXPECT_EQ(rig->signals.outcomes.back(), c.outcome);
        EXPECT_EQ(rig->signals.waits.back(), std::make_pair(false, false));
        EXPECT_TRUE(rig->state.GetRoutingFinished()->Wait(0));
        EXPECT_EQ(probes, c.probes);
        EXPECT_TRUE(rig->state.m_legs.empty());
        EXPECT_EQ(rig->state.m_currentMatch.linkId, kNoRouteLink);
        EXPECT_EQ(rig->state.m_secondMatch.linkId, kNoRouteLink);
        // The search loaded cells without the stored overrides unless forced;
        // whatever way it ended, later loads take them again.
        ASSERT_FALSE(rig->signals.rawLoadsWhileWaiting.empty());
        EXPECT_EQ(rig->signals.rawLoadsWhileWaiting.back(), c.force == 0);
        EXPECT_FALSE(rig->state.m_routingContext.rawCellLoads);
        // The route points stay for the next calculation.
        EXPECT_EQ(rig->state.m_waypoints.size(), c.fault == PlannerMemory ? 1u : 2u);
    }
}

TEST(RouteSearch, StartProtocolBetweenTheWorkerAndTheApplication)
{
    Town& town = TheTown();
    ASSERT_TRUE(town.loaded) << town.net.Error();
    enum Act
    {
        Start, // the application lets the search start
        Break, // a newer request breaks it off
        Stop,  // the worker is asked to stop (shut-down)
    };
    struct Case
    {
        const char* what;
        Act act;
        i32 returned;
        bool newRoute;
    };
    const Case cases[] = {
        {"started", Start, 1, true},
        {"broken off: the route as it was", Break, 0, false},
        {"stopped while waiting: the route as it was", Stop, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Rig rig(town);
        rig.AddRoutePoint(12, 40);
        ASSERT_EQ(rig.Run(rig.At(0, 10)).returned, 1);
        const std::vector<int> before = rig.Route();
        rig.state.GetRoutingFinished()->Reset();

        // The worker runs an off-route calculation, which must wait.
        struct Job
        {
            Rig* rig;
            LinkMatch start;
            Calculation calc;
            static uint32_t Run(void* argument)
            {
                Job& job = *static_cast<Job*>(argument);
                LinkMatch match = job.start;
                Calculation& c = job.calc;
                c.returned = job.rig->state.RunRouteSearch(match, job.start, c.totals, c.firstLegTotals, c.upcoming,
                                                           c.changed, c.result, c.searched, 0);
                return 0;
            }
        } job{&rig, rig.At(Town::kSide, 50), {}};
        WorkerThread worker("route search", &job, &Job::Run);
        ASSERT_TRUE(worker.Resume());
        ASSERT_TRUE(rig.state.GetWaitingToStartRouting()->Wait(10000));

        // While it waits no lock is held: the old route can be read.
        EXPECT_EQ(rig.state.GetStateLock().GetCount(), 0);
        EXPECT_EQ(rig.state.GetRouteLock().GetCount(), 0);
        std::vector<u32> ids;
        rig.state.GetRouteLinkIds(ids, -1);
        EXPECT_EQ(ids.size(), before.size());
        EXPECT_EQ(rig.signals.waits.back(), std::make_pair(true, true));

        switch (c.act)
        {
        case Start:
            rig.state.GetCanStartRouting()->Set();
            break;
        case Break:
            rig.state.GetBreakStartRouting()->Set();
            break;
        case Stop:
            worker.RequestStop();
            break;
        }
        EXPECT_TRUE(rig.state.GetRoutingFinished()->Wait(10000));
        ASSERT_TRUE(worker.Stop(/*waitMs=*/10000));
        EXPECT_EQ(job.calc.returned, c.returned);
        EXPECT_EQ(job.calc.searched, 1);
        EXPECT_FALSE(rig.state.GetWaitingToStartRouting()->IsSet());
        EXPECT_EQ(rig.signals.waits.back(), std::make_pair(false, false));
        if (c.newRoute)
        {
            EXPECT_EQ(rig.Route().front(), Town::kSide);
            EXPECT_EQ(rig.signals.outcomes.back(), kSearchSucceeded);
        }
        else
        {
            EXPECT_EQ(rig.Route(), before);
            EXPECT_EQ(rig.signals.outcomes.size(), 1u); // the first calculation's
        }
        // Neither event is left set for the next calculation.
        EXPECT_FALSE(rig.state.GetCanStartRouting()->IsSet());
        EXPECT_FALSE(rig.state.GetBreakStartRouting()->IsSet());
        EXPECT_FALSE(rig.state.m_routingContext.rawCellLoads);
    }
}
