// The application's listener of avoided links: the alternative route tells
// it of every link an avoidance makes expensive, and each is marked on the
// map as a stippled red line along its shape, until the application clears
// the link attribute overrides. Main thread only (the dialog's calls).
#pragma once

#include "core/types.h"
#include "navcon/nav_controller.h"

#include <vector>

class CMapRenderer;
class CRoadNetworkService;

class CAvoidedLinkMarks : public navcon::IAvoidObserver
{
public:
    // Where the marks go and where the links' shapes are read; either may
    // be null (then links are only counted).
    void Attach(CMapRenderer* renderer, CRoadNetworkService* roads);
    void OnLinkAvoided(u32 linkId) override;
    // The marks go from the map.
    void Clear();

    const std::vector<u32>& GetLinks() const { return m_links; }
    size_t GetMarkCount() const { return m_marks.size(); }

private:
    CMapRenderer* m_renderer = nullptr;
    CRoadNetworkService* m_roads = nullptr;
    std::vector<u32> m_links;
    std::vector<i32> m_marks; // map point ids, one per stretch of a shape
};
