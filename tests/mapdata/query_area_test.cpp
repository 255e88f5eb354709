/*
 * Checks the geometry behind area queries: points and segments against a rectangle, two rectangles
 * against each other, and a CQueryArea of kind 1 (point), 2 (ring) or 3 (polygon) against points
 * and rectangles. Most tests walk a table whose rows hold the input and the expected result, and
 * SCOPED_TRACE adds the row's description to a failure. Coordinates near INT_MAX are included
 * because products of full-range differences do not fit in 64 signed bits.
 */
#include "mapdata/query_area.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace
{
// Rectangles are written as (min x, min y, max x, max y) here for reading
// ease; MapRect keeps the file order.
constexpr auto Rect = MakeMapRect;

CQueryArea Area(u32 kind, const std::vector<std::vector<MapPoint>>& rings)
{
    CQueryArea area;
    area.SetKind(kind);
    for (const std::vector<MapPoint>& ring : rings)
        area.Append(ring.data(), u32(ring.size()));
    return area;
}

// Rings are given without repeating the first point; the edge from the last point back to it is
// implied.
const std::vector<MapPoint> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
constexpr i32 kBig = INT_MAX;
} // namespace

TEST(PointInRect, EachAxisInclusiveOrWrapped)
{
    // Each axis is judged by itself. With min below max both edges count; with min above max the
    // range wraps, so 350 to 5 takes 355 and 0 but not 100; with equal bounds the axis accepts any
    // value. The point must pass on both axes, which is why (1000, 11) fails on y although x is
    // open.
    struct Case
    {
        MapRect rect;
        MapPoint p;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {Rect(10, 0, 20, 100), {10, 50}, 1, "min x edge"},
        {Rect(10, 0, 20, 100), {20, 50}, 1, "max x edge"},
        {Rect(10, 0, 20, 100), {21, 50}, 0, "right of max x"},
        {Rect(10, 0, 20, 100), {9, 50}, 0, "left of min x"},
        {Rect(10, 0, 20, 100), {15, 0}, 1, "min y edge"},
        {Rect(10, 0, 20, 100), {15, 100}, 1, "max y edge"},
        {Rect(10, 0, 20, 100), {15, 101}, 0, "above max y"},
        {Rect(350, 0, 5, 100), {0, 50}, 1, "x wraps: below max x"},
        {Rect(350, 0, 5, 100), {355, 50}, 1, "x wraps: above min x"},
        {Rect(350, 0, 5, 100), {100, 50}, 0, "x wraps: in the gap"},
        {Rect(0, 80, 10, 10), {5, 90}, 1, "y wraps: above min y"},
        {Rect(0, 80, 10, 10), {5, 5}, 1, "y wraps: below max y"},
        {Rect(0, 80, 10, 10), {5, 50}, 0, "y wraps: in the gap"},
        {Rect(7, 0, 7, 10), {-1000, 5}, 1, "equal x bounds accept any x"},
        {Rect(7, 0, 7, 10), {1000, 5}, 1, "equal x bounds accept any x"},
        {Rect(7, 0, 7, 10), {1000, 11}, 0, "equal x bounds, y still tested"},
        {Rect(0, 3, 10, 3), {5, -kBig}, 1, "equal y bounds accept any y"},
        {MapRect(), {123, -456}, 1, "the empty rectangle has equal bounds"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PointInRect(c.rect, c.p), c.expected);
    }
}

TEST(SegmentIntersectsRect, TouchSideOrApart)
{
    const MapRect box = Rect(0, 0, 10, 10);
    // Touching the top of the full range: a long, nearly flat segment far
    // below it, where the side products pass 2^63.
    const MapRect top = Rect(-kBig, kBig - 647, kBig, kBig);
    // 0 means that the segment touches the rectangle, corners included. 1 and -1 mean that the
    // whole rectangle lies to the right or to the left of the direction a to b, so swapping the
    // ends flips the sign. 2 means that the line would cross but the segment stops short: (20, 20)
    // to (15, 15) aims at the box and ends 5 before its corner. A single point has no direction
    // and gives 0 or 2.
    struct Case
    {
        MapRect rect;
        MapPoint a, b;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {box, {-5, 5}, {15, 5}, 0, "horizontal through, no end inside"},
        {box, {-5, 20}, {15, 20}, 1, "same segment above"},
        {box, {15, 20}, {-5, 20}, -1, "above, running the other way"},
        {box, {-5, -20}, {15, -20}, -1, "same segment below"},
        {box, {5, -10}, {5, 20}, 0, "vertical through"},
        {box, {2, 2}, {3, 8}, 0, "wholly inside"},
        {box, {5, 5}, {50, 70}, 0, "one end inside"},
        {box, {5, 15}, {15, 5}, 0, "touches the corner (10, 10)"},
        {box, {0, 10}, {-10, 20}, 0, "ends on the corner (0, 10)"},
        {box, {20, 20}, {15, 15}, 2, "line crosses, segment stops short"},
        {box, {4, 4}, {4, 4}, 0, "one point inside"},
        {box, {10, 0}, {10, 0}, 0, "one point on a corner"},
        {box, {11, 4}, {11, 4}, 2, "one point outside"},
        {top, {-kBig, -kBig}, {kBig, -kBig + 7}, -1, "full-range coordinates"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SegmentIntersectsRect(c.rect, c.a, c.b), c.expected);
    }
}

// PointInRect reads min above max as wrapping, but here the same bounds are compared as plain
// numbers, so the two functions disagree on such rectangles.
TEST(RectsOverlap, EdgesCountNoWrapping)
{
    const MapRect box = Rect(0, 0, 10, 10);
    EXPECT_TRUE(RectsOverlap(box, Rect(10, 10, 20, 20))); // corner to corner
    EXPECT_TRUE(RectsOverlap(box, Rect(2, 2, 3, 3)));     // inside
    EXPECT_FALSE(RectsOverlap(box, Rect(11, 0, 20, 10))); // one apart
    EXPECT_FALSE(RectsOverlap(box, Rect(20, 0, 5, 10)));  // a wrapped x range is not read as wrapping
}

TEST(CQueryArea, BoundsOfAllRings)
{
    CQueryArea area;
    EXPECT_TRUE(area.GetBounds().IsEmpty());
    // A ring of no points is not stored, even with a valid pointer.
    area.Append(kSquare.data(), 0);
    EXPECT_FALSE(area.HasRings());

    const std::vector<MapPoint> far = {{-5, 40}, {-7, 41}};
    area = Area(CQueryArea::kPolygon, {kSquare, far});
    // The far ring supplies min x -7 and max y 41, the square min y 0 and max x 10.
    EXPECT_EQ(area.GetBounds(), Rect(-7, 0, 10, 41));
}

TEST(CQueryArea, ContainsPoint)
{
    // The hole runs in the same direction as kSquare, so (5, 5) is left out because the edges of
    // both rings are counted together, not because of opposite windings.
    const std::vector<MapPoint> hole = {{3, 3}, {7, 3}, {7, 7}, {3, 7}};
    const std::vector<MapPoint> triangle = {{0, 0}, {10, 0}, {0, 10}};
    // Half of the whole coordinate range, cut along its diagonal: the edge
    // interpolation there overflows 64 bits.
    const std::vector<MapPoint> huge = {{-kBig, -kBig}, {kBig, -kBig}, {kBig, kBig}};
    struct Case
    {
        CQueryArea area;
        MapPoint p;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {Area(3, {kSquare}), {5, 5}, 1, "centre"},
        {Area(3, {kSquare}), {0, 0}, 1, "own corner"},
        {Area(3, {kSquare}), {10, 10}, 1, "far corner"},
        {Area(3, {kSquare}), {15, 5}, 0, "beyond the bounds"},
        {Area(2, {kSquare}), {5, 5}, 0, "a ring is not a polygon"},
        {Area(3, {kSquare, hole}), {5, 5}, 0, "in the hole"},
        {Area(3, {kSquare, hole}), {1, 1}, 1, "between the rings"},
        {Area(3, {triangle}), {2, 2}, 1, "inside a triangle"},
        {Area(3, {triangle}), {8, 8}, 0, "in the bounds, outside the triangle"},
        {Area(3, {{{0, 0}, {10, 10}}}), {5, 5}, 0, "a two-point ring has no inside"},
        {Area(3, {huge}), {kBig - 647, 0}, 1, "full range, below the diagonal"},
        {Area(3, {huge}), {-kBig + 647, 0}, 0, "full range, above the diagonal"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.area.ContainsPoint(c.p), c.expected);
    }
}

TEST(CQueryArea, IntersectsRectByKind)
{
    const std::vector<MapPoint> bigSquare = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    const std::vector<MapPoint> farRing = {{500, 500}, {600, 500}, {600, 600}};
    const MapRect insideBig = Rect(40, 40, 60, 60);
    // The other three edges of bigSquare run along x = 0, y = 100 and x = 100, clear of this
    // rectangle.
    const MapRect onClosingEdge = Rect(40, -5, 60, 5); // only the edge (100, 0) -> (0, 0) passes
    struct Case
    {
        CQueryArea area;
        MapRect rect;
        int expected;
        const char* what;
    };
    // A polygon meets a rectangle if one of its edges touches it or the rectangle's centre is
    // inside. Both tests are needed: insideBig touches no edge but its centre (50, 50) is inside,
    // while for the small triangle the centre (22.5, 22.5) is outside and the edges decide. In the
    // row with the repeated point, the edge of no length must not hide the one from x 20 to 80
    // that crosses.
    const Case cases[] = {
        {Area(1, {{{5, 5}}}), Rect(0, 0, 10, 10), 1, "point inside"},
        {Area(1, {{{15, 5}}}), Rect(0, 0, 10, 10), 0, "point outside"},
        {Area(1, {{{5, 5}, {6, 6}}}), Rect(0, 0, 10, 10), 0, "kind 1 with two points touches nothing"},
        {Area(2, {bigSquare}), onClosingEdge, 1, "ring: the closing edge counts"},
        {Area(2, {bigSquare}), insideBig, 0, "ring: inside without touching an edge"},
        {Area(2, {bigSquare, farRing}), onClosingEdge, 0, "ring: only the last ring is walked"},
        {Area(3, {bigSquare}), insideBig, 1, "polygon: the rectangle's centre is inside"},
        {Area(3, {bigSquare}), onClosingEdge, 1, "polygon: an edge crosses"},
        {Area(3, {farRing, bigSquare}), onClosingEdge, 1, "polygon: every ring is walked"},
        {Area(3, {{{20, 20}, {20, 20}, {80, 20}}}), Rect(40, 10, 50, 30), 1, "polygon: repeated point"},
        {Area(3, {{{0, 0}, {10, 0}, {0, 10}}}), Rect(-5, -5, 50, 50), 1, "polygon inside the rectangle"},
        {Area(3, {bigSquare}), Rect(200, 200, 300, 300), 0, "polygon apart"},
        {Area(3, {}), Rect(0, 0, 10, 10), 0, "no rings"},
        {Area(4, {bigSquare}), insideBig, 0, "unknown kind"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.area.IntersectsRect(c.rect), c.expected);
    }
}
