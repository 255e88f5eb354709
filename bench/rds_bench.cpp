// The receiver library's decoding: group lines read and decoded per second,
// over the broadcast of a busy station (200 messages). A real station sends
// 11.4 groups a second, so anything above a few thousand is plenty.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "traffic/rds_broadcast.h"
#include "traffic/rds_decoder.h"
#include "traffic/rds_groups.h"

namespace
{
void RdsDecodeBroadcast(benchmark::State& state)
{
    std::vector<std::string> lines;
    for (const TimedRdsGroup& g : MakeRdsBroadcast(SampleRdsScenario(200)))
        lines.push_back(FormatRdsGroup(g.group));
    size_t messages = 0;
    for (auto _ : state)
    {
        RdsDecoder decoder([](uint32_t, int64_t) {});
        uint32_t now = 1000;
        decoder.BeginSession(now);
        for (const std::string& text : lines)
        {
            const RdsLine line = ParseRdsLine(text);
            decoder.Feed(line.group, now);
            now += 88;
        }
        decoder.Tick(now);
        messages = decoder.Messages().size();
        benchmark::DoNotOptimize(messages);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
    state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(RdsDecodeBroadcast)->Unit(benchmark::kMillisecond);
}
