// Records that other subsystems hand to the map renderer: map points (icons
// pinned to positions), info boxes (screen rectangles with a text and a
// progress bar) and the navigation screen's on-map buttons. The registries
// and passes that draw them are members of CMapRenderer.
//
// Here: MapMarker, InfoBox, ScreenButton, NextFreeId.
#pragma once

#include "core/fixed.h"
#include "core/geo.h"
#include "core/str.h"
#include "core/types.h"
#include "render/color.h"

#include <cstdint>
#include <map>

// One map point: an icon at a position, optionally with a text under it and
// a dashed line to a second position.
struct MapMarker
{
    i32 iconSize = 0;             // pixels, reported by the icon cache
    i32 textureId = -1;           // -1: not loaded
    CGeoPoint position;           // unset by default
    CStr imageName;               // "cross.png", ...
    CStr text;
    i32 anchor = 0;               // 0 on the point, 1 above, 2 upper right, 3 lower right, 4 half above
    u8 visible = 1;
    RgbaColor iconColor{255, 255, 255, 255};      // alpha 0 hides the icon
    CFixed iconScale = CFixed::FromInt(1);        // the icon's size against its image
    RgbaColor textColor{255, 255, 255, 255};      // alpha 0 hides the text and its box
    RgbaColor textBackColor{64, 64, 64, 128};
    RgbaColor textFrameColor{0, 0, 0, 250};
    i32 frameWidth = 1;
    CFixed textScale = CFixed::FromInt(1);
    CGeoPoint lineEnd;
    u8 drawLine = 0;
    u16 lineStipple = 0xF6F6;
    u16 lineStippleFactor = 2;
    RgbaColor lineColor{255, 0, 0, 255};
};

// One info box, in window pixels at scale 1 (doubled when doubleScale).
struct InfoBox
{
    i32 x = 0;
    i32 y = 0;
    i32 width = 0;
    i32 height = 0;
    RgbaColor progressColor{0, 0, 255, 255};
    RgbaColor backColor{0, 0, 0, 255};
    RgbaColor frameColor{0, 0, 0, 255};
    RgbaColor textColor{255, 255, 255, 255};
    CStr text;
    u8 shown = 1;
    u8 doubleScale = 0;
    i32 progress = 0;             // percent of the width filled
};

// The routing progress box's text: permille as a percentage with one
// decimal, "%d.%d%%" ("42.7%").
CStr FormatProgressText(i32 permille);

// An on-map button of the navigation screen, as the renderer draws it.
struct ScreenButton
{
    u8 pressed = 0;
    u8 visible = 0;
    u8 enabled = 0;
    CStr image;
    CStr pressedImage;
    CStr disabledImage;
    i32 x = 0;
    i32 y = 0;
    i32 width = 0;
    i32 height = 0;
    u32 color = 0x00FFFFFF;       // 0x00BBGGRR
    CFixed alpha = CFixed::FromInt(1);
};

// The id the registry hands out next, after the last one (counter): ids grow
// by one, wrap from the largest i32 to 0, and skip ids still in use. The map
// points and the info boxes count apart.
template <typename Record>
i32 NextFreeId(i32& counter, const std::map<i32, Record>& registry)
{
    do
        counter = counter >= 0 && counter < INT32_MAX ? counter + 1 : 0;
    while (registry.count(counter) != 0);
    return counter;
}
