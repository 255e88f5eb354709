// The records that travel between the application, the routing thread and
// the main thread: new ones are empty, and a result that owns its matched
// link is filled on one thread and destroyed on another.
#include "routing/route_search.h"

#include "tests/support/map_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace navcon;

namespace
{
void ExpectZero(const RouteLocation& l)
{
    EXPECT_TRUE(l.position.IsZero());
    EXPECT_TRUE(l.velocity.IsZero());
    EXPECT_TRUE(l.direction.IsZero());
    EXPECT_EQ(l.hdop, CFixed());
    EXPECT_EQ(l.quality, 0);
    EXPECT_EQ(l.spare, 0u);
}
} // namespace

TEST(RoutingRecords, NewRecordsAreEmpty)
{
    ExpectZero(RouteLocation());
    const RouteRequest request;
    ExpectZero(request.smoothed);
    ExpectZero(request.raw);
    EXPECT_EQ(request.radius, CFixed());
    EXPECT_EQ(request.distance, CFixed());
    EXPECT_EQ(request.forced, 0);

    const RoutingResult r;
    const u8 flags[] = {r.hasRoutePoints, r.routeChanged,  r.allPointsReached, r.failed,   r.noRoad,
                        r.legsChanged,    r.aborted,       r.replanned,        r.arrowsRebuilt, r.hasPosition};
    for (u8 flag : flags)
        EXPECT_EQ(flag, 0);
    EXPECT_EQ(r.reachedCount, 0u);
    const CFixed values[] = {r.secondListDistance, r.secondListTime,  r.destinationDistance,
                             r.destinationTime,    r.manoeuvreDistance, r.manoeuvreTime, r.smoothingOffset};
    for (CFixed v : values)
        EXPECT_EQ(v, CFixed());
    EXPECT_TRUE(r.manoeuvres.empty());
    EXPECT_TRUE(r.sentence.empty());
    ExpectZero(r.rawLocation);
    ExpectZero(r.matchedLocation);
    EXPECT_EQ(r.link, nullptr);
}

TEST(RoutingRecords, AResultFilledOnTheRoutingThreadIsDestroyedOnTheMainThread)
{
    ServedTestNetwork net;
    TestCell& cell = net.aut.Cell(0);
    const u16 a = cell.AddNode(0, 0), b = cell.AddNode(3200, 0);
    cell.NameLink(cell.AddLink(a, b, RoadValues(100, 10)), u"Harbour Road");
    ASSERT_TRUE(net.Load()) << net.net.Error();

    // Made and filled on the routing thread, handed over as the thread's
    // signal hands it; a result without a link goes the same way.
    std::unique_ptr<RoutingResult> withLink;
    std::unique_ptr<RoutingResult> withoutLink;
    std::thread routing([&] {
        auto r = std::make_unique<RoutingResult>();
        r->hasPosition = 1;
        r->link = net.roads.NewLinkInfo(net.Id(0));
        ItineraryPart roundabout;
        roundabout.kind = kManoeuvreRoundabout;
        roundabout.value = 3;
        r->manoeuvres.push_back(MakeManoeuvreEntry(roundabout));
        r->sentence.push_back({u"junction", {{u"type", u"waypoint"}, {u"data", u"0"}, {u"cmd", u"short"}}});
        withLink = std::move(r);
        withoutLink = std::make_unique<RoutingResult>();
        withoutLink->sentence.push_back({u"gps_signal_lost", {}});
    });
    routing.join();

    ASSERT_NE(withLink->link, nullptr);
    EXPECT_EQ(withLink->link->name, CStr(u"Harbour Road"));
    EXPECT_EQ(withLink->manoeuvres.front(), (ManoeuvreEntry{kManoeuvreRoundabout, 3, 0}));
    ASSERT_EQ(withLink->sentence.size(), 1u);
    EXPECT_EQ(withLink->sentence[0].parameters.at(u"cmd"), CStr(u"short"));
    // A moved result takes the link with it.
    RoutingResult published = std::move(*withLink);
    EXPECT_EQ(withLink->link, nullptr);
    EXPECT_NE(published.link, nullptr);
    withLink.reset();
    EXPECT_EQ(withoutLink->link, nullptr);
    withoutLink.reset();
}
