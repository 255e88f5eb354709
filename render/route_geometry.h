// The values behind the route geometry's overlays (route_geometry.cpp): the
// scale bar's length and the destination label's text.
//
// Here: BuildRouteDrawGeometry with arrowheads, DrawDestinationLine and its
// "%d,%03dkm" label, DrawScaleBar with 1-2-5 lengths.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"

// The scale bar's length in metres for a target length: the largest of 1, 2,
// 5, 10, 20, 50, ... 50,000,000 that is not above it; 1 below 1.
i32 ScaleBarLength(i32 targetMetres);

// The target of a view width in metres: 0.8 of it, whole metres.
i32 ScaleBarTarget(CFixed viewMetres);

// The scale bar's label: N and the metre text below 1000, else N / 1000 and
// the kilometre text ("500m", "2km").
CStr ScaleBarLabel(i32 metres);

// The destination label: the distance (scene units) in whole metres as
// "%d,%03dkm" of kilometres and metres ("12,345km", "0,050km").
CStr FormatDestinationDistance(CFixed sceneDistance);
