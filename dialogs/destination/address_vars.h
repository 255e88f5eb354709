// The "addr." configuration variables: the address chosen on the address
// dialog (and its recent lists), saved with the configuration. A point
// counts as set when a coordinate is below 0x70000000; 0x7fffffff is unset.
#pragma once

#include "core/cvar.h"

extern CIntListCVar g_addrRecentCityIds;
extern CIntListCVar g_addrRecentStreetIds;
extern CIntListCVar g_addrRecentStreetCityIds;
extern CStringListCVar g_addrRecentCountryIds;
extern CStringListCVar g_addrRecentStreetCountryIds;
extern CBoolCVar g_addrCountryValid;
extern CIntCVar g_addrCountry;
extern CStringCVar g_addrCountrySt;
extern CBoolCVar g_addrCityValid;
extern CBoolCVar g_addrStreetValid;
extern CIntCVar g_addrCity;
extern CIntCVar g_addrStreet;
extern CIntCVar g_addrGeoLat;
extern CIntCVar g_addrGeoLon;
extern CStringCVar g_addrGeoSuffix;

// Whether a coordinate pair is set (at least one below 0x70000000, signed).
inline bool IsGeoSet(i32 lat, i32 lon)
{
    return lat < 0x70000000 || lon < 0x70000000;
}
