// Waiting for the user inside a command (the confirmation box, any dialog
// run modally), and the end of a run: the quit question and the quit work.
// Main thread.
//
// Here: RunConfirmBox/RunModalLoop over PumpNestedFrame: one waiting input
// message dropped, the desktop's pressed control set aside and given back per
// loop; FilterLockedInput (only the lock screen takes presses);
// PreTranslateMessage (resize, the menu's arrow keys on hardware-key devices,
// the threads' messages), ConfirmQuit, DoQuit (wait cursor),
// SaveConfigurationAtExit, SaveConfiguration (a failure told once, exit code
// 3); the window's close button, SIGTERM and SIGINT run the quit work.
#include "shell/app/my_app.h"

#include "gui/desktop.h"

#include "core/log.h"
#include "core/text_convert.h"
#include "gui/desktop.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/localize.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "platform/cursor.h"
#include "platform/message_box.h"
#include "shell/shell_services.h"

namespace
{
// The confirmation box's quit-or-minimise choice and its answers.
constexpr i32 kQuitBoxType = 2;
constexpr i32 kQuitBoxPanel = 2;
constexpr i32 kAnswerQuit = 10;
constexpr i32 kAnswerMinimize = 11;
// The run's exit code when the configuration could not be saved.
constexpr i32 kExitSettingsNotSaved = 3;
} // namespace

namespace
{
// The control the innermost modal loop set aside (null: none, or it died).
CControl* g_savedCapture = nullptr;

bool IsUserInput(const plat::Message& message)
{
    switch (message.id)
    {
    case plat::kMsgPointerDown:
    case plat::kMsgPointerMove:
    case plat::kMsgPointerUp:
    case plat::kMsgKeyDown:
    case plat::kMsgKeyUp:
    case plat::kMsgChar:
        return true;
    default:
        return false;
    }
}

// One modal loop's input: a press or key that arrived just before the loop
// was meant for the screen below, so one waiting input message is dropped
// (paint, private messages, routing results and the close are never
// dropped); the desktop's pressed control is set aside and given back at
// the end unless it died meanwhile. Loops nest: each gives back its own.
class ModalInput
{
public:
    explicit ModalInput(CAppFrame& frame)
        : m_saved(CDesktop::Instance().GetCaptured()), m_watch(m_saved), m_outer(g_savedCapture)
    {
        if (plat::Display* display = frame.GetDisplay())
            display->PollInput(frame.GetMessageQueue());
        frame.GetMessageQueue().RemoveFirst(IsUserInput);
        CDesktop::Instance().SetCaptured(nullptr);
        g_savedCapture = m_saved;
    }
    ~ModalInput()
    {
        CControl* saved = m_watch.Died() ? nullptr : m_saved;
        CDesktop::Instance().SetCaptured(saved);
        g_savedCapture = m_outer;
    }
    ModalInput(const ModalInput&) = delete;
    ModalInput& operator=(const ModalInput&) = delete;

private:
    CControl* m_saved;
    CControlWatch m_watch;
    CControl* m_outer;
};
} // namespace

i32 CMyApp::RunConfirmBox(i32 boxType, const CStr& message, i32 typeArgument, i32 panel)
{
    if (m_confirm.IsOpen())
        return CConfirmDialog::kResultTimeout;
    ModalInput input(*this);
    // Whole frames run while the box is up: the tick, posted commands and
    // painting go on, and the box's own answer closes it.
    return ::RunConfirmBox(m_confirm, boxType, message, typeArgument, panel, [this] { return PumpNestedFrame(); });
}

void CMyApp::RestoreModalCapture()
{
    // Inside a loop whose box has gone, the control it set aside comes back
    // early (a loop's end gives it back in any case).
    if (!m_confirm.IsOpen() && g_savedCapture)
        CDesktop::Instance().SetCaptured(g_savedCapture);
}

i32 CMyApp::RunModalLoop(CDialog* dialog)
{
    if (!dialog)
        return 0;
    ModalInput input(*this);
    if (GetTopDialog() != dialog)
        ShowDialog(dialog);
    // Opened by a button, the dialog runs inside that touch's handler.
    CDesktop& desktop = CDesktop::Instance();
    const i32 guard = desktop.SuspendTouchGuard();
    while (!g_frameState.closing && IsDialogOpen(dialog))
    {
        if (!PumpNestedFrame())
            break;
    }
    desktop.RestoreTouchGuard(guard);
    return dialog->GetModalResult();
}

bool CMyApp::FilterLockedInput(const plat::Message& message)
{
    if (!g_frameState.screenLocked)
        return false;
    // The lock screen works as any dialog; a press in the map's lock corner
    // brings it up; everything else is swallowed.
    if (GetTopDialog() == &m_lockScreen)
        return true;
    if (message.id == plat::kMsgPointerDown && m_navDialog && GetTopDialog() == m_navDialog.get()
        && CNavDialog::IsPressInLockCorner())
        ShowDialog(&m_lockScreen);
    return false;
}

bool CMyApp::PreTranslateMessage(const plat::Message& message, i64&)
{
    // The window's close button is the user's way to quit here: the quit
    // work runs first (dialogs closed, configuration saved), and the close it
    // posts then ends the run.
    if (message.id == plat::kMsgQuit && !m_quitConfirmed)
    {
        DoQuit();
        return true;
    }
    // Hardware keys reach their bindings before the dialogs see them.
    if (OfferHardwareKey(message))
        return true;
    switch (message.id)
    {
    case plat::kMsgResize:
        if (m_navDialog)
            m_navDialog->UpdateMapViewport();
        return false;
    case plat::kMsgKeyDown:
    {
        const u32 key = static_cast<u32>(message.wParam);
        if (key == kVkKeepAwake)
            return false;
        // Hardware-key devices move the main menu's focus with the arrows
        // and Tab (Shift 1, Alt 2, Ctrl 4).
        const bool navigationKey = key == plat::kVkLeft || key == plat::kVkRight || key == plat::kVkUp ||
                                   key == plat::kVkDown || key == plat::kVkTab;
        if (g_frameState.smartphone && navigationKey && GetTopDialog() == &m_mainMenu)
        {
            const int modifiers = static_cast<int>(message.lParam & 7);
            if (m_mainMenu.MoveFocus(static_cast<int>(key), modifiers))
                return true;
        }
        return false;
    }
    // What the reader and routing threads left for the main thread.
    case kMsgGpsFixReady:
        TakeImmediateFixes();
        return true;
    case kMsgRoutingEvents:
        TakeRoutingEvents();
        return true;
    case kMsgSearchEnded:
        OnSearchEnded(message.lParam);
        return true;
    default:
        return false;
    }
}

i32 CMyApp::ConfirmQuit()
{
    if (m_askBeforeQuit)
    {
        const i32 answer = RunConfirmBox(kQuitBoxType, CStr(), 0, kQuitBoxPanel);
        if (answer == kAnswerQuit)
            return 1;
        if (answer == kAnswerMinimize)
            return -1;
        return 0;
    }
    const CStr question = TranslatedText(CStr(u"menu_quit_title")) + u"?";
    return RunConfirmBox(/*boxType=*/1, question, 0, /*panel=*/0);
}

void CMyApp::DoQuit()
{
    plat::BeginWaitCursor();
    // The controlling program learns of the quit before it proceeds.
    if (m_commapi && !m_quitConfirmed && !g_frameState.closing)
        ExecuteCommand(u"SendCommAPICBK 1");
    while (!IsDialogStackEmpty())
        CloseTopDialog();
    SaveConfigurationAtExit();
    plat::EndWaitCursor();
    m_quitConfirmed = 1;
    if (g_frameState.closing)
        return;
    CloseMainWindow();
    g_frameState.closing = true;
    if (g_frameState.taskBarWasVisible)
        ShowTaskBar(true);
}

void CMyApp::SaveConfigurationAtExit()
{
    if (m_configPath.IsEmpty())
        return;
    SaveConfiguration(m_configPath);
    m_configPath = CStr();
}

bool CMyApp::SaveConfiguration(const CStr& path)
{
    if (CVarRegistry::Instance().Save(path))
        return true;
    // Settings lost without a word were the old behaviour: the user and
    // whoever started the run (a script, the session) must learn of it.
    if (g_frameState.exitCode == 0)
        g_frameState.exitCode = kExitSettingsNotSaved;
    if (!m_saveFailureTold)
    {
        m_saveFailureTold = true;
        const std::string where = WideToUtf8String(path);
        LogPrintf("settings could not be saved (%s)", where.c_str());
        plat::ShowMessageBox("velquor", "settings could not be saved (" + where + ")",
                             GetDisplay() && !GetDisplay()->IsHeadless());
    }
    return false;
}
