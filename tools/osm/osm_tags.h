// What OpenStreetMap tags mean to the map: which ways are roads and of which
// class, their direction, speed and access, which ways and relations are
// areas or drawn lines, which nodes are points of interest or places, and
// the names. The tables are here, apart from the reader, so the map compiler
// and its tests classify exactly alike.
#pragma once

#include "tools/osm/osm_model.h"

#include <cstdint>

// Read access to one object's tags; Get gives null for a missing key.
class OsmTagLookup
{
public:
    virtual ~OsmTagLookup() = default;
    virtual const char* Get(const char* key) const = 0;
};

// A highway way (or a ferry route): class, marks, whether it belongs to the
// road network, direction, speed, lanes, access and name. False for any
// other way, which leaves out unchanged but for its tag fields.
bool ClassifyRoad(const OsmTagLookup& tags, OsmRoad& out);
// Areas of closed ways and multipolygons: the class (kArea...).
bool ClassifyArea(const OsmTagLookup& tags, uint16_t& areaClass);
// Railways and waterways drawn as lines.
bool ClassifyLine(const OsmTagLookup& tags, OsmLine& out);
// Points of interest: the category id (data/poi_categories.txt).
bool ClassifyPoi(const OsmTagLookup& tags, uint16_t& category);
bool ClassifyPlace(const OsmTagLookup& tags, OsmPlaceKind& kind, uint32_t& population);

// A turn restriction relation that binds motor cars ("type" "restriction",
// "restriction" or "restriction:motorcar" "no_..." or "only_...", no
// "except" naming motorcar): only says which kind.
bool ClassifyTurnRestriction(const OsmTagLookup& tags, bool& only);

// "name", its Latin form (from "int_name", else romanised when the name is
// in Cyrillic, Greek or Arabic script) and "ref".
OsmName ReadName(const OsmTagLookup& tags);

// The address and contact tags of a point of interest.
OsmPoiDetails ReadPoiDetails(const OsmTagLookup& tags);
// "addr:city", "addr:street" and "addr:housenumber"; false unless there is
// a city, or a street and a house number.
bool ReadAddress(const OsmTagLookup& tags, OsmAddress& out);
// An "addr:interpolation" way's kind and street; false for other ways.
bool ReadInterpolation(const OsmTagLookup& tags, OsmInterpolation& out);

// A "maxspeed" value in km/h: "50", "30 mph", "walk", "none", "DE:urban".
// False when it cannot be read.
bool ParseMaxspeed(const char* value, uint16_t& kmh);
