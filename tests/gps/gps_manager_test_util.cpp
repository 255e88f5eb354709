/*
 * Records what a manager reports, fakes its Bluetooth stack and feeds it serial data. The TestGps
 * hooks store their arguments under one mutex, and the test thread waits in WaitFor or on
 * searchEnded before it looks. The stack's library functions get no argument naming the stack, so
 * g_stack leads them to the live ScopedFakeStack; one can be in use at a time, and it must outlive
 * its managers.
 */
#include "tests/gps/gps_manager_test_util.h"

#include <chrono>

#include <gtest/gtest.h>

#include "platform/library.h"
#include "platform/thread.h"
#include "tests/gps/gps_test_util.h"

void TestGps::OnGpsFix(const GpsFixEvent& event)
{
    // The wait comes before the lock is taken, so the other hooks and FixCount go on working while
    // this one hangs. hanging stays true after hang is cleared.
    if (hang)
    {
        hanging = true;
        while (hang)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        fixes.push_back(event);
    }
    m_changed.notify_all();
}

void TestGps::OnSearchEvent(int& code)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        searchCodes.push_back(code);
    }
    searchEnded.Set();
}

void TestGps::OnProtocolDetected(int protocol, CNmeaParser* parser)
{
    EXPECT_EQ(parser, &Parser());
    std::lock_guard<std::mutex> guard(lock);
    protocols.push_back(protocol);
}

void TestGps::OnConnectionLost(bool&)
{
    std::lock_guard<std::mutex> guard(lock);
    losses++;
}

// The condition runs with lock held and must read the fields directly: calling FixCount from it
// would lock the same mutex twice. Only fixes notify, so a condition on protocols or losses is
// looked at again at the next fix or when the time is up.
bool TestGps::WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), condition);
}

size_t TestGps::FixCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return fixes.size();
}

void ScopedGpsVariables::Reset()
{
    g_gpsDevType.Set(kGpsSourceNone);
    g_gpsAutoDetect.Set(false);
    g_gpsCurBthDevice.Set(0);
    g_gpsBthAddresses.Clear();
    g_gpsBthPorts.Clear();
    g_gpsBthDevices.Clear();
    g_gpsBthServices.Clear();
    g_gpsBthProtocols.Clear();
    g_gpsCurSppDevice.Set(0);
    g_gpsSppBaudRates.Clear();
    g_gpsSppDevices.Clear();
    g_gpsSppDrivers.Clear();
    g_gpsSppProtocols.Clear();
    g_gpsDelinfoHost.Set(kDefaultDelinfoHost);
}

namespace
{
ScopedFakeStack* g_stack = nullptr;

class FakeManager final : public IBthManager
{
public:
    explicit FakeManager(ScopedFakeStack& stack) : m_stack(stack) {}
    // The search thread uses this object, so it has to end before the members go.
    ~FakeManager() { m_search.Join(); }

    void StartSearch() override
    {
        m_search.Join();
        m_stack.searches++;
        m_search.Start([this] {
            // Loaded once, so the pointer tested is the pointer called even if SetListener changes
            // it meanwhile.
            if (IBthManagerListener* listener = m_listener.load())
                listener->OnBtSearchFinished();
        });
    }
    bool IsSearching() override { return m_search.Running(); }
    void ClearResults() override {}
    void WaitSearch() override { m_search.Join(); }
    uint32_t GetDeviceCount() override { return static_cast<uint32_t>(m_stack.devices.size()); }
    IBthDevice* GetDevice(uint32_t index) override
    {
        if (index >= m_stack.devices.size())
            return nullptr;
        // Each call hands out a reference of its own, which the caller has to release.
        m_stack.devices[index]->AddRef();
        return m_stack.devices[index];
    }
    IBthDevice* GetDeviceAt(uint64_t address, int32_t port) override
    {
        m_stack.askedAt.emplace_back(address, port);
        if (m_stack.atDevice)
            m_stack.atDevice->AddRef();
        return m_stack.atDevice;
    }
    void SetListener(IBthManagerListener* listener) override { m_listener = listener; }
    void Destroy() override { ADD_FAILURE() << "a library's manager is freed by its library"; }

private:
    ScopedFakeStack& m_stack;
    std::atomic<IBthManagerListener*> m_listener{nullptr};
    plat::Thread m_search;
};

IBthManager* FakeCreateManager()
{
    g_stack->created++;
    return new FakeManager(*g_stack);
}

void FakeFreeManager(IBthManager* manager)
{
    g_stack->freed++;
    delete static_cast<FakeManager*>(manager);
}
} // namespace

ScopedFakeStack::ScopedFakeStack(const char* libraryName) : m_name(libraryName)
{
    // Set before the library is registered and cleared after it is unregistered, so its functions
    // find a stack whenever they can be looked up.
    g_stack = this;
    plat::RegisterBuiltinLibrary(m_name, {{kBthCreateManagerExport, reinterpret_cast<void*>(&FakeCreateManager)},
                                          {kBthFreeManagerExport, reinterpret_cast<void*>(&FakeFreeManager)}});
}

ScopedFakeStack::~ScopedFakeStack()
{
    plat::UnregisterBuiltinLibrary(m_name);
    g_stack = nullptr;
}

PtyTalker::PtyTalker(PseudoTerminal& pty, std::function<std::string(int)> next, uint32_t periodMs)
{
    m_thread = std::thread([this, &pty, next = std::move(next), periodMs] {
        for (int n = 0; !m_stop; n++)
        {
            pty.Send(next(n), /*timeoutMs=*/100);
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
        }
    });
}

PtyTalker::~PtyTalker()
{
    // Tested once per round, so the join may first wait out a send and a sleep; pty must live
    // until then.
    m_stop = true;
    m_thread.join();
}

std::string GgaSecond(int n)
{
    return GgaSeconds(n % 60, 1);
}

std::string AtWrongSpeed(const std::string& text, int sentBaud, int readBaud)
{
    // The line as the sender drives it, one entry per sender bit: idle high,
    // each byte as a low start bit, eight data bits from the lowest, a high stop bit.
    std::vector<int> line(10, 1);
    for (unsigned char c : text)
    {
        line.push_back(0);
        for (int b = 0; b < 8; b++)
            line.push_back((c >> b) & 1);
        line.push_back(1);
    }
    line.insert(line.end(), 10, 1);
    // The reader waits for a low level, then samples the middle of each of its bits.
    const double ratio = static_cast<double>(sentBaud) / readBaud; // sender bits per reader bit
    std::string out;
    size_t at = 0;
    while (at < line.size())
    {
        if (line[at] == 1)
        {
            at++;
            continue;
        }
        // At equal speeds the samples fall on offsets 1 to 8, the data bits. For "U" (0x55) sent
        // at 9600 and read at 4800 the ratio is 2: the offsets are 3, 5, 7 and so on to 17, all
        // high, and one 0xFF comes out.
        const auto sample = [&](double bit) {
            const size_t i = at + static_cast<size_t>(bit * ratio);
            return i < line.size() ? line[i] : 1;
        };
        int byte = 0;
        for (int b = 0; b < 8; b++)
            byte |= sample(1.5 + b) << b;
        out += static_cast<char>(byte);
        // The stop bit is not tested. The next search may begin inside a sent byte, where a low
        // data bit then passes for a start bit.
        at += static_cast<size_t>(10 * ratio);
    }
    return out;
}
