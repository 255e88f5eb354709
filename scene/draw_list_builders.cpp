#include "scene/draw_list_builders.h"

#include "render/fx_vector.h"
#include "render/overlay_sources.h"
#include "scene/element_conversion.h"
#include "scene/fx_geometry.h"
#include "scene/icon_cache.h"
#include "scene/label_grid.h"
#include "scene/style_sheet.h"
#include "scene/text_atlas.h"
#include "scene/view_camera.h"
#include "sgl/project.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace
{
// 1.0 as a packed width.
constexpr i32 kPackedOne = 0xA0;
// Scene icons are style size x eye distance / 700 wide (raw 2^32 / 700).
constexpr CFixed kIconSizePerEye = CFixed::FromRaw(6135667);
// The label scale factors of the builders, and those applied while the
// camera does not follow the vehicle.
const CFixed kRoadLabelScale(1.55);
const CFixed kPointLabelScale(31.0 / 27.0);
const CFixed kPlaceLabelScale(1.5);
const CFixed kRoadUnfollowed(1.0 / 1.3);
const CFixed kPlaceUnfollowed(2.0 / 3.0);
// Text heights take this share of the style's "height".
const CFixed kHeightShare(0.85);
// Road labels at the middle point: text size and height factors boxed and
// not boxed.
const CFixed kBoxedFactor(0.9);
const CFixed kUnboxedFactor(1.075);
// Point labels are shown up to this eye distance (800 m).
const CFixed kPointLabelMaxEye(800.0 / 4096);
// Settlement labels.
const CFixed kPlaceHeightFactor(1.125);
const CFixed kPlaceSizeFactor(1.2);
const CFixed kPlaceFrameShare(0.67);
const CFixed kPlaceIconShare(0.6);
const CFixed kPlaceTextTop(0.3);
const CFixed kPlaceTextBottom(2.3);
// Line labels along the road: a near-vertical direction (|d.x| at most
// this) is laid out straight down; the walk steps 5 pixels at a time.
const CFixed kVerticalLimit(0.1);
constexpr i32 kWalkStep = 5;
// Route thinning distances per level, metres x 4 (level above 9: none).
constexpr i32 kThinMetres[10] = {0, 8, 14, 24, 48, 96, 192, 576, 1024, 2048};
constexpr u16 kFerryMark = 0x8000;
constexpr u32 kWhite = 0x00FFFFFF;

struct Frame
{
    CStyleSheet* sheet = nullptr;
    CViewCamera* camera = nullptr;
};

bool LoadFrame(Frame& frame)
{
    frame.sheet = gFrameStyleSheet.load(std::memory_order_acquire);
    frame.camera = gFrameCamera.load(std::memory_order_acquire);
    return frame.sheet && frame.camera;
}

// The label scale of a builder: the frame's scale x its factor, x the
// factor for a camera that does not follow.
CFixed LabelScale(const CViewCamera& camera, CFixed factor, CFixed unfollowed)
{
    CFixed k = gFrameLabelScale * factor;
    if (camera.GetFollowing() == 0)
        k = k * unfollowed;
    return k;
}

void SetAnchor(LabelRecord& record, const CVector3& anchor, const CViewCamera& camera)
{
    record.anchor = anchor;
    record.cameraDistance = FxVec3Distance(camera.GetEye(), anchor);
}

// A point projected through the saved camera: its window coordinates (y up)
// and its place in screen pixels from the viewport's top left (y down).
struct LabelPoint
{
    CVector3 window;
    CVector3 screen;
};

bool ProjectLabelPoint(const CVector3& p, LabelPoint& out)
{
    CFixed wx;
    CFixed wy;
    CFixed wz;
    if (!SglProject(p.x, p.y, p.z, g_savedModelview, g_savedProjection, g_savedViewport, &wx, &wy, &wz))
        return false;
    out.window = CVector3(wx, wy, wz);
    out.screen = CVector3(wx - CFixed::FromInt(g_savedViewport[0]),
                          CFixed::FromInt(g_savedViewport[1] + g_savedViewport[3]) - wy, wz);
    return true;
}

// A screen point (y down) back in window coordinates.
CVector3 WindowPoint(CFixed x, CFixed y, CFixed depth)
{
    return CVector3(x + CFixed::FromInt(g_savedViewport[0]), CFixed::FromInt(g_savedViewport[1] + g_savedViewport[3]) - y,
                    depth);
}
CVector3 WindowPoint(const CVector3& screen)
{
    return WindowPoint(screen.x, screen.y, screen.z);
}

// Steps shared by the labels: the anchor is projected; a cached label (one
// with items) moves with it. cached tells which it was. False, changing
// nothing more, when the anchor does not project.
bool ProjectLabel(LabelRecord& record, const CVector3& anchor, LabelPoint& at, bool& cached)
{
    if (!ProjectLabelPoint(anchor, at))
        return false;
    cached = record.HasEntries();
    if (cached)
    {
        const CVector3 by = at.window - record.screenPos;
        for (CDrawItem& item : record.items)
            if (CVector3* v = item.MutableVertices())
                for (u32 i = 0; i < item.VertexCount(); ++i)
                    v[i] = v[i] + by;
    }
    record.screenPos = at.window;
    return true;
}

// A quad item of four window points (in the order given).
bool AppendQuad(LabelRecord& record, const CVector3 (&corners)[4], u8 styleKind, u32 colour, u32 texture, u8 alpha,
                const CStr& text)
{
    CDrawItem item;
    if (!item.SetVertices(corners, 4))
        return false;
    item.packedWidth = kPackedOne;
    item.color = colour;
    item.textureId = texture;
    item.styleKind = styleKind;
    item.alphaIndex = alpha;
    item.text = text;
    return AppendDrawItem(record, item);
}

// A text box over screen x0..x1 by y0..y1 (y0 the top) at a depth, corners
// top-left, top-right, bottom-left, bottom-right.
bool AppendTextBox(LabelRecord& record, const CStr& text, CFixed x0, CFixed y0, CFixed x1, CFixed y1, CFixed depth,
                   u32 colour, u8 alpha)
{
    const CVector3 corners[4] = {WindowPoint(x0, y0, depth), WindowPoint(x1, y0, depth), WindowPoint(x0, y1, depth),
                                 WindowPoint(x1, y1, depth)};
    return AppendQuad(record, corners, kStyleRaisedText, colour, 0, alpha, text);
}

u32 Channel(u32 colour, int shift)
{
    return (colour >> shift) & 0xFF;
}
u32 Pack(u32 r, u32 g, u32 b)
{
    return r | g << 8 | b << 16;
}

// Ferry roads' labels are tinted toward blue.
u32 TintBoxedFerryColour(u32 colour)
{
    const auto even = [](u32 c, u32 add) { return std::min<u32>(255, 2 * ((c + add) / 2)); };
    return Pack(even(Channel(colour, 0), 64), even(Channel(colour, 8), 64), even(Channel(colour, 16), 255));
}
u32 TintLineFerryColour(u32 colour)
{
    return Pack((Channel(colour, 0) + 64) / 2, (Channel(colour, 8) + 64) / 2, (Channel(colour, 16) + 255) / 2);
}

// What every label does first: the frame, the element's name (without one
// there is no label) copied into text, and the used flag. False without a
// label.
bool StartLabel(Frame& frame, LabelRecord& record, const ShapeElementRef& element, CStr& text)
{
    if (!LoadFrame(frame) || !element.cell)
        return false;
    const CStr& name = element.cell->GetElementName(element.element);
    if (name.IsEmpty())
        return false;
    text = name;
    record.testOverlap = 1;
    return true;
}

// Whether the grid cell under a screen point is taken (a point beside the
// grid, or a grid without cells, finds none).
bool CellTakenAt(const CVector3& screen)
{
    const i32 column = LabelGrid::CellOf(screen.x);
    const i32 row = LabelGrid::CellOf(screen.y);
    return g_labelGrid.Contains(column, row) && g_labelGrid.IsTaken(column, row);
}

// The first point of part 0 in scene units; false without one.
bool FirstPoint(const ShapeElementRef& element, CVector3& out)
{
    const MapPoint* points = element.cell->GetPartPoints(element.element, 0);
    if (!points || element.cell->GetPartPointCount(element.element, 0) == 0)
        return false;
    out = MapPointToScene(points[0]);
    return true;
}

CVector3 Midpoint(const CVector3& a, const CVector3& b)
{
    return FxVec3ShiftRight(a + b, 1);
}

// What the three scene icons share: a camera-facing square of the style
// size at the anchor, with the texture (none when it is negative: no item).
void BuildSceneIcon(LabelRecord& record, const CVector3& anchor, CFixed styleSize, i32 texture, u8 alpha,
                    const CViewCamera& camera)
{
    const CFixed size = styleSize * camera.GetEyeDistance() * kIconSizePerEye;
    const CFixed half = FixedShiftRight(size, 1);
    SetAnchor(record, anchor, camera);
    const CVector3 side = FxVec3Scaled(gViewSideVector, half);
    const CVector3 up = FxVec3Scaled(gViewUpVector, half);
    record.screenPos = up - side;
    if (texture < 0)
        return;
    const CVector3 corners[4] = {anchor + side - up, anchor - side - up, anchor + side + up, anchor - side + up};
    AppendQuad(record, corners, kStyleTexturedWhite, 0, static_cast<u32>(texture), alpha, CStr());
}
} // namespace

bool LabelAnchor(const ShapeElementRef& element, CVector3& anchor)
{
    const u32 count = element.cell->GetPartPointCount(element.element, 0);
    const MapPoint* points = element.cell->GetPartPoints(element.element, 0);
    if (count == 0 || !points)
        return false;
    if (count % 2 == 1)
        anchor = MapPointToScene(points[count / 2]);
    else
        anchor = Midpoint(MapPointToScene(points[count / 2 - 1]), MapPointToScene(points[count / 2]));
    return true;
}

void GeoPointToScene(const CGeoPoint& point, double& x, double& y, double& z)
{
    const CVector3 v = LatLonToVector(CGeoPoint::UnitsToDegrees(point.lat), CGeoPoint::UnitsToDegrees(point.lon));
    x = v.x.ToDouble();
    y = v.y.ToDouble();
    z = v.z.ToDouble();
}

CVector3 GeoPointToSceneUnits(const CGeoPoint& point)
{
    double x = 0;
    double y = 0;
    double z = 0;
    GeoPointToScene(point, x, y, z);
    return CVector3(CFixed(x / 4096), CFixed(y / 4096), CFixed(z / 4096));
}

bool AppendDrawItem(LabelRecord& record, const CDrawItem& item)
{
    CDrawItem copy(item);
    if (copy.VertexCount() != item.VertexCount())
        return false;
    record.items.push_back(std::move(copy));
    return true;
}

void SetItemCount(LabelRecord& record, const CDrawItem& defaultItem)
{
    record.items.resize(2, defaultItem);
}

TextStyle& TextStyleAt(CStyleSheet& sheet, u32 id)
{
    const auto [it, added] = sheet.TextStyles().try_emplace(id);
    if (added)
        it->second.id = id;
    return it->second;
}

TextStyle& TextStyleAt(u32 id)
{
    return TextStyleAt(*gFrameStyleSheet.load(std::memory_order_acquire), id);
}

i32 SettlementIconNumber(u32 sizeValue)
{
    if (sizeValue < 5)
        return 1;
    if (sizeValue < 20)
        return 2;
    if (sizeValue < 100)
        return 3;
    if (sizeValue < 1000)
        return 4;
    return 5;
}

CFixed MeasureLabelText(const CStr& text, CFixed textSize, CFixed scale)
{
    i64 sum = 0;
    for (u32 i = 0; i < text.GetLength(); ++i)
        sum += LabelGlyphAdvance(static_cast<u16>(text[i])) + (i == 0 ? 8 : 0);
    return CFixed::FromRaw(sum << 32) * FixedShiftRight(textSize, 5) * scale;
}

// ---- Scene icons -----------------------------------------------------------

void BuildFavoriteIcon(LabelRecord& record, const FavoriteHit& favourite, const IFavoritesStore* store)
{
    Frame frame;
    if (!LoadFrame(frame))
        return;
    record.testOverlap = 1;
    i32 texture = -1;
    if (gFrameIconCache)
    {
        // Cached by set and type: the picture is asked of the store only
        // for a pair the cache has not seen.
        const CStrA image = store ? store->GetTypeIcon(favourite.setId, favourite.type) : CStrA();
        texture = gFrameIconCache->GetFavoriteIconTexture(favourite.setId, image, static_cast<u16>(favourite.type));
    }
    BuildSceneIcon(record, GeoPointToSceneUnits(favourite.position), frame.sheet->GetIconSize(), texture, 179,
                   *frame.camera);
    // The pick reads the favourite back by its set and row (the key holds the row).
    record.id = favourite.setId;
}

void BuildPlaceIcon(LabelRecord& record, const ShapeElementRef& element)
{
    Frame frame;
    if (!LoadFrame(frame) || !element.cell)
        return;
    record.testOverlap = 1;
    CVector3 anchor;
    if (!FirstPoint(element, anchor))
        return;
    const u32 category = element.cell->GetElement(element.element).attributes;
    const i32 texture = gFrameIconCache ? gFrameIconCache->GetIconTextureById(category) : -1;
    BuildSceneIcon(record, anchor, frame.sheet->GetIconSize(), texture, 179, *frame.camera);
}

void BuildTrafficMarker(LabelRecord& record, const CGeoPoint& position, const CStr& iconName)
{
    Frame frame;
    if (!LoadFrame(frame))
        return;
    record.testOverlap = 1;
    const i32 texture = gFrameIconCache ? gFrameIconCache->GetIconTexture(iconName, nullptr) : -1;
    BuildSceneIcon(record, GeoPointToSceneUnits(position), frame.sheet->GetTmc().size, texture, 255, *frame.camera);
}

// ---- Route line ------------------------------------------------------------

std::vector<CVector3> ThinRoutePoints(const std::vector<CVector3>& polyline, i32 start, i32 stop, i32 level)
{
    std::vector<CVector3> kept;
    start = std::max(start, 0);
    stop = std::min(stop, static_cast<i32>(polyline.size()));
    if (start >= stop)
        return kept;
    if (level < 2 || level > 9)
        return std::vector<CVector3>(polyline.begin() + start, polyline.begin() + stop);
    const CFixed threshold(4.0 * kThinMetres[level] / 4096);
    kept.push_back(polyline[static_cast<size_t>(start)]);
    CFixed sum;
    for (i32 i = start + 1; i < stop; ++i)
    {
        const CFixed segment = FxVec3Distance(polyline[static_cast<size_t>(i)], polyline[static_cast<size_t>(i - 1)]);
        sum += segment;
        if (sum >= threshold)
        {
            if (polyline[static_cast<size_t>(i)] != kept.back())
                kept.push_back(polyline[static_cast<size_t>(i)]);
            sum = segment;
        }
    }
    if (polyline[static_cast<size_t>(stop - 1)] != kept.back())
        kept.push_back(polyline[static_cast<size_t>(stop - 1)]);
    return kept;
}

CFixed RouteWidthFactor(i32 level)
{
    // One pow per level change.
    static i32 lastLevel = INT_MIN;
    static CFixed factor;
    if (level != lastLevel)
    {
        lastLevel = level;
        factor = level < 0 ? CFixed()
                           : CFixed(std::pow(static_cast<double>(kZoomLevelMetres[std::min(level, 9)]), 0.75) / 800);
    }
    return factor;
}

void BuildRouteLine(LabelRecord& record, const std::vector<CVector3>& polyline, i32 first, i32 end, i32 level)
{
    if (first >= end)
        return;
    const i32 n = static_cast<i32>(std::min<size_t>(polyline.size(), INT_MAX));
    const i32 start = (first < 50 ? 0 : first - 50) & ~31;
    const i32 stop = std::min((end + 51) & ~31, n);
    if (start >= stop)
        return;
    Frame frame;
    if (!LoadFrame(frame))
        return;
    const std::vector<CVector3> kept = ThinRoutePoints(polyline, start, stop, level);
    if (kept.size() < 2)
        return;

    CDrawItem defaultItem;
    defaultItem.packedWidth = kPackedOne;
    defaultItem.alphaIndex = 255;
    SetItemCount(record, defaultItem);
    const HighlightStyle& style = frame.sheet->GetHighlight();
    CFixed width = style.width * RouteWidthFactor(level);
    if (frame.camera->GetFollowing() != 0)
        width = width + width;

    CDrawItem& fill = record.items[1];
    CDrawItem& outline = record.items[0];
    if (!fill.ResizeVertices(static_cast<u32>(kept.size())))
    {
        // Without its points the route is not drawn at all.
        record.items.clear();
        return;
    }
    std::copy(kept.begin(), kept.end(), fill.MutableVertices());
    fill.color = style.color;
    fill.styleKind = kStyleLine;
    fill.alphaIndex = 255;
    fill.packedWidth = static_cast<i32>(PackFixed(width));
    outline.color = style.bgColor;
    outline.styleKind = kStyleLine;
    outline.alphaIndex = 255;
    outline.packedWidth = static_cast<i32>(PackFixed(-width));
    outline.BorrowVertices(fill);
}

// ---- Labels ----------------------------------------------------------------

namespace
{
// The longest segment a-b of count >= 2 points (the first of equal ones).
void LongestSegment(const MapPoint* points, u32 count, CVector3& a, CVector3& b)
{
    a = MapPointToScene(points[0]);
    b = MapPointToScene(points[1]);
    CFixed longest = (b - a).LengthSquared();
    CVector3 previous = b;
    for (u32 i = 2; i < count; ++i)
    {
        const CVector3 p = MapPointToScene(points[i]);
        const CFixed length = (p - previous).LengthSquared();
        if (length > longest)
        {
            longest = length;
            a = previous;
            b = p;
        }
        previous = p;
    }
}
} // namespace

bool RoadLabelAnchor(const ShapeElementRef& element, bool alongRoad, CVector3& anchor)
{
    if (!alongRoad)
        return LabelAnchor(element, anchor);
    const u32 count = element.cell->GetPartPointCount(element.element, 0);
    const MapPoint* points = element.cell->GetPartPoints(element.element, 0);
    if (count < 2 || !points)
        return false;
    CVector3 a;
    CVector3 b;
    LongestSegment(points, count, a, b);
    anchor = Midpoint(a, b);
    return true;
}

bool LabelScreenPoint(const CVector3& p, CVector3& screen)
{
    LabelPoint at;
    if (!ProjectLabelPoint(p, at))
        return false;
    screen = at.screen;
    return true;
}

namespace
{
// Whether the grid cell under a screen point is a marker's (a point beside
// the grid, or a grid without cells, finds none).
bool MarkerAt(const CVector3& screen)
{
    const i32 column = LabelGrid::CellOf(screen.x);
    const i32 row = LabelGrid::CellOf(screen.y);
    return g_labelGrid.Contains(column, row) && g_labelGrid.IsMarker(column, row);
}

// The point at a share (0 to 1) of the length of count >= 2 points, and the
// segment a-b it lies on.
void PointAlongPart(const MapPoint* points, u32 count, double share, CVector3& at, CVector3& a, CVector3& b)
{
    const auto length = [](const CVector3& from, const CVector3& to) {
        const CVector3 d = to - from;
        return std::sqrt(d.x.ToDouble() * d.x.ToDouble() + d.y.ToDouble() * d.y.ToDouble() +
                         d.z.ToDouble() * d.z.ToDouble());
    };
    double total = 0;
    for (u32 i = 1; i < count; ++i)
        total += length(MapPointToScene(points[i - 1]), MapPointToScene(points[i]));
    double left = total * share;
    for (u32 i = 1; i < count; ++i)
    {
        a = MapPointToScene(points[i - 1]);
        b = MapPointToScene(points[i]);
        const double segment = length(a, b);
        if (left <= segment || i + 1 == count)
        {
            const double t = segment > 0 ? std::clamp(left / segment, 0.0, 1.0) : 0.0;
            at = a + FxVec3Scaled(b - a, CFixed(t));
            return;
        }
        left -= segment;
    }
}

// A point along a road a label can stand at, with the segment a-b it lies
// on.
struct RoadAnchor
{
    CVector3 at;
    CVector3 a;
    CVector3 b;
};

// The other anchors a road label tries when a marker (the vehicle arrow, a
// traffic marker, a favourite: cells the markers take before the labels)
// refuses it at its own: the points at 30 %, 70 %, 15 % and 85 % of part 0's
// length. None for fewer than two points.
std::vector<RoadAnchor> OtherAnchors(const ShapeElementRef& element)
{
    std::vector<RoadAnchor> anchors;
    const u32 count = element.cell->GetPartPointCount(element.element, 0);
    const MapPoint* points = element.cell->GetPartPoints(element.element, 0);
    if (count < 2 || !points)
        return anchors;
    for (double share : {0.3, 0.7, 0.15, 0.85})
    {
        RoadAnchor anchor;
        PointAlongPart(points, count, share, anchor.at, anchor.a, anchor.b);
        anchors.push_back(anchor);
    }
    return anchors;
}
} // namespace

void ReserveLabelBox(const CVector3* points, u32 count)
{
    bool any = false;
    CFixed x0, y0, x1, y1;
    for (u32 i = 0; i < count; ++i)
    {
        CVector3 s;
        if (!LabelScreenPoint(points[i], s))
            continue;
        x0 = any ? std::min(x0, s.x) : s.x;
        x1 = any ? std::max(x1, s.x) : s.x;
        y0 = any ? std::min(y0, s.y) : s.y;
        y1 = any ? std::max(y1, s.y) : s.y;
        any = true;
    }
    if (any)
        g_labelGrid.TakeBox(x0, y0, x1, y1);
}

void BuildPlaceLabel(PlaceLabelContext& context, LabelRecord& record, const ShapeElementRef& element, i32 level)
{
    (void)level;
    Frame frame;
    if (!StartLabel(frame, record, element, context.text))
        return;
    const CStr& name = context.text;

    // The settlement's point, or the middle of its first two points.
    const u32 count = element.cell->GetPartPointCount(element.element, 0);
    const MapPoint* points = element.cell->GetPartPoints(element.element, 0);
    if (count == 0 || !points)
        return;
    const CVector3 anchor =
        count >= 2 ? Midpoint(MapPointToScene(points[0]), MapPointToScene(points[1])) : MapPointToScene(points[0]);
    SetAnchor(record, anchor, *frame.camera);
    const CFixed k = LabelScale(*frame.camera, kPlaceLabelScale, kPlaceUnfollowed);
    LabelPoint at;
    bool cached = false;
    if (!ProjectLabel(record, anchor, at, cached))
        return;

    const TextStyle& style = TextStyleAt(*frame.sheet, 0);
    const CFixed textHeight = style.height * k * kPlaceHeightFactor;
    const CFixed textSize = style.size * kPlaceSizeFactor;
    const CFixed v = textHeight + kPlaceFrameShare * style.frameSize;
    const CFixed a = kPlaceIconShare * textSize * k;
    const CFixed w = MeasureLabelText(name, textSize, k);
    const CFixed x = at.screen.x;
    const CFixed y = at.screen.y;
    if (g_labelGrid.PlaceBox(x - a, y - a, x + w, y + kPlaceTextBottom * v) != LabelGrid::BoxResult::Placed)
    {
        record.items.clear();
        return;
    }
    if (cached)
        return;

    const u32 classWord = element.cell->GetElement(element.element).attributes;
    CStr iconName;
    iconName.Format(u"city%db.png", SettlementIconNumber(classWord));
    const i32 texture = gFrameIconCache ? gFrameIconCache->GetIconTexture(iconName, nullptr) : -1;
    if (texture >= 0)
    {
        const CFixed z = at.screen.z;
        const CVector3 corners[4] = {WindowPoint(x + a, y - a, z), WindowPoint(x - a, y - a, z),
                                     WindowPoint(x + a, y + a, z), WindowPoint(x - a, y + a, z)};
        AppendQuad(record, corners, kStyleTexturedColored, kWhite, static_cast<u32>(texture), 255, CStr());
    }
    AppendTextBox(record, name, x, y + kPlaceTextTop * v, x + w, y + kPlaceTextBottom * v, at.screen.z, style.color,
                  255);
}

namespace
{
// BuildRoadLabel at one anchor; byMarker tells that a marker's cells refused
// it.
void PlaceRoadLabelAt(const RoadLabelContext& context, LabelRecord& record, const ShapeElementRef& element,
                      const Frame& frame, const CStr& name, const CVector3& anchor, bool& byMarker)
{
    byMarker = false;
    SetAnchor(record, anchor, *frame.camera);
    const u32 classWord = element.cell->GetElement(element.element).attributes;
    const bool boxed = (classWord & kFerryMark) == 0 && context.threeD && classWord > 1;
    const CFixed f = boxed ? kBoxedFactor : kUnboxedFactor;
    const CFixed k = LabelScale(*frame.camera, kRoadLabelScale, kRoadUnfollowed);
    LabelPoint at;
    bool cached = false;
    if (!ProjectLabel(record, anchor, at, cached))
        return;

    const TextStyle& style = TextStyleAt(*frame.sheet, classWord);
    const CFixed halfWidth = FixedShiftRight(MeasureLabelText(name, style.size * f, k), 1);
    const CFixed e = style.height * k * kHeightShare * f;
    const CFixed x = at.screen.x;
    const CFixed y = at.screen.y;
    if (CellTakenAt(at.screen) ||
        g_labelGrid.PlaceBox(x - halfWidth, y - e, x + halfWidth, y + e) != LabelGrid::BoxResult::Placed)
    {
        byMarker = MarkerAt(at.screen) || g_labelGrid.TouchesMarker(x - halfWidth, y - e, x + halfWidth, y + e);
        record.items.clear();
        return;
    }
    if (cached)
        return;

    u32 colour = boxed ? style.color : style.frameColor;
    if (classWord & kFerryMark)
        colour = TintBoxedFerryColour(colour);
    const CFixed h = style.frameSize + e;
    AppendTextBox(record, name, x - halfWidth, y - h, x + halfWidth, y + h, at.screen.z, colour, boxed ? 255 : 254);
}
} // namespace

void BuildRoadLabel(RoadLabelContext& context, LabelRecord& record, const ShapeElementRef& element, i32 level)
{
    (void)level;
    Frame frame;
    if (!StartLabel(frame, record, element, context.text))
        return;
    CVector3 anchor;
    if (!LabelAnchor(element, anchor))
        return;
    bool byMarker = false;
    PlaceRoadLabelAt(context, record, element, frame, context.text, anchor, byMarker);
    if (!byMarker)
        return;
    for (const RoadAnchor& other : OtherAnchors(element))
    {
        PlaceRoadLabelAt(context, record, element, frame, context.text, other.at, byMarker);
        if (!byMarker)
            return;
    }
}

namespace
{
// BuildRoadLineLabel at one anchor on the segment a-b; byMarker tells that a
// marker's cells refused it.
i32 PlaceRoadLineLabelAt(LabelRecord& record, const ShapeElementRef& element, const Frame& frame, const CStr& name,
                         const CVector3& a, const CVector3& b, const CVector3& anchor, bool& byMarker)
{
    byMarker = false;
    SetAnchor(record, anchor, *frame.camera);
    const CFixed k = LabelScale(*frame.camera, kRoadLabelScale, kRoadUnfollowed);

    LabelPoint pa;
    LabelPoint pb;
    LabelPoint pm;
    if (!ProjectLabelPoint(a, pa) || !ProjectLabelPoint(b, pb))
        return kLineLabelNotBuilt;
    bool cached = false;
    if (!ProjectLabel(record, anchor, pm, cached))
        return kLineLabelNotBuilt;

    const u32 classWord = element.cell->GetElement(element.element).attributes;
    const TextStyle& style = TextStyleAt(*frame.sheet, classWord);
    const CFixed q = FixedShiftRight(style.size, 5) * k;
    const CFixed e = style.height * k * kHeightShare;
    const CFixed h = e + style.frameSize;
    if (CellTakenAt(pm.screen))
    {
        byMarker = MarkerAt(pm.screen);
        record.items.clear();
        return kLineLabelRefused;
    }

    // Reading direction d, turned to read left to right, and the normal n
    // toward the bottom of the text.
    CVector3 d = FxVec3Normalized(pb.screen - pa.screen);
    CVector3 n;
    if (d.x <= kVerticalLimit && -d.x <= kVerticalLimit)
    {
        d = CVector3(CFixed(), CFixed::FromInt(1), d.z);
        n = CVector3(CFixed::FromInt(-1), CFixed(), CFixed());
    }
    else
    {
        if (d.x.raw < 0)
            d = CVector3(-d.x, -d.y, -d.z);
        n = CVector3(-d.y, d.x, CFixed());
    }
    const CFixed w = MeasureLabelText(name, style.size, k);
    const CVector3 start = pm.screen - FxVec3Scaled(d, FixedShiftRight(w, 1));
    const CVector3 across = FxVec3Scaled(n, h);

    if (g_labelGrid.HasArrays())
    {
        // Every cell under the text's top, middle and bottom line, 5 pixels
        // apart; cells beside the grid do not count.
        std::vector<std::pair<i32, i32>> cells;
        const CFixed limit = w + q * CFixed::FromInt(8);
        for (CFixed s; s <= limit; s += CFixed::FromInt(kWalkStep))
        {
            const CVector3 t = start + FxVec3Scaled(d, s);
            for (const CVector3& p : {t - across, t, t + across})
            {
                const i32 column = LabelGrid::CellOf(p.x);
                const i32 row = LabelGrid::CellOf(p.y);
                if (!g_labelGrid.Contains(column, row))
                    continue;
                if (g_labelGrid.IsTaken(column, row))
                {
                    byMarker = g_labelGrid.IsMarker(column, row);
                    record.items.clear();
                    return kLineLabelRefused;
                }
                cells.emplace_back(column, row);
            }
        }
        if (cells.empty())
            return kLineLabelOffGrid;
        for (const auto& [column, row] : cells)
            g_labelGrid.Take(column, row);
    }
    if (cached)
        return kLineLabelShown;

    u32 colour = style.color;
    if (classWord & kFerryMark)
        colour = TintLineFerryColour(colour);
    const CVector3 along = FxVec3Scaled(d, w);
    const CVector3 corners[4] = {WindowPoint(start - across), WindowPoint(start - across + along),
                                 WindowPoint(start + across), WindowPoint(start + across + along)};
    AppendQuad(record, corners, kStyleRaisedText, colour, 0, 255, name);
    return kLineLabelShown;
}
} // namespace

i32 BuildRoadLineLabel(CStr& text, LabelRecord& record, const ShapeElementRef& element, i32 level)
{
    (void)level;
    Frame frame;
    if (!StartLabel(frame, record, element, text))
        return kLineLabelNotBuilt;
    const u32 count = element.cell->GetPartPointCount(element.element, 0);
    const MapPoint* points = element.cell->GetPartPoints(element.element, 0);
    if (count < 2 || !points)
        return kLineLabelTooShort;

    // The longest segment of part 0; its middle is the anchor.
    CVector3 a;
    CVector3 b;
    LongestSegment(points, count, a, b);
    bool byMarker = false;
    i32 result = PlaceRoadLineLabelAt(record, element, frame, text, a, b, Midpoint(a, b), byMarker);
    if (!byMarker)
        return result;
    for (const RoadAnchor& other : OtherAnchors(element))
    {
        result = PlaceRoadLineLabelAt(record, element, frame, text, other.a, other.b, other.at, byMarker);
        if (!byMarker)
            break;
    }
    return result;
}

void BuildPointLabel(CStr& text, LabelRecord& record, const ShapeElementRef& element, i32 level)
{
    (void)level;
    Frame frame;
    if (!StartLabel(frame, record, element, text))
        return;
    const CStr& name = text;
    CVector3 anchor;
    if (!FirstPoint(element, anchor))
        return;
    SetAnchor(record, anchor, *frame.camera);
    if (frame.camera->GetEyeDistance() > kPointLabelMaxEye)
    {
        record.items.clear();
        return;
    }
    const CFixed k = gFrameLabelScale * kPointLabelScale;
    LabelPoint at;
    bool cached = false;
    if (!ProjectLabel(record, anchor, at, cached))
        return;

    const u32 classWord = element.cell->GetElement(element.element).attributes;
    const TextStyle& style = TextStyleAt(*frame.sheet, classWord);
    const CFixed s = style.size * k;
    const CFixed e = style.height * k * kHeightShare;
    const CFixed h = style.frameSize + e;
    const CFixed w = MeasureLabelText(name, style.size, k);
    const CFixed x = at.screen.x;
    const CFixed y = at.screen.y;
    const CFixed halfSize = FixedShiftRight(s, 1);
    if (g_labelGrid.PlaceBox(x - s - halfSize, y - h, x + halfSize, y + h) != LabelGrid::BoxResult::Placed)
    {
        record.items.clear();
        return;
    }
    if (cached)
        return;
    AppendTextBox(record, name, x - halfSize, y - h, x - halfSize + w, y + h, at.screen.z, style.color, 255);
}
