// A simulated drive with spoken guidance on the kit's West Oakland map and
// English voice, wired as the application's navigation set-up wires it:
//
//   GPS fixes (NMEA through the parser, or any source calling TakeFix)
//     -> CPositionSmoother (Smooth with the route's points near the vehicle,
//        Extrapolate every tick)
//     -> CRoutingThread (a route request per emitted position)
//     -> CNavController::PublishRoutingResult (on the test's thread, the
//        "main thread", every step)
//     -> Speak -> CSpeechTable -> CSoundQueue -> CSpeechQueue -> WAV file.
//
// A stand-in for the application's start-routing step sets
// "navcon::CanStartRouting" whenever a route search waits for it.
//
// Use:
//   const DriveKit& kit = DriveKit::Get(VQ_SOURCE_DIR, VQ_BINARY_DIR);
//   if (!kit.missing.empty()) GTEST_SKIP() << kit.missing;
//   ASSERT_TRUE(kit.ready) << kit.error;
//   GuidanceDrive drive(kit);                 // fake clock while it lives
//   ASSERT_TRUE(drive.PlanRoute(kWestOaklandStart, kWestOaklandDestination));
//   RoutePath path = drive.CurrentPath();     // the planned route, travel order
//   for (const TrackPoint& p : MakeTrack(path, TrackOptions{}))
//       drive.DriveEpoch(NmeaEpoch(p, kDriveUtc + p.seconds), 1000);
//   drive.announcements, drive.destinationReached, drive.WavSamples() ...
//
// The executable that uses it depends on the voicepack and vqpack tools
// (the voice is made by scripts/kit.d/35-voices on first use, once per
// process) and needs espeak-ng, sox and the kit's map sources.
#pragma once

#include "core/fixed.h"
#include "core/geo.h"
#include "core/signal.h"
#include "core/trackable.h"
#include "gps/gps_fix.h"
#include "navcon/nav_controller.h"
#include "navcon/position_smoother.h"
#include "navcon/routing_thread.h"
#include "routing/graph_search.h"
#include "routing/sentence_part.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CNmeaParser;
struct GpsFixEvent;
namespace fsys
{
class CFileSystem;
}
class ResourceLocator;
namespace plat
{
class ScopedFakeClock;
class Event;
}
namespace speechnav
{
class CSpeechTable;
class CSoundQueue;
class CSpeechQueue;
}

namespace guidance_drive
{
// The kit's maps and voices, made once per process in a temporary folder.
struct DriveKit
{
    static const DriveKit& Get(const std::string& sourceDir, const std::string& binaryDir);

    std::string missing; // a map source or tool that is not installed: skip
    std::string error;   // something failed: fail
    bool ready = false;
    std::string maps;      // the compiled maps folder
    std::string voices;    // the folder of "eng_m_synth.fpak"
    std::string voicesUni; // the folder of "uni.fpak"
    TempDir dir;
};

// A route of about 1.7 km with three turns across West Oakland: from the
// north-east end of Willow Street to the west end of 7th Street (degrees).
struct DrivePlace
{
    double lat = 0;
    double lon = 0;
    CGeoPoint Geo() const;
};
extern const DrivePlace kWestOaklandStart;
extern const DrivePlace kWestOaklandDestination;
// The UTC second of the first fix of a track (2024-05-14 17:00:00).
inline constexpr long long kDriveUtc = 1715706000;

// A planned route as a line in travel order.
struct RoutePath
{
    std::vector<double> lat, lon; // degrees
    std::vector<double> along;    // metres from the first point
    std::vector<double> speed;    // m/s of the road the stretch from each point on belongs to
    std::vector<u32> links;       // route links in travel order
    double Length() const { return along.empty() ? 0 : along.back(); }
    // The point metres along the line, the course there (degrees clockwise
    // from north) and the speed of its road.
    void At(double metres, double& latOut, double& lonOut, double& course, double& roadSpeed) const;
    // Metres along the line of the point nearest (lat, lon), and that
    // point's distance from it.
    double Project(double latIn, double lonIn, double* offset = nullptr) const;
    // Where the line turns by at least minDegrees within 20 m: metres along.
    std::vector<double> Turns(double minDegrees = 50) const;
};

// Speeds by road class (m/s), for track generation.
double RoadClassSpeed(u32 roadClass);

// One second of a track.
struct TrackPoint
{
    double seconds = 0;
    double lat = 0, lon = 0; // with the noise
    double course = 0;       // degrees
    double speed = 0;        // m/s
    double along = 0;        // metres along the route of the true position (-1 once off it)
};
struct TrackOptions
{
    u32 seed = 7;
    double noiseMetres = 1.5; // standard deviation of the position noise
    // When >= 0: at the first turn at or beyond this many metres the track
    // keeps straight on for straightMetres, then ends.
    double straightOnFrom = -1;
    double straightMetres = 200;
    double startSeconds = 0;
    double fromMetres = 0;   // the track begins this far along the route
    double untilMetres = -1; // and ends here (-1: the route's end)
    double speedFactor = 1;  // scales the road class speeds
    double fixedSpeed = 0;   // when above 0: this speed everywhere (m/s), turns included
};
// Fixes at 1 Hz along the path at the speeds of its roads, with seeded
// noise; the vehicle stands 3 s at the end.
std::vector<TrackPoint> MakeTrack(const RoutePath& path, const TrackOptions& options);
// The RMC, GGA and GSA sentences of one fix, each ended with CR LF.
std::string NmeaEpoch(const TrackPoint& point, long long utcSeconds);
// The GSV sentences of count satellites in view (up to 4 per sentence;
// count 0 gives one sentence that names none).
std::string NmeaSatellites(int count);

// One thing guidance said.
struct Announcement
{
    u32 position = 0;          // the route job's number (1 for the first published)
    double along = 0;          // metres along the first planned route of the job's raw position
    CFixed manoeuvreDistance;  // metres to the next manoeuvre the job saw (less the smoothing offset)
    CFixed smoothingOffset;    // metres the smoothed position was ahead of the raw one
    std::vector<navcon::ManoeuvreEntry> manoeuvres;
    speechnav::Sentence sentence;
    std::vector<std::string> sounds;
    std::string Text() const; // the parts as "id(name=value,...)" joined by " "
    // Where on the first planned route the announced manoeuvre lies.
    double JunctionAlong() const { return along + manoeuvreDistance.ToDouble() + smoothingOffset.ToDouble(); }
    bool NamesJunction() const; // a "junction" part of a type other than waypoint
};

// The times of one route job, from the position's emission to its
// publication (microseconds of real time unless said otherwise).
struct JobTiming
{
    u32 fixAgeMs = 0;     // clock milliseconds from the fix's Smooth to the emission (fake clock: exact)
    bool firstAfterFix = false; // the first emission after its fix (the others are extrapolations)
    double postToJob = 0; // the thread's wake-up after the post
    double job = 0;       // the pass that ran the job, to ResultReady
    double toPublish = 0; // ResultReady to PublishRoutingResult
    bool replanned = false;
};

struct DriveOptions
{
    bool fakeClock = true;  // the drive owns a fake clock; else real time
    // The routing thread's pause ends at each post; false keeps its own
    // 100 ms poll, as the application runs it.
    bool wakeOnPost = true;
    u32 tickMs = 350;       // the smoother's Extrapolate period (navigation screen on top)
    u32 stepMs = 50;        // the application's tick
    std::string wavName = "speech.wav";
};

class GuidanceDrive : public CTrackable
{
public:
    explicit GuidanceDrive(const DriveKit& kit, const DriveOptions& options = DriveOptions());
    ~GuidanceDrive() override;
    GuidanceDrive(const GuidanceDrive&) = delete;
    GuidanceDrive& operator=(const GuidanceDrive&) = delete;

    // The destination taken over as the route's point, then a forced route
    // job at the start (radius 20 m), as the route editor starts
    // navigation. True when a route was laid.
    bool PlanRoute(const CGeoPoint& start, const CGeoPoint& destination);
    // The current route (its first leg) as a line in travel order.
    RoutePath CurrentPath();
    // The path up to its first turn at or beyond fromMetres where a road
    // goes on straight (within 35 degrees) for at least minMetres, then
    // along that road; turnAlong tells where it leaves path. False when no
    // turn has one.
    bool StraightOnPath(const RoutePath& path, double fromMetres, double minMetres, RoutePath& out,
                        double& turnAlong);

    // Bytes of a receiver through the drive's NMEA parser: fixes are queued.
    void FeedNmea(const std::string& bytes);
    // A fix from any source (any thread): queued with its flag word.
    void TakeFix(const CGpsFix& fix, u32 flagWord = 0);
    // The fixes of another parser (a reader thread's) are queued too.
    // Connect before the reader starts.
    void ListenTo(CNmeaParser& parser);
    // Runs the application's ticks for ms (fake clock moved, or real time
    // passing): queued fixes smoothed, Extrapolate every tickMs, every
    // route job waited for and its result published.
    void Run(u32 ms);
    // FeedNmea then Run.
    void DriveEpoch(const std::string& nmea, u32 ms)
    {
        FeedNmea(nmea);
        Run(ms);
    }

    // Stops the player and reads the WAV it wrote.
    std::vector<i16> WavSamples();
    // The decoded samples of every announcement's sounds, in order.
    std::vector<i16> ExpectedSamples();

    navcon::CNavController& Controller() { return *m_controller; }
    navcon::CRoutingThread& Thread() { return *m_thread; }
    navcon::CPositionSmoother& Smoother() { return *m_smoother; }
    speechnav::CSpeechTable& SpeechTable() { return *m_table; }
    CRoadNetworkService& Roads() { return m_services->service; }
    std::string WavPath() const { return m_wavPath; }

    // What the drive saw.
    std::vector<Announcement> announcements;
    u32 positionsPosted = 0;
    u32 resultsPublished = 0;
    u32 replanned = 0;
    std::vector<u32> replannedAt; // result numbers of Replanned
    u32 destinationReached = 0;
    u32 unreachable = 0;
    u32 positionLost = 0;
    u32 fixesSmoothed = 0;
    navcon::RouteLocation lastMatched;
    std::vector<navcon::ManoeuvreEntry> lastManoeuvres;
    CFixed lastManoeuvreDistance;
    CFixed lastDestinationDistance;
    RoutePath plannedPath; // the route PlanRoute laid
    std::vector<JobTiming> timings; // one per route job published
    // Called with each result just before it is published (on the test's
    // thread).
    std::function<void(const navcon::RoutingResult&)> onPublished;

private:
    void Step(u32 ms);
    void WaitForJobs();
    void PublishQueued();
    std::vector<CVector3> RoutePointsNear(const CVector3& position);
    void OnPosition(const navcon::SmootherRecord& smoothed, const navcon::SmootherRecord& base);
    void OnSignalLost();
    void OnResult(navcon::RoutingResult* result);
    void OnSpeak(const speechnav::Sentence& sentence);
    CFixed OnQueryLength(const speechnav::Sentence& sentence);
    void OnSearchFinished(bool waiting, bool hasLinks);
    void OnReplanned();
    void OnDestinationReached();
    void OnUnreachable();
    void OnPositionLost();
    void OnManoeuvreInfo(const std::vector<navcon::ManoeuvreEntry>& entries, CFixed distance, CFixed time);
    void OnDestinationInfo(CFixed distance, CFixed time);
    void OnGpsFix(const GpsFixEvent& event);

    DriveOptions m_options;
    std::unique_ptr<plat::ScopedFakeClock> m_clock;
    TempDir m_dir;
    std::string m_wavPath;
    Utf8MapData m_utf8;
    std::unique_ptr<MapServices> m_services;
    CellLevelPathSearch m_levelSearch;
    std::unique_ptr<fsys::CFileSystem> m_fs;
    std::unique_ptr<ResourceLocator> m_locator;
    std::unique_ptr<speechnav::CSpeechTable> m_table;
    std::unique_ptr<speechnav::CSoundQueue> m_soundQueue;
    std::unique_ptr<speechnav::CSpeechQueue> m_player;
    std::unique_ptr<navcon::CPositionSmoother> m_smoother;
    std::unique_ptr<navcon::CNavController> m_controller;
    std::unique_ptr<navcon::CRoutingThread> m_thread;
    std::unique_ptr<CNmeaParser> m_parser;
    std::shared_ptr<plat::Event> m_wake;
    std::atomic<bool> m_idle{false};
    std::atomic<i64> m_postNs{0}, m_wakeNs{0};
    u32 m_lastFixTick = 0;
    bool m_fixEmitted = true;
    std::mutex m_timingLock;
    std::deque<JobTiming> m_pendingTimings; // in the order of m_results
    std::deque<i64> m_resultNs;

    std::mutex m_fixLock;
    std::deque<std::pair<CGpsFix, u32>> m_fixes;
    std::mutex m_resultLock;
    std::deque<std::unique_ptr<navcon::RoutingResult>> m_results;
    const navcon::RoutingResult* m_publishing = nullptr;
    u32 m_sinceExtrapolate = 0;
    std::vector<CConnectionPtr> m_connections;
};
}
