/*
 * Keeps the tables and results that surround the search between cells: scratch storage,
 * destination table, node positions, cell access, the best route's chain and the partial result. A
 * planner binds references into its context's scratch when made, so planners of one context work
 * on the same state map and open list, one plan at a time. The open list names states by ordinal
 * and the ordinal list points into the state map, so the three are emptied together. Cells come
 * through the planner's cache, the shared cells or the cell source, and the loads are counted.
 */
#include "routing/route_planner.h"

#include "mapdata/network_db_set.h"

PlannerScratchHolder::PlannerScratchHolder() = default;
// A copied holder starts without tables and makes its own at its first Get, so two contexts do not
// share search states.
PlannerScratchHolder::PlannerScratchHolder(const PlannerScratchHolder&) {}
// The target keeps the tables it has: planners hold references into them, which replacing the
// scratch would leave dangling.
PlannerScratchHolder& PlannerScratchHolder::operator=(const PlannerScratchHolder&)
{
    return *this;
}
PlannerScratchHolder::~PlannerScratchHolder() = default;

PlannerScratch& PlannerScratchHolder::Get()
{
    if (!m_scratch)
        m_scratch = std::make_unique<PlannerScratch>();
    return *m_scratch;
}

// The scratch reference is bound before the three tables taken from it. Without a source the
// planner reads through its own m_setSource, so m_cellSource then points into this very object.
RoutePlanner::RoutePlanner(RoutingContext& context, CNetworkDbSet* set, u32 routingMode, IGraphCellSource* source)
    : m_context(context), m_scratch(context.scratch.Get()), m_open(m_scratch.open), m_byOrdinal(m_scratch.byOrdinal),
      m_states(m_scratch.states), m_set(set), m_setSource(set, context),
      m_cellSource(source ? source : &m_setSource)
{
    // The mode lives in the context, so it changes for every planner that shares it.
    m_context.RouteSearchMode = routingMode;
}

RoutePlanner::~RoutePlanner() = default;

void RoutePlanner::Renew(u32 routingMode)
{
    // Member by member as the constructor leaves them; the references, the
    // network set and the cell source stay.
    m_context.RouteSearchMode = routingMode;
    m_lowMemory = false;
    m_pinnedCell = kNoCell;
    m_heuristicVariant = 0;
    m_result.partialLink = kNoLink;
    m_result.partialDirection = 0;
    m_result.partialCost = 0;
    m_result.links.clear();
    m_result.totalCost = 0;
    m_result.ClearIndex();
    m_startPoint[0] = m_startPoint[1] = 0x7fffffff;
    m_destinationPoint[0] = m_destinationPoint[1] = 0x7fffffff;
    m_planMode = 1;
    // The cached cells the context's shared pool still holds stay (the next
    // route mostly plans in the same cells): a new planner would take the
    // same ones from there.
    m_cells.KeepShared(*m_cellSource, m_scratch.sharedCells);
    m_cells.ResetCounts();
    // The destination table and dead nodes hold for the remembered link alone, so all three are
    // forgotten together.
    m_rememberedLink = kNoLink;
    m_destinationTable.clear();
    m_deadNodes.clear();
    m_counters = PlannerCounters();
    // Drops the plain pointers to the last plan's end cells, which do not keep those cells alive.
    m_plan = PlanCells();
    m_destinationVector = CVector3();
    m_destinationVectorOf[0] = m_destinationVectorOf[1] = 0;
    m_destinationVectorSet = false;
    m_progress = RoutingProgress();
    m_progressTick = 0;
    m_oneCellList = true;
    m_closedCellShortCut = true;
    m_mapLandmarks = true;
    m_lastMapLandmarks = false;
    m_alt = LandmarkAim();
}

// Puts each node below count either in the table or among the dead. With count 5, reached 3 and
// costs 10, unreached and 40, nodes 0 and 2 get entries, nodes 1, 3 and 4 are dead, and the counts
// are 2 and 3.
void DestinationTable::Fill(const SearchNodeState* states, u32 reached, u32 count, NodeIndexFlags& dead)
{
    // Resizing keeps the values of an earlier fill, so the two loops below must write every slot.
    m_entries.resize(count);
    dead.m_flags.resize(count);
    // Through locals: the byte stores of the flags might alias the vectors.
    DestinationEntry* const entries = m_entries.data();
    u8* const flags = dead.m_flags.data();
    // The search may have reached past the nodes wanted here, or stopped short of them; neither
    // array is read or written beyond its end.
    const u32 searched = std::min(reached, count);
    u32 live = 0;
    for (u32 g = 0; g < searched; g++)
    {
        const u32 cost = states[g].cost;
        const bool reachable = cost < kUnreachedCost;
        entries[g] = reachable ? DestinationEntry{cost, states[g].enteringLink} : DestinationEntry();
        flags[g] = !reachable;
        live += reachable;
    }
    for (u32 g = searched; g < count; g++)
    {
        entries[g] = DestinationEntry();
        flags[g] = 1;
    }
    m_count = live;
    dead.m_count = count - live;
}

// Works the vectors out again only for another stamp or node count. The pointer holds until the
// next rebuild, which may move the storage.
const CVector3* GraphNodeVectors::For(const CCellNodeTable& table, u64 graphStamp)
{
    if (graphStamp != m_builtFor || m_vectors.size() != table.GetNodeCount())
    {
        m_vectors.resize(table.GetNodeCount());
        for (u32 i = 0; i < m_vectors.size(); i++)
            m_vectors[i] = GeoPointToVector(CGeoPoint(table.GetNodeY(i), table.GetNodeX(i)));
        m_builtFor = graphStamp;
        // The box starts at a real node; starting at zero would stretch it to the origin.
        m_low = m_high = m_vectors.empty() ? CVector3() : m_vectors.front();
        for (const CVector3& v : m_vectors)
        {
            m_low.x.raw = std::min(m_low.x.raw, v.x.raw);
            m_low.y.raw = std::min(m_low.y.raw, v.y.raw);
            m_low.z.raw = std::min(m_low.z.raw, v.z.raw);
            m_high.x.raw = std::max(m_high.x.raw, v.x.raw);
            m_high.y.raw = std::max(m_high.y.raw, v.y.raw);
            m_high.z.raw = std::max(m_high.z.raw, v.z.raw);
        }
    }
    return m_vectors.data();
}

// The peak is noted first because the map's size is its only record. Ordinals start again at 0
// once m_byOrdinal is empty, so an old open-list entry would name a wrong state.
void RoutePlanner::ClearSearchStates()
{
    NotePeakStates();
    m_open.Clear();
    m_byOrdinal.clear();
    m_states.clear();
}

void RoutePlanner::SendProgress()
{
    CSignal::EmitOneArg(m_progress, m_context.RoutingProgressSignal);
}

// Sorts the links by key and keeps the first position of each. Links A, B, A in one direction give
// A at 0 and B at 1.
void RouteIndexMap::Rebuild(const std::vector<PlannerRouteLink>& links)
{
    m_entries.clear();
    m_entries.reserve(links.size());
    for (u32 i = 0; i < links.size(); i++)
        m_entries.push_back({{links[i].linkId, links[i].direction}, i});
    // By key, then position: the first position of a key stays. The entries
    // come in position order, so sorting a short route by key alone, keeping
    // the order of equal keys (by insertion), gives the same.
    if (m_entries.size() <= kInsertionSortedLinks)
    {
        for (size_t i = 1; i < m_entries.size(); i++)
        {
            const Entry e = m_entries[i];
            size_t j = i;
            for (; j > 0 && e.first < m_entries[j - 1].first; j--)
                m_entries[j] = m_entries[j - 1];
            m_entries[j] = e;
        }
    }
    else
    {
        // std::sort may reorder equal keys, so the position breaks the tie.
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.first < b.first || (a.first == b.first && a.second < b.second);
        });
    }
    // std::unique keeps the first of each run of equal keys, which after the sort is the lowest
    // position.
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                                [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                    m_entries.end());
}

// Must follow each change of the links; until then a map already built still gives the old
// positions.
void RebuildIndexMap(PlannerRoute& route)
{
    route.MarkIndexStale();
}

// With d0 1000, a d of 250 gives 750 - 187 = 563, and a d of 2000 gives -750. A d0 of 0 divides by
// 1.
i64 SearchProgressPerMille(u32 d, u32 d0)
{
    // The product is taken in 64 bits, as it outgrows 32 once d passes 5,726,623.
    const u64 part = static_cast<u64>(d) * 750 / (d0 ? d0 : 1);
    return 750 - static_cast<i64>(part);
}

// Goes on from 750, where the search ends at distance 0: k 3 of n 8 gives 750 + 93 = 843. With no
// arcs to unpack it is 1000 at once.
u32 UnpackProgressPerMille(u32 k, u32 n)
{
    return 750 + (n ? static_cast<u32>(static_cast<u64>(k) * 250 / n) : 250);
}

// Adds only the growth of the cache's load count, so a cell had without a load costs nothing in
// the counters.
CNetworkCell* RoutePlanner::TakeGraphCell(u32 cellId)
{
    const u32 loads = m_cells.GetLoads();
    CNetworkCell* cell = m_cells.Get(cellId, m_pinnedCell, *m_cellSource, m_context.RouteSearchMode,
                                     m_context.rawCellLoads, &m_scratch.sharedCells, m_context.memoryReserve,
                                     m_lowMemory);
    m_counters.cellLoads += m_cells.GetLoads() - loads;
    return cell;
}

CNetworkCell* RoutePlanner::HeldGraphCell(u32 cellId)
{
    // Both holders are asked first because GetGraphCell would load a cell that neither has.
    if (!m_cells.Holds(cellId) && !m_scratch.sharedCells.Holds(*m_cellSource, SharedCells::kGraphCell,
                                                                m_context.RouteSearchMode, m_context.rawCellLoads,
                                                                cellId))
        return nullptr;
    return GetGraphCell(cellId);
}

std::shared_ptr<CNetworkCell> RoutePlanner::GetBaseCell(u32 cellId)
{
    bool loaded = false;
    // Base cells are asked for with mode 0 and no raw loads whatever the context says, so one
    // shared cell serves all routing modes.
    std::shared_ptr<CNetworkCell> cell = m_scratch.sharedCells.Get(*m_cellSource, SharedCells::kBaseCell, 0, false,
                                                                   cellId, loaded);
    m_counters.cellLoads += loaded;
    return cell;
}

void RoutePlanner::KeepGraphCells()
{
    m_cells.KeepFor(m_cellSource, m_cellSource->GetContentStamp(), m_context.RouteSearchMode,
                    m_context.rawCellLoads);
}

void RoutePlanner::RecordPartialResult(const std::vector<u16>& path, u32 cost, u32 cellId)
{
    if (path.empty())
        return;
    // An equal cost replaces the held result: the later path is kept.
    if (HasPartialResult() && cost > m_result.partialCost)
        return;
    // The last reference packs link and direction: 0x8005 is link 5 travelled against its stored
    // direction.
    const u16 last = path.back();
    u32 linkId = 0;
    // The id goes to a local first, so a failed look-up leaves the held result whole.
    if (!m_set || m_set->GetGlobalNodeId(cellId, static_cast<u16>(last & 0x7FFF), linkId) != 0)
        return;
    m_result.partialLink = linkId;
    m_result.partialDirection = static_cast<u16>(last >> 15);
    m_result.partialCost = cost;
}

// Lists the chain from the found state back to the first one, which is included. A null state
// gives an empty path, and a parent no longer held ends it early.
void RoutePlanner::TracePath(PlannerBestRoute& best, const PlannerState* found) const
{
    best.path.clear();
    // Parents form a chain back to a first state; the bound only guards
    // against a chain that would loop.
    const PlannerState* state = found;
    while (state && best.path.size() <= m_states.size())
    {
        best.path.push_back({state->Key(), state->parent});
        if (state->parent == kNoParent)
            break;
        const auto it = m_states.find(state->parent);
        state = it != m_states.end() ? &it->second : nullptr;
    }
}

// Undoes what later relaxations did to the chain's parent links, and those alone. Keys no longer
// in the map are passed over, and the emptied copy makes a second call do nothing.
void RoutePlanner::RestorePathParents(PlannerBestRoute& best)
{
    for (const PlannerPathEntry& entry : best.path)
    {
        const auto it = m_states.find(entry.key);
        if (it != m_states.end())
            it->second.parent = entry.parent;
    }
    best.path.clear();
}

// Any link that cannot be resolved ends the sum, so a result may cover only the route's beginning;
// without a network set it is 0.
u32 RoutePlanner::SumRouteCost(const std::vector<PlannerRouteLink>& links)
{
    const u32 mode = m_context.RouteSearchMode;
    u32 sum = 0;
    if (!m_set)
        return sum;
    // Consecutive road links of one cell share one load.
    std::unique_ptr<CNetworkCell> roadCell;
    u32 roadCellId = kNoCell;
    for (const PlannerRouteLink& entry : links)
    {
        u32 cellId = 0;
        u16 index = 0;
        if (m_set->FindLinkCell(entry.linkId, cellId, index) != 0)
            break;
        // For an arc the index counts the graph cell's elements, not road links, and the road cell
        // held stays for the next road link.
        if (m_set->IsElementId(entry.linkId))
        {
            CNetworkCell* graphCell = GetGraphCell(cellId);
            if (!graphCell || index >= graphCell->GetElements().size())
                break;
            sum += graphCell->GetElements()[index].GetValue(mode);
            continue;
        }
        // Road links in cells 7, 7, 9, 7 take three loads, as only the last cell is held.
        if (!roadCell || roadCellId != cellId)
        {
            // The old cell is let go before the next is loaded, so two are not in memory at once.
            roadCell.reset();
            roadCell = m_cellSource->LoadBaseCell(cellId);
            m_counters.cellLoads++;
            roadCellId = cellId;
            if (!roadCell)
                break;
        }
        const u8* link = roadCell->GetLinkRecord(index);
        if (!link)
            break;
        sum += roadCell->GetLinkCost(link, mode, entry.direction != 0);
    }
    return sum;
}
