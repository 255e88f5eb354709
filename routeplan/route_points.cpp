/*
 * Works on the points of the live route plan and on the stored home and office positions. A stored
 * position can be turned into the fields of a route point or replaced, with a question first if
 * wanted; plan points can be removed by index or found by distance. Everything acts directly on
 * g_routePlan, g_home and g_office, and no function here calls NotifyChanged.
 */
#include "routeplan/route_points.h"

#include "gui/app_hooks.h"
#include "gui/localize.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"

namespace
{
// Stored coordinates from here up mean "not set".
constexpr i32 kSetLimit = 0x70000000;

bool MakeStoredRoutePoint(const CPointCVar& var, const char16_t* iconName, const char16_t* textId,
                          CGeoPoint* position, CStr* icon, CStr* text)
{
    // An unset position leaves the outputs untouched. Each output may be null when the caller does
    // not need it.
    if (!IsStoredPointSet(var.Get()))
        return false;
    if (position)
        *position = var.Get();
    if (icon)
        *icon = iconName;
    if (text)
    {
        *text = textId;
        // The text holds the message id until this call replaces it in place.
        TranslateText(*text);
    }
    return true;
}
} // namespace

bool IsStoredPointSet(const CGeoPoint& point)
{
    // A point counts as unset only when both coordinates reach the limit, as the unset value
    // 0x7fffffff does.
    return point.lat < kSetLimit || point.lon < kSetLimit;
}

bool IsHomeSet()
{
    return IsStoredPointSet(g_home.Get());
}

bool IsOfficeSet()
{
    return IsStoredPointSet(g_office.Get());
}

bool MakeHomeRoutePoint(CGeoPoint* position, CStr* icon, CStr* text)
{
    return MakeStoredRoutePoint(g_home, u"icon_home", u"dlg_rted_home", position, icon, text);
}

bool MakeOfficeRoutePoint(CGeoPoint* position, CStr* icon, CStr* text)
{
    return MakeStoredRoutePoint(g_office, u"icon_office", u"dlg_rted_office", position, icon, text);
}

void StoreHomeOffice(const CGeoPoint& position, bool home, bool ask)
{
    if (ask)
    {
        const CStr question(home ? u"popup_save_home" : u"popup_save_office");
        // Without the application nobody can agree, so nothing is stored.
        if (!g_pApp || g_pApp->RunConfirmBox(/*boxType=*/1, question, /*typeArgument=*/0, /*panel=*/0) != 1)
            return;
    }
    CPointCVar& target = home ? g_home : g_office;
    // Must be read before the assignment below overwrites the old position.
    const bool wasSet = IsStoredPointSet(target.Get());
    const bool isSet = IsStoredPointSet(position);
    target.Get() = position;
    // Moving home from one place to another queues nothing; only a change between set and unset
    // does.
    if (wasSet != isSet)
        QueueCommand(CStr(u"OfficeHomeChange"));
}

bool RemoveRouteWaypoint(u32 index)
{
    std::vector<RoutePoint>& points = g_routePlan.Get().points;
    if (index >= points.size())
        return false;
    // Later points move down by one, so indices taken before the call no longer fit.
    points.erase(points.begin() + index);
    return true;
}

bool FindRouteWaypointNear(const CVector3& target, RoutePoint* point, i32* index, CFixed limit,
                           const CVector3& origin)
{
    const std::vector<RoutePoint>& points = g_routePlan.Get().points;
    i32 found = -1;
    // Starting at the limit with a strict comparison leaves out a point exactly at the limit, and
    // on a tie the lower index wins: limit 10 with distances 7, 4, 4 gives index 1.
    CFixed best = limit;
    for (size_t i = 0; i < points.size(); i++)
    {
        // A point without position has nothing a tap could hit.
        if (!points[i].hasPosition || !points[i].position.IsSet())
            continue;
        const CVector3 v = points[i].position.ToVector() + origin;
        const CFixed d = CVector3::Distance(target, v);
        if (d < best)
        {
            best = d;
            found = static_cast<i32>(i);
        }
    }
    // Receives -1 when no point is near enough, while point then keeps its old content.
    if (index)
        *index = found;
    if (found >= 0 && point)
        *point = points[static_cast<size_t>(found)];
    return found >= 0;
}
