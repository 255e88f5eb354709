// The running process: the file name of its executable, and trial
// reservations of address space for the program's memory checks.
#pragma once

#include <cstdint>
#include <string>

namespace plat
{
// The executable's file name without its folder ("velquor"); empty when the
// system does not tell.
std::string ProgramFileName();

// Maps a private read-write block of the given size and unmaps it again; true
// when the block could be had. Pages are not touched, so on Linux this costs
// no physical memory and fails only when address space runs out.
bool TryReserveMemory(uint64_t bytes);
}
