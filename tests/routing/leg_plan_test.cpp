// The leg plan queue: plans run in turn through the rebuilder on the
// three-cell line network (each from where the one before ended), the
// replan-all flag, failures, direct legs, and reading results through the
// cursor; plans dropped and handed out again as spares.
#include "routing/leg_plan.h"

#include "mapdata/network_cell.h"
#include "platform/clock.h"
#include "tests/routing/line_network.h"
#include "tests/routing/planner_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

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

namespace
{
// A leg plan as a test sees it: its own fields and its planner's.
void ExpectSamePlan(const LegPlan& a, const LegPlan& b)
{
    EXPECT_EQ(a.targetLink, b.targetLink);
    EXPECT_EQ(a.targetPoint, b.targetPoint);
    EXPECT_EQ(a.aimPoint, b.aimPoint);
    EXPECT_EQ(a.readerStart, b.readerStart);
    EXPECT_EQ(a.readerPosition, b.readerPosition);
    EXPECT_EQ(a.endLink, b.endLink);
    EXPECT_EQ(a.endDirection, b.endDirection);
    EXPECT_EQ(a.word, b.word);
    EXPECT_EQ(a.resultLinkCount, b.resultLinkCount);
    EXPECT_EQ(a.routingMode, b.routingMode);
    EXPECT_EQ(a.directLeg, b.directLeg);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.towardPartial, b.towardPartial);
    const RoutePlanner& p = a.planner;
    const RoutePlanner& q = b.planner;
    const PlannerRoute& x = p.GetResultRoute();
    const PlannerRoute& y = q.GetResultRoute();
    ASSERT_EQ(x.links.size(), y.links.size());
    for (size_t i = 0; i < x.links.size(); i++)
    {
        EXPECT_EQ(x.links[i].linkId, y.links[i].linkId) << "link " << i;
        EXPECT_EQ(x.links[i].direction, y.links[i].direction) << "link " << i;
        EXPECT_EQ(x.links[i].joinFlag, y.links[i].joinFlag) << "link " << i;
    }
    EXPECT_EQ(x.IndexMap(), y.IndexMap());
    EXPECT_EQ(x.totalCost, y.totalCost);
    EXPECT_EQ(x.partialLink, y.partialLink);
    EXPECT_EQ(x.partialDirection, y.partialDirection);
    EXPECT_EQ(x.partialCost, y.partialCost);
    EXPECT_EQ(p.GetPlanMode(), q.GetPlanMode());
    EXPECT_EQ(p.GetRememberedLink(), q.GetRememberedLink());
    EXPECT_EQ(p.GetDestinationTable().size(), q.GetDestinationTable().size());
    EXPECT_EQ(p.GetDeadNodes().size(), q.GetDeadNodes().size());
    EXPECT_EQ(p.IsLowMemory(), q.IsLowMemory());
    EXPECT_EQ(p.GetCounters().statesExpanded, q.GetCounters().statesExpanded);
    EXPECT_EQ(p.GetCounters().cellLoads, q.GetCounters().cellLoads);
    EXPECT_EQ(p.GetCounters().peakStates, q.GetCounters().peakStates);
    EXPECT_EQ(p.GetCounters().destinationSearches, q.GetCounters().destinationSearches);
    EXPECT_EQ(p.GetGraphCellCache().GetHits(), q.GetGraphCellCache().GetHits());
    EXPECT_EQ(p.GetGraphCellCache().GetMisses(), q.GetGraphCellCache().GetMisses());
    // A spare keeps the cells of its earlier routes that the context still
    // shares: it holds every cell a new plan holds, maybe more.
    std::vector<u32> kept = p.GetGraphCellCache().GetSlotIds();
    std::sort(kept.begin(), kept.end());
    for (u32 cellId : q.GetGraphCellCache().GetSlotIds())
        EXPECT_TRUE(cellId == kNoCell || std::binary_search(kept.begin(), kept.end(), cellId)) << "cell " << cellId;
}
} // namespace

// Routes made one after another on two contexts of one grid town: one
// queue keeps its dropped plans as spares and hands them out again, the
// other is made anew for every route, so all its plans are new. Both plan
// alike: the same plans as handed out, statuses, routes, costs, partial
// results, counters and progress records (a spare's cache may hold more
// cells), after routes whose plans failed, stopped on low memory or went on
// along an advanced route, in every routing mode.
TEST(LegPlanList, SparesPlanAsNewPlans)
{
    PlannerMap town = PlannerMap::GridTown(/*columns=*/10, /*rows=*/8, /*cellNodes=*/16);
    ASSERT_TRUE(town.Loaded()) << town.Error();
    const std::vector<u32> links = town.Links();
    ASSERT_GT(links.size(), 60u);

    plat::ScopedFakeClock clock;
    struct Side
    {
        explicit Side(plat::ScopedFakeClock& clock) : context(QuietContext())
        {
            log.clock = &clock;
            connection =
                CSignal::Connect(context.RoutingProgressSignal, MakeDelegate(&log, &PlanProgressLog::OnProgress));
        }
        RoutingContext context;
        PlanProgressLog log;
        CConnectionPtr connection;
        std::unique_ptr<LegPlanQueue> queue;
    };
    Side reused(clock), fresh(clock);
    reused.queue = std::make_unique<LegPlanQueue>();
    size_t mostPlans = 0, handedOut = 0;
    u32 failed = 0, lowMemory = 0, wentOn = 0;
    for (u32 round = 0; round < 48; round++)
    {
        const u32 mode = round % 4;
        const u32 legs = 1 + (round * 7u) % 3;
        // Every sixth route stops on low memory; every fifth aims one leg
        // at a link that lies in no cell.
        const bool low = round % 6 == 5;
        const bool broken = round % 5 == 3;
        SCOPED_TRACE(testing::Message() << "round " << round << " mode " << mode << " legs " << legs);
        const size_t spares = reused.queue->plans.spares();
        reused.queue->plans.clear();
        reused.queue->cursor = 0;
        reused.queue->replanAll = 1;
        fresh.queue.reset();
        fresh.queue = std::make_unique<LegPlanQueue>();
        for (Side* side : {&reused, &fresh})
        {
            side->queue->set = &town.Set();
            side->queue->context = &side->context;
            side->queue->routingMode = mode;
            side->context.memoryReserve = low ? ~u64{0} : 0;
            side->log.records.clear();
        }
        for (u32 k = 0; k < legs; k++)
        {
            const u32 target = broken && k + 1 == legs ? 12345u : links[(round * 104729u + k * 7919u + 11) % links.size()];
            const CGeoPoint point(static_cast<i32>(round), static_cast<i32>(k));
            const u8 direct = static_cast<u8>(k == 1 && round % 4 == 1);
            ASSERT_EQ(reused.queue->AddPlan(target, point, direct, point), 1);
            ASSERT_EQ(fresh.queue->AddPlan(target, point, direct, point), 1);
        }
        handedOut += std::min(spares, size_t{legs});
        mostPlans = std::max(mostPlans, size_t{legs});
        EXPECT_LE(reused.queue->plans.spares() + reused.queue->plans.size(), mostPlans);
        EXPECT_EQ(reused.context.RouteSearchMode, fresh.context.RouteSearchMode);
        ASSERT_EQ(reused.queue->plans.size(), fresh.queue->plans.size());
        for (size_t k = 0; k < legs; k++)
            ExpectSamePlan(reused.queue->plans[k], fresh.queue->plans[k]);

        const u32 start = links[(round * 15485863u + 5) % links.size()];
        const std::vector<u8> behind = {static_cast<u8>(round % 7 == 2 ? 1 : 0)};
        const i32 a = reused.queue->RunPlans(start, static_cast<u16>(round & 1), behind);
        const i32 b = fresh.queue->RunPlans(start, static_cast<u16>(round & 1), behind);
        EXPECT_EQ(a, b);
        failed += a == kPlansFailed;
        lowMemory += a == kPlansLowMemory;
        // A route planned in full: the vehicle reaches the middle of its
        // first leg and the legs are planned again on from there (plan
        // mode 3, the first leg only).
        if (a == kPlansAllDone && b == kPlansAllDone && round % 3 != 0)
        {
            for (Side* side : {&reused, &fresh})
            {
                LegPlan& first = side->queue->plans[0];
                const std::vector<PlannerRouteLink>& route = first.planner.GetResultRoute().links;
                if (first.directLeg || route.size() < 2)
                    continue;
                EXPECT_EQ(first.planner.AdvanceToLink(route[route.size() / 2].linkId), 1u);
                first.flag = 1;
                wentOn += side == &reused;
            }
            EXPECT_EQ(reused.queue->RunPlans(start, 0, {}), fresh.queue->RunPlans(start, 0, {}));
        }
        for (size_t k = 0; k < legs; k++)
            ExpectSamePlan(reused.queue->plans[k], fresh.queue->plans[k]);
        ExpectSameProgress(reused.log.records, fresh.log.records);
    }
    EXPECT_GT(handedOut, 40u);
    EXPECT_GT(failed, 3u);
    EXPECT_GT(lowMemory, 3u);
    EXPECT_GT(wentOn, 5u);
}

// Spares are plans of the list's own context and set: a plan for another
// is made new; dropped plans beyond the cap are let go.
TEST(LegPlanList, SparesOfOneContextAndSetAtMostTheCap)
{
    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext(), other = QuietContext();
    LegPlanList plans;
    for (size_t k = 0; k < LegPlanList::kMaxSpares + 3; k++)
        plans.emplace_back(context, &n.net.Set(), 0);
    plans.pop_front();
    EXPECT_EQ(plans.spares(), 1u);
    plans.clear();
    EXPECT_EQ(plans.spares(), LegPlanList::kMaxSpares);

    // The most recently dropped spare comes back first, renewed.
    LegPlan& again = plans.emplace_back(context, &n.net.Set(), 2);
    EXPECT_EQ(plans.spares(), LegPlanList::kMaxSpares - 1);
    EXPECT_EQ(again.routingMode, 2u);
    EXPECT_EQ(context.RouteSearchMode, 2u);
    EXPECT_EQ(&again.planner.GetContext(), &context);

    // Another context: the spares of this one are let go on the way.
    LegPlan& elsewhere = plans.emplace_back(other, &n.net.Set(), 1);
    EXPECT_EQ(&elsewhere.planner.GetContext(), &other);
    EXPECT_EQ(plans.spares(), 0u);
    EXPECT_EQ(plans.size(), 2u);
}

namespace
{
// The positions (map units) of a road link's start and end node.
bool LinkEnds(CNetworkDbSet& set, u32 link, MapPoint& start, MapPoint& end)
{
    u32 cellId = 0;
    u16 index = 0;
    if (set.FindLinkCell(link, cellId, index) != 0)
        return false;
    const std::unique_ptr<CNetworkCell> cell = set.LoadBaseCell(cellId);
    const u8* record = cell ? cell->GetLinkRecord(index) : nullptr;
    const u8* a = record ? cell->GetNodeRecord(LinkStartNode(record)) : nullptr;
    const u8* b = record ? cell->GetNodeRecord(LinkEndNode(record)) : nullptr;
    if (!a || !b)
        return false;
    start = MapPoint{NodeX(a), NodeY(a)};
    end = MapPoint{NodeX(b), NodeY(b)};
    return true;
}

u32 CellOf(CNetworkDbSet& set, u32 link)
{
    u32 cellId = 0;
    u16 index = 0;
    return set.FindLinkCell(link, cellId, index) == 0 ? cellId : kNoLink;
}

CGeoPoint GeoOf(const MapPoint& p)
{
    return CGeoPoint(p.y, p.x);
}
} // namespace

// Three legs with the real planner on a grid town and on West Oakland: each
// aims at its target link's start node when the route point lies on it and
// at its far end otherwise, and ends on that link in a direction it may be
// driven; with the replan-all flag clear only the first is planned again.
// Reading a leg's links, advancing the first leg to a link of its route and
// forgetting the searches kept for a cell work on those legs.
TEST(LegPlanQueue, ThreeLegsOnAGridTownAndWestOakland)
{
    struct Map
    {
        const char* name;
        PlannerMap map;
        size_t report;
        bool cellsApart; // the targets lie in cells of their own (West Oakland is one cell)
    };
    std::vector<Map> maps;
    maps.push_back({"grid town", PlannerMap::GridTown(/*columns=*/12, /*rows=*/8, /*cellNodes=*/16), 0, true});
    PlannerMap kit = PlannerMap::DefaultMaps();
    if (kit.Loaded())
        maps.push_back({"West Oakland", std::move(kit), 1, false});
    else
        ADD_FAILURE() << "the kit's maps: " << kit.Error();
    for (Map& m : maps)
    {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(m.map.Loaded()) << m.map.Error();
        CNetworkDbSet& set = m.map.Set();
        std::vector<u32> links;
        for (const auto& [way, ids] : m.map.Reports()[m.report].wayLinks)
            links.insert(links.end(), ids.begin(), ids.end());
        ASSERT_GT(links.size(), 40u);

        // A start, and three targets (in cells of their own where the map
        // has cells enough) that the start reaches one after the other.
        RoutingContext context = QuietContext();
        const u32 start = links[links.size() / 7];
        std::vector<u32> targets;
        {
            RoutePlanner probe(context, &set, 0);
            u32 from = start;
            u16 direction = 0;
            for (size_t k = 1; k < links.size() && targets.size() < 3; k++)
            {
                const u32 t = links[(k * 7919) % links.size()];
                const u32 cell = CellOf(set, t);
                bool newCell = cell != CellOf(set, start) || !m.cellsApart;
                for (u32 other : targets)
                    newCell = newCell && (cell != CellOf(set, other) || !m.cellsApart) && t != other;
                const u8 selector = targets.empty() ? 0 : 1;
                if (!newCell || probe.Rebuild(from, static_cast<u8>(direction), t, selector, 0, 0) != kRebuildDone)
                    continue;
                const std::vector<PlannerRouteLink>& route = probe.GetResultRoute().links;
                if (route.back().linkId != t || (targets.empty() && route.size() < 4))
                    continue;
                targets.push_back(t);
                from = t;
                direction = route.back().direction;
            }
        }
        ASSERT_EQ(targets.size(), 3u);

        LegPlanQueue queue;
        queue.set = &set;
        queue.context = &context;
        // The first route point on its link's start node, the others half way.
        for (size_t k = 0; k < targets.size(); k++)
        {
            MapPoint a, b;
            ASSERT_TRUE(LinkEnds(set, targets[k], a, b));
            const CGeoPoint point = k == 0 ? GeoOf(a) : GeoOf(MapPoint{a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2});
            ASSERT_EQ(queue.AddPlan(targets[k], point, 0, point), 1);
            // West Oakland is one cell nothing leads out of: its plans would
            // take the route inside the cell and keep no destination search,
            // which the end of this test forgets cell by cell. They plan whole.
            queue.plans[k].planner.SetClosedCellShortCut(false);
        }
        ASSERT_EQ(queue.RunPlans(start, 0, {}), kPlansAllDone);
        u32 from = start;
        for (size_t k = 0; k < targets.size(); k++)
        {
            SCOPED_TRACE(testing::Message() << "leg " << k);
            LegPlan& plan = queue.plans[k];
            u8 selector = 7;
            ASSERT_EQ(plan.EndSelector(selector), 0);
            EXPECT_EQ(selector, k == 0 ? 0 : 1);
            const std::vector<PlannerRouteLink>& route = plan.planner.GetResultRoute().links;
            ASSERT_FALSE(route.empty());
            EXPECT_EQ(route.front().linkId, from);
            EXPECT_EQ(route.back().linkId, targets[k]);
            EXPECT_NE(m.map.LinkCost(route.back(), 0), kMissingValue);
            EXPECT_EQ(plan.endLink, targets[k]);
            EXPECT_EQ(plan.endDirection, route.back().direction);
            EXPECT_EQ(plan.resultLinkCount, route.size());
            EXPECT_EQ(plan.towardPartial, 0);
            from = plan.endLink;
        }

        // The replan-all flag clear: the first leg alone.
        EXPECT_EQ(queue.RunPlans(start, 0, {}), kPlansFirstOnly);

        // The current leg's links, none at its length.
        const u32 count = queue.plans[0].resultLinkCount;
        ASSERT_GE(count, 4u);
        EXPECT_EQ(queue.GetResultLink(count - 1)->linkId, targets[0]);
        EXPECT_EQ(queue.GetResultLink(count), nullptr);

        // Advancing: a link off the first leg's route leaves it as it was;
        // one on it drops it and what lies before, and the next plan goes
        // on along the route (plan mode 3) once.
        LegPlan& first = queue.plans[0];
        const std::vector<PlannerRouteLink> before = first.planner.GetResultRoute().links;
        const RouteIndexMap& onFirst = first.planner.GetResultRoute().IndexMap();
        const auto offFirst = std::find_if(links.begin(), links.end(), [&](u32 l) {
            return onFirst.count({l, u16{0}}) + onFirst.count({l, u16{1}}) == 0;
        });
        ASSERT_NE(offFirst, links.end());
        const u32 off = *offFirst;
        first.planner.SetPlanMode(0);
        EXPECT_EQ(queue.AdvanceRouteToLink(off), kAdvanceNotOnPath);
        EXPECT_EQ(first.planner.GetResultRoute().links.size(), before.size());
        EXPECT_EQ(first.resultLinkCount, before.size());
        EXPECT_EQ(first.flag, 0);
        EXPECT_EQ(first.planner.GetPlanMode(), 0u);

        // The first entry of the link goes with those before it.
        const u32 reached = before[2].linkId;
        const size_t at = static_cast<size_t>(
            std::find_if(before.begin(), before.end(), [&](const PlannerRouteLink& l) { return l.linkId == reached; }) -
            before.begin());
        EXPECT_EQ(queue.AdvanceRouteToLink(reached), kAdvanced);
        const std::vector<PlannerRouteLink>& after = first.planner.GetResultRoute().links;
        ASSERT_EQ(after.size(), before.size() - at - 1);
        EXPECT_EQ(after.front().linkId, before[at + 1].linkId);
        EXPECT_EQ(first.resultLinkCount, after.size());
        EXPECT_EQ(first.readerPosition, 0u);
        EXPECT_EQ(first.endLink, targets[0]);
        EXPECT_EQ(first.flag, 1);
        first.planner.SetPlanMode(0);
        queue.plans[1].planner.SetPlanMode(0);
        EXPECT_EQ(queue.RunPlans(before[at + 1].linkId, before[at + 1].direction, {}), kPlansFirstOnly);
        EXPECT_EQ(first.planner.GetPlanMode(), 3u);
        EXPECT_EQ(first.flag, 0);
        EXPECT_EQ(first.planner.GetResultRoute().links.back().linkId, targets[0]);
        EXPECT_EQ(queue.plans[1].planner.GetPlanMode(), 0u);

        // The searches kept for the second target's cell go, the others stay.
        for (size_t k = 0; k < targets.size(); k++)
            ASSERT_EQ(queue.plans[k].planner.GetRememberedLink(), targets[k]) << "leg " << k;
        const u32 changed = CellOf(set, targets[1]);
        queue.ResetLegSearchesInCell(changed == 0 ? 1 : changed - 1);
        for (size_t k = 0; k < targets.size(); k++)
            EXPECT_EQ(queue.plans[k].planner.GetRememberedLink(), targets[k]) << "leg " << k;
        queue.ResetLegSearchesInCell(changed);
        for (size_t k = 0; k < targets.size(); k++)
        {
            const bool there = CellOf(set, targets[k]) == changed;
            EXPECT_EQ(queue.plans[k].planner.GetRememberedLink(), there ? kNoLink : targets[k]) << "leg " << k;
            EXPECT_EQ(queue.plans[k].planner.GetDestinationTable().empty(), there) << "leg " << k;
        }

        // The planner's low-memory code ends the leg as it is (on a map of
        // cells enough for a plan to load one: West Oakland's one cell is
        // kept from plan to plan).
        if (!m.cellsApart)
            continue;
        context.memoryReserve = ~u64{0};
        // (Its cached cells dropped: the plan takes at least one again, however
        // few cells its search meets.)
        queue.plans[1].planner.FlushGraphCells();
        EXPECT_EQ(queue.plans[1].Run(start, 0, false), kPlanLowMemory);
        EXPECT_EQ(queue.plans[1].towardPartial, 0);
        EXPECT_EQ(queue.plans[1].resultLinkCount, 0u);
        queue.replanAll = 1;
        EXPECT_EQ(queue.RunPlans(start, 0, {}), kPlansLowMemory);
    }
}

TEST(LegPlanQueue, NoLegsToAdvanceAndDirectLegsWithoutLinks)
{
    LegPlanQueue none;
    EXPECT_EQ(none.AdvanceRouteToLink(5), kAdvanceNoLegs);
    none.ResetLegSearchesInCell(5);

    Line n;
    ASSERT_TRUE(n.loaded) << n.net.Error();
    RoutingContext context = QuietContext();
    LegPlanQueue queue;
    queue.set = &n.net.Set();
    queue.context = &context;
    queue.AddPlan(n.aut.LinkId(0, 1), CGeoPoint(), /*directLeg=*/1, CGeoPoint());
    queue.AddPlan(n.aut.LinkId(1, 1), CGeoPoint(), 0, CGeoPoint());
    ASSERT_EQ(queue.RunPlans(n.aut.LinkId(0, 0), 0, {}), kPlansAllDone);
    EXPECT_EQ(queue.GetResultLink(0), nullptr);
    EXPECT_EQ(queue.AdvanceRouteToLink(n.aut.LinkId(0, 1)), kAdvanceNotOnPath);
    EXPECT_EQ(queue.plans[0].endLink, n.aut.LinkId(0, 1));
    ASSERT_EQ(queue.Advance(), 1);
    EXPECT_NE(queue.GetResultLink(0), nullptr);
}

// A target out of reach: the rebuild fails but the planner kept a partial
// result, and the leg is planned toward that instead; without one, or when
// the target link cannot be read, the leg fails.
TEST(LegPlan, FailureWithAPartialResultPlansTowardIt)
{
    Line n(LineOptions{.cutOff = true});
    ASSERT_TRUE(n.loaded) << n.net.Error();
    const u32 start = n.aut.LinkId(0, 0), unreachable = n.aut.LinkId(1, 1);

    // The route point on E, where the cut-off link starts: what the
    // rebuilder alone answers.
    RoutingContext probeContext = QuietContext();
    RoutePlanner probe(probeContext, &n.net.Set(), 0);
    MapPoint e;
    ASSERT_EQ(probe.GetLinkStartPoint(unreachable, e), kLinkEndsFound);
    const CGeoPoint onE = GeoOf(e);
    ASSERT_EQ(probe.Rebuild(start, 0, unreachable, /*destinationAgainst=*/0, 0, 0), kPlanNoRoute);
    const u32 partial = probe.GetResultRoute().partialLink;
    ASSERT_NE(partial, kNoLink);
    ASSERT_NE(partial, unreachable);

    RoutingContext context = QuietContext();
    LegPlanQueue queue;
    queue.set = &n.net.Set();
    queue.context = &context;
    queue.AddPlan(unreachable, onE, 0, onE);
    queue.AddPlan(n.aut.LinkId(1, 0), CGeoPoint(), 0, CGeoPoint());
    ASSERT_EQ(queue.RunPlans(start, 0, {}), kPlansAllDone);
    const LegPlan& plan = queue.plans[0];
    EXPECT_EQ(plan.towardPartial, 1);
    EXPECT_EQ(plan.endLink, partial);
    EXPECT_EQ(plan.planner.GetResultRoute().links.front().linkId, start);
    EXPECT_EQ(plan.planner.GetResultRoute().links.back().linkId, partial);
    // The next leg starts where this one could get to.
    EXPECT_EQ(queue.plans[1].planner.GetResultRoute().links.front().linkId, partial);
    EXPECT_EQ(queue.plans[1].towardPartial, 0);

    // A target link of no cell: no start node to aim at.
    LegPlan& broken = queue.plans.emplace_back(context, &n.net.Set(), 0);
    broken.targetLink = 12345;
    EXPECT_EQ(broken.Run(start, 0, false), kLegNotPlanned);
    EXPECT_EQ(broken.towardPartial, 0);
}
