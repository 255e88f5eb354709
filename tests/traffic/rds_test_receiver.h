// A serial RDS receiver for tests, on the master side of a pseudo-terminal:
// it sends a scenario's broadcast (tools/rdsgen's scenario text) round and
// round, fast, while the port is set to 19200 baud, answers "TUNE <f>" with
// "F <f>" and "SEEK" with "F 1017", and keeps what it was sent.
#pragma once

#include "tests/support/pseudo_terminal.h"
#include "traffic/rds_broadcast.h"
#include "traffic/rds_groups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The broadcast of a scenario as group text lines.
inline std::vector<std::string> RdsBroadcastLines(const char* scenario)
{
    RdsScenario s;
    std::string error;
    EXPECT_TRUE(ParseRdsScenario(scenario, s, error)) << error;
    std::vector<std::string> lines;
    for (const TimedRdsGroup& g : MakeRdsBroadcast(s))
        lines.push_back(FormatRdsGroup(g.group) + "\n");
    return lines;
}

class RdsTestReceiver
{
public:
    explicit RdsTestReceiver(const char* scenario) : m_lines(RdsBroadcastLines(scenario))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~RdsTestReceiver() { Stop(); }
    RdsTestReceiver(const RdsTestReceiver&) = delete;
    RdsTestReceiver& operator=(const RdsTestReceiver&) = delete;

    const std::string& SlavePath() const { return m_pty.SlavePath(); }
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The receiver goes away: the port fails on the other side.
    void Unplug()
    {
        Stop();
        m_pty.CloseMaster();
    }

private:
    void Run()
    {
        size_t next = 0;
        while (!m_stop)
        {
            const std::string in = m_pty.Receive(5);
            if (!in.empty())
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received += in;
            }
            termios t{};
            if (!m_pty.Settings(t) || cfgetospeed(&t) != B19200 || m_lines.empty())
                continue;
            std::string out;
            if (!in.empty())
            {
                int f = 0;
                if (std::sscanf(in.c_str(), "TUNE %d", &f) == 1)
                    out += "F " + std::to_string(f) + "\n";
                else if (in.rfind("SEEK", 0) == 0)
                    out += "F 1017\n";
            }
            for (int i = 0; i < 8; i++)
            {
                out += m_lines[next];
                next = (next + 1) % m_lines.size();
            }
            m_pty.Send(out, 200);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    PseudoTerminal m_pty;
    std::vector<std::string> m_lines;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_received;
    std::thread m_thread;
};
