// The matrix builders and the point projection against Mesa's GL and GLU.
#include "gl_reference.h"
#include "sgl/project.h"
#include "sgl_test_util.h"

#include <cmath>
#include <functional>

// Mesa's off-screen library keeps a few allocations of its own for the whole
// run; they are not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // The text after leak: is matched as a substring of the names in a leak's stack, module names
    // included, so a library file name with a version suffix matches too.
    return "leak:libOSMesa\n";
}

namespace
{
// Hands GLU the same matrix the fixed-point code holds, so a difference in a projected point comes
// from the projection and not from how the matrix was built.
void ToDouble(const CFixed* m, double* out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = m[i].ToDouble();
}

// A rotation about a unit axis, column-major, as both sides multiply it in.
void Rotation(double degrees, double x, double y, double z, double* m)
{
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a), t = 1 - c;
    // Each line of four here is a column of the matrix. For 90 degrees about z, c is 0 and s is 1,
    // so the first column is 0, 1, 0, 0 and the x axis turns onto the y axis. The axis must have
    // length 1, or the result also scales.
    const double r[16] = {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
                          t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
                          t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
                          0,                 0,                 0,                 1};
    std::copy(r, r + 16, m);
}

// Rounds each element to fixed point before multiplying, while the Mesa side gets the doubles
// themselves. That rounding is part of what a case's tolerance has to cover.
void SglMultDouble(const double* m)
{
    CFixed f[16];
    for (int i = 0; i < 16; ++i)
        f[i] = CFixed(m[i]);
    SglMultMatrix(f);
}

// The view transform as the GL utility library documents it: rows side, up
// and minus forward, then a translation by minus the eye.
void GlLookAt(GlReference& gl, const double eye[3], const double target[3], const double up[3])
{
    // Forward, from the eye to the target. The two must differ, or normalize divides by zero and
    // fills the matrix with NaN.
    double f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    auto normalize = [](double* v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
    };
    normalize(f);
    double s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    // The up vector need be neither of unit length nor square to forward, so the cross product's
    // length is arbitrary until this call. An up vector parallel to forward would give length
    // zero.
    normalize(s);
    // Needs no normalizing: side and forward are already unit vectors at right angles.
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    const double m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
    gl.multMatrix(m);
    // Multiplied in after the rotation, so it reaches a point first: the eye goes to the origin,
    // then the axes turn.
    gl.translate(-eye[0], -eye[1], -eye[2]);
}

CVector3 Vec(const double v[3])
{
    return CVector3(CFixed(v[0]), CFixed(v[1]), CFixed(v[2]));
}

// The perspective matrix as the GL utility library documents it.
void GlPerspective(GlReference& gl, double fovy, double aspect, double n, double f)
{
    // Dividing by 360 instead of 180 turns the full angle into half of it in radians. For 60
    // degrees this is 1 / tan(30 degrees), about 1.732.
    const double c = 1 / std::tan(fovy * M_PI / 360);
    // The -1 in the third column puts minus z into w, which makes the later divide a perspective
    // one. For n = 1 and f = 1000 the element before it is 1001 / -999, about -1.002.
    const double m[16] = {c / aspect, 0, 0, 0, 0, c, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
    gl.multMatrix(m);
}

// Mesa keeps its matrices in single precision: agreement to about 1e-6 of
// each element's size is all there is to see. A view transform carries less,
// since square roots give 16 fraction bits: its error grows with the eye's
// distance from the origin.
struct BuilderCase
{
    const char* name;
    std::function<void()> sgl;
    std::function<void(GlReference&)> gl;
    double tolerance;
};
} // namespace

using SglAgainstGl = SglContextTest;

TEST_F(SglAgainstGl, MatrixBuildersMatchMesa)
{
    GlReference& gl = GlReference::Get();
    // The off-screen context and the utility library are found separately, so this test can run
    // without libGLU and the projection tests without an off-screen context.
    if (!gl.HasGl())
        GTEST_SKIP() << "Mesa's off-screen GL (libosmesa6) is not installed";
    // Static, so that the lambdas below can name these arrays without capturing them. The local
    // rot is not, which is why the case using it captures by reference.
    static const double eye[3] = {12, 40, 180}, target[3] = {-3, 0, 5}, up[3] = {0, 1, 0};
    static const double eye2[3] = {1000, 2500, -300}, target2[3] = {1010, 0, -280}, up2[3] = {0.3, 0, 1};
    double rot[16];
    // The axis has unit length: 0.2304 + 0.36 + 0.4096 = 1.
    Rotation(33, 0.48, 0.6, 0.64, rot);
    const BuilderCase cases[] = {
        {"frustum", [] { SglFrustum(CFixed(-1.5), CFixed(1.25), CFixed(-0.75), CFixed(1), CFixed(2), CFixed(500)); },
         [](GlReference& g) { g.frustum(-1.5, 1.25, -0.75, 1, 2, 500); }, 1e-6},
        {"ortho", [] { SglOrtho(CFixed(0), CFixed(800), CFixed(480), CFixed(0), CFixed(-10), CFixed(30)); },
         [](GlReference& g) { g.ortho(0, 800, 480, 0, -10, 30); }, 1e-6},
        {"ortho2d", [] { SglOrtho2D(CFixed(-240), CFixed(240), CFixed(-136), CFixed(136)); },
         [](GlReference& g) { g.ortho(-240, 240, -136, 136, -1, 1); }, 1e-6},
        {"perspective", [] { SglPerspective(CFixed(60), CFixed(800.0 / 480), CFixed(1), CFixed(1000)); },
         [](GlReference& g) { GlPerspective(g, 60, 800.0 / 480, 1, 1000); }, 1e-6},
        {"perspective narrow", [] { SglPerspective(CFixed(15.5), CFixed(0.75), CFixed(10), CFixed(20)); },
         [](GlReference& g) { GlPerspective(g, 15.5, 0.75, 10, 20); }, 1e-6},
        {"look at", [] { SglLookAt(Vec(eye), Vec(target), Vec(up)); },
         [](GlReference& g) { GlLookAt(g, eye, target, up); }, 1e-4},
        {"look at tilted up", [] { SglLookAt(Vec(eye2), Vec(target2), Vec(up2)); },
         [](GlReference& g) { GlLookAt(g, eye2, target2, up2); }, 5e-5},
        {"translate scale rotate",
         [&] {
             // The calls multiply in from the right, so a point meets the last translation first
             // and this one last. Both lists must keep the same order, since these steps do not
             // commute.
             SglTranslate(CFixed(3.5), CFixed(-2), CFixed(7.25));
             SglScale(CFixed(2), CFixed(0.5), CFixed(-1.5));
             SglMultDouble(rot);
             SglTranslateVector(CVector3(CFixed(-1), CFixed(4), CFixed(0.125)));
         },
         [&](GlReference& g) {
             g.translate(3.5, -2, 7.25);
             g.scale(2, 0.5, -1.5);
             g.multMatrix(rot);
             g.translate(-1, 4, 0.125);
         },
         1e-6},
        {"perspective then view",
         [] {
             SglPerspective(CFixed(45), CFixed(1.6), CFixed(5), CFixed(4000));
             SglLookAt(Vec(eye), Vec(target), Vec(up));
             // 1/4096 is a power of two and so exact in binary fixed point. It shrinks the first
             // three columns, leaving them fewer significant bits.
             SglScale(CFixed(1.0 / 4096), CFixed(1.0 / 4096), CFixed(1.0 / 4096));
         },
         [](GlReference& g) {
             GlPerspective(g, 45, 1.6, 5, 4000);
             GlLookAt(g, eye, target, up);
             g.scale(1.0 / 4096, 1.0 / 4096, 1.0 / 4096);
         },
         1e-3},
    };
    for (const BuilderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The builders multiply onto the current matrix, so without a reset each case would start
        // from the product of the one before.
        SglResetState();
        c.sgl();
        ASSERT_EQ(g_sglContext.error, GL_NO_ERROR);
        double expected[16];
        // Build loads the identity before the calls, which matches the reset on the other side.
        gl.Build([&] { c.gl(gl); }, expected);
        ExpectMatrixNear(g_sglContext.modelview, expected, c.tolerance);
    }
}

namespace
{
struct Camera
{
    const char* name;
    std::function<void()> projection;
    std::function<void()> modelview;
    int32_t viewport[4];
    double points[3][3];     // object points to project
    double windows[3][3];    // window points to unproject
};

// Points need not land inside the viewport. In "screen ortho" the object point 0,0,0 moves to
// 12,-7 and projects to window 12,-7 at depth 0.5, below the bottom edge, and is still compared.
const Camera kCameras[] = {
    {"map perspective",
     [] { SglPerspective(CFixed(60), CFixed(480.0 / 272), CFixed(1), CFixed(1000)); },
     [] {
         SglLookAt(CVector3(CFixed(0), CFixed(50), CFixed(200)), CVector3(), CVector3(CFixed(0), CFixed(1), CFixed(0)));
     },
     {0, 0, 480, 272},
     {{0, 0, 0}, {30, 2, -40}, {-55.5, 10, 60}},
     {{240, 136, 0.5}, {10, 250, 0.9}, {470.5, 3, 0.99}}},
    {"screen ortho",
     [] { SglOrtho2D(CFixed(0), CFixed(800), CFixed(0), CFixed(480)); },
     [] { SglTranslate(CFixed(12), CFixed(-7), CFixed(0)); },
     {0, 0, 800, 480},
     {{0, 0, 0}, {400, 240, 0.5}, {799, 1, -0.25}},
     {{0, 0, 0}, {123.5, 321.25, 0.5}, {800, 480, 1}}},
    {"offset viewport",
     [] { SglFrustum(CFixed(-2), CFixed(1), CFixed(-1), CFixed(1.5), CFixed(3), CFixed(300)); },
     [] {
         // The scale reaches a point before this translation does. Object z of 10 becomes 7.5 and
         // then -12.5, and -30 becomes -42.5, so both lie between the near plane at 3 and the far
         // plane at 300.
         SglTranslate(CFixed(0.5), CFixed(-1), CFixed(-20));
         SglScale(CFixed(1.5), CFixed(1.5), CFixed(0.75));
     },
     {10, 20, 800, 480},
     {{0, 0, 0}, {-4, 3, 10}, {6, -2, -30}},
     {{410, 260, 0.3}, {15, 490, 0.7}, {805, 25, 0.95}}},
};

void SetUpCamera(const Camera& c)
{
    SglResetState();
    // The matrix mode must be chosen before each callback, because the builders change whichever
    // matrix is current. The reset above leaves both to start afresh.
    SglMatrixMode(GL_PROJECTION);
    c.projection();
    SglMatrixMode(GL_MODELVIEW);
    c.modelview();
    SglViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
    // SglUnProject takes only the window point, with no matrices or viewport. The tests hold it to
    // these saved copies, so they must be filled after both matrices are built.
    std::copy(g_sglContext.modelview, g_sglContext.modelview + 16, g_savedModelview);
    std::copy(g_sglContext.projection, g_sglContext.projection + 16, g_savedProjection);
    std::copy(c.viewport, c.viewport + 4, g_savedViewport);
}
} // namespace

TEST_F(SglAgainstGl, ProjectMatchesGlu)
{
    GlReference& gl = GlReference::Get();
    if (!gl.HasGlu())
        GTEST_SKIP() << "the GL utility library (libglu1-mesa) is not installed";
    for (const Camera& c : kCameras)
    {
        SCOPED_TRACE(c.name);
        SetUpCamera(c);
        double mv[16], pr[16];
        ToDouble(g_sglContext.modelview, mv);
        ToDouble(g_sglContext.projection, pr);
        for (const auto& p : c.points)
        {
            SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << "," << p[2]);
            double ex, ey, ez;
            // The outputs mean something only when the call succeeds, so a failure ends the test
            // before they are compared.
            ASSERT_TRUE(gl.project(p[0], p[1], p[2], mv, pr, c.viewport, &ex, &ey, &ez));
            CFixed wx, wy, wz;
            ASSERT_EQ(SglProject(CFixed(p[0]), CFixed(p[1]), CFixed(p[2]), g_sglContext.modelview,
                                 g_sglContext.projection, c.viewport, &wx, &wy, &wz),
                      1);
            EXPECT_NEAR(wx.ToDouble(), ex, 1e-5);
            EXPECT_NEAR(wy.ToDouble(), ey, 1e-5);
            // Depth runs from 0 to 1 between the near and far planes, while x and y run over
            // hundreds of pixels, hence the tighter bound.
            EXPECT_NEAR(wz.ToDouble(), ez, 1e-7);
        }
    }
}

TEST_F(SglAgainstGl, UnProjectMatchesGlu)
{
    GlReference& gl = GlReference::Get();
    if (!gl.HasGlu())
        GTEST_SKIP() << "the GL utility library (libglu1-mesa) is not installed";
    for (const Camera& c : kCameras)
    {
        SCOPED_TRACE(c.name);
        SetUpCamera(c);
        double mv[16], pr[16];
        // Read from the saved copies, the state SglUnProject is expected to work from.
        ToDouble(g_savedModelview, mv);
        ToDouble(g_savedProjection, pr);
        for (const auto& w : c.windows)
        {
            SCOPED_TRACE(testing::Message() << w[0] << "," << w[1] << "," << w[2]);
            double ex, ey, ez;
            ASSERT_TRUE(gl.unproject(w[0], w[1], w[2], mv, pr, c.viewport, &ex, &ey, &ez));
            CFixed ox, oy, oz;
            ASSERT_EQ(SglUnProject(CFixed(w[0]), CFixed(w[1]), CFixed(w[2]), &ox, &oy, &oz), 1);
            // 32.32 arithmetic through an inverse: relative agreement.
            const double scale = 1 + std::fabs(ex) + std::fabs(ey) + std::fabs(ez);
            // The 1 in scale keeps the bound from vanishing near the origin. A result of 30, 2,
            // -40 gives a scale of 73 and allows 0.0073.
            EXPECT_NEAR(ox.ToDouble(), ex, 1e-4 * scale);
            EXPECT_NEAR(oy.ToDouble(), ey, 1e-4 * scale);
            EXPECT_NEAR(oz.ToDouble(), ez, 1e-4 * scale);
        }
    }
}

// Compares the library only with itself, so it needs neither Mesa library and is not skipped.
TEST_F(SglAgainstGl, UnProjectReversesProject)
{
    for (const Camera& c : kCameras)
    {
        SCOPED_TRACE(c.name);
        SetUpCamera(c);
        for (const auto& p : c.points)
        {
            CFixed wx, wy, wz, ox, oy, oz;
            ASSERT_EQ(SglProject(CFixed(p[0]), CFixed(p[1]), CFixed(p[2]), g_savedModelview, g_savedProjection,
                                 g_savedViewport, &wx, &wy, &wz),
                      1);
            // The window point goes back in as the fixed-point values that came out, so the
            // rounding of both directions adds up in the result.
            ASSERT_EQ(SglUnProject(wx, wy, wz, &ox, &oy, &oz), 1);
            // About 2e-5 of the distance from the eye (some 250 units here):
            // window depth and the inverse both carry 32 fraction bits.
            EXPECT_NEAR(ox.ToDouble(), p[0], 5e-3);
            EXPECT_NEAR(oy.ToDouble(), p[1], 5e-3);
            EXPECT_NEAR(oz.ToDouble(), p[2], 5e-3);
        }
    }
}
