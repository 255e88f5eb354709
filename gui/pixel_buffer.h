// A small 32-bit drawing canvas (colour 0x00RRGGBB per pixel, rows from the
// top) with lines, circles, discs and text. The GPS status screen draws its
// satellite sky plot into one and turns the pixels into a palette image.
// Points outside the canvas are skipped.
#pragma once

#include "core/str.h"
#include "core/types.h"

#include <vector>

class CPixelBuffer
{
public:
    // All pixels white. Negative sizes count as 0.
    CPixelBuffer(i32 width, i32 height);

    void Fill(const u32& colour);
    // Bresenham along the major axis; the end point itself is not plotted,
    // and nothing is when both ends share the major coordinate.
    void DrawLine(i32 x0, i32 y0, i32 x1, i32 y1, const u32& colour);
    // The outline of a circle (midpoint algorithm).
    void DrawCircle(i32 cx, i32 cy, i32 radius, const u32& colour);
    // A disc, drawn as rays from the centre; nothing for a radius below 1.
    void FillCircle(i32 cx, i32 cy, i32 radius, const u32& colour);
    // Text in the default face at size x 1.66 pixels; y is the baseline. With
    // width > 0 the text is centred between x and x + width. Pixels of
    // coverage 96 or more are set.
    void DrawText(i32 x, i32 y, const CStr& text, const u32& colour, i32 size, i32 width);

    i32 GetWidth() const { return m_width; }
    i32 GetHeight() const { return m_height; }
    u32 GetPixel(i32 x, i32 y) const;
    std::vector<u32>& Pixels() { return m_pixels; }
    const std::vector<u32>& Pixels() const { return m_pixels; }

    // How many users hold the buffer; 0 when created. Kept by its users.
    i32 m_references = 0;

private:
    void Plot(i64 x, i64 y, u32 colour);

    std::vector<u32> m_pixels;
    i32 m_width = 0;
    i32 m_height = 0;
};
