// Thin, smoothed, thick and wide lines, disc outlines and the stipple table.
#include "raster_test_util.h"
#include "sgl/distance_coverage.h"
#include "sgl/line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>

namespace
{
using SglLines = SglRasterTest;

constexpr uint16_t kWhite = 0xFFFF;
constexpr int32_t kPixel = 1 << 15;

// The rows drawn in column x, first and last (-1 when none).
std::pair<int, int> ColumnRun(SglRasterTest& t, int x)
{
    int first = -1, last = -1;
    for (int y = 0; y < t.m_height; ++y)
        if (t.At(x, y) != 0)
        {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

// A background on which every blend shows: pixel k hashed, moved down by shift.
uint16_t BackgroundPixel(size_t k, int shift)
{
    return static_cast<uint16_t>(k * 2654435761u >> shift);
}

void FillBackground(SglRasterTest& t, int shift)
{
    for (size_t k = 0; k < t.m_pixels.size(); ++k)
        t.m_pixels[k] = BackgroundPixel(k, shift);
}

std::set<std::pair<int, int>> DrawnPixels(SglRasterTest& t)
{
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < t.m_height; ++y)
        for (int x = 0; x < t.m_width; ++x)
            if (t.At(x, y) != 0)
                out.insert({x, y});
    return out;
}
} // namespace

TEST_F(SglLines, ThinLinesTakeOnePixelPerMajorStep)
{
    struct Case
    {
        double ax, ay, bx, by;
        std::vector<std::pair<int, int>> pixels;
    };
    const Case cases[] = {
        // nx = 11, ny = 1: pixel floor(x + 0.5) of every sample.
        {10.0, 5.0, 20.0, 5.0, {{10, 5}, {11, 5}, {12, 5}, {13, 5}, {14, 5}, {15, 5}, {16, 5}, {17, 5}, {18, 5},
                                {19, 5}, {20, 5}}},
        // Right to left, rounding to the nearest pixel.
        {5.4, 2.6, 1.4, 2.6, {{5, 3}, {4, 3}, {3, 3}, {2, 3}, {1, 3}}},
        // 45 degrees: nx = ny, drawn y-major; x steps by 3/4 of a pixel.
        {0.0, 0.0, 3.0, 3.0, {{0, 0}, {1, 1}, {2, 2}, {2, 3}}},
        // Both ends on one point: one sample.
        {7.2, 7.7, 7.2, 7.7, {{7, 8}}},
        // Steep: y-major with ny = 5.
        {2.0, 1.0, 3.0, 5.0, {{2, 1}, {2, 2}, {2, 3}, {3, 4}, {3, 5}}},
        // Off the surface on both sides: only the samples on it.
        {-2.0, 1.0, 1.0, 1.0, {{0, 1}, {1, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay << " - " << c.bx << "," << c.by);
        Fill(0);
        SglRasterizeLine(Surface(), ScreenVertex(c.ax, c.ay), ScreenVertex(c.bx, c.by), 0, 0);
        const std::set<std::pair<int, int>> expected(c.pixels.begin(), c.pixels.end());
        EXPECT_EQ(DrawnPixels(*this), expected);
    }
}

TEST_F(SglLines, ThinLineUsesTheFirstColourAndIgnoresBlending)
{
    SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Fill(0x1234);
    SglRasterizeLine(Surface(), ScreenVertex(2, 2, 255, 0, 0, 10), ScreenVertex(9, 2, 0, 0, 255, 10), 0, 0);
    for (int x = 2; x <= 9; ++x)
        EXPECT_EQ(At(x, 2), 0xF800);
}

TEST_F(SglLines, StippleIsAnchoredToTheScreen)
{
    SglLineStipple(1, 0x00FF);
    SglEnable(GL_LINE_STIPPLE);
    // Horizontal lines from different starts, and a vertical one.
    SglRasterizeLine(Surface(), ScreenVertex(0, 3), ScreenVertex(63, 3), 0, 0);
    SglRasterizeLine(Surface(), ScreenVertex(5, 9), ScreenVertex(50, 9), 0, 0);
    SglRasterizeLine(Surface(), ScreenVertex(39, 0), ScreenVertex(39, 47), 0, 0);
    for (int x = 0; x < 64; ++x)
        EXPECT_EQ(At(x, 3) != 0, x % 16 < 8) << "x " << x;
    for (int x = 5; x <= 50; ++x)
        EXPECT_EQ(At(x, 9) != 0, x % 16 < 8) << "x " << x;
    for (int y = 0; y < 48; ++y)
    {
        if (y != 3 && y != 9)
        {
            EXPECT_EQ(At(39, y) != 0, y % 16 < 8) << "y " << y;
        }
    }

    // Off again: the whole line.
    Fill(0);
    SglDisable(GL_LINE_STIPPLE);
    SglRasterizeLine(Surface(), ScreenVertex(0, 3), ScreenVertex(63, 3), 0, 0);
    EXPECT_EQ(Count(kWhite), 64);
}

TEST_F(SglLines, StippleTableFromFactorAndPattern)
{
    auto table = [this](int factor, uint16_t pattern) {
        SglLineStipple(factor, pattern);
        return std::vector<uint8_t>(Surface()->stipple, Surface()->stipple + kSglStippleLength);
    };
    const std::vector<uint8_t> one = table(1, 0xA5C3);
    EXPECT_EQ(table(0, 0xA5C3), one);
    EXPECT_EQ(table(300, 0x1234), table(256, 0x1234));
    EXPECT_EQ(table(0x10001, 0xA5C3), one);   // the factor is a 16-bit value
    const std::vector<uint8_t> three = table(3, 0x8001);
    for (int i = 0; i < kSglStippleLength; ++i)
    {
        ASSERT_EQ(one[i], (0xA5C3 >> (i % 16)) & 1) << i;
        ASSERT_EQ(three[i], ((i / 3) % 16 == 0 || (i / 3) % 16 == 15) ? 1 : 0) << i;
    }

    // No surface: nothing; no context: an error.
    g_sglContext.surface = nullptr;
    SglLineStipple(1, 0);
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
    g_sglContext.surface = Surface();
    g_sglContext.currentMatrix = nullptr;
    SglLineStipple(1, 0);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
    EXPECT_EQ(Surface()->stipple[0], 1);
}

TEST_F(SglLines, SmoothThinLineCoverageFallsWithDistance)
{
    SglEnable(GL_POLYGON_SMOOTH);
    // A sample 1/512 pixel from a centre covers that pixel fully and no other.
    SglRasterizeLine(Surface(), ScreenVertex(10.5 + 1.0 / 512, 10.5), ScreenVertex(10.5 + 1.0 / 512, 10.5), 0, 0);
    EXPECT_EQ(At(10, 10), kWhite);
    EXPECT_EQ(Count(0), 64 * 48 - 1);

    // A quarter and three quarters of a pixel away: 192 and 64.
    Fill(0);
    SglRasterizeLine(Surface(), ScreenVertex(20.75, 20.5), ScreenVertex(20.75, 20.5), 0, 0);
    EXPECT_EQ(At(20, 20), SglBlendPixel(0, 255, 255, 255, 192));
    EXPECT_EQ(At(21, 20), SglBlendPixel(0, 255, 255, 255, 64));
    EXPECT_EQ(Count(0), 64 * 48 - 2);   // diagonal neighbours are more than a pixel away
}

TEST_F(SglLines, ThickLineIsARowOfDiscs)
{
    // Width 2 at y = 20.5: every column of the middle covers 18..21.
    SglRasterizeLine(Surface(), ScreenVertex(10, 20.5), ScreenVertex(40, 20.5), 2 * kPixel, 2 * kPixel);
    for (int x = 10; x <= 40; ++x)
        EXPECT_EQ(ColumnRun(*this, x), std::make_pair(18, 21)) << "x " << x;
    // Round ends: one column beyond each end holds the discs' caps; the tips
    // two columns out cover no pixel centre.
    EXPECT_EQ(ColumnRun(*this, 9), std::make_pair(19, 20));
    EXPECT_EQ(ColumnRun(*this, 41), std::make_pair(19, 20));
    EXPECT_EQ(ColumnRun(*this, 8), std::make_pair(-1, -1));
    EXPECT_EQ(ColumnRun(*this, 42), std::make_pair(-1, -1));
}

TEST_F(SglLines, ThickLineWidthRules)
{
    struct Case
    {
        const char* name;
        int32_t widthA, widthB;
        std::pair<int, int> middleColumn;
    };
    const Case cases[] = {
        {"positive", 2 * kPixel, 2 * kPixel, {18, 21}},
        {"both negative: one pixel more radius", -2 * kPixel, -2 * kPixel, {17, 22}},
        {"zero at one end: thin", 0, 3 * kPixel, {21, 21}},
        {"zero at the other", 3 * kPixel, 0, {21, 21}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fill(0);
        SglRasterizeLine(Surface(), ScreenVertex(10, 20.5), ScreenVertex(40, 20.5), c.widthA, c.widthB);
        EXPECT_EQ(ColumnRun(*this, 25), c.middleColumn);
    }
}

TEST_F(SglLines, ThickLineColourStepsAlongTheMajorAxis)
{
    // From blue at the right end to red at the left: the colour starts at
    // the end with the smaller x.
    SglRasterizeLine(Surface(), ScreenVertex(40, 20, 0, 0, 248), ScreenVertex(10, 20, 248, 0, 0), kPixel, kPixel);
    // Extent columns 8..42 (radius reach 2), 35 steps of 248/35.
    const int lo = 8;
    const int step = (248 << 15) / 35;
    for (int x : {10, 20, 30, 40})
    {
        const int r = ((248 << 15) - step * (x - lo)) >> 15;
        const int b = (step * (x - lo)) >> 15;
        EXPECT_EQ(At(x, 20), PackRgb565(static_cast<uint8_t>(r), 0, static_cast<uint8_t>(b))) << "x " << x;
    }
}

TEST_F(SglLines, SmoothThickLineEdgesGetCoverage)
{
    SglEnable(GL_POLYGON_SMOOTH);
    // y = 20.25, width 2: runs 18..21; above, 18 - (18.25 - 18 + 0.5) -> 63;
    // below, 255 - (21 + 1.5 - 22.25) x 256 -> 191.
    SglRasterizeLine(Surface(), ScreenVertex(10, 20.25), ScreenVertex(40, 20.25), 2 * kPixel, 2 * kPixel);
    EXPECT_EQ(At(25, 18), kWhite);
    EXPECT_EQ(At(25, 21), kWhite);
    EXPECT_EQ(At(25, 17), SglBlendPixel(0, 255, 255, 255, 63));
    EXPECT_EQ(At(25, 22), SglBlendPixel(0, 255, 255, 255, 191));
    SavePng("smooth_thick_line");
}

TEST_F(SglLines, WideLineSegmentMovesToTheSideOfItsAlpha)
{
    struct Case
    {
        const char* name;
        double ax, ay, bx, by;
        int alpha;
        bool secondOutside;
        double expectX, expectY;   // centre of the drawn band
    };
    // Width 1: a horizontal segment drawn left to right moves down by 2
    // pixels for alpha 1 and up for other alphas; the flag and the opposite
    // direction swap the sides. A vertical one drawn downward moves left for
    // alpha 1, right otherwise.
    const Case cases[] = {
        {"horizontal, alpha 1", 10, 20, 40, 20, 1, false, 25.5, 22},
        {"horizontal, alpha 2", 10, 20, 40, 20, 2, false, 25.5, 18},
        {"horizontal, alpha 1, flag", 10, 20, 40, 20, 1, true, 25.5, 18},
        {"horizontal backward, alpha 1", 40, 20, 10, 20, 1, false, 25.5, 18},
        {"vertical, alpha 1", 30, 5, 30, 40, 1, false, 28, 23},
        {"vertical, alpha 2", 30, 5, 30, 40, 2, false, 32, 23},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fill(0);
        SglRasterizeWideLine(Surface(), ScreenVertex(c.ax, c.ay, 255, 255, 255, c.alpha),
                             ScreenVertex(c.bx, c.by, 255, 255, 255, c.alpha), kPixel, kPixel, c.secondOutside);
        double sx = 0, sy = 0;
        int n = 0;
        for (const auto& [x, y] : DrawnPixels(*this))
        {
            sx += x + 0.5;
            sy += y + 0.5;
            ++n;
        }
        ASSERT_GT(n, 0);
        EXPECT_NEAR(sx / n, c.expectX, 0.5);
        EXPECT_NEAR(sy / n, c.expectY, 0.5);
    }
    // Width 0 is a thin line in place.
    Fill(0);
    SglRasterizeWideLine(Surface(), ScreenVertex(10, 20), ScreenVertex(40, 20), 0, kPixel, false);
    EXPECT_EQ(Count(kWhite), 31);
    EXPECT_EQ(At(25, 20), kWhite);
}

TEST_F(SglLines, ThickLinesStayOnTheSurface)
{
    // Lines reaching far beyond every edge, and a radius beyond the largest
    // disc: drawn where they cover the surface, nothing written elsewhere.
    SglRasterizeLine(Surface(), ScreenVertex(-500, -300), ScreenVertex(600, 400), 5 * kPixel, 9 * kPixel);
    SglRasterizeLine(Surface(), ScreenVertex(-40, 24), ScreenVertex(200, 24), -3 * kPixel, -3 * kPixel);
    EXPECT_GT(Count(kWhite), 100);
    Fill(0);
    SglRasterizeLine(Surface(), ScreenVertex(32, 24), ScreenVertex(33, 24), 5000 * kPixel, 5000 * kPixel);
    EXPECT_EQ(Count(kWhite), 64 * 48);
}

namespace
{
// The pixels of an unsmoothed thick line by the plain rule: a disc from the
// outline list stamped at every sample on the surface, the extents widened
// pair by pair, then each index's run filled.
std::set<std::pair<int, int>> StampedThickLine(int width, int height, const SglScreenVertex& a,
                                               const SglScreenVertex& b, int32_t wA, int32_t wB)
{
    const int64_t dx = int64_t{b.winX} - a.winX, dy = int64_t{b.winY} - a.winY;
    const int64_t nx = (std::llabs(dx) >> 15) + 1, ny = (std::llabs(dy) >> 15) + 1;
    const bool xMajor = nx > ny;
    const int64_t n = xMajor ? nx : ny;
    const int64_t majorA = xMajor ? a.winX : a.winY, majorB = xMajor ? b.winX : b.winY;
    const int64_t minorDiff = xMajor ? dy : dx;
    const int64_t majorStep = (majorB - majorA) > 0 ? kPixel : -kPixel;
    const int64_t minorStep = n == 1 ? 0 : minorDiff / n;
    const int64_t majorLimit = xMajor ? width : height, minorLimit = xMajor ? height : width;
    const int64_t reach = (std::max(wA, wB) >> 15) + 1;
    const int64_t lo = std::max<int64_t>(0, (std::min(majorA, majorB) >> 15) - reach);
    const int64_t hi = std::min<int64_t>(majorLimit - 1, (std::max(majorA, majorB) >> 15) + reach);
    std::vector<int64_t> low(static_cast<size_t>(majorLimit), int64_t{32767} << 15);
    std::vector<int64_t> high(static_cast<size_t>(majorLimit), -(int64_t{32768} << 15));
    int64_t major = majorA, minor = xMajor ? a.winY : a.winX, w = wA;
    for (int64_t i = 0; i < n; ++i, major += majorStep, minor += minorStep, w += (int64_t{wB} - wA) / n)
    {
        if ((major >> 15) < 0 || (major >> 15) >= majorLimit || (minor >> 15) < 0 || (minor >> 15) >= minorLimit)
            continue;
        const SglDiscOutline disc = SglDiscOutlineFor(static_cast<int>((w + 0x4000) >> 15));
        for (int k = 0; k < disc.count; ++k)
        {
            const int64_t index = (major >> 15) + disc.pairs[2 * k + 1];
            if (index < lo || index > hi)
                continue;
            low[index] = std::min(low[index], minor + int64_t{disc.pairs[2 * k]} * kPixel);
            high[index] = std::max(high[index], minor + int64_t{disc.pairs[2 * k]} * kPixel);
        }
    }
    std::set<std::pair<int, int>> out;
    for (int64_t i = lo; i <= hi; ++i)
    {
        const int64_t first = std::max<int64_t>((low[i] + 0x3FFF) >> 15, 0);
        const int64_t last = std::min<int64_t>((high[i] - 0x4001) >> 15, minorLimit - 1);
        for (int64_t m = first; m <= last; ++m)
            out.insert(xMajor ? std::make_pair(int(i), int(m)) : std::make_pair(int(m), int(i)));
    }
    return out;
}
} // namespace

// Runs whose extents the line works out index by index (stepping them where
// the discs' rows allow) against stamping every disc: lines of every
// direction, radii 1 to 9 growing or shrinking along the line, short and
// long, near the surface's edges.
TEST_F(SglLines, ThickLineRunsMatchStampedDiscs)
{
    MakeSurface(96, 72);
    std::mt19937 rng(41);
    auto coordinate = [&](int range) {
        return static_cast<int32_t>(rng() % static_cast<uint32_t>(range * kPixel));
    };
    int mismatchedLines = 0;
    for (int i = 0; i < 300; ++i)
    {
        SglScreenVertex a = ScreenVertex(0, 0), b = ScreenVertex(0, 0);
        a.winX = coordinate(m_width);
        a.winY = coordinate(m_height);
        const int reach = i % 3 == 0 ? 4 : i % 3 == 1 ? 20 : 90;
        b.winX = a.winX + coordinate(2 * reach) - reach * kPixel;
        b.winY = a.winY + coordinate(2 * reach) - reach * kPixel;
        const int32_t wA = kPixel / 4 + coordinate(i % 2 ? 2 : 9), wB = kPixel / 4 + coordinate(i % 2 ? 2 : 9);
        Fill(0);
        SglRasterizeLine(Surface(), a, b, wA, wB);
        mismatchedLines += DrawnPixels(*this) != StampedThickLine(m_width, m_height, a, b, wA, wB);
    }
    EXPECT_EQ(mismatchedLines, 0);
}

// A smoothed thick line of one colour wholly on the surface fills its
// interior indices eight at a time; a missing row anywhere the line can reach
// sends it one index at a time instead. Both must give the same pixels on
// every other row, ramps and edge coverages included, over a background
// that shows every blend.
TEST_F(SglLines, SmoothThickLineBlocksMatchOneIndexAtATime)
{
    MakeSurface(160, 120);
    SglEnable(GL_POLYGON_SMOOTH);
    std::mt19937 rng(77);
    auto pixels = [&](int from, int range) {
        return static_cast<int32_t>(from * kPixel + rng() % static_cast<uint32_t>(range * kPixel));
    };
    auto background = [&] {
        FillBackground(*this, 7);
    };
    // Blocks in 256-bit lanes where the processor has them, and in 128-bit ones.
    for (const bool wide : {true, false})
    {
        SCOPED_TRACE(SglUseWideVectors(wide) ? "wide vectors" : "");
        int mismatchedLines = 0;
        for (int i = 0; i < 800; ++i)
        {
            SglScreenVertex a = ScreenVertex(0, 0), b = ScreenVertex(0, 0);
            a.winX = pixels(14, m_width - 28);
            a.winY = pixels(14, m_height - 28);
            b.winX = pixels(14, m_width - 28);
            b.winY = pixels(14, m_height - 28);
            if (i >= 600)
            {
                // Short lines taller than wide up to the left or the right
                // edge, where the rows' runs are cut.
                b.winX = a.winX + pixels(0, 6) - 3 * kPixel;
                b.winY = a.winY + pixels(0, 12) - 6 * kPixel;
                const int32_t shift = i % 2 ? pixels(0, 3) - std::min(a.winX, b.winX)
                                            : (m_width - 1) * kPixel - pixels(0, 3) - std::max(a.winX, b.winX);
                a.winX += shift;
                b.winX += shift;
            }
            else if (i % 4 == 0)
            {
                // Short lines up to the right edge, where the discs are cut.
                b.winX = a.winX + pixels(0, 12) - 6 * kPixel;
                b.winY = a.winY + pixels(0, 6) - 3 * kPixel;
                const int32_t shift = (m_width - 1) * kPixel - pixels(0, 3) - std::max(a.winX, b.winX);
                a.winX += shift;
                b.winX += shift;
            }
            for (SglScreenVertex* v : {&a, &b})
            {
                v->colR = (40 + i % 200) << 15;
                v->colG = (200 - i % 150) << 15;
                v->colB = (i * 7 % 256) << 15;
            }
            const int32_t width = kPixel + pixels(0, 4);
            background();
            SglRasterizeLine(Surface(), a, b, width, width);
            const std::vector<uint16_t> blocks = m_pixels;
            background();
            const int missing = a.winY >> 15;
            m_surface->rows[missing] = nullptr;
            SglRasterizeLine(Surface(), a, b, width, width);
            m_surface->rows[missing] = m_pixels.data() + missing * m_width;
            bool same = true;
            for (int y = 0; y < m_height; ++y)
                for (int x = 0; x < m_width && y != missing; ++x)
                    same = same && At(x, y) == blocks[static_cast<size_t>(y) * m_width + x];
            mismatchedLines += !same;
        }
        EXPECT_EQ(mismatchedLines, 0);
    }
    SglUseWideVectors(true);
}

TEST_F(SglLines, DiscOutlinesAreExactAndKept)
{
    struct Case
    {
        int radius, slot;
    };
    for (const Case& c : {Case{0, 1}, Case{-4, 1}, Case{1, 1}, Case{3, 3}, Case{127, 127}, Case{200, 200},
                          Case{255, 255}, Case{10000, 255}})
    {
        SCOPED_TRACE(c.radius);
        const SglDiscOutline disc = SglDiscOutlineFor(c.radius);
        const int r = c.slot;
        // Two pairs per row b, one at the top and bottom rows.
        EXPECT_EQ(disc.count, 2 * (2 * r + 1) - 2);
        for (int k = 0; k < disc.count; ++k)
        {
            const int a = disc.pairs[2 * k], b = disc.pairs[2 * k + 1];
            const int reach = static_cast<int>(std::floor(std::sqrt(double(r) * r - double(b) * b)));
            ASSERT_EQ(std::abs(a), reach) << "b " << b;
        }
    }
    // A slot built once stays as it was while others are built.
    const SglDiscOutline five = SglDiscOutlineFor(5);
    const std::vector<int16_t> before(five.pairs, five.pairs + 2 * five.count);
    SglDiscOutlineFor(6);
    SglDiscOutlineFor(90);
    const SglDiscOutline again = SglDiscOutlineFor(5);
    EXPECT_EQ(again.pairs, five.pairs);
    EXPECT_EQ(std::vector<int16_t>(again.pairs, again.pairs + 2 * again.count), before);
}

namespace
{
// The smoothed thin line by its rules, one sample and one pixel at a time:
// the 3 x 3 pixels around each sample's pixel blend the line's colour at the
// coverage of their centre's distance to the sample.
void ReferenceSmoothThinLine(SglRasterTest& t, const SglScreenVertex& a, const SglScreenVertex& b)
{
    const int64_t dx = int64_t{b.winX} - a.winX, dy = int64_t{b.winY} - a.winY;
    const int64_t nx = (std::llabs(dx) >> 15) + 1, ny = (std::llabs(dy) >> 15) + 1;
    const bool xMajor = nx > ny;
    const int64_t n = xMajor ? nx : ny;
    const int64_t majorStep = (xMajor ? dx : dy) > 0 ? kPixel : -kPixel;
    const int64_t minorStep = n == 1 ? 0 : (xMajor ? dy : dx) / n;
    const int r = (a.colR >> 15) & 0xFF, g = (a.colG >> 15) & 0xFF, bl = (a.colB >> 15) & 0xFF;
    int64_t x = a.winX, y = a.winY;
    for (int64_t i = 0; i < n; ++i)
    {
        const int64_t px = (x + 0x4000) >> 15, py = (y + 0x4000) >> 15;
        for (int64_t qy = py - 1; qy <= py + 1; ++qy)
            for (int64_t qx = px - 1; qx <= px + 1; ++qx)
            {
                if (qx < 0 || qy < 0 || qx >= t.m_width || qy >= t.m_height)
                    continue;
                const int64_t ox = x - (qx * kPixel + 0x4000), oy = y - (qy * kPixel + 0x4000);
                const auto dist = static_cast<int64_t>(std::sqrt(static_cast<double>(ox * ox + oy * oy)));
                const int alpha = static_cast<int>(std::clamp<int64_t>(0x8000 - dist, 0, 0x7FFF) >> 7);
                uint16_t& p = t.At(static_cast<int>(qx), static_cast<int>(qy));
                p = SglBlendPixel(p, r, g, bl, alpha);
            }
        x += xMajor ? majorStep : minorStep;
        y += xMajor ? minorStep : majorStep;
    }
}
} // namespace

// Samples on exact half pixels put pixel centres exactly one pixel away
// along both axes: the squared distance 2^31 used to overflow the vector
// lanes and gave those diagonal pixels a coverage.
TEST_F(SglLines, SmoothThinLinesMatchTheirRulesOnHalfPixels)
{
    MakeSurface(96, 64);
    SglEnable(GL_POLYGON_SMOOTH);
    std::mt19937 rng(5);
    // Quarter pixels, from a little off the surface to a little beyond it.
    auto coordinate = [&](int size) {
        return static_cast<int32_t>((static_cast<int>(rng() % static_cast<uint32_t>(4 * (size + 8))) - 16) *
                                    (kPixel / 4));
    };
    for (const bool wide : {true, false})
    {
        SCOPED_TRACE(SglUseWideVectors(wide) ? "wide vectors" : "");
        int mismatchedLines = 0;
        for (int i = 0; i < 400; ++i)
        {
            SglScreenVertex a = ScreenVertex(0, 0, 40 + i % 200, 250 - i % 170, i * 13 % 256);
            SglScreenVertex b = ScreenVertex(0, 0);
            a.winX = coordinate(m_width);
            a.winY = coordinate(m_height);
            const int reach = i % 2 ? 6 : 40;
            b.winX = a.winX + static_cast<int32_t>(rng() % (2 * reach + 1) - reach) * (kPixel / 2);
            b.winY = a.winY + static_cast<int32_t>(rng() % (2 * reach + 1) - reach) * (kPixel / 2);
            FillBackground(*this, 9);
            ReferenceSmoothThinLine(*this, a, b);
            const std::vector<uint16_t> expected = m_pixels;
            FillBackground(*this, 9);
            SglRasterizeLine(Surface(), a, b, 0, 0);
            mismatchedLines += Mismatches(expected) != 0;
        }
        EXPECT_EQ(mismatchedLines, 0);
    }
    SglUseWideVectors(true);
}

// Lines wholly on the surface go by rows in lanes: blocks of sixteen columns
// (a sloping one as two halves of eight side by side, each down its own
// rows), eight at the end (two rows a step), four rows a step when taller
// than wide.
// Every length from 1 to 40 pixels, at any fraction, in both directions,
// some up against the right or bottom edge, against the rules one pixel at a
// time with both lane widths.
TEST_F(SglLines, SmoothThinLinesOnTheSurfaceMatchTheirRules)
{
    MakeSurface(80, 48);
    SglEnable(GL_POLYGON_SMOOTH);
    std::mt19937 rng(11);
    auto below = [&](int64_t limit) {
        return static_cast<int64_t>(rng() % static_cast<uint64_t>(limit));
    };
    for (const bool wide : {true, false})
    {
        SCOPED_TRACE(SglUseWideVectors(wide) ? "wide vectors" : "");
        int mismatchedLines = 0;
        for (int i = 0; i < 480; ++i)
        {
            const bool xMajor = i % 3 != 0;
            const int64_t length = 1 + i % 40;
            const int64_t size[2] = {xMajor ? m_width : m_height, xMajor ? m_height : m_width};
            // The major and minor differences, then a start that keeps every
            // pixel the samples reach on the surface (or ends at its far edge).
            const int64_t major = (below(2) ? 1 : -1) * ((length - 1) * kPixel + below(kPixel));
            const int64_t minor = (below(2) ? 1 : -1) * below(std::min<int64_t>(std::llabs(major) + 1, (size[1] - 3) * kPixel));
            int64_t start[2];
            const int64_t diff[2] = {major, minor};
            for (int axis = 0; axis < 2; ++axis)
            {
                const int64_t low = kPixel - std::min<int64_t>(diff[axis], 0);
                const int64_t high = (size[axis] - 1) * kPixel - 1 - std::max<int64_t>(diff[axis], 0);
                start[axis] = i % 4 == 1 ? high : low + below(high - low + 1);
            }
            SglScreenVertex a = ScreenVertex(0, 0, 30 + i % 220, 240 - i % 190, i * 29 % 256);
            SglScreenVertex b = ScreenVertex(0, 0);
            a.winX = static_cast<int32_t>(xMajor ? start[0] : start[1]);
            a.winY = static_cast<int32_t>(xMajor ? start[1] : start[0]);
            b.winX = static_cast<int32_t>(a.winX + (xMajor ? major : minor));
            b.winY = static_cast<int32_t>(a.winY + (xMajor ? minor : major));
            FillBackground(*this, 7);
            ReferenceSmoothThinLine(*this, a, b);
            const std::vector<uint16_t> expected = m_pixels;
            FillBackground(*this, 7);
            SglRasterizeLine(Surface(), a, b, 0, 0);
            mismatchedLines += Mismatches(expected) != 0;
        }
        EXPECT_EQ(mismatchedLines, 0);
    }
    SglUseWideVectors(true);
}

// A line wholly on the surface is drawn without testing each pixel's row
// once every row it can reach is found to have pixels. A missing row
// anywhere in that reach, for lines of 1 to 12 rows, sends it to the tested
// way: the other rows come out the same, the missing one is never written.
TEST_F(SglLines, SmoothLinesFindAMissingRowAnywhereTheyReach)
{
    MakeSurface(64, 40);
    SglEnable(GL_POLYGON_SMOOTH);
    auto background = [&] {
        FillBackground(*this, 9);
    };
    for (const bool wide : {true, false})
    {
        SCOPED_TRACE(SglUseWideVectors(wide) ? "wide vectors" : "");
        int mismatches = 0;
        for (int rows = 0; rows < 12; ++rows)
            for (const int32_t width : {0, kPixel / 2})
            {
                // Wider than tall, then taller than wide.
                const int32_t y0 = 10 * kPixel + kPixel / 3;
                SglScreenVertex a = ScreenVertex(0, 0, 200, 90, 30), b = ScreenVertex(0, 0);
                a.winX = 5 * kPixel + kPixel / 5;
                a.winY = y0;
                b.winX = a.winX + (rows < 6 ? 40 : 3) * kPixel;
                b.winY = y0 + (rows % 6) * (rows < 6 ? kPixel : 3 * kPixel) + kPixel / 7;
                background();
                SglRasterizeLine(Surface(), a, b, width, width);
                const std::vector<uint16_t> whole = m_pixels;
                for (int missing = 5; missing < 36; ++missing)
                {
                    background();
                    m_surface->rows[missing] = nullptr;
                    SglRasterizeLine(Surface(), a, b, width, width);
                    m_surface->rows[missing] = m_pixels.data() + missing * m_width;
                    for (int y = 0; y < m_height; ++y)
                        for (int x = 0; x < m_width; ++x)
                        {
                            const size_t k = static_cast<size_t>(y) * m_width + x;
                            const uint16_t want = y == missing ? BackgroundPixel(k, 9) : whole[k];
                            mismatches += At(x, y) != want;
                        }
                }
            }
        EXPECT_EQ(mismatches, 0);
    }
    SglUseWideVectors(true);
}

#if defined(SGL_WIDE_VECTORS)
namespace
{
[[gnu::target("avx2")]] void DistanceCoverages8(const int32_t* squared, int32_t* coverage, int32_t* unclamped)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(squared));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coverage), SglDistanceCoverage8(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(unclamped), SglDistanceCoverageUnclamped8(v));
}
} // namespace

// The lanes take their roots in single precision and correct them: the
// floor may be one off only next to a whole square, so every square from 0
// to 2^31 and its neighbours are checked, with values between them.
TEST(SglDistanceCoverage, LanesMatchTheWholeRootAroundEverySquare)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2";
    auto expected = [](int64_t squared) {
        const auto root = static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(squared))));
        return squared >= (int64_t{1} << 30) ? 0 : static_cast<int32_t>((0x8000 - root) >> 7);
    };
    std::vector<int32_t> squares;
    for (int64_t root = 0; root * root < (int64_t{1} << 31); ++root)
        for (const int64_t d : {int64_t{-2}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{2}, 3 * root + 1})
            if (const int64_t v = root * root + d; v >= 0 && v < (int64_t{1} << 31))
                squares.push_back(static_cast<int32_t>(v));
    squares.push_back(INT32_MAX);
    while (squares.size() % 8 != 0)
        squares.push_back(0);
    int mismatches = 0;
    for (size_t i = 0; i < squares.size(); i += 8)
    {
        int32_t coverage[8], unclamped[8];
        DistanceCoverages8(&squares[i], coverage, unclamped);
        for (int k = 0; k < 8; ++k)
        {
            // Unclamped, a whole pixel or more away may give any value up to 0.
            const int32_t want = expected(squares[i + k]);
            const bool unclampedOk = squares[i + k] >= (int32_t{1} << 30) ? unclamped[k] <= 0 : unclamped[k] == want;
            if ((coverage[k] != want || !unclampedOk) && ++mismatches < 5)
                ADD_FAILURE() << "squared " << squares[i + k] << ": " << coverage[k] << ", unclamped " << unclamped[k];
        }
    }
    EXPECT_EQ(mismatches, 0);
}
#endif
