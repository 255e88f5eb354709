#include "render/overlay_sources.h"

#include "render/map_renderer.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"

void RefreshRouteDrawGeometry(CMapRenderer& renderer, IRoutePolylineSource& route)
{
    std::vector<std::vector<CVector3>> polylines;
    std::vector<i32> values;
    if (!route.CopyRoutePolyline(polylines, values))
    {
        polylines.clear();
        values.clear();
    }
    BuildRouteDrawGeometry(renderer, polylines, values);
}

bool GetRasterMapPosition(const CTextureManager* manager, CFixed& latitude, CFixed& longitude)
{
    if (!manager)
        return false;
    latitude = manager->m_latitude;
    longitude = manager->m_longitude;
    return true;
}

i32 ZoomLevelForDistance(CFixed eyeDistance)
{
    // An entry in scene units is metres * 2^20 raw, exactly; comparing there
    // keeps distances beyond what metres could hold in 32.32 at level 9.
    for (i32 level = 0; level < 10; ++level)
        if (eyeDistance.raw < static_cast<i64>(kZoomLevelMetres[level]) << 20)
            return level;
    return 9;
}
