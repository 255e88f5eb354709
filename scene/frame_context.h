// What the parts of a map frame share without passing it through every call:
// the frame's style sheet, icon cache and camera and the view vectors derived
// from the camera, published by the map view once per frame on the main
// thread; the scene's layers of the renderer's draw lists and their keys; and
// the read accessors of a draw item.
//
// Two values of the frame live where they are made: the map window rectangle
// is the software renderer's SglRenderTarget() (sgl/display_output.h), the
// alpha scale (i / 255) the renderer's g_byteToUnit (render/color.h).
//
// Here: the frame's globals (gFrameStyleSheet, gFrameCamera,
// gFrameIconCache, gViewUpVector, gViewSideVector, gFrameLabelScale,
// gFrameLineHalfWidthScale, gClearSceneRequest), UpdateFrameViewVectors, the
// layers 6-13, LabelRecord = the renderer's DrawListEntry, MakeLayerKey,
// GetDrawItemParams / Vertices.
#pragma once

#include "core/fixed.h"
#include "core/types.h"
#include "render/draw_list.h"
#include "render/renderer_statics.h"

#include <atomic>
#include <vector>

class CStyleSheet;
class CIconCache;
class CViewCamera;

// The style sheet and camera of the current mode. The generator thread reads
// both while it converts cells, as the main thread sets them every frame.
extern std::atomic<CStyleSheet*> gFrameStyleSheet;
extern std::atomic<CViewCamera*> gFrameCamera;
// Main thread only.
extern CIconCache* gFrameIconCache;
// The camera's up vector, and the horizontal side direction (ground normal x
// up, pointing to the left of the screen), both of unit length.
extern CVector3 gViewUpVector;
extern CVector3 gViewSideVector;
// The label scale of the frame's draw-list build, copied from the renderer's
// m_labelScale before labels are placed (main thread).
extern CFixed gFrameLabelScale;
// The drawn half width of a line (scene units) per unit of its line width
// under the frame's projection (sgl/context.h: 25/12 x 2 tan(fov_x / 2)),
// set with the projection by the map view on the main thread and read by
// the generator thread, which keeps road marks inside their road. Before the
// first frame: 800 x 480 at 45 degrees.
extern std::atomic<double> gFrameLineHalfWidthScale;
// The value for a vertical field of view (degrees) and aspect ratio.
double LineHalfWidthScale(double fovDegrees, double aspect);
// Set when the map content changed; the next frame clears it and empties the
// scene.
extern u8 gClearSceneRequest;
// The map-wide display switches g_showDirections and g_showDrivingBans live
// with the renderer, whose cell pass reads them too (render/renderer_statics.h).

// Publishes the frame's sheet, icon cache and camera.
void PublishFrameContext(CStyleSheet* sheet, CIconCache* iconCache, CViewCamera* camera);
// Recomputes gViewUpVector and gViewSideVector from the camera.
void UpdateFrameViewVectors(const CViewCamera& camera);

// The renderer's layers that the scene fills (the others are the renderer's).
enum SceneLayer : u32
{
    kLayerRoute = 6,
    kLayerPoiIcons = 7,        // point-of-interest icons
    kLayerBoxedLabels = 8,     // boxed road labels, point labels
    kLayerRoadLabels = 9,      // road names along the road line
    kLayerFavourites = 10,
    kLayerSettlements = 11,    // settlement labels
    kLayerSpare = 12,          // emptied with the others, never filled
    kLayerTraffic = 13,        // traffic markers
};
constexpr u32 kFirstSceneLayer = kLayerRoute;
constexpr u32 kLastSceneLayer = kLayerTraffic;

// The draw data of one label or icon: the renderer's draw-list entry (items,
// id, screen position, anchor, the used / hidden / done flags, camera
// distance).
using LabelRecord = DrawListEntry;

// The key of a record in its layer: the element id (or favourite key), the
// class word (or 0) and the record's camera distance (or 0).
inline CDrawKey MakeLayerKey(u32 id, u32 classWord, CFixed distance)
{
    CDrawKey key;
    key.kind = id;
    key.group = classWord;
    key.order = distance.raw;
    return key;
}

// Item n of items: its style kind, colour, texture, alpha (g_byteToUnit of
// the alpha byte) and width (the packed width unpacked: m << s, 0 for a
// negative shift). 0; 1, writing nothing, when items is null or n is not
// below its size.
int GetDrawItemParams(const std::vector<CDrawItem>* items, u32 n, u32& primitive, u32& colour, u32& texture,
                      CFixed& alpha, CFixed& width);
// Item n's vertices: count 0 and vertices untouched with no items; nothing
// written for n beyond them; otherwise the vertex count and the vertex
// pointer (null with no vertices). Always 0.
int GetDrawItemVertices(const std::vector<CDrawItem>* items, u32 n, const CVector3*& vertices, u32& count);
