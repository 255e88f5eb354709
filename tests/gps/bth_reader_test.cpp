// The Bluetooth reader over a scripted stack on a fake clock (its waits are
// seconds long), and the Linux stack's connection over a real socket pair.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "gps/bth_reader.h"
#include "gps/rfcomm_bth.h"
#include "platform/bluetooth.h"
#include "platform/clock.h"
#include "tests/gps/gps_test_util.h"
#include "tests/gps/reader_test_util.h"
#include "tests/gps/receiver_log_check.h"
#include "tests/support/temp_dir.h"

namespace
{
// Runs the reader against a scripted device that plays back chunks of data with a link state for
// each, while a recorder keeps the fixes, states and losses with their ticks. The fake clock makes
// retries and timeouts exact and quick to test. Each test waits for the recorder, stops the reader
// and only then examines the records under their lock. The last test uses the real stack and real
// time instead.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa", at 0
    // and at 1.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}
} // namespace

TEST(BthReader, RetriesTheConnectionEverySecondThenReadsFixes)
{
    plat::ScopedFakeClock clock;
    const std::string stream = "\n" + ReadLog("gpslim236.log");
    const std::vector<GpsFixEvent> expected = ParseAll(stream);
    ScriptedBthDevice device;
    // Three failures mean that the fourth attempt succeeds, which gives the four ticks checked
    // below.
    device.failedConnects = 3;
    device.chunks.push_back({"", /*connected=*/false}); // the link is not up yet
    for (size_t at = 0; at < stream.size(); at += 512)
        device.chunks.push_back({stream.substr(at, 512), true});

    CNmeaParser parser;
    parser.RequestProtocol(PROTOCOL_SIRF, 4800);
    CGpsBthReader reader;
    ReaderRecorder rec(reader, parser);
    ASSERT_TRUE(reader.Start(&parser, &device));
    EXPECT_TRUE(rec.WaitFor([&] { return rec.fixes.size() >= expected.size(); }, 10000));
    reader.Stop();

    std::lock_guard<std::mutex> guard(rec.lock);
    std::lock_guard<std::mutex> deviceGuard(device.lock);
    ASSERT_EQ(device.connectTicks.size(), 4u);
    for (size_t i = 1; i < 4; i++)
        EXPECT_EQ(device.connectTicks[i] - device.connectTicks[i - 1], 1000u);
    ASSERT_GE(rec.states.size(), 3u);
    EXPECT_EQ(rec.states[0], GPS_READER_CONNECTING);
    EXPECT_EQ(rec.states[1], GPS_READER_CONNECTED);
    EXPECT_EQ(rec.states[2], GPS_READER_VALID_GPS);
    // Still connecting until the link said it is up, a pass after the connection.
    EXPECT_GT(rec.stateTicks[1], device.connectTicks[3]);
    ExpectSameFixes(rec.fixes, expected);
    // Follows from the SiRF request at 4800 above; comparing the whole text also shows that it was
    // sent just once. The 0f is the XOR of the characters between $ and *.
    EXPECT_EQ(device.written, "$PSRF100,0,4800,8,1,0*0f\r\n");
    // Only the test's own reference is left, so the reader has given back what it took.
    EXPECT_EQ(device.References(), 1);
}

TEST(BthReader, InvalidDataOnALinkThatIsUpIsReportedAfterSixSeconds)
{
    TempDir dir;
    ScopedDeviceRoot root(dir.Root());
    // This state is static and outlives a single reader, so what earlier tests left is cleared.
    CGpsBthReader::ResetSharedState();
    plat::ScopedFakeClock clock;
    ScriptedBthDevice device;
    // Data keep coming but hold no sentence, so arriving bytes alone must not put off the timeout.
    for (int i = 0; i < 40; i++)
        device.chunks.push_back({"noise without sentences\r\n", true});

    CNmeaParser parser;
    CGpsBthReader reader;
    reader.SetLogSwitch(true);
    ReaderRecorder rec(reader, parser);
    const uint32_t start = plat::TickMs();
    ASSERT_TRUE(reader.Start(&parser, &device));
    ASSERT_TRUE(rec.WaitUntilEnded(10000));
    reader.Stop();

    std::lock_guard<std::mutex> guard(rec.lock);
    ASSERT_EQ(rec.losses, std::vector<bool>{true});
    EXPECT_GT(rec.lossTicks[0] - start, 6000u);
    // With a start at tick 1000, the loss has to fall between 7001 and 7350.
    EXPECT_LE(rec.lossTicks[0] - start, 6000u + 350u);
    EXPECT_EQ(rec.states, (std::vector<int>{GPS_READER_CONNECTING, GPS_READER_CONNECTED, GPS_READER_STOPPED}));
    const std::string log = ReadOnlyLog(dir.Root());
    // Searching backwards from position 0 can match only there, so this tests how the log begins.
    EXPECT_EQ(log.rfind("?APPENDING_NMEA_LOG\r\n?port_name=Scripted receiver\r\nBTH: GOT SOME DATA, DELTA 0 ms\r\n", 0),
              0u);
    // Each time the device was serviced, the noise was logged and directly followed by the line
    // calling it invalid.
    EXPECT_EQ(Count(log, "noise without sentences\r\nBTH: LAST PACKET INVALID"), static_cast<size_t>(device.services));
    EXPECT_EQ(Count(log, "BTH: RECEIVED NO DATA IN A TIMEOUT PERIOD ("), 1u);
    EXPECT_EQ(Count(log, "BTH: TIMEOUT OCCURED, ATTEMPTING TERMINATION ("), 1u);
    EXPECT_EQ(log.substr(log.size() - 4), "ms\r\n");
}

TEST(BthReader, LinkThatIsDownGetsThreeMorePeriods)
{
    plat::ScopedFakeClock clock;
    ScriptedBthDevice device;
    // With no chunks either, the link never reports that it is up.
    device.connectedWhenDone = false;
    CNmeaParser parser;
    CGpsBthReader reader;
    ReaderRecorder rec(reader, parser);
    const uint32_t start = plat::TickMs();
    ASSERT_TRUE(reader.Start(&parser, &device));
    ASSERT_TRUE(rec.WaitUntilEnded(10000));
    reader.Stop();

    std::lock_guard<std::mutex> guard(rec.lock);
    ASSERT_EQ(rec.losses.size(), 1u);
    // The first period and three more make 24000 ms; with the tolerance for four passes the loss
    // must come before 25400.
    EXPECT_GT(rec.lossTicks[0] - start, 4 * 6000u);
    EXPECT_LT(rec.lossTicks[0] - start, 4 * 6000u + 4 * 350u);
    // CONNECTED is missing because a connection whose link never came up doesn't count as
    // connected.
    EXPECT_EQ(rec.states, (std::vector<int>{GPS_READER_CONNECTING, GPS_READER_STOPPED}));
}

TEST(BthReader, DisconnectionEndsTheReaderWhateverTheListenerSays)
{
    plat::ScopedFakeClock clock;
    ScriptedBthDevice device;
    device.chunks.push_back({"\n" + GgaSeconds(0, 2), true});
    device.disconnectWhenDone = true;
    CNmeaParser parser;
    CGpsBthReader reader;
    ReaderRecorder rec(reader, parser);
    // The listener asks to go on after the loss; the reader has to end all the same.
    rec.keepGoing = true;
    ASSERT_TRUE(reader.Start(&parser, &device));
    ASSERT_TRUE(rec.WaitUntilEnded(10000));
    reader.Stop();

    std::lock_guard<std::mutex> guard(rec.lock);
    EXPECT_EQ(rec.losses, std::vector<bool>{true});
    // The data that came before the disconnection were still parsed.
    EXPECT_FALSE(rec.fixes.empty());
    EXPECT_EQ(device.References(), 1);
}

TEST(BthStack, ReaderOnAnUnreachableDeviceReportsTheLossAndStops)
{
    // Without a Bluetooth stack (as in most test machines) the connection's
    // attempt fails at once; with one, an absent device does not answer in
    // time. Either way the connection reports the link down.
    CRfcommBthDevice* device = CRfcommBthDevice::Create(0x0000000000A1ull, 1, u"Nobody", u"Serial Port");
    if (!plat::BluetoothAvailable())
    {
        plat::StreamSocket socket;
        EXPECT_FALSE(plat::ConnectRfcomm(0x0000000000A1ull, 1, 100, socket));
    }
    CNmeaParser parser;
    CGpsBthReader reader;
    ReaderRecorder rec(reader, parser);
    ASSERT_TRUE(reader.Start(&parser, device));
    // Not an ASSERT, so that the reader is stopped and the device released even when the loss
    // fails to come.
    EXPECT_TRUE(rec.WaitFor([&] { return !rec.losses.empty(); }, 10000));
    EXPECT_TRUE(rec.WaitUntilEnded(10000));
    reader.Stop();
    EXPECT_EQ(reader.GetState(), GPS_READER_STOPPED);
    {
        std::lock_guard<std::mutex> guard(rec.lock);
        EXPECT_EQ(rec.states.front(), GPS_READER_CONNECTING);
        EXPECT_EQ(rec.losses, std::vector<bool>{true});
    }
    device->Release();
}
