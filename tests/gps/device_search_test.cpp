// Device searches of the source manager: serial ports on pseudo-terminals
// probed for a receiver, Bluetooth devices of a stack library of the test's
// own or of the built-in manager, and what the lists keep across a search.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/text_convert.h"
#include "gps/gps_manager.h"
#include "platform/bluetooth.h"
#include "platform/library.h"
#include "platform/serial_port.h"
#include "tests/gps/gps_manager_test_util.h"
#include "tests/support/temp_dir.h"

namespace
{
std::vector<std::string> Narrow(const std::vector<CStr>& texts)
{
    std::vector<std::string> out;
    for (const CStr& t : texts)
        out.push_back(WideToUtf8String(t));
    return out;
}

// What sigSettings carried each time.
struct SettingsRecorder : CTrackable
{
    explicit SettingsRecorder(myGPS& gps)
    {
        CSignal::Connect(gps.sigSettings, MakeDelegate(this, &SettingsRecorder::OnSettings));
        CSignal::Connect(gps.sigProbeStarted, MakeDelegate(this, &SettingsRecorder::OnProbeStarted));
        CSignal::Connect(gps.sigProbeFinished, MakeDelegate(this, &SettingsRecorder::OnProbeFinished));
    }
    void OnSettings(GpsSettings& s) { emitted.push_back(s); }
    void OnProbeStarted(bool bluetooth) { probes.push_back(bluetooth ? "bluetooth" : "serial"); }
    void OnProbeFinished() { probes.push_back("finished"); }

    std::vector<GpsSettings> emitted;
    std::vector<std::string> probes;
};

// Runs a search to its end as the application does: the end comes on the
// stack's thread, the scan runs here.
void Search(TestGps& gps, int kind)
{
    gps.SelectSource(kind);
    ASSERT_TRUE(gps.Settings().searching);
    ASSERT_TRUE(gps.searchEnded.Wait(10000));
    gps.ScanBluetoothDevices();
    ASSERT_FALSE(gps.Settings().searching);
}

// No adapter is asked: the built-in manager finds these.
plat::ScopedBluetoothInquiry::Inquiry Finds(std::vector<plat::BluetoothDeviceInfo> devices, bool ok = true)
{
    return [devices, ok](std::vector<plat::BluetoothDeviceInfo>& out) {
        out = devices;
        return ok;
    };
}
} // namespace

// The serial search used to empty both device lists and reset the TCP/IP host
// before it began, so the user's speeds, protocols and choice were gone.
TEST(DeviceSearch, PicksThePseudoTerminalThatSpeaksNmeaAndKeepsTheUsersSpeedListsAndHost)
{
    ScopedGpsVariables vars;
    CGpsSppReader::ResetSharedState();
    plat::ScopedBluetoothInquiry noAdapter(Finds({}, /*ok=*/false));
    PseudoTerminal silent, garbage, receiver;
    ASSERT_TRUE(silent.IsOpen() && garbage.IsOpen() && receiver.IsOpen());
    // A receiver sending at 9600 baud, read at 4800, and one that speaks NMEA.
    const std::string nmea = GgaSeconds(0, 3);
    PtyTalker wrongSpeed(garbage, [&](int) { return AtWrongSpeed(nmea, 9600, 4800); }, /*periodMs=*/100);
    PtyTalker talking(receiver, GgaSecond, /*periodMs=*/50);
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("dev/rfcomm0", "")); // a Bluetooth link: never probed
    ASSERT_EQ(symlink(silent.SlavePath().c_str(), dir.Path("dev/ttyUSB0").c_str()), 0);
    ASSERT_EQ(symlink(garbage.SlavePath().c_str(), dir.Path("dev/ttyUSB1").c_str()), 0);
    ASSERT_EQ(symlink(receiver.SlavePath().c_str(), dir.Path("dev/ttyUSB2").c_str()), 0);
    plat::ScopedSerialFolders folders(dir.Path("dev"), dir.Path("sys"));

    // The user had chosen the receiver's port at 9600 baud with SiRF, knew
    // the garbage port, had a Bluetooth receiver and typed a host.
    g_gpsDevType.Set(kGpsSourceSerial);
    g_gpsSppDevices.Set({u"COM22: ttyUSB1", u"COM23: ttyUSB2"});
    g_gpsSppDrivers.Set({u"COM22:", u"COM23:"});
    g_gpsSppBaudRates.Set({19200, 9600});
    g_gpsSppProtocols.Set({0, 2});
    g_gpsCurSppDevice.Set(1);
    g_gpsBthAddresses.Set({0x0011223344AA});
    g_gpsBthPorts.Set({3});
    g_gpsBthDevices.Set({u"my receiver"});
    g_gpsBthServices.Set({u"SPP"});
    g_gpsBthProtocols.Set({1});
    g_gpsDelinfoHost.Set(u"192.168.1.7:5000");
    g_gpsAutoDetect.Set(true);

    TestGps gps;
    gps.SnapshotSettings();
    SettingsRecorder rec(gps);
    Search(gps, kGpsSourceSerial);
    EXPECT_EQ(rec.probes, (std::vector<std::string>{"serial", "finished"}));
    ASSERT_EQ(rec.emitted.size(), 2u);
    EXPECT_TRUE(rec.emitted[0].searching);
    EXPECT_FALSE(rec.emitted[1].searching);

    const GpsSettings& s = gps.Settings();
    EXPECT_EQ(Narrow(s.sppDevices), (std::vector<std::string>{"COM23: ttyUSB2"}));
    EXPECT_EQ(Narrow(s.sppDrivers), (std::vector<std::string>{"COM23:"}));
    EXPECT_EQ(s.sppBaudRates, (std::vector<int32_t>{9600}));
    EXPECT_EQ(s.sppProtocols, (std::vector<int32_t>{2}));
    EXPECT_EQ(s.curSppDevice, 0); // still chosen, at its new place
    // The other kind's list and the host are untouched, in the record and the variables.
    EXPECT_EQ(s.bthAddresses, (std::vector<uint64_t>{0x0011223344AA}));
    EXPECT_EQ(Narrow(s.bthDevices), (std::vector<std::string>{"my receiver"}));
    EXPECT_EQ(WideToUtf8String(s.delinfoHost), "192.168.1.7:5000");
    EXPECT_EQ(WideToUtf8String(g_gpsDelinfoHost.Get()), "192.168.1.7:5000");
    EXPECT_EQ(g_gpsSppDrivers.GetSize(), 2u); // the variables change when the dialog applies
    EXPECT_EQ(g_gpsBthPorts.Get(), (std::vector<i32>{3}));

    // Applied (the search stopped the reader; the tick's check starts it), the
    // receiver is read at its speed.
    const GpsSettings chosen = s;
    gps.ApplySettings(chosen);
    gps.EnsureReaderRunning();
    ASSERT_TRUE(gps.WaitFor([&] { return !gps.fixes.empty(); }, 10000));
    EXPECT_EQ(WideToUtf8String(gps.SppReader().PortName()), "COM23:");
    EXPECT_EQ(gps.SppReader().BaudRate(), 9600);
    EXPECT_EQ(g_gpsSppDrivers.Get(), (std::vector<CStr>{u"COM23:"}));
    EXPECT_EQ(g_gpsBthPorts.Get(), (std::vector<i32>{3}));
}

// Whether the stack library gives a manager used to be asked only of a
// library already loaded, and a serial search never loads it.
TEST(DeviceSearch, SerialSearchLeavesOutBluetoothPortsWhenTheStackLibraryIsThere)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("dev/ttyS0", ""));
    ASSERT_TRUE(dir.WriteFile("sys/ttyS0/type", "4\n"));
    ASSERT_TRUE(dir.WriteFile("dev/rfcomm4", ""));
    plat::ScopedSerialFolders folders(dir.Path("dev"), dir.Path("sys"));
    plat::ScopedBluetoothInquiry noAdapter(Finds({}, /*ok=*/false));
    for (bool library : {true, false})
    {
        SCOPED_TRACE(library ? "with buzzintf.dll" : "without");
        ScopedGpsVariables vars;
        std::unique_ptr<ScopedFakeStack> stack;
        if (library)
            stack = std::make_unique<ScopedFakeStack>();
        TestGps gps;
        Search(gps, kGpsSourceSerial);
        const GpsSettings& s = gps.Settings();
        if (library)
            EXPECT_EQ(Narrow(s.sppDevices), (std::vector<std::string>{"COM1: ttyS0"}));
        else
            EXPECT_EQ(Narrow(s.sppDevices),
                      (std::vector<std::string>{"COM1: ttyS0", "COM65: Bluetooth serial link (rfcomm4)"}));
        EXPECT_EQ(s.sppBaudRates, std::vector<int32_t>(s.sppDevices.size(), 4800));
        EXPECT_EQ(s.sppProtocols, std::vector<int32_t>(s.sppDevices.size(), 0));
        EXPECT_EQ(s.curSppDevice, 0);
    }
}

TEST(DeviceSearch, BluetoothRescanKeepsAProtocolOnlyForTheSameDevice)
{
    ScopedGpsVariables vars;
    ScopedFakeStack stack;
    FakeBthDevice alpha(0xA1, 1, u"alpha"), beta(0xB2, 2, u"beta"), gamma(0xC3, 1, u"gamma 2");
    stack.devices = {&alpha, &beta, &gamma};
    g_gpsBthAddresses.Set({0x99, 0xC3, 0xB2, 0xA1});
    g_gpsBthPorts.Set({1, 1, 2, 5});
    g_gpsBthDevices.Set({u"gone", u"gamma", u"beta", u"alpha"});
    g_gpsBthServices.Set({u"", u"", u"", u""});
    g_gpsBthProtocols.Set({1, 1, 2, 1});
    g_gpsCurBthDevice.Set(2);
    g_gpsDevType.Set(kGpsSourceBluetooth);

    TestGps gps;
    gps.SnapshotSettings();
    Search(gps, kGpsSourceBluetooth);
    const GpsSettings& s = gps.Settings();
    EXPECT_EQ(Narrow(s.bthDevices), (std::vector<std::string>{"alpha", "beta", "gamma 2"}));
    EXPECT_EQ(s.bthAddresses, (std::vector<uint64_t>{0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(s.bthPorts, (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(Narrow(s.bthServices), (std::vector<std::string>{"SPP", "SPP", "SPP"}));
    // alpha's port and gamma's name changed: new devices. beta stays chosen.
    EXPECT_EQ(s.bthProtocols, (std::vector<int32_t>{0, 2, 0}));
    EXPECT_EQ(s.curBthDevice, 1);
    for (FakeBthDevice* d : {&alpha, &beta, &gamma})
        EXPECT_EQ(d->References(), 1);
}

// Devices that the probe left out used to keep the reference the scan took.
TEST(DeviceSearch, ProbedBluetoothSearchKeepsTheReceiverAndReleasesEveryDevice)
{
    ScopedGpsVariables vars;
    ScopedFakeStack stack;
    FakeBthDevice mute(0xA1, 1, u"headset");
    ScriptedBthDevice receiver;
    for (int i = 0; i < 20; i++)
        receiver.chunks.push_back({GgaSeconds(i, 1), true});
    stack.devices = {&mute, &receiver};
    g_gpsAutoDetect.Set(true);

    TestGps gps;
    SettingsRecorder rec(gps);
    Search(gps, kGpsSourceBluetooth);
    EXPECT_EQ(rec.probes, (std::vector<std::string>{"bluetooth", "finished"}));
    EXPECT_EQ(Narrow(gps.Settings().bthDevices), (std::vector<std::string>{"Scripted receiver"}));
    EXPECT_EQ(gps.Settings().bthAddresses, (std::vector<uint64_t>{0x0011223344AA}));
    EXPECT_EQ(mute.References(), 1);
    EXPECT_EQ(receiver.References(), 1);
}

TEST(DeviceSearch, TcpIpIsSelectedAtOnceWithoutASearch)
{
    ScopedGpsVariables vars;
    ScopedFakeStack stack;
    g_gpsDelinfoHost.Set(u"10.1.1.1:4000");
    TestGps gps;
    SettingsRecorder rec(gps);
    gps.SelectSource(kGpsSourceTcpIp);
    ASSERT_EQ(rec.emitted.size(), 1u);
    EXPECT_EQ(rec.emitted[0].sourceKind, kGpsSourceTcpIp);
    EXPECT_FALSE(rec.emitted[0].searching);
    EXPECT_EQ(stack.created, 0);
    EXPECT_EQ(gps.SearchKind(), kGpsSourceTcpIp);
    EXPECT_EQ(WideToUtf8String(g_gpsDelinfoHost.Get()), "10.1.1.1:4000");
    gps.ApplySettings(gps.Settings());
    gps.EnsureReaderRunning();
    EXPECT_FALSE(gps.SppReader().ThreadAlive() || gps.BthReader().ThreadAlive() || gps.ImDrvReader().ThreadAlive());
    EXPECT_FALSE(gps.searchEnded.Wait(100));
}

TEST(DeviceSearch, NoSourceSearchUsesTheBuiltInManagerAndChangesNoList)
{
    ScopedGpsVariables vars;
    plat::ScopedBluetoothInquiry inquiry(Finds({{0x1234, "phone"}}));
    g_gpsSppDrivers.Set({u"COM3:"});
    g_gpsSppDevices.Set({u"COM3: x"});
    g_gpsSppBaudRates.Set({4800});
    g_gpsSppProtocols.Set({0});
    TestGps gps;
    SettingsRecorder rec(gps);
    Search(gps, kGpsSourceNone);
    EXPECT_EQ(gps.searchCodes, std::vector<int>{1});
    ASSERT_EQ(rec.emitted.size(), 2u);
    EXPECT_EQ(Narrow(gps.Settings().sppDrivers), (std::vector<std::string>{"COM3:"}));
    EXPECT_TRUE(gps.Settings().bthAddresses.empty());
}

TEST(DeviceSearch, BluetoothSourceUsesOnlyAStackLibrary)
{
    plat::ScopedBluetoothInquiry inquiry(Finds({{0x00AABBCCDDEEull, "GPS 10"}, {0x0000000000F1ull, ""}}));
    {
        // Neither library gives a manager: nothing happens, nothing is told.
        ScopedGpsVariables vars;
        plat::RegisterBuiltinLibrary(kWinStackLibrary, {});
        TestGps gps;
        SettingsRecorder rec(gps);
        gps.SelectSource(kGpsSourceBluetooth);
        EXPECT_FALSE(gps.Settings().searching);
        EXPECT_TRUE(rec.emitted.empty());
        EXPECT_EQ(gps.AcquireBtManager(/*load=*/true), nullptr);
        plat::UnregisterBuiltinLibrary(kWinStackLibrary);
    }
    // The program's own "wbthintf.dll": the system's devices, on channel 1.
    ScopedGpsVariables vars;
    TestGps gps;
    Search(gps, kGpsSourceBluetooth);
    const GpsSettings& s = gps.Settings();
    EXPECT_EQ(Narrow(s.bthDevices), (std::vector<std::string>{"GPS 10", ""}));
    EXPECT_EQ(s.bthAddresses, (std::vector<uint64_t>{0x00AABBCCDDEEull, 0xF1}));
    EXPECT_EQ(s.bthPorts, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(Narrow(s.bthServices), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(s.bthProtocols, (std::vector<int32_t>{0, 0}));
}

TEST(DeviceSearch, ReleaseBtManagerFreesTheManagerOnce)
{
    ScopedGpsVariables vars;
    ScopedFakeStack stack;
    TestGps gps;
    IBthManager* manager = gps.AcquireBtManager(/*load=*/true);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(gps.AcquireBtManager(/*load=*/false), manager);
    EXPECT_TRUE(gps.WinsockStarted());
    gps.ReleaseBtManager();
    gps.ReleaseBtManager();
    EXPECT_EQ(stack.created, 1);
    EXPECT_EQ(stack.freed, 1);
    EXPECT_FALSE(gps.WinsockStarted());
    // Not loaded any more: only a loading acquisition finds the library again.
    ASSERT_NE(gps.AcquireBtManager(/*load=*/true), nullptr);
    EXPECT_EQ(stack.created, 2);
}
