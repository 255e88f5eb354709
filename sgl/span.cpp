#include "sgl/span.h"

#include "sgl/texture.h"

#include <bit>
#include <cstdlib>
#include <cstring>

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

template <typename Decode>
void FetchNearest(uint8_t* out, int32_t count, uint32_t s, uint32_t t, uint32_t ds, uint32_t dt, const LevelView& v)
{
    const Decode decode;
    for (int32_t i = 0; i < count; ++i)
    {
        // The low bits of a wrapped coordinate are those of the true one, and
        // widths divide 2^17: the column is right for negative s too.
        const uint32_t col = (s >> 15) & v.widthMask;
        const uint32_t row = (t >> 15) & v.heightMask;
        StoreU32(out + 4 * i, decode(v, (row << v.log2Width) | col));
        s += ds;
        t += dt;
    }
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
struct BilerpRgb565
{
    // The 5-, 6- and 5-bit fields are interpolated as they are, in lanes 2,
    // 1 and 0, and expanded after the last step.
    static uint64_t Lanes(const LevelView& v, uint32_t i)
    {
        const uint64_t p = LoadU16(v.texels + 2 * i);
        return ((p >> 11) << 32) | (((p >> 5) & 63) << 16) | (p & 31);
    }
    uint32_t operator()(const LevelView& v, uint32_t i00, uint32_t i10, uint32_t i01, uint32_t i11, uint32_t fx,
                        uint32_t fy) const
    {
        const uint64_t top = LerpLanes(Lanes(v, i00), Lanes(v, i10), fx);
        const uint64_t bottom = LerpLanes(Lanes(v, i01), Lanes(v, i11), fx);
        const uint64_t f = LerpLanes(top, bottom, fy);
        return Bgra(SglColorTables::expand5[(f >> 32) & 31], SglColorTables::expand6[(f >> 16) & 63],
                    SglColorTables::expand5[f & 31], 255);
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

template <typename Bilerp>
void FetchBilinear(uint8_t* out, int32_t count, uint32_t s, uint32_t t, uint32_t ds, uint32_t dt, const LevelView& v)
{
    const Bilerp bilerp;
    for (int32_t i = 0; i < count; ++i)
    {
        // Texel centres sit at i + 0.5.
        const uint32_t sc = s - 0x4000;
        const uint32_t tc = t - 0x4000;
        const uint32_t x0 = (sc >> 15) & v.widthMask;
        const uint32_t x1 = (x0 + 1) & v.widthMask;
        const uint32_t y0 = ((tc >> 15) & v.heightMask) << v.log2Width;
        const uint32_t y1 = ((((tc >> 15) + 1) & v.heightMask)) << v.log2Width;
        StoreU32(out + 4 * i, bilerp(v, y0 | x0, y0 | x1, y1 | x0, y1 | x1, (sc >> 7) & 0xFF, (tc >> 7) & 0xFF));
        s += ds;
        t += dt;
    }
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

void SglFetchTexels(SglSurface* surface, int32_t count, const SglSpanValues& start, const SglSpanValues& step)
{
    uint8_t* out = surface->texelBuffer.get();
    const SglTexLevel* level = surface->level0;
    if (!out || !level || !level->texels || count <= 0)
        return;
    if (count > surface->width)
        count = surface->width;
    int32_t s = start.s;
    int32_t t = start.t;
    int32_t ds = step.s;
    int32_t dt = step.t;

    // Level by half the sum of the steps in whole texels: 1 keeps level 0,
    // 2 gives 1, 3 and 4 give 2, ... 129..255 give 8.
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

    const LevelView view{level->texels, static_cast<uint32_t>(level->Width() - 1),
                         static_cast<uint32_t>(level->Height() - 1), level->log2Width,
                         static_cast<uint8_t>(level->invertMask & surface->invertLuminance)};
    const bool bilinear = surface->bilinear != 0;
    const auto us = static_cast<uint32_t>(s);
    const auto ut = static_cast<uint32_t>(t);
    const auto uds = static_cast<uint32_t>(ds);
    const auto udt = static_cast<uint32_t>(dt);
    switch (level->format)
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
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t* bias = dither[(x + i) & 1];
        pixels[i] = SglBlendPixel(pixels[i], bias[r], bias[g], bias[b], a);
    }
}

void SglWriteGouraudSpan(SglSurface* surface, int32_t count, uint16_t* pixels, const SglSpanValues& start,
                         const SglSpanValues& step)
{
    int32_t r = start.r, g = start.g, b = start.b, a = start.a;
    if (!SglBlendsAlpha(surface) || (step.a == 0 && a >= (255 << 15)))
    {
        for (int32_t i = 0; i < count; ++i)
        {
            pixels[i] = Pack(Channel(r), Channel(g), Channel(b));
            r = Add(r, step.r);
            g = Add(g, step.g);
            b = Add(b, step.b);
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
    SglFetchTexels(surface, count, start, step);
    const uint8_t* texels = surface->texelBuffer.get();
    // A white, opaque colour leaves the texels as they are.
    const bool modulate = r + g + b + a != 1020;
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
        return from == to ? 0 : static_cast<int32_t>((int64_t{to} - from) / n);
    };
    SglSpanValues first{start.r, start.g, start.b, start.a, start.s, start.t};
    SglSpanValues step{stepOf(start.r, end.r), stepOf(start.g, end.g), stepOf(start.b, end.b),
                       stepOf(start.a, end.a)};

    // A colour that changes by less than one unit over the whole span is
    // drawn with its first pixel's colour.
    auto negligible = [n](int32_t d) {
        return std::llabs(int64_t{d}) * n < 0x8000;
    };
    const bool flat = negligible(step.r) && negligible(step.g) && negligible(step.b) && negligible(step.a);

    uint16_t* pixels = row + x;
    const bool textured = surface->textureEnabled && surface->level0;
    if (textured)
    {
        if (!surface->texelBuffer)
            return;
        step.s = stepOf(start.s, end.s);
        step.t = stepOf(start.t, end.t);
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
