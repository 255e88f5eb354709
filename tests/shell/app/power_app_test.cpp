// The power-notification thread of the running application on a power
// supply folder of the test's own: mains switched off reaches the map's
// battery icon, and the end of the run stops the thread.
#include "platform/power.h"
#include "navscreen/nav_dialog.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/temp_dir.h"

namespace
{
using PowerApp = AppTestBase;

TEST_F(PowerApp, APowerChangeReachesTheBatteryIconAndTheRunStopsTheThread)
{
    TempDir power;
    auto write = [&](const char* online, const char* capacity) {
        ASSERT_TRUE(power.WriteFile("ps/AC/type", "Mains\n"));
        ASSERT_TRUE(power.WriteFile("ps/AC/online", online));
        ASSERT_TRUE(power.WriteFile("ps/BAT0/type", "Battery\n"));
        ASSERT_TRUE(power.WriteFile("ps/BAT0/capacity", capacity));
    };
    write("1\n", "64\n");
    plat::SetPowerSupplyFolder(power.Path("ps"));
    app->m_powerPollMs = 20;
    SetMaxFrames(100000);
    const u32 start = plat::TickMs();
    int stage = 0;
    app->script = [&](int) {
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        const i32 shown = nav->GetMapView().GetRenderer().m_batteryLevel;
        if (stage == 0)
        {
            // The map screen on top reads the battery at its tick.
            ExecuteCommand(u"CloseMenu");
            EXPECT_TRUE(app->IsPowerThreadRunning());
            write("0\n", "64\n");
            stage = 1;
        }
        else if (stage == 1 && shown == 64)
        {
            EXPECT_GE(app->m_powerChanges.load(), 1u);
            write("1\n", "64\n");
            stage = 2;
        }
        else if (stage == 2 && shown == 111)
        {
            stage = 3;
            app->PostQuit(0);
        }
        if (plat::TickMs() - start > 10000)
        {
            ADD_FAILURE() << "stage " << stage << ", battery " << shown << ", changes " << app->m_powerChanges.load();
            app->PostQuit(0);
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(stage, 3);
    // OnExit asked the thread and waited for it.
    EXPECT_FALSE(app->IsPowerThreadRunning());
    plat::SetPowerSupplyFolder(std::string());
}
} // namespace
