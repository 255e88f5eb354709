#include "routing/route_planner.h"

#include "mapdata/network_db_set.h"

RoutePlanner::RoutePlanner(RoutingContext& context, CNetworkDbSet* set, u32 routingMode, IGraphCellSource* source)
    : m_context(context), m_set(set), m_setSource(set, context), m_cellSource(source ? source : &m_setSource)
{
    m_context.RouteSearchMode = routingMode;
}

RoutePlanner::~RoutePlanner() = default;

CNetworkCell* RoutePlanner::GetGraphCell(u32 cellId)
{
    return m_cells.Get(cellId, m_pinnedCell, *m_cellSource, m_context.RouteSearchMode, m_context.memoryReserve,
                       m_lowMemory);
}

void RoutePlanner::RecordPartialResult(const std::vector<u16>& path, u32 cost, u32 cellId)
{
    if (path.empty())
        return;
    // An equal cost replaces the held result: the later path is kept.
    if (HasPartialResult() && cost > m_result.partialCost)
        return;
    const u16 last = path.back();
    u32 linkId = 0;
    if (!m_set || m_set->GetGlobalNodeId(cellId, static_cast<u16>(last & 0x7FFF), linkId) != 0)
        return;
    m_result.partialLink = linkId;
    m_result.partialDirection = static_cast<u16>(last >> 15);
    m_result.partialCost = cost;
}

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
        if (m_set->IsElementId(entry.linkId))
        {
            CNetworkCell* graphCell = GetGraphCell(cellId);
            if (!graphCell || index >= graphCell->GetElements().size())
                break;
            sum += graphCell->GetElements()[index].GetValue(mode);
            continue;
        }
        if (!roadCell || roadCellId != cellId)
        {
            roadCell.reset();
            roadCell = m_set->LoadBaseCell(cellId);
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
