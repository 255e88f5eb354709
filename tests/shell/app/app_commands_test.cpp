// The application's commands and the end of a run: closing dialogs, the
// language, minimising, the quit question answered inside a command (whole
// frames run while the box waits), the quit work, and what the user is told
// when the run ends without it.
#include "gui/button.h"
#include "gui/dialog_manager.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "tests/shell/app/app_test_env.h"

namespace
{
using AppCommands = AppTest;

// Counts the ticks and idle steps that reach it.
class CountingDialog : public CDialog
{
public:
    CControl* GetControlByName(const CStr&) override { return nullptr; }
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

void Click(CDialog& dialog, const char16_t* name)
{
    auto* button = dynamic_cast<CButton*>(dialog.GetControlByName(CStr(name)));
    ASSERT_NE(button, nullptr) << "no button";
    button->OnClick();
}
} // namespace

TEST_F(AppCommands, DialogCommandsCloseEverythingButTheMainMenu)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        // Start-up ends on the main menu.
        ASSERT_EQ(GetTopDialog(), &app->GetMainMenu());
        ExecuteCommand(u"CloseSubDialog");
        EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
        ASSERT_TRUE(ShowDialog(FindDialog(CStr(u"skinTestDlg"))));
        ExecuteCommand(u"CloseSubDialog");
        EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
        // The map is under the menu.
        ExecuteCommand(u"CloseDialog");
        EXPECT_EQ(GetTopDialog(), app->GetNavDialog());
        ExecuteCommand(u"CloseDialog");
        EXPECT_TRUE(IsDialogStackEmpty());
        ExecuteCommand(u"CloseDialog"); // nothing left: nothing happens
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(app->frame, 3);
}

TEST_F(AppCommands, SetLangTakesAFolderCodeAndMinimizeHidesTheWindow)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(g_langID.Get(), 9); // no language in settings.ini
        ExecuteCommand(u"SetLang rus");
        EXPECT_EQ(g_langID.Get(), 25);
        ExecuteCommand(u"SetLang RUS"); // codes are exact: none
        EXPECT_EQ(g_langID.Get(), 0);
        ExecuteCommand(u"Minimize");
        EXPECT_TRUE(g_frameState.minimized);
        EXPECT_FALSE(app->GetDisplay()->Visible());
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// The frame's tick was empty, so no dialog ever ticked (the on-screen
// keyboard's backspace never repeated).
TEST_F(AppCommands, EveryDialogTicksAndIdlesEachFrameShownOrNot)
{
    CountingDialog hidden;
    app->script = [&](int) { clock.Advance(40); };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(hidden.ticks, 3);
    EXPECT_EQ(hidden.elapsedSum, 90u); // 0, then 40 and the tick's 5 ms sleep, twice
    EXPECT_EQ(hidden.idles, 3);
}

// The confirmation box could not wait inside a command: the frame refused
// to run a frame inside another, so the box answered at once.
TEST_F(AppCommands, QuitQuestionIsAnsweredInsideTheCommand)
{
    struct Case
    {
        const char* name;
        const char16_t* command;
        bool ask;             // the quit question (type 2) or a yes/no question
        const char16_t* answer; // the button the user presses; null: none
        bool quits;
        bool minimized;
    };
    const Case cases[] = {
        {"force", u"Quit FORCE", true, nullptr, true, false},
        {"quit", u"Quit", true, u"p2_btn0", true, false},
        {"minimise", u"Quit", true, u"p2_btn1", false, true},
        {"back", u"Quit", true, u"p2_btnBack", false, false},
        {"yes", u"Quit", false, u"YESButtonSmall", true, false},
        {"no", u"Quit", false, u"NOButtonSmall", false, false},
        // Nobody answers: the box waits until the run's frame limit ends it.
        {"unanswered", u"Quit", true, nullptr, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NewApp();
        SetMaxFrames(40);
        app->SetAskBeforeQuit(c.ask);
        int boxes = 0;
        bool minimized = false;
        app->script = [&](int f) {
            minimized = minimized || g_frameState.minimized;
            CConfirmDialog& box = app->GetConfirmDialog();
            if (f == 0)
                app->PostCommand(c.command);
            else if (box.IsOpen() && boxes++ == 0)
            {
                EXPECT_EQ(box.GetType(), c.ask ? 2 : 1);
                if (c.answer)
                    Click(box, c.answer);
            }
        };
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(app->IsQuitConfirmed(), c.quits);
        EXPECT_EQ(boxes > 0, std::u16string(c.command) == u"Quit");
        // The quit work closed every dialog and saved the configuration.
        EXPECT_EQ(IsDialogStackEmpty(), c.quits);
        EXPECT_EQ(plat::FileExists(RootPath("app/cvars.bin")), true);
        EXPECT_EQ(app->GetConfigPath().IsEmpty(), c.quits);
        EXPECT_EQ(minimized, c.minimized);
        // A run that quits ends well before the frame limit.
        EXPECT_EQ(app->frame < 20, c.quits);
        // The frames the box ran count towards the limit (the frame that ran
        // the command ends after them).
        EXPECT_LE(app->GetFrameCount(), 41u);
    }
}

TEST_F(AppCommands, ClosingTheWindowRunsTheQuitWork)
{
    SetMaxFrames(20);
    app->script = [&](int f) {
        if (f == 0)
            app->GetMessageQueue().Post(plat::kMsgQuit);
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_TRUE(app->IsQuitConfirmed());
    EXPECT_TRUE(IsDialogStackEmpty());
    EXPECT_LT(app->frame, 5);
}

// Any end of a run without the quit work used to show the warning that the
// system ended the program for lack of memory.
TEST_F(AppCommands, LowMemoryWarningOnlyAfterAShortage)
{
    struct Case
    {
        bool shortage;
        bool quit;
        bool warned;
    };
    const Case cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "shortage " << c.shortage << " quit " << c.quit);
        NewApp();
        SetMaxFrames(20);
        app->script = [&](int f) {
            if (f != 0)
                return;
            if (c.shortage)
                ExecuteCommand(u"LowMemory");
            if (c.quit)
                app->PostCommand(u"Quit FORCE");
        };
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(app->GetExitWarning().IsNotEmpty(), c.warned);
    }
}
