/*
 * Runs the bar of a waiting screen and copies each accepted change to the display at once. OnTick
 * moves the bar while m_animate is set; otherwise SetProgress drops changes that come too soon
 * after m_lastRepaint, which the other methods also restamp. OnCancel turns the first accepted
 * click of a showing into a signal.
 */
#include "dialogs/menus/wait_dialog.h"

#include "shell/dialog_helpers.h"
#include "platform/clock.h"

namespace
{
constexpr i32 kFull = 100;
}

CWaitDialog::CWaitDialog() : m_lastRepaint(plat::TickMs())
{
    KeepConnection(CSignal::Connect(m_cancel.m_onClicked, MakeDelegate(this, &CWaitDialog::OnCancel)));
}

CControl* CWaitDialog::GetControlByName(const CStr& name)
{
    if (name == u"waitMsg")
        return &m_message;
    if (name == u"waitProgress")
        return &m_progress;
    if (name == u"cancelButton")
        return &m_cancel;
    return nullptr;
}

void CWaitDialog::OnSkinLoaded()
{
    if (m_progress.m_position != kFull)
    {
        m_progress.m_position = kFull;
        m_progress.Invalidate(/*onlyIfShown=*/true);
    }
    m_lastRepaint = plat::TickMs();
}

void CWaitDialog::OnShow()
{
    m_cancelled = false;
    m_accumulatedMs = 0;
    m_percent = 0;
    m_lastRepaint = plat::TickMs();
    // Without the animation this change falls within the throttle and the
    // bar keeps its value; with it the bar starts from 0.
    SetProgress(0);
}

void CWaitDialog::OnTick(u32 elapsedMs)
{
    if (!m_animate || !IsShown())
        return;
    // The sum is 64-bit so that a huge elapsed time cannot overflow. A long frame still makes one
    // step: 480 ms kept plus 1250 ms gives 1730, so the bar moves 10 % and 230 ms carry over.
    // After 90 % the bar wraps to 0.
    const i64 total = static_cast<i64>(m_accumulatedMs) + elapsedMs;
    if (total < kStepMs)
    {
        m_accumulatedMs = static_cast<i32>(total);
        return;
    }
    m_percent = (m_percent + kStepPercent) % kFull;
    m_accumulatedMs = static_cast<i32>(total % kStepMs);
    SetProgress(m_percent);
}

void CWaitDialog::Start(bool cancellable)
{
    m_animate = true;
    m_noCancel = !cancellable;
    m_cancel.SetVisible(cancellable); // repaints when it changed
    m_cancel.Enable(cancellable);
    m_lastRepaint = plat::TickMs();
}

void CWaitDialog::SetMessage(const CStr& text)
{
    m_message.SetText(text); // repaints only a different text
    m_lastRepaint = plat::TickMs();
    if (m_progress.m_position != 0)
    {
        m_progress.m_position = 0;
        m_progress.Invalidate(/*onlyIfShown=*/true);
    }
    RepaintScreenNow();
}

void CWaitDialog::SetProgress(i32 percent)
{
    if (percent < kFull && !m_animate)
    {
        const u32 now = plat::TickMs();
        // The unsigned difference stays right when the tick counter wraps. A dropped value is not
        // kept for later.
        if (now - m_lastRepaint < kThrottleMs)
            return;
        m_lastRepaint = now;
    }
    if (m_progress.m_position != percent)
    {
        m_progress.m_position = percent;
        m_progress.Invalidate(/*onlyIfShown=*/true);
    }
    RepaintScreenNow();
}

void CWaitDialog::OnCancel()
{
    if (m_noCancel || m_cancelled)
        return;
    m_cancelled = true;
    CSignal::EmitNoArgs(m_onCancelled);
}
