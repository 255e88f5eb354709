#include "routing/manoeuvre_arrows.h"

#include "mapdata/road_network_service.h"
#include "routing/leg_update.h"
#include "routing/routing_state.h"

#include <algorithm>
#include <iterator>

namespace navcon
{
namespace
{
// The point fraction of the way from a to b.
CVector3 PointBetween(const CVector3& a, const CVector3& b, CFixed fraction)
{
    return a + FxVec3Scaled(CVector3(a, b), fraction);
}

// The point length beyond `to` on the line from `from` through `to`.
CVector3 PointBeyond(const CVector3& from, const CVector3& to, CFixed length)
{
    CVector3 unit(from, to);
    unit.Normalize();
    return to + FxVec3Scaled(unit, length);
}
} // namespace

CFixed VectorPolylineLength(const std::vector<CVector3>& polyline)
{
    CFixed length;
    for (size_t k = 1; k < polyline.size(); k++)
        length += CVector3::Distance(polyline[k - 1], polyline[k]);
    return length;
}

namespace
{
// CutPolylineStart with the pieces' lengths from piece(k): the length from
// point k to point k + 1, asked for only before the polyline changes.
template <class Piece> void CutStartByPieces(std::vector<CVector3>& polyline, CFixed length, Piece pieceLength)
{
    if (polyline.size() < 2)
        return;
    // Measured from the end and only as far as the length kept reaches (an
    // arrow keeps a few pieces of a long link): after is the length from
    // point k to the end, piece the one from point k to k + 1. The sums are
    // exact, so they equal those taken from the start.
    size_t k = polyline.size() - 1;
    CFixed after;
    CFixed piece;
    while (k > 0 && after < length)
    {
        k--;
        piece = pieceLength(k);
        after += piece;
    }
    if (after < length)
    {
        // Shorter as a whole: the first point moves back along the first piece.
        polyline[0] = PointBeyond(polyline[1], polyline[0], length - after);
        return;
    }
    if (k == polyline.size() - 1)
        return; // nothing is kept (no length)
    if (after == length)
    {
        // Exactly as long as asked unless a piece before point k has a length.
        CFixed before;
        for (size_t j = 0; j < k; j++)
            before += pieceLength(j);
        if (before == CFixed())
            return;
    }
    // Piece k holds the new first point (its length is not 0: the length
    // from point k + 1 on is below the one kept).
    polyline[k] = PointBetween(polyline[k], polyline[k + 1], (after - length) / piece);
    polyline.erase(polyline.begin(), polyline.begin() + static_cast<std::ptrdiff_t>(k));
}

// The length of piece k (points k, k + 1) of a laid shape's positions as the
// arrow holds them (turned round when reversed): a difference of its summed
// lengths. Those sums wrap as integers, so the difference is the piece's own
// distance, which does not depend on the way it is measured.
CFixed ShapePiece(const LinkShape& shape, bool reversed, size_t k)
{
    const std::vector<CFixed>& along = shape.along;
    if (!reversed)
        return along[k + 1] - along[k];
    const size_t i = along.size() - 1 - k;
    return along[i] - along[i - 1];
}
} // namespace

void CutPolylineStart(std::vector<CVector3>& polyline, CFixed length)
{
    CutStartByPieces(polyline, length, [&](size_t k) { return CVector3::Distance(polyline[k], polyline[k + 1]); });
}

void CutPolylineEnd(std::vector<CVector3>& polyline, CFixed length)
{
    if (polyline.size() < 2)
        return;
    // The start cut of the polyline walked backwards (turned round in place).
    std::reverse(polyline.begin(), polyline.end());
    CutPolylineStart(polyline, length);
    std::reverse(polyline.begin(), polyline.end());
}

bool CompareVector3(const CVector3& a, const CVector3& b)
{
    if (a.x.raw != b.x.raw)
        return a.x.raw < b.x.raw;
    if (a.y.raw != b.y.raw)
        return a.y.raw < b.y.raw;
    return a.z.raw < b.z.raw;
}

void CRoutingState::BuildArrowPolylines(const std::vector<ManoeuvreGroup>& groups, const std::vector<u32>& groupLegs,
                                        const LinkShapeMemo* laidShapes)
{
    plat::CountedCsLock route(m_routeLock);
    // The arrows are laid anew in the room of the last ones.
    std::vector<std::vector<CVector3>>& polylines = m_arrowPolylines;
    std::vector<u32>& legIndices = m_arrowLegs;
    legIndices.clear();
    size_t laid = 0;
    CLinkInfo& info = m_searchScratch.arrowLink;
    std::vector<CVector3>& points = m_searchScratch.arrowPoints;
    std::vector<CVector3>& seen = m_searchScratch.arrowSeen;
    std::vector<std::vector<CVector3>>& spares = m_searchScratch.spareArrows;
    for (size_t g = 0; g < groups.size() && g < groupLegs.size() && !m_legs.empty(); g++)
    {
        const u32 k = groupLegs[g];
        if (k >= m_legs.size())
            continue;
        const RouteLeg& leg = m_legs[k];
        const i64 segmentCount = static_cast<i64>(leg.segments.size());
        if (laid == polylines.size())
        {
            if (spares.empty())
                polylines.emplace_back();
            else
            {
                polylines.push_back(std::move(spares.back()));
                spares.pop_back();
            }
        }
        std::vector<CVector3>& arrow = polylines[laid];
        arrow.clear();
        seen.clear();
        for (auto item = groups[g].begin(); item != groups[g].end(); ++item)
        {
            const ItineraryPart& part = item->second;
            const bool firstItem = item == groups[g].begin();
            const bool lastItem = std::next(item) == groups[g].end();
            const auto entry = leg.FindLink(LegLinkKey{part.linkId, part.linkDirection});
            if (entry == leg.links.end())
                continue;
            // Segments s + top down to s + e in storage order: travel order,
            // ending with the segment after the item's one when there is one.
            const i64 s = entry->segmentIndex;
            const i64 e = s == 0 ? 0 : -1;
            i64 top = 0;
            if (part.kind == kSpanItemKind)
                top = static_cast<i64>(part.span) - 1 + (s + 1 < segmentCount ? 1 : 0);
            else if (part.kind != kJunctionItemKind && part.kind != kTurnItemKind)
                continue;
            for (i64 j = top; j >= e; j--)
            {
                if (s + j < 0 || s + j >= segmentCount)
                    continue;
                const RouteSegment& segment = leg.segments[static_cast<size_t>(s + j)];
                // A link this calculation laid is not read again: its shape
                // holds the positions of its points.
                points.clear();
                const LinkShape* shape = laidShapes ? laidShapes->Laid(segment.linkId) : nullptr;
                if (shape)
                {
                    // In travel order straight away.
                    if (segment.direction)
                        points.assign(shape->vectors.rbegin(), shape->vectors.rend());
                    else
                        points.assign(shape->vectors.begin(), shape->vectors.end());
                }
                else
                {
                    if (!m_geometry.ReadLink(segment.linkId, /*against=*/false, info))
                        continue;
                    // The positions come through the leg update's cache, as
                    // the shapes' did.
                    for (const MapPoint& p : info.polyline)
                        points.push_back(m_legPointVectors.Get(CGeoPoint(p.y, p.x)));
                    if (segment.direction)
                        std::reverse(points.begin(), points.end());
                }
                // Only the last stretch before the manoeuvre and the first
                // after it.
                // A laid shape's pieces are not measured again: its summed
                // lengths hold them.
                const bool reversed = segment.direction != 0;
                if (firstItem && j == top)
                {
                    if (shape && shape->along.size() == points.size())
                        CutStartByPieces(points, kArrowClipLength,
                                         [&](size_t k) { return ShapePiece(*shape, reversed, k); });
                    else
                        CutPolylineStart(points, kArrowClipLength);
                }
                else if (lastItem && j == e)
                {
                    if (shape && shape->along.size() == points.size() && points.size() >= 2)
                    {
                        // The start cut of the polyline walked backwards.
                        std::reverse(points.begin(), points.end());
                        CutStartByPieces(points, kArrowClipLength,
                                         [&](size_t k) { return ShapePiece(*shape, !reversed, k); });
                        std::reverse(points.begin(), points.end());
                    }
                    else
                        CutPolylineEnd(points, kArrowClipLength);
                }
                for (const CVector3& p : points)
                {
                    // The point just added (a link's first point is mostly
                    // the last one's end) is held already.
                    if (!arrow.empty() && p == arrow.back())
                        continue;
                    const auto at = std::lower_bound(seen.begin(), seen.end(), p, CompareVector3);
                    if (at != seen.end() && !CompareVector3(p, *at))
                        continue;
                    seen.insert(at, p);
                    arrow.push_back(p);
                }
            }
        }
        // A group that draws nothing leaves no trace.
        if (arrow.empty())
            continue;
        legIndices.push_back(k);
        laid++;
    }
    while (polylines.size() > laid)
    {
        polylines.back().clear();
        spares.push_back(std::move(polylines.back()));
        polylines.pop_back();
    }
}
}
