#include "routing/leg_plan.h"

namespace navcon
{
// Plan modes handed to the rebuilder.
constexpr u32 kNewRoute = 0;
constexpr u32 kGoOnAlongRoute = 3;

i32 LegPlan::Run(u32 startLink, u16 direction, bool behind)
{
    readerPosition = readerStart;
    if (directLeg)
    {
        // A straight line: the next leg starts from the route point's link.
        resultLinkCount = 0;
        endLink = targetLink;
        endDirection = 0;
        return 0;
    }
    const u32 mode = flag ? kGoOnAlongRoute : kNewRoute;
    flag = 0;
    const i32 r = planner.Rebuild(startLink, direction ? 1 : 0, targetLink, /*destinationAgainst=*/0, mode,
                                  /*quickPlan=*/behind ? 1 : 0);
    const PlannerRoute& route = planner.GetResultRoute();
    if (r != kRebuildDone)
    {
        resultLinkCount = 0;
        return r;
    }
    resultLinkCount = static_cast<u32>(route.links.size());
    if (!route.links.empty())
    {
        endLink = route.links.back().linkId;
        endDirection = route.links.back().direction;
    }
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
}

LegPlan& LegPlanList::emplace_back(RoutingContext& context, CNetworkDbSet* set, u32 routingMode)
{
    while (!m_spares.empty())
    {
        std::unique_ptr<LegPlan> plan = std::move(m_spares.back());
        m_spares.pop_back();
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
    if (m_spares.size() >= kMaxSpares)
        return;
    // The cells go now, as they would with the plan.
    plan->planner.ResetGraphCells();
    m_spares.push_back(std::move(plan));
}

void LegPlanList::pop_front()
{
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

i32 LegPlanQueue::RunPlans(u32 startLink, u16 startDirection, const std::vector<u8>& behind)
{
    u32 link = startLink;
    u16 direction = startDirection;
    for (size_t i = 0; i < plans.size(); i++)
    {
        LegPlan& plan = plans[i];
        if (replanAll)
            plan.planner.ResetSearch();
        const i32 r = plan.Run(link, direction, i < behind.size() && behind[i] != 0);
        if (r != 0)
            return r == kPlanLowMemory ? kPlansLowMemory : kPlansFailed;
        link = plan.endLink;
        direction = plan.endDirection;
        if (!replanAll)
            return kPlansFirstOnly;
    }
    replanAll = 0;
    Rewind();
    return kPlansAllDone;
}
}
