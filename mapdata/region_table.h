// The region table: which countries the map data covers, the file name stem
// of each region's data files and the global ids each region owns. Rows of a
// country follow each other; a region ends where the next row begins, and the
// closing row (no code, no stem) gives the end of the last region.
//
// The map compiler (tools/mapwrite) numbers the files it writes from this
// table (RegionFirstId), so data and table agree.
//
// tools/mapwrite/region_numbering.h numbers written files from it. The rows
// "d11" (deu) and "uca" (usa) number the kit's default maps.
#pragma once

#include "core/types.h"

#include <span>

struct RegionRow
{
    const char16_t* code; // three-letter country code, lower case; null on the closing row
    const char16_t* stem; // file name stem; null on the closing row
    u32 firstId;
};

// The table for a map data version (low 16 bits of MapDataVersion), closing
// row included.
std::span<const RegionRow> RegionTableFor(u32 mapDataVersion);

// The first id and end id (exclusive) of a region of the table for the
// version; false when the table has no such row.
bool RegionIdRange(u32 mapDataVersion, const char16_t* code, const char16_t* stem, u32& firstId, u32& endId);
