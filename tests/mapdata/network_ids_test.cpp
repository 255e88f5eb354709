// Global ids of cell-local indices through the network file set.
#include "mapdata/network_db_set.h"

#include "tests/support/test_network.h"

#include <gtest/gtest.h>

TEST(NetworkDbSet, GlobalAndUpperHalfIdsOfACellIndex)
{
    TestNetwork net;
    TestRegion& aut = net.AddRegion(u"aut", u"aut", /*stride=*/64, /*cellCount=*/4);
    // The test gives content to cell 2 alone, yet cells 0 and 3 and the unused index 5 convert
    // too: the ids follow from the cell ranges, whatever a cell stores. Index 63 is the last one
    // that a stride of 64 allows.
    TestCell& cell = aut.Cell(2);
    cell.AddLink(cell.AddNode(0, 0), cell.AddNode(32, 0), {1, 1, 1, 1});
    ASSERT_TRUE(net.Load()) << net.Error();
    CNetworkDbSet& set = net.Set();

    struct Case
    {
        u32 cell;
        u16 index;
        int result;
        u32 id;
        u32 upper;
    };
    const Case cases[] = {
        {aut.CellId(0), 0, 0, aut.NodeId(0, 0), aut.ElementId(0, 0)},
        {aut.CellId(2), 5, 0, aut.NodeId(2, 5), aut.ElementId(2, 5)},
        {aut.CellId(3), 63, 0, aut.NodeId(3, 63), aut.ElementId(3, 63)},
        {aut.CellId(4), 0, 2, 0, 0}, // past the file's cells
        {7, 0, 2, 0, 0},             // in no file
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cell);
        // A failing call must leave 0 in both.
        u32 id = 0, upper = 0;
        EXPECT_EQ(set.GetGlobalNodeId(c.cell, c.index, id), c.result);
        EXPECT_EQ(set.GetUpperHalfId(c.cell, c.index, upper), c.result);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(upper, c.upper);
        if (c.result == 0)
        {
            // IsElementId accepts the upper-half id and not the lower one, and FindLinkCell must
            // take the upper one back to the cell and index it came from.
            EXPECT_FALSE(set.IsElementId(id));
            EXPECT_TRUE(set.IsElementId(upper));
            u32 back = 0;
            u16 index = 0;
            ASSERT_EQ(set.FindLinkCell(upper, back, index), 0);
            EXPECT_EQ(back, c.cell);
            EXPECT_EQ(index, c.index);
        }
    }
}
