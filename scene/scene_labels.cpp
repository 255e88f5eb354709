// The generator's labels and overlays: which element, favourite or stretch
// of route goes into which record of which layer, and which cached label is
// reused. The builders (draw_list_builders.cpp) fill the records.
#include "scene/geo_object_generator.h"

#include "mapdata/shape_format.h"
#include "render/map_renderer.h"
#include "render/overlay_sources.h"
#include "render/traffic_store.h"
#include "scene/draw_list_builders.h"
#include "scene/fx_geometry.h"
#include "scene/label_grid.h"
#include "scene/style_sheet.h"
#include "scene/view_camera.h"

#include <algorithm>
#include <cmath>

namespace
{
// A label cache holding more than this many entries drops those not seen.
constexpr size_t kLabelCacheKeep = 49;
// Traffic markers and road labels by level.
constexpr u32 kTrafficMaxLevel = 3;
// Compared with >=, so the class named here is the first one dropped: at level 1 class 6 still
// gets a label and 7 does not, at level 2 class 4 does and 5 does not.
constexpr u32 kRoadLabelMaxClassLevel1 = 7;
constexpr u32 kRoadLabelMaxClassLevel2 = 5;
// Unlike the two limits above, this one is inclusive and is compared with the whole attribute
// word, not the masked class: at level 4 the words 0 to 2 pass and 3 is skipped.
constexpr u32 kRoadLabelMaxWordLevel4 = 2;
// Roads of this class word get no label; below the other, labels are boxed.
constexpr u32 kUnlabelledRoadWord = 9;
// Words 0 and 1 are boxed in both modes; in 3-D the word does not matter, because every road label
// is boxed there.
constexpr u32 kBoxedRoadWordBelow = 2;
// The route window's margin, in points.
constexpr i32 kRouteMargin = 50;

// The layer helpers index m_drawLists without a check of their own, so each public builder tests
// this first and returns when the renderer's layers are not set up.
bool HasLayers(const CMapRenderer& renderer)
{
    return renderer.m_drawLists.size() >= kDrawLayerCount;
}

// Looking a key up creates an empty record when there is none. Call it only once it is certain
// that something will be drawn, and after HasLayers has passed. The same id, class word and
// distance lead to the same record.
LabelRecord& LayerRecord(CMapRenderer& renderer, u32 layer, u32 id, u32 classWord, CFixed distance)
{
    return renderer.m_drawLists[layer][MakeLayerKey(id, classWord, distance)];
}

ShapeElementInfo Info(const ShapeElementRef& e)
{
    return e.cell->GetElement(e.element);
}

// Without a camera the answer is 2-D.
bool IsThreeD(const CViewCamera* camera)
{
    return camera && camera->GetMode() == 1;
}

// Builds or rebuilds the cached label of id with build(record). A new record
// with entries joins the cache; a cached one without entries leaves it. The
// cached record when it has entries, else null.
template <class Build>
LabelRecord* UpdateCachedLabel(std::map<u32, LabelRecord>& cache, u32 id, Build&& build)
{
    auto it = cache.find(id);
    if (it == cache.end())
    {
        // Built outside the cache first, so that a label without entries never gets into it.
        LabelRecord record;
        build(record);
        if (!record.HasEntries())
            return nullptr;
        // Map nodes do not move, so the returned pointer outlives later insertions; it ends when
        // this entry is erased, here or by PruneLabelCache.
        it = cache.emplace(id, std::move(record)).first;
        return &it->second;
    }
    // A cached record is handed to build as it stands, with what the last pass left in it, which
    // is how a label can be reused instead of made from nothing.
    build(it->second);
    if (!it->second.HasEntries())
    {
        cache.erase(it);
        return nullptr;
    }
    return &it->second;
}

// The cached label of an element through UpdateCachedLabel; one with
// entries is marked seen and copied into the layer under (id, class word,
// camera distance). The cached record when it has entries, else null.
template <class Build>
const LabelRecord* PlaceCachedLabel(CMapRenderer& renderer, u32 layer, std::map<u32, LabelRecord>& cache,
                                    std::set<u32>& seen, const ShapeElementInfo& info, Build&& build)
{
    // The cache is keyed by segmentLink alone, so elements that share a link also share one cached
    // label, and the later one rebuilds what the earlier one left.
    const LabelRecord* record = UpdateCachedLabel(cache, info.segmentLink, build);
    if (!record)
        return nullptr;
    // Without this mark PruneLabelCache would treat the label as gone from the view and could drop
    // it.
    seen.insert(info.segmentLink);
    // The layer gets a copy while the cache keeps its own. The key uses the record's camera
    // distance, so this has to follow the build.
    LayerRecord(renderer, layer, info.segmentLink, info.attributes, record->cameraDistance) = *record;
    return record;
}

// The length of a shown label on the screen: the diagonal of its items'
// bounds (window pixels).
double LabelLength(const LabelRecord& record)
{
    // The bounds start inside out, so the first vertex replaces all four. With no vertices x1
    // stays below x0 and the length is 0. Bounds of 30 by 40 pixels give 50.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const CDrawItem& item : record.items)
        for (u32 i = 0; i < item.VertexCount(); ++i)
        {
            const CVector3& v = item.Vertices()[i];
            x0 = std::min(x0, v.x.ToDouble());
            x1 = std::max(x1, v.x.ToDouble());
            y0 = std::min(y0, v.y.ToDouble());
            y1 = std::max(y1, v.y.ToDouble());
        }
    return x1 >= x0 ? std::hypot(x1 - x0, y1 - y0) : 0;
}

// Up to 49 entries stay even when unseen, so a label that leaves the view briefly keeps its
// record. From 50 on every unseen entry goes, not just the surplus. Call it after the whole pass,
// when seen is complete.
void PruneLabelCache(std::map<u32, LabelRecord>& cache, const std::set<u32>& seen)
{
    if (cache.size() <= kLabelCacheKeep)
        return;
    std::erase_if(cache, [&](const auto& entry) { return !seen.count(entry.first); });
}

// The "tmc" picture of a traffic event code.
const CStr& TrafficIconName(const TmcStyle& tmc, i32 code)
{
    // Codes not listed, such as 2 or 4, fall to the caution picture, so every event has one.
    switch (code)
    {
    case 1:
    case 20:
        return tmc.jam;
    case 3:
        return tmc.accident;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
        return tmc.roadworks;
    default:
        return tmc.caution;
    }
}

// Point index of the element, counted from the first point of part 0 on
// through its parts; false past its last point.
bool ElementPointAt(const ShapeElementRef& e, u32 index, MapPoint& out)
{
    // Walks the parts and takes each part's count off the index until it falls inside one. With
    // parts of 3 and 4 points, index 5 becomes point 2 of part 1, and index 7 is past the end.
    const u32 parts = e.cell->GetElementPartCount(e.element);
    for (u32 k = 0; k < parts; ++k)
    {
        const u32 count = e.cell->GetPartPointCount(e.element, k);
        if (index < count)
        {
            const MapPoint* points = e.cell->GetPartPoints(e.element, k);
            if (!points)
                return false;
            out = points[index];
            return true;
        }
        index -= count;
    }
    return false;
}

int CompareNames(const ShapeElementRef& a, const ShapeElementRef& b)
{
    return a.cell->GetElementName(a.element).Compare(b.cell->GetElementName(b.element));
}

// The same short name: equal lengths and texts.
bool SameShortName(const ShapeElementRef& a, const ShapeElementRef& b)
{
    // Two empty short names also count as the same.
    const CStr& x = a.cell->GetElementShortName(a.element);
    const CStr& y = b.cell->GetElementShortName(b.element);
    return x.GetLength() == y.GetLength() && x.Compare(y) == 0;
}
} // namespace

// A strict order for sorting: larger attribute words first, then names in descending order, then
// the smaller segmentLink. The link settles ties, so the order does not hang on how the cells
// delivered the elements.
bool CompareLabelOrder(const ShapeElementRef& a, const ShapeElementRef& b)
{
    const ShapeElementInfo x = Info(a);
    const ShapeElementInfo y = Info(b);
    if (x.attributes != y.attributes)
        return x.attributes > y.attributes;
    const int names = CompareNames(a, b);
    if (names != 0)
        return names > 0;
    return x.segmentLink < y.segmentLink;
}

// Here the smaller class comes first, the reverse of CompareLabelOrder, and only the masked class
// bits count; roads that differ in other attribute bits alone are ordered by name. The name and
// link rules are the same.
bool CompareRoadLabelOrder(const ShapeElementRef& a, const ShapeElementRef& b)
{
    const ShapeElementInfo x = Info(a);
    const ShapeElementInfo y = Info(b);
    const u32 classA = x.attributes & kRoadClassMask;
    const u32 classB = y.attributes & kRoadClassMask;
    if (classA != classB)
        return classA < classB;
    const int names = CompareNames(a, b);
    if (names != 0)
        return names > 0;
    return x.segmentLink < y.segmentLink;
}

// Sorts the current elements into layers in a fixed order: traffic markers and icons first, then
// settlement, road and, at level 0, point labels. Only the label elements are gathered when labels
// are off, or when the layers, the sheet or the camera are missing.
void CGeoObjectGenerator::BuildDrawLists(CMapView* view, CMapRenderer& renderer)
{
    (void)view;
    const u32 level = m_currentLevel;
    m_pointLabelElements.clear();
    if (level == 0)
    {
        // Scans the cells themselves rather than m_current.elements, and only at level 0; at other
        // levels the list stays empty.
        for (const auto& [id, scene] : m_current.cells)
        {
            const CShapeCell* cell = scene.cell.Get();
            for (u32 n = 0; n < cell->GetElementCount(); ++n)
                if (cell->GetElementClass(n) == kShapeLabelClass)
                    m_pointLabelElements.push_back({cell, n});
        }
    }
    if (!m_labelsEnabled || !HasLayers(renderer))
        return;
    // The sheet and the camera are those published for the frame. Both are read once, so the
    // checks below hold for the rest of the method.
    CStyleSheet* sheet = gFrameStyleSheet.load(std::memory_order_acquire);
    const CViewCamera* camera = gFrameCamera.load(std::memory_order_acquire);
    if (!sheet || !camera)
        return;

    gFrameLabelScale = renderer.m_labelScale;
    renderer.SaveProjection();
    // Boxes of an earlier pass must go before the arrow, the markers and the favourites reserve
    // theirs; a reset further down would lose those reservations.
    ResetLabelGrid();
    // The labels keep clear of the vehicle arrow.
    CVector3 arrow[4];
    if (renderer.VehicleArrowCorners(*sheet, arrow))
        ReserveLabelBox(arrow, 4);

    ITrafficMessageStore* traffic = renderer.m_pTrafficStore.load();
    // Shown at levels 0 to 2 only, in store mode 0 or 2. The null test comes first because the
    // other conditions call the store.
    const bool showTraffic = traffic && level < kTrafficMaxLevel &&
                             (traffic->GetMode() == 0 || traffic->GetMode() == 2) && traffic->IsEnabled() &&
                             traffic->IsReceiving();
    std::vector<ShapeElementRef> roads;
    std::vector<ShapeElementRef> settlements;
    for (const ShapeElementRef& element : m_current.elements)
    {
        const ShapeElementInfo info = Info(element);
        // Points of interest get their icon at once, while roads and settlements are only
        // collected, since their labels depend on sorting and on the boxes reserved after this
        // loop.
        switch (info.elementClass)
        {
        case kShapeRoadClass:
        {
            bool found = false;
            // An event counts only when the code is not -1 and found is set. With traffic off the
            // store is not asked and -1 skips the marker.
            const i32 code = showTraffic ? traffic->LookupEvent(info.value, found) : -1;
            if (code != -1 && found)
            {
                const u32 points = element.cell->GetPartPointCount(element.element, info.partCount / 2u);
                MapPoint at;
                if (points != 0 && ElementPointAt(element, points / 2, at))
                {
                    // The key carries the element's segmentLink, while record.id carries the value
                    // the event was looked up with. The id is set after the marker is built, so
                    // the builder cannot replace it.
                    LabelRecord& record = LayerRecord(renderer, kLayerTraffic, info.segmentLink, 0, CFixed());
                    BuildTrafficMarker(record, CGeoPoint(at.y, at.x), TrafficIconName(sheet->GetTmc(), code));
                    record.id = info.value;
                }
            }
            const u32 roadClass = info.attributes & kRoadClassMask;
            // This break leaves the switch, after the traffic step: a road too minor for a label
            // at this level still keeps its marker.
            if ((level == 1 && roadClass >= kRoadLabelMaxClassLevel1) ||
                (level == 2 && roadClass >= kRoadLabelMaxClassLevel2))
                break;
            roads.push_back(element);
            break;
        }
        case kShapePoiClass:
            // The category is tested before LayerRecord is called, which would otherwise leave an
            // empty record for a hidden category.
            if (m_shownCategories.count(info.attributes))
                BuildPlaceIcon(LayerRecord(renderer, kLayerPoiIcons, info.segmentLink, info.attributes, CFixed()),
                               element);
            break;
        case kShapeSettlementClass:
            settlements.push_back(element);
            break;
        default:
            break;
        }
    }

    // The traffic markers and favourites come before the labels, which keep
    // clear of them.
    for (const FavoriteHit& favourite : m_viewFavorites)
        if (favourite.shown)
            BuildFavoriteIcon(LayerRecord(renderer, kLayerFavourites, static_cast<u32>(favourite.id), 0, CFixed()),
                              favourite, m_favorites);
    // Reads the finished records back and reserves the bounds of each item, so this must run after
    // both layers are filled and before the first label is placed.
    for (u32 layer : {kLayerTraffic, kLayerFavourites})
        for (const auto& [key, record] : renderer.m_drawLists[layer])
            for (const CDrawItem& item : record.items)
                ReserveLabelBox(item.Vertices(), item.VertexCount());

    // Settlements, the largest first.
    std::stable_sort(settlements.begin(), settlements.end(), CompareLabelOrder);
    // Each label cache has its own set of seen links, as PruneLabelCache compares one cache with
    // one set.
    std::set<u32> seen;
    for (const ShapeElementRef& element : settlements)
    {
        PlaceCachedLabel(renderer, kLayerSettlements, m_settlementLabels, seen, Info(element), [&](LabelRecord& r) {
            PlaceLabelContext context;
            context.lowResolution = m_lowResolution;
            BuildPlaceLabel(context, r, element, static_cast<i32>(level));
        });
    }
    PruneLabelCache(m_settlementLabels, seen);

    PlaceRoadLabels(renderer, roads, level);
    if (level == 0)
        PlacePointLabels(renderer, m_pointLabelElements, 0);
}

// Works in passes: drop roads that cannot be labelled, sort the rest, move those of the last pass
// to the front, then place them one by one. Each placed road limits the later ones, so the order
// decides which label wins. An early return leaves the remembered order as it was.
void CGeoObjectGenerator::PlaceRoadLabels(CMapRenderer& renderer, const std::vector<ShapeElementRef>& roads,
                                          u32 level)
{
    gFrameLabelScale = renderer.m_labelScale;
    renderer.m_labelFlag = 0;
    if (!HasLayers(renderer))
        return;
    const CViewCamera* camera = gFrameCamera.load(std::memory_order_acquire);
    const bool threeD = IsThreeD(camera);

    std::vector<ShapeElementRef> sorted;
    sorted.reserve(roads.size());
    for (const ShapeElementRef& road : roads)
    {
        if (level == 4 && Info(road).attributes > kRoadLabelMaxWordLevel4)
            continue;
        // In 3-D a road whose anchor does not project to the screen is left out before sorting. It
        // also loses its turn, since the new order is made only from the roads kept here.
        if (threeD)
        {
            CVector3 anchor;
            if (!LabelAnchor(road, anchor) || !renderer.ProjectToScreen(anchor.x, anchor.y, anchor.z))
                continue;
        }
        sorted.push_back(road);
    }
    std::stable_sort(sorted.begin(), sorted.end(), CompareRoadLabelOrder);

    // The roads labelled last time keep their turn, so labels stay put
    // while the view moves; the others follow in order.
    std::vector<ShapeElementRef> order;
    order.reserve(sorted.size());
    std::vector<u8> taken(sorted.size(), 0);
    // A multimap, because several elements can carry one segmentLink; all of them move forward
    // together, in their sorted order.
    std::multimap<u32, size_t> byId;
    for (size_t i = 0; i < sorted.size(); ++i)
        byId.emplace(Info(sorted[i]).segmentLink, i);
    // With A, B, C, D sorted and C, A remembered, the order becomes C, A, B, D. Remembered links
    // no longer present are passed over, and the taken marks keep a link listed twice from adding
    // its roads twice.
    for (u32 id : m_previousRoadOrder)
    {
        const auto [from, to] = byId.equal_range(id);
        for (auto it = from; it != to; ++it)
            if (!taken[it->second])
            {
                taken[it->second] = 1;
                order.push_back(sorted[it->second]);
            }
    }
    for (size_t i = 0; i < sorted.size(); ++i)
        if (!taken[i])
            order.push_back(sorted[i]);

    // A street is labelled once per class word and short name; and two
    // shown labels of one name (a street whose parts differ in class) stand
    // at least a label's length apart: their anchors at least twice the
    // length of the one shown first.
    struct ShownLabel
    {
        ShapeElementRef road;
        CVector3 screen;
        double length;
    };
    // placed feeds the test for repeated names and shown the test for distance. They differ
    // because a road can count as placed without a visible label.
    std::vector<ShapeElementRef> placed;
    std::vector<ShownLabel> shown;
    std::vector<u32> newOrder;
    std::set<u32> seen;
    // Compares the whole attribute word, so pieces of one street with different words both pass
    // and are left to isCrowded.
    const auto isDuplicate = [&](const ShapeElementRef& road, u32 classWord) {
        for (const ShapeElementRef& other : placed)
            if (Info(other).attributes == classWord && SameShortName(other, road))
                return true;
        return false;
    };
    // Also fills screen with the anchor's pixel position. Without an anchor or a screen point the
    // road is not crowded, and the builder decides. After a shown label 80 pixels long, another of
    // the same short name is refused nearer than 160 pixels.
    const auto isCrowded = [&](const ShapeElementRef& road, bool alongRoad, CVector3& screen) {
        CVector3 anchor;
        if (!RoadLabelAnchor(road, alongRoad, anchor) || !LabelScreenPoint(anchor, screen))
            return false;
        for (const ShownLabel& other : shown)
            if (std::hypot((screen.x - other.screen.x).ToDouble(), (screen.y - other.screen.y).ToDouble()) <
                    2 * other.length &&
                SameShortName(other.road, road))
                return true;
        return false;
    };
    for (const ShapeElementRef& road : order)
    {
        const ShapeElementInfo info = Info(road);
        const u32 classWord = info.attributes;
        const u32 id = info.segmentLink;
        if (classWord == kUnlabelledRoadWord || isDuplicate(road, classWord))
            continue;
        // The choice also picks the anchor: isCrowded asks for the one along the road when the
        // label is not boxed.
        const bool boxed = classWord < kBoxedRoadWordBelow || threeD;
        CVector3 screen;
        if (isCrowded(road, !boxed, screen))
            continue;
        if (boxed)
        {
            const LabelRecord* labelled =
                PlaceCachedLabel(renderer, kLayerBoxedLabels, m_roadLabels, seen, info, [&](LabelRecord& r) {
                    RoadLabelContext context;
                    context.threeD = threeD ? 1 : 0;
                    BuildRoadLabel(context, r, road, static_cast<i32>(level));
                });
            // A boxed label without entries is not added to placed, so another piece of the same
            // street may still get one.
            if (!labelled)
                continue;
            placed.push_back(road);
            // Where it stands: its anchor may have moved off a marker.
            LabelScreenPoint(labelled->anchor, screen);
            shown.push_back({road, screen, LabelLength(*labelled)});
            newOrder.push_back(id);
        }
        else
        {
            // Labels along the road are made anew every time.
            LabelRecord record;
            CStr text;
            // A result other than shown adds nothing to the layer, but the road still enters
            // placed and the new order: further pieces with the same word and short name are not
            // tried in this pass.
            if (BuildRoadLineLabel(text, record, road, static_cast<i32>(level)) == kLineLabelShown)
            {
                LayerRecord(renderer, kLayerRoadLabels, id, classWord, record.cameraDistance) = record;
                LabelScreenPoint(record.anchor, screen);
                shown.push_back({road, screen, LabelLength(record)});
            }
            placed.push_back(road);
            newOrder.push_back(id);
        }
    }
    // Replaced only after the loop, as the order of this pass was made from the old list.
    m_previousRoadOrder = std::move(newOrder);
    // Only boxed labels are marked seen. A road that changes to a label along its line leaves its
    // old entry unseen, to be dropped once the cache grows past its limit.
    PruneLabelCache(m_roadLabels, seen);
}

// Each label stands at the first point of its element's part 0; elements without points or off the
// screen are skipped and not marked seen. The records share the boxed layer with road labels but
// have a cache of their own.
void CGeoObjectGenerator::PlacePointLabels(CMapRenderer& renderer, const std::vector<ShapeElementRef>& labels,
                                           u32 level)
{
    if (!HasLayers(renderer))
        return;
    std::set<u32> seen;
    for (const ShapeElementRef& element : labels)
    {
        const MapPoint* points = element.cell->GetPartPoints(element.element, 0);
        if (!points || element.cell->GetPartPointCount(element.element, 0) == 0)
            continue;
        const CVector3 p = MapPointToScene(points[0]);
        if (!renderer.ProjectToScreen(p.x, p.y, p.z))
            continue;
        PlaceCachedLabel(renderer, kLayerBoxedLabels, m_pointLabels, seen, Info(element), [&](LabelRecord& r) {
            CStr text;
            BuildPointLabel(text, r, element, static_cast<i32>(level));
        });
    }
    PruneLabelCache(m_pointLabels, seen);
}

// ---- The route layer -------------------------------------------------------

void CGeoObjectGenerator::SetRoutePolyline(const std::vector<CVector3>& polyline)
{
    m_routePolyline = polyline;
    // Removes only neighbouring repeats, which would make stretches of no length: A, A, B, A
    // becomes A, B, A, so a route may still pass a point twice. The window is not reset here;
    // UpdateRouteWindow fits its indices to the new length.
    m_routePolyline.erase(std::unique(m_routePolyline.begin(), m_routePolyline.end()), m_routePolyline.end());
}

// The level comes from the camera's eye distance, not from m_currentLevel. The window is updated
// even for a route too short to draw, so it does not keep indices of an earlier one.
void CGeoObjectGenerator::BuildRouteList(CMapRenderer& renderer)
{
    const CViewCamera* camera = gFrameCamera.load(std::memory_order_acquire);
    if (!camera || !HasLayers(renderer))
        return;
    const i32 level = ZoomLevelForDistance(camera->GetEyeDistance());
    UpdateRouteWindow(level);
    if (m_routePolyline.size() < 2)
        return;
    // The window's last index is inclusive, hence the added one. The fixed key gives the route a
    // single record.
    BuildRouteLine(LayerRecord(renderer, kLayerRoute, 0, 0, CFixed()), m_routePolyline, m_routeWindowFirst,
                   m_routeWindowLast + 1, level);
}

// Sets the inclusive index range of the route to draw, or -1 and -1 without a camera or points. It
// first tries to move the old range on, which avoids testing the whole route, and otherwise
// searches from the start.
void CGeoObjectGenerator::UpdateRouteWindow(i32 level)
{
    const CViewCamera* camera = gFrameCamera.load(std::memory_order_acquire);
    const i32 n = static_cast<i32>(std::min<size_t>(m_routePolyline.size(), 0x7FFFFFFF));
    if (!camera || n == 0)
    {
        m_routeWindowFirst = -1;
        m_routeWindowLast = -1;
        return;
    }
    const auto visible = [&](i32 i) { return camera->IsPointVisible(m_routePolyline[static_cast<size_t>(i)]); };
    i32& first = m_routeWindowFirst;
    i32& last = m_routeWindowLast;

    // While the camera follows, the window moves on from where it was.
    if (first != -1 && last != -1 && camera->GetFollowing() != 0)
    {
        // The route may have become shorter since the last call, so both ends are clamped before
        // they are used as indices.
        first = std::min(first, n - 1);
        last = std::min(last, n - 1);
        i32 seen = -1;
        for (i32 i = std::max(first, 0); i <= last; ++i)
            if (visible(i))
            {
                seen = i;
                break;
            }
        if (seen != -1)
        {
            // Grows from the seen point in both directions until a hidden point, then takes one
            // more. With points 10 to 20 of a long route visible, j stops at 9 and k at 21, giving
            // 8 to 22. Only this one visible run is covered.
            i32 j = seen - 1;
            while (j >= 0 && visible(j))
                --j;
            first = std::max(j - 1, 0);
            i32 k = seen + 1;
            while (k < n && visible(k))
                ++k;
            // Near the end there is no further point to take: k may equal n, so the last index is
            // used.
            last = k + 1 < n ? k + 1 : std::min(k, n - 1);
            return;
        }
    }

    first = -1;
    last = -1;
    if (level <= 0)
    {
        // Every point: from the one before the first visible run to the one
        // after the last (the last point when a run reaches the end).
        bool inRun = false;
        // With 5 to 7 and 12 to 14 of 20 points visible, first becomes 4 and last moves from 8 to
        // 15, so the hidden stretch between the runs is included.
        for (i32 i = 0; i < n; ++i)
        {
            const bool v = visible(i);
            if (v && !inRun && first == -1)
                first = std::max(i - 1, 0);
            if (!v && inRun)
                last = i;
            inRun = v;
        }
        if (inRun)
            last = n - 1;
    }
    else
    {
        // Tests fewer points the farther out the view is: every 8th at level 3, every 16th at
        // level 4, every 40th at level 5. A visible run between two samples can go unnoticed.
        const i32 stride = level <= 4 ? 1 << level : level * 8;
        for (i32 i = 0; i < n; i += stride)
            if (visible(i))
            {
                if (first == -1)
                    first = i;
                last = i;
            }
        if (first != -1 && last != -1)
        {
            // Makes up for the coarse steps at both ends. With a stride of 8 and points 5 to 18
            // visible, the samples find 8 and 16, and this widens them to 5 and 18.
            while (first > 0 && visible(first - 1))
                --first;
            while (last < n - 1 && visible(last + 1))
                ++last;
        }
    }
    if (last < first)
        last = n - 1;
    // Both ends are still -1 when nothing was seen, so the one test covers that case too.
    if (first == last)
    {
        // Nothing (or one point) seen: the point nearest the camera's target.
        const CVector3& target = camera->GetTarget();
        i32 nearest = 0;
        CFixed best = FxVec3Distance(m_routePolyline[0], target);
        for (i32 i = 1; i < n; ++i)
        {
            const CFixed d = FxVec3Distance(m_routePolyline[static_cast<size_t>(i)], target);
            // Strictly nearer, so of two points equally far the earlier one stays.
            if (d < best)
            {
                best = d;
                nearest = i;
            }
        }
        first = std::max(nearest - 1, 0);
        last = std::min(nearest + 1, n - 1);
    }
    // Applies to the full search only; the moved window above has already returned. In a route of
    // 100 points, 39 to 41 becomes 0 to 91, clamped at the start.
    first = std::max(first - kRouteMargin, 0);
    last = std::min(last + kRouteMargin, n - 1);
}
