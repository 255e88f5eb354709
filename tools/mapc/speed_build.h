// The country's conditional speed limits: the chains of its speed
// restriction file ("<code>.sr", written by tools/speedwrite) from the
// roads' maxspeed:forward, maxspeed:backward and maxspeed:conditional tags,
// and the speed value of each road's links (link_attributes.h).
//
// A chain lists a road's conditional limits whose condition has a text in
// the program's table of time domains (addressdb/time_domain.h), in the
// order tagged, then its plain limit, or its limits by direction when they
// differ (direction type 2 along the way, 3 against it). A condition with no
// table text is dropped: the program takes a text it does not know as always
// true, so written, it would apply at all times.
#pragma once

#include "tools/osm/osm_model.h"
#include "tools/speedwrite/speed_restriction_writer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ConditionalSpeed
{
    uint16_t kmh = 0;
    std::string condition; // without the enclosing parentheses
};

// "30 @ (Mo-Fr 07:00-17:00); 50 @ 22:00-06:00": each limit with its
// condition, in order. Parts without '@' or with a limit that cannot be
// read are left out.
std::vector<ConditionalSpeed> ParseConditionalMaxspeed(std::string_view value);

// The table's time-domain text for an OpenStreetMap condition of months,
// weekdays and one time range ("Mo-Fr 07:00-17:00" gives
// "[[(h7m0){h10m0}]*[(t2){d5}]]", "Sa,Su 08:00-24:00" gives
// "[[(h8m0){h15m59}]*[[(t1){d1}] + [(t7){d1}]]]"); empty when the condition
// is not a time, or its text is not in the table.
std::string TimeDomainOfCondition(std::string_view condition);

// The rules of a road's chain; empty when its plain limit alone says all.
// dropped counts the conditions left out.
std::vector<SpeedRule> RoadSpeedRules(const OsmRoad& road, uint32_t& dropped);

struct SpeedBuildStats
{
    uint32_t roads = 0;      // drivable roads whose links refer to a chain
    uint32_t chains = 0;     // chains written (equal chains once)
    uint32_t conditions = 0; // records written
    uint32_t dropped = 0;    // conditions without a table text
    uint32_t noRoom = 0;     // roads whose chain a link attribute could not refer to
};

// Adds the chains of the drivable roads to the writer and gives every road
// its links' speed value.
void BuildSpeedRestrictions(const OsmModel& model, SpeedRestrictionWriter& writer,
                            std::vector<uint16_t>& roadSpeedValues, SpeedBuildStats& stats);
