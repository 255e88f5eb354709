/*
 * Turns the elements of a map cell (roads, borders, areas, railways) into styled shapes with
 * packed points, added to one GeoObject. ConvertCellElements reads the frame's sheet, camera and
 * switches once into a ConversionContext, and ConvertElement hands each element to the converter
 * of its class. The converters pack points against the cell's grid, take colours and widths from
 * the sheet, and widen the object's bounding box. Roads depend on order: the fill goes in first
 * because the outline, the road marks and the traffic parts are all derived from it.
 */
#include "scene/element_conversion.h"

#include "core/geo.h"
#include "mapdata/shape_cell.h"
#include "mapdata/shape_format.h"
#include "render/fx_vector.h"
#include "render/traffic_store.h"
#include "scene/cell_grid.h"
#include "scene/frame_context.h"
#include "scene/style_sheet.h"
#include "scene/view_camera.h"

#include <algorithm>
#include <cmath>

namespace
{
// Colours the road marks blend in (0x00BBGGRR).
constexpr u32 kUnpavedTint = 0x0008203A;  // red 58, green 32, blue 8
constexpr u32 kFerryTint = 0x00FF4040;    // red 64, green 64, blue 255
constexpr u32 kTunnelLineStyle = 100;      // its inner colour tints tunnels
// Unpaved roads lose their width beyond 3.0 scene units (12,288 m).
constexpr CFixed kUnpavedWidthLimit = CFixed::FromInt(3);
// The half-width of a direction mark per level step, raw 32.32.
constexpr i64 kMarkHalfWidthStep = 1000000;
// The share of a road's drawn half width that its marks may take.
constexpr double kMarkShareOfFill = 0.8;
// Traffic parts of a road whose outline has no width.
constexpr CFixed kHairlineTrafficWidth = CFixed(-0.004);
// Ratio path: the lower speed-ratio limits of the categories 3, 2, 1, 0.
constexpr float kRatioStopped = 0.1f;
constexpr float kRatioQueuing = 0.4f;
constexpr float kRatioSlow = 0.7f;
constexpr float kRatioFree = 1.0f;

// Stands in when the frame has no sheet, so the converters can use the context's sheet pointer
// without a null check. The static lives until the program ends, so that pointer stays valid for
// the whole conversion.
const CStyleSheet& EmptySheet()
{
    static const CStyleSheet sheet;
    return sheet;
}

// A "line" style; an id the sheet lacks reads as white with no width.
LineStyle FindLineStyle(const CStyleSheet& sheet, u32 id)
{
    const auto it = sheet.LineStyles().find(id);
    if (it != sheet.LineStyles().end())
        return it->second;
    LineStyle style;
    style.id = id;
    style.outerColor = kMissingStyleColor;
    style.innerColor = kMissingStyleColor;
    return style;
}

// Averages each colour byte separately so that no carry runs into the next one; the top byte comes
// out 0. White 0x00FFFFFF with the ferry tint 0x00FF4040 gives 0x00FF9F9F, since (255 + 64) / 2 is
// 159.
u32 AverageColor(u32 a, u32 b)
{
    u32 out = 0;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    return out;
}

// The clamp has to come before the cast, which would otherwise wrap: 256 would turn into 0.
u8 AlphaByte(i32 alpha)
{
    return static_cast<u8>(std::clamp(alpha, 0, 255));
}

// The part's own array of the points, packed; the scene points too when
// scene is given. False when the array cannot be allocated.
bool FillPart(GeoShapePart& part, const CellGrid& grid, const MapPoint* points, u32 count,
              std::vector<CVector3>* scene = nullptr)
{
    if (!part.ResizePoints(count))
        return false;
    if (scene)
        scene->resize(count);
    PackedPoint* out = part.MutablePoints();
    for (u32 i = 0; i < count; i++)
    {
        // The scene copy takes the point before it is packed, so road marks are computed from the
        // unpacked position.
        const CVector3 p = MapPointToScene(points[i]);
        PackElementPoint(grid, out[i], p);
        if (scene)
            (*scene)[i] = p;
    }
    return true;
}

// Packs scene points into the part's own array.
bool StorePoints(GeoShapePart& part, const CellGrid& grid, const CVector3* points, u32 count)
{
    if (!part.ResizePoints(count))
        return false;
    PackedPoint* out = part.MutablePoints();
    for (u32 i = 0; i < count; i++)
        PackElementPoint(grid, out[i], points[i]);
    return true;
}

// The alpha argument is not always an opacity: traffic parts pass their travel side, 1 or 2,
// through it.
void SetStyle(GeoShapePart& part, u32 color, u32 packedWidth, u8 primitive, u8 alpha)
{
    part.color = color;
    part.packedWidth = static_cast<i32>(packedWidth);
    part.styleKind = primitive;
    part.alphaIndex = alpha;
}

u32 ScalePackedWidth(u32 packed, double factor)
{
    // Factors such as 0.7 are no power of two, so the width is unpacked, multiplied and packed
    // again; ScalePackedFixed handles the powers of two.
    return PackFixed(UnpackFixed(packed).MulDouble(factor));
}

// The rounded point position of a segment end: index + fraction / 255.
u32 JamPosition(u8 index, u8 fraction)
{
    // Fraction 127 after index 4 stays at point 4, while 128 moves on to point 5. The result can
    // lie past the road's last point, so the caller has to limit it.
    return static_cast<u32>(index) + (fraction >= 128 ? 1 : 0);
}

// The limits are tested as inclusive upper bounds in rising order: 0.1 gives 3, 0.5 gives 1, and
// 1.2 falls through to 4.
u8 RatioCategory(float r)
{
    if (r <= kRatioStopped)
        return 3;
    if (r <= kRatioQueuing)
        return 2;
    if (r <= kRatioSlow)
        return 1;
    if (r <= kRatioFree)
        return 0;
    return 4;
}

// The traffic shapes of a road from the store: jam segments from level 3 on,
// two speed-ratio parts along the whole road below.
void AddTrafficOverlay(const ShapeElementInfo& e, u32 roadClass, GeoObject& object, const ConversionContext& ctx,
                       const GeoShapePart& fill, u32 outlineWidth)
{
    ITrafficMessageStore* store = ctx.traffic;
    if (!store || (roadClass == kRoadMinor && ctx.level == 4))
        return;
    // Without live segment data a road still goes on if it has a speed ratio of its own. The
    // negated comparison also turns away a NaN, which a test for below zero would let through.
    if (!(store->IsReceiving() && store->HasSegmentData()) && !(store->GetSpeedRatio(e.value) >= 0.0f))
        return;

    if (ctx.level > 2)
    {
        std::vector<JamSegment> segments;
        store->GetJamSegments(e.segmentLink, segments);
        const u32 m = fill.PointCount();
        // Thin roads arrive with width 0, which no factor can widen, so they get the fixed
        // hairline. It is negative, as the outline widths are.
        const u32 width = outlineWidth == 0 ? PackFixed(kHairlineTrafficWidth)
                                            : ScalePackedWidth(outlineWidth, ctx.following ? 0.7 : 1.4);
        for (const JamSegment& s : segments)
        {
            // A stretch that starts and ends at the same place has neither length nor direction.
            if (s.startIndex == s.endIndex && s.startFraction == s.endFraction)
                continue;
            // The store's data is not ours: a category outside the table or
            // a road too short for a stretch adds nothing.
            if (s.colorCategory >= std::size(TrafficColorTable) || m < 2)
                continue;
            // The order of the ends gives the travel direction; the fractions decide only when
            // both ends have the same index. It must be read before rounding and swapping, which
            // lose it.
            const bool forward = s.startIndex != s.endIndex ? s.startIndex < s.endIndex
                                                            : s.startFraction < s.endFraction;
            u32 start = JamPosition(s.startIndex, s.startFraction);
            u32 end = JamPosition(s.endIndex, s.endFraction);
            if (!forward)
                std::swap(start, end);
            // The stretch needs two points within the road. With 10 points and both ends at 9,
            // first becomes 8 and last 9. The check for m below 2 above keeps m - 2 from wrapping
            // and the clamp's limits in order.
            u32 first = std::min(start, m - 2);
            u32 last = std::clamp(end, 1u, m - 1);
            if (last < first + 1)
            {
                // A jam that rounded to a single point is widened backwards to one segment: both
                // ends at 4 become points 3 to 4.
                if (first > 0)
                    first--;
                last = first + 1;
            }
            GeoShape shape = MakeGeoShape(kGeoTraffic, roadClass, 1, 0);
            GeoShapePart& part = shape.items[0];
            if (!part.SetPoints(fill.Points() + first, last - first + 1))
                continue;
            // The side takes the alpha slot, with 2 along the points and 1 against them, the same
            // coding as the speed-ratio parts below.
            SetStyle(part, TrafficColorTable[s.colorCategory], width, kStyleLine, forward ? 2 : 1);
            InsertGeoShape(object, std::move(shape));
        }
        return;
    }

    float r = store->GetSpeedRatio(e.value);
    if (r < 0.0f)
    {
        // A negative ratio is given a second chance through the lookup; if r is still not zero or
        // more afterwards, the road gets no traffic parts.
        u32 extra = 0;
        store->LookupSpeedRatio(e.value, r, extra);
    }
    if (!(r >= 0.0f))
        return;
    const u8 category = RatioCategory(r);
    // While following, classes 0 to 6 are drawn 1.5 times as wide as the outline; otherwise class
    // 0 alone is widened, by 1.3. The remaining roads keep the outline's width.
    u32 width = outlineWidth;
    if ((ctx.following != 0 && roadClass < 7) || (ctx.following == 0 && roadClass < 1))
        width = ScalePackedWidth(outlineWidth, ctx.following ? 1.5 : 1.3);
    // Travel side 2 along the points, then 1 against them.
    for (u8 side : {u8{2}, u8{1}})
    {
        GeoShape shape = MakeGeoShape(kGeoTraffic, roadClass, 1, 0);
        GeoShapePart& inserted = InsertGeoShape(object, std::move(shape)).items[0];
        // Both sides run the whole road, so they share the fill's point array instead of copying
        // it. That array has to outlive these parts.
        inserted.BorrowPoints(fill);
        SetStyle(inserted, TrafficColorTable[category], width, kStyleLine, side);
    }
}

// The marks of a road's segments: arrows along a one-way road, bars across a
// banned one. Inserted only when at least one segment is long enough. A mark
// is as wide as the road's style width and a step per level, but never wider
// than kMarkShareOfFill of the fill as drawn (lineWidth, the fill's line
// width, under the frame's projection), so that the marks of the two
// carriageways of a dual road stay inside their own carriageway.
void AddRoadMarks(const ConversionContext& ctx, u32 roadClass, u8 direction, CFixed width, CFixed lineWidth,
                  const std::vector<CVector3>& points, GeoObject& object)
{
    const u32 n = static_cast<u32>(points.size());
    // This also guards the reserve below: with no points, the unsigned n - 1 would wrap to about
    // four billion.
    if (n < 2)
        return;
    GeoShape marks = MakeGeoShape(kGeoRoadMarks, roadClass, 0, 0);
    marks.items.reserve(n - 1);
    const CFixed drawnHalfWidth =
        lineWidth.MulDouble(kMarkShareOfFill * gFrameLineHalfWidthScale.load(std::memory_order_relaxed));
    // At level 1 the step adds 2,000,000 raw, about 0.00047 scene units or 1.9 m, to half the
    // style width. The cap then wins wherever the road is drawn narrower than that.
    const CFixed halfWidth =
        std::min(CFixed::FromRaw((ctx.level + 1) * kMarkHalfWidthStep + width.raw / 2), drawnHalfWidth);
    const RoadMarkStyle& arrow = ctx.sheet->GetDirectionArrow();
    const RoadMarkStyle& ban = ctx.sheet->GetDrivingBan();
    for (u32 i = 1; i < n; i++)
    {
        const CVector3& from = points[i - 1];
        const CVector3& to = points[i];
        const CVector3 segment = to - from;
        // A scene point is a vector from the Earth's centre, so its cross product with the segment
        // lies level on the ground and at right angles to the road.
        const CVector3 side = FxVec3Scaled(FxVec3Normalized(FxVec3Cross(segment, from)), halfWidth);
        GeoShapePart part;
        bool filled = false;
        if (direction == kShapeDirForward)
        {
            filled = BuildDirectionArrow(*ctx.grid, from + side, from - side, segment, arrow, part);
            part.flags |= kCellItemDirection;
        }
        else if (direction == kShapeDirBackward)
        {
            // Starting at the far end with the segment negated turns the arrow round, so its tip
            // points from the later point towards the earlier one.
            filled = BuildDirectionArrow(*ctx.grid, to + side, to - side, from - to, arrow, part);
            part.flags |= kCellItemDirection;
        }
        else
        {
            filled = BuildBanMark(*ctx.grid, to + side, to - side, from - to, ban, part);
            part.flags |= kCellItemDrivingBan;
        }
        if (filled)
            marks.items.push_back(std::move(part));
    }
    if (!marks.items.empty())
        InsertGeoShape(object, std::move(marks));
}

// The length of a mark and the unit direction scaled to it; false when the
// segment is shorter than the mark.
bool MarkVector(const CVector3& a, const CVector3& b, const CVector3& s, CVector3& d)
{
    // The distance between the two sides serves as the mark's unit of length too, so marks keep
    // their proportions at any scale: the bar is one such length long and the arrow two.
    const CFixed t = FxVec3Length(a - b);
    d = FxVec3Scaled(FxVec3Normalized(s), t);
    return FxVec3Length(d) <= FxVec3Length(s);
}

// A mark across the segment's middle, from side a to side b: an arrow (the
// two sides and a tip ahead of them) or a ban bar (the two sides and the
// same two ahead), as a triangle strip in the mark style.
bool BuildRoadMark(const CellGrid& grid, const CVector3& a, const CVector3& b, const CVector3& s,
                   const RoadMarkStyle& style, bool arrow, GeoShapePart& part)
{
    CVector3 d;
    if (!MarkVector(a, b, s, d))
        return false;
    // The sides come in at the segment's starting point, so adding half the segment moves them to
    // its middle.
    const CVector3 half = FxVec3ShiftRight(s, 1);
    const CVector3 q0 = a + half;
    const CVector3 q1 = b + half;
    // The corners zigzag from side to side, as a triangle strip needs. For an arrow the third
    // corner is the tip, two lengths ahead of the middle of its base, and the fourth is computed
    // but not stored.
    const CVector3 corners[4] = {q0, q1, arrow ? FxVec3ShiftRight(q0 + q1, 1) + d + d : q0 + d, q1 + d};
    GeoShapePart filled;
    if (!StorePoints(filled, grid, corners, arrow ? 3 : 4))
        return false;
    SetStyle(filled, style.color, 0, kStyleColoredArea, AlphaByte(style.alpha));
    // The part is replaced as a whole, so flags already set on it are carried over first. On
    // failure the caller's part stays untouched.
    filled.flags = part.flags;
    part = std::move(filled);
    return true;
}
} // namespace

// ---- Tables and scales ------------------------------------------------------

const u8 ThinRoadTable[90] = {
    // level 0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // level 1: class 7
    2, 2, 2, 2, 2, 2, 2, 1, 2, 2,
    // level 2: classes 6 and 7
    2, 2, 2, 2, 2, 2, 1, 1, 2, 2,
    // level 3
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // level 4: class 4
    2, 2, 2, 2, 1, 2, 2, 2, 2, 2,
    // level 5: classes 3 and 4
    2, 2, 2, 1, 1, 2, 2, 2, 2, 2,
    // level 6: class 3
    2, 2, 2, 1, 2, 2, 2, 2, 2, 2,
    // level 7: class 3
    2, 2, 2, 1, 2, 2, 2, 2, 2, 2,
    // level 8
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
};

bool IsThinRoad(i32 level, u32 roadClass)
{
    // Classes from 10 on and level 9 lie beyond the table: never thin.
    if (level < 0 || roadClass >= 10)
        return false;
    // Level 2 with class 6 reads entry 26, which is thin. The class limit above matters here:
    // class 17 at level 0 would otherwise read entry 17, which belongs to class 7 of level 1.
    const u32 index = static_cast<u32>(level) * 10 + roadClass;
    return index < std::size(ThinRoadTable) && ThinRoadTable[index] == 1;
}

CFixed WidthFactorForLevel(i32 level)
{
    if (level < 0)
        return CFixed();
    // Levels above 9 share the last distance. Because the exponent is below 1, widths grow more
    // slowly than the distance: twice the distance gives about 1.8 times the factor.
    const double d = kZoomLevelMetres[std::min<i32>(level, 9)];
    // pow(d, 0.85) / 800 as 32.32: 2^32 / 800 = 5368709.12.
    return CFixed::FromRaw(static_cast<i64>(std::pow(d, 0.85) * 5368709.12));
}

// Divides a packed width by 2 to the power n, or multiplies it for a negative n. The low 7 bits
// are a left shift and the bits above them a signed mantissa.
u32 ScalePackedFixed(u32 packed, i32 n)
{
    // The cast to signed comes first so that the right shift keeps the sign; outline widths are
    // negative.
    i32 mantissa = static_cast<i32>(packed) >> 7;
    u32 shift = packed & 0x7F;
    if (n > 0)
    {
        // Lowering the shift loses nothing, so it is used up before mantissa bits are dropped.
        // Mantissa 5 with shift 1 stands for 10; for n = 2 the shift goes to 0, the mantissa to 2,
        // and 10 / 4 is rounded down to 2.
        while (n > 0 && shift > 0)
        {
            shift--;
            n--;
        }
        // Shifting a 32-bit value by 32 or more is undefined, hence the limit of 31.
        mantissa >>= std::min(n, 31);
    }
    else if (n < 0)
    {
        // Widening before the negation keeps the smallest i32 from overflowing, and the cap keeps
        // the shift from spilling into the mantissa bits.
        shift = std::min<u32>(shift + static_cast<u32>(-static_cast<i64>(n)), 0x7F);
    }
    return (static_cast<u32>(mantissa) << 7) | shift;
}

// ---- Shapes -----------------------------------------------------------------

GeoShape MakeGeoShape(u32 kind, u32 classWord, u32 partCount, u8 flag)
{
    GeoShape shape;
    shape.kind = kind;
    shape.group = classWord;
    shape.priority = flag;
    shape.items.resize(partCount);
    return shape;
}

void UpdateGeoObjectBounds(GeoObject& object, u32 count, const PackedPoint* points)
{
    if (count == 0 || !points)
        return;
    // A new object's corners are both zero, which no point on the Earth's
    // surface is: then the first point sets them. (Equal corners alone
    // would also restart the box of an object whose first element had a
    // single point.)
    CVector3 p;
    UnpackElementPoint(points[0], p);
    if (object.boxMin.IsZero() && object.boxMax.IsZero())
    {
        object.boxMin = p;
        object.boxMax = p;
    }
    for (u32 i = 0; i < count; i++)
    {
        // Point 0 was already unpacked above to start the box.
        if (i > 0)
            UnpackElementPoint(points[i], p);
        CFixed* mins[3] = {&object.boxMin.x, &object.boxMin.y, &object.boxMin.z};
        CFixed* maxs[3] = {&object.boxMax.x, &object.boxMax.y, &object.boxMax.z};
        const CFixed values[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; axis++)
        {
            // One test per side is enough because the minimum never exceeds the maximum once a
            // point has set both: a value below one cannot be above the other.
            if (values[axis] < *mins[axis])
                *mins[axis] = values[axis];
            else if (values[axis] > *maxs[axis])
                *maxs[axis] = values[axis];
        }
    }
}

// Gives one unit sideways vector per point and returns how many were made. A result below count
// means the line had two equal neighbours, and callers must not use it as complete.
u32 ComputeStripNormals(u32 count, const PackedPoint* points, std::vector<CVector3>& out)
{
    out.clear();
    if (count < 2 || !points)
        return 0;
    std::vector<CVector3> p(count);
    UnpackElementPoints(points, count, p.data());
    // The up direction at the first point serves the whole line.
    const CVector3 up = FxVec3Normalized(p[0]);
    out.reserve(count);
    CVector3 before; // unit vector of the segment into point i
    for (u32 i = 0; i < count; i++)
    {
        CVector3 direction;
        if (i + 1 < count)
        {
            // Equal points have no direction between them. For A, B, B, C only A gets its normal
            // and the result is 1. The test runs on unpacked points, so points that became equal
            // through packing stop it too.
            if (p[i] == p[i + 1])
                return static_cast<u32>(out.size());
            const CVector3 after = FxVec3Normalized(p[i + 1] - p[i]);
            // An inner point takes the sum of both unit segment vectors, which halves the angle of
            // the bend, so neighbouring strip pieces meet along one common edge.
            direction = i == 0 ? after : before + after;
            before = after;
        }
        else
        {
            direction = before;
        }
        out.push_back(FxVec3Normalized(FxVec3Cross(up, direction)));
    }
    return count;
}

bool BuildDirectionArrow(const CellGrid& grid, const CVector3& a, const CVector3& b, const CVector3& s,
                         const RoadMarkStyle& style, GeoShapePart& part)
{
    return BuildRoadMark(grid, a, b, s, style, /*arrow=*/true, part);
}

bool BuildBanMark(const CellGrid& grid, const CVector3& a, const CVector3& b, const CVector3& s,
                  const RoadMarkStyle& style, GeoShapePart& part)
{
    return BuildRoadMark(grid, a, b, s, style, /*arrow=*/false, part);
}

// ---- Converters -------------------------------------------------------------

CVector3 MapPointToScene(const MapPoint& p)
{
    return GeoPointToVector12(CGeoPoint(p.y, p.x));
}

void ConvertCellElements(const CShapeCell& cell, u16 gridSlot, GeoObject& object, ITrafficMessageStore* traffic)
{
    if ((gridSlot & kCellGridIndexMask) == 0)
        return;
    ConversionContext ctx;
    // Loaded once per cell, so that all its elements are styled from the same sheet even if the
    // frame's pointer changes meanwhile.
    const CStyleSheet* sheet = gFrameStyleSheet.load(std::memory_order_acquire);
    ctx.sheet = sheet ? sheet : &EmptySheet();
    ctx.grid = &CellGridTable().Grid(gridSlot);
    ctx.level = static_cast<i32>(object.level);
    ctx.widthFactor = WidthFactorForLevel(ctx.level);
    // Without a camera the eye distance and the following state keep the context's initial values.
    if (const CViewCamera* camera = gFrameCamera.load(std::memory_order_acquire))
    {
        ctx.eyeDistance = camera->GetEyeDistance();
        ctx.following = camera->GetFollowing();
    }
    // Either switch turns on the building of both kinds of marks; the flags on the parts tell
    // arrows from ban bars afterwards.
    ctx.roadMarks = g_showDirections.load(std::memory_order_relaxed) != 0 ||
                    g_showDrivingBans.load(std::memory_order_relaxed) != 0;
    ctx.traffic = traffic;
    const u32 count = cell.GetElementCount();
    for (u32 n = 0; n < count; n++)
        ConvertElement(cell, n, object, ctx);
}

void ConvertElement(const CShapeCell& cell, u32 n, GeoObject& object, const ConversionContext& context)
{
    switch (cell.GetElementClass(n))
    {
    case kShapeRoadClass:
        // Level 2 alone leaves out the road classes from kRoadService upwards.
        if (context.level == 2 && (cell.GetElement(n).attributes & kRoadClassMask) >= kRoadService)
            return;
        ConvertRoad(cell, n, object, context);
        return;
    case kShapeBorderClass:
        ConvertBorder(cell, n, object, context);
        return;
    case kShapeAreaClass:
        ConvertArea(cell, n, object, context);
        return;
    case kShapeRailwayClass:
        ConvertRailroad(cell, n, object, context);
        return;
    default:
        return;
    }
}

void ConvertArea(const CShapeCell& cell, u32 n, GeoObject& object, const ConversionContext& context)
{
    const ShapeElementInfo e = cell.GetElement(n);
    const u32 classWord = e.attributes;
    const bool building = classWord == kAreaBuilding;
    // Buildings are converted at level 0 only.
    if ((building && context.level != 0) || e.partCount == 0)
        return;

    // The polygon style of each area class; other classes stay grey.
    i32 styleId = -1;
    switch (classWord)
    {
    case kAreaUrban: styleId = 0; break;
    case kAreaPark: styleId = 2; break;
    case kAreaIndustrial: styleId = 3; break;
    case kAreaSite: styleId = 4; break;
    case kAreaBuilding: styleId = 5; break;
    case kAreaForest: styleId = 2; break;
    case kAreaWater: styleId = 1; break;
    case kAreaGrass: styleId = 2; break;
    case kAreaRiver: styleId = 1; break;
    default: break;
    }
    // Two fallbacks differ here: a class without a style number keeps the default colour, while a
    // numbered style absent from the sheet gets the missing-style colour.
    u32 color = kAreaDefaultColor;
    if (styleId >= 0)
    {
        const auto& areas = context.sheet->AreaStyles();
        const auto it = areas.find(static_cast<u32>(styleId));
        color = it != areas.end() ? it->second.color : kMissingStyleColor;
    }

    GeoShape shape = MakeGeoShape(building ? kGeoBuilding : kGeoArea, classWord, e.partCount, 0);
    for (u32 k = 0; k < e.partCount; k++)
    {
        const u32 count = cell.GetPartPointCount(n, k);
        GeoShapePart& part = shape.items[k];
        // One part with fewer than three points, or one failed allocation, drops the whole
        // element. Nothing has reached the object yet at this stage.
        if (count < 3 || !FillPart(part, *context.grid, cell.GetPartPoints(n, k), count))
            return;
        SetStyle(part, color, 0, kStyleColoredPolygon, 255);
        if (building)
            part.flags |= kCellItemDistanceLimited;
    }
    // The bounds wait until all parts are filled, so a dropped element cannot widen the box. They
    // must also come before the move below empties the shape.
    for (const GeoShapePart& part : shape.items)
        UpdateGeoObjectBounds(object, part.PointCount(), part.Points());
    InsertGeoShape(object, std::move(shape));
}

void ConvertBorder(const CShapeCell& cell, u32 n, GeoObject& object, const ConversionContext& context)
{
    const u32 count = cell.GetPartPointCount(n, 0);
    if (count < 2)
        return;
    const u32 classWord = cell.GetElement(n).attributes;
    const auto& borders = context.sheet->BorderStyles();
    const auto style = borders.find(classWord);
    // A border class without a style is not drawn at all, unlike roads and areas, which fall back
    // to a substitute colour.
    if (style == borders.end())
        return;
    GeoShape shape = MakeGeoShape(kGeoBorder, classWord, 1, 0);
    GeoShapePart& part = shape.items[0];
    if (!FillPart(part, *context.grid, cell.GetPartPoints(n, 0), count))
        return;
    SetStyle(part, style->second.color, 0, kStyleLine, 255);
    UpdateGeoObjectBounds(object, part.PointCount(), part.Points());
    InsertGeoShape(object, std::move(shape));
}

void ConvertRailroad(const CShapeCell& cell, u32 n, GeoObject& object, const ConversionContext& context)
{
    const u32 count = cell.GetPartPointCount(n, 0);
    if (count < 2)
        return;
    GeoShapePart line;
    if (!FillPart(line, *context.grid, cell.GetPartPoints(n, 0), count))
        return;
    std::vector<CVector3> normals;
    // Each point needs a normal for the strips, so a line with two equal neighbouring points is
    // left out entirely.
    if (ComputeStripNormals(count, line.Points(), normals) < count)
        return;
    std::vector<CVector3> p(count);
    UnpackElementPoints(line.Points(), count, p.data());

    const RailroadStyle& rail = context.sheet->GetRailroads();
    const u32 classWord = cell.GetElement(n).attributes;
    // Both widths are used as offsets to each side of the line, so a strip is twice as wide as the
    // value here.
    const CFixed inner = rail.innerWidth * context.widthFactor;
    const CFixed outer = rail.outerWidth * context.widthFactor;
    GeoShape innerShape = MakeGeoShape(kGeoRailInner, classWord, 1, 0);
    GeoShape outerShape = MakeGeoShape(kGeoRailOuter, classWord, 1, 0);
    std::vector<CVector3> strip(2 * static_cast<size_t>(count));
    const auto buildStrip = [&](GeoShapePart& part, CFixed halfWidth, u32 color) {
        for (u32 i = 0; i < count; i++)
        {
            const CVector3 offset = FxVec3Scaled(normals[i], halfWidth);
            // Each line point yields two strip vertices, one per side: three points give six, in
            // the alternating order of a triangle strip.
            strip[2 * i] = p[i] + offset;
            strip[2 * i + 1] = p[i] - offset;
        }
        if (!StorePoints(part, *context.grid, strip.data(), static_cast<u32>(strip.size())))
            return false;
        SetStyle(part, color, 0, kStyleColoredArea, 255);
        return true;
    };
    // Both strips are finished before either is inserted, so a failure cannot leave one without
    // the other.
    if (!buildStrip(innerShape.items[0], inner, rail.innerColor) ||
        !buildStrip(outerShape.items[0], outer, rail.outerColor))
        return;
    const GeoShapePart& outerPart = outerShape.items[0];
    UpdateGeoObjectBounds(object, outerPart.PointCount(), outerPart.Points());
    InsertGeoShape(object, std::move(innerShape));
    InsertGeoShape(object, std::move(outerShape));
}

void ConvertRoad(const CShapeCell& cell, u32 n, GeoObject& object, const ConversionContext& context)
{
    const ShapeElementInfo e = cell.GetElement(n);
    const u32 roadClass = e.attributes & kRoadClassMask;
    const i32 level = context.level;
    const bool thin = IsThinRoad(level, roadClass);
    const LineStyle style = FindLineStyle(*context.sheet, roadClass);

    CFixed width = style.innerWidth * context.widthFactor;
    if (roadClass == kRoadPath && level == 1)
        width = CFixed();
    if ((e.attributes & kRoadMarkUnpaved) && context.eyeDistance > kUnpavedWidthLimit)
        width = CFixed();

    GeoShapePart fill;
    GeoShapePart outline;
    // Outline and fill get the same width with opposite signs; the sign survives the later
    // scaling.
    SetStyle(outline, style.outerColor, PackFixed(-width), kStyleLine, 255);
    SetStyle(fill, style.innerColor, PackFixed(width), kStyleLine, 255);
    // Counts how often the width is halved. Outside following mode at level 4 it is 2, so a road
    // gets a quarter of its style width; while following, classes from 2 on keep the full width up
    // to level 2.
    i32 halving;
    if (context.following != 0)
        halving = level <= 2 && roadClass >= 2 ? 0 : 1;
    else
        halving = level < 3 ? 1 : 2;
    outline.packedWidth = static_cast<i32>(ScalePackedFixed(static_cast<u32>(outline.packedWidth), halving));
    fill.packedWidth = static_cast<i32>(ScalePackedFixed(static_cast<u32>(fill.packedWidth), halving));
    if (thin)
    {
        // Thin roads take their colour before the tints below, so tunnels, unpaved roads and
        // ferries still show on them.
        outline.color = fill.color = kThinRoadColor;
        outline.packedWidth = fill.packedWidth = 0;
    }
    // Tints add up and the last one weighs half: red 200 with a tunnel tint of 100 gives 150, and
    // the unpaved 58 then gives 104.
    const auto tint = [&](u32 color) {
        fill.color = AverageColor(fill.color, color);
        outline.color = AverageColor(outline.color, color);
    };
    if (e.attributes & kRoadMarkTunnel)
        tint(FindLineStyle(*context.sheet, kTunnelLineStyle).innerColor);
    if (e.attributes & kRoadMarkUnpaved)
        tint(kUnpavedTint);
    if (e.attributes & kRoadMarkFerry)
        tint(kFerryTint);

    std::vector<CVector3> scene;
    if (!FillPart(fill, *context.grid, cell.GetPartPoints(n, 0), cell.GetPartPointCount(n, 0), &scene))
        return;

    GeoShape fillShape = MakeGeoShape(kGeoRoadFill, roadClass, 1, (e.attributes & kRoadMarkTunnel) ? 1 : 0);
    fillShape.items[0] = std::move(fill);
    // This reference is used until the end of the function, across further inserts, so it relies
    // on InsertGeoShape leaving parts already in the object where they are.
    const GeoShapePart& fillPart = InsertGeoShape(object, std::move(fillShape)).items[0];
    u32 outlineWidth = static_cast<u32>(fillPart.packedWidth);
    if (!thin)
    {
        GeoShape outlineShape = MakeGeoShape(kGeoRoadOutline, roadClass, 1, 0);
        GeoShapePart& part = InsertGeoShape(object, std::move(outlineShape)).items[0];
        SetStyle(part, outline.color, static_cast<u32>(outline.packedWidth), kStyleLine, 255);
        // The points are borrowed from the fill inside the object, not from the local part, whose
        // contents were moved away.
        part.BorrowPoints(fillPart);
        outlineWidth = static_cast<u32>(part.packedWidth);
    }

    // Marks get both widths: the style width before halving sets their size, and the fill's final
    // width caps it.
    if (!thin && level <= 1 && roadClass >= 2 && e.direction != kShapeDirBoth && context.roadMarks)
        AddRoadMarks(context, roadClass, e.direction, width, fillPart.Width(), scene, object);

    AddTrafficOverlay(e, roadClass, object, context, fillPart, outlineWidth);
    // The fill's points cover the outline and the traffic parts too, which reuse them; the width
    // of the line is not counted.
    UpdateGeoObjectBounds(object, fillPart.PointCount(), fillPart.Points());
}
