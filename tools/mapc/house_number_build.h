// The house-number sets of the address database's streets, from the tagged
// addresses and interpolation ways of the model and the planned road network:
//
// - explicit numbers: every node or building with "addr:housenumber" and
//   "addr:street" becomes a number at its own position on the link of that
//   street nearest to it (within 500 m; farther ones belong to no street
//   here). A plain number of up to nine digits is stored as a number, any
//   other text ("7a", "12-14") as text alone;
// - ranges: each piece of an "addr:interpolation" way between two of its
//   nodes with plain numbers becomes a side of the link nearest the piece's
//   middle: scheme 2 for "odd", 3 for "even", 4 for "all" (other kinds are
//   left out); side 1 when the piece lies left of the link's direction,
//   side 2 when right; first and last in the link's direction. A link with
//   two pieces on one side gets a second range;
// - crossings: every node where roads of differently named streets meet, as
//   a crossing of each of them naming up to three of the others, in the
//   order the street's roads pass the nodes.
//
// Ranges follow the order of the street's links. The sets' own number and
// position are the caller's.
#pragma once

#include "addressdb/house_number_set.h"
#include "tools/mapc/network_plan.h"
#include "tools/osm/osm_model.h"

#include <cstdint>
#include <string>
#include <vector>

// A street of the database: its name and the roads (indices into the
// model's roads) it is made of. Its index is its street handle.
struct StreetRoads
{
    std::u16string name;
    std::vector<uint32_t> roads;
};

struct HouseNumberBuildStats
{
    uint32_t numbers = 0;   // explicit numbers placed on a link
    uint32_t sides = 0;     // interpolated sides
    uint32_t crossings = 0; // crossings of all streets
};

// One set per street (empty when it has neither numbers nor crossings);
// crossings name streets by their index in `streets`.
std::vector<HouseNumberSet> BuildHouseNumberSets(const OsmModel& model, const NetworkPlan& plan,
                                                 const std::vector<StreetRoads>& streets,
                                                 HouseNumberBuildStats& stats);

// A house number as stored: a plain number of up to nine digits as number,
// anything else as text with the number -1.
HouseNumber ParseHouseNumber(const std::u16string& text);
