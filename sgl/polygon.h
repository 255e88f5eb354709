// The polygon rasteriser: turns a convex polygon in window coordinates into
// horizontal spans and hands each to the span shading.
//
// A pixel belongs to the polygon when its centre lies inside, with the
// top-left rule: a centre exactly on a left or top edge is drawn, on a right
// or bottom edge it is not, so polygons that share an edge cover it once.
// Culling is by screen winding. Colour and texture coordinates are
// interpolated along the edges and across each span; with the GL_NICEST hint
// texture coordinates are corrected for perspective at the span ends. With
// polygon smoothing on (and texturing off) the edges get coverage ramps.
// All arithmetic is integer (17.15 and CFixed). Main thread only.
#pragma once

#include "sgl/context.h"
#include "sgl/span.h"

#include <cstdint>

// Draws the convex polygon of count vertices given in order; fewer than 3
// draw nothing.
void SglRasterizePolygon(SglSurface* surface, uint8_t count, const SglScreenVertex* const* vertices);

// Draws row y between the edge crossings xLeft <= xRight (17.15, at the row
// centre) whose attributes are left and right: the pixels whose centres lie
// in [xLeft, xRight), with the edge smoothing when it is on.
void SglRasterizeSpan(SglSurface* surface, int32_t y, int32_t xLeft, int32_t xRight, const SglSpanEnd& left,
                      const SglSpanEnd& right);
