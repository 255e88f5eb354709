// The wait dialog and the splash screen copy their changes to the screen
// themselves, because their users keep the main thread busy. Here they run
// in the application with the packs made from data/, on the headless
// display and a fake clock; the display counts what reaches it.
#include "gui/dialog_manager.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

#include <functional>

namespace
{
class ScreenUpdates : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        SetMaxFrames(2);
    }
    // Screen updates so far.
    u32 Presents() { return app->GetDisplay()->PresentCount(); }
};
} // namespace

TEST_F(ScreenUpdates, SplashUpdatesAtMostEvery25Ms)
{
    std::vector<u32> updates;
    app->script = [&](int f) {
        if (f != 0)
            return;
        // Start-up has let go of its splash and the splash pack by now: the
        // test command mounts the pack again, and a splash of the test's own
        // reports from the start.
        ExecuteCommand(u"TestSplash 0 0 ~");
        CSplashDialog splash;
        splash.SetSkinName(u"splash");
        ASSERT_TRUE(ShowDialog(&splash));
        splash.SetSteps(0, 20);
        struct Call
        {
            u32 advanceMs;
            i32 percent;
        };
        // The first report at once; then one per 25 ms below 100 %; 100 %
        // always at once.
        // A report that changes nothing leaves nothing to copy.
        const Call calls[] = {{0, -1}, {10, -1}, {10, -1}, {5, -1}, {1, 30}, {24, 40}, {0, 100}, {0, 100}, {1, 50}};
        u32 before = Presents();
        for (const Call& c : calls)
        {
            clock.Advance(c.advanceMs);
            splash.SetProgress(CStr(u"~step"), c.percent);
            updates.push_back(Presents() - before);
            before = Presents();
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(updates, (std::vector<u32>{1, 0, 0, 1, 0, 1, 1, 0, 0}));
}

TEST_F(ScreenUpdates, WaitDialogUpdatesOnEveryChangeItTakes)
{
    std::vector<u32> updates;
    app->script = [&](int f) {
        if (f != 0)
            return;
        CWaitDialog& wait = app->GetWaitDialog();
        ASSERT_TRUE(ShowDialog(&wait));
        u32 before = Presents();
        auto note = [&] {
            updates.push_back(Presents() - before);
            before = Presents();
        };
        // Not started: a bar change within 200 ms of the show is dropped
        // without an update; later ones are shown at once.
        clock.Advance(100);
        wait.SetProgress(40);
        note();
        clock.Advance(100);
        wait.SetProgress(40);
        note();
        // Each message brings the bar back to 0 and updates the screen, even
        // when the text is the same.
        for (int i = 0; i < 3; i++)
        {
            wait.SetMessage(CStr(u"~Searching for GPS receivers"));
            note();
        }
        // Started, the bar's own steps are shown as they come (one per
        // 500 ms of frame time).
        wait.Start();
        BroadcastDialogTick(499);
        note();
        BroadcastDialogTick(1);
        note();
        EXPECT_EQ(wait.GetBarValue(), 10);
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(updates, (std::vector<u32>{0, 1, 1, 0, 0, 0, 1}));
}
