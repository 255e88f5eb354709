// The wait dialog and the splash screen copy their changes to the screen
// themselves, because their users keep the main thread busy. Here they run
// in the stand-in application with the packs made from data/, on the
// headless display and a fake clock; the display counts what reaches it.
#include "dialogs/menus/menu_screens.h"
#include "gui/dialog_manager.h"
#include "platform/clock.h"
#include "shell/command.h"
#include "tests/shell/scripted_basic_app.h"
#include "tests/shell/shell_test_root.h"
#include "tests/support/shipped_data.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// One device root with the packs for the whole run: the program folder is
// looked up once per process.
const std::string& PackRoot()
{
    static TempDir dir;
    static const std::string root = [] {
        std::string error;
        return WriteShippedPacks(VQ_SOURCE_DIR, dir.Root(), error) ? dir.Root() : std::string();
    }();
    return root;
}

class ScreenUpdates : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(PackRoot().empty());
        plat::SetDeviceRoot(PackRoot());
        SetDeviceScreenSize(800, 480);
        auto part = std::make_unique<CMenuScreens>();
        screens = part.get();
        app.AddPart(std::move(part));
        FrameRunOptions o;
        o.headless = true;
        o.idleWaitMs = 0;
        o.maxFrames = 2;
        app.SetRunOptions(o);
    }

    // Screen updates so far.
    u32 Presents() { return app.GetDisplay()->PresentCount(); }

    ShellTestRoot root;
    plat::ScopedFakeClock clock;
    ScriptedBasicApp app;
    CMenuScreens* screens = nullptr;
};
} // namespace

TEST_F(ScreenUpdates, SplashUpdatesAtMostEvery25Ms)
{
    std::vector<u32> updates;
    app.script = [&](int f) {
        if (f != 0)
            return;
        CSplashDialog& splash = screens->GetSplashDialog();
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
    EXPECT_EQ(app.RunApp(), 0);
    EXPECT_EQ(updates, (std::vector<u32>{1, 0, 0, 1, 0, 1, 1, 0, 0}));
}

TEST_F(ScreenUpdates, WaitDialogUpdatesOnEveryChangeItTakes)
{
    std::vector<u32> updates;
    app.script = [&](int f) {
        if (f != 0)
            return;
        CWaitDialog& wait = screens->GetWaitDialog();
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
    EXPECT_EQ(app.RunApp(), 0);
    EXPECT_EQ(updates, (std::vector<u32>{0, 1, 1, 0, 0, 0, 1}));
}

TEST_F(ScreenUpdates, StandInReachesTheScreensByNameAndCommand)
{
    app.script = [&](int f) {
        if (f == 0)
        {
            for (const char16_t* name : {u"confirmDlg", u"msgboxDlg", u"waitDlg", u"choiceDlg", u"splashDlg"})
                EXPECT_NE(FindDialog(CStr(name)), nullptr);
            ExecuteCommand(u"TestConfirm 2 2 0 ~Leave?");
            EXPECT_EQ(GetTopDialog(), &screens->GetConfirmDialog());
            EXPECT_EQ(screens->GetConfirmDialog().GetType(), 2);
            EXPECT_EQ(screens->GetConfirmDialog().GetPanel(), 2);
            ExecuteCommand(u"TestWait cancel Loading");
            EXPECT_EQ(GetTopDialog(), &screens->GetWaitDialog());
            EXPECT_EQ(screens->GetWaitDialog().GetMessage(), u"Loading");
            EXPECT_TRUE(screens->GetWaitDialog().IsAnimating());
            ExecuteCommand(u"TestSplash -1 1 one");
            EXPECT_EQ(screens->GetSplashDialog().GetStep(), 1);
            EXPECT_TRUE(screens->GetSplashDialog().IsLogoVisible());
            ExecuteCommand(u"TestChoice 2");
            EXPECT_FALSE(screens->GetChoiceDialog().GetButton(2)->IsVisible());
        }
    };
    EXPECT_EQ(app.RunApp(), 0);
}
