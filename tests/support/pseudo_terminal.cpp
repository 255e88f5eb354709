/*
 * Opens a pseudo terminal pair and plays the far end of a serial line: Send and Receive work on
 * the master, while the code under test can open the slave by its path. Both calls wait with poll
 * against a steady clock. The object keeps its own slave descriptor open, so the master sees no
 * hangup when another user of the slave closes it.
 */
#include "tests/support/pseudo_terminal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace
{
uint64_t NowMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
} // namespace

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
    // Raw mode passes bytes unchanged; with echo on, Receive would get back what Send wrote.
    tcgetattr(m_slave, &t);
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
    // A full buffer then makes write fail with EAGAIN instead of blocking past the deadline.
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
        if (now >= deadline || m_abortSend)
            return false;
        pollfd p{m_master, POLLOUT, 0};
        // Waits at most 50 ms at a time, so m_abortSend is looked at again even when much of the
        // timeout is left.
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
        // The timeout limits only the wait for the first bytes; after that, 100 ms of silence ends
        // the reply. With a timeout of 500, bytes at 300 and 350 ms return at about 450.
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


void PseudoTerminal::CloseMaster()
{
    if (m_master >= 0)
        close(m_master);
    // Keeps the destructor from closing the same descriptor number again.
    m_master = -1;
}
