/*
 * Derives the flags and route costs of a link from its road and length, and chooses the speed
 * value for the road's links.
 */
#include "tools/mapc/link_attributes.h"

#include "addressdb/speed_restriction_format.h"
#include "mapdata/network_format.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below the missing value, so no real link ever reads as absent.
constexpr double kLargestValue = 3999999999.0;

uint32_t Value(double v)
{
    return static_cast<uint32_t>(std::clamp(std::round(v), 0.0, kLargestValue));
}
}

LinkAttributes ComputeLinkAttributes(const OsmRoad& road, double metres)
{
    LinkAttributes a;
    // Each direction is ruled out by its opposite, so a two-way road gets both flags.
    if (road.oneway != OsmOneway::Backward)
        a.flags |= kLinkEnterAtStart;
    if (road.oneway != OsmOneway::Forward)
        a.flags |= kLinkEnterAtEnd;
    if (!road.access.motorVehicles)
        a.flags |= kLinkNoStartInOddModes | kLinkNoEndInOddModes;
    if (!road.access.lorries)
        a.flags |= kLinkNoHighModes;
    if (road.roundabout)
        a.flags |= kLinkRoundabout;
    if (road.connector)
        a.flags |= kLinkConnector;
    if (road.access.destinationOnly)
        a.flags |= kLinkMarked;

    // At least 1 km/h, so a road without a speed causes no division by zero. 1000 m at 60 km/h
    // give the time 1000 and the length 10000.
    const double kmh = std::max<double>(road.speedKmh, 1.0);
    const double minutes = metres / (kmh * 1000.0 / 60.0);
    const uint32_t time = std::max<uint32_t>(Value(minutes * 1000.0), 1);
    const uint32_t length = std::max<uint32_t>(Value(metres * 10.0), 1);
    a.values = {time, time, length, length};
    return a;
}

uint16_t LinkSpeedValue(const OsmRoad& road, std::optional<uint32_t> chain)
{
    // An index too large for the value falls through to the plain limit.
    if (chain && *chain <= kSpeedMaxChainIndex)
        return static_cast<uint16_t>(kSpeedChainBase + *chain);
    // A limit for one direction overrides the general one: 50 with 30 forward gives 30 and 50,
    // which differ, so the result is 0.
    const uint16_t forward = road.maxspeedForwardKmh ? road.maxspeedForwardKmh : road.maxspeedKmh;
    const uint16_t backward = road.maxspeedBackwardKmh ? road.maxspeedBackwardKmh : road.maxspeedKmh;
    return forward == backward && forward < kSpeedChainBase ? forward : 0;
}
