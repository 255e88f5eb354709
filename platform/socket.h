// Stream sockets: TCP (gpsd, the command interface) and Bluetooth RFCOMM
// links share one owner of the descriptor with reads and writes that wait at
// most a given time, so no caller blocks longer than it chose.
//
// Here: StreamSocket (reads and writes that wait at most a given time),
// ConnectTcp (numeric hosts and "localhost" only: no name lookup that could
// block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat
{
class StreamSocket
{
public:
    StreamSocket() = default;
    // Takes over a connected stream descriptor (tests use a socketpair end).
    explicit StreamSocket(int fd) : m_fd(fd) {}
    ~StreamSocket() { Close(); }
    StreamSocket(StreamSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    StreamSocket& operator=(StreamSocket&& other) noexcept;
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // Reads what is there within timeoutMs, up to size bytes: the count read,
    // 0 when nothing came in time, -1 when the peer closed or the link failed.
    int Receive(void* buffer, size_t size, uint32_t timeoutMs);
    // Writes the bytes, waiting at most timeoutMs in all; the count written
    // (short on a time-out), or -1 when the link failed.
    int Send(const void* data, size_t size, uint32_t timeoutMs);
    void Close();

private:
    int m_fd = -1;
};

// Connects to a TCP server within timeoutMs. The host is a numeric IPv4 or IPv6
// address or "localhost": names are not looked up, since a name lookup could
// block for longer than any time-out the caller gives.
bool ConnectTcp(const std::string& host, uint16_t port, uint32_t timeoutMs, StreamSocket& out);
}
