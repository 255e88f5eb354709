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
//
// Speed. Untextured polygons of one colour draw their rows in one loop: edges
// set up for x only and inline, rows stepped down to the next edge end without
// looking, spans filled straight, edge pixels shaded once per polygon; edge
// ramps of 2 to 7 pixels as one group of eight lanes with coverages from a
// table by ramp length. Half-transparent ones work out their dithered colours
// and lane shares once per polygon; spans shorter than eight go as one masked
// group; smoothed spans of up to six pixels go with the pixels beside them as
// one group, shaded and then laid over at each lane's opacity; longer ones take
// the pixels beside them into the span's lane groups, those two laid over their
// old values in two lanes after. With AVX2, spans of more than eight pixels go
// sixteen lanes a step (the last group worked out from the pixels as they
// were); where spans write the colour, both edge pixels of a row blend as two
// lanes after the span. Untextured polygons of stepping colour without
// smoothing hand each row's span straight to its writer (no span ends built and
// copied a row); elsewhere span ends and edge values just written are read
// field by field (SglFreshValue), since a struct copy's wide loads over
// narrower stores stall on store forwarding. An edge's x needs no clamp (it
// lies between its vertices' x). Edge ramps take their coverages from exact
// reciprocals (no division per pixel).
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
