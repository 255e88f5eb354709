// A synthetic town as OpenStreetMap XML: a square grid of named streets of
// mixed classes (every tenth a primary avenue, every fifth a secondary road,
// some tertiary, the others residential, every third residential street one
// way, alternating directions), with a river across the middle, parks in
// some blocks, filling stations, the town's place node, when asked, turn
// restrictions at some crossings, and, along every fourth east-west street
// (rows 1, 5, 9, ...), house numbers: per block (column i to i + 1) on the
// south side the nodes 20i + 1 and "20i + 3"a, on the north side an "even"
// interpolation way from 20i + 2 to 20i + 18 between two numbered nodes
// (see GridRowHasNumbers). Small towns feed
// the map compiler's tests; a grid of about a million nodes its benchmark.
//
//   GridTownSpec spec;
//   spec.columns = 450; spec.rows = 450; spec.shapePoints = 2; // ~1M nodes
//   GridTown town;
//   if (!WriteGridTown(spec, "town.osm", town, error)) ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GridTownSpec
{
    uint32_t columns = 8;     // streets running north-south
    uint32_t rows = 8;        // streets running east-west
    uint32_t shapePoints = 1; // nodes between two neighbouring crossings
    double spacingMetres = 120;
    double originLat = 52.5; // south-west crossing
    double originLon = 13.4;
    bool river = true;
    bool parks = true;
    bool pois = true;
    bool oneWays = true; // every third residential street one way
    bool houseNumbers = true;
    // When not 0: at every crossing (i, j) with (i + 3 j) % this == 0, turning
    // from the row street onto the column street is forbidden (a turn
    // restriction relation over the crossing node).
    uint32_t turnRestrictionEvery = 0;
    // When set, each street is written as one way per block (the piece
    // between two neighbouring crossings), with the street's tags; its
    // GridStreet names the first piece's id. Not with turnRestrictionEvery.
    bool blockWays = false;
    // When set, every street has a speed limit (60 on primary avenues, else
    // 50) and street number i (rows and columns alike) more: i % 4 == 1 a
    // limit on working days "30 @ (Mo-Fr 07:00-17:00)"; i % 8 == 3 one whose
    // condition has two time ranges; i % 8 == 7 one at night and one in the
    // wet; two-way streets with i % 4 == 2 "maxspeed:backward" 40.
    bool speedLimits = false;
};

// The house numbers of block i (between column streets i and i + 1) of a
// numbered row: explicit ones at 0.3 and 0.7 of the block, 15 % of the
// spacing south of the street; the interpolation's ends at 0.1 and 0.9, as
// far north.
inline bool GridRowHasNumbers(uint32_t row)
{
    return row % 4 == 1;
}

struct GridStreet
{
    int64_t wayId = 0;
    bool row = false;   // east-west
    uint32_t index = 0; // row or column number
    std::string name;   // UTF-8
    std::string highway;
    int oneway = 0;     // 1 in node order (west to east, south to north), -1 against it
    uint16_t maxspeed = 0;          // km/h; 0: not tagged
    uint16_t maxspeedBackward = 0;  // km/h against node order; 0: not tagged
    std::string maxspeedConditional; // as tagged; empty: not tagged
};

struct GridTown
{
    uint64_t nodes = 0;
    uint64_t ways = 0;
    uint32_t crossings = 0;
    uint32_t blockEdges = 0; // street pieces between neighbouring crossings
    uint32_t parks = 0;
    uint32_t pois = 0;
    uint32_t houseNumbers = 0;   // numbered nodes, interpolation ends included
    uint32_t interpolations = 0;
    uint32_t turnRestrictions = 0;
    std::vector<GridStreet> streets;
};

// The class and direction of street number i (rows and columns alike).
void GridStreetKind(uint32_t i, std::string& highway, int& oneway);

bool WriteGridTown(const GridTownSpec& spec, const std::string& path, GridTown& out, std::string& error);
