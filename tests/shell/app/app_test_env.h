// The application run in-process: one device root with the shipped packs for
// the test process, each test starting as on a fresh device (no saved
// configuration, no language chosen, the frame's state as at program start),
// on the headless display and a fake clock.
#pragma once

#include "dialogs/menus/eula_dialog.h"
#include "gui/localize.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "shell/device_info.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_test_root.h"
#include "tests/support/scripted_app.h"
#include "tests/support/voice_settings.h"
#include "tools/vqpack/pack_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The application on the real clock (runs that meet threads in real time).
class AppTestBase : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ShippedAppRoot().empty());
        NewApp();
    }
    void TearDown() override { app.reset(); }

    // A new application as on a fresh device: no saved configuration,
    // settings.ini or device description, no language chosen, the frame's
    // state as at program start; three frames.
    // keepConfiguration: the saved configuration stays, as on a device that
    // starts again. The language is chosen already (English) so that the
    // start goes on to the map as on a device used before; MakeFirstRun
    // undoes that.
    void NewApp(bool keepConfiguration = false)
    {
        app.reset();
        g_frameState = FrameState{};
        g_busyCount = 0;
        plat::SetDeviceRoot(ShippedAppRoot());
        SetDeviceScreenSize(800, 480);
        for (const char* file : {"app/cvars.bin", "settings.ini", "devInfo.xml"})
            if (!keepConfiguration || std::string(file) != "app/cvars.bin")
                plat::RemoveFile(RootPath(file));
        LoadSettingsIni();
        SetLanguage(0);
        LicenseAcceptedVar().Set(false);
        SetDeviceInfoLoaded(false);
        ResetVoiceVariables();
        // The data folders found on an earlier "device" are not this one's.
        g_dataFolders.Clear();
        app = std::make_unique<ScriptedApp>();
        FrameRunOptions o;
        o.headless = true;
        o.idleWaitMs = 0;
        o.maxFrames = 3;
        // No screen depends on the time of day the test runs at, and every
        // one has the common look (the blue day skin).
        o.startSettings.push_back({CStr(u"skingDlg.autoDayNight"), CStr(u"false")});
        o.startSettings.push_back({CStr(u"appDlg.daySkinType"), CStr(u"0")});
        if (!keepConfiguration)
            o.startSettings.push_back({CStr(u"langID"), CStr(u"9")});
        app->SetRunOptions(o);
    }

    static std::string RootPath(const std::string& name) { return ShippedAppRoot() + "/" + name; }
    // A file below the device root (settings.ini is read again).
    static void WriteRootFile(const std::string& name, const std::string& text)
    {
        const std::string path = RootPath(name);
        plat::MakeDirectories(path.substr(0, path.rfind('/')));
        std::ofstream(path, std::ios::binary) << text;
        if (name == "settings.ini")
            LoadSettingsIni();
    }
    // A pack file below the device root, made of name -> bytes.
    static void WriteRootPack(const std::string& path, const std::map<std::string, std::string>& files)
    {
        PackWriter pack;
        for (const auto& [name, bytes] : files)
            ASSERT_TRUE(pack.AddFile(name, bytes));
        plat::MakeDirectories(RootPath(path.substr(0, path.rfind('/'))));
        ASSERT_TRUE(pack.Write(RootPath(path))) << pack.Error();
    }
    // The next start is a first run: no language chosen yet.
    void MakeFirstRun()
    {
        FrameRunOptions o = app->GetRunOptions();
        std::erase_if(o.startSettings, [](const auto& setting) { return setting.first == u"langID"; });
        app->SetRunOptions(o);
    }
    void SetMaxFrames(i32 frames)
    {
        FrameRunOptions o = app->GetRunOptions();
        o.maxFrames = frames;
        app->SetRunOptions(o);
    }

    ShellTestRoot dir;
    std::unique_ptr<ScriptedApp> app;
};

// ... and on a fake clock the test moves.
class AppTest : public AppTestBase
{
protected:
    plat::ScopedFakeClock clock;
};
