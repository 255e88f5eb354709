// The pictures of the map's overlays, drawn in code: the measuring mark, the
// info bar's number box symbols (distance, speed, elevation; white, since the
// map tints them with the style's text colour), the track recording icons,
// the screen lock and the battery in its six states. `skinimg --map-icons
// DIR` writes them beside the map icons (data/engine/ holds the result).
//
// The mark's tip stands 12 % of the picture above its lower edge, where the
// map puts the mark. The status icons are 64 pixels, the size the map draws
// them on a high-resolution screen.
#pragma once

#include "tools/skinimg/skin_images.h"

#include <vector>

// Every overlay picture, named as the style files name them without ".png",
// appended to out.
void AppendOverlayIcons(std::vector<SkinImage>& out);
