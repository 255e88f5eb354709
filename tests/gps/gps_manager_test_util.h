// Fixtures of the source manager tests: a manager whose hooks record what
// reaches them, the "gpsdlg." variables back at their defaults, a Bluetooth
// stack library of the test's own, and a device that keeps talking on a
// pseudo-terminal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gps/gps_manager.h"
#include "platform/sync.h"
#include "tests/gps/reader_test_util.h"
#include "tests/support/pseudo_terminal.h"

class TestGps final : public myGPS
{
public:
    ~TestGps() override { Shutdown(); }

    void OnGlonassFix(const GpsFixEvent&) override {}
    void OnGpsFix(const GpsFixEvent& event) override;
    void OnReserved() override {}
    void OnConnectionCheck(int) override {}
    void OnSearchEvent(int& code) override;
    void OnNoSource() override { noSource++; }
    void OnProtocolDetected(int protocol, CNmeaParser* parser) override;
    void OnConnectionLost(bool& stop) override;

    // Waits up to timeoutMs for the condition (checked under the lock).
    bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs);
    size_t FixCount();

    std::mutex lock;
    std::vector<GpsFixEvent> fixes;
    std::vector<int> protocols;
    std::vector<int> searchCodes;
    int losses = 0;
    std::atomic<int> noSource{0};
    // While set, OnGpsFix waits until it is cleared: a listener that hangs.
    std::atomic<bool> hang{false};
    std::atomic<bool> hanging{false};
    plat::Event searchEnded{/*manualReset=*/false, /*initialState=*/false};

private:
    std::condition_variable m_changed;
};

// The fourteen variables at their defaults, before and after the test.
class ScopedGpsVariables
{
public:
    ScopedGpsVariables() { Reset(); }
    ~ScopedGpsVariables() { Reset(); }
    static void Reset();
};

// A device object with the given identity; connections come from the
// scripted device when one is given, else none opens.
class FakeBthDevice final : public IBthDevice
{
public:
    FakeBthDevice(uint64_t address, int32_t port, const CStr& name, const CStr& service = u"SPP")
        : m_address(address), m_port(port), m_name(name), m_service(service)
    {
    }
    void AddRef() override { m_refs++; }
    void Release() override { m_refs--; }
    int References() const { return m_refs; }
    CStr GetName() override { return m_name; }
    CStr GetServiceName() override { return m_service; }
    uint64_t GetAddress() override { return m_address; }
    int32_t GetPort() override { return m_port; }
    IBthConnection* Connect(IBthCallback*) override { return nullptr; }

private:
    std::atomic<int> m_refs{1};
    uint64_t m_address;
    int32_t m_port;
    CStr m_name;
    CStr m_service;
};

// "buzzintf.dll" (or another stack library name) of the test's own while
// alive: its manager lists the given devices, and GetDeviceAt hands out
// atDevice (with a reference) for any address.
class ScopedFakeStack
{
public:
    explicit ScopedFakeStack(const char* libraryName = kBuzzStackLibrary);
    ~ScopedFakeStack();

    std::vector<IBthDevice*> devices;
    IBthDevice* atDevice = nullptr;
    std::vector<std::pair<uint64_t, int32_t>> askedAt;
    int created = 0;
    int freed = 0;
    int searches = 0;

private:
    std::string m_name;
};

// A device on a pseudo-terminal that sends what next(n) gives every periodMs
// until destroyed.
class PtyTalker
{
public:
    PtyTalker(PseudoTerminal& pty, std::function<std::string(int)> next, uint32_t periodMs);
    ~PtyTalker();

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// One GGA second (the seconds wrap at a minute) for a PtyTalker.
std::string GgaSecond(int n);

// What a receiver sending text at sentBaud looks like to a port reading at
// readBaud: the line's bits sampled at the wrong rate.
std::string AtWrongSpeed(const std::string& text, int sentBaud, int readBaud);
