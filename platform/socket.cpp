/*
 * Gives stream sockets bounded waits by pairing a monotonic clock with poll. Receive, Send and
 * ConnectWithin wait through WaitFd, which turns its milliseconds into a deadline; Send also keeps
 * one deadline of its own across several waits. ConnectTcp builds the address, connects a
 * non-blocking socket and moves it into the caller's StreamSocket only on success.
 */
#include "platform/socket.h"

#include "platform/fd_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace plat
{
uint64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t MsUntil(uint64_t deadlineMs)
{
    // The comparison comes first because the unsigned difference would wrap to a huge wait once
    // the deadline has passed.
    const uint64_t now = MonotonicMs();
    return now >= deadlineMs ? 0 : static_cast<uint32_t>(deadlineMs - now);
}

int WaitFd(int fd, short events, uint32_t timeoutMs)
{
    // The deadline is fixed once, so a poll restarted after a signal waits only for the time left.
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    for (;;)
    {
        pollfd p{fd, events, 0};
        const uint32_t left = MsUntil(deadline);
        const int r = poll(&p, 1, static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left));
        // Hang-ups and errors count as ready too: the caller's recv, send or SO_ERROR check then
        // reports them.
        if (r > 0)
            return (p.revents & POLLNVAL) ? -1 : 1;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

bool ConnectWithin(int fd, const sockaddr* addr, socklen_t length, uint32_t timeoutMs)
{
    if (connect(fd, addr, length) == 0)
        return true;
    // The descriptor must be non-blocking, or connect itself could outlast the time-out. It
    // becomes writable when the attempt ends, whether it succeeded or failed, so SO_ERROR has to
    // tell which.
    if (errno != EINPROGRESS || WaitFd(fd, POLLOUT, timeoutMs) <= 0)
        return false;
    int error = 0;
    socklen_t len = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

StreamSocket& StreamSocket::operator=(StreamSocket&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void StreamSocket::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

int StreamSocket::Receive(void* buffer, size_t size, uint32_t timeoutMs)
{
    if (m_fd < 0)
        return -1;
    // recv may return 0 for an empty buffer too, which would look like a closed peer below.
    if (size == 0)
        return 0;
    const int ready = WaitFd(m_fd, POLLIN, timeoutMs);
    if (ready <= 0)
        return ready;
    for (;;)
    {
        const ssize_t n = recv(m_fd, buffer, size, MSG_DONTWAIT);
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return -1; // the peer closed
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

int StreamSocket::Send(const void* data, size_t size, uint32_t timeoutMs)
{
    if (m_fd < 0)
        return -1;
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size)
    {
        // Sending comes before waiting, so a time-out of 0 still writes what fits. MSG_NOSIGNAL
        // makes a closed peer an error return instead of a SIGPIPE.
        const ssize_t n = send(m_fd, p + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
        {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return done > 0 ? static_cast<int>(done) : -1;
        if (WaitFd(m_fd, POLLOUT, MsUntil(deadline)) <= 0)
            break;
    }
    return static_cast<int>(done);
}

bool ConnectTcp(const std::string& host, uint16_t port, uint32_t timeoutMs, StreamSocket& out)
{
    out.Close();
    sockaddr_storage addr{};
    socklen_t addrLen = 0;
    const std::string numeric = host == "localhost" ? "127.0.0.1" : host;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (inet_pton(AF_INET, numeric.c_str(), &v4->sin_addr) == 1)
    {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        addrLen = sizeof(sockaddr_in);
    }
    else if (inet_pton(AF_INET6, numeric.c_str(), &v6->sin6_addr) == 1)
    {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        addrLen = sizeof(sockaddr_in6);
    }
    else
        return false;

    const int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // From here s owns the descriptor, so a failed connect closes it on return, and out stays
    // closed.
    StreamSocket s(fd);
    if (!ConnectWithin(fd, reinterpret_cast<sockaddr*>(&addr), addrLen, timeoutMs))
        return false;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = std::move(s);
    return true;
}
}
