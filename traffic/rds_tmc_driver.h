// CRdsTmcDriver: the program's side of the RDS-TMC receiver library
// "rdstmc.dll" (rds_library.h). It loads the library by name and resolves its
// thirteen functions, registers a hidden window (a message target on the main
// queue) to which the library posts its notifications, polls the library
// once a second from a main timer, opens it on a port and baud rate, tunes
// the radio when the library is ready, keeps the receiver's state, frequency,
// station, radiotext, time, TMC health and service provider, and tells its
// owner through eleven hooks what changed and which messages were added,
// updated or removed. Main thread only.
//
// States: 0 off, 1 starting (opened, not yet ready), 2 lost (the next tick
// re-initialises), 3 closing (a close waits for the start to finish),
// 4 running.
//
// Here: CRdsTmcDriver (rds_tmc_driver.*): state 0 off / 1 starting / 2 lost /
// 3 closing / 4 running, frequency, station, station name, radiotext, RDS time
// (7 words), RDS and TMC health, service provider, message count; eleven
// RdsTmcHook hooks (state, frequency, RDS health, station, name, radiotext,
// time, provider, message added / updated / removed with the handle);
// ReadMessage gives the 164-byte TmcMessageRecord (tmc_format.h). Tuner lines
// to serial receivers: "TUNE <f>", "SEEK", "CMD <hex> <f>". the driver refuses
// a library that lacks an entry point ("entry point missing: <name>"); a close
// while the library starts waits at most kRdsTmcCloseWaitMs (3000 ms); the
// library's hidden window is a plat::MessageTarget on the main queue (the
// frame dispatches it), its poll a 1000 ms main timer. Data from ports and
// files is untrusted: lines and texts are bounded. the driver, its hooks and
// the window belong to the main thread; the library's reader thread feeds the
// decoder under the library's lock and posts to the window; Uninit and ReInit
// stop it within kRdsReaderStopMs, report one that does not end and never kill
// it.
#pragma once

#include "platform/library.h"
#include "platform/message_target.h"
#include "traffic/rds_library.h"
#include "traffic/tmc_format.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// One notification hook; an empty hook is skipped. The argument points to
// the message handle for hooks 8 to 10, null for the others.
struct RdsTmcHook
{
    std::function<void(const uint32_t* handle)> call;

    void Run(const uint32_t* handle = nullptr) const
    {
        if (call)
            call(handle);
    }
};

enum RdsTmcHookIndex
{
    kHookStateChanged = 0,
    kHookFrequency = 1,
    kHookRdsHealth = 2,
    kHookStation = 3,
    kHookStationName = 4,
    kHookRadiotext = 5,
    kHookTime = 6,
    kHookProvider = 7,
    kHookMessageAdded = 8,
    kHookMessageUpdated = 9,
    kHookMessageRemoved = 10,
    kRdsTmcHookCount = 11,
};

enum : int32_t
{
    kRdsTmcOff = 0,
    kRdsTmcStarting = 1,
    kRdsTmcLost = 2,
    kRdsTmcClosing = 3,
    kRdsTmcRunning = 4,
};

// Tuner command for each tuner mode (0..10; any other mode: 0).
int32_t RdsTmcTunerCommand(int32_t mode);

constexpr uint32_t kRdsTmcTimerMs = 1000;
// The longest a close waits for a library that is still starting.
constexpr uint32_t kRdsTmcCloseWaitMs = 3000;

class CRdsTmcDriver
{
public:
    CRdsTmcDriver() = default;
    ~CRdsTmcDriver();
    CRdsTmcDriver(const CRdsTmcDriver&) = delete;
    CRdsTmcDriver& operator=(const CRdsTmcDriver&) = delete;

    bool Open();
    bool Close();
    void Stop();
    void ReadMessage(uint32_t handle, TmcMessageRecord& out);
    // Sends a tuner command through the library; false when it is not loaded
    // or refuses.
    bool ControlTuner(int32_t command, int32_t frequency);
    void OpenLog(bool enable, const std::string& path);
    void Log(const std::string& text);
    // A message of the hidden window.
    void HandleMessage(uint32_t message, uint64_t detail, int64_t value);
    // The timer's poll.
    void OnTimer();

    // The queue the hidden window is registered on; the main frame's queue
    // in the program, the test's own otherwise. Set before Open.
    void SetMessageQueue(plat::MessageQueue* queue) { m_queue = queue; }
    uint32_t WindowId() const { return m_window.Id(); }
    bool LibraryLoaded() const { return m_library.IsLoaded(); }
    bool HasTimer() const { return m_timer != 0; }

    // Fields, in the order of the library driver's description.
    std::array<RdsTmcHook, kRdsTmcHookCount> hooks;
    std::string logPath;
    int32_t logOn = 0;
    int32_t port = 1;
    int32_t baudRate = 38400;
    int32_t state = kRdsTmcOff;
    int32_t tunerMode = 0;
    int32_t frequency = 1000;
    int32_t frequencyDetail = 1;
    int32_t rdsHealth = 0;
    uint32_t station = 0;
    std::u16string stationName;
    std::u16string radiotext;
    std::array<uint16_t, 7> rdsTime{};
    int32_t tmcHealth = 0;
    int32_t providerA = 0;
    int32_t providerB = 0;
    std::u16string providerName;
    int32_t messageCount = 0;

private:
    struct EntryPoints
    {
        RdsTmcInitV4Fn initV4 = nullptr;
        RdsTmcCallFn reInit = nullptr;
        RdsTmcCallFn uninit = nullptr;
        RdsTmcControlTunerFn controlTuner = nullptr;
        RdsTmcGetRdsStationFn getRdsStation = nullptr;
        RdsTmcCallFn getRdsHealth = nullptr;
        RdsTmcGetRadiotextFn getRadiotext = nullptr;
        RdsTmcGetRdsTimeFn getRdsTime = nullptr;
        RdsTmcCallFn getNextTmcHandle = nullptr;
        RdsTmcReadTmcDataFn readTmcData = nullptr;
        RdsTmcCallFn clearTmc = nullptr;
        RdsTmcGetSvcProviderFn getSvcProvider = nullptr;
        RdsTmcCallFn getTmcHealth = nullptr;
    };

    bool ResolveEntryPoints();
    bool CreateHiddenWindow();
    void DestroyHiddenWindow();
    void ClearStation();
    void ClearProvider();
    bool TimeSet() const { return rdsTime[1] != 0; }

    plat::Library m_library;
    EntryPoints m_fn;
    plat::MessageTarget m_window;
    plat::MessageQueue* m_queue = nullptr;
    uint32_t m_timer = 0;
};
