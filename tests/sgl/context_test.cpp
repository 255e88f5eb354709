/*
 * Exercises a fixed-point OpenGL-style state layer that keeps its state in the global g_sglContext
 * and mirrors part of it into packed fields of the surface attached to it. A test typically resets
 * or sets state through the Sgl calls, then reads the context and m_surface directly to see that
 * the two agree. Failures are reported through the context's error field, so tests that expect
 * several errors in a row call SglResetState between them to clear it. The matrix tests also watch
 * matricesChanged and the two cache flags, which tell later stages that derived matrices are out
 * of date. Both suite names are aliases of one fixture.
 */
#include "sgl_test_util.h"

#include <cstring>
#include <functional>

namespace
{
// Compares all sixteen entries exactly, with no tolerance. A matrix that was changed and then
// restored passes only if the saved values came back unaltered.
bool IsIdentity(const CFixed* m)
{
    for (int i = 0; i < 16; ++i)
        if (m[i] != SglIdentityMatrix[i])
            return false;
    return true;
}
} // namespace

using SglState = SglContextTest;
using SglMatrices = SglContextTest;

TEST_F(SglState, ResetGivesDefaults)
{
    const SglContext& c = g_sglContext;
    EXPECT_EQ(c.error, GL_NO_ERROR);
    EXPECT_EQ(c.matrixMode, GL_MODELVIEW);
    // The current matrix and stack are selected by address: both pointers lead into the context
    // itself, so matrix calls act on whichever pair the matrix mode chose.
    EXPECT_EQ(c.currentMatrix, c.modelview);
    EXPECT_EQ(c.currentStack, &c.modelviewStack);
    EXPECT_TRUE(IsIdentity(c.modelview));
    EXPECT_TRUE(IsIdentity(c.projection));
    // A reset counts as a matrix change. Tests that look for a later change must therefore clear
    // this flag after the reset, not before it.
    EXPECT_EQ(c.matricesChanged, 1u);
    EXPECT_EQ(c.depthFar, Fx(1));
    EXPECT_EQ(c.cullFace, GL_BACK);
    EXPECT_EQ(c.frontFace, GL_CCW);
    EXPECT_EQ(c.color[3], Fx(1));
    EXPECT_EQ(c.texCoord[0], Fx(1));
    EXPECT_EQ(c.blendSrc, GL_ONE);
    EXPECT_EQ(c.blendDst, GL_ZERO);
    EXPECT_EQ(c.depthFunc, GL_LESS);
    EXPECT_EQ(c.shadeModel, GL_SMOOTH);
    EXPECT_EQ(c.perspectiveHint, GL_FASTEST);
    EXPECT_EQ(c.clearDepth, Fx(1));
    EXPECT_EQ(c.textureFilter, GL_NEAREST);
    EXPECT_EQ(c.viewportScaleX, 1);
    EXPECT_TRUE(c.blendEnabled && c.depthTestEnabled && c.depthMask && c.polygonSmooth);
    EXPECT_FALSE(c.textureEnabled || c.cullEnabled || c.scissorEnabled || c.greyColor);
    EXPECT_EQ(c.vertexPtrs[63], &c.vertices[63]);
    // The surface follows the context.
    EXPECT_EQ(m_surface->cullMode, 2);
    // Bit 3 of blendMode is the enable switch and the lower bits hold the factor pair, which is 0
    // for GL_ONE, GL_ZERO. Enabled with that pair gives 8.
    EXPECT_EQ(m_surface->blendMode, 8);
    // depthMode is packed the same way: 8 for the enabled test plus the offset of the function
    // from GL_NEVER. GL_LESS is offset 1, hence 9.
    EXPECT_EQ(m_surface->depthMode, 9);
    EXPECT_EQ(m_surface->flatShade, 0);
}

TEST_F(SglState, ResetKeepsSurfaceAndViewport)
{
    SglViewport(1, 2, 300, 200);
    // Leaves one entry on the modelview stack, so the depth of 0 checked below has to come from
    // the reset.
    SglPushMatrix();
    SglResetState();
    const int32_t expected[4] = {1, 2, 300, 200};
    EXPECT_EQ(std::memcmp(g_sglContext.viewport, expected, sizeof expected), 0);
    EXPECT_EQ(g_sglContext.surface, m_surface.get());
    EXPECT_EQ(g_sglContext.modelviewStack.depth, 0);
}

// With no surface to mirror into, the reset records an error yet still leaves the context with its
// default blend source.
TEST_F(SglState, ResetWithoutSurfaceRecordsBlendError)
{
    g_sglContext.surface = nullptr;
    SglResetState();
    EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
    EXPECT_EQ(g_sglContext.blendSrc, GL_ONE);
}

TEST_F(SglState, CapabilitiesReachContextAndSurface)
{
    struct Case
    {
        // Either probe may be empty. Line stipple is read from the surface alone, scissor and grey
        // colour from the context alone, and an empty std::function tests false in the loop below.
        uint32_t cap;
        std::function<int()> context;
        std::function<int()> surface;
    };
    SglSurface& s = *m_surface;
    const SglContext& c = g_sglContext;
    const Case cases[] = {
        {GL_TEXTURE_2D, [&] { return c.textureEnabled; }, [&] { return s.textureEnabled; }},
        {GL_BLEND, [&] { return c.blendEnabled; }, [&] { return (s.blendMode >> 3) & 1; }},
        {GL_DEPTH_TEST, [&] { return c.depthTestEnabled; }, [&] { return (s.depthMode >> 3) & 1; }},
        {GL_LINE_STIPPLE, nullptr, [&] { return s.stippleEnabled; }},
        {GL_POLYGON_SMOOTH, [&] { return c.polygonSmooth; }, [&] { return s.polygonSmooth; }},
        {GL_CULL_FACE, [&] { return c.cullEnabled; }, [&] { return s.cullMode != 2; }},
        {GL_SCISSOR_TEST, [&] { return c.scissorEnabled; }, nullptr},
        {SGL_GREY_COLOR, [&] { return c.greyColor; }, nullptr},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << k.cap);
        // Some capabilities are already on after a reset and others are off. The sequence on, off,
        // on makes each one pass through both transitions whatever its starting state.
        for (int on : {1, 0, 1})
        {
            on ? SglEnable(k.cap) : SglDisable(k.cap);
            if (k.context)
            {
                EXPECT_EQ(k.context(), on);
            }
            if (k.surface)
            {
                EXPECT_EQ(k.surface(), on);
            }
        }
    }
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
    // Switching blending keeps the blend mode bits and the reverse.
    SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The alpha factor pair has code 4, so blendMode is 12 while blending is on. Disabling removes
    // only the 8 and enabling puts it back, which means the factors need not be set again.
    SglDisable(GL_BLEND);
    EXPECT_EQ(s.blendMode, 4);
    SglEnable(GL_BLEND);
    EXPECT_EQ(s.blendMode, 12);
    SglBlendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(s.blendMode, 8);
}

TEST_F(SglState, UnknownEnumsRecordInvalidEnumAndChangeNothing)
{
    // Several values sit just outside a valid range: 0x1FF and 0x208 border GL_NEVER to GL_ALWAYS,
    // and 0x1103 follows GL_NICEST. Others are real GL values in the wrong place: GL_FRONT is no
    // capability, and the pair GL_ONE, GL_ONE is not accepted by this layer.
    const std::function<void()> ops[] = {
        [] { SglEnable(0x1234); },
        [] { SglDisable(GL_FRONT); },
        [] { SglDepthFunc(0x208); },
        [] { SglDepthFunc(0x1FF); },
        [] { SglHint(GL_PERSPECTIVE_CORRECTION_HINT, 0x1103); },
        [] { SglBlendFunc(GL_ONE, GL_ONE); },
        [] { SglMatrixMode(0x1702); },
    };
    for (size_t i = 0; i < std::size(ops); ++i)
    {
        SCOPED_TRACE(i);
        // Clears the error of the previous operation, so each one has to raise its own.
        SglResetState();
        const uint8_t depthMode = m_surface->depthMode;
        ops[i]();
        EXPECT_EQ(g_sglContext.error, GL_INVALID_ENUM);
        EXPECT_EQ(g_sglContext.depthFunc, GL_LESS);
        EXPECT_EQ(g_sglContext.perspectiveHint, GL_FASTEST);
        EXPECT_EQ(g_sglContext.blendSrc, GL_ONE);
        EXPECT_EQ(g_sglContext.matrixMode, GL_MODELVIEW);
        EXPECT_EQ(m_surface->depthMode, depthMode);
    }
}

// Mode 2 means no culling, 0 drops clockwise triangles and 1 drops counter-clockwise ones. Culling
// back faces with GL_CCW as front and culling front faces with GL_CW as front both remove
// clockwise triangles, so both give 0.
TEST_F(SglState, CullModeFromFaceAndWinding)
{
    struct Case { bool enabled; uint32_t face, winding; int mode; };
    const Case cases[] = {
        {false, GL_BACK, GL_CW, 2}, {true, GL_BACK, GL_CCW, 0}, {true, GL_BACK, GL_CW, 1},
        {true, GL_FRONT, GL_CCW, 1}, {true, GL_FRONT, GL_CW, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.enabled << " " << c.face << " " << c.winding);
        // The face and winding setters run after the switch, so they must respect it: in the
        // disabled case they may not replace mode 2 with a culling mode.
        c.enabled ? SglEnable(GL_CULL_FACE) : SglDisable(GL_CULL_FACE);
        SglCullFace(c.face);
        SglFrontFace(c.winding);
        EXPECT_EQ(m_surface->cullMode, c.mode);
    }
}

TEST_F(SglState, SettersWriteSurfaceFields)
{
    SglDepthFunc(GL_GEQUAL);
    // GL_GEQUAL is offset 6 from GL_NEVER, and the enable bit 8 is kept, giving 14.
    EXPECT_EQ(m_surface->depthMode, 8 | 6);
    SglDisable(GL_DEPTH_TEST);
    SglDepthFunc(GL_ALWAYS);
    // Choosing a function while the test is off must not turn it on: GL_ALWAYS gives plain 7
    // without the 8.
    EXPECT_EQ(m_surface->depthMode, 7);
    SglShadeModel(GL_FLAT);
    EXPECT_EQ(m_surface->flatShade, 1);
    SglHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    EXPECT_EQ(m_surface->perspective, 1);
    SglDepthMask(false);
    EXPECT_EQ(m_surface->depthMask, 0);
    SglClearDepth(Fx(0.5));
    // Depth is scaled to 16 bits and truncated: 0.5 * 65535 = 32767.5 becomes 32767.
    EXPECT_EQ(m_surface->clearDepth, 32767u);
    SglClearDepth(Fx(7));
    // Input above 1 is clamped before scaling, so 7 gives the largest depth instead of overflowing
    // 16 bits.
    EXPECT_EQ(m_surface->clearDepth, 65535u);
    SglClearStencil(3);
    EXPECT_EQ(m_surface->clearStencil, 3);
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
}

TEST_F(SglState, ClearColourIsClampedAndTruncated)
{
    SglClearColor(Fx(-0.5), Fx(2), Fx(0.5), Fx(1));
    const CFixed* c = g_sglContext.clearColor;
    EXPECT_EQ(c[0], Fx(0));
    EXPECT_EQ(c[1], Fx(1));
    EXPECT_EQ(c[2], Fx(0.5));
    EXPECT_EQ(c[3], Fx(1));
    // The surface stores its bytes as blue, green, red, the reverse of the context's order.
    // Scaling truncates here too: 0.5 * 255 = 127.5 is stored as 127.
    EXPECT_EQ(m_surface->clearColor[2], 0);     // red
    EXPECT_EQ(m_surface->clearColor[1], 255);   // green
    EXPECT_EQ(m_surface->clearColor[0], 127);   // blue
}

TEST_F(SglState, GreyColourAveragesChannels)
{
    SglColor4(Fx(0.3), Fx(0.6), Fx(0.9), Fx(0.5));
    EXPECT_EQ(g_sglContext.color[0], Fx(0.3));
    SglEnable(SGL_GREY_COLOR);
    SglColor4(Fx(0.3), Fx(0.6), Fx(0.9), Fx(0.5));
    // The average is (0.3 + 0.6 + 0.9) / 3 = 0.6, written to all three channels. Fixed-point
    // rounding makes a small tolerance necessary, while alpha is passed through and compared
    // exactly.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(g_sglContext.color[i].ToDouble(), 0.6, 1e-8);
    EXPECT_EQ(g_sglContext.color[3], Fx(0.5));
    // The exact setter skips the grey; both keep the 17.15 colour vertices take.
    SglSetColorExact(Fx(0.2), Fx(0.4), Fx(1), Fx(0.5));
    // Grey mode is still enabled at this point. Averaging would have given about 0.53 instead of
    // 0.2.
    EXPECT_EQ(g_sglContext.color[0], Fx(0.2));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_sglContext.colorFifteen[i], SglColorFifteen(g_sglContext.color[i]));
}

TEST_F(SglState, DepthRangeAndViewport)
{
    // The near value is clamped to 0, while 0.25 is already in range and stays as given.
    SglDepthRange(Fx(-1), Fx(0.25));
    EXPECT_EQ(g_sglContext.depthNear, Fx(0));
    EXPECT_EQ(g_sglContext.depthFar, Fx(0.25));
    SglViewport(10, 20, 480, 272);
    int32_t v[4] = {};
    SglGetViewport(GL_VIEWPORT, v);
    EXPECT_EQ(v[2], 480);
    EXPECT_EQ(v[3], 272);
    // A null destination is reported as an invalid value rather than written through.
    SglGetViewport(GL_VIEWPORT, nullptr);
    EXPECT_EQ(g_sglContext.error, GL_INVALID_VALUE);
}

TEST_F(SglState, WithoutContextOperationsRecordInvalidOperation)
{
    const std::function<void()> ops[] = {
        [] { SglLoadIdentity(); },
        [] { SglPushMatrix(); },
        [] { SglPopMatrix(); },
        [] { SglTranslate(Fx(1), Fx(2), Fx(3)); },
        [] { SglScale(Fx(2), Fx(2), Fx(2)); },
        [] { SglMultMatrix(SglIdentityMatrix); },
        [] { SglFrustum(Fx(-1), Fx(1), Fx(-1), Fx(1), Fx(1), Fx(10)); },
        [] { SglOrtho(Fx(-1), Fx(1), Fx(-1), Fx(1), Fx(1), Fx(10)); },
        [] { SglDepthRange(Fx(0), Fx(1)); },
        [] { SglViewport(0, 0, 1, 1); },
        [] {
            // May stay uninitialised, because the call is expected to fail and the array is never
            // read.
            int32_t v[4];
            SglGetViewport(GL_VIEWPORT, v);
        },
        [] { SglHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST); },
        [] { SglMarkTextureInvertible(); },
    };
    for (size_t i = 0; i < std::size(ops); ++i)
    {
        SCOPED_TRACE(i);
        SglResetState();
        // The width 7 is a marker set while the context is still usable. If the SglViewport case
        // went through after the drop, the width would read 1.
        SglViewport(0, 0, 7, 7);
        DropContext();
        ops[i]();
        EXPECT_EQ(g_sglContext.error, GL_INVALID_OPERATION);
        EXPECT_TRUE(IsIdentity(g_sglContext.modelview));
        EXPECT_EQ(g_sglContext.viewport[2], 7);
        EXPECT_EQ(g_sglContext.perspectiveHint, GL_FASTEST);
    }
    // Choosing a matrix mode brings the context back.
    SglMatrixMode(GL_PROJECTION);
    EXPECT_EQ(g_sglContext.currentMatrix, g_sglContext.projection);
}

TEST_F(SglState, MarkTextureInvertibleNeedsBoundLevel)
{
    // Having no texture level bound is not an error; the call simply has nothing to mark.
    SglMarkTextureInvertible();
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
    SglTexLevel level;
    m_surface->level0 = &level;
    SglMarkTextureInvertible();
    EXPECT_EQ(level.invertMask, 0xFF);
}

TEST_F(SglMatrices, StackOverflowAndUnderflow)
{
    // The stack holds 32 saved matrices. All of them are the identity, since the translation comes
    // only after the last successful push.
    for (int i = 0; i < 32; ++i)
        SglPushMatrix();
    EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
    SglTranslate(Fx(5), Fx(0), Fx(0));
    SglPushMatrix();
    EXPECT_EQ(g_sglContext.error, GL_STACK_OVERFLOW);
    EXPECT_EQ(g_sglContext.modelviewStack.depth, 32);
    // Element 12 is the x translation in column-major order. The refused push leaves both the
    // current matrix and the depth as they were.
    EXPECT_EQ(g_sglContext.modelview[12], Fx(5));
    for (int i = 0; i < 32; ++i)
        SglPopMatrix();
    EXPECT_TRUE(IsIdentity(g_sglContext.modelview));
    // Clears the earlier overflow error and starts from an empty stack, so the next pop has
    // nothing to restore.
    SglResetState();
    SglPopMatrix();
    EXPECT_EQ(g_sglContext.error, GL_STACK_UNDERFLOW);
}

TEST_F(SglMatrices, StacksAreSeparatePerMode)
{
    SglMatrixMode(GL_PROJECTION);
    SglPushMatrix();
    SglScale(Fx(2), Fx(2), Fx(2));
    SglMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(g_sglContext.modelviewStack.depth, 0);
    // The projection stack holds one entry here, but the pop works on the modelview stack, which
    // is empty, and so it underflows.
    SglPopMatrix();
    EXPECT_EQ(g_sglContext.error, GL_STACK_UNDERFLOW);
    SglMatrixMode(GL_PROJECTION);
    SglPopMatrix();
    EXPECT_TRUE(IsIdentity(g_sglContext.projection));
}

// The flags follow the call and not the resulting values: scaling by 1 or multiplying by the
// identity still marks the matrices as changed.
TEST_F(SglMatrices, ChangesSetTheFlagsAndPushDoesNot)
{
    const std::function<void()> changes[] = {
        [] { SglLoadIdentity(); },
        [] { SglTranslate(Fx(1), Fx(0), Fx(0)); },
        [] { SglScale(Fx(1), Fx(1), Fx(1)); },
        [] { SglMultMatrix(SglIdentityMatrix); },
        [] { SglOrtho2D(Fx(0), Fx(480), Fx(0), Fx(272)); },
        [] { SglPopMatrix(); },
    };
    for (size_t i = 0; i < std::size(changes); ++i)
    {
        SCOPED_TRACE(i);
        // Gives SglPopMatrix an entry to restore. It must come before the flags are cleared, so
        // that only the operation under test can set them.
        SglPushMatrix();
        g_sglContext.matricesChanged = 0;
        g_projectCacheStale = g_unprojectCacheStale = false;
        changes[i]();
        EXPECT_EQ(g_sglContext.matricesChanged, 1u);
        EXPECT_TRUE(g_projectCacheStale && g_unprojectCacheStale);
    }
    g_sglContext.matricesChanged = 0;
    SglPushMatrix();
    EXPECT_EQ(g_sglContext.matricesChanged, 0u);
}

TEST_F(SglMatrices, InvalidBuilderArgumentsChangeNothing)
{
    // A frustum needs near and far both positive and different, while the orthographic builder has
    // its own checks for equal planes. Arguments are rejected before the current matrix is
    // touched.
    const std::function<void()> ops[] = {
        [] { SglFrustum(Fx(-1), Fx(1), Fx(-1), Fx(1), Fx(2), Fx(2)); },   // near = far
        [] { SglFrustum(Fx(-1), Fx(1), Fx(-1), Fx(1), Fx(0), Fx(2)); },   // near 0
        [] { SglFrustum(Fx(-1), Fx(1), Fx(-1), Fx(1), Fx(1), Fx(-2)); },  // far < 0
        [] { SglFrustum(Fx(1), Fx(1), Fx(-1), Fx(1), Fx(1), Fx(2)); },    // left = right
        [] { SglFrustum(Fx(-1), Fx(1), Fx(3), Fx(3), Fx(1), Fx(2)); },    // bottom = top
        [] { SglOrtho(Fx(-1), Fx(1), Fx(-1), Fx(1), Fx(4), Fx(4)); },
        [] { SglOrtho(Fx(2), Fx(2), Fx(-1), Fx(1), Fx(-1), Fx(1)); },
        [] { SglOrtho2D(Fx(0), Fx(5), Fx(1), Fx(1)); },
        [] { SglPerspective(Fx(60), Fx(1.5), Fx(0), Fx(100)); },
        [] { SglMultMatrix(nullptr); },
    };
    for (size_t i = 0; i < std::size(ops); ++i)
    {
        SCOPED_TRACE(i);
        SglResetState();
        // The reset has just set this flag to 1, so it is cleared here to show that a rejected
        // call leaves it alone.
        g_sglContext.matricesChanged = 0;
        ops[i]();
        EXPECT_EQ(g_sglContext.error, GL_INVALID_VALUE);
        EXPECT_TRUE(IsIdentity(g_sglContext.modelview));
        EXPECT_EQ(g_sglContext.matricesChanged, 0u);
    }
}

// Neither case defines a view. The first has a zero direction; in the second the direction (0, 3,
// 0) is parallel to up, so their cross product is zero. The call returns without recording an
// error.
TEST_F(SglMatrices, LookAtDegenerateChangesNothing)
{
    const CVector3 eye(Fx(1), Fx(2), Fx(3));
    struct Case { CVector3 target, up; };
    const Case cases[] = {
        {eye, CVector3(Fx(0), Fx(1), Fx(0))},                             // eye = target
        {CVector3(Fx(1), Fx(5), Fx(3)), CVector3(Fx(0), Fx(1), Fx(0))},   // up along the view
    };
    for (const Case& c : cases)
    {
        g_sglContext.matricesChanged = 0;
        SglLookAt(eye, c.target, c.up);
        EXPECT_TRUE(IsIdentity(g_sglContext.modelview));
        EXPECT_EQ(g_sglContext.error, GL_NO_ERROR);
        EXPECT_EQ(g_sglContext.matricesChanged, 0u);
    }
}
