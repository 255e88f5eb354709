// What the destination dialogs do with a chosen place: hand it to the route
// (the routing dialog's destination line and the dialog result) or show it
// on the navigation screen's map with the destination marker.
#pragma once

#include "core/geo.h"
#include "core/str.h"

class CMapView;

// The routing dialog's destination line, as the destination dialogs fill it.
class IDestinationLine
{
public:
    virtual ~IDestinationLine() = default;
    virtual void SetDestinationInfo(const CStr& icon, const CStr& line1, const CStr& line2) = 0;
};

// The map point of the destination marker; -1 until the address dialog made
// it on the map view's renderer.
i32 DestinationMarkerId();
// "navdlg.appType": 0 the navigation program, 1 a map viewer without routes
// (0 while nobody registered it).
i32 NavAppType();
void SetDestinationMarkerId(i32 id);

// Shows a point on the map: GPS centring off, "SetMapMode " + mapMode, the
// view centred there (its raster maps re-checked), "CheckLayer", the
// destination marker shown at the point, "ExecuteChanges". Nothing without
// a map view.
void ShowPointOnMap(CMapView* mapView, const CGeoPoint& point, const CStr& mapMode);
