/*
 * Turns the drivable roads of an OSM model into a numbered network plan, then writes one region's
 * network file and lists its border pairs from that plan. PlanNetwork must run first and succeed:
 * it fixes the order of cells, nodes and links, and the ids follow from that order. Later steps
 * may fill in shape ids and forbidden sequences, but reordering a cell's nodes or links afterwards
 * would break the ids. WriteNetworkRegion and BorderNodePairs only read the plan, one region per
 * call, and both get node ids through NetworkPlan::NodeId.
 */
#include "tools/mapc/network_plan.h"

#include "mapdata/network_format.h"
#include "tools/mapc/geometry.h"
#include "tools/mapc/link_attributes.h"
#include "tools/mapc/planner_graph.h"
#include "tools/mapwrite/network_writer.h"
#include "tools/mapwrite/region_numbering.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace
{
// Cell limits of the format: u16 local indices and list positions, u8 list
// lengths, and a value area addressed by u16 word indices (one shape id and
// a block of four values per link).
constexpr uint32_t kMaxNodeLinks = 255;
// With the one shape id and four values per link named above, this is 65535 / 5 = 13107 links.
constexpr uint32_t kMaxCellLinks = 65535 / (1 + kLinkValueCount);

// Cuts each UTF-16 unit to one char, which keeps ASCII stems as they are. Used here for error
// texts only.
std::string Narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}
}

// Each cell owns a block of stride ids, so with firstId 1000, stride 300, relative 2 and local 5
// the id is 1605. Links are numbered by the same formula, so a node and a link may share a number.
// The cell's relative number and the region's stride must be set before the call.
uint32_t NetworkPlan::NodeId(uint32_t cell, uint16_t local) const
{
    const PlannedCell& c = cells[cell];
    const PlannedRegion& r = regions[c.region];
    return r.target.firstId + c.relative * r.stride + local;
}

// Fails with a text in error when the data cannot be laid out within the limits; the plan is then
// left half filled and must not be used. Every drivable road must have at least one node.
bool PlanNetwork(const OsmModel& model, const std::vector<RegionTarget>& regions, const NetworkLimits& limits,
                 NetworkPlan& plan, std::string& error)
{
    plan = NetworkPlan();
    if (regions.empty())
    {
        error = "no region to write";
        return false;
    }
    const size_t nodeCount = model.nodes.size();

    // Junctions: way ends and nodes that several drivable roads (or one road
    // twice) pass.
    std::vector<uint8_t> uses(nodeCount, 0);
    std::vector<bool> junction(nodeCount, false);
    for (const OsmRoad& road : model.roads)
    {
        if (!road.drivable)
            continue;
        // The count stops at 2, which is all the junction test needs; a plain uint8_t count would
        // wrap to 0 after 256 passes.
        for (uint32_t n : road.nodes)
            uses[n] = static_cast<uint8_t>(std::min(uses[n] + 1, 2));
        junction[road.nodes.front()] = true;
        junction[road.nodes.back()] = true;
    }
    for (size_t n = 0; n < nodeCount; n++)
        if (uses[n] >= 2)
            junction[n] = true;
    // A piece of road that returns to its start (a closed way, a loop) is
    // cut once more in its middle: a link joins two different nodes.
    for (const OsmRoad& road : model.roads)
    {
        if (!road.drivable)
            continue;
        size_t first = 0;
        for (size_t i = 1; i < road.nodes.size(); i++)
        {
            if (!junction[road.nodes[i]])
                continue;
            // For a closed way A B C D A, first is 0 and i is 4, so C at position 2 becomes a
            // junction and the links are A-B-C and C-D-A. The middle node lies between two
            // junctions and so has a use count of 1: no other road passes it, and marking it cuts
            // nothing else.
            if (road.nodes[i] == road.nodes[first] && i - first >= 2)
                junction[road.nodes[(first + i) / 2]] = true;
            first = i;
        }
    }

    // Links, in way order.
    plan.roadLinks.resize(model.roads.size());
    for (uint32_t r = 0; r < model.roads.size(); r++)
    {
        const OsmRoad& road = model.roads[r];
        if (!road.drivable)
            continue;
        // Neighbouring links share their junction: junctions at positions 0, 2 and 5 give the
        // links 0..2 and 2..5. A road's last node is a junction, so no tail is left over.
        uint32_t first = 0;
        std::vector<OsmPosition> line{model.nodes[road.nodes[0]].pos};
        for (uint32_t i = 1; i < road.nodes.size(); i++)
        {
            line.push_back(model.nodes[road.nodes[i]].pos);
            if (!junction[road.nodes[i]])
                continue;
            PlannedLink link;
            link.road = r;
            link.first = first;
            link.last = i;
            link.start = road.nodes[first];
            link.end = road.nodes[i];
            link.metres = LineMetres(line);
            plan.roadLinks[r].push_back(static_cast<uint32_t>(plan.links.size()));
            plan.links.push_back(link);
            first = i;
            // The next link's line starts at the junction just reached; without this point its
            // length would miss the first segment.
            line = {line.back()};
        }
    }
    if (plan.links.empty())
    {
        error = "no drivable road: the data set would have no road network";
        return false;
    }

    // Cells over the junction nodes, weighed by the links that start there.
    std::vector<uint32_t> graphNodes;
    // Maps a model node to its place in graphNodes, the numbering the split works with; kNoCell
    // marks nodes that are no junction.
    std::vector<uint32_t> graphIndex(nodeCount, NetworkPlan::kNoCell);
    for (uint32_t n = 0; n < nodeCount; n++)
    {
        if (junction[n] && uses[n] > 0)
        {
            graphIndex[n] = static_cast<uint32_t>(graphNodes.size());
            graphNodes.push_back(n);
        }
    }
    std::vector<MapPoint> positions;
    positions.reserve(graphNodes.size());
    for (uint32_t n : graphNodes)
        positions.push_back(ToMapUnits(model.nodes[n].pos));
    // Links weigh on their start node alone because a link is stored in that node's cell. A node
    // where links only end weighs 0.
    std::vector<uint64_t> outgoing(graphNodes.size(), 0);
    for (const PlannedLink& link : plan.links)
        outgoing[graphIndex[link.start]]++;
    // The caller's limits are capped by the format. Border copies are not known to the split, so
    // the node count is checked again once they are added.
    const uint32_t cellLinks = std::min(limits.maxCellLinks, kMaxCellLinks);
    plan.split.Build(positions, outgoing, std::min<uint32_t>(limits.maxCellNodes, 0xFFFF), cellLinks);
    const auto& leaves = plan.split.Leaves();
    if (leaves.size() < regions.size())
    {
        error = "the data is too small to share among " + std::to_string(regions.size()) + " regions";
        return false;
    }

    // Regions take runs of cells of about equal node counts.
    plan.cells.resize(leaves.size());
    plan.nodeCell.assign(nodeCount, NetworkPlan::kNoCell);
    plan.nodeLocal.assign(nodeCount, 0);
    size_t done = 0;
    uint32_t region = 0;
    uint32_t inRegion = 0;
    for (uint32_t c = 0; c < leaves.size(); c++)
    {
        // Next region once this one has its share, or when every cell left
        // is needed to give each remaining region one.
        const size_t cellsLeft = leaves.size() - c;
        // With 2 regions and 100 nodes in cells of 25, the second region starts at the third cell,
        // as 50 x 2 >= 1 x 100. The inRegion test gives every region at least one cell, and
        // because region only grows, a region's cells are consecutive, which WriteNetworkRegion
        // relies on.
        if (region + 1 < regions.size() && inRegion > 0 &&
            (done * regions.size() >= (region + 1) * graphNodes.size() || cellsLeft == regions.size() - region - 1))
        {
            region++;
            inRegion = 0;
        }
        inRegion++;
        PlannedCell& cell = plan.cells[c];
        cell.region = region;
        for (uint32_t g : leaves[c])
        {
            const uint32_t n = graphNodes[g];
            plan.nodeCell[n] = c;
            // A provisional index: it is set again once the inner nodes have been moved to the
            // front.
            plan.nodeLocal[n] = static_cast<uint16_t>(cell.nodes.size());
            cell.nodes.push_back(n);
        }
        cell.ownNodes = static_cast<uint32_t>(cell.nodes.size());
        done += leaves[c].size();
    }

    // Inner nodes first: a node that a link of another cell ends at is a
    // border node (that cell holds a copy of it).
    std::vector<bool> shared(nodeCount, false);
    // Only the end node is marked: the link lies in its start's cell, so it is the end that gets
    // copied.
    for (const PlannedLink& link : plan.links)
        if (plan.nodeCell[link.start] != plan.nodeCell[link.end])
            shared[link.end] = true;
    for (PlannedCell& cell : plan.cells)
    {
        const auto border = std::stable_partition(cell.nodes.begin(), cell.nodes.end(),
                                                  [&](uint32_t n) { return !shared[n]; });
        cell.innerNodes = static_cast<uint32_t>(border - cell.nodes.begin());
        for (uint32_t i = 0; i < cell.nodes.size(); i++)
            plan.nodeLocal[cell.nodes[i]] = static_cast<uint16_t>(i);
    }

    // Links by the cell of their start node; border copies of far ends.
    for (uint32_t l = 0; l < plan.links.size(); l++)
        plan.cells[plan.nodeCell[plan.links[l].start]].links.push_back(l);
    for (uint32_t c = 0; c < plan.cells.size(); c++)
    {
        PlannedCell& cell = plan.cells[c];
        // Puts the links that start at one node side by side. The position after this sort becomes
        // the link's local index and so part of its id.
        std::stable_sort(cell.links.begin(), cell.links.end(), [&](uint32_t a, uint32_t b) {
            return plan.nodeLocal[plan.links[a].start] < plan.nodeLocal[plan.links[b].start];
        });
        // Several links ending at the same foreign node share one copy.
        std::map<uint32_t, uint16_t> copies;
        std::vector<uint32_t> degree(cell.nodes.size(), 0);
        for (uint32_t k = 0; k < cell.links.size(); k++)
        {
            PlannedLink& link = plan.links[cell.links[k]];
            link.cell = c;
            link.local = static_cast<uint16_t>(k);
            uint16_t endLocal = plan.nodeLocal[link.end];
            if (plan.nodeCell[link.end] != c)
            {
                // The cast may cut the index in an oversized cell, but the size check after this
                // loop then rejects the plan.
                const auto [it, added] = copies.emplace(link.end, static_cast<uint16_t>(cell.nodes.size()));
                if (added)
                {
                    cell.nodes.push_back(link.end);
                    degree.push_back(0);
                }
                endLocal = it->second;
            }
            // Counts links as WriteNetworkRegion will list them, at both ends but once if the ends
            // are the same, so the limit test below holds for the lists written.
            degree[plan.nodeLocal[link.start]]++;
            if (endLocal != plan.nodeLocal[link.start])
                degree[endLocal]++;
        }
        if (cell.nodes.size() > 0xFFFF || cell.links.size() > kMaxCellLinks)
        {
            error = "a cell holds more nodes or links than its format allows";
            return false;
        }
        for (uint32_t d : degree)
        {
            if (d > kMaxNodeLinks)
            {
                error = "a node joins " + std::to_string(d) + " road links; the format allows " +
                        std::to_string(kMaxNodeLinks);
                return false;
            }
        }
        // Copies of other regions' nodes first: they are graph nodes.
        const auto sameRegion = std::stable_partition(
            cell.nodes.begin() + cell.ownNodes, cell.nodes.end(),
            [&](uint32_t n) { return plan.cells[plan.nodeCell[n]].region != cell.region; });
        // The partition moved the copies, so the indices in copies and degree no longer hold from
        // here on. nodeLocal stays right, as it gives a node's index in its home cell, never that
        // of a copy.
        cell.graphNodes = static_cast<uint32_t>(sameRegion - cell.nodes.begin());
    }

    // Links between cells of one region are arcs of the route planner's
    // graph: one in the start's cell, one (travelled backwards) in the end's.
    for (uint32_t l = 0; l < plan.links.size(); l++)
    {
        const PlannedLink& link = plan.links[l];
        const uint32_t a = plan.nodeCell[link.start], b = plan.nodeCell[link.end];
        if (a == b || plan.cells[a].region != plan.cells[b].region)
            continue;
        // Counted for both directions whatever the road allows. BuildPlannerGraph leaves out
        // directions that may not be travelled, so this is an upper bound, enough to reserve ids.
        plan.cells[a].arcs++;
        plan.cells[b].arcs++;
        plan.cells[b].incoming.push_back(l);
    }

    // Numbering per region.
    for (uint32_t r = 0; r < regions.size(); r++)
    {
        PlannedRegion pr;
        pr.target = regions[r];
        pr.firstCell = NetworkPlan::kNoCell;
        uint32_t stride = 1;
        for (uint32_t c = 0; c < plan.cells.size(); c++)
        {
            if (plan.cells[c].region != r)
                continue;
            if (pr.firstCell == NetworkPlan::kNoCell)
                pr.firstCell = c;
            plan.cells[c].relative = pr.cellCount++;
            // The stride is the largest need of any cell in the region: 900 nodes, 1200 links and
            // 300 arcs call for 1200. A smaller one would let the ids of neighbouring cells
            // overlap.
            stride = std::max<uint32_t>(stride, static_cast<uint32_t>(plan.cells[c].nodes.size()));
            stride = std::max<uint32_t>(stride, static_cast<uint32_t>(plan.cells[c].links.size()));
            stride = std::max<uint32_t>(stride, plan.cells[c].arcs);
        }
        // Nodes and links have already been checked against smaller or equal bounds, so only the
        // arcs can exceed this one.
        if (stride > 0xFFFF)
        {
            error = "a cell of region " + Narrow(pr.target.stem) + " needs more ids than its format allows";
            return false;
        }
        pr.stride = static_cast<uint16_t>(stride);
        // Lower half (nodes and links) and upper half (detail elements).
        const uint64_t ids = 2ull * pr.cellCount * stride;
        // The id range excludes endId. For 100 cells with a stride of 1200, 240000 ids are needed;
        // the product is taken in 64 bits so that it cannot wrap.
        if (ids > uint64_t(pr.target.endId) - pr.target.firstId)
        {
            error = "region " + Narrow(pr.target.stem) + " cannot number " + std::to_string(pr.cellCount) +
                    " cells of " + std::to_string(stride) + " ids; share the data among more regions";
            return false;
        }
        plan.regions.push_back(pr);
    }
    // Must come after the numbering of all regions, since NodeId reads the relative cell number,
    // the stride and the first id.
    for (PlannedLink& link : plan.links)
        link.id = plan.NodeId(link.cell, link.local);
    return true;
}

// Call it after the shape ids and forbidden sequences are set, as they are copied into the file.
// Counts are added to stats, not reset, so one object can sum several regions.
bool WriteNetworkRegion(const PlannerGraphInput& input, uint32_t region, uint32_t dataVersion, uint32_t packPreset,
                        const std::string& path, PlannerGraphStats& stats, std::string& error)
{
    const OsmModel& model = input.model;
    const NetworkPlan& plan = input.plan;
    const PlannedRegion& pr = plan.regions[region];
    NetworkWriter writer;
    if (!NumberAsRegion(writer, dataVersion & 0xFFFF, pr.target.code.c_str(), pr.target.stem.c_str()))
    {
        error = "region " + Narrow(pr.target.stem) + " is not in the region table";
        return false;
    }
    writer.Container().SetDataVersion(dataVersion);
    writer.Container().SetPackPreset(packPreset);
    writer.Container().SetNames("network", "velquor");
    // The stride must be the one NodeId used, so that the file's ids agree with those in link
    // files and sequences.
    writer.AddRange(pr.stride, /*firstCell=*/0, pr.cellCount);
    std::vector<NetworkCellGraph> graphs(pr.cellCount);
    for (uint32_t c = pr.firstCell; c < pr.firstCell + pr.cellCount; c++)
    {
        const PlannedCell& cell = plan.cells[c];
        NetworkCellGraph& graph = graphs[c - pr.firstCell];
        std::map<uint32_t, uint16_t> local; // model node -> index in this cell
        // The 16-bit counter ends only because PlanNetwork refuses cells of more than 65535 nodes.
        for (uint16_t i = 0; i < cell.nodes.size(); i++)
        {
            const MapPoint p = ToMapUnits(model.nodes[cell.nodes[i]].pos);
            NetworkNodeDesc node;
            // Stored as the readers scale them back (x 32), like the shapes.
            node.x = p.x >> 5;
            // Dropping five bits rounds down to a multiple of 32: 1000 is stored as 31 and read
            // back as 992. BuildPlannerGraph rounds its nodes the same way, so both sets of
            // positions agree.
            node.y = p.y >> 5;
            graph.nodes.push_back(node);
            local.emplace(cell.nodes[i], i);
        }
        for (uint32_t k = 0; k < cell.links.size(); k++)
        {
            const PlannedLink& link = plan.links[cell.links[k]];
            const LinkAttributes attributes = ComputeLinkAttributes(model.roads[link.road], link.metres);
            NetworkLinkDesc desc;
            desc.flags = attributes.flags;
            desc.values = attributes.values;
            // The cell's own map is needed because nodeLocal would give a copy's index in its home
            // cell. Both ends are present: the start is an own node, the end an own node or a
            // copy.
            desc.start = local.at(link.start);
            desc.end = local.at(link.end);
            desc.shapeIds = {link.shapeId};
            graph.links.push_back(desc);
            // Every node lists all its links: the route search's incidence list.
            graph.nodes[desc.start].firstList.push_back(static_cast<uint16_t>(k));
            if (desc.end != desc.start)
                graph.nodes[desc.end].firstList.push_back(static_cast<uint16_t>(k));
        }
        graph.innerNodes = cell.innerNodes;
        for (const std::vector<uint16_t>& sequence : cell.forbidden)
            graph.sequences.push_back({kSequenceForbidden, sequence});
        for (const std::vector<uint32_t>& sequence : cell.forbiddenAcross)
        {
            NetworkSequenceDesc across{kSequenceAcrossCells, {}};
            for (uint32_t l : sequence)
            {
                // The id is split into two words, low one first: 0x00012345 becomes 0x2345,
                // 0x0001.
                across.links.push_back(static_cast<uint16_t>(plan.links[l].id));
                across.links.push_back(static_cast<uint16_t>(plan.links[l].id >> 16));
            }
            graph.sequences.push_back(std::move(across));
        }
    }

    // The planner's graphs take a node search per portal and mode: cells are
    // shared out among up to four threads.
    std::vector<NetworkCellDetail> details(pr.cellCount);
    std::vector<PlannerGraphStats> cellStats(pr.cellCount);
    // One char per cell, not vector<bool>, whose packed bits would make threads writing
    // neighbouring cells race.
    std::vector<char> built(pr.cellCount, 0);
    std::atomic<uint32_t> next{0};
    // The atomic counter hands each cell to one thread, which writes only that cell's slots, so no
    // lock is needed.
    const auto work = [&]() {
        for (uint32_t i = next++; i < pr.cellCount; i = next++)
            built[i] = BuildPlannerGraph(input, pr.firstCell + i, graphs[i], details[i], cellStats[i]) ? 1 : 0;
    };
    // About one thread per four cells: 10 cells get 2, 3 cells get 1. hardware_concurrency may
    // return 0, hence the lower bound of 1.
    const uint32_t threads = std::min<uint32_t>(std::max(1u, std::min(4u, std::thread::hardware_concurrency())),
                                                std::max<uint32_t>(1, pr.cellCount / 4));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does a share itself.
    for (uint32_t t = 1; t < threads; t++)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();

    // Results are gathered in cell order after all threads have ended, so the output does not
    // depend on their timing. A failed cell stops the run before the file is written, though stats
    // may already hold earlier cells.
    for (uint32_t i = 0; i < pr.cellCount; i++)
    {
        if (!built[i])
        {
            error = "the route planner's tables of a cell of region " + Narrow(pr.target.stem) +
                    " do not fit the cell format";
            return false;
        }
        stats.portals += cellStats[i].portals;
        stats.tableLinks += cellStats[i].tableLinks;
        stats.arcs += cellStats[i].arcs;
        stats.cellsWithoutGraph += cellStats[i].cellsWithoutGraph;
        const uint32_t relative = plan.cells[pr.firstCell + i].relative;
        writer.SetCellGraph(relative, graphs[i]);
        writer.SetCellDetail(relative, details[i]);
    }
    if (!writer.Write(path))
    {
        error = "network file: " + writer.Error();
        return false;
    }
    return true;
}

// Looks through the cells of all regions, because another region may hold copies of this one's
// nodes. If node 500 of region 0 has a copy numbered 9000 in region 1, region 1 gets (9000, 500)
// and region 0 gets (500, 500). The result is empty when no copies concern the region.
std::vector<std::pair<uint32_t, uint32_t>> BorderNodePairs(const NetworkPlan& plan, uint32_t region)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    std::set<uint32_t> joined; // nodes of this region with copies anywhere
    for (uint32_t c = 0; c < plan.cells.size(); c++)
    {
        const PlannedCell& cell = plan.cells[c];
        for (uint32_t i = cell.ownNodes; i < cell.nodes.size(); i++)
        {
            const uint32_t n = cell.nodes[i];
            const uint32_t home = plan.NodeId(plan.nodeCell[n], plan.nodeLocal[n]);
            if (cell.region == region)
                pairs.emplace_back(plan.NodeId(c, static_cast<uint16_t>(i)), home);
            if (plan.cells[plan.nodeCell[n]].region == region)
                joined.insert(home);
        }
    }
    // The set gives a node one pair with itself however many copies it has, in ascending id order.
    for (uint32_t home : joined)
        pairs.emplace_back(home, home);
    return pairs;
}
