// Blending a colour into RGB565 pixels: every channel becomes
// (multiply[255 - alpha][old] + multiply[alpha][colour]) >> 3 for red and
// blue, >> 2 for green, old being the destination field expanded to 8 bits.
// One pixel at a time through lookups, or eight at a time in SSE2 lanes with
// the same results: the expansions and the a x b / 255 products are exact in
// 16-bit arithmetic (floor(i x 255 / 31) = (i x 1053) >> 7 for i < 32,
// floor(i x 255 / 63) = (i x 4145) >> 10 for i < 64, and
// floor(x / 255) = (x x 0x8081) >> 23 for x < 65536).
//
// A blend looks everything up in one 352-byte table row per opacity.
#pragma once

#include "gui/color_tables.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// Everything one blend at opacity alpha looks up, side by side so that a
// blend finds it from one row address: the colour's share
// multiply[alpha][c], and the share of a destination field it keeps,
// multiply[255 - alpha][expand(field)] for 5- and 6-bit fields (one lookup
// in place of two). Built from the same formulas as SglColorTables.
struct SglBlendRow
{
    uint8_t take[256];
    uint8_t keep5[32];
    uint8_t keep6[64];
};

struct SglBlendRows
{
    SglBlendRow row[256];
};

constexpr SglBlendRows SglMakeBlendRows()
{
    SglBlendRows t{};
    for (int a = 0; a < 256; ++a)
    {
        SglBlendRow& row = t.row[a];
        for (int c = 0; c < 256; ++c)
            row.take[c] = static_cast<uint8_t>(a * c / 255);
        for (int i = 0; i < 32; ++i)
            row.keep5[i] = static_cast<uint8_t>((255 - a) * (i * 255 / 31) / 255);
        for (int i = 0; i < 64; ++i)
            row.keep6[i] = static_cast<uint8_t>((255 - a) * (i * 255 / 63) / 255);
    }
    return t;
}

inline constexpr SglBlendRows kSglBlendRows = SglMakeBlendRows();

// The pixel dst with colour (r, g, b) laid over it at opacity alpha
// (0 leaves dst, 255 gives the colour). Always inline: it is a handful of
// lookups, called per pixel from many loops.
[[gnu::always_inline]] inline uint16_t SglBlendPixel(uint16_t dst, int r, int g, int b, int alpha)
{
    const SglBlendRow& row = kSglBlendRows.row[alpha];
    const int kr = row.keep5[dst >> 11];
    const int kg = row.keep6[(dst >> 5) & 63];
    const int kb = row.keep5[dst & 31];
    return static_cast<uint16_t>((((kr + row.take[r]) >> 3) << 11) | (((kg + row.take[g]) >> 2) << 5) |
                                 ((kb + row.take[b]) >> 3));
}

#if defined(__SSE2__)
// multiply[alpha][c] in each 16-bit lane (alpha and c 0..255).
inline __m128i SglMultiply8(__m128i alpha, __m128i c)
{
    const __m128i product = _mm_mullo_epi16(alpha, c);
    return _mm_srli_epi16(_mm_mulhi_epu16(product, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Three 8-bit channels in eight lanes each: the colour share of a blend,
// multiply[alpha][channel], or the channels of eight pixels.
struct SglTake8
{
    __m128i r, g, b;
};

inline SglTake8 SglMakeTake8(__m128i alpha, __m128i r, __m128i g, __m128i b)
{
    return {SglMultiply8(alpha, r), SglMultiply8(alpha, g), SglMultiply8(alpha, b)};
}

// The 8-bit channels of eight RGB565 pixels (expand5 and expand6 of their
// fields): each field moved so that one high multiply expands it.
inline SglTake8 SglExpand8(__m128i pixels)
{
    const __m128i r5 = _mm_and_si128(_mm_srli_epi16(pixels, 2), _mm_set1_epi16(0x3E00));
    const __m128i g6 = _mm_and_si128(_mm_slli_epi16(pixels, 1), _mm_set1_epi16(0x0FC0));
    const __m128i b5 = _mm_and_si128(_mm_slli_epi16(pixels, 9), _mm_set1_epi16(0x3E00));
    return {_mm_mulhi_epu16(r5, _mm_set1_epi16(1053)), _mm_mulhi_epu16(g6, _mm_set1_epi16(4145)),
            _mm_mulhi_epu16(b5, _mm_set1_epi16(1053))};
}

// SglBlendPixel in eight lanes: dst and alpha per lane, the colour share
// made with the same alphas.
inline __m128i SglBlend8(__m128i dst, __m128i alpha, const SglTake8& take)
{
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
    const SglTake8 old = SglExpand8(dst);
    const __m128i r = _mm_add_epi16(SglMultiply8(keep, old.r), take.r);
    const __m128i g = _mm_add_epi16(SglMultiply8(keep, old.g), take.g);
    const __m128i b = _mm_add_epi16(SglMultiply8(keep, old.b), take.b);
    // (r >> 3) << 11, (g >> 2) << 5 and b >> 3; every sum is at most 255.
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi16(r, 8), _mm_set1_epi16(static_cast<short>(0xF800))),
                                     _mm_and_si128(_mm_slli_epi16(g, 3), _mm_set1_epi16(0x07E0))),
                        _mm_srli_epi16(b, 3));
}

// Eight pixels anywhere in 16-bit lanes, and back: pixel[k] is lane k's.
inline __m128i SglGather8(uint16_t* const* pixel)
{
    __m128i v = _mm_cvtsi32_si128(*pixel[0]);
    v = _mm_insert_epi16(v, *pixel[1], 1);
    v = _mm_insert_epi16(v, *pixel[2], 2);
    v = _mm_insert_epi16(v, *pixel[3], 3);
    v = _mm_insert_epi16(v, *pixel[4], 4);
    v = _mm_insert_epi16(v, *pixel[5], 5);
    v = _mm_insert_epi16(v, *pixel[6], 6);
    return _mm_insert_epi16(v, *pixel[7], 7);
}
inline void SglScatter8(uint16_t* const* pixel, __m128i v)
{
    *pixel[0] = static_cast<uint16_t>(_mm_extract_epi16(v, 0));
    *pixel[1] = static_cast<uint16_t>(_mm_extract_epi16(v, 1));
    *pixel[2] = static_cast<uint16_t>(_mm_extract_epi16(v, 2));
    *pixel[3] = static_cast<uint16_t>(_mm_extract_epi16(v, 3));
    *pixel[4] = static_cast<uint16_t>(_mm_extract_epi16(v, 4));
    *pixel[5] = static_cast<uint16_t>(_mm_extract_epi16(v, 5));
    *pixel[6] = static_cast<uint16_t>(_mm_extract_epi16(v, 6));
    *pixel[7] = static_cast<uint16_t>(_mm_extract_epi16(v, 7));
}

// SglBlend8 on eight pixels anywhere: pixel[k] is lane k's. The pixels must
// differ, except that lanes of alpha 0 may share one (they leave it as it is).
inline void SglBlendScattered8(uint16_t* const* pixel, __m128i alpha, const SglTake8& take)
{
    SglScatter8(pixel, SglBlend8(SglGather8(pixel), alpha, take));
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// SglMultiply8 in sixteen lanes (processors with AVX2 only).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i SglMultiply16(__m256i alpha, __m256i c)
{
    const __m256i product = _mm256_mullo_epi16(alpha, c);
    return _mm256_srli_epi16(_mm256_mulhi_epu16(product, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// SglBlend8 in sixteen lanes with the colour's shares given: takeRed,
// takeGreen and takeBlue are multiply[alpha][channel] per lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i SglBlendShares16(__m256i dst, __m256i alpha,
                                                                            __m256i takeRed, __m256i takeGreen,
                                                                            __m256i takeBlue)
{
    const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), alpha);
    const __m256i r5 = _mm256_and_si256(_mm256_srli_epi16(dst, 2), _mm256_set1_epi16(0x3E00));
    const __m256i g6 = _mm256_and_si256(_mm256_slli_epi16(dst, 1), _mm256_set1_epi16(0x0FC0));
    const __m256i b5 = _mm256_and_si256(_mm256_slli_epi16(dst, 9), _mm256_set1_epi16(0x3E00));
    const __m256i r =
        _mm256_add_epi16(SglMultiply16(keep, _mm256_mulhi_epu16(r5, _mm256_set1_epi16(1053))), takeRed);
    const __m256i g =
        _mm256_add_epi16(SglMultiply16(keep, _mm256_mulhi_epu16(g6, _mm256_set1_epi16(4145))), takeGreen);
    const __m256i b =
        _mm256_add_epi16(SglMultiply16(keep, _mm256_mulhi_epu16(b5, _mm256_set1_epi16(1053))), takeBlue);
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(r, 8), _mm256_set1_epi16(static_cast<short>(0xF800))),
                        _mm256_and_si256(_mm256_slli_epi16(g, 3), _mm256_set1_epi16(0x07E0))),
        _mm256_srli_epi16(b, 3));
}

// SglBlend8 in sixteen lanes of one colour (r, g and b in every lane).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i SglBlend16(__m256i dst, __m256i alpha, __m256i red,
                                                                      __m256i green, __m256i blue)
{
    return SglBlendShares16(dst, alpha, SglMultiply16(alpha, red), SglMultiply16(alpha, green),
                            SglMultiply16(alpha, blue));
}
#endif
