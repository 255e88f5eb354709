/*
 * Decides which receiver connection runs and passes what it reports on to the subclass's hooks.
 * New settings are compared with the held record, stored in the variables and, if the connection
 * differs, lead through StopReaders to StartSelectedReader; the periodic check uses the same start
 * path. Reader threads feed one parser, whose signals come back to the forwarding methods here.
 * Those check two atomic flags: m_delivering, switched with each start and stop, and m_closed, set
 * by Shutdown.
 */
#include "gps/gps_manager.h"

#include <chrono>
#include <cstdio>

#include "core/log.h"
#include "core/text_convert.h"

namespace
{
// The sign is tested first, because a negative index cast to size_t would become a huge value.
template <class T>
bool ValidIndex(int32_t index, const std::vector<T>& list)
{
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

std::vector<uint64_t> ToAddresses(const std::vector<i64>& values)
{
    return std::vector<uint64_t>(values.begin(), values.end());
}

std::vector<i64> FromAddresses(const std::vector<uint64_t>& addresses)
{
    return std::vector<i64>(addresses.begin(), addresses.end());
}

// Whether the connection of one kind changed: the chosen index, or the entry
// it points to in two parallel lists (an address and a port, a port name and
// a speed). An old record without entries changes nothing.
template <class A, class B>
bool EntryChanged(int32_t oldIndex, int32_t newIndex, const std::vector<A>& oldA, const std::vector<B>& oldB,
                  const std::vector<A>& newA, const std::vector<B>& newB)
{
    if (oldA.empty() || oldB.empty())
        return false;
    if (oldIndex != newIndex)
        return true;
    // From here both indexes are equal, so one index is checked against all four lists before any
    // of them is read.
    if (!ValidIndex(oldIndex, oldA) || !ValidIndex(oldIndex, oldB) || !ValidIndex(oldIndex, newA) ||
        !ValidIndex(oldIndex, newB))
        return false;
    return !(oldA[oldIndex] == newA[oldIndex]) || !(oldB[oldIndex] == newB[oldIndex]);
}
} // namespace

// Connects the signals once, before any reader can start; starting and stopping later only
// switches the delivering flag, not the connections.
myGPS::myGPS()
{
    CSignal::Connect(m_sppReader.sigConnectionLost, MakeDelegate(this, &myGPS::OnReaderLost));
    CSignal::Connect(m_bthReader.sigConnectionLost, MakeDelegate(this, &myGPS::OnReaderLost));
    CSignal::Connect(m_imDrvReader.sigConnectionLost, MakeDelegate(this, &myGPS::OnReaderLost));
    CSignal::Connect(m_parser.sigGlonassFix, MakeDelegate(this, &myGPS::OnParserGlonassFix));
    CSignal::Connect(m_parser.sigGpsFix, MakeDelegate(this, &myGPS::OnParserGpsFix));
    CSignal::Connect(m_parser.sigProtocol, MakeDelegate(this, &myGPS::OnParserProtocol));
}

// Runs Shutdown again even when the subclass has done so. By now the hooks are pure virtual again,
// so the closed flag must keep the forwarding methods from calling them.
myGPS::~myGPS()
{
    Shutdown();
}

void myGPS::Shutdown()
{
    // Set before the wait, so that a reader still finishing finds delivery closed. The Bluetooth
    // manager goes last, since the Bluetooth reader works on a device obtained from it.
    m_closed = true;
    StopReaders();
    ReleaseBtManager();
}

void myGPS::SnapshotSettings()
{
    m_settings.sourceKind = g_gpsDevType.Get();
    m_settings.curBthDevice = g_gpsCurBthDevice.Get();
    m_settings.bthAddresses = ToAddresses(g_gpsBthAddresses.Get());
    m_settings.bthPorts = g_gpsBthPorts.Get();
    m_settings.bthDevices = g_gpsBthDevices.Get();
    m_settings.bthServices = g_gpsBthServices.Get();
    m_settings.bthProtocols = g_gpsBthProtocols.Get();
    m_settings.curSppDevice = g_gpsCurSppDevice.Get();
    m_settings.sppBaudRates = g_gpsSppBaudRates.Get();
    m_settings.sppDevices = g_gpsSppDevices.Get();
    m_settings.sppDrivers = g_gpsSppDrivers.Get();
    m_settings.sppProtocols = g_gpsSppProtocols.Get();
    m_settings.delinfoHost = g_gpsDelinfoHost.Get();
}

void myGPS::StoreSettings()
{
    // Each Set notifies only when the value differs.
    g_gpsDevType.Set(m_settings.sourceKind);
    g_gpsCurBthDevice.Set(m_settings.curBthDevice);
    g_gpsBthAddresses.Set(FromAddresses(m_settings.bthAddresses));
    g_gpsBthPorts.Set(m_settings.bthPorts);
    g_gpsBthDevices.Set(m_settings.bthDevices);
    g_gpsBthServices.Set(m_settings.bthServices);
    g_gpsBthProtocols.Set(m_settings.bthProtocols);
    g_gpsCurSppDevice.Set(m_settings.curSppDevice);
    g_gpsSppBaudRates.Set(m_settings.sppBaudRates);
    g_gpsSppDevices.Set(m_settings.sppDevices);
    g_gpsSppDrivers.Set(m_settings.sppDrivers);
    g_gpsSppProtocols.Set(m_settings.sppProtocols);
    g_gpsDelinfoHost.Set(m_settings.delinfoHost);
}

void myGPS::ApplySettings(const GpsSettings& settings)
{
    // A reference, not a copy: all comparisons must be done before m_settings is overwritten
    // below.
    const GpsSettings& old = m_settings;
    bool changed = false;
    // Only the entry in use counts. Changing the chosen serial port from 4800 to 9600 restarts the
    // reader; editing another entry, a protocol or a device name does not.
    if (settings.sourceKind != old.sourceKind)
        changed = true;
    else if (old.sourceKind == kGpsSourceBluetooth)
        changed = EntryChanged(old.curBthDevice, settings.curBthDevice, old.bthAddresses, old.bthPorts,
                               settings.bthAddresses, settings.bthPorts);
    else if (old.sourceKind == kGpsSourceSerial)
        changed = EntryChanged(old.curSppDevice, settings.curSppDevice, old.sppDrivers, old.sppBaudRates,
                               settings.sppDrivers, settings.sppBaudRates);

    m_settings = settings;
    // Stored before the restart, so the variables already hold the new record when OnNoSource or a
    // new reader runs.
    StoreSettings();
    if (changed)
        RestartReader();
}

void myGPS::RestartReader()
{
    StopReaders();
    if (m_settings.sourceKind == kGpsSourceNone)
        OnNoSource();
    else
        StartSelectedReader();
}

// Looks only at the selected kind's reader. If a start fails, for instance because no device is
// found, the reader stays stopped and the next call tries again.
void myGPS::EnsureReaderRunning()
{
    if (m_settings.searching)
        return;
    switch (m_settings.sourceKind)
    {
    case kGpsSourceBluetooth:
        if (m_bthReader.GetState() == GPS_READER_STOPPED)
            StartSelectedReader();
        break;
    case kGpsSourceSerial:
        if (m_sppReader.GetState() == GPS_READER_STOPPED)
            StartSelectedReader();
        break;
    case kGpsSourceDriver:
        if (m_imDrvReader.GetState() == GPS_READER_STOPPED)
            StartSelectedReader();
        break;
    default:
        break;
    }
}

void myGPS::StartSelectedReader()
{
    // Two readers must never feed the one parser: while a reader that did not
    // stop still runs, nothing starts (the tick's next check tries again).
    if (AnyReaderAlive())
        return;
    const GpsSettings& s = m_settings;
    switch (s.sourceKind)
    {
    case kGpsSourceBluetooth:
    {
        // The address and port lists are parallel but separate, so the index has to fit both.
        if (!ValidIndex(s.curBthDevice, s.bthAddresses) || !ValidIndex(s.curBthDevice, s.bthPorts))
            return;
        IBthManager* manager = AcquireBtManager(/*load=*/true);
        if (!manager)
            return;
        IBthDevice* device = manager->GetDeviceAt(s.bthAddresses[s.curBthDevice], s.bthPorts[s.curBthDevice]);
        if (!device)
            return;
        // Raised before Start, because the new thread may report at once and its first fix would
        // otherwise be dropped. The early returns above leave the flag as it was.
        m_delivering = true;
        m_bthReader.Start(&m_parser, device); // the thread holds its own reference
        // Gives back the reference obtained from GetDeviceAt.
        device->Release();
        break;
    }
    case kGpsSourceSerial:
        if (!ValidIndex(s.curSppDevice, s.sppDrivers) || !ValidIndex(s.curSppDevice, s.sppBaudRates))
            return;
        m_delivering = true;
        m_sppReader.Start(&m_parser, s.sppDrivers[s.curSppDevice], s.sppBaudRates[s.curSppDevice]);
        break;
    case kGpsSourceDriver:
        if (!m_imDrvReader.DriverSupported())
            return;
        m_delivering = true;
        m_imDrvReader.Start(&m_parser);
        break;
    default: // none, TCP/IP (a setting only) and unknown kinds start nothing
        break;
    }
}

// Asks about the threads rather than the reader states, since a thread that overran its stop wait
// can still be using the parser.
bool myGPS::AnyReaderAlive() const
{
    return m_sppReader.ThreadAlive() || m_bthReader.ThreadAlive() || m_imDrvReader.ThreadAlive();
}

bool myGPS::StopReaders(uint32_t waitMs)
{
    // Lowered before the stop requests, so that whatever the readers emit while ending no longer
    // reaches a hook.
    m_delivering = false;
    // All three are asked first, so they end together within the one wait.
    CGpsReaderThread* readers[] = {&m_sppReader, &m_bthReader, &m_imDrvReader};
    const char* names[] = {"serial", "Bluetooth", "driver"};
    for (CGpsReaderThread* reader : readers)
        reader->RequestStop();
    // One deadline for all: if the first reader takes 3200 of 5000 ms, the others share the
    // remaining 1800. The steady clock keeps this right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool allStopped = true;
    for (size_t i = 0; i < 3; i++)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Past the deadline the wait is 0; a negative remainder cast to unsigned would become a
        // very long wait.
        const uint32_t leftMs = left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
        if (!readers[i]->StopWithin(leftMs))
        {
            allStopped = false;
            char line[96];
            std::snprintf(line, sizeof line, "GPS: the %s reader did not stop within %u ms", names[i], waitMs);
            Log::Instance().AddLine(CStrA(line));
            std::fprintf(stderr, "%s\n", line);
        }
    }
    // The driver library goes only once its reader no longer runs in it.
    if (!m_imDrvReader.ThreadAlive() && m_imDrvReader.LibraryLoaded())
        m_imDrvReader.UnloadLibrary();
    return allStopped;
}

// Copies both values under one lock, so a reader thread cannot get a new protocol paired with the
// old speed.
void myGPS::GetWantedProtocol(int& protocol, int& baudRate)
{
    plat::CsLock lock(m_protocolLock);
    protocol = m_wantedProtocol;
    baudRate = m_protocolBaud;
}

void myGPS::SetWantedProtocol(int protocol, int baudRate)
{
    plat::CsLock lock(m_protocolLock);
    m_wantedProtocol = protocol;
    m_protocolBaud = baudRate;
}

// Like the other forwarding methods, runs on the thread that emitted the signal and drops the
// event once the readers are told to stop.
void myGPS::OnParserGlonassFix(const GpsFixEvent& event)
{
    if (Delivering())
        OnGlonassFix(event);
}

void myGPS::OnParserGpsFix(const GpsFixEvent& event)
{
    if (Delivering())
        OnGpsFix(event);
}

void myGPS::OnParserProtocol(int protocol)
{
    if (Delivering())
        OnProtocolDetected(protocol, &m_parser);
}

// When nothing is delivered, stop keeps the value the reader preset, so the reader follows its own
// default.
void myGPS::OnReaderLost(bool& stop)
{
    if (Delivering())
        OnConnectionLost(stop);
}
