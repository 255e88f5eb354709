// The running process: the file name of its executable, trial reservations
// of address space for the program's memory checks, and the termination
// signals (SIGTERM, SIGINT) turned into a request the main loop polls.
//
// Here: the program file's name; trial memory reservation for the low-memory
// check; SIGTERM/SIGINT caught as a flag the main loop polls
// (CatchQuitSignals, TakeQuitSignal, QuitSignalCount).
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

// From now on SIGTERM and SIGINT (a logout, Ctrl+C) do not end the process:
// they only set a flag, so that the program can end as its window's close
// button ends it (configuration saved, threads stopped).
void CatchQuitSignals();
// True once after such a signal came (the flag is cleared by the call).
bool TakeQuitSignal();
// How many such signals came since the start of the process (never cleared):
// a caller that runs the program's loop in its own process, as the tests do,
// tells from it whether a run ended on such a signal.
uint32_t QuitSignalCount();
}
