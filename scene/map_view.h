// The map view: the object behind the navigation screen's map window. It
// holds the view state (centre, eye distance, vehicle position, 2-D or 3-D),
// owns the camera, the map renderer, the map-object generator, the drawing
// styles of both modes and an icon cache per mode, and draws a frame when
// asked (Render): the generator's newest objects move into the renderer, the
// projection and the frame context are set, the generator takes its delivered
// cells over and builds the label, icon and route layers, the renderer draws
// the full or the raster frame, gamma is applied and the frame-done hook of
// the software renderer gets the finished frame.
//
// Moving the map, zooming and GPS updates change the view state and end in
// UpdateCamera, which recomputes the camera and, when the visible area
// changed, asks the generator for the cells of the new area.
//
// World points are scene units: Earth-centred metres / 4096 as 32.32 values.
//
// Main thread only, except that the generator's thread converts cells with
// the view's camera and the current sheet between frames. The view takes the
// generator's locks one at a time: the cells lock to move the newest objects
// into the renderer, the cache lock to empty the renderer's object cache, the
// conversion lock to load or enlarge style sheets.
//
// Here: CMapView's Setup / AttachOutput (frames go into the RGB565 buffer
// given to AttachOutput through SetRenderTarget), LoadStyleFiles (codes 0-6)
// with the unchanged copies for RedoStyleEnlargement, UpdateCamera (eye
// distance at least 100 m), RequestScene (no objects from level 2 on while
// raster maps are shown), SetupProjection (45 or 30 degrees; it also gives
// the renderer its window size, aspect, label scale (the map's shorter side
// / 480, 0.5-4) and publishes gFrameLineHalfWidthScale), Render (refused
// while drawing), ClearScene, SetCenter..., PickObject (layers 7, 10, 13),
// ScreenToWorld (the camera's target for an empty map rectangle),
// ShutdownMapOutput. "navdlg.IsVectorMaps" is read as the owner set it;
// m_appType is written by the owner. The view stops its generator (thread
// and shapes requests) before its sheets, caches, camera and renderer go.
#pragma once

#include "core/fixed.h"
#include "core/geo.h"
#include "core/str.h"
#include "core/types.h"
#include "render/map_renderer.h"
#include "scene/geo_object_generator.h"
#include "scene/icon_cache.h"
#include "scene/style_sheet.h"
#include "scene/view_camera.h"
#include "sgl/display_output.h"

#include <memory>
#include <set>

class IFavoritesStore;
class IShapeRequestService;
namespace plat
{
class MessageQueue;
}

// Results of CMapView::LoadStyleFiles.
enum StyleFilesResult : int
{
    kStyleFilesOk = 0,
    kStyleFilesNoMemory3D = 1,
    kStyleFilesBad3D = 2,
    kStyleFilesNoMemory2D = 3,
    kStyleFilesBad2D = 4,
    kStyleFilesNoIconCache3D = 5,
    kStyleFilesNoIconCache2D = 6,
};

// The eye distance is never below 100 m.
constexpr CFixed kMinZoomDistance = CFixed::FromRaw((i64{100} << 32) / 4096);

class CMapView
{
public:
    // Camera kinds of the view's set-up.
    static constexpr u32 kCamera2D = 0;
    static constexpr u32 kCamera3D = 1;

    CMapView();
    // Stops the generator's thread and withdraws its shapes requests first,
    // then frees the icon caches, the sheets, the camera and the renderer.
    ~CMapView();
    CMapView(const CMapView&) = delete;
    CMapView& operator=(const CMapView&) = delete;

    // ---- Set-up (the navigation screen's map set-up) ----
    // The map window (kMsgSceneReady goes there after each generator pass;
    // may be null), the shapes service and the favourites store (either may
    // be null); the map rectangle is copied from the software renderer's
    // render target.
    void Setup(plat::MessageQueue* window, IShapeRequestService* shapes, IFavoritesStore* favorites);
    // The map window's pixels: points the software renderer at the rectangle
    // (left, top, width, height) of the buffer and keeps the buffer as the
    // view's device context until ShutdownMapOutput.
    void AttachOutput(const SglTargetBuffer& buffer, i32 left, i32 top, i32 width, i32 height);
    // Forgets the buffer (ShutdownMapOutput).
    void ReleaseDeviceContext() { m_deviceContext = SglTargetBuffer(); }

    // ---- Styles ----
    // Loads both style files (see StyleFilesResult) under the generator's
    // conversion lock. Until a load succeeds the view neither draws nor
    // updates its camera. Unless noRefresh is set, the scene is rebuilt.
    int LoadStyleFiles(const CStr& path3D, const CStr& path2D, bool noRefresh);
    // With the enlarge flag set, enlarges the sheet for the view, under the
    // conversion lock.
    void ScaleStyleWidths(CStyleSheet* sheet);
    // Copies the unchanged sheets over the drawn ones and enlarges them again
    // (after the enlarge flag changed), under the conversion lock.
    void RedoStyleEnlargement();
    // "/" + the current mode's icon file name of a key; false without an
    // icon cache or a name.
    bool GetIconPath(u32 key, CStr& path) const;

    // ---- View state ----
    // point in metres; the centre becomes point / 4096. In the raster
    // application it also becomes the raster map's centre (its redraw bit set
    // with markDirty).
    void SetCenter(const CVector3& point, bool markDirty);
    // Metres as doubles (the saved "navdlg.camPos").
    void SetCenterXYZ(double x, double y, double z);
    // The centre, as whole 1/3,600,000 degrees, becomes the raster map's
    // centre (its redraw bit set with markDirty).
    void SyncRendererCenter(bool markDirty);
    // The vehicle position and its displayed copy.
    void SetGpsPosition(const CGeoPoint& position);
    // Centering off keeps the map where the last camera update showed it.
    void SetCentering(bool on);
    // Refused (false) while a frame is drawn; otherwise empties the
    // renderer's object cache and, with all, its drawn cells, and updates
    // the camera for a new scene.
    bool ClearScene(bool all);
    // Deletes the textures of the raster map's tiles and empties its list.
    void FreeRasterTiles();
    // Recomputes the camera; asks the generator for a new scene when allowed
    // and not frozen. False, doing nothing else, without styles.
    bool UpdateCamera(bool allowScene);
    // Sets the view up for the map rectangle's aspect and, when the ground
    // area moved (or force, or the generator's scene-changed flag), asks the
    // generator for the cells of it.
    void RequestScene(bool force);
    // The point-of-interest categories whose icons the map shows.
    void SetShownPoiCategories(std::set<u32> categories);
    // The view moved elsewhere: the next frame looks for the raster maps of
    // the new centre (the texture manager's re-test bit).
    void RequestRasterRetest();

    // ---- Drawing ----
    // Viewport and perspective of the map rectangle; the renderer's window
    // size, aspect and label scale.
    void SetupProjection();
    // One frame; false when the styles are not loaded, the camera is not
    // ready or a frame is being drawn.
    bool Render(bool unused = false);

    // ---- Hit tests and conversions ----
    // The icon under a world point among the point-of-interest icons (id),
    // favourites (id = the row, kind = the set's id) and traffic markers (id, flag, word): the hit
    // whose centre is nearest. True exactly when a traffic marker was hit.
    bool PickObject(const CVector3& point, u32& kind, i32& id, bool& flag, u32& word);
    // The anchor of the first traffic marker whose key starts with id; the
    // zero vector when there is none.
    CVector3 FindObjectPosition(u32 id) const;
    // The world point under pixel (x, y) of the map window; the camera's
    // target while the map rectangle has no width or no height.
    void ScreenToWorld(CVector3& out, i32 x, i32 y);
    // A world point to a geographic position (unset when it has none).
    CGeoPoint WorldToGeoPoint(const CVector3& point) const;

    // ---- Accessors ----
    CViewCamera& GetCamera() { return m_camera; }
    CMapRenderer& GetRenderer() { return m_renderer; }
    CGeoObjectGenerator& GetGenerator() { return *m_generator; }
    // The sheet and icon cache of the camera's mode.
    CStyleSheet* GetCurrentSheet() const;
    CIconCache* GetCurrentIconCache() const;
    CStyleSheet* GetSheet3D() const { return m_sheet3D.get(); }
    CStyleSheet* GetSheet2D() const { return m_sheet2D.get(); }
    const CStyleSheet& GetReference3D() const { return m_reference3D; }
    const CStyleSheet& GetReference2D() const { return m_reference2D; }
    bool AreStylesLoaded() const { return m_stylesLoaded != 0; }
    bool IsCameraReady() const { return m_cameraReady != 0; }
    bool IsDrawing() const { return m_drawing != 0; }
    bool WillTakeOver() const { return m_generatorUpdate != 0; }
    const CVector3& GetCenter() const { return m_center; }
    const CVector3& GetVehiclePosition() const { return m_vehiclePosition; }
    const CVector3& GetDisplayedVehiclePosition() const { return m_displayedVehiclePosition; }
    const i32* GetMapRect() const { return m_mapRect; }
    const SglTargetBuffer& GetDeviceContext() const { return m_deviceContext; }
    plat::MessageQueue* GetWindow() const { return m_window; }

    // ---- View state the navigation screen writes ----
    u8 m_frozen = 0;
    u8 m_enlargeStyles = 0;
    u32 m_cameraKind = kCamera2D;
    CVector3 m_followPoint;
    CFixed m_zoomDistance;                  // wanted eye distance, scene units
    CVector3 m_vehiclePosition;
    CVector3 m_displayedVehiclePosition;
    CVector3 m_vehicleDirection;
    CVector3 m_displayedVehicleDirection;
    u32 m_following = 0;
    u8 m_centering = 1;
    u32 m_appType = 0;                      // copy of "navdlg.appType"; 1: raster maps
    u8 m_changeMarks[3] = {};               // any set forces a new scene
    u32 m_highlightOverrideColor = 0;
    u8 m_highlightOverride = 0;

private:
    // A new sheet loaded from path, its unchanged copy kept, then enlarged;
    // the given code when it cannot be made or loaded.
    int LoadSheet(const CStr& path, std::unique_ptr<CStyleSheet>& sheet, CStyleSheet& reference, int noMemory,
                  int bad);
    // Shared by SetCenter and SyncRendererCenter: the raster map's centre in
    // degrees, its redraw bit with markDirty.
    void SetRasterCentre(CFixed latitude, CFixed longitude, bool markDirty);
    // The first word of the key of the nearest record of a layer whose icon
    // sphere holds the point, nearer than best; its id word. False without a hit.
    bool HitTestList(u32 layer, const CVector3& point, CVector3& best, i32& id, u32& idWord) const;
    void CopyMapRect();
    // Raster maps shown instead of the vector map.
    bool IsRasterMode() const;

    SglTargetBuffer m_deviceContext;
    CVector3 m_center;
    u8 m_drawing = 0;
    u8 m_generatorUpdate = 0;
    u8 m_cameraReady = 0;
    plat::MessageQueue* m_window = nullptr;
    i32 m_mapRect[4] = {};                  // left, top, right, bottom
    CMapRenderer m_renderer;
    CViewCamera m_camera;
    std::unique_ptr<CStyleSheet> m_sheet3D;
    std::unique_ptr<CStyleSheet> m_sheet2D;
    CStyleSheet m_reference3D;
    CStyleSheet m_reference2D;
    std::unique_ptr<CIconCache> m_iconCache3D;
    std::unique_ptr<CIconCache> m_iconCache2D;
    u8 m_stylesLoaded = 0;
    // Last: its thread works with the renderer, the camera and the sheets,
    // so it is stopped before any of them goes.
    std::unique_ptr<CGeoObjectGenerator> m_generator;
};

// The navigation screen's last act on the map before the view goes: frees
// every texture of the software renderer, resets its state, frees the drawing
// surface and releases the view's device context.
void ShutdownMapOutput(CMapView& view, plat::MessageQueue* window);
