#include "shell/app/my_app.h"

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/localize.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "render/renderer_statics.h"
#include "shell/command.h"
#include "shell/shell_services.h"
#include "shell/want_destination.h"

CIntCVar g_trafficProvider(u"trafficProvider", -1);
CIntCVar g_rendererView(u"rendererView", 0);
CIntCVar g_appGpsOn(u"app.gpsON", 1);
CIntCVar g_appShowCursor(u"app.showCursor", -1);

namespace
{
// What the user is told when the program was ended by the system after it
// ran short of memory.
constexpr char kLowMemoryWarning[] = "The system just terminated Velquor\n"
                                     "because of low memory conditions\n"
                                     "You should avoid running memory-demanding\n"
                                     "applications in the background\n"
                                     "while Velquor is running\n"
                                     "Thank you\n";
} // namespace

// --- the GPS listener ---

void CAppGpsListener::OnGlonassFix(const GpsFixEvent& event)
{
    CMyApp* app = m_app.load();
    if (app && m_fixesEnabled.load())
        app->QueueGlonassFix(event);
}

void CAppGpsListener::OnGpsFix(const GpsFixEvent& event)
{
    CMyApp* app = m_app.load();
    if (!app)
        return;
    if (!m_fixesEnabled.load())
    {
        m_fixesDropped++;
        return;
    }
    if (app->GetAppTypeCopy() == 0)
        app->QueueGpsFix(event);
    else
        app->HandleGpsFixNow(event);
}

int CAppGpsListener::CurrentReaderState() const
{
    switch (Settings().sourceKind)
    {
    case kGpsSourceBluetooth:
        return BthReader().GetState();
    case kGpsSourceSerial:
        return SppReader().GetState();
    case kGpsSourceDriver:
        return ImDrvReader().GetState();
    default:
        return 0;
    }
}

void CAppGpsListener::OnConnectionCheck(int level)
{
    const int kind = Settings().sourceKind;
    if (kind != kGpsSourceBluetooth && kind != kGpsSourceSerial && kind != kGpsSourceDriver)
        return;
    const int state = CurrentReaderState();
    if (level >= 2 && state != 0 && state != 1)
    {
        bool stop = true;
        OnConnectionLost(stop);
    }
}

void CAppGpsListener::OnSearchEvent(int& code)
{
    // The search thread's end reaches the main thread by value.
    if (m_app.load())
        PostAppMessage(kMsgSearchEnded, 0, code);
}

void CAppGpsListener::OnNoSource()
{
    if (CMyApp* app = m_app.load())
        app->ClearGpsPosition();
}

void CAppGpsListener::OnProtocolDetected(int protocol, CNmeaParser* parser)
{
    if (!parser)
        return;
    int wanted = 1;
    int baud = 4800;
    GetWantedProtocol(wanted, baud);
    if (protocol == wanted)
        return;
    if (protocol == PROTOCOL_NMEA)
        parser->RequestProtocol(PROTOCOL_SIRF, baud);
    else if (protocol == PROTOCOL_SIRF)
        parser->RequestProtocol(PROTOCOL_NMEA, baud);
}

void CAppGpsListener::OnConnectionLost(bool& stop)
{
    // While a route is computed the reader keeps running and nothing is raised.
    if (g_busyCount.load() > 0)
    {
        stop = false;
        return;
    }
    stop = true;
    CMyApp* app = m_app.load();
    if (app && !g_frameState.closing)
        app->OnGpsConnectionLost();
}

// --- construction ---

CMyApp::CMyApp() : CAppFrame(u"Velquor", u"VelquorAppClass")
{
    // A run starts on the system's clock until a fix sets the program's.
    plat::ResetProgramClock();
    // Nobody wants a destination yet, and no dialog has saved the flag.
    ResetDestinationWanted();
    // "tracking_lost" is not said within the first seconds of the run.
    m_lastTrackingLost = plat::TickMs();
    CSignal::Connect(m_roadNetwork.m_onLoadTotal, MakeDelegate(this, &CMyApp::OnMapLoadBegin));
    CSignal::Connect(m_roadNetwork.m_onLoadStep, MakeDelegate(this, &CMyApp::OnMapLoadStep));
}

CMyApp::~CMyApp()
{
    // No reader may call a hook while the members go.
    m_gps.SetApp(nullptr);
    m_gps.StopReaders();
    delete m_splash;
    m_splash = nullptr;
    CRecentDestinations::Instance().m_saveConfiguration = nullptr;
}

// --- the frame's operations ---

void CMyApp::OnScreenSizeChanged(i32, i32)
{
    OnSkinChanged(CStr());
}

void CMyApp::RunFavouriteAlerts(const CGpsFix& fix)
{
    const i32 lat = static_cast<i32>(static_cast<double>(fix.latitude) * 3600000.0);
    const i32 lon = static_cast<i32>(static_cast<double>(fix.longitude) * 3600000.0);
    m_favouriteAlerts.Run(lat, lon, static_cast<i32>(fix.course), g_navAppType.Get());
}

void CMyApp::OnIdle()
{
    // A new route's line: the screen took its polyline when the route was
    // computed; the next frame shows it.
    if (m_routeGeometryChanged && m_navDialog)
    {
        m_routeGeometryChanged = 0;
        m_navDialog->RequestMapRedraw(false);
    }
    BroadcastDialogIdle();
}

void CMyApp::OnProbeMessage()
{
    ProbeVirtualMemory();
}

void CMyApp::OnSceneReady()
{
    // The generator's new objects are taken over by the next frame.
    SetMapRenderRequested(true);
}

bool CMyApp::HasIdleWork()
{
    return IsMapRenderRequested();
}

bool CMyApp::IsSettling()
{
    return m_navDialog && GetTopDialog() == m_navDialog.get() && m_navDialog->IsMapSettling();
}

CGpsFix& CMyApp::GetCurrentFix(CGpsFix& fix)
{
    bool valid = false;
    {
        plat::CountedCsLock lock(m_gpsStateLock);
        valid = m_gpsFixReceived.load() && !m_gpsConnectionLost.load();
    }
    if (valid)
    {
        plat::CountedCsLock lock(m_currentFixLock);
        fix = m_currentFix;
    }
    else
    {
        fix = CGpsFix();
    }
    return fix;
}

void CMyApp::ShowGpsPositionInMenu()
{
    if (GetTopDialog() != &m_mainMenu)
        return;
    plat::CountedCsLock lock(m_currentFixLock);
    const CGpsFix& fix = m_currentFix;
    CStr lines[2];
    if (fix.Has(FIX_POSITION | FIX_TYPE | FIX_SPEED) && fix.fixType != 0)
    {
        lines[0].Format(u"%s: %0.4lf %s: %0.4lf", TranslatedText(CStr(u"dlg_gpstest_lat")), fix.latitude,
                        TranslatedText(CStr(u"dlg_gpstest_lon")), fix.longitude);
        // A course only where the receiver sent one: 0 would read as north.
        if (fix.mask & FIX_COURSE)
            lines[1].Format(u" %s: %0.1lfm %s: %0.1lf", TranslatedText(CStr(u"dlg_gpstest_alt")), fix.altitude,
                            TranslatedText(CStr(u"dlg_gpstest_azi")), fix.course);
        else
            lines[1].Format(u" %s: %0.1lfm", TranslatedText(CStr(u"dlg_gpstest_alt")), fix.altitude);
    }
    for (int line = 0; line < 2; line++)
    {
        if (m_mainMenu.GetGpsInfo(line).GetText() != lines[line])
            m_mainMenu.GetGpsInfo(line).SetText(lines[line]);
    }
}

// --- change hooks ---

void CMyApp::OnRendererViewChanged(CVar&)
{
    if (!m_navDialog)
        return;
    // The map objects are made again for the new camera, and drawn anew.
    CMapView& view = m_navDialog->GetMapView();
    view.m_cameraKind = g_rendererView.Get() != 0 ? CMapView::kCamera3D : CMapView::kCamera2D;
    view.GetGenerator().ClearObjectMaps();
    m_navDialog->RequestMapRedraw(true);
    m_navDialog->SetDayNightSky();
}

void CMyApp::OnGpsOnChanged(CVar&)
{
    m_gpsOnCopy = g_appGpsOn.Get();
    // The position switched off: every trace of it goes.
    if (g_appGpsOn.Get() == 0)
        ClearGpsPosition();
}

void CMyApp::OnAppTypeChanged(CVar&)
{
    m_appTypeCopy = g_navAppType.Get();
    // The route markers follow the application type (none in type 1).
    UpdateRouteTitles(CStr());
}

// --- the end of the run ---

void CMyApp::OnExit()
{
    // A run that ends before its first map databases lets the command
    // interface's address lookups go before the interface stops.
    ReleaseStartupAddressLock();
    // The command interface goes first: its waits end, its server stops
    // (no transport thread is left inside it), then it is deleted. Its
    // waits end before the Bluetooth channels stop, so theirs return.
    if (m_commapi)
        m_commapi->EndWaits();
    m_bthChannel.reset();
    m_bthSppChannel.reset();
    SetBthChannelLog(nullptr);
    m_commapi.reset();
    // The player first: nothing is said while the rest goes.
    if (m_player)
        m_player->Stop();
    // A computation the tick waited for ends with the run.
    if (m_routingWait)
        EndRoutingWait(0);
    // No more fixes reach the application.
    m_gps.EnableFixes(false);
    // The low-memory warning belongs to runs the system ended because memory
    // ran short; any other end without the quit work (the window closed by
    // the system, a frame limit) says nothing.
    if (!m_quitConfirmed && m_memoryShortage)
    {
        m_exitWarning = Utf8ToWide(kLowMemoryWarning, sizeof kLowMemoryWarning - 1);
        plat::ShowMessageBox("WARNING!", kLowMemoryWarning, GetDisplay() && !GetDisplay()->IsHeadless());
    }
    // The recording's file is flushed, synced and closed.
    if (m_trackRecording)
        m_track.CloseWriter();
    // The power thread is asked to stop and waited for (bounded); then the
    // screen-on requirement goes.
    StopPowerThread();
    SetBacklightKeepAlive(false);
    // Threads are asked to stop and waited for; one that does not end in
    // time is reported and left alone, never killed.
    m_gps.StopReaders();
    // The traffic receiver goes while the map and the controller that use
    // it are still there to let it go.
    ReleaseRdsTmcReceiver();
    StopNavigation();
    // The navigation screen's view stops its generator and withdraws its
    // shapes requests before the shapes service goes.
    ReleaseNavDialog();
    m_shapes.Stop();
    delete m_splash;
    m_splash = nullptr;
    CRecentDestinations::Instance().m_saveConfiguration = nullptr;
}
