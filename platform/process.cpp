/*
 * Offers the program a pollable quit request, its executable's name and a trial memory mapping.
 * The signal handler touches only two atomics, a flag that TakeQuitSignal consumes and a counter
 * that keeps counting, so the shutdown work is left to whoever polls.
 */
#include "platform/process.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <sys/mman.h>

namespace plat
{
namespace
{
// Written by the signal handler: a lock-free atomic is safe there.
std::atomic<bool> g_quitSignal{false};
std::atomic<uint32_t> g_quitSignals{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

extern "C" void OnQuitSignal(int)
{
    g_quitSignal.store(true, std::memory_order_relaxed);
    g_quitSignals.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void CatchQuitSignals()
{
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets many interrupted system calls resume, but poll still fails with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool TakeQuitSignal()
{
    // Reading and clearing in one step keeps a signal that lands in between from being lost.
    // Several signals before a call give a single true.
    return g_quitSignal.exchange(false, std::memory_order_relaxed);
}

uint32_t QuitSignalCount()
{
    return g_quitSignals.load(std::memory_order_relaxed);
}

std::string ProgramFileName()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.filename().string();
}

bool TryReserveMemory(uint64_t bytes)
{
    // mmap refuses a zero length. The upper bound keeps the cast from truncating where size_t has
    // 32 bits: 4 GiB + 1 would become 1.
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
