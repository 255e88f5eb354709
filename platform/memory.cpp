#include "platform/memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace plat
{
namespace
{
std::atomic<uint64_t> g_fakeAvailable{0};
std::atomic<uint64_t> g_fakeAvailableVirtual{0};

// The kB value of the "Key:   1234 kB" line of a /proc file's text, in
// bytes; 0 when the key is missing.
uint64_t KbField(const char* text, const char* key)
{
    const size_t keyLen = std::strlen(key);
    for (const char* line = text; line && *line;)
    {
        if (std::strncmp(line, key, keyLen) == 0 && line[keyLen] == ':')
        {
            unsigned long long v = 0;
            return std::sscanf(line + keyLen + 1, "%llu", &v) == 1 ? v * 1024u : 0;
        }
        line = std::strchr(line, '\n');
        if (line)
            line++;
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
    return read ? KbField(text, key) : 0;
}

// /proc/meminfo stays open: the routing worker asks for the available memory
// at every calculation and after every cell load, and opening the file costs
// more than the kernel's answer.
uint64_t ReadMeminfo(const char* key)
{
    static const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    char text[8192];
    return ReadProcText(fd, text) ? KbField(text, key) : 0;
}
}

uint64_t AvailableMemoryBytes()
{
    uint64_t fake = g_fakeAvailable.load();
    return fake ? fake : ReadMeminfo("MemAvailable");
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
}
