// The command interface as a controlling program meets it: the real TCP
// server on a loopback port, the dispatcher behind it, requests built by
// python3 from the message layout alone (commapi_frames.py), and what each
// request did to the application (commands, route editor calls).
#include "tests/support/commapi_peer.h"
#include "tests/support/python_runner.h"
#include "tests/support/wait_until.h"
#include "tests/traffic/fake_comm_host.h"

#include "gps/nmea_parser.h"
#include "platform/sync.h"
#include "traffic/traffic_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace
{
// Collects the fixes the parser signals. The test reads the list right after ParseBytes, so it
// counts on the signals being delivered during that call.
struct FixRecorder : public virtual CTrackable
{
    void OnFix(const GpsFixEvent& e) { fixes.push_back(e.fix); }
    std::vector<CGpsFix> fixes;
};

// One request and what must come back. An empty reply means the server closes without answering,
// which also decides how the client ends its sending.
struct Frame
{
    std::string name;
    std::string request;
    std::optional<std::string> reply;
};

// Runs the script and reads one frame from each line: a name, the request in hex, and the reply in
// hex or "-" for none. Without python3 the list is empty, and the caller's check on the number of
// frames turns that into a failure instead of a test that passes with nothing tried.
std::vector<Frame> GoldenFrames()
{
    const std::string python = CommTestPython();
    std::vector<Frame> frames;
    if (python.empty())
        return frames;
    for (const std::string& line :
         RunPythonScript(python, std::string(VQ_SOURCE_DIR) + "/tests/traffic/commapi_frames.py", ""))
    {
        std::istringstream in(line);
        std::string name, request, reply;
        in >> name >> request >> reply;
        frames.push_back({name, FromHex(request), reply == "-" ? std::nullopt : std::optional(FromHex(reply))});
    }
    return frames;
}
} // namespace

TEST(CommApiFrames, GoldenFramesGetTheirRepliesAndDoWhatTheyAsk)
{
    const std::vector<Frame> frames = GoldenFrames();
    ASSERT_GT(frames.size(), 30u) << "python3 missing?";

    // What each frame does besides its reply: the commands posted and the
    // route editor's calls ("|"-separated, empty: none).
    const std::string navCommon = "EnsureStartPoint|StartFromGps 1|RefreshWaypointList";
    // The calls in the order they must happen: the old route and waypoints are cleared before the
    // new points go in, otherwise they would mix.
    const std::string twoPoints = navCommon + "|ClearRoute|ClearWaypoints|AddWaypoint 10,20 2|AddWaypoint 30,40 2";
    struct Effect
    {
        std::string posted;
        std::string editor;
    };
    // Holds just the frames that do something. A frame not found here must post nothing and call
    // nothing in the editor, so a new frame with an effect needs an entry.
    const std::map<std::string, Effect> effects = {
        {"navPoint8", {"", navCommon + "|SetDestination 1000,-2000"}},
        {"navPointFlags", {"", navCommon + "|SetDestination 1000,-2000"}},
        {"navPoints105", {"Navigate 1#WP_OPTIM", twoPoints}},
        {"navPoints1", {"Navigate 0", twoPoints}},
        {"navPoints4", {"Navigate 3", twoPoints}},
        {"navPoints5", {"Navigate 1", twoPoints}},
        {"navPoints100", {"Navigate 2#WP_OPTIM", twoPoints}},
        {"navPoints0", {"Navigate", twoPoints}},
        {"navPointsNoFlags", {"Navigate", navCommon + "|ClearRoute|ClearWaypoints|AddWaypoint 10,20 2"}},
        {"showZoom", {"ShowCoordsOnMap 11, -22#1000", ""}},
        {"showZoomNegative", {"ShowCoordsOnMap 11, -22", ""}},
        {"showZoomAbsent", {"ShowCoordsOnMap 11, -22", ""}},
        {"showPlain", {"ShowCoordsOnMap 11, -22", ""}},
        {"quit", {"Quit FORCE", ""}},
        {"boxNoWait", {"ShowMessageBoxEx 01__~Hi", ""}},
        {"boxTypeOut", {"ShowMessageBoxEx 00__~Hi", ""}},
    };

    ServedCommApi s;
    ASSERT_TRUE(s.started);
    for (const Frame& f : frames)
    {
        SCOPED_TRACE(f.name);
        // The host keeps what it was asked to do; clearing it makes the comparison below concern
        // this frame alone.
        s.host.Clear();
        // Frames that stop short are ended by the client, as a program that
        // gives up would do; the rest wait for the server to close.
        const std::optional<std::string> reply = CommExchange(s.port, f.request, /*endWriting=*/!f.reply);
        // A value here means that the exchange itself worked. A server that closes without a word
        // gives an empty text, which the next check compares.
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(ToHex(*reply), f.reply ? ToHex(*f.reply) : "");

        std::string posted, editor;
        // Joined in order with "|", so one comparison covers the number of calls, their order and
        // their arguments.
        for (const std::string& p : s.host.Posted())
            posted += (posted.empty() ? "" : "|") + p;
        for (const std::string& c : s.host.EditorCalls())
            editor += (editor.empty() ? "" : "|") + c;
        const auto effect = effects.find(f.name);
        EXPECT_EQ(posted, effect == effects.end() ? "" : effect->second.posted);
        EXPECT_EQ(editor, effect == effects.end() ? "" : effect->second.editor);
        // "SetNavMode" runs at once before every route the interface builds.
        const bool built = !editor.empty();
        const std::vector<std::string> executed = s.host.Executed();
        // Compares two truths: the editor was used exactly when "SetNavMode" was the single
        // command executed. A route built without it fails here, and so does the command run for a
        // frame that builds no route.
        EXPECT_EQ(executed.size() == 1 && executed[0] == "SetNavMode", built)
            << (executed.empty() ? "" : executed[0]);
    }
    EXPECT_EQ(s.api->GetTransport(), kCommTransportTcp);
}

TEST(CommApiFrames, NavigationFailsWithoutRouteEditorOrMainThread)
{
    ServedCommApi s;
    ASSERT_TRUE(s.started);
    // The payloads are little-endian words: 1, 10, 20 for the request with a list of points and
    // 10, 20 for the single point.
    const std::string points = CommRequest(kCommNavigatePoints, FromHex("01000000" "0a000000" "14000000"));
    const std::string point = CommRequest(kCommNavigateToPoint, FromHex("0a000000" "14000000"));
    for (const bool refuse : {false, true})
    {
        SCOPED_TRACE(refuse ? "main thread busy" : "no route editor");
        s.host.Clear();
        // One flag sets up both failures. False: there is no editor, while jobs for the main
        // thread are accepted. True: the editor is there, but the jobs are refused. Each round
        // thus has a single cause.
        s.host.hasEditor = refuse;
        s.host.refuseJobs = refuse;
        for (const std::string& request : {points, point})
        {
            const std::optional<std::string> reply = CommExchange(s.port, request);
            ASSERT_TRUE(reply);
            // Offset 8 is the code in the reply's header, after the length (4 bytes), the version
            // and the header size (2 each).
            EXPECT_EQ(ReadLe32(*reply, 8), kCommReplyFailure);
        }
        // Nothing happened later either.
        EXPECT_TRUE(s.host.EditorCalls().empty());
        EXPECT_TRUE(s.host.Posted().empty());
    }
}

TEST(CommApiFrames, FixFromReceiverLogsReachesEveryField)
{
    // The fixes of real receivers' logs: each record field, read back by
    // python's struct, equals the fix's; satellites ascending, at most 12.
    const std::string python = CommTestPython();
    ASSERT_FALSE(python.empty());
    ServedCommApi s;
    ASSERT_TRUE(s.started);
    int fixes = 0;
    int manySatellites = 0;
    for (const char* log : {"ublox-lea-5h.log", "bu353-glonass.log", "sirfstarv-nmea.log"})
    {
        SCOPED_TRACE(log);
        std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/data/gps/" + log, std::ios::binary);
        ASSERT_TRUE(in) << log;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FixRecorder recorder;
        CNmeaParser parser;
        // The recorder is declared before the parser, so it still exists when the parser and its
        // signal are destroyed.
        CSignal::Connect(parser.sigGpsFix, MakeDelegate(&recorder, &FixRecorder::OnFix));
        parser.ParseBytes(bytes.data(), bytes.size());
        const std::vector<CGpsFix>& seen = recorder.fixes;
        ASSERT_FALSE(seen.empty());
        // A few fixes of each log, the one with most satellites among them.
        std::vector<CGpsFix> chosen = {seen.front(), seen[seen.size() / 2], seen.back()};
        for (const CGpsFix& f : seen)
        {
            if (f.satsInView.size() > chosen[0].satsInView.size())
                chosen[0] = f;
        }
        // No log sees more than 12 at once: one fix gets more, some with
        // numbers below those it has, so the cut keeps the lowest 12.
        CGpsFix crowded = chosen[0];
        // A number already present is overwritten and adds nothing. The low numbers should push
        // higher ones out of the reply and the high ones fall behind the cut. Elevation and
        // azimuth stay within their ranges: 94 gives 4 and 282 degrees.
        for (int n : {1, 2, 3, 88, 89, 90, 91, 92, 93, 94})
            crowded.satsInView[n] = GpsSatInfo{static_cast<uint8_t>(n % 90), static_cast<uint16_t>(n * 3), 33};
        // Thirteen different numbers, so the satellites used exceed 12 whatever the log held.
        for (int n : {1, 2, 3, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97})
            crowded.satsUsed.insert(n);
        chosen.push_back(crowded);
        for (CGpsFix fix : chosen)
        {
            // Each fix gets a tick of its own, so a reply built from the fix before would fail on
            // the last field. That is why the loop works on a copy.
            fix.tick = 123456 + static_cast<u32>(fixes);
            {
                // The server answers on another thread and reads the fix from the host, so it is
                // replaced under the host's lock.
                std::lock_guard<std::mutex> guard(s.host.lock);
                s.host.fix = fix;
            }
            const std::optional<std::string> reply = CommExchange(s.port, CommRequest(kCommGetFix));
            ASSERT_TRUE(reply);
            // A header of 16 bytes and a record of 256. In the record, 48 bytes of position and
            // time come first, then 12 satellites of 12 bytes up to 192 and their count, 12 used
            // numbers from 196 and their count at 244, and two words at 248.
            ASSERT_EQ(reply->size(), 272u);
            const std::vector<std::string> fields = RunPythonText(python, R"(
import struct, sys
b = bytes.fromhex(sys.stdin.read().strip())
total, version, hsize, code, zero = struct.unpack_from("<IHHII", b, 0)
print(total, version, hsize, code, zero)
r = b[16:]
mask, lat, lon, alt, res, speed, course, hdop, vdop, fixtype, t = struct.unpack_from("<IffffffffIQ", r, 0)
print(mask, repr(lat), repr(lon), repr(alt), repr(res), repr(speed), repr(course), repr(hdop), repr(vdop), fixtype, t)
n = struct.unpack_from("<I", r, 192)[0]
print(n, " ".join("%d:%d:%d:%d:%d" % struct.unpack_from("<IHHHH", r, 48 + 12 * i) for i in range(12)))
u = struct.unpack_from("<I", r, 244)[0]
print(u, " ".join(str(x) for x in struct.unpack_from("<12I", r, 196)))
print(struct.unpack_from("<II", r, 248))
)",
                                                                        ToHex(*reply));
            ASSERT_EQ(fields.size(), 5u);
            // The length, version 1, a header of 16 bytes, the code and a zero word; 268435457 is
            // 0x10000001.
            EXPECT_EQ(fields[0], "272 1 16 268435457 0");
            // Python's repr: the shortest text that reads back the same.
            auto f32 = [](float v) {
                char buffer[64];
                // The float is widened first because Python also holds the unpacked value as a
                // double. A float 0.1 reads there as 0.10000000149011612, whereas the shortest
                // text of the float itself would be 0.1.
                const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v)).ptr;
                std::string t(buffer, end);
                // Python writes a whole number as 5.0 where to_chars gives 5. A text with a point
                // or an exponent stays as it is; the "n" leaves inf and nan alone.
                if (t.find_first_of(".en") == std::string::npos)
                    t += ".0";
                return t;
            };
            std::ostringstream want;
            // The order follows the script's second print. The fixed 0.0 is the field after the
            // altitude, which is expected to be zero.
            want << fix.mask << " " << f32(fix.latitude) << " " << f32(fix.longitude) << " " << f32(fix.altitude)
                 << " 0.0 " << f32(fix.speed) << " " << f32(fix.course) << " " << f32(fix.hdop) << " "
                 << f32(fix.vdop) << " " << fix.fixType << " " << fix.time;
            EXPECT_EQ(fields[1], want.str());
            std::ostringstream sats;
            size_t k = 0;
            for (const auto& [number, sat] : fix.satsInView)
            {
                // With more than 12 satellites the loop breaks with k at 13, so the filling below
                // adds nothing. With 9 it ends with k at 9 and three empty entries follow.
                if (k++ == 12)
                    break;
                // The elevation is cast because a uint8_t would be written to the stream as a
                // character. The closing 0 is the fifth value of the entry, expected to be zero.
                sats << " " << number << ":" << int(sat.elevation) << ":" << sat.azimuth << ":" << int(sat.snr) << ":0";
            }
            for (; k < 12; k++)
                sats << " 0:0:0:0:0";
            EXPECT_EQ(fields[2], std::to_string(std::min<size_t>(fix.satsInView.size(), 12)) + sats.str());
            std::ostringstream used;
            k = 0;
            for (const i32 number : fix.satsUsed)
            {
                if (k++ == 12)
                    break;
                used << " " << number;
            }
            for (; k < 12; k++)
                used << " 0";
            // The count is that of the numbers sent, not of those in the fix: 13 used satellites
            // read as 12.
            EXPECT_EQ(fields[3], std::to_string(std::min<size_t>(fix.satsUsed.size(), 12)) + used.str());
            EXPECT_EQ(fields[4], "(" + std::to_string(fix.tick) + ", 0)");
            fixes++;
            if (fix.satsInView.size() > 12)
                manySatellites++;
        }
    }
    // Three logs with four fixes each. The three crowded ones must have more than 12 in view, or
    // the cut was not tried for each log.
    EXPECT_GE(fixes, 12);
    EXPECT_GE(manySatellites, 3);
}

TEST(CommApiMessageBox, WaitEndsWithTheBoxAndBoxesComeOneAfterTheOther)
{
    ServedCommApi s;
    ASSERT_TRUE(s.started);
    // The application's side: each posted box closes 100 ms later with its
    // number as the answer, and says so through the named event.
    std::atomic<int> shown{0};
    std::atomic<int> open{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> closers;
    std::mutex closersLock;
    // Plays the application when a box is posted. The closing runs on a thread of its own so that
    // the post returns at once; the waiting request is then ended by the event and not by this
    // function.
    s.host.onPost = [&](const std::string& command) {
        if (command.rfind("ShowMessageBoxEx", 0) != 0)
            return;
        const int number = ++shown;
        // Raised at the post and lowered at the close, so a value above 1 means that a box was
        // shown while another was still open.
        if (++open > 1)
            overlaps++;
        std::lock_guard<std::mutex> guard(closersLock);
        closers.emplace_back([&, number] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            s.host.boxResult = 10 + number; // read on the dispatch thread after the event
            // Lowered before the event is set: the event lets the next box be posted, and that
            // could otherwise come first and count as an overlap. The answer is stored ahead of
            // the event for the same kind of reason.
            open--;
            plat::OpenNamedEvent(commapi::kMessageBoxEvent, false, false)->Set();
        });
    };
    auto box = [](int wait, int type) {
        // The text is preceded by its count of 16-bit units with the closing zero included: "Hi"
        // gives 3. The wait flag and the box type follow as two words of 4 bytes.
        std::string payload = FromHex("03000000" "48006900" "0000");
        payload += std::string(reinterpret_cast<const char*>(&wait), 4);
        payload += std::string(reinterpret_cast<const char*>(&type), 4);
        return CommRequest(kCommMessageBox, payload);
    };

    // Wait 0: the reply comes at once, the box is only posted.
    std::optional<std::string> reply = CommExchange(s.port, box(0, 1));
    ASSERT_TRUE(reply);
    // The bare header: without a wait there is no answer to carry. This box still takes number 1.
    EXPECT_EQ(reply->size(), 16u);
    // The first box must be gone before the next are sent, or it would itself count as an overlap.
    WaitUntil([&] { return open.load() == 0; }, 5);

    // Two waiting boxes from two connections: shown one after the other,
    // each reply carrying its own box's answer.
    std::optional<std::string> replies[2];
    // Each thread writes its own element, and both are joined before the replies are read, so no
    // lock is needed.
    std::thread first([&] { replies[0] = CommExchange(s.port, box(1, 1)); });
    std::thread second([&] { replies[1] = CommExchange(s.port, box(1, 0)); });
    // Meanwhile the server goes on reading: a malformed connection is
    // closed at once rather than after the boxes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto before = std::chrono::steady_clock::now();
    // Announces a length of 2, which is less than the length word itself, so it can be refused
    // without waiting for more bytes.
    const std::optional<std::string> refused = CommExchange(s.port, std::string("\x02\0\0\0", 4));
    EXPECT_TRUE(refused && refused->empty());
    // The two boxes take about 200 ms together and some 20 have passed. A server that read nothing
    // until they were done would need about 180 ms here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(90));
    first.join();
    second.join();
    EXPECT_EQ(overlaps.load(), 0);
    std::vector<uint32_t> answers;
    for (const auto& r : replies)
    {
        ASSERT_TRUE(r);
        // The header of 16 bytes and the answer in 4 more.
        ASSERT_EQ(r->size(), 20u);
        EXPECT_EQ(ReadLe32(*r, 0), 20u);
        EXPECT_EQ(ReadLe32(*r, 8), kCommReplySuccess);
        answers.push_back(ReadLe32(*r, 16));
    }
    // Either connection may get its box first, so the answers are compared without regard to
    // order. Numbers 2 and 3 give 12 and 13, as number 1 went to the box without a wait.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<uint32_t>{12, 13}));
    // The closers use the host and the locals above by reference, so they are joined before those
    // go. They do not take this lock themselves, so holding it while joining cannot block them.
    std::lock_guard<std::mutex> guard(closersLock);
    for (std::thread& t : closers)
        t.join();
}

TEST(CommApiMessageBox, WaitEndsWhenTheInterfaceGoes)
{
    // Nobody closes the box: the program quits, and the wait ends with it.
    auto s = std::make_unique<ServedCommApi>();
    ASSERT_TRUE(s->started);
    std::optional<std::string> reply;
    std::thread client([&] {
        reply = CommExchange(s->port, CommRequest(kCommMessageBox, FromHex("01000000" "0000" "01000000" "00000000")));
    });
    // Waiting for the post makes sure that the request is inside its wait when the interface goes.
    // It also means the client has already read the port from the object about to be destroyed.
    ASSERT_TRUE(WaitUntil([&] { return !s->host.Posted().empty(); }, 10));
    s.reset();
    client.join();
    // Without the box's answer: the plain success reply.
    ASSERT_TRUE(reply);
    EXPECT_EQ(ToHex(*reply), ToHex(CommRequest(kCommReplySuccess)));
}

TEST(CommApiCallbacks, ReachTheListenerWithHeaderAndPayload)
{
    CallbackListener listener(3, 20);
    ASSERT_NE(listener.Port(), 0);
    FakeCommHost host;
    commapi api(host);
    api.SetCallbackPort(listener.Port());
    EXPECT_TRUE(api.SendCallback(kCommCallbackNavigationCancelled, CStrA()));
    EXPECT_TRUE(api.SendCallback(kCommCallbackAddressNotFound, commapi::TextPayload(u"Oakland, Nowhere")));
    EXPECT_TRUE(api.SendCallback(kCommCallbackWaypointOrder, commapi::TextPayload(u"0")));
    const std::vector<std::string> got = listener.Received();
    ASSERT_EQ(got.size(), 3u);
    // The codes are written as plain numbers here and below, so a constant changed by mistake
    // would not go unnoticed on both sides.
    EXPECT_EQ(ToHex(got[0]), ToHex(CommRequest(2)));
    // The text goes as UTF-16 with a closing zero and no count before it: 16 characters make 34
    // bytes.
    const std::string text = FromHex("4f0061006b006c0061006e0064002c0020004e006f0077006800650072006500" "0000");
    EXPECT_EQ(ToHex(got[1]), ToHex(CommRequest(261, text)));
    EXPECT_EQ(ToHex(got[2]), ToHex(CommRequest(257, FromHex("30000000"))));
}

TEST(CommApiCallbacks, WithoutListenerFailWithinTheConnectLimit)
{
    // A port nobody listens on: taken and given back.
    plat::TcpListener probe;
    ASSERT_TRUE(probe.Listen(0));
    // Read before Close, while the listener still has the port the system chose for it.
    const u16 port = probe.Port();
    probe.Close();
    FakeCommHost host;
    commapi api(host);
    api.SetCallbackPort(port);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(api.SendCallback(kCommCallbackQuitting, CStrA()));
    // The 200 ms on top allow for a slow machine; the limit itself is the connect time.
    EXPECT_LE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(commapi::kCallbackConnectMs + 200));
}

TEST(CommApiHelpers, NextFieldAndRouteFlags)
{
    struct FieldCase
    {
        const char16_t* text;
        u32 start;
        const char16_t* field;
        u32 next;
    };
    // The position returned is one past the comma. In "usa,Oakland" the first field ends at 3 and
    // gives 4; the second ends at 11 and gives 12, one past the end although no comma stands
    // there. A start beyond the text is thus normal after the last field, and must yield an empty
    // field with the position unchanged.
    const FieldCase fields[] = {
        {u"usa,Oakland", 0, u"usa", 4},
        {u"usa,Oakland", 4, u"Oakland", 12},
        {u",x", 0, u"", 1},        // an empty field still moves past its comma
        {u"usa", 3, u"", 3},       // at the end: empty, position kept
        {u"usa", 9, u"", 9},
        {u"a,,b", 2, u"", 3},
    };
    for (const FieldCase& c : fields)
    {
        u32 position = c.start;
        EXPECT_EQ(commapi::NextField(c.text, position), CStr(c.field));
        EXPECT_EQ(position, c.next);
    }
    // One word of flags gives two parts of the command: 0x8 yields the number 2 without a suffix,
    // 0x104 the number 3 with it.
    EXPECT_EQ(commapi::NavigateCommand(0x8), CStr(u"Navigate 2"));
    EXPECT_EQ(commapi::NavigateCommand(0x104), CStr(u"Navigate 3#WP_OPTIM"));
}
