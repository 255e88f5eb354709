// Script bits: the scripts a keyboard types and a map's names are written
// in. They are the values of "charsetID" and the script flags stored with
// the municipalities of an address database that mixes scripts, so the
// keyboard and the address files share this one set.
#pragma once

#include "core/types.h"

inline constexpr i32 kScriptLatin = 1;
inline constexpr i32 kScriptCyrillic = 2;
inline constexpr i32 kScriptArabic = 4;
inline constexpr i32 kScriptGreek = 8;
inline constexpr i32 kScriptHebrew = 16;
