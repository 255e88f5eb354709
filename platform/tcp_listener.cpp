/*
 * Serves loopback TCP to a poll loop: a listening socket, an eventfd that another thread writes to
 * end the wait, and a poll wrapper over a set of descriptors. A loop can hand the listener's and
 * the wake signal's descriptors to WaitReadable, then call Accept or Drain for the ones marked
 * ready. The descriptors made here are non-blocking, so an Accept or Drain with nothing pending
 * returns at once instead of stalling the loop.
 */
#include "platform/tcp_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat
{
bool TcpListener::Listen(uint16_t port)
{
    // Closing first allows Listen on a listener that is already open; if a later step fails, it
    // stays closed with port 0.
    Close();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    // Without this, a restarted program could fail to bind while connections of its previous run
    // linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // getsockname overwrites addr with the bound address, which is how port 0 turns into the port
    // the kernel chose.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    {
        close(fd);
        return false;
    }
    m_fd = fd;
    m_port = ntohs(addr.sin_port);
    return true;
}

AcceptResult AcceptWaiting(int listenFd, sockaddr* peer, socklen_t* length, int& fd)
{
    fd = -1;
    if (listenFd < 0)
        return AcceptResult::Broken;
    // accept4 uses *length for both input and output, so the buffer's size is kept here and put
    // back before each try.
    const socklen_t room = length ? *length : 0;
    for (;;)
    {
        if (length)
            *length = room;
        fd = accept4(listenFd, peer, length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return AcceptResult::Accepted;
        switch (errno)
        {
        case EINTR:
            continue;
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        // Where both names have one value, as on Linux, a second case label would not compile.
        case EWOULDBLOCK:
#endif
            return AcceptResult::NoneWaiting;
        case EBADF:
        case EINVAL:
        case ENOTSOCK:
        case EOPNOTSUPP:
        case EFAULT:
            return AcceptResult::Broken;
        default:
            // EMFILE, ENFILE, ENOBUFS, ENOMEM, ECONNABORTED, EPROTO, EPERM and
            // network errors of the pending connection pass.
            return AcceptResult::Retry;
        }
    }
}

TcpListener::AcceptResult TcpListener::Accept(StreamSocket& out, bool& peerLoopback)
{
    peerLoopback = false;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = -1;
    const AcceptResult result = AcceptWaiting(m_fd, reinterpret_cast<sockaddr*>(&peer), &length, fd);
    if (result != AcceptResult::Accepted)
        return result;
    if (peer.ss_family == AF_INET)
    {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        peerLoopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    // Turns off Nagle's algorithm, so small writes go out without waiting for earlier ones to be
    // acknowledged.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = StreamSocket(fd);
    return AcceptResult::Accepted;
}

void TcpListener::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    // Makes a second Close, such as the destructor's, do nothing; the old number may by then
    // belong to another descriptor.
    m_fd = -1;
    m_port = 0;
}

WakeSignal::WakeSignal() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal()
{
    if (m_fd >= 0)
        close(m_fd);
}

void WakeSignal::Wake()
{
    // An eventfd takes 8-byte writes and adds them to its counter, so several Wakes before a Drain
    // merge into one.
    const uint64_t one = 1;
    if (m_fd >= 0)
    {
        const ssize_t n = write(m_fd, &one, sizeof one);
        (void)n; // a full counter is already readable
    }
}

void WakeSignal::Drain()
{
    uint64_t value = 0;
    if (m_fd >= 0)
    {
        // One read fetches the counter and zeroes it, however many Wakes came before; with none
        // pending it fails at once.
        const ssize_t n = read(m_fd, &value, sizeof value);
        (void)n;
    }
}

int WaitReadable(const std::vector<int>& fds, std::vector<uint8_t>& ready, uint32_t timeoutMs)
{
    std::vector<pollfd> polls(fds.size());
    for (size_t i = 0; i < fds.size(); i++)
        polls[i] = pollfd{fds[i], POLLIN, 0};
    ready.assign(fds.size(), 0);
    // poll takes a signed time-out, so values above 0x7FFFFFFF become -1, an endless wait.
    const int timeout = timeoutMs > 0x7FFFFFFFu ? -1 : static_cast<int>(timeoutMs);
    int r = 0;
    do
        r = poll(polls.data(), polls.size(), timeout);
    while (r < 0 && errno == EINTR);
    if (r <= 0)
        return r;
    int count = 0;
    for (size_t i = 0; i < polls.size(); i++)
    {
        // poll reports hang-ups and errors even though only POLLIN was asked for, hence the test
        // for any bit.
        if (polls[i].fd >= 0 && polls[i].revents != 0)
        {
            ready[i] = 1;
            count++;
        }
    }
    return count;
}

int CountOpenDescriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
    {
        // Skips "." and ".."; the other entries are descriptor numbers.
        if (entry->d_name[0] != '.')
            count++;
    }
    closedir(dir);
    return count - 1; // the directory's own descriptor
}
}
