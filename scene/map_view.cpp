/*
 * Drives one map view: UpdateCamera turns the centre, zoom and vehicle state into a camera and a
 * request for scene cells, and Render takes over what the generator has made and draws it. Two
 * style sheets with an icon cache each stand side by side, and the camera's mode picks the pair in
 * use. The generator's thread reads the sheets, so they are replaced under its conversion lock.
 * LoadStyleFiles has to succeed before the camera is set up, and Render also waits for a first
 * UpdateCamera.
 */
#include "scene/map_view.h"

#include "render/overlay_sources.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"
#include "scene/frame_context.h"
#include "scene/fx_geometry.h"
#include "sgl/context.h"
#include "sgl/gl_constants.h"
#include "sgl/texture.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// The perspective's vertical angles and near distance (0.0001, raw 429496).
constexpr CFixed kFieldOfView = CFixed::FromInt(45);
constexpr CFixed kNarrowFieldOfView = CFixed::FromInt(30);
constexpr CFixed kNearDistance = CFixed::FromRaw(429496);
// No map objects are generated from this detail level on while raster maps
// are shown.
constexpr i32 kRasterSceneMaxLevel = 2;
// The labels' size factor follows the map's shorter side, relative to the
// 480 pixels the label styles are drawn for, within these limits.
constexpr double kLabelReferencePixels = 480.0;
constexpr double kLabelScaleMin = 0.5;
constexpr double kLabelScaleMax = 4.0;
// The layers PickObject searches, in order.
constexpr u32 kPickPoiLayer = kLayerPoiIcons;
constexpr u32 kPickFavouriteLayer = kLayerFavourites;
constexpr u32 kPickTrafficLayer = kLayerTraffic;
// An icon's first item is a quad: its sphere needs four vertices.
constexpr u32 kIconVertices = 4;

// Scene units to metres: each component times 4096.
CVector3 ToMetres(const CVector3& v)
{
    // This undoes the Shift12 with which SetCenter and SetGpsPosition store positions: a scene
    // coordinate of 0.5 is 2048 metres.
    return FxVec3Scaled(v, CFixed::FromInt(4096));
}

CFixed Ratio(i32 numerator, i32 denominator)
{
    // The division runs in double, so 800 by 480 gives about 1.667 and not 1; a zero denominator
    // gives 0.
    return denominator != 0 ? CFixed(static_cast<double>(numerator) / denominator) : CFixed();
}

// Degrees rounded to whole 1/3,600,000 degree.
CFixed RoundToUnits(CFixed degrees)
{
    // At 3,600,000 units per degree, 0.0000004 degrees is 1.44 units and becomes 1. The clamp
    // below keeps the cast to i32 defined for values out of range.
    const double units = std::round(degrees.ToDouble() * CGeoPoint::kUnitsPerDegree);
    return CGeoPoint::UnitsToDegrees(static_cast<i32>(std::clamp(units, -2147483647.0, 2147483647.0)));
}
} // namespace

CMapView::CMapView() : m_generator(std::make_unique<CGeoObjectGenerator>())
{
}

CMapView::~CMapView()
{
    // The generator's thread converts with the camera and the sheets and
    // fills the renderer's object cache: it stops, and its shapes requests
    // are withdrawn, before anything else goes.
    m_generator.reset();
    // The context is withdrawn only if it is this view's own, since another view may have
    // published its camera in the meantime.
    if (gFrameCamera.load() == &m_camera)
        PublishFrameContext(nullptr, nullptr, nullptr);
    // The icon caches hold plain pointers to the sheets, so they go before them.
    m_iconCache3D.reset();
    m_iconCache2D.reset();
    m_sheet3D.reset();
    m_sheet2D.reset();
}

void CMapView::Setup(plat::MessageQueue* window, IShapeRequestService* shapes, IFavoritesStore* favorites)
{
    m_window = window;
    m_generator->Setup(shapes, window, favorites);
    CopyMapRect();
}

void CMapView::AttachOutput(const SglTargetBuffer& buffer, i32 left, i32 top, i32 width, i32 height)
{
    m_deviceContext = buffer;
    SetRenderTarget(buffer, left, top, width, height);
    CopyMapRect();
}

void CMapView::CopyMapRect()
{
    // The four values are edges: width is [2] - [0] and height [3] - [1]. UpdateCamera works with
    // the last copy, while SetupProjection and ScreenToWorld take a fresh one.
    std::copy_n(SglRenderTarget(), 4, m_mapRect);
}

// ---- styles ---------------------------------------------------------------------

int CMapView::LoadStyleFiles(const CStr& path3D, const CStr& path2D, bool noRefresh)
{
    // The lock is held for the whole load, so the generator's thread cannot convert with a sheet
    // while it is being replaced.
    GeneratorLockHold hold(m_generator->GetConversionLock());
    // The flag is set again only at the end, so after any error return UpdateCamera and Render
    // refuse to work.
    m_stylesLoaded = 0;

    // The renderer and the frame context may still point at the sheets and
    // caches replaced here.
    m_renderer.m_pStyle = nullptr;
    m_renderer.SetIconCache(nullptr);
    PublishFrameContext(nullptr, nullptr, nullptr);
    m_iconCache3D.reset();
    m_iconCache2D.reset();

    int result = LoadSheet(path3D, m_sheet3D, m_reference3D, kStyleFilesNoMemory3D, kStyleFilesBad3D);
    if (result != kStyleFilesOk)
        return result;
    m_renderer.m_pCamera = &m_camera;
    m_renderer.m_pStyle = m_sheet3D.get();
    result = LoadSheet(path2D, m_sheet2D, m_reference2D, kStyleFilesNoMemory2D, kStyleFilesBad2D);
    if (result != kStyleFilesOk)
        return result;

    // With std::nothrow a failed allocation gives null, which the check below turns into a result
    // code; plain new would throw.
    m_iconCache3D.reset(new (std::nothrow) CIconCache(m_sheet3D.get()));
    if (!m_iconCache3D)
        return kStyleFilesNoIconCache3D;
    m_iconCache2D.reset(new (std::nothrow) CIconCache(m_sheet2D.get()));
    if (!m_iconCache2D)
        return kStyleFilesNoIconCache2D;
    m_renderer.SetIconCache(m_iconCache2D.get());

    m_stylesLoaded = 1;
    // Objects made with the old styles are out of date even if the camera has not moved, hence the
    // forced rebuild and request. With noRefresh both are left to the caller.
    if (!noRefresh)
    {
        m_generator->m_forceRebuild = 1;
        RequestScene(true);
    }
    return kStyleFilesOk;
}

int CMapView::LoadSheet(const CStr& path, std::unique_ptr<CStyleSheet>& sheet, CStyleSheet& reference,
                        int noMemory, int bad)
{
    sheet.reset(new (std::nothrow) CStyleSheet());
    if (!sheet)
        return noMemory;
    if (sheet->Load(path) != kStyleLoadOk)
        return bad;
    // The copy is taken before the widths are scaled, so RedoStyleEnlargement can start again from
    // the sheet as loaded.
    reference = *sheet;
    ScaleStyleWidths(sheet.get());
    return kStyleFilesOk;
}

void CMapView::ScaleStyleWidths(CStyleSheet* sheet)
{
    if (!sheet)
        return;
    // LoadStyleFiles and RedoStyleEnlargement already hold this lock when they get here, so it has
    // to let the same thread in again.
    GeneratorLockHold hold(m_generator->GetConversionLock());
    if (m_enlargeStyles)
        sheet->EnlargeForView();
}

void CMapView::RedoStyleEnlargement()
{
    GeneratorLockHold hold(m_generator->GetConversionLock());
    // The sheet is overwritten in place and not replaced, so the pointers held by the icon cache,
    // the renderer and the frame context stay valid. Starting from the reference keeps one
    // enlargement from being applied on top of another.
    if (m_sheet3D)
    {
        *m_sheet3D = m_reference3D;
        ScaleStyleWidths(m_sheet3D.get());
    }
    if (m_sheet2D)
    {
        *m_sheet2D = m_reference2D;
        ScaleStyleWidths(m_sheet2D.get());
    }
}

bool CMapView::GetIconPath(u32 key, CStr& path) const
{
    const CIconCache* cache = GetCurrentIconCache();
    if (!cache)
        return false;
    // In mode 0 the key plays no part and the default icon's name comes back; in other modes a key
    // without a record gives an empty name, and path is left untouched.
    const CStr name = cache->GetIconFileName(key, m_camera.GetMode() != 0);
    if (name.IsEmpty())
        return false;
    path = CStr(u"/") + name;
    return true;
}

CStyleSheet* CMapView::GetCurrentSheet() const
{
    // Mode 1 alone selects the 3D sheet; every other mode gets the 2D one, and GetCurrentIconCache
    // must choose the same way to keep the pair together.
    return m_camera.GetMode() == 1 ? m_sheet3D.get() : m_sheet2D.get();
}

CIconCache* CMapView::GetCurrentIconCache() const
{
    return m_camera.GetMode() == 1 ? m_iconCache3D.get() : m_iconCache2D.get();
}

// ---- view state -----------------------------------------------------------------

void CMapView::SetRasterCentre(CFixed latitude, CFixed longitude, bool markDirty)
{
    CTextureManager* manager = m_renderer.m_pTextureManager.get();
    if (!manager)
        return;
    manager->m_latitude = latitude;
    manager->m_longitude = longitude;
    if (markDirty)
        manager->m_flags |= kRasterRetestPosition;
}

void CMapView::RequestRasterRetest()
{
    if (CTextureManager* manager = m_renderer.m_pTextureManager.get())
        manager->m_flags |= kRasterRetestPosition;
}

void CMapView::SetCenter(const CVector3& point, bool markDirty)
{
    // The centre is stored in scene units, while the conversion to latitude and longitude below
    // needs the unshifted point.
    m_center = point;
    m_center.Shift12();
    if (m_appType != 1)
        return;
    const CGeoPoint geo = VectorToGeoPoint(point);
    SetRasterCentre(CGeoPoint::UnitsToDegrees(geo.lat), CGeoPoint::UnitsToDegrees(geo.lon), markDirty);
}

void CMapView::SetCenterXYZ(double x, double y, double z)
{
    // The saved text may hold any number: out of range saturates, not a
    // number gives 0.
    SetCenter(CVector3(CFixed(x), CFixed(y), CFixed(z)), /*markDirty=*/true);
}

void CMapView::SyncRendererCenter(bool markDirty)
{
    CFixed latitude;
    CFixed longitude;
    VectorToLatLon(ToMetres(m_center), latitude, longitude);
    // SetCenter passes on whole units because it goes through CGeoPoint; rounding here keeps both
    // ways of setting the raster centre on the same steps.
    SetRasterCentre(RoundToUnits(latitude), RoundToUnits(longitude), markDirty);
}

void CMapView::SetGpsPosition(const CGeoPoint& position)
{
    CVector3 v;
    position.ToXYZ(v.x, v.y, v.z);
    v.Shift12();
    // UpdateCamera reads the displayed position while following and the other one otherwise, so
    // both are set to the new place.
    m_vehiclePosition = v;
    m_displayedVehiclePosition = v;
}

void CMapView::SetCentering(bool on)
{
    m_centering = on ? 1 : 0;
    m_camera.SetTracking(on);
    // Taking over the camera's follow point keeps the map where it is; otherwise the next update
    // would jump back to the old centre.
    if (!on)
        m_center = m_camera.GetFollowPoint();
}

bool CMapView::ClearScene(bool all)
{
    // Drawing walks the objects that would be cleared. Render calls this before it sets m_drawing,
    // so its own request is not refused.
    if (m_drawing)
        return false;
    m_generator->ClearObjectCache(m_renderer);
    if (all)
    {
        m_renderer.m_cells.clear();
        // A value of 0 makes the UpdateCamera call below force its scene request, so the emptied
        // cells are asked for again although the camera has not moved. A frozen view makes no
        // request.
        m_generatorUpdate = 0;
        UpdateCamera(true);
    }
    return true;
}

void CMapView::FreeRasterTiles()
{
    if (CTextureManager* manager = m_renderer.m_pTextureManager.get())
        manager->FreeTiles();
}

void CMapView::SetShownPoiCategories(std::set<u32> categories)
{
    m_generator->SetShownPoiCategories(std::move(categories));
}

bool CMapView::IsRasterMode() const
{
    return m_appType == 1 && ReadCVarInt(u"navdlg.IsVectorMaps") == 0;
}

bool CMapView::UpdateCamera(bool allowScene)
{
    // Following with centring on overrides a frozen view, and the freeze is lifted even if no
    // styles are loaded yet.
    const bool followCentred = m_following != 0 && m_centering != 0;
    if (followCentred)
        m_frozen = 0;
    if (!m_stylesLoaded)
        return false;
    const bool mayUpdate = !m_frozen && allowScene;

    if (m_zoomDistance < kMinZoomDistance)
        m_zoomDistance = kMinZoomDistance;
    m_camera.SetEyeDistance(m_zoomDistance);
    if (m_following)
        m_camera.SetVehicle(m_displayedVehiclePosition, m_displayedVehicleDirection);
    else
        m_camera.SetVehicle(m_vehiclePosition, m_vehicleDirection);
    m_camera.SetFollowPoint(m_followPoint);
    m_camera.SetFollowing(m_following);

    // A follow point with zero x and y counts as not set, and the view then stays on m_center.
    const bool followTarget = followCentred && !FxVec3IsZeroXY(m_followPoint);
    const CVector3 target = followTarget ? m_followPoint : m_center;
    if (m_cameraKind == kCamera3D)
        m_camera.Setup3D(target);
    else if (m_cameraKind == kCamera2D)
        m_camera.Setup2D(target);

    const bool marked = m_changeMarks[0] || m_changeMarks[1] || m_changeMarks[2];
    if (m_camera.GetFollowing() != m_camera.GetPreviousFollowing() ||
        m_camera.GetMode() != m_camera.GetPreviousMode() || marked)
        m_generator->m_sceneChanged.store(1);
    // The marks are spent even when no scene is requested in this call; the change has been handed
    // on in m_sceneChanged, which RequestScene tests.
    std::fill(std::begin(m_changeMarks), std::end(m_changeMarks), u8{0});

    // A frozen view still gets its camera set up for the map's shape, but asks for no cells.
    // RequestScene on the other branch calls SetupView itself.
    if (!mayUpdate)
    {
        const i32 width = m_mapRect[2] - m_mapRect[0];
        const i32 height = m_mapRect[3] - m_mapRect[1];
        if (width != 0 && height != 0)
            m_camera.SetupView(Ratio(width, height));
    }
    else
    {
        // The first allowed update after a frozen one is forced, as the view may have moved
        // without a request in between.
        RequestScene(/*force=*/m_generatorUpdate == 0);
    }

    m_cameraReady = 1;
    m_generatorUpdate = mayUpdate ? 1 : 0;
    // The colour is put on again at each update, because a sheet that was reloaded or restored
    // from its reference no longer has it.
    if (m_highlightOverride)
    {
        if (m_sheet3D)
            m_sheet3D->SetHighlightColor(m_highlightOverrideColor);
        if (m_sheet2D)
            m_sheet2D->SetHighlightColor(m_highlightOverrideColor);
    }
    return true;
}

void CMapView::RequestScene(bool force)
{
    const i32 width = m_mapRect[2] - m_mapRect[0];
    const i32 height = m_mapRect[3] - m_mapRect[1];
    if (width == 0 || height == 0)
        return;
    if (!m_camera.SetupView(Ratio(width, height)))
        return;

    const CVector3* now = m_camera.GetGroundPoints();
    const CVector3* before = m_camera.GetPreviousGroundPoints();
    // The four ground points are compared exactly, so even the smallest shift counts as a move. An
    // unmoved view goes on only when forced or when the scene is marked as changed.
    const bool moved = !std::equal(now, now + 4, before);
    if (!moved && !force && !m_generator->m_sceneChanged.load())
        return;

    const i32 level = ZoomLevelForDistance(m_camera.GetEyeDistance());
    // With raster maps shown, level 1 still asks for objects and level 2 does not; m_zoomLevel
    // then keeps its earlier value.
    if (IsRasterMode() && level >= kRasterSceneMaxLevel)
        return;
    m_renderer.m_zoomLevel = level;
    m_generator->RequestViewCells(m_camera, GetCurrentSheet());
}

// ---- drawing --------------------------------------------------------------------

void CMapView::SetupProjection()
{
    CopyMapRect();
    const i32 width = m_mapRect[2] - m_mapRect[0];
    const i32 height = m_mapRect[3] - m_mapRect[1];
    m_renderer.m_windowWidth = width;
    m_renderer.m_windowHeight = height;
    m_renderer.m_aspectRatio = Ratio(width, height);
    if (width > 0 && height > 0)
    {
        // A map of 1200 x 720 gives 720 / 480 = 1.5. Shorter sides below 240 pixels stay at 0.5
        // and those above 1920 at 4. An empty map keeps the last scale.
        const double side = std::min(width, height) / kLabelReferencePixels;
        m_renderer.m_labelScale = CFixed(std::clamp(side, kLabelScaleMin, kLabelScaleMax));
    }

    // A factor of 0 (no render target yet) counts as 1.
    const i32 scaleX = std::max(g_sglContext.viewportScaleX, 1);
    const i32 scaleY = std::max(g_sglContext.viewportScaleY, 1);
    // The map's size is multiplied by the target's factor: a width of 400 with a factor of 2 makes
    // a viewport 800 wide.
    SglViewport(0, 0, width * scaleX, height * scaleY);
    SglMatrixMode(GL_PROJECTION);
    SglLoadIdentity();
    if (width != 0 && height != 0)
    {
        const CFixed fov = m_camera.IsNarrowAngle() ? kNarrowFieldOfView : kFieldOfView;
        SglPerspective(fov, m_renderer.m_aspectRatio, kNearDistance, m_camera.GetFarDistance());
        // The value stands alone and orders no other data, so relaxed atomic access is enough.
        gFrameLineHalfWidthScale.store(LineHalfWidthScale(fov.ToDouble(), m_renderer.m_aspectRatio.ToDouble()),
                                       std::memory_order_relaxed);
    }
    SglMatrixMode(GL_MODELVIEW);
}

bool CMapView::Render(bool /*unused*/)
{
    // Testing m_drawing also turns away a nested call made while a frame is being drawn.
    if (!m_stylesLoaded || !m_cameraReady || m_drawing)
        return false;
    if (gClearSceneRequest)
    {
        gClearSceneRequest = 0;
        ClearScene(true);
    }
    m_generator->MoveNewestObjects(m_renderer);

    m_drawing = 1;
    SetupProjection();
    UpdateFrameViewVectors(m_camera);
    CStyleSheet* sheet = GetCurrentSheet();
    CIconCache* cache = GetCurrentIconCache();
    PublishFrameContext(sheet, cache, &m_camera);
    // The generator's scene is taken over only if the last UpdateCamera was allowed to update; a
    // frozen view keeps drawing what the renderer already has.
    if (m_generatorUpdate)
        m_generator->TakeOver(this, m_renderer);

    const bool vectorMaps = ReadCVarInt(u"navdlg.IsVectorMaps") != 0;
    // App type 1 gets the reduced frame with raster maps and the full one with vector maps, and
    // type 0 always gets the full one. Any other type draws nothing while vector maps are off, but
    // the frame is still finished below.
    if (m_appType == 1 && !vectorMaps)
        m_renderer.DrawReducedFrame(*sheet, cache);
    else if (m_appType == 0 || vectorMaps)
        m_renderer.DrawFrame(*sheet, cache);

    // The gamma is applied before the hook is called, so the hook finds the finished picture.
    if (SglDisplaySurface())
    {
        ApplyGammaToFrame();
        SglCallFrameDoneHook();
    }
    m_drawing = 0;
    return true;
}

// ---- hit tests and conversions --------------------------------------------------

bool CMapView::HitTestList(u32 layer, const CVector3& point, CVector3& best, i32& id, u32& idWord) const
{
    if (layer >= m_renderer.m_drawLists.size())
        return false;
    bool hit = false;
    for (const auto& [key, record] : m_renderer.m_drawLists[layer])
    {
        if (record.items.empty())
            continue;
        const CDrawItem& item = record.items.front();
        // An icon's first item is its quad; anything with fewer vertices
        // has no sphere to test.
        if (item.VertexCount() < kIconVertices)
            continue;
        const CVector3* v = item.Vertices();
        const CVector3 centre = FxVec3ShiftRight(v[0] + v[1] + v[2] + v[3], 2);
        // The radius reaches from the centre to the first corner, so for a rectangular icon the
        // sphere passes through all four corners and a point slightly beside an edge still hits.
        const FxSphere sphere(centre, FxVec3Distance(centre, v[0]));
        // A hit must also be nearer than best. PickObject passes the same best through all its
        // layers, so a later layer replaces an earlier find only with a closer icon.
        if (!sphere.Contains(point) || FxVec3Distance(centre, point) >= FxVec3Distance(best, point))
            continue;
        best = centre;
        id = static_cast<i32>(key.kind);
        idWord = record.id;
        hit = true;
    }
    return hit;
}

bool CMapView::PickObject(const CVector3& point, u32& kind, i32& id, bool& flag, u32& word)
{
    id = -1;
    kind = 0;
    flag = false;
    CVector3 best;
    u32 idWord = 0;
    HitTestList(kPickPoiLayer, point, best, id, idWord);
    if (HitTestList(kPickFavouriteLayer, point, best, id, idWord))
        kind = idWord;
    // The return value speaks for the traffic layer alone: a hit on a point of interest or
    // favourite returns false with id set, so callers must look at id as well, where -1 means no
    // hit.
    if (!HitTestList(kPickTrafficLayer, point, best, id, idWord))
        return false;
    flag = true;
    word = idWord;
    return true;
}

CVector3 CMapView::FindObjectPosition(u32 id) const
{
    if (kLayerTraffic >= m_renderer.m_drawLists.size())
        return CVector3();
    for (const auto& [key, record] : m_renderer.m_drawLists[kLayerTraffic])
    {
        // This is the value HitTestList hands out as id, so an id from PickObject with flag set
        // can be looked up here. An unknown id gives the default vector.
        if (key.kind == id)
            return record.anchor;
    }
    return CVector3();
}

void CMapView::ScreenToWorld(CVector3& out, i32 x, i32 y)
{
    CopyMapRect();
    const i32 width = m_mapRect[2] - m_mapRect[0];
    const i32 height = m_mapRect[3] - m_mapRect[1];
    if (width == 0 || height == 0)
    {
        out = m_camera.GetTarget();
        return;
    }
    // Pixels become fractions of the map: x = 200 on a width of 800 gives s = 0.25.
    const CFixed s = Ratio(x, width);
    const CFixed t = Ratio(y, height);
    if (m_camera.GetMode() == 0)
    {
        // The view corners' height is the drawn one (the vertical field of
        // view), their width only approximately so (the aspect correction
        // of the camera): across the map the pixels are as wide as they are
        // high, so that the point under the finger is the point drawn there.
        const CVector3* corners = m_camera.GetViewCorners();
        const CVector3& p = corners[0];
        const CVector3& r = corners[1];
        const CVector3& q = corners[3];
        const CVector3 down = q - p;
        // The direction comes from the top corners and the length from the height: with a down
        // edge of 6 on a map of 800 x 400, across is 12 long.
        const CVector3 across = FxVec3Scaled(FxVec3Normalized(r - p), FxVec3Length(down) * Ratio(width, height));
        // The start lies half of across to the side of the top edge's midpoint, so the corrected
        // width stays centred and s = 0.5 meets that midpoint.
        const CVector3 top = FxVec3ShiftRight(p + r, 1) - FxVec3ShiftRight(across, 1);
        out = top + FxVec3Scaled(down, t) + FxVec3Scaled(across, s);
        return;
    }
    const CVector3* g = m_camera.GetGroundPoints();
    const CVector3 e = g[2] - g[1];
    const CVector3 f = g[3] - g[0];
    // h is half the difference between the two opposite edges, the sideways inset of a symmetric
    // trapezoid. With edges of 10 and 4 it is 3, and taking it from g[0] - g[1] = (3, 5) leaves v
    // = (0, 5), square to the edge.
    const CVector3 h = FxVec3ShiftRight(e - f, 1);
    const CVector3 v = g[0] - g[1] - h;
    out = g[1] + FxVec3Scaled(e, FixedShiftRight(s, 1)) + FxVec3Scaled(v, FixedShiftRight(t, 1));
}

CGeoPoint CMapView::WorldToGeoPoint(const CVector3& point) const
{
    const CVector3 metres = ToMetres(point);
    return XYZToGeoPoint(metres.x, metres.y, metres.z);
}

void ShutdownMapOutput(CMapView& view, plat::MessageQueue* /*window*/)
{
    // The textures are deleted while the display surface still exists, and the view lets go of its
    // device context only after the surface is gone.
    SglDeleteAllTextures();
    SglResetState();
    SglUpdateCullMode();
    SglDestroyDisplaySurface();
    view.ReleaseDeviceContext();
}
