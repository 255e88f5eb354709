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
    static constexpr i32 kLevelMetres[] = {400, 1000, 2200, 8500, 18000, 44000, 140000, 280000, 900000, 2000000};
    const CFixed metres = SceneToMetres(eyeDistance);
    for (i32 level = 0; level < 10; ++level)
        if (metres < CFixed::FromInt(kLevelMetres[level]))
            return level;
    return 9;
}
