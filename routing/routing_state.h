// The computed route and the state of route calculation, shared by the
// routing worker (which fills it) and the main thread (which reads it for
// the map, the street line, the itinerary and the route dialogs).
//
// Two locks: the state lock guards the waypoint queue, the leg plans and the
// rest of the calculation state; the route lock guards the route legs and
// the arrow polylines. The state lock is always taken before the route lock.
// Writers change the legs holding both, so a reader holding the route lock
// sees the old route or the new one, never a mix. The accessors below take
// the route lock themselves unless said otherwise, and hand out copies.
//
// Four named events let other parts of the program hold back, release or
// cancel a calculation that waits to start (opening an event by its name
// anywhere gives the same event):
//   "navcon::WaitingToStartRouting" (manual reset) set while a calculation
//       waits for permission;
//   "navcon::CanStartRouting" (auto) lets the waiting calculation go on;
//   "navcon::BreakStartRouting" (auto) makes it give up;
//   "navcon::RoutingFinished" (auto) set when a calculation ends or gives up.
//
// The computed route (RouteLeg: link set, segments, itinerary items, polyline,
// all in reverse travel order) and the calculation state (waypoints, leg
// plans), with accessors for the map, the street line, the itinerary and the
// controller (copies taken under the route lock), four named events and five
// signals; the two per road class distance tables the controller fills; legs
// gone from the route wait cleared among up to kMaxSpareLegs spares for the
// legs laid next. FirstNamePart is CLinkInfo::SplitName's base;
// PointAlongLinkPolyline. The controller's names of three accessors are
// aliases (FirstLegHasLink, GetRemainingManoeuvres, LocationAlongRoute).
//
// Locks: the state lock, then the route lock (plat::CountedCriticalSection,
// nesting counted); writers change the legs under both, readers take the
// route lock (accessors do so themselves; IsLinkInCurrentLeg and
// CollectUpcomingItems expect the caller to; so do the leg update's
// operations, while OptimizeWaypointOrder takes the state lock). Link names
// and polylines are read under the route lock through CRoadNetworkService
// (its lock after the route lock; a leg update holds it and the file set's
// across its link reads, let go for progress and probes).
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"
#include "mapdata/query_area.h"
#include "mapdata/road_network_service.h"
#include "platform/sync.h"
#include "routing/leg_plan.h"
#include "routing/junction_instruction.h"
#include "routing/leg_update.h"
#include "routing/route_distance.h"
#include "routing/route_geometry.h"
#include "routing/route_leg.h"
#include "routing/route_search.h"
#include "routing/route_search_params.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CNetworkDbSet;
class CRoadNetworkService;
class CShapeService;

namespace navcon
{
inline constexpr char kCanStartRoutingEvent[] = "navcon::CanStartRouting";
inline constexpr char kRoutingFinishedEvent[] = "navcon::RoutingFinished";
inline constexpr char kWaitingToStartRoutingEvent[] = "navcon::WaitingToStartRouting";
inline constexpr char kBreakStartRoutingEvent[] = "navcon::BreakStartRouting";

// Street names ahead: a name is shown from a link this long (metres), and an
// unnamed stretch this long ends the search.
constexpr float kNextStreetMinLength = 30.0f;
constexpr float kUnnamedStretchLength = 1500.0f;
// How many segments ahead a street of the current link's name is looked for.
constexpr u32 kSameNameSearchSegments = 20;

// A copy of a leg's shape (reverse travel order) with the leg's value.
struct LegPolyline
{
    std::vector<CGeoPoint> points;
    u32 legValue = 0;
};

class CRoutingState
{
public:
    CRoutingState(CShapeService* shapes, CNetworkDbSet* networks, CRoadNetworkService* roads);
    ~CRoutingState();
    CRoutingState(const CRoutingState&) = delete;
    CRoutingState& operator=(const CRoutingState&) = delete;

    CShapeService* GetShapes() const { return m_shapes; }
    CNetworkDbSet* GetNetworks() const { return m_networks; }
    CRoadNetworkService* GetRoads() const { return m_roads; }
    plat::CountedCriticalSection& GetStateLock() { return m_stateLock; }
    plat::CountedCriticalSection& GetRouteLock() { return m_routeLock; }

    const std::shared_ptr<plat::Event>& GetCanStartRouting() const { return m_canStartRouting; }
    const std::shared_ptr<plat::Event>& GetRoutingFinished() const { return m_routingFinished; }
    const std::shared_ptr<plat::Event>& GetWaitingToStartRouting() const { return m_waitingToStartRouting; }
    const std::shared_ptr<plat::Event>& GetBreakStartRouting() const { return m_breakStartRouting; }

    // Back to no route: waypoints, leg plans and legs emptied, both link ids
    // kNoRouteLink, the road network's cell cache flushed when it is full.
    void ClearRoute();

    // Whether route points are left, under the state lock: the active flag
    // of a job's result when the route calculation did not run for it.
    bool HasRoutePoints();

    // Copies of every leg's shape, in leg order.
    void GetLegPolylines(std::vector<LegPolyline>& out);
    // The route link ids of the first n legs (all for a negative n or one
    // beyond the leg count), in travel order.
    void GetRouteLinkIds(std::vector<u32>& out, i32 n);
    // Copies of the arrow polylines and their leg indices: 1 when there was
    // at least one, else 0.
    int CopyRoutePolyline(std::vector<std::vector<CVector3>>& polylines, std::vector<u32>& legIndices);
    i32 GetItineraryItemCount();
    // Item n counted through the legs in travel order: 1 with its public part
    // copied, 0 (out untouched) when there is no item n.
    int GetItineraryItem(i32 n, ItineraryPart& out);
    // The name of the next street ahead, or empty.
    void GetNextStreetName(CStr& out);

    // Whether the first leg drives the link in that direction. No lock: the
    // caller holds the route lock or owns the route (the worker).
    bool IsLinkInCurrentLeg(const LegLinkKey& key) const;
    // The first leg's next manoeuvre group (as the route search gathers it),
    // by distance (CFixed raw metres) from the vehicle. No lock, as above.
    void CollectUpcomingItems(std::map<i64, ItineraryPart>& out) const;
    // Where the vehicle will be after driving time seconds along the route:
    // 1 with out filled (quality 255), 0 when the route is too short or
    // there is none.
    int GetPositionAfterTime(CFixed time, RouteLocation& out);

    // The same accessors under the names the navigation controller uses.
    bool FirstLegHasLink(u32 linkId, bool notForward) const
    {
        return IsLinkInCurrentLeg(LegLinkKey{linkId, static_cast<u8>(notForward ? 1 : 0)});
    }
    void GetRemainingManoeuvres(std::map<i64, ItineraryPart>& out) const { CollectUpcomingItems(out); }
    bool LocationAlongRoute(CFixed time, RouteLocation& out) { return GetPositionAfterTime(time, out) != 0; }

    // ---- route points, leg plans and the leg update ----
    // Visits the route points in the order of the shortest straight-line
    // tour from start (the first of equal tours in lexicographic order; the
    // given order above kMaxOrderedWaypoints points): the waypoint queue
    // and the leg plans are rebuilt in that order and WaypointOrderSignal
    // tells it (indices into the previous order). Takes the state lock.
    // Returns 1.
    int OptimizeWaypointOrder(LinkMatch start);

    // The leg plans' AdvanceRouteToLink and ResetLegSearchesInCell under the
    // state lock, for the main thread (jam diversions, link attribute
    // overrides) while no calculation runs.
    AdvanceOutcome AdvanceRouteToLink(u32 linkId);
    void ResetLegSearchesInCell(u32 cellId);

    // Turns the current leg plan's result into the leg, keeping the part
    // nearest the target that the result repeats: 1 changed, 0 unchanged
    // (also for a plan without links, which leaves the leg as it was), -1
    // when memory ran out (the leg is then partly rebuilt). startOffset is
    // the start's offset on startLinkId; fromRoutePoint tells that the leg
    // starts at the previous route point. The target's second point becomes
    // where the leg ends. Emits LegProgressSignal every 500 ms. No lock: the
    // caller holds the route lock.
    i32 UpdateLegFromPlan(RouteLeg& leg, CFixed startOffset, WaypointEntry& target, u32 startLinkId,
                          u8 fromRoutePoint);
    // The vehicle drove on along the leg: keeps its segments 0..keep-1.
    // cut tells that segments were dropped or the leg changed; returns
    // whether guidance must change (not when the first item ahead opens a
    // manoeuvre group).
    u8 KeepLegAhead(RouteLeg& leg, CFixed startOffset, u32 keep, u8& cut);
    // Keeps segments 0..n-1 (a larger n adds empty records) with their
    // points and items: 1 when items were dropped.
    static u8 TrimLeg(RouteLeg& leg, u32 n);
    // Writes segment n from the link's record and enters it into the
    // per-class lengths, the link set and newKeys.
    static void FillSegment(RouteLeg& leg, u32 n, const CLinkInfo& info, LegKeySet& newKeys);
    // Takes segment n out of the per-class lengths, and its key out of the
    // link set unless newKeys holds it.
    static void UnlinkSegment(RouteLeg& leg, u32 n, const LegKeySet& newKeys);
    // A straight-line leg: its polyline (to, from), its length under class
    // kDirectLegClass. Returns 1.
    static int MakeDirectLeg(RouteLeg& leg, const CGeoPoint& from, const CGeoPoint& to);

    // ---- the route calculation (route_search.cpp) ----
    // One calculation on the routing worker, from the vehicle's link match
    // (replaced by a copy of start) and the start to plan from: drops the
    // route points within the reach radius, keeps the route (trimmed to the
    // vehicle) while the vehicle follows it, else announces the search
    // (WaitingSignal), waits with no lock held for CanStartRouting,
    // BreakStartRouting or the worker's stop request (the last two give up:
    // 0, route as it was), plans the legs and lays them. Fills the remaining
    // length per road class of all legs and of the first, the next
    // manoeuvre group by distance ahead, whether guidance must change
    // (changed), the result record and whether a search ran (searched);
    // after a search OutcomeSignal and RoutingFinished tell how it ended.
    // forceSearch plans every leg again. Returns 1 when the first leg has
    // links afterwards, else 0.
    i32 RunRouteSearch(LinkMatch& match, const LinkMatch& start, std::map<u32, CFixed>& classTotals,
                       std::map<u32, CFixed>& firstLegTotals, ManoeuvreGroup& upcoming, u8& changed,
                       RoutingResult& result, u8& searched, u8 forceSearch);
    // The first route point was reached: its waypoint entry, leg and leg
    // plan go. Takes both locks.
    void DropFirstRoutePoint();
    // Lays the arrow polylines of the manoeuvre groups (each with the index
    // of its leg) under the route lock; a group that draws nothing leaves
    // neither a polyline nor a leg index. A link whose shape the leg updates
    // made in laidShapes' current round takes the polyline its record gave them
    // (the calculation's own links); any other is read.
    void BuildArrowPolylines(const std::vector<ManoeuvreGroup>& groups, const std::vector<u32>& groupLegs,
                             const LinkShapeMemo* laidShapes = nullptr);

    // ---- calculation state (under the state lock) ----
    // The current and the second match are also read under the route lock
    // alone: they change under both locks.
    LinkMatch m_currentMatch; // where the latest calculation started; its link is the current link
    LinkMatch m_secondMatch;  // a second matched position, used when the current link is not on the route
    LinkMatch m_lastStart;    // the start of the latest calculation
    RouteSearchMemory m_searchMemory;
    RoutingContext m_routingContext; // the planners' routing values
    LegPlanQueue m_legPlans;
    std::deque<WaypointEntry> m_waypoints; // also read under the route lock alone: changes under both
    u8 m_routeFlag = 0; // the route points' order is optimised before the next search
    CFixed m_reachRadius = CFixed(20.0); // a route point this close to the start counts as reached
    RouteGeometryData m_geometry;
    // The junction and waypoint items of the legs laid: the route's one
    // manoeuvre builder (speed tables seeded when the state is built) and
    // the evaluator installed in m_geometry, reset with its evaluation.
    ManoeuvreBuilder m_manoeuvres;
    JunctionItemEvaluator m_junctionItems{m_manoeuvres};
    // Two distances (metres) per road class 0..9 that the navigation
    // controller fills when it is made.
    std::map<u32, CFixed> m_firstClassDistances;
    std::map<u32, CFixed> m_secondClassDistances;

    // ---- the route (under the route lock) ----
    std::deque<RouteLeg> m_legs; // first leg first
    CFixed m_firstSegmentProgress; // metres along the first segment in travel order
    u8 m_progressFromSegmentEnd = 0;
    std::vector<std::vector<CVector3>> m_arrowPolylines;
    std::vector<u32> m_arrowLegs; // the leg of each arrow polyline

    // The leg update's memory checks: IsLowMemory and ProbeVirtualMemory
    // unless a test replaces them.
    std::function<bool(int)> m_isLowMemory;
    std::function<void()> m_probeMemory;

    // Emitted by the route search on the worker thread.
    CSignalPtr<void(bool, bool)> WaitingSignal; // waiting, the route has links
    CSignalPtr<void(const std::vector<u32>&)> WaypointOrderSignal;
    CSignalPtr<void(i32)> OutcomeSignal;
    CSignalPtr<void(i32)> LegProgressSignal; // per mille
    CSignalPtr<void()> PartialRouteSignal;

private:
    // The manoeuvre groups ahead on the legs (at most kMaxManoeuvreGroups
    // closed ones, each with its leg) and the first of them, or the items
    // gathered when none closed; changed is cleared when the first item
    // ahead is a real one.
    void CollectManoeuvreGroups(const LinkMatch& start, ManoeuvreGroup& upcoming,
                                std::vector<ManoeuvreGroup>& groups, std::vector<u32>& groupLegs, u8& changed) const;
    void ProbeMemory();
    // Whether a route point reached by road has a leg without segments (the
    // legs match the route points one to one).
    bool LegMissing() const;
    // The search's end told: WaitingSignal, OutcomeSignal, RoutingFinished.
    [[gnu::noinline]] void EndSearch(i32 outcome);
    // No legs left (the route cleared, or a search failed): the road
    // service's cached cells let go and the matched links forgotten.
    void DropLegs();
    // The calculation's rarely taken steps, kept out of its common path: the
    // route points within the reach radius of position dropped (counted in
    // result); the search given up
    // before it started (no outcome told); a route of the first leg alone
    // told; the events a calculation waits on to start made, with the
    // worker's stop event (null: none); a straight-line leg laid from a point
    // to the target.
    [[gnu::cold, gnu::noinline]] void DropReachedRoutePoints(const CVector3& position, RoutingResult& result);
    [[gnu::cold, gnu::noinline]] void GiveUpSearch();
    [[gnu::cold, gnu::noinline]] void AnnouncePartialRoute();
    [[gnu::cold, gnu::noinline]] void SetStartEvents(plat::Event* stop);
    [[gnu::cold, gnu::noinline]] void LayDirectLeg(RouteLeg& leg, const CVector3& from, const WaypointEntry& target);
    // A link's name and length; false when it cannot be read.
    bool ReadLink(u32 linkId, CStr& name, float& length);
    // The first name part of a link's name, "" when it cannot be read.
    CStr StreetOf(u32 linkId);

    // Sphere positions of the link points the leg updates lay, kept across
    // calculations on the worker.
    GeoVectorCache m_legPointVectors;
    // The leg update's working records and lists, kept so that an update
    // allocates none of them once warm.
    struct LegUpdateScratch
    {
        CLinkInfo current;
        CLinkInfo previous;
        LinkShapeMemo shapes;
        std::vector<CGeoPoint> newPoints;
        std::vector<ItineraryItem> newItems;
        LegKeySet newKeys;
    };
    LegUpdateScratch m_legScratch;
    // Legs gone from the route, cleared, their lists keeping their room for
    // the legs laid next (under the route lock).
    static constexpr size_t kMaxSpareLegs = 8;
    std::vector<RouteLeg> m_spareLegs;
    // The route's legs as count legs: those beyond go to the spares, new
    // ones come from them.
    void SetLegCount(size_t count);
    // The first leg goes to the spares.
    void DropFirstLeg();
    // The calculation's own lists, kept between calculations on the worker.
    struct RouteSearchScratch
    {
        // The events waited on to start, made again only when the worker's
        // stop event (stopEvent) is not the one they hold.
        std::vector<plat::Waitable*> startEvents;
        plat::Event* stopEvent = nullptr;
        std::vector<u8> behind;
        std::vector<ManoeuvreGroup> groups;
        std::vector<u32> groupLegs;
        // BuildArrowPolylines': a link's record and points, an arrow's
        // points so far, sorted, and the arrows of the last calculation
        // beyond those laid now, emptied, keeping their room for the next.
        CLinkInfo arrowLink;
        std::vector<CVector3> arrowPoints;
        std::vector<CVector3> arrowSeen;
        std::vector<std::vector<CVector3>> spareArrows;
    };
    RouteSearchScratch m_searchScratch;

    CShapeService* m_shapes;
    CNetworkDbSet* m_networks;
    CRoadNetworkService* m_roads;
    plat::CountedCriticalSection m_stateLock;
    std::shared_ptr<plat::Event> m_canStartRouting;
    std::shared_ptr<plat::Event> m_routingFinished;
    std::shared_ptr<plat::Event> m_waitingToStartRouting;
    std::shared_ptr<plat::Event> m_breakStartRouting;
    plat::CountedCriticalSection m_routeLock;
};

// The first part of a name: the text before its first "|" or "~" (a street
// name before its road number or other forms).
void FirstNamePart(const CStr& source, CStr& destination);

// The point distance metres along a link's polyline, walked from its first
// point (or from its last when reverse): out's position and direction (the
// unit vector of the piece it lies on), velocity zero. A distance beyond the
// polyline ends at its far end. False for a polyline without points.
bool PointAlongLinkPolyline(const std::vector<MapPoint>& polyline, bool reverse, CFixed distance, RouteLocation& out);
}
