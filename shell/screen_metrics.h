// Screen metrics and the layout suffix. The program runs on screens of many
// shapes and two pixel densities; from the screen's size come the scale
// factor (1 or 2), the DPI given to the GUI, the screen class (one of nine
// aspect-ratio classes), the layout suffix that picks the skin files drawn
// for that class, and the frame presenter's frame-buffer orientation mode.
//
// The "display device" is the screen the program runs on: the size of its
// window (or of the headless frame), set by the frame through
// SetDeviceScreenSize before the window exists and whenever it changes.
// Main thread only.
//
// Here: Screen metrics (screen_metrics.*): scale 1/2, DPI 96/192,
// GetScreenClass (nine classes), layout suffix and frame-buffer mode per
// class; UpdateScreenLayout (ResourceLocator cache and suffix, graphics mode 4
// and surfaces, the skin ResourceProvider's DPI, the desktop's provider, skin
// files, graphics and rectangle).
#pragma once

#include "core/str.h"
#include "core/types.h"

class ResourceProvider;

// The display device's current size in pixels.
void SetDeviceScreenSize(i32 width, i32 height);
void GetScreenSize(i32& width, i32& height);

// Runs once per process: the scale factor becomes 2 when both the width and
// the height of the display device exceed 400 pixels, else 1.
void UpdateScreenScale();
i32 GetScreenScale();
// The first call runs UpdateScreenScale and scales the frame's screenshot hot
// zone to (s*60, s*2, s*102, s*34); true when the scale factor is above 1.
bool IsHighResScreen();
// 192 x 192 on a high-resolution screen, else 96 x 96 (runs UpdateScreenScale).
void GetScreenDpi(i32& x, i32& y);
// (x + y) / 2 of GetScreenDpi divided by 96, at least 1.
i32 GetDpiScale();

// Screen classes by aspect ratio (width * 1000 / height).
enum ScreenClass : i32
{
    kScreenClassNone = -1,   // no usable size (a side of 0 or less)
    kScreenClass4x3 = 0,     // 1333
    kScreenClass3x4 = 1,     // 750
    kScreenClassSquare = 2,  // 1000
    kScreenClassWide = 4,    // 1764
    kScreenClassTall = 16,   // 2051
    kScreenClassTallNarrow = 32, // 600
    kScreenClass5x3 = 64,    // 1667
    kScreenClassSquareSmall = 128, // 1000, only through the 320-pixel rule
    kScreenClassWideBig = 256, // 1707
};

// The class of a screen of that size at the given scale factor: the table
// entry of nearest ratio (ties keep the earlier entry); a square class whose
// width is 320 x scale becomes kScreenClassSquareSmall. A width or height of
// 0 or less gives kScreenClassNone.
i32 ScreenClassForSize(i32 width, i32 height, i32 scale);
// The class of the display device, cached per size.
i32 GetScreenClass();

// The layout suffix of a class ("_l", "_n"/"_sn", "_s", "_w", "_t", "_tn",
// "_tl", "_ps", "_wb"; "_s" for any other value).
CStr LayoutSuffixForClass(i32 screenClass, bool smartphone);
// The frame-buffer orientation mode of a class. This platform has no raw
// frame buffer, so the classes that probe for one take the fallback 1.
i32 FrameBufferModeForClass(i32 screenClass);

// The values that UpdateScreenLayout chose last.
const CStr& GetLayoutSuffix();
i32 GetFrameBufferOrientationMode();
// Stores the suffix and mode that UpdateScreenLayout chose.
void SetScreenLayoutChoice(const CStr& suffix, i32 frameBufferMode);

// The DPI handed to the skins by the last UpdateScreenLayout: the graphics
// context's font DPI, or the screen's when that is not set.
i32 GetSkinDpi();

// Lays out the screen for the display device's size: the frame's screen size,
// the graphics surfaces in mode 4, the skins' DPI, the layout suffix and
// frame-buffer mode, and the desktop (provider, graphics, whole screen).
// Main thread; run before the window exists and after every size change.
void UpdateScreenLayout();

// The skin resource provider handed to the desktop (texts, timers, DPI).
ResourceProvider& GetSkinResourceProvider();

// Forgets the scale, the cached class and the layout choice, as in a new
// process (for tests).
void ResetScreenMetrics();
