// The turn restrictions of the OpenStreetMap data as forbidden link
// sequences of the road network (restriction records of kind 1, which the
// route searches never complete). A restriction from a way over a node onto
// a way forbids the link pair at the node ("no_*"), or every other pair from
// the link arriving there ("only_*"); one over a way forbids the link of the
// from-way, the via way's links and the link of the to-way in a row.
//
// A sequence is written in the cell that holds all of its links; one that
// crosses a cell border, or a restriction whose ways or node are not roads of
// the network, is left out and counted.
#pragma once

#include "tools/mapc/network_plan.h"
#include "tools/osm/osm_model.h"

#include <cstdint>

struct TurnRestrictionStats
{
    uint32_t sequences = 0; // written
    uint32_t leftOut = 0;   // sequences across cells, and restrictions that name no road link
};

// Fills PlannedCell::forbidden of the plan's cells.
void PlanTurnRestrictions(const OsmModel& model, NetworkPlan& plan, TurnRestrictionStats& stats);
