// A pseudo-terminal pair standing for a device on a serial port: the code
// under test opens the slave by its path; the test is the device on the
// master side. The slave stays open here too, so the code may close and
// reopen it, and it starts in raw mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <termios.h>

class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return m_master >= 0; }
    const std::string& SlavePath() const { return m_slavePath; }
    // Sends bytes as the device, waiting while the other side drains them;
    // false when they could not all be sent within timeoutMs.
    bool Send(const std::string& bytes, uint32_t timeoutMs = 20000);
    // What the other side wrote to the device within timeoutMs (all of it that
    // came until a quiet 100 ms after the first byte).
    std::string Receive(uint32_t timeoutMs);
    // The port's settings as the other side left them.
    bool Settings(termios& out) const;
    // A Send on another thread gives up at its next wait (false); for a
    // device thread that must end before the master goes (CloseMaster).
    void AbortSend() { m_abortSend = true; }
    // The device goes away: reads on the slave fail from now on. No Send may
    // be running.
    void CloseMaster();

private:
    std::atomic<bool> m_abortSend{false};
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

