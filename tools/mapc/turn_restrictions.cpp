/*
 * Turns each turn restriction into sequences of links that must not be driven in a row and stores
 * them in the cells of the network plan. The planner first indexes roads, nodes and link ends; Add
 * then resolves a restriction's ways and passes it to OverNode or OverWay, which build the
 * sequences with Forbidden. Emit decides which cells receive a sequence and counts it. The plan's
 * links must already have their cell and local index, as Emit reads both.
 */
#include "tools/mapc/turn_restrictions.h"

#include "mapdata/network_format.h"

#include <algorithm>
#include <unordered_map>

namespace
{
// Holds references to the model, plan and stats, so these must outlive it. The link index is built
// once in the constructor, so links must not be added or renumbered while a planner is in use.
class RestrictionPlanner
{
public:
    RestrictionPlanner(const OsmModel& model, NetworkPlan& plan, TurnRestrictionStats& stats)
        : m_model(model), m_plan(plan), m_stats(stats)
    {
        // Roads without links stay out of the index, so a restriction naming one fails in Road and
        // is counted as left out. If two roads share a way id, emplace keeps the first.
        for (uint32_t r = 0; r < model.roads.size(); r++)
            if (r < plan.roadLinks.size() && !plan.roadLinks[r].empty())
                m_roadOfWay.emplace(model.roads[r].wayId, r);
        for (uint32_t n = 0; n < model.nodes.size(); n++)
            m_nodeOfId.emplace(model.nodes[n].id, n);
        for (uint32_t l = 0; l < plan.links.size(); l++)
        {
            m_linksAt[plan.links[l].start].push_back(l);
            if (plan.links[l].end != plan.links[l].start)
                m_linksAt[plan.links[l].end].push_back(l);
        }
    }

    void Add(const OsmTurnRestriction& r)
    {
        // One restriction can yield several sequences, so the sum is compared before and after
        // rather than counting restrictions. If it has not moved, the restriction is counted once
        // as left out.
        const uint32_t before = m_stats.sequences + m_stats.leftOut;
        uint32_t from = 0, to = 0;
        if (Road(r.fromWay, from) && Road(r.toWay, to))
        {
            // A via node takes precedence over via ways. A restriction over two or more via ways
            // gets no sequence and ends up in leftOut.
            if (r.viaNode != 0)
                OverNode(r, from, to);
            else if (r.viaWays.size() == 1)
                OverWay(r, from, to);
        }
        if (m_stats.sequences + m_stats.leftOut == before)
            m_stats.leftOut++; // nothing of it could be placed
    }

private:
    bool Road(int64_t way, uint32_t& road) const
    {
        const auto it = m_roadOfWay.find(way);
        if (it == m_roadOfWay.end())
            return false;
        road = it->second;
        return true;
    }

    // The links of a road that end at a node.
    std::vector<uint32_t> RoadLinksAt(uint32_t road, uint32_t node) const
    {
        // A road that runs on through the node can give two links here, one on each side.
        std::vector<uint32_t> out;
        const auto it = m_linksAt.find(node);
        if (it == m_linksAt.end())
            return out;
        for (uint32_t l : it->second)
            if (m_plan.links[l].road == road)
                out.push_back(l);
        return out;
    }

    // The links to forbid after arriving at node: the to-way's, or (only_)
    // every other link there but the one arrived on.
    std::vector<uint32_t> Forbidden(bool only, uint32_t node, uint32_t arrivedOn, const std::vector<uint32_t>& toLinks)
    {
        std::vector<uint32_t> out;
        // With links 4, 7 and 9 at the node, arriving on 4 and a to-way holding 7, a "no"
        // restriction yields {7} and an "only" one yields {9}.
        if (!only)
        {
            for (uint32_t t : toLinks)
                if (t != arrivedOn)
                    out.push_back(t);
            return out;
        }
        for (uint32_t l : m_linksAt[node])
            if (l != arrivedOn && std::find(toLinks.begin(), toLinks.end(), l) == toLinks.end())
                out.push_back(l);
        return out;
    }

    void OverNode(const OsmTurnRestriction& r, uint32_t from, uint32_t to)
    {
        const auto node = m_nodeOfId.find(r.viaNode);
        if (node == m_nodeOfId.end())
            return;
        const std::vector<uint32_t> toLinks = RoadLinksAt(to, node->second);
        // Without this return, an "only" restriction whose to-way does not touch the node would
        // forbid every other way out of it.
        if (toLinks.empty())
            return;
        for (uint32_t f : RoadLinksAt(from, node->second))
            for (uint32_t t : Forbidden(r.only, node->second, f, toLinks))
                Emit({f, t});
    }

    void OverWay(const OsmTurnRestriction& r, uint32_t from, uint32_t to)
    {
        uint32_t via = 0;
        if (!Road(r.viaWays[0], via))
            return;
        const std::vector<uint32_t>& nodes = m_model.roads[via].nodes;
        const uint32_t a = nodes.front(), b = nodes.back();
        // A closed via way has no two distinct ends, so its direction of travel cannot be told.
        if (a == b)
            return;
        // The via way runs from where the from-way meets it to where the to-way does.
        std::vector<uint32_t> chain = m_plan.roadLinks[via];
        uint32_t p = a, q = b;
        // If the from-way does not meet a or the to-way does not meet b, the opposite direction is
        // tried. It needs no test of its own: if it does not fit either, the lookups at q and p
        // come back empty and nothing is emitted.
        if (RoadLinksAt(from, a).empty() || RoadLinksAt(to, b).empty())
        {
            std::reverse(chain.begin(), chain.end());
            std::swap(p, q);
        }
        const std::vector<uint32_t> toLinks = RoadLinksAt(to, q);
        if (toLinks.empty())
            return;
        for (uint32_t f : RoadLinksAt(from, p))
        {
            // This happens when the from-way and the via way are the same road; the link would
            // otherwise stand twice in a row in the sequence.
            if (f == chain.front())
                continue;
            for (uint32_t t : Forbidden(r.only, q, chain.back(), toLinks))
            {
                // For via links 5 and 6 the result is {f, 5, 6, t}. The whole row is forbidden, so
                // the via way stays open to traffic that comes from elsewhere.
                std::vector<uint32_t> sequence{f};
                sequence.insert(sequence.end(), chain.begin(), chain.end());
                sequence.push_back(t);
                Emit(sequence);
            }
        }
    }

    void Emit(const std::vector<uint32_t>& links)
    {
        // Expects at least one link. The first link's cell is the measure for the others, and one
        // link elsewhere sends the sequence down the path across cells.
        const uint32_t cell = m_plan.links[links.front()].cell;
        bool together = true;
        for (uint32_t l : links)
            together = together && m_plan.links[l].cell == cell;
        if (!together)
        {
            if (links.size() > kMaxLinksAcrossCells)
            {
                m_stats.leftOut++;
                return;
            }
            // In every cell one of its links lies in, and the cell of each
            // node where one of its links meets the next (a turn between two
            // links of other cells is made there), each once.
            std::vector<uint32_t> cells;
            const auto add = [&](uint32_t c) {
                if (c != NetworkPlan::kNoCell && std::find(cells.begin(), cells.end(), c) == cells.end())
                    cells.push_back(c);
            };
            for (size_t i = 0; i < links.size(); i++)
            {
                const PlannedLink& link = m_plan.links[links[i]];
                add(link.cell);
                if (i + 1 < links.size())
                {
                    const PlannedLink& next = m_plan.links[links[i + 1]];
                    // Two links may meet at both of their ends, in which case the cells of both
                    // nodes are added.
                    for (uint32_t node : {link.start, link.end})
                        if ((node == next.start || node == next.end) && node < m_plan.nodeCell.size())
                            add(m_plan.nodeCell[node]);
                }
            }
            // Each cell gets the full sequence as indices into plan.links, because local indices
            // mean nothing outside their own cell. Links in cells 3 and 5 that meet at a node of
            // cell 5 give two copies, yet sequences grows by one.
            for (uint32_t c : cells)
                m_plan.cells[c].forbiddenAcross.push_back(links);
            m_stats.sequences++;
            m_stats.acrossCells++;
            return;
        }
        if (links.size() > 255)
        {
            m_stats.leftOut++;
            return;
        }
        std::vector<uint16_t> local;
        // The order of travel is kept; only the numbering changes from the plan's to the cell's.
        for (uint32_t l : links)
            local.push_back(m_plan.links[l].local);
        m_plan.cells[cell].forbidden.push_back(std::move(local));
        m_stats.sequences++;
    }

    const OsmModel& m_model;
    NetworkPlan& m_plan;
    TurnRestrictionStats& m_stats;
    std::unordered_map<int64_t, uint32_t> m_roadOfWay;
    std::unordered_map<int64_t, uint32_t> m_nodeOfId;
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_linksAt; // model node -> links ending there
};
} // namespace

// Adds to the cells' lists and to stats without clearing them, so a second call on the same plan
// would store each sequence twice.
void PlanTurnRestrictions(const OsmModel& model, NetworkPlan& plan, TurnRestrictionStats& stats)
{
    RestrictionPlanner planner(model, plan, stats);
    for (const OsmTurnRestriction& r : model.restrictions)
        planner.Add(r);
}
