// The map compiler: OpenStreetMap data in, one data set of a country out, in
// the program's formats. A data set is one or more regions of the region
// table (mapdata/region_table.h), each with its road network ("<stem>.nw"),
// shapes ("<stem>.sh"), build number ("<stem>.bld") and, when its cells have
// border nodes, link file ("<stem>.lnk"); the country's address
// database ("<code>.gc", tools/mapc/address_build.h) with the places,
// streets and points of interest of the whole data set; and, when any road
// has conditional or directional limits, its speed restriction file
// ("<code>.sr", tools/mapc/speed_build.h): a country's regions are compiled
// in one run.
//
// Everything is written into a temporary folder beside the output first and
// moved into place only when the whole data set is done, so a failed run
// leaves the output folder as it was.
//
//   MapCompileOptions o;
//   o.country = u"usa"; o.regions = {u"uca"};
//   MapCompileReport report;
//   if (!CompileMap("West-Oakland.osm.bz2", "kit/vqdb_data", o, report, error)) ...
#pragma once

#include "tools/mapc/address_build.h"
#include "tools/mapc/network_plan.h"
#include "tools/mapc/planner_graph.h"
#include "tools/mapc/shapes_build.h"
#include "tools/mapc/speed_build.h"
#include "tools/mapc/tmc_build.h"
#include "tools/mapc/turn_restrictions.h"
#include "tools/osm/osm_model.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MapCompileOptions
{
    std::u16string country;
    std::vector<std::u16string> regions; // stems of the country's rows in the region table
    uint32_t buildNumber = 1;
    uint32_t dataVersion = 2064; // the map data version the files are written for
    std::string inputFormat;     // libosmium's format name; empty: by the file name
    uint32_t packPreset = 6;     // LZMA preset of the cells
    NetworkLimits network;
    uint16_t shapeCapacity = 1024;
    // Small enough that a city district gives a dozen cells or more: the map
    // view culls whole cells, so a frame then only handles the cells in view.
    uint32_t shapeCellBytes = 32 * 1024;
    AddressBuildOptions address;
    // The location table "tmc.dat" (with "tmc_locations.txt") when enabled.
    TmcBuildOptions tmc;
};

struct MapCompileReport
{
    uint64_t nodesRead = 0;
    uint64_t waysRead = 0;
    uint32_t links = 0;
    uint32_t networkNodes = 0; // junction nodes
    uint32_t networkCells = 0;
    uint32_t borderPairs = 0;
    TurnRestrictionStats turnRestrictions;
    PlannerGraphStats plannerGraph;
    ShapeStats shapes;
    AddressBuildStats address;
    SpeedBuildStats speeds;
    TmcBuildStats tmc;
    std::map<int64_t, std::vector<uint32_t>> wayLinks; // drivable way id -> its link ids in way order
    std::vector<std::string> files;                    // paths written, in the output folder
    uint64_t bytes = 0;                                // their total size
};

bool CompileMap(const std::string& input, const std::string& outFolder, const MapCompileOptions& options,
                MapCompileReport& report, std::string& error);
// The same from data already read.
bool CompileModel(const OsmModel& model, const std::string& outFolder, const MapCompileOptions& options,
                  MapCompileReport& report, std::string& error);
