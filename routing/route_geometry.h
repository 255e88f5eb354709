// What the leg update asks of the map while it turns a planned list of links
// into a route leg: each link's record (CLinkInfo, through the road network
// service), and the itinerary items that the transitions between links and
// the arrival at a route point give. The manoeuvre description decides the
// items; it plugs in as an IRouteItemEvaluator. Until one is set, only the
// arrival gives an item.
//
// RouteGeometryData: link records for the leg update (IRouteLinkReader, the
// road network service by default; flag bit 0 = driven against) and the items
// of junctions and arrivals (IRouteItemEvaluator; the routing state installs
// its JunctionItemEvaluator; without one only an arrival).
#pragma once

#include "core/types.h"
#include "routing/route_leg.h"

class CLinkInfo;
class CNetworkDbSet;
class CRoadNetworkService;
class CShapeService;

namespace navcon
{
// Where link records come from (the road network service unless a test
// sets another source).
class IRouteLinkReader
{
public:
    virtual ~IRouteLinkReader() = default;
    // 1 with info filled, 0 when the link cannot be read.
    virtual int GetLinkInfo(u32 linkId, CLinkInfo& info) = 0;
};

// Turns link transitions into itinerary items. It may keep running sums
// (lengths, times) between the calls of one leg; Reset starts a new leg.
class IRouteItemEvaluator
{
public:
    virtual ~IRouteItemEvaluator() = default;
    virtual void Reset() = 0;
    // The junction from previous into current (both as driven: flag bit 0
    // set when the link is driven against its stored direction): true with
    // item filled (kind, sub-kind, lengths, current's link key) when the
    // junction needs an item.
    virtual bool EvaluateItem(const CLinkInfo& previous, const CLinkInfo& current, ItineraryItem& item) = 0;
    // The arrival at the target on the last link: 1 with item filled (kind
    // kArrivalItemKind, the last link's key), 0 for none.
    virtual int EvaluateArrival(const CLinkInfo& last, const WaypointEntry& target, ItineraryItem& item) = 0;
    // The polyline length of a link record about to be evaluated, as the
    // leg update summed it (chord distances from point 0 on): an evaluator
    // that measures links may take it instead of measuring again.
    virtual void NoteLinkLength(const CLinkInfo& link, CFixed length)
    {
        (void)link;
        (void)length;
    }
};

constexpr i32 kArrivalItemKind = 4;

// The map data the route geometry is evaluated with: the three services,
// the item evaluator and the link source.
class RouteGeometryData
{
public:
    RouteGeometryData(CShapeService* shapes, CNetworkDbSet* networks, CRoadNetworkService* roads)
        : m_shapes(shapes), m_networks(networks), m_roads(roads)
    {
    }
    CShapeService* GetShapes() const { return m_shapes; }
    CNetworkDbSet* GetNetworks() const { return m_networks; }
    CRoadNetworkService* GetRoads() const { return m_roads; }

    // Null restores the defaults: records from the road network service;
    // no junction items and a plain arrival item.
    void SetLinkReader(IRouteLinkReader* reader) { m_reader = reader; }
    void SetEvaluator(IRouteItemEvaluator* evaluator) { m_evaluator = evaluator; }

    // A link's record whose flag bit 0 (kReversedElement) tells that the
    // route drives it against its stored direction. On failure the record
    // is empty but for both ids, so the leg still names the link.
    bool ReadLink(u32 linkId, bool against, CLinkInfo& info);

    void ResetEvaluation();
    // The evaluator's item for a junction, filled in from a new item; false
    // (item untouched) without an evaluator.
    bool EvaluateItem(const CLinkInfo& previous, const CLinkInfo& current, ItineraryItem& item);
    int EvaluateArrival(const CLinkInfo& last, const WaypointEntry& target, ItineraryItem& item);
    // Hands the evaluator a link's measured length (nothing without one).
    void NoteLinkLength(const CLinkInfo& link, CFixed length)
    {
        if (m_evaluator)
            m_evaluator->NoteLinkLength(link, length);
    }

private:
    CShapeService* m_shapes;
    CNetworkDbSet* m_networks;
    CRoadNetworkService* m_roads;
    IRouteLinkReader* m_reader = nullptr;
    IRouteItemEvaluator* m_evaluator = nullptr;
};
}
