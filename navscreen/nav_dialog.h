// CNavDialog (skin "nav_plain"; layouts "map", "nav", "nav_plain"): the main
// screen. It owns the map view and its window, the six tool buttons, the
// on-map buttons (map_buttons.h) and the renderer's info boxes, and keeps the
// view modes: map or navigation mode, the toolbar shown or hidden in
// navigation mode, 2-D or 3-D, day or night, full-screen map, default or
// tourism application.
//
// Frames are requested, never drawn on the spot: every change that needs a
// new frame sets the render-requested byte (RequestMapRedraw), and the idle
// operation draws one (RenderMap). A frame goes into the pixel buffer the
// dialog owns (the map rectangle's size); the frame-done hook repaints the
// map window, whose Draw copies the buffer into the GUI's back buffer (the
// dialog's own Draw does with the full-screen map), so anything painted over
// the map puts the last frame back without drawing it again.
//
// In: the application's road network service (its shapes service feeds the
// view's generator), the favourites store (may be null), the navigation
// controller (may be null: the frame is drawn without a route), the
// configuration variables "navdlg.*", "rendererView", "mapsetdlg.center" and
// the display switches read by name. Out: commands posted to the frame
// ("MainMenu", "ToggleNavMode", "ToggleNavView", "QuickVolume",
// "CancelNavigation USER", "ViewRoute", "GPSTest", "SetCurrentSkin", ...).
//
// Main thread only, except the generator's thread inside the map view and the
// dialog's lock, which the power-notification thread takes.
//
// Here: CNavDialog's class, binding of the skin elements in their order,
// construction and its connections, InitMapView with the three fatal texts,
// info boxes, the process-wide values: dialog pointer, map rectangle,
// NavScreenLock, render-requested byte; GetToolButtonImage; the 32.32
// conversions; CMapWindow, CopyMapFrame.
#pragma once

#include "core/cvar.h"
#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"
#include "gps/gps_fix.h"
#include "gui/button.h"
#include "gui/control.h"
#include "gui/desktop.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "gui/panel.h"
#include "gui/picture.h"
#include "gui/progress_bar.h"
#include "routing/route_leg.h"
#include "scene/map_view.h"

#include <mutex>
#include <vector>

class CGeocoder;
class CLabelList;
class CLinkInfo;
class CMapButton;
class CRoadNetworkService;
class IFavoritesStore;
namespace plat
{
class MessageQueue;
}
namespace navcon
{
class CNavController;
}

// ---- Process-wide values of the navigation screen ----

// The navigation dialog, set by InitMapView (null before and after).
class CNavDialog;
CNavDialog* GetNavDialog();
// The map rectangle in screen pixels (left, top, right, bottom), written by
// UpdateMapViewport.
const CRect& GetNavMapRect();
void SetNavMapRect(const CRect& rect);
// The navigation screen's lock: the route status, the application's window
// procedure and the routing start take it.
std::recursive_mutex& NavScreenLock();
// Set by every change that needs a new frame; cleared when a frame starts.
bool IsMapRenderRequested();
void SetMapRenderRequested(bool on);
// Set while a frame is drawn.
bool IsMapRendering();

// Whether a pointer is down on the map (between a press and its release).
bool IsMapPointerDown();

// The route-plan points as the map's tap finds them: the route editor
// implements it and the application hands it to the dialog; without one no
// route point is hit.
class IRoutePointLocator
{
public:
    virtual ~IRoutePointLocator() = default;
    // The route-plan point nearest to point within tolerance metres: its
    // index, title and position. False when none is that near.
    virtual bool FindRoutePointNear(const CGeoPoint& point, CFixed tolerance, i32& index, CStr& title,
                                    CGeoPoint& position) = 0;
};

// The pop-up menu's pieces.
// The command text of entry index of a menu (empty past the end).
CStr GetPopupItemCommand(const CLabelList& menu, i32 index);
// A literal menu line: "~" and the text, cut to 256 characters with "..."
// appended when it was longer.
CStr TruncateWithEllipsis(const CStr& text);
// The header lines of a point of interest's name text: two language
// variants may be split by U+0007, a detail starts at a variant's first "(";
// spelling 1 shows the first variant, 2 the second, any other both, joined
// by ", ". One line, or two (the names, then the details).
std::vector<CStr> PoiHeaderLines(const CStr& name, i32 spelling);

// The distance to the next manoeuvre (metres, never negative) as the last
// manoeuvre panel update had it; the application's tick hands it to the
// traffic on the route. Any thread.
CFixed GetNavManoeuvreDistance();

// The texts of the current-street and next-street boxes from the current
// street's first part and the next street's name, by the display settings
// "displaydlg.roadNamesOnOneLine", "displaydlg.roadName" and
// "displaydlg.nextRoadName": on one line "first -> next" (next box empty),
// else the next street in brackets "( next )" in its own box.
struct StreetLineTexts
{
    CStr current;
    CStr next;
};
StreetLineTexts ComposeStreetLine(const CStr& first, const CStr& next, bool oneLine, bool roadName, bool nextRoadName);

// The dialog's route as the map draws it, from the navigation controller's
// legs (each read from its last point to its first, so in driving order):
// the route polyline in scene units and the bounding box (north, west,
// south, east in 1/3,600,000 degree; all 0x7fffffff without points). Runs on
// the process-wide dialog; nothing without one or without a controller.
void ComputeRouteBounds();

// Draws one frame now, when allowed (the dialog ready, the application
// active and started, neither minimised nor closing, no frame being drawn).
void RenderMap();
// The render output's hooks: a 1 ms sleep at most once per 100 ms of drawing
// (not while a route is computed), and the end of a frame.
void RenderYieldHook(void* argument);
void RenderFrameDone(void* argument);

// The image name of a tool-button image (0-14) in a state (0 normal, 1
// pressed); "_l" is appended on the landscape screen classes. Empty for any
// other image or state.
CStr GetToolButtonImage(i32 image, i32 state);

// The initial view when nothing was saved: the densest streets of the kit's
// Berlin district, in degrees.
constexpr double kInitialViewLatitude = 52.433;
constexpr double kInitialViewLongitude = 13.522;
// The initial eye distance in metres.
constexpr i32 kInitialViewDistance = 600;

// Whether three saved doubles (metres) are a centre on the map: finite, and
// between 0.5 and 1.5 Earth radii from the Earth's centre.
bool IsSavedCentreUsable(double x, double y, double z);

// Zoom limits in metres.
constexpr i32 kMinZoomMetres = 150;
constexpr i32 kMaxZoomMetres = 480000;

// The on-map buttons' places for a screen class, in normal-resolution pixels.
// The zoom-in and follow x take three values: full-screen map, navigation
// mode, map mode. The main-menu and pop-up buttons share one place.
struct ButtonPlaces
{
    i32 screenClass;
    i32 zoomInX[3];
    i32 zoomInY;
    i32 zoomOutX, zoomOutY;
    i32 followX[3];
    i32 followY;
    i32 wholeRouteX, wholeRouteY;
    i32 menuX, menuY;
};
const ButtonPlaces& PlacesForClass(i32 screenClass);

// Conversions between the view's 32.32 fields and the values the dialog
// stores (32.32 metres, doubles in metres).
void SetViewZoomFromFixed(CMapView& view, i64 value);
i64 GetCameraDistance(const CMapView& view);
void SetFollowPointFromDoubles(CMapView& view, double x, double y, double z);
void GetCentreAsDoubles(const CMapView& view, double* x, double* y, double* z);

// The map window "oglWindow": a picture whose device context is the dialog's
// pixel buffer. With the smartphone flag set it swallows the arrow keys.
class CMapWindow : public CPicture
{
public:
    void Draw(const CRect& clip) override;
    bool OnKeyDown(i32 key, i32 modifiers) override;

    u8 m_smartphone = 0;
    // The frame to show: pixels of the map rectangle's size.
    const std::vector<u16>* m_pixels = nullptr;
    i32 m_pixelWidth = 0;
    i32 m_pixelHeight = 0;
};

// Copies the part of a map frame (width x height pixels, shown with its top
// left corner at screen (x, y)) that lies in the screen rectangle area into
// the back buffer of target (nothing without one).
class CGraphics;
void CopyMapFrame(CGraphics* target, const std::vector<u16>& pixels, i32 width, i32 height, i32 x, i32 y,
                  const CRect& area);
// The desktop a control is attached to; the process's desktop when detached.
class CDesktop;
CDesktop& DesktopOf(const CControl& control);

class CNavDialog : public CDialog
{
public:
    // Info-box roles, in the order CreateInfoBoxes makes them.
    enum InfoBoxRole
    {
        kBoxSecondStreet = 0,
        kBoxFirstStreet = 1,
        kBoxThirdStreet = 2,
        kBoxLocation1 = 3,
        kBoxLocation2 = 4,
        kBoxProgress = 5,
        kInfoBoxCount = 6,
    };

    CNavDialog();
    ~CNavDialog() override;

    // ---- set-up ----
    // The map view on the main window's buffer, with the network's shapes
    // and the favourites; the day styles; the initial view. Ends the program
    // with "Fatal error" when the output cannot be made or the styles cannot
    // be loaded.
    // window: where the generator's kMsgSceneReady goes (null: the
    // application frame's queue).
    void InitMapView(CRoadNetworkService* network, IFavoritesStore* favourites, plat::MessageQueue* window = nullptr);
    void CreateInfoBoxes();
    void AttachNavController(navcon::CNavController* controller);
    void SetGeocoder(CGeocoder* geocoder) { m_geocoder = geocoder; }

    // ---- guidance panels and status (nav_panels.cpp) ----
    // The manoeuvre picture of a list entry: kind 1 a turn by direction
    // index -3..4, 2 an exit ("nav_exit%d" with exitNumber), 3 a roundabout
    // ("nav_roundabout%d" with value), 4 a waypoint, 5 a border crossing;
    // "." (no picture) for any other kind or turn index. The itinerary
    // shares it.
    static CStr GetManeuverIconName(i32 kind, i32 value, i32 exitNumber);
    // The controller's ManoeuvreInfo: up to three pictures and the distance
    // to the next manoeuvre (metres); the second value is only clamped.
    void UpdateManeuverPanel(const std::vector<navcon::ManoeuvreEntry>& icons, CFixed distance, CFixed second);
    // The controller's DestinationInfo: remaining metres and seconds.
    void UpdateArrivalPanel(CFixed distance, CFixed time);
    // On each physical position: the street-name boxes and the speed limit
    // of the link the vehicle is on.
    void UpdateStreetNameText(const CLinkInfo* link);
    void ClearStreetNameText();
    // The next UpdateStreetNameText starts from an empty street cache.
    void ResetStreetNameCache() { m_streetReset = 1; }
    // A status text id (null: empty) and its flags: the panels emptied, the
    // bar without guidance, the status picture and the warning line.
    void UpdateRouteStatus(const char16_t* statusId, u32 flags);
    void SelectGuidanceBar(bool noGuidance);
    void BeginRoutingProgress();
    void ShowRoutingProgress(i32 permille);
    void EndRoutingProgress(bool force);
    void ClearClockText();
    void SetItineraryPanelShown(bool on);
    void UpdateSignalIcons();
    void LoadUnitTexts();
    // The speed display and the speed-limit sign, speed in m/s.
    void UpdateSpeedLimitSign(float speed);
    void ShowNavigationPanels(bool show);
    // The three street-name boxes: each shown or hidden; with stack, the
    // shown ones that hold text in rows 18, 16 and 16 pixels high.
    void UpdateStreetNameBox(bool stack, bool showSecond, bool showFirst, bool showThird);
    // Runs "SetDispStreetName" at once (when there is an application).
    void PostSetDispStreetName();
    // The controller's RouteComputed.
    void OnRouteBoundsChanged();
    // Written by the application: the receiver's signal level (0-5), whether
    // satellites are used, and the last fix (its time shows on the clock).
    void SetSignalState(i32 level, bool satellite)
    {
        m_signalLevel = static_cast<i8>(level);
        m_satellite = satellite ? 1 : 0;
    }
    void SetHeldFix(const CGpsFix& fix)
    {
        m_fix = fix;
        m_fixHeld = 1;
    }
    // The power-notification thread: the battery is read at the next tick.
    void RequestBatteryRefresh()
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_batteryRequest = 1;
    }
    // Whether the map follows the vehicle (cleared when the user drags it).
    bool IsFollowingVehicle() const { return m_following != 0; }
    // The speed-dependent camera: its switch, and the range the vehicle's
    // speed gave (scene units), written by the application.
    u8 m_speedCamera = 0;
    CFixed m_speedCameraRange;
    // Written by the application's tick each frame: the reader delivers
    // valid data, the ruler switches of the two application types, the
    // map-only switch (smartphones), and whether the guidance panels are
    // shown (with the second guidance-panel flag). The ruler switch of the
    // application type shown reaches the map's scale bar at the next tick.
    u8 m_receiverReady = 0;
    i32 m_rulerSwitch = 1;
    i32 m_tourismRulerSwitch = 1;
    i32 m_mapOnlySwitch = 0;
    u8 m_panelsShown = 0;
    u8 m_guidancePanels = 0;
    // The application's commands' state of the screen: the here point
    // ("PopupNavHere", scene units) and its shown flag, the positions of a
    // simulated drive, the panel-refresh, favourites-changed and
    // screen-lock flags.
    CVector3 m_herePoint;
    u8 m_hereShown = 0;
    // The quick volume panel beside the map ("QuickVolume"): its offset is
    // above 0 while it is open; a routing wait closes it.
    void ToggleQuickVolumePanel();
    bool IsQuickVolumePanelOpen() const { return m_quickVolumePanelOffset > 0.0f; }
    // Shows the here point at the geographic point (a pin of the renderer's
    // map points, made on first use) or hides it.
    void ShowHerePoint(const CGeoPoint& point);
    void HideHerePoint();
    i32 GetHereMarkerId() const { return m_hereMarkerId; }
    std::vector<CVector3> m_simulatedPositions;
    u8 m_panelRefresh = 0;
    u8 m_favouritesChanged = 0;
    u8 m_screenLocked = 0;
    i32 m_hereMarkerId = -1;
    float m_quickVolumePanelOffset = 0.0f;
    // The object of the last map click: kind 0 a point of interest, else the
    // favourites set's kind; id -1 none. "PopupFavPoiInfo" may replace it.
    u32 GetClickKind() const { return m_clickKind; }
    i32 GetClickId() const { return m_clickId; }
    void SelectClickedObject(u32 kind, i32 id)
    {
        m_clickKind = kind;
        m_clickId = id;
    }
    // The selected route point of the last click: forgotten.
    void ClearClickedWaypoint() { m_waypointIndex = -1; }
    i8 GetSignalLevel() const { return m_signalLevel; }
    // The battery refresh the power-notification thread asked for.
    bool IsBatteryRefreshRequested()
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return m_batteryRequest != 0;
    }
    // A new route was published (the route dialogs listen).
    CSignalPtr<void()> NewRouteSignal;
    const std::vector<CVector3>& GetRoutePolyline() const { return m_routePolyline; }
    const i32* GetRouteBounds() const { return m_routeBounds; }
    const CStr& GetStatusTextId() const { return m_statusTextId; }
    i32 GetCurrentSpeedLimit() const { return m_currentSpeedLimit; }
    i32 GetSpeedShown() const { return m_speedShown; }
    i32 GetStartupRedrawCounter() const { return m_startupRedraw; }
    i32 GetProgressDrawCount() const { return m_progressDraws; }
    // Controls of the panels, for the application's wiring and tests.
    CLabel& GetLabel(const char16_t* name);
    CPicture& GetPicture(const char16_t* name);
    CControl& GetGuidanceBar(bool noGuidance) { return noGuidance ? m_largeBar2 : m_largeBar; }
    CProgressBar& GetWaitProgress() { return m_waitProgress; }

    // ---- the dialog's hooks ----
    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnSkinInvalidated() override;
    void OnTick(u32 elapsedMs) override;
    void OnIdle() override;
    void OnLanguageChanged() override;
    void OnShow() override;
    void SetActive(bool active) override;
    void Draw(const CRect& clip) override;
    void Paint() override;
    // Index 0-5: the tool button clicked; -1 runs the common steps only.
    void OnToolButton(i32 index);

    // ---- layout and modes ----
    void ApplyViewMode();
    // The scale bar of both map frames follows the ruler switch of the
    // application type; a change redraws the map.
    void ApplyRulerSwitch();
    void ToggleToolbar();
    // The toolbar's display time ends now ("HideToolbar").
    void HideToolbar()
    {
        m_toolbarCountdown = 0.0f;
        ApplyViewMode();
    }
    void SetFullscreenMap(bool on);
    void UpdateMapViewport();
    void LayoutInfoBoxes();
    void SetAppType(i32 type);
    void RefreshMapView();
    void LayoutMapButtons();
    void OnGpsButton();
    void CenterOnPosition();

    // ---- frames ----
    // Sets the camera-save flag and the render-requested byte (and the
    // force flag when force is set).
    void RequestMapRedraw(bool force);
    void RenderMapNow();

    // ---- zoom and the on-map buttons ----
    void ZoomIn(i32 steps);
    void ZoomOut(i32 steps);
    void SetZoomPos(i64 zoom);
    // ---- what the map shows (nav_view.cpp) ----
    // The saved view: with a saved centre ("navdlg.camPos"), the zoom
    // "navdlg.zoomPos" and that centre, once at start-up. A centre that is
    // not three finite numbers on the Earth's surface leaves the camera.
    void RestoreMapView();
    // The tick's camera save: when a redraw was requested, the dialog is on
    // top, the map is shown and no frame is drawn, the centre goes into
    // "navdlg.camPos" (metres, "%lf %lf %lf").
    void SaveCameraIfRequested();
    // A fresh scene for map databases loaded anew.
    void RebuildScene();
    // The map moved by a command step (dx, dy: 10 or -10): west for dx > 0,
    // north for dy > 0, by an amount that grows with the eye distance. Only
    // in map mode without centring, or in navigation mode while not
    // following; otherwise only a frame is requested.
    void MoveMap(i32 dx, i32 dy);
    // The whole route in view ("ViewRoute"): centred on its box and widened
    // in steps of 2000 m until both corners show, at most 480,000 m.
    void ViewWholeRoute();
    // The route as the map draws it (scene units) with its box, in place of
    // what the controller's legs gave (tests of routes no map holds).
    void SetRouteGeometry(std::vector<CVector3> polyline, const i32 bounds[4]);
    // The raster map folders after the databases load: the list rescanned
    // and the open map opened again by name.
    void LoadRasterMaps(const std::vector<CStr>* folders);
    const std::vector<CStr>& GetRasterFolders() const { return m_rasterFolders; }
    // Whether raster map files exist (start-up sets it); a change lays the
    // screen out again.
    void SetRasterOption(bool on);
    bool GetRasterOption() const { return m_rasterAvailable != 0; }
    // The frame's last press lies in the lock corner at the bottom right of
    // the map rectangle (w = W x 0.1 + 5, h = H x 0.1, 8 and 3 pixels in).
    static bool IsPressInLockCorner();
    void OnZoomInHeld(i32 count);
    void OnZoomOutHeld(i32 count);
    void OnZoomButtonUp();
    void OnFollowButton();
    void OnMenuButton();
    void OnWholeRouteButton();
    void OnPopupButton();
    // The auto mode: following the vehicle at the automatic zoom (on), or
    // the map left where it is with the follow button shown (off).
    void SetAutoMode(bool on);
    bool IsAutoMode() const { return m_autoMode != 0; }
    bool IsFollowing() const { return m_following != 0; }
    // The automatic zoom distance (metres), kept by the position handler.
    void SetAutoZoom(CFixed metres) { m_autoZoom = metres; }

    // ---- map touch and keys (nav_touch.cpp) ----
    // The map's pointer events in map-window pixels: first offered to the
    // on-map buttons, then the pop-up menu, the raster-map list, dragging,
    // taps (the clicked point) and double taps (the full-screen map).
    void OnMapPress(const CPoint& point);
    void OnMapMove(const CPoint& point);
    void OnMapRelease(const CPoint& point);
    // Keys on smartphone devices (nothing elsewhere); true when taken.
    bool OnKey(i32 key, i32 modifiers);
    void PreviewKeyDown(i32 key, i32 modifiers) override;
    // A raster-map list row chosen; false when a level row moved the map.
    bool SelectRasterListRow(i32 row);
    // The street under the clicked point in the location boxes; false when
    // nothing is shown.
    bool ShowClickedStreet();
    void ShowLocationText(const CStr& line1, const CStr& line2);
    void HideLocationText();
    void SetRoutePointLocator(IRoutePointLocator* locator) { m_routePoints = locator; }
    // The favourites InitMapView was given (a tap reads them back).
    void SetFavoritesStore(IFavoritesStore* store) { m_favorites = store; }

    // ---- pop-up menu and marks (nav_popup.cpp) ----
    // Builds and shows the menu for the clicked point (not in navigation
    // mode or 3-D).
    void OpenPopupMenu();
    // Hides the menu (its entry chosen, a tap outside it, a tool button).
    void ClosePopupMenu();
    // The shown menu; null when none is open.
    CLabelList* GetPopupMenu() { return PopupOpen() ? m_popup : nullptr; }
    // Appends the clicked point to the marks.
    void InsertMark();
    // Removes mark index; an index outside the list changes nothing.
    void RemoveMark(i32 index);
    // Removes every mark.
    void ClearMarks();

    // The clicked point and what it hit (tests and the pop-up commands).
    const CGeoPoint& GetClickPoint() const { return m_clickPoint; }
    // A point the pop-up commands act on that no tap chose (the GPS
    // position saved as a favourite, a picked location).
    void SetClickPoint(const CGeoPoint& point) { m_clickPoint = point; }
    i32 GetClickMarkerId() const { return m_clickMarkerId; }
    i32 GetClickedWaypoint() const { return m_waypointIndex; }
    bool IsDragging() const { return m_dragging != 0; }
    // The text of the last traffic event shown for a tap.
    const CStr& GetTrafficMessage() const { return m_trafficMessage; }

    // ---- settings ----
    void On2D3DChanged(CVar& var);
    void OnDayNightModeChanged(CVar& var);
    void OnDayNightMenuChanged(CVar& var);
    void OnCenteringChanged(CVar& var);
    void OnNavModeChanged(CVar& var);
    void OnAppTypeChanged(CVar& var);
    void SetDayNightSky();

    // ---- state for the application and tests ----
    CMapView& GetMapView() { return m_view; }
    CMapWindow& GetMapWindow() { return m_mapWindow; }
    CButton& GetToolButton(i32 index) { return m_toolButtons[index]; }
    CControl& GetGpsIcon() { return m_gpsIcon; }
    CControl& GetGpsInfoButton() { return m_gpsInfoBtn; }
    CControl& GetToolbarBack() { return m_tbBack; }
    CPicture& GetSkyPicture() { return m_sky; }
    i32 GetInfoBoxId(i32 role) const { return m_infoBoxes[role]; }
    bool IsMapReady() const { return m_mapReady != 0; }
    bool IsFullscreenMap() const { return m_fullscreen != 0; }
    bool IsViewportUpdatePending() const { return m_viewportPending != 0; }
    bool IsRoutingProgressMode() const { return m_progressMode != 0; }
    bool IsCameraChanged() const { return m_cameraChanged != 0; }
    bool IsMapShown() const { return m_mapShown != 0; }
    float GetToolbarCountdown() const { return m_toolbarCountdown; }
    i32 GetAppType() const { return m_appType; }
    const CStr& GetNoMapText() const { return m_noMapText; }
    navcon::CNavController* GetNavController() const { return m_controller; }
    CMapButton* GetZoomInButton() const { return m_zoomInButton; }
    CMapButton* GetZoomOutButton() const { return m_zoomOutButton; }
    CMapButton* GetFollowButton() const { return m_followButton; }
    CMapButton* GetWholeRouteButton() const { return m_wholeRouteButton; }
    CMapButton* GetMenuButton() const { return m_menuButton; }
    CMapButton* GetPopupButton() const { return m_popupButton; }
    // How often each layout was read from its skin file (tests).
    i32 GetLayoutLoadCount(const CStr& name) const;
    // The map has work outstanding: cells asked for or being converted, or a
    // requested frame not drawn yet.
    bool IsMapSettling();
    // The pixel buffer of the frames (the map rectangle's size).
    const std::vector<u16>& GetMapPixels() const { return m_pixels; }
    // The dialog's lock (the battery refresh request).
    std::recursive_mutex& GetLock() { return m_lock; }
    // The frame being drawn is over: the deferred viewport update.
    void OnFrameDone();
    // The application's routing-progress mode (the yield hook sleeps not).
    void SetRoutingProgressMode(bool on) { m_progressMode = on ? 1 : 0; }
    // The application's switch that holds RenderMapNow back.
    void SetRenderSuppressed(bool on) { m_renderSuppressed = on ? 1 : 0; }

private:
    void OnToolButtonClicked(CControl* sender);
    void OnLargeBarClicked();
    void OnGpsClicked();
    void SetToolButtonImages(i32 button, i32 image);
    void SetToolButtonNamedImages(i32 button, const char16_t* name);
    bool LoadLayout(const CStr& name);
    static CStr TranslatedPopupText();
    void ZoomBy(i32 steps, bool in);
    void OnZoomHeld(i32 count, bool in);
    // The dialog's own touches (the full-screen map) in map coordinates.
    CPoint DialogToMap(const CPoint& point) const;
    void OnDialogPress(const CPoint& point);
    void OnDialogMove(const CPoint& point);
    void OnDialogRelease(const CPoint& point);
    void ResizePixels(i32 width, i32 height);
    // Touch pieces (nav_touch.cpp).
    void PlaceClickedPoint(const CPoint& release);
    void StopFollowing();
    void ClearTapFlags()
    {
        m_firstTap = 0;
        m_doubleTap = 0;
    }
    bool RasterMode() const;
    CFixed PopupCoordinate(i32 value, i32 size) const;
    i32 PopupHitTest(const CPoint& point) const;
    void SetPopupSelection(i32 row);
    // A key of map mode as a press at (0, 0), its action, a move and a release.
    void SimulateKeyPointer(i32 key, bool shift);
    // Menu pieces (nav_popup.cpp).
    CLabelList* NewPopupMenu();
    // The menu is open (and still the renderer's list).
    bool PopupOpen();
    void AddMenuEntry(const CStr& label, const CStr& command, i32 kind);
    void AddDefaultEntries();
    void AddTourismEntries(const CStr& savePointCommand);

    // ---- controls bound by name ----
    CLabel m_warnMessage;
    CProgressBar m_waitProgress;
    CPicture m_progressBorder;
    CPicture m_waitStatus;
    CMapWindow m_mapWindow;
    CListBox m_itinerary;
    CButton m_largeBar;
    CButton m_largeBar2;
    CPicture m_tbBack;
    CButton m_toolButtons[6];
    CLabel m_distance;
    CLabel m_distUnits;
    CLabel m_smallBarText;
    CLabel m_arrivalTime;
    CLabel m_estTime;
    CLabel m_arrivalDist;
    CPicture m_arrivalText;
    CPicture m_estText;
    CPicture m_destText;
    CLabel m_currentSpeed;
    CPicture m_direction1;
    CPicture m_direction2[2];
    CPicture m_direction3[3];
    CPicture m_gpsIcon;
    CPicture m_gpsSignal;
    CButton m_gpsInfoBtn;
    CLabel m_timeLabel;
    CLabel m_currentSpeed2;
    CPicture m_speedPicture;
    CPicture m_timePicture;
    CPicture m_speedIcon;
    CLabel m_speed;
    CLabel m_speedLimit;
    CPicture m_speedLimitImg;
    CPicture m_speedIco;
    CPanel m_statusBar;
    CLabel m_speedUnit2;
    CLabel m_speedUnit;
    // The sky picture "sky" of the layouts.
    CPicture m_sky;

    // ---- the map ----
    std::vector<u16> m_pixels;
    i32 m_pixelWidth = 0;
    i32 m_pixelHeight = 0;
    CMapView m_view;
    CRoadNetworkService* m_network = nullptr;
    navcon::CNavController* m_controller = nullptr;
    CGeocoder* m_geocoder = nullptr;

    // ---- view state ----
    u8 m_3d = 0;
    u8 m_fullscreen = 0;
    i32 m_appType = 0;
    u8 m_rasterAvailable = 0;
    std::vector<CStr> m_rasterFolders;
    u8 m_rasterListShown = 0;
    u8 m_mapReady = 0;
    u8 m_positionKnown = 0;
    i32 m_view2D3D = 0;
    u8 m_autoMode = 0;
    u8 m_following = 1;
    CFixed m_autoZoom = CFixed::FromInt(kInitialViewDistance);
    u8 m_buttonHold = 0;
    u8 m_progressMode = 0;
    u8 m_renderSuppressed = 0;
    u8 m_mapShown = 0;

    // ---- toolbar ----
    float m_toolbarCountdown = 0.0f;
    float m_toolbarPreset = 7.0f;
    u32 m_toolbarOpenTick = 0;
    i32 m_pressedToolButton = -1;
    std::vector<ChildLayoutRecord> m_navLayout;
    std::vector<ChildLayoutRecord> m_navPlainLayout;
    i32 m_layoutLoads[3] = {};

    // ---- frames ----
    u8 m_cameraChanged = 0;
    u8 m_forceUpdate = 0;
    u8 m_viewportPending = 0;
    i32 m_infoBoxes[kInfoBoxCount] = {-1, -1, -1, -1, -1, -1};
    u8 m_locationBoxesShown = 0;

    // ---- touch ----
    CPoint m_pressPoint;
    CPoint m_dragAnchor;
    CPoint m_lastTap;
    u32 m_tapTime = 0;
    u8 m_firstTap = 0;
    u8 m_doubleTap = 0;
    u8 m_dragging = 0;

    // ---- pop-up, click point and marks ----
    // The menu lives in the renderer's m_pLabels while it is open (the
    // renderer draws and, at its end, deletes it); null when none.
    CLabelList* m_popup = nullptr;
    u8 m_popupClosed = 1;
    i32 m_popupPressedRow = -1;
    CGeoPoint m_clickPoint;
    u8 m_clickHitPoi = 0;
    u8 m_clickHitObject = 0;
    u32 m_clickKind = 0;
    i32 m_clickId = -1;
    i32 m_waypointIndex = -1;
    CStr m_waypointTitle;
    i32 m_clickMarkerId = -1;
    CStr m_trafficMessage;
    IRoutePointLocator* m_routePoints = nullptr;
    IFavoritesStore* m_favorites = nullptr;

    // ---- displays ----
    friend void ComputeRouteBounds();
    // The status text id emptied, its picture removed, the warning line hidden.
    void ClearStatus();
    void HideDirectionIcons();
    std::vector<CVector3> m_routePolyline;
    i32 m_routeBounds[4] = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    CStr m_kmText;
    CStr m_metresText;
    i32 m_streetLinkId = -1;
    CStr m_streetCurrent;
    CStr m_streetNext;
    u8 m_streetReset = 0;
    u32 m_progressTick = 0;
    i32 m_progressLastValue = -1;
    i32 m_progressLastPhase = -1;
    i32 m_progressDraws = 0;
    i8 m_signalLevel = 0;
    u8 m_satellite = 0;
    i32 m_signalShown = -1000;
    i32 m_satelliteShown = -1;
    u8 m_batteryRequest = 0;
    i8 m_batteryLevel = -1;
    // The one-time start-up redraw: -1 at first, one less per activation,
    // kStartupRedrawWaiting from the first tick on (m_startupRedrawTick
    // holds that moment), 0 once done.
    static constexpr i32 kStartupRedrawWaiting = -11;
    i32 m_startupRedraw = -1;
    u32 m_startupRedrawTick = 0;
    CGpsFix m_fix;
    u8 m_fixHeld = 0;
    u8 m_itineraryShown = 0;
    i32 m_speedShown = 0;
    i32 m_currentSpeedLimit = 0;
    CStr m_statusTextId;
    i32 m_clockAccumulator = 0;
    CStr m_noMapText;
    CStr m_longitudeText;
    CStr m_latitudeText;

    // ---- on-map buttons (owned by the process-wide list) ----
    CMapButton* m_zoomInButton = nullptr;
    CMapButton* m_zoomOutButton = nullptr;
    CMapButton* m_followButton = nullptr;
    CMapButton* m_wholeRouteButton = nullptr;
    CMapButton* m_menuButton = nullptr;
    CMapButton* m_popupButton = nullptr;

    CRect m_drawClip;
    std::recursive_mutex m_lock;
};

// The navigation screen's configuration variables.
extern CInt64CVar g_navZoomPos;          // "navdlg.zoomPos", 0
extern CIntCVar g_navDayNightMode;       // "navdlg.dayNightMode", 0
extern CIntCVar g_navDayNightModeMenu;   // "navdlg.dayNightModeMenu", 0
extern CIntCVar g_navMode;               // "navdlg.navMode", 0
extern CBoolCVar g_navLazyReload;        // "navdlg.lazyReload", true
extern CStringCVar g_navCamPos;          // "navdlg.camPos", ""
extern CIntCVar g_navAppType;            // "navdlg.appType", 0
extern CIntCVar g_navIsVectorMaps;       // "navdlg.IsVectorMaps", 0
