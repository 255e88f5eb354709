// Receiver detection over gpsd and its ports "GPD0:".."GPD9:": a real gpsd fed
// by gpsfake on a private port (skipped when gpsd is not installed), one that
// is not there, and a listener that never answers.
#include "tests/dialogs/gps/gps_test_env.h"

#include "platform/gpsd_client.h"
#include "platform/serial_port.h"
#include "platform/tcp_listener.h"
#include "tests/support/gps_fake.h"

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

std::string LogPath(const char* name)
{
    return std::string(VQ_SOURCE_DIR) + "/tests/data/gps/" + name;
}

// The satellite numbers of the log's GSV sentences as gpsd relays them.
std::set<int> GsvNumbers(const std::string& nmea)
{
    std::set<int> numbers;
    size_t at = 0;
    while ((at = nmea.find("GSV,", at)) != std::string::npos)
    {
        const size_t end = nmea.find_first_of("*\r\n", at);
        std::vector<std::string> fields;
        size_t start = at;
        while (start < end)
        {
            const size_t comma = std::min(nmea.find(',', start), end);
            fields.push_back(nmea.substr(start, comma - start));
            start = comma + 1;
        }
        for (size_t i = 4; i < fields.size(); i += 4)
        {
            if (!fields[i].empty())
                numbers.insert(std::stoi(fields[i]));
        }
        at = end;
    }
    return numbers;
}

class GpsdDetection : public GpsScreenTest
{
};
} // namespace

TEST_F(GpsdDetection, WithoutAnAnsweringGpsdFastDetectGivesFalseInTime)
{
    {
        ScopedGpsdServer server(FreePort()); // nobody listens there
        const auto start = Clock::now();
        EXPECT_FALSE(m_settings.FastDetect());
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    }
    // A listener that takes the connection and never says a word.
    plat::TcpListener listener;
    const uint16_t port = FreePort();
    ASSERT_TRUE(listener.Listen(port));
    ScopedGpsdServer server(port);
    const auto start = Clock::now();
    EXPECT_FALSE(m_settings.FastDetect());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(CGPSDialog::kFastDetectWaitMs + 500));
    EXPECT_EQ(m_gps.Settings().sourceKind, kGpsSourceNone);
    // The port of a device gpsd does not have does not open either.
    plat::SerialPort gpd;
    EXPECT_FALSE(gpd.Open("GPD3:"));
    std::vector<std::string> devices{"/dev/ttyUSB0"};
    CStr name;
    EXPECT_TRUE(ReadDevicePortName(devices, 0, name));
    EXPECT_EQ(Text(name), "GPD0:");
    EXPECT_FALSE(ReadDevicePortName(devices, 1, name));
    EXPECT_EQ(plat::GpsdPortIndex("gpd7:"), 7);
    EXPECT_EQ(plat::GpsdPortIndex("GPD10:"), -1);
    EXPECT_EQ(plat::GpsdPortIndex("COM1:"), -1);
}

TEST_F(GpsdDetection, GpsdsReceiverBecomesTheSerialSourceOnGpd0)
{
    if (!GpsFake::Available())
        GTEST_SKIP() << "gpsd and gpsfake are not installed (scripts/bootstrap installs them)";
    GpsFake fake;
    ASSERT_TRUE(fake.Start({LogPath("bu303-moving.log")})) << fake.Output();
    ScopedGpsdServer server(fake.Port());

    // gpsd lists the device once gpsfake has handed it over.
    bool detected = false;
    for (int i = 0; i < 50 && !detected; i++)
    {
        detected = m_settings.FastDetect();
        if (!detected)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(detected) << fake.Output();
    const GpsSettings& s = m_gps.Settings();
    EXPECT_EQ(s.sourceKind, kGpsSourceSerial);
    EXPECT_EQ(s.curSppDevice, 0);
    EXPECT_EQ(s.sppDevices, std::vector<CStr>{CStr(u"GPSID GPD0:")});
    EXPECT_EQ(s.sppDrivers, std::vector<CStr>{CStr(u"GPD0:")});
    EXPECT_EQ(s.sppBaudRates, std::vector<int32_t>{4800});
    EXPECT_EQ(s.sppProtocols, std::vector<int32_t>{0});

    // The serial reader on "GPD0:" reads the sentences gpsd relays; the
    // status screen shows and draws their satellites.
    ASSERT_TRUE(ShowDialog(&m_test));
    std::set<int> shown;
    bool valid = false;
    for (int i = 0; i < 1000 && !(valid && shown.size() >= 3); i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const CGpsFix& fix : m_gps.TakeFixes())
        {
            m_test.UpdateGps(fix);
            for (const auto& [number, info] : fix.satsInView)
                shown.insert(number);
        }
        m_test.SetConnectionState(m_gps.SppReader().GetState());
        valid = m_test.GetConnectionState() == GPS_READER_VALID_GPS;
    }
    EXPECT_TRUE(valid) << fake.Output();
    ASSERT_GE(shown.size(), 3u) << fake.Output();
    EXPECT_FALSE(m_test.m_numbers[0].GetText().IsEmpty());
    const u32 draws = m_test.GetDrawCount();
    m_test.DrawSkyDiagram();
    EXPECT_EQ(m_test.GetDrawCount(), draws + 1);

    // The numbers are the log's own, as gpsd's GSV sentences give them.
    plat::GpsdNmeaStream stream;
    ASSERT_TRUE(stream.Open(0, 2000));
    std::string relayed;
    char buffer[4096];
    for (int i = 0; i < 50 && GsvNumbers(relayed).empty(); i++)
    {
        const int n = stream.Read(buffer, sizeof buffer, 200);
        ASSERT_GE(n, 0);
        relayed.append(buffer, static_cast<size_t>(n));
    }
    const std::set<int> inLog = GsvNumbers(relayed);
    ASSERT_FALSE(inLog.empty());
    for (int number : shown)
        EXPECT_TRUE(inLog.count(number)) << number;
    for (char c : relayed)
        EXPECT_NE(c, '{'); // gpsd's own JSON lines are not passed on

    // gpsd killed mid-stream: the reader's reconnections fail and it reports
    // the loss; stopping it takes no long wait.
    ASSERT_TRUE(fake.KillDaemon());
    bool lost = false;
    for (int i = 0; i < 600 && !lost; i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lost = m_gps.Losses() > 0 || m_gps.SppReader().GetState() == 0;
    }
    EXPECT_TRUE(lost);
    const auto before = Clock::now();
    EXPECT_TRUE(m_gps.StopReaders());
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(3));
}
