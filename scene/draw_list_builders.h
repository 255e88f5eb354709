// The draw-list builders: they fill one LabelRecord (the renderer's
// DrawListEntry) with the draw items of one map object:
// - camera-facing icons in the scene for favourites (layer 10), points of
//   interest (layer 7) and traffic markers (layer 13);
// - the route line (layer 6): a wide line and its outline sharing points;
// - the text boxes of labels in window pixels: road names at a road's middle
//   point (layer 8) or along its longest segment (layer 9), point labels
//   (layer 8) and settlements with their icon (layer 11).
//
// Labels are laid out on the screen through the renderer's saved camera
// (sgl/project.h) and decluttered with the label grid (scene/label_grid.h):
// a label whose box touches a taken cell is hidden (its items erased).
// Layout runs in screen pixels from the viewport's top left corner (y down);
// the items hold window coordinates (y up, as the screen layers are drawn):
// a box's corners run top-left, top-right, bottom-left, bottom-right as the
// viewer sees them. A label that already has items (a cached label) is only
// moved to its anchor's new screen position.
//
// The builders read the frame context (scene/frame_context.h): the camera,
// style sheet, icon cache, view vectors and label scale. Sizes come from the
// sheet's "text", "icon", "tmc" and "highlight" styles. An icon whose
// picture the icon cache cannot give gets no item, and neither does an item
// whose vertices cannot be allocated.
//
// Main thread only: the label grid, the frame values and the route width's
// cached level are process-wide and not locked.
//
// Here: BuildFavoriteIcon, BuildPlaceIcon, BuildTrafficMarker (camera-facing
// icons); BuildRouteLine with ThinRoutePoints and RouteWidthFactor;
// BuildPlaceLabel ("city%db.png"), BuildRoadLabel, BuildRoadLineLabel
// (results 0, 2-5), BuildPointLabel; LabelAnchor, RoadLabelAnchor,
// LabelScreenPoint, ReserveLabelBox, GeoPointToScene, AppendDrawItem,
// SetItemCount, TextStyleAt, MeasureLabelText. Declutter order: markers,
// settlements, roads, point labels; a box touching a taken cell, with a
// margin of one cell, is hidden. Sizes: the "text" style of the class word
// (settlements 0) x the renderer's m_labelScale (gFrameLabelScale); icons
// "icon" / "tmc" size x eye distance / 700; the route "highlight" width x
// pow(d, 0.75) / 800, doubled while following. Element ids (cache and layer
// keys) are the elements' segment links; the names are GetElementName (text,
// order) and GetElementShortName (duplicates). A grid without cells (a
// viewport below 5 pixels) lets every label pass unmarked.
#pragma once

#include "core/fixed.h"
#include "core/geo.h"
#include "core/str.h"
#include "core/types.h"
#include "mapdata/shape_cell.h"
#include "scene/favorites_store.h"
#include "scene/frame_context.h"

#include <vector>

class CStyleSheet;
struct TextStyle;

// What a settlement label's builder is handed: a flag it does not read and
// the text, which receives the element's name.
struct PlaceLabelContext
{
    u8 lowResolution = 0;
    CStr text;
};

// What a road label's builder is handed: the text, which receives the
// element's name, and whether the camera is in 3-D (boxed labels).
struct RoadLabelContext
{
    CStr text;
    u8 threeD = 0;
};

// Results of BuildRoadLineLabel; only kLineLabelShown is shown.
enum RoadLineLabelResult : i32
{
    kLineLabelShown = 0,
    kLineLabelNotBuilt = 2,  // no name, or a projection failed
    kLineLabelTooShort = 3,  // part 0 has fewer than two points
    kLineLabelRefused = 4,   // a cell on its path is taken: items erased
    kLineLabelOffGrid = 5,   // no cell of its path lies on the grid: items kept
};

// The middle of the element's part 0 in scene units: point n/2 of n points
// for an odd n, the mean of points n/2 - 1 and n/2 for an even one. False
// when part 0 has no points.
bool LabelAnchor(const ShapeElementRef& element, CVector3& anchor);
// The anchor of a road's label: LabelAnchor for a boxed label, the middle
// of part 0's longest segment (the first of equal ones) for a label along the
// road. False when part 0 has too few points.
bool RoadLabelAnchor(const ShapeElementRef& element, bool alongRoad, CVector3& anchor);
// A scene point through the saved camera in screen pixels from the
// viewport's top left (y down), depth in z; false when it does not project.
bool LabelScreenPoint(const CVector3& p, CVector3& screen);
// Keeps the labels of this build clear of a marker (the vehicle arrow, a
// traffic marker, a favourite): the label grid's cells under the screen box
// round the scene points are taken. Points that do not project are left out.
void ReserveLabelBox(const CVector3* points, u32 count);
// The position vector of a geographic point in metres, as doubles (through
// degrees in 32.32 and LatLonToVector).
void GeoPointToScene(const CGeoPoint& point, double& x, double& y, double& z);
// The same in scene units (metres / 4096) as 32.32.
CVector3 GeoPointToSceneUnits(const CGeoPoint& point);

// Appends a copy of the item (its vertices copied unless borrowed). False,
// appending nothing, when the copy's vertices cannot be allocated.
bool AppendDrawItem(LabelRecord& record, const CDrawItem& item);
// Exactly two items: copies of the default item are added, surplus ones
// erased.
void SetItemCount(LabelRecord& record, const CDrawItem& defaultItem);

// The "text" style of an id in the sheet; a missing id is added with the
// defaults of a new text record.
TextStyle& TextStyleAt(CStyleSheet& sheet, u32 id);
// The same in the frame's style sheet (gFrameStyleSheet, which must be set).
TextStyle& TextStyleAt(u32 id);

// Scene icons: a square facing the camera, "icon" (favourites, points of
// interest) or "tmc" (traffic) size x eye distance / 700 scene units wide.
// A favourite's record gets its set's id as id (its row is the key); a point of interest needs a
// point in part 0.
void BuildFavoriteIcon(LabelRecord& record, const FavoriteHit& favourite, const IFavoritesStore* store);
void BuildPlaceIcon(LabelRecord& record, const ShapeElementRef& element);
void BuildTrafficMarker(LabelRecord& record, const CGeoPoint& position, const CStr& iconName);

// The stretch of the route polyline (scene points) around the window
// [first, end): from 50 points before first, down to a multiple of 32, up to
// 51 points after end, down to a multiple of 32 (at most the polyline's
// end); thinned from level 2 on. Two items: 0 the outline (the "highlight"
// background colour, borrowing item 1's points), 1 the fill.
void BuildRouteLine(LabelRecord& record, const std::vector<CVector3>& polyline, i32 first, i32 end, i32 level);
// The points of the stretch [start, stop) that the route keeps at a level:
// from level 2 on, a point ends each run of segments as long as the level's
// distance; the first and the last point always.
std::vector<CVector3> ThinRoutePoints(const std::vector<CVector3>& polyline, i32 start, i32 stop, i32 level);
// The width factor of the route line at a level: pow(d, 0.75) / 800 for
// the level's zoom distance d (0 for a negative level).
CFixed RouteWidthFactor(i32 level);

// Labels. Each reads the element's name (GetElementName) into its text and
// builds nothing without one.
void BuildPlaceLabel(PlaceLabelContext& context, LabelRecord& record, const ShapeElementRef& element, i32 level);
void BuildRoadLabel(RoadLabelContext& context, LabelRecord& record, const ShapeElementRef& element, i32 level);
i32 BuildRoadLineLabel(CStr& text, LabelRecord& record, const ShapeElementRef& element, i32 level);
void BuildPointLabel(CStr& text, LabelRecord& record, const ShapeElementRef& element, i32 level);

// The settlement icon number of a size value: 1 below 5, 2 up to 19, 3 up
// to 99, 4 up to 999, else 5 ("city%db.png").
i32 SettlementIconNumber(u32 sizeValue);

// The width of a label text in pixels: the label face's advances at 25
// pixels (8 more for the first character) x textSize / 32 x scale.
CFixed MeasureLabelText(const CStr& text, CFixed textSize, CFixed scale);
