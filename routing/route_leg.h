// The computed route as the routing state keeps it: one RouteLeg per stretch
// between two route points, with the leg's links (RouteSegment), its
// itinerary items and its shape, all stored in reverse travel order (the last
// record is the first thing driven); and the records that describe where the
// vehicle is (RouteLocation, LinkMatch) and where it goes (WaypointEntry).
//
// The navcon records of a route: legs, segments, 72-byte itinerary parts (a
// leg's link set and per-class lengths are sorted vectors,
// core/sorted_vector.h), and the records shared with the controller:
// RouteLocation (velocity in m/s, hdop, signed quality), LinkMatch (also
// LinkCandidate: travel direction 0/1/255), RouteRequest, ManoeuvreEntry (an
// itinerary part's kind, value and exit number).
#pragma once

#include "core/fixed.h"
#include "core/geo.h"
#include "core/sorted_vector.h"
#include "core/types.h"

#include <vector>

namespace navcon
{
// A position on or near the route: where, how fast and which way, and how
// sure. The position smoother makes them from fixes, the link search snaps
// them onto links, and a new one is all zero.
struct RouteLocation
{
    CVector3 position;  // metres on the Earth sphere
    CVector3 velocity;  // the vehicle's motion, metres per second; zero when the caller has none
    CVector3 direction; // the motion as a unit vector; zero when the caller has none
    CFixed hdop;        // horizontal dilution of precision of the fix (0 for a snapped point)
    // How sure, compared signed: grows by one per good fix up to 256, drops
    // on doubtful fixes, halves per tick without a fix; 255 for a position
    // computed along the route and for a forced route job. Below 2 the
    // current route is kept; above 1 the link search weighs the direction
    // of travel, above 5 the route job checks continuity.
    i32 quality = 0;
    u32 spare = 0;
};

// Travel directions of a matched link.
enum TravelDirection : u8
{
    kTravelForward = 0,    // towards the link's end node
    kTravelBackward = 1,   // towards its start node
    kTravelBothWays = 255, // either way (a two-way link matched without a direction)
};

// A road link matched near a position: the link search's candidate and the
// route calculation's start.
struct LinkMatch
{
    RouteLocation location; // the snapped point: the position on the link, the motion and direction along it
    u32 linkId = 0xFFFFFFFFu; // 0 and kNoRouteLink mean none
    u32 word = 0;
    CFixed offset; // metres from the link's first polyline point (its start node)
    CFixed speed;  // the motion along the link, m/s: negative when it runs against the travel direction
    u8 against = kTravelForward; // a TravelDirection; any value but 0 drives the link from its end node
};
// The link search's name for the same record.
using LinkCandidate = LinkMatch;

constexpr u32 kNoRouteLink = 0xFFFFFFFFu;

// A request to the routing thread; a new one is all zero.
struct RouteRequest
{
    RouteLocation smoothed; // the smoothed vehicle position (kind 0)
    RouteLocation raw;      // the fix it was smoothed from (kind 0); equal to smoothed when there is one point
    CFixed radius;          // metres of the first link search (kind 0)
    CFixed distance;        // metres to advance along the route, summed over merged posts (kind 2)
    u8 forced = 0;          // re-plan from this point (kind 0)
};

// One remaining route point.
struct WaypointEntry
{
    CVector3 point;
    CVector3 secondPoint;
    u8 useSecondPoint = 0; // the leg plan aims at the second point
    u8 directLeg = 0;      // the leg to this point is a straight line, not a road route
    u32 linkId = kNoRouteLink;
    CFixed offset; // metres along that link
};

// One link of a leg.
struct RouteSegment
{
    u32 linkId = kNoRouteLink;       // as the road network service takes it
    u32 secondLinkId = kNoRouteLink; // the link's second id (CLinkInfo::id): the route's link ids
    u8 direction = 0;                // 1: driven from the link's end node to its start node
    CFixed length;                   // metres
    CFixed speed;                    // metres per second: the link's length over its travel time; 0 without a time
    u32 roadClass = 0;
    u32 itemIndex = 0;  // the leg's itinerary item that belongs to this segment
    u32 pointIndex = 0; // the leg polyline point (storage order) of the segment's first point driven
};

// Manoeuvre types (an itinerary part's kind).
enum ManoeuvreType : i32
{
    kManoeuvreNone = 0,
    kManoeuvreTurn = 1,
    kManoeuvreExit = 2,
    kManoeuvreRoundabout = 3,
    kManoeuvreWaypoint = 4,
    kManoeuvreBorderCrossing = 5,
};

// The public part of an itinerary item, handed out whole. Its content comes
// from the manoeuvre description; the routing state reads the offset and the
// two bytes after it, the itinerary screen the icon, distances and link, and
// the leg update the kind, sub-kind, distances and span.
struct ItineraryPart
{
    CFixed offset;           // metres inside the owning segment
    u8 real = 0;             // close behind the item before it (under a second): joins that item's manoeuvre group
    u8 offsetFromEnd = 0;    // the offset counts from the segment's end
    u16 reserved0 = 0;
    i32 kind = 0;            // icon: kind, value (the item's sub-kind) and exit number
    i32 value = 0;
    i32 exitNumber = 0;
    CFixed sideDistance;     // metres since the first side road counted (inside a roundabout: driven in it)
    CFixed firstDistance;    // metres from the item before it in travel order
    CFixed secondDistance;   // running sum of firstDistance from the leg's target
    u32 span = 0;            // items the manoeuvre description ties to this one (0: none)
    u32 roadAttribute = 0; // of the link the item's junction is reached on
    u32 sideCount = 0;     // side roads passed on the turn's side plus one; 0 when none were counted
    // The item's link key: a road link whose name and first point describe
    // the item, and 1 when the route drives it against its stored direction.
    u32 linkId = kNoRouteLink;
    u8 linkDirection = 0;
    u8 reserved3[7] = {};
};
static_assert(sizeof(ItineraryPart) == 72, "the public part of an itinerary item is 72 bytes");

// One manoeuvre as the announcer speaks it, the routing result carries it
// and the navigation screen draws its icon: an itinerary part's kind, value
// and exit number.
struct ManoeuvreEntry
{
    i32 type = kManoeuvreNone; // a ManoeuvreType
    i32 data = 0;              // turn: direction index -3..4; exit: road attribute; roundabout: exit number; waypoint: its number
    i32 index = 0;             // exit: the exit number
    friend bool operator==(const ManoeuvreEntry&, const ManoeuvreEntry&) = default;
};

inline ManoeuvreEntry MakeManoeuvreEntry(const ItineraryPart& part)
{
    return ManoeuvreEntry{part.kind, part.value, part.exitNumber};
}

struct ItineraryItem
{
    ItineraryPart part;
    u32 segmentIndex = 0; // the segment that owns the item
};

// A link of a leg driven in a direction.
struct LegLinkKey
{
    u32 linkId = kNoRouteLink;
    u8 direction = 0;
};

struct LegLinkEntry
{
    u32 linkId = kNoRouteLink;
    u32 word = 0; // not part of the ordering
    u8 direction = 0;
    u32 segmentIndex = 0; // the segment driving the link so
};

// Link set order: by link id, then direction.
struct LegLinkOrder
{
    using is_transparent = void;
    template <class A, class B> bool operator()(const A& a, const B& b) const
    {
        return a.linkId != b.linkId ? a.linkId < b.linkId : a.direction < b.direction;
    }
};

// The keys written during one leg update.
using LegKeySet = SortedVectorSet<LegLinkKey, LegLinkOrder>;

// The per-class length key of a straight-line leg.
constexpr u32 kDirectLegClass = 0xFFFFFFFFu;

// One leg of the route between two route points. Copies and assignments
// take every member.
struct RouteLeg
{
    using LinkSet = SortedVectorSet<LegLinkEntry, LegLinkOrder>;

    LinkSet links;
    std::vector<RouteSegment> segments;   // reverse travel order
    std::vector<ItineraryItem> itinerary; // reverse travel order
    std::vector<CGeoPoint> polyline;      // reverse travel order
    SortedVectorMap<u32, CFixed> classLengths; // road class -> summed length, metres
    u32 currentClass = 0;
    CFixed drivenPart; // metres of the first segment (in travel order) behind the vehicle
    // The split count, handed out with the polyline: how many points at the
    // target end of the polyline the leg's last link gives (0: not known).
    u32 legValue = 0;

    // The entry of a link driven in a direction, or links.end().
    LinkSet::const_iterator FindLink(const LegLinkKey& key) const { return links.find(key); }
    // Segment n in storage order, or null beyond the segments.
    const RouteSegment* GetSegment(u32 n) const { return n < segments.size() ? &segments[n] : nullptr; }

    // As a new leg, its lists keeping their room for the next one laid.
    void Clear()
    {
        links.clear();
        segments.clear();
        itinerary.clear();
        polyline.clear();
        classLengths.clear();
        currentClass = 0;
        drivenPart = CFixed();
        legValue = 0;
    }
};
}
