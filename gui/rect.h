// Screen rectangles of the GUI: four signed 32-bit edges (left, top, right,
// bottom), right and bottom exclusive. A rectangle is empty unless
// left < right and top < bottom.
#pragma once

#include "core/types.h"

struct CRect
{
    i32 left = 0;
    i32 top = 0;
    i32 right = 0;
    i32 bottom = 0;

    bool IsEmpty() const { return left >= right || top >= bottom; }
    // Sizes in 64 bits: edges read from skin files may be far apart.
    i64 Width() const { return static_cast<i64>(right) - left; }
    i64 Height() const { return static_cast<i64>(bottom) - top; }
    bool operator==(const CRect& other) const = default;
};

// The largest left and top, the smallest right and bottom. The result may be empty.
inline CRect IntersectRect(const CRect& a, const CRect& b)
{
    return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
            a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

// The smallest rectangle holding both; an empty rectangle counts as absent
// (when a is empty the result is b, when only b is empty it is a).
inline CRect UnionRect(const CRect& a, const CRect& b)
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
            a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}
