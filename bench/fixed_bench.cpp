// Throughput of the fixed-point hot paths: products, table sines and chord
// distances run per vertex and per link on the drawing and routing paths.
#include "core/fixed.h"
#include "core/geo.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

void BM_FixedMultiply(benchmark::State& state)
{
    CFixed a(1.000123), b(-3.25);
    for (auto _ : state)
    {
        a = a * b;
        a += CFixed(7.5);
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixedMultiply);

void BM_FixedSin(benchmark::State& state)
{
    CFixed angle;
    const CFixed step(0.0123);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FixedSin(angle));
        angle += step;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixedSin);

void BM_GeoDistance(benchmark::State& state)
{
    std::vector<CGeoPoint> pts;
    for (int i = 0; i < 1024; i++)
        pts.emplace_back(173000000 + i * 3701, 41400000 - i * 2917);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(GeoDistance(pts[i & 1023], pts[(i + 1) & 1023]));
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeoDistance);

} // namespace
