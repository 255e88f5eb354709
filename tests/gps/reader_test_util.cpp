#include "tests/gps/reader_test_util.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace
{
uint64_t NowMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
}

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
    {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = name;
    termios t{};
    tcgetattr(m_slave, &t);
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_master >= 0)
        close(m_master);
    if (m_slave >= 0)
        close(m_slave);
}

bool PseudoTerminal::Send(const std::string& bytes, uint32_t timeoutMs)
{
    const uint64_t deadline = NowMs() + timeoutMs;
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0)
        {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const uint64_t now = NowMs();
        if (now >= deadline)
            return false;
        pollfd p{m_master, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(std::min<uint64_t>(deadline - now, 50)));
    }
    return true;
}

std::string PseudoTerminal::Receive(uint32_t timeoutMs)
{
    std::string out;
    const uint64_t deadline = NowMs() + timeoutMs;
    for (;;)
    {
        const uint64_t now = NowMs();
        const uint64_t wait = out.empty() ? (now < deadline ? deadline - now : 0) : 100;
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait)) <= 0)
            return out;
        char buffer[1024];
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<size_t>(n));
    }
}

bool PseudoTerminal::Settings(termios& out) const
{
    return tcgetattr(m_slave, &out) == 0;
}

ReaderRecorder::ReaderRecorder(CGpsReaderThread& reader, CNmeaParser& parser)
{
    CSignal::Connect(reader.sigStateChanged, MakeDelegate(this, &ReaderRecorder::OnState));
    CSignal::Connect(parser.sigGpsFix, MakeDelegate(this, &ReaderRecorder::OnFix));
}

bool ReaderRecorder::WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), condition);
}

void ReaderRecorder::Changed()
{
    m_changed.notify_all();
}

void ReaderRecorder::OnState(int state)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        states.push_back(state);
        stateTicks.push_back(plat::TickMs());
    }
    Changed();
}

void ReaderRecorder::OnFix(const GpsFixEvent& event)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        fixes.push_back(event);
        fixTicks.push_back(plat::TickMs());
    }
    Changed();
}

void ReaderRecorder::OnLost(bool& stop)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        losses.push_back(stop);
        lossTicks.push_back(plat::TickMs());
        if (keepGoing)
            stop = false;
    }
    Changed();
}

std::vector<GpsFixEvent> ParseAll(const std::string& bytes, CNmeaParser* parserOut)
{
    CNmeaParser own;
    CNmeaParser& parser = parserOut ? *parserOut : own;
    std::vector<GpsFixEvent> fixes;
    struct Sink : CTrackable
    {
        std::vector<GpsFixEvent>* out;
        void OnFix(const GpsFixEvent& e) { out->push_back(e); }
    } sink;
    sink.out = &fixes;
    CConnectionPtr c = CSignal::Connect(parser.sigGpsFix, MakeDelegate(&sink, &Sink::OnFix));
    parser.ParseBytes(bytes.data(), bytes.size());
    c.Disconnect();
    return fixes;
}

class ScriptedBthDevice::Connection final : public IBthConnection
{
public:
    Connection(ScriptedBthDevice& device, IBthCallback* callback) : m_device(device), m_callback(callback) {}

    void Release() override { delete this; }
    void Service() override
    {
        std::string bytes;
        bool disconnect = false;
        {
            std::lock_guard<std::mutex> guard(m_device.lock);
            m_device.services++;
            if (!m_device.chunks.empty())
            {
                bytes = m_device.chunks.front().bytes;
                m_connected = m_device.chunks.front().connected;
                m_device.chunks.pop_front();
            }
            else
            {
                m_connected = m_device.connectedWhenDone;
                disconnect = m_device.disconnectWhenDone && !m_disconnected;
                m_disconnected = m_disconnected || disconnect;
            }
        }
        m_callback->OnData(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<uint32_t>(bytes.size()));
        if (disconnect)
            m_callback->OnDisconnected();
    }
    bool IsConnected() override { return m_connected; }
    void Write(const uint8_t* bytes, uint32_t count) override
    {
        std::lock_guard<std::mutex> guard(m_device.lock);
        m_device.written.append(reinterpret_cast<const char*>(bytes), count);
    }

private:
    ~Connection() = default;
    ScriptedBthDevice& m_device;
    IBthCallback* m_callback;
    bool m_connected = false;
    bool m_disconnected = false;
};

IBthConnection* ScriptedBthDevice::Connect(IBthCallback* callback)
{
    std::lock_guard<std::mutex> guard(lock);
    connectTicks.push_back(plat::TickMs());
    if (failedConnects > 0)
    {
        failedConnects--;
        return nullptr;
    }
    return new Connection(*this, callback);
}

ScopedDeviceRoot::ScopedDeviceRoot(const std::string& folder) : m_previous(plat::DeviceRoot())
{
    plat::SetDeviceRoot(folder);
}

ScopedDeviceRoot::~ScopedDeviceRoot()
{
    plat::SetDeviceRoot(m_previous);
}

std::string ReadOnlyLog(const std::string& root)
{
    const std::vector<std::string> names = plat::ListDirectory(root + "/NMEA_LOGS");
    if (names.size() != 1)
        return {};
    std::string text;
    plat::ReadWholeFile(root + "/NMEA_LOGS/" + names[0], text, /*maxSize=*/1 << 24);
    return text;
}
