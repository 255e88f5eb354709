// The colours of the map's own pictures (map icons and overlay pictures), as
// 0xAARRGGBB words of SkinCanvas.
#pragma once

#include <cstdint>

namespace map_palette
{
inline constexpr uint32_t kOutline = 0xE0202020;
inline constexpr uint32_t kHalo = 0xF0FFFFFF;
inline constexpr uint32_t kRed = 0xFFE0302A;
inline constexpr uint32_t kBlue = 0xFF2A6FDB;
inline constexpr uint32_t kGreen = 0xFF2E9E3E;
inline constexpr uint32_t kOrange = 0xFFF0A020;
inline constexpr uint32_t kBlack = 0xFF202020;
inline constexpr uint32_t kWhite = 0xFFFFFFFF;
} // namespace map_palette
