/*
 * Turns the links that meet at a junction into small signed direction codes, where 0 is straight
 * on. ComputeBranchBearings works out how link A is driven into the node, gathers a bearing for
 * each way out into the context and hands these to ClassifyBranches. That function converts them
 * to sorted whole-degree angles and has AssignDirectionClasses spread them over the direction
 * classes at the least total cost. PromoteSoleSharpCode and SplitCloseSharpCodes then adjust
 * finished codes, so they need the classification to have run first. Two optional memos, for point
 * bearings and for class assignments, save repeated work when a context carries them.
 */
#include "routing/junction_directions.h"

#include "core/geo.h"
#include "routing/route_distance.h"

#include <algorithm>
#include <cstdlib>

namespace navcon
{
namespace
{
CGeoPoint GeoOf(const MapPoint& p)
{
    // The point takes y before x, so the swap here is deliberate.
    return CGeoPoint(p.y, p.x);
}

// The direction from one point toward another (counter-clockwise from
// east, radians).
CFixed BearingBetween(const MapPoint& from, const MapPoint& to)
{
    const std::array<CGeoPoint, 2> points = {GeoOf(from), GeoOf(to)};
    return PolylineEndBearing(points, /*fromEnd=*/false);
}

// BearingBetween through the junction's memo when it has one.
CFixed ContextBearing(const JunctionContext& context, const MapPoint& from, const MapPoint& to)
{
    return context.bearingMemo ? context.bearingMemo->Get(from, to) : BearingBetween(from, to);
}

// The bearing of a polyline at one end, pointing into it: from its first
// point toward the second, or from its last toward the one before.
CFixed EndBearing(const JunctionContext& context, const std::vector<MapPoint>& polyline, bool atStart)
{
    // The polyline must hold at least two points; with fewer, n - 2 or index 1 would be out of
    // range. The callers test the size first.
    const size_t n = polyline.size();
    return atStart ? ContextBearing(context, polyline[0], polyline[1])
                   : ContextBearing(context, polyline[n - 1], polyline[n - 2]);
}

// Looks at B first, then at the other links; A itself is not searched. The pointer refers into the
// context, so it lasts only as long as the links held there.
const CLinkInfo* FindContextLink(const JunctionContext& context, u32 id)
{
    if (context.b && context.b->requestedId == id)
        return context.b;
    for (const CLinkInfo& other : context.others)
    {
        if (other.requestedId == id)
            return &other;
    }
    return nullptr;
}
} // namespace

// A table with one entry per slot, allocated on first use. The hash only picks the slot: both
// points are compared in full, so two pairs sharing a slot overwrite each other and cost a
// recomputation, never a wrong bearing.
CFixed PointBearingMemo::Get(const MapPoint& from, const MapPoint& to)
{
    if (m_entries.empty())
        m_entries.resize(size_t{1} << kBits);
    // Each coordinate goes through u32 first; a negative one widened directly would sign-extend
    // and flood the upper half that holds the other coordinate.
    const u64 key = (static_cast<u64>(static_cast<u32>(from.x)) << 32 | static_cast<u32>(from.y)) * 0x9E3779B97F4A7C15ull ^
                    (static_cast<u64>(static_cast<u32>(to.x)) << 32 | static_cast<u32>(to.y));
    Entry& e = m_entries[(key * 0xC2B2AE3D27D4EB4Full) >> (64 - kBits)];
    if (e.set && e.from == from && e.to == to)
        return e.bearing;
    const CGeoPoint base = GeoOf(from);
    const CGeoPoint other = GeoOf(to);
    e.bearing = m_vectors ? BearingToVector(base, m_vectors->Get(other)) : BearingToVector(base, other.ToVector());
    e.from = from;
    e.to = to;
    e.set = true;
    return e.bearing;
}

const DirectionCostTable& BuildDirectionCostTable()
{
    // A function-local static: made by the first caller, the others wait
    // for it.
    static const DirectionCostTable table = [] {
        DirectionCostTable t{};
        for (u32 c = 0; c < kDirectionClasses; c++)
        {
            for (i32 angle = -180; angle <= 180; angle++)
            {
                // Distance is measured round the circle, so a difference of 340 degrees counts as
                // 20 and no distance exceeds 180.
                i32 d = std::abs(angle - kClassCentres[c]) % 360;
                if (d > 180)
                    d = 360 - d;
                t[c][static_cast<size_t>(angle + 180)] = kClassBaseCosts[c] + d;
            }
        }
        return t;
    }();
    return table;
}

// Gives each of the first n ways a class of its own, rising with the angle, and returns the total
// cost. The angles must be sorted ascending and classes needs room for n entries. It is a dynamic
// programme over classes and ways: best is filled class by class, then used is walked backwards to
// recover the choices.
i32 AssignDirectionClasses(std::span<const i32> sortedAngles, std::span<u8> classes)
{
    const u32 n = static_cast<u32>(std::min<size_t>(sortedAngles.size(), kDirectionClasses));
    if (n == 0)
        return 0;
    const DirectionCostTable& table = BuildDirectionCostTable();
    auto cost = [&](u32 c, u32 link) {
        const i32 angle = std::clamp(sortedAngles[link], -180, 180);
        return table[c][static_cast<size_t>(angle + 180)];
    };
    // best[k][b]: the least cost of giving the first b ways classes below k;
    // used[k][b]: class k-1 went to way b-1 there.
    i32 best[kDirectionClasses + 1][kDirectionClasses + 1] = {};
    bool used[kDirectionClasses + 1][kDirectionClasses + 1] = {};
    // With as many ways as classes there is no choice: way i - 1 must take class i - 1.
    for (u32 i = 1; i <= n; i++)
    {
        best[i][i] = best[i - 1][i - 1] + cost(i - 1, i - 1);
        used[i][i] = true;
    }
    for (u32 k = 2; k <= kDirectionClasses; k++)
    {
        // b stays below k because the diagonal is already set, and column 0 stays zero since
        // placing no ways costs nothing.
        for (u32 b = 1; b <= std::min(k - 1, n); b++)
        {
            const i32 free = best[k - 1][b];
            const i32 take = best[k - 1][b - 1] + cost(k - 1, b - 1);
            // The strict comparison leaves a tie with the lower class. One way costing 30, 10 and
            // 10 in the first three classes gives best values 30, 10, 10 and used true, true,
            // false, so it ends in class 1.
            used[k][b] = take < free;
            best[k][b] = used[k][b] ? take : free;
        }
    }
    // Starting from the highest class, the first one marked used for b ways belongs to the last of
    // them; the search goes on below it for the remaining b - 1.
    u32 b = n;
    for (u32 k = kDirectionClasses; k > 0 && b > 0; k--)
    {
        if (used[k][b])
        {
            classes[b - 1] = static_cast<u8>(k - 1);
            b--;
        }
    }
    return best[kDirectionClasses][n];
}

// Bearings grow counter-clockwise, so the negation makes turns to the right positive: travelling
// north with a branch to the east gives about 90. The result lies in -180..179.
i32 BranchAngle(CFixed bearing, CFixed travelBearing)
{
    static const CFixed kDegreesPerRadian = CFixed(180.0 / 3.14159265358979323846);
    const CFixed turn = NormalizeAngleSigned(-(bearing - travelBearing));
    return std::clamp((turn * kDegreesPerRadian).HighWord(), -180, 179);
}

// Needs context.a; B, the node, roads and the memos may be absent. It replaces the bearings, both
// counters, the travel bearing and the codes of the context.
void ComputeBranchBearings(JunctionContext& context, CRoadNetworkService* roads)
{
    const CLinkInfo& a = *context.a;
    const bool aAgainst = (a.flags & CLinkInfo::kReversedElement) != 0;
    const u32 nodeId = aAgainst ? a.startNode : a.endNode;
    const MapPoint nodePosition = context.node ? context.node->position : MapPoint{0x7FFFFFFF, 0x7FFFFFFF};

    // The way back along A: it leaves the node at A's end (or its start when
    // A is driven against it). The ways out are measured from its opposite,
    // the way A is driven into the node.
    CFixed backBearing;
    if (a.polyline.size() >= 2)
    {
        backBearing = EndBearing(context, a.polyline, /*atStart=*/aAgainst);
    }
    else if (a.polyline.size() == 1 && roads)
    {
        // One point: toward the node at A's other end, or toward the
        // junction node when that one lies on the point.
        const MapPoint point = a.polyline[0];
        std::unique_ptr<CNodeInfo> far = roads->GetNodeInfo(aAgainst ? a.endNode : a.startNode);
        bool known = far != nullptr;
        MapPoint toward = known ? far->position : MapPoint{};
        if (known && toward == point)
        {
            known = context.node != nullptr;
            toward = nodePosition;
        }
        // If neither position helps, backBearing keeps its default-constructed value, and the
        // travel bearing is derived from that.
        if (known)
            backBearing = ContextBearing(context, point, toward);
    }
    // Half a turn from the way back is the driving direction: if A runs east into the node, the
    // way back is pi, and pi + pi normalizes to 0, east.
    context.travelBearing = NormalizeAngleSigned(backBearing + kPi);

    context.bearings.clear();
    context.sameName = 0;
    context.sameAttribute = 0;
    auto consider = [&](const CLinkInfo& link, bool atStart) {
        if ((link.flags & CLinkInfo::kFlag8000) || link.direction == CLinkInfo::kNoDirection || link.polyline.empty() ||
            context.IsExcluded(link.requestedId))
            return;
        // A way out has to be drivable away from the node, so a one-way link is dropped when it
        // leads into it. This precedes the counting, so sameAttribute and sameName cover only
        // usable ways.
        if ((link.direction == CLinkInfo::kStartToEnd && !atStart) ||
            (link.direction == CLinkInfo::kEndToStart && atStart))
            return;
        if (link.roadAttribute == a.roadAttribute)
            context.sameAttribute++;
        if (link.name == a.name)
            context.sameName++;
        // A link with a single point has no direction of its own and is taken as going straight
        // on, with an angle of 0.
        const CFixed bearing =
            link.polyline.size() >= 2 ? EndBearing(context, link.polyline, atStart) : context.travelBearing;
        context.bearings.emplace_back(link.requestedId, bearing);
    };
    if (context.b)
        consider(*context.b, (context.b->flags & CLinkInfo::kReversedElement) == 0);
    for (const CLinkInfo& other : context.others)
        consider(other, LinkStartsAt(other, nodeId, nodePosition));

    ClassifyBranches(context.bearings, context.travelBearing, context.codes, context.classMemo);
}

// Same result as AssignDirectionClasses without the total cost. The count and all angles must
// match before a slot is reused; otherwise the slot is recomputed and overwritten.
void DirectionClassMemo::Get(std::span<const i32> sortedAngles, std::span<u8> classes)
{
    const size_t n = std::min<size_t>(sortedAngles.size(), kDirectionClasses);
    if (n == 0)
        return;
    if (m_entries.empty())
        m_entries.resize(size_t{1} << kBits);
    u64 key = n;
    for (size_t i = 0; i < n; i++)
        key = key * 0x9E3779B97F4A7C15ull + static_cast<u32>(sortedAngles[i]);
    Entry& e = m_entries[(key * 0xC2B2AE3D27D4EB4Full) >> (64 - kBits)];
    if (e.count == n && std::equal(sortedAngles.begin(), sortedAngles.begin() + static_cast<std::ptrdiff_t>(n),
                                   e.angles.begin()))
    {
        std::copy_n(e.classes.begin(), n, classes.begin());
        return;
    }
    AssignDirectionClasses(sortedAngles.first(n), classes);
    std::copy_n(sortedAngles.begin(), n, e.angles.begin());
    std::copy_n(classes.begin(), n, e.classes.begin());
    e.count = static_cast<u8>(n);
}

void ClassifyBranches(const LinkValues<CFixed>& bearings, CFixed travelBearing, LinkValues<i32>& codes,
                      DirectionClassMemo* memo)
{
    codes.clear();
    struct Way
    {
        i32 angle;
        u32 id;
    };
    // Junctions have a handful of ways: on the stack unless there are many.
    constexpr size_t kLocalWays = 16;
    std::array<Way, kLocalWays> local;
    std::vector<Way> many;
    Way* ways = local.data();
    if (bearings.size() > kLocalWays)
    {
        many.resize(bearings.size());
        ways = many.data();
    }
    const size_t count = bearings.size();
    for (size_t i = 0; i < count; i++)
        ways[i] = Way{BranchAngle(bearings[i].second, travelBearing), bearings[i].first};
    // The id breaks ties between equal angles, so the codes do not depend on the order in which
    // the links were listed.
    std::sort(ways, ways + count,
              [](const Way& x, const Way& y) { return x.angle != y.angle ? x.angle < y.angle : x.id < y.id; });
    // Ways beyond the number of classes, those with the largest angles, get no code at all, so a
    // lookup by id in codes can come up empty.
    const size_t n = std::min<size_t>(count, kDirectionClasses);
    std::array<i32, kDirectionClasses> angles{};
    std::array<u8, kDirectionClasses> classes{};
    for (size_t i = 0; i < n; i++)
        angles[i] = ways[i].angle;
    if (memo)
        memo->Get(std::span<const i32>(angles.data(), n), classes);
    else
        AssignDirectionClasses(std::span<const i32>(angles.data(), n), classes);
    // Class 3 becomes code 0; lower classes give negative codes and higher ones positive.
    for (size_t i = 0; i < n; i++)
        codes.emplace_back(ways[i].id, static_cast<i32>(classes[i]) - 3);
}

// When no way is straight on and exactly one has code 1 or -1, that one becomes 0: codes -2, 1, 3
// turn into -2, 0, 3, while -1, 1 stay as they are.
void PromoteSoleSharpCode(LinkValues<i32>& codes)
{
    i32* sole = nullptr;
    u32 slight = 0;
    for (auto& [id, code] : codes)
    {
        if (code == 0)
            return;
        if (code == 1 || code == -1)
        {
            slight++;
            sole = &code;
        }
    }
    if (slight == 1)
        *sole = 0;
}

// Acts only with exactly one code 0 and one code 1 or -1. If their bearings are too close, the
// straight way moves to the other side of the slight one: 0 and 1 become -1 and 1. That code is
// sure to be free, because a second slight code would have ended the function. On the same codes
// this and PromoteSoleSharpCode never both make a change, whichever runs first.
void SplitCloseSharpCodes(JunctionContext& context)
{
    std::pair<u32, i32>* slight = nullptr;
    std::pair<u32, i32>* straight = nullptr;
    u32 slightCount = 0;
    u32 straightCount = 0;
    for (auto& entry : context.codes)
    {
        if (entry.second == 1 || entry.second == -1)
        {
            slight = &entry;
            slightCount++;
        }
        else if (entry.second == 0)
        {
            straight = &entry;
            straightCount++;
        }
    }
    if (slightCount != 1 || straightCount != 1)
        return;
    const CFixed* slightBearing = FindLinkValue(context.bearings, slight->first);
    const CFixed* straightBearing = FindLinkValue(context.bearings, straight->first);
    const CLinkInfo* straightLink = FindContextLink(context, straight->first);
    // The limits are in radians, about 34 degrees at a fork and 23 elsewhere.
    const CFixed limit = CFixed(context.fork ? 0.6 : 0.4);
    const bool close = slightBearing && straightBearing && AbsAngleDifference(*slightBearing, *straightBearing) < limit;
    // The link flag forces the split even when the bearings are far apart or missing.
    if (close || (straightLink && (straightLink->flags & CLinkInfo::kFlag0001WithKind)))
        straight->second = -slight->second;
}
} // namespace navcon
