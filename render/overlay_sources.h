// What the route, track and destination overlays read of the subsystems above
// the renderer: the current route of navigation control, the recorded track,
// the position that the raster map drawing keeps, and the scene's zoom
// levels. Navigation control and track recording implement the interfaces;
// tests give their own.
//
// Here: the route and track interfaces (IRoutePolylineSource, ITrackPoints),
// RefreshRouteDrawGeometry, ZoomLevelForDistance, the raster map position.
#pragma once

#include "core/fixed.h"
#include "core/types.h"

#include <vector>

class CMapRenderer;
class CTextureManager;

// The current route as navigation control keeps it.
class IRoutePolylineSource
{
public:
    virtual ~IRoutePolylineSource() = default;

    // Under the route's lock: replaces polylines with a copy of the route's
    // polylines (points in metres) and values with a copy of its values, one
    // per polyline. False when the route has no polylines.
    virtual bool CopyRoutePolyline(std::vector<std::vector<CVector3>>& polylines, std::vector<i32>& values) = 0;
};

// One point of the recorded track as the renderer reads it.
struct TrackPointSample
{
    CVector3 position; // metres
    i16 elevation = 0; // metres
    i16 speed = 0;
    u16 segment = 0; // changes where a new segment of the recording begins
};

// The recorded track, its points in recording order.
class ITrackPoints
{
public:
    virtual ~ITrackPoints() = default;

    virtual u32 GetPointCount() const = 0;
    // index < GetPointCount().
    virtual TrackPointSample GetPoint(u32 index) const = 0;
};

// The idle step's route refresh: the route's copies become the renderer's
// route geometry (none when the route has no polylines).
void RefreshRouteDrawGeometry(CMapRenderer& renderer, IRoutePolylineSource& route);

// The position the texture manager last took (degrees); false without a
// manager.
bool GetRasterMapPosition(const CTextureManager* manager, CFixed& latitude, CFixed& longitude);

// The eye distances (metres) of the zoom levels 0..9.
inline constexpr i32 kZoomLevelMetres[10] = {400, 1000, 2200, 8500, 18000, 44000, 140000, 280000, 900000, 2000000};
// The zoom level 0..9 of a camera eye distance (scene units): the first level
// whose distance in kZoomLevelMetres is above it, else 9 (a distance equal to
// an entry gets the next level). Any distance, however large, gives a level.
i32 ZoomLevelForDistance(CFixed eyeDistance);
