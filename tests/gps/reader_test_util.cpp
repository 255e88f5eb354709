/*
 * Feeds GPS readers and parsers known input and collects what they emit, so tests can wait for
 * results and compare them. The recorder's slots run on the emitting thread: each stores its event
 * and tick under one lock, then wakes the test thread waiting on a condition. The scripted
 * Bluetooth device hands its queued chunks to the reader's callback, one per Service call, and
 * stores what is written back. The other helpers build sentences, parse bytes directly as a
 * baseline, and redirect the device root.
 */
#include "tests/gps/reader_test_util.h"

#include <atomic>

#include <chrono>

#include "platform/clock.h"
#include "tests/gps/gps_test_util.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

ReaderRecorder::ReaderRecorder(CGpsReaderThread& reader, CNmeaParser& parser)
{
    CSignal::Connect(reader.sigStateChanged, MakeDelegate(this, &ReaderRecorder::OnState));
    CSignal::Connect(parser.sigGpsFix, MakeDelegate(this, &ReaderRecorder::OnFix));
    CSignal::Connect(reader.sigConnectionLost, MakeDelegate(this, &ReaderRecorder::OnLost));
    CSignal::Connect(parser.sigBadData, MakeDelegate(this, &ReaderRecorder::OnBadData));
}

void ReaderRecorder::OnBadData()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        badDataTicks.push_back(plat::TickMs());
    }
    Changed();
}

std::string GgaSeconds(int first, int count)
{
    std::string out;
    for (int s = first; s < first + count; s++)
    {
        char body[96];
        // The second also drives the latitude: second 0 gives 120000.000 and 4854.2500, second 1
        // gives 120001.000 and 4854.2501. Keep first + count at 60 or less, because the minute
        // never advances.
        std::snprintf(body, sizeof body, "GPGGA,1200%02d.000,4854.%04d,N,00219.9816,E,1,05,1.7,124.4,M,47.3,M,,0000",
                      s, 2500 + s);
        out += Sentence(body);
    }
    return out;
}

bool ReaderRecorder::WaitUntilEnded(uint32_t timeoutMs)
{
    // An empty list means no state has arrived yet, and back() on it would be undefined.
    return WaitFor([this] { return !states.empty() && states.back() == GPS_READER_STOPPED; }, timeoutMs);
}

bool ReaderRecorder::WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // The condition runs with the lock held, so it may read the recorded lists directly but must
    // not take the lock again.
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
        // Pushed under the same lock as the state, so a waiter finds equal indexes in both lists.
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
        // Recorded before keepGoing can clear it, so the list keeps the value the reader sent.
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
    // A caller's parser brings its own settings, such as a requested protocol, and keeps its final
    // state for later checks.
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
    // The caller's parser can outlive sink and fixes, so the slot goes first.
    c.Disconnect();
    return fixes;
}

class ScriptedBthDevice::Connection final : public IBthConnection
{
public:
    Connection(ScriptedBthDevice& device, IBthCallback* callback) : m_device(device), m_callback(callback) {}

    void AddRef() override { m_refs++; }
    void Release() override
    {
        // The count starts at one for the caller of Connect; the last Release deletes the object.
        if (--m_refs == 0)
            delete this;
    }
    void Service() override
    {
        std::string bytes;
        bool disconnect = false;
        {
            // The lock covers only the script step. The callbacks run after it is released, since
            // a Write made from one takes the same mutex.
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
                // m_disconnected limits the report to one per connection, however often Service
                // runs afterwards.
                disconnect = m_device.disconnectWhenDone && !m_disconnected;
                m_disconnected = m_disconnected || disconnect;
            }
        }
        // Once the script is done, this still runs with a count of zero.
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
    std::atomic<int> m_refs{1};
};

IBthConnection* ScriptedBthDevice::Connect(IBthCallback* callback)
{
    std::lock_guard<std::mutex> guard(lock);
    connectTicks.push_back(plat::TickMs());
    // With failedConnects at 2, two calls return null and the third connects; all three leave a
    // tick.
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
