/*
 * Looks up the id range and code of the region holding a node, directly or through a two-slot
 * cache, and sizes the square around a plan's end.
 */
#include "routing/route_region.h"

#include "mapdata/country_list.h"

#include <algorithm>
#include <cmath>

RouteRegion FindRouteRegion(const CCountryList& countries, u32 nodeId)
{
    // The first region holding the id is also the first of its country with
    // its stem that holds it.
    RouteRegion region;
    const CStr* country = nullptr;
    if (const CountryRegion* r = countries.FindRegionById(nodeId, country))
    {
        region.code = *country;
        region.firstId = r->firstId;
        region.endId = r->endId;
    }
    return region;
}

const RouteRegion& RouteRegionCache::Find(const CCountryList& countries, u32 nodeId)
{
    const u64 stamp = countries.GetStamp();
    for (u32 k = 0; k < 2; k++)
    {
        if (m_kept[k].stamp == stamp && m_kept[k].region.Contains(nodeId))
        {
            // The other slot is replaced next, so the region just returned survives the following
            // miss and its reference stays valid.
            m_next = k ^ 1;
            return m_kept[k].region;
        }
    }
    const CStr* country = nullptr;
    const CountryRegion* r = countries.FindRegionById(nodeId, country);
    if (!r)
    {
        // Kept apart from the slots, so an unknown node evicts neither region.
        m_found = RouteRegion();
        return m_found;
    }
    Kept& kept = m_kept[m_next];
    kept.region.code = *country;
    kept.region.firstId = r->firstId;
    kept.region.endId = r->endId;
    // With an id shared with an earlier region, stamp 0 keeps this slot from answering later
    // look-ups.
    kept.stamp = countries.FirstHolderOfAll(*r) ? stamp : 0;
    m_next ^= 1;
    return kept.region;
}

NearArea NearArea::Around(const i32 point[2], u32 radiusMetres)
{
    NearArea area;
    area.x = point[0];
    area.y = point[1];
    if (radiusMetres == 0xFFFFFFFFu)
    {
        area.all = true;
        return area;
    }
    // A degree of latitude is about 111,195 m.
    const double half = static_cast<double>(radiusMetres) * 3600000.0 / 111195.0;
    const double latitude = static_cast<double>(point[1]) / 3600000.0 * (3.14159265358979323846 / 180.0);
    area.halfY = static_cast<i64>(half);
    // At latitude 60 degrees, 111,195 m gives halfY 3,600,000 and halfX about 7,200,000; the 0.1
    // floor limits widening to tenfold near the poles.
    area.halfX = static_cast<i64>(half / std::max(std::cos(latitude), 0.1));
    return area;
}
