// The leg plan queue: plans run in turn through the rebuilder on the
// three-cell line network (each from where the one before ended), the
// replan-all flag, failures, direct legs, and reading results through the
// cursor.
#include "routing/leg_plan.h"

#include "tests/routing/line_network.h"

#include <gtest/gtest.h>

using namespace navcon;

namespace
{
std::vector<std::pair<u32, u16>> ReadAll(LegPlanQueue& queue)
{
    std::vector<std::pair<u32, u16>> links;
    u32 link = 0;
    u16 direction = 0;
    while (queue.NextResultLink(link, direction))
        links.emplace_back(link, direction);
    return links;
}
} // namespace

TEST(LegPlanQueue, RunsThePlansEachFromWhereTheLastEnded)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    LegPlanQueue queue;
    queue.set = &n.net.Set();
    queue.context = &context;
    const u32 start = n.aut.LinkId(0, 0), m0 = n.aut.LinkId(1, 0), m1 = n.aut.LinkId(1, 1);
    ASSERT_EQ(queue.AddPlan(m0, CGeoPoint(1, 2), 0, CGeoPoint(3, 4)), 1);
    ASSERT_EQ(queue.AddPlan(m1, CGeoPoint(5, 6), 0, CGeoPoint(5, 6)), 1);
    EXPECT_EQ(queue.replanAll, 1);

    ASSERT_EQ(queue.RunPlans(start, 0, {}), kPlansAllDone);
    EXPECT_EQ(queue.replanAll, 0);
    EXPECT_EQ(queue.cursor, 0u);
    const LegPlan& first = queue.plans[0];
    const LegPlan& second = queue.plans[1];
    const std::vector<PlannerRouteLink>& firstLinks = first.planner.GetResultRoute().links;
    const std::vector<PlannerRouteLink>& secondLinks = second.planner.GetResultRoute().links;
    ASSERT_FALSE(firstLinks.empty());
    ASSERT_FALSE(secondLinks.empty());
    EXPECT_EQ(firstLinks.front().linkId, start);
    EXPECT_EQ(first.endLink, m0);
    EXPECT_EQ(first.resultLinkCount, firstLinks.size());
    EXPECT_EQ(secondLinks.front().linkId, m0);
    EXPECT_EQ(second.endLink, m1);
    EXPECT_EQ(second.endDirection, secondLinks.back().direction);

    // The cursor reads each plan's result once, in order.
    const auto read = ReadAll(queue);
    ASSERT_EQ(read.size(), firstLinks.size());
    EXPECT_EQ(read.back(), std::make_pair(m0, firstLinks.back().direction));
    EXPECT_EQ(queue.GetResultLink(0)->linkId, start);
    EXPECT_EQ(queue.GetResultLink(static_cast<u32>(firstLinks.size())), nullptr);
    EXPECT_EQ(queue.Advance(), 1);
    EXPECT_EQ(ReadAll(queue).size(), secondLinks.size());
    EXPECT_EQ(queue.Advance(), 0);
    u32 link = 7;
    u16 direction = 0;
    EXPECT_EQ(queue.NextResultLink(link, direction), 0);
    EXPECT_EQ(link, 7u);
    EXPECT_EQ(queue.GetResultLink(0), nullptr);
    queue.Rewind();
    EXPECT_EQ(ReadAll(queue).size(), firstLinks.size());

    // The replan-all flag clear: the first leg only.
    EXPECT_EQ(queue.RunPlans(start, 0, {}), kPlansFirstOnly);
    EXPECT_EQ(queue.plans[1].planner.GetResultRoute().links.size(), secondLinks.size());

    // Planners forget their searches, not their results.
    queue.ClearPlanners();
    EXPECT_EQ(queue.plans[0].planner.GetResultRoute().links.size(), firstLinks.size());
}

TEST(LegPlanQueue, AFailingPlanEndsThePass)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    struct Case
    {
        const char* what;
        u32 secondTarget;
        u64 memoryReserve;
        i32 status;
    };
    const Case cases[] = {
        {"no link", kNoLink, 0, kPlansFailed},
        {"a link of no cell", 12345, 0, kPlansFailed},
        {"memory runs low", n.aut.LinkId(1, 1), ~u64{0}, kPlansLowMemory},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RoutingContext context = QuietContext();
        context.memoryReserve = c.memoryReserve;
        LegPlanQueue queue;
        queue.set = &n.net.Set();
        queue.context = &context;
        // A straight first leg: nothing is planned, the next starts at its target.
        queue.AddPlan(n.aut.LinkId(0, 1), CGeoPoint(), /*directLeg=*/1, CGeoPoint());
        queue.AddPlan(c.secondTarget, CGeoPoint(), 0, CGeoPoint());
        queue.cursor = 1;
        EXPECT_EQ(queue.RunPlans(n.aut.LinkId(0, 0), 0, {false, true}), c.status);
        EXPECT_EQ(queue.replanAll, 1);
        EXPECT_EQ(queue.cursor, 1u);
        EXPECT_EQ(queue.plans[0].endLink, n.aut.LinkId(0, 1));
        EXPECT_EQ(queue.plans[1].resultLinkCount, 0u);

        // A direct plan gives no links to read.
        queue.Rewind();
        u32 link = 0;
        u16 direction = 0;
        EXPECT_EQ(queue.NextResultLink(link, direction), 0);
        EXPECT_EQ(queue.GetResultLink(0), nullptr);
    }
}

TEST(LegPlanQueue, NoPlanWithoutAContext)
{
    LegPlanQueue queue;
    EXPECT_EQ(queue.AddPlan(1, CGeoPoint(), 0, CGeoPoint()), 0);
    EXPECT_TRUE(queue.plans.empty());
    EXPECT_EQ(queue.RunPlans(1, 0, {}), kPlansAllDone);
    EXPECT_EQ(queue.Advance(), 0);
}
