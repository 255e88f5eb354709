// Links near a vehicle: FindNearbyLinks at 64 m with the direction of travel,
// then RankCandidatesByRoute against a route, as the route job runs them for
// every position. Vehicles 5 m beside the roads of the kit's maps, driving
// along them at 10 m/s: in Berlin's densest 400 m square and all over West
// Oakland, half of them on the route. Reported per call: the median and the
// 99th percentile in microseconds (goal: p99 at most 500), link records read
// and candidates found.
#include "bench/kit_maps.h"
#include "routing/link_search.h"
#include "routing/routing_state.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace navcon;

namespace
{
constexpr double kSide = 5.0;   // metres beside the road
constexpr double kSpeed = 10.0; // metres per second along it
constexpr size_t kMaxVehicles = 512;

struct Vehicle
{
    RouteLocation location;
    u32 linkId = 0;
};

class Kit : public BenchKitMaps
{
public:
    Kit()
    {
        if (!loaded)
            return;
        vehicles[0] = Vehicles(berlin, /*densestSquare=*/400.0);
        vehicles[1] = Vehicles(oakland, 0);
    }

    // Vehicles beside the drivable links of a map, at each link's middle;
    // with a square side, only those of the square of the map holding the
    // most link middles.
    std::vector<Vehicle> Vehicles(const MapCompileReport& report, double square)
    {
        std::vector<Vehicle> all;
        std::map<std::pair<i64, i64>, std::vector<size_t>> squares;
        for (const auto& [way, ids] : report.wayLinks)
        {
            for (u32 id : ids)
            {
                CLinkInfo info;
                if (service.GetLinkInfo(id, info) != 1 || info.polyline.size() < 2 ||
                    info.direction == CLinkInfo::kNoDirection)
                    continue;
                const size_t middle = info.polyline.size() / 2;
                MapPoint a = info.polyline[middle - 1], b = info.polyline[middle];
                if (info.direction == CLinkInfo::kEndToStart)
                    std::swap(a, b);
                const CVector3 va = CGeoPoint(a.y, a.x).ToVector(), vb = CGeoPoint(b.y, b.x).ToVector();
                const CVector3 seg = vb - va;
                const CFixed length = seg.Length();
                if (length < CFixed(1.0))
                    continue;
                const CVector3 along = FxVec3Scaled(seg, CFixed(1.0) / length);
                const CVector3 at = FxVec3Scaled(va + vb, CFixed(0.5));
                const CVector3 up = FxVec3Scaled(at, CFixed(1.0) / at.Length());
                const CVector3 side = FxVec3Cross(up, along);
                Vehicle v;
                v.linkId = id;
                v.location.position = at + FxVec3Scaled(side, CFixed(kSide));
                v.location.direction = along;
                v.location.velocity = FxVec3Scaled(along, CFixed(kSpeed));
                v.location.quality = 20;
                v.location.hdop = CFixed(1.5);
                const CGeoPoint g = v.location.position.ToGeoPoint();
                if (square > 0)
                {
                    const double units = square * 3600000.0 / 111319.49;
                    squares[{static_cast<i64>(g.lat / units), static_cast<i64>(g.lon / units)}].push_back(all.size());
                }
                all.push_back(v);
            }
        }
        if (square > 0 && !squares.empty())
        {
            const auto densest = std::max_element(squares.begin(), squares.end(), [](const auto& x, const auto& y) {
                return x.second.size() < y.second.size();
            });
            std::vector<Vehicle> chosen;
            for (size_t i : densest->second)
                chosen.push_back(all[i]);
            all = std::move(chosen);
        }
        // Spread over the map, at most kMaxVehicles.
        if (all.size() > kMaxVehicles)
        {
            std::vector<Vehicle> spread;
            for (size_t k = 0; k < kMaxVehicles; k++)
                spread.push_back(all[k * all.size() / kMaxVehicles]);
            all = std::move(spread);
        }
        return all;
    }

    std::vector<Vehicle> vehicles[2];
};

Kit& Shared()
{
    static Kit kit;
    return kit;
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

// map: 0 Berlin's densest square, 1 West Oakland.
void NearbyLinksRanked(benchmark::State& state, int map)
{
    Kit& kit = Shared();
    if (!kit.loaded)
    {
        state.SkipWithError(kit.error.c_str());
        return;
    }
    const std::vector<Vehicle>& vehicles = kit.vehicles[map];
    if (vehicles.empty())
    {
        state.SkipWithError("no vehicles");
        return;
    }
    // The route: every other vehicle's link, in the way it drives it.
    CRoutingState routing(&kit.shapes, &kit.networks, &kit.service);
    RouteLeg leg;
    for (size_t i = 0; i < vehicles.size(); i += 2)
        leg.links.insert(LegLinkEntry{vehicles[i].linkId, 0, 0, 0});
    routing.m_legs.push_back(leg);

    u64 linksRead = 0, candidates = 0, calls = 0;
    const LinkSearchContext context{&kit.service, &routing, &linksRead};
    std::vector<double> micros;
    LinkCandidateSet found, ranked;
    size_t next = 0;
    for (auto _ : state)
    {
        const Vehicle& v = vehicles[next++ % vehicles.size()];
        found.clear();
        ranked.clear();
        const auto start = std::chrono::steady_clock::now();
        FindNearbyLinks(context, v.location, found, CFixed(64.0), 1);
        RankCandidatesByRoute(context, found, ranked, v.location.hdop);
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        candidates += ranked.size();
        calls++;
        benchmark::DoNotOptimize(ranked.begin());
    }
    state.counters["p50_us"] = Percentile(micros, 0.5);
    state.counters["p99_us"] = Percentile(micros, 0.99);
    state.counters["links_read"] = static_cast<double>(linksRead) / static_cast<double>(std::max<u64>(calls, 1));
    state.counters["candidates"] = static_cast<double>(candidates) / static_cast<double>(std::max<u64>(calls, 1));
    state.counters["vehicles"] = static_cast<double>(vehicles.size());
    state.SetItemsProcessed(state.iterations());
}
void BM_NearbyLinksBerlinDensest(benchmark::State& state)
{
    NearbyLinksRanked(state, 0);
}
BENCHMARK(BM_NearbyLinksBerlinDensest)->Unit(benchmark::kMicrosecond);

void BM_NearbyLinksWestOakland(benchmark::State& state)
{
    NearbyLinksRanked(state, 1);
}
BENCHMARK(BM_NearbyLinksWestOakland)->Unit(benchmark::kMicrosecond);
} // namespace
