// Start-up of the program on the default data kit: velquor is started
// headless for one frame, as a separate process, the way a user starts it.
// Start-up runs the whole sequence (splash, packs, configuration, dialog
// set-up, the kit's two real map data sets), then the first frame shows the
// main menu and the process ends.
//
// Goals: the first frame of the main menu within 300 ms of the process
// start, and a peak memory (resident set) below 48 MB. The time measured runs
// from the spawn to the end of the process, so it also holds the shut-down:
// it bounds the time to the first frame from above. Beside it, the process's
// own CPU time and callgrind's instruction count of one such run, for a
// machine whose timings are noisy (under callgrind the splash, which repaints
// at most every 25 ms of real time, repaints more often, so the count is
// high rather than low).
//
// BM_StartToFirstFrameInWindow is the same start in a real window, on a
// virtual X server (Xvfb) that the benchmark starts for itself with a session
// bus (dbus-daemon) as a desktop has, and
// BM_StartToFirstMapFrameInWindow the window's start to the first map frame:
// the window's start-up has the same goals. BM_StartToFirstFrameInstructions
// and BM_StartToFirstFrameInWindowInstructions give callgrind's counts of the
// two starts to the main menu (all threads). Every run has a runtime folder
// of its own (the single-instance lock).
#include "bench/temp_dir.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
constexpr double kGoalMs = 300;
constexpr double kGoalPeakMb = 48;

std::string Velquor()
{
    return std::string(VQ_BINARY_DIR) + "/app/velquor";
}

// The data kit, made once with this build's tools. The runs also get a
// runtime folder of their own: the single-instance lock lives there, and a
// velquor that another user of the machine runs would otherwise make every
// start measured here end at once as "another instance".
const std::string& Kit()
{
    static BenchTempDir dir;
    static const std::string kit = [] {
        mkdir(dir.Path("runtime").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.Path("runtime").c_str(), 1);
        const std::string command = std::string(VQ_SOURCE_DIR) + "/scripts/make_kit " + VQ_BINARY_DIR + " " +
                                    dir.Path("kit") + " > /dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? dir.Path("kit") : std::string();
    }();
    return kit;
}

struct Run
{
    bool ok = false;
    double ms = 0;
    double cpuMs = 0; // user and system time of the process
    double peakMb = 0;
};

// Runs the program (or valgrind with it) and waits for it.
Run Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::vector<std::string> OneFrame()
{
    // A device whose language is chosen: the start goes on to the map.
    return {Velquor(), "--root", Kit(), "--headless", "--frames", "1", "--set", "langID=9"};
}

// Runs the start once unmeasured (the first start on a fresh kit chooses
// the language; the runs measured start as every later one does), then
// measures each iteration: time, CPU time and the peak memory.
void MeasureStarts(benchmark::State& state, const std::vector<std::string>& args)
{
    Spawn(args);
    double peak = 0;
    double total = 0;
    double cpu = 0;
    for (auto _ : state)
    {
        const Run run = Spawn(args);
        if (!run.ok)
        {
            state.SkipWithError("velquor failed");
            return;
        }
        state.SetIterationTime(run.ms / 1000.0);
        total += run.ms;
        cpu += run.cpuMs;
        peak = std::max(peak, run.peakMb);
    }
    state.counters["peak_MB"] = peak;
    state.counters["goal_peak_MB"] = kGoalPeakMb;
    state.counters["goal_ms"] = kGoalMs;
    state.counters["mean_ms"] = total / static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}

void BM_StartToFirstFrame(benchmark::State& state)
{
    if (Kit().empty())
    {
        state.SkipWithError("scripts/make_kit failed");
        return;
    }
    MeasureStarts(state, OneFrame());
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same start to the first frame of the navigation screen: the main
// menu's back runs in the first frame, which then draws the map at the
// language's country (no saved camera), beside the figure to the main menu
// above.
void BM_StartToFirstMapFrame(benchmark::State& state)
{
    if (Kit().empty())
    {
        state.SkipWithError("scripts/make_kit failed");
        return;
    }
    std::vector<std::string> args = OneFrame();
    for (const char* a : {"--set", "navdlg.camPos=", "--command", "CloseDialog"})
        args.push_back(a);
    MeasureStarts(state, args);
}
BENCHMARK(BM_StartToFirstMapFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A virtual X server on a free display number, ended with the object.
class VirtualScreen
{
public:
    VirtualScreen()
    {
        for (int n = 90; n < 200 && m_pid == 0; n++)
        {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (access(lock.c_str(), F_OK) == 0)
                continue;
            const std::string display = ":" + std::to_string(n);
            std::vector<std::string> args = {"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0)
                return;
            // The server is ready once its socket is there.
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (access(socket.c_str(), F_OK) != 0)
            {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                continue;
            }
            m_pid = pid;
            m_display = display;
        }
    }
    ~VirtualScreen()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// A session message bus as a desktop has one, when the environment names
// none: without it SDL's input-method set-up has D-Bus try to start one
// (dbus-launch, looked for along PATH), which no desktop session does.
class SessionBus
{
public:
    SessionBus()
    {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            return;
        const std::string address = "unix:path=" + m_dir.Path("bus");
        std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         "--address=" + address};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return;
        for (int i = 0; i < 100 && access(m_dir.Path("bus").c_str(), F_OK) != 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_pid = pid;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBus()
    {
        if (m_pid <= 0)
            return;
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

private:
    BenchTempDir m_dir;
    pid_t m_pid = 0;
};

// The window's environment (a virtual X server, its DISPLAY, no dummy video
// driver, a session bus) while the object lives; the old one comes back
// after.
class WindowEnvironment
{
public:
    WindowEnvironment()
    {
        if (m_screen.Display().empty())
            return;
        Save("DISPLAY", m_display, m_hadDisplay);
        Save("SDL_VIDEODRIVER", m_driver, m_hadDriver);
        setenv("DISPLAY", m_screen.Display().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
    }
    ~WindowEnvironment()
    {
        if (m_screen.Display().empty())
            return;
        Restore("DISPLAY", m_display, m_hadDisplay);
        Restore("SDL_VIDEODRIVER", m_driver, m_hadDriver);
    }
    bool Ready() const { return !m_screen.Display().empty(); }

private:
    static void Save(const char* name, std::string& value, bool& had)
    {
        const char* old = std::getenv(name);
        had = old != nullptr;
        value = old ? old : "";
    }
    static void Restore(const char* name, const std::string& value, bool had)
    {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }

    VirtualScreen m_screen;
    SessionBus m_bus;
    std::string m_display;
    std::string m_driver;
    bool m_hadDisplay = false;
    bool m_hadDriver = false;
};

std::vector<std::string> OneFrameInWindow(const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args = {Velquor(), "--root", Kit(), "--frames", "1", "--audio", "none", "--set", "langID=9"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The window's start to the first frame: of the main menu, or with extra
// arguments that close it, of the map.
void MeasureStartsInWindow(benchmark::State& state, const std::vector<std::string>& extra)
{
    if (Kit().empty())
    {
        state.SkipWithError("scripts/make_kit failed");
        return;
    }
    WindowEnvironment window;
    if (!window.Ready())
    {
        state.SkipWithError("no virtual X server (is xvfb installed?)");
        return;
    }
    const std::vector<std::string> args = OneFrameInWindow(extra);
    Spawn(args);
    double peak = 0;
    double total = 0;
    double cpu = 0;
    for (auto _ : state)
    {
        const Run run = Spawn(args);
        if (!run.ok)
        {
            state.SkipWithError("velquor failed in the window");
            return;
        }
        state.SetIterationTime(run.ms / 1000.0);
        total += run.ms;
        cpu += run.cpuMs;
        peak = std::max(peak, run.peakMb);
    }
    state.counters["peak_MB"] = peak;
    state.counters["goal_peak_MB"] = kGoalPeakMb;
    state.counters["goal_ms"] = kGoalMs;
    state.counters["mean_ms"] = total / static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}

void BM_StartToFirstFrameInWindow(benchmark::State& state)
{
    MeasureStartsInWindow(state, {});
}
BENCHMARK(BM_StartToFirstFrameInWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The window's start to the first frame of the navigation screen, as
// BM_StartToFirstMapFrame does it headless.
void BM_StartToFirstMapFrameInWindow(benchmark::State& state)
{
    MeasureStartsInWindow(state, {"--set", "navdlg.camPos=", "--command", "CloseDialog"});
}
BENCHMARK(BM_StartToFirstMapFrameInWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Callgrind's instruction count of one run of the program (0 when valgrind
// did not run). The count covers the main thread and the threads the program
// starts, SDL's loading on its own thread included.
uint64_t CountInstructions(const std::vector<std::string>& run)
{
    BenchTempDir dir;
    const std::string out = dir.Path("callgrind.out");
    std::vector<std::string> args = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out};
    args.insert(args.end(), run.begin(), run.end());
    if (!Spawn(args).ok)
        return 0;
    uint64_t instructions = 0;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
    {
        for (const char* key : {"totals: ", "summary: "})
        {
            if (line.rfind(key, 0) == 0)
                instructions = std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
        }
    }
    return instructions;
}

void ReportInstructions(benchmark::State& state, const std::vector<std::string>& args)
{
    uint64_t instructions = 0;
    for (auto _ : state)
        instructions = CountInstructions(args);
    if (instructions == 0)
    {
        state.SkipWithError("callgrind did not run (is valgrind installed?)");
        return;
    }
    state.counters["instructions"] = static_cast<double>(instructions);
}

void BM_StartToFirstFrameInstructions(benchmark::State& state)
{
    if (Kit().empty())
    {
        state.SkipWithError("scripts/make_kit failed");
        return;
    }
    ReportInstructions(state, OneFrame());
}
BENCHMARK(BM_StartToFirstFrameInstructions)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same count for the window's start to the main menu.
void BM_StartToFirstFrameInWindowInstructions(benchmark::State& state)
{
    if (Kit().empty())
    {
        state.SkipWithError("scripts/make_kit failed");
        return;
    }
    WindowEnvironment window;
    if (!window.Ready())
    {
        state.SkipWithError("no virtual X server (is xvfb installed?)");
        return;
    }
    ReportInstructions(state, OneFrameInWindow());
}
BENCHMARK(BM_StartToFirstFrameInWindowInstructions)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
