// The per-link fields of the road network: the flag word and the four
// values of the link's value block, computed from its road in one place, so
// route planning can change what the values hold (costs per route mode) and
// add restrictions without touching the rest of the compiler.
//
// Flags (mapdata/network_format.h): enter at start / at end from the road's
// direction; roads closed to motor vehicles (access=no, private, ...) are
// refused in the odd route modes at both ends; roads closed to lorries
// (hgv=no, weight limit below 3.5 t) in modes 4 to 7; roads open only to
// reach places on them (access=destination) are end-zone links (0x08 and
// 0x04), which routes use only to start or end there; 0x0002 marks a
// roundabout (guidance counts its exits); class bits 12-13 = 1 mark a
// connector (a *_link ramp).
// Values: the link's cost in each route mode 0..3, which the route searches
// add up: 0 and 1 the travel time in 1/1000 minute, 2 and 3 the length in
// decimetres (the road network service reports value 0 x 0.001 as the time
// in minutes and value 2 x 0.1 as the length in metres). Every link costs at
// least 1. The searches' straight-line estimates (metres / 40 for time,
// metres x 0.9 for length) stay below these costs at any speed up to
// 2400 km/h, so a goal-directed search finds the cheapest path.
#pragma once

#include "tools/osm/osm_model.h"

#include <array>
#include <cstdint>
#include <optional>

struct LinkAttributes
{
    uint16_t flags = 0;
    std::array<uint32_t, 4> values = {};
};

inline constexpr uint16_t kLinkRoundabout = 0x0002;
inline constexpr uint16_t kLinkConnector = 0x1000;

LinkAttributes ComputeLinkAttributes(const OsmRoad& road, double metres);

// The speed value of a road's links, which their road elements in the
// shapes carry (addressdb/speed_restriction_format.h): 256 + the index of
// the road's chain of conditional limits in the country's speed restriction
// file when it has one (tools/mapc/speed_build.h), else its limit when that
// is the same both ways and below 256, else 0 (none known).
uint16_t LinkSpeedValue(const OsmRoad& road, std::optional<uint32_t> chain);
