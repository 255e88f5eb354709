// The work the routing thread does for each request, on the routing thread:
//
//   RunRouteJob       a vehicle position: matched to a road link, the route
//                     followed, advanced or planned again, the distances and
//                     times left summed, the announcer asked what to say, and
//                     after a new route the traffic on it priced.
//   RunSignalLossJob  the GPS signal is gone: said once, and the current
//                     announcement repeated at most once a minute.
//   RunRecomputeJob   the route simulation: the route job at the place the
//                     vehicle reaches after a time of driving along the route.
//
// Each fills the RoutingResult it is given; the controller publishes it on
// the main thread. The route job holds the controller lock from its start
// until the lists are freed; the routing state's locks and the network set's
// come after it. The traffic check runs outside the lock.
//
// Here: on the routing thread: RunRouteJob (standing test, a reference search
// at the smoothed position, the raw search at radius << i for 1 or 4 attempts,
// the continuity walk with junctionNode and 0.6 rad, the lost-match fallback
// onto the first leg, RunRouteSearch from the taken link with the reference as
// start and trafficRerouteRequested as its re-plan request, the sums, the
// announcer, the smoothing offset, then the traffic check outside the lock
// with TrafficDelay); RunSignalLossJob (once per loss, the announcement
// repeated at most once a minute on plat::TickMs, kept in the controller);
// RunRecomputeJob (the route simulation: GetPositionAfterTime, radius 1 m);
// SumTravelDistanceAndTime (a class without samples takes class -1's average),
// FirstLegHasPath. Results without a search run (no road, signal loss) carry
// hasRoutePoints from the routing state; the signal loss's has no position.
#pragma once

#include "core/fixed.h"
#include "routing/route_leg.h"
#include "routing/route_search.h"

#include <map>

namespace navcon
{
class CNavController;
class CRoutingState;
struct SpeedStatistic;

// A standing vehicle (step length at or below its limit) searches again only
// when its last match is this far away (whole metres).
inline constexpr i32 kStandingSearchDistance = 51;
// The continuity walk keeps to a branch whose direction turned less than
// this (radians) from the direction at the junction.
inline constexpr double kJunctionTurnLimit = 0.6;
// The signal-loss job repeats the announcement of a manoeuvre at most this
// far ahead (metres), and not within this time of its last repeat (ms).
inline constexpr i32 kSignalLossRepeatDistance = 10000;
inline constexpr u32 kSignalLossRepeatMs = 60000;

void RunRouteJob(CNavController* ctrl, const RouteLocation& smoothed, const RouteLocation& raw,
                 RoutingResult* result, CFixed radius, bool forced);
void RunSignalLossJob(CNavController* ctrl, RoutingResult* result);
// Moves time seconds of driving along the route (the simulation's elapsed
// milliseconds times 0.001) and runs the route job there with a radius of
// 1 m. False, result untouched, when the route is too short or there is none.
bool RunRecomputeJob(CNavController* ctrl, CFixed time, RoutingResult* result);

// Sums the lengths of items (road class -> metres) into distance and the
// time to drive them at each class's average observed speed into time. A
// class without samples (or without an entry) takes the average of class -1;
// when that has none either, its length adds no time.
void SumTravelDistanceAndTime(const std::map<u32, CFixed>& items, const std::map<i32, SpeedStatistic>& statistics,
                              CFixed* distance, CFixed* time);
// Under the route lock: false without legs, else whether the first leg
// already holds a computed path.
bool FirstLegHasPath(CRoutingState& state);
}
