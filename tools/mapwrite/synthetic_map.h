// Synthetic map data: a town of straight streets on a square grid, written as
// one region of the region table (mapdata/region_table.h) with every file the
// database start-up looks for: the road network ("<stem>.nw"), the shapes
// ("<stem>.sh"), a build number ("<stem>.bld") and an address database
// ("<code>.gc": the town, named by the spec, with one street per street name
// at the middle of its first link). Tests use a few cells; benchmarks a few
// thousand.
//
// Layout: cells of n x n street crossings, cellsX x cellsY cells side by
// side. Within a cell every crossing is joined to its east and north
// neighbour by a two-way link; link k of a cell is drawn by road element k of
// the shapes cell with the same index (start, middle and end point), whose
// value word holds the link's global id. Each cell also has one detail
// element running along its first row (crossing 0 to crossing n - 1), drawn
// by the road elements after the links, and a park (an area) that road
// queries leave out.
//
// Positions are map units (1/3,600,000 degree, x east, y north) rounded to
// multiples of 32, so the node records and the level-0 shapes hold them
// exactly.
//
//   SyntheticRegionSpec spec;
//   spec.code = u"aut"; spec.stem = u"aut";
//   SyntheticRegion region;
//   if (!WriteSyntheticRegion(spec, folder, region, error)) ...
//   u32 link = region.LinkId(/*cell=*/0, /*link=*/3);
#pragma once

#include "mapdata/query_area.h"
#include "tools/mapwrite/data_set_files.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SyntheticRegionSpec
{
    std::u16string code = u"aut"; // country code and file stem of a region-table row
    std::u16string stem = u"aut";
    int32_t originX = 16 * 3600000; // south-west corner, map units
    int32_t originY = 48 * 3600000;
    uint32_t cellsX = 2;
    uint32_t cellsY = 1;
    uint32_t crossings = 4;   // per cell side, at least 2
    int32_t spacing = 3200;   // map units between streets (about 100 m north-south)
    uint32_t buildNumber = 1; // "<stem>.bld"; 0 writes none
    bool addressFile = true;  // "<code>.gc"
    std::u16string townName = u"Gridville";
    bool utf8Names = true;    // map data version 2064 and later (written into the files)
};

// What a test needs to find its way in the written data.
struct SyntheticRegion
{
    uint32_t firstId = 0;
    uint32_t stride = 0;    // ids reserved per network cell
    uint32_t lowerHalf = 0; // node and link ids; detail element ids follow
    uint32_t cellCount = 0;
    uint32_t crossings = 0;
    uint32_t linksPerCell = 0;
    uint16_t shapeCapacity = 0;
    std::vector<std::string> files; // OS paths written

    uint32_t CellId(uint32_t cell) const { return firstId + cell; }
    // Crossing (i east, j north) of a cell as a global node id.
    uint32_t NodeId(uint32_t cell, uint32_t i, uint32_t j) const { return firstId + cell * stride + j * crossings + i; }
    uint32_t LinkId(uint32_t cell, uint32_t link) const { return firstId + cell * stride + link; }
    uint32_t ElementId(uint32_t cell) const { return firstId + lowerHalf + cell * stride; }
    uint32_t ShapeId(uint32_t cell, uint32_t element) const { return firstId + cell * shapeCapacity + element; }
    uint32_t ShapeCellId(uint32_t cell) const { return firstId + cell; }

    // Geometry of what was written, as the readers give it back.
    MapPoint NodePosition(uint32_t cell, uint32_t i, uint32_t j) const;
    // Start and end crossing of link k of a cell.
    std::pair<MapPoint, MapPoint> LinkEnds(uint32_t cell, uint32_t link) const;
    std::u16string LinkName(uint32_t cell, uint32_t link) const;
    MapRect CellRect(uint32_t cell) const;
    MapRect Bounds() const;

    int32_t originX = 0;
    int32_t originY = 0;
    int32_t spacing = 0;
    uint32_t cellsX = 0;
};

// Writes the region's files into folder (made when missing). False with a
// message when the spec does not fit the formats or a file cannot be written.
bool WriteSyntheticRegion(const SyntheticRegionSpec& spec, const std::string& folder, SyntheticRegion& out,
                          std::string& error);
