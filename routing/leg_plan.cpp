/*
 * Plans a route leg by leg. RunPlans walks the queue and hands each leg's endLink and endDirection
 * to the next leg's Run, so the legs join up; a leg that fails ends the chain. Results stay in
 * each plan's planner and are read through the queue's cursor, which has to be rewound before a
 * new reading. AdvanceRouteToLink shortens the first leg as the vehicle drives and sets the flag
 * that makes its next Run continue along that route. Dropped plans pass through the spare list and
 * are renewed before reuse.
 */
#include "routing/leg_plan.h"

#include "mapdata/network_db_set.h"

namespace navcon
{
// Plan modes handed to the rebuilder.
constexpr u32 kNewRoute = 0;
constexpr u32 kGoOnAlongRoute = 3;

i32 LegPlan::EndSelector(u8& selector)
{
    // Stamp 0 stands for no set and never matches the memo, so the link's start is then read on
    // each call.
    const u64 stamp = set ? set->GetContentStamp() : 0;
    SelectorMemo& memo = m_selectorMemo;
    if (stamp != 0 && memo.stamp == stamp && memo.link == targetLink && memo.point == targetPoint)
    {
        selector = memo.selector;
        return 0;
    }
    MapPoint start;
    if (planner.GetLinkStartPoint(targetLink, start) != kLinkEndsFound)
        return kLegNotPlanned;
    // The comparison is exact: a route point even one unit off the start node gives 1. MapPoint
    // holds y as latitude and x as longitude, hence the swapped order.
    selector = targetPoint == CGeoPoint(start.y, start.x) ? 0 : 1;
    memo = SelectorMemo{targetLink, targetPoint, stamp, selector};
    return 0;
}

i32 LegPlan::Run(u32 startLink, u16 direction, bool behind)
{
    readerPosition = readerStart;
    towardPartial = 0;
    if (directLeg)
    {
        // A straight line: the next leg starts from the route point's link.
        resultLinkCount = 0;
        // The chain goes on from the route point's own link, so a following planned leg still has
        // a start.
        endLink = targetLink;
        endDirection = 0;
        return 0;
    }
    // The flag counts for one run only. It is cleared before anything can fail, so a run after a
    // failed one plans a new route.
    const u32 mode = flag ? kGoOnAlongRoute : kNewRoute;
    flag = 0;
    resultLinkCount = 0;
    u8 endSelector = 0;
    if (EndSelector(endSelector) != 0)
        return kLegNotPlanned;
    const u8 against = direction ? 1 : 0;
    const u8 quickPlan = behind ? 1 : 0;
    // Only this rebuild's partial result counts (one that fails before it
    // plans leaves none).
    planner.GetResultRoute().partialLink = kNoLink;
    i32 r = planner.Rebuild(startLink, against, targetLink, endSelector, mode, quickPlan);
    // Low memory is not retried: the code goes up unchanged so that RunPlans can report
    // kPlansLowMemory.
    if (r != kRebuildDone && r != kPlanLowMemory && planner.HasPartialResult())
    {
        // Out of reach: as far toward it as the search came.
        const PlannerRoute& partial = planner.GetResultRoute();
        r = planner.Rebuild(startLink, against, partial.partialLink, partial.partialDirection ? 1 : 0, mode,
                            quickPlan);
        towardPartial = r == kRebuildDone ? 1 : 0;
    }
    if (r != kRebuildDone)
        return r;
    const std::vector<PlannerRouteLink>& links = planner.GetResultRoute().links;
    if (links.empty())
    {
        towardPartial = 0;
        return kLegNotPlanned;
    }
    resultLinkCount = static_cast<u32>(links.size());
    readerStart = readerPosition = 0;
    endLink = links.back().linkId;
    endDirection = links.back().direction;
    return 0;
}

void LegPlan::Renew(u32 mode)
{
    planner.Renew(mode);
    targetLink = kNoLink;
    targetPoint = CGeoPoint();
    aimPoint = CGeoPoint();
    readerStart = 0;
    readerPosition = 0;
    endLink = kNoLink;
    endDirection = 0;
    word = 0;
    resultLinkCount = 0;
    routingMode = mode;
    directLeg = 0;
    flag = 0;
    towardPartial = 0;
    m_selectorMemo = SelectorMemo();
}

LegPlan& LegPlanList::emplace_back(RoutingContext& context, CNetworkDbSet* set, u32 routingMode)
{
    while (!m_spares.empty())
    {
        std::unique_ptr<LegPlan> plan = std::move(m_spares.back());
        m_spares.pop_back();
        // A spare of another context or set is destroyed here, as it has already left the list.
        // Each pass removes one spare, so the loop ends.
        if (&plan->planner.GetContext() != &context || plan->set != set || plan->planner.GetSet() != set)
            continue;
        plan->Renew(routingMode);
        m_plans.push_back(std::move(plan));
        return *m_plans.back();
    }
    m_plans.push_back(std::make_unique<LegPlan>(context, set, routingMode));
    return *m_plans.back();
}

void LegPlanList::Keep(std::unique_ptr<LegPlan> plan)
{
    // With 8 spares held, the plan is destroyed on return, since the parameter owns it.
    if (m_spares.size() >= kMaxSpares)
        return;
    // The planner's cells stay: renewed for the next route, it uses those
    // that would still load the same and drops the others.
    m_spares.push_back(std::move(plan));
}

void LegPlanList::pop_front()
{
    // Ownership moves out first; the erase then removes only an empty pointer. The other plans
    // keep their addresses.
    Keep(std::move(m_plans.front()));
    m_plans.erase(m_plans.begin());
}

void LegPlanList::clear()
{
    for (std::unique_ptr<LegPlan>& plan : m_plans)
        Keep(std::move(plan));
    m_plans.clear();
}

u8 LegPlanQueue::AddPlan(u32 targetLink, const CGeoPoint& targetPoint, u8 directLeg, const CGeoPoint& aimPoint)
{
    if (!context)
        return 0;
    LegPlan& plan = plans.emplace_back(*context, set, routingMode);
    plan.targetLink = targetLink;
    plan.targetPoint = targetPoint;
    plan.aimPoint = aimPoint;
    plan.directLeg = directLeg;
    replanAll = 1;
    return 1;
}

void LegPlanQueue::Rewind()
{
    cursor = 0;
    if (!plans.empty())
        plans.front().readerPosition = plans.front().readerStart;
}

u8 LegPlanQueue::Advance()
{
    // The cursor may pass the end: with 2 plans it goes from 1 to 2, CurrentPlan gives null, and
    // reads return 0 until Rewind.
    cursor++;
    LegPlan* plan = CurrentPlan();
    if (!plan)
        return 0;
    plan->readerPosition = plan->readerStart;
    return 1;
}

u8 LegPlanQueue::NextResultLink(u32& linkId, u16& direction)
{
    LegPlan* plan = CurrentPlan();
    return plan ? plan->NextResultLink(linkId, direction) : 0;
}

const PlannerRouteLink* LegPlanQueue::GetResultLink(u32 index) const
{
    const LegPlan* plan = CurrentPlan();
    if (!plan || plan->directLeg)
        return nullptr;
    const std::vector<PlannerRouteLink>& links = plan->planner.GetResultRoute().links;
    return index < links.size() ? &links[index] : nullptr;
}

void LegPlanQueue::ClearPlanners()
{
    for (size_t i = 0; i < plans.size(); i++)
        plans[i].planner.ClearSearch();
}

AdvanceOutcome LegPlanQueue::AdvanceRouteToLink(u32 linkId)
{
    if (plans.empty())
        return kAdvanceNoLegs;
    LegPlan& first = plans.front();
    if (first.directLeg || first.planner.AdvanceToLink(linkId) == 0)
        return kAdvanceNotOnPath;
    const std::vector<PlannerRouteLink>& links = first.planner.GetResultRoute().links;
    first.readerStart = first.readerPosition = 0;
    first.resultLinkCount = static_cast<u32>(links.size());
    // With no links left, the end link and direction keep their earlier values.
    if (!links.empty())
    {
        first.endLink = links.back().linkId;
        first.endDirection = links.back().direction;
    }
    first.flag = 1;
    return kAdvanced;
}

void LegPlanQueue::ResetLegSearchesInCell(u32 cellId)
{
    for (size_t i = 0; i < plans.size(); i++)
        plans[i].planner.DropCachedLink(cellId);
}

i32 LegPlanQueue::RunPlans(u32 startLink, u16 startDirection, const std::vector<u8>& behind)
{
    u32 link = startLink;
    u16 direction = startDirection;
    for (size_t i = 0; i < plans.size(); i++)
    {
        LegPlan& plan = plans[i];
        // With replanAll clear the first planner keeps its shortened route, which plan mode 3
        // needs.
        if (replanAll)
            plan.planner.ResetRoute();
        const i32 r = plan.Run(link, direction, i < behind.size() && behind[i] != 0);
        // replanAll is left as it was, so a full pass that failed starts again from the first leg
        // next time.
        if (r != 0)
            return r == kPlanLowMemory ? kPlansLowMemory : kPlansFailed;
        link = plan.endLink;
        direction = plan.endDirection;
        if (!replanAll)
            return kPlansFirstOnly;
    }
    // Cleared only once all legs succeeded; an empty queue also ends here.
    replanAll = 0;
    Rewind();
    return kPlansAllDone;
}
}
