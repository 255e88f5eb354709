// Free memory as the program's low-memory checks see it. Tests can fix the
// value to drive the low-memory paths.
#pragma once

#include <cstdint>

namespace plat
{
// Bytes of memory available to the program (MemAvailable of /proc/meminfo).
uint64_t AvailableMemoryBytes();
// Total physical memory in bytes.
uint64_t TotalMemoryBytes();
// A non-zero value replaces the probe's answer; 0 restores the real probe.
void SetFakeAvailableMemory(uint64_t bytes);
}
