// The vector and plane helpers against long double references, and the edge
// cases of prescaling, normalising and shifting.
#include "render/fx_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Checks the fixed-point vector and plane helpers by passing the same input through them and
// through long double arithmetic, then comparing both within a tolerance. ToRef carries a
// fixed-point vector over to the reference side, and RandomVectors supplies repeatable inputs. The
// edge-case tests use small hand-worked inputs instead and compare raw values where rounding
// matters.
struct Ref
{
    long double x, y, z;
};

// The raw integer counts units of 2^-32, so raw 0x180000000 becomes 1.5. Starting from the stored
// value keeps the rounding done by Vec out of the measured error.
Ref ToRef(const CVector3& v)
{
    return {static_cast<long double>(v.x.raw) / 4294967296.0L, static_cast<long double>(v.y.raw) / 4294967296.0L,
            static_cast<long double>(v.z.raw) / 4294967296.0L};
}

long double LengthOf(const Ref& r)
{
    return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
}

CVector3 Vec(double x, double y, double z)
{
    return CVector3(CFixed(x), CFixed(y), CFixed(z));
}

// Scene-sized random vectors: components up to +-range.
std::vector<CVector3> RandomVectors(double range, int count)
{
    // The fixed seed repeats the same vectors on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> component(-range, range);
    std::vector<CVector3> out;
    for (int i = 0; i < count; ++i)
        out.push_back(Vec(component(random), component(random), component(random)));
    return out;
}
}

// The square root keeps 16 fraction bits, so lengths are good to 2^-16.
TEST(FxVector, LengthMatchesReferenceWithinSqrtPrecision)
{
    // The bound of 2e-5 sits just above 2^-16, which is about 1.53e-5.
    for (const CVector3& v : RandomVectors(100.0, 500))
        EXPECT_NEAR(FxVec3Length(v).ToDouble(), static_cast<double>(LengthOf(ToRef(v))), 2e-5);
}

// Prescaling brings every vector's largest component to 4..8, so the unit
// vectors are good to about 1e-5 whatever the input's size.
TEST(FxVector, NormalizedMatchesReferenceAtEveryScale)
{
    // The ranges drive prescaling both ways: 1e-4 needs 16 doublings (6.55), 1e4 needs 11 halvings
    // (4.88).
    for (double range : {1e-4, 1.0, 1e4})
        for (const CVector3& v : RandomVectors(range, 300))
        {
            const Ref r = ToRef(v);
            const long double length = LengthOf(r);
            const CVector3 unit = FxVec3Normalized(v);
            // The in-place form overwrites its argument, so it works on a copy.
            CVector3 inPlace = v;
            FxVec3Normalize(inPlace);
            for (const CVector3& u : {unit, inPlace})
            {
                EXPECT_NEAR(u.x.ToDouble(), static_cast<double>(r.x / length), 1e-5);
                EXPECT_NEAR(u.y.ToDouble(), static_cast<double>(r.y / length), 1e-5);
                EXPECT_NEAR(u.z.ToDouble(), static_cast<double>(r.z / length), 1e-5);
            }
        }
}

TEST(FxVector, NormalizeEdgeCases)
{
    // 1 / 5 is truncated, so the unit component may lie one raw unit short.
    CVector3 v = Vec(0, 0, 5.0);
    FxVec3Normalize(v);
    EXPECT_EQ(v.x.raw, 0);
    EXPECT_EQ(v.y.raw, 0);
    EXPECT_NEAR(static_cast<double>(v.z.raw), static_cast<double>(CFixed(1.0).raw), 1.0);
    // A zero vector has no direction; both forms must hand back zero.
    CVector3 zero;
    FxVec3Normalize(zero);
    EXPECT_TRUE(zero.IsZero());
    EXPECT_TRUE(FxVec3Normalized(CVector3()).IsZero());
    // The source of FxVec3Normalized stays as it was.
    const CVector3 source = Vec(3, 4, 0);
    const CVector3 unit = FxVec3Normalized(source);
    EXPECT_EQ(source, Vec(3, 4, 0));
    EXPECT_NEAR(unit.x.ToDouble(), 0.6, 1e-6);
    EXPECT_NEAR(unit.y.ToDouble(), 0.8, 1e-6);
}

TEST(FxVector, PrescaleBringsLargestComponentIntoFourToEight)
{
    struct Case
    {
        CVector3 in;
        double largest;   // expected largest magnitude after prescaling
    };
    // Scaling goes by powers of two: 0.001 * 2^12 = 4.096, where 11 doublings reach only 2.048,
    // and 300 / 2^6 = 4.6875, where 5 halvings leave 9.375.
    const Case cases[] = {
        {Vec(0.001, 0, 0), 0.001 * 4096},      // doubled 12 times
        {Vec(100.0, -300.0, 20.0), 300.0 / 64}, // halved 6 times
        {Vec(6.0, 1.0, 1.0), 6.0},             // already inside
        {Vec(0, 0, 8.0), 8.0},                 // 8.0 itself stays
    };
    for (const Case& c : cases)
    {
        CVector3 v = c.in;
        FxVec3Prescale(v);
        const double largest = std::max({std::fabs(v.x.ToDouble()), std::fabs(v.y.ToDouble()), std::fabs(v.z.ToDouble())});
        // Converting 0.001 may be off by up to 2^-32; twelve doublings enlarge that to about
        // 9.5e-7, just inside the bound.
        EXPECT_NEAR(largest, c.largest, 1e-6);
        EXPECT_GE(largest, 4.0);
        EXPECT_LE(largest, 8.0);
    }
}

TEST(FxVector, ShiftRightRoundsTowardZero)
{
    // A plain arithmetic shift would round down, turning -1 into -1 and -3 into -2.
    const CVector3 v(CFixed::FromRaw(-1), CFixed::FromRaw(-3), CFixed::FromRaw(3));
    const CVector3 shifted = FxVec3ShiftRight(v, 1);
    EXPECT_EQ(shifted.x.raw, 0);     // not -1
    EXPECT_EQ(shifted.y.raw, -1);
    EXPECT_EQ(shifted.z.raw, 1);
    EXPECT_TRUE(FxVec3IsZeroXY(CVector3(CFixed(), CFixed(), CFixed(7.0))));
    // 1e-9 is still about 4 raw units, so the test for zero has to be exact.
    EXPECT_FALSE(FxVec3IsZeroXY(Vec(0, 1e-9, 0)));
}

TEST(FxVector, PlanesMatchReference)
{
    const std::vector<CVector3> points = RandomVectors(10.0, 300);
    for (size_t i = 0; i + 2 < points.size(); i += 3)
    {
        const CVector3 &a = points[i], &b = points[i + 1], &c = points[i + 2];
        const FxPlane plane = FxPlaneFromPoints(a, b, c);
        const Ref ra = ToRef(a), rb = ToRef(b), rc = ToRef(c);
        const Ref u{rb.x - ra.x, rb.y - ra.y, rb.z - ra.z};
        const Ref w{rc.x - ra.x, rc.y - ra.y, rc.z - ra.z};
        // The normal is u x w, so the order of the points fixes its sign: swapping b and c would
        // flip it.
        Ref n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        const long double length = LengthOf(n);
        n = {n.x / length, n.y / length, n.z / length};
        const long double d = -(n.x * ra.x + n.y * ra.y + n.z * ra.z);
        EXPECT_NEAR(plane.normal.x.ToDouble(), static_cast<double>(n.x), 1e-5);
        EXPECT_NEAR(plane.normal.y.ToDouble(), static_cast<double>(n.y), 1e-5);
        EXPECT_NEAR(plane.normal.z.ToDouble(), static_cast<double>(n.z), 1e-5);
        // The normal's error is multiplied by coordinates of up to 10, hence ten times its
        // tolerance.
        EXPECT_NEAR(plane.d.ToDouble(), static_cast<double>(d), 1e-4);
        // Every defining point lies on the plane.
        for (const CVector3* p : {&a, &b, &c})
            EXPECT_NEAR(FxPlaneDistance(plane, *p).ToDouble(), 0.0, 2e-4);
    }
}

TEST(FxVector, PlaneSidesAndDegenerateCases)
{
    // Counter-clockwise seen from +z: the normal points to +z.
    const FxPlane ground = FxPlaneFromPoints(Vec(0, 0, 1), Vec(1, 0, 1), Vec(0, 1, 1));
    EXPECT_EQ(ground.normal, Vec(0, 0, 1));
    // The plane is z = 1, so d = -1; the point at z = 3 lies at +2 and the one at z = 0 at -1.
    EXPECT_EQ(ground.d, CFixed(-1.0));
    EXPECT_GT(FxPlaneDistance(ground, Vec(0, 0, 3)).raw, 0);
    EXPECT_LT(FxPlaneDistance(ground, Vec(5, 5, 0)).raw, 0);

    // The edges (1, 1, 1) and (2, 2, 2) are parallel, so their cross product is zero and a zero
    // normal marks the failed plane.
    const FxPlane collinear = FxPlaneFromPoints(Vec(0, 0, 0), Vec(1, 1, 1), Vec(2, 2, 2));
    EXPECT_TRUE(collinear.normal.IsZero());
    EXPECT_EQ(collinear.d.raw, 0);

    // The normal is the first argument and the point the second. (0, 0, 4) is brought to unit
    // length, and the point's z of 2 gives d = -2.
    const FxPlane byNormal = FxPlaneFromPointNormal(Vec(0, 0, 4), Vec(3, 4, 2));
    EXPECT_EQ(byNormal.normal, Vec(0, 0, 1));
    EXPECT_EQ(byNormal.d, CFixed(-2.0));
}
