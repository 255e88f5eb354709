// The gpsd client: its reading of gpsd's JSON reports, and the protocol
// against a small loopback server that plays gpsd.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/gpsd_client.h"

TEST(GpsdClient, ReadsPositionAndSatelliteReports)
{
    plat::GpsdReport r;
    ASSERT_TRUE(plat::ParseGpsdReport(
        R"({"class":"TPV","device":"/dev/pts/2","mode":3,"time":"2006-07-21T18:52:54.000Z","ept":0.005,)"
        R"("lat":48.904275000,"lon":2.332993333,"altHAE":165.4,"altMSL":118.1,"alt":118.1,)"
        R"("track":296.61,"speed":0.25,"geoidSep":47.300,"eph":32.300})",
        r));
    EXPECT_EQ(r.kind, plat::GpsdReport::kTpv);
    EXPECT_EQ(r.device, "/dev/pts/2");
    EXPECT_EQ(r.fix.mode, 3);
    ASSERT_TRUE(r.fix.hasTime);
    // Folds the date into one number, 2006 * 10000 + 7 * 100 + 21, so a single check covers all
    // three fields.
    EXPECT_EQ(r.fix.year * 10000 + r.fix.month * 100 + r.fix.day, 20060721);
    EXPECT_EQ(r.fix.hour * 3600 + r.fix.minute * 60 + r.fix.second, 18 * 3600 + 52 * 60 + 54);
    EXPECT_TRUE(r.fix.hasPosition);
    EXPECT_DOUBLE_EQ(r.fix.latitude, 48.904275);
    // The height above sea level is taken, not the 165.4 of altHAE.
    EXPECT_DOUBLE_EQ(r.fix.altitude, 118.1);
    EXPECT_DOUBLE_EQ(r.fix.geoidSeparation, 47.3);
    EXPECT_DOUBLE_EQ(r.fix.speed, 0.25);
    EXPECT_DOUBLE_EQ(r.fix.track, 296.61);

    // Of the four satellite entries the third has no PRN and the fourth has text in its place, so
    // two remain.
    ASSERT_TRUE(plat::ParseGpsdReport(
        R"({"class":"SKY","device":"/dev/pts/2","hdop":1.70,"vdop":2.20,"satellites":[)"
        R"({"PRN":30,"el":79.0,"az":308.0,"ss":23.0,"used":true},{"PRN":5,"el":54,"az":79,"ss":17,"used":false},)"
        R"({"el":1},{"PRN":"x"}]})",
        r));
    EXPECT_EQ(r.kind, plat::GpsdReport::kSky);
    EXPECT_DOUBLE_EQ(r.fix.hdop, 1.7);
    ASSERT_EQ(r.fix.satellites.size(), 2u); // entries without a number are skipped
    EXPECT_EQ(r.fix.satellites[0].prn, 30);
    EXPECT_TRUE(r.fix.satellites[0].used);
    EXPECT_DOUBLE_EQ(r.fix.satellites[1].snr, 17);

    // The number 0 in "activated" means the device went away, while a time string means it is
    // there. The same report object is used again below, so the flag set here has to be cleared by
    // the next parse.
    ASSERT_TRUE(plat::ParseGpsdReport(R"({"class":"DEVICE","path":"/dev/ttyUSB0","activated":0})", r));
    EXPECT_TRUE(r.deactivated);
    EXPECT_EQ(r.device, "/dev/ttyUSB0");
    ASSERT_TRUE(plat::ParseGpsdReport(R"({"class":"DEVICE","path":"/dev/ttyUSB0","activated":"2024-01-01T00:00:00Z"})", r));
    EXPECT_FALSE(r.deactivated);
}

TEST(GpsdClient, RefusesWhatIsNotAJsonObject)
{
    // Well-formed brackets, so only the nesting depth can be the reason for refusing them below.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const char* bad[] = {
        "",
        "{",
        "[1,2]",
        R"({"class":"TPV",})",
        R"({"class":"TPV"} trailing)",
        R"({"lat":01.5x})",
        R"({"s":"unterminated)",
        R"({"s":"\q"})",
        R"({"s":"\u12"})",
    };
    plat::GpsdReport r;
    for (const char* line : bad)
    {
        SCOPED_TRACE(line);
        EXPECT_FALSE(plat::ParseGpsdReport(line, r));
    }
    EXPECT_FALSE(plat::ParseGpsdReport("{\"a\":" + deep + "}", r)); // nested too deep
    // The object behind the spaces is valid by itself, so the length alone must cause the refusal.
    EXPECT_FALSE(plat::ParseGpsdReport(std::string(70000, ' ') + "{}", r)); // longer than any report
    EXPECT_TRUE(plat::ParseGpsdReport(R"({"class":"TPV","device":"\u002fdev","mode":1})", r));
    EXPECT_EQ(r.device, "/dev");
    EXPECT_FALSE(r.fix.hasPosition);
}

namespace
{
// A one-connection server on a free loopback port that plays a script.
class LoopbackServer
{
public:
    // The port is left at zero, so the system picks a free one and getsockname tells which.
    // Listening starts before the client is given the address, so a connection is queued even if
    // the thread has not reached accept yet.
    explicit LoopbackServer(std::vector<std::string> script) : m_script(std::move(script))
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        listen(m_listen, 1);
        m_thread = std::thread([this] {
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            // "<pause>" sleeps 200 ms and "<read>" takes in what the client sent, up to 256 bytes;
            // any other entry is sent as it stands, so a report may be split over several entries.
            for (const std::string& part : m_script)
            {
                if (part == "<pause>")
                    usleep(200 * 1000);
                else if (part == "<read>")
                {
                    char buffer[256];
                    const ssize_t n = read(fd, buffer, sizeof buffer);
                    m_received.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
                }
                else if (write(fd, part.data(), part.size()) < 0)
                    break;
            }
            // Ending the script closes the connection, which the client should report as lost.
            close(fd);
        });
        plat::SetGpsdServer("127.0.0.1", m_port);
    }
    // The shutdown wakes a thread still waiting in accept when no client came. The join comes
    // before the close, so the descriptor is not released under the thread. A script under way
    // runs through its remaining pauses first. Last, the client is pointed back at gpsd's usual
    // port.
    ~LoopbackServer()
    {
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
        plat::SetGpsdServer("127.0.0.1", 2947);
    }
    // Filled by the server thread at "<read>"; the test looks at it only after a report scripted
    // behind that step has arrived.
    const std::string& Received() const { return m_received; }

private:
    std::vector<std::string> m_script;
    std::string m_received;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// The greeting that Open waits for; the newline ends the report.
const char kVersion[] = "{\"class\":\"VERSION\",\"release\":\"3.22\",\"proto_major\":3,\"proto_minor\":14}\n";
} // namespace

TEST(GpsdClient, FollowsOneDeviceAndReportsTheEndOfTheConnection)
{
    // The first TPV is cut after its latitude and completed 200 ms later, together with a report
    // from another device. The pause after that keeps the last two reports out of the first burst;
    // otherwise the first NextFix could already return 1.7 instead of 1.5.
    LoopbackServer server({
        kVersion,
        "<read>",
        "{\"class\":\"SKY\",\"device\":\"/dev/a\",\"hdop\":1.5,\"satellites\":[{\"PRN\":7,\"ss\":30,\"used\":true}]}\n",
        "{\"class\":\"TPV\",\"device\":\"/dev/a\",\"mode\":2,\"lat\":1.5,",
        "<pause>",
        "\"lon\":2.5}\n{\"class\":\"TPV\",\"device\":\"/dev/b\",\"mode\":3,\"lat\":9,\"lon\":9}\n",
        "<pause>",
        "{\"class\":\"TPV\",\"device\":\"/dev/a\",\"mode\":3,\"lat\":1.6,\"lon\":2.6}\n"
        "{\"class\":\"TPV\",\"device\":\"/dev/a\",\"mode\":3,\"lat\":1.7,\"lon\":2.7}\n",
        "<pause>",
    });
    plat::GpsdClient client;
    ASSERT_TRUE(client.Open(2000));
    plat::GpsdFix fix;
    ASSERT_EQ(client.NextFix(fix, 2000), plat::GpsdClient::Result::kFix); // a report cut in two arrives whole
    // rfind with position 0 tests for a prefix, so whatever follows the command is left open.
    EXPECT_EQ(server.Received().rfind("?WATCH={\"enable\":true,\"json\":true}", 0), 0u);
    EXPECT_EQ(fix.device, "/dev/a");
    EXPECT_DOUBLE_EQ(fix.latitude, 1.5);
    // The hdop and the satellites came in the earlier SKY report, so the client must carry them
    // over into the fix that the TPV completes.
    EXPECT_TRUE(fix.hasHdop);
    ASSERT_EQ(fix.satellites.size(), 1u);
    // The other device's report is passed over; of a burst, the newest counts.
    ASSERT_EQ(client.NextFix(fix, 2000), plat::GpsdClient::Result::kFix);
    EXPECT_DOUBLE_EQ(fix.latitude, 1.7);
    // The script ends well within the 2000 ms, so the result must be a loss and not a timeout, and
    // the client closes itself.
    EXPECT_EQ(client.NextFix(fix, 2000), plat::GpsdClient::Result::kLost);
    EXPECT_FALSE(client.IsOpen());
}

TEST(GpsdClient, OpenAndWaitsAreBoundedInTime)
{
    {
        // Each server has its own block, so its destructor has joined the thread and reset the
        // address before the next one starts. This one answers at once, but not with a gpsd
        // greeting.
        LoopbackServer notGpsd({"220 mail server ready\r\n"});
        plat::GpsdClient client;
        EXPECT_FALSE(client.Open(1000));
    }
    {
        // Five pauses keep the connection open and silent for a second, so only the 300 ms limit
        // can end Open.
        LoopbackServer silent({"<pause>", "<pause>", "<pause>", "<pause>", "<pause>"});
        plat::GpsdClient client;
        EXPECT_FALSE(client.Open(300)); // no greeting in time
    }
    {
        // Here the greeting arrives and the silence of 800 ms comes afterwards. The connection is
        // still up when the 200 ms run out, so the result is a timeout and not a loss.
        LoopbackServer quiet({kVersion, "<read>", "<pause>", "<pause>", "<pause>", "<pause>"});
        plat::GpsdClient client;
        ASSERT_TRUE(client.Open(1000));
        plat::GpsdFix fix;
        EXPECT_EQ(client.NextFix(fix, 200), plat::GpsdClient::Result::kTimeout);
    }
}
