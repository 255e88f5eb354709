// The navigation screen's guidance pictures: the manoeuvre arrows
// ("nav_strong_left" ... "nav_backwards"), the exits and roundabouts with
// their numbers ("nav_exit1".., "nav_roundabout1"..), "nav_waypoint",
// "nav_bordercrossing", the signal bars "nav_signal0".."nav_signal5", the
// satellite pictures and the route status pictures, each also "_l" for the
// other layouts.
#pragma once

#include "tools/skinimg/skin_images.h"

#include <string>
#include <vector>

// The highest exit and roundabout number drawn.
inline constexpr int kGuidanceMaxExit = 12;
// The status pictures, by the status text ids the screen shows.
extern const char* const kGuidanceStatusIds[10];

// Appended to out; false when a text could not be drawn.
bool MakeGuidanceImages(const std::string& fontPath, std::vector<SkinImage>& out);
