// The records of one route calculation (CRoutingState::RunRouteSearch, in
// route_search.cpp): what it reports to the navigation controller's route
// job, what it remembers between calculations, and the constants of its
// rules.
//
// A calculation drops the route points the vehicle reached, decides whether
// the vehicle still follows the route (the route is then only shortened) or
// the legs must be planned again, tunes the U-turn surcharge and the start
// penalty the planner reads, waits for permission to search, plans and lays
// the legs, sums the remaining lengths per road class, groups the
// manoeuvres ahead and, when the route changed, rebuilds the manoeuvre
// arrows (manoeuvre_arrows.h).
//
// One calculation (CRoutingState::RunRouteSearch): route points within the
// reach radius dropped (DropFirstRoutePoint); the vehicle on the first leg,
// the wrong way round on it (ignored while standing or after two raises; five
// such calculations in a row at speed, less one per other calculation, make a
// new route) or off it; the U-turn surcharge x16 per raise up to
// kUTurnSurchargeCap, halved back to 20000; the start penalty off while
// standing ("TA_START_PENALTY ..." lines); keep (KeepLegAhead) or search:
// WaitingSignal, no lock held while waiting for CanStartRouting,
// BreakStartRouting or the worker's stop request (WorkerStopToken::StopEvent),
// optional route point order, RunPlans, leg updates and memory probes, cell
// loads without overrides for the search alone (restored on every exit);
// per-class totals, up to kMaxManoeuvreGroups manoeuvre groups, OutcomeSignal
// and RoutingFinished; RoutingResult, RouteSearchMemory. It runs on the
// routing worker and writes the route points and the current matches under
// both locks.
#pragma once

#include "core/fixed.h"
#include "core/types.h"
#include "mapdata/road_network_service.h"
#include "routing/route_leg.h"
#include "routing/sentence_part.h"

#include <map>
#include <memory>
#include <vector>

namespace navcon
{
// The outcome of one route job: made by the routing thread for each job,
// filled there (the flags up to arrowsRebuilt by the route calculation, the
// rest by the job and the announcer), handed to the main thread, published
// and destroyed there. A new result has empty lists, no link and every flag
// and value clear. Move-only: it owns the matched link.
struct RoutingResult
{
    // Written by CRoutingState::RunRouteSearch whenever it runs.
    u8 hasRoutePoints = 0;   // route points are left: everything but the position is published only when set
    u8 routeChanged = 0;     // a new route was laid (the announcer starts again)
    u32 reachedCount = 0;    // route points reached (and dropped) by this calculation
    u8 allPointsReached = 0; // no route point is left
    u8 failed = 0;           // planning failed; the route was cleared
    u8 noRoad = 0;           // (route jobs) no road near the position, or the GPS signal was lost
    u8 legsChanged = 0;      // set with failed and after planning
    u8 aborted = 0;          // the search ran out of memory
    u8 replanned = 0;        // planning ran and laid a route
    u8 partialRoute = 0;     // planning ran, and a leg could not reach its route point: it ends
                             // as near it as the roads lead (the route is not complete)
    u8 arrowsRebuilt = 0;
    // The job's: rawLocation and matchedLocation hold a position (not in a
    // result of the signal-loss job, whose position is left alone).
    u8 hasPosition = 0;

    CFixed secondListDistance; // metres and seconds over the calculation's second travel list; not published
    CFixed secondListTime;
    CFixed destinationDistance; // metres and seconds left to the destination
    CFixed destinationTime;
    std::vector<ManoeuvreEntry> manoeuvres; // from the next one on
    CFixed manoeuvreDistance; // metres to the next manoeuvre
    CFixed manoeuvreTime;     // seconds to it
    speechnav::Sentence sentence; // what to say now
    RouteLocation rawLocation;     // the GPS position of the job
    RouteLocation matchedLocation; // snapped to the matched link, or the raw position
    CFixed smoothingOffset;        // metres between the smoothed and the raw position
    std::unique_ptr<CLinkInfo> link; // the matched link, or null

    RoutingResult() = default;
    RoutingResult(RoutingResult&&) = default;
    RoutingResult& operator=(RoutingResult&&) = default;
};

// One manoeuvre group: its items by distance ahead of the vehicle (metres;
// items at one distance in the order they were met).
using ManoeuvreGroup = std::multimap<CFixed, ItineraryPart>;

// What one calculation leaves for the next (the routing worker's own values,
// beside the U-turn surcharge and the start-penalty switch of its
// RoutingContext).
struct RouteSearchMemory
{
    // The start link of the last calculation that found it on the route.
    u32 lastOnRouteLink = kNoRouteLink;
    // Consecutive calculations off the route that followed one off the
    // route; above 1 the U-turn surcharge grows.
    i32 raiseCount = 0;
    // Calculations that found the vehicle driving the route the wrong way
    // round, less one per calculation that did not.
    i32 oppositeWayCount = 0;
    u8 previousOffRoute = 0;
};

// The U-turn surcharge never falls below its initial value, and grows 16-fold
// per raise up to a cap that keeps every cost sum far below the unreached
// cost (4,000,000,000): the value after three raises.
constexpr u32 kUTurnSurchargeFloor = 20000;
constexpr u32 kUTurnRaiseShift = 4;
constexpr u32 kUTurnSurchargeCap = kUTurnSurchargeFloor << (3 * kUTurnRaiseShift);

// Below this speed (0.1 m/s, raw) the vehicle stands: the start penalty is
// switched off and driving the route the wrong way round is ignored.
constexpr i64 kStandingSpeedRaw = 429496729;
// So many calculations in a row on the route the wrong way round (at speed)
// make a new route; fewer are taken for a wobble of the position.
constexpr i32 kOppositeWayReroutes = 5;

// The manoeuvre groups ahead, at most.
constexpr size_t kMaxManoeuvreGroups = 10;
// Memory is probed before laying more legs than this, or a leg of more
// segments than this.
constexpr size_t kProbeLegCount = 150;
constexpr size_t kProbeSegmentCount = 300;

// Outcomes that OutcomeSignal carries.
enum RouteSearchOutcome : i32
{
    kSearchSucceeded = 0,
    kSearchFailed = -1,
    kSearchFirstLegOnly = -2,
    kSearchAborted = -3,
};

// The log lines of the rules above, as the debug log shows them.
inline constexpr char kOppositeWayIgnoredLine[] = "Low speed/raisecnt>1 -> ingoring OPPOSITE WAY rerouting...\n";
inline constexpr char kStartPenaltyOffLine[] = "TA_START_PENALTY DISABLED -> CYCLE REMOVAL ENABLED";
inline constexpr char kStartPenaltyOnLine[] = "TA_START_PENALTY ENABLED ->  -> CYCLE REMOVAL DISABLED";
}
