#include "routing/link_search.h"

#include "mapdata/road_network_service.h"
#include "mapdata/shape_format.h"
#include "mapdata/shape_service.h"
#include "routing/routing_state.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace navcon
{
namespace
{
constexpr CFixed kOne = CFixed::FromInt(1);
// A vehicle faster than this (m/s) crossing a link more steeply than the
// cosine below (about 45.6 degrees) is not matched to it off the route.
constexpr CFixed kMovingSpeed = CFixed(0.9);
constexpr CFixed kAlongCosine = CFixed(0.7);
// How far beyond a segment's ends (in segment lengths) a position may still
// project onto it off the route, and onto a route link beyond the end where
// the route leaves it.
constexpr CFixed kBeforeSegment = CFixed(-0.1);
constexpr CFixed kAfterSegment = CFixed(1.1);
// The search square's east-west half side is widened by 1 / cos(latitude),
// up to this many times (at about 84 degrees).
constexpr CFixed kMinCosine = CFixed(0.1);
// hdop values the route bonus believes; others count as 1.
constexpr CFixed kMaxHdop = CFixed::FromInt(1000);
constexpr CFixed kBonusSpeed = CFixed::FromInt(32);

CVector3 PointVector(const MapPoint& p)
{
    return CGeoPoint(p.y, p.x).ToVector();
}

CFixed Abs(CFixed v)
{
    return v < CFixed() ? -v : v;
}

i32 ClampToI32(i64 v)
{
    return static_cast<i32>(std::clamp<i64>(v, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

// Whether the route's first leg drives the link so (travel direction not
// forward: against it), read under the route lock.
bool OnFirstLeg(CRoutingState* state, u32 linkId, u8 travel)
{
    if (!state)
        return false;
    plat::CountedCsLock route(state->GetRouteLock());
    return state->FirstLegHasLink(linkId, travel != kTravelForward);
}
} // namespace

CFixed ScoreCandidate(CFixed d, CFixed v)
{
    return (v * v * v + kOne) / (d + kOne);
}

void AddLinkCandidates(const LinkSearchContext& context, const RouteLocation& origin, u32 linkId,
                       const CLinkInfo& link, LinkCandidateSet& candidates, CFixed radius, u8 useDirection)
{
    const std::vector<MapPoint>& line = link.polyline;
    if (line.size() < 2 || link.direction == CLinkInfo::kNoDirection)
        return;
    const bool moving = origin.velocity.Length() > kMovingSpeed;
    // The route is asked at most once per way of driving the link.
    std::optional<bool> onRoute[2];
    const auto onFirstLeg = [&](u8 travel) {
        std::optional<bool>& known = onRoute[travel != kTravelForward ? 1 : 0];
        if (!known)
            known = OnFirstLeg(context.state, linkId, travel);
        return *known;
    };

    // The link's last segment of some length.
    size_t last = line.size() - 1;
    while (last > 1 && PointEqual(line[last - 1], line[last]))
        last--;

    CVector3 a = PointVector(line[0]);
    CFixed along; // length of the segments before this one
    for (size_t i = 1; i < line.size(); i++)
    {
        // Two equal points make a segment of no length and no direction.
        if (PointEqual(line[i - 1], line[i]))
            continue;
        const CVector3 b = PointVector(line[i]);
        const CVector3 seg = b - a;
        const CFixed segLength = seg.Length();
        if (segLength.raw <= 0)
        {
            a = b;
            continue;
        }
        CVector3 nearest;
        const CFixed t = ClosestPointOnSegment(origin.position, a, b, nearest);
        const bool firstSegment = along.raw == 0;
        const CFixed offset = along + CVector3::Distance(nearest, a);
        along += segLength;
        const CFixed d = CVector3::Distance(origin.position, nearest);
        a = b;
        if (d >= radius)
            continue;

        // The origin's direction and motion along the segment.
        const CVector3 unit = FxVec3Scaled(seg, kOne / segLength);
        const CFixed directionAlong = FxVec3Dot(unit, origin.direction);
        CFixed speedAlong = FxVec3Dot(unit, origin.velocity);

        if ((link.direction == CLinkInfo::kStartToEnd && directionAlong < CFixed()) ||
            (link.direction == CLinkInfo::kEndToStart && directionAlong > CFixed()))
            continue;

        u8 travel = kTravelBothWays;
        if (!useDirection)
        {
            if (link.direction == CLinkInfo::kEndToStart)
                travel = kTravelBackward;
            else if (link.direction == CLinkInfo::kStartToEnd)
                travel = kTravelForward;
        }
        else if (CFixed::EqualsWhole(directionAlong, 0))
        {
            travel = link.direction == CLinkInfo::kEndToStart ? kTravelBackward : kTravelForward;
        }
        else
        {
            travel = directionAlong > CFixed() ? kTravelForward : kTravelBackward;
        }

        if (useDirection && moving && Abs(directionAlong) < kAlongCosine && !onFirstLeg(travel))
            continue;
        if (travel == kTravelBackward)
            speedAlong = -speedAlong;
        // Beyond a segment's ends only a route link keeps the position, past
        // its bends and short of where it is entered; beyond the end where
        // the route leaves the link the vehicle has gone on, onto the next
        // route link or off the route.
        const bool pastExit = travel == kTravelForward ? i == last && t > kAfterSegment
                                                       : firstSegment && t < kBeforeSegment;
        if ((t < kBeforeSegment || t > kAfterSegment) && (pastExit || !onFirstLeg(travel)))
            continue;

        LinkCandidate c;
        c.location.position = nearest;
        c.location.velocity = FxVec3Scaled(unit, FxVec3Dot(unit, origin.velocity));
        c.location.direction = FxVec3Scaled(unit, directionAlong);
        c.location.quality = origin.quality;
        c.linkId = linkId;
        c.offset = offset;
        c.speed = speedAlong;
        c.against = travel;
        candidates.emplace(ScoreCandidate(d, Abs(speedAlong)), c);
    }
}

bool FindNearbyLinks(const LinkSearchContext& context, const RouteLocation& origin, LinkCandidateSet& candidates,
                     CFixed radius, u8 useDirection)
{
    if (!context.roads)
        return false;
    // The search square: the radius in metres both ways, so east-west the
    // half side in map units grows by 1 / cos(latitude).
    const i64 half = (radius * kSearchUnitsPerMetre).HighWord();
    const CGeoPoint p = origin.position.ToGeoPoint();
    const CFixed cosine = std::max(FixedCos(p.LatDegrees() * kDegToRad), kMinCosine);
    const i64 halfEast = (radius * kSearchUnitsPerMetre / cosine).HighWord();
    const MapPoint corners[4] = {
        {ClampToI32(p.lon + halfEast), ClampToI32(p.lat - half)},
        {ClampToI32(p.lon + halfEast), ClampToI32(p.lat + half)},
        {ClampToI32(p.lon - halfEast), ClampToI32(p.lat + half)},
        {ClampToI32(p.lon - halfEast), ClampToI32(p.lat - half)},
    };
    CQueryArea area;
    area.SetKind(CQueryArea::kPolygon);
    area.Append(corners, 4);
    u8 complete = 0;
    CShapeCellRefMap roads;
    if (context.roads->GetShapes().QueryRoadElements(area, complete, roads) != 0)
        return false;

    // Each link once, in the order the service gives the road elements.
    std::vector<u32> read;
    CLinkInfo link;
    for (const ShapeElementRef& e : roads.elements)
    {
        if (e.cell->GetElementClass(e.element) != kShapeRoadClass)
            continue;
        const u32 linkId = e.cell->GetElement(e.element).segmentLink;
        if (linkId == kNoRouteLink || linkId == 0 || std::find(read.begin(), read.end(), linkId) != read.end())
            continue;
        read.push_back(linkId);
        if (context.linksRead)
            ++*context.linksRead;
        if (context.roads->GetLinkInfo(linkId, link) == 0)
            continue;
        AddLinkCandidates(context, origin, linkId, link, candidates, radius, useDirection);
    }
    return !candidates.empty();
}

void RankCandidatesByRoute(const LinkSearchContext& context, const LinkCandidateSet& candidates,
                           LinkCandidateSet& ranked, CFixed hdop)
{
    const CFixed x = hdop < CFixed() || hdop > kMaxHdop ? kOne : hdop;
    const CFixed bonus = ScoreCandidate(x, kBonusSpeed);
    // One taking of the route lock for the whole walk.
    std::optional<plat::CountedCsLock> route;
    if (context.state)
        route.emplace(context.state->GetRouteLock());
    for (const auto& [score, c] : candidates)
    {
        const bool onRoute =
            score > kOne && context.state && context.state->FirstLegHasLink(c.linkId, c.against != kTravelForward);
        ranked.emplace(onRoute ? score + bonus : score, c);
    }
}

bool FindNearestLink(const LinkSearchContext& context, const WaypointEntry& point, WaypointEntry& matched,
                     CFixed radius, const CVector3* direction)
{
    RouteLocation origin;
    origin.position = point.point;
    if (direction)
        origin.direction = *direction;
    LinkCandidateSet candidates;
    if (!FindNearbyLinks(context, origin, candidates, radius, /*useDirection=*/0))
        return false;
    const LinkCandidate& best = candidates.begin()->second;
    const WaypointEntry copy = point;
    matched = copy;
    matched.point = best.location.position;
    matched.linkId = best.linkId;
    matched.offset = best.offset;
    return true;
}
}
