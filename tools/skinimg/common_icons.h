// Icons drawn on a 96 x 96 grid that several screens show: the confirmation
// box's menus and the main menu.
#pragma once

#include "tools/skinimg/skin_shapes.h"

namespace skin_shapes
{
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
