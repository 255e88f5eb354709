#include "routing/route_region.h"

#include "mapdata/country_list.h"

RouteRegion FindRouteRegion(const CCountryList& countries, u32 nodeId)
{
    RouteRegion region;
    CStr country, stem;
    if (!countries.FindById(nodeId, country, stem))
        return region;
    const CountryEntry* entry = countries.FindCountry(country);
    if (!entry)
        return region;
    for (const CountryRegion& r : entry->regions)
    {
        if (r.stem.Compare(stem) == 0 && r.firstId <= nodeId && nodeId < r.endId)
        {
            region.code = country;
            region.firstId = r.firstId;
            region.endId = r.endId;
            break;
        }
    }
    return region;
}
