// Character classes of 16-bit text units, from our own tables: the C
// library's wide classes depend on the process locale and are not used for
// program text.
#pragma once

#include "core/types.h"

// White space: the Unicode White_Space characters of the Basic Multilingual
// Plane (tab to carriage return, blank, U+0085, no-break space, the typographic
// spaces, line and paragraph separators, ideographic space).
bool IsWideSpace(u32 c);

// Decimal digits of the scripts the program handles: ASCII, Arabic-Indic,
// Extended Arabic-Indic and full-width, plus the superscripts one, two and
// three, which count as digits in the Windows character classes.
bool IsWideDigit(u32 c);
