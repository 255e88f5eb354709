/*
 * Runs the application frame headless on a fake clock and checks the order in which it starts,
 * pumps messages, runs commands, ticks, repaints and exits. TestFrame logs the frame's callbacks
 * in `events` and lets each tick run the test's script with the frame number. A script posts
 * messages or changes the global g_frameState, and what follows is usually seen one frame later,
 * because a frame pumps its queue before it ticks. The later fixture puts a recording control on
 * the desktop to see which input gets that far. The desktop, the dialog stack and the settings are
 * shared by all tests in the process, so several tests put back what they change.
 */
#include "shell/app_frame.h"

#include "core/text_convert.h"
#include "gps/gps_fix.h"
#include "gui/app_hooks.h"
#include "gui/desktop.h"
#include "gui/dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/graphics.h"
#include "gui/keyboard_dialog.h"
#include "gui/keyboard_layout.h"
#include "gui/localize.h"
#include "gui/resource_locator.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "shell/command.h"
#include "shell/screen_metrics.h"
#include "shell/shell_services.h"
#include "tests/gui/loc_test_util.h"
#include "tests/shell/shell_test_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// UTF-8 text lets the expected values be plain string literals and keeps failure messages
// readable.
std::string N(const CStr& s)
{
    return WideToUtf8String(s);
}

using Strings = std::vector<std::string>;

// An application object that records what the frame does with it. Each
// frame's tick runs the test's script for that frame.
class TestFrame : public CAppFrame
{
public:
    // The idle wait of 0 keeps the loop from waiting in real time, and the limit of 10 frames ends
    // a run whose script never quits. The clock is held by reference, so it has to outlive the
    // frame.
    explicit TestFrame(plat::ScopedFakeClock& clock) : CAppFrame(u"Velquor", u"VelquorAppClass"), m_clock(clock)
    {
        FrameRunOptions o;
        o.headless = true;
        o.idleWaitMs = 0;
        o.maxFrames = 10;
        SetRunOptions(o);
    }

    // The handlers are registered here because the start commands run after this call and
    // OnInitDone, and have to find them.
    void InitInstance() override
    {
        events.push_back("InitInstance");
        RegisterCommand(u"Log", MakeDelegate(this, &TestFrame::OnLog));
        RegisterCommand(u"Again", MakeDelegate(this, &TestFrame::OnAgain));
        RegisterCommand(u"Chain", MakeDelegate(this, &TestFrame::OnChain));
        RegisterCommand(u"Quit", MakeDelegate(this, &TestFrame::OnQuit));
        RegisterCommand(u"Modal", MakeDelegate(this, &TestFrame::OnModal));
    }
    void OnInitDone() override { events.push_back("InitDone"); }
    void OnBeforeExit() override { events.push_back("BeforeExit"); }
    void OnExit() override { events.push_back("Exit"); }
    // The frame number is the count of ticks before this one, so the first is 0. Both records are
    // made before the script runs, so a script already finds its own tick in `ticks` and `events`.
    void OnTick(u32 elapsed) override
    {
        const int frame = static_cast<int>(ticks.size());
        ticks.push_back(elapsed);
        events.push_back("tick" + std::to_string(frame));
        if (script)
            script(frame);
    }
    void OnScreenSizeChanged(i32 w, i32 h) override
    {
        events.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    // The rectangle may be null, and such a paint is not recorded.
    void OnPaint(const CRect* r) override
    {
        if (r)
            paints.push_back(*r);
    }
    // The answer decides whether the message goes on: false refuses it. Each question is logged,
    // so a test can also count how often it was asked.
    bool FilterLockedInput(const plat::Message& m) override
    {
        events.push_back("filter " + std::to_string(m.id));
        return allowLockedInput;
    }
    // Ids from kMsgUser up are left out, so `seen` holds just the platform's input and window
    // messages. Returning false leaves the message to the frame, which the desktop tests need for
    // input to reach their controls.
    bool PreTranslateMessage(const plat::Message& m, i64&) override
    {
        if (m.id < plat::kMsgUser)
            seen.push_back(m.id);
        return false;
    }

    void OnLog(const CStr& a) { events.push_back("Log:" + N(a)); }
    // Posts itself from inside its own handler. If the pump ran such a posting in the same frame,
    // the loop would never get to the tick.
    void OnAgain(const CStr&)
    {
        events.push_back("Again");
        PostCommand(u"Again");
    }
    // With "Chain c" this posts "Log c" while the pump is busy, which shows when a command posted
    // by a command gets its turn.
    void OnChain(const CStr& a)
    {
        events.push_back("Chain");
        PostCommand((u"Log " + a).GetString());
    }
    // "Quit 3" arrives with the argument "3", and the run then ends with exit code 3.
    void OnQuit(const CStr& a)
    {
        i32 code = 0;
        ParseIntAuto(a, code);
        PostQuit(code);
    }
    // Stands in for a modal loop started by a command. The handler runs inside the pump, so the
    // first PumpMessages is refused. Clearing inPump lets the second one run a whole nested frame,
    // and the flag is set again because the outer pump is still at work when the handler returns.
    void OnModal(const CStr&)
    {
        events.push_back(PumpMessages() ? "nested while in pump" : "refused while in pump");
        g_frameState.inPump = false;
        PumpMessages();
        g_frameState.inPump = true;
        events.push_back("modal end");
    }

    std::function<void(int)> script;
    Strings events;
    std::vector<u32> ticks;
    std::vector<u32> sleeps;
    std::vector<CRect> paints;
    std::vector<u32> seen;
    bool allowLockedInput = false;

protected:
    // No real window is made, and the tests can read the presented pixels from the display.
    std::unique_ptr<plat::Display> CreateDisplay(const plat::DisplayOptions& options) override
    {
        return plat::Display::CreateHeadless(options);
    }
    // Moves the fake clock instead of sleeping, so the test loses no time and the next tick still
    // reports the slept milliseconds as elapsed.
    void SleepWhileInactive(u32 ms) override
    {
        sleeps.push_back(ms);
        m_clock.Advance(ms);
    }

private:
    plat::ScopedFakeClock& m_clock;
};

// The screen-size changes the application object was told of.
Strings SizeEvents(const TestFrame& frame)
{
    Strings sizes;
    for (const std::string& e : frame.events)
    {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (e.rfind("size", 0) == 0)
            sizes.push_back(e);
    }
    return sizes;
}

class AppFrame : public testing::Test
{
protected:
    // Changes just the frame limit and keeps the other options, so Start or a test's own options
    // may be set before it. The exit code is checked here for every caller.
    void Run(int frames, int expectedExit = 0)
    {
        FrameRunOptions o = frame.GetRunOptions();
        o.maxFrames = frames;
        frame.SetRunOptions(o);
        EXPECT_EQ(frame.RunApp(), expectedExit);
    }
    // Appends to the commands already in the options, so a second call adds to the first. It has
    // to come before the run.
    void Start(std::initializer_list<const char16_t*> commands)
    {
        FrameRunOptions o = frame.GetRunOptions();
        for (const char16_t* c : commands)
            o.startCommands.push_back(CStr(c));
        frame.SetRunOptions(o);
    }
    // The display's pixels are 16 bits each, stored row by row: on a display 480 wide, (10, 20) is
    // index 20 * 480 + 10 = 9610. The point must lie inside the display, as the index is not
    // checked.
    u16 PixelOnScreen(i32 x, i32 y)
    {
        const plat::Display* d = frame.GetDisplay();
        return d->Frame()[static_cast<size_t>(y) * static_cast<size_t>(d->Width()) + static_cast<size_t>(x)];
    }

    // The order of these members matters: the frame is built last and destroyed first, so the
    // directory and the clock it works with exist for its whole life.
    ShellTestRoot dir;
    plat::ScopedFakeClock clock;
    TestFrame frame{clock};
};

TEST_F(AppFrame, StartUpFramesAndExitInOrder)
{
    Start({u"Log a", u"Chain c", u"Log b"});
    Run(2);
    // "Log b" was already queued and runs in frame 0, while "Log c", posted by the running Chain,
    // waits for frame 1. That is why it stands after tick0.
    EXPECT_EQ(frame.events, (Strings{"InitInstance", "InitDone", "Log:a", "Chain", "Log:b", "tick0", "Log:c", "tick1",
                                     "BeforeExit", "Exit"}));
    EXPECT_FALSE(g_frameState.hasWindow);
    EXPECT_FALSE(g_frameState.starting);
}

TEST_F(AppFrame, CommandThatPostsItselfRunsOncePerFrame)
{
    Start({u"Again"});
    Run(3);
    EXPECT_EQ(frame.events,
              (Strings{"InitInstance", "InitDone", "Again", "tick0", "Again", "tick1", "Again", "tick2", "BeforeExit",
                       "Exit"}));
    // The handler run in frame 2 posted itself once more, and that posting is still waiting when
    // the loop ends.
    EXPECT_TRUE(frame.HasPostedCommands());
}

TEST_F(AppFrame, TickGetsTheElapsedMilliseconds)
{
    // Time added in one tick is reported by the next: 16 in frame 0 shows in frame 1. The 30 of
    // frame 1 are dropped by the reset, so frame 2 gets 0, and the 25 of frame 2 show in frame 3.
    frame.script = [&](int f) {
        if (f == 0)
            clock.Advance(16);
        if (f == 1)
        {
            g_frameState.resetFrameClock = true; // after a long operation
            clock.Advance(30);
        }
        if (f == 2)
            clock.Advance(25);
    };
    Run(4);
    EXPECT_EQ(frame.ticks, (std::vector<u32>{0, 16, 0, 25}));
}

TEST_F(AppFrame, InactiveApplicationSleepsAndPaintsNothing)
{
    // A message posted in a tick is handled by the next frame's pump, so the application is
    // inactive in frames 1 and 2 and active again in frame 3.
    frame.script = [&](int f) {
        if (f == 0)
            frame.GetMessageQueue().Post(plat::kMsgActivate, 0);
        if (f == 1)
        {
            EXPECT_FALSE(g_frameState.active);
            AddDirtyRect(CRect{0, 0, 10, 10});
        }
        if (f == 2)
        {
            // While inactive the rectangle stays with the frame state and is not passed on to the
            // window, so nothing is lost and nothing is painted.
            EXPECT_FALSE(g_frameState.dirtyRect.IsEmpty());
            EXPECT_TRUE(frame.GetInvalidRect().IsEmpty());
            frame.GetMessageQueue().Post(plat::kMsgActivate, 1);
        }
        if (f == 3)
        {
            EXPECT_TRUE(g_frameState.active);
        }
    };
    Run(4);
    // Frames 1 and 2 end inactive and sleep; the sleep moves the clock on.
    EXPECT_EQ(frame.sleeps, (std::vector<u32>{500, 500}));
    // Frame 1 ticks before it sleeps and still sees 0. Frames 2 and 3 each see the 500 ms slept at
    // the end of the frame before.
    EXPECT_EQ(frame.ticks, (std::vector<u32>{0, 0, 500, 500}));
    EXPECT_TRUE(g_frameState.dirtyRect.IsEmpty()); // handed over once active again
}

TEST_F(AppFrame, DirtyRectangleIsPresentedInTheNextFrame)
{
    const CRect red{10, 20, 30, 25};
    u32 presentsBefore = 0;
    frame.script = [&](int f) {
        CGraphics& g = CGraphics::Instance();
        if (f == 0)
        {
            g.FillRect(red, 0xFFFF0000);
            g.NotifyRectChanged(red); // reaches AddDirtyRect
            EXPECT_EQ(g_frameState.dirtyRect, red);
            // Taken before frame 0 hands the rectangle over. The paint comes in frame 1's pump,
            // before its tick, so the count is one higher by then.
            presentsBefore = frame.GetDisplay()->PresentCount();
        }
        if (f == 1)
        {
            EXPECT_TRUE(g_frameState.dirtyRect.IsEmpty());
            EXPECT_EQ(frame.GetDisplay()->PresentCount(), presentsBefore + 1);
        }
    };
    Run(2);
    // Full red, 0xFFFF0000, becomes 0xF800 in the display's 16 bits, the five red bits on top. The
    // right and bottom edges are exclusive: column 29 and row 24 are still red, column 30 is not.
    EXPECT_EQ(PixelOnScreen(10, 20), 0xF800);
    EXPECT_EQ(PixelOnScreen(29, 24), 0xF800);
    EXPECT_EQ(PixelOnScreen(30, 24), 0x0000);
    EXPECT_EQ(PixelOnScreen(9, 20), 0x0000);
    ASSERT_FALSE(frame.paints.empty());
    EXPECT_EQ(frame.paints.front(), red);
}

TEST_F(AppFrame, SkippedFramesKeepTheDirtyRectangle)
{
    std::vector<size_t> paintsSeen;
    frame.script = [&](int f) {
        // Read at the top of each tick, so the value tells how many paints came before that tick.
        paintsSeen.push_back(frame.paints.size());
        if (f == 0)
        {
            AddDirtyRect(CRect{0, 0, 4, 4});
            g_frameState.skipInvalidateCount = 1;
        }
        if (f == 1)
        {
            EXPECT_FALSE(g_frameState.dirtyRect.IsEmpty());
            EXPECT_EQ(g_frameState.skipInvalidateCount, 0);
        }
    };
    Run(3);
    // Frame 0 skips; frame 1 hands the rectangle over; frame 2 paints it.
    EXPECT_EQ(paintsSeen, (std::vector<size_t>{0, 0, 1}));
    EXPECT_EQ(frame.paints, std::vector<CRect>{(CRect{0, 0, 4, 4})});
}

TEST_F(AppFrame, QuitEndsTheLoopWithItsExitCode)
{
    Start({u"Quit 3", u"Log same frame"});
    Run(10, 3);
    // Quitting does not cut the frame short: the rest of the queue and the tick still run, and the
    // loop ends after them, well before the limit of 10.
    EXPECT_EQ(frame.events, (Strings{"InitInstance", "InitDone", "Log:same frame", "tick0", "BeforeExit", "Exit"}));
}

TEST_F(AppFrame, ClosingTheWindowEndsTheLoop)
{
    frame.script = [&](int f) {
        if (f == 1)
            frame.CloseMainWindow();
    };
    Run(10, 0);
    // The window is closed during tick 1, and no third tick follows.
    EXPECT_EQ(frame.ticks.size(), 2u);
}

TEST_F(AppFrame, NestedFrameOfAModalLoopRunsTheRestOfTheQueue)
{
    Start({u"Modal", u"Log b"});
    Run(2); // the nested frame counts
    // The nested frame takes "Log b" from the queue and makes tick0 before the handler finishes.
    // The outer frame then ticks as frame 1, which uses up the limit of 2.
    EXPECT_EQ(frame.events, (Strings{"InitInstance", "InitDone", "refused while in pump", "Log:b", "tick0",
                                     "modal end", "tick1", "BeforeExit", "Exit"}));
}

TEST_F(AppFrame, PostedTextsFromAnotherThreadAllRunInOrder)
{
    constexpr int kCount = 2000;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (int i = 0; i < kCount; i++)
        {
            const std::string text = "Log " + std::to_string(i);
            frame.PostCommand(Utf8ToWide(text.c_str(), text.size()));
        }
        done = true;
    });
    frame.script = [&](int) {
        // The order of the two tests matters. `done` is set after the last post, so once it reads
        // true an empty queue is final. Asked the other way round, the queue could be empty for a
        // moment, the remaining posts and `done` could follow, and the run would quit with
        // commands still waiting.
        if (done && !frame.HasPostedCommands())
            frame.PostQuit(0);
        std::this_thread::yield();
    };
    // The limit is far above what the run needs and is there so that a lost command ends in a
    // failed check and not in an endless loop.
    Run(1000000);
    // A std::thread that is destroyed while joinable ends the program, so the join comes before
    // any ASSERT that could leave the test.
    poster.join();
    Strings logs;
    for (const std::string& e : frame.events)
    {
        if (e.rfind("Log:", 0) == 0)
            logs.push_back(e);
    }
    // An ASSERT, because the loop below indexes `logs` up to kCount.
    ASSERT_EQ(logs.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; i++)
        ASSERT_EQ(logs[static_cast<size_t>(i)], "Log:" + std::to_string(i));
}

TEST_F(AppFrame, EmptyTextsAreNotQueued)
{
    // Posting works before the run has begun. A null or empty text leaves the queue empty, while a
    // real one waits there.
    frame.PostCommand(nullptr);
    frame.PostCommand(u"");
    EXPECT_FALSE(frame.HasPostedCommands());
    frame.PostCommand(u"Log x");
    EXPECT_TRUE(frame.HasPostedCommands());
}

TEST_F(AppFrame, LockedScreenFiltersInput)
{
    frame.script = [&](int f) {
        plat::MessageQueue& q = frame.GetMessageQueue();
        if (f == 0)
        {
            // The lock is set in tick 0, so the messages posted here meet it in frame 1's pump
            // while allowLockedInput is still false. The release posted in tick 1 is handled in
            // frame 2, after the answer has changed.
            g_frameState.screenLocked = true;
            q.Post(plat::kMsgKeyDown, 'A');
            plat::Message press;
            press.id = plat::kMsgPointerDown;
            press.x = 7;
            press.y = 9;
            q.Post(press);
            plat::Message move;
            move.id = plat::kMsgPointerMove;
            q.Post(move);
        }
        if (f == 1)
        {
            frame.allowLockedInput = true;
            q.Post(plat::kMsgPointerUp);
        }
    };
    Run(3);
    // The key and the refused press never reach the application; moves pass unfiltered.
    EXPECT_EQ(frame.seen, (std::vector<u32>{plat::kMsgPointerMove, plat::kMsgPointerUp}));
    EXPECT_EQ(g_frameState.lastPressX, 0); // the release recorded its own position
    Strings filters;
    for (const std::string& e : frame.events)
    {
        if (e.rfind("filter", 0) == 0)
            filters.push_back(e);
    }
    // Four messages were posted under the lock but the application was asked twice, so not each of
    // them is put to it.
    EXPECT_EQ(filters.size(), 2u);
}

TEST_F(AppFrame, BusyWindowIgnoresMessages)
{
    frame.script = [&](int f) {
        if (f == 0)
        {
            // The key "A" is pumped in frame 1 while the window counts as busy and is dropped, not
            // kept for later: the single entry in `seen` is the "B" posted after the count went
            // back to 0.
            g_busyCount = 1;
            frame.GetMessageQueue().Post(plat::kMsgKeyDown, 'A');
        }
        if (f == 1)
        {
            g_busyCount = 0;
            frame.GetMessageQueue().Post(plat::kMsgKeyDown, 'B');
        }
    };
    Run(3);
    EXPECT_EQ(frame.seen, std::vector<u32>{plat::kMsgKeyDown});
}

TEST_F(AppFrame, ScreenshotHotZoneTakesAScreenshotOnRelease)
{
    frame.script = [&](int f) {
        plat::MessageQueue& q = frame.GetMessageQueue();
        plat::Message m;
        if (f == 0)
        {
            // The zone reaches from (60, 2) to (105, 30), both corners included. The press and the
            // first release use exactly these corners, and the last release is one pixel too far
            // right.
            g_frameState.screenshotButton = true;
            m.id = plat::kMsgPointerDown;
            m.x = 60; // the zone's bounds count as inside
            m.y = 2;
            q.Post(m);
            m.id = plat::kMsgPointerUp;
            m.x = 105;
            m.y = 30;
            q.Post(m);
            m.x = 106; // outside
            q.Post(m);
        }
    };
    Run(2);
    // The listing is compared whole, so a second picture caused by the release at x = 106 would
    // fail the test.
    EXPECT_EQ(plat::ListDirectory(dir.Path("Screens")), (Strings{"!scr.tmp", "vlq_0000.bmp"}));
    // A BMP file has a 14-byte file header and a 40-byte info header, 54 in all. Four bytes for
    // each of the 480 * 272 pixels follow, which makes 522294 bytes.
    EXPECT_EQ(dir.ReadFile("Screens/vlq_0000.bmp").size(), 54u + 480 * 272 * 4);
}

TEST_F(AppFrame, ScreenshotButtonIsDrawnOverTheFrameOnly)
{
    frame.script = [&](int f) {
        if (f == 0)
        {
            g_frameState.screenshotButton = true;
            AddDirtyRect(CRect{0, 0, 480, 272});
        }
    };
    Run(2);
    // The outline's corner is inverted on the screen; the back buffer stays black.
    EXPECT_EQ(PixelOnScreen(60, 2), 0xFFFF);
    // Reads the same pixel, row 2 and column 60, from the back buffer. The row is found by the
    // stride, which need not equal the width.
    EXPECT_EQ(CGraphics::Instance().GetBackBuffer()[2 * CGraphics::Instance().GetStridePixels() + 60], 0);
}

TEST_F(AppFrame, DeviceScreenSizeChangeRelaysOutOnce)
{
    frame.script = [&](int f) {
        if (f == 0)
            SetDeviceScreenSize(800, 480);
    };
    Run(3);
    // Three frames run but the change is reported once, so the later frames do not take the same
    // size for a new one.
    EXPECT_EQ(SizeEvents(frame), Strings{"size 800x480"});
    EXPECT_EQ(g_frameState.screenWidth, 800);
    EXPECT_EQ(N(GetLayoutSuffix()), "_tl");
    EXPECT_EQ(CGraphics::Instance().GetWidth(), 800);
}

TEST_F(AppFrame, SettingChangeWithoutResetOnlyResizesTheSurfaces)
{
    frame.script = [&](int f) {
        if (f == 0)
            frame.GetMessageQueue().Post(kMsgSettingChange, 0);
        if (f == 1)
            frame.GetMessageQueue().Post(kMsgSettingChange, kSettingChangeReset);
    };
    Run(3);
    // The first message carries no reset flag and causes no report. The second does so although
    // the size is still 480x272: the flag, not a different size, brings the new layout.
    EXPECT_EQ(SizeEvents(frame), Strings{"size 480x272"});
}

TEST_F(AppFrame, FullScreenIsRefreshedEvery3000MsOfFrameTime)
{
    frame.script = [&](int) { clock.Advance(1000); };
    Run(8);
    // Elapsed sums 0, 1000, … : the accumulator reaches 3000 at frames 3 and 6.
    EXPECT_EQ(frame.GetFullScreenRefreshCount(), 2u);
}

TEST_F(AppFrame, SecondStartRaisesTheRunningWindow)
{
    bool asked = false;
    frame.script = [&](int f) {
        plat::Display* d = frame.GetDisplay();
        if (f == 0)
        {
            // Hidden first, so that a visible window later can be put down to the second start's
            // request.
            d->Show(false);
            plat::InstanceLock second(InstanceLockName(), dir.Root());
            EXPECT_FALSE(second.Acquire());
            asked = second.AskHolderToRaise();
        }
        if (f > 0 && d->Visible())
            frame.PostQuit(0);
        // Real time has to pass here, since the request arrives from outside the loop and the fake
        // clock does not wait for it. With 400 frames of at least 5 ms the test allows it about
        // two seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    FrameRunOptions o = frame.GetRunOptions();
    o.maxFrames = 400;
    frame.SetRunOptions(o);
    // This goes through Run, not RunApp as in the fixture's helper. The second lock's failed
    // Acquire shows that the run holds the instance lock.
    EXPECT_EQ(frame.Run(), 0);
    EXPECT_TRUE(asked);
    // Fewer ticks than the limit prove that the raised window ended the run.
    EXPECT_LT(frame.ticks.size(), 400u);
}

// A control on the desktop that records the input and painting it gets.
class Probe : public CControl
{
public:
    void Paint() override { events.push_back("paint"); }
    void OnMouseDown(const CPoint& p) override { events.push_back(Point("down", p)); }
    void OnMouseUp(const CPoint& p) override { events.push_back(Point("up", p)); }
    void OnMouseMove(const CPoint& p) override { events.push_back(Point("move", p)); }
    // The character is logged as its number, since std::to_string takes a char16_t as an integer:
    // "x" with Shift gives "char 120 1".
    void PreviewChar(char16_t c, i32 m) override
    {
        events.push_back("char " + std::to_string(c) + " " + std::to_string(m));
    }
    void PreviewKeyDown(i32 key, i32 m) override
    {
        events.push_back("key " + std::to_string(key) + " " + std::to_string(m));
    }
    static std::string Point(const char* what, const CPoint& p)
    {
        return std::string(what) + " " + std::to_string(p.x) + "," + std::to_string(p.y);
    }
    Strings events;
};

// What a probe got besides painting.
Strings Input(const Probe& probe)
{
    Strings input;
    for (const std::string& e : probe.events)
    {
        // Paints are left out because their number and place among the input depend on what
        // happens to be dirty.
        if (e != "paint")
            input.push_back(e);
    }
    return input;
}

class AppFrameDesktop : public AppFrame
{
protected:
    void Attach(const CRect& rect)
    {
        probe.SetParent(&CDesktop::Instance());
        probe.SetRect(rect);
    }
    // The desktop is a singleton that outlives the fixture, so the probe is taken off it before it
    // is destroyed as a member.
    void TearDown() override
    {
        probe.SetParent(nullptr);
        AppFrame::TearDown();
    }
    // wParam carries the character, the key or the held button, and lParam the modifier keys.
    // Keyboard messages pass 0, 0 as their position.
    void Post(u32 id, i32 x, i32 y, u64 wParam = 0, i64 lParam = 0)
    {
        plat::Message m;
        m.id = id;
        m.x = x;
        m.y = y;
        m.wParam = wParam;
        m.lParam = lParam;
        frame.GetMessageQueue().Post(m);
    }
    Probe probe;
};

TEST_F(AppFrameDesktop, PointerInputReachesTheDesktopInItsCoordinates)
{
    frame.script = [&](int f) {
        if (f == 0)
        {
            Attach(CRect{100, 100, 200, 200});
            Post(plat::kMsgPointerDown, 120, 130);
            Post(plat::kMsgPointerMove, 125, 135, /*button held=*/1);
            Post(plat::kMsgPointerMove, 126, 136, /*button held=*/0);
            Post(plat::kMsgPointerUp, 300, 10); // released elsewhere: the press stays captured
        }
    };
    Run(2);
    // Positions are relative to the control's corner at (100, 100): 120,130 becomes 20,30. The
    // move without a held button does not arrive. The release at 300,10 lies outside, yet the
    // control that took the press still gets it as 200,-90.
    EXPECT_EQ(Input(probe), (Strings{"down 20,30", "move 25,35", "up 200,-90"}));
}

TEST_F(AppFrameDesktop, ScreenshotButtonKeepsItsPressFromTheDesktop)
{
    frame.script = [&](int f) {
        if (f == 0)
        {
            // The probe covers the whole screen, so a press or release that got past the
            // screenshot button would be recorded.
            Attach(CRect{0, 0, 480, 272});
            g_frameState.screenshotButton = true;
            Post(plat::kMsgPointerDown, 61, 3); // in the hot zone
            Post(plat::kMsgPointerUp, 200, 200); // outside: a release without a press
        }
    };
    Run(2);
    for (const std::string& e : probe.events)
        EXPECT_TRUE(e == "paint") << e;
    EXPECT_FALSE(plat::DirectoryExists(dir.Path("Screens")));
}

TEST_F(AppFrameDesktop, CharactersAlwaysAndKeysOnlyOnASmartphoneReachTheControls)
{
    frame.script = [&](int f) {
        if (f == 0)
        {
            Attach(CRect{0, 0, 10, 10});
            Post(plat::kMsgChar, 0, 0, 'x', plat::kModShift);
            Post(plat::kMsgChar, 0, 0, 0);
            Post(plat::kMsgKeyDown, 0, 0, 'A');
        }
        if (f == 1)
        {
            // Set in tick 1, after the first "A" was pumped, so that key is missing from the
            // result while the same key with Ctrl arrives.
            g_frameState.smartphone = true;
            Post(plat::kMsgKeyDown, 0, 0, 'A', plat::kModCtrl);
            Post(plat::kMsgKeyDown, 0, 0, kVkF8);
            Post(plat::kMsgKeyDown, 0, 0, kVkF9);
            Post(plat::kMsgKeyDown, 0, 0, kVkKeepAwake);
        }
    };
    Run(3);
    // The zero character is dropped. On a smartphone kVkF8 arrives as character 8, the backspace,
    // while kVkF9 and kVkKeepAwake arrive as keys 32 and 9, the codes of space and tab.
    EXPECT_EQ(Input(probe), (Strings{"char 120 1", "key 65 4", "char 8 0", "key 32 0", "key 9 0"}));
}

TEST_F(AppFrameDesktop, ControlsArePaintedWhereTheDesktopIsDirty)
{
    size_t paintsAtStart = 0;
    frame.script = [&](int f) {
        if (f == 0)
        {
            Attach(CRect{0, 0, 10, 10});
            // Drops whatever attaching the probe recorded, so that the count below belongs to
            // InvalidateRect alone.
            probe.events.clear();
            CDesktop::Instance().InvalidateRect(0, 0, 5, 5);
            paintsAtStart = probe.events.size();
        }
    };
    Run(3);
    EXPECT_EQ(paintsAtStart, 0u);
    // Invalidating does not paint at once, and the dirty area is painted a single time although
    // two more frames run.
    EXPECT_EQ(probe.events, Strings{"paint"});
    EXPECT_TRUE(CDesktop::Instance().GetDirtyRect().IsEmpty());
}

// Takes Enter while it is on top.
class EnterDialog : public CDialog
{
public:
    CControl* GetControlByName(const CStr&) override { return nullptr; }
    // Returning true takes the key, so it does not go on to the controls.
    bool OnEnterKey() override
    {
        enters++;
        return true;
    }
    int enters = 0;
};

// Changes "a" to "b" and cancels "c" before the controls see them.
class CharFilter : public CTrackable
{
public:
    // The character comes by reference and the change is what the controls get. Setting it to 0
    // makes the frame drop it.
    void OnChar(char16_t& c)
    {
        if (c == u'a')
            c = u'b';
        else if (c == u'c')
            c = 0;
    }
};

TEST_F(AppFrameDesktop, EnterGoesToTheTopDialogAndTypedCharactersToTheFilterFirst)
{
    EnterDialog dialog;
    CharFilter filter;
    CSignal::Connect(frame.m_onKeyboardChar, MakeDelegate(&filter, &CharFilter::OnChar));
    frame.script = [&](int f) {
        if (f == 0)
        {
            Attach(CRect{0, 0, 10, 10});
            for (char16_t c : {u'a', u'c', u'\r'})
                Post(plat::kMsgChar, 0, 0, c);
        }
        if (f == 1)
        {
            // Opened after the first Enter was handled. That one found no dialog and went to the
            // probe as character 13, while both the carriage return and the line feed posted below
            // go to the dialog.
            OpenDialogStack().push_back(&dialog);
            Post(plat::kMsgChar, 0, 0, u'\r');
            Post(plat::kMsgChar, 0, 0, u'\n');
        }
    };
    Run(3);
    // The stack is global and would keep a pointer to the local dialog after the test.
    OpenDialogStack().clear();
    EXPECT_EQ(Input(probe), (Strings{"char 98 0", "char 13 0"}));
    EXPECT_EQ(dialog.enters, 2);
}

TEST_F(AppFrame, GuiReachesTheCommandQueueThroughItsHooks)
{
    EXPECT_EQ(GetAppFrameHooks() != nullptr, true);
    frame.script = [&](int f) {
        if (f == 0)
        {
            // A queued command waits for the next frame's pump while RunCommand runs its text at
            // once, so "Log:now" comes before "Log:queued" although it was asked for later. The
            // empty text runs nothing.
            QueueCommand(CStr(u"Log queued"));
            EXPECT_TRUE(HasQueuedCommands());
            RunCommand(CStr(u"Log now"));
            RunCommand(CStr());
        }
    };
    Run(2);
    EXPECT_EQ(frame.events, (Strings{"InitInstance", "InitDone", "tick0", "Log:now", "Log:queued", "tick1",
                                     "BeforeExit", "Exit"}));
}

TEST_F(AppFrame, ClosingADialogSkipsTheNextRepaint)
{
    frame.script = [&](int f) {
        if (f == 0)
        {
            // The hook raises the same counter that a test above sets by hand, so one repaint
            // hand-over is put off.
            GetAppFrameHooks()->AddRepaintSkip();
            EXPECT_EQ(g_frameState.skipInvalidateCount, 1);
        }
    };
    Run(2);
    EXPECT_EQ(g_frameState.skipInvalidateCount, 0); // a later frame took it off
}

TEST_F(AppFrame, KeyboardTemplateChoiceIsKeptAndSignalledOnChange)
{
    struct Watcher : CTrackable
    {
        int changes = 0;
        void OnChange(CVar&) { changes++; }
    } watcher;
    const i32 savedType = g_keybLayoutType.Get();
    const i32 savedMode = g_keyboardMode;
    // A known starting point, set before the watcher is connected so that it does not count. The
    // step to type 1 is then a real change.
    SelectKeyboardTemplate(0, 0);
    CConnectionPtr connection(CSignal::Connect(g_keybLayoutType.m_onChanged, MakeDelegate(&watcher, &Watcher::OnChange)));
    SelectKeyboardTemplate(1, 0);
    SelectKeyboardTemplate(1, 1); // only the mode changes: no signal
    SelectKeyboardTemplate(1, 1);
    EXPECT_EQ(g_keybLayoutType.Get(), 1);
    EXPECT_EQ(g_keyboardMode, 1);
    EXPECT_EQ(watcher.changes, 1);
    // Cut before the saved type is put back, which could signal the watcher again.
    connection.Disconnect();
    g_keybLayoutType.Set(savedType);
    g_keyboardMode = savedMode;
}

TEST(AppFrameHooks, NothingWithoutAFrame)
{
    {
        plat::ScopedFakeClock clock;
        // The frame lives just for this block. Its hooks go with it, and a text queued afterwards
        // is dropped without an error.
        TestFrame frame(clock);
    }
    EXPECT_EQ(GetAppFrameHooks(), nullptr);
    QueueCommand(CStr(u"Log x"));
    EXPECT_FALSE(HasQueuedCommands());
}

TEST_F(AppFrame, LoadedTextsOfAChosenLanguageSetTheTextDirection)
{
    int directionRuns = 0;
    struct Counter : CTrackable
    {
        int* runs;
        void OnRtl(const CStr&) { (*runs)++; }
    } counter;
    counter.runs = &directionRuns;
    RegisterCommand(u"RTLAction", MakeDelegate(&counter, &Counter::OnRtl));
    const i32 saved = g_langID.Get();
    // With language 0, none chosen, the signal must not run the command. Setting 9 loads texts and
    // so raises the signal by itself, which gives the first run; the explicit signal after it
    // gives the second.
    g_langID.Set(0);
    CSignal::EmitNoArgs(OnTextsLoaded());
    EXPECT_EQ(directionRuns, 0);
    g_langID.Set(9); // choosing a language loads its texts
    EXPECT_EQ(directionRuns, 1);
    CSignal::EmitNoArgs(OnTextsLoaded());
    EXPECT_EQ(directionRuns, 2);
    g_langID.Set(saved);
}

TEST_F(AppFrame, ScreenLayoutGivesTheLocatorItsSuffix)
{
    SetDeviceScreenSize(800, 480);
    // A wrong suffix on purpose: finding "_tl" afterwards proves that the run sets it from the
    // screen size.
    ResourceLocator::Instance().SetLayoutSuffix(CStr(u"_x"));
    Run(1);
    EXPECT_EQ(N(ResourceLocator::Instance().GetLayoutSuffix()), "_tl");
    EXPECT_EQ(CDesktop::Instance().GetSkinFiles(), &ResourceLocator::Instance());
    EXPECT_EQ(CDesktop::Instance().GetRect(), (CRect{0, 0, 800, 480}));
}

// Counts the language changes it is told of.
class LanguageDialog : public CDialog
{
public:
    CControl* GetControlByName(const CStr&) override { return nullptr; }
    void OnLanguageChanged() override { changes++; }
    int changes = 0;
};

TEST_F(AppFrame, StartDialogsAreShownAndTheTypedTextTakesTheCharacterPath)
{
    LanguageDialog below;
    LanguageDialog above;
    for (LanguageDialog* dialog : {&below, &above})
        dialog->SetParent(&CDesktop::Instance()); // as a loaded skin leaves it
    RegisterDialog(&below, u"belowDlg");
    RegisterDialog(&above, u"aboveDlg");
    Probe probe;
    FrameRunOptions o = frame.GetRunOptions();
    o.startDialogs = {CStr(u"belowDlg"), CStr(u"aboveDlg")};
    o.startTyping = CStr(u"ok");
    frame.SetRunOptions(o);
    Start({u"Log after typing"});
    frame.script = [&](int f) {
        if (f == 0)
        {
            // The dialogs are opened in the order of the list, so the last one named ends on top.
            EXPECT_EQ(OpenDialogStack(), (std::vector<CDialog*>{&below, &above}));
            // The characters were dispatched before the commands ran.
            EXPECT_EQ(Input(probe), (Strings{"char 111 0", "char 107 0"}));
        }
    };
    // The typed text is dispatched before the first tick, so the probe has to be on the desktop
    // before the run; attached in the script it would miss both characters.
    probe.SetParent(&CDesktop::Instance());
    Run(1);
    EXPECT_EQ(frame.events[2], "Log:after typing");
    // The probe and both dialogs are locals, so the desktop and the stack have to let go of them
    // before the test returns.
    probe.SetParent(nullptr);
    OpenDialogStack().clear();
    for (LanguageDialog* dialog : {&below, &above})
        dialog->SetParent(nullptr);
}

TEST_F(AppFrame, UnknownStartDialogEndsTheRunAtOnce)
{
    FrameRunOptions o = frame.GetRunOptions();
    o.startDialogs = {CStr(u"noSuchDlg")};
    frame.SetRunOptions(o);
    // The run fails with exit code 2 before any tick, yet BeforeExit and Exit still come, so
    // clean-up placed there can rely on being called.
    Run(5, /*expectedExit=*/2);
    EXPECT_TRUE(frame.ticks.empty());
    EXPECT_EQ(frame.events, (Strings{"InitInstance", "InitDone", "BeforeExit", "Exit"}));
}

TEST_F(AppFrame, OnScreenKeyboardIsTheFramesAndTypesThroughTheWindow)
{
    CKeyboardDialog* keyboard = frame.GetKeyboardDialog();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(GetAppFrameHooks()->GetKeyboardDialog(), keyboard);

    // A key whose caption is no key-text id types its first character.
    Probe probe;
    CharFilter filter;
    CSignal::Connect(frame.m_onKeyboardChar, MakeDelegate(&filter, &CharFilter::OnChar));
    keyboard->SetSuspended(false);
    keyboard->SetSkinLoadPending(false);
    // Every layout gets the same two captions, so the result does not depend on the layout the
    // settings select. The leading "~" is not typed: the keys give "a" and "x".
    for (i32 layout = 0; layout < CKeyboardDialog::kLayoutCount; layout++)
    {
        keyboard->GetKey(layout, 0).SetCaption(CStr(u"~a"));
        keyboard->GetKey(layout, 1).SetCaption(CStr(u"~x"));
    }
    keyboard->ShowLayout(/*reload=*/false);
    frame.script = [&](int f) {
        if (f == 0)
        {
            probe.SetParent(&CDesktop::Instance());
            keyboard->SendKey(0); // the filter makes it "b"
            keyboard->SendKey(1);
        }
    };
    Run(1);
    EXPECT_EQ(Input(probe), (Strings{"char 98 0", "char 120 0"}));
    probe.SetParent(nullptr);
    keyboard->SetSuspended(true);
}

TEST_F(AppFrame, KeyboardLayoutChoiceShowsTheLayout)
{
    CKeyboardDialog* keyboard = frame.GetKeyboardDialog();
    const i32 savedType = g_keybLayoutType.Get();
    const i32 savedMode = g_keyboardMode;
    SelectKeyboardTemplate(0, 0);
    keyboard->SetSuspended(false);
    SelectKeyboardTemplate(1, 1); // QWERTY, second mode: "NQB"
    // Type 1 with mode 1 is layout 5, and type 0 with mode 0 is layout 0. The keyboard follows the
    // choice at once, as no frame is run here.
    EXPECT_EQ(keyboard->GetLayoutIndex(), 5);
    SelectKeyboardTemplate(0, 0);
    EXPECT_EQ(keyboard->GetLayoutIndex(), 0);
    keyboard->SetSuspended(true);
    g_keybLayoutType.Set(savedType);
    g_keyboardMode = savedMode;
}

TEST_F(AppFrame, LanguageChangeMovesTheKeyboardAndTellsEveryDialog)
{
    LanguageDialog dialog;
    const i32 savedLang = g_langID.Get();
    const i32 savedKeyboardLang = g_kbdLangID.Get();
    CKeyboardDialog* keyboard = frame.GetKeyboardDialog();
    // Under a shown dialog the keyboard stays shown; hidden, it stays hidden.
    dialog.SetParent(&CDesktop::Instance());
    dialog.SetVisible(true);
    keyboard->SetParent(&dialog);
    // Hidden although its dialog is shown: the language change has to set the visibility from the
    // parent, so the keyboard ends up shown. After the dialog is hidden, the next change hides it
    // again.
    keyboard->SetVisible(false);
    g_langID.Set(25); // loads the texts of the language
    EXPECT_EQ(g_kbdLangID.Get(), 25);
    EXPECT_EQ(keyboard->GetParent(), &dialog);
    EXPECT_TRUE(keyboard->IsVisible());
    // The dialog was neither registered nor opened; being a child of the desktop is enough for it
    // to be told.
    EXPECT_EQ(dialog.changes, 1);
    dialog.SetVisible(false);
    g_langID.Set(9);
    EXPECT_EQ(g_kbdLangID.Get(), 9);
    EXPECT_FALSE(keyboard->IsVisible());
    EXPECT_EQ(dialog.changes, 2);
    // The keyboard belongs to the frame and the dialog is local, so the keyboard is taken off it
    // before the dialog goes.
    keyboard->SetParent(nullptr);
    dialog.SetParent(nullptr);
    g_langID.Set(savedLang);
    g_kbdLangID.Set(savedKeyboardLang);
}

// The texts name the keyboard's template; a language change used to keep
// whatever the keyboard had.
TEST_F(AppFrame, LanguageChangeAndLayoutChoiceLoadTheTranslatedKeyboardTemplate)
{
    ResetLocalization();
    // Two languages name a template of their own and the third has texts but no template, which is
    // the case that falls back to "keyb_uni".
    MountLocFiles({{"rus/strings.xml", EntriesXml({{"keyboardXMLTemplate", "keyb_rus"}})},
                   {"eng/strings.xml", EntriesXml({{"keyboardXMLTemplate", "keyb_eng"}})},
                   {"grc/strings.xml", EntriesXml({{"btn_ok", "OK"}})}});
    CKeyboardDialog* keyboard = frame.GetKeyboardDialog();
    const i32 savedType = g_keybLayoutType.Get();
    g_langID.Set(25);
    EXPECT_EQ(keyboard->GetTemplateName(), u"keyb_rus");
    g_langID.Set(FindLanguageByCode(CStr(u"grc"))); // no template named: the universal one
    EXPECT_EQ(keyboard->GetTemplateName(), u"keyb_uni");
    g_langID.Set(9);
    EXPECT_EQ(keyboard->GetTemplateName(), u"keyb_eng");
    // The text-entry screens' layout choice takes the template of the texts too.
    keyboard->LoadTemplate(u"keyb_stale");
    // Takes the type that is not set now, so the call is a change whatever the saved value was.
    // The stale template loaded before it shows that the choice loads the right one again.
    SelectKeyboardTemplate(savedType == 0 ? 1 : 0, g_keyboardMode);
    EXPECT_EQ(keyboard->GetTemplateName(), u"keyb_eng");
    g_keybLayoutType.Set(savedType);
    // Removes the mounted texts, which later tests would otherwise find.
    ResetLocalization();
}

// The frame's slot 16: position consumers ask g_pApp for the fix.
struct FixFrame : TestFrame
{
    using TestFrame::TestFrame;
    // Fills the caller's object and returns that same object. The mask says which values count, so
    // here just the position is valid.
    CGpsFix& GetCurrentFix(CGpsFix& out) override
    {
        out.mask = FIX_POSITION;
        out.latitude = 48.2f;
        out.longitude = 16.4f;
        return out;
    }
};

TEST(AppFrameFix, CurrentFixComesFromTheApplicationObject)
{
    ShellTestRoot dir;
    plat::ScopedFakeClock clock;
    {
        // Kept in its own block because a second frame may not exist beside it: this one has to be
        // gone before FixFrame is made.
        TestFrame plain(clock);
        CGpsFix fix;
        EXPECT_EQ(&g_pApp->GetCurrentFix(fix), &fix);
        EXPECT_EQ(fix.mask, 0u); // the frame has no receiver
        EXPECT_EQ(fix.latitude, kNoCoordinate);
    }
    FixFrame withFix(clock);
    CGpsFix asked;
    g_pApp->GetCurrentFix(asked);
    EXPECT_TRUE(asked.Has(FIX_POSITION));
    EXPECT_FLOAT_EQ(asked.latitude, 48.2f);
}

// A reader thread posting through a raw g_pApp used to meet a destroyed
// queue and its mutex once the frame went away.
TEST(AppFramePosting, PostsFromAnotherThreadAcrossShutDownAreRefusedSafely)
{
    ShellTestRoot dir;
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    EXPECT_FALSE(PostAppCommand(u"Log early"));
    EXPECT_FALSE(PostAppMessage(kMsgProbe));
    std::thread reader([&] {
        while (!stop)
        {
            const bool command = PostAppCommand(u"Log from the reader");
            // Both posts are made before the round is counted, so a round in which the frame goes
            // away between them counts as refused.
            const bool message = PostAppMessage(kMsgProbe);
            (command && message ? accepted : refused)++;
        }
    });
    {
        plat::ScopedFakeClock clock;
        // Held by pointer so that it can be destroyed at a chosen moment while the reader is still
        // posting.
        auto frame = std::make_unique<TestFrame>(clock);
        FrameRunOptions o = frame->GetRunOptions();
        o.maxFrames = 3;
        frame->SetRunOptions(o);
        // Waits until a round was accepted, so a command is in the queue before the run. Without
        // this the three frames could pass before the reader posts anything.
        while (accepted == 0)
            std::this_thread::yield();
        EXPECT_EQ(frame->RunApp(), 0);
        EXPECT_NE(std::find(frame->events.begin(), frame->events.end(), "Log:from the reader"), frame->events.end());
        frame.reset();
    }
    const int acceptedAtEnd = accepted;
    const int refusedAtEnd = refused;
    // Demands 100 more refused rounds after the frame is gone, so the reader has really posted
    // with no frame there and not merely stopped in time.
    while (refused < refusedAtEnd + 100)
        std::this_thread::yield();
    stop = true;
    // The thread uses the flag and the counters by reference, so it has to end before they do.
    reader.join();
    EXPECT_EQ(accepted, acceptedAtEnd);
    EXPECT_FALSE(PostAppCommand(u"Log late"));
    EXPECT_FALSE(PostAppMessage(kMsgProbe));
}

// A window resized by its user used to leave the screens as they were laid out.
TEST_F(AppFrame, ResizedWindowLaysTheScreenOutAgain)
{
    frame.script = [&](int f) {
        if (f == 0)
        {
            plat::Message m;
            // Two sizes that must be ignored, 0x300 and 99999x300, go ahead of the real request.
            // The single size event shows that neither caused a layout.
            m.id = plat::kMsgResize;
            m.x = 0; // no usable size: ignored
            m.y = 300;
            frame.GetMessageQueue().Post(m);
            m.x = 99999;
            frame.GetMessageQueue().Post(m);
            frame.GetDisplay()->RequestSize(frame.GetMessageQueue(), 800, 480);
        }
    };
    Run(3);
    EXPECT_EQ(SizeEvents(frame), Strings{"size 800x480"});
    EXPECT_EQ(frame.GetDisplay()->Width(), 800);
    EXPECT_EQ(frame.GetDisplay()->Height(), 480);
    EXPECT_EQ(CGraphics::Instance().GetWidth(), 800);
    EXPECT_EQ(CDesktop::Instance().GetRect(), (CRect{0, 0, 800, 480}));
}

// Started with --resize, the window is resized once start-up is done.
TEST_F(AppFrame, StartOptionResizesTheWindowAfterStartUp)
{
    FrameRunOptions o = frame.GetRunOptions();
    o.resizeWidth = 640;
    o.resizeHeight = 480;
    frame.SetRunOptions(o);
    Run(3);
    EXPECT_EQ(frame.GetDisplay()->Width(), 640);
    EXPECT_EQ(g_frameState.screenWidth, 640);
    // 640x480 selects the suffix "_l" where 800x480 gives "_tl", so the layout was chosen for the
    // new size.
    EXPECT_EQ(N(GetLayoutSuffix()), "_l");
}

TEST(AppFrameDeathTest, SecondFrameIsFatal)
{
    // In this style the child process starts the test program afresh instead of going on from a
    // fork, which is the safer way when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the fatal exit does not end the test program. The
    // second constructor has to end the child with code 255 and print the text to its error
    // output.
    EXPECT_EXIT(
        {
            CAppFrame first(u"Velquor", u"VelquorAppClass");
            CAppFrame second(u"Velquor", u"VelquorAppClass");
        },
        testing::ExitedWithCode(255), "only one app instance allowed");
}
}
