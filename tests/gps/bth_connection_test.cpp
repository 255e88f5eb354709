// The built-in Bluetooth stack's threaded RFCOMM connection and its device
// search, with RFCOMM links handed out as socketpairs and a scripted inquiry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "gps/bth_manager.h"
#include "gps/bth_reader.h"
#include "gps/rfcomm_bth.h"
#include "platform/bluetooth.h"
#include "platform/sync.h"
#include "tests/gps/gps_test_util.h"
#include "tests/gps/reader_test_util.h"
#include "tests/gps/receiver_log_check.h"
#include "tests/support/wait_until.h"

namespace
{
// Runs real connection threads against a local socket pair. ScriptedLinks answers an RFCOMM
// connect with one end of the pair and keeps the other, so a test plays the device by writing to
// it, reading from it or closing it. Sink records what the connection calls back and on which
// thread, and can turn an error fatal or drop the connection from inside a callback. The test
// thread polls meanwhile, so what both threads touch is atomic or under a mutex. The last test
// needs no link: it holds an inquiry open on an event to look at the manager in mid-search.
constexpr uint64_t kReceiver = 0x00AABBCCDDEEull;

// RFCOMM links as socketpairs: the test keeps the device's end. A refused
// link when refuse is set.
struct ScriptedLinks
{
    ScriptedLinks()
        : scope([this](uint64_t address, int channel, plat::StreamSocket& out) {
              std::lock_guard<std::mutex> guard(lock);
              // Noted before the refusal check, so Asked() lists refused attempts as well.
              asked.emplace_back(address, channel);
              if (refuse)
                  return false;
              int fds[2];
              if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
                  return false;
              out = plat::StreamSocket(fds[0]);
              // Stays -1 until a link has been made, so a test can wait for a value of 0 or more
              // before it writes.
              device = fds[1];
              return true;
          })
    {
    }
    ~ScriptedLinks()
    {
        // A test that closes the device's end itself must set device back to -1, or the descriptor
        // would be closed twice.
        if (device.load() >= 0)
            close(device.load());
    }
    int Device() { return device.load(); }
    std::vector<std::pair<uint64_t, int>> Asked()
    {
        std::lock_guard<std::mutex> guard(lock);
        return asked;
    }

    std::mutex lock;
    std::vector<std::pair<uint64_t, int>> asked; // guarded by lock
    std::atomic<bool> refuse{false};
    std::atomic<int> device{-1};
    // Declared last, so the hook is set up after the lock and fields it uses and is destroyed
    // before them.
    plat::ScopedRfcommConnect scope;
};

struct Sink : IBthCallback
{
    void OnData(void*, const uint8_t* bytes, uint32_t count) override
    {
        std::lock_guard<std::mutex> guard(lock);
        data.append(reinterpret_cast<const char*>(bytes), count);
        dataThread = std::this_thread::get_id();
        if (releaseInData)
        {
            IBthConnection* c = releaseInData;
            // Cleared first, so that a later packet can't give back the same reference again.
            releaseInData = nullptr;
            // The lock is still held here and OnDestroyed takes the same non-recursive mutex, so
            // OnDestroyed has to come after OnData has returned, not from within this Release.
            c->Release();
        }
    }
    void OnDisconnected() override { disconnects++; }
    void OnError(void*, bool* stop) override
    {
        errors++;
        // Keeps the verdict the connection passed in, before makeFatal can change it: -1 for no
        // error yet, 0 for not fatal, 1 for fatal. Later errors leave it alone.
        if (firstErrorFatal.load() < 0)
            firstErrorFatal = *stop ? 1 : 0;
        // Only raises the flag; an error that arrives fatal stays fatal.
        if (makeFatal)
            *stop = true;
    }
    void OnDestroyed() override
    {
        std::lock_guard<std::mutex> guard(lock);
        destroyedThread = std::this_thread::get_id();
        // Raised after the thread id is stored, so a test that sees the count can rely on
        // DestroyedThread().
        destroyed++;
    }
    std::thread::id DestroyedThread()
    {
        std::lock_guard<std::mutex> guard(lock);
        return destroyedThread;
    }
    std::thread::id DataThread()
    {
        std::lock_guard<std::mutex> guard(lock);
        return dataThread;
    }

    std::mutex lock;
    std::string data;
    std::thread::id dataThread; // guarded by lock
    std::thread::id destroyedThread; // guarded by lock
    std::atomic<int> disconnects{0};
    std::atomic<int> errors{0};
    std::atomic<int> firstErrorFatal{-1};
    std::atomic<int> destroyed{0};
    std::atomic<bool> makeFatal{false};
    IBthConnection* releaseInData = nullptr; // guarded by lock
};
} // namespace

TEST(BthConnection, ReceivesOnItsThreadWritesAndGoesWhenReleased)
{
    ScriptedLinks links;
    Sink sink;
    IBthDevice* device = CRfcommBthDevice::Create(kReceiver, 1, u"GPS", u"");
    IBthConnection* connection = device->Connect(&sink);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return connection->IsConnected(); }, 10));
    ASSERT_EQ(links.Asked().size(), 1u);
    EXPECT_EQ(links.Asked()[0], std::make_pair(kReceiver, 1));

    ASSERT_EQ(write(links.Device(), "$GPGGA", 6), 6);
    // A stream may deliver the six bytes in pieces, so the wait compares everything gathered so
    // far, under the lock the callback appends with.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(sink.lock);
        return sink.data == "$GPGGA";
    }, 10));
    EXPECT_NE(sink.DataThread(), std::this_thread::get_id());

    const uint8_t command[] = {'$', 'P', 'S', 'R', 'F'};
    connection->Write(command, sizeof command);
    char back[8] = {};
    ASSERT_EQ(read(links.Device(), back, sizeof back), 5);
    EXPECT_EQ(std::string(back, 5), "$PSRF");

    // Another holder keeps it; the last release stops the thread, closes
    // the socket (the device sees the end) and reports OnDestroyed once, here.
    connection->AddRef();
    // The count goes from one to two and back to one, so this release is not the last.
    connection->Release();
    EXPECT_TRUE(connection->IsConnected());
    const auto before = std::chrono::steady_clock::now();
    connection->Release();
    // One second is less than the three seconds of silence that bring an error, so the release
    // can't simply have waited for that.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(sink.destroyed.load(), 1);
    EXPECT_EQ(sink.DestroyedThread(), std::this_thread::get_id());
    // Letting go from this side is not a lost link, so OnDisconnected stays silent.
    EXPECT_EQ(sink.disconnects.load(), 0);
    EXPECT_EQ(read(links.Device(), back, sizeof back), 0);
    device->Release();
}

TEST(BthConnection, SilenceIsReportedWithoutEndingUnlessTheSinkSaysSo)
{
    ScriptedLinks links;
    Sink sink;
    IBthConnection* connection = CSocketBthConnection::Start(kReceiver, 1, &sink);
    ASSERT_TRUE(WaitUntil([&] { return connection->IsConnected(); }, 10));
    // Three seconds of silence: an error that is not fatal; the link stays.
    ASSERT_TRUE(WaitUntil([&] { return sink.errors.load() >= 1; }, 10));
    EXPECT_EQ(sink.firstErrorFatal.load(), 0);
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(sink.disconnects.load(), 0);
    // The sink makes the next one fatal: one disconnection, the link down.
    sink.makeFatal = true;
    // makeFatal acts only inside OnError, so another period of silence has to pass before the link
    // ends.
    ASSERT_TRUE(WaitUntil([&] { return sink.disconnects.load() >= 1; }, 10));
    // Leaves time for a wrong second report; straight after the wait a count of one would prove
    // little.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.disconnects.load(), 1);
    EXPECT_FALSE(connection->IsConnected());
    // A disconnection doesn't give back the caller's reference; it still has to be released.
    connection->Release();
    EXPECT_EQ(sink.destroyed.load(), 1);
}

TEST(BthConnection, ARefusedOrLostLinkIsReportedOnce)
{
    ScriptedLinks links;
    {
        // A device that is off.
        links.refuse = true;
        Sink sink;
        // Start hands out a connection even though the link will be refused; the failure arrives
        // through the sink.
        IBthConnection* connection = CSocketBthConnection::Start(kReceiver, 3, &sink);
        ASSERT_TRUE(WaitUntil([&] { return sink.disconnects.load() >= 1; }, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(sink.disconnects.load(), 1);
        // A link that never came up brings no OnError, unlike the lost link below.
        EXPECT_EQ(sink.errors.load(), 0);
        EXPECT_FALSE(connection->IsConnected());
        connection->Release();
        EXPECT_EQ(sink.destroyed.load(), 1);
    }
    {
        // A device that goes away: a fatal error, then one disconnection.
        links.refuse = false;
        Sink sink;
        IBthConnection* connection = CSocketBthConnection::Start(kReceiver, 3, &sink);
        ASSERT_TRUE(WaitUntil([&] { return connection->IsConnected(); }, 10));
        close(links.Device());
        // Keeps the destructor of links from closing this descriptor number a second time.
        links.device = -1;
        ASSERT_TRUE(WaitUntil([&] { return sink.disconnects.load() >= 1; }, 10));
        EXPECT_EQ(sink.firstErrorFatal.load(), 1);
        EXPECT_FALSE(connection->IsConnected());
        connection->Release();
        // Checked after the release to show that it adds no second report.
        EXPECT_EQ(sink.disconnects.load(), 1);
    }
}

TEST(BthConnection, AReleaseFromInsideItsOwnCallbackDoesNotWaitForItself)
{
    ScriptedLinks links;
    Sink sink;
    IBthConnection* connection = CSocketBthConnection::Start(kReceiver, 1, &sink);
    ASSERT_TRUE(WaitUntil([&] { return connection->IsConnected(); }, 10));
    {
        std::lock_guard<std::mutex> guard(sink.lock);
        // Hands the test's only reference to the sink; connection must not be used here once the
        // byte is written.
        sink.releaseInData = connection;
    }
    ASSERT_EQ(write(links.Device(), "x", 1), 1);
    ASSERT_TRUE(WaitUntil([&] { return sink.destroyed.load() == 1; }, 10));
    // The last reference went on the connection's thread, so the destruction is reported there and
    // not here.
    EXPECT_NE(sink.DestroyedThread(), std::this_thread::get_id());
    char back[4];
    EXPECT_EQ(read(links.Device(), back, sizeof back), 0); // its socket closed
}

TEST(BthConnection, TheReaderReadsAReceiverLogThroughTheThreadedConnection)
{
    ScriptedLinks links;
    const std::string stream = "\n" + ReadLog("gpslim236.log");
    const std::vector<GpsFixEvent> expected = ParseAll(stream);
    CNmeaParser parser;
    parser.RequestProtocol(PROTOCOL_SIRF, 4800);
    CGpsBthReader reader;
    ReaderRecorder rec(reader, parser);
    IBthDevice* device = CRfcommBthDevice::Create(kReceiver, 1, u"GPS", u"");
    ASSERT_TRUE(reader.Start(&parser, device));
    // The feeder writes to the device's end, which is -1 until the reader has connected.
    ASSERT_TRUE(WaitUntil([&] { return links.Device() >= 0; }, 10));
    std::thread feeder([&] {
        // Pieces start at 0, 512, 1024 and so on without regard to line ends, so sentences can be
        // split between writes.
        for (size_t at = 0; at < stream.size(); at += 512)
        {
            const std::string piece = stream.substr(at, 512);
            if (write(links.Device(), piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Not an ASSERT: returning early would destroy a thread that is still joinable, which ends the
    // whole program.
    EXPECT_TRUE(rec.WaitFor([&] { return rec.fixes.size() >= expected.size(); }, 20000));
    feeder.join();
    reader.Stop();
    std::lock_guard<std::mutex> guard(rec.lock);
    ExpectSameFixes(rec.fixes, expected);
    ASSERT_GE(rec.states.size(), 3u);
    EXPECT_EQ(rec.states[2], GPS_READER_VALID_GPS);
    device->Release();
}

TEST(BthManager, ReadersOfTheListDoNotWaitForASearch)
{
    plat::Event release(true, false);
    plat::ScopedBluetoothInquiry inquiry([&](std::vector<plat::BluetoothDeviceInfo>& out) {
        // Keeps the search running until the test sets the event, so the checks below surely
        // happen during it.
        release.Wait(plat::kInfinite);
        out = {{kReceiver, "GPS 10"}};
        return true;
    });
    // Declared after the event and the inquiry, so it is destroyed before the things its search
    // uses.
    CWinsockBthManager manager;
    manager.StartSearch();
    EXPECT_TRUE(manager.IsSearching());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.GetDeviceCount(), 0u);
    EXPECT_EQ(manager.GetDevice(0), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    release.Set();
    // Would never return if the event had not been set first, since the inquiry waits without
    // limit.
    manager.WaitSearch();
    EXPECT_EQ(manager.GetDeviceCount(), 1u);
}
