// Links near a point: the segment walk's rules as a table of searches on a
// network of named links (tests/support/test_network.h) read through the
// real shapes and road network services, the route bonus, the nearest link
// of a route point; searches from two threads at once; and points beside
// every drivable link of the kit's Berlin and West Oakland maps snapping
// back to it, points far from any road finding none.
#include "routing/link_search.h"

#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "routing/routing_state.h"
#include "tests/routing/planner_maps.h"
#include "tests/support/default_maps.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

using namespace navcon;

namespace
{
constexpr double kUnitsPerMetre = 3600000.0 / 111319.49; // north-south
constexpr double kLatitude = 10.0;
constexpr i32 kX = 16 * 3600000;
constexpr i32 kY = 10 * 3600000;
constexpr double kSpeed = 10.0;
constexpr u16 kOneWay = 0x80; // entered at its start node only

i32 North(double metres)
{
    return static_cast<i32>(metres * kUnitsPerMetre / 32) * 32;
}

i32 East(double metres)
{
    return static_cast<i32>(metres * kUnitsPerMetre / std::cos(kLatitude * M_PI / 180.0) / 32) * 32;
}

struct V
{
    double x = 0, y = 0, z = 0;
};
V operator+(V a, V b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V operator-(V a, V b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V operator*(V a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(V a, V b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Norm(V a)
{
    return std::sqrt(Dot(a, a));
}
V Unit(V a)
{
    return a * (1 / Norm(a));
}
V Cross(V a, V b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V ToV(const CVector3& v)
{
    return {v.x.ToDouble(), v.y.ToDouble(), v.z.ToDouble()};
}
CVector3 ToVector(V v)
{
    return CVector3(CFixed(v.x), CFixed(v.y), CFixed(v.z));
}
V PointV(const MapPoint& p)
{
    return ToV(CGeoPoint(p.y, p.x).ToVector());
}

// Two roads 200 m long running east, 300 m apart: Two Way (link 0) and,
// north of it, One Way (link 1, driven eastwards only).
struct Roads : ServedTestNetwork
{
    Roads()
    {
        TestCell& cell = aut.Cell(0);
        const u16 a0 = cell.AddNode(kX, kY), a1 = cell.AddNode(kX + East(200), kY);
        const u16 b0 = cell.AddNode(kX, kY + North(300)), b1 = cell.AddNode(kX + East(200), kY + North(300));
        cell.NameLink(cell.AddLink(a0, a1, RoadValues(200, kSpeed)), u"Two Way");
        cell.NameLink(cell.AddLink(b0, b1, RoadValues(200, kSpeed), kOneWay), u"One Way");
        loaded = Load();
        CLinkInfo info;
        if (loaded && roads.GetLinkInfo(Id(0), info) == 1 && info.polyline.size() == 2)
        {
            origin = PointV(info.polyline.front());
            const V end = PointV(info.polyline.back());
            length = Norm(end - origin);
            east = Unit(end - origin);
            north = Unit(Cross(Unit(origin), east));
        }
        if (loaded && roads.GetLinkInfo(Id(1), info) == 1 && !info.polyline.empty())
            oneWayNorth = Dot(PointV(info.polyline.front()) - origin, north);
    }
    // The point east and north metres from Two Way's start node.
    CVector3 At(double eastMetres, double northMetres) const
    {
        return ToVector(origin + east * eastMetres + north * northMetres);
    }
    // The unit vector degrees north of east.
    V Heading(double degrees) const
    {
        const double r = degrees * M_PI / 180;
        return east * std::cos(r) + north * std::sin(r);
    }
    LinkSearchContext Context(CRoutingState* state = nullptr) { return LinkSearchContext{&roads, state}; }
    // Where p falls on a link, worked out in double: the offset of the
    // nearest point of its segments.
    double OffsetOn(u32 link, const CVector3& p)
    {
        CLinkInfo info;
        if (roads.GetLinkInfo(link, info) != 1)
            return -1;
        double along = 0, best = -1, bestDistance = 1e30;
        for (size_t i = 1; i < info.polyline.size(); i++)
        {
            const V a = PointV(info.polyline[i - 1]), b = PointV(info.polyline[i]);
            const double length = Norm(b - a);
            const double t = std::clamp(Dot(ToV(p) - a, b - a) / (length * length), 0.0, 1.0);
            const double d = Norm(ToV(p) - (a + (b - a) * t));
            if (d < bestDistance)
            {
                bestDistance = d;
                best = along + t * length;
            }
            along += length;
        }
        return best;
    }

    bool loaded = false;
    V origin, east, north;
    double length = 0;
    double oneWayNorth = 0; // metres from Two Way to One Way
};

// A first leg that drives one link one way.
void SetFirstLeg(CRoutingState& state, std::optional<std::pair<u32, u8>> link)
{
    state.m_legs.clear();
    if (!link)
        return;
    RouteLeg leg;
    leg.links.insert(LegLinkEntry{link->first, 0, link->second, 0});
    state.m_legs.push_back(leg);
}
} // namespace

TEST(ScoreCandidate, FavoursNearAndFastAlong)
{
    struct Case
    {
        double d, v, score;
    };
    const Case cases[] = {{10, 0, 1.0 / 11}, {0, 0, 1}, {10, 3, 28.0 / 11}, {1, 32, 32769.0 / 2}, {1000, 32, 32769.0 / 1001}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "d " << c.d << " v " << c.v);
        EXPECT_NEAR(ScoreCandidate(CFixed(c.d), CFixed(c.v)).ToDouble(), c.score, c.score * 1e-6);
    }
    EXPECT_TRUE(CFixed::EqualsWhole(CFixed(), 0));
    EXPECT_TRUE(CFixed::EqualsWhole(CFixed::FromInt(-3), -3));
    EXPECT_FALSE(CFixed::EqualsWhole(CFixed::FromRaw(1), 0));
    EXPECT_FALSE(CFixed::EqualsWhole(CFixed::FromRaw(-1), 0));
    EXPECT_TRUE(PointEqual(CGeoPoint(1, 2), CGeoPoint(1, 2)));
    EXPECT_FALSE(PointEqual(MapPoint{1, 2}, MapPoint{2, 1}));
}

TEST(FindNearbyLinks, SegmentRulesOnNamedLinks)
{
    Roads r;
    ASSERT_TRUE(r.loaded) << r.net.Error();
    CRoutingState state(&r.shapes, &r.net.Set(), &r.roads);
    const u32 twoWay = r.Id(0), oneWay = r.Id(1);
    const double half = r.length / 2;
    const double c46 = std::cos(46 * M_PI / 180), c44 = std::cos(44 * M_PI / 180);
    const double beyondOneWay = r.oneWayNorth + 10;

    struct Expected
    {
        u32 link;
        u8 travel;
        double offset, speed, score;
    };
    struct Case
    {
        const char* what;
        double east, north;
        std::optional<double> heading; // degrees north of east; none: no direction
        double speed;                  // metres per second along the heading
        u8 useDirection;
        std::optional<std::pair<u32, u8>> firstLeg;
        std::optional<Expected> best; // none: no candidate
    };
    const Case cases[] = {
        {"10 m beside the middle, standing", half, 10, {}, 0, 0, {}, Expected{twoWay, kTravelBothWays, half, 0, 1.0 / 11}},
        {"the same with the direction flag", half, 10, {}, 0, 1, {}, Expected{twoWay, kTravelForward, half, 0, 1.0 / 11}},
        {"heading west with the flag", half, 10, 180.0, 0, 1, {}, Expected{twoWay, kTravelBackward, half, 0, 1.0 / 11}},
        {"driving west at 3 m/s", half, 10, 180.0, 3, 1, {}, Expected{twoWay, kTravelBackward, half, 3, 28.0 / 11}},
        {"one-way, heading against it", half, beyondOneWay, 180.0, 0, 0, {}, {}},
        {"one-way, no direction", half, beyondOneWay, {}, 0, 0, {}, Expected{oneWay, kTravelForward, half, 0, 1.0 / 11}},
        {"one-way, driving along it", half, beyondOneWay, 0.0, kSpeed, 1, {}, Expected{oneWay, kTravelForward, half, kSpeed, 1001.0 / 11}},
        {"46 degrees at speed, off the route", half, 10, 46.0, kSpeed, 1, {}, {}},
        {"46 degrees at speed, on the route", half, 10, 46.0, kSpeed, 1, std::make_pair(twoWay, u8{0}),
         Expected{twoWay, kTravelForward, half, kSpeed * c46, (std::pow(kSpeed * c46, 3) + 1) / 11}},
        {"46 degrees, the route the other way", half, 10, 46.0, kSpeed, 1, std::make_pair(twoWay, u8{1}), {}},
        {"44 degrees at speed, off the route", half, 10, 44.0, kSpeed, 1, {},
         Expected{twoWay, kTravelForward, half, kSpeed * c44, (std::pow(kSpeed * c44, 3) + 1) / 11}},
        {"46 degrees at 0.5 m/s", half, 10, 46.0, 0.5, 1, {},
         Expected{twoWay, kTravelForward, half, 0.5 * c46, (std::pow(0.5 * c46, 3) + 1) / 11}},
        {"9 % past the end", r.length * 1.09, 0, {}, 0, 0, {}, Expected{twoWay, kTravelBothWays, r.length, 0, 1 / (r.length * 0.09 + 1)}},
        {"11 % past the end, off the route", r.length * 1.11, 0, {}, 0, 0, {}, {}},
        {"11 % past the end, on the route", r.length * 1.11, 0, {}, 0, 0, std::make_pair(twoWay, u8{1}),
         Expected{twoWay, kTravelBothWays, r.length, 0, 1 / (r.length * 0.11 + 1)}},
        {"11 % before the start, off the route", -r.length * 0.11, 0, {}, 0, 0, {}, {}},
        {"11 % past the end driving on, where the route leaves it", r.length * 1.11, 0, 0.0, kSpeed, 1,
         std::make_pair(twoWay, u8{0}), {}},
        {"11 % before the start driving west, where the route leaves it", -r.length * 0.11, 0, 180.0, kSpeed, 1,
         std::make_pair(twoWay, u8{1}), {}},
        {"11 % before the start driving east, short of where the route enters it", -r.length * 0.11, 0, 0.0, kSpeed, 1,
         std::make_pair(twoWay, u8{0}), Expected{twoWay, kTravelForward, 0, kSpeed, 1001 / (r.length * 0.11 + 1)}},
        {"nothing within the radius", half, -100, {}, 0, 0, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetFirstLeg(state, c.firstLeg);
        RouteLocation origin;
        origin.position = r.At(c.east, c.north);
        origin.quality = 7;
        if (c.heading)
        {
            const V h = r.Heading(*c.heading);
            origin.direction = ToVector(h);
            origin.velocity = ToVector(h * c.speed);
        }
        LinkCandidateSet candidates;
        const bool found = FindNearbyLinks(r.Context(&state), origin, candidates, CFixed(64.0), c.useDirection);
        EXPECT_EQ(found, c.best.has_value());
        if (!c.best)
        {
            EXPECT_TRUE(candidates.empty());
            continue;
        }
        ASSERT_EQ(candidates.size(), 1u);
        const auto& [score, best] = *candidates.begin();
        EXPECT_EQ(best.linkId, c.best->link);
        EXPECT_EQ(best.against, c.best->travel);
        EXPECT_NEAR(best.offset.ToDouble(), r.OffsetOn(c.best->link, origin.position), 0.01);
        EXPECT_NEAR(best.offset.ToDouble(), c.best->offset, 0.05);
        EXPECT_NEAR(best.speed.ToDouble(), c.best->speed, 0.001);
        EXPECT_NEAR(score.ToDouble(), c.best->score, c.best->score * 1e-3);
        // The snapped point lies on the link, its motion and direction along it.
        EXPECT_NEAR(Dot(ToV(best.location.position) - r.origin, r.north), c.best->link == oneWay ? r.oneWayNorth : 0, 0.01);
        EXPECT_NEAR(std::abs(Dot(ToV(best.location.velocity), r.north)), 0, 1e-3);
        EXPECT_NEAR(std::abs(Dot(ToV(best.location.direction), r.north)), 0, 1e-3);
        EXPECT_EQ(best.location.hdop, CFixed());
        EXPECT_EQ(best.location.quality, 7);
    }

    // Candidates add up: a search that finds nothing leaves the set as it
    // was and answers whether it holds any.
    LinkCandidateSet candidates;
    RouteLocation near, far;
    near.position = r.At(half, 10);
    far.position = r.At(half, -100);
    ASSERT_TRUE(FindNearbyLinks(r.Context(&state), near, candidates, CFixed(64.0), 0));
    EXPECT_TRUE(FindNearbyLinks(r.Context(&state), far, candidates, CFixed(64.0), 0));
    EXPECT_EQ(candidates.size(), 1u);
}

// Far north the search square still reaches the radius east and west: a
// north-south road 55 m east or west of the point is found at 64 m (a
// square of the same units both ways reaches 35 m there), one 70 m away is
// not.
TEST(FindNearbyLinks, SquareCoversTheRadiusEastAndWest)
{
    ServedTestNetwork n;
    constexpr double kNorth = 60.0;
    const i32 y = static_cast<i32>(kNorth * 3600000);
    const double perMetreEast = kUnitsPerMetre / std::cos(kNorth * M_PI / 180.0);
    TestCell& cell = n.aut.Cell(0);
    for (const double east : {-70.0, 55.0, 200.0})
    {
        const i32 x = kX + static_cast<i32>(east * perMetreEast);
        cell.NameLink(cell.AddLink(cell.AddNode(x, y - North(200)), cell.AddNode(x, y + North(200)), RoadValues(400, kSpeed)),
                      u"North");
    }
    ASSERT_TRUE(n.Load()) << n.net.Error();
    RouteLocation origin;
    origin.position = CGeoPoint(y, kX).ToVector();
    LinkCandidateSet candidates;
    ASSERT_TRUE(FindNearbyLinks(LinkSearchContext{&n.roads, nullptr}, origin, candidates, CFixed(64.0), 0));
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates.begin()->second.linkId, n.Id(1));
    EXPECT_NEAR(candidates.begin()->first.ToDouble(), 1 / 56.0, 1e-3);
    candidates.clear();
    EXPECT_TRUE(FindNearbyLinks(LinkSearchContext{&n.roads, nullptr}, origin, candidates, CFixed(80.0), 0));
    EXPECT_EQ(candidates.size(), 2u);
}

// The route turns right at a junction; the vehicle goes straight on at
// 10 m/s. 5 m past the junction the route's link still matches best (GPS
// lag); 30 m past it the road ahead does, so the vehicle is off the route
// there, not only once the junction lies a whole search radius behind.
TEST(FindNearbyLinks, GoingStraightPastTheRoutesTurnLeavesTheRoute)
{
    ServedTestNetwork n;
    TestCell& cell = n.aut.Cell(0);
    const u16 west = cell.AddNode(kX - East(200), kY), centre = cell.AddNode(kX, kY);
    const u16 east = cell.AddNode(kX + East(200), kY), south = cell.AddNode(kX, kY - North(200));
    cell.NameLink(cell.AddLink(west, centre, RoadValues(200, kSpeed)), u"In");    // the route's
    cell.NameLink(cell.AddLink(centre, east, RoadValues(200, kSpeed)), u"On");    // straight on
    cell.NameLink(cell.AddLink(centre, south, RoadValues(200, kSpeed)), u"Turn"); // the route's turn
    ASSERT_TRUE(n.Load()) << n.net.Error();
    CRoutingState state(&n.shapes, &n.net.Set(), &n.roads);
    RouteLeg leg;
    leg.links.insert(LegLinkEntry{n.Id(0), 0, 0, 1});
    leg.links.insert(LegLinkEntry{n.Id(2), 0, 0, 0});
    state.m_legs.push_back(leg);
    CLinkInfo in;
    ASSERT_EQ(n.roads.GetLinkInfo(n.Id(0), in), 1);
    const V a = PointV(in.polyline.front()), b = PointV(in.polyline.back());
    const V along = Unit(b - a);
    for (const auto& [past, onRoute] : {std::pair{5.0, true}, std::pair{30.0, false}})
    {
        SCOPED_TRACE(past);
        RouteLocation origin;
        origin.position = ToVector(b + along * past);
        origin.direction = ToVector(along);
        origin.velocity = ToVector(along * kSpeed);
        LinkCandidateSet candidates, ranked;
        ASSERT_TRUE(FindNearbyLinks(LinkSearchContext{&n.roads, &state}, origin, candidates, CFixed(64.0), 1));
        RankCandidatesByRoute(LinkSearchContext{&n.roads, &state}, candidates, ranked, CFixed(1.0));
        EXPECT_EQ(ranked.begin()->second.linkId, onRoute ? n.Id(0) : n.Id(1));
    }
}

TEST(FindNearbyLinks, ZeroLengthSegmentIsPassedOver)
{
    // Two equal points in a polyline: the segment between them has no
    // direction to divide by. The walk passes over it and finds what it
    // finds without it.
    Roads r;
    ASSERT_TRUE(r.loaded) << r.net.Error();
    CLinkInfo link;
    ASSERT_EQ(r.roads.GetLinkInfo(r.Id(0), link), 1);
    ASSERT_EQ(link.polyline.size(), 2u);
    RouteLocation origin;
    origin.position = r.At(r.length / 4, 10);
    origin.direction = ToVector(r.Heading(0));
    origin.velocity = ToVector(r.Heading(0) * 5);
    LinkCandidateSet plain;
    AddLinkCandidates(r.Context(), origin, r.Id(0), link, plain, CFixed(64.0), 1);
    ASSERT_EQ(plain.size(), 1u);
    for (size_t at : {0u, 1u})
    {
        SCOPED_TRACE(at == 0 ? "first point doubled" : "last point doubled");
        CLinkInfo doubled = link;
        doubled.polyline.insert(doubled.polyline.begin() + static_cast<std::ptrdiff_t>(at), link.polyline[at]);
        LinkCandidateSet candidates;
        AddLinkCandidates(r.Context(), origin, r.Id(0), doubled, candidates, CFixed(64.0), 1);
        ASSERT_EQ(candidates.size(), 1u);
        EXPECT_EQ(candidates.begin()->first, plain.begin()->first);
        EXPECT_EQ(candidates.begin()->second.offset, plain.begin()->second.offset);
        EXPECT_EQ(candidates.begin()->second.speed, plain.begin()->second.speed);
        EXPECT_EQ(candidates.begin()->second.location.position, plain.begin()->second.location.position);
    }
}

TEST(RankCandidatesByRoute, LiftsCandidatesOnTheFirstLegByHdop)
{
    Roads r;
    ASSERT_TRUE(r.loaded) << r.net.Error();
    CRoutingState state(&r.shapes, &r.net.Set(), &r.roads);
    SetFirstLeg(state, std::make_pair(r.Id(0), u8{0}));
    // Driving east at 3 m/s 10 m beside Two Way (score 28/11, on the route)
    // and at 3 m/s beside One Way (off it); a standing one (score 1/11).
    LinkCandidateSet candidates;
    for (double north : {10.0, r.oneWayNorth + 10})
    {
        RouteLocation origin;
        origin.position = r.At(r.length / 2, north);
        origin.direction = ToVector(r.Heading(0));
        origin.velocity = ToVector(r.Heading(0) * 3);
        ASSERT_TRUE(FindNearbyLinks(r.Context(&state), origin, candidates, CFixed(64.0), 1));
    }
    LinkCandidateSet standing;
    RouteLocation still;
    still.position = r.At(r.length / 2, 10);
    ASSERT_TRUE(FindNearbyLinks(r.Context(&state), still, standing, CFixed(64.0), 1));
    ASSERT_EQ(candidates.size(), 2u);
    ASSERT_EQ(standing.size(), 1u);

    struct Case
    {
        double hdop, bonus;
    };
    const Case cases[] = {{0, 32769}, {1, 16384.5}, {3, 32769.0 / 4}, {1000, 32769.0 / 1001}, {2000, 16384.5}, {-1, 16384.5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hdop " << c.hdop);
        LinkCandidateSet ranked;
        RankCandidatesByRoute(r.Context(&state), candidates, ranked, CFixed(c.hdop));
        RankCandidatesByRoute(r.Context(&state), standing, ranked, CFixed(c.hdop));
        ASSERT_EQ(ranked.size(), 3u);
        const CFixed onRoute = candidates.begin()->first, offRoute = std::next(candidates.begin())->first;
        ASSERT_EQ(candidates.begin()->second.linkId, r.Id(0));
        auto it = ranked.begin();
        EXPECT_EQ(it->second.linkId, r.Id(0));
        EXPECT_NEAR((it->first - onRoute).ToDouble(), c.bonus, 1e-6 * c.bonus);
        ++it;
        EXPECT_EQ(it->second.linkId, r.Id(1));
        EXPECT_EQ(it->first, offRoute);
        ++it;
        EXPECT_EQ(it->first, standing.begin()->first);
    }
    // Without a routing state nothing is lifted.
    LinkCandidateSet ranked;
    RankCandidatesByRoute(r.Context(), candidates, ranked, CFixed());
    EXPECT_EQ(ranked.begin()->first, candidates.begin()->first);
    EXPECT_NEAR(ranked.begin()->first.ToDouble(), 28.0 / 11, 2e-3);
}

TEST(FindNearestLink, MovesARoutePointOntoItsLink)
{
    Roads r;
    ASSERT_TRUE(r.loaded) << r.net.Error();
    WaypointEntry point;
    point.point = r.At(50, -20);
    point.secondPoint = r.At(1, 2);
    point.directLeg = 1;
    WaypointEntry matched = point;
    ASSERT_TRUE(FindNearestLink(r.Context(), point, matched, CFixed(64.0)));
    EXPECT_EQ(matched.linkId, r.Id(0));
    EXPECT_NEAR(matched.offset.ToDouble(), 50, 0.01);
    EXPECT_NEAR(Norm(ToV(matched.point) - ToV(r.At(50, 0))), 0, 0.01);
    EXPECT_EQ(matched.secondPoint, point.secondPoint);
    EXPECT_EQ(matched.directLeg, 1);

    // The point may be its own result.
    WaypointEntry same = point;
    ASSERT_TRUE(FindNearestLink(r.Context(), same, same, CFixed(64.0)));
    EXPECT_EQ(same.point, matched.point);

    // Nothing within the radius: false, the record untouched.
    WaypointEntry far = point;
    far.point = r.At(100, -150);
    WaypointEntry untouched;
    untouched.linkId = 77;
    EXPECT_FALSE(FindNearestLink(r.Context(), far, untouched, CFixed(64.0)));
    EXPECT_EQ(untouched.linkId, 77u);
    EXPECT_TRUE(untouched.point.IsZero());
}

TEST(FindNearbyLinks, SearchesFromTwoThreadsAtOnce)
{
    // The route job's thread and the main thread search the same services.
    Roads r;
    ASSERT_TRUE(r.loaded) << r.net.Error();
    CRoutingState state(&r.shapes, &r.net.Set(), &r.roads);
    SetFirstLeg(state, std::make_pair(r.Id(0), u8{0}));
    const auto search = [&](double east) {
        RouteLocation origin;
        origin.position = r.At(east, 15);
        LinkCandidateSet candidates;
        FindNearbyLinks(r.Context(&state), origin, candidates, CFixed(64.0), 0);
        return candidates.empty() ? -1.0 : candidates.begin()->second.offset.ToDouble();
    };
    std::vector<double> alone;
    for (int k = 0; k < 40; k++)
        alone.push_back(search(k * 5.0));
    std::vector<double> first(alone.size()), second(alone.size());
    std::thread other([&] {
        for (size_t k = 0; k < second.size(); k++)
            second[k] = search(k * 5.0);
    });
    for (size_t k = 0; k < first.size(); k++)
        first[k] = search(k * 5.0);
    other.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}

namespace
{
// Metres beside a link that points are placed.
constexpr double kSide = 5.0;

// A point on a link: where it lies and which way the link runs there.
struct Sample
{
    V at, along;
};

// Positions a quarter, half and three quarters along a link's polyline.
std::vector<Sample> SamplesAlong(const CLinkInfo& link)
{
    std::vector<V> points;
    for (const MapPoint& p : link.polyline)
        points.push_back(PointV(p));
    double total = 0;
    for (size_t i = 1; i < points.size(); i++)
        total += Norm(points[i] - points[i - 1]);
    std::vector<Sample> samples;
    for (double share : {0.25, 0.5, 0.75})
    {
        double left = share * total;
        for (size_t i = 1; i < points.size(); i++)
        {
            const double length = Norm(points[i] - points[i - 1]);
            if (length <= 0 || left > length)
            {
                left -= length;
                continue;
            }
            const V along = Unit(points[i] - points[i - 1]);
            samples.push_back({points[i - 1] + along * left, along});
            break;
        }
    }
    return samples;
}

// The nearest point of a polyline to p, worked out in double: its distance
// and its offset along the line. With nearSegments, only of the segments p
// projects onto or at most a tenth of their length beyond (what a search
// off the route matches).
struct Nearest
{
    double distance = 1e30, offset = 0;
};
Nearest NearestOn(const std::vector<MapPoint>& line, V p, bool nearSegments = false)
{
    Nearest best;
    double along = 0;
    for (size_t i = 1; i < line.size(); i++)
    {
        const V a = PointV(line[i - 1]), b = PointV(line[i]);
        const double length = Norm(b - a);
        if (length <= 0)
            continue;
        const double t = Dot(p - a, b - a) / (length * length);
        const double clamped = std::clamp(t, 0.0, 1.0);
        const double d = Norm(p - (a + (b - a) * clamped));
        if (d < best.distance && (!nearSegments || (t >= -0.1 && t <= 1.1)))
            best = {d, along + clamped * length};
        along += length;
    }
    return best;
}

struct KitMaps
{
    KitMaps()
    {
        missing = MissingDefaultMapSource();
        if (!missing.empty())
            return;
        MapCompileReport berlin, oakland;
        if (!CompileDefaultMaps(VQ_SOURCE_DIR, dir.Root(), berlin, oakland, error))
            return;
        services = std::make_unique<MapServices>(std::vector<std::string>{dir.Path("maps")});
        if (services->service.LoadDatabases() != 0)
        {
            error = "the kit's maps do not load";
            return;
        }
        reports.push_back({"Berlin", std::move(berlin)});
        reports.push_back({"West Oakland", std::move(oakland)});
    }
    Utf8MapData utf8;
    TempDir dir;
    std::string missing, error;
    std::unique_ptr<MapServices> services;
    std::vector<std::pair<const char*, MapCompileReport>> reports;
};
} // namespace

// Points 5 m beside every drivable link of the kit's maps, a quarter, half
// and three quarters along it, snap back to that link at 64 m with the
// offset of their nearest point within 1 m; a link nearer still (or as near:
// one sharing the point) may come first. Points farther than 64 m from every
// road find none.
TEST(FindNearbyLinks, PointsBesideTheKitsRoadsSnapBack)
{
    KitMaps kit;
    if (!kit.missing.empty())
        GTEST_SKIP() << kit.missing << " is missing (scripts/bootstrap installs sumo-tools, python-osmnx-doc)";
    ASSERT_TRUE(kit.services) << kit.error;
    ASSERT_EQ(kit.reports.size(), 2u) << kit.error;
    u64 linksRead = 0;
    const LinkSearchContext context{&kit.services->service, nullptr, &linksRead};
    for (const auto& [name, report] : kit.reports)
    {
        SCOPED_TRACE(name);
        std::vector<std::pair<u32, CLinkInfo>> links;
        for (const auto& [way, ids] : report.wayLinks)
        {
            for (u32 id : ids)
            {
                CLinkInfo info;
                ASSERT_EQ(kit.services->service.GetLinkInfo(id, info), 1) << id;
                if (info.direction != CLinkInfo::kNoDirection && info.polyline.size() >= 2)
                    links.emplace_back(id, std::move(info));
            }
        }
        ASSERT_GT(links.size(), 40u);

        size_t searches = 0, otherFirst = 0, failures = 0;
        const u64 readBefore = linksRead;
        for (const auto& [id, info] : links)
        {
            const std::vector<Sample> samples = SamplesAlong(info);
            for (size_t k = 0; k < samples.size(); k++)
            {
                // Left and right of the link by turns.
                const V side = Unit(Cross(Unit(samples[k].at), samples[k].along)) * ((searches % 2) ? -kSide : kSide);
                const V p = samples[k].at + side;
                const Nearest truth = NearestOn(info.polyline, p, /*nearSegments=*/true);
                RouteLocation origin;
                origin.position = ToVector(p);
                LinkCandidateSet candidates;
                const bool found = FindNearbyLinks(context, origin, candidates, CFixed(64.0), 0);
                searches++;
                // The link's best candidate is as near as its nearest point;
                // one of its candidates lies there (two places of a link
                // about as near may come in either order).
                const auto own = std::find_if(candidates.begin(), candidates.end(),
                                              [&](const auto& c) { return c.second.linkId == id; });
                const bool there = std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) {
                    return c.second.linkId == id && std::abs(c.second.offset.ToDouble() - truth.offset) < 1.0;
                });
                const bool ok = found && own != candidates.end() && there && truth.distance < kSide + 0.01 &&
                                Norm(ToV(own->second.location.position) - p) < truth.distance + 0.05 &&
                                Norm(ToV(candidates.begin()->second.location.position) - p) < truth.distance + 0.05;
                if (ok && candidates.begin()->second.linkId != id)
                    otherFirst++;
                if (!ok && ++failures <= 5)
                {
                    ADD_FAILURE() << "link " << id << " sample " << k << ": found " << found << ", own "
                                  << (own != candidates.end() ? own->second.offset.ToDouble() : -1.0) << " m along, "
                                  << truth.offset << " m expected at " << truth.distance << " m; first "
                                  << (found ? candidates.begin()->second.linkId : 0);
                }
            }
        }
        EXPECT_EQ(failures, 0u) << "of " << searches << " searches";
        // Another link first where roads meet or run side by side (the
        // Berlin network draws the two ways of a road as two links).
        EXPECT_LT(otherFirst * 2, searches) << otherFirst << " of " << searches;
        EXPECT_GT(linksRead - readBefore, searches);

        // Points of a 100 m grid over the map farther than 70 m from every
        // link (the 64 m radius and a margin for the fixed-point sums).
        struct Box
        {
            i32 minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
            void Add(const MapPoint& q)
            {
                minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
                minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
            }
        };
        Box all;
        std::vector<Box> boxes;
        for (const auto& [id, info] : links)
        {
            boxes.emplace_back();
            for (const MapPoint& q : info.polyline)
            {
                all.Add(q);
                boxes.back().Add(q);
            }
        }
        const i32 minX = all.minX, maxX = all.maxX, minY = all.minY, maxY = all.maxY;
        const double latitude = (minY + maxY) / 2.0 / 3600000.0;
        const double perMetreX = kUnitsPerMetre / std::cos(latitude * M_PI / 180);
        const i32 stepY = static_cast<i32>(100 * kUnitsPerMetre), stepX = static_cast<i32>(100 * perMetreX);
        // Links whose box lies farther away than this are farther than 70 m.
        const i32 marginY = static_cast<i32>(80 * kUnitsPerMetre), marginX = static_cast<i32>(80 * perMetreX);
        size_t far = 0;
        for (i32 y = minY; y <= maxY; y += stepY)
        {
            for (i32 x = minX; x <= maxX; x += stepX)
            {
                const V p = PointV(MapPoint{x, y});
                double nearest = 1e30;
                for (size_t i = 0; i < links.size(); i++)
                {
                    const Box& b = boxes[i];
                    if (x >= b.minX - marginX && x <= b.maxX + marginX && y >= b.minY - marginY && y <= b.maxY + marginY)
                        nearest = std::min(nearest, NearestOn(links[i].second.polyline, p).distance);
                }
                if (nearest < 70)
                    continue;
                far++;
                RouteLocation origin;
                origin.position = ToVector(p);
                LinkCandidateSet candidates;
                EXPECT_FALSE(FindNearbyLinks(context, origin, candidates, CFixed(64.0), 0))
                    << "(" << x << ", " << y << ") " << nearest << " m from a road";
                EXPECT_TRUE(candidates.empty());
            }
        }
        EXPECT_GT(far, 10u);
    }
}
