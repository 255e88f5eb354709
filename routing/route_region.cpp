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
