/*
 * Runs the route jobs, each filling a RoutingResult. A position job matches the raw fix to a road
 * link, checks that the match continues the last one, runs the route search from it and turns the
 * remaining lengths into distances, times and speech; once the controller lock is released it
 * prices traffic jams on a new route. The signal-loss job has no position and at most repeats the
 * next manoeuvre. The recompute job runs the position job from a place along the route. Link,
 * junction and last match stay on the controller between jobs, so they are handled under its lock.
 */
#include "navcon/route_jobs.h"

#include "core/geo.h"
#include "mapdata/road_network_service.h"
#include "navcon/nav_controller.h"
#include "platform/clock.h"
#include "routing/link_search.h"
#include "routing/routing_state.h"

#include <optional>

namespace navcon
{
namespace
{
// The node a candidate drives towards: the link's start node when it is
// driven from its end, else its end node.
u32 NodeAhead(const CLinkInfo& link, const LinkCandidate& candidate)
{
    return candidate.against != kTravelForward ? link.startNode : link.endNode;
}

bool SharesNode(const CLinkInfo& a, const CLinkInfo& b)
{
    return a.startNode == b.startNode || a.startNode == b.endNode || a.endNode == b.startNode
           || a.endNode == b.endNode;
}

i32 WholeMetres(CFixed value)
{
    return value.HighWord();
}

// The continuity walk: the first ranked candidate that continues the link
// the vehicle was on, or nothing when every candidate was passed over.
std::optional<LinkCandidate> WalkForContinuity(CNavController& ctrl, const LinkCandidateSet& ranked,
                                               const RouteLocation& smoothed)
{
    CRoadNetworkService* roads = ctrl.GetRoads();
    CLinkInfo current;
    if (!roads || !roads->GetLinkInfo(ctrl.currentLinkId, current))
        current = CLinkInfo();
    const CFixed turnLimit(kJunctionTurnLimit);
    for (const auto& [score, candidate] : ranked)
    {
        CLinkInfo link;
        if (!roads || !roads->GetLinkInfo(candidate.linkId, link) || !SharesNode(current, link))
            continue;
        const u32 ahead = NodeAhead(link, candidate);
        if (ctrl.junctionNode == kNoRouteLink)
        {
            // With no junction on record, this candidate's approach becomes the one later jobs
            // compare with. RunRouteJob forgets the node again if the link differs from the
            // current one.
            ctrl.junctionDirection = candidate.location.direction;
            ctrl.junctionNode = ahead;
            return candidate;
        }
        if (candidate.linkId == ctrl.currentLinkId)
            return candidate;
        // A candidate heading for the same junction from a clearly different direction is another
        // road into it, not a continuation of this approach.
        if (ctrl.junctionNode == ahead
            && AngleBetweenVectors(ctrl.junctionDirection, candidate.location.direction) > turnLimit)
            continue;
        if (ctrl.junctionNode != current.startNode && ctrl.junctionNode != current.endNode)
            return candidate;
        // Say the current link joins nodes 1 and 2 and the vehicle nears junction 2: a link from 2
        // to 3 carries on through it and is taken here, while one from 1 to 5 meets the current
        // link behind the vehicle and needs the distance test below.
        if (ctrl.junctionNode == link.startNode || ctrl.junctionNode == link.endNode)
            return candidate;
        if (WholeMetres(CVector3::Distance(ctrl.lastMatched.location.position, smoothed.position)) <= 50)
            return candidate;
    }
    return std::nullopt;
}

// The manoeuvres ahead as the announcer takes them.
ManoeuvreGroup RemainingManoeuvres(CRoutingState& state)
{
    std::map<i64, ItineraryPart> items;
    {
        plat::CountedCsLock route(state.GetRouteLock());
        state.GetRemainingManoeuvres(items);
    }
    ManoeuvreGroup group;
    for (const auto& [distance, part] : items)
        group.emplace(CFixed::FromRaw(distance), part);
    return group;
}

// Takes the offset off a distance; one smaller than it becomes 0.
void Reduce(CFixed& distance, CFixed offset)
{
    distance = distance < offset ? CFixed() : distance - offset;
}
} // namespace

void SumTravelDistanceAndTime(const std::map<u32, CFixed>& items, const std::map<i32, SpeedStatistic>& statistics,
                              CFixed* distance, CFixed* time)
{
    *distance = CFixed();
    *time = CFixed();
    const auto averageOf = [&](i32 roadClass) -> i64 {
        const auto found = statistics.find(roadClass);
        if (found == statistics.end() || found->second.count == 0)
            return 0;
        // Dividing the raw sum keeps the fixed-point scale, which cancels out below: 20 samples
        // adding up to 300 m/s give 15, and 3000 m of that class take 200 seconds.
        return found->second.sum.raw / static_cast<i64>(found->second.count);
    };
    double seconds = 0;
    for (const auto& [roadClass, length] : items)
    {
        *distance += length;
        i64 average = averageOf(static_cast<i32>(roadClass));
        // A class without samples uses the entry for class -1. Without that one too, its length
        // counts towards the distance but adds no time.
        if (average <= 0)
            average = averageOf(-1);
        if (average <= 0)
            continue;
        seconds += static_cast<double>(length.raw) / static_cast<double>(average);
    }
    *time = CFixed(seconds);
}

bool FirstLegHasPath(CRoutingState& state)
{
    // Takes the route lock itself; RunRouteJob lets the state lock go before calling it.
    plat::CountedCsLock route(state.GetRouteLock());
    return !state.m_legs.empty() && !state.m_legs.front().segments.empty();
}

void RunRouteJob(CNavController* ctrl, const RouteLocation& smoothed, const RouteLocation& raw,
                 RoutingResult* result, CFixed radius, bool forced)
{
    CRoutingState& state = ctrl->GetRoutingState();
    const LinkSearchContext& context = ctrl->GetLinkSearchContext();
    bool following = false;
    u8 routeChanged = 0;
    {
        plat::CountedCsLock lock(ctrl->GetLock());
        ctrl->signalLossReported = 0;
        result->rawLocation = raw;
        result->hasPosition = 1;

        // A standing vehicle near its last match keeps that match.
        bool search = true;
        if (ctrl->currentLinkId != kNoRouteLink)
        {
            const i32 step = WholeMetres(smoothed.velocity.Length());
            // The speed is compared in whole metres per second: at quality 5 or less, 2.9 still
            // counts as standing, above that only speeds under 1 do.
            const i32 standingLimit = smoothed.quality <= 5 ? 2 : 0;
            if (step <= standingLimit)
                search = WholeMetres(CVector3::Distance(ctrl->lastMatched.location.position, smoothed.position))
                         >= kStandingSearchDistance;
        }

        LinkCandidateSet candidates;
        LinkCandidateSet ranked;
        std::optional<LinkCandidate> reference;
        // A smoothed position that differs from the raw one gets a match of its own, which the
        // route search takes beside the raw match. Without it the raw match serves as both.
        const bool moved = smoothed.position != raw.position;
        if (search && moved && !forced)
        {
            if (FindNearbyLinks(context, smoothed, candidates, radius, smoothed.quality > 1 ? 1 : 0))
            {
                RankCandidatesByRoute(context, candidates, ranked, smoothed.hdop);
                if (!ranked.empty())
                    reference = ranked.begin()->second;
            }
            // The raw search below runs only while candidates is empty, so leftovers from the
            // smoothed position would take its place.
            candidates.clear();
            ranked.clear();
        }

        bool waypointsLeft = false;
        {
            plat::CountedCsLock stateLock(state.GetStateLock());
            waypointsLeft = !state.m_waypoints.empty();
        }
        // The radius doubles with each try and the first one to find a road ends the loop: 50 m
        // would go on to 100, 200 and 400. An ordinary job tries once.
        const int budget = forced || (waypointsLeft && !FirstLegHasPath(state)) ? 4 : 1;
        if (search)
        {
            const u8 useDirection = !forced && raw.quality > 1 ? 1 : 0;
            for (int i = 0; candidates.empty() && i < budget; i++)
                FindNearbyLinks(context, raw, candidates, CFixed::FromRaw(radius.raw << i), useDirection);
        }
        else
        {
            // The kept match goes in as the only candidate, so a standing vehicle still passes
            // through the ranking and the route search.
            ctrl->lastMatched.location.quality = smoothed.quality >> 1;
            candidates.emplace(ScoreCandidate(smoothed.hdop, smoothed.velocity.Length()), ctrl->lastMatched);
        }

        if (candidates.empty())
        {
            // The controller's link and last match stay for the next job, and so does a pending
            // trafficRerouteRequested, because this return skips the traffic step.
            result->matchedLocation = raw;
            result->link.reset();
            result->noRoad = 1;
            result->hasRoutePoints = state.HasRoutePoints() ? 1 : 0;
            return;
        }

        RankCandidatesByRoute(context, candidates, ranked, smoothed.hdop);
        if (ranked.empty())
            ranked = candidates;
        CFixed takenScore = ranked.begin()->first;
        LinkCandidate taken = ranked.begin()->second;

        // Continuity is demanded only above quality 5; until then the best-ranked link wins, so an
        // early match has no say over the next.
        if (!forced && smoothed.quality > 5 && ctrl->currentLinkId != kNoRouteLink)
        {
            if (std::optional<LinkCandidate> chosen = WalkForContinuity(*ctrl, ranked, smoothed))
            {
                // The walk returns no score, so it is looked up by link and direction; the
                // announcer needs it.
                for (const auto& [score, candidate] : ranked)
                {
                    if (candidate.linkId == chosen->linkId && candidate.against == chosen->against)
                    {
                        takenScore = score;
                        break;
                    }
                }
                taken = *chosen;
                // The junction belongs to the approach along one link; kept on another, it would
                // make the walk compare with an old direction.
                if (taken.linkId != ctrl->currentLinkId)
                    ctrl->junctionNode = kNoRouteLink;
                ctrl->currentLinkId = taken.linkId;
                ctrl->lastMatched = taken;
            }
            else
            {
                // The match is lost: a candidate on the route's first leg,
                // looked for without the direction of travel, takes over.
                result->noRoad = 1;
                // If no candidate lies on the first leg, the link stays empty. The job goes on
                // with the best-ranked candidate, and the next job takes its own best match
                // without a continuity check.
                ctrl->currentLinkId = kNoRouteLink;
                FindNearbyLinks(context, raw, candidates, radius, 0);
                bool onRoute = false;
                {
                    plat::CountedCsLock route(state.GetRouteLock());
                    for (const auto& [score, candidate] : candidates)
                    {
                        if (state.FirstLegHasLink(candidate.linkId, candidate.against != kTravelForward))
                        {
                            taken = candidate;
                            takenScore = score;
                            onRoute = true;
                            break;
                        }
                    }
                }
                if (onRoute)
                {
                    ctrl->currentLinkId = taken.linkId;
                    ctrl->lastMatched = taken;
                }
                ctrl->junctionNode = kNoRouteLink;
            }
        }
        else
        {
            if (taken.linkId != ctrl->currentLinkId)
                ctrl->junctionNode = kNoRouteLink;
            ctrl->currentLinkId = taken.linkId;
            ctrl->lastMatched = taken;
        }
        if (!reference)
            reference = taken;

        result->link = ctrl->GetRoads() ? ctrl->GetRoads()->NewLinkInfo(taken.linkId) : nullptr;
        result->matchedLocation = taken.location;
        const CFixed speed = taken.speed;
        if (result->link)
            ctrl->RecordSpeedSample(static_cast<i32>(result->link->roadAttribute), speed);

        if (forced)
        {
            // The matched location in the result and lastMatched were copied earlier, so they keep
            // the measured confidence while the route search gets 255.
            taken.location.quality = 255;
            reference->location.quality = 255;
        }

        std::map<u32, CFixed> classTotals;
        std::map<u32, CFixed> firstLegTotals;
        ManoeuvreGroup upcoming;
        u8 manoeuvreChanged = 0;
        u8 searched = 0;
        LinkMatch match = taken;
        following = state.RunRouteSearch(match, *reference, classTotals, firstLegTotals, upcoming, manoeuvreChanged,
                                         *result, searched, ctrl->trafficRerouteRequested.load()) != 0;
        routeChanged = searched && !result->failed ? 1 : 0;

        // Added ahead of the return below, so reaching a point is spoken even when no route is
        // left to follow, and ahead of the announcer's own text. Several points reached at once
        // give one part.
        if (result->reachedCount > 0)
            result->sentence.push_back(speechnav::SentencePart{
                CStr(u"junction"), {{CStr(u"type"), CStr(u"waypoint")}, {CStr(u"data"), CStr(u"0")},
                                    {CStr(u"cmd"), CStr(u"short")}}});

        if (!following)
            return;
        SumTravelDistanceAndTime(classTotals, ctrl->SpeedStatistics(), &result->destinationDistance,
                                 &result->destinationTime);
        SumTravelDistanceAndTime(firstLegTotals, ctrl->SpeedStatistics(), &result->secondListDistance,
                                 &result->secondListTime);
        ctrl->GetAnnouncer().Update(upcoming, manoeuvreChanged != 0, speed, takenScore, &result->manoeuvres,
                                    &result->manoeuvreDistance, &result->sentence);
        // Lengths were measured from the match of the raw position, so they are shortened to fit
        // the smoothed one: an offset of 12 m turns a manoeuvre at 100 m into 88 and one at 8 m
        // into 0.
        const CFixed offset = CVector3::Distance(smoothed.position, raw.position);
        result->smoothingOffset = offset;
        if (WholeMetres(offset) != 0)
        {
            Reduce(result->manoeuvreDistance, offset);
            Reduce(result->destinationDistance, offset);
            Reduce(result->secondListDistance, offset);
        }
        result->manoeuvreTime = speed.raw == 0 ? CFixed() : result->manoeuvreDistance / speed;
    }

    // Outside the routing state's lock: after a new route, what the known
    // jams add to it. The traffic-jam lock is held from reading the
    // registered source to the end of its use, so the application can
    // withdraw a source (and then delete it) under the same lock.
    // The signal goes out after the lock is let go (its handler takes the
    // application's locks, which come before this one).
    bool priced = false;
    i32 delay = 0;
    {
        std::lock_guard<std::recursive_mutex> jamLock(ctrl->GetTrafficJams().GetLock());
        ITrafficSource* source = ctrl->GetTrafficJams().RegisteredSource();
        // A route re-planned on request is not priced; that job goes to the else branch below,
        // which clears the request. A priced job leaves the flag alone, so a request raised during
        // pricing reaches the next job.
        if (following && !ctrl->trafficRerouteRequested.load() && routeChanged && source && source->IsReady())
        {
            ApplyTrafficJams(*ctrl, source, &delay, result->manoeuvreDistance);
            priced = true;
        }
    }
    if (priced)
        CSignal::EmitOneArg(delay, ctrl->TrafficDelay);
    else
        ctrl->trafficRerouteRequested = 0;
}

void RunSignalLossJob(CNavController* ctrl, RoutingResult* result)
{
    // One report per loss: RunRouteJob clears the flag when a position returns. The time limit
    // below therefore spaces out repeats over separate losses.
    if (ctrl->signalLossReported.load())
        return;
    CRoutingState& state = ctrl->GetRoutingState();
    plat::CountedCsLock lock(ctrl->GetLock());
    ctrl->signalLossReported = 1;
    result->noRoad = 1;
    // No position: the receiver has none to give.
    result->hasPosition = 0;
    result->hasRoutePoints = state.HasRoutePoints() ? 1 : 0;
    // Switching this off silences only the phrase; a near manoeuvre is still repeated.
    if (ctrl->speakSignalLoss.load())
        result->sentence.push_back(speechnav::SentencePart{CStr(u"gps_signal_lost"), {}});

    const ManoeuvreGroup items = RemainingManoeuvres(state);
    const auto next = items.lower_bound(CFixed());
    if (next == items.end() || next->first > CFixed::FromInt(kSignalLossRepeatDistance))
        return;
    const u32 now = plat::TickMs();
    // The unsigned difference holds across a wrap of the tick counter. The separate flag is needed
    // because 0 is a valid tick and cannot mean that nothing was repeated yet.
    if (ctrl->signalLossRepeated && now - ctrl->signalLossRepeatTick <= kSignalLossRepeatMs)
        return;
    ctrl->GetAnnouncer().Repeat(items, &result->manoeuvres, &result->manoeuvreDistance, &result->sentence);
    ctrl->signalLossRepeatTick = now;
    ctrl->signalLossRepeated = 1;
}

bool RunRecomputeJob(CNavController* ctrl, CFixed time, RoutingResult* result)
{
    RouteLocation location;
    if (!ctrl->GetRoutingState().LocationAlongRoute(time, location))
        return false;
    // Smoothed and raw are the same place, so the job makes no second match and takes no offset
    // off the distances. The first search radius is just 1 m because the location was taken from
    // the route itself.
    RunRouteJob(ctrl, location, location, result, CFixed(1.0), false);
    return true;
}
}
