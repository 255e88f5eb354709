// Fixed-point arithmetic for the drawing and routing paths: CFixed is a signed
// 32.32 number (raw / 2^32), CVector3 a vector of three of them in metres of an
// Earth-centred frame. Everything stays in 64-bit integers except division, the
// tangent and the inverse trigonometric functions, which go through double.
//
// Conversions from double saturate: NaN gives 0, values beyond the 64-bit raw
// range give the largest or smallest CFixed. Division by zero therefore gives
// the extreme of the dividend's sign (0 / 0 gives 0).
//
// The product keeps the 32.32 result of one 128-bit multiply and gives 0 when
// it overflows; + and - wrap. FixedSqrt, FixedSin and FixedCos (an 8192-entry
// sine table, the only state here, built once on first use as a thread-safe
// static), FixedTan, FixedAsin, FixedAcos, FixedAtan2 and PackFixed complete
// it; FxVec3Prescale brings a vector to a magnitude of 4 to 8 (its direction
// kept).
// Reference values: tests/core/fixed_reference.py prints the exact values the
// tests expect.
#pragma once

#include <cstdint>

class CGeoPoint;

class CFixed
{
public:
    int64_t raw = 0;

    constexpr CFixed() = default;
    // Truncates d * 2^32 toward zero, saturating out-of-range values.
    constexpr explicit CFixed(double d) : raw(SaturateToRaw(d * 4294967296.0)) {}

    static constexpr CFixed FromRaw(int64_t r)
    {
        CFixed f;
        f.raw = r;
        return f;
    }
    static constexpr CFixed FromInt(int32_t v) { return FromRaw(static_cast<int64_t>(static_cast<uint64_t>(v) << 32)); }

    double ToDouble() const { return static_cast<double>(raw) * (1.0 / 4294967296.0); }
    // The integer part (floor) and the fraction bits.
    constexpr int32_t HighWord() const { return static_cast<int32_t>(raw >> 32); }
    constexpr uint32_t LowWord() const { return static_cast<uint32_t>(raw); }

    // Addition, subtraction and negation wrap like two's-complement integers.
    friend constexpr CFixed operator+(CFixed a, CFixed b)
    {
        return FromRaw(static_cast<int64_t>(static_cast<uint64_t>(a.raw) + static_cast<uint64_t>(b.raw)));
    }
    friend constexpr CFixed operator-(CFixed a, CFixed b)
    {
        return FromRaw(static_cast<int64_t>(static_cast<uint64_t>(a.raw) - static_cast<uint64_t>(b.raw)));
    }
    constexpr CFixed operator-() const { return FromRaw(static_cast<int64_t>(0 - static_cast<uint64_t>(raw))); }
    constexpr CFixed& operator+=(CFixed b) { return *this = *this + b; }
    constexpr CFixed& operator-=(CFixed b) { return *this = *this - b; }

    // The exact product with its 32 fraction bits dropped toward zero,
    // modulo 2^64; a result whose sign comes out wrong has overflowed and
    // gives 0. Inline: the drawing paths call it per vertex.
    friend CFixed operator*(CFixed a, CFixed b)
    {
        const __int128 product = static_cast<__int128>(a.raw) * b.raw;
        const bool negative = product < 0;
        // A negative product is biased so that the arithmetic shift, which
        // rounds down, rounds toward zero.
        const auto r = static_cast<uint64_t>((product + (negative ? 0xFFFFFFFF : 0)) >> 32);
        if (negative ? static_cast<int32_t>(r >> 32) > 0 : (r >> 63) != 0)
            return CFixed();
        return FromRaw(static_cast<int64_t>(r));
    }
    CFixed& operator*=(CFixed b) { return *this = *this * b; }
    // Raw values below this in magnitude are small: the product of two is
    // below 2^94, so operator* never overflows on them.
    static constexpr uint64_t kSmallLimit = uint64_t{1} << 47;
    static constexpr bool IsSmall(CFixed a) { return Magnitude(a.raw) < kSmallLimit; }
    // operator* of two small values, without the overflow test it cannot need.
    friend CFixed MulSmall(CFixed a, CFixed b)
    {
        const __int128 product = static_cast<__int128>(a.raw) * b.raw;
        // A negative product is biased so that the shift rounds toward zero.
        return FromRaw(static_cast<int64_t>((product + (product < 0 ? 0xFFFFFFFF : 0)) >> 32));
    }
    // *this * FromInt(n): the product of raw and n when it fits 64 bits (no
    // fraction bits are dropped), otherwise the general product's rule.
    CFixed MulInt(int32_t n) const
    {
        int64_t r;
        if (!__builtin_mul_overflow(raw, int64_t{n}, &r))
            return FromRaw(r);
        return *this * FromInt(n);
    }
    // Converts d to CFixed first, then multiplies.
    CFixed MulDouble(double d) const;
    // Through double; saturates (division by zero included).
    friend CFixed operator/(CFixed a, CFixed b);

    // Divides raw by 2^n in place, rounding toward zero.
    constexpr void ShiftRight(int n)
    {
        if (n <= 0)
            return;
        if (n >= 64)
        {
            raw = 0;
            return;
        }
        // A negative value is biased up by 2^n - 1 so that the arithmetic
        // shift, which rounds down, rounds toward zero.
        const int64_t bias = (raw >> 63) & static_cast<int64_t>((uint64_t{1} << n) - 1);
        raw = (raw + bias) >> n;
    }

    // The magnitude of a raw value; that of INT64_MIN is 2^63.
    static constexpr uint64_t Magnitude(int64_t v)
    {
        return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    }

    // True when value is exactly the whole number n (no fraction bits).
    static constexpr bool EqualsWhole(CFixed value, int32_t n) { return value.LowWord() == 0 && value.HighWord() == n; }

    friend constexpr bool operator==(CFixed a, CFixed b) { return a.raw == b.raw; }
    friend constexpr bool operator!=(CFixed a, CFixed b) { return a.raw != b.raw; }
    friend constexpr bool operator<(CFixed a, CFixed b) { return a.raw < b.raw; }
    friend constexpr bool operator>(CFixed a, CFixed b) { return a.raw > b.raw; }
    friend constexpr bool operator<=(CFixed a, CFixed b) { return a.raw <= b.raw; }
    friend constexpr bool operator>=(CFixed a, CFixed b) { return a.raw >= b.raw; }

    static constexpr int64_t SaturateToRaw(double scaled)
    {
        if (scaled != scaled)
            return 0;
        if (scaled >= 9223372036854775808.0)
            return INT64_MAX;
        if (scaled <= -9223372036854775808.0)
            return INT64_MIN;
        return static_cast<int64_t>(scaled);
    }
};

// Each constant is its exact value times 2^32, truncated toward zero.
inline constexpr CFixed kRadToDeg = CFixed::FromRaw(246083499207);
inline constexpr CFixed kDegToRad = CFixed::FromRaw(74961320);
inline constexpr CFixed kInvEarthRadius = CFixed::FromRaw(673);
inline constexpr CFixed kEarthRadius = CFixed::FromRaw(27393889824407552);
inline constexpr CFixed kPi = CFixed::FromRaw(13493037704);
inline constexpr CFixed kTwoPi = CFixed::FromRaw(26986075409);
inline constexpr CFixed kHalfPi = CFixed::FromRaw(6746518852);
// Sine table steps per radian: 8192 / (2 pi).
inline constexpr CFixed kSineIndexScale = CFixed::FromRaw(5599766737522);
// The Earth radius in whole metres.
inline constexpr int64_t kEarthRadiusMetres = 6378137;

inline constexpr int kSineTableSize = 8192;
// A quarter turn in sine table steps: FixedSin(a, kCosinePhase) is cos a.
inline constexpr int32_t kCosinePhase = 2048;

// Square root with 16 significant fraction bits; raw is read as unsigned.
CFixed FixedSqrt(CFixed a);
// raw / 2^n rounded toward zero.
constexpr CFixed FixedShiftRight(CFixed a, int n)
{
    a.ShiftRight(n);
    return a;
}
// Sine from the 8192-entry table with linear interpolation. phase adds whole
// table steps: kCosinePhase gives the cosine.
CFixed FixedSin(CFixed angle, int32_t phase = 0);
inline CFixed FixedCos(CFixed angle)
{
    return FixedSin(angle, kCosinePhase);
}
// Entry i of the sine table: trunc(sin(i * pi / 4096) * 2^32), i in [0, 8192).
CFixed SineTableEntry(int i);
// Through double. The inverse functions clamp their argument to [-1, 1] so a
// value that rounding pushed just past 1 still gives a right angle.
CFixed FixedTan(CFixed a);
CFixed FixedAsin(CFixed a);
CFixed FixedAcos(CFixed a);
CFixed FixedAtan2(CFixed y, CFixed x);

// Packs a value into one word: bits 7..31 a 25-bit two's-complement mantissa m,
// bits 0..6 a shift e, with raw ~= m * 2^e (m rounded toward minus infinity).
uint32_t PackFixed(CFixed value);
// Inverse of PackFixed, exact for values that PackFixed stores with e = 0.
CFixed UnpackFixed(uint32_t packed);

class CVector3
{
public:
    CFixed x;
    CFixed y;
    CFixed z;

    constexpr CVector3() = default;
    constexpr CVector3(CFixed px, CFixed py, CFixed pz) : x(px), y(py), z(pz) {}
    // The vector from a to b (b - a).
    constexpr CVector3(const CVector3& a, const CVector3& b) : x(b.x - a.x), y(b.y - a.y), z(b.z - a.z) {}
    constexpr CVector3(const CVector3&) = default;
    constexpr CVector3& operator=(const CVector3&) = default;

    friend constexpr CVector3 operator+(const CVector3& a, const CVector3& b)
    {
        return CVector3(a.x + b.x, a.y + b.y, a.z + b.z);
    }
    friend constexpr CVector3 operator-(const CVector3& a, const CVector3& b)
    {
        return CVector3(a.x - b.x, a.y - b.y, a.z - b.z);
    }
    friend constexpr bool operator==(const CVector3& a, const CVector3& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend constexpr bool operator!=(const CVector3& a, const CVector3& b) { return !(a == b); }
    // Multiplies every component by (1.0 / s).
    friend CVector3 operator/(const CVector3& v, CFixed s);

    bool IsZero() const { return x.raw == 0 && y.raw == 0 && z.raw == 0; }
    // x*x + y*y + z*z without prescaling: only for direction-sized vectors.
    CFixed LengthSquared() const;
    // The squares Length roots: each component over 256 toward zero,
    // squared (operator*'s rule: the product's 32 fraction bits dropped, 0
    // when it reaches 2^63), summed modulo 2^64. A component's square depends
    // on its magnitude alone, so it is worked on unsigned.
    uint64_t PrescaledSquares() const
    {
        const auto square = [](CFixed c) {
            const uint64_t m = CFixed::Magnitude(c.raw) >> 8;
            const auto r = static_cast<uint64_t>((static_cast<unsigned __int128>(m) * m) >> 32);
            return (r >> 63) != 0 ? uint64_t{0} : r;
        };
        return square(x) + square(y) + square(z);
    }
    // Length with the components prescaled by 1/256, so Earth-sized
    // coordinates square within range. Inline with Distance: the leg update
    // sums one per polyline piece.
    CFixed Length() const
    {
        const CFixed root = FixedSqrt(CFixed::FromRaw(static_cast<int64_t>(PrescaledSquares())));
        return CFixed::FromRaw(static_cast<int64_t>(static_cast<uint64_t>(root.raw) << 8));
    }
    // The length of b - a (0 for equal vectors, whose squares sum to 0).
    static CFixed Distance(const CVector3& a, const CVector3& b) { return (a - b).Length(); }
    // Scales to unit length in place; a zero vector stays zero.
    void Normalize();
    // Divides every component by 4096 in place, rounding toward zero.
    void Shift12();
    // The geographic position of a position vector (geo.cpp).
    CGeoPoint ToGeoPoint() const;
};

CVector3 FxVec3Scaled(const CVector3& v, CFixed s);
CVector3 FxVec3Cross(const CVector3& a, const CVector3& b);
CFixed FxVec3Dot(const CVector3& a, const CVector3& b);
// Doubles or halves the vector until its largest component magnitude lies in
// [4.0, 8.0]; a zero vector is left unchanged. Keeps the direction.
void FxVec3Prescale(CVector3& v);
// The length of a - b in metres.
double VectorDistance(const CVector3& a, const CVector3& b);
