/*
 * Runs the two threads that serve a listener's connections. The poll thread accepts them, gathers
 * one length-framed message from each and moves the whole message with its socket into a queue.
 * The dispatch thread takes entries out one at a time, calls the handler, sends its reply and
 * closes the socket. The queue and its byte count are shared under m_queueLock; connections still
 * being read belong to the poll thread alone. Stop sets m_stop, wakes and joins both threads, and
 * only then closes the listener and clears the queue.
 */
#include "traffic/command_server.h"

#include <algorithm>
#include <chrono>
#include <list>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Real time: peers do not follow a test's fake clock.
u64 NowMs()
{
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Read at most this much per call, so one fast peer cannot starve the others.
constexpr u32 kReadChunk = 64 * 1024;
} // namespace

struct CCommandServer::Connection
{
    plat::StreamSocket socket;
    CStrA buffer;
    // 0 means not known yet; it cannot be mistaken for a real length, because lengths below 4 are
    // refused.
    u32 expected = 0; // T, once its 4 bytes came
    // Moved forward by each received chunk, so it limits silence, not the total time a message
    // takes.
    u64 deadline = 0;
};

CCommandServer::CCommandServer(Handler handler, const CommandServerLimits& limits)
    : m_handler(std::move(handler)), m_limits(limits)
{
}

CCommandServer::~CCommandServer()
{
    Stop();
}

plat::AcceptResult CTcpCommandListener::Accept(plat::StreamSocket& out, u64& peer, bool& allowed)
{
    peer = 0;
    return m_listener.Accept(out, allowed);
}

bool CCommandServer::Start(u16 port)
{
    if (m_running)
        return false;
    auto tcp = std::make_unique<CTcpCommandListener>();
    if (!tcp->Listen(port))
        return false;
    // Read before the listener is moved away, and stored only after the other Start, which sets
    // m_port to 0.
    const u16 bound = tcp->Port();
    if (!Start(std::move(tcp)))
        return false;
    m_port = bound;
    return true;
}

bool CCommandServer::Start(std::unique_ptr<ICommandListener> listener, AcceptedHook accepted)
{
    if (m_running || !m_wake.IsOpen() || !listener || listener->Fd() < 0)
        return false;
    m_listener = std::move(listener);
    m_accepted = std::move(accepted);
    m_port = 0;
    // Must be cleared before the threads start: after an earlier Stop it is still true and would
    // end both loops at once.
    m_stop = false;
    m_running = true;
    m_dispatchThread.Start([this] { DispatchLoop(); }, "commapi-dispatch");
    m_pollThread.Start([this] { RunServer(); }, "commapi-tcp");
    return true;
}

void CCommandServer::Stop()
{
    if (!m_running)
        return;
    m_stop = true;
    m_wake.Wake();
    {
        // The empty locked section prevents a lost wake-up. The dispatch thread tests m_stop under
        // this lock, so once the lock has been taken here, that thread either sees the flag or is
        // already waiting and gets the notification.
        std::lock_guard<std::mutex> guard(m_queueLock);
    }
    m_queueChanged.notify_all();
    m_pollThread.Join();
    m_dispatchThread.Join();
    m_listener->Close();
    m_listener.reset();
    // The loop may leave on m_stop before draining, and a leftover wake would end the first wait
    // of the next run.
    m_wake.Drain();
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.clear();
        m_queuedBytes = 0;
    }
    m_running = false;
}

void CCommandServer::RunServer()
{
    std::list<Connection> reading;
    size_t readingBytes = 0;
    u64 acceptAgainAt = 0;
    std::vector<int> fds;
    std::vector<uint8_t> ready;
    std::vector<std::list<Connection>::iterator> order;

    // Forgets a connection that is finished, counting its bytes out.
    auto drop = [&](std::list<Connection>::iterator it) {
        readingBytes -= it->buffer.GetLength();
        return reading.erase(it);
    };

    while (!m_stop)
    {
        const u64 now = NowMs();
        const bool accepting = m_listener->Fd() >= 0 && reading.size() < m_limits.maxReading && now >= acceptAgainAt;
        fds.clear();
        order.clear();
        // Slot 0 is the wake-up descriptor, slot 1 the listener, and slot i + 2 belongs to
        // order[i]. The listener keeps its slot as -1 while nothing is accepted, so the numbering
        // holds.
        fds.push_back(m_wake.Fd());
        fds.push_back(accepting ? m_listener->Fd() : -1);
        u64 nextDeadline = acceptAgainAt > now ? acceptAgainAt : now + 60000;
        for (auto it = reading.begin(); it != reading.end(); ++it)
        {
            fds.push_back(it->socket.Fd());
            // List iterators survive push_back and the erasing of other elements, so order stays
            // usable while connections are added and dropped below. A connection accepted in this
            // round is not in order and is first read in the next one.
            order.push_back(it);
            nextDeadline = std::min(nextDeadline, it->deadline);
        }
        const u32 waitMs = nextDeadline > now ? static_cast<u32>(nextDeadline - now) : 0;
        const int r = plat::WaitReadable(fds, ready, waitMs);
        if (r < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // a failed wait: look again
        if (m_stop)
            break;
        if (r > 0 && ready[0])
            m_wake.Drain();

        // New connections, up to the reading limit.
        if (r > 0 && ready[1])
        {
            while (reading.size() < m_limits.maxReading)
            {
                plat::StreamSocket socket;
                bool allowed = false;
                u64 peer = 0;
                const plat::AcceptResult result = m_listener->Accept(socket, peer, allowed);
                if (result == plat::AcceptResult::NoneWaiting)
                    break;
                if (result == plat::AcceptResult::Retry)
                {
                    // The waiting connection keeps the listener readable, so without this pause
                    // the loop would spin.
                    acceptAgainAt = NowMs() + m_limits.acceptRetryMs;
                    break;
                }
                if (result == plat::AcceptResult::Broken)
                {
                    // Only accepting ends here: Fd() is -1 from now on, and the connections
                    // already being read carry on.
                    m_listener->Close();
                    break;
                }
                if (!allowed)
                {
                    m_refused++;
                    continue; // closed without reading
                }
                if (m_accepted)
                    m_accepted(peer);
                Connection c;
                c.socket = std::move(socket);
                c.deadline = NowMs() + m_limits.waitMs;
                reading.push_back(std::move(c));
            }
        }

        // Reads, in the order the connections came.
        for (size_t i = 0; i < order.size(); i++)
        {
            if (r <= 0 || !ready[i + 2])
                continue;
            Connection& c = *order[i];
            // Taken before ReadFrom, which may move the buffer into the queue and so lose the
            // count to subtract.
            const u32 before = c.buffer.GetLength();
            if (!ReadFrom(c))
            {
                // Handed over or closed: its bytes are no longer this loop's.
                readingBytes -= before;
                reading.erase(order[i]);
                continue;
            }
            readingBytes += c.buffer.GetLength() - before;
            if (readingBytes > m_limits.maxBuffered)
            {
                // The connection whose bytes went over the limit is the one that pays. Refuse
                // closes the socket but leaves the buffer, so drop can still count its bytes out.
                Refuse(c);
                drop(order[i]);
            }
        }

        // Connections that stayed silent too long end; nobody else waits.
        const u64 after = NowMs();
        // Runs after the reads, so data that came in this round has already extended its
        // connection's deadline.
        for (auto it = reading.begin(); it != reading.end();)
        {
            if (it->deadline <= after)
            {
                Refuse(*it);
                it = drop(it);
            }
            else
                ++it;
        }
    }
}

bool CCommandServer::ReadFrom(Connection& c)
{
    char chunk[4096];
    for (;;)
    {
        const u32 have = c.buffer.GetLength();
        // Up to the length word, then up to one byte past the announced end,
        // so that bytes beyond it show at once.
        size_t want = have < 4 ? 4 - have : static_cast<size_t>(c.expected) - have + 1;
        // For T = 16, the first read asks for 4 bytes and the next for 16 - 4 + 1 = 13; getting
        // all 13 proves that the peer sent too much.
        want = std::min<size_t>({want, sizeof chunk, kReadChunk});
        const int n = c.socket.Receive(chunk, want, 0);
        if (n == 0)
            return true; // nothing more for now
        if (n < 0)
        {
            Refuse(c); // a disconnect before the message was whole
            return false;
        }
        c.buffer.Append(chunk, static_cast<u32>(n));
        c.deadline = NowMs() + m_limits.waitMs;
        const u32 total = c.buffer.GetLength();
        if (total >= 4 && c.expected == 0)
        {
            const u8* b = c.buffer.GetBytes();
            c.expected = static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
                         static_cast<u32>(b[3]) << 24;
            if (c.expected < 4 || c.expected > m_limits.maxMessage)
            {
                Refuse(c);
                return false;
            }
        }
        // Fewer than 4 bytes so far: the length word itself is still incomplete.
        if (c.expected == 0)
            continue;
        if (total > c.expected)
        {
            Refuse(c); // more than announced
            return false;
        }
        if (total == c.expected)
        {
            // Bytes already waiting past the announced end spoil it too.
            char extra = 0;
            if (c.socket.Receive(&extra, 1, 0) > 0)
            {
                Refuse(c);
                return false;
            }
            HandOver(c);
            return false;
        }
    }
}

// Moves the message to the dispatch thread if both the entry limit and the byte limit allow it. A
// moved socket is no longer open in c, which is how the code after the lock tells success from a
// full queue.
void CCommandServer::HandOver(Connection& c)
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        const size_t bytes = c.buffer.GetLength();
        if (m_queue.size() < m_limits.maxQueued && m_queuedBytes + bytes <= m_limits.maxBuffered)
        {
            m_queuedBytes += bytes;
            m_queue.push_back(Pending{std::move(c.socket), std::move(c.buffer)});
            c.buffer = CStrA();
        }
    }
    if (c.socket.IsOpen())
        Refuse(c); // the queue is full: closed without a reply
    else
        m_queueChanged.notify_one();
}

void CCommandServer::Refuse(Connection& c)
{
    m_refused++;
    c.socket.Close();
}

void CCommandServer::DispatchLoop()
{
    for (;;)
    {
        Pending item;
        {
            std::unique_lock<std::mutex> guard(m_queueLock);
            m_queueChanged.wait(guard, [this] { return m_stop.load() || !m_queue.empty(); });
            // Tested before the queue is looked at, so messages still waiting at Stop are not
            // handled.
            if (m_stop)
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= item.message.GetLength();
        }
        CStrA reply;
        // Called without the lock, so the poll thread can go on queueing while a handler waits.
        m_handler(item.message, reply);
        m_dispatched++;
        if (reply.GetLength() > 0)
            item.socket.Send(reply.GetData(), reply.GetLength(), m_limits.sendMs);
        item.socket.Close();
    }
}
