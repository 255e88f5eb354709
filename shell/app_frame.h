// The application frame: the program's one full-screen window, its window
// procedure, the message pump that makes up one frame of the main loop, the
// queue of posted command texts, and the copy of the back buffer to the
// screen. The application object derives from CAppFrame and is called
// through the virtual operations below; the frame itself knows nothing of
// navigation.
//
// One frame (PumpMessages): dispatch window messages (input, timers,
// private messages, painting) for at most 100 ms; run the command texts that
// were queued when the frame began; call OnTick with the milliseconds since
// the previous frame; then sleep while the application is inactive, or hand
// the dirty rectangle to the window to be painted.
//
// Everything runs on the main thread. Other threads reach it through
// PostAppCommand and PostAppMessage, which stay safe while the frame is being
// destroyed and after it is gone (they refuse then); PostCommand and
// HasPostedCommands of a live frame may be called from any thread too.
//
// Here: CAppFrame (app_frame.*): Run/RunApp/PumpMessages,
// PostCommand/HasPostedCommands, MainWndProc,
// PostQuit/CloseMainWindow/MinimizeToShell, RepaintNow, AddDirtyRect,
// TakeScreenshot, the 17 virtual slots (GetCurrentFix knows CGpsFix by name
// only: its default returns the caller's fix as it is);
// PostAppCommand/PostAppMessage for other threads (refused, safely, before the
// frame exists and once its destruction began); g_pApp and g_frameState
// (frame_state.*), g_busyCount. Touches go to CDesktop, characters (and keys
// on a smartphone platform) to CControl::Dispatch*; paints run
// CDesktop::PaintDirtyRect. The frame fills the GUI's IAppFrameHooks
// (QueueCommand/RunCommand/HasQueuedCommands, the keyboard dialog, its layout
// choice), fills the desktop's control factory, builds the language and
// keyboard tables, owns the on-screen keyboard (CKeyboardDialog, whose keys
// type through the window's character path), offers Enter to the top dialog,
// emits m_onKeyboardChar for every typed character, and after each text load
// runs "RTLAction", gives the keyboard the language's layout and the template
// its texts name ("keyboardXMLTemplate"; the layout choice of text-entry
// screens does the same) and tells every dialog (BroadcastLanguageChanged).
// Start options (FrameRunOptions): dialogs to show by registry name, text to
// type, commands to post, a window size to ask for, a rest file for scripts
// (ReportRest: the count of taps and keys taken, written once they are all
// handled and their screen drawn).
//
// Here, the frame: a frame dispatches messages (at most 100 ms; timers; paints
// the invalid area once the queue is empty), runs the commands queued when it
// began (later posts wait for the next frame), ticks with the elapsed ms,
// refreshes full screen every 3000 ms, then sleeps 500 ms while inactive or
// hands the dirty rectangle over for painting. Painting copies the back buffer
// through PresentFrame. With nothing to do a frame waits up to idleWaitMs (20)
// for input instead of spinning. A window resized by its user (kMsgResize;
// --resize WxH asks for one after start-up) becomes the device's screen size:
// the next frame resizes the display, the surfaces and the desktop and lays
// the screens out again (FollowDeviceScreenSize, OnScreenSizeChanged).
// PumpNestedFrame runs one frame from inside a command, for loops that wait
// for the user (the confirmation box): the guard against nested frames is
// lifted for it; it refuses once the run is ending or its frame limit is
// reached. An unknown command name goes to the debug log once
// (ReportUnknownCommand; 256 names at most).
#pragma once

#include "core/str.h"
#include "core/trackable.h"
#include "core/types.h"
#include "core/signal.h"
#include "gui/app_hooks.h"
#include "gui/rect.h"
#include "platform/audio.h"
#include "platform/display.h"
#include "platform/message_queue.h"
#include "shell/frame_state.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CDialog;
class CGpsFix;
class CKeyboardDialog;

// Messages of the frame beyond the platform's input messages.
enum : u32
{
    kMsgFrameQuit = plat::kMsgUser + 0x12,     // ends the main loop; wParam: exit code
    kMsgSettingChange = plat::kMsgUser + 0x1A, // screen settings changed; wParam kSettingChangeReset relayouts
    kMsgProbe = plat::kMsgUser + 0x3FF,        // hook for the application (OnProbeMessage)
    kMsgSceneReady = plat::kMsgUser + 0x52A,   // the map-object generator finished a pass
    kMsgPaintOgl = plat::kMsgUser + 0x52C,     // hook for the application (OnPaint with no rectangle)
    kMsgRoutingEvents = plat::kMsgUser + 0x52D, // the routing thread left results or state changes
    kMsgSearchEnded = plat::kMsgUser + 0x52E,   // a device search ended; lParam: its code
    kMsgGpsFixReady = plat::kMsgUser + 0x52F,   // a reader thread left a fix for the main thread
    kMsgRaiseWindow = plat::kMsgUser + 0x700,  // a second start asked for the window
    kMsgMainThreadJobs = plat::kMsgUser + 0x701, // jobs of other threads wait (shell/main_thread_jobs.h)
};
constexpr u64 kSettingChangeReset = 0x3002;
// The virtual key of the keep-awake presses; the window procedure ignores it.
constexpr u32 kVkKeepAwake = 4;
constexpr u32 kVkF8 = 0x77;
constexpr u32 kVkF9 = 0x78;

// How the frame runs on this platform (set from the command line).
struct FrameRunOptions
{
    bool headless = false;   // no window system: frames are kept in memory
    bool fullscreen = false; // the window covers the screen (the task bar is hidden)
    i32 maxFrames = -1;      // end the main loop after this many frames; -1 never
    // When a frame finds no message, no posted command and nothing to paint,
    // it waits this long for input (or the next timer) instead of spinning.
    u32 idleWaitMs = 20;
    // A run whose window turned out headless ends after this many frames
    // when maxFrames is not given: nobody could close it.
    i32 headlessFrameLimit = 30;
    // Registered dialogs (by their registry names) shown once start-up is
    // done, in order, so the last is on top. A name that is not registered
    // ends the run at once with exit code 2.
    std::vector<CStr> startDialogs;
    // Text typed once start-up is done: one character message per UTF-16
    // unit, taking the window's character path in the first frame.
    CStr startTyping;
    // Command texts posted once start-up is done; they run in the first frame,
    // after the typed characters.
    std::vector<CStr> startCommands;
    // Pointer messages (kMsgPointerDown, kMsgPointerMove with the button held,
    // kMsgPointerUp at window pixels) posted, in order, once the start
    // commands have run.
    std::vector<plat::Message> startPointer;
    // When set, the last frame on the screen is written there as PNG at the
    // end of the main loop; a failure makes the exit code 1. Once maxFrames
    // is reached, such a run goes on while the application is settling
    // (IsSettling), at most shotSettleMs longer.
    std::string shotPath;
    u32 shotSettleMs = 10000;
    // When above 0, the window is asked for a client area of this size once
    // start-up is done, as a user resizing it would (the screens are laid
    // out again for it).
    i32 resizeWidth = 0;
    i32 resizeHeight = 0;
    // Where the speech is played (--audio): by default SDL audio with a
    // window and nothing headless.
    plat::AudioChoice audio;
    // Configuration variables set from the command line (name, text form):
    // the application applies them after the saved configuration is read
    // and before start-up announces every value.
    std::vector<std::pair<CStr, CStr>> startSettings;
    // A receiver for this run (--gps PORT[,BAUD]): the serial source the
    // application takes once start-up is done; empty for the saved choice.
    CStr gpsPort;
    i32 gpsBaud = 4800;
    // When set, whenever a frame has taken every tap and key that reached
    // it, run the commands they posted and drawn the screen they left, the
    // number of taps and keys taken so far (pointer and key releases) is
    // written there (once per new number; the first time 0, at the first
    // such frame), so that a script driving the window can wait for each of
    // its taps to be handled before the next.
    std::string restFile;
};

// The largest screen side the frame takes from the window system or the
// command line.
constexpr i32 kMaxScreenSide = 8192;

class CAppFrame : public virtual CTrackable
{
public:
    // A second frame in one process is a fatal error ("only one app instance allowed").
    CAppFrame(const char16_t* title, const char16_t* className);
    ~CAppFrame() override;
    CAppFrame(const CAppFrame&) = delete;
    CAppFrame& operator=(const CAppFrame&) = delete;

    // --- what the application object overrides ---
    virtual void OnScreenSizeChanged(i32 width, i32 height);
    virtual void InitInstance();
    virtual void OnExit();
    virtual void OnInitDone();
    virtual void OnBeforeExit();
    virtual void OnTick(u32 elapsedMs);
    virtual void OnIdle();
    virtual void OnProbeMessage();
    // The shared confirmation box (answer code, -1 when already open); -2 here.
    virtual i32 RunConfirmBox(i32 boxType, const CStr& message, i32 typeArgument, i32 panel);
    virtual void RestoreModalCapture();
    // Runs whole frames until the dialog ends; -2 here.
    virtual i32 RunModalLoop(CDialog* dialog);
    // Mouse button messages while the screen is locked; false swallows them.
    virtual bool FilterLockedInput(const plat::Message& message);
    // First look at every message; true = handled, result holds the answer.
    virtual bool PreTranslateMessage(const plat::Message& message, i64& result);
    virtual void OnReserved();
    // At the start of every paint with its rectangle; with null on kMsgPaintOgl.
    virtual void OnPaint(const CRect* rect);
    virtual void OnSceneReady();
    // Work for the idle operation is waiting (a requested map frame): the
    // frame does not wait for input then. None here.
    virtual bool HasIdleWork();
    // The screen on top is still settling (map cells asked for or being
    // converted, a requested frame not drawn): a run that ends with a shot
    // goes on for a while. Never here.
    virtual bool IsSettling();
    // The current GPS fix, for position consumers (through g_pApp). The frame
    // has no receiver and knows the fix only by name, so its default returns
    // the caller's fix untouched: callers pass an empty one. The application
    // object fills it.
    virtual CGpsFix& GetCurrentFix(CGpsFix& fix);

    // --- the run ---
    void SetRunOptions(const FrameRunOptions& options) { m_options = options; }
    const FrameRunOptions& GetRunOptions() const { return m_options; }
    // 0 when another instance's window was brought to the front, else RunApp's result.
    i32 Run();
    // Lays out the screen, opens the window, runs start-up and the main loop;
    // returns the exit code.
    i32 RunApp();
    // One frame. False when the loop must end (quit seen) or when a frame is
    // already running.
    bool PumpMessages();
    // One frame run from inside another one, by a loop that waits for the
    // user's answer (a modal dialog shown by a command): the guard against
    // nested frames is lifted for it and put back afterwards. False, with no
    // frame run, once the program is ending or the run's frame limit is
    // reached; false after a frame that saw the end of the program.
    bool PumpNestedFrame();

    // Queues a copy of the text for the next frame; null and empty texts are
    // ignored, and so is every text once the frame's destruction began. Any
    // thread; does not wake the main thread. Threads that may outlive the
    // frame use PostAppCommand instead of g_pApp.
    void PostCommand(const char16_t* text);
    bool HasPostedCommands() const;
    // While held, posted commands stay queued (a computation the tick waits
    // for); they run in the first frame after the hold ends.
    void HoldPostedCommands(bool hold) { m_holdPosted = hold; }
    bool ArePostedCommandsHeld() const { return m_holdPosted; }

    // Ends the main loop with the exit code once the current frame is done.
    void PostQuit(i32 exitCode);
    // Closes the window as the window system's close button does (the loop then ends).
    void CloseMainWindow();
    // Hands the screen back to the system: the window is hidden.
    void MinimizeToShell();

    // The window procedure; returns the message's result.
    i64 MainWndProc(const plat::Message& message);
    // A typed character on its way to the controls: the handlers of
    // m_onKeyboardChar may change or cancel it (0), the rest goes to the desktop.
    void DeliverCharacter(u32 unit, u32 modifiers);
    // Every typed character, by reference, before the controls see it.
    CSignalPtr<void(char16_t&)> m_onKeyboardChar;

    // After each load of the texts: the text direction follows the language
    // ("RTLAction" while a language is chosen), the on-screen keyboard takes
    // the language's keyboard layout, and every dialog is told.
    void OnLanguageChanged();
    // The on-screen keyboard, made with the frame and kept for the run.
    CKeyboardDialog* GetKeyboardDialog() const { return m_keyboard.get(); }
    // Copies the dirty rectangle to the screen at once (long work on the main thread).
    void RepaintNow();

    const CStr& GetTitle() const { return m_title; }
    const CStr& GetClassName() const { return m_className; }
    plat::Display* GetDisplay() const { return m_display.get(); }
    plat::MessageQueue& GetMessageQueue() { return m_queue; }
    // The area handed to the window for painting and not painted yet.
    const CRect& GetInvalidRect() const { return m_invalid; }
    u32 GetFullScreenRefreshCount() const { return m_fullScreenRefreshes; }
    u32 GetFrameCount() const { return m_frames; }

protected:
    // The window; tests give a headless one of their own.
    virtual std::unique_ptr<plat::Display> CreateDisplay(const plat::DisplayOptions& options);
    // A frame of an inactive application waits here (input wakes it early).
    virtual void SleepWhileInactive(u32 ms);

private:
    friend bool PostAppCommand(const char16_t* text);

    struct PostedCommand
    {
        u64 serial;
        CStr text;
    };

    // What the GUI may ask of the frame (gui/app_hooks.h).
    class GuiHooks : public IAppFrameHooks
    {
    public:
        explicit GuiHooks(CAppFrame& frame) : m_frame(frame) {}
        void PostCommand(const CStr& text) override { m_frame.PostCommand(text); }
        void ExecuteCommand(const CStr& text) override;
        bool HasPostedCommands() override { return m_frame.HasPostedCommands(); }
        CDialog* GetKeyboardDialog() override;
        bool HasTextService() override { return true; }
        i32 GetKeyboardMode() override;
        void SetKeyboardLayoutType(i32 layoutType, i32 keyboardMode) override;
        bool IsShuttingDown() override { return g_frameState.closing; }
        void AddRepaintSkip() override { g_frameState.skipInvalidateCount++; }

    private:
        CAppFrame& m_frame;
    };

    // Appends to the posted-command queue; the caller holds the post gate.
    void EnqueueCommand(CStr&& text);
    bool CreateMainWindow();
    void ShowMainWindow();
    bool ShowStartDialogs();
    void PostStartInput();
    void DispatchPending(u32 frameStart);
    void ReportRest();
    void RunPostedCommands();
    void RefreshFullScreen();
    void Invalidate(const CRect& rect);
    void PaintMainWindow(const CRect& rect);
    void PresentArea(const CRect& rect);
    void HandleActivate(bool active);
    i64 HandleSettingChange(bool reset);
    void HandleChar(u32 unit, u32 modifiers);
    void FollowDeviceScreenSize();

    CStr m_title;
    CStr m_className;
    GuiHooks m_guiHooks{*this};
    std::unique_ptr<CKeyboardDialog> m_keyboard;
    FrameRunOptions m_options;
    bool m_startPointerPosted = false;
    std::unique_ptr<plat::Display> m_display;
    plat::MessageQueue m_queue;

    mutable std::mutex m_postedMutex;
    std::deque<PostedCommand> m_posted;
    u64 m_nextSerial = 0;

    CRect m_invalid;
    std::vector<u16> m_overlay;
    u32 m_fullScreenRefreshes = 0;
    u32 m_frames = 0;
    bool m_holdPosted = false;
    // Pointer and key releases taken, and the count the rest file last got.
    u64 m_inputTaken = 0;
    u64 m_restReported = ~u64{0};
};

// Posting to the application frame from any thread, at any time: false, and
// nothing done, before the frame exists and once its destruction has begun.
// A command text runs in the next frame (as PostCommand); a message joins
// the frame's message queue (wakes a frame waiting for input).
bool PostAppCommand(const char16_t* text);
bool PostAppMessage(u32 id, u64 wParam = 0, i64 lParam = 0);

// Grows the frame's dirty rectangle while the main window exists. Connected to
// the graphics context's rectangle-changed signal. Main thread only.
void AddDirtyRect(const CRect& rect);

// Writes the back buffer as a BMP screenshot (see WriteScreenshot); an empty
// path numbers it in the device's "\Screens\" folder. Failures are reported
// to the user and return false.
bool TakeScreenshot(const CStr& path);

// Shift 1, Alt 2, Ctrl 4: the modifiers of the last key or character message.
u32 GetKeyModifiers();
// F8 types a Backspace first (on key down) and becomes Space; F9 becomes Tab.
u32 TranslateSoftKey(u32 virtualKey, bool keyDown);
// The millisecond clock the application hands to its services.
u32 AppTickCount();

// Ends the program at once after telling the user ("Fatal error"), exit code -1.
[[noreturn]] void FatalAppError(const char* text);
