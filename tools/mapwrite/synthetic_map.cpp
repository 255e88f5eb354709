/*
 * Generates a regular town grid and writes it as the files of one region. WriteSyntheticRegion
 * checks the spec against the id and coordinate limits, fills a SyntheticRegion with the numbers
 * that describe the town, then builds the network, shape and address records cell by cell from
 * that object. The written records and the lookups offered to callers use the same id and geometry
 * methods, so a change to one of these moves both together. Grid holds the rule that turns a link
 * number into its two crossings. Files are written after the last cell is built, and the caller's
 * object is set only on success.
 */
#include "tools/mapwrite/synthetic_map.h"

#include "core/text_convert.h"
#include "mapdata/region_table.h"
#include "mapdata/shape_format.h"
#include "tools/addresswrite/address_db_writer.h"
#include "tools/mapwrite/container_writer.h"
#include "tools/mapwrite/data_set_files.h"
#include "tools/mapwrite/network_writer.h"
#include "tools/mapwrite/region_numbering.h"
#include "tools/mapwrite/shapes_writer.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>

namespace
{
// Street values, the link's costs in the route modes 0..3: travel time in
// 1/1000 minute (modes 0, 1) and length in decimetres (modes 2, 3).
constexpr uint32_t kMillimetresPerUnit = 31; // a map unit north-south, rounded (111 km per degree)
constexpr uint32_t kStreetKmh = 50;
constexpr uint32_t kMainRoadKmh = 70;

// Half the divisor is added before each division, so both results are rounded to the nearest unit.
// For 99200 mm at 50 km/h the time is (5952000 + 25000) / 50000 = 119 and the length (99200 + 50)
// / 100 = 992. The product is taken in 64 bits because millimetres x 60 no longer fits 32 bits
// from about 71.6 km on.
std::array<uint32_t, 4> StreetValues(uint32_t millimetres, uint32_t kmh)
{
    // 1/1000 minute: metres x 60 / km/h.
    const uint32_t time = static_cast<uint32_t>((static_cast<uint64_t>(millimetres) * 60 + kmh * 500) / (kmh * 1000));
    const uint32_t decimetres = (millimetres + 50) / 100;
    return {time, time, decimetres, decimetres};
}
constexpr uint16_t kTwoWay = 0xC0;
constexpr uint16_t kMainRoadClass = 0x1000; // class bits 12-13 = 1

std::string Narrow(const std::u16string& s)
{
    return WideToUtf8String(CStr(s.data(), static_cast<u32>(s.size())));
}

std::u16string Number(uint32_t n)
{
    // The digits are ASCII, so widening each char gives the matching UTF-16 unit.
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Numbers the crossings and links of one cell. The field horizontal must be n * (n - 1), and n at
// least 2, because Ends divides by n - 1.
struct Grid
{
    uint32_t n;
    uint32_t horizontal; // links along rows come first

    // There are n rows and n columns with n - 1 links each, which makes 24 for n = 4.
    uint32_t LinkCount() const { return 2 * n * (n - 1); }
    uint32_t Node(uint32_t i, uint32_t j) const { return j * n + i; }
    // Start and end crossing of link k as (i, j) pairs.
    void Ends(uint32_t k, uint32_t& i0, uint32_t& j0, uint32_t& i1, uint32_t& j1) const
    {
        // Row links run west to east along row 0, then row 1 and so on. With n = 4, link 7 gives j
        // = 7 / 3 = 2 and runs from i = 1 to i = 2.
        if (k < horizontal)
        {
            j0 = j1 = k / (n - 1);
            i0 = k % (n - 1);
            i1 = i0 + 1;
            return;
        }
        // Column links are counted from zero again. With n = 4, link 17 becomes 5, which gives
        // column 5 / 3 = 1 and runs from j = 2 to j = 3.
        k -= horizontal;
        i0 = i1 = k / (n - 1);
        j0 = k % (n - 1);
        j1 = j0 + 1;
    }
};

} // namespace

MapPoint SyntheticRegion::NodePosition(uint32_t cell, uint32_t i, uint32_t j) const
{
    const uint32_t cx = cell % cellsX;
    const uint32_t cy = cell / cellsX;
    // A cell takes up crossings x spacing, one spacing more than its links cover, so the last
    // column of one cell and the first of the next lie one street apart with no link between them.
    // With 4 crossings and a spacing of 3200, cell 1 starts 12800 east of cell 0, whose last
    // column is at 9600.
    const int32_t side = static_cast<int32_t>(crossings) * spacing;
    return MapPoint{originX + static_cast<int32_t>(cx) * side + static_cast<int32_t>(i) * spacing,
                    originY + static_cast<int32_t>(cy) * side + static_cast<int32_t>(j) * spacing};
}

std::pair<MapPoint, MapPoint> SyntheticRegion::LinkEnds(uint32_t cell, uint32_t link) const
{
    const Grid g{crossings, crossings * (crossings - 1)};
    uint32_t i0 = 0, j0 = 0, i1 = 0, j1 = 0;
    g.Ends(link, i0, j0, i1, j1);
    return {NodePosition(cell, i0, j0), NodePosition(cell, i1, j1)};
}

std::u16string SyntheticRegion::LinkName(uint32_t cell, uint32_t link) const
{
    const Grid g{crossings, crossings * (crossings - 1)};
    uint32_t i0 = 0, j0 = 0, i1 = 0, j1 = 0;
    g.Ends(link, i0, j0, i1, j1);
    // Numbers count rows and columns through the whole town, so a street keeps its name from one
    // cell to the next.
    const uint32_t cy = cell / cellsX;
    const uint32_t cx = cell % cellsX;
    // Rows are plain street names; columns carry a short form after '~' and
    // a route number after '|'.
    if (link < g.horizontal)
        return u"Row Street " + Number(cy * crossings + j0);
    // In cell 1 of a town two cells wide, with 4 crossings, link 17 lies in column 1 and gets 1 *
    // 4 + 1 = 5, hence "Column Avenue 5~Av 5|B5".
    const std::u16string n = Number(cx * crossings + i0);
    return u"Column Avenue " + n + u"~Av " + n + u"|B" + n;
}

// Spans the corner crossings only, so neighbouring rectangles leave a gap of one spacing. The
// values of MapRect go in as maxX, minY, minX, maxY.
MapRect SyntheticRegion::CellRect(uint32_t cell) const
{
    const MapPoint a = NodePosition(cell, 0, 0);
    const MapPoint b = NodePosition(cell, crossings - 1, crossings - 1);
    return MapRect{b.x, a.y, a.x, b.y};
}

// Needs at least one cell. Cells are numbered row by row from the south-west, so the first and the
// last one hold the outer corners.
MapRect SyntheticRegion::Bounds() const
{
    const MapRect a = CellRect(0);
    const MapRect b = CellRect(cellCount - 1);
    return MapRect{b.maxX, a.minY, a.minX, b.maxY};
}

bool WriteSyntheticRegion(const SyntheticRegionSpec& spec, const std::string& folder, SyntheticRegion& out,
                          std::string& error)
{
    const uint32_t n = spec.crossings;
    const uint64_t cells = static_cast<uint64_t>(spec.cellsX) * spec.cellsY;
    // With 63 crossings a cell has 3969 nodes, within 0x0FFF, while 64 would make 4096. A spacing
    // divisible by 64 also puts a link's middle point, half a spacing along, on a multiple of 32.
    if (n < 2 || n * n > 0x0FFF || cells == 0 || spec.spacing <= 0 || spec.spacing % 64 != 0)
    {
        error = "crossings must be 2..63, cells at least 1 and the spacing a positive multiple of 64";
        return false;
    }
    const Grid grid{n, n * (n - 1)};
    const uint32_t links = grid.LinkCount();
    // The node ids and the link ids of a cell both start at cell * stride, so the stride must hold
    // the larger count: for n = 4, 24 links against 16 nodes.
    const uint32_t stride = std::max(links, n * n);
    const uint32_t capacity = links + 2; // the links, the detail element's road, the park
    u32 firstId = 0;
    u32 endId = 0;
    if (!RegionIdRange(0, spec.code.c_str(), spec.stem.c_str(), firstId, endId))
    {
        error = "no such region in the region table";
        return false;
    }
    // Lower and upper half of the network ids, and the shape ids, must fit the region.
    if (stride > 0xFFFF || capacity > 0xFFFF || 2 * cells * stride > endId - firstId ||
        cells * capacity > endId - firstId)
    {
        error = "the region's id range cannot hold this many cells";
        return false;
    }
    const int64_t side = static_cast<int64_t>(n) * spec.spacing;
    // The far corner lies one spacing beyond the last column and row, so a town that passes the
    // check below has its crossings within int32_t.
    const int64_t farX = spec.originX + side * spec.cellsX;
    const int64_t farY = spec.originY + side * spec.cellsY;
    if (spec.originX % 32 != 0 || spec.originY % 32 != 0 || farX > INT32_MAX || farY > INT32_MAX)
    {
        error = "the origin must be a multiple of 32 and the town must fit the map units";
        return false;
    }

    // The id and geometry methods read these fields, so they are filled before the first call to
    // any of them.
    SyntheticRegion r;
    r.firstId = firstId;
    r.stride = stride;
    // Detail element ids start at this offset. The range check has already shown that twice this
    // value fits the region, so the cast loses nothing.
    r.lowerHalf = static_cast<uint32_t>(cells * stride);
    r.cellCount = static_cast<uint32_t>(cells);
    r.crossings = n;
    r.linksPerCell = links;
    r.shapeCapacity = static_cast<uint16_t>(capacity);
    r.originX = spec.originX;
    r.originY = spec.originY;
    r.spacing = spec.spacing;
    r.cellsX = spec.cellsX;

    NetworkWriter network;
    if (!NumberAsRegion(network, 0, spec.code.c_str(), spec.stem.c_str()))
    {
        error = "no such region in the region table";
        return false;
    }
    network.AddRange(static_cast<uint16_t>(stride), /*firstCell=*/0, r.cellCount);
    ShapesWriter shapes(firstId, static_cast<uint16_t>(capacity));
    shapes.SetUtf8Names(spec.utf8Names);
    // The files say which data version they are, as the map compiler's do:
    // the database start-up reads it from the road network file.
    if (spec.utf8Names)
    {
        network.Container().SetDataVersion(kShapeUtf8NamesVersion);
        shapes.SetDataVersion(kShapeUtf8NamesVersion);
    }

    // The address database: the town and its streets, each street at the
    // middle of its first link.
    AddressDbWriter addresses;
    RegionRecord region;
    region.code = firstId;
    region.name = CStr(spec.stem.c_str());
    addresses.AddRegion(region);
    MunicipalityRecord town;
    town.regionIndex = 0;
    town.name = CStr(spec.townName.c_str());
    const MapRect bounds = r.Bounds();
    // Each edge is halved before the addition, which keeps the sum within int32_t.
    town.latitude = bounds.minY / 2 + bounds.maxY / 2;
    town.longitude = bounds.minX / 2 + bounds.maxX / 2;
    const u32 townHandle = addresses.AddMunicipality(town);
    std::set<std::u16string> streetNames;

    // In millimetres, 3200 * 31 = 99200 by default. Row links take the north-south scale too, so
    // streets in both directions have the same length.
    const uint32_t streetLength = static_cast<uint32_t>(spec.spacing) * kMillimetresPerUnit;
    for (uint32_t c = 0; c < r.cellCount; c++)
    {
        NetworkCellGraph graph;
        graph.nodes.resize(n * n);
        NetworkCellDetail detail;
        detail.nodes.resize(n * n);
        for (uint32_t j = 0; j < n; j++)
        {
            for (uint32_t i = 0; i < n; i++)
            {
                const MapPoint p = r.NodePosition(c, i, j);
                NetworkNodeDesc& node = graph.nodes[grid.Node(i, j)];
                // The division is exact because origin and spacing are multiples of 32.
                node.x = p.x / 32;
                node.y = p.y / 32;
                detail.nodes[grid.Node(i, j)].x = node.x;
                detail.nodes[grid.Node(i, j)].y = node.y;
            }
        }

        ShapeCellDesc shapeCell;
        for (uint32_t k = 0; k < links; k++)
        {
            uint32_t i0 = 0, j0 = 0, i1 = 0, j1 = 0;
            grid.Ends(k, i0, j0, i1, j1);
            const bool row = k < grid.horizontal;
            NetworkLinkDesc link;
            link.flags = static_cast<uint16_t>(kTwoWay | (row ? kMainRoadClass : 0));
            link.start = static_cast<uint16_t>(grid.Node(i0, j0));
            link.end = static_cast<uint16_t>(grid.Node(i1, j1));
            // Road k is pushed as element k of the shapes cell further down, which is what makes
            // this id point to it.
            link.shapeIds = {r.ShapeId(c, k)};
            link.values = StreetValues(streetLength, row ? kMainRoadKmh : kStreetKmh);
            graph.links.push_back(link);
            // Both ends list the link: the route searches read a node's first list.
            graph.nodes[link.start].firstList.push_back(static_cast<uint16_t>(k));
            graph.nodes[link.end].firstList.push_back(static_cast<uint16_t>(k));

            const auto [a, b] = r.LinkEnds(c, k);
            ShapeElementDesc road;
            road.elementClass = kShapeRoadClass;
            road.attributes = row ? 3 : 5;
            road.value = r.LinkId(c, k);
            road.flags = static_cast<uint16_t>(row ? 1 : 2);
            road.segmentLink = r.LinkId(c, k);
            road.direction = kShapeDirBoth;
            road.name = r.LinkName(c, k);
            road.parts = {{a, MapPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}, b}};
            shapeCell.elements.push_back(road);

            // Cutting at '~' drops the short form and the route number behind it. A row name has
            // no '~', so find returns npos and the whole name stays.
            const std::u16string street = road.name.substr(0, road.name.find(u'~'));
            // A street has several links, often in several cells, and the first one met gives the
            // record. The default town gets 4 row and 8 column streets out of 48 links.
            if (streetNames.insert(street).second)
            {
                StreetRecord s;
                s.value1 = static_cast<i32>(r.LinkId(c, k));
                s.municipality = static_cast<i32>(townHandle);
                s.name = CStr(street.c_str());
                s.latitude = (a.y + b.y) / 2;
                s.longitude = (a.x + b.x) / 2;
                addresses.AddStreet(s);
            }
        }

        // The detail element along the first row and its road.
        DetailElementDesc element;
        element.flags = kTwoWay;
        // Covers the n - 1 links of the first row in one piece: 3 x 99200 mm gives time 255 and
        // length 2976. Rounding happens once, so for larger n the time can differ slightly from
        // the sum over the links.
        element.values = StreetValues(streetLength * (n - 1), kMainRoadKmh);
        element.startNode = 0;
        // This is the first shape id after the links, so the through road must be the next element
        // pushed.
        element.extras = {r.ShapeId(c, links)};
        // The end is a global node id, while the start above is a node number within the cell.
        element.endNodeId = r.NodeId(c, n - 1, 0);
        detail.elements.push_back(element);
        ShapeElementDesc through;
        through.elementClass = kShapeRoadClass;
        through.attributes = 3;
        through.value = r.ElementId(c);
        through.segmentLink = r.ElementId(c);
        through.direction = kShapeDirBoth;
        // The same number LinkName gives row 0 of this cell, so the street already has its address
        // record.
        through.name = u"Row Street " + Number((c / spec.cellsX) * n);
        std::vector<MapPoint> row;
        for (uint32_t i = 0; i < n; i++)
            row.push_back(r.NodePosition(c, i, 0));
        through.parts = {row};
        shapeCell.elements.push_back(through);

        // Takes the last slot of the shape capacity, index links + 1.
        ShapeElementDesc park;
        park.elementClass = kShapeAreaClass;
        park.attributes = kAreaPark;
        park.name = u"Park " + Number(c);
        const MapPoint p0 = r.NodePosition(c, 0, 0);
        const int32_t s = spec.spacing;
        // The corners lie a quarter and half a spacing from crossing 0, which keeps the park
        // inside the first block and off the streets.
        park.parts = {{MapPoint{p0.x + s / 4, p0.y + s / 4}, MapPoint{p0.x + s / 2, p0.y + s / 4},
                       MapPoint{p0.x + s / 2, p0.y + s / 2}, MapPoint{p0.x + s / 4, p0.y + s / 4}}};
        shapeCell.elements.push_back(park);

        network.SetCellGraph(c, graph);
        network.SetCellDetail(c, detail);
        // Shape ids follow the order of these calls, so cells must be added by ascending c for
        // ShapeId and ShapeCellId to match the file.
        shapes.AddCell(0, shapeCell);
    }

    std::error_code ec;
    // With an error_code a failure does not throw. The code is not looked at, so a folder that
    // could not be made is left for the writes below to report.
    std::filesystem::create_directories(folder, ec);
    const std::string base = folder + "/";
    const std::string stem = Narrow(spec.stem);
    const std::string nw = base + stem + ".nw";
    const std::string sh = base + stem + ".sh";
    if (!network.Write(nw))
    {
        error = "network file: " + network.Error();
        return false;
    }
    if (!shapes.Write(sh))
    {
        error = "shapes file: " + shapes.Error();
        return false;
    }
    // Lists what has been written so far; the optional files are appended as they succeed. When a
    // later one fails, the earlier ones stay on disk.
    r.files = {nw, sh};
    if (spec.buildNumber != 0)
    {
        const std::string bld = base + stem + ".bld";
        if (!WriteBuildNumber(bld, spec.buildNumber, error))
            return false;
        r.files.push_back(bld);
    }
    // The address records are gathered in either case; the flag decides only whether they are
    // written.
    if (spec.addressFile)
    {
        const std::string gc = base + Narrow(spec.code) + ".gc";
        if (!addresses.Write(gc, error))
            return false;
        r.files.push_back(gc);
    }
    out = std::move(r);
    return true;
}
