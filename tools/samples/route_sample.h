// The kit's sample route file: a fixed start and two waypoints at the middle
// points of three named streets of a compiled map, saved in the route file
// layout (routeplan/route_files.h).
#pragma once

#include "core/geo.h"
#include "core/str.h"

#include <string>
#include <vector>

// A named street of a compiled map: the name (the second part of a two-part
// label) and the middle point of one of its links.
struct NamedStreet
{
    CStr name;
    CGeoPoint middle;
};

// The region's links that carry a name and a polyline, in link order (a
// street of several links appears once per link). False with a message when
// the maps do not load.
bool CollectNamedStreets(const std::string& mapFolder, const std::string& region, std::vector<NamedStreet>& out,
                         std::string& error);

struct RouteSampleOptions
{
    std::string mapFolder; // the compiled maps ("vqdb_data")
    std::string region;    // the region whose streets are used, "d11"
    std::string path;      // the route file, "KIT/routes/adlershof_tour"
};

// Writes the file; false with a message when the maps do not load, fewer
// than three named streets are found or the file cannot be written. names
// gets the three street names in route order.
bool WriteRouteSample(const RouteSampleOptions& options, std::vector<std::string>& names, std::string& error);
