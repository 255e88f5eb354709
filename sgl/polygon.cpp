#include "sgl/polygon.h"

#include "gui/color_tables.h"
#include "sgl/edge_ramps.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace
{
// The values interpolated along an edge, in this order.
enum Field
{
    kX,
    kR,
    kG,
    kB,
    kA,
    kS,
    kT,
    kFieldCount
};

// Perspective values along an edge: 1/w, s/w, t/w.
constexpr int kPerspectiveCount = 3;

constexpr int64_t kHalf = 0x4000;   // half a pixel in 17.15
constexpr int64_t kOne = 0x8000;    // one pixel in 17.15

// A 17.15 value as a CFixed.
inline CFixed FromFifteen(int64_t v)
{
    return CFixed::FromRaw(v * 131072);
}

// A CFixed as a 17.15 value: shifted right by 17 toward zero, low 32 bits.
inline int32_t ToFifteen(CFixed v)
{
    return static_cast<int32_t>(FixedShiftRight(v, 17).raw);
}

inline int32_t Narrow(int64_t v)
{
    return static_cast<int32_t>(v);
}

// d x along / dy, truncated; in 64 bits when the product fits, which it
// does for every edge on a real surface.
inline int64_t MulDiv(int64_t d, int64_t along, int64_t dy)
{
    if (d == 0)
        return 0;
    if (int64_t product = 0; !__builtin_mul_overflow(d, along, &product))
        return product / dy;
    return static_cast<int64_t>(static_cast<__int128>(d) * along / dy);
}

void ReadFields(const SglScreenVertex& v, int64_t out[kFieldCount])
{
    out[kX] = v.winX;
    out[kR] = v.colR;
    out[kG] = v.colG;
    out[kB] = v.colB;
    out[kA] = v.colA;
    out[kS] = v.texS;
    out[kT] = v.texT;
}

// One chain of edges from the top vertex, walking the array backward or
// forward, with the current edge's values at the current row.
struct Chain
{
    int from = 0;
    int to = 0;
    int direction = 1;
    bool needsSetup = true;
    int64_t toY = 0;   // y of the vertex the edge goes to, once set up
    // Set up with the edge: x always, the other fields unless only x is read.
    int64_t value[kFieldCount];
    int64_t step[kFieldCount];
    CFixed perspective[kPerspectiveCount];
    CFixed perspectiveStep[kPerspectiveCount];
};

struct PolygonSetup
{
    const SglScreenVertex* const* vertices;
    int count;
    int bottom;
    bool perspective;
    bool stepsColour;          // some colour changes along some edge (never with GL_FLAT)
    bool xOnly;                // the rows read only the edges' x
    bool textured;             // spans read s and t
    const CFixed* sOverW;
    const CFixed* tOverW;
};

// kXOnly: the polygon's rows read only x (p.xOnly, known to the caller).
template <bool kXOnly>
[[gnu::always_inline]] inline void SetUpEdge(Chain& c, const PolygonSetup& p, int64_t centre)
{
    const SglScreenVertex& v0 = *p.vertices[c.from];
    const SglScreenVertex& v1 = *p.vertices[c.to];
    c.toY = v1.winY;
    // An edge shorter than a pixel does not step: it is taken as one pixel
    // long. Otherwise every value steps by its difference over the rows,
    // each step divided out on its own: a step built from a 17.15 inverse
    // of dy would drift by up to dx x dy / 32768 pixels down a long edge.
    const int64_t dy = std::max<int64_t>(int64_t{v1.winY} - v0.winY, kOne);
    const bool steps = int64_t{v1.winY} - v0.winY >= kOne;
    const int64_t along = centre - v0.winY;   // row centre below v0, 0..dy

    auto setUpField = [&](int k, int64_t from, int64_t to) {
        const int64_t d = to - from;
        c.value[k] = from + MulDiv(d, along, dy);
        c.step[k] = steps && d != 0 ? d * kOne / dy : 0;
    };
    setUpField(kX, v0.winX, v1.winX);
    if (kXOnly || p.xOnly)
        return;
    int64_t a[kFieldCount], b[kFieldCount];
    ReadFields(v0, a);
    ReadFields(v1, b);
    auto setUp = [&](int k) {
        setUpField(k, a[k], b[k]);
    };
    // A colour that does not step is the first vertex's on every edge: with
    // flat shading by rule, otherwise because every vertex has it.
    if (p.stepsColour)
    {
        for (int k = kR; k <= kA; ++k)
            setUp(k);
    }
    else
    {
        const SglScreenVertex& first = *p.vertices[0];
        c.value[kR] = first.colR;
        c.value[kG] = first.colG;
        c.value[kB] = first.colB;
        c.value[kA] = first.colA;
        c.step[kR] = c.step[kG] = c.step[kB] = c.step[kA] = 0;
    }
    // Texture coordinates of an untextured polygon are never used.
    if (p.textured)
    {
        setUp(kS);
        setUp(kT);
    }
    else
    {
        c.value[kS] = c.value[kT] = 0;
        c.step[kS] = c.step[kT] = 0;
    }
    if (p.perspective)
    {
        const CFixed from[kPerspectiveCount] = {v0.invW, p.sOverW[c.from], p.tOverW[c.from]};
        const CFixed to[kPerspectiveCount] = {v1.invW, p.sOverW[c.to], p.tOverW[c.to]};
        // The fraction of the edge above the row centre and the fraction per
        // row, both with 32 fraction bits.
        const CFixed fracF = CFixed::FromRaw(along >= 0 && along < (int64_t{1} << 31)
                                                 ? (along << 32) / dy
                                                 : static_cast<int64_t>((static_cast<__int128>(along) << 32) / dy));
        const CFixed invF = CFixed::FromRaw(steps ? (int64_t{1} << 47) / dy : 0);
        for (int k = 0; k < kPerspectiveCount; ++k)
        {
            const CFixed d = to[k] - from[k];
            c.perspective[k] = from[k] + d * fracF;
            c.perspectiveStep[k] = d * invF;
        }
    }
}

// Moves the chain to the edge that spans the row centre; false when it would
// step past the bottom vertex (the polygon is done).
template <bool kXOnly = false>
[[gnu::always_inline]] inline bool NextEdge(Chain& c, const PolygonSetup& p, int64_t centre)
{
    for (int guard = 0; p.vertices[c.to]->winY <= centre; ++guard)
    {
        if (c.to == p.bottom || guard >= p.count)
            return false;
        c.from = c.to;
        c.to += c.direction;
        c.to = c.to < 0 ? p.count - 1 : c.to == p.count ? 0 : c.to;
        c.needsSetup = true;
    }
    if (c.needsSetup)
    {
        SetUpEdge<kXOnly>(c, p, centre);
        c.needsSetup = false;
    }
    return true;
}

// NextEdge, with the common case of a row on the current edge inline.
template <bool kXOnly = false>
inline bool Advance(Chain& c, const PolygonSetup& p, int64_t centre)
{
    return (!c.needsSetup && c.toY > centre) || NextEdge<kXOnly>(c, p, centre);
}

// The last row whose centre lies above y (17.15).
inline int64_t LastRowAbove(int64_t y)
{
    return (y - kHalf - 1) >> 15;
}

// Advances the edge by one row; values whose steps are all 0 are left.
void StepEdge(Chain& c, const PolygonSetup& p)
{
    c.value[kX] += c.step[kX];
    if (p.stepsColour)
        for (int k = kR; k <= kA; ++k)
            c.value[k] += c.step[k];
    if (p.textured)
    {
        c.value[kS] += c.step[kS];
        c.value[kT] += c.step[kT];
    }
    if (p.perspective)
        for (int k = 0; k < kPerspectiveCount; ++k)
            c.perspective[k] += c.perspectiveStep[k];
}

SglSpanEnd EndOf(const Chain& c, bool perspective)
{
    // The values were just stepped one by one.
    SglSpanEnd e;
    e.r = Narrow(SglFreshValue(c.value[kR]));
    e.g = Narrow(SglFreshValue(c.value[kG]));
    e.b = Narrow(SglFreshValue(c.value[kB]));
    e.a = Narrow(SglFreshValue(c.value[kA]));
    e.s = Narrow(SglFreshValue(c.value[kS]));
    e.t = Narrow(SglFreshValue(c.value[kT]));
    if (perspective)
    {
        e.invW = c.perspective[0];
        e.sw = c.perspective[1];
        e.tw = c.perspective[2];
        e.s = ToFifteen(e.sw / e.invW);
        e.t = ToFifteen(e.tw / e.invW);
    }
    return e;
}

// An edge's x at a row centre as 32 bits. It always lies between the x of
// the edge's two vertices: the row centre lies between their y, and both the
// start value and the steps are truncated toward the first vertex.
inline int32_t EdgeX(int64_t x)
{
    return static_cast<int32_t>(x);
}

// The pixels of a row whose centres lie in [xLeft, xRight), cut to a
// surface width pixels wide: xs..xe, none when xs > xe.
inline void SpanPixels(int64_t width, int32_t xLeft, int32_t xRight, int64_t& xs, int64_t& xe)
{
    xs = std::max<int64_t>(0, (int64_t{xLeft} + 0x3FFF) >> 15);
    xe = std::min<int64_t>(width - 1, (int64_t{xRight} - 0x4001) >> 15);
}

// Coverage of the pixel left of a span starting at xs, and of the pixel
// right of one ending at xe, by their distance to the edge: 255 less the
// distance in 1/256 pixel, within 0..255. For a span that SpanPixels did not
// cut (xs > 0, xe < width - 1) the distance is at most 256 on the left and
// below 256 on the right, so only the left one needs a bound.
inline int LeftCoverage(int32_t xLeft, int64_t xs)
{
    return static_cast<int>(255 - std::min<int64_t>((int64_t{xLeft} - xs * kOne + kHalf) >> 7, 255));
}
inline int RightCoverage(int32_t xRight, int64_t xe)
{
    return static_cast<int>(255 - ((xe * kOne - xRight + 0xC000) >> 7));
}

// The coverage ramps between the previous row's span p0..p1 and this row's
// xs..xe: colour (r, g, b) at the opacity mulA[coverage]. Either row may be
// missing.
inline void DrawRamps(uint16_t* row, uint16_t* above, int64_t p0, int64_t p1, int64_t xs, int64_t xe, int r, int g,
                      int b, const uint8_t* mulA)
{
    SglDrawEdgeRamps(p0, p1, xs, xe, [&](bool previous, int64_t x, int coverage) {
        uint16_t* line = previous ? above : row;
        // Opacity 0 leaves a pixel as it is.
        if (const int alpha = mulA[coverage]; alpha != 0 && line)
            line[x] = SglBlendPixel(line[x], r, g, b, alpha);
    });
}

// Shades the single pixel x beside a span as a one-pixel span with the
// attributes end would (untextured and one colour: smoothing is off for
// textures), and lays the result over the old pixel with opacity alpha.
void DrawEdgePixel(SglSurface* s, int32_t y, int32_t x, const SglSpanEnd& end, int alpha)
{
    uint16_t* row = s->rows[y];
    if (!row || alpha == 0)
        return;
    const uint16_t old = row[x];
    const uint16_t shaded = SglFlatPixel(s, old, x, y, static_cast<uint8_t>((end.r >> 15) & 0xFF),
                                         static_cast<uint8_t>((end.g >> 15) & 0xFF),
                                         static_cast<uint8_t>((end.b >> 15) & 0xFF),
                                         static_cast<uint8_t>((end.a >> 15) & 0xFF));
    row[x] = SglBlendPixel(old, SglColorTables::expand5[shaded >> 11], SglColorTables::expand6[(shaded >> 5) & 63],
                           SglColorTables::expand5[shaded & 31], alpha);
}

// Row y of a polygon between the edge crossings xLeft and xRight, whose
// attributes are left and right.
void RasterizeSpan(SglSurface* s, int32_t y, int32_t xLeft, int32_t xRight, const SglSpanEnd& left,
                   const SglSpanEnd& right)
{
    int64_t xs = 0, xe = 0;
    SpanPixels(s->width, xLeft, xRight, xs, xe);
    if (xs > xe || y < 0 || y >= s->height)
    {
        s->prevSpanStart = -1;
        s->prevSpanEnd = -1;
        return;
    }
    SglSpanEnd start = SglFreshSpanEnd(left);
    SglSpanEnd end = SglFreshSpanEnd(right);
    if (s->textureEnabled)
    {
        // Texture coordinates move to the centres of the first and last pixel.
        // Both fractions are divided out on their own, so that a long span
        // does not gather the error of a 17.15 inverse of its length.
        const int64_t dx = int64_t{xRight} - xLeft;
        const int64_t frac0 = dx > 0 ? (xs * kOne - xLeft + kHalf) * 32768 / dx : 0;
        const int64_t fracLast = dx > 0 ? (xe * kOne - xLeft + kHalf) * 32768 / dx : 0;
        auto at = [](int64_t a, int64_t b, int64_t f) {
            return Narrow(a + (((b - a) * f) >> 15));
        };
        start.s = at(left.s, right.s, frac0);
        start.t = at(left.t, right.t, frac0);
        end.s = at(left.s, right.s, fracLast);
        end.t = at(left.t, right.t, fracLast);
        if (s->perspective && left.invW != right.invW)
        {
            const CFixed f0 = FromFifteen(frac0);
            const CFixed f1 = FromFifteen(fracLast);
            auto lerp = [](CFixed a, CFixed b, CFixed f) {
                return a + (b - a) * f;
            };
            const CFixed w0 = lerp(left.invW, right.invW, f0);
            const CFixed w1 = lerp(left.invW, right.invW, f1);
            start.s = ToFifteen(lerp(left.sw, right.sw, f0) / w0);
            start.t = ToFifteen(lerp(left.tw, right.tw, f0) / w0);
            end.s = ToFifteen(lerp(left.sw, right.sw, f1) / w1);
            end.t = ToFifteen(lerp(left.tw, right.tw, f1) / w1);
        }
    }

    const auto first = static_cast<int32_t>(xs);
    const auto last = static_cast<int32_t>(xe);
    if (s->polygonSmooth && !s->textureEnabled)
    {
        const uint8_t* mulA = SglColorTables::multiply + ((left.a >> 15) & 0xFF) * 256;
        if (s->prevSpanStart >= 0)
            DrawRamps(s->rows[y], y > 0 ? s->rows[y - 1] : nullptr, s->prevSpanStart, s->prevSpanEnd, xs, xe,
                      (left.r >> 15) & 0xFF, (left.g >> 15) & 0xFF, (left.b >> 15) & 0xFF, mulA);
        if (xs > 0)
            DrawEdgePixel(s, y, first - 1, start, mulA[LeftCoverage(xLeft, xs)]);
        SglShadeSpan(s, last - first + 1, first, y, start, end);
        if (xe < s->width - 1)
            DrawEdgePixel(s, y, last + 1, end, mulA[RightCoverage(xRight, xe)]);
    }
    else
    {
        SglShadeSpan(s, last - first + 1, first, y, start, end);
    }
    s->prevSpanStart = first;
    s->prevSpanEnd = last;
}

#if defined(SGL_WIDE_VECTORS)
// Pixels first..last of a row width pixels wide, at least sixteen of them
// or at least nine on a row of sixteen, blended at opacity alpha (in every
// lane) as groups of eight lanes blend them, sixteen lanes a step
// (processors with AVX2); take[p] holds the colour's shares for eight lanes
// from a column of parity p. Fewer than sixteen go as one group that
// reaches past them on the row, its other lanes left as they are. The last
// group of more ends at last: it is worked out from the pixels as they
// were, so that the pixels it shares with the group before it come out the
// same.
[[gnu::target("avx2"), gnu::noinline]] void BlendRunWide(uint16_t* row, int64_t width, int64_t first, int64_t last,
                                                       __m128i alpha, const SglTake8* take)
{
    const __m256i opacity = _mm256_broadcastsi128_si256(alpha);
    if (last - first < 15)
    {
        const int64_t start = std::min(first, width - 16);
        const SglTake8& t = take[start & 1];
        auto* at = reinterpret_cast<__m256i*>(row + start);
        const __m256i old = _mm256_loadu_si256(at);
        const __m256i shaded =
            SglBlendShares16(old, opacity, _mm256_broadcastsi128_si256(t.r), _mm256_broadcastsi128_si256(t.g),
                             _mm256_broadcastsi128_si256(t.b));
        // Lane k holds pixel start + k: those in first..last change.
        const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m256i todo =
            _mm256_and_si256(_mm256_cmpgt_epi16(lane, _mm256_set1_epi16(static_cast<short>(first - start - 1))),
                             _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(last - start + 1)), lane));
        _mm256_storeu_si256(at, _mm256_blendv_epi8(old, shaded, todo));
        return;
    }
    const int64_t end = last - 15;
    auto* endAt = reinterpret_cast<__m256i*>(row + end);
    const __m256i endOld = _mm256_loadu_si256(endAt);
    // Every group of the loop starts at a column of first's parity.
    const SglTake8& t = take[first & 1];
    const __m256i r = _mm256_broadcastsi128_si256(t.r), g = _mm256_broadcastsi128_si256(t.g),
                  b = _mm256_broadcastsi128_si256(t.b);
    int64_t x = first;
    do
    {
        auto* at = reinterpret_cast<__m256i*>(row + x);
        _mm256_storeu_si256(at, SglBlendShares16(_mm256_loadu_si256(at), opacity, r, g, b));
        x += 16;
    } while (x <= end);
    if (x <= last)
    {
        const SglTake8& e = take[end & 1];
        _mm256_storeu_si256(endAt, SglBlendShares16(endOld, opacity, _mm256_broadcastsi128_si256(e.r),
                                                    _mm256_broadcastsi128_si256(e.g),
                                                    _mm256_broadcastsi128_si256(e.b)));
    }
}
#endif

// An untextured polygon of one colour and what its rows need of it, worked
// out once for the polygon.
struct OneColour
{
    SglSpanEnd end;   // the colour at both ends of every span
    int r, g, b;      // 8-bit channels
    const uint8_t* mulA;   // multiply[alpha]
    uint16_t packed;
    int er, eg, eb;   // the packed colour expanded again: a shaded edge pixel when the spans write
#if defined(__SSE2__)
    __m128i alphaLanes, rLanes, gLanes, bLanes;   // alpha, r, g and b in every lane
    __m128i erLanes, egLanes, ebLanes;            // er, eg and eb in every lane
#endif

    explicit OneColour(const SglScreenVertex& v)
        : r((v.colR >> 15) & 0xFF), g((v.colG >> 15) & 0xFF), b((v.colB >> 15) & 0xFF),
          mulA(SglColorTables::multiply + ((v.colA >> 15) & 0xFF) * 256)
    {
        end.r = v.colR;
        end.g = v.colG;
        end.b = v.colB;
        end.a = v.colA;
        packed = PackRgb565(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        er = SglColorTables::expand5[packed >> 11];
        eg = SglColorTables::expand6[(packed >> 5) & 63];
        eb = SglColorTables::expand5[packed & 31];
#if defined(__SSE2__)
        alphaLanes = _mm_set1_epi16(static_cast<short>((v.colA >> 15) & 0xFF));
        rLanes = _mm_set1_epi16(static_cast<short>(r));
        gLanes = _mm_set1_epi16(static_cast<short>(g));
        bLanes = _mm_set1_epi16(static_cast<short>(b));
        erLanes = _mm_set1_epi16(static_cast<short>(er));
        egLanes = _mm_set1_epi16(static_cast<short>(eg));
        ebLanes = _mm_set1_epi16(static_cast<short>(eb));
#endif
    }
    // The spans write the packed colour: the surface replaces, or alpha is 255.
    bool Writes(const SglSurface* s) const { return !SglBlendsAlpha(s) || ((end.a >> 15) & 0xFF) == 255; }

#if defined(__SSE2__)
    // What blending spans need, worked out by PrepareBlend when they blend
    // with an alpha of 1..254 (blendLanes): the dithered colour by row and
    // column parity, and the colour shares of eight lanes at the alpha,
    // lane k dithered as column start + k, by row and start parity.
    bool blendLanes = false;
    int alpha = 0;
    uint8_t dithered[2][2][3];   // [y & 1][x & 1][channel]
    SglTake8 take[2][2];         // [y & 1][start & 1]

    void PrepareBlend()
    {
        alpha = (end.a >> 15) & 0xFF;
        blendLanes = alpha != 0 && alpha != 255;
        if (!blendLanes)
            return;
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 2; ++x)
            {
                const uint8_t* bias = SglColorTables::bias[SglColorTables::DitherOffset(x, y) / 2];
                dithered[y][x][0] = bias[r];
                dithered[y][x][1] = bias[g];
                dithered[y][x][2] = bias[b];
            }
            const uint8_t* even = dithered[y][0];
            const uint8_t* odd = dithered[y][1];
            auto lanes = [&](int k) {
                return _mm_setr_epi16(even[k], odd[k], even[k], odd[k], even[k], odd[k], even[k], odd[k]);
            };
            take[y][0] = SglMakeTake8(alphaLanes, lanes(0), lanes(1), lanes(2));
            // From an odd start the lanes' columns swap in pairs.
            auto swapPairs = [](__m128i v) {
                return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
            };
            take[y][1] = {swapPairs(take[y][0].r), swapPairs(take[y][0].g), swapPairs(take[y][0].b)};
        }
    }

    // The one-colour span xs..xe of row y blended as SglWriteFlatSpan
    // blends it: eight lanes a step, the last group overlapping the ones
    // before (sixteen lanes a step where the processor has AVX2 and the span
    // has more than eight pixels); a span shorter than eight pixels as one group that
    // reaches past it on the row, its other lanes left as they are.
    [[gnu::always_inline]] void BlendSpan(uint16_t* row, int64_t width, int64_t y, int64_t xs, int64_t xe) const
    {
        const int parity = static_cast<int>(y & 1);
        auto blend = [&](int64_t start) __attribute__((always_inline)) {
            auto* at = reinterpret_cast<__m128i*>(row + start);
            const __m128i old = _mm_loadu_si128(at);
            const __m128i shaded = SglBlend8(old, alphaLanes, take[parity][start & 1]);
            // Lane k holds pixel start + k: those in xs..xe change.
            const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
            const __m128i todo =
                _mm_and_si128(_mm_cmpgt_epi16(lane, _mm_set1_epi16(static_cast<short>(xs - start - 1))),
                              _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(xe - start + 1)), lane));
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(todo, shaded), _mm_andnot_si128(todo, old)));
        };
#if defined(SGL_WIDE_VECTORS)
        if (g_sglWideVectors && (xe - xs + 1 >= 16 || (xe - xs + 1 > 8 && width >= 16)))
        {
            BlendRunWide(row, width, xs, xe, alphaLanes, take[parity]);
            return;
        }
#endif
        if (xe - xs + 1 >= 8)
        {
            int64_t x = xs;
            for (; x + 8 <= xe + 1; x += 8)
            {
                auto* at = reinterpret_cast<__m128i*>(row + x);
                _mm_storeu_si128(at, SglBlend8(_mm_loadu_si128(at), alphaLanes, take[parity][x & 1]));
            }
            if (x <= xe)
            {
                // Pixels below x are done: the group's lanes for them stay.
                const int64_t start = xe - 7;
                auto* at = reinterpret_cast<__m128i*>(row + start);
                const __m128i old = _mm_loadu_si128(at);
                const __m128i shaded = SglBlend8(old, alphaLanes, take[parity][start & 1]);
                const __m128i todo = _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                                     _mm_set1_epi16(static_cast<short>(x - start - 1)));
                _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(todo, shaded), _mm_andnot_si128(todo, old)));
            }
        }
        else if (width >= 8)
        {
            blend(std::min(xs, width - 8));
        }
        else
        {
            for (int64_t x = xs; x <= xe; ++x)
            {
                const uint8_t* d = dithered[parity][x & 1];
                row[x] = SglBlendPixel(row[x], d[0], d[1], d[2], alpha);
            }
        }
    }

    // A blending span xs..xe of row y together with the pixels beside it,
    // as BlendSpan and BlendEdgePixel give them, where one group of eight
    // lanes holds them all (the row at least eight pixels wide): every lane
    // shaded as a span pixel, then laid over its old pixel at opacity 255
    // inside the span (which leaves the shaded pixel), leftAlpha and
    // rightAlpha on the pixels beside it, and 0 elsewhere.
    [[gnu::always_inline]] void BlendSpanAndEdges(uint16_t* row, int64_t width, int64_t y, int64_t xs, int64_t xe,
                                                  int leftAlpha, int rightAlpha) const
    {
        const int64_t start = std::min(std::max<int64_t>(xs - 1, 0), width - 8);
        auto* at = reinterpret_cast<__m128i*>(row + start);
        const __m128i old = _mm_loadu_si128(at);
        const __m128i shaded = SglBlend8(old, alphaLanes, take[y & 1][start & 1]);
        // Lane k holds pixel start + k.
        const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        const __m128i before = _mm_set1_epi16(static_cast<short>(xs - start - 1));
        const __m128i after = _mm_set1_epi16(static_cast<short>(xe - start + 1));
        const __m128i inSpan = _mm_and_si128(_mm_cmpgt_epi16(lane, before), _mm_cmpgt_epi16(after, lane));
        const __m128i opacity = _mm_or_si128(
            _mm_and_si128(inSpan, _mm_set1_epi16(255)),
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi16(lane, before), _mm_set1_epi16(static_cast<short>(leftAlpha))),
                         _mm_and_si128(_mm_cmpeq_epi16(lane, after), _mm_set1_epi16(static_cast<short>(rightAlpha)))));
        const SglTake8 colour = SglExpand8(shaded);
        _mm_storeu_si128(at, SglBlend8(old, opacity, SglMakeTake8(opacity, colour.r, colour.g, colour.b)));
    }

    // The shaded pixels left and right of row laid over their old values
    // left and right at opacity leftAlpha and rightAlpha, as two lanes.
    [[gnu::always_inline]] static void LayOverPair(uint16_t* row, int64_t left, int64_t right, uint16_t oldLeft,
                                                   uint16_t oldRight, int leftAlpha, int rightAlpha)
    {
        const __m128i old = _mm_cvtsi32_si128(static_cast<int>(oldLeft | (uint32_t{oldRight} << 16)));
        const __m128i shaded = _mm_cvtsi32_si128(static_cast<int>(row[left] | (uint32_t{row[right]} << 16)));
        const __m128i opacity = _mm_cvtsi32_si128(leftAlpha | (rightAlpha << 16));
        const SglTake8 colour = SglExpand8(shaded);
        const auto both = static_cast<uint32_t>(
            _mm_cvtsi128_si32(SglBlend8(old, opacity, SglMakeTake8(opacity, colour.r, colour.g, colour.b))));
        row[left] = static_cast<uint16_t>(both);
        row[right] = static_cast<uint16_t>(both >> 16);
    }

    // The pixels left and right beside a span of written colour, as
    // DrawEdgePixel gives them, blended together in two lanes: the packed
    // colour laid over each at opacity multiply[alpha][coverage]. A pixel of
    // coverage 0 stays as it is, so left and right may name span pixels.
    [[gnu::always_inline]] void WriteEdgePixels(uint16_t* row, int64_t left, int64_t right, int leftCoverage,
                                                int rightCoverage) const
    {
        const __m128i coverage = _mm_cvtsi32_si128(leftCoverage | (rightCoverage << 16));
        const __m128i opacity = SglMultiply8(alphaLanes, coverage);
        const __m128i old = _mm_cvtsi32_si128(static_cast<int>(row[left] | (uint32_t{row[right]} << 16)));
        const auto both = static_cast<uint32_t>(
            _mm_cvtsi128_si32(SglBlend8(old, opacity, SglMakeTake8(opacity, erLanes, egLanes, ebLanes))));
        row[left] = static_cast<uint16_t>(both);
        row[right] = static_cast<uint16_t>(both >> 16);
    }

    // The pixel x of row y beside a blending span, as DrawEdgePixel gives
    // it: the span's pixel laid over the old one at opacity coverageAlpha.
    [[gnu::always_inline]] void BlendEdgePixel(uint16_t* row, int64_t y, int64_t x, int coverageAlpha) const
    {
        const uint16_t old = row[x];
        const uint8_t* d = dithered[y & 1][x & 1];
        const uint16_t shaded = SglBlendPixel(old, d[0], d[1], d[2], alpha);
        row[x] = SglBlendPixel(old, SglColorTables::expand5[shaded >> 11], SglColorTables::expand6[(shaded >> 5) & 63],
                               SglColorTables::expand5[shaded & 31], coverageAlpha);
    }
#endif
};

#if defined(__SSE2__)
// Ramps of up to this many pixels go as one group of eight lanes.
constexpr int64_t kLaneRampLength = 8;

// The coverages of ramps over n = 0..kLaneRampLength pixels, for the pixels
// k = -8..15 from the ramp's start, 0 where k is not in 1..n-1:
// of[falling][n][k + 8]. A group of eight lanes loads its coverages from
// here wherever it starts.
struct RampLanes
{
    int16_t of[2][kLaneRampLength + 1][24];
};

constexpr RampLanes MakeRampLanes()
{
    RampLanes t{};
    for (int falling = 0; falling < 2; ++falling)
        for (int64_t n = 2; n <= kLaneRampLength; ++n)
            for (int64_t k = 1; k < n; ++k)
                t.of[falling][n][k + 8] = static_cast<int16_t>(
                    SglEdgeRampCoverage(static_cast<uint64_t>(255 * k), n, SglEdgeRampReciprocal(n), falling != 0));
    return t;
}

inline constexpr RampLanes kRampLanes = MakeRampLanes();

// The ramps of a row of a one-colour polygon, as DrawRamps gives them: the
// short ones (nearly all) each as eight lanes on the surface's row, a ramp
// pixel's opacity multiply[alpha][coverage], lanes outside the ramp at
// opacity 0; ramps of one pixel (cheaper alone), longer ones, and surfaces
// narrower than eight pixels, a pixel at a time.
[[gnu::always_inline]] inline void DrawRampLanes(uint16_t* row, uint16_t* above, int64_t width, int64_t p0,
                                                 int64_t p1, int64_t xs, int64_t xe, const OneColour& c)
{
    SglForEachEdgeRamp(p0, p1, xs, xe, [&](bool previous, int64_t from, int64_t n, bool falling)
                                           __attribute__((always_inline)) {
        uint16_t* line = previous ? above : row;
        if (n < 2 || !line)
            return;
        if (n == 2)
        {
            // One pixel, the table's coverage.
            if (const int alpha = c.mulA[kRampLanes.of[falling][2][9]]; alpha != 0)
                line[from + 1] = SglBlendPixel(line[from + 1], c.r, c.g, c.b, alpha);
            return;
        }
        if (n > kLaneRampLength || width < 8)
        {
            SglDrawEdgeRamp(previous, from, n, falling, [&](bool, int64_t x, int coverage) {
                if (const int alpha = c.mulA[coverage]; alpha != 0)
                    line[x] = SglBlendPixel(line[x], c.r, c.g, c.b, alpha);
            });
            return;
        }
        // The ramp's pixels from + 1..from + n - 1 lie on the row, so a group
        // that starts at from, or ends at the row's end, holds them all.
        const int64_t start = std::min(from, width - 8);
        const __m128i coverage =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRampLanes.of[falling][n][8 + start - from]));
        const __m128i opacity = SglMultiply8(c.alphaLanes, coverage);
        auto* at = reinterpret_cast<__m128i*>(line + start);
        _mm_storeu_si128(at, SglBlend8(_mm_loadu_si128(at), opacity,
                                       SglMakeTake8(opacity, c.rLanes, c.gLanes, c.bLanes)));
    });
}
#endif

// The rows yFirst..yLast of an untextured polygon of one colour: the same
// pixels as RasterizeSpan gives them, with the work a row shares done once
// for the polygon. kWrites: the spans write the packed colour (otherwise
// they blend it with dither).
template <bool kSmooth, bool kWrites>
void OneColourRows(SglSurface* s, const PolygonSetup& setup, Chain& backward, Chain& forward, const OneColour& c,
                   int64_t yFirst, int64_t yLast)
{
    int64_t prevFirst = s->prevSpanStart, prevLast = s->prevSpanEnd;
    const int64_t width = s->width;
    for (int64_t y = yFirst; y <= yLast;)
    {
        const int64_t centre = y * kOne + kHalf;
        if (!Advance<true>(backward, setup, centre) || !Advance<true>(forward, setup, centre))
            break;
        // The rows down to the first edge's end step without looking at the
        // edges' ends.
        const int64_t segmentLast = std::min({yLast, LastRowAbove(backward.toY), LastRowAbove(forward.toY)});
        for (; y <= segmentLast; ++y)
        {
            const int64_t xb = backward.value[kX], xf = forward.value[kX];
            backward.value[kX] += backward.step[kX];
            forward.value[kX] += forward.step[kX];
            const int32_t xLeft = EdgeX(std::min(xb, xf)), xRight = EdgeX(std::max(xb, xf));
            int64_t xs = 0, xe = 0;
            SpanPixels(width, xLeft, xRight, xs, xe);
            if (xs > xe)
            {
                prevFirst = prevLast = -1;
                continue;
            }
            uint16_t* row = s->rows[y];
#if defined(__SSE2__)
            // The edge pixels go as two lanes together.
            const bool inLanes = kWrites && row;
#else
            constexpr bool inLanes = false;
#endif
            // Blending spans in lanes may take in the pixels beside them.
            bool withEdges = false;
            int64_t blendFirst = xs, blendLast = xe;
            uint16_t oldLeft = 0, oldRight = 0;
            auto edgePixel = [&](int64_t x, int coverage) __attribute__((always_inline)) {
                const int alpha = c.mulA[coverage];
                if (kWrites && row && alpha != 0)
                    row[x] = SglBlendPixel(row[x], c.er, c.eg, c.eb, alpha);
#if defined(__SSE2__)
                else if (!kWrites && c.blendLanes && row && alpha != 0)
                    c.BlendEdgePixel(row, y, x, alpha);
                else if (!kWrites && !c.blendLanes)
#else
                else if (!kWrites)
#endif
                    DrawEdgePixel(s, static_cast<int32_t>(y), static_cast<int32_t>(x), c.end, alpha);
            };
            if (kSmooth)
            {
                if (prevFirst >= 0)
                {
#if defined(__SSE2__)
                    DrawRampLanes(row, y > 0 ? s->rows[y - 1] : nullptr, width, prevFirst, prevLast, xs, xe, c);
#else
                    DrawRamps(row, y > 0 ? s->rows[y - 1] : nullptr, prevFirst, prevLast, xs, xe, c.r, c.g, c.b,
                              c.mulA);
#endif
                }
#if defined(__SSE2__)
                // A short blending span and the pixels beside it as one
                // group of lanes.
                if (!kWrites && row && c.blendLanes && width >= 8 && xe - xs + 3 <= 8)
                {
                    const int leftAlpha = xs > 0 ? c.mulA[LeftCoverage(xLeft, xs)] : 0;
                    const int rightAlpha = xe < width - 1 ? c.mulA[RightCoverage(xRight, xe)] : 0;
                    c.BlendSpanAndEdges(row, width, y, xs, xe, leftAlpha, rightAlpha);
                    prevFirst = xs;
                    prevLast = xe;
                    continue;
                }
                // A longer one, with the pixels beside it, at least eight
                // pixels in all: the span's lane groups reach out over them
                // (every lane shaded as a span pixel), then each of them
                // takes its shade laid over its old value at its opacity.
                if (!kWrites && row && c.blendLanes && (xs > 0 ? xs - 1 : xs) + 7 <= (xe < width - 1 ? xe + 1 : xe))
                {
                    withEdges = true;
                    if (xs > 0)
                    {
                        blendFirst = xs - 1;
                        oldLeft = row[blendFirst];
                    }
                    if (xe < width - 1)
                    {
                        blendLast = xe + 1;
                        oldRight = row[blendLast];
                    }
                }
#endif
                if (!inLanes && !withEdges && xs > 0)
                    edgePixel(xs - 1, LeftCoverage(xLeft, xs));
            }
            if (kWrites && row)
            {
                SglFillPixels(row + xs, xe - xs + 1, c.packed);
            }
#if defined(__SSE2__)
            else if (row && c.blendLanes)
            {
                c.BlendSpan(row, width, y, blendFirst, blendLast);
                if (kSmooth && withEdges)
                {
                    // A span pixel at an end of the row takes its shade
                    // at opacity 255, which leaves it.
                    const int leftAlpha = blendFirst < xs ? c.mulA[LeftCoverage(xLeft, xs)] : 255;
                    const int rightAlpha = blendLast > xe ? c.mulA[RightCoverage(xRight, xe)] : 255;
                    OneColour::LayOverPair(row, blendFirst, blendLast, oldLeft, oldRight, leftAlpha, rightAlpha);
                }
            }
#endif
            else if (row)
            {
                SglColorTables::SetDitherRow(static_cast<int>(y));
                SglWriteFlatSpan(s, static_cast<int32_t>(xe - xs + 1), row + xs, static_cast<int32_t>(xs),
                                 static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b),
                                 static_cast<uint8_t>((c.end.a >> 15) & 0xFF));
            }
            if (kSmooth && !inLanes && !withEdges && xe < width - 1)
                edgePixel(xe + 1, RightCoverage(xRight, xe));
#if defined(__SSE2__)
            if (kSmooth && inLanes)
            {
                // Both edge pixels after the span, which neither overlaps.
                const bool hasLeft = xs > 0, hasRight = xe < width - 1;
                const int64_t left = hasLeft ? xs - 1 : xs, right = hasRight ? xe + 1 : xe;
                const int leftCoverage = hasLeft ? LeftCoverage(xLeft, xs) : 0;
                const int rightCoverage = hasRight ? RightCoverage(xRight, xe) : 0;
                c.WriteEdgePixels(row, left, right, leftCoverage, rightCoverage);
            }
#endif
            prevFirst = xs;
            prevLast = xe;
        }
    }
    s->prevSpanStart = static_cast<int32_t>(prevFirst);
    s->prevSpanEnd = static_cast<int32_t>(prevLast);
}

// The rows yFirst..yLast of an untextured polygon without smoothing whose
// colour steps: the same pixels as RasterizeSpan gives them, without
// building the span ends a row (textures, perspective and smoothing play no
// part), each span handed straight to its writer.
void SteppedColourRows(SglSurface* s, const PolygonSetup& setup, Chain& backward, Chain& forward, int64_t yFirst,
                       int64_t yLast)
{
    int64_t prevFirst = s->prevSpanStart, prevLast = s->prevSpanEnd;
    const int64_t width = s->width;
    for (int64_t y = yFirst; y <= yLast;)
    {
        const int64_t centre = y * kOne + kHalf;
        if (!Advance(backward, setup, centre) || !Advance(forward, setup, centre))
            break;
        // The rows down to the first edge's end step without looking at the
        // edges' ends.
        const int64_t segmentLast = std::min({yLast, LastRowAbove(backward.toY), LastRowAbove(forward.toY)});
        for (; y <= segmentLast; ++y)
        {
            const bool backwardLeft = backward.value[kX] <= forward.value[kX];
            const Chain& l = backwardLeft ? backward : forward;
            const Chain& r = backwardLeft ? forward : backward;
            int64_t xs = 0, xe = 0;
            SpanPixels(width, EdgeX(l.value[kX]), EdgeX(r.value[kX]), xs, xe);
            if (xs > xe)
            {
                prevFirst = prevLast = -1;
            }
            else
            {
                if (uint16_t* row = s->rows[y])
                {
                    const auto count = static_cast<int32_t>(xe - xs + 1);
                    const SglSpanValues first{Narrow(l.value[kR]), Narrow(l.value[kG]), Narrow(l.value[kB]),
                                              Narrow(l.value[kA])};
                    const SglSpanValues last{Narrow(r.value[kR]), Narrow(r.value[kG]), Narrow(r.value[kB]),
                                             Narrow(r.value[kA])};
                    SglSpanValues step;
                    SglColorTables::SetDitherRow(static_cast<int>(y));
                    if (SglSpanColourSteps(count, first, last, step))
                        SglWriteFlatSpan(s, count, row + xs, static_cast<int32_t>(xs),
                                         static_cast<uint8_t>((first.r >> 15) & 0xFF),
                                         static_cast<uint8_t>((first.g >> 15) & 0xFF),
                                         static_cast<uint8_t>((first.b >> 15) & 0xFF),
                                         static_cast<uint8_t>((first.a >> 15) & 0xFF));
                    else
                        SglWriteGouraudSpan(s, count, row + xs, first, step);
                }
                prevFirst = xs;
                prevLast = xe;
            }
            StepEdge(backward, setup);
            StepEdge(forward, setup);
        }
    }
    s->prevSpanStart = static_cast<int32_t>(prevFirst);
    s->prevSpanEnd = static_cast<int32_t>(prevLast);
}
} // namespace

void SglRasterizeSpan(SglSurface* s, int32_t y, int32_t xLeft, int32_t xRight, const SglSpanEnd& left,
                      const SglSpanEnd& right)
{
    if (s)
        RasterizeSpan(s, y, xLeft, xRight, left, right);
}

void SglRasterizePolygon(SglSurface* s, uint8_t count, const SglScreenVertex* const* v)
{
    if (!s)
        return;
    s->prevSpanStart = -1;
    s->prevSpanEnd = -1;
    if (count < 3 || !v)
        return;

    // Perspective only matters for a texture and vertices at different depths.
    // The quotients live in static storage: polygons are drawn one at a time,
    // and a polygon without perspective does not pay for clearing them.
    static CFixed sOverW[255];
    static CFixed tOverW[255];
    bool perspective = s->perspective && s->textureEnabled && s->level0;
    if (perspective)
    {
        bool sameW = true;
        for (int i = 0; i < count; ++i)
        {
            sOverW[i] = FromFifteen(v[i]->texS) * v[i]->invW;
            tOverW[i] = FromFifteen(v[i]->texT) * v[i]->invW;
            sameW = sameW && v[i]->invW == v[0]->invW;
        }
        perspective = !sameW;
    }

    // The top vertex: smallest y, then smallest x, then the earliest. The
    // bottom vertex: the first with the largest y.
    // The same pass finds whether any vertex's colour differs from the
    // first's. The four channels lie together: 16 bytes a vertex.
    static_assert(offsetof(SglScreenVertex, colA) - offsetof(SglScreenVertex, colR) == 3 * sizeof(int32_t));
    int top = 0;
    int bottom = 0;
    int32_t topX = v[0]->winX, topY = v[0]->winY, bottomY = topY;
#if defined(__SSE2__)
    const __m128i firstColour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&v[0]->colR));
    __m128i colourBits = _mm_setzero_si128();
#else
    bool colourChanges = false;
#endif
    for (int i = 1; i < count; ++i)
    {
        const SglScreenVertex& p = *v[i];
        if (p.winY < topY || (p.winY == topY && p.winX < topX))
        {
            top = i;
            topX = p.winX;
            topY = p.winY;
        }
        if (p.winY > bottomY)
        {
            bottom = i;
            bottomY = p.winY;
        }
#if defined(__SSE2__)
        colourBits = _mm_or_si128(colourBits, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&p.colR)),
                                                            firstColour));
#else
        colourChanges = colourChanges || std::memcmp(&p.colR, &v[0]->colR, 4 * sizeof(int32_t)) != 0;
#endif
    }
#if defined(__SSE2__)
    const bool colourChanges = _mm_movemask_epi8(_mm_cmpeq_epi8(colourBits, _mm_setzero_si128())) != 0xFFFF;
#endif
    // Rows whose centre y + 0.5 lies in [yTop, yBottom).
    const int64_t yFirst = std::max<int64_t>(0, (int64_t{topY} + 0x3FFF) >> 15);
    const int64_t yLast = std::min<int64_t>(s->height - 1, (int64_t{bottomY} - 0x4001) >> 15);
    if (yFirst > yLast)
        return;
    // The vertices after and before the top one.
    const int afterTop = top + 1 == count ? 0 : top + 1;
    const int beforeTop = top == 0 ? count - 1 : top - 1;

    if (s->cullMode == 0 || s->cullMode == 1)
    {
        // With y growing downward, a positive cross product at the top corner
        // means clockwise on the screen.
        const SglScreenVertex& t = *v[top];
        const SglScreenVertex& n = *v[afterTop];
        const SglScreenVertex& p = *v[beforeTop];
        const CFixed cross = FromFifteen(int64_t{t.winX} - p.winX) * FromFifteen(int64_t{n.winY} - t.winY) -
                             FromFifteen(int64_t{t.winY} - p.winY) * FromFifteen(int64_t{n.winX} - t.winX);
        if (s->cullMode == 0 ? cross.raw <= 0 : cross.raw >= 0)
            return;
    }

    PolygonSetup setup{v, count, bottom, perspective, false, false, false, sOverW, tOverW};
    setup.stepsColour = colourChanges && !s->flatShade;
    setup.textured = s->textureEnabled && s->level0;
    setup.xOnly = !s->textureEnabled && !setup.stepsColour;
    Chain backward;
    backward.from = top;
    backward.to = beforeTop;
    backward.direction = -1;
    Chain forward;
    forward.from = top;
    forward.to = afterTop;
    forward.direction = 1;

    // Untextured and of one colour (every vertex's, or the first one's when
    // flat): the first vertex's colour at both ends of every span.
    if (setup.xOnly)
    {
        OneColour colour(*v[0]);
        const bool writes = colour.Writes(s);
#if defined(__SSE2__)
        if (!writes)
            colour.PrepareBlend();
#endif
        if (s->polygonSmooth)
            writes ? OneColourRows<true, true>(s, setup, backward, forward, colour, yFirst, yLast)
                   : OneColourRows<true, false>(s, setup, backward, forward, colour, yFirst, yLast);
        else
            writes ? OneColourRows<false, true>(s, setup, backward, forward, colour, yFirst, yLast)
                   : OneColourRows<false, false>(s, setup, backward, forward, colour, yFirst, yLast);
        return;
    }

    if (!s->textureEnabled && !s->polygonSmooth)
    {
        SteppedColourRows(s, setup, backward, forward, yFirst, yLast);
        return;
    }

    int64_t centre = yFirst * kOne + kHalf;
    for (int64_t y = yFirst; y <= yLast; ++y)
    {
        if (!Advance(backward, setup, centre) || !Advance(forward, setup, centre))
            return;
        const bool backwardLeft = backward.value[kX] <= forward.value[kX];
        const Chain& l = backwardLeft ? backward : forward;
        const Chain& r = backwardLeft ? forward : backward;
        const int32_t xLeft = EdgeX(l.value[kX]), xRight = EdgeX(r.value[kX]);
        RasterizeSpan(s, static_cast<int32_t>(y), xLeft, xRight, EndOf(l, perspective), EndOf(r, perspective));
        StepEdge(backward, setup);
        StepEdge(forward, setup);
        centre += kOne;
    }
}
