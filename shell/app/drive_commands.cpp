// The commands of navigation and the simulated drive: "Navigate",
// "CancelNavigation", "StartSimulation", "StopSimulation", "Demo", and the
// small switches of the map screen ("SetStatus", "ShowDrivingBansChange",
// "ShowDirectionsChange", "FavStatusChanged", "POIStatusChanged",
// "ElevationStatusChanged", "EnableNavDlg").
//
// The simulated drive itself is the routing thread's recompute job: these
// handlers only start and stop it; the tick hands the simulated time over.
// Main thread.
//
// Here: "Navigate" (a route type the editor does not know is -1),
// "CancelNavigation", "StartSimulation" (a route: the controller holds route
// points; the simulated start by the plan's start-from-GPS flag),
// "StopSimulation", "Demo" (a plan of fewer than two points gets the selected
// country's first and last municipality; an unset point starts nothing),
// "SetStatus", the renderer's driving-ban and direction switches (objects made
// again on a change), "FavStatusChanged", "POIStatusChanged",
// "ElevationStatusChanged", "EnableNavDlg".
#include "shell/app/my_app.h"

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "dialogs/settings/display_dialog.h"
#include "gui/dialog_stack.h"
#include "render/renderer_statics.h"
#include "routeplan/route_plan.h"
#include "routing/routing_state.h"
#include "shell/command.h"

#include <cwchar>
#include <set>
#include <string>

namespace
{
// The one country whose demonstration drive has two fixed points (1/3,600,000
// degree): about 55.8255 N 37.6513 E and 55.6542 N 37.5792 E.
constexpr char16_t kFixedDemoCountry[] = u"rus";
const CGeoPoint kDemoStart(200971799, 135544679);
const CGeoPoint kDemoDestination(200355119, 135285119);
// The route types (route options codes) the route editor knows.
constexpr i32 kLastRouteType = 7;
} // namespace

void CMyApp::RegisterDriveCommands()
{
    RegisterCommand(u"SetStatus", MakeDelegate(this, &CMyApp::OnSetStatus));
    RegisterCommand(u"Navigate", MakeDelegate(this, &CMyApp::OnNavigate));
    RegisterCommand(u"CancelNavigation", MakeDelegate(this, &CMyApp::OnCancelNavigation));
    RegisterCommand(u"StartSimulation", MakeDelegate(this, &CMyApp::OnStartSimulation));
    RegisterCommand(u"StopSimulation", MakeDelegate(this, &CMyApp::OnStopSimulation));
    RegisterCommand(u"Demo", MakeDelegate(this, &CMyApp::OnDemo));
    RegisterCommand(u"ShowDrivingBansChange", MakeDelegate(this, &CMyApp::OnShowDrivingBansChange));
    RegisterCommand(u"ShowDirectionsChange", MakeDelegate(this, &CMyApp::OnShowDirectionsChange));
    RegisterCommand(u"FavStatusChanged", MakeDelegate(this, &CMyApp::OnFavStatusChanged));
    RegisterCommand(u"POIStatusChanged", MakeDelegate(this, &CMyApp::OnPoiStatusChanged));
    RegisterCommand(u"ElevationStatusChanged", MakeDelegate(this, &CMyApp::OnElevationStatusChanged));
    RegisterCommand(u"EnableNavDlg", MakeDelegate(this, &CMyApp::OnEnableNavDlg));
}

// ---- the map screen's mode ----

void CMyApp::MarkMapForRedraw()
{
    if (m_navDialog)
        m_navDialog->RequestMapRedraw(true);
}

void CMyApp::ZeroVehiclePosition()
{
    if (!m_navDialog)
        return;
    CMapView& view = m_navDialog->GetMapView();
    view.m_vehiclePosition = CVector3();
    view.m_displayedVehiclePosition = CVector3();
}

bool CMyApp::HasComputedRoute()
{
    if (!m_navController)
        return false;
    // The waypoints handed to the controller: the route the drive follows
    // once the routing thread has laid it.
    return m_navController->GetRoutingState().HasRoutePoints();
}

// ---- commands ----

void CMyApp::OnSetStatus(const CStr& argument)
{
    if (!m_navDialog)
        return;
    m_navDialog->UpdateRouteStatus(argument.IsEmpty() ? nullptr : argument.GetString(), 0);
}

void CMyApp::OnNavigate(const CStr& argument)
{
    if (argument == u"askfortype")
    {
        m_routeEditor.Navigate(0, 1, -1, 0, 1);
        return;
    }
    if (argument.IsEmpty())
    {
        m_routeEditor.Navigate(0, 0, -1, 0, 1);
        return;
    }
    const u32 hash = argument.Find(u'#');
    const CStr typeText = hash < argument.GetLength() ? argument.Left(hash) : argument;
    const bool optimise = hash < argument.GetLength() && argument.Mid(hash + 1) == u"WP_OPTIM";
    // "%i": decimal, octal or hexadecimal after blanks; a type the route
    // editor does not know, like an unreadable one, is -1.
    i32 type = -1;
    const std::string text = WideToUtf8String(typeText);
    int value = 0;
    if (std::sscanf(text.c_str(), "%i", &value) == 1 && value >= 0 && value <= kLastRouteType)
        type = value;
    m_routeEditor.Navigate(0, 0, type, optimise ? 1 : 0, 1);
}

void CMyApp::OnCancelNavigation(const CStr&)
{
    m_demoRestartTick = kNoDemoRestart;
    m_routeEditor.repeatSimulation = 0;
    m_demoActive = 0;
    OnStopSimulation(CStr());
    ClearRoutingResults();
    m_routeEditor.ClearRoute();
    ClearGpsPosition();
    ZeroVehiclePosition();
    MarkMapForRedraw();
    if (m_navDialog)
        m_navDialog->UpdateRouteStatus(u"status_nav_cancelled", 1);
    // What is queued or being said goes at once.
    SilenceSpeech(0);
    ExecuteCommand(u"EnableAltWholeRouteButtons FALSE");
    m_rerouteOffer = 0;
    m_rerouteArmed = 0;
    if (m_commapi)
    {
        CStr callback;
        callback.Format(u"SendCommAPICBK %u", 2u);
        PostCommand(callback);
    }
    ProbeVirtualMemory();
}

void CMyApp::OnStartSimulation(const CStr&)
{
    bool route = false;
    if (m_navController)
    {
        plat::CountedCsLock lock(m_navController->GetRoutingState().GetStateLock());
        route = HasComputedRoute();
    }
    if (route)
    {
        ApplyNavMode(1, /*streetName=*/false);
        ClearGpsPosition();
        if (m_navDialog)
            m_navDialog->m_panelRefresh = 0;
        m_simulating = 1;
        m_recomputeFailed[0] = 0;
        m_simulatedStart = g_routePlan.Get().startFromGps ? 0 : 1;
    }
    else
    {
        ZeroVehiclePosition();
        MarkMapForRedraw();
        ClearGpsPosition();
        if (m_navDialog)
            m_navDialog->m_panelRefresh = 1;
        m_simulating = 0;
        m_simulatedStart = 0;
        m_recomputeFailed[0] = 0;
    }
    m_simulatedMs = 0;
    ClearGpsPosition();
}

void CMyApp::OnStopSimulation(const CStr&)
{
    m_demoRestartTick = kNoDemoRestart;
    m_demoActive = 0;
    ClearGpsPosition();
    InvalidateLastPosition();
    if (m_navDialog)
    {
        m_navDialog->m_simulatedPositions.clear();
        m_navDialog->m_panelsShown = 0;
        m_navDialog->m_guidancePanels = 0;
        m_navDialog->UpdateStreetNameBox(false, true, true, true);
        MarkMapForRedraw();
        ClearRouteLine();
    }
    if (m_simulating || m_simulatedStart)
    {
        m_routeEditor.ClearRoute();
        ZeroVehiclePosition();
        MarkMapForRedraw();
        if (m_navDialog)
        {
            m_navDialog->UpdateRouteStatus(u"status_sim_stopped", 2);
            m_navDialog->m_panelRefresh = 1;
        }
        m_simulating = 0;
        m_simulatedStart = 0;
        m_recomputeFailed[0] = 0;
        ClearGpsPosition();
    }
    m_roadNetwork.FlushCellCache(true);
    PostCommand(u"ShowAltRouteBtn false");
}

void CMyApp::OnDemo(const CStr&)
{
    const std::vector<RoutePoint> points = g_routePlan.Get().points;
    if (points.size() < 2)
    {
        CGeoPoint start;
        CGeoPoint destination;
        {
            m_geocoder.Lock();
            if (m_geocoder.GetSelectedCountryIndex() < 0)
                m_geocoder.SelectCountry(0);
            const i32 selected = m_geocoder.GetSelectedCountryIndex();
            const CountryEntry country =
                selected >= 0 ? m_geocoder.GetCountryEntry(static_cast<u32>(selected)) : CountryEntry();
            if (country.code == kFixedDemoCountry)
            {
                start = kDemoStart;
                destination = kDemoDestination;
            }
            else
            {
                const u32 count = m_geocoder.IsOpen() ? m_geocoder.GetMunicipalityCount() : 0;
                MunicipalityRecord first;
                MunicipalityRecord last;
                if (count > 0)
                {
                    m_geocoder.GetMunicipality(0, &first);
                    m_geocoder.GetMunicipality(count - 1, &last);
                }
                start = CGeoPoint(first.latitude, first.longitude);
                destination = CGeoPoint(last.latitude, last.longitude);
            }
            m_geocoder.Unlock();
        }
        // Two unset points make no drive: nothing is started.
        if (!start.IsSet() || !destination.IsSet())
        {
            m_demoRestartTick = kNoDemoRestart;
            m_demoActive = 0;
            return;
        }
        if (points.empty())
            m_routeEditor.SetStart(start, nullptr, nullptr, 0);
        m_routeEditor.AddWaypoint(destination, nullptr, nullptr, 2);
    }
    if (g_routePlan.Get().points.size() > 1)
    {
        m_routeEditor.repeatSimulation = 1;
        m_routeEditor.Simulate();
        m_demoActive = 1;
    }
    else
    {
        m_demoRestartTick = kNoDemoRestart;
        m_demoActive = 0;
    }
}

void CMyApp::ApplyRendererSwitch(std::atomic<u8>& renderSwitch, bool navValue, bool mapValue)
{
    const u8 value = (g_navMode.Get() != 0 ? navValue : mapValue) ? 1 : 0;
    if (renderSwitch.load() == value)
        return;
    renderSwitch.store(value);
    m_rendererSettingsChanged = 1;
    // The generator reads the switches as it converts roads: the map's
    // objects are made again.
    if (m_navDialog)
    {
        m_navDialog->GetMapView().GetGenerator().ClearObjectMaps();
        MarkMapForRedraw();
    }
}

void CMyApp::OnShowDrivingBansChange(const CStr&)
{
    ApplyRendererSwitch(g_showDrivingBans, g_displayDrivingBans.Get(), g_displayDrivingBansInMap.Get());
}

void CMyApp::OnShowDirectionsChange(const CStr&)
{
    ApplyRendererSwitch(g_showDirections, g_displayDirections.Get(), g_displayDirectionsInMap.Get());
}

void CMyApp::OnFavStatusChanged(const CStr&)
{
    if (!m_navDialog)
        return;
    m_navDialog->m_favouritesChanged = 1;
    MarkMapForRedraw();
}

void CMyApp::OnPoiStatusChanged(const CStr&)
{
    std::vector<u32> shown;
    if (g_navMode.Get() == 0 || g_displayPoiInNav.Get())
        m_poiAlertList.GetVisibleCategories(shown);
    if (!m_navDialog)
        return;
    m_navDialog->GetMapView().SetShownPoiCategories(std::set<u32>(shown.begin(), shown.end()));
    MarkMapForRedraw();
}

void CMyApp::OnElevationStatusChanged(const CStr&)
{
    if (m_navDialog)
        m_navDialog->m_panelRefresh = 1;
}

void CMyApp::OnEnableNavDlg(const CStr& argument)
{
    if (m_navDialog)
        m_navDialog->Enable(argument != u"0");
}
