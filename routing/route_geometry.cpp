#include "routing/route_geometry.h"

#include "mapdata/road_network_service.h"

namespace navcon
{
bool RouteGeometryData::ReadLink(u32 linkId, bool against, CLinkInfo& info)
{
    const bool read = m_reader ? m_reader->GetLinkInfo(linkId, info) != 0
                               : m_roads && m_roads->GetLinkInfo(linkId, info) != 0;
    if (!read)
    {
        info = CLinkInfo();
        info.id = linkId;
        info.requestedId = linkId;
    }
    // The service already turns an element drawn the other way round (its
    // polyline runs from its start node): here the bit says only how the
    // route drives the link.
    info.flags = static_cast<u8>((info.flags & ~CLinkInfo::kReversedElement) | (against ? CLinkInfo::kReversedElement : 0));
    return read;
}

void RouteGeometryData::ResetEvaluation()
{
    if (m_evaluator)
        m_evaluator->Reset();
}

bool RouteGeometryData::EvaluateItem(const CLinkInfo& previous, const CLinkInfo& current, ItineraryItem& item)
{
    if (!m_evaluator)
        return false;
    item = ItineraryItem();
    return m_evaluator->EvaluateItem(previous, current, item);
}

int RouteGeometryData::EvaluateArrival(const CLinkInfo& last, const WaypointEntry& target, ItineraryItem& item)
{
    if (m_evaluator)
        return m_evaluator->EvaluateArrival(last, target, item);
    // A plain arrival: on the last link, at the target's offset from the
    // link's start node, which is its far end when the link is driven
    // against its stored direction.
    item = ItineraryItem();
    item.part.kind = kArrivalItemKind;
    item.part.real = 1;
    item.part.offset = target.offset;
    item.part.offsetFromEnd = (last.flags & CLinkInfo::kReversedElement) ? 1 : 0;
    item.part.linkId = last.requestedId;
    item.part.linkDirection = item.part.offsetFromEnd;
    return 1;
}
}
