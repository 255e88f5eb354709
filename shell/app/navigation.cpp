// The navigation set-up of the application: the position smoother, the
// navigation controller and its routing thread, their signals connected to
// the application's hooks, the hand-over of routing results to the main
// thread, the route status line, the route markers, and the tick's wait for
// a route computation.
//
// Threads: OnRoutingResult, OnRoutingBusyChanged, OnNavPathProgress,
// OnRecomputeFailed and OnTrafficDelay run on the routing thread and touch
// only the result queue, the busy count, routeComputing, the progress values
// (under routeStateLock), the readers' timeouts and a few atomics; they post
// kMsgRoutingEvents, and the main thread does the rest (TakeRoutingEvents).
//
// The wait is a state of the tick, never a block: it begins when the busy
// count goes above 0 (the routing thread waits for "navcon::CanStartRouting",
// which the wait sets once "navcon::WaitingToStartRouting" says the search
// waits), and each later frame looks at "navcon::RoutingFinished" without
// waiting; an end signalled before the wait began is dropped. Meanwhile the tick stops after
// the wait's step, posted commands stay queued, input is dropped, and
// painting and the progress go on. The wait ends with the event, with the
// routing thread gone (logged) or with the program closing.
//
// Here: SetupNavigation: smoother, controller, routing thread and their
// signals; the result queue and the routing thread's hooks, which post
// kMsgRoutingEvents; TakeRoutingEvents publishes on the main thread and emits
// the screen's NewRouteSignal; route status, "UpdateRouteTitles" markers
// "start.png"/"waypoint.png"/"cil.png" with connectors from 10 m;
// WaitForRouting, the routing wait as a state of the tick: "EnableFixes
// 0"/"1", speech paused, posted commands held, ended by
// "navcon::RoutingFinished", the routing thread gone (logged) or the close.
#include "shell/app/my_app.h"

#include "core/geo.h"
#include "core/log.h"
#include "dialogs/settings/map_settings_dialog.h"
#include "gui/dialog_manager.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "routeplan/route_plan.h"
#include "routing/routing_state.h"
#include "shell/command.h"
#include "shell/shell_services.h"
#include "shell/frame_state.h"

#include <algorithm>

namespace
{
// A connector line is drawn from a waypoint to where its route really
// starts or ends from this far on (metres).
constexpr double kConnectorMinMetres = 10.0;
constexpr u16 kConnectorColour = 0xEEEE;
constexpr u16 kConnectorStyle = 3;
// Route markers sit half above their point.
constexpr i32 kRouteMarkerKind = 4;

bool IsKnown(const CGeoPoint& p)
{
    return p.lat < 0x70000000 && p.lon < 0x70000000;
}

double SphereMetres(const CGeoPoint& a, const CGeoPoint& b)
{
    return CVector3::Distance(a.ToVector(), b.ToVector()).ToDouble();
}
} // namespace

void CMyApp::SetupNavigation()
{
    if (m_navController)
        return;
    m_smoother = std::make_unique<navcon::CPositionSmoother>();
    SetSmootherTuning(g_navAppType.Get() == 1);
    m_navController = std::make_unique<navcon::CNavController>(&m_shapes, &m_networks, &m_roadNetwork);
    m_routingThread = std::make_unique<navcon::CRoutingThread>(m_navController.get());
    m_routingFinished = m_navController->GetRoutingState().GetRoutingFinished();
    navcon::CNavController& c = *m_navController;
    navcon::CPositionSmoother& s = *m_smoother;
    auto keep = [this](CConnectionPtr connection) { m_navConnections.push_back(std::move(connection)); };
    keep(CSignal::Connect(m_routingThread->ResultReady, MakeDelegate(this, &CMyApp::OnRoutingResult)));
    keep(CSignal::Connect(c.SearchFinished, MakeDelegate(this, &CMyApp::OnRoutingBusyChanged)));
    keep(CSignal::Connect(c.SearchProgress, MakeDelegate(this, &CMyApp::OnNavPathProgress)));
    keep(CSignal::Connect(m_routingThread->NothingToRecompute, MakeDelegate(this, &CMyApp::OnRecomputeFailed)));
    keep(CSignal::Connect(s.Position, MakeDelegate(this, &CMyApp::RequestRoute)));
    keep(CSignal::Connect(s.FixProcessed, MakeDelegate(this, &CMyApp::UpdateGpsDot)));
    s.clock = [] { return plat::TickMs(); };
    keep(CSignal::Connect(s.SignalLost, MakeDelegate(this, &CMyApp::RequestSignalLossRefresh)));
    keep(CSignal::Connect(s.ModeChanged, MakeDelegate(this, &CMyApp::OnSmootherState)));
    keep(CSignal::Connect(c.PositionMatched, MakeDelegate(this, &CMyApp::OnPhysicalPosition)));
    keep(CSignal::Connect(c.PositionLost, MakeDelegate(this, &CMyApp::OnNoRoadOutcome)));
    keep(CSignal::Connect(c.RouteComputed, MakeDelegate(this, &CMyApp::OnRouteGeometryChanged)));
    if (m_navDialog)
    {
        keep(CSignal::Connect(c.DestinationInfo, MakeDelegate(m_navDialog.get(), &CNavDialog::UpdateArrivalPanel)));
        keep(CSignal::Connect(c.ManoeuvreInfo, MakeDelegate(m_navDialog.get(), &CNavDialog::UpdateManeuverPanel)));
    }
    keep(CSignal::Connect(c.DestinationReached, MakeDelegate(this, &CMyApp::OnRouteComplete)));
    keep(CSignal::Connect(c.DestinationUnreachable, MakeDelegate(this, &CMyApp::OnDestinationUnreachable)));
    keep(CSignal::Connect(c.SearchCode3, MakeDelegate(this, &CMyApp::OnRoutingOutOfMemory)));
    keep(CSignal::Connect(c.TrafficDelay, MakeDelegate(this, &CMyApp::OnTrafficDelay)));
    keep(CSignal::Connect(c.Speak, MakeDelegate(this, &CMyApp::OnSayVoiceCommand)));
    keep(CSignal::Connect(c.QuerySentenceLength, MakeDelegate(this, &CMyApp::OnGetSoundSequence)));
    keep(CSignal::Connect(c.StatusChanged, MakeDelegate(this, &CMyApp::OnItineraryReady)));
    m_voice.SetNavController(m_navController.get());
    RegisterCommand(u"UpdateRouteTitles", MakeDelegate(this, &CMyApp::OnUpdateRouteTitles));
    RefreshThreadCopies();
}

void CMyApp::StopNavigation()
{
    // The routing thread first (it ends a search that waits), then the
    // controller and the smoother.
    m_routingThread.reset();
    ClearRoutingResults();
    m_voice.SetNavController(nullptr);
    m_itinerary.AttachNavController(nullptr);
    m_navConnections.clear();
    m_navController.reset();
    m_smoother.reset();
}

// --- the routing thread's hooks ---

void CMyApp::OnRoutingResult(navcon::RoutingResult* result)
{
    if (!result)
        return;
    {
        plat::CountedCsLock lock(m_routingResultsLock);
        m_routingResults.push_back(result);
    }
    if (!m_routingMessagePosted.exchange(true))
        PostAppMessage(kMsgRoutingEvents);
}

bool CMyApp::PopRoutingResult(navcon::RoutingResult*& out)
{
    plat::CountedCsLock lock(m_routingResultsLock);
    if (m_routingResults.empty())
        return false;
    out = m_routingResults.front();
    m_routingResults.pop_front();
    return true;
}

void CMyApp::ClearRoutingResults()
{
    std::deque<navcon::RoutingResult*> results;
    {
        plat::CountedCsLock lock(m_routingResultsLock);
        results.swap(m_routingResults);
    }
    for (navcon::RoutingResult* result : results)
        delete result;
}

void CMyApp::OnRoutingBusyChanged(bool running, bool secondPhase)
{
    if (!running)
        m_busyEnded = 1;
    if (secondPhase)
    {
        plat::CountedCsLock lock(m_routeStateLock);
        m_routeComputing = 1;
    }
    g_busyCount = (running ? 1 : 0) + (secondPhase ? 1 : 0);
    m_frameClockReset = 1;
    ResetReaderTimeouts();
    if (!m_routingMessagePosted.exchange(true))
        PostAppMessage(kMsgRoutingEvents);
}

void CMyApp::OnNavPathProgress(i32 tenths)
{
    {
        plat::CountedCsLock lock(m_routeStateLock);
        m_routingProgress[0] = 2;
        m_routingProgress[1] = tenths / 10;
        m_routingProgress[2] = tenths;
    }
    m_progressChanged = 1;
    m_frameClockReset = 1;
    ResetReaderTimeouts();
    if (!m_routingMessagePosted.exchange(true))
        PostAppMessage(kMsgRoutingEvents);
}

void CMyApp::ResetReaderTimeouts()
{
    m_gps.BthReader().ResetTimeout();
    m_gps.SppReader().ResetTimeout();
    m_gps.ImDrvReader().ResetTimeout();
}

void CMyApp::OnRecomputeFailed()
{
    m_recomputeFailed[0] = 1;
    m_recomputeFailed[1] = 1;
}

void CMyApp::OnTrafficDelay(i32 value)
{
    {
        plat::CountedCsLock lock(m_routeStateLock);
        m_trafficDelay = value;
        m_trafficDelayToggle ^= 1;
    }
    if (!Log::Instance().IsEnabled() || !m_navController)
        return;
    const u32 type = navcon::RouteType(*m_navController) % 4;
    if (type <= 1)
        LogPrintf("TrafficRoute: %i minutes  increase\n", value);
    else
        LogPrintf("TrafficRoute: %i meters  increase\n", value);
}

i32 CMyApp::GetTrafficDelay()
{
    plat::CountedCsLock lock(m_routeStateLock);
    return m_trafficDelay;
}

// --- on the main thread ---

void CMyApp::TakeRoutingEvents()
{
    m_routingMessagePosted = false;
    if (m_frameClockReset.exchange(0))
        g_frameState.resetFrameClock = true;
    if (m_busyEnded.exchange(0) && m_navDialog)
    {
        m_navDialog->EndRoutingProgress(false);
        m_navDialog->ResetStreetNameCache();
        ExecuteCommand(u"EnableAltWholeRouteButtons TRUE");
        m_navDialog->RequestMapRedraw(false);
    }
    if (m_progressChanged.exchange(0))
    {
        UpdateRoutingStatus();
        KeepDeviceAwake();
    }
    navcon::RoutingResult* taken = nullptr;
    while (m_navController && PopRoutingResult(taken))
    {
        std::unique_ptr<navcon::RoutingResult> result(taken);
        // What the routing thread must not write: applied here.
        if (result->hasPosition)
            m_lastRouteLocation = result->matchedLocation;
        m_summary.AccumulateDrivenStats(*result);
        const bool newRoute = result->replanned != 0;
        m_navController->PublishRoutingResult(std::move(result));
        if (newRoute && m_navDialog)
            CSignal::EmitNoArgs(m_navDialog->NewRouteSignal);
    }
}

void CMyApp::SetRoutingProgress(i32 mode, i32 percent, i32 tenths, i32 fourth)
{
    {
        plat::CountedCsLock lock(m_routeStateLock);
        m_routingProgress[0] = mode;
        m_routingProgress[1] = percent;
        m_routingProgress[2] = tenths;
        m_routingProgress[3] = fourth;
    }
    UpdateRoutingStatus();
    KeepDeviceAwake();
}

void CMyApp::UpdateRoutingStatus()
{
    if (!m_navDialog)
        return;
    i32 mode = 0;
    i32 tenths = 0;
    bool computing = false;
    {
        plat::CountedCsLock lock(m_routeStateLock);
        computing = m_routeComputing != 0;
        mode = m_routingProgress[0];
        tenths = m_routingProgress[2];
    }
    if (computing)
    {
        if (m_statusPhase == 1)
            m_navDialog->UpdateRouteStatus(u"routing_in_progress", 0);
        m_statusPhase = 0;
        return;
    }
    switch (mode)
    {
    case 0:
        m_navDialog->UpdateRouteStatus(nullptr, 0);
        m_statusPhase = 1;
        break;
    case 1:
        m_navDialog->ShowRoutingProgress(tenths);
        if (m_statusPhase == 1)
        {
            m_statusPhase = 0;
            m_navDialog->UpdateRouteStatus(u"routing_in_progress", 0);
        }
        break;
    case 2:
        m_navDialog->ShowRoutingProgress(tenths);
        if (m_statusPhase == 0)
        {
            m_statusPhase = 1;
            m_navDialog->UpdateRouteStatus(u"navpath_in_progress", 0);
        }
        break;
    default:
        break;
    }
}

void CMyApp::SetRouteComputing(bool on)
{
    plat::CountedCsLock lock(m_routeStateLock);
    m_routeComputing = on ? 1 : 0;
}

bool CMyApp::IsRouteComputing()
{
    plat::CountedCsLock lock(m_routeStateLock);
    return m_routeComputing != 0;
}

void CMyApp::ClearRouteAtEnd()
{
    if (!m_navController)
        return;
    plat::CountedCsLock lock(m_navController->GetLock());
    m_roadNetwork.FlushCellCache(false);
    m_navController->trafficRerouteRequested = 0;
    m_navController->GetRoutingState().ClearRoute();
    m_navController->GetAnnouncer().Reset();
}

void CMyApp::OnDestinationUnreachable()
{
    ClearRouteAtEnd();
    ExecuteCommand(u"StopSimulation");
    if (m_navDialog)
        m_navDialog->UpdateRouteStatus(u"status_unreachable", 8);
}

void CMyApp::OnRouteComplete()
{
    // "StopSimulation" ends the demonstration too: whether it ran is read first.
    const u8 demo = m_demoActive;
    ClearRouteAtEnd();
    ExecuteCommand(u"StopSimulation");
    if (m_navDialog)
    {
        m_navDialog->UpdateRouteStatus(u"status_complete", 4);
        m_navDialog->UpdateRouteStatus(u"status_complete", 4);
    }
    if (demo)
    {
        m_demoActive = 1;
        m_demoRestartTick = plat::TickMs();
    }
}

void CMyApp::OnRoutingOutOfMemory()
{
    ExecuteCommand(u"LowMemory hard");
}

void CMyApp::OnSayVoiceCommand(const speechnav::Sentence& sentence)
{
    if (m_speechEnabled)
        SpeakSentence(sentence);
}

CFixed CMyApp::OnGetSoundSequence(const speechnav::Sentence& sentence)
{
    return QuerySentenceLength(sentence);
}

void CMyApp::OnRouteGeometryChanged()
{
    m_routeGeometryChanged = 1;
}

void CMyApp::OnItineraryReady()
{
    if (m_navController)
        m_navController->GetRoutingState().GetItineraryItemCount();
}

void CMyApp::OnSmootherState(i32 state)
{
    plat::CountedCsLock lock(m_smootherStateLock);
    m_smootherState = state;
}

i32 CMyApp::GetSmootherState()
{
    plat::CountedCsLock lock(m_smootherStateLock);
    return m_smootherState;
}

// --- the tick's wait for a route computation ---

bool CMyApp::WaitForRouting(i32 retry)
{
    if (!m_routingWait)
    {
        const i32 busy = g_busyCount.load();
        if (busy <= 0)
            return true;
        if (busy == 1 && m_navDialog && GetTopDialog() == m_navDialog.get() &&
            m_navDialog->IsQuickVolumePanelOpen())
        {
            m_navDialog->ToggleQuickVolumePanel();
            m_navDialog->RenderMapNow();
            RepaintNow();
        }
        ExecuteCommand(u"EnableFixes 0 ");
        if (busy == 2 || GetTopDialog() != m_navDialog.get())
        {
            plat::BeginWaitCursor();
            m_routingWaitCursor = true;
        }
        if (g_voiceSpeech.Get())
        {
            // Playback stops between sounds; at most 10 s, then 200 ms for
            // the output to fall silent.
            SilenceSpeech(10000);
            plat::SleepMs(200);
        }
        if (m_player)
            m_player->Pause();
        if (m_navDialog)
        {
            if (busy == 1)
                m_navDialog->EndRoutingProgress(false);
            else
                m_navDialog->Enable(false);
        }
        HoldPostedCommands(true);
        m_routingWait = true;
        m_routingWaitBusy = busy;
        m_routingPermitted = false;
        if (!m_routingFinished)
            m_routingFinished = plat::OpenNamedEvent(navcon::kRoutingFinishedEvent, false, false);
        if (!m_routingWaiting)
            m_routingWaiting = plat::OpenNamedEvent(navcon::kWaitingToStartRoutingEvent, true, false);
        // An end left by a search nobody waited for is not this search's:
        // it goes. A search that ended meanwhile has already lowered the
        // busy count (before it raised the event), so that count is read
        // after the reset.
        if (m_routingFinished)
            m_routingFinished->Reset();
        if (g_busyCount.load() <= 0)
        {
            EndRoutingWait(retry);
            return true;
        }
    }
    else if (!m_routingPermitted && m_routingWaiting && m_routingWaiting->IsSet())
    {
        // From the wait's second frame on (the first is painted before the
        // search takes the processor), the permission goes to a search that
        // waits for it, never ahead: one left unused would let the next
        // search run past the tick's wait.
        m_routingPermitted = true;
        std::shared_ptr<plat::Event> start = plat::OpenNamedEvent(navcon::kCanStartRoutingEvent, false, false);
        if (start)
            start->Set();
    }
    const bool finished = m_routingFinished && m_routingFinished->Wait(0);
    if (!finished && m_routingThread && !g_frameState.closing)
        return false;
    if (!finished && !m_routingThread)
        LogPrintf("The routing thread ended during the route wait\n");
    EndRoutingWait(retry);
    return true;
}

void CMyApp::EndRoutingWait(i32 retry)
{
    const i32 busy = m_routingWaitBusy;
    m_routingWait = false;
    m_routingWaitBusy = 0;
    HoldPostedCommands(false);
    m_statusPhase = 1;
    if (m_player)
    {
        m_player->Resume();
        m_player->NotifyQueueReady();
    }
    if (m_navDialog)
    {
        if (!IsRouteComputing())
            m_navDialog->UpdateRouteStatus(nullptr, 0);
        m_navDialog->Enable(true);
    }
    ExecuteCommand(u"EnableFixes 1");
    {
        plat::CountedCsLock lock(m_gpsStateLock);
        m_gpsConnectionLost = 0;
        m_readerCheckAccumulator = -retry;
    }
    if (m_routingWaitCursor)
    {
        plat::EndWaitCursor();
        m_routingWaitCursor = false;
    }
    UpdateRouteTitles(CStr());
    if (g_navMode.Get() == 0 && g_mapCenter.Get() == 0)
        PostCommand(u"ViewRoute");
    PostCommand(u"ExecuteChanges");
    if (m_rerouteOffer.load())
        m_rerouteArmed = 1;
    if (busy == 1 && m_commapi)
        ExecuteCommand(u"SendCommAPICBK 4");
}

// --- route markers ---

std::vector<CGeoPoint> CMyApp::PlanWaypoints()
{
    std::vector<CGeoPoint> points;
    for (const RoutePoint& point : g_routePlan.Get().points)
        points.push_back(point.position);
    return points;
}

bool CMyApp::PlanStartsFromGps()
{
    return g_routePlan.Get().startFromGps != 0;
}

void CMyApp::OnUpdateRouteTitles(const CStr& argument)
{
    UpdateRouteTitles(argument);
}

void CMyApp::UpdateRouteTitles(const CStr&)
{
    if (!m_navDialog)
        return;
    CMapRenderer& renderer = m_navDialog->GetMapView().GetRenderer();
    auto removeAll = [&] {
        for (i32 id : m_routeMapPoints)
            renderer.RemoveMapPoint(id);
        m_routeMapPoints.clear();
    };
    const std::vector<CGeoPoint> waypoints = PlanWaypoints();
    if (g_navAppType.Get() == 1 || waypoints.empty())
    {
        removeAll();
        return;
    }
    const bool fromGps = PlanStartsFromGps();
    std::vector<navcon::LegPolyline> legs;
    if (m_navController)
    {
        plat::CountedCsLock lock(m_navController->GetLock());
        m_navController->GetRoutingState().GetLegPolylines(legs);
    }
    const size_t count = waypoints.size();
    // Where the route really starts (for the first waypoint) or ends (for a
    // later one): legs matched from the last waypoint backwards.
    auto routeEnd = [&](size_t i, CGeoPoint& out) {
        if (i == 0)
        {
            // The start the route editor last handed to the routing; none
            // while it has handed none.
            const CVector3& start = m_routeEditor.startLocation.position;
            if (start.IsZero())
                return false;
            out = VectorToGeoPoint(start);
            return true;
        }
        const size_t fromLast = count - 1 - i;
        if (fromLast >= legs.size())
            return false;
        const navcon::LegPolyline& leg = legs[legs.size() - 1 - fromLast];
        if (leg.points.empty())
            return false;
        // The polyline runs against the travel: its first point is the leg's end.
        out = leg.points.front();
        return true;
    };
    auto fill = [&](size_t i, MapMarker& marker, bool existing) {
        marker.imageName = CStr(i == 0 ? u"start.png" : (i + 1 == count ? u"cil.png" : u"waypoint.png"));
        marker.visible = IsKnown(waypoints[i]) && !(i == 0 && fromGps) ? 1 : 0;
        CGeoPoint end;
        if (i == 0 && fromGps)
            return;
        if (routeEnd(i, end))
        {
            marker.drawLine = SphereMetres(waypoints[i], end) >= kConnectorMinMetres ? 1 : 0;
            marker.lineEnd = end;
            marker.lineStipple = kConnectorColour;
            marker.lineStippleFactor = kConnectorStyle;
        }
        else if (existing && !(marker.position == waypoints[i]))
        {
            marker.drawLine = 0;
        }
        marker.position = waypoints[i];
    };
    for (size_t i = 0; i < m_routeMapPoints.size() && i < count; i++)
    {
        MapMarker marker;
        renderer.FindMapPoint(m_routeMapPoints[i], marker);
        marker.anchor = kRouteMarkerKind;
        fill(i, marker, true);
        renderer.UpdateMapPoint(m_routeMapPoints[i], marker);
    }
    while (m_routeMapPoints.size() > count)
    {
        renderer.RemoveMapPoint(m_routeMapPoints.back());
        m_routeMapPoints.pop_back();
        if (!m_routeMapPoints.empty())
        {
            MapMarker marker;
            renderer.FindMapPoint(m_routeMapPoints.back(), marker);
            marker.imageName = CStr(u"cil.png");
            renderer.UpdateMapPoint(m_routeMapPoints.back(), marker);
        }
    }
    for (size_t i = m_routeMapPoints.size(); i < count; i++)
    {
        MapMarker marker;
        marker.anchor = kRouteMarkerKind;
        marker.iconColor.a = 192;
        fill(i, marker, false);
        const i32 id = renderer.AddMapPoint(marker);
        if (id < 0)
            break;
        m_routeMapPoints.push_back(id);
    }
}
