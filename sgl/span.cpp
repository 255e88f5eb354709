#include "sgl/span.h"

#include "sgl/count_divide.h"
#include "sgl/texture.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// The texel buffer holds each texel as the bytes blue, green, red, alpha; a
// little-endian word 0xAARRGGBB gives exactly that order.
static_assert(std::endian::native == std::endian::little, "texel words are stored little-endian");

namespace
{
constexpr uint32_t Bgra(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return b | (g << 8) | (r << 16) | (a << 24);
}

inline uint32_t LoadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void StoreU32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

inline uint32_t LoadU16(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

inline uint16_t Pack(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

inline uint8_t Channel(int32_t v)
{
    return static_cast<uint8_t>((v >> 15) & 0xFF);
}

// Sums that wrap like the 32-bit registers they model, without overflow.
inline int32_t Add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The level image and the facts the fetch loops need of it.
struct LevelView
{
    const uint8_t* texels;
    uint32_t widthMask;
    uint32_t heightMask;
    int log2Width;
    uint8_t invert;   // luminance mask of format 9
};

// Decoders of one texel, by format, to a blue-green-red-alpha word.
struct DecodeBgra
{
    uint32_t operator()(const LevelView& v, uint32_t i) const { return LoadU32(v.texels + 4 * i); }
};
struct DecodeRgb565
{
    uint32_t operator()(const LevelView& v, uint32_t i) const
    {
        const uint32_t p = LoadU16(v.texels + 2 * i);
        return Bgra(SglColorTables::expand5[p >> 11], SglColorTables::expand6[(p >> 5) & 63],
                    SglColorTables::expand5[p & 31], 255);
    }
};
struct DecodeArgb4444
{
    uint32_t operator()(const LevelView& v, uint32_t i) const
    {
        const uint32_t p = LoadU16(v.texels + 2 * i);
        const uint8_t* e = SglColorTables::expand4;
        return Bgra(e[(p >> 8) & 15], e[(p >> 4) & 15], e[p & 15], e[p >> 12]);
    }
};
struct DecodeL8
{
    uint32_t operator()(const LevelView& v, uint32_t i) const
    {
        const uint32_t l = v.texels[i];
        return Bgra(l, l, l, 255);
    }
};
struct DecodeA8
{
    uint32_t operator()(const LevelView& v, uint32_t i) const { return Bgra(255, 255, 255, v.texels[i]); }
};
struct DecodeLa44
{
    uint32_t operator()(const LevelView& v, uint32_t i) const
    {
        const uint32_t p = v.texels[i];
        const uint32_t l = SglColorTables::expand4[p & 15] ^ v.invert;
        return Bgra(l, l, l, SglColorTables::expand4[p >> 4]);
    }
};

// Calls texel(i, index) for pixels 0..count-1 with the index of the nearest
// texel of coordinates s + i x ds, t + i x dt.
template <typename Texel>
inline void ForEachNearest(int32_t count, uint32_t s, uint32_t t, uint32_t ds, uint32_t dt, const LevelView& v,
                           Texel&& texel)
{
    for (int32_t i = 0; i < count; ++i)
    {
        // The low bits of a wrapped coordinate are those of the true one, and
        // widths divide 2^17: the column is right for negative s too.
        const uint32_t col = (s >> 15) & v.widthMask;
        const uint32_t row = (t >> 15) & v.heightMask;
        texel(i, (row << v.log2Width) | col);
        s += ds;
        t += dt;
    }
}

template <typename Decode>
void FetchNearest(uint8_t* out, int32_t count, uint32_t s, uint32_t t, uint32_t ds, uint32_t dt, const LevelView& v)
{
    const Decode decode;
    ForEachNearest(count, s, t, ds, dt, v, [&](int32_t i, uint32_t index) { StoreU32(out + 4 * i, decode(v, index)); });
}

// Bilinear interpolation with 8-bit weights f (f / 256 of the way from p to
// q), rounded: (p x (256 - f) + q x f + 128) / 256. Four 8-bit channels are
// interpolated at once in the 16-bit lanes of a 64-bit word; no lane can
// carry into the next, since 256 p + (q - p) f + 128 stays below 65536.
constexpr uint64_t kLaneMask = 0x00FF00FF00FF00FFull;

inline uint64_t Spread(uint32_t v)
{
    uint64_t x = v;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & kLaneMask;
}

inline uint32_t Gather(uint64_t x)
{
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return static_cast<uint32_t>(x | (x >> 16));
}

inline uint64_t LerpLanes(uint64_t p, uint64_t q, uint32_t f)
{
    return ((p * (256 - f) + q * f + 0x0080008000800080ull) >> 8) & kLaneMask;
}

// The same for one channel.
inline uint32_t LerpByte(uint32_t p, uint32_t q, uint32_t f)
{
    return (p * (256 - f) + q * f + 128) >> 8;
}

// The bilinear mean of four words of four channels each.
inline uint32_t BilerpWords(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fx, uint32_t fy)
{
    const uint64_t top = LerpLanes(Spread(t00), Spread(t10), fx);
    const uint64_t bottom = LerpLanes(Spread(t01), Spread(t11), fx);
    return Gather(LerpLanes(top, bottom, fy));
}

// Bilinear samples by format. i00, i10, i01, i11 index the four texels
// (x0, y0), (x1, y0), (x0, y1), (x1, y1); fx and fy are 8-bit weights.
struct BilerpBgra
{
    uint32_t operator()(const LevelView& v, uint32_t i00, uint32_t i10, uint32_t i01, uint32_t i11, uint32_t fx,
                        uint32_t fy) const
    {
        const DecodeBgra d;
        return BilerpWords(d(v, i00), d(v, i10), d(v, i01), d(v, i11), fx, fy);
    }
};
struct BilerpArgb4444
{
    uint32_t operator()(const LevelView& v, uint32_t i00, uint32_t i10, uint32_t i01, uint32_t i11, uint32_t fx,
                        uint32_t fy) const
    {
        const DecodeArgb4444 d;
        return BilerpWords(d(v, i00), d(v, i10), d(v, i01), d(v, i11), fx, fy);
    }
};
// Bilinear RGB565 sampling straight on the 5-, 6- and 5-bit fields: the
// four texels as a quad, p00 and p10 of the upper row in bits 0-31 (p00
// low), p01 and p11 of the lower row in bits 32-63, and the weights of each
// direction as the pair (256 - f) | f << 16. A sample is lerp(lerp(p00,
// p10, fx), lerp(p01, p11, fx), fy) per field, with the rounded lerp above.
inline uint64_t Quad565(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11)
{
    return p00 | (p10 << 16) | (uint64_t{p01 | (p11 << 16)} << 32);
}

inline uint32_t WeightPair(uint32_t f)
{
    return (256 - f) | (f << 16);
}

inline uint16_t Bilerp565(uint64_t quad, uint32_t wx, uint32_t wy)
{
#if defined(__SSE2__)
    // The texels in 16-bit lanes, split into fields; one multiply-add of
    // pairs with a weight pair does a lerp step of every field at once,
    // exactly, in 32-bit lanes.
    const __m128i texels = _mm_cvtsi64_si128(static_cast<int64_t>(quad));
    const __m128i red = _mm_srli_epi16(texels, 11);
    const __m128i green = _mm_and_si128(_mm_srli_epi16(texels, 5), _mm_set1_epi16(63));
    const __m128i blue = _mm_and_si128(texels, _mm_set1_epi16(31));
    const __m128i half = _mm_set1_epi32(128);
    const __m128i across = _mm_set1_epi32(static_cast<int32_t>(wx));
    // Red and green of the upper and lower rows, then blue's.
    const __m128i rg = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi64(red, green), across), half), 8);
    const __m128i b = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(blue, across), half), 8);
    // Between the rows: red, green, blue, 0.
    const __m128i down = _mm_set1_epi32(static_cast<int32_t>(wy));
    const __m128i rgb = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_packs_epi32(rg, b), down), half), 8);
    // Red x 2048 + green x 32 in lane 0, blue in lane 1.
    const __m128i placed = _mm_madd_epi16(_mm_packs_epi32(rgb, rgb), _mm_setr_epi16(2048, 32, 1, 0, 0, 0, 0, 0));
    const auto two = static_cast<uint64_t>(_mm_cvtsi128_si64(placed));
    return static_cast<uint16_t>(static_cast<uint32_t>(two) + static_cast<uint32_t>(two >> 32));
#else
    // The fields in lanes 2, 1 and 0 of a 64-bit word.
    auto lanes = [](uint64_t p) {
        return ((p >> 11) << 32) | (((p >> 5) & 63) << 16) | (p & 31);
    };
    const uint32_t fx = wx >> 16, fy = wy >> 16;
    const uint64_t top = LerpLanes(lanes(quad & 0xFFFF), lanes((quad >> 16) & 0xFFFF), fx);
    const uint64_t bottom = LerpLanes(lanes((quad >> 32) & 0xFFFF), lanes(quad >> 48), fx);
    const uint64_t f = LerpLanes(top, bottom, fy);
    return static_cast<uint16_t>((((f >> 32) & 31) << 11) | (((f >> 16) & 63) << 5) | (f & 31));
#endif
}

#if defined(__SSE2__)
// Four samples at once: the quads of pixels a and b in ab, of c and d in cd,
// the weight pairs across as (a, b, c, d) and down likewise. The result has
// the four pixels in 16-bit lanes 0 to 3.
inline __m128i Bilerp565Four(__m128i ab, __m128i cd, __m128i across, __m128i down)
{
    const __m128i half = _mm_set1_epi32(128);
    const __m128i acrossAB = _mm_unpacklo_epi32(across, across);
    const __m128i acrossCD = _mm_unpackhi_epi32(across, across);
    // One field of all four: upper and lower rows of each pixel, then
    // between the rows, pixels a to d in 32-bit lanes.
    auto field = [&](__m128i fieldAB, __m128i fieldCD) {
        const __m128i rowsAB = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(fieldAB, acrossAB), half), 8);
        const __m128i rowsCD = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(fieldCD, acrossCD), half), 8);
        return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_packs_epi32(rowsAB, rowsCD), down), half), 8);
    };
    const __m128i green6 = _mm_set1_epi16(63), blue5 = _mm_set1_epi16(31);
    const __m128i red = field(_mm_srli_epi16(ab, 11), _mm_srli_epi16(cd, 11));
    const __m128i green = field(_mm_and_si128(_mm_srli_epi16(ab, 5), green6), _mm_and_si128(_mm_srli_epi16(cd, 5), green6));
    const __m128i blue = field(_mm_and_si128(ab, blue5), _mm_and_si128(cd, blue5));
    const __m128i pixels = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(red, 11), _mm_slli_epi32(green, 5)), blue);
    // To 16 bits: the signed pack saturates, so the values are moved into
    // its range and back.
    const __m128i offset = _mm_set1_epi32(0x8000);
    const __m128i moved = _mm_sub_epi32(pixels, offset);
    return _mm_xor_si128(_mm_packs_epi32(moved, moved), _mm_set1_epi16(static_cast<int16_t>(0x8000)));
}
#endif

struct BilerpRgb565
{
    uint32_t operator()(const LevelView& v, uint32_t i00, uint32_t i10, uint32_t i01, uint32_t i11, uint32_t fx,
                        uint32_t fy) const
    {
        const uint32_t p = Bilerp565(Quad565(LoadU16(v.texels + 2 * i00), LoadU16(v.texels + 2 * i10),
                                             LoadU16(v.texels + 2 * i01), LoadU16(v.texels + 2 * i11)),
                                     WeightPair(fx), WeightPair(fy));
        return Bgra(SglColorTables::expand5[p >> 11], SglColorTables::expand6[(p >> 5) & 63],
                    SglColorTables::expand5[p & 31], 255);
    }
};
struct BilerpL8
{
    uint32_t operator()(const LevelView& v, uint32_t i00, uint32_t i10, uint32_t i01, uint32_t i11, uint32_t fx,
                        uint32_t fy) const
    {
        const uint8_t* p = v.texels;
        const uint32_t l = LerpByte(LerpByte(p[i00], p[i10], fx), LerpByte(p[i01], p[i11], fx), fy);
        return Bgra(l, l, l, 255);
    }
};
struct BilerpA8
{
    uint32_t operator()(const LevelView& v, uint32_t i00, uint32_t i10, uint32_t i01, uint32_t i11, uint32_t fx,
                        uint32_t fy) const
    {
        const uint8_t* p = v.texels;
        return Bgra(255, 255, 255, LerpByte(LerpByte(p[i00], p[i10], fx), LerpByte(p[i01], p[i11], fx), fy));
    }
};
struct BilerpLa44
{
    // The nibbles are interpolated as they are (luminance in byte 0, alpha
    // in byte 1) and expanded afterwards.
    static uint32_t Nibbles(const LevelView& v, uint32_t i) { return (v.texels[i] & 15) | ((v.texels[i] >> 4) << 8); }
    uint32_t operator()(const LevelView& v, uint32_t i00, uint32_t i10, uint32_t i01, uint32_t i11, uint32_t fx,
                        uint32_t fy) const
    {
        const uint32_t n = BilerpWords(Nibbles(v, i00), Nibbles(v, i10), Nibbles(v, i01), Nibbles(v, i11), fx, fy);
        const uint32_t l = SglColorTables::expand4[n & 15] ^ v.invert;
        // A sample whose first texel is fully transparent stays transparent;
        // its colour is still the interpolated one, so that a writer that
        // ignores alpha draws a defined colour.
        if ((v.texels[i00] >> 4) == 0)
            return Bgra(l, l, l, 0);
        return Bgra(l, l, l, SglColorTables::expand4[(n >> 8) & 15]);
    }
};

// Calls sample(i, i00, i10, i01, i11, fx, fy) for pixels 0..count-1 with the
// four texels around coordinates s + i x ds, t + i x dt and the weights.
template <typename Sample>
inline void ForEachBilinear(int32_t count, uint32_t s, uint32_t t, uint32_t ds, uint32_t dt, const LevelView& v,
                            Sample&& sample)
{
    for (int32_t i = 0; i < count; ++i)
    {
        // Texel centres sit at i + 0.5.
        const uint32_t sc = s - 0x4000;
        const uint32_t tc = t - 0x4000;
        const uint32_t x0 = (sc >> 15) & v.widthMask;
        const uint32_t x1 = (x0 + 1) & v.widthMask;
        const uint32_t y0 = ((tc >> 15) & v.heightMask) << v.log2Width;
        const uint32_t y1 = ((((tc >> 15) + 1) & v.heightMask)) << v.log2Width;
        sample(i, y0 | x0, y0 | x1, y1 | x0, y1 | x1, (sc >> 7) & 0xFF, (tc >> 7) & 0xFF);
        s += ds;
        t += dt;
    }
}

template <typename Bilerp>
void FetchBilinear(uint8_t* out, int32_t count, uint32_t s, uint32_t t, uint32_t ds, uint32_t dt, const LevelView& v)
{
    const Bilerp bilerp;
    ForEachBilinear(count, s, t, ds, dt, v,
                    [&](int32_t i, uint32_t i00, uint32_t i10, uint32_t i01, uint32_t i11, uint32_t fx, uint32_t fy) {
                        StoreU32(out + 4 * i, bilerp(v, i00, i10, i01, i11, fx, fy));
                    });
}

template <typename Decode, typename Bilerp>
void Fetch(bool bilinear, uint8_t* out, int32_t count, uint32_t s, uint32_t t, uint32_t ds, uint32_t dt,
           const LevelView& v)
{
    if (bilinear)
        FetchBilinear<Bilerp>(out, count, s, t, ds, dt, v);
    else
        FetchNearest<Decode>(out, count, s, t, ds, dt, v);
}

// The texel of pixel i from the texel buffer.
inline uint32_t Texel(const uint8_t* buffer, int32_t i)
{
    return LoadU32(buffer + 4 * i);
}
} // namespace

namespace
{
// The level image a span samples, and the span's texel coordinates and
// steps in that level.
struct SpanTexture
{
    LevelView view;
    uint8_t format;
    uint32_t s, t, ds, dt;
};

// Picks the level by half the sum of the steps in whole texels: 1 keeps
// level 0, 2 gives 1, 3 and 4 give 2, ... 129..255 give 8; a level without
// an image falls back to level 0. False when there is no level-0 image.
bool ChooseLevel(const SglSurface* surface, const SglSpanValues& start, const SglSpanValues& step, SpanTexture& out)
{
    const SglTexLevel* level = surface->level0;
    if (!level || !level->texels)
        return false;
    int32_t s = start.s;
    int32_t t = start.t;
    int32_t ds = step.s;
    int32_t dt = step.t;
    const int64_t f = (std::llabs(int64_t{ds}) + std::llabs(int64_t{dt})) >> 16;
    if (f > 0 && surface->levels)
    {
        const int64_t limited = f < 255 ? f : 255;
        int chosen = 0;
        while ((int64_t{1} << chosen) < limited)
            ++chosen;
        const SglTexLevel* candidate = chosen > 0 ? surface->levels[chosen] : nullptr;
        if (candidate && candidate->texels)
        {
            level = candidate;
            s >>= chosen;
            t >>= chosen;
            ds >>= chosen;
            dt >>= chosen;
        }
    }
    out.view = LevelView{level->texels, static_cast<uint32_t>(level->Width() - 1),
                         static_cast<uint32_t>(level->Height() - 1), level->log2Width,
                         static_cast<uint8_t>(level->invertMask & surface->invertLuminance)};
    out.format = level->format;
    out.s = static_cast<uint32_t>(s);
    out.t = static_cast<uint32_t>(t);
    out.ds = static_cast<uint32_t>(ds);
    out.dt = static_cast<uint32_t>(dt);
    return true;
}

inline uint32_t LoadTexel565(const uint8_t* texels, uint32_t index)
{
    uint16_t p;
    std::memcpy(&p, texels + 2 * index, 2);
    return p;
}

// The texels of a row at columns x and x + 1 (wrapping), x's in the low half.
inline uint32_t TexelPair565(const uint8_t* texels, uint32_t row, uint32_t x, uint32_t columnMask)
{
    if (x != columnMask)
    {
        uint32_t pair;
        std::memcpy(&pair, texels + 2 * (row | x), 4);
        return pair;
    }
    return LoadTexel565(texels, row | x) | (LoadTexel565(texels, row) << 16);
}

#if defined(SGL_WIDE_VECTORS)
// Whether the processor has 256-bit integer vectors with gathers; the spans
// use them where it does (SglUseWideVectors can turn them off).
bool HasWideVectors()
{
    __builtin_cpu_init();   // this may run before the run-time library's own start-up
    return __builtin_cpu_supports("avx2");
}
}  // namespace

bool g_sglWideVectors = HasWideVectors();

namespace
{

// Eight pixels held in 32-bit lanes (each at most 0xFFFF) stored at out;
// only the first left of them when fewer than eight are left.
[[gnu::target("avx2"), gnu::always_inline]] inline void StorePixels8(uint16_t* out, __m256i pixels, int32_t left)
{
    // To 16 bits (each 128-bit half packs on its own), halves together.
    const __m128i packed =
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(pixels, pixels), 0x08));
    if (left >= 8)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
        return;
    }
    alignas(16) uint16_t last[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), packed);
    std::memcpy(out, last, static_cast<size_t>(left) * 2);
}

// One field of eight bilinear samples: the field's pairs of the upper and
// the lower row in 32-bit lanes, each lerped across with its pixel's weight
// pair, then between the rows.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i BilerpField8(__m256i upper, __m256i lower, __m256i across,
                                                                      __m256i down)
{
    const __m256i half = _mm256_set1_epi32(128);
    const __m256i upRow = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(upper, across), half), 8);
    const __m256i lowRow = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(lower, across), half), 8);
    const __m256i rows = _mm256_or_si256(upRow, _mm256_slli_epi32(lowRow, 16));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(rows, down), half), 8);
}

// Lanes 0..7 times step.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i LaneSteps8(uint32_t step)
{
    return _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int32_t>(step)));
}

// Eight bilinear samples of a level in 256-bit lanes, from the first
// sample's coordinates (moved by half a texel) and the steps: the texel
// columns x0, and, once a caller has checked them, the first texels of
// both rows and the weight pairs (256 - f) | f << 16 of each direction.
class WideBilinearSteps
{
public:
    [[gnu::target("avx2")]] WideBilinearSteps(const LevelView& v, uint32_t ds, uint32_t dt)
        : m_sSteps(LaneSteps8(ds)), m_tSteps(LaneSteps8(dt)),
          m_columnMask(_mm256_set1_epi32(static_cast<int32_t>(v.widthMask))),
          m_heightMask(_mm256_set1_epi32(static_cast<int32_t>(v.heightMask))),
          m_widthShift(_mm_cvtsi32_si128(v.log2Width))
    {
    }

    // The group starting at coordinates s, t; columns only.
    [[gnu::target("avx2"), gnu::always_inline]] void Start(uint32_t s, uint32_t t)
    {
        sv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(s)), m_sSteps);
        tv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(t)), m_tSteps);
        x0 = _mm256_and_si256(_mm256_srli_epi32(sv, 15), m_columnMask);
    }
    // The lanes whose column is the last one (its neighbour wraps to 0).
    [[gnu::target("avx2"), gnu::always_inline]] __m256i LastColumn() const { return _mm256_cmpeq_epi32(x0, m_columnMask); }
    // Rows and weights of the group.
    [[gnu::target("avx2"), gnu::always_inline]] void Finish()
    {
        const __m256i row = _mm256_srli_epi32(tv, 15);
        y0 = _mm256_sll_epi32(_mm256_and_si256(row, m_heightMask), m_widthShift);
        y1 = _mm256_sll_epi32(_mm256_and_si256(_mm256_add_epi32(row, _mm256_set1_epi32(1)), m_heightMask),
                              m_widthShift);
        const __m256i byteMask = _mm256_set1_epi32(0xFF);
        const __m256i full = _mm256_set1_epi32(256);
        const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(sv, 7), byteMask);
        const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(tv, 7), byteMask);
        across = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
        down = _mm256_or_si256(_mm256_sub_epi32(full, fy), _mm256_slli_epi32(fy, 16));
    }

    __m256i sv, tv, x0, y0, y1, across, down;

private:
    __m256i m_sSteps, m_tSteps, m_columnMask, m_heightMask;
    __m128i m_widthShift;
};

// Bilinear RGB565 samples eight at a time in 256-bit lanes, the texel pairs
// gathered: the four-pixel step's sums, lane for lane. Coordinates are those
// of the first sample, moved by half a texel. Stops before the first group
// that reaches the last column; returns how many pixels it wrote.
[[gnu::target("avx2")]] int32_t BilinearRgb565Wide(uint16_t* out, int32_t count, const LevelView& v, uint32_t s,
                                                   uint32_t t, uint32_t ds, uint32_t dt)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    WideBilinearSteps g(v, ds, dt);
    const __m256i green6 = _mm256_set1_epi16(63), blue5 = _mm256_set1_epi16(31);
    const int* base = reinterpret_cast<const int*>(v.texels);
    int32_t i = 0;
    for (; i < count; i += 8)
    {
        g.Start(s, t);
        // Lanes past the span's end read nothing, write nothing and do not
        // stop the step.
        const __m256i inSpan = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), lane);
        const __m256i wraps = _mm256_and_si256(g.LastColumn(), inSpan);
        if (!_mm256_testz_si256(wraps, wraps))
            break;
        g.Finish();
        const __m256i across = g.across, down = g.down;
        // Texel pairs: column x0 in the low half, x0 + 1 in the high half.
        const __m256i none = _mm256_setzero_si256();
        const __m256i upper = _mm256_mask_i32gather_epi32(none, base, _mm256_or_si256(g.y0, g.x0), inSpan, 2);
        const __m256i lower = _mm256_mask_i32gather_epi32(none, base, _mm256_or_si256(g.y1, g.x0), inSpan, 2);
        const __m256i red = BilerpField8(_mm256_srli_epi16(upper, 11), _mm256_srli_epi16(lower, 11), across, down);
        const __m256i green = BilerpField8(_mm256_and_si256(_mm256_srli_epi16(upper, 5), green6),
                                           _mm256_and_si256(_mm256_srli_epi16(lower, 5), green6), across, down);
        const __m256i blue =
            BilerpField8(_mm256_and_si256(upper, blue5), _mm256_and_si256(lower, blue5), across, down);
        const __m256i pixels =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(red, 11), _mm256_slli_epi32(green, 5)), blue);
        StorePixels8(out + i, pixels, count - i);
        if (count - i <= 8)
            return count;
        s += 8 * ds;
        t += 8 * dt;
    }
    return i;
}
#endif

#if defined(SGL_WIDE_VECTORS)
// Nearest RGB565 texels eight at a time in 256-bit lanes, lane k at
// s + k x ds, t + k x dt (wrapping like the scalar sums). Each texel is read
// as the pair of texels at an even index that holds it, which lies in the
// level whenever it has two texels or more (its size is a power of two), and
// the texel's half is shifted down.
[[gnu::target("avx2")]] void NearestRgb565Wide(uint16_t* out, int32_t count, const uint8_t* texels, uint32_t columnMask,
                                               uint32_t rowMask, int rowShift, uint32_t s, uint32_t t, uint32_t ds,
                                               uint32_t dt)
{
    __m256i sv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(s)), LaneSteps8(ds));
    __m256i tv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(t)), LaneSteps8(dt));
    const __m256i sStep = _mm256_set1_epi32(static_cast<int32_t>(8 * ds));
    const __m256i tStep = _mm256_set1_epi32(static_cast<int32_t>(8 * dt));
    const __m256i columns = _mm256_set1_epi32(static_cast<int32_t>(columnMask));
    const __m256i rows = _mm256_set1_epi32(static_cast<int32_t>(rowMask));
    const __m256i one = _mm256_set1_epi32(1);
    const __m128i down = _mm_cvtsi32_si128(rowShift);
    const int* base = reinterpret_cast<const int*>(texels);
    for (int32_t i = 0; i < count; i += 8)
    {
        const __m256i index = _mm256_or_si256(_mm256_and_si256(_mm256_srl_epi32(tv, down), rows),
                                              _mm256_and_si256(_mm256_srli_epi32(sv, 15), columns));
        const __m256i pairs = _mm256_i32gather_epi32(base, _mm256_andnot_si256(one, index), 2);
        const __m256i half = _mm256_slli_epi32(_mm256_and_si256(index, one), 4);
        const __m256i texel = _mm256_srli_epi32(_mm256_slli_epi32(_mm256_srlv_epi32(pairs, half), 16), 16);
        StorePixels8(out + i, texel, count - i);
        sv = _mm256_add_epi32(sv, sStep);
        tv = _mm256_add_epi32(tv, tStep);
    }
}
#endif

// Nearest RGB565 texels of a span straight into its pixels. Kept out of
// line with its values in locals, so that the loop keeps them in registers.
[[gnu::noinline]] void CopyNearestRgb565(uint16_t* out, int32_t count, LevelView v, uint32_t s, uint32_t t, uint32_t ds,
                                         uint32_t dt)
{
    const uint8_t* texels = v.texels;
    const uint32_t columnMask = v.widthMask;
    // ((t >> 15) & heightMask) << log2Width in one shift and mask.
    const uint32_t rowMask = v.heightMask << v.log2Width;
    const int rowShift = 15 - v.log2Width;
#if defined(SGL_WIDE_VECTORS)
    if (g_sglWideVectors && count >= 8 && (columnMask | v.heightMask) != 0)
    {
        NearestRgb565Wide(out, count, texels, columnMask, rowMask, rowShift, s, t, ds, dt);
        return;
    }
#endif
    for (int32_t i = 0; i < count; ++i)
    {
        out[i] = static_cast<uint16_t>(LoadTexel565(texels, ((t >> rowShift) & rowMask) | ((s >> 15) & columnMask)));
        s += ds;
        t += dt;
    }
}

#if defined(__SSE2__)
// start + k x step for k = 0..3 in 32-bit lanes, wrapping like the scalar sums.
inline __m128i Lanes4(uint32_t start, uint32_t step)
{
    return _mm_add_epi32(
        _mm_set1_epi32(static_cast<int32_t>(start)),
        _mm_setr_epi32(0, static_cast<int32_t>(step), static_cast<int32_t>(2 * step), static_cast<int32_t>(3 * step)));
}

// (a x wa + b x wb + 128) / 256 in 16-bit lanes, for sums below 65536.
inline __m128i Lerp16(__m128i a, __m128i b, __m128i wa, __m128i wb)
{
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}

// The low and the high halves of the 32-bit lanes of p and q, as 16-bit
// lanes (p's first).
inline __m128i LowHalves(__m128i p, __m128i q)
{
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p, 16), 16), _mm_srai_epi32(_mm_slli_epi32(q, 16), 16));
}
inline __m128i HighHalves(__m128i p, __m128i q)
{
    return _mm_packs_epi32(_mm_srai_epi32(p, 16), _mm_srai_epi32(q, 16));
}
#endif

// Bilinear RGB565 samples of a span straight into its pixels: eight at a
// time in 256-bit lanes where the processor has them, then eight and four at
// a time in 128-bit lanes, the rest one by one.
[[gnu::noinline]] void CopyBilinearRgb565(uint16_t* out, int32_t count, LevelView v, uint32_t s, uint32_t t,
                                          uint32_t ds, uint32_t dt)
{
    const uint8_t* texels = v.texels;
    const uint32_t columnMask = v.widthMask;
    const uint32_t heightMask = v.heightMask;
    const int log2Width = v.log2Width;
    // The quad and weights of the sample at (sc, tc), texel centres at i + 0.5.
    auto gather = [&](uint32_t sc, uint32_t tc, uint64_t& quad, uint32_t& wx, uint32_t& wy) {
        const uint32_t x0 = (sc >> 15) & columnMask;
        const uint32_t row = tc >> 15;
        const uint32_t y0 = (row & heightMask) << log2Width;
        const uint32_t y1 = ((row + 1) & heightMask) << log2Width;
        quad = TexelPair565(texels, y0, x0, columnMask) |
               (uint64_t{TexelPair565(texels, y1, x0, columnMask)} << 32);
        wx = WeightPair((sc >> 7) & 0xFF);
        wy = WeightPair((tc >> 7) & 0xFF);
    };
    s -= 0x4000;
    t -= 0x4000;
    int32_t i = 0;
#if defined(SGL_WIDE_VECTORS)
    if (g_sglWideVectors)
    {
        i = BilinearRgb565Wide(out, count, v, s, t, ds, dt);
        s += static_cast<uint32_t>(i) * ds;
        t += static_cast<uint32_t>(i) * dt;
    }
#endif
#if defined(__SSE2__)
    // Four pixels per step: their coordinates, indices and weights in
    // vector lanes, the texel pairs loaded one by one. A group that reaches
    // the last column (whose neighbour wraps to column 0) goes pixel by
    // pixel.
    const __m128i columnMaskV = _mm_set1_epi32(static_cast<int32_t>(columnMask));
    const __m128i heightMaskV = _mm_set1_epi32(static_cast<int32_t>(heightMask));
    const __m128i widthShift = _mm_cvtsi32_si128(log2Width);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i full = _mm_set1_epi32(256);
    const __m128i one = _mm_set1_epi32(1);
    // Eight pixels per step: each texel of the quads in the 16-bit lane of
    // its pixel, every lerp of a field as two low multiplies (the weighted
    // sums stay below 2^14 + 128), the same sums as the four-pixel step's.
    for (; i + 7 < count; i += 8)
    {
        const __m128i sv0 = Lanes4(s, ds), sv1 = Lanes4(s + 4 * ds, ds);
        const __m128i tv0 = Lanes4(t, dt), tv1 = Lanes4(t + 4 * dt, dt);
        const __m128i x0 = _mm_and_si128(_mm_srli_epi32(sv0, 15), columnMaskV);
        const __m128i x1 = _mm_and_si128(_mm_srli_epi32(sv1, 15), columnMaskV);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(x0, columnMaskV), _mm_cmpeq_epi32(x1, columnMaskV))) != 0)
            break;   // the last column wraps: the rest of the span goes the narrower ways
        alignas(16) uint32_t index[4][4];   // upper rows of pixels 0-3, 4-7, lower rows of 0-3, 4-7
        auto rows = [&](__m128i tv, __m128i x, uint32_t* upper, uint32_t* lower) {
            const __m128i row = _mm_srli_epi32(tv, 15);
            const __m128i y0 = _mm_sll_epi32(_mm_and_si128(row, heightMaskV), widthShift);
            const __m128i y1 = _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(row, one), heightMaskV), widthShift);
            _mm_store_si128(reinterpret_cast<__m128i*>(upper), _mm_or_si128(y0, x));
            _mm_store_si128(reinterpret_cast<__m128i*>(lower), _mm_or_si128(y1, x));
        };
        rows(tv0, x0, index[0], index[2]);
        rows(tv1, x1, index[1], index[3]);
        // Texel pairs (column x in the low half, x + 1 in the high half).
        auto pairs = [&](const uint32_t* at) {
            uint32_t p[4];
            for (int k = 0; k < 4; ++k)
                std::memcpy(&p[k], texels + 2 * at[k], 4);
            return _mm_setr_epi32(static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]), static_cast<int32_t>(p[2]),
                                  static_cast<int32_t>(p[3]));
        };
        const __m128i upper0 = pairs(index[0]), upper1 = pairs(index[1]);
        const __m128i lower0 = pairs(index[2]), lower1 = pairs(index[3]);
        const __m128i p00 = LowHalves(upper0, upper1), p10 = HighHalves(upper0, upper1);
        const __m128i p01 = LowHalves(lower0, lower1), p11 = HighHalves(lower0, lower1);
        const __m128i fx = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(sv0, 7), byteMask),
                                           _mm_and_si128(_mm_srli_epi32(sv1, 7), byteMask));
        const __m128i fy = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(tv0, 7), byteMask),
                                           _mm_and_si128(_mm_srli_epi32(tv1, 7), byteMask));
        const __m128i full16 = _mm_set1_epi16(256);
        const __m128i left = _mm_sub_epi16(full16, fx), up = _mm_sub_epi16(full16, fy);
        auto field = [&](auto extract) {
            const __m128i upperRow = Lerp16(extract(p00), extract(p10), left, fx);
            const __m128i lowerRow = Lerp16(extract(p01), extract(p11), left, fx);
            return Lerp16(upperRow, lowerRow, up, fy);
        };
        const __m128i red = field([](__m128i p) { return _mm_srli_epi16(p, 11); });
        const __m128i green = field([](__m128i p) { return _mm_and_si128(_mm_srli_epi16(p, 5), _mm_set1_epi16(63)); });
        const __m128i blue = field([](__m128i p) { return _mm_and_si128(p, _mm_set1_epi16(31)); });
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_or_si128(_mm_slli_epi16(red, 11), _mm_slli_epi16(green, 5)), blue));
        s += 8 * ds;
        t += 8 * dt;
    }
    for (; i + 3 < count; i += 4)
    {
        const __m128i sv = Lanes4(s, ds);
        const __m128i tv = Lanes4(t, dt);
        const __m128i x0 = _mm_and_si128(_mm_srli_epi32(sv, 15), columnMaskV);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(x0, columnMaskV)) != 0)
        {
            for (int k = 0; k < 4; ++k)
            {
                uint64_t quad;
                uint32_t wx, wy;
                gather(s, t, quad, wx, wy);
                out[i + k] = Bilerp565(quad, wx, wy);
                s += ds;
                t += dt;
            }
            continue;
        }
        const __m128i row = _mm_srli_epi32(tv, 15);
        const __m128i y0 = _mm_sll_epi32(_mm_and_si128(row, heightMaskV), widthShift);
        const __m128i y1 = _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(row, one), heightMaskV), widthShift);
        alignas(16) uint32_t upper[4], lower[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(upper), _mm_or_si128(y0, x0));
        _mm_store_si128(reinterpret_cast<__m128i*>(lower), _mm_or_si128(y1, x0));
        uint32_t pairs[8];
        for (int k = 0; k < 4; ++k)
        {
            std::memcpy(&pairs[2 * k], texels + 2 * upper[k], 4);
            std::memcpy(&pairs[2 * k + 1], texels + 2 * lower[k], 4);
        }
        const __m128i fx = _mm_and_si128(_mm_srli_epi32(sv, 7), byteMask);
        const __m128i fy = _mm_and_si128(_mm_srli_epi32(tv, 7), byteMask);
        const __m128i wx = _mm_or_si128(_mm_sub_epi32(full, fx), _mm_slli_epi32(fx, 16));
        const __m128i wy = _mm_or_si128(_mm_sub_epi32(full, fy), _mm_slli_epi32(fy, 16));
        auto texelsOf = [&](int k) {
            return _mm_setr_epi32(static_cast<int32_t>(pairs[2 * k]), static_cast<int32_t>(pairs[2 * k + 1]),
                                  static_cast<int32_t>(pairs[2 * k + 2]), static_cast<int32_t>(pairs[2 * k + 3]));
        };
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), Bilerp565Four(texelsOf(0), texelsOf(2), wx, wy));
        s += 4 * ds;
        t += 4 * dt;
    }
#endif
    for (; i < count; ++i)
    {
        uint64_t quad;
        uint32_t wx, wy;
        gather(s, t, quad, wx, wy);
        out[i] = Bilerp565(quad, wx, wy);
        s += ds;
        t += dt;
    }
}

// An RGB565 texture under a white colour, straight into the pixels: a
// texel expanded to 8 bits per channel and packed again is the texel
// itself, and it is opaque, so replacing and blending both write it. The
// bilinear sample's 5-, 6- and 5-bit fields are likewise its pixel.
void WriteRgb565Texels(const SglSurface* surface, int32_t count, uint16_t* pixels, const SpanTexture& tex)
{
    if (surface->bilinear)
        CopyBilinearRgb565(pixels, count, tex.view, tex.s, tex.t, tex.ds, tex.dt);
    else
        CopyNearestRgb565(pixels, count, tex.view, tex.s, tex.t, tex.ds, tex.dt);
}

// The texels of a row of a one-byte format at columns x and x + 1
// (wrapping), x's in the low byte.
inline uint32_t TexelPair8(const uint8_t* texels, uint32_t row, uint32_t x, uint32_t columnMask)
{
    const uint32_t next = x != columnMask ? x + 1 : 0;
    return texels[row | x] | (uint32_t{texels[row | next]} << 8);
}

#if defined(SGL_WIDE_VECTORS)
// The colour of a nibble span in 32-bit lanes: the colour at the group's
// first pixel and its step per pixel.
struct NibbleColour
{
    uint32_t r, g, b, a;
    uint32_t dr, dg, db, da;
};

// Eight 32-bit lanes of values 0..0xFFFF as eight 16-bit lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i Narrow8(__m256i v)
{
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08));
}

// The 8-bit channel, (value >> 15) & 0xFF, of start plus eight lane steps
// (wrapping like the one-pixel sums), as 16-bit lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i ColourChannels8(uint32_t start, __m256i stepped)
{
    const __m256i value = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(start)), stepped);
    return Narrow8(_mm256_and_si256(_mm256_srli_epi32(value, 15), _mm256_set1_epi32(0xFF)));
}

// A nibble n in every 16-bit half as n x 17, its 8-bit expansion.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ExpandNibbles8(__m256i n)
{
    return _mm256_or_si256(_mm256_slli_epi32(n, 4), n);
}

// The nibble at bit shift of both texels of the pairs in upper and lower,
// lerped (expanded first when kExpand).
template <bool kExpand>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i NibbleField8(__m256i upper, __m256i lower, int shift,
                                                                      __m256i across, __m256i down)
{
    const __m256i nibbles = _mm256_set1_epi32(0x000F000F);
    __m256i u = _mm256_and_si256(_mm256_srli_epi32(upper, shift), nibbles);
    __m256i l = _mm256_and_si256(_mm256_srli_epi32(lower, shift), nibbles);
    if (kExpand)
    {
        u = ExpandNibbles8(u);
        l = ExpandNibbles8(l);
    }
    return BilerpField8(u, l, across, down);
}

// Luminance-alpha texel pairs at columns x0 and x0 + 1 of the rows starting
// at rowStart, x0's in the low half: four bytes that end at the pair where
// two lie before it in the row (back 2, shift 16), else that start at it.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i BytePairs8(const uint8_t* texels, __m256i rowStart,
                                                                    __m256i x0, __m256i back, __m256i shift)
{
    const __m256i at = _mm256_sub_epi32(_mm256_or_si256(rowStart, x0), back);
    const __m256i word = _mm256_srlv_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), at, 1), shift);
    return _mm256_or_si256(_mm256_and_si256(word, _mm256_set1_epi32(0xFF)),
                           _mm256_slli_epi32(_mm256_and_si256(word, _mm256_set1_epi32(0xFF00)), 8));
}

// BilinearNibbles eight pixels a step in 256-bit lanes, the texel pairs
// gathered: each field of a pair in the two halves of a 32-bit lane, both
// lerps of a row as one multiply-add, the same sums lane for lane.
// Coordinates are those of the first sample, moved by half a texel. Takes
// whole groups of eight and stops before the first group that reaches the
// last column; returns how many pixels it wrote. Luminance-alpha pairs are
// read as four bytes within the row, so textures narrower than eight
// texels are left to the caller.
template <bool kLa44, bool kBlend, bool kModulate>
[[gnu::target("avx2")]] int32_t BilinearNibblesWide(uint16_t* out, int32_t count, const LevelView& v, uint32_t s,
                                                    uint32_t t, uint32_t ds, uint32_t dt, const NibbleColour& c)
{
    if (kLa44 && v.widthMask < 7)
        return 0;
    WideBilinearSteps g(v, ds, dt);
    const __m128i invert = _mm_set1_epi16(v.invert);
    const int* base = reinterpret_cast<const int*>(v.texels);
    const __m256i rSteps = LaneSteps8(c.dr), gSteps = LaneSteps8(c.dg), bSteps = LaneSteps8(c.db),
                  aSteps = LaneSteps8(c.da);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        g.Start(s, t);
        const __m256i wraps = g.LastColumn();
        if (!_mm256_testz_si256(wraps, wraps))
            break;
        g.Finish();
        const __m256i x0 = g.x0, y0 = g.y0, y1 = g.y1, across = g.across, down = g.down;
        // Texel pairs: column x0 in the low half, x0 + 1 in the high half.
        __m256i upper, lower;
        if (kLa44)
        {
            const __m256i early = _mm256_cmpgt_epi32(_mm256_set1_epi32(2), x0);
            const __m256i back = _mm256_andnot_si256(early, _mm256_set1_epi32(2));
            const __m256i shift = _mm256_slli_epi32(back, 3);
            upper = BytePairs8(v.texels, y0, x0, back, shift);
            lower = BytePairs8(v.texels, y1, x0, back, shift);
        }
        else
        {
            upper = _mm256_i32gather_epi32(base, _mm256_or_si256(y0, x0), 2);
            lower = _mm256_i32gather_epi32(base, _mm256_or_si256(y1, x0), 2);
        }
        __m128i blue, green, red, alpha = _mm_setzero_si128();
        if (kLa44)
        {
            // Nibbles lerped as they are, expanded after.
            blue = green = red =
                _mm_xor_si128(Narrow8(ExpandNibbles8(NibbleField8<false>(upper, lower, 0, across, down))), invert);
            if (kBlend)
            {
                const __m256i clear = _mm256_cmpeq_epi32(_mm256_and_si256(upper, _mm256_set1_epi32(0xF0)),
                                                         _mm256_setzero_si256());
                alpha = Narrow8(
                    _mm256_andnot_si256(clear, ExpandNibbles8(NibbleField8<false>(upper, lower, 4, across, down))));
            }
        }
        else
        {
            blue = Narrow8(NibbleField8<true>(upper, lower, 0, across, down));
            green = Narrow8(NibbleField8<true>(upper, lower, 4, across, down));
            red = Narrow8(NibbleField8<true>(upper, lower, 8, across, down));
            if (kBlend)
                alpha = Narrow8(NibbleField8<true>(upper, lower, 12, across, down));
        }
        if (kModulate)
        {
            const auto k = static_cast<uint32_t>(i);
            red = SglMultiply8(ColourChannels8(c.r + k * c.dr, rSteps), red);
            green = SglMultiply8(ColourChannels8(c.g + k * c.dg, gSteps), green);
            blue = SglMultiply8(ColourChannels8(c.b + k * c.db, bSteps), blue);
            if (kBlend)
                alpha = SglMultiply8(ColourChannels8(c.a + k * c.da, aSteps), alpha);
        }
        __m128i pixels;
        if (kBlend)
            pixels = SglBlend8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i)), alpha,
                               SglMakeTake8(alpha, red, green, blue));
        else
            pixels = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(red, 3), 11),
                                               _mm_slli_epi16(_mm_srli_epi16(green, 2), 5)),
                                  _mm_srli_epi16(blue, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), pixels);
        s += 8 * ds;
        t += 8 * dt;
    }
    return i;
}
#endif

#if defined(__SSE2__)
// Bilinear ARGB4444 (kLa44 false) or luminance-alpha 4-4 samples straight
// into the pixels: eight pixels a step, each texel of the four around a
// sample in the 16-bit lane of its pixel, lerped with the texel buffer's
// rounded lerp: ARGB4444 nibbles expanded to 8 bits first, luminance-alpha
// nibbles as they are and expanded after (luminance then inverted by the
// level's mask; a sample whose first texel has alpha 0 gets alpha 0). kModulate: the sample is multiplied by the colour, which steps by
// colourStep from pixel to pixel as the one-pixel writers step it (a white,
// opaque colour leaves the sample). Then it is written (kBlend false) or
// blended at its alpha (opacity 0 keeps a pixel, 255 writes the colour, as
// the one-pixel blend does). The last pixels, fewer than eight, go through a
// copy of their own: lanes past the span read texels (indices are masked)
// and write nothing.
template <bool kLa44, bool kBlend, bool kModulate>
[[gnu::noinline]] void BilinearNibbles(uint16_t* out, int32_t count, LevelView v, uint32_t s, uint32_t t,
                                        uint32_t ds, uint32_t dt, const SglSpanValues& colour,
                                        const SglSpanValues& colourStep)
{
    const uint8_t* texels = v.texels;
    const uint32_t columnMask = v.widthMask;
    const __m128i columnMaskV = _mm_set1_epi32(static_cast<int32_t>(columnMask));
    const __m128i heightMaskV = _mm_set1_epi32(static_cast<int32_t>(v.heightMask));
    const __m128i widthShift = _mm_cvtsi32_si128(v.log2Width);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i full16 = _mm_set1_epi16(256);
    const __m128i nibble = _mm_set1_epi16(15);
    const __m128i invert = _mm_set1_epi16(v.invert);
    // The 8-bit channel, (value >> 15) & 0xFF, of eight stepped values
    // (wrapping like the one-pixel sums), as 16-bit lanes.
    auto channelsOf = [&](uint32_t start, uint32_t step) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(Lanes4(start, step), 15), byteMask),
                               _mm_and_si128(_mm_srli_epi32(Lanes4(start + 4 * step, step), 15), byteMask));
    };
    auto u32 = [](int32_t x) {
        return static_cast<uint32_t>(x);
    };
    uint32_t cr = u32(colour.r), cg = u32(colour.g), cb = u32(colour.b), ca = u32(colour.a);
    const uint32_t dr = u32(colourStep.r), dg = u32(colourStep.g), db = u32(colourStep.b), da = u32(colourStep.a);
    s -= 0x4000;
    t -= 0x4000;
    int32_t i = 0;
#if defined(SGL_WIDE_VECTORS)
    if (g_sglWideVectors)
    {
        i = BilinearNibblesWide<kLa44, kBlend, kModulate>(out, count, v, s, t, ds, dt,
                                                          NibbleColour{cr, cg, cb, ca, dr, dg, db, da});
        const auto done = static_cast<uint32_t>(i);
        s += done * ds;
        t += done * dt;
        cr += done * dr;
        cg += done * dg;
        cb += done * db;
        ca += done * da;
    }
#endif
    for (; i < count; i += 8)
    {
        const __m128i sv0 = Lanes4(s, ds), sv1 = Lanes4(s + 4 * ds, ds);
        const __m128i tv0 = Lanes4(t, dt), tv1 = Lanes4(t + 4 * dt, dt);
        // Columns, and the rows' first texels, of pixels 0-3 and 4-7.
        alignas(16) uint32_t column[8], upper[8], lower[8];
        auto rows = [&](__m128i sv, __m128i tv, int at) {
            const __m128i row = _mm_srli_epi32(tv, 15);
            _mm_store_si128(reinterpret_cast<__m128i*>(column + at), _mm_and_si128(_mm_srli_epi32(sv, 15), columnMaskV));
            _mm_store_si128(reinterpret_cast<__m128i*>(upper + at),
                            _mm_sll_epi32(_mm_and_si128(row, heightMaskV), widthShift));
            _mm_store_si128(reinterpret_cast<__m128i*>(lower + at),
                            _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(row, one), heightMaskV), widthShift));
        };
        rows(sv0, tv0, 0);
        rows(sv1, tv1, 4);
        // Texel pairs (column x in the low half, x + 1 in the high half).
        auto pairs = [&](const uint32_t* rowOf, int at) {
            auto pair = [&](int k) {
                return static_cast<int32_t>(kLa44 ? TexelPair8(texels, rowOf[k], column[k], columnMask)
                                                  : TexelPair565(texels, rowOf[k], column[k], columnMask));
            };
            return _mm_setr_epi32(pair(at), pair(at + 1), pair(at + 2), pair(at + 3));
        };
        const __m128i upper0 = pairs(upper, 0), upper1 = pairs(upper, 4);
        const __m128i lower0 = pairs(lower, 0), lower1 = pairs(lower, 4);
        __m128i p00, p10, p01, p11;
        if (kLa44)
        {
            const __m128i upperPairs = LowHalves(upper0, upper1), lowerPairs = LowHalves(lower0, lower1);
            const __m128i lowByte = _mm_set1_epi16(0xFF);
            p00 = _mm_and_si128(upperPairs, lowByte);
            p10 = _mm_srli_epi16(upperPairs, 8);
            p01 = _mm_and_si128(lowerPairs, lowByte);
            p11 = _mm_srli_epi16(lowerPairs, 8);
        }
        else
        {
            p00 = LowHalves(upper0, upper1);
            p10 = HighHalves(upper0, upper1);
            p01 = LowHalves(lower0, lower1);
            p11 = HighHalves(lower0, lower1);
        }
        const __m128i fx = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(sv0, 7), byteMask),
                                           _mm_and_si128(_mm_srli_epi32(sv1, 7), byteMask));
        const __m128i fy = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(tv0, 7), byteMask),
                                           _mm_and_si128(_mm_srli_epi32(tv1, 7), byteMask));
        const __m128i left = _mm_sub_epi16(full16, fx), up = _mm_sub_epi16(full16, fy);
        auto expand = [&](__m128i n) {
            return _mm_or_si128(_mm_slli_epi16(n, 4), n);
        };
        // The nibble at bit shift of the four texels, lerped; kLa44 lerps
        // the nibbles, the other format their expansions.
        auto channel = [&](int shift) {
            auto at = [&](__m128i p) {
                const __m128i n = _mm_and_si128(_mm_srli_epi16(p, shift), nibble);
                return kLa44 ? n : expand(n);
            };
            const __m128i upperRow = Lerp16(at(p00), at(p10), left, fx);
            const __m128i lowerRow = Lerp16(at(p01), at(p11), left, fx);
            return Lerp16(upperRow, lowerRow, up, fy);
        };
        __m128i blue, green, red, alpha = _mm_setzero_si128();
        if (kLa44)
        {
            blue = green = red = _mm_xor_si128(expand(channel(0)), invert);
            if (kBlend)
                alpha = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_srli_epi16(p00, 4), _mm_setzero_si128()),
                                         expand(channel(4)));
        }
        else
        {
            blue = channel(0);
            green = channel(4);
            red = channel(8);
            if (kBlend)
                alpha = channel(12);
        }
        if (kModulate)
        {
            red = SglMultiply8(channelsOf(cr, dr), red);
            green = SglMultiply8(channelsOf(cg, dg), green);
            blue = SglMultiply8(channelsOf(cb, db), blue);
            if (kBlend)
                alpha = SglMultiply8(channelsOf(ca, da), alpha);
            cr += 8 * dr;
            cg += 8 * dg;
            cb += 8 * db;
            ca += 8 * da;
        }
        const int32_t left8 = count - i;
        alignas(16) uint16_t last[8];
        uint16_t* target = left8 >= 8 ? out + i : last;
        if (left8 < 8 && kBlend)
            std::memcpy(last, out + i, static_cast<size_t>(left8) * 2);
        __m128i pixels;
        if (kBlend)
        {
            pixels = SglBlend8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(target)), alpha,
                               SglMakeTake8(alpha, red, green, blue));
        }
        else
        {
            pixels = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(red, 3), 11),
                                               _mm_slli_epi16(_mm_srli_epi16(green, 2), 5)),
                                  _mm_srli_epi16(blue, 3));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), pixels);
        if (left8 < 8)
            std::memcpy(out + i, last, static_cast<size_t>(left8) * 2);
        s += 8 * ds;
        t += 8 * dt;
    }
}
#endif

// Draws a span of a bilinear ARGB4444 or luminance-alpha 4-4 texture
// straight from its texels; false when the span is of another kind (it then
// goes through the texel buffer). colourStep steps the colour per pixel
// (zero for one colour).
bool WriteBilinearNibbles(const SglSurface* surface, int32_t count, uint16_t* pixels, const SglSpanValues& start,
                           const SglSpanValues& step, bool modulate, const SglSpanValues& colourStep)
{
#if defined(__SSE2__)
    SpanTexture tex;
    if (!surface->bilinear || count <= 0 || count > surface->width || !ChooseLevel(surface, start, step, tex) ||
        (tex.format != kSglTexArgb4444 && tex.format != kSglTexLa44))
        return false;
    const bool blend = SglBlendsAlpha(surface);
    auto kernel = tex.format == kSglTexLa44
                      ? (blend ? (modulate ? BilinearNibbles<true, true, true> : BilinearNibbles<true, true, false>)
                               : (modulate ? BilinearNibbles<true, false, true> : BilinearNibbles<true, false, false>))
                      : (blend ? (modulate ? BilinearNibbles<false, true, true> : BilinearNibbles<false, true, false>)
                               : (modulate ? BilinearNibbles<false, false, true>
                                           : BilinearNibbles<false, false, false>));
    kernel(pixels, count, tex.view, tex.s, tex.t, tex.ds, tex.dt, start, colourStep);
    return true;
#else
    (void)surface, (void)count, (void)pixels, (void)start, (void)step, (void)modulate, (void)colourStep;
    return false;
#endif
}
} // namespace

void SglFetchTexels(SglSurface* surface, int32_t count, const SglSpanValues& start, const SglSpanValues& step)
{
    uint8_t* out = surface->texelBuffer.get();
    SpanTexture tex;
    if (!out || count <= 0 || !ChooseLevel(surface, start, step, tex))
        return;
    if (count > surface->width)
        count = surface->width;
    const LevelView& view = tex.view;
    const bool bilinear = surface->bilinear != 0;
    const uint32_t us = tex.s, ut = tex.t, uds = tex.ds, udt = tex.dt;
    switch (tex.format)
    {
    case kSglTexBgra8888:
        Fetch<DecodeBgra, BilerpBgra>(bilinear, out, count, us, ut, uds, udt, view);
        break;
    case kSglTexRgb565:
        Fetch<DecodeRgb565, BilerpRgb565>(bilinear, out, count, us, ut, uds, udt, view);
        break;
    case kSglTexArgb4444:
        Fetch<DecodeArgb4444, BilerpArgb4444>(bilinear, out, count, us, ut, uds, udt, view);
        break;
    case kSglTexL8:
        Fetch<DecodeL8, BilerpL8>(bilinear, out, count, us, ut, uds, udt, view);
        break;
    case kSglTexA8:
        Fetch<DecodeA8, BilerpA8>(bilinear, out, count, us, ut, uds, udt, view);
        break;
    case kSglTexLa44:
        Fetch<DecodeLa44, BilerpLa44>(bilinear, out, count, us, ut, uds, udt, view);
        break;
    default:
        std::memset(out, 0, static_cast<size_t>(count) * 4);
        break;
    }
}

void SglWriteFlatSpan(SglSurface* surface, int32_t count, uint16_t* pixels, int32_t x, uint8_t r, uint8_t g,
                      uint8_t b, uint8_t a)
{
    const uint16_t packed = Pack(r, g, b);
    if (!SglBlendsAlpha(surface) || a == 255)
    {
        for (int32_t i = 0; i < count; ++i)
            pixels[i] = packed;
        return;
    }
    if (a == 0)
        return;
    // The source is dithered before it is blended: the bias tables of the
    // row, by column parity.
    const uint8_t* const* dither = SglColorTables::ditherRow;
    int32_t i = 0;
#if defined(__SSE2__)
    // Eight pixels at a time; groups start at even offsets, so lane k
    // always has the parity of x + k. The last pixels, fewer than eight, go
    // as the span's last eight with the lanes done before at opacity 0,
    // which leaves their pixels as they are.
    if (count >= 8)
    {
        const uint8_t* even = dither[x & 1];
        const uint8_t* odd = dither[(x + 1) & 1];
        auto lanes = [&](const uint8_t* first, const uint8_t* second, int c) {
            return _mm_setr_epi16(first[c], second[c], first[c], second[c], first[c], second[c], first[c], second[c]);
        };
        const __m128i alpha = _mm_set1_epi16(a);
        const SglTake8 take = SglMakeTake8(alpha, lanes(even, odd, r), lanes(even, odd, g), lanes(even, odd, b));
        for (; i + 8 <= count; i += 8)
        {
            auto* at = reinterpret_cast<__m128i*>(pixels + i);
            _mm_storeu_si128(at, SglBlend8(_mm_loadu_si128(at), alpha, take));
        }
        if (i < count)
        {
            const int32_t start = count - 8;
            const __m128i todo =
                _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(static_cast<short>(i - start - 1)));
            const __m128i tailAlpha = _mm_and_si128(alpha, todo);
            // The group's parity follows its start.
            const uint8_t* first = (start & 1) ? odd : even;
            const uint8_t* second = (start & 1) ? even : odd;
            const SglTake8 tailTake = SglMakeTake8(tailAlpha, lanes(first, second, r), lanes(first, second, g),
                                                   lanes(first, second, b));
            auto* at = reinterpret_cast<__m128i*>(pixels + start);
            _mm_storeu_si128(at, SglBlend8(_mm_loadu_si128(at), tailAlpha, tailTake));
            i = count;
        }
    }
#endif
    for (; i < count; ++i)
    {
        const uint8_t* bias = dither[(x + i) & 1];
        pixels[i] = SglBlendPixel(pixels[i], bias[r], bias[g], bias[b], a);
    }
}

#if defined(SGL_WIDE_VECTORS)
namespace
{
// The replacing Gouraud span in 256-bit lanes, eight pixels a step, the
// last step written through a buffer: the same pixels as one by one.
[[gnu::target("avx2")]] void GouraudRgb565Wide(uint16_t* pixels, int32_t count, uint32_t r, uint32_t g, uint32_t b,
                                               uint32_t dr, uint32_t dg, uint32_t db)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i rv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(r)),
                                  _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(dr))));
    __m256i gv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(g)),
                                  _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(dg))));
    __m256i bv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(b)),
                                  _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(db))));
    const __m256i r8 = _mm256_set1_epi32(static_cast<int32_t>(8 * dr));
    const __m256i g8 = _mm256_set1_epi32(static_cast<int32_t>(8 * dg));
    const __m256i b8 = _mm256_set1_epi32(static_cast<int32_t>(8 * db));
    const __m256i redMask = _mm256_set1_epi32(0xF800), greenMask = _mm256_set1_epi32(0x07E0),
                  blueMask = _mm256_set1_epi32(0x001F);
    for (int32_t i = 0; i < count; i += 8)
    {
        const __m256i red = _mm256_and_si256(_mm256_srli_epi32(rv, 7), redMask);
        const __m256i green = _mm256_and_si256(_mm256_srli_epi32(gv, 12), greenMask);
        const __m256i blue = _mm256_and_si256(_mm256_srli_epi32(bv, 18), blueMask);
        StorePixels8(pixels + i, _mm256_or_si256(_mm256_or_si256(red, green), blue), count - i);
        rv = _mm256_add_epi32(rv, r8);
        gv = _mm256_add_epi32(gv, g8);
        bv = _mm256_add_epi32(bv, b8);
    }
}
} // namespace
#endif

void SglWriteGouraudSpan(SglSurface* surface, int32_t count, uint16_t* pixels, const SglSpanValues& start,
                         const SglSpanValues& step)
{
    int32_t r = start.r, g = start.g, b = start.b, a = start.a;
    if (!SglBlendsAlpha(surface) || (step.a == 0 && a >= (255 << 15)))
    {
        // Pack(Channel(r), Channel(g), Channel(b)) straight from the 17.15
        // values: the top 5, 6 and 5 bits of each channel byte. The sums
        // wrap like 32-bit registers; written without branches so that the
        // compiler can shade several pixels at once.
        uint32_t ur = static_cast<uint32_t>(r), ug = static_cast<uint32_t>(g), ub = static_cast<uint32_t>(b);
        const uint32_t dr = static_cast<uint32_t>(step.r), dg = static_cast<uint32_t>(step.g),
                       db = static_cast<uint32_t>(step.b);
#if defined(SGL_WIDE_VECTORS)
        if (g_sglWideVectors && count >= 16)
        {
            GouraudRgb565Wide(pixels, count, ur, ug, ub, dr, dg, db);
            return;
        }
#endif
        int32_t i = 0;
#if defined(__SSE2__)
        // Eight pixels a step, the channels of pixels 0-3 and 4-7 in 32-bit
        // lanes.
        if (count >= 16)
        {
            auto lanes = [](uint32_t start, uint32_t d) {
                const __m128i first = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(start)),
                                                    _mm_setr_epi32(0, static_cast<int32_t>(d), static_cast<int32_t>(2 * d),
                                                                   static_cast<int32_t>(3 * d)));
                return std::pair{first, _mm_add_epi32(first, _mm_set1_epi32(static_cast<int32_t>(4 * d)))};
            };
            auto [r0, r1] = lanes(ur, dr);
            auto [g0, g1] = lanes(ug, dg);
            auto [b0, b1] = lanes(ub, db);
            const __m128i r8 = _mm_set1_epi32(static_cast<int32_t>(8 * dr));
            const __m128i g8 = _mm_set1_epi32(static_cast<int32_t>(8 * dg));
            const __m128i b8 = _mm_set1_epi32(static_cast<int32_t>(8 * db));
            // Moved into the signed range for the pack, and back.
            const __m128i offset = _mm_set1_epi32(0x8000);
            auto pack = [&](__m128i rv, __m128i gv, __m128i bv) {
                const __m128i red = _mm_and_si128(_mm_srli_epi32(rv, 7), _mm_set1_epi32(0xF800));
                const __m128i green = _mm_and_si128(_mm_srli_epi32(gv, 12), _mm_set1_epi32(0x07E0));
                const __m128i blue = _mm_and_si128(_mm_srli_epi32(bv, 18), _mm_set1_epi32(0x001F));
                return _mm_sub_epi32(_mm_or_si128(_mm_or_si128(red, green), blue), offset);
            };
            for (; i + 8 <= count; i += 8)
            {
                const __m128i packed = _mm_packs_epi32(pack(r0, g0, b0), pack(r1, g1, b1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i),
                                 _mm_xor_si128(packed, _mm_set1_epi16(static_cast<int16_t>(0x8000))));
                r0 = _mm_add_epi32(r0, r8);
                r1 = _mm_add_epi32(r1, r8);
                g0 = _mm_add_epi32(g0, g8);
                g1 = _mm_add_epi32(g1, g8);
                b0 = _mm_add_epi32(b0, b8);
                b1 = _mm_add_epi32(b1, b8);
            }
            ur += static_cast<uint32_t>(i) * dr;
            ug += static_cast<uint32_t>(i) * dg;
            ub += static_cast<uint32_t>(i) * db;
        }
#endif
        for (; i < count; ++i)
        {
            pixels[i] = static_cast<uint16_t>(((ur >> 7) & 0xF800) | ((ug >> 12) & 0x07E0) | ((ub >> 18) & 0x001F));
            ur += dr;
            ug += dg;
            ub += db;
        }
        return;
    }
    if (step.a == 0 && a <= 0)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t alpha = Channel(a);
        if (alpha == 255)
            pixels[i] = Pack(Channel(r), Channel(g), Channel(b));
        else if (alpha != 0)
            pixels[i] = SglBlendPixel(pixels[i], Channel(r), Channel(g), Channel(b), alpha);
        r = Add(r, step.r);
        g = Add(g, step.g);
        b = Add(b, step.b);
        a = Add(a, step.a);
    }
}

namespace
{
// The textured one-colour loop for one combination of blending and colour,
// so that the per-pixel work has no decisions but the alpha ones.
template <bool kBlend, bool kModulate>
void TexturedLoop(int32_t count, uint16_t* pixels, const uint8_t* texels, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t* mr = SglColorTables::multiply + r * 256;
    const uint8_t* mg = SglColorTables::multiply + g * 256;
    const uint8_t* mb = SglColorTables::multiply + b * 256;
    const uint8_t* ma = SglColorTables::multiply + a * 256;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t tx = Texel(texels, i);
        uint32_t cr = (tx >> 16) & 0xFF, cg = (tx >> 8) & 0xFF, cb = tx & 0xFF;
        if (kModulate)
        {
            cr = mr[cr];
            cg = mg[cg];
            cb = mb[cb];
        }
        if (!kBlend)
        {
            pixels[i] = Pack(cr, cg, cb);
            continue;
        }
        const uint32_t alpha = kModulate ? ma[tx >> 24] : tx >> 24;
        if (alpha == 255)
            pixels[i] = Pack(cr, cg, cb);
        else if (alpha != 0)
            pixels[i] = SglBlendPixel(pixels[i], cr, cg, cb, alpha);
    }
}
} // namespace

void SglWriteTexturedSpan(SglSurface* surface, int32_t count, uint16_t* pixels, const SglSpanValues& start,
                          const SglSpanValues& step)
{
    const bool blend = SglBlendsAlpha(surface);
    const uint8_t r = Channel(start.r), g = Channel(start.g), b = Channel(start.b), a = Channel(start.a);
    if (blend && a == 0)
        return;
    // A white, opaque colour leaves the texels as they are.
    const bool modulate = r + g + b + a != 1020;
    if (!modulate)
    {
        SpanTexture tex;
        if (count > 0 && count <= surface->width && ChooseLevel(surface, start, step, tex) &&
            tex.format == kSglTexRgb565)
        {
            WriteRgb565Texels(surface, count, pixels, tex);
            return;
        }
    }
    if (WriteBilinearNibbles(surface, count, pixels, start, step, modulate, SglSpanValues{}))
        return;
    SglFetchTexels(surface, count, start, step);
    const uint8_t* texels = surface->texelBuffer.get();
    if (blend)
    {
        if (modulate)
            TexturedLoop<true, true>(count, pixels, texels, r, g, b, a);
        else
            TexturedLoop<true, false>(count, pixels, texels, r, g, b, a);
    }
    else
    {
        if (modulate)
            TexturedLoop<false, true>(count, pixels, texels, r, g, b, a);
        else
            TexturedLoop<false, false>(count, pixels, texels, r, g, b, a);
    }
}

void SglWriteTexturedGouraudSpan(SglSurface* surface, int32_t count, uint16_t* pixels, const SglSpanValues& start,
                                 const SglSpanValues& step)
{
    const bool blend = SglBlendsAlpha(surface);
    // An alpha that starts at 0 and does not rise leaves every pixel alone.
    if (blend && step.a <= 0 && start.a <= 0)
        return;
    if (WriteBilinearNibbles(surface, count, pixels, start, step, /*modulate=*/true, step))
        return;
    SglFetchTexels(surface, count, start, step);
    const uint8_t* texels = surface->texelBuffer.get();
    const uint8_t* mul = SglColorTables::multiply;
    int32_t r = start.r, g = start.g, b = start.b, a = start.a;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t tx = Texel(texels, i);
        const uint32_t cr = mul[Channel(r) * 256 + ((tx >> 16) & 0xFF)];
        const uint32_t cg = mul[Channel(g) * 256 + ((tx >> 8) & 0xFF)];
        const uint32_t cb = mul[Channel(b) * 256 + (tx & 0xFF)];
        if (!blend)
        {
            pixels[i] = Pack(cr, cg, cb);
        }
        else
        {
            const uint32_t alpha = mul[Channel(a) * 256 + (tx >> 24)];
            if (alpha == 255)
                pixels[i] = Pack(cr, cg, cb);
            else if (alpha != 0)
                pixels[i] = SglBlendPixel(pixels[i], cr, cg, cb, alpha);
        }
        r = Add(r, step.r);
        g = Add(g, step.g);
        b = Add(b, step.b);
        a = Add(a, step.a);
    }
}

void SglShadeSpan(SglSurface* surface, int32_t count, int32_t x, int32_t y, const SglSpanEnd& start,
                  const SglSpanEnd& end)
{
    if (!surface || count <= 0 || y < 0 || y >= surface->height || x < 0 || count > surface->width - x)
        return;
    uint16_t* row = surface->rows[y];
    if (!row)
        return;
    SglColorTables::SetDitherRow(y);

    const int32_t n = count >= 2 ? count - 1 : 1;
    auto stepOf = [n](int32_t from, int32_t to) {
        return from == to ? 0 : static_cast<int32_t>(SglDivideByCount(int64_t{to} - from, n));
    };
    // The ends' fields are read one by one: the rasteriser has just written
    // them.
    auto field = [](const int32_t& f) {
        return SglFreshValue(f);
    };
    SglSpanValues first{field(start.r), field(start.g), field(start.b), field(start.a), field(start.s),
                        field(start.t)};
    SglSpanValues step;
    const bool flat = SglSpanColourSteps(
        count, first, SglSpanValues{field(end.r), field(end.g), field(end.b), field(end.a)}, step);

    uint16_t* pixels = row + x;
    const bool textured = surface->textureEnabled && surface->level0;
    if (textured)
    {
        if (!surface->texelBuffer)
            return;
        step.s = stepOf(first.s, field(end.s));
        step.t = stepOf(first.t, field(end.t));
        if (flat)
            SglWriteTexturedSpan(surface, count, pixels, first, step);
        else
            SglWriteTexturedGouraudSpan(surface, count, pixels, first, step);
        return;
    }
    if (flat)
        SglWriteFlatSpan(surface, count, pixels, x, Channel(start.r), Channel(start.g), Channel(start.b),
                         Channel(start.a));
    else
        SglWriteGouraudSpan(surface, count, pixels, first, step);
}

bool SglUseWideVectors(bool allowed)
{
#if defined(SGL_WIDE_VECTORS)
    g_sglWideVectors = allowed && HasWideVectors();
    return g_sglWideVectors;
#else
    (void)allowed;
    return false;
#endif
}
