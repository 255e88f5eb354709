// The vertex path of the software renderer: SglBegin / SglVertex / SglEnd
// with a batch of 64 vertices, primitive assembly for the ten modes,
// transformation into clip space, clipping against the view volume, mapping
// to window coordinates and the hand-over of every primitive to the polygon
// and line rasterisers.
//
// Vertices are transformed once, in place, when the batch is flushed (full,
// or at SglEnd); a full batch keeps the vertices the next one needs, so long
// strips, fans and polygons continue across batches. Primitives whose
// vertices all lie inside the view volume skip the clipper; clipping works in
// fixed storage and refuses a primitive that would outgrow it.
// Main thread only; nothing is locked.
//
// GL_LINE_LOOP is drawn as a strip (no closing segment). The clipper refuses a
// primitive that would outgrow its pool of 256 vertices. Walking a segment, the
// clipper meets its one edge twice with the same inside and outside vertex: the
// point it made the first time serves the second. SglPrimitiveHook sees every
// primitive (tests).
//
// Speed. The vertex path multiplies small matrix entries and coordinates
// (CFixed::IsSmall) without the product's overflow test, 2-D vertices by x and
// y only (one range test a coordinate, then three unsigned comparisons for
// "inside" before the six of the outcode), and works out screen parts inline
// from set-up read once a batch (no depth: nothing reads it). A vertex inside
// the view volume takes 1/w as one division of 2^64 by w's raw value and its
// x/w, y/w without the overflow test (|x|, |y| <= |w| bound them), and with a
// viewport in 0..2^20 its window position by plain products and shifts; the
// general finish stays for the clipper's vertices. Where the processor has AVX2
// (SglUseWideVectors), a flat small vertex transforms in 256-bit lanes (clip x,
// y, z, w side by side; each product from 32-bit partial products of the
// magnitudes, then the sign; combined's x and y columns kept as magnitudes and
// signs with combinedSmall) with its outcode from two lane comparisons, and
// vertices inside under a viewport in 0..2^20 finish two at a time in lanes (x
// and y of both side by side). The 17.15 colour is worked out when the colour
// is set (SglColor4; two components a register for colours in 0..2^55).
// Storing a vertex calls nothing (a full batch is flushed out of line), writes
// through the batch array by index and stores only the position: the colour
// and texture coordinates of the vertices stored since
// SglContext::attributesFrom are filled in before either changes
// (SglFillVertexAttributes) or at the flush; in lanes, without a texture and
// with one colour for the new vertices, those inside take the 17.15 colour in
// the store that finishes them, and the rest is filled in only when the batch
// has a vertex outside or keeps vertices for the next one. Segments inside the
// view volume reach the line rasteriser inline, end widths worked out only for
// lines with a width, once for an end two segments of a strip share; a strip
// whose batch lies wholly inside tests no segment, and a GL_POLYGON batch
// wholly inside goes straight to the polygon rasteriser (the batch ORs the
// outcodes as it transforms). The finish's set-up (viewport, surface height,
// texture level and the lanes' constants) is kept from flush to flush and made
// again when one of them changed; the batch in lanes reads the matrix signs,
// the translation and the finish's offsets from memory where it uses them, so
// that its loop spills nothing on entry. tests/sgl/primitive_test.cpp checks
// the batch's transform and finish against the general ones on random vertices
// (scalar and in lanes), and strips against their segments drawn alone.
#pragma once

#include "sgl/context.h"

#include <cstdint>

// Called after every primitive that reached a rasteriser; null by default.
extern void (*SglPrimitiveHook)();

constexpr int kSglClipPoolSize = 256;    // vertex records per clipped primitive
constexpr int kSglClipListSize = 512;    // vertices in a clipped list

// Opens a primitive of a mode GL_LINES..GL_POLYGON or SGL_WIDE_LINE_STRIP.
void SglBegin(uint32_t mode);
void SglVertex2(CFixed x, CFixed y);
void SglVertex3(CFixed x, CFixed y, CFixed z);
// Draws what the batch still holds and closes the primitive.
void SglEnd();
// Transforms, assembles, clips and draws the batch; final is false when the
// batch is only full and the primitive goes on.
void SglFlushVertices(bool final);

// Clip position and outcode of a stored vertex through SglContext::combined.
void SglTransformVertex(SglVertex& v);
// The screen part of a vertex from its clip position: viewport mapping,
// rows counted down from the top, colour and texel coordinates in 17.15.
void SglFinishVertex(SglVertex& v);

// Clips a primitive (2 vertices: a line; more: a convex polygon) whose
// outcodes OR to orCode and hands the result to the rasteriser.
void SglClipPolygon(uint8_t orCode, int count, SglVertex* const* vertices);
// The same for one segment of a wide-line strip, with storage of its own.
void SglClipWideLine(uint8_t orCode, SglVertex* const* vertices);
