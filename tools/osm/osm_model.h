// The map as read from OpenStreetMap data, before any of the program's
// formats: nodes with exact positions, roads (highway ways with the tags
// routing, guidance and drawing need, already classified), areas, lines,
// points of interest and places, each with its name, and the town names of
// tagged addresses. The map compiler (tools/mapc) builds the road network,
// the shapes and the address database from it.
//
// Positions are OpenStreetMap's: longitude and latitude in 1e-7 degrees.
// The program's map units (1/3,600,000 degree, x east, y north) come from
// ToMapUnits.
#pragma once

#include "mapdata/query_area.h"

#include <cstdint>
#include <string>
#include <vector>

struct OsmPosition
{
    int32_t lon = 0; // 1e-7 degrees
    int32_t lat = 0;
    bool operator==(const OsmPosition&) const = default;
};

// 1e-7 degrees to map units, rounded to the nearest.
MapPoint ToMapUnits(const OsmPosition& p);

// A name as the map shows it: the native form, a Latin form when the native
// one is in another script, and the road number ("ref").
struct OsmName
{
    std::u16string native;
    std::u16string latin;
    std::u16string ref;
    bool Empty() const { return native.empty() && ref.empty(); }
};

enum class OsmOneway : uint8_t
{
    Both,
    Forward, // only in the order of the way's nodes
    Backward,
};

// Access for the route modes (flag bits of the road network's links).
struct OsmAccess
{
    bool motorVehicles = true; // false: access=no/private and the like for motor vehicles
    bool lorries = true;       // false: hgv=no, or a weight limit below 3.5 t
    bool destinationOnly = false; // access=destination for motor vehicles: only to reach places on it
};

struct OsmRoad
{
    int64_t wayId = 0;
    uint16_t roadClass = 0;    // kRoad... of mapdata/shape_format.h
    uint16_t marks = 0;        // kRoadMark... bits
    bool drivable = false;     // part of the road network
    bool connector = false;    // a *_link road: ramp or slip road
    bool roundabout = false;
    OsmOneway oneway = OsmOneway::Both;
    uint16_t speedKmh = 0;     // the speed limit, or the class's usual speed
    uint16_t maxspeedKmh = 0;  // the speed limit when tagged, else 0
    uint16_t maxspeedForwardKmh = 0;  // maxspeed:forward (in the way's node order), else 0
    uint16_t maxspeedBackwardKmh = 0; // maxspeed:backward, else 0
    std::string maxspeedConditional;  // maxspeed:conditional as tagged ("30 @ (Mo-Fr 07:00-17:00)")
    uint8_t lanes = 0;         // 0 when not tagged
    OsmAccess access;
    OsmName name;
    std::vector<uint32_t> nodes; // indices into OsmModel::nodes, consecutive duplicates removed
};

struct OsmNode
{
    int64_t id = 0;
    OsmPosition pos;
};

// A closed ring of positions; the first position is repeated at the end.
using OsmRing = std::vector<OsmPosition>;

struct OsmArea
{
    int64_t id = 0;      // libosmium's area id: way id x 2, or relation id x 2 + 1
    uint16_t areaClass = 0; // kArea...
    OsmName name;
    std::vector<OsmRing> outer;
    std::vector<std::vector<OsmRing>> inner; // the holes of each outer ring
};

enum class OsmLineKind : uint8_t
{
    Railway,
    Waterway,
};

struct OsmLine
{
    int64_t wayId = 0;
    OsmLineKind kind = OsmLineKind::Railway;
    uint16_t lineClass = 0; // kRailway... for railways
    uint16_t widthMetres = 0; // drawn width of a waterway
    OsmName name;
    std::vector<OsmPosition> points;
};

// What a point of interest tells about itself beside its name.
struct OsmPoiDetails
{
    std::u16string street;      // addr:street
    std::u16string houseNumber; // addr:housenumber
    std::u16string city;        // addr:city
    std::u16string phone;       // phone, else contact:phone
    std::u16string email;       // email, else contact:email
    std::u16string website;     // website, else contact:website, else url
    std::u16string brand;
    std::u16string operatorName; // operator
};

struct OsmPoi
{
    int64_t id = 0;       // node id, or the area id of a tagged area
    uint16_t category = 0; // id of data/poi_categories.txt, 7001 and up
    OsmName name;
    OsmPosition pos;
    OsmPoiDetails details;
};

// A node or area tagged with an address: the town it belongs to
// ("addr:city"), where the address database's municipalities come from when
// the data has no place for them; the street and house number
// ("addr:street", "addr:housenumber"), the house numbers of the streets.
struct OsmAddress
{
    std::u16string city;
    std::u16string street;
    std::u16string houseNumber;
    OsmPosition pos;
    int64_t nodeId = 0; // the tagged node; 0 for an area
};

// An "addr:interpolation" way: the house numbers between its nodes that
// carry addresses, every second ("odd", "even") or every one ("all").
struct OsmInterpolation
{
    int64_t wayId = 0;
    std::u16string kind;
    std::u16string street; // "addr:street" of the way itself, if any
    std::vector<int64_t> nodeIds;
    std::vector<OsmPosition> points;
};

enum class OsmPlaceKind : uint8_t
{
    City,
    Town,
    Village,
    Suburb,
    Hamlet,
};

struct OsmPlace
{
    int64_t id = 0;
    OsmPlaceKind kind = OsmPlaceKind::Village;
    uint32_t population = 0; // 0 when not tagged
    OsmName name;
    OsmPosition pos;
};

// A turn restriction relation for motor vehicles: from a way, over a node or
// over ways, onto a way. "no_*" forbids that turn, "only_*" every other.
struct OsmTurnRestriction
{
    int64_t id = 0;
    bool only = false;
    int64_t fromWay = 0;
    int64_t toWay = 0;
    int64_t viaNode = 0;          // 0 when the restriction runs over ways
    std::vector<int64_t> viaWays; // in the relation's order
};

struct OsmModel
{
    std::vector<OsmNode> nodes; // the nodes of the roads, in the order first used
    std::vector<OsmRoad> roads;
    std::vector<OsmArea> areas;
    std::vector<OsmLine> lines;
    std::vector<OsmPoi> pois;
    std::vector<OsmPlace> places;
    std::vector<OsmTurnRestriction> restrictions;
    std::vector<OsmAddress> addresses;
    std::vector<OsmInterpolation> interpolations;
    uint64_t nodesRead = 0; // every node of the file
    uint64_t waysRead = 0;
};
