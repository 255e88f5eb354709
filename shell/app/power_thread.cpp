// The power-notification thread: it stands for the system's power
// notifications by watching the power status and the suspended time
// (platform/power.h) and tells the navigation screen to read the battery
// again at its next tick. It touches only the screen's battery request,
// under the screen's lock, and stops on its stop event: OnExit asks it and
// waits a bounded time.
//
// Here: the power-notification thread over platform/power.h's PowerWatcher: a
// status change or a resume asks the map screen for the battery; OnExit stops
// it, bounded.
#include "shell/app/my_app.h"

#include "core/log.h"
#include "platform/power.h"

void CMyApp::StartPowerThread()
{
    if (m_powerThread.Running() || !m_navDialog)
        return;
    m_powerTarget = m_navDialog.get();
    m_powerThread.Start(
        [this] {
            plat::PowerWatcher watcher;
            while (watcher.WaitForPowerChange(m_powerThread.StopEvent(), m_powerPollMs.load()))
            {
                if (CNavDialog* screen = m_powerTarget.load())
                    screen->RequestBatteryRefresh();
                m_powerChanges++;
            }
        },
        "power");
}

bool CMyApp::StopPowerThread()
{
    if (!m_powerThread.Running())
    {
        m_powerTarget = nullptr;
        return true;
    }
    m_powerThread.RequestStop();
    if (!m_powerThread.Join(kPowerStopWaitMs))
    {
        LogPrintf("The power-notification thread did not end within %u ms\n", kPowerStopWaitMs);
        return false;
    }
    m_powerTarget = nullptr;
    return true;
}
