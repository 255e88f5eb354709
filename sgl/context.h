// The software renderer's state record and its GL 1.x style state and matrix
// functions.
//
// One process-wide record, g_sglContext, holds everything: the drawing
// surface, the last error, the modelview and projection matrices with their
// stacks, the vertex batch and the render settings. Every coordinate, colour
// component and matrix element is a CFixed (32.32). A matrix is 16 CFixed in
// column-major order: element (row i, column j) is at index 4j + i, and a
// point is a column vector multiplied on the right.
//
// Failures are recorded as GL error codes in the record; the operation then
// changes nothing else. Only SglResetState clears the code.
//
// The record counts as absent (no context) until SglResetState: most
// operations then record GL_INVALID_OPERATION. Everything runs on the thread
// that renders the map; nothing here is locked.
#pragma once

#include "core/fixed.h"
#include "sgl/gl_constants.h"
#include "sgl/surface.h"

#include <cstdint>

constexpr int kSglMaxStackDepth = 32;
constexpr int kSglMaxBatch = 64;

struct SglMatrixStack
{
    int32_t depth = 0;                        // 0..32
    CFixed entries[kSglMaxStackDepth][16];    // entry k: the matrix saved at depth k
};

// Clip code bits of SglVertex::outcode (strict: a point on a plane is inside).
constexpr uint8_t kSglOutLeft = 1;     // x < -w
constexpr uint8_t kSglOutRight = 2;    // x > w
constexpr uint8_t kSglOutBottom = 4;   // y < -w
constexpr uint8_t kSglOutTop = 8;      // y > w
constexpr uint8_t kSglOutNear = 16;    // z < -w
constexpr uint8_t kSglOutFar = 32;     // z > w

// The screen part of a vertex: what the rasterisers read. Values marked
// 17.15 are 32-bit numbers with 15 fraction bits.
struct SglScreenVertex
{
    int32_t winX = 0;     // 17.15, pixels
    int32_t winY = 0;     // 17.15, pixels down from the top row
    CFixed invW;          // 1 / clip w (0 when clip w is 0)
    int32_t texS = 0;     // 17.15, s times the level-0 width
    int32_t texT = 0;     // 17.15, t times the level-0 height
    int32_t colR = 0;     // 17.15, r times 255
    int32_t colG = 0;
    int32_t colB = 0;
    int32_t colA = 0;
};

// One batched vertex; the clipper creates vertices of the same kind.
struct SglVertex
{
    CFixed position[3];     // object x, y, z; clip x, y, z once transformed
    CFixed w;               // 1 when stored; clip w once transformed
    SglScreenVertex screen;
    CFixed rgba[4];         // the colour when the vertex was given (see SglContext::attributesFrom)
    CFixed st[2];           // the texture coordinates when the vertex was given
    uint8_t outcode = 0;
    uint8_t transformed = 0;
};

struct SglContext
{
    SglSurface* surface = nullptr;   // the drawing surface; owned by the display output
    uint32_t error = 0;              // last error recorded
    uint32_t matrixMode = 0;
    CFixed* currentMatrix = nullptr;   // modelview or projection; null: no context
    SglMatrixStack* currentStack = nullptr;
    uint32_t matricesChanged = 0;    // set by every matrix change; SglBegin rebuilds combined
    CFixed modelview[16];
    CFixed projection[16];
    CFixed combined[16];             // projection x modelview
    uint8_t combinedSmall = 0;       // every entry of combined is CFixed-small (set with combined)
    // combined's x and y columns as magnitudes and sign masks (all ones where
    // negative), and its translation column, four rows a group, for the
    // transform in 64-bit vector lanes; set with combinedSmall.
    int64_t combinedLanes[5][4] = {};
    SglMatrixStack modelviewStack;
    SglMatrixStack projectionStack;
    CFixed depthNear;                // depth range, state only
    CFixed depthFar;
    int32_t viewport[4] = {};        // x, y, width, height
    uint8_t cullEnabled = 0;
    uint32_t cullFace = 0;
    uint32_t frontFace = 0;
    uint32_t primitiveMode = 0;      // 0 outside Begin/End
    CFixed color[4];                 // set through SglColor4 or SglSetColorExact only
    int32_t colorFifteen[4] = {};    // color times 255 in 17.15, as a screen vertex holds it
    CFixed texCoord[4];
    uint32_t boundTexture = 0;
    int32_t vertexCount = 0;         // vertices in the batch, 0..64
    // Batch vertices from this index on were stored without their colour and
    // texture coordinates: they take the current ones before those change
    // (SglFillVertexAttributes) or when the batch is flushed, where a batch
    // drawn in lanes without texture and wholly inside gives them only the
    // 17.15 colour of their screen part, all the rasterisers read.
    int32_t attributesFrom = 0;
    SglVertex vertices[kSglMaxBatch];
    SglVertex* vertexPtrs[kSglMaxBatch] = {};
    uint8_t greyColor = 0;
    uint8_t blendEnabled = 0;
    uint32_t blendSrc = 0;
    uint32_t blendDst = 0;
    uint8_t textureEnabled = 0;
    uint8_t depthTestEnabled = 0;
    uint8_t depthMask = 0;
    uint32_t depthFunc = 0;
    uint32_t shadeModel = 0;
    uint32_t polygonMode[2] = {};    // front, back; state only
    uint32_t textureFilter = 0;      // state only
    uint32_t drawBuffer = 0;         // state only
    uint8_t polygonSmooth = 0;
    uint8_t scissorEnabled = 0;
    uint32_t perspectiveHint = 0;
    CFixed clearColor[4];
    CFixed clearDepth;
    int32_t clearStencil = 0;
    // Factors by which the map scene multiplies the window size for the viewport.
    int32_t viewportScaleX = 0;
    int32_t viewportScaleY = 0;
    CFixed lineWidth;
};

extern SglContext g_sglContext;

// Set together with SglContext::matricesChanged; the point projection
// rebuilds its cached matrices when they are set and clears them.
extern bool g_projectCacheStale;
extern bool g_unprojectCacheStale;

extern const CFixed SglIdentityMatrix[16];

// Records an error code in the context.
void SglSetError(uint32_t code);
// True while there is a context (SglResetState has run).
inline bool SglHasContext()
{
    return g_sglContext.currentMatrix != nullptr;
}

// State.
void SglResetState();
void SglEnable(uint32_t capability);
void SglDisable(uint32_t capability);
void SglBlendFunc(uint32_t source, uint32_t destination);
void SglDepthFunc(uint32_t func);
void SglDepthMask(bool flag);
void SglShadeModel(uint32_t mode);
void SglDepthRange(CFixed nearValue, CFixed farValue);
void SglCullFace(uint32_t face);
void SglFrontFace(uint32_t winding);
void SglUpdateCullMode();
void SglHint(uint32_t target, uint32_t mode);
void SglClearColor(CFixed r, CFixed g, CFixed b, CFixed a);
void SglClearDepth(CFixed depth);
void SglClearStencil(int32_t value);
void SglColor4(CFixed r, CFixed g, CFixed b, CFixed a);
// Sets the colour as given, without the grey conversion. The colour is set
// only through these two: colorFifteen follows it.
void SglSetColorExact(CFixed r, CFixed g, CFixed b, CFixed a);
// A colour component as a screen vertex holds it: times 255 in 17.15,
// shifted right toward zero.
inline int32_t SglColorFifteen(CFixed component)
{
    return static_cast<int32_t>(FixedShiftRight(component.MulInt(255), 17).raw);
}
void SglTexCoord2(CFixed s, CFixed t);
// Gives the batch vertices stored since attributesFrom the current colour
// (with its 17.15 form) and texture coordinates; called before either changes.
void SglFillVertexAttributes();
inline void SglSettleVertexAttributes()
{
    if (g_sglContext.vertexCount > g_sglContext.attributesFrom) [[unlikely]]
        SglFillVertexAttributes();
}
// A line of width w (SglLineWidth) has ends of disc radius w x 25/12 x the
// surface width x 1/w_clip pixels: in the scene, a half width of
// w x 25/12 x 2 tan(fov_x / 2), whatever the depth.
constexpr int64_t kSglLineWidthScaleRaw = 8947848533; // 25/12 as 32.32
void SglLineWidth(CFixed width);
void SglViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void SglGetViewport(uint32_t name, int32_t* out);
// Sets the invert mask of the bound level-0 image to 0xFF.
void SglMarkTextureInvertible();

// Matrices: each works on the current matrix.
void SglMatrixMode(uint32_t mode);
void SglLoadIdentity();
void SglPushMatrix();
void SglPopMatrix();
void SglMultMatrix(const CFixed* m);
void SglTranslate(CFixed x, CFixed y, CFixed z);
void SglTranslateVector(const CVector3& v);
void SglScale(CFixed x, CFixed y, CFixed z);
void SglFrustum(CFixed left, CFixed right, CFixed bottom, CFixed top, CFixed nearValue, CFixed farValue);
void SglOrtho(CFixed left, CFixed right, CFixed bottom, CFixed top, CFixed nearValue, CFixed farValue);
void SglOrtho2D(CFixed left, CFixed right, CFixed bottom, CFixed top);
void SglPerspective(CFixed fovyDegrees, CFixed aspect, CFixed nearValue, CFixed farValue);
void SglLookAt(const CVector3& eye, const CVector3& target, const CVector3& up);
// a = a x b.
void SglMatrixMultiply(CFixed* a, const CFixed* b);
