#include "platform/process.h"

#include <filesystem>
#include <sys/mman.h>

namespace plat
{
std::string ProgramFileName()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.filename().string();
}

bool TryReserveMemory(uint64_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX)
        return false;
    void* p = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    munmap(p, static_cast<size_t>(bytes));
    return true;
}
}
