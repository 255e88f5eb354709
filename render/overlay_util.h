// Pieces shared by the overlays that a map frame draws over the map (route
// geometry, marks and number boxes, status icons): scene points projected to
// the window with the frame's matrices, icons bound from the icon cache, and
// the constants they scale by.
//
// Here: SceneProjection (scene points in front of the eye to the window),
// BindIcon.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"

class IIconCache;

// 5/9 (truncated): texts and boxes on a low-resolution screen.
inline constexpr CFixed kFiveNinths = CFixed::FromRaw(2386092942);
// Line width per unit of eye distance: 0.004 (truncated).
inline constexpr CFixed kLineWidthPerEyeDistance = CFixed::FromRaw(17179869);
// The condensing factor of texts at their natural width (16.16).
inline constexpr i32 kNaturalTextWidth = 0x10000;

// The track colourings ("trackcolordlg.trackColorType").
inline constexpr i32 kTrackColorBySegment = 1;
inline constexpr i32 kTrackColorBySpeed = 2;
inline constexpr i32 kTrackColorByElevation = 4;

// The integer part, toward zero.
constexpr i32 IntPart(CFixed v)
{
    return v.raw < 0 ? -static_cast<i32>((0 - static_cast<uint64_t>(v.raw)) >> 32) : v.HighWord();
}

// The smallest whole number not below v.
constexpr i32 CeilPart(CFixed v)
{
    return static_cast<i32>((v.raw + 0xFFFFFFFFll) >> 32);
}

// The frame's modelview, projection and viewport as they are now, to project
// scene points into the window (x and y in pixels, y upward).
class SceneProjection
{
public:
    // Copies the context's matrices and viewport.
    SceneProjection();
    // False when the projection fails or the point does not lie in front of
    // the eye (a point behind it would land mirrored on the screen).
    bool Project(const CVector3& p, CFixed& x, CFixed& y) const;

private:
    CFixed m_modelview[16];
    CFixed m_projection[16];
    CFixed m_combined[16];
    int32_t m_viewport[4] = {};
};

// Binds the icon's texture; false, binding nothing, when the icon cache has
// no such image (or there is no cache).
bool BindIcon(IIconCache* iconCache, const CStr& imageName);
