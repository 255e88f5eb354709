// Binds the software renderer's drawing surface to a rectangle of the map
// window's 16-bit RGB565 pixel buffer, creating or resizing the surface when
// the rectangle's size changes, and applies the display gamma to a finished
// frame. The surface draws straight into the buffer through its row pointers;
// the buffer belongs to the caller and must outlive the frames drawn into it.
// Main thread only.
//
// The gamma pass is one lookup per pixel in the display gamma's 65,536-entry
// table (gui/color_tables.h). The frame-done hook (a function and its
// argument) is called by the map view after each frame; frames reach the
// screen through gui/present_frame.h (PresentFrame), always by copy. No raw
// frame buffer exists here: InitDisplayOutput reports 0 and keeps the fallback
// orientation.
#pragma once

#include "sgl/surface.h"

#include <cstdint>

// The caller's pixel buffer: width x height pixels, rows strideBytes apart.
struct SglTargetBuffer
{
    uint16_t* pixels = nullptr;
    int32_t strideBytes = 0;
    int32_t width = 0;    // the window's client width
    int32_t height = 0;   // the window's client height
};

// The surface created by SglSetSurfaceSize (also SglContext::surface); null
// before the first non-empty render target and after SglDestroyDisplaySurface.
SglSurface* SglDisplaySurface();

// The part of the window the surface covers: left, top, right, bottom.
const int32_t* SglRenderTarget();

// Sizes the surface to the rectangle (x, y, width, height) of the buffer, cut
// to the buffer's columns, and points the surface rows into it. Rows that lie
// above or below the buffer point into a scratch row, so drawing there
// touches nothing else. A buffer of size 0 x 0 changes nothing. A rectangle
// wider or taller than 2048 leaves the surface at 0 x 0.
void SetRenderTarget(const SglTargetBuffer& buffer, int32_t x, int32_t y, int32_t width, int32_t height);

// Creates the display surface on first use and resizes it when the size
// differs from the last one given.
void SglSetSurfaceSize(int32_t width, int32_t height);

// Passes every pixel of the display surface through the display gamma table,
// in place. Nothing while the gamma is 1.
void ApplyGammaToFrame();

// The frame-done hook: called with its argument once a map frame is
// finished and gamma-corrected (the screen copies it to the display). A null
// function means no hook.
using SglFrameDoneFunction = void (*)(void* argument);
struct SglFrameDoneHook
{
    SglFrameDoneFunction function = nullptr;
    void* argument = nullptr;
};
void SglSetFrameDoneHook(SglFrameDoneFunction function, void* argument);
SglFrameDoneHook SglGetFrameDoneHook();
// Calls the hook when one is set; true when it did.
bool SglCallFrameDoneHook();

// The yield hook: the map frame calls it between its drawing passes, so that
// a long frame gives other work a moment. The mode word is the owner's (0
// with a null function means none); the software renderer only calls.
using SglYieldFunction = void (*)(void* argument);
struct SglYieldHook
{
    uint32_t mode = 0;
    SglYieldFunction function = nullptr;
    void* argument = nullptr;
};
void SglSetYieldHook(uint32_t mode, SglYieldFunction function, void* argument);
SglYieldHook SglGetYieldHook();
// Calls the hook when one is set; true when it did.
bool SglCallYieldHook();

// Releases the display surface (the map view's clean-up): frees its planes,
// and clears SglContext::surface. The next SetRenderTarget creates a new one.
void SglDestroyDisplaySurface();

// The raw frame-buffer orientation: 0 none (or not probed), 1 the first pixel
// in memory is a top corner of the screen, 2 a bottom corner.
int32_t SglFrameBufferOrientation();

// Asks the display for a raw 16-bit frame buffer and its orientation. There
// is none to ask on this platform: 0, and *flipped is left alone.
int32_t ProbeFrameBufferOrientation(uint8_t* flipped);

// Runs the probe at start-up; without a raw frame buffer the orientation
// becomes the fallback and the result is 0.
int32_t InitDisplayOutput(int32_t fallback);
