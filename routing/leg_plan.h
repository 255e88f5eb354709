// The plans of the route legs: one per remaining route point, each with the
// route planner that computes the road route to it from where the previous
// leg ended (or from the vehicle). The routing state keeps them in a queue
// that it empties with the route. RunPlans plans the legs in turn; the leg
// update then reads each plan's result link by link through the queue's
// cursor (Rewind, Advance, NextResultLink).
//
// LegPlan: a RoutePlanner per route point. Run: Rebuild from where the last leg
// ended, aiming at the target link's start node when the route point lies on
// it, else its far end (EndSelector, through the base cell the rebuild keeps),
// the behind bit as the quick plan that keeps a loop back over the start link,
// a failed rebuild retried toward the planner's partial result
// (towardPartial), nothing for a direct leg; NextResultLink, the plan's
// reader. LegPlanQueue: AddPlan; Rewind / Advance / NextResultLink /
// GetResultLink (the cursor, whose plan the leg update reads); ClearPlanners;
// RunPlans (statuses 0 all, 1 first only, 2 failed, 3 low memory);
// AdvanceRouteToLink (no legs, advanced (next plan in mode 3), not on the
// path); ResetLegSearchesInCell. Over a LegPlanList: dropped plans stay as
// spares, at most 8 and no more than were ever held, which AddPlan renews as
// new (RoutePlanner::Renew: the graph cells that would load the same stay).
// The planners share the routing state's RoutingContext.
#pragma once

#include "core/geo.h"
#include "core/types.h"
#include "routing/route_planner.h"

#include <memory>
#include <vector>

class CNetworkDbSet;

namespace navcon
{
struct LegPlan
{
    LegPlan(RoutingContext& context, CNetworkDbSet* set, u32 routingMode)
        : set(set), planner(context, set, routingMode), routingMode(routingMode)
    {
    }

    // The plan as a new one to no target would be, made for routingMode on
    // its context and set; its planner keeps its storage (RoutePlanner::Renew).
    void Renew(u32 mode);

    // Plans the leg from a start link, travelled against its stored
    // direction when direction is 1, to the target link: through the
    // planner's Rebuild, nothing for a direct leg. The plan aims at the
    // target link's start node when the route point lies on it, else at its
    // end node (EndSelector). A route point behind the vehicle on the start
    // link (behind) makes the route come back onto the start link, so no
    // loop over it is cut out. When the target is out of reach but the
    // planner kept a partial result, the leg is planned once more toward
    // that (towardPartial). On success the result route, its link count,
    // the reader (at 0) and the end link and direction (where the next leg
    // starts) are set: 0; else kLegNotPlanned (the target link's start
    // cannot be read, or the route found has no links) or the planner's
    // failure code (kPlanLowMemory as it is).
    i32 Run(u32 startLink, u16 direction, bool behind);
    // Which end of the target link the plan aims at (the rebuilder's
    // destinationAgainst): 0 when the route point lies exactly on the
    // link's start node, else 1. 0 with it set, or kLegNotPlanned when the
    // link's start cannot be read.
    i32 EndSelector(u8& selector);

    // The next link of the result route for the reader (see
    // LegPlanQueue::NextResultLink): 1 with it read, 0 on a direct plan, at
    // the end of the result, or for an entry of link id kNoLink (which is
    // read all the same).
    u8 NextResultLink(u32& linkId, u16& direction)
    {
        const std::vector<PlannerRouteLink>& links = planner.GetResultRoute().links;
        if (directLeg || readerPosition >= links.size())
            return 0;
        const PlannerRouteLink& entry = links[readerPosition++];
        linkId = entry.linkId;
        direction = entry.direction;
        return linkId != kNoLink ? 1 : 0;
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
    u8 directLeg = 0; // a straight line to the route point: nothing is planned
    u8 flag = 0;      // the planner goes on along its current route (plan mode 3) in the next plan
    // The last run ended at the planner's partial result: the route point
    // could not be reached, the route leads as far toward it as it can.
    u8 towardPartial = 0;

private:
    // EndSelector's last answer: for this target link and point, read while
    // the network set's content had this stamp (a plan's target stays; its
    // runs then read the link's start once).
    struct SelectorMemo
    {
        u32 link = kNoLink;
        CGeoPoint point;
        u64 stamp = 0;
        u8 selector = 0;
    };
    SelectorMemo m_selectorMemo;
};

// LegPlan::Run's own failure, beside the planner's codes.
constexpr i32 kLegNotPlanned = 1;

// Results of LegPlanQueue::AdvanceRouteToLink. Both kAdvanced and
// kAdvanceNotOnPath mean that there are legs (true to a caller that asks
// only that).
enum AdvanceOutcome : i32
{
    kAdvanceNoLegs = 0,
    kAdvanced = 1,         // the first leg now starts beyond the link
    kAdvanceNotOnPath = 2, // the link is not on the first leg's route: nothing changed
};

// Results of RunPlans.
enum RunPlansStatus : i32
{
    kPlansAllDone = 0,
    kPlansFirstOnly = 1,   // the replan-all flag was clear: only the first leg was planned
    kPlansFailed = 2,      // a plan failed; the legs after it keep their results
    kPlansLowMemory = 3,   // a plan failed with the planner's low-memory code
};

// The leg plans in visiting order, each at a fixed place until it is
// dropped. A dropped plan (clear, pop_front) stays as a spare, which
// emplace_back renews and hands out in place of a new plan of the same
// context and set: the planners' vectors keep their storage, their graph
// cells stay while they would load the same (the next route plans mostly in
// the same cells), and no planner is made or destroyed per route. At most as
// many spares as plans were ever held at once, and no more than kMaxSpares.
class LegPlanList
{
public:
    static constexpr size_t kMaxSpares = 8;

    // The spares' room is taken once: a plan dropped never reallocates it.
    LegPlanList() { m_spares.reserve(kMaxSpares); }
    LegPlanList(const LegPlanList&) = delete;
    LegPlanList& operator=(const LegPlanList&) = delete;

    LegPlan& emplace_back(RoutingContext& context, CNetworkDbSet* set, u32 routingMode);
    void pop_front();
    void clear();

    size_t size() const { return m_plans.size(); }
    bool empty() const { return m_plans.empty(); }
    size_t spares() const { return m_spares.size(); }
    LegPlan& operator[](size_t i) { return *m_plans[i]; }
    const LegPlan& operator[](size_t i) const { return *m_plans[i]; }
    LegPlan& front() { return *m_plans.front(); }
    const LegPlan& front() const { return *m_plans.front(); }
    LegPlan& back() { return *m_plans.back(); }
    const LegPlan& back() const { return *m_plans.back(); }

private:
    // Keeps a dropped plan as a spare while there is room.
    void Keep(std::unique_ptr<LegPlan> plan);

    std::vector<std::unique_ptr<LegPlan>> m_plans;
    std::vector<std::unique_ptr<LegPlan>> m_spares;
};

struct LegPlanQueue
{
    CNetworkDbSet* set = nullptr;
    // The worker's routing values every planner is built with; the routing
    // state points it at its own.
    RoutingContext* context = nullptr;
    u32 routingMode = 0;
    u8 startFromGps = 0;
    LegPlanList plans; // in visiting order
    u32 cursor = 0;
    u8 replanAll = 1; // clear: only the first leg is planned again

    // Appends a plan to the target link and sets replanAll: 1, or 0 (nothing
    // added) for a queue without a context.
    u8 AddPlan(u32 targetLink, const CGeoPoint& targetPoint, u8 directLeg, const CGeoPoint& aimPoint);
    // The cursor to the first plan, whose reader starts again.
    void Rewind();
    // The cursor to the next plan, whose reader starts again: 1, or 0 when
    // the cursor passed the last plan.
    u8 Advance();
    // The next link of the current plan's result route: 1 with it read, 0
    // past the last plan, on a direct plan, at the end of the result, or for
    // an entry of link id kNoLink (which is read all the same).
    u8 NextResultLink(u32& linkId, u16& direction);
    // Entry index of the current plan's result route, or null past the last
    // plan, on a direct plan or beyond the result.
    const PlannerRouteLink* GetResultLink(u32 index) const;
    // The plan under the cursor, or null past the last plan.
    LegPlan* CurrentPlan() { return cursor < plans.size() ? &plans[cursor] : nullptr; }
    const LegPlan* CurrentPlan() const { return cursor < plans.size() ? &plans[cursor] : nullptr; }
    // Forgets every planner's search and cached cells (the results stay).
    void ClearPlanners();
    // The vehicle reached a link of the first leg's route: the route keeps
    // what lies beyond it (its last link when nothing does), the reader and
    // the end link follow, and the next plan goes on along it (plan mode 3).
    // A link not on that route, or a first leg without a route (a direct
    // one), changes nothing.
    AdvanceOutcome AdvanceRouteToLink(u32 linkId);
    // The link attributes of a network cell changed: every plan's planner
    // forgets what it kept for a destination link in that cell.
    void ResetLegSearchesInCell(u32 cellId);

    // Plans the legs in order, each from where the one before ended, the
    // first from the start link; with replanAll set each planner is reset
    // first (ResetRoute: its cached cells stay while they would load the
    // same). behind holds one flag per plan: its route point lies behind the
    // vehicle on the start link (missing flags are 0). With replanAll clear
    // only the first plan runs (kPlansFirstOnly); after all plans replanAll
    // is cleared and the cursor rewound (kPlansAllDone). A failing plan ends
    // the pass (kPlansFailed, or kPlansLowMemory for the planner's code 1000).
    i32 RunPlans(u32 startLink, u16 startDirection, const std::vector<u8>& behind);
};
}
