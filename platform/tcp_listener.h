// Serving TCP on this machine only: a listening socket bound to the loopback
// address 127.0.0.1 (never another interface), accepting without waiting; a
// wake-up descriptor that another thread sets to end a poll loop's wait; and
// a wait for the first readable descriptor of a set. For servers whose peers
// are programs on the same device (the command interface).
#pragma once

#include "platform/socket.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat
{
// What taking a waiting connection from a listening socket gave.
enum class AcceptResult
{
    Accepted,   // out holds the connection
    NoneWaiting,
    Retry,      // descriptors or memory ran short, or the peer gave up: try again later
    Broken,     // the listening socket itself failed
};

// accept4 on a non-blocking listening socket, the new descriptor
// non-blocking; errors sorted into the results above. fd is the connection
// when Accepted.
AcceptResult AcceptWaiting(int listenFd, sockaddr* peer, socklen_t* length, int& fd);

class TcpListener
{
public:
    TcpListener() = default;
    ~TcpListener() { Close(); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds 127.0.0.1:port (0 takes a free port) and listens. False when the
    // socket cannot be made, bound or put to listening.
    bool Listen(uint16_t port);
    // The port bound (the one chosen for port 0); 0 when not listening.
    uint16_t Port() const { return m_port; }
    int Fd() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

    using AcceptResult = plat::AcceptResult;
    // Takes one waiting connection without waiting. peerLoopback tells
    // whether the peer's address lies in 127.0.0.0/8.
    AcceptResult Accept(StreamSocket& out, bool& peerLoopback);
    void Close();

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A descriptor that becomes readable when Wake is called (from any thread)
// and stays so until Drain.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Wake();
    void Drain();

private:
    int m_fd = -1;
};

// Waits up to timeoutMs until one of the descriptors is readable (or hung
// up, or failed: the next read tells). ready[i] is set for each such one.
// The count of ready descriptors, 0 on time-out, -1 when the wait failed.
// Negative descriptors are skipped.
int WaitReadable(const std::vector<int>& fds, std::vector<uint8_t>& ready, uint32_t timeoutMs);

// The number of descriptors the process has open (tests of servers that
// must give back what they took).
int CountOpenDescriptors();
}
