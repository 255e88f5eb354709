// Shading of one horizontal span: texel fetch from the bound texture and the
// four span writers (untextured or textured, one colour or stepped colour),
// each in the two blend modes the renderer uses: replace, and blending with
// the source alpha. Every colour operation is a lookup in SglColorTables.
//
// Values called 17.15 are 32-bit numbers with 15 fraction bits; an 8-bit
// colour component of such a value v is (v >> 15) & 0xFF. Texel coordinates
// are in texels of level 0 of the bound texture and always wrap.
// Main thread only: the texel buffer and the dither row are shared.
//
// Speed (the pixel rules are fixed: every faster path gives the same bits).
// RGB565 textures under a white colour skip the texel buffer: nearest copies
// texels, eight a step in 256-bit lanes with AVX2, each gathered as the even
// texel pair that holds it; bilinear works on the 5-6-5 fields, eight pixels
// per step. Bilinear ARGB4444 and luminance-alpha 4-4 spans (icons and text)
// skip it under any colour, flat or stepping: eight pixels a step, nibbles
// lerped in 16-bit lanes, modulated and blended in lanes, in 256-bit lanes with
// gathered texel pairs where the processor has AVX2. Bilinear RGB565 and
// replacing Gouraud spans use 256-bit lanes (gathered texel pairs) when the
// processor has AVX2, chosen at run time; SglUseWideVectors(false) keeps them
// to SSE2, which the tests use to check both ways. Blended one-colour spans
// blend eight pixels at a time, the last ones as an overlapping group at
// opacity 0 for the pixels done. Bilinear sampling rounds (weights in 1/256),
// four channels per 64-bit multiply. Span steps divide through exact
// reciprocals of the span length (count_divide.h). A surface without a texel
// buffer (its allocation failed) draws no textured spans.
#pragma once

#include "core/fixed.h"
#include "gui/color_tables.h"
#include "sgl/blend.h"
#include "sgl/count_divide.h"
#include "sgl/surface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The attributes at one end of a span.
struct SglSpanEnd
{
    int32_t r = 0;   // 17.15, 0..255
    int32_t g = 0;
    int32_t b = 0;
    int32_t a = 0;
    int32_t s = 0;   // 17.15 texels
    int32_t t = 0;
    CFixed invW;     // 1/w, s/w and t/w for perspective-correct ends
    CFixed sw;
    CFixed tw;
};

// A value that the caller has just stored, read on its own. The compiler
// would copy a struct's fields in loads wider than the stores that wrote
// them, and such a load waits until those stores reach the cache.
template <typename T>
    requires std::is_integral_v<T>
[[gnu::always_inline]] inline T SglFreshValue(const T& v)
{
    T r = v;
    asm("" : "+r"(r));
    return r;
}
[[gnu::always_inline]] inline CFixed SglFreshValue(const CFixed& v)
{
    int64_t r = v.raw;
    asm("" : "+r"(r));
    return CFixed::FromRaw(r);
}

// A copy of span ends just written, field by field (SglFreshValue).
[[gnu::always_inline]] inline SglSpanEnd SglFreshSpanEnd(const SglSpanEnd& e)
{
    SglSpanEnd c;
    c.r = SglFreshValue(e.r);
    c.g = SglFreshValue(e.g);
    c.b = SglFreshValue(e.b);
    c.a = SglFreshValue(e.a);
    c.s = SglFreshValue(e.s);
    c.t = SglFreshValue(e.t);
    c.invW = SglFreshValue(e.invW);
    c.sw = SglFreshValue(e.sw);
    c.tw = SglFreshValue(e.tw);
    return c;
}

// Start values or per-pixel steps of a span, all 17.15.
struct SglSpanValues
{
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    int32_t a = 0;
    int32_t s = 0;
    int32_t t = 0;
};

// True when the surface blends with the source alpha; otherwise it replaces.
inline bool SglBlendsAlpha(const SglSurface* s)
{
    return (s->blendMode & kSglBlendOn) && (s->blendMode & 7) == kSglBlendAlpha;
}

// The pixel that a one-colour span of colour (r, g, b) and alpha a writes
// over dst at column x of row y: the colour when the surface replaces or a
// is 255, dst when a is 0, otherwise the dithered colour blended over dst.
inline uint16_t SglFlatPixel(const SglSurface* s, uint16_t dst, int32_t x, int32_t y, uint8_t r, uint8_t g,
                             uint8_t b, uint8_t a)
{
    if (!SglBlendsAlpha(s) || a == 255)
        return PackRgb565(r, g, b);
    if (a == 0)
        return dst;
    const uint8_t* bias = SglColorTables::bias[SglColorTables::DitherOffset(x, y) / 2];
    return SglBlendPixel(dst, bias[r], bias[g], bias[b], a);
}

// Sets count pixels (1 or more) to one value: eight at a time, the last
// eight overlapping the ones before; short runs in two overlapping stores.
[[gnu::always_inline]] inline void SglFillPixels(uint16_t* pixels, int64_t count, uint16_t value)
{
    if (count >= 8)
    {
#if defined(__SSE2__)
        const __m128i v = _mm_set1_epi16(static_cast<short>(value));
        for (int64_t i = 0; i < count - 8; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + count - 8), v);
#else
        std::fill(pixels, pixels + count, value);
#endif
        return;
    }
    const uint64_t four = value * uint64_t{0x0001000100010001};
    if (count >= 4)
    {
        std::memcpy(pixels, &four, 8);
        std::memcpy(pixels + count - 4, &four, 8);
    }
    else if (count >= 2)
    {
        std::memcpy(pixels, &four, 4);
        std::memcpy(pixels + count - 2, &four, 4);
    }
    else
    {
        pixels[0] = value;
    }
}

// The per-pixel colour steps of a span of count pixels (1 or more) whose
// first pixel has the colour (r, g, b, a) of from and whose last has to's,
// all 17.15: each difference over count - 1 (over 1 for a single pixel),
// truncated. Returns whether the colour counts as one: it changes by less
// than one unit over the whole span, and the first pixel's colour is drawn.
[[gnu::always_inline]] inline bool SglSpanColourSteps(int32_t count, const SglSpanValues& from,
                                                      const SglSpanValues& to, SglSpanValues& step)
{
    const int32_t n = count >= 2 ? count - 1 : 1;
    auto stepOf = [n](int32_t a, int32_t b) {
        return a == b ? 0 : static_cast<int32_t>(SglDivideByCount(int64_t{b} - a, n));
    };
    step.r = stepOf(from.r, to.r);
    step.g = stepOf(from.g, to.g);
    step.b = stepOf(from.b, to.b);
    step.a = stepOf(from.a, to.a);
    auto negligible = [n](int32_t d) {
        return (d < 0 ? -int64_t{d} : int64_t{d}) * n < 0x8000;
    };
    return negligible(step.r) && negligible(step.g) && negligible(step.b) && negligible(step.a);
}

// Shades count pixels of row y from column x; start and end are the
// attributes at the first and the last pixel. Sets the dither row and hands
// the span to one of the four writers. A span that does not lie wholly on the
// surface, or on a row without pixels, is not drawn; nor is a textured span
// when the surface has no texel buffer.
void SglShadeSpan(SglSurface* surface, int32_t count, int32_t x, int32_t y, const SglSpanEnd& start,
                  const SglSpanEnd& end);

// Fills texel buffer entries 0..count-1 (blue, green, red, alpha each) for the
// coordinates start + i x step, from the mipmap level the steps choose.
void SglFetchTexels(SglSurface* surface, int32_t count, const SglSpanValues& start, const SglSpanValues& step);

// The four writers. pixels is the span's first pixel; x its column (for the
// dither of the one-colour writer); count is at least 1.
void SglWriteFlatSpan(SglSurface* surface, int32_t count, uint16_t* pixels, int32_t x, uint8_t r, uint8_t g,
                      uint8_t b, uint8_t a);
void SglWriteGouraudSpan(SglSurface* surface, int32_t count, uint16_t* pixels, const SglSpanValues& start,
                         const SglSpanValues& step);
// Uses the start colour only; the texel coordinates step.
void SglWriteTexturedSpan(SglSurface* surface, int32_t count, uint16_t* pixels, const SglSpanValues& start,
                          const SglSpanValues& step);
void SglWriteTexturedGouraudSpan(SglSurface* surface, int32_t count, uint16_t* pixels, const SglSpanValues& start,
                                 const SglSpanValues& step);

// Lets the spans use the processor's 256-bit vectors where it has them (the
// default), or keeps them to the 128-bit ones, with the same pixels either
// way. Returns whether the wide ones are in use.
bool SglUseWideVectors(bool allowed);
#if defined(__x86_64__) && defined(__GNUC__)
#define SGL_WIDE_VECTORS 1
// Whether the 256-bit paths are in use (SglUseWideVectors sets it).
extern bool g_sglWideVectors;
#endif
