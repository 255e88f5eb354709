// The GPS source manager: its settings through the variables and the
// variable file, which setting changes restart the reader, and readers
// started, switched and stopped while fixes flow.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/cvar.h"
#include "core/text_convert.h"
#include "gps/gps_manager.h"
#include "platform/library.h"
#include "platform/serial_port.h"
#include "tests/gps/gps_manager_test_util.h"
#include "tests/support/temp_dir.h"

namespace
{
// Hands over the byte count as well as the pointer, so the whole string is converted without a
// search for its terminator.
CStr Wide(const std::string& text)
{
    return Utf8ToWide(text.c_str(), text.size());
}

// The driver names give the length of the device and protocol lists, while the speeds come in as a
// list of their own and the index is stored unchecked. A caller can therefore build a record whose
// index has no entry, such as -1, or 1 with a single port.
GpsSettings Serial(const std::vector<std::string>& drivers, std::vector<int32_t> bauds, int32_t current)
{
    GpsSettings s;
    s.sourceKind = kGpsSourceSerial;
    for (const std::string& d : drivers)
    {
        s.sppDrivers.push_back(Wide(d));
        s.sppDevices.push_back(Wide(d + " port"));
        s.sppProtocols.push_back(0);
    }
    s.sppBaudRates = std::move(bauds);
    s.curSppDevice = current;
    s.delinfoHost = kDefaultDelinfoHost;
    return s;
}

// Names, services and protocols get one entry per address, but the ports are taken as given. Two
// addresses with one port thus make a record whose lists are out of step, which the test of bad
// choices relies on.
GpsSettings Bluetooth(std::vector<uint64_t> addresses, std::vector<int32_t> ports, int32_t current)
{
    GpsSettings s;
    s.sourceKind = kGpsSourceBluetooth;
    s.bthAddresses = std::move(addresses);
    s.bthPorts = std::move(ports);
    // Counts the record's own list: the parameter has been moved from by now, and its size can no
    // longer be relied on.
    for (size_t i = 0; i < s.bthAddresses.size(); i++)
    {
        s.bthDevices.push_back(u"receiver");
        s.bthServices.push_back(u"SPP");
        s.bthProtocols.push_back(0);
    }
    s.curBthDevice = current;
    s.delinfoHost = kDefaultDelinfoHost;
    return s;
}

// Leaves the lists empty and the chosen indexes at their defaults, which is enough for kinds that
// are not picked from a list.
GpsSettings Kind(int32_t kind, const char16_t* host = kDefaultDelinfoHost)
{
    GpsSettings s;
    s.sourceKind = kind;
    s.delinfoHost = host;
    return s;
}

// A driver library that opens nothing: a driver reader started on it ends at once.
intptr_t NoDeviceOpen(uint32_t, uint32_t, uint32_t, uint32_t)
{
    return kImDrvNoDevice;
}

// One that hands out a record at latitude 10 each time it is asked.
intptr_t DeviceOpen(uint32_t, uint32_t, uint32_t, uint32_t)
{
    // The value only has to count as an open device; the entry points below ignore the handle they
    // are given.
    return 3;
}

// Every call gives the same record, time included. Latitude 10 sets these fixes apart from those
// of the serial and Bluetooth readers, which the tests expect near 48.9.
int32_t RecordAt10(intptr_t, CGpsFix* record, int32_t, uint32_t, uint32_t*)
{
    // The mask says which fields of the record hold a value, so it has to be kept in step with the
    // assignments below.
    record->mask = FIX_POSITION | FIX_TYPE | FIX_SPEED | FIX_TIME | FIX_DATE;
    record->latitude = 10.0f;
    record->longitude = 20.0f;
    record->fixType = 2;
    record->time = 63000000000ull;
    return kImDrvOk;
}

int32_t DriverOk(intptr_t)
{
    return kImDrvOk;
}

int32_t DriverUp(intptr_t, uint32_t* status)
{
    *status = kImDrvStatusUp;
    return kImDrvOk;
}

// Stands in for the driver library while it is in scope, by registering built-in entry points
// under the library's name. The flag only selects the open function: with false the device cannot
// be opened, so the other three entries are there but give no fixes.
class ScopedDriver
{
public:
    explicit ScopedDriver(bool gives)
    {
        // The entry points travel as untyped pointers, so the compiler cannot check them against
        // the reader's idea of their signatures. A change to one of the functions above must be
        // made with that in mind.
        plat::RegisterBuiltinLibrary(
            kImDrvLibraryName,
            {{"ImDrvGPSOpenDevice", reinterpret_cast<void*>(gives ? &DeviceOpen : &NoDeviceOpen)},
             {"ImDrvGPSGetPosition", reinterpret_cast<void*>(&RecordAt10)},
             {"ImDrvGPSCloseDevice", reinterpret_cast<void*>(&DriverOk)},
             {"ImDrvGetDeviceStatus", reinterpret_cast<void*>(&DriverUp)}});
    }
    ~ScopedDriver() { plat::UnregisterBuiltinLibrary(kImDrvLibraryName); }
};

// Searches the whole history of states, not just the latest, so a stop is still found when another
// state was reported after it. The lock is needed because the reader reports from its own thread.
bool SawState(ReaderRecorder& rec, int state)
{
    std::lock_guard<std::mutex> guard(rec.lock);
    return std::find(rec.states.begin(), rec.states.end(), state) != rec.states.end();
}
} // namespace

TEST(GpsSettings, VariablesAreRegisteredInOrderWithTheirDefaults)
{
    ScopedGpsVariables vars;
    const char16_t* names[] = {u"gpsdlg.devType",      u"gpsdlg.autoDetect",   u"gpsdlg.curBthDevice",
                               u"gpsdlg.bthAddresses", u"gpsdlg.bthPorts",     u"gpsdlg.bthDevices",
                               u"gpsdlg.bthServices",  u"gpsdlg.bthProtocols", u"gpsdlg.curSppDevice",
                               u"gpsdlg.sppBaudRates", u"gpsdlg.sppDevices",   u"gpsdlg.sppDrivers",
                               u"gpsdlg.sppProtocols", u"gpsdlg.delinfoHost"};
    // In step with the names above. A list variable has the id of its element type with 0x8000
    // added: the host string is 4 and the string lists are 0x8004, the chosen index is 2 and the
    // speeds are 0x8002.
    const u32 types[] = {2, 1, 2, 0x8005, 0x8002, 0x8004, 0x8004, 0x8002, 2, 0x8002, 0x8004, 0x8004, 0x8002, 4};
    const std::vector<CVar*>& all = CVarRegistry::Instance().Variables();
    size_t previous = 0;
    for (size_t i = 0; i < 14; i++)
    {
        SCOPED_TRACE(WideToUtf8String(names[i]));
        CVar* var = CVarRegistry::Instance().Find(names[i]);
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->TypeId(), types[i]);
        // The position in the registry's list. Only a growing position is asked for, so variables
        // of other modules may stand in between.
        const size_t at = std::find(all.begin(), all.end(), var) - all.begin();
        if (i > 0)
        {
            EXPECT_GT(at, previous);
        }
        previous = at;
    }

    TestGps gps;
    // Copies the variables into the manager's record; the expectations below look at that record,
    // not at the variables.
    gps.SnapshotSettings();
    EXPECT_EQ(gps.Settings().sourceKind, kGpsSourceNone);
    EXPECT_EQ(WideToUtf8String(gps.Settings().delinfoHost), "localhost:47773");
    EXPECT_TRUE(gps.Settings().sppDrivers.empty());
    EXPECT_TRUE(gps.Settings().bthAddresses.empty());
}

TEST(GpsSettings, RoundTripThroughTheVariablesAndTheVariableFile)
{
    ScopedGpsVariables vars;
    TempDir dir;
    GpsSettings s = Kind(kGpsSourceTcpIp, u"10.0.0.7:2947"); // starts no reader
    s.curBthDevice = 1;
    // The addresses need more than 32 bits, and the last one has the highest of its 48 bits set.
    // Kept in a signed 64-bit variable they stay positive, so the casts both ways lose nothing.
    s.bthAddresses = {0xFEDCBA987654ull, 0x0000000000AAull, 0x800000000001ull};
    s.bthPorts = {1, 3, 30};
    // A name outside ASCII and an empty one, to show that the file keeps both the text and the
    // number of entries.
    s.bthDevices = {u"alpha", u"b\u00e9ta", u""};
    s.bthServices = {u"SPP", u"Serial Port", u"x"};
    s.bthProtocols = {0, 1, 2};
    s.curSppDevice = 2;
    s.sppBaudRates = {4800, 9600, 115200};
    s.sppDevices = {u"COM1: ttyS0", u"COM21: u-blox", u"COM61: Bluetooth serial link (rfcomm0)"};
    s.sppDrivers = {u"COM1:", u"COM21:", u"COM61:"};
    s.sppProtocols = {0, 2, 1};
    // Differs looks at the choice only and would accept damaged lists, so each list is compared
    // here as well.
    const auto expectSame = [&](const GpsSettings& got) {
        EXPECT_FALSE(got.Differs(s));
        EXPECT_EQ(got.bthAddresses, s.bthAddresses);
        EXPECT_EQ(got.bthPorts, s.bthPorts);
        EXPECT_EQ(got.bthDevices, s.bthDevices);
        EXPECT_EQ(got.bthServices, s.bthServices);
        EXPECT_EQ(got.bthProtocols, s.bthProtocols);
        EXPECT_EQ(got.sppBaudRates, s.sppBaudRates);
        EXPECT_EQ(got.sppDevices, s.sppDevices);
        EXPECT_EQ(got.sppDrivers, s.sppDrivers);
        EXPECT_EQ(got.sppProtocols, s.sppProtocols);
    };

    int notified = 0;
    struct Counter : CTrackable
    {
        int* n;
        void OnChanged(CVar&) { (*n)++; }
    } counter;
    counter.n = &notified;
    // The prefix is 7 characters long, so a name must have something after it to count. Calling
    // rfind with position 0 tests the start of the name only.
    for (CVar* var : CVarRegistry::Instance().Variables())
        if (var->GetName().GetLength() > 7 && WideToUtf8String(var->GetName()).rfind("gpsdlg.", 0) == 0)
            CSignal::Connect(var->m_onChanged, MakeDelegate(&counter, &Counter::OnChanged));

    {
        TestGps gps;
        gps.ApplySettings(s);
        // The test fills 13 fields with values other than their defaults. Of the 14 registered
        // names, gpsdlg.autoDetect is the one without a field here.
        EXPECT_EQ(notified, 13); // every variable of the record changed
        EXPECT_EQ(g_gpsBthAddresses.Get()[0], static_cast<i64>(0xFEDCBA987654ull));
        notified = 0;
        gps.ApplySettings(s); // the same again: nothing changes, nothing is told
        EXPECT_EQ(notified, 0);
        GpsSettings one = s;
        // One element goes from 2 to 0. Differs would call the two records equal, yet the variable
        // must still be written, and only that one reports a change.
        one.sppProtocols[1] = 0;
        gps.ApplySettings(one);
        EXPECT_EQ(notified, 1);
        // Puts back the element changed above, as the file is compared with s later.
        gps.ApplySettings(s);
        ASSERT_TRUE(CVarRegistry::Instance().SaveFile(dir.Path("cvars.bin")));
    }

    // With the variables reset and a new manager, nothing of s is left in memory. The Differs
    // check below confirms that, so what is found after the load can only come from the file.
    ScopedGpsVariables::Reset();
    TestGps gps;
    gps.SnapshotSettings();
    EXPECT_TRUE(gps.Settings().Differs(s));
    ASSERT_TRUE(CVarRegistry::Instance().LoadFile(dir.Path("cvars.bin")));
    // Loading fills the variables; the record is compared next, so it has to be taken from them
    // again.
    gps.SnapshotSettings();
    expectSame(gps.Settings());
}

// Index 1 is chosen in the base record, so the changed speed is that of the chosen port and still
// makes no difference to Differs. ApplySettings does restart for such a change, which means
// Differs alone cannot decide on a restart.
TEST(GpsSettings, DiffersComparesTheChoiceNotTheLists)
{
    const GpsSettings base = Serial({"COM1:", "COM2:"}, {4800, 9600}, 1);
    struct Case
    {
        const char* what;
        std::function<void(GpsSettings&)> change;
        bool differs;
    };
    const Case cases[] = {
        {"nothing", [](GpsSettings&) {}, false},
        {"source kind", [](GpsSettings& s) { s.sourceKind = kGpsSourceDriver; }, true},
        {"serial choice", [](GpsSettings& s) { s.curSppDevice = 0; }, true},
        {"Bluetooth choice", [](GpsSettings& s) { s.curBthDevice = 3; }, true},
        {"host", [](GpsSettings& s) { s.delinfoHost = u"h:1"; }, true},
        {"a speed", [](GpsSettings& s) { s.sppBaudRates[1] = 38400; }, false},
        {"the port list", [](GpsSettings& s) { s.sppDrivers.clear(); }, false},
        {"searching", [](GpsSettings& s) { s.searching = 1; }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GpsSettings other = base;
        c.change(other);
        EXPECT_EQ(other.Differs(base), c.differs);
        // The comparison has to give the same answer whichever record it is called on.
        EXPECT_EQ(base.Differs(other), c.differs);
    }
}

// Every restart stops the readers first, and stopping a running reader is
// seen at once: so a serial reader is kept running on a silent port before
// each change, and the change restarted the reader when that reader stopped
// before ApplySettings returned (or, for no source, when OnNoSource came).
TEST(GpsManager, ApplySettingsRestartsTheReaderOnlyWhenTheConnectionChanged)
{
    ScopedGpsVariables vars;
    ScopedFakeStack stack;
    ScriptedBthDevice silentBth;
    silentBth.failedConnects = 1000;
    stack.atDevice = &silentBth;
    ScopedDriver driver(/*gives=*/false);
    TempDir dir;
    plat::ScopedSerialFolders noPorts(dir.Path("dev"), dir.Path("sys")); // "COMn:" opens nothing
    PseudoTerminal silent;
    ASSERT_TRUE(silent.IsOpen());
    const std::string pty = silent.SlavePath();

    struct Case
    {
        const char* what;
        GpsSettings from, to;
        bool restarts;
    };
    // For an unchanged serial or Bluetooth kind, the entries at the chosen index decide, and both
    // the old and the new lists must have one. Going from two ports with index 1 to one port with
    // index 1 leaves no new entry to compare, so nothing restarts even though the remaining speed
    // went from 4800 to 9600. An empty old list has the same effect.
    const Case cases[] = {
        {"none to none", Kind(kGpsSourceNone), Kind(kGpsSourceNone), false},
        {"none to serial", Kind(kGpsSourceNone), Serial({"COM1:"}, {4800}, 0), true},
        {"serial to driver", Serial({"COM1:"}, {4800}, 0), Kind(kGpsSourceDriver), true},
        {"serial to none", Serial({"COM1:"}, {4800}, 0), Kind(kGpsSourceNone), true},
        {"serial, another speed", Serial({"COM1:", "COM2:"}, {4800, 4800}, 1),
         Serial({"COM1:", "COM2:"}, {4800, 9600}, 1), true},
        {"serial, another port chosen", Serial({"COM1:", "COM2:"}, {4800, 4800}, 0),
         Serial({"COM1:", "COM2:"}, {4800, 4800}, 1), true},
        {"serial, another port at the chosen place", Serial({"COM1:"}, {4800}, 0), Serial({"COM3:"}, {4800}, 0),
         true},
        {"serial, another speed of a port not chosen", Serial({"COM1:", "COM2:"}, {4800, 4800}, 0),
         Serial({"COM1:", "COM2:"}, {4800, 9600}, 0), false},
        {"serial, only another host", Serial({"COM1:"}, {4800}, 0),
         [] {
             GpsSettings s = Serial({"COM1:"}, {4800}, 0);
             // The host is part of what Differs compares, but a serial reader does not use it, so
             // the record changes while the connection stays.
             s.delinfoHost = u"192.168.0.9:47773";
             return s;
         }(),
         false},
        {"serial, no ports before", Serial({}, {}, 0), Serial({"COM1:"}, {4800}, 0), false},
        {"serial, chosen index past the new lists", Serial({"COM1:", "COM2:"}, {4800, 4800}, 1),
         Serial({"COM1:"}, {9600}, 1), false},
        {"Bluetooth, no devices before", Bluetooth({}, {}, 0), Bluetooth({0x0011223344AAull}, {1}, 0), false},
        {"Bluetooth, another channel", Bluetooth({0x0011223344AAull}, {1}, 0),
         Bluetooth({0x0011223344AAull}, {2}, 0), true},
        {"Bluetooth, another address", Bluetooth({0x0011223344AAull}, {1}, 0),
         Bluetooth({0x0011223344ABull}, {1}, 0), true},
        {"Bluetooth, another protocol only",
         Bluetooth({0x0011223344AAull}, {1}, 0),
         [] {
             GpsSettings s = Bluetooth({0x0011223344AAull}, {1}, 0);
             // Only address and channel make up the Bluetooth connection; the protocol is stored
             // without a restart.
             s.bthProtocols[0] = 2;
             return s;
         }(),
         false},
        {"TCP/IP, another host", Kind(kGpsSourceTcpIp, u"a:1"), Kind(kGpsSourceTcpIp, u"b:2"), false},
        {"TCP/IP to Bluetooth", Kind(kGpsSourceTcpIp), Bluetooth({0x0011223344AAull}, {1}, 0), true},
        {"driver to driver", Kind(kGpsSourceDriver), Kind(kGpsSourceDriver), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestGps gps;
        gps.ApplySettings(c.from);
        // Clears away the reader that the first settings may have started, so the one on the
        // silent port takes its place.
        ASSERT_TRUE(gps.StopReaders());
        ReaderRecorder rec(gps.SppReader(), gps.Parser());
        // Started directly on the manager's own serial reader, past the settings, so that every
        // case has a running reader to lose, whatever its source kind.
        ASSERT_TRUE(gps.SppReader().Start(&gps.Parser(), Wide(pty), 4800));
        // Waits for the first reported state. Without it the change could come before the reader
        // was up, and its stop might go unrecorded.
        ASSERT_TRUE(rec.WaitFor([&] { return !rec.states.empty(); }, 5000));
        // Only reports caused by the second settings may count as a restart.
        gps.noSource = 0;

        gps.ApplySettings(c.to);
        const bool restarted = SawState(rec, GPS_READER_STOPPED) || gps.noSource > 0;
        EXPECT_EQ(restarted, c.restarts);
        // The record and the variables hold the new settings either way.
        EXPECT_FALSE(gps.Settings().Differs(c.to));
        EXPECT_EQ(g_gpsDevType.Get(), c.to.sourceKind);
        EXPECT_TRUE(g_gpsDelinfoHost.Get() == c.to.delinfoHost);
        EXPECT_TRUE(gps.StopReaders());
    }
}

TEST(GpsManager, NoReaderStartsForNoSourceTcpIpOrABadChoice)
{
    ScopedGpsVariables vars;
    ScopedFakeStack stack;
    ScopedDriver driver(/*gives=*/true);
    // Index 1 has an address but no port, so the choice is incomplete although it lies within the
    // address list.
    GpsSettings badBluetooth = Bluetooth({0x0011223344AAull, 0x0011223344ABull}, {1}, 1); // lists out of step
    GpsSettings badSerial = Serial({"COM1:"}, {4800}, -1);
    // Kind 7 belongs to none of the readers, so it must be ignored like the bad choices.
    for (const GpsSettings& s : {Kind(kGpsSourceNone), Kind(kGpsSourceTcpIp), badBluetooth, badSerial, Kind(7)})
    {
        SCOPED_TRACE(s.sourceKind);
        TestGps gps;
        // Tries all three ways to a reader in turn: applying, an explicit restart and the periodic
        // check. The driver and the Bluetooth stack are both ready to answer, so a reader started
        // by mistake would show.
        gps.ApplySettings(s);
        gps.RestartReader();
        gps.EnsureReaderRunning();
        EXPECT_FALSE(gps.SppReader().ThreadAlive());
        EXPECT_FALSE(gps.BthReader().ThreadAlive());
        EXPECT_FALSE(gps.ImDrvReader().ThreadAlive());
        EXPECT_TRUE(stack.askedAt.empty());
        // Exactly one report for no source. Applying it over the default, which is also no source,
        // restarts nothing, and the periodic check must not repeat the report on each tick.
        EXPECT_EQ(gps.noSource.load(), s.sourceKind == kGpsSourceNone ? 1 : 0);
    }
}

TEST(GpsManager, EnsureReaderRunningStartsTheStoppedReaderButNotDuringASearch)
{
    ScopedGpsVariables vars;
    PseudoTerminal receiver;
    ASSERT_TRUE(receiver.IsOpen());
    PtyTalker talker(receiver, GgaSecond, /*periodMs=*/50);
    TempDir dir;
    plat::ScopedSerialFolders noPorts(dir.Path("dev"), dir.Path("sys"));
    // A Bluetooth source whose list was empty before: applying it starts nothing.
    ScopedFakeStack stack;
    TestGps gps;
    gps.ApplySettings(Bluetooth({}, {}, 0));
    gps.ApplySettings(Bluetooth({0x0011223344AAull}, {5}, 0));
    EXPECT_TRUE(stack.askedAt.empty());
    gps.EnsureReaderRunning();
    // Checked without waiting, so the stack has to be asked before EnsureReaderRunning returns.
    ASSERT_EQ(stack.askedAt.size(), 1u); // the device the reader would read
    EXPECT_EQ(stack.askedAt[0], std::make_pair(uint64_t{0x0011223344AA}, int32_t{5}));

    // A serial source while a search runs: nothing starts until the search ends.
    g_gpsDevType.Set(kGpsSourceSerial);
    // These go straight into the variables, past ApplySettings. Each list gets one entry, so the
    // port is complete and only the search can keep its reader from starting.
    g_gpsSppDrivers.Set({Wide(receiver.SlavePath())});
    g_gpsSppDevices.Set({u"the receiver"});
    g_gpsSppBaudRates.Set({4800});
    g_gpsSppProtocols.Set({0});
    gps.SelectSource(kGpsSourceSerial); // the fake stack's search ends at once
    // The stack's search may already be over, but the flag is still set: it is down once
    // ScanBluetoothDevices has run, further below.
    ASSERT_TRUE(gps.Settings().searching);
    gps.EnsureReaderRunning();
    EXPECT_FALSE(gps.SppReader().ThreadAlive());
    ASSERT_TRUE(gps.searchEnded.Wait(5000));
    gps.ScanBluetoothDevices(); // no serial ports here: the list empties
    EXPECT_FALSE(gps.Settings().searching);
    // The list was empty, so applying a port restarts nothing; the tick's check starts it.
    gps.ApplySettings(Serial({receiver.SlavePath()}, {4800}, 0));
    EXPECT_FALSE(gps.SppReader().ThreadAlive());
    gps.EnsureReaderRunning();
    ASSERT_TRUE(gps.WaitFor([&] { return !gps.fixes.empty(); }, 10000));

    // Once the reader has ended, the next check starts it again.
    ASSERT_TRUE(gps.SppReader().StopWithin(5000));
    // Counted after the reader has ended, so any growth must come from the one started next.
    const size_t before = gps.FixCount();
    gps.EnsureReaderRunning();
    EXPECT_TRUE(gps.WaitFor([&] { return gps.fixes.size() > before; }, 10000));
}

// Fixes flow from one reader after another; once StopReaders has returned
// none reaches the hooks any more.
TEST(GpsManager, StartSwitchAndStopWhileFixesFlow)
{
    ScopedGpsVariables vars;
    // This state belongs to the class, not to one reader, so it could carry over from an earlier
    // test in the same process.
    CGpsSppReader::ResetSharedState();
    PseudoTerminal receiver;
    ASSERT_TRUE(receiver.IsOpen());
    PtyTalker talker(receiver, GgaSecond, /*periodMs=*/20);
    ScopedDriver driver(/*gives=*/true);
    ScopedFakeStack stack;
    ScriptedBthDevice bth;
    // The starting second runs 0, 2, up to 58 and begins again at i = 30, so two seconds from any
    // start stay within the minute.
    for (int i = 0; i < 400; i++)
        bth.chunks.push_back({GgaSeconds((2 * i) % 60, 2), true});
    stack.atDevice = &bth;

    TestGps gps;
    const GpsSettings serial = Serial({receiver.SlavePath()}, {4800}, 0);
    const GpsSettings bluetooth = Bluetooth({0x0011223344AAull}, {1}, 0);
    const GpsSettings driverSource = Kind(kGpsSourceDriver);
    // Takes the lock because the hooks add fixes from a reader's thread. With no fixes it gives 0,
    // which matches neither expected latitude.
    const auto latitudeOfLast = [&] {
        std::lock_guard<std::mutex> guard(gps.lock);
        return gps.fixes.empty() ? 0.0f : gps.fixes.back().fix.latitude;
    };
    // Serial and driver come twice, so a reader that was stopped for another kind must also be
    // able to start again.
    for (const GpsSettings* s : {&serial, &driverSource, &bluetooth, &serial, &driverSource})
    {
        SCOPED_TRACE(s->sourceKind);
        // Counted before the switch, so a last fix of the old reader may be among the three waited
        // for below; the latitude check looks at the newest one.
        const size_t before = gps.FixCount();
        gps.ApplySettings(*s);
        ASSERT_TRUE(gps.WaitFor([&] { return gps.fixes.size() >= before + 3; }, 15000));
        // Only the chosen kind's reader runs, and the fixes are its own.
        EXPECT_EQ(gps.SppReader().ThreadAlive(), s->sourceKind == kGpsSourceSerial);
        EXPECT_EQ(gps.BthReader().ThreadAlive(), s->sourceKind == kGpsSourceBluetooth);
        EXPECT_EQ(gps.ImDrvReader().ThreadAlive(), s->sourceKind == kGpsSourceDriver);
        if (s->sourceKind == kGpsSourceDriver)
            EXPECT_FLOAT_EQ(latitudeOfLast(), 10.0f);
        else
            EXPECT_NEAR(latitudeOfLast(), 48.9, 0.01);
    }
    EXPECT_TRUE(gps.ImDrvReader().LibraryLoaded());

    ASSERT_TRUE(gps.StopReaders());
    const size_t atStop = gps.FixCount();
    EXPECT_FALSE(gps.ImDrvReader().LibraryLoaded()); // let go with its reader
    // At one sentence every 20 ms this leaves room for about 50 more fixes, had a reader survived
    // the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(gps.FixCount(), atStop);
    std::lock_guard<std::mutex> guard(gps.lock);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(gps.protocols.empty());
    for (int protocol : gps.protocols)
        EXPECT_EQ(protocol, 1); // NMEA
}

// Stopping used to wait for a reader without end, so a listener that hung
// (say, on a lock the stopping thread held) hung the program with it.
TEST(GpsManager, StopReadersBoundsItsWaitAndReportsAReaderThatDoesNotStop)
{
    ScopedGpsVariables vars;
    CGpsSppReader::ResetSharedState();
    PseudoTerminal receiver;
    ASSERT_TRUE(receiver.IsOpen());
    PtyTalker talker(receiver, GgaSecond, /*periodMs=*/20);
    TestGps gps;
    gps.ApplySettings(Serial({receiver.SlavePath()}, {4800}, 0));
    ASSERT_TRUE(gps.WaitFor([&] { return !gps.fixes.empty(); }, 10000));

    gps.hang = true;
    const auto hangingNow = [&] { return gps.hanging.load(); };
    // Polls for up to 5 seconds (500 times 10 ms). The stop must not be tried before the listener
    // really hangs, or the reader could end in time.
    for (int i = 0; i < 500 && !hangingNow(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(hangingNow());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(gps.StopReaders(/*waitMs=*/300));
    const auto waited = std::chrono::steady_clock::now() - start;
    // It waited (about 300 ms: the clocks differ a little), and not for the reader.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_TRUE(gps.SppReader().ThreadAlive()); // left running, not killed

    // Nothing starts beside it while it runs: no two readers feed one parser.
    ScopedDriver driver(/*gives=*/true);
    gps.ApplySettings(Kind(kGpsSourceDriver)); // its stop gives up again, after the full wait
    EXPECT_TRUE(gps.SppReader().ThreadAlive());
    EXPECT_FALSE(gps.ImDrvReader().ThreadAlive());
    const size_t atStop = gps.FixCount();

    // Once the listener returns, its reader ends and delivers nothing more.
    gps.hang = false;
    // The same call that gave up before now succeeds, so a failed stop leaves the reader in a
    // state where stopping can be tried again.
    EXPECT_TRUE(gps.StopReaders());
    EXPECT_LE(gps.FixCount(), atStop + 1); // at most the fix the listener held
    const size_t afterStop = gps.FixCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(gps.FixCount(), afterStop);

    // And the tick's check starts the chosen source.
    gps.EnsureReaderRunning();
    EXPECT_TRUE(gps.WaitFor([&] { return gps.fixes.size() > afterStop; }, 10000));
    // The driver source applied during the hang was kept although its reader could not start then,
    // so the check starts the driver and not the serial port.
    EXPECT_TRUE(gps.ImDrvReader().ThreadAlive());
}

TEST(GpsManager, WantedProtocolIsReadAndWrittenTogether)
{
    TestGps gps;
    // Zero is neither default, so the values expected below must have been written by the call.
    int protocol = 0, baud = 0;
    gps.GetWantedProtocol(protocol, baud);
    EXPECT_EQ(protocol, 1);
    EXPECT_EQ(baud, 4800);
    // Protocol and speed are set and fetched as a pair, so 2 must come back with 38400 and not
    // with the earlier 4800.
    gps.SetWantedProtocol(2, 38400);
    gps.GetWantedProtocol(protocol, baud);
    EXPECT_EQ(protocol, 2);
    EXPECT_EQ(baud, 38400);
}
