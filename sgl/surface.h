// The drawing surface of the software renderer: the size of the drawing area,
// a table of row pointers into a 16-bit RGB565 colour plane owned by the
// display output, a buffer for the texels of one span, and the per-surface
// render settings that the state functions and the map renderer write and the
// rasteriser reads.
//
// The surface has no depth, stencil or coverage plane. The depth-test settings
// are kept only as state; primitives overwrite each other in drawing order.
//
// Surface rows outside the caller's buffer point at a scratch row. The surface
// never keeps a pointer to a freed level image. The clear fills rows in
// 256-bit stores where the processor has AVX2.
#pragma once

#include <cstdint>
#include <memory>

constexpr int kSglMaxSurfaceSize = 2048;   // largest width and height; rows in the row table
constexpr int kSglStippleLength = 4096;
constexpr int kSglMaxTexLevels = 11;

// Clear mask bits of SglClearSurface.
constexpr uint32_t SGL_CLEAR_COLOR = 1;
constexpr uint32_t SGL_CLEAR_DEPTH = 2;
constexpr uint32_t SGL_CLEAR_STENCIL = 4;

// Bits of SglSurface::blendMode and SglSurface::depthMode.
constexpr uint8_t kSglBlendOn = 8;        // blending on; bits 0-2 the mode
constexpr uint8_t kSglBlendReplace = 0;   // (GL_ONE, GL_ZERO)
constexpr uint8_t kSglBlendAlpha = 4;     // (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)
constexpr uint8_t kSglDepthOn = 8;        // depth test on; bits 0-2 the comparison

// One level image of a texture.
struct SglTexLevel
{
    uint8_t log2Width = 0;    // 0..10
    uint8_t log2Height = 0;   // 0..10
    uint8_t format = 0;       // texel format code
    uint8_t invertMask = 0;   // 0, or 0xFF when the texture's luminance may be inverted
    uint8_t* texels = nullptr;   // width x height texels, row after row

    int Width() const { return 1 << log2Width; }
    int Height() const { return 1 << log2Height; }
};

struct SglSurface
{
    int32_t width = 0;    // 1..2048; 0 after a refused size
    int32_t height = 0;
    uint16_t* rows[kSglMaxSurfaceSize] = {};   // first pixel of each row, 0 = top
    // One texel per column for the current span, as blue, green, red, alpha.
    // Null when its allocation failed: textured spans are then not drawn.
    std::unique_ptr<uint8_t[]> texelBuffer;
    uint8_t depthMode = kSglDepthOn | 1;   // GL_LESS, on; state only
    uint32_t clearDepth = 0xFFFFFFFF;      // low 16 bits used; state only
    uint8_t clearColor[3] = {};            // blue, green, red
    uint8_t clearStencil = 0;              // state only
    uint8_t blendMode = kSglBlendOn | kSglBlendReplace;
    uint8_t depthMask = 1;                 // state only
    uint8_t cullMode = 0;                  // 0 or 1: cull one winding each; 2: none
    uint8_t perspective = 0;               // perspective-correct texturing
    uint8_t textureEnabled = 0;
    uint8_t bilinear = 0;                  // 1 bilinear texel fetch, 0 nearest
    uint8_t flatShade = 0;                 // spans take the first vertex's colour
    SglTexLevel* level0 = nullptr;         // level 0 of the bound texture
    SglTexLevel** levels = nullptr;        // levels 0..10 of the bound texture
    uint8_t polygonSmooth = 1;
    int32_t prevSpanStart = 0;
    int32_t prevSpanEnd = 0;
    uint8_t stippleEnabled = 0;
    uint8_t stipple[kSglStippleLength];    // on/off per position along a line
    uint8_t invertLuminance = 0;

    SglSurface();
    SglSurface(const SglSurface&) = delete;
    SglSurface& operator=(const SglSurface&) = delete;

    // The packed RGB565 clear colour.
    uint16_t ClearPixel() const;
};

// A new surface with the creation defaults, resized to width x height.
// Builds the colour tables on first use. Null when it cannot be allocated.
std::unique_ptr<SglSurface> SglCreateSurface(int32_t width, int32_t height);

// Changes the size. Same size: nothing. Otherwise the planes are freed, and a
// size within 1..2048 in both directions is stored with a new texel buffer;
// any other size leaves the surface at 0 x 0. The row table is empty after a
// real change until the render target is set again.
void SglResizeSurface(SglSurface* surface, int32_t width, int32_t height);

// Frees the texel buffer and empties the row table; the settings stay.
void SglFreeSurfacePlanes(SglSurface* surface);

// SGL_CLEAR_COLOR fills every pixel of the surface with the clear colour. The
// depth and stencil bits change nothing: there are no such planes.
void SglClearSurface(SglSurface* surface, uint32_t mask);
