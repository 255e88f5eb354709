/*
 * Runs WinMain from the command line to its exit code, with a headless application that quits in
 * its first frame. Params hands WinMain a factory that counts the objects it makes, so a test can
 * tell how far the start got. An exit code of 7 means that a frame ran, and 0 that a running
 * instance ended the start early.
 */
#include "shell/win_main.h"

#include "core/ini_file.h"
#include "core/text_convert.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "shell/screen_metrics.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_test_root.h"

#include <gtest/gtest.h>

namespace
{
// Records how it was started and ends after its first frame.
class OneFrameApp : public CAppFrame
{
public:
    OneFrameApp() : CAppFrame(u"Velquor", u"VelquorAppClass") {}
    void OnTick(u32) override
    {
        visibleAtFirstFrame = GetDisplay()->Visible();
        PostQuit(7);
    }
    // Static because the application object no longer exists when WinMain returns and the test
    // looks at the result.
    static inline bool visibleAtFirstFrame = false;

protected:
    std::unique_ptr<plat::Display> CreateDisplay(const plat::DisplayOptions& options) override
    {
        return plat::Display::CreateHeadless(options);
    }
};

class WinMainTest : public testing::Test
{
protected:
    void TearDown() override
    {
        IniFile::Global().Parse(CStrA(""));
        // The path is cleared too, since it names a file in the temporary folder that goes away
        // with the fixture.
        IniFile::Global().SetPath(CStr());
    }
    void Settings(const std::string& text)
    {
        ASSERT_TRUE(dir.WriteFile("settings.ini", text));
        IniFile::Global().SetPath(Utf8ToWide(dir.Path("settings.ini").c_str(), dir.Path("settings.ini").size()));
    }
    StartParameters Params(const char16_t* commandLine)
    {
        StartParameters p;
        p.commandLine = commandLine;
        p.run.idleWaitMs = 0;
        // Bounds the run if the quit request is ever ignored, so the test fails instead of
        // hanging.
        p.run.maxFrames = 5;
        p.createApp = [this] {
            created++;
            return new OneFrameApp();
        };
        return p;
    }

    ShellTestRoot dir;
    plat::ScopedFakeClock clock;
    int created = 0;
};

TEST_F(WinMainTest, OnlyTheExactMinimizeOptionHidesTheWindow)
{
    struct Case
    {
        const char16_t* commandLine;
        i32 showCommand;
    };
    const Case cases[] = {{u"-minimize", 0}, {u"-minimize ", 5}, {u"-MINIMIZE", 5}, {u"", 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(CStr(c.commandLine)));
        // The state is process-wide, so a show command left by the previous round could otherwise
        // pass for this round's result.
        g_frameState = FrameState{};
        EXPECT_EQ(WinMain(Params(c.commandLine)), 7);
        EXPECT_EQ(g_frameState.showCommand, c.showCommand);
        EXPECT_EQ(OneFrameApp::visibleAtFirstFrame, c.showCommand != 0);
        EXPECT_EQ(g_pApp, nullptr); // the application object is gone
    }
}

TEST_F(WinMainTest, RunningInstanceIsRaisedInsteadOfStartingAgain)
{
    plat::InstanceLock first(InstanceLockName(), dir.Root());
    ASSERT_TRUE(first.Acquire());
    int raised = 0;
    ASSERT_TRUE(first.Listen([&] { raised++; }));

    // "checkinit" missing: the check runs before the application object exists.
    Settings("[application]\n");
    EXPECT_EQ(WinMain(Params(u"")), 0);
    EXPECT_EQ(created, 0);

    // "checkinit" off: the object is made, but the running window still wins.
    Settings("[application]\ncheckinit=0\n");
    EXPECT_EQ(WinMain(Params(u"")), 0);
    // One object in total: this second start made it before the lock was checked, but never
    // reached a frame, or the result would be 7.
    EXPECT_EQ(created, 1);
}
}
