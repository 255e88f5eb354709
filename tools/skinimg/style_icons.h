// The pictures that the map's style files name, drawn in code as plain
// flat icons: the point-of-interest categories, the default and favourite
// icons, the settlement marks, the vehicle arrow, cursor and marks, the
// status indicators (recording, battery, connection, number boxes), the
// speed-limit signs the navigation screen names ("speed_sign_*"), the
// on-map buttons, the traffic states and events, and the zoom buttons.
// `skinimg --map-icons DIR` writes them beside the map icons (data/engine/
// holds the result, with the style files that name them). Every picture is
// square with a side of 32 or 64 pixels, as the icon cache takes them.
#pragma once

#include "tools/skinimg/skin_images.h"

#include <string>
#include <vector>

// Appends every style icon, named as the style files ask for it without
// ".png". Letters are drawn with the font file; false when it cannot be read.
bool MakeStyleIcons(const std::string& fontPath, std::vector<SkinImage>& out);
// Appends the category list's row icons of the settings skin, "sett_poi_" +
// the category code, each drawn as the map style draws that category (the
// default icon for the category of points that fit no other).
bool MakeCategorySettingIcons(const std::string& fontPath, std::vector<SkinImage>& out);
