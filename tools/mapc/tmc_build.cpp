/*
 * Joins the links of named roads into chains, numbers the locations along them and writes both a
 * binary location file and a text list. WriteTmcLocations groups links by road key, lets
 * MakeChains turn each group into paths, then picks the stops of each path and numbers them from
 * one running counter. WriteDirection runs only after all chains are numbered, once per direction,
 * so both passes and the list share the same codes.
 */
#include "tools/mapc/tmc_build.h"

#include "core/text_convert.h"
#include "mapdata/shape_format.h"
#include "traffic/tmc_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

namespace
{
struct ChainStep
{
    uint32_t link = 0;  // index into plan.links
    bool forward = true; // travelled from its start node to its end node
};

// nodes[i] and nodes[i + 1] bound steps[i], while stops, codes and junctions run in parallel.
// Three links with a junction after the first give 4 nodes and the stops {0, 1, 3}. Both ends are
// stops, so a finished chain has at least two.
struct Chain
{
    std::vector<uint32_t> nodes; // model nodes, one more than steps
    std::vector<ChainStep> steps;
    std::vector<size_t> stops;   // indices into nodes that are locations
    std::vector<uint16_t> codes; // their codes
    std::u16string road;
    std::vector<std::u16string> junctions; // per stop
};

std::string Utf8Of(const std::u16string& text)
{
    return WideToUtf8String(CStr(text.c_str()));
}

// Roads with equal keys are chained together. A road without a name goes by its ref, and one with
// neither gets an empty key, which Chained refuses.
std::u16string RoadKey(const OsmRoad& road)
{
    return road.name.native.empty() ? road.name.ref : road.name.native;
}

uint16_t ClassOf(const OsmRoad& road)
{
    return road.roadClass & kRoadClassMask;
}

bool Chained(const OsmRoad& road)
{
    return road.drivable && !road.connector && ClassOf(road) <= kRoadSecondary && !RoadKey(road).empty();
}

// The heading (radians) in which a link leaves a node.
double Heading(const OsmModel& model, const NetworkPlan& plan, uint32_t link, uint32_t node)
{
    // p.first and p.last are positions in road.nodes. Only the segment next to the node counts, so
    // a bend further along the link has no effect. The link must span at least two nodes, which
    // MakeChains ensures before calling.
    const PlannedLink& p = plan.links[link];
    const OsmRoad& road = model.roads[p.road];
    const bool forward = p.start == node;
    const uint32_t from = road.nodes[forward ? p.first : p.last];
    const uint32_t next = road.nodes[forward ? p.first + 1 : p.last - 1];
    const OsmPosition& a = model.nodes[from].pos;
    const OsmPosition& b = model.nodes[next].pos;
    return std::atan2(static_cast<double>(b.lat - a.lat), static_cast<double>(b.lon - a.lon) * 0.61);
}

// The chains of one road's links: paths that go on at each node with the
// road's unused link that turns least (less than 60 degrees); a chain starts
// at a road end, else anywhere.
std::vector<Chain> MakeChains(const OsmModel& model, const NetworkPlan& plan, const std::vector<uint32_t>& links)
{
    constexpr double kPi = 3.14159265358979323846;
    std::map<uint32_t, std::vector<uint32_t>> atNode;
    for (uint32_t l : links)
    {
        // Without a second node such a link has no heading, and Heading would step outside its
        // range.
        if (plan.links[l].last <= plan.links[l].first)
            continue;
        atNode[plan.links[l].start].push_back(l);
        // A link that returns to its own node is listed once, so it does not look like two links
        // there.
        if (plan.links[l].end != plan.links[l].start)
            atNode[plan.links[l].end].push_back(l);
    }
    std::set<uint32_t> used;
    std::vector<Chain> chains;
    auto walk = [&](uint32_t node, uint32_t first) {
        Chain c;
        c.nodes.push_back(node);
        uint32_t link = first;
        for (;;)
        {
            // Each round uses up one link, so the walk ends even on a ring.
            used.insert(link);
            const PlannedLink& p = plan.links[link];
            const bool forward = p.start == node;
            node = forward ? p.end : p.start;
            c.steps.push_back(ChainStep{link, forward});
            c.nodes.push_back(node);
            // Arriving heading: the reverse of the way the link leaves this node.
            const double arriving = Heading(model, plan, link, node) + kPi;
            // best holds the link index plus one, which leaves 0 free to mean that no link was
            // found; 0 is itself a valid link index.
            uint32_t best = 0;
            double bestTurn = kPi / 3;
            for (uint32_t other : atNode[node])
            {
                if (used.count(other))
                    continue;
                // remainder folds the difference into -pi to pi. A link travelled due east has
                // heading pi when seen back from its end, so arriving is 2 pi; a link going on at
                // 0.1 differs by 0.1 - 2 pi, which folds to 0.1, a turn of about 6 degrees.
                double turn = std::fabs(std::remainder(Heading(model, plan, other, node) - arriving, 2 * kPi));
                if (turn < bestTurn)
                {
                    bestTurn = turn;
                    best = other + 1;
                }
            }
            if (best == 0)
                break;
            link = best - 1;
        }
        chains.push_back(std::move(c));
    };
    // Free ends come first, so that an open road is not cut where a walk happens to begin. The
    // used test skips the far end of a chain already walked.
    for (const auto& [node, here] : atNode)
        if (here.size() == 1 && !used.count(here[0]))
            walk(node, here[0]);
    // Links that no walk from a free end has reached, such as those of a ring, start here; a ring
    // begins at its lowest node index.
    for (const auto& [node, here] : atNode)
        for (uint32_t l : here)
            if (!used.count(l))
                walk(node, l);
    return chains;
}

// Needs a chain with at least two stops. The first location's entry stands at the head of the
// chain; the others follow after the chain's end and point back to the positions kept in entryAt,
// which is indexed by stop number, not by travel order.
void WriteDirection(TmcLocationFileWriter& w, const NetworkPlan& plan, const Chain& c, bool along, TmcBuildStats& stats)
{
    const size_t n = c.stops.size();
    std::vector<uint32_t> entryAt(n, 0);
    // Stops in travel order.
    auto stop = [&](size_t k) { return along ? k : n - 1 - k; };
    w.Location(c.codes[stop(0)]);
    for (size_t k = 0; k + 1 < n; k++)
    {
        entryAt[stop(k)] = w.Position();
        const size_t from = c.stops[stop(k)], to = c.stops[stop(k + 1)];
        if (along)
        {
            for (size_t s = from; s < to; s++)
                w.Link(plan.links[c.steps[s].link].id, c.steps[s].forward ? 0 : 1);
        }
        else
        {
            // Step s - 1 lies between nodes s - 1 and s, so going from node 5 back to node 3
            // writes steps 4 and 3, with the side byte opposite to that of the pass along the
            // chain.
            for (size_t s = from; s > to; s--)
                w.Link(plan.links[c.steps[s - 1].link].id, c.steps[s - 1].forward ? 1 : 0);
        }
        stats.links += static_cast<uint32_t>(along ? to - from : from - to);
        w.Step(c.codes[stop(k + 1)]);
    }
    // No links follow the last location, so its entry refers to the spot just before the end mark.
    entryAt[stop(n - 1)] = w.Position();
    w.ChainEnd();
    for (size_t k = 1; k < n; k++)
    {
        w.Location(c.codes[stop(k)]);
        w.BackReference(entryAt[stop(k)]);
    }
}
}

bool ParseTmcKey(const std::string& text, TmcBuildOptions& out)
{
    unsigned cc = 0, table = 0;
    char tail = 0;
    // The extra %c catches trailing text: "13:1" converts two values, "13:1x" three and "13:" one,
    // and only two are accepted. out stays untouched on failure.
    if (std::sscanf(text.c_str(), "%u:%u%c", &cc, &table, &tail) != 2 || cc > 255 || table > 63)
        return false;
    out.enabled = true;
    out.countryCode = static_cast<uint8_t>(cc);
    out.tableNumber = static_cast<uint8_t>(table);
    return true;
}

bool WriteTmcLocations(const OsmModel& model, const NetworkPlan& plan, const TmcBuildOptions& options,
                       const std::string& datPath, const std::string& listPath, TmcBuildStats& stats,
                       std::string& error)
{
    stats = TmcBuildStats();
    // The roads of tertiary class or above at each node, for the junctions.
    std::map<uint32_t, std::vector<uint32_t>> roadsAt;
    std::map<std::u16string, std::vector<uint32_t>> named; // name → links of its roads, in road order
    for (uint32_t r = 0; r < model.roads.size(); r++)
    {
        const OsmRoad& road = model.roads[r];
        // Tertiary and unnamed roads pass here although they are not chained, because they still
        // make a junction on a chained road.
        if (!road.drivable || ClassOf(road) > kRoadTertiary || r >= plan.roadLinks.size())
            continue;
        for (uint32_t node : road.nodes)
            roadsAt[node].push_back(r);
        if (Chained(road))
        {
            std::vector<uint32_t>& links = named[RoadKey(road)];
            links.insert(links.end(), plan.roadLinks[r].begin(), plan.roadLinks[r].end());
        }
    }
    std::vector<Chain> all;
    uint32_t code = 0;
    for (const auto& [name, links] : named)
    {
        stats.roads++;
        for (Chain& c : MakeChains(model, plan, links))
        {
            c.road = name;
            for (size_t i = 0; i < c.nodes.size(); i++)
            {
                std::u16string junction;
                // The first road in model order with a different key names the junction. An
                // unnamed one gives "-", since an empty text would mean that there is no junction
                // and an inner node would be skipped.
                for (uint32_t r : roadsAt[c.nodes[i]])
                {
                    const std::u16string key = RoadKey(model.roads[r]);
                    if (key != name)
                    {
                        junction = key.empty() ? u"-" : key;
                        break;
                    }
                }
                const bool end = i == 0 || i + 1 == c.nodes.size();
                if (!end && junction.empty())
                    continue;
                // Tested before the increment, so 65535 is the last code given out. Neither output
                // file has been opened yet when this fails.
                if (code >= 0xFFFF)
                {
                    error = "the location table holds at most 65535 locations";
                    return false;
                }
                c.stops.push_back(i);
                c.codes.push_back(static_cast<uint16_t>(++code));
                c.junctions.push_back(junction);
            }
            all.push_back(std::move(c));
        }
    }
    stats.chains = static_cast<uint32_t>(all.size());
    stats.locations = code;

    TmcLocationFileWriter w;
    w.BeginTable(TmcTableKey(options.countryCode, options.tableNumber));
    for (int direction : {1, 0})
    {
        w.Direction(direction);
        for (const Chain& c : all)
            WriteDirection(w, plan, c, direction == 1, stats);
    }
    const std::string bytes = w.Finish();
    std::ofstream dat(datPath, std::ios::binary | std::ios::trunc);
    dat.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers opening and
    // writing.
    if (!dat.flush())
    {
        error = "cannot write " + datPath;
        return false;
    }

    std::ofstream list(listPath, std::ios::binary | std::ios::trunc);
    list << "# code|road|junction road|latitude|longitude|next code against the chain|next code along it\n";
    for (const Chain& c : all)
    {
        for (size_t k = 0; k < c.stops.size(); k++)
        {
            // The stop is an index into the chain's nodes, which hold model node indices.
            // Positions are whole numbers of 1e-7 degree: 521234567 prints as 52.123457.
            const OsmPosition& p = model.nodes[c.nodes[c.stops[k]]].pos;
            char coords[64];
            std::snprintf(coords, sizeof coords, "%.6f|%.6f", p.lat / 1e7, p.lon / 1e7);
            // Codes start at 1, so 0 is free to mean no neighbour. In a chain with codes 7, 8 and
            // 9, the line of 7 ends in "0|8".
            list << c.codes[k] << '|' << Utf8Of(c.road) << '|' << Utf8Of(c.junctions[k]) << '|' << coords
                 << '|' << (k > 0 ? c.codes[k - 1] : 0) << '|' << (k + 1 < c.stops.size() ? c.codes[k + 1] : 0)
                 << '\n';
        }
    }
    if (!list.flush())
    {
        error = "cannot write " + listPath;
        return false;
    }
    return true;
}
