// The application's tick, in-process on the headless display with the
// shipped packs:
// - an idle frame: one turn of the main loop with nothing to do (the tick's
//   closing 5 ms sleep included; its CPU time beside it);
// - the per-second step with 1,000 favourites of an alerting set around the
//   vehicle (the two proximity checks of the step);
// - the CPU share of an idle headless run of ten seconds (the frames' own
//   idle wait of 20 ms as in the program), as a figure.
#include "bench/bench_app.h"
#include "core/text_convert.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"
#include "tests/support/scripted_app.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <random>

namespace
{
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::unique_ptr<ScriptedApp> NewApp(u32 idleWaitMs)
{
    return NewBenchApp(ShippedAppRoot(), idleWaitMs, /*maxFrames=*/100000000);
}

// One iteration is one idle frame of the running application.
void BM_IdleFrame(benchmark::State& state)
{
    if (ShippedAppRoot().empty())
    {
        state.SkipWithError("the shipped packs could not be made");
        return;
    }
    auto app = NewApp(/*idleWaitMs=*/0);
    double cpu = 0;
    int frames = 0;
    bool measuring = false;
    app->script = [&](int f) {
        // Start-up settles first; the measured frames call this again.
        if (f < 10 || measuring)
            return;
        measuring = true;
        const double before = CpuSeconds();
        for (auto _ : state)
        {
            app->PumpNestedFrame();
            frames++;
        }
        cpu = CpuSeconds() - before;
        app->PostQuit(0);
    };
    app->RunApp();
    if (frames > 0)
        state.counters["cpu_ms_per_frame"] = cpu * 1000.0 / frames;
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);

// One iteration is one per-second step with the vehicle among 1,000
// favourites of one alerting set (about a kilometre around it).
void BM_PerSecondStepAmongFavourites(benchmark::State& state)
{
    if (ShippedAppRoot().empty())
    {
        state.SkipWithError("the shipped packs could not be made");
        return;
    }
    auto app = NewApp(/*idleWaitMs=*/0);
    constexpr i32 kLat = 52 * 3600000 + 1548000; // 52.43 degrees
    constexpr i32 kLon = 13 * 3600000 + 1872000; // 13.52 degrees
    constexpr i32 kSpread = 36000;               // 0.01 degree
    app->script = [&](int f) {
        if (f != 0)
            return;
        CFavoritesDb* db = app->GetFavorites().GetDb(CStr(u"bench"));
        if (!db)
        {
            state.SkipWithError("no favourites set");
            app->PostQuit(0);
            return;
        }
        db->SetAudible(true);
        db->Exec("begin transaction");
        std::mt19937 random(7);
        std::uniform_int_distribution<i32> offset(-kSpread, kSpread);
        for (int i = 0; i < 1000; i++)
        {
            FavoriteRecord record;
            record.name.Format(u"place %d", i);
            record.lat = kLat + offset(random);
            record.lon = kLon + offset(random);
            db->AddFavorite(record);
        }
        db->Exec("commit transaction");
        CGpsFix fix;
        fix.mask = FIX_POSITION | FIX_TYPE | FIX_SPEED;
        fix.fixType = 2;
        fix.latitude = 52.43f;
        fix.longitude = 13.52f;
        fix.speed = 10;
        app->TakeGpsFix(fix);
        for (auto _ : state)
            app->UpdateNavigationState();
        app->PostQuit(0);
    };
    app->RunApp();
}
BENCHMARK(BM_PerSecondStepAmongFavourites)->Unit(benchmark::kMicrosecond);

// Ten seconds of an idle headless run; the figure is the process's CPU time
// over the wall time.
void BM_IdleRunCpuShare(benchmark::State& state)
{
    if (ShippedAppRoot().empty())
    {
        state.SkipWithError("the shipped packs could not be made");
        return;
    }
    for (auto _ : state)
    {
        auto app = NewApp(/*idleWaitMs=*/20);
        double share = 0;
        std::chrono::steady_clock::time_point start;
        double cpuStart = 0;
        app->script = [&](int f) {
            if (f == 10)
            {
                start = std::chrono::steady_clock::now();
                cpuStart = CpuSeconds();
            }
            if (f <= 10)
                return;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (wall >= 10.0)
            {
                share = (CpuSeconds() - cpuStart) / wall;
                app->PostQuit(0);
            }
        };
        app->RunApp();
        state.counters["cpu_share_percent"] = share * 100.0;
    }
}
BENCHMARK(BM_IdleRunCpuShare)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace
