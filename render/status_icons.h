// The values behind the status icons (status_icons.cpp): the battery level
// from the platform's power status, the battery picture for a level, and the
// side and margin of the screen-lock and battery icons.
//
// Here: DrawTrackColorLegend, DrawRecordingIcon, DrawScreenLockIcon,
// DrawBatteryIcon, DrawScreenButtons (members of CMapRenderer in
// status_icons.cpp), ReadBatteryLevel.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"

struct BatteryStyle;

// The renderer's battery level from the power status: 111 on external
// power, otherwise the charge in percent read as a signed byte, so an unknown
// charge (255) gives -1. False, with level unchanged, when the status cannot
// be read.
bool ReadBatteryLevel(i32& level);

// The battery picture for a level, first match: above 100 "acon", above 80
// "full", above 55 "high", above 35 "medium", above 15 "low", else "empty";
// null for a negative level.
const CStr* BatteryImage(const BatteryStyle& style, i32 level);

// The track colour legend's labels, top to bottom: by speed (mode 2) the
// highest speed in km/h, half of it and 0 with the speed unit; by elevation
// (mode 4) the highest, middle (one decimal) and lowest elevation with the
// altitude unit; empty for other modes.
void TrackLegendLabels(i32 mode, i16 maxSpeed, i16 minElevation, i16 maxElevation, CStr (&labels)[3]);

// The size factor of the screen-lock and battery icons: 2 at an icon scale
// of exactly 1.0, else the scale x 20/7.
CFixed StatusIconFactor(CFixed iconScale);

// The side of the screen-lock and battery icons and their margin from the
// right edge, in pixels: 32 f and 2 f, whole pixels.
void StatusIconSize(CFixed iconScale, i32& side, i32& margin);
