// The kit's default maps compiled into a test's folder as the kit step
// scripts/kit.d/40-maps compiles them: the Berlin network of sumo-tools
// (turned back into OpenStreetMap XML by tools/sumo2osm; no place in the
// data, so the recipe names "Berlin") as "deu"/"d11", and python-osmnx-doc's
// West Oakland extract as "usa"/"uca". Keep the options here and in the kit
// step alike.
#pragma once

#include "tools/mapc/map_compiler.h"

#include <string>

inline constexpr char kDefaultBerlinNet[] = "/usr/share/sumo/tools/game/DRT/osm.net.xml";
inline constexpr char kDefaultOakland[] =
    "/usr/share/doc/python-osmnx-doc/examples/tests/input_data/West-Oakland.osm.bz2";
// Debian's own interpreter: pyproj is installed for it.
inline constexpr char kDefaultPython[] = "/usr/bin/python3";

// The first source or tool that is not installed; empty when all are.
std::string MissingDefaultMapSource();

// The Berlin network as OpenStreetMap XML at osm (sumo2osm).
bool WriteDefaultBerlinOsm(const std::string& sourceDir, const std::string& osm, std::string& error);

// Writes "<folder>/berlin.osm" and compiles both maps into "<folder>/maps"
// (Berlin with its location table "tmc.dat", key 13:1);
// a shape cell capacity other than 0 replaces the kit's (smaller cells for
// benchmarks that need many of them).
bool CompileDefaultMaps(const std::string& sourceDir, const std::string& folder, MapCompileReport& berlin,
                        MapCompileReport& oakland, std::string& error, uint16_t shapeCapacity = 0);
// West Oakland alone into "<folder>/maps".
bool CompileDefaultOakland(const std::string& folder, MapCompileReport& oakland, std::string& error,
                           uint16_t shapeCapacity = 0);
