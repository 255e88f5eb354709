// The GPS source manager: owns the connection to the receiver. It holds the
// stream parser, one reader per connection kind (serial port, Bluetooth,
// driver library), the settings record mirrored in the "gpsdlg." variables
// (gps/gps_settings.h) and the Bluetooth stack manager, decides which reader
// runs, and runs the device searches that rebuild the settings' device lists.
//
// Everything the parser, the readers and the Bluetooth stack report goes to
// the eight hooks, which the application implements in its subclass:
//
//     class CAppGpsListener : public myGPS
//     {
//         ~CAppGpsListener() override { Shutdown(); }   // before the hooks go
//         void OnGpsFix(const GpsFixEvent& event) override;  // reader thread
//         ...
//     };
//
// The hooks run on the threads named beside them; a subclass's destructor
// calls Shutdown first, since a reader or a search may call a hook until then.
// Every other operation belongs to the main thread.
//
// Here: owns the parser and the three readers, the GpsSettings record mirrored
// in the fourteen "gpsdlg." variables, and the Bluetooth stack manager; passes
// fixes, protocol, connection losses and search ends to eight pure virtual
// hooks that the application's subclass implements (its destructor calls
// Shutdown first). ApplySettings restarts the reader only when the connection
// changed; EnsureReaderRunning (the tick) starts the chosen kind's stopped
// reader; SelectSource/ScanBluetoothDevices run device searches (sigSettings,
// sigProbeStarted/Finished). Source kind 3 (TCP/IP) is a setting only: no
// reader. Searches: the record is rebuilt for the searched kind only, from
// what is there now, keeping the user's speed, protocol and choice of entries
// found again; the other kind's list, the variables and the typed TCP/IP host
// stay until the dialog applies the record. With "gpsdlg.autoDetect" the
// candidates are probed (CGpsDetectThread) and only those that speak are kept.
// Stopping: StopReaders asks all three readers, waits kStopWaitMs (5 s) for
// them in all, reports one that did not stop (log line, false) and leaves it
// running; no reader starts and no hook hears of a reader until it has ended.
// The driver library is unloaded only after its reader ended.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <set>

#include "core/signal.h"
#include "core/trackable.h"
#include "gps/bth_reader.h"
#include "gps/bth_stack.h"
#include "gps/gps_settings.h"
#include "gps/imdrv_reader.h"
#include "gps/nmea_parser.h"
#include "gps/spp_reader.h"
#include "platform/library.h"
#include "platform/sync.h"

class myGPS : public IBthManagerListener, public virtual CTrackable
{
public:
    // How long StopReaders waits for the readers together: longer than the
    // longest single call a reader makes (a Bluetooth connection attempt).
    static constexpr uint32_t kStopWaitMs = 5000;

    myGPS();
    virtual ~myGPS();
    myGPS(const myGPS&) = delete;
    myGPS& operator=(const myGPS&) = delete;

    // The hooks.
    virtual void OnGlonassFix(const GpsFixEvent& event) = 0; // reader thread
    virtual void OnGpsFix(const GpsFixEvent& event) = 0;     // reader thread
    virtual void OnReserved() = 0;                           // never called here
    virtual void OnConnectionCheck(int value) = 0;           // never called here
    // A device search has ended (code 1), on the Bluetooth stack's search
    // thread; the application completes it on the main thread with
    // ScanBluetoothDevices.
    virtual void OnSearchEvent(int& code) = 0;
    // RestartReader with no source selected; main thread.
    virtual void OnNoSource() = 0;
    // The receiver's protocol (1 NMEA, 2 SiRF binary) was recognised by the
    // parser, which can be asked to switch it; reader thread.
    virtual void OnProtocolDetected(int protocol, CNmeaParser* parser) = 0;
    // A reader lost its source; stop comes preset by the reader (true from the
    // serial and Bluetooth readers, false from the driver reader, which goes
    // on whatever the answer); reader thread.
    virtual void OnConnectionLost(bool& stop) = 0;

    // The record from the variables (all but searching).
    void SnapshotSettings();
    // The record into the variables; only values that differ are set, and so notified.
    void StoreSettings();
    // Takes the new record, stores it, and restarts the reader when the
    // connection changed (another kind, device, port or speed).
    void ApplySettings(const GpsSettings& settings);
    // Stops the readers and starts the selected kind's, or calls OnNoSource.
    void RestartReader();
    // Starts the selected kind's reader when it is not running (none while a
    // search runs); stops nothing. The tick calls it.
    void EnsureReaderRunning();
    // Stops the three readers, waiting at most waitMs for them in all. False
    // when a reader did not stop in time: it is reported, left running (never
    // killed) and delivers nothing more; no reader starts until it has ended.
    // Nothing reaches the fix hooks once it returns true.
    bool StopReaders(uint32_t waitMs = kStopWaitMs);
    // What a subclass's destructor calls first: stops the readers, lets go of
    // the Bluetooth stack manager (waiting for its search), and calls no hook
    // from then on.
    void Shutdown();

    // Device searches (gps/device_search.cpp).
    // Starts a search for the source kind: a Bluetooth device search whose end
    // comes through OnSearchEvent (kinds 0, 1, 2, 4), or only sigSettings for
    // the TCP/IP source. The variables and the user's device lists stay as
    // they are until the dialog applies the result.
    void SelectSource(int kind);
    // Completes a search on the main thread: rebuilds the searched kind's
    // lists from what is there, keeping the user's speeds, protocols and
    // choice for entries found again; probes them first when "gpsdlg.autoDetect"
    // is on. Clears searching and emits sigSettings.
    void ScanBluetoothDevices();
    // The Bluetooth stack manager, made on first use: "buzzintf.dll" first;
    // for the Bluetooth source "wbthintf.dll" (or none); for the other kinds
    // the built-in one. load lets it load the stack libraries.
    IBthManager* AcquireBtManager(bool load);
    // Destroys the manager and unloads the stack libraries; nothing without one.
    void ReleaseBtManager();
    void StartWinsock();
    // Keeps the candidates on which the receiver detection recognised a
    // protocol; the number left in both lists.
    int ProbeDevices(std::list<ComPortEntry>& ports, std::list<IBthDevice*>& devices);
    void OnBtSearchFinished() override;

    // The settings record, for the dialogs to read and copy.
    const GpsSettings& Settings() const { return m_settings; }
    int SearchKind() const { return m_searchKind; }
    bool WinsockStarted() const { return m_winsockStarted; }

    CNmeaParser& Parser() { return m_parser; }
    CGpsSppReader& SppReader() { return m_sppReader; }
    CGpsBthReader& BthReader() { return m_bthReader; }
    CGpsImDrvReader& ImDrvReader() { return m_imDrvReader; }
    const CGpsSppReader& SppReader() const { return m_sppReader; }
    const CGpsBthReader& BthReader() const { return m_bthReader; }
    const CGpsImDrvReader& ImDrvReader() const { return m_imDrvReader; }

    // The protocol the application wants from the receiver and the speed of a
    // switch request; read on reader threads.
    void GetWantedProtocol(int& protocol, int& baudRate);
    void SetWantedProtocol(int protocol, int baudRate);

    CSignalPtr<void(GpsSettings&)> sigSettings; // main thread
    CSignalPtr<void(bool)> sigProbeStarted;     // true: Bluetooth devices, false: serial ports
    CSignalPtr<void()> sigProbeFinished;

private:
    // The stack libraries and the manager one of them (or the program) made.
    struct StackLibrary
    {
        plat::Library library;
        bool tried = false;
        BthCreateManagerFn create = nullptr;
        BthFreeManagerFn free = nullptr;
    };
    struct BtStackState
    {
        IBthManager* manager = nullptr;
        BthFreeManagerFn managerFree = nullptr; // null: the built-in manager (Destroy)
        StackLibrary buzz;
        StackLibrary wbth;
        int buzzProvides = -1; // whether "buzzintf.dll" gives a manager: -1 not known yet
    };

    // Starts the selected kind's reader (the checks both start paths share).
    void StartSelectedReader();
    bool AnyReaderAlive() const;
    static void TryStackLibrary(StackLibrary& stack, const char* name);
    IBthManager* TakeManager(IBthManager* manager, BthFreeManagerFn free);

    // What the parser and the readers emit, passed to the hooks while the
    // readers are meant to deliver.
    bool Delivering() const { return m_delivering.load() && !m_closed.load(); }
    void OnParserGlonassFix(const GpsFixEvent& event);
    void OnParserGpsFix(const GpsFixEvent& event);
    void OnParserProtocol(int protocol);
    void OnReaderLost(bool& stop);

    // The detection's finds, on its thread.
    void OnProbePortFound(const CStr& port);
    void OnProbeDeviceFound(IBthDevice* device);

    CNmeaParser m_parser;
    CGpsSppReader m_sppReader;
    CGpsBthReader m_bthReader;
    CGpsImDrvReader m_imDrvReader;
    int m_searchKind = kGpsSourceNone;
    GpsSettings m_settings;
    int m_wantedProtocol = 1;
    int m_protocolBaud = 4800;
    plat::CriticalSection m_protocolLock; // guards the two above
    bool m_winsockStarted = false;
    BtStackState m_stack;

    std::atomic<bool> m_delivering{false};
    std::atomic<bool> m_closed{false};

    std::mutex m_probeLock; // guards the two below, filled on the detection's thread
    std::set<CStr> m_probePorts;
    std::map<IBthDevice*, bool> m_probeDevices;
};
