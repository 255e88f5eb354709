// Free memory as the program's low-memory checks and the map's debug line see
// it: physical memory still available, and the memory the program can still
// allocate (its virtual memory). Tests can fix either value to drive the
// low-memory paths.
//
// Here: free physical memory (one /proc/meminfo reading serves 10 ms) and the
// memory the program can still allocate (fakeable); ReadMemoryStatus:
// MemTotal, MemAvailable, CommitLimit, CommitLimit less Committed_AS (a test's
// text instead).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat
{
// Bytes of memory available to the program (MemAvailable of /proc/meminfo).
// A reading serves the calls of the next kMemoryReadingLifetimeMs: the kernel
// takes microseconds to write the file, more than a route plan's whole search,
// and the routing worker asks after each cell load and twice per calculation.
uint64_t AvailableMemoryBytes();
constexpr uint32_t kMemoryReadingLifetimeMs = 10;
// Total physical memory in bytes.
uint64_t TotalMemoryBytes();
// A non-zero value replaces the probe's answer; 0 restores the real probe.
void SetFakeAvailableMemory(uint64_t bytes);

// Bytes the program can still allocate: under an address-space limit
// (RLIMIT_AS) what the limit leaves beside the process's mapped size;
// otherwise the available physical memory and free swap, which is what
// backs new allocations on Linux, where the address space itself never runs
// short.
uint64_t AvailableVirtualMemoryBytes();
// A non-zero value replaces that probe's answer; 0 restores it.
void SetFakeAvailableVirtualMemory(uint64_t bytes);

// The memory figures of the memory report, in bytes: physical memory
// (MemTotal, MemAvailable) and the memory the system will still commit
// (CommitLimit, and CommitLimit less Committed_AS, 0 when over-committed).
struct MemoryStatus
{
    uint64_t physicalTotal = 0;
    uint64_t physicalFree = 0;
    uint64_t virtualTotal = 0;
    uint64_t virtualFree = 0;
};
// The figures of a /proc/meminfo text; a missing line counts as 0.
MemoryStatus ParseMemoryStatus(std::string_view meminfoText);
// The figures of /proc/meminfo now (all 0 when it cannot be read), or of the
// text a test set.
MemoryStatus ReadMemoryStatus();
// A non-empty text is read instead of /proc/meminfo; empty restores it.
void SetFakeMeminfoText(const std::string& text);
}
