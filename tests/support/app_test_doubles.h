// A test double for what the GUI asks of the application: a frame that
// records the commands it is asked to run or queue and the repaint skips, and
// serves a keyboard dialog and a shutting-down flag set by the test. It
// installs itself for its lifetime.
#pragma once

#include "core/str.h"
#include "gui/app_hooks.h"

#include <string>
#include <utility>
#include <vector>

class CTestAppFrame : public IAppFrameHooks
{
public:
    CTestAppFrame() { SetAppFrameHooks(this); }
    ~CTestAppFrame() override
    {
        if (GetAppFrameHooks() == this)
            SetAppFrameHooks(nullptr);
    }
    CTestAppFrame(const CTestAppFrame&) = delete;
    CTestAppFrame& operator=(const CTestAppFrame&) = delete;

    void PostCommand(const CStr& text) override
    {
        if (text.IsNotEmpty())
            m_posted.push_back(Narrow(text));
    }
    void ExecuteCommand(const CStr& text) override { m_executed.push_back(Narrow(text)); }
    bool HasPostedCommands() override { return !m_posted.empty(); }
    CDialog* GetKeyboardDialog() override { return m_keyboard; }
    bool HasTextService() override { return m_hasTextService; }
    i32 GetKeyboardMode() override { return m_keyboardMode; }
    void SetKeyboardLayoutType(i32 layoutType, i32 keyboardMode) override
    {
        m_layoutRequests.push_back({layoutType, keyboardMode});
        m_keyboardMode = keyboardMode;
    }
    bool IsShuttingDown() override { return m_shuttingDown; }
    void AddRepaintSkip() override { ++m_repaintSkips; }

    static std::string Narrow(const CStr& text)
    {
        std::string out;
        for (u32 i = 0; i < text.GetLength(); ++i)
            out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
        return out;
    }

    std::vector<std::string> m_executed;
    std::vector<std::string> m_posted;
    std::vector<std::pair<i32, i32>> m_layoutRequests;
    CDialog* m_keyboard = nullptr;
    bool m_hasTextService = false;
    i32 m_keyboardMode = 0;
    bool m_shuttingDown = false;
    int m_repaintSkips = 0;
};
