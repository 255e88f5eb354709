// The route editor's look at the roads, per point on the kit's Berlin map:
// FindRouteLocation (a route point snapped for navigation start) and
// DescribePosition (a new point's street text), each with the road network's
// cell cache emptied before every point (cold) and kept (warm). Points 30 m
// beside the middles of the map's links, spread over the map. Reported: the
// time per point and the link records read per point.
#include "bench/kit_maps.h"
#include "dialogs/route/route_editor_dialog.h"
#include "navcon/nav_controller.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr size_t kMaxPoints = 256;
constexpr double kBesideMetres = 30.0;

class Kit : public BenchKitMaps
{
public:
    Kit()
    {
        if (!loaded)
            return;
        std::vector<CGeoPoint> all;
        for (const auto& [way, ids] : berlin.wayLinks)
        {
            for (u32 id : ids)
            {
                CLinkInfo info;
                if (service.GetLinkInfo(id, info) != 1 || info.polyline.empty())
                    continue;
                const MapPoint m = info.polyline[info.polyline.size() / 2];
                // About 30 m north of the link's middle point.
                all.push_back(CGeoPoint(m.y + static_cast<i32>(kBesideMetres * 3600000.0 / 111319.49), m.x));
            }
        }
        for (size_t k = 0; k < kMaxPoints && !all.empty(); k++)
            points.push_back(all[k * all.size() / std::min(all.size(), kMaxPoints)]);
        controller = std::make_unique<navcon::CNavController>(&shapes, &networks, &service);
        editor.navController = controller.get();
        editor.network = &service;
        loaded = !points.empty();
    }

    std::unique_ptr<navcon::CNavController> controller;
    CRouteEditorDialog editor;
    std::vector<CGeoPoint> points;
};

Kit& TheKit()
{
    static Kit kit;
    return kit;
}

template <class Op>
void PerPoint(benchmark::State& state, Op op)
{
    Kit& kit = TheKit();
    if (!kit.loaded)
    {
        state.SkipWithError(kit.error.empty() ? "no points" : kit.error.c_str());
        return;
    }
    const bool cold = state.range(0) == 0;
    u64 linksRead = 0;
    // The controller's link search counts what it reads.
    const_cast<navcon::LinkSearchContext&>(kit.controller->GetLinkSearchContext()).linksRead = &linksRead;
    size_t i = 0;
    u64 calls = 0;
    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            kit.service.FlushCellCache(true);
            state.ResumeTiming();
        }
        op(kit, kit.points[i]);
        i = (i + 1) % kit.points.size();
        calls++;
    }
    const_cast<navcon::LinkSearchContext&>(kit.controller->GetLinkSearchContext()).linksRead = nullptr;
    state.counters["links_read"] = calls ? static_cast<double>(linksRead) / static_cast<double>(calls) : 0;
    state.SetLabel(cold ? "cold" : "warm");
}

void BM_FindRouteLocation(benchmark::State& state)
{
    PerPoint(state, [](Kit& kit, const CGeoPoint& point) {
        navcon::LinkCandidate candidate;
        benchmark::DoNotOptimize(kit.editor.FindRouteLocation(point, &candidate));
    });
}
BENCHMARK(BM_FindRouteLocation)->Arg(0)->Arg(1);

void BM_DescribePosition(benchmark::State& state)
{
    PerPoint(state, [](Kit& kit, const CGeoPoint& point) {
        benchmark::DoNotOptimize(kit.editor.DescribePosition(point.lat, point.lon, 64.0));
    });
}
BENCHMARK(BM_DescribePosition)->Arg(0)->Arg(1);
} // namespace
