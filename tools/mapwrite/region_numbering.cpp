/*
 * Looks up a region's id range and gives its start and length to the writer, which stays unchanged
 * when the lookup fails.
 */
#include "tools/mapwrite/region_numbering.h"

#include "mapdata/region_table.h"

bool NumberAsRegion(NetworkWriter& writer, uint32_t mapDataVersion, const char16_t* code, const char16_t* stem)
{
    u32 first = 0;
    u32 end = 0;
    if (!RegionIdRange(mapDataVersion, code, stem, first, end))
        return false;
    writer.SetFirstId(first);
    writer.SetIdCount(end - first);
    return true;
}
