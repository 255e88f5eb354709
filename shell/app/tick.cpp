// The application's tick: what runs every frame besides the answers to window
// messages, and once a second the navigation state.
//
// Every frame (OnTick): the routing wait, the simulation stop, the newest
// fix or the simulated time, the position step (the smoother's
// extrapolation, or the simulated time handed to the routing thread), the
// routing results, the first run's screens, the navigation screen's indicators, the GPS reader check,
// the per-second step, the main menu's GPS items, the dialogs' ticks, and a
// short sleep so that the loop yields the processor.
//
// Once a second (UpdateNavigationState): the pending changes, keep-awake,
// the demo restart, the GPS communication failure and the tracking-lost
// announcement, the minute schedule (memory, day/night, saving, memory
// probe), the traffic evaluation and re-route, the lock screen, the track
// points and the favourite alerts.
//
// The periodic work counts the frames' elapsed milliseconds, never the wall
// clock: a frame that takes longer than a second still gives one step.
// Main thread only; gpsStateLock is held from the GPS state on to the end of
// the per-second step (commands run under it stay on this thread).
//
// Here: OnTick (closing: nothing; the tourism type's OnTourismTick; the
// routing wait; the simulation stop after a failed recompute, the demo kept;
// simulated time ("appDlg.simSpeed") handed to the routing thread as 32.32
// seconds, or the newest fix; the position step 150 ms on the map screen (350
// tourism), 2000 ms under other dialogs, at once after a fix; routing results;
// the screen's indicators; the reader check every fifth second and at once
// after a loss; the main menu's GPS items and labels; the dialogs' ticks; a 5
// ms sleep), UpdateNavigationState once a second ("ExecuteChanges" once,
// keep-awake, demo restart through m_trySimulate, "gps_comm_failure" and
// "tracking_lost" (every 10 s at most), the minute schedule, traffic
// evaluation and the signed re-route threshold, the lock screen (m_lockScreen)
// at every eighth second, track points and favourite alerts for a fix with a
// position: only 0.0/0.0 is none), "SaveSettings" (empty: at the next third
// minute; "FORCE", "MAINMENU").
#include "shell/app/my_app.h"

#include "core/app_folder.h"
#include "core/log.h"
#include "core/text_convert.h"
#include "dialogs/settings/display_dialog.h"
#include "dialogs/settings/skin_dialog.h"
#include "dialogs/settings/voice_dialog.h"
#include "gui/dialog_manager.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "render/renderer_statics.h"
#include "routing/routing_state.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"
#include "shell/shell_services.h"

namespace
{
constexpr i32 kSecondMs = 1000;
// The reader check runs every fifth second (and at once after a loss).
constexpr i32 kReaderCheckSeconds = 4;
constexpr u32 kTrackingLostRepeatMs = 10000;
constexpr i32 kDemoRestartMs = 1500;
// The frame's closing sleep.
constexpr u32 kFrameSleepMs = 5;
// The lock screen on top closes at every eighth second.
constexpr i32 kLockScreenSeconds = 8;
// Announcements kept for the log and tests.
constexpr size_t kAnnouncementsKept = 32;
// "appDlg.simSpeed" when the application settings have not defined it.
constexpr i32 kDefaultSimSpeed = 4;

// Screen classes whose main menu always shows the position labels.
bool ShowsPositionLabels(i32 screenClass)
{
    return screenClass == 4 || screenClass == 256;
}
} // namespace

// --- every frame ---

void CMyApp::OnTick(u32 elapsedMs)
{
    if (g_frameState.closing)
        return;
    const i32 elapsed = static_cast<i32>(elapsedMs);
    RefreshThreadCopies();
    TakeImmediateFixes();
    TakeRoutingEvents();
    if (g_navAppType.Get() != 0)
    {
        OnTourismTick(elapsedMs);
        return;
    }
    // While a route is computed the tick goes no further: painting and the
    // progress go on, posted commands wait.
    if (!WaitForRouting(elapsed))
        return;

    // The simulation ends after the routing thread found nothing more to
    // recompute; the demonstration may go on.
    if (m_recomputeFailed[0].exchange(0))
    {
        const u8 demo = m_demoActive;
        u32 restart = m_demoRestartTick;
        if (demo && restart == kNoDemoRestart)
            restart = plat::TickMs();
        ExecuteCommand(u"StopSimulation");
        if (m_recomputeFailed[1].exchange(0))
        {
            m_demoActive = demo;
            m_demoRestartTick = restart;
        }
    }

    // Position source: simulated time, or the newest fix.
    const bool simulated = m_simulating && m_simulatedStart;
    i32 newFix = 0;
    if (simulated)
        m_simulatedMs += ReadCVarInt(u"appDlg.simSpeed", kDefaultSimSpeed) * elapsed;
    else if (m_gps.FixesEnabled())
        newFix = ProcessGpsFix();

    // Position step: at once after a new fix, else at its interval.
    m_positionStepAccumulator += elapsed;
    const i32 interval =
        m_navDialog && GetTopDialog() == m_navDialog.get() ? kPositionStepMs : kBackgroundPositionStepMs;
    if (newFix || m_positionStepAccumulator >= interval)
    {
        m_positionStepAccumulator = 0;
        if (simulated)
        {
            // Seconds in 32.32 fixed point.
            const i64 seconds = static_cast<i64>(static_cast<double>(m_simulatedMs) * 0.001 * 4294967296.0);
            if (m_routingThread)
                m_routingThread->PostRecomputeRequest(CFixed::FromRaw(seconds));
            m_lastSimulatedSeconds = seconds;
            m_simulatedHandOvers++;
            m_simulatedMs = 0;
        }
        else if (m_smoother)
        {
            m_smoother->Extrapolate();
        }
    }

    // Routing results that came meanwhile.
    TakeRoutingEvents();
    // The first run's screens.
    RunFirstRunFlow();

    UpdateScreenIndicators(/*tourism=*/false);
    CheckGpsReader(elapsed, /*locked=*/true);
    ReportGpsReaderState();
    if (CountSecond(elapsed))
        UpdateNavigationState();
    UpdateMenuGpsItems();
    BroadcastDialogTick(elapsedMs);
    TypeNextTestKey();
    RunLaterTestCommands();
    plat::SleepMs(kFrameSleepMs);
}

void CMyApp::OnTourismTick(u32 elapsedMs)
{
    if (g_frameState.closing)
        return;
    const i32 elapsed = static_cast<i32>(elapsedMs);
    UpdateScreenIndicators(/*tourism=*/true);
    CheckGpsReader(elapsed, /*locked=*/false);
    ReportGpsReaderState();
    // Fixes are handled on the reader thread in this type: only the
    // extrapolation.
    m_positionStepAccumulator += elapsed;
    const i32 interval =
        m_navDialog && GetTopDialog() == m_navDialog.get() ? kTourismPositionStepMs : kBackgroundPositionStepMs;
    if (m_positionStepAccumulator >= interval)
    {
        m_positionStepAccumulator = 0;
        if (m_smoother)
            m_smoother->Extrapolate();
    }
    if (CountSecond(elapsed))
        UpdateNavigationState();
    BroadcastDialogTick(elapsedMs);
    UpdateMenuGpsItems();
    TypeNextTestKey();
    RunLaterTestCommands();
    plat::SleepMs(kFrameSleepMs);
}

i32 CMyApp::GetReaderState()
{
    switch (m_gps.Settings().sourceKind)
    {
    case kGpsSourceBluetooth:
        return m_gps.BthReader().GetState();
    case kGpsSourceSerial:
        return m_gps.SppReader().GetState();
    case kGpsSourceDriver:
        return m_gps.ImDrvReader().GetState();
    default:
        return GPS_READER_STOPPED;
    }
}

void CMyApp::UpdateScreenIndicators(bool tourism)
{
    if (!m_navDialog)
        return;
    CNavDialog& nav = *m_navDialog;
    nav.SetSignalState(m_gpsSignalLevel.load(), m_gpsFixReceived.load() != 0);
    nav.m_receiverReady = GetReaderState() == GPS_READER_VALID_GPS ? 1 : 0;
    const bool twoD = g_rendererView.Get() == 0;
    if (tourism)
    {
        nav.m_tourismRulerSwitch = g_tourismRuler.Get() ? 1 : 0;
        if (g_frameState.smartphone)
            nav.m_mapOnlySwitch = twoD ? 1 : 0;
        return;
    }
    nav.m_rulerSwitch = g_displayRuler.Get() ? 1 : 0;
    // The route editor's demonstration drive keeps quiet; spoken guidance on
    // the map screen only with its own switch.
    m_speechEnabled = !m_routeEditor.repeatSimulation && g_voiceSpeech.Get() &&
                      (g_voiceSpeechMap.Get() || g_navMode.Get() != 0);
    if (g_frameState.smartphone)
        nav.m_mapOnlySwitch = g_navMode.Get() == 0 && twoD ? 1 : 0;
}

void CMyApp::CheckGpsReader(i32 elapsedMs, bool locked)
{
    auto check = [this] {
        if (TakeReaderCheckDue())
        {
            m_gps.EnsureReaderRunning();
            return;
        }
        if (++m_readerCheckCounter > kReaderCheckSeconds)
        {
            m_readerCheckCounter = 0;
            m_gps.EnsureReaderRunning();
        }
    };
    if (locked)
    {
        plat::CountedCsLock lock(m_gpsStateLock);
        m_readerCheckAccumulator += elapsedMs;
        if (m_readerCheckAccumulator < kSecondMs)
            return;
        m_readerCheckAccumulator = 0;
        if (!g_frameState.starting && !g_frameState.closing)
            check();
        return;
    }
    m_readerCheckAccumulator += elapsedMs;
    if (m_readerCheckAccumulator < kSecondMs)
        return;
    m_readerCheckAccumulator = 0;
    if (!g_frameState.starting && !g_frameState.closing)
        check();
}

bool CMyApp::CountSecond(i32 elapsedMs)
{
    m_secondAccumulator += elapsedMs;
    if (m_secondAccumulator < kSecondMs)
        return false;
    m_secondAccumulator = 0;
    if (m_clockSyncSeconds.load() < 1000000)
        m_clockSyncSeconds++;
    return true;
}

void CMyApp::UpdateMenuGpsItems()
{
    if (!m_mainMenu.GetCurrentNode())
        return;
    const bool position = !m_gpsConnectionLost.load() && m_gpsFixReceived.load() && m_lastPositionValid;
    const CStr gpsPosition(u"GPS-POSITION");
    const CStr gpsSearch(u"GPSPOS-SEARCH");
    if (position)
    {
        if (!m_mainMenu.IsItemEnabled(gpsPosition))
            m_mainMenu.SetItemState(gpsPosition, CMainMenuDialog::kStateEnabled, true);
        m_mainMenu.SetItemState(gpsSearch, CMainMenuDialog::kStateEnabled, true);
    }
    else
    {
        if (m_mainMenu.IsItemEnabled(gpsPosition))
            m_mainMenu.SetItemState(gpsPosition, CMainMenuDialog::kStateEnabled, false);
        m_mainMenu.SetItemState(gpsSearch, CMainMenuDialog::kStateEnabled, false);
    }
    const bool forced = ShowsPositionLabels(GetScreenClass());
    const bool pagerShown = m_mainMenu.GetRightButton().IsShown();
    for (int line = 0; line < 2; line++)
    {
        CLabel& label = m_mainMenu.GetGpsInfo(line);
        if (forced)
        {
            if (!label.IsShown() && !label.IsVisible())
            {
                label.SetVisible(true);
                label.Invalidate(false);
            }
            continue;
        }
        const bool visible = !pagerShown;
        if (label.IsVisible() != visible)
        {
            label.SetVisible(visible);
            label.Invalidate(false);
        }
    }
    if (m_secondAccumulator == 0)
        ShowGpsPositionInMenu();
}

// --- once a second ---

void CMyApp::Announce(const char16_t* command)
{
    speechnav::SoundList sounds;
    m_speechTable.ExpandCommand(CStr(command), sounds);
    m_announcements.push_back(CStr(command));
    while (m_announcements.size() > kAnnouncementsKept)
        m_announcements.pop_front();
    LogPrintf("speech: %s (%zu sounds)", WideToUtf8String(CStr(command)).c_str(), sounds.size());
    if (!m_player)
        return;
    m_sounds.Enqueue(sounds);
    m_player->NotifyQueueReady();
}

void CMyApp::UpdateNavigationState()
{
    FrameState& f = g_frameState;
    if (f.closing || f.starting)
        return;
    if (m_pendingChanges)
    {
        PostCommand(u"ExecuteChanges");
        m_pendingChanges = 0;
    }
    KeepDeviceAwake();
    CGpsFix fix;
    {
        plat::CountedCsLock lock(m_currentFixLock);
        fix = m_currentFix;
    }

    // The demonstration drive starts again a moment after it ended.
    const u32 now = plat::TickMs();
    if (m_demoRestartTick != kNoDemoRestart && m_demoActive &&
        static_cast<i32>(now - m_demoRestartTick) > kDemoRestartMs)
    {
        m_demoRestartTick = kNoDemoRestart;
        if (m_trySimulate ? m_trySimulate() : m_routeEditor.TrySimulate())
            m_demoActive = 1;
    }

    plat::CountedCsLock gpsLock(m_gpsStateLock);
    const bool simulated = m_simulating || m_simulatedStart;
    if (!simulated)
    {
        if (m_gpsFixReceived.load() && m_gpsConnectionLost.load())
        {
            // The receiver went away after it had delivered: said once.
            if (g_voiceCommFail.Get())
                Announce(u"gps_comm_failure");
            if (m_navDialog && m_navDialog->m_panelsShown)
            {
                m_navDialog->ShowNavigationPanels(false);
                m_navDialog->m_panelsShown = 0;
            }
            m_gpsFixReceived = 0;
            m_gpsConnectionLost = 0;
            SetRouteComputing(false);
            m_gpsSignalLevel = 0;
            if (m_navDialog)
            {
                CMapView& view = m_navDialog->GetMapView();
                view.m_vehiclePosition = CVector3();
                view.m_displayedVehiclePosition = CVector3();
                m_navDialog->m_panelsShown = 0;
                m_navDialog->m_guidancePanels = 0;
                m_navDialog->RequestMapRedraw(true);
                m_navDialog->UpdateRouteStatus(u"status_comm_fail", 16);
            }
        }
        else if (IsRouteComputing())
        {
            if (g_voiceTrackingLost.Get() && static_cast<i32>(now - m_lastTrackingLost) >= static_cast<i32>(kTrackingLostRepeatMs))
            {
                m_lastTrackingLost = now;
                m_sounds.Clear();
                Announce(u"tracking_lost");
            }
            SetRouteComputing(false);
        }
    }

    // The minute schedule.
    if (m_secondOfMinute >= 60)
    {
        m_secondOfMinute = 0;
        if (m_minute == 60)
            m_minute = 0;
        m_minute++;
        if (m_minute % 2 == 0 && IsLowMemory(1))
            ExecuteCommand(u"LowMemory");
        if (g_skinAutoDayNight.Get() && !m_skin.IsAutoSwitchSuppressed())
            PostCommand(m_skin.IsNightTime() ? u"DayNight -night" : u"DayNight -day");
        // The RDS-TMC receiver has no work of its own at the minute.
        if (m_minute % 3 == 0 && m_saveRequested)
        {
            m_saveRequested = 0;
            OnSaveSettings(CStr(u"FORCE"));
        }
        if (m_minute % 4 == 0)
        {
            ProbeVirtualMemory();
            m_memoryProbes++;
        }
    }

    EvaluateTraffic();
    RerouteForTraffic();

    m_secondOfMinute++;
    if (GetTopDialog() == &m_lockScreen && m_secondOfMinute % kLockScreenSeconds == 0)
        CloseTopDialog();

    // Only 0.0 for both coordinates is the null position of a receiver
    // without a fix; the equator and the prime meridian are places.
    if (m_gpsFixReceived.load() && !m_gpsConnectionLost.load() && fix.Has(FIX_POSITION) && fix.fixType != 0 &&
        !(fix.latitude == 0.0f && fix.longitude == 0.0f))
        RunPositionWork(fix);
}

void CMyApp::EvaluateTraffic()
{
    if (!m_trafficSource)
        return;
    // The receiver's evaluation interval is one minute.
    const bool due = m_trafficRerouteForced || m_secondOfMinute == 0;
    if (!due)
        return;
    // Someone (another thread, or an outer frame) is inside the route
    // state: this second is skipped rather than waited for.
    if (m_routeStateLock.GetCount() > 0)
        return;
    plat::CountedCsLock lock(m_routeStateLock);
    if (m_trafficSource->IsActive() && m_navDialog && m_navController)
    {
        plat::BeginWaitCursor();
        m_trafficRerouteForced = 0;
        navcon::ApplyTrafficJams(*m_navController, m_trafficSource, &m_trafficDelay, CFixed());
        if (Log::Instance().IsEnabled())
        {
            if (navcon::RouteType(*m_navController) % 4 <= 1)
                LogPrintf("TrafficRoute: %i minutes  increase\n", m_trafficDelay);
            else
                LogPrintf("TrafficRoute: %i meters  increase\n", m_trafficDelay);
        }
        m_trafficDelayToggle = m_trafficDelay != 0 ? 1 : 0;
        plat::EndWaitCursor();
    }
    else
    {
        m_trafficDelay = 0;
    }
}

void CMyApp::RerouteForTraffic()
{
    i32 delay = 0;
    {
        plat::CountedCsLock lock(m_routeStateLock);
        delay = m_trafficDelay;
    }
    // Signed: a shorter route (a negative delay) is no reason to re-plan.
    if (delay < m_adjustValues.rerouteThreshold)
        return;
    m_lastTrafficDelay = delay;
    if (m_navController)
    {
        navcon::CTrafficJams& jams = m_navController->GetTrafficJams();
        u32 link = 0xFFFFFFFFu;
        {
            std::lock_guard<std::recursive_mutex> lock(jams.GetLock());
            link = jams.RememberedLink();
        }
        if (link != 0xFFFFFFFFu)
        {
            navcon::AdvanceOutcome outcome = navcon::kAdvanceNoLegs;
            {
                plat::CountedCsLock lock(m_navController->GetLock());
                outcome = m_navController->GetRoutingState().AdvanceRouteToLink(link);
            }
            if (outcome == navcon::kAdvanced)
            {
                std::lock_guard<std::recursive_mutex> lock(jams.GetLock());
                jams.SetRememberedLink(0xFFFFFFFFu);
                m_navController->trafficRerouteRequested = 1;
            }
            else
            {
                navcon::ClearLinkAttributeOverrides(*m_navController);
            }
        }
    }
    {
        plat::CountedCsLock lock(m_routeStateLock);
        m_trafficDelay = 0;
    }
    CGpsFix fix;
    {
        plat::CountedCsLock lock(m_currentFixLock);
        fix = m_currentFix;
    }
    const bool fixInUse = m_gpsFixReceived.load() && !m_gpsConnectionLost.load() && fix.fixType == 2 &&
                          m_lastPositionValid && PlanStartsFromGps();
    if (fixInUse || m_simulating || m_simulatedStart)
        return;
    if (RequestRouteFromPlanStart())
        m_trafficRouteRequests++;
}

void CMyApp::RunPositionWork(const CGpsFix& fix)
{
    if (m_navDialog && !m_navDialog->m_panelsShown)
    {
        m_navDialog->ShowNavigationPanels(true);
        m_navDialog->m_panelsShown = 1;
        m_navDialog->m_guidancePanels = 1;
    }
    RecordTrackStep(fix);
    RunFavouriteAlerts(fix);
}

// --- "SaveSettings" ---

void CMyApp::OnSaveSettings(const CStr& argument)
{
    if (argument.IsEmpty())
    {
        m_saveRequested = 1;
        return;
    }
    // Plain substring tests, in any order.
    const std::string text = WideToUtf8String(argument);
    if (text.find("FORCE") != std::string::npos)
    {
        m_saveRequested = 0;
        plat::BeginWaitCursor();
        if (m_configPath.IsNotEmpty())
            SaveConfiguration(m_configPath);
        plat::EndWaitCursor();
    }
    if (text.find("MAINMENU") != std::string::npos)
        RunConfirmBox(/*boxType=*/0, CStr(u"dlg_mainmenu_settings_saved"), /*typeArgument=*/0, /*panel=*/0);
}
