// Throughput of the fixed-point hot paths (products, table sines and chord
// distances run per vertex and per link on the drawing and routing paths) and
// of decoding a data-file block, which every address lookup may wait on.
#include "core/data_file.h"
#include "core/fixed.h"
#include "core/geo.h"
#include "tools/datafile/data_file_writer.h"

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

// A block of street-like records (a u32 and a short name each), unpacked
// size in KiB as the argument.
void BM_DecodeLzmaBlock(benchmark::State& state)
{
    std::vector<uint8_t> records;
    for (uint32_t i = 0; records.size() < static_cast<size_t>(state.range(0)) * 1024; i++)
    {
        const std::string name = "Street " + std::to_string(i * 7919 % 10007);
        for (int b = 0; b < 4; b++)
            records.push_back(static_cast<uint8_t>((i * 2654435761u) >> (8 * b)));
        records.insert(records.end(), name.begin(), name.end());
    }
    std::vector<uint8_t> packed;
    if (!PackLzmaBlock(records.data(), records.size(), packed))
    {
        state.SkipWithError("packing failed");
        return;
    }
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        if (!DecodeLzmaBlock(packed.data(), packed.size(), static_cast<uint32_t>(records.size()), out))
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_DecodeLzmaBlock)->Arg(4)->Arg(64)->Arg(512);

} // namespace
