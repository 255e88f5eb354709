#include "platform/memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace plat
{
namespace
{
std::atomic<uint64_t> g_fakeAvailable{0};

uint64_t ReadMeminfo(const char* key)
{
    FILE* f = std::fopen("/proc/meminfo", "r");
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
}
