// Reads OpenStreetMap data (XML, bzip2- or gzip-packed XML, PBF; the format
// follows the file name's suffix unless one is given) with libosmium into an
// OsmModel. Two passes: the multipolygon relations first, then everything,
// with the node locations kept in libosmium's FlexMem index (a sparse table
// for extracts, a dense array once the ids fill one: the right choice from a
// few nodes up to a whole country).
//
// Broken input is refused with a message naming what is wrong: a file that
// cannot be read or is not OpenStreetMap data, one without any data, a way
// with fewer than two nodes, a way that refers to a node the file does not
// hold.
#pragma once

#include "tools/osm/osm_model.h"

#include <string>

struct OsmReadOptions
{
    std::string format; // libosmium's format name ("osm", "osm.bz2", "pbf"); empty: by suffix
};

bool ReadOsmFile(const std::string& path, const OsmReadOptions& options, OsmModel& model, std::string& error);
