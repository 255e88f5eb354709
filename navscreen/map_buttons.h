// The on-map buttons: zoom in, zoom out, follow, whole route, main menu and
// pop-up, drawn by the map renderer over the map (not skin controls). The
// navigation screen creates and places them; its touch handling offers
// presses, moves and releases to them (press captures, move tracks, release
// clicks and ends the capture), and its tick drives the auto-repeat.
//
// Coordinates are map-window pixels. x and y are doubled on high-resolution
// screens; width and height are the style's size in high-resolution pixels,
// halved in the hit tests on other screens. Bounds are inclusive.
//
// Main thread only: the renderer reads the buttons while it draws, which
// happens on the main thread too (through the snapshot of DrawnMapButtons).
//
// Here: CMapButton, the button list, the capture cycle of press / move /
// release with inclusive hit tests, MapButtonsRepeat at 50 ms with the
// remainder carried, DrawnMapButtons: the renderer's copy of the list.
#pragma once

#include "core/fixed.h"
#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"
#include "render/overlay_records.h"

#include <memory>
#include <vector>

class CMapButton
{
public:
    CMapButton(i32 x, i32 y, i32 width, i32 height, const CStr& image, const CStr& pressedImage);
    ~CMapButton() = default;
    CMapButton(const CMapButton&) = delete;
    CMapButton& operator=(const CMapButton&) = delete;

    // Re-places an existing button by the constructor's rules.
    void Place(i32 x, i32 y, i32 width, i32 height, const CStr& image, const CStr& pressedImage);
    // The point lies in the button (bounds included).
    bool Contains(i32 px, i32 py) const;

    u8 m_pressed = 0;
    u8 m_shownPressed = 0;
    u8 m_visible = 1;
    u8 m_enabled = 1;
    CStr m_image;
    CStr m_pressedImage;
    CStr m_thirdImage;
    i32 m_x = 0;
    i32 m_y = 0;
    i32 m_width = 0;
    i32 m_height = 0;
    u32 m_color = 0xFFFFFF;
    CFixed m_alpha = CFixed::FromInt(1);
    u32 m_pressTick = 0;
    i32 m_repeatInterval = 50;
    u32 m_repeatArmed = 1;
    i32 m_repeatCount = 0;
    // Emitted when a press ends inside the button.
    CSignalPtr<void()> m_onClick;
    // Emitted with the repeat count on the press and on each repeat.
    CSignalPtr<void(i32)> m_onPress;
};

// The button list, in creation order.
const std::vector<std::unique_ptr<CMapButton>>& MapButtonList();
// The button that took the last press; null when none.
CMapButton* CapturedMapButton();

// Constructs a button, appends it to the list and returns it.
CMapButton* CreateMapButton(i32 x, i32 y, i32 width, i32 height, const CStr& image, const CStr& pressedImage);
// Deletes every button, empties the list and clears the captured button.
void DeleteAllMapButtons();

// True when a button took the event, so that the map does not react to it.
bool MapButtonsPress(i32 x, i32 y);
bool MapButtonsMove(i32 x, i32 y);
bool MapButtonsRelease(i32 x, i32 y);
// The auto-repeat of the captured button, with the current tick count.
void MapButtonsRepeat(u32 now);

// The buttons as the renderer draws them, refreshed from the list by each
// call; the renderer keeps a pointer to this vector.
const std::vector<ScreenButton>* DrawnMapButtons();

// What a button does when its look changes: a redraw of the map. The
// navigation screen installs its request; null (the default) does nothing.
using MapButtonRedrawFunction = void (*)();
void SetMapButtonRedrawRequest(MapButtonRedrawFunction function);
