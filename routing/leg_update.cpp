#include "routing/leg_update.h"

#include "mapdata/road_network_service.h"
#include "platform/clock.h"
#include "routing/route_distance.h"
#include "routing/routing_state.h"

#include <algorithm>

namespace navcon
{
namespace
{
// The road class of a link: its 7-bit road attribute.
constexpr u32 kRoadClassMask = 0x7F;

bool DrivenAgainst(const CLinkInfo& info)
{
    return (info.flags & CLinkInfo::kReversedElement) != 0;
}

LegLinkKey KeyOf(const CLinkInfo& info)
{
    return LegLinkKey{info.requestedId, static_cast<u8>(DrivenAgainst(info) ? 1 : 0)};
}

// along[i]: the length walked from point 0 to point i of the count points
// whose positions on the sphere vectorAt(i) gives, summed piece by piece.
template <class VectorAt> void SumPieceLengths(size_t count, VectorAt vectorAt, CFixed* along)
{
    if (count == 0)
        return;
    along[0] = CFixed();
    // Copied out: the next look-up may take a cache's entry.
    CVector3 previous = vectorAt(0);
    for (size_t i = 1; i < count; i++)
    {
        const CVector3 next = vectorAt(i);
        along[i] = along[i - 1] + CVector3::Distance(previous, next);
        previous = next;
    }
}

// The first point i whose summed length along[i] (metres from point 0)
// reaches distance; the last index when none does; size - 1 (all ones for
// none) below two points.
u32 PointAtSummedLength(std::span<const CFixed> along, CFixed distance)
{
    if (along.size() < 2)
        return static_cast<u32>(along.size()) - 1;
    if (distance <= CFixed())
        return 0;
    const auto reached = std::lower_bound(along.begin() + 1, along.end(), distance);
    return reached == along.end() ? static_cast<u32>(along.size() - 1) : static_cast<u32>(reached - along.begin());
}

// Writes a segment from a link record whose polyline is length metres long;
// its key goes into newKeys unless that is null (no old segment is left to
// replace, so nobody asks).
void WriteSegment(RouteLeg& leg, u32 n, const CLinkInfo& info, CFixed length, LegKeySet* newKeys);

// link set[key] = index.
void SetLinkEntry(RouteLeg::LinkSet& links, const LegLinkKey& key, u32 index)
{
    links.insert_or_assign(LegLinkEntry{key.linkId, 0, key.direction, index});
}

void EraseLinkEntry(RouteLeg::LinkSet& links, const LegLinkKey& key)
{
    links.erase(key);
}

void SubtractClassLength(RouteLeg& leg, u32 roadClass, CFixed length)
{
    leg.classLengths[roadClass] -= length;
}

// The leg's current class and the part of its first segment (in travel
// order, record index) already behind the vehicle.
void SummariseLeg(RouteLeg& leg, CFixed startOffset, u32 index)
{
    if (index >= leg.segments.size())
        return;
    const RouteSegment& first = leg.segments[index];
    leg.currentClass = first.roadClass;
    leg.drivenPart = first.direction ? first.length - startOffset : startOffset;
}

// The first item in travel order opens a manoeuvre group: the guidance
// already shows it, so dropping items behind it changes nothing ahead.
bool FirstItemOpensGroup(const RouteLeg& leg)
{
    return !leg.itinerary.empty() && leg.itinerary.back().part.real != 0;
}

// Appends a link's points in travel order. The first link of a leg starts
// at the point before the vehicle (startIndex, in the polyline's own order).
void AppendLinkPoints(const std::vector<CGeoPoint>& points, bool reversed, i64 startIndex,
                      std::vector<CGeoPoint>& out)
{
    const i64 count = static_cast<i64>(points.size());
    if (count == 0)
        return;
    if (count == 1)
    {
        out.push_back(points[0]);
        return;
    }
    startIndex = std::clamp<i64>(startIndex, 0, count - 1);
    if (reversed)
        out.insert(out.end(), std::make_reverse_iterator(points.begin() + startIndex + 1), points.rend());
    else
        out.insert(out.end(), points.begin() + startIndex, points.end());
}

// A travel-order index among count entries as a storage-order index.
u32 StorageIndex(size_t count, u32 travelIndex)
{
    const i64 index = static_cast<i64>(count) - static_cast<i64>(travelIndex) - 1;
    return static_cast<u32>(std::max<i64>(index, 0));
}
} // namespace

u32 PolylinePointAtDistance(std::span<const CGeoPoint> polyline, CFixed distance)
{
    std::vector<CFixed> along(polyline.size());
    SumPieceLengths(polyline.size(), [&](size_t i) { return polyline[i].ToVector(); }, along.data());
    return PointAtSummedLength(along, distance);
}

void LinkShape::Set(const std::vector<MapPoint>& polyline, GeoVectorCache* cache)
{
    // The lists keep their room: written in place, not appended.
    const size_t count = polyline.size();
    points.resize(count);
    vectors.resize(count);
    along.resize(count);
    for (size_t i = 0; i < count; i++)
    {
        points[i] = CGeoPoint(polyline[i].y, polyline[i].x);
        vectors[i] = cache ? cache->Get(points[i]) : points[i].ToVector();
    }
    SumPieceLengths(
        count, [&](size_t i) { return vectors[i]; }, along.data());
    length = count == 0 ? CFixed() : along.back();
}

u32 LinkShape::PointAtDistance(CFixed distance) const
{
    return PointAtSummedLength(along, distance);
}

const LinkShape& LinkShapeMemo::Get(u32 linkId, const std::vector<MapPoint>& polyline, GeoVectorCache* vectors)
{
    if (m_entries.empty())
        m_entries.resize(size_t{1} << kBits);
    Entry& e = m_entries[SlotOf(linkId)];
    e.round = m_round;
    // The shape's points are the polyline's map points, each axis as it
    // is: the polyline it was made from is compared through them (they are
    // read next anyway).
    const std::vector<CGeoPoint>& points = e.shape.points;
    bool same = e.set && e.linkId == linkId && points.size() == polyline.size();
    for (size_t i = 0; same && i < polyline.size(); i++)
        same = points[i].lat == polyline[i].y && points[i].lon == polyline[i].x;
    if (!same)
    {
        e.linkId = linkId;
        e.set = true;
        e.shape.Set(polyline, vectors);
    }
    return e.shape;
}

const LinkShape* LinkShapeMemo::Laid(u32 linkId) const
{
    if (m_entries.empty())
        return nullptr;
    const Entry& e = m_entries[SlotOf(linkId)];
    return e.set && e.linkId == linkId && e.round == m_round ? &e.shape : nullptr;
}

u8 CRoutingState::TrimLeg(RouteLeg& leg, u32 n)
{
    std::vector<RouteSegment>& segments = leg.segments;
    const size_t count = segments.size();
    if (n >= count)
    {
        segments.resize(n);
        return 0;
    }

    // Records n..count-1 are the part already driven.
    if (2 * static_cast<size_t>(n) < count)
    {
        // Made anew from the records kept, in the set's own room.
        leg.links.clear();
        for (u32 j = 0; j < n; j++)
            leg.links.insert(LegLinkEntry{segments[j].linkId, 0, segments[j].direction, j});
    }
    else
    {
        for (size_t j = n; j < count; j++)
            EraseLinkEntry(leg.links, LegLinkKey{segments[j].linkId, segments[j].direction});
    }
    for (size_t j = n; j < count; j++)
        SubtractClassLength(leg, segments[j].roadClass, segments[j].length);

    // What lies beyond the last record kept goes with it; nothing is kept
    // of a leg cut to no records.
    const size_t points = n == 0 ? 0 : static_cast<size_t>(segments[n - 1].pointIndex) + 1;
    const size_t items = n == 0 ? 0 : static_cast<size_t>(segments[n - 1].itemIndex) + 1;
    if (points < leg.polyline.size())
        leg.polyline.resize(points);
    segments.resize(n);
    if (items >= leg.itinerary.size())
        return 0;
    leg.itinerary.resize(items);
    return 1;
}

void CRoutingState::FillSegment(RouteLeg& leg, u32 n, const CLinkInfo& info, LegKeySet& newKeys)
{
    LinkShape shape;
    shape.Set(info.polyline, nullptr);
    WriteSegment(leg, n, info, shape.Length(), &newKeys);
}

namespace
{
void WriteSegment(RouteLeg& leg, u32 n, const CLinkInfo& info, CFixed length, LegKeySet* newKeys)
{
    if (n >= leg.segments.size())
        leg.segments.resize(static_cast<size_t>(n) + 1);
    RouteSegment& segment = leg.segments[n];
    segment = RouteSegment();
    segment.linkId = info.requestedId;
    segment.secondLinkId = info.id;
    segment.direction = DrivenAgainst(info) ? 1 : 0;
    segment.length = length;
    segment.speed = CFixed(info.Speed() / 3.6); // km/h to metres per second; 0 without a time
    segment.roadClass = info.roadAttribute & kRoadClassMask;
    leg.classLengths[segment.roadClass] += segment.length;
    const LegLinkKey key = KeyOf(info);
    SetLinkEntry(leg.links, key, n);
    if (newKeys)
        newKeys->insert(key);
}
} // namespace

void CRoutingState::UnlinkSegment(RouteLeg& leg, u32 n, const LegKeySet& newKeys)
{
    if (n >= leg.segments.size())
        return;
    const RouteSegment& segment = leg.segments[n];
    SubtractClassLength(leg, segment.roadClass, segment.length);
    const LegLinkKey key{segment.linkId, segment.direction};
    if (!newKeys.contains(key))
        EraseLinkEntry(leg.links, key);
}

int CRoutingState::MakeDirectLeg(RouteLeg& leg, const CGeoPoint& from, const CGeoPoint& to)
{
    leg.polyline.resize(2);
    leg.polyline[1] = from;
    leg.polyline[0] = to;
    leg.classLengths[kDirectLegClass] = GeoDistance(from, to);
    leg.currentClass = 0;
    leg.drivenPart = CFixed();
    return 1;
}

u8 CRoutingState::KeepLegAhead(RouteLeg& leg, CFixed startOffset, u32 keep, u8& cut)
{
    cut = keep < leg.segments.size() ? 1 : 0;
    u8 changed = TrimLeg(leg, keep);
    if (FirstItemOpensGroup(leg))
        changed = 0;
    if (keep > 0)
        SummariseLeg(leg, startOffset, keep - 1);
    if (changed)
        cut = 1;
    return changed;
}

i32 CRoutingState::UpdateLegFromPlan(RouteLeg& leg, CFixed startOffset, WaypointEntry& target, u32 startLinkId,
                                     u8 fromRoutePoint)
{
    const u32 began = plat::CoarseTickMs();
    // The result links still to be read, start first; a plan without any
    // leaves the leg as it was.
    LegPlan* plan = m_legPlans.CurrentPlan();
    const u32 first = plan ? plan->readerPosition : 0;
    const size_t available = plan && !plan->directLeg ? plan->planner.GetResultRoute().links.size() : 0;
    const u32 n = first < available ? static_cast<u32>(std::min<size_t>(plan->resultLinkCount, available - first)) : 0;
    if (n == 0)
        return 0;
    u32 oldCount = static_cast<u32>(leg.segments.size());
    // The link reads enter the road network service's locks, held here for
    // the whole update.
    CRoadNetworkService::QueryRun reads(m_geometry.GetRoads());

    u32 linkId = kNoLink;
    u16 direction = 0;
    plan->NextResultLink(linkId, direction);
    LegUpdateScratch& scratch = m_legScratch;
    CLinkInfo* current = &scratch.current;
    m_geometry.ReadLink(linkId, direction != 0, *current);
    const LinkShape* shape = &scratch.shapes.Get(current->requestedId, current->polyline, &m_legPointVectors);

    // The old leg's records from its target on that the result repeats
    // (its links from the target back) are kept: m of them; u links remain
    // to be laid.
    u32 m = 0;
    while (m < std::min(n, oldCount))
    {
        const PlannerRouteLink* link = m_legPlans.GetResultLink(first + n - 1 - m);
        const RouteSegment& segment = leg.segments[m];
        if (link->linkId != segment.linkId || link->direction != (segment.direction ? 1 : 0))
            break;
        m++;
    }
    const u32 u = n - m;
    if (m == 0)
    {
        // Nothing is kept: the leg is laid as a new one. (Replacing the old
        // records one by one would leave the old last link's cut at its
        // route point in the per-class lengths.)
        leg.segments.clear();
        leg.links.clear();
        leg.classLengths.clear();
        leg.segments.reserve(n);
        leg.links.reserve(n);
        oldCount = 0;
    }
    if (u == 0)
    {
        // The vehicle only drove on: the driven records go.
        u8 changed = TrimLeg(leg, n);
        if (FirstItemOpensGroup(leg))
            changed = 0;
        SummariseLeg(leg, startOffset, n - 1);
        return changed;
    }

    // What is kept of the points and items, and the old length between the
    // last kept item and the item before it that the new part replaces.
    size_t keptPoints = 0;
    size_t keptItems = 0;
    CFixed replacedLength;
    if (m > 0)
    {
        const RouteSegment& lastKept = leg.segments[m - 1];
        keptPoints = m == oldCount ? leg.polyline.size()
                                   : std::min<size_t>(leg.polyline.size(), static_cast<size_t>(lastKept.pointIndex) + 1);
        keptItems = std::min<size_t>(leg.itinerary.size(), static_cast<size_t>(lastKept.itemIndex) + 1);
        if (keptItems > 0)
        {
            ItineraryPart& item = leg.itinerary[keptItems - 1].part;
            if (item.span != 0 && m > u && item.span > u)
                item.span = u;
            if (static_cast<u64>(item.span) + keptItems - 1 >= n)
                item.span = 0;
            const u32 owner = keptItems < leg.itinerary.size() ? leg.itinerary[keptItems].segmentIndex : oldCount;
            for (u32 j = m; j < std::min(owner, oldCount); j++)
                replacedLength += leg.segments[j].length;
        }
    }

    TrimLeg(leg, n);
    // The keys written, for the old segments still to be replaced (none once
    // the leg is laid anew).
    LegKeySet& newKeys = scratch.newKeys;
    newKeys.clear();
    LegKeySet* const writtenKeys = oldCount > 0 ? &newKeys : nullptr;
    if (n - 1 < oldCount)
        UnlinkSegment(leg, n - 1, newKeys);
    WriteSegment(leg, n - 1, *current, shape->Length(), writtenKeys);
    m_geometry.ResetEvaluation();
    // The junction description measures the links as their shapes did.
    m_geometry.NoteLinkLength(*current, shape->Length());

    // New points and items in travel order.
    std::vector<CGeoPoint>& newPoints = scratch.newPoints;
    newPoints.clear();
    newPoints.reserve(3 * static_cast<size_t>(n));
    std::vector<ItineraryItem>& newItems = scratch.newItems;
    newItems.clear();
    CLinkInfo* previous = &scratch.previous;
    u8 previousItemEntry = 0; // flags of the link that entered the last new item's junction
    float accumulated = 0;    // metres since the last item, up to just past kItemMergeLength
    float correction = 0;     // metres since the last item
    u32 split = 0;            // new points before the last link's

    ItineraryItem item; // made anew for each junction an evaluator looks at
    u32 lastReport = began; // the first report 500 ms after the update began
    bool probed = false;
    for (u32 i = 1; i <= n; i++)
    {
        u32 k = n - i; // the current link's record
        const u32 now = plat::CoarseTickMs();
        if (now - lastReport >= kLegProgressIntervalMs)
        {
            // Nothing is called out to with the service's locks held.
            reads.Release();
            lastReport = now;
            const i32 perMille = static_cast<i32>(static_cast<u64>(i) * 1000 / n);
            CSignal::EmitOneArg(perMille, LegProgressSignal);
            if (m_isLowMemory && m_isLowMemory(1))
            {
                // One chance: what the probe frees may be enough.
                if (probed)
                    return -1;
                probed = true;
                if (m_probeMemory)
                    m_probeMemory();
                if (m_isLowMemory(1))
                    return -1;
            }
            reads.Take();
        }

        const std::vector<CGeoPoint>& points = shape->points;
        if (k == 0)
        {
            // The last link, which holds the route point.
            ItineraryItem arrival;
            if (m_geometry.EvaluateArrival(*current, target, arrival))
            {
                arrival.segmentIndex = 0;
                newItems.push_back(arrival);
            }
            bool reversed = DrivenAgainst(*current);
            const CFixed linkLength = shape->Length();
            SubtractClassLength(leg, current->roadAttribute & kRoadClassMask,
                                reversed ? target.offset : linkLength - target.offset);
            if (target.linkId == current->requestedId)
            {
                const i64 cut = std::min<i64>(static_cast<i32>(shape->PointAtDistance(target.offset)),
                                              static_cast<i64>(points.size()));
                if (target.linkId == startLinkId && n < 2)
                    reversed = startOffset > target.offset;
                if (!reversed)
                {
                    for (i64 j = 0; j < cut; j++)
                        newPoints.push_back(points[static_cast<size_t>(j)]);
                }
                else
                {
                    for (i64 j = static_cast<i64>(points.size()) - 1; j >= std::max<i64>(cut, 0); j--)
                        newPoints.push_back(points[static_cast<size_t>(j)]);
                }
                newPoints.push_back(target.point.ToGeoPoint());
                target.secondPoint = target.point;
                target.useSecondPoint = 1;
            }
            else if (!points.empty())
            {
                const CGeoPoint end = reversed ? points.back() : points.front();
                newPoints.push_back(end);
                target.secondPoint = end.ToVector();
                target.useSecondPoint = 1;
            }
            break;
        }

        // The link's points; the first link from just behind the vehicle.
        const bool reversed = DrivenAgainst(*current);
        i64 startIndex = reversed ? static_cast<i64>(points.size()) - 1 : 0;
        if (k == n - 1)
        {
            startIndex = static_cast<i32>(shape->PointAtDistance(startOffset));
            const i64 earlier = reversed ? 1 : -1;
            if (!reversed && startIndex != 0)
                startIndex += earlier;
            if (fromRoutePoint)
                startIndex += earlier;
        }
        AppendLinkPoints(points, reversed, startIndex, newPoints);
        if (k == 1)
            split = static_cast<u32>(newPoints.size());

        // The records change roles, not contents: the next link is read into
        // the record the link before this one had.
        std::swap(previous, current);
        plan->NextResultLink(linkId, direction);
        m_geometry.ReadLink(linkId, direction != 0, *current);
        shape = &scratch.shapes.Get(current->requestedId, current->polyline, &m_legPointVectors);
        m_geometry.NoteLinkLength(*current, shape->Length());

        if (accumulated <= kItemMergeLength)
            accumulated += previous->length;
        correction += previous->length;

        if (m_geometry.EvaluateItem(*previous, *current, item))
        {
            item.segmentIndex = k;
            ItineraryPart* last = newItems.empty() ? nullptr : &newItems.back().part;
            const bool merge = last && last->kind == kJunctionItemKind && last->value == kMergeableSubKind &&
                               item.part.kind == kJunctionItemKind && item.part.value == kMergeableSubKind &&
                               accumulated < kItemMergeLength && (previousItemEntry & CLinkInfo::kFlag0800) &&
                               (current->flags & CLinkInfo::kFlag0800);
            if (merge)
            {
                last->value = kMergedSubKind;
            }
            else
            {
                newItems.push_back(item);
                previousItemEntry = previous->flags;
            }
            accumulated = 0;
            correction = 0;
        }

        if (i == u)
            break; // the rest of the leg is kept

        k--;
        if (k < oldCount)
            UnlinkSegment(leg, k, newKeys);
        WriteSegment(leg, k, *current, shape->Length(), writtenKeys);
        leg.segments[k].pointIndex = static_cast<u32>(newPoints.size());
        leg.segments[k].itemIndex = static_cast<u32>(newItems.size());
    }

    // Splice the new part (reversed into storage order) onto the kept part.
    if (u < n)
    {
        leg.itinerary.resize(keptItems);
        leg.polyline.resize(keptPoints);
        if (keptItems > 0)
        {
            // The last kept item now counts from the last new item; its
            // running sum follows, as a whole rebuild would give it.
            ItineraryPart& item = leg.itinerary[keptItems - 1].part;
            item.firstDistance = item.firstDistance - replacedLength + CFixed(static_cast<double>(correction));
            item.secondDistance =
                keptItems == 1 ? CFixed() : leg.itinerary[keptItems - 2].part.secondDistance + item.firstDistance;
        }
    }
    else
    {
        leg.itinerary.clear();
        leg.polyline.clear();
    }
    leg.polyline.insert(leg.polyline.end(), newPoints.rbegin(), newPoints.rend());
    leg.itinerary.reserve(leg.itinerary.size() + newItems.size());
    for (auto item = newItems.rbegin(); item != newItems.rend(); ++item)
    {
        ItineraryItem& added = leg.itinerary.emplace_back(*item);
        const size_t count = leg.itinerary.size();
        added.part.secondDistance =
            count == 1 ? CFixed() : leg.itinerary[count - 2].part.secondDistance + added.part.firstDistance;
    }
    for (u32 j = n - u; j < n; j++)
    {
        RouteSegment& segment = leg.segments[j];
        segment.itemIndex = StorageIndex(leg.itinerary.size(), segment.itemIndex);
        segment.pointIndex = StorageIndex(leg.polyline.size(), segment.pointIndex);
    }
    // The split count belongs to the last link: it stays while that is kept.
    if (m == 0)
    {
        leg.legValue = 0;
        if (split != 0)
        {
            leg.legValue = static_cast<u32>(newPoints.size()) - split;
            if (leg.legValue > 1)
                leg.legValue--;
        }
    }

    SummariseLeg(leg, startOffset, n - 1);
    return 1;
}
}
