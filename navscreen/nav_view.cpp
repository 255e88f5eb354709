// What the map shows beyond the zoom: moving the map by commands, the whole
// route in view, the camera kept in "navdlg.camPos" from one run to the next,
// the raster maps after the databases load, and the screen lock's corner.
//
// Here: MoveMap (command steps of 10: the centre moved by eye distance / 1024
// x 0.000075 degrees of longitude or 0.000065 of latitude per unit, floored to
// whole 1/3,600,000 degrees; only in map mode without centring or in
// navigation mode while not following), ViewWholeRoute (the route box's middle
// at half its diagonal x tan 60 degrees x 1.5, then 2000 m more until both
// corners show; it stops at 480,000 m, centred on the polyline's point at a
// sixth when the route has points, and as soon as the eye no longer moves
// away), SaveCameraIfRequested (the tick's save into "navdlg.camPos"),
// RestoreMapView (the zoom, then the centre only when the text holds three
// finite numbers between 0.5 and 1.5 Earth radii from the Earth's centre),
// LoadRasterMaps (the list rescanned, the open map opened again),
// SetRasterOption, IsPressInLockCorner (the frame's last press in the map's
// bottom-right box).
#include "navscreen/nav_dialog.h"

#include "core/geo.h"
#include "core/text_convert.h"
#include "gui/app_hooks.h"
#include "gui/dialog_stack.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"
#include "shell/frame_state.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace
{
constexpr i64 kMetre = i64{1} << 32;
constexpr i64 kZoomCeiling = i64{kMaxZoomMetres} * kMetre;
// The whole-route view widens by this much until the route fits.
constexpr i64 kWholeRouteStep = i64{2000} * kMetre;
constexpr i32 kUnset = 0x7fffffff;
// A saved centre nearer the Earth's centre than half its radius or farther
// than one and a half radii is not a place on the map.
constexpr double kEarthRadiusM = 6378137.0;

bool BoundsSet(const i32* bounds)
{
    return bounds[0] != kUnset;
}
} // namespace

// ---- moving the map ----

void CNavDialog::MoveMap(i32 dx, i32 dy)
{
    const CGeoPoint centre = m_view.WorldToGeoPoint(m_view.GetCenter());
    const double latitude = static_cast<double>(centre.lat) / CGeoPoint::kUnitsPerDegree;
    const double longitude = static_cast<double>(centre.lon) / CGeoPoint::kUnitsPerDegree;
    // The step grows with the eye distance: f is the distance in metres / 1024.
    const float f = static_cast<float>(m_view.GetCamera().GetEyeDistance().ToDouble() * 4096.0 / 1024.0);
    const double newLongitude = longitude + static_cast<double>(f) * dx * -0.000075;
    const double newLatitude = latitude + static_cast<double>(f) * dy * 0.000065;
    const CGeoPoint moved(static_cast<i32>(std::floor(newLatitude * CGeoPoint::kUnitsPerDegree)),
                          static_cast<i32>(std::floor(newLongitude * CGeoPoint::kUnitsPerDegree)));

    const i32 centring = ReadCVarInt(u"mapsetdlg.center", 0);
    const bool mapMode = g_navMode.Get() == 0;
    if ((mapMode && centring == 0) || (!mapMode && !m_following))
    {
        m_view.SetCenter(GeoPointToVector(moved), /*markDirty=*/true);
        RequestMapRedraw(true);
        RefreshMapView();
        return;
    }
    // The map follows the vehicle: nothing moves, the frame is asked for.
    SetMapRenderRequested(true);
}

// ---- the whole route ----

void CNavDialog::SetRouteGeometry(std::vector<CVector3> polyline, const i32 bounds[4])
{
    m_routePolyline = std::move(polyline);
    for (i32 i = 0; i < 4; i++)
        m_routeBounds[i] = bounds[i];
}

void CNavDialog::ViewWholeRoute()
{
    if (!BoundsSet(m_routeBounds))
        ComputeRouteBounds();
    if (!BoundsSet(m_routeBounds))
        return;
    const CGeoPoint northWest(m_routeBounds[0], m_routeBounds[1]);
    const CGeoPoint southEast(m_routeBounds[2], m_routeBounds[3]);
    const CVector3 cornerA = GeoPointToVector(northWest);
    const CVector3 cornerB = GeoPointToVector(southEast);
    const CVector3 middle(CFixed::FromRaw((cornerA.x.raw + cornerB.x.raw) / 2),
                          CFixed::FromRaw((cornerA.y.raw + cornerB.y.raw) / 2),
                          CFixed::FromRaw((cornerA.z.raw + cornerB.z.raw) / 2));

    if (g_navMode.Get() == 0)
        RunCommand(CStr(u"SetGPSCentering 0"));
    else if (m_following)
        StopFollowing();

    // Half the diagonal seen under the camera's 60-degree half angle, with room.
    const double diagonal = GeoDistance(northWest, southEast).ToDouble();
    double metres = diagonal / 2.0 * std::tan(std::numbers::pi / 3.0) * 1.5;
    metres = std::min(metres, static_cast<double>(kMaxZoomMetres));
    i64 zoom = static_cast<i64>(metres * static_cast<double>(kMetre));

    m_view.SetCenter(middle, /*markDirty=*/true);
    SetZoomPos(zoom);
    m_view.UpdateCamera(false);

    CViewCamera& camera = m_view.GetCamera();
    if (g_navMode.Get() != 0 && !m_following)
    {
        // Seen from behind in navigation mode: the camera's target goes to
        // the middle, so the centre moves as far past it.
        m_view.UpdateCamera(true);
        const CVector3 target = camera.GetTarget();
        const CVector3 middleScene(CFixed::FromRaw(middle.x.raw / 4096), CFixed::FromRaw(middle.y.raw / 4096),
                                   CFixed::FromRaw(middle.z.raw / 4096));
        const CVector3 centre(CFixed::FromRaw(middleScene.x.raw * 2 - target.x.raw),
                              CFixed::FromRaw(middleScene.y.raw * 2 - target.y.raw),
                              CFixed::FromRaw(middleScene.z.raw * 2 - target.z.raw));
        m_view.SetCenter(CVector3(CFixed::FromRaw(centre.x.raw * 4096), CFixed::FromRaw(centre.y.raw * 4096),
                                  CFixed::FromRaw(centre.z.raw * 4096)),
                         /*markDirty=*/true);
        if (RasterMode())
            m_view.SyncRendererCenter(true);
    }

    // Wider until both corners show. The loop ends at the zoom ceiling, and
    // as soon as the eye no longer moves away (the 3-D eye has a limit), so a
    // box that never fits cannot hold the screen.
    const CVector3 sceneA = GeoPointToVector12(northWest);
    const CVector3 sceneB = GeoPointToVector12(southEast);
    while (!camera.IsPointVisible(sceneA) || !camera.IsPointVisible(sceneB))
    {
        if (zoom + kWholeRouteStep > kZoomCeiling)
        {
            if (m_routePolyline.size() > 1)
            {
                const CVector3& point = m_routePolyline[m_routePolyline.size() / 6];
                m_view.SetCenter(CVector3(CFixed::FromRaw(point.x.raw * 4096), CFixed::FromRaw(point.y.raw * 4096),
                                          CFixed::FromRaw(point.z.raw * 4096)),
                                 /*markDirty=*/true);
                if (RasterMode())
                    m_view.SyncRendererCenter(true);
            }
            break;
        }
        const CFixed eyeBefore = camera.GetEyeDistance();
        zoom += kWholeRouteStep;
        SetZoomPos(zoom);
        m_view.UpdateCamera(false);
        if (camera.GetEyeDistance() <= eyeBefore)
            break;
    }

    RunCommand(CStr(u"CheckLayer"));
    RunCommand(CStr(u"ExecuteChanges"));
    RunCommand(CStr(u"CloseMenu"));
}

// ---- the camera from one run to the next ----

void CNavDialog::SaveCameraIfRequested()
{
    if (!m_cameraChanged || GetTopDialog() != this || !m_mapShown || IsMapRendering())
        return;
    m_view.UpdateCamera(true);
    double x = 0;
    double y = 0;
    double z = 0;
    GetCentreAsDoubles(m_view, &x, &y, &z);
    CStr text;
    text.Format(u"%lf %lf %lf", x, y, z);
    if (text != g_navCamPos.Get())
        g_navCamPos.Set(text);
    m_cameraChanged = 0;
    m_forceUpdate = 0;
}

bool IsSavedCentreUsable(double x, double y, double z)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return false;
    const double radius = std::sqrt(x * x + y * y + z * z);
    return radius >= 0.5 * kEarthRadiusM && radius <= 1.5 * kEarthRadiusM;
}

void CNavDialog::RestoreMapView()
{
    const CStr saved = g_navCamPos.Get();
    if (saved.IsEmpty())
        return;
    // 0 is the zoom never set: the view keeps its own.
    if (g_navZoomPos.Get() != 0)
        SetZoomPos(g_navZoomPos.Get());
    double x = 0;
    double y = 0;
    double z = 0;
    if (std::sscanf(WideToUtf8String(saved).c_str(), "%lf %lf %lf", &x, &y, &z) != 3)
        return;
    // The text may have been written by anyone: only a place on the Earth's
    // surface moves the camera.
    if (!IsSavedCentreUsable(x, y, z))
        return;
    m_view.SetCenterXYZ(x, y, z);
    SetFollowPointFromDoubles(m_view, x, y, z);
    RequestMapRedraw(true);
}

void CNavDialog::RebuildScene()
{
    m_view.GetGenerator().m_sceneChanged.store(1);
    RequestMapRedraw(true);
}

// ---- raster maps ----

void CNavDialog::LoadRasterMaps(const std::vector<CStr>* folders)
{
    m_rasterFolders = folders ? *folders : std::vector<CStr>();
    CTextureManager* textures = m_view.GetRenderer().m_pTextureManager.get();
    if (m_rasterFolders.empty() || !textures)
        return;
    textures->ScanRasterMaps();
    if (textures->GetDatabase())
    {
        // The open map is opened again from the new list.
        const CStr name = textures->GetCurrentFileName();
        textures->ClearCurrentNames();
        textures->OpenRasterMap(name);
    }
}

void CNavDialog::SetRasterOption(bool on)
{
    const u8 value = on ? 1 : 0;
    if (m_rasterAvailable == value)
        return;
    m_rasterAvailable = value;
    // The layout shows the raster maps' tool button by it.
    if (GetSkinName().IsNotEmpty() && !IsSkinLoadPending())
        OnSkinLoaded();
}

// ---- the screen lock ----

bool CNavDialog::IsPressInLockCorner()
{
    const CRect& map = GetNavMapRect();
    const i32 w = static_cast<i32>((map.right - map.left) * 0.1 + 5);
    const i32 h = static_cast<i32>((map.bottom - map.top) * 0.1);
    const i32 left = map.right - w - 8;
    const i32 top = map.bottom - h - 3;
    const i32 x = g_frameState.lastPressX;
    const i32 y = g_frameState.lastPressY;
    return x >= left && x <= left + w && y >= top && y <= top + h;
}
