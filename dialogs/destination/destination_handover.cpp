/*
 * Keeps the id of the destination marker in one file-wide variable, and drives the map view, its
 * renderer and a fixed sequence of commands to show a point with that marker.
 */
#include "dialogs/destination/destination_handover.h"

#include "core/cvar.h"
#include "gui/app_hooks.h"
#include "render/texture_manager.h"
#include "scene/map_view.h"

namespace
{
i32 g_destinationMarkerId = -1;
}

i32 DestinationMarkerId()
{
    return g_destinationMarkerId;
}

i32 NavAppType()
{
    CVar* var = CVarRegistry::Instance().Find(CStr(u"navdlg.appType"));
    auto* number = dynamic_cast<CIntCVar*>(var);
    // A missing variable, or one that is not a CIntCVar, reads as 0: the cast yields null for
    // both.
    return number ? number->Get() : 0;
}

void SetDestinationMarkerId(i32 id)
{
    g_destinationMarkerId = id;
}

void ShowPointOnMap(CMapView* mapView, const CGeoPoint& point, const CStr& mapMode)
{
    if (!mapView)
        return;
    RunCommand(u"SetGPSCentering 0");
    RunCommand(CStr(u"SetMapMode ") + mapMode);
    mapView->SetCenter(GeoPointToVector(point), /*markDirty=*/true);
    RunCommand(u"CheckLayer");
    mapView->RequestRasterRetest();
    CMapRenderer& renderer = mapView->GetRenderer();
    renderer.SetMapPointVisible(DestinationMarkerId(), true);
    renderer.SetMapPointPosition(DestinationMarkerId(), point);
    RunCommand(u"ExecuteChanges");
}
