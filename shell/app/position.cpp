// The application's side of the GPS position: the fixes the listener hands
// over (the tick's one-entry queue, or the immediate path of the other
// application types), the smoother's requests (route job, signal loss, GPS
// dots), and the vehicle position the controller reports back.
//
// Threads: QueueGpsFix, HandleGpsFixNow, QueueGlonassFix and
// OnGpsConnectionLost run on reader threads and touch only the queue, the
// boxes, the flags, the level, the current fix and the clock; everything that
// reaches a dialog, the map or the smoother runs on the main thread.
//
// Here: the fix queue of one entry, the immediate path and the GLONASS box
// (kMsgGpsFixReady), ProcessGpsFix with the route ahead (25 points) and the
// re-route offer "popup_reroute_fromgps", ClearGpsPosition, GPS dots,
// RequestRoute, OnPhysicalPosition and ShowTourismPosition.
#include "shell/app/my_app.h"

#include "core/geo.h"
#include "core/log.h"
#include "dialogs/settings/map_settings_dialog.h"
#include "gui/dialog_manager.h"
#include "platform/clock.h"
#include "render/renderer_statics.h"
#include "shell/command.h"
#include "shell/frame_state.h"

#include <cmath>

namespace
{
// Fix positions are handed to the smoother in these units per degree.
constexpr double kUnitsPerDegree = 3600000.0;
// The route ahead given to the smoother: at most this many legs and points
// (the smoother snaps onto the first ten).
constexpr size_t kRouteAheadLegs = 25;
constexpr size_t kRouteAheadPoints = 25;
// Dots kept on the map besides the newest.
constexpr size_t kGpsDotsKept = 10;
// The re-route offer is made above this speed (m/s).
constexpr float kRerouteOfferSpeed = 1.4f;

bool IsZero(const CVector3& v)
{
    return v.IsZero();
}

// CFixed degrees times 3,600,000, whole units.
CGeoPoint ToUnits(CFixed lat, CFixed lon)
{
    // The products are 32.32 fixed-point numbers, so the shift by 32 keeps the whole units: 1.5
    // degrees becomes 5,400,000. The fraction is dropped downwards, also for negative coordinates.
    const CFixed scale = CFixed::FromInt(static_cast<i32>(kUnitsPerDegree));
    return CGeoPoint(static_cast<i32>((lat * scale).raw >> 32), static_cast<i32>((lon * scale).raw >> 32));
}

// The map view holds its centre, vehicle position and heading point in this shifted scale. A
// position must pass through here before it is stored in those fields, compared with GetCenter or
// tested by the camera; SetCenter itself takes the unshifted vector.
CVector3 Shifted12(CVector3 v)
{
    v.Shift12();
    return v;
}

// Multiplying by 4096 (2 to the 12th) brings a vector read from the view back to the scale
// VectorToLatLon and SetHeadingPoint work in.
CVector3 Unshifted12(const CVector3& v)
{
    return CVector3(CFixed::FromRaw(v.x.raw * 4096), CFixed::FromRaw(v.y.raw * 4096),
                    CFixed::FromRaw(v.z.raw * 4096));
}
} // namespace

// One level for each two satellites from three on: 3 gives (3-3)/2+1 = 1, 5 gives 2, 11 gives 5,
// and more stay at 5. Integer division truncates toward zero, so 2 satellites also give 1, while 0
// and 1 give 0.
i32 CMyApp::SignalLevelFor(size_t satellitesInView)
{
    // The cap keeps the conversion from size_t to i32 in range; the clamp below makes larger
    // counts equal anyway.
    const i32 n = static_cast<i32>(std::min<size_t>(satellitesInView, 1000));
    const i32 level = (n - 3) / 2 + 1;
    return std::clamp(level, 0, 5);
}

// --- fixes from the readers ---

void CMyApp::TakeGpsFix(const CGpsFix& fix)
{
    // The fix goes through the same queue as the readers' fixes and is taken out at once. The
    // caller must therefore be on the main thread, and a fix still waiting in the queue is
    // replaced.
    GpsFixEvent event;
    event.fix = fix;
    QueueGpsFix(event);
    ProcessGpsFix();
}

void CMyApp::OnGpsConnectionLost()
{
    plat::CountedCsLock lock(m_gpsStateLock);
    // The reader check becomes due with each loss, but the connection counts as lost just when a
    // fix had been received before; without one there was no position to lose.
    m_gpsReaderCheckDue = 1;
    if (m_gpsFixReceived.load())
        m_gpsConnectionLost = 1;
}

void CMyApp::QueueGpsFix(const GpsFixEvent& event)
{
    plat::CountedCsLock lock(m_fixQueueLock);
    // The newest fix wins: an older one that was not yet processed is overwritten and merely
    // counted.
    if (m_fixQueue)
        m_fixesReplaced++;
    m_fixQueue = event;
}

// Shared by the queue's processing on the main thread and by HandleGpsFixNow on a reader thread,
// so nothing here may touch a dialog or the map.
void CMyApp::ApplyFixBasics(const CGpsFix& fix)
{
    m_gpsFixReceived = 1;
    // A fix without satellite data leaves the previous level standing instead of dropping it to 0.
    if (fix.mask & FIX_SATS_IN_VIEW)
        m_gpsSignalLevel = SignalLevelFor(fix.satsInView.size());
    // TakeGpsPoint, OnAltRoute and ShowElevation read the current fix under this lock, so they see
    // one whole fix and not a mixture of two.
    plat::CountedCsLock lock(m_currentFixLock);
    m_currentFix = fix;
}

// Returns 1 when the fix was handed to the smoother, and 0 when the queue was empty, the GPS is
// switched off, there is no smoother or a re-route offer holds the fixes back.
i32 CMyApp::ProcessGpsFix()
{
    std::optional<GpsFixEvent> taken;
    {
        // The fix is moved out and the lock released before any dialog is touched. Holding it
        // through the confirmation box would block the readers in QueueGpsFix until the user
        // answers.
        plat::CountedCsLock lock(m_fixQueueLock);
        taken.swap(m_fixQueue);
    }
    if (!taken)
        return 0;
    const CGpsFix& fix = taken->fix;
    ApplyFixBasics(fix);
    ShowFixInStatusDialog(fix, false);
    if (m_gps.SppReader().ReplaySwitch())
    {
        // Replayed fixes never set the clock.
        if (m_navDialog)
            m_navDialog->SetHeldFix(fix);
    }
    else
    {
        SyncClockIfDue(fix);
    }
    i32 result = 0;
    bool offer = false;
    if (g_appGpsOn.Get() != 0)
    {
        if (m_rerouteOffer.load() && m_rerouteArmed.load() && fix.speed > kRerouteOfferSpeed)
            offer = true;
        // While m_rerouteOffer is set the smoother gets no fixes from this path, so the position
        // does not advance until the offer is cleared.
        if (!m_rerouteOffer.load() && m_smoother)
        {
            const std::vector<CVector3> ahead = CollectRouteAhead();
            m_smoother->Smooth(fix, taken->reserved, ahead, false);
            m_fixesSmoothed++;
            result = 1;
        }
    }
    if (offer)
    {
        const i32 answer = RunConfirmBox(1, CStr(u"popup_reroute_fromgps"), 15, 0);
        // Disarmed whatever the answer, so the next fix does not ask again. Answer 1 also ends the
        // hold, and smoothing resumes with the following fix; this one is not smoothed.
        m_rerouteArmed = 0;
        if (answer == 1)
            m_rerouteOffer = 0;
    }
    return result;
}

std::vector<CVector3> CMyApp::CollectRouteAhead()
{
    std::vector<CVector3> points;
    if (!m_navController)
        return points;
    std::vector<navcon::LegPolyline> legs;
    m_navController->GetRoutingState().GetLegPolylines(legs);
    points.reserve(kRouteAheadPoints);
    const size_t count = std::min(legs.size(), kRouteAheadLegs);
    for (size_t l = 0; l < count && points.size() < kRouteAheadPoints; l++)
    {
        const std::vector<CGeoPoint>& line = legs[l].points;
        const size_t n = line.size();
        size_t take = n;
        // Every leg but the last one considered gives up legValue points at the start of its
        // array, the far end in travel order. With 8 points and a legValue of 3, line[7] down to
        // line[3] are taken. The comparison with n keeps the unsigned subtraction from wrapping.
        if (l + 1 < count && legs[l].legValue <= n)
            take = n - legs[l].legValue;
        // The polyline runs against the travel: its end is nearest the vehicle.
        for (size_t i = 0; i < take && points.size() < kRouteAheadPoints; i++)
            points.push_back(line[n - 1 - i].ToVector());
    }
    return points;
}

void CMyApp::HandleGpsFixNow(const GpsFixEvent& event)
{
    if (g_frameState.closing)
        return;
    ApplyFixBasics(event.fix);
    const bool replay = m_gps.SppReader().ReplaySwitch();
    // Reader threads use the copies made by RefreshThreadCopies instead of the settings variables.
    const bool gpsOn = m_gpsOnCopy.load() != 0;
    if (!replay && m_clockSyncSeconds.load() >= 59)
    {
        if (!gpsOn)
            return;
        SyncClockIfDue(event.fix);
    }
    // The status dialog, the held fix and the smoother are the main thread's.
    {
        // The fix and its two flags are written under one lock, so the main thread cannot pair a
        // fix with the flags of another.
        plat::CountedCsLock lock(m_fixQueueLock);
        m_immediateFix = event;
        m_immediateSmooth = gpsOn;
        m_immediateReplay = replay;
    }
    // A message is posted just when none is pending. Fixes that arrive before the main thread gets
    // to it overwrite the box and are covered by the same message.
    if (!m_fixMessagePosted.exchange(true))
        PostAppMessage(kMsgGpsFixReady);
}

void CMyApp::QueueGlonassFix(const GpsFixEvent& event)
{
    {
        plat::CountedCsLock lock(m_fixQueueLock);
        m_glonassFix = event;
    }
    if (!m_fixMessagePosted.exchange(true))
        PostAppMessage(kMsgGpsFixReady);
}

void CMyApp::TakeImmediateFixes()
{
    // Cleared before the boxes are emptied: a fix stored after the swap then posts its own
    // message. Clearing it afterwards could leave such a fix lying unannounced. The worst case in
    // this order is a message that finds both boxes empty, which does nothing.
    m_fixMessagePosted = false;
    std::optional<GpsFixEvent> fix;
    std::optional<GpsFixEvent> glonass;
    bool smooth = false;
    bool replay = false;
    {
        plat::CountedCsLock lock(m_fixQueueLock);
        fix.swap(m_immediateFix);
        glonass.swap(m_glonassFix);
        smooth = m_immediateSmooth;
        replay = m_immediateReplay;
    }
    if (glonass)
        ShowFixInStatusDialog(glonass->fix, true);
    if (!fix)
        return;
    ShowFixInStatusDialog(fix->fix, false);
    if (replay && m_navDialog)
        m_navDialog->SetHeldFix(fix->fix);
    if (smooth && m_smoother)
    {
        // Unlike ProcessGpsFix, this path gives the smoother no route ahead and makes no re-route
        // offer.
        m_smoother->Smooth(fix->fix, fix->reserved, {}, true);
        m_fixesSmoothed++;
    }
}

void CMyApp::SyncClockIfDue(const CGpsFix& fix)
{
    if (m_clockSyncSeconds.load() < 59)
        return;
    // When a condition fails the counter is left as it is, so the sync stays due and the next fix
    // tries again; it restarts from 0 after a sync.
    if (m_gpsOnCopy.load() == 0 || !m_gpsFixReceived.load() || !m_clockSyncOn.load() || !fix.Has(FIX_TIME | FIX_DATE))
        return;
    SyncClockFromGps(fix.time, m_clockGmtShift.load(), m_clockDaylight.load() != 0);
    m_clockSyncSeconds = 0;
}

// A changed setting reaches HandleGpsFixNow and SyncClockIfDue after this has run, not before.
void CMyApp::RefreshThreadCopies()
{
    m_appTypeCopy = g_navAppType.Get();
    m_gpsOnCopy = g_appGpsOn.Get();
    m_clockSyncOn = ReadCVarInt(u"gpssyncdlg.gpsSync", 0);
    m_clockGmtShift = ReadCVarInt(u"gpssyncdlg.gmtShift", 3);
    m_clockDaylight = ReadCVarInt(u"gpssyncdlg.gpsDayLight", 0);
}

void CMyApp::ClearGpsPosition()
{
    if (m_navDialog)
        m_navDialog->ShowNavigationPanels(false);
    {
        // Waiting fixes are dropped before the flags are reset. One left in the queue would set
        // m_gpsFixReceived again when processed, and one in the immediate box would still reach
        // the smoother.
        plat::CountedCsLock lock(m_fixQueueLock);
        ClearFixQueue();
        m_immediateFix.reset();
    }
    {
        // The navigation lock is the outer one and the route state lock the inner one; code that
        // needs both must take them in this order to avoid a deadlock.
        plat::CountedCsLock navigation(m_navigationLock);
        {
            plat::CountedCsLock route(m_routeStateLock);
            m_routeComputing = 0;
        }
        if (m_smoother)
            m_smoother->active = 0;
    }
    {
        plat::CountedCsLock lock(m_gpsStateLock);
        m_gpsConnectionLost = 0;
        m_gpsFixReceived = 0;
    }
    m_gpsSignalLevel = 0;
    if (m_mainMenu.IsItemEnabled(CStr(u"GPS-POSITION")))
        m_mainMenu.SetItemState(CStr(u"GPS-POSITION"), CMainMenuDialog::kStateEnabled, false);
    m_mainMenu.SetItemState(CStr(u"GPSPOS-SEARCH"), CMainMenuDialog::kStateEnabled, false);
}

void CMyApp::OnSearchEnded(i64 code)
{
    if (code == 1)
        m_gps.ScanBluetoothDevices();
}

// --- the smoother's requests ---

void CMyApp::UpdateGpsDot(const navcon::SmootherRecord& record)
{
    if (!m_drawGpsDots || !m_navDialog)
        return;
    CMapRenderer& renderer = m_navDialog->GetMapView().GetRenderer();
    // Trimmed before the new dot is added, so the map holds at most eleven: ten kept and the
    // newest. The list stores the renderer's marker ids, oldest in front.
    while (m_gpsDots.size() > kGpsDotsKept)
    {
        renderer.RemoveMapPoint(m_gpsDots.front());
        m_gpsDots.pop_front();
    }
    MapMarker marker;
    marker.imageName = CStr(u"dot.png");
    marker.position = record.location.position.ToGeoPoint();
    // The number of dots before this one, from 0 for the first to 10 once the list is full, so it
    // fits the byte.
    marker.iconColor.a = static_cast<u8>(m_gpsDots.size());
    m_gpsDots.push_back(renderer.AddMapPoint(marker));
}

void CMyApp::RequestRoute(const navcon::SmootherRecord& smoothed, const navcon::SmootherRecord& base)
{
    if (g_navAppType.Get() != 0)
    {
        ShowTourismPosition(smoothed.location);
        return;
    }
    // Sent unforced, in contrast to the forced request RequestRouteFromPlanStart makes.
    if (m_routingThread)
        m_routingThread->PostRouteRequest(smoothed.location, base.location, CFixed::FromInt(64), false);
}

void CMyApp::RequestSignalLossRefresh()
{
    if (g_navAppType.Get() == 0 && m_routingThread)
        m_routingThread->PostSignalLossRequest();
}

// --- the vehicle position ---

bool CMyApp::VehicleMovedInView(const CVector3& position, const CVector3& previous)
{
    const CViewCamera& camera = m_navDialog->GetMapView().GetCamera();
    // One visible end is enough: a vehicle that has just left the view still needs a redraw to
    // disappear from it. The callers have already checked m_navDialog.
    if (!camera.IsPointVisible(Shifted12(previous)) && !camera.IsPointVisible(Shifted12(position)))
        return false;
    return !(position == previous);
}

void CMyApp::SetHeadingPoint(const CVector3& position, const CVector3& direction)
{
    CMapView& view = m_navDialog->GetMapView();
    CGeoPoint heading;
    if (!IsZero(direction))
    {
        const CFixed thousand = CFixed::FromInt(1000);
        // The view wants a point to head for, not a direction vector, so a step of 1000 along the
        // direction is turned into a place on the map.
        const CVector3 ahead(position.x + thousand * direction.x, position.y + thousand * direction.y,
                             position.z + thousand * direction.z);
        CFixed lat;
        CFixed lon;
        VectorToLatLon(ahead, lat, lon);
        heading = ToUnits(lat, lon);
    }
    else
    {
        // No direction at all: the heading points east of the vehicle.
        CFixed lat;
        CFixed lon;
        VectorToLatLon(Unshifted12(view.m_vehiclePosition), lat, lon);
        // This branch starts from the view's stored vehicle position, so callers update that
        // first. Longitude 10 gives a heading point at 15 degrees, or 54,000,000 units.
        heading = ToUnits(lat, lon + CFixed::FromInt(5));
    }
    const CVector3 point = Shifted12(heading.ToVector());
    view.m_vehicleDirection = point;
    view.m_displayedVehicleDirection = point;
}

void CMyApp::RequestVehicleRedraw()
{
    m_navDialog->RequestMapRedraw(false);
}

void CMyApp::ShowElevation()
{
    plat::CountedCsLock lock(m_currentFixLock);
    // Adding 0.5 before the cut rounds heights above zero to the nearest whole number, 123.6 to
    // 124; -1 stands for no elevation when the fix type is not 2.
    m_elevation = m_currentFix.fixType == 2 ? static_cast<i32>(m_currentFix.altitude + 0.5f) : -1;
}

void CMyApp::OnPhysicalPosition(const navcon::RouteLocation& first, const navcon::RouteLocation& second,
                                const CLinkInfo* context)
{
    // The second location is preferred; a zero position means it holds none, and the first is used
    // instead.
    const navcon::RouteLocation& record = IsZero(second.position) ? first : second;
    CVector3 direction = record.direction;
    if (g_frameState.closing || !m_navDialog)
        return;
    const float speed = static_cast<float>(record.velocity.Length().ToDouble());
    if (m_simulating && m_simulatedStart)
    {
        m_navDialog->UpdateSpeedLimitSign(speed);
    }
    else
    {
        // Outside a running simulation the smoother's state decides: 1 shows the measured speed, 2
        // shows zero, and other states leave the sign unchanged.
        const i32 state = GetSmootherState();
        if (state == 1)
            m_navDialog->UpdateSpeedLimitSign(speed);
        else if (state == 2)
            m_navDialog->UpdateSpeedLimitSign(0.0f);
    }
    // A window of the last four speeds, oldest first. Its mean smooths the voice volume and camera
    // range below: 10, 10, 20 and 20 give 15. The speed limit sign uses the unsmoothed value.
    m_lastSpeeds[0] = m_lastSpeeds[1];
    m_lastSpeeds[1] = m_lastSpeeds[2];
    m_lastSpeeds[2] = m_lastSpeeds[3];
    m_lastSpeeds[3] = speed;
    const float average = (m_lastSpeeds[0] + m_lastSpeeds[1] + m_lastSpeeds[2] + m_lastSpeeds[3]) * 0.25f;
    // Without a direction the last known one is kept, so the heading does not swing to the
    // eastward fallback of SetHeadingPoint.
    if (IsZero(direction))
        direction = m_lastDirection;
    else
        m_lastDirection = direction;

    CMapView& view = m_navDialog->GetMapView();
    const bool navigating = g_navMode.Get() != 0;
    bool redraw = false;
    const CVector3& position = record.position;
    if (IsZero(position))
    {
        // The old coordinates stay in m_lastPosition; this flag is what tells TakeGpsPoint and
        // OnAltRoute not to rely on them.
        m_lastPositionValid = 0;
    }
    else
    {
        CFixed lat;
        CFixed lon;
        VectorToLatLon(position, lat, lon);
        m_lastPosition = ToUnits(lat, lon);
        m_lastPositionValid = 1;
        m_lastPositionTick = plat::TickMs();
        // Must be read before the next line overwrites it, since VehicleMovedInView compares the
        // old place with the new one.
        const CVector3 previous = Unshifted12(view.m_vehiclePosition);
        view.m_vehiclePosition = Shifted12(position);
        view.m_displayedVehiclePosition = view.m_vehiclePosition;
        const bool follow = navigating ? m_navDialog->IsFollowingVehicle() : g_mapCenter.Get() != 0;
        if (follow)
        {
            // Compared before SetCenter, which moves the centre to this very position.
            if (!(view.GetCenter() == Shifted12(position)))
                redraw = true;
            view.SetCenter(position, false);
            if (!navigating)
                m_navDialog->RefreshMapView();
        }
        else
        {
            redraw = VehicleMovedInView(position, previous);
        }
    }
    SetHeadingPoint(IsZero(position) ? Unshifted12(view.m_vehiclePosition) : position, direction);
    if (redraw)
        RequestVehicleRedraw();
    ShowElevation();
    if (context && context->name.GetLength() < 256)
        m_navDialog->UpdateStreetNameText(context);
    if (navigating)
    {
        const i32 volume = g_voiceVolume.Get();
        // A volume of 0 is left alone, so automatic volume does not bring back a voice that was
        // turned down fully.
        if (g_voiceSpeech.Get() && g_voiceAutoVolume.Get() && volume != 0)
        {
            const i32 wanted = AutoVolumeFor(average, g_voiceAutoVolumeMinimum.Get());
            if (wanted != volume)
            {
                if (Log::Instance().IsEnabled())
                    LogPrintf("volume at OnPhysicalPosition");
                m_voice.SetVolume(wanted);
            }
        }
        if (m_navDialog->m_speedCamera)
        {
            const CFixed v = CFixed::FromRaw(static_cast<i64>(static_cast<double>(average) * 4294967296.0));
            // The added range grows with the square of the mean speed, 100 times zoomFactor at 10
            // and 400 times at 20, until zoomSpeedCap stops it.
            const CFixed m = v < m_adjustValues.zoomSpeedCap ? v : m_adjustValues.zoomSpeedCap;
            const CFixed range = m_baseCameraRange + m_adjustValues.zoomFactor * m * m;
            // Dividing by 4096 is the inverse of the factor in Unshifted12.
            m_cameraRange = CFixed::FromRaw(range.raw / 4096);
            m_navDialog->m_speedCameraRange = m_cameraRange;
        }
    }
    // The first position reported in a simulation starts its clock. Being set last, the flag
    // changes the speed sign's handling from the next position on.
    if (m_simulating && !m_simulatedStart)
    {
        m_simulatedMs = 0;
        m_simulatedStart = 1;
    }
}

// The limits are metres per second just above round road speeds: 31, 51, 71, 81, 91, 101 and 121
// km/h. With a minimum of 30535 the step is 35000/7 = 5000, so 15 m/s gives 30535 + 2*5000 =
// 40535.
i32 CMyApp::AutoVolumeFor(float average, i32 minimum)
{
    const i32 step = (65535 - minimum) / 7;
    const double s = average;
    auto multiple = [&](int factor) { return static_cast<i32>(static_cast<double>(step) * factor + minimum); };
    if (s < 8.61111111111111)
        return minimum;
    if (s < 14.166666666666666)
        return multiple(1);
    if (s < 19.72222222222222)
        return multiple(2);
    if (average < 22.5f)
        return multiple(3);
    if (s < 25.27777777777778)
        return multiple(4);
    if (s < 28.055555555555554)
        return multiple(5);
    if (s < 33.61111111111111)
        return multiple(6);
    // Returned directly, because seven truncated steps could fall a little short of the full
    // volume.
    return 65535;
}

void CMyApp::ShowTourismPosition(const navcon::RouteLocation& record)
{
    if (!m_navDialog)
        return;
    const CVector3 direction = record.direction;
    const i32 state = GetSmootherState();
    const float speed = static_cast<float>(record.velocity.Length().ToDouble());
    if (state == 1)
        m_navDialog->UpdateSpeedLimitSign(speed);
    else if (state == 2)
        m_navDialog->UpdateSpeedLimitSign(0.0f);
    ShowElevation();
    CMapView& view = m_navDialog->GetMapView();
    bool redraw = false;
    const CVector3& position = record.position;
    if (IsZero(position))
    {
        m_lastPositionValid = 0;
    }
    else
    {
        m_lastPosition = position.ToGeoPoint();
        m_lastPositionValid = 1;
        m_lastPositionTick = plat::TickMs();
        const CVector3 previous = Unshifted12(view.m_vehiclePosition);
        view.m_vehiclePosition = Shifted12(position);
        view.m_displayedVehiclePosition = view.m_vehiclePosition;
        if (g_mapCenter.Get() != 0)
        {
            if (!(view.GetCenter() == Shifted12(position)))
                redraw = true;
            // The map is marked dirty when the counter is 0, which happens at the first centred
            // position and then at every thirtieth: the counter goes to 29 and falls by one per
            // position.
            view.SetCenter(position, m_layerCheckCounter == 0);
            if (m_layerCheckCounter == 0)
                m_tourismDirtyCount++;
            ExecuteCommand(u"CheckLayer");
            m_layerCheckCounter = (m_layerCheckCounter != 0 ? m_layerCheckCounter : 30) - 1;
        }
        else
        {
            // Reset so that the first position after centring is switched on again marks the map
            // dirty at once.
            m_layerCheckCounter = 0;
            redraw = VehicleMovedInView(position, previous);
        }
    }
    SetHeadingPoint(IsZero(position) ? Unshifted12(view.m_vehiclePosition) : position, direction);
    if (redraw)
        RequestVehicleRedraw();
}
