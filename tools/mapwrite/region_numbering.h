// Numbers a written road network file as one region of the region table
// (mapdata/region_table.h): its first id is the region's, its id count the
// region's size, so the country list finds it with the ids it expects.
#pragma once

#include "tools/mapwrite/network_writer.h"

// False when the table for the map data version has no such region.
bool NumberAsRegion(NetworkWriter& writer, uint32_t mapDataVersion, const char16_t* code, const char16_t* stem);
