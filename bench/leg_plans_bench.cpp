// Route point order and leg updates.
//
// BM_OptimizeWaypointOrder: the routing state's optimisation for n = 1..9
// route points (the cap): its time, and the heap at its peak (the new leg
// plans included). BM_CheapestWaypointOrder: the order alone, its time and
// peak heap beside what holding every order at once would take (n! vectors
// of n values).
// BM_ReplanNearTheVehicle: a 200-link leg re-planned where only the first
// links changed reads only those links (GetLinkInfo calls per update),
// beside laying the whole leg again.
#include "routing/leg_update.h"
#include "routing/routing_state.h"
#include "routing/waypoint_order.h"
#include "tests/support/routing_test_doubles.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Heap in use and its peak, counted by the global allocation functions below.
std::atomic<i64> g_heapInUse{0};
std::atomic<i64> g_heapPeak{0};
std::atomic<bool> g_counting{false};

void* Allocate(size_t size)
{
    // The size goes in front of the block so that delete can take it off.
    void* block = std::malloc(size + sizeof(std::max_align_t));
    if (!block)
        throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    if (g_counting)
    {
        const i64 now = g_heapInUse += static_cast<i64>(size);
        i64 peak = g_heapPeak.load();
        while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now))
        {
        }
    }
    return static_cast<char*>(block) + sizeof(std::max_align_t);
}

void Free(void* p)
{
    if (!p)
        return;
    void* block = static_cast<char*>(p) - sizeof(std::max_align_t);
    if (g_counting)
        g_heapInUse -= static_cast<i64>(*static_cast<size_t*>(block));
    std::free(block);
}
} // namespace

void* operator new(size_t size)
{
    return Allocate(size);
}
void* operator new[](size_t size)
{
    return Allocate(size);
}
void operator delete(void* p) noexcept
{
    Free(p);
}
void operator delete[](void* p) noexcept
{
    Free(p);
}
void operator delete(void* p, size_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    Free(p);
}

namespace
{
using namespace navcon;

constexpr i32 kUnits = CGeoPoint::kUnitsPerDegree;

// n route points scattered round Vienna, entered in no good order.
void FillWaypoints(CRoutingState& state, u32 n)
{
    state.m_waypoints.clear();
    for (u32 k = 0; k < n; k++)
    {
        WaypointEntry entry;
        const i32 lat = 48 * kUnits + static_cast<i32>((k * 7919) % 97) * 3000;
        const i32 lon = 16 * kUnits + static_cast<i32>((k * 104729) % 89) * 4000;
        entry.point = CGeoPoint(lat, lon).ToVector();
        entry.linkId = 1000 + k;
        state.m_waypoints.push_back(entry);
    }
}

void BM_OptimizeWaypointOrder(benchmark::State& state)
{
    const u32 n = static_cast<u32>(state.range(0));
    CRoutingState routing(nullptr, nullptr, nullptr);
    LinkMatch start;
    start.location.position = CGeoPoint(48 * kUnits, 16 * kUnits).ToVector();
    i64 peak = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        FillWaypoints(routing, n);
        routing.m_legPlans.plans.clear();
        g_heapInUse = 0;
        g_heapPeak = 0;
        g_counting = true;
        state.ResumeTiming();
        routing.OptimizeWaypointOrder(start);
        state.PauseTiming();
        g_counting = false;
        peak = std::max<i64>(peak, g_heapPeak.load());
        state.ResumeTiming();
    }
    state.counters["peak heap B"] = static_cast<double>(peak);
}
BENCHMARK(BM_OptimizeWaypointOrder)->DenseRange(1, kMaxOrderedWaypoints)->Unit(benchmark::kMillisecond);

// The order alone, without the queue and the plans around it.
void BM_CheapestWaypointOrder(benchmark::State& state)
{
    const u32 n = static_cast<u32>(state.range(0));
    std::vector<CVector3> points = {CGeoPoint(48 * kUnits, 16 * kUnits).ToVector()};
    for (u32 k = 0; k < n; k++)
        points.push_back(CGeoPoint(48 * kUnits + static_cast<i32>((k * 7919) % 97) * 3000,
                                   16 * kUnits + static_cast<i32>((k * 104729) % 89) * 4000)
                             .ToVector());
    i64 peak = 0;
    for (auto _ : state)
    {
        g_heapInUse = 0;
        g_heapPeak = 0;
        g_counting = true;
        benchmark::DoNotOptimize(CheapestWaypointOrder(points));
        g_counting = false;
        peak = std::max<i64>(peak, g_heapPeak.load());
    }
    double orders = 1;
    for (u32 k = 2; k <= n; k++)
        orders *= k;
    state.counters["orders"] = orders;
    state.counters["peak heap B"] = static_cast<double>(peak);
    state.counters["all orders B"] = orders * static_cast<double>(sizeof(std::vector<u32>) + n * sizeof(u32));
}
BENCHMARK(BM_CheapestWaypointOrder)->DenseRange(1, kMaxOrderedWaypoints)->Unit(benchmark::kMillisecond);

constexpr u32 kLegLinks = 200;
constexpr u32 kMain = 1000;  // links of the leg, eastwards
constexpr u32 kOther = 5000; // the changed links near the vehicle

struct ReplanLeg
{
    ReplanLeg()
    {
        for (u32 i = 0; i < kLegLinks; i++)
            links.AddStraight(kMain + i, 16 * kUnits + static_cast<i32>(i) * 4800, 48 * kUnits, 4800, i % 4);
        for (u32 i = 0; i < kLegLinks + 4; i++)
            links.AddStraight(kOther + i, 16 * kUnits + static_cast<i32>(i) * 4800, 48 * kUnits + 3200, 4800, 5);
        state.m_geometry.SetLinkReader(&links);
        state.m_legPlans.AddPlan(0, CGeoPoint(), 0, CGeoPoint());
    }

    // The leg with its first `changed` links replaced by links of the other road.
    std::vector<PlannerRouteLink> Route(u32 changed, u32 detour) const
    {
        std::vector<PlannerRouteLink> route;
        for (u32 i = 0; i < kLegLinks; i++)
            route.push_back(PlannerRouteLink{i < changed ? kOther + detour * 4 + i : kMain + i, 0, 0});
        return route;
    }

    i32 Lay(RouteLeg& leg, const std::vector<PlannerRouteLink>& route)
    {
        LegPlan& plan = state.m_legPlans.plans.front();
        plan.planner.GetResultRoute().links = route;
        plan.resultLinkCount = static_cast<u32>(route.size());
        state.m_legPlans.Rewind();
        WaypointEntry target;
        target.linkId = route.back().linkId;
        target.offset = CFixed(40.0);
        return state.UpdateLegFromPlan(leg, CFixed(30.0), target, route.front().linkId, 0);
    }

    FakeLinkReader links;
    CRoutingState state{nullptr, nullptr, nullptr};
};

// range(0): links changed near the vehicle; kLegLinks lays every link anew.
void BM_ReplanNearTheVehicle(benchmark::State& state)
{
    const u32 changed = static_cast<u32>(state.range(0));
    ReplanLeg f;
    const std::vector<PlannerRouteLink> a = f.Route(changed, 0), b = f.Route(changed, 1);
    RouteLeg leg;
    f.Lay(leg, a);
    f.links.calls = 0;
    u64 updates = 0;
    for (auto _ : state)
    {
        // Two re-plans in turn, each changing the links near the vehicle.
        benchmark::DoNotOptimize(f.Lay(leg, b));
        benchmark::DoNotOptimize(f.Lay(leg, a));
        updates += 2;
    }
    state.counters["GetLinkInfo/update"] = static_cast<double>(f.links.calls) / static_cast<double>(updates);
    state.counters["links"] = kLegLinks;
}
BENCHMARK(BM_ReplanNearTheVehicle)->Arg(1)->Arg(3)->Arg(8)->Arg(kLegLinks)->Unit(benchmark::kMicrosecond);
} // namespace
