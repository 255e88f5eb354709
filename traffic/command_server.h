// The stream transports of the command interface. The connection loop is
// one for every transport: a listener (ICommandListener) gives connections
// and their peers' addresses, and the loop reads, answers and closes them as
// below. The TCP server listens on 127.0.0.1; the Bluetooth socket channel
// (traffic/bth_channels.h) serves RFCOMM links through the same loop.
//
// The loop takes one length-framed message per connection (its first u32, little-
// endian, is the total length T), hands each complete message to a handler
// and sends the handler's reply back on the same connection before closing
// it.
//
// A poll loop accepts and reads up to kMaxReading connections side by side,
// each with its own 5-second wait for data; a message is complete when
// exactly T bytes came (more, a first length below 4 bytes, a length above
// kMaxMessage, silence or a disconnect close the connection without a reply).
// Complete messages go in arrival order to one dispatch thread, so a handler
// that waits (a message box) holds later messages back without stopping the
// accepting, reading and timing out of others. Peers outside 127.0.0.0/8
// (a TCP listener's refusal) are closed without reading. Stop wakes the loop through a descriptor and
// joins both threads.
//
// Threads: the poll thread and the dispatch thread; Start, Stop and Port
// belong to the owner's thread. The handler runs on the dispatch thread.
//
// Here: CCommandServer: one poll loop (listening socket, a wake-up descriptor,
// up to 64 connections read side by side, 5 s of silence ends one connection),
// one dispatch thread taking complete messages in arrival order (a waiting
// message box holds later messages, not the reading). One message per
// connection: exactly T bytes (the first u32) are dispatched; more, T < 4, T >
// 1 MiB, a disconnect or silence close it without reply; at most 256 complete
// messages wait and 16 MiB are held; peers outside 127.0.0.0/8 are closed
// unread; accept failures from lack of descriptors are retried after 100 ms;
// replies are sent whole within 5 s.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "platform/tcp_listener.h"
#include "platform/thread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Where a server's connections come from.
class ICommandListener
{
public:
    virtual ~ICommandListener() = default;
    // The descriptor that is readable while connections wait; -1 once closed.
    virtual int Fd() const = 0;
    // Takes one waiting connection without waiting. allowed false: the peer
    // is closed unread; peer: its address as the transport writes it.
    virtual plat::AcceptResult Accept(plat::StreamSocket& out, u64& peer, bool& allowed) = 0;
    virtual void Close() = 0;
};

// TCP on 127.0.0.1: peers outside 127.0.0.0/8 are not allowed.
class CTcpCommandListener final : public ICommandListener
{
public:
    bool Listen(u16 port) { return m_listener.Listen(port); }
    u16 Port() const { return m_listener.Port(); }
    int Fd() const override { return m_listener.Fd(); }
    plat::AcceptResult Accept(plat::StreamSocket& out, u64& peer, bool& allowed) override;
    void Close() override { m_listener.Close(); }

private:
    plat::TcpListener m_listener;
};

struct CommandServerLimits
{
    u32 maxReading = 64;              // connections read at once
    u32 maxQueued = 256;              // complete messages waiting for the handler
    size_t maxBuffered = 16u << 20;   // bytes held across all connections
    u32 maxMessage = 1u << 20;        // a larger announced length is refused
    u32 waitMs = 5000;                // silence that ends a connection
    u32 sendMs = 5000;                // a reply must be sent within this
    u32 acceptRetryMs = 100;          // pause after an accept that ran short of resources
};

class CCommandServer
{
public:
    // message: exactly the received bytes; reply: empty on entry, sent when
    // the handler leaves it non-empty.
    using Handler = std::function<void(const CStrA& message, CStrA& reply)>;

    explicit CCommandServer(Handler handler, const CommandServerLimits& limits = {});
    ~CCommandServer();
    CCommandServer(const CCommandServer&) = delete;
    CCommandServer& operator=(const CCommandServer&) = delete;

    // Told each allowed peer's address on the poll thread, before its
    // message is read.
    using AcceptedHook = std::function<void(u64 peer)>;

    // Listens on 127.0.0.1:port (0: a free port) and starts both threads.
    // False when the port cannot be bound or the server already runs.
    bool Start(u16 port);
    // Serves the listener's connections (it listens already).
    bool Start(std::unique_ptr<ICommandListener> listener, AcceptedHook accepted = {});
    // Ends both threads; messages not yet handled are dropped unanswered.
    // The handler must return in time (the owner ends its waits first).
    void Stop();
    bool IsRunning() const { return m_running; }
    // The port listened on; 0 when not running.
    u16 Port() const { return m_running ? m_port : 0; }

    // Counters for tests and benchmarks.
    u64 DispatchedCount() const { return m_dispatched.load(); }
    u64 RefusedCount() const { return m_refused.load(); }

private:
    struct Connection;
    struct Pending
    {
        plat::StreamSocket socket;
        CStrA message;
    };

    void RunServer();
    void DispatchLoop();
    // Reads what the connection has; false when it is finished (handed over or closed).
    bool ReadFrom(Connection& c);
    void HandOver(Connection& c);
    void Refuse(Connection& c);

    Handler m_handler;
    CommandServerLimits m_limits;
    std::unique_ptr<ICommandListener> m_listener;
    AcceptedHook m_accepted;
    u16 m_port = 0;
    plat::WakeSignal m_wake;
    plat::Thread m_pollThread;
    plat::Thread m_dispatchThread;
    std::atomic<bool> m_stop{false};
    bool m_running = false;

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<Pending> m_queue;
    size_t m_queuedBytes = 0; // guarded by m_queueLock
    std::atomic<u64> m_dispatched{0};
    std::atomic<u64> m_refused{0};
};
