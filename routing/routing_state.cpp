/*
 * Keeps the computed route and answers questions about it: shapes, link ids, itinerary items, the
 * next street and the place reached after a given time. A leg stores its segments and items
 * against the direction of travel, so the readers here walk each list from its back to its front,
 * while the legs themselves run first to last. The vehicle's place comes from the two link
 * matches, the progress on the first segment and the first leg's driven part. Clearing takes the
 * state lock and then the route lock, forces a full replan and recycles the legs through a small
 * pool. The helpers at the end split link names and turn a distance along a link into a position
 * and direction.
 */
#include "routing/routing_state.h"

#include "core/app_folder.h"
#include "mapdata/road_network_service.h"

#include <algorithm>
#include <array>

namespace navcon
{
namespace
{
// Metres per second of road attributes 0..9.
constexpr std::array<i32, 10> kSeedSpeeds = {30, 22, 16, 13, 12, 11, 8, 8, 8, 8};
}

CRoutingState::CRoutingState(CShapeService* shapes, CNetworkDbSet* networks, CRoadNetworkService* roads)
    : m_geometry(shapes, networks, roads), m_manoeuvres(shapes, networks, roads), m_shapes(shapes), m_networks(networks), m_roads(roads),
      m_canStartRouting(plat::OpenNamedEvent(kCanStartRoutingEvent, /*manualReset=*/false, /*initialState=*/false)),
      m_routingFinished(plat::OpenNamedEvent(kRoutingFinishedEvent, false, false)),
      m_waitingToStartRouting(plat::OpenNamedEvent(kWaitingToStartRoutingEvent, /*manualReset=*/true, false)),
      m_breakStartRouting(plat::OpenNamedEvent(kBreakStartRoutingEvent, false, false))
{
    m_legPlans.set = networks;
    // The leg plans keep a pointer into this object, so the state must stay at one address; its
    // deleted copy operations keep that true.
    m_legPlans.context = &m_routingContext;
    m_isLowMemory = IsLowMemory;
    m_probeMemory = ProbeVirtualMemory;
    // Both speed tables start with the controller's seed speeds of road
    // attributes 0..9.
    for (u32 attribute = 0; attribute < kSeedSpeeds.size(); attribute++)
    {
        m_manoeuvres.speeds1[attribute] = CFixed::FromInt(kSeedSpeeds[attribute]);
        m_manoeuvres.speeds2[attribute] = CFixed::FromInt(kSeedSpeeds[attribute]);
    }
    m_geometry.SetEvaluator(&m_junctionItems);
    // The builder keeps using this cache between leg updates, so the cache has to live as long as
    // the builder does.
    m_manoeuvres.SetVectorCache(&m_legPointVectors);
    // The spares' room is taken once: a leg handed back never reallocates it.
    m_spareLegs.reserve(kMaxSpareLegs);
}

CRoutingState::~CRoutingState() = default;

// Both locks are held, in the fixed order, because waypoints and matches may be read under the
// route lock alone.
void CRoutingState::ClearRoute()
{
    plat::CountedCsLock state(m_stateLock);
    // The route points are also read under the route lock alone.
    plat::CountedCsLock route(m_routeLock);
    m_waypoints.clear();
    m_legPlans.plans.clear();
    m_legPlans.cursor = 0;
    // With the plans gone, the next calculation must not count on any leg of the earlier one.
    m_legPlans.replanAll = 1;
    m_routeFlag = 0;
    DropLegs();
}

bool CRoutingState::HasRoutePoints()
{
    plat::CountedCsLock state(m_stateLock);
    return !m_waypoints.empty();
}

AdvanceOutcome CRoutingState::AdvanceRouteToLink(u32 linkId)
{
    plat::CountedCsLock state(m_stateLock);
    return m_legPlans.AdvanceRouteToLink(linkId);
}

void CRoutingState::ResetLegSearchesInCell(u32 cellId)
{
    plat::CountedCsLock state(m_stateLock);
    m_legPlans.ResetLegSearchesInCell(cellId);
}

// Changes legs and matches without locking, so the caller must hold the locks; ClearRoute takes
// both first.
void CRoutingState::DropLegs()
{
    SetLegCount(0);
    if (m_roads)
        m_roads->FlushCellCache(/*force=*/false);
    m_currentMatch.linkId = kNoRouteLink;
    m_secondMatch.linkId = kNoRouteLink;
}

// Only one of the two loops runs. Shrinking works from the last leg: going from 10 legs to 0 with
// no spares yet, legs 9 to 2 become spares and legs 1 and 0 are destroyed.
void CRoutingState::SetLegCount(size_t count)
{
    size_t size = m_legs.size();
    for (; size > count; size--)
    {
        if (m_spareLegs.size() < kMaxSpareLegs)
        {
            m_spareLegs.push_back(std::move(m_legs.back()));
            // Cleared on entry to the pool, so a spare taken out later can stand in for a newly
            // made leg.
            m_spareLegs.back().Clear();
        }
        m_legs.pop_back();
    }
    for (; size < count; size++)
    {
        if (m_spareLegs.empty())
        {
            m_legs.emplace_back();
            continue;
        }
        m_legs.push_back(std::move(m_spareLegs.back()));
        m_spareLegs.pop_back();
    }
}

void CRoutingState::DropFirstLeg()
{
    if (m_legs.empty())
        return;
    if (m_spareLegs.size() < kMaxSpareLegs)
    {
        m_spareLegs.push_back(std::move(m_legs.front()));
        m_spareLegs.back().Clear();
    }
    m_legs.pop_front();
}

void CRoutingState::GetLegPolylines(std::vector<LegPolyline>& out)
{
    out.clear();
    plat::CountedCsLock route(m_routeLock);
    out.reserve(m_legs.size());
    for (const RouteLeg& leg : m_legs)
        out.push_back(LegPolyline{leg.polyline, leg.legValue});
}

void CRoutingState::GetRouteLinkIds(std::vector<u32>& out, i32 n)
{
    out.clear();
    plat::CountedCsLock route(m_routeLock);
    const size_t legs = n < 0 ? m_legs.size() : std::min(m_legs.size(), static_cast<size_t>(n));
    for (size_t l = 0; l < legs; l++)
    {
        const std::vector<RouteSegment>& segments = m_legs[l].segments;
        // Stored C, B, A comes out as A, B, C. The id given is secondLinkId, not the linkId that
        // the street walk reads.
        for (auto s = segments.rbegin(); s != segments.rend(); ++s)
            out.push_back(s->secondLinkId);
    }
}

int CRoutingState::CopyRoutePolyline(std::vector<std::vector<CVector3>>& polylines, std::vector<u32>& legIndices)
{
    plat::CountedCsLock route(m_routeLock);
    polylines = m_arrowPolylines;
    legIndices = m_arrowLegs;
    return polylines.empty() ? 0 : 1;
}

i32 CRoutingState::GetItineraryItemCount()
{
    plat::CountedCsLock route(m_routeLock);
    size_t count = 0;
    for (const RouteLeg& leg : m_legs)
        count += leg.itinerary.size();
    return static_cast<i32>(std::min<size_t>(count, 0x7FFFFFFF));
}

// Counts n down through the legs, then mirrors the rest into the leg's reversed list. With legs of
// 3 and 2 items, n = 4 leaves 1 in the second leg and picks storage index 2 - 1 - 1 = 0, its last
// item in travel order.
int CRoutingState::GetItineraryItem(i32 n, ItineraryPart& out)
{
    if (n < 0)
        return 0;
    plat::CountedCsLock route(m_routeLock);
    size_t left = static_cast<size_t>(n);
    for (const RouteLeg& leg : m_legs)
    {
        const size_t size = leg.itinerary.size();
        if (left < size)
        {
            out = leg.itinerary[size - left - 1].part;
            return 1;
        }
        left -= size;
    }
    return 0;
}

bool CRoutingState::ReadLink(u32 linkId, CStr& name, float& length)
{
    CLinkInfo info;
    if (!m_roads || m_roads->GetLinkInfo(linkId, info) == 0)
        return false;
    name = info.name;
    length = info.length;
    return true;
}

// An unreadable link gives the same empty string as an unnamed one, so callers can't tell the two
// apart.
CStr CRoutingState::StreetOf(u32 linkId)
{
    CStr name, street;
    float length = 0;
    if (ReadLink(linkId, name, length))
        FirstNamePart(name, street);
    return street;
}

// Settles which street the vehicle is on and where on the first leg to start, then walks ahead
// until a differing name or a long unnamed link ends the search. The start is tried from the
// current match, then a nearby segment of the same street, then the second match, and last the
// leg's first segment.
void CRoutingState::GetNextStreetName(CStr& out)
{
    out = CStr();
    plat::CountedCsLock route(m_routeLock);
    if (m_legs.empty() || m_legs.front().links.empty())
        return;
    const RouteLeg& first = m_legs.front();
    const std::vector<RouteSegment>& segments = first.segments;
    const i64 count = static_cast<i64>(segments.size());

    // The street the vehicle is on, and the segment (storage index) the
    // walk ahead starts from; travel order runs down to index 0.
    CStr street;
    i64 start = -1;
    const auto current = first.FindLink(LegLinkKey{m_currentMatch.linkId, m_currentMatch.against});
    if (current != first.links.end())
    {
        street = StreetOf(m_currentMatch.linkId);
        start = current->segmentIndex;
    }
    else
    {
        street = StreetOf(m_currentMatch.linkId);
        if (street.IsNotEmpty())
        {
            // Looks from the start of travel: with 30 segments it tries storage indices 29 down to
            // 10 and stops at the first match.
            for (i64 k = 0; k < std::min<i64>(count, kSameNameSearchSegments) && start < 0; k++)
            {
                if (StreetOf(segments[count - 1 - k].linkId).Compare(street) == 0)
                    start = count - 1 - k;
            }
        }
        if (start < 0)
        {
            const auto second = first.FindLink(LegLinkKey{m_secondMatch.linkId, m_secondMatch.against});
            if (second != first.links.end())
            {
                street = StreetOf(m_secondMatch.linkId);
                start = second->segmentIndex;
            }
            else if (count > 0)
            {
                street = StreetOf(segments[count - 1].linkId);
                // The first segment supplied the street itself, so the walk begins one further on.
                // With a single segment this is -1 and the walk goes straight to the second leg.
                start = count - 2;
            }
        }
    }
    // Keeps a stored segment index inside the list; for an empty list the result is -1 and the
    // loop below doesn't run.
    start = std::min(start, count - 1);

    // 1 when the walk ends (out holds the result), 0 to go on.
    auto visit = [&](const RouteSegment& segment) {
        CStr name, part;
        float length = 0;
        if (!ReadLink(segment.linkId, name, length))
            return false;
        FirstNamePart(name, part);
        // This also skips unnamed links while the vehicle's own street is unnamed, so a long
        // unnamed link ends the walk only when that street has a name.
        if (part.Compare(street) == 0)
            return false;
        if (part.IsNotEmpty())
        {
            // A short link with a new name, say 20 m, is passed over, but the same name can still
            // be taken from a longer link behind it.
            if (length < kNextStreetMinLength)
                return false;
            out = part;
            return true;
        }
        // Ends the walk with out still empty. The length is that of one link; neighbouring unnamed
        // links are not added up.
        return length >= kUnnamedStretchLength;
    };
    for (i64 s = start; s >= 0; s--)
    {
        if (visit(segments[s]))
            return;
    }
    for (size_t l = 1; l < m_legs.size(); l++)
    {
        const std::vector<RouteSegment>& more = m_legs[l].segments;
        for (auto s = more.rbegin(); s != more.rend(); ++s)
        {
            if (visit(*s))
                return;
        }
    }
}

bool CRoutingState::IsLinkInCurrentLeg(const LegLinkKey& key) const
{
    return !m_legs.empty() && m_legs.front().FindLink(key) != m_legs.front().links.end();
}

void CRoutingState::CollectUpcomingItems(std::map<i64, ItineraryPart>& out) const
{
    out.clear();
    if (m_legs.empty())
        return;
    const RouteLeg& first = m_legs.front();
    const std::vector<RouteSegment>& segments = first.segments;
    if (segments.empty())
        return;
    // Distances count from the vehicle, so the first segment starts behind it: 40 m along, an item
    // at offset 100 gets 60. An item already passed on that segment gets a negative key.
    CFixed running = -m_firstSegmentProgress;
    if (m_progressFromSegmentEnd)
        running = -(segments.back().length - m_firstSegmentProgress);
    for (size_t s = segments.size(); s-- > 0;)
    {
        const RouteSegment& segment = segments[s];
        if (segment.itemIndex < first.itinerary.size())
        {
            const ItineraryItem& item = first.itinerary[segment.itemIndex];
            // The next manoeuvre group: its first item, then the items close
            // behind it; one not close behind the item before it starts
            // the group after.
            if (!out.empty() && !item.part.real)
                return;
            // Several segments can refer to one item; it is entered only at the segment it lies
            // on.
            if (item.segmentIndex == s)
            {
                const CFixed at = item.part.offsetFromEnd ? segment.length - item.part.offset : item.part.offset;
                // The key is the raw distance, so of two items at exactly the same distance the
                // first one met stays.
                out.emplace((running + at).raw, item.part);
            }
        }
        running += segment.length;
    }
}

// Uses up the time segment by segment. With 10 s, 60 m left at 20 m/s takes 3 s; on a next segment
// of 300 m at 25 m/s the remaining 7 s reach 175 m, which becomes the distance along that link.
int CRoutingState::GetPositionAfterTime(CFixed time, RouteLocation& out)
{
    out.quality = 255;
    plat::CountedCsLock route(m_routeLock);
    if (m_legs.empty() || m_legs.front().links.empty())
        return 0;
    const RouteLeg& first = m_legs.front();

    // A straight leg: the far end of its line.
    if (!m_waypoints.empty() && m_waypoints.front().directLeg)
    {
        if (first.polyline.size() != 2)
            return 0;
        out.position = first.polyline[1].ToVector();
        return 1;
    }

    // Spend the time segment by segment in travel order: the first from the
    // vehicle's place on it, every later leg from its second segment (its
    // first is the link the leg before ended on).
    const RouteSegment* found = nullptr;
    CFixed distance;
    for (size_t l = 0; l < m_legs.size() && !found; l++)
    {
        const std::vector<RouteSegment>& segments = m_legs[l].segments;
        const size_t skip = l == 0 ? 0 : 1;
        for (size_t k = skip; k < segments.size(); k++)
        {
            const RouteSegment& segment = segments[segments.size() - 1 - k];
            const CFixed driven = l == 0 && k == 0 ? first.drivenPart : CFixed();
            // Held at zero so that a driven part longer than the segment can't give time back.
            const CFixed offered = std::max(segment.length - driven, CFixed());
            // A link without a travel time takes none: passed as it is.
            if (segment.speed.raw <= 0)
                continue;
            const CFixed reach = time * segment.speed;
            if (offered > reach)
            {
                found = &segment;
                distance = driven + reach;
                break;
            }
            time -= offered / segment.speed;
        }
    }
    // The time outlasts the route; using it up exactly at the end of the last segment counts as
    // that too.
    if (!found)
        return 0;

    // The route lock is still held, which keeps the segment that found points to in place.
    CLinkInfo info;
    if (!m_roads || m_roads->GetLinkInfo(found->linkId, info) == 0)
        return 0;
    if (!PointAlongLinkPolyline(info.polyline, found->direction != 0, distance, out))
        return 0;
    // Must follow the call above, which sets the velocity to zero and supplies the direction.
    out.velocity = FxVec3Scaled(out.direction, found->speed);
    return 1;
}

void FirstNamePart(const CStr& source, CStr& destination)
{
    CStr tildePart, barPart;
    CLinkInfo::SplitName(source, destination, tildePart, barPart);
}

bool PointAlongLinkPolyline(const std::vector<MapPoint>& polyline, bool reverse, CFixed distance, RouteLocation& out)
{
    if (polyline.empty())
        return false;
    auto point = [&](size_t i) {
        // Mirroring the index walks the line from its far end without copying it.
        const MapPoint& p = polyline[reverse ? polyline.size() - 1 - i : i];
        // CGeoPoint takes y before x.
        return CGeoPoint(p.y, p.x).ToVector();
    };
    out.velocity = CVector3();
    CVector3 from = point(0);
    out.position = from;
    out.direction = CVector3();
    CFixed left = distance;
    for (size_t i = 1; i < polyline.size(); i++)
    {
        const CVector3 to = point(i);
        const CFixed piece = CVector3::Distance(from, to);
        CVector3 unit(from, to);
        unit.Normalize();
        out.direction = unit;
        // With pieces of 30 m and 50 m, a distance of 45 passes the first and stops 15 m into the
        // second. A distance that ends exactly on a point keeps the direction of the piece leading
        // to it.
        if (left <= piece)
        {
            out.position = from + FxVec3Scaled(unit, left);
            return true;
        }
        left -= piece;
        from = to;
    }
    // Beyond the far end: the far end.
    out.position = from;
    // Still a success: the direction is that of the last piece, or zero for a polyline of one
    // point.
    return true;
}
}
