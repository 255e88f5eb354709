// The operations on the route plan, home and office that need nothing but
// the configuration variables: whether home and office are set, route points
// made from them, storing them, removing a point and finding the point near a
// map position. The route editor and the command handlers use them.
#pragma once

#include "core/fixed.h"
#include "core/geo.h"
#include "core/str.h"
#include "routeplan/route_plan.h"

// A stored home or office counts as set when its latitude or its longitude
// is below 0x70000000 (signed): the unset 0x7fffffff is not, negative
// coordinates are.
bool IsStoredPointSet(const CGeoPoint& point);
bool IsHomeSet();
bool IsOfficeSet();

// Home as a route point: its position, "icon_home" and the translated
// "dlg_rted_home", each written where an output is given. False, nothing
// written, when home is not set. The office alike ("icon_office",
// "dlg_rted_office").
bool MakeHomeRoutePoint(CGeoPoint* position, CStr* icon, CStr* text);
bool MakeOfficeRoutePoint(CGeoPoint* position, CStr* icon, CStr* text);

// Stores the position as home (home) or office. With ask, the user is asked
// first ("popup_save_home" / "popup_save_office"); anything but yes changes
// nothing. The value is written without a change notification;
// "OfficeHomeChange" is posted only when the set state changed.
void StoreHomeOffice(const CGeoPoint& position, bool home, bool ask);

// Erases point index of "rteddlg.route" (any point, the start too); false
// when there is no such point.
bool RemoveRouteWaypoint(u32 index);

// The point of "rteddlg.route" nearest to target (each point's position plus
// origin), strictly nearer than limit; of equal distances the first.
// Points without position never take part. Writes the point and its index
// (-1 when none) where outputs are given; true when one was found.
bool FindRouteWaypointNear(const CVector3& target, RoutePoint* point, i32* index, CFixed limit,
                           const CVector3& origin);
