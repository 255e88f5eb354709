// The route editor (skin "route_editor", registered as "rtedDlg"): the start
// (the GPS position or a chosen point), the points after it with the
// destination last, and the buttons that add, remove, reorder, clear, load
// and save them, simulate and start navigation. Every change of the route
// plan ("rteddlg.route") made by the program goes through its operations.
//
// Starting navigation: Navigate decides how the route type is obtained (the
// routing question, the remembered type, or a code given), StartRouting
// hands the points after the start to the navigation controller (each
// snapped by FindRouteLocation), fixes the start and posts the route
// request to the routing thread.
//
// Threads: main thread, except OnWaypointOrder, which runs where the
// controller's route search emits: it only keeps a copy of the order, which
// the next frame's tick applies.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_control.h"
#include "gui/picture.h"
#include "navscreen/nav_dialog.h"
#include "routeplan/route_plan.h"
#include "routing/route_leg.h"
#include "shell/route_editor_access.h"

#include <mutex>
#include <optional>
#include <vector>

class CRoadNetworkService;
class CRoutingDialog;
class CRoutePointInfoDialog;
namespace navcon
{
class CNavController;
class CRoutingThread;
}

// One row of the editor's list (skin "rted_item"): the icon and text of
// point index + 1 of the route plan.
class CRouteItemRow : public CDialog, public CItemRow
{
public:
    CControl* GetControlByName(const CStr& name) override;
    CDialog* GetControl() override { return this; }
    void Bind(i32 index) override { Fill(index); }
    // Point r + 1's icon and text; "." and no text past the plan's end.
    void Fill(i32 r);

private:
    CPicture m_icon;
    CLabel m_text;
};

class CRouteEditorDialog : public CDialog,
                           public CItemRowFactory,
                           public IRouteEditor,
                           public IRoutePointLocator
{
public:
    CRouteEditorDialog();
    ~CRouteEditorDialog() override;
    CRouteEditorDialog(const CRouteEditorDialog&) = delete;
    CRouteEditorDialog& operator=(const CRouteEditorDialog&) = delete;

    CControl* GetControlByName(const CStr& name) override;
    // The list's row factory installed, no rows.
    void OnSkinLoaded() override;
    // Simulation loop ended, the plan backed up, the start ensured, the rows
    // shown again.
    void OnShow() override;
    // The location search left, pick mode off.
    void OnClose() override;
    // Applies a waypoint order the controller sent since the last frame.
    void OnTick(u32 elapsedMs) override;
    CItemRow* Create(CItemList* list) override { return CreateRow(list); }
    CItemRow* CreateRow(CItemList* list);

    // ---- the route plan ----
    void EnsureStartPoint() override;
    void RefreshWaypointList() override;
    // Point 0 at pos; with flags & 4 and two points, navigation starts.
    void SetStart(const CGeoPoint& pos, const CStr* icon, const CStr* text, u32 flags);
    void SetDestination(const CGeoPoint& pos, const CStr* icon, const CStr* text, u8 askRouteType);
    // flags & 2 appends, flags & 1 inserts before the destination, neither
    // adds nothing; flags & 4 starts navigation in any case.
    void AddWaypoint(const CGeoPoint& pos, const CStr* icon, const CStr* text, u32 flags);
    void ClearWaypoints() override;
    // The command interface's forms (an empty icon or text is none).
    void SetDestination(const CGeoPoint& position, const CStr& icon, const CStr& text, bool ask) override;
    void AddWaypoint(const CGeoPoint& position, const CStr& icon, const CStr& text, u32 options) override;
    void SetStartFromGps(bool on) override;

    // "[lon;lat]" in degrees before the editor exists, else DescribePosition
    // within 64 m.
    static void FormatPositionText(i32 lat, i32 lon, CStr* text);
    // The street of the nearest road link within radius metres ("second,
    // first" of its label), or "lon;lat (?)".
    CStr DescribePosition(i32 lat, i32 lon, double radius);

    // The navigation screen's route-point locator.
    bool FindRoutePointNear(const CGeoPoint& point, CFixed tolerance, i32& index, CStr& title,
                            CGeoPoint& position) override;

    // ---- the handlers ----
    void OnOk();
    void OnBack();
    void OnStartFromGps();
    void OnStartFromMenu();
    void OnAddPoint();
    void OnRemovePoint();
    void OnMoveUp();
    void OnMoveDown();
    void OnLoad();
    void OnSave();
    void OnPointInfoChanged();
    // The pick handler: the picked location becomes a new last point
    // (pickMode 0) or the start (pickMode 1).
    void OnLocationPicked();
    // The rows' second tap: the selected waypoint opens in the route point
    // info dialog.
    void OnRowClicked();
    // "LoadRoute NAME" / "SaveRoute NAME".
    bool LoadRouteFile(const CStr& name);
    bool SaveRouteFile(const CStr& name);

    // ---- starting navigation ----
    void Navigate(u8 simulate, u8 askRouteType, i32 routeOptions, u8 waypointFlag, u8 stopSimulation);
    void StartRouting(i32 routeOptions);
    // Snaps pos onto an acceptable road link within 20 .. 2560 m: false,
    // with the position cleared and link -1, when there is none.
    bool FindRouteLocation(const CGeoPoint& pos, navcon::LinkCandidate* candidate);
    void Simulate();
    bool TrySimulate();
    void ClearRoute() override;
    // Any thread: the new order of the points after the start (for each
    // new place the old index); applied on the main thread's next frame.
    void OnWaypointOrder(const std::vector<u32>& order);
    // Applies an order now (main thread): only a permutation of
    // 0 .. point count - 2 changes the plan.
    void ApplyWaypointOrder(const std::vector<u32>& order);

    // ---- start-up wiring ----
    void ConnectController();
    void ConnectRoutingDialog(CRoutingDialog* dialog);
    void ConnectPointInfoDialog(CRoutePointInfoDialog* dialog);
    // The routes folder below the program folder, made when missing (once
    // start-up knows the program folder).
    void UseRoutesFolder();

    CItemList& GetList() { return m_waypoints; }
    // Sets the list's row count, announcing only a change.
    void SetRowCount(i32 count);
    // Row count 0, then point count - 1.
    void RefreshRows();
    // The plan taken at the last showing.
    static RoutePlan& Backup();

    navcon::CNavController* navController = nullptr;
    navcon::CRoutingThread* routingThread = nullptr;
    CRoadNetworkService* network = nullptr;
    CRoutingDialog* routingDialog = nullptr;
    CRoutePointInfoDialog* pointInfoDialog = nullptr;
    navcon::RouteLocation startLocation;
    u8 pickMode = 0;
    u8 routeRequested = 0;
    CStr routesFolder;
    u8 simulate = 0;
    u8 resetListOnShow = 0;
    u8 waypointFlag = 0;

private:
    CButton m_okButton;
    CButton m_backButton;
    CButton m_simButton;
    CItemList m_waypoints;
    CButton m_fromGps;
    CButton m_fromMenu;
    CButton m_add;
    CButton m_remove;
    CButton m_up;
    CButton m_down;
    CButton m_clear;
    CButton m_load;
    CButton m_save;
    CLabel m_startDesc;
    CPicture m_startIcon;

public:
    u8 startedFromPoint = 0;
    u8 fromPointRouteReady = 0;
    u8 repeatSimulation = 0;

private:
    // Builds a point at pos (icon_coord and the position text unless given).
    RoutePoint MakePoint(const CGeoPoint& pos, const CStr* icon, const CStr* text);
    // Opens point index in the route point info dialog.
    void OpenPointInfo(i32 index);
    std::vector<CConnectionPtr> m_connections;
    CConnectionPtr m_pointInfoConnection;
    // The order the controller sent, waiting for the main thread.
    std::mutex m_orderLock;
    std::optional<std::vector<u32>> m_pendingOrder;
    // The row last clicked, for the second tap that opens the point.
    i32 m_lastClickedRow = -1;
};

// The one route editor while it exists.
CRouteEditorDialog* GetRouteEditor();
