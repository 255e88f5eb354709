#include "sgl/line.h"

#include "gui/color_tables.h"
#include "sgl/distance_coverage.h"
#include "sgl/edge_ramps.h"
#include "sgl/span.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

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

// The smoothed thin line. A sample at (u, v) along the major and minor axes
// rounds to pixel (U, V) and lies in [U - 0.5, U + 0.5): only major pixels
// U - 1 and U, and minor pixels V - 1 and V, can lie closer than a pixel to
// it. Each of those four gets the coverage of its distance. Along the major
// axis samples are one pixel apart, so a sample shares one major pixel with
// the next, and those pixels are blended twice, in sample order; no other
// pixel is shared. The offset u - U is the same for every sample.
//
// The line is drawn column by column (a column being a major pixel): column
// k takes the shared half of sample k - 1 (pass 0), then the other half of
// sample k (pass 1). Four columns make a group, each pass eight lanes
// (column j's minor pixels V - 1 and V in lanes 2j and 2j + 1): the pixels
// of one pass are distinct. A group's pass 1 waits for the next group's
// pass 0, which lies in other columns, and both go as one blend of sixteen
// lanes (two of eight without 256-bit vectors); pass 1 still follows pass 0
// in every column, so every pixel sees its blends in sample order.
constexpr int kThinColumns = 4;
constexpr int kThinLanes = 2 * kThinColumns;
// A minor distance squared that gives no coverage whatever the major one.
constexpr int32_t kNoCoverage = 1 << 30;

// One pass of a group.
struct ThinLanes
{
    uint16_t* pixel[kThinLanes];
    int32_t minorSquared[kThinLanes];
};

struct ThinLineColumns
{
    ThinLanes group[2][2];              // [group parity][pass]
    ThinLanes* current = group[0];      // the group being filled, by pass
    const ThinLanes* waiting = nullptr; // the last group's pass 1, not yet blended
    int32_t majorSquared[2];            // by pass
    uint16_t scratch;                   // the pixel of blends that have none
    int r, g, b;
#if defined(__SSE2__)
    __m128i colour[3]; // r, g and b in every lane
#endif

    void SetColour(int red, int green, int blue)
    {
        r = red;
        g = green;
        b = blue;
#if defined(__SSE2__)
        colour[0] = _mm_set1_epi16(static_cast<short>(r));
        colour[1] = _mm_set1_epi16(static_cast<short>(g));
        colour[2] = _mm_set1_epi16(static_cast<short>(b));
#endif
    }

    void SetNone(int pass, int column)
    {
        for (int m = 0; m < 2; ++m)
        {
            current[pass].pixel[2 * column + m] = &scratch;
            current[pass].minorSquared[2 * column + m] = kNoCoverage;
        }
    }

#if defined(__SSE2__)
    // Coverage of eight squared distances below 2^31, as 16-bit lanes: the
    // roots through double precision, which is exact for these integers.
    static __m128i Coverage(__m128i low, __m128i high)
    {
        auto root = [](__m128i v) {
            const __m128d a = _mm_sqrt_pd(_mm_cvtepi32_pd(v));
            const __m128d b = _mm_sqrt_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))));
            return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
        };
        auto alpha = [&](__m128i v) {
            const __m128i a = _mm_srai_epi32(_mm_sub_epi32(_mm_set1_epi32(0x8000), root(v)), 7);
            return _mm_and_si128(a, _mm_cmplt_epi32(v, _mm_set1_epi32(kNoCoverage)));
        };
        return _mm_min_epi16(_mm_packs_epi32(alpha(low), alpha(high)), _mm_set1_epi16(255));
    }

    void Blend(const ThinLanes& lanes, int pass)
    {
        const __m128i major = _mm_set1_epi32(majorSquared[pass]);
        const int32_t* minor = lanes.minorSquared;
        const __m128i alpha =
            Coverage(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(minor)), major),
                     _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(minor + 4)), major));
        SglBlendScattered8(lanes.pixel, alpha, SglMakeTake8(alpha, colour[0], colour[1], colour[2]));
    }
#else
    void Blend(const ThinLanes& lanes, int pass)
    {
        for (int lane = 0; lane < kThinLanes; ++lane)
        {
            const auto squared = static_cast<uint64_t>(lanes.minorSquared[lane]) + majorSquared[pass];
            if (squared < kNoCoverage)
            {
                uint16_t* p = lanes.pixel[lane];
                if (const int alpha = SmoothCoverage(squared))
                    *p = SglBlendPixel(*p, r, g, b, alpha);
            }
        }
    }
#endif

#if defined(SGL_WIDE_VECTORS)
    // The coverage of eight squared distances in 32-bit lanes, at most 0
    // where there is none (clamped when packed).
    [[gnu::target("avx2"), gnu::always_inline]] static __m256i Coverage8(const int32_t* minor, int32_t major)
    {
        return SglDistanceCoverageUnclamped8(
            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(minor)), _mm256_set1_epi32(major)));
    }

    // The waiting pass 1 (lanes 0..7) and the current pass 0 (lanes 8..15)
    // as one blend: all sixteen pixels differ, but for the scratch pixel,
    // whose lanes have no coverage.
    [[gnu::target("avx2")]] void BlendWide()
    {
        const __m256i alpha = _mm256_min_epi16(
            _mm256_permute4x64_epi64(_mm256_packus_epi32(Coverage8(waiting->minorSquared, majorSquared[1]),
                                                        Coverage8(current[0].minorSquared, majorSquared[0])),
                                     _MM_SHUFFLE(3, 1, 2, 0)),
            _mm256_set1_epi16(255));
        uint16_t* const* low = waiting->pixel;
        uint16_t* const* high = current[0].pixel;
        const __m256i dst = _mm256_inserti128_si256(_mm256_castsi128_si256(SglGather8(low)), SglGather8(high), 1);
        const __m256i out = SglBlend16(dst, alpha, _mm256_set1_epi16(static_cast<short>(r)),
                                       _mm256_set1_epi16(static_cast<short>(g)),
                                       _mm256_set1_epi16(static_cast<short>(b)));
        SglScatter8(low, _mm256_castsi256_si128(out));
        SglScatter8(high, _mm256_extracti128_si256(out, 1));
    }
#endif

    // Ends the current group, whose columns 0..count-1 are set: blends the
    // waiting pass 1 with its pass 0, and leaves its pass 1 waiting.
    void Flush(int count)
    {
        for (int column = count; column < kThinColumns; ++column)
        {
            SetNone(0, column);
            SetNone(1, column);
        }
        if (!waiting)
            Blend(current[0], 0);
        else
        {
#if defined(SGL_WIDE_VECTORS)
            if (g_sglWideVectors)
                BlendWide();
            else
#endif
            {
                Blend(*waiting, 1);
                Blend(current[0], 0);
            }
        }
        waiting = &current[1];
        current = current == group[0] ? group[1] : group[0];
    }

    // Blends what is left once the last group is flushed.
    void Finish()
    {
        if (waiting)
            Blend(*waiting, 1);
    }
};

// The halves of a smoothed thin line's samples: going forward, a sample
// shares its major pixel U with the next one; going backward, U - 1. The
// shared half is blended before the next sample's other half; the major
// offset u - U is the same for every sample, so each half has one major
// distance squared.
struct ThinHalves
{
    bool forward;
    int64_t u0;              // the first sample's major pixel
    int32_t sharedSquared;   // the major distance squared of the shared half
    int32_t otherSquared;

    [[gnu::always_inline]] explicit ThinHalves(const Sampling& line, int64_t u)
    {
        forward = line.majorStep > 0;
        u0 = (u + 0x4000) >> 15;
        const int64_t ou = u - (u0 * kOne + 0x4000);   // -kOne <= ou < 0
        // A sample on an exact half pixel lies a whole pixel from the centres
        // at its side: ou x ou is then 2^30, which gives no coverage, as does
        // 2^30 - 1. Kept below 2^30, it adds to a minor distance squared (at
        // most 2^30) without overflowing the 32-bit lanes.
        const auto atSquared = static_cast<int32_t>(std::min<int64_t>(ou * ou, kNoCoverage - 1));
        const auto beforeSquared = static_cast<int32_t>((ou + kOne) * (ou + kOne));
        sharedSquared = forward ? atSquared : beforeSquared;
        otherSquared = forward ? beforeSquared : atSquared;
    }
};

// A block of `lanes` columns of a smoothed thin line drawn by rows: column
// m of the line (m = -1 .. n - 1 in its direction) takes the shared half of
// sample m, then the other half of sample m + 1. Lane j is column start + j,
// the block's columns m0 .. last moved left where they would pass the
// surface's right edge (lanes of other blocks then have coverage 0).
struct ThinRowBlock
{
    int64_t last;      // the block's last column m
    int64_t start;     // lane 0's surface column
    int64_t mBase;     // lane 0's column m; the others step by one in the line's direction
    int32_t laneStep;  // the minor step from lane to lane
    int32_t vBase;     // lane 0's sample's minor coordinate
    int64_t rowFrom, rowTo;   // the rows the block's samples reach
    int64_t vFirst, vLast;    // the minor coordinates (+ 0x4000) of its first and last sample

    [[gnu::always_inline]] ThinRowBlock(const ThinHalves& halves, const Sampling& line, int64_t v0, int64_t m0, int lanes,
                                        int64_t width)
    {
        const int64_t n = line.n, step = line.minorStep, u0 = halves.u0;
        last = std::min<int64_t>(m0 + lanes - 1, n - 1);
        start = std::min<int64_t>(halves.forward ? u0 + m0 : u0 - 1 - last, width - lanes);
        mBase = halves.forward ? start - u0 : u0 - 1 - start;
        laneStep = static_cast<int32_t>(halves.forward ? step : -step);
        vBase = static_cast<int32_t>(v0 + mBase * step);
        // The rows of samples max(m0, 0) .. min(last + 1, n - 1).
        vFirst = v0 + std::max<int64_t>(m0, 0) * step + 0x4000;
        vLast = v0 + std::min<int64_t>(last + 1, n - 1) * step + 0x4000;
        RowsBetween(vFirst, vLast, rowFrom, rowTo);
    }

    // The rows that samples from minor coordinate va to vb (+ 0x4000) reach.
    [[gnu::always_inline]] static void RowsBetween(int64_t va, int64_t vb, int64_t& from, int64_t& to)
    {
        from = (std::min(va, vb) >> 15) - 1;
        to = std::max(va, vb) >> 15;
    }
};

// kChecked tests every pixel against the surface; without it the caller has
// found them all on it. kStipple: the stipple is on.
template <bool kXMajor, bool kChecked, bool kStipple>
[[gnu::noinline]] void SmoothThinLine(SglSurface* s, const Sampling& line, int64_t x, int64_t y, int64_t stepX,
                                      int64_t stepY, int r, int g, int b)
{
    ThinLineColumns c;
    c.scratch = 0;
    c.SetColour(r, g, b);
    // Pass 0 takes the shared half.
    const int64_t u = kXMajor ? x : y;
    const ThinHalves halves(line, u);
    const bool forward = halves.forward;
    c.majorSquared[0] = halves.sharedSquared;
    c.majorSquared[1] = halves.otherSquared;
    const int64_t sharedOffset = forward ? 0 : -1;   // from U
    const int64_t otherOffset = forward ? -1 : 0;
    // The major pixel moves by one each sample; the minor coordinate steps.
    int64_t majorPixel = (u + 0x4000) >> 15;
    const int64_t direction = forward ? 1 : -1;
    int64_t v = kXMajor ? y : x;
    const int64_t minorStep = kXMajor ? stepY : stepX;
    uint16_t* const* rows = s->rows;

    // One sample whose pass-1 half goes to column at; returns the column of
    // the next sample.
    auto sample = [&](int at) __attribute__((always_inline)) {
        const int64_t minorPixel = (v + 0x4000) >> 15;
        // The pattern is anchored to the screen: indexed by the major pixel.
        const bool skipped = kStipple && !s->stipple[majorPixel & (kSglStippleLength - 1)];
        const int64_t ov = v - (minorPixel * kOne + 0x4000);
        const int32_t minorSquared[2] = {static_cast<int32_t>((ov + kOne) * (ov + kOne)),
                                         static_cast<int32_t>(ov * ov)};
        // The two minor pixels at major offset offset. Both halves of the
        // sample are worked out before either is stored: a store into the
        // lanes could otherwise be taken to change the surface's row table.
        struct Half
        {
            uint16_t* pixel[2];
            int32_t minorSquared[2];
        };
        auto half = [&](int64_t offset) {
            Half h;
            for (int m = 0; m < 2; ++m)
            {
                const int64_t qx = kXMajor ? majorPixel + offset : minorPixel - 1 + m;
                const int64_t qy = kXMajor ? minorPixel - 1 + m : majorPixel + offset;
                const bool onSurface =
                    !kChecked || (qx >= 0 && qy >= 0 && qx < s->width && qy < s->height && rows[qy]);
                const bool none = skipped || !onSurface;
                h.pixel[m] = none ? &c.scratch : rows[qy] + qx;
                h.minorSquared[m] = none ? kNoCoverage : minorSquared[m];
            }
            return h;
        };
        // The half for pass pass goes to column to.
        auto put = [&](int pass, int to, const Half& h) {
            for (int m = 0; m < 2; ++m)
            {
                c.current[pass].pixel[2 * to + m] = h.pixel[m];
                c.current[pass].minorSquared[2 * to + m] = h.minorSquared[m];
            }
        };
        const Half other = half(otherOffset);
        const Half shared = half(sharedOffset);
        put(1, at, other);
        int next = at + 1;
        if (at == kThinColumns - 1)
        {
            c.Flush(kThinColumns);
            next = 0;
        }
        put(0, next, shared);
        v += minorStep;
        majorPixel += direction;
        return next;
    };
    c.SetNone(0, 0);
    // Whole groups of four samples, columns known in advance, then the rest.
    int64_t k = 0;
    for (; k + kThinColumns <= line.n; k += kThinColumns)
    {
        sample(0);
        sample(1);
        sample(2);
        sample(3);
    }
    int column = 0;
    for (; k < line.n; ++k)
        column = sample(column);
    c.SetNone(1, column);
    c.Flush(column + 1);
    c.Finish();
}

#if defined(__SSE2__)
// The smoothed thin line wider than tall, without stipple, every pixel it
// can reach on the surface (at least eight pixels wide), by rows: column m
// of the line (m = -1 .. n - 1 in its direction) takes the shared half of
// sample m, then the other half of sample m + 1 (as in SmoothThinLine).
// Eight columns at a time, the coverages of their samples' pixels are
// worked out as lanes; then each row those samples reach is loaded eight
// pixels at a time and blended twice, first the shared halves, then the
// other ones. A lane's coverage is its sample's for the two rows that
// sample reaches, 0 elsewhere, which leaves the pixel.
void SmoothThinLineByRows(SglSurface* s, const Sampling& line, int64_t u, int64_t v0, int r, int g, int b)
{
    const ThinHalves halves(line, u);
    const __m128i sharedMajor = _mm_set1_epi32(halves.sharedSquared);
    const __m128i otherMajor = _mm_set1_epi32(halves.otherSquared);
    const int64_t n = line.n;
    const int64_t step = line.minorStep;
    const __m128i lanes = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i red = _mm_set1_epi16(static_cast<short>(r)), green = _mm_set1_epi16(static_cast<short>(g)),
                  blue = _mm_set1_epi16(static_cast<short>(b));
    auto set16 = [](int64_t value) {
        return _mm_set1_epi16(static_cast<short>(value));
    };
    for (int64_t m0 = -1; m0 < n; m0 += 8)
    {
        const ThinRowBlock block(halves, line, v0, m0, 8, s->width);
        const int64_t start = block.start;
        const __m128i m = halves.forward ? _mm_add_epi16(set16(block.mBase), lanes)
                                         : _mm_sub_epi16(set16(block.mBase), lanes);
        const __m128i inBlock =
            _mm_and_si128(_mm_cmpgt_epi16(m, set16(m0 - 1)), _mm_cmpgt_epi16(set16(block.last + 1), m));
        const __m128i sharedValid = _mm_and_si128(inBlock, _mm_cmpgt_epi16(m, set16(-1)));
        const __m128i otherValid = _mm_and_si128(inBlock, _mm_cmpgt_epi16(set16(n - 1), m));
        // The minor coordinate of lane j's sample m and of sample m + 1.
        const int32_t laneStep = block.laneStep, vBase = block.vBase;
        const __m128i steps = _mm_set_epi32(3 * laneStep, 2 * laneStep, laneStep, 0);
        // The rows of pixels V - 1 and V of every lane's sample, and their
        // coverages.
        struct Half
        {
            __m128i row;             // V
            __m128i above, below;    // coverage of rows V - 1 and V
        };
        auto half = [&](int32_t offset, __m128i major, __m128i valid) {
            __m128i rows[2], above[2], below[2];
            for (int h = 0; h < 2; ++h)
            {
                const __m128i v = _mm_add_epi32(_mm_set1_epi32(vBase + offset + 4 * h * laneStep + 0x4000), steps);
                rows[h] = _mm_srai_epi32(v, 15);
                // t = v - (V - 1) x kOne - 0x4000 in 0..kOne - 1 and kOne - t:
                // squares through 16-bit products (kOne as -kOne squares the same).
                const __m128i t = _mm_and_si128(v, _mm_set1_epi32(0x7FFF));
                const __m128i rest = _mm_sub_epi32(_mm_set1_epi32(0x8000), t);
                above[h] = _mm_add_epi32(_mm_madd_epi16(t, t), major);
                below[h] = _mm_add_epi32(_mm_madd_epi16(rest, rest), major);
            }
            return Half{_mm_packs_epi32(rows[0], rows[1]),
                        _mm_and_si128(ThinLineColumns::Coverage(above[0], above[1]), valid),
                        _mm_and_si128(ThinLineColumns::Coverage(below[0], below[1]), valid)};
        };
        const Half shared = half(0, sharedMajor, sharedValid);
        const Half other = half(static_cast<int32_t>(step), otherMajor, otherValid);
        const __m128i sharedAbove = _mm_sub_epi16(shared.row, _mm_set1_epi16(1));
        const __m128i otherAbove = _mm_sub_epi16(other.row, _mm_set1_epi16(1));
        for (int64_t y = block.rowFrom; y <= block.rowTo; ++y)
        {
            const __m128i row = set16(y);
            auto* p = reinterpret_cast<__m128i*>(s->rows[y] + start);
            const __m128i first = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi16(row, sharedAbove), shared.above),
                                               _mm_and_si128(_mm_cmpeq_epi16(row, shared.row), shared.below));
            const __m128i second = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi16(row, otherAbove), other.above),
                                                _mm_and_si128(_mm_cmpeq_epi16(row, other.row), other.below));
            __m128i pixels = SglBlend8(_mm_loadu_si128(p), first, SglMakeTake8(first, red, green, blue));
            pixels = SglBlend8(pixels, second, SglMakeTake8(second, red, green, blue));
            _mm_storeu_si128(p, pixels);
        }
    }
}
#endif

#if defined(SGL_WIDE_VECTORS)
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Set16(int64_t value)
{
    return _mm256_set1_epi16(static_cast<short>(value));
}

// One blend of SglBlend16 on the fields of the pixels (red and blue << 9,
// green << 6) into the channel sums (0..255, whose fields are the sums >> 3
// and >> 2).
[[gnu::target("avx2"), gnu::always_inline]] inline void BlendFields16(__m256i& r, __m256i& g, __m256i& b, __m256i alpha,
                                                                      __m256i red, __m256i green, __m256i blue)
{
    const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), alpha);
    r = _mm256_add_epi16(SglMultiply16(keep, _mm256_mulhi_epu16(r, _mm256_set1_epi16(1053))), SglMultiply16(alpha, red));
    g = _mm256_add_epi16(SglMultiply16(keep, _mm256_mulhi_epu16(g, _mm256_set1_epi16(4145))),
                         SglMultiply16(alpha, green));
    b = _mm256_add_epi16(SglMultiply16(keep, _mm256_mulhi_epu16(b, _mm256_set1_epi16(1053))), SglMultiply16(alpha, blue));
}

// SglBlend16 at first, then at second, the pixels staying unpacked in
// between: the first blend's sums give the second its fields directly.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i BlendTwice16(__m256i dst, __m256i first, __m256i second,
                                                                       __m256i red, __m256i green, __m256i blue)
{
    const __m256i fifths = _mm256_set1_epi16(0x3E00), sixths = _mm256_set1_epi16(0x0FC0);
    __m256i r = _mm256_and_si256(_mm256_srli_epi16(dst, 2), fifths);
    __m256i g = _mm256_and_si256(_mm256_slli_epi16(dst, 1), sixths);
    __m256i b = _mm256_and_si256(_mm256_slli_epi16(dst, 9), fifths);
    BlendFields16(r, g, b, first, red, green, blue);
    r = _mm256_and_si256(_mm256_slli_epi16(r, 6), fifths);
    g = _mm256_and_si256(_mm256_slli_epi16(g, 4), sixths);
    b = _mm256_and_si256(_mm256_slli_epi16(b, 6), fifths);
    BlendFields16(r, g, b, second, red, green, blue);
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(r, 8), _mm256_set1_epi16(static_cast<short>(0xF800))),
                        _mm256_and_si256(_mm256_slli_epi16(g, 3), _mm256_set1_epi16(0x07E0))),
        _mm256_srli_epi16(b, 3));
}

// Each 16-bit lane's left neighbour (lane k - 1's value in lane k, 0 in lane 0).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i PreviousLane16(__m256i v)
{
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
}

// Sixteen 32-bit values in two vectors (lanes 0..7 and 8..15) as 16-bit lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Pack16(__m256i low, __m256i high)
{
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), _MM_SHUFFLE(3, 1, 2, 0));
}

// SmoothThinLineByRows sixteen columns at a time in 256-bit lanes (the
// surface is at least sixteen pixels wide). A block of at most eight columns
// (a short line, or the end of a long one) goes two rows a step instead: its
// eight lanes in both 128-bit halves, rows y and y + 1 side by side.
[[gnu::target("avx2"), gnu::always_inline]] inline void SmoothThinLineByRowsWide(SglSurface* s, const Sampling& line,
                                                                                 int64_t u, int64_t v0, int r, int g,
                                                                                 int b)
{
    const ThinHalves halves(line, u);
    const __m256i sharedMajor = _mm256_set1_epi32(halves.sharedSquared);
    const __m256i otherMajor = _mm256_set1_epi32(halves.otherSquared);
    const int64_t n = line.n;
    const int64_t step = line.minorStep;
    const __m256i red = _mm256_set1_epi16(static_cast<short>(r)), green = _mm256_set1_epi16(static_cast<short>(g)),
                  blue = _mm256_set1_epi16(static_cast<short>(b));
    struct Half
    {
        __m256i row;            // V
        __m256i above, below;   // coverage of rows V - 1 and V
    };
    // The halves' rows and coverages of a block's lanes: sixteen, or eight
    // twice over (kGroups 1).
    auto halvesOf = [&]<int kGroups>(const ThinRowBlock& block, int64_t m0, Half& shared, Half& other)
                        __attribute__((target("avx2"), always_inline)) {
        const __m256i lanes = kGroups == 2 ? _mm256_set_epi16(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
                                           : _mm256_set_epi16(7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0);
        const __m256i m = halves.forward ? _mm256_add_epi16(Set16(block.mBase), lanes)
                                         : _mm256_sub_epi16(Set16(block.mBase), lanes);
        const __m256i inBlock =
            _mm256_and_si256(_mm256_cmpgt_epi16(m, Set16(m0 - 1)), _mm256_cmpgt_epi16(Set16(block.last + 1), m));
        const __m256i sharedValid = _mm256_and_si256(inBlock, _mm256_cmpgt_epi16(m, Set16(-1)));
        const __m256i otherValid = _mm256_and_si256(inBlock, _mm256_cmpgt_epi16(Set16(n - 1), m));
        const int32_t laneStep = block.laneStep, vBase = block.vBase;
        const __m256i steps = _mm256_mullo_epi32(_mm256_set1_epi32(laneStep), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
        // Sixteen 32-bit values (or eight twice) as 16-bit lanes; coverages
        // at most 0 become 0.
        auto pack = [&]<bool kCoverage>(const __m256i* v) __attribute__((target("avx2"), always_inline)) {
            const __m256i high = v[kGroups - 1];
            const __m256i packed = kCoverage ? _mm256_packus_epi32(v[0], high) : _mm256_packs_epi32(v[0], high);
            if constexpr (kGroups == 2)
                return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
            else
                return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(2, 0, 2, 0));
        };
        auto half = [&](int32_t offset, __m256i major, __m256i valid) __attribute__((target("avx2"), always_inline)) {
            __m256i rows[kGroups], above[kGroups], below[kGroups];
            for (int h = 0; h < kGroups; ++h)
            {
                const __m256i v = _mm256_add_epi32(_mm256_set1_epi32(vBase + offset + 8 * h * laneStep + 0x4000), steps);
                rows[h] = _mm256_srai_epi32(v, 15);
                const __m256i t = _mm256_and_si256(v, _mm256_set1_epi32(0x7FFF));
                const __m256i rest = _mm256_sub_epi32(_mm256_set1_epi32(0x8000), t);
                above[h] = SglDistanceCoverageUnclamped8(_mm256_add_epi32(_mm256_madd_epi16(t, t), major));
                below[h] = SglDistanceCoverageUnclamped8(_mm256_add_epi32(_mm256_madd_epi16(rest, rest), major));
            }
            const __m256i most = _mm256_set1_epi16(255);
            return Half{pack.template operator()<false>(rows),
                        _mm256_and_si256(_mm256_min_epi16(pack.template operator()<true>(above), most), valid),
                        _mm256_and_si256(_mm256_min_epi16(pack.template operator()<true>(below), most), valid)};
        };
        shared = half(0, sharedMajor, sharedValid);
        other = half(static_cast<int32_t>(step), otherMajor, otherValid);
    };
    int64_t m0 = -1;
    for (; n - m0 > 8; m0 += 16)
    {
        const ThinRowBlock block(halves, line, v0, m0, 16, s->width);
        const int64_t start = block.start;
        Half shared, other;
        halvesOf.template operator()<2>(block, m0, shared, other);
        const __m256i sharedAbove = _mm256_sub_epi16(shared.row, _mm256_set1_epi16(1));
        const __m256i otherAbove = _mm256_sub_epi16(other.row, _mm256_set1_epi16(1));
        // The sixteen pixels of the rows in row's lanes, blended for both halves.
        auto blendRow = [&](__m256i row, __m256i pixels) __attribute__((target("avx2"), always_inline)) {
            const __m256i first =
                _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi16(row, sharedAbove), shared.above),
                                _mm256_and_si256(_mm256_cmpeq_epi16(row, shared.row), shared.below));
            const __m256i second =
                _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi16(row, otherAbove), other.above),
                                _mm256_and_si256(_mm256_cmpeq_epi16(row, other.row), other.below));
            return BlendTwice16(pixels, first, second, red, green, blue);
        };
        // The rows of lanes 0..7 and of lanes 8..15. The block has at least
        // nine columns in a run of sixteen lanes, so each half holds some;
        // the half of lower columns m ends at column c, and its samples end
        // with sample c + 1, where the other half's begin.
        const int64_t c = halves.forward ? block.mBase + 7 : block.mBase - 8;
        const int64_t vMid = v0 + (c + 1) * step + 0x4000;
        int64_t lowFrom, lowTo, highFrom, highTo;
        ThinRowBlock::RowsBetween(halves.forward ? block.vFirst : block.vLast, vMid, lowFrom, lowTo);
        ThinRowBlock::RowsBetween(vMid, halves.forward ? block.vLast : block.vFirst, highFrom, highTo);
        const int64_t steps = std::max(lowTo - lowFrom, highTo - highFrom);
        if (steps < block.rowTo - block.rowFrom)
        {
            // A sloping block: each half goes down its own rows, side by side,
            // both as many (the half with fewer starts earlier where it can,
            // still among the block's rows: its lanes' rows match no pixel
            // outside its own).
            lowFrom = std::min(lowFrom, block.rowTo - steps);
            highFrom = std::min(highFrom, block.rowTo - steps);
            uint16_t* const* lowRow = s->rows + lowFrom;
            uint16_t* const* highRow = s->rows + highFrom;
            __m256i row = _mm256_setr_m128i(_mm_set1_epi16(static_cast<short>(lowFrom)),
                                            _mm_set1_epi16(static_cast<short>(highFrom)));
            for (int64_t k = 0; k <= steps; ++k)
            {
                auto* low = reinterpret_cast<__m128i*>(lowRow[k] + start);
                auto* high = reinterpret_cast<__m128i*>(highRow[k] + start + 8);
                const __m256i out = blendRow(row, _mm256_loadu2_m128i(high, low));
                _mm_storeu_si128(low, _mm256_castsi256_si128(out));
                _mm_storeu_si128(high, _mm256_extracti128_si256(out, 1));
                row = _mm256_add_epi16(row, _mm256_set1_epi16(1));
            }
            continue;
        }
        for (int64_t y = block.rowFrom; y <= block.rowTo; ++y)
        {
            auto* p = reinterpret_cast<__m256i*>(s->rows[y] + start);
            _mm256_storeu_si256(p, blendRow(Set16(y), _mm256_loadu_si256(p)));
        }
    }
    if (m0 >= n)
        return;
    const ThinRowBlock block(halves, line, v0, m0, 8, s->width);
    const int64_t start = block.start;
    Half shared, other;
    halvesOf.template operator()<1>(block, m0, shared, other);
    // Rows y and y + 1 in the low and high lanes. A pixel lies in row V - 1
    // of its sample where the row after it is V.
    __m256i row = _mm256_add_epi16(Set16(block.rowFrom), _mm256_setr_m128i(_mm_setzero_si128(), _mm_set1_epi16(1)));
    for (int64_t y = block.rowFrom; y <= block.rowTo; y += 2)
    {
        // An odd last row goes in both halves; the high one, of no coverage
        // (no pixel's row lies below the last), is stored first.
        auto* low = reinterpret_cast<__m128i*>(s->rows[y] + start);
        auto* high = reinterpret_cast<__m128i*>(s->rows[std::min(y + 1, block.rowTo)] + start);
        const __m256i next = _mm256_add_epi16(row, _mm256_set1_epi16(1));
        const __m256i first = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi16(next, shared.row), shared.above),
                                              _mm256_and_si256(_mm256_cmpeq_epi16(row, shared.row), shared.below));
        const __m256i second = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi16(next, other.row), other.above),
                                               _mm256_and_si256(_mm256_cmpeq_epi16(row, other.row), other.below));
        const __m256i out = BlendTwice16(_mm256_loadu2_m128i(high, low), first, second, red, green, blue);
        _mm_storeu_si128(high, _mm256_extracti128_si256(out, 1));
        _mm_storeu_si128(low, _mm256_castsi256_si128(out));
        row = _mm256_add_epi16(row, _mm256_set1_epi16(2));
    }
}
#endif

#if defined(SGL_WIDE_VECTORS)
// The smoothed thin line taller than wide, without stipple, every pixel it
// can reach on the surface (at least four pixels wide), four rows at a time
// in 256-bit lanes. Row m of the line (m = -1 .. n - 1 in its direction)
// takes the shared half of sample m, then the other half of sample m + 1
// (as in SmoothThinLine). A half's two pixels, columns V - 1 and V, lie side
// by side, and the halves of a row differ by at most a column: a row's
// pixels lie within four from the first one, one 64-bit load, and each
// half's two coverages are shifted to their columns' lanes.
[[gnu::target("avx2")]] void SmoothTallThinLineWide(SglSurface* s, const Sampling& line, int64_t u, int64_t v0,
                                                    int r, int g, int b)
{
    const ThinHalves halves(line, u);
    const bool forward = halves.forward;
    const int64_t u0 = halves.u0;
    const __m256i sharedMajor = _mm256_set1_epi32(halves.sharedSquared);
    const __m256i otherMajor = _mm256_set1_epi32(halves.otherSquared);
    const int64_t n = line.n;
    const int64_t step = line.minorStep;
    const __m256i red = _mm256_set1_epi16(static_cast<short>(r)), green = _mm256_set1_epi16(static_cast<short>(g)),
                  blue = _mm256_set1_epi16(static_cast<short>(b));
    // 32-bit lanes 2q and 2q + 1 belong to row q of four: the pixels V - 1
    // and V of its sample.
    const __m256i rowOfLane = _mm256_set_epi32(3, 3, 2, 2, 1, 1, 0, 0);
    const __m256i odd = _mm256_set_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
    const __m256i steps = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(step)), rowOfLane);
    uint16_t scratch[4] = {};
    // The coverages of the halves of samples at v (+ 0x4000) in lanes 2q and
    // 2q + 1, as four 16-bit lanes a row, moved by shift bits.
    auto coverages = [&](__m256i v, __m256i major, __m256i valid, __m256i shift) __attribute__((target("avx2"), always_inline)) {
        const __m256i t = _mm256_and_si256(v, _mm256_set1_epi32(0x7FFF));
        const __m256i d = _mm256_blendv_epi8(t, _mm256_sub_epi32(_mm256_set1_epi32(0x8000), t), odd);
        // Lanes 2q and 2q + 1 packed to 16 bits (those at most 0 becoming 0)
        // in the low half of 64-bit lane q.
        const __m256i c = _mm256_unpacklo_epi32(
            _mm256_packus_epi32(SglDistanceCoverageUnclamped8(_mm256_add_epi32(_mm256_madd_epi16(d, d), major)),
                                _mm256_setzero_si256()),
            _mm256_setzero_si256());
        return _mm256_sllv_epi64(_mm256_and_si256(_mm256_min_epi16(c, _mm256_set1_epi16(255)), valid), shift);
    };
    const __m256i one = _mm256_set1_epi32(1), lowHalves = _mm256_set1_epi64x(0xFFFFFFFF);
    const __m256i lastFirst = _mm256_set1_epi32(s->width - 4), minorStep = _mm256_set1_epi32(static_cast<int32_t>(step));
    for (int64_t m0 = -1; m0 < n; m0 += 4)
    {
        const __m256i m = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(m0)), rowOfLane);
        const __m256i v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(v0 + m0 * step + 0x4000)), steps);
        const __m256i vOther = _mm256_add_epi32(v, minorStep);
        // Row q's column V of either half, its first pixel (V - 1 of the
        // half more to the left, moved onto the surface), and the bits each
        // half's coverages move by (in the low half of 64-bit lane q).
        const __m256i shared = _mm256_srai_epi32(v, 15), other = _mm256_srai_epi32(vOther, 15);
        const __m256i first = _mm256_min_epi32(_mm256_sub_epi32(_mm256_min_epi32(shared, other), one), lastFirst);
        auto shift = [&](__m256i column) __attribute__((target("avx2"), always_inline)) {
            return _mm256_and_si256(_mm256_slli_epi32(_mm256_sub_epi32(_mm256_sub_epi32(column, one), first), 4),
                                    lowHalves);
        };
        alignas(32) int32_t firstAt[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(firstAt), first);
        uint16_t* pixel[4];
        for (int q = 0; q < 4; ++q)
        {
            const int64_t row = m0 + q;
            pixel[q] = row < n ? s->rows[forward ? u0 + row : u0 - 1 - row] + firstAt[2 * q] : scratch;
        }
        const __m256i sharedAlpha = coverages(v, sharedMajor, _mm256_cmpgt_epi32(m, _mm256_set1_epi32(-1)), shift(shared));
        const __m256i otherAlpha = coverages(vOther, otherMajor,
                                             _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(n - 1)), m),
                                             shift(other));
        auto load = [](const uint16_t* p) __attribute__((target("avx2"), always_inline)) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        };
        const __m128i low = _mm_unpacklo_epi64(load(pixel[0]), load(pixel[1]));
        const __m128i high = _mm_unpacklo_epi64(load(pixel[2]), load(pixel[3]));
        __m256i pixels = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        pixels = BlendTwice16(pixels, sharedAlpha, otherAlpha, red, green, blue);
        const __m128i outLow = _mm256_castsi256_si128(pixels), outHigh = _mm256_extracti128_si256(pixels, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel[0]), outLow);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel[1]), _mm_unpackhi_epi64(outLow, outLow));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel[2]), outHigh);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel[3]), _mm_unpackhi_epi64(outHigh, outHigh));
    }
}
#endif

// Whether rows from..to of the surface (0 <= from, to < its height) all
// have pixels. Two to four rows (from < to <= from + 3): the lowest of the
// first two and the last two row pointers (which overlap) is null when any is.
[[gnu::always_inline]] inline bool FewRowsPresent(uint16_t* const* rows, int64_t from, int64_t to)
{
    auto at = [rows](int64_t y) {
        return reinterpret_cast<uintptr_t>(rows[y]);
    };
    return std::min(std::min(at(from), at(from + 1)), std::min(at(to - 1), at(to))) != 0;
}

#if defined(SGL_WIDE_VECTORS)
// Four rows or more (to >= from + 3) in 256-bit lanes, four row pointers a
// test, the last four overlapping the ones before.
[[gnu::target("avx2"), gnu::always_inline]] inline bool ManyRowsPresentWide(uint16_t* const* rows, int64_t from,
                                                                           int64_t to)
{
    auto nulls = [&](int64_t y) __attribute__((target("avx2"), always_inline)) {
        return _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + y)),
                                  _mm256_setzero_si256());
    };
    __m256i found = nulls(to - 3);
    for (int64_t y = from; y < to - 3; y += 4)
        found = _mm256_or_si256(found, nulls(y));
    return _mm256_testz_si256(found, found);
}

[[gnu::target("avx2")]] bool ManyRowsPresentWideCall(uint16_t* const* rows, int64_t from, int64_t to)
{
    return ManyRowsPresentWide(rows, from, to);
}
#endif

[[gnu::always_inline]] inline bool RowsPresent(const SglSurface* s, int64_t from, int64_t to)
{
    if (to > from && to - from <= 3)
        return FewRowsPresent(s->rows, from, to);
#if defined(SGL_WIDE_VECTORS)
    if (g_sglWideVectors && to > from)
        return ManyRowsPresentWideCall(s->rows, from, to);
#endif
    for (int64_t row = from; row <= to; ++row)
        if (!s->rows[row])
            return false;
    return true;
}

// The pixels a smoothed thin line's samples can reach: from one left of and
// above the first sample's pixel to the last sample's, in either order.
struct ThinLineReach
{
    int64_t left, right, top, bottom;

    [[gnu::always_inline]] ThinLineReach(const Sampling& line, int64_t x, int64_t y, int64_t stepX, int64_t stepY)
    {
        const int64_t x1 = x + (line.n - 1) * stepX, y1 = y + (line.n - 1) * stepY;
        left = ((std::min(x, x1) + 0x4000) >> 15) - 1;
        right = (std::max(x, x1) + 0x4000) >> 15;
        top = ((std::min(y, y1) + 0x4000) >> 15) - 1;
        bottom = (std::max(y, y1) + 0x4000) >> 15;
    }

    // Whether they lie within the surface's bounds (rows to be tested).
    [[gnu::always_inline]] bool Within(const SglSurface* s) const
    {
        return (left >= 0) & (top >= 0) & (right < s->width) & (bottom < s->height);
    }
};

#if defined(SGL_WIDE_VECTORS)
// The smoothed thin line without stipple on a surface of at least sixteen
// columns, where the processor has AVX2: set up and drawn in one call.
[[gnu::target("avx2")]] void DrawSmoothThinLineWide(SglSurface* s, const SglScreenVertex& a, const SglScreenVertex& b)
{
    const Sampling line = SampleLine(a, b);
    const int r = Channel(a.colR), g = Channel(a.colG), bl = Channel(a.colB);
    const int64_t x = a.winX, y = a.winY;
    const int64_t stepX = line.xMajor ? line.majorStep : line.minorStep;
    const int64_t stepY = line.xMajor ? line.minorStep : line.majorStep;
    const ThinLineReach reach(line, x, y, stepX, stepY);
    // Rows are tested once the reach lies within the surface's bounds; it
    // spans two rows or more.
    if (!reach.Within(s) || !(reach.bottom - reach.top <= 3 ? FewRowsPresent(s->rows, reach.top, reach.bottom)
                                                            : ManyRowsPresentWide(s->rows, reach.top, reach.bottom)))
    {
        if (line.xMajor)
            SmoothThinLine<true, true, false>(s, line, x, y, stepX, stepY, r, g, bl);
        else
            SmoothThinLine<false, true, false>(s, line, x, y, stepX, stepY, r, g, bl);
    }
    else if (line.xMajor)
        SmoothThinLineByRowsWide(s, line, x, y, r, g, bl);
    else
        SmoothTallThinLineWide(s, line, y, x, r, g, bl);
}
#endif

void DrawThinLine(SglSurface* s, const SglScreenVertex& a, const SglScreenVertex& b)
{
#if defined(SGL_WIDE_VECTORS)
    if (s->polygonSmooth && !s->stippleEnabled && g_sglWideVectors && s->width >= 16)
        return DrawSmoothThinLineWide(s, a, b);
#endif
    const Sampling line = SampleLine(a, b);
    const int r = Channel(a.colR), g = Channel(a.colG), bl = Channel(a.colB);
    const uint16_t packed = Pack(r, g, bl);
    int64_t x = a.winX;
    int64_t y = a.winY;
    const int64_t stepX = line.xMajor ? line.majorStep : line.minorStep;
    const int64_t stepY = line.xMajor ? line.minorStep : line.majorStep;
    if (s->polygonSmooth)
    {
        const ThinLineReach reach(line, x, y, stepX, stepY);
        const bool onSurface = reach.Within(s) && RowsPresent(s, reach.top, reach.bottom);
        auto draw = [&]<bool kXMajor>() {
            if (s->stippleEnabled)
                SmoothThinLine<kXMajor, true, true>(s, line, x, y, stepX, stepY, r, g, bl);
            else if (onSurface)
            {
#if defined(__SSE2__)
                if (kXMajor && s->width >= 8)
                {
                    SmoothThinLineByRows(s, line, x, y, r, g, bl);
                    return;
                }
#endif
                SmoothThinLine<kXMajor, false, false>(s, line, x, y, stepX, stepY, r, g, bl);
            }
            else
                SmoothThinLine<kXMajor, true, false>(s, line, x, y, stepX, stepY, r, g, bl);
        };
        line.xMajor ? draw.template operator()<true>() : draw.template operator()<false>();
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

// Samples first .. first + count - 1 of a thick line, all on the surface and
// of one disc radius. Sample i lies at major pixel pixel0 + i x direction,
// and its minor coordinate is minor0 + i x minorStep.
struct DiscRun
{
    int64_t lo, hi;   // the extent indices in use
    int64_t pixel0;
    int64_t direction;
    int64_t minor0;
    int64_t minorStep;
    int64_t first;
    int64_t count;
    int radius;
};

// Extents that step by the same amount from one index to the next over
// from..to: low and high at from, and the step.
struct LinearExtents
{
    int64_t from = 0, to = -1;
    int64_t low = 0, high = 0, step = 0;
};

// The extents the discs of a run of samples give each index. Each disc row
// b widens index p + b to minor -+ reach[b] pixels; an index gathers the
// rows of every sample within the radius. Where all 2r + 1 of them come
// from the run, the sample at the index itself has minor m and the one at
// p - b has m - b x slope (slope: the minor step per index), so the lowest
// value is m - max over b of (reach[b] + b x slope) and the highest
// m + max over b of (reach[b] - b x slope): two constants of the run.
// Indices near the run's ends take the rows one by one. Minimum and maximum
// are exact, so the extents are those of stamping disc by disc.
class DiscRunExtents
{
public:
    explicit DiscRunExtents(const DiscRun& run)
    {
        m_r = run.radius;
        SglDiscOutlineFor(m_r);
        m_reach = g_discOutlines.reach[m_r] + m_r;
        m_slope = run.direction * run.minorStep;
        // Major pixels of the run's ends, in increasing order.
        m_pFirst = run.pixel0 + run.first * run.direction;
        const int64_t pLast = m_pFirst + (run.count - 1) * run.direction;
        m_pLow = std::min(m_pFirst, pLast);
        m_pHigh = std::max(m_pFirst, pLast);
        m_minorFirst = run.minor0 + run.first * run.minorStep;
        // The outline is symmetric (reach[-b] = reach[b]), so both maxima are
        // the one over b = 0..r of reach[b] x kOne + b x |slope|.
        const int64_t slope = std::abs(m_slope);
        int64_t reach = 0;
        for (int b = 0; b <= m_r; ++b)
            reach = std::max(reach, int64_t{m_reach[b]} * kOne + b * slope);
        m_from = std::max(run.lo, m_pLow - m_r);
        m_to = std::min(run.hi, m_pHigh + m_r);
        m_lowBase = m_minorFirst - m_pFirst * m_slope - reach;
        m_highBase = m_minorFirst - m_pFirst * m_slope + reach;
    }

    // The lowest and highest minor values covered at index j; beyond the
    // indices the run reaches, the empty extent. Samples lie on the surface,
    // so minor -+ a (a below 256 pixels) fits 32 bits.
    [[gnu::always_inline]] void At(int64_t j, int32_t& low, int32_t& high) const
    {
        if (j >= InteriorFrom() && j <= InteriorTo())
        {
            low = static_cast<int32_t>(m_lowBase + j * m_slope);
            high = static_cast<int32_t>(m_highBase + j * m_slope);
        }
        else if (j < m_from || j > m_to)
        {
            low = kExtentEmptyLow;
            high = kExtentEmptyHigh;
        }
        else
            CapAt(j, low, high);
    }

    // The interior's extents, which step by the slope (from > to when there
    // is no interior).
    LinearExtents Linear() const
    {
        LinearExtents linear;
        linear.from = InteriorFrom();
        linear.to = InteriorTo();
        linear.low = static_cast<int32_t>(m_lowBase + linear.from * m_slope);
        linear.high = static_cast<int32_t>(m_highBase + linear.from * m_slope);
        linear.step = m_slope;
        return linear;
    }

    // The indices the run reaches.
    int64_t From() const { return m_from; }
    int64_t To() const { return m_to; }
    // The indices that can hold pixels when the run is drawn alone. The first
    // and last index the run reaches take only a pole row of the disc (a = 0),
    // an extent of no width: its run rounds to first = last + 1 and is empty,
    // as the empty extent's is. (Stamped among other runs, that extent still
    // widens theirs, so StampDiscRun keeps From..To.)
    int64_t DrawnFrom() const { return std::max(m_from, m_pLow - m_r + 1); }
    int64_t DrawnTo() const { return std::min(m_to, m_pHigh + m_r - 1); }
    // The indices whose extents step by the same amount from one index to
    // the next: those that every disc row of the run reaches, and one more
    // at either end, which misses only the row at the disc's pole (b = r or
    // -r, a = 0). That row never decides an extent: the minor step per
    // index is below a pixel, so r x |slope| stays below the reach r x kOne
    // of the row b = 0.
    int64_t InteriorFrom() const { return m_pLow + m_r - 1; }
    int64_t InteriorTo() const { return m_pHigh - m_r + 1; }

private:
    // The minor coordinate of the sample at major pixel p.
    int64_t MinorAt(int64_t p) const { return m_minorFirst + (p - m_pFirst) * m_slope; }

    // At for an index near the run's ends. Where the run is long enough
    // that no index takes rows from both ends' samples (pHigh - pLow >=
    // 2r - 2), index pLow + t of the low end gathers the rows b = -r..t of
    // the samples at pLow + t - b, so its lowest value is minor(pLow) +
    // t x slope - max over b <= t of (b x slope + reach[b] x kOne): running
    // maxima over b, worked out for the whole end in one pass when first
    // needed (rows b = t..r at the high end, maxima from b = r down). Sums,
    // minima and maxima are exact, so the extents are EndAt's.
    void CapAt(int64_t j, int32_t& low, int32_t& high) const
    {
        if (m_pHigh - m_pLow < 2 * m_r - 2)
        {
            EndAt(j, low, high);
            return;
        }
        if (!m_capsBuilt)
            BuildCaps();
        const int64_t k = j < InteriorFrom() ? j - (m_pLow - m_r) : 2 * m_r - 1 + j - (InteriorTo() + 1);
        low = m_capLow[k];
        high = m_capHigh[k];
    }

    // The extents of indices pLow - r .. pLow + r - 2 at 0 .. 2r - 2 and of
    // pHigh - r + 2 .. pHigh + r at 2r - 1 .. 4r - 3.
    [[gnu::noinline]] void BuildCaps() const
    {
        const int64_t r = m_r;
        int64_t lowMost = INT64_MIN, highMost = INT64_MIN;
        const int64_t lowEnd = MinorAt(m_pLow);
        for (int64_t t = -r; t <= r - 2; ++t)
        {
            lowMost = std::max(lowMost, t * m_slope + int64_t{m_reach[t]} * kOne);
            highMost = std::max(highMost, int64_t{m_reach[t]} * kOne - t * m_slope);
            m_capLow[t + r] = static_cast<int32_t>(lowEnd + t * m_slope - lowMost);
            m_capHigh[t + r] = static_cast<int32_t>(lowEnd + t * m_slope + highMost);
        }
        lowMost = highMost = INT64_MIN;
        const int64_t highEnd = MinorAt(m_pHigh);
        for (int64_t t = r; t >= -(r - 2); --t)
        {
            lowMost = std::max(lowMost, t * m_slope + int64_t{m_reach[t]} * kOne);
            highMost = std::max(highMost, int64_t{m_reach[t]} * kOne - t * m_slope);
            m_capLow[3 * r - 3 + t] = static_cast<int32_t>(highEnd + t * m_slope - lowMost);
            m_capHigh[3 * r - 3 + t] = static_cast<int32_t>(highEnd + t * m_slope + highMost);
        }
        m_capsBuilt = true;
    }

    // At for an index near the run's ends: the disc rows that reach it, one
    // by one.
    [[gnu::noinline]] void EndAt(int64_t j, int32_t& low, int32_t& high) const
    {
        int64_t l = INT64_MAX, h = INT64_MIN;
        for (int64_t b = std::max<int64_t>(-m_r, j - m_pHigh); b <= std::min<int64_t>(m_r, j - m_pLow); ++b)
        {
            const int64_t m = MinorAt(j - b);
            const int64_t a = int64_t{m_reach[b]} * kOne;
            l = std::min(l, m - a);
            h = std::max(h, m + a);
        }
        low = static_cast<int32_t>(l);
        high = static_cast<int32_t>(h);
    }

    int m_r = 1;
    const int16_t* m_reach = nullptr;
    int64_t m_slope = 0, m_pFirst = 0, m_pLow = 0, m_pHigh = 0, m_minorFirst = 0;
    int64_t m_lowBase = 0, m_highBase = 0;   // the interior's extents less j x slope
    int64_t m_from = 0, m_to = -1;
    mutable bool m_capsBuilt = false;
    mutable int32_t m_capLow[4 * kSglMaxDiscRadius], m_capHigh[4 * kSglMaxDiscRadius];
};

// Widens the extent arrays by the discs of a run of samples, then empties
// the run.
void StampDiscRun(DiscRun& run)
{
    if (run.count == 0)
        return;
    const DiscRunExtents extents(run);
    for (int64_t j = extents.From(); j <= extents.To(); ++j)
    {
        int32_t low = 0, high = 0;
        extents.At(j, low, high);
        g_extentLow[j] = std::min(g_extentLow[j], low);
        g_extentHigh[j] = std::max(g_extentHigh[j], high);
    }
    run.count = 0;
}

// The colour of a thick line across its extent: 17.15 channels and their
// steps per extent index.
struct RunColour
{
    int64_t r, g, b;
    int64_t dr, dg, db;
};

// Blends the ramps between the run p0..p1 of index i - 1 and first..last of
// index i, colour (r, g, b): out of line, since only runs whose ends move by
// two pixels or more have ramp pixels.
template <bool kXMajor, bool kChecked>
[[gnu::noinline]] void DrawRunRamps(uint16_t* const* rows, int64_t i, int64_t p0, int64_t p1, int64_t first,
                                    int64_t last, int r, int g, int b)
{
    SglDrawEdgeRamps(p0, p1, first, last, [&](bool previous, int64_t position, int coverage) {
        const int64_t index = previous ? i - 1 : i;
        uint16_t* row = rows[kXMajor ? position : index];
        if (!kChecked || row)
        {
            uint16_t* p = row + (kXMajor ? index : position);
            *p = SglBlendPixel(*p, r, g, b, coverage);
        }
    });
}

// The extents of one index of a line.
struct IndexExtents
{
    int64_t index;
    int32_t low, high;
};

// Fills the runs of a thick line index by index, smoothing their edges when
// kSmooth. For x-major lines an index is a column and its run vertical; for
// y-major lines an index is a row. Every run is clamped to the surface
// (0..limit) and indices lie on it, so the only pixels that may be missing
// are those of rows without pixels; without kChecked the caller has found
// every row the runs and their edges can reach present. kSteps: the colour
// steps from index to index.
template <bool kXMajor, bool kSmooth, bool kChecked, bool kSteps>
class RunFiller
{
public:
    // c is the colour at index `at`.
    RunFiller(SglSurface* s, int64_t limit, const RunColour& c, int64_t at)
        : m_rows(s->rows), m_limit(limit), m_indices(kXMajor ? s->width : s->height), m_c(c), m_colourIndex(at)
    {
        SetColour();
    }

    // The run of index i, whose extents are low..high.
    [[gnu::always_inline]] void Index(int64_t i, int32_t low, int32_t high)
    {
        // Clamping cannot make an empty run non-empty.
        const int64_t first = std::max<int64_t>((int64_t{low} + 0x3FFF) >> 15, 0);
        const int64_t last = std::min<int64_t>((int64_t{high} - 0x4001) >> 15, m_limit);
        if (first > last)
        {
            m_prevFirst = 1;
            m_prevLast = 0;
            return;
        }
        if (kSteps && i != m_colourIndex)
        {
            m_c.r += m_c.dr * (i - m_colourIndex);
            m_c.g += m_c.dg * (i - m_colourIndex);
            m_c.b += m_c.db * (i - m_colourIndex);
            m_colourIndex = i;
            SetColour();
        }
        if constexpr (kSmooth)
        {
            // Ramps over one pixel have none: only ends that move by two
            // pixels or more between the runs draw ramp pixels.
            if (m_prevFirst <= m_prevLast && (std::abs(first - m_prevFirst) >= 2 || std::abs(last - m_prevLast) >= 2))
                DrawRunRamps<kXMajor, kChecked>(m_rows, i, m_prevFirst, m_prevLast, first, last, m_r, m_g, m_b);
            // The pixels beside the run by their distance to the extent's
            // ends (0 leaves a pixel); before the run the distance is
            // 0..256 without the cut.
            if (first > 0)
                Blend(i, first - 1, 255 - std::min<int64_t>((int64_t{low} - first * kOne + 0x4000) >> 7, 255));
            if (last < m_limit)
                Blend(i, last + 1, 255 - std::clamp<int64_t>((last * kOne - int64_t{high} + 0xC000) >> 7, 0, 255));
        }
        FillRun(i, first, last);
        m_prevFirst = first;
        m_prevLast = last;
    }

#if defined(__SSE2__)
    // The runs of indices i0 .. i0 + count - 1 (count 1..8) whose extents step
    // by step from low0..high0, eight indices as lanes: their runs, and the
    // pixels beside them. The same pixels as Index gives them, one after the
    // other; false, having drawn nothing, when an index has no run or the
    // runs' ends move so that ramps are drawn (Index draws those). The
    // lanes stay in registers: a vector load of narrower stores would wait
    // for them to reach the cache.
    bool LinearBlock(int64_t i0, int count, int32_t low0, int32_t high0, int32_t step)
        requires(kSmooth && !kChecked && !kSteps)
    {
        const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(m_limit));
        const __m128i steps = _mm_set_epi32(3 * step, 2 * step, step, 0);
        __m128i firstAt[2], lastAt[2], beforeAt[2], afterAt[2];
        for (int h = 0; h < 2; ++h)
        {
            const __m128i low = _mm_add_epi32(_mm_set1_epi32(low0 + 4 * h * step), steps);
            const __m128i high = _mm_add_epi32(_mm_set1_epi32(high0 + 4 * h * step), steps);
            // first = max((low + 0x3FFF) >> 15, 0); last = min((high - 0x4001) >> 15, limit)
            __m128i f = _mm_srai_epi32(_mm_add_epi32(low, _mm_set1_epi32(0x3FFF)), 15);
            f = _mm_andnot_si128(_mm_srai_epi32(f, 31), f);
            __m128i l = _mm_sub_epi32(_mm_srai_epi32(_mm_sub_epi32(high, _mm_set1_epi32(0x4001)), 15), limit);
            l = _mm_add_epi32(limit, _mm_and_si128(l, _mm_srai_epi32(l, 31)));
            // Coverage before the run: 255 - min((low - first x kOne + 0x4000) >> 7, 255), none at the
            // surface's edge; after it: 255 - clamp((last x kOne - high + 0xC000) >> 7, 0, 255).
            __m128i b = _mm_sub_epi32(
                _mm_set1_epi32(255),
                _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(low, _mm_slli_epi32(f, 15)), _mm_set1_epi32(0x4000)), 7));
            b = _mm_andnot_si128(_mm_srai_epi32(b, 31), b);
            b = _mm_andnot_si128(_mm_cmpeq_epi32(f, _mm_setzero_si128()), b);
            __m128i d = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(l, 15), high), _mm_set1_epi32(0xC000)), 7);
            d = _mm_andnot_si128(_mm_srai_epi32(d, 31), d);
            __m128i a = _mm_sub_epi32(_mm_set1_epi32(255), d);
            a = _mm_andnot_si128(_mm_srai_epi32(a, 31), a);
            a = _mm_andnot_si128(_mm_cmpeq_epi32(l, limit), a);
            firstAt[h] = f;
            lastAt[h] = l;
            beforeAt[h] = b;
            afterAt[h] = a;
        }
        // Runs, their rows or columns (0..limit, below 2^15) and coverages
        // as 16-bit lanes; lanes beyond count do not count.
        const __m128i first = _mm_packs_epi32(firstAt[0], firstAt[1]);
        const __m128i last = _mm_packs_epi32(lastAt[0], lastAt[1]);
        const __m128i inUse = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(count)), _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0));
        if ((_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi16(first, last), inUse))) != 0)
            return false;
        // Ramps appear where a run's end moves by two or more from the run
        // before: each lane against the one before it, lane 0 against the
        // last run filled when there is one.
        {
            auto far = [&](__m128i now, int64_t previous) {
                const __m128i before = _mm_or_si128(_mm_slli_si128(now, 2), _mm_cvtsi32_si128(static_cast<uint16_t>(previous)));
                const __m128i d = _mm_sub_epi16(now, before);
                return _mm_or_si128(_mm_cmpgt_epi16(d, _mm_set1_epi16(1)), _mm_cmplt_epi16(d, _mm_set1_epi16(-1)));
            };
            __m128i moved = _mm_and_si128(_mm_or_si128(far(first, m_prevFirst), far(last, m_prevLast)), inUse);
            if (m_prevFirst > m_prevLast)
                moved = _mm_slli_si128(_mm_srli_si128(moved, 2), 2);   // lane 0 has no run before it
            if (_mm_movemask_epi8(moved) != 0)
                return false;
        }
        const __m128i alphaBefore = _mm_and_si128(_mm_packs_epi32(beforeAt[0], beforeAt[1]), inUse);
        const __m128i alphaAfter = _mm_and_si128(_mm_packs_epi32(afterAt[0], afterAt[1]), inUse);
        alignas(16) int16_t runFirst[8], runLast[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(runFirst), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(runLast), last);
        m_prevFirst = runFirst[count - 1];
        m_prevLast = runLast[count - 1];
        if constexpr (kXMajor)
        {
            if (i0 + 8 <= m_indices)
            {
                ColumnsByRow(i0, inUse, first, last, alphaBefore, alphaAfter);
                return true;
            }
        }
#if defined(SGL_WIDE_VECTORS)
        else if (g_sglWideVectors && m_limit >= 7 &&
                 _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi16(_mm_sub_epi16(last, first), _mm_set1_epi16(5)), inUse)) == 0)
        {
            // Every run with the pixels beside it fits eight pixels of its row.
            RowWindows(i0, count, first, last, alphaBefore, alphaAfter);
            return true;
        }
#endif
        // Lanes in use point at the pixels beside their runs, moved onto the
        // surface where a run touches its edge (the coverage is 0 there, so
        // the pixel is left as it is; lanes are distinct indices, so no two
        // share a pixel); the others at a scratch pixel with coverage 0.
        uint16_t* pixelBefore[8];
        uint16_t* pixelAfter[8];
        uint16_t scratch = 0;
        for (int k = 0; k < count; ++k)
        {
            pixelBefore[k] = Pixel(i0 + k, std::max(runFirst[k] - 1, 0));
            pixelAfter[k] = Pixel(i0 + k, std::min<int64_t>(runLast[k] + 1, m_limit));
        }
        for (int k = count; k < 8; ++k)
            pixelBefore[k] = pixelAfter[k] = &scratch;
        const __m128i r = _mm_set1_epi16(static_cast<short>(m_r)), g = _mm_set1_epi16(static_cast<short>(m_g)),
                      b = _mm_set1_epi16(static_cast<short>(m_b));
        SglBlendScattered8(pixelBefore, alphaBefore, SglMakeTake8(alphaBefore, r, g, b));
        SglBlendScattered8(pixelAfter, alphaAfter, SglMakeTake8(alphaAfter, r, g, b));
        for (int k = 0; k < count; ++k)
            FillRun(i0 + k, runFirst[k], runLast[k]);
        return true;
    }
#endif

#if defined(SGL_WIDE_VECTORS)
    // The colour's channels and its packed pixel in sixteen lanes each.
    struct ColourLanes16
    {
        __m256i red, green, blue, packed;
    };
    [[gnu::target("avx2"), gnu::always_inline]] ColourLanes16 ColourLanes() const
    {
        return {_mm256_set1_epi16(static_cast<short>(m_r)), _mm256_set1_epi16(static_cast<short>(m_g)),
                _mm256_set1_epi16(static_cast<short>(m_b)), _mm256_set1_epi16(static_cast<short>(m_packed))};
    }

    // The runs of the eight columns from column0 (32-bit lanes) of a whole
    // line of columns lo..hi, clamped to the surface, and the coverages of
    // the pixels before and after them: the columns' extents step over
    // linear's, are those of outer where it has them and empty elsewhere.
    struct ColumnRuns
    {
        __m256i first, last, before, after;
    };
    [[gnu::target("avx2"), gnu::always_inline]] ColumnRuns RunsOfColumns(int64_t column0, int64_t lo, int64_t hi,
                                                                         const LinearExtents& linear,
                                                                         const IndexExtents* outer, int outerCount) const
    {
        const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(m_limit));
        const __m256i lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        const __m256i steps = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int32_t>(linear.step)));
        const __m256i column = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(column0)), lanes);
        auto within = [&](int64_t from, int64_t to) __attribute__((target("avx2"), always_inline)) {
            return _mm256_andnot_si256(
                _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(from)), column),
                                _mm256_cmpgt_epi32(column, _mm256_set1_epi32(static_cast<int32_t>(to)))),
                _mm256_set1_epi32(-1));
        };
        const __m256i stepping = within(linear.from, linear.to);
        const int64_t offset = (column0 - linear.from) * linear.step;
        __m256i low = _mm256_blendv_epi8(
            _mm256_set1_epi32(kExtentEmptyLow),
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(linear.low + offset)), steps), stepping);
        __m256i high = _mm256_blendv_epi8(
            _mm256_set1_epi32(kExtentEmptyHigh),
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(linear.high + offset)), steps), stepping);
        for (int k = 0; k < outerCount; ++k)
        {
            const __m256i at = _mm256_cmpeq_epi32(column, _mm256_set1_epi32(static_cast<int32_t>(outer[k].index)));
            low = _mm256_blendv_epi8(low, _mm256_set1_epi32(outer[k].low), at);
            high = _mm256_blendv_epi8(high, _mm256_set1_epi32(outer[k].high), at);
        }
        const __m256i inLine = within(lo, hi);
        low = _mm256_blendv_epi8(_mm256_set1_epi32(kExtentEmptyLow), low, inLine);
        high = _mm256_blendv_epi8(_mm256_set1_epi32(kExtentEmptyHigh), high, inLine);
        // As in LinearBlock: the runs clamped to the surface and the
        // coverages of the pixels before and after them.
        const __m256i f = _mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, _mm256_set1_epi32(0x3FFF)), 15),
                                           _mm256_setzero_si256());
        const __m256i l = _mm256_min_epi32(_mm256_srai_epi32(_mm256_sub_epi32(high, _mm256_set1_epi32(0x4001)), 15), limit);
        __m256i b = _mm256_sub_epi32(
            _mm256_set1_epi32(255),
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_sub_epi32(low, _mm256_slli_epi32(f, 15)), _mm256_set1_epi32(0x4000)),
                              7));
        b = _mm256_max_epi32(b, _mm256_setzero_si256());
        b = _mm256_andnot_si256(_mm256_cmpeq_epi32(f, _mm256_setzero_si256()), b);
        __m256i d = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(l, 15), high), _mm256_set1_epi32(0xC000)), 7);
        d = _mm256_max_epi32(d, _mm256_setzero_si256());
        __m256i a = _mm256_max_epi32(_mm256_sub_epi32(_mm256_set1_epi32(255), d), _mm256_setzero_si256());
        a = _mm256_andnot_si256(_mm256_cmpeq_epi32(l, limit), a);
        return {f, l, b, a};
    }

    // A whole line of columns lo..hi, at most eight, in the lanes of
    // columns start .. start + 7 (on the surface), as ColumnsByRow draws a
    // block (rows two at a time); the columns' extents as RunsOfColumns
    // takes them. False, having drawn nothing, when a run's end moves by two
    // or more from the column before (Index draws the ramps).
    [[gnu::target("avx2")]] bool NarrowLineByRows(int64_t start, int64_t lo, int64_t hi, const LinearExtents& linear,
                                                  const IndexExtents* outer, int outerCount)
        requires(kXMajor && kSmooth && !kChecked && !kSteps)
    {
        const ColumnRuns runs = RunsOfColumns(start, lo, hi, linear, outer, outerCount);
        // 16-bit lanes; a lane of the empty extent has first > last.
        const __m128i first = PackLanes(runs.first);
        const __m128i last = PackLanes(runs.last);
        const __m128i run = _mm_cmpgt_epi16(_mm_add_epi16(last, _mm_set1_epi16(1)), first);
        if (RunsMove(first, last, run))
            return false;
        ColumnsByRow(start, run, first, last, _mm_and_si128(PackLanes(runs.before), run),
                     _mm_and_si128(PackLanes(runs.after), run));
        return true;
    }

    // A whole line of rows lo..hi, at most eight, as RowWindows draws a
    // block; the rows' extents as RunsOfColumns takes them. False, having
    // drawn nothing, when a run's end moves by two or more from the row
    // before (Index draws the ramps) or a run with the pixels beside it does
    // not fit eight pixels (LinearBlock and Index draw it).
    [[gnu::target("avx2")]] bool ShortLineByRows(int64_t lo, int64_t hi, const LinearExtents& linear,
                                                 const IndexExtents* outer, int outerCount)
        requires(!kXMajor && kSmooth && !kChecked && !kSteps)
    {
        const ColumnRuns runs = RunsOfColumns(lo, lo, hi, linear, outer, outerCount);
        const __m128i first = PackLanes(runs.first);
        const __m128i last = PackLanes(runs.last);
        const __m128i inUse = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(hi - lo + 1)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        const __m128i run = _mm_and_si128(_mm_cmpgt_epi16(_mm_add_epi16(last, _mm_set1_epi16(1)), first), inUse);
        // Every row has a run that fits its window.
        const __m128i wide = _mm_cmpgt_epi16(_mm_sub_epi16(last, first), _mm_set1_epi16(5));
        if (_mm_movemask_epi8(_mm_andnot_si128(run, inUse)) != 0 || _mm_movemask_epi8(_mm_and_si128(wide, inUse)) != 0 ||
            RunsMove(first, last, run))
            return false;
        RowWindows(lo, static_cast<int>(hi - lo + 1), first, last, PackLanes(runs.before), PackLanes(runs.after));
        return true;
    }

    // Eight 32-bit lanes as 16-bit ones (values within 16 bits).
    [[gnu::target("avx2"), gnu::always_inline]] static __m128i PackLanes(__m256i v)
    {
        return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    }

    // Whether a run's end moves by two or more from the run of the lane
    // before, where both lanes have runs.
    static bool RunsMove(__m128i first, __m128i last, __m128i run)
    {
        auto far = [](__m128i v) {
            const __m128i d = _mm_sub_epi16(v, _mm_slli_si128(v, 2));
            return _mm_or_si128(_mm_cmpgt_epi16(d, _mm_set1_epi16(1)), _mm_cmpgt_epi16(_mm_set1_epi16(-1), d));
        };
        const __m128i moved = _mm_and_si128(_mm_or_si128(far(first), far(last)), _mm_and_si128(run, _mm_slli_si128(run, 2)));
        return _mm_movemask_epi8(moved) != 0;
    }

    // A whole line of columns lo..hi, at most sixteen, in the lanes of
    // columns start .. start + 15 (on the surface), row by row in 256-bit
    // lanes as ColumnsByRow draws a block; the columns' extents as
    // RunsOfColumns takes them. False, having drawn nothing, when a run's
    // end moves by two or more from the column before (Index draws the
    // ramps).
    [[gnu::target("avx2")]] bool WholeLineByRows(int64_t start, int64_t lo, int64_t hi, const LinearExtents& linear,
                                                 const IndexExtents* outer, int outerCount)
        requires(kXMajor && kSmooth && !kChecked && !kSteps)
    {
        __m256i firstAt[2], lastAt[2], beforeAt[2], afterAt[2];
        for (int h = 0; h < 2; ++h)
        {
            const ColumnRuns runs = RunsOfColumns(start + 8 * h, lo, hi, linear, outer, outerCount);
            firstAt[h] = runs.first;
            lastAt[h] = runs.last;
            beforeAt[h] = runs.before;
            afterAt[h] = runs.after;
        }
        // 16-bit lanes; a lane of the empty extent has first > last.
        const __m256i first = Pack16(firstAt[0], firstAt[1]);
        const __m256i last = Pack16(lastAt[0], lastAt[1]);
        const __m256i run = _mm256_cmpgt_epi16(_mm256_add_epi16(last, _mm256_set1_epi16(1)), first);
        // Ramps: both this column and the one before it have runs, and an
        // end moves by two or more.
        auto far = [&](__m256i v) __attribute__((target("avx2"), always_inline)) {
            const __m256i d = _mm256_sub_epi16(v, PreviousLane16(v));
            return _mm256_or_si256(_mm256_cmpgt_epi16(d, _mm256_set1_epi16(1)),
                                   _mm256_cmpgt_epi16(_mm256_set1_epi16(-1), d));
        };
        const __m256i moved = _mm256_and_si256(_mm256_or_si256(far(first), far(last)), _mm256_and_si256(run, PreviousLane16(run)));
        if (!_mm256_testz_si256(moved, moved))
            return false;
        const __m256i alphaBefore = _mm256_and_si256(Pack16(beforeAt[0], beforeAt[1]), run);
        const __m256i alphaAfter = _mm256_and_si256(Pack16(afterAt[0], afterAt[1]), run);
        // Columns without a run: no run, and the rows beside it off the surface.
        const __m256i runFrom = _mm256_blendv_epi8(_mm256_set1_epi16(0x7FF0), first, run);
        const __m256i runTo = _mm256_blendv_epi8(_mm256_set1_epi16(-0x7FF0), last, run);
        __m128i lowest = _mm_min_epi16(_mm256_castsi256_si128(runFrom), _mm256_extracti128_si256(runFrom, 1));
        lowest = _mm_minpos_epu16(_mm_xor_si128(lowest, _mm_set1_epi16(static_cast<short>(0x8000))));
        __m128i highest = _mm_max_epi16(_mm256_castsi256_si128(runTo), _mm256_extracti128_si256(runTo, 1));
        highest = _mm_minpos_epu16(_mm_xor_si128(highest, _mm_set1_epi16(0x7FFF)));
        const int64_t rowFrom = std::max<int64_t>((_mm_cvtsi128_si32(lowest) & 0xFFFF) - 0x8000 - 1, 0);
        const int64_t rowTo = std::min<int64_t>(0x7FFF - (_mm_cvtsi128_si32(highest) & 0xFFFF) + 1, m_limit);
        const __m256i rowBefore = _mm256_sub_epi16(runFrom, _mm256_set1_epi16(1));
        const __m256i rowAfter = _mm256_add_epi16(runTo, _mm256_set1_epi16(1));
        const auto [red, green, blue, packed] = ColourLanes();
        for (int64_t y = rowFrom; y <= rowTo; ++y)
        {
            const __m256i row = _mm256_set1_epi16(static_cast<short>(y));
            auto* p = reinterpret_cast<__m256i*>(m_rows[y] + start);
            const __m256i alpha = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi16(row, rowBefore), alphaBefore),
                                                  _mm256_and_si256(_mm256_cmpeq_epi16(row, rowAfter), alphaAfter));
            const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi16(runFrom, row), _mm256_cmpgt_epi16(row, runTo));
            const __m256i blended = SglBlend16(_mm256_loadu_si256(p), alpha, red, green, blue);
            _mm256_storeu_si256(p, _mm256_or_si256(_mm256_and_si256(outside, blended), _mm256_andnot_si256(outside, packed)));
        }
        return true;
    }
#endif

private:
#if defined(__SSE2__)
    // The columns i0 .. i0 + 7 of a block (eight columns on the surface;
    // lanes not in use are left as they are), row by row: a row's eight
    // pixels are loaded together, and a lane takes the run's colour on rows
    // first..last, its coverage on the rows just before and after the run,
    // and coverage 0 elsewhere, which leaves the pixel. Every pixel gets
    // what Index would give it: in a column the run and the pixels beside
    // it are distinct, so their order does not matter.
    void ColumnsByRow(int64_t i0, __m128i inUse, __m128i first, __m128i last, __m128i alphaBefore,
                      __m128i alphaAfter) requires kXMajor
    {
        // Lanes not in use: no run, and the rows beside it off the surface.
        const __m128i runFrom = _mm_or_si128(_mm_and_si128(inUse, first), _mm_andnot_si128(inUse, _mm_set1_epi16(0x7FF0)));
        const __m128i runTo = _mm_or_si128(_mm_and_si128(inUse, last), _mm_andnot_si128(inUse, _mm_set1_epi16(-0x7FF0)));
        // The rows from one before the highest run to one after the lowest.
        __m128i lowest = _mm_min_epi16(runFrom, _mm_shuffle_epi32(runFrom, _MM_SHUFFLE(1, 0, 3, 2)));
        lowest = _mm_min_epi16(lowest, _mm_shuffle_epi32(lowest, _MM_SHUFFLE(2, 3, 0, 1)));
        lowest = _mm_min_epi16(lowest, _mm_shufflelo_epi16(lowest, _MM_SHUFFLE(2, 3, 0, 1)));
        __m128i highest = _mm_max_epi16(runTo, _mm_shuffle_epi32(runTo, _MM_SHUFFLE(1, 0, 3, 2)));
        highest = _mm_max_epi16(highest, _mm_shuffle_epi32(highest, _MM_SHUFFLE(2, 3, 0, 1)));
        highest = _mm_max_epi16(highest, _mm_shufflelo_epi16(highest, _MM_SHUFFLE(2, 3, 0, 1)));
        int64_t y = std::max<int64_t>(static_cast<int16_t>(_mm_cvtsi128_si32(lowest)) - 1, 0);
        const int64_t rowTo = std::min<int64_t>(static_cast<int16_t>(_mm_cvtsi128_si32(highest)) + 1, m_limit);
#if defined(SGL_WIDE_VECTORS)
        if (g_sglWideVectors)
            y = RowPairs(i0, y, rowTo, runFrom, runTo, alphaBefore, alphaAfter);
#endif
        const __m128i rowBefore = _mm_sub_epi16(runFrom, _mm_set1_epi16(1));
        const __m128i rowAfter = _mm_add_epi16(runTo, _mm_set1_epi16(1));
        const __m128i red = _mm_set1_epi16(static_cast<short>(m_r)), green = _mm_set1_epi16(static_cast<short>(m_g)),
                      blue = _mm_set1_epi16(static_cast<short>(m_b));
        const __m128i packed = _mm_set1_epi16(static_cast<short>(m_packed));
        for (; y <= rowTo; ++y)
        {
            const __m128i row = _mm_set1_epi16(static_cast<short>(y));
            auto* p = reinterpret_cast<__m128i*>(m_rows[y] + i0);
            const __m128i alpha = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi16(row, rowBefore), alphaBefore),
                                               _mm_and_si128(_mm_cmpeq_epi16(row, rowAfter), alphaAfter));
            const __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(runFrom, row), _mm_cmpgt_epi16(row, runTo));
            const __m128i blended = SglBlend8(_mm_loadu_si128(p), alpha, SglMakeTake8(alpha, red, green, blue));
            _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(outside, blended), _mm_andnot_si128(outside, packed)));
        }
    }
#endif

#if defined(SGL_WIDE_VECTORS)
    // ColumnsByRow's rows from..to two at a time in 256-bit lanes (row y
    // low, y + 1 high); returns the row left over, if any.
    [[gnu::target("avx2")]] int64_t RowPairs(int64_t i0, int64_t from, int64_t to, __m128i runFrom128,
                                             __m128i runTo128, __m128i alphaBefore128, __m128i alphaAfter128)
        requires kXMajor
    {
        const __m256i runFrom = _mm256_broadcastsi128_si256(runFrom128);
        const __m256i runTo = _mm256_broadcastsi128_si256(runTo128);
        const __m256i rowBefore = _mm256_sub_epi16(runFrom, _mm256_set1_epi16(1));
        const __m256i rowAfter = _mm256_add_epi16(runTo, _mm256_set1_epi16(1));
        const __m256i alphaBefore = _mm256_broadcastsi128_si256(alphaBefore128);
        const __m256i alphaAfter = _mm256_broadcastsi128_si256(alphaAfter128);
        const auto [red, green, blue, packed] = ColourLanes();
        __m256i row = _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(from)),
                                       _mm256_inserti128_si256(_mm256_setzero_si256(), _mm_set1_epi16(1), 1));
        int64_t y = from;
        for (; y < to; y += 2, row = _mm256_add_epi16(row, _mm256_set1_epi16(2)))
        {
            auto* p0 = reinterpret_cast<__m128i*>(m_rows[y] + i0);
            auto* p1 = reinterpret_cast<__m128i*>(m_rows[y + 1] + i0);
            const __m256i alpha = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi16(row, rowBefore), alphaBefore),
                                                  _mm256_and_si256(_mm256_cmpeq_epi16(row, rowAfter), alphaAfter));
            const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi16(runFrom, row), _mm256_cmpgt_epi16(row, runTo));
            const __m256i dst = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p0)), _mm_loadu_si128(p1), 1);
            const __m256i blended = SglBlend16(dst, alpha, red, green, blue);
            const __m256i out = _mm256_or_si256(_mm256_and_si256(outside, blended), _mm256_andnot_si256(outside, packed));
            _mm_storeu_si128(p0, _mm256_castsi256_si128(out));
            _mm_storeu_si128(p1, _mm256_extracti128_si256(out, 1));
        }
        return y;
    }
#endif

#if defined(SGL_WIDE_VECTORS)
    // The rows i0 .. i0 + count - 1 of a block (rows on the surface, runs of
    // at most six pixels), two rows a step in 256-bit lanes (row i0 + 2p
    // low, the next one high): each row as the eight pixels from one before
    // its run (moved onto the surface), a lane taking the run's colour, the
    // coverage of the pixel before or after the run, or coverage 0, which
    // leaves the pixel. Every pixel gets what Index would give it.
    [[gnu::target("avx2")]] void RowWindows(int64_t i0, int count, __m128i first, __m128i last, __m128i alphaBefore,
                                            __m128i alphaAfter) requires(!kXMajor)
    {
        // Each window's first pixel, and the run's ends within it.
        const __m128i start = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(first, _mm_set1_epi16(1)), _mm_setzero_si128()),
                                            _mm_set1_epi16(static_cast<short>(m_limit - 7)));
        alignas(16) int16_t windowAt[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(windowAt), start);
        const __m256i runFrom = _mm256_broadcastsi128_si256(_mm_sub_epi16(first, start));
        const __m256i runTo = _mm256_broadcastsi128_si256(_mm_sub_epi16(last, start));
        const __m256i before = _mm256_broadcastsi128_si256(alphaBefore);
        const __m256i after = _mm256_broadcastsi128_si256(alphaAfter);
        const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i laneAfter = _mm256_add_epi16(lane, _mm256_set1_epi16(1));
        const __m256i laneBefore = _mm256_sub_epi16(lane, _mm256_set1_epi16(1));
        const auto [red, green, blue, packed] = ColourLanes();
        // Byte shuffles that spread row 2p's 16-bit lane over the low half
        // and row 2p + 1's over the high half.
        __m256i spread = _mm256_setr_epi16(0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0302,
                                           0x0302, 0x0302, 0x0302, 0x0302, 0x0302, 0x0302, 0x0302);
        for (int k = 0; k < count; k += 2, spread = _mm256_add_epi16(spread, _mm256_set1_epi16(0x0404)))
        {
            const __m256i from = _mm256_shuffle_epi8(runFrom, spread);
            const __m256i to = _mm256_shuffle_epi8(runTo, spread);
            const __m256i alpha =
                _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi16(laneAfter, from), _mm256_shuffle_epi8(before, spread)),
                                _mm256_and_si256(_mm256_cmpeq_epi16(laneBefore, to), _mm256_shuffle_epi8(after, spread)));
            const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi16(from, lane), _mm256_cmpgt_epi16(lane, to));
            auto* p0 = reinterpret_cast<__m128i*>(m_rows[i0 + k] + windowAt[k]);
            // A last row without a pair is loaded twice; only its low half is kept.
            auto* p1 = k + 1 < count ? reinterpret_cast<__m128i*>(m_rows[i0 + k + 1] + windowAt[k + 1]) : p0;
            const __m256i dst = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p0)), _mm_loadu_si128(p1), 1);
            const __m256i blended = SglBlend16(dst, alpha, red, green, blue);
            const __m256i out = _mm256_or_si256(_mm256_and_si256(outside, blended), _mm256_andnot_si256(outside, packed));
            _mm_storeu_si128(p1, _mm256_extracti128_si256(out, 1));
            _mm_storeu_si128(p0, _mm256_castsi256_si128(out));
        }
    }
#endif

    uint16_t* Pixel(int64_t index, int64_t position) const
    {
        uint16_t* row = m_rows[kXMajor ? position : index];
        return !kChecked || row ? row + (kXMajor ? index : position) : nullptr;
    }

    void FillRun(int64_t i, int64_t first, int64_t last)
    {
        if constexpr (kXMajor)
        {
            for (int64_t y = first; y <= last; ++y)
                if (uint16_t* p = Pixel(i, y))
                    *p = m_packed;
        }
        else if (uint16_t* row = m_rows[i])
        {
            SglFillPixels(row + first, last - first + 1, m_packed);
        }
    }

    void Blend(int64_t index, int64_t position, int64_t coverage)
    {
        if (coverage == 0)
            return;
        if (uint16_t* p = Pixel(index, position))
            *p = SglBlendPixel(*p, m_r, m_g, m_b, static_cast<int>(coverage));
    }

    void SetColour()
    {
        m_r = Channel(m_c.r);
        m_g = Channel(m_c.g);
        m_b = Channel(m_c.b);
        m_packed = Pack(m_r, m_g, m_b);
    }

    uint16_t* const* m_rows;
    int64_t m_limit;
    int64_t m_indices;   // indices on the surface: its width or height
    RunColour m_c;   // at m_colourIndex
    int64_t m_colourIndex;
    int m_r = 0, m_g = 0, m_b = 0;
    uint16_t m_packed = 0;
    int64_t m_prevFirst = 1, m_prevLast = 0;   // the run of the index before; none when first > last
};

// Fills the runs of extent indices lo..hi; extent(i, low, high) gives the
// extents of index i, except over linear's indices, which step. c is the
// colour at lo.
template <bool kXMajor, bool kSmooth, bool kChecked, bool kSteps, typename Extent>
void FillRuns(SglSurface* s, int64_t lo, int64_t hi, int64_t limit, const RunColour& c, const Extent& extent,
              const LinearExtents& linear)
{
    RunFiller<kXMajor, kSmooth, kChecked, kSteps> filler(s, limit, c, lo);
#if defined(SGL_WIDE_VECTORS)
    if constexpr (kSmooth && !kChecked && !kSteps)
    {
        // Lines of at most sixteen columns in one go, extents as lanes;
        // those of at most eight two rows a step. Lines of at most eight
        // rows in one go as well.
        const int64_t most = kXMajor ? 16 : 8;
        if (g_sglWideVectors && hi - lo < most && s->width >= most)
        {
            // The indices outside the stepping ones with runs, at most
            // sixteen (the others keep the empty extent).
            IndexExtents outer[16];
            int outerCount = 0;
            for (int64_t i = lo; i <= hi; ++i)
            {
                if (linear.from <= linear.to && i == linear.from)
                    i = linear.to;
                else
                {
                    IndexExtents& e = outer[outerCount];
                    e.index = i;
                    extent(i, e.low, e.high);
                    outerCount += e.low != kExtentEmptyLow || e.high != kExtentEmptyHigh;
                }
            }
            if constexpr (kXMajor)
            {
                if (hi - lo < 8 ? filler.NarrowLineByRows(std::min<int64_t>(lo, s->width - 8), lo, hi, linear, outer, outerCount)
                                : filler.WholeLineByRows(std::min<int64_t>(lo, s->width - 16), lo, hi, linear, outer, outerCount))
                    return;
            }
            else if (filler.ShortLineByRows(lo, hi, linear, outer, outerCount))
                return;
        }
    }
#endif
    for (int64_t i = lo; i <= hi;)
    {
        if (i == linear.from && linear.from <= linear.to)
        {
            int64_t low = linear.low, high = linear.high;
            const int64_t to = std::min(linear.to, hi);
#if defined(__SSE2__)
            if constexpr (kSmooth && !kChecked && !kSteps)
            {
                // Eight indices at a time, while at least three are left.
                while (to - i + 1 >= 3)
                {
                    const int count = static_cast<int>(std::min<int64_t>(8, to - i + 1));
                    if (!filler.LinearBlock(i, count, static_cast<int32_t>(low), static_cast<int32_t>(high),
                                            static_cast<int32_t>(linear.step)))
                        break;
                    i += count;
                    low += count * linear.step;
                    high += count * linear.step;
                }
            }
#endif
            for (; i <= to; ++i, low += linear.step, high += linear.step)
                filler.Index(i, static_cast<int32_t>(low), static_cast<int32_t>(high));
            continue;
        }
        int32_t low = 0, high = 0;
        extent(i, low, high);
        filler.Index(i, low, high);
        ++i;
    }
}

template <typename Extent>
void FillRuns(SglSurface* s, bool xMajor, bool checked, int64_t lo, int64_t hi, int64_t minorLimit,
              const RunColour& c, const Extent& extent, const LinearExtents& linear)
{
    const int64_t limit = minorLimit - 1;
    const bool steps = (c.dr | c.dg | c.db) != 0;
    auto fill = [&]<bool kXMajor, bool kChecked>() {
        if (s->polygonSmooth)
            steps ? FillRuns<kXMajor, true, kChecked, true>(s, lo, hi, limit, c, extent, linear)
                  : FillRuns<kXMajor, true, kChecked, false>(s, lo, hi, limit, c, extent, linear);
        else
            steps ? FillRuns<kXMajor, false, kChecked, true>(s, lo, hi, limit, c, extent, linear)
                  : FillRuns<kXMajor, false, kChecked, false>(s, lo, hi, limit, c, extent, linear);
    };
    if (xMajor)
        checked ? fill.template operator()<true, true>() : fill.template operator()<true, false>();
    else
        checked ? fill.template operator()<false, true>() : fill.template operator()<false, false>();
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

    // Colour: one, or stepped across the extent from the end with the
    // smaller major coordinate.
    const bool oneColour = a.colR == b.colR && a.colG == b.colG && a.colB == b.colB;
    const SglScreenVertex& from = (!oneColour && majorA > majorB) ? b : a;
    const SglScreenVertex& to = (&from == &a) ? b : a;
    const int64_t steps = hi - lo + 1;
    RunColour colour{from.colR, from.colG, from.colB, 0, 0, 0};
    if (!oneColour)
    {
        colour.dr = (int64_t{to.colR} - from.colR) / steps;
        colour.dg = (int64_t{to.colG} - from.colG) / steps;
        colour.db = (int64_t{to.colB} - from.colB) / steps;
    }

    // A disc at every sample that lies on the surface, a run of samples of
    // one radius at a time.
    const int64_t widthStep = (wB - wA) / line.n;
    const int64_t minorA = (line.xMajor ? a.winY : a.winX) + minorShift;
    const int64_t pixelA = majorA >> 15;
    const int64_t direction = line.majorStep > 0 ? 1 : -1;
    DiscRun run{lo, hi, pixelA, direction, minorA, line.minorStep, 0, 0, 0};
    // One unsigned comparison an axis: negative pixels wrap to huge ones.
    auto onSurface = [&](int64_t majorPixel, int64_t minorPixel) {
        return (static_cast<uint64_t>(majorPixel) < static_cast<uint64_t>(majorLimit)) &
               (static_cast<uint64_t>(minorPixel) < static_cast<uint64_t>(minorLimit));
    };
    auto radiusOf = [&](int64_t width) {
        return static_cast<int>(std::clamp<int64_t>(((width + 0x4000) >> 15) + extraRadius, 1, kSglMaxDiscRadius));
    };
    // Positions and widths change linearly and the radius grows with the
    // width, so when both ends lie on the surface with one radius, every
    // sample does: one run, whose extents are worked out index by index as
    // the runs are filled.
    const int64_t lastMinor = minorA + (line.n - 1) * line.minorStep;
    const int64_t lastWidth = wA + (line.n - 1) * widthStep;
    if (onSurface(pixelA, minorA >> 15) && onSurface(pixelA + (line.n - 1) * direction, lastMinor >> 15) &&
        radiusOf(wA) == radiusOf(lastWidth))
    {
        run.count = line.n;
        run.radius = radiusOf(wA);
        const DiscRunExtents extents(run);
        // The rows the runs and their edge pixels can reach: along the minor
        // axis within the radius and one pixel of the samples; along the
        // major axis the indices themselves.
        int64_t rowFrom = lo, rowTo = hi;
        if (line.xMajor)
        {
            rowFrom = std::max<int64_t>(0, (std::min(minorA, lastMinor) >> 15) - run.radius - 1);
            rowTo = std::min<int64_t>(minorLimit - 1, (std::max(minorA, lastMinor) >> 15) + run.radius + 1);
        }
        const bool checked = !RowsPresent(s, rowFrom, rowTo);
        // Only the indices that can hold pixels; the colour steps from lo.
        const int64_t drawnFrom = extents.DrawnFrom();
        if (!oneColour)
        {
            colour.r += colour.dr * (drawnFrom - lo);
            colour.g += colour.dg * (drawnFrom - lo);
            colour.b += colour.db * (drawnFrom - lo);
        }
        FillRuns(
            s, line.xMajor, checked, drawnFrom, extents.DrawnTo(), minorLimit, colour,
            [&](int64_t i, int32_t& low, int32_t& high) {
                extents.At(i, low, high);
            },
            extents.Linear());
        return;
    }

    std::fill(g_extentLow + lo, g_extentLow + hi + 1, kExtentEmptyLow);
    std::fill(g_extentHigh + lo, g_extentHigh + hi + 1, kExtentEmptyHigh);
    int64_t width = wA;
    int64_t minor = minorA;
    for (int64_t i = 0; i < line.n; ++i, minor += line.minorStep, width += widthStep)
    {
        if (!onSurface(pixelA + i * direction, minor >> 15))
        {
            StampDiscRun(run);
            continue;
        }
        const int radius = radiusOf(width);
        if (run.count > 0 && radius != run.radius)
            StampDiscRun(run);
        if (run.count == 0)
        {
            run.first = i;
            run.radius = radius;
        }
        ++run.count;
    }
    StampDiscRun(run);
    FillRuns(
        s, line.xMajor, /*checked=*/true, lo, hi, minorLimit, colour,
        [](int64_t i, int32_t& low, int32_t& high) {
            low = g_extentLow[i];
            high = g_extentHigh[i];
        },
        LinearExtents{});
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
