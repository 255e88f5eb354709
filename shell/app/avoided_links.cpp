#include "shell/app/avoided_links.h"

#include "mapdata/road_network_service.h"
#include "render/map_renderer.h"

#include <algorithm>

void CAvoidedLinkMarks::Attach(CMapRenderer* renderer, CRoadNetworkService* roads)
{
    Clear();
    m_renderer = renderer;
    m_roads = roads;
}

void CAvoidedLinkMarks::OnLinkAvoided(u32 linkId)
{
    if (std::find(m_links.begin(), m_links.end(), linkId) != m_links.end())
        return;
    m_links.push_back(linkId);
    if (!m_renderer || !m_roads)
        return;
    CLinkInfo info;
    if (!m_roads->GetLinkInfo(linkId, info))
        return;
    // One line per stretch between two shape points: a map point draws a
    // straight line from its position to its line end.
    for (size_t i = 1; i < info.polyline.size(); i++)
    {
        MapMarker mark;
        mark.position = CGeoPoint(info.polyline[i - 1].y, info.polyline[i - 1].x);
        mark.lineEnd = CGeoPoint(info.polyline[i].y, info.polyline[i].x);
        mark.drawLine = 1;
        mark.visible = 0; // no icon, no text: the line only
        mark.iconColor.a = 0;
        mark.lineColor = RgbaColor{255, 0, 0, 255};
        mark.lineStipple = 0xF0F0;
        mark.lineStippleFactor = 2;
        const i32 id = m_renderer->AddMapPoint(mark);
        if (id < 0)
            break;
        m_marks.push_back(id);
    }
}

void CAvoidedLinkMarks::Clear()
{
    if (m_renderer)
    {
        for (i32 id : m_marks)
            m_renderer->RemoveMapPoint(id);
    }
    m_marks.clear();
    m_links.clear();
}
