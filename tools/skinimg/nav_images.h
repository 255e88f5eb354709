// The navigation screen's pictures: the tool buttons' tiles (an icon on the
// toolbar's colour; normal and pressed "_p", each also "_l" for the
// landscape layouts), the sky pictures ("skyDay", "skyNight", "skyDefault")
// the desktop backgrounds ("it_dialog_back_day", "_night") and the guidance
// pictures (guidance_images.h).
#pragma once

#include "tools/skinimg/skin_images.h"

#include <string>
#include <vector>

// Appended to out; false when a text could not be drawn.
bool MakeNavImages(const std::string& fontPath, std::vector<SkinImage>& out);
