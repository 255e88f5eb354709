/*
 * Takes the program from its settings to its exit code. The settings are loaded first because the
 * instance test and the platform type depend on them, and the frame's state is filled in before
 * Run starts.
 */
#include "shell/win_main.h"

#include "core/log.h"
#include "gui/graphics.h"
#include "gui/screen_flags.h"
#include "shell/screen_metrics.h"
#include "shell/shell_services.h"

i32 WinMain(const StartParameters& start)
{
    i32 showCommand = start.showCommand;
    if (start.commandLine == u"-minimize")
        showCommand = 0;

    LoadSettingsIni();
    // Preset because GetIniBool leaves it alone when the key is missing or unreadable: only a
    // value read as false, such as "0", skips the test.
    bool singleInstance = true;
    GetIniBool(u"application", u"checkinit", singleInstance);
    if (singleInstance && CheckSingleInstance(CStr(u"VelquorAppClass"), CStr(u"Velquor")))
        return 0;

    TraceCheckpoint("app-ppc", u"before CMyApp object creation");
    if (!start.createApp)
        return -1;
    CAppFrame* app = start.createApp();
    if (!app)
        return -1;
    app->SetRunOptions(start.run);

    i32 dpiX = 0;
    i32 dpiY = 0;
    GetScreenDpi(dpiX, dpiY);
    CGraphics::Instance().m_dpi = dpiY;

    CStr platformType;
    CStr deviceName;
    CStr manufacturer;
    GetPlatformInfo(platformType, deviceName, manufacturer);
    // Lowered so that "SmartPhone" in the settings matches too.
    CStr lower = platformType;
    lower.MakeLower();
    const bool smartphone = lower == u"smartphone";
    g_frameState.smartphone = smartphone;
    g_bSmartphone = smartphone ? 1 : 0;

    g_frameState.showCommand = showCommand;
    TraceCheckpoint("app-ppc", u"before appinit");
    const i32 result = app->Run();

    app->DestroyWhenUnused();
    Log::Instance().Close();
    return result;
}
