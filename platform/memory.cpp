#include "platform/memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace plat
{
namespace
{
std::atomic<uint64_t> g_fakeAvailable{0};
std::atomic<uint64_t> g_fakeAvailableVirtual{0};

// The kB value of a "Key: 1234 kB" line of a /proc file's text, in bytes; 0 when
// the key is missing or its value unreadable.
uint64_t KbFieldOf(std::string_view text, std::string_view key)
{
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':')
        {
            size_t i = key.size() + 1;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                i++;
            uint64_t value = 0;
            for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++)
            {
                // Saturates instead of wrapping on a damaged line.
                const uint64_t digit = static_cast<uint64_t>(line[i] - '0');
                value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
            }
            return value > UINT64_MAX / 1024 ? UINT64_MAX : value * 1024;
        }
        at = end + 1;
    }
    return 0;
}

// The whole of a small /proc file read at once from an open descriptor
// (offset 0), as text; false when nothing could be read.
bool ReadProcText(int fd, char (&text)[8192])
{
    const ssize_t n = fd >= 0 ? pread(fd, text, sizeof text - 1, 0) : -1;
    if (n <= 0)
        return false;
    text[n] = '\0';
    return true;
}

// The kB field of a /proc file, in bytes; 0 when the file or the key is
// missing.
uint64_t ReadKbField(const char* file, const char* key)
{
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    char text[8192];
    const bool read = ReadProcText(fd, text);
    if (fd >= 0)
        close(fd);
    return read ? KbFieldOf(text, key) : 0;
}

// /proc/meminfo stays open: the routing worker asks for the available memory
// at every calculation and after every cell load, and opening the file costs
// more than the kernel's answer.
uint64_t ReadMeminfo(const char* key)
{
    static const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    char text[8192];
    return ReadProcText(fd, text) ? KbFieldOf(text, key) : 0;
}
}

uint64_t AvailableMemoryBytes()
{
    if (const uint64_t fake = g_fakeAvailable.load())
        return fake;
    // The steady clock, not TickMs: a test's fixed clock would keep one
    // reading for good.
    static std::atomic<uint64_t> held{0};
    static std::atomic<int64_t> heldAt{0};
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    const uint64_t reading = held.load(std::memory_order_relaxed);
    if (reading != 0 && now - heldAt.load(std::memory_order_relaxed) < kMemoryReadingLifetimeMs)
        return reading;
    const uint64_t fresh = ReadMeminfo("MemAvailable");
    held.store(fresh, std::memory_order_relaxed);
    heldAt.store(now, std::memory_order_relaxed);
    return fresh;
}

uint64_t TotalMemoryBytes()
{
    return ReadMeminfo("MemTotal");
}

void SetFakeAvailableMemory(uint64_t bytes)
{
    g_fakeAvailable = bytes;
}

uint64_t AvailableVirtualMemoryBytes()
{
    if (const uint64_t fake = g_fakeAvailableVirtual.load())
        return fake;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        const uint64_t mapped = ReadKbField("/proc/self/status", "VmSize");
        return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
    }
    return AvailableMemoryBytes() + ReadMeminfo("SwapFree");
}

void SetFakeAvailableVirtualMemory(uint64_t bytes)
{
    g_fakeAvailableVirtual = bytes;
}

namespace
{
std::mutex g_fakeMeminfoLock;
std::string g_fakeMeminfo;
} // namespace

MemoryStatus ParseMemoryStatus(std::string_view text)
{
    MemoryStatus status;
    status.physicalTotal = KbFieldOf(text, "MemTotal");
    status.physicalFree = KbFieldOf(text, "MemAvailable");
    status.virtualTotal = KbFieldOf(text, "CommitLimit");
    const uint64_t committed = KbFieldOf(text, "Committed_AS");
    status.virtualFree = status.virtualTotal > committed ? status.virtualTotal - committed : 0;
    return status;
}

MemoryStatus ReadMemoryStatus()
{
    {
        std::lock_guard<std::mutex> hold(g_fakeMeminfoLock);
        if (!g_fakeMeminfo.empty())
            return ParseMemoryStatus(g_fakeMeminfo);
    }
    const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    char text[8192];
    const bool read = ReadProcText(fd, text);
    if (fd >= 0)
        close(fd);
    return read ? ParseMemoryStatus(text) : MemoryStatus{};
}

void SetFakeMeminfoText(const std::string& text)
{
    std::lock_guard<std::mutex> hold(g_fakeMeminfoLock);
    g_fakeMeminfo = text;
}
}
