#include "routing/route_planner.h"

#include "platform/memory.h"
#include "tests/support/routing_test_doubles.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>
#include <vector>

namespace
{
constexpr u32 kFirstCell = 1000;
constexpr int kSlots = static_cast<int>(GraphCellCache::kSlotCount);

// A planner whose cache was filled with cells 1000.. in that order, one per
// slot, so slot s holds cell 1000 + kSlots - 1 - s.
struct FullCache
{
    FullCache()
    {
        for (u32 id = kFirstCell; id < kFirstCell + GraphCellCache::kSlotCount; id++)
            EXPECT_NE(planner.GetGraphCell(id), nullptr);
    }
    std::vector<u32> Slots() const { return planner.GetGraphCellCache().GetSlotIds(); }

    RoutingContext context;
    FakeGraphCellSource source;
    RoutePlanner planner{context, nullptr, /*routingMode=*/1, &source};
};

std::vector<u32> FilledOrder()
{
    std::vector<u32> ids;
    for (u32 s = 0; s < GraphCellCache::kSlotCount; s++)
        ids.push_back(kFirstCell + GraphCellCache::kSlotCount - 1 - s);
    return ids;
}

// Moves the entry at position from to the front, the ones before it down.
std::vector<u32> MovedToFront(std::vector<u32> ids, size_t from)
{
    std::rotate(ids.begin(), ids.begin() + static_cast<long>(from), ids.begin() + static_cast<long>(from) + 1);
    return ids;
}

struct ScopedAvailableMemory
{
    explicit ScopedAvailableMemory(u64 bytes) { plat::SetFakeAvailableMemory(bytes); }
    ~ScopedAvailableMemory() { plat::SetFakeAvailableMemory(0); }
};
} // namespace

TEST(GraphCellCache, FillsMostRecentFirstAtTheRoutingMode)
{
    FullCache f;
    EXPECT_EQ(f.Slots(), FilledOrder());
    EXPECT_EQ(f.source.live, kSlots);
    EXPECT_EQ(f.planner.GetGraphCellCache().GetMisses(), u32{kSlots});
    EXPECT_EQ(f.planner.GetGraphCellCache().GetHits(), 0u);
    EXPECT_EQ(f.context.RouteSearchMode, 1u);
}

TEST(GraphCellCache, HitMovesItsSlotToTheFront)
{
    FullCache f;
    const std::vector<u32> before = f.Slots();
    CNetworkCell* cell = f.planner.GetGraphCell(before[5]);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(f.Slots(), MovedToFront(before, 5)); // 0..4 to 1..5, 6.. unchanged
    EXPECT_EQ(f.planner.GetGraphCell(before[5]), cell);
    EXPECT_EQ(f.planner.GetGraphCellCache().GetHits(), 2u);
    EXPECT_EQ(f.planner.GetGraphCellCache().GetMisses(), u32{kSlots});
    EXPECT_EQ(f.source.loads.size(), size_t{kSlots});
}

TEST(GraphCellCache, MissKeepsThePinnedCellAndDropsTheLast)
{
    FullCache f;
    const std::vector<u32> before = f.Slots();
    f.planner.SetPinnedCell(before[90]);
    ASSERT_NE(f.planner.GetGraphCell(5000), nullptr);

    std::vector<u32> expected = MovedToFront(before, 90);
    expected.pop_back(); // the cell in the last slot was deleted
    expected.insert(expected.begin(), 5000u);
    EXPECT_EQ(f.Slots(), expected);
    EXPECT_EQ(f.Slots()[1], before[90]);
    EXPECT_EQ(f.source.live, kSlots);

    // A pinned cell already in front, or none, changes nothing of the order.
    u32 id = 6000;
    for (int k = 0; k < 3; k++)
    {
        const std::vector<u32> order = f.Slots();
        f.planner.SetPinnedCell(k == 0 ? kNoCell : k == 1 ? kNoCellAlt : order[0]);
        ASSERT_NE(f.planner.GetGraphCell(++id), nullptr);
        std::vector<u32> next(order.begin(), order.end() - 1);
        next.insert(next.begin(), id);
        EXPECT_EQ(f.Slots(), next);
    }
}

TEST(GraphCellCache, FailedLoadEmptiesTheLastSlot)
{
    FullCache f;
    const std::vector<u32> before = f.Slots();
    f.source.failing.insert(7000);
    EXPECT_EQ(f.planner.GetGraphCell(7000), nullptr);

    std::vector<u32> expected = before;
    expected.back() = kNoCell;
    EXPECT_EQ(f.Slots(), expected);
    EXPECT_EQ(f.source.live, kSlots - 1);
    EXPECT_EQ(f.planner.GetGraphCellCache().GetMisses(), u32{kSlots} + 1);
    EXPECT_FALSE(f.planner.IsLowMemory());

    // The next load takes the free slot and drops nothing.
    ASSERT_NE(f.planner.GetGraphCell(7001), nullptr);
    expected.pop_back();
    expected.insert(expected.begin(), 7001u);
    EXPECT_EQ(f.Slots(), expected);
    EXPECT_EQ(f.source.live, kSlots);
}

TEST(GraphCellCache, LowAvailableMemorySetsTheFlagAndStillCaches)
{
    RoutingContext context;
    FakeGraphCellSource source;
    RoutePlanner planner(context, nullptr, 0, &source);
    {
        ScopedAvailableMemory plenty(8ull << 30);
        ASSERT_NE(planner.GetGraphCell(1), nullptr);
        EXPECT_FALSE(planner.IsLowMemory());
    }
    ScopedAvailableMemory low(context.memoryReserve - 1);
    CNetworkCell* cell = planner.GetGraphCell(2);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(planner.IsLowMemory());
    EXPECT_EQ(planner.GetGraphCellCache().GetSlotIds()[0], 2u);
    EXPECT_EQ(planner.GetGraphCell(2), cell);
}

TEST(GraphCellCache, FlushDeletesEveryCell)
{
    FullCache f;
    f.planner.FlushGraphCells();
    EXPECT_EQ(f.source.live, 0);
    EXPECT_EQ(f.Slots(), std::vector<u32>(GraphCellCache::kSlotCount, kNoCell));
    EXPECT_EQ(f.planner.GetGraphCellCache().GetCellCount(), 0u);
}

TEST(GraphCellCache, LoadsGraphCellsFromTheNetworkSet)
{
    TestNetwork net;
    TestRegion& aut = net.AddRegion(u"aut", u"aut");
    TestCell& cell = aut.Cell(1);
    const u16 a = cell.AddNode(0, 0);
    const u16 b = cell.AddNode(3200, 0);
    cell.AddLink(a, b, {10, 20, 30, 40});
    const u16 g0 = cell.AddGraphNode(0, 0);
    const u16 g1 = cell.AddGraphNode(3200, 0);
    cell.AddGraphLink(g0, g1, {7, 8, 9, 10});
    cell.AddArc(g0, aut.NodeId(1, 1), {100, 200, 300, 400});
    ASSERT_TRUE(net.Load()) << net.Error();

    RoutingContext context;
    RoutePlanner planner(context, &net.Set(), /*routingMode=*/2);
    const CNetworkCell* graph = planner.GetGraphCell(aut.CellId(1));
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->GetElements().size(), 1u);
    EXPECT_EQ(graph->GetElements()[0].GetGlobalId(), aut.ElementId(1, 0));
    EXPECT_EQ(graph->GetElements()[0].GetValue(context.RouteSearchMode), 300u);
    u16 target = 0;
    EXPECT_EQ(CNetworkCell::GetLinkTableValue(*graph->GetNodeTable(), 2, g0, 0, target), 9u);
    EXPECT_EQ(target, g1);

    EXPECT_EQ(planner.GetGraphCell(aut.CellId(3)), nullptr); // no such cell in the file
    EXPECT_EQ(planner.GetGraphCell(7), nullptr);             // no file holds the id
    EXPECT_EQ(planner.GetGraphCellCache().GetSlotIds()[0], aut.CellId(1));
}

namespace
{
// A source whose cells stay the same while its stamp does.
struct StampedSource : FakeGraphCellSource
{
    u64 stamp = 7;
    u64 GetContentStamp() const override { return stamp; }
};
} // namespace

// A context's planners share a cell only as it would load: from the same
// source owner under the same content stamp, for the same cell id, routing
// mode and kind of load; a source without a stamp shares none.
TEST(SharedCells, ServeACellOnlyWhereItWouldLoadTheSame)
{
    StampedSource a, b; // two owners under one stamp
    struct Step
    {
        StampedSource* source;
        u64 stamp;
        u32 mode;
        bool raw;
        u32 cellId;
        bool loads;
    };
    const Step steps[] = {
        {&a, 7, 1, false, 5, true},  {&a, 7, 1, false, 5, false}, // shared
        {&a, 7, 1, true, 5, true},   {&a, 7, 2, false, 5, true},  // another kind of load, mode
        {&a, 7, 1, false, 6, true},  {&a, 7, 1, false, 5, false}, // another cell; the first still held
        {&b, 7, 1, false, 5, true},  {&a, 7, 1, false, 5, true},  // another owner
        {&a, 8, 1, false, 5, true},  {&a, 8, 1, false, 5, false}, // a new stamp
        {&a, 0, 1, false, 5, true},  {&a, 0, 1, false, 5, true},  // no stamp: never shared
    };
    SharedCells shared;
    std::map<std::tuple<const void*, u64, u32, bool, u32>, const CNetworkCell*> given;
    for (size_t i = 0; i < std::size(steps); i++)
    {
        const Step& s = steps[i];
        s.source->stamp = s.stamp;
        bool loaded = false;
        const std::shared_ptr<CNetworkCell> cell =
            shared.Get(*s.source, SharedCells::kGraphCell, s.mode, s.raw, s.cellId, loaded);
        ASSERT_NE(cell, nullptr) << "step " << i;
        EXPECT_EQ(loaded, s.loads) << "step " << i;
        const auto key = std::make_tuple(static_cast<const void*>(s.source), s.stamp, s.mode, s.raw, s.cellId);
        if (!s.loads)
        {
            EXPECT_EQ(cell.get(), given[key]) << "step " << i;
        }
        given[key] = cell.get();
    }
    // Dropped when memory runs low.
    a.stamp = 7;
    bool loaded = false;
    shared.Get(a, SharedCells::kGraphCell, 1, false, 5, loaded);
    shared.Clear();
    EXPECT_EQ(shared.GetCellCount(), 0u);
    shared.Get(a, SharedCells::kGraphCell, 1, false, 5, loaded);
    EXPECT_TRUE(loaded);
}

// A plan's end cells stay for later plans while their source's stamp holds;
// a cell of an unknown stamp serves no later look-up and goes at the plan's
// end; a new load takes the slot used least lately that the plan does not use.
TEST(KeptCells, KeepEndCellsOnlyWhereTheyWouldLoadTheSame)
{
    StampedSource source;
    KeptCells kept;
    struct Step
    {
        bool newPlan;
        u64 stamp;
        u32 mode;
        bool raw;
        u32 cellId;
        bool loads;
        int live; // cells alive after the step
    };
    const Step steps[] = {
        {true, 7, 1, false, 5, true, 1},  {false, 7, 1, false, 5, false, 1}, // kept
        {false, 7, 1, false, 6, true, 2}, {true, 7, 1, false, 6, false, 2},  // kept for the next plan
        {false, 7, 1, true, 6, true, 3},  {false, 7, 2, false, 6, true, 4},  // another kind of load, mode
        {true, 0, 1, false, 5, true, 5},  {false, 0, 1, false, 5, true, 6},  // no stamp: loaded each time
        {true, 7, 1, false, 5, false, 4}, {false, 8, 1, false, 5, true, 5},  // unstamped gone; a new stamp
    };
    std::map<std::tuple<u64, u32, bool, u32>, const CNetworkCell*> given;
    for (size_t i = 0; i < std::size(steps); i++)
    {
        const Step& s = steps[i];
        if (s.newPlan)
        {
            kept.EndPlan();
            kept.BeginPlan();
        }
        source.stamp = s.stamp;
        bool loaded = false;
        const CNetworkCell* cell = kept.Get(source, /*graph=*/true, s.mode, s.cellId, s.raw, loaded);
        ASSERT_NE(cell, nullptr) << "step " << i;
        EXPECT_EQ(loaded, s.loads) << "step " << i;
        EXPECT_EQ(source.live, s.live) << "step " << i;
        const auto key = std::make_tuple(s.stamp, s.mode, s.raw, s.cellId);
        if (!s.loads)
        {
            EXPECT_EQ(cell, given[key]) << "step " << i;
        }
        given[key] = cell;
    }

    // Every slot full: the next load replaces the cell used least lately
    // outside the plan, and a plan using every slot gets none.
    kept.Clear();
    kept.BeginPlan();
    source.stamp = 7;
    bool loaded = false;
    for (u32 c = 0; c < KeptCells::kSlotCount; c++)
        ASSERT_NE(kept.Get(source, true, 1, 100 + c, false, loaded), nullptr);
    EXPECT_EQ(kept.Get(source, true, 1, 999, false, loaded), nullptr);
    kept.EndPlan();
    kept.BeginPlan();
    kept.Get(source, true, 1, 100, false, loaded); // the first loaded, used again
    EXPECT_FALSE(loaded);
    kept.Get(source, true, 1, 999, false, loaded); // replaces cell 101
    EXPECT_TRUE(loaded);
    kept.Get(source, true, 1, 100, false, loaded);
    EXPECT_FALSE(loaded);
    kept.Get(source, true, 1, 101, false, loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(source.live, static_cast<int>(KeptCells::kSlotCount));
}
