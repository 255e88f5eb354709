#include "platform/memory.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace plat
{
namespace
{
std::atomic<uint64_t> g_fakeAvailable{0};
std::atomic<uint64_t> g_fakeAvailableVirtual{0};

// The kB value of a "Key:   1234 kB" line of a /proc file, in bytes; 0 when
// the file or the key is missing.
uint64_t ReadKbField(const char* file, const char* key)
{
    FILE* f = std::fopen(file, "r");
    if (!f)
        return 0;
    char line[256];
    uint64_t kb = 0;
    size_t keyLen = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
    {
        if (std::strncmp(line, key, keyLen) == 0 && line[keyLen] == ':')
        {
            unsigned long long v = 0;
            if (std::sscanf(line + keyLen + 1, "%llu", &v) == 1)
                kb = v;
            break;
        }
    }
    std::fclose(f);
    return kb * 1024u;
}

uint64_t ReadMeminfo(const char* key)
{
    return ReadKbField("/proc/meminfo", key);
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
