// Process-wide values that the database start-up sets before the map
// databases load and that the map data readers consult.
#pragma once

#include "core/types.h"

#include <atomic>

// The version of the installed map data in the low 16 bits (for example
// 2064). Shape names are UTF-8 from 2064 on, UTF-16 below.
extern std::atomic<u32> MapDataVersion;

// Which form of two-form shape names to show, in the low 2 bits: 0 and 1
// native, 2 Latin, 3 both ("native, Latin").
extern std::atomic<u8> MapNameLanguage;
