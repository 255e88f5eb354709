// The trip summary (skin "summary"): distance and time driven, ahead and in
// total, and the route points of the route last calculated.
//
// Fed from two sides: AccumulateDrivenStats with every routing result (on
// the routing thread) and OnNewRoute when a new route is published. The
// counters, the two flags and the copied points are kept under the dialog's
// lock; the labels change on the main thread only (a refresh asked from
// another thread is done by the next tick).
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_control.h"
#include "gui/picture.h"
#include "routeplan/route_plan.h"
#include "routing/route_search.h"

#include <atomic>
#include <mutex>
#include <vector>

class CNavDialog;
class CRouteEditorDialog;

// One route point row of the summary (skin "summary_item").
class CSummaryItemRow : public CDialog, public CItemRow
{
public:
    CControl* GetControlByName(const CStr& name) override;
    CDialog* GetControl() override { return this; }
    void Bind(i32 index) override;

    CPicture m_icon;
    CLabel m_text;
};

class CSummaryDialog : public CDialog, public CItemRowFactory
{
public:
    CSummaryDialog();
    ~CSummaryDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;
    // Refreshes the texts another thread asked for.
    void OnTick(u32 elapsedMs) override;
    CItemRow* Create(CItemList* list) override;

    // Any thread: the result's remaining length and time become the ahead
    // values (a negative one is ignored), and the totals grow once after a
    // new route.
    void AccumulateDrivenStats(const navcon::RoutingResult& result);
    void AccumulateDrivenStats(CFixed length, CFixed time);
    // A new route: the totals less what was ahead, the plan's points copied.
    void OnNewRoute();
    void ConnectNewRouteSignal();
    // Main thread.
    void RefreshTexts();
    // Icon and text of row i.
    void BindRow(CSummaryItemRow& row, i32 index);

    static CStr FormatDistance(CFixed metres);
    static CStr FormatTime(CFixed seconds);

    CNavDialog* navDialog = nullptr;
    CRouteEditorDialog* routeEditor = nullptr;

    struct Counters
    {
        CFixed aheadDistance;
        CFixed totalDistance;
        CFixed aheadTime;
        CFixed totalTime;
        u8 valid = 0;
        u8 newRoute = 0;
    };
    Counters GetCounters();
    size_t GetPointCount();
    CItemList& GetList() { return m_waypoints; }

private:
    std::mutex m_lock;
    Counters m_counters;
    u8 m_startFromGps = 1;
    std::vector<RoutePoint> m_points;
    std::atomic<bool> m_refreshAsked{false};
    CConnectionPtr m_newRouteConnection;

    CButton m_okButton;
    CItemList m_waypoints;
    CLabel m_distanceDriven;
    CLabel m_distanceAhead;
    CLabel m_distanceTotal;
    CLabel m_timeDriven;
    CLabel m_timeAhead;
    CLabel m_timeTotal;
    CLabel m_routeType;
};

CSummaryDialog* GetSummaryDialog();
