/*
 * Turns road network cells into four text files: a graph of nodes, a graph whose vertices are link
 * directions, a table of those directions, and the forbidden sequences too long for the second
 * graph. AddCell gathers directions and sequences and may be called for cell after cell; Write
 * then pairs arriving with leaving directions at each node. Whether cells join up depends on the
 * naming functions the callers pass in: local numbers serve a single cell, while a data set uses
 * global ids and gives the copies of a border node one shared name.
 */
#include "tools/netgraph/net_graph.h"

#include "mapdata/network_cell.h"
#include "mapdata/network_db_set.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace
{
constexpr u16 kConnectorMask = 0x3000;
constexpr u16 kConnector = 0x1000;

// One way of travelling a link; against means from its end node to its start node. The link, from
// and to fields hold the names given by the callers, not the cell's own numbers. A two-way link
// yields two of these.
struct Direction
{
    u64 link;
    bool against;
    u64 from;
    u64 to;
    u32 cost;
};

class GraphBuilder
{
public:
    // Only a reference to the options is kept, so they must outlive the builder.
    explicit GraphBuilder(const NetGraphOptions& options) : m_options(options) {}

    // Adds a cell's links; node and link numbers are given their names by the callers.
    // Links are named by linkName; acrossName names a global link id (for a
    // sequence whose links lie in more than one cell), or is empty where the
    // graph holds one cell only and such sequences are not held.
    void AddCell(const CNetworkCell& cell, const std::function<u64(u32)>& nodeName,
                 const std::function<u64(u32)>& linkName, const std::function<u64(u32)>& acrossName)
    {
        for (u32 l = 0; l < cell.GetLinkCount(); l++)
        {
            const u8* link = cell.GetLinkRecord(l);
            if (IsLinkFlagged(link) && !m_options.endZones)
            {
                m_endZonesLeftOut++;
                continue;
            }
            // Counted once per link and before its directions are tested, so a connector closed in
            // this mode counts too. Links skipped above do not.
            if ((LinkFlags(link) & kConnectorMask) == kConnector)
                m_connectors++;
            const u32 start = LinkStartNode(link), end = LinkEndNode(link);
            for (bool against : {false, true})
            {
                const u32 from = against ? end : start;
                const u32 cost = cell.GetLinkCost(link, m_options.mode, against);
                // The test works on the cell's own record, so from is still a local node number
                // here; names are applied when the direction is stored. A cost of kMissingValue or
                // more drops the direction.
                if (!CanTraverseLink(link, m_options.mode, from) || cost >= kMissingValue)
                    continue;
                const u32 index = static_cast<u32>(m_directions.size());
                m_directions.push_back({linkName(l), against, nodeName(from), nodeName(against ? start : end), cost});
                // Both maps hold positions in m_directions rather than pointers, since the vector
                // may move its elements as it grows.
                m_leaving[m_directions.back().from].push_back(index);
                m_arriving[m_directions.back().to].push_back(index);
            }
        }
        for (u32 q = 0; q < cell.GetSequenceCount(); q++)
        {
            const u8* record = cell.GetSequenceRecord(q);
            const u8 kind = SequenceKind(record);
            std::vector<u64> links;
            if (kind == kSequenceAcrossCells)
            {
                // Written in each cell it touches: held once.
                if (!acrossName)
                {
                    m_acrossLeftOut++;
                    continue;
                }
                // These ids are global already. acrossName must give a link the same name as
                // linkName does, or the pairs below would not match the stored directions.
                for (u32 k = 0; k < CNetworkCell::LinkCountAcross(record); k++)
                    links.push_back(acrossName(cell.GetGlobalLinkAcross(record, k)));
                // Without this check a long sequence that touches two cells would be counted and
                // written twice.
                if (!m_across.insert(links).second)
                    continue;
            }
            else if (kind == 1 || kind == 3)
            {
                for (u32 k = 0; k < SequenceLength(record); k++)
                    links.push_back(linkName(cell.GetLinkWord(record, k)));
            }
            // Other kinds leave the list empty, and a list of fewer than two links is neither
            // stored nor counted.
            if (links.size() == 2)
            {
                // The order counts but the direction of travel does not: the pair (5, 9) stops
                // each turn from link 5 into link 9 and leaves 9 into 5 open.
                m_forbidden.emplace(links[0], links[1]);
            }
            else if (links.size() > 2)
            {
                // An edge of the line graph sees two links at a time, so a longer sequence cannot
                // be expressed by leaving an edge out. It goes to the ".sequences" file instead.
                m_longSequences++;
                m_long.push_back(std::move(links));
            }
        }
    }

    bool Write(const std::string& prefix, std::string& error) const
    {
        // The deleter closes the file on each way out of Write and is not called for a null
        // pointer. All four files are tried before the check, so error names the last one that
        // failed.
        auto open = [&](const char* suffix) {
            FILE* f = std::fopen((prefix + suffix).c_str(), "w");
            if (!f)
                error = prefix + suffix + ": cannot write the file";
            return std::unique_ptr<FILE, int (*)(FILE*)>(f, std::fclose);
        };
        auto nodes = open(".nodes");
        auto links = open(".links");
        auto states = open(".states");
        auto sequences = open(".sequences");
        if (!nodes || !links || !states || !sequences)
            return false;
        // The leading '#' makes networkx read the line as a comment. The arguments below must keep
        // the order of the placeholders.
        const char* header = "# mode %u; left out: %u end-zone links, %u forbidden sequences with links of other "
                             "cells; not held: %u forbidden sequences of three or more links, %u connector links "
                             "(turn surcharges)\n";
        for (FILE* f : {nodes.get(), links.get(), states.get(), sequences.get()})
            std::fprintf(f, header, m_options.mode, m_endZonesLeftOut, m_acrossLeftOut, m_longSequences,
                         m_connectors);
        for (const std::vector<u64>& sequence : m_long)
        {
            for (size_t k = 0; k < sequence.size(); k++)
                std::fprintf(sequences.get(), k ? " %llu" : "%llu", Ull(sequence[k]));
            std::fprintf(sequences.get(), "\n");
        }
        for (const Direction& d : m_directions)
        {
            std::fprintf(nodes.get(), "%llu %llu %u %llu\n", Ull(d.from), Ull(d.to), d.cost, Ull(d.link));
            std::fprintf(states.get(), "%s %llu %llu %u\n", Name(d).c_str(), Ull(d.from), Ull(d.to), d.cost);
        }
        // Pairs each direction arriving at a node with those leaving it. If 5+ runs from node 2 to
        // 3 and 9+ from 3 to 4 at cost 60, the line is "5+ 9+ 60".
        for (const auto& [node, in] : m_arriving)
        {
            const auto out = m_leaving.find(node);
            // A node that is only arrived at gives no edges.
            if (out == m_leaving.end())
                continue;
            for (u32 a : in)
            {
                for (u32 b : out->second)
                {
                    const Direction& from = m_directions[a];
                    const Direction& to = m_directions[b];
                    // Comparing link names without the direction also rules out turning back, as
                    // from 5+ to 5-.
                    if (from.link == to.link || m_forbidden.count({from.link, to.link}))
                        continue;
                    // The weight is the cost of the link entered, so a path's sum lacks its first
                    // link, whose cost stands in ".states".
                    std::fprintf(links.get(), "%s %s %u\n", Name(from).c_str(), Name(to).c_str(), to.cost);
                }
            }
        }
        if (std::ferror(nodes.get()) || std::ferror(links.get()) || std::ferror(states.get()) ||
            std::ferror(sequences.get()))
        {
            error = prefix + ": writing failed";
            return false;
        }
        return true;
    }

private:
    // The format %llu needs exactly this type, and u64 may be a different one of the same width.
    static unsigned long long Ull(u64 v) { return static_cast<unsigned long long>(v); }
    static std::string Name(const Direction& d) { return std::to_string(d.link) + (d.against ? "-" : "+"); }

    const NetGraphOptions& m_options;
    std::vector<Direction> m_directions;
    std::map<u64, std::vector<u32>> m_leaving; // node -> directions leaving it
    std::map<u64, std::vector<u32>> m_arriving;
    std::set<std::pair<u64, u64>> m_forbidden;
    std::vector<std::vector<u64>> m_long; // forbidden sequences of three or more links
    std::set<std::vector<u64>> m_across;  // those with links in more than one cell, as met
    u32 m_endZonesLeftOut = 0;
    u32 m_acrossLeftOut = 0;
    u32 m_longSequences = 0;
    u32 m_connectors = 0;
};
} // namespace

bool WriteCellGraphs(const CNetworkCell& cell, const NetGraphOptions& options, const std::string& prefix,
                     std::string& error)
{
    GraphBuilder graph(options);
    auto same = [](u32 n) { return static_cast<u64>(n); };
    // Names are the cell's local numbers. The null function makes AddCell count sequences across
    // cells as left out, since links of other cells have no number here.
    graph.AddCell(cell, same, same, nullptr);
    return graph.Write(prefix, error);
}

bool WriteDataSetGraphs(CNetworkDbSet& set, const NetGraphOptions& options, const std::string& prefix,
                        std::string& error)
{
    GraphBuilder graph(options);
    u32 cells = 0;
    for (u32 i = 0; i < set.GetDbCount(); i++)
    {
        const CNetworkDb* db = set.GetDb(i);
        for (const NetworkRange& range : db->GetRanges())
        {
            for (u32 c = 0; c < range.cellCount; c++)
            {
                const u32 cellId = db->GetFirstId() + range.firstCell + c;
                const std::unique_ptr<CNetworkCell> cell = set.LoadCell(options.mode, cellId);
                // A cell that cannot be loaded is passed over; the call fails for this only when
                // no cell loads.
                if (!cell)
                    continue;
                cells++;
                // Serves nodes and links alike, so a node and a link may get the same number. The
                // builder does not compare the two.
                auto global = [&](u32 local) {
                    u32 id = 0;
                    db->GetGlobalNodeId(cellId, local, id);
                    return id;
                };
                // A border copy stands for the node the link files join it to.
                auto node = [&](u32 local) {
                    const u32 id = global(local);
                    // A negative result keeps the node's own id. Copies that share a name let
                    // Write connect a direction arriving in one cell with one leaving in another.
                    const i64 joined = set.FindLinkedNode(id);
                    return static_cast<u64>(joined >= 0 ? static_cast<u64>(joined) : id);
                };
                // The lambdas refer to variables of this loop pass, which is enough because
                // AddCell does not keep them.
                graph.AddCell(
                    *cell, node, [&](u32 l) { return static_cast<u64>(global(l)); },
                    [](u32 id) { return static_cast<u64>(id); });
            }
        }
    }
    if (cells == 0)
    {
        error = "the data set holds no road network cell";
        return false;
    }
    return graph.Write(prefix, error);
}
