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
