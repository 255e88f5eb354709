// The navigation controller without a map: the order in which a routing
// result's signals come out, the relays of the routing state's signals, the
// seeded speed statistics and distance tables, and the speed samples.
#include "navcon/nav_controller.h"

#include "mapdata/road_network_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace navcon;

namespace
{
// Connects to all 17 signals of a controller and writes down what came.
struct SignalRecorder : CTrackable
{
    // Ties each signal to one handler. The handlers append to one shared log, so the order between
    // different signals can be compared as a list of strings.
    explicit SignalRecorder(CNavController& c)
    {
        Add(CSignal::Connect(c.DestinationInfo, MakeDelegate(this, &SignalRecorder::OnDestinationInfo)));
        Add(CSignal::Connect(c.ManoeuvreInfo, MakeDelegate(this, &SignalRecorder::OnManoeuvreInfo)));
        Add(CSignal::Connect(c.PositionMatched, MakeDelegate(this, &SignalRecorder::OnPositionMatched)));
        Add(CSignal::Connect(c.TrafficDelay, MakeDelegate(this, &SignalRecorder::OnTrafficDelay)));
        Add(CSignal::Connect(c.Speak, MakeDelegate(this, &SignalRecorder::OnSpeak)));
        Add(CSignal::Connect(c.QuerySentenceLength, MakeDelegate(this, &SignalRecorder::OnQueryLength)));
        Add(CSignal::Connect(c.PositionLost, MakeDelegate(this, &SignalRecorder::OnPositionLost)));
        Add(CSignal::Connect(c.RouteComputed, MakeDelegate(this, &SignalRecorder::OnRouteComputed)));
        Add(CSignal::Connect(c.StatusChanged, MakeDelegate(this, &SignalRecorder::OnStatusChanged)));
        Add(CSignal::Connect(c.WaypointReached, MakeDelegate(this, &SignalRecorder::OnWaypointReached)));
        Add(CSignal::Connect(c.DestinationReached, MakeDelegate(this, &SignalRecorder::OnDestinationReached)));
        Add(CSignal::Connect(c.DestinationUnreachable, MakeDelegate(this, &SignalRecorder::OnUnreachable)));
        Add(CSignal::Connect(c.SearchCode3, MakeDelegate(this, &SignalRecorder::OnSearchCode3)));
        Add(CSignal::Connect(c.SearchFinished, MakeDelegate(this, &SignalRecorder::OnSearchFinished)));
        Add(CSignal::Connect(c.SearchStatus, MakeDelegate(this, &SignalRecorder::OnSearchStatus)));
        Add(CSignal::Connect(c.SearchProgress, MakeDelegate(this, &SignalRecorder::OnSearchProgress)));
        Add(CSignal::Connect(c.Replanned, MakeDelegate(this, &SignalRecorder::OnReplanned)));
    }
    // Connect returns a raw pointer. Wrapping it here keeps a CConnectionPtr for each connection
    // until the recorder is destroyed.
    void Add(CConnection* c) { connections.emplace_back(c); }

    void OnDestinationInfo(CFixed d, CFixed t)
    {
        log.push_back("DestinationInfo");
        distance = d;
        time = t;
    }
    // The last value is left unnamed and unrecorded, so no test here checks it.
    void OnManoeuvreInfo(const std::vector<ManoeuvreEntry>& m, CFixed d, CFixed)
    {
        log.push_back("ManoeuvreInfo");
        manoeuvres = m;
        manoeuvreDistance = d;
    }
    void OnPositionMatched(const RouteLocation&, const RouteLocation& matched, const CLinkInfo* l)
    {
        log.push_back("PositionMatched");
        matchedQuality = matched.quality;
        // Kept as an address to compare; the tests do not read through it.
        link = l;
    }
    void OnTrafficDelay(i32) { log.push_back("TrafficDelay"); }
    void OnSpeak(const speechnav::Sentence& s)
    {
        log.push_back("Speak");
        spoken = s.size();
    }
    CFixed OnQueryLength(const speechnav::Sentence&)
    {
        log.push_back("QuerySentenceLength");
        // A fixed answer, so that a test can recognise it when it comes back to whoever asked.
        return CFixed(2.5);
    }
    void OnPositionLost() { log.push_back("PositionLost"); }
    void OnRouteComputed() { log.push_back("RouteComputed"); }
    void OnStatusChanged() { log.push_back("StatusChanged"); }
    void OnWaypointReached() { log.push_back("WaypointReached"); }
    void OnDestinationReached() { log.push_back("DestinationReached"); }
    void OnUnreachable() { log.push_back("DestinationUnreachable"); }
    void OnSearchCode3() { log.push_back("SearchCode3"); }
    void OnSearchFinished(bool waiting, bool links)
    {
        // to_string turns a bool into 1 or 0, so waiting true and links false gives
        // "SearchFinished 10".
        log.push_back("SearchFinished " + std::to_string(waiting) + std::to_string(links));
    }
    void OnSearchStatus(i32 code) { log.push_back("SearchStatus " + std::to_string(code)); }
    void OnSearchProgress(i32 p) { log.push_back("SearchProgress " + std::to_string(p)); }
    void OnReplanned() { log.push_back("Replanned"); }

    std::vector<CConnectionPtr> connections;
    std::vector<std::string> log;
    CFixed distance, time, manoeuvreDistance;
    std::vector<ManoeuvreEntry> manoeuvres;
    // Starts at 0 so that the 77 the test puts into a result can only have come through the
    // signal.
    i32 matchedQuality = 0;
    const CLinkInfo* link = nullptr;
    size_t spoken = 0;
};

// The same name n times over, for a signal expected once per item: Times(3, "WaypointReached")
// gives three entries.
std::vector<std::string> Times(int n, const char* name)
{
    return std::vector<std::string>(static_cast<size_t>(n), name);
}
// Strings the parts together in the order given. One name, Times(3, ...) and a pair of names make
// a list of 1 + 3 + 2 = 6 entries.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
} // namespace

// Each case starts from the same ordinary result, lets fill change a few fields, publishes it
// through a new controller and compares the whole log. A missing, extra or misplaced signal
// therefore fails the case.
TEST(NavController, PublishesAResultsSignalsInTheirOrder)
{
    using R = RoutingResult;
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*fill)(R&);
        std::vector<std::string> expected;
    };
    // The pair that closes a result with route points when no arrival, no-road, abort or failure
    // flag is set.
    const std::vector<std::string> info = {"DestinationInfo", "ManoeuvreInfo"};
    const Case cases[] = {
        {"active clear: the position only",
         [](R& r) {
             // With hasRoutePoints at 0 the flags and the sentence set below must bring out
             // nothing, not even the arrival.
             r.hasRoutePoints = 0;
             r.replanned = r.routeChanged = r.allPointsReached = 1;
             r.sentence.resize(1);
         },
         {"PositionMatched"}},
        {"three waypoints and the destination",
         [](R& r) {
             // One WaypointReached per point reached, then the arrival. The closing distance and
             // manoeuvre pair is not expected after it.
             r.reachedCount = 3;
             r.allPointsReached = 1;
         },
         Join({{"PositionMatched"}, Times(3, "WaypointReached"), {"DestinationReached", "StatusChanged"}})},
        {"no road",
         [](R& r) {
             // StatusChanged is expected twice: legsChanged brings the one before PositionLost,
             // and the no-road outcome the one after it.
             r.noRoad = 1;
             r.legsChanged = 1;
         },
         {"PositionMatched", "StatusChanged", "PositionLost", "StatusChanged"}},
        {"search code 3", [](R& r) { r.aborted = 1; }, {"PositionMatched", "SearchCode3"}},
        {"unreachable",
         [](R& r) {
             // The failure takes precedence over the progress: reachedCount is 2, yet no
             // WaypointReached may appear.
             r.failed = 1;
             r.legsChanged = 1;
             r.reachedCount = 2;
         },
         {"PositionMatched", "StatusChanged", "DestinationUnreachable", "StatusChanged"}},
        {"sentence, replanned, route computed",
         [](R& r) {
             // The new plan is announced before the sentence is spoken, and RouteComputed follows
             // both, ahead of the info pair.
             r.sentence.resize(2);
             r.replanned = 1;
             r.routeChanged = 1;
         },
         Join({{"PositionMatched", "Replanned", "Speak", "RouteComputed"}, info})},
        {"no position", [](R& r) { r.hasPosition = 0; }, info},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CNavController ctrl(nullptr, nullptr, nullptr);
        // Declared after the controller, so it is destroyed first, while the signals it connected
        // to still exist.
        SignalRecorder recorder(ctrl);
        auto r = std::make_unique<RoutingResult>();
        r->hasRoutePoints = 1;
        r->hasPosition = 1;
        r->matchedLocation.quality = 77;
        r->link = std::make_unique<CLinkInfo>();
        r->destinationDistance = CFixed(1234.5);
        r->destinationTime = CFixed(99.0);
        r->manoeuvres = {ManoeuvreEntry{kManoeuvreTurn, 2, 0}};
        r->manoeuvreDistance = CFixed(321.0);
        // Runs after the defaults, so a case states only what differs from them.
        c.fill(*r);
        // The address and the flag below must be read now, because r is empty once it has been
        // moved into the call.
        const CLinkInfo* link = r->link.get();
        const bool hasPosition = r->hasPosition;
        ctrl.PublishRoutingResult(std::move(r));
        // Read straight after the call, so the signals must have been delivered by the time
        // PublishRoutingResult returns.
        EXPECT_EQ(recorder.log, c.expected);
        if (hasPosition)
        {
            // The same address shows that the receiver got the result's own link object and not a
            // copy.
            EXPECT_EQ(recorder.link, link);
            EXPECT_EQ(recorder.matchedQuality, 77);
        }
        // Only the cases that end with the info pair carry these values. The empty check comes
        // first because back() on an empty vector is undefined.
        if (!recorder.log.empty() && recorder.log.back() == "ManoeuvreInfo")
        {
            EXPECT_EQ(recorder.distance, CFixed(1234.5));
            EXPECT_EQ(recorder.time, CFixed(99.0));
            EXPECT_EQ(recorder.manoeuvres, (std::vector<ManoeuvreEntry>{{kManoeuvreTurn, 2, 0}}));
            EXPECT_EQ(recorder.manoeuvreDistance, CFixed(321.0));
        }
    }
}

TEST(NavController, RelaysTheRoutingStatesSignalsAndTheLengthQuestion)
{
    CNavController ctrl(nullptr, nullptr, nullptr);
    SignalRecorder recorder(ctrl);
    CRoutingState& state = ctrl.GetRoutingState();
    // Emitted on the routing state but recorded from the controller's signals, under other names:
    // PartialRouteSignal, for one, must arrive as PositionLost.
    CSignal::EmitTwoArgs(true, false, state.WaitingSignal);
    CSignal::EmitOneArg(static_cast<i32>(kSearchFailed), state.OutcomeSignal);
    CSignal::EmitOneArg(static_cast<i32>(250), state.LegProgressSignal);
    CSignal::EmitNoArgs(state.PartialRouteSignal);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"SearchFinished 10", "SearchStatus -1", "SearchProgress 250",
                                                      "PositionLost"}));

    // The announcer's question reaches the application's receiver.
    recorder.log.clear();
    // The question goes out on the announcer's own signal, reaches OnQueryLength through the
    // controller, and the 2.5 returned there must travel back the same way.
    const CFixed length = CSignal::EmitGetBytes(ctrl.GetAnnouncer().m_lengthQuery, speechnav::Sentence());
    EXPECT_EQ(length, CFixed(2.5));
    EXPECT_EQ(recorder.log, std::vector<std::string>{"QuerySentenceLength"});
}

TEST(NavController, SeedsItsTablesAndCountsSpeedSamplesFrom5KmH)
{
    CNavController ctrl(nullptr, nullptr, nullptr);
    const std::map<i32, SpeedStatistic> seeded = ctrl.GetSpeedStatistics();
    // Seed speeds by road class, in metres per second like the samples below. Class -1 has an
    // entry of its own.
    const std::map<i32, i32> speeds = {{0, 30}, {1, 22}, {2, 16}, {3, 13}, {4, 12}, {5, 11},
                                       {6, 8},  {7, 8},  {8, 8},  {9, 8},  {-1, 13}};
    // Equal sizes, together with finding every listed class below, rule out extra classes in the
    // table.
    ASSERT_EQ(seeded.size(), speeds.size());
    for (const auto& [roadClass, speed] : speeds)
    {
        EXPECT_EQ(seeded.at(roadClass).sum, CFixed::FromInt(speed)) << roadClass;
        // A seed weighs as much as one sample, so the first counted sample brings the count to 2.
        EXPECT_EQ(seeded.at(roadClass).count, 1u) << roadClass;
    }
    CRoutingState& state = ctrl.GetRoutingState();
    EXPECT_EQ(state.m_firstClassDistances.at(0), CFixed::FromInt(200));
    EXPECT_EQ(state.m_firstClassDistances.at(9), CFixed::FromInt(90));
    EXPECT_EQ(state.m_secondClassDistances.at(0), CFixed::FromInt(250));
    EXPECT_EQ(state.m_secondClassDistances.at(6), CFixed::FromInt(40));
    EXPECT_EQ(state.m_secondClassDistances.at(9), CFixed::FromInt(30));
    EXPECT_EQ(state.m_secondClassDistances.size(), 10u);

    struct Sample
    {
        int roadClass;
        double speed;
        u32 count; // afterwards
        double sum;
    };
    // The rows share one controller and build on each other. The limit is 5 / 3.6, about 1.389
    // m/s: 1.2 leaves class 3 at its seed of 13, then 1.5 makes the sum 13 + 1.5 = 14.5. The first
    // row for class 42 must come before the one that creates it.
    const Sample samples[] = {
        {3, 1.2, 1, 13.0},       // below 5 km/h: ignored
        {3, 1.5, 2, 14.5},       // counted
        {42, 1.0, 0, 0.0},       // a new class, too slow: not even made
        {42, 5.0 / 3.6, 1, 5.0 / 3.6}, // exactly 5 km/h counts, from 0
    };
    for (const Sample& s : samples)
    {
        SCOPED_TRACE(s.speed);
        {
            // The caller holds the controller's lock while recording. The inner braces release it
            // before the statistics are fetched.
            plat::CountedCsLock lock(ctrl.GetLock());
            ctrl.RecordSpeedSample(s.roadClass, CFixed(s.speed));
        }
        const auto stats = ctrl.GetSpeedStatistics();
        const auto it = stats.find(s.roadClass);
        // A class without an entry reads as count 0, which is how the third row shows that nothing
        // was created.
        const u32 count = it == stats.end() ? 0 : it->second.count;
        EXPECT_EQ(count, s.count);
        if (it != stats.end())
        {
            // Compared with a tolerance because 5.0 / 3.6 has no finite binary or decimal form.
            EXPECT_NEAR(it->second.sum.ToDouble(), s.sum, 1e-6);
        }
    }
}
