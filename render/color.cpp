/*
 * Splits packed colour words into bytes, turns each into a unit value and passes them to the
 * software renderer red first, so the word layouts differ only in their shifts.
 */
#include "render/color.h"

#include "sgl/context.h"

namespace
{
CFixed Channel(u32 color, int shift)
{
    // The mask keeps the index inside the 256-entry table and drops higher bits.
    return g_byteToUnit[(color >> shift) & 0xFF];
}
}

void SetColorBGR(u32 color, CFixed alpha)
{
    SglColor4(Channel(color, 0), Channel(color, 8), Channel(color, 16), alpha);
}

void SetColorBGRScaled(u32 color, CFixed alpha, CFixed factor)
{
    SglColor4(Channel(color, 0) * factor, Channel(color, 8) * factor, Channel(color, 16) * factor, alpha);
}

void SetColorRGB(u32 color, CFixed alpha)
{
    SglColor4(Channel(color, 16), Channel(color, 8), Channel(color, 0), alpha);
}

void SetColorBytes(const RgbaColor& rgba)
{
    SglColor4(g_byteToUnit[rgba.r], g_byteToUnit[rgba.g], g_byteToUnit[rgba.b], g_byteToUnit[rgba.a]);
}

void SetContextColorBGR(u32 color)
{
    SglSetColorExact(Channel(color, 0), Channel(color, 8), Channel(color, 16), CFixed::FromInt(1));
}
