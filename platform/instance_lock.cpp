#include "platform/instance_lock.h"

#include "platform/paths.h"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat
{
namespace
{
bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}
}

InstanceLock::InstanceLock(const std::string& name, const std::string& folder)
{
    std::string dir = folder.empty() ? RuntimeFolder() : folder;
    std::string user = std::to_string(getuid());
    m_lockPath = dir + "/" + name + "-" + user + ".lock";
    m_socketPath = dir + "/" + name + "-" + user + ".sock";
}

InstanceLock::~InstanceLock()
{
    m_stop = true;
    if (m_wakeFds[1] >= 0)
        (void)!write(m_wakeFds[1], "x", 1);
    if (m_listener.joinable())
        m_listener.join();
    for (int fd : m_wakeFds)
    {
        if (fd >= 0)
            close(fd);
    }
    if (m_listenFd >= 0)
    {
        close(m_listenFd);
        unlink(m_socketPath.c_str());
    }
    if (m_fd >= 0)
        close(m_fd);  // releases the lock
}

bool InstanceLock::Acquire()
{
    if (m_fd >= 0)
        return true;
    int fd = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool InstanceLock::Listen(std::function<void()> onRaise)
{
    if (m_fd < 0 || m_listenFd >= 0)
        return false;
    sockaddr_un addr;
    if (!FillAddress(m_socketPath, addr))
        return false;
    unlink(m_socketPath.c_str());  // a stale socket of a dead holder; we hold the lock
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0)
    {
        close(fd);
        return false;
    }
    m_listenFd = fd;
    if (pipe2(m_wakeFds, O_CLOEXEC) != 0)
        m_wakeFds[0] = m_wakeFds[1] = -1;
    m_listener = std::thread([this, onRaise = std::move(onRaise)] {
        while (!m_stop.load())
        {
            // The wake pipe ends the wait at once when the lock goes; the
            // time-out only bounds it should the pipe be missing.
            pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
            if (poll(p, m_wakeFds[0] >= 0 ? 2 : 1, 100) <= 0 || !(p[0].revents & POLLIN))
                continue;
            int c = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            char buf[8] = {};
            ssize_t n = recv(c, buf, sizeof buf - 1, 0);
            if (n == 5 && std::memcmp(buf, "raise", 5) == 0)
            {
                if (onRaise)
                    onRaise();
                (void)send(c, "ok", 2, MSG_NOSIGNAL);
            }
            close(c);
        }
    });
    return true;
}

bool InstanceLock::AskHolderToRaise() const
{
    sockaddr_un addr;
    if (!FillAddress(m_socketPath, addr))
        return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A holder that listens has its window: this start gives way to it even
    // when it is too busy (or stopped) to answer; the answer is waited for a
    // while only so that the window comes up before this start ends.
    bool asked = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, "raise", 5, MSG_NOSIGNAL) == 5)
    {
        asked = true;
        pollfd p{fd, POLLIN, 0};
        char buf[4] = {};
        if (poll(&p, 1, 2000) > 0)
            (void)recv(fd, buf, 2, 0);
    }
    close(fd);
    return asked;
}
}
