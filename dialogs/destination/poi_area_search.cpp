// The point-of-interest searches: the points of one category in a
// four-cornered area over every installed country, the spiral of square
// cells around a point, the corridor along the route, the distances, the
// far limit and the sort. Each search blocks the main thread under the wait
// cursor and bounds itself by the tick clock.
#include "addressdb/geocoder.h"
#include "core/translit.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/poi_search_dialog.h"
#include "gui/wait_cursor.h"
#include "platform/clock.h"
#include "routing/routing_state.h"

#include <algorithm>

namespace
{
// 0.4 degree in 32.32 degrees: half the side of a cell of the spiral.
constexpr i64 kCellHalfRaw = 1717986918;
// Metres, like the vectors they are compared with: the corridor reaches 500 to each side, and
// inner route points are sampled at least 8000 apart.
constexpr i32 kCorridorHalfWidth = 500;
constexpr i32 kSampleSpacing = 8000;
// Hits within 100 metres of the route count toward stopping early; hits up to 1000 metres away
// stay in the final list.
constexpr i32 kNearRouteMetres = 100;
constexpr i32 kKeptRouteMetres = 1000;
constexpr size_t kEnoughAlongRoute = 8;
// With 8 near hits the search stops after 6 seconds, otherwise after 9. The clock is read between
// segments, so a segment already begun runs to its end.
constexpr u32 kRouteTimeWithResultsMs = 6000;
constexpr u32 kRouteTimeLimitMs = 9000;

CFixed DegreesOf(i32 units)
{
    return CGeoPoint::UnitsToDegrees(units);
}

// 32.32 degrees back to record units, keeping the integer part.
i32 UnitsOf(CFixed degrees)
{
    const CFixed units = degrees.MulInt(CGeoPoint::kUnitsPerDegree);
    i32 whole = units.HighWord();
    // The high word rounds down, so a negative value with a fraction is raised by one to round
    // toward zero: -2.25 has high word -3 and gives -2.
    if (units.raw < 0 && units.LowWord() != 0)
        whole++;
    return whole;
}

// A cell centre: point + k * step in 32.32 degrees.
CGeoPoint CellCentre(const CGeoPoint& point, i32 kLat, i32 kLon)
{
    // The step is a full cell side, 0.8 degree, so neighbouring cells touch: kLat = 2 moves the
    // centre by 1.6 degrees.
    const CFixed step = CFixed::FromRaw(2 * kCellHalfRaw);
    return CGeoPoint(UnitsOf(DegreesOf(point.lat) + step.MulInt(kLat)),
                     UnitsOf(DegreesOf(point.lon) + step.MulInt(kLon)));
}

// A component shifted right, rounding toward zero.
CFixed Shifted(CFixed v, int n)
{
    return FixedShiftRight(v, n);
}

CVector3 Scaled(const CVector3& v, CFixed s)
{
    return CVector3(v.x * s, v.y * s, v.z * s);
}

// p scaled to the Earth's radius; zero when p has no length.
CVector3 ToSphere(const CVector3& p)
{
    const CFixed length = PoiLength(p);
    if (length.raw == 0)
        return CVector3();
    return Scaled(p, CFixed::FromInt(static_cast<i32>(kEarthRadiusMetres)) / length);
}

// The route distance keeps the smaller value.
void CatchRouteDistance(PoiHit& hit, CFixed d)
{
    // A negative distance means none has been found yet, so the first value is taken whatever its
    // size.
    if (hit.routeDistance.raw < 0 || hit.routeDistance > d)
        hit.routeDistance = d;
}
} // namespace

// Returns the dot product divided by 65536, since each factor is divided by 256 first. Coordinates
// near 6,400,000 metres become 25,000, and their product 625,000,000 still fits the 32-bit integer
// part. Use it in ratios, where the factor cancels out.
CFixed PoiDot(const CVector3& a, const CVector3& b)
{
    return Shifted(a.x, 8) * Shifted(b.x, 8) + Shifted(a.y, 8) * Shifted(b.y, 8) + Shifted(a.z, 8) * Shifted(b.z, 8);
}

// Divides by 65536 before squaring to avoid overflow and multiplies the root back at the end. In
// raw units a square then counts whole square metres (100 metres gives 10,000), so lengths well
// below a metre come out as zero.
CFixed PoiLength(const CVector3& v)
{
    const CFixed x = Shifted(v.x, 16);
    const CFixed y = Shifted(v.y, 16);
    const CFixed z = Shifted(v.z, 16);
    const CFixed root = FixedSqrt(x * x + y * y + z * z);
    return CFixed::FromRaw(static_cast<i64>(static_cast<u64>(root.raw) << 16));
}

CVector3 PoiUnit(const CVector3& v)
{
    const CFixed length = PoiLength(v);
    // A vector too short to measure is returned unchanged, which avoids a division by zero;
    // callers cannot rely on the result having length one.
    if (length.raw == 0)
        return v;
    return CVector3(v.x / length, v.y / length, v.z / length);
}

// Builds the corridor's four corners around the line from a to b, in order: a and b on one side,
// then b and a on the other. The points must differ, because the length of d is a divisor.
void PoiCorridorVectors(const CVector3& a, const CVector3& b, CFixed halfWidth, bool first, CVector3 corners[4])
{
    const CVector3 sum = a + b;
    const CFixed half = CFixed(0.5);
    // The midpoint is divided by 65536 so that the cross product fits: 8000 metres times about 97
    // is 776,000, while 8000 times 6,400,000 would overflow. Only the direction of n matters, as
    // its length is set next.
    const CVector3 m(Shifted(sum.x * half, 16), Shifted(sum.y * half, 16), Shifted(sum.z * half, 16));
    const CVector3 d = b - a;
    CVector3 n = FxVec3Cross(d, m);
    n = Scaled(n, halfWidth / PoiLength(n));
    const CVector3 e = Scaled(d, halfWidth / PoiLength(d));
    // The first segment starts narrow, at 62.5 metres a side for a half width of 500, and does not
    // reach back behind a. Later ones start at full width and one half width earlier, overlapping
    // the previous corridor so that bends leave no gap.
    const CVector3 nStart = first ? Scaled(n, CFixed(0.125)) : n;
    CVector3 c1 = a + nStart;
    const CVector3 c2 = b + n;
    const CVector3 c3 = b - n;
    CVector3 c4 = a - nStart;
    if (!first)
    {
        c1 = c1 - e;
        c4 = c4 - e;
    }
    // The offsets are straight lines in space and leave the Earth's surface, so each corner is
    // brought back to the radius.
    corners[0] = ToSphere(c1);
    corners[1] = ToSphere(c2);
    corners[2] = ToSphere(c3);
    corners[3] = ToSphere(c4);
}

void PoiCorridorCorners(const CVector3& a, const CVector3& b, CFixed halfWidth, bool first, CGeoPoint corners[4])
{
    CVector3 v[4];
    PoiCorridorVectors(a, b, halfWidth, first, v);
    for (int k = 0; k < 4; k++)
        corners[k] = v[k].IsZero() ? CGeoPoint() : XYZToGeoPoint(v[k].x, v[k].y, v[k].z);
}

// Reduces the four corners to an upright rectangle and appends its points, country by country, to
// m_results. Hits pile up over many calls, so the caller must clear m_results and m_foundIds
// before the first one. A slanted corridor yields a rectangle larger than itself, and
// SearchAlongRoute weeds out the surplus afterwards.
bool CPoiSearchDialog::SearchArea(u32 category, const CGeoPoint& c1, const CGeoPoint& c2, const CGeoPoint& c3,
                                  const CGeoPoint& c4)
{
    if (!m_geocoder)
    {
        if (m_onAreaSearched)
            m_onAreaSearched();
        return true;
    }
    const CGeoPoint c[4] = {c1, c2, c3, c4};
    // Order is highest latitude, lowest longitude, lowest latitude, highest longitude: corners
    // (10,20), (12,20), (12,26), (10,26) give 12, 20, 10, 26.
    i32 rect[4] = {c1.lat, c1.lon, c1.lat, c1.lon};
    for (const CGeoPoint& p : c)
    {
        rect[0] = std::max(rect[0], p.lat);
        rect[1] = std::min(rect[1], p.lon);
        rect[2] = std::min(rect[2], p.lat);
        rect[3] = std::max(rect[3], p.lon);
    }
    // The loop switches the geocoder's selected country, so the selection is noted here and put
    // back after the loop; a negative index means there is nothing to restore.
    const i32 selected = m_geocoder->GetSelectedCountryIndex();
    const u32 countries = m_geocoder->GetCountryCount();
    std::vector<u32> numbers;
    for (u32 n = 0; n < countries; n++)
    {
        const CountryEntry country = m_geocoder->GetCountryEntry(n);
        // The bounds test can rule a country out only when the geocoder's lookup category is the
        // one searched; otherwise the country goes on to the next checks.
        if (m_geocoder->GetPoiLookupCategory() == category && !m_geocoder->PoiBoundsOverlap(country.code, rect))
            continue;
        // An empty set means no filter. SearchAlongRoute fills it for the length of its own
        // search.
        if (!m_routeCountries.empty() && m_routeCountries.count(country.code) == 0)
            continue;
        if (!m_geocoder->SelectCountry(n))
            continue;
        if (!m_geocoder->FindPoisInRect(static_cast<u16>(category & 0xFFFF), rect, numbers) || numbers.empty())
            continue;
        // Read after SelectCountry, as the keys of this country's labels are built with it.
        const u32 codePage = static_cast<u32>(m_geocoder->GetCodePage(0));
        for (u32 number : numbers)
        {
            SearchResultRecord record;
            if (!m_geocoder->GetPoi(number, &record))
                continue;
            const u32 id = static_cast<u32>(record.poiId);
            // Cells share edges and corridors overlap, so the same point can turn up in several
            // calls; the first copy is kept.
            if (m_foundIds.count(id))
                continue;
            PoiHit hit;
            hit.id = id;
            MakePoiLabels(record, hit.label, hit.altLabel);
            hit.labelKey = TransliterateByCodePage(hit.label, codePage, true);
            hit.altLabelKey = TransliterateByCodePage(hit.altLabel, codePage, true);
            hit.position = CGeoPoint(record.latitude, record.longitude);
            hit.position2 = CGeoPoint(record.latitude2, record.longitude2);
            m_results.push_back(std::move(hit));
            m_foundIds.insert(id);
        }
    }
    if (selected >= 0)
        m_geocoder->SelectCountry(static_cast<u32>(selected));
    if (m_onAreaSearched)
        m_onAreaSearched();
    return true;
}

bool CPoiSearchDialog::SearchCell(u32 category, const CGeoPoint& centre, const CGeoPoint& halfSize)
{
    const CFixed lat = DegreesOf(centre.lat);
    const CFixed lon = DegreesOf(centre.lon);
    const CFixed hLat = DegreesOf(halfSize.lat);
    const CFixed hLon = DegreesOf(halfSize.lon);
    return SearchArea(category, CGeoPoint(UnitsOf(lat - hLat), UnitsOf(lon + hLon)),
                      CGeoPoint(UnitsOf(lat + hLat), UnitsOf(lon + hLon)),
                      CGeoPoint(UnitsOf(lat + hLat), UnitsOf(lon - hLon)),
                      CGeoPoint(UnitsOf(lat - hLat), UnitsOf(lon - hLon)));
}

// Searches square rings of cells outward from the point, or from the last GPS position when point
// is null. With neither, it returns with a row count of 0.
void CPoiSearchDialog::SearchNearPoint(u32 category, const CGeoPoint* point)
{
    m_rowCount = 0;
    CGeoPoint centre;
    if (point)
        centre = *point;
    else if (m_addressDialog && m_addressDialog->m_lastGpsPositionValid)
        centre = m_addressDialog->m_lastGpsPosition;
    else
        return;
    // Must match kCellHalfRaw, or the cells would overlap or leave gaps. Multiplying before
    // dividing keeps the integer 4 / 10 from becoming 0.
    const CGeoPoint half(CGeoPoint::kUnitsPerDegree * 4 / 10, CGeoPoint::kUnitsPerDegree * 4 / 10);
    m_results.clear();
    m_foundIds.clear();
    {
        CWaitCursor wait;
        const u32 start = plat::TickMs();
        const auto timeUp = [&] {
            // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
            // 0x10 gives 32.
            const u32 elapsed = plat::TickMs() - start;
            return elapsed >= kNearTimeLimitMs || (elapsed >= kNearTimeWithResultMs && !m_results.empty());
        };
        for (i32 r = 0; r < kMaxRings; r++)
        {
            // The count is tested between rings, not within one, because a later cell of the same
            // ring may hold a nearer point.
            if (m_results.size() >= kEnoughNear || timeUp())
                break;
            // Covers both longitude edges of the ring with their corners; the next loop adds the
            // latitude edges without them. Ring 1 gives 6 + 2 = 8 cells. Ring 0 is a single cell,
            // hence the test on r.
            for (i32 i = -r; i <= r; i++)
            {
                if (timeUp())
                    break;
                SearchCell(category, CellCentre(centre, i, r), half);
                if (r > 0)
                    SearchCell(category, CellCentre(centre, i, -r), half);
            }
            for (i32 j = -r + 1; j <= r - 1; j++)
            {
                if (timeUp())
                    break;
                SearchCell(category, CellCentre(centre, r, j), half);
                SearchCell(category, CellCentre(centre, -r, j), half);
            }
        }
        // Passes point, not centre, so that a search around the GPS position leaves
        // m_refPointValid false.
        FinishResults(point, false);
    }
}

// Samples the route under its lock, then searches corridor by corridor between the samples and
// keeps the hits close enough to the route.
void CPoiSearchDialog::SearchAlongRoute(u32 category)
{
    m_rowCount = 0;
    if (!m_routingState)
        return;
    CWaitCursor wait;
    m_results.clear();
    m_foundIds.clear();
    std::vector<navcon::LegPolyline> legs;
    std::vector<u32> links;
    std::vector<CVector3> samples;
    std::set<CStr> countries;
    {
        plat::CountedCriticalSection& lock = m_routingState->GetRouteLock();
        // The lock covers only the copying and sampling, so the slow searches do not hold up other
        // users of the route. It is released by hand: a return added before Leave would keep it
        // locked.
        lock.Enter();
        m_routingState->GetLegPolylines(legs);
        m_routingState->GetRouteLinkIds(links, -1);
        if (m_geocoder)
        {
            const u32 count = m_geocoder->GetCountryCount();
            for (u32 link : links)
            {
                for (u32 n = 0; n < count; n++)
                {
                    const CountryEntry c = m_geocoder->GetCountryEntry(n);
                    // The id range excludes its end: 100 to 200 takes links 100 to 199.
                    if (link >= c.firstId && link < c.endId)
                    {
                        countries.insert(c.code);
                        break;
                    }
                }
            }
        }
        // With no country found the samples must stay empty, because SearchArea would read an
        // empty country set as "search everywhere".
        if (countries.empty())
            legs.clear();
        for (size_t l = 0; l < legs.size(); l++)
        {
            const std::vector<CGeoPoint>& points = legs[l].points;
            if (points.empty())
                continue;
            // Each leg is read from its last point back to index 0, and from the second leg on the
            // last point is left out. Such a leg of 5 points starts at index 3; one of a single
            // point starts at -1 and adds nothing.
            i64 k = static_cast<i64>(points.size()) - 1;
            if (l > 0)
                k--;
            const i64 firstRead = k;
            for (; k >= 0; k--)
            {
                const CVector3 v = GeoPointToVector(points[static_cast<size_t>(k)]);
                const bool ends = k == firstRead || k == 0;
                // The first and last points read are kept whatever their spacing. On a straight
                // leg with points at 0, 3000, 7000, 9000 and 12000 metres, 0, 9000 and 12000
                // remain.
                if (ends || samples.empty() ||
                    PoiLength(v - samples.back()) >= CFixed::FromInt(kSampleSpacing))
                    samples.push_back(v);
            }
        }
        lock.Leave();
    }
    m_routeCountries = countries;
    const u32 start = plat::TickMs();
    for (size_t k = 0; k + 1 < samples.size(); k++)
    {
        // Counted afresh each time, since a segment can add hits and also lower the distance of
        // earlier ones.
        const size_t near = static_cast<size_t>(std::count_if(m_results.begin(), m_results.end(), [](const PoiHit& h) {
            return h.routeDistance.raw >= 0 && h.routeDistance <= CFixed::FromInt(kNearRouteMetres);
        }));
        const u32 elapsed = plat::TickMs() - start;
        if ((near >= kEnoughAlongRoute && elapsed >= kRouteTimeWithResultsMs) || elapsed >= kRouteTimeLimitMs)
            break;
        SearchAlongSegment(category, samples[k], samples[k + 1], CFixed::FromInt(kCorridorHalfWidth), k == 0);
    }
    // Removes hits that came from the rectangles but lie off the route, including those that never
    // got a route distance.
    std::erase_if(m_results, [](const PoiHit& h) {
        return h.routeDistance.raw < 0 || h.routeDistance > CFixed::FromInt(kKeptRouteMetres);
    });
    // Cleared so that a later search around a point is not limited to these countries.
    m_routeCountries.clear();
    FinishResults(nullptr, true);
}

// Searches one corridor, then measures every hit so far against the segment, because a hit from an
// earlier corridor may lie nearer to this one.
bool CPoiSearchDialog::SearchAlongSegment(u32 category, const CVector3& a, const CVector3& b, CFixed halfWidth,
                                          bool first)
{
    if (a == b)
        return true;
    CGeoPoint corners[4];
    PoiCorridorCorners(a, b, halfWidth, first, corners);
    const bool r = SearchArea(category, corners[0], corners[1], corners[2], corners[3]);
    const CVector3 d = b - a;
    const CVector3 sum = a + b;
    const CFixed half = CFixed(0.5);
    const CVector3 m(Shifted(sum.x * half, 16), Shifted(sum.y * half, 16), Shifted(sum.z * half, 16));
    const CVector3 n = FxVec3Cross(d, m);
    const CVector3 u = PoiUnit(n);
    const CFixed dd = PoiDot(d, d);
    const CFixed uu = PoiDot(u, u);
    for (PoiHit& hit : m_results)
    {
        CFixed x;
        CFixed y;
        CFixed z;
        hit.position.ToXYZ(x, y, z);
        const CVector3 p(x, y, z);
        const CVector3 v = p - a;
        // Position along the segment, 0 at a and 1 at b. A hit beyond b is left to the next
        // segment, which starts there; a zero dd gives 2 and is skipped the same way.
        const CFixed t = dd.raw == 0 ? CFixed::FromInt(2) : PoiDot(v, d) / dd;
        if (t > CFixed::FromInt(1))
            continue;
        const CFixed va = PoiLength(v);
        if (va <= halfWidth)
            CatchRouteDistance(hit, va);
        const CFixed vb = PoiLength(p - b);
        if (vb <= halfWidth)
            CatchRouteDistance(hit, vb);
        if (t.raw >= 0 && uu.raw != 0)
        {
            // Sideways distance from the segment, its sign telling the side. For a hit 2000 metres
            // along an 8000 metre segment and 300 to the side, t is 0.25 and h is 300. It is not
            // limited to halfWidth, so a hit at 800 still gets a distance and survives the 1000
            // metre limit.
            CFixed h = PoiDot(v, u) / uu;
            if (h.raw < 0)
                h = -h;
            CatchRouteDistance(hit, h);
        }
    }
    return r;
}

// Ends a search: works out distances from the reference, drops far hits unless keepFar is set,
// sorts nearest first and sets m_rowCount to match the list.
void CPoiSearchDialog::FinishResults(const CGeoPoint* point, bool keepFar)
{
    m_foundIds.clear();
    m_rowCount = static_cast<i32>(m_results.size());
    if (m_rowCount == 0)
        return;
    if (point)
        m_refPoint = *point;
    // When point is null, m_refPoint keeps its old value and this flag marks it as not to be used.
    m_refPointValid = point != nullptr;
    // Without a valid reference no distance is worked out: nothing is
    // dropped and the search's order stays.
    CGeoPoint reference;
    bool haveReference = false;
    if (point)
    {
        reference = *point;
        haveReference = true;
    }
    else if (m_addressDialog && m_addressDialog->m_lastGpsPositionValid)
    {
        reference = m_addressDialog->m_lastGpsPosition;
        haveReference = true;
    }
    if (!haveReference)
        return;
    for (auto it = m_results.begin(); it != m_results.end();)
    {
        it->distance = GeoPointDistance(it->position, reference);
        if (!keepFar && IsBeyondFarLimit(it->distance))
            it = m_results.erase(it);
        else
            ++it;
    }
    // Counted again because the loop may have erased hits.
    m_rowCount = static_cast<i32>(m_results.size());
    if (m_rowCount == 0)
        return;
    std::sort(m_results.begin(), m_results.end(),
              [](const PoiHit& a, const PoiHit& b) { return ComparePoiHitsByDistance(&a, &b) < 0; });
}

int CPoiSearchDialog::ComparePoiHitsByDistance(const PoiHit* a, const PoiHit* b)
{
    // Compared rather than subtracted: a difference of one whole unit is 2^32 raw and would turn
    // into 0 in a 32-bit int.
    if (a->distance.raw < b->distance.raw)
        return -1;
    return a->distance.raw > b->distance.raw ? 1 : 0;
}
