// The on-screen keyboard's extra scripts for the installed countries: the
// scripts their place and street names are written in (a kScript set of
// gui/keyboard_layout.h). Codes are compared exactly.
#pragma once

#include "core/str.h"
#include "core/types.h"

#include <vector>

i32 KeyboardScriptsOfCountries(const std::vector<CStr>& codes);
