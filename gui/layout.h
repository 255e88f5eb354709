// Edge anchors: how a control's four edges follow its parent's size, in
// resolution-independent units. The skin gives them as a text of four tokens
// (left, top, right, bottom), for example "10v,10v,-10v,-10v" or "0,0,1:2,0":
//   "@N"     kind 2: N from the opposite edge (a width or a height)
//   "N:D"    kind 3: the proportion N/D of the parent's extent ("N/D" too)
//   "N"      kind 1: N from the parent's edge on the same side
//   ""       kind 0: the edge keeps its value
// A number followed by "p" is in points (dpi / 72 pixels), by "v" in
// 1/96 inch (dpi / 96 pixels), otherwise in pixels. Numbers are C integers
// (sign, "0x" for hexadecimal, a leading 0 for octal).
#pragma once

#include "core/str.h"
#include "core/types.h"

struct EdgeAnchor
{
    enum Kind : i32
    {
        kNone = 0,
        kParentEdge = 1,
        kOppositeEdge = 2,
        kProportion = 3,
    };
    enum Unit : i32
    {
        kPixels = 0,
        kPoints = 1,
        kDpi96 = 2,
    };

    i32 kind = kNone;
    i32 value = 0;
    i32 denominator = 0; // kind 3 only
    i32 unit = kPixels;

    bool operator==(const EdgeAnchor& other) const = default;
};

// The units per inch of a unit: 72 for points, 96 for unit 2, 0 for pixels.
i32 UnitsPerInch(i32 unit);

// value x dpi / 72 (points) or value x dpi / 96 (unit 2), the product first,
// the division truncated toward zero; pixels unchanged. Saturates at the
// 32-bit limits.
i32 ScaleAnchorValue(i32 value, i32 unit, i32 dpi);

// The new left or top edge (a proportion with a denominator of 0 leaves
// the edge unchanged). base is the current opposite (right or bottom)
// edge, extent the parent's width or height.
i32 ResolveNearEdge(const EdgeAnchor& anchor, i32 current, i32 base, i32 extent, i32 dpi);
// The new right or bottom edge. base is the new left or top edge.
i32 ResolveFarEdge(const EdgeAnchor& anchor, i32 current, i32 base, i32 extent, i32 dpi);

// Parses one token of an anchor text.
EdgeAnchor ParseAnchorToken(const CStr& token);
