// Test doubles for what the GUI asks of the application: a frame that
// records the commands it is asked to run or queue, and a skin host whose
// desktop is a recording desktop and which has no skin files (every dialog
// loads an empty skin). Each installs itself for its lifetime.
#pragma once

#include "core/str.h"
#include "gui/app_hooks.h"
#include "gui/sdf_reader.h"
#include "tests/support/gui_test_doubles.h"

#include <string>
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

class CTestSkinHost : public ISkinHost
{
public:
    CTestSkinHost() { SetSkinHost(this); }
    ~CTestSkinHost() override
    {
        if (GetSkinHost() == this)
            SetSkinHost(nullptr);
    }
    CTestSkinHost(const CTestSkinHost&) = delete;
    CTestSkinHost& operator=(const CTestSkinHost&) = delete;

    CControl* GetDesktopControl() override { return &m_desktop; }
    ISkinFileSource* GetSkinFiles() override { return nullptr; }
    CGraphics* GetGraphics() override { return nullptr; }
    CImage* GetImage(const CStr& name) override
    {
        (void)name;
        return nullptr;
    }
    CControl* CreateControl(const CStr& type) override
    {
        (void)type;
        return nullptr;
    }

    CRecordingDesktop m_desktop;
};
