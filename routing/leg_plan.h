// The plans of the route legs: one per remaining route point, each with the
// route planner that computes the road route to it from where the previous
// leg ended (or from the vehicle). The routing state keeps them in a queue
// that it empties with the route; running the plans and ordering the route
// points build on these records.
#pragma once

#include "core/geo.h"
#include "core/types.h"
#include "routing/route_planner.h"

#include <deque>

class CNetworkDbSet;

namespace navcon
{
struct LegPlan
{
    LegPlan(RoutingContext& context, CNetworkDbSet* set, u32 routingMode)
        : set(set), planner(context, set, routingMode), routingMode(routingMode)
    {
    }

    CNetworkDbSet* set;
    u32 targetLink = kNoLink;
    CGeoPoint targetPoint; // the route point
    CGeoPoint aimPoint;    // the route point's second point when it has one, else the route point
    u32 readerStart = 0;
    u32 readerPosition = 0;
    u32 endLink = kNoLink; // where the plan ended; the next plan starts from it
    u16 endDirection = 0;
    u16 word = 0;
    RoutePlanner planner;
    u32 resultLinkCount = 0;
    u32 routingMode;
    u8 directLeg = 0;
    u8 flag = 0;
};

struct LegPlanQueue
{
    CNetworkDbSet* set = nullptr;
    u32 routingMode = 0;
    u8 startFromGps = 0;
    std::deque<LegPlan> plans; // in visiting order
    u32 cursor = 0;
    u8 replanAll = 1; // clear: only the first leg is planned again
};
}
