// What the tests read straight from the OpenStreetMap sources of the kit's
// maps (with libosmium), to compare with what the program makes of them.
#pragma once

#include "tools/osm/osm_model.h"

#include <set>
#include <string>
#include <vector>

// A numbered address of a source: street, number and position (a node's, or
// the middle of a building's box).
struct SourceNumber
{
    std::string street;
    std::string number;
    OsmPosition pos;
};
std::vector<SourceNumber> SourceNumbers(const std::string& path);

// The names of the drivable named roads that share a node with a drivable
// road of that name (the road itself left out).
std::set<std::string> SourceCrossingStreets(const std::string& path, const std::string& street);
