// Laying plan results into route legs, on results set by hand and links
// whose records come from a fake source (straight roads of three points
// each): the part kept and the part rebuilt, which must equal a leg laid
// from scratch; the links read; trimming; the walk over the first and the
// last link; merged items; low memory and progress on a fake clock; the
// memo of the links' shapes.
#include "routing/leg_update.h"

#include "mapdata/road_network_service.h"
#include "platform/clock.h"
#include "routing/routing_state.h"
#include "tests/support/map_services.h"
#include "tests/support/routing_test_doubles.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <random>
#include <set>

using namespace navcon;

namespace
{
constexpr i32 kLat = 48 * 3600000;
constexpr i32 kLon = 16 * 3600000;
constexpr i32 kStep = 4800; // map units: about 99 m east-west at 48 N

constexpr u32 kMain = 100;
constexpr u32 kOther = 200;

using Route = std::vector<std::pair<u32, u16>>; // travel order: link, 1 when driven against

// Main road: links kMain.. eastwards one after the other, classes 0, 1, 2,
// 0, ...; a second road of links kOther.. north of it.
class FakeLinks : public FakeLinkReader
{
public:
    FakeLinks()
    {
        for (u32 i = 0; i < 8; i++)
        {
            AddStraight(kMain + i, kLon + static_cast<i32>(i) * kStep, kLat, kStep, i % 3);
            AddStraight(kOther + i, kLon + static_cast<i32>(i) * kStep, kLat + 3200, kStep, 3 + i % 2);
        }
    }
};

struct Legs
{
    // roads: the road network service whose locks the link reads hold (none
    // by default).
    explicit Legs(CRoadNetworkService* roads = nullptr) : state(nullptr, nullptr, roads)
    {
        state.m_geometry.SetLinkReader(&links);
        state.m_geometry.SetEvaluator(&items);
        state.m_legPlans.AddPlan(0, CGeoPoint(), 0, CGeoPoint());
    }

    // The route point 40 m into a link.
    WaypointEntry Target(u32 link, double offset = 40)
    {
        WaypointEntry target;
        target.linkId = link;
        target.offset = CFixed(offset);
        target.point = links.Points(link)[1].ToVector();
        return target;
    }

    // Sets the plan's result and lays it into the leg.
    i32 Lay(RouteLeg& leg, const Route& route, double startOffset, u32 startLink = kNoLink, u8 fromRoutePoint = 0,
            double targetOffset = 40)
    {
        LegPlan& plan = state.m_legPlans.plans.front();
        PlannerRoute& result = plan.planner.GetResultRoute();
        result.links.clear();
        for (const auto& [link, direction] : route)
            result.links.push_back(PlannerRouteLink{link, direction, 0});
        plan.resultLinkCount = static_cast<u32>(route.size());
        state.m_legPlans.Rewind();
        links.calls = 0;
        target = Target(route.empty() ? kMain : route.back().first, targetOffset);
        const u32 start = startLink != kNoLink ? startLink : (route.empty() ? kMain : route.front().first);
        return state.UpdateLegFromPlan(leg, CFixed(startOffset), target, start, fromRoutePoint);
    }

    FakeLinks links;
    ScriptedItems items;
    CRoutingState state;
    WaypointEntry target;
};

Route MainRoute(u32 from, u32 to)
{
    Route route;
    for (u32 i = from; i <= to; i++)
        route.emplace_back(kMain + i, 0);
    return route;
}

std::map<u32, i64> NonZeroLengths(const RouteLeg& leg)
{
    std::map<u32, i64> lengths;
    for (const auto& [roadClass, length] : leg.classLengths)
    {
        if (length.raw != 0)
            lengths[roadClass] = length.raw;
    }
    return lengths;
}

// Every member of the two legs alike; item distances within a centimetre
// (kept items are corrected with the links' own lengths).
void ExpectSameLeg(const RouteLeg& a, const RouteLeg& b)
{
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (size_t j = 0; j < a.segments.size(); j++)
    {
        SCOPED_TRACE(testing::Message() << "segment " << j);
        const RouteSegment& x = a.segments[j];
        const RouteSegment& y = b.segments[j];
        EXPECT_EQ(x.linkId, y.linkId);
        EXPECT_EQ(x.secondLinkId, y.secondLinkId);
        EXPECT_EQ(x.direction, y.direction);
        EXPECT_EQ(x.length, y.length);
        EXPECT_EQ(x.speed, y.speed);
        EXPECT_EQ(x.roadClass, y.roadClass);
        EXPECT_EQ(x.itemIndex, y.itemIndex);
        EXPECT_EQ(x.pointIndex, y.pointIndex);
    }
    ASSERT_EQ(a.links.size(), b.links.size());
    for (auto x = a.links.begin(), y = b.links.begin(); x != a.links.end(); ++x, ++y)
    {
        EXPECT_EQ(x->linkId, y->linkId);
        EXPECT_EQ(x->direction, y->direction);
        EXPECT_EQ(x->segmentIndex, y->segmentIndex);
    }
    ASSERT_EQ(a.itinerary.size(), b.itinerary.size());
    for (size_t j = 0; j < a.itinerary.size(); j++)
    {
        SCOPED_TRACE(testing::Message() << "item " << j);
        const ItineraryItem& x = a.itinerary[j];
        const ItineraryItem& y = b.itinerary[j];
        EXPECT_EQ(x.part.kind, y.part.kind);
        EXPECT_EQ(x.part.value, y.part.value);
        EXPECT_EQ(x.part.real, y.part.real);
        EXPECT_EQ(x.part.linkId, y.part.linkId);
        EXPECT_EQ(x.segmentIndex, y.segmentIndex);
        EXPECT_NEAR(x.part.firstDistance.ToDouble(), y.part.firstDistance.ToDouble(), 0.01);
        EXPECT_NEAR(x.part.secondDistance.ToDouble(), y.part.secondDistance.ToDouble(), 0.01);
    }
    EXPECT_EQ(a.polyline, b.polyline);
    EXPECT_EQ(NonZeroLengths(a), NonZeroLengths(b));
    EXPECT_EQ(a.currentClass, b.currentClass);
    EXPECT_EQ(a.drivenPart, b.drivenPart);
    EXPECT_EQ(a.legValue, b.legValue);
}
} // namespace

TEST(PolylinePointAtDistance, FirstPointThatReachesTheDistance)
{
    FakeLinks links;
    const std::vector<CGeoPoint> points = links.Points(kMain); // 0, ~49.5, ~99 m
    const double half = GeoDistance(points[0], points[1]).ToDouble();
    struct Case
    {
        std::vector<CGeoPoint> polyline;
        double distance;
        u32 index;
    };
    const Case cases[] = {
        {points, 0, 0},
        {points, -5, 0},
        {points, 1, 1},
        {points, half, 1},
        {points, half + 0.01, 2},
        {points, 1e6, 2},
        {{points[0]}, 10, 0},
        {{}, 10, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.polyline.size() << " points, " << c.distance << " m");
        EXPECT_EQ(PolylinePointAtDistance(c.polyline, CFixed(c.distance)), c.index);
    }
}

// The memo serves a shape again only for the polyline it was made from: a
// link id read again with other points (moved, added, dropped) or an id that
// takes another's slot is worked out anew, just as a shape made afresh.
TEST(LinkShapeMemo, ServesTheShapeOfThePolylineAsked)
{
    std::mt19937 random(19);
    const auto point = [&] {
        // x east, y north: about 122 W, 38 N, within a kilometre or two.
        return MapPoint{static_cast<i32>(-440000000 + random() % 20000), static_cast<i32>(137000000 + random() % 20000)};
    };
    std::map<u32, std::vector<MapPoint>> polylines; // the last polyline of each id
    std::set<u32> laid;                             // the ids asked for in this round
    LinkShapeMemo memo;
    GeoVectorCache vectors;
    int repeats = 0;
    for (int i = 0; i < 4000; i++)
    {
        if (i % 100 == 0)
        {
            memo.NewRound();
            laid.clear();
        }
        const u32 id = static_cast<u32>(random() % 600); // more ids than slots
        std::vector<MapPoint>& polyline = polylines[id];
        switch (random() % 4)
        {
        case 0:
            polyline.resize(random() % 5);
            for (MapPoint& p : polyline)
                p = point();
            break;
        case 1:
            if (!polyline.empty())
                polyline[random() % polyline.size()].y += 1;
            break;
        default:
            repeats++; // the same points again
            break;
        }
        SCOPED_TRACE(testing::Message() << "read " << i << ", link " << id << ", " << polyline.size() << " points");
        const LinkShape& shape = memo.Get(id, polyline, &vectors);
        LinkShape fresh;
        fresh.Set(polyline, nullptr);
        ASSERT_EQ(shape.points, fresh.points);
        ASSERT_EQ(shape.vectors, fresh.vectors);
        ASSERT_EQ(shape.along, fresh.along);
        ASSERT_EQ(shape.Length(), fresh.Length()); // kept beside the lists: the last length walked
        // A link asked for in this round serves the polyline it was last
        // asked with, or nothing once its slot went to another link; one not
        // asked for serves nothing.
        laid.insert(id);
        const u32 other = static_cast<u32>(random() % 600);
        for (const u32 asked : {id, other})
        {
            const LinkShape* served = memo.Laid(asked);
            if (served)
            {
                LinkShape last;
                last.Set(polylines[asked], nullptr);
                ASSERT_TRUE(laid.contains(asked) && served->points == last.points && served->vectors == last.vectors)
                    << asked;
            }
        }
        ASSERT_NE(memo.Laid(id), nullptr);
    }
    EXPECT_GT(repeats, 1000);
}

TEST(UpdateLegFromPlan, RebuildsOnlyWhatChangedAndEqualsALegLaidFromScratch)
{
    struct Case
    {
        const char* what;
        Route old;
        double oldOffset;
        Route route;
        i32 result;
        int reads; // GetLinkInfo calls
    };
    const Route main = MainRoute(0, 5);
    Route detour = {{kOther + 0, 0}, {kOther + 1, 0}};
    detour.insert(detour.end(), main.begin() + 2, main.end());
    Route other;
    for (u32 i = 0; i < 6; i++)
        other.emplace_back(kOther + i, 0);
    Route loop = {{kMain + 3, 0}, {kMain + 4, 0}}; // then all of the main road
    loop.insert(loop.end(), main.begin(), main.end());
    const Case cases[] = {
        {"a new leg", {}, 0, main, 1, 6},
        {"every link new", main, 30, other, 1, 6},
        {"links near the vehicle changed", main, 30, detour, 1, 3},
        {"the same leg", main, 30, main, 0, 1},
        {"farther back on the same road", MainRoute(2, 5), 0, main, 1, 3},
        {"a loop: two links driven twice the same way", {}, 0, loop, 1, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Legs f;
        f.items.junctions = {
            {{kMain + 0, kMain + 1}, {}},   {{kMain + 3, kMain + 4}, {}},   {{kOther + 0, kOther + 1}, {}},
            {{kOther + 1, kMain + 2}, {}},  {{kOther + 3, kOther + 4}, {}},
        };
        RouteLeg leg;
        if (!c.old.empty())
        {
            ASSERT_EQ(f.Lay(leg, c.old, c.oldOffset), 1);
        }
        EXPECT_EQ(f.Lay(leg, c.route, 30), c.result);
        EXPECT_EQ(f.links.calls, c.reads);
        // A link driven is found at the lowest segment (storage order) that
        // drives it so; one entry per link and direction.
        std::set<std::pair<u32, u8>> driven;
        for (u32 j = 0; j < leg.segments.size(); j++)
        {
            const RouteSegment& segment = leg.segments[j];
            const auto entry = leg.FindLink(LegLinkKey{segment.linkId, segment.direction});
            ASSERT_NE(entry, leg.links.end()) << j;
            if (driven.emplace(segment.linkId, segment.direction).second)
                EXPECT_EQ(entry->segmentIndex, j);
        }
        EXPECT_EQ(leg.links.size(), driven.size());
        RouteLeg scratch;
        ASSERT_EQ(f.Lay(scratch, c.route, 30), 1);
        ExpectSameLeg(leg, scratch);
    }
}

TEST(UpdateLegFromPlan, LaysLinksPointsAndItemsInStorageOrder)
{
    Legs f;
    f.items.junctions = {{{kMain + 1, kMain + 2}, {}}};
    RouteLeg leg;
    ASSERT_EQ(f.Lay(leg, MainRoute(0, 2), 60), 1);

    // Segments target-first with their links' values.
    ASSERT_EQ(leg.segments.size(), 3u);
    for (u32 j = 0; j < 3; j++)
    {
        SCOPED_TRACE(j);
        const RouteSegment& segment = leg.segments[j];
        const CLinkInfo& info = f.links.links[kMain + 2 - j];
        EXPECT_EQ(segment.linkId, kMain + 2 - j);
        EXPECT_EQ(segment.secondLinkId, kMain + 2 - j + 10000);
        EXPECT_EQ(segment.roadClass, (2 - j) % 3);
        EXPECT_EQ(segment.length, PolylineLength(f.links.Points(kMain + 2 - j)));
        EXPECT_NEAR(segment.speed.ToDouble(), 10.0, 1e-3);
        const auto entry = leg.FindLink(LegLinkKey{kMain + 2 - j, 0});
        ASSERT_NE(entry, leg.links.end());
        EXPECT_EQ(entry->segmentIndex, j);
        EXPECT_NEAR(info.length, segment.length.ToDouble(), 1e-3);
    }

    // Points: the target, the last link up to it, the middle link, the first
    // link from the point before the vehicle (60 m: its middle point).
    const auto p = [&](u32 i, u32 k) { return f.links.Points(kMain + i)[k]; };
    const std::vector<CGeoPoint> polyline = {f.target.point.ToGeoPoint(), p(2, 0), p(1, 2), p(1, 1),
                                             p(1, 0), p(0, 2), p(0, 1)};
    EXPECT_EQ(leg.polyline, polyline);
    EXPECT_EQ(leg.segments[2].pointIndex, 6u);
    EXPECT_EQ(leg.segments[1].pointIndex, 4u);
    EXPECT_EQ(leg.segments[0].pointIndex, 1u);
    EXPECT_EQ(leg.legValue, 1u); // two points of the last link, less one
    EXPECT_TRUE(f.target.useSecondPoint);
    EXPECT_EQ(f.target.secondPoint, f.target.point);

    // Items: the arrival, then the junction at the end of link 1 (owned by
    // its record) with the two links before it.
    ASSERT_EQ(leg.itinerary.size(), 2u);
    EXPECT_EQ(leg.itinerary[0].part.kind, kArrivalItemKind);
    EXPECT_EQ(leg.itinerary[0].segmentIndex, 0u);
    EXPECT_EQ(leg.itinerary[1].segmentIndex, 1u);
    EXPECT_EQ(leg.itinerary[1].part.linkId, kMain + 2);
    const double twoLinks = f.links.links[kMain].length + f.links.links[kMain + 1].length;
    EXPECT_NEAR(leg.itinerary[1].part.firstDistance.ToDouble(), twoLinks, 1e-3);
    EXPECT_EQ(leg.itinerary[0].part.secondDistance, CFixed());
    EXPECT_EQ(leg.itinerary[1].part.secondDistance, leg.itinerary[1].part.firstDistance);
    EXPECT_EQ(leg.segments[2].itemIndex, 1u);
    EXPECT_EQ(leg.segments[1].itemIndex, 1u);
    EXPECT_EQ(leg.segments[0].itemIndex, 0u);

    // Lengths per class, less the last link beyond the route point; the
    // vehicle's class and the part behind it.
    EXPECT_EQ(leg.classLengths[0], leg.segments[2].length);
    EXPECT_EQ(leg.classLengths[1], leg.segments[1].length);
    EXPECT_EQ(leg.classLengths[2], CFixed(40.0));
    EXPECT_EQ(leg.currentClass, 0u);
    EXPECT_EQ(leg.drivenPart, CFixed(60.0));
}

TEST(UpdateLegFromPlan, WalksALinkTheWayItIsDriven)
{
    const auto p = [](const Legs& f, u32 k) { return f.links.Points(kMain + 3)[k]; };
    struct Case
    {
        const char* what;
        u16 direction;
        double start, target;
        u8 fromRoutePoint;
        std::vector<u32> points; // of the link, in storage order, after the target point
        double driven;
    };
    const Case cases[] = {
        {"route point ahead on one link", 0, 20, 70, 0, {1, 0}, 20},
        {"route point behind the start on one link: reversed", 0, 80, 30, 0, {1, 2}, 80},
        {"on one link the offsets decide, not the result's direction", 1, 20, 70, 0, {1, 0}, 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Legs f;
        RouteLeg leg;
        ASSERT_EQ(f.Lay(leg, {{kMain + 3, c.direction}}, c.start, kMain + 3, c.fromRoutePoint, c.target), 1);
        std::vector<CGeoPoint> expected = {f.target.point.ToGeoPoint()};
        for (u32 k : c.points)
            expected.push_back(p(f, k));
        EXPECT_EQ(leg.polyline, expected);
        EXPECT_EQ(leg.segments[0].direction, c.direction);
        EXPECT_NEAR(leg.drivenPart.ToDouble(), c.direction ? leg.segments[0].length.ToDouble() - c.driven : c.driven,
                    1e-6);
    }

    // The first link driven against: from the point behind the vehicle down
    // to its first point; one more behind from a route point.
    for (u8 fromRoutePoint : {0, 1})
    {
        SCOPED_TRACE(fromRoutePoint ? "from a route point" : "from the vehicle");
        Legs f;
        RouteLeg leg;
        ASSERT_EQ(f.Lay(leg, {{kMain + 3, 1}, {kMain + 2, 1}}, 30, kMain + 3, fromRoutePoint), 1);
        const std::vector<CGeoPoint>& points = leg.polyline;
        ASSERT_GE(points.size(), 3u);
        // Travel order starts at the last stored point.
        EXPECT_EQ(points.back(), p(f, fromRoutePoint ? 2 : 1));
        EXPECT_EQ(points[points.size() - 2], fromRoutePoint ? p(f, 1) : p(f, 0));
    }
}

TEST(UpdateLegFromPlan, CloseJunctionItemsMerge)
{
    // 0 -> 1 (the stretch between the two junctions) -> 2, each link with
    // flag bit 4 unless said otherwise.
    struct Case
    {
        const char* what;
        i32 stretch; // map units
        i32 subKind;
        u8 lastFlags;
        std::vector<i32> subKinds; // of the junction items, travel order
    };
    const u8 bit4 = CLinkInfo::kFlag0800;
    const Case cases[] = {
        {"15 m apart", 730, kMergeableSubKind, bit4, {kMergedSubKind}},
        {"25 m apart", 1210, kMergeableSubKind, bit4, {kMergeableSubKind, kMergeableSubKind}},
        {"another sub-kind", 730, 0, bit4, {0, 0}},
        {"the link after without bit 4", 730, kMergeableSubKind, 0, {kMergeableSubKind, kMergeableSubKind}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Legs f;
        f.links.AddStraight(kMain + 0, kLon, kLat, kStep, 0, bit4);
        f.links.AddStraight(kMain + 1, kLon + kStep, kLat, c.stretch, 0, bit4);
        f.links.AddStraight(kMain + 2, kLon + kStep + c.stretch, kLat, kStep, 0, c.lastFlags);
        ScriptedItems::Item item;
        item.subKind = c.subKind;
        f.items.junctions = {{{kMain + 0, kMain + 1}, item}, {{kMain + 1, kMain + 2}, item}};
        RouteLeg leg;
        ASSERT_EQ(f.Lay(leg, MainRoute(0, 2), 0), 1);
        std::vector<i32> subKinds;
        for (auto it = leg.itinerary.rbegin(); it != leg.itinerary.rend(); ++it)
        {
            if (it->part.kind == kJunctionItemKind)
                subKinds.push_back(it->part.value);
        }
        EXPECT_EQ(subKinds, c.subKinds);
        EXPECT_EQ(leg.segments[2].itemIndex, leg.itinerary.size() - 1);
    }
}

TEST(UpdateLegFromPlan, TrimOnlyIsAChangeWhenItemsGo)
{
    struct Case
    {
        const char* what;
        std::map<std::pair<u32, u32>, ScriptedItems::Item> junctions;
        u8 changed;
    };
    ScriptedItems::Item filler;
    filler.real = 0;
    const Case cases[] = {
        {"no item behind", {{{kMain + 3, kMain + 4}, filler}}, 0},
        {"an item behind goes", {{{kMain + 0, kMain + 1}, filler}, {{kMain + 3, kMain + 4}, filler}}, 1},
        {"the item ahead opens a group", {{{kMain + 0, kMain + 1}, filler}, {{kMain + 3, kMain + 4}, {}}}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Legs f;
        f.items.junctions = c.junctions;
        RouteLeg leg;
        ASSERT_EQ(f.Lay(leg, MainRoute(0, 5), 0), 1);
        EXPECT_EQ(f.Lay(leg, MainRoute(2, 5), 0), c.changed);
        EXPECT_EQ(f.links.calls, 1);
        RouteLeg scratch;
        ASSERT_EQ(f.Lay(scratch, MainRoute(2, 5), 0), 1);
        // The first item ahead still counts from the item behind it.
        ASSERT_EQ(leg.itinerary.size(), scratch.itinerary.size());
        leg.itinerary.back().part.firstDistance = scratch.itinerary.back().part.firstDistance;
        leg.itinerary.back().part.secondDistance = scratch.itinerary.back().part.secondDistance;
        ExpectSameLeg(leg, scratch);
    }
}

// A plan without links used to write record n - 1 for n = 0.
TEST(UpdateLegFromPlan, EmptyResultLeavesTheLegAsItWas)
{
    Legs f;
    RouteLeg leg;
    ASSERT_EQ(f.Lay(leg, MainRoute(0, 2), 10), 1);
    const RouteLeg before = leg;
    EXPECT_EQ(f.Lay(leg, {}, 10), 0);
    EXPECT_EQ(f.links.calls, 0);
    ExpectSameLeg(leg, before);

    // Past the last plan, and on a direct plan, the same.
    WaypointEntry target = f.Target(kMain + 2);
    f.state.m_legPlans.cursor = 1;
    EXPECT_EQ(f.state.UpdateLegFromPlan(leg, CFixed(), target, kMain, 0), 0);
    f.state.m_legPlans.cursor = 0;
    f.state.m_legPlans.plans.front().directLeg = 1;
    EXPECT_EQ(f.state.UpdateLegFromPlan(leg, CFixed(), target, kMain, 0), 0);
    ExpectSameLeg(leg, before);
}

TEST(UpdateLegFromPlan, LowMemoryGetsOneProbe)
{
    struct Case
    {
        const char* what;
        std::vector<bool> low; // the answers of the tests in turn; then enough memory
        i32 result;
        int probes;
    };
    const Case cases[] = {
        {"enough memory", {}, 1, 0},
        {"the probe frees enough", {true}, 1, 1},
        {"still short after the probe", {true, true}, -1, 1},
        {"short again later", {true, false, true}, -1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        plat::ScopedFakeClock clock;
        Legs f;
        f.links.clock = &clock;
        f.links.stepMs = 300;
        int tests = 0, probes = 0;
        f.state.m_isLowMemory = [&](int divisor) {
            EXPECT_EQ(divisor, 1);
            return tests < static_cast<int>(c.low.size()) && c.low[tests++];
        };
        f.state.m_probeMemory = [&] { probes++; };
        RouteLeg leg;
        EXPECT_EQ(f.Lay(leg, MainRoute(0, 5), 0), c.result);
        EXPECT_EQ(probes, c.probes);
    }
}

TEST(UpdateLegFromPlan, ProgressEvery500MsOnAFakeClock)
{
    plat::ScopedFakeClock clock;
    Legs f;
    f.links.clock = &clock;
    f.links.stepMs = 300; // each link read
    struct Recorder : CTrackable
    {
        void OnProgress(i32 perMille) { values.push_back(perMille); }
        std::vector<i32> values;
    } recorder;
    CConnectionPtr connection =
        CSignal::Connect(f.state.LegProgressSignal, MakeDelegate(&recorder, &Recorder::OnProgress));
    RouteLeg leg;
    ASSERT_EQ(f.Lay(leg, MainRoute(0, 5), 0), 1);
    // Reads at 300, 600, ... ms; reports when 500 ms have passed since the
    // last (at links 2, 4 and 6 of 6).
    EXPECT_EQ(recorder.values, (std::vector<i32>{333, 666, 1000}));
}

// Whether another thread can take the lock right now.
bool FreeForOtherThreads(plat::CriticalSection& lock)
{
    return std::async(std::launch::async, [&lock] {
               if (!lock.TryEnter())
                   return false;
               lock.Leave();
               return true;
           })
        .get();
}

// Link records read in between the checks of a test.
class CheckedReads : public IRouteLinkReader
{
public:
    CheckedReads(IRouteLinkReader& source, std::function<void()> check) : m_source(source), m_check(std::move(check))
    {
    }
    int GetLinkInfo(u32 linkId, CLinkInfo& info) override
    {
        m_check();
        return m_source.GetLinkInfo(linkId, info);
    }

private:
    IRouteLinkReader& m_source;
    std::function<void()> m_check;
};

TEST(UpdateLegFromPlan, ReadsUnderTheServiceLocksAndReportsWithoutThem)
{
    MapServices services({});
    plat::CriticalSection& serviceLock = services.service.GetLock();
    plat::CriticalSection& setLock = services.networks.GetLock();
    plat::ScopedFakeClock clock;
    Legs f(&services.service);
    f.links.clock = &clock;
    f.links.stepMs = 300;
    int reads = 0;
    CheckedReads checked(f.links, [&] {
        reads++;
        EXPECT_FALSE(FreeForOtherThreads(serviceLock));
        EXPECT_FALSE(FreeForOtherThreads(setLock));
    });
    f.state.m_geometry.SetLinkReader(&checked);
    struct Recorder : CTrackable
    {
        void OnProgress(i32) { free.push_back(FreeForOtherThreads(*service) && FreeForOtherThreads(*set)); }
        plat::CriticalSection* service = nullptr;
        plat::CriticalSection* set = nullptr;
        std::vector<bool> free;
    } recorder;
    recorder.service = &serviceLock;
    recorder.set = &setLock;
    CConnectionPtr connection =
        CSignal::Connect(f.state.LegProgressSignal, MakeDelegate(&recorder, &Recorder::OnProgress));
    int probes = 0;
    f.state.m_isLowMemory = [&](int) {
        EXPECT_TRUE(FreeForOtherThreads(serviceLock));
        return probes++ == 0;
    };
    f.state.m_probeMemory = [&] { EXPECT_TRUE(FreeForOtherThreads(serviceLock)); };
    RouteLeg leg;
    ASSERT_EQ(f.Lay(leg, MainRoute(0, 5), 0), 1);
    EXPECT_EQ(reads, 6);
    EXPECT_EQ(recorder.free, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(FreeForOtherThreads(serviceLock));
    EXPECT_TRUE(FreeForOtherThreads(setLock));
}

TEST(KeepLegAhead, KeepsTheSegmentsAhead)
{
    struct Case
    {
        const char* what;
        u32 keep;
        u8 real; // of the item at the junction behind the kept part
        u8 changed, cut;
    };
    const Case cases[] = {
        {"all kept", 4, 0, 0, 0},
        {"one dropped, no item goes", 3, 0, 0, 1},
        {"an item goes", 2, 0, 1, 1},
        {"an item goes, the next opens a group", 2, 1, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Legs f;
        ScriptedItems::Item behind, ahead;
        behind.real = 0;
        ahead.real = c.real;
        f.items.junctions = {{{kMain + 1, kMain + 2}, behind}, {{kMain + 2, kMain + 3}, ahead}};
        RouteLeg leg;
        ASSERT_EQ(f.Lay(leg, MainRoute(0, 3), 0), 1);
        u8 cut = 9;
        EXPECT_EQ(f.state.KeepLegAhead(leg, CFixed(12.0), c.keep, cut), c.changed);
        EXPECT_EQ(cut, c.cut);
        ASSERT_EQ(leg.segments.size(), c.keep);
        EXPECT_EQ(leg.currentClass, leg.segments[c.keep - 1].roadClass);
        EXPECT_EQ(leg.drivenPart, CFixed(12.0));
        RouteLeg scratch;
        ASSERT_EQ(f.Lay(scratch, MainRoute(4 - c.keep, 3), 12), 1);
        EXPECT_EQ(leg.links.size(), scratch.links.size());
        EXPECT_EQ(leg.itinerary.size(), scratch.itinerary.size());
        EXPECT_EQ(NonZeroLengths(leg), NonZeroLengths(scratch));
    }
}

TEST(TrimLeg, CutToNothingEmptiesTheLeg)
{
    Legs f;
    RouteLeg leg;
    ASSERT_EQ(f.Lay(leg, MainRoute(0, 3), 0), 1);
    EXPECT_EQ(CRoutingState::TrimLeg(leg, 0), 1);
    EXPECT_TRUE(leg.segments.empty());
    EXPECT_TRUE(leg.links.empty());
    EXPECT_TRUE(leg.polyline.empty());
    EXPECT_TRUE(leg.itinerary.empty());
    EXPECT_TRUE(NonZeroLengths(leg).size() <= 1); // the last link's cut at its route point stays
    // A larger count adds empty records.
    EXPECT_EQ(CRoutingState::TrimLeg(leg, 2), 0);
    EXPECT_EQ(leg.segments.size(), 2u);
}

TEST(MakeDirectLeg, AStraightLine)
{
    RouteLeg leg;
    leg.currentClass = 5;
    leg.drivenPart = CFixed(3.0);
    const CGeoPoint from(kLat, kLon), to(kLat + 36000, kLon);
    EXPECT_EQ(CRoutingState::MakeDirectLeg(leg, from, to), 1);
    EXPECT_EQ(leg.polyline, (std::vector<CGeoPoint>{to, from}));
    EXPECT_EQ(leg.classLengths.at(kDirectLegClass), GeoDistance(from, to));
    EXPECT_NEAR(leg.classLengths.at(kDirectLegClass).ToDouble(), 1113.0, 1.0);
    EXPECT_EQ(leg.currentClass, 0u);
    EXPECT_EQ(leg.drivenPart, CFixed());
}
