// The leg update with the junction item evaluator against the arrival-only
// default, on routes of the kit's maps (the Berlin district and West
// Oakland) planned once: each round lays one route's leg from scratch.
// Counters: junctions per route and node reads per junction (one; a
// roundabout's inner junctions read theirs for its exits, turning back on a
// link reads none).
#include "bench/kit_maps.h"
#include "routing/routing_state.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace navcon;

namespace
{
CGeoPoint GeoOf(const MapPoint& p)
{
    return CGeoPoint(p.y, p.x);
}

// One planned route: the leg plan stays in the state; its start and target.
struct PlannedRoute
{
    LinkMatch start;
    WaypointEntry target;
};

struct KitLegs : BenchKitMaps
{
    KitLegs()
    {
        if (!loaded)
            return;
        for (const MapCompileReport* report : {&berlin, &oakland})
        {
            std::vector<u32> all;
            for (const auto& [way, links] : report->wayLinks)
                all.insert(all.end(), links.begin(), links.end());
            for (size_t k = 0; k + 1 < 40 && !all.empty(); k += 2)
                pairs.emplace_back(all[(k * 7919u) % all.size()], all[((k + 1) * 7919u) % all.size()]);
        }
        ready = true;
    }

    // A routing state holding one planned route (its leg plan's result).
    std::unique_ptr<CRoutingState> Plan(u32 from, u32 to, PlannedRoute& route)
    {
        auto state = std::make_unique<CRoutingState>(&shapes, &networks, &service);
        state->m_routingContext.parameterFile = Utf8ToWide(CStrA(dir.Path("no-hl.cfg").c_str()));
        CLinkInfo a, b;
        if (!service.GetLinkInfo(from, a) || !service.GetLinkInfo(to, b) || a.polyline.empty() || b.polyline.empty())
            return nullptr;
        route.target.linkId = to;
        route.target.point = GeoOf(b.polyline.front()).ToVector();
        state->m_waypoints.push_back(route.target);
        state->m_legPlans.AddPlan(to, GeoOf(b.polyline.front()), 0, GeoOf(b.polyline.front()));
        route.start.linkId = from;
        route.start.location.position = GeoOf(a.polyline.front()).ToVector();
        route.start.location.quality = 3;
        route.start.speed = CFixed(10.0);
        LinkMatch match = route.start;
        std::map<u32, CFixed> totals, firstLegTotals;
        ManoeuvreGroup upcoming;
        RoutingResult result;
        u8 changed = 0, searched = 0;
        state->GetCanStartRouting()->Set();
        if (state->RunRouteSearch(match, route.start, totals, firstLegTotals, upcoming, changed, result, searched, 0) !=
            1)
            return nullptr;
        return state;
    }

    std::vector<std::pair<u32, u32>> pairs;
    bool ready = false;
};

KitLegs& Kit()
{
    static KitLegs kit;
    return kit;
}

// range(0): 1 with the junction evaluator (the routing state's default), 0
// with the arrival item alone.
void BM_LayKitLeg(benchmark::State& bench)
{
    KitLegs& kit = Kit();
    if (!kit.ready)
    {
        bench.SkipWithError("the kit's maps did not compile");
        return;
    }
    struct Planned
    {
        std::unique_ptr<CRoutingState> state;
        PlannedRoute route;
    };
    std::vector<Planned> planned;
    for (const auto& [from, to] : kit.pairs)
    {
        Planned p;
        p.state = kit.Plan(from, to, p.route);
        if (p.state)
            planned.push_back(std::move(p));
    }
    if (planned.empty())
    {
        bench.SkipWithError("no route planned");
        return;
    }
    const bool junctions = bench.range(0) != 0;
    u64 laid = 0, items = 0, links = 0, nodeReads = 0, described = 0;
    size_t next = 0;
    RouteLeg leg;
    for (auto _ : bench)
    {
        Planned& p = planned[next++ % planned.size()];
        CRoutingState& state = *p.state;
        if (!junctions)
            state.m_geometry.SetEvaluator(nullptr);
        const u64 readsBefore = state.m_manoeuvres.nodeReads;
        const u64 junctionsBefore = state.m_manoeuvres.junctions;
        leg = RouteLeg();
        state.m_legPlans.Rewind();
        WaypointEntry target = p.route.target;
        benchmark::DoNotOptimize(state.UpdateLegFromPlan(leg, CFixed(), target, p.route.start.linkId, 0));
        laid++;
        items += leg.itinerary.size();
        links += leg.segments.size();
        nodeReads += state.m_manoeuvres.nodeReads - readsBefore;
        described += state.m_manoeuvres.junctions - junctionsBefore;
    }
    const double n = static_cast<double>(laid ? laid : 1);
    bench.counters["links"] = static_cast<double>(links) / n;
    bench.counters["items"] = static_cast<double>(items) / n;
    bench.counters["routes"] = static_cast<double>(planned.size());
    if (junctions)
        bench.counters["node_reads_per_junction"] =
            described ? static_cast<double>(nodeReads) / static_cast<double>(described) : 0.0;
}
BENCHMARK(BM_LayKitLeg)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
