// Road links near a point, and where on each link the point falls.
//
// FindNearbyLinks asks the shapes service for the road elements in a square
// around the point, reads each link once through the road network service
// and walks its segments: a segment within the radius that the link's
// direction code and the travel direction allow gives a candidate, scored
// by nearness and, for a moving vehicle, by its speed along the segment.
// RankCandidatesByRoute lifts the candidates on the current route's first
// leg, and FindNearestLink moves a route point onto its nearest link.
//
// Callers: the route job on the routing thread, the route editor and the
// road under a point of the navigation screen on the main thread. Nothing
// here is shared between calls: the services lock themselves, and the
// first leg of the route is read under the routing state's route lock
// around each look-up (after the caller's controller lock, before the
// services' locks).
//
// Distances are metres, speeds metres per second, all in 32.32 fixed point
// on the Earth-centred position vectors.
//
// FindNearbyLinks takes the road elements of a square of 35 units per metre
// of radius north-south, widened east-west by 1 / cos(latitude) so that it
// covers the radius in metres both ways, from the shapes service, reads each link once through
// CRoadNetworkService and walks its segments (zero-length segments passed
// over); AddLinkCandidates is one link's walk; RankCandidatesByRoute,
// FindNearestLink, ScoreCandidate, PointEqual; LinkCandidateSet is a multimap
// by score, best first; LinkSearchContext holds the services, the routing
// state and an optional count of link records read. Called on the routing
// thread and the main thread: no state of its own; the first leg is read
// under the route lock around each look-up.
#pragma once

#include "core/fixed.h"
#include "core/geo.h"
#include "core/types.h"
#include "mapdata/query_area.h"
#include "routing/route_leg.h"

#include <functional>
#include <map>

class CLinkInfo;
class CRoadNetworkService;

namespace navcon
{
class CRoutingState;

// Candidates by score, best first; candidates of equal score keep the order
// they were added in.
using LinkCandidateSet = std::multimap<CFixed, LinkCandidate, std::greater<>>;

// What the link search reads: the road network service (and through it the
// shapes service), and the routing state whose first leg is the current
// route (null: no route).
struct LinkSearchContext
{
    CRoadNetworkService* roads = nullptr;
    CRoutingState* state = nullptr;
    // When set, FindNearbyLinks adds the number of link records it read
    // (the caller's own counter: benchmarks and tests).
    u64* linksRead = nullptr;
};

// The search square's half side per metre of radius, in 1/3,600,000 degree
// of latitude (east-west divided by the cosine of the latitude).
inline constexpr CFixed kSearchUnitsPerMetre = CFixed::FromInt(35);

// (v^3 + 1) / (d + 1): nearer and faster along the link scores higher.
CFixed ScoreCandidate(CFixed d, CFixed v);

// Two points equal in both coordinates (the segment walk passes over a
// segment between two such points).
inline bool PointEqual(const CGeoPoint& a, const CGeoPoint& b)
{
    return a == b;
}
inline bool PointEqual(const MapPoint& a, const MapPoint& b)
{
    return a == b;
}

// Adds the candidates of the links near origin within radius metres. With
// useDirection the travel direction follows origin's direction (else the
// link's direction code), and a vehicle moving across a link off the route
// gets none from it. False when the shapes query fails; otherwise whether
// the set holds a candidate afterwards. Each link is read once.
bool FindNearbyLinks(const LinkSearchContext& context, const RouteLocation& origin, LinkCandidateSet& candidates,
                     CFixed radius, u8 useDirection);
// The segment walk of one link read by the caller (linkId, as asked for):
// adds its candidates. A link of fewer than two points, a link that may not
// be driven and a segment of zero length give none.
void AddLinkCandidates(const LinkSearchContext& context, const RouteLocation& origin, u32 linkId,
                       const CLinkInfo& link, LinkCandidateSet& candidates, CFixed radius, u8 useDirection);
// Copies every candidate into ranked, best first; one whose score is above
// 1 and that lies on the route's first leg (the link in its travel
// direction) goes in with a bonus of 32769 / (hdop + 1), an hdop outside
// 0..1000 counting as 1.
void RankCandidatesByRoute(const LinkSearchContext& context, const LinkCandidateSet& candidates,
                           LinkCandidateSet& ranked, CFixed hdop);
// The road position of a route point: matched becomes a copy of point
// (which it may be) moved onto the nearest link within radius metres, with
// that link and the offset along it. False, matched untouched, when no link
// is that near. direction (optional) is the direction of travel there.
bool FindNearestLink(const LinkSearchContext& context, const WaypointEntry& point, WaypointEntry& matched,
                     CFixed radius, const CVector3* direction = nullptr);
}
