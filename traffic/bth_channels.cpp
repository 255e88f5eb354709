/*
 * Carries command messages over Bluetooth in two ways: through a socket server and through virtual
 * serial ports. The incoming sides pass each message to their m_onMessage signal with a transport
 * code and a reply string for the handlers to fill. They also record the peer's address in shared
 * atomics, which the outgoing functions read to know whom to call back, so a callback on a new
 * link needs an earlier contact from that side. Channel numbers are cached after the first lookup,
 * and the listener, connector and driver can be replaced through hooks behind one lock.
 */
#include "traffic/bth_channels.h"

#include "core/log.h"
#include "platform/bluetooth.h"
#include "shell/shell_services.h"
#include "traffic/commapi_format.h"
#include "traffic/traffic_client.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// --- channel numbers ---
struct ChannelSetting
{
    const char16_t* key;
    // Used when the setting is missing or outside 1 to 30, the range of RFCOMM channel numbers.
    int fallback;
};
// Indexed by the numeric value of BthChannelKey, so the rows must keep the order of its
// enumerators, and g_channels needs one slot for each row.
constexpr ChannelSetting kChannelSettings[] = {
    {u"bthChannelIn", 20},
    {u"bthChannelOut", 21},
    {u"bthVirtSppChannelIn", 20},
    {u"bthVirtSppChannelOut", 10},
};
// A value of 0 or less means the channel has not been looked up yet.
std::atomic<int> g_channels[4] = {-1, -1, -1, -1};

std::atomic<u64> g_socketPeer{kNoBthSocketPeer};
// Zero stands for no known serial peer.
std::atomic<u64> g_serialPeer{0};
// Not owned; null leaves only the general log.
std::atomic<CTrafficClient*> g_log{nullptr};

std::mutex g_hookLock; // guards the three hooks below
bthChannelIn::ListenerFactory g_listenerFactory;
BthConnector g_connector;
std::shared_ptr<IVirtualSerialDriver> g_driver;

// How long a callback link may take to come up and to take the message.
constexpr u32 kConnectMs = 10000;
constexpr u32 kSendMs = 5000;
// The writer's pauses after writing.
constexpr u32 kSettleMs = 100;
constexpr u32 kSettleMoreMs = 300;

void NetworkLog(const char* text)
{
    LogPrintf("command interface: %s", text);
    // The pointer is loaded once, so a change to null between the test and the call cannot matter.
    // This does not keep the client alive.
    if (CTrafficClient* client = g_log.load())
        client->Log(text);
}

void SleepMs(u32 ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

u32 ReadU32(const u8* b)
{
    return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
           static_cast<u32>(b[3]) << 24;
}

u16 ReadU16(const u8* b)
{
    return static_cast<u16>(b[0] | b[1] << 8);
}

// The RFCOMM server socket as the command server's listener; every paired
// peer is allowed (the link's security asks for pairing).
class CRfcommCommandListener final : public ICommandListener
{
public:
    bool Listen(int channel) { return m_listener.Listen(channel); }
    int Fd() const override { return m_listener.Fd(); }
    plat::AcceptResult Accept(plat::StreamSocket& out, u64& peer, bool& allowed) override
    {
        allowed = true;
        return m_listener.Accept(out, peer);
    }
    void Close() override { m_listener.Close(); }

private:
    plat::RfcommListener m_listener;
};

// Ports over RFCOMM TTYs: the incoming one listens on its channel and binds
// each accepted link to a TTY; an outgoing one is a TTY to the peer.
class CRfcommTtyDriver final : public IVirtualSerialDriver
{
public:
    bool Register(int channel) override
    {
        if (!m_listener.Listen(channel))
            return false;
        // Probe that TTYs can be made here (the capability), so that a system
        // that cannot is reported at once rather than at the first link.
        if (CanMakeTtys())
            return true;
        // The reader does not call Deregister after a failed Register, so the channel must be
        // given back here.
        m_listener.Close();
        return false;
    }

    std::unique_ptr<IVirtualSerialPort> AcceptPort(u32 waitMs) override
    {
        std::vector<int> fds{m_listener.Fd()};
        std::vector<uint8_t> ready;
        // A time-out and an error both end as null, which returns control to the reader's loop so
        // that it can notice a stop request.
        if (plat::WaitReadable(fds, ready, waitMs) <= 0)
            return nullptr;
        plat::StreamSocket link;
        u64 peer = 0;
        if (m_listener.Accept(link, peer) != plat::AcceptResult::Accepted)
            return nullptr;
        const int tty = plat::BindRfcommTty(link);
        if (tty < 0)
            return nullptr;
        // From here the port object owns the TTY number. Its destructor releases it, also when the
        // open failed and null is returned below.
        auto port = std::make_unique<CTtyVirtualSerialPort>(plat::RfcommTtyPath(tty), tty);
        if (!port->IsOpen())
            return nullptr;
        return port;
    }

    void Deregister() override { m_listener.Close(); }

    std::unique_ptr<IVirtualSerialPort> OpenOutgoing(u64 peer, int channel) override
    {
        const int tty = plat::CreateRfcommTty(peer, channel);
        if (tty < 0)
            return nullptr;
        // Opening the TTY makes the link.
        auto port = std::make_unique<CTtyVirtualSerialPort>(plat::RfcommTtyPath(tty), tty);
        if (!port->IsOpen())
            return nullptr;
        return port;
    }

private:
    static bool CanMakeTtys() { return plat::RfcommTtysAllowed(); }

    plat::RfcommListener m_listener;
};

std::shared_ptr<IVirtualSerialDriver> CurrentDriver()
{
    // Creation happens under the lock, so simultaneous first callers share one driver. The
    // returned pointer keeps that driver alive even if the hook is replaced meanwhile.
    std::lock_guard<std::mutex> guard(g_hookLock);
    if (!g_driver)
        g_driver = std::make_shared<CRfcommTtyDriver>();
    return g_driver;
}
} // namespace

int BthChannelNumber(BthChannelKey key)
{
    const size_t i = static_cast<size_t>(key);
    int channel = g_channels[i].load();
    if (channel > 0)
        return channel;
    i32 value = 0;
    channel = kChannelSettings[i].fallback;
    // A value outside the range is ignored rather than clamped: 31 for bthChannelIn gives 20. The
    // result is cached either way, so an edited setting takes effect only after
    // ForgetBthChannelNumbers.
    if (GetAppIniInt(kChannelSettings[i].key, value) && value >= 1 && value <= 30)
        channel = value;
    g_channels[i] = channel;
    return channel;
}

void ForgetBthChannelNumbers()
{
    // Only later lookups are affected; a listener that is already open stays on its channel.
    for (std::atomic<int>& channel : g_channels)
        channel = -1;
}

u64 LastBthSocketPeer()
{
    return g_socketPeer.load();
}

u64 LastBthSerialPeer()
{
    return g_serialPeer.load();
}

void SetBthChannelLog(CTrafficClient* client)
{
    g_log = client;
}

// --- the socket channel ---
bthChannelIn::bthChannelIn()
{
    // A new channel object forgets the peer of an earlier one, so bthChannelOut fails until a
    // device connects again.
    g_socketPeer = kNoBthSocketPeer;
}

bthChannelIn::~bthChannelIn()
{
    Stop();
}

void bthChannelIn::SetListenerFactory(ListenerFactory factory)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_listenerFactory = std::move(factory);
}

bool bthChannelIn::Start()
{
    if (IsRunning())
        return true;
    const int channel = BthChannelNumber(BthChannelKey::In);
    std::unique_ptr<ICommandListener> listener;
    {
        // The factory runs while the lock is held, so it must not call the hook setters or
        // anything else that takes this lock.
        std::lock_guard<std::mutex> guard(g_hookLock);
        if (g_listenerFactory)
            listener = g_listenerFactory(channel);
    }
    // Reached without a factory and also when the factory returned null; both fall back to the
    // real RFCOMM socket.
    if (!listener)
    {
        auto rfcomm = std::make_unique<CRfcommCommandListener>();
        if (rfcomm->Listen(channel))
            listener = std::move(rfcomm);
    }
    if (!listener)
    {
        NetworkLog("bluetooth server: not available");
        return false;
    }
    // The server's handler keeps the address of this member, so the object must stay in place
    // while the server runs. The destructor stops the server before the signal goes away.
    CSignalPtr<void(const CStrA&, const u32&, CStrA&)>* signal = &m_onMessage;
    m_server = std::make_unique<CCommandServer>([signal](const CStrA& message, CStrA& reply) {
        u32 transport = kCommTransportBluetooth;
        CStrA received(message);
        CSignal::EmitThreeArgs(received, transport, reply, *signal);
    });
    // The second callback stores the peer in the global that bthChannelOut reads.
    if (!m_server->Start(std::move(listener), [](u64 peer) { g_socketPeer = peer; }))
    {
        m_server.reset();
        NetworkLog("bluetooth server: not available");
        return false;
    }
    return true;
}

void bthChannelIn::Stop()
{
    if (m_server)
        m_server->Stop();
    m_server.reset();
}

void SetBthConnector(BthConnector connector)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_connector = std::move(connector);
}

// Makes a new connection for each message, to the last peer of the socket server rather than to a
// given address.
bool bthChannelOut(const CStrA& message)
{
    const u64 peer = g_socketPeer.load();
    if (peer == kNoBthSocketPeer)
        return false; // no device has connected yet
    const int channel = BthChannelNumber(BthChannelKey::Out);
    BthConnector connector;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        // Copied under the lock but called outside it, so a connection attempt lasting seconds
        // does not block the hook setters.
        connector = g_connector;
    }
    plat::StreamSocket socket;
    const bool connected = connector ? connector(peer, channel, socket)
                                     : plat::ConnectRfcomm(peer, channel, kConnectMs, socket);
    if (!connected || !socket.IsOpen())
        return false;
    const int sent = socket.Send(message.GetData(), message.GetLength(), kSendMs);
    // A partly sent message counts as failure.
    return sent == static_cast<int>(message.GetLength());
}

// --- the virtual serial channel ---
void SetVirtualSerialDriver(std::shared_ptr<IVirtualSerialDriver> driver)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    // A reader that is already running keeps the driver it took at its start; the new one serves
    // later lookups.
    g_driver = std::move(driver);
}

// Failure leaves the port closed instead of throwing, so callers must test IsOpen. A negative tty
// means there is no RFCOMM TTY to release or to ask for a peer.
CTtyVirtualSerialPort::CTtyVirtualSerialPort(const std::string& path, int tty) : m_tty(tty)
{
    if (!m_port.Open(path))
        return;
    // What waited before the port was ours is dropped.
    m_port.Purge();
    if (!m_port.Setup(57600, /*evenParity=*/true))
    {
        m_port.Close();
        return;
    }
    // The read limits let the reader return to its stop check on a silent link; the write limit
    // bounds each pass of the loop in bthVirtSppChannelOut.
    plat::SerialTimeouts timeouts;
    timeouts.readIntervalMs = 100;
    timeouts.readTotalMs = 500;
    timeouts.writeTotalMs = 500;
    m_port.SetTimeouts(timeouts);
}

CTtyVirtualSerialPort::~CTtyVirtualSerialPort()
{
    // The device is closed before its TTY is released, so the TTY is not taken down while this
    // port still holds it open.
    m_port.Close();
    if (m_tty >= 0)
        plat::ReleaseRfcommTty(m_tty);
}

bool CTtyVirtualSerialPort::PeerAddress(u64& address)
{
    return m_tty >= 0 && plat::RfcommTtyPeer(m_tty, address);
}

bthVirtSppChannelIn::bthVirtSppChannelIn()
{
    g_serialPeer = 0;
}

bthVirtSppChannelIn::~bthVirtSppChannelIn()
{
    Stop();
}

void bthVirtSppChannelIn::Start()
{
    if (m_thread.Running())
        return;
    m_thread.Start([this] { Run(); }, "commapi-spp");
}

void bthVirtSppChannelIn::Stop()
{
    // Run looks at the request between accept waits and between reads, so the thread ends only
    // after the current wait, read or dispatch returns.
    m_thread.RequestStop();
    if (!m_thread.Join(kStopWaitMs))
    {
        // Never killed: a dispatch may still wait for the main thread.
        NetworkLog("virtual serial reader: not ended within 2000 ms, waiting");
        m_thread.Join();
    }
}

void bthVirtSppChannelIn::Run()
{
    // Held for the whole run, so Register and Deregister reach the same driver even when the hook
    // changes in between.
    const std::shared_ptr<IVirtualSerialDriver> driver = CurrentDriver();
    if (!driver->Register(BthChannelNumber(BthChannelKey::VirtSppIn)))
    {
        NetworkLog("virtual serial port: not available");
        return;
    }
    std::vector<u8> buffer(kReadBufferSize);
    while (!m_thread.StopRequested())
    {
        std::unique_ptr<IVirtualSerialPort> port = driver->AcceptPort(kAcceptWaitMs);
        if (!port)
            continue;
        // Each link starts with an empty stream, so half a message from a broken link is never
        // joined to bytes of the next one.
        CStrA stream; // bytes not yet taken as a message
        while (!m_thread.StopRequested())
        {
            const int n = port->Read(buffer.data(), kReadBufferSize);
            if (n < 0)
                break; // the link is gone: wait for the next one
            if (n > 0)
            {
                // An empty stream means a new message is starting. The peer is noted before the
                // dispatch, so a handler can already call back to it.
                if (stream.GetLength() == 0)
                {
                    u64 peer = 0;
                    if (port->PeerAddress(peer))
                        g_serialPeer = peer;
                }
                stream.Append(reinterpret_cast<const char*>(buffer.data()), static_cast<u32>(n));
                TakeMessages(stream, *port);
            }
            m_thread.SleepOrStop(stream.GetLength() > 0 ? kCollectPauseMs : kLoopPauseMs);
        }
    }
    driver->Deregister();
}

void bthVirtSppChannelIn::TakeMessages(CStrA& stream, IVirtualSerialPort& port)
{
    u32 start = 0; // the front of the stream not yet taken or dropped
    for (;;)
    {
        const u32 have = stream.GetLength() - start;
        const u8* b = stream.GetBytes() + start;
        // A header that cannot start a message loses its first byte, until a
        // plausible one is at the front.
        bool plausible = true;
        u32 total = 0;
        // The total length is checked as soon as its four bytes are there. The upper bound keeps a
        // damaged length from making the reader wait for bytes that will not come.
        if (have >= 4)
        {
            total = ReadU32(b);
            plausible = total >= kCommHeaderSize && total <= kMaxMessage;
        }
        if (plausible && have >= 8)
            plausible = ReadU16(b + kCommOffsetVersion) == kCommVersion &&
                        ReadU16(b + kCommOffsetHeaderSize) == kCommHeaderSize;
        if (!plausible)
        {
            // Moving one byte at a time finds the next header after noise: if three stray bytes
            // each fail the checks, start advances by three and the message is then read whole.
            start++;
            continue;
        }
        // With fewer than 4 bytes total is still 0, so the test against 8 is what ends the loop.
        // An incomplete message stays in the stream for the next read.
        if (have < 8 || have < total)
            break;
        CStrA message = stream.Mid(start, total);
        start += total;
        CStrA reply;
        u32 transport = kCommTransportSerial;
        CSignal::EmitThreeArgs(message, transport, reply, m_onMessage);
        // The reply goes back over the port the message came from, and an empty one sends nothing.
        if (reply.GetLength() > 0)
            bthVirtSppChannelOut(reply, &port);
    }
    // The taken front is cut off once at the end, not after each message.
    if (start > 0)
        stream = stream.Mid(start);
}

bool bthVirtSppChannelOut(const CStrA& message, IVirtualSerialPort* port)
{
    // Owns a port opened just for this message and closes it on return, after the pauses below. A
    // port passed in by the caller stays open.
    std::unique_ptr<IVirtualSerialPort> own;
    if (!port)
    {
        const u64 peer = g_serialPeer.load();
        if (peer == 0)
            return false;
        own = CurrentDriver()->OpenOutgoing(peer, BthChannelNumber(BthChannelKey::VirtSppOut));
        if (!own)
            return false;
        port = own.get();
    }
    const char* data = message.GetData();
    const u32 size = message.GetLength();
    // Each write waits up to the port's write time-out for room; one that
    // wrote nothing in that time ends the writing.
    u32 done = 0;
    // Writes may be partial: 300 bytes accepted as 200 and then 100 take two passes. An empty
    // message skips the loop and counts as sent.
    while (done < size)
    {
        const int n = port->Write(data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<u32>(n);
    }
    // Let the bytes leave before the port may be closed.
    SleepMs(kSettleMs);
    SleepMs(kSettleMoreMs);
    return done == size;
}
