// The primitives with which every map pass puts geometry into the software
// renderer: line strips, wide-line strips, filled strips and areas, text
// quads, and the window space and rectangles of the screen overlays. Vertices are scene points (metres / 4096). Each strip is one
// primitive through the batched vertex path; the renderer records what it
// refuses (no context, no surface, a primitive already open) as a GL error
// and the pass goes on. Every strip adds to g_lineStripCount and
// g_lineSegmentCount. Main thread only.
//
// Here: DrawLineStrip, DrawWideLineStrip, DrawLineStripFromNearest,
// DrawFilledStrip, DrawTextQuad, BeginWindowSpace / EndWindowSpace,
// DrawRect, TexturedQuad. Text quads need 4 vertices, lines 2, areas 3.
#pragma once

#include "core/fixed.h"
#include "core/types.h"
#include "render/draw_list.h"

class IIconCache;
class IViewCamera;

// One GL_LINE_STRIP through n vertices; nothing below 2.
void DrawLineStrip(const CVector3* v, u32 n);
// The same in the wide-line strip mode (segments moved to one side).
void DrawWideLineStrip(const CVector3* v, u32 n);

// The polyline from the point nearest the camera's vehicle point onwards:
// the foot point on the nearest of the first 15 segments starts the strip.
// Without a camera, or when no foot point lies on those segments, the whole
// polyline.
void DrawLineStripFromNearest(const IViewCamera* camera, const CVector3* v, u32 n);

// A filled band or area of n >= 3 vertices: one GL_POLYGON when asPolygon,
// else a GL_QUAD_STRIP (even n) or GL_TRIANGLE_STRIP (odd n). With texturing
// on, the first four vertices get the inset texture corners, s scaled by
// textureScale. With fade and a camera, each vertex's alpha falls from 1.0 at
// 750 m from the eye to 0 at 1000 m.
void DrawFilledStrip(const IViewCamera* camera, const CVector3* v, u32 n, bool asPolygon, bool fade,
                     CFixed textureScale);

// A text item of four vertices as one quad textured with its text from the
// icon cache ("Tahoma", size 25, raised for style kind 6), in the item's
// colour; the surface's luminance inversion is adjusted for the quad and put
// back. Nothing without an icon cache or a text texture.
void DrawTextQuad(IIconCache* iconCache, const CDrawItem& item);

// Window space for the screen overlays: the projection is pushed and replaced
// by a 2-D orthographic one over the viewport, y growing upward as GL counts
// or, with yDown, downward from the top; the modelview is pushed and reset.
void BeginWindowSpace(bool yDown);
// Normalised screen space for the screen overlays: both matrices are pushed
// and reset to the identity; the modelview stays selected.
void PushIdentity();
// Pops the modelview, then the projection, which stays selected; ends
// either space.
void EndWindowSpace();
// One GL_POLYGON over x0..x1 by y0..y1 in the current space, corners in the
// order (x0, y0), (x1, y0), (x1, y1), (x0, y1).
void DrawRect(CFixed x0, CFixed y0, CFixed x1, CFixed y1);
// The same with texture coordinates: (s0, t0) at (x0, y0), (s1, t0) at
// (x1, y0), (s1, t1) at (x1, y1) and (s0, t1) at (x0, y1).
void TexturedQuad(CFixed x0, CFixed y0, CFixed x1, CFixed y1, CFixed s0, CFixed t0, CFixed s1, CFixed t1);
