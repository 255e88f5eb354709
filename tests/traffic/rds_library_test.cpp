// The built-in receiver library under CRdsTmcDriver, over a pseudo-terminal:
// the test is a serial RDS receiver that sends an rdsgen broadcast (only
// while the port is set to its speed, 19200 baud) and answers tuner lines.
#include "traffic/rds_tmc_driver.h"

#include "core/app_folder.h"
#include "core/ini_file.h"
#include "core/text_convert.h"
#include "core/str.h"
#include "platform/library.h"
#include "platform/main_timers.h"
#include "platform/message_target.h"
#include "platform/serial_port.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"
#include "traffic/rds_broadcast.h"
#include "traffic/rds_decoder.h"
#include "traffic/rds_sources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
const char* kScenario = R"(pi D201
ps VQ RADIO
radiotext Traffic news every hour
clock 2026-12-16 08:30 +60
table 1
service 5
provider VQ TMC
length 20
message at=0 event=101 location=12 direction=0 extent=2 duration=3 repeats=4 every=4
message at=1 event=401 location=33 direction=1 extent=1 duration=2 repeats=4 every=4
)";

std::vector<std::string> BroadcastLines()
{
    RdsScenario s;
    std::string error;
    EXPECT_TRUE(ParseRdsScenario(kScenario, s, error)) << error;
    std::vector<std::string> lines;
    for (const TimedRdsGroup& g : MakeRdsBroadcast(s))
        lines.push_back(FormatRdsGroup(g.group) + "\n");
    return lines;
}

// A receiver on the master side of a pseudo-terminal: sends the broadcast
// round and round (fast) while the port is at 19200 baud, answers "TUNE <f>"
// with "F <f>" and "SEEK" with "F 1017", and keeps what it was sent.
class TestReceiver
{
public:
    TestReceiver() : m_lines(BroadcastLines())
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~TestReceiver() { Stop(); }

    const std::string& SlavePath() const { return m_pty.SlavePath(); }
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The receiver goes away: the port fails on the other side.
    void Unplug()
    {
        Stop();
        m_pty.CloseMaster();
    }

private:
    void Run()
    {
        size_t next = 0;
        while (!m_stop)
        {
            const std::string in = m_pty.Receive(5);
            if (!in.empty())
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received += in;
            }
            termios t{};
            if (!m_pty.Settings(t) || cfgetospeed(&t) != B19200)
                continue;
            std::string out;
            if (!in.empty())
            {
                int f = 0;
                if (std::sscanf(in.c_str(), "TUNE %d", &f) == 1)
                    out += "F " + std::to_string(f) + "\n";
                else if (in.rfind("SEEK", 0) == 0)
                    out += "F 1017\n";
            }
            for (int i = 0; i < 8; i++)
            {
                out += m_lines[next];
                next = (next + 1) % m_lines.size();
            }
            m_pty.Send(out, 200);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    PseudoTerminal m_pty;
    std::vector<std::string> m_lines;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_received;
    std::thread m_thread;
};

// The driver on the test's queue; the main loop's work done by PumpUntil.
struct LibraryRig
{
    TempDir dir;
    plat::MessageQueue queue;
    CRdsTmcDriver driver;
    std::vector<int32_t> states;
    std::vector<uint32_t> added;
    int frequencyReports = 0;

    LibraryRig()
    {
        driver.SetMessageQueue(&queue);
        driver.hooks[kHookStateChanged].call = [this](const uint32_t*) { states.push_back(driver.state); };
        driver.hooks[kHookFrequency].call = [this](const uint32_t*) { frequencyReports++; };
        driver.hooks[kHookMessageAdded].call = [this](const uint32_t* h) { added.push_back(*h); };
    }
    bool PumpUntil(const std::function<bool()>& done, uint32_t ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
        {
            plat::MainTimers().FireDue();
            plat::Message m;
            while (queue.Take(m))
                plat::DispatchTargetMessage(m);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
};

// Points dev/ttyUSB0 of the test's port folders at a pseudo-terminal.
void LinkPort(const TempDir& dir, const std::string& target)
{
    const std::string link = dir.Path("dev/ttyUSB0");
    const std::string temp = dir.Path("dev/.link");
    unlink(temp.c_str());
    ASSERT_EQ(symlink(target.c_str(), temp.c_str()), 0);
    ASSERT_EQ(rename(temp.c_str(), link.c_str()), 0);
}
}

TEST(RdsTmcLibrary, ReceiverOnAPseudoTerminal)
{
    LibraryRig rig;
    ASSERT_TRUE(rig.dir.WriteFile("dev/.keep", ""));
    auto receiver = std::make_unique<TestReceiver>();
    LinkPort(rig.dir, receiver->SlavePath());
    plat::ScopedSerialFolders folders(rig.dir.Path("dev"), rig.dir.Path("sys"));
    rig.driver.tunerMode = 1;
    rig.driver.frequency = 875;

    // At the wrong speed the receiver sends nothing: no ready.
    rig.driver.baudRate = 57600;
    ASSERT_TRUE(rig.driver.Open());
    EXPECT_FALSE(rig.PumpUntil([&] { return rig.driver.state != kRdsTmcStarting; }, 1000));
    rig.driver.Stop();

    rig.driver.baudRate = 19200;
    ASSERT_TRUE(rig.driver.Open());
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.driver.state == kRdsTmcRunning; }, 10000));
    ASSERT_TRUE(rig.PumpUntil([&] { return receiver->Received().find("TUNE 875\n") != std::string::npos; }, 5000));
    ASSERT_TRUE(rig.PumpUntil(
        [&] {
            return rig.driver.stationName == u"VQ RADIO" && rig.driver.radiotext == u"Traffic news every hour"
                   && rig.driver.rdsTime[1] == 16 && rig.driver.providerName == u"VQ TMC"
                   && rig.driver.station == 0xD201 && rig.added.size() >= 2;
        },
        10000));
    EXPECT_EQ(rig.driver.providerA, 1);
    EXPECT_EQ(rig.driver.providerB, 5);
    EXPECT_GT(rig.driver.rdsHealth, 0);
    EXPECT_EQ(rig.driver.tmcHealth, kTmcHealthMessages);
    EXPECT_EQ(rig.driver.messageCount, 2);
    // The records, in whichever order the broadcast's loop brought them.
    TmcMessageRecord r[2];
    rig.driver.ReadMessage(rig.added[0], r[0]);
    rig.driver.ReadMessage(rig.added[1], r[1]);
    if (r[0].Event() != 101)
        std::swap(r[0], r[1]);
    EXPECT_EQ(r[0].Event(), 101);
    EXPECT_EQ(r[0].Location(), 12);
    EXPECT_EQ(r[0].Extent(), 2);
    EXPECT_EQ(r[0].Direction(), 0);
    EXPECT_EQ(r[0].KeyHigh(), 13);
    EXPECT_EQ(r[0].KeyLow(), 1);
    EXPECT_FALSE(r[0].Closure());
    EXPECT_EQ(r[1].Event(), 401);
    EXPECT_EQ(r[1].Location(), 33);
    EXPECT_EQ(r[1].Direction(), 1);
    EXPECT_TRUE(r[1].Closure());

    // The automatic search through the library: the receiver's answer comes
    // back as a frequency report.
    {
        plat::Library library;
        ASSERT_TRUE(library.Load(kRdsTmcLibraryName));
        auto tuner = reinterpret_cast<RdsTmcControlTunerFn>(library.Find("RdsTmc_ControlTuner"));
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(tuner(0x4F, 0), 1);
    }
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.driver.frequency == 1017; }, 5000));
    EXPECT_GE(rig.frequencyReports, 1);
    EXPECT_NE(receiver->Received().find("SEEK\n"), std::string::npos);

    // The receiver goes away: lost; a new one on the port: running again.
    auto second = std::make_unique<TestReceiver>();
    LinkPort(rig.dir, second->SlavePath());
    rig.states.clear();
    receiver->Unplug();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.states.empty(); }, 5000));
    EXPECT_EQ(rig.states.front(), kRdsTmcLost);
    EXPECT_TRUE(rig.driver.stationName.empty());
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.driver.state == kRdsTmcRunning; }, 10000));
    EXPECT_NE(std::find(rig.states.begin(), rig.states.end(), kRdsTmcRunning), rig.states.end());
    // Tuned again with the stored mode and the frequency last reported.
    ASSERT_TRUE(rig.PumpUntil([&] { return second->Received().find("TUNE 1017\n") != std::string::npos; }, 5000))
        << second->Received() << "|" << receiver->Received();

    EXPECT_TRUE(rig.driver.Close());
    EXPECT_EQ(rig.driver.state, kRdsTmcOff);
    EXPECT_EQ(rig.driver.messageCount, 0);
}

TEST(RdsTmcLibrary, RecordedBroadcastFromTheSettings)
{
    // A port list of the settings: a missing device first, then a recording.
    LibraryRig rig;
    RdsScenario s;
    std::string error;
    ASSERT_TRUE(ParseRdsScenario(kScenario, s, error)) << error;
    ASSERT_TRUE(rig.dir.WriteFile("berlin.rds", WriteRdsBroadcast(s)));
    const std::string ini = "[traffic]\nreceiverPorts=" + rig.dir.Path("none") + ", " + rig.dir.Path("berlin.rds") + "\n";
    IniFile::Global().Parse(CStrA(ini.c_str()));

    rig.driver.port = 1;
    EXPECT_FALSE(rig.driver.Open()); // nothing there
    rig.driver.port = 2;
    ASSERT_TRUE(rig.driver.Open());
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.driver.state == kRdsTmcRunning && rig.added.size() >= 2; }, 10000));
    EXPECT_EQ(rig.driver.messageCount, 2);
    rig.driver.port = 3;
    rig.driver.Stop();
    EXPECT_FALSE(rig.driver.Open()); // beyond the list

    // A relative path names a file below the program folder (a device
    // root's recording); absolute ones and blanks around entries stay.
    IniFile::Global().Parse(CStrA("[traffic]\nreceiverPorts= traffic/berlin.rds , /dev/ttyUSB3\n"));
    EXPECT_EQ(RdsReceiverPorts(), (std::vector<std::string>{WideToUtf8String(GetAppFolder()) + "/traffic/berlin.rds",
                                                            "/dev/ttyUSB3"}));
    IniFile::Global().Parse(CStrA(""));
}
