// Line rasterisation: thin lines one pixel wide (aliased, or smoothed by the
// distance of each pixel to the sample points), thick lines with round ends
// drawn by stamping discs along the line and filling the covered runs, and
// the segments of the wide-line strip mode, which are thick lines moved
// sideways. Also the line stipple table.
//
// A line is sampled once per pixel along its major axis (x when it is wider
// than tall, y otherwise). It is drawn in one colour per position: the blend
// mode and texturing play no part; smoothing only blends edge coverage.
// Widths are 17.15 disc radii: a line of width w is about 2w + 1 pixels
// thick. Main thread only: the disc outlines and run extents are shared.
#pragma once

#include "sgl/context.h"

#include <cstdint>

// Radii above this are drawn with discs of this radius.
constexpr int kSglMaxDiscRadius = 255;

// Draws the segment from a to b: a thin line when either width is 0,
// otherwise a thick one.
void SglRasterizeLine(SglSurface* surface, const SglScreenVertex& a, const SglScreenVertex& b, int32_t widthA,
                      int32_t widthB);

// A segment of the wide-line strip mode: a thick segment is moved sideways
// by twice widthA before it is drawn, to the side chosen by a's alpha (1 in
// 0..255 units, or anything else) and reversed by secondOutside.
void SglRasterizeWideLine(SglSurface* surface, const SglScreenVertex& a, const SglScreenVertex& b, int32_t widthA,
                          int32_t widthB, bool secondOutside);

// Builds the stipple table: entry i is bit (i / factor) mod 16 of the
// pattern, with a factor of 0 taken as 1 and one above 256 as 256.
void SglLineStipple(int32_t factor, uint16_t pattern);

// The outline of the disc of a radius (0 is taken as 1, above the maximum as
// the maximum): pairs (a, b) with, for every b in -r..r, the smallest a with
// a^2 + b^2 <= r^2 and the largest one when it differs.
struct SglDiscOutline
{
    int count = 0;               // pairs
    const int16_t* pairs = nullptr;   // a, b, a, b, ...
};
SglDiscOutline SglDiscOutlineFor(int radius);
