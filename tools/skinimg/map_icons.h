// The map's own icons, drawn in code: the destination cross, the position
// dot, the route editor's start, waypoint and destination flags, the tapped
// point's pin, the frame round a chosen point of interest, and the picture
// repeated where the raster map has no tiles ("nomap"). `skinimg
// --map-icons DIR` writes them as PNG files (data/engine/ holds the result),
// which the kit packs at the top of "app/engine.fpak".
//
// The renderer centres an icon on its point or, for the flags and the pin
// (anchor 4), a quarter of the side above it: their foot and tip stand three
// quarters down the picture.
#pragma once

#include "tools/skinimg/skin_images.h"

#include <vector>

// Every map icon, named as the map asks for it without ".png".
void MakeMapIcons(std::vector<SkinImage>& out);
