// A device root of its own for one test, with the frame's process-wide state
// (frame state, busy count, screen metrics, instance lock) as at program
// start while it lives, and put back when it goes.
#pragma once

#include "platform/paths.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"
#include "shell/shell_services.h"
#include "tests/support/temp_dir.h"

class ShellTestRoot : public TempDir
{
public:
    ShellTestRoot()
    {
        ResetFrame();
        ResetScreenMetrics();
        SetDeviceScreenSize(480, 272);
        plat::SetDeviceRoot(Root());
        SetInstanceLockFolder(Root());
    }
    ~ShellTestRoot()
    {
        SetInstanceLockFolder("");
        plat::SetDeviceRoot(plat::ProgramFolder());
        ResetFrame();
    }

private:
    static void ResetFrame()
    {
        g_frameState = FrameState{};
        g_busyCount = 0;
    }
};
