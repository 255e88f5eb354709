// The controller on routes of about 2 km planned on the kit's maps (the
// Berlin district and West Oakland, compiled once per run): avoided route
// sections and the route search that goes round them, route points taken
// over and snapped, and the traffic on the route priced with a scripted
// traffic source, from one thread and from two at once.
#include "navcon/nav_controller.h"
#include "navcon/traffic_jams.h"

#include "core/log.h"
#include "core/text_convert.h"
#include "mapdata/network_db_set.h"
#include "routing/graph_search.h"
#include "routing/route_distance.h"
#include "tests/support/default_maps.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"
#include "tests/traffic/fake_rds_library.h"
#include "platform/message_target.h"
#include "traffic/rds_tmc_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace navcon;

namespace
{
constexpr u32 kAvoidCost = 500000; // the first "hl.cfg" value the tests write

// The kit's maps, compiled once for every test of the run.
struct KitMaps
{
    static KitMaps& Get()
    {
        static KitMaps maps;
        return maps;
    }
    KitMaps()
    {
        missing = MissingDefaultMapSource();
        if (!missing.empty())
            return;
        Utf8MapData utf8;
        loaded = CompileDefaultMaps(VQ_SOURCE_DIR, dir.Root(), berlin, oakland, error);
        dir.WriteFile("hl.cfg", std::to_string(kAvoidCost) + "\n10000\n1\n1\n1\n");
    }
    TempDir dir;
    MapCompileReport berlin, oakland;
    std::string missing, error;
    bool loaded = false;
};

// The application's map services over the kit's maps with a controller.
struct Kit
{
    Kit() : services({KitMaps::Get().dir.Path("maps")})
    {
        loaded = services.service.LoadDatabases() == 0;
        services.networks.SetPathSearch(&levelSearch);
        ctrl.GetRoutingState().m_routingContext.parameterFile =
            Utf8ToWide(CStrA(KitMaps::Get().dir.Path("hl.cfg").c_str()));
        ctrl.GetTrafficJams().configPath = Utf8ToWide(CStrA(KitMaps::Get().dir.Path("no-jam.cfg").c_str()));
    }
    ~Kit() { services.networks.SetPathSearch(nullptr); }

    CRoutingState& State() { return ctrl.GetRoutingState(); }
    CRoadNetworkService& Roads() { return services.service; }
    CNetworkDbSet& Networks() { return services.networks; }

    float Length(u32 link)
    {
        CLinkInfo info;
        return Roads().GetLinkInfo(link, info) ? info.length : 0.0f;
    }
    CLinkAttrRecord Attributes(u32 link)
    {
        CLinkAttrRecord record;
        CCellHolder holder;
        EXPECT_EQ(Networks().GetLinkAttributes(0, link, record, holder), 0) << link;
        return record;
    }
    bool AnyOverride(const std::vector<u32>& links)
    {
        return std::any_of(links.begin(), links.end(), [&](u32 id) { return Networks().HasLinkOverride(id) != 0; });
    }

    // One route calculation as a route job runs it, under the controller lock.
    RoutingResult Calculate(const LinkMatch& start, u8 force)
    {
        plat::CountedCsLock lock(ctrl.GetLock());
        LinkMatch match = start;
        std::map<u32, CFixed> totals, firstLegTotals;
        ManoeuvreGroup upcoming;
        RoutingResult result;
        u8 changed = 0, searched = 0;
        State().GetCanStartRouting()->Set();
        State().RunRouteSearch(match, start, totals, firstLegTotals, upcoming, changed, result, searched, force);
        return result;
    }
    std::vector<u32> RouteLinks()
    {
        std::vector<u32> links;
        State().GetRouteLinkIds(links, -1);
        return links;
    }

    Utf8MapData utf8;
    MapServices services;
    CellLevelPathSearch levelSearch;
    CNavController ctrl{&services.shapes, &services.networks, &services.service};
    bool loaded = false;
};

struct LinkPlace
{
    u32 id = 0;
    CGeoPoint first;
    bool startable = false;
};

std::vector<LinkPlace> Places(Kit& kit, const MapCompileReport& report)
{
    std::vector<LinkPlace> places;
    for (const auto& [way, ids] : report.wayLinks)
    {
        for (u32 id : ids)
        {
            CLinkInfo info;
            if (!kit.Roads().GetLinkInfo(id, info) || info.polyline.size() < 2 || info.direction == 0)
                continue;
            LinkPlace p;
            p.id = id;
            p.first = CGeoPoint(info.polyline.front().y, info.polyline.front().x);
            // The start of a route leaves by the link's start: it must be open that way.
            p.startable = info.direction == CLinkInfo::kBothWays || info.direction == CLinkInfo::kStartToEnd;
            places.push_back(p);
        }
    }
    std::sort(places.begin(), places.end(), [](const LinkPlace& a, const LinkPlace& b) { return a.id < b.id; });
    return places;
}

struct KitRoute
{
    LinkMatch start;
    CVector3 destination;
    std::vector<u32> links;
    std::vector<float> lengths;
    float length = 0;
};

LinkMatch StartOf(const LinkPlace& p)
{
    LinkMatch start;
    start.linkId = p.id;
    start.location.position = p.first.ToVector();
    start.location.quality = 3;
    start.speed = CFixed(10.0);
    return start;
}

// Plans the route again from its start: the destination taken over anew.
bool Replan(Kit& kit, KitRoute& route)
{
    RoutePointRecord destination;
    destination.position = route.destination;
    SetRouteWaypoints(kit.ctrl, {destination}, false);
    const RoutingResult result = kit.Calculate(route.start, 1);
    route.links = kit.RouteLinks();
    route.lengths.clear();
    route.length = 0;
    for (u32 id : route.links)
    {
        route.lengths.push_back(kit.Length(id));
        route.length += route.lengths.back();
    }
    return !result.failed && !route.links.empty();
}

// A route of 1 to 3 km, its ends about 1.5 km apart as the crow flies
// where the map is that large (West Oakland's extract is smaller).
bool PlanKitRoute(Kit& kit, const MapCompileReport& report, KitRoute& route)
{
    const std::vector<LinkPlace> places = Places(kit, report);
    struct Pair
    {
        double off;
        size_t a, b;
    };
    std::vector<Pair> pairs;
    for (size_t a = 0; a < places.size(); a += places.size() / 40 + 1)
    {
        if (!places[a].startable)
            continue;
        for (size_t b = 0; b < places.size(); b += places.size() / 200 + 1)
        {
            const double d = GeoArcDistance(places[a].first, places[b].first);
            if (d > 500 && d < 1800)
                pairs.push_back({std::abs(d - 1500), a, b});
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
        return x.off != y.off ? x.off < y.off : x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    int planned = 0, found = 0;
    for (size_t k = 0; k < pairs.size() && planned < 30; k++)
    {
        route.start = StartOf(places[pairs[k].a]);
        route.destination = places[pairs[k].b].first.ToVector();
        planned++;
        if (!Replan(kit, route))
            continue;
        found++;
        if (route.length > 1000 && route.length < 3000 && route.links.size() > 8)
            return true;
    }
    ADD_FAILURE() << places.size() << " links, " << planned << " routes planned, " << found << " found";
    return false;
}

struct AvoidLog : IAvoidObserver
{
    void OnLinkAvoided(u32 linkId) override { links.push_back(linkId); }
    std::vector<u32> links;
};

// The route's links first..last.
std::vector<u32> Slice(const KitRoute& route, size_t first, size_t last)
{
    return std::vector<u32>(route.links.begin() + static_cast<long>(first),
                            route.links.begin() + static_cast<long>(last) + 1);
}
size_t IndexOf(const KitRoute& route, u32 link)
{
    return static_cast<size_t>(std::find(route.links.begin(), route.links.end(), link) - route.links.begin());
}
float Sum(const KitRoute& route, size_t from, size_t to) // lengths of links from..to-1
{
    float sum = 0;
    for (size_t i = from; i < to && i < route.lengths.size(); i++)
        sum += route.lengths[i];
    return sum;
}

struct KitMap
{
    const char* name;
    const MapCompileReport* report;
};
std::vector<KitMap> KitMapList()
{
    return {{"Berlin", &KitMaps::Get().berlin}, {"West Oakland", &KitMaps::Get().oakland}};
}

// Runs a test on a route planned on each of the kit's maps.
template <class Test>
void OnEachKitRoute(Test test)
{
    for (const KitMap& map : KitMapList())
    {
        SCOPED_TRACE(map.name);
        Kit kit;
        ASSERT_TRUE(kit.loaded);
        KitRoute route;
        ASSERT_TRUE(PlanKitRoute(kit, *map.report, route));
        test(kit, route);
    }
}

#define REQUIRE_KIT_MAPS()                                                                                             \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!KitMaps::Get().missing.empty())                                                                           \
            GTEST_SKIP() << KitMaps::Get().missing << " is not installed";                                             \
        ASSERT_TRUE(KitMaps::Get().loaded) << KitMaps::Get().error;                                                    \
    } while (0)
} // namespace

TEST(AvoidRouteSection, OnTheKitsMaps)
{
    REQUIRE_KIT_MAPS();
    OnEachKitRoute([](Kit& kit, KitRoute& route) {
        const u32 rt = RouteType(kit.ctrl);

        // From the start, longer than the route: every link to the last.
        {
            AvoidLog log;
            EXPECT_TRUE(OverrideRouteLinkAttributes(kit.ctrl, 0, 3000, &log));
            EXPECT_EQ(log.links, route.links);
            EXPECT_EQ(kit.ctrl.trafficRerouteRequested, 1);
            ClearLinkAttributeOverrides(kit.ctrl);
            EXPECT_FALSE(kit.AnyOverride(route.links));
        }
        // Beyond the route, or an empty section: nothing.
        for (const auto& [skip, length] : {std::pair{100000, 1000}, {-1, 1000}, {500, 0}})
        {
            ASSERT_TRUE(Replan(kit, route));
            AvoidLog log;
            kit.ctrl.trafficRerouteRequested = 1;
            EXPECT_FALSE(OverrideRouteLinkAttributes(kit.ctrl, skip, length, &log)) << skip;
            EXPECT_TRUE(log.links.empty());
            EXPECT_FALSE(kit.AnyOverride(route.links));
            EXPECT_EQ(kit.ctrl.trafficRerouteRequested, 0);
        }

        // 500 to 1500 m (on a shorter route a window as far from both
        // ends): those links cost the "hl.cfg" value each way, the observer
        // saw each, and a forced search goes round them.
        ASSERT_TRUE(Replan(kit, route));
        const int skip = route.length > 2000 ? 500 : static_cast<int>(route.length / 5);
        const int length = route.length > 2000 ? 1000 : static_cast<int>(route.length / 5);
        std::vector<u32> avoided;
        {
            AvoidLog log;
            ASSERT_TRUE(OverrideRouteLinkAttributes(kit.ctrl, skip, length, &log));
            ASSERT_FALSE(log.links.empty());
            const size_t first = IndexOf(route, log.links.front());
            const size_t last = first + log.links.size() - 1;
            ASSERT_LT(last, route.links.size());
            EXPECT_EQ(log.links, Slice(route, first, last));
            EXPECT_LT(Sum(route, 0, first), skip);
            EXPECT_GE(Sum(route, 0, first + 1), skip);
            EXPECT_LT(Sum(route, first, last), length);
            EXPECT_TRUE(Sum(route, first, last + 1) >= length || last + 1 == route.links.size());
            for (u32 id : log.links)
            {
                const CLinkAttrRecord record = kit.Attributes(id);
                EXPECT_EQ(record.groupA[rt], kAvoidCost) << id;
                EXPECT_EQ(record.groupB[rt], kAvoidCost) << id;
                EXPECT_EQ(kit.Networks().HasLinkOverride(id), 1);
            }
            for (size_t i = 0; i < route.links.size(); i++)
            {
                if (i >= first && i <= last)
                    continue;
                const CLinkAttrRecord record = kit.Attributes(route.links[i]);
                EXPECT_EQ(record.groupA[rt], record.groupC[rt]);
            }
            EXPECT_EQ(kit.ctrl.trafficRerouteRequested, 1);
            avoided = log.links;
        }
        const RoutingResult result = kit.Calculate(route.start, 1);
        EXPECT_FALSE(result.failed);
        const std::vector<u32> around = kit.RouteLinks();
        ASSERT_FALSE(around.empty());
        // The destination's link, and the one it is reached by, may have
        // no way round them.
        for (u32 id : avoided)
        {
            if (IndexOf(route, id) + 2 < route.links.size())
            {
                EXPECT_EQ(std::count(around.begin(), around.end(), id), 0) << id;
            }
        }

        // A route without legs to advance: false, and every override goes,
        // those of the earlier avoidance too.
        {
            plat::CountedCsLock stateLock(kit.State().GetStateLock());
            kit.State().m_legPlans.plans.clear();
        }
        AvoidLog log;
        EXPECT_FALSE(OverrideRouteLinkAttributes(kit.ctrl, 0, 500, &log));
        EXPECT_FALSE(log.links.empty());
        EXPECT_FALSE(kit.AnyOverride(avoided));
        EXPECT_FALSE(kit.AnyOverride(around));
    });
}

TEST(AvoidRouteSection, AroundAPointCoversAKilometreEachWay)
{
    REQUIRE_KIT_MAPS();
    OnEachKitRoute([](Kit& kit, KitRoute& route) {
        // The point: the first point of the link about 1 km along the route.
        size_t middle = 0;
        while (middle + 1 < route.links.size() && Sum(route, 0, middle) < 1000.0f)
            middle++;
        CLinkInfo info;
        ASSERT_TRUE(kit.Roads().GetLinkInfo(route.links[middle], info));
        const CGeoPoint point(info.polyline.front().y, info.polyline.front().x);

        AvoidLog log;
        ASSERT_TRUE(OverrideRouteSectionAttributes(kit.ctrl, point, &log));
        ASSERT_FALSE(log.links.empty());
        const size_t first = IndexOf(route, log.links.front());
        const size_t last = first + log.links.size() - 1;
        ASSERT_LT(last, route.links.size());
        EXPECT_EQ(log.links, Slice(route, first, last));
        ASSERT_LE(first, middle);
        ASSERT_GE(last, middle);
        // Back: the links after the first up to the nearest reach 1 km (or
        // the route's start was reached); one link less would not.
        EXPECT_TRUE(first == 0 || Sum(route, first + 1, middle + 1) >= 1000.0f);
        EXPECT_LT(Sum(route, first + 2, middle + 1), 1000.0f);
        // On: the same from the nearest link to the one before the last.
        EXPECT_TRUE(last + 1 == route.links.size() || Sum(route, middle, last) >= 1000.0f);
        EXPECT_LT(Sum(route, middle, last - 1), 1000.0f);
        EXPECT_EQ(kit.ctrl.trafficRerouteRequested, 1);

        ClearLinkAttributeOverrides(kit.ctrl);
        EXPECT_FALSE(kit.AnyOverride(route.links));
    });
}

namespace
{
// How far from p the road is that a route point there snaps to within
// radius metres; -1 when none is that near.
double SnapDistance(Kit& kit, const CGeoPoint& p, double radius)
{
    WaypointEntry asked, found;
    asked.point = p.ToVector();
    if (!FindNearestLink(kit.ctrl.GetLinkSearchContext(), asked, found, CFixed(radius)))
        return -1;
    return GeoArcDistance(found.point.ToGeoPoint(), p);
}
} // namespace

TEST(SetRouteWaypoints, SnapsAtWiderRadiiAndKeepsStoredRoadPositions)
{
    REQUIRE_KIT_MAPS();
    for (const KitMap& map : KitMapList())
    {
        SCOPED_TRACE(map.name);
        Kit kit;
        ASSERT_TRUE(kit.loaded);
        const std::vector<LinkPlace> places = Places(kit, *map.report);
        ASSERT_FALSE(places.empty());

        // Points about 50, 120 and 200 m from the nearest road, and one with
        // no road within 256 m, found by walking away from road points.
        struct Band
        {
            double low, high; // metres to the nearest road
            double snapsAt;   // the radius that snaps it; 0: none
        };
        const Band bands[] = {{40, 60, 64}, {100, 125, 128}, {170, 245, 256}, {300, 1e9, 0}};
        std::vector<CGeoPoint> points(std::size(bands));
        std::vector<double> distances(std::size(bands), -2);
        const i32 perMetre = static_cast<i32>(3600000.0 / 111195.0);
        for (size_t a = 0; a < places.size(); a += places.size() / 25 + 1)
        {
            for (const auto& [dLat, dLon] : {std::pair{-1, 0}, {1, 0}, {0, 1}, {0, -1}})
            {
                for (int metres = 30; metres <= 600; metres += 10)
                {
                    const CGeoPoint p(places[a].first.lat + dLat * metres * perMetre,
                                      places[a].first.lon + dLon * metres * perMetre * 13 / 10);
                    const double d = SnapDistance(kit, p, 300);
                    for (size_t k = 0; k < std::size(bands); k++)
                    {
                        const bool fits = bands[k].snapsAt ? d >= bands[k].low && d <= bands[k].high : d < 0;
                        if (distances[k] == -2 && fits)
                        {
                            points[k] = p;
                            distances[k] = d;
                        }
                    }
                }
            }
        }
        for (size_t k = 0; k < std::size(bands); k++)
            ASSERT_NE(distances[k], -2) << "no point " << bands[k].low << " m from a road";

        std::vector<RoutePointRecord> records;
        for (size_t k = 0; k < std::size(bands); k++)
        {
            RoutePointRecord r;
            r.position = points[k].ToVector();
            records.push_back(r);
            // The radius before the one it snaps at finds nothing.
            const double before = bands[k].snapsAt == 0 ? 256 : bands[k].snapsAt / 2;
            if (before >= 64)
            {
                EXPECT_EQ(SnapDistance(kit, points[k], before), -1) << bands[k].low;
            }
        }
        RoutePointRecord stored;
        stored.position = places[places.size() / 2].first.ToVector();
        stored.hasRoadPosition = 1;
        stored.road.point = stored.position;
        stored.road.linkId = places[places.size() / 2].id;
        stored.road.offset = CFixed(12.5);
        records.push_back(stored);

        kit.ctrl.trafficRerouteRequested = 1;
        ASSERT_TRUE(SetRouteWaypoints(kit.ctrl, records, true));
        EXPECT_EQ(kit.ctrl.trafficRerouteRequested, 0);
        CRoutingState& state = kit.State();
        ASSERT_EQ(state.m_waypoints.size(), records.size());
        ASSERT_EQ(state.m_legPlans.plans.size(), records.size());
        EXPECT_EQ(state.m_routeFlag, 1);
        for (size_t k = 0; k < std::size(bands); k++)
        {
            SCOPED_TRACE(bands[k].low);
            const WaypointEntry& w = state.m_waypoints[k];
            const LegPlan& plan = state.m_legPlans.plans[k];
            EXPECT_EQ(w.secondPoint.ToGeoPoint(), records[k].position.ToGeoPoint());
            EXPECT_EQ(plan.aimPoint, records[k].position.ToGeoPoint());
            EXPECT_EQ(plan.targetLink, w.linkId);
            if (bands[k].snapsAt > 0)
            {
                EXPECT_NE(w.linkId, kNoRouteLink);
                EXPECT_EQ(w.directLeg, 0);
                EXPECT_EQ(plan.directLeg, 0);
                EXPECT_NEAR(GeoArcDistance(w.point.ToGeoPoint(), points[k]), distances[k], 1.0);
            }
            else
            {
                EXPECT_EQ(w.linkId, kNoRouteLink);
                EXPECT_EQ(w.directLeg, 1);
                EXPECT_EQ(plan.directLeg, 1);
                EXPECT_EQ(w.point.ToGeoPoint(), records[k].position.ToGeoPoint());
            }
        }
        const WaypointEntry& kept = state.m_waypoints.back();
        EXPECT_EQ(kept.linkId, stored.road.linkId);
        EXPECT_EQ(kept.offset, CFixed(12.5));
        EXPECT_EQ(kept.directLeg, 0);
        EXPECT_EQ(state.m_legPlans.plans.back().targetLink, stored.road.linkId);
    }
}

namespace
{
struct ScriptedTraffic : ITrafficSource
{
    bool IsReady() override { return ready; }
    bool HasData() override { return data; }
    bool GetLinkSpeedRatios(u32 linkId, float& forward, float& backward) override
    {
        const auto it = ratios.find(linkId);
        if (it == ratios.end())
            return false;
        forward = backward = it->second;
        return true;
    }
    bool ready = true;
    bool data = true;
    std::map<u32, float> ratios;
};

// The link's costs as a route type's pair, smaller first.
std::pair<u32, u32> Pair(u32 a, u32 b)
{
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}
std::pair<u32, u32> Costs(const CLinkAttrRecord& r, u32 rt)
{
    return Pair(r.groupA[rt], r.groupB[rt]);
}
u32 Slowed(u32 normal, float r)
{
    return static_cast<u32>(static_cast<u64>(static_cast<float>(normal) / r));
}
} // namespace

TEST(ApplyTrafficJams, PricesTheTrafficOnTheKitsRoutes)
{
    REQUIRE_KIT_MAPS();
    OnEachKitRoute([](Kit& kit, KitRoute& route) {
        const u32 rt = RouteType(kit.ctrl);
        const size_t n = route.links.size();
        std::vector<u32> normal;
        for (u32 id : route.links)
            normal.push_back(kit.Attributes(id).groupC[rt]);
        const auto fresh = [&] {
            ClearLinkAttributeOverrides(kit.ctrl);
            ASSERT_TRUE(Replan(kit, route));
            ASSERT_EQ(route.links.size(), n);
        };
        i32 increase = -1;

        // No traffic: nothing happens.
        for (int variant = 0; variant < 3; variant++)
        {
            ScriptedTraffic none;
            none.ready = variant != 0;
            none.data = variant != 1;
            increase = -1;
            EXPECT_FALSE(ApplyTrafficJams(kit.ctrl, &none, &increase, CFixed())) << variant;
            EXPECT_EQ(increase, 0);
            EXPECT_EQ(kit.ctrl.GetTrafficJams().RegisteredSource(), &none);
            EXPECT_FALSE(kit.AnyOverride(route.links));
        }
        EXPECT_FALSE(ApplyTrafficJams(kit.ctrl, nullptr, &increase, CFixed()));

        // A standstill: the link costs 4,000,000,000 that way; the link
        // remembered lies 3 km on, past this route's end: its last link.
        {
            ScriptedTraffic t;
            const size_t k = n / 2;
            t.ratios[route.links[k]] = 0.39f;
            ASSERT_TRUE(ApplyTrafficJams(kit.ctrl, &t, &increase, CFixed()));
            EXPECT_EQ(Costs(kit.Attributes(route.links[k]), rt), std::make_pair(normal[k], kStandstillCost));
            EXPECT_EQ(increase, static_cast<i32>((u64{kStandstillCost} - normal[k]) / 1000));
            EXPECT_EQ(kit.ctrl.GetTrafficJams().RememberedLink(), route.links.back());
            // The same traffic again raises nothing.
            EXPECT_FALSE(ApplyTrafficJams(kit.ctrl, &t, &increase, CFixed()));
            EXPECT_EQ(increase, 0);
            // Once it flows again the raise is undone.
            t.ratios[route.links[k]] = 1.0f;
            EXPECT_FALSE(ApplyTrafficJams(kit.ctrl, &t, &increase, CFixed()));
            EXPECT_EQ(Costs(kit.Attributes(route.links[k]), rt), std::make_pair(normal[k], normal[k]));
        }

        // Slow (0.8): normal cost x 1.25 on the links the walk reaches (all
        // but the first and the last).
        fresh();
        {
            ScriptedTraffic t;
            for (u32 id : route.links)
                t.ratios[id] = 0.8f;
            ASSERT_TRUE(ApplyTrafficJams(kit.ctrl, &t, &increase, CFixed()));
            u64 total = 0;
            for (size_t i = 0; i < n; i++)
            {
                const u32 expected = i == 0 || i + 1 == n ? normal[i] : Slowed(normal[i], 0.8f);
                EXPECT_EQ(Costs(kit.Attributes(route.links[i]), rt), Pair(normal[i], expected)) << i;
                total += expected - normal[i];
            }
            EXPECT_EQ(increase, static_cast<i32>(total / 1000));
            EXPECT_FALSE(ApplyTrafficJams(kit.ctrl, &t, &increase, CFixed()));
        }

        // The next manoeuvre 300 m ahead: the links within it keep their
        // costs; a standstill among them ends that.
        for (const bool standstill : {false, true})
        {
            SCOPED_TRACE(standstill ? "a standstill ahead" : "slow traffic ahead");
            fresh();
            ScriptedTraffic t;
            for (u32 id : route.links)
                t.ratios[id] = 0.8f;
            if (standstill)
                t.ratios[route.links[1]] = 0.3f;
            ASSERT_TRUE(ApplyTrafficJams(kit.ctrl, &t, &increase, CFixed(300.0)));
            float ahead = 0;
            for (size_t i = 1; i + 1 < n; i++)
            {
                ahead += static_cast<float>(kit.Attributes(route.links[i]).groupC[2] / 10);
                const bool kept = !standstill && ahead < 300.0f;
                const u32 expected = kept ? normal[i] : standstill && i == 1 ? kStandstillCost : Slowed(normal[i], 0.8f);
                EXPECT_EQ(Costs(kit.Attributes(route.links[i]), rt), Pair(normal[i], expected)) << i;
            }
        }
        // Just after the route starts only 10 m are spared, once.
        fresh();
        {
            ScriptedTraffic t;
            for (u32 id : route.links)
                t.ratios[id] = 0.8f;
            kit.ctrl.routeJustStarted = 1;
            ASSERT_TRUE(ApplyTrafficJams(kit.ctrl, &t, &increase, CFixed(300.0)));
            EXPECT_EQ(kit.ctrl.routeJustStarted, 0);
            EXPECT_EQ(Costs(kit.Attributes(route.links[1]), rt), Pair(normal[1], Slowed(normal[1], 0.8f)));
        }

        // A jam (0.69) followed by free flow: its links of
        // 50 m or more are priced by the table, over their share of the jam.
        fresh();
        {
            ScriptedTraffic t;
            for (u32 id : route.links)
                t.ratios[id] = 1.0f;
            // Up to 200 m of links from the first start that leaves free
            // road enough after it for the jam to end (a third of it).
            const auto metres = [&](size_t i) { return static_cast<i32>(kit.Attributes(route.links[i]).groupC[2] / 10); };
            std::vector<size_t> jammed;
            i32 jamLength = 0, after = 0;
            for (size_t from = 1; from + 2 < n; from++)
            {
                jammed.clear();
                jamLength = after = 0;
                for (size_t i = from; i + 1 < n && jamLength < 200; i++)
                {
                    jammed.push_back(i);
                    jamLength += metres(i);
                }
                for (size_t i = jammed.back() + 1; i + 1 < n; i++)
                    after += metres(i);
                if (jamLength > 50 && after * 3 > jamLength)
                    break;
            }
            for (size_t i : jammed)
                t.ratios[route.links[i]] = 0.69f;
            ASSERT_GT(after * 3, jamLength) << "the route ends before the jam does";
            Log::Instance().Clear();
            Log::Instance().SetEnabled(true);
            const bool raised = ApplyTrafficJams(kit.ctrl, &t, &increase, CFixed());
            Log::Instance().SetEnabled(false);
            CTrafficJams table;
            table.Table() = {{50, 0}, {100, 20}, {200, 400}, {300, 900}};
            bool anyPriced = false;
            u64 total = 0;
            for (size_t i : jammed)
            {
                const i32 length = static_cast<i32>(kit.Attributes(route.links[i]).groupC[2] / 10);
                // Elements are priced from the slowed cost; shorter links keep theirs.
                u32 expected = normal[i];
                if (length >= 50)
                {
                    const u32 base = Slowed(normal[i], 0.69f);
                    const i32 extra = table.JamDiversion(jamLength, length).HighWord();
                    expected = base + static_cast<u32>(u64{base} * static_cast<u64>(extra) / length);
                }
                anyPriced = anyPriced || expected != normal[i];
                total += expected - normal[i];
                EXPECT_EQ(Costs(kit.Attributes(route.links[i]), rt), Pair(normal[i], expected)) << i;
            }
            EXPECT_TRUE(anyPriced);
            EXPECT_EQ(raised, anyPriced);
            EXPECT_EQ(increase, static_cast<i32>(total / 1000));
            std::vector<CStr> lines;
            Log::Instance().GetLastLines(lines, Log::kMaxLines);
            Log::Instance().Clear();
            std::string text;
            for (const CStr& l : lines)
                text += WideToUtf8(l).GetData();
            EXPECT_NE(text.find("LENGTH/CAT " + std::to_string(jamLength) + "m/"), std::string::npos) << text;
        }
    });
}

TEST(ApplyTrafficJams, FromTwoThreadsAtOnce)
{
    REQUIRE_KIT_MAPS();
    Kit kit;
    ASSERT_TRUE(kit.loaded);
    KitRoute route;
    ASSERT_TRUE(PlanKitRoute(kit, KitMaps::Get().oakland, route));
    const u32 rt = RouteType(kit.ctrl);
    ScriptedTraffic t;
    for (u32 id : route.links)
        t.ratios[id] = 0.8f;
    // The route job's thread and the application's tick.
    int raisedTimes[2] = {0, 0};
    const auto run = [&](int who) {
        for (int k = 0; k < 8; k++)
        {
            i32 increase = 0;
            raisedTimes[who] += ApplyTrafficJams(kit.ctrl, &t, &increase, CFixed()) ? 1 : 0;
        }
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    // One of the calls raised the costs; every other found them raised.
    EXPECT_EQ(raisedTimes[0] + raisedTimes[1], 1);
    for (size_t i = 1; i + 1 < route.links.size(); i++)
    {
        const u32 normal = kit.Attributes(route.links[i]).groupC[rt];
        EXPECT_EQ(Costs(kit.Attributes(route.links[i]), rt), Pair(normal, Slowed(normal, 0.8f))) << i;
    }
}

// The traffic receiver as the controller's traffic source: a closure it
// received on a link of a Berlin route makes the jam step raise that link,
// and the route planned again goes round it and is longer; with routing
// switched off in the receiver nothing is raised; slow traffic (0.7) prices
// its link as the jam table says.
TEST(ApplyTrafficJams, TheReceiversMessagesMoveTheRoute)
{
    REQUIRE_KIT_MAPS();
    Kit kit;
    ASSERT_TRUE(kit.loaded);
    KitRoute route;
    ASSERT_TRUE(PlanKitRoute(kit, KitMaps::Get().berlin, route));
    const size_t n = route.links.size();
    ASSERT_GE(n, 5u);
    const u32 rt = RouteType(kit.ctrl);
    const u32 closed = route.links[n / 2], slow = route.links[n / 2 - 1];
    const u32 slowNormal = kit.Attributes(slow).groupC[rt];
    const std::vector<u32> before = route.links;
    const float lengthBefore = route.length;

    // A location table of two locations: the closed link both ways, the slow one.
    TmcLocationFileWriter w;
    w.BeginTable(TmcTableKey(13, 1));
    w.Direction(1);
    w.Location(1);
    w.Link(closed, 0);
    w.Link(closed, 1);
    w.ChainEnd();
    w.Location(2);
    w.Link(slow, 0);
    w.Link(slow, 1);
    w.ChainEnd();
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("vqdb_data/tmc.dat", w.Finish()));
    ScopedFakeLibrary lib;
    plat::MessageQueue queue;
    CRdsTmcReceiver receiver;
    receiver.SetDataFolder(dir.Root(), &kit.Roads());
    receiver.Driver().SetMessageQueue(&queue);
    receiver.Start();
    auto post = [&](uint32_t message, int64_t value) {
        plat::PostToTarget(receiver.Driver().WindowId(), message, 0, value);
        plat::Message m;
        while (queue.Take(m))
            plat::DispatchTargetMessage(m);
    };
    post(kRdsMsgReady, 0);
    auto record = [](uint16_t location, bool closure, uint16_t event) {
        TmcMessageRecord r;
        r.SetU8(kTmcRecKeyHigh, 13);
        r.SetU8(kTmcRecKeyLow, 1);
        r.SetU16(kTmcRecLocation, location);
        r.SetU8(kTmcRecClosure, closure ? 1 : 0);
        r.SetU16(kTmcRecEvent, event);
        return r;
    };
    i32 increase = -1;
    ClearLinkAttributeOverrides(kit.ctrl);

    // The closure, with routing switched off: nothing is raised, the route stays.
    lib.fake.records[1] = record(1, true, 401);
    post(kRdsMsgTmcAdded, 1);
    ASSERT_TRUE(receiver.IsReady());
    receiver.DisableRouting();
    EXPECT_FALSE(ApplyTrafficJams(kit.ctrl, &receiver, &increase, CFixed()));
    EXPECT_FALSE(kit.Networks().HasLinkOverride(closed));
    ASSERT_TRUE(Replan(kit, route));
    EXPECT_EQ(route.links, before);

    // Routing on: the closed link is raised and the new route goes round it.
    receiver.EnableRouting();
    ASSERT_TRUE(ApplyTrafficJams(kit.ctrl, &receiver, &increase, CFixed()));
    EXPECT_GT(increase, 0);
    ASSERT_TRUE(Replan(kit, route));
    EXPECT_EQ(std::count(route.links.begin(), route.links.end(), closed), 0);
    EXPECT_GT(route.length, lengthBefore);

    // The closure cancelled, slow traffic on the link before it: the link
    // costs normal / 0.7 on the route planned again.
    post(kRdsMsgTmcRemoved, 1);
    ClearLinkAttributeOverrides(kit.ctrl);
    ASSERT_TRUE(Replan(kit, route));
    ASSERT_EQ(route.links, before);
    lib.fake.records[2] = record(2, false, 115);
    post(kRdsMsgTmcAdded, 2);
    ASSERT_TRUE(ApplyTrafficJams(kit.ctrl, &receiver, &increase, CFixed()));
    EXPECT_EQ(Costs(kit.Attributes(slow), rt), Pair(slowNormal, Slowed(slowNormal, 0.7f)));
    ClearLinkAttributeOverrides(kit.ctrl);
    receiver.Close();
}
