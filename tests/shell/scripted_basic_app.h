// The stand-in application on the headless display, running a test's script
// in each frame's tick (after the dialogs' ticks), with the frame number.
#pragma once

#include "platform/display.h"
#include "shell/basic_app.h"

#include <functional>
#include <memory>

class ScriptedBasicApp : public CBasicApp
{
public:
    void OnTick(u32 elapsedMs) override
    {
        CBasicApp::OnTick(elapsedMs);
        if (script)
            script(frame++);
    }
    std::function<void(int)> script;
    int frame = 0;

protected:
    std::unique_ptr<plat::Display> CreateDisplay(const plat::DisplayOptions& options) override
    {
        return plat::Display::CreateHeadless(options);
    }
};
