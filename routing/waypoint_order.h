// The order in which the route points are visited when the route asks for
// the shortest tour: every order of the points is tried on straight
// great-circle distances (no route search runs before the order is fixed).
// The last point of the chosen order becomes the destination.
//
// ArcDistance; CheapestOrder tries every order of at most
// kMaxOrderedWaypoints = 9 points, one at a time in lexicographic order, with
// 64-bit sums, the first of equal costs winning; above the cap the given order
// stays. CRoutingState::OptimizeWaypointOrder rebuilds the queue and plans and
// emits the order signal.
#pragma once

#include "core/fixed.h"
#include "core/types.h"

#include <vector>

namespace navcon
{
// Beyond this many route points the given order is kept: the orders are
// n!, and at this size they take a few milliseconds (bench/leg_plans_bench.cpp).
constexpr u32 kMaxOrderedWaypoints = 9;

// The great-circle distance in metres between two position vectors (on the
// sphere of radius 6378137 m; their length does not matter). 0 when either
// is the zero vector.
double ArcDistance(const CVector3& a, const CVector3& b);

// The cheapest order to visit stops 1..n from stop 0 over a table of hop
// lengths (hops[i * (n + 1) + j] from stop i to stop j): the stops' indices
// less one, in visiting order. Costs are summed in 64 bits; of equal costs
// the order first in lexicographic order wins. Above kMaxOrderedWaypoints
// stops, or with a table too small, the given order.
std::vector<u32> CheapestOrder(const std::vector<i64>& hops, u32 n);

// The cheapest order to visit points[1..n] starting from points[0]: the
// route points' indices (0 for points[1]) in visiting order, the hops
// measured by ArcDistance in whole metres.
std::vector<u32> CheapestWaypointOrder(const std::vector<CVector3>& points);
}
