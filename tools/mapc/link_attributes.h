// The per-link fields of the road network: the flag word and the four
// values of the link's value block, computed from its road in one place, so
// route planning can change what the values hold (costs per route mode) and
// add restrictions without touching the rest of the compiler.
//
// Flags (mapdata/network_format.h): enter at start / at end from the road's
// direction; roads closed to motor vehicles (access=no, private, ...) are
// refused in the odd route modes at both ends; roads closed to lorries
// (hgv=no, weight limit below 3.5 t) in modes 4 to 7; 0x0002 marks a
// roundabout (guidance counts its exits); class bits 12-13 = 1 mark a
// connector (a *_link ramp).
// Values: 0 the length in millimetres and 2 the speed in 0.1 km/h (what the
// road network service reports as length and speed); 1 the travel time in
// 1/1000 minute and 3 the length in decimetres, the time and distance costs
// of route modes 1 and 3.
#pragma once

#include "tools/osm/osm_model.h"

#include <array>
#include <cstdint>

struct LinkAttributes
{
    uint16_t flags = 0;
    std::array<uint32_t, 4> values = {};
};

inline constexpr uint16_t kLinkRoundabout = 0x0002;
inline constexpr uint16_t kLinkConnector = 0x1000;

LinkAttributes ComputeLinkAttributes(const OsmRoad& road, double metres);
