// The traffic message store: adding, removing and updating a message with
// 500 to 2,000 messages of 5 to 50 links in the store (goal: each below one
// frame, 16 ms), look-ups per second while the main thread writes, and the
// message list.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/temp_dir.h"
#include "platform/message_target.h"
#include "tests/traffic/fake_rds_library.h"
#include "tests/traffic/tmc_test_files.h"
#include "traffic/rds_tmc_receiver.h"

namespace
{
constexpr uint8_t kHigh = 13, kLow = 1;

// A started receiver over a road of `messages` locations of `links` links,
// fed every message once.
struct Store
{
    ScopedFakeLibrary lib;
    BenchTempDir dir;
    plat::MessageQueue queue;
    CRdsTmcReceiver receiver;

    Store(uint32_t messages, uint32_t links)
    {
        std::filesystem::create_directories(dir.Path("vqdb_data"));
        std::ofstream(dir.Path("vqdb_data/tmc.dat"), std::ios::binary) << ChainedRoadFile(messages + 1, links, kHigh, kLow);
        receiver.SetDataFolder(dir.Root(), nullptr);
        receiver.Driver().SetMessageQueue(&queue);
        receiver.Start();
        Post(kRdsMsgReady, 0);
        for (uint32_t h = 1; h <= messages + 1; h++)
        {
            TmcMessageRecord r;
            r.SetU8(kTmcRecKeyHigh, kHigh);
            r.SetU8(kTmcRecKeyLow, kLow);
            r.SetU16(kTmcRecLocation, static_cast<uint16_t>(h));
            r.SetU16(kTmcRecEvent, h % 2 ? 101 : 401);
            r.SetU8(kTmcRecClosure, h % 2 ? 0 : 1);
            lib.fake.records[h] = r;
        }
        for (uint32_t h = 1; h <= messages; h++)
            Post(kRdsMsgTmcAdded, h);
    }
    void Post(uint32_t message, int64_t value)
    {
        plat::PostToTarget(receiver.Driver().WindowId(), message, 0, value);
        plat::Message m;
        while (queue.Take(m))
            plat::DispatchTargetMessage(m);
    }
};

void TrafficAddRemove(benchmark::State& state)
{
    const uint32_t messages = static_cast<uint32_t>(state.range(0));
    Store store(messages, static_cast<uint32_t>(state.range(1)));
    const uint32_t extra = messages + 1;
    for (auto _ : state)
    {
        store.receiver.AddMessage(extra);
        store.receiver.RemoveMessage(extra);
    }
    state.SetLabel("one add and one remove");
}
BENCHMARK(TrafficAddRemove)->Args({500, 5})->Args({2000, 5})->Args({500, 50})->Args({2000, 50})
    ->Unit(benchmark::kMillisecond);

void TrafficUpdate(benchmark::State& state)
{
    Store store(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    for (auto _ : state)
        store.Post(kRdsMsgTmcUpdated, 1);
}
BENCHMARK(TrafficUpdate)->Args({500, 5})->Args({2000, 50})->Unit(benchmark::kMillisecond);

void TrafficLookupsWithWriter(benchmark::State& state)
{
    const uint32_t messages = 2000;
    Store store(messages, 5);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Another thread stands in for the main thread's writes (the store's
        // lock is the same), far more often than a station sends messages.
        while (!done)
        {
            store.receiver.AddMessage(messages + 1);
            store.receiver.RemoveMessage(messages + 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    uint32_t location = 1;
    for (auto _ : state)
    {
        float f = 0, b = 0;
        store.receiver.GetLinkFactors(location * 1000 + 2, f, b);
        benchmark::DoNotOptimize(store.receiver.GetUpdateClass(location * 1000 + 3));
        location = location % messages + 1;
    }
    done = true;
    writer.join();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(TrafficLookupsWithWriter);

void TrafficMessageList(benchmark::State& state)
{
    Store store(static_cast<uint32_t>(state.range(0)), 20);
    std::vector<TmcListEntry> list;
    for (auto _ : state)
        store.receiver.BuildMessageList(list);
    state.counters["rows"] = static_cast<double>(list.size());
}
BENCHMARK(TrafficMessageList)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
}
