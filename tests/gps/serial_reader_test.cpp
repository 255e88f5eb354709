// The serial-port reader on real pseudo-terminals: a test plays the
// receiver on the master side, the reader opens the slave as its port.
#include <gtest/gtest.h>

#include <cstdio>
#include <termios.h>
#include <thread>

#include "core/text_convert.h"
#include "gps/nmea_log.h"
#include "gps/spp_reader.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "tests/gps/gps_test_util.h"
#include "tests/gps/reader_test_util.h"
#include "tests/gps/receiver_log_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace
{
// SiRF message 129: switch to NMEA at the baud rate.
std::string SwitchToNmeaFrame(int baudRate)
{
    std::string payload("\x81\x02", 2);
    for (int i = 0; i < 10; i++)
        payload += (i == 7 || i == 9) ? std::string("\0\0", 2) : std::string("\1\1", 2);
    PutBe16(payload, baudRate & 0xFFFF);
    return SirfFrame(payload);
}

speed_t SpeedOf(int baud)
{
    return baud == 4800 ? B4800 : B115200;
}
} // namespace

TEST(SerialReader, ReadsReceiverLogsFromPseudoTerminals)
{
    struct Case
    {
        const char* log;
        int baud;
        int wantedProtocol;   // what the receiver is asked to speak
        std::string writeBack; // what the reader must write to the receiver
    };
    const Case cases[] = {
        {"gpslim236.log", 4800, PROTOCOL_SIRF, Sentence("PSRF100,0,4800,8,1,0", /*lowercase=*/true)},
        {"mtk-3301.log", 115200, 0, ""},
        // Binary frames alone release nothing: sentences after them release
        // the fix they filled in.
        {"bu303-moving.log", 115200, PROTOCOL_NMEA, SwitchToNmeaFrame(115200)},
    };
    CGpsSppReader::ResetSharedState();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.log);
        PseudoTerminal pty;
        ASSERT_TRUE(pty.IsOpen());
        std::string stream = "\n" + ReadLog(c.log);
        if (stream.find("\xA0\xA2") != std::string::npos)
            stream += "\r\n" + GgaSeconds(0, 2);

        CNmeaParser direct;
        direct.RequestProtocol(c.wantedProtocol, c.baud);
        const std::vector<GpsFixEvent> expected = ParseAll(stream, &direct);
        ASSERT_FALSE(expected.empty());

        CNmeaParser parser;
        parser.RequestProtocol(c.wantedProtocol, c.baud);
        CGpsSppReader reader;
        ReaderRecorder rec(reader, parser);
        ASSERT_TRUE(reader.Start(&parser, Utf8ToWide(pty.SlavePath().c_str(), pty.SlavePath().size()), c.baud));
        std::thread receiver([&] { EXPECT_TRUE(pty.Send(stream)); });

        EXPECT_TRUE(rec.WaitFor([&] { return rec.fixes.size() >= expected.size(); }, 20000));
        termios t{};
        ASSERT_TRUE(pty.Settings(t));
        EXPECT_EQ(cfgetispeed(&t), SpeedOf(c.baud));
        EXPECT_EQ(cfgetospeed(&t), SpeedOf(c.baud));
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(pty.Receive(c.writeBack.empty() ? 300 : 3000), c.writeBack);

        reader.Stop();
        receiver.join();
        EXPECT_EQ(reader.GetState(), GPS_READER_STOPPED);
        std::lock_guard<std::mutex> guard(rec.lock);
        EXPECT_EQ(rec.states, (std::vector<int>{GPS_READER_CONNECTING, GPS_READER_CONNECTED, GPS_READER_VALID_GPS,
                                                GPS_READER_STOPPED}));
        ExpectSameFixes(rec.fixes, expected);
        if (c.writeBack.empty() || c.writeBack[0] == '$')
        {
            EXPECT_GT(CheckFixes(rec.fixes, ReadTpv(c.log), Compare{}), 0u);
        }
        EXPECT_EQ(parser.CurrentGpsFix().satsInView, direct.CurrentGpsFix().satsInView);
    }
}

TEST(SerialReader, FastReceiverIsReadBackToBackWhileReadsComeBackFull)
{
    // About 11 KB of sentences waiting at once. Under the fake clock time
    // moves only in the reader's pauses: a pause after every full buffer
    // (350 ms for each KB) left a 10 Hz receiver further behind every second.
    plat::ScopedFakeClock clock;
    CGpsSppReader::ResetSharedState();
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());
    constexpr int kSeconds = 150;
    std::string stream = "\n";
    for (int s = 0; s < kSeconds; s++)
    {
        char body[96];
        std::snprintf(body, sizeof body, "GPGGA,12%02d%02d.000,4854.%04d,N,00219.9816,E,1,05,1.7,124.4,M,47.3,M,,0000",
                      s / 60, s % 60, 2500 + s);
        stream += Sentence(body);
    }
    const size_t expected = kSeconds - 1;

    CNmeaParser parser;
    CGpsSppReader reader;
    ReaderRecorder rec(reader, parser);
    std::thread receiver([&] { EXPECT_TRUE(pty.Send(stream)); });
    ASSERT_TRUE(reader.Start(&parser, Utf8ToWide(pty.SlavePath().c_str(), pty.SlavePath().size()), 115200));
    EXPECT_TRUE(rec.WaitFor([&] { return rec.fixes.size() >= expected; }, 20000));
    reader.Stop();
    receiver.join();
    std::lock_guard<std::mutex> guard(rec.lock);
    ASSERT_GE(rec.fixes.size(), expected);
    EXPECT_LT(rec.fixTicks[expected - 1] - rec.fixTicks[0], 1000u);
}

TEST(SerialReader, SilentReceiverGetsThreeReconnectionsThenConnectionLost)
{
    TempDir dir;
    ScopedDeviceRoot root(dir.Root());
    CGpsSppReader::ResetSharedState();
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());

    CNmeaParser parser;
    CGpsSppReader reader;
    reader.SetLogSwitch(true);
    ReaderRecorder rec(reader, parser);
    const CStr port = Utf8ToWide(pty.SlavePath().c_str(), pty.SlavePath().size());
    const std::string bytes = "\n" + GgaSeconds(0, 2);
    ASSERT_TRUE(pty.Send(bytes));
    ASSERT_TRUE(reader.Start(&parser, port, 4800));

    // About 2 s of silence, then a reconnection on each of four quiet passes.
    EXPECT_TRUE(rec.WaitUntilEnded(20000));
    reader.Stop();
    {
        std::lock_guard<std::mutex> guard(rec.lock);
        EXPECT_EQ(rec.losses, std::vector<bool>{true});
        EXPECT_FALSE(rec.fixes.empty());
        EXPECT_EQ(rec.states, (std::vector<int>{GPS_READER_CONNECTING, GPS_READER_CONNECTED, GPS_READER_VALID_GPS,
                                                GPS_READER_STOPPED}));
    }

    const std::string log = ReadOnlyLog(dir.Root());
    const std::string expectedStart = "?APPENDING_NMEA_LOG\r\n?port_name=" + pty.SlavePath() +
                                      "\r\n?baud_rate=4800\r\n" + bytes +
                                      "TRYING TO RECONNECT TO COM PORT (0)\r\n"
                                      "TRYING TO RECONNECT TO COM PORT (1)\r\n"
                                      "TRYING TO RECONNECT TO COM PORT (2)\r\n"
                                      "GPS CONNECTION LOST (TRIED 3 TIMES TO RECONNECT)\r\n"
                                      "?CLOSING_NMEA_LOG\r\n:";
    EXPECT_EQ(log.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(log.substr(log.size() - 4), "ms\r\n");
}

// An unplugged receiver (its pseudo-terminal gone, so the port cannot be
// opened again) is reported as a silent one is: three failed reconnections,
// then the loss the listener hears of.
TEST(SerialReader, UnpluggedReceiverGetsThreeReconnectionsThenConnectionLost)
{
    TempDir dir;
    ScopedDeviceRoot root(dir.Root());
    CGpsSppReader::ResetSharedState();
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());

    CNmeaParser parser;
    CGpsSppReader reader;
    reader.SetLogSwitch(true);
    ReaderRecorder rec(reader, parser);
    const CStr port = Utf8ToWide(pty.SlavePath().c_str(), pty.SlavePath().size());
    ASSERT_TRUE(pty.Send("\n" + GgaSeconds(0, 2)));
    ASSERT_TRUE(reader.Start(&parser, port, 4800));
    ASSERT_TRUE(WaitUntil([&] { return reader.GetState() == GPS_READER_VALID_GPS; }, 5));
    pty.CloseMaster();

    EXPECT_TRUE(rec.WaitUntilEnded(20000));
    reader.Stop();
    {
        std::lock_guard<std::mutex> guard(rec.lock);
        EXPECT_EQ(rec.losses, std::vector<bool>{true});
        EXPECT_EQ(rec.states.back(), GPS_READER_STOPPED);
    }
    const std::string log = ReadOnlyLog(dir.Root());
    size_t at = 0;
    for (const char* line : {"TRYING TO RECONNECT TO COM PORT (0)\r\n", "TRYING TO RECONNECT TO COM PORT (1)\r\n",
                             "TRYING TO RECONNECT TO COM PORT (2)\r\n",
                             "GPS CONNECTION LOST (TRIED 3 TIMES TO RECONNECT)\r\n", "?CLOSING_NMEA_LOG\r\n"})
    {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    }
}

TEST(SerialReader, PortThatCannotBeUsedEndsTheThreadWithALogLine)
{
    struct Case
    {
        std::string port;
        const char* error;
    };
    const Case cases[] = {
        {"/nonexistent/ttyGPS", "!ERROR: createFile() failed\r\n"},
        {"/dev/null", "!ERROR: SetupPort() failed\r\n"}, // opens, but is no terminal
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.port);
        TempDir dir;
        ScopedDeviceRoot root(dir.Root());
        CGpsSppReader::ResetSharedState();
        CNmeaParser parser;
        CGpsSppReader reader;
        reader.SetLogSwitch(true);
        reader.Start(&parser, Utf8ToWide(c.port.c_str(), c.port.size()), 4800);
        reader.Stop();
        EXPECT_EQ(reader.GetState(), GPS_READER_STOPPED);
        EXPECT_EQ(ReadOnlyLog(dir.Root()), "?APPENDING_NMEA_LOG\r\n?port_name=" + c.port + "\r\n?baud_rate=4800\r\n" +
                                               c.error + "?CLOSING_NMEA_LOG\r\n");
    }
}

namespace
{
// A replay of "nmea_log.log" in a device root of its own, with no serial
// ports and a fake clock: Replay runs the reader over it to its end.
struct ReplaySetup
{
    explicit ReplaySetup(const std::string& log)
    {
        CGpsSppReader::ResetSharedState();
        written = dir.WriteFile("nmea_log.log", log);
        reader.SetReplaySwitch(true);
    }
    testing::AssertionResult Replay(ReaderRecorder& rec)
    {
        if (!written || !reader.Start(&parser, u"COM1:", 4800))
            return testing::AssertionFailure() << "the replay did not start";
        const bool ended = rec.WaitUntilEnded(10000);
        reader.Stop();
        return ended ? testing::AssertionSuccess() : testing::AssertionFailure() << "the replay did not end";
    }

    TempDir dir;
    ScopedDeviceRoot root{dir.Root()};
    plat::ScopedSerialFolders noPorts{dir.Path("dev"), dir.Path("sys")};
    bool written = false;
    plat::ScopedFakeClock clock;
    CNmeaParser parser;
    CGpsSppReader reader;
};
} // namespace

TEST(SerialReader, ReplayPacesLinesByTimeMarksAndClampsBackwardMarks)
{
    // Each "$PTEST" line fails its checksum: its sigBadData tells when it was read.
    // A mark that goes back in time used to make the reader sleep for weeks.
    ReplaySetup s("?APPENDING_NMEA_LOG\r\n:1000\r\n" + GgaSeconds(0, 1) +
                  "$PTEST,1*00\r\n:1500\r\n$PTEST,2*00\r\n:1200\r\n$PTEST,3*00\r\n" + GgaSeconds(1, 2));
    ReaderRecorder rec(s.reader, s.parser);
    ASSERT_TRUE(s.Replay(rec));
    {
        std::lock_guard<std::mutex> guard(rec.lock);
        ASSERT_EQ(rec.badDataTicks.size(), 3u);
        EXPECT_EQ(rec.badDataTicks[1] - rec.badDataTicks[0], 500u + 300u); // the marks' difference, then the line
        EXPECT_EQ(rec.badDataTicks[2] - rec.badDataTicks[1], 0u + 300u);   // a backward mark waits nothing
        EXPECT_FALSE(rec.fixes.empty());
        // At the end of the file (two lines later) the reader turns to the
        // port (missing here) once 2 s have passed without data; the port
        // cannot be opened, and the third failed reconnection ends in a loss.
        const uint32_t quiet = rec.stateTicks.back() - (rec.badDataTicks[2] + 2 * 300u);
        EXPECT_GE(quiet, 2000u);
        EXPECT_LT(quiet, 6000u);
        EXPECT_EQ(rec.losses, std::vector<bool>{true});
    }

    // A restarted reader goes on where the replay stopped: at the end.
    ReaderRecorder again(s.reader, s.parser);
    ASSERT_TRUE(s.Replay(again));
    std::lock_guard<std::mutex> guard(again.lock);
    EXPECT_TRUE(again.fixes.empty());
    EXPECT_TRUE(again.badDataTicks.empty());
}

// Marks at the ends of the range used to overflow their difference.
TEST(SerialReader, ReplayMarksFarApartWaitTheLongestPause)
{
    ReplaySetup s(":-9223372036854775807\r\n$PTEST,1*00\r\n:9223372036854775807\r\n$PTEST,2*00\r\n");
    ReaderRecorder rec(s.reader, s.parser);
    ASSERT_TRUE(s.Replay(rec));
    std::lock_guard<std::mutex> guard(rec.lock);
    ASSERT_EQ(rec.badDataTicks.size(), 2u);
    // 0xFFFFFFFE ms and the line's 300 ms, on the 32-bit tick.
    EXPECT_EQ(rec.badDataTicks[1] - rec.badDataTicks[0], static_cast<uint32_t>(0xFFFFFFFEull + 300u));
}

TEST(NmeaLog, NamesLogsInUtf8AndNumbersThoseOfTheSameMinute)
{
    TempDir dir;
    // A folder name beyond Latin-1: its characters used to lose their high byte.
    const std::string folder = dir.Path("Карты ü");
    ScopedDeviceRoot root(folder);
    plat::DateTime stamp;
    stamp.year = 2024;
    stamp.month = 5;
    stamp.day = 1;
    stamp.hour = 14;
    stamp.minute = 3;
    const std::string base = folder + "/NMEA_LOGS/2024-05-01_14-03_nmea_log.log";
    for (const std::string& expected : {base, base + "(1)", base + "(2)"})
    {
        CNmeaLog log;
        ASSERT_TRUE(log.Open(stamp, /*findFreeName=*/true));
        EXPECT_EQ(WideToUtf8String(log.Path()), expected);
        log.Print("?baud_rate=%d\r\n", 4800);
        log.Close(/*trailer=*/false);
        EXPECT_EQ(dir.ReadFile("Карты ü" + expected.substr(folder.size())), "?baud_rate=4800\r\n");
    }
    // Without the search, a log is appended to.
    CNmeaLog appended;
    ASSERT_TRUE(appended.Open(stamp, /*findFreeName=*/false));
    EXPECT_EQ(WideToUtf8String(appended.Path()), base);
}

TEST(EnumComPorts, ListsThePortTableWithFriendlyNames)
{
    TempDir dir;
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM2", "rfcomm0", "ttyUSB25", "ttyUSBx", "tty0"})
        ASSERT_TRUE(dir.WriteFile(std::string("dev/") + name, ""));
    ASSERT_TRUE(dir.WriteFile("sys/ttyS0/type", "4\n"));
    ASSERT_TRUE(dir.WriteFile("sys/ttyS1/type", "0\n")); // a UART without a chip
    ASSERT_TRUE(dir.WriteFile("sys/ttyUSB0/device/product", "u-blox 7 - GPS/GNSS Receiver\n"));
    ASSERT_TRUE(dir.WriteFile("sys/ttyUSB0/device/manufacturer", "u-blox AG\n"));
    plat::ScopedSerialFolders folders(dir.Path("dev"), dir.Path("sys"));

    std::list<ComPortEntry> ports(1);
    ASSERT_EQ(EnumComPorts(ports), 1);
    std::vector<std::pair<std::string, std::string>> listed;
    for (const ComPortEntry& p : ports)
    {
        listed.emplace_back(WideToUtf8String(p.name), WideToUtf8String(p.friendlyName));
        EXPECT_EQ(p.baudRate, 4800);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"COM1:", "ttyS0"},
        {"COM21:", "u-blox AG u-blox 7 - GPS/GNSS Receiver (ttyUSB0)"},
        {"COM43:", "ttyACM2"},
        {"COM61:", "Bluetooth serial link (rfcomm0)"},
    };
    EXPECT_EQ(listed, expected);

    plat::ScopedSerialFolders missing(dir.Path("none"), dir.Path("sys"));
    EXPECT_EQ(EnumComPorts(ports), 0);
    EXPECT_EQ(ports.size(), 4u);
}
