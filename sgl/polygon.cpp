#include "sgl/polygon.h"

#include "gui/color_tables.h"
#include "sgl/edge_ramps.h"

#include <algorithm>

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
    constexpr int64_t kLimit31 = int64_t{1} << 31;
    constexpr int64_t kLimit32 = int64_t{1} << 32;
    if (d > -kLimit31 && d < kLimit31 && along > -kLimit32 && along < kLimit32)
        return d * along / dy;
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
    int64_t value[kFieldCount] = {};
    int64_t step[kFieldCount] = {};
    CFixed perspective[kPerspectiveCount];
    CFixed perspectiveStep[kPerspectiveCount];
};

struct PolygonSetup
{
    const SglScreenVertex* const* vertices;
    int count;
    int bottom;
    bool flat;                 // GL_FLAT: every span takes the first vertex's colour
    bool perspective;
    bool stepsColour;          // some colour changes along some edge
    bool textured;             // spans read s and t
    const CFixed* sOverW;
    const CFixed* tOverW;
};

void SetUpEdge(Chain& c, const PolygonSetup& p, int64_t centre)
{
    const SglScreenVertex& v0 = *p.vertices[c.from];
    const SglScreenVertex& v1 = *p.vertices[c.to];
    // An edge shorter than a pixel does not step: it is taken as one pixel
    // long. Otherwise every value steps by its difference over the rows,
    // each step divided out on its own: a step built from a 17.15 inverse
    // of dy would drift by up to dx x dy / 32768 pixels down a long edge.
    const int64_t dy = std::max<int64_t>(int64_t{v1.winY} - v0.winY, kOne);
    const bool steps = int64_t{v1.winY} - v0.winY >= kOne;
    const int64_t along = centre - v0.winY;   // row centre below v0, 0..dy

    int64_t a[kFieldCount], b[kFieldCount];
    ReadFields(v0, a);
    ReadFields(v1, b);
    // Texture coordinates of an untextured polygon are never read.
    const int fields = p.textured ? kFieldCount : kS;
    for (int k = 0; k < fields; ++k)
    {
        const int64_t d = b[k] - a[k];
        c.value[k] = a[k] + MulDiv(d, along, dy);
        c.step[k] = steps && d != 0 ? d * kOne / dy : 0;
    }
    if (p.flat)
    {
        const SglScreenVertex& first = *p.vertices[0];
        c.value[kR] = first.colR;
        c.value[kG] = first.colG;
        c.value[kB] = first.colB;
        c.value[kA] = first.colA;
        c.step[kR] = c.step[kG] = c.step[kB] = c.step[kA] = 0;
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
bool Advance(Chain& c, const PolygonSetup& p, int64_t centre)
{
    for (int guard = 0; p.vertices[c.to]->winY <= centre; ++guard)
    {
        if (c.to == p.bottom || guard >= p.count)
            return false;
        c.from = c.to;
        c.to = (c.to + c.direction + p.count) % p.count;
        c.needsSetup = true;
    }
    if (c.needsSetup)
    {
        SetUpEdge(c, p, centre);
        c.needsSetup = false;
    }
    return true;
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
    SglSpanEnd e;
    e.r = Narrow(c.value[kR]);
    e.g = Narrow(c.value[kG]);
    e.b = Narrow(c.value[kB]);
    e.a = Narrow(c.value[kA]);
    e.s = Narrow(c.value[kS]);
    e.t = Narrow(c.value[kT]);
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

inline int32_t ClampToInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Blends the colour (r, g, b) into a pixel with the opacity alpha.
inline void BlendInto(uint16_t* row, int64_t x, int r, int g, int b, int alpha)
{
    if (row)
        row[x] = SglBlendPixel(row[x], r, g, b, alpha);
}

// The coverage ramps between the previous row's span and this row's xs..xe,
// colour (r, g, b) at opacity A scaled by each pixel's coverage.
void DrawRamps(SglSurface* s, int32_t y, int64_t xs, int64_t xe, int r, int g, int b, int A)
{
    uint16_t* row = s->rows[y];
    uint16_t* above = y > 0 ? s->rows[y - 1] : nullptr;
    const uint8_t* mulA = SglColorTables::multiply + A * 256;
    SglDrawEdgeRamps(s->prevSpanStart, s->prevSpanEnd, xs, xe, [&](bool previous, int64_t x, int coverage) {
        BlendInto(previous ? above : row, x, r, g, b, mulA[coverage]);
    });
}

// Shades the single pixel x beside a span as a one-pixel span with the
// attributes end would (untextured and one colour: smoothing is off for
// textures), and lays the result over the old pixel with opacity alpha.
void DrawEdgePixel(SglSurface* s, int32_t y, int32_t x, const SglSpanEnd& end, int alpha)
{
    uint16_t* row = s->rows[y];
    if (!row)
        return;
    const uint16_t old = row[x];
    const uint16_t shaded = SglFlatPixel(s, old, x, y, static_cast<uint8_t>((end.r >> 15) & 0xFF),
                                         static_cast<uint8_t>((end.g >> 15) & 0xFF),
                                         static_cast<uint8_t>((end.b >> 15) & 0xFF),
                                         static_cast<uint8_t>((end.a >> 15) & 0xFF));
    row[x] = SglBlendPixel(old, SglColorTables::expand5[shaded >> 11], SglColorTables::expand6[(shaded >> 5) & 63],
                           SglColorTables::expand5[shaded & 31], alpha);
}

// Row y of a polygon between the edge crossings xLeft and xRight. With
// kOneColour the polygon is untextured and every span has the colour of
// left (right is the same): its pixels are written straight, without the
// span shading's per-span steps.
template <bool kOneColour>
void RasterizeSpan(SglSurface* s, int32_t y, int32_t xLeft, int32_t xRight, const SglSpanEnd& left,
                   const SglSpanEnd& right)
{
    int64_t xs = std::max<int64_t>(0, (int64_t{xLeft} + 0x3FFF) >> 15);
    int64_t xe = std::min<int64_t>(s->width - 1, (int64_t{xRight} - 0x4001) >> 15);
    if (xs > xe || y < 0 || y >= s->height)
    {
        s->prevSpanStart = -1;
        s->prevSpanEnd = -1;
        return;
    }
    SglSpanEnd start = left;
    SglSpanEnd end = right;
    if (!kOneColour && s->textureEnabled)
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
    const int r = (left.r >> 15) & 0xFF;
    const int g = (left.g >> 15) & 0xFF;
    const int b = (left.b >> 15) & 0xFF;
    const int A = (left.a >> 15) & 0xFF;
    // The span itself: a one-colour span has no steps, so it is the flat
    // writer's, on the row's dither.
    auto shade = [&] {
        if (!kOneColour)
        {
            SglShadeSpan(s, last - first + 1, first, y, start, end);
        }
        else if (uint16_t* row = s->rows[y])
        {
            SglColorTables::SetDitherRow(y);
            SglWriteFlatSpan(s, last - first + 1, row + first, first, static_cast<uint8_t>(r),
                             static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(A));
        }
    };
    if (s->polygonSmooth && (kOneColour || !s->textureEnabled))
    {
        const uint8_t* mulA = SglColorTables::multiply + A * 256;
        if (s->prevSpanStart >= 0)
            DrawRamps(s, y, xs, xe, r, g, b, A);
        if (xs > 0)
        {
            // Coverage of the pixel left of the span by its distance to the edge.
            const int64_t d = std::clamp<int64_t>((int64_t{xLeft} - xs * kOne + kHalf) >> 7, 0, 255);
            DrawEdgePixel(s, y, first - 1, start, mulA[255 - d]);
        }
        shade();
        if (xe < s->width - 1)
        {
            const int64_t d = std::clamp<int64_t>((xe * kOne - xRight + 0xC000) >> 7, 0, 255);
            DrawEdgePixel(s, y, last + 1, end, mulA[255 - d]);
        }
    }
    else
    {
        shade();
    }
    s->prevSpanStart = first;
    s->prevSpanEnd = last;
}
} // namespace

void SglRasterizeSpan(SglSurface* s, int32_t y, int32_t xLeft, int32_t xRight, const SglSpanEnd& left,
                      const SglSpanEnd& right)
{
    if (s)
        RasterizeSpan<false>(s, y, xLeft, xRight, left, right);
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
    int top = 0;
    int bottom = 0;
    for (int i = 1; i < count; ++i)
    {
        if (v[i]->winY < v[top]->winY || (v[i]->winY == v[top]->winY && v[i]->winX < v[top]->winX))
            top = i;
        if (v[i]->winY > v[bottom]->winY)
            bottom = i;
    }
    // Rows whose centre y + 0.5 lies in [yTop, yBottom).
    const int64_t yFirst = std::max<int64_t>(0, (int64_t{v[top]->winY} + 0x3FFF) >> 15);
    const int64_t yLast = std::min<int64_t>(s->height - 1, (int64_t{v[bottom]->winY} - 0x4001) >> 15);
    if (yFirst > yLast)
        return;

    if (s->cullMode == 0 || s->cullMode == 1)
    {
        // With y growing downward, a positive cross product at the top corner
        // means clockwise on the screen.
        const SglScreenVertex& t = *v[top];
        const SglScreenVertex& n = *v[(top + 1) % count];
        const SglScreenVertex& p = *v[(top + count - 1) % count];
        const CFixed cross = FromFifteen(int64_t{t.winX} - p.winX) * FromFifteen(int64_t{n.winY} - t.winY) -
                             FromFifteen(int64_t{t.winY} - p.winY) * FromFifteen(int64_t{n.winX} - t.winX);
        if (s->cullMode == 0 ? cross.raw <= 0 : cross.raw >= 0)
            return;
    }

    bool colourChanges = false;
    for (int i = 1; i < count && !colourChanges; ++i)
        colourChanges = v[i]->colR != v[0]->colR || v[i]->colG != v[0]->colG || v[i]->colB != v[0]->colB ||
                        v[i]->colA != v[0]->colA;
    PolygonSetup setup{v, count, bottom, s->flatShade != 0, perspective, false, false, sOverW, tOverW};
    setup.stepsColour = colourChanges && !setup.flat;
    setup.textured = s->textureEnabled && s->level0;
    Chain backward;
    backward.from = top;
    backward.to = (top + count - 1) % count;
    backward.direction = -1;
    Chain forward;
    forward.from = top;
    forward.to = (top + 1) % count;
    forward.direction = 1;

    // Untextured and of one colour (every vertex's, or the first one's when
    // flat): the first vertex's colour at both ends of every span.
    const bool oneColour = !s->textureEnabled && !setup.stepsColour;
    SglSpanEnd colour;
    colour.r = v[0]->colR;
    colour.g = v[0]->colG;
    colour.b = v[0]->colB;
    colour.a = v[0]->colA;

    int64_t centre = yFirst * kOne + kHalf;
    for (int64_t y = yFirst; y <= yLast; ++y)
    {
        if (!Advance(backward, setup, centre) || !Advance(forward, setup, centre))
            return;
        const bool backwardLeft = backward.value[kX] <= forward.value[kX];
        const Chain& l = backwardLeft ? backward : forward;
        const Chain& r = backwardLeft ? forward : backward;
        const int32_t xLeft = ClampToInt32(l.value[kX]), xRight = ClampToInt32(r.value[kX]);
        if (oneColour)
            RasterizeSpan<true>(s, static_cast<int32_t>(y), xLeft, xRight, colour, colour);
        else
            RasterizeSpan<false>(s, static_cast<int32_t>(y), xLeft, xRight, EndOf(l, perspective),
                                 EndOf(r, perspective));
        StepEdge(backward, setup);
        StepEdge(forward, setup);
        centre += kOne;
    }
}
