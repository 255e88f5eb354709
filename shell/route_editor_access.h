// What other subsystems may ask of the route editor, the dialog registered as
// "rtedDlg": the command interface builds routes through it. The route
// editor implements this beside its dialog class; callers find it with
// FindRouteEditor. Main thread only, like every dialog.
//
// Here: IRouteEditor and FindRouteEditor (route_editor_access.*): what other
// subsystems may ask of the route editor registered "rtedDlg" (the command
// interface builds routes through it).
#pragma once

#include "core/geo.h"
#include "core/str.h"
#include "core/types.h"

class IRouteEditor
{
public:
    // AddWaypoint's option: append as the last waypoint, without starting
    // navigation.
    static constexpr u32 kAppendWaypoint = 2;

    virtual void EnsureStartPoint() = 0;
    virtual void RefreshWaypointList() = 0;
    virtual void ClearRoute() = 0;
    virtual void ClearWaypoints() = 0;
    // Makes the position the only destination and starts navigation; an
    // empty icon is "icon_coord", an empty text one made from the position;
    // with ask, the route type is asked for first.
    virtual void SetDestination(const CGeoPoint& position, const CStr& icon, const CStr& text, bool ask) = 0;
    // Adds the position as a waypoint (icon and text as SetDestination).
    virtual void AddWaypoint(const CGeoPoint& position, const CStr& icon, const CStr& text, u32 options) = 0;
    // The current route plan's start-from-GPS flag.
    virtual void SetStartFromGps(bool on) = 0;

protected:
    virtual ~IRouteEditor() = default;
};

// The route editor among the registered dialogs ("rtedDlg"), or null when
// there is none or it does not offer the interface.
IRouteEditor* FindRouteEditor();
