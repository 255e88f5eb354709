// The program's own file and folder, and the low-memory checks.
//
// The program folder is the device root of the platform layer (the folder of
// the executable unless `--root DIR` chose another), so "settings.ini", the
// link "app" and the data folders of a data kit are found beside each other.
//
// GetAppFilePath and GetAppFolder give the device root (computed once, under a
// lock); IsLowMemory(n) compares free memory with the 3 MB threshold through
// the platform's probe (ProbeVirtualMemory).
#pragma once

#include "core/str.h"

// The full path of the program file: the program folder and the
// executable's name.
CStr GetAppFilePath();
// The program folder with "/" separators and no separator at the end;
// computed once, on first use.
CStr GetAppFolder();
// The folder part of a program file path: the text before its last "/" or "\"
// (searched from the last character down to the second), with every "\" made
// "/"; empty when no separator is found there.
CStr AppFolderFromFilePath(const CStr& filePath);

// Below this much free memory (after the divisor) the program is short.
constexpr u64 kLowMemoryBytes = 3 * 1024 * 1024;
// Free memory assumed when the system reports none.
constexpr u64 kUnknownFreeMemoryBytes = 4 * 1024 * 1024;

// Tries blocks of 1 MB, 2 MB, … up to 31 MB and stops at the first that cannot
// be had; each block is given back at once.
void ProbeVirtualMemory();
// True when the available memory, divided by the divisor (1 for a divisor
// below 1), is below kLowMemoryBytes.
bool IsLowMemory(int divisor);
