/*
 * Runs gpsfake as a child process that feeds recorded logs to a gpsd on a free loopback port.
 * Start picks the port, spawns gpsfake in its own process group and probes until something accepts
 * a connection. KillDaemon ends only the gpsd below it, while the destructor kills the whole
 * group. ScopedGpsdServer separately points the client library at such a port.
 */
#include "tests/support/gps_fake.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/gpsd_client.h"
#include "platform/socket.h"

extern char** environ;

std::string FindProgram(const char* name, const char* morePath)
{
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // The folders of PATH come first, so morePath only matters for a program not found there.
    path += std::string(":") + morePath;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':'))
    {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, so the port is not reserved; 0 means that no port was obtained.
uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

bool GpsFake::Available()
{
    return !FindProgram("gpsfake", "/usr/bin").empty() && !FindProgram("gpsd", "/usr/sbin:/sbin").empty();
}

bool GpsFake::Start(const std::vector<std::string>& logs, double cycleSeconds)
{
    m_port = FreePort();
    const std::string program = FindProgram("gpsfake", "/usr/bin");
    // gpsfake looks for gpsd along GPSD_HOME, which may not be on PATH.
    const std::string daemon = FindProgram("gpsd", "/usr/sbin:/sbin");
    // Keeps the folder only: "/usr/sbin/gpsd" gives "/usr/sbin".
    std::vector<std::string> env = {"GPSD_HOME=" + daemon.substr(0, daemon.rfind('/'))};
    for (char** e = environ; *e; e++)
        env.push_back(*e);
    // Each log plays once (-1) and gpsfake ends 15 s after it (-W), so nothing is
    // left running even when a test run is killed.
    std::vector<std::string> args = {program, "-q", "-1", "-W", "15", "-P", std::to_string(m_port),
                                     "-c", std::to_string(cycleSeconds)};
    args.insert(args.end(), logs.begin(), logs.end());

    // These pointers lead into the strings of args and env, which must stay unchanged until
    // posix_spawn has returned. Both arrays need the closing null.
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_output.Path("gpsfake.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error follows standard output into the same file, so this must come after the open.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group whose id is its own pid; the destructor
    // relies on that.
    posix_spawnattr_setpgroup(&attr, 0);
    const int r = posix_spawn(&m_pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (r != 0)
        return false;
    // Ready once gpsd answers on the port.
    for (int i = 0; i < 100; i++)
    {
        plat::StreamSocket probe;
        if (plat::ConnectTcp("127.0.0.1", m_port, 200, probe))
            return true;
        usleep(100 * 1000);
    }
    return false;
}

// Goes through the direct children of gpsfake that /proc lists and picks them by command name.
// True means that a signal was sent, not that the process has already gone.
bool GpsFake::KillDaemon()
{
    std::ifstream children("/proc/" + std::to_string(m_pid) + "/task/" + std::to_string(m_pid) + "/children");
    pid_t child = 0;
    bool killed = false;
    while (children >> child)
    {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        comm >> name;
        if (name == "gpsd")
            killed = kill(child, SIGKILL) == 0 || killed;
    }
    return killed;
}

GpsFake::~GpsFake()
{
    // Without a started child the pid is 0, and kill(0) would hit the test's own process group.
    if (m_pid > 0)
    {
        kill(-m_pid, SIGKILL);
        // Collects the killed child so that it does not stay behind as a zombie.
        waitpid(m_pid, nullptr, 0);
    }
}

ScopedGpsdServer::ScopedGpsdServer(uint16_t port)
{
    plat::SetGpsdServer("127.0.0.1", port);
}

// Goes back to gpsd's standard port, not to the server set before, so nested objects would not
// restore the outer one.
ScopedGpsdServer::~ScopedGpsdServer()
{
    plat::SetGpsdServer("127.0.0.1", 2947);
}
