#include "routing/route_region.h"

#include "mapdata/country_list.h"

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
            m_next = k ^ 1;
            return m_kept[k].region;
        }
    }
    const CStr* country = nullptr;
    const CountryRegion* r = countries.FindRegionById(nodeId, country);
    if (!r)
    {
        m_found = RouteRegion();
        return m_found;
    }
    Kept& kept = m_kept[m_next];
    kept.region.code = *country;
    kept.region.firstId = r->firstId;
    kept.region.endId = r->endId;
    kept.stamp = countries.FirstHolderOfAll(*r) ? stamp : 0;
    m_next ^= 1;
    return kept.region;
}
