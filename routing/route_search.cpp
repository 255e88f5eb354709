#include "routing/route_search.h"

#include "core/log.h"
#include "core/worker_thread.h"
#include "mapdata/road_network_service.h"
#include "routing/routing_state.h"

#include <algorithm>
#include <optional>

namespace navcon
{
namespace
{
// The lock's entry and exit, each one copy for the calculation's many takings
// and leavings.
[[gnu::noinline]] void EnterLock(plat::CountedCriticalSection& cs)
{
    cs.Enter();
}

[[gnu::noinline]] void LeaveLock(plat::CountedCriticalSection& cs)
{
    cs.Leave();
}

// A counted critical section held from construction until Leave or the end
// of the scope, whichever comes first.
class HeldLock
{
public:
    explicit HeldLock(plat::CountedCriticalSection& cs) : m_cs(cs) { EnterLock(m_cs); }
    ~HeldLock() { Leave(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void Enter()
    {
        if (!m_held)
            EnterLock(m_cs);
        m_held = true;
    }
    void Leave()
    {
        if (m_held)
            LeaveLock(m_cs);
        m_held = false;
    }

private:
    plat::CountedCriticalSection& m_cs;
    bool m_held = true;
};

// Graph cells load without the stored link overrides during a search that
// is not forced; whatever way the search ends, the loads are as before.
class RawCellLoadScope
{
public:
    RawCellLoadScope(RoutingContext& context, bool raw) : m_context(context), m_saved(context.rawCellLoads)
    {
        if (raw)
            m_context.rawCellLoads = true;
    }
    ~RawCellLoadScope() { m_context.rawCellLoads = m_saved; }
    RawCellLoadScope(const RawCellLoadScope&) = delete;
    RawCellLoadScope& operator=(const RawCellLoadScope&) = delete;

private:
    RoutingContext& m_context;
    bool m_saved;
};

u32 RaiseUTurnSurcharge(u32 surcharge)
{
    return surcharge > (kUTurnSurchargeCap >> kUTurnRaiseShift) ? kUTurnSurchargeCap : surcharge << kUTurnRaiseShift;
}

u32 LowerUTurnSurcharge(u32 surcharge)
{
    return std::max(surcharge >> 1, kUTurnSurchargeFloor);
}

// The rules' log lines are rare: their formatting stays out of the
// calculation's path.
[[gnu::cold, gnu::noinline]] void LogLine(const char* line)
{
    Log::Instance().AddLine(CStrA(line));
}

// totals[class] += what remains of the leg on that class.
void AddLegTotals(const RouteLeg& leg, std::map<u32, CFixed>& totals)
{
    totals[leg.currentClass] -= leg.drivenPart;
    for (const auto& [roadClass, length] : leg.classLengths)
        totals[roadClass] += length;
}

// Where the vehicle is on the first leg when its start link is not on it the
// way it drives: the first leg's segment it is on when it drives the leg the
// wrong way round (opposite set), or no segment; opposite is also set when
// the last link found on the route is on the leg both ways, one after the
// other (the vehicle turned round on it).
[[gnu::noinline]] std::optional<u32> FindOppositeWay(const RouteLeg& first, u32 linkId, u8 against,
                                                     u32 lastOnRouteLink, bool& opposite)
{
    const auto found = first.FindLink(LegLinkKey{linkId, static_cast<u8>(1 - against)});
    if (found != first.links.end())
    {
        opposite = true;
        return found->segmentIndex;
    }
    if (lastOnRouteLink != kNoRouteLink)
    {
        const auto there = first.FindLink(LegLinkKey{lastOnRouteLink, 0});
        const auto back = first.FindLink(LegLinkKey{lastOnRouteLink, 1});
        opposite = there != first.links.end() && back != first.links.end() &&
                   (there->segmentIndex + 1 == back->segmentIndex || back->segmentIndex + 1 == there->segmentIndex);
    }
    return std::nullopt;
}
} // namespace

void CRoutingState::DropFirstRoutePoint()
{
    plat::CountedCsLock state(m_stateLock);
    plat::CountedCsLock route(m_routeLock);
    if (!m_waypoints.empty())
        m_waypoints.pop_front();
    DropFirstLeg();
    if (!m_legPlans.plans.empty())
        m_legPlans.plans.pop_front();
}

void CRoutingState::DropReachedRoutePoints(const CVector3& position, RoutingResult& result)
{
    while (!m_waypoints.empty() && CVector3::Distance(m_waypoints.front().point, position) <= m_reachRadius)
    {
        result.reachedCount++;
        DropFirstRoutePoint();
    }
}

bool CRoutingState::LegMissing() const
{
    auto leg = m_legs.cbegin();
    for (auto point = m_waypoints.cbegin(); point != m_waypoints.cend(); ++point, ++leg)
    {
        if (!point->directLeg && leg->segments.empty())
            return true;
    }
    return false;
}

void CRoutingState::EndSearch(i32 outcome)
{
    CSignal::EmitTwoArgs(false, false, WaitingSignal);
    CSignal::EmitOneArg(outcome, OutcomeSignal);
    m_routingFinished->Set();
}

void CRoutingState::GiveUpSearch()
{
    CSignal::EmitTwoArgs(false, false, WaitingSignal);
    m_routingFinished->Set();
}

void CRoutingState::SetStartEvents(plat::Event* stop)
{
    // The worker's stop request first, then the permission, then the break:
    // WaitAny reports the first of them that is set.
    std::vector<plat::Waitable*>& events = m_searchScratch.startEvents;
    events.clear();
    if (stop)
        events.push_back(stop);
    events.push_back(m_canStartRouting.get());
    events.push_back(m_breakStartRouting.get());
    m_searchScratch.stopEvent = stop;
}

void CRoutingState::AnnouncePartialRoute()
{
    CSignal::EmitNoArgs(PartialRouteSignal);
    CSignal::EmitOneArg(static_cast<i32>(kSearchFirstLegOnly), OutcomeSignal);
}

void CRoutingState::LayDirectLeg(RouteLeg& leg, const CVector3& from, const WaypointEntry& target)
{
    MakeDirectLeg(leg, from.ToGeoPoint(), target.point.ToGeoPoint());
}

i32 CRoutingState::RunRouteSearch(LinkMatch& match, const LinkMatch& startIn, std::map<u32, CFixed>& classTotals,
                                  std::map<u32, CFixed>& firstLegTotals, ManoeuvreGroup& upcoming, u8& changed,
                                  RoutingResult& result, u8& searched, u8 forceSearch)
{
    changed = 0;
    searched = 0;
    const LinkMatch start = startIn; // match and start may be one record

    HeldLock state(m_stateLock);
    // The arrows take the shapes of the links this calculation lays.
    m_legScratch.shapes.NewRound();
    // The street line reads the matches under the route lock alone; the
    // route lock stays held until the search or the end.
    HeldLock route(m_routeLock);
    // A failed search leaves no route.
    const auto fail = [&](i32 outcome) {
        DropLegs();
        result.failed = 1;
        result.legsChanged = 1;
        route.Leave();
        state.Leave();
        EndSearch(outcome);
    };
    m_currentMatch = match;
    match = start;
    m_secondMatch = start;
    m_lastStart = start;
    result.hasRoutePoints = m_waypoints.empty() ? 0 : 1;
    if (m_waypoints.empty())
        return 0;

    // Route points the vehicle reached.
    if (CVector3::Distance(m_waypoints.front().point, start.location.position) <= m_reachRadius)
        DropReachedRoutePoints(start.location.position, result);
    result.allPointsReached = m_waypoints.empty() ? 1 : 0;
    if (m_waypoints.empty())
        return 0;

    SetLegCount(m_waypoints.size());

    // Is the vehicle on the first leg, and which way round?
    RouteSearchMemory& memory = m_searchMemory;
    const bool standing = start.speed.raw < kStandingSpeedRaw;
    RouteLeg& first = m_legs.front();
    const bool firstHasLinks = !first.links.empty();
    std::optional<u32> entrySegment; // the first leg's segment the vehicle is on
    bool opposite = false;
    const u8 against = start.against ? 1 : 0;
    if (firstHasLinks)
    {
        const auto found = first.FindLink(LegLinkKey{start.linkId, against});
        if (found != first.links.end())
            entrySegment = found->segmentIndex;
        else if (!forceSearch)
            entrySegment = FindOppositeWay(first, start.linkId, against, memory.lastOnRouteLink, opposite);
    }
    memory.lastOnRouteLink = entrySegment && !opposite ? start.linkId : kNoRouteLink;
    bool offRoute = !entrySegment;
    if (!opposite)
    {
        if (memory.oppositeWayCount > 0)
            memory.oppositeWayCount--;
        if (memory.raiseCount > 0 && !entrySegment)
            offRoute = false;
        memory.raiseCount = 0;
    }
    else if (standing || memory.raiseCount > 1)
    {
        offRoute = false;
        memory.oppositeWayCount = 0;
        LogLine(kOppositeWayIgnoredLine);
    }
    else if (++memory.oppositeWayCount >= kOppositeWayReroutes)
    {
        memory.oppositeWayCount = 0;
        offRoute = true;
    }
    else
    {
        offRoute = false; // not yet: it may be the position wobbling
    }

    // The U-turn surcharge grows while new routes keep being needed and
    // shrinks back once the vehicle follows the route.
    u32& surcharge = m_routingContext.params.uTurnSurcharge;
    if (firstHasLinks && offRoute && memory.previousOffRoute)
    {
        memory.raiseCount++;
        if (memory.raiseCount > 1)
            surcharge = RaiseUTurnSurcharge(surcharge);
    }
    else if (!firstHasLinks || (!offRoute && memory.previousOffRoute))
    {
        surcharge = LowerUTurnSurcharge(surcharge);
    }
    memory.previousOffRoute = offRoute ? 1 : 0;

    // No start penalty while standing, unless the route starts from the GPS
    // position.
    u8& startPenalty = m_routingContext.StartPenaltySwitch;
    if (standing && !(firstHasLinks && m_legPlans.startFromGps))
    {
        startPenalty = 0;
        LogLine(kStartPenaltyOffLine);
    }
    else if (startPenalty == 0)
    {
        startPenalty = 1;
        LogLine(kStartPenaltyOnLine);
    }

    u8 legsChanged = 0;
    // Only a vehicle on the route asks whether a leg lacks its road route.
    const bool keep = (!offRoute && !forceSearch && !LegMissing()) || static_cast<i32>(start.location.quality) < 2;
    if (keep)
    {
        if (entrySegment)
        {
            changed = KeepLegAhead(first, start.offset, *entrySegment + 1, legsChanged);
            result.routeChanged = changed;
        }
    }
    else
    {
        searched = 1;
        RawCellLoadScope rawLoads(m_routingContext, /*raw=*/!forceSearch);
        CSignal::EmitTwoArgs(true, !first.segments.empty(), WaitingSignal);
        route.Leave();
        state.Leave();

        // Wait, with no lock held, until the application lets the search
        // start, a newer request breaks it off or the worker is stopping.
        m_waitingToStartRouting->Set();
        const WorkerStopToken stopToken = WorkerThread::CurrentStopToken();
        plat::Event* const stop = stopToken.StopEvent();
        if (m_searchScratch.startEvents.empty() || m_searchScratch.stopEvent != stop)
            SetStartEvents(stop);
        const int which = plat::WaitAny(m_searchScratch.startEvents, plat::kInfinite);
        m_waitingToStartRouting->Reset();
        if (which != (stop ? 1 : 0))
        {
            GiveUpSearch();
            return 0;
        }

        state.Enter();
        if (m_routeFlag)
        {
            m_routeFlag = 0;
            // The street line reads the route points under the route lock.
            plat::CountedCsLock order(m_routeLock);
            OptimizeWaypointOrder(start);
        }
        if (forceSearch && m_roads)
            m_roads->FlushCellCache(/*force=*/true);

        std::vector<u8>& behind = m_searchScratch.behind;
        behind.resize(m_waypoints.size());
        u8* flag = behind.data();
        for (const WaypointEntry& point : m_waypoints)
            *flag++ = point.linkId == start.linkId && start.offset > point.offset ? 1 : 0;

        const i32 status = m_legPlans.RunPlans(start.linkId, against, behind);
        // A plan that could only lead toward its route point's partial
        // result laid a route that stops short: said in the result.
        for (size_t i = 0; i < m_legPlans.plans.size(); i++)
        {
            if (m_legPlans.plans[i].towardPartial)
                result.partialRoute = 1;
        }
        route.Enter();
        if (status == kPlansAllDone)
        {
            // Every leg is laid anew.
            for (RouteLeg& leg : m_legs)
                leg.Clear();
        }
        else if (status == kPlansFirstOnly)
        {
            AnnouncePartialRoute();
        }
        else
        {
            if (status == kPlansLowMemory)
                result.aborted = 1;
            fail(status == kPlansLowMemory ? kSearchAborted : kSearchFailed);
            return 0;
        }

        const size_t legCount = m_waypoints.size();
        SetLegCount(legCount);
        m_legPlans.Rewind();
        // One reading of the free memory serves the check before the leg
        // updates and the one after the first update, which allocates a few
        // kB: memory not short divided by 3 is not short divided by 2 either,
        // so only a short first reading is read again (a reading costs the
        // kernel as much as a small plan).
        const bool readBefore = legCount <= kProbeLegCount && m_isLowMemory;
        const bool shortBefore = readBefore && m_isLowMemory(3);
        if (legCount > kProbeLegCount || shortBefore)
            ProbeMemory();
        bool anyChanged = false;
        // The first leg starts at the vehicle, every later one at the route
        // point before it.
        const WaypointEntry* from = nullptr;
        auto target = m_waypoints.begin();
        bool firstLeg = true;
        for (RouteLeg& leg : m_legs)
        {
            if (!firstLeg)
                m_legPlans.Advance();
            if (!target->directLeg)
            {
                m_junctionItems.SetWaypointNumber(static_cast<u32>(target - m_waypoints.begin()));
                const i32 r = from ? UpdateLegFromPlan(leg, from->offset, *target, from->linkId, /*fromRoutePoint=*/1)
                                   : UpdateLegFromPlan(leg, start.offset, *target, start.linkId, /*fromRoutePoint=*/0);
                if (r < 0)
                {
                    result.aborted = 1;
                    fail(kSearchAborted);
                    ProbeMemory();
                    return 0;
                }
                anyChanged = anyChanged || r > 0;
            }
            else
            {
                LayDirectLeg(leg, from ? from->point : start.location.position, *target);
            }
            const bool readAgain = !firstLeg || !readBefore || shortBefore;
            if (leg.segments.size() > kProbeSegmentCount || (readAgain && m_isLowMemory && m_isLowMemory(2)))
                ProbeMemory();
            from = &*target;
            ++target;
            firstLeg = false;
        }
        changed = anyChanged ? 1 : 0;
        result.routeChanged = changed;
        legsChanged = 1;
    }
    route.Leave();
    result.legsChanged = legsChanged;

    // What remains per road class: of every leg up to the first without
    // links, and of the first leg alone (one map handed for both ends up
    // with the first leg's).
    classTotals.clear();
    for (const RouteLeg& leg : m_legs)
    {
        if (leg.links.empty())
            break;
        AddLegTotals(leg, classTotals);
    }
    firstLegTotals.clear();
    if (!m_legs.empty() && !m_legs.front().links.empty())
        AddLegTotals(m_legs.front(), firstLegTotals);

    std::vector<ManoeuvreGroup>& groups = m_searchScratch.groups;
    std::vector<u32>& groupLegs = m_searchScratch.groupLegs;
    groups.clear();
    groupLegs.clear();
    CollectManoeuvreGroups(start, upcoming, groups, groupLegs, changed);

    state.Leave();
    if (searched)
    {
        result.replanned = 1;
        EndSearch(kSearchSucceeded);
    }
    if (changed)
    {
        BuildArrowPolylines(groups, groupLegs, &m_legScratch.shapes);
        result.arrowsRebuilt = 1;
    }
    HeldLock routeRead(m_routeLock);
    return !m_legs.empty() && !m_legs.front().links.empty() ? 1 : 0;
}

void CRoutingState::CollectManoeuvreGroups(const LinkMatch& start, ManoeuvreGroup& upcoming,
                                           std::vector<ManoeuvreGroup>& groups, std::vector<u32>& groupLegs,
                                           u8& changed) const
{
    // Each leg is walked in travel order from the vehicle's place on its
    // first link. An item without the real byte after items gathered closes
    // their group.
    upcoming.clear();
    u32 k = 0;
    for (auto legIt = m_legs.begin(); legIt != m_legs.end() && groups.size() < kMaxManoeuvreGroups; ++legIt, ++k)
    {
        const RouteLeg& leg = *legIt;
        const std::vector<RouteSegment>& segments = leg.segments;
        CFixed d = -start.offset;
        if (start.against)
        {
            if (segments.empty())
            {
                const auto direct = leg.classLengths.find(kDirectLegClass);
                d = (direct != leg.classLengths.end() ? direct->second : CFixed()) - start.offset;
            }
            else
            {
                d = start.offset - segments.back().length;
            }
        }
        for (size_t s = segments.size(); s-- > 0;)
        {
            const RouteSegment& segment = segments[s];
            if (segment.itemIndex < leg.itinerary.size())
            {
                const ItineraryItem& item = leg.itinerary[segment.itemIndex];
                if (!upcoming.empty() && !item.part.real)
                {
                    groupLegs.push_back(k);
                    groups.push_back(std::move(upcoming));
                    upcoming.clear();
                    if (groups.size() >= kMaxManoeuvreGroups)
                        break;
                }
                if (item.segmentIndex == s)
                {
                    const CFixed at = item.part.offsetFromEnd ? segment.length - item.part.offset : item.part.offset;
                    // A real item first ahead belongs to a group the
                    // guidance already shows: nothing new to announce.
                    if (groups.empty() && upcoming.empty() && item.part.real)
                        changed = 0;
                    upcoming.emplace(d + at, item.part);
                }
            }
            d += segment.length;
        }
    }
    if (!groups.empty())
        upcoming = groups.front();
}

void CRoutingState::ProbeMemory()
{
    if (m_probeMemory)
        m_probeMemory();
}
}
