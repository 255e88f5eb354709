// The map renderer of the map view: one object (named "gldraw" in its event
// and variable names) holding everything a map frame needs besides the scene
// itself — the draw lists and cells the map scene hands over, the registries
// of map points and info boxes, the route line geometry, the user's marks,
// the text font, and pointers to the camera, the style and the texture
// manager — and the layer passes that draw the lists through the software
// renderer.
//
// It is a member of the map view, which fills the draw lists and cells before
// every frame; the navigation screen and the application write several of
// the public members below directly. Everything runs on the main thread; the
// map-point registry has its own lock, and the event
// "gldraw::RenderingProgressDone" separates the frames' info passes from the
// drawing of info boxes.
//
// Here: the members (m_labelScale and m_labelFlag for the scene's labels,
// m_zoomLevel its detail level), BeginFrame, SaveProjection,
// ProjectToScreen, VehicleArrowCorners, NeedsInfoBar, SetDestination, the
// marks, DrawLayer / DrawListItem / PruneOverlaps with the screen boxes
// projected once per pass, EntriesOverlapOnScreen; EntryScreenBox: an icon's
// box is its anchor -/+ the half-extent in screenPos projected, a label's
// (layers 8, 9, 11, whose screenPos is its anchor's window position) the
// bounds of its window items. The members are defined across
// map_renderer.cpp, map_frame.cpp, map_text.cpp, map_points.cpp,
// info_box.cpp, map_list.cpp, route_lines.cpp and info_bar.cpp, each opening
// with what it holds. Tests: tests/render/map_frame_test.cpp (the conditions
// of each pass, with the doubles of tests/support/render_test_doubles.h).
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"
#include "platform/sync.h"
#include "render/color.h"
#include "render/draw_list.h"
#include "render/fx_vector.h"
#include "render/geo_object_cache.h"
#include "render/overlay_records.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class CFont;
struct SglSurface;
class CLabelList;
class CTextureManager;
class IIconCache;
class IStyleSheet;
class ITrackPoints;
class IViewCamera;
class ITrafficMessageStore;

// Layers of window coordinates, drawn in screen space.
constexpr bool IsScreenSpaceLayer(u32 layer)
{
    return layer == 8 || layer == 9 || layer == 11;
}
// The route layer: its lines start at the point nearest the vehicle.
constexpr u32 kRouteLayer = 6;

// The screen box of a draw-list entry in the scene layers (icons): its
// corners anchor + screenPos and anchor - screenPos projected through the
// saved camera; not valid when a projection fails or lies behind the eye.
struct ScreenBox
{
    bool valid = false;
    CFixed maxX;
    CFixed maxY;
    CFixed minX;
    CFixed minY;
};
ScreenBox ProjectScreenBox(const DrawListEntry& entry);
// The screen box of an entry of a screen-space layer (labels): their items
// are window points already, and their screenPos is the anchor's window
// position, not an extent. The box is the bounds of the items' vertices; not
// valid without any (a label the scene hid has no items).
ScreenBox WindowItemsBox(const DrawListEntry& entry);
// The box of an entry as its layer holds it: WindowItemsBox in layers 8, 9
// and 11, ProjectScreenBox in the others.
ScreenBox EntryScreenBox(const DrawListEntry& entry, u32 layer);
// Both boxes valid and overlapping (touching counts).
bool ScreenBoxesOverlap(const ScreenBox& a, const ScreenBox& b);

class CMapRenderer
{
public:
    static constexpr const char* kRenderDoneEventName = "gldraw::RenderingProgressDone";

    CMapRenderer();
    ~CMapRenderer();
    CMapRenderer(const CMapRenderer&) = delete;
    CMapRenderer& operator=(const CMapRenderer&) = delete;

    // One complete map frame into the current surface, on the main thread:
    // the vector map from the visible cells and the 14 draw lists, the
    // vehicle arrow, cursor, sky band, speed-limit sign and every overlay.
    // The style is the sheet of the camera mode; the icon cache the view's.
    void DrawFrame(const IStyleSheet& style, IIconCache* iconCache);
    // The frame of the raster-map view: raster tiles instead of the cells,
    // no speed-limit sign and no debug line, the map list in place of the
    // on-map buttons while it is open.
    void DrawReducedFrame(const IStyleSheet& style, IIconCache* iconCache);

    // Modelview = the camera's look-at transform (identity without a camera).
    void BeginFrame();
    // BeginFrame, then the context's modelview, projection and viewport are
    // copied to the saved camera of sgl/project.h, which ProjectToScreen,
    // EntriesOverlapOnScreen and the scene's label placement use.
    void SaveProjection();
    // A scene point projects through the saved camera inside the saved
    // viewport (in 3-D the top fifth counts as outside).
    bool ProjectToScreen(CFixed x, CFixed y, CFixed z) const;
    // The vehicle arrow's four corners (scene units) as the frame of the
    // current mode draws it: "gps-arrow" size x eye distance x 0.002, made
    // smaller while the camera does not follow and larger over raster maps.
    // False without a camera or while no arrow is drawn (m_drawVehicle 0).
    // The label placement keeps labels clear of this box.
    bool VehicleArrowCorners(const IStyleSheet& style, CVector3 (&corners)[4]) const;
    // Whether the info bar is shown ("navdlg.appType" and the display switches).
    bool NeedsInfoBar() const;
    void SetDebugMode(const CStr& text, i32 mode);
    // The unit texts in the current language.
    static void LoadUnitTexts();
    // m_destination from degrees, cut to whole 1/3,600,000 degree.
    void SetDestination(CFixed latitude, CFixed longitude);

    // Marks: the navigation screen appends to m_marks and calls RebuildMarks.
    void RemoveMark(i32 index);
    // The first mark within the eye distance x 0.004 x (markSize / 4) of the
    // point; -1 when none.
    i32 FindMarkNear(CFixed x, CFixed y, CFixed z, CFixed markSize) const;
    // m_marksLength (km along the marks) and m_marksCentre (the middle of
    // their box); both 0 below two marks.
    void RebuildMarks();
    void ClearMarks();

    // One layer of m_drawLists in map order; layers 8, 9 and 11 in screen
    // space. With pruneOverlaps, entries with the overlap flag that were not
    // tested yet are tested first (PruneOverlaps). Hidden entries are skipped.
    // An unknown layer, or a draw-list table of fewer than 14 layers, draws
    // nothing and is reported in the debug log.
    void DrawLayer(u32 layer, IIconCache* iconCache, bool pruneOverlaps);
    // One item of a draw list: colour, texture and width from the item, then
    // the line, text quad or filled strip of its style kind.
    void DrawListItem(const CDrawItem& item, u32 layer, IIconCache* iconCache);
    // The overlap test of one entry: later entries of its layer that overlap
    // it lose (hidden, done, items erased); it is hidden itself when it
    // overlaps an overlap-tested entry of a later layer; it becomes done.
    void PruneOverlaps(u32 layer, DrawList::iterator entry);

    // Text drawn straight into the surface's pixels (screen overlays).
    // size <= 0 leaves no font.
    void SetTextFont(i32 size, bool bold, bool outline);
    // Draws the text once with the pen starting at pixel (x, y); condense is
    // 16.16 (0x10000 natural width, 0x20000 half width).
    void DrawTextRaw(i32 x, i32 y, const CStr& text, const RgbaColor& color, i32 condense);
    // With the outline flag: eight one-pixel outline copies first (white for
    // dark text, black for light), then the text.
    void DrawText(i32 x, i32 y, const CStr& text, const RgbaColor& color, i32 condense);
    // Width in pixels with the condensing factor; 0 without a font.
    i32 GetTextWidth(const CStr& text, i32 condense);
    // The largest j below the text's length whose first j characters measure
    // at most room pixels with the condensing factor; -1 when none does.
    i32 LongestPrefixWithin(const CStr& text, i32 room, i32 condense);

    // Map points (map_points.cpp): icons pinned to positions, with an
    // optional text under them and a line to a second position. Every
    // operation holds m_mapPointLock, so any thread may call them while the
    // main thread draws.
    // Stores a copy under a new id (icon not loaded yet) and returns the id:
    // the one after m_nextMapPointId, wrapping from the largest i32 to 0 and
    // skipping ids in use.
    i32 AddMapPoint(const MapMarker& marker);
    // A copy of the stored record; false when the id is not registered.
    bool FindMapPoint(i32 id, MapMarker& out);
    // Replaces the stored record; its loaded icon stays when the image name
    // is the same. False when the id is not registered.
    bool UpdateMapPoint(i32 id, const MapMarker& marker);
    void SetMapPointPosition(i32 id, const CGeoPoint& position);
    bool SetMapPointVisible(i32 id, bool visible);
    bool RemoveMapPoint(i32 id);
    // A new style's icon cache: every icon is looked up again at the next frame.
    void SetIconCache(IIconCache* cache);
    // Inside a frame: the lines of the points (in the map's projection), then
    // the icons and texts of the visible ones in window space.
    void DrawMapPoints();

    // Info boxes (info_box.cpp): rectangles in window pixels (y down) with a
    // centred one-line text and a progress fill. They take no lock: every
    // operation belongs to the thread that built the renderer (the main
    // thread), which debug builds assert. The setters return false and
    // change nothing for an id that is not registered.
    i32 AddInfoBox(const InfoBox& box);
    // The stored box; null when there is none. Valid until it is removed.
    const InfoBox* FindInfoBox(i32 id) const;
    bool ShowInfoBox(i32 id, bool shown);
    bool SetInfoBoxRect(i32 id, i32 x, i32 y, i32 width, i32 height);
    bool SetInfoBoxWidth(i32 id, i32 width);
    bool SetInfoBoxProgress(i32 id, i32 percent);
    bool SetInfoBoxProgressColor(i32 id, const RgbaColor& color);
    bool SetInfoBoxBackColor(i32 id, const RgbaColor& color);
    bool SetInfoBoxFrameColor(i32 id, const RgbaColor& color);
    bool SetInfoBoxTextColor(i32 id, const RgbaColor& color);
    bool SetInfoBoxText(i32 id, const CStr& text);
    bool GetInfoBoxTextLength(i32 id, u32& out) const;
    bool RemoveInfoBox(i32 id);
    // Every shown box with a size, in ascending id order; m_renderDoneEvent
    // is reset meanwhile (untouched when there are no boxes).
    void DrawInfoBoxes();
    // The text as an info box of that width shows it: whole when it fits,
    // else its longest prefix that fits together with "...", then "...".
    // Measured with the current text font at natural width.
    CStr FitInfoBoxText(const CStr& text, i32 width);

    // Route geometry, destination line and scale bar (route_geometry.cpp).
    // The straight line from the position (the camera's vehicle point, or
    // the raster map's position while m_positionValid is clear) to
    // m_destination, the "nav-target" icon on the destination and a label
    // with the straight-line distance at the position.
    void DrawDestinationLine(const IStyleSheet& style, IIconCache* iconCache);
    // The scale bar in the bottom left corner, in normalised device
    // coordinates: six segments 1-2-5 metres long in all, with its label.
    // Leaves both matrices the identity and the projection selected.
    void DrawScaleBar(const IStyleSheet& style, IIconCache* iconCache);

    // Route and track lines, pinning and the log overlay (route_lines.cpp).
    // The route polylines with their arrowheads, last to first, each outlined
    // ("highlight" colours) at the width of the route layer's first item.
    void DrawRoute(const IStyleSheet& style);
    // The recorded track (m_pTrack) as line strips, one per segment, coloured
    // by "trackcolordlg.trackColorType"; above 200 points and from zoom level
    // 2 on, every 2·level-th point of a segment is kept.
    void DrawTrack(CFixed eyeDistance, CFixed width);
    // The colour of one track vertex (SglColor4) by the colour mode: the
    // segment's colour, or low to high by speed or elevation within the
    // track's range (values outside it are held at its ends).
    void SetTrackColor(i32 speed, i32 elevation);
    // The colouring from the configuration ("trackcolordlg.trackColorType",
    // "lowColor" and "highColor"; blue to red by segment while the track
    // colour settings are not registered). DrawTrack calls it first.
    void LoadTrackColors();
    // Once per drag: the items of the screen layers 8, 11 and 9 are turned
    // back into scene points through the saved camera and move into layer 12.
    void PinScreenLayers();
    // The last lines of the in-memory log over the map, newest at the bottom.
    void DrawLogOverlay();

    // Measuring marks, info bar and number boxes (info_bar.cpp).
    // Lines between the marks in the scene and the "map-points" icon on each.
    void DrawMarks(const IStyleSheet& style, IIconCache* iconCache);
    // The length of the path through the marks (more than one mark), in the
    // form of FormatMarksLength.
    void DrawMarksLengthBox(const IStyleSheet& style, IIconCache* iconCache);
    // The translucent bar across the top of the view.
    void DrawInfoBar(const IStyleSheet& style, IIconCache* iconCache);
    // The speed and elevation boxes, in the frame's window projection over
    // the viewport (x, y, width, height).
    void DrawSpeedBox(const IStyleSheet& style, IIconCache* iconCache, i32 x, i32 y, i32 width, i32 height);
    void DrawElevationBox(const IStyleSheet& style, IIconCache* iconCache, i32 x, i32 y, i32 width, i32 height);
    // The translucent bar across the bottom with the text right-aligned.
    void DrawStatusTextBar(const IStyleSheet& style, IIconCache* iconCache, i32 x, i32 y, i32 width, i32 height,
                           CStr text, RgbaColor color);

    // Track colour legend, status icons and screen buttons (status_icons.cpp).
    // The gradient from the high to the low track colour with three labels
    // (speed or elevation by "trackcolordlg.trackColorType").
    void DrawTrackColorLegend(const IStyleSheet& style);
    // Bottom right: recording running or paused (bit 4 of m_recordingState).
    void DrawRecordingIcon(const IStyleSheet& style, IIconCache* iconCache);
    // Bottom right corner: the screen lock.
    void DrawScreenLockIcon(const IStyleSheet& style, IIconCache* iconCache);
    // Top right corner: the battery by m_batteryLevel; nothing below 0.
    void DrawBatteryIcon(const IStyleSheet& style, IIconCache* iconCache);
    // The navigation screen's visible on-map buttons, in list order.
    void DrawScreenButtons(IIconCache* iconCache);

private:
    // The screen boxes of the overlap test, projected once per layer pass:
    // every entry of the layer in map order, and the overlap-tested entries
    // of the later layers.
    struct OverlapBoxes
    {
        bool built = false;
        std::vector<ScreenBox> layer;
        std::vector<ScreenBox> later;
    };
    void BuildOverlapBoxes(u32 layer, OverlapBoxes& boxes) const;
    void PruneOverlaps(u32 layer, DrawList::iterator entry, size_t position, OverlapBoxes& boxes);
    // The map point's icon, text box and glyphs at its window position.
    void DrawMapPoint(MapMarker& point, CFixed x, CFixed y);
    // Info boxes belong to the thread that built the renderer.
    void AssertOwnerThread() const;

    // Pieces of the frames (map_frame.cpp).
public:
    // A cell is in view unless its box lies outside the box around the eye
    // and the ground corners, or all 8 of its corners lie on the positive
    // (outer) side of one of the four side planes.
    static bool CellInView(const CellDrawList& cell, const FxPlane (&planes)[4], const CVector3& viewMin,
                           const CVector3& viewMax);
    // The cells of m_cells in view of the camera (all without a camera).
    std::vector<const CellDrawList*> VisibleCells() const;
    // The debug line's text and colour: red when little memory is left.
    CStr FormatDebugLine(RgbaColor& color, const IStyleSheet& style) const;

private:
    // The items of one cell entry: colours, lines and areas, the header of
    // a distance-limited entry, the direction and driving-ban switches.
    void DrawCellEntry(const CellEntry& entry, CFixed eyeDistance, bool threeD);
    // The layer pass from firstLayer to 13: the route before layer 12 while
    // the eye is near enough; the overlap test in layer 7 or in every layer.
    void DrawLayers(IIconCache* iconCache, const IStyleSheet& style, u32 firstLayer, bool pruneEveryLayer,
                    CFixed eyeDistance);
    // The vehicle arrow of VehicleArrowCorners.
    void DrawVehicleArrow(const IStyleSheet& style, IIconCache* iconCache);
    // The corners of an arrow size scene units long and wide at the
    // camera's vehicle point, pointing to its direction point.
    void ArrowCorners(CFixed size, CVector3 (&corners)[4]) const;
    // The speed-limit sign in the lower left corner with the limit on it.
    void DrawSpeedLimitSign();
    // The debug line in the status bar (inside the screen overlay).
    void DrawDebugLine(const IStyleSheet& style, IIconCache* iconCache);
    // DrawScaleBar with the frame's matrices kept.
    void DrawScaleBarKeepingMatrices(const IStyleSheet& style, IIconCache* iconCache);
    // Deletes the popup list when m_discardLabels asks for it; true then.
    bool DiscardLabelsIfAsked();
    // Waits, without time limit, until no DrawInfoBoxes is running.
    void WaitForInfoBoxes();
    // The track colour legend (with legend, unless the track is coloured
    // by segment), the info bar when NeedsInfoBar, the marks' length box.
    void DrawInfoPasses(const IStyleSheet& style, IIconCache* iconCache, bool legend, bool marksLength);
    // The number boxes and the debug line in window space over the viewport.
    void DrawScreenOverlay(const IStyleSheet& style, IIconCache* iconCache, bool speed, bool elevation,
                           bool debugLine);
    // The recording and battery icons, then the info boxes.
    void DrawStatusIcons(const IStyleSheet& style, IIconCache* iconCache);

    std::thread::id m_ownerThread = std::this_thread::get_id();
    // "trackcolordlg.trackColorType" as LoadTrackColors read it.
    i32 m_trackColorMode = 1;

public:

    // Route geometry: polylines, the two sides of their arrowheads, and a
    // value per polyline.
    std::vector<std::vector<CVector3>> m_routeLines;
    std::vector<std::vector<CVector3>> m_routeArrowsLeft;
    std::vector<std::vector<CVector3>> m_routeArrowsRight;
    std::vector<i32> m_routeLineInfo;
    i32 m_nextMapPointId = 0;
    i32 m_nextInfoBoxId = 0;
    // Manual reset, created signalled; reset while info boxes are drawn.
    std::shared_ptr<plat::Event> m_renderDoneEvent;
    IIconCache* m_pIconCache = nullptr;
    std::map<i32, MapMarker> m_mapPoints;
    plat::CriticalSection m_mapPointLock;
    std::map<i32, InfoBox> m_infoBoxes;
    IStyleSheet* m_pStyle = nullptr;
    u32 m_drawVehicle = 0;
    u32 m_showCursor = 0;
    u8 m_lowResScreen = 0;
    CFixed m_aspectRatio = CFixed::FromInt(1);   // window width / height
    // Status values.
    CFixed m_iconScale;
    i32 m_speed = 0;
    i32 m_speedLimit = 0;          // km/h of the current road; 0 none known
    i32 m_batteryLevel = -1;
    CStr m_speedSignImage;
    u32 m_showSpeedSign = 0;
    i32 m_speed2 = 0;              // the navigation screen's second speed value
    u32 m_speedWarning = 0;        // the speed-warning flag
    i32 m_signState[2] = {0, 0};   // the sign's two state values (the screen resets them)
    u32 m_showScaleBar = 1;
    u32 m_showScaleBarReduced = 1;
    u32 m_frameResetWord = 0;      // every frame sets it to 0 at its start
    i32 m_screenLocked = 0;
    CVector3 m_destination;        // scene units
    u32 m_hasDestination = 0;
    u32 m_recordingState = 1;
    std::vector<CVector3> m_marks; // scene units
    CFixed m_marksLength;          // kilometres
    CVector3 m_marksCentre;
    u32 m_showElevation = 1;
    i32 m_elevation = 0;           // -1: none
    const ITrackPoints* m_pTrack = nullptr;   // the application's recorded track
    u8 m_showTrackLegend = 0;
    u8 m_layersPinned = 0;
    // Text font (SetTextFont).
    CFont* m_pFont = nullptr;
    i32 m_fontSize = 0;
    u8 m_fontStyle = 0;
    u8 m_fontOutline = 0;
    i32 m_debugMode = 0;
    CStr m_debugText;
    i32 m_windowWidth = 0;
    i32 m_windowHeight = 0;
    IViewCamera* m_pCamera = nullptr;
    // 14 layers, filled by the map scene's draw-list builders.
    std::vector<DrawList> m_drawLists;
    // Raster maps: set by the navigation screen, deleted with the renderer
    // (its tile textures and its raster map go first).
    std::unique_ptr<CTextureManager> m_pTextureManager;
    CLabelList* m_pLabels = nullptr;
    i16 m_trackMinElevation = 0;
    i16 m_trackMaxElevation = 0;
    i16 m_trackMaxSpeed = 0;
    u8 m_trackSegmentToggle = 0;
    RgbaColor m_trackLowColor{0, 0, 0, 0};
    RgbaColor m_trackHighColor{0, 0, 0, 0};
    u32 m_positionValid = 0;
    u8 m_discardLabels = 0;
    // The size factor of the map's labels, which the map scene copies before
    // it places them (1.0: the label styles' own sizes), and the flag that
    // the scene clears each time it has placed the road labels.
    CFixed m_labelScale = CFixed::FromInt(1);
    u8 m_labelFlag = 0;
    // The detail level (0-9, ZoomLevelForDistance) of the scene the map view
    // last asked the generator for.
    i32 m_zoomLevel = 0;
    // The visible scene cells (the drawn set), handed over by the map-object
    // generator; its cache of converted cells, guarded by the generator's
    // cache lock; and the traffic store the generator draws traffic from
    // (read on the generator thread).
    std::map<u32, std::shared_ptr<CellDrawList>> m_cells;
    CGeoObjectCache m_objectCache{CGeoObjectCache::kDefaultCapacity};
    std::atomic<ITrafficMessageStore*> m_pTrafficStore{nullptr};
    u8 m_zoomActive = 0;
    u8 m_dragActive = 0;
    const std::vector<ScreenButton>* m_pScreenButtons = nullptr;
};

// Replaces the route geometry: each polyline (points in metres) in scene
// units, with an arrowhead at its end (wings 10 m to either side of a base
// 15 m back along the last segment; none below two points), and the values,
// one per polyline. An empty list empties the geometry.
void BuildRouteDrawGeometry(CMapRenderer& renderer, const std::vector<std::vector<CVector3>>& polylines,
                            const std::vector<i32>& lineInfo);

// The marks' path length (km): "%.02f " and the kilometre text from 1 km,
// else the metres "%.00f " and the metre text ("500 m", "1.00 km").
CStr FormatMarksLength(CFixed kilometres);

// The screen boxes of two entries overlap, projected through the saved
// camera; false when a projection fails or lies behind the eye.
bool EntriesOverlapOnScreen(const DrawListEntry& a, const DrawListEntry& b);

// The glyph callback of DrawTextRaw: blends one glyph's coverage bitmap into
// the surface at the pen position of the drawing record (context).
void BlendGlyphSpans(const FT_Bitmap& bitmap, i32 left, i32 top, void* context);

// The drawing record handed to BlendGlyphSpans.
struct GlyphDrawRecord
{
    RgbaColor color;
    SglSurface* surface = nullptr;
    i64 penX = 0;      // 26.6 pixels
    i64 penY = 0;
    i32 step = 64;     // 26.6 source step per destination pixel
};
