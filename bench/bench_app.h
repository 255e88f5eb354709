// The application for the benchmarks that run it in-process: fresh on the
// headless display at 800 x 480 in a device root (the shipped packs, maybe
// with the kit's maps), without a saved configuration; and the report of
// keystroke times.
#pragma once

#include "platform/paths.h"
#include "platform/safe_file.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"
#include "tests/support/scripted_app.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// With maps (a folder of compiled maps): the root's map folder links to it,
// and the program starts in English with the day skin.
inline std::unique_ptr<ScriptedApp> NewBenchApp(const std::string& root, u32 idleWaitMs, u32 maxFrames,
                                                const std::string& maps = {})
{
    g_frameState = FrameState{};
    g_busyCount = 0;
    plat::SetDeviceRoot(root);
    SetDeviceScreenSize(800, 480);
    plat::RemoveFile(root + "/app/cvars.bin");
    auto app = std::make_unique<ScriptedApp>();
    FrameRunOptions options;
    options.headless = true;
    options.idleWaitMs = idleWaitMs;
    options.maxFrames = maxFrames;
    if (!maps.empty())
    {
        const std::filesystem::path data = std::filesystem::path(root) / "vqdb_data";
        std::filesystem::remove_all(data);
        std::filesystem::create_directory_symlink(maps, data);
        options.startSettings.push_back({CStr(u"skingDlg.autoDayNight"), CStr(u"false")});
        options.startSettings.push_back({CStr(u"langID"), CStr(u"9")});
    }
    app->SetRunOptions(options);
    return app;
}

// Keystroke times in milliseconds as counters: how many, p50, p99, max.
inline void ReportKeyTimes(benchmark::State& state, std::vector<double> times)
{
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) {
        return times[std::min(times.size() - 1, static_cast<size_t>(share * static_cast<double>(times.size())))];
    };
    state.counters["keys"] = static_cast<double>(times.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = times.back();
}
