/*
 * Places addresses on the links of their streets and returns one set per street, in the order of
 * the input streets. The links and their points are gathered first, together with an index from
 * name to streets. The pass over the addresses then puts each explicit number on its nearest link
 * and also notes the numbered nodes, which the interpolation pass needs, so it has to run before
 * it. The ranges grow in the work lists and are moved into the sets at the end, where the
 * crossings are added from the nodes that streets share.
 */
#include "tools/mapc/house_number_build.h"

#include "tools/mapc/geometry.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>

namespace
{
// 500 m in the local metric's units (1e-7 degrees of latitude).
constexpr double kHouseNumberReach = 500.0 / 111320.0 * 1e7;

// A link of a street with its points from start to end.
struct StreetLink
{
    uint32_t id = 0;
    std::vector<OsmPosition> points;
};

// Where a point meets a link: its squared distance, the segment and where on it.
struct LinkHit
{
    uint32_t street = 0;
    uint32_t link = 0; // index into the street's links
    uint32_t segment = 0;
    double t = 0;
    double squared = std::numeric_limits<double>::max();

    // The largest double stands for no hit, so a default LinkHit doubles as the answer "nothing
    // near".
    bool Found() const { return squared < std::numeric_limits<double>::max(); }
    // Counted in segments, not in metres: segment 2 with t 0.25 gives 2.25. Two hits can be
    // compared this way only on the same link.
    double Along() const { return segment + t; }
};

// The street's pieces of work: its links and the ranges made for each.
struct StreetWork
{
    std::vector<StreetLink> links;
    // Runs parallel to links: ranges[i] belongs to links[i].
    std::vector<std::vector<HouseNumberRange>> ranges; // per link
};

void SetPosition(const OsmPosition& p, i32& latitude, i32& longitude)
{
    const MapPoint m = ToMapUnits(p);
    latitude = m.y;
    longitude = m.x;
}

// The point of the link nearest p.
void Measure(const LocalMetric& metric, const OsmPosition& p, uint32_t street, uint32_t link,
             const StreetLink& points, LinkHit& best)
{
    // Written as i + 1 so that a link without points or with a single one has no segments; size()
    // - 1 would wrap round on an empty list.
    for (uint32_t i = 0; i + 1 < points.points.size(); i++)
    {
        double t = 0;
        const double d = metric.SegmentSquared(p, points.points[i], points.points[i + 1], t);
        // The best hit is carried from call to call, so calling this for several links finds the
        // minimum over them all. On a tie the earlier segment stays.
        if (d < best.squared)
            best = LinkHit{street, link, i, t, d};
    }
}

// The nearest link, within reach, of the streets of that name.
LinkHit Nearest(const std::vector<StreetWork>& work, const std::vector<uint32_t>& streets, const OsmPosition& p)
{
    // One metric around p serves all the links, which keeps their squared distances comparable.
    const LocalMetric metric(p);
    LinkHit best;
    for (uint32_t s : streets)
        for (uint32_t l = 0; l < work[s].links.size(); l++)
            Measure(metric, p, s, l, work[s].links[l], best);
    // Both sides are squared, which saves a root; the reach itself is about 44916 units.
    if (best.Found() && best.squared > kHouseNumberReach * kHouseNumberReach)
        return LinkHit();
    return best;
}

// The range of the link whose side (1 or 2) is still free, made when none is.
HouseNumberRange& RangeWithFreeSide(std::vector<HouseNumberRange>& ranges, uint32_t linkId, int side)
{
    // A side counts as free while its first number is negative. A left and a right piece can
    // therefore share one range, while a second left piece makes another. The returned reference
    // points into the vector and is good only until the next range is added.
    for (HouseNumberRange& r : ranges)
    {
        if ((side == 1 ? r.side1 : r.side2).first < 0)
            return r;
    }
    ranges.emplace_back();
    ranges.back().linkId = linkId;
    return ranges.back();
}

// Matches the exact text; 0 for any other kind tells the caller to skip the way.
u8 SchemeOf(const std::u16string& kind)
{
    if (kind == u"odd")
        return 2;
    if (kind == u"even")
        return 3;
    if (kind == u"all")
        return 4;
    return 0;
}

// The mean of the points from..to, both included, not the halfway point by length: closely set
// points pull it towards them. Needs from <= to, or the count could be zero.
OsmPosition Middle(const std::vector<OsmPosition>& points, size_t from, size_t to)
{
    // Two longitudes near 180 degrees, 1.8e9 each, already overflow 32 bits, hence the 64-bit
    // sums.
    int64_t lat = 0, lon = 0;
    for (size_t i = from; i <= to; i++)
    {
        lat += points[i].lat;
        lon += points[i].lon;
    }
    const int64_t n = static_cast<int64_t>(to - from + 1);
    return OsmPosition{static_cast<int32_t>(lon / n), static_cast<int32_t>(lat / n)};
}
} // namespace

HouseNumber ParseHouseNumber(const std::u16string& text)
{
    HouseNumber h;
    // Nine digits reach at most 999999999, which fits 32 bits; ten might not. Leading zeros are
    // lost, so "007" becomes 7.
    const bool plain = !text.empty() && text.size() <= 9 &&
                       std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (plain)
    {
        // The number is negative until set, so it starts again from zero here: "42" goes 0, 4, 42.
        h.number = 0;
        for (char16_t c : text)
            h.number = h.number * 10 + (c - u'0');
    }
    else
    {
        h.text = CStr(text.c_str());
    }
    return h;
}

std::vector<HouseNumberSet> BuildHouseNumberSets(const OsmModel& model, const NetworkPlan& plan,
                                                 const std::vector<StreetRoads>& streets,
                                                 HouseNumberBuildStats& stats)
{
    stats = HouseNumberBuildStats();
    std::vector<StreetWork> work(streets.size());
    std::map<std::u16string, std::vector<uint32_t>> byName;
    for (uint32_t s = 0; s < streets.size(); s++)
    {
        // Several streets may bear the same name. All of them are candidates for an address, and
        // the nearest link decides between them.
        byName[streets[s].name].push_back(s);
        for (uint32_t r : streets[s].roads)
        {
            const OsmRoad& road = model.roads[r];
            for (uint32_t l : plan.roadLinks[r])
            {
                const PlannedLink& planned = plan.links[l];
                StreetLink link;
                link.id = planned.id;
                // Both first and last belong to the link, so its points run in the direction of
                // the road's nodes.
                for (uint32_t i = planned.first; i <= planned.last && i < road.nodes.size(); i++)
                    link.points.push_back(model.nodes[road.nodes[i]].pos);
                work[s].links.push_back(std::move(link));
            }
        }
        // Sized once all the links of the street are in, so that both lists match by index.
        work[s].ranges.resize(work[s].links.size());
    }
    auto candidates = [&byName](const std::u16string& name) -> const std::vector<uint32_t>* {
        const auto it = byName.find(name);
        return it == byName.end() ? nullptr : &it->second;
    };

    // Explicit numbers on the nearest link of their street.
    std::unordered_map<int64_t, const OsmAddress*> numberedNodes;
    for (const OsmAddress& a : model.addresses)
    {
        if (a.houseNumber.empty() || a.street.empty())
            continue;
        // Noted before a link is looked for: a numbered node whose street has no link within reach
        // can still end an interpolated piece.
        if (a.nodeId != 0)
            numberedNodes[a.nodeId] = &a;
        const std::vector<uint32_t>* named = candidates(a.street);
        const LinkHit hit = named ? Nearest(work, *named, a.pos) : LinkHit();
        if (!hit.Found())
            continue;
        std::vector<HouseNumberRange>& ranges = work[hit.street].ranges[hit.link];
        // All explicit numbers of a link gather in its first range, whose sides may be filled by
        // interpolation later. With an empty list the side asked for makes no difference.
        if (ranges.empty())
            RangeWithFreeSide(ranges, work[hit.street].links[hit.link].id, 1);
        HouseNumber h = ParseHouseNumber(a.houseNumber);
        SetPosition(a.pos, h.latitude, h.longitude);
        ranges.front().numbers.push_back(std::move(h));
        stats.numbers++;
    }

    // Interpolated sides between the numbered nodes of each way.
    for (const OsmInterpolation& way : model.interpolations)
    {
        const u8 scheme = SchemeOf(way.kind);
        if (scheme == 0)
            continue;
        // One past the last index means that no number has been met yet, which keeps the test from
        // < i false until there is a start.
        size_t from = way.nodeIds.size();
        HouseNumber fromNumber;
        const OsmAddress* fromAddress = nullptr;
        for (size_t i = 0; i < way.nodeIds.size() && i < way.points.size(); i++)
        {
            const auto tagged = numberedNodes.find(way.nodeIds[i]);
            if (tagged == numberedNodes.end())
                continue;
            const HouseNumber number = ParseHouseNumber(tagged->second->houseNumber);
            // Nodes with text numbers are passed over and do not end a piece: 1, "3a", 7 gives one
            // piece from 1 to 7.
            if (number.number < 0)
                continue;
            if (from < i && number.number != fromNumber.number)
            {
                // The way's own street goes first, then that of the piece's starting address. That
                // address is set whenever from < i holds, as both are assigned together.
                const std::u16string& street = !way.street.empty() ? way.street : fromAddress->street;
                const std::vector<uint32_t>* named = candidates(street);
                // The middle alone picks the link and the side, so the whole piece goes to one
                // link even when it runs past several.
                const OsmPosition middle = Middle(way.points, from, i);
                const LinkHit hit = named ? Nearest(work, *named, middle) : LinkHit();
                if (hit.Found())
                {
                    const StreetLink& link = work[hit.street].links[hit.link];
                    const LocalMetric metric(middle);
                    const int side =
                        metric.Side(middle, link.points[hit.segment], link.points[hit.segment + 1]) >= 0 ? 1 : 2;
                    // First and last in the link's direction.
                    LinkHit start, end;
                    // Each end is measured from a fresh hit against the chosen link only and
                    // without the reach limit, because just the order of the two along the link
                    // matters.
                    Measure(metric, way.points[from], hit.street, hit.link, link, start);
                    Measure(metric, way.points[i], hit.street, hit.link, link, end);
                    const bool forward = start.Along() <= end.Along();
                    HouseNumberRange& range =
                        RangeWithFreeSide(work[hit.street].ranges[hit.link], link.id, side);
                    HouseNumberSide& s = side == 1 ? range.side1 : range.side2;
                    // With 1 at 2.5 along the link and 9 at 0.5, forward is false and the side
                    // runs from 9 to 1.
                    s.first = forward ? fromNumber.number : number.number;
                    s.last = forward ? number.number : fromNumber.number;
                    s.scheme = scheme;
                    stats.sides++;
                }
            }
            // The end of one piece starts the next, also when no side was made: 1, 9, 15 gives 1
            // to 9 and 9 to 15.
            from = i;
            fromNumber = number;
            fromAddress = tagged->second;
        }
    }

    // Crossings: nodes shared by roads of differently named streets.
    std::unordered_map<uint32_t, std::vector<uint32_t>> streetsAtNode;
    for (uint32_t s = 0; s < streets.size(); s++)
    {
        for (uint32_t r : streets[s].roads)
        {
            for (uint32_t node : model.roads[r].nodes)
            {
                std::vector<uint32_t>& at = streetsAtNode[node];
                // A street is listed once per node, however many of its roads pass there. The
                // lists come out in ascending street order.
                if (std::find(at.begin(), at.end(), s) == at.end())
                    at.push_back(s);
            }
        }
    }
    std::vector<HouseNumberSet> sets(streets.size());
    for (uint32_t s = 0; s < streets.size(); s++)
    {
        HouseNumberSet& set = sets[s];
        for (std::vector<HouseNumberRange>& ranges : work[s].ranges)
            for (HouseNumberRange& r : ranges)
                set.ranges.push_back(std::move(r));
        std::vector<uint32_t> seen;
        for (uint32_t r : streets[s].roads)
        {
            for (uint32_t node : model.roads[r].nodes)
            {
                const std::vector<uint32_t>& at = streetsAtNode[node];
                // A list of one holds only this street. The seen nodes stop a second crossing
                // where two roads of the street share a node.
                if (at.size() < 2 || std::find(seen.begin(), seen.end(), node) != seen.end())
                    continue;
                StreetCrossing crossing;
                uint32_t others = 0;
                for (uint32_t other : at)
                {
                    // Names are compared, not indices, so two streets of the same name that meet
                    // make no crossing. From the fourth other street on, the rest are dropped.
                    if (others < 3 && streets[other].name != streets[s].name)
                        crossing.streets[others++] = static_cast<i32>(other);
                }
                if (others == 0)
                    continue;
                seen.push_back(node);
                SetPosition(model.nodes[node].pos, crossing.latitude, crossing.longitude);
                set.crossings.push_back(crossing);
                // Counted once per street: a node where two differently named streets meet adds
                // two.
                stats.crossings++;
            }
        }
    }
    return sets;
}
