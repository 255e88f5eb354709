// Laying a planned list of links into a route leg (CRoutingState's
// UpdateLegFromPlan, KeepLegAhead, TrimLeg, FillSegment, UnlinkSegment and
// MakeDirectLeg, in leg_update.cpp) and the polyline helper they share.
#pragma once

#include "core/geo.h"
#include "core/types.h"

#include <span>

namespace navcon
{
// The leg update reports its progress at most this often.
constexpr u32 kLegProgressIntervalMs = 500;
// Two junction items of the kind and sub-kind below closer than this along
// the route (metres, the links' own lengths) become one.
constexpr float kItemMergeLength = 20.0f;
constexpr i32 kJunctionItemKind = 1;
constexpr i32 kMergeableSubKind = -2;
constexpr i32 kMergedSubKind = 4;

// The first point i at which the polyline's length from point 0 reaches
// distance; the last index when the polyline is shorter; size - 1 (all ones
// for none) below two points.
u32 PolylinePointAtDistance(std::span<const CGeoPoint> polyline, CFixed distance);
}
