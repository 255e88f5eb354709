// The search of one favourites set: near the vehicle, near the route's
// destination, near an address, along the route, or the plain list.
#include "dialogs/destination/favorites_dialogs.h"

#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/destination_handover.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/wait_cursor.h"
#include "platform/clock.h"
#include "routeplan/route_plan.h"
#include "routing/routing_state.h"
#include "shell/want_destination.h"

#include <algorithm>
#include <unordered_set>

namespace
{
// The walk along the route cuts segments of at least this length (metres).
constexpr i32 kSegmentMetres = 500;
constexpr i32 kMarginStep = 500;
constexpr i32 kMarginLimit = 2001;
constexpr size_t kRouteEnough = 20;
constexpr size_t kRoutePassEnough = 5;
constexpr size_t kNearEnough = 4;

void SetShownEnabled(CButton& button, bool shown, bool enabled)
{
    if (button.IsVisible() != shown || button.IsEnabled() != enabled)
    {
        button.SetVisible(shown);
        button.Enable(enabled);
        button.Invalidate(/*onlyIfShown=*/false);
    }
}
} // namespace

CFavTypeDialog::CFavTypeDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CFavTypeDialog::OnBack)));
    KeepConnection(CSignal::Connect(m_nearButton.m_onClicked, MakeDelegate(this, &CFavTypeDialog::OnNearPosition)));
    KeepConnection(
        CSignal::Connect(m_nearFinishButton.m_onClicked, MakeDelegate(this, &CFavTypeDialog::OnNearDestination)));
    KeepConnection(
        CSignal::Connect(m_nearAddressButton.m_onClicked, MakeDelegate(this, &CFavTypeDialog::OnNearAddress)));
    KeepConnection(CSignal::Connect(m_routeButton.m_onClicked, MakeDelegate(this, &CFavTypeDialog::OnAlongRoute)));
    KeepConnection(CSignal::Connect(m_listButton.m_onClicked, MakeDelegate(this, &CFavTypeDialog::OnList)));
}

CFavTypeDialog::~CFavTypeDialog()
{
    ReleaseListConnection();
}

CControl* CFavTypeDialog::GetControlByName(const CStr& name)
{
    if (name == u"title")
        return &m_title;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"nearButton")
        return &m_nearButton;
    if (name == u"routeButton")
        return &m_routeButton;
    if (name == u"listButton")
        return &m_listButton;
    if (name == u"nearFinishButton")
        return &m_nearFinishButton;
    if (name == u"nearAdressButton")
        return &m_nearAddressButton;
    return nullptr;
}

void CFavTypeDialog::ReleaseListConnection()
{
    m_listConnection.Disconnect();
}

bool CFavTypeDialog::HasValidPosition() const
{
    return m_addressDialog && m_addressDialog->m_lastGpsPositionValid;
}

void CFavTypeDialog::OnBack()
{
    QueueCommand(u"CloseDialog");
    ReleaseListConnection();
}

void CFavTypeDialog::OnNearPosition()
{
    ReleaseListConnection();
    if (HasValidPosition())
        SearchNear(m_addressDialog->m_lastGpsPosition.lat, m_addressDialog->m_lastGpsPosition.lon);
}

void CFavTypeDialog::OnNearDestination()
{
    ReleaseListConnection();
    const std::vector<RoutePoint>& points = g_routePlan.Get().points;
    if (points.empty())
        return;
    const CGeoPoint last = points.back().position;
    SearchNear(last.lat, last.lon);
}

void CFavTypeDialog::OnNearAddress()
{
    if (!m_addressDialog)
        return;
    // Leaving the result list with OK brings the address choice back, so
    // that another address can be tried; one connection is enough.
    if (!m_listConnection && m_listDialog)
        m_listConnection = CSignal::Connect(m_listDialog->m_left, MakeDelegate(this, &CFavTypeDialog::OnNearAddress));
    m_addressDialog->m_noSetWantDest = true;
    m_addressDialog->m_closeWithCloseDialog = true;
    // The address dialog hands its point back as a dialog result (the flag
    // set); the application's copy is saved and cleared, so that it does not
    // make the point the route's destination. A second choice while still
    // waiting keeps the copy saved once.
    SetDestinationWanted(true);
    if (!m_waitingForAddress)
        RunCommand(u"PushAppWantDest");
    m_waitingForAddress = true;
    ShowDialog(m_addressDialog);
}

void CFavTypeDialog::OnList()
{
    QueueCommand(u"FavList");
}

void CFavTypeDialog::StopWaitingForAddress()
{
    if (!m_waitingForAddress)
        return;
    RunCommand(u"PopAppWantDest");
    m_waitingForAddress = false;
}

void CFavTypeDialog::OnShow()
{
    ReleaseListConnection();
    StopWaitingForAddress();
    const i32 appType = NavAppType();
    if (appType == 0)
    {
        if (m_routingState)
            SetShownEnabled(m_routeButton, true, m_routingState->GetItineraryItemCount() > 0);
        SetShownEnabled(m_nearFinishButton, true, g_routePlan.Get().points.size() > 1);
    }
    else if (appType == 1)
    {
        SetShownEnabled(m_routeButton, false, m_routeButton.IsEnabled());
        SetShownEnabled(m_nearFinishButton, false, m_nearFinishButton.IsEnabled());
    }
    SetShownEnabled(m_nearButton, m_nearButton.IsVisible(), HasValidPosition());
}

void CFavTypeDialog::OnTick(u32)
{
    if (!m_waitingForAddress || !IsDialogResultAvailable())
        return;
    CGeoPoint point;
    CStr text1;
    CStr text2;
    if (!TakeDialogResult(point, text1, text2))
        return;
    StopWaitingForAddress();
    SetDestinationWanted(false);
    m_chosenPosition = point;
    SearchNear(point.lat, point.lon);
}

void CFavTypeDialog::OnClose()
{
    // Left while the address choice was open (backed out of it): the flag
    // takes the value the application's copy had before the choice.
    if (m_waitingForAddress)
    {
        StopWaitingForAddress();
        SetDestinationWanted(IsAppDestinationWanted());
    }
    if (m_addressDialog)
        m_addressDialog->m_noSetWantDest = false;
    ReleaseListConnection();
}

void CFavTypeDialog::HandOver(const std::vector<i32>& ids)
{
    if (!m_listDialog)
        return;
    m_listDialog->SetResults(m_db, ids);
    ShowDialog(m_listDialog);
}

std::vector<i32> CFavTypeDialog::SearchNear(i32 lat, i32 lon)
{
    std::vector<i32> ids;
    if (!m_store || !m_db)
        return ids;
    std::vector<FavoriteHit> hits;
    {
        CWaitCursor wait;
        const u32 start = plat::TickMs();
        i64 half = 0;
        i64 step = 2;
        // The square grows until it holds five or more, the time is up, or
        // it covers the whole globe (a bound that also ends a stalled clock).
        while (plat::TickMs() - start < kNearTimeMs && hits.size() <= kNearEnough && half < kGlobeHalfSize)
        {
            step += 5;
            half = std::min<i64>(half + step, kGlobeHalfSize);
            const auto clamp = [](i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); };
            m_db->QueryArea(clamp(lat - half), clamp(lon - half), clamp(lat + half), clamp(lon + half), hits,
                            /*append=*/false);
            if (m_onQuery)
                m_onQuery();
        }
    }
    for (const FavoriteHit& hit : hits)
        ids.push_back(hit.id);
    HandOver(ids);
    return ids;
}

std::vector<i32> SearchAlongPoints(CFavoritesDb& db, const std::vector<CGeoPoint>& points,
                                   const std::function<void()>& onQuery)
{
    std::vector<i32> result;
    if (points.size() < 2)
        return result;
    std::unordered_set<i32> seen;
    std::vector<FavoriteHit> hits;
    CGeoPoint c = points[0];
    size_t next = 1;
    i32 margin = kMarginStep;
    const u32 start = plat::TickMs();
    while (plat::TickMs() - start < CFavTypeDialog::kRouteTimeMs)
    {
        if (next >= points.size())
            break;
        // The segment ends at the first point 500 m or more away, or at the
        // last point.
        CGeoPoint e = points.back();
        while (next < points.size())
        {
            const CGeoPoint& p = points[next++];
            if (!(GeoPointDistance(c, p) < CFixed::FromInt(kSegmentMetres)))
            {
                e = p;
                break;
            }
        }
        db.QueryAreaWithMargin(c.lat, c.lon, e.lat, e.lon, hits, margin);
        if (onQuery)
            onQuery();
        for (const FavoriteHit& hit : hits)
            if (seen.insert(hit.id).second)
                result.push_back(hit.id);
        if (result.size() > kRouteEnough)
            break;
        if (next >= points.size())
        {
            // A whole pass: enough, or once more with a wider margin.
            if (result.size() > kRoutePassEnough)
                break;
            margin += kMarginStep;
            if (margin > kMarginLimit)
                break;
            c = points[0];
            next = 1;
        }
        else
        {
            c = e;
        }
    }
    return result;
}

void CFavTypeDialog::OnAlongRoute()
{
    (void)SearchAlongRoute();
}

std::vector<i32> CFavTypeDialog::SearchAlongRoute()
{
    std::vector<i32> result;
    if (!m_routingState)
        return result;
    ReleaseListConnection();
    {
        CWaitCursor wait;
        // Copied under the route lock, which GetLegPolylines takes.
        std::vector<navcon::LegPolyline> legs;
        m_routingState->GetLegPolylines(legs);
        // Each leg is held against travel order: its last point is where
        // the route starts. The point joining a leg to the one before is
        // left out.
        std::vector<CGeoPoint> points;
        for (size_t k = 0; k < legs.size(); ++k)
        {
            const std::vector<CGeoPoint>& leg = legs[k].points;
            if (leg.empty())
                continue;
            const size_t first = leg.size() - 1;
            const size_t skip = k > 0 ? 1 : 0;
            for (size_t n = 0; n + skip <= first; ++n)
                points.push_back(leg[first - n - skip]);
        }
        if (points.size() < 2 || !m_db)
            return result;
        result = SearchAlongPoints(*m_db, points, m_onQuery);
    }
    HandOver(result);
    return result;
}
