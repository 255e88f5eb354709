// gpsfake and the gpsd it starts, for tests that read a real gpsd: logs of
// NMEA replayed on a private port (the system's gpsd, if any, is left alone),
// in a process group of their own that is killed as a whole at the end.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/temp_dir.h"

// The program's path on PATH or in morePath (':'-separated); empty when absent.
std::string FindProgram(const char* name, const char* morePath);
// A TCP port on the loopback that was free a moment ago.
uint16_t FreePort();

class GpsFake
{
public:
    static bool Available();

    // Starts gpsfake on the logs (each played once; gpsfake ends 15 s after
    // the last), cycleSeconds between sentences; true once gpsd answers.
    bool Start(const std::vector<std::string>& logs, double cycleSeconds = 0.1);
    // Kills gpsd without warning, as a crash would.
    bool KillDaemon();
    ~GpsFake();

    uint16_t Port() const { return m_port; }
    std::string Output() const { return m_output.ReadFile("gpsfake.out"); }

private:
    TempDir m_output;
    pid_t m_pid = 0;
    uint16_t m_port = 0;
};

// Points the built-in driver library at a server for one test.
class ScopedGpsdServer
{
public:
    explicit ScopedGpsdServer(uint16_t port);
    ~ScopedGpsdServer();
};
