// Short polylines around the manoeuvres ahead, for the arrows drawn on the
// map: for each manoeuvre group the last 25 m of road before it, the road
// through it and the first 25 m after it, in metres (CVector3), each point
// once. CRoutingState::BuildArrowPolylines (manoeuvre_arrows.cpp) lays them
// after a calculation changed the route; CopyRoutePolyline hands them out.
//
// VectorPolylineLength, CutPolylineStart / CutPolylineEnd, CompareVector3 and
// CRoutingState::BuildArrowPolylines: 25 m before, through and after each
// group, points once; a group that draws nothing leaves no polyline and no leg
// index; the links the calculation laid are not read again (their polylines
// from the leg update's link shapes, the cuts' pieces from the shapes' summed
// lengths), the arrows keep their room.
#pragma once

#include "core/fixed.h"
#include "core/types.h"

#include <vector>

namespace navcon
{
// The road shown before and after a manoeuvre.
constexpr CFixed kArrowClipLength = CFixed::FromInt(25);

// Item kinds beside kJunctionItemKind (leg_update.h): a junction item of
// either kind shows its approach and its exit link, a span item the links
// its span covers.
constexpr i32 kTurnItemKind = 2;
constexpr i32 kSpanItemKind = 3;

// The sum of the distances between consecutive points; 0 below two points.
CFixed VectorPolylineLength(const std::vector<CVector3>& polyline);
// Makes the polyline length metres long by changing its start: a longer one
// loses its first part (the new first point lies inside the piece where the
// excess is used up), a shorter one of two points or more gets its first
// point moved back along the first piece. Fewer than two points: unchanged.
void CutPolylineStart(std::vector<CVector3>& polyline, CFixed length);
// The same at the end: a longer polyline keeps its first length metres, a
// shorter one gets its last point moved on along the last piece.
void CutPolylineEnd(std::vector<CVector3>& polyline, CFixed length);
// a < b by x, then y, then z (the raw values as signed 64-bit numbers).
bool CompareVector3(const CVector3& a, const CVector3& b);
}
