/*
 * Holds the out-of-line part of the 32.32 arithmetic. Packing and vector scaling work on raw
 * integers, while division, the tangent and the inverse functions go through double. Normalize
 * chains the helpers: prescale, squared length, root, reciprocal. The only shared state is the
 * sine table, filled on first use and only read afterwards.
 */
#include "core/fixed.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

// Negates in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN without signed
// overflow.
int64_t ApplySign(uint64_t magnitude, bool negative)
{
    return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

// The table is built by a magic static, so threads that call FixedSin at the
// same time all see it complete.
const std::array<CFixed, kSineTableSize>& SineTable()
{
    static const std::array<CFixed, kSineTableSize> table = [] {
        std::array<CFixed, kSineTableSize> t;
        const double pi = std::acos(-1.0);
        // 8192 steps of pi / 4096 make one full turn, so entry 2048 is the sine of a quarter turn,
        // 1.0.
        for (int i = 0; i < kSineTableSize; i++)
            t[i] = CFixed(std::sin(i * pi / 4096.0));
        return t;
    }();
    return table;
}

double Clamp1(double v)
{
    return v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
}

} // namespace

CFixed CFixed::MulDouble(double d) const
{
    return *this * CFixed(d);
}

CFixed operator/(CFixed a, CFixed b)
{
    return CFixed(a.ToDouble() / b.ToDouble());
}

CFixed FixedSqrt(CFixed a)
{
    // Integer square root of the unsigned raw value (floor): the double root
    // is at most one off, which the two steps mend. The 32-bit root of a
    // 32.32 number has 16 fraction bits, so it is shifted up by 16.
    const uint64_t n = static_cast<uint64_t>(a.raw);
    constexpr uint64_t kLargest = 0xFFFFFFFFu;
    // Near 2^64 the double rounds up and its root is 2^32, whose square would wrap to 0 and pass
    // the test below; the cap prevents that.
    uint64_t root = std::min<uint64_t>(static_cast<uint64_t>(std::sqrt(static_cast<double>(n))), kLargest);
    while (root * root > n)
        root--;
    while (root < kLargest && (root + 1) * (root + 1) <= n)
        root++;
    // For 4.0, raw is 2^34 and root 2^17; the shift gives 2^33, which is 2.0.
    return CFixed::FromRaw(static_cast<int64_t>(root << 16));
}

CFixed SineTableEntry(int i)
{
    // The mask wraps any index into the table: -1 reads entry 8191.
    return SineTable()[static_cast<unsigned>(i) & (kSineTableSize - 1)];
}

CFixed FixedSin(CFixed angle, int32_t phase)
{
    const std::array<CFixed, kSineTableSize>& table = SineTable();
    const CFixed p = angle * kSineIndexScale;
    // HighWord rounds down, so the fraction always counts up from the step below: p = -0.25 gives
    // step -1 and f = 0.75, between entries 8191 and 0. The unsigned sum wraps harmlessly, as 2^32
    // is a multiple of 8192.
    const uint32_t step = static_cast<uint32_t>(p.HighWord()) + static_cast<uint32_t>(phase);
    const uint32_t i = step & (kSineTableSize - 1);
    const uint32_t j = (i + 1) & (kSineTableSize - 1);
    const CFixed f = CFixed::FromRaw(p.LowWord());
    return table[i] + f * (table[j] - table[i]);
}

CFixed FixedTan(CFixed a)
{
    return CFixed(std::tan(a.ToDouble()));
}

CFixed FixedAsin(CFixed a)
{
    return CFixed(std::asin(Clamp1(a.ToDouble())));
}

CFixed FixedAcos(CFixed a)
{
    return CFixed(std::acos(Clamp1(a.ToDouble())));
}

CFixed FixedAtan2(CFixed y, CFixed x)
{
    return CFixed(std::atan2(y.ToDouble(), x.ToDouble()));
}

uint32_t PackFixed(CFixed value)
{
    constexpr int64_t kMantissaMax = 0xFFFFFF;
    constexpr int64_t kMantissaMin = -0x1000000;
    int64_t m = value.raw;
    uint32_t e = 0;
    // 1.0 has raw 2^32 and is halved 9 times to 2^23, as 2^24 is still above the maximum. The
    // extreme raw values need 39 shifts, so e fits its 7 bits.
    while (m > kMantissaMax || m < kMantissaMin)
    {
        m >>= 1; // arithmetic: rounds toward minus infinity
        e++;
    }
    return (static_cast<uint32_t>(m) << 7) | e;
}

CFixed UnpackFixed(uint32_t packed)
{
    // The signed shift drops e and restores the mantissa's sign.
    const int64_t m = static_cast<int32_t>(packed) >> 7;
    const uint32_t e = packed & 0x7F;
    // PackFixed never stores such a shift, and shifting a 64-bit value by 64 or more is undefined,
    // so the word reads as zero.
    if (e >= 64)
        return CFixed();
    return CFixed::FromRaw(static_cast<int64_t>(static_cast<uint64_t>(m) << e));
}

CVector3 operator/(const CVector3& v, CFixed s)
{
    // One reciprocal serves all three components; it is cut to 32 fraction bits before the
    // multiplications.
    return FxVec3Scaled(v, CFixed(1.0) / s);
}

CFixed CVector3::LengthSquared() const
{
    return x * x + y * y + z * z;
}

void CVector3::Normalize()
{
    if (IsZero())
        return;
    // Brings the largest component to between 4 and 8, so the squares sum to between 16 and 192
    // and cannot overflow. (3, 0, 4) stays as it is: length 5, factor 0.2, result about (0.6, 0,
    // 0.8).
    FxVec3Prescale(*this);
    const CFixed inv = CFixed(1.0) / FixedSqrt(LengthSquared());
    x *= inv;
    y *= inv;
    z *= inv;
}

void CVector3::Shift12()
{
    x.ShiftRight(12);
    y.ShiftRight(12);
    z.ShiftRight(12);
}

CVector3 FxVec3Scaled(const CVector3& v, CFixed s)
{
    return CVector3(v.x * s, v.y * s, v.z * s);
}

CVector3 FxVec3Cross(const CVector3& a, const CVector3& b)
{
    return CVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

CFixed FxVec3Dot(const CVector3& a, const CVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void FxVec3Prescale(CVector3& v)
{
    constexpr uint64_t kFour = uint64_t(4) << 32;
    constexpr uint64_t kEight = uint64_t(8) << 32;
    uint64_t m = CFixed::Magnitude(v.x.raw);
    if (CFixed::Magnitude(v.y.raw) > m)
        m = CFixed::Magnitude(v.y.raw);
    if (CFixed::Magnitude(v.z.raw) > m)
        m = CFixed::Magnitude(v.z.raw);
    // Doubling zero would never reach 4.0, and the next loop would not end.
    if (m == 0)
        return;
    // At most one of the two loops runs: 1.0 doubles twice to 4.0, and 20.0 halves twice to 5.0.
    while (m < kFour)
    {
        // Below 4.0 every component doubles without overflow.
        v.x.raw *= 2;
        v.y.raw *= 2;
        v.z.raw *= 2;
        m *= 2;
    }
    while (m > kEight)
    {
        // Halving the magnitude rounds toward zero for both signs, so opposite vectors stay exact
        // opposites.
        v.x.raw = ApplySign(CFixed::Magnitude(v.x.raw) / 2, v.x.raw < 0);
        v.y.raw = ApplySign(CFixed::Magnitude(v.y.raw) / 2, v.y.raw < 0);
        v.z.raw = ApplySign(CFixed::Magnitude(v.z.raw) / 2, v.z.raw < 0);
        m /= 2;
    }
}

double VectorDistance(const CVector3& a, const CVector3& b)
{
    return (a - b).Length().ToDouble();
}
