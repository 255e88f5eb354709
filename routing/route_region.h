// Which map region holds a node: its code (the country code of the region
// table, which "hl.cfg" reading compares with "rus") and the global ids the
// region owns. The planner asks it for the start and destination nodes of a
// plan. A node in no known region gives an empty code and an empty range.
//
// FindRouteRegion gives the country code and id range of the region holding a
// node, from the country list; "hl.cfg" holds two groups (the second counts)
// for "rus...". RouteRegionCache (in the scratch, for a plan's two ends): the
// last two regions found, kept while the list's stamp is unchanged, each
// answering for its ids when no region before it shares one.
#pragma once

#include "core/str.h"
#include "core/types.h"

#include <cstdlib>

class CCountryList;

struct RouteRegion
{
    CStr code;
    u32 firstId = 0;
    u32 endId = 0; // exclusive

    bool Contains(u32 id) const { return id >= firstId && id < endId; }
};

RouteRegion FindRouteRegion(const CCountryList& countries, u32 nodeId);

// The planner's level rule (route_planner.h) expands every graph node near an
// end of the plan, and farther away only those of the routing mode's network
// level: the area near an end is the square of a radius in metres around it,
// in map units (1/3600000 degree), east-west widened by 1/cos(latitude).
struct NearArea
{
    i32 x = 0, y = 0;
    i64 halfX = -1, halfY = -1; // negative: holds nothing
    bool all = false;

    static NearArea Around(const i32 point[2], u32 radiusMetres);
    bool Contains(i32 px, i32 py) const
    {
        return all || (std::llabs(i64(px) - x) <= halfX && std::llabs(i64(py) - y) <= halfY);
    }
    // Whether it contains any point of the box (minX..maxX, minY..maxY).
    bool Meets(i32 minX, i32 minY, i32 maxX, i32 maxY) const
    {
        return all || (halfX >= 0 && halfY >= 0 && i64(minX) <= x + halfX && i64(maxX) >= x - halfX &&
                       i64(minY) <= y + halfY && i64(maxY) >= y - halfY);
    }
};

// FindRouteRegion for a plan's two ends, the last two regions found kept
// while the country list's stamp is unchanged: a kept region that holds the id
// and shares no id with a region before it is the one a search would find.
class RouteRegionCache
{
public:
    const RouteRegion& Find(const CCountryList& countries, u32 nodeId);

private:
    struct Kept
    {
        u64 stamp = 0; // 0: nothing kept
        RouteRegion region;
    };
    Kept m_kept[2];
    u32 m_next = 0; // the slot a new region goes to
    RouteRegion m_found;
};
