// The location table of a data set ("mapc --tmc CC:LTN"): the links of each
// named road of the classes motorway, trunk, primary and secondary chained
// along the road; a location at each junction with another road of class
// tertiary or above and at each chain's ends, numbered from 1 road by road
// (roads in name order) and in order along each chain. Written as the
// location file "tmc.dat" (layout in traffic/tmc_format.h): for direction 1
// (along the chain) and direction 0 (against it) each chain once, its first
// location's entry followed by its links (side byte of the travel
// direction), a step to the next location, that one's links … and the end
// of the chain; the other locations' entries refer back into it. Beside it
// "tmc_locations.txt": one line per location, "code|road|junction road|
// latitude|longitude|next code against the chain|next code along it" (0 at
// an end), for people and for rdsgen.
#pragma once

#include "tools/mapc/network_plan.h"
#include "tools/osm/osm_model.h"

#include <cstdint>
#include <string>

struct TmcBuildOptions
{
    bool enabled = false;
    uint8_t countryCode = 0; // the key's high part
    uint8_t tableNumber = 0; // the key's low part
};

struct TmcBuildStats
{
    uint32_t roads = 0;     // named roads chained
    uint32_t chains = 0;
    uint32_t locations = 0;
    uint32_t links = 0;     // link items, both directions
};

// "13:1" → country code 13, table 1 (0..255 and 0..63). False when malformed.
bool ParseTmcKey(const std::string& text, TmcBuildOptions& out);

bool WriteTmcLocations(const OsmModel& model, const NetworkPlan& plan, const TmcBuildOptions& options,
                       const std::string& datPath, const std::string& listPath, TmcBuildStats& stats,
                       std::string& error);
