#include "shell/app_frame.h"
#include "shell/main_thread_jobs.h"

#include "core/log.h"
#include "core/signal.h"
#include "core/text_convert.h"
#include "gui/control_types.h"
#include "gui/desktop.h"
#include "gui/dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/graphics.h"
#include "gui/keyboard_dialog.h"
#include "gui/keyboard_layout.h"
#include "gui/localize.h"
#include "gui/present_frame.h"
#include "gui/resource_provider.h"
#include "gui/screen_flags.h"
#include "platform/clock.h"
#include "platform/main_timers.h"
#include "platform/message_target.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "shell/command.h"
#include "shell/screen_metrics.h"
#include "shell/shell_services.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
constexpr u32 kMaxDispatchMs = 100;
constexpr u32 kInactiveSleepMs = 500;
constexpr u32 kFullScreenRefreshMs = 3000;

u32 g_lastModifiers = 0;
bool g_guiInitialised = false;

// Keys, characters and the pointer: what the window drops while busy.
bool IsInputMessage(u32 id)
{
    return id >= plat::kMsgPointerDown && id <= plat::kMsgChar;
}

// Other threads post to the frame through this gate: it names the frame
// while the frame takes posts, and is closed (under the lock) before any
// part of the frame goes away. Never torn down, so a late post finds it.
constinit std::mutex g_postGate;
CAppFrame* g_postTarget = nullptr;

// A second start asks for the window from the instance lock's listener thread.
void OnRaiseRequest()
{
    PostAppMessage(kMsgRaiseWindow);
}

void OnGraphicsRectChanged(const CRect& rect)
{
    AddDirtyRect(rect);
}

// The first frame of the process connects the GUI's services to the frame:
// changed screen areas become dirty, the skins' texts are translated, and
// the desktop's factory learns the skins' control types.
void InitGuiOnce()
{
    if (g_guiInitialised)
        return;
    g_guiInitialised = true;
    CSignal::Connect(CGraphics::Instance().m_onRectChanged, MakeFunctionDelegate(&OnGraphicsRectChanged));
    CSignal::Connect(GetSkinResourceProvider().m_onTranslateText, MakeFunctionDelegate(&TranslateText));
    RegisterControlTypes(CDesktop::Instance());
}

i32 Since(u32 now, u32 then)
{
    return static_cast<i32>(now - then);
}

bool WithWindow()
{
    plat::Display* display = GetShellDisplay();
    return display && !display->IsHeadless();
}

// The screenshot button over the frame: a small camera when its image is on,
// and always the dotted focus outline of the hot zone.
void DrawScreenshotButton(std::vector<u16>& pixels, i32 width, i32 height)
{
    const CRect& zone = g_frameState.screenshotHotZone;
    auto put = [&](i32 x, i32 y, u16 colour, bool invert) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        u16& p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        p = invert ? static_cast<u16>(~p) : colour;
    };
    if (g_frameState.screenshotButtonImage)
    {
        const i32 w = zone.right - zone.left;
        const i32 h = zone.bottom - zone.top;
        for (i32 y = zone.top + h / 4; y < zone.bottom - h / 8; y++)
        {
            for (i32 x = zone.left + w / 8; x < zone.right - w / 8; x++)
                put(x, y, 0x39E7, false);
        }
        const i32 cx = zone.left + w / 2;
        const i32 cy = zone.top + h * 9 / 16;
        const i32 r = h / 5;
        for (i32 y = cy - r; y <= cy + r; y++)
        {
            for (i32 x = cx - r; x <= cx + r; x++)
            {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    put(x, y, 0xFFFF, false);
            }
        }
    }
    for (i32 x = zone.left; x <= zone.right; x += 2)
    {
        put(x, zone.top, 0, true);
        put(x, zone.bottom, 0, true);
    }
    for (i32 y = zone.top + 2; y < zone.bottom; y += 2)
    {
        put(zone.left, y, 0, true);
        put(zone.right, y, 0, true);
    }
}
}

// --- construction ---

CAppFrame::CAppFrame(const char16_t* title, const char16_t* className) : m_title(title), m_className(className)
{
    if (g_pApp)
        FatalAppError("only one app instance allowed");
    m_keyboard = std::make_unique<CKeyboardDialog>();
    g_frameState.showPending = true;
    g_frameState.starting = true;
    InitGuiOnce();
    g_pApp = this;
    {
        std::lock_guard<std::mutex> gate(g_postGate);
        g_postTarget = this;
    }
    LanguageCodeTable();
    InitKeyboardLayoutTable();
    CSignal::Connect(OnTextsLoaded(), MakeDelegate(this, &CAppFrame::OnLanguageChanged));
    SetAppFrameHooks(&m_guiHooks);
    g_frameState.screenshotHotZone = CRect{60, 2, 105, 30};
}

CAppFrame::~CAppFrame()
{
    // First of all: no thread posts into the frame from here on.
    {
        std::lock_guard<std::mutex> gate(g_postGate);
        if (g_postTarget == this)
            g_postTarget = nullptr;
    }
    if (GetAppFrameHooks() == &m_guiHooks)
        SetAppFrameHooks(nullptr);
    if (g_pApp == this)
        g_pApp = nullptr;
    CKeyboardDialog::SetCharacterTarget(nullptr);
    m_keyboard.reset();
    g_frameState.closing = false;
    DestroyCommandRegistry();
    CGraphics::Instance().ReleaseSurfaces();
    CDesktop::Instance().ClearSkin();
    m_overlay.clear();
    if (GetShellDisplay() == m_display.get())
    {
        SetShellDisplay(nullptr);
        SetShellMessageQueue(nullptr);
    }
    m_display.reset();
    g_frameState.hasWindow = false;
}

// --- the application's operations: the frame's defaults ---

void CAppFrame::OnScreenSizeChanged(i32, i32) {}
void CAppFrame::InitInstance() {}
void CAppFrame::OnExit() {}
void CAppFrame::OnInitDone() {}
void CAppFrame::OnBeforeExit() {}
void CAppFrame::OnTick(u32) {}
void CAppFrame::OnIdle() {}
void CAppFrame::OnProbeMessage() {}
i32 CAppFrame::RunConfirmBox(i32, const CStr&, i32, i32)
{
    return -2;
}
void CAppFrame::RestoreModalCapture() {}
i32 CAppFrame::RunModalLoop(CDialog*)
{
    return -2;
}
bool CAppFrame::FilterLockedInput(const plat::Message&)
{
    return false;
}
bool CAppFrame::PreTranslateMessage(const plat::Message&, i64&)
{
    return false;
}
void CAppFrame::OnReserved() {}
void CAppFrame::OnPaint(const CRect*) {}
void CAppFrame::OnSceneReady() {}
bool CAppFrame::HasIdleWork()
{
    return false;
}
bool CAppFrame::IsSettling()
{
    return false;
}
CGpsFix& CAppFrame::GetCurrentFix(CGpsFix& fix)
{
    return fix;
}

std::unique_ptr<plat::Display> CAppFrame::CreateDisplay(const plat::DisplayOptions& options)
{
    return plat::Display::Create(options);
}

void CAppFrame::SleepWhileInactive(u32 ms)
{
    // Input (an activation, say) ends the wait early.
    if (m_display)
        m_display->WaitInput(m_queue, ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// --- the run ---

i32 CAppFrame::Run()
{
    CGraphics& graphics = CGraphics::Instance();
    graphics.m_smartphone = g_frameState.smartphone ? 1 : 0;
    const bool highRes = IsHighResScreen();
    graphics.m_highRes = highRes ? 1 : 0;
    g_bHighResScreen = highRes ? 1 : 0;
    // Another instance's window is brought to the front, also when "checkinit" is off.
    if (CheckSingleInstance(m_className, m_title))
        return 0;
    return RunApp();
}

i32 CAppFrame::RunApp()
{
    UpdateScreenLayout();
    g_frameState.active = true;
    g_frameState.minimized = false;
    // Before the window: SDL then leaves the termination signals to us.
    plat::CatchQuitSignals();
    if (!CreateMainWindow())
        FatalAppError("failed to create main app window");
    InitInstance();
    OnInitDone();
    // Asked only now: a window is made beside the start-up, and this waits
    // for it.
    if (m_display->IsHeadless())
    {
        if (!m_options.headless)
            std::printf("velquor: running headless (%s)\n", plat::Display::FallbackReason().c_str());
        if (m_options.maxFrames < 0)
            m_options.maxFrames = m_options.headlessFrameLimit;
    }
    const bool started = ShowStartDialogs();
    PostStartInput();
    ShowMainWindow();
    g_frameState.starting = false;
    g_frameState.lastTick = plat::TickMs();

    bool settling = false;
    u32 settleStart = 0;
    while (started && !g_frameState.quit)
    {
        if (m_options.maxFrames >= 0 && m_frames >= static_cast<u32>(m_options.maxFrames))
        {
            // A shot waits for the screen on top to settle, for a while.
            if (m_options.shotPath.empty() || !IsSettling())
                break;
            if (!settling)
            {
                settling = true;
                settleStart = plat::TickMs();
            }
            if (plat::TickMs() - settleStart >= m_options.shotSettleMs)
                break;
            m_options.maxFrames = static_cast<i32>(m_frames) + 1;
        }
        FollowDeviceScreenSize();
        if (!PumpMessages())
            break;
        if (!g_frameState.closing)
            OnIdle();
    }

    if (!m_options.shotPath.empty() && m_display)
    {
        // The shot shows the last picture, also what was drawn in the last frame.
        if (!g_frameState.dirtyRect.IsEmpty())
            Invalidate(g_frameState.dirtyRect);
        g_frameState.dirtyRect = CRect{};
        if (!m_invalid.IsEmpty())
            PaintMainWindow(m_invalid);
        if (m_display->WritePng(m_options.shotPath))
        {
            std::printf("velquor: screenshot %s\n", m_options.shotPath.c_str());
        }
        else
        {
            std::fprintf(stderr, "velquor: cannot write %s\n", m_options.shotPath.c_str());
            if (g_frameState.exitCode == 0)
                g_frameState.exitCode = 1;
        }
    }
    g_frameState.hasWindow = false;
    g_frameState.active = false;
    g_frameState.minimized = true;
    OnBeforeExit();
    OnExit();
    return g_frameState.exitCode;
}

bool CAppFrame::ShowStartDialogs()
{
    for (const CStr& name : m_options.startDialogs)
    {
        CDialog* dialog = FindDialog(name);
        if (!dialog || !ShowDialog(dialog))
        {
            std::fprintf(stderr, "velquor: no dialog %s to show\n", WideToUtf8String(name).c_str());
            g_frameState.exitCode = 2;
            return false;
        }
    }
    return true;
}

void CAppFrame::PostStartInput()
{
    // Typed as the window system delivers it: one character message per unit.
    for (u32 i = 0; i < m_options.startTyping.GetLength(); i++)
        m_queue.Post(plat::kMsgChar, m_options.startTyping[i]);
    for (const CStr& text : m_options.startCommands)
        PostCommand(text);
    if (m_display && m_options.resizeWidth > 0 && m_options.resizeHeight > 0)
        m_display->RequestSize(m_queue, m_options.resizeWidth, m_options.resizeHeight);
}

bool CAppFrame::PumpMessages()
{
    FrameState& f = g_frameState;
    if (f.inPump)
        return false;
    f.inPump = true;
    // A termination signal ends the run as the window's close button does.
    if (plat::TakeQuitSignal())
        m_queue.Post(plat::kMsgQuit);
    const u32 start = plat::TickMs();
    DispatchPending(start);

    if (!f.quit && f.hasWindow)
    {
        const u32 now = plat::TickMs();
        RunPostedCommands();
        if (!m_startPointerPosted)
        {
            // After the start commands: the next frame dispatches them.
            m_startPointerPosted = true;
            for (const plat::Message& message : m_options.startPointer)
                m_queue.Post(message);
        }
        if (f.resetFrameClock)
        {
            f.resetFrameClock = false;
            f.lastTick = now;
        }
        const u32 elapsed = now - f.lastTick;
        OnTick(elapsed);
        f.fullScreenAccumulator += elapsed;
        if (f.fullScreenAccumulator >= kFullScreenRefreshMs)
        {
            f.fullScreenAccumulator = 0;
            if (!f.minimized)
                RefreshFullScreen();
        }
        f.lastTick = now;
        if (!f.active)
        {
            SleepWhileInactive(kInactiveSleepMs);
        }
        else if (!f.minimized)
        {
            if (f.skipInvalidateCount > 0)
            {
                f.skipInvalidateCount--;
            }
            else if (!f.dirtyRect.IsEmpty())
            {
                Invalidate(f.dirtyRect);
                f.dirtyRect.right = f.dirtyRect.left;
                f.dirtyRect.bottom = f.dirtyRect.top;
            }
        }
    }
    m_frames++;
    f.inPump = false;
    return !f.quit;
}

bool CAppFrame::PumpNestedFrame()
{
    FrameState& f = g_frameState;
    if (f.quit || (m_options.maxFrames >= 0 && m_frames >= static_cast<u32>(m_options.maxFrames)))
        return false;
    const bool outer = f.inPump;
    f.inPump = false;
    const bool more = PumpMessages();
    f.inPump = outer;
    return more;
}

void CAppFrame::DispatchPending(u32 frameStart)
{
    FrameState& f = g_frameState;
    if (m_display)
        m_display->PollInput(m_queue);
    plat::TimerSet& timers = plat::MainTimers();
    timers.FireDue();
    // Nothing to do: wait a little for input or the next timer rather than spin.
    if (m_options.idleWaitMs > 0 && f.active && m_display && m_queue.Empty() && !HasPostedCommands()
        && m_invalid.IsEmpty() && f.dirtyRect.IsEmpty() && !HasIdleWork())
    {
        const u32 wait = timers.NextDueIn(m_options.idleWaitMs);
        if (wait > 0)
            m_display->WaitInput(m_queue, wait);
        timers.FireDue();
    }
    plat::Message message;
    while (m_queue.Take(message))
    {
        if (message.id == kMsgFrameQuit)
        {
            f.quit = true;
            // A normal end keeps the code of a failure the run already
            // reported (settings that could not be saved).
            const i32 code = static_cast<i32>(message.wParam);
            if (code != 0 || f.exitCode == 0)
                f.exitCode = code;
            return;
        }
        // Messages posted to message targets (the receiver library's hidden
        // window) go to their handlers.
        // Counted first: a tap may open a box whose own frames run inside
        // its handler and wait for the next tap.
        if (message.id == plat::kMsgPointerUp || message.id == plat::kMsgKeyUp)
            m_inputTaken++;
        if (!plat::DispatchTargetMessage(message))
            MainWndProc(message);
        if (Since(plat::TickMs(), frameStart) > static_cast<i32>(kMaxDispatchMs))
            return;
    }
    // The window is painted once no other message waits.
    if (!m_invalid.IsEmpty())
        PaintMainWindow(m_invalid);
    ReportRest();
}

void CAppFrame::ReportRest()
{
    // Taps handled in this frame may have posted commands, which run after
    // it and change the screen: only a frame that finds none, and nothing
    // left to take or to paint, is at rest.
    if (m_options.restFile.empty() || m_inputTaken == m_restReported || !m_queue.Empty() || HasPostedCommands()
        || !m_invalid.IsEmpty())
        return;
    m_restReported = m_inputTaken;
    // Written aside and renamed, so that a reader never sees half a number.
    const std::string partial = m_options.restFile + ".part";
    if (std::FILE* file = std::fopen(partial.c_str(), "w"))
    {
        std::fprintf(file, "%llu\n", static_cast<unsigned long long>(m_inputTaken));
        if (std::fclose(file) == 0)
            std::rename(partial.c_str(), m_options.restFile.c_str());
    }
}

void CAppFrame::RunPostedCommands()
{
    if (m_holdPosted)
        return;
    // Only what was queued when the drain began: a command that posts itself
    // again runs once per frame instead of keeping the frame going for ever.
    u64 limit = 0;
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        limit = m_nextSerial;
    }
    for (;;)
    {
        CStr text;
        {
            std::lock_guard<std::mutex> lock(m_postedMutex);
            // A nested frame (a modal loop) may have run some already.
            if (m_posted.empty() || m_posted.front().serial >= limit)
                break;
            text = std::move(m_posted.front().text);
            m_posted.pop_front();
        }
        ExecuteCommand(text);
    }
}

void CAppFrame::PostCommand(const char16_t* text)
{
    if (!text || !*text)
        return;
    CStr copy(text);
    // The gate is held while the text is queued, so the frame cannot begin
    // to go away meanwhile; a frame already going takes nothing.
    std::lock_guard<std::mutex> gate(g_postGate);
    if (g_postTarget == this)
        EnqueueCommand(std::move(copy));
}

void CAppFrame::EnqueueCommand(CStr&& text)
{
    std::lock_guard<std::mutex> lock(m_postedMutex);
    m_posted.push_back(PostedCommand{m_nextSerial++, std::move(text)});
}

bool CAppFrame::HasPostedCommands() const
{
    std::lock_guard<std::mutex> lock(m_postedMutex);
    return !m_posted.empty();
}

bool PostAppCommand(const char16_t* text)
{
    if (!text || !*text)
        return false;
    CStr copy(text);
    std::lock_guard<std::mutex> gate(g_postGate);
    if (!g_postTarget)
        return false;
    g_postTarget->EnqueueCommand(std::move(copy));
    return true;
}

bool PostAppMessage(u32 id, u64 wParam, i64 lParam)
{
    std::lock_guard<std::mutex> gate(g_postGate);
    if (!g_postTarget)
        return false;
    g_postTarget->GetMessageQueue().Post(id, wParam, lParam);
    return true;
}

void CAppFrame::PostQuit(i32 exitCode)
{
    m_queue.Post(kMsgFrameQuit, static_cast<u64>(static_cast<u32>(exitCode)));
}

void CAppFrame::CloseMainWindow()
{
    m_queue.Post(plat::kMsgQuit);
}

void CAppFrame::MinimizeToShell()
{
    CStr type;
    CStr device;
    CStr maker;
    GetPlatformInfo(type, device, maker);
    // No shell window to hand over to here: the window is hidden.
    if (m_display)
        m_display->Show(false);
    g_frameState.minimized = true;
}

// --- window ---

bool CAppFrame::CreateMainWindow()
{
    plat::DisplayOptions options;
    options.width = g_frameState.screenWidth;
    options.height = g_frameState.screenHeight;
    i32 dpiX = 96;
    i32 dpiY = 96;
    GetScreenDpi(dpiX, dpiY);
    options.dpi = dpiY;
    options.headless = m_options.headless;
    options.fullscreen = m_options.fullscreen;
    options.startHidden = g_frameState.showCommand == 0;
    options.title = WideToUtf8String(m_title);
    options.rotation = GetStartRotation();
    m_display = CreateDisplay(options);
    if (!m_display)
        return false;
    SetShellDisplay(m_display.get());
    SetShellMessageQueue(&m_queue);
    g_frameState.hasWindow = true;
    ListenForRaiseRequests(&OnRaiseRequest);
    // The on-screen keyboard types into the window: each key's character
    // takes the character path as if the window system had sent it.
    CKeyboardDialog::SetCharacterTarget([this](char16_t c) {
        plat::Message typed;
        typed.id = plat::kMsgChar;
        typed.wParam = c;
        MainWndProc(typed);
    });
    CStr type;
    CStr device;
    CStr maker;
    GetPlatformInfo(type, device, maker);
    return true;
}

void CAppFrame::ShowMainWindow()
{
    if (!g_frameState.showPending || !m_display)
        return;
    m_display->Show(g_frameState.showCommand != 0);
    if (m_options.fullscreen)
        m_display->SetFullscreen(true);
    g_frameState.showPending = false;
}

void CAppFrame::RefreshFullScreen()
{
    m_fullScreenRefreshes++;
    if (m_display && m_options.fullscreen)
        m_display->SetFullscreen(true);
}

void CAppFrame::FollowDeviceScreenSize()
{
    if (!g_pApp)
        return;
    i32 w = 0;
    i32 h = 0;
    GetScreenSize(w, h);
    if (w == g_frameState.screenWidth && h == g_frameState.screenHeight)
        return;
    // The window already has the new size; the screen behind it follows.
    if (m_display)
        m_display->Resize(w, h);
    plat::Message change;
    change.id = kMsgSettingChange;
    change.wParam = kSettingChangeReset;
    MainWndProc(change);
    if (m_display)
        m_display->Show(true);
    if (g_frameState.minimized)
        MinimizeToShell();
}

i64 CAppFrame::MainWndProc(const plat::Message& message)
{
    FrameState& f = g_frameState;
    // While a route is computed the window takes no input; its own
    // messages, painting, activation, resizing and closing still pass.
    if (g_busyCount.load() > 0 && IsInputMessage(message.id))
        return 0;
    const bool button = message.id == plat::kMsgPointerDown || message.id == plat::kMsgPointerUp;
    if (f.screenLocked)
    {
        if (message.id == plat::kMsgKeyDown || message.id == plat::kMsgKeyUp)
            return 0;
        if (button)
        {
            f.lastPressX = message.x;
            f.lastPressY = message.y;
            if (g_pApp && !g_pApp->FilterLockedInput(message))
                return 0;
        }
    }
    i64 result = 0;
    if (g_pApp && g_pApp->PreTranslateMessage(message, result))
        return result;

    switch (message.id)
    {
    case plat::kMsgQuit:
        // The window closes; its end ends the main loop.
        PostQuit(0);
        return 0;
    case plat::kMsgActivate:
        HandleActivate(message.wParam != 0);
        return 0;
    case plat::kMsgPaint:
        if (f.minimized)
            return 0;
        Invalidate(CRect{0, 0, f.screenWidth, f.screenHeight});
        PaintMainWindow(m_invalid);
        return 0;
    case kMsgSettingChange:
        return HandleSettingChange(message.wParam == kSettingChangeReset);
    case plat::kMsgResize:
        // The window's client area is the device's screen: the next frame
        // lays the screens out for it (FollowDeviceScreenSize).
        if (message.x > 0 && message.y > 0 && message.x <= kMaxScreenSide && message.y <= kMaxScreenSide)
            SetDeviceScreenSize(message.x, message.y);
        return 0;
    case plat::kMsgKeyDown:
        g_lastModifiers = static_cast<u32>(message.lParam) & 7;
        if (message.wParam == kVkKeepAwake)
            return 0;
        if (f.smartphone)
        {
            const u32 key = TranslateSoftKey(static_cast<u32>(message.wParam), true);
            CControl::DispatchKeyDown(&CDesktop::Instance(), static_cast<i32>(key),
                                      static_cast<i32>(GetKeyModifiers()));
        }
        return 0;
    case plat::kMsgKeyUp:
        g_lastModifiers = static_cast<u32>(message.lParam) & 7;
        if (message.wParam == kVkKeepAwake)
            return 0;
        if (f.smartphone)
        {
            const u32 key = TranslateSoftKey(static_cast<u32>(message.wParam), false);
            CControl::DispatchKeyUp(&CDesktop::Instance(), static_cast<i32>(key),
                                    static_cast<i32>(GetKeyModifiers()));
        }
        return 1;
    case plat::kMsgChar:
        g_lastModifiers = static_cast<u32>(message.lParam) & 7;
        HandleChar(static_cast<u32>(message.wParam) & 0xFFFF, g_lastModifiers);
        return 0;
    case plat::kMsgPointerMove:
        if (message.wParam & 1)
            CDesktop::Instance().OnMouseMove(CPoint{message.x, message.y});
        return 0;
    case plat::kMsgPointerDown:
        f.lastPressX = message.x;
        f.lastPressY = message.y;
        // A press on the screenshot button is the frame's own.
        if (!(f.screenshotButton && ContainsInclusive(f.screenshotHotZone, message.x, message.y)))
            CDesktop::Instance().OnMouseDown(CPoint{message.x, message.y});
        return 0;
    case plat::kMsgPointerUp:
        if (f.screenshotButton && ContainsInclusive(f.screenshotHotZone, message.x, message.y))
            TakeScreenshot(CStr());
        else
            CDesktop::Instance().OnMouseUp(CPoint{message.x, message.y});
        return 0;
    case kMsgProbe:
        if (g_pApp)
            g_pApp->OnProbeMessage();
        return 0;
    case kMsgSceneReady:
        if (g_pApp)
            g_pApp->OnSceneReady();
        return 0;
    case kMsgPaintOgl:
        if (f.minimized)
            return 0;
        if (Log::Instance().IsEnabled())
            LogPrintf("==WM_PAINT_OGL==");
        if (g_pApp)
            g_pApp->OnPaint(nullptr);
        return 0;
    case kMsgRaiseWindow:
        if (m_display)
            m_display->Raise();
        return 0;
    case kMsgMainThreadJobs:
        RunMainThreadJobs();
        return 0;
    default:
        return 0;
    }
}

void CAppFrame::HandleActivate(bool active)
{
    FrameState& f = g_frameState;
    if (!active)
    {
        ApplyBacklightRequirement(false);
        f.active = false;
        return;
    }
    f.minimized = false;
    if (m_display)
    {
        m_display->Show(true);
        if (m_options.fullscreen)
            m_display->SetFullscreen(true);
    }
    if (g_pApp)
        ApplyBacklightRequirement(GetBacklightKeepAlive());
    f.active = true;
}

i64 CAppFrame::HandleSettingChange(bool reset)
{
    FrameState& f = g_frameState;
    if (!g_pApp)
        return 0;
    // The window always covers the device's screen, so its client size is the screen's.
    i32 w = 0;
    i32 h = 0;
    GetScreenSize(w, h);
    if (w <= 0 || h <= 0)
        return 0;
    const bool sizeChanged = w != f.screenWidth || h != f.screenHeight;
    f.screenWidth = w;
    f.screenHeight = h;
    CGraphics::Instance().CreateSurfaces(w, h);
    CDesktop& desktop = CDesktop::Instance();
    desktop.SetRect(CRect{0, 0, w, h});
    desktop.InvalidateRect(0, 0, w, h);
    if (!reset && !sizeChanged)
        return 0;
    UpdateScreenLayout();
    g_pApp->OnScreenSizeChanged(f.screenWidth, f.screenHeight);
    return 0;
}

void CAppFrame::HandleChar(u32 unit, u32 modifiers)
{
    // Enter and line feed first go to the dialog on top.
    if (unit == 10 || unit == 13)
    {
        CDialog* top = GetTopDialog();
        if (top && top->OnEnterKey())
            return;
    }
    if (unit == 0)
        return;
    DeliverCharacter(unit, modifiers);
}

void CAppFrame::DeliverCharacter(u32 unit, u32 modifiers)
{
    char16_t character = static_cast<char16_t>(unit);
    CSignal::EmitOneArg(character, m_onKeyboardChar);
    if (character == 0)
        return;
    CControl::DispatchChar(&CDesktop::Instance(), character, static_cast<i32>(modifiers));
}

void CAppFrame::OnLanguageChanged()
{
    if (g_langID.Get() != 0)
        ::ExecuteCommand(u"RTLAction");
    // The language's texts name the keyboard's template; its layout follows
    // the language, and it stays shown under a shown screen.
    CStr keyboardTemplate(CKeyboardDialog::kTemplateTextId);
    TranslateText(keyboardTemplate);
    if (m_keyboard)
    {
        CControl* parent = m_keyboard->GetParent();
        const bool shown = parent && parent != &CDesktop::Instance() && parent->IsShown();
        SetKeyboardLanguage(g_langID.Get());
        m_keyboard->LoadTemplate(keyboardTemplate);
        m_keyboard->SetParent(parent);
        m_keyboard->SetVisible(shown); // repaints when it changed
    }
    BroadcastLanguageChanged();
}

void CAppFrame::GuiHooks::ExecuteCommand(const CStr& text)
{
    ::ExecuteCommand(text);
}

i32 CAppFrame::GuiHooks::GetKeyboardMode()
{
    return g_keyboardMode;
}

CDialog* CAppFrame::GuiHooks::GetKeyboardDialog()
{
    return m_frame.m_keyboard.get();
}

void CAppFrame::GuiHooks::SetKeyboardLayoutType(i32 layoutType, i32 keyboardMode)
{
    CKeyboardDialog* keyboard = m_frame.m_keyboard.get();
    if (!keyboard || (layoutType == g_keybLayoutType.Get() && keyboardMode == g_keyboardMode))
        return;
    CStr keyboardTemplate(CKeyboardDialog::kTemplateTextId);
    TranslateText(keyboardTemplate);
    g_keybLayoutType.Set(layoutType); // signals only a change
    g_keyboardMode = keyboardMode;
    keyboard->LoadTemplate(keyboardTemplate);
}

// --- painting ---

void CAppFrame::Invalidate(const CRect& rect)
{
    m_invalid = UnionRect(m_invalid, rect);
}

void CAppFrame::PaintMainWindow(const CRect& rect)
{
    const CRect area = rect;
    m_invalid = CRect{};
    if (g_pApp)
        g_pApp->OnPaint(&area);
    // The controls draw what changed into the back buffer (gamma included).
    CDesktop::Instance().PaintDirtyRect();
    PresentArea(area);
}

void CAppFrame::PresentArea(const CRect& rect)
{
    CGraphics& graphics = CGraphics::Instance();
    const u16* source = graphics.GetDrawingSurface();
    if (!source || !m_display)
        return;
    FrameBuffer16 frame{source, graphics.GetWidth(), graphics.GetHeight(), graphics.GetStridePixels()};
    if (g_frameState.screenshotButton)
    {
        // The button is drawn over a copy, never into the back buffer.
        const i32 w = graphics.GetWidth();
        const i32 h = graphics.GetHeight();
        m_overlay.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (i32 y = 0; y < h; y++)
        {
            std::copy_n(source + static_cast<size_t>(y) * static_cast<size_t>(frame.stridePixels),
                        static_cast<size_t>(w), m_overlay.begin() + static_cast<ptrdiff_t>(y) * w);
        }
        DrawScreenshotButton(m_overlay, w, h);
        frame = FrameBuffer16{m_overlay.data(), w, h, w};
    }
    PresentFrame(m_display.get(), frame, plat::Rect{rect.left, rect.top, rect.right, rect.bottom});
}

void CAppFrame::RepaintNow()
{
    FrameState& f = g_frameState;
    if (!f.minimized && f.hasWindow && !f.dirtyRect.IsEmpty())
    {
        const CRect area = f.dirtyRect;
        f.dirtyRect.right = f.dirtyRect.left;
        f.dirtyRect.bottom = f.dirtyRect.top;
        CDesktop::Instance().PaintDirtyRect();
        PresentArea(area);
        ShowMainWindow();
    }
    KeepDeviceAwake();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// --- free functions ---

void AddDirtyRect(const CRect& rect)
{
    if (!g_frameState.hasWindow)
        return;
    g_frameState.dirtyRect = UnionRect(g_frameState.dirtyRect, rect);
}

bool TakeScreenshot(const CStr& path)
{
    CGraphics& graphics = CGraphics::Instance();
    const u16* pixels = graphics.GetBackBuffer();
    if (!pixels)
    {
        plat::ShowMessageBox("Failed", "BitBlt has failed", WithWindow());
        return false;
    }
    ScreenImage image{pixels, graphics.GetWidth(), graphics.GetHeight(), graphics.GetStridePixels()};
    if (!WriteScreenshot(image, path))
    {
        plat::ShowMessageBox("Failed", "Writing the screenshot has failed", WithWindow());
        return false;
    }
    return true;
}

u32 GetKeyModifiers()
{
    return g_lastModifiers;
}

u32 TranslateSoftKey(u32 virtualKey, bool keyDown)
{
    if (virtualKey == kVkF8)
    {
        if (keyDown && g_pApp)
            g_pApp->DeliverCharacter(8, 0);
        return 0x20;
    }
    if (virtualKey == kVkF9)
        return 9;
    return virtualKey;
}

u32 AppTickCount()
{
    return plat::TickMs();
}

void FatalAppError(const char* text)
{
    plat::ShowMessageBox("Fatal error", text, WithWindow());
    // Threads of the services made so far still run and wait on the
    // process's shared primitives: the process ends without the static
    // destructors, which would wait for those threads for ever.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(-1);
}
