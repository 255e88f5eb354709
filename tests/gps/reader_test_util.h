// Fixtures of the GPS reader tests: a recorder of what a reader and its parser emit
// (on the reader's thread), and a scripted Bluetooth device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/signal.h"
#include "core/trackable.h"
#include "gps/bth_stack.h"
#include "gps/gps_reader_thread.h"
#include "gps/nmea_parser.h"
#include "tests/support/pseudo_terminal.h"

// Everything a reader and its parser emit, kept under a lock, with waits.
class ReaderRecorder : public CTrackable
{
public:
    ReaderRecorder(CGpsReaderThread& reader, CNmeaParser& parser);

    // Waits up to timeoutMs for the condition (checked under the lock).
    bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs);
    // Waits up to timeoutMs for the thread to end (state back to stopped).
    bool WaitUntilEnded(uint32_t timeoutMs);

    std::mutex lock;
    std::vector<int> states;
    std::vector<uint32_t> stateTicks; // plat::TickMs at each state
    std::vector<GpsFixEvent> fixes;
    std::vector<uint32_t> fixTicks;  // plat::TickMs at each fix
    std::vector<bool> losses;        // stop as each loss report came (left so unless keepGoing)
    std::vector<uint32_t> lossTicks; // plat::TickMs at each loss report
    std::vector<uint32_t> badDataTicks; // plat::TickMs at each sigBadData
    bool keepGoing = false;          // clear stop in loss reports

private:
    void OnState(int state);
    void OnFix(const GpsFixEvent& event);
    void OnLost(bool& stop);
    void OnBadData();
    void Changed();

    std::condition_variable m_changed;
};

// GGA sentences of `count` seconds in a row from 12:00:<first>, moving north a
// little each second. A fix goes out once its second is over, so n seconds
// release at least n - 1 fixes.
std::string GgaSeconds(int first, int count);

// The fixes a parser (parserOut, or a fresh one) releases from the bytes, fed at once.
std::vector<GpsFixEvent> ParseAll(const std::string& bytes, CNmeaParser* parserOut = nullptr);

// A Bluetooth device whose connection plays a script: connect fails a number
// of times, then every Service call hands over the next chunk (none when the
// script is done) and reports the link up or down as the script says.
class ScriptedBthDevice final : public IBthDevice
{
public:
    struct Chunk
    {
        std::string bytes;
        bool connected = true;
    };

    int failedConnects = 0;           // connect attempts that fail first
    std::deque<Chunk> chunks;         // one per Service call
    bool connectedWhenDone = true;    // the link after the script
    std::string written;              // what the reader wrote
    std::vector<uint32_t> connectTicks;
    int services = 0;
    bool disconnectWhenDone = false;  // report OnDisconnected once the script ends

    void AddRef() override { m_refs++; }
    void Release() override { m_refs--; }
    int References() const { return m_refs; }
    CStr GetName() override { return u"Scripted receiver"; }
    CStr GetServiceName() override { return u"Serial Port"; }
    uint64_t GetAddress() override { return 0x0011223344AAull; }
    int32_t GetPort() override { return 1; }
    IBthConnection* Connect(IBthCallback* callback) override;

    std::mutex lock; // guards everything above against the test thread

private:
    class Connection;
    std::atomic<int> m_refs{1};
};

// The device root (and so the program folder the readers use) moved to a
// folder for one test.
class ScopedDeviceRoot
{
public:
    explicit ScopedDeviceRoot(const std::string& folder);
    ~ScopedDeviceRoot();
    ScopedDeviceRoot(const ScopedDeviceRoot&) = delete;
    ScopedDeviceRoot& operator=(const ScopedDeviceRoot&) = delete;

private:
    std::string m_previous;
};

// The one log file in "<root>/NMEA_LOGS" (empty when there is not exactly one).
std::string ReadOnlyLog(const std::string& root);
