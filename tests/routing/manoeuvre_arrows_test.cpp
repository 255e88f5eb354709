// The manoeuvre arrows: cutting polylines to length at either end, and the
// arrow polylines laid around manoeuvre groups on a leg built in code, whose
// link records come from a fake source (straight roads of three points).
#include "routing/manoeuvre_arrows.h"

#include "mapdata/road_network_service.h"
#include "routing/leg_update.h"
#include "routing/routing_state.h"
#include "tests/support/routing_test_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace navcon;

namespace
{
CVector3 V(double x, double y = 0, double z = 0)
{
    return CVector3(CFixed(x), CFixed(y), CFixed(z));
}

using Line = std::vector<CVector3>;

void ExpectNear(const Line& actual, const Line& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++)
    {
        SCOPED_TRACE(testing::Message() << "point " << i);
        EXPECT_NEAR(actual[i].x.ToDouble(), expected[i].x.ToDouble(), 0.01);
        EXPECT_NEAR(actual[i].y.ToDouble(), expected[i].y.ToDouble(), 0.01);
        EXPECT_NEAR(actual[i].z.ToDouble(), expected[i].z.ToDouble(), 0.01);
    }
}

constexpr i32 kLat = 48 * 3600000;
constexpr i32 kLon = 16 * 3600000;

// Map units for metres east at 48 degrees north.
i32 East(double metres)
{
    return static_cast<i32>(std::lround(metres * 3600000.0 / 111319.49 / std::cos(48.0 * M_PI / 180.0)));
}

// Links driven east one after the other: A (100 m), B (10 m), C (200 m).
constexpr u32 kA = 1, kB = 2, kC = 3;

struct Arrows
{
    Arrows()
    {
        links.AddStraight(kA, kLon, kLat, East(100), 0);
        links.AddStraight(kB, kLon + East(100), kLat, East(10), 0);
        links.AddStraight(kC, kLon + East(110), kLat, East(200), 0);
        state.m_geometry.SetLinkReader(&links);
        // Stored against travel: C, B, A.
        RouteLeg leg;
        for (u32 id : {kC, kB, kA})
        {
            RouteSegment segment;
            segment.linkId = id;
            leg.links.insert(LegLinkEntry{id, 0, 0, static_cast<u32>(leg.segments.size())});
            leg.segments.push_back(segment);
        }
        state.m_legs = {leg, leg};
    }

    CVector3 Point(u32 id, size_t i) const { return links.Points(id)[i].ToVector(); }

    FakeLinkReader links;
    CRoutingState state{nullptr, nullptr, nullptr};
};

ManoeuvreGroup Group(std::vector<std::tuple<i32, u32, u32>> items) // kind, link, span
{
    ManoeuvreGroup group;
    double distance = 100;
    for (const auto& [kind, link, span] : items)
    {
        ItineraryPart part;
        part.kind = kind;
        part.linkId = link;
        part.span = span;
        group.emplace(CFixed(distance), part);
        distance += 10;
    }
    return group;
}

double Metres(const CVector3& a, const CVector3& b)
{
    return CVector3::Distance(a, b).ToDouble();
}
} // namespace

TEST(ManoeuvreArrows, CutsPolylinesToLengthAtEitherEnd)
{
    struct Case
    {
        const char* what;
        Line line;
        double length;
        Line start, end; // after CutPolylineStart, after CutPolylineEnd
    };
    const Case cases[] = {
        {"no point", {}, 25, {}, {}},
        {"one point", {V(1, 2, 3)}, 25, {V(1, 2, 3)}, {V(1, 2, 3)}},
        {"longer: cut in the first or last piece", {V(0), V(100)}, 25, {V(75), V(100)}, {V(0), V(25)}},
        {"longer: cut in a later piece", {V(0), V(10), V(30, 0, 0)}, 15, {V(15), V(30)}, {V(0), V(10), V(15)}},
        {"longer: cut at a point", {V(0), V(10), V(20)}, 10, {V(10), V(20)}, {V(0), V(10)}},
        {"shorter: the end point moves on", {V(0), V(0, 6), V(8, 6)}, 24, {V(0, -10), V(0, 6), V(8, 6)},
         {V(0), V(0, 6), V(18, 6)}},
        {"as long", {V(0), V(0, 0, 25)}, 25, {V(0), V(0, 0, 25)}, {V(0), V(0, 0, 25)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Line start = c.line, end = c.line;
        CutPolylineStart(start, CFixed(c.length));
        CutPolylineEnd(end, CFixed(c.length));
        ExpectNear(start, c.start);
        ExpectNear(end, c.end);
        if (c.line.size() >= 2)
        {
            EXPECT_NEAR(VectorPolylineLength(start).ToDouble(), c.length, 0.01);
            EXPECT_NEAR(VectorPolylineLength(end).ToDouble(), c.length, 0.01);
        }
        else
        {
            EXPECT_EQ(VectorPolylineLength(c.line), CFixed());
        }
    }
}

TEST(ManoeuvreArrows, ComparesPointsBySignedComponents)
{
    struct Case
    {
        CVector3 a, b;
        bool less;
    };
    const Case cases[] = {
        {V(1, 9, 9), V(2, 0, 0), true},  {V(2, 0, 0), V(1, 9, 9), false}, {V(-1, 0, 0), V(1, 0, 0), true},
        {V(1, 5, 9), V(1, 6, 0), true},  {V(1, 6, 1), V(1, 6, 2), true},  {V(1, 6, 2), V(1, 6, 2), false},
        {V(0, 0, -2), V(0, 0, -1), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVector3(c.a, c.b), c.less);
}

TEST(ManoeuvreArrows, RoadBeforeThroughAndAfterEachGroup)
{
    Arrows f;
    const CVector3 junction = f.Point(kA, 2); // A ends where B starts
    // A turn from the 100 m approach A onto the 10 m exit B (group 0, leg 0);
    // a span item on B (group 1, leg 1): A's end, B, C's start.
    f.state.BuildArrowPolylines({Group({{kJunctionItemKind, kA, 0}}), Group({{kSpanItemKind, kB, 1}})}, {0, 1});
    std::vector<Line> arrows;
    std::vector<u32> legs;
    ASSERT_EQ(f.state.CopyRoutePolyline(arrows, legs), 1);
    ASSERT_EQ(arrows.size(), 2u);
    EXPECT_EQ(legs, (std::vector<u32>{0, 1}));

    // The last 25 m of A, then B stretched to 25 m along its direction; the
    // junction point once.
    const Line& turn = arrows[0];
    ASSERT_EQ(turn.size(), 4u);
    EXPECT_NEAR(Metres(turn.front(), junction), 25, 0.05);
    EXPECT_EQ(turn[1], junction);
    EXPECT_EQ(std::count(turn.begin(), turn.end(), junction), 1);
    EXPECT_NEAR(Metres(junction, turn.back()), 25, 0.05);
    EXPECT_NEAR(VectorPolylineLength(turn).ToDouble(), 50, 0.05);
    EXPECT_NEAR(Metres(f.Point(kB, 2), turn.back()) + Metres(f.Point(kB, 0), f.Point(kB, 2)), 25, 0.05);

    // 25 m, B's 10 m and 25 m.
    EXPECT_NEAR(VectorPolylineLength(arrows[1]).ToDouble(), 60, 0.05);
    EXPECT_EQ(arrows[1].size(), 5u);
}

TEST(ManoeuvreArrows, GroupWithoutPolylineLeavesNoLegIndex)
{
    Arrows f;
    // Group 1's link is not on its leg any more, group 2 draws nothing (an
    // arrival): neither leaves a polyline or a leg index behind; group 3 on
    // leg 1 keeps its own.
    f.state.BuildArrowPolylines({Group({{kJunctionItemKind, kA, 0}}), Group({{kJunctionItemKind, 999, 0}}),
                                 Group({{kArrivalItemKind, kC, 0}}), Group({{kTurnItemKind, kB, 0}})},
                                {0, 0, 1, 1});
    std::vector<Line> arrows;
    std::vector<u32> legs;
    ASSERT_EQ(f.state.CopyRoutePolyline(arrows, legs), 1);
    ASSERT_EQ(arrows.size(), 2u);
    EXPECT_EQ(legs, (std::vector<u32>{0, 1}));
    // The second drawn group: B stretched back to 25 m, then C's first 25 m.
    EXPECT_NEAR(Metres(arrows[1].front(), f.Point(kB, 2)), 25, 0.05);
    EXPECT_NEAR(VectorPolylineLength(arrows[1]).ToDouble(), 50, 0.05);

    // No legs: nothing, and the old arrows go.
    f.state.m_legs.clear();
    f.state.BuildArrowPolylines({Group({{kJunctionItemKind, kA, 0}})}, {0});
    EXPECT_EQ(f.state.CopyRoutePolyline(arrows, legs), 0);
    EXPECT_TRUE(legs.empty());
}

TEST(ManoeuvreArrows, LaidShapesGiveTheArrowsOfReadRecords)
{
    // Pieces of unequal lengths, so a cut measured from the wrong end of a
    // link lands elsewhere; every link driven one way, then the other.
    const std::map<u32, std::vector<double>> metres = {{kA, {0, 60, 95, 100}}, {kB, {0, 2, 10}}, {kC, {0, 5, 20, 200}}};
    for (const u8 direction : {0, 1})
    {
        SCOPED_TRACE(testing::Message() << "direction " << int(direction));
        Arrows f;
        i32 x = kLon;
        for (const u32 id : {kA, kB, kC})
        {
            std::vector<MapPoint>& polyline = f.links.links[id].polyline;
            polyline.clear();
            for (const double m : metres.at(id))
                polyline.push_back(MapPoint{x + East(m), kLat});
            x = polyline.back().x;
        }
        for (RouteLeg& leg : f.state.m_legs)
        {
            leg.links.clear();
            for (u32 j = 0; j < leg.segments.size(); j++)
            {
                leg.segments[j].direction = direction;
                leg.links.insert(LegLinkEntry{leg.segments[j].linkId, 0, direction, j});
            }
        }
        std::vector<ManoeuvreGroup> groups = {Group({{kJunctionItemKind, kA, 0}}), Group({{kSpanItemKind, kB, 1}}),
                                              Group({{kJunctionItemKind, kB, 0}})};
        for (ManoeuvreGroup& group : groups)
        {
            for (auto& item : group)
                item.second.linkDirection = direction;
        }
        const std::vector<u32> groupLegs = {0, 1, 1};

        std::vector<Line> read, laid;
        std::vector<u32> legs;
        f.state.BuildArrowPolylines(groups, groupLegs);
        ASSERT_EQ(f.state.CopyRoutePolyline(read, legs), 1);
        ASSERT_EQ(read.size(), 3u);

        LinkShapeMemo shapes;
        shapes.NewRound();
        for (const u32 id : {kA, kB, kC})
            shapes.Get(id, f.links.links[id].polyline, nullptr);
        const int calls = f.links.calls;
        f.state.BuildArrowPolylines(groups, groupLegs, &shapes);
        EXPECT_EQ(f.links.calls, calls); // no record read again
        ASSERT_EQ(f.state.CopyRoutePolyline(laid, legs), 1);
        ASSERT_EQ(laid.size(), read.size());
        for (size_t i = 0; i < read.size(); i++)
        {
            SCOPED_TRACE(testing::Message() << "arrow " << i);
            EXPECT_EQ(laid[i], read[i]);
            EXPECT_GE(read[i].size(), 3u);
        }
    }
}
