// The turn restrictions of the OpenStreetMap data as forbidden link
// sequences of the road network (restriction records of kind 1, which the
// route searches never complete). A restriction from a way over a node onto
// a way forbids the link pair at the node ("no_*"), or every other pair from
// the link arriving there ("only_*"); one over a way forbids the link of the
// from-way, the via way's links and the link of the to-way in a row.
//
// A sequence whose links all lie in one cell is written there (kind 1, local
// link indices). One that crosses a cell border is written, by the links'
// global ids, in every cell holding one of its links (kind 5,
// mapdata/network_format.h): the searches inside a cell do not see it, the
// route planner checks it where a route joins cells. A restriction whose
// ways or node are not roads of the network is left out and counted.
#pragma once

#include "tools/mapc/network_plan.h"
#include "tools/osm/osm_model.h"

#include <cstdint>

struct TurnRestrictionStats
{
    uint32_t sequences = 0; // written (within a cell or across cells)
    uint32_t acrossCells = 0; // of them, sequences whose links lie in more than one cell
    uint32_t leftOut = 0;   // restrictions that name no road link, and sequences too long to write
};

// Fills PlannedCell::forbidden and ::forbiddenAcross of the plan's cells.
void PlanTurnRestrictions(const OsmModel& model, NetworkPlan& plan, TurnRestrictionStats& stats);
