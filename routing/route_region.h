// Which map region holds a node: its code (the country code of the region
// table, which "hl.cfg" reading compares with "rus") and the global ids the
// region owns. The planner asks it for the start and destination nodes of a
// plan. A node in no known region gives an empty code and an empty range.
#pragma once

#include "core/str.h"
#include "core/types.h"

class CCountryList;

struct RouteRegion
{
    CStr code;
    u32 firstId = 0;
    u32 endId = 0; // exclusive

    bool Contains(u32 id) const { return id >= firstId && id < endId; }
};

RouteRegion FindRouteRegion(const CCountryList& countries, u32 nodeId);
