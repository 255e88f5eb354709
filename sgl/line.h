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
//
// Speed (the same bits as the plain paths; tests/sgl/scene_test.cpp draws
// random lines of every kind). Smoothed thin lines on the surface without
// stipple go by rows (with AVX2 sampled, bounded and drawn in one function).
// Wider than tall: eight columns (sixteen with AVX2) have their samples'
// coverages worked out as lanes, then each row they reach is loaded eight or
// sixteen pixels at a time and blended for both halves (with AVX2 without
// packing in between). A block of at most eight columns, a short line or a long
// one's end, works out eight lanes and goes two rows a step, side by side; a
// sixteen-column block whose halves of eight reach fewer rows than the whole
// goes down both halves' rows side by side, one 128-bit half each, as many
// steps as the half with more rows (a half's rows follow from the sample where
// the halves meet). Taller than wide (AVX2): four rows a step, each row's
// pixels one 64-bit load with the halves' coverages shifted to their columns
// (rows, first pixels and shifts as lanes). Whether every row a line can reach
// has pixels is tested four row pointers at a time (two to four rows: the
// lowest of four pointers, inline). Smoothed thin lines take their samples in
// whole groups of four columns.
//
// Tried and dropped: one blend for rows whose pixels take at most one of the
// two (a third of the rows; the branch and the second blend's constants cost
// what it saved); sixteen-column blocks that slope over six rows or more as two
// blocks of eight (the second set-up costs more than the rows saved); a sloping
// block's halves each held on its own last row by a clamp per step (the clamps
// and the halves' rows worked out column by column cost more than the rows
// saved); a one-load test of up to four row pointers.
//
// Other smoothed thin lines blend four columns at a time, each pass as eight
// lanes; a group's second pass goes with the next group's first (other
// columns) as sixteen lanes where the processor has AVX2.
//
// A thick line on the surface with one radius works out its extents index by
// index (no arrays) and fills the indices whose extents step together eight at
// a time: runs and edge coverages in vector lanes (thick-line lane blocks test
// for ramps in lanes). Wider than tall, the eight columns are drawn row by row
// (eight pixels a load, two rows a step with AVX2), and with AVX2 a line of up
// to sixteen columns goes whole, row by row (up to eight: two rows a step).
// Taller than wide, with AVX2 rows whose run and the pixels beside it fit eight
// pixels go two at a time, each loaded from one pixel before its run (a line of
// up to eight rows whole); otherwise the pixels beside the runs are blended as
// two passes of eight scattered pixels. A run's reach is one maximum over half
// the disc's rows (the outline is symmetric); a run drawn alone leaves out its
// first and last index (a pole row alone gives no pixel), and the indices near
// its ends take running maxima over the disc's rows, one pass an end.
//
// A smoothed thick line of one colour with discs of radius 1 (widths below 1.5
// pixels) and both ends on the surface skips the extents (AVX2): its runs are
// the two pixels from (minor - 0x4001) >> 15, the coverages beside them from
// the low 15 bits, no ramps; each pixel is told apart by its distance from the
// run's first (pixels off the surface are never loaded, so no clamping). Wider
// than tall, eight columns a block, two rows a step; taller than wide, four rows
// a step, each row the four pixels from one before its run as a 64-bit quarter.
// Ramps, stepping colours and rows without pixels go one index at a time. Disc
// radii stop at 255.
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
