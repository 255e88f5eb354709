// Colours of the map renderer and the setters that hand them to the software
// renderer. Two word layouts are in use and must not be confused: 0x00BBGGRR
// (red in the low byte; every colour of the style files and the draw items)
// and 0x00RRGGBB (configuration colours such as the track colours). A channel
// byte c becomes the unit value c / 255 through g_byteToUnit.
//
// Here: RgbaColor, g_byteToUnit (the scene's alpha table), the colour
// setters. Style colours are drawn as the style gives them (0x00BBGGRR);
// track colour values outside the track's range are held at its ends.
#pragma once

#include "core/fixed.h"
#include "core/types.h"

#include <array>
#include <cstddef>

// Four bytes red, green, blue, alpha (255 opaque).
struct RgbaColor
{
    u8 r = 0;
    u8 g = 0;
    u8 b = 0;
    u8 a = 255;
};

// 1 / 255 (raw 16843009).
inline constexpr CFixed g_oneOver255 = CFixed::FromRaw(16843009);

constexpr std::array<CFixed, 256> MakeByteToUnitTable()
{
    std::array<CFixed, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = CFixed::FromRaw((static_cast<int64_t>(i) << 32) / 255);
    return table;
}
// Entry i is i / 255, truncated: entry 0 is 0 and entry 255 exactly 1.0.
inline constexpr std::array<CFixed, 256> g_byteToUnit = MakeByteToUnitTable();

// The bytes of a 0x00BBGGRR word, opaque.
constexpr RgbaColor RgbaFromBGR(u32 color)
{
    return RgbaColor{static_cast<u8>(color), static_cast<u8>(color >> 8), static_cast<u8>(color >> 16), 255};
}
// The bytes of a 0x00RRGGBB word, opaque.
constexpr RgbaColor RgbaFromRGB(u32 color)
{
    return RgbaColor{static_cast<u8>(color >> 16), static_cast<u8>(color >> 8), static_cast<u8>(color), 255};
}

// Each setter ends in SglColor4 except SetContextColorBGR.
// 0x00BBGGRR word, alpha as given.
void SetColorBGR(u32 color, CFixed alpha);
// 0x00BBGGRR word, each channel byte / 255 times factor.
void SetColorBGRScaled(u32 color, CFixed alpha, CFixed factor);
// 0x00RRGGBB word.
void SetColorRGB(u32 color, CFixed alpha);
void SetColorBytes(const RgbaColor& rgba);
// Writes red, green, blue and alpha 1.0 straight into the context's current
// colour, without SglColor4.
void SetContextColorBGR(u32 color);
