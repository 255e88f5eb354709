// Puts a finished frame on the screen: a rectangle of an RGB565 frame that
// covers the whole display (the GUI's back buffer, with the map window's
// pixels in it) is copied to the display. The frame always goes out through
// this copy.
//
// PresentFrame copies a rectangle of a screen-sized RGB565 frame to
// plat::Display; frames are always copied, never handed over.
#pragma once

#include "platform/display.h"

#include <cstdint>

// A frame in memory: width x height RGB565 pixels, rows stridePixels apart.
struct FrameBuffer16
{
    const uint16_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stridePixels = 0;
};

// Copies the area of the frame, cut to the display, to the display. Nothing
// (false) without a display or pixels, when the frame is smaller than the
// display or its stride shorter than a row, or when the cut area is empty.
bool PresentFrame(plat::Display* display, const FrameBuffer16& frame, const plat::Rect& area);
