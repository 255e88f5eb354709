// Writes the road graph of a network cell, or of a whole data set, as plain
// weighted edge lists for graph libraries (python3-networkx reads them with
// read_edgelist), so route costs can be checked against an independent
// shortest-path implementation. Four files, numbers in the "C" locale:
//
//   PREFIX.nodes   node graph: "u v cost link", one line per link direction
//                  the routing mode may travel (cost from the link's value
//                  block, GetLinkCost)
//   PREFIX.links   line graph: "a b cost", from one link direction to the
//                  next at the next one's cost; a link direction is named
//                  "<link>+" (along the stored direction) or "<link>-".
//                  Turning back onto the same link and forbidden turns (the
//                  two-link sequences of restriction kinds 1 and 3) are left
//                  out.
//   PREFIX.states  "state from to cost": every link direction of the line
//                  graph with its nodes and cost
//   PREFIX.sequences  "link link link ...": the forbidden sequences of three
//                  or more links (kinds 1 and 3), which the line graph does
//                  not hold; a search that honours them splits its states
//
// A cell is written with its local node and link numbers; a data set with
// global ids, each border copy replaced by the node the link files join it
// to. Lines starting with '#' say what the graphs cannot hold: forbidden
// sequences of three or more links and connector links (whose turn
// surcharges depend on the path), and how many end-zone links were left out
// (unless asked for, as the node search never uses them).
#pragma once

#include "core/types.h"

#include <string>

class CNetworkCell;
class CNetworkDbSet;

struct NetGraphOptions
{
    u32 mode = 0;          // routing mode 0..7
    bool endZones = false; // keep end-zone links
};

bool WriteCellGraphs(const CNetworkCell& cell, const NetGraphOptions& options, const std::string& prefix,
                     std::string& error);
bool WriteDataSetGraphs(CNetworkDbSet& set, const NetGraphOptions& options, const std::string& prefix,
                        std::string& error);
