// Recording from a receiver: real receiver logs go through a pseudo-terminal
// into the serial-port reader, and each second's fix goes to the recording
// step as the application's tick hands it over. Then a recorder in a child
// process is killed while it records, and its file must stay whole.
#include "core/calendar.h"
#include "core/cvar.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "core/trackable.h"
#include "gps/nmea_parser.h"
#include "gps/spp_reader.h"
#include "platform/paths.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"
#include "tracks/track.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
CStr W(const std::string& s)
{
    return Utf8ToWide(s.data(), s.size());
}

std::string ReadLog(const std::string& name)
{
    std::ifstream in(TestDataPath("gps/" + name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fixes a parser releases, collected on the reader's thread and taken
// on the test's.
class FixQueue : public CTrackable
{
public:
    explicit FixQueue(CNmeaParser& parser)
    {
        m_connection = CSignal::Connect(parser.sigGpsFix, MakeDelegate(this, &FixQueue::OnFix));
    }
    // The next fix, or false when none came within timeoutMs.
    bool Pop(CGpsFix& fix, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_fixes.empty(); }))
            return false;
        fix = m_fixes.front();
        m_fixes.pop_front();
        return true;
    }

private:
    void OnFix(const GpsFixEvent& event)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_fixes.push_back(event.fix);
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<CGpsFix> m_fixes;
    CConnectionPtr m_connection;
};

// What the application's tick asks of a fix before it records.
bool Usable(const CGpsFix& fix)
{
    return fix.Has(FIX_POSITION) && fix.fixType != 0 && fix.latitude != 0.0f && fix.longitude != 0.0f;
}

void ExpectPointOfFix(const TrackPoint& p, const CGpsFix& fix, i32 gmtShift)
{
    // The position is the vector of a map position within one unit of the
    // fix's (the map units' rounding, then the sphere).
    const CGeoPoint near(static_cast<i32>(std::lround(static_cast<double>(fix.latitude) * 3600000.0)),
                         static_cast<i32>(std::lround(static_cast<double>(fix.longitude) * 3600000.0)));
    bool found = false;
    for (i32 dlat = -1; dlat <= 1 && !found; ++dlat)
    {
        for (i32 dlon = -1; dlon <= 1 && !found; ++dlon)
        {
            const CVector3 v = GeoPointToVector(CGeoPoint(near.lat + dlat, near.lon + dlon));
            found = v.x.raw == p.x && v.y.raw == p.y && v.z.raw == p.z;
        }
    }
    EXPECT_TRUE(found) << "no map position within one unit of " << fix.latitude << ", " << fix.longitude;
    EXPECT_EQ(p.altitude, static_cast<i16>(fix.altitude));
    EXPECT_EQ(p.speed, static_cast<i16>(fix.speed));
    EXPECT_EQ(p.course, static_cast<i16>(fix.course));
    int year, month, day, hour, minute, second;
    SecondsToDate(static_cast<i64>(fix.time), year, month, day, hour, minute, second);
    EXPECT_EQ(p.time, (TrackTime{static_cast<u8>(year - 2000), static_cast<u8>(month), static_cast<u8>(day),
                                 static_cast<u8>(hour), static_cast<u8>(minute), static_cast<u8>(second),
                                 static_cast<i8>(gmtShift), 0}));
}

// One NMEA sentence with its checksum.
std::string Sentence(const std::string& body)
{
    u8 sum = 0;
    for (char c : body)
        sum ^= static_cast<u8>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// The sentences of second i of a drive north from 52.4 N at 13.9 m/s.
std::string DriveSecond(int i)
{
    const int t = 12 * 3600 + i;
    char clock[24];
    std::snprintf(clock, sizeof clock, "%02d%02d%02d.00", t / 3600, t / 60 % 60, t % 60);
    const double minutes = 24.0 + i * 13.9 / 1852.0;
    char lat[24];
    std::snprintf(lat, sizeof lat, "52%07.4f", minutes);
    return Sentence(std::string("GPRMC,") + clock + ",A," + lat + ",N,01330.0000,E,27.0,10.0,050310,,,A") +
           Sentence(std::string("GPGGA,") + clock + "," + lat + ",N,01330.0000,E,1,08,1.0,41.0,M,46.0,M,,");
}

constexpr char kChildPty[] = "VQ_TRACK_CHILD_PTY";
constexpr char kChildFolder[] = "VQ_TRACK_CHILD_FOLDER";
} // namespace

TEST(TrackRecording, ReceiverLogsThroughTheSerialReaderRecordEveryFixOrEveryFifth)
{
    g_gpsSyncGmtShift.Set(-2);
    for (const char* log : {"sirfstarv-nmea.log", "ublox-lea-5h.log", "bu353-glonass.log"})
    {
        for (i32 delay : {1, 5})
        {
            SCOPED_TRACE(std::string(log) + " every " + std::to_string(delay));
            g_appTimeDelay.Set(delay);
            TempDir dir;
            CTrack track;
            track.SetFolder(W(dir.Root() + "/"));
            ASSERT_EQ(track.OpenForAppend(CStr(u"log.vqt"), 0), 0);

            PseudoTerminal pty;
            ASSERT_TRUE(pty.IsOpen());
            CGpsSppReader::ResetSharedState();
            CNmeaParser parser;
            FixQueue queue(parser);
            CGpsSppReader reader;
            ASSERT_TRUE(reader.Start(&parser, W(pty.SlavePath()), 4800));
            const std::string stream = "\n" + ReadLog(log);
            std::thread receiver([&] { EXPECT_TRUE(pty.Send(stream)); });

            // As many fixes as the parser releases from the log at once.
            CNmeaParser direct;
            FixQueue directFixes(direct);
            direct.ParseBytes(stream.data(), stream.size());
            size_t expected = 0;
            for (CGpsFix f; directFixes.Pop(f, 0);)
                expected++;
            ASSERT_GT(expected, 0u);

            // A fix goes out once its second is over: one tick per fix.
            std::vector<CGpsFix> recorded;
            size_t ticks = 0;
            CGpsFix fix;
            for (size_t i = 0; i < expected && queue.Pop(fix, 20000); ++i)
            {
                if (!Usable(fix))
                    continue;
                if (ticks++ % delay == 0)
                    recorded.push_back(fix);
                track.OnPositionTick(fix);
            }
            reader.Stop();
            receiver.join();
            ASSERT_GE(recorded.size(), delay == 1 ? 3u : 2u);
            ASSERT_EQ(track.GetPointCount(), recorded.size());
            track.CloseWriter();

            EXPECT_EQ(dir.ReadFile("VQT/log.vqt").size(), 3 + kTrackPointSize * recorded.size());
            const std::vector<TrackPoint> inMemory = track.GetPoints();
            ASSERT_EQ(track.Load(CStr(u"log.vqt")), 0);
            EXPECT_EQ(track.GetPoints(), inMemory);
            for (size_t i = 0; i < recorded.size(); ++i)
            {
                SCOPED_TRACE(i);
                ExpectPointOfFix(track.GetPoints()[i], recorded[i], -2);
            }
        }
    }
    g_gpsSyncGmtShift.Set(3);
    g_appTimeDelay.Set(5);
}

// The recorder of the kill test, run in a child process: it records every
// fix from the pseudo-terminal and answers each recorded point with a byte.
TEST(TrackRecording, DISABLED_ChildRecorder)
{
    const char* ptyPath = std::getenv(kChildPty);
    const char* folder = std::getenv(kChildFolder);
    ASSERT_TRUE(ptyPath && folder);
    g_appTimeDelay.Set(1);
    CTrack track;
    track.SetFolder(W(std::string(folder) + "/"));
    ASSERT_EQ(track.OpenForAppend(CStr(u"killed.vqt"), 0), 0);
    CGpsSppReader::ResetSharedState();
    CNmeaParser parser;
    FixQueue queue(parser);
    CGpsSppReader reader;
    ASSERT_TRUE(reader.Start(&parser, W(ptyPath), 4800));
    const int answer = ::open(ptyPath, O_WRONLY | O_NOCTTY);
    ASSERT_GE(answer, 0);
    // Ready once the reader has the port set up (opening it drops what
    // waited there).
    while (reader.GetState() < GPS_READER_CONNECTED)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(CGpsSppReader::kOpenPauseMs + 100));
    ASSERT_EQ(::write(answer, "r", 1), 1);
    CGpsFix fix;
    for (;;)
    {
        if (!queue.Pop(fix, 60000))
            break;
        if (!Usable(fix))
            continue;
        track.OnPositionTick(fix);
        const char ack = 'k';
        if (::write(answer, &ack, 1) != 1)
            break;
    }
}

// Killed at a random moment, the recorder leaves whole records: a point for
// every fix it had answered, in order, and appending goes on at the last
// segment + 2.
TEST(TrackRecording, KilledRecorderLeavesWholeRecords)
{
    std::mt19937 random(87);
    for (int run = 0; run < 10; ++run)
    {
        SCOPED_TRACE(run);
        TempDir dir;
        PseudoTerminal pty;
        ASSERT_TRUE(pty.IsOpen());
        ASSERT_TRUE(plat::MakeDirectories(dir.Path("VQT")));
        ::setenv(kChildPty, pty.SlavePath().c_str(), 1);
        ::setenv(kChildFolder, dir.Root().c_str(), 1);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // Under ctest's shards the child would filter its one test away.
            ::unsetenv("GTEST_TOTAL_SHARDS");
            ::unsetenv("GTEST_SHARD_INDEX");
            ::unsetenv("GTEST_SHARD_STATUS_FILE");
            ::execl("/proc/self/exe", "recorder", "--gtest_filter=TrackRecording.DISABLED_ChildRecorder",
                    "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::unsetenv(kChildPty);
        ::unsetenv(kChildFolder);
        // One second's sentences at a time; a fix goes out when the next
        // second begins, and each recorded one is answered.
        const int seconds = 3 + static_cast<int>(random() % 6);
        ASSERT_EQ(pty.Receive(30000), "r");
        size_t answered = 0;
        for (int i = 0; i <= seconds; ++i)
        {
            // The reader takes the first line for a broken one.
            ASSERT_TRUE(pty.Send((i == 0 ? "\n" : "") + DriveSecond(i)));
            if (i > 0)
                answered += pty.Receive(i == 1 ? 20000 : 5000).size();
        }
        // A last second is on its way when the kill comes.
        ASSERT_TRUE(pty.Send(DriveSecond(seconds + 1).substr(0, 30 + random() % 60)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));

        const std::string bytes = dir.ReadFile("VQT/killed.vqt");
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes.substr(0, 3), "b02");
        EXPECT_EQ((bytes.size() - 3) % kTrackPointSize, 0u);
        const size_t points = (bytes.size() - 3) / kTrackPointSize;
        EXPECT_GE(points, answered);
        EXPECT_LE(points, static_cast<size_t>(seconds + 1));
        EXPECT_GE(answered, static_cast<size_t>(seconds - 1));

        CTrack track;
        track.SetFolder(W(dir.Root() + "/"));
        ASSERT_EQ(track.Load(CStr(u"killed.vqt")), 0);
        ASSERT_EQ(track.GetPointCount(), points);
        for (size_t i = 0; i < points; ++i)
        {
            EXPECT_EQ(track.GetPoints()[i].time.second, static_cast<u8>(i % 60));
            EXPECT_EQ(track.GetPoints()[i].speed, 13);
        }
        ASSERT_EQ(track.OpenForAppend(CStr(u"killed.vqt"), 1), 0);
        EXPECT_EQ(track.GetSegment(), points > 0 ? 2 : 0);
    }
}
