// Character classes of 16-bit text units, from our own tables: the C
// library's wide classes depend on the process locale and are not used for
// program text.
//
// IsWideSpace and IsWideDigit for UTF-16 text; IsAsciiSpace, DigitValue and
// ScanCInteger / ScanCInt32 (numbers as "%i" reads them in the C locale) for
// every parser of the program's own text formats.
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

// The C locale's white space (what isspace accepts there): blank, and tab to
// carriage return. Number and key parsing of the program's own text formats
// uses this, never the wide classes above.
bool IsAsciiSpace(u32 c);

// The value of c as a digit of a base up to 36: '0' to '9', then 'a'/'A' = 10
// to 'z'/'Z' = 35; kNoDigit for any other unit. A caller checks the value
// against its base.
constexpr int kNoDigit = 99;
int DigitValue(u32 c);

// Reads a C integer in base 0 (what "%i" and wcstol accept) from s[pos..n):
// leading C-locale white space, an optional sign, then "0x"/"0X" and
// hexadecimal digits, a leading 0 and octal digits, or decimal digits. The
// magnitude saturates at limit (at most 2^56). On success pos is left after the last digit;
// without a digit the result is false and pos unchanged.
bool ScanCInteger(const char16_t* s, u32 n, u32& pos, bool& negative, u64& magnitude, u64 limit);
// The same, as a signed value clamped to the 32-bit range.
bool ScanCInt32(const char16_t* s, u32 n, u32& pos, i32& value);
