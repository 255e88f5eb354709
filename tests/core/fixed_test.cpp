// Expected raw values in this file were computed apart from the code under
// test, with Python's exact integer and decimal arithmetic (fixed_reference.py
// beside this file prints them).
#include "core/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace
{
// The raw value of 1.0. CFixed keeps 32 fraction bits, so one raw unit is 2^-32 and whole numbers
// reach from -2^31 to 2^31 - 1.
constexpr int64_t kOne = int64_t(1) << 32;

// Sets the bits directly, so that inputs to the arithmetic tests do not depend on the conversion
// from double, which has its own test.
CFixed Raw(int64_t r)
{
    return CFixed::FromRaw(r);
}
} // namespace

// Each constant is truncated by itself, not derived from another: TwoPi ends in 409 while twice
// the raw Pi would end in 408, because pi * 2^32 has a fraction of about one half that doubling
// carries over.
TEST(CFixed, ConstantsHoldTruncatedExactValues)
{
    struct Case { const char* name; CFixed value; int64_t raw; };
    const Case cases[] = {
        {"RadToDeg", kRadToDeg, 246083499207},
        {"DegToRad", kDegToRad, 74961320},
        {"InvEarthRadius", kInvEarthRadius, 673},
        {"EarthRadius", kEarthRadius, 27393889824407552},
        {"Pi", kPi, 13493037704},
        {"TwoPi", kTwoPi, 26986075409},
        {"HalfPi", kHalfPi, 6746518852},
        {"SineIndexScale", kSineIndexScale, 5599766737522},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.raw, c.raw);
    }
}

TEST(CFixed, DoubleConversionTruncatesAndSaturates)
{
    struct Case { double in; int64_t raw; };
    // The two ends differ: -2147483648.0 is exactly INT64_MIN and converts without saturating,
    // while 2147483648.0 would already be one raw unit too large. NaN has no nearest value and
    // becomes 0.
    const Case cases[] = {
        {0.0, 0},
        {1.5, kOne + kOne / 2},
        {-1.5, -(kOne + kOne / 2)},
        {1.0 / 4294967296.0 * 0.75, 0},          // below one raw unit: toward zero
        {-1.0 / 4294967296.0 * 0.75, 0},
        {2147483647.0, 2147483647 * kOne},
        {-2147483648.0, INT64_MIN},
        {1e300, INT64_MAX},                      // out of range saturates
        {-1e300, INT64_MIN},
        {INFINITY, INT64_MAX},
        {-INFINITY, INT64_MIN},
        {NAN, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CFixed(c.in).raw, c.raw);
    }
    EXPECT_DOUBLE_EQ(Raw(-3 * kOne / 4).ToDouble(), -0.75);
}

TEST(CFixed, AdditionWrapsLikeIntegers)
{
    EXPECT_EQ((Raw(INT64_MAX) + Raw(1)).raw, INT64_MIN);
    EXPECT_EQ((Raw(INT64_MIN) - Raw(1)).raw, INT64_MAX);
    // INT64_MIN has no positive counterpart in two's complement, so negating it wraps back to
    // itself.
    EXPECT_EQ((-Raw(INT64_MIN)).raw, INT64_MIN);
}

TEST(CFixed, ProductTruncatesTowardZero)
{
    struct Case { int64_t a, b, product; };
    // The row with -kOne / 2 shows the direction of rounding: the exact product is -715827882.5
    // raw units, which truncates to -715827882, where a plain arithmetic shift of the 128-bit
    // product would floor to -715827883.
    const Case cases[] = {
        {3 * kOne, 5 * kOne, 15 * kOne},
        {-3 * kOne, 5 * kOne, -15 * kOne},
        {kOne / 2, kOne / 2, kOne / 4},
        {-kOne / 2, 1431655765, -715827882},
        {123456789012, 98765432109, 2838965298971},
        {-123456789012, -98765432109, 2838965298971},
        {1, 1, 0},
        {-1, 1, 0},
        {kOne + 1, kOne - 1, 4294967295},
        {1099511640121, -34359739145, -8796093319880},
        {27393889824407552, 74961320, 478113568660840},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " * " << c.b);
        EXPECT_EQ((Raw(c.a) * Raw(c.b)).raw, c.product);
        // The in-place form gets the operands swapped, so the same row also checks that the order
        // of the factors does not matter.
        CFixed inPlace = Raw(c.b);
        inPlace *= Raw(c.a);
        EXPECT_EQ(inPlace.raw, c.product);
    }
}

TEST(CFixed, ProductOverflowRule)
{
    // A positive overflow gives 0; -2^31 is still representable.
    EXPECT_EQ((CFixed(65536.0) * CFixed(32768.0)).raw, 0);
    EXPECT_EQ((CFixed(-65536.0) * CFixed(32768.0)).raw, INT64_MIN);
    // A product below -2^31 gives 0 as well, here -2^32; overflow neither saturates nor wraps.
    EXPECT_EQ((CFixed(65536.0) * CFixed(-65536.0)).raw, 0);
    EXPECT_EQ(Raw(3 * kOne).MulDouble(-0.5).raw, -3 * kOne / 2);
}

TEST(CFixed, ProductWithWholeNumberMatchesGeneralProduct)
{
    // MulInt has to agree on overflow too. Raw 2^48 is 65536.0, so times 32768 it reaches 2^31,
    // just out of range, while the negated value lands on -2^31, which still fits.
    const int64_t values[] = {0, 1, -1, kOne, -kOne, 123456789012, -98765432109, INT64_MAX, INT64_MIN,
                              int64_t{1} << 48, -(int64_t{1} << 48), (int64_t{1} << 62) + 12345};
    const int32_t factors[] = {0, 1, -1, 255, 65535, 800, -480, 32768, -65536, INT32_MAX, INT32_MIN};
    for (const int64_t v : values)
        for (const int32_t n : factors)
        {
            SCOPED_TRACE(testing::Message() << v << " x " << n);
            EXPECT_EQ(Raw(v).MulInt(n).raw, (Raw(v) * CFixed::FromInt(n)).raw);
        }
}

TEST(CFixed, SmallProductMatchesGeneralProduct)
{
    // Magnitudes up to just below the small limit, with fractions that make
    // the rounding toward zero matter, in every sign.
    const int64_t limit = static_cast<int64_t>(CFixed::kSmallLimit);
    const int64_t values[] = {0, 1, 3, kOne - 1, kOne, kOne + 1, 123456789012, limit - 1, limit / 3 + 7};
    for (const int64_t a : values)
        for (const int64_t b : values)
            for (const int64_t sa : {1, -1})
                for (const int64_t sb : {1, -1})
                {
                    SCOPED_TRACE(testing::Message() << sa * a << " x " << sb * b);
                    // MulSmall is compared only for operands that IsSmall accepts. The second
                    // operand runs through the same magnitudes and signs, so checking the first
                    // one covers both.
                    ASSERT_TRUE(CFixed::IsSmall(Raw(sa * a)));
                    EXPECT_EQ(MulSmall(Raw(sa * a), Raw(sb * b)).raw, (Raw(sa * a) * Raw(sb * b)).raw);
                }
    // The limit is exclusive on both sides: limit - 1 was accepted above, the limit itself is not.
    EXPECT_FALSE(CFixed::IsSmall(Raw(limit)));
    EXPECT_FALSE(CFixed::IsSmall(Raw(-limit)));
}

TEST(CFixed, DivisionGoesThroughDoubleAndSaturates)
{
    EXPECT_EQ((CFixed(7.0) / CFixed(2.0)).raw, 7 * kOne / 2);
    // 2^32 / 3 is 1431655765.33, so the quotient is cut toward zero like a converted double.
    EXPECT_EQ((CFixed(-1.0) / CFixed(3.0)).raw, -1431655765);
    // Division by zero saturates instead of converting an infinity.
    EXPECT_EQ((CFixed(5.0) / CFixed()).raw, INT64_MAX);
    EXPECT_EQ((CFixed(-5.0) / CFixed()).raw, INT64_MIN);
    // 0 / 0 has no sign to saturate toward and gives 0, the same result as converting a NaN.
    EXPECT_EQ((CFixed() / CFixed()).raw, 0);
}

TEST(CFixed, ShiftRightRoundsTowardZero)
{
    struct Case { int64_t in; int n; int64_t out; };
    // An arithmetic shift alone would floor: -7 >> 1 is -4, but -3 is wanted, and -4095 >> 12 is
    // -1, but 0 is wanted. A count of 64 is outside what C++ defines for a 64-bit shift, yet must
    // give 0 here.
    const Case cases[] = {
        {7, 1, 3}, {-7, 1, -3}, {-1, 8, 0}, {-256, 8, -1}, {-257, 8, -1},
        {INT64_MIN, 63, -1}, {INT64_MIN, 64, 0}, {12345, 0, 12345}, {-4095, 12, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.in << " >> " << c.n);
        EXPECT_EQ(FixedShiftRight(Raw(c.in), c.n).raw, c.out);
        CFixed v = Raw(c.in);
        v.ShiftRight(c.n);
        EXPECT_EQ(v.raw, c.out);
    }
}

TEST(FixedSqrt, IntegerRootWithSixteenFractionBits)
{
    struct Case { uint64_t n; int64_t root; };
    // A raw n stands for n / 2^32, whose root is sqrt(n) / 2^16, or sqrt(n) * 2^16 in raw units.
    // The result is floor(sqrt(n)) << 16, so the low 16 bits are zero: raw 3 has the integer root
    // 1 and gives 65536.
    const Case cases[] = {
        {0, 0},
        {17179869184, 8589934592},               // 4.0 -> 2.0
        {8589934592, 6073942016},                // 2.0 -> floor(sqrt(2^33)) << 16
        {1, 65536},
        {3, 65536},
        {4611686018427387904ull, 140737488355328},
        {18446744073709551615ull, 281474976645120}, // raw read as unsigned
        {27393889824407552, 10846928633856},
        {12345678901234, 230269976576},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(FixedSqrt(Raw(static_cast<int64_t>(c.n))).raw, c.root);
    }
}

// The root is the floor of the exact one everywhere, beside perfect squares
// above all, where a rounded floating-point root would be one off.
TEST(FixedSqrt, FloorRootBesideSquaresAndAcrossTheRange)
{
    // Reference root built one binary digit at a time from bit 31 down; rem is always n minus root
    // squared. For n = 10, bit 1 costs 4 and leaves 6, bit 0 costs 5 and leaves 1, so the root is
    // 3. Once rem is 0 no further bit can fit and the loop may stop.
    const auto bitwise = [](uint64_t rem) {
        uint64_t root = 0;
        for (int k = 31; k >= 0 && rem != 0; k--)
        {
            // Setting bit k raises the square of the root by (2 * root + 2^k) * 2^k, which is what
            // the remainder must cover.
            const uint64_t trial = ((root << 1) + (uint64_t(1) << k)) << k;
            if (rem >= trial)
            {
                rem -= trial;
                root |= uint64_t(1) << k;
            }
        }
        return static_cast<int64_t>(root << 16);
    };
    std::vector<uint64_t> values;
    // The squares of 94906265 and 94906267 lie on either side of 2^53, past which a double no
    // longer holds every integer; 3037000499 squared is just below 2^63, where the raw value turns
    // negative. Casting d = -1 to unsigned wraps, so the addition still subtracts one.
    for (uint64_t k : {1ull, 2ull, 3ull, 94906265ull, 94906267ull, 3037000499ull, 4294967294ull, 4294967295ull})
        for (int64_t d : {-1, 0, 1})
            values.push_back(k * k + static_cast<uint64_t>(d));
    // A fixed nonzero start makes the sequence repeatable; from zero, xorshift would yield nothing
    // but zeros.
    uint64_t x = 88172645463325252ull; // xorshift64
    for (int i = 0; i < 20000; i++)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The growing shift spreads the values over all bit lengths. Without it nearly all of them
        // would be close to 2^64 and small roots would go untested.
        values.push_back(x >> (i % 64));
    }
    for (uint64_t n : values)
    {
        SCOPED_TRACE(n);
        ASSERT_EQ(FixedSqrt(Raw(static_cast<int64_t>(n))).raw, bitwise(n));
    }
}

TEST(FixedSin, TableEntriesMatchDoubleReference)
{
    struct Case { int i; int64_t raw; };
    // 8192 entries make a full turn, so 2048 is the quarter with exactly 1.0 and 4096 the half
    // turn with 0. Entries are truncated toward zero, which keeps 4095 and 4097 equal apart from
    // the sign.
    const Case cases[] = {
        {0, 0}, {1, 3294198}, {2, 6588394}, {100, 329096978}, {1024, 3037000499},
        {2047, 4294966032}, {2048, 4294967296}, {2049, 4294966032}, {4095, 3294198},
        {4096, 0}, {4097, -3294198}, {6144, -4294967296}, {8191, -3294198},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(SineTableEntry(c.i).raw, c.raw);
    }
}

TEST(FixedSin, EdgeAngles)
{
    struct Case { const char* name; CFixed angle; int32_t phase; int64_t raw; };
    // kPi and kHalfPi are truncated and lie just below the true angles, so a result may miss the
    // ideal by a raw unit: sin pi gives 1, not 0. The last angle times the index scale of about
    // 1303.8 is some 2.6e9, beyond 2^31, and an overflowing product is 0.
    const Case cases[] = {
        {"sin 0", CFixed(), 0, 0},
        {"cos 0", CFixed(), kCosinePhase, kOne},
        {"sin -pi/2", -kHalfPi, 0, -kOne},
        {"sin pi/2", kHalfPi, 0, 4294967295},    // one unit below 1.0
        {"sin pi", kPi, 0, 1},
        // So large that the index product overflows: the table's entry 0.
        {"overflowing angle", CFixed(2e6), 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FixedSin(c.angle, c.phase).raw, c.raw);
    }
}

TEST(FixedSin, FollowsDoubleSineClosely)
{
    // Linear interpolation over 8192 steps stays within ~1e-7 of the sine.
    for (double a = -20.0; a < 20.0; a += 0.0173)
    {
        SCOPED_TRACE(a);
        EXPECT_NEAR(FixedSin(CFixed(a)).ToDouble(), std::sin(a), 2e-7);
        EXPECT_NEAR(FixedCos(CFixed(a)).ToDouble(), std::cos(a), 2e-7);
    }
}

TEST(FixedSin, ConcurrentFirstUseSeesCompleteTable)
{
    // Several threads race on the first call; every one must get the same
    // interpolated values as a single thread would.
    std::vector<std::thread> threads;
    // Sized before the threads start and written at one index per thread, so the vector needs no
    // lock; joining below makes the writes visible before they are read.
    std::vector<int64_t> results(8);
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&results, t] { results[t] = FixedSin(CFixed(1.0 + t * 0.1)).raw; });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(results[t], FixedSin(CFixed(1.0 + t * 0.1)).raw);
}

TEST(FixedTrig, DoubleBasedFunctions)
{
    EXPECT_NEAR(FixedTan(CFixed(0.5)).ToDouble(), std::tan(0.5), 1e-9);
    EXPECT_NEAR(FixedAtan2(CFixed(1.0), CFixed(-1.0)).ToDouble(), 3 * M_PI / 4, 1e-9);
    EXPECT_EQ(FixedAtan2(CFixed(), CFixed()).raw, 0);
    // Rounding just past 1 still gives a right angle, not a NaN turned into 0.
    EXPECT_EQ(FixedAsin(Raw(kOne + 5)).raw, CFixed(M_PI / 2).raw);
    // The lower end is held the same way: slightly less than -1 gives a half turn.
    EXPECT_EQ(FixedAcos(Raw(-kOne - 5)).raw, CFixed(M_PI).raw);
}

TEST(PackFixed, MantissaAndShift)
{
    struct Case { int64_t raw; uint32_t packed; };
    // The low 7 bits hold the shift e, the upper 25 a signed mantissa. 123456789012 needs e = 13:
    // shifted right it is 15070408, or 0xE5F4C8, and 0xE5F4C8 << 7 | 13 is 0x72fa640d.
    const Case cases[] = {
        {0, 0x0},
        {1, 0x80},
        {-1, 0xffffff80},
        {0xFFFFFF, 0x7fffff80},                  // largest e = 0 value
        {0x1000000, 0x40000001},                 // mantissa 0x800000, e = 1
        {-0x1000000, 0x80000000},                // smallest e = 0 value
        {-0x1000001, 0xbfffff81},                // mantissa -0x800001, e = 1
        {0x1FFFFFF, 0x7fffff81},
        {1099511627779, 0x40000011},
        {-1099511627779, 0xbfffff91},
        {INT64_MAX, 0x7fffffa7},
        {INT64_MIN, 0x80000027},
        {123456789012, 0x72fa640d},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(PackFixed(Raw(c.raw)), c.packed);
        // Unpacking gives the value with the dropped low bits rounded down.
        const uint32_t e = c.packed & 0x7F;
        // The right shift floors, so negative values move away from zero, unlike in the other
        // roundings here: -0x1000001 comes back as -0x1000002. Shifting left as unsigned avoids a
        // left shift of a negative number.
        EXPECT_EQ(UnpackFixed(c.packed).raw, static_cast<int64_t>(static_cast<uint64_t>(c.raw >> e) << e));
    }
}

TEST(CVector3, ComponentOperations)
{
    // Small whole numbers and halves are exact in fixed point, so the results can be compared for
    // equality rather than within a tolerance.
    const CVector3 a(CFixed(1.0), CFixed(2.0), CFixed(3.0));
    const CVector3 b(CFixed(4.0), CFixed(-5.0), CFixed(6.0));
    EXPECT_EQ(a + b, CVector3(CFixed(5.0), CFixed(-3.0), CFixed(9.0)));
    // The two-point constructor gives the vector from the first point to the second.
    EXPECT_EQ(CVector3(a, b), b - a);
    EXPECT_EQ(FxVec3Scaled(a, CFixed(-2.0)), CVector3(CFixed(-2.0), CFixed(-4.0), CFixed(-6.0)));
    EXPECT_EQ(FxVec3Cross(a, b), CVector3(CFixed(27.0), CFixed(6.0), CFixed(-13.0)));
    EXPECT_EQ(FxVec3Dot(a, b).raw, 12 * kOne);
    EXPECT_EQ(a.LengthSquared().raw, 14 * kOne);
    EXPECT_EQ(b / CFixed(2.0), CVector3(CFixed(2.0), CFixed(-2.5), CFixed(3.0)));
    EXPECT_NE(a, b);
}

TEST(CVector3, LengthOfEarthSizedVectors)
{
    // Squares of millions of metres only fit after the 1/256 prescale.
    struct Case { double x, y, z; };
    // 6378137 squared is about 4.1e13, far beyond 2^31. Divided by 256 first, the component is
    // about 24915 and its square 6.2e8, which fits.
    const Case cases[] = {
        {6378137.0, 0.0, 0.0}, {-3000000.0, 4000000.0, 0.0}, {1234567.0, -2345678.0, 5432109.0},
        {0.5, 0.25, 0.125}, {1000.0, 1000.0, 1000.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        const CVector3 v(CFixed(c.x), CFixed(c.y), CFixed(c.z));
        const double expected = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        // 16 fraction bits of root times 256: about 0.004 m resolution.
        EXPECT_NEAR(v.Length().ToDouble(), expected, 0.01);
        EXPECT_NEAR(VectorDistance(v, CVector3()), expected, 0.01);
    }
    const CVector3 p(CFixed(5.0), CFixed(6.0), CFixed(7.0));
    EXPECT_EQ(CVector3::Distance(p, p).raw, 0);
}

// Length squares the components on their magnitudes; the bits are those of
// the plain composition, overflowing squares and sums that wrap included.
TEST(CVector3, LengthHasTheBitsOfItsComposition)
{
    // The plain form that Length must match bit for bit: shift each component down by 8, sum the
    // squares, take the root and shift back up. The last shift runs on unsigned, so high bits may
    // drop out without signed overflow.
    const auto composed = [](const CVector3& v) {
        const CFixed sx = FixedShiftRight(v.x, 8), sy = FixedShiftRight(v.y, 8), sz = FixedShiftRight(v.z, 8);
        const CFixed root = FixedSqrt(sx * sx + sy * sy + sz * sz);
        return CFixed::FromRaw(static_cast<int64_t>(static_cast<uint64_t>(root.raw) << 8));
    };
    // 3 * 2^54 shifts down to 49152.0, whose square exceeds 2^31 and becomes 0. With a and b both
    // -2^55 each square is 2^30, which fits, but their sum reaches 2^31 and wraps to a negative
    // raw value that FixedSqrt reads as unsigned.
    const int64_t extremes[] = {0, 1, -1, 255, -255, 256, -257, INT64_MIN, INT64_MAX, int64_t{1} << 47,
                                -(int64_t{1} << 55), (int64_t{1} << 55) + 12345, int64_t{3} << 54, -(int64_t{3} << 54)};
    for (int64_t a : extremes)
        for (int64_t b : extremes)
        {
            const CVector3 v(Raw(a), Raw(b), Raw(b / 3));
            EXPECT_EQ(v.Length().raw, composed(v).raw) << a << " " << b;
        }
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; i++)
    {
        // Chords of the Earth and beyond, in fixed-point metres.
        const int shift = 20 + static_cast<int>(random() % 44);
        // The shift is drawn once per round, so all six components of a pair share one scale.
        const auto component = [&] { return Raw(static_cast<int64_t>(random()) >> shift); };
        const CVector3 a(component(), component(), component()), b(component(), component(), component());
        ASSERT_EQ(CVector3::Distance(a, b).raw, composed(a - b).raw);
    }
}

TEST(CVector3, ShiftTwelveTruncatesEachComponent)
{
    // Raw 12293 / 4096 is just over 3, so both signs must give 3 in magnitude; flooring would turn
    // the second into -4 and the third, -4095, into -1.
    CVector3 v(Raw(4096 * 3 + 5), Raw(-(4096 * 3 + 5)), Raw(-4095));
    v.Shift12();
    EXPECT_EQ(v, CVector3(Raw(3), Raw(-3), Raw(0)));
}

TEST(FxVec3Prescale, BringsLargestComponentIntoFourToEight)
{
    struct Case { int64_t x, y, z; };
    // The scaling has to work both ways: a single raw unit must grow by at least 2^34 to reach
    // 4.0, while INT64_MIN, or -2^31, must shrink.
    const Case cases[] = {
        {1, 0, 0},
        {0, -3 * kOne, kOne},
        {6378137 * kOne, -12345 * kOne, 77 * kOne},
        {INT64_MIN, 0, 5},
        {9 * kOne, 8 * kOne, -7 * kOne},
        {4 * kOne, 0, 0},                        // already in range
        {8 * kOne, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        CVector3 v(Raw(c.x), Raw(c.y), Raw(c.z));
        FxVec3Prescale(v);
        // Magnitudes are taken as doubles, because that of INT64_MIN does not fit into int64_t.
        const double m = std::max({std::fabs(v.x.ToDouble()), std::fabs(v.y.ToDouble()), std::fabs(v.z.ToDouble())});
        EXPECT_GE(m, 4.0);
        EXPECT_LE(m, 8.0);
        // Same direction: the ratios of the largest component are kept.
        const double before = std::max({std::fabs(double(c.x)), std::fabs(double(c.y)), std::fabs(double(c.z))});
        EXPECT_NEAR(v.x.ToDouble() / m, double(c.x) / before, 1e-6);
        EXPECT_NEAR(v.y.ToDouble() / m, double(c.y) / before, 1e-6);
    }
    // The zero vector has no largest component to scale by and must come back unchanged.
    CVector3 zero;
    FxVec3Prescale(zero);
    EXPECT_TRUE(zero.IsZero());
}

TEST(CVector3, NormalizeGivesUnitLength)
{
    struct Case { double x, y, z; };
    // Squaring the components as they are would fail at both ends: 6378137 squared overflows, and
    // 1e-6 is about 4294 raw units, whose square truncates to 0. Both must still give a unit
    // vector, as 3, 4, 0 gives 0.6, 0.8, 0.
    const Case cases[] = {{3.0, 4.0, 0.0}, {6378137.0, -6378137.0, 1.0}, {1e-6, 0.0, -2e-6}, {-1.0, -1.0, -1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        CVector3 v(CFixed(c.x), CFixed(c.y), CFixed(c.z));
        v.Normalize();
        const double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        EXPECT_NEAR(v.x.ToDouble(), c.x / len, 1e-4);
        EXPECT_NEAR(v.y.ToDouble(), c.y / len, 1e-4);
        EXPECT_NEAR(v.z.ToDouble(), c.z / len, 1e-4);
    }
    // Without a length there is no direction, so zero stays zero and no division by it may show in
    // the result.
    CVector3 zero;
    zero.Normalize();
    EXPECT_TRUE(zero.IsZero());
}
