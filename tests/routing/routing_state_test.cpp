// The routing state: its accessors over legs built in code whose links are
// read through the real road network service (a network and shapes file of
// named links written by tests/support/test_network.h), its locks shared by
// a writer and a reader thread, and its named events.
#include "routing/routing_state.h"

#include "core/text_convert.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "tests/support/map_services.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace navcon;

namespace
{
// Map units per metre north-south at 48 degrees on the program's sphere.
constexpr double kUnitsPerMetre = 3600000.0 / 111319.49;
// At this speed metres and seconds convert by ten: the 100 m link takes 10 s and the 200 m link 20
// s. The times in the PositionAfterTime cases are built on that.
constexpr double kSpeed = 10.0; // metres per second on every link with a time

// A row's position in kLinks is also its link index in the cell, so the tests name links by row
// number. Inserting a row in the middle would shift the numbers in the cases below.
struct NamedLink
{
    // The part before the first '|' or '~' is what counts as the street name, so rows 0 and 3
    // share one name, and rows 7 and 8 count as unnamed although their strings are not empty.
    const char16_t* name;
    double metres;
};

// Named links, each a straight road northwards of its own; lengths and
// travel times (10 m/s) in the link values as the map compiler writes them.
const NamedLink kLinks[] = {
    {u"Main Street", 100},    // 0
    {u"Short Lane", 29},      // 1
    {u"Long Lane", 30},       // 2
    {u"Main Street|B1", 100}, // 3
    {u"", 1499},              // 4
    {u"", 1500},              // 5
    {u"Ring Road~Alt", 40},   // 6
    {u"|B96", 60},            // 7
    {u"~Other", 60},          // 8
    {u"Far Street", 200},     // 9
};

// A network of the kLinks roads in one cell, side by side and sharing no nodes. The roads do not
// connect, so the order of travel comes solely from the legs a test builds with MakeLeg.
struct Streets : ServedTestNetwork
{
    Streets()
    {
        TestCell& cell = aut.Cell(0);
        for (u16 k = 0; k < std::size(kLinks); k++)
        {
            // Successive roads lie 3200 units apart eastwards, starting at 16 degrees east and 48
            // degrees north. In units of 1/3600000 degree both coordinates still fit an i32.
            const i32 x = 16 * 3600000 + k * 3200;
            const i32 y = 48 * 3600000;
            // Rounds the length down to a multiple of 32 units, so the drawn road is up to a metre
            // shorter than its stored length: 100 m gives 3233 units, cut to 3232. The position
            // checks allow for this by measuring between the real end points.
            const i32 north = static_cast<i32>(kLinks[k].metres * kUnitsPerMetre / 32) * 32;
            const u16 a = cell.AddNode(x, y), b = cell.AddNode(x, y + north);
            cell.AddLink(a, b, RoadValues(kLinks[k].metres, kSpeed));
            // Uses k as the link index, which holds because exactly one link is added per pass to
            // a new cell.
            cell.NameLink(k, kLinks[k].name);
        }
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so the outcome is
        // kept here and the tests assert it before they use the network.
        loaded = Load();
    }
    // The link's first or last polyline point as a vector.
    CVector3 End(u32 k, bool last)
    {
        // This function returns a value, so a fatal assertion is not possible here. A failed
        // lookup is recorded and the empty check keeps front() and back() from being called on an
        // empty polyline.
        CLinkInfo info;
        EXPECT_EQ(roads.GetLinkInfo(Id(k), info), 1);
        if (info.polyline.empty())
            return CVector3();
        const MapPoint p = last ? info.polyline.back() : info.polyline.front();
        // CGeoPoint takes latitude first, hence y before x.
        return CGeoPoint(p.y, p.x).ToVector();
    }

    bool loaded = false;
};

// One step of a route for MakeLeg. Direction 0 follows the link from its first to its last point,
// 1 runs against it; speed defaults to that of the links, and 0 stands for a link without a travel
// time.
struct Seg
{
    u32 link;
    u8 direction = 0;
    double speed = kSpeed;
};

// A leg over the links, given in travel order (stored the other way round),
// with second ids 1000 + link.
RouteLeg MakeLeg(const Streets& s, std::vector<Seg> travel)
{
    RouteLeg leg;
    const u32 n = static_cast<u32>(travel.size());
    // Runs from the last travelled link to the first, so segments.back() is where the leg begins.
    // Travel {0, 1, 2} is stored as 2, 1, 0. The decrement inside the condition keeps the unsigned
    // counter from wrapping, also for an empty list.
    for (u32 t = n; t-- > 0;)
    {
        RouteSegment seg;
        seg.linkId = s.Id(travel[t].link);
        seg.secondLinkId = 1000 + travel[t].link;
        seg.direction = travel[t].direction;
        seg.length = CFixed(kLinks[travel[t].link].metres);
        seg.speed = CFixed(travel[t].speed);
        // The insert must come before the push_back: the size at this moment is the index the
        // segment is about to get, and the entry leads from link id and direction back to that
        // segment.
        leg.links.insert(LegLinkEntry{seg.linkId, 0, seg.direction, static_cast<u32>(leg.segments.size())});
        leg.segments.push_back(seg);
    }
    return leg;
}

std::u16string Text(const CStr& s)
{
    return std::u16string(s.GetString(), s.GetLength());
}

// Straight-line distance. Against a zero vector it gives a vector's length, which is how speed and
// unit direction are checked later.
double Metres(const CVector3& a, const CVector3& b)
{
    return CVector3::Distance(a, b).ToDouble();
}
} // namespace

// A name that starts with a separator yields an empty part. The output is preset to "stale" so
// that a call leaving it untouched would show up in the cases expecting an empty string.
TEST(FirstNamePart, CutsAtTheFirstBarOrTilde)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Main Street|B1", u"Main Street"}, {u"Ring Road~Alt|B2", u"Ring Road"}, {u"Plain", u"Plain"},
        {u"|B96", u""},                      {u"~Other", u""},                    {u"", u""},
    };
    for (const auto& [name, part] : cases)
    {
        CStr out = u"stale";
        FirstNamePart(CStr(name), out);
        EXPECT_EQ(Text(out), part) << WideToUtf8String(CStr(name));
    }
    // Input and output may be the same string, so the function must not clear its output before it
    // has read the name.
    CStr same = u"A|B";
    FirstNamePart(same, same);
    EXPECT_EQ(Text(same), u"A");
}

// Walks ahead from the current link to the next differing street name. Links under 30 m and links
// with the same first name part are passed; an unnamed stretch of 1499 m is passed too, but one of
// 1500 m ends the search with an empty name. If the current link is not on the route, the walk has
// to find another starting point, as the last three cases show.
TEST(RoutingState, NextStreetName)
{
    Streets s;
    ASSERT_TRUE(s.loaded) << s.net.Error();
    struct Case
    {
        const char* what;
        std::vector<std::vector<u32>> legs; // link indices per leg, in travel order
        u32 current, second;
        const char16_t* expected;
    };
    // Means no second link. It is stored as it is, since passing it through Id() would treat it as
    // a link index.
    const u32 none = 0xFFFFFFFFu;
    const Case cases[] = {
        {"no legs", {}, 0, none, u""},
        {"29 m skipped, 30 m shown", {{0, 1, 2}}, 0, none, u"Long Lane"},
        {"same first part goes on", {{0, 3, 9}}, 0, none, u"Far Street"},
        {"unnamed 1499 m passed", {{0, 4, 9}}, 0, none, u"Far Street"},
        {"unnamed 1500 m ends", {{0, 5, 9}}, 0, none, u""},
        {"| and ~ alone are unnamed, ~ cut", {{0, 7, 8, 6}}, 0, none, u"Ring Road"},
        {"on into the next leg", {{0}, {3, 9}}, 0, none, u"Far Street"},
        {"the end of the route", {{0, 3}}, 0, none, u""},
        {"off the route: the same name ahead", {{1, 0, 2}}, 3, none, u"Long Lane"},
        {"off the route: the second link", {{0, 1, 2}}, 9, 1, u"Long Lane"},
        {"off the route: the first segment", {{0, 3, 2}}, 9, none, u"Long Lane"},
    };
    // In the case with link 3 off the route, "Main Street|B1" matches link 0 further ahead by its
    // first part, and the walk goes on from there to Long Lane. Starting at the first segment,
    // Short Lane, would have given Main Street instead.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRoutingState state(&s.shapes, &s.net.Set(), &s.roads);
        for (const std::vector<u32>& links : c.legs)
        {
            std::vector<Seg> travel;
            for (u32 k : links)
                travel.push_back(Seg{k});
            state.m_legs.push_back(MakeLeg(s, travel));
        }
        state.m_currentMatch.linkId = s.Id(c.current);
        state.m_secondMatch.linkId = c.second == none ? none : s.Id(c.second);
        CStr name = u"stale";
        state.GetNextStreetName(name);
        EXPECT_EQ(Text(name), c.expected);
        // The call must have released the route lock on whichever path it returned, including the
        // early ends.
        EXPECT_EQ(state.GetRouteLock().GetCount(), 0);
    }
}

// The accessors number legs and items in travel order although the storage is reversed. Output
// containers start out filled, to show that a call without a route empties them, whereas a failed
// item lookup leaves its output as it was.
TEST(RoutingState, LinkIdsItemsAndPolylines)
{
    Streets s;
    ASSERT_TRUE(s.loaded) << s.net.Error();
    CRoutingState state(&s.shapes, &s.net.Set(), &s.roads);

    // Without legs.
    std::vector<u32> ids = {7};
    state.GetRouteLinkIds(ids, -1);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(state.GetItineraryItemCount(), 0);
    ItineraryPart part;
    part.kind = 42;
    EXPECT_EQ(state.GetItineraryItem(0, part), 0);
    EXPECT_EQ(part.kind, 42);
    std::vector<std::vector<CVector3>> arrows = {{CVector3()}};
    std::vector<u32> arrowLegs = {3};
    EXPECT_EQ(state.CopyRoutePolyline(arrows, arrowLegs), 0);
    EXPECT_TRUE(arrows.empty());
    EXPECT_TRUE(arrowLegs.empty());

    // Two legs; items numbered by kind in travel order.
    state.m_legs.push_back(MakeLeg(s, {{0}, {1}}));
    // With two and three segments the items are numbered 0 to 4 across both legs.
    state.m_legs.push_back(MakeLeg(s, {{2}, {3}, {9}}));
    i32 kind = 0;
    for (RouteLeg& leg : state.m_legs)
    {
        const i32 count = static_cast<i32>(leg.segments.size());
        // Items are stored last first, like the segments: the first leg holds kinds 1, 0 and the
        // second 4, 3, 2. Item 2 is therefore the back record of the second leg, found after
        // taking off the two items of the first.
        for (i32 k = count; k-- > 0;)
        {
            ItineraryItem item;
            item.part.kind = kind + k;
            leg.itinerary.push_back(item);
        }
        kind += count;
    }
    struct IdCase
    {
        i32 n;
        std::vector<u32> ids;
    };
    // The number counts legs from the start of the route: 1 gives the first leg's two ids, 0 gives
    // none, -1 gives the whole route, and a number beyond the leg count is cut to it. The ids are
    // the second ones, 1000 + link.
    const IdCase idCases[] = {
        {-1, {1000, 1001, 1002, 1003, 1009}}, {0, {}}, {1, {1000, 1001}},
        {2, {1000, 1001, 1002, 1003, 1009}},  {9, {1000, 1001, 1002, 1003, 1009}},
    };
    for (const IdCase& c : idCases)
    {
        state.GetRouteLinkIds(ids, c.n);
        EXPECT_EQ(ids, c.ids) << c.n;
    }
    EXPECT_EQ(state.GetItineraryItemCount(), 5);
    for (i32 n : {-1, 0, 1, 2, 4, 5})
    {
        SCOPED_TRACE(n);
        part.kind = 99;
        const bool exists = n >= 0 && n < 5;
        EXPECT_EQ(state.GetItineraryItem(n, part), exists ? 1 : 0);
        EXPECT_EQ(part.kind, exists ? n : 99);
    }
    // Item 0 is the last record of the first leg.
    EXPECT_EQ(state.m_legs.front().itinerary.back().part.kind, 0);

    // Entry k of both lists belongs together. The empty second polyline is copied as well, so the
    // lists stay in step.
    state.m_arrowPolylines = {{CVector3(CFixed(1.0), CFixed(), CFixed())}, {}};
    state.m_arrowLegs = {0, 1};
    EXPECT_EQ(state.CopyRoutePolyline(arrows, arrowLegs), 1);
    EXPECT_EQ(arrows, state.m_arrowPolylines);
    EXPECT_EQ(arrowLegs, state.m_arrowLegs);
}

// The leg polylines used to be handed out as addresses into the legs, read
// under another lock: they are copies now, valid after the route changed.
TEST(RoutingState, LegPolylinesAreCopiesThatOutliveTheRoute)
{
    CRoutingState state(nullptr, nullptr, nullptr);
    RouteLeg leg;
    leg.polyline = {CGeoPoint(1, 2), CGeoPoint(3, 4)};
    leg.legValue = 7;
    state.m_legs.push_back(leg);
    state.m_legs.push_back(RouteLeg());
    std::vector<LegPolyline> copies;
    state.GetLegPolylines(copies);
    state.ClearRoute();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].points, leg.polyline);
    EXPECT_EQ(copies[0].legValue, 7u);
    // A leg without points still gets an entry, so an index into the copies is also the index of
    // the leg.
    EXPECT_TRUE(copies[1].points.empty());
}

// Fields are first set to something other than their cleared value, so each reset has to be done
// by ClearRoute itself. Note that replanAll goes to 1, not 0: after clearing, all plans count as
// due.
TEST(RoutingState, ClearRouteEmptiesTheRouteAndTheCalculation)
{
    Streets s;
    ASSERT_TRUE(s.loaded) << s.net.Error();
    // Declared before the state, so it is destroyed after the plans that were made from it.
    RoutingContext context;
    CRoutingState state(&s.shapes, &s.net.Set(), &s.roads);
    state.m_legs.push_back(MakeLeg(s, {{0}}));
    state.m_waypoints.push_back(WaypointEntry());
    state.m_legPlans.plans.emplace_back(context, &s.net.Set(), 0);
    state.m_legPlans.cursor = 1;
    state.m_legPlans.replanAll = 0;
    state.m_routeFlag = 1;
    state.m_currentMatch.linkId = s.Id(0);
    state.m_secondMatch.linkId = s.Id(1);
    state.ClearRoute();
    EXPECT_TRUE(state.m_legs.empty());
    EXPECT_TRUE(state.m_waypoints.empty());
    EXPECT_TRUE(state.m_legPlans.plans.empty());
    EXPECT_EQ(state.m_legPlans.cursor, 0u);
    EXPECT_EQ(state.m_legPlans.replanAll, 1);
    EXPECT_EQ(state.m_routeFlag, 0);
    EXPECT_EQ(state.m_currentMatch.linkId, kNoRouteLink);
    EXPECT_EQ(state.m_secondMatch.linkId, kNoRouteLink);
    // Both locks must be free again once the route is cleared.
    EXPECT_EQ(state.GetStateLock().GetCount(), 0);
    EXPECT_EQ(state.GetRouteLock().GetCount(), 0);
    EXPECT_EQ(state.m_reachRadius, CFixed(20.0));
}

// Keys are metres from the current position, built from segment lengths, item offset and progress.
// With 20 m driven, the second item, 10 m before the end of its segment, lies at 100 + 50 - 10 -
// 20 = 120. When progress counts from the segment end, 20 m left means 80 m driven, so an item at
// 30 m gets key -50: it is behind, yet still listed.
TEST(RoutingState, UpcomingItemsOfTheFirstLeg)
{
    // Segments of 100, 50 and 80 m in travel order, with items 30 m into
    // the first, 10 m before the end of the second, at the start of the
    // third.
    struct Item
    {
        double offset;
        u8 fromEnd;
        // With 0 here an item closes the list before it, unless it is the first one: the third
        // case keeps all three items, the fourth stops after one.
        u8 real;
        i32 owner; // travel position of the owning segment
    };
    struct Case
    {
        const char* what;
        double progress;
        u8 fromEnd;
        std::vector<Item> items; // one per segment, in travel order
        std::vector<std::pair<double, i32>> expected; // key metres, kind (= travel position)
    };
    const Case cases[] = {
        {"from the segment start", 20, 0, {{30, 0, 1, 0}, {10, 1, 1, 1}, {0, 0, 1, 2}}, {{10, 0}, {120, 1}, {130, 2}}},
        {"from the segment end", 20, 1, {{30, 0, 1, 0}, {10, 1, 1, 1}, {0, 0, 1, 2}}, {{-50, 0}, {60, 1}, {70, 2}}},
        {"a first item not close to one before: the group still starts there", 0, 0,
         {{30, 0, 0, 0}, {10, 1, 1, 1}, {0, 0, 1, 2}}, {{30, 0}, {140, 1}, {150, 2}}},
        {"an item not close behind the one before starts the next group", 0, 0,
         {{30, 0, 0, 0}, {10, 1, 0, 1}, {0, 0, 1, 2}}, {{30, 0}}},
        {"an item of another segment once", 0, 0, {{30, 0, 1, 0}, {30, 0, 1, 0}, {0, 0, 1, 2}}, {{30, 0}, {150, 2}}},
    };
    const double lengths[] = {100, 50, 80};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRoutingState state(nullptr, nullptr, nullptr);
        RouteLeg leg;
        for (u32 t = 3; t-- > 0;)
        {
            RouteSegment seg;
            seg.length = CFixed(lengths[t]);
            // Segments and items are stored in reverse, so travel position t sits at index 2 - t.
            // In the last case the middle segment points to the first segment's item, whose own
            // segmentIndex names another segment, and so it is not listed a second time.
            seg.itemIndex = 2 - static_cast<u32>(c.items[t].owner);
            leg.segments.push_back(seg);
            ItineraryItem item;
            item.part.offset = CFixed(c.items[t].offset);
            item.part.offsetFromEnd = c.items[t].fromEnd;
            item.part.real = c.items[t].real;
            item.part.kind = static_cast<i32>(t);
            item.segmentIndex = 2 - t;
            leg.itinerary.push_back(item);
        }
        state.m_legs.push_back(leg);
        state.m_firstSegmentProgress = CFixed(c.progress);
        state.m_progressFromSegmentEnd = c.fromEnd;
        // The leftover entry under key 5 must be gone afterwards: the map is replaced, not added
        // to.
        std::map<i64, ItineraryPart> items = {{5, ItineraryPart()}};
        state.CollectUpcomingItems(items);
        std::vector<std::pair<double, i32>> got;
        // The map is keyed by the raw fixed-point distance, so its order is the order along the
        // route, negative keys first.
        for (const auto& [key, part] : items)
            got.emplace_back(CFixed::FromRaw(key).ToDouble(), part.kind);
        EXPECT_EQ(got, c.expected);
    }
    CRoutingState empty(nullptr, nullptr, nullptr);
    std::map<i64, ItineraryPart> items = {{5, ItineraryPart()}};
    empty.GetRemainingManoeuvres(items);
    EXPECT_TRUE(items.empty());
}

// Consumes the given time segment by segment, starting behind the driven part, and reports the
// point where it runs out. 25 s over two legs: 20 s for the 200 m of link 9, the next leg's repeat
// of link 9 is left out, and the remaining 5 s end 50 m into link 0. If the route ends first, as
// with 11 s on a 100 m link, the result is 0.
TEST(RoutingState, PositionAfterTime)
{
    Streets s;
    ASSERT_TRUE(s.loaded) << s.net.Error();
    struct Case
    {
        const char* what;
        std::vector<std::vector<Seg>> legs;
        double driven, seconds;
        int result;
        u32 link;      // the link the position lies on
        bool fromEnd;  // measured from the link's last point
        double metres; // along it
    };
    const Case cases[] = {
        {"on the first segment", {{{9}}}, 0, 5, 1, 9, false, 50},
        {"beyond the driven part", {{{9}}}, 40, 3, 1, 9, false, 70},
        {"against the link", {{{9, 1}}}, 0, 5, 1, 9, true, 50},
        {"across legs, the next leg from its second segment", {{{9}}, {{9}, {0}}}, 0, 25, 1, 0, false, 50},
        // A link without a travel time stores speed 0: it is passed, not
        // divided by.
        {"over a zero-speed segment", {{{0}, {2, 0, 0.0}, {9}}}, 0, 15, 1, 9, false, 50},
        {"past the end of the route", {{{0}}}, 0, 11, 0, 0, false, 0},
        {"no legs", {}, 0, 1, 0, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRoutingState state(&s.shapes, &s.net.Set(), &s.roads);
        for (const std::vector<Seg>& travel : c.legs)
            state.m_legs.push_back(MakeLeg(s, travel));
        // The driven part shifts the start: 40 m plus 3 s at 10 m/s gives 70 m.
        if (!state.m_legs.empty())
            state.m_legs.front().drivenPart = CFixed(c.driven);
        RouteLocation where;
        ASSERT_EQ(state.GetPositionAfterTime(CFixed(c.seconds), where), c.result);
        // Checked before the failed cases are skipped, because quality is set to 255 even when no
        // position is found.
        EXPECT_EQ(where.quality, 255);
        if (!c.result)
            continue;
        // For travel against the link the ends swap, so the metres are counted from its last
        // point. Checking the distance to both ends pins the position to the line between them.
        const CVector3 start = s.End(c.link, c.fromEnd), end = s.End(c.link, !c.fromEnd);
        EXPECT_NEAR(Metres(where.position, start), c.metres, 0.5);
        EXPECT_NEAR(Metres(where.position, end), Metres(start, end) - c.metres, 0.5);
        EXPECT_NEAR(Metres(where.velocity, CVector3()), kSpeed, 0.05);
        EXPECT_NEAR(Metres(where.direction, CVector3()), 1.0, 0.01);
    }

    // A straight leg: its line's second point, when it has exactly two.
    for (size_t points : {2, 3})
    {
        // For a direct leg the time plays no part: the second point is about 99 m away, far more
        // than 1 s of travel, and is still the answer. With a third point on the line no location
        // is given.
        CRoutingState state(&s.shapes, &s.net.Set(), &s.roads);
        RouteLeg leg = MakeLeg(s, {{9}});
        leg.polyline.assign(points, CGeoPoint(48 * 3600000, 16 * 3600000));
        leg.polyline[1] = CGeoPoint(48 * 3600000 + 3200, 16 * 3600000);
        state.m_legs.push_back(leg);
        WaypointEntry direct;
        direct.directLeg = 1;
        state.m_waypoints.push_back(direct);
        RouteLocation where;
        EXPECT_EQ(state.LocationAlongRoute(CFixed(1.0), where), points == 2);
        if (points == 2)
        {
            EXPECT_EQ(where.position, leg.polyline[1].ToVector());
        }
    }
}

// A link matches together with its direction, so link 5 stored with direction 1 is not found as
// {5, 0}. Just the first leg is searched, and a state without legs answers false.
TEST(RoutingState, LinkInCurrentLeg)
{
    CRoutingState state(nullptr, nullptr, nullptr);
    EXPECT_FALSE(state.IsLinkInCurrentLeg({5, 0}));
    RouteLeg first, second;
    first.links.insert(LegLinkEntry{5, 0, 1, 0});
    second.links.insert(LegLinkEntry{6, 0, 0, 0});
    state.m_legs = {first, second};
    EXPECT_TRUE(state.IsLinkInCurrentLeg({5, 1}));
    EXPECT_TRUE(state.FirstLegHasLink(5, /*notForward=*/true));
    EXPECT_FALSE(state.IsLinkInCurrentLeg({5, 0}));
    EXPECT_FALSE(state.FirstLegHasLink(6, false)); // second leg only
    EXPECT_EQ(first.FindLink({5, 1})->segmentIndex, 0u);
    EXPECT_EQ(first.FindLink({4, 1}), first.links.end());
}

// A writer replaces the route under both locks while a reader holding the
// route lock reads it: every read is one whole route.
TEST(RoutingState, ReaderUnderTheRouteLockSeesOneWholeRoute)
{
    CRoutingState state(nullptr, nullptr, nullptr);
    // Builds three legs of 40 segments, 120 in all, that carry the same version as second id. Two
    // different ids in one read would mean parts of two routes.
    auto route = [](u32 version) {
        std::deque<RouteLeg> legs(3);
        for (RouteLeg& leg : legs)
        {
            for (u32 k = 0; k < 40; k++)
            {
                RouteSegment seg;
                seg.secondLinkId = version;
                leg.segments.push_back(seg);
                leg.itinerary.push_back(ItineraryItem());
            }
        }
        return legs;
    };
    std::atomic<bool> done{false};
    // The reader thread just counts; the results are asserted after the join.
    std::atomic<int> mixed{0}, reads{0}, nesting{0};
    std::thread reader([&] {
        std::vector<u32> ids;
        while (!done.load())
        {
            // One hold spans both reads, so ids and item count belong to the same route. The count
            // must still be 1 after the inner call: whatever lock it takes itself has to be given
            // back.
            plat::CountedCsLock hold(state.GetRouteLock());
            state.GetRouteLinkIds(ids, -1);
            if (state.GetRouteLock().GetCount() != 1)
                nesting++;
            const bool whole = ids.empty() || (ids.size() == 120 && std::all_of(ids.begin(), ids.end(), [&](u32 v) {
                                                   return v == ids.front();
                                               }) && state.GetItineraryItemCount() == 120);
            mixed += whole ? 0 : 1;
            reads++;
        }
    });
    for (u32 version = 1; version <= 300; version++)
    {
        // Built before the locks are taken, to keep the hold short. The locks are then taken state
        // first, route second; taking them in opposite orders on two threads could deadlock.
        std::deque<RouteLeg> legs = route(version);
        plat::CountedCsLock stateLock(state.GetStateLock());
        plat::CountedCsLock routeLock(state.GetRouteLock());
        state.m_legs = legs;
        // Clearing happens under the same hold as the assignment, so the reader finds either a
        // full route or none.
        if (version % 50 == 0)
            state.m_legs.clear();
    }
    // The writer may finish before the reader has started; without this wait, zero mixed reads
    // could come from no reads at all.
    while (reads.load() < 10)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(nesting.load(), 0);
    EXPECT_EQ(state.GetRouteLock().GetCount(), 0);
}

// ClearRoute emptied the route points before it took the route lock, under
// which the street line and the position ahead read them.
TEST(RoutingState, ClearRouteLeavesTheRoutePointsToAReaderHoldingTheRouteLock)
{
    CRoutingState state(nullptr, nullptr, nullptr);
    state.m_waypoints.push_back(WaypointEntry());
    // Lives outside the block because it can be joined only after the route lock is released:
    // ClearRoute is waiting for that lock, and a join inside would hang.
    std::thread clearer;
    {
        plat::CountedCsLock reader(state.GetRouteLock());
        clearer = std::thread([&] { state.ClearRoute(); });
        // Gives the other thread time to reach the lock. A slow start cannot make the check below
        // fail, since the points are then simply still there.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(state.m_waypoints.size(), 1u);
    }
    clearer.join();
    EXPECT_TRUE(state.m_waypoints.empty());
}

// Opening an event by name yields the very object the state holds, so setting it through one
// handle wakes a wait on the other. The second half plays the start handshake: the driver reports
// that it is waiting, then wakes on either the start or the break event, and reports the end.
TEST(RoutingState, NamedEventsAreSharedAndWaitedOnTogether)
{
    CRoutingState state(nullptr, nullptr, nullptr);
    struct Case
    {
        const char* name;
        const std::shared_ptr<plat::Event>& event;
        bool manual;
    };
    const Case cases[] = {
        {kCanStartRoutingEvent, state.GetCanStartRouting(), false},
        {kRoutingFinishedEvent, state.GetRoutingFinished(), false},
        {kWaitingToStartRoutingEvent, state.GetWaitingToStartRouting(), true},
        {kBreakStartRoutingEvent, state.GetBreakStartRouting(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool existed = false;
        // Asks for the opposite reset kind and an initially set event. As the event already exists
        // both are ignored: it is still unset, and after the wait it behaves by its own kind.
        const std::shared_ptr<plat::Event> again = plat::OpenNamedEvent(c.name, !c.manual, true, &existed);
        EXPECT_TRUE(existed);
        EXPECT_EQ(again, c.event);
        EXPECT_FALSE(c.event->IsSet());
        again->Set();
        EXPECT_TRUE(c.event->Wait(0));
        EXPECT_EQ(c.event->IsSet(), c.manual); // an automatic event is consumed by the wait
        // The manual event is still set here, and a leftover signal would let the handshake below
        // run ahead.
        c.event->Reset();
    }

    // A calculation waiting to start is released or broken off from
    // another thread.
    for (int released : {0, 1})
    {
        SCOPED_TRACE(released ? "released" : "broken off");
        int woken = -1;
        std::thread driver([&] {
            state.GetWaitingToStartRouting()->Set();
            // Returns the index of the event that fired, 0 for start and 1 for break, and consumes
            // it if automatic. That is why both are unset at the end of a round.
            woken = plat::WaitAny({state.GetCanStartRouting().get(), state.GetBreakStartRouting().get()},
                                  plat::kInfinite);
            // A manual event stays set until reset; otherwise the second round's loop would pass
            // before its driver was waiting.
            state.GetWaitingToStartRouting()->Reset();
            state.GetRoutingFinished()->Set();
        });
        const auto waiting = plat::OpenNamedEvent(kWaitingToStartRoutingEvent, true, false);
        // Polling leaves the event set, and the signal below is sent once the driver has announced
        // itself.
        while (!waiting->IsSet())
            std::this_thread::yield();
        plat::OpenNamedEvent(released ? kCanStartRoutingEvent : kBreakStartRoutingEvent, false, false)->Set();
        EXPECT_TRUE(state.GetRoutingFinished()->Wait(plat::kInfinite));
        // The join also makes woken, a plain int written by the driver, valid to read here.
        driver.join();
        EXPECT_EQ(woken, released ? 0 : 1);
        EXPECT_FALSE(state.GetCanStartRouting()->IsSet());
        EXPECT_FALSE(state.GetBreakStartRouting()->IsSet());
    }
}
