/*
 * Carries out what the command interface's dispatcher asks of the application by forwarding to the
 * frame or to free functions of the shell, keeping no state beyond the frame reference.
 */
#include "traffic/commapi_host.h"

#include "dialogs/menus/confirm_dialog.h"
#include "gui/dialog_manager.h"
#include "shell/app_frame.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "shell/main_thread_jobs.h"

void CAppCommApiHost::PostCommand(const CStr& text)
{
    PostAppCommand(text);
}

void CAppCommApiHost::GetCurrentFix(CGpsFix& fix)
{
    // The application copies its fix under its position lock.
    fix = CGpsFix();
    m_frame.GetCurrentFix(fix);
}

bool CAppCommApiHost::RunOnMainThread(const std::function<void()>& job, u32 timeoutMs)
{
    // The leading :: is needed: without it the name would find this method itself and recurse
    // without end.
    return ::RunOnMainThread(job, timeoutMs);
}

void CAppCommApiHost::ExecuteCommand(const CStr& text)
{
    ::ExecuteCommand(text);
}

IRouteEditor* CAppCommApiHost::FindRouteEditor()
{
    return ::FindRouteEditor();
}

void CAppCommApiHost::BringToFront()
{
    // Restored and made the foreground window.
    g_frameState.minimized = false;
    // With no display yet, only the minimized flag above is cleared.
    if (plat::Display* display = m_frame.GetDisplay())
    {
        display->Show(true);
        display->Raise();
    }
}

void CAppCommApiHost::MinimizeToShell()
{
    m_frame.MinimizeToShell();
}

bool CAppCommApiHost::GetConfirmResult(i32& result)
{
    // The cast also gives null when the dialog found is of another type; result is then left
    // untouched.
    auto* box = dynamic_cast<CConfirmDialog*>(FindDialog(CStr(u"confirmDlg")));
    if (!box)
        return false;
    result = box->GetResult();
    return true;
}
