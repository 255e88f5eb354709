// The application for the benchmarks that run it in-process: fresh on the
// headless display at 800 x 480 in a device root (the shipped packs, maybe
// with the kit's maps), without a saved configuration.
#pragma once

#include "platform/paths.h"
#include "platform/safe_file.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"
#include "tests/support/scripted_app.h"

#include <memory>
#include <string>

inline std::unique_ptr<ScriptedApp> NewBenchApp(const std::string& root, u32 idleWaitMs, u32 maxFrames)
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
    app->SetRunOptions(options);
    return app;
}
