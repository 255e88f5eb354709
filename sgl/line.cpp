#include "sgl/line.h"

#include "gui/color_tables.h"
#include "sgl/edge_ramps.h"
#include "sgl/span.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr int64_t kOne = 0x8000;
constexpr int kMaxOutlinePairs = 2 * (2 * kSglMaxDiscRadius + 1);

// Outlines of every radius, built when first used and kept for the run.
// Offsets are 16-bit, so they are exact for every radius up to the maximum.
// Beside the pairs, each outline as the reach a of every row b (-r..r at
// index b + r): the pairs of a row are (-a, b) and (a, b), so a disc widens
// a run by a to both sides, which is what the stamping needs.
struct DiscOutlines
{
    bool built[kSglMaxDiscRadius + 1] = {};
    int count[kSglMaxDiscRadius + 1] = {};
    int16_t pairs[kSglMaxDiscRadius + 1][kMaxOutlinePairs * 2];
    int16_t reach[kSglMaxDiscRadius + 1][2 * kSglMaxDiscRadius + 1];
};
DiscOutlines g_discOutlines;

// Run extents of a thick line along its major axis (17.15 minor values).
int32_t g_extentLow[kSglMaxSurfaceSize];
int32_t g_extentHigh[kSglMaxSurfaceSize];
constexpr int32_t kExtentEmptyLow = 32767 << 15;
constexpr int32_t kExtentEmptyHigh = -(32768 << 15);

int64_t IntegerSqrt(uint64_t v)
{
    uint64_t root = 0;
    uint64_t bit = uint64_t{1} << 62;
    while (bit > v)
        bit >>= 2;
    while (bit != 0)
    {
        if (v >= root + bit)
        {
            v -= root + bit;
            root = (root >> 1) + bit;
        }
        else
        {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<int64_t>(root);
}

// Coverage of a pixel whose centre lies sqrt(squared) from a sample
// (squared in 17.15 units, below one pixel squared): (0x8000 - dist) >> 7
// with dist = floor(sqrt(squared)), at most 255. The whole part of dist / 128
// comes from a table of roots of squared / 2^14 (the floor of a root of a
// floor is the floor of the root), and one comparison tells whether dist
// has a remainder.
struct RootTable
{
    uint8_t root[1 << 16];   // floor(sqrt(i))
};
constexpr RootTable MakeRootTable()
{
    RootTable t{};
    uint32_t r = 0;
    for (uint32_t i = 0; i < (1u << 16); ++i)
    {
        if ((r + 1) * (r + 1) <= i)
            ++r;
        t.root[i] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr RootTable kRoots = MakeRootTable();

inline int SmoothCoverage(uint64_t squared)
{
    const uint64_t q = kRoots.root[squared >> 14];
    const uint64_t next = 128 * q + 1;
    const int alpha = static_cast<int>(256 - q - (squared >= next * next ? 1 : 0));
    return alpha > 255 ? 255 : alpha;
}

inline uint16_t Pack(int r, int g, int b)
{
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

inline int Channel(int64_t v)
{
    return static_cast<int>((v >> 15) & 0xFF);
}

// How a line is sampled: n samples from A, one pixel apart along the major
// axis, the minor coordinate stepping by its difference over n.
struct Sampling
{
    bool xMajor;
    int64_t n;
    int64_t majorStep;
    int64_t minorStep;
};

Sampling SampleLine(const SglScreenVertex& a, const SglScreenVertex& b)
{
    const int64_t dx = int64_t{b.winX} - a.winX;
    const int64_t dy = int64_t{b.winY} - a.winY;
    const int64_t nx = (std::llabs(dx) >> 15) + 1;
    const int64_t ny = (std::llabs(dy) >> 15) + 1;
    Sampling s;
    s.xMajor = nx > ny;
    s.n = s.xMajor ? nx : ny;
    const int64_t majorDiff = s.xMajor ? dx : dy;
    const int64_t minorDiff = s.xMajor ? dy : dx;
    s.majorStep = majorDiff > 0 ? kOne : -kOne;
    s.minorStep = s.n == 1 ? 0 : minorDiff / s.n;
    return s;
}

// Blends a colour into pixel (x, y) of the surface when it lies there.
inline void BlendAt(SglSurface* s, int64_t x, int64_t y, int r, int g, int b, int alpha)
{
    if (x < 0 || y < 0 || x >= s->width || y >= s->height || alpha <= 0)
        return;
    if (uint16_t* row = s->rows[y])
        row[x] = SglBlendPixel(row[x], r, g, b, std::min(alpha, 255));
}

// The smoothed samples of a thin line from (x, y). Each pixel whose centre
// lies less than a pixel from the exact sample point gets the coverage of
// that distance. The sample lies in [px - 0.5, px + 0.5) and so at or left
// of pixel px's centre: only columns px - 1 and px can be that close, and
// rows py - 1 and py likewise. kChecked tests every pixel against the
// surface; without it the caller has found them all on it.
template <bool kChecked>
void SmoothThinSamples(SglSurface* s, const Sampling& line, int64_t x, int64_t y, int64_t stepX, int64_t stepY,
                       int r, int g, int b)
{
    constexpr auto kOneSquared = static_cast<uint64_t>(kOne * kOne);
    for (int64_t i = 0; i < line.n; ++i, x += stepX, y += stepY)
    {
        const int64_t px = (x + 0x4000) >> 15;
        const int64_t py = (y + 0x4000) >> 15;
        // The pattern is anchored to the screen: indexed by the major pixel.
        if (s->stippleEnabled && !s->stipple[(line.xMajor ? px : py) & (kSglStippleLength - 1)])
            continue;
        const int64_t ox = x - (px * kOne + 0x4000);   // -kOne <= ox < 0
        const int64_t oy = y - (py * kOne + 0x4000);
        const uint64_t dx2[2] = {static_cast<uint64_t>((ox + kOne) * (ox + kOne)), static_cast<uint64_t>(ox * ox)};
        const uint64_t dy2[2] = {static_cast<uint64_t>((oy + kOne) * (oy + kOne)), static_cast<uint64_t>(oy * oy)};
        for (int j = 0; j < 2; ++j)
        {
            if (dy2[j] >= kOneSquared)
                continue;
            const int64_t qy = py - 1 + j;
            for (int k = 0; k < 2; ++k)
            {
                const uint64_t squared = dx2[k] + dy2[j];
                if (squared >= kOneSquared)
                    continue;   // a pixel or more away: no coverage
                const int alpha = SmoothCoverage(squared);
                const int64_t qx = px - 1 + k;
                if (kChecked)
                    BlendAt(s, qx, qy, r, g, b, alpha);
                else if (alpha > 0)
                    s->rows[qy][qx] = SglBlendPixel(s->rows[qy][qx], r, g, b, alpha);
            }
        }
    }
}

void DrawThinLine(SglSurface* s, const SglScreenVertex& a, const SglScreenVertex& b)
{
    const Sampling line = SampleLine(a, b);
    const int r = Channel(a.colR), g = Channel(a.colG), bl = Channel(a.colB);
    const uint16_t packed = Pack(r, g, bl);
    int64_t x = a.winX;
    int64_t y = a.winY;
    const int64_t stepX = line.xMajor ? line.majorStep : line.minorStep;
    const int64_t stepY = line.xMajor ? line.minorStep : line.majorStep;
    if (s->polygonSmooth)
    {
        // The pixels the samples can reach: from one left of and above the
        // first sample's pixel to the last sample's, in either order.
        const int64_t x1 = x + (line.n - 1) * stepX, y1 = y + (line.n - 1) * stepY;
        const int64_t left = ((std::min(x, x1) + 0x4000) >> 15) - 1, right = (std::max(x, x1) + 0x4000) >> 15;
        const int64_t top = ((std::min(y, y1) + 0x4000) >> 15) - 1, bottom = (std::max(y, y1) + 0x4000) >> 15;
        bool onSurface = left >= 0 && top >= 0 && right < s->width && bottom < s->height;
        for (int64_t row = top; onSurface && row <= bottom; ++row)
            onSurface = s->rows[row] != nullptr;
        if (onSurface)
            SmoothThinSamples<false>(s, line, x, y, stepX, stepY, r, g, bl);
        else
            SmoothThinSamples<true>(s, line, x, y, stepX, stepY, r, g, bl);
        return;
    }
    for (int64_t i = 0; i < line.n; ++i, x += stepX, y += stepY)
    {
        const int64_t px = (x + 0x4000) >> 15;
        const int64_t py = (y + 0x4000) >> 15;
        if (s->stippleEnabled && !s->stipple[(line.xMajor ? px : py) & (kSglStippleLength - 1)])
            continue;
        if (px >= 0 && py >= 0 && px < s->width && py < s->height && s->rows[py])
            s->rows[py][px] = packed;
    }
}

// The run of extent index i, as the pixel range first..last on the minor
// axis; false when it is empty or off the surface.
bool RunOf(int64_t i, int64_t minorLimit, int64_t& first, int64_t& last)
{
    first = (int64_t{g_extentLow[i]} + 0x3FFF) >> 15;
    last = (int64_t{g_extentHigh[i]} - 0x4001) >> 15;
    if (first > last)
        return false;
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, minorLimit - 1);
    return first <= last;
}

void DrawThickLine(SglSurface* s, const SglScreenVertex& a, const SglScreenVertex& b, int32_t widthA, int32_t widthB,
                   int64_t minorShift)
{
    // Both widths negative: their magnitudes, and every disc one pixel wider.
    int64_t wA = widthA, wB = widthB;
    int extraRadius = 0;
    if (wA < 0 && wB < 0)
    {
        wA = -wA;
        wB = -wB;
        extraRadius = 1;
    }
    const Sampling line = SampleLine(a, b);
    const int64_t majorLimit = line.xMajor ? s->width : s->height;
    const int64_t minorLimit = line.xMajor ? s->height : s->width;
    const int64_t majorA = line.xMajor ? a.winX : a.winY;
    const int64_t majorB = line.xMajor ? b.winX : b.winY;
    const int64_t reach = (std::max(wA, wB) >> 15) + 1;
    const int64_t lo = std::max<int64_t>(0, (std::min(majorA, majorB) >> 15) - reach);
    const int64_t hi = std::min<int64_t>(majorLimit - 1, (std::max(majorA, majorB) >> 15) + reach);
    if (lo > hi)
        return;
    std::fill(g_extentLow + lo, g_extentLow + hi + 1, kExtentEmptyLow);
    std::fill(g_extentHigh + lo, g_extentHigh + hi + 1, kExtentEmptyHigh);

    // Stamp a disc at every sample that lies on the surface.
    const int64_t widthStep = (wB - wA) / line.n;
    int64_t width = wA;
    int64_t major = majorA;
    int64_t minor = (line.xMajor ? a.winY : a.winX) + minorShift;
    for (int64_t i = 0; i < line.n; ++i, major += line.majorStep, minor += line.minorStep, width += widthStep)
    {
        const int64_t majorPixel = major >> 15;
        const int64_t minorPixel = minor >> 15;
        if (majorPixel < 0 || majorPixel >= majorLimit || minorPixel < 0 || minorPixel >= minorLimit)
            continue;
        const int radius = std::clamp(
            static_cast<int>(std::clamp<int64_t>(((width + 0x4000) >> 15) + extraRadius, 0, kSglMaxDiscRadius)), 1,
            kSglMaxDiscRadius);
        SglDiscOutlineFor(radius);
        const int16_t* reach = g_discOutlines.reach[radius] + radius;
        // Rows of the disc whose extent index lies in lo..hi. The sample is
        // on the surface, so minor +- a (a below 256 pixels) fits 32 bits.
        const int64_t bFrom = std::max<int64_t>(-radius, lo - majorPixel);
        const int64_t bTo = std::min<int64_t>(radius, hi - majorPixel);
        for (int64_t b = bFrom; b <= bTo; ++b)
        {
            const int64_t a = int64_t{reach[b]} * kOne;
            const auto low = static_cast<int32_t>(minor - a);
            const auto high = static_cast<int32_t>(minor + a);
            const int64_t index = majorPixel + b;
            g_extentLow[index] = std::min(g_extentLow[index], low);
            g_extentHigh[index] = std::max(g_extentHigh[index], high);
        }
    }

    // Colour: one, or stepped across the extent from the end with the
    // smaller major coordinate.
    const bool oneColour = a.colR == b.colR && a.colG == b.colG && a.colB == b.colB;
    const SglScreenVertex& from = (!oneColour && majorA > majorB) ? b : a;
    const SglScreenVertex& to = (&from == &a) ? b : a;
    const int64_t steps = hi - lo + 1;
    int64_t cr = from.colR, cg = from.colG, cb = from.colB;
    const int64_t dr = oneColour ? 0 : (int64_t{to.colR} - from.colR) / steps;
    const int64_t dg = oneColour ? 0 : (int64_t{to.colG} - from.colG) / steps;
    const int64_t db = oneColour ? 0 : (int64_t{to.colB} - from.colB) / steps;

    const bool smooth = s->polygonSmooth != 0;
    bool havePrevious = false;
    int64_t prevFirst = 0, prevLast = 0;
    for (int64_t i = lo; i <= hi; ++i, cr += dr, cg += dg, cb += db)
    {
        int64_t first = 0, last = 0;
        if (!RunOf(i, minorLimit, first, last))
        {
            havePrevious = false;
            continue;
        }
        const int r = Channel(cr), g = Channel(cg), bl = Channel(cb);
        // Pixel (index, position) in surface coordinates.
        auto blend = [&](int64_t index, int64_t position, int coverage) {
            if (line.xMajor)
                BlendAt(s, index, position, r, g, bl, coverage);
            else
                BlendAt(s, position, index, r, g, bl, coverage);
        };
        if (smooth)
        {
            if (havePrevious)
                SglDrawEdgeRamps(prevFirst, prevLast, first, last, [&](bool previous, int64_t p, int coverage) {
                    blend(previous ? i - 1 : i, p, coverage);
                });
            if (first > 0)
            {
                const int64_t d = std::clamp<int64_t>((int64_t{g_extentLow[i]} - first * kOne + 0x4000) >> 7, 0, 255);
                blend(i, first - 1, static_cast<int>(255 - d));
            }
            if (last < minorLimit - 1)
            {
                const int64_t d =
                    std::clamp<int64_t>((last * kOne - int64_t{g_extentHigh[i]} + 0xC000) >> 7, 0, 255);
                blend(i, last + 1, static_cast<int>(255 - d));
            }
        }
        const uint16_t packed = Pack(r, g, bl);
        if (line.xMajor)
        {
            for (int64_t y = first; y <= last; ++y)
                if (uint16_t* row = s->rows[y])
                    row[i] = packed;
        }
        else if (uint16_t* row = s->rows[i])
        {
            std::fill(row + first, row + last + 1, packed);
        }
        havePrevious = true;
        prevFirst = first;
        prevLast = last;
    }
}
} // namespace

SglDiscOutline SglDiscOutlineFor(int radius)
{
    const int r = std::clamp(radius, 1, kSglMaxDiscRadius);
    DiscOutlines& d = g_discOutlines;
    if (!d.built[r])
    {
        int n = 0;
        for (int b = -r; b <= r; ++b)
        {
            const auto a = static_cast<int16_t>(IntegerSqrt(static_cast<uint64_t>(r * r - b * b)));
            d.reach[r][b + r] = a;
            d.pairs[r][2 * n] = static_cast<int16_t>(-a);
            d.pairs[r][2 * n + 1] = static_cast<int16_t>(b);
            ++n;
            if (a != 0)
            {
                d.pairs[r][2 * n] = a;
                d.pairs[r][2 * n + 1] = static_cast<int16_t>(b);
                ++n;
            }
        }
        d.count[r] = n;
        d.built[r] = true;
    }
    return {d.count[r], d.pairs[r]};
}

void SglRasterizeLine(SglSurface* surface, const SglScreenVertex& a, const SglScreenVertex& b, int32_t widthA,
                      int32_t widthB)
{
    if (!surface)
        return;
    if (widthA == 0 || widthB == 0)
        DrawThinLine(surface, a, b);
    else
        DrawThickLine(surface, a, b, widthA, widthB, 0);
}

void SglRasterizeWideLine(SglSurface* surface, const SglScreenVertex& a, const SglScreenVertex& b, int32_t widthA,
                          int32_t widthB, bool secondOutside)
{
    if (!surface)
        return;
    if (widthA == 0 || widthB == 0)
    {
        DrawThinLine(surface, a, b);
        return;
    }
    // The segment moves beside its path by twice widthA; the side depends on
    // the direction, on the flag and on whether a's alpha is exactly 1.
    const Sampling line = SampleLine(a, b);
    const int64_t majorDiff = line.xMajor ? int64_t{b.winX} - a.winX : int64_t{b.winY} - a.winY;
    int64_t side = (majorDiff >> 15) > 0 ? -1 : 1;
    if (secondOutside)
        side = -side;
    const bool alphaOne = (a.colA & ~0x7FFF) == 0x8000;
    // x-major segments move in y: up by 2 w side for alpha 1, else down;
    // y-major segments move in x: right by 2 w side for alpha 1, else left.
    int64_t shift = 2 * int64_t{widthA} * side;
    if (line.xMajor == alphaOne)
        shift = -shift;
    DrawThickLine(surface, a, b, widthA, widthB, shift);
}

void SglLineStipple(int32_t factor, uint16_t pattern)
{
    if (!SglHasContext())
    {
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    SglSurface* s = g_sglContext.surface;
    if (!s)
        return;
    int32_t f = factor & 0xFFFF;
    if (f == 0)
        f = 1;
    if (f > 256)
        f = 256;
    for (int i = 0; i < kSglStippleLength; ++i)
        s->stipple[i] = static_cast<uint8_t>((pattern >> ((i / f) % 16)) & 1);
}
