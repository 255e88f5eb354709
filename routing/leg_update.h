// Laying a planned list of links into a route leg (CRoutingState's
// UpdateLegFromPlan, KeepLegAhead, TrimLeg, FillSegment, UnlinkSegment and
// MakeDirectLeg, in leg_update.cpp) and the polyline helper they share.
//
// CRoutingState::UpdateLegFromPlan keeps the target end the new result
// repeats, reads only the links up to the first difference and lays the rest:
// points from just behind the vehicle, items with close sub-kind -2 junction
// items merged, the arrival; progress every 500 ms on the coarse tick, one
// memory probe then -1. A result without links or a leg kept whole leaves the
// leg alone; nothing kept lays the leg anew. Each link's points become sphere
// positions and summed lengths, the positions through the routing state's
// GeoVectorCache, kept by link id in a LinkShapeMemo (2048, direct-mapped) and
// served again for the same polyline (the manoeuvre arrows of the same
// calculation take the positions of the links laid from it: NewRound, Laid),
// and the summed length goes to the item evaluator with the record
// (NoteLinkLength); the memo, the two link records and the point and item
// lists are kept on the routing state between updates. Also:
// KeepLegAhead, TrimLeg, FillSegment, UnlinkSegment, MakeDirectLeg (class
// kDirectLegClass), PolylinePointAtDistance.
#pragma once

#include "core/geo.h"
#include "core/types.h"
#include "mapdata/query_area.h"

#include <span>
#include <vector>

class GeoVectorCache;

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

// A link's polyline as positions with the length walked to each point, made
// once per link laid: the segment's length, the cut at the route point and
// the point behind the vehicle all come from it.
struct LinkShape
{
    // The last of along, kept beside the lists: the length is read for
    // every link laid, the lists mostly not.
    CFixed length;
    std::vector<CGeoPoint> points;
    std::vector<CVector3> vectors; // the points' positions on the sphere
    std::vector<CFixed> along;     // metres from point 0, summed piece by piece

    // cache remembers the points' positions on the sphere across links and
    // calculations (the same map points come again and again); null turns
    // every point anew.
    void Set(const std::vector<MapPoint>& polyline, GeoVectorCache* cache);
    CFixed Length() const { return length; }
    // PolylinePointAtDistance on the summed lengths.
    u32 PointAtDistance(CFixed distance) const;
};

// The shapes of the links the leg updates laid, by link id (direct-mapped):
// a route's links are laid again at every calculation. A shape is served
// again only for the very polyline it was made from.
class LinkShapeMemo
{
public:
    // The shape of a link's polyline; valid until the next call.
    const LinkShape& Get(u32 linkId, const std::vector<MapPoint>& polyline, GeoVectorCache* vectors);

    // A new round of updates: Laid then knows only the links Get is asked
    // for from now on.
    void NewRound() { m_round++; }
    // The shape a link's shape was last made or served as in this round
    // (its points as the link's record gave them); null when Get was not
    // asked for the link in this round or its entry went to another link
    // since.
    const LinkShape* Laid(u32 linkId) const;

private:
    // On a cache line boundary: a shape served again is found, compared
    // and measured through the entry's first line and its points.
    struct alignas(64) Entry
    {
        u32 linkId = 0;
        bool set = false;
        u32 round = 0;
        LinkShape shape; // its points are the polyline's
    };
    static constexpr u32 kBits = 11;
    static u32 SlotOf(u32 linkId) { return (linkId * 0x9E3779B1u) >> (32 - kBits); }
    std::vector<Entry> m_entries; // made at the first call
    u32 m_round = 1;
};
}
