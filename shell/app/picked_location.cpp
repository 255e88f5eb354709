// What the application does with a chosen place, and the commands that take
// the GPS position or the map's pop-up point as a point of the route, home or
// office.
//
// OnLocationPicked (the pick handler of the "CHOOSE" searches): the
// confirmation box asks what to do with the picked place (type 3 for a home or
// office pick, else 4): show it on the map, navigate to it, or more: the home
// and office dialog for a home or office pick, else a second question (type
// 5): save as home ("Home CHOOSE" queued), as office ("Office CHOOSE"
// queued) or as a favourite point ("PopupSavePoint").
//
// OnDialogResult (every published dialog result): while a destination is
// wanted, the result becomes the route's only destination (in the tourism
// type, which does not route, the map is centred on it).
//
// "GpsAsHome", "GpsAsOffice", "GpsAsFavorite", "GpsAsNextWaypoint": the GPS
// position while a fix is received and the connection is not lost; a fix
// without a position or a fix type, or at 0.0/0.0 (a receiver's null
// position), is none. "PopupSaveHome"/"PopupSaveOffice": the pop-up point.
// "PopupAltRoute": the detour around the pop-up point. "AltRoute": the
// detour dialog, or (with an argument, after the dialog stored its
// distances) a route request from the plan's start unless the GPS position
// or the simulation drives the route. "TrafficRoute", "ClearLostFix". Main
// thread.
//
// Here: OnLocationPicked, the pick handler every "CHOOSE" search installs: the
// confirmation box with the place's name and icon, type 3 for home/office
// picks, else 4; 10 the map ("CloseMenu", "SetMapMode" by the address screen's
// municipality and street), 11 the route (SetDialogResultEx, "SetNavMode" in
// the default type), 12 the home and office dialog or the type-5 question
// (home/office stored, "Home CHOOSE"/"Office CHOOSE" queued, or
// "PopupSavePoint"); OnDialogResult: a wanted destination becomes the route
// editor's only destination from the GPS start (the map is centred in the
// tourism type); "GpsAsHome", "GpsAsOffice", "GpsAsFavorite",
// "GpsAsNextWaypoint" (a fix with a position and a fix type, not 0.0/0.0),
// "PopupSaveHome", "PopupSaveOffice", "PopupAltRoute", "AltRoute" (the dialog,
// or the forced request from the plan's start that the traffic re-route also
// posts), "TrafficRoute", "ClearLostFix".
#include "shell/app/my_app.h"

#include "dialogs/destination/destination_handover.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/localize.h"
#include "poi/alert_list_dialogs.h"
#include "routeplan/route_plan.h"
#include "routeplan/route_points.h"
#include "shell/command.h"
#include "shell/want_destination.h"

namespace
{
// Kinds of picked locations (the pick request's accepted sources).
constexpr u32 kPickAddress = 1;
constexpr u32 kPickHome = 32;
constexpr u32 kPickOffice = 64;
// The confirmation box's menus and answers.
constexpr i32 kBoxHomeOffice = 3;
constexpr i32 kBoxDestination = 4;
constexpr i32 kBoxSaveAs = 5;
constexpr i32 kBoxPanel = 2;
constexpr i32 kAnswerFirst = 10;
constexpr i32 kAnswerSecond = 11;
constexpr i32 kAnswerThird = 12;
// The route request of a detour or traffic re-route: search value 64.0.
constexpr double kRerouteSearch = 64.0;
} // namespace

void CMyApp::RegisterPickedLocationCommands()
{
    // Every published dialog result may be a wanted destination.
    CSignal::Connect(DialogResultSignal(), MakeDelegate(this, &CMyApp::OnDialogResult));
    RegisterCommand(u"GpsAsHome", MakeDelegate(this, &CMyApp::OnGpsAsHome));
    RegisterCommand(u"GpsAsOffice", MakeDelegate(this, &CMyApp::OnGpsAsOffice));
    RegisterCommand(u"GpsAsFavorite", MakeDelegate(this, &CMyApp::OnGpsAsFavorite));
    RegisterCommand(u"GpsAsNextWaypoint", MakeDelegate(this, &CMyApp::OnGpsAsNextWaypoint));
    RegisterCommand(u"PopupSaveHome", MakeDelegate(this, &CMyApp::OnPopupSaveHome));
    RegisterCommand(u"PopupSaveOffice", MakeDelegate(this, &CMyApp::OnPopupSaveOffice));
    RegisterCommand(u"PopupAltRoute", MakeDelegate(this, &CMyApp::OnPopupAltRoute));
    RegisterCommand(u"AltRoute", MakeDelegate(this, &CMyApp::OnAltRoute));
    RegisterCommand(u"TrafficRoute", MakeDelegate(this, &CMyApp::OnTrafficRoute));
    RegisterCommand(u"ClearLostFix", MakeDelegate(this, &CMyApp::OnClearLostFix));
}

void CMyApp::ConnectLocationPickedHandler()
{
    ConnectPickHandler(MakeDelegate(this, &CMyApp::OnLocationPicked));
}

// --- the picked location ---

i32 CMyApp::AskAboutPickedLocation(i32 boxType, const CStr& icon, const CStr& name)
{
    // The menu's picture shows the place's icon; a favourite's set icon or a
    // category's is one of the desktop's shared images.
    if (icon.GetLength() > 1 && icon[0] == u'$')
        EnsureSharedImage(m_confirm, icon);
    m_confirm.SetMenuPicture(icon);
    return RunConfirmBox(boxType, name, /*typeArgument=*/0, kBoxPanel);
}

void CMyApp::OnLocationPicked()
{
    CGeoPoint position;
    CGeoPoint second;
    CStr icon;
    CStr name;
    if (!TakePickedLocation(position, second, icon, name))
        return;
    const u32 kinds = CurrentPickRequest().acceptedKinds;
    const bool homeOrOffice = (kinds & (kPickHome | kPickOffice)) != 0;
    const i32 answer = AskAboutPickedLocation(homeOrOffice ? kBoxHomeOffice : kBoxDestination, icon, name);
    if (answer == kAnswerFirst)
        ShowPickedLocationOnMap(position, (kinds & kPickAddress) != 0);
    else if (answer == kAnswerSecond)
        NavigateToPickedLocation(position, second, icon, name);
    else if (answer == kAnswerThird)
    {
        if (homeOrOffice)
        {
            m_homeOffice.isHome = (kinds & kPickHome) ? 1 : 0;
            ShowDialog(&m_homeOffice);
        }
        else
            SavePickedLocation(position, icon, name);
    }
}

void CMyApp::ShowPickedLocationOnMap(const CGeoPoint& position, bool fromAddress)
{
    ExecuteCommand(u"CloseMenu");
    // An address names its place on the map: a municipality by its name
    // (kept zoom), a street by both lines.
    CStr mode;
    if (fromAddress)
    {
        CStr municipality;
        CStr street;
        m_address.GetLocationLines(municipality, street);
        CStr centre(u"__munic_center");
        TranslateText(centre);
        if (street == centre)
            mode = municipality + u"#";
        else
            mode = CStr(u"+") + municipality + u"$" + street;
    }
    if (m_navDialog)
        ShowPointOnMap(&m_navDialog->GetMapView(), position, mode);
    else
    {
        ExecuteCommand(u"SetGPSCentering 0");
        ExecuteCommand(CStr(u"SetMapMode ") + mode);
    }
}

void CMyApp::NavigateToPickedLocation(const CGeoPoint& position, const CGeoPoint& second, const CStr& icon,
                                      const CStr& name)
{
    if (g_navAppType.Get() == 1)
        ExecuteCommand(u"CloseMenu");
    SetDestinationWanted(true);
    SetDestinationRequest(true);
    m_routing.SetDestinationInfo(icon, name, CStr());
    // The result reaches OnDialogResult, which hands it to the route.
    SetDialogResultEx(position, second, icon, name);
    if (g_navAppType.Get() == 0)
        ExecuteCommand(u"SetNavMode");
}

void CMyApp::SavePickedLocation(const CGeoPoint& position, const CStr& icon, const CStr& name)
{
    const i32 answer = AskAboutPickedLocation(kBoxSaveAs, icon, name);
    if (answer == kAnswerFirst)
    {
        StoreHomeOffice(position, /*home=*/true, /*ask=*/false);
        ExecuteCommand(u"CloseDialog");
        ExecuteCommand(u"CloseMenu");
        ExecuteCommand(u"MainMenu menu_navigation_dest_title");
        PostCommand(u"Home CHOOSE");
    }
    else if (answer == kAnswerSecond)
    {
        StoreHomeOffice(position, /*home=*/false, /*ask=*/false);
        ExecuteCommand(u"CloseMenu");
        ExecuteCommand(u"MainMenu menu_navigation_dest_title");
        PostCommand(u"Office CHOOSE");
    }
    else if (answer == kAnswerThird)
    {
        if (m_navDialog)
            m_navDialog->SetClickPoint(position);
        ExecuteCommand(u"PopupSavePoint");
    }
}

void CMyApp::OnDialogResult()
{
    // A dialog waiting for a point of its own has cleared the application's
    // copy: the result is that dialog's.
    if (!IsAppDestinationWanted())
        return;
    const CGeoPoint second = GetDialogResultSecondPosition();
    CGeoPoint position;
    CStr icon;
    CStr name;
    if (!TakeDialogResult(position, icon, name))
        return;
    if (IsStoredPointSet(second))
        position = second;
    SetDestinationWanted(false);
    if (g_navAppType.Get() == 1)
    {
        // No routing in the tourism type: the map shows the place.
        if (IsStoredPointSet(position) && m_navDialog)
            m_navDialog->GetMapView().SetCenter(GeoPointToVector(position), /*markDirty=*/true);
        return;
    }
    m_routeEditor.EnsureStartPoint();
    g_routePlan.Get().startFromGps = 1;
    m_routeEditor.RefreshWaypointList();
    if (!IsStoredPointSet(position))
        return;
    ExecuteCommand(u"StopSimulation");
    m_routeEditor.SetDestination(position, &icon, &name, /*askRouteType=*/1);
}

// --- the GPS position and the pop-up point as points ---

bool CMyApp::TakeGpsPoint(CGeoPoint& point, bool needLastPosition)
{
    if (!m_gpsFixReceived.load() || m_gpsConnectionLost.load())
        return false;
    if (needLastPosition && !m_lastPositionValid)
        return false;
    plat::CountedCsLock lock(m_currentFixLock);
    const CGpsFix& fix = m_currentFix;
    // Only 0.0 for both coordinates is a receiver's null position; the
    // equator and the prime meridian are places.
    if (!fix.Has(FIX_POSITION) || !fix.Has(FIX_TYPE) || fix.fixType == 0 ||
        (fix.latitude == 0.0f && fix.longitude == 0.0f))
        return false;
    point = CGeoPoint(CGeoPoint::DegreesToUnits(CFixed(static_cast<double>(fix.latitude))),
                      CGeoPoint::DegreesToUnits(CFixed(static_cast<double>(fix.longitude))));
    return true;
}

void CMyApp::OnGpsAsHome(const CStr&)
{
    CGeoPoint point;
    if (TakeGpsPoint(point, false))
        StoreHomeOffice(point, /*home=*/true, /*ask=*/true);
}

void CMyApp::OnGpsAsOffice(const CStr&)
{
    CGeoPoint point;
    if (TakeGpsPoint(point, false))
        StoreHomeOffice(point, /*home=*/false, /*ask=*/true);
}

void CMyApp::OnGpsAsFavorite(const CStr&)
{
    CGeoPoint point;
    if (!TakeGpsPoint(point, false))
        return;
    if (m_navDialog)
        m_navDialog->SetClickPoint(point);
    ExecuteCommand(u"PopupSavePoint");
}

void CMyApp::OnGpsAsNextWaypoint(const CStr&)
{
    CGeoPoint point;
    if (TakeGpsPoint(point, true))
        m_routeEditor.AddWaypoint(point, nullptr, nullptr, /*flags=*/2);
}

void CMyApp::OnPopupSaveHome(const CStr&)
{
    if (m_navDialog)
        StoreHomeOffice(m_navDialog->GetClickPoint(), /*home=*/true, /*ask=*/true);
}

void CMyApp::OnPopupSaveOffice(const CStr&)
{
    if (m_navDialog)
        StoreHomeOffice(m_navDialog->GetClickPoint(), /*home=*/false, /*ask=*/true);
}

void CMyApp::OnPopupAltRoute(const CStr&)
{
    if (!m_navDialog)
        return;
    SetDialogResult(m_navDialog->GetClickPoint(), CStr(), CStr());
    m_altRoute.Apply();
}

void CMyApp::OnAltRoute(const CStr& argument)
{
    if (argument.IsEmpty())
    {
        ShowDialog(&m_altRoute);
        return;
    }
    // While the GPS position is in use, the position listener plans from it.
    CGpsFix fix;
    {
        plat::CountedCsLock lock(m_currentFixLock);
        fix = m_currentFix;
    }
    const bool fixInUse =
        m_gpsFixReceived.load() && !m_gpsConnectionLost.load() && fix.fixType == 2 && m_lastPositionValid;
    if (fixInUse || m_simulating || m_simulatedStart)
        return;
    RequestRouteFromPlanStart();
}

bool CMyApp::RequestRouteFromPlanStart()
{
    const std::vector<CGeoPoint> plan = PlanWaypoints();
    // A plan whose start is the receiver's position has no start to route from.
    if (plan.empty() || !m_routingThread || plan.front().lat >= 0x70000000 || plan.front().lon >= 0x70000000)
        return false;
    navcon::RouteLocation location;
    location.position = plan.front().ToVector();
    m_routingThread->PostRouteRequest(location, location, CFixed(kRerouteSearch), /*forced=*/true);
    return true;
}

void CMyApp::OnTrafficRoute(const CStr&)
{
    m_trafficRerouteForced = 1;
}

void CMyApp::OnClearLostFix(const CStr&)
{
    ClearGpsPosition();
    plat::CountedCsLock lock(m_gpsStateLock);
    m_gpsConnectionLost = 0;
    m_gpsFixReceived = 0;
}
