/*
 * Checks projection to window coordinates, the way back, and the matrix inverse and product they
 * are tested beside. SglProject takes its matrices and viewport as arguments, while SglUnProject
 * takes only a window point and works from the g_saved globals, which the tests fill first. Both
 * have a stale flag, so several tests change a matrix between calls to show that no old result is
 * reused. The saved globals outlive a test and are cleared after each one.
 */
#include "sgl/project.h"
#include "sgl_test_util.h"

#include <algorithm>

namespace
{
// Centre (240, 136). With identity matrices x maps to 240 + 240x and y to 136 + 136y, which is
// where the expected values below come from.
const int32_t kViewport[4] = {0, 0, 480, 272};

// Copies the context's current matrices, so set those up before the call. viewport must point at
// four values. No stale flag is touched here.
void SaveCamera(const int32_t* viewport)
{
    std::copy(g_sglContext.modelview, g_sglContext.modelview + 16, g_savedModelview);
    std::copy(g_sglContext.projection, g_sglContext.projection + 16, g_savedProjection);
    std::copy(viewport, viewport + 4, g_savedViewport);
}

class SglProjection : public SglContextTest
{
protected:
    // The saved camera is global, so without this a later test would start with the previous one's
    // matrices. Some tests also count on the zeros.
    void TearDown() override
    {
        std::fill(g_savedModelview, g_savedModelview + 16, CFixed());
        std::fill(g_savedProjection, g_savedProjection + 16, CFixed());
        std::fill(g_savedViewport, g_savedViewport + 4, 0);
        SglContextTest::TearDown();
    }
};
} // namespace

TEST_F(SglProjection, IdentityCameraMapsToViewport)
{
    struct Case { double x, y, z; double wx, wy, wz; };
    // Each axis maps as (v + 1) / 2 times its size, with depth going to 0..1. Last row: (-0.5 + 1)
    // / 2 x 480 = 120, (0.25 + 1) / 2 x 272 = 170 and (0 + 1) / 2 = 0.5.
    const Case cases[] = {
        {0, 0, 0, 240, 136, 0.5},
        {1, 1, 1, 480, 272, 1},
        {-1, -1, -1, 0, 0, 0},
        {-0.5, 0.25, 0, 120, 170, 0.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        CFixed wx, wy, wz;
        ASSERT_EQ(SglProject(Fx(c.x), Fx(c.y), Fx(c.z), SglIdentityMatrix, SglIdentityMatrix, kViewport, &wx, &wy,
                             &wz),
                  1);
        EXPECT_EQ(wx, Fx(c.wx));
        EXPECT_EQ(wy, Fx(c.wy));
        EXPECT_EQ(wz, Fx(c.wz));
    }
}

TEST_F(SglProjection, NullOutputsAreSkipped)
{
    CFixed wx, wz;
    // The null sits between two real outputs, so z must still be stored after y is skipped.
    ASSERT_EQ(SglProject(Fx(1), Fx(1), Fx(1), SglIdentityMatrix, SglIdentityMatrix, kViewport, &wx, nullptr, &wz), 1);
    EXPECT_EQ(wx, Fx(480));
    EXPECT_EQ(wz, Fx(1));
}

TEST_F(SglProjection, FailuresRecordErrorsAndStoreNothing)
{
    CFixed flat[16];
    std::copy(SglIdentityMatrix, SglIdentityMatrix + 16, flat);
    flat[15] = Fx(0);   // w = 0 at the origin
    struct Case { const char* name; const CFixed* mv; const CFixed* pr; const int32_t* vp; CFixed x; uint32_t error; };
    // Bad arguments give GL_INVALID_VALUE. A clip w of 0 appears only once the point has been
    // transformed, and gives GL_INVALID_OPERATION.
    const Case cases[] = {
        {"null modelview", nullptr, SglIdentityMatrix, kViewport, Fx(0), GL_INVALID_VALUE},
        {"null projection", SglIdentityMatrix, nullptr, kViewport, Fx(0), GL_INVALID_VALUE},
        {"null viewport", SglIdentityMatrix, SglIdentityMatrix, nullptr, Fx(0), GL_INVALID_VALUE},
        {"clip w of 0", SglIdentityMatrix, flat, kViewport, Fx(0), GL_INVALID_OPERATION},
        {"beyond the limit", SglIdentityMatrix, SglIdentityMatrix, kViewport, Fx(100000001), GL_INVALID_VALUE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Several cases expect the same error, so one left by an earlier case could hide a missing
        // one.
        SglResetState();
        // A preset that no case would produce, so any store on failure shows.
        CFixed wx = Fx(-7);
        EXPECT_EQ(SglProject(c.x, Fx(0), Fx(0), c.mv, c.pr, c.vp, &wx, nullptr, nullptr), 0);
        EXPECT_EQ(g_sglContext.error, c.error);
        EXPECT_EQ(wx, Fx(-7));
    }
}

TEST_F(SglProjection, ContextChangeRebuildsProductWithSameKey)
{
    // Scaling by 1 keeps element (0,0); the changed translation must show.
    SglMatrixMode(GL_MODELVIEW);
    CFixed wx;
    ASSERT_EQ(SglProject(Fx(0), Fx(0), Fx(0), g_sglContext.modelview, g_sglContext.projection, kViewport, &wx,
                         nullptr, nullptr),
              1);
    EXPECT_EQ(wx, Fx(240));
    // Element 12 becomes 0.5 while (0,0) stays 1, so x lands at (0.5 + 1) / 2 x 480 = 360. A
    // product kept from the first call would still give 240.
    SglTranslate(Fx(0.5), Fx(0), Fx(0));
    ASSERT_EQ(SglProject(Fx(0), Fx(0), Fx(0), g_sglContext.modelview, g_sglContext.projection, kViewport, &wx,
                         nullptr, nullptr),
              1);
    EXPECT_EQ(wx, Fx(360));
    SglLoadIdentity();
    ASSERT_EQ(SglProject(Fx(0), Fx(0), Fx(0), g_sglContext.modelview, g_sglContext.projection, kViewport, &wx,
                         nullptr, nullptr),
              1);
    EXPECT_EQ(wx, Fx(240));
}

TEST_F(SglProjection, OtherMatricesWithSameKeyAreNotConfused)
{
    // Two caller matrices that agree in element (0,0) but not elsewhere, with
    // no context change in between.
    CFixed a[16], b[16];
    std::copy(SglIdentityMatrix, SglIdentityMatrix + 16, a);
    std::copy(SglIdentityMatrix, SglIdentityMatrix + 16, b);
    b[12] = Fx(0.5);
    // With the flag clear, only a look at the matrices themselves can tell b from a.
    g_projectCacheStale = false;
    CFixed wx;
    ASSERT_EQ(SglProject(Fx(0), Fx(0), Fx(0), a, SglIdentityMatrix, kViewport, &wx, nullptr, nullptr), 1);
    EXPECT_EQ(wx, Fx(240));
    ASSERT_EQ(SglProject(Fx(0), Fx(0), Fx(0), b, SglIdentityMatrix, kViewport, &wx, nullptr, nullptr), 1);
    EXPECT_EQ(wx, Fx(360));

    // Only the diagonal is written; the other twelve elements must already be zero, as TearDown
    // leaves them.
    g_savedProjection[0] = g_savedProjection[5] = g_savedProjection[10] = g_savedProjection[15] = Fx(1);
    std::copy(a, a + 16, g_savedModelview);
    std::copy(kViewport, kViewport + 4, g_savedViewport);
    g_unprojectCacheStale = false;
    CFixed ox;
    ASSERT_EQ(SglUnProject(Fx(240), Fx(136), Fx(0.5), &ox, nullptr, nullptr), 1);
    EXPECT_EQ(ox, Fx(0));
    std::copy(b, b + 16, g_savedModelview);
    ASSERT_EQ(SglUnProject(Fx(240), Fx(136), Fx(0.5), &ox, nullptr, nullptr), 1);
    // The window centre is 0 after projection, and b adds 0.5 to x, so the object x is -0.5.
    EXPECT_EQ(ox, Fx(-0.5));
}

TEST_F(SglProjection, UnProjectFailsWithoutUsableCamera)
{
    struct Case { const char* name; int32_t width, height; bool zeroProjection; };
    // A zero width or height leaves nothing to divide by, and an all-zero projection has no
    // inverse. Each must return 0, keep the output and record no error.
    const Case cases[] = {
        {"no viewport yet", 0, 0, false},
        {"viewport of no height", 480, 0, false},
        {"all-zero projection", 480, 272, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SglResetState();
        const int32_t viewport[4] = {0, 0, c.width, c.height};
        SaveCamera(viewport);
        if (c.zeroProjection)
            std::fill(g_savedProjection, g_savedProjection + 16, CFixed());
        CFixed ox = Fx(9);
        EXPECT_EQ(SglUnProject(Fx(10), Fx(10), Fx(0.5), &ox, &ox, &ox), 0);
        EXPECT_EQ(ox, Fx(9));
        EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
    }
    // A singular camera keeps failing until it changes, then works again.
    EXPECT_EQ(SglUnProject(Fx(10), Fx(10), Fx(0.5), nullptr, nullptr, nullptr), 0);
    // Builds on the last case above, which left a 480 x 272 viewport and only the projection
    // unusable, so keep that case last. Window x 480 is the right edge, hence 1.
    std::copy(SglIdentityMatrix, SglIdentityMatrix + 16, g_savedProjection);
    CFixed ox;
    EXPECT_EQ(SglUnProject(Fx(480), Fx(136), Fx(0.5), &ox, nullptr, nullptr), 1);
    EXPECT_EQ(ox, Fx(1));
}

TEST_F(SglProjection, InverseOfKnownMatrices)
{
    struct Case { const char* name; double m[16]; bool invertible; };
    // The row swap case has 0 as its first element, so elimination cannot start there without
    // swapping. In the equal rows case the first two groups of four match, so the determinant is
    // 0.
    const Case cases[] = {
        {"diagonal", {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, -0.5, 0, 0, 0, 0, 1}, true},
        {"needs a row swap", {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 3, -2, 5, 1}, true},
        {"perspective", {1.3, 0, 0, 0, 0, 1.7, 0, 0, 0.2, 0.1, -1.002, -1, 0, 0, -2.002, 0}, true},
        {"two equal rows", {1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 1}, false},
        {"all zero", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFixed m[16], inv[16];
        // The inverse is computed in place, so m keeps the original for the checks below.
        for (int i = 0; i < 16; ++i)
            m[i] = inv[i] = Fx(c.m[i]);
        ASSERT_EQ(SglMatrixInverse(inv), c.invertible ? 1 : 0);
        if (!c.invertible)
        {
            EXPECT_TRUE(std::equal(m, m + 16, inv));   // left as it was
            continue;
        }
        CFixed product[16];
        // A matrix times its inverse is the identity; the tolerance allows for rounding.
        SglMatrixProduct(m, inv, product);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product[i].ToDouble(), SglIdentityMatrix[i].ToDouble(), 1e-8) << i;
    }
}

TEST_F(SglProjection, ProductOrderIsSecondTimesFirst)
{
    CFixed t[16], s[16], out[16];
    std::copy(SglIdentityMatrix, SglIdentityMatrix + 16, t);
    std::copy(SglIdentityMatrix, SglIdentityMatrix + 16, s);
    t[12] = Fx(5);   // translate x by 5
    s[0] = Fx(2);    // scale x by 2
    // A point x becomes 2(x + 5) = 2x + 10, so element 12 is 10. The opposite order would give 2x
    // + 5.
    SglMatrixProduct(t, s, out);   // s x t: translate, then scale
    EXPECT_EQ(out[12], Fx(10));
    // t is both input and output, so this holds only if no element is overwritten while still
    // needed.
    SglMatrixProduct(t, s, t);     // in place
    EXPECT_EQ(t[12], Fx(10));
}
