// The modal loops of the application and its first look at the messages:
// the tap that came before a box, the messages that must not be lost, the
// desktop's pressed control set aside and given back through nested loops,
// a modal dialog's result and its end with the program, and the rows of
// PreTranslateMessage.
#include "gui/desktop.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/screen_flags.h"
#include "navscreen/nav_dialog.h"
#include "platform/message_target.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

namespace
{
using ModalApp = AppTest;

plat::Message Pointer(u32 id, CPoint p)
{
    plat::Message m;
    m.id = id;
    m.x = p.x;
    m.y = p.y;
    return m;
}

// A tap queued just before the box is meant for the screen below and never
// reaches the box; a private message queued with it is still delivered.
TEST_F(ModalApp, ATapQueuedBeforeTheBoxDoesNotReachItButMessagesDo)
{
    SetMaxFrames(200);
    CPoint yes;
    int stage = 0;
    int openFrames = 0;
    int delivered = 0;
    plat::MessageTarget target;
    app->script = [&](int) {
        CConfirmDialog& box = app->GetConfirmDialog();
        if (box.IsOpen())
        {
            if (stage == 1 && openFrames++ == 0)
            {
                // Where YES is; a tap while the box is up answers it.
                CControl* button = box.GetControlByName(CStr(u"YESButtonSmall"));
                ASSERT_NE(button, nullptr);
                yes = button->GetScreenPos();
                yes.x += button->GetWidth() / 2;
                yes.y += button->GetHeight() / 2;
                app->GetMessageQueue().Post(Pointer(plat::kMsgPointerDown, yes));
                app->GetMessageQueue().Post(Pointer(plat::kMsgPointerUp, yes));
            }
            if (stage == 2 && ++openFrames == 1)
                EXPECT_EQ(app->RunConfirmBox(1, CStr(u"menu_quit_title"), 0, 0), -1) << "already open";
            if (stage == 2 && openFrames > 5)
                CloseTopDialog();
            return;
        }
        if (stage == 0)
        {
            stage = 1;
            ASSERT_TRUE(target.Register(app->GetMessageQueue(), [&](const plat::TargetMessage&) { delivered++; }));
            EXPECT_EQ(app->RunConfirmBox(1, CStr(u"menu_quit_title"), 0, 0), 1) << "the tap on YES answers";
            stage = 2;
            openFrames = 0;
            app->GetMessageQueue().Post(Pointer(plat::kMsgPointerDown, yes));
            app->GetMessageQueue().Post(Pointer(plat::kMsgPointerUp, yes));
            ASSERT_TRUE(plat::PostToTarget(target.Id(), 1, 0, 0));
            EXPECT_EQ(app->RunConfirmBox(1, CStr(u"menu_quit_title"), 0, 0), 0) << "the earlier tap is dropped";
            EXPECT_EQ(delivered, 1);
            stage = 3;
            app->PostQuit(0);
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(stage, 3);
}

// Each loop sets the pressed control aside and gives its own back: the
// inner loop's end leaves the outer loop's state, the outer's end the
// control. RunModalLoop returns the dialog's result.
TEST_F(ModalApp, NestedLoopsGiveTheCapturedControlBack)
{
    SetMaxFrames(200);
    int stage = 0;
    CControl* pressed = nullptr;
    app->script = [&](int) {
        CDesktop& desktop = CDesktop::Instance();
        CDialog& dialog = app->GetChoiceDialog();
        if (stage == 1 && IsDialogOpen(&dialog))
        {
            stage = 2;
            EXPECT_EQ(desktop.GetCaptured(), nullptr);
            desktop.SetCaptured(&app->GetMainMenu().GetLeftButton());
            const i32 answer = app->RunConfirmBox(1, CStr(u"menu_quit_title"), 0, 0);
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(desktop.GetCaptured(), &app->GetMainMenu().GetLeftButton()) << "the inner loop gives back";
            desktop.SetCaptured(nullptr);
            dialog.SetModalResult(7);
            CloseTopDialog();
            return;
        }
        if (stage == 2 && app->GetConfirmDialog().IsOpen())
        {
            EXPECT_EQ(desktop.GetCaptured(), nullptr);
            CloseTopDialog();
            return;
        }
        if (stage != 0)
            return;
        stage = 1;
        pressed = &app->GetMainMenu().GetBackButton();
        desktop.SetCaptured(pressed);
        EXPECT_EQ(app->RunModalLoop(&dialog), 7);
        EXPECT_EQ(desktop.GetCaptured(), pressed);
        desktop.SetCaptured(nullptr);
        stage = 3;
        app->PostQuit(0);
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(stage, 3);
}

// A dialog already on top is not shown again; the loop ends when the
// program ends.
TEST_F(ModalApp, ModalLoopOfTheTopDialogEndsWithTheProgram)
{
    SetMaxFrames(200);
    int stage = 0;
    size_t depth = 0;
    app->script = [&](int) {
        CDialog& dialog = app->GetChoiceDialog();
        if (stage == 1)
        {
            EXPECT_EQ(OpenDialogStack().size(), depth);
            stage = 2;
            g_frameState.closing = true;
            return;
        }
        if (stage != 0)
            return;
        ShowDialog(&dialog);
        depth = OpenDialogStack().size();
        dialog.SetModalResult(3);
        stage = 1;
        EXPECT_EQ(app->RunModalLoop(&dialog), 3);
        EXPECT_EQ(stage, 2);
        g_frameState.closing = false;
        CloseTopDialog();
        app->PostQuit(0);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(ModalApp, PreTranslateMessageRows)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        ExecuteCommand(u"MainMenu");
        ASSERT_EQ(GetTopDialog(), &app->GetMainMenu());
        struct Case
        {
            bool smartphone;
            u32 key;
            i64 modifiers;
            bool handled;
        };
        const Case cases[] = {
            {true, plat::kVkDown, 0, true},  {true, plat::kVkRight, 0, true}, {true, plat::kVkTab, 0, true},
            {true, plat::kVkTab, 1, true},   {false, plat::kVkDown, 0, false}, {true, 4, 0, false},
            {true, 'A', 0, false},
        };
        for (const Case& c : cases)
        {
            g_frameState.smartphone = c.smartphone;
            g_bSmartphone = c.smartphone ? 1 : 0;
            plat::Message m;
            m.id = plat::kMsgKeyDown;
            m.wParam = c.key;
            m.lParam = c.modifiers;
            i64 result = 0;
            EXPECT_EQ(app->PreTranslateMessage(m, result), c.handled) << c.smartphone << " " << c.key;
        }
        g_frameState.smartphone = false;
        g_bSmartphone = 0;
        // A resize lays the map out again and goes on to the frame.
        ASSERT_NE(app->GetNavDialog(), nullptr);
        plat::Message resize;
        resize.id = plat::kMsgResize;
        resize.x = 800;
        resize.y = 480;
        i64 result = 0;
        EXPECT_FALSE(app->PreTranslateMessage(resize, result));
        // The routing thread's message: its results are published here.
        plat::Message routing;
        routing.id = kMsgRoutingEvents;
        EXPECT_TRUE(app->PreTranslateMessage(routing, result));
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// With the screen locked only the lock screen takes presses.
TEST_F(ModalApp, LockedScreenPassesPressesOnlyToTheLockScreen)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        plat::Message press = Pointer(plat::kMsgPointerDown, CPoint{10, 10});
        EXPECT_FALSE(app->FilterLockedInput(press)) << "not locked: the frame decides";
        g_frameState.screenLocked = true;
        CDialog* lock = &app->GetLockScreenDialog();
        EXPECT_FALSE(app->FilterLockedInput(press)) << "another dialog on top";
        ShowDialog(lock);
        EXPECT_TRUE(app->FilterLockedInput(press));
        EXPECT_TRUE(app->FilterLockedInput(Pointer(plat::kMsgPointerUp, CPoint{10, 10})));
        CloseTopDialog();
        g_frameState.screenLocked = false;
    };
    EXPECT_EQ(app->RunApp(), 0);
}
} // namespace
