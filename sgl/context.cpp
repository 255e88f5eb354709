/*
 * Holds the drawing state of a software rasteriser with an OpenGL-like interface in one global
 * record, g_sglContext, and copies what the surface needs into the attached SglSurface. State
 * setters write the record first and then, where a surface is attached, its packed form of the
 * same value. Matrix calls work through currentMatrix, which points at the modelview or projection
 * matrix inside the record, and flag the change so that derived values are recomputed.
 * SglResetState must run before the matrix calls because it sets that pointer. Colour and texture
 * coordinate changes first settle batch vertices still waiting for the old values.
 */
#include "sgl/context.h"

#include "sgl/texture.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

SglContext g_sglContext;
// Both flags stand outside the context record, so zeroing the record in SglResetState does not
// clear them. MarkMatricesChanged raises them together.
bool g_projectCacheStale = false;
bool g_unprojectCacheStale = false;

const CFixed SglIdentityMatrix[16] = {
    CFixed::FromInt(1), {}, {}, {}, {}, CFixed::FromInt(1), {}, {}, {}, {}, CFixed::FromInt(1), {},
    {}, {}, {}, CFixed::FromInt(1),
};

namespace
{
const CFixed kZero;
const CFixed kOne = CFixed::FromInt(1);
// 1/3 as used for the grey of a colour.
const CFixed kOneThird = CFixed::FromRaw(1431655765);

CFixed Clamp01(CFixed v)
{
    if (v < kZero)
        return kZero;
    if (v > kOne)
        return kOne;
    return v;
}

// Doubling by a shift that wraps like the rest of the 64-bit arithmetic.
CFixed Twice(CFixed v)
{
    return CFixed::FromRaw(static_cast<int64_t>(static_cast<uint64_t>(v.raw) << 1));
}

// Must follow every write to the current matrix, or projection results cached from the old matrix
// would stay in use. Pushing a matrix or switching the matrix mode changes no entry and so needs
// no call.
void MarkMatricesChanged()
{
    g_sglContext.matricesChanged = 1;
    g_projectCacheStale = true;
    g_unprojectCacheStale = true;
}

// Matrix operations need a context; without one they record the error.
bool RequireContext()
{
    // The error can be recorded without a context because the record is a global object. Callers
    // return at once on false, leaving their state as it was.
    if (SglHasContext())
        return true;
    SglSetError(GL_INVALID_OPERATION);
    return false;
}

void LoadMatrix(CFixed* dst, const CFixed* src)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = src[i];
}

// Current = current x m, then the change flags.
void MultiplyCurrent(const CFixed* m)
{
    SglMatrixMultiply(g_sglContext.currentMatrix, m);
    MarkMatricesChanged();
}

// Scales v to unit length; false for a zero vector.
bool NormalizeDirection(CVector3& v)
{
    // The sum of squares must stay below 2^31 in 32.32, so the vector has to be shorter than about
    // 46340 units. At the other end, squares below one raw unit vanish, so an extremely short
    // vector also counts as zero; the test keeps the division below from dividing by zero.
    const CFixed squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (squared == kZero)
        return false;
    const CFixed inv = kOne / FixedSqrt(squared);
    v.x = v.x * inv;
    v.y = v.y * inv;
    v.z = v.z * inv;
    return true;
}

// Writes a capability's surface effect, when there is a surface.
void ApplyCapabilityToSurface(uint32_t capability, bool on)
{
    SglSurface* s = g_sglContext.surface;
    if (!s)
        return;
    switch (capability)
    {
    case GL_TEXTURE_2D:
        s->textureEnabled = on;
        break;
    case GL_BLEND:
        // The on bit and the mode share one byte: this changes only the bit, SglBlendFunc only the
        // mode, so the two can be set in either order. depthMode is split the same way with
        // SglDepthFunc.
        s->blendMode = on ? (s->blendMode | kSglBlendOn) : (s->blendMode & ~kSglBlendOn);
        break;
    case GL_DEPTH_TEST:
        s->depthMode = on ? (s->depthMode | kSglDepthOn) : (s->depthMode & ~kSglDepthOn);
        break;
    case GL_LINE_STIPPLE:
        s->stippleEnabled = on;
        break;
    case GL_POLYGON_SMOOTH:
        s->polygonSmooth = on;
        break;
    default:
        break;
    }
}

// Records the capability in the context, then passes it on to the surface. Cases that return early
// either have no surface field here or, like culling, reach the surface by another function.
void SetCapability(uint32_t capability, bool on)
{
    SglContext& c = g_sglContext;
    switch (capability)
    {
    case GL_TEXTURE_2D:
        c.textureEnabled = on;
        break;
    case GL_BLEND:
        c.blendEnabled = on;
        break;
    case GL_DEPTH_TEST:
        c.depthTestEnabled = on;
        break;
    case GL_LINE_STIPPLE:
        break;   // lives on the surface only
    case GL_POLYGON_SMOOTH:
        c.polygonSmooth = on;
        break;
    case GL_CULL_FACE:
        c.cullEnabled = on;
        SglUpdateCullMode();
        return;
    case GL_SCISSOR_TEST:
        c.scissorEnabled = on;
        return;
    case SGL_GREY_COLOR:
        c.greyColor = on;
        return;
    default:
        SglSetError(GL_INVALID_ENUM);
        return;
    }
    ApplyCapabilityToSurface(capability, on);
}

// Keeps colorFifteen the 17.15 form of color (what stored vertices take).
// Components in 0 .. 2^55 (the usual 0..1 among them) times 255 fit 64 bits
// and are not negative: SglColorFifteen's shift toward zero is a plain shift.
void UpdateColorFifteen()
{
    // Example: 1.0 is raw 2^32, and 2^32 x 255 >> 17 = 8355840, which is 255 x 2^15.
    SglContext& c = g_sglContext;
#if defined(__SSE2__)
    // Two components a register: 255 v as (v << 8) - v, shifted, and the
    // four low halves packed into one store.
    const __m128i rg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c.color[0]));
    const __m128i ba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c.color[2]));
    // A bit left at position 55 or above in any component, the sign included, sends all four to
    // the loop at the end. SSE2 has no 64-bit equality compare, so the 32-bit halves are tested
    // and all 16 mask bits must be set.
    const __m128i high = _mm_srli_epi64(_mm_or_si128(rg, ba), 55);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF)
    {
        const __m128i rgFifteen = _mm_srli_epi64(_mm_sub_epi64(_mm_slli_epi64(rg, 8), rg), 17);
        const __m128i baFifteen = _mm_srli_epi64(_mm_sub_epi64(_mm_slli_epi64(ba, 8), ba), 17);
        // Picks the low 32 bits of each 64-bit lane, in the order red, green, blue, alpha, just as
        // the cast to int32_t does in the scalar branch.
        const __m128 packed =
            _mm_shuffle_ps(_mm_castsi128_ps(rgFifteen), _mm_castsi128_ps(baFifteen), _MM_SHUFFLE(2, 0, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.colorFifteen), _mm_castps_si128(packed));
        return;
    }
#else
    const auto bits = static_cast<uint64_t>(c.color[0].raw | c.color[1].raw | c.color[2].raw | c.color[3].raw);
    if (bits < uint64_t{1} << 55)
    {
        for (int i = 0; i < 4; ++i)
            c.colorFifteen[i] = static_cast<int32_t>((c.color[i].raw * 255) >> 17);
        return;
    }
#endif
    for (int i = 0; i < 4; ++i)
        c.colorFifteen[i] = SglColorFifteen(c.color[i]);
}
} // namespace

void SglSetError(uint32_t code)
{
    // The newest error replaces an older one, whereas OpenGL keeps the first until it is read.
    g_sglContext.error = code;
}

void SglResetState()
{
    SglContext& c = g_sglContext;
    // Zero the record, keeping the surface, the viewport and the batch count.
    SglSurface* const surface = c.surface;
    int32_t viewport[4];
    std::memcpy(viewport, c.viewport, sizeof viewport);
    const int32_t vertexCount = c.vertexCount;
    c = SglContext{};
    c.surface = surface;
    std::memcpy(c.viewport, viewport, sizeof viewport);
    c.vertexCount = vertexCount;

    c.viewportScaleX = 1;
    c.viewportScaleY = 1;
    // Zeroing the record cleared these pointers too; each slot points at its own vertex again.
    for (int k = 0; k < kSglMaxBatch; ++k)
        c.vertexPtrs[k] = &c.vertices[k];
    c.error = GL_NO_ERROR;
    LoadMatrix(c.projection, SglIdentityMatrix);
    c.matrixMode = GL_MODELVIEW;
    // currentMatrix and currentStack point into the record itself and are null after the zeroing,
    // so they are set before anything that works on the current matrix.
    c.currentMatrix = c.modelview;
    c.currentStack = &c.modelviewStack;
    LoadMatrix(c.modelview, SglIdentityMatrix);
    MarkMatricesChanged();
    SglDepthRange(kZero, kOne);
    for (int i = 0; i < 4; ++i)
    {
        // Written directly instead of through SetColor, so that no batch vertex is given
        // attributes in the middle of the reset. colorFifteen therefore has to be refreshed by
        // hand after the loop.
        c.color[i] = kOne;
        c.texCoord[i] = kOne;
    }
    UpdateColorFifteen();
    c.greyColor = 0;
    c.cullEnabled = 0;
    // From here on most defaults go through the setters, because these also bring the surface's
    // copies in line; assigning the fields alone would leave the surface with its old state.
    SglUpdateCullMode();
    SglCullFace(GL_BACK);
    SglFrontFace(GL_CCW);
    SglDisable(GL_TEXTURE_2D);
    SglBindTexture(GL_TEXTURE_2D, 0);
    SglBlendFunc(GL_ONE, GL_ZERO);
    SglEnable(GL_DEPTH_TEST);
    SglDepthMask(true);
    SglDepthFunc(GL_LESS);
    SglShadeModel(GL_SMOOTH);
    c.polygonMode[0] = GL_FILL;
    c.polygonMode[1] = GL_FILL;
    SglClearColor(kZero, kZero, kZero, kZero);
    SglClearDepth(kOne);
    SglClearStencil(0);
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, CFixed::FromInt(GL_NEAREST));
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_NEAREST));
    // Blending starts enabled, unlike in OpenGL, but with the GL_ONE, GL_ZERO pair chosen above
    // the mode bits say replace until SglBlendFunc selects alpha blending.
    SglEnable(GL_BLEND);
    c.drawBuffer = GL_BACK;
    SglHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    SglEnable(GL_POLYGON_SMOOTH);
    SglDisable(GL_SCISSOR_TEST);
    c.lineWidth = kZero;
}

void SglEnable(uint32_t capability)
{
    SetCapability(capability, true);
}

void SglDisable(uint32_t capability)
{
    SetCapability(capability, false);
}

void SglBlendFunc(uint32_t source, uint32_t destination)
{
    // The pair is checked before anything is stored, so an unsupported one leaves both the context
    // and the surface unchanged.
    uint8_t mode = 0;
    if (source == GL_ONE && destination == GL_ZERO)
        mode = kSglBlendReplace;
    else if (source == GL_SRC_ALPHA && destination == GL_ONE_MINUS_SRC_ALPHA)
        mode = kSglBlendAlpha;
    else
    {
        // The span writers know only these two modes.
        SglSetError(GL_INVALID_ENUM);
        return;
    }
    g_sglContext.blendSrc = source;
    g_sglContext.blendDst = destination;
    SglSurface* s = g_sglContext.surface;
    if (!s)
    {
        // The factors are already in the context at this point; only the surface's mode could not
        // be written.
        SglSetError(GL_INVALID_OPERATION);
        return;
    }
    s->blendMode = static_cast<uint8_t>((s->blendMode & kSglBlendOn) | mode);
}

void SglDepthFunc(uint32_t func)
{
    // The eight comparison constants are consecutive, GL_NEVER to GL_ALWAYS, so a range check is
    // enough and func - GL_NEVER gives 0 to 7. GL_LESS, for example, is stored as 1 beside the on
    // bit.
    if (func < GL_NEVER || func > GL_ALWAYS)
    {
        SglSetError(GL_INVALID_ENUM);
        return;
    }
    g_sglContext.depthFunc = func;
    if (SglSurface* s = g_sglContext.surface)
        s->depthMode = static_cast<uint8_t>((s->depthMode & kSglDepthOn) | (func - GL_NEVER));
}

void SglDepthMask(bool flag)
{
    g_sglContext.depthMask = flag;
    if (SglSurface* s = g_sglContext.surface)
        s->depthMask = flag;
}

void SglShadeModel(uint32_t mode)
{
    g_sglContext.shadeModel = mode;
    if (SglSurface* s = g_sglContext.surface)
        s->flatShade = (mode == GL_FLAT);
}

void SglDepthRange(CFixed nearValue, CFixed farValue)
{
    if (!RequireContext())
        return;
    g_sglContext.depthNear = Clamp01(nearValue);
    g_sglContext.depthFar = Clamp01(farValue);
}

void SglCullFace(uint32_t face)
{
    g_sglContext.cullFace = face;
    SglUpdateCullMode();
}

void SglFrontFace(uint32_t winding)
{
    g_sglContext.frontFace = winding;
    SglUpdateCullMode();
}

// Folds the enable flag, the culled face and the front winding into one value, so it must run
// after a change to any of the three. 2 means no culling. Both cases of 1 name counter-clockwise
// triangles: as back faces when fronts are clockwise, or as the front faces to be culled. The
// reset state, once culling is enabled, gives 0.
void SglUpdateCullMode()
{
    const SglContext& c = g_sglContext;
    SglSurface* s = c.surface;
    if (!s)
        return;
    if (!c.cullEnabled)
        s->cullMode = 2;
    else if ((c.cullFace == GL_BACK && c.frontFace != GL_CCW) || (c.cullFace != GL_BACK && c.frontFace == GL_CCW))
        s->cullMode = 1;
    else
        s->cullMode = 0;
}

void SglHint(uint32_t /*target*/, uint32_t mode)
{
    if (!RequireContext())
        return;
    if (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST)
    {
        SglSetError(GL_INVALID_ENUM);
        return;
    }
    // Only GL_NICEST turns perspective on for the surface; GL_DONT_CARE and GL_FASTEST both turn
    // it off. The target is ignored.
    g_sglContext.perspectiveHint = mode;
    if (SglSurface* s = g_sglContext.surface)
        s->perspective = (mode == GL_NICEST);
}

void SglClearColor(CFixed r, CFixed g, CFixed b, CFixed a)
{
    SglContext& c = g_sglContext;
    c.clearColor[0] = Clamp01(r);
    c.clearColor[1] = Clamp01(g);
    c.clearColor[2] = Clamp01(b);
    c.clearColor[3] = Clamp01(a);
    if (SglSurface* s = c.surface)
    {
        // The product is cut to its whole part, not rounded: 1.0 gives 255 and 0.5 gives 127. The
        // fourth component stays in the context only.
        const CFixed k255 = CFixed::FromInt(255);
        // Bytes in the order blue, green, red.
        for (int i = 0; i < 3; ++i)
            s->clearColor[2 - i] = static_cast<uint8_t>((c.clearColor[i] * k255).HighWord());
    }
}

void SglClearDepth(CFixed depth)
{
    g_sglContext.clearDepth = Clamp01(depth);
    // Scales to 16 bits, dropping the fraction: 1.0 becomes 65535 and 0.5 becomes 32767.
    if (SglSurface* s = g_sglContext.surface)
        s->clearDepth = static_cast<uint32_t>((g_sglContext.clearDepth * CFixed::FromInt(65535)).HighWord());
}

void SglClearStencil(int32_t value)
{
    g_sglContext.clearStencil = value;
    if (SglSurface* s = g_sglContext.surface)
        s->clearStencil = static_cast<uint8_t>(value);
}

void SglColor4(CFixed r, CFixed g, CFixed b, CFixed a)
{
    SglContext& c = g_sglContext;
    if (c.greyColor)
    {
        // Alpha is left alone. As kOneThird lies just below 1/3, white (1, 1, 1) gives raw
        // 4294967295, one unit under 1.0. SglSetColorExact skips this step.
        const CFixed grey = (r + g + b) * kOneThird;
        r = g = b = grey;
    }
    SglSetColorExact(r, g, b, a);
}

namespace
{
void SetColor(CFixed r, CFixed g, CFixed b, CFixed a);

// The batch's vertices waiting for their attributes take the colour before
// it changes.
[[gnu::noinline]] void SettleThenSetColor(CFixed r, CFixed g, CFixed b, CFixed a)
{
    SglFillVertexAttributes();
    SetColor(r, g, b, a);
}

// Out of line, and without a frame of its own where no vertex waits.
[[gnu::noinline]] void SetColor(CFixed r, CFixed g, CFixed b, CFixed a)
{
    SglContext& c = g_sglContext;
    // SettleThenSetColor comes back here, so SglFillVertexAttributes has to bring attributesFrom
    // up to vertexCount; otherwise the two would call each other without end.
    if (c.vertexCount > c.attributesFrom) [[unlikely]]
        return SettleThenSetColor(r, g, b, a);
    c.color[0] = r;
    c.color[1] = g;
    c.color[2] = b;
    c.color[3] = a;
    UpdateColorFifteen();
}
} // namespace

void SglSetColorExact(CFixed r, CFixed g, CFixed b, CFixed a)
{
    SetColor(r, g, b, a);
}

void SglTexCoord2(CFixed s, CFixed t)
{
    // Settled before the write for the same reason as in SetColor: vertices already in the batch
    // belong to the old coordinates.
    SglSettleVertexAttributes();
    g_sglContext.texCoord[0] = s;
    g_sglContext.texCoord[1] = t;
}

void SglLineWidth(CFixed width)
{
    g_sglContext.lineWidth = width;
}

void SglViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!RequireContext())
        return;
    int32_t* v = g_sglContext.viewport;
    v[0] = x;
    v[1] = y;
    v[2] = width;
    v[3] = height;
}

void SglGetViewport(uint32_t /*name*/, int32_t* out)
{
    if (!RequireContext())
        return;
    // out must have room for the whole viewport array: x, y, width and height. The name argument
    // is ignored.
    if (!out)
    {
        SglSetError(GL_INVALID_VALUE);
        return;
    }
    std::memcpy(out, g_sglContext.viewport, sizeof g_sglContext.viewport);
}

void SglMarkTextureInvertible()
{
    if (!RequireContext())
        return;
    // Acts on the level 0 texture the surface has at the time of the call; with no surface or no
    // texture it does nothing and records no error.
    SglSurface* s = g_sglContext.surface;
    if (s && s->level0)
        s->level0->invertMask = 0xFF;
}

void SglMatrixMode(uint32_t mode)
{
    SglContext& c = g_sglContext;
    if (mode == GL_MODELVIEW)
    {
        // The matrix and its stack are switched together, so that a push and its pop work on the
        // same pair. A wrong mode changes neither, nor matrixMode.
        c.currentMatrix = c.modelview;
        c.currentStack = &c.modelviewStack;
    }
    else if (mode == GL_PROJECTION)
    {
        c.currentMatrix = c.projection;
        c.currentStack = &c.projectionStack;
    }
    else
    {
        SglSetError(GL_INVALID_ENUM);
        return;
    }
    c.matrixMode = mode;
}

void SglLoadIdentity()
{
    if (!RequireContext())
        return;
    LoadMatrix(g_sglContext.currentMatrix, SglIdentityMatrix);
    MarkMatricesChanged();
}

void SglPushMatrix()
{
    if (!RequireContext())
        return;
    SglMatrixStack& stack = *g_sglContext.currentStack;
    // depth counts the saved matrices, so entries[depth] is the next free slot. A full stack is
    // reported and left as it is.
    if (stack.depth >= kSglMaxStackDepth)
    {
        SglSetError(GL_STACK_OVERFLOW);
        return;
    }
    LoadMatrix(stack.entries[stack.depth], g_sglContext.currentMatrix);
    ++stack.depth;
}

void SglPopMatrix()
{
    if (!RequireContext())
        return;
    SglMatrixStack& stack = *g_sglContext.currentStack;
    if (stack.depth <= 0)
    {
        SglSetError(GL_STACK_UNDERFLOW);
        return;
    }
    // The count goes down first because the last saved matrix lies at depth - 1.
    --stack.depth;
    LoadMatrix(g_sglContext.currentMatrix, stack.entries[stack.depth]);
    MarkMatricesChanged();
}

void SglMultMatrix(const CFixed* m)
{
    if (!RequireContext())
        return;
    if (!m)
    {
        SglSetError(GL_INVALID_VALUE);
        return;
    }
    MultiplyCurrent(m);
}

// Equals current x translation, but only the last column (elements 12 to 15) changes under that
// product, so it is updated in place from the three columns before it.
void SglTranslate(CFixed x, CFixed y, CFixed z)
{
    if (!RequireContext())
        return;
    CFixed* m = g_sglContext.currentMatrix;
    for (int i = 0; i < 4; ++i)
        m[12 + i] += m[i] * x + m[4 + i] * y + m[8 + i] * z;
    MarkMatricesChanged();
}

void SglTranslateVector(const CVector3& v)
{
    SglTranslate(v.x, v.y, v.z);
}

void SglScale(CFixed x, CFixed y, CFixed z)
{
    if (!RequireContext())
        return;
    // Equals current x scaling: each of the first three columns is multiplied by its factor and
    // the translation column stays.
    CFixed* m = g_sglContext.currentMatrix;
    for (int i = 0; i < 4; ++i)
    {
        m[i] = m[i] * x;
        m[4 + i] = m[4 + i] * y;
        m[8 + i] = m[8 + i] * z;
    }
    MarkMatricesChanged();
}

void SglFrustum(CFixed l, CFixed r, CFixed b, CFixed t, CFixed n, CFixed f)
{
    if (!RequireContext())
        return;
    // Rejects zero or negative distances and each pair whose difference is a divisor below, before
    // the current matrix is touched.
    if (n <= kZero || f <= kZero || l == r || b == t || n == f)
    {
        SglSetError(GL_INVALID_VALUE);
        return;
    }
    // Entries not assigned stay zero, m[15] included, so that w becomes -z through m[11]. With n =
    // 1 and f = 3, m[10] = -2 and m[14] = -3: z = -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1.
    CFixed m[16];
    const CFixed twoN = Twice(n);
    m[0] = twoN / (r - l);
    m[5] = twoN / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    m[11] = -kOne;
    m[14] = (-Twice(f) * n) / (f - n);
    MultiplyCurrent(m);
}

void SglOrtho(CFixed l, CFixed r, CFixed b, CFixed t, CFixed n, CFixed f)
{
    if (!RequireContext())
        return;
    // Unlike SglFrustum this accepts zero and negative distances, which SglOrtho2D needs for its
    // near value of -1.
    if (l == r || b == t || n == f)
    {
        SglSetError(GL_INVALID_VALUE);
        return;
    }
    CFixed m[16];
    const CFixed two = CFixed::FromInt(2);
    m[0] = two / (r - l);
    m[5] = two / (t - b);
    m[10] = -two / (f - n);
    m[12] = -(r + l) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
    m[15] = kOne;
    MultiplyCurrent(m);
}

void SglOrtho2D(CFixed left, CFixed right, CFixed bottom, CFixed top)
{
    // With the range -1 to 1, m[10] is -1 and m[14] is 0, so z only changes its sign.
    SglOrtho(left, right, bottom, top, -kOne, kOne);
}

void SglPerspective(CFixed fovyDegrees, CFixed aspect, CFixed n, CFixed f)
{
    // The angle is halved because the frustum is symmetrical about the axis. For 90 degrees the
    // tangent of 45 is 1, so ymax = n and the vertical scale m[5] comes out as 1. aspect is width
    // / height; the context and range checks are left to SglFrustum.
    const CFixed angle = FixedShiftRight(fovyDegrees, 1) * kDegToRad;
    const CFixed ymax = FixedTan(angle) * n;
    const CFixed xmax = ymax * aspect;
    SglFrustum(-xmax, xmax, -ymax, ymax, n, f);
}

void SglLookAt(const CVector3& eye, const CVector3& target, const CVector3& up)
{
    // When eye and target coincide, or up is parallel to the line of sight, there is no direction
    // to normalise and the current matrix stays unchanged, with no error recorded.
    CVector3 forward = target - eye;
    if (!NormalizeDirection(forward))
        return;
    CVector3 side = FxVec3Cross(forward, up);
    if (!NormalizeDirection(side))
        return;
    // Needs no scaling: side and forward are perpendicular unit vectors, so their cross product
    // has unit length too.
    const CVector3 upward = FxVec3Cross(side, forward);
    CFixed m[16];
    const CVector3* rows[3] = {&side, &upward, nullptr};
    const CVector3 back(-forward.x, -forward.y, -forward.z);
    rows[2] = &back;
    // Writes side, upward and back as the rows of a column-major rotation. The camera then looks
    // along -z.
    for (int i = 0; i < 3; ++i)
    {
        m[i] = rows[i]->x;
        m[4 + i] = rows[i]->y;
        m[8 + i] = rows[i]->z;
    }
    m[15] = kOne;
    SglMultMatrix(m);
    // Must come after the rotation: the product rotation x translation moves a point by -eye first
    // and then turns it, which puts the eye at the origin.
    SglTranslateVector(CVector3(-eye.x, -eye.y, -eye.z));
}

// Computes a = a x b with column-major matrices: element 4 x j + i is row i of column j. It raises
// no change flags, so a caller passing the current matrix has to do so, as MultiplyCurrent does.
void SglMatrixMultiply(CFixed* a, const CFixed* b)
{
    // The result is collected apart because every column of it reads all of a; writing into a
    // directly would spoil the later columns. This also lets a and b be the same matrix.
    CFixed out[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
        {
            CFixed sum;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * k + i] * b[4 * j + k];
            out[4 * j + i] = sum;
        }
    LoadMatrix(a, out);
}
