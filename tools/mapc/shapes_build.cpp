/*
 * Turns one region's roads, areas, railways, rivers and points into shape cells, level by level,
 * and hands them to a ShapesWriter. For each level CollectItems builds weighted, anchored items,
 * CutCells groups them into cells with a kd split, and WriteShapesRegion passes the cells on.
 * Level 0 also numbers the planned links: a shape id follows from the cell's index and the
 * element's place in it, so both orders must stay the same from the cut to the writer. An element
 * belongs to one region, chosen by its first point, or for level-0 drivable roads by the cell of
 * the link.
 */
#include "tools/mapc/shapes_build.h"

#include "mapdata/shape_format.h"
#include "tools/mapc/geometry.h"
#include "tools/mapc/link_attributes.h"
#include "tools/mapwrite/shapes_writer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Parts and points of one area element; larger areas become several.
constexpr size_t kMaxElementParts = 512;
// A limit for packing, not for cutting polygons: AddAreaItems never divides a part, while
// AddLineItems does divide a line at this count.
constexpr size_t kMaxElementPoints = 4096;
// Rings this long are thinned to the stored resolution before cutting.
constexpr size_t kLongRing = 4000;

// One element on its way into a cell. Only the anchor and the byte estimate steer the cut, so an
// element lies whole in one cell even where its points reach beyond it.
struct Item
{
    ShapeElementDesc desc;
    MapPoint anchor;
    uint64_t bytes = 0;
    int64_t link = -1; // the planned link a level-0 road element draws
};

// The most important road class drawn at each level.
uint16_t MaxRoadClass(uint32_t level)
{
    // Class numbers grow as roads matter less, so each entry is the largest number still drawn. At
    // level 6 kRoadSecondary passes the test in CollectItems and kRoadTertiary is skipped.
    static constexpr uint16_t kMax[] = {kRoadPath, kRoadPath, kRoadPath, kRoadResidential, kRoadTertiary,
                                        kRoadTertiary, kRoadSecondary, kRoadSecondary, kRoadPrimary, kRoadTrunk};
    return kMax[std::min<uint32_t>(level, kTopShapeLevel)];
}

// Map units of one stored unit at a level: points keep 5 + level bits less.
int64_t Resolution(uint32_t level)
{
    // Level 0 gives 32 map units, level 3 gives 256 and level 9 gives 16384. CollectItems uses the
    // same value as its thinning tolerance, since finer detail would be lost in storage.
    return int64_t(1) << (5 + level);
}

uint64_t EstimateBytes(const ShapeElementDesc& d)
{
    // Three bytes per UTF-16 unit is the most UTF-8 can need, so names are counted high. The sum
    // is only a weight for KdSplit; nothing relies on it being exact.
    uint64_t bytes = kShapeElemRecordSize + 2 + 3 * d.name.size();
    for (const auto& part : d.parts)
        bytes += kShapePartSize + kShapePointSize * part.size();
    return bytes;
}

MapLine ToLine(const std::vector<OsmPosition>& points)
{
    MapLine line;
    line.reserve(points.size());
    for (const OsmPosition& p : points)
        line.push_back(ToMapUnits(p));
    return line;
}

MapLine RoadLine(const OsmModel& model, const OsmRoad& road, uint32_t first, uint32_t last)
{
    // Both ends are included, so neighbouring links that share a junction node both draw it and no
    // gap appears. Nodes 2 to 5 give four points.
    MapLine line;
    for (uint32_t i = first; i <= last; i++)
        line.push_back(ToMapUnits(model.nodes[road.nodes[i]].pos));
    return line;
}

uint8_t DirectionCode(const OsmRoad& road)
{
    // Tested before the one-way tag, so a one-way street of this kind is still banned in both
    // directions.
    if (!road.drivable && road.roadClass == kRoadTrack)
        return kShapeDirBanned; // pedestrian streets
    switch (road.oneway)
    {
    case OsmOneway::Forward:
        return kShapeDirForward;
    case OsmOneway::Backward:
        return kShapeDirBackward;
    default:
        return kShapeDirBoth;
    }
}

uint16_t SettlementSize(const OsmPlace& place)
{
    // A known population wins over the kind and is stored in thousands: 45,000 gives 45, anything
    // below 1000 gives 0, and the cap keeps the value within 16 bits. The fixed sizes below serve
    // only places without a population.
    if (place.population)
        return static_cast<uint16_t>(std::min<uint32_t>(place.population / 1000, 0xFFFF));
    switch (place.kind)
    {
    case OsmPlaceKind::City:
        return 100;
    case OsmPlaceKind::Town:
        return 20;
    case OsmPlaceKind::Suburb:
        return 5;
    case OsmPlaceKind::Village:
        return 1;
    default:
        return 0;
    }
}

uint32_t TopLevelOf(OsmPlaceKind kind)
{
    // The coarsest level a place still appears at; CollectItems draws it there and at every finer
    // level written.
    switch (kind)
    {
    case OsmPlaceKind::City:
        return kTopShapeLevel;
    case OsmPlaceKind::Town:
        return 7;
    case OsmPlaceKind::Village:
        return 5;
    case OsmPlaceKind::Suburb:
        return 4;
    default:
        return 3;
    }
}

// Convex parts as elements of at most kMaxElementParts parts and
// kMaxElementPoints points.
void AddAreaItems(std::vector<Item>& items, const ShapeElementDesc& base, const std::vector<MapLine>& parts)
{
    // One item is reused for all elements. flush pushes a copy and clears only the parts, so the
    // class, name and other base fields carry over to the next element.
    Item item;
    item.desc = base;
    size_t points = 0;
    auto flush = [&] {
        if (item.desc.parts.empty())
            return;
        // Each element takes its own first point as anchor, so the pieces of one large area can
        // land in different cells. Parts must therefore hold at least one point.
        item.anchor = item.desc.parts[0][0];
        item.bytes = EstimateBytes(item.desc);
        items.push_back(item);
        item.desc.parts.clear();
        points = 0;
    };
    for (const MapLine& part : parts)
    {
        // Checked before the part is added: with 4000 points collected, a part of 100 would make
        // 4100, so the 4000 go out first. A single part above the limit still becomes an element
        // of its own.
        if (item.desc.parts.size() >= kMaxElementParts || points + part.size() > kMaxElementPoints)
            flush();
        item.desc.parts.push_back(part);
        points += part.size();
    }
    // Sends out the last, partly filled element; when there were no parts at all, nothing is
    // added.
    flush();
}

// A line as elements of at most kMaxElementPoints points, each piece
// starting where the one before ended.
void AddLineItems(std::vector<Item>& items, const ShapeElementDesc& base, const MapLine& line)
{
    // The step is one less than the piece size, so that pieces share a point. A line of 5000
    // points gives points 0 to 4095 and 4095 to 4999. The condition stops when only the shared
    // point would be left, so 4096 points make one piece and a single point makes none.
    for (size_t from = 0; from + 1 < line.size(); from += kMaxElementPoints - 1)
    {
        const size_t to = std::min(line.size(), from + kMaxElementPoints);
        Item item;
        item.desc = base;
        item.desc.parts = {MapLine(line.begin() + static_cast<long>(from), line.begin() + static_cast<long>(to))};
        item.anchor = item.desc.parts[0][0];
        item.bytes = EstimateBytes(item.desc);
        items.push_back(std::move(item));
    }
}

// A point element; its id (the element id the map scene keys its icons and
// labels on) is unique among the points of its class in the region.
void AddPointItem(std::vector<Item>& items, uint8_t elementClass, uint16_t classWord, const OsmName& name,
                  const OsmPosition& pos, uint32_t id)
{
    Item item;
    item.desc.elementClass = elementClass;
    item.desc.attributes = classWord;
    // Points have no link, so this field carries their id instead.
    item.desc.segmentLink = id;
    item.desc.name = ShapeName(name);
    item.anchor = ToMapUnits(pos);
    item.desc.parts = {{item.anchor}};
    item.bytes = EstimateBytes(item.desc);
    items.push_back(std::move(item));
}

// Everything drawn at a level whose anchor lies in the region (level-0
// links by the cell they belong to).
std::vector<Item> CollectItems(const OsmModel& model, const NetworkPlan& plan, uint32_t region, uint32_t level)
{
    std::vector<Item> items;
    const int64_t tolerance = level == 0 ? 0 : Resolution(level);
    // Each call collects for one region, and this test is what keeps an element from being written
    // again by its neighbours.
    auto mine = [&](const MapPoint& p) { return plan.RegionAt(p) == region; };

    // Roads.
    for (uint32_t r = 0; r < model.roads.size(); r++)
    {
        const OsmRoad& road = model.roads[r];
        if (road.roadClass > MaxRoadClass(level))
            continue;
        ShapeElementDesc base;
        base.elementClass = kShapeRoadClass;
        base.attributes = static_cast<uint16_t>(road.roadClass | road.marks);
        base.name = ShapeName(road.name);
        base.direction = DirectionCode(road);
        // The speed value of link descriptions: a limit, or a chain of conditional limits.
        base.flags = r < plan.roadSpeedValues.size() ? plan.roadSpeedValues[r] : LinkSpeedValue(road, std::nullopt);
        // Drivable roads are split by link here because each link needs a shape id of its own. The
        // region comes from the link's cell, not from a position, so a road crossing a border is
        // shared out link by link.
        if (level == 0 && road.drivable)
        {
            for (uint32_t l : plan.roadLinks[r])
            {
                const PlannedLink& link = plan.links[l];
                if (plan.cells[link.cell].region != region)
                    continue;
                Item item;
                item.desc = base;
                item.desc.segmentLink = link.id;
                item.desc.value = link.id;
                item.desc.parts = {RoadLine(model, road, link.first, link.last)};
                item.anchor = item.desc.parts[0][0];
                item.bytes = EstimateBytes(item.desc);
                // Index into plan.links, not the link's id: WriteShapesRegion uses it to store the
                // shape id after the cut.
                item.link = l;
                items.push_back(std::move(item));
            }
            continue;
        }
        MapLine line = RoadLine(model, road, 0, static_cast<uint32_t>(road.nodes.size() - 1));
        // Tested on the unthinned line, so the choice of region does not depend on the level.
        if (!mine(line[0]))
            continue;
        line = SimplifyLine(line, tolerance);
        if (line.size() < 2)
            continue;
        // A coarse element covers the whole road but has room for one link id, so it takes that of
        // the road's first planned link.
        if (road.drivable && !plan.roadLinks[r].empty())
        {
            base.segmentLink = plan.links[plan.roadLinks[r][0]].id;
            base.value = base.segmentLink;
        }
        AddLineItems(items, base, line);
    }

    // Areas.
    for (const OsmArea& area : model.areas)
    {
        if (area.areaClass == kAreaBuilding && level != 0)
            continue;
        ShapeElementDesc base;
        base.elementClass = kShapeAreaClass;
        base.attributes = area.areaClass;
        base.name = ShapeName(area.name);
        for (size_t o = 0; o < area.outer.size(); o++)
        {
            std::vector<MapLine> rings{ToLine(area.outer[o])};
            // Each outer ring is judged alone, so an area of several rings can be spread over
            // several regions.
            if (!mine(rings[0][0]))
                continue;
            // Areas smaller than a few stored units are not drawn from afar.
            int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
            for (const MapPoint& p : rings[0])
            {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
            // Both extents must be small: at level 3 the limit is 4 x 256 = 1024 units, so an area
            // 5000 long and 100 wide stays.
            if (level != 0 && int64_t(maxX) - minX < 4 * tolerance && int64_t(maxY) - minY < 4 * tolerance)
                continue;
            for (const OsmRing& hole : area.inner[o])
                rings.push_back(ToLine(hole));
            for (MapLine& ring : rings)
            {
                // At level 0 a ring keeps all its points unless it has more than 4000; then it is
                // thinned at 32 units. Holes are treated like the outer ring.
                const int64_t t = level == 0 && ring.size() > kLongRing ? Resolution(0) : tolerance;
                if (t > 0)
                    ring = SimplifyLine(ring, t);
            }
            // The outer ring must come first in rings, with its holes after it.
            AddAreaItems(items, base, ConvexParts(rings));
        }
    }

    // Railways and rivers.
    for (const OsmLine& line : model.lines)
    {
        MapLine points = ToLine(line.points);
        if (!mine(points[0]))
            continue;
        if (line.kind == OsmLineKind::Railway)
        {
            const uint32_t top = line.lineClass == kRailwayMain ? 7 : 4;
            if (level > top)
                continue;
            ShapeElementDesc base;
            base.elementClass = kShapeRailwayClass;
            base.attributes = line.lineClass;
            base.name = ShapeName(line.name);
            AddLineItems(items, base, SimplifyLine(points, tolerance));
            continue;
        }
        const uint32_t top = line.widthMetres >= 10 ? 7 : 3;
        if (level > top)
            continue;
        points = SimplifyLine(points, tolerance);
        // From afar a river stays at least one stored unit wide.
        const double unitMetres = 0.0309 * double(Resolution(level));
        // At level 7 a stored unit is 0.0309 x 4096, about 127 metres, so a river of 20 metres is
        // widened to that. At level 0 the real width is used.
        const double width = std::max<double>(line.widthMetres, level == 0 ? 0 : unitMetres);
        ShapeElementDesc base;
        base.elementClass = kShapeAreaClass;
        base.attributes = kAreaRiver;
        base.name = ShapeName(line.name);
        AddAreaItems(items, base, WidenLine(points, width));
    }

    // Points of interest (level 0) and settlements.
    if (level == 0)
    {
        for (uint32_t i = 0; i < model.pois.size(); i++)
        {
            const OsmPoi& poi = model.pois[i];
            if (mine(ToMapUnits(poi.pos)))
                AddPointItem(items, kShapePoiClass, poi.category, poi.name, poi.pos, i + 1);
        }
    }
    for (uint32_t i = 0; i < model.places.size(); i++)
    {
        const OsmPlace& place = model.places[i];
        // Ids count from 1 over the whole model, not per region, so a place keeps its id at each
        // level it is drawn at.
        if (level <= TopLevelOf(place.kind) && mine(ToMapUnits(place.pos)))
            AddPointItem(items, kShapeSettlementClass, SettlementSize(place), place.name, place.pos, i + 1);
    }
    return items;
}

// Cells of a level, in the order the writer numbers them.
std::vector<ShapeCellDesc> CutCells(std::vector<Item>& items, const ShapeBuildOptions& options,
                                    std::vector<std::vector<uint32_t>>& members)
{
    members.clear();
    if (items.empty())
        return {};
    std::vector<MapPoint> anchors;
    std::vector<uint64_t> weights;
    for (const Item& item : items)
    {
        anchors.push_back(item.anchor);
        weights.push_back(item.bytes);
    }
    KdSplit split;
    split.Build(anchors, weights, options.capacity, options.maxCellBytes);
    // Leaves hold indices into items. The caller gets them too, because they are the only way back
    // from a cell's element to its item.
    members = split.Leaves();
    std::vector<ShapeCellDesc> cells;
    for (const auto& leaf : members)
    {
        ShapeCellDesc cell;
        for (uint32_t i : leaf)
        {
            // One name with a Latin form marks the whole cell. The name must be read before the
            // move below empties the description.
            if (items[i].desc.name.find(kShapeNativeLatinSplit) != std::u16string::npos)
                cell.nativeLatinNames = true;
            cell.elements.push_back(std::move(items[i].desc));
        }
        cells.push_back(std::move(cell));
    }
    return cells;
}
} // namespace

std::u16string ShapeName(const OsmName& name)
{
    std::u16string s = name.native;
    // A Latin form without a native one is dropped. Native "Hauptstraße" with ref "B 5" becomes
    // "Hauptstraße|B 5"; a ref alone gives "|B 5".
    if (!name.latin.empty() && !name.native.empty())
    {
        s.push_back(kShapeNativeLatinSplit);
        s += name.latin;
    }
    if (!name.ref.empty())
    {
        s.push_back(u'|');
        s += name.ref;
    }
    // Longer names refuse the cell; cut them where a reader would still
    // take them (UTF-8 of up to three bytes per unit).
    if (s.size() > kShapeMaxNameLength / 3)
    {
        // The cut takes from the end, so the road number goes first, then the Latin form.
        s.resize(kShapeMaxNameLength / 3);
        if (s.back() >= 0xD800 && s.back() < 0xDC00)
            s.pop_back(); // never half a surrogate pair
    }
    return s;
}

bool WriteShapesRegion(const OsmModel& model, NetworkPlan& plan, uint32_t region, const ShapeBuildOptions& options,
                       const std::string& path, ShapeStats& stats, std::string& error)
{
    const PlannedRegion& pr = plan.regions[region];
    ShapesWriter writer(pr.target.firstId, options.capacity);
    writer.SetUtf8Names((options.dataVersion & 0xFFFF) >= kShapeUtf8NamesVersion);
    writer.SetDataVersion(options.dataVersion);
    writer.SetPackPreset(options.packPreset);
    writer.SetLevelCount(kTopShapeLevel + 1);

    for (uint32_t level = 0; level <= kTopShapeLevel; level++)
    {
        if (level != 0 && level < kFirstCoarseLevel)
            continue;
        std::vector<Item> items = CollectItems(model, plan, region, level);
        std::vector<int64_t> links;
        // Noted by item index, the same numbering that members uses, since the cells themselves do
        // not keep the link.
        for (const Item& item : items)
            links.push_back(item.link);
        std::vector<std::vector<uint32_t>> members;
        std::vector<ShapeCellDesc> cells = CutCells(items, options, members);
        if (level == 0)
        {
            // Each cell takes a full block of ids however few elements it holds: 300 cells at
            // capacity 1024 need 307200. The product is made in 64 bits so that it cannot wrap
            // before the comparison.
            const uint64_t ids = uint64_t(cells.size()) * options.capacity;
            if (ids > uint64_t(pr.target.endId) - pr.target.firstId)
            {
                error = "the region's id range cannot number " + std::to_string(cells.size()) + " shape cells";
                return false;
            }
            // Shape id of element e of level-0 cell c: first id + c x capacity + e.
            for (uint32_t c = 0; c < members.size(); c++)
                for (uint32_t e = 0; e < members[c].size(); e++)
                    if (links[members[c][e]] >= 0)
                        plan.links[static_cast<size_t>(links[members[c][e]])].shapeId =
                            pr.target.firstId + c * options.capacity + e;
        }
        // Cells go in with the order of members. With first id 1000 and capacity 1024, element 5
        // of cell 2 was given 1000 + 2048 + 5 = 3053, which holds only if the writer receives that
        // cell third.
        for (const ShapeCellDesc& cell : cells)
        {
            for (const ShapeElementDesc& e : cell.elements)
                stats.elements[{level, e.elementClass}]++;
            writer.AddCell(level, cell);
            stats.cells++;
        }
        if (!writer.Error().empty())
        {
            error = "shapes file: " + writer.Error();
            return false;
        }
    }
    // The path is first used here. When this or a coarser level fails, the shape ids set at level
    // 0 stay in the plan, so the caller must not go on with it as if the file existed.
    if (!writer.Write(path))
    {
        error = "shapes file: " + writer.Error();
        return false;
    }
    return true;
}
