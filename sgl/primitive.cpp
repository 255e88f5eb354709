#include "sgl/primitive.h"

#include "sgl/line.h"
#include "sgl/polygon.h"
#include "sgl/span.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>
#if SGL_WIDE_VECTORS
#include <immintrin.h>
#endif

void (*SglPrimitiveHook)() = nullptr;

namespace
{
const CFixed kZero;
const CFixed kOne = CFixed::FromInt(1);
const CFixed kHalf = CFixed::FromRaw(int64_t{1} << 31);
// 25/12: line widths scale with the surface width.
constexpr int64_t kLineWidthScale = kSglLineWidthScaleRaw;

// Fixed storage of one clipper: the vertex pool, two vertex lists used in
// turn, and the screen parts handed to the rasteriser.
struct ClipStorage
{
    SglVertex pool[kSglClipPoolSize];
    bool screenReady[kSglClipPoolSize];
    SglVertex* lists[2][kSglClipListSize];
    const SglScreenVertex* output[kSglClipListSize];
};
ClipStorage g_polygonClip;
ClipStorage g_wideLineClip;

// A CFixed as a 17.15 number: shifted right by 17 toward zero, low 32 bits.
inline int32_t ToFifteen(CFixed v)
{
    return static_cast<int32_t>(FixedShiftRight(v, 17).raw);
}

uint8_t OutcodeOf(const SglVertex& v, int skipAxis = -1)
{
    uint8_t code = 0;
    const CFixed w = v.w;
    const CFixed minusW = -w;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (axis == skipAxis)
            continue;
        if (v.position[axis] < minusW)
            code |= static_cast<uint8_t>(1 << (2 * axis));
        if (v.position[axis] > w)
            code |= static_cast<uint8_t>(2 << (2 * axis));
    }
    return code;
}

// The width of a line end in 17.15 pixels.
inline int32_t EndWidth(const SglScreenVertex& v, CFixed lineWidth, int32_t surfaceWidth)
{
    const CFixed scale = CFixed::FromRaw(kLineWidthScale * surfaceWidth);
    return ToFifteen((lineWidth * v.invW) * scale);
}

// Hands a segment with the widths of its ends to the line rasteriser.
inline void DrawSegment(SglSurface* s, const SglScreenVertex& a, const SglScreenVertex& b, int32_t wA, int32_t wB,
                        bool wide, bool secondOutside)
{
    if (wide)
        SglRasterizeWideLine(s, a, b, wA, wB, secondOutside);
    else
        SglRasterizeLine(s, a, b, wA, wB);
    if (SglPrimitiveHook)
        SglPrimitiveHook();
}

// Hands a segment to the line rasteriser with the widths of its ends.
inline void RasterizeSegment(SglSurface* s, const SglScreenVertex& a, const SglScreenVertex& b, bool wide,
                             bool secondOutside)
{
    const CFixed lineWidth = g_sglContext.lineWidth;
    int32_t wA = 0, wB = 0;   // thin lines: every product is 0
    if (lineWidth.raw != 0)
    {
        wA = EndWidth(a, lineWidth, s->width);
        wB = EndWidth(b, lineWidth, s->width);
    }
    DrawSegment(s, a, b, wA, wB, wide, secondOutside);
}

// Hands the clipped result to the rasteriser: fewer than two vertices draw
// nothing, two a line, more a polygon.
void Rasterize(const SglScreenVertex* const* out, int count, bool wide, bool secondOutside)
{
    SglSurface* s = g_sglContext.surface;
    if (count < 2)
        return;
    if (count == 2)
    {
        RasterizeSegment(s, *out[0], *out[1], wide, secondOutside);
        return;
    }
    if (count > 255)
        return;   // the rasteriser takes at most 255 vertices
    SglRasterizePolygon(s, static_cast<uint8_t>(count), out);
    if (SglPrimitiveHook)
        SglPrimitiveHook();
}

// The point where the edge from the inside vertex to the outside one meets
// the plane of an outcode bit.
void ClipEdge(const SglVertex& in, const SglVertex& out, int bit, SglVertex& made)
{
    const int axis = bit / 2;
    const bool plus = (bit & 1) != 0;
    auto distance = [&](const SglVertex& v) {
        return plus ? v.w - v.position[axis] : v.w + v.position[axis];
    };
    const CFixed dIn = distance(in);
    const CFixed dOut = distance(out);
    CFixed t = dIn / (dIn - dOut);
    t = std::clamp(t, kZero, kOne);
    auto lerp = [&](CFixed a, CFixed b) {
        return a + t * (b - a);
    };
    made = SglVertex{};
    made.w = lerp(in.w, out.w);
    for (int k = 0; k < 3; ++k)
        made.position[k] = k == axis ? (plus ? made.w : -made.w) : lerp(in.position[k], out.position[k]);
    for (int k = 0; k < 4; ++k)
        made.rgba[k] = lerp(in.rgba[k], out.rgba[k]);
    for (int k = 0; k < 2; ++k)
        made.st[k] = lerp(in.st[k], out.st[k]);
    made.outcode = OutcodeOf(made, axis);
    made.transformed = 1;
}

void Clip(ClipStorage& st, uint8_t orCode, int count, SglVertex* const* given, bool wide)
{
    if (count < 2 || !g_sglContext.surface)
        return;
    const bool secondOutside = wide && given[1]->outcode != 0;
    if (orCode == 0)
    {
        for (int i = 0; i < count; ++i)
            st.output[i] = &given[i]->screen;
        Rasterize(st.output, count, wide, secondOutside);
        return;
    }
    if (count > kSglClipPoolSize || count > kSglClipListSize)
        return;

    // Copies of the given vertices, then one plane after another.
    int used = 0;
    for (int i = 0; i < count; ++i)
    {
        st.pool[used] = *given[i];
        st.screenReady[used] = given[i]->outcode == 0;
        st.lists[0][i] = &st.pool[used];
        ++used;
    }
    int n = count;
    int current = 0;
    static const int kPlaneOrder[6] = {4, 5, 2, 3, 0, 1};
    for (int bit : kPlaneOrder)
    {
        const uint8_t mask = static_cast<uint8_t>(1 << bit);
        if (!(orCode & mask))
            continue;
        SglVertex* const* in = st.lists[current];
        SglVertex** out = st.lists[1 - current];
        int m = 0;
        // A primitive that would outgrow the fixed storage is not drawn.
        auto emit = [&](SglVertex* v) {
            if (m >= kSglClipListSize)
                return false;
            out[m++] = v;
            return true;
        };
        // A segment meets the plane on its one edge twice, from the same
        // inside and outside vertex: the point made first serves again.
        const SglVertex* lastInside = nullptr;
        const SglVertex* lastOutside = nullptr;
        SglVertex* lastMade = nullptr;
        auto intersect = [&](const SglVertex* inside, const SglVertex* outside) -> SglVertex* {
            if (inside == lastInside && outside == lastOutside)
                return lastMade;
            if (used >= kSglClipPoolSize)
                return nullptr;
            SglVertex& made = st.pool[used];
            ClipEdge(*inside, *outside, bit, made);
            st.screenReady[used] = false;
            ++used;
            lastInside = inside;
            lastOutside = outside;
            lastMade = &made;
            return &made;
        };
        for (int i = 0; i < n; ++i)
        {
            SglVertex* cur = in[i];
            SglVertex* prev = in[(i + n - 1) % n];
            const bool curInside = !(cur->outcode & mask);
            const bool prevInside = !(prev->outcode & mask);
            bool ok = true;
            if (curInside && !prevInside)
            {
                SglVertex* made = intersect(cur, prev);
                ok = made && emit(made) && emit(cur);
            }
            else if (curInside)
            {
                ok = emit(cur);
            }
            else if (prevInside)
            {
                SglVertex* made = intersect(prev, cur);
                ok = made && emit(made);
            }
            if (!ok)
                return;
        }
        if (m == 0)
            return;   // nothing of the primitive is left
        n = m;
        current = 1 - current;
    }

    // Screen parts of the survivors. A vertex the clipper made is finished
    // here if no plane finished it (rounding can leave it a hair outside a
    // plane it was never clipped against).
    int outCount = 0;
    for (int i = 0; i < n; ++i)
    {
        SglVertex* v = st.lists[current][i];
        const auto index = static_cast<size_t>(v - st.pool);
        if (!st.screenReady[index])
        {
            SglFinishVertex(*v);
            st.screenReady[index] = true;
        }
        if (count == 2 && outCount > 0 && v->screen.winX == st.output[outCount - 1]->winX &&
            v->screen.winY == st.output[outCount - 1]->winY)
            continue;
        st.output[outCount++] = &v->screen;
    }
    Rasterize(st.output, count == 2 ? std::min(outCount, 2) : outCount, wide, secondOutside);
}

// Sends the primitive of these batch vertices to the clipper.
void SendPrimitive(std::initializer_list<int> indices, bool wide)
{
    SglContext& c = g_sglContext;
    SglVertex* vertices[4];
    uint8_t orCode = 0;
    int count = 0;
    for (int k : indices)
    {
        vertices[count++] = &c.vertices[k];
        orCode |= c.vertices[k].outcode;
    }
    if (wide)
        SglClipWideLine(orCode, vertices);
    else
        SglClipPolygon(orCode, count, vertices);
}

// Sends the segment between batch vertices i and k; a segment wholly inside
// the view volume goes straight to the line rasteriser, as the clipper would
// send it.
inline void SendSegment(int i, int k, bool wide)
{
    const SglContext& c = g_sglContext;
    const SglVertex& a = c.vertices[i];
    const SglVertex& b = c.vertices[k];
    if ((a.outcode | b.outcode) != 0 || !c.surface) [[unlikely]]
    {
        SendPrimitive({i, k}, wide);
        return;
    }
    RasterizeSegment(c.surface, a.screen, b.screen, wide, /*secondOutside=*/false);
}

// The segments of a strip. Where consecutive segments lie inside the view
// volume the width of their shared end is worked out once. kAllInside: every
// vertex of the batch lies inside and there is a surface, so no segment is
// tested.
template <bool kAllInside>
void AssembleStrip(int n, bool wide)
{
    const SglContext& c = g_sglContext;
    SglSurface* s = c.surface;
    int32_t width = 0;     // of the end of the segment drawn before
    bool known = false;    // that segment was inside and width is its end's
    for (int i = 1; i < n; ++i)
    {
        const SglVertex& a = c.vertices[i - 1];
        const SglVertex& b = c.vertices[i];
        if (!kAllInside && ((a.outcode | b.outcode) != 0 || !s)) [[unlikely]]
        {
            SendPrimitive({i - 1, i}, wide);
            known = false;
            continue;
        }
        const CFixed lineWidth = c.lineWidth;
        int32_t wA = 0, wB = 0;   // thin lines: every product is 0
        if (lineWidth.raw != 0)
        {
            wA = known ? width : EndWidth(a.screen, lineWidth, s->width);
            wB = EndWidth(b.screen, lineWidth, s->width);
        }
        width = wB;
        known = true;
        DrawSegment(s, a.screen, b.screen, wA, wB, wide, /*secondOutside=*/false);
    }
}

// The outcodes of a batch's vertices: all of them ANDed and ORed.
struct BatchCodes
{
    uint8_t all = 0x3F;
    uint8_t any = 0;

    void Add(uint8_t code)
    {
        all &= code;
        any |= code;
    }
};

// The screen parts of the batch's vertices in order, as a polygon inside the
// view volume goes to the rasteriser.
template <size_t... k>
constexpr std::array<const SglScreenVertex*, kSglMaxBatch> BatchScreens(std::index_sequence<k...>)
{
    return {&g_sglContext.vertices[k].screen...};
}
constexpr std::array<const SglScreenVertex*, kSglMaxBatch> kBatchScreens =
    BatchScreens(std::make_index_sequence<kSglMaxBatch>());

// The primitives of the batch for the current mode; any is the OR of the
// batch's outcodes.
void Assemble(int n, uint8_t any)
{
    SglContext& c = g_sglContext;
    switch (c.primitiveMode)
    {
    case GL_LINES:
        for (int i = 0; i + 1 < n; i += 2)
            SendSegment(i, i + 1, false);
        break;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:   // drawn as a strip: the closing segment is not drawn
    case SGL_WIDE_LINE_STRIP:
    {
        const bool wide = c.primitiveMode == SGL_WIDE_LINE_STRIP;
        if (any == 0 && c.surface)
            AssembleStrip<true>(n, wide);
        else
            AssembleStrip<false>(n, wide);
        break;
    }
    case GL_TRIANGLES:
        for (int i = 0; i + 2 < n; i += 3)
            SendPrimitive({i, i + 1, i + 2}, false);
        break;
    case GL_TRIANGLE_STRIP:
        if (n >= 3)
            SendPrimitive({0, 1, 2}, false);
        for (int i = 3; i < n; ++i)
        {
            // Every other triangle swaps its first two vertices so the strip
            // keeps one winding.
            if (i & 1)
                SendPrimitive({i - 1, i - 2, i}, false);
            else
                SendPrimitive({i - 2, i - 1, i}, false);
        }
        break;
    case GL_TRIANGLE_FAN:
        for (int i = 1; i + 1 < n; ++i)
            SendPrimitive({0, i, i + 1}, false);
        break;
    case GL_QUADS:
        for (int i = 0; i + 3 < n; i += 4)
            SendPrimitive({i, i + 1, i + 2, i + 3}, false);
        break;
    case GL_QUAD_STRIP:
        if (n >= 4)
            SendPrimitive({0, 1, 3, 2}, false);
        for (int i = 4; i + 1 < n; i += 2)
            SendPrimitive({i - 2, i - 1, i + 1, i}, false);
        break;
    case GL_POLYGON:
        // A polygon inside the view volume goes straight to the rasteriser,
        // as the clipper would send it.
        if (n >= 3 && any == 0 && c.surface)
        {
            SglRasterizePolygon(c.surface, static_cast<uint8_t>(n), kBatchScreens.data());
            if (SglPrimitiveHook)
                SglPrimitiveHook();
        }
        else if (n >= 3)
        {
            uint8_t orCode = 0;
            for (int i = 0; i < n; ++i)
                orCode |= c.vertices[i].outcode;
            SglClipPolygon(orCode, n, c.vertexPtrs);
        }
        break;
    default:
        break;
    }
}

// After a full batch: the vertices the next batch needs move to the front.
int CarryOver(int n)
{
    SglContext& c = g_sglContext;
    SglVertex* v = c.vertices;
    auto keep = [&](std::initializer_list<int> from) {
        SglVertex saved[4];
        int k = 0;
        for (int i : from)
            saved[k++] = v[i];
        for (int i = 0; i < k; ++i)
            v[i] = saved[i];
        return k;
    };
    switch (c.primitiveMode)
    {
    case GL_LINES:
        return (n & 1) ? keep({n - 1}) : 0;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
    case SGL_WIDE_LINE_STRIP:
        return n >= 2 ? keep({n - 1}) : 0;
    case GL_TRIANGLES:
    {
        const int rest = n % 3;
        return rest == 2 ? keep({n - 2, n - 1}) : rest == 1 ? keep({n - 1}) : 0;
    }
    case GL_TRIANGLE_STRIP:
        if (n < 3)
            return 0;
        return (n & 1) ? keep({n - 1, n - 2}) : keep({n - 2, n - 1});
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        return n >= 3 ? keep({0, n - 1}) : 0;
    case GL_QUADS:
    {
        const int rest = n % 4;
        if (rest == 3)
            return keep({n - 3, n - 2, n - 1});
        return rest == 2 ? keep({n - 2, n - 1}) : rest == 1 ? keep({n - 1}) : 0;
    }
    case GL_QUAD_STRIP:
    {
        if (n < 4)
            return 0;
        const int lastPair = (n & 1) ? n - 3 : n - 2;   // an unpaired last vertex is not used
        return keep({lastPair, lastPair + 1});
    }
    default:
        return 0;
    }
}

// What finishing a vertex reads besides the vertex itself; the same for a
// whole batch, and kept from one flush to the next while the viewport, the
// surface height and the texture stay (CurrentFinish).
constexpr uint32_t kViewportSmallLimit = uint32_t{1} << 20;

struct FinishSetup
{
    int32_t viewport[4];
    int64_t heightFifteen;       // the surface height in 17.15
    const SglTexLevel* level;    // level 0 of the bound texture when texturing, else null
    // Offsets and sizes of the viewport all in 0 .. 2^20: a vertex inside
    // the view volume then maps to a non-negative window position that
    // fits 64 bits without the products' overflow test.
    bool viewportSmall;
    // For the finish in vector lanes, x and y of two vertices side by side
    // (lanes x, y, x, y): the viewport's sizes, its offsets as CFixed, in
    // 32-bit lanes the surface height in 17.15 plus 1 where each half's winY
    // lands, and 1/2 as CFixed.
    alignas(32) int64_t laneSizes[4];
    alignas(32) int64_t laneOffsets[4];
    alignas(32) int32_t laneTop[8];
    alignas(32) int64_t laneHalf[4];

    static FinishSetup Now()
    {
        const SglContext& c = g_sglContext;
        const SglSurface* s = c.surface;
        FinishSetup f;
        for (int i = 0; i < 4; ++i)
            f.viewport[i] = c.viewport[i];
        f.heightFifteen = (s ? int64_t{s->height} : 0) * 32768;
        f.level = LevelOf(s);
        f.viewportSmall = std::all_of(f.viewport, f.viewport + 4,
                                      [](int32_t v) { return static_cast<uint32_t>(v) <= kViewportSmallLimit; });
        const auto top = static_cast<int32_t>(f.heightFifteen + 1);
        for (int k = 0; k < 4; ++k)
        {
            f.laneSizes[k] = f.viewport[2 + (k & 1)];
            f.laneOffsets[k] = int64_t{f.viewport[k & 1]} << 32;
            f.laneTop[2 * k] = 0;
            f.laneTop[2 * k + 1] = (k & 1) ? 0 : top;
            f.laneHalf[k] = kHalf.raw;
        }
        return f;
    }

    // Made from the context's present viewport and from surface s.
    bool Matches(const SglContext& c, const SglSurface* s) const
    {
        return std::memcmp(viewport, c.viewport, sizeof viewport) == 0 &&
               heightFifteen == (s ? int64_t{s->height} : 0) * 32768 && level == LevelOf(s);
    }

private:
    static const SglTexLevel* LevelOf(const SglSurface* s) { return s && s->textureEnabled ? s->level0 : nullptr; }
};

// The finish set-up of the last flush; a height no surface has until the
// first one.
FinishSetup g_finishSetup = [] {
    FinishSetup f{};
    f.heightFifteen = -1;
    return f;
}();

const FinishSetup& CurrentFinish()
{
    const SglContext& c = g_sglContext;
    if (!g_finishSetup.Matches(c, c.surface)) [[unlikely]]
        g_finishSetup = FinishSetup::Now();
    return g_finishSetup;
}

// 1 / w through double, as CFixed(1.0 / w.ToDouble()) gives it. For
// |w.raw| > 2 that is 2^64 / w.raw in one division: scaling by powers of two
// changes no rounding, and the quotient stays below 2^63, so it needs no
// saturation.
inline CFixed InverseW(CFixed w)
{
    if (CFixed::Magnitude(w.raw) <= 2)
        return w.raw == 0 ? kZero : CFixed(1.0 / w.ToDouble());
    return CFixed::FromRaw(static_cast<int64_t>(18446744073709551616.0 / static_cast<double>(w.raw)));
}

// A clip coordinate times 1/w, halved, plus 1/2. On a vertex inside the view
// volume |c| <= |w| and invW.raw is at most about 2^64 / |w.raw|, so the
// product stays near 2^64 and cannot overflow: it is truncated once by 2^33,
// as truncating by 2^32 and then halving would give.
inline CFixed UnitCoordinateInside(CFixed c, CFixed invW)
{
    const __int128 product = static_cast<__int128>(c.raw) * invW.raw;
    const auto high = static_cast<int64_t>(static_cast<unsigned __int128>(product) >> 64);
    const uint64_t bias = static_cast<uint64_t>(high >> 63) >> 31;   // 2^33 - 1 when negative
    return CFixed::FromRaw(static_cast<int64_t>((product + bias) >> 33)) + kHalf;
}

// The screen part of a vertex. Depth is not worked out: nothing reads it
// (there is no depth buffer). kInside: the vertex lies inside the view
// volume (outcode 0), which bounds its products.
template <bool kInside>
inline void FinishVertex(SglVertex& v, const FinishSetup& f)
{
    CFixed invW;
    CFixed px, py;
    if constexpr (kInside)
    {
        invW = InverseW(v.w);
        // Keeps invW one 64-bit value: without it the compiler carries both
        // ways of working it out as 128-bit numbers and multiplies in full.
        asm("" : "+r"(invW.raw));
        px = UnitCoordinateInside(v.position[0], invW);
        py = UnitCoordinateInside(v.position[1], invW);
    }
    else
    {
        if (v.w == kOne)
            invW = kOne;
        else if (v.w != kZero)
            invW = CFixed(1.0 / v.w.ToDouble());   // kOne / v.w: the quotient through double
        px = FixedShiftRight(v.position[0] * invW, 1) + kHalf;
        py = FixedShiftRight(v.position[1] * invW, 1) + kHalf;
    }
    SglScreenVertex& out = v.screen;
    if (kInside && f.viewportSmall)
    {
        // 0 <= px, py <= 2^32 + 1 inside the view volume (|c| <= |w|, 1/w
        // truncated), so the products are exact and the sums non-negative:
        // the shift toward zero is a plain shift.
        const int64_t x = px.raw * f.viewport[2] + (int64_t{f.viewport[0]} << 32);
        const int64_t y = py.raw * f.viewport[3] + (int64_t{f.viewport[1]} << 32);
        out.winX = static_cast<int32_t>(x >> 17);
        out.winY = static_cast<int32_t>(f.heightFifteen - static_cast<int32_t>(y >> 17));
    }
    else
    {
        const CFixed x = px.MulInt(f.viewport[2]) + CFixed::FromInt(f.viewport[0]);
        const CFixed y = py.MulInt(f.viewport[3]) + CFixed::FromInt(f.viewport[1]);
        out.winX = ToFifteen(x);
        out.winY = static_cast<int32_t>(f.heightFifteen - ToFifteen(y));
    }
    out.invW = invW;
    // A stored vertex took its 17.15 colour from the context with its colour;
    // a vertex the clipper made has only the blended colour.
    if constexpr (!kInside)
    {
        out.colR = SglColorFifteen(v.rgba[0]);
        out.colG = SglColorFifteen(v.rgba[1]);
        out.colB = SglColorFifteen(v.rgba[2]);
        out.colA = SglColorFifteen(v.rgba[3]);
    }
    out.texS = 0;
    out.texT = 0;
    if (f.level)
    {
        out.texS = static_cast<int32_t>(static_cast<uint32_t>(ToFifteen(v.st[0])) << f.level->log2Width);
        out.texT = static_cast<int32_t>(static_cast<uint32_t>(ToFifteen(v.st[1])) << f.level->log2Height);
    }
}

// The batch's count, and with it where the vertices waiting for their
// attributes begin.
inline void SetBatchCount(SglContext& c, int count)
{
    c.vertexCount = count;
    c.attributesFrom = count;
}

// A full batch is flushed; a batch that could not be flushed (or a count out
// of range) is dropped. Out of line: storing a vertex then calls nothing.
[[gnu::noinline]] void MakeRoomInBatch()
{
    SglContext& c = g_sglContext;
    if (c.vertexCount >= kSglMaxBatch)
        SglFlushVertices(false);
    if (c.vertexCount < 0 || c.vertexCount >= kSglMaxBatch)
        SetBatchCount(c, 0);
}

// Only the position is stored: the colour and texture coordinates are the
// same for most of a batch and are filled in when it is flushed or before
// they change (SglFillVertexAttributes), so that storing a vertex neither
// reads nor copies them.
inline void StoreVertex(CFixed x, CFixed y, CFixed z)
{
    SglContext& c = g_sglContext;
    if (static_cast<uint32_t>(c.vertexCount) >= kSglMaxBatch) [[unlikely]]
        MakeRoomInBatch();
    // Written through the batch's array with the index, not through a
    // pointer: the compiler then sees that the stores stay inside the batch
    // and keeps the count and the caller's own values in registers.
    const int i = c.vertexCount;
    c.vertices[i].position[0] = x;
    c.vertices[i].position[1] = y;
    c.vertices[i].position[2] = z;
    c.vertices[i].w = kOne;
    c.vertices[i].outcode = 0;
    c.vertices[i].transformed = 0;
    c.vertexCount = i + 1;
}

} // namespace

void SglBegin(uint32_t mode)
{
    SglContext& c = g_sglContext;
    if (!SglHasContext() || !c.surface || c.primitiveMode != 0)
    {
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    if ((mode < GL_LINES || mode > GL_POLYGON) && mode != SGL_WIDE_LINE_STRIP)
    {
        SglSetError(GL_INVALID_ENUM);
        return;
    }
    c.primitiveMode = mode;
    SetBatchCount(c, 0);
    if (c.matricesChanged)
    {
        c.matricesChanged = 0;
        std::copy(c.projection, c.projection + 16, c.combined);
        SglMatrixMultiply(c.combined, c.modelview);
        c.combinedSmall = std::all_of(c.combined, c.combined + 16, CFixed::IsSmall);
        for (int i = 0; i < 4; ++i)
        {
            const int64_t x = c.combined[i].raw, y = c.combined[4 + i].raw;
            c.combinedLanes[0][i] = static_cast<int64_t>(CFixed::Magnitude(x));
            c.combinedLanes[1][i] = x >> 63;
            c.combinedLanes[2][i] = static_cast<int64_t>(CFixed::Magnitude(y));
            c.combinedLanes[3][i] = y >> 63;
            c.combinedLanes[4][i] = c.combined[12 + i].raw;
        }
    }
}

void SglVertex2(CFixed x, CFixed y)
{
    StoreVertex(x, y, kZero);
}

void SglVertex3(CFixed x, CFixed y, CFixed z)
{
    StoreVertex(x, y, z);
}

void SglEnd()
{
    SglContext& c = g_sglContext;
    if (!SglHasContext() || c.primitiveMode == 0)
    {
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    if (c.vertexCount > 0)
        SglFlushVertices(true);
    SetBatchCount(c, 0);
    c.primitiveMode = 0;
}

void SglTransformVertex(SglVertex& v)
{
    const SglContext& c = g_sglContext;
    const CFixed* m = c.combined;
    const CFixed x = v.position[0], y = v.position[1], z = v.position[2];
    // A zero z adds exactly nothing, so its column is skipped: 2-D vertices
    // never multiply by z.
    CFixed clip[4];
    auto transform = [&](auto multiply) {
        if (z.raw == 0)
        {
            for (int i = 0; i < 4; ++i)
                clip[i] = m[12 + i] + multiply(m[i], x) + multiply(m[4 + i], y);
            return;
        }
        for (int i = 0; i < 4; ++i)
            clip[i] = m[12 + i] + multiply(m[i], x) + multiply(m[4 + i], y) + multiply(m[8 + i], z);
    };
    // Small matrix entries and coordinates multiply without the overflow test.
    if (c.combinedSmall && CFixed::IsSmall(x) && CFixed::IsSmall(y) && CFixed::IsSmall(z))
        transform([](CFixed a, CFixed b) { return MulSmall(a, b); });
    else
        transform([](CFixed a, CFixed b) { return a * b; });
    v.position[0] = clip[0];
    v.position[1] = clip[1];
    v.position[2] = clip[2];
    v.w = clip[3];
    v.outcode = OutcodeOf(v);
}

void SglFinishVertex(SglVertex& v)
{
    FinishVertex<false>(v, CurrentFinish());
}

namespace
{
// SglTransformVertex for a vertex with z = 0 and small x and y under a
// matrix of small entries (the map's vertices): products without the
// overflow test and the z column skipped (it adds exactly nothing). The
// coordinates are tested small without taking magnitudes: -2^47 < v < 2^47
// exactly when v + 2^47 - 1, read unsigned, is below 2^48 - 1.
inline bool TransformFlatSmall(SglVertex& v, const CFixed* m)
{
    constexpr uint64_t kShift = CFixed::kSmallLimit - 1;
    constexpr uint64_t kRange = 2 * CFixed::kSmallLimit - 1;
    const CFixed x = v.position[0], y = v.position[1];
    if ((v.position[2].raw != 0) | (static_cast<uint64_t>(x.raw) + kShift >= kRange) |
        (static_cast<uint64_t>(y.raw) + kShift >= kRange))
        return false;
    const CFixed cx = m[12] + MulSmall(m[0], x) + MulSmall(m[4], y);
    const CFixed cy = m[13] + MulSmall(m[1], x) + MulSmall(m[5], y);
    const CFixed cz = m[14] + MulSmall(m[2], x) + MulSmall(m[6], y);
    const CFixed w = m[15] + MulSmall(m[3], x) + MulSmall(m[7], y);
    v.position[0] = cx;
    v.position[1] = cy;
    v.position[2] = cz;
    v.w = w;
    // Most vertices lie inside: with 0 <= w <= 2^62, -w <= c <= w exactly
    // when c + w, wrapped and read unsigned, is at most 2w.
    const auto uw = static_cast<uint64_t>(w.raw);
    if (uw <= uint64_t{1} << 62)
    {
        const uint64_t twoW = 2 * uw;
        if ((static_cast<uint64_t>(cx.raw) + uw <= twoW) & (static_cast<uint64_t>(cy.raw) + uw <= twoW) &
            (static_cast<uint64_t>(cz.raw) + uw <= twoW))
        {
            v.outcode = 0;
            return true;
        }
    }
    v.outcode = OutcodeOf(v);
    return true;
}
// Transforms and finishes the vertices of the batch not done yet; the AND
// of every vertex's outcode.
BatchCodes TransformBatch(SglContext& c, int n, const FinishSetup& finish)
{
    BatchCodes codes;
    for (int k = 0; k < n; ++k)
    {
        SglVertex& v = c.vertices[k];
        if (!v.transformed)
        {
            if (!c.combinedSmall || !TransformFlatSmall(v, c.combined))
                SglTransformVertex(v);
            if (v.outcode == 0)
                FinishVertex<true>(v, finish);
            v.transformed = 1;
        }
        codes.Add(v.outcode);
    }
    return codes;
}

#if SGL_WIDE_VECTORS
// MulSmall of four small values by one, the four rows in 64-bit lanes:
// magnitudes (mag, with its upper halves in magHigh, and a), multiplied
// from their 32-bit halves and floored by 2^32, then given the sign of the
// product (sign masks). With both magnitudes below 2^47 every partial sum
// stays below 2^63, and flooring the magnitude is truncating toward zero.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i MulSmallLanes(__m256i mag, __m256i magHigh, __m256i sign,
                                                                         __m256i a, __m256i aSign)
{
    const __m256i aHigh = _mm256_srli_epi64(a, 32);
    const __m256i low = _mm256_srli_epi64(_mm256_mul_epu32(mag, a), 32);
    const __m256i middle = _mm256_add_epi64(_mm256_mul_epu32(magHigh, a), _mm256_mul_epu32(mag, aHigh));
    const __m256i high = _mm256_slli_epi64(_mm256_mul_epu32(magHigh, aHigh), 32);
    const __m256i product = _mm256_add_epi64(_mm256_add_epi64(low, middle), high);
    const __m256i negative = _mm256_xor_si256(sign, aSign);
    return _mm256_sub_epi64(_mm256_xor_si256(product, negative), negative);
}

// Magnitudes and sign masks (all ones where negative) of four lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline void MagnitudeLanes(__m256i v, __m256i& mag, __m256i& sign)
{
    sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), v);
    mag = _mm256_sub_epi64(_mm256_xor_si256(v, sign), sign);
}

// What the finish in lanes reads of the viewport and surface, for x and y
// of two vertices side by side (lanes x, y, x, y). The offsets and the top
// are read from the set-up where they are used: they stay in memory rather
// than take registers that the batch's loop spills.
struct FinishLanes
{
    __m256i sizes;     // width, height
    __m256i flip;      // 32-bit lanes 0, -1 in each half
    const FinishSetup& setup;

    [[gnu::target("avx2"), gnu::always_inline]] explicit FinishLanes(const FinishSetup& f) : setup(f)
    {
        sizes = _mm256_load_si256(reinterpret_cast<const __m256i*>(f.laneSizes));
        flip = _mm256_set_epi32(0, 0, -1, 0, 0, 0, -1, 0);
    }
    // x, y as CFixed.
    [[gnu::target("avx2"), gnu::always_inline]] __m256i Offsets() const
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(setup.laneOffsets));
    }
    // 32-bit lanes 0, the surface height in 17.15 plus 1, in each half.
    [[gnu::target("avx2"), gnu::always_inline]] __m256i Top() const
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(setup.laneTop));
    }
    // 1/2 as CFixed in every lane.
    [[gnu::target("avx2"), gnu::always_inline]] __m256i Half() const
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(setup.laneHalf));
    }
};

// FinishVertex<true>'s window rows for a viewport in 0 .. 2^20
// (FinishSetup::viewportSmall), for clip x and y in lanes 0 and 1 (and 2
// and 3) under the 1/w in inv: in each half, 32-bit lanes 0 and 1 are
// winX and winY. The magnitudes of x and y times 1/w are floored by 2^32
// from 32-bit partial products: inside the view volume |c| <= w bounds them
// by about 2^32, so they come out exact modulo 2^64; halved and given the
// sign they are UnitCoordinateInside's truncation by 2^33. The window
// position then as the scalar finish has it, and winY = height - y as
// height + ~y + 1.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i WindowLanes(__m256i clip, __m256i inv,
                                                                       const FinishLanes& lanes)
{
    __m256i mag, sign;
    MagnitudeLanes(clip, mag, sign);
    const __m256i magHigh = _mm256_srli_epi64(mag, 32);
    const __m256i invHigh = _mm256_srli_epi64(inv, 32);
    const __m256i low = _mm256_srli_epi64(_mm256_mul_epu32(mag, inv), 32);
    const __m256i middle = _mm256_add_epi64(_mm256_mul_epu32(magHigh, inv), _mm256_mul_epu32(mag, invHigh));
    const __m256i high = _mm256_slli_epi64(_mm256_mul_epu32(magHigh, invHigh), 32);
    const __m256i halved = _mm256_srli_epi64(_mm256_add_epi64(_mm256_add_epi64(low, middle), high), 1);
    const __m256i unit = _mm256_add_epi64(_mm256_sub_epi64(_mm256_xor_si256(halved, sign), sign), lanes.Half());
    // 0 <= unit <= 2^32 + 1: its low half and its top bit times the size.
    const __m256i scaled =
        _mm256_add_epi64(_mm256_mul_epu32(unit, lanes.sizes),
                         _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(unit, 32), lanes.sizes), 32));
    const __m256i window = _mm256_srli_epi64(_mm256_add_epi64(scaled, lanes.Offsets()), 17);
    const __m256i rows = _mm256_shuffle_epi32(window, _MM_SHUFFLE(3, 3, 2, 0));
    return _mm256_add_epi32(_mm256_xor_si256(rows, lanes.flip), lanes.Top());
}

// The rest of FinishVertex<true> once the window rows are stored; level is
// FinishSetup::level. kColour (no texture): the vertex takes the 17.15 form
// of the context's colour with it, in one store from invW to colA.
static_assert(offsetof(SglScreenVertex, texS) == offsetof(SglScreenVertex, invW) + 8);
static_assert(offsetof(SglScreenVertex, colR) == offsetof(SglScreenVertex, invW) + 16);
template <bool kColour>
[[gnu::target("avx2"), gnu::always_inline]] inline void FinishInsideRest(SglVertex& v, CFixed invW,
                                                                         const SglTexLevel* level)
{
    SglScreenVertex& out = v.screen;
    if constexpr (kColour)
    {
        const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g_sglContext.colorFifteen));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&out.invW),
                            _mm256_set_m128i(colour, _mm_cvtsi64_si128(invW.raw)));
        return;
    }
    out.invW = invW;
    out.texS = 0;
    out.texT = 0;
    if (level)
    {
        out.texS = static_cast<int32_t>(static_cast<uint32_t>(ToFifteen(v.st[0])) << level->log2Width);
        out.texT = static_cast<int32_t>(static_cast<uint32_t>(ToFifteen(v.st[1])) << level->log2Height);
    }
}

// InverseW, kept one 64-bit value (see FinishVertex). Inside the view
// volume w is rarely negative (only where the sums wrapped), so one
// comparison sends every w up to 2 to InverseW and the rest straight to the
// division.
[[gnu::always_inline]] inline CFixed InverseWInside(CFixed w)
{
    CFixed invW;
    if (w.raw > 2) [[likely]]
        invW = CFixed::FromRaw(static_cast<int64_t>(18446744073709551616.0 / static_cast<double>(w.raw)));
    else
        invW = InverseW(w);
    asm("" : "+r"(invW.raw));
    return invW;
}

static_assert(offsetof(SglScreenVertex, winY) == offsetof(SglScreenVertex, winX) + sizeof(int32_t));

// FinishVertex<true> of one vertex, its clip position in lanes.
template <bool kColour>
[[gnu::target("avx2"), gnu::always_inline]] inline void FinishInsideLanes(SglVertex& v, __m256i clip,
                                                                          const SglTexLevel* level,
                                                                          const FinishLanes& lanes)
{
    const CFixed invW = InverseWInside(v.w);
    const __m256i rows = WindowLanes(clip, _mm256_set1_epi64x(invW.raw), lanes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v.screen.winX), _mm256_castsi256_si128(rows));
    FinishInsideRest<kColour>(v, invW, level);
}

// FinishVertex<true> of two vertices, x and y of both side by side.
template <bool kColour>
[[gnu::target("avx2"), gnu::always_inline]] inline void FinishInsidePair(SglVertex& a, __m256i clipA, SglVertex& b,
                                                                         __m256i clipB, const SglTexLevel* level,
                                                                         const FinishLanes& lanes)
{
    const CFixed invA = InverseWInside(a.w), invB = InverseWInside(b.w);
    const __m256i inv = _mm256_permute4x64_epi64(_mm256_castsi128_si256(_mm_set_epi64x(invB.raw, invA.raw)), 0x50);
    const __m256i rows = WindowLanes(_mm256_permute2x128_si256(clipA, clipB, 0x20), inv, lanes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&a.screen.winX), _mm256_castsi256_si128(rows));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&b.screen.winX), _mm256_extracti128_si256(rows, 1));
    FinishInsideRest<kColour>(a, invA, level);
    FinishInsideRest<kColour>(b, invB, level);
}

// TransformBatch with TransformFlatSmall's vertices done in 256-bit lanes:
// the clip x, y, z and w of a vertex side by side, from combinedLanes, the
// outcode from two lane comparisons with -w and +w, and with a viewport in
// 0 .. 2^20 the finish of the vertices inside in lanes too, two at a time
// (a vertex waits for the next one inside). kColour: there is no texture,
// and the vertices not transformed yet were all stored since the colour was
// last set; those inside take its 17.15 form as they finish (what the
// rasterisers read of them), the rest of their attributes is still to be
// filled in.
template <bool kColour>
[[gnu::target("avx2")]] BatchCodes TransformBatchWide(SglContext& c, int n, const FinishSetup& finish)
{
    const auto load = [&](int k) __attribute__((target("avx2"), always_inline)) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.combinedLanes[k]));
    };
    // The signs and the translation are read where they are used, so that
    // they stay in memory rather than take registers that the loop spills.
    const __m256i magX = load(0), magY = load(2);
    const __m256i highX = _mm256_srli_epi64(magX, 32), highY = _mm256_srli_epi64(magY, 32);
    // Set where a given x or y is not small or z is not 0.
    const __m256i notFlatSmall = _mm256_set_epi64x(0, -1, -static_cast<int64_t>(CFixed::kSmallLimit),
                                                   -static_cast<int64_t>(CFixed::kSmallLimit));
    const FinishLanes lanes(finish);
    // Read once: the compiler cannot tell that the vertex stores leave them.
    const bool viewportSmall = finish.viewportSmall;
    const SglTexLevel* const level = finish.level;
    // Bits 0..2 of a lane mask spread to bits 0, 2 and 4 of an outcode.
    static constexpr uint8_t kSpread[8] = {0, 1, 4, 5, 16, 17, 20, 21};
    // Inside, its finish waiting for a second one; its clip position is read
    // back from the vertex.
    SglVertex* waiting = nullptr;
    const auto clipOf = [&](const SglVertex* v) __attribute__((target("avx2"), always_inline)) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v->position));
    };
    // The finish of a vertex inside outside the lanes.
    const auto finishAlone = [&](SglVertex& v) {
        FinishVertex<true>(v, finish);
        if constexpr (kColour)
            std::memcpy(&v.screen.colR, c.colorFifteen, sizeof c.colorFifteen);
    };
    BatchCodes codes;
    for (int k = 0; k < n; ++k)
    {
        SglVertex& v = c.vertices[k];
        if (!v.transformed)
        {
            // position[0..2] and w lie side by side.
            static_assert(offsetof(SglVertex, w) == offsetof(SglVertex, position) + 3 * sizeof(CFixed));
            __m256i given, givenMag, givenSign;
            given = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.position));
            MagnitudeLanes(given, givenMag, givenSign);
            if (!_mm256_testz_si256(givenMag, notFlatSmall)) [[unlikely]]
            {
                SglTransformVertex(v);
                if (v.outcode == 0)
                    finishAlone(v);
            }
            else
            {
                const __m256i ax = _mm256_permute4x64_epi64(givenMag, 0x00);
                const __m256i sx = _mm256_permute4x64_epi64(givenSign, 0x00);
                const __m256i ay = _mm256_permute4x64_epi64(givenMag, 0x55);
                const __m256i sy = _mm256_permute4x64_epi64(givenSign, 0x55);
                const __m256i clip =
                    _mm256_add_epi64(_mm256_add_epi64(load(4), MulSmallLanes(magX, highX, load(1), ax, sx)),
                                     MulSmallLanes(magY, highY, load(3), ay, sy));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(v.position), clip);
                const __m256i w = _mm256_permute4x64_epi64(clip, 0xFF);
                const __m256i above = _mm256_cmpgt_epi64(clip, w);
                const __m256i below = _mm256_cmpgt_epi64(_mm256_sub_epi64(_mm256_setzero_si256(), w), clip);
                // Lane 3 compares w with itself: its "below" is set for a negative w.
                const int out = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(above, below))) & 7;
                v.outcode = 0;
                if (out != 0) [[unlikely]]
                {
                    v.outcode = static_cast<uint8_t>(kSpread[_mm256_movemask_pd(_mm256_castsi256_pd(below)) & 7] |
                                                     kSpread[_mm256_movemask_pd(_mm256_castsi256_pd(above)) & 7] << 1);
                }
                else if (!viewportSmall) [[unlikely]]
                {
                    finishAlone(v);
                }
                else if (waiting)
                {
                    FinishInsidePair<kColour>(*waiting, clipOf(waiting), v, clip, level, lanes);
                    waiting = nullptr;
                }
                else
                {
                    waiting = &v;
                }
            }
            v.transformed = 1;
        }
        codes.Add(v.outcode);
    }
    if (waiting)
        FinishInsideLanes<kColour>(*waiting, clipOf(waiting), level, lanes);
    return codes;
}
#endif
} // namespace

[[gnu::noinline]] void SglFillVertexAttributes()
{
    SglContext& c = g_sglContext;
    const int end = std::min(c.vertexCount, kSglMaxBatch);
    // The vertex holds them side by side from its 17.15 colour on: one copy
    // a vertex from a block read once.
    static_assert(offsetof(SglVertex, rgba) == offsetof(SglVertex, screen) + offsetof(SglScreenVertex, colR) + 16);
    static_assert(offsetof(SglVertex, st) == offsetof(SglVertex, rgba) + 32);
    struct
    {
        int32_t colorFifteen[4];
        CFixed rgba[4];
        CFixed st[2];
    } block;
    static_assert(sizeof block == 64);
    std::memcpy(block.colorFifteen, c.colorFifteen, sizeof block.colorFifteen);
    std::memcpy(block.rgba, c.color, sizeof block.rgba);
    std::memcpy(block.st, c.texCoord, sizeof block.st);
    for (int i = std::max(c.attributesFrom, 0); i < end; ++i)
        std::memcpy(&c.vertices[i].screen.colR, &block, sizeof block);
    c.attributesFrom = std::max(end, 0);
}

void SglFlushVertices(bool final)
{
    SglContext& c = g_sglContext;
    if (!c.surface || c.vertexCount <= 0)
    {
        SetBatchCount(c, 0);
        return;
    }
    const int n = std::min(c.vertexCount, kSglMaxBatch);
    const FinishSetup& finish = CurrentFinish();
#if SGL_WIDE_VECTORS
    // In lanes, a batch whose vertices not transformed yet all wait for
    // their attributes (no colour was set between them) and that has no
    // texture gives them only the colour's 17.15 form as it transforms them;
    // the rest of their attributes is filled in below only for the clipper or
    // the vertices kept for the next batch.
    const bool wide = g_sglWideVectors && c.combinedSmall;
    const int from = c.attributesFrom;
    const bool colourOnly =
        wide && !finish.level && from <= n && (from == 0 || c.vertices[from - 1].transformed);
    if (!colourOnly)
        SglSettleVertexAttributes();
    const BatchCodes codes = colourOnly ? TransformBatchWide<true>(c, n, finish)
                             : wide     ? TransformBatchWide<false>(c, n, finish)
                                        : TransformBatch(c, n, finish);
#else
    SglSettleVertexAttributes();
    const BatchCodes codes = TransformBatch(c, n, finish);
#endif
    // A batch wholly outside one plane draws nothing.
    if (final && codes.all != 0)
    {
        SetBatchCount(c, 0);
        return;
    }
    if (!final || codes.any != 0)
        SglSettleVertexAttributes();
    if (codes.all == 0)
        Assemble(n, codes.any);
    SetBatchCount(c, final ? 0 : CarryOver(n));
}

void SglClipPolygon(uint8_t orCode, int count, SglVertex* const* vertices)
{
    Clip(g_polygonClip, orCode, count, vertices, /*wide=*/false);
}

void SglClipWideLine(uint8_t orCode, SglVertex* const* vertices)
{
    Clip(g_wideLineClip, orCode, 2, vertices, /*wide=*/true);
}
