// The RDS-TMC dialog on the shipped skin: the hardware search against a
// scripted receiver library on a fake clock (the attempts it makes, in
// order), the port and baud rate buttons, the pages, the receiver texts and
// the tuner buttons; then the search against the built-in library over
// pseudo-terminals, at start-up without the dialog shown.
#include "dialogs/settings/rds_tmc_dialog.h"

#include "core/ini_file.h"
#include "platform/clock.h"
#include "platform/main_timers.h"
#include "platform/message_target.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/support/map_services.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/traffic/fake_rds_library.h"
#include "tests/traffic/tmc_test_files.h"
#include "traffic/rds_broadcast.h"
#include "traffic/rds_groups.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
void ResetVariables()
{
    g_rdsPort.Set(0);
    g_rdsBaudRate.Set(0);
    g_rdsHwDetected.Set(false);
    g_rdsAutoTuning.Set(false);
    g_rdsShow.Set(false);
    g_rdsRoute.Set(false);
    g_rdsTunerFrequency.Set(875);
}

// The InitV4 calls of the scripted library, as "port baud".
std::vector<std::string> Attempts(const fake_rds::FakeLibrary& fake)
{
    std::vector<std::string> out;
    for (const std::string& call : fake.calls)
        if (call.rfind("InitV4 ", 0) == 0)
            out.push_back(call.substr(9));
    return out;
}

class RdsTmcDialogTest : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        ResetVariables();
        ASSERT_TRUE(m_dir.WriteFile("vqdb_data/tmc.dat", ChainedRoadFile(3, 2, 13, 1)));
        m_receiver = std::make_unique<CRdsTmcReceiver>();
        m_receiver->SetDataFolder(m_dir.Path(""), nullptr);
        m_receiver->Driver().SetMessageQueue(&m_queue);
    }
    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_dialog.Attach(nullptr, nullptr, nullptr);
        m_receiver.reset();
        m_dialog.ClearSkin();
        MenuScreenTest::TearDown();
        ResetVariables();
    }
    void ShowIt() { Show(m_dialog, u"rdstmc"); }
    template <class T = CControl>
    T& El(const char16_t* name)
    {
        return Element<T>(m_dialog, name);
    }
    // Frames of the main loop for ms milliseconds of the fake clock.
    void Run(u32 ms, u32 step = 100)
    {
        for (u32 t = 0; t < ms; t += step)
        {
            m_clock.Advance(step);
            m_dialog.OnTick(step);
        }
    }

    plat::ScopedFakeClock m_clock;
    fake_rds::ScopedFakeLibrary m_lib;
    TempDir m_dir;
    plat::MessageQueue m_queue;
    std::unique_ptr<CRdsTmcReceiver> m_receiver;
    CRdsTmcDialog m_dialog;
};
} // namespace

TEST_F(RdsTmcDialogTest, SearchTriesThePortsAndRatesTheSettingsAllow)
{
    struct Case
    {
        i32 port;
        i32 baud;
        size_t attempts;
        std::vector<std::string> first;
        std::string last;
    };
    const Case cases[] = {
        {3, 9600, 1, {"3 9600"}, "3 9600"},
        {0, 0, 40, {"1 57600", "1 38400", "1 19200", "1 9600", "1 4800", "2 57600"}, "8 4800"},
        {0, 19200, 8, {"1 19200", "2 19200", "3 19200"}, "8 19200"},
        {5, 0, 5, {"5 57600", "5 38400", "5 19200", "5 9600", "5 4800"}, "5 4800"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.port << " " << c.baud);
        m_lib.fake.calls.clear();
        ResetVariables();
        g_rdsPort.Set(c.port);
        g_rdsBaudRate.Set(c.baud);
        m_dialog.Attach(m_receiver.get(), nullptr, nullptr);
        m_dialog.OnDetect();
        EXPECT_TRUE(m_dialog.IsSearching());
        EXPECT_FALSE(El<CButton>(u"detect").IsEnabled());
        // Within the first 1000 ms only the first attempt runs.
        Run(1000);
        EXPECT_EQ(Attempts(m_lib.fake).size(), 1u);
        Run(60000);
        const std::vector<std::string> attempts = Attempts(m_lib.fake);
        ASSERT_EQ(attempts.size(), c.attempts);
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), attempts.begin()));
        EXPECT_EQ(attempts.back(), c.last);
        EXPECT_FALSE(m_dialog.IsSearching());
        EXPECT_TRUE(El<CButton>(u"detect").IsEnabled());
        EXPECT_EQ(El<CLabel>(u"status").GetText(), CStr(u"No receiver found"));
        EXPECT_FALSE(g_rdsHwDetected.Get());
        // Nothing answered: the receiver is left closed.
        EXPECT_EQ(m_receiver->Driver().state, kRdsTmcOff);
    }
}

TEST_F(RdsTmcDialogTest, PortAndBaudRateButtonsCycleThroughAutomatic)
{
    m_dialog.Attach(m_receiver.get(), nullptr, nullptr);
    ShowIt();
    EXPECT_EQ(El<CButton>(u"port").GetCaption(), CStr(u"Port automatic"));
    std::vector<i32> ports;
    std::vector<CStr> captions;
    for (int i = 0; i < 10; i++)
    {
        m_dialog.OnPort();
        ports.push_back(g_rdsPort.Get());
        captions.push_back(El<CButton>(u"port").GetCaption());
    }
    EXPECT_EQ(ports, (std::vector<i32>{1, 2, 3, 4, 5, 6, 7, 8, 0, 1}));
    EXPECT_EQ(captions[7], CStr(u"Port 8"));
    EXPECT_EQ(captions[8], CStr(u"Port automatic"));
    EXPECT_EQ(m_receiver->Driver().port, 1);

    std::vector<i32> rates;
    for (int i = 0; i < 7; i++)
    {
        m_dialog.OnBaudRate();
        rates.push_back(g_rdsBaudRate.Get());
    }
    EXPECT_EQ(rates, (std::vector<i32>{57600, 38400, 19200, 9600, 4800, 0, 57600}));
    // As saved by an earlier run: the driver takes it at start-up.
    g_rdsBaudRate.Set(4800);
    m_dialog.Attach(m_receiver.get(), nullptr, nullptr);
    m_dialog.OnBaudRate();
    EXPECT_EQ(g_rdsBaudRate.Get(), 0);
    EXPECT_EQ(El<CButton>(u"baudrate").GetCaption(), CStr(u"Baud rate automatic"));
    m_dialog.OnBaudRate();
    EXPECT_EQ(g_rdsBaudRate.Get(), 57600);
    EXPECT_EQ(El<CButton>(u"baudrate").GetCaption(), CStr(u"Baud rate 57600"));
    // Neither button starts the receiver.
    EXPECT_TRUE(Attempts(m_lib.fake).empty());
}

TEST_F(RdsTmcDialogTest, PagesBackAndClose)
{
    m_dialog.Attach(m_receiver.get(), nullptr, nullptr);
    ShowIt();
    EXPECT_TRUE(El(u"panel1").IsVisible());
    EXPECT_FALSE(El(u"panel2").IsVisible());
    EXPECT_FALSE(El(u"panel3").IsVisible());
    // "backButton" on the search page closes the dialog.
    Tap(El(u"backButton"));
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog"}));
    // Closing runs the map's reload at once, even without a change.
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"ExecuteChanges geo_hard_reload"}));

    g_rdsHwDetected.Set(true);
    ShowIt();
    EXPECT_FALSE(El(u"panel1").IsVisible());
    EXPECT_TRUE(El(u"panel2").IsVisible());
    Tap(El(u"events"));
    EXPECT_TRUE(El(u"panel3").IsVisible());
    EXPECT_FALSE(El(u"panel2").IsVisible());
    // An empty list: "map" does nothing.
    m_frame.m_executed.clear();
    Tap(El(u"map"));
    EXPECT_TRUE(m_frame.m_executed.empty());
    // "backButton" on the list returns to the receiver page.
    Tap(El(u"backButton"));
    EXPECT_TRUE(m_frame.m_posted.empty());
    EXPECT_TRUE(El(u"panel2").IsVisible());
    EXPECT_FALSE(El(u"panel3").IsVisible());
    Tap(El(u"backButton"));
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog"}));
}

TEST_F(RdsTmcDialogTest, ReceiverPageTextsAndTuner)
{
    g_rdsHwDetected.Set(true);
    g_rdsPort.Set(2);
    g_rdsBaudRate.Set(38400);
    m_dialog.Attach(m_receiver.get(), nullptr, nullptr);
    // The search of start-up: the stored port and rate.
    EXPECT_EQ(Attempts(m_lib.fake), (std::vector<std::string>{"2 38400"}));
    ShowIt();
    CRdsTmcDriver& driver = m_receiver->Driver();

    // Outside state 4 the tuner buttons do nothing.
    m_lib.fake.calls.clear();
    Tap(El(u"freq_left"));
    Tap(El(u"freq_right"));
    EXPECT_TRUE(m_lib.fake.calls.empty());

    // The library said ready; TMC identified.
    driver.state = kRdsTmcRunning;
    driver.tmcHealth = 2;
    driver.frequency = 1003;
    driver.stationName = u"VQ RADIO";
    driver.messageCount = 7;
    Run(100);
    EXPECT_EQ(El<CLabel>(u"radio").GetText(), CStr(u"100.3 MHz VQ RADIO"));
    EXPECT_EQ(El<CLabel>(u"records").GetText(), CStr(u" 7"));
    EXPECT_EQ(El<CLabel>(u"tmc_status").GetText(), CStr(u"TMC found"));
    EXPECT_EQ(g_rdsTunerFrequency.Get(), 1003);
    // The search found it: its settings stored, the receiver page shown.
    EXPECT_FALSE(m_dialog.IsSearching());
    EXPECT_EQ(El<CLabel>(u"status").GetText(), CStr(u"Receiver found"));

    driver.tmcHealth = 1;
    Run(100);
    EXPECT_EQ(El<CLabel>(u"tmc_status").GetText(), CStr(u"Looking for TMC..."));
    driver.tmcHealth = 3;
    Run(100);
    EXPECT_EQ(El<CLabel>(u"tmc_status").GetText(), CStr(u"No TMC on this station"));

    // Steps without automatic tuning, seeks with it; the mode becomes fixed.
    driver.tunerMode = 0;
    Tap(El(u"freq_left"));
    Tap(El(u"freq_right"));
    Tap(El(u"tuning_checkbox"));
    EXPECT_TRUE(g_rdsAutoTuning.Get());
    m_lib.fake.calls.clear();
    Tap(El(u"freq_left"));
    Tap(El(u"freq_right"));
    EXPECT_EQ(m_lib.fake.calls, (std::vector<std::string>{"ControlTuner 65 0", "ControlTuner 64 0"}));
    EXPECT_EQ(driver.tunerMode, 1);

    // The two switches reach the receiver and their variables.
    Tap(El(u"show_tmc_checkbox"));
    Tap(El(u"route_tmc_checkbox"));
    EXPECT_TRUE(g_rdsShow.Get());
    EXPECT_TRUE(g_rdsRoute.Get());
    EXPECT_TRUE(m_receiver->GetShowOnMap());
    EXPECT_TRUE(m_receiver->IsRoutingEnabled());
    Tap(El(u"route_tmc_checkbox"));
    EXPECT_FALSE(m_receiver->IsRoutingEnabled());

    // The receiver went off while the dialog is on top: the hardware counts
    // as not found, and the search page comes back at the next tick.
    driver.state = kRdsTmcOff;
    Run(100);
    EXPECT_FALSE(g_rdsHwDetected.Get());
    EXPECT_EQ(El<CLabel>(u"status").GetText(), CStr(u"No receiver found"));
    Run(100);
    EXPECT_TRUE(El(u"panel1").IsVisible());
    EXPECT_FALSE(El(u"panel2").IsVisible());
}

TEST_F(RdsTmcDialogTest, MessageListRowsAndMap)
{
    // Two named links of a served road network, one location each.
    constexpr u16 kBoth = 0xC0;
    ServedTestNetwork net;
    TestCell& cell = net.aut.Cell(0);
    const u16 a = cell.AddNode(0, 0), b = cell.AddNode(640, 0), c = cell.AddNode(1280, 0);
    const u16 first = cell.AddLink(a, b, RoadValues(50, 13), kBoth);
    cell.NameLink(first, u"Main~Side|Exit");
    const u16 second = cell.AddLink(b, c, RoadValues(50, 13), kBoth);
    cell.NameLink(second, u"Plain");
    ASSERT_TRUE(net.Load()) << net.net.Error();
    TmcLocationFileWriter w;
    w.BeginTable(TmcTableKey(13, 1));
    w.Direction(1);
    w.Location(1);
    w.Link(net.Id(first), 0);
    w.ChainEnd();
    w.Location(2);
    w.Link(net.Id(second), 0);
    w.ChainEnd();
    ASSERT_TRUE(m_dir.WriteFile("vqdb_data/tmc.dat", w.Finish()));
    m_receiver->SetDataFolder(m_dir.Path(""), &net.roads);
    g_rdsHwDetected.Set(true);
    m_dialog.Attach(m_receiver.get(), &net.roads, nullptr);
    ASSERT_EQ(m_receiver->Driver().state, kRdsTmcStarting);
    auto add = [&](uint32_t handle, uint16_t location, bool closure, uint16_t event) {
        TmcMessageRecord r;
        r.SetU8(kTmcRecKeyHigh, 13);
        r.SetU8(kTmcRecKeyLow, 1);
        r.SetU16(kTmcRecLocation, location);
        r.SetU8(kTmcRecClosure, closure ? 1 : 0);
        r.SetU16(kTmcRecEvent, event);
        m_lib.fake.records[handle] = r;
        ASSERT_TRUE(plat::PostToTarget(m_receiver->Driver().WindowId(), kRdsMsgTmcAdded, 0, handle));
    };
    add(1, 1, false, 108);
    add(2, 2, true, 401);
    plat::Message m;
    while (m_queue.Take(m))
        plat::DispatchTargetMessage(m);

    ShowIt();
    Tap(El(u"events"));
    ASSERT_EQ(m_dialog.GetMessageList().size(), 2u);
    CItemListModel& model = El<CItemList>(u"listBox").GetItemModel();
    EXPECT_EQ(model.m_count, 2);
    EXPECT_EQ(El<CItemList>(u"listBox").GetSelectedIndex(), 0);
    // Each row shows its message: icon, place, event text.
    std::vector<std::string> rows;
    for (CItemRow* row : model.Rows())
    {
        auto* item = dynamic_cast<CRdsTmcItem*>(row);
        ASSERT_NE(item, nullptr);
        if (item->m_text1.GetText().IsEmpty())
            continue;
        rows.push_back(CTestAppFrame::Narrow(item->m_icon.MapImageName(CStr(u"contents")) + u" | " +
                                             item->m_text1.GetText() + u" | " + item->m_text2.GetText()));
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"tmc_queue | Exit, Side, Main | tmc_108",
                                              "tmc_roadworks | , Plain | tmc_401"}));
    Paint();

    // "map" with no row selected takes the first entry.
    El<CItemList>(u"listBox").SelectItem(-1);
    m_frame.m_executed.clear();
    Tap(El(u"map"));
    EXPECT_EQ(m_frame.m_executed,
              (std::vector<std::string>{"CloseMenu", "SetGPSCentering 0", "CheckLayer", "ExecuteChanges"}));
}

TEST(RdsTmcRows, IconsByUpdateClass)
{
    struct Case
    {
        int32_t updateClass;
        const char16_t* icon;
    };
    const Case cases[] = {{1, u"tmc_queue"},       {20, u"tmc_queue"},      {3, u"tmc_accident"},
                          {5, u"tmc_roadworks"},   {9, u"tmc_roadworks"},   {11, u"tmc_roadworks"},
                          {10, u"tmc_warning"},    {2, u"tmc_warning"},     {-1, u"tmc_warning"},
                          {0, u"tmc_warning"}};
    for (const Case& c : cases)
        EXPECT_EQ(TmcRowIcon(c.updateClass), CStr(c.icon)) << c.updateClass;
}

// ---- over pseudo-terminals, through the built-in library ----

namespace
{
const char* kScenario = R"(pi D201
ps VQ RADIO
table 1
service 5
provider VQ TMC
length 20
message at=0 event=101 location=1 direction=0 extent=1 duration=3 repeats=4 every=4
)";

// A receiver on a pseudo-terminal that sends its broadcast round and round
// only while the port is set to 19200 baud.
class Receiver19200
{
public:
    Receiver19200()
    {
        RdsScenario s;
        std::string error;
        EXPECT_TRUE(ParseRdsScenario(kScenario, s, error)) << error;
        for (const TimedRdsGroup& g : MakeRdsBroadcast(s))
            m_lines.push_back(FormatRdsGroup(g.group) + "\n");
        m_thread = std::thread([this] { Run(); });
    }
    ~Receiver19200()
    {
        m_stop = true;
        m_thread.join();
    }
    const std::string& Path() const { return m_pty.SlavePath(); }

private:
    void Run()
    {
        size_t next = 0;
        while (!m_stop)
        {
            m_pty.Receive(5);
            termios t{};
            if (!m_pty.Settings(t) || cfgetospeed(&t) != B19200 || m_lines.empty())
                continue;
            std::string out;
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
    std::thread m_thread;
};

// The main loop's part for the receiver and the dialog, on the real clock.
bool Pump(plat::MessageQueue& queue, CRdsTmcDialog& dialog, const std::function<bool()>& done, u32 ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
    {
        plat::MainTimers().FireDue();
        plat::Message m;
        while (queue.Take(m))
            plat::DispatchTargetMessage(m);
        dialog.OnTick(10);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}
} // namespace

TEST(RdsTmcSearch, FindsTheReceiverOnTheThirdPortAndRunsItAtTheNextStart)
{
    ResetVariables();
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("vqdb_data/tmc.dat", ChainedRoadFile(3, 2, 13, 1)));
    // Two receivers that went away, then one that answers only at 19200.
    PseudoTerminal gone1;
    PseudoTerminal gone2;
    gone1.CloseMaster();
    gone2.CloseMaster();
    Receiver19200 receiver;
    const std::string ini =
        "[traffic]\nreceiverPorts=" + gone1.SlavePath() + "," + gone2.SlavePath() + "," + receiver.Path() + "\n";
    IniFile::Global().Parse(CStrA(ini.c_str()));
    plat::MessageQueue queue;
    {
        CRdsTmcReceiver source;
        source.SetDataFolder(dir.Path(""), nullptr);
        source.Driver().SetMessageQueue(&queue);
        CRdsTmcDialog dialog;
        dialog.Attach(&source, nullptr, nullptr);
        dialog.OnDetect();
        ASSERT_TRUE(Pump(queue, dialog, [&] { return !dialog.IsSearching(); }, 60000));
        EXPECT_TRUE(g_rdsHwDetected.Get());
        EXPECT_EQ(g_rdsPort.Get(), 3);
        EXPECT_EQ(g_rdsBaudRate.Get(), 19200);
        EXPECT_EQ(source.Driver().state, kRdsTmcRunning);
        dialog.Attach(nullptr, nullptr, nullptr);
    }
    {
        // The next start: the search runs from Attach, the dialog never shown.
        CRdsTmcReceiver source;
        source.SetDataFolder(dir.Path(""), nullptr);
        source.Driver().SetMessageQueue(&queue);
        CRdsTmcDialog dialog;
        dialog.Attach(&source, nullptr, nullptr);
        EXPECT_TRUE(dialog.IsSearching());
        ASSERT_TRUE(Pump(queue, dialog, [&] { return source.Driver().state == kRdsTmcRunning; }, 20000));
        ASSERT_TRUE(Pump(queue, dialog, [&] { return source.Driver().messageCount >= 1; }, 20000));
        EXPECT_FALSE(dialog.IsSearching());
        dialog.Attach(nullptr, nullptr, nullptr);
    }
    IniFile::Global().Parse(CStrA(""));
    ResetVariables();
}
