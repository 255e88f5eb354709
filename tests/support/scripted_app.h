// The application object on the headless display, running a test's script
// in each frame's tick (after the dialogs' ticks) with the frame number, on
// a device root with the packs made from data/ (ShippedAppRoot). The program
// folder is looked up once per process, so a test process has one such root.
#pragma once

#include "core/app_folder.h"
#include "platform/display.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/app/my_app.h"
#include "tests/support/shipped_data.h"
#include "tests/support/temp_dir.h"

#include <csignal>
#include <functional>
#include <memory>
#include <string>

// The device root with "app/loc.fpak", "app/common.fpak", "app/engine.fpak"
// and "app/splash.fpak"; empty when the packs could not be made.
inline const std::string& ShippedAppRoot()
{
    static TempDir dir;
    static const std::string root = [] {
        std::string error;
        if (!WriteShippedPacks(VQ_SOURCE_DIR, dir.Root(), error))
            return std::string();
        // The program folder is this root for the rest of the process.
        plat::SetDeviceRoot(dir.Root());
        GetAppFolder();
        return dir.Root();
    }();
    return root;
}

class ScriptedApp : public CMyApp
{
public:
    // The run catches SIGTERM and SIGINT as the program's quit: afterwards
    // they end the test process again, and one that ended this run ends the
    // process now, so that a test that runs too long under `timeout` (or
    // Ctrl+C) stops instead of going on with the next test.
    i32 RunApp()
    {
        const uint32_t signalsBefore = plat::QuitSignalCount();
        const i32 code = CMyApp::RunApp();
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        if (plat::QuitSignalCount() != signalsBefore)
            std::raise(SIGTERM);
        return code;
    }
    void OnTick(u32 elapsedMs) override
    {
        CMyApp::OnTick(elapsedMs);
        if (script)
            script(frame++);
    }
    std::function<void(int)> script;
    int frame = 0;
    // Given to the display before start-up: sees every frame presented.
    std::function<void(const plat::Display&)> onPresent;

protected:
    std::unique_ptr<plat::Display> CreateDisplay(const plat::DisplayOptions& options) override
    {
        std::unique_ptr<plat::Display> display = plat::Display::CreateHeadless(options);
        if (display && onPresent)
            display->SetPresentHook(onPresent);
        return display;
    }
};
