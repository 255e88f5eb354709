/*
 * Draws lines, circles, discs and text into small in-memory buffers and checks the resulting
 * pixels. Shapes are compared as sets of inked points, so the order in which pixels are written
 * does not matter. One rule runs through the expected values: a line leaves out its end point, and
 * discs, being made of such lines, come out slightly smaller than their radius.
 */
#include "gui/pixel_buffer.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>

namespace
{
constexpr u32 kInk = 0x00123456;
constexpr u32 kWhite = 0x00FFFFFF;

// Collects only exact matches of kInk, so a pixel written in some other colour would not show up
// here.
std::set<std::pair<int, int>> Inked(const CPixelBuffer& b)
{
    std::set<std::pair<int, int>> points;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            if (b.GetPixel(x, y) == kInk)
                points.insert({x, y});
    return points;
}
} // namespace

TEST(PixelBuffer, StartsWhiteAndFills)
{
    CPixelBuffer b(3, 2);
    EXPECT_EQ(b.Pixels(), std::vector<u32>(6, kWhite));
    b.Fill(kInk);
    EXPECT_EQ(b.Pixels(), std::vector<u32>(6, kInk));
    // A negative width gives an empty buffer; -3 times 4 must not turn into a huge unsigned size.
    EXPECT_EQ(CPixelBuffer(-3, 4).Pixels().size(), 0u);
}

TEST(PixelBuffer, LinesLeaveOutTheEndPoint)
{
    using P = std::set<std::pair<int, int>>;
    struct Case { int x0, y0, x1, y1; P points; };
    // Direction matters because the end point is left out: 3,1 to 0,1 inks x = 3, 2, 1 and not 0.
    // A line whose ends coincide therefore draws nothing.
    const Case cases[] = {
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {3, 1, 0, 1, {{3, 1}, {2, 1}, {1, 1}}},
        {1, 1, 1, 1, {}},
        {0, 0, 2, 2, {{0, 0}, {1, 1}}},           // equal axes: y is major
        {0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {1, 3}}}, // the minor step waits for an error above 0
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        {-2, 0, 2, 0, {{0, 0}, {1, 0}}},          // outside points are skipped
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        CPixelBuffer b(5, 5);
        b.DrawLine(c.x0, c.y0, c.x1, c.y1, kInk);
        EXPECT_EQ(Inked(b), c.points);
    }
}

TEST(PixelBuffer, CirclesAreSymmetricOutlinesAndDiscs)
{
    CPixelBuffer outline(11, 11);
    outline.DrawCircle(5, 5, 4, kInk);
    const auto points = Inked(outline);
    EXPECT_TRUE(points.count({5, 1}) && points.count({5, 9}) && points.count({1, 5}) && points.count({9, 5}));
    EXPECT_FALSE(points.count({5, 5}));
    for (const auto& [x, y] : points)
    {
        // The centre is 5, 5, so 10 - x and 10 - y mirror a point across it, and swapping x and y
        // mirrors it on the diagonal.
        EXPECT_TRUE(points.count({10 - x, y}) && points.count({x, 10 - y}) && points.count({y, x}));
        const int d2 = (x - 5) * (x - 5) + (y - 5) * (y - 5);
        // Squared distances from 9 to 25 allow one pixel either side of the radius 4.
        EXPECT_GE(d2, 9);
        EXPECT_LE(d2, 25);
    }

    // Rays end one short of their end point, so a radius of 1 only inks the centre.
    CPixelBuffer dot(3, 3);
    dot.FillCircle(1, 1, 1, kInk);
    EXPECT_EQ(Inked(dot), (std::set<std::pair<int, int>>{{1, 1}}));
    CPixelBuffer none(3, 3);
    none.FillCircle(1, 1, 0, kInk);
    EXPECT_TRUE(Inked(none).empty());

    CPixelBuffer disc(21, 21);
    disc.FillCircle(10, 10, 8, kInk);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
        {
            // Only pixels within 6 of the centre must be inked and only those beyond 9 must be
            // white. The ring between is left unchecked, as the rim of a radius 8 disc depends on
            // how the rays round.
            const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
            if (d2 <= 6 * 6)
            {
                EXPECT_EQ(disc.GetPixel(x, y), kInk) << x << "," << y;
            }
            else if (d2 > 9 * 9)
            {
                EXPECT_EQ(disc.GetPixel(x, y), kWhite) << x << "," << y;
            }
        }
    // Centres far outside the buffer draw nothing and end.
    disc.FillCircle(INT_MAX - 2, INT_MIN + 2, 3, 0);
}

TEST(PixelBuffer, TextSitsOnTheBaselineAndCentres)
{
    // Text needs a font, so this must succeed before anything is drawn.
    ASSERT_TRUE(MountTestFonts());
    CPixelBuffer b(100, 40);
    b.DrawText(0, 25, u"NNN", kInk, 10, 100);
    const auto points = Inked(b);
    ASSERT_GT(points.size(), 30u);
    // Each bound starts at the far extreme, so the first point replaces it; the check above has
    // made sure there are points.
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    for (const auto& [x, y] : points)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // "N" has no descender: it ends on the baseline row above y.
    EXPECT_EQ(bottom, 24);
    // A top row from 12 to 19 means letters 6 to 13 rows high, counted up from row 24.
    EXPECT_LE(top, 19);
    EXPECT_GE(top, 12);
    // The text is centred in a width of 100 starting at 0; the tolerance leaves room for uneven
    // space beside the letters.
    EXPECT_NEAR((left + right) / 2.0, 50.0, 2.5);
    // Only the ink colour is written.
    for (u32 p : b.Pixels())
        EXPECT_TRUE(p == kInk || p == kWhite);
}
