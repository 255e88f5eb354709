// The rebuilder (the one entry into RoutePlanner::Plan) and the upkeep of a
// planner: copying, resetting, advancing the result route and forgetting the
// per-link caches.
#include "routing/route_planner.h"

#include "core/log.h"
#include "mapdata/network_db_set.h"

#include <algorithm>

namespace
{
// Recorded ids that name nothing.
constexpr u32 kNoRecord = 0xFFFFFFFFu;
constexpr u32 kNoRecordAlt = 0xFFFFFFFEu;
// An arc element may be entered at its to-node end.
constexpr u16 kArcEnterableAtEnd = 0x80;

bool IsRecord(u32 id, u32 self)
{
    return id != kNoRecord && id != kNoRecordAlt && id != self;
}

// The network set's lock for one scope. A rebuild takes it several times:
// its taking and leaving are one out-of-line copy each.
class SetLock
{
public:
    [[gnu::noinline]] explicit SetLock(plat::CriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    [[gnu::noinline]] ~SetLock() { m_cs.Leave(); }
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;

private:
    plat::CriticalSection& m_cs;
};
} // namespace

RoutePlanner::RoutePlanner(const RoutePlanner& other)
    : m_context(other.m_context), m_scratch(other.m_scratch), m_open(m_scratch.open), m_byOrdinal(m_scratch.byOrdinal),
      m_states(m_scratch.states), m_pinnedCell(other.m_pinnedCell), m_heuristicVariant(other.m_heuristicVariant),
      m_result(other.m_result), m_planMode(other.m_planMode), m_set(other.m_set),
      m_setSource(other.m_set, other.m_context),
      m_cellSource(other.m_cellSource == &other.m_setSource ? &m_setSource : other.m_cellSource),
      m_oneCellList(other.m_oneCellList), m_closedCellShortCut(other.m_closedCellShortCut),
      m_mapLandmarks(other.m_mapLandmarks)
{
}

void RoutePlanner::ResetSearch()
{
    m_result.totalCost = 0;
    m_result.links.clear();
    m_result.ClearIndex();
    ClearSearch();
}

void RoutePlanner::ResetRoute()
{
    m_result.totalCost = 0;
    m_result.links.clear();
    m_result.ClearIndex();
    ClearSearchStates();
    KeepGraphCells();
}

void RoutePlanner::ClearSearch()
{
    ClearSearchStates();
    FlushGraphCells();
}

void RoutePlanner::ClearStates()
{
    // The open list and the ordinal table point into the state map: they go
    // with it.
    ClearSearchStates();
}

i32 RoutePlanner::GetLinkEndNodes(u32 link, u32* startNode, u32* endNode)
{
    std::pair<u32, std::shared_ptr<CNetworkCell>> held;
    return GetLinkEndNodes(link, startNode, endNode, held);
}

i32 RoutePlanner::GetLinkEndNodes(u32 link, u32* startNode, u32* endNode,
                                  std::pair<u32, std::shared_ptr<CNetworkCell>>& held)
{
    if (!m_set)
        return kLinkEndsNoCell;
    // One taking of the set's lock serves the look-ups (and the cell load).
    SetLock lock(m_set->GetLock());
    const auto globalNodeId = [this](u32 cellId, u16 index, u32& id) {
        const CNetworkDb* db = m_set->FindDbLocked(cellId);
        return db ? db->GetGlobalNodeId(cellId, index, id) : 2;
    };
    u32 cellId = 0;
    u16 index = 0;
    bool element = false;
    if (m_set->FindLinkCellLocked(link, cellId, index, element) != 0)
        return kLinkEndsNoCell;
    u32 start = 0, end = 0;
    if (!element)
    {
        if (!held.second || held.first != cellId)
        {
            held.second = GetBaseCell(cellId);
            held.first = cellId;
        }
        const CNetworkCell* cell = held.second.get();
        if (!cell)
            return kLinkEndsNoLoad;
        const u8* record = cell->GetLinkRecord(index);
        if (!record)
            return kLinkEndsNoCell;
        // Both end nodes lie in the link's cell: one database look-up serves.
        const CNetworkDb* db = m_set->FindDbLocked(cellId);
        if (!db || db->GetGlobalNodeId(cellId, LinkStartNode(record), start) != 0 ||
            db->GetGlobalNodeId(cellId, LinkEndNode(record), end) != 0)
            return kLinkEndsNoNodeId;
    }
    else
    {
        // Read apart from the cache: the plan to come flushes it anyway.
        const std::unique_ptr<CNetworkCell> cell = m_cellSource->LoadGraphCell(m_context.RouteSearchMode, cellId);
        m_counters.cellLoads++;
        if (!cell)
            return kLinkEndsNoLoad;
        if (index >= cell->GetElements().size())
            return kLinkEndsNoCell;
        const CNetworkElement& arc = cell->GetElements()[index];
        end = arc.GetEndNodeGlobalId();
        if (globalNodeId(cellId, arc.GetStartNode(), start) != 0)
            return kLinkEndsNoNodeId;
    }
    if (startNode)
        *startNode = start;
    if (endNode)
        *endNode = end;
    return kLinkEndsFound;
}

i32 RoutePlanner::GetLinkStartPoint(u32 link, MapPoint& point)
{
    if (!m_set)
        return kLinkEndsNoCell;
    SetLock lock(m_set->GetLock());
    u32 cellId = 0;
    u16 index = 0;
    bool element = false;
    if (m_set->FindLinkCellLocked(link, cellId, index, element) != 0)
        return kLinkEndsNoCell;
    const CNetworkCell* cell = nullptr;
    std::unique_ptr<CNetworkCell> graphCell;
    u32 node = 0;
    if (!element)
    {
        // The base cell a rebuild keeps for its ends (from the context's
        // shared cells): the rebuild that follows finds it held.
        std::pair<u32, std::shared_ptr<CNetworkCell>>& held =
            Scratch().endCells.HeldBaseCell(m_cellSource->GetContentStamp());
        if (!held.second || held.first != cellId)
        {
            held.second = GetBaseCell(cellId);
            held.first = cellId;
        }
        cell = held.second.get();
        if (!cell)
            return kLinkEndsNoLoad;
        const u8* record = cell->GetLinkRecord(index);
        if (!record)
            return kLinkEndsNoCell;
        node = LinkStartNode(record);
    }
    else
    {
        graphCell = m_cellSource->LoadGraphCell(m_context.RouteSearchMode, cellId);
        m_counters.cellLoads++;
        cell = graphCell.get();
        if (!cell)
            return kLinkEndsNoLoad;
        if (index >= cell->GetElements().size())
            return kLinkEndsNoCell;
        node = cell->GetElements()[index].GetStartNode();
    }
    const u8* record = cell->GetNodeRecord(node);
    if (!record)
        return kLinkEndsNoCell;
    point = MapPoint{NodeX(record), NodeY(record)};
    return kLinkEndsFound;
}

u32 RoutePlanner::GetOppositeLinkId(u32 arcId)
{
    u32 cellId = 0;
    u16 index = 0;
    if (!m_set || m_set->FindLinkCell(arcId, cellId, index) != 0)
        return kNoLink;
    const CNetworkCell* cell = GetGraphCell(cellId);
    if (!cell || index >= cell->GetElements().size())
        return kNoLink;
    // Copied out: the next cell taken from the cache may push this one out.
    const CNetworkElement& arc = cell->GetElements()[index];
    const u32 recorded = arc.GetValueB();
    const u32 toNode = arc.GetEndNodeGlobalId();
    const u16 fromIndex = arc.GetStartNode();

    // An arc may record its opposite; a recorded road link is what the arc
    // stands for, not an opposite.
    if (IsRecord(recorded, arcId) && m_set->IsElementId(recorded))
        return recorded;

    u32 fromNode = 0;
    u32 toCellId = 0;
    u16 toIndex = 0;
    if (m_set->GetGlobalNodeId(cellId, fromIndex, fromNode) != 0 || m_set->FindLinkCell(toNode, toCellId, toIndex) != 0)
        return kNoLink;
    const CNetworkCell* toCell = GetGraphCell(toCellId);
    if (!toCell)
        return kNoLink;
    const std::vector<CNetworkElement>& elements = toCell->GetElements();
    for (u32 i = 0; i < elements.size(); i++)
    {
        if (elements[i].GetEndNodeGlobalId() != fromNode || elements[i].GetStartNode() != toIndex)
            continue;
        u32 id = 0;
        return m_set->GetUpperHalfId(toCellId, static_cast<u16>(i), id) == 0 ? id : kNoLink;
    }
    return kNoLink;
}

i32 RoutePlanner::Rebuild(u32 startLink, u8 startAgainst, u32 destinationLink, u8 destinationAgainst, u32 planMode,
                          u8 quickPlan)
{
    m_planMode = planMode;
    if (startLink == kNoLink || destinationLink == kNoLink)
        return kRebuildNoLink;
    u32 s1 = 0, s2 = 0, d1 = 0, d2 = 0;
    bool startArc = false;
    bool destinationArc = false;
    {
        if (!m_set)
            return kRebuildNoEnds;
        // One taking of the set's lock serves both ends; their base cell is
        // kept for the next rebuild while the set's content is unchanged,
        // and others come from the context's shared cells.
        SetLock lock(m_set->GetLock());
        std::pair<u32, std::shared_ptr<CNetworkCell>>& held =
            Scratch().endCells.HeldBaseCell(m_cellSource->GetContentStamp());
        if (GetLinkEndNodes(startLink, &s1, &s2, held) != 0 || GetLinkEndNodes(destinationLink, &d1, &d2, held) != 0)
            return kRebuildNoEnds;
        startArc = m_set->IsElementIdLocked(startLink);
        destinationArc = m_set->IsElementIdLocked(destinationLink);
    }

    // The start: where the route enters and leaves the start link. An arc
    // travelled against itself is its opposite arc travelled forward.
    u32 entered = startAgainst ? s2 : s1;
    u32 left = startAgainst ? s1 : s2;
    u8 startDirection = startAgainst;
    if (startArc)
    {
        entered = s1;
        left = s2;
        if (startAgainst)
        {
            const u32 opposite = GetOppositeLinkId(startLink);
            if (opposite != kNoLink)
            {
                startLink = opposite;
                entered = s2;
                left = s1;
            }
        }
        startDirection = 0;
    }

    // The destination: where the route enters it. An arc is aimed at from
    // its from-node first; one that may not be entered at its to-node end
    // is checked as its opposite, and the plan then starts from the start
    // link's other end.
    u32 destinationNode = destinationAgainst ? d2 : d1;
    u32 checkedLink = destinationLink;
    // A plan leaves an ordinary start link where it ends, and an arc from
    // the node it starts at (the plan's first step is the arc).
    u32 planStart = startArc ? entered : left;
    if (destinationArc)
    {
        destinationNode = d1;
        u32 cellId = 0;
        u16 index = 0;
        const CNetworkCell* cell =
            m_set->FindLinkCell(destinationLink, cellId, index) == 0 ? GetGraphCell(cellId) : nullptr;
        if (cell && index < cell->GetElements().size() &&
            !(cell->GetElements()[index].GetFlags() & kArcEnterableAtEnd))
        {
            const u32 opposite = GetOppositeLinkId(destinationLink);
            if (opposite != kNoLink)
            {
                checkedLink = opposite;
                planStart = planStart == left ? entered : left;
            }
        }
    }

    RouteRequestInfo info;
    {
        SetLock lock(m_set->GetLock());
        u16 index = 0;
        u32 checkedCell = 0;
        bool element = false;
        // The checked link is mostly the destination link: one look-up
        // then serves both.
        if (m_set->FindLinkCellLocked(startLink, info.startCell, index, element) != 0 ||
            (checkedLink != destinationLink &&
             m_set->FindLinkCellLocked(checkedLink, checkedCell, index, element) != 0) ||
            m_set->FindLinkCellLocked(destinationLink, info.destinationCell, index, element) != 0)
            return kRebuildNoEnds;
    }
    info.startNode = left;
    info.destinationNode = destinationNode;
    info.startLink = startLink;
    info.destinationLink = destinationLink;
    info.startUpperHalf = startArc ? 1 : 0;
    info.destinationUpperHalf = destinationArc ? 1 : 0;
    info.startDirection = startDirection;
    info.destinationSide = destinationAgainst;
    info.quickPlan = quickPlan;
    m_result.partialLink = kNoLink;

    // Plans with weaker demands until one succeeds: with the info record;
    // aiming at the arc's other end; without the info record beside the
    // route held; from scratch without it.
    bool fallback = planMode == 2 || (planMode == 0 && !m_result.links.empty());
    i32 r = Plan(planStart, info.destinationNode, &info);
    if (r == kPlanLowMemory)
        return r;
    if (r != kPlanDone && destinationArc)
    {
        info.destinationNode = d2;
        r = Plan(planStart, info.destinationNode, &info);
        if (r == kPlanLowMemory)
            return r;
    }
    if (r != kPlanDone && fallback)
    {
        r = Plan(planStart, info.destinationNode, nullptr);
        if (r == kPlanLowMemory)
            return r;
    }
    if (r != kPlanDone)
    {
        if (r == kPlanNoRoute)
            return r;
        fallback = false;
        ResetSearch();
        r = Plan(planStart, info.destinationNode, nullptr);
        if (r != kPlanDone)
            return r;
    }

    NormaliseArcIds();
    if (fallback)
        DropDoubledEntry(m_result);
    if (m_context.StartPenaltySwitch == 0 && !quickPlan)
        CutStartLinkCycles(m_result, startLink);
    return kRebuildDone;
}

void RoutePlanner::NormaliseArcIds()
{
    if (!m_set)
        return;
    // Most routes hold no arc: one taking of the set's lock tells.
    {
        SetLock lock(m_set->GetLock());
        if (std::none_of(m_result.links.begin(), m_result.links.end(),
                         [this](const PlannerRouteLink& entry) { return m_set->IsElementIdLocked(entry.linkId); }))
            return;
    }
    bool changed = false;
    for (PlannerRouteLink& entry : m_result.links)
    {
        if (!m_set->IsElementId(entry.linkId))
            continue;
        changed = RecordedEntry(entry) || changed;
        FlushGraphCells();
    }
    if (changed)
        RebuildIndexMap(m_result);
}

bool RoutePlanner::RecordedEntry(PlannerRouteLink& entry)
{
    u32 cellId = 0;
    u16 index = 0;
    if (m_set->FindLinkCell(entry.linkId, cellId, index) != 0)
        return false;
    const CNetworkCell* cell = GetGraphCell(cellId);
    if (!cell || index >= cell->GetElements().size())
        return false;
    // Copied out: the next cell taken from the cache may push this one out.
    const u32 recorded = cell->GetElements()[index].GetValueB();
    const u32 arcStart = cell->GetElements()[index].GetStartNodeGlobalId();
    if (!IsRecord(recorded, entry.linkId))
        return false;
    if (m_set->IsElementId(recorded))
    {
        // The opposite arc, travelled against itself.
        entry.linkId = recorded;
        entry.direction ^= 1;
        return true;
    }
    // The road link, in the direction the arc runs along it.
    u32 linkCellId = 0;
    u16 link = 0;
    if (m_set->FindLinkCell(recorded, linkCellId, link) != 0)
        return false;
    const CNetworkCell* linkCell = GetGraphCell(linkCellId);
    const u8* record = linkCell ? linkCell->GetLinkRecord(link) : nullptr;
    u32 linkStart = 0;
    if (!record || m_set->GetGlobalNodeId(linkCellId, LinkStartNode(record), linkStart) != 0)
        return false;
    entry.linkId = recorded;
    entry.direction = static_cast<u16>(entry.direction ^ (linkStart == arcStart ? 0 : 1));
    return true;
}

u32 RoutePlanner::AdvanceToLink(u32 link)
{
    std::vector<PlannerRouteLink>& links = m_result.links;
    const auto found =
        std::find_if(links.begin(), links.end(), [link](const PlannerRouteLink& l) { return l.linkId == link; });
    if (found == links.end())
        return 0;
    FlushGraphCells();
    std::vector<PlannerRouteLink> rest(found + 1, links.end());
    if (rest.empty())
        rest.push_back(links.back());
    links = std::move(rest);
    RebuildIndexMap(m_result);
    m_planMode = 3;
    return 1;
}

void RoutePlanner::DropCachedLink(u32 cellId)
{
    u32 linkCell = 0;
    u16 index = 0;
    if (cellId == kNoCell || m_rememberedLink == kNoLink || !m_set ||
        m_set->FindLinkCell(m_rememberedLink, linkCell, index) != 0 || linkCell != cellId)
        return;
    m_rememberedLink = kNoLink;
    m_destinationTable.clear();
    m_deadNodes.clear();
}

bool DropDoubledEntry(PlannerRoute& route)
{
    std::vector<PlannerRouteLink>& links = route.links;
    for (size_t i = 1; i < links.size(); i++)
    {
        if (links[i - 1].linkId == links[i].linkId && links[i - 1].direction == links[i].direction)
        {
            links.erase(links.begin() + static_cast<std::ptrdiff_t>(i - 1));
            RebuildIndexMap(route);
            return true;
        }
    }
    return false;
}

bool CutStartLinkCycles(PlannerRoute& route, u32 startLink)
{
    std::vector<PlannerRouteLink>& links = route.links;
    // From the end backwards: each link's latest position.
    std::map<u32, size_t> later;
    bool cut = false;
    for (size_t i = links.size(); i-- > 0;)
    {
        const u32 id = links[i].linkId;
        const auto seen = later.find(id);
        if (seen == later.end())
        {
            later.emplace(id, i);
            continue;
        }
        if (id != startLink)
            continue;
        Log::Instance().AddLine(CStrA(kStartCycleLogLine));
        links.erase(links.begin() + static_cast<std::ptrdiff_t>(i), links.begin() + static_cast<std::ptrdiff_t>(seen->second));
        cut = true;
        // Positions from here on moved: the later occurrence now stands here.
        later.clear();
        for (size_t k = links.size(); k-- > i;)
            later.emplace(links[k].linkId, k);
    }
    if (cut)
        RebuildIndexMap(route);
    return cut;
}
