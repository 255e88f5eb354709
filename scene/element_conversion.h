// Element conversion: the elements of one loaded shape cell become the
// drawable shapes of that cell's object (GeoObject), on the generator thread
// under its conversion lock. Areas, borders, railways and roads are
// converted; points of interest, settlements and point labels are left to
// the draw-list builders, every other element type is ignored.
//
// A GeoObject is the renderer's CellDrawList: a bounding box and an ordered
// multimap of shapes (GeoShape = CellEntry) keyed by kind, class and flag,
// whose order is the painting order: areas, buildings, borders, railway
// strips, traffic, road outlines, road fills and direction marks; within a
// kind the most important class (0) last. A shape holds point lists
// (GeoShapePart = CellItem) of packed points, packed against the grid slot
// of the cell (scene/cell_grid.h), with a colour, a packed width and a
// primitive.
//
// Styles come from the sheet gFrameStyleSheet points to, the eye distance
// and following value from gFrameCamera, the mark switches from
// g_showDirections / g_showDrivingBans (render/renderer_statics.h): read once per
// cell. Style widths are scaled by the level's width factor. The traffic
// overlay comes from the renderer's traffic store, when it has one.
//
// Everything is 32.32 fixed point except the width factor (one pow per
// cell). Outline and traffic parts borrow the fill's points. An element
// whose points cannot be stored (too few, equal railway points, a failed
// allocation) adds nothing; the rest of the cell is still converted.
//
// Here: WidthFactorForLevel (the levels: render/overlay_sources.h),
// ScalePackedFixed, ThinRoadTable, TrafficColorTable, ConvertCellElements
// with ConvertArea / Border / Railroad / Road, BuildDirectionArrow,
// BuildBanMark, ComputeStripNormals, InsertGeoShape, the bounds. A road's
// marks (one-way arrows, ban bars) are at most 0.8 of its fill as the
// frame's projection draws it (gFrameLineHalfWidthScale), so the two
// carriageways of a dual road keep their arrows apart.
#pragma once

#include "core/fixed.h"
#include "core/types.h"
#include "mapdata/query_area.h"
#include "render/draw_list.h"
#include "render/overlay_sources.h"

#include <vector>

class CShapeCell;
class CStyleSheet;
class ITrafficMessageStore;
struct CellGrid;
struct RoadMarkStyle;

// The scene's names of the renderer's cell types.
using GeoObject = CellDrawList;
using GeoShape = CellEntry;
using GeoShapePart = CellItem;

// Shape kinds, in painting order.
enum GeoShapeKind : u32
{
    kGeoArea = 0,        // an area of any class but buildings: one polygon per part
    kGeoBuilding = 1,    // an area of class 5, level 0 only
    kGeoBorder = 2,      // a hairline
    kGeoRailOuter = 3,   // the outer strip of a railway
    kGeoRailInner = 4,   // its inner strip
    kGeoTraffic = 5,     // traffic parts of a road
    kGeoRoadOutline = 6, // not for thin roads
    kGeoRoadFill = 7,
    kGeoRoadMarks = 8,   // one-way arrows and driving-ban marks
};

// Part colours that do not come from the styles (0x00BBGGRR).
constexpr u32 kAreaDefaultColor = 0x00808080;
constexpr u32 kThinRoadColor = 0x00606060;
constexpr u32 kMissingStyleColor = 0x00FFFFFF;
// The traffic colours by category: free, slow, queuing, stopped, faster.
constexpr u32 TrafficColorTable[5] = {0x000BB326, 0x000FF4FF, 0x000E45FF, 0x00032495, 0x00C8C81E};
// Roads drawn as grey hairlines: 1 at level x 10 + road class, else 2.
extern const u8 ThinRoadTable[90];
bool IsThinRoad(i32 level, u32 roadClass);

// The detail levels (ZoomLevelForDistance, kZoomLevelMetres) are the
// renderer's (render/overlay_sources.h).
// pow(d, 0.85) / 800 for the level's distance d (the last one from level 9
// on, 0 for a negative level): what style widths are multiplied by.
CFixed WidthFactorForLevel(i32 level);

// Divides a packed width by 2^n (n < 0 multiplies): first by lowering its
// shift while it is above 0, then by halving the mantissa.
u32 ScalePackedFixed(u32 packed, i32 n);

// What one cell's conversion reads besides the cell.
struct ConversionContext
{
    const CStyleSheet* sheet = nullptr; // never null while converting
    const CellGrid* grid = nullptr;     // the cell's grid
    i32 level = 0;
    CFixed widthFactor;
    CFixed eyeDistance;                 // scene units
    u32 following = 0;                  // the camera's following value
    bool roadMarks = false;             // either mark switch is on
    ITrafficMessageStore* traffic = nullptr;
};

// A point of a cell (map units, x east, y north) in scene units.
CVector3 MapPointToScene(const MapPoint& p);

// Converts every element of the cell into object (its level set), with the
// cell's grid slot, the frame's style sheet, camera and switches, and the
// traffic store or none. A cell without a grid (slot 0) adds nothing.
void ConvertCellElements(const CShapeCell& cell, u16 gridSlot, GeoObject& object, ITrafficMessageStore* traffic);
// Element n by its type.
void ConvertElement(const CShapeCell& cell, u32 n, GeoObject& object, const ConversionContext& context);
void ConvertArea(const CShapeCell& cell, u32 n, GeoObject& object, const ConversionContext& context);
void ConvertBorder(const CShapeCell& cell, u32 n, GeoObject& object, const ConversionContext& context);
void ConvertRailroad(const CShapeCell& cell, u32 n, GeoObject& object, const ConversionContext& context);
void ConvertRoad(const CShapeCell& cell, u32 n, GeoObject& object, const ConversionContext& context);

// The marks of one road segment between side points a and b, along s (scene
// units), packed with grid into part: an arrow (three points, a triangle
// strip) or a ban bar (four). False, with the part untouched, when the
// segment is shorter than the mark or the points cannot be stored.
bool BuildDirectionArrow(const CellGrid& grid, const CVector3& a, const CVector3& b, const CVector3& s,
                         const RoadMarkStyle& style, GeoShapePart& part);
bool BuildBanMark(const CellGrid& grid, const CVector3& a, const CVector3& b, const CVector3& s,
                  const RoadMarkStyle& style, GeoShapePart& part);

// One unit offset direction per point of a line (across the line, along the
// ground); fewer when two consecutive points are equal: the normals before
// the first such pair. The number written to out.
u32 ComputeStripNormals(u32 count, const PackedPoint* points, std::vector<CVector3>& out);

// A shape with that many default parts (count 0, alpha 255).
GeoShape MakeGeoShape(u32 kind, u32 classWord, u32 partCount, u8 flag);
// Files the shape in the object's map under (kind, class, flag); equal keys
// keep the order they were inserted in.
inline GeoShape& InsertGeoShape(GeoObject& object, GeoShape shape)
{
    return object.AddEntry(std::move(shape));
}
// Grows the object's bounding box by the points; the first points of an
// object set both corners.
void UpdateGeoObjectBounds(GeoObject& object, u32 count, const PackedPoint* points);
