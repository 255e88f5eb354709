// The tick keeps the receiver's reader running: a receiver on a
// pseudo-terminal chosen as the serial source, its reader stopped, is
// started again by the tick within five seconds and its fixes reach the
// application; the receiver silent, the reader's reconnections end in a
// loss and the per-second step tells it ("gps_comm_failure", panels hidden,
// "status_comm_fail"); the receiver back, the next check starts the reader
// again and fixes come; the terminal closed (the receiver unplugged), the
// failed reconnections end in a loss told the same way, and a new terminal
// brings fixes again. Real time: the reader is a real thread.
#include "core/text_convert.h"
#include "gps/gps_settings.h"
#include "gui/dialog_manager.h"
#include "navscreen/nav_dialog.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/guidance_drive.h"
#include "tests/support/pseudo_terminal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
using ReaderTickApp = AppTestBase;
using Clock = std::chrono::steady_clock;

// A receiver sending one epoch a second from its own thread while it lives.
class Receiver
{
public:
    explicit Receiver(PseudoTerminal& pty) : m_pty(pty)
    {
        m_thread = std::thread([this] {
            for (int i = 0; !m_stop.load(); i++)
            {
                guidance_drive::TrackPoint p;
                p.lat = 37.8044 + 0.0001 * i;
                p.lon = -122.2712;
                p.speed = 10;
                p.course = 0;
                m_pty.Send(guidance_drive::NmeaEpoch(p, guidance_drive::kDriveUtc + i) +
                               guidance_drive::NmeaSatellites(8),
                           500);
                for (int t = 0; t < 10 && !m_stop.load(); t++)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~Receiver()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    PseudoTerminal& m_pty;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(ReaderTickApp, TheTickRunsTheReaderAndTellsTheLoss)
{
    auto pty = std::make_unique<PseudoTerminal>();
    ASSERT_TRUE(pty->IsOpen());
    const std::string port = pty->SlavePath();
    auto receiver = std::make_unique<Receiver>(*pty);

    FrameRunOptions o = app->GetRunOptions();
    o.maxFrames = 1000000;
    o.idleWaitMs = 5;
    app->SetRunOptions(o);
    int stage = 0;
    Clock::time_point stageStart = Clock::now();
    auto next = [&] {
        stage++;
        stageStart = Clock::now();
    };
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - stageStart).count(); };
    app->script = [&](int) {
        CAppGpsListener& gps = app->GetGps();
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        const int state = gps.SppReader().GetState();
        switch (stage)
        {
        case 0:
        {
            ExecuteCommand(u"CloseMenu");
            GpsSettings s;
            s.sourceKind = kGpsSourceSerial;
            s.sppDrivers.push_back(Utf8ToWide(port.c_str(), port.size()));
            s.sppDevices.push_back(CStr(u"pty"));
            s.sppProtocols.push_back(0);
            s.sppBaudRates.push_back(4800);
            s.curSppDevice = 0;
            s.delinfoHost = kDefaultDelinfoHost;
            gps.ApplySettings(s);
            // Nobody but the tick starts it again.
            ASSERT_TRUE(gps.StopReaders());
            ASSERT_EQ(gps.SppReader().GetState(), GPS_READER_STOPPED);
            next();
            return;
        }
        case 1: // the tick's reader check
            if (state != GPS_READER_STOPPED)
            {
                EXPECT_LE(since(), 5.5);
                next();
            }
            else if (since() > 7)
            {
                ADD_FAILURE() << "the tick did not start the reader";
                app->PostQuit(0);
            }
            return;
        case 2: // fixes arrive and the per-second step shows the panels
            if (app->IsGpsFixReceived() && nav->m_panelsShown && nav->m_receiverReady)
            {
                EXPECT_GE(app->GetSignalLevel(), 3);
                // The receiver falls silent.
                receiver.reset();
                next();
            }
            else if (since() > 10)
            {
                ADD_FAILURE() << "no fix reached the application (reader state " << state << ")";
                app->PostQuit(0);
            }
            return;
        case 3: // the reconnections end in a loss, told once a second later
            if (std::count(app->m_announcements.begin(), app->m_announcements.end(), CStr(u"gps_comm_failure")) == 1)
            {
                EXPECT_EQ(nav->m_panelsShown, 0);
                EXPECT_EQ(nav->GetStatusTextId(), CStr(u"status_comm_fail"));
                EXPECT_FALSE(app->IsGpsFixReceived());
                // The receiver back.
                receiver = std::make_unique<Receiver>(*pty);
                next();
            }
            else if (since() > 30)
            {
                ADD_FAILURE() << "no loss told (reader state " << state << ")";
                app->PostQuit(0);
            }
            return;
        case 4: // the next check starts the reader and fixes come again
            if (app->IsGpsFixReceived())
            {
                // The receiver unplugged: its pseudo-terminal goes away.
                receiver.reset();
                pty->CloseMaster();
                next();
            }
            else if (since() > 12)
            {
                ADD_FAILURE() << "the reader did not run again (state " << state << ")";
                app->PostQuit(0);
            }
            return;
        case 5: // the reconnections fail and end in a loss that is told
            if (std::count(app->m_announcements.begin(), app->m_announcements.end(), CStr(u"gps_comm_failure")) == 2)
            {
                EXPECT_EQ(nav->m_panelsShown, 0);
                EXPECT_EQ(nav->GetStatusTextId(), CStr(u"status_comm_fail"));
                EXPECT_FALSE(app->IsGpsFixReceived());
                // Plugged in again (a new terminal, so a new port name).
                pty = std::make_unique<PseudoTerminal>();
                ASSERT_TRUE(pty->IsOpen());
                GpsSettings s = gps.Settings();
                const std::string path = pty->SlavePath();
                s.sppDrivers[0] = Utf8ToWide(path.c_str(), path.size());
                gps.ApplySettings(s);
                receiver = std::make_unique<Receiver>(*pty);
                next();
            }
            else if (since() > 30)
            {
                ADD_FAILURE() << "no loss told for the closed terminal (reader state " << state << ")";
                app->PostQuit(0);
            }
            return;
        case 6: // fixes come from the new terminal
            if (app->IsGpsFixReceived())
            {
                next();
                app->PostQuit(0);
            }
            else if (since() > 12)
            {
                ADD_FAILURE() << "no fix from the new terminal (state " << state << ")";
                app->PostQuit(0);
            }
            return;
        default:
            return;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(stage, 7);
    receiver.reset();
}
} // namespace
