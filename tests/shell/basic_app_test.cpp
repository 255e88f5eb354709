// The stand-in application object's commands, on the headless display and a
// device root without packs.
#include "shell/basic_app.h"

#include "gui/dialog_manager.h"
#include "gui/localize.h"
#include "platform/clock.h"
#include "shell/command.h"
#include "tests/shell/scripted_basic_app.h"
#include "tests/shell/shell_test_root.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The dialog the main menu will be.
class MenuDialog : public CDialog
{
public:
    CControl* GetControlByName(const CStr&) override { return nullptr; }
};

// Counts the ticks and idle steps that reach it.
class CountingDialog : public MenuDialog
{
public:
    void OnTick(u32 elapsed) override
    {
        ticks++;
        elapsedSum += elapsed;
    }
    void OnIdle() override { idles++; }
    int ticks = 0;
    int idles = 0;
    u32 elapsedSum = 0;
};

class BasicApp : public testing::Test
{
protected:
    void SetUp() override
    {
        FrameRunOptions o;
        o.headless = true;
        o.idleWaitMs = 0;
        o.maxFrames = 3;
        app.SetRunOptions(o);
    }
    ShellTestRoot dir;
    plat::ScopedFakeClock clock;
    ScriptedBasicApp app;
};

TEST_F(BasicApp, DialogCommandsCloseEverythingButTheMainMenu)
{
    MenuDialog menu;
    RegisterDialog(&menu, u"mainDlg");
    app.script = [&](int f) {
        if (f != 0)
            return;
        CDialog* skinTest = FindDialog(CStr(u"skinTestDlg"));
        ASSERT_EQ(skinTest, &app.GetSkinTestDialog());
        ASSERT_TRUE(ShowDialog(&menu));
        ExecuteCommand(u"CloseSubDialog");
        EXPECT_EQ(GetTopDialog(), &menu);
        ASSERT_TRUE(ShowDialog(skinTest));
        ExecuteCommand(u"CloseSubDialog");
        EXPECT_EQ(GetTopDialog(), &menu);
        ExecuteCommand(u"CloseDialog");
        EXPECT_TRUE(IsDialogStackEmpty());
        ExecuteCommand(u"CloseDialog"); // nothing left: nothing happens
    };
    EXPECT_EQ(app.RunApp(), 0);
    EXPECT_EQ(app.frame, 3);
}

TEST_F(BasicApp, SetLangTakesAFolderCodeAndMinimizeHidesTheWindow)
{
    const i32 saved = g_langID.Get();
    app.script = [&](int f) {
        if (f == 0)
        {
            EXPECT_EQ(g_langID.Get(), 9); // no language in settings.ini
            ExecuteCommand(u"SetLang rus");
            EXPECT_EQ(g_langID.Get(), 25);
            ExecuteCommand(u"SetLang RUS"); // codes are exact: none
            EXPECT_EQ(g_langID.Get(), 0);
            ExecuteCommand(u"Minimize");
            EXPECT_TRUE(g_frameState.minimized);
            EXPECT_FALSE(app.GetDisplay()->Visible());
        }
    };
    EXPECT_EQ(app.RunApp(), 0);
    g_langID.Set(saved);
}

TEST_F(BasicApp, QuitEndsTheRunWithoutAsking)
{
    app.script = [&](int f) {
        if (f == 0)
            app.PostCommand(u"Quit");
    };
    FrameRunOptions o = app.GetRunOptions();
    o.maxFrames = 100;
    app.SetRunOptions(o);
    EXPECT_EQ(app.RunApp(), 0);
    // Posted in the first frame, run in the second; the window closes in the third.
    EXPECT_EQ(app.frame, 2);
}

// The frame's tick was empty, so no dialog ever ticked (the on-screen
// keyboard's backspace never repeated).
TEST_F(BasicApp, EveryDialogTicksAndIdlesEachFrameShownOrNot)
{
    CountingDialog hidden;
    app.script = [&](int) { clock.Advance(40); };
    EXPECT_EQ(app.RunApp(), 0);
    EXPECT_EQ(hidden.ticks, 3);
    EXPECT_EQ(hidden.elapsedSum, 80u); // 0, then 40 twice
    EXPECT_EQ(hidden.idles, 3);
}
}

TEST_F(BasicApp, PartsStartAfterItsOwnScreensInTheOrderGiven)
{
    struct Part : public IAppPart
    {
        Part(std::vector<int>& log, int id) : m_log(log), m_id(id) {}
        void InitInstance() override
        {
            // The stand-in's own screens are registered by then.
            if (FindDialog(CStr(u"skinTestDlg")))
                m_log.push_back(m_id);
        }
        std::vector<int>& m_log;
        int m_id;
    };
    std::vector<int> log;
    app.AddPart(std::make_unique<Part>(log, 1));
    app.AddPart(nullptr); // ignored
    app.AddPart(std::make_unique<Part>(log, 2));
    EXPECT_EQ(app.RunApp(), 0);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}
