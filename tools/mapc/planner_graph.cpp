#include "tools/mapc/planner_graph.h"

#include "mapdata/network_cell.h"
#include "mapdata/network_format.h"
#include "routing/graph_search.h"
#include "routing/search_graph.h"
#include "tools/mapc/link_attributes.h"

#include <algorithm>
#include <limits>

namespace
{
// Link flag bits an arc keeps: avoidance, end zone, class and roundabout.
constexpr uint16_t kArcKeptFlags = kLinkNoHighModes | kLinkMarked | 0x3000 | kLinkRoundabout;

uint8_t Slot(uint32_t position)
{
    return static_cast<uint8_t>(position < 15 ? position : 15);
}

// Whether the cheapest path to each node passes a node of `through` (the
// start and the node itself aside): resolved up the predecessor chain once.
class ThroughPortal
{
public:
    ThroughPortal(const std::vector<SearchNodeState>& states, const std::vector<bool>& through, uint32_t start)
        : m_states(states), m_through(through), m_start(start), m_known(states.size(), kUnknown)
    {
    }

    bool Passes(uint32_t node)
    {
        // Walk up to the start or to a node whose answer is known, then set
        // the answers on the way back down: a node's path passes such a node
        // when its predecessor's does, or when the predecessor is one.
        m_chain.clear();
        uint32_t v = node;
        bool top = false; // v is the start (or the chain ends without one)
        while (true)
        {
            if (v == m_start)
            {
                top = true;
                break;
            }
            if (m_known[v] != kUnknown || m_chain.size() > m_states.size())
                break;
            m_chain.push_back(v);
            const u16 p = m_states[v].predecessor;
            if (p == kNoIndex || p >= m_states.size())
            {
                top = true;
                m_chain.pop_back();
                m_known[v] = kNo;
                break;
            }
            v = p;
        }
        bool passes = !top && m_known[v] == kYes;
        bool through = !top && m_through[v];
        for (auto it = m_chain.rbegin(); it != m_chain.rend(); ++it)
        {
            passes = passes || through;
            m_known[*it] = passes ? kYes : kNo;
            through = m_through[*it];
        }
        return m_known[node] == kYes;
    }

private:
    static constexpr uint8_t kUnknown = 0, kNo = 1, kYes = 2;
    const std::vector<SearchNodeState>& m_states;
    const std::vector<bool>& m_through;
    uint32_t m_start;
    std::vector<uint8_t> m_known;
    std::vector<uint32_t> m_chain;
};
} // namespace

PlannerGraphInput::PlannerGraphInput(const OsmModel& model, const NetworkPlan& plan)
    : model(model), plan(plan), nodeClass(model.nodes.size(), std::numeric_limits<uint16_t>::max()),
      crossRegion(model.nodes.size(), false)
{
    for (const PlannedLink& link : plan.links)
    {
        const uint16_t cls = model.roads[link.road].roadClass;
        nodeClass[link.start] = std::min(nodeClass[link.start], cls);
        nodeClass[link.end] = std::min(nodeClass[link.end], cls);
    }
    for (const PlannedCell& cell : plan.cells)
        for (uint32_t i = cell.ownNodes; i < cell.graphNodes; i++)
            crossRegion[cell.nodes[i]] = true;
}

bool BuildPlannerGraph(const PlannerGraphInput& input, uint32_t c, const NetworkCellGraph& roads,
                       NetworkCellDetail& detail, PlannerGraphStats& stats)
{
    const NetworkPlan& plan = input.plan;
    const OsmModel& model = input.model;
    const PlannedCell& cell = plan.cells[c];
    detail = NetworkCellDetail();
    if (cell.graphNodes > kMaxGraphNodes)
    {
        stats.cellsWithoutGraph++;
        return true;
    }
    const uint32_t n = cell.graphNodes;

    // Portals: graph nodes at the end of a link to or from another cell.
    std::vector<bool> portal(cell.nodes.size(), false);
    for (uint32_t i = cell.ownNodes; i < n; i++)
        portal[i] = true;
    for (uint32_t l : cell.links)
    {
        const PlannedLink& link = plan.links[l];
        if (plan.nodeCell[link.end] != c)
            portal[plan.nodeLocal[link.start]] = true;
    }
    for (uint32_t l : cell.incoming)
        portal[plan.nodeLocal[plan.links[l].end]] = true;
    for (uint32_t i = 0; i < cell.ownNodes; i++)
        if (input.crossRegion[cell.nodes[i]])
            portal[i] = true;

    // A portal on a mode's level is always expanded (the region rule): a
    // path through it needs no table link of its own.
    std::array<std::vector<bool>, 4> onLevel, throughPortal;
    for (uint32_t k = 0; k < 4; k++)
    {
        onLevel[k].assign(cell.nodes.size(), false);
        throughPortal[k].assign(cell.nodes.size(), false);
        for (uint32_t i = 0; i < n; i++)
        {
            onLevel[k][i] = input.nodeClass[cell.nodes[i]] <= kPlannerLevelClass[k];
            throughPortal[k][i] = portal[i] && onLevel[k][i];
        }
    }

    detail.nodes.resize(n);
    for (uint32_t i = 0; i < n; i++)
    {
        DetailNodeDesc& node = detail.nodes[i];
        const uint32_t m = cell.nodes[i];
        const MapPoint p = ToMapUnits(model.nodes[m].pos);
        // The road nodes' positions, which are kept to multiples of 32.
        node.x = (p.x >> 5) * kNodeCoordinateScale;
        node.y = (p.y >> 5) * kNodeCoordinateScale;
        for (uint32_t k = 0; k < 4; k++)
            if (onLevel[k][i])
                node.flags |= static_cast<uint16_t>(1u << (kDetailNodeLevelBit + k));
        if (i >= cell.ownNodes || input.crossRegion[m])
        {
            node.flags |= kDetailNodeHasExtra;
            node.extraWord = plan.NodeId(plan.nodeCell[m], plan.nodeLocal[m]);
        }
    }

    // Table links: the cell's node search from each portal, per mode.
    CNetworkCell roadCell;
    if (!LoadCellGraph(roads, roadCell))
        return false;
    const SearchGraph graph(roadCell);
    const RouteSearchParams params;
    std::vector<SearchNodeState> states;
    GraphSearchWorkspace workspace;
    struct Target
    {
        std::array<uint32_t, 4> cost;
        uint8_t slots = 0xFF;
        bool reached = false; // slots holds a mode's halves
        bool kept = false;
    };
    std::vector<Target> targets(n);
    std::array<uint32_t, 4> largest = {};
    std::vector<std::vector<std::pair<uint16_t, Target>>> lists(n);
    for (uint32_t i = 0; i < n; i++)
    {
        if (!portal[i])
            continue;
        stats.portals++;
        for (Target& t : targets)
            t = Target{{kMissingValue, kMissingValue, kMissingValue, kMissingValue}, 0xFF, false, false};
        for (uint32_t k = 0; k < 4; k++)
        {
            if (ShortestPathSearch(nullptr, &roadCell, k, i, states, nullptr, params, nullptr, &workspace) !=
                kSearchDone)
                continue;
            ThroughPortal through(states, throughPortal[k], i);
            for (uint32_t j = 0; j < n; j++)
            {
                if (j == i || !portal[j] || states[j].cost >= kUnreachedCost)
                    continue;
                Target& t = targets[j];
                t.cost[k] = states[j].cost;
                // One byte serves every mode: a half on which the modes'
                // paths differ (they leave or arrive by other links) says
                // "unknown", so the planner never trusts a slot that holds
                // for another mode's path only.
                const u16 at = states[j].enteringLink == kNoIndex
                                   ? kNoIndex
                                   : graph.PositionAt(j, states[j].enteringLink);
                const uint8_t slots = static_cast<uint8_t>(Slot(states[j].slots & 0x0F) << 4 | Slot(at));
                if (!t.reached)
                    t.slots = slots;
                else
                    t.slots = static_cast<uint8_t>(((t.slots & 0xF0) == (slots & 0xF0) ? t.slots & 0xF0 : 0xF0) |
                                                   ((t.slots & 0x0F) == (slots & 0x0F) ? t.slots & 0x0F : 0x0F));
                t.reached = true;
                if (!through.Passes(j))
                    t.kept = true;
            }
        }
        for (uint32_t j = 0; j < n; j++)
        {
            if (!targets[j].kept)
                continue;
            lists[i].emplace_back(static_cast<uint16_t>(j), targets[j]);
            for (uint32_t k = 0; k < 4; k++)
                if (targets[j].cost[k] != kMissingValue)
                    largest[k] = std::max(largest[k], targets[j].cost[k]);
        }
        stats.tableLinks += static_cast<uint32_t>(lists[i].size());
    }

    // Level values (base + p) x factor with base 0: the smallest factor that
    // holds the largest cost; costs are rounded up, so a table link never
    // promises less than its path costs.
    for (uint32_t k = 0; k < 4; k++)
    {
        detail.hasLevel[k] = true;
        detail.base[k] = 0;
        const uint64_t factor = std::max<uint64_t>(1, (uint64_t(largest[k]) + kPackedMissing - 2) / (kPackedMissing - 1));
        detail.factor[k] = static_cast<uint16_t>(std::min<uint64_t>(factor, 0xFFFF));
    }
    detail.hasLevelBytes = true;
    for (uint32_t i = 0; i < n; i++)
    {
        DetailNodeDesc& node = detail.nodes[i];
        for (const auto& [j, t] : lists[i])
        {
            node.targets.push_back(j);
            node.levelBytes.push_back(t.slots);
            for (uint32_t k = 0; k < 4; k++)
            {
                uint16_t packed = kPackedMissing;
                if (t.cost[k] != kMissingValue)
                    packed = static_cast<uint16_t>(std::min<uint64_t>(
                        (uint64_t(t.cost[k]) + detail.factor[k] - 1) / detail.factor[k], kPackedMissing - 1));
                node.packed[k].push_back(packed);
            }
        }
    }

    // Arcs to other cells of the region, ordered by their start node.
    const auto addArc = [&](const PlannedLink& link, bool backward) {
        const LinkAttributes a = ComputeLinkAttributes(model.roads[link.road], link.metres);
        if (!(a.flags & (backward ? kLinkEnterAtEnd : kLinkEnterAtStart)))
            return;
        DetailElementDesc arc;
        arc.flags = static_cast<uint16_t>(kLinkEnterAtStart | (a.flags & kArcKeptFlags));
        if (a.flags & (backward ? kLinkNoEndInOddModes : kLinkNoStartInOddModes))
            arc.flags |= kLinkNoStartInOddModes;
        arc.values = a.values;
        const uint32_t from = backward ? link.end : link.start;
        const uint32_t to = backward ? link.start : link.end;
        arc.startNode = plan.nodeLocal[from];
        arc.endNodeId = plan.NodeId(plan.nodeCell[to], plan.nodeLocal[to]);
        arc.valueB = link.id;
        detail.elements.push_back(arc);
    };
    for (uint32_t l : cell.links)
    {
        const PlannedLink& link = plan.links[l];
        const uint32_t to = plan.nodeCell[link.end];
        if (to != c && plan.cells[to].region == cell.region)
            addArc(link, /*backward=*/false);
    }
    for (uint32_t l : cell.incoming)
        addArc(plan.links[l], /*backward=*/true);
    std::stable_sort(detail.elements.begin(), detail.elements.end(),
                     [](const DetailElementDesc& a, const DetailElementDesc& b) { return a.startNode < b.startNode; });
    stats.arcs += static_cast<uint32_t>(detail.elements.size());
    return ChooseDetailShift(detail);
}
