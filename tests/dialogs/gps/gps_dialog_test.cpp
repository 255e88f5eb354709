// The GPS settings screen and its helpers on the shipped skins: what the
// screen shows for each kind of source, picking, confirming, committing and
// reverting, the auto-detect switch, the "GPSSearch" command, the TCP/IP
// host, a whole serial search over pseudo-terminals, and the device
// description's port.
#include "tests/dialogs/gps/gps_test_env.h"

#include "core/cvar.h"
#include "gps/spp_reader.h"
#include "platform/bluetooth.h"
#include "platform/serial_port.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <thread>
#include <unistd.h>

namespace
{
// These tests drive the GPS settings screen and the dialogs opened over it by tapping buttons and
// selecting rows. They set the global GPS variables, show the screen, and then compare its labels
// and working settings with the manager and the variables. A tap posts its commands, and dialogs
// close only once RunPostedCommands has run them, so the order of tap, run and check matters.
// Searches are mostly skipped by filling the device list directly, while one test runs a real
// serial search against a talking pseudo-terminal. The two accessors below reach the list boxes
// inside the device and baud rate dialogs.
class GpsSettingsScreen : public GpsScreenTest
{
protected:
    CListBox& DeviceList() { return m_list.m_listBox; }
    CListBox& BaudList() { return m_baud.m_baudCombo.GetList(); }
};

// Counts notifications of a variable, not differences in its value. It connects on construction,
// so a value set before that is not counted.
struct ChangeCounter : CTrackable
{
    explicit ChangeCounter(CVar& var) { CSignal::Connect(var.m_onChanged, MakeDelegate(this, &ChangeCounter::On)); }
    void On(CVar&) { count++; }
    int count = 0;
};

// A receiver on a pseudo-terminal that sends a GGA sentence every 100 ms.
class Talker
{
public:
    // The thread keeps a reference to the terminal, so the terminal must outlive the talker. The
    // test declares the terminals first, which destroys them last.
    explicit Talker(PseudoTerminal& pty)
        : m_thread([this, &pty] {
              while (!m_stop)
              {
                  pty.Send("$GPGGA,120000.00,5230.000,N,01322.000,E,1,08,1.0,40.0,M,47.0,M,,*57\r\n", 200);
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          })
    {
    }
    ~Talker()
    {
        // The flag has to be set before the join, or the loop would never end. The join may wait
        // out the current send and its 100 ms pause, and without it the destruction of a running
        // std::thread would terminate the process.
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before the thread because members are initialized in this order: the loop reads the
    // flag as soon as the thread starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
} // namespace

TEST_F(GpsSettingsScreen, ShowsTheChosenSourceOfEachKind)
{
    // The first fields are the stored settings, those from type on are what the screen must show.
    // A kindRow of -1 means that no row is selected, while a baudRow of -1 means that the row is
    // not checked at all.
    struct Case
    {
        const char* what;
        int kind;
        std::vector<CStr> spp;
        std::vector<int32_t> rates;
        std::vector<CStr> bth;
        int cur;
        std::string type, name, protocol, baud;
        bool device, baudShown;
        int kindRow, baudRow;
    };
    // Label and row can differ for the baud rate: a stored 12345 is shown as "12345" although the
    // list falls back to row 5. With nothing picked (cur -1) the stored 9600 is ignored, the label
    // shows "?" and the list stands on row 0.
    const std::vector<Case> cases = {
        {"serial at 4800", 2, {u"COM21: u-blox"}, {4800}, {}, 0, "Serial port", "COM21: u-blox", "NMEA", "4800", true,
         true, 2, 0},
        {"serial at a rate outside the table", 2, {u"COM21: u-blox"}, {12345}, {}, 0, "Serial port", "COM21: u-blox",
         "NMEA", "12345", true, true, 2, 5},
        {"serial, nothing picked", 2, {u"COM21: u-blox"}, {9600}, {}, -1, "Serial port", "?", "?", "?", true, true, 2,
         0},
        {"the driver library", 4, {}, {}, {}, 0, "No receiver", "", "", "", false, false, -1, -1},
        // The kind list has no rows for TCP/IP and the driver library.
        {"TCP/IP", 3, {}, {}, {}, 0, "TCP/IP", "gps.example:2947", "TCP/IP", "-", true, false, -1, -1},
        {"Bluetooth without devices", 1, {}, {}, {}, 0, "Bluetooth", "?", "NMEA", "", false, false, 1, -1},
        {"Bluetooth", 1, {}, {}, {u"GPS 10", u"BT-Q818"}, 1, "Bluetooth", "BT-Q818", "NMEA", "", true, false, 1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_gpsDevType.Set(c.kind);
        g_gpsSppDevices.Set(c.spp);
        // Devices, drivers, rates and protocols are parallel lists read with one index, so each
        // gets as many entries as the case has serial devices.
        g_gpsSppDrivers.Set(std::vector<CStr>(c.spp.size(), CStr(u"COM21:")));
        g_gpsSppBaudRates.Set(c.rates);
        g_gpsSppProtocols.Set(std::vector<i32>(c.rates.size(), 0));
        // The same index goes to the serial and the Bluetooth choice, and the source kind decides
        // which one is shown. In the last case it is 1 while the serial list is empty.
        g_gpsCurSppDevice.Set(c.cur);
        g_gpsBthDevices.Set(c.bth);
        g_gpsCurBthDevice.Set(c.cur);
        g_gpsDelinfoHost.Set(CStr(u"gps.example:2947"));
        ShowSettings();
        EXPECT_EQ(Text(m_settings.m_typeLabel.GetText()), c.type);
        EXPECT_EQ(Text(m_settings.m_nameLabel.GetText()), c.name);
        EXPECT_EQ(Text(m_settings.m_protocolLabel.GetText()), c.protocol);
        EXPECT_EQ(Text(m_settings.m_baudrateLabel.GetText()), c.baud);
        EXPECT_EQ(m_settings.m_testButton.IsVisible(), c.device);
        EXPECT_EQ(m_settings.m_nameLabel.IsVisible(), c.device);
        EXPECT_EQ(m_settings.m_noneTitle.IsVisible(), !c.device);
        EXPECT_EQ(m_settings.m_baudrateLabel.IsVisible(), c.baudShown);
        EXPECT_EQ(m_settings.m_devTypeCombo.GetList().GetSelectedIndex(), c.kindRow);
        if (c.baudRow >= 0)
            EXPECT_EQ(BaudList().GetSelectedIndex(), c.baudRow);
        // The screen has to be closed so that the next case's ShowSettings shows it anew with the
        // new variables.
        CloseTopDialog();
    }
    // The rows the screen offers.
    ASSERT_EQ(BaudList().GetItems().size(), 9u);
    EXPECT_EQ(Text(BaudList().GetItems()[0]), "4800");
    EXPECT_EQ(Text(BaudList().GetItems()[8]), "115200");
    EXPECT_EQ(m_settings.m_protocolCombo.GetList().GetItems(), std::vector<CStr>{CStr(u"NMEA")});
    EXPECT_EQ(Text(m_settings.m_title.GetText()), "GPS receiver");
}

TEST_F(GpsSettingsScreen, PickingConfirmingAndPickingTheSameAgain)
{
    g_gpsDevType.Set(kGpsSourceBluetooth);
    g_gpsBthDevices.Set({u"GPS 10", u"BT-Q818"});
    g_gpsCurBthDevice.Set(0);
    ShowSettings();
    ASSERT_EQ(DeviceList().GetItems().size(), 2u);
    EXPECT_EQ(DeviceList().GetSelectedIndex(), 0);

    // The chooser, then the list over it: a pick follows the selection.
    Tap(m_settings.m_changeButton);
    EXPECT_EQ(GetTopDialog(), &m_type);
    EXPECT_TRUE(DeviceList().GetItems().empty()); // emptied for the search
    // No search runs here. Opening the chooser emptied the list, so the devices must be brought
    // back before row 1 can be selected.
    m_settings.ShowDeviceInfo(true);
    ASSERT_TRUE(ShowDialog(&m_list));
    EXPECT_EQ(Text(m_list.m_descLabel.GetText()), "Choose your receiver and press OK.");
    DeviceList().SelectItem(1);
    // Selecting a row already changes the screen's working settings and its name label, before OK
    // is tapped. The variable is checked only after the screen's own OK.
    EXPECT_EQ(m_settings.m_settings.curBthDevice, 1);
    EXPECT_EQ(Text(m_settings.m_nameLabel.GetText()), "BT-Q818");
    Tap(m_list.m_okButton);
    // One command closes the list and the other the chooser beneath it, which leaves the settings
    // screen on top.
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog", "CloseDialog"}));
    EXPECT_EQ(GetTopDialog(), &m_settings);
    EXPECT_TRUE(m_settings.m_settingsChanged);
    Tap(m_settings.m_okButton);
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog", "SaveCVars"}));
    EXPECT_EQ(g_gpsCurBthDevice.Get(), 1);

    // Again: the same device picked and confirmed changes nothing.
    ASSERT_TRUE(ShowDialog(&m_settings));
    Tap(m_settings.m_changeButton);
    m_settings.ShowDeviceInfo(true);
    ASSERT_TRUE(ShowDialog(&m_list));
    DeviceList().SelectItem(1);
    Tap(m_list.m_okButton);
    RunPostedCommands();
    // Device 1 was already the current one, so the change flag stays clear and OK posts no
    // "SaveCVars", unlike in the first round.
    EXPECT_FALSE(m_settings.m_settingsChanged);
    Tap(m_settings.m_okButton);
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog"}));
}

TEST_F(GpsSettingsScreen, TheChoosersBackRestoresTheLastCommitNotTheShowTime)
{
    g_gpsDevType.Set(kGpsSourceSerial);
    g_gpsSppDevices.Set({u"COM21: a", u"COM22: b", u"COM23: c"});
    g_gpsSppDrivers.Set({u"COM21:", u"COM22:", u"COM23:"});
    g_gpsSppBaudRates.Set({4800, 4800, 4800});
    g_gpsSppProtocols.Set({0, 0, 0});
    ShowSettings();
    // Commit device 1 at 9600 through the baud rate chooser.
    Tap(m_settings.m_changeButton);
    m_settings.ShowDeviceInfo(true);
    ASSERT_TRUE(ShowDialog(&m_list));
    DeviceList().SelectItem(1);
    Tap(m_list.m_applyButton);
    EXPECT_EQ(GetTopDialog(), &m_baud);
    // Row 2 is 9600, and it replaces the rate of the selected device only: 4800, 4800, 4800
    // becomes 4800, 9600, 4800.
    BaudList().SelectItem(2);
    Tap(m_baud.m_okButton);
    // Three dialogs lie over the settings screen here, the baud rates, the list and the chooser,
    // and each needs its own close.
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog", "CloseDialog", "CloseDialog"}));
    EXPECT_EQ(GetTopDialog(), &m_settings);
    EXPECT_EQ(Text(m_settings.m_baudrateLabel.GetText()), "9600");

    // Then device 2 picked, and the chooser left with back.
    Tap(m_settings.m_changeButton);
    m_settings.ShowDeviceInfo(true);
    ASSERT_TRUE(ShowDialog(&m_list));
    DeviceList().SelectItem(2);
    Tap(m_list.m_backButton);
    RunPostedCommands();
    EXPECT_EQ(GetTopDialog(), &m_type);
    Tap(m_type.m_backButton);
    RunPostedCommands();
    EXPECT_EQ(GetTopDialog(), &m_settings);
    // The screen was shown with device 0, device 1 was committed and device 2 only picked. Back
    // therefore returns to 1, not to 0.
    EXPECT_EQ(m_settings.m_settings.curSppDevice, 1);
    EXPECT_EQ(m_settings.m_settings.sppBaudRates, (std::vector<int32_t>{4800, 9600, 4800}));
    EXPECT_FALSE(m_settings.m_settingsChanged);
    // Applied to the manager as well.
    EXPECT_EQ(m_gps.Settings().curSppDevice, 1);
    EXPECT_EQ(g_gpsSppBaudRates.Get(), (std::vector<i32>{4800, 9600, 4800}));
}

TEST_F(GpsSettingsScreen, BackPutsTheAutoDetectSwitchBackOnlyWhenItWasToggled)
{
    g_gpsAutoDetect.Set(true);
    // Connected before the screen is shown, so the zero below covers showing the screen as well as
    // leaving it with back.
    ChangeCounter changes(g_gpsAutoDetect);
    ShowSettings();
    EXPECT_TRUE(m_settings.m_autoCheckBox.IsChecked());
    Tap(m_settings.m_backButton);
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog"}));
    EXPECT_EQ(changes.count, 0);

    ShowSettings();
    Tap(m_settings.m_autoCheckBox);
    EXPECT_FALSE(g_gpsAutoDetect.Get());
    // The number of notifications per toggle is left open. The count is kept so that the one
    // caused by back can be told apart.
    const int afterToggle = changes.count;
    EXPECT_GE(afterToggle, 1);
    Tap(m_settings.m_backButton);
    RunPostedCommands();
    EXPECT_TRUE(g_gpsAutoDetect.Get());
    EXPECT_GT(changes.count, afterToggle);
}

TEST_F(GpsSettingsScreen, SearchCommandActsOnlyWhileTheChooserIsShown)
{
    g_gpsDevType.Set(kGpsSourceSerial);
    ShowSettings();
    // The chooser is not open yet, so the command must neither change the source kind nor start a
    // search.
    m_settings.OnSearchCommand(CStr(u"-bt"));
    EXPECT_EQ(m_settings.m_settings.sourceKind, kGpsSourceSerial);
    EXPECT_FALSE(m_gps.Settings().searching);
    EXPECT_EQ(m_gps.SearchKind(), kGpsSourceNone);

    // "-none" from the chooser: no receiver, the chooser closes itself.
    Tap(m_settings.m_changeButton);
    Tap(m_type.m_noneButton);
    const std::vector<std::string> posted = RunPostedCommands();
    EXPECT_EQ(posted, (std::vector<std::string>{"GPSSearch -none", "CloseDialog"}));
}

TEST_F(GpsSettingsScreen, ConfirmedHostSurvivesTheManagersReportAndOkAppliesIt)
{
    ShowSettings();
    Tap(m_settings.m_changeButton);
    m_settings.OnSearchCommand(CStr(u"-tcpip"));
    EXPECT_EQ(GetTopDialog(), &m_edit);
    EXPECT_EQ(m_edit.GetListener(), &m_settings);
    EXPECT_EQ(Text(m_edit.GetTitleText()), "TCP/IP receiver");
    // The edit box opens with the host held so far, which the confirmed text then replaces.
    EXPECT_EQ(Text(m_edit.GetEdit().GetText()), "localhost:47773");
    m_edit.GetEdit().SetText(CStr(u"10.0.0.5:2947"));
    m_edit.OnOkButton();
    RunPostedCommands();
    EXPECT_EQ(GetTopDialog(), &m_settings);
    EXPECT_EQ(m_settings.m_settings.sourceKind, kGpsSourceTcpIp);
    EXPECT_EQ(Text(m_settings.m_settings.delinfoHost), "10.0.0.5:2947");
    EXPECT_EQ(Text(m_settings.m_nameLabel.GetText()), "10.0.0.5:2947");
    Tap(m_settings.m_okButton);
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog", "SaveCVars"}));
    EXPECT_EQ(Text(g_gpsDelinfoHost.Get()), "10.0.0.5:2947");
    EXPECT_EQ(g_gpsDevType.Get(), kGpsSourceTcpIp);
}

TEST_F(GpsSettingsScreen, WholeSerialSearchOverPseudoTerminalsEndsSaved)
{
    CGpsSppReader::ResetSharedState();
    // The Bluetooth inquiry is replaced by one that fails, so the result does not depend on the
    // machine's adapter and only serial ports can be found.
    plat::ScopedBluetoothInquiry noAdapter([](std::vector<plat::BluetoothDeviceInfo>&) { return false; });
    PseudoTerminal silent, receiver;
    ASSERT_TRUE(silent.IsOpen() && receiver.IsOpen());
    Talker talking(receiver);
    TempDir dir;
    // The placeholder files make the two folders exist, and the links below need the dev folder.
    ASSERT_TRUE(dir.WriteFile("sys/.keep", ""));
    ASSERT_TRUE(dir.WriteFile("dev/.keep", ""));
    // The silent port comes first and must not be listed. Only ttyUSB1 sends sentences, and it
    // appears as COM22:.
    ASSERT_EQ(symlink(silent.SlavePath().c_str(), dir.Path("dev/ttyUSB0").c_str()), 0);
    ASSERT_EQ(symlink(receiver.SlavePath().c_str(), dir.Path("dev/ttyUSB1").c_str()), 0);
    plat::ScopedSerialFolders folders(dir.Path("dev"), dir.Path("sys"));
    g_gpsAutoDetect.Set(true);

    ShowSettings();
    Tap(m_settings.m_changeButton);
    Tap(m_type.m_serialButton);
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"GPSSearch -serial"}));
    // The command is handed to the screen directly, while the chooser is still on top, since it is
    // ignored otherwise.
    m_settings.OnSearchCommand(CStr(u"-serial"));
    EXPECT_EQ(GetTopDialog(), &m_wait);
    EXPECT_EQ(Text(m_wait.GetMessage()), "Searching for GPS receivers...");
    // The search's end comes on the stack's thread; the application scans on
    // the main thread.
    ASSERT_TRUE(m_gps.searchEnded.Wait(10000));
    m_gps.ScanBluetoothDevices();
    EXPECT_EQ(GetTopDialog(), &m_list);
    ASSERT_EQ(DeviceList().GetItems().size(), 1u);
    // A search from the end limited to position 0 tests for a prefix, so the rest of the row's
    // text is left open.
    EXPECT_EQ(Text(DeviceList().GetItems()[0]).rfind("COM22:", 0), 0u) << Text(DeviceList().GetItems()[0]);

    DeviceList().SelectItem(0);
    Tap(m_list.m_applyButton);
    ASSERT_EQ(GetTopDialog(), &m_baud);
    BaudList().SelectItem(2);
    Tap(m_baud.m_okButton);
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog", "CloseDialog", "CloseDialog"}));
    ASSERT_EQ(GetTopDialog(), &m_settings);
    Tap(m_settings.m_okButton);
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"CloseDialog", "SaveCVars"}));

    // "SaveCVars" writes the configuration; read back, it holds the port.
    const std::string path = dir.Path("cvars.bin");
    ASSERT_TRUE(CVarRegistry::Instance().Save(Utf8ToWide(path.c_str(), path.size())));
    // The variables are cleared between saving and loading, so the values checked below can only
    // come from the file.
    ResetGpsVariables();
    ASSERT_TRUE(CVarRegistry::Instance().Load(Utf8ToWide(path.c_str(), path.size())));
    EXPECT_EQ(g_gpsDevType.Get(), kGpsSourceSerial);
    EXPECT_EQ(g_gpsSppDrivers.Get(), (std::vector<CStr>{CStr(u"COM22:")}));
    EXPECT_EQ(g_gpsSppBaudRates.Get(), (std::vector<i32>{9600}));
}

TEST_F(GpsSettingsScreen, DeviceDescriptionsPortBecomesTheSerialSource)
{
    struct Case
    {
        const char16_t* port;
        int32_t rate;
        int32_t applied;
    };
    // A rate of 9600 is kept, while a missing one (0) and an unlisted one (12345) both become
    // 4800.
    for (const Case& c : {Case{u"COM2:", 9600, 9600}, Case{u"COM4:", 0, 4800}, Case{u"COM4:", 12345, 4800}})
    {
        // The rate names the case because COM4: occurs twice.
        SCOPED_TRACE(c.rate);
        GpsDetectResult info;
        info.port = c.port;
        info.baudrate = c.rate;
        m_settings.ApplyDetectResult(info);
        const GpsSettings& s = m_gps.Settings();
        EXPECT_EQ(s.sourceKind, kGpsSourceSerial);
        EXPECT_EQ(s.curSppDevice, 0);
        EXPECT_EQ(s.sppDevices, std::vector<CStr>{CStr(u"GPSID ") + c.port});
        EXPECT_EQ(s.sppDrivers, std::vector<CStr>{CStr(c.port)});
        EXPECT_EQ(s.sppBaudRates, std::vector<int32_t>{c.applied});
        EXPECT_EQ(s.sppProtocols, std::vector<int32_t>{0});
        // Readers working on this port must not run on into the next case.
        m_gps.StopReaders();
    }
}
