/*
 * Finds the visiting order with the shortest summed hops and rebuilds the route state's waypoint
 * queue and leg plans in that order. OptimizeWaypointOrder lists the start and then the queued
 * points, CheapestWaypointOrder turns that list into a symmetric table of hop lengths, and
 * CheapestOrder searches the table. The search itself touches no shared state; the queue and plans
 * are emptied before it and refilled after it under one lock.
 */
#include "routing/waypoint_order.h"

#include "routing/routing_state.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace navcon
{
namespace
{
constexpr double kEarthRadiusMetres = 6378137.0;
} // namespace

double ArcDistance(const CVector3& a, const CVector3& b)
{
    // The raw values: the fixed-point scale cancels out.
    const double ax = static_cast<double>(a.x.raw), ay = static_cast<double>(a.y.raw),
                 az = static_cast<double>(a.z.raw);
    const double bx = static_cast<double>(b.x.raw), by = static_cast<double>(b.y.raw),
                 bz = static_cast<double>(b.z.raw);
    const double lengths = std::sqrt(ax * ax + ay * ay + az * az) * std::sqrt(bx * bx + by * by + bz * bz);
    if (!(lengths > 0.0))
        return 0.0;
    // Rounding can push the cosine of parallel vectors just past 1, where acos gives NaN.
    const double c = std::clamp((ax * bx + ay * by + az * bz) / lengths, -1.0, 1.0);
    return std::acos(c) * kEarthRadiusMetres;
}

std::vector<u32> CheapestOrder(const std::vector<i64>& hops, u32 n)
{
    std::vector<u32> order(n);
    std::iota(order.begin(), order.end(), 0u);
    const size_t m = static_cast<size_t>(n) + 1;
    if (n > kMaxOrderedWaypoints || hops.size() < m * m)
        return order;

    // Orders one at a time in lexicographic order; the first is the first
    // best, and only a strictly cheaper one replaces the best.
    std::vector<u32> best = order;
    i64 bestCost = -1;
    do
    {
        i64 cost = 0;
        size_t previous = 0;
        for (u32 v : order)
        {
            // Row and column 0 belong to the start, so waypoint v sits at v + 1. For n = 2 the
            // order {1, 0} adds hops[2], start to the second point, and hops[7], from there to the
            // first.
            cost += hops[previous * m + v + 1];
            previous = v + 1;
        }
        if (bestCost < 0 || cost < bestCost)
        {
            bestCost = cost;
            best = order;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

std::vector<u32> CheapestWaypointOrder(const std::vector<CVector3>& points)
{
    const u32 n = points.empty() ? 0 : static_cast<u32>(points.size() - 1);
    if (n > kMaxOrderedWaypoints)
        return CheapestOrder({}, n);
    // Hop lengths in whole metres between stop i and stop j.
    const size_t m = static_cast<size_t>(n) + 1;
    std::vector<i64> hops(m * m, 0);
    for (size_t i = 0; i < m; i++)
    {
        for (size_t j = i + 1; j < m; j++)
        {
            // The cast cuts off the fraction, so orders that differ by less than a metre can tie.
            const i64 d = static_cast<i64>(ArcDistance(points[j], points[i]));
            hops[i * m + j] = d;
            hops[j * m + i] = d;
        }
    }
    return CheapestOrder(hops, n);
}

int CRoutingState::OptimizeWaypointOrder(LinkMatch start)
{
    plat::CountedCsLock state(m_stateLock);
    // A copy, because the queue is emptied next and the chosen order indexes the old positions.
    const std::vector<WaypointEntry> given(m_waypoints.begin(), m_waypoints.end());
    m_waypoints.clear();
    m_legPlans.plans.clear();
    m_legPlans.replanAll = 1;
    m_legPlans.cursor = 0;

    std::vector<CVector3> stops;
    stops.reserve(given.size() + 1);
    stops.push_back(start.location.position);
    for (const WaypointEntry& entry : given)
        stops.push_back(entry.point);
    const std::vector<u32> order = CheapestWaypointOrder(stops);

    for (u32 v : order)
    {
        const WaypointEntry& entry = given[v];
        m_waypoints.push_back(entry);
        const CGeoPoint point = entry.point.ToGeoPoint();
        const CGeoPoint aim = entry.useSecondPoint ? entry.secondPoint.ToGeoPoint() : point;
        m_legPlans.AddPlan(entry.linkId, point, entry.directLeg, aim);
    }
    CSignal::EmitOneArg(order, WaypointOrderSignal);
    return 1;
}
}
