// Junction items of routes on the kit's maps (the Berlin district and West
// Oakland), laid by whole route calculations of the routing state: the
// leg's items equal the junctions described one by one along its links, and
// where routino's text route list describes a junction of the same route
// (an important junction, a roundabout exit, a U-turn), ours has an item at
// that node turning to the same side. Differences are listed: on the kit's
// maps they are a few junctions of divided roads, where routino's point
// lies within 15 m of another node of ours. (routino's plain text list
// fails on these maps; its HTML list carries the same points and turns.)
#include "routing/junction_instruction.h"
#include "routing/routing_state.h"

#include "core/geo.h"
#include "tests/routing/planner_maps.h"
#include "tests/support/default_maps.h"
#include "tests/support/map_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#if VQ_HAVE_ROUTINO
#include <routino.h>
#endif

using namespace navcon;

namespace
{
constexpr double kUnitsPerDegree = 3600000.0;

CGeoPoint GeoOf(const MapPoint& p)
{
    return CGeoPoint(p.y, p.x);
}

// One route on a map: its links in driving order (flag bit 0 set when
// driven against) and the leg's items in driving order.
struct LaidRoute
{
    std::vector<CLinkInfo> links;
    std::vector<ItineraryItem> items;
    ManoeuvreGroup upcoming; // the driver's next manoeuvre group
    bool partial = false;    // the result says the route stops short of its point
};

struct KitRoutes
{
    KitRoutes() : map(PlannerMap::DefaultMaps())
    {
        if (!map.Loaded())
            return;
        services = std::make_unique<MapServices>(std::vector<std::string>{map.Folder() + "/maps"});
        loaded = services->service.LoadDatabases() == 0;
        state = std::make_unique<CRoutingState>(&services->shapes, &services->networks, &services->service);
        state->m_routingContext.parameterFile = Utf8ToWide(CStrA((map.Folder() + "/no-hl.cfg").c_str()));
    }

    // The vehicle at the start of link `from`, the route point at the start
    // of link `to`; false without a route. again: the route point stays and
    // the leg is planned anew from `from` (the leg update keeps what the new
    // plan repeats).
    bool Lay(u32 from, u32 to, LaidRoute& out, bool again = false)
    {
        CLinkInfo start, end;
        if (!services->service.GetLinkInfo(from, start) || !services->service.GetLinkInfo(to, end) ||
            start.polyline.empty() || end.polyline.empty())
            return false;
        if (!again)
        {
            state->ClearRoute();
            WaypointEntry target;
            target.linkId = to;
            target.point = GeoOf(end.polyline.front()).ToVector();
            state->m_waypoints.push_back(target);
            state->m_legPlans.AddPlan(to, GeoOf(end.polyline.front()), 0, GeoOf(end.polyline.front()));
        }
        LinkMatch match;
        match.linkId = from;
        match.location.position = GeoOf(start.polyline.front()).ToVector();
        match.location.quality = 3;
        match.speed = CFixed(10.0);
        const LinkMatch begin = match;
        std::map<u32, CFixed> totals, firstLegTotals;
        ManoeuvreGroup upcoming;
        RoutingResult result;
        u8 changed = 0, searched = 0;
        state->GetCanStartRouting()->Set();
        if (state->RunRouteSearch(match, begin, totals, firstLegTotals, upcoming, changed, result, searched,
                                  again ? 1 : 0) != 1 ||
            state->m_legs.empty())
            return false;
        const RouteLeg& leg = state->m_legs.front();
        out.links.clear();
        for (size_t s = leg.segments.size(); s-- > 0;)
        {
            CLinkInfo& link = out.links.emplace_back();
            services->service.GetLinkInfo(leg.segments[s].linkId, link);
            link.flags = static_cast<u8>((link.flags & ~CLinkInfo::kReversedElement) |
                                         (leg.segments[s].direction ? CLinkInfo::kReversedElement : 0));
        }
        out.items.assign(leg.itinerary.rbegin(), leg.itinerary.rend());
        out.upcoming = upcoming;
        out.partial = result.partialRoute != 0 && result.failed == 0;
        return out.links.size() >= 2;
    }

    Utf8MapData utf8; // the compiler writes names as UTF-8
    PlannerMap map;
    std::unique_ptr<MapServices> services;
    std::unique_ptr<CRoutingState> state;
    bool loaded = false;
};

// Link ids spread over a map's ways.
std::vector<u32> SpreadLinks(const MapCompileReport& report, size_t count)
{
    std::vector<u32> all;
    for (const auto& [way, links] : report.wayLinks)
        all.insert(all.end(), links.begin(), links.end());
    std::vector<u32> out;
    for (size_t k = 0; k < count && !all.empty(); k++)
        out.push_back(all[(k * 7919u) % all.size()]);
    return out;
}

// The junctions of a route described one by one, as a leg laid at once
// gives its items (the leg update's merge of close sharp items included).
std::vector<ItineraryPart> DescribeRoute(ManoeuvreBuilder& builder, const LaidRoute& route)
{
    std::vector<ItineraryPart> parts;
    builder.Reset();
    float accumulated = 0;
    u8 entered = 0;
    for (size_t i = 0; i + 1 < route.links.size(); i++)
    {
        const CLinkInfo& a = route.links[i];
        const CLinkInfo& b = route.links[i + 1];
        if (accumulated <= 20.0f)
            accumulated += a.length;
        JunctionInstruction instruction;
        if (!DescribeJunction(builder, a, b, instruction))
            continue;
        ItineraryItem item;
        JunctionItemEvaluator::FillItem(instruction, a, item);
        ItineraryPart* last = parts.empty() ? nullptr : &parts.back();
        if (last && last->kind == 1 && last->value == -2 && item.part.kind == 1 && item.part.value == -2 &&
            accumulated < 20.0f && (entered & CLinkInfo::kFlag0800) && (b.flags & CLinkInfo::kFlag0800))
        {
            last->value = 4;
        }
        else
        {
            parts.push_back(item.part);
            entered = a.flags;
        }
        accumulated = 0;
    }
    JunctionInstruction arrival;
    DescribeWaypoint(builder, route.links.back(), 0, CFixed(), arrival);
    ItineraryItem item;
    JunctionItemEvaluator::FillItem(arrival, route.links.back(), item);
    parts.push_back(item.part);
    return parts;
}

// Where the route reaches the end of link i.
MapPoint JunctionPoint(const CLinkInfo& link)
{
    return (link.flags & CLinkInfo::kReversedElement) ? link.polyline.front() : link.polyline.back();
}

// The compass bearing (degrees clockwise from north) of a link leaving its
// junction.
double LeavingCompass(const CLinkInfo& link)
{
    const bool against = (link.flags & CLinkInfo::kReversedElement) != 0;
    const size_t n = link.polyline.size();
    if (n < 2)
        return -1000; // no direction
    const MapPoint from = against ? link.polyline[n - 1] : link.polyline[0];
    const MapPoint to = against ? link.polyline[n - 2] : link.polyline[1];
    const double lat = from.y / kUnitsPerDegree * 3.14159265358979 / 180;
    const double dx = (to.x - from.x) * std::cos(lat);
    const double dy = to.y - from.y;
    return std::fmod(std::atan2(dx, dy) * 180 / 3.14159265358979 + 360, 360);
}
} // namespace

TEST(JunctionRoutes, KitRoutesItemsEqualTheJunctionsDescribedOneByOne)
{
    KitRoutes kit;
    if (!kit.map.Loaded())
        GTEST_SKIP() << kit.map.Error();
    ASSERT_TRUE(kit.loaded);
    ManoeuvreBuilder builder(nullptr, &kit.services->networks, &kit.services->service);
    builder.speeds1 = kit.state->m_manoeuvres.speeds1;
    builder.speeds2 = kit.state->m_manoeuvres.speeds2;
    size_t routes = 0, turns = 0;
    for (const MapCompileReport& report : kit.map.Reports())
    {
        const std::vector<u32> links = SpreadLinks(report, 24);
        for (size_t k = 0; k + 1 < links.size(); k += 2)
        {
            LaidRoute route;
            if (!kit.Lay(links[k], links[k + 1], route))
                continue;
            routes++;
            const std::vector<ItineraryPart> expected = DescribeRoute(builder, route);
            ASSERT_EQ(route.items.size(), expected.size()) << "route " << k;
            for (size_t i = 0; i < expected.size(); i++)
            {
                SCOPED_TRACE(i);
                const ItineraryPart& got = route.items[i].part;
                EXPECT_EQ(got.kind, expected[i].kind);
                EXPECT_EQ(got.value, expected[i].value);
                EXPECT_EQ(got.exitNumber, expected[i].exitNumber);
                EXPECT_EQ(got.sideCount, expected[i].sideCount);
                EXPECT_EQ(got.linkId, expected[i].linkId);
                EXPECT_EQ(got.real, expected[i].real);
                turns += got.kind == kJunctionTurn;
            }
            // Described again, the bearings and direction classes come from
            // the builder's memos: the very same items.
            const std::vector<ItineraryPart> again = DescribeRoute(builder, route);
            ASSERT_EQ(again.size(), expected.size()) << "route " << k;
            for (size_t i = 0; i < expected.size(); i++)
            {
                SCOPED_TRACE(i);
                EXPECT_EQ(again[i].kind, expected[i].kind);
                EXPECT_EQ(again[i].value, expected[i].value);
                EXPECT_EQ(again[i].sideCount, expected[i].sideCount);
                EXPECT_EQ(again[i].firstDistance.raw, expected[i].firstDistance.raw);
                EXPECT_EQ(again[i].sideDistance.raw, expected[i].sideDistance.raw);
                EXPECT_EQ(again[i].real, expected[i].real);
            }
        }
    }
    EXPECT_GE(routes, 10u);
    EXPECT_GT(turns, routes); // the routes turn somewhere
}

// The compass bearing (degrees clockwise from north) in which a link
// arrives at its junction.
double ArrivingCompass(const CLinkInfo& link)
{
    const bool against = (link.flags & CLinkInfo::kReversedElement) != 0;
    const size_t n = link.polyline.size();
    if (n < 2)
        return -1000;
    const MapPoint to = against ? link.polyline[0] : link.polyline[n - 1];
    const MapPoint from = against ? link.polyline[1] : link.polyline[n - 2];
    const double lat = to.y / kUnitsPerDegree * 3.14159265358979 / 180;
    const double dx = (to.x - from.x) * std::cos(lat);
    const double dy = to.y - from.y;
    return std::fmod(std::atan2(dx, dy) * 180 / 3.14159265358979 + 360, 360);
}

// The turn items of kit routes point the way the roads go, as guidance shows
// and says them (-3 sharp left .. 3 sharp right): where the way out leaves
// clearly to the left of the way in (measured here on the polylines, metres
// east scaled by the latitude), the item's code is negative; clearly to the
// right, positive; a turn of about a right angle is a plain left (-2) or
// right (2) where no way out lies near it.
TEST(JunctionRoutes, KitRouteTurnsPointTheWayTheRoadsGo)
{
    KitRoutes kit;
    if (!kit.map.Loaded())
        GTEST_SKIP() << kit.map.Error();
    ASSERT_TRUE(kit.loaded);
    size_t lefts = 0, rights = 0, plainLefts = 0, plainRights = 0, straight = 0;
    for (const MapCompileReport& report : kit.map.Reports())
    {
        const std::vector<u32> links = SpreadLinks(report, 60);
        for (size_t k = 0; k + 1 < links.size(); k += 2)
        {
            LaidRoute route;
            if (!kit.Lay(links[k], links[k + 1], route))
                continue;
            // Items in driving order, each at the end of the next link of
            // its id and direction (a route may pass a link twice).
            size_t next = 0;
            for (const ItineraryItem& item : route.items)
            {
                size_t i = next;
                while (i + 1 < route.links.size() &&
                       (route.links[i].requestedId != item.part.linkId ||
                        ((route.links[i].flags & CLinkInfo::kReversedElement) != 0) != (item.part.linkDirection != 0)))
                    i++;
                if (i + 1 >= route.links.size())
                    continue;
                next = i + 1;
                if (item.part.kind != kJunctionTurn || item.part.value == kSameLinkCode)
                    continue;
                const double in = ArrivingCompass(route.links[i]);
                const double out = LeavingCompass(route.links[i + 1]);
                if (in < 0 || out < 0)
                    continue;
                const double turn = std::remainder(out - in, 360.0); // right positive
                SCOPED_TRACE(testing::Message() << "route " << k << " link " << item.part.linkId << " turn " << turn
                                                << " code " << item.part.value);
                if (turn < -40 && turn > -140)
                {
                    EXPECT_LT(item.part.value, 0);
                    lefts++;
                    if (turn < -75 && turn > -105 && item.part.value == -2)
                        plainLefts++;
                }
                else if (turn > 40 && turn < 140)
                {
                    EXPECT_GT(item.part.value, 0);
                    rights++;
                    if (turn > 75 && turn < 105 && item.part.value == 2)
                        plainRights++;
                }
                else if (std::abs(turn) < 8)
                {
                    EXPECT_LE(std::abs(item.part.value), 1);
                    straight++;
                }
            }
        }
    }
    std::cout << "turn items: left " << lefts << " (" << plainLefts << " plain), right " << rights << " ("
              << plainRights << " plain), straight on " << straight << "\n";
    EXPECT_GE(lefts, 10u);
    EXPECT_GE(rights, 10u);
    EXPECT_GE(plainLefts, 5u);
    EXPECT_GE(plainRights, 5u);
}

// After a calculation the routing state hands out the same next manoeuvre
// group as the driver (what guidance repeats after a signal loss), on every
// kit route.
TEST(JunctionRoutes, KitRouteUpcomingItemsAreTheDriversGroup)
{
    KitRoutes kit;
    if (!kit.map.Loaded())
        GTEST_SKIP() << kit.map.Error();
    ASSERT_TRUE(kit.loaded);
    size_t routes = 0, grouped = 0;
    for (const MapCompileReport& report : kit.map.Reports())
    {
        const std::vector<u32> links = SpreadLinks(report, 24);
        for (size_t k = 0; k + 1 < links.size(); k += 2)
        {
            LaidRoute route;
            if (!kit.Lay(links[k], links[k + 1], route))
                continue;
            routes++;
            std::map<i64, ItineraryPart> items;
            kit.state->CollectUpcomingItems(items);
            std::vector<std::pair<i64, i32>> got, expected;
            for (const auto& [distance, part] : items)
                got.emplace_back(distance, part.kind);
            for (const auto& [distance, part] : route.upcoming)
                expected.emplace_back(distance.raw, part.kind);
            EXPECT_EQ(got, expected) << "route " << k;
            grouped += !items.empty();
        }
    }
    EXPECT_GE(routes, 10u);
    EXPECT_EQ(grouped, routes); // every route has a manoeuvre ahead: its arrival at least
}

// Route points some roads cannot reach (one-way streets leading out of the
// map, roads cut off by it): a route that ends on its route point's link is
// complete, and one that ends elsewhere is marked partial in the result,
// never handed out as a complete route.
TEST(JunctionRoutes, KitRoutesThatStopShortSaySo)
{
    KitRoutes kit;
    if (!kit.map.Loaded())
        GTEST_SKIP() << kit.map.Error();
    ASSERT_TRUE(kit.loaded);
    size_t complete = 0, partial = 0;
    for (const MapCompileReport& report : kit.map.Reports())
    {
        const std::vector<u32> links = SpreadLinks(report, 120);
        for (size_t k = 0; k + 1 < links.size(); k += 2)
        {
            LaidRoute route;
            if (!kit.Lay(links[k], links[k + 1], route))
                continue;
            const bool reached = route.links.back().requestedId == links[k + 1];
            EXPECT_EQ(route.partial, !reached) << "route " << k;
            (reached ? complete : partial)++;
        }
    }
    std::cout << "routes: " << complete << " complete, " << partial << " partial\n";
    EXPECT_GE(complete, 20u);
}

// The vehicle a few links on and the leg planned again: the update keeps
// the part nearest the route point and describes only the links before it;
// the manoeuvres equal those of the junctions described from there on.
TEST(JunctionRoutes, KitLegUpdatedFromFurtherOnKeepsItsManoeuvres)
{
    KitRoutes kit;
    if (!kit.map.Loaded())
        GTEST_SKIP() << kit.map.Error();
    ASSERT_TRUE(kit.loaded);
    ManoeuvreBuilder builder(nullptr, &kit.services->networks, &kit.services->service);
    builder.speeds1 = kit.state->m_manoeuvres.speeds1;
    builder.speeds2 = kit.state->m_manoeuvres.speeds2;
    size_t updated = 0;
    for (const MapCompileReport& report : kit.map.Reports())
    {
        const std::vector<u32> links = SpreadLinks(report, 24);
        for (size_t k = 0; k + 1 < links.size(); k += 2)
        {
            LaidRoute route;
            if (!kit.Lay(links[k], links[k + 1], route) || route.links.size() < 6)
                continue;
            LaidRoute again;
            if (!kit.Lay(route.links[3].requestedId, links[k + 1], again, /*again=*/true))
                continue;
            updated++;
            const std::vector<ItineraryPart> expected = DescribeRoute(builder, again);
            ASSERT_EQ(again.items.size(), expected.size()) << "route " << k;
            for (size_t i = 0; i < expected.size(); i++)
            {
                SCOPED_TRACE(i);
                EXPECT_EQ(again.items[i].part.kind, expected[i].kind);
                EXPECT_EQ(again.items[i].part.value, expected[i].value);
                EXPECT_EQ(again.items[i].part.exitNumber, expected[i].exitNumber);
                EXPECT_EQ(again.items[i].part.linkId, expected[i].linkId);
                EXPECT_EQ(again.items[i].part.sideCount, expected[i].sideCount);
            }
        }
    }
    EXPECT_GE(updated, 5u);
}

#if VQ_HAVE_ROUTINO
// routino keeps a few blocks of the routes it does not find.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libroutino\n";
}

namespace
{
// routino's database of one OpenStreetMap file.
struct RoutinoMap
{
    explicit RoutinoMap(const std::string& osm, const std::string& folder, const char* prefix)
    {
        const std::string command = "planetsplitter --dir=" + folder + " --prefix=" + prefix +
                                    " --tagging=/usr/share/routino/tagging.xml " + osm + " > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        db = Routino_LoadDatabase(folder.c_str(), prefix);
        static const bool parsed = Routino_ParseXMLProfiles("/usr/share/routino/profiles.xml") == 0 &&
                                   Routino_ParseXMLTranslations("/usr/share/routino/translations.xml") == 0;
        if (!db || !parsed)
            return;
        profile = Routino_GetProfile("motorcar");
        translation = Routino_GetTranslation("en");
        if (!profile || !translation || Routino_ValidateProfile(db, profile) != 0)
            profile = nullptr;
    }
    ~RoutinoMap()
    {
        if (db)
            Routino_UnloadDatabase(db);
    }
    Routino_Database* db = nullptr;
    Routino_Profile* profile = nullptr;
    Routino_Translation* translation = nullptr;
};
} // namespace

TEST(JunctionRoutes, KitRoutesBesideRoutinoInstructions)
{
    KitRoutes kit;
    if (!kit.map.Loaded())
        GTEST_SKIP() << kit.map.Error();
    ASSERT_TRUE(kit.loaded);
    TempDir dir;
    const std::string oakland = dir.Path("oakland.osm");
    ASSERT_EQ(std::system(("bzcat " + std::string(kDefaultOakland) + " > " + oakland).c_str()), 0);
    const std::string osm[2] = {kit.map.Folder() + "/berlin.osm", oakland};
    const char* names[2] = {"Berlin", "West Oakland"};

    size_t compared = 0, agreed = 0, diverged = 0, missing = 0;
    for (size_t m = 0; m < 2 && m < kit.map.Reports().size(); m++)
    {
        std::filesystem::create_directories(dir.Path(names[m][0] == 'B' ? "b" : "o"));
        RoutinoMap routino(osm[m], dir.Path(names[m][0] == 'B' ? "b" : "o"), "r");
        if (!routino.profile)
            GTEST_SKIP() << "routino's database of " << names[m] << " did not build";
        const std::vector<u32> links = SpreadLinks(kit.map.Reports()[m], 80);
        for (size_t k = 0; k + 1 < links.size(); k += 2)
        {
            LaidRoute route;
            if (!kit.Lay(links[k], links[k + 1], route))
                continue;
            const MapPoint a = route.links.front().polyline.front();
            const MapPoint b = route.links.back().polyline.front();
            Routino_Waypoint* w[2] = {
                Routino_FindWaypoint(routino.db, routino.profile, a.y / kUnitsPerDegree, a.x / kUnitsPerDegree),
                Routino_FindWaypoint(routino.db, routino.profile, b.y / kUnitsPerDegree, b.x / kUnitsPerDegree)};
            if (!w[0] || !w[1])
            {
                free(w[0]);
                free(w[1]);
                continue;
            }
            Routino_Output* out = Routino_CalculateRoute(routino.db, routino.profile, routino.translation, w, 2,
                                                         ROUTINO_ROUTE_QUICKEST | ROUTINO_ROUTE_LIST_HTML, nullptr);
            free(w[0]);
            free(w[1]);
            if (!out)
                continue;
            for (const Routino_Output* p = out; p; p = p->next)
            {
                if (p->type != ROUTINO_POINT_JUNCT_IMPORT && p->type != ROUTINO_POINT_RB_EXIT &&
                    p->type != ROUTINO_POINT_UTURN)
                    continue;
                // On ahead, or back round through the junction: our codes
                // place such a way on either side.
                if (p->type == ROUTINO_POINT_JUNCT_IMPORT && (std::abs(p->turn) < 30 || std::abs(p->turn) > 150))
                    continue;
                const CGeoPoint at(static_cast<i32>(std::lround(p->lat * 180 / 3.14159265358979 * kUnitsPerDegree)),
                                   static_cast<i32>(std::lround(p->lon * 180 / 3.14159265358979 * kUnitsPerDegree)));
                // Our junction there, where both routes go on the same way.
                size_t junction = route.links.size();
                for (size_t i = 0; i + 1 < route.links.size(); i++)
                {
                    if (GeoDistance(GeoOf(JunctionPoint(route.links[i])), at) < CFixed(15.0))
                    {
                        junction = i;
                        break;
                    }
                }
                std::ostringstream where;
                where << names[m] << " route " << k << " at " << p->lat * 180 / 3.14159265 << ","
                      << p->lon * 180 / 3.14159265 << " type " << p->type << " turn " << p->turn;
                if (junction == route.links.size())
                {
                    diverged++;
                    continue;
                }
                double apart = std::fabs(LeavingCompass(route.links[junction + 1]) - p->bearing);
                apart = std::min(apart, 360 - apart);
                if (apart > 30)
                {
                    diverged++;
                    continue;
                }
                compared++;
                const u32 aId = route.links[junction].requestedId;
                const ItineraryPart* item = nullptr;
                for (const ItineraryItem& candidate : route.items)
                {
                    if (candidate.part.linkId == aId && candidate.part.kind != kJunctionWaypoint)
                        item = &candidate.part;
                }
                bool same = false;
                if (item)
                {
                    if (p->type == ROUTINO_POINT_RB_EXIT)
                        same = item->kind == kJunctionRoundabout;
                    else if (p->type == ROUTINO_POINT_UTURN)
                        same = item->kind == kJunctionTurn && item->value == kSameLinkCode;
                    else if (item->kind == kJunctionTurn || item->kind == kJunctionBorder)
                        // routino turns right by positive degrees; our
                        // codes lie to the right above 0.
                        same = p->turn > 0 ? item->value > 0 && item->value != kSameLinkCode : item->value < 0;
                    else
                        same = item->kind == kJunctionExit;
                }
                else
                {
                    missing++;
                }
                if (same)
                    agreed++;
                else
                    std::cout << "  differs: " << where.str() << ": ours "
                              << (item ? std::to_string(item->kind) + "/" + std::to_string(item->value) : "none")
                              << "\n";
            }
            Routino_DeleteRoute(out);
        }
    }
    std::cout << "routino's junctions on our routes: " << compared << ", same side " << agreed << ", no item "
              << missing << ", routes apart " << diverged << "\n";
    EXPECT_GE(compared, 20u);
    EXPECT_GE(agreed * 10, compared * 8); // at least four in five
}
#endif
