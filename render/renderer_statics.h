// Values shared by every map renderer: texture insets, the current raster map
// variable, the unit texts, the scratch vertex list of the cell pass and the
// per-frame line counters. The saved camera (g_savedModelview,
// g_savedProjection, g_savedViewport) lives with the point projection in
// sgl/project.h. Main thread only; they assume one frame at a time.
//
// Here: "gldraw.cvCurrentDb", the unit texts, texture insets, scratch
// vertices, line counters, g_showDirections / g_showDrivingBans.
#pragma once

#include "core/cvar.h"
#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"

#include <atomic>
#include <vector>

// Texture coordinates that keep a textured area clear of its texture's edge
// texels: 1/32 and 31/32.
inline constexpr CFixed g_textureInsetSmall = CFixed::FromRaw(int64_t(1) << 27);
inline constexpr CFixed g_textureInsetLarge = CFixed::FromRaw(int64_t(31) << 27);
// The texture coordinates of the speed-limit sign: 1/64 and 127/128.
inline constexpr CFixed g_signTexInsetSmall = CFixed::FromRaw(int64_t(1) << 26);
inline constexpr CFixed g_signTexInsetLarge = CFixed::FromRaw(int64_t(127) << 25);

// "gldraw.cvCurrentDb": the raster map file in use (empty: none).
extern CStringCVar g_currentDbVar;

// Unit texts in the current language (CMapRenderer::LoadUnitTexts).
extern CStr g_unitTextKm;
extern CStr g_unitTextM;
extern CStr g_unitTextAltitude;
extern CStr g_unitTextSpeed;

// Cell points unpacked for drawing; grows, never shrinks.
extern std::vector<CVector3> g_scratchVertices;

// The map-wide display switches of one-way arrows and driving-ban marks, set
// by the application from the display settings (1 shows). The full frame's
// cell pass leaves out the marked items while one is 0; the scene's generator
// thread reads them while it converts roads.
extern std::atomic<u8> g_showDirections;
extern std::atomic<u8> g_showDrivingBans;

// Line segments and strips drawn since the start of the frame.
extern u32 g_lineSegmentCount;
extern u32 g_lineStripCount;

// The value of the integer or bool configuration variable of that name; the
// fallback while no such variable is registered (its dialog is not built in).
i32 ReadCVarInt(const char16_t* name, i32 fallback = 0);

// Scene units to metres: the value times 4096 (shifted left by 12 bits).
constexpr CFixed SceneToMetres(CFixed v)
{
    return CFixed::FromRaw(static_cast<int64_t>(static_cast<uint64_t>(v.raw) << 12));
}
