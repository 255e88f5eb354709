// Icons drawn on a 96 x 96 grid that several screens show: the confirmation
// box's menus and the main menu.
#pragma once

#include "tools/skinimg/skin_images.h"
#include "tools/skinimg/skin_shapes.h"

#include <cstdint>
#include <string>

namespace skin_shapes
{
// The looks of an icon: normal, pressed and dimmed (disabled).
constexpr uint32_t kIconNormal = 0xFFFFFFFF;
constexpr uint32_t kIconPressed = 0xFFFFE08A;
constexpr uint32_t kIconDimmed = 0xFF8C969E;
// Icons keep a margin, so that a button that stretches one to its height
// leaves room around it: they are drawn at this scale about the centre.
constexpr double kIconScale = 0.7;

// A 96 x 96 picture of the shape in one colour, at kIconScale.
SkinImage FlatIcon(const std::string& name, const Shape& shape, uint32_t colour);

Shape PowerIcon();
Shape MinimizeIcon();
Shape SearchIcon();
Shape OkIcon();
Shape GearIcon();
Shape NavigateIcon();
Shape DiskIcon();
Shape HomeIcon();
Shape OfficeIcon();
Shape StarIcon();
Shape PinIcon();
Shape FlagIcon();
} // namespace skin_shapes
