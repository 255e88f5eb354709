/*
 * Edits the shared route plan and starts navigation or a simulated drive along it. Element 0 of
 * the plan's points is the start and the last is the destination, so list row r always stands for
 * point r + 1. Handlers change the plan first and then bring the rows and the start line in step
 * with it. Navigate settles the route type, directly or through the routing dialog, whose signal
 * leads to StartRouting; that snaps the points to roads and hands them to the controller. A new
 * waypoint order is parked under a mutex and applied on the next tick.
 */
#include "dialogs/route/route_editor_dialog.h"

#include "dialogs/route/routing_dialog.h"
#include "gps/gps_fix.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/dialog_stack.h"
#include "mapdata/map_label.h"
#include "mapdata/road_network_service.h"
#include "navcon/nav_controller.h"
#include "navcon/routing_thread.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "routeplan/route_files.h"
#include "routeplan/route_points.h"
#include "routing/link_search.h"
#include "routing/routing_state.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"

namespace
{
// Set by the constructor, so the most recently built editor is the one found here; null when there
// is none.
CRouteEditorDialog* g_routeEditor = nullptr;

// The radius the start and the waypoints are snapped within: doubled from
// 20 m while below 4000 m.
constexpr double kFirstSnapRadius = 20.0;
constexpr double kSnapRadiusLimit = 4000.0;
// A road link with either flag is not taken as the end of a route.
constexpr u8 kRestrictedLinkFlags = 0x40 | 0x80;
// Code reported to the controlling program while navigation waits for GPS.
constexpr u32 kWaitingForGpsCallback = 260;
constexpr u32 kWaypointOrderCallback = 257;

RoutePlan& Plan()
{
    return g_routePlan.Get();
}

i32 PointCount()
{
    return static_cast<i32>(Plan().points.size());
}

// Positions are whole numbers of 1/3600000 degree: 180000000 units are 50 degrees.
double Degrees(i32 units)
{
    return units / 3600000.0;
}
} // namespace

CRouteEditorDialog* GetRouteEditor()
{
    return g_routeEditor;
}

// The plan as it was when the editor was shown. OnShow fills it and OnBack writes it back.
RoutePlan& CRouteEditorDialog::Backup()
{
    static RoutePlan backup;
    return backup;
}

// --- rows ---

CControl* CRouteItemRow::GetControlByName(const CStr& name)
{
    if (name == u"icon")
        return &m_icon;
    if (name == u"text")
        return &m_text;
    return nullptr;
}

void CRouteItemRow::Fill(i32 r)
{
    const std::vector<RoutePoint>& points = Plan().points;
    // The 1 is added on the left because size() - 1 would wrap to a huge number for an empty plan.
    // A row past the end is blanked, which matters when the plan has shrunk and the list has not
    // followed yet.
    if (r >= 0 && static_cast<size_t>(r) + 1 < points.size())
    {
        m_icon.SetImage(u"contents", points[r + 1].icon);
        m_text.SetText(points[r + 1].text);
        return;
    }
    m_icon.SetImage(u"contents", u".");
    m_text.SetText(CStr());
}

// --- the dialog ---

CRouteEditorDialog::CRouteEditorDialog()
{
    g_routeEditor = this;
    struct Click
    {
        CButton* button;
        void (CRouteEditorDialog::*handler)();
    };
    const Click clicks[] = {
        {&m_okButton, &CRouteEditorDialog::OnOk},
        {&m_backButton, &CRouteEditorDialog::OnBack},
        {&m_simButton, &CRouteEditorDialog::Simulate},
        {&m_fromGps, &CRouteEditorDialog::OnStartFromGps},
        {&m_fromMenu, &CRouteEditorDialog::OnStartFromMenu},
        {&m_add, &CRouteEditorDialog::OnAddPoint},
        {&m_remove, &CRouteEditorDialog::OnRemovePoint},
        {&m_up, &CRouteEditorDialog::OnMoveUp},
        {&m_down, &CRouteEditorDialog::OnMoveDown},
        {&m_clear, &CRouteEditorDialog::ClearWaypoints},
        {&m_load, &CRouteEditorDialog::OnLoad},
        {&m_save, &CRouteEditorDialog::OnSave},
    };
    for (const Click& c : clicks)
        KeepConnection(CSignal::Connect(c.button->m_onClicked, MakeDelegate(this, c.handler)));
    KeepConnection(CSignal::Connect(m_waypoints.m_onRowClicked, MakeDelegate(this, &CRouteEditorDialog::OnRowClicked)));
}

CRouteEditorDialog::~CRouteEditorDialog()
{
    // Connections go first, so that no signal reaches a half-destroyed dialog. The rows are then
    // dropped and the factory pointer cleared, since the model would otherwise keep pointing at
    // this object.
    for (CConnectionPtr& connection : m_connections)
        connection.Disconnect();
    m_pointInfoConnection.Disconnect();
    m_waypoints.GetItemModel().SetRowCount(0);
    m_waypoints.GetItemModel().m_factory = nullptr;
    // A newer editor may have registered itself meanwhile; its entry must stay.
    if (g_routeEditor == this)
        g_routeEditor = nullptr;
}

CControl* CRouteEditorDialog::GetControlByName(const CStr& name)
{
    // The table is static and shared by all instances, so it holds functions that take the dialog
    // as an argument rather than addresses of one dialog's members.
    static const std::pair<const char16_t*, CControl* (*)(CRouteEditorDialog&)> kControls[] = {
        {u"okButton", [](CRouteEditorDialog& d) -> CControl* { return &d.m_okButton; }},
        {u"backButton", [](CRouteEditorDialog& d) -> CControl* { return &d.m_backButton; }},
        {u"simButton", [](CRouteEditorDialog& d) -> CControl* { return &d.m_simButton; }},
        {u"waypoints", [](CRouteEditorDialog& d) -> CControl* { return &d.m_waypoints; }},
        {u"from_gps", [](CRouteEditorDialog& d) -> CControl* { return &d.m_fromGps; }},
        {u"from_menu", [](CRouteEditorDialog& d) -> CControl* { return &d.m_fromMenu; }},
        {u"butt_add", [](CRouteEditorDialog& d) -> CControl* { return &d.m_add; }},
        {u"butt_rem", [](CRouteEditorDialog& d) -> CControl* { return &d.m_remove; }},
        {u"butt_up", [](CRouteEditorDialog& d) -> CControl* { return &d.m_up; }},
        {u"butt_dn", [](CRouteEditorDialog& d) -> CControl* { return &d.m_down; }},
        {u"butt_clr", [](CRouteEditorDialog& d) -> CControl* { return &d.m_clear; }},
        {u"butt_load", [](CRouteEditorDialog& d) -> CControl* { return &d.m_load; }},
        {u"butt_save", [](CRouteEditorDialog& d) -> CControl* { return &d.m_save; }},
        {u"start_desc", [](CRouteEditorDialog& d) -> CControl* { return &d.m_startDesc; }},
        {u"start_desc_ico", [](CRouteEditorDialog& d) -> CControl* { return &d.m_startIcon; }},
    };
    for (const auto& [controlName, get] : kControls)
    {
        if (name == controlName)
            return get(*this);
    }
    return nullptr;
}

void CRouteEditorDialog::OnSkinLoaded()
{
    // The model asks this dialog for its rows through CreateRow, so the factory has to be in place
    // before the count rises above 0.
    m_waypoints.GetItemModel().m_factory = this;
    m_waypoints.GetItemModel().SetRowCount(0);
}

CItemRow* CRouteEditorDialog::CreateRow(CItemList* list)
{
    // The row comes without icon and text; those are put in by CRouteItemRow::Fill.
    auto* row = new CRouteItemRow();
    row->LoadSkin(u"rted_item", /*asTemplate=*/true, list);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    row->Invalidate(/*onlyIfShown=*/false);
    return row;
}

void CRouteEditorDialog::SetRowCount(i32 count)
{
    CItemListModel& model = m_waypoints.GetItemModel();
    // Callers pass PointCount() - 1, which is -1 for an empty plan.
    if (count < 0)
        count = 0;
    // An unchanged count sends no notification, so this alone does not show changed contents.
    // RefreshRows is for that.
    if (model.m_count == count)
        return;
    model.m_count = count;
    model.NotifyChanged();
}

void CRouteEditorDialog::RefreshRows()
{
    // The detour through 0 forces a notification. After a swap among three waypoints the count
    // would go from 3 to 3, and the list would keep its old texts.
    SetRowCount(0);
    SetRowCount(PointCount() > 0 ? PointCount() - 1 : 0);
}

void CRouteEditorDialog::OnShow()
{
    repeatSimulation = 0;
    // Copied before EnsureStartPoint adds its placeholder, so Back brings an empty plan back as
    // empty.
    Backup() = Plan();
    EnsureStartPoint();
    // Raised by ApplyWaypointOrder, which changes the order but not the number of points. Without
    // the step to 0 the list would show the old order.
    if (resetListOnShow)
    {
        resetListOnShow = 0;
        SetRowCount(0);
    }
    SetRowCount(PointCount() - 1);
    RefreshWaypointList();
    m_lastClickedRow = -1;
}

void CRouteEditorDialog::OnClose()
{
    // Counterpart of the PUSH that the two pick handlers queue; it is queued at each close, even
    // when no pick was begun.
    QueueCommand(u"SpecialSearch POP GPSPOS-SEARCH FALSE");
    SetPickMode(false, /*runMenuCommands=*/true);
}

// --- the route plan ---

void CRouteEditorDialog::EnsureStartPoint()
{
    // Code that uses points[0] relies on this call. The placeholder has no place of its own, hence
    // the switch to a GPS start.
    if (!Plan().points.empty())
        return;
    Plan().points.push_back(RoutePoint::Placeholder());
    Plan().startFromGps = 1;
    RefreshWaypointList();
}

void CRouteEditorDialog::RefreshWaypointList()
{
    // Updates the start line only; the waypoint rows are the business of SetRowCount and
    // RefreshRows. The GPS flag outranks whatever point 0 holds.
    const RoutePlan& plan = Plan();
    if (plan.startFromGps)
    {
        m_startIcon.SetImage(u"contents", u"icon_gps");
        m_startIcon.Invalidate(/*onlyIfShown=*/true);
        m_startDesc.SetText(CStr(u"start_from_gps"));
    }
    else if (!plan.points.empty())
    {
        m_startIcon.SetImage(u"contents", plan.points[0].icon);
        m_startDesc.SetText(plan.points[0].text);
    }
    else
    {
        m_startDesc.SetText(CStr(u"--"));
        m_startIcon.SetImage(u"contents", u".");
    }
}

RoutePoint CRouteEditorDialog::MakePoint(const CGeoPoint& pos, const CStr* icon, const CStr* text)
{
    RoutePoint point;
    // A null icon gives the coordinate icon, and a null text is replaced by a description of the
    // position.
    point.icon = icon ? *icon : CStr(u"icon_coord");
    if (text)
        point.text = *text;
    else
        FormatPositionText(pos.lat, pos.lon, &point.text);
    point.position = pos;
    point.dontRoute = 0;
    point.hasPosition = 1;
    point.spare = 0;
    return point;
}

void CRouteEditorDialog::SetStart(const CGeoPoint& pos, const CStr* icon, const CStr* text, u32 flags)
{
    EnsureStartPoint();
    // Cleared after EnsureStartPoint, which sets the flag when it has to create the point.
    Plan().startFromGps = 0;
    CStr fallback;
    FormatPositionText(pos.lat, pos.lon, &fallback);
    RoutePoint& start = Plan().points[0];
    start.icon = icon ? *icon : CStr(u"icon_coord");
    start.text = text ? *text : fallback;
    start.position = pos;
    start.hasPosition = 1;
    RefreshWaypointList();
    // Flag 4 also starts navigation, in the mode last used, provided there is at least one
    // waypoint besides the start.
    if ((flags & 4) && PointCount() >= 2)
        Navigate(simulate, 1, -1, 0, 1);
}

void CRouteEditorDialog::SetDestination(const CGeoPoint& pos, const CStr* icon, const CStr* text, u8 askRouteType)
{
    CStr cut;
    if (text)
    {
        cut = *text;
        // A name followed by a bracketed coordinate pair keeps the name.
        for (u32 i = 1; i < cut.GetLength(); i++)
        {
            if (cut[i] != u'[')
                continue;
            u32 end = i;
            if (cut[i - 1] == u' ' || cut[i - 1] == u'\t')
                end = i - 1;
            cut = cut.Left(end);
            break;
        }
    }
    EnsureStartPoint();
    // With the start in place, this leaves exactly one point, and the push below makes the plan a
    // start and one destination. Earlier waypoints are gone.
    ClearWaypoints();
    Plan().points.push_back(MakePoint(pos, icon, text ? &cut : nullptr));
    Navigate(0, askRouteType, -1, 0, 1);
}

void CRouteEditorDialog::AddWaypoint(const CGeoPoint& pos, const CStr* icon, const CStr* text, u32 flags)
{
    EnsureStartPoint();
    const RoutePoint point = MakePoint(pos, icon, text);
    std::vector<RoutePoint>& points = Plan().points;
    // Flag 2 appends the point as the new destination and wins over flag 1, which inserts it
    // before the present one: start, A, B becomes start, A, X, B. With just a start, flag 1
    // appends too. With neither flag the point is not stored.
    if (flags & 2)
        points.push_back(point);
    else if (flags & 1)
    {
        if (points.size() >= 2)
            points.insert(points.end() - 1, point);
        else
            points.push_back(point);
    }
    if (flags & 4)
        Navigate(simulate, 1, -1, 0, 1);
}

void CRouteEditorDialog::ClearWaypoints()
{
    // Keeps the start. On an empty plan the resize would create a default point instead, so
    // callers run EnsureStartPoint first.
    Plan().points.resize(1);
    SetRowCount(0);
}

void CRouteEditorDialog::SetDestination(const CGeoPoint& position, const CStr& icon, const CStr& text, bool ask)
{
    // Empty strings become null here, which selects the default icon and the position text in
    // MakePoint.
    SetDestination(position, icon.IsEmpty() ? nullptr : &icon, text.IsEmpty() ? nullptr : &text, ask ? 1 : 0);
}

void CRouteEditorDialog::AddWaypoint(const CGeoPoint& position, const CStr& icon, const CStr& text, u32 options)
{
    AddWaypoint(position, icon.IsEmpty() ? nullptr : &icon, text.IsEmpty() ? nullptr : &text, options);
}

void CRouteEditorDialog::SetStartFromGps(bool on)
{
    // Sets the flag alone; the start line shows it after the next RefreshWaypointList.
    Plan().startFromGps = on ? 1 : 0;
}

void CRouteEditorDialog::FormatPositionText(i32 lat, i32 lon, CStr* text)
{
    if (!text)
        return;
    // Without an editor there is no road data to ask, so the bare numbers are given, longitude
    // first: "[17.107;48.144]".
    if (!g_routeEditor)
    {
        text->Format(u"[%0.3lf;%0.3lf]", Degrees(lon), Degrees(lat));
        return;
    }
    *text = g_routeEditor->DescribePosition(lat, lon, 64.0);
}

CStr CRouteEditorDialog::DescribePosition(i32 lat, i32 lon, double radius)
{
    CStr text;
    // This text is the answer whenever no road can be named: no controller, no road data, no link
    // within the radius or unreadable link data. The " (?)" marks it as such.
    text.Format(u"%0.3lf;%0.3lf", Degrees(lon), Degrees(lat));
    text += u" (?)";
    if (!navController || !navController->GetRoads())
        return text;
    navcon::RouteLocation origin;
    origin.position = CGeoPoint(lat, lon).ToVector();
    navcon::LinkCandidateSet candidates;
    navcon::FindNearbyLinks(navController->GetLinkSearchContext(), origin, candidates, CFixed(radius), 0);
    if (candidates.empty())
        return text;
    CLinkInfo info;
    if (!navController->GetRoads()->GetLinkInfo(candidates.begin()->second.linkId, info))
        return text;
    CStr first;
    CStr second;
    SplitMapLabel(info.name, first, second);
    // The second part of the label is put in front of the first; a single part stands alone
    // without the comma.
    if (!first.IsEmpty() && !second.IsEmpty())
        text.Format(u"%s, %s", second, first);
    else
        text = second.IsEmpty() ? first : second;
    return text;
}

bool CRouteEditorDialog::FindRoutePointNear(const CGeoPoint& point, CFixed tolerance, i32& index, CStr& title,
                                            CGeoPoint& position)
{
    RoutePoint found;
    i32 at = -1;
    // On failure index, title and position keep the caller's values.
    if (!FindRouteWaypointNear(point.ToVector(), &found, &at, tolerance, CVector3()))
        return false;
    index = at;
    title = found.text;
    position = found.position;
    return true;
}

// --- handlers ---

void CRouteEditorDialog::OnOk()
{
    if (PointCount() >= 2)
        Navigate(0, 1, -1, 0, 1);
}

void CRouteEditorDialog::OnBack()
{
    // Undoes each edit made since OnShow, waypoints as well as start. The plan is shared, so
    // closing alone would keep the changes.
    Plan().startFromGps = Backup().startFromGps;
    Plan().points = Backup().points;
    QueueCommand(u"CloseSubDialog");
}

void CRouteEditorDialog::OnStartFromGps()
{
    Plan().startFromGps = 1;
    RefreshWaypointList();
}

void CRouteEditorDialog::OnStartFromMenu()
{
    // Tells OnLocationPicked what the place is for: 1 makes it the start, 0 a further waypoint.
    // Both buttons use the same handler, so this must be set before the pick begins.
    pickMode = 1;
    SetPickMode(true, /*runMenuCommands=*/true);
    ConnectPickHandler(MakeDelegate(this, &CRouteEditorDialog::OnLocationPicked));
    QueueCommand(u"SpecialSearch PUSH GPSPOS-SEARCH FALSE");
}

void CRouteEditorDialog::OnAddPoint()
{
    pickMode = 0;
    SetPickMode(true, /*runMenuCommands=*/true);
    ConnectPickHandler(MakeDelegate(this, &CRouteEditorDialog::OnLocationPicked));
    QueueCommand(u"SpecialSearch PUSH GPSPOS-SEARCH FALSE");
}

void CRouteEditorDialog::OnRemovePoint()
{
    const i32 r = m_waypoints.GetSelectedIndex();
    // Row r is point r + 1, so the start can never be removed here. With four points the rows are
    // 0 to 2, and removing row 2 erases point 3.
    if (r < 0 || r >= PointCount() - 1)
        return;
    Plan().points.erase(Plan().points.begin() + r + 1);
    SetRowCount(PointCount() - 1);
}

void CRouteEditorDialog::OnMoveUp()
{
    const i32 r = m_waypoints.GetSelectedIndex();
    // Row 0 cannot move up, since its neighbour would be the start. Row 1 swaps points 1 and 2,
    // and the selection follows to row 0.
    if (r < 1 || r + 1 >= PointCount())
        return;
    Plan().points[r].Swap(Plan().points[r + 1]);
    RefreshRows();
    m_waypoints.SelectItem(r - 1);
}

void CRouteEditorDialog::OnMoveDown()
{
    const i32 r = m_waypoints.GetSelectedIndex();
    // The last row has nothing below it: with four points that is row 2, and 2 + 2 reaches the
    // count.
    if (r < 0 || r + 2 >= PointCount())
        return;
    Plan().points[r + 1].Swap(Plan().points[r + 2]);
    RefreshRows();
    m_waypoints.SelectItem(r + 1);
}

void CRouteEditorDialog::OnLoad()
{
    QueueCommand(u"LoadRoute");
}

void CRouteEditorDialog::OnSave()
{
    QueueCommand(u"SaveRoute");
}

void CRouteEditorDialog::OnPointInfoChanged()
{
    RefreshRows();
}

void CRouteEditorDialog::OnRowClicked()
{
    const i32 row = m_waypoints.GetSelectedIndex();
    // True only if the click before was on the same row. OnShow resets the memory to -1, so the
    // first click after a showing never counts as a repeat.
    const bool again = row >= 0 && row == m_lastClickedRow;
    m_lastClickedRow = row;
    if (!again || !pointInfoDialog || row + 1 >= PointCount())
        return;
    OpenPointInfo(row + 1);
}

void CRouteEditorDialog::OnLocationPicked()
{
    // Closes whatever the pick has opened above the editor until the editor is on top again.
    while (!IsDialogStackEmpty() && GetTopDialog() != this)
    {
        CDialog* top = GetTopDialog();
        RunCommand(u"CloseDialog");
        if (GetTopDialog() == top)
            break; // nothing closes it: stop rather than loop
    }
    CGeoPoint position;
    CStr icon;
    CStr text;
    if (!TakePickedLocation(position, icon, text))
        return;
    if (pickMode == 0)
    {
        RoutePoint point;
        point.icon = icon;
        point.text = text;
        point.position = position;
        point.dontRoute = 0;
        point.hasPosition = 1;
        Plan().points.push_back(point);
        SetRowCount(PointCount() - 1);
        // The new point is the last one, and its row is one lower than its index: with four
        // points, point 3 is row 2.
        m_waypoints.SelectItem(PointCount() - 2);
    }
    else if (pickMode == 1)
    {
        EnsureStartPoint();
        Plan().startFromGps = 0;
        RoutePoint& start = Plan().points[0];
        start.icon = icon;
        start.text = text;
        start.position = position;
        start.hasPosition = 1;
        RefreshWaypointList();
    }
}

bool CRouteEditorDialog::LoadRouteFile(const CStr& name)
{
    // The file is read into a copy, so a failed load leaves the current plan untouched. Rows are
    // rebuilt afterwards because the new route may have as many points as the old one.
    RoutePlan plan = Plan();
    if (!::LoadRouteFile(name, plan))
        return false;
    Plan() = std::move(plan);
    g_routePlan.NotifyChanged();
    RefreshRows();
    RefreshWaypointList();
    Invalidate(/*onlyIfShown=*/true);
    return true;
}

bool CRouteEditorDialog::SaveRouteFile(const CStr& name)
{
    const bool saved = ::SaveRouteFile(name, Plan());
    RefreshRows();
    RefreshWaypointList();
    Invalidate(/*onlyIfShown=*/true);
    return saved;
}

// --- starting navigation ---

void CRouteEditorDialog::Navigate(u8 simulateDrive, u8 askRouteType, i32 routeOptions, u8 flag, u8 stopSimulation)
{
    CGpsFix fix;
    if (g_pApp)
        g_pApp->GetCurrentFix(fix);
    // A missing fix does not end the call. The status and the callback report the wait, and the
    // route is still prepared below.
    if (Plan().startFromGps && fix.fixType == 0)
    {
        RunCommand(u"SetStatus status_wait_gps");
        RunCommand(u"SetNavMode");
        CStr callback;
        callback.Format(u"SendCommAPICBK %u", kWaitingForGpsCallback);
        RunCommand(callback);
    }
    if (stopSimulation)
        RunCommand(u"StopSimulation");
    if (Plan().points.empty())
        return;
    // Stored before any branch below, because StartRouting takes no such arguments and reads these
    // members, possibly much later when the user has chosen in the routing dialog.
    simulate = simulateDrive;
    waypointFlag = flag;
    // Three ways on: ask in the routing dialog, let that dialog choose without being shown when
    // the options are negative, or start directly. A repeated simulation never asks, even with
    // askRouteType set.
    if (!repeatSimulation && askRouteType)
    {
        if (routingDialog)
            ShowDialog(routingDialog);
    }
    else if (routeOptions < 0)
    {
        if (routingDialog)
            routingDialog->ChooseRouteType(-2);
    }
    else
        StartRouting(routeOptions);
    if (navController)
        navController->newRoute = 1;
}

void CRouteEditorDialog::StartRouting(i32 routeOptions)
{
    if (!navController || PointCount() < 2)
        return;
    // Fixes stay off while the route is being replaced. Every return after this point has to
    // switch them on again, as the failed start below does.
    RunCommand(u"EnableFixes 0");
    {
        std::shared_ptr<plat::Event> waiting =
            plat::OpenNamedEvent(navcon::kWaitingToStartRoutingEvent, /*manualReset=*/true, false);
        // Wait(0) only looks at the event. If an earlier request is still waiting to start
        // routing, it is told to break off and given 100 ms to do so.
        if (waiting->Wait(0))
        {
            plat::OpenNamedEvent(navcon::kBreakStartRoutingEvent, /*manualReset=*/false, false)->Set();
            plat::SleepMs(100);
        }
    }
    startedFromPoint = 0;
    fromPointRouteReady = 0;
    routeRequested = 1;
    {
        // Options, start flag and route mode change under one lock, so whoever holds it sees them
        // all old or all new. It is released before ClearRoute takes its own locks.
        plat::CountedCsLock lock(navController->GetRequestLock());
        navController->routeOptions = routeOptions;
        navController->startFromGps = Plan().startFromGps;
        if (CRoadNetworkService* roads = navController->GetRoads())
        {
            if (roads->GetRouteMode() != static_cast<u32>(routeOptions))
            {
                roads->FlushCellCache(true);
                roads->SetRouteMode(static_cast<u32>(routeOptions));
            }
            else
                roads->FlushCellCache(false);
        }
    }
    if (GetTopDialog() == this)
        RunCommand(u"CloseDialog");
    RunCommand(u"CloseMenu");
    ClearRoute();

    std::vector<navcon::RoutePointRecord> records;
    // A copy, so the waypoints and the start further down come from the same state of the plan,
    // whatever the commands in between do.
    const std::vector<RoutePoint> points = Plan().points;
    for (size_t i = 1; i < points.size(); i++)
    {
        navcon::RoutePointRecord record;
        navcon::LinkCandidate candidate;
        // A waypoint with no road nearby keeps its raw position and stays in the route. The start
        // is treated more strictly: without a road the whole request is given up.
        record.position =
            FindRouteLocation(points[i].position, &candidate) ? candidate.location.position : points[i].position.ToVector();
        record.dontRoute = points[i].dontRoute;
        records.push_back(record);
    }
    navcon::SetRouteWaypoints(*navController, records, waypointFlag != 0);

    if (!Plan().startFromGps)
    {
        navcon::LinkCandidate candidate;
        if (FindRouteLocation(points[0].position, &candidate))
        {
            startLocation = candidate.location;
            if (!simulate)
            {
                fromPointRouteReady = 0;
                // Set for a real drive only; a simulation leaves it at 0 even when it starts from
                // a point.
                startedFromPoint = 1;
            }
        }
        else
        {
            RunCommand(u"SetStatus status_start_far_from_road");
            RunCommand(u"EnableFixes 1");
            return;
        }
    }
    else
        startedFromPoint = 0;
    if (simulate)
        RunCommand(u"StartSimulation");
    RunCommand(u"ExecuteChanges no_data_reload");
    // A request is posted here only for a start from a point. With a GPS start this method posts
    // none and leaves the waypoints and options with the controller.
    if (!Plan().startFromGps && routingThread)
        routingThread->PostRouteRequest(startLocation, startLocation, CFixed(20.0), true);
    RunCommand(u"EnableFixes 1");
    QueueCommand(u"ShowAltRouteBtn true");
    RunCommand(u"ClearInternalCaches");
}

bool CRouteEditorDialog::FindRouteLocation(const CGeoPoint& pos, navcon::LinkCandidate* candidate)
{
    navcon::LinkCandidate found;
    bool ok = false;
    if (navController && pos.IsSet())
    {
        navcon::RouteLocation origin;
        origin.position = pos.ToVector();
        // A network set on the dialog takes precedence over the controller's own for reading link
        // data; the search itself still uses the controller's context.
        CRoadNetworkService* roads = network ? network : navController->GetRoads();
        CLinkInfo info;
        // Tries 20, 40, 80 and so on up to 2560 m; 5120 would pass the limit. The first radius
        // that yields a usable link ends the search.
        for (double radius = kFirstSnapRadius; radius < kSnapRadiusLimit && !ok; radius *= 2)
        {
            navcon::LinkCandidateSet candidates;
            navcon::FindNearbyLinks(navController->GetLinkSearchContext(), origin, candidates, CFixed(radius), 0);
            const navcon::LinkCandidate* acceptable = nullptr;
            bool firstRestricted = false;
            bool first = true;
            for (const auto& [score, c] : candidates)
            {
                const bool readable = roads && roads->GetLinkInfo(c.linkId, info);
                if (readable && first && (info.flags & kRestrictedLinkFlags))
                    firstRestricted = true;
                first = false;
                if (!readable)
                    continue;
                if (!(info.flags & kRestrictedLinkFlags))
                {
                    acceptable = &c;
                    break;
                }
            }
            const navcon::LinkCandidate* taken = nullptr;
            // The flags of the first candidate decide. If it is restricted, the next unrestricted
            // one is taken, and if there is none the radius doubles. If it is not restricted, it
            // is taken itself.
            if (firstRestricted)
                taken = acceptable;
            else if (!candidates.empty())
                taken = &candidates.begin()->second;
            if (taken)
            {
                found = *taken;
                found.location.quality = 255;
                ok = true;
            }
        }
    }
    if (!ok)
    {
        found = navcon::LinkCandidate();
        // A failed search still fills the caller's candidate, with this link id as the mark for no
        // link.
        found.linkId = 0xFFFFFFFFu;
    }
    if (candidate)
        *candidate = found;
    return ok;
}

void CRouteEditorDialog::Simulate()
{
    if (PointCount() < 2)
        return;
    // The running simulation is stopped here, which is why both calls below pass 0 for
    // stopSimulation.
    RunCommand(u"StopSimulation");
    RunCommand(u"EnableFixes 0");
    if (repeatSimulation)
        Navigate(1, 0, 0, 0, 0);
    else
        Navigate(1, 1, -1, 0, 0);
}

bool CRouteEditorDialog::TrySimulate()
{
    if (PointCount() < 2)
        return false;
    // Stays set until the editor is shown again, so later calls to Navigate skip the question
    // about the route type too.
    repeatSimulation = 1;
    Simulate();
    return true;
}

void CRouteEditorDialog::ClearRoute()
{
    if (!navController)
        return;
    // The route lock comes after the controller's and the state lock.
    navcon::CRoutingState& state = navController->GetRoutingState();
    plat::CountedCsLock controllerLock(navController->GetLock());
    plat::CountedCsLock stateLock(state.GetStateLock());
    plat::CountedCsLock lock(state.GetRouteLock());
    if (CRoadNetworkService* roads = navController->GetRoads())
        roads->FlushCellCache(false);
    // The route and its progress values are reset under the same locks, so a reader holding them
    // cannot pair an empty route with old progress.
    state.m_routeFlag = 0;
    state.ClearRoute();
    state.m_firstSegmentProgress = CFixed();
    state.m_progressFromSegmentEnd = 0;
}

void CRouteEditorDialog::OnWaypointOrder(const std::vector<u32>& order)
{
    // Only parks the order; the plan and the list are left to OnTick. A second order arriving
    // before the tick replaces the first.
    std::lock_guard<std::mutex> lock(m_orderLock);
    m_pendingOrder = order;
}

void CRouteEditorDialog::OnTick(u32)
{
    std::optional<std::vector<u32>> order;
    {
        std::lock_guard<std::mutex> lock(m_orderLock);
        // The swap takes the order and leaves none behind, so each is applied once. It is applied
        // after the lock is released, because applying runs a command, and a new order arriving
        // from it would block on this mutex.
        order.swap(m_pendingOrder);
    }
    if (order)
        ApplyWaypointOrder(*order);
}

void CRouteEditorDialog::ApplyWaypointOrder(const std::vector<u32>& order)
{
    const std::vector<RoutePoint> copy = Plan().points;
    // An order that does not fit the number of waypoints, for example because one was added since,
    // is dropped.
    if (copy.empty() || order.size() != copy.size() - 1)
        return;
    // Only a permutation: a repeated index would lose a waypoint.
    std::vector<bool> seen(order.size(), false);
    for (u32 index : order)
    {
        if (index >= order.size() || seen[index])
            return;
        seen[index] = true;
    }
    CStr list;
    for (size_t i = 0; i < order.size(); i++)
    {
        // Entry i names the old waypoint, counted from 0 without the start, that moves to place i.
        // For S, A, B, C the order 2, 0, 1 gives S, C, A, B, reported as "257#2;0;1". Reading from
        // the copy keeps points already overwritten available.
        Plan().points[i + 1] = copy[order[i] + 1];
        CStr entry;
        entry.Format(i + 1 < order.size() ? u"%i;" : u"%i", static_cast<i32>(order[i]));
        list += entry;
    }
    resetListOnShow = 1;
    CStr callback;
    callback.Format(u"SendCommAPICBK %u#%s", kWaypointOrderCallback, list);
    RunCommand(callback);
}

// --- start-up wiring ---

void CRouteEditorDialog::UseRoutesFolder()
{
    EnsureRouteFolder();
    routesFolder = RouteFolder();
}

void CRouteEditorDialog::ConnectPointInfoDialog(CRoutePointInfoDialog* dialog)
{
    pointInfoDialog = dialog;
}

void CRouteEditorDialog::OpenPointInfo(i32 index)
{
    (void)index;
}

void CRouteEditorDialog::ConnectController()
{
    // navController has to be set before this call, otherwise new orders never reach the editor.
    // The destructor breaks the connection.
    if (!navController)
        return;
    m_connections.push_back(
        CSignal::Connect(navController->WaypointOrderChanged, MakeDelegate(this, &CRouteEditorDialog::OnWaypointOrder)));
}

void CRouteEditorDialog::ConnectRoutingDialog(CRoutingDialog* dialog)
{
    routingDialog = dialog;
    // Completes the path begun in Navigate: the route type chosen in the dialog arrives as the
    // argument of StartRouting.
    if (dialog)
        m_connections.push_back(
            CSignal::Connect(dialog->m_routeTypeChosen, MakeDelegate(this, &CRouteEditorDialog::StartRouting)));
}
