// The navigation controller: the object that owns the current route (the
// routing state), its guidance state (the announcer, the vehicle's matching
// state) and the route's signals. The application makes one at start-up and
// keeps it for the whole run; the routing thread is made after it.
//
// It publishes each route job's result on the main thread as a fixed
// sequence of signals (PublishRoutingResult), keeps per road class speed
// statistics, writes link attribute overrides that make a stretch of the
// route expensive so that the next search avoids it, and takes over the
// route points of a planned route when navigation starts.
//
// Locks, always in this order: the controller lock (GetLock), then the
// routing state's state lock, then its route lock, then the network set's
// lock. The controller lock guards the matching state, the announcer, the
// speed statistics and the operations that change the route (route jobs,
// avoidance, waypoint take-over). Signals take no lock: PublishRoutingResult
// runs on the main thread; TrafficDelay and the relays of the routing
// state's signals run on the thread the route search runs on.
//
// Here: owns the routing state (CRoutingState), the announcer, the matching
// state the route jobs keep, speed statistics per road class (seeded, samples
// from 5 km/h) and 17 signals. PublishRoutingResult emits a result's signals
// in a fixed order (PositionMatched for a result with a position; with route
// points left: Replanned, Speak, RouteComputed, StatusChanged; then noRoad,
// search code 3, unreachable or the waypoints reached, destination reached,
// DestinationInfo and ManoeuvreInfo). Relays: WaitingSignal -> SearchFinished,
// OutcomeSignal -> SearchStatus (then the leg planners' work is freed under
// the route lock), LegProgressSignal -> SearchProgress, PartialRouteSignal ->
// PositionLost, the announcer's length question -> QuerySentenceLength.
// OverrideRouteLinkAttributes (skip, length) and
// OverrideRouteSectionAttributes (1 km each way around the route link nearest
// a point): both costs of the route type set to the first "hl.cfg" value as
// link attribute overrides, the legs' searches of the cell reset, the observer
// told, the route advanced to the section's end for a re-plan
// (trafficRerouteRequested); without legs every override goes.
// SetRouteWaypoints: route points snapped at 64/128/256 m (none: a
// straight-line leg), waypoints and leg plans. ClearLinkAttributeOverrides.
#pragma once

#include "core/fixed.h"
#include "core/geo.h"
#include "core/signal.h"
#include "core/trackable.h"
#include "core/types.h"
#include "navcon/announcer.h"
#include "navcon/traffic_jams.h"
#include "platform/sync.h"
#include "routing/link_search.h"
#include "routing/route_leg.h"
#include "routing/route_search.h"
#include "routing/routing_state.h"
#include "routing/sentence_part.h"

#include <atomic>
#include <array>
#include <map>
#include <memory>
#include <vector>

class CLinkInfo;
class CNetworkDbSet;
class CRoadNetworkService;
class CShapeService;

namespace navcon
{
// Observed speeds of one road class.
struct SpeedStatistic
{
    CFixed sum; // metres per second
    u32 count = 0;
};

// Told of every link an avoidance makes expensive (the application marks it
// on the map).
class IAvoidObserver
{
public:
    virtual ~IAvoidObserver() = default;
    virtual void OnLinkAvoided(u32 linkId) = 0;
};

// One route point handed over when navigation starts: its position, and
// whether the record already carries the point's road position (then road
// is that position, else the point is snapped now).
struct RoutePointRecord
{
    CVector3 position;
    u8 hasRoadPosition = 0;
    WaypointEntry road;
    // The point is not reached by road: when it is the last point or the
    // next one is such a point too, it keeps its own position and is reached
    // in a straight line.
    u8 dontRoute = 0;
};

// Speed samples below this (5 km/h) are not counted.
extern const CFixed kMinSpeedSample;
// Route points are snapped onto a road within these radii, tried in turn.
inline constexpr double kSnapRadii[] = {64.0, 128.0, 256.0};
// An avoided section around a point reaches this far each way (metres), and
// the search for the route link nearest the point ends after this many links
// that come no nearer once it is within that distance.
inline constexpr float kSectionHalfLength = 1000.0f;
inline constexpr u32 kSectionNearbyLinks = 10;

class CNavController : public virtual CTrackable
{
public:
    CNavController(CShapeService* shapes, CNetworkDbSet* networks, CRoadNetworkService* roads);
    ~CNavController() override;
    CNavController(const CNavController&) = delete;
    CNavController& operator=(const CNavController&) = delete;

    // Main thread only: emits the result's signals in their fixed order, then
    // destroys the result.
    void PublishRoutingResult(std::unique_ptr<RoutingResult> r);
    // Adds a speed sample of a road class (slower than kMinSpeedSample:
    // ignored). The caller holds the controller lock.
    void RecordSpeedSample(int roadClass, CFixed speed);

    plat::CountedCriticalSection& GetLock() { return m_lock; }
    CRoutingState& GetRoutingState() { return m_routingState; }
    CAnnouncer& GetAnnouncer() { return m_announcer; }
    // The six announcement thresholds, in seconds: the earliest lead, then
    // the announcer's far, repeat, last and short leads and its speaking
    // window. Takes the controller lock.
    static constexpr size_t kAnnouncementThresholds = 6;
    void SetAnnouncementThresholds(const std::array<CFixed, kAnnouncementThresholds>& thresholds);
    std::array<CFixed, kAnnouncementThresholds> GetAnnouncementThresholds();
    CShapeService* GetShapes() const { return m_shapeService; }
    CNetworkDbSet* GetNetworks() const { return m_networkDbSet; }
    CRoadNetworkService* GetRoads() const { return m_roadNetwork; }
    const LinkSearchContext& GetLinkSearchContext() const { return m_linkSearchContext; }
    // Copies under the controller lock.
    std::map<i32, SpeedStatistic> GetSpeedStatistics();
    // For a caller that holds the controller lock (the route job).
    const std::map<i32, SpeedStatistic>& SpeedStatistics() const { return m_speedStatistics; }
    // The jam table, queue and run state of the traffic on this route.
    CTrafficJams& GetTrafficJams() { return m_trafficJams; }
    // Guards what navigation start hands over: routeOptions, startFromGps.
    plat::CountedCriticalSection& GetRequestLock() { return m_requestLock; }

private:
    // Relays of the routing state's signals.
    void OnSearchWaiting(bool waiting, bool hasLinks);
    void OnSearchOutcome(i32 outcome);
    void OnLegProgress(i32 perMille);
    void OnPartialRoute();
    void OnWaypointOrder(const std::vector<u32>& order);
    CFixed OnLengthQuery(const speechnav::Sentence& sentence);

    CShapeService* m_shapeService;
    CNetworkDbSet* m_networkDbSet;
    CRoadNetworkService* m_roadNetwork;
    LinkSearchContext m_linkSearchContext;
    CRoutingState m_routingState;
    LinkSearchContext m_rankingContext;
    CAnnouncer m_announcer;
    CFixed m_earliestLead = CFixed::FromInt(25);

public:
    // Read and written from both threads.
    std::atomic<u8> speakSignalLoss{1};
    std::atomic<u8> signalLossReported{0};
    std::atomic<u8> routeJustStarted{0};
    std::atomic<u8> trafficRerouteRequested{0};
    // Set each time the route editor asks for a route; the traffic step of
    // the next computed route reads and clears it.
    std::atomic<u8> newRoute{0};
    // The route options code (0..7) and start-from-GPS flag of the route
    // last asked for, under the request lock.
    i32 routeOptions = 0;
    u8 startFromGps = 1;

private:
    plat::CountedCriticalSection m_lock;
    plat::CountedCriticalSection m_requestLock;

public:
    // The vehicle's matching state that the route jobs keep from one job to
    // the next (under the controller lock).
    u32 currentLinkId = 0xFFFFFFFFu;
    u32 junctionNode = 0xFFFFFFFFu;
    CVector3 junctionDirection;
    LinkCandidate lastMatched;
    // When the signal-loss job last repeated an announcement (plat::TickMs),
    // once one was; only the routing thread reads and writes them.
    u32 signalLossRepeatTick = 0;
    u8 signalLossRepeated = 0;

private:
    std::map<i32, SpeedStatistic> m_speedStatistics;

public:
    // ---- signals, in their order ----
    CSignalPtr<void(CFixed, CFixed)> DestinationInfo; // remaining distance, time
    CSignalPtr<void(const std::vector<ManoeuvreEntry>&, CFixed, CFixed)> ManoeuvreInfo; // entries, distance, time
    CSignalPtr<void(const RouteLocation&, const RouteLocation&, const CLinkInfo*)> PositionMatched; // raw, matched, link
    CSignalPtr<void(i32)> TrafficDelay; // metres or minutes; on the routing thread
    CSignalPtr<void(const speechnav::Sentence&)> Speak;
    CSignalPtr<CFixed(const speechnav::Sentence&)> QuerySentenceLength; // seconds; asked by the announcer
    CSignalPtr<void()> PositionLost;
    CSignalPtr<void()> RouteComputed;
    CSignalPtr<void()> StatusChanged;
    CSignalPtr<void()> WaypointReached; // once per route point reached
    CSignalPtr<void()> DestinationReached;
    CSignalPtr<void()> DestinationUnreachable;
    CSignalPtr<void()> SearchCode3; // the search ran out of memory
    CSignalPtr<void(bool, bool)> SearchFinished; // waiting, the route has links
    CSignalPtr<void(i32)> SearchStatus;          // RouteSearchOutcome
    CSignalPtr<void(i32)> SearchProgress;        // per mille
    CSignalPtr<void()> Replanned;
    // The route points after the start were put in a new order: for each new
    // place the old index. On the thread the route search runs on.
    CSignalPtr<void(const std::vector<u32>&)> WaypointOrderChanged;

private:
    CTrafficJams m_trafficJams;
    std::vector<CConnectionPtr> m_connections;
};

// Makes the route section that begins skip metres after the route's start
// and is length metres long expensive for the next search (both costs of the
// route type set to the first "hl.cfg" value), tells the observer of each
// link, and has the next route job re-plan (trafficRerouteRequested). False
// when the section is empty or lies beyond the route; when the route has no
// legs to advance, every override goes and false is returned.
bool OverrideRouteLinkAttributes(CNavController& ctrl, int skip, int length, IAvoidObserver* observer);
// The same for about kSectionHalfLength of the route each way around its
// link nearest to point.
bool OverrideRouteSectionAttributes(CNavController& ctrl, const CGeoPoint& point, IAvoidObserver* observer);
// Takes over a planned route's points when navigation starts: the route
// cleared, each point snapped onto a road unless its record carries its
// road position (a point no road is near within 256 m goes in as a
// straight-line leg), appended as a waypoint with its leg plan; flag is
// stored as the routing state's route flag. True.
bool SetRouteWaypoints(CNavController& ctrl, const std::vector<RoutePointRecord>& points, bool flag);
// Removes every link attribute override and flushes the road network's
// cell cache.
void ClearLinkAttributeOverrides(CNavController& ctrl);

// The route type the controller's overrides are written for: the leg
// plans' routing mode mod 4.
u32 RouteType(CNavController& ctrl);
}
