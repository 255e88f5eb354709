// The command interface's host in the running program: commands go to the
// application frame's queue, the fix comes from the application object, and
// main-thread work goes through the frame's job messages
// (shell/main_thread_jobs.h).
#pragma once

#include "traffic/commapi.h"

class CAppFrame;

class CAppCommApiHost : public ICommApiHost
{
public:
    // The frame outlives the command interface.
    explicit CAppCommApiHost(CAppFrame& frame) : m_frame(frame) {}

    void PostCommand(const CStr& text) override;
    void GetCurrentFix(CGpsFix& fix) override;
    bool RunOnMainThread(const std::function<void()>& job, u32 timeoutMs) override;
    void ExecuteCommand(const CStr& text) override;
    IRouteEditor* FindRouteEditor() override;
    void BringToFront() override;
    void MinimizeToShell() override;
    bool GetConfirmResult(i32& result) override;

private:
    CAppFrame& m_frame;
};
