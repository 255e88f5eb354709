/*
 * Connects the routing state and the announcer to the controller's outgoing signals and changes
 * the route on request. The constructor wires the inner signals to forwarding handlers, and
 * PublishRoutingResult turns a finished job's result into an ordered series of signals. The free
 * functions work under the controller lock; where they need more, they take the state lock next
 * and the route lock last, and that order must be kept. The two avoidance functions pick a range
 * of route links and share AvoidRouteLinks, which raises their cost and requests a re-plan through
 * trafficRerouteRequested.
 */
#include "navcon/nav_controller.h"

#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "routing/route_distance.h"

#include <algorithm>

namespace navcon
{
// 5 km/h in metres per second, about 1.39; slower samples are left out of the statistics.
const CFixed kMinSpeedSample(5.0 / 3.6);

namespace
{
// Seeded speed statistics, one sample each (metres per second); class -1
// stands for links of no known class.
constexpr std::pair<i32, i32> kSeedSpeeds[] = {{0, 30}, {1, 22}, {2, 16}, {3, 13}, {4, 12}, {5, 11},
                                               {6, 8},  {7, 8},  {8, 8},  {9, 8},  {-1, 13}};
// The routing state's two per road class distance tables (metres).
constexpr i32 kFirstClassDistances[] = {200, 160, 90, 90, 90, 90, 90, 90, 90, 90};
// The index is the road class. The constructor copies both tables in one loop bounded by the
// first, so they need the same number of entries.
constexpr i32 kSecondClassDistances[] = {250, 150, 50, 50, 50, 50, 40, 30, 30, 30};

// A route link's length in metres, or nothing when it cannot be read.
bool ReadLinkLength(CRoadNetworkService* roads, u32 linkId, float& length)
{
    CLinkInfo info;
    // On failure the length is left as it was; the callers count such a link as 0 m and walk on.
    if (!roads || !roads->GetLinkInfo(linkId, info))
        return false;
    length = info.length;
    return true;
}

// Steps shared by both avoidances, under the controller lock: the links
// first..last of the route made expensive, the cell cache flushed, the route
// advanced to the last of them for a re-plan. On failure every override goes.
bool AvoidRouteLinks(CNavController& ctrl, const std::vector<u32>& links, size_t first, size_t last,
                     IAvoidObserver* observer)
{
    CNetworkDbSet* networks = ctrl.GetNetworks();
    CRoutingState& state = ctrl.GetRoutingState();
    u32 routeType = 0;
    u32 avoidCost = 0;
    {
        // Held just long enough to copy two values. The remainder keeps the route type within 0 to
        // 3, as it is used as an index below.
        plat::CountedCsLock stateLock(state.GetStateLock());
        routeType = state.m_legPlans.routingMode % 4;
        avoidCost = state.m_routingContext.params.farDistance;
    }
    if (networks)
    {
        // One cell holder per cell for the whole walk.
        std::map<u32, CCellHolder> cells;
        for (size_t i = first; i <= last && i < links.size(); i++)
        {
            const u32 linkId = links[i];
            u32 cellId = 0;
            u16 index = 0;
            // A link that cannot be found or read is passed over and not reported to the observer;
            // the others are still made expensive.
            if (networks->FindLinkCell(linkId, cellId, index) != 0)
                continue;
            CLinkAttrRecord record;
            if (networks->GetLinkAttributes(routeType, linkId, record, cells[cellId]) != 0)
                continue;
            // Only the entries of the current route type change, so the link keeps its cost for
            // the other types.
            record.groupA[routeType] = avoidCost;
            record.groupB[routeType] = avoidCost;
            // The new attributes are stored before the searches in that cell are reset, so a
            // search that starts over does not do so ahead of the change.
            networks->SetLinkAttributes(record);
            state.ResetLegSearchesInCell(cellId);
            if (observer)
                observer->OnLinkAvoided(linkId);
        }
    }
    if (CRoadNetworkService* roads = ctrl.GetRoads())
        roads->FlushCellCache(true);

    // Needs a non-empty list, since size() - 1 would wrap around; both callers return early when
    // the route has no links.
    if (state.AdvanceRouteToLink(links[std::min(last, links.size() - 1)]) != kAdvanceNoLegs)
    {
        // Both callers set this to 0 at their start, so after a call it is 1 only if the route was
        // advanced.
        ctrl.trafficRerouteRequested = 1;
        return true;
    }
    ClearLinkAttributeOverrides(ctrl);
    return false;
}
} // namespace

// The two contexts are given only the address of m_routingState, which may be taken before that
// member is constructed. The signals are connected in the body, when all members exist.
CNavController::CNavController(CShapeService* shapes, CNetworkDbSet* networks, CRoadNetworkService* roads)
    : m_shapeService(shapes), m_networkDbSet(networks), m_roadNetwork(roads),
      m_linkSearchContext{roads, &m_routingState}, m_routingState(shapes, networks, roads),
      m_rankingContext{roads, &m_routingState}
{
    m_connections.emplace_back(
        CSignal::Connect(m_routingState.WaitingSignal, MakeDelegate(this, &CNavController::OnSearchWaiting)));
    m_connections.emplace_back(
        CSignal::Connect(m_routingState.OutcomeSignal, MakeDelegate(this, &CNavController::OnSearchOutcome)));
    m_connections.emplace_back(
        CSignal::Connect(m_routingState.LegProgressSignal, MakeDelegate(this, &CNavController::OnLegProgress)));
    m_connections.emplace_back(
        CSignal::Connect(m_routingState.PartialRouteSignal, MakeDelegate(this, &CNavController::OnPartialRoute)));
    m_connections.emplace_back(
        CSignal::Connect(m_routingState.WaypointOrderSignal, MakeDelegate(this, &CNavController::OnWaypointOrder)));
    // The announcer's question about a sentence's spoken length goes on to
    // whoever answers the controller's; the last receiver's answer comes back.
    m_connections.emplace_back(
        CSignal::Connect(m_announcer.m_lengthQuery, MakeDelegate(this, &CNavController::OnLengthQuery)));

    for (const auto& [roadClass, speed] : kSeedSpeeds)
        m_speedStatistics[roadClass] = SpeedStatistic{CFixed::FromInt(speed), 1};
    for (u32 c = 0; c < std::size(kFirstClassDistances); c++)
    {
        m_routingState.m_firstClassDistances[c] = CFixed::FromInt(kFirstClassDistances[c]);
        m_routingState.m_secondClassDistances[c] = CFixed::FromInt(kSecondClassDistances[c]);
    }
    // The announcer's own tables are filled by its constructor.
}

CNavController::~CNavController()
{
    // The handlers are bound to this object, so they are disconnected before its members are
    // destroyed.
    for (CConnectionPtr& connection : m_connections)
        connection.Disconnect();
}

void CNavController::OnSearchWaiting(bool waiting, bool hasLinks)
{
    CSignal::EmitTwoArgs(waiting, hasLinks, SearchFinished);
}

void CNavController::OnWaypointOrder(const std::vector<u32>& order)
{
    CSignal::EmitOneArg(order, WaypointOrderChanged);
}

void CNavController::OnSearchOutcome(i32 outcome)
{
    // Sent before this method takes the route lock, so receivers do not run under a lock taken
    // here.
    CSignal::EmitOneArg(outcome, SearchStatus);
    // The search is over: its planners' working data goes, under the route
    // lock. The leg plans are the state lock's too, which comes before the
    // route lock: a search may end with the route lock still held, so the
    // state lock is only tried. When another thread holds it, the data stays
    // until the next search ends (nothing but memory is kept longer).
    plat::CountedCsLock route(m_routingState.GetRouteLock());
    plat::CountedCriticalSection& stateLock = m_routingState.GetStateLock();
    // Waiting here could deadlock with a thread that holds the state lock and wants the route
    // lock.
    if (!stateLock.TryEnter())
        return;
    m_routingState.m_legPlans.ClearPlanners();
    // Left by hand because TryEnter has no guard object here; a return added above this line would
    // keep the lock.
    stateLock.Leave();
}

void CNavController::OnLegProgress(i32 perMille)
{
    CSignal::EmitOneArg(perMille, SearchProgress);
}

void CNavController::OnPartialRoute()
{
    // A partial route is reported with the same signal that PublishRoutingResult uses when there
    // is no road.
    CSignal::EmitNoArgs(PositionLost);
}

CFixed CNavController::OnLengthQuery(const speechnav::Sentence& sentence)
{
    return CSignal::EmitGetBytes(QuerySentenceLength, sentence);
}

// Takes over the result and signals its contents in a fixed order. The position and the change
// notices come first; then no road, aborted, failed and all points reached are tested in turn, and
// the first that holds ends the call. Distances and manoeuvres go out only when none of them does.
void CNavController::PublishRoutingResult(std::unique_ptr<RoutingResult> r)
{
    if (!r)
        return;
    // A result without a position (the signal-loss job's) moves nothing.
    if (r->hasPosition)
    {
        // A bare pointer into the result, possibly null. The result goes when this method returns,
        // so a receiver should not rely on it after the signal.
        const CLinkInfo* link = r->link.get();
        CSignal::EmitThreeArgs(r->rawLocation, r->matchedLocation, link, PositionMatched);
    }
    // Without route points the position is all there is to publish.
    if (!r->hasRoutePoints)
        return;
    if (r->replanned)
        CSignal::EmitNoArgs(Replanned);
    if (!r->sentence.empty())
        CSignal::EmitOneArg(r->sentence, Speak);
    if (r->routeChanged)
        CSignal::EmitNoArgs(RouteComputed);
    if (r->legsChanged)
        CSignal::EmitNoArgs(StatusChanged);
    if (r->noRoad)
    {
        CSignal::EmitNoArgs(PositionLost);
        CSignal::EmitNoArgs(StatusChanged);
        return;
    }
    // Unlike the other early ends, this one sends no StatusChanged of its own.
    if (r->aborted)
    {
        CSignal::EmitNoArgs(SearchCode3);
        return;
    }
    if (r->failed)
    {
        CSignal::EmitNoArgs(DestinationUnreachable);
        CSignal::EmitNoArgs(StatusChanged);
        return;
    }
    // One signal per point, so two points reached in one job give two signals, ahead of
    // DestinationReached.
    for (u32 i = 0; i < r->reachedCount; i++)
        CSignal::EmitNoArgs(WaypointReached);
    if (r->allPointsReached)
    {
        CSignal::EmitNoArgs(DestinationReached);
        CSignal::EmitNoArgs(StatusChanged);
        return;
    }
    CSignal::EmitTwoArgs(r->destinationDistance, r->destinationTime, DestinationInfo);
    CSignal::EmitThreeArgs(r->manoeuvres, r->manoeuvreDistance, r->manoeuvreTime, ManoeuvreInfo);
}

// Takes no lock itself, while GetSpeedStatistics reads the same map under m_lock, so the caller
// has to hold that lock.
void CNavController::RecordSpeedSample(int roadClass, CFixed speed)
{
    if (speed < kMinSpeedSample)
        return;
    SpeedStatistic& entry = m_speedStatistics[roadClass];
    // The seed counts as a sample: class 0 starts at 30 over 1, and a sample of 20 makes it 50
    // over 2, a mean of 25.
    entry.sum += speed;
    entry.count++;
}

std::map<i32, SpeedStatistic> CNavController::GetSpeedStatistics()
{
    plat::CountedCsLock lock(m_lock);
    // Returns a copy made while the lock is held, so the caller can read it without one.
    return m_speedStatistics;
}

// The array puts the last lead (3) before the short lead (4), and GetAnnouncementThresholds must
// keep the same order. A trigger already prepared keeps its old lead; the window counts from the
// next Update.
void CNavController::SetAnnouncementThresholds(const std::array<CFixed, kAnnouncementThresholds>& thresholds)
{
    plat::CountedCsLock lock(m_lock);
    m_earliestLead = thresholds[0];
    m_announcer.m_farLead = thresholds[1];
    m_announcer.m_repeatLead = thresholds[2];
    m_announcer.m_lastLead = thresholds[3];
    m_announcer.m_shortLead = thresholds[4];
    m_announcer.m_window = thresholds[5];
}

std::array<CFixed, CNavController::kAnnouncementThresholds> CNavController::GetAnnouncementThresholds()
{
    plat::CountedCsLock lock(m_lock);
    return {m_earliestLead,         m_announcer.m_farLead,   m_announcer.m_repeatLead,
            m_announcer.m_lastLead, m_announcer.m_shortLead, m_announcer.m_window};
}

u32 RouteType(CNavController& ctrl)
{
    CRoutingState& state = ctrl.GetRoutingState();
    plat::CountedCsLock stateLock(state.GetStateLock());
    return state.m_legPlans.routingMode % 4;
}

// Skips metres from the start of the route, then covers at least the given length in whole links,
// as far as the route reaches. With links of 100 m, a skip of 150 and a length of 250, the first
// walk stops at link 1 and the second at link 3, so links 1 to 3 are avoided.
bool OverrideRouteLinkAttributes(CNavController& ctrl, int skip, int length, IAvoidObserver* observer)
{
    plat::CountedCsLock lock(ctrl.GetLock());
    // Cleared before the checks, so a refused request also withdraws an earlier re-plan request.
    ctrl.trafficRerouteRequested = 0;
    if (skip < 0 || length <= 0)
        return false;
    std::vector<u32> links;
    ctrl.GetRoutingState().GetRouteLinkIds(links, -1);
    if (links.empty())
        return false;

    CRoadNetworkService* roads = ctrl.GetRoads();
    float rest = static_cast<float>(skip);
    size_t first = 0;
    for (; first < links.size(); first++)
    {
        float linkLength = 0;
        if (ReadLinkLength(roads, links[first], linkLength))
            rest -= linkLength;
        if (!(rest > 0))
            break;
    }
    // The skip reaches beyond the route, so there is nothing to avoid.
    if (first == links.size())
        return false;

    rest = static_cast<float>(length);
    size_t last = first;
    // Stops at the route's last link without measuring it, so last stays a valid index even when
    // the length runs past the end.
    for (; last + 1 < links.size(); last++)
    {
        float linkLength = 0;
        if (ReadLinkLength(roads, links[last], linkLength))
            rest -= linkLength;
        if (!(rest > 0))
            break;
    }
    return AvoidRouteLinks(ctrl, links, first, last, observer);
}

bool OverrideRouteSectionAttributes(CNavController& ctrl, const CGeoPoint& point, IAvoidObserver* observer)
{
    plat::CountedCsLock lock(ctrl.GetLock());
    ctrl.trafficRerouteRequested = 0;
    std::vector<u32> links;
    ctrl.GetRoutingState().GetRouteLinkIds(links, -1);
    if (links.empty())
        return false;
    CRoadNetworkService* roads = ctrl.GetRoads();
    if (!roads)
        return false;

    // The link whose first point lies nearest: the search ends once it has
    // been near (below the section's half length) and more than
    // kSectionNearbyLinks links came no nearer.
    CLinkInfo info;
    // The first link supplies the starting distance, so it must be readable; later links that are
    // not are passed over without being counted.
    if (!roads->GetLinkInfo(links[0], info) || info.polyline.empty())
        return false;
    // Measures to the link's first point only, passing y before x.
    const auto distanceTo = [&](const CLinkInfo& link) {
        return GeoArcDistance(CGeoPoint(link.polyline.front().y, link.polyline.front().x), point);
    };
    double best = distanceTo(info);
    size_t nearest = 0;
    u32 counter = 0;
    for (size_t i = 1; i < links.size(); i++)
    {
        if (!roads->GetLinkInfo(links[i], info) || info.polyline.empty())
            continue;
        const double d = distanceTo(info);
        if (d < best)
        {
            best = d;
            nearest = i;
            // Each nearer link starts the count again, so the search ends only after a full run of
            // links that came no nearer.
            counter = 0;
        }
        else if (best < kSectionHalfLength)
        {
            counter++;
        }
        if (counter > kSectionNearbyLinks)
            break;
    }

    size_t first = nearest;
    float sum = 0;
    // Widens the section backwards, link by link, and the loop below does the same forwards; both
    // count the nearest link. If the half length were 500 and each link 200 m, a nearest link 10
    // would give sums of 200, 400 and 600 and the range 7 to 13. The test against 0 comes first
    // because the index is unsigned.
    while (first != 0 && sum < kSectionHalfLength)
    {
        float linkLength = 0;
        if (ReadLinkLength(roads, links[first], linkLength))
            sum += linkLength;
        first--;
    }
    size_t last = nearest;
    sum = 0;
    while (last + 1 < links.size() && sum < kSectionHalfLength)
    {
        float linkLength = 0;
        if (ReadLinkLength(roads, links[last], linkLength))
            sum += linkLength;
        last++;
    }
    return AvoidRouteLinks(ctrl, links, first, last, observer);
}

// Replaces the whole route with the given points and always returns true. An empty list leaves the
// route cleared with just the flag set.
bool SetRouteWaypoints(CNavController& ctrl, const std::vector<RoutePointRecord>& points, bool flag)
{
    plat::CountedCsLock lock(ctrl.GetLock());
    CRoutingState& state = ctrl.GetRoutingState();
    if (CRoadNetworkService* roads = ctrl.GetRoads())
        roads->FlushCellCache(false);
    ctrl.trafficRerouteRequested = 0;
    state.ClearRoute();
    ctrl.GetAnnouncer().Reset();

    for (size_t i = 0; i < points.size(); i++)
    {
        const RoutePointRecord& record = points[i];
        // A stored road position is used only if the next point has one too; otherwise this point
        // is searched for again.
        const bool nextNeedsSnap = i + 1 < points.size() && !points[i + 1].hasRoadPosition;
        // The point stays off the road only if the next one does as well, or if it is the last. Of
        // two such points followed by a routed one, the first keeps its own position and the
        // second gets a road position, from which the route can go on.
        const bool keepOwn = record.dontRoute && (i + 1 == points.size() || points[i + 1].dontRoute);
        WaypointEntry road;
        if (keepOwn)
        {
            road.point = record.position;
            road.linkId = kNoRouteLink;
            road.directLeg = 1;
        }
        else if (!record.hasRoadPosition || nextNeedsSnap)
        {
            WaypointEntry asked;
            asked.point = record.position;
            bool snapped = false;
            // The radii are tried in their listed order and the first hit ends the search.
            for (double radius : kSnapRadii)
            {
                if (FindNearestLink(ctrl.GetLinkSearchContext(), asked, road, CFixed(radius)))
                {
                    snapped = true;
                    break;
                }
            }
            if (!snapped)
            {
                // No road near: the point is reached in a straight line.
                road = asked;
                road.linkId = kNoRouteLink;
                // Without a link there is nothing for an offset to refer to.
                road.offset = CFixed();
                road.directLeg = 1;
            }
        }
        else
        {
            road = record.road;
        }
        // Whichever branch was taken, the position asked for is kept beside the one used for
        // routing.
        road.secondPoint = record.position;
        road.useSecondPoint = 1;

        // Taken after the road search, so these two locks are not held during it, and in the order
        // state lock, then route lock.
        plat::CountedCsLock stateLock(state.GetStateLock());
        {
            // The route points are also read under the route lock alone.
            plat::CountedCsLock routeLock(state.GetRouteLock());
            state.m_waypoints.push_back(road);
        }
        // Added under the same state lock as the waypoint, one plan per point, so both lists grow
        // together for anyone holding that lock.
        state.m_legPlans.AddPlan(road.linkId, road.point.ToGeoPoint(), road.directLeg, record.position.ToGeoPoint());
    }
    plat::CountedCsLock stateLock(state.GetStateLock());
    state.m_routeFlag = flag ? 1 : 0;
    return true;
}

void ClearLinkAttributeOverrides(CNavController& ctrl)
{
    // The overrides go before the cache is flushed, so cells loaded afterwards no longer meet
    // them. Either service may be absent. No lock is taken here; AvoidRouteLinks calls this with
    // the controller lock held.
    if (CNetworkDbSet* networks = ctrl.GetNetworks())
        networks->ClearLinkAttributes();
    if (CRoadNetworkService* roads = ctrl.GetRoads())
        roads->FlushCellCache(true);
}
}
