// Points, sizes and the alignment byte of the GUI. Rectangles are in
// gui/rect.h. A control's rectangle is in its parent's coordinates; the points
// and rectangles handed to its own operations are in its own coordinates,
// whose origin is its top-left corner.
#pragma once

#include "core/types.h"
#include "gui/rect.h"

#include <algorithm>
#include <climits>

struct CPoint
{
    i32 x = 0;
    i32 y = 0;

    bool operator==(const CPoint& other) const = default;
};

struct CSize
{
    i32 width = 0;
    i32 height = 0;

    bool operator==(const CSize& other) const = default;
};

// Clamps a 64-bit intermediate back into the 32-bit range of the edges.
inline i32 ClampToI32(i64 value)
{
    return static_cast<i32>(std::clamp<i64>(value, INT_MIN, INT_MAX));
}

// left <= x < right and top <= y < bottom.
inline bool PointInRect(const CRect& rect, const CPoint& point)
{
    return rect.left <= point.x && point.x < rect.right && rect.top <= point.y && point.y < rect.bottom;
}

// Adds a point to both corners (saturating at the 32-bit limits).
inline CRect OffsetRect(const CRect& rect, const CPoint& by)
{
    return {ClampToI32(static_cast<i64>(rect.left) + by.x), ClampToI32(static_cast<i64>(rect.top) + by.y),
            ClampToI32(static_cast<i64>(rect.right) + by.x), ClampToI32(static_cast<i64>(rect.bottom) + by.y)};
}

// The alignment byte shared by image and text drawing.
//   bits 0-1 horizontal: 0 none (stretch), 1 left, 2 centre, 3 right
//   bits 2-3 vertical:   0 none (stretch), 4 top, 8 middle, 12 bottom
//   images: 32 keeps the aspect ratio; 16 marks drawing that overflows its control
//   texts:  16 not clipped to the control, 48 several word-wrapped lines,
//           112 already shaped for right-to-left display
namespace align
{
constexpr u8 kHorzMask = 3;
constexpr u8 kLeft = 1;
constexpr u8 kCentre = 2;
constexpr u8 kRight = 3;
constexpr u8 kVertMask = 12;
constexpr u8 kTop = 4;
constexpr u8 kMiddle = 8;
constexpr u8 kBottom = 12;
constexpr u8 kOverflow = 16;
constexpr u8 kKeepAspect = 32;
constexpr u8 kMultiLine = 48;
constexpr u8 kPreShaped = 112;
} // namespace align
