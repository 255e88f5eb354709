// The application's position path, in-process on the headless display with
// the shipped packs:
// - ProcessGpsFix with a laid route of one leg of 1,000, 10,000 and 50,000
//   points: time per fix (the route ahead collected for the smoother, the
//   smoother run), and the time the route lock is held while the legs'
//   polylines are copied out;
// - OnPhysicalPosition per call, with the heap allocations of a call counted
//   (the goal is none).
#include "bench/alloc_count.h"
#include "bench/bench_app.h"
#include "core/geo.h"
#include "gps/gps_fix.h"
#include "routing/routing_state.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
std::unique_ptr<ScriptedApp> NewApp()
{
    return NewBenchApp(ShippedAppRoot(), /*idleWaitMs=*/0, /*maxFrames=*/100000000);
}

constexpr double kLat = 52.44;
constexpr double kLon = 13.515;

GpsFixEvent FixAt(double lat, double lon)
{
    GpsFixEvent event;
    event.fix.mask = FIX_POSITION | FIX_TYPE | FIX_SPEED | FIX_HDOP;
    event.fix.latitude = static_cast<float>(lat);
    event.fix.longitude = static_cast<float>(lon);
    event.fix.speed = 12;
    event.fix.course = 90;
    event.fix.hdop = 1;
    event.fix.fixType = 2;
    return event;
}

// One leg running east from the vehicle, points about 1 m apart, stored in
// reverse travel order as the route search leaves them.
void LayLeg(navcon::CRoutingState& state, size_t points)
{
    navcon::RouteLeg leg;
    leg.polyline.reserve(points);
    for (size_t i = points; i-- > 0;)
        leg.polyline.emplace_back(static_cast<i32>(kLat * 3600000.0),
                                  static_cast<i32>(kLon * 3600000.0) + static_cast<i32>(i) * 53);
    plat::CountedCsLock lock(state.GetRouteLock());
    state.m_legs.clear();
    state.m_legs.push_back(std::move(leg));
}

void BM_ProcessGpsFix(benchmark::State& state)
{
    if (ShippedAppRoot().empty())
    {
        state.SkipWithError("the shipped packs could not be made");
        return;
    }
    auto app = NewApp();
    double holdSeconds = 0;
    long holds = 0;
    bool measuring = false;
    app->script = [&](int f) {
        if (f < 10 || measuring)
            return;
        measuring = true;
        navcon::CNavController* controller = app->GetNavController();
        if (!controller)
        {
            state.SkipWithError("no navigation controller");
            app->PostQuit(0);
            return;
        }
        navcon::CRoutingState& routing = controller->GetRoutingState();
        LayLeg(routing, static_cast<size_t>(state.range(0)));
        int i = 0;
        std::vector<navcon::LegPolyline> legs;
        for (auto _ : state)
        {
            app->QueueGpsFix(FixAt(kLat, kLon + 0.00001 * (i++ % 100)));
            benchmark::DoNotOptimize(app->ProcessGpsFix());
            // The route lock is held while the polylines are copied out
            // (timed apart, outside the time per fix).
            state.PauseTiming();
            const auto start = std::chrono::steady_clock::now();
            routing.GetLegPolylines(legs);
            holdSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            holds++;
            state.ResumeTiming();
        }
        app->PostQuit(0);
    };
    app->RunApp();
    if (holds > 0)
        state.counters["route_lock_us"] = holdSeconds * 1e6 / static_cast<double>(holds);
}
BENCHMARK(BM_ProcessGpsFix)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_OnPhysicalPosition(benchmark::State& state)
{
    if (ShippedAppRoot().empty())
    {
        state.SkipWithError("the shipped packs could not be made");
        return;
    }
    auto app = NewApp();
    u64 allocations = 0;
    long calls = 0;
    bool measuring = false;
    app->script = [&](int f) {
        if (f < 10 || measuring)
            return;
        measuring = true;
        navcon::RouteLocation first;
        first.position = GeoPointToVector(CGeoPoint(static_cast<i32>(kLat * 3600000.0),
                                                    static_cast<i32>(kLon * 3600000.0)));
        first.velocity = CVector3(CFixed(12.0), CFixed(), CFixed());
        first.direction = CVector3(CFixed(1.0), CFixed(), CFixed());
        first.quality = 10;
        navcon::RouteLocation second = first;
        for (auto _ : state)
        {
            const u64 before = g_allocations.load(std::memory_order_relaxed);
            app->OnPhysicalPosition(first, second, nullptr);
            allocations += g_allocations.load(std::memory_order_relaxed) - before;
            calls++;
        }
        app->PostQuit(0);
    };
    app->RunApp();
    if (calls > 0)
        state.counters["allocations_per_call"] = static_cast<double>(allocations) / static_cast<double>(calls);
}
BENCHMARK(BM_OnPhysicalPosition)->Unit(benchmark::kMicrosecond);
} // namespace
