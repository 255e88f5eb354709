#include "mapdata/region_table.h"

#include <string_view>

namespace
{
// Each region owns 2^24 ids (lower and upper half of its network numbering).
constexpr u32 kRegionIds = 0x01000000u;

// Rows of the kit's default maps: "d11" (Berlin) from the street network
// that sumo-tools ships, "uca" (California) from the West Oakland extract.
constexpr RegionRow kRegions[] = {
    {u"aut", u"aut", 1 * kRegionIds},
    {u"bel", u"bel", 2 * kRegionIds},
    {u"che", u"che", 3 * kRegionIds},
    {u"cze", u"cze", 4 * kRegionIds},
    {u"deu", u"d51", 5 * kRegionIds},
    {u"deu", u"d52", 6 * kRegionIds},
    {u"deu", u"d53", 7 * kRegionIds},
    {u"deu", u"d11", 8 * kRegionIds},
    {u"dnk", u"dnk", 9 * kRegionIds},
    {u"fra", u"f10", 10 * kRegionIds},
    {u"fra", u"f11", 11 * kRegionIds},
    {u"ita", u"ita", 12 * kRegionIds},
    {u"lux", u"lux", 13 * kRegionIds},
    {u"nld", u"nld", 14 * kRegionIds},
    {u"pol", u"pol", 15 * kRegionIds},
    {u"usa", u"uca", 16 * kRegionIds},
    {nullptr, nullptr, 17 * kRegionIds},
};
}

std::span<const RegionRow> RegionTableFor(u32 /*mapDataVersion*/)
{
    // One table serves every version of the data so far.
    return std::span<const RegionRow>(kRegions);
}

bool RegionIdRange(u32 mapDataVersion, const char16_t* code, const char16_t* stem, u32& firstId, u32& endId)
{
    const std::span<const RegionRow> rows = RegionTableFor(mapDataVersion);
    for (size_t i = 0; i + 1 < rows.size(); ++i)
    {
        if (!rows[i].code || std::u16string_view(rows[i].code) != code || std::u16string_view(rows[i].stem) != stem)
            continue;
        firstId = rows[i].firstId;
        endId = rows[i + 1].firstId;
        return true;
    }
    return false;
}
