// Draw-list keys and their order, draw items and their vertex ownership, and
// the painting order of cell entries.
#include "render/color.h"
#include "render/draw_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace
{
CVector3 Point(int i)
{
    return CVector3(CFixed::FromInt(i), CFixed::FromInt(2 * i), CFixed::FromInt(-i));
}

CDrawItem ItemWith(u32 n)
{
    CDrawItem item;
    EXPECT_TRUE(item.ResizeVertices(n));
    for (u32 i = 0; i < n; ++i)
        item.MutableVertices()[i] = Point(static_cast<int>(i) + 1);
    return item;
}
}

TEST(DrawKeys, OrderGroupDescendingThenOrderThenKind)
{
    struct Case
    {
        CDrawKey a, b;
        bool aFirst;
    };
    const Case cases[] = {
        {{0, 5, 10}, {1, 5, 10}, true},       // same group and order: kind ascending
        {{1, 5, 10}, {0, 5, 10}, false},
        {{9, 6, 99}, {0, 5, 10}, true},       // higher group first, whatever the rest
        {{9, 6, 99}, {1, 5, 10}, true},
        {{0, 5, 11}, {9, 5, 10}, false},      // order ascending before kind
        {{0, 5, -1}, {0, 5, 0}, true},        // order is signed
        {{0xFFFFFFFF, 0, 0}, {0, 0, 0}, false},   // kind is unsigned
        {{3, 4, 5}, {3, 4, 5}, false},        // equal keys: neither first
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a.kind << "/" << c.a.group << "/" << c.a.order << " vs " << c.b.kind
                                        << "/" << c.b.group << "/" << c.b.order);
        EXPECT_EQ(CompareDrawKeys(c.a, c.b), c.aFirst);
    }
    // A layer map walks its entries in that order.
    DrawList list;
    list[{1, 5, 10}].id = 3;
    list[{0, 5, 10}].id = 2;
    list[{9, 6, 99}].id = 1;
    std::vector<u32> ids;
    for (const auto& [key, entry] : list)
        ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<u32>{1, 2, 3}));
}

TEST(DrawItems, PackedWidthAndAlphaTable)
{
    struct Case
    {
        u32 packed;
        double value;
    };
    const Case cases[] = {
        {0xA0, 1.0},                             // mantissa 1, shift 32
        {(3u << 7) | 33, 6.0},                   // 3 x 2^33
        {static_cast<u32>(-1 << 7) | 31, -0.5},  // negative mantissa
        {(1u << 7) | 64, 0.0},                   // a shift of 64 or more gives 0
        {(1u << 7) | 127, 0.0},
    };
    for (const Case& c : cases)
    {
        CDrawItem item;
        item.packedWidth = static_cast<i32>(c.packed);
        EXPECT_EQ(item.Width().ToDouble(), c.value) << std::hex << c.packed;
    }
    EXPECT_EQ(g_byteToUnit[0].raw, 0);
    EXPECT_EQ(g_byteToUnit[255], CFixed::FromInt(1));
    EXPECT_EQ(g_byteToUnit[1], g_oneOver255);
    EXPECT_EQ(g_byteToUnit[128].raw, (int64_t(128) << 32) / 255);
}

TEST(DrawItems, CopyOwnsOrSharesLikeItsSource)
{
    CDrawItem owner = ItemWith(3);
    owner.text = u"Main Street";
    owner.color = 0x123456;
    owner.styleKind = kStyleLine;
    owner.flags = 0x05;

    // An owned array is copied deeply, with every field.
    CDrawItem copy = owner;
    EXPECT_NE(copy.Vertices(), owner.Vertices());
    EXPECT_EQ(copy.VertexCount(), 3u);
    EXPECT_EQ(copy.Vertices()[2], Point(3));
    EXPECT_EQ(copy.text.Compare(u"Main Street"), 0);
    EXPECT_EQ(copy.color, 0x123456u);
    EXPECT_EQ(copy.flags, 0x05);

    // A borrowing item shares the lender's array; copies of it borrow too.
    CDrawItem borrower;
    borrower.BorrowVertices(owner);
    EXPECT_TRUE(borrower.BorrowsVertices());
    EXPECT_EQ(borrower.flags & kItemBorrowed, kItemBorrowed);
    EXPECT_EQ(borrower.MutableVertices(), nullptr);
    EXPECT_FALSE(borrower.ResizeVertices(8));
    {
        CDrawItem second = borrower;
        EXPECT_EQ(second.Vertices(), owner.Vertices());
        EXPECT_TRUE(second.BorrowsVertices());
    }
    // Destroying the borrowers freed nothing: the lender's points are intact
    // (the sanitizers catch a double free here).
    EXPECT_EQ(owner.Vertices()[0], Point(1));

    // Self-assignment changes nothing.
    CDrawItem& alias = copy;
    copy = alias;
    EXPECT_EQ(copy.Vertices()[1], Point(2));
}

// Copying an owned array into an item that borrows one of the same count
// used to write through the borrowed pointer into the lender's points.
TEST(DrawItems, CopyIntoBorrowingItemLeavesLenderIntact)
{
    CDrawItem lender = ItemWith(2);
    CDrawItem target;
    target.BorrowVertices(lender);
    CDrawItem source;
    const CVector3 other[2] = {Point(40), Point(41)};
    ASSERT_TRUE(source.SetVertices(other, 2));

    target = source;
    EXPECT_FALSE(target.BorrowsVertices());
    EXPECT_EQ(target.flags & kItemBorrowed, 0);
    EXPECT_EQ(target.Vertices()[0], Point(40));
    EXPECT_EQ(lender.Vertices()[0], Point(1));
    EXPECT_EQ(lender.Vertices()[1], Point(2));
}

TEST(DrawItems, ResizeKeepsPointsAndZeroesNewOnes)
{
    CDrawItem item = ItemWith(2);
    ASSERT_TRUE(item.ResizeVertices(4));
    EXPECT_EQ(item.Vertices()[1], Point(2));
    EXPECT_TRUE(item.Vertices()[3].IsZero());
    ASSERT_TRUE(item.ResizeVertices(1));
    EXPECT_EQ(item.VertexCount(), 1u);
    EXPECT_TRUE(item.SetVertices(nullptr, 0));
    EXPECT_EQ(item.VertexCount(), 0u);
    EXPECT_EQ(item.Vertices(), nullptr);
}

// A copied route record (outline borrowing the fill's points) used to keep
// pointing into the record it was copied from, which dangled once that
// record was dropped.
TEST(DrawListEntries, CopyRelinksBorrowedItemsToTheCopy)
{
    auto original = std::make_unique<DrawListEntry>();
    original->items.resize(2);
    original->items[1] = ItemWith(5);
    original->items[0].BorrowVertices(original->items[1]);
    original->anchor = Point(7);
    original->testOverlap = 1;

    DrawListEntry copy = *original;
    const CVector3* fill = copy.items[1].Vertices();
    EXPECT_NE(fill, original->items[1].Vertices());
    EXPECT_EQ(copy.items[0].Vertices(), fill);
    EXPECT_TRUE(copy.items[0].BorrowsVertices());
    EXPECT_EQ(copy.anchor, Point(7));
    EXPECT_EQ(copy.testOverlap, 1);

    original.reset();
    EXPECT_EQ(copy.items[0].Vertices()[4], Point(5));   // ASan: no use after free
}

TEST(CellEntries, PaintingOrderWithinACellAndAcrossCells)
{
    struct Case
    {
        CellEntry a, b;
        bool aBelowB;   // a leaves the merge heap after b
    };
    const auto entry = [](u32 kind, u32 group, u8 priority) {
        CellEntry e;
        e.kind = kind;
        e.group = group;
        e.priority = priority;
        return e;
    };
    const Case cases[] = {
        {entry(2, 0, 0), entry(1, 0, 0), true},     // lower kind first
        {entry(1, 3, 0), entry(1, 4, 0), true},     // higher group first
        {entry(7, 3, 0), entry(7, 3, 1), true},     // kind 7: higher priority first
        {entry(6, 3, 0), entry(6, 3, 1), false},    // other kinds: priority plays no part
        {entry(1, 4, 0), entry(1, 3, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareCellEntries(c.a, c.b), c.aBelowB) << c.a.kind << "/" << c.a.group << "/" << +c.a.priority;

    // Three cells of random entries merge into one sequence in that order,
    // and each cell's own map already walks in it.
    std::mt19937 random(7);
    std::vector<CellDrawList> cells(3);
    std::vector<std::tuple<u32, u32, u32>> expected;
    for (CellDrawList& cell : cells)
        for (int i = 0; i < 40; ++i)
        {
            const u32 kind = random() % 9, group = random() % 5, priority = random() % 2;
            cell.AddEntry(entry(kind, group, static_cast<u8>(priority)));
            expected.emplace_back(kind, 100 - group, kind == 7 ? 1 - priority : 0);
        }
    std::sort(expected.begin(), expected.end());
    std::vector<const CellDrawList*> pointers = {&cells[0], &cells[1], nullptr, &cells[2]};
    std::vector<std::tuple<u32, u32, u32>> merged;
    MergeCellEntries(pointers, [&](const CellDrawList&, const CellEntry& e) {
        merged.emplace_back(e.kind, 100 - e.group, e.kind == 7 ? 1 - e.priority : 0);
    });
    EXPECT_EQ(merged, expected);
}

TEST(CellEntries, ItemsBorrowAndCopyLikeDrawItems)
{
    CellItem fill;
    const PackedPoint points[3] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}, {{9, 10, 11, 12}}};
    ASSERT_TRUE(fill.SetPoints(points, 3));
    CellItem outline;
    outline.BorrowPoints(fill);
    outline.packedWidth = static_cast<i32>(PackFixed(CFixed(-1.0)));
    EXPECT_EQ(outline.Points(), fill.Points());
    EXPECT_EQ(outline.flags & kItemBorrowed, kItemBorrowed);
    EXPECT_EQ(outline.Width(), CFixed(-1.0));
    CellItem copy = fill;
    EXPECT_NE(copy.Points(), fill.Points());
    EXPECT_EQ(copy.Points()[2].words[3], 12);
}
